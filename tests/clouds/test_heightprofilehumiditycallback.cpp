#include "clouds/heightprofilehumiditycallback.h"

#include <gtest/gtest.h>

#include <cmath>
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

namespace
{
// Taken while the test program's static objects are constructed, before any test has applied a
// keyframe to the shared instance: it must already hold its load-time shape then.
const HeightProfileHumidityCallback kAtLoad = orvel::clouds::heightProfileHumidityCallback;
} // namespace

TEST(HeightProfileHumidityCallback, TheLibraryInstanceStartsWithItsLoadTimeShape)
{
    const HeightProfileHumidityCallback& p = kAtLoad;
    EXPECT_EQ(p.baseLayer, 0.46f);
    EXPECT_EQ(p.transition, 0.2f);
    EXPECT_EQ(p.upperDensity, 0.7f);
    EXPECT_EQ(p.lowerDensity, 1.0f);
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
