#pragma once
// The keyframer of one cloud layer.
//
// A CloudKeyframer owns the layer's time-ordered keyframes, its storms, its cloud volumes, its
// settings (30 auto-properties), an embedded CPU cloud volume (FastCloudNode) and the working
// records of the interpolation. Once per frame the Environment calls Update(t); the renderers then
// read GetInterpolatedKeyframe().
//
//   CloudKeyframer* k = env.cloudKeyframer;
//   CloudKeyframe* kf = k->InsertKeyframe(0.25f);   // filled by interpolation at t (or the template)
//   kf->cloudiness = 0.8f;
//   k->Update(0.3f);                                  // normally through Environment::Update
//   float c = k->GetInterpolatedKeyframe().cloudiness;
//
// Times of keyframes are in days; TimeFactor (86400) turns them into seconds for the wind.
// Wind directions in keyframes are radians; WindHeadingDegrees is degrees; offsets are metres.
#include "clouds/keyframes/autoproperty.h"
#include "clouds/keyframes/cloudaffector.h"
#include "clouds/keyframes/cloudkeyframe.h"
#include "clouds/keyframes/cloudinterface.h"
#include "clouds/keyframes/fastcloudnode.h"
#include "clouds/keyframes/gpucloudsparameters.h"
#include "clouds/keyframes/heightprofilehumiditycallback.h"
#include "clouds/keyframes/memoryhelpers.h"
#include "clouds/keyframes/shaderrecords.h"
#include "platform/base/memoryinterface.h"
#include "platform/math/vector3.h"
#include "platform/sky/basekeyframer.h"
#include "platform/sky/baseskyinterface.h"

#include <bit>
#include <map>
#include <vector>

namespace orvel::math
{
class RandomNumberGenerator;
}

namespace orvel::clouds
{
// A hint for the renderer on how to raytrace a cloud layer.
enum RenderingMode : int
{
    SLICES = 0,
    RAYTRACING = 1,
};

// The kind of a cloud volume set by the editor; stored unchanged and read by the GPU generator.
enum CloudVolumeType : int
{
    CLOUD_VOLUME_NONE = 0,
    CLOUD_VOLUME_BOX = 1,
    CLOUD_VOLUME_ELLIPSOID = 2,
};

// A cloud volume set on a keyframer: its kind, its transform and two values that the GPU
// generator reads.
struct CloudVolume
{
    CloudVolumeType type = CLOUD_VOLUME_NONE;
    mat4 transform;
    vec3 extents;
    vec2 extra;
};

// How far the GPU passes of a fill have come, and the key of what the fill was made from.
struct FillState
{
    int density = 0;
    int secondary = 0;
    int direct = 0;
    int transfer = 0;
    unsigned checksum = 0;

    // Zeroes the four counters; the checksum keeps its value.
    void Restart()
    {
        density = 0;
        secondary = 0;
        direct = 0;
        transfer = 0;
    }
};

// Optional memory destinations of a fill (none by default).
struct FillTarget
{
    unsigned long long density = 0;
    unsigned long long light = 0;
    unsigned long long ambient = 0;
};

// One of the three texture slots of a keyframer: the keyframe of one subdivision, and how far
// its textures have been filled.
struct KeyframeInUse
{
    FillState fillState;
    int texelCapacity = 0;
    int filledTexels = 0;
    LightingSetupStruct lightingSetup;
    bool filled = false;
    float progress = 0.0f;
    CloudKeyframe keyframe;

