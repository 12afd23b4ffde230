#pragma once
// The frame renderer: draws one whole frame per view for its host. A frame is the depth elements (terrain and
// scene objects), the sky, clouds, rain and snow through the weather renderer, a glass test sphere, the HDR
// post-process (or infra-red), the celestial display and the diagnostic overlays. It owns its sub-renderers,
// the views (a mixed-resolution view manager), one camera per view (not owned), the sky light probes and a
// lock, and it saves screenshots.
//
// A host (a class derived from this one, or one that holds it) drives it:
//
//   ZenthraRenderer renderer(environment, scene, memory, withTerrain);
//   renderer.RestoreDeviceObjects(platform);          // device objects, effects, the test mesh
//   int view = renderer.AddView(false);
//   renderer.SetCamera(view, &camera);
//   every frame, for each view: ctx.viewStruct.view_id = view; renderer.Render(ctx);
//   then renderer.SetFrameNumber(renderer.GetFrameNumber() + 1);   // views and probes age by it
//   renderer.InvalidateDeviceObjects();               // device gone: views and probes go too; settings stay
//
// Views that are not rendered for MaxViewAgeFrames frames are freed. The light probes (EnsureSkylight and
// the rest of that group) and the overlays (RenderOverlays and its group) are defined in
// zenthrarenderer_probes.cpp and zenthrarenderer_overlays.cpp.
//
// Everything runs on the rendering thread; only RemoveView takes the lock.
#include "clouds/keyframes/autoproperty.h"
#include "clouds/render/cloudtooltype.h"
#include "clouds/weather/selectionidentifier.h"
#include "clouds/keyframes/shaderrecords.h"
#include "platform/base/timer.h"
#include "platform/crossplatform/effect.h"
#include "platform/crossplatform/mixedresolutionview.h"
#include "platform/crossplatform/pixelformat.h"
#include "platform/crossplatform/platformtypes.h"
#include "platform/sky/baseskyinterface.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace orvel::base
{
class MemoryInterface;
}
namespace orvel::crossplatform
{
class RenderPlatform;
class Texture;
class BaseFramebuffer;
class HdrRenderer;
class BaseOpticsRenderer;
class CameraOutputInterface;
class Mesh;
struct CameraViewStruct;
struct DeviceContext;
} // namespace orvel::crossplatform
namespace orvel::scene
{
class Scene;
class BaseSceneRenderer;
} // namespace orvel::scene
namespace orvel::terrain
{
class BaseTerrainRenderer;
}

