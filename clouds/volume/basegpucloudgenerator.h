#pragma once
// BaseGpuCloudGenerator: builds a cloud layer's volumes on the GPU.
//
// The cloud renderer owns one generator and its three keyframe textures (RGBA8, one per texture slot):
//
//   generator->RestoreDeviceObjects(platform);       // textures, effect "orvel_gpu_clouds", buffers
//   generator->SetDirectTargets(keyframeTextures);   // the three textures the fill writes
//   generator->SetWorleyTexture(worley);             // optional detail noise (the renderer's)
//   for (int i = 0; i < 3; ++i)                      // every frame
//       generator->Update(ctx, (cycle + i) % 3, keyframer->GetGpuCloudsParameters(i), nullptr);
//
// Each slot is filled over several frames, in four steps that follow the slot's fill fraction
// (GpuCloudsParameters::fillFraction, 0 to 1): the density of the cloud grid (fraction 0 to 0.25),
// the light from the sky above it (0.25 to 0.5), the direct light through the light-space grid
// (0.5 to 0.75) and the transfer into the slot's keyframe texture (0.75 to 1). The texel layout of
// the keyframe textures is shaders/common/keyframe_texture.glsl.
//
// Every slot has its own density and light textures, so fills of different slots may interleave
// freely. The fluid solver (SimulationStep) steps textures of its own.
#include "clouds/keyframes/autoproperty.h"
#include "clouds/keyframes/cloudaffector.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/gpucloudsparameters.h"
#include "clouds/keyframes/shaderrecords.h"
#include "platform/crossplatform/effect.h"

#include <map>

namespace orvel::crossplatform
{
class RenderPlatform;
class Texture;
class BaseFramebuffer;
class SamplerState;
struct DeviceContext;
} // namespace orvel::crossplatform

namespace orvel::clouds
{
// How the generator is asked to light the clouds; kept, not read.
enum LightingMethod : int
{
    LIGHTING_METHOD_DEFAULT = 0,
};

// The constant record of every pass of "orvel_gpu_clouds" (std140 block "GpuCloudConstants",
// register 8; shaders/gpu_clouds/gpu_cloud_constants.glsl declares it). A field keeps its last value
// until an operation writes it.
struct GpuCloudConstants
{
    static constexpr int bindingIndex = 8;