    // Unkeyed and empty: counters, progress and key zero, not filled.
    void Restart();
    void Clear() { filled = false; }
    // Sizes the slot for w x l x h texels (the capacity only grows).
    void Init(int w, int l, int h);
    CloudKeyframe& GetKeyframe() { return keyframe; }
    const CloudKeyframe& GetKeyframe() const { return keyframe; }
};

// One lightning strike.
struct Strike
{
    int seed = 0;
    vec3 startPos;
    vec3 endPos;
    float time = 0.0f;
    float duration = 0.0f;
    float flashDuration = 0.0f;
    bool cloudToCloud = false;
};

// Run-time state of a strike; unused by the library.
struct StrikeState
{
    float a = 0.0f;
    float b = 0.0f;
};

// The lightning settings of the strike active at a time, as the lightning renderer reads them.
struct LightningProperties
{
    Strike strike;
    float progress = 0.0f;
    float brightness = 0.0f;
    int seed = 0;
    float branchAngle = 0.0f;
    float cosBranchAngle = 0.0f;
    float sinBranchAngle = 0.0f;
    float thicknessMetres = 0.0f;
    float roughness = 0.0f;
    float motion = 0.0f;
    int numLevels = 0;
    int numBranches = 0;
    int branchMask = 0;
    int branchBits = 0;
    vec3 colour;
    float maxRadiance = 0.0f;
    float minPixelWidth = 0.0f;
};

// A strike in the compact form handed to a renderer.
struct ExportLightningStrike
{
    int seed = 0;
    vec3 startPos;
    vec3 endPos;
    float brightness = 0.0f;
    vec3 colour;
    int reserved = 0;
};

// Small functions shared by the keyframer's interpolation and checksums.
inline float lerp(float a, float b, float s)
{
    return a + (b - a) * s;
}
inline double lerp(double a, double b, double s)
{
    return a + (b - a) * s;
}
inline float saturate(float x)
{
    return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
}
// exp(x), but 0 for x below -10.
float CutoffExp(float x);
// log2(n) truncated; n is taken as 1 when |n| < 1e-8.
int IntLog2(int n);
// Wrapping sums of the raw 32-bit words of a record.
unsigned ChecksumOf(const vec2& v);
unsigned ChecksumOf(const vec3& v);
unsigned ChecksumOf(const mat4& m);
// The 32-bit pattern of a float, and the low 32 bits of a double's pattern.
inline unsigned BitsOf(float f)
{
    return std::bit_cast<unsigned>(f);
}
inline unsigned BitsOf(double d)
{
    return static_cast<unsigned>(std::bit_cast<unsigned long long>(d) & 0xFFFFFFFFull);
}

class CloudKeyframer : public orvel::sky::OvercastCallback, public orvel::sky::BaseKeyframer
{
public:
    struct Storm;

    CloudKeyframer(orvel::base::MemoryInterface* memoryInterface, bool make2DTextures);
    virtual ~CloudKeyframer();
    // A keyframer owns its keyframes, storms and generator: copying one would give them two owners.
    CloudKeyframer(const CloudKeyframer&) = delete;
    // Copies the other keyframer's keyframes, its base keyframer state and its cloud node; settings,
    // storms and volumes are not copied.
    CloudKeyframer& operator=(const CloudKeyframer& other);