namespace orvel::clouds
{
class Environment;
class BaseWeatherRenderer;
class Skylight;

// The forced render resolution of every view (the PerformanceTest setting). The codes are fixed.
enum PerformanceTestLevel : int
{
    PERFORMANCE_TEST_NONE = 0,      // each view renders at its own screen size
    PERFORMANCE_TEST_1920x1080 = 1, // forced 1920 x 1080
    PERFORMANCE_TEST_2402x1461 = 2, // forced 2402 x 1461
    PERFORMANCE_TEST_2560x1600 = 3, // forced 2560 x 1600
    PERFORMANCE_TEST_3840x2160 = 4, // forced 3840 x 2160
};

// The constant record of the effect "solid" (block "SolidConstants", register 13; std140): the glass test
// sphere. Matrices as the view record holds them (row vectors), applied as M * v in GLSL.
struct SolidConstants
{
    static constexpr int bindingIndex = 13;
    mat4 worldViewProj;             // 0
    mat4 world;                     // 64
    vec4 depthToDistanceParameters; // 128 the view's, w the sky's maximum distance in metres (0 when unknown)
    vec4 atmospherics;              // 144 the transparency record's reserved vec4 (zero)
    vec3 lightIrradiance;           // 160 the highlight's light (12, 12, 12)
    float pad172 = 0.0f;            // 172
    vec3 lightDirection;            // 176 towards that light (0, 0, 1)
    float pad188 = 0.0f;            // 188
    vec3 cameraPosition;            // 192 metres
    int reverseDepth = 0;           // 204 1 for a depth-reversed view
};
static_assert(sizeof(SolidConstants) == 208, "SolidConstants is 208 bytes");
static_assert(offsetof(SolidConstants, depthToDistanceParameters) == 128);
static_assert(offsetof(SolidConstants, lightIrradiance) == 160);
static_assert(offsetof(SolidConstants, lightDirection) == 176);
static_assert(offsetof(SolidConstants, cameraPosition) == 192);
static_assert(offsetof(SolidConstants, reverseDepth) == 204);

// The constant record of the effect "light_probes" (block "LightProbeConstants", register 9; std140): how a
// probe's spherical-harmonics coefficients (the frame renderer's structured buffer of 256 four-float records)
// are shown as the irradiance of a ball in a panel.
struct LightProbeConstants
{
    static constexpr int bindingIndex = 9;
    mat4 invViewProj;   // 0  clip space to world directions of the panel's view
    vec4 panelRect;     // 64 the panel's rectangle in the target's texture coordinates (x, y, w, h)
    int numSHBands = 0; // 80 bands held in the coefficient buffer (1 to 16)
    float exposure = 0.0f; // 84
};
static_assert(sizeof(LightProbeConstants) == 88, "LightProbeConstants is 88 bytes");

class ZenthraRenderer
{
public:
    // The 24 settings; the constructor stores these initial values and applies no declared default.
    // clang-format off
#define ORVEL_ZENTHRA_PROPERTIES(P, C) \
    P(bool, Paused, true, NO_DEFAULT, NO_RANGE, "Whether rendering is paused - if so, real-time based elements will not animate.", NO_HOOK) \
    P(bool, InfraRed, false, NO_DEFAULT, NO_RANGE, "Whether to use infrared rendering.", NO_HOOK) \
    P(vec3, InfraRedIntegrationFactors, vec3(1000.0f, 2000.0f, 1000.0f), NO_DEFAULT, NO_RANGE, "Multipliers to convert three spectral radiances to one radiance value in IR.", NO_HOOK) \
    P(bool, ShowFlares, true, NO_DEFAULT, NO_RANGE, "Whether to draw light flares around the sun and moon.", NO_HOOK) \
    P(bool, ShowTerrain, true, NO_DEFAULT, NO_RANGE, "Whether to draw the terrain.", NO_HOOK) \
    P(bool, ShowMap, false, NO_DEFAULT, NO_RANGE, "Show the terrain map as an overlay.", NO_HOOK) \
    P(bool, UseHdrPostprocessor, true, NO_DEFAULT, NO_RANGE, "Whether to apply post-processing for exposure and gamma-correction using a post-processing renderer.", NO_HOOK) \
    P(bool, UseSkyBuffer, true, NO_DEFAULT, NO_RANGE, "Render the sky to a low-res buffer to increase performance.", NO_HOOK) \
    P(bool, ShowHDRTextures, false, NO_DEFAULT, NO_RANGE, "Show the HDR glow textures.", NO_HOOK) \
    P(bool, ShowLightVolume, false, NO_DEFAULT, NO_RANGE, "Show the cloud light volume as a wireframe box.", NO_HOOK) \
    P(bool, ShowGroundGrid, false, NO_DEFAULT, NO_RANGE, "Show a metre-scale grid at ground level.", NO_HOOK) \
    P(bool, MakeCubemap, false, NO_DEFAULT, NO_RANGE, "Render a cubemap each frame.", NO_HOOK) \
    P(bool, ShowCubemaps, false, NO_DEFAULT, NO_RANGE, "Show any generated cubemaps onscreen.", NO_HOOK) \
    P(bool, ShowLightningOverlay, false, NO_DEFAULT, NO_RANGE, "Show the debug overlay for lightning.", NO_HOOK) \
    P(PerformanceTestLevel, PerformanceTest, PERFORMANCE_TEST_NONE, DEFAULT(PERFORMANCE_TEST_NONE), RANGE(PERFORMANCE_TEST_NONE, PERFORMANCE_TEST_3840x2160), "Force rendering at a higher resolution to test performance", NO_HOOK) \
    P(bool, ShowDiagnostics, false, NO_DEFAULT, NO_RANGE, "Show debug display.", NO_HOOK) \
    P(bool, ShowTransparencyOverlay, false, NO_DEFAULT, NO_RANGE, "Show transparency texture debug overlay.", NO_HOOK) \
    P(CloudToolType, CloudTool, CLOUD_TOOL_NONE, NO_DEFAULT, NO_RANGE, "Show cloud editing tools.", NO_HOOK) \
    P(float, SkyBrightness, 1.0f, NO_DEFAULT, NO_RANGE, "Brightness of the sky (only).", NO_HOOK) \
    P(int, Antialiasing, 1, NO_DEFAULT, NO_RANGE, "How many antialiasing samples to use.", HOOK(RecompileShaders)) \
    P(int, SphericalHarmonicsBands, 4, NO_DEFAULT, NO_RANGE, "How many bands to use for spherical harmonics.", NO_HOOK) \
    P(int, MaxViewAgeFrames, 240, NO_DEFAULT, NO_RANGE, "How many frames without an update before a view is freed.", NO_HOOK) \
    P(int, OverlayViewId, -1, NO_DEFAULT, NO_RANGE, "Which view to show overlays for.", HOOK(OverlayViewIdChanged)) \
    P(int, OsdsCnt, 0, NO_DEFAULT, NO_RANGE, "Count of active overlays.", NO_HOOK)
    // clang-format on
    ORVEL_AUTO_PROPERTIES(ZenthraRenderer, Definition, 1196, ORVEL_ZENTHRA_PROPERTIES)
#undef ORVEL_ZENTHRA_PROPERTIES

