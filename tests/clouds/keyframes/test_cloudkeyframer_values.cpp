// Named values of the cloud keyframer: which names it holds, what they read and write, defaults.
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/base/runtimeerror.h"

#include <gtest/gtest.h>

#include <string>

using orvel::clouds::CloudKeyframe;
using orvel::clouds::CloudKeyframer;

namespace
{
// The first three names reach one keyframe value in two units, which
// CloudWidthReachesEveryKeyframe checks. The test below tries each name as written and in upper
// case.
const char* const kFloatNames[] = {"CloudWidth",
                                   "CloudWidthKm",
                                   "CloudWidthMetres",
                                   "NoisePeriod",
                                   "EdgeNoisePersistence",
                                   "CloudShadowStrength",
                                   "CloudShadowRange",
                                   "MaxCloudDistanceKm",
                                   "PrecipitationRadiusMetres",
                                   "PrecipitationThresholdKm",
                                   "RainFallSpeedMS",
                                   "SnowFallSpeedMS",
                                   "RainDropSizeMm",
                                   "SnowFlakeSizeMm",
                                   "VorticityConfinement",
                                   "Viscosity",
                                   "windSpeed",
                                   "windHeadingDegrees"};

// These names have to be held, but not all of them can be written: NamesThatCannotBeSet shows
// SetInt refusing Use3DNoise and MeetHorizon. On/off settings share this list and read back as 0
// or 1.
const char* const kIntNames[] = {"GridWidth",
                                 "GridHeight",
                                 "Use3DNoise",
                                 "Wrap",
                                 "NoiseResolution",
                                 "OverrideWind",
                                 "EdgeNoiseOctaves",
                                 "EdgeNoiseFrequency",
                                 "EdgeNoiseTextureSize",
                                 "EdgeNoiseResolution",
                                 "ExplicitOffsets",
                                 "ShadowTextureSize",
                                 "GodraysSteps",
                                 "DefaultNumSlices",
                                 "Visible",
                                 "MeetHorizon",
                                 "RenderMode",
                                 "MaxPrecipitationParticles"};

// The cast to unsigned char matters because toupper is undefined for negative values, which a
// plain char may hold.
std::string Upper(const char* s)
{
    std::string r(s);
    for (char& c : r)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return r;
}

// GoogleTest builds a new fixture for each test, so each one starts with its own keyframer without
// keyframes, and no edit carries over. The second constructor argument is false here; Defaults
// passes true to get the 2D layer's different defaults.
class CloudKeyframerValues : public ::testing::Test
{
protected:
    // Several tests pass unknown names on purpose and expect a warning, so debug breaks are turned
    // off before the test body runs.
    void SetUp() override { orvel::base::EnableDebugBreaks(false); }
    CloudKeyframer k{nullptr, false};
};
} // namespace

// Checks both directions: listed names are found in either case, and names that belong elsewhere
// are refused.
TEST_F(CloudKeyframerValues, HoldsExactlyItsNamesWithoutRegardToCase)
{
    for (const char* name : kFloatNames)
    {
        EXPECT_TRUE(k.HasFloat(name)) << name;
        // The temporary string from Upper lives until the end of the full expression, so the
        // pointer stays valid during the call.
        EXPECT_TRUE(k.HasFloat(Upper(name).c_str())) << name;
    }
    for (const char* name : kIntNames)
    {
        EXPECT_TRUE(k.HasInt(name)) << name;
        EXPECT_TRUE(k.HasInt(Upper(name).c_str())) << name;
    }
    EXPECT_TRUE(k.HasFloat("WindSpeed"));
    // Phase has its own getter and cloudiness is a keyframe member with a default, yet neither is
    // a named float of the keyframer.
    EXPECT_FALSE(k.HasFloat("Phase"));
    EXPECT_FALSE(k.HasFloat("cloudiness"));
    EXPECT_FALSE(k.HasFloat("TimeFactor"));
    // A null name has to give a plain false.
    EXPECT_FALSE(k.HasFloat(nullptr));
    EXPECT_FALSE(k.HasInt("NoSuchName"));
}

TEST_F(CloudKeyframerValues, CloudWidthReachesEveryKeyframe)
{
    EXPECT_EQ(k.GetFloat("CloudWidth"), 0.0f); // no keyframes yet
    CloudKeyframe* a = k.InsertKeyframe(0.0f);
    CloudKeyframe* b = k.InsertKeyframe(0.5f);
    // A non-zero checksum is planted so that its return to 0 after the edit can be seen.
    a->checksum = 77;
    // The name selects the unit: 2500 metres is stored as 2500 / 1000 = 2.5 km, in both keyframes
    // and not just the first.
    k.SetFloat("CloudWidthMetres", 2500.0f);
    EXPECT_FLOAT_EQ(a->cloudWidth, 2.5f);
    EXPECT_FLOAT_EQ(b->cloudWidth, 2.5f);
    EXPECT_EQ(a->checksum, 0u); // the edited keyframe is checked again
    EXPECT_FLOAT_EQ(k.GetFloat("CloudWidth"), 2.5f);
    EXPECT_FLOAT_EQ(k.GetFloat("cloudwidthkm"), 2.5f);
    EXPECT_FLOAT_EQ(k.GetFloat("CloudWidthMetres"), 2500.0f);
    // The km name stores its value unconverted, so 40 stays 40.
    k.SetFloat("CLOUDWIDTHKM", 40.0f);
    EXPECT_FLOAT_EQ(b->cloudWidth, 40.0f);
}

