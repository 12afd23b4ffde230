#pragma once
// BaseCloudRenderer: the GPU side of the volumetric cloud layer of one cloud keyframer.
//
// It owns three keyframe density textures that its GPU cloud generator fills, the interpolated 3D cloud
// texture it rebuilds from them, the noise volumes of the effect "orvel_rendernoise", the cloud shadow
// texture and the rain map, the effect "clouds" with its five constant buffers, the GPU query buffers and
// per-view settings. The weather renderer drives it:
//
//   BaseCloudRenderer* r = new (memory) BaseCloudRenderer(keyframer, memory);
//   r->SetSkyInterface(sky); r->SetMaxFadeDistanceKm(...); r->SetLightTableTexture(...);
//   r->RestoreDeviceObjects(platform);                    // effects, textures, samplers, buffers
//   every frame:  r->PreRenderUpdate(ctx, realTime);  r->RenderCloudShadowTexture(ctx);
//   every view:   r->Render(ctx, ..., framebuffer, fadeTextures);
//   r->InvalidateDeviceObjects();  DeleteThroughInterface(r, memory);
//
// The class is split by concern over several files: basecloudrenderer.cpp (construction, device objects,
// accessors, maths), basecloudrenderer_constants.cpp (the constant records and Recompile),
// basecloudrenderer_noise.cpp (noise volumes and texture sizes), basecloudrenderer_update.cpp (the
// per-frame update), basecloudrenderer_shadow.cpp (cloud shadow and rain map),
// basecloudrenderer_queries.cpp (GPU queries and point lights), basecloudrenderer_render.cpp (the render
// pass) and basecloudrenderer_debug.cpp (overlays and debug views).
//
// Shaders read the records below through one GLSL include each: shaders/clouds/cloud_constants.glsl,
// cloud_static_constants.glsl, cloud_per_view_constants.glsl, cloud_lightpass_constants.glsl and
// shaders/rendernoise/rendernoise_constants.glsl.
#include "clouds/keyframes/autoproperty.h"
#include "clouds/render/cloudtooltype.h"
#include "clouds/keyframes/shaderrecords.h"
#include "clouds/render/zenthrarendermode.h"
#include "platform/crossplatform/effect.h"
#include "platform/crossplatform/platformtypes.h"
#include "platform/crossplatform/viewstruct.h"
#include "platform/math/vector3.h"

#include <map>
#include <vector>

namespace orvel::base
{
class MemoryInterface;
}
namespace orvel::crossplatform
{
class RenderPlatform;
class Texture;
class SamplerState;
class RenderState;
struct DeviceContext;
} // namespace orvel::crossplatform
namespace orvel::sky
{
class BaseSkyInterface;
class OvercastCallback;
struct ScatteringVolume;
struct LocalFadeTextures;
} // namespace orvel::sky

// The cloud shadow record that the cloud renderer hands to the atmospherics, terrain and precipitation
// renderers: the textures and the transform and numbers needed to sample them. Member order and types
// are an interface.
struct CloudShadowStruct
{
    orvel::crossplatform::Texture* cloudTexture = nullptr;       // the interpolated 3D cloud texture
    orvel::crossplatform::Texture* cloudShadowTexture = nullptr; // "Clouds: shadow_fb"
    orvel::crossplatform::Texture* rainMapTexture = nullptr;     // "Clouds: rain_map"
    mat4 shadowMatrix;                                           // world metres to the cloud volume's texture space
    float baseHeightKm = 0.0f;
    float topHeightKm = 0.0f;
    float shadowRange = 0.0f; // metres
    float cloudiness = 0.0f;
    float rain = 0.0f;
    float godrayStrength = 0.0f;
    bool wrap = false;
    orvel::crossplatform::SamplerState* samplerState = nullptr; // wrapping or clamping, as `wrap`
    vec3 origin;                                                // km
    vec3 extent;                                                // fixed (400, 400, 400)
};

namespace orvel::clouds
{
class CloudKeyframer;
class BaseGpuCloudGenerator;
class CloudInterface;
class CloudGridInterface;
class TwoResFramebuffer;

// The per-frame constant record of the effect "clouds" (std140 block "CloudConstants", register 9). Fields
// marked reserved are never written and stay 0.
struct CloudConstants
{
    static constexpr int bindingIndex = 9;

    vec3 inverseScales;
    float sunlitPrecipitation;
    vec3 selectY;
    float interpolation;
    vec3 noiseScale;
    float lightAsymmetry;
    vec4 lightResponse; // (0.25 direct, 0.079577 indirect, 0, ambient)
    vec3 sunDirection;
    float extinctionPerKm; // the keyframe's extinction at density 1, per km
    vec3 cloudOriginKm;
    float skyScalar;
    vec3 selectXZ;
    float fractalWavelengthKm;
    vec3 selectXZ2;
    float skyRangeScale;
    vec2 cloudConstantsReserved1;
    vec2 precipitationWindOffset;
    vec3 skyColour;
    float edgeSharpness;
    float cloudConstantsReserved2;
    float maxFadeDistanceKm;
    float edgeNoiseAmplitude;
    float skyRangeOffset;
    vec3 crossSectionOffset;
    int edgeNoiseOctaves;
    vec3 noiseFrequency;
    float rainEffect; // rain effect strength x precipitation
    vec3 blackbodyColour;
    float precipitation;
    vec3 blackbodyColourTop;
    float edgeNoiseTextureSize;
    vec3 skyDirection2;
    float baseNoiseFactor;
    vec3 noiseOffset;
    float constantFactor;
    float rainThreshold;
    float edgeWorleyScale;
    float edgeWorleyNoise;
    float rainEdge;
    vec3 rainCentreKm;
    float rainRadiusKm;
    vec3 selectHalf;
    float noiseTime;
};
static_assert(sizeof(CloudConstants) == 320, "CloudConstants is 320 bytes");

// The per-device record (block "CloudStaticConstants", register 12): per cube face, its inverse
// view-projection (clip to world direction), negated.
struct CloudStaticConstants
{
    static constexpr int bindingIndex = 12;