    // ---- Construction and device objects ----

    // env: the sequence the weather renderer draws (null: it makes its own on restore). scene: the objects the
    // scene renderer draws (null: no scene renderer). mem: where the sub-renderers live (null: the C heap).
    // withTerrain: whether to own a terrain renderer. Creates no GPU resource.
    ZenthraRenderer(Environment* env, orvel::scene::Scene* scene, orvel::base::MemoryInterface* mem,
                    bool withTerrain);
    // Invalidates, then deletes the optics, weather, terrain, HDR and scene renderers and the environment-map
    // framebuffer.
    virtual ~ZenthraRenderer();
    ZenthraRenderer(const ZenthraRenderer&) = delete;
    ZenthraRenderer& operator=(const ZenthraRenderer&) = delete;

    // Nothing when the platform is the one held. Otherwise creates the device objects on it and ends with
    // RecompileShaders, which makes the effects, the structured buffer and the test mesh.
    virtual void RestoreDeviceObjects(orvel::crossplatform::RenderPlatform* platform);
    // Frees every device object, deletes the light probes and forgets the platform.
    virtual void InvalidateDeviceObjects();
    // Does nothing.
    virtual void ReverseDepthChanged() {}
    // Recompiles the platform's effects and every sub-renderer's, and remakes this renderer's effects, the
    // structured buffer and the test mesh. Without a platform only the sub-renderers are told.
    virtual void RecompileShaders();
    // Builds the effects of every renderer ahead of use (nothing for null).
    static void EnsureEffectsAreBuilt(orvel::crossplatform::RenderPlatform* platform);
    void ReloadTextures();

    // ---- Views and cameras (the view id keys the views, the weather framebuffers and the cameras) ----

    // A new view, last used in the current frame; returns its id.
    int AddView(bool flag);
    // Under the lock: removes the view and its weather framebuffer and prints the view count left.
    void RemoveView(int id);
    void ResizeView(int id, int width, int height);
    void SetViewType(int id, orvel::crossplatform::ViewType type);
    void SetVRDistortion(int id, bool on);
    // The camera of a view (not owned; null is stored too).
    void SetCamera(int id, orvel::crossplatform::CameraOutputInterface* camera);
    // id below 0: every view that has a weather framebuffer; otherwise that view's framebuffer (made when
    // missing). Nothing without a weather renderer.
    void SetAmortization(int id, int amortization);
    // The amortization of the view's weather framebuffer (view 0's for an id that is not a view), or what a
    // new framebuffer starts with when there is none. Makes nothing.
    int GetAmortization(int id) const;
    // The cloud tool's position (a unit direction from the camera) and its two parameters.
    void SetToolDir(int view, const vec3& position, float a, float b);
    // Frees views, weather framebuffers and at most one light probe unused for more than maxAge frames;
    // -1 means MaxViewAgeFrames. A limit below 0 (after that) frees nothing.
    void CleanupOldAllocations(int maxAge);

