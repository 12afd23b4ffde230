#include <gtest/gtest.h>

#include <cmath>

#include "applications/aerochron/fbx/fbxmath.h"

using namespace orvel::fbx;

namespace
{
void ExpectNear(const Vector4& a, const Vector4& b, double eps = 1e-9)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(a[i], b[i], eps) << "component " << i;
}

void ExpectNear(const AMatrix& a, const AMatrix& b, double eps = 1e-9)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.Data()[i], b.Data()[i], eps) << "element " << i;
}
} // namespace

// T * R * S scales first, then rotates, then translates; the translation is row 3 (elements 12 to 14).
TEST(FbxAMatrix, TRSAppliesScalingThenRotationThenTranslation)
{
    const AMatrix m(Vector4(10, 0, 0), Vector4(0, 0, 90), Vector4(2, 1, 1));
    ExpectNear(m.MultT(Vector4(1, 0, 0)), Vector4(10, 2, 0));
    EXPECT_EQ(m.Data()[12], 10.0);
    EXPECT_EQ(m.Data()[13], 0.0);
    EXPECT_EQ(m.Data()[15], 1.0);
}

// Euler angles turn about X first, then Y, then Z.
TEST(FbxAMatrix, EulerAnglesRotateAboutXThenYThenZ)
{
    AMatrix m;
    m.SetR(Vector4(90, 90, 0));
    // (0, 1, 0) -> about X by 90 -> (0, 0, 1) -> about Y by 90 -> (1, 0, 0).
    ExpectNear(m.MultT(Vector4(0, 1, 0)), Vector4(1, 0, 0));
    m.SetR(Vector4(0, 90, 90));
    // (0, 0, 1) -> about Y -> (1, 0, 0) -> about Z -> (0, 1, 0).
    ExpectNear(m.MultT(Vector4(0, 0, 1)), Vector4(0, 1, 0));
}

TEST(FbxAMatrix, ProductAppliesTheRightOperandFirst)
{
    const AMatrix translate(Vector4(5, 0, 0), Vector4(0, 0, 0), Vector4(1, 1, 1));
    const AMatrix rotate(Vector4(0, 0, 0), Vector4(0, 0, 90), Vector4(1, 1, 1));
    // Rotate first, then translate.
    ExpectNear((translate * rotate).MultT(Vector4(1, 0, 0)), Vector4(5, 1, 0));
    // Translate first, then rotate.
    ExpectNear((rotate * translate).MultT(Vector4(1, 0, 0)), Vector4(0, 6, 0));
}

TEST(FbxAMatrix, PartsComeBackAndTheInverseUndoes)
{
    struct Case
    {
        Vector4 t, r, s;
    };
    const Case cases[] = {
        {Vector4(0, 0, 0), Vector4(0, 0, 0), Vector4(1, 1, 1)},
        {Vector4(1, -2, 3), Vector4(10, 20, 30), Vector4(1, 2, 3)},
        {Vector4(-7, 0.5, 100), Vector4(-45, 60, 170), Vector4(0.5, 0.5, 4)},
        {Vector4(0, 0, 0), Vector4(30, 0, -120), Vector4(-2, 1, 1)}, // mirrored
    };
    for (const Case& c : cases)
    {
        const AMatrix m(c.t, c.r, c.s);
        ExpectNear(m.GetT(), c.t);
        ExpectNear(m.GetS(), c.s);
        // The angles may come back as another triple of the same rotation: compare the rotations.
        AMatrix r;
        r.SetR(m.GetR());
        AMatrix expected;
        expected.SetR(c.r);
        ExpectNear(r, expected, 1e-9);
        ExpectNear(AMatrix(c.t, m.GetR(), c.s), m, 1e-9);
        ExpectNear(m * m.Inverse(), AMatrix(), 1e-9);
        ExpectNear(m.Inverse() * m, AMatrix(), 1e-9);
    }
}