// Writing by name must obey the same limits as the setters: 500 is cut to 200, while 1 and 0 are
// raised to 2.5 and 1.
TEST_F(CloudKeyframerValues, PropertiesThroughTheirSetters)
{
    k.SetFloat("CloudShadowRange", 500.0f);
    EXPECT_EQ(k.GetCloudShadowRange(), 200.0f); // clamped
    EXPECT_EQ(k.GetFloat("cloudshadowrange"), 200.0f);
    k.SetFloat("RainDropSizeMm", 1.0f);
    EXPECT_EQ(k.GetRainDropSizeMm(), 2.5f);
    k.SetFloat("Viscosity", 0.0f);
    EXPECT_EQ(k.GetViscosity(), 1.0f);
    k.SetFloat("MaxCloudDistanceKm", 42.0f);
    EXPECT_EQ(k.GetFloat("MaxCloudDistanceKm"), 42.0f);
    // This value is kept in the cloud properties object, so it is read both there and by name to
    // show that the two agree.
    k.SetFloat("NoisePeriod", 6.0f);
    EXPECT_EQ(k.GetCloudProperties().GetNoisePeriod(), 6.0f);
    EXPECT_EQ(k.GetFloat("NoisePeriod"), 6.0f);
}

// The wind settings are stored without their hooks: WindHeadingChanged would otherwise write the
// heading into the next modifiable keyframe.
TEST_F(CloudKeyframerValues, WindStoredWithoutHooks)
{
    // Six keyframes at times 0 to 0.5 give the heading hook something to write to, if it were to
    // run.
    for (int i = 0; i < 6; ++i)
        k.InsertKeyframe(0.1f * i);
    k.SetFloat("windHeadingDegrees", 90.0f);
    EXPECT_EQ(k.GetWindHeadingDegrees(), 90.0f);
    // Every keyframe is examined, so the test need not know which one the hook would have picked.
    for (int i = 0; i < k.GetNumKeyframes(); ++i)
        EXPECT_EQ(static_cast<CloudKeyframe*>(k.GetKeyframe(i))->windDirection, 0.0f);
    k.SetFloat("windSpeed", 3.0f);
    EXPECT_EQ(k.GetWindSpeed(), 3.0f);
    EXPECT_EQ(k.GetFloat("WINDSPEED"), 3.0f);
}

// Writing an unknown name warns and stores nothing; reading one gives 0 without a warning.
TEST_F(CloudKeyframerValues, UnknownFloatNames)
{
    // GoogleTest allows one stderr capture at a time, so each must be collected before the next
    // begins.
    testing::internal::CaptureStderr();
    k.SetFloat("Phase", 4.0f);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("warning B0001: SetFloat Phase not found."), std::string::npos) << err;
    // The keyframer does have a phase, so this shows that the refused write did not reach it by
    // another route.
    EXPECT_EQ(k.GetPhase(), 0.0f);
    testing::internal::CaptureStderr();
    EXPECT_EQ(k.GetFloat("Phase"), 0.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), ""); // reading is silent
}

TEST_F(CloudKeyframerValues, IntsOfTheCloudNode)
{
    // One width sets both horizontal sizes, so the grid becomes 64 x 64.
    k.SetInt("GridWidth", 64);
    EXPECT_EQ(k.GetCloudGridInterface()->GetGridWidth(), 64);
    EXPECT_EQ(k.GetCloudGridInterface()->GetGridLength(), 64);
    EXPECT_EQ(k.GetInt("gridwidth"), 64);
    k.SetInt("GridHeight", 32);
    EXPECT_EQ(k.GetInt("GridHeight"), 32);
    k.SetInt("Wrap", 0);
    EXPECT_FALSE(k.GetCloudProperties().GetWrap());
    EXPECT_EQ(k.GetInt("Wrap"), 0);
    // Wrap is kept as a flag: any non-zero value such as 5 reads back as 1.
    k.SetInt("Wrap", 5);
    EXPECT_EQ(k.GetInt("Wrap"), 1);
    k.SetInt("NoiseResolution", 16);
    EXPECT_EQ(k.GetInt("NoiseResolution"), 16);
}