    mat4 cubeInvViewProj[6];
};
static_assert(sizeof(CloudStaticConstants) == 384, "CloudStaticConstants is 384 bytes");

// The per-view and per-pass record (block "CloudPerViewConstants", register 13).
struct CloudPerViewConstants
{
    static constexpr int bindingIndex = 13;

    uint4 faceRanges[6]; // per cube face the integer frustum range (x0, y0, x1, y1)
    mat4 scatteringMatrix;
    vec4 depthToLinFadeDistParams;
    vec3 cellSizeKm;
    int stepCount;
    vec3 gridOriginKm;
    float cloudPerViewReserved0;
    vec3 viewPositionKm;
    float crossSectionMode;
    float shadowRange; // metres
    int shadowTextureSize;
    int queryStart;
    int faceIndex;
    uint3 amortizationOffset;
    float viewValue;
    uint2 targetSize;
    uint2 targetSize2;
    uint3 amortizationScale;
    float maxCloudDistanceKm;
    uint4 activeFaces[6]; // (face, first group, groups across, groups) for each covered face, in face order
};
static_assert(sizeof(CloudPerViewConstants) == 384, "CloudPerViewConstants is 384 bytes");

// The record of one light source of the light passes (block "CloudLightpassConstants", register 10).
struct CloudLightpassConstants
{
    static constexpr int bindingIndex = 10;

    vec3 lightPositionKm;
    float lightRadiusKm;
    vec3 irradiance;
    float cosMaxAngle; // -1 when the viewer is inside the lit sphere
    float minIrradiance;
    float maxRadiusKm;
    uint2 cloudLightpassReserved;
};
static_assert(sizeof(CloudLightpassConstants) == 48, "CloudLightpassConstants is 48 bytes");

// What the raytrace and light-pass shaders need beyond the records above (block "CloudRaytraceConstants",
// register 14), filled by Render for each view: the view's own depth conversion and axis (the depth texture's
// cube texels hold the view's raw depths, which measure distance along that axis; the light passes keep them
// while the per-view record holds a cube face's view), a frame index for the per-texel jitter, and which of
// the textures are there (a shader cannot tell an unbound texture from a small one).
struct CloudRaytraceConstants
{
    static constexpr int bindingIndex = 14;
    static constexpr unsigned kDepthAvailable = 1u;    // the depth texture holds the view's reduced depth
    static constexpr unsigned kWrap = 2u;              // the cloud layer repeats horizontally
    static constexpr unsigned kCloudVolume = 4u;       // the interpolated cloud texture
    static constexpr unsigned kLightTable = 8u;        // the sky's light table
    static constexpr unsigned kFadeTextures = 16u;     // the view's loss, in-scatter and skylight fades
    static constexpr unsigned kScatteringVolume = 32u; // the atmospherics' scattering volume
    static constexpr unsigned kNoise = 64u;            // the 3D edge-noise texture
    static constexpr unsigned kRainMap = 128u;         // the rain map
    static constexpr unsigned kUpdateTexture = 256u;   // the framebuffer's update texture
    static constexpr unsigned kRainbow = 512u;         // both rainbow textures
    static constexpr unsigned kScatteringTable = 1024u; // the table of multiply-scattered light

    vec4 viewDepthToDistance; // GetDepthToDistanceParameters(view, maximum fade distance)
    vec3 viewAxis;            // unit, world
    unsigned frameIndex;
    unsigned flags;
    float rainToSnow; // 0 rain, 1 snow
    float cloudRaytraceReserved[2];
};
static_assert(sizeof(CloudRaytraceConstants) == 48, "CloudRaytraceConstants is 48 bytes");

// The render pass's choice of techniques of the group "raytrace": the main one, and the edge one that
// fills what an amortized main pass leaves (null: none).
struct RaytraceTechniqueNames
{
    const char* main = nullptr;
    const char* edge = nullptr;
};
RaytraceTechniqueNames ChooseRaytraceTechniques(bool cube, unsigned lowResWidth, bool statMode, bool rain, bool depth);

// The geometry of the raytrace dispatches for the cube faces' integer frustum ranges (x0, y0, x1, y1):
// the faces with a non-empty range in face order, the largest covered size, and for each covered face the
// thread groups (8 x 8 texels a group) of the main pass, which draws one texel of each amortization block,
// and of the edge pass, which covers the whole range. Each face is dispatched at its own size
// (LayOutFaceGroups), not at the largest face's.
struct RaytraceDispatch
{
    unsigned activeFaces[6] = {0, 0, 0, 0, 0, 0};
    unsigned faceCount = 0;
    uint2 total;
    uint2 mainFaceGroups[6]; // entry k: groups (across, down) of the k-th covered face
    uint2 edgeFaceGroups[6];
};
RaytraceDispatch GetRaytraceDispatch(const uint4 faceRanges[6], uint2 amortizationScale);
struct FaceGroupGrid; // clouds/render/cloudrendermaths.h

// The record of the debug techniques of the effect "clouds" that draw in the world (block
// "CloudDebugConstants", register 15): the view's projection of world metres and the box of one placement
// volume of "cloud_placement_volume".
struct CloudDebugConstants
{
    static constexpr int bindingIndex = 15;