    // ---- Settings (auto-properties) ----
    // clang-format off
#define ORVEL_CLOUDKEYFRAMER_PROPERTIES(P, C)                                                                       \
    P(float, TimeFactor, 86400.0f, NO_DEFAULT, NO_RANGE, "Time factor for wind etc, the default is 60*60*24, the number of seconds in a keyframe time unit.", HOOK(TimeFactorChanged)) \
    P(bool, Make2DTextures, false, NO_DEFAULT, NO_RANGE, "Make 2D textures? Otherwise make volume textures.", NO_HOOK) \
    P(float, WindSpeed, 0.0f, NO_DEFAULT, NO_RANGE, "Speed of wind motion of the clouds, in metres per second.", HOOK(WindSpeedChanged)) \
    P(float, WindHeadingDegrees, 0.0f, NO_DEFAULT, NO_RANGE, "Heading in degrees of wind motion of the clouds, defines the horizontal direction the clouds move in.", HOOK(WindHeadingChanged)) \
    P(bool, OverrideWind, false, NO_DEFAULT, NO_RANGE, "If true, Wind is set by WindSpeed and WindHeading directly, not through keyframes.", NO_HOOK) \
    P(bool, OverrideRain, false, NO_DEFAULT, NO_RANGE, "If true, Precipitation is set directly, not through keyframes.", NO_HOOK) \
    P(float, OvercastEffect, 3.0f, DEFAULT(3.0f), RANGE(0.0f, 50.0f), "How much light is obscured by an overcast cloud layer.", NO_HOOK) \
    P(bool, Visible, true, NO_DEFAULT, NO_RANGE, "If true, this cloud layer should be rendered.", NO_HOOK) \
    P(RenderingMode, RenderMode, SLICES, NO_DEFAULT, NO_RANGE, "A hint for the renderer on how to raytrace these clouds.", NO_HOOK) \
    P(float, EdgeNoisePersistence, 0.63f, NO_DEFAULT, NO_RANGE, "Fractal persistence for rendering edge noise effect.", NO_HOOK) \
    P(int, EdgeNoiseOctaves, 3, DEFAULT(3), RANGE(1, 4), "Fractal octaves for rendering edge noise effect.", NO_HOOK) \
    P(int, EdgeNoiseFrequency, 4, NO_DEFAULT, NO_RANGE, "Fractal frequency\tfor rendering edge noise effect.", NO_HOOK) \
    P(int, EdgeNoiseTextureSize, 32, NO_DEFAULT, NO_RANGE, "Texture size for rendering edge noise effect.", NO_HOOK) \
    P(int, DefaultNumSlices, 200, NO_DEFAULT, NO_RANGE, "Number of slices in the main view - if used, platform-dependent.", NO_HOOK) \
    P(float, Phase, 0.0f, NO_DEFAULT, NO_RANGE, "Phase for edge noise.", NO_HOOK) \
    P(bool, ExplicitOffsets, false, NO_DEFAULT, NO_RANGE, "If true, the cloud offset (i.e. wind motion) is set as an absolute position, instead of using WindSpeed.", NO_HOOK) \
    P(float, CloudShadowStrength, 0.5f, DEFAULT(0.5f), RANGE(0.0f, 1.0f), "The strength of the cloud shadow effect, from 0 to 1. Usage is determined by the renderer.", NO_HOOK) \
    P(float, CloudShadowRange, 100.0f, DEFAULT(100.0f), RANGE(1.0f, 200.0f), "The range, in metres, of the cloud shadow texture.", NO_HOOK) \
    P(int, ShadowTextureSize, 16, NO_DEFAULT, NO_RANGE, "Size of the cloud shadow texture.", NO_HOOK) \
    P(int, GodraysSteps, 30, NO_DEFAULT, NO_RANGE, "Number of integration steps for godrays.", NO_HOOK) \
    P(float, MaxCloudDistanceKm, 300.0f, DEFAULT(100.0f), RANGE(1.0f, 1000.0f), "Furthest distance, in km, to draw clouds.", NO_HOOK) \
    P(int, MaxPrecipitationParticles, 500000, DEFAULT(216000), RANGE(0, 1000000), "Number of particles to render.", NO_HOOK) \
    P(float, PrecipitationThresholdKm, 0.2f, DEFAULT(0.2f), RANGE(0.0f, 100.0f), "What local thickness of cloud is needed for rain to fall.", NO_HOOK) \
    P(float, PrecipitationRadiusMetres, 4.0f, DEFAULT(6.0f), RANGE(1.0f, 1000.0f), "Size in metres of the particle zone for precipitation.", NO_HOOK) \
    P(float, RainFallSpeedMS, 6.0f, DEFAULT(6.0f), RANGE(0.0f, 1000.0f), "Speed that rain falls.", NO_HOOK) \
    P(float, SnowFallSpeedMS, 1.0f, DEFAULT(1.0f), RANGE(0.0f, 6.0f), "Speed that snow falls.", NO_HOOK) \
    P(float, RainDropSizeMm, 3.5f, DEFAULT(2.5f), RANGE(2.5f, 1000.0f), "Radius of a raindrop.", NO_HOOK) \
    P(float, SnowFlakeSizeMm, 7.0f, DEFAULT(7.0f), RANGE(0.0f, 100.0f), "Radius of a snowflake.", NO_HOOK) \
    P(float, VorticityConfinement, 0.0f, DEFAULT(0.0f), RANGE(0.0f, 1.0f), "Magnitude of vorticity confinement effect in simulation.", NO_HOOK) \
    P(float, Viscosity, 0.0f, DEFAULT(0.0f), RANGE(1.0f, 1.0f), "Magnitude of viscosity in simulation.", NO_HOOK)
    // clang-format on
    // The list stays defined: editors walk it (with their own P and C) to make one control per setting.
    ORVEL_AUTO_PROPERTIES(CloudKeyframer, Definition, 340, ORVEL_CLOUDKEYFRAMER_PROPERTIES)

    // ---- Change hooks ----
    void TimeFactorChanged();
    void WindHeadingChanged();
    void WindSpeedChanged();

