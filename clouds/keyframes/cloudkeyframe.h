#pragma once
// One keyframe of a cloud layer: coverage, vertical distribution, layer heights, wind, lighting
// responses, noise, precipitation and cloud masks at one time of the sequence.
//
//   CloudKeyframe k;                       // the defaults below
//   k.SetFloat("CloudWidthMetres", 2500);  // names ignore case; k.cloudWidth is now 2.5 (km)
//   k.SetMask(3, Mask{1, 2, 5, 0.5f});     // masks are keyed by id and visited in id order
//   unsigned c = k.GetPropertiesChecksum();
//
// Changing a value by name or setting a mask clears the base's cached `checksum` (0: to be computed
// again by the keyframer). Copies are deep: a copy owns its own masks.
#include "clouds/keyframes/shaderrecords.h"
#include "platform/sky/basekeyframe.h"
#include "platform/sky/namedvalue.h"

#include <map>
#include <vector>

namespace orvel::clouds
{
// A cloud mask: centre x and y and radius in km, and a thickness.
struct Mask
{
    float x = 0.0f;
    float y = 0.0f;
    float radius = 0.0f;
    float thickness = 0.0f;
};

// Where the precipitation of a keyframe falls.
struct PrecipitationRegion
{
    bool regional = false;      // precipitation is limited to the region
    bool lockToClouds = true;   // the centre moves with the cloud offset
    vec2 rainCentreKm;          // km, centre of the region
    float rainRadiusKm = 50.0f; // km
    float rainEffectStrength = 0.0f;
    float edge = 0.1f; // soft edge of the region
};

class CloudKeyframe : public orvel::sky::BaseKeyframe
{
public:
    CloudKeyframe() = default;
    CloudKeyframe(const CloudKeyframe&) = default;
    CloudKeyframe& operator=(const CloudKeyframe&) = default;
    CloudKeyframe(CloudKeyframe&&) = default;
    CloudKeyframe& operator=(CloudKeyframe&&) = default;
    ~CloudKeyframe() override = default;

    // A wrapping sum of raw 32-bit patterns: time, cloudiness, octaves, persistence, windSpeed,
    // windDirection, extinction, diffusivity, cloudHeight, cloudWidth, distributionBaseLayer,
    // distributionTransition, upperDensity, WorleyNoise, WorleyScale, the mask count, then per mask
    // in id order its id, radius, thickness, x and y. Nothing else changes it.
    unsigned GetPropertiesChecksum() const override;

    // Values by name, without regard to case. Names this class does not hold go to the base.
    // Every name this class holds, floats in the order of the name table and then the ints; a synonym
    // reaches the value of an earlier name in the same unit ("localDensity" is "upperDensity"), while a
    // name in another unit ("windHeadingDegrees", "cloudWidthMetres") is a name of its own.
    static const std::vector<orvel::sky::NamedValue>& GetNamedValues();
    bool HasFloat(const char* name) const override;
    bool HasInt(const char* name) const override;
    float GetFloat(const char* name) const override;
    // Stores a value this class holds, always passes the name and value on to the base as well,
    // and clears the checksum.
    void SetFloat(const char* name, float value) override;
    // Warns "Unknown int property NAME" for a name neither this class nor the base knows.
    void SetInt(const char* name, int value) override;
    int GetInt(const char* name) const override;

    // The most masks a text element may give a keyframe.
    static constexpr int kMaxMasks = 4096;

    // Stores a copy under `id`, replacing any mask of that id, and clears the checksum.
    void SetMask(int id, const Mask& mask);
    // The mask stored under `id`, or null; never adds an entry.
    const Mask* GetMask(int id) const;

    // ---- Records ----
    // The binary record: a tag, a size (from the size field to the record's end, patched after the
    // values are written) and the values in a fixed order, ending with the four Worley values. The
    // offsets, masks, precipitation region and simulation value are not in it.
    void Save(orvel::sky::Output& output) const override;
    // Reads one record (see ReadRecord); the memory interface is not needed.
    void Load(orvel::sky::Input& input, orvel::base::MemoryInterface* memoryInterface) override;
    // Reads one binary record that must end at or before the stream position `limit` (-1: anywhere
    // inside the stream). The record must hold every value up to the cloud width; the Worley values
    // are read when it holds them and keep their values otherwise, and bytes after them are
    // skipped. A damaged record (wrong tag, a size or extra-data length that does not fit) gives
    // false with a warning and leaves the keyframe as it was.
    bool ReadRecord(orvel::sky::Input& input, int64_t limit);
    // The text element: every value by name, the masks (in id order, only when there are some) and
    // the precipitation region.
    void SaveToText(orvel::crossplatform::TextOutput& output) const override;
    // Missing names keep their values; "masks" entries make or overwrite the mask of their id.
    void LoadFromText(orvel::crossplatform::TextInput& input) override;

    float GetOffsetX() const { return offsetx; }
    float GetOffsetY() const { return offsety; }
    // The region's centre in km; with lockToClouds it moves with the cloud offset (metres to km).
    vec2 GetPrecipitationCentreKm() const;

    float cloudiness = 0.75f;
    float distributionBaseLayer = 0.24f; // height fraction where the lower density gives way to the upper
    float distributionTransition = 0.2f; // height fraction over which that change happens
    float upperDensity = 0.7f;
    float windSpeed = 0.0f;     // metres per second
    float windDirection = 0.0f; // radians; clouds move by speed * (sin, cos) in (x, y)
    float cloudBase = 3.0f;     // km
    float cloudHeight = 5.0f;   // km
    float cloudWidth = 50.0f;   // km
    float directLight = 1.0f;
    float indirectLight = 0.6f;
    float ambientLight = 1.0f;
    float lightAsymmetry = 0.87f;
    int octaves = 3;
    float persistence = 0.55f;
    float fractalAmplitude = 2.4f;
    float fractalWavelength = 26.0f;
    float edgeSharpness = 0.1f;
    float churn = 1.0f;
    float extinction = 0.003f;
    float precipitation = 0.0f;
    float rainToSnow = 0.0f; // 0 rain, 1 snow
    float precipitationWindEffect = 0.25f;
    float precipitationWaver = 0.7f;
    float diffusivity = 0.01f;
    float godrayStrength = 0.5f;
    float baseNoiseFactor = 0.5f;
    float offsetx = 0.0f; // metres, accumulated from the wind
    float offsety = 0.0f; // metres
    // Octave count before rounding down, written by interpolation only; no name, no checksum, not stored.
    float fractionalOctaves = 0.0f;
    float simulation = 0.0f; // the fluid solver steps while this is above 0
    float WorleyNoise = 0.0f;
    float WorleyScale = 9.0f;
    float EdgeWorleyNoise = 0.0f;
    float EdgeWorleyScale = 30.0f;
    std::map<int, Mask> masks;
    PrecipitationRegion precipitationRegion;
};
} // namespace orvel::clouds
