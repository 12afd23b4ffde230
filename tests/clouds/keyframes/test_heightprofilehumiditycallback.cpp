#include "clouds/keyframes/heightprofilehumiditycallback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>

using orvel::clouds::HeightProfileHumidityCallback;
using orvel::clouds::HumidityCallbackInterface;

namespace
{
struct Height
{
    float h;
    float expected;
};

void ExpectProfile(const HumidityCallbackInterface& profile, std::initializer_list<Height> table)
{
    for (const Height& row : table)
    {
        const float v = profile.GetHumidityMultiplier(0.3f, 0.7f, row.h);
        EXPECT_NEAR(v, row.expected, 1e-6f) << "height " << row.h;
        // The horizontal position does not matter.
        EXPECT_EQ(profile.GetHumidityMultiplier(0.0f, 0.99f, row.h), v);
    }
}
} // namespace

// Every keyframer that applies a keyframe writes its shape into the library's one instance, so in
// a full run of this program its value depends on which tests ran before, and a copy taken by a
// namespace-scope initialiser would depend on the order in which the files' static objects are
// constructed. The shape is therefore read in a fresh run of the program that runs only this test:
// the "threadsafe" style starts the program again instead of forking this already used process.
TEST(HeightProfileHumidityCallback, TheLibraryInstanceStartsWithItsLoadTimeShape)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const HeightProfileHumidityCallback& p = orvel::clouds::heightProfileHumidityCallback;
            const bool atLoad =
                p.baseLayer == 0.46f && p.transition == 0.2f && p.upperDensity == 0.7f && p.lowerDensity == 1.0f;
            std::cerr << "shape at start: " << p.baseLayer << " " << p.transition << " " << p.upperDensity << " "
                      << p.lowerDensity << std::endl;
            std::exit(atLoad ? 0 : 1);
        },
        testing::ExitedWithCode(0), "shape at start: 0.46 0.2 0.7 1");
}

TEST(HeightProfileHumidityCallback, ProfileOverHeight)
{
    // Base layer 0.46, transition 0.2: density 1 below 0.46, blending to 0.7 by 0.66; the top 0.2
    // of the grid thins to 75 percent.
    HeightProfileHumidityCallback p(0.46f, 0.2f, 0.7f, 1.0f);
    ExpectProfile(p, {
                         {0.0f, 1.0f},
                         {0.46f, 1.0f},
                         {0.5f, 0.94f},     // b = 0.2
                         {0.56f, 0.85f},    // b = 0.5
                         {0.66f, 0.7f},     // b = 1
                         {0.8f, 0.7f},      // top = 1
                         {0.9f, 0.6125f},   // top = 0.5: thinning 0.875
                         {1.0f, 0.525f},    // top = 0: thinning 0.75
                         {-0.5f, 1.0f},     // below the grid: clamped
                         {1.5f, 0.525f},    // above the grid: clamped
                     });

    // The transition also sets the width of the thinning at the top.
    HeightProfileHumidityCallback wide(0.0f, 1.0f, 0.5f, 1.0f);
    ExpectProfile(wide, {{0.0f, 1.0f}, {0.5f, 0.75f * 0.875f}, {1.0f, 0.5f * 0.75f}});
}

TEST(HeightProfileHumidityCallback, NoTransitionGivesStepsNotNaN)
{
    // Each ramp becomes a step: 1 strictly inside, 0 elsewhere.
    for (float t : {0.0f, -0.0f, -0.2f, std::numeric_limits<float>::quiet_NaN()})
    {
        SCOPED_TRACE(t);
        HeightProfileHumidityCallback p(0.46f, t, 0.7f, 1.0f);
        ExpectProfile(p, {
                             {0.0f, 1.0f},
                             {0.46f, 1.0f},  // at the base layer: still the lower density
                             {0.47f, 0.7f},
                             {0.99f, 0.7f},
                             {1.0f, 0.525f}, // at the top: thinned
                         });
    }
}

TEST(HeightProfileHumidityCallback, WorksThroughTheInterface)
{
    HeightProfileHumidityCallback p(0.2f, 0.1f, 0.4f, 1.0f);
    const HumidityCallbackInterface* callback = &p;
    EXPECT_NEAR(callback->GetHumidityMultiplier(0, 0, 0.5f), 0.4f, 1e-6f);
    p.upperDensity = 0.9f; // the keyframer copies each applied keyframe's shape in
    EXPECT_NEAR(callback->GetHumidityMultiplier(0, 0, 0.5f), 0.9f, 1e-6f);
}
