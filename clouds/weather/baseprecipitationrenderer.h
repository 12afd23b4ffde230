#pragma once
// Rain and snow around the camera of each view.
//
// No particle lives on the CPU. Each frame the renderer fills two constant records and draws
// 6 x n vertices with no vertex buffer, n = the view's smoothed intensity x MaxParticles; the effect
// "rain" builds every particle (a streak for a raindrop, a soft disc for a snowflake) from its vertex
// index and the records. Per view the renderer keeps a little state: a fall offset that scrolls and
// wraps, the previous frame's matrices and camera position, a smoothed intensity, time step and streak.
//
//   rain.RestoreDeviceObjects(platform);            // builds "rain", restores the records
//   rain.SetBaseSkyInterface(sky);                  // every frame: the sky's colour at the camera
//   rain.SetIntensity(0.7f); rain.SetWind(10, 90);  // settings of the frame
//   rain.PreRenderUpdate(ctx, dt);                  // once per frame
//   rain.Render(ctx, depth, cubemap, fadeMetres, {0, 0, 1, 1}, sunlight, moonlight, RAIN_METHOD_CUBEMAP, t, false);
//
// Settings are auto-properties (clouds/keyframes/autoproperty.h); the constructor and New give the defaults.
#include "clouds/keyframes/autoproperty.h"
#include "clouds/keyframes/shaderrecords.h"
#include "platform/crossplatform/effect.h"
#include "platform/math/matrix4x4.h"

#include <cstdint>
#include <map>
#include <memory>

// The cloud renderer's record of its cloud shadow and rain map (clouds/render/basecloudrenderer.h).
struct CloudShadowStruct;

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
// Option flags of the precipitation renderer (its Options setting). Other bits have no effect.
enum PrecipitationOptions : int
{
    PRECIPITATION_NO_OPTIONS = 0,
    // The previous zone position is the previous camera position lifted by a thousandth of the fall speed,
    // rather than the previous camera position plus the view's offset. Set by default.
    PRECIPITATION_CAMERA_ZONE = 1,
    // Precipitation is timed by the sky keyframer's time (GetUseSimulationTime).
    PRECIPITATION_SIMULATION_TIME = 2,
    // The views' offsets, phases and streaks stop advancing.
    PRECIPITATION_FROZEN = 4,
};

// How rain is drawn: the technique of the effect "rain". Snow (RainToSnow above 0.5) always draws with
// the snow technique.
enum RainMethod : int
{
    RAIN_METHOD_NONE = 0,       // no rain technique: nothing is drawn
    RAIN_METHOD_NO_CUBEMAP = 1, // lit by the light colours and the sky colour
    RAIN_METHOD_CUBEMAP = 2,    // also reflecting the cube map, when one is given
    RAIN_METHOD_NORMAL = 3,     // lit through the normals of a water cylinder
};

// The effect's per-frame record (std140 block "RainConstants", register 10).
struct RainConstants
{
    static constexpr int bindingIndex = 10;
    mat4 rainMapTransform;      // 0   as stored (world metres to rain-map coordinates); zero without a rain map
    mat4 cubemapTransform;      // 64  as stored (world directions to cube-map directions)
    vec4 lightColour;           // 128 xyz: the sum of the two light colours; w not set
    vec3 skyColour;             // 144 the sky's ambient colour at the camera's altitude
    float particleSizeMetres;   // 156 the flake size for snow, else the drop size
    vec3 fallVelocity;          // 160 metres per second
    float intensity;            // 172 the view's smoothed intensity
    float waver;                // 176 0.15 x Waver x (1 + RainToSnow) for snow, else 0
    float brightness;           // 180 1
    float previousPhase;        // 184 the view's waver phase before the last advance
    float phase;                // 188 the view's waver phase
    float timeStep;             // 192 the clamped step of PreRenderUpdate, seconds
    float radiusMetres;         // 196 RadiusMetres
    vec2 reserved;              // 200 never written
};
static_assert(sizeof(RainConstants) == 208, "the effect's RainConstants block");

