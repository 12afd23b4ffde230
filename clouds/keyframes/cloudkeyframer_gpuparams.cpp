// The cloud keyframer's records for the GPU cloud generator: one per texture slot (cached) and one
// for the fluid solver.
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/base/runtimeerror.h"
#include "platform/math/matrix4x4.h"

#include <cmath>
#include <cstring>

namespace orvel::clouds
{
namespace
{
constexpr float kFourPi = 12.566371f;
// The temperature of the ground when no sky is attached: the standard sea-level atmosphere.
constexpr float kDefaultGroundTemperatureK = 288.15f;
constexpr int kCacheSize = 4;

int Mod3(int i)
{
    return ((i % 3) + 3) % 3;
}

vec3 ToVec3(const orvel::math::Vector3& v)
{
    return vec3(v.x, v.y, v.z);
}

vec4 Extinctions(float e)
{
    return vec4(e, e / kFourPi, e, e / kFourPi);
}

bool FinitePositive(float x)
{
    return std::isfinite(x) && x > 0.0f;
}

bool FiniteNonZero(float x)
{
    return std::isfinite(x) && x != 0.0f;
}

// Light space can be mapped back to cloud space only when every light-space extent spans something.
bool LightSpaceIsInvertible(const LightingSetupStruct& s)
{
    for (int a = 0; a < 3; ++a)
        if (!FiniteNonZero(s.lightspaceExtent[a]) || !std::isfinite(s.lightspaceOrigin[a]) ||
            !std::isfinite(s.lightStep[a]))
            return false;
    return s.principalAxis >= 0 && s.principalAxis <= 2 && FiniteNonZero(s.lightStep[s.principalAxis]);
}

bool HasCloudBox(const CloudKeyframe& k)
{
    return FinitePositive(k.cloudWidth) && FinitePositive(k.cloudHeight) && std::isfinite(k.cloudBase);
}
} // namespace

bool CloudKeyframer::SlotCanBeFilled(int i) const
{
    return HasCloudBox(GetKeyframeInUse(i).keyframe);
}

GpuCloudsParameters CloudKeyframer::GetGpuCloudsParameters(int index)
{
    GpuCloudsParameters p;
    if (!cloudInterface || !cloudGridInterface)
        return p;
    // 1.
    const int slot = Mod3(index + GetTextureCycle());
    KeyframeInUse& u = keyframesInUse[slot];
    const CloudKeyframe& k = u.keyframe;
    CloudProperties& cp = GetCloudProperties();
    CloudGridInterface& g = *cloudGridInterface;
    orvel::math::NoiseInterface* noise = cloudInterface->GetNoiseInterface();
    // 2.
    const float P = cp.GetNoisePeriod();
    const float phase = P != 0.0f ? k.time / P : 0.0f;
    // 3. The slot keyframe's checksum is taken from its values as they are now: the one stored with the
    // keyframe when the slot was keyed goes stale when the slot's values change without a new key, and a
    // record cached under it would then fill the slot from the old values.
    const unsigned checksum = static_cast<unsigned>(g.GetGridWidth()) + 8u * static_cast<unsigned>(g.GetGridLength()) +
                              16u * static_cast<unsigned>(g.GetGridHeight()) + CalcChecksum(&k) +
                              static_cast<unsigned>(cp.GetNoiseResolution()) + BitsOf(P);
    // 4, 5. The cached record serves while it was made from the same inputs and still points to the
    // noise's current table (a rebuilt table frees the one the record points to).
    const bool cached = index >= 0 && index < kCacheSize;
    const float fillFraction = u.progress / 0.45f;
    if (cached)
    {
        GpuCloudsParameters& c = gpuParameterCache[index];
        const GpuParameterCacheState state = gpuParameterCacheState[index];
        c.fillFraction = state == kGpuParametersRefused ? 0.0f : fillFraction;
        const bool sameNoise = noise ? (c.noiseData == noise->GetData() &&
                                        c.noiseGeneration == noise->GetGenerationNumber())
                                     : c.noiseData == nullptr;
        if (state != kGpuParametersEmpty && c.checksum == checksum && sameNoise)
            return c;
    }
    // 6. From here on the cloud node holds the slot keyframe's settings.
    ApplyCloudKeyframe(&k);
    const float baseMetres = k.cloudBase * 1000.0f;
    const float widthMetres = k.cloudWidth * 1000.0f;
    const float heightMetres = k.cloudHeight * 1000.0f;
    const LightingSetupStruct& setup = u.lightingSetup;
    // 7. Box-normalised coordinates with z flipped.
    static const float kFixedMatrix[16] = {1.0f, 0.0f, 0.0f,  0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                                           0.0f, 0.0f, -1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    // 8. The light space of the slot: its axis, then its step, origin and extent (the second,
    // fourth and third vectors of the setup), mapped to box-normalised cloud coordinates.
    bool fillable = HasCloudBox(k);
    orvel::math::Matrix4x4 L, I;
    if (!fillable)
    {
        if (!cached || gpuParameterCacheState[index] != kGpuParametersRefused ||
            gpuParameterCache[index].checksum != checksum)
            ORVEL_WARN("Cloud texture slot " << slot << " is not filled: its keyframe at time " << k.time
                                             << " has a cloud width of " << k.cloudWidth << " km and a cloud height of "
                                             << k.cloudHeight << " km, and a cloud box needs both above 0.");
    }
    else if (!LightSpaceIsInvertible(setup) ||
             !(L = orvel::math::Matrix4x4(cp.GetTransformLightspaceToCloudspaceMatrix(
                   static_cast<unsigned>(setup.principalAxis), setup.lightStep, setup.lightspaceOrigin,
                   setup.lightspaceExtent, baseMetres, widthMetres, heightMetres)))
                  .Inverse(I))
    {
        fillable = false;
        if (!cached || gpuParameterCacheState[index] != kGpuParametersRefused ||
            gpuParameterCache[index].checksum != checksum)
            ORVEL_WARN("Cloud texture slot " << slot << " is not filled: the light space of its keyframe at time "
                                             << k.time << " cannot be mapped back to cloud space.");
    }
    // 9.
    p.origin = ToVec3(cp.GetOrigin(orvel::math::Vector3(k.offsetx, k.offsety, 0.0f), baseMetres, widthMetres));
    p.extents = vec3(widthMetres, widthMetres, heightMetres);
    // 10.
    for (int a = 0; a < 3; ++a)
        p.lightGrid[a] = setup.lightGrid[a];
    p.extinctions = Extinctions(k.extinction);
    // 11.
    p.densityGrid[0] = g.GetGridWidth();
    p.densityGrid[1] = g.GetGridLength();
    p.densityGrid[2] = g.GetGridHeight();
    p.cloudiness = k.cloudiness;
    p.baseLayer = k.distributionBaseLayer;
    p.transition = k.distributionTransition;
    p.upperDensity = k.upperDensity;
    p.diffusivity = k.diffusivity;
    p.noisePhase = phase;
    p.noiseOctaves = cp.GetNoiseOctaves();
    p.noisePersistence = k.persistence;
    p.noiseResolution = cp.GetNoiseResolution();
    p.wrap = cp.GetWrap();
    p.lightspaceWrap = p.wrap && setup.principalAxis == 2;
    p.densityWrap = p.wrap;
    p.masks = &k.masks;
    p.volumes = &volumes;
    p.noiseData = noise ? noise->GetData() : nullptr;
    p.noiseGeneration = noise ? noise->GetGenerationNumber() : 0;
    p.fillFraction = fillable ? fillFraction : 0.0f;
    p.checksum = checksum;
    if (skyInterface)
    {
        const orvel::sky::float4 d = skyInterface->GetDirectionAtAltitude(0.0f);
        p.lightDirection = vec3(d.x, d.y, d.z);
        p.groundTemperatureK = skyInterface->GetTemperatureKelvin(0.0f);
    }
    else
    {
        p.lightDirection = vec3(0.0f, 0.0f, 1.0f);
        p.groundTemperatureK = kDefaultGroundTemperatureK;
    }
    p.spareD = 0.0f;
    p.worleyNoise = k.WorleyNoise;
    p.worleyScale = k.WorleyScale;
    p.spareInt = 1;
    // 12. A slot without a light space keeps zero matrices: nothing is filled through them.
    std::memcpy(p.fixedMatrix, kFixedMatrix, sizeof(kFixedMatrix));
    if (fillable)
    {
        std::memcpy(p.lightspaceToCloudspace, L.m, sizeof(L.m));
        std::memcpy(p.cloudspaceToLightspace, I.m, sizeof(I.m));
    }
    // 13.
    if (cached)
    {
        gpuParameterCache[index] = p;
        gpuParameterCacheState[index] = fillable ? kGpuParametersBuilt : kGpuParametersRefused;
    }
    // 14.
    ApplyCloudKeyframe(&interpolatedKeyframe);
    return p;
}

GpuCloudsParameters CloudKeyframer::GetGpuSimulationParameters()
{
    GpuCloudsParameters p;
    if (!cloudGridInterface)
        return p;
    const CloudKeyframe& k = interpolatedKeyframe;
    CloudProperties& cp = GetCloudProperties();
    const float baseMetres = k.cloudBase * 1000.0f;
    const float widthMetres = k.cloudWidth * 1000.0f;
    const float heightMetres = k.cloudHeight * 1000.0f;
    p.densityGrid[0] = cloudGridInterface->GetGridWidth();
    p.densityGrid[1] = cloudGridInterface->GetGridLength();
    p.densityGrid[2] = cloudGridInterface->GetGridHeight();
    p.extents = vec3(widthMetres, widthMetres, heightMetres);
    p.origin = ToVec3(cp.GetOrigin(orvel::math::Vector3(k.offsetx, k.offsety, 0.0f), baseMetres, widthMetres));
    if (skyInterface)
    {
        const orvel::sky::float4 d = skyInterface->GetDirectionAtAltitude(0.0f);
        p.lightDirection = vec3(d.x, d.y, d.z);
        p.groundTemperatureK = skyInterface->GetTemperatureKelvin(0.0f);
    }
    else
    {
        p.lightDirection = vec3(0.0f, 0.0f, 1.0f);
        p.groundTemperatureK = kDefaultGroundTemperatureK;
    }
    p.extinctions = Extinctions(k.extinction);
    // The solver's phase is a time, not a fraction of the noise period.
    p.noisePhase = k.time;
    p.densityWrap = cp.GetWrap();
    p.cloudiness = k.cloudiness;
    return p;
}
} // namespace orvel::clouds
