/*
 * Looks up a keyframe's values by name, sums part of its state into a checksum and keeps its masks
 * by id. Float names go through one static table whose rows pair an accessor with a unit
 * conversion: SetFloat converts on the way in and GetFloat converts back. Ints are matched by hand
 * in GetInt and SetInt, while a separate list answers HasInt and feeds GetNamedValues. Names not
 * found here fall through to BaseKeyframe. The setters zero the cached checksum; code that writes
 * a public member directly must do that itself.
 */
#include "clouds/keyframes/cloudkeyframe.h"

#include "platform/base/runtimeerror.h"

#include <cstdint>
#include <cstring>
#include <iterator>

namespace orvel::clouds
{
namespace
{
using orvel::sky::NamesEqual;

constexpr float kPi = 3.1415927f;

// Copies the bit pattern, so the checksum sees any change of a float, however small; a cast would
// drop the fraction. 0.75f gives 0x3F400000.
unsigned Bits(float f)
{
    unsigned u;
    std::memcpy(&u, &f, sizeof(u));
    return u;
}

// How a named float relates to its field.
enum class Conversion
{
    None,
    Degrees,      // the field holds radians
    Metres,       // the field holds km
    PositiveKm,   // set: 0 or less stores 0.1
};

// One row of the float table. The accessor is a function rather than a member pointer so that it
// can also reach nested values such as precipitationRegion.rainCentreKm.x.
struct FloatName
{
    const char* name;
    float* (*field)(CloudKeyframe&);
    Conversion conversion;
    bool readable; // false for names that can only be set
};

#define ORVEL_KEYFRAME_FIELD(member) [](CloudKeyframe& k) -> float* { return &k.member; }

// Order matters: GetNamedValues publishes the rows in this order and makes a later row the synonym
// of an earlier one, so the preferred name of a field must come first.
const FloatName kFloatNames[] = {
    {"cloudiness", ORVEL_KEYFRAME_FIELD(cloudiness), Conversion::None, true},
    {"distributionBaseLayer", ORVEL_KEYFRAME_FIELD(distributionBaseLayer), Conversion::None, true},
    {"distributionTransition", ORVEL_KEYFRAME_FIELD(distributionTransition), Conversion::None, true},
    {"upperDensity", ORVEL_KEYFRAME_FIELD(upperDensity), Conversion::None, true},
    {"localDensity", ORVEL_KEYFRAME_FIELD(upperDensity), Conversion::None, true},
    {"windSpeed", ORVEL_KEYFRAME_FIELD(windSpeed), Conversion::None, true},
    {"windDirection", ORVEL_KEYFRAME_FIELD(windDirection), Conversion::None, true},
    {"windHeading", ORVEL_KEYFRAME_FIELD(windDirection), Conversion::None, true},
    {"windHeadingDegrees", ORVEL_KEYFRAME_FIELD(windDirection), Conversion::Degrees, true},
    {"persistence", ORVEL_KEYFRAME_FIELD(persistence), Conversion::None, true},
    {"cloudBase", ORVEL_KEYFRAME_FIELD(cloudBase), Conversion::None, true},
    {"cloudHeight", ORVEL_KEYFRAME_FIELD(cloudHeight), Conversion::PositiveKm, true},
    {"cloudWidth", ORVEL_KEYFRAME_FIELD(cloudWidth), Conversion::None, true},
    {"cloudWidthKm", ORVEL_KEYFRAME_FIELD(cloudWidth), Conversion::None, true},
    {"cloudWidthMetres", ORVEL_KEYFRAME_FIELD(cloudWidth), Conversion::Metres, true},
    {"directLight", ORVEL_KEYFRAME_FIELD(directLight), Conversion::None, true},
    {"indirectLight", ORVEL_KEYFRAME_FIELD(indirectLight), Conversion::None, true},
    {"ambientLight", ORVEL_KEYFRAME_FIELD(ambientLight), Conversion::None, true},
    {"lightAsymmetry", ORVEL_KEYFRAME_FIELD(lightAsymmetry), Conversion::None, true},
    {"precipitation", ORVEL_KEYFRAME_FIELD(precipitation), Conversion::None, true},
    {"fractalWavelength", ORVEL_KEYFRAME_FIELD(fractalWavelength), Conversion::None, true},
    {"fractalAmplitude", ORVEL_KEYFRAME_FIELD(fractalAmplitude), Conversion::None, true},
    {"edgeSharpness", ORVEL_KEYFRAME_FIELD(edgeSharpness), Conversion::None, true},
    {"churn", ORVEL_KEYFRAME_FIELD(churn), Conversion::None, true},
    {"extinction", ORVEL_KEYFRAME_FIELD(extinction), Conversion::None, true},
    {"rainToSnow", ORVEL_KEYFRAME_FIELD(rainToSnow), Conversion::None, true},
    {"precipitationWindEffect", ORVEL_KEYFRAME_FIELD(precipitationWindEffect), Conversion::None, true},
    {"precipitationWaver", ORVEL_KEYFRAME_FIELD(precipitationWaver), Conversion::None, true},
    {"diffusivity", ORVEL_KEYFRAME_FIELD(diffusivity), Conversion::None, true},
    {"godrayStrength", ORVEL_KEYFRAME_FIELD(godrayStrength), Conversion::None, true},
    {"baseNoiseFactor", ORVEL_KEYFRAME_FIELD(baseNoiseFactor), Conversion::None, true},
    {"offsetx", ORVEL_KEYFRAME_FIELD(offsetx), Conversion::None, true},
    {"offsetxkm", ORVEL_KEYFRAME_FIELD(offsetx), Conversion::None, false},
    {"offsety", ORVEL_KEYFRAME_FIELD(offsety), Conversion::None, true},
    {"offsetykm", ORVEL_KEYFRAME_FIELD(offsety), Conversion::None, false},
    {"rainCentreXKm", ORVEL_KEYFRAME_FIELD(precipitationRegion.rainCentreKm.x), Conversion::None, true},
    {"rainCentreYKm", ORVEL_KEYFRAME_FIELD(precipitationRegion.rainCentreKm.y), Conversion::None, true},
    {"rainRadiusKm", ORVEL_KEYFRAME_FIELD(precipitationRegion.rainRadiusKm), Conversion::None, true},
    {"rainEdge", ORVEL_KEYFRAME_FIELD(precipitationRegion.edge), Conversion::None, true},
    {"rainEffectStrength", ORVEL_KEYFRAME_FIELD(precipitationRegion.rainEffectStrength), Conversion::None, true},
    {"simulation", ORVEL_KEYFRAME_FIELD(simulation), Conversion::None, true},
    {"WorleyNoise", ORVEL_KEYFRAME_FIELD(WorleyNoise), Conversion::None, true},
    {"WorleyScale", ORVEL_KEYFRAME_FIELD(WorleyScale), Conversion::None, true},
    {"EdgeWorleyNoise", ORVEL_KEYFRAME_FIELD(EdgeWorleyNoise), Conversion::None, true},
    {"EdgeWorleyScale", ORVEL_KEYFRAME_FIELD(EdgeWorleyScale), Conversion::None, true},
};

#undef ORVEL_KEYFRAME_FIELD

// Linear search, ignoring case; null when no row fits. With forReading set, set-only rows are
// passed over, so "offsetxkm" can be set but HasFloat and GetFloat do not find it here.
const FloatName* FindFloat(const char* name, bool forReading)
{
    for (const FloatName& entry : kFloatNames)
        if ((entry.readable || !forReading) && NamesEqual(name, entry.name))
            return &entry;
    return nullptr;
}

// Names HasFloat answers for whose values come from the base.
bool IsPassThroughFloat(const char* name)
{
    // HasFloat says yes to these two without asking the base; GetFloat finds no row for them and
    // reads them from the base.
    return NamesEqual(name, "cache_built") || NamesEqual(name, "lightning");
}

struct IntName
{
    const char* name;
    bool isBool; // set stores value != 0, get gives 0 or 1
};

// Must stay in step with the comparisons in GetInt and SetInt: a name added only here would be
// reported by HasInt but not handled by them.
const IntName kIntNames[] = {{"octaves", false}, {"regionalPrecipitation", true}, {"lockRainToClouds", true}};

bool IsOwnInt(const char* name)
{
    for (const IntName& n : kIntNames)
        if (NamesEqual(name, n.name))
            return true;
    return false;
}
} // namespace

unsigned CloudKeyframe::GetPropertiesChecksum() const
{
    // Unsigned, so overflow wraps with a defined result. The sum is returned without being stored
    // in the cached checksum.
    unsigned sum = 0;
    for (float v : {time, cloudiness})
        sum += Bits(v);
    sum += static_cast<unsigned>(octaves);
    for (float v : {persistence, windSpeed, windDirection, extinction, diffusivity, cloudHeight, cloudWidth,
                    distributionBaseLayer, distributionTransition, upperDensity, WorleyNoise, WorleyScale})
        sum += Bits(v);
    // Counting the masks makes an all-zero mask with id 0 visible: its own values add nothing, but
    // the count raises the sum by 1.
    sum += static_cast<unsigned>(masks.size());
    for (const auto& [id, mask] : masks)
    {
        sum += static_cast<unsigned>(id);
        for (float v : {mask.radius, mask.thickness, mask.x, mask.y})
            sum += Bits(v);
    }
    return sum;
}

const std::vector<orvel::sky::NamedValue>& CloudKeyframe::GetNamedValues()
{
    using orvel::sky::NamedValue;
    // Built once, on the first call. The entries point at string literals, so their names stay
    // valid for the whole run.
    static const std::vector<NamedValue> list = [] {
        std::vector<NamedValue> names;
        // Serves only to compare field addresses: two rows mean the same value when their
        // accessors return the same pointer into it.
        CloudKeyframe probe;
        for (size_t i = 0; i < std::size(kFloatNames); ++i)
        {
            const FloatName& entry = kFloatNames[i];
            const char* synonymOf = nullptr;
            for (size_t j = 0; j < i && !synonymOf; ++j)
            {
                const FloatName& earlier = kFloatNames[j];
                // The unit must match too. "windHeading" becomes a synonym of "windDirection", but
                // "windHeadingDegrees" differs in conversion and stands alone. "offsetxkm" becomes
                // a synonym of "offsetx" and is also marked as set-only.
                if (earlier.readable && earlier.field(probe) == entry.field(probe) &&
                    earlier.conversion == entry.conversion)
                    synonymOf = earlier.name;
            }
            names.push_back({entry.name, NamedValue::Float, synonymOf, !entry.readable});
        }
        for (const IntName& entry : kIntNames)
            names.push_back({entry.name, entry.isBool ? NamedValue::Bool : NamedValue::Int, nullptr, false});
        return names;
    }();
    return list;
}

bool CloudKeyframe::HasFloat(const char* name) const
{
    if (FindFloat(name, true) || IsPassThroughFloat(name))
        return true;
    return BaseKeyframe::HasFloat(name);
}

float CloudKeyframe::GetFloat(const char* name) const
{
    const FloatName* entry = FindFloat(name, true);
    if (!entry)
        return BaseKeyframe::GetFloat(name);
    // The accessors take a non-const keyframe because SetFloat writes through them; here the
    // pointer is only read.
    const float value = *entry->field(const_cast<CloudKeyframe&>(*this));
    switch (entry->conversion)
    {
    case Conversion::Degrees:
        return value * 180.0f / kPi;
    case Conversion::Metres:
        return value * 1000.0f;
    // PositiveKm lands here as well: its limit applies when setting, so the stored km are returned
    // unchanged.
    default:
        return value;
    }
}

void CloudKeyframe::SetFloat(const char* name, float value)
{
    if (const FloatName* entry = FindFloat(name, false))
    {
        float stored = value;
        switch (entry->conversion)
        {
        case Conversion::Degrees:
            stored = value * kPi / 180.0f;
            break;
        case Conversion::Metres:
            stored = value / 1000.0f;
            break;
        // Keeps the layer height above zero: 0 and -2 both store 0.1, while 0.05 is kept as given.
        case Conversion::PositiveKm:
            if (value <= 0.0f)
                stored = 0.1f;
            break;
        case Conversion::None:
            break;
        }
        *entry->field(*this) = stored;
    }
    // The base gets the caller's value, not the converted one: "windHeadingDegrees" 90 stores
    // about 1.5708 here and passes 90 on. This call also serves the names without a row.
    BaseKeyframe::SetFloat(name, value);
    checksum = 0;
}

bool CloudKeyframe::HasInt(const char* name) const
{
    return IsOwnInt(name) || BaseKeyframe::HasInt(name);
}

int CloudKeyframe::GetInt(const char* name) const
{
    if (NamesEqual(name, "octaves"))
        return octaves;
    if (NamesEqual(name, "regionalPrecipitation"))
        return precipitationRegion.regional ? 1 : 0;
    if (NamesEqual(name, "lockRainToClouds"))
        return precipitationRegion.lockToClouds ? 1 : 0;
    // The base is asked first so that an unknown name gives the warning and 0 below.
    if (BaseKeyframe::HasInt(name))
        return BaseKeyframe::GetInt(name);
    ORVEL_WARN("Unknown int property " << (name ? name : ""));
    return 0;
}

// Unlike SetFloat, a name held here is not passed on to the base. The checksum is cleared even
// when the name is unknown.
void CloudKeyframe::SetInt(const char* name, int value)
{
    if (NamesEqual(name, "octaves"))
        octaves = value;
    else if (NamesEqual(name, "regionalPrecipitation"))
        precipitationRegion.regional = (value != 0);
    else if (NamesEqual(name, "lockRainToClouds"))
        precipitationRegion.lockToClouds = (value != 0);
    else if (BaseKeyframe::HasInt(name))
        BaseKeyframe::SetInt(name, value);
    else
        ORVEL_WARN("Unknown int property " << (name ? name : ""));
    checksum = 0;
}

void CloudKeyframe::SetMask(int id, const Mask& mask)
{
    masks[id] = mask;
    checksum = 0;
}

// The pointer leads into the map: adding other masks leaves it valid, and a later SetMask with the
// same id changes what it shows.
const Mask* CloudKeyframe::GetMask(int id) const
{
    auto it = masks.find(id);
    return it == masks.end() ? nullptr : &it->second;
}

vec2 CloudKeyframe::GetPrecipitationCentreKm() const
{
    vec2 centre = precipitationRegion.rainCentreKm;
    // Offsets are in metres and the centre in km: a centre x of 1 with offsetx 2000 gives 3. The
    // stored centre is not changed.
    if (precipitationRegion.lockToClouds)
        centre += vec2(0.001f * offsetx, 0.001f * offsety);
    return centre;
}
} // namespace orvel::clouds