TEST_F(CloudKeyframerValues, IntsOfTheSettings)
{
    struct Case
    {
        const char* name;
        int set;
        int expected;
    };
    // Rows whose two numbers differ show a conversion: flags turn 3 or 2 into 1, octaves stop at 4
    // and particles at 1000000. The slice count has no lower limit here, so -3 is kept.
    const Case cases[] = {
        {"OverrideWind", 3, 1},
        {"EdgeNoiseOctaves", 9, 4},
        {"EdgeNoiseFrequency", 7, 7},
        {"EdgeNoiseTextureSize", 48, 48},
        {"EdgeNoiseResolution", 96, 96},
        {"ExplicitOffsets", 2, 1},
        {"ShadowTextureSize", 64, 64},
        {"GodraysSteps", 12, 12},
        {"DefaultNumSlices", -3, -3},
        {"Visible", 0, 0},
        {"RenderMode", 1, 1},
        {"MaxPrecipitationParticles", 2000000, 1000000},
    };
    for (const Case& c : cases)
    {
        // Each row is read back before the next is set. This order matters because
        // EdgeNoiseTextureSize and EdgeNoiseResolution write the same setting.
        k.SetInt(c.name, c.set);
        EXPECT_EQ(k.GetInt(c.name), c.expected) << c.name;
        EXPECT_EQ(k.GetInt(Upper(c.name).c_str()), c.expected) << c.name;
    }
    // The row with 96 came after the one with 48, so the shared setting holds 96.
    EXPECT_EQ(k.GetEdgeNoiseTextureSize(), 96);
    EXPECT_FALSE(k.GetVisible());
    EXPECT_EQ(k.GetRenderMode(), orvel::clouds::RenderingMode(1));
}

TEST_F(CloudKeyframerValues, NamesThatCannotBeSet)
{
    // The first two names are held and readable but not writable, and they get the same warning as
    // a name that does not exist.
    for (const char* name : {"Use3DNoise", "MeetHorizon", "NoSuchInt"})
    {
        testing::internal::CaptureStderr();
        k.SetInt(name, 1);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(std::string("warning B0001: SetInt ") + name + " not found."), std::string::npos)
            << err;
    }
    EXPECT_EQ(k.GetInt("Use3DNoise"), 1);
    EXPECT_EQ(k.GetInt("NoSuchInt"), 0);
}

TEST_F(CloudKeyframerValues, Defaults)
{
    struct Case
    {
        const char* name;
        int expected;
    };
    // The last two rows are not in kIntNames: octaves still has a default of 3, while an unknown
    // name gives 0.
    const Case ints[] = {{"GridWidth", 128},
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
                         {"octaves", 3},
                         {"NoSuchInt", 0}};
    for (const Case& c : ints)
        EXPECT_EQ(k.GetDefaultInt(c.name), c.expected) << c.name;
    // The defaults do not follow the current values.
    k.SetInt("GridWidth", 32);
    EXPECT_EQ(k.GetDefaultInt("gridwidth"), 128);

    // The keyframer's own floats report 0 as default, whatever value they start with. Keyframe
    // members such as cloudiness have real defaults, which depend on the kind of layer.
    EXPECT_EQ(k.GetDefaultFloat("NoisePeriod"), 0.0f);
    EXPECT_EQ(k.GetDefaultFloat("CloudShadowRange"), 0.0f);
    EXPECT_EQ(k.GetDefaultFloat("RainFallSpeedMS"), 0.0f);
    EXPECT_EQ(k.GetDefaultFloat("cloudiness"), 0.5f);
    EXPECT_EQ(k.GetDefaultFloat("cloudBase"), 3.0f);
    EXPECT_EQ(k.GetDefaultFloat("NoSuchFloat"), 0.0f);
    CloudKeyframer layer2D(nullptr, true);
    EXPECT_FLOAT_EQ(layer2D.GetDefaultFloat("cloudiness"), 0.6f);
    EXPECT_FLOAT_EQ(layer2D.GetDefaultFloat("CLOUDBASE"), 10.0f);
}

// Int names that only the base keyframer knows: held and read through it, but not settable here.
TEST_F(CloudKeyframerValues, IntNamesOfTheBaseKeyframer)
{
    // The direct setter is used because SetInt refuses this name, as the later lines show.
    k.SetNumSubdivisions(5);
    EXPECT_TRUE(k.HasInt("numsubdivisions"));
    EXPECT_EQ(k.GetInt("NUMSUBDIVISIONS"), 5);
    testing::internal::CaptureStderr();
    k.SetInt("NumSubdivisions", 3);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("warning B0001: SetInt NumSubdivisions not found."), std::string::npos) << err;
    // Still 5 and not 3, so the refused write changed nothing.
    EXPECT_EQ(k.GetNumSubdivisions(), 5);
    EXPECT_EQ(k.GetDefaultInt("NumSubdivisions"), 0); // neither the keyframer's nor the template's
}