    // ---- Keyframe list ----
    CloudKeyframe* InsertKeyframe(float t) override;
    void DeleteKeyframe(int i);
    int GetNumKeyframes() const override;
    // Keyframe i; outside the list the const form gives the shared empty keyframe (cloudiness 0)
    // and the other form a scratch copy of it, made afresh on each call, so the shared one is
    // never handed out as modifiable. The result is never null.
    orvel::sky::BaseKeyframe* GetKeyframe(int i) override;
    const orvel::sky::BaseKeyframe* GetKeyframe(int i) const override;
    void SortKeyframes() override;
    // Replaces the keyframes by n copies of the template spread evenly over [0, length), which
    // becomes the sequence's time range.
    void SetUniformKeyframes(int n, float length);
    // The next keyframe that may be edited without disturbing the filled texture slots, or null.
    CloudKeyframe* GetNextModifiableKeyframe();

    // ---- Named values ----
    bool HasFloat(const char* name) const override;
    float GetFloat(const char* name, const orvel::sky::Variant32* v = nullptr) const override;
    void SetFloat(const char* name, float value) override;
    float GetDefaultFloat(const char* name) const override;
    bool HasInt(const char* name) const override;
    int GetInt(const char* name, const orvel::sky::Variant32* v = nullptr) const override;
    void SetInt(const char* name, int value) override;
    int GetDefaultInt(const char* name) const override;

    // ---- Volumes ----
    void SetVolume(int id, CloudVolumeType type, const mat4& transform, vec3 a, vec2 b);
    void RemoveVolume(int id);
    const std::map<int, CloudVolume>& GetVolumes() const
    {
        return volumes;
    }
    // The cloud tools' forces on the fluid solver; the renderer's cloud tool keeps entry 1.
    std::map<int, CloudAffector>& GetCloudAffectors()
    {
        return cloudAffectors;
    }
    const std::map<int, CloudAffector>& GetCloudAffectors() const
    {
        return cloudAffectors;
    }

    // ---- The cloud node's interfaces ----
    CloudInterface* GetCloudInterface()
    {
        return cloudInterface;
    }
    const CloudInterface* GetCloudInterface() const
    {
        return cloudInterface;
    }
    CloudGridInterface* GetCloudGridInterface()
    {
        return cloudGridInterface;
    }
    const CloudGridInterface* GetCloudGridInterface() const
    {
        return cloudGridInterface;
    }
    CloudProperties& GetCloudProperties()
    {
        return cloudNode;
    }
    const CloudProperties& GetCloudProperties() const
    {
        return cloudNode;
    }
    unsigned GetMemoryUsage() const override;
    void SetSkyInterface(orvel::sky::BaseSkyInterface* s);
    orvel::sky::BaseSkyInterface* GetSkyInterface() const
    {
        return skyInterface;
    }

    // ---- Interpolation and update ----
    void Update(float t);
    CloudKeyframe& GetInterpolatedKeyframe()
    {
        return interpolatedKeyframe;
    }
    const CloudKeyframe& GetInterpolatedKeyframe() const
    {
        return interpolatedKeyframe;
    }
    const orvel::sky::BaseKeyframe* GetInterpolatedBaseKeyframe() const override
    {
        return &interpolatedKeyframe;
    }
    // K = the keyframes around K.time blended at K.time.
    void InterpKeyframe(CloudKeyframe* K) const;
    // K = K1 and K2 blended field by field at s; K's time decides the wind drift and is kept.
    void InterpolateKeyframe(CloudKeyframe* K, const CloudKeyframe* K1, const CloudKeyframe* K2,
                             float s) const;
    // K = the texture slots around K.time blended at K.time.
    void InterpolateKeyframeFromSubdivisions(CloudKeyframe* K) const;
    float GetInterpolation() const;
    orvel::sky::BaseKeyframe* GetInterpolationStartKeyframe()
    {
        return interpolationStart;
    }
    const orvel::sky::BaseKeyframe* GetInterpolationStartKeyframe() const
    {
        return interpolationStart;
    }
    float GetLastUpdateTime() const
    {
        return lastUpdateTime;
    }

