#pragma once
// The lightning strike of the storm active now.
//
// Each frame the renderer asks the cloud keyframer for the current LightningProperties and builds the bolt
// on the GPU as a fractal, one compute pass of the effect "lightning" per level: "initial_fractal" writes
// the main channel (128 segments) from the start point to the end point into vertex buffer 0, and
// "branch_fractal" writes numBranches^i branches of 32 segments (33 vertices each) into buffer i, each
// growing from a point of its parent in buffer i - 1. The main channel is then drawn as a thick triangle
// strip, every branch as a thin line strip, one draw per branch.
//
//   BaseLightningRenderer lightning(sky);
//   lightning.RestoreDeviceObjects(platform);
//   lightning.PreRenderUpdate(ctx, realTimeSeconds);
//   lightning.Render(ctx, keyframer, depth, {0, 0, 1, 1}, transparency, 1.0f);
//   terrain.SetLightningProperties(...lightning.GetLightningIllumination()...);
#include "clouds/keyframes/autoproperty.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/shaderrecords.h"
#include "clouds/weather/transparencyatmospherics.h"
#include "platform/crossplatform/effect.h"

#include <istream>
#include <ostream>

namespace orvel::crossplatform
{
class RenderPlatform;
class Texture;
struct DeviceContext;
} // namespace orvel::crossplatform

namespace orvel::sky
{
class BaseSkyInterface;
}

namespace orvel::clouds
{
// One vertex of the bolt as the fractal passes write it (std430 record of 32 bytes).
struct LightningVertex
{
    vec4 position; // xyz metres; w: width relative to the branch's thickness
    vec4 texCoords; // x: fraction of the branch's length from its root; y: brightness relative to the main channel
};
static_assert(sizeof(LightningVertex) == 32, "the effect's vertex record");

// The effect's strike record (std140 block "LightningConstants", register 10).
struct LightningConstants
{
    static constexpr int bindingIndex = 10;
    vec3 colour;                // 0
    float branchAngle;          // 12 radians
    vec3 startPos;              // 16 metres
    int numSegmentsExponent;    // 28 7 for the main channel (128 segments), 5 for branches (32)
    vec3 endPos;                // 32 metres
    float thicknessMetres;      // 44 halved for each branch level drawn
    float roughness;            // 48 halved for each level generated
    float motion;               // 52
    int numLevels;              // 56
    int numBranches;            // 60
    int branchesPerParentLevel; // 64 numBranches^(level - 1): the branches of the parent level
    float length;               // 68 metres from start to end; halved for each level generated
    int branchInterval;         // 72 max(1, parent segments / numBranches): segments between two roots
    float phase;                // 76 motion x sky time / strike lifetime / 16
    int randomSeed;             // 80 the strike's seed, plus 1 for each level generated
    float maxRadiance;          // 84
    float progress;             // 88 the strike's growth, 0 once it is above 1 (fully grown)
    float brightness;           // 92 the strike's flicker, 0 to 1
    int firstVertex;            // 96 the first vertex of the branch being drawn (33 x its index)
    int level;                  // 100 the level being generated or drawn
    vec2 reserved;              // 104 never written
};
static_assert(sizeof(LightningConstants) == 112, "the effect's LightningConstants block");

// The effect's per-view record (std140 block "LightningPerViewConstants", register 8).
struct LightningPerViewConstants
{
    static constexpr int bindingIndex = 8;
    mat4 viewProj;                 // 0   view * projection of the view record, transposed
    vec4 depthToDistance;          // 64  depth-to-distance parameters for the maximum cloud distance
    vec4 viewportTexCoords;        // 80  the viewport's texture rectangle as (width, height, x, y)
    vec4 transparencyValues;       // 96  the four floats after the transparency record's textures
    vec2 viewportPixels;           // 112 viewport width and height in pixels
    vec2 glow;                     // 120 (4, 0): the glow's width in core widths
    vec2 reserved0;                // 128 never written
    float exposure;                // 136 the float given to Render
    float minPixelWidth;           // 140 the thinnest the main channel is drawn, pixels
    vec4 viewportScaleOffset;      // 144 the view record's scale and offset
    vec3 cameraPosition;           // 160 metres
    float maxCloudDistanceMetres;  // 172
    float reserved1[4];            // 176 never written
};
static_assert(sizeof(LightningPerViewConstants) == 192, "the effect's LightningPerViewConstants block");

// The light of the current strike for the terrain.
struct LightningIllumination
{
    vec3 position;          // kilometres: the strike's start point
    float brightness = 0.0f;
    vec3 colour;
};

class BaseLightningRenderer
{
public:
    // The most levels (the main channel and four levels of branches) and the most branches per branch point
    // the vertex buffers hold.
    static constexpr int maxLevels = 5;
    static constexpr int maxBranches = 12;
    // Vertices of one branch, and of the main channel.
    static constexpr int kBranchVertices = 33;
    static constexpr int kMainChannelRecords = 130;