// The effect's per-view record (std140 block "RainPerViewConstants", register 8).
struct RainPerViewConstants
{
    static constexpr int bindingIndex = 8;
    mat4 viewProj[2];          // 0   centred view-projection (near 0.05 m, far 50 m), [0] previous frame, [1] current; transposed
    mat4 view[2];              // 128 view matrix, [0] previous, [1] current; transposed
    mat4 rainDepthTransform;   // 256 as stored
    vec4 viewportScaleOffset;  // 320 the view record's scale and offset
    vec4 cameraPosition[2];    // 336 [0] previous (w 1), [1] current (w: the position's zero pad)
    vec4 zonePosition[2];      // 368 the particle zone's position, [0] previous, [1] current; w 0
    vec4 nearDepthToDistance;  // 400 depth-to-distance parameters of the near/far-modified projection
    vec4 depthToDistance;      // 416 depth-to-distance parameters of the view's projection
    vec4 viewportTexCoords;    // 432 the viewport's texture rectangle as (width, height, x, y)
    vec2 reserved0;            // 448 never written
    vec2 viewportPixels;       // 456 viewport width and height in pixels
    vec3 streak;               // 464 the view's smoothed streak vector, metres
    float farFade;             // 476 250 / maximum fade distance: 250 m as a fraction of it
    float rainDepthTextureScale; // 480
    float softFade;            // 484 0.02 / maximum fade distance: 2 cm as a fraction of it
    float minDistanceMetres;   // 488 MinDistanceMetres
    float reserved1;           // 492 1 while a rain depth texture is bound, else 0 (the shaders' sign of roofs)
};
static_assert(sizeof(RainPerViewConstants) == 496, "the effect's RainPerViewConstants block");

// The effect's record of one batch of particles (std140 block "RainBatchConstants", register 17): the
// prepare pass writes the records of particles firstParticle to firstParticle + batchCount - 1 and the draw
// after it takes the same particles.
struct RainBatchConstants
{
    static constexpr int bindingIndex = 17;
    int firstParticle;  // 0
    int batchCount;     // 4
    int reserved[2];    // 8
};
static_assert(sizeof(RainBatchConstants) == 16, "the effect's RainBatchConstants block");

// One particle as the prepare pass leaves it for the vertex stage (rain/particles.glsl, RainParticle):
// six rows of four floats.
struct RainParticleRecord
{
    float rows[6][4];
};
static_assert(sizeof(RainParticleRecord) == 96, "six vec4 a particle");

// The state the renderer keeps for one view; all zero and false at creation.
struct PrecipitationViewStore
{
    bool valid = false;        // false until a frame of the view has filled the previous-frame values
    mat4 savedViewProj;        // the current centred view-projection of the last frame (transposed)
    mat4 savedView;            // the current view matrix of the last frame (transposed)
    double previousCameraPosition[3] = {0.0, 0.0, 0.0};
    vec3 offset;               // scrolling fall offset, wrapped into [0, RadiusMetres) per component
    vec3 streak;               // smoothed streak vector
    float intensity = 0.0f;    // smoothed intensity
    float lastTime = 0.0f;     // the time argument of the last Render
    float timeStep = 0.0f;     // smoothed time step
    float previousPhase = 0.0f;
    float phase = 0.0f;
    int lastFrame = 0;         // frame number of the last Render of this view
};