    mat4 worldToClip;      // view x projection: a world point p (metres) to clip space as p M (row vectors)
    mat4 volumeTransform;  // the volume's transform: box fractions of the layer to the volume's own frame
    vec3 boxOriginMetres;  // lower south-west corner of the layer's box (the repeat nearest the view)
    int volumeType;        // CloudVolumeType
    vec3 boxSizeMetres;    // width, length and height of the layer's box
    float cloudDebugReserved0;
    vec3 volumeExtents;    // half-sizes of the volume in its own frame
    float cloudDebugReserved1;
    vec4 colour;
};
static_assert(sizeof(CloudDebugConstants) == 192, "CloudDebugConstants is 192 bytes");

// The numbers of the debug views, apart from the drawing.
//
// The mip level that the cross sections ask for on their n-th call (n from 1): (n / 100) mod 10, a new
// level every 100 calls.
int CrossSectionMipAskedFor(int call);
// The level of a texture of `mipCount` levels that a panel reads when `asked` is asked for: the level itself
// when the texture has it, else its last level; 0 for a texture with no level (missing, or not sized yet).
int ReadableMip(int asked, int mipCount);
// The level of the 3D noise texture that the auxiliary panels show on their n-th call: (n / 100) mod the
// texture's mip count; 0 for a texture with no level.
int AuxiliaryNoiseMip(int call, int mipCount);
// The panel width of the cross sections in a rectangle of width x height pixels: (width - 8) / 3, at most
// height / 2.
int CrossSectionPanelWidth(int width, int height);
// The part of the cloud tool's motion: the smoothed velocity after a hit at `hit` (metres) `dtDays` after
// the last, from the stored position and velocity. dt is held to [6.9444445e-6, 0.1] days (0.6 s to 0.1
// day) and the hit's speed to 1000 before it adds 0.05 x strength to the velocity decayed by 0.95.
struct CloudToolMotion
{
    float dtDays = 0.0f; // the time step after the clamp
    vec3 speed;          // (hit - position) / dt, at most 1000 long
    vec3 velocity;       // the new smoothed velocity
};
CloudToolMotion GetCloudToolMotion(vec3 position, vec3 velocity, vec3 hit, float dtDays, float strength);

// The record of one noise-volume pass of "orvel_rendernoise" (block "RendernoiseConstants", register 10).
struct RendernoiseConstants
{
    static constexpr int bindingIndex = 10;

    int octaves;
    float persistence;
    int texSize;   // side of the target volume at the mip being written
    int mip;
    int frequency; // noise cells across the volume
    float strength;
    float rendernoiseReserved[2];
};
static_assert(sizeof(RendernoiseConstants) == 32, "RendernoiseConstants is 32 bytes");

// The result of a GPU point query (storage element of "volumeQueries"; shaders/clouds/query_records.glsl).
struct VolumeQueryResult
{
    vec4 pos;      // km, w = 1
    int valid = 0; // 1 once read back from the GPU
    float density = 0.0f;
    float light = 0.0f;               // transmittance of the direct light to pos
    float secondaryLight = 0.0f;      // the sunlight scattered on its way that goes down through a level surface
                                      // at pos, a share of the sun's irradiance on a level surface
    float skyLight = 0.0f;            // the same of the sky's diffuse light, a share of its irradiance on the top
    float precipitationFactor = 0.0f; // 1 where the cloud above is thick enough for rain (rain map g)
    float rain = 0.0f;                // the rain map's rain at pos
    float cloudThickness = 0.0f;      // fraction of the layer's height filled with cloud above pos
};
static_assert(sizeof(VolumeQueryResult) == 48, "VolumeQueryResult is 48 bytes");

// The result of a GPU line query (storage element of "lineQueryResults").
struct LineQueryResult
{
    vec4 pos1; // km, w = 1
    vec4 pos2; // km, w = 1
    vec3 unitDepthPosKm; // where along the line the optical depth reaches 1 (pos2 when it never does)
    int valid = 0;
    float density = 0.0f;      // mean density of the cloud the line crosses
    float visibility = 0.0f;   // fraction of the light that passes along the line, exp(-opticalDepth)
    float opticalDepth = 0.0f; // extinction x density integrated along the line
    float distanceKm = 0.0f;   // from pos1 to unitDepthPosKm
};
static_assert(sizeof(LineQueryResult) == 64, "LineQueryResult is 64 bytes");

// The light of the active lightning strike for the light passes: drawn only when the strike has levels and the
// cloud query at its start (a frame or two old) found cloud there; then where the light is and its irradiance.
struct LightningLightpass
{
    bool draw = false;
    vec3 positionKm;
    vec3 irradiance;
};
struct LightningProperties;
LightningLightpass GetLightningLightpass(const LightningProperties& lightning, const VolumeQueryResult& startQuery,
                                         vec3 startKm, vec3 endKm);

// The four noise volumes that the renderer makes for the keyframer's edge-noise settings and its Worley
// texture size, and the compute passes that fill them (groups of 8 x 8 x 8 texels). Sizes from settings
// that no range protects are held to what a texture can be: a side of 0 or less makes no volume.
struct NoiseVolumePlan
{
    struct Pass
    {
        int mip = 0;
        int octaves = 0;
        int texSize = 0;
        float strength = 0.0f;
        int groups = 0; // per axis
    };
    int randomSize = 0;   // F, at most 256: the random volume ("Clouds: random 3d")
    int randomGroups = 0; // (F + 7) / 8
    int frequency = 1;    // F as the noise passes use it: at least 1
    int noiseSize = 0;    // S: the edge-noise texture size halved until it is 64 or less ("Clouds: 3D noise")
    int noiseMips = 0;    // m: the smallest m >= 1 with F 2^(m-1) >= S, at most the full mip chain of S
    std::vector<Pass> noisePasses; // mips 0 to m - 1: min(m - mip, 12) octaves at half the amplitude each
    int worleySize = 0;            // W, at most 256 ("Clouds: Worley")
    int worleyGroups = 0;          // W / 8 (at least 1)
    static constexpr int kSmallWorleySize = 32; // "Clouds: Worley small"
    static constexpr int kSmallWorleyGroups = 4;
};
NoiseVolumePlan GetNoiseVolumePlan(int edgeNoiseFrequency, int edgeNoiseTextureSize, int worleyTextureSize);

class BaseCloudRenderer
{
public:
    // Sets every member to its initial value; no GPU work.
    BaseCloudRenderer(CloudKeyframer* keyframer, orvel::base::MemoryInterface* memoryInterface);
    // Deletes the GPU cloud generator; releases no texture, effect or state (the owner calls
    // InvalidateDeviceObjects first).
    virtual ~BaseCloudRenderer();
    // A copy would share (and free twice) the GPU objects and the generator this renderer owns.
    BaseCloudRenderer(const BaseCloudRenderer&) = delete;
    // Assigns the other renderer's keyframer to this renderer's when both have one; nothing else.
    BaseCloudRenderer& operator=(const BaseCloudRenderer& other);

