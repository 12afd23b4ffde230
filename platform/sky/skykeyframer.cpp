/*
 * Turns a time counted in days into the state of the sky. Update() blends the keyframes around
 * `time` into interpolatedKeyframe, which the temperature, haze and atmosphere queries read, while
 * sun, moon and star directions are computed from the time, the day of the year and the latitude.
 * A change to the time or the keyframes therefore reaches the blended values only at the next
 * Update(). Light queries go through GetAtmosphere(), which builds its tables on demand. Binary
 * records carry a tag and a size, and loading reads a whole record before it replaces the
 * keyframes.
 */
#include "platform/sky/skykeyframer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/textfile.h"
#include "platform/sky/binarystream.h"

namespace orvel::sky
{
namespace
{
// Values are written little-endian, so 0x464B5953 is stored as the bytes 53 59 4B 46 and the
// letters stand in reading order in the file.
constexpr uint32_t kSkyKeyframeTag = 0x464B5953u; // "SYKF"
constexpr uint32_t kSkyKeyframerTag = 0x31594B53u; // "SKY1"
constexpr int32_t kSkyKeyframerVersion = 1;
constexpr double kPi = 3.14159265358979323846;
constexpr double kEarthRadiusKm = 6378.0;
constexpr double kLunarMonthDays = 29.530588;
constexpr int kDaysPerYear = 365;

unsigned Bits(float f)
{
    unsigned u;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}

float Lerp(float a, float b, float s)
{
    return a + (b - a) * s;
}

// Because it rounds down rather than towards zero, the result for a negative x is still counted
// upwards from the whole number below: -0.25 gives 0.75.
double Fraction(double x)
{
    return x - std::floor(x);
}

float Smoothstep(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// The direction of a body with declination `dec` at hour angle `hour` seen from latitude `lat` (radians).
float4 BodyDirection(double dec, double hour, double lat)
{
    // The axes are x east, y north and z up. At hour angle 0 the east part vanishes and the body
    // stands on the meridian; a positive hour angle makes east negative, which is the western,
    // afternoon side.
    const double east = -std::cos(dec) * std::sin(hour);
    const double north = std::cos(lat) * std::sin(dec) - std::sin(lat) * std::cos(dec) * std::cos(hour);
    const double up = std::sin(lat) * std::sin(dec) + std::cos(lat) * std::cos(dec) * std::cos(hour);
    const double l = std::sqrt(east * east + north * north + up * up);
    return float4(float(east / l), float(north / l), float(up / l), 0.0f);
}

// Writes a size field patched after the body (the size counts from the field to the end).
struct SizePatch
{
    // The position is taken before the placeholder is written, so the stored size includes its own
    // four bytes.
    explicit SizePatch(Output& o) : output(o), position(o.GetWritePosition()) { o.WriteValue(int32_t(0)); }
    // Runs when the enclosing Save() returns, after the whole body was written. A field at 100
    // with the body ending at 136 gets the value 36. The write position then returns to the end so
    // that the next record follows on. When the position is unknown (-1) nothing is patched.
    ~SizePatch()
    {
        const int64_t end = output.GetWritePosition();
        if (position >= 0 && end >= position && output.SeekWrite(position))
        {
            output.WriteValue(int32_t(end - position));
            output.SeekWrite(end);
        }
    }
    Output& output;
    int64_t position;
};
} // namespace

// ---- SkyKeyframe ----

unsigned SkyKeyframe::GetPropertiesChecksum() const
{
    // Adds the raw bit patterns with unsigned wrap-around, so any change to a single field changes
    // the sum, however small the change is.
    return Bits(time) + Bits(daytime) + Bits(seaLevelTemperatureK) + Bits(haze) + Bits(fogHeightKm) +
           Bits(fogScaleHeightKm) + Bits(fogDensity);
}

// The order of the fields is the file format: Read() takes them back in the same order. New fields
// belong at the end, where a reader that does not know them skips them by the size.
void SkyKeyframe::Save(Output& output) const
{
    output.WriteValue(kSkyKeyframeTag);
    SizePatch patch(output);
    output.WriteValue(time);
    output.WriteValue(daytime);
    output.WriteValue(seaLevelTemperatureK);
    output.WriteValue(haze);
    output.WriteValue(fogHeightKm);
    output.WriteValue(fogScaleHeightKm);
    output.WriteValue(fogDensity);
}

bool SkyKeyframe::Read(Input& input)
{
    uint32_t tag = 0;
    if (!input.ReadValue(tag) || tag != kSkyKeyframeTag)
        return false;
    const int64_t sizePosition = input.GetReadPosition();
    int32_t size = 0;
    // Reading goes into a copy, so a record that ends halfway leaves this keyframe with its old
    // values.
    SkyKeyframe k(*this);
    const bool ok = input.ReadValue(size) && input.ReadValue(k.time) && input.ReadValue(k.daytime) &&
                    input.ReadValue(k.seaLevelTemperatureK) && input.ReadValue(k.haze) &&
                    input.ReadValue(k.fogHeightKm) && input.ReadValue(k.fogScaleHeightKm) &&
                    input.ReadValue(k.fogDensity);
    if (!ok || size < 0)
        return false;
    // Skips whatever the record holds beyond the known fields. The size counts from its own
    // position, so the record ends at sizePosition + size.
    if (sizePosition >= 0 && input.GetReadPosition() < sizePosition + size && !input.SeekRead(sizePosition + size))
        return false;
    *this = k;
    // The copy was made from this keyframe and still carries the checksum of the old values.
    checksum = 0;
    return true;
}

void SkyKeyframe::Load(Input& input, orvel::base::MemoryInterface*)
{
    Read(input);
}

void SkyKeyframe::LoadFromText(orvel::crossplatform::TextInput& input)
{
    // Each value falls back to the present one, so a name absent from the text leaves its field
    // unchanged.
    BaseKeyframe::LoadFromText(input);
    daytime = input.GetFloat("daytime", daytime);
    seaLevelTemperatureK = input.GetFloat("seaLevelTemperatureK", seaLevelTemperatureK);
    haze = input.GetFloat("haze", haze);
    fogHeightKm = input.GetFloat("fogHeightKm", fogHeightKm);
    fogScaleHeightKm = input.GetFloat("fogScaleHeightKm", fogScaleHeightKm);
    fogDensity = input.GetFloat("fogDensity", fogDensity);
    checksum = 0;
}

void SkyKeyframe::SaveToText(orvel::crossplatform::TextOutput& output) const
{
    BaseKeyframe::SaveToText(output);
    output.SetFloat("daytime", daytime);
    output.SetFloat("seaLevelTemperatureK", seaLevelTemperatureK);
    output.SetFloat("haze", haze);
    output.SetFloat("fogHeightKm", fogHeightKm);
    output.SetFloat("fogScaleHeightKm", fogScaleHeightKm);
    output.SetFloat("fogDensity", fogDensity);
}

namespace
{
struct SkyKeyframeName
{
    const char* name;
    float SkyKeyframe::*field;
};

// The one table behind HasFloat, GetFloat, SetFloat and GetNamedValues: a field added here is
// answered by all four. Saving and loading list their fields separately.
const SkyKeyframeName kSkyKeyframeNames[] = {
    {"daytime", &SkyKeyframe::daytime},
    {"seaLevelTemperatureK", &SkyKeyframe::seaLevelTemperatureK},
    {"haze", &SkyKeyframe::haze},
    {"fogHeightKm", &SkyKeyframe::fogHeightKm},
    {"fogScaleHeightKm", &SkyKeyframe::fogScaleHeightKm},
    {"fogDensity", &SkyKeyframe::fogDensity},
};

// Returns the address of the named field, or null when the name is not in the table; callers then
// ask BaseKeyframe. The const callers cast constness away only to share this lookup and do not
// write through the pointer.
float* SkyKeyframeField(SkyKeyframe& k, const char* name)
{
    for (const SkyKeyframeName& entry : kSkyKeyframeNames)
        if (NamesEqual(name, entry.name))
            return &(k.*entry.field);
    return nullptr;
}
} // namespace

const std::vector<NamedValue>& SkyKeyframe::GetNamedValues()
{
    static const std::vector<NamedValue> list = [] {
        std::vector<NamedValue> names;
        for (const SkyKeyframeName& entry : kSkyKeyframeNames)
            names.push_back({entry.name, NamedValue::Float});
        return names;
    }();
    return list;
}

bool SkyKeyframe::HasFloat(const char* name) const
{
    return SkyKeyframeField(const_cast<SkyKeyframe&>(*this), name) || BaseKeyframe::HasFloat(name);
}

float SkyKeyframe::GetFloat(const char* name) const
{
    if (const float* f = SkyKeyframeField(const_cast<SkyKeyframe&>(*this), name))
        return *f;
    return BaseKeyframe::GetFloat(name);
}

void SkyKeyframe::SetFloat(const char* name, float value)
{
    if (float* f = SkyKeyframeField(*this, name))
    {
        *f = value;
        checksum = 0;
        return;
    }
    BaseKeyframe::SetFloat(name, value);
}

// Sets the blended properties only; time, checksum and uniqueId stay as they were, and
// InterpolateAt() sets the first two itself.
void SkyKeyframe::Blend(const SkyKeyframe& a, const SkyKeyframe& b, float s)
{
    float d1 = a.daytime, d2 = b.daytime;
    // From 0.9 to 0.1 the end becomes 1.1, so a quarter of the way gives 0.95 and three quarters
    // give 1.05, which Fraction() turns into 0.05. Without the added day the sun would run
    // backwards through noon. Equal daytimes stay put.
    if (d2 < d1)
        d2 += 1.0f; // the time of day only moves forward
    daytime = float(Fraction(Lerp(d1, d2, s)));
    seaLevelTemperatureK = Lerp(a.seaLevelTemperatureK, b.seaLevelTemperatureK, s);
    haze = Lerp(a.haze, b.haze, s);
    fogHeightKm = Lerp(a.fogHeightKm, b.fogHeightKm, s);
    fogScaleHeightKm = Lerp(a.fogScaleHeightKm, b.fogScaleHeightKm, s);
    fogDensity = Lerp(a.fogDensity, b.fogDensity, s);
}

// ---- SkyKeyframer ----

SkyKeyframer::SkyKeyframer(orvel::base::MemoryInterface* memory, AtmosphericScatteringInterface*, int elevations,
                           int distances, float maxDistance)
    : BaseKeyframer(memory), numElevations(elevations), numDistances(distances), maxDistanceKm(maxDistance)
{
    New();
}

SkyKeyframer::~SkyKeyframer()
{
    // Must happen here, while the keyframer's own part of the object still exists.
    ClearKeyframes();
}

BaseKeyframe* SkyKeyframer::CreateKeyframe()
{
    SkyKeyframe* k = NewKeyframe<SkyKeyframe>();
    if (k)
    {
        // The assignment from the template copies its uniqueId too, so the fresh id is saved first
        // and put back. Otherwise new keyframes would share one id and GetKeyframeByUniqueId()
        // could not tell them apart.
        const unsigned id = k->uniqueId;
        *k = templateKeyframe;
        k->uniqueId = id;
    }
    return k;
}

void SkyKeyframer::SetDefaults()
{
    time = 0.5;
    lastTimeStep = 0.0f;
    latitudeDegrees = 45.0f;
    startDayOfYear = 171;
    linkKeyframeTimeAndDaytime = true;
    maxAltitudeKm = 100.0f;
    templateKeyframe = SkyKeyframe();
    interpolatedKeyframe = templateKeyframe;
}

void SkyKeyframer::New()
{
    ClearKeyframes();
    RestoreSettings(Settings());
    SetDefaults();
    Reset();
}

void SkyKeyframer::Reset()
{
    textureCycle = 0;
    subdivisionBaseIndex = -1;
    // Equal start and end mark the subdivision as not calculated; Update() calculates the times
    // when it finds the interval empty.
    realtimeSubdivisionStart = realtimeSubdivisionEnd = 0.0;
    lastTimeStep = 0.0f;
    overcast = OvercastStruct();
}

void SkyKeyframer::TimeStep(float step)
{
    if (!std::isfinite(step))
    {
        ORVEL_WARN_ONCE_BREAK("SkyKeyframer::TimeStep: a step that is not a finite number is ignored.");
        return;
    }
    // Only the time and the last step change here; interpolatedKeyframe follows at the next
    // Update().
    time += double(step);
    lastTimeStep = step;
}

void SkyKeyframer::SetTime(double t)
{
    if (std::isfinite(t))
        time = t;
}

void SkyKeyframer::SetMaxAltitudeKm(float km)
{
    if (std::isfinite(km) && km > 0.0f)
        maxAltitudeKm = km;
}

void SkyKeyframer::SetLatitudeDegrees(float degrees)
{
    // The finite test is needed before the clamp, because a NaN would pass through std::clamp
    // unchanged.
    if (std::isfinite(degrees))
        latitudeDegrees = std::clamp(degrees, -90.0f, 90.0f);
}

void SkyKeyframer::SetStartDayOfYear(int day)
{
    // The remainder of a negative day is negative in C++, so a year is added before the second
    // remainder: -1 becomes 364 and 365 becomes 0. The result lies in 0 to 364.
    startDayOfYear = ((day % kDaysPerYear) + kDaysPerYear) % kDaysPerYear;
}

// Starts from the template, which is the whole answer when there are no keyframes. With only one
// of the two neighbours present, that keyframe is blended with itself and so gives its own values.
SkyKeyframe SkyKeyframer::InterpolateAt(double t) const
{
    SkyKeyframe result = templateKeyframe;
    const KeyframeInterpolation ki = GetKeyframeInterpolation(t);
    const auto* k1 = static_cast<const SkyKeyframe*>(GetKeyframe(ki.index));
    const auto* k2 = static_cast<const SkyKeyframe*>(GetKeyframe(ki.index + 1));
    if (k1 && k2)
        result.Blend(*k1, *k2, ki.interpolation);
    else if (k1 || k2)
        result.Blend(k1 ? *k1 : *k2, k1 ? *k1 : *k2, 0.0f);
    result.time = float(t);
    result.checksum = 0;
    return result;
}

void SkyKeyframer::Update()
{
    if (realtimeSubdivisionEnd - realtimeSubdivisionStart <= 0.0)
        CalcRealtimeSubdivisionTimes();
    if (!keyframesSorted)
        SortKeyframes();
    // The blend is built from the template and would bring the template's id with it, so the id of
    // interpolatedKeyframe is kept across the assignment.
    const unsigned id = interpolatedKeyframe.uniqueId;
    interpolatedKeyframe = InterpolateAt(time);
    interpolatedKeyframe.uniqueId = id;
    subdivisionUpdateTime = time;
    overcast = overcastCallback ? overcastCallback->GetOvercastData(time) : OvercastStruct();
    // The callback's value is made finite before the clamp, so the sky brightness and colour can
    // rely on an overcast between 0 and 1.
    if (!std::isfinite(overcast.overcast))
        overcast.overcast = 0.0f;
    overcast.overcast = std::clamp(overcast.overcast, 0.0f, 1.0f);
}

float SkyKeyframer::GetDaytime(double t) const
{
    if (!std::isfinite(t))
        return 0.5f;
    // When linked, the fraction of the time is the time of day: 3.75 gives 0.75 and the keyframes'
    // daytime is not consulted. Otherwise the daytime is blended from the keyframes at t, without
    // touching interpolatedKeyframe.
    if (linkKeyframeTimeAndDaytime)
        return float(Fraction(t));
    return InterpolateAt(t).daytime;
}

float4 SkyKeyframer::GetSunDirection(double t) const
{
    if (!std::isfinite(t))
        t = time;
    const double daytime = GetDaytime(t);
    // Whole days of t advance the date, and the time of day adds its fraction.
    const double day = double(startDayOfYear) + std::floor(t) + daytime;
    // The tilt follows a cosine over the year. At noon on day 171 the argument is 181.5 / 365 of a
    // turn, nearly half, so the cosine is close to -1 and the declination close to +23.44 degrees.
    const double declination = -23.44 * kPi / 180.0 * std::cos(2.0 * kPi * (day + 10.0) / kDaysPerYear);
    // Noon (0.5) is hour angle 0 and a daytime of 0.75 is a quarter turn, which puts the sun on
    // the western side.
    const double hourAngle = 2.0 * kPi * (daytime - 0.5);
    return BodyDirection(declination, hourAngle, double(latitudeDegrees) * kPi / 180.0);
}

float4 SkyKeyframer::GetMoonDirection(double t) const
{
    if (!std::isfinite(t))
        t = time;
    const double daytime = GetDaytime(t);
    const double day = double(startDayOfYear) + std::floor(t) + daytime;
    // The phase runs from 0 to 1 over a lunar month, starting from 0 at day 0. At phase 0 the moon
    // has the sun's declination and hour angle; at 0.5 the declination changes sign and the hour
    // angle lags by half a turn, so the moon stands opposite the sun.
    const double phase = Fraction(day / kLunarMonthDays);
    const double sunDeclination = -23.44 * kPi / 180.0 * std::cos(2.0 * kPi * (day + 10.0) / kDaysPerYear);
    const double declination = sunDeclination * std::cos(2.0 * kPi * phase);
    const double hourAngle = 2.0 * kPi * (daytime - 0.5 - phase);
    return BodyDirection(declination, hourAngle, double(latitudeDegrees) * kPi / 180.0);
}

// Gives the sun while it is above the horizon seen from this altitude, and otherwise the moon,
// even when the moon is itself below the horizon.
float4 SkyKeyframer::GetDirectionToLight(float t, float altitudeKm) const
{
    const float4 sun = GetSunDirection(t);
    double h = std::isfinite(altitudeKm) ? std::max(0.0, double(altitudeKm)) : 0.0;
    // From higher up the horizon lies below the level. At 10 km, acos(6378 / 6388) is about 0.056
    // radians or 3.2 degrees, so the sun still counts as up when it is 3 degrees below the level.
    // At altitude 0 the dip is 0.
    const double dip = std::acos(kEarthRadiusKm / (kEarthRadiusKm + h));
    if (std::asin(std::clamp(double(sun.z), -1.0, 1.0)) > -dip)
        return sun;
    return GetMoonDirection(t);
}

float4 SkyKeyframer::GetDirectionAtAltitude(float altitudeKm) const
{
    return GetDirectionToLight(float(time), altitudeKm);
}

float4 SkyKeyframer::GetDirectionToSun() const
{
    return GetSunDirection(time);
}

float4 SkyKeyframer::GetDirectionToMoon() const
{
    return GetMoonDirection(time);
}

float SkyKeyframer::GetSkyBrightness() const
{
    // z is the sine of the sun's elevation. The brightness is 0 up to -0.1, 1 from 0.2 on, and 0.5
    // at the midpoint 0.05. A full overcast then takes away 70 percent of it.
    const float day = Smoothstep(-0.1f, 0.2f, GetDirectionToSun().z);
    return day * (1.0f - 0.7f * overcast.overcast);
}

float4 SkyKeyframer::GetSkyColour() const
{
    const float brightness = GetSkyBrightness();
    const float grey = overcast.overcast;
    const float haze = std::clamp(interpolatedKeyframe.haze, 0.0f, 1.0f);
    const float4 clear(0.35f, 0.55f, 1.0f, 0.0f);
    const float4 dull(0.6f, 0.62f, 0.65f, 0.0f);
    // The larger of the two decides, so haze under an overcast sky does not grey the colour twice.
    const float mix = std::max(grey, haze);
    float4 c = (clear * (1.0f - mix) + dull * mix) * brightness;
    const float night = 0.02f; // starlight and moonlight
    // Added after the scaling by brightness, so the sky keeps a faint bluish colour when the
    // brightness is 0.
    c = c + float4(night, night, night * 1.5f, 0.0f);
    // The fourth component carries the brightness and has to be set last, since the arithmetic
    // above also runs over w.
    c.w = brightness;
    return c;
}

std::pair<float, float> SkyKeyframer::GetAltitudeRangeKm() const
{
    return {maxAltitudeKm, 0.0f};
}

float4 SkyKeyframer::GetWavelengthsNm() const
{
    return float4(645.0f, 510.0f, 440.0f, 0.0f);
}

float SkyKeyframer::GetTemperatureKelvin(float altitudeKm) const
{
    const float t0 = std::isfinite(interpolatedKeyframe.seaLevelTemperatureK) ? interpolatedKeyframe.seaLevelTemperatureK
                                                                               : 288.15f;
    const float h = std::isfinite(altitudeKm) ? altitudeKm : 0.0f;
    float t;
    // The layers meet without a jump: 6.5 K per km over 11 km is 71.5 K, and the 12 km from 20 to
    // 32 warm by 1 K each, which leaves 59.5 K. With 288.15 K at sea level, 25 km gives 221.65 K.
    // Above 32 km the value stays constant.
    if (h <= 11.0f)
        t = t0 - 6.5f * h;
    else if (h <= 20.0f)
        t = t0 - 71.5f;
    else if (h <= 32.0f)
        t = t0 - 71.5f + (h - 20.0f);
    else
        t = t0 - 59.5f;
    return std::max(t, 2.7f);
}

// ---- Light and atmosphere ----

SkyKeyframe* SkyKeyframer::GetKeyframeByUniqueId(unsigned uniqueId)
{
    // The cast relies on the list holding nothing but SkyKeyframe objects, which is what
    // CreateKeyframe() and ReadRecord() make. An unknown id gives null.
    for (BaseKeyframe* k : keyframes)
        if (k && k->uniqueId == uniqueId)
            return static_cast<SkyKeyframe*>(k);
    return nullptr;
}

float SkyKeyframer::GetMultiplier(float) const
{
    // One factor holds for the whole sequence, so the time argument has no influence.
    return multiplier;
}

void SkyKeyframer::SetMultiplier(float m)
{
    if (std::isfinite(m) && m > 0.0f)
        multiplier = m;
}

AtmosphereParameters SkyKeyframer::GetAtmosphereParameters() const
{
    AtmosphereParameters p;
    const float haze = std::isfinite(interpolatedKeyframe.haze) ? std::clamp(interpolatedKeyframe.haze, 0.0f, 1.0f)
                                                                : 0.0f;
    // Haze is rounded to steps of 1/64 so that a slowly changing value does not rebuild the tables
    // at every update. Both 0.300 and 0.302 become 19/64 = 0.296875.
    p.haze = std::round(double(haze) * 64.0) / 64.0;
    p.earthShadow = showEarthShadow;
    return p;
}

// Builds the atmosphere at first use and again when the parameters differ. The rebuild destroys
// the previous object, so a reference obtained earlier must not be kept across a change of haze or
// earth shadow.
const Atmosphere& SkyKeyframer::GetAtmosphere() const
{
    const AtmosphereParameters p = GetAtmosphereParameters();
    if (!atmosphere || atmosphere->GetParameters() != p)
    {
        atmosphere = std::make_unique<Atmosphere>(p);
        // The CPU's tables serve light queries: fewer samples than the shaders' are enough there.
        atmosphere->BuildTables(8, 8, 24);
        // The cached ambient colours were computed from the tables just replaced.
        for (AmbientEntry& e : ambientCache)
            e.valid = false;
    }
    return *atmosphere;
}

namespace
{
float4 ToFloat4(const Rgb& c, float scale)
{
    return float4(float(c.r * scale), float(c.g * scale), float(c.b * scale), 1.0f);
}

// The moon's phase angle: the angle at the moon between the sun and the observer.
double MoonPhaseAngle(const float4& sun, const float4& moon)
{
    // The minus sign turns the direction to the moon into the direction from the moon to the
    // observer. With sun and moon opposite, the dot product is -1 and the angle 0 (full moon); in
    // the same direction the angle is pi (new moon). The clamp keeps rounding from pushing acos
    // out of its domain.
    return std::acos(std::clamp(-double(dot3(sun, moon)), -1.0, 1.0));
}
} // namespace

float4 SkyKeyframer::GetSunlight(float t, float altitudeKm) const
{
    const Atmosphere& a = GetAtmosphere();
    const double h = std::isfinite(altitudeKm) ? std::max(0.0, double(altitudeKm)) : 0.0;
    const float4 sun = GetSunDirection(t);
    // The table is entered with the distance from the planet's centre and the sine of the sun's
    // elevation, hence the ground radius added to the altitude.
    return ToFloat4(a.SunTransmittanceFromTable(a.GroundRadius() + h, sun.z), GetMultiplier(t));
}

float4 SkyKeyframer::GetMoonlight(float t, float altitudeKm) const
{
    const Atmosphere& a = GetAtmosphere();
    const double h = std::isfinite(altitudeKm) ? std::max(0.0, double(altitudeKm)) : 0.0;
    const float4 sun = GetSunDirection(t), moon = GetMoonDirection(t);
    const double factor = MoonIrradianceFactor(MoonPhaseAngle(sun, moon));
    // Moonlight crosses the air just as sunlight does, so the same table serves with the moon's
    // elevation, and the phase factor then scales it.
    return ToFloat4(a.SunTransmittanceFromTable(a.GroundRadius() + h, moon.z) * factor, GetMultiplier(t));
}

float4 SkyKeyframer::GetLightColour(float altitudeKm) const
{
    const float4 sun = GetSunDirection(time);
    if (GetDirectionToLight(float(time), altitudeKm) == sun)
        return GetSunlight(float(time), altitudeKm);
    return GetMoonlight(float(time), altitudeKm);
}

float4 SkyKeyframer::GetAmbientColour(float altitudeKm) const
{
    // Must come before the cache is searched, because a rebuild in this call invalidates the
    // entries.
    const Atmosphere& a = GetAtmosphere();
    const float alt = std::isfinite(altitudeKm) ? std::max(0.0f, altitudeKm) : 0.0f;
    const uint32_t checksum = a.GetParameters().Checksum() + Bits(multiplier);
    for (const AmbientEntry& e : ambientCache)
        if (e.valid && e.altitudeKm == alt && e.time == time && e.checksum == checksum)
            return e.value;
    const float4 sun = GetSunDirection(time), moon = GetMoonDirection(time);
    const double s[3] = {sun.x, sun.y, sun.z}, m[3] = {moon.x, moon.y, moon.z};
    Rgb E = a.SkyIrradiance(alt, s, 6, 16);
    const double moonFactor = MoonIrradianceFactor(MoonPhaseAngle(sun, moon));
    // The second irradiance integral is left out when the moon gives no light or stands well below
    // the level.
    if (moonFactor > 0.0 && moon.z > -0.2f)
        E += a.SkyIrradiance(alt, m, 6, 16) * moonFactor;
    AmbientEntry& e = ambientCache[ambientNext];
    // The slots are used in turn, so once the cache is full the entry stored longest ago is
    // overwritten.
    ambientNext = (ambientNext + 1) % int(std::size(ambientCache));
    e = AmbientEntry{alt, time, checksum, ToFloat4(E, GetMultiplier(float(time))), true};
    return e.value;
}

namespace
{
// The unit direction at `elevation` above the level and `azimuth` from the azimuth of `light`, turning
// from north towards east.
void PathDirection(const float4& light, double elevation, double azimuth, double out[3])
{
    // A light straight overhead or underfoot has no azimuth, so north is taken. Otherwise azimuth
    // 0 faces the light: for a light due east, atan2(1, 0) is a quarter turn and the result points
    // east.
    const double lightAzimuth = (light.x == 0.0f && light.y == 0.0f) ? 0.0 : std::atan2(light.x, light.y);
    const double phi = lightAzimuth + azimuth;
    out[0] = std::cos(elevation) * std::sin(phi);
    out[1] = std::cos(elevation) * std::cos(phi);
    out[2] = std::sin(elevation);
}
} // namespace

// Finds how far one must look towards the sun's azimuth for the mean transmittance to fall to the
// given value, then integrates the inscatter over that length. A transmittance of 1 means a path
// of no length, and so no light.
float4 SkyKeyframer::GetIsotropicInscatter(float elevation, float transmittance, float altitudeKm) const
{
    const Atmosphere& a = GetAtmosphere();
    const float4 sun = GetSunDirection(time);
    const double s[3] = {sun.x, sun.y, sun.z};
    const double alt = std::isfinite(altitudeKm) ? std::max(0.0, double(altitudeKm)) : 0.0;
    double v[3];
    PathDirection(sun, std::isfinite(elevation) ? elevation : 0.0, 0.0, v);
    const double target = std::isfinite(transmittance) ? std::clamp(double(transmittance), 0.0, 1.0) : 0.0;
    if (target >= 1.0)
        return float4(0.0f, 0.0f, 0.0f, 1.0f);
    // The length at which the mean transmittance falls to the target, by bisection on the optical depth.
    const double r = a.GroundRadius() + alt;
    // The longest possible path, to the ground or to the top of the atmosphere. If the air along
    // it never gets as opaque as the target, the whole path is used.
    const double boundary = a.RayHitsGround(r, v[2]) ? a.DistanceToGround(r, v[2]) : a.DistanceToTop(r, v[2]);
    auto meanT = [&](double length) { return Exp(a.OpticalDepth(r, v[2], length, 64) * -1.0).Mean(); };
    double length = boundary;
    if (meanT(boundary) < target)
    {
        double lo = 0.0, hi = boundary;
        // Transmittance falls with length, so a midpoint that is still too clear becomes the lower
        // end. Forty halvings shrink even 1000 km to about a millionth of a metre.
        for (int i = 0; i < 40; ++i)
        {
            const double mid = 0.5 * (lo + hi);
            (meanT(mid) > target ? lo : hi) = mid;
        }
        length = 0.5 * (lo + hi);
    }
    const PathIntegral p = a.IntegratePath(alt, v, s, length, 64, false);
    return ToFloat4(p.isotropic, GetMultiplier(float(time)));
}

float4 SkyKeyframer::GetAnisotropicInscatterFactor(bool sun, float altitudeKm, float elevation, float azimuth,
                                                   float distanceMetres, bool multipleScattering, int steps) const
{
    const Atmosphere& a = GetAtmosphere();
    const float4 light = sun ? GetSunDirection(time) : GetMoonDirection(time);
    const double l[3] = {light.x, light.y, light.z};
    const double alt = std::isfinite(altitudeKm) ? std::max(0.0, double(altitudeKm)) : 0.0;
    double v[3];
    PathDirection(light, std::isfinite(elevation) ? elevation : 0.0, std::isfinite(azimuth) ? azimuth : 0.0, v);
    const double length = std::isfinite(distanceMetres) ? std::max(0.0, double(distanceMetres)) / 1000.0 : 0.0;
    // The distance was converted from metres to kilometres above. The step count is bounded too: 0
    // or less means 64, and 10000 becomes 4096.
    const PathIntegral p = a.IntegratePath(alt, v, l, length, steps > 0 ? std::min(steps, 4096) : 64, false);
    const double nu = v[0] * l[0] + v[1] * l[1] + v[2] * l[2];
    // The light's direction is constant along the path, so the angle to it is as well, and the
    // phase functions can be applied once after the integration.
    Rgb aniso = p.rayleighNoPhase * Atmosphere::RayleighPhase(nu) +
                p.mieNoPhase * Atmosphere::CornetteShanksPhase(nu, a.GetParameters().miePhaseG);
    if (multipleScattering)
        aniso += p.multiple;
    // The first three components are ratios to the isotropic inscatter: 0.06 over 0.04 gives 1.5.
    // A channel without isotropic light keeps 1, which avoids a division by zero. The fourth holds
    // the path's mean transmittance.
    float4 f(1.0f, 1.0f, 1.0f, float(p.transmittance.Mean()));
    for (int c = 0; c < 3; ++c)
        if (p.isotropic[c] > 0.0)
            f[c] = float(aniso[c] / p.isotropic[c]);
    return f;
}

// ---- Stars ----

double SkyKeyframer::GetLocalSiderealTimeHours(double t) const
{
    if (!std::isfinite(t))
        t = time;
    const double daytime = GetDaytime(t);
    const double day = double(startDayOfYear) + std::floor(t) + daytime;
    // The sun's ecliptic longitude, consistent with the declination of GetSunDirection.
    const double lambda = 2.0 * kPi * (day - 81.25) / kDaysPerYear;
    const double obliquity = 23.44 * kPi / 180.0;
    // Projects the ecliptic longitude onto the equator; atan2 keeps the right quadrant all through
    // the year.
    const double sunRa = std::atan2(std::cos(obliquity) * std::sin(lambda), std::cos(lambda));
    const double sunHourAngle = 2.0 * kPi * (daytime - 0.5);
    // Sidereal time is the hour angle of a body plus its right ascension. On day 81.25 the sun's
    // right ascension is 0; its daytime 0.25 is an hour angle of minus a quarter turn, so the
    // fraction is 0.75 and the result 18 hours.
    return Fraction((sunHourAngle + sunRa) / (2.0 * kPi)) * 24.0;
}

float4 SkyKeyframer::GetStarDirection(double t, float raHours, float decDegrees) const
{
    // Twelve hours are half a turn. A star whose right ascension equals the sidereal time gets
    // hour angle 0 and stands on the meridian.
    const double hourAngle = (GetLocalSiderealTimeHours(t) - double(raHours)) * kPi / 12.0;
    return BodyDirection(double(decDegrees) * kPi / 180.0, hourAngle, double(latitudeDegrees) * kPi / 180.0);
}

// ---- Named values ----

const std::vector<NamedValue>& SkyKeyframer::GetNamedValues()
{
    // HasFloat() and HasInt() answer from this list, while the getters and setters compare the
    // names themselves, so a new name needs a branch there as well.
    static const std::vector<NamedValue> list = {
        {"Time", NamedValue::Float},
        {"Latitude", NamedValue::Float},
        {"MaxAltitudeKm", NamedValue::Float},
        {"StartDayOfYear", NamedValue::Int},
        {"LinkKeyframeTimeAndDaytime", NamedValue::Bool},
    };
    return list;
}

namespace
{
// Whether the sky keyframer's own list holds a name of that kind (Bool counts as an int).
bool IsSkyName(const char* name, bool isFloat)
{
    for (const NamedValue& v : SkyKeyframer::GetNamedValues())
        if ((v.kind == NamedValue::Float) == isFloat && NamesEqual(name, v.name))
            return true;
    return false;
}
} // namespace

bool SkyKeyframer::HasFloat(const char* name) const
{
    return IsSkyName(name, true) || BaseKeyframer::HasFloat(name);
}

float SkyKeyframer::GetFloat(const char* name, const Variant32* v) const
{
    if (NamesEqual(name, "Time"))
        return float(time);
    if (NamesEqual(name, "Latitude"))
        return latitudeDegrees;
    if (NamesEqual(name, "MaxAltitudeKm"))
        return maxAltitudeKm;
    return BaseKeyframer::GetFloat(name, v);
}

void SkyKeyframer::SetFloat(const char* name, float value)
{
    // Goes through the setters, so a named value gets the same checks: a latitude of 120 becomes
    // 90, and a time that is not finite is ignored.
    if (NamesEqual(name, "Time"))
        SetTime(value);
    else if (NamesEqual(name, "Latitude"))
        SetLatitudeDegrees(value);
    else if (NamesEqual(name, "MaxAltitudeKm"))
        SetMaxAltitudeKm(value);
    else
        BaseKeyframer::SetFloat(name, value);
}

bool SkyKeyframer::HasInt(const char* name) const
{
    return IsSkyName(name, false) || BaseKeyframer::HasInt(name);
}

int SkyKeyframer::GetInt(const char* name, const Variant32* v) const
{
    if (NamesEqual(name, "StartDayOfYear"))
        return startDayOfYear;
    if (NamesEqual(name, "LinkKeyframeTimeAndDaytime"))
        return linkKeyframeTimeAndDaytime ? 1 : 0;
    return BaseKeyframer::GetInt(name, v);
}

void SkyKeyframer::SetInt(const char* name, int value)
{
    if (NamesEqual(name, "StartDayOfYear"))
        SetStartDayOfYear(value);
    else if (NamesEqual(name, "LinkKeyframeTimeAndDaytime"))
        linkKeyframeTimeAndDaytime = value != 0;
    else
        BaseKeyframer::SetInt(name, value);
}

// ---- Records ----

void SkyKeyframer::Save(Output& output) const
{
    BaseKeyframer::Save(output);
    output.WriteValue(kSkyKeyframerTag);
    // Declared after the tag and alive until the keyframes are written, so the size covers them
    // too. Without keyframes it is 36: 4 for the size, 4 for the version, 8 for the time and five
    // fields of 4 bytes.
    SizePatch patch(output);
    output.WriteValue(kSkyKeyframerVersion);
    output.WriteValue(time);
    output.WriteValue(latitudeDegrees);
    output.WriteValue(int32_t(startDayOfYear));
    output.WriteValue(int32_t(linkKeyframeTimeAndDaytime ? 1 : 0));
    output.WriteValue(maxAltitudeKm);
    output.WriteValue(int32_t(keyframes.size()));
    for (const BaseKeyframe* k : keyframes)
        k->Save(output);
}

void SkyKeyframer::Load(Input& input)
{
    ReadRecord(input);
}

bool SkyKeyframer::ReadRecord(Input& input)
{
    if (!input.good())
        return false;
    // The base's settings come first in the record; a damaged sky part puts them back too.
    const Settings before = GetSettings();
    BaseKeyframer::Load(input);
    uint32_t tag = 0;
    if (!input.ReadValue(tag) || tag != kSkyKeyframerTag)
    {
        RestoreSettings(before);
        ORVEL_WARN("SkyKeyframer::Load: no sky record; the sky is unchanged.");
        return false;
    }
    const int64_t sizePosition = input.GetReadPosition();
    int32_t size = 0, version = 0, day = 0, link = 0, count = 0;
    double t = 0.0;
    float latitude = 0.0f, maxAltitude = 0.0f;
    // Remembered apart from ok, because a known size is what allows skipping the record when a
    // later field or keyframe fails.
    const bool sizeRead = input.ReadValue(size) && size >= 0;
    bool ok = sizeRead && input.ReadValue(version) && input.ReadValue(t) && input.ReadValue(latitude) &&
              input.ReadValue(day) && input.ReadValue(link) && input.ReadValue(maxAltitude) &&
              input.ReadValue(count) && count >= 0;
    // Every keyframe is read, and its memory taken, before anything changes, so a damaged record or
    // one that runs out of memory leaves the sky as it was.
    std::vector<SkyKeyframe> loaded;
    std::vector<SkyKeyframe*> made;
    bool outOfMemory = false;
    try
    {
        // The list grows as keyframes are actually read, so a count far larger than the data stops
        // at the first failed read instead of reserving memory for it.
        for (int32_t i = 0; ok && i < count; ++i)
        {
            SkyKeyframe k;
            ok = k.Read(input);
            if (ok)
                loaded.push_back(k);
        }
        if (ok)
        {
            // Room in this list is taken first, so the push_back below cannot throw and lose a
            // keyframe that was just made.
            made.reserve(loaded.size());
            for (size_t i = 0; i < loaded.size(); ++i)
            {
                SkyKeyframe* copy = NewKeyframe<SkyKeyframe>();
                if (!copy)
                    throw std::bad_alloc();
                made.push_back(copy);
            }
            keyframes.reserve(made.size());
        }
    }
    catch (const std::bad_alloc&)
    {
        ok = false;
        outOfMemory = true;
        // These keyframes are not in the keyframer's list yet, so nothing else would release them.
        for (SkyKeyframe* k : made)
            DestroyKeyframe(k);
    }
    if (!ok)
    {
        RestoreSettings(before);
        if (outOfMemory)
            ORVEL_WARN("SkyKeyframer::Load: out of memory; the sky is unchanged.");
        else
            ORVEL_WARN("SkyKeyframer::Load: the sky record is damaged or cut short; the sky is unchanged.");
        // A whole record damaged inside is skipped to its end, so that the records after it
        // (the cloud layers of a sequence) can still be read; a cut-short one cannot be.
        if (sizeRead && sizePosition >= 0 && input.GetReadPosition() >= 0 &&
            input.GetReadPosition() < sizePosition + size)
            input.SeekRead(sizePosition + size);
        return false;
    }
    ClearKeyframes();
    for (size_t i = 0; i < made.size(); ++i)
    {
        // The values come from the record, but the id stays the one given to the new keyframe; the
        // assignment would overwrite it with that of the temporary it was read into.
        const unsigned id = made[i]->uniqueId;
        *made[i] = loaded[i];
        made[i]->uniqueId = id;
        keyframes.push_back(made[i]); // room was reserved
    }
    keyframesSorted = false;
    SortKeyframes();
    // The setters check what the record holds: a time that is not finite or an altitude that is
    // not positive leaves the present setting, and the day is wrapped into the year.
    SetTime(t);
    SetLatitudeDegrees(latitude);
    SetStartDayOfYear(day);
    linkKeyframeTimeAndDaytime = link != 0;
    SetMaxAltitudeKm(maxAltitude);
    if (sizePosition >= 0 && input.GetReadPosition() < sizePosition + size)
        input.SeekRead(sizePosition + size);
    // Brings interpolatedKeyframe and the overcast in line with the loaded time and keyframes.
    Update();
    return true;
}

void SkyKeyframer::SaveToText(orvel::crossplatform::TextOutput& output, bool withKeyframes) const
{
    BaseKeyframer::SaveToText(output, withKeyframes);
    // Written as a double, like the member, so that a time many days into a sequence keeps its
    // precision.
    output.SetDouble("Time", time);
    output.SetFloat("Latitude", latitudeDegrees);
    output.SetInt("StartDayOfYear", startDayOfYear);
    output.SetBool("LinkKeyframeTimeAndDaytime", linkKeyframeTimeAndDaytime);
    output.SetFloat("MaxAltitudeKm", maxAltitudeKm);
}

void SkyKeyframer::LoadFromText(orvel::crossplatform::TextInput& input)
{
    ReadText(input);
}

bool SkyKeyframer::ReadText(orvel::crossplatform::TextInput& input)
{
    // The base goes first, and when it fails none of the sky's own settings are touched. Names
    // that are absent keep their present values.
    if (!BaseKeyframer::ReadText(input))
        return false;
    SetTime(input.GetDouble("Time", time));
    SetLatitudeDegrees(input.GetFloat("Latitude", latitudeDegrees));
    SetStartDayOfYear(input.GetInt("StartDayOfYear", startDayOfYear));
    linkKeyframeTimeAndDaytime = input.GetBool("LinkKeyframeTimeAndDaytime", linkKeyframeTimeAndDaytime);
    SetMaxAltitudeKm(input.GetFloat("MaxAltitudeKm", maxAltitudeKm));
    Update();
    return true;
}

void SkyKeyframer::CopyRecordSettings(const SkyKeyframer& from) noexcept
{
    RestoreSettings(from.GetSettings());
    time = from.time;
    latitudeDegrees = from.latitudeDegrees;
    startDayOfYear = from.startDayOfYear;
    linkKeyframeTimeAndDaytime = from.linkKeyframeTimeAndDaytime;
    maxAltitudeKm = from.maxAltitudeKm;
}

void SkyKeyframer::TakeRecord(SkyKeyframer& from, bool takeKeyframes) noexcept
{
    CopyRecordSettings(from);
    if (takeKeyframes)
    {
        // The lists are exchanged rather than copied, so `from` ends up owning the former
        // keyframes. The sorted flag describes its list and has to move with it. Without
        // takeKeyframes only the settings change.
        keyframes.swap(from.keyframes);
        std::swap(keyframesSorted, from.keyframesSorted);
    }
    Update();
}

void SkyKeyframer::LoadFromText(orvel::crossplatform::TextInput* element)
{
    if (element)
        LoadFromText(*element);
}
} // namespace orvel::sky
