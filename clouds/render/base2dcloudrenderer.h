#pragma once
// Base2DCloudRenderer: the thin high cloud layer (cirrus, cirrostratus) of a 2D cloud keyframer.
//
// Once a frame it renders three small textures from the interpolated keyframe: a tileable fibrous detail
// density, the lit detail image made from it, and the large-scale coverage of the layer. Per view a compute
// pass of the effect "orvel_clouds_2d" lights the layer where the view's rays meet it and writes it into
// low-resolution texture 3 of the view's TwoResFramebuffer, which the volumetric pass reads as
// "clouds2DTexture". The weather renderer drives it like the volumetric renderer:
//
//   Base2DCloudRenderer* r = new (memory) Base2DCloudRenderer(keyframer2D, memory);
//   r->SetSkyInterface(sky); r->SetMaxFadeDistanceKm(...); r->SetLightTableTexture(...);
//   r->RestoreDeviceObjects(platform);
//   every frame:  r->PreRenderUpdate(ctx, realTime);
//   every view:   r->Render(ctx, ..., framebuffer, fadeTextures);   // true when it drew
//   r->InvalidateDeviceObjects();  DeleteThroughInterface(r, memory);
//
// The shaders read the two records below through shaders/clouds_2d/cloud_2d_constants.glsl.
#include "clouds/render/basecloudrenderer.h"

namespace orvel::clouds
{
// The per-view record of "orvel_clouds_2d" (block "Cloud2DConstants", register 11). Distances in metres
// unless named otherwise.
struct Cloud2DConstants
{
    static constexpr int bindingIndex = 11;

    uint4 faceRanges[6];  // per cube face the framebuffer's integer frustum range (x0, y0, x1, y1)
    uint4 activeFaces[6]; // (face, first group, groups across, groups) for each face with a non-empty range, in face order
    vec4 viewportScaleOffset;
    mat4 viewProj;    // view x projection of the render view
    mat4 viewMatrix3; // the render view's inverse view-projection (of the camera's own projection)
    mat4 scatteringMatrix;
    vec4 viewVector;
    vec3 cloudOrigin; // lower corner of the layer plus the wind offset
    float cloudWidthMetres;
    vec4 lightResponse; // (0.05 direct light, 0.05 indirect light, 0, 0)
    vec3 skyValueAtAltitude; // direction to the dominant light at the layer's base
    float lightAsymmetry;
    // x: the sky's maximum altitude in km, the range of the light table (0 when not known); y, z unused.
    vec3 lightTableRangeKm;
    float extinction; // keyframe extinction x 1.2
    vec3 viewPosition;
    float maxFadeDistance;
    vec3 cloud2DReserved1;
    float interpolation;
    vec3 skyColour;
    float skyScalar;
    float fractalWavelength;
    float planetRadius; // 0 without a sky interface: the layer is then a plane
    float fractalWavelength2;
    float fractalAmplitude;
    vec2 cloud2DReserved2;
    float distanceFraction;
    float upperDensity;
    vec4 depthToLinFadeDistParams;
    float cloud2DReserved3[2];
    float largeDistance;
    float maxCloudDistance;
    int2 targetOffset;
    int2 targetSize;
    vec3 extraVector;
    float cloudBaseKm;
    vec3 blackbodyColour;
    float renderFactor;
    uint2 targetSize2;
    uint2 amortizationScale;
    uint2 amortizationOffset;
};
static_assert(sizeof(Cloud2DConstants) == 664, "Cloud2DConstants is 664 bytes");

// The record of the detail passes (block "Detail2DConstants", register 13).
struct Detail2DConstants
{
    static constexpr int bindingIndex = 13;

    float edgeNoisePersistence;
    int edgeNoiseOctaves;
    float fractalAmplitude;
    float upperDensity;
    vec3 skyValueAtBase;
    float fractionalOctaves;
    float persistence;
    float cloudiness;
    float diffusivity;
    float noisePeriod;
    float phase;
    float edgeNoiseTextureSize;
    float detailLevel;
    float edgeSharpness5;
};
static_assert(sizeof(Detail2DConstants) == 64, "Detail2DConstants is 64 bytes");

class Base2DCloudRenderer : public BaseCloudRenderer
{
public:
    Base2DCloudRenderer(CloudKeyframer* keyframer, orvel::base::MemoryInterface* memoryInterface);
    // Releases the constant buffers; the owner calls InvalidateDeviceObjects first for the effect and the
    // textures.
    ~Base2DCloudRenderer() override;

    // Builds "orvel_clouds_2d" ahead of use; a null platform does nothing.
    static void EnsureEffectsAreBuilt(orvel::crossplatform::RenderPlatform* platform);