    // Builds "clouds", "orvel_rendernoise" and "orvel_gpu_clouds" ahead of use; a null platform does nothing.
    static void EnsureEffectsAreBuilt(orvel::crossplatform::RenderPlatform* platform);

    // ---- Virtual operations, in slot order ----
    // Sets the recompile-needed flag and calls Recompile at once.
    virtual void RecompileShaders();
    // (Re)creates every device object; keeps the generator, the slices and the point lights.
    virtual void RestoreDeviceObjects(orvel::crossplatform::RenderPlatform* platform);
    virtual void InvalidateDeviceObjects();
    // The once-per-frame update (before any view).
    virtual void PreRenderUpdate(orvel::crossplatform::DeviceContext& deviceContext, float realTime);
    // Draws the clouds of one view into the framebuffer's low-resolution textures and its light-pass
    // texture; true when a light pass was drawn.
    virtual bool Render(orvel::crossplatform::DeviceContext& deviceContext, float viewValue,
                        ZenthraRenderMode renderMode, orvel::crossplatform::NearFarPass nearFarPass,
                        orvel::crossplatform::Texture* depthTexture,
                        const orvel::sky::ScatteringVolume* scatteringVolume, bool writeAlpha,
                        const vec4& viewportRegion, const orvel::crossplatform::AmortizationStruct& amortization,
                        TwoResFramebuffer* framebuffer, orvel::sky::LocalFadeTextures* fadeTextures);
    virtual void RenderCloudShadowTexture(orvel::crossplatform::DeviceContext& deviceContext);
    virtual void RenderQueries(orvel::crossplatform::DeviceContext& deviceContext);
    virtual void RenderDebugInfo(orvel::crossplatform::DeviceContext& deviceContext, int width, int height);
    virtual const char* GetDebugText() const;
    virtual void RenderCrossSections(orvel::crossplatform::DeviceContext& deviceContext, int x, int y, int width,
                                     int height);
    virtual void RenderAuxiliaryTextures(orvel::crossplatform::DeviceContext& deviceContext, int x, int y,
                                         int width, int height);
    virtual BaseGpuCloudGenerator* GetBaseGpuCloudGenerator();
    // True when the cloud volume drawn is the keyframer's as it is now: the generator has filled the three
    // texture slots as far as their fill targets ask, and the interpolated 3D texture has been built from
    // them since. A view that draws only on request keeps drawing until this holds.
    bool IsCloudVolumeComplete();
    // A new generator made with the memory interface's operator new; null when the allocation fails.
    virtual BaseGpuCloudGenerator* CreateGpuCloudGenerator(orvel::base::MemoryInterface* memory);
    virtual CloudKeyframer* GetCloudKeyframer();
    // The 3D noise texture.
    virtual orvel::crossplatform::Texture* GetRandomTexture3D();
    // Four floats in storage shared by every renderer, overwritten by each call: (0.001 width,
    // 0.001 width, 1 / (1000 height), 0) of the interpolated keyframe (km fields).
    virtual const float* GetCloudScales() const;
    // Four floats in shared storage: the keyframe's offset plus the lower corner of the cloud box
    // (metres), and 0.
    virtual const float* GetCloudOffset() const;
    // The droplets' colour tables (null until loaded): backscatter and the corona's diffraction.
    orvel::crossplatform::Texture* GetRainbowScatterTexture() const { return rainbowScatterTexture; }
    orvel::crossplatform::Texture* GetRainbowDiffractionTexture() const { return rainbowDiffractionTexture; }

protected:
    // Loads the two effects, links the constant buffers, looks up techniques and variables and makes the
    // blend states. Without a render platform it does nothing and the recompile-needed flag stays set.
    virtual void Recompile();

public:
    // Makes the four noise volumes when there is a render platform.
    virtual void CreateNoiseTexture(orvel::crossplatform::DeviceContext& deviceContext);
    virtual void SetCloudConstants(CloudConstants& c, float realTime);
    // viewportRegion is not used; either pointer may be null.
    virtual void SetCloudPerViewConstants(CloudPerViewConstants& c, const orvel::crossplatform::ViewStruct& view,
                                          float viewValue, const vec4& viewportRegion, const mat4* scatteringMatrix,
                                          const orvel::crossplatform::AmortizationStruct* amortization);
    // MakeCloudShadowTexture(v), then the shadow range and shadow texture size; other fields keep their values.
    virtual void SetCloudShadowPerViewConstants(CloudPerViewConstants& c, vec3 cameraPosition);
    // Sizes the shadow texture, the rain map and the interpolated 3D cloud texture.
    virtual void EnsureCorrectTextureSizes(orvel::crossplatform::DeviceContext& deviceContext);
    // The per-frame check: texture sizes, the texture cycle, the noise volumes and the generator's fills.
    virtual void EnsureTexturesAreUpToDate(orvel::crossplatform::DeviceContext& deviceContext);
    // Nothing in this class.
    virtual void EnsureCorrectIlluminationTextureSizes();
    virtual void EnsureIlluminationTexturesAreUpToDate();
    // Moves the cycle index forward until it matches the keyframer's texture cycle (mod 3).
    virtual void EnsureTextureCycle();