    orvel::crossplatform::RenderPlatform* GetRenderPlatform() { return renderPlatform; }
    orvel::scene::BaseSceneRenderer* GetSceneRenderer() { return sceneRenderer; }
    orvel::crossplatform::HdrRenderer* GetOrvelHDRRenderer() { return hdrRenderer; }
    BaseWeatherRenderer* GetOrvelWeatherRenderer() { return weatherRenderer; }
    orvel::terrain::BaseTerrainRenderer* GetTerrainRenderer() { return terrainRenderer; }
    // Where owned objects are allocated and freed from now on. Objects already made go back to the interface
    // they came from.
    // (The sub-renderers made by the constructor go back to the constructor's interface.)
    void SetMemoryInterface(orvel::base::MemoryInterface* m) { memoryInterface = m; }

    // The frame number that view and probe ages count in. The host advances it once per frame.
    int GetFrameNumber() const { return frameNumber; }
    void SetFrameNumber(int n) { frameNumber = n; }
    float GetAnimationTime() const { return animationTime; }
    orvel::crossplatform::MixedResolutionViewManager& GetViewManager() { return viewManager; }

    // ---- Frame ----

    // One frame of the view that ctx's view record names.
    void Render(orvel::crossplatform::DeviceContext& ctx);
    void RenderStandard(orvel::crossplatform::DeviceContext& ctx, const orvel::crossplatform::CameraViewStruct& settings);
    void PreRenderUpdate(orvel::crossplatform::DeviceContext& ctx);
    // Terrain and scene objects into the current target and its depth (exposure and gamma are not used).
    virtual void RenderDepthElements(orvel::crossplatform::DeviceContext& ctx, float exposure, float gamma);
    void RenderMixedResolutionSky(orvel::crossplatform::DeviceContext& ctx, orvel::crossplatform::Texture* depth,
                                  const orvel::crossplatform::Viewport* viewport, float exposure, float gamma,
                                  float inverseExposure);
    void RenderTransparentTest(orvel::crossplatform::DeviceContext& ctx);
    // Sizes the view's render resolution, the HDR buffer and the view's framebuffer.
    void EnsureCorrectBufferSizes(int viewId);

    // ---- Screenshots ----

    // Renders view 0 through view 0's camera at width x height (0: 1920 x 1080) with that exposure and gamma,
    // without overlays, and has the platform save it to the file.
    void SaveScreenshot(const char* fileName, int width, int height, float exposure, float gamma);

    // ---- Overlays and selection (zenthrarenderer_overlays.cpp) ----

    void RenderOverlays(orvel::crossplatform::DeviceContext& ctx, orvel::crossplatform::Texture* depth, float exposure,
                        float gamma);
    static void SetSelection(const std::set<SelectionIdentifier>& selection);
    static const std::set<SelectionIdentifier>& GetSelection();
    void RenderSelection(orvel::crossplatform::DeviceContext& ctx);
    void ShowSkylights(orvel::crossplatform::DeviceContext& ctx);
    void RenderDepthBuffers(orvel::crossplatform::DeviceContext& ctx, orvel::crossplatform::Texture* depth,
                            const orvel::crossplatform::Viewport* viewport, int x, int y, int w, int h);
    void CycleOverlayViewId();
    bool FillColourTable(unsigned keyframeId, int x, int y, int z, float* out);

    // ---- Light probes (zenthrarenderer_probes.cpp) ----

