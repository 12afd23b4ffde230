// The precipitation renderer's sixteen settings: defaults from the constructor and New, the setters'
// ranges and hook, the declared defaults, ordinals, and the 61-byte property block.
#include "rainfixture.h"

#include <cstdint>
#include <sstream>
#include <string>

using namespace orvel;
using namespace orvel::clouds;
using orvel::test::TestRain;

namespace
{
template <class T> T At(const std::string& block, size_t offset)
{
    T v;
    std::memcpy(&v, block.data() + offset, sizeof(T));
    return v;
}

// The block of a fresh renderer, value by value at its offset.
TEST(PrecipitationSettings, FreshRendererStreamsTheDefaults)
{
    TestRain rain;
    std::ostringstream out;
    rain.StreamOutAutoPropertiesDefinition(out);
    const std::string block = out.str();
    ASSERT_EQ(block.size(), 61u);
    EXPECT_EQ(At<float>(block, 0), 6.0f);
    EXPECT_EQ(At<float>(block, 4), 1.0f);
    EXPECT_EQ(At<float>(block, 8), 0.2f) << "New's wind effect, not the initial 0.15";
    EXPECT_EQ(At<float>(block, 12), 1.0f);
    EXPECT_EQ(At<float>(block, 16), 10.0f);
    EXPECT_EQ(At<int32_t>(block, 20), 7);
    EXPECT_EQ(At<float>(block, 24), 0.0f) << "New's waver, not the initial 1";
    EXPECT_EQ(block[28], 0);
    EXPECT_EQ(At<float>(block, 29), 0.0f);
    EXPECT_EQ(At<int32_t>(block, 33), 0);
    EXPECT_EQ(At<float>(block, 37), 0.0f);
    EXPECT_EQ(At<float>(block, 41), 30.0f);
    EXPECT_EQ(At<float>(block, 45), 10.0f);
    EXPECT_EQ(At<float>(block, 49), 10.0f);
    EXPECT_EQ(At<float>(block, 53), 0.3f);
    EXPECT_EQ(At<int32_t>(block, 57), 1);
    EXPECT_EQ(rain.hookCalls, 0) << "construction calls no hook";
    EXPECT_FALSE(rain.GetUseSimulationTime());

    // Another renderer with other values reads the block back to the same values.
    TestRain other;
    other.SetRainFallSpeedMS(50.0f);
    other.SetAspect(3.0f);
    other.SetRainTextureRepeat(2);
    other.SetReverseDepth(true);
    other.SetMaxParticles(12);
    other.SetOptions(PRECIPITATION_SIMULATION_TIME);
    EXPECT_TRUE(other.GetUseSimulationTime());
    other.hookCalls = 0;
    std::istringstream in(block);
    other.StreamInAutoPropertiesDefinition(in);
    std::ostringstream again;
    other.StreamOutAutoPropertiesDefinition(again);
    EXPECT_EQ(again.str(), block);
    EXPECT_EQ(other.hookCalls, 2) << "Aspect and RainTextureRepeat both changed";
    EXPECT_FALSE(other.GetReverseDepth());
    EXPECT_EQ(other.GetOptions(), PRECIPITATION_CAMERA_ZONE);
}

// Setters clamp the eight ranged settings and store only a change; Aspect and RainTextureRepeat call the
// hook on a change; the rest store anything. Init stores without clamp and calls the hook always.
TEST(PrecipitationSettings, SettersClampStoreAndCallTheHook)
{
    TestRain rain;
    struct FloatCase
    {
        void (TestRain::*set)(float);
        float (TestRain::*get)() const;
        float value, stored;
        const char* name;
    };
    const FloatCase floats[] = {
        {&TestRain::SetRainFallSpeedMS, &TestRain::GetRainFallSpeedMS, 2.0f, 6.0f, "rain speed 2"},
        {&TestRain::SetRainFallSpeedMS, &TestRain::GetRainFallSpeedMS, 150.0f, 100.0f, "rain speed 150"},
        {&TestRain::SetSnowFallSpeedMS, &TestRain::GetSnowFallSpeedMS, 8.0f, 6.0f, "snow speed 8"},
        {&TestRain::SetRainWindEffect, &TestRain::GetRainWindEffect, -1.0f, 0.0f, "wind effect -1"},
        {&TestRain::SetPhase, &TestRain::GetPhase, 0.0f, 0.01f, "phase 0"},
        {&TestRain::SetWaver, &TestRain::GetWaver, 11.0f, 10.0f, "waver 11"},
        {&TestRain::SetIntensity, &TestRain::GetIntensity, 5.0f, 1.0f, "intensity 5"},
        {&TestRain::SetRainToSnow, &TestRain::GetRainToSnow, -0.5f, 0.0f, "rain to snow -0.5"},
        {&TestRain::SetRadiusMetres, &TestRain::GetRadiusMetres, -4.0f, -4.0f, "radius -4 (no range)"},
        {&TestRain::SetRainDropSizeMm, &TestRain::GetRainDropSizeMm, 2000.0f, 2000.0f, "drop size (no range)"},
        {&TestRain::SetSnowFlakeSizeMm, &TestRain::GetSnowFlakeSizeMm, 0.0f, 0.0f, "flake size (no range)"},
        {&TestRain::SetMinDistanceMetres, &TestRain::GetMinDistanceMetres, -1.0f, -1.0f, "min distance (no range)"},
    };
    for (const FloatCase& c : floats)
    {
        (rain.*c.set)(c.value);
        EXPECT_EQ((rain.*c.get)(), c.stored) << c.name;
    }
    EXPECT_EQ(rain.hookCalls, 0);
    EXPECT_EQ(TestRain::GetMinimumOfRainFallSpeedMS(), 6.0f);
    EXPECT_EQ(TestRain::GetMaximumOfAspect(), 1000.0f);
    EXPECT_EQ(TestRain::GetMinimumOfPhase(), 0.01f);

    // Aspect 0 clamps to 0.01 and calls the hook once; again, nothing changes and nothing is called.
    rain.SetAspect(0.0f);
    EXPECT_EQ(rain.GetAspect(), 0.01f);
    EXPECT_EQ(rain.hookCalls, 1);
    rain.SetAspect(0.0f);
    EXPECT_EQ(rain.hookCalls, 1);
    // The held texture repeat calls nothing; 8 is stored and calls the hook.
    rain.SetRainTextureRepeat(7);
    EXPECT_EQ(rain.hookCalls, 1);
    rain.SetRainTextureRepeat(8);
    EXPECT_EQ(rain.GetRainTextureRepeat(), 8);
    EXPECT_EQ(rain.hookCalls, 2);
    // Init: no clamp, the hook always.
    rain.InitIntensity(5.0f);
    EXPECT_EQ(rain.GetIntensity(), 5.0f);
    rain.InitAspect(0.01f);
    rain.InitRainTextureRepeat(8);
    EXPECT_EQ(rain.hookCalls, 4);
    // Settings without a range store anything, also a negative particle budget.
    rain.SetMaxParticles(-10);
    EXPECT_EQ(rain.GetMaxParticles(), -10);

    // The declared defaults change only the wind effect of a fresh renderer.
    TestRain fresh, declared;
    declared.InitializePropertiesDefinition();
    std::ostringstream a, b;
    fresh.StreamOutAutoPropertiesDefinition(a);
    declared.StreamOutAutoPropertiesDefinition(b);
    EXPECT_EQ(declared.GetRainWindEffect(), 0.1f);
    std::string expected = a.str();
    std::memcpy(expected.data() + 8, b.str().data() + 8, 4);
    EXPECT_EQ(b.str(), expected);
    EXPECT_EQ(declared.hookCalls, 0);

    // New puts the New values back without hooks.
    rain.hookCalls = 0;
    rain.New();
    EXPECT_EQ(rain.GetAspect(), 10.0f);
    EXPECT_EQ(rain.GetRainTextureRepeat(), 7);
    EXPECT_EQ(rain.GetIntensity(), 0.0f);
    EXPECT_EQ(rain.GetWaver(), 0.0f);
    EXPECT_EQ(rain.hookCalls, 0);
}

TEST(PrecipitationSettings, OrdinalsAndHelpTexts)
{
    const unsigned ordinals[] = {
        TestRain::GetOrdinalOfRainFallSpeedMS(), TestRain::GetOrdinalOfSnowFallSpeedMS(),
        TestRain::GetOrdinalOfRainWindEffect(),  TestRain::GetOrdinalOfPhase(),
        TestRain::GetOrdinalOfAspect(),          TestRain::GetOrdinalOfRainTextureRepeat(),
        TestRain::GetOrdinalOfWaver(),           TestRain::GetOrdinalOfReverseDepth(),
        TestRain::GetOrdinalOfIntensity(),       TestRain::GetOrdinalOfMaxParticles(),
        TestRain::GetOrdinalOfRainToSnow(),      TestRain::GetOrdinalOfRadiusMetres(),
        TestRain::GetOrdinalOfRainDropSizeMm(),  TestRain::GetOrdinalOfSnowFlakeSizeMm(),
        TestRain::GetOrdinalOfMinDistanceMetres(), TestRain::GetOrdinalOfOptions(),
    };
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(ordinals[i], 27u + 7u * i) << i;
    EXPECT_STREQ(TestRain::GetInfoForReverseDepth(),
                 "Whether the projection matrix reverses the z-order, so 1 is near and 0 is far.");
    EXPECT_STREQ(TestRain::GetInfoForIntensity(), "How much rain/snow.");
    EXPECT_STREQ(TestRain::GetInfoForOptions(), "Rendering option flags.");
}

// A block cut short sets the values read in full and leaves the rest.
TEST(PrecipitationSettings, ShortBlockLeavesTheRest)
{
    TestRain source;
    source.SetRainFallSpeedMS(20.0f);
    source.SetSnowFallSpeedMS(2.0f);
    source.SetRainWindEffect(0.5f);
    source.SetRadiusMetres(12.0f);
    std::ostringstream out;
    source.StreamOutAutoPropertiesDefinition(out);
    for (size_t cut : {0u, 6u, 10u, 44u})
    {
        TestRain target;
        std::istringstream in(out.str().substr(0, cut));
        target.StreamInAutoPropertiesDefinition(in);
        EXPECT_EQ(target.GetRainFallSpeedMS(), cut >= 4 ? 20.0f : 6.0f) << cut;
        EXPECT_EQ(target.GetSnowFallSpeedMS(), cut >= 8 ? 2.0f : 1.0f) << cut;
        EXPECT_EQ(target.GetRainWindEffect(), cut >= 12 ? 0.5f : 0.2f) << cut;
        EXPECT_EQ(target.GetRadiusMetres(), 30.0f) << cut;
        EXPECT_EQ(target.GetOptions(), PRECIPITATION_CAMERA_ZONE) << cut;
    }
}
} // namespace
