#pragma once
// MixedResolutionCompositor: reduces the full-resolution scene depth of one view into the cube-face depth
// textures of that view's TwoResFramebuffer, so that clouds drawn at low resolution can be cut against the
// scene.
//
// Once per view and frame, DownscaleDepth works out which part of each cube face the view's frustum covers,
// keeps a three-frame history of those ranges, sizes and clears the framebuffer's textures, fills
// MixedResolutionConstants and runs the compute passes of the effect "mixed_resolution": a stochastic pass
// that writes the nearest and farthest scene depth of every covered low-resolution texel into the current
// one of three rotating stochastic depth textures and flags changed texels in the update texture, and an
// aggregate pass ("minmax") that combines the three frames into the combined depth texture. The texture
// contents are described in shaders/common/mixed_resolution_upsample.glsl.
#include "clouds/keyframes/shaderrecords.h"
#include "platform/crossplatform/effect.h"
#include "platform/crossplatform/platformtypes.h"
#include <cstddef>

namespace orvel::crossplatform
{
class RenderPlatform;
class Texture;
class EffectTechnique;
struct DeviceContext;
struct ViewStruct;
} // namespace orvel::crossplatform

namespace orvel::clouds
{
class TwoResFramebuffer;

// The constant record of the effect "mixed_resolution" (shaders/mixed_resolution/constants.glsl): 16-byte
// rows; reserved members are never written and stay zero.
struct MixedResolutionConstants
{
    static constexpr int bindingIndex = 11;

    uint4 activeFaces[8];          // entry k: (face, first group, groups across, groups) of the k-th face with a non-empty draw range
    uint4 drawRanges[8];           // per face, the texels to update this frame (x0, y0, x1, y1); 6 and 7 reserved
    uint4 integerFrustumRanges[8]; // per face, the framebuffer's integer frustum range; 6 and 7 reserved
    mat4 cubeInvViewProj[6];       // per face, clip to world direction (not transposed)
    mat4 reserved0[2];
    mat4 viewProj;  // centred view-projection of the view, transposed
    mat4 viewProj2; // the same of the second eye
    mat4 reserved1;
    vec4 sampleExtent;             // (-e, -e, e, e): the clip-space rectangle whose texels are sampled
    vec4 depthToLinFadeDistParams; // depth to distance / maximum distance
    vec4 viewVector;               // the view's scale and offset within its target
    uint2 sourceResolution;        // the depth texture's width and length
    uint2 viewportSize;            // the viewport's width and height
    uint2 targetResolution;        // the current stochastic depth texture's width and length
    uint2 reserved2;
    uint2 scale;                                // (1, 1)
    vec2 samplingRange;                         // a texel footprint's width in clip units of the wider view angle
    vec4 viewportToTexRegionScaleBias[2];       // per eye: ((x + 0.5) / W, (y + 0.5) / L, w / W, h / L)
    vec2 jitterOffset;                          // this frame's sampling offset
    float cloudDepthTemporalAlpha;              // how fast a texel's depth range shrinks toward new samples
    float reserved3;
    float thresholdDepth;    // the depth at the cloud threshold distance: nothing counts as nearer
    float thresholdFraction; // that distance over the maximum distance
};
static_assert(sizeof(MixedResolutionConstants) == 1240, "MixedResolutionConstants is 1240 bytes");
static_assert(offsetof(MixedResolutionConstants, viewProj) == 896);
static_assert(offsetof(MixedResolutionConstants, sampleExtent) == 1088);
static_assert(offsetof(MixedResolutionConstants, viewportToTexRegionScaleBias) == 1184);
static_assert(offsetof(MixedResolutionConstants, thresholdFraction) == 1236);

// The constant record of the resolve pass (shaders/mixed_resolution/resolve_constants.glsl).
struct CloudResolveConstants
{
    static constexpr int bindingIndex = 16;
    uint4 resolveFaces[8];  // entry k: (face, first group, groups across, groups) of the k-th face resolved
    uint4 resolveRanges[8]; // per face, the low-resolution texels resolved (x0, y0, x1, y1)
    uint4 historyRanges[8]; // per face, the low-resolution texels the history holds from the last frame
    uint4 amortization;     // (scale x, scale y, offset x, offset y) of the texels the main pass drew
    unsigned historyScale = 1;
    int temporalSequence = -1;
    float sampleWeight = 1.0f;
    unsigned resetHistory = 1;
    unsigned edgePass = 0;
    unsigned reserved[3] = {};
};
static_assert(sizeof(CloudResolveConstants) == 432, "CloudResolveConstants is 432 bytes");

class MixedResolutionCompositor
{
public:
    MixedResolutionCompositor();
    ~MixedResolutionCompositor();
    MixedResolutionCompositor(const MixedResolutionCompositor&) = delete;
    MixedResolutionCompositor& operator=(const MixedResolutionCompositor&) = delete;