    void EnsureSkylight(int id, int size, int mips, orvel::crossplatform::PixelFormat format, const mat4* transform,
                        int bands, int updatePeriod, float blend, float exposure, float gamma, const vec3& colour,
                        int amortization, bool allFaces, bool allMips);
    bool CopySkylight(orvel::crossplatform::DeviceContext& ctx, orvel::crossplatform::Texture* target,
                      float* coefficients, int bands, const mat4* transform, int updatePeriod, float blend,
                      float exposure, float gamma, const vec3& colour, int amortization, bool allFaces,
                      bool allMips);
    bool ProbeSkylight(orvel::crossplatform::DeviceContext& ctx, int id, int a, int b, uint2 position, uint2 size,
                       vec4* out);
    void RenderCubemap(orvel::crossplatform::DeviceContext& ctx, int viewId,
                       orvel::crossplatform::BaseFramebuffer* target, int face, const mat4& transform, float blend,
                       float exposure, float gamma);
    void UpdateSkylights(orvel::crossplatform::DeviceContext& ctx);
    const std::map<int, Skylight*>& GetSkylights() const { return skylights; }

protected:
    // Change hook of OverlayViewId: keeps it on a view that has a weather framebuffer.
    void OverlayViewIdChanged();

    // Takes the lock for `who`; Unlock releases it.
    void Lock(const char* who);
    void Unlock();

    // The probe map's share of the device life cycle and of the clean-up (zenthrarenderer_probes.cpp).
    void DeleteSkylights();
    void RecompileSkylights();
    // Deletes the first probe (in id order) unused for more than `maxAge` of its update periods.
    void CleanupOldSkylight(int maxAge);
    // The cube-map texture of the first probe's framebuffer, null without probes.
    orvel::crossplatform::Texture* GetFirstSkylightTexture() const;

    // Nulls the owned pointers after the objects are freed through the memory interface.
    template <typename T> void DeleteOwned(T*& object);

    // 1 / the sky keyframer's multiplier (PreRenderUpdate).
    float inverseSkyMultiplier = 1.0f;
    orvel::crossplatform::RenderPlatform* renderPlatform = nullptr;
    orvel::crossplatform::HdrRenderer* hdrRenderer = nullptr;
    orvel::crossplatform::MixedResolutionViewManager viewManager;
    BaseWeatherRenderer* weatherRenderer = nullptr;
    // Not set by this class: a derived renderer may.
    Environment* environment = nullptr;
    int lightProbeViewId = -1;
    orvel::crossplatform::Effect* lightProbeEffect = nullptr;
    // The spherical-harmonics coefficients the "light_probes" effect reads.
    orvel::crossplatform::StructuredBuffer<vec4> lightProbeBuffer;
    orvel::crossplatform::BaseOpticsRenderer* opticsRenderer = nullptr;
    orvel::terrain::BaseTerrainRenderer* terrainRenderer = nullptr;
    orvel::scene::BaseSceneRenderer* sceneRenderer = nullptr;
    orvel::crossplatform::BaseFramebuffer* envmapFramebuffer = nullptr;
    orvel::crossplatform::BaseFramebuffer* msaaFramebuffer = nullptr;
    orvel::crossplatform::ConstantBuffer<LightProbeConstants> lightProbeConstants;
    orvel::base::MemoryInterface* memoryInterface = nullptr;
    // The interface the constructor made the owned sub-renderers through: they are freed through it.
    orvel::base::MemoryInterface* ownedObjectsMemory = nullptr;
    // Resources a derived renderer may fill: the first is owned (deleted by InvalidateDeviceObjects), the
    // fourth is the transparency texture of the transparency overlay.
    orvel::crossplatform::Texture* resourceTextures[7] = {};
    std::map<int, orvel::crossplatform::CameraOutputInterface*> cameras;
    orvel::base::Timer timer;
    orvel::crossplatform::Effect* solidEffect = nullptr;
    orvel::crossplatform::ConstantBuffer<SolidConstants> solidConstants;
    orvel::crossplatform::Mesh* testMesh = nullptr;
    vec3 cloudToolPosition;
    float cloudToolA = 0.0f;
    float cloudToolB = 1.0f;
    // Seconds of the timer's running time while not Paused.
    float animationTime = 0.0f;
    int frameNumber = -1;
    const char* lockHolder = nullptr;
    std::mutex lockMutex;
    std::condition_variable lockCondition;
    bool locked = false;
    int lockCount = 0;
    // The light probes by id, and beside them a use count per id (0 when the probe is made).
    std::map<int, Skylight*> skylights;
    std::map<int, int> skylightUses;
    orvel::sky::LightingQueryResult originLighting;
};
} // namespace orvel::clouds