class BasePrecipitationRenderer
{
public:
    // The settings, first declared first, directly after the virtual-table pointer.
    // clang-format off
#define ORVEL_PRECIPITATION_PROPERTIES(P, C)                                                                          \
    P(float, RainFallSpeedMS, 6.0f, DEFAULT(6.0f), RANGE(6.0f, 100.0f), "Speed of falling rain.", NO_HOOK)             \
    P(float, SnowFallSpeedMS, 1.0f, DEFAULT(1.0f), RANGE(0.0f, 6.0f), "Speed of falling snow.", NO_HOOK)              \
    P(float, RainWindEffect, 0.15f, DEFAULT(0.1f), RANGE(0.0f, 1.0f), "Strength of the effect of wind on precipitation direction.", NO_HOOK) \
    P(float, Phase, 1.0f, DEFAULT(1.0f), RANGE(0.01f, 10.0f), "Rate of wavering.", NO_HOOK)                          \
    P(float, Aspect, 10.0f, NO_DEFAULT, RANGE(0.01f, 1000.0f), "How much precipitation texture is stretched vertically.", HOOK(TextureRepeatChanged)) \
    P(int, RainTextureRepeat, 7, NO_DEFAULT, NO_RANGE, "How many times the texture is repeated around 360 degrees.", HOOK(TextureRepeatChanged)) \
    P(float, Waver, 1.0f, DEFAULT(0.0f), RANGE(0.0f, 10.0f), "How much precipitation layers waver as they fall.", NO_HOOK) \
    P(bool, ReverseDepth, false, NO_DEFAULT, NO_RANGE, "Whether the projection matrix reverses the z-order, so 1 is near and 0 is far.", NO_HOOK) \
    P(float, Intensity, 0.0f, DEFAULT(0.0f), RANGE(0.0f, 1.0f), "How much rain/snow.", NO_HOOK)                     \
    P(int, MaxParticles, 0, NO_DEFAULT, NO_RANGE, "The maximum number of particles to render.", NO_HOOK)             \
    P(float, RainToSnow, 0.0f, DEFAULT(0.0f), RANGE(0.0f, 1.0f), "What proportion of snow relative to rain, from 0 to 1.", NO_HOOK) \
    P(float, RadiusMetres, 30.0f, NO_DEFAULT, NO_RANGE, "Size of the particle zone.", NO_HOOK)                        \
    P(float, RainDropSizeMm, 10.0f, NO_DEFAULT, NO_RANGE, "Size of a single raindrop.", NO_HOOK)                      \
    P(float, SnowFlakeSizeMm, 10.0f, NO_DEFAULT, NO_RANGE, "Size of a single snowflake.", NO_HOOK)                    \
    P(float, MinDistanceMetres, 0.3f, NO_DEFAULT, NO_RANGE, "Minimum distance: particles nearer will not be shown.", NO_HOOK) \
    P(PrecipitationOptions, Options, PRECIPITATION_CAMERA_ZONE, NO_DEFAULT, NO_RANGE, "Rendering option flags.", NO_HOOK)
    // clang-format on
    ORVEL_AUTO_PROPERTIES(BasePrecipitationRenderer, Definition, 27, ORVEL_PRECIPITATION_PROPERTIES)
#undef ORVEL_PRECIPITATION_PROPERTIES

    // Below this a (smoothed) intensity draws nothing.
    static constexpr float kIntensityThreshold = 0.00001f;

    BasePrecipitationRenderer();
    virtual ~BasePrecipitationRenderer();
    BasePrecipitationRenderer(const BasePrecipitationRenderer&) = delete;
    BasePrecipitationRenderer& operator=(const BasePrecipitationRenderer&) = delete;

    // The defaults of a new renderer: fall speeds, intensity, wind effect, aspect, waver and texture
    // repeat stored without clamping or hook, and the cubemap transform made the identity.
    void New();

    // Keeps the platform; with one, restores the two records, forgets the rain depth texture, makes the
    // rain depth transform and projection the identity, sets Intensity to 0 and recompiles.
    virtual void RestoreDeviceObjects(orvel::crossplatform::RenderPlatform* platform);
    // Forgets the platform and the textures it was given, deletes the effect and every view's state.
    virtual void InvalidateDeviceObjects();
    // Builds the effect "rain" ahead of use (nothing for a null platform).
    static void EnsureEffectsAreBuilt(orvel::crossplatform::RenderPlatform* platform);
    // (The virtual operations are declared in their slot order: destructor, RestoreDeviceObjects,
    // InvalidateDeviceObjects, Render, RecompileShaders, PreRenderUpdate, TextureRepeatChanged.)
    // Draws the view of ctx's view record into the current target. maxFadeDistance in metres;
    // viewportTexCoords (x, y, width, height) of the viewport in texture coordinates; lightA + lightB light
    // the particles; time is the animation time in seconds.
    virtual void Render(orvel::crossplatform::DeviceContext& ctx, orvel::crossplatform::Texture* depthTexture,
                        orvel::crossplatform::Texture* cubemapTexture, float maxFadeDistance, vec4 viewportTexCoords,
                        vec3 lightA, vec3 lightB, RainMethod method, float time, bool writeAlpha);
    // Deletes the effect and builds it anew.
    virtual void RecompileShaders();