    void RecompileShaders() override;
    void RestoreDeviceObjects(orvel::crossplatform::RenderPlatform* platform) override;
    void InvalidateDeviceObjects() override;
    // Loads the effect when there is none, sizes the textures, follows the texture cycle and renders the
    // detail and coverage textures. `realTime` is not used.
    void PreRenderUpdate(orvel::crossplatform::DeviceContext& deviceContext, float realTime) override;
    // Draws the layer into low-resolution texture 3 of `framebuffer`; false (after clearing that texture
    // once) when the keyframer is missing or has no keyframes, true otherwise. The scattering volume and the
    // fade textures must be given.
    bool Render(orvel::crossplatform::DeviceContext& deviceContext, float renderFactor, ZenthraRenderMode renderMode,
                orvel::crossplatform::NearFarPass nearFarPass, orvel::crossplatform::Texture* depthTexture,
                const orvel::sky::ScatteringVolume* scatteringVolume, bool writeAlpha, const vec4& viewportRegion,
                const orvel::crossplatform::AmortizationStruct& amortization, TwoResFramebuffer* framebuffer,
                orvel::sky::LocalFadeTextures* fadeTextures) override;
    // Tiles of the coverage, noise, detail density and lit detail textures along the bottom of the area,
    // with the wind offset, speed and direction printed.
    void RenderCrossSections(orvel::crossplatform::DeviceContext& deviceContext, int x, int y, int width,
                             int height) override;
    void RenderAuxiliaryTextures(orvel::crossplatform::DeviceContext& deviceContext, int x, int y, int width,
                                 int height) override;
    void CreateNoiseTexture(orvel::crossplatform::DeviceContext& deviceContext) override;
    // Sizes the coverage texture (cleared when resized) and records its size as the cloud texture size.
    void EnsureCorrectTextureSizes(orvel::crossplatform::DeviceContext& deviceContext) override;
    void EnsureTexturesAreUpToDate(orvel::crossplatform::DeviceContext& deviceContext) override;
    void EnsureCorrectIlluminationTextureSizes() override;
    void EnsureIlluminationTexturesAreUpToDate() override;
    void EnsureTextureCycle() override;

protected:
    // The edge pass of an amortized view: this frame's texel of each amortization block, a thread a block,
    // and then the newly seen texels of the edge list (BuildEdgeList) by an indirect dispatch of
    // "clouds_2d_quad_list". `grid` is the layout of the covered faces' groups of every texel, which the
    // record holds on entry; on return it holds the layout of the blocks.
    void RenderEdge(orvel::crossplatform::DeviceContext& ctx, orvel::crossplatform::EffectTechnique* edgeTechnique,
                    const char* passName, const FaceGroupGrid& grid, unsigned activeCount,
                    orvel::crossplatform::Texture* updateTexture);
    // Loads the effect, links the three constant buffers, looks up the techniques and variables and makes
    // the four textures anew. Without a render platform it does nothing and the recompile-needed flag stays.
    void Recompile() override;
    // The noise texture (refilled only when its size changes) and the three detail passes.
    void RenderDetailTexture(orvel::crossplatform::DeviceContext& deviceContext);
    void Set2DCloudConstants(Cloud2DConstants& c, const orvel::crossplatform::ViewStruct& view, float renderFactor,
                             vec4 viewportRegion, const float* extra);
    void Set2DCloudPerViewConstants(Cloud2DConstants& c, const orvel::crossplatform::ViewStruct& view);
    void SetDetail2DCloudConstants(Detail2DConstants& c);
    // The sides of the noise and detail textures, from settings no range protects: 0 (no texture) for 0 or
    // less, at most 256; said once each.
    int NoiseTextureSide();
    int DetailTextureSide();

    orvel::crossplatform::Effect* effect2D = nullptr; // "orvel_clouds_2d", owned
    orvel::crossplatform::EffectTechnique* cubemapTechnique = nullptr;        // "clouds_2d_cubemap"
    orvel::crossplatform::EffectTechnique* quadTechnique = nullptr;           // "clouds_2d_quad"
    orvel::crossplatform::EffectTechnique* fillTechnique = nullptr;           // "clouds_2d_fill"
    orvel::crossplatform::EffectTechnique* listTechnique = nullptr;           // "clouds_2d_quad_list"
    orvel::crossplatform::EffectTechnique* detailDensityTechnique = nullptr;  // "detail_density"
    orvel::crossplatform::EffectTechnique* detailLightingTechnique = nullptr; // "detail_lighting"
    orvel::crossplatform::EffectTechnique* coverageTechnique = nullptr;       // "coverage"
    orvel::crossplatform::ConstantBuffer<Cloud2DConstants> cloud2DConstants;
    orvel::crossplatform::ConstantBuffer<Detail2DConstants> detail2DConstants;
    orvel::crossplatform::Texture* coverageTexture = nullptr;      // "Clouds 2D", owned
    orvel::crossplatform::Texture* imageTexture = nullptr;         // lit detail; "Clouds 2D", owned
    orvel::crossplatform::Texture* noiseTexture = nullptr;         // random values; "Clouds 2D", owned
    orvel::crossplatform::Texture* detailDensityTexture = nullptr; // "Clouds 2D", owned
    orvel::crossplatform::ShaderResource imageTextureResource;           // "imageTexture"
    orvel::crossplatform::ShaderResource noiseTextureResource;           // "noiseTexture"
    orvel::crossplatform::ShaderResource coverageTextureResource;        // "coverageTexture"
    orvel::crossplatform::ShaderResource lossTexture2DResource;          // "lossTexture"
    orvel::crossplatform::ShaderResource volumeInscatterTexture2DResource; // "volumeInscatterTexture"
    orvel::crossplatform::ShaderResource depthTextureMSResource;         // "depthTextureMS"
    orvel::crossplatform::ShaderResource depthTexture2DResource;         // "depthTexture"
    orvel::crossplatform::ShaderResource lightTableTexture2DResource;    // "lightTableTexture"
    orvel::crossplatform::ShaderResource outputTextureResource;          // "outputTexture"
    orvel::crossplatform::ShaderResource updateTexture2DResource;        // "updateTexture"
    // The record the detail textures were last rendered with; valid until a texture is made anew.
    Detail2DConstants detailInputs{};
    bool detailValid = false;
};
} // namespace orvel::clouds