    // ---- Settings and accessors (no GPU work) ----
    // Stores n for the view, 255 for 256 and more. GetMaxSlices gives 0 for a view never set.
    void SetMaxSlices(int viewId, int n);
    int GetMaxSlices(int viewId) const;
    // Not owned.
    void SetIlluminationTexture(orvel::crossplatform::Texture* t) { illuminationTexture = t; }
    void SetLightTableTexture(orvel::crossplatform::Texture* t) { lightTableTexture = t; }
    // Deletes the renderer's own interpolated texture, then uses t (not owned) until the next
    // RestoreDeviceObjects.
    void SetExternalCloudTexture(orvel::crossplatform::Texture* t);
    CloudInterface* GetCloudInterface();
    const CloudInterface* GetCloudInterface() const;
    CloudGridInterface* GetCloudGridInterface();
    const CloudGridInterface* GetCloudGridInterface() const;
    void SetSkyInterface(orvel::sky::BaseSkyInterface* s) { skyInterface = s; }
    orvel::sky::BaseSkyInterface* GetSkyInterface() const { return skyInterface; }
    const CloudShadowStruct& GetCloudShadowStruct() const { return cloudShadowStruct; }
    orvel::sky::OvercastCallback* GetOvercastCallback();
    const orvel::sky::OvercastCallback* GetOvercastCallback() const;
    void SetEnableStorms(bool e) { enableStorms = e; }
    // Stores km x 1000 when it differs from the held value.
    void SetMaxFadeDistanceKm(float km);
    void SetMaxFadeAltitudeKm(float km);
    void ForceRelight();
    // Whether the camera is above the top of the lowest cell layer of the cloud box; false when that level
    // is exactly 0.
    bool IsCameraAboveCloudBase(orvel::math::Vector3 cameraPos) const;

    // ---- GPU queries and point lights ----
    // The stored result for id (a default one when none), then registers posKm as the query's input.
    VolumeQueryResult GetPointQuery(int id, vec3 posKm);
    VolumeQueryResult GetPointQuery(int id);
    LineQueryResult GetLineQuery(int id, vec3 startKm, vec3 endKm);
    int GetQueryIdForViewId(int viewId) const { return viewId + 646017338; }
    float GetSunOcclusion(orvel::crossplatform::DeviceContext& deviceContext, orvel::math::Vector3 cameraPos);
    void SetPointLight(int id, vec3 position, float radius, float maxRadius, vec3 irradiance);

    // ---- Cloud shadow ----
    // Fills the cloud shadow record; draws nothing.
    void MakeCloudShadowTexture(vec3 cameraPosition);
    // Copies the interpolated 3D cloud texture (4 bytes a texel) into destination.
    void ExportCloudVolume(unsigned char* destination);

    // ---- Editor overlays ----
    void RenderCloudVolumes(orvel::crossplatform::DeviceContext& deviceContext);
    void RenderCloudGrid(orvel::crossplatform::DeviceContext& deviceContext);
    void RenderCloudTool(orvel::crossplatform::DeviceContext& deviceContext, CloudToolType type, vec3 direction,
                         float strength, float size);
    void RenderShapeMasks(orvel::crossplatform::DeviceContext& deviceContext);
    // The centre of the grid on the cloud base (metres): the layer's centre, or for a wrapped layer the
    // repeat of it nearest the point of the cloud base that the view looks at.
    vec3 GetCloudGridCentre(const orvel::crossplatform::ViewStruct& view);

