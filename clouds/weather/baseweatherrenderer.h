#pragma once
// The weather renderer: draws the weather of one environment (sky, volumetric and 2D clouds, lightning,
// atmospherics, rain and snow) into the views of the frame renderer. It creates and owns the renderers that
// draw, one two-resolution framebuffer per view, the "hdr" compositing effect and its record.
//
//   BaseWeatherRenderer weather(environment, memory);   // environment may be null: one is made on restore
//   weather.RestoreDeviceObjects(platform);               // first call creates the sub-renderers
//   weather.GetFramebuffer(viewId);                       // made on first use, restored when a platform is known
//   weather.InvalidateDeviceObjects();                    // device gone: framebuffers and effect deleted
//
// A derived renderer substitutes its own sub-renderers by overriding the factories. Everything is driven
// from one thread; nothing is locked.
#include "clouds/keyframes/autoproperty.h"
#include "clouds/render/mixedresolutioncompositor.h"
#include "clouds/keyframes/shaderrecords.h"
#include "clouds/weather/transparencyatmospherics.h"
#include "clouds/render/zenthrarendermode.h"
#include "platform/crossplatform/effect.h"
#include "platform/crossplatform/platformtypes.h"
#include "platform/crossplatform/viewstruct.h"
#include "platform/sky/float4.h"

#include <type_traits>
#include <unordered_map>

namespace orvel::base
{
class MemoryInterface;
}
namespace orvel::crossplatform
{
class RenderPlatform;
class Texture;
class Effect;
struct DeviceContext;
} // namespace orvel::crossplatform
namespace orvel::sky
{
class BaseSkyRenderer;
class BaseAtmosphericsRenderer;
class SkyKeyframer;
struct ScatteringVolume;
} // namespace orvel::sky

