// The cloud keyframer: construction, the keyframe list, volumes, queries and lifecycle.
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/base/runtimeerror.h"
#include "platform/math/randomnumbergenerator.h"

#include <algorithm>
#include <cmath>

namespace orvel::clouds
{
namespace
{
// Keeps one cloud layer's keyframes in time order and answers questions about overcast, optical
// path, visibility and rain from them. The constructor builds a template keyframe and an empty
// one, then New sets the starting state. Inserted keyframes are blended from their neighbours or
// copied from the template, and inserting or sorting recomputes the wind offsets. Derived data is
// marked stale by zeroing checksums and restarting the three texture slots. Some queries blend the
// two keyframes around a time, while others read the shared interpolated keyframe, which must be
// up to date first.
constexpr float kPi = 3.1415926536f;
constexpr float kFourPi = 12.566371f;
} // namespace

CloudKeyframer::CloudKeyframer(orvel::base::MemoryInterface* memory, bool make2DTextures)
    : BaseKeyframer(memory), cloudNode(memory)
{
    // 1. Initial values of the settings (the declared defaults follow in step 4).
    Make2DTextures = make2DTextures;
    // 2.
    randomNumberGenerator =
        new (GetMemoryInterface()) orvel::math::RandomNumberGenerator(GetMemoryInterface());
    // 3.
    interpolationStart = &workingKeyframes[0];
    interpolationTarget = &workingKeyframes[1];
    // Both interfaces point at the embedded node, so they are not owned and must not be freed. New
    // skips the noise and humidity set-up while cloudInterface is null, so this has to come before
    // it.
    cloudInterface = &cloudNode;
    cloudGridInterface = &cloudNode;
    // 4, 5.
    InitializePropertiesDefinition();
    cloudNode.SetLightExtend(0.5f);
    // 6. The values a new keyframe starts from.
    templateKeyframe.cloudiness = 0.5f;
    // A 2D layer replaces these template values, including the cloudiness of 0.5 set just above.
    // The template must be finished before emptyKeyframe copies it.
    if (Make2DTextures)
    {
        templateKeyframe.cloudBase = 10.0f;
        templateKeyframe.fractalWavelength = 80000.0f;
        templateKeyframe.fractalAmplitude = 10.0f;
        templateKeyframe.edgeSharpness = 0.7f;
        templateKeyframe.churn = 50.0f;
        templateKeyframe.diffusivity = 0.9f;
        templateKeyframe.extinction = 0.5f;
        templateKeyframe.cloudiness = 0.6f;
        templateKeyframe.upperDensity = 0.65f;
    }
    // 7.
    emptyKeyframe = templateKeyframe;
    // Only the cloudiness differs from the template, so blending towards a missing neighbour thins
    // the cloud without sending its other values to zero. From 0.8 at a factor of 0.25 the
    // cloudiness becomes 0.6.
    emptyKeyframe.cloudiness = 0.0f;
    // 8.
    New();
}

CloudKeyframer::~CloudKeyframer()
{
    DestroyKeyframes();
    DeleteThroughInterface(randomNumberGenerator, GetMemoryInterface());
    randomNumberGenerator = nullptr;
    DeleteAllStorms();
}

CloudKeyframer& CloudKeyframer::operator=(const CloudKeyframer& other)
{
    // Without this test, assigning a keyframer to itself would destroy the keyframes it is about
    // to copy.
    if (&other == this)
        return *this;
    DestroyKeyframes();
    const int n = other.GetNumKeyframes();
    for (int i = 0; i < n; ++i)
    {
        const CloudKeyframe* src = other.KeyframeOrEmpty(i);
        // The values that insertion works out are temporary, because the whole source keyframe is
        // assigned over them. A keyframe that cannot be made is left out and the copying goes on.
        CloudKeyframe* k = InsertKeyframe(src->time);
        if (k)
            *k = *src;
    }
    BaseKeyframer::operator=(other);
    cloudNode = other.cloudNode;
    return *this;
}

// ---- Change hooks ----

void CloudKeyframer::TimeFactorChanged()
{
    RecalculateOffsets();
}

// Writes the heading into the next keyframe that may still be edited, turned into radians: 90
// degrees becomes about 1.571. With overridden wind, or no such keyframe, only the setting
// changes.
void CloudKeyframer::WindHeadingChanged()
{
    if (GetOverrideWind())
        return;
    CloudKeyframe* k = GetNextModifiableKeyframe();
    if (!k)
        return;
    k->windDirection = WindHeadingDegrees * kPi / 180.0f;
    // The keyframe changed: its cached checksum must be computed again.
    k->checksum = 0;
}

// The property list names this hook, so it must exist even though a new speed changes no keyframe.
void CloudKeyframer::WindSpeedChanged() {}

// ---- Keyframe list ----

// The base keyframer's keyframe i (wrapping while looping), or null. The qualified call does not
// come back here through the virtual table.
const CloudKeyframe* CloudKeyframer::ListKeyframe(int i) const
{
    // The cast relies on the list holding nothing but CloudKeyframes, which CreateKeyframe and the
    // insertion methods ensure.
    return static_cast<const CloudKeyframe*>(BaseKeyframer::GetKeyframe(i));
}

const CloudKeyframe* CloudKeyframer::KeyframeOrEmpty(int i) const
{
    const CloudKeyframe* k = ListKeyframe(i);
    return k ? k : &emptyKeyframe;
}

CloudKeyframe* CloudKeyframer::ModifiableKeyframe(int i)
{
    return const_cast<CloudKeyframe*>(ListKeyframe(i));
}

orvel::sky::BaseKeyframe* CloudKeyframer::GetKeyframe(int i)
{
    if (CloudKeyframe* k = ModifiableKeyframe(i))
        return k;
    // Each out-of-range call reuses this one object, so edits made through an earlier such pointer
    // are overwritten.
    scratchKeyframe = emptyKeyframe;
    return &scratchKeyframe;
}

const orvel::sky::BaseKeyframe* CloudKeyframer::GetKeyframe(int i) const
{
    return KeyframeOrEmpty(i);
}

int CloudKeyframer::GetNumKeyframes() const
{
    return BaseKeyframer::GetNumKeyframes();
}

void CloudKeyframer::SortKeyframes()
{
    BaseKeyframer::SortKeyframes();
    // Runs after the sort because the offsets depend on which keyframes are neighbours.
    CalcOffsets();
}

CloudKeyframe* CloudKeyframer::InsertKeyframe(float t)
{
    int i = GetKeyframeAtTime(t) + 1;
    if (IsLooping())
    {
        // While looping, GetKeyframeAtTime answers for t brought into the loop, so its index does
        // not say where t belongs in the list (before the first keyframe it names the last one).
        // The list stays ordered by time: the new keyframe goes after those at or before t.
        const int n = GetNumKeyframes();
        i = 0;
        // With times 0, 0.5 and 0.5, a t of 0.5 gives index 3 and a t of -0.1 gives 0. The negated
        // comparison also sends a NaN time to the end.
        while (i < n && !(static_cast<double>(ListKeyframe(i)->time) > static_cast<double>(t)))
            ++i;
    }
    CloudKeyframe* k = NewKeyframe<CloudKeyframe>();
    if (!k)
        return nullptr;
    // InterpKeyframe blends at the keyframe's own time, so the time must be set first. The new
    // keyframe is not in the list yet and cannot take part in its own blend.
    k->time = t;
    if (GetNumKeyframes() > 0)
    {
        InterpKeyframe(k);
    }
    else
    {
        *k = templateKeyframe;
        // Copying the template overwrote the time, so it is set again.
        k->time = t;
    }
    if (!InsertKeyframeAt(std::max(i, 0), k))
        return nullptr; // the list could not grow; the keyframe is gone
    CalcOffsets();
    return k;
}

void CloudKeyframer::DeleteKeyframe(int i)
{
    if (i >= 0 && i < GetNumKeyframes())
        RemoveKeyframe(i); // destroys it and returns its storage to the memory interface
    // The slots for the previous, current and next subdivision may depend on the removed keyframe,
    // so each is checked again. This happens even when the index was out of range and nothing was
    // removed.
    EnsureSubdivisionValidity(0);
    EnsureSubdivisionValidity(1);
    EnsureSubdivisionValidity(2);
}

void CloudKeyframer::SetUniformKeyframes(int n, float length)
{
    DestroyKeyframes();
    SetTimeRange(0.0, length);
    for (int i = 0; i < n; ++i)
    {
        CloudKeyframe* k = NewKeyframe<CloudKeyframe>();
        if (!k)
            break;
        *k = templateKeyframe;
        if (!AddKeyframe(k))
            break;
        // For n = 4 and a length of 1 the times are 0, 0.25, 0.5 and 0.75, with none at the end.
        // If memory runs out, the keyframes already added keep this spacing. Time and wind are set
        // after adding, so the closing SortKeyframes is needed to settle order and offsets.
        k->time = static_cast<float>(i) * length / static_cast<float>(n);
        k->windSpeed = cloudNode.GetWrap() ? 5.0f : 0.0f;
    }
    SortKeyframes();
}

void CloudKeyframer::DestroyKeyframes()
{
    ClearKeyframes();
}

orvel::sky::BaseKeyframe* CloudKeyframer::CreateKeyframe()
{
    return NewKeyframe<CloudKeyframe>();
}

// ---- Volumes ----

void CloudKeyframer::SetVolume(int id, CloudVolumeType type, const mat4& transform, vec3 a, vec2 b)
{
    // Indexing creates the entry for a new id, while a known id has its volume replaced.
    CloudVolume& v = volumes[id];
    v.type = type;
    v.transform = transform;
    v.extents = a;
    v.extra = b;
    lastGlobalChecksum = 0;
}

void CloudKeyframer::RemoveVolume(int id)
{
    if (volumes.erase(id))
        lastGlobalChecksum = 0;
}

// ---- Interfaces ----

unsigned CloudKeyframer::GetMemoryUsage() const
{
    return static_cast<unsigned>(cloudNode.GetMemoryUsage());
}

void CloudKeyframer::SetSkyInterface(orvel::sky::BaseSkyInterface* s)
{
    if (skyInterface != s)
        skyInterface = s;
}

// ---- Queries ----

orvel::sky::OvercastStruct CloudKeyframer::GetOvercastData(double t)
{
    orvel::sky::OvercastStruct result;
    result.overcast = 0.0f;
    result.baseKm = 0.0f;
    result.rangeKm = 1.0f;
    if (!GetVisible())
        return result;
    int i = GetKeyframeAtTime(t);
    const CloudKeyframe* K1 = KeyframeOrEmpty(i);
    const CloudKeyframe* K2 = KeyframeOrEmpty(i + 1);
    float s = GetKeyframeInterpolation(interpolatedKeyframe.time).interpolation;
    float c = lerp(K1->cloudiness, K2->cloudiness, s);
    float base = lerp(K1->cloudBase, K2->cloudBase, s);
    float thickness = lerp(K1->cloudHeight, K2->cloudHeight, s) *
                      lerp(K1->distributionBaseLayer, K2->distributionBaseLayer, s);
    float e = lerp(K1->extinction, K2->extinction, s);
    float depth = thickness * 1000.0f;
    if (cloudGridInterface)
    {
        // The share of the grid's layers that can hold cloud (the top and bottom ones stay empty).
        int H = cloudGridInterface->GetGridHeight();
        // With 16 layers the share is 14/16 = 0.875. A single layer would give -1, which saturate
        // turns into 0.
        float f = H > 0 ? static_cast<float>(H - 2) / static_cast<float>(H) : 0.0f;
        depth *= saturate(f);
    }
    // With cloudiness 0.5, extinction 0.05, depth 875 and effect 3, tau is about 5.22 and the
    // overcast about 0.995. Above a tau of 10 CutoffExp gives 0, so the overcast is exactly 1.
    float tau = c * e * depth * GetOvercastEffect() / kFourPi;
    result.overcast = 1.0f - CutoffExp(-tau);
    // The reported layer leaves out the lowest quarter but keeps the top: base 1 and thickness 2
    // give a base of 1.5 and a range of 1.5, still ending at 3.
    result.baseKm = base + 0.25f * thickness;
    result.rangeKm = 0.75f * thickness;
    return result;
}

float CloudKeyframer::GetOpticalPathLength(const orvel::math::Vector3& pos, const orvel::math::Vector3& dir,
                                           float t) const
{
    if (!cloudInterface)
        return 0.0f;
    const CloudKeyframe* k1;
    const CloudKeyframe* k2;
    float s;
    orvel::sky::KeyframeInterpolation ki = GetKeyframeInterpolation(t);
    s = ki.interpolation;
    k1 = KeyframeOrEmpty(ki.index);
    k2 = KeyframeOrEmpty(ki.index + 1);
    // Subtracting the wind offset moves the point into the frame that drifts with the clouds.
    const orvel::math::Vector3 p = pos - GetWindOffset();
    auto path = [&](const CloudKeyframe* K)
    {
        return cloudInterface->GetOpticalPathLength(1000.0f * K->cloudBase, 1000.0f * K->cloudWidth,
                                                    1000.0f * K->cloudHeight, p, dir, K->time, K->cloudiness,
                                                    K->extinction, K->diffusivity);
    };
    // The path is worked out in full for each keyframe and the two lengths are blended, rather
    // than blending the keyframes first.
    return lerp(path(k1), path(k2), s);
}

float CloudKeyframer::GetVisibility(const float* pos, const float* dir)
{
    if (!pos || !dir)
        return 1.0f;
    float L =
        GetOpticalPathLength(orvel::math::Vector3(pos), orvel::math::Vector3(dir), interpolatedKeyframe.time);
    float e = cloudInterface ? interpolatedKeyframe.extinction : 1.0f;
    return CutoffExp(-e * L);
}

float CloudKeyframer::GetMaximumLocalPrecipitation(const float* pos) const
{
    if (!pos)
        return 0.0f;
    const CloudKeyframe& k = interpolatedKeyframe;
    // Rain fades out over the 0.2 km below a ceiling an eighth of the cloud height above the base.
    // For base 1 km and height 2 km the ceiling is 1.25 km, so a point at 1150 m gets 0.5.
    float h = saturate(5.0f * (k.cloudBase + k.cloudHeight / 8.0f - pos[2] / 1000.0f));
    float f = 1.0f;
    const PrecipitationRegion& region = k.precipitationRegion;
    if (region.regional)
    {
        vec2 centre = k.GetPrecipitationCentreKm();
        const float dx = pos[0] / 1000.0f - centre.x;
        const float dy = pos[1] / 1000.0f - centre.y;
        const float d = std::sqrt(dx * dx + dy * dy);
        float r = region.rainRadiusKm;
        // The soft band lies outside the radius: with radius 10 and edge 0.2 it is 2 km wide, so
        // rain is full up to 10 km, half at 11 and gone at 12. A radius of 0 also leads to the
        // hard edge.
        float soft = region.edge * r;
        // An edge of 0 or less is a hard edge.
        if (soft > 0.0f)
            f = 1.0f - saturate((d - r) / soft);
        else
            f = d <= r ? 1.0f : 0.0f;
    }
    return k.precipitation * h * f;
}

// ---- Lifecycle ----

void CloudKeyframer::New()
{
    EdgeNoiseOctaves = 3;
    EdgeNoiseFrequency = 4;
    EdgeNoiseTextureSize = 32;
    ShadowTextureSize = 16;
    GodraysSteps = 30;
    if (GetMake2DTextures())
        SetEdgeNoiseTextureSize(64);
    ApplyNewGrid(cloudNode);
    if (cloudInterface)
    {
        SetMaxCloudDistanceKm(300.0f);
        cloudNode.SetNoisePeriod(4.0f);
        cloudNode.SetNoisePersistence(0.55f);
        // Clearing first keeps repeated calls of New from adding the same callback again.
        cloudNode.ClearHumidityCallbacks();
        cloudNode.AddHumidityCallback(&heightProfileHumidityCallback);
    }
    WindSpeed = 0.0f;
    // Assigned directly rather than through a setter, so no keyframe is edited just before the
    // list is destroyed.
    WindHeadingDegrees = 0.0f;
    OverrideWind = false;
    OverrideRain = false;
    OvercastEffect = 3.0f;
    Visible = true;
    RenderMode = SLICES;
    EdgeNoisePersistence = 0.63f;
    ExplicitOffsets = false;
    CloudShadowRange = 100.0f;
    CloudShadowStrength = 0.5f;
    DestroyKeyframes();
    DeleteAllStorms();
}

void CloudKeyframer::ApplyNewGrid(CellularCloudGrid& grid) const
{
    const int side = GetMake2DTextures() ? 64 : 128;
    grid.SetGridLength(side);
    grid.SetGridWidth(side);
    grid.SetGridHeight(GetMake2DTextures() ? 2 : 16);
    grid.SetNoiseResolution(8);
    grid.SetWrap(true);
    grid.SetNoiseOctaves(3);
}

void CloudKeyframer::Reset()
{
    lastUpdateTime = 0.0f;
    SetRecalculate();
    if (!cloudInterface)
        return;
    // Restarting drops each slot's fill progress and key before its light direction is set up
    // again below.
    for (KeyframeInUse& u : keyframesInUse)
        u.Restart();
    const int n = GetNumKeyframes();
    for (int i = 0; i < n; ++i)
        ModifiableKeyframe(i)->checksum = 0;
    for (KeyframeInUse& u : keyframesInUse)
        InitLightDirection(u);
    SetRecalculate();
    Phase = 0.0f;
    ORVEL_INFO("Cloud Keyframer Reset");
}

// Zeroes the keyframe checksums and restarts the slots as Reset does, but keeps the update time,
// phase and recalculation counter.
void CloudKeyframer::ForceRelight()
{
    const int n = GetNumKeyframes();
    for (int i = 0; i < n; ++i)
        ModifiableKeyframe(i)->checksum = 0;
    for (KeyframeInUse& u : keyframesInUse)
        u.Restart();
}

void CloudKeyframer::SetRecalculate()
{
    // Only a change in this counter carries meaning, not its size, since one Reset can raise it
    // twice.
    ++recalculationCounter;
}

void CloudKeyframer::Synchronize()
{
    // Overridden wind comes from the settings instead of the keyframes, so the offsets are left
    // alone.
    if (!GetOverrideWind())
        RecalculateOffsets();
}
} // namespace orvel::clouds
