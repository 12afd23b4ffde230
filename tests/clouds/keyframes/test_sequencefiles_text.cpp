// The text sequence: round trip, missing and older names, masks, storms, and damaged input.
#include "fixtures/sequencefixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

using namespace sequencefixture;

namespace
{
class TextSequence : public ::testing::Test
{
protected:
    void SetUp() override { orvel::base::EnableDebugBreaks(false); }
};

std::string ReadFixture(const char* name)
{
    std::ifstream in(std::string(ORVEL_TEST_SOURCE_DIR) + "/fixtures/" + name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

const CloudKeyframe& Keyframe(CloudKeyframer& k, int i)
{
    return *static_cast<const CloudKeyframe*>(k.GetKeyframe(i));
}
} // namespace

TEST_F(TextSequence, RoundTripRestoresEveryCarriedValueWithoutAWarning)
{
    Environment original;
    FillSequence(original);
    Environment loaded;
    std::string warnings;
    {
        CerrCapture cerr;
        ASSERT_TRUE(LoadText(loaded, SaveText(original)));
        warnings = cerr.str();
    }
    EXPECT_EQ(warnings, "");
    ExpectSameSequence(original, loaded);
    EXPECT_EQ(SaveText(loaded), SaveText(original));
    // After a load every keyframe's checksum is its own plus the keyframer's.
    CloudKeyframer& k = *loaded.cloudKeyframer;
    for (int i = 0; i < k.GetNumKeyframes(); ++i)
        EXPECT_EQ(Keyframe(k, i).checksum, Keyframe(k, i).GetPropertiesChecksum() + k.GetGlobalChecksum());
}

TEST_F(TextSequence, ExplicitOffsetsSurviveALoadIntoANewSequence)
{
    // A new keyframer integrates the wind into the offsets; a file whose offsets are the user's
    // must not have them recomputed while its keyframes are read.
    Environment original;
    CloudKeyframer& k = *original.cloudKeyframer;
    k.SetExplicitOffsets(true);
    for (float t : {0.0f, 0.5f})
    {
        CloudKeyframe* kf = k.InsertKeyframe(t);
        kf->windSpeed = 10.0f;
        kf->offsetx = 1234.0f + t;
        kf->offsety = -55.0f;
    }
    Environment loaded;
    ASSERT_FALSE(loaded.cloudKeyframer->GetExplicitOffsets());
    ASSERT_TRUE(LoadText(loaded, SaveText(original)));
    EXPECT_TRUE(loaded.cloudKeyframer->GetExplicitOffsets());
    EXPECT_EQ(Keyframe(*loaded.cloudKeyframer, 1).offsetx, 1234.5f);
    EXPECT_EQ(Keyframe(*loaded.cloudKeyframer, 1).offsety, -55.0f);
}

TEST_F(TextSequence, StormsKeepTheirOrder)
{
    // Two overlapping storms; the one that starts later comes first and so answers in the overlap.
    Environment original;
    FillSequence(original, 1);
    const CloudKeyframer::Storm* active = original.cloudKeyframer->GetStorm(0.5f);
    ASSERT_NE(active, nullptr);
    ASSERT_EQ(active, original.cloudKeyframer->GetStorm(0));
    for (int round = 0; round < 3; ++round)
    {
        Environment loaded;
        ASSERT_TRUE(LoadText(loaded, SaveText(original)));
        ASSERT_EQ(loaded.cloudKeyframer->GetNumStorms(), 2);
        EXPECT_EQ(loaded.cloudKeyframer->GetStorm(0.5f)->seed, active->seed) << "round " << round;
        EXPECT_EQ(loaded.cloudKeyframer->GetStorm(1)->seed, original.cloudKeyframer->GetStorm(1)->seed);
        EXPECT_NE(loaded.cloudKeyframer->GetStorm(0)->uniqueId, loaded.cloudKeyframer->GetStorm(1)->uniqueId);
    }
}

TEST_F(TextSequence, MissingElementsAndNames)
{
    // The fixture holds a volumetric layer with two keyframes (one of them with two masks of one
    // id, older and other names), no "storms" in it, and no 2D layer.
    const std::string text = ReadFixture("partial.sq");
    ASSERT_FALSE(text.empty());
    Environment env;
    FillSequence(env, 2);
    const int stormsBefore = env.cloudKeyframer->GetNumStorms();
    ASSERT_GT(stormsBefore, 0);
    std::string warnings;
    {
        CerrCapture cerr;
        ASSERT_TRUE(LoadText(env, text));
        warnings = cerr.str();
    }
    // "Use3DNoise" is accepted by the table but cannot be set: the one warning of this file.
    EXPECT_NE(warnings.find("SetInt Use3DNoise not found."), std::string::npos) << warnings;
    EXPECT_EQ(warnings.find("Loop"), std::string::npos) << "the base keyframer's names are not unknown";

    CloudKeyframer& k = *env.cloudKeyframer;
    ASSERT_EQ(k.GetNumKeyframes(), 2);
    // No "storms" array: the storms stay.
    EXPECT_EQ(k.GetNumStorms(), stormsBefore);
    // "CloudWidthMetres" 2500 gives every keyframe 2.5 km.
    EXPECT_EQ(Keyframe(k, 0).cloudWidth, 2.5f);
    EXPECT_EQ(Keyframe(k, 1).cloudWidth, 2.5f);
    // Missing names keep a new keyframe's defaults; present ones are read.
    const CloudKeyframe defaults;
    EXPECT_EQ(Keyframe(k, 0).cloudiness, 0.9f);
    EXPECT_EQ(Keyframe(k, 0).extinction, defaults.extinction);
    EXPECT_EQ(Keyframe(k, 1).octaves, 6);
    // Two masks of one id: the second entry's values.
    ASSERT_EQ(Keyframe(k, 0).masks.size(), 2u);
    ASSERT_NE(Keyframe(k, 0).GetMask(4), nullptr);
    EXPECT_EQ(Keyframe(k, 0).GetMask(4)->radius, 9.0f);
    EXPECT_EQ(Keyframe(k, 0).GetMask(4)->thickness, 0.75f);
    // Names of the keyframe's own table in any case, read after the written ones.
    EXPECT_EQ(Keyframe(k, 1).WorleyScale, 12.0f);
    EXPECT_FLOAT_EQ(Keyframe(k, 1).windDirection, 3.1415927f / 2.0f);
    // Settings: clamped as their setters clamp; the two that size GPU work are bounded.
    EXPECT_EQ(k.GetCloudShadowRange(), 200.0f);
    EXPECT_EQ(k.GetEdgeNoiseTextureSize(), 16); // "EdgeNoiseResolution" is another name of it
    EXPECT_EQ(k.GetShadowTextureSize(), 4096);
    EXPECT_EQ(k.GetGodraysSteps(), 1);
    EXPECT_EQ(k.GetWindSpeed(), 4.0f);
    // The 2D element is missing: that keyframer starts anew.
    EXPECT_EQ(env.cloud2DKeyframer->GetNumKeyframes(), 0);
    EXPECT_EQ(env.cloud2DKeyframer->GetNumStorms(), 0);
    EXPECT_TRUE(env.cloud2DKeyframer->GetVisible());
}

TEST_F(TextSequence, StormsArray)
{
    Environment env;
    FillSequence(env, 1);
    // An empty array removes every storm.
    ASSERT_TRUE(LoadText(env, R"({"cloudKeyframer": {"storms": []}})"));
    EXPECT_EQ(env.cloudKeyframer->GetNumStorms(), 0);
    // A storm with the older "centre", no "centreKm", and names in other cases.
    ASSERT_TRUE(LoadText(env, R"({"cloudKeyframer": {"storms": [
        {"centre": [3.5, -7.0], "RADIUSKM": 4.0, "randomSeed": 9, "Red": 0.25, "realTime": 0},
        {"centreKm": [1.0, 2.0], "centre": [5.0, 6.0]}]}})"));
    ASSERT_EQ(env.cloudKeyframer->GetNumStorms(), 2);
    const CloudKeyframer::Storm& s = *env.cloudKeyframer->GetStorm(0);
    EXPECT_EQ(s.centreKm.x, 3.5f);
    EXPECT_EQ(s.centreKm.y, -7.0f);
    EXPECT_EQ(s.radiusKm, 4.0f);
    EXPECT_EQ(s.seed, 9);
    EXPECT_EQ(s.colour.x, 0.25f);
    EXPECT_FALSE(s.realTime);
    // Missing names: the values a storm added as (0, 1, (0, 0), 1) has.
    EXPECT_EQ(s.start_time, 0.0f);
    EXPECT_EQ(s.end_time, 1.0f);
    // "centre" is read after "centreKm" with its result as the default.
    EXPECT_EQ(env.cloudKeyframer->GetStorm(1)->centreKm.x, 5.0f);
}