namespace orvel::clouds
{
class Environment;
class CloudKeyframer;
struct ExportLightningStrike;
class BaseCloudRenderer;
class Base2DCloudRenderer;
class BaseLightningRenderer;
class BasePrecipitationRenderer;
class TwoResFramebuffer;

// The constant record of the compositing effect "hdr" (std140 block "HdrConstants", register 12). Members
// without a name are padding that stays zero.
struct HdrConstants
{
    static constexpr int bindingIndex = 12;
    mat4 scatteringVolumeMatrix;     // 0   scattering volume matrix × the sky's maximum distance in metres
    mat4 invViewProj;                // 64
    vec4 viewportToTexRegion;        // 128 (w, h, x, y) of the view's texture-coordinate rectangle
    vec2 pad144;                     // 144
    float pad152 = 0.0f;             // 152
    float nearInterpolationThreshold = 0.0f; // 156 CloudThresholdDistanceKm / maximum distance in km
    vec4 sunDirection;               // 160 unit direction to the sun, and the droplets' asymmetry; zero: no droplet colours
    vec4 viewParameters;             // 176
    vec2 pad192;                     // 192
    float exposure = 0.0f;           // 200
    float gamma = 0.0f;              // 204
    vec4 depthToDistanceParameters;  // 208
    vec4 pad224;                     // 224
    vec3 cubemapGroundColour;        // 240
    float pad252 = 0.0f;             // 252
    vec4 pad256[2];                  // 256
    uint2 pad288;                    // 288
    uint2 targetOffset;              // 296
    uint2 depthTextureSize;          // 304
    int depthSampleCount = 0;        // 312
    float maxDistanceKm = 0.0f;      // 316
    vec3 pad320;                     // 320
    float pad332 = 0.0f;             // 332
    vec3 cameraPosition;             // 336
};
static_assert(sizeof(HdrConstants) == 348, "HdrConstants is 348 bytes");
static_assert(offsetof(HdrConstants, nearInterpolationThreshold) == 156);
static_assert(offsetof(HdrConstants, exposure) == 200);
static_assert(offsetof(HdrConstants, cubemapGroundColour) == 240);
static_assert(offsetof(HdrConstants, targetOffset) == 296);
static_assert(offsetof(HdrConstants, depthSampleCount) == 312);
static_assert(offsetof(HdrConstants, cameraPosition) == 336);

// The ground the composite continues past the scene to the horizon (std140 block "CompositeGroundConstants",
// register 14; shaders/hdr/composite_ground.glsl): the terrain's level ground, lit as the terrain lights it.
struct CompositeGroundConstants
{
    static constexpr int bindingIndex = 14;
    mat4 worldToShadow;     // 0   world metres to the cloud shadow texture, as a row vector (p * M)
    vec4 albedo;            // 64  rgb; w 1 when the ground is drawn
    vec4 sunIrradiance;     // 80  rgb on a surface facing the sun, at the ground; w 1 with the clouds' shadow
    vec4 moonIrradiance;    // 96  rgb on a surface facing the moon, at the ground
    vec4 ambient;           // 112 rgb the clear sky's irradiance on the level ground; w 1 with the diffuse texture
    vec4 sunDirection;      // 128 unit
    vec4 moonDirection;     // 144 unit
};
static_assert(sizeof(CompositeGroundConstants) == 160, "CompositeGroundConstants is ten 16-byte rows");

class BaseWeatherRenderer
{
public:
    // The 22 settings. Five have declared defaults that the constructor applies last.
    // clang-format off
#define ORVEL_WEATHER_PROPERTIES(P, C) \
    P(float, FogAmbientBrightness, 0.5f, NO_DEFAULT, NO_RANGE, "How much of the ambient light to use in colouring fog.", NO_HOOK) \
    P(float, FogLightBrightness, 0.05f, NO_DEFAULT, NO_RANGE, "How much of the direct light to use in colouring fog (when fog is not in shadow).", NO_HOOK) \
    P(float, SimpleCloudShadowSharpness, 0.0f, DEFAULT(0.01f), RANGE(0.0f, 1.0f), "If non-zero, how much to sharpen simple cloud shadows.", NO_HOOK) \
    P(float, CloudThresholdDistanceKm, 0.1f, DEFAULT(0.1f), RANGE(0.0f, 10.0f), "A heuristic threshold for depth downscaling. Try between 0.1 and 2.0.", NO_HOOK) \
    P(float, MinimumStarPixelSize, 1.0f, DEFAULT(0.0f), RANGE(0.0f, 10.0f), "A heuristic to compensate for antialiasing.", NO_HOOK) \
    P(float, CloudDepthTemporalAlpha, 0.1f, DEFAULT(0.1f), RANGE(0.01f, 1.0f), "Time-based blending of the depth values from the main frustum depth buffer to the cloud cube depth buffer.", NO_HOOK) \
    P(bool, ShowPlanets, true, NO_DEFAULT, NO_RANGE, "If true, draw planets.", NO_HOOK) \
    P(bool, ShowSky, true, NO_DEFAULT, NO_RANGE, "If true, draw the sky.", NO_HOOK) \
    P(bool, ShowCompositing, false, NO_DEFAULT, NO_RANGE, "If true, draw the compositing textures.", NO_HOOK) \
    P(bool, ShowRain, true, NO_DEFAULT, NO_RANGE, "If true, draw the rain.", NO_HOOK) \
    P(bool, ShowAtmospherics, true, NO_DEFAULT, NO_RANGE, "If true, draw the post-processed atmospheric fades.", NO_HOOK) \
    P(bool, ShowCloudCrossSections, false, NO_DEFAULT, NO_RANGE, "Show the cloud textures as an overlay.", NO_HOOK) \
    P(bool, Show2DCloudTextures, false, NO_DEFAULT, NO_RANGE, "Show the 2D cloud textures as an overlay.", NO_HOOK) \
    P(bool, ShowFades, false, NO_DEFAULT, NO_RANGE, "Show the fade textures as an overlay.", NO_HOOK) \
    P(bool, ShowRainTextures, false, NO_DEFAULT, NO_RANGE, "Show rain textures onscreen.", NO_HOOK) \
    P(bool, CelestialDisplay, false, NO_DEFAULT, NO_RANGE, "Show geographical and sidereal overlay.", NO_HOOK) \
    P(bool, CloudEditDisplay, false, NO_DEFAULT, NO_RANGE, "Show cloud editing overlay.", NO_HOOK) \
    P(bool, ShowQueries, false, NO_DEFAULT, NO_RANGE, "Show per-frame queries in 3D.", NO_HOOK) \
    P(float, DepthSamplingPixelRange, 1.5f, NO_DEFAULT, NO_RANGE, "Pixel range for sampling full-size depth buffer into cubemap.", NO_HOOK) \
    P(bool, UseSimulationTime, false, NO_DEFAULT, NO_RANGE, "Whether the effects speed is relative to simulation time. If false, it is relative to real time.", HOOK(UseSimulationTimeChanged)) \
    P(float, DefaultDownscale, 4.0f, NO_DEFAULT, RANGE(1.0f, 32.0f), "the downscale to be used for any new views. For existing views use GetFramebuffer(view_id) and set its Downscale, or use SetAllDownscale to override all.", HOOK(DefaultDownscaleChanged)) \
    P(int, MaximumCubemapResolution, 256, DEFAULT(512), RANGE(16, 4096), "Resolution to draw full-detail cloud buffers.", NO_HOOK)
    // clang-format on
    ORVEL_AUTO_PROPERTIES(BaseWeatherRenderer, Definition, 876, ORVEL_WEATHER_PROPERTIES)
#undef ORVEL_WEATHER_PROPERTIES