    mat4 transformMatrix;  // the current pass's matrix, transposed
    vec4 fillRange;        // (first layer / depth, layer count / depth, 0, 0)
    vec3 gridAspect;       // (1, 1, grid height / grid width)
    float noiseResolution;
    vec2 extinctions;      // per metre in the relight passes, per km in the transfer and the solver
    float stepLength;      // metres in the relight passes, km in the transfer and the solver
    float baseAltitudeKm;
    uint3 spareA;
    int noiseOctaves;
    uint3 threadOffset;    // (first dispatched group column x 8, 0, 0)
    float spareB;
    float noisePhase;
    float noisePersistence;
    float cloudiness;
    float inverseLightGridDepth;
    float inverseGridDepth;
    float gridDepth;
    float baseLayer;
    float transition;
    float upperDensity;
    float diffusivity;
    float octaveNormaliser; // 1 / (sum of the octave amplitudes 0.5, 0.5 q, 0.5 q^2, ...)
    float maskThickness;
    vec2 maskCentre;        // metres; a placement texture's offset (km) in its pass
    float maskRadius;
    float maskInnerRadius;
    vec3 extentsKm;
    float timeStepSeconds;
    vec3 lightDirection;
    float jacobiWeightA;
    float jacobiWeightB;
    unsigned wrap;
    float viscosityTerm;
    float groundTemperatureK;
    vec3 originKm;
    float vorticityConfinement;
    float worleyNoise;
    float worleyScale;
    float spareC;
    int affectorCount;
    float saturationHumidity;
    int cloudVolumeCount;
    float spareD;
    float solverConstant;
    float layerThicknessKm;
};
static_assert(sizeof(GpuCloudConstants) == 308, "GpuCloudConstants is 308 bytes");

// One cloud volume as the density pass reads it (storage block "cloudVolumes";
// shaders/gpu_clouds/gpu_cloud_volume.glsl). `transform` takes a point of the cloud grid given as
// fractions of the box (0 to 1 along x, y and z) to the volume's own frame, row by row with the
// translation in column 3; in that frame the volume spans -extents to +extents (a box) or the
// ellipsoid with those semi-axes. `strengthAndSoftness.x` is the humidity the volume gives the grid
// inside it, `.y` the fraction of its size over which that fades out at its surface.
struct GpuCloudVolume
{
    mat4 transform;
    vec3 extents;
    int volumeType; // CloudVolumeType
    vec2 strengthAndSoftness;
    float spare[2];
};
static_assert(sizeof(GpuCloudVolume) == 96, "GpuCloudVolume is 96 bytes");

// The settings of a fluid-solver step.
struct CloudSimulationParameters
{
    vec3 spareA;
    float vorticityConfinement = 0.0f;
    vec3 spareB;
    float viscosity = 0.0f;
};

// The fluid solver's atmosphere: the ground at groundTemperatureK, cooling by 10 K per km of altitude.
// The pressure in kPa at altitudeKm, and the saturation humidity there (kg of water vapour per kg of
// dry air at which vapour condenses) at that atmosphere's temperature. The solver's shaders use the same
// functions (shaders/gpu_clouds/solver_common.glsl).
float AtmosphericPressureKPa(float groundTemperatureK, float altitudeKm);
float SaturationHumidity(float groundTemperatureK, float altitudeKm);

// The longest time step the solver takes: one minute, in days. Its explicit forces stay stable below it.
constexpr float kMaxSimulationStepDays = 60.0f / 86400.0f;
// The step the solver takes for a step of dtDays: dtDays itself within [0, kMaxSimulationStepDays];
// larger steps are shortened to the bound and non-finite ones give 0 (for NaN and -infinity) or the
// bound (+infinity), each setting *outOfRange. A negative step (time run backwards) advances nothing and
// is no fault: 0 without *outOfRange.
float SimulationTimeStep(float dtDays, bool* outOfRange = nullptr);
// An affector's position moved by whole layer sizes so that it lies over the layer that starts at
// originKm and is widthKm (x) by lengthKm (y) wide; z is kept. A size that is not positive leaves that
// coordinate alone.
vec3 WrapAffectorPosition(const vec3& positionKm, const vec3& originKm, float widthKm, float lengthKm);

// Where a density or transfer pass works for the texel range [start, start + count) of a
// width x length x height grid (texels x fastest, then y, then z). The range is turned into a
// range of 8-texel-wide group columns along x: each dispatch covers whole columns (every y and z),
// and successive ranges of a fill together cover the whole grid whatever its height.
struct GpuFillSlice
{
    int firstLayer = 0, endLayer = 0; // layer range of the texels: z0 = start / (w l), z1 = (start + count) / (w l)
    vec4 fillRange;                   // (z0 / h, z1 / h - z0 / h, 0, 0)
    int firstGroup = 0, endGroup = 0; // group columns along x: [g0, g1)
    int groupsY = 0, groupsZ = 0;     // (l + 7) / 8, (h + 7) / 8
    uint3 threadOffset;               // (8 g0, 0, 0)

    bool Dispatches() const { return firstGroup < endGroup; }
};
// g0 = floor(start gx / total), g1 = ceil((start + count) gx / total), gx = (w + 7) / 8, each clamped
// to [0, gx]. An empty range, or a grid with no texels, dispatches nothing.
GpuFillSlice GetGpuFillSlice(int start, int count, const int grid[3]);

class BaseGpuCloudGenerator
{
public:
    BaseGpuCloudGenerator();
    virtual ~BaseGpuCloudGenerator();
    // A copy would share (and free twice) the GPU objects this generator owns.
    BaseGpuCloudGenerator(const BaseGpuCloudGenerator&) = delete;
    // Takes the other generator's settings (Enabled, the lighting method, the texture cycle) and keeps
    // everything of its own on the GPU: its platform, effect, textures and buffers, the textures it was
    // given (Worley, placement, transfer targets) and the solver state in them. Every slot fills again.
    BaseGpuCloudGenerator& operator=(const BaseGpuCloudGenerator& other);

