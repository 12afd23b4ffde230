// Named float and int values of the cloud keyframer (names compare without regard to case).
#include "platform/sky/basekeyframe.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/base/runtimeerror.h"

#include <cctype>

namespace orvel::clouds
{
namespace
{
// Names compare without regard to case.
bool Is(const char* a, const char* b) { return orvel::sky::NamesEqual(a, b); }

// The keyframer settings reached by name as floats, through their getters and (clamping) setters.
struct FloatProperty
{
    const char* name;
    // Pointers to member functions, so one table row serves both reading and writing, and by-name
    // access goes through the same setter as a direct call.
    float (CloudKeyframer::*get)() const;
    void (CloudKeyframer::*set)(float);
};

// A row here is enough for HasFloat, GetFloat and SetFloat to know the name. GetDefaultFloat finds
// it too and answers 0 for it.
const FloatProperty kFloatProperties[] = {
    {"EdgeNoisePersistence", &CloudKeyframer::GetEdgeNoisePersistence,
     &CloudKeyframer::SetEdgeNoisePersistence},
    {"CloudShadowStrength", &CloudKeyframer::GetCloudShadowStrength, &CloudKeyframer::SetCloudShadowStrength},
    {"CloudShadowRange", &CloudKeyframer::GetCloudShadowRange, &CloudKeyframer::SetCloudShadowRange},
    {"MaxCloudDistanceKm", &CloudKeyframer::GetMaxCloudDistanceKm, &CloudKeyframer::SetMaxCloudDistanceKm},
    {"PrecipitationRadiusMetres", &CloudKeyframer::GetPrecipitationRadiusMetres,
     &CloudKeyframer::SetPrecipitationRadiusMetres},
    {"PrecipitationThresholdKm", &CloudKeyframer::GetPrecipitationThresholdKm,
     &CloudKeyframer::SetPrecipitationThresholdKm},
    {"RainFallSpeedMS", &CloudKeyframer::GetRainFallSpeedMS, &CloudKeyframer::SetRainFallSpeedMS},
    {"SnowFallSpeedMS", &CloudKeyframer::GetSnowFallSpeedMS, &CloudKeyframer::SetSnowFallSpeedMS},
    {"RainDropSizeMm", &CloudKeyframer::GetRainDropSizeMm, &CloudKeyframer::SetRainDropSizeMm},
    {"SnowFlakeSizeMm", &CloudKeyframer::GetSnowFlakeSizeMm, &CloudKeyframer::SetSnowFlakeSizeMm},
    {"VorticityConfinement", &CloudKeyframer::GetVorticityConfinement,
     &CloudKeyframer::SetVorticityConfinement},
    {"Viscosity", &CloudKeyframer::GetViscosity, &CloudKeyframer::SetViscosity},
};

// Points into the static table, so the result stays valid; null means the name is not one of these
// settings and the caller goes on to its other names.
const FloatProperty* FindFloatProperty(const char* name)
{
    for (const FloatProperty& p : kFloatProperties)
        if (Is(name, p.name))
            return &p;
    return nullptr;
}

// Two names for one value in kilometres. "CloudWidthMetres" is left out because its callers have
// to convert it.
bool IsCloudWidthKm(const char* name)
{
    return Is(name, "CloudWidth") || Is(name, "CloudWidthKm");
}

// The int names the keyframer itself answers for, with their defaults.
struct IntName
{
    const char* name;
    // Used only by GetDefaultInt; changing it does not change what a keyframer starts with or what
    // GetInt returns.
    int defaultValue;
};

// Being listed here makes HasInt true but does not make a name settable: SetInt only warns for
// "Use3DNoise" and "MeetHorizon". A new name also needs its own branch in GetInt and SetInt.
const IntName kIntNames[] = {
    {"GridWidth", 128},
    {"GridHeight", 16},
    {"Use3DNoise", 1},
    {"Wrap", 1},
    {"NoiseResolution", 8},
    {"OverrideWind", 0},
    {"EdgeNoiseOctaves", 3},
    {"EdgeNoiseFrequency", 4},
    {"EdgeNoiseTextureSize", 32},
    {"EdgeNoiseResolution", 32},
    {"ExplicitOffsets", 0},
    {"ShadowTextureSize", 16},
    {"GodraysSteps", 30},
    {"DefaultNumSlices", 200},
    {"Visible", 1},
    {"MeetHorizon", 0},
    {"RenderMode", 0},
    {"MaxPrecipitationParticles", 216000},
};

const IntName* FindIntName(const char* name)
{
    for (const IntName& n : kIntNames)
        if (Is(name, n.name))
            return &n;
    return nullptr;
}
} // namespace

bool CloudKeyframer::HasFloat(const char* name) const
{
    // Has to accept the same names as GetFloat, which answers 0 for unknown ones, so that a caller
    // can tell a missing name from a value of 0.
    return IsCloudWidthKm(name) || Is(name, "CloudWidthMetres") || Is(name, "NoisePeriod") ||
           FindFloatProperty(name) || Is(name, "windSpeed") || Is(name, "windHeadingDegrees");
}

float CloudKeyframer::GetFloat(const char* name, const orvel::sky::Variant32*) const
{
    // The width is held by the keyframes and not by the keyframer. The first one speaks for all of
    // them, as SetFloat writes the same width to each; without keyframes the answer is 0.
    if (IsCloudWidthKm(name))
        return GetNumKeyframes() > 0 ? KeyframeOrEmpty(0)->cloudWidth : 0.0f;
    // The keyframe holds kilometres, so a width of 60 is answered as 60000.
    if (Is(name, "CloudWidthMetres"))
        return GetNumKeyframes() > 0 ? 1000.0f * KeyframeOrEmpty(0)->cloudWidth : 0.0f;
    if (Is(name, "NoisePeriod"))
        return cloudNode.GetNoisePeriod();
    if (const FloatProperty* p = FindFloatProperty(name))
        return (this->*(p->get))();
    if (Is(name, "windSpeed"))
        return WindSpeed;
    if (Is(name, "windHeadingDegrees"))
        return WindHeadingDegrees;
    return 0.0f;
}

void CloudKeyframer::SetFloat(const char* name, float value)
{
    if (IsCloudWidthKm(name) || Is(name, "CloudWidthMetres"))
    {
        // Brought to kilometres before it is stored: "CloudWidthMetres" with 60000 stores 60, and
        // "CloudWidth" with 60 stores 60 as well.
        float km = IsCloudWidthKm(name) ? value : value / 1000.0f;
        const int n = GetNumKeyframes();
        // With no keyframes there is nothing to write, so the value is dropped without a warning
        // and is not kept for keyframes added later.
        for (int i = 0; i < n; ++i)
            ModifiableKeyframe(i)->SetFloat("cloudWidth", km);
        return;
    }
    if (Is(name, "NoisePeriod"))
    {
        cloudNode.SetNoisePeriod(value);
        return;
    }
    if (const FloatProperty* p = FindFloatProperty(name))
    {
        (this->*(p->set))(value);
        return;
    }
    // The wind settings are stored without their change hooks.
    if (Is(name, "windSpeed"))
    {
        WindSpeed = value;
        return;
    }
    if (Is(name, "windHeadingDegrees"))
    {
        WindHeadingDegrees = value;
        return;
    }
    // An unknown name changes nothing. The test for null keeps a null pointer out of the text
    // stream.
    ORVEL_WARN("SetFloat " << (name ? name : "") << " not found.");
}

float CloudKeyframer::GetDefaultFloat(const char* name) const
{
    // These names belong to the keyframer, so they are answered before the template keyframe is
    // asked.
    if (Is(name, "NoisePeriod") || FindFloatProperty(name))
        return 0.0f;
    // Names of keyframe values take their default from the template keyframe, so changing the
    // template changes the default reported here.
    if (templateKeyframe.HasFloat(name))
        return templateKeyframe.GetFloat(name);
    return 0.0f;
}

bool CloudKeyframer::HasInt(const char* name) const
{
    // The keyframer's own names come first; the base keyframer is asked only for the rest.
    if (FindIntName(name))
        return true;
    return BaseKeyframer::HasInt(name);
}

// Reads the live value from the cloud grid or the member. Bools come back as 0 or 1, and the extra
// argument matters only to the base keyframer.
int CloudKeyframer::GetInt(const char* name, const orvel::sky::Variant32* v) const
{
    if (Is(name, "GridWidth"))
        return cloudNode.GetGridWidth();
    if (Is(name, "GridHeight"))
        return cloudNode.GetGridHeight();
    // A constant: this value cannot be changed by name.
    if (Is(name, "Use3DNoise"))
        return 1;
    if (Is(name, "Wrap"))
        return cloudNode.GetWrap() ? 1 : 0;
    if (Is(name, "NoiseResolution"))
        return cloudNode.GetNoiseResolution();
    if (Is(name, "OverrideWind"))
        return OverrideWind ? 1 : 0;
    if (Is(name, "EdgeNoiseOctaves"))
        return EdgeNoiseOctaves;
    if (Is(name, "EdgeNoiseFrequency"))
        return EdgeNoiseFrequency;
    // Two names for one member, so setting either changes what both return.
    if (Is(name, "EdgeNoiseTextureSize") || Is(name, "EdgeNoiseResolution"))
        return EdgeNoiseTextureSize;
    if (Is(name, "ExplicitOffsets"))
        return ExplicitOffsets ? 1 : 0;
    if (Is(name, "ShadowTextureSize"))
        return ShadowTextureSize;
    if (Is(name, "GodraysSteps"))
        return GodraysSteps;
    if (Is(name, "DefaultNumSlices"))
        return DefaultNumSlices;
    if (Is(name, "Visible"))
        return Visible ? 1 : 0;
    if (Is(name, "RenderMode"))
        return static_cast<int>(RenderMode);
    if (Is(name, "MaxPrecipitationParticles"))
        return MaxPrecipitationParticles;
    // "MeetHorizon" and every other name: the base keyframer's answer.
    return BaseKeyframer::GetInt(name, v);
}

// Handles the names that belong to the grid and touches only the grid passed in, so it can be
// applied to a grid other than cloudNode. False means the name is not a grid setting and nothing
// was changed.
bool CloudKeyframer::SetGridInt(CellularCloudGrid& grid, const char* name, int value)
{
    if (Is(name, "GridWidth"))
    {
        // Width and length are set together, which keeps the grid square seen from above:
        // "GridWidth" 128 makes it 128 by 128. There is no separate name for the length here.
        grid.SetGridWidth(value);
        grid.SetGridLength(value);
    }
    else if (Is(name, "GridHeight"))
        grid.SetGridHeight(value);
    else if (Is(name, "Wrap"))
        grid.SetWrap(value != 0);
    else if (Is(name, "NoiseResolution"))
        grid.SetNoiseResolution(value);
    else
        return false;
    return true;
}

void CloudKeyframer::SetInt(const char* name, int value)
{
    // Grid names are tried first and end the call; the rest go to the keyframer's own setters, and
    // for the on/off settings any value other than 0 counts as on.
    if (SetGridInt(cloudNode, name, value))
        return;
    if (Is(name, "OverrideWind"))
        SetOverrideWind(value != 0);
    else if (Is(name, "EdgeNoiseOctaves"))
        SetEdgeNoiseOctaves(value);
    else if (Is(name, "EdgeNoiseFrequency"))
        SetEdgeNoiseFrequency(value);
    else if (Is(name, "EdgeNoiseTextureSize") || Is(name, "EdgeNoiseResolution"))
        SetEdgeNoiseTextureSize(value);
    else if (Is(name, "ExplicitOffsets"))
        SetExplicitOffsets(value != 0);
    else if (Is(name, "ShadowTextureSize"))
        SetShadowTextureSize(value);
    else if (Is(name, "GodraysSteps"))
        SetGodraysSteps(value);
    else if (Is(name, "DefaultNumSlices"))
        SetDefaultNumSlices(value);
    else if (Is(name, "Visible"))
        SetVisible(value != 0);
    else if (Is(name, "RenderMode"))
        RenderMode = static_cast<RenderingMode>(value); // stored without the setter
    else if (Is(name, "MaxPrecipitationParticles"))
        SetMaxPrecipitationParticles(value);
    else
        // "Use3DNoise", "MeetHorizon" and the base keyframer's names are not settable here.
        ORVEL_WARN("SetInt " << (name ? name : "") << " not found.");
}

int CloudKeyframer::GetDefaultInt(const char* name) const
{
    // The table wins over the template keyframe when both know a name. The final 0 also stands for
    // an unknown name, so use HasInt where the difference matters.
    if (const IntName* n = FindIntName(name))
        return n->defaultValue;
    if (templateKeyframe.HasInt(name))
        return templateKeyframe.GetInt(name);
    return 0;
}
} // namespace orvel::clouds