    using FramebufferMap = std::unordered_map<int, TwoResFramebuffer*>;

    // environment: the sequence to draw (not owned; null: one is made and owned on the first restore).
    // memoryInterface: where sub-renderers and a made environment live (null: the C heap).
    BaseWeatherRenderer(Environment* environment, orvel::base::MemoryInterface* memoryInterface);
    // Copies the settings, the memory interface and a given environment; a made environment is not shared,
    // and the copy makes its own sub-renderers when it is restored.
    BaseWeatherRenderer(const BaseWeatherRenderer& other);
    // Copies the sky and cloud renderers' state where both sides have them, then reconnects; the settings
    // and everything else stay this renderer's own.
    BaseWeatherRenderer& operator=(const BaseWeatherRenderer& other);
    virtual ~BaseWeatherRenderer();

    // Creates whatever is missing of the environment and the six sub-renderers, and connects them.
    void CreateSubObjects();

    virtual void RestoreDeviceObjects(orvel::crossplatform::RenderPlatform* platform);
    virtual void InvalidateDeviceObjects();
    virtual void ReloadTextures();
    virtual void RecompileShaders();
    // Builds "hdr" and the sub-renderers' effects ahead of use (nothing without a platform).
    static void EnsureEffectsAreBuilt(orvel::crossplatform::RenderPlatform* platform);