    void RestoreDeviceObjects(orvel::crossplatform::RenderPlatform* platform);
    void InvalidateDeviceObjects();
    // Loads "mixed_resolution" again and looks up its techniques and variables.
    void RecompileShaders();

    // Reduces depthTexture (the view of ctx) into fb's depth textures. Distances are in metres.
    // viewports: entry 0 the view's rectangle of depthTexture, entries 1 and 2 the two eyes (read only with
    //   twoEyes); null for the whole texture.
    // view2: the second eye's view record, needed with twoEyes.
    // twoEyes, cubemap, depthAware: the two-eyes, cube-map and depth-blending bits of the render mode.
    void DownscaleDepth(orvel::crossplatform::DeviceContext& ctx, orvel::crossplatform::Texture* depthTexture,
                        const orvel::crossplatform::Viewport* viewports, const orvel::crossplatform::ViewStruct* view2,
                        TwoResFramebuffer* fb, float maxDistance, float cloudThresholdDistance,
                        float depthSamplingPixelRange, bool twoEyes, bool cubemap, bool depthAware,
                        float cloudDepthTemporalAlpha);

    // Lays this frame's low-resolution clouds (texture 0 of fb, drawn by the cloud renderer since
    // DownscaleDepth) into fb's detailed history cube, when fb accumulates over frames; cube-map views and
    // views without depth downscale keep no history. Then counts the frame and moves the rays' sub-texel
    // place on. edgePass: the cloud renderer's edge pass drew the texels whose depth changed.
    void ResolveClouds(orvel::crossplatform::DeviceContext& ctx, TwoResFramebuffer* fb, bool edgePass);
    // The texels of one row that a thread group of the depth downscale, of its aggregate ("minmax") and of
    // the resolve takes (MIXED_RESOLUTION_ROW_GROUP in shaders/mixed_resolution/row_groups.glsl).
    static constexpr unsigned kDownscaleRowGroup = 64;
    // A camera that moves further than this between two frames (metres) is a cut: the history starts anew.
    static constexpr float kHistoryCutDistance = 200.0f;
    // The floor of a new sample's weight in its history cell.
    static constexpr float kMinimumSampleWeight = 0.125f;
    const CloudResolveConstants& GetResolveConstants() const { return resolveConstants; }

    // The record as the last DownscaleDepth filled it.
    const MixedResolutionConstants& GetConstants() const { return constants; }
    orvel::crossplatform::Effect* GetEffect() const { return effect; }

private:
    float minimumThresholdDistance = 0.1f;
    orvel::crossplatform::RenderPlatform* renderPlatform = nullptr;
    orvel::crossplatform::Effect* effect = nullptr;
    orvel::crossplatform::EffectTechnique* minmaxTechnique = nullptr;
    orvel::crossplatform::EffectTechnique* stochasticTechnique = nullptr;
    orvel::crossplatform::EffectTechnique* stochasticMsaaTechnique = nullptr;
    orvel::crossplatform::EffectTechnique* twoEyesTechnique = nullptr;
    orvel::crossplatform::EffectTechnique* twoEyesMsaaTechnique = nullptr;
    orvel::crossplatform::EffectTechnique* directTechnique = nullptr;
    orvel::crossplatform::EffectTechnique* resolveTechnique = nullptr;
    orvel::crossplatform::ConstantBuffer<MixedResolutionConstants> constants;
    orvel::crossplatform::ConstantBuffer<CloudResolveConstants> resolveConstants;
    orvel::crossplatform::ShaderResource sourceTexture1, sourceTexture2, sourceTexture3, previousCombinedTexture,
        targetTexture, targetTexture2, targetTexture3, nextUpdateTexture, updateTexture, sourceDepthTexture,
        sourceMSDepthTexture, cloudSamples, cloudHistoryTarget;
    bool cubeMatricesReady = false;
};
} // namespace orvel::clouds