    // Inputs; the renderer owns none of what it is given.
    void SetBaseSkyInterface(orvel::sky::BaseSkyInterface* sky) { skyInterface = sky; }
    orvel::sky::BaseSkyInterface* GetBaseSkyInterface() const { return skyInterface; }
    // The record's rain map becomes the rain-map texture, its matrix (world metres to the cloud volume's
    // texture space) the rain-map transform.
    void SetRainMap(const CloudShadowStruct& rainMap);
    void SetCubemapTransform(const float* m);
    void SetRainDepthTransform(const float* m);
    void SetRainDepthProjection(const float* m);
    void SetBlurTexture(orvel::crossplatform::Texture* t) { blurTexture = t; }
    void SetRandomTexture3D(orvel::crossplatform::Texture* t) { randomTexture3D = t; }
    void SetRainDepthTexture(orvel::crossplatform::Texture* t) { rainDepthTexture = t; }
    void SetRainDepthTextureScale(float s) { rainDepthTextureScale = s; }
    // speed in metres per second; the direction the wind blows towards, in degrees.
    void SetWind(float speed, float directionDegrees);
    // True when Options holds PRECIPITATION_SIMULATION_TIME.
    bool GetUseSimulationTime() const { return (static_cast<int>(Options) & PRECIPITATION_SIMULATION_TIME) != 0; }

    // Once per frame, before Render: drops the oldest stale view, recompiles when asked, and fills the
    // frame's values of the rain constants (velocity, step, radius). timeStep is made non-negative and at
    // most 1 second.
    virtual void PreRenderUpdate(orvel::crossplatform::DeviceContext& ctx, float timeStep);
    // The rain depth texture, its depth, the rain map and the view's numbers inside the rectangle.
    void RenderOverlay(orvel::crossplatform::DeviceContext& ctx, int x, int y, int width, int height);

protected:
    virtual void TextureRepeatChanged() {}
    void Recompile();
    void InitParticles() { particleCount = MaxParticles; }
    void RenderParticles(orvel::crossplatform::DeviceContext& ctx, orvel::crossplatform::Texture* cubemapTexture,
                         orvel::crossplatform::Texture* depthTexture, RainMethod method, bool writeAlpha);
    // RainFallSpeedMS x (1 - RainToSnow) + SnowFallSpeedMS x RainToSnow.
    float FallSpeed() const;
    PrecipitationViewStore& Store(int viewId);

    orvel::crossplatform::RenderPlatform* renderPlatform = nullptr;
    orvel::sky::BaseSkyInterface* skyInterface = nullptr;
    orvel::crossplatform::Texture* blurTexture = nullptr;
    orvel::crossplatform::Texture* randomTexture3D = nullptr;
    orvel::crossplatform::Effect* effect = nullptr;
    orvel::crossplatform::Texture* rainMapTexture = nullptr;
    float windDirectionRadians = 0.0f;
    float windSpeed = 0.0f;
    vec4 fallVelocity;
    float timeStep = 0.0167f;
    int particleCount = 0;
    orvel::math::Matrix4x4 rainMapTransform;
    orvel::crossplatform::Texture* rainDepthTexture = nullptr;
    orvel::math::Matrix4x4 rainDepthTransform;
    orvel::math::Matrix4x4 rainDepthProjection;
    float rainDepthTextureScale = 1.0f;
    orvel::crossplatform::ConstantBuffer<RainConstants> rainConstants;
    orvel::crossplatform::ConstantBuffer<RainPerViewConstants> rainPerViewConstants;
    orvel::crossplatform::ConstantBuffer<RainBatchConstants> rainBatchConstants;
    // The particle records of one batch, written by the prepare pass; grown to the largest batch drawn.
    orvel::crossplatform::StructuredBuffer<RainParticleRecord> particleRecords;
    orvel::math::Matrix4x4 cubemapTransform;
    bool recompile = true;
    std::map<int, std::unique_ptr<PrecipitationViewStore>> viewStores;
    int64_t lastRenderFrameNumber = 0;
};
} // namespace orvel::clouds