    // ---- Drawing one view (ctx's view is the current one) ----
    // The sky's background cube map, stars, sun and planets as the mode asks (nothing without sky renderer
    // or with ShowPlanets off). depthRect: the view's rectangle of the depth texture (x, y, w, h).
    virtual void RenderCelestialBackground(orvel::crossplatform::DeviceContext& ctx,
                                           const orvel::crossplatform::ViewStruct& view, ZenthraRenderMode mode,
                                           orvel::crossplatform::Texture* depthTexture, const vec4& depthRect,
                                           float exposure);
    // The whole weather of one view, after PreRenderUpdate: depth downscale, fades, low-resolution clouds,
    // background, composite, then lightning and precipitation as the mode's bits ask.
    //   view2            the view given to the depth downscale and drawn as the second eye
    //   depthTexture     the scene's depth (null: none); cubemapTexture is handed to the precipitation
    //   depthViewports   up to three rectangles of the depth texture (whole view, then each eye); may be null
    //   targetViewports  up to three rectangles of the target for the two eyes; may be null
    //   cubemapGroundColour  the ground's colour for cube-map faces (scaled by the light here)
    //   amortization     low-resolution update spread over amortization^2 frames when positive
    virtual void Render(orvel::crossplatform::DeviceContext& ctx, const orvel::crossplatform::ViewStruct& view2,
                        ZenthraRenderMode mode, float exposure, float gamma,
                        orvel::crossplatform::Texture* depthTexture, orvel::crossplatform::Texture* cubemapTexture,
                        const orvel::crossplatform::Viewport* depthViewports,
                        const orvel::crossplatform::Viewport* targetViewports, vec3 cubemapGroundColour,
                        int amortization);
    // The scattering volume and low-resolution clouds of the view, then its celestial background; true
    // when the clouds drew a light pass.
    virtual bool RenderMixedResolution(orvel::crossplatform::DeviceContext& ctx,
                                       const orvel::crossplatform::ViewStruct& view,
                                       orvel::crossplatform::Texture* depthTexture, ZenthraRenderMode mode,
                                       float exposure, float gamma, const orvel::crossplatform::Viewport* viewports);
    // The view's low-resolution clouds at full resolution, seen with the scene through the air in front of
    // it ("hdr"). depthBlending is not read: the mode's DEPTH_BLENDING bit decides.
    virtual void CompositeCloudsToScreen(orvel::crossplatform::DeviceContext& ctx,
                                         const orvel::crossplatform::ViewStruct& view, ZenthraRenderMode mode,
                                         float exposure, float gamma, bool depthBlending,
                                         orvel::crossplatform::Texture* depthTexture, const vec4& depthRect,
                                         bool lightpass, const vec3& cubemapGroundColour);
    // The active strike, where the cloud at its start is known to be there.
    virtual void RenderLightning(orvel::crossplatform::DeviceContext& ctx, orvel::crossplatform::Texture* depthTexture,
                                 const vec4& depthRect, float value);
    // Rain or snow around the camera, at the intensity the cloud above it allows.
    virtual void RenderPrecipitation(orvel::crossplatform::DeviceContext& ctx,
                                     orvel::crossplatform::Texture* depthTexture,
                                     orvel::crossplatform::Texture* cubemapTexture, const vec4& depthRect,
                                     const vec3& lightA, const vec3& lightB, bool writeAlpha);

    // Once per frame before any Render: advances the sub-renderers, the precipitation's time step and the
    // frame number (2 after the first call since construction or invalidation). realTime in the caller's
    // unit of real time.
    virtual void PreRenderUpdate(orvel::crossplatform::DeviceContext& ctx, float realTime);
    // Hands each sub-renderer the sky's interfaces and fade limits (nothing without a sky renderer).
    virtual void ConnectInterfaces();

    // Factories: each returns a new object allocated through `memory`, or null when allocation fails.
    virtual orvel::sky::BaseSkyRenderer* CreateSkyRenderer(orvel::sky::SkyKeyframer* skyKeyframer,
                                                           orvel::base::MemoryInterface* memory);
    virtual BaseCloudRenderer* CreateCloudRenderer(CloudKeyframer* cloudKeyframer, orvel::base::MemoryInterface* memory);
    virtual Base2DCloudRenderer* Create2DCloudRenderer(CloudKeyframer* cloud2DKeyframer,
                                                       orvel::base::MemoryInterface* memory);
    virtual BaseLightningRenderer* CreateLightningRenderer(CloudKeyframer* cloudKeyframer,
                                                           orvel::sky::SkyKeyframer* skyKeyframer,
                                                           orvel::base::MemoryInterface* memory);
    virtual orvel::sky::BaseAtmosphericsRenderer* CreateAtmosphericsRenderer(orvel::base::MemoryInterface* memory);
    virtual BasePrecipitationRenderer* CreatePrecipitationRenderer(orvel::base::MemoryInterface* memory);
    // An environment with an empty name that uses the base library's default memory interface.
    virtual Environment* CreateEnvironment(orvel::base::MemoryInterface* memory);

