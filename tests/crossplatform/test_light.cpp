/*
 * Checks that a Light owns the curves handed to it and that it prefers a curve over the static
 * field when it computes a value. The test curve keeps a shared count of live instances, so a
 * leaked or early deleted curve shows up as a wrong number.
 */
#include <gtest/gtest.h>

#include "platform/crossplatform/light.h"

using orvel::crossplatform::AnimationCurveInterface;
using orvel::crossplatform::Light;

namespace
{
// A curve that gives a fixed value and counts the curves alive.
struct CountingCurve : AnimationCurveInterface
{
    static int alive;
    float value;
    explicit CountingCurve(float v) : value(v) { ++alive; }
    ~CountingCurve() override { --alive; }
    float Evaluate(double seconds) override { return value + (float)seconds; }
};
int CountingCurve::alive = 0;
} // namespace

TEST(Light, DeletesItsCurvesThroughTheInterfaceAndReplacedOnes)
{
    CountingCurve::alive = 0;
    {
        Light light;
        light.SetRedCurve(new CountingCurve(1.0f));
        light.SetGreenCurve(new CountingCurve(2.0f));
        light.SetBlueCurve(new CountingCurve(3.0f));
        light.SetConeAngleCurve(new CountingCurve(4.0f));
        EXPECT_EQ(CountingCurve::alive, 4);
        // A second red curve replaces the first, which goes at once; handing the same curve again keeps it.
        light.SetRedCurve(new CountingCurve(5.0f));
        EXPECT_EQ(CountingCurve::alive, 4);
        // Deleting the old curve before comparing pointers would leave the light with a dangling
        // curve and drop the count to 3.
        light.SetRedCurve(light.GetRedCurve());
        EXPECT_EQ(CountingCurve::alive, 4);
        light.SetGreenCurve(nullptr);
        EXPECT_EQ(CountingCurve::alive, 3);
    }
    EXPECT_EQ(CountingCurve::alive, 0);
}

TEST(Light, ValuesComeFromTheCurveWhereThereIsOneElseFromTheStaticValue)
{
    Light light;
    light.setType(Light::SPOT);
    light.red = 0.25f;
    light.green = 0.5f;
    light.blue = 0.75f;
    light.coneAngle = 30.0f;
    light.SetGreenCurve(new CountingCurve(10.0f));
    EXPECT_EQ(light.getType(), 2);
    EXPECT_FLOAT_EQ(light.GetRed(2.0), 0.25f);
    // The curve returns its value plus the seconds, 10 + 2 = 12, and the static 0.5 is ignored.
    EXPECT_FLOAT_EQ(light.GetGreen(2.0), 12.0f);
    EXPECT_FLOAT_EQ(light.GetBlue(2.0), 0.75f);
    EXPECT_FLOAT_EQ(light.GetConeAngle(2.0), 30.0f);
}