    // sky: the sky interface whose time drives the strike (may be null: time 0).
    explicit BaseLightningRenderer(orvel::sky::BaseSkyInterface* sky);
    virtual ~BaseLightningRenderer();
    BaseLightningRenderer(const BaseLightningRenderer&) = delete;
    BaseLightningRenderer& operator=(const BaseLightningRenderer&) = delete;

    // The lightning renderer has no settings: an empty group.
    ORVEL_AUTO_PROPERTIES(BaseLightningRenderer, State, 0, ORVEL_NO_AUTO_PROPERTIES)

    // Keeps the platform; with one, makes the random texture "Lightning", the five vertex buffers and the
    // two records, zeroes the lightning properties and asks for a recompile. A null platform is stored and
    // nothing else happens.
    void RestoreDeviceObjects(orvel::crossplatform::RenderPlatform* platform);
    void InvalidateDeviceObjects();
    // Builds the effect "lightning" ahead of use (nothing for a null platform).
    static void EnsureEffectsAreBuilt(orvel::crossplatform::RenderPlatform* platform);
    // Deletes the effect; the next Render builds it again and refills the random texture.
    void RecompileShaders();

    // realTime in seconds, for storms timed by real time.
    void PreRenderUpdate(orvel::crossplatform::DeviceContext& ctx, float realTime);
    // Generates and draws the strike of keyframer's active storm for ctx's view into the current target.
    // viewportTexCoords (x, y, width, height) of the viewport in texture coordinates; ta gives the cloud
    // depth texture; value scales the strike's radiance.
    void Render(orvel::crossplatform::DeviceContext& ctx, CloudKeyframer* keyframer,
                orvel::crossplatform::Texture* depthTexture, vec4 viewportTexCoords,
                const TransparencyAtmospherics& ta, float value);
    // The storm's strikes as circles, lines and numbers, and the random texture.
    void RenderOverlay(orvel::crossplatform::DeviceContext& ctx, CloudKeyframer::Storm* storm);
    // The strike of the last Render: its start in km, brightness and colour (zeros before the first).
    LightningIllumination GetLightningIllumination() const;

protected:
    // Records of buffer `level`: 130 for the main channel, 12^level x 33 for branches.
    static int GetVertexBufferSize(int level);
    void Recompile();
    // Render once the keyframer has been asked: the strike's properties, the maximum cloud distance and
    // the sky's time.
    void RenderProperties(orvel::crossplatform::DeviceContext& ctx, const LightningProperties& properties,
                          float maxCloudDistanceMetres, float skyTime, orvel::crossplatform::Texture* depthTexture,
                          vec4 viewportTexCoords, const TransparencyAtmospherics& ta, float value);
    void BindDepthTextures(orvel::crossplatform::DeviceContext& ctx, orvel::crossplatform::Texture* depthTexture);
    const char* DepthPass(const orvel::crossplatform::DeviceContext& ctx) const;

    orvel::crossplatform::RenderPlatform* renderPlatform = nullptr;
    orvel::sky::BaseSkyInterface* skyInterface = nullptr;
    orvel::crossplatform::Texture* randomTexture = nullptr;
    orvel::crossplatform::Effect* effect = nullptr;
    orvel::crossplatform::StructuredBuffer<LightningVertex> vertexBuffers[maxLevels];
    orvel::crossplatform::ConstantBuffer<LightningConstants> lightningConstants;
    orvel::crossplatform::ConstantBuffer<LightningPerViewConstants> lightningPerViewConstants;
    LightningProperties lightningProperties;
    float realTime = 0.0f;
    bool recompile = true;
};
} // namespace orvel::clouds