    // ---- Subdivisions and texture slots ----
    orvel::sky::BaseKeyframe* GetSubdivisionKeyframe(int i) override;
    const orvel::sky::BaseKeyframe* GetSubdivisionKeyframe(int i) const override;
    void EnsureSubdivisionValidity(int i) override;
    void EnsureUseStateValidity(KeyframeInUse& u, const orvel::sky::SubdivInterpolation& sub, int i);
    void CycleTexturesForward() override;
    void CycleTexturesBackward() override;
    bool IsKeyframeInUse(int k) const override;
    void SubdivisionMethodChanged() override;
    void NumSubdivisionsChanged() override;
    void InitLightDirection(KeyframeInUse& u);
    void InitCallback();
    void EnsureFillTextureSizes();
    int3 GetTextureSizes();
    void PartialUpdate(int i);
    void UpdateCloudTexture(int i, float f);
    void ApplyCloudKeyframe(const CloudKeyframe* k);
    // The slot of subdivision i (0 previous, 1 current, 2 next).
    KeyframeInUse& GetKeyframeInUse(int i);
    const KeyframeInUse& GetKeyframeInUse(int i) const;

    // ---- GPU cloud generation parameters ----
    // The record for the texture slot of subdivision `index` (0 previous, 1 current, 2 next), built
    // from the slot's keyframe and cached per index: while its checksum and the noise table stay the
    // same, the cached record is returned with only `fillFraction` brought up to date. A slot whose
    // keyframe has no volume (cloud width or height of 0 or less) has no light space: its record
    // has `fillFraction` 0, so nothing fills it, and a warning says why. Leaves the cloud node as
    // the interpolated keyframe set it.
    GpuCloudsParameters GetGpuCloudsParameters(int index);
    // The record for the fluid solver, from the interpolated keyframe; not cached.
    GpuCloudsParameters GetGpuSimulationParameters();

    // ---- Offsets, wind and checksums ----
    void CalcOffsets();
    void RecalculateOffsets();
    unsigned GetOffsetChecksum() const;
    orvel::math::Vector3 GetInitialOffset() const
    {
        return initialOffset;
    }
    void Relocate(const float* a, const float* b);
    orvel::math::Vector3 GetWindOffset() const;
    orvel::math::Vector3 GetGridOrigin();
    unsigned GetGlobalChecksum() const override;
    unsigned GetSubdivisionChecksum() const;
    unsigned GetInterpolationChecksum() const;
    vec2 GetLoopOffset() const
    {
        return loopOffset;
    }

    // ---- Queries ----
    orvel::sky::OvercastStruct GetOvercastData(double t) override;
    float GetOpticalPathLength(const orvel::math::Vector3& pos, const orvel::math::Vector3& dir,
                               float t) const;
    float GetVisibility(const float* pos, const float* dir);
    float GetMaximumLocalPrecipitation(const float* pos) const;

    // ---- Lifecycle ----
    void New();
    void Reset();
    void ForceRelight();
    void SetRecalculate();
    void Synchronize();
    int GetRecalculationCounter() const
    {
        return recalculationCounter;
    }

    // ---- Binary and text sequences ----
    // The binary record: the base keyframer's record, then a chunk (tag, patched size, keyframe
    // records, settings) that ends with an extension block carrying what only the text held before
    // (storms, masks, precipitation regions, offsets and the remaining settings).
    void Save(orvel::sky::Output& output) const override;
    // Reads the record whole (PendingLoad): a damaged record, or one whose memory cannot be had,
    // changes nothing and warns.
    void Load(orvel::sky::Input& input) override;
    void SaveToText(orvel::crossplatform::TextOutput& output, bool withKeyframes) const override;
    // The same rule for the text element, which may hold at most BaseKeyframer::kMaxKeyframes
    // keyframes, kMaxStorms storms and CloudKeyframe::kMaxMasks masks a keyframe.
    void LoadFromText(orvel::crossplatform::TextInput& input) override;
    static constexpr int kMaxStorms = 4096;

    // A record read aside, so that a sequence of several keyframers loads whole or not at all:
    // Read... reads and checks a record without changing the keyframer (without a keyframer it only
    // checks the record and moves past it); Prepare makes every allocation that taking it needs;
    // Take, after a Prepare that succeeded, puts it in place and cannot fail. A pending load dropped
    // before Take changes nothing. A step that fails warns and gives false.
    class PendingLoad
    {
    public:
        // `target` null: a record that no keyframer takes; `memory` serves the reading.
        PendingLoad(CloudKeyframer* target, orvel::base::MemoryInterface* memory);
        ~PendingLoad();
        PendingLoad(const PendingLoad&) = delete;
        PendingLoad& operator=(const PendingLoad&) = delete;
        // The binary record at the stream's position; the stream is left after it.
        bool ReadBinary(orvel::sky::Input& input);
        // A text element, which must outlive the pending load.
        bool ReadText(orvel::crossplatform::TextInput& element);
        // What New makes, for a text sequence without this keyframer's element.
        void ReadNew();
        bool Prepare();
        void Take() noexcept;

