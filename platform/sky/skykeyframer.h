#pragma once
// The sky keyframer: the sky's clock, its keyframes and a small analytic sky model behind the
// BaseSkyInterface that the cloud and weather layers query.
//
// The model
// - Time: the sky's current time in days (sequence time), moved by TimeStep and read by GetTime.
// - Time of day: when "link keyframe time and daytime" is on (the default), the fraction of the
//   current day (time 0.5 is noon of day 0); otherwise the interpolated keyframe's `daytime`.
// - Date: the start day of the year (0 = 1 January) plus the whole days elapsed.
// - The sun: solar declination from the date, hour angle from the time of day (solar time), the
//   latitude of the observer; directions have x east, y north, z up.
// - The moon: the sun's path shifted by the lunar phase (a 29.53-day cycle): new moon beside the
//   sun, full moon opposite, its declination mirrored at full moon.
// - The dominant light from an altitude: the sun while it is above the horizon seen from there
//   (the horizon dips below level as the observer rises), otherwise the moon.
// - Temperature: the interpolated keyframe's sea-level temperature, falling 6.5 K per km up to
//   11 km, constant to 20 km, rising 1 K per km to 32 km and constant above (the standard
//   atmosphere's lapse rates), never below 2.7 K.
// - Brightness and ambient colour (GetSkyBrightness, GetSkyColour): from the sun's elevation, dimmed
//   by the overcast that the overcast callback (the volumetric cloud layer) reports for the current time.
// - Light: a physically based atmosphere (atmosphere.h) with the interpolated keyframe's haze answers
//   the light, ambient, sunlight and in-scatter queries in radiance units times GetMultiplier.
// - Stars: the star table (empty until loaded) placed by local sidereal time and latitude, the
//   observer on the prime meridian.
//
// Records: the binary record is the base keyframer's record, then the sky's own (a tag, a size,
// the settings, the keyframes); a truncated or foreign record changes nothing, the base keyframer's
// settings included. The text is the
// element "skyKeyframer" of a sequence: the base keyframer's text (with the keyframes) and the
// settings "Time", "Latitude", "StartDayOfYear", "LinkKeyframeTimeAndDaytime", "MaxAltitudeKm".
// A missing element or value keeps what the keyframer holds.
#include <memory>

#include "platform/sky/atmosphere.h"
#include "platform/sky/basekeyframer.h"
#include "platform/sky/baseskyinterface.h"
#include "platform/sky/stars.h"

namespace orvel::sky
{
// The atmospheric-scattering interface a sky keyframer may be given; this sky model needs none.
class AtmosphericScatteringInterface;

class SkyKeyframe : public BaseKeyframe
{
public:
    SkyKeyframe() = default;
    SkyKeyframe(const SkyKeyframe&) = default;
    SkyKeyframe& operator=(const SkyKeyframe&) = default;
    ~SkyKeyframe() override = default;

    unsigned GetPropertiesChecksum() const override;
    void Save(Output& output) const override;
    void Load(Input& input, orvel::base::MemoryInterface* memoryInterface) override;
    // Reads a whole record into this keyframe; false (and nothing changed) when it is not one or is cut short.
    bool Read(Input& input);
    void LoadFromText(orvel::crossplatform::TextInput& input) override;
    void SaveToText(orvel::crossplatform::TextOutput& output) const override;

    // Names: "daytime", "seaLevelTemperatureK", "haze", "fogHeightKm", "fogScaleHeightKm",
    // "fogDensity" and the base's "time" (case-insensitive).
    // The names of this class's own values (not the base's "time"), in that order.
    static const std::vector<NamedValue>& GetNamedValues();
    bool HasFloat(const char* name) const override;
    float GetFloat(const char* name) const override;
    void SetFloat(const char* name, float value) override;

    // The keyframe's values blended towards `other` by s (the time of day the short way forward).
    void Blend(const SkyKeyframe& a, const SkyKeyframe& b, float s);

    float daytime = 0.5f;                 // fraction of the day, used when time and daytime are not linked
    float seaLevelTemperatureK = 288.15f; // air temperature at sea level
    float haze = 0.0f;                    // 0 (clear) to 1 (hazy)
    float fogHeightKm = 0.0f;
    float fogScaleHeightKm = 1.0f;
    float fogDensity = 0.0f;
};

class SkyKeyframer : public BaseKeyframer, public BaseSkyInterface
{
public:
    // The scattering interface is not used (null is expected). numElevations and numDistances are
    // the sizes of the sky's fade tables and maxDistanceKm their range; they are kept and reported.
    SkyKeyframer(orvel::base::MemoryInterface* memoryInterface, AtmosphericScatteringInterface* scattering,
                 int numElevations, int numDistances, float maxDistanceKm);
    ~SkyKeyframer() override;
    SkyKeyframer(const SkyKeyframer&) = delete;
    SkyKeyframer& operator=(const SkyKeyframer&) = delete;

    // The cloud layer asked for its overcast on every Update (null: none).
    void SetOvercastCallback(OvercastCallback* callback) { overcastCallback = callback; }
    OvercastCallback* GetOvercastCallback() const { return overcastCallback; }
    const OvercastStruct& GetOvercast() const { return overcast; }