    // Writes the visibility of the clouds (seen from ctx's view) into `target`, a screen-sized texture.
    void RenderScreenspaceVisibility(orvel::crossplatform::DeviceContext& ctx, orvel::crossplatform::Texture* target);
    // Binds the view's cloud depth and its depth conversion to "hdr" (the view of ctx when viewId is negative
    // or unknown); draws nothing.
    void RenderFramebufferDepth(orvel::crossplatform::DeviceContext& ctx, int x, int y, int width, int height,
                                int viewId);
    // What passes drawn after the clouds need of the view (its framebuffer is made when missing).
    TransparencyAtmospherics GetTransparencyAtmospherics(const orvel::crossplatform::ViewStruct& view);
    // The view's low-resolution clouds (null without framebuffer or texture).
    orvel::crossplatform::Texture* GetCloudDepthTexture(int viewId);

    // The cloud keyframer's exported strike (at most one), kept only where the cloud point query at the
    // strike's start finds cloud: its brightness is scaled by that density. 0 without an array, without
    // room for a record, without cloud renderer, or when the query is not yet answered or finds clear air.
    int GetExportLightningStrikes(ExportLightningStrike* strikes, int maxCount, float time, float realTime);
    // The sky's colour at the horizon seen from `altitudeKm`, (1, 1, 1, 1) without sky renderer. The result
    // lives in one place shared by every renderer and call: copy it before the next call.
    const orvel::sky::float4& GetHorizonColour(float altitudeKm);
    // The light (irradiance of the sun or moon) at an altitude, (1, 1, 1, 1) without sky renderer; and the
    // sky's ambient irradiance there, (0, 0, 0, 1) without. Shared results as GetHorizonColour's.
    const orvel::sky::float4& GetLightColour(float altitudeKm);
    const orvel::sky::float4& GetAmbientLightColour(float altitudeKm);

    // Per-view framebuffers. GetFramebuffer makes one for a new view.
    virtual TwoResFramebuffer* GetFramebuffer(int viewId);
    bool HasFramebuffer(int viewId) const { return framebuffers.find(viewId) != framebuffers.end(); }
    FramebufferMap& GetFramebuffers() { return framebuffers; }
    // Deletes at most one framebuffer not completed within the last `maxAge` frames.
    void CleanUpFramebuffers(int maxAge);
    void RemoveView(int viewId);

    // ---- Diagnostics and cube maps (baseweatherrenderer_diagnostics.cpp) ----
    // Draws every diagnostic overlay whose setting is on over the current target, for view viewId.
    void RenderOverlays(orvel::crossplatform::DeviceContext& ctx, int viewId);
    // The view's compositing textures as a 3 x 3 grid of labelled cells in the pixel rectangle (x, y, width,
    // height); the near-far depth goes in a fourth column to the right of it. A negative viewId, or one
    // without a framebuffer, means the context's view.
    void RenderCompositingTextures(orvel::crossplatform::DeviceContext& ctx, int x, int y, int width, int height,
                                   int viewId);
    // Renders the six faces around the origin into a 1024-texel cube map (what RenderMixedResolution draws
    // as view 0) and has the platform save it to the file. Godrays and view 0's slice limit are set back.
    void SaveCubemapToFile(orvel::crossplatform::RenderPlatform* platform, const char* filename, float exposure,
                           float gamma);