    // ---- Auto-properties ----
    // clang-format off
#define ORVEL_BASECLOUDRENDERER_PROPERTIES(P, C) \
    P(bool, ShouldRenderCloudShadowTexture, false, NO_DEFAULT, NO_RANGE, "Whether this cloud renderer should create per-frame a 2D cloud shadow texture for use elsewhere.", NO_HOOK) \
    P(bool, Raytrace, true, NO_DEFAULT, NO_RANGE, "If true, raytrace the clouds.", HOOK(RecompileShaders)) \
    P(bool, UseAltCloudShadows, false, NO_DEFAULT, NO_RANGE, "Whether this cloud renderer should use an alternate method of cloud shadow generation (one engine integration only).", NO_HOOK) \
    P(bool, UseSimulationTime, false, NO_DEFAULT, NO_RANGE, "Whether the edge noise effect speed is relative to simulation time. If false, it is relative to real time.", NO_HOOK) \
    P(int, WorleyTextureSize, 128, DEFAULT(128), RANGE(16, 256), "Size of the 3D Worley texture for cloud generation. Reduce to save GPU memory.", NO_HOOK)
    // clang-format on
    ORVEL_AUTO_PROPERTIES(BaseCloudRenderer, Definition, 553, ORVEL_BASECLOUDRENDERER_PROPERTIES)
#undef ORVEL_BASECLOUDRENDERER_PROPERTIES

protected:
    // A light source of the light passes.
    struct PointLight
    {
        vec3 position; // metres
        float radius = 0.0f;
        float maxRadius = 0.0f;
        vec3 irradiance;
        int lastSetFrame = 0; // the frame counter at its last SetPointLight
    };

    // Stores the generator made by the virtual CreateGpuCloudGenerator with the renderer's memory interface.
    void CreateGpuCloudGenerator();
    // Does nothing.
    void DetailChanged();
    // The rebuild of the interpolated 3D cloud texture from the keyframe textures, or a fluid-solver step.
    void RenderCombinedCloudTexture(orvel::crossplatform::DeviceContext& deviceContext);
    // Everything the rain map or the cloud shadow is drawn from, while the interpolated texture stands
    // complete and untouched this frame; empty while it is being built or stepped, when they must be drawn
    // every frame. InterpolatedTextureInputs: the texture's part, for a pass drawing into `target`.
    std::vector<uint64_t> InterpolatedTextureInputs(const orvel::crossplatform::Texture* target) const;
    std::vector<uint64_t> RainMapInputs(bool wrap) const;
    std::vector<uint64_t> CloudShadowInputs(const orvel::crossplatform::EffectTechnique* technique,
                                            const orvel::crossplatform::SamplerState* sampler) const;
    // The keyframer's interpolation checksum, with the fills of the two slots the interpolated texture is
    // blended from: a slot filled anew changes what the blend reads, though the interpolation is the same.
    unsigned CombinedTextureChecksum();
    // Fills the interpolated texture's mip levels, each from the one above ("cloud_mip").
    void BuildCloudMips(orvel::crossplatform::DeviceContext& deviceContext);
    // The light passes of Render: the lightning strike and the point lights, each drawn by RenderPointSource
    // with the technique "lightpass_draw" of `group`; returns how many were drawn.
    int RenderLightPasses(orvel::crossplatform::DeviceContext& deviceContext,
                          orvel::crossplatform::EffectTechniqueGroup* group, bool depth,
                          orvel::crossplatform::Texture* depthTexture, TwoResFramebuffer* framebuffer, float viewValue,
                          const vec4& viewportRegion, const vec3& cameraKm);
    // The edge pass of Render over a work list rather than the whole of the covered ranges: "edge_list"
    // appends the texels the edge pass draws (update texture x set, not the main pass's texel of their
    // block) to the edge list, "edge_list_groups" turns their count into group counts, and the edge
    // technique runs over the list by an indirect dispatch. `grid` is the layout of the covered faces' edge
    // groups that the per-view record holds. Without an update texture, or without the list's techniques,
    // nothing is drawn.
    void RenderEdgeList(orvel::crossplatform::DeviceContext& deviceContext,
                        orvel::crossplatform::EffectTechnique* edgeTechnique, const FaceGroupGrid& grid,
                        orvel::crossplatform::Texture* updateTexture);
    // The edge list of a pass of effect `e` over the covered faces' groups `grid`: resets the count and runs
    // e's "edge_list" and "edge_list_groups" (profiled as "Edge list"), with the record that holds the
    // faces, ranges and amortization already set on `e` by the caller. False, with nothing run, when the
    // list cannot be made: no face covered, no valid update texture, no platform, or e lacks either
    // technique.
    bool BuildEdgeList(orvel::crossplatform::DeviceContext& deviceContext, orvel::crossplatform::Effect* e,
                       const FaceGroupGrid& grid, const orvel::crossplatform::ShaderResource& updateResource,
                       orvel::crossplatform::Texture* updateTexture);
    // Binds the list for reading and dispatches the applied pass of `e` over it, by the group counts that
    // BuildEdgeList left on the GPU.
    void DispatchEdgeList(orvel::crossplatform::DeviceContext& deviceContext, orvel::crossplatform::Effect* e);
    void UnbindEdgeList(orvel::crossplatform::DeviceContext& deviceContext, orvel::crossplatform::Effect* e);
    // Fills the raytrace record for a view.
    void SetCloudRaytraceConstants(const orvel::crossplatform::ViewStruct& view, unsigned flags);
    // Draws the current light-pass constants into the light-pass texture, face by face.
    void RenderPointSource(orvel::crossplatform::DeviceContext& deviceContext, TwoResFramebuffer* framebuffer,
                           float viewValue, const vec4& viewportRegion);
    void SetCloudLightpassConstants(vec3 lightPositionKm, float radiusKm, float maxRadiusKm, vec3 irradiance,
                                    vec3 viewPositionKm);
    // The GPU query pass of the frame.
    void FillInQueries(orvel::crossplatform::DeviceContext& deviceContext);
    // Makes the random, 3D noise and Worley volumes. The two Worley volumes, the slowest to make, are kept
    // between runs in the platform's compiled-shader folder (when it has one), keyed on the programs that make
    // them and their settings: a later run with the same ones reads them instead of making them.
    void Create3DNoiseTexture(orvel::crossplatform::DeviceContext& deviceContext);
    // True when the noise settings changed since the last call.
    bool FailedNoiseChecksum();
    // Sets the cloud texture size to (0, 0, 0), so the next size check sizes the interpolated texture again.
    void ClearIterators();