    // Stores the texture cycle (the rotation of the renderer's three keyframe textures).
    virtual void SetTextureCycle(int cycle);
    // Creates the GPU resources and loads the effect; a null platform is stored and nothing else happens.
    virtual void RestoreDeviceObjects(orvel::crossplatform::RenderPlatform* platform);
    virtual void InvalidateDeviceObjects();
    // (Re)loads "orvel_gpu_clouds", links the constant buffer and makes every slot fill again.
    virtual void RecompileShaders();
    // True when Enabled is set and a render platform is held.
    virtual bool CanPerformGPULighting() const;
    // grid[0] x grid[1] x grid[2].
    virtual int GetDensityGridsize(const int* grid);
    // Uploads size^3 floats (x fastest) as the cubic volume noise texture; an unchanged checksum on a
    // valid texture uploads nothing.
    virtual orvel::crossplatform::Texture* Make3DNoiseTexture(orvel::crossplatform::DeviceContext& ctx, int size,
                                                              const float* data, int checksum);
    // The three fill steps over the texel range [start, start + count); each does nothing for a count
    // below 1. `which` 0 lights the density grid from the sky, 1 the light-space grid from the light.
    virtual void FillDensityGrid(orvel::crossplatform::DeviceContext& ctx, int index, const GpuCloudsParameters& p,
                                 int start, int count);
    virtual void PerformGPURelight(orvel::crossplatform::DeviceContext& ctx, int which, const GpuCloudsParameters& p,
                                   float* target, int start, int count);
    virtual void GPUTransferDataToTexture(orvel::crossplatform::DeviceContext& ctx, int index,
                                          const GpuCloudsParameters& p, unsigned char* target, int start, int count);
    // The GPU generator answers no optical-path queries: 0.
    virtual float GetOpticalPathLength(int, const float*, const float*, const float*);
    // targets[0..2] become the transfer targets (three nulls for a null array).
    virtual void SetDirectTargets(orvel::crossplatform::Texture** targets);

    // Advances the fill of `slot` by what p's fill fraction allows since the last call.
    void Update(orvel::crossplatform::DeviceContext& ctx, int slot, const GpuCloudsParameters& p, FillTarget* target);
    // Clears the three fill checksums: the next Update fills every slot again from its first texel.
    void ResetChecksums();
    void SetWorleyTexture(orvel::crossplatform::Texture* t) { worleyTexture = t; }
    void SetLightingMethod(LightingMethod m) { lightingMethod = m; }
    const FillState& GetFillState(int i) const { return fillStates[i]; }
    // With a null texture removes entry id; otherwise sets it (offset and size in km: the texture
    // covers [offset, offset + size] of cloud space). Any change makes every slot fill again.
    void SetCloudPlacementTexture(int id, orvel::crossplatform::Texture* texture, vec2 offset, vec2 size);

    // The fluid solver (an incompressible flow of moist air on nine textures of the density grid's
    // size; shaders/gpu_clouds/solver_common.glsl gives its model). Advances the clouds by dt days
    // (see SimulationTimeStep) and writes them into target, an RGBA8 texture of the density grid's size
    // in the keyframe texel layout. reset (or a step after the solver's textures were made afresh, as
    // after a device restore or a change of grid) starts again from the clouds in target, with still air.
    // dt = 0 without a reset does nothing. The affectors are the pushes of the cloud tools.
    void SimulationStep(orvel::crossplatform::DeviceContext& ctx, const GpuCloudsParameters& p,
                        orvel::crossplatform::Texture* target, float dt, bool reset,
                        const CloudSimulationParameters& s, std::map<int, CloudAffector> affectors);
    void RenderSimulationTextures(orvel::crossplatform::DeviceContext& ctx, int x, int y, int width, int height);

    // clang-format off
#define ORVEL_BASEGPUCLOUDGENERATOR_PROPERTIES(P, C) \
    P(bool, Enabled, true, NO_DEFAULT, NO_RANGE, "Whether this GPU cloud generator should be used to calculate the clouds.", NO_HOOK)
    // clang-format on
    ORVEL_AUTO_PROPERTIES(BaseGpuCloudGenerator, Definition, 330, ORVEL_BASEGPUCLOUDGENERATOR_PROPERTIES)
#undef ORVEL_BASEGPUCLOUDGENERATOR_PROPERTIES

protected:
    struct PlacementTexture
    {
        orvel::crossplatform::Texture* texture = nullptr;
        vec2 offset;
        vec2 size;
    };

    // Fills the fields the density and transfer passes share from p; the layer range is
    // (rangeStart, rangeLength) as fractions of the grid height.
    static void SetGpuCloudConstants(GpuCloudConstants& c, const GpuCloudsParameters& p, float rangeStart,
                                     float rangeLength);
    // Fills the fields the solver's passes read, for a step of dtDays (already made safe) with
    // affectorCount affectors.
    static void SetSimulationConstants(GpuCloudConstants& c, const GpuCloudsParameters& p, float dtDays,
                                       const CloudSimulationParameters& s, int affectorCount);