    // Sorts the keyframes when needed, interpolates them at the current time and asks the overcast
    // callback for the current overcast.
    void Update();
    // Run-time state back to the start (texture cycle, subdivisions, real-time window, last step,
    // overcast); the keyframes, settings and time stay.
    void Reset();
    // A new sky: no keyframes, default settings (the base keyframer's too: no loop, time range
    // 0 to 1, 8 uniform subdivisions), time 0.5 (noon of day 0).
    void New();
    // Moves the time on by `step` days (a step that is not finite is refused with a warning).
    void TimeStep(float step);
    float GetLastTimeStep() const { return lastTimeStep; }
    void SetTime(double t);
    double GetTimeDays() const { return time; }

    float GetMaxAltitudeKm() const { return maxAltitudeKm; }
    void SetMaxAltitudeKm(float km); // finite and above 0, else ignored
    float GetMaxDistanceKm() const { return maxDistanceKm; }
    int GetNumElevations() const { return numElevations; }
    int GetNumDistances() const { return numDistances; }
    bool GetLinkKeyframeTimeAndDaytime() const { return linkKeyframeTimeAndDaytime; }
    void SetLinkKeyframeTimeAndDaytime(bool link) { linkKeyframeTimeAndDaytime = link; }
    float GetLatitudeDegrees() const { return latitudeDegrees; }
    void SetLatitudeDegrees(float degrees); // clamped to -90..90; not finite: ignored
    int GetStartDayOfYear() const { return startDayOfYear; }
    void SetStartDayOfYear(int day); // taken modulo 365
    // The time of day (0 to 1) at sequence time t.
    float GetDaytime(double t) const;

    const SkyKeyframe& GetInterpolatedKeyframe() const { return interpolatedKeyframe; }
    SkyKeyframe* GetSkyKeyframe(int i) { return static_cast<SkyKeyframe*>(GetKeyframe(i)); }
    const BaseKeyframe* GetInterpolatedBaseKeyframe() const override { return &interpolatedKeyframe; }
    // The keyframes blended at sequence time t (the defaults when there are none). The sky has no
    // empty keyframe: before its first keyframe (not looping) it holds the first one's values.
    SkyKeyframe InterpolateAt(double t) const;

    BaseSkyInterface* GetBaseSkyInterface() { return this; }
    // The keyframe with that unique id, or null.
    SkyKeyframe* GetKeyframeByUniqueId(unsigned uniqueId);

    // ---- Light and atmosphere ----
    // The earth's shadow in the in-scatter integrals (on at construction; a render option, not stored).
    void SetShowEarthShadow(bool on) { showEarthShadow = on; }
    bool GetShowEarthShadow() const { return showEarthShadow; }
    // The radiance scale at sequence time t: every radiance and irradiance of the sky is relative to a
    // sun of irradiance GetMultiplier(t) at the top of the atmosphere; kDefaultMultiplier unless set, the
    // same at every time; not stored in sequences.
    //
    // The unit of light. Every light of the sky, the clouds, the ground and the scene is in one unit, in
    // which the sun's irradiance at the top of the atmosphere is kDefaultMultiplier (2.5). That number makes
    // the frame's exposure 1 (and sky brightness 1) the exposure of a photograph of a sunlit scene (the
    // "sunny 16" rule): the HDR renderer shows an exposed radiance r as the filmic curve of r, sRGB encoded,
    // and an 18% grey card under the clear noon sun, which gets about 0.9 of the sun's irradiance from the
    // sun and the sky, has r = 0.18 x 0.9 x 2.5 / pi = 0.13, which shows as middle grey (sRGB 116). The sky
    // keeps its physical brightness against that card: the clear zenith at noon is about a third of it.
    static constexpr float kDefaultMultiplier = 2.5f;
    float GetMultiplier(float t) const;
    void SetMultiplier(float multiplier); // finite and above 0, else ignored
    // The atmosphere now: the default parameters with the interpolated keyframe's haze (in steps of
    // 1/64, so that tables follow a slowly changing haze step by step) and the earth-shadow setting.
    AtmosphereParameters GetAtmosphereParameters() const;
    // The double-precision model of that atmosphere, its tables built (again when the parameters change).
    const Atmosphere& GetAtmosphere() const;
    // The moon's irradiance at `altitudeKm` at sequence time `time`, by its phase; w is 1.
    float4 GetMoonlight(float time, float altitudeKm) const;
    // For the path from `altitudeKm` along the ray at `elevation` (radians above the level) and `azimuth`
    // (radians from the light's azimuth, towards the east of it) over `distanceMetres` (or to the ground
    // or the top of the atmosphere): rgb, the radiance the light (the sun, or the moon when `sun` is false)
    // adds along the path with the real phase functions (plus multiple scattering when `multipleScattering`)
    // divided by the radiance that single scattering with the isotropic phase function adds (1 where that
    // is 0); w, the path's transmittance (mean of the three channels). `steps` samples the path (0: 64).
    // Times GetIsotropicInscatter(elevation, w, altitudeKm) it is the path's in-scatter.
    float4 GetAnisotropicInscatterFactor(bool sun, float altitudeKm, float elevation, float azimuth,
                                         float distanceMetres, bool multipleScattering, int steps) const;