    private:
        struct Record;
        Record* record = nullptr;
    };

    // ---- Storms ----
    Storm* AddStorm(float startTime, float endTime, vec2 centreKm, float radiusKm);
    const Storm* GetStorm(float time) const;
    Storm* GetStorm(float time);
    Storm* GetStorm(int index);
    Storm* GetStormByUniqueId(unsigned id);
    int GetNumStorms() const
    {
        return static_cast<int>(storms.size());
    }
    void DeleteStorm(int index);
    // The lightning of the storm active at `time`; numLevels 0 when there is none, or when the
    // strike starts under no cloud.
    LightningProperties GetLightningProperties(float time, float realTime) const;
    // Writes the active strike into out[0] and returns 1; with none, zeroes the brightness and seed
    // of the first maxCount records and returns 0. Null `out` or maxCount < 1: nothing, 0.
    int GetExportLightningStrikes(ExportLightningStrike* out, int maxCount, float time, float realTime) const;

    // ---- Operations that do nothing ----
    void UpdateLightning(float) {}
    void PrecalculatedGammaChanged() {}
    void FillIlluminationTexture(int, int, int, const unsigned char*) {}
    void SetLoopWind() {}
    void* FindProgressCallback()
    {
        return nullptr;
    }

    // A storm: a circular region active between two times that produces lightning strikes.
    //
    // Times are sequence times in days, except that a real-time storm times its strikes by the
    // caller's real time in seconds. A strike frequency or duration of 0 or less (or NaN) means the
    // storm makes no strikes. Strikes live in a map keyed by strike id, allocated through the
    // generator's memory interface (the default interface when there is none).
    struct Storm
    {
        // The id under which the cloud at a strike's start is asked for by GPU point query.
        static const int kStormQueryId;

        using StrikeMap = std::map<int, Strike, std::less<int>,
                                   orvel::base::MemoryInterfaceAllocator<std::pair<const int, Strike>>>;

        explicit Storm(orvel::math::RandomNumberGenerator* rng);

        // Stores a strike under the next id (the first of a new storm is 2) and returns the id;
        // brightness and colour are not kept. 0 when the strike could not be stored.
        int SpawnStrike(float time, vec3 startPos, vec3 endPos, float brightness, vec3 colour,
                        bool cloudToCloud, float duration, float flashDuration);
        // Generates the strike of the current strike period, unless that strike is already over.
        void AddStrike(float cloudBaseKm, float time, float realTime);
        // The strike with the lowest id, or a zero strike; the index is not used.
        Strike GetStrike(int index) const;
        // When strike `index` begins: a seeded moment of the index-th period of length 1/frequency.
        float GetStrikeTime(int index) const;
        float GetStrikeTime(float time, float realTime) const;
        int GetLastStrikeIndex(float time, float realTime) const;
        // The storm's length divided by the strike duration; 1 for a real-time storm.
        int GetTotalNumStrikes() const;
        // The lightning of the first strike at this time; numLevels 0 when none is in progress.
        // heightKm is not used.
        LightningProperties GetLightningProperties(float time, float realTime, float heightKm) const;
        // Drops at most one strike that is over, or more than half a period ahead.
        void Update(float time, float realTime);

        // ---- Named values (names compare without regard to case) ----
        // Every name of a storm: the floats, the ints and the bool "realTime"; "Red", "Green", "Blue" and
        // "randomSeed" are synonyms of "colour.x", "colour.y", "colour.z" and "seed".
        static const std::vector<orvel::sky::NamedValue>& GetNamedValues();
        bool HasFloat(const char* name) const;
        float GetFloat(const char* name) const;
        void SetFloat(const char* name, float value);
        bool HasInt(const char* name) const;
        int GetInt(const char* name) const;
        void SetInt(const char* name, int value);
        float GetDefaultFloat(const char* name) const;
        int GetDefaultInt(const char* name) const;

        // ---- Text element ----
        // The storm's values by name (the centre as the two-float vector "centreKm").
        void SaveToText(orvel::crossplatform::TextOutput& output) const;
        // Missing names keep their values; "centre" is read as an older name of "centreKm".
        void LoadFromText(orvel::crossplatform::TextInput& input);