    orvel::sky::BaseSkyRenderer* GetBaseSkyRenderer() { return skyRenderer; }
    BaseLightningRenderer* GetLightningRenderer() { return lightningRenderer; }
    BasePrecipitationRenderer* GetBasePrecipitationRenderer() { return precipitationRenderer; }
    BaseCloudRenderer* GetBaseCloudRenderer() { return cloudRenderer; }
    BaseCloudRenderer* GetBase2DCloudRenderer();
    orvel::sky::BaseAtmosphericsRenderer* GetBaseAtmosphericsRenderer() { return atmosphericsRenderer; }
    // The environment's sky keyframer when a sky renderer exists.
    orvel::sky::SkyKeyframer* GetSkyKeyframer();
    // The cloud renderer's keyframer (null without cloud renderer).
    CloudKeyframer* GetCloudKeyframer();
    Environment* GetEnvironment() { return environment; }
    // Replaces the environment and nothing else. An environment this renderer made stays its own and is
    // freed with it.
    void SetEnvironment(Environment* e) { environment = e; }
    orvel::crossplatform::RenderPlatform* GetRenderPlatform() const { return renderPlatform; }
    int GetFrameNumber() const { return frameNumber; }
    float GetRealTimeStep() const { return realTimeStep; }
    orvel::crossplatform::Effect* GetHdrEffect() const { return hdrEffect; }

    // The ground the composite shows below the level where the scene leaves the far depth: the terrain's,
    // continued to the horizon. Its albedo (the terrain's default until set), and the terrain's texture of
    // the diffuse light under the clouds per texel of the cloud shadow (x the share of the sky's irradiance,
    // y of the sun's on a level surface; not owned, may be null: then the renderer draws the same light from
    // the cloud shadow itself). SetShowGround(false) leaves the sky's background there.
    // The albedo goes to the sky's background too, whose ground below the horizon is lit alike.
    void SetGroundAlbedo(const vec3& albedo);
    const vec3& GetGroundAlbedo() const { return groundAlbedo; }
    // The same texture lights the air under the clouds in the atmospherics' light shafts.
    void SetGroundCloudDiffuseTexture(orvel::crossplatform::Texture* t);
    void SetShowGround(bool on) { showGround = on; }
    bool GetShowGround() const { return showGround; }

    // Stores ShowSky directly.
    void EnableSky(bool on) { ShowSky = on; }
    void SetCubemapTransform(const float* m);
    void SetBlurTexture(orvel::crossplatform::Texture* t);
    // Kept for callers: new views take DefaultDownscale, existing ones are set through their framebuffer.
    void SetAllDownscale(float) {}
    void DefaultDownscaleChanged() {}

protected:
    // The 2D and volumetric clouds of the view into its framebuffer; true when a light pass was drawn.
    // godrayStrength is not used.
    virtual bool RenderLowResolutionElements(orvel::crossplatform::DeviceContext& ctx, float exposure,
                                             float godrayStrength, ZenthraRenderMode mode,
                                             orvel::crossplatform::NearFarPass nearFarPass,
                                             orvel::crossplatform::Texture* depthTexture,
                                             const orvel::sky::ScatteringVolume* scatteringVolume,
                                             const vec4& viewportRegion,
                                             const orvel::crossplatform::AmortizationStruct& amortization);
    void UseSimulationTimeChanged();
    // Each frame: the sky's light table, illumination and fog go to the atmospherics and visible cloud layers.
    virtual void UpdateSkyAndCloudHookup();