    // ---- Stars ----
    Stars& GetStars() { return stars; }
    const Stars& GetStars() const { return stars; }
    // Local sidereal time in hours (0 to 24) at sequence time t: the hour angle of the sun plus its
    // right ascension on that day.
    double GetLocalSiderealTimeHours(double t) const;
    // The direction of a star (right ascension in hours, declination in degrees) at sequence time t.
    float4 GetStarDirection(double t, float rightAscensionHours, float declinationDegrees) const;

    // Named values: floats "Time", "Latitude", "MaxAltitudeKm"; ints "StartDayOfYear",
    // "LinkKeyframeTimeAndDaytime"; then the base keyframer's.
    // The sky keyframer's own names in that order ("LinkKeyframeTimeAndDaytime" a bool); the base
    // keyframer's follow from BaseKeyframer::GetNamedValues.
    static const std::vector<NamedValue>& GetNamedValues();
    bool HasFloat(const char* name) const override;
    float GetFloat(const char* name, const Variant32* v = nullptr) const override;
    void SetFloat(const char* name, float value) override;
    bool HasInt(const char* name) const override;
    int GetInt(const char* name, const Variant32* v = nullptr) const override;
    void SetInt(const char* name, int value) override;

    void Save(Output& output) const override;
    void Load(Input& input) override;
    void SaveToText(orvel::crossplatform::TextOutput& output, bool withKeyframes = true) const override;
    void LoadFromText(orvel::crossplatform::TextInput& input) override;
    // The element of a sequence, which may be absent (null: nothing changes).
    void LoadFromText(orvel::crossplatform::TextInput* element);

    // ---- Records read aside ----
    // A sequence reads its sky record into a scratch sky keyframer and takes it from there only once
    // every record of the sequence has been read, so that the sequence loads whole or not at all.
    // ReadRecord (binary) and ReadText read the record whole or change nothing, warn, and give false
    // (ReadRecord leaves the stream after a record that is damaged inside but whole); Load and
    // LoadFromText are these without the result.
    bool ReadRecord(Input& input);
    bool ReadText(orvel::crossplatform::TextInput& input);
    // The settings the records hold (the base keyframer's and the sky's own) copied from `from`; the
    // keyframes stay. Cannot fail.
    void CopyRecordSettings(const SkyKeyframer& from) noexcept;
    // The record settings of `from` and, with `keyframes`, its keyframes (`from` gets the keyframes
    // they replace), then an Update. Cannot fail.
    void TakeRecord(SkyKeyframer& from, bool keyframes) noexcept;

    // ---- BaseSkyInterface ----
    float GetTime() const override { return float(time); }
    float4 GetDirectionToLight(float t, float altitudeKm) const override;
    float4 GetDirectionAtAltitude(float altitudeKm) const override;
    float4 GetDirectionToSun() const override;
    float4 GetDirectionToMoon() const override;
    float GetSkyBrightness() const override;
    float4 GetSkyColour() const override;
    std::pair<float, float> GetAltitudeRangeKm() const override;
    float4 GetWavelengthsNm() const override;
    float GetTemperatureKelvin(float altitudeKm) const override;
    float4 GetLightColour(float altitudeKm) const override;
    float4 GetAmbientColour(float altitudeKm) const override;
    float4 GetSunlight(float time, float altitudeKm) const override;
    float4 GetIsotropicInscatter(float elevation, float transmittance, float altitudeKm) const override;

    // The sun and the moon at any sequence time.
    float4 GetSunDirection(double t) const;
    float4 GetMoonDirection(double t) const;

protected:
    BaseKeyframe* CreateKeyframe() override;

private:
    void SetDefaults();

    OvercastCallback* overcastCallback = nullptr;
    OvercastStruct overcast;
    SkyKeyframe interpolatedKeyframe;
    SkyKeyframe templateKeyframe;

    double time = 0.5;
    float lastTimeStep = 0.0f;
    float latitudeDegrees = 45.0f;
    int startDayOfYear = 171; // 21 June
    bool linkKeyframeTimeAndDaytime = true;
    float maxAltitudeKm = 100.0f;

    int numElevations;
    int numDistances;
    float maxDistanceKm;

    bool showEarthShadow = true;
    float multiplier = kDefaultMultiplier;
    Stars stars;

    // The model of the current atmosphere, made when first asked for and again when it changes.
    mutable std::unique_ptr<Atmosphere> atmosphere;
    // The last ambient answers: a query repeats within a frame for a few altitudes.
    struct AmbientEntry
    {
        float altitudeKm = 0.0f;
        double time = 0.0;
        uint32_t checksum = 0;
        float4 value;
        bool valid = false;
    };
    mutable AmbientEntry ambientCache[8];
    mutable int ambientNext = 0;
};
} // namespace orvel::sky
