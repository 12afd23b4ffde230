/*
 * Pins the arithmetic of the three-component vector together with its memory image, in which a
 * fourth float follows x, y and z. PadOf reads that float from the raw bytes, and the tests use it
 * after construction, after operators and after a rejected index. The remaining tests cover exact
 * component results, handedness of the cross product, and normalising at the limits of float
 * range.
 */
#include "mathtesthelpers.h"
#include "platform/math/vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using orvel::math::Vector3;

namespace
{
// The fourth float of the object, read from its bytes.
float PadOf(const Vector3& v)
{
    // Copying bytes avoids indexing past z, and needs the object to be at least 16 bytes long.
    float f[4];
    std::memcpy(f, &v, sizeof(f));
    return f[3];
}
} // namespace

// The object is streamed as 16 raw bytes, so every way of making a vector must leave the pad zero.
TEST(Vector3, EveryConstructorAndOperatorLeavesTheFourthFloatZero)
{
    const float three[3] = {1.5f, -2.0f, 4.0f};
    Vector3 a(1, 2, 3), b(three);
    Vector3 results[] = {Vector3(),    a,         b,          a + b,           a - b,           -a,
                         a * 2.0f,     2.0f * a,  a / 4.0f,   Cross(a, b),     a.Unit(),        Vector3(nullptr),
                         orvel::math::ComponentMultiply(a, b), orvel::math::ComponentDivide(a, b)};
    for (const Vector3& v : results)
        EXPECT_EQ(PadOf(v), 0.0f);
    // One value passes through the compound operators in turn: adding b and taking a away leaves
    // (1.5, -2, 4), and scaling by 3 and then by 1/2 gives (2.25, -3, 6).
    Vector3 c = a;
    c += b;
    c -= a;
    c *= 3.0f;
    c /= 2.0f;
    c.Normalise();
    EXPECT_EQ(PadOf(c), 0.0f);
    EXPECT_EQ(Vector3(three), Vector3(1.5f, -2.0f, 4.0f));
    EXPECT_EQ(Vector3(nullptr), Vector3(0, 0, 0));
}

TEST(Vector3, ArithmeticAndIndexing)
{
    // Small integers and halves are exact in float, so the results can be compared with equality.
    Vector3 a(1, 2, 3), b(4, -5, 6);
    EXPECT_EQ(a + b, Vector3(5, -3, 9));
    EXPECT_EQ(a - b, Vector3(-3, 7, -3));
    EXPECT_EQ(-a, Vector3(-1, -2, -3));
    EXPECT_EQ(a * 2.0f, Vector3(2, 4, 6));
    EXPECT_EQ(b / 2.0f, Vector3(2, -2.5f, 3));
    EXPECT_EQ(orvel::math::ComponentMultiply(a, b), Vector3(4, -10, 18));
    EXPECT_EQ(orvel::math::ComponentDivide(b, a), Vector3(4, -2.5f, 2));
    EXPECT_FLOAT_EQ(Dot(a, b), 4 - 10 + 18);
    EXPECT_EQ(a[0], 1.0f);
    EXPECT_EQ(a[1], 2.0f);
    EXPECT_EQ(a[2], 3.0f);
    a[1] = 7.0f;
    EXPECT_EQ(a.y, 7.0f);
    EXPECT_NE(a, Vector3(1, 2, 3));
}

// Division divides each component: a zero divisor gives infinities and NaN, as float division does.
TEST(Vector3, DivisionByZeroFollowsFloatDivision)
{
    Vector3 r = Vector3(1, -1, 0) / 0.0f;
    EXPECT_TRUE(std::isinf(r.x) && r.x > 0);
    EXPECT_TRUE(std::isinf(r.y) && r.y < 0);
    EXPECT_TRUE(std::isnan(r.z));
}

TEST(Vector3, CrossProductIsRightHanded)
{
    Vector3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    EXPECT_EQ(Cross(x, y), z);
    EXPECT_EQ(Cross(y, z), x);
    EXPECT_EQ(Cross(z, x), y);
    EXPECT_EQ(Cross(y, x), -z);
    // By hand the product is (6.5, -10, 4.5). Its dot with a is 6.5 - 20 + 13.5 = 0, and with b it
    // is -13 - 5 + 18 = 0.
    Vector3 a(1, 2, 3), b(-2, 0.5f, 4);
    Vector3 c = Cross(a, b);
    EXPECT_NEAR(Dot(c, a), 0.0f, 1e-5f);
    EXPECT_NEAR(Dot(c, b), 0.0f, 1e-5f);
}

TEST(Vector3, NormaliseHandlesZeroTinyHugeAndNonFinite)
{
    Vector3 zero;
    zero.Normalise();
    EXPECT_EQ(zero, Vector3(0, 0, 0));
    EXPECT_EQ(Vector3().Unit(), Vector3(0, 0, 0));

    struct Case
    {
        Vector3 in, expected;
    } cases[] = {
        {Vector3(3, 0, 4), Vector3(0.6f, 0, 0.8f)},
        {Vector3(3e-30f, 0, 4e-30f), Vector3(0.6f, 0, 0.8f)}, // squares underflow in float
        {Vector3(3e30f, 0, -4e30f), Vector3(0.6f, 0, -0.8f)}, // squares overflow in float
        {Vector3(0, -2, 0), Vector3(0, -1, 0)},
    };
    for (const Case& c : cases)
    {
        Vector3 v = c.in;
        v.Normalise();
        EXPECT_NEAR(v.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(v.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(v.z, c.expected.z, 1e-6f);
        EXPECT_NEAR(v.Length(), 1.0f, 1e-6f);
        // Exact equality: Unit and Normalise must agree to the last bit, not just within the
        // tolerance.
        EXPECT_EQ(c.in.Unit(), v);
    }

    const float inf = std::numeric_limits<float>::infinity();
    Vector3 bad(inf, 1, 0);
    // The length is infinite here, and dividing by it would turn the first component into inf /
    // inf, which is NaN.
    bad.Normalise();
    EXPECT_EQ(bad, Vector3(inf, 1, 0)); // left alone rather than turned into NaN
}

TEST(Vector3, OutOfRangeIndexIsReportedWithoutTouchingOtherMemory)
{
    Vector3 v(1, 2, 3);
    mathtest::CaptureCerr capture;
    // Unchecked, index 3 would land on the pad. The reference falls back to x instead, and the
    // const overload does the same for -1.
    float& r = v[3];
    EXPECT_EQ(&r, &v.x);
    const Vector3& cv = v;
    EXPECT_EQ(&cv[-1], &v.x);
    EXPECT_NE(capture.Text().find("ORVEL_ASSERT failed on: Vector3 index in 0..2"), std::string::npos);
    EXPECT_EQ(PadOf(v), 0.0f);
}