TEST_F(TextSequence, DamagedInputFailsAndChangesNothing)
{
    struct Case
    {
        const char* what;
        const char* text;
    };
    const Case cases[] = {
        {"not JSON", "{\"cloudKeyframer\": {"},
        {"empty file", ""},
        {"cloud element is a number", R"({"cloudKeyframer": 5})"},
        {"2D element is a string", R"({"cloud2DKeyframer": "none"})"},
        {"sky element is an array of elements", R"({"skyKeyframer": [{}]})"},
        {"cloud element is a vector", R"({"cloudKeyframer": [1, 2]})"},
    };
    Environment env;
    FillSequence(env, 2);
    const std::string before = SaveText(env);
    const Bytes beforeBinary = SaveBinary(env);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string warnings;
        bool loaded;
        {
            CerrCapture cerr;
            loaded = LoadText(env, c.text);
            warnings = cerr.str();
        }
        EXPECT_FALSE(loaded);
        EXPECT_NE(warnings.find("Environment::LoadFromText"), std::string::npos) << warnings;
        EXPECT_EQ(SaveText(env), before);
        EXPECT_EQ(SaveBinary(env), beforeBinary);
    }
}

TEST_F(TextSequence, AnElementWithNoKeyframerElementsResetsTheCloudLayers)
{
    // A valid file that holds only the editor's camera: both cloud layers start anew.
    Environment env;
    FillSequence(env, 2);
    ASSERT_TRUE(LoadText(env, R"({"camera": {"PosKm": [0, 0, 1]}})"));
    EXPECT_EQ(env.cloudKeyframer->GetNumKeyframes(), 0);
    EXPECT_EQ(env.cloudKeyframer->GetNumStorms(), 0);
    EXPECT_EQ(env.cloud2DKeyframer->GetNumKeyframes(), 0);
    EXPECT_EQ(env.cloudKeyframer->GetTimeFactor(), 86400.0f);
    // The sky keyframer keeps what it had.
    EXPECT_EQ(env.skyKeyframer->GetLatitudeDegrees(), -33.5f);
}