    orvel::crossplatform::RenderPlatform* renderPlatform = nullptr;
    orvel::crossplatform::BaseFramebuffer* maskFramebuffer = nullptr;
    orvel::crossplatform::Effect* effect = nullptr;
    orvel::crossplatform::EffectTechnique* densityComputeTechnique = nullptr;
    orvel::crossplatform::EffectTechnique* densityMaskTechnique = nullptr;
    orvel::crossplatform::EffectTechnique* lightingComputeTechnique = nullptr;
    orvel::crossplatform::EffectTechnique* secondaryComputeTechnique = nullptr;
    orvel::crossplatform::EffectTechnique* transformComputeTechnique = nullptr;
    orvel::crossplatform::Texture* volumeNoiseTexture = nullptr;
    orvel::crossplatform::Texture* worleyTexture = nullptr;
    // The fluid solver's textures; the A/B pairs are exchanged between passes.
    orvel::crossplatform::Texture* velocityTextureA = nullptr;
    orvel::crossplatform::Texture* velocityTextureB = nullptr;
    orvel::crossplatform::Texture* divergenceTexture = nullptr;
    orvel::crossplatform::Texture* pressureTextureA = nullptr;
    orvel::crossplatform::Texture* pressureTextureB = nullptr;
    orvel::crossplatform::Texture* propertiesTextureA = nullptr;
    orvel::crossplatform::Texture* propertiesTextureB = nullptr;
    orvel::crossplatform::Texture* vorticityTexture = nullptr;
    orvel::crossplatform::Texture* vorticityFieldTexture = nullptr;
    // The density grid of each slot (one float per texel).
    orvel::crossplatform::Texture* densityTexture[3] = {nullptr, nullptr, nullptr};
    orvel::crossplatform::Texture* directTargets[3] = {nullptr, nullptr, nullptr};
    orvel::crossplatform::ConstantBuffer<GpuCloudConstants> gpuCloudConstants;
    orvel::crossplatform::StructuredBuffer<CloudAffector> cloudAffectors;
    orvel::crossplatform::StructuredBuffer<GpuCloudVolume> cloudVolumes;
    // Named after their horizontal addressing (x, then y).
    orvel::crossplatform::SamplerState* wrapWrapSampler = nullptr;
    orvel::crossplatform::SamplerState* wrapClampSampler = nullptr;
    orvel::crossplatform::SamplerState* clampWrapSampler = nullptr;
    orvel::crossplatform::SamplerState* clampClampSampler = nullptr;
    orvel::crossplatform::ShaderResource volumeNoiseTextureResource;
    orvel::crossplatform::ShaderResource maskTextureResource;
    orvel::crossplatform::ShaderResource worleyTexture3DResource;
    orvel::crossplatform::ShaderResource targetTextureResource;
    orvel::crossplatform::ShaderResource targetTexture1Resource;
    orvel::crossplatform::ShaderResource densityTextureResource;
    orvel::crossplatform::ShaderResource densSamplerStateResource;
    LightingMethod lightingMethod = LIGHTING_METHOD_DEFAULT;
    FillState fillStates[3];
    int textureCycle = 0;
    int noiseTextureSize = 0;
    int noiseChecksum = 0;
    std::map<int, PlacementTexture> placementTextures;

    // Per slot: the optical depth to the top of the layer at each density texel (the sky's light),
    // and the optical depth from the light at each light-space texel.
    orvel::crossplatform::Texture* skyDepthTexture[3] = {nullptr, nullptr, nullptr};
    orvel::crossplatform::Texture* lightDepthTexture[3] = {nullptr, nullptr, nullptr};
    orvel::crossplatform::ShaderResource skyDepthTextureResource;
    orvel::crossplatform::ShaderResource lightDepthTextureResource;
    // The slot whose relight Update is running (PerformGPURelight takes no slot).
    int relightSlot = 0;
    // Whether the solver's textures hold a state that a reset began (not so after they were made afresh).
    bool simulationStateValid = false;
    // Whether an out-of-range time step has been reported.
    bool timeStepWarned = false;

private:
    void DeleteTextures();
    // One solver pass: applies the technique (by pass name, or pass 0 for null), dispatches over the
    // grid and unapplies.
    void RunSolverPass(orvel::crossplatform::DeviceContext& ctx, const char* technique, const char* pass,
                       const int grid[3]);
    bool SlotIsValid(int slot) const { return slot >= 0 && slot < 3; }
};
} // namespace orvel::clouds