        orvel::math::RandomNumberGenerator* randomNumberGenerator;
        vec2 centreKm;
        float radiusKm = 10.0f;
        float start_time = 0.0f;
        float end_time = 1.0f;
        bool realTime = true;
        float sheet = 0.5f;
        float strikeFrequencyPerSecond = 0.5f;
        float strikeDurationSeconds = 0.5f;
        float strikeThicknessMetres = 0.03f;
        float roughness = 0.2f;
        float motion = 0.0f;
        int seed = 1;
        int numLevels = 2;
        int numBranches = 2;
        float branchAngleDegrees = 45.0f;
        vec3 colour = vec3(1.0f, 0.8f, 0.8f);
        float maxRadiance = 1000.0f;
        float minPixelWidth = 1.5f;
        unsigned uniqueId = 0xFFFFFFFFu;
        int strikeCounter = 1;
        StrikeMap strikes;
    };

protected:
    // Keyframe i, or null outside the list.
    const CloudKeyframe* ListKeyframe(int i) const;
    // Keyframe i, or the shared empty keyframe outside the list.
    const CloudKeyframe* KeyframeOrEmpty(int i) const;
    CloudKeyframe* ModifiableKeyframe(int i);
    // The reading and writing of the sequence records (cloudkeyframer_files.cpp).
    struct FileRecords;
    // The two keyframes around t and the factor between them (the partner wraps when looping).
    void GetInterpolationPair(double t, const CloudKeyframe*& k1, const CloudKeyframe*& k2, float& s) const;
    // The offsets of K from K1 and K2 at s (the interpolation's wind integration).
    void InterpolateOffsets(CloudKeyframe* K, const CloudKeyframe* K1, const CloudKeyframe* K2,
                            float s) const;
    void DestroyKeyframes();
    void DeleteAllStorms();
    void UpdateStorms(float t);
    int GridHeightForTextures() const;
    // False when the slot of subdivision i cannot be filled: its keyframe has no cloud box (a width
    // or height of 0 or less), so it has no light space.
    bool SlotCanBeFilled(int i) const;
    // Keyframes of this keyframer are CloudKeyframes, made in its memory.
    orvel::sky::BaseKeyframe* CreateKeyframe() override;
    // The grid settings a new sequence starts from (sizes for the layer's kind, wrap, noise), applied
    // to `grid`: the cloud node's by New, a stand-in's by a loader that needs to know the outcome.
    void ApplyNewGrid(CellularCloudGrid& grid) const;
    // The named ints that are settings of the cloud grid ("GridWidth", which sets the length too,
    // "GridHeight", "Wrap", "NoiseResolution"), set on `grid`; false for any other name.
    static bool SetGridInt(CellularCloudGrid& grid, const char* name, int value);

    std::vector<Storm*> storms;
    // The forces of the cloud tools on the fluid solver, by id.
    std::map<int, CloudAffector> cloudAffectors;
    // The last GPU parameter record built per index, and its state (see GetGpuCloudsParameters).
    GpuCloudsParameters gpuParameterCache[4] = {};
    enum GpuParameterCacheState : unsigned char
    {
        kGpuParametersEmpty,
        kGpuParametersBuilt,
        kGpuParametersRefused // the slot keyframe has no light space; the record fills nothing
    };
    GpuParameterCacheState gpuParameterCacheState[4] = {};
    std::map<int, CloudVolume> volumes;
    FastCloudNode cloudNode;
    CloudKeyframe interpolatedKeyframe;
    CloudKeyframe* interpolationStart = nullptr;
    CloudKeyframe* interpolationTarget = nullptr;
    unsigned lastOffsetChecksum = 0;
    CloudKeyframe templateKeyframe;
    CloudKeyframe emptyKeyframe;
    CloudInterface* cloudInterface = nullptr;
    CloudGridInterface* cloudGridInterface = nullptr;
    orvel::sky::BaseSkyInterface* skyInterface = nullptr;
    KeyframeInUse keyframesInUse[3];
    float lastUpdateTime = 0.0f;
    int recalculationCounter = 0;
    unsigned lastGlobalChecksum = 0;
    orvel::math::RandomNumberGenerator* randomNumberGenerator = nullptr;
    orvel::math::Vector3 initialOffset;
    vec2 loopOffset;
    CloudKeyframe workingKeyframes[2];
    // Handed out by the non-const GetKeyframe for an index outside the list.
    CloudKeyframe scratchKeyframe;
};
} // namespace orvel::clouds