TEST_F(TextSequence, AnEnvironmentWithoutASkyStillLoads)
{
    struct NoSky : Environment
    {
        NoSky() : Environment(nullptr)
        {
            orvel::clouds::DeleteThroughInterface(skyKeyframer, memoryInterface);
            skyKeyframer = nullptr;
        }
    };
    Environment source;
    FillSequence(source, 2);
    NoSky env;
    ASSERT_TRUE(LoadText(env, SaveText(source)));
    ExpectSameKeyframer(*source.cloudKeyframer, *env.cloudKeyframer);
    // And the binary sequence skips the sky record.
    NoSky env2;
    ASSERT_TRUE(LoadBinary(env2, SaveBinary(source)));
    ExpectSameKeyframer(*source.cloudKeyframer, *env2.cloudKeyframer);
}

TEST_F(TextSequence, KeyframeElementAlone)
{
    // A keyframe written and read back by itself keeps every value, masks in id order.
    CloudKeyframe a;
    FillKeyframe(a, 0.3f, 2);
    orvel::crossplatform::TextFileOutput out;
    a.SaveToText(out);
    orvel::crossplatform::TextFileInput in;
    ASSERT_TRUE(in.LoadFromText(out.getText()));
    std::vector<orvel::crossplatform::TextInput*> masks = in.GetArray("masks");
    ASSERT_EQ(masks.size(), 2u);
    EXPECT_EQ(masks[0]->GetInt("id", 0), -3);
    EXPECT_EQ(masks[1]->GetInt("id", 0), 9);
    CloudKeyframe b;
    b.SetMask(100, Mask{1, 1, 1, 1}); // masks of other ids stay
    b.LoadFromText(in);
    EXPECT_NE(b.GetMask(100), nullptr);
    b.masks.erase(100);
    ExpectSameKeyframe(a, b);
    EXPECT_EQ(b.checksum, 0u) << "a loaded keyframe's checksum is computed again";
    // Without masks no "masks" array is written.
    CloudKeyframe plain;
    orvel::crossplatform::TextFileOutput plainOut;
    plain.SaveToText(plainOut);
    EXPECT_EQ(plainOut.getText().find("masks"), std::string::npos);
}