    // A texture side taken from a setting no range protects: 0 (skip the texture) for n <= 0, at most
    // `limit`; says so once per kind (a bit of `warnedSizes`).
    int CheckedTextureSide(int n, int limit, int kind, const char* what);

    // ---- Members (the order is the declaration order of the class's record) ----
    bool solverRanLastFrame = false; // the last PreRenderUpdate stepped the fluid solver
    float lastSkyTime = 0.0f;        // sky time at the last rebuild check; 0 means none yet
    vec3 cloudToolPosition;          // metres, smoothed
    vec3 cloudToolVelocity;
    float cloudToolStrength = 0.0f;
    float realTime = 0.0f; // as last given to PreRenderUpdate
    std::map<int, VolumeQueryResult> pointQueryInputs;
    std::map<int, VolumeQueryResult> pointQueryResults;
    std::map<int, LineQueryResult> lineQueryInputs;
    std::map<int, LineQueryResult> lineQueryResults;
    std::map<int, PointLight> pointLights;
    BaseGpuCloudGenerator* gpuCloudGenerator = nullptr; // owned
    bool recompileNeeded = true;
    orvel::crossplatform::RenderPlatform* renderPlatform = nullptr;
    orvel::crossplatform::Effect* effect = nullptr; // "clouds", owned
    // Techniques of "clouds" (not owned); null when the effect lacks them.
    orvel::crossplatform::EffectTechnique* mixCloudsTechnique = nullptr;
    orvel::crossplatform::EffectTechnique* cloudShadowTechnique = nullptr;
    orvel::crossplatform::EffectTechnique* altCloudShadowTechnique = nullptr;
    orvel::crossplatform::EffectTechnique* rainMapTechnique = nullptr;
    orvel::crossplatform::EffectTechnique* cloudMipTechnique = nullptr;
    orvel::crossplatform::EffectTechnique* lineQueriesTechnique = nullptr;
    orvel::crossplatform::EffectTechnique* pointQueriesTechnique = nullptr;
    std::vector<int3> blockOrder; // the order in which blocks of the 3D texture are rebuilt
    // Shader variables of "clouds", in this order. Empty handles bind nothing.
    orvel::crossplatform::ShaderResource cloudDensityResource;        // "cloudDensity"
    orvel::crossplatform::ShaderResource cloudDensity2Resource;       // "cloudDensity2"
    orvel::crossplatform::ShaderResource outputTexture3dResource;     // "outputTexture3d"
    orvel::crossplatform::ShaderResource outputTexture1Resource;      // "outputTexture1"
    orvel::crossplatform::ShaderResource outputTexture2Resource;      // never looked up
    orvel::crossplatform::ShaderResource outputTexture3Resource;      // "outputTexture3"
    orvel::crossplatform::ShaderResource updateTextureResource;       // "updateTexture"
    orvel::crossplatform::ShaderResource noiseTexture3DResource;      // "noiseTexture3D"
    orvel::crossplatform::ShaderResource worleyTexture3DResource;     // never looked up
    orvel::crossplatform::ShaderResource smallWorleyTexture3DResource; // "smallWorleyTexture3D"
    orvel::crossplatform::ShaderResource lossTextureResource;          // "lossTexture"
    orvel::crossplatform::ShaderResource inscTextureResource;          // "inscTexture"
    orvel::crossplatform::ShaderResource skylTextureResource;          // "skylTexture"
    orvel::crossplatform::ShaderResource depthTextureResource;         // "depthTexture"
    orvel::crossplatform::ShaderResource shadowTextureResource;        // never looked up
    orvel::crossplatform::ShaderResource lightTableTextureResource;    // "lightTableTexture"
    orvel::crossplatform::ShaderResource rainMapTextureResource;       // "rainMapTexture"
    orvel::crossplatform::ShaderResource illuminationTextureResource;  // "illuminationTexture"
    orvel::crossplatform::ShaderResource volumeInscatterTextureResource; // "volumeInscatterTexture"
    orvel::crossplatform::ShaderResource rainbowScatterTextureResource;  // "rainbowScatterTexture"
    orvel::crossplatform::ShaderResource rainbowDiffractionTextureResource; // "rainbowDiffractionTexture"
    orvel::crossplatform::ShaderResource scatteringTableTextureResource;    // "cloudScatteringTexture"
    orvel::crossplatform::ShaderResource clouds2DTextureResource;      // "clouds2DTexture"
    orvel::crossplatform::ShaderResource cloudSamplerStateResource;    // "cloudSamplerState" (sampler)
    orvel::crossplatform::RenderState* blendAllChannels = nullptr; // owned; write mask 15
    orvel::crossplatform::RenderState* blendColourOnly = nullptr;  // owned; write mask 7
    orvel::crossplatform::ConstantBuffer<CloudConstants> cloudConstants;
    orvel::crossplatform::ConstantBuffer<CloudStaticConstants> cloudStaticConstants;
    orvel::crossplatform::ConstantBuffer<CloudPerViewConstants> cloudPerViewConstants;
    orvel::crossplatform::ConstantBuffer<CloudLightpassConstants> cloudLightpassConstants;
    orvel::crossplatform::ConstantBuffer<RendernoiseConstants> rendernoiseConstants;
    orvel::base::MemoryInterface* memoryInterface = nullptr; // not owned
    int textureCycleIndex = 0; // the keyframe texture that holds the earliest keyframe, 0 to 2
    float maxFadeDistanceMetres = 700000.0f;
    float maxFadeAltitudeMetres = 0.0f;
    CloudKeyframer* cloudKeyframer = nullptr;             // not owned
    orvel::sky::BaseSkyInterface* skyInterface = nullptr; // not owned
    int cloudTextureSize[3] = {0, 0, 0};                  // of the interpolated 3D cloud texture
    bool enableStorms = false;
    float lastCloudToolTime = 0.0f;
    int frameCounter = 0;
    orvel::crossplatform::Texture* cloudTextures[3] = {nullptr, nullptr, nullptr}; // keyframe textures, owned
    orvel::crossplatform::Texture* shadowTexture = nullptr;                       // owned
    orvel::crossplatform::Texture* cloudTexture = nullptr; // interpolated; owned unless external
    bool externalCloudTexture = false;
    orvel::crossplatform::Texture* rainMapTexture = nullptr; // owned
    orvel::crossplatform::Texture* worleyTexture3D = nullptr;      // owned; large Worley volume
    orvel::crossplatform::Texture* smallWorleyTexture3D = nullptr; // owned; 32^3
    orvel::crossplatform::Texture* noiseTexture3D = nullptr;       // owned; edge noise with mips
    orvel::crossplatform::Texture* randomTexture3D = nullptr;      // owned
    orvel::crossplatform::Texture* illuminationTexture = nullptr;  // not owned
    orvel::crossplatform::Texture* lightTableTexture = nullptr;    // not owned
    orvel::crossplatform::Texture* rainbowScatterTexture = nullptr;     // owned
    orvel::crossplatform::Texture* rainbowDiffractionTexture = nullptr; // owned
    // The table of multiply-scattered light (cloudscatteringtable.h) and the march's texture of its slice at
    // the sun (UpdateScatteringSlice), null when its file is missing or damaged: the march then lights cloud
    // by the two-stream model alone.
    orvel::crossplatform::Texture* scatteringTableTexture = nullptr; // owned
    std::vector<float> scatteringTableTexels;
    float scatteringSliceSunCosine = -2.0f; // the sun's cosine the texture holds the slice for
    void UpdateScatteringSlice(orvel::crossplatform::DeviceContext& deviceContext, float sunCosine);
    orvel::crossplatform::SamplerState* wrapSamplerState = nullptr;  // owned; wraps x and y, clamps z
    orvel::crossplatform::SamplerState* clampSamplerState = nullptr; // owned
    orvel::crossplatform::StructuredBuffer<vec4> queryInputBuffer;                // "queryInputs"
    orvel::crossplatform::StructuredBuffer<VolumeQueryResult> volumeQueryBuffer;  // "volumeQueries"
    orvel::crossplatform::StructuredBuffer<LineQueryResult> lineQueryBuffer;      // "lineQueryResults"
    // The edge pass's work list (shaders/clouds/edge_list.glsl): packed texels, and (groups x, y, z, count).
    orvel::crossplatform::StructuredBuffer<unsigned> edgeListBuffer;              // "edgeList"
    orvel::crossplatform::StructuredBuffer<uint4> edgeListArgsBuffer;             // "edgeListArgs"
    orvel::crossplatform::Effect* noiseEffect = nullptr; // "orvel_rendernoise", owned
    std::map<int, int> maxSlices;                         // view id -> slices
    unsigned completedChecksum = 0;   // interpolation checksum whose 3D texture is complete
    unsigned subdivisionChecksum = 0; // last subdivision checksum seen
    float lastRain = 1.0f;            // precipitation of the last rain-map render
    // What the last rain-map render read (RainMapInputs); empty when the map must be drawn again.
    std::vector<uint64_t> rainMapInputs;
    // What the last cloud-shadow render read (CloudShadowInputs); empty when it must be drawn again.
    std::vector<uint64_t> cloudShadowInputs;
    int rebuildCount = 0;             // rebuild passes since the texture was last complete
    int blockStep = 0;
    unsigned checksumInProgress = 0;
    // Whether completedChecksum describes the interpolated texture that is there: false until a rebuild
    // completes, and again whenever the texture is made afresh (any value may be a keyframer's checksum).
    bool completedChecksumValid = false;
    // Whether checksumInProgress holds a checksum seen by a rebuild (false again after a restore).
    bool checksumInProgressValid = false;
    CloudShadowStruct cloudShadowStruct;
    // Edge-noise drift of SetCloudConstants.
    vec3 noiseDrift;
    float lastNoiseTime = 0.0f;
    float noiseTimeStep = 0.0f;
    // The noise settings of the last FailedNoiseChecksum.
    unsigned noiseChecksum = 0;
    // Kinds of size settings already reported as out of range (CheckedTextureSide).
    unsigned warnedSizes = 0;
    // The raytrace shaders' own record (Render).
    orvel::crossplatform::ConstantBuffer<CloudRaytraceConstants> cloudRaytraceConstants;
    // The world-space debug techniques' record (RenderCloudVolumes).
    orvel::crossplatform::ConstantBuffer<CloudDebugConstants> cloudDebugConstants;
};
} // namespace orvel::clouds