    bool debugComposite = false;
    MixedResolutionCompositor mixedResolutionCompositor;
    FramebufferMap framebuffers;
    bool ownsEnvironment = false;
    float realTimeStep = 0.0f;
    Environment* environment = nullptr;
    orvel::crossplatform::RenderPlatform* renderPlatform = nullptr;
    BaseLightningRenderer* lightningRenderer = nullptr;
    orvel::sky::BaseSkyRenderer* skyRenderer = nullptr;
    BaseCloudRenderer* cloudRenderer = nullptr;
    Base2DCloudRenderer* cloud2DRenderer = nullptr;
    BasePrecipitationRenderer* precipitationRenderer = nullptr;
    orvel::sky::BaseAtmosphericsRenderer* atmosphericsRenderer = nullptr;
    float lastSkyTime = 0.0f;
    float lastRealTime = 0.0f;
    int frameNumber = -1;
    orvel::base::MemoryInterface* memoryInterface = nullptr;
    orvel::crossplatform::Effect* hdrEffect = nullptr;
    orvel::crossplatform::ShaderResource depthTextureMS;
    orvel::crossplatform::ShaderResource depthTexture;
    orvel::crossplatform::ShaderResource imageCubeArrayTex;
    orvel::crossplatform::ShaderResource nearFarTexture;
    orvel::crossplatform::ShaderResource lightpassTexture;
    orvel::crossplatform::ShaderResource inscatterVolumeTexture;
    orvel::crossplatform::ShaderResource godraysVolumeTexture;
    orvel::crossplatform::ShaderResource loss2dTexture;
    orvel::crossplatform::ShaderResource rainbowScatterTexture;
    orvel::crossplatform::ShaderResource rainbowDiffractionTexture;
    orvel::crossplatform::ConstantBuffer<HdrConstants> hdrConstants;
    orvel::crossplatform::ConstantBuffer<CompositeGroundConstants> groundConstants;
    orvel::crossplatform::ShaderResource groundShadowTexture;
    orvel::crossplatform::ShaderResource groundDiffuseTexture;
    vec3 groundAlbedo{0.20f, 0.24f, 0.14f};
    orvel::crossplatform::Texture* groundCloudDiffuseTexture = nullptr;
    // The renderer's own texture of the diffuse light under the clouds, drawn where the host gives none (no
    // terrain), and the frame it was last drawn in.
    orvel::crossplatform::Texture* ownCloudDiffuseTexture = nullptr;
    int ownCloudDiffuseFrame = -2;
    bool showGround = true;
    // One texel per 32 x 32 pixel tile of the view being composited: 1 for a sky tile, 0.5 for a clear
    // tile, 0 for the others (shaders/hdr/composite_tiles.comp).
    orvel::crossplatform::Texture* compositeTiles = nullptr;
    // The tiles of each composite pass and the counts of its indirect draw (shaders/hdr/composite_tile_lists.glsl).
    orvel::crossplatform::StructuredBuffer<unsigned> compositeTileList;
    orvel::crossplatform::StructuredBuffer<uint4> compositeTileArgs;
    // Off: the composite is drawn whole, as one pass over the view (for comparison).
    bool compositeInTiles = true;

private:
    // The environment this renderer made, kept so that it is freed with the renderer even after
    // SetEnvironment replaced it.
    Environment* madeEnvironment = nullptr;

    // The sky's maximum fade distance in metres (the environment's sky keyframer; 1 without one).
    float MaxDistanceMetres() const;
    // Fills the composite record's members that come from a view and the depth texture.
    void SetHdrViewConstants(const orvel::crossplatform::ViewStruct& view, orvel::crossplatform::Texture* depthTexture,
                             const vec4& depthRect);
    // The diffuse light under the clouds that lights the ground and the air: the host's texture when it gave
    // a valid one (the terrain's), else the renderer's own, drawn from the cloud shadow at most once a frame
    // with the same model; null without a visible cloud layer's shadow.
    orvel::crossplatform::Texture* CloudDiffuseForGround(orvel::crossplatform::DeviceContext& ctx);
    // Fills the ground's record and binds its textures for the view; no ground without the scene's depth.
    void SetGroundConstants(orvel::crossplatform::DeviceContext& ctx, const orvel::crossplatform::ViewStruct& view,
                            bool sceneDepth);

    void Destroy2DCloudRenderer();
    void Restore2DCloudRenderer(orvel::crossplatform::RenderPlatform* platform);
    void Invalidate2DCloudRenderer();
    void Recompile2DCloudRenderer();
    void PreRenderUpdate2DCloudRenderer(orvel::crossplatform::DeviceContext& ctx, float realTime);
};

static_assert(std::is_copy_constructible_v<BaseWeatherRenderer> && std::is_copy_assignable_v<BaseWeatherRenderer>,
              "the weather renderer keeps its own copy rules");
} // namespace orvel::clouds