// The text format's bounds, just inside and just beyond each: a keyframer holds at most 65536
// keyframes and 4096 storms, a keyframe 4096 masks, and a name is at most 1024 bytes long. Beyond a
// bound the load fails with a warning naming it and changes nothing.
TEST_F(TextSequence, BoundsOfTheFormat)
{
    auto repeat = [](const std::string& item, size_t n)
    {
        std::string s;
        s.reserve(n * (item.size() + 1));
        for (size_t i = 0; i < n; ++i)
            s += (i ? "," : "") + item;
        return s;
    };
    auto keyframes = [&](size_t n) { return R"({"cloudKeyframer": {"keyframes": [)" + repeat("{}", n) + "]}}"; };
    auto storms = [&](size_t n) { return R"({"cloudKeyframer": {"storms": [)" + repeat("{}", n) + "]}}"; };
    auto masks = [&](size_t n)
    {
        std::string list;
        for (size_t i = 0; i < n; ++i)
            list += (i ? "," : "") + std::string(R"({"id": )") + std::to_string(i) + "}";
        return R"({"cloudKeyframer": {"keyframes": [{"masks": [)" + list + "]}]}}";
    };
    auto name = [](size_t n) { return R"({"cloudKeyframer": {")" + std::string(n, 'x') + R"(": 1}})"; };
    struct Case
    {
        const char* what;
        std::string text;
        bool loads;
        const char* bound; // in the warning when it does not load
        std::function<bool(Environment&)> loaded;
    };
    const Case cases[] = {
        {"65536 keyframes", keyframes(65536), true, "", [](Environment& e) { return e.cloudKeyframer->GetNumKeyframes() == 65536; }},
        {"65537 keyframes", keyframes(65537), false, "(65536)", nullptr},
        {"4096 storms", storms(4096), true, "", [](Environment& e) { return e.cloudKeyframer->GetNumStorms() == 4096; }},
        {"4097 storms", storms(4097), false, "(4096)", nullptr},
        {"4096 masks", masks(4096), true, "",
         [](Environment& e) { return static_cast<const CloudKeyframe*>(e.cloudKeyframer->GetKeyframe(0))->masks.size() == 4096; }},
        {"4097 masks", masks(4097), false, "(4096)", nullptr},
        {"a name of 1024 bytes", name(1024), true, "", [](Environment&) { return true; }},
        {"a name of 1025 bytes", name(1025), false, "(1024 bytes)", nullptr},
    };
    for (const Case& c : cases)
    {
        Environment env;
        FillSequence(env, 2);
        const Bytes before = SaveBinary(env);
        CerrCapture warnings;
        const bool loaded = LoadText(env, c.text);
        EXPECT_EQ(loaded, c.loads) << c.what << ": " << warnings.str();
        if (c.loads)
            EXPECT_TRUE(c.loaded(env)) << c.what;
        else
        {
            EXPECT_EQ(SaveBinary(env), before) << c.what;
            EXPECT_NE(warnings.str().find(c.bound), std::string::npos) << c.what << ": " << warnings.str();
        }
    }
}
