/*
 * Checks rotation quaternions through what they do to vectors rather than through their stored
 * numbers alone. Axis-angle construction is pinned first with quarter turns. The other tests then
 * build on it, comparing a direct rotation with the one through the matrix, a product with two
 * rotations in turn, and an inverse or normalised value with the quaternion it came from. Results
 * that went through trigonometry are compared within a tolerance, while fallback values must match
 * exactly.
 */
#include "platform/math/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using orvel::math::Matrix4x4;
using orvel::math::Quaternion;
using orvel::math::Vector3;

namespace
{
void ExpectVectorNear(const Vector3& a, const Vector3& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

const float kHalfPi = float(M_PI / 2);
} // namespace

TEST(Quaternion, AxisAngleRotatesCounterClockwise)
{
    // A quarter turn about z takes x to y, about x takes y to z, and about y takes z to x. A
    // flipped angle sign would negate each result.
    ExpectVectorNear(Quaternion(Vector3(0, 0, 1), kHalfPi).Rotate(Vector3(1, 0, 0)), Vector3(0, 1, 0));
    ExpectVectorNear(Quaternion(Vector3(1, 0, 0), kHalfPi).Rotate(Vector3(0, 1, 0)), Vector3(0, 0, 1));
    ExpectVectorNear(Quaternion(Vector3(0, 1, 0), kHalfPi).Rotate(Vector3(0, 0, 1)), Vector3(1, 0, 0));
    // The axis need not be unit length.
    ExpectVectorNear(Quaternion(Vector3(0, 0, 5), kHalfPi) * Vector3(1, 0, 0), Vector3(0, 1, 0));
    Quaternion q(Vector3(0, 0, 1), kHalfPi);
    EXPECT_NEAR(q.Length(), 1.0f, 1e-6f);
    // The scalar part holds the cosine of half the angle: cos(45 degrees), about 0.7071, for this
    // quarter turn.
    EXPECT_NEAR(q.s, std::cos(kHalfPi / 2), 1e-6f);
}

TEST(Quaternion, DegenerateAxisOrAngleGivesTheIdentity)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Quaternion(Vector3(0, 0, 0), 1.0f), Quaternion());
    // NaN never equals itself, so exact equality also proves that no NaN reached the result.
    EXPECT_EQ(Quaternion(Vector3(nan, 0, 1), 1.0f), Quaternion());
    EXPECT_EQ(Quaternion(Vector3(0, 0, 1), nan), Quaternion());
    EXPECT_EQ(Quaternion(nullptr), Quaternion(0, 0, 0, 1));
    const float xyzs[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    EXPECT_EQ(Quaternion(xyzs), Quaternion(0.1f, 0.2f, 0.3f, 0.4f));
}

// The matrix and the direct rotation must agree for every axis, angle and vector.
TEST(Quaternion, RotationAgreesWithItsMatrix)
{
    const Vector3 axes[] = {Vector3(1, 0, 0), Vector3(0.3f, -0.5f, 0.8f), Vector3(-2, 1, 0.5f)};
    const float angles[] = {0.0f, 0.4f, -1.3f, 3.0f};
    const Vector3 vectors[] = {Vector3(1, 2, 3), Vector3(-0.5f, 0, 4)};
    for (const Vector3& axis : axes)
        for (float angle : angles)
        {
            Quaternion q(axis, angle);
            Matrix4x4 m = q.ToMatrix();
            EXPECT_EQ(m(3, 3), 1.0f);
            EXPECT_EQ(m(0, 3), 0.0f);
            for (const Vector3& v : vectors)
            {
                Vector3 r = q.Rotate(v);
                ExpectVectorNear(m.TransformDirection(v), r);
                ExpectVectorNear(m.TransformPoint(v), r);
                // A row vector times the transpose equals the matrix times the column vector, so
                // this must give r again.
                ExpectVectorNear(m.Transposed().TransformDirectionRowVector(v), r);
                EXPECT_NEAR(r.Length(), v.Length(), 1e-5f);
            }
            // A rotation matrix is orthonormal: its transpose is its inverse.
            Matrix4x4 p = m * m.Transposed();
            // In a 4x4 array the diagonal sits at 0, 5, 10 and 15, the multiples of 5.
            for (int i = 0; i < 16; ++i)
                EXPECT_NEAR(p.m[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5f);
        }
}

TEST(Quaternion, ProductComposesRightOperandFirst)
{
    Quaternion a(Vector3(0, 0, 1), kHalfPi), b(Vector3(1, 0, 0), kHalfPi);
    Vector3 v(0, 1, 0);
    // b takes y to z; a leaves z alone.
    ExpectVectorNear((a * b).Rotate(v), Vector3(0, 0, 1));
    // a takes y to -x; b leaves x alone.
    ExpectVectorNear((b * a).Rotate(v), Vector3(-1, 0, 0));
    Vector3 w(0.3f, -2, 1.5f);
    ExpectVectorNear((a * b).Rotate(w), a.Rotate(b.Rotate(w)));
    Matrix4x4 ab = (a * b).ToMatrix(), product = a.ToMatrix() * b.ToMatrix();
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(ab.m[i], product.m[i], 1e-6f);
    Quaternion c = a;
    c *= b;
    EXPECT_EQ(c, a * b);
}

TEST(Quaternion, ConjugateInverseAndNormalise)
{
    Quaternion q(Vector3(0.2f, 0.7f, -0.4f), 1.1f);
    Vector3 v(3, -1, 2);
    ExpectVectorNear(q.Conjugate().Rotate(q.Rotate(v)), v);

    // The inverse undoes a quaternion of any length.
    Quaternion scaled(q.x * 3, q.y * 3, q.z * 3, q.s * 3);
    // The length is 3, so the inverse is the conjugate divided by 9. The conjugate alone would
    // leave 9 in s.
    Quaternion one = scaled * scaled.Inverse();
    EXPECT_NEAR(one.x, 0.0f, 1e-6f);
    EXPECT_NEAR(one.y, 0.0f, 1e-6f);
    EXPECT_NEAR(one.z, 0.0f, 1e-6f);
    EXPECT_NEAR(one.s, 1.0f, 1e-6f);
    // A zero quaternion has no inverse, and the identity stands in for it instead of a division by
    // zero.
    EXPECT_EQ(Quaternion(0, 0, 0, 0).Inverse(), Quaternion());

    Quaternion n = scaled.Normalised();
    EXPECT_NEAR(n.Length(), 1.0f, 1e-6f);
    ExpectVectorNear(n.Rotate(v), q.Rotate(v));
    Quaternion zero(0, 0, 0, 0);
    zero.Normalise();
    EXPECT_EQ(zero, Quaternion());
}