TEST(FbxAMatrix, ASingularMatrixInvertsToTheIdentity)
{
    const AMatrix flat(Vector4(1, 2, 3), Vector4(0, 0, 0), Vector4(1, 0, 1));
    EXPECT_TRUE(flat.Inverse().IsIdentity());
}

TEST(FbxAMatrix, QuaternionAndEulerFormsAgree)
{
    Quaternion q;
    q.ComposeSphericalXYZ(Vector4(15, -40, 75));
    AMatrix a, b;
    a.SetR(Vector4(15, -40, 75));
    b.SetQ(q);
    ExpectNear(a, b);
    const Quaternion back = a.GetQ();
    EXPECT_NEAR(std::fabs(back.DotProduct(q)), 1.0, 1e-12);
    ExpectNear(a.MultR(Vector4(1, 2, 3)), q.Rotate(Vector4(1, 2, 3)));
}

TEST(FbxQuaternion, ProductRotatesByTheRightFactorFirst)
{
    Quaternion aboutX, aboutZ;
    aboutX.ComposeSphericalXYZ(Vector4(90, 0, 0));
    aboutZ.ComposeSphericalXYZ(Vector4(0, 0, 90));
    // (0, 1, 0) about X -> (0, 0, 1), about Z stays (0, 0, 1).
    ExpectNear((aboutZ * aboutX).Rotate(Vector4(0, 1, 0)), Vector4(0, 0, 1));
    // (0, 1, 0) about Z -> (-1, 0, 0), about X stays.
    ExpectNear((aboutX * aboutZ).Rotate(Vector4(0, 1, 0)), Vector4(-1, 0, 0));
    EXPECT_NEAR((aboutX * aboutX.Inverse())[3], 1.0, 1e-12);
}

TEST(FbxDualQuaternion, DeformsAsTheRigidMatrixDoes)
{
    const Vector4 t(3, -4, 5), r(20, 50, -80);
    AMatrix m(t, r, Vector4(1, 1, 1));
    const DualQuaternion d(m.GetQ(), m.GetT());
    for (const Vector4& p : {Vector4(0, 0, 0), Vector4(1, 2, 3), Vector4(-10, 0.5, 7)})
    {
        ExpectNear(d.Deform(p), m.MultT(p));
        EXPECT_EQ(d.Deform(p)[3], p[3]);
    }
}

// Blending two rigid transforms: the normalized sum of half of each turns by the mean angle and keeps the
// length of an arm (a blended matrix would shrink it); an opposite-sign copy of the same rotation cancels.
TEST(FbxDualQuaternion, NormalizedBlendKeepsRigidityAndSignMatters)
{
    Quaternion q0, q90;
    q90.ComposeSphericalXYZ(Vector4(0, 0, 90));
    DualQuaternion a(q0, Vector4(0, 0, 0)), b(q90, Vector4(0, 0, 0));
    DualQuaternion blend = a * 0.5 + b * 0.5;
    blend.Normalize();
    const Vector4 p = blend.Deform(Vector4(1, 0, 0));
    EXPECT_NEAR(p.Length(), 1.0, 1e-12);
    EXPECT_NEAR(p[0], std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(p[1], std::sqrt(0.5), 1e-12);

    const DualQuaternion negated(q90 * -1.0, Vector4(0, 0, 0));
    ExpectNear(negated.Deform(Vector4(1, 0, 0)), b.Deform(Vector4(1, 0, 0)));
    DualQuaternion cancelled = b * 0.5 + negated * 0.5;
    EXPECT_NEAR(cancelled.GetFirstQuaternion().Length(), 0.0, 1e-12);
    cancelled.Normalize(); // a zero real part stays as it is
    EXPECT_NEAR(cancelled.GetFirstQuaternion().Length(), 0.0, 1e-12);
    EXPECT_EQ(DualQuaternion().GetFirstQuaternion()[3], 0.0);
}
