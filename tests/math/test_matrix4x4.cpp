/*
 * Exercises Matrix4x4: element storage, products, point and direction transforms, inversion,
 * determinants and the sheared-box transform. The local Translation, Scale and RotationZ helpers
 * build column-vector matrices, with the translation in column 3, while
 * ObliqueToCartesianTransform returns the row-vector form. The oblique tests therefore transpose
 * its result before they invert it or combine it with column-vector matrices. Tests that expect a
 * warning or an assertion message create a CaptureCerr first, because it collects only what
 * reaches std::cerr during its own lifetime.
 */
#include "mathtesthelpers.h"
#include "platform/math/matrix4x4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using orvel::math::Matrix4x4;
using orvel::math::Vector3;

namespace
{
// a * b is the identity to within the rounding of a float product: each element is compared with a
// tolerance proportional to the magnitudes that enter it, so large and small units are judged alike.
void ExpectProductIsIdentity(const Matrix4x4& a, const Matrix4x4& b)
{
    Matrix4x4 p = a * b;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
        {
            // Sums the sizes of the four terms, not their signed total, since cancelling terms
            // leave an error in proportion to their size. For the case with translation 4.0e7 and
            // scale 1000, element (0, 3) of m times its inverse is 1000 * -4e4 + 4e7 = 0. The
            // magnitude is 8e7, so the tolerance is 80. The floor of 1 keeps the tolerance from
            // dropping below 1e-6 when the terms are tiny.
            float magnitude = 0.0f;
            for (int k = 0; k < 4; ++k)
                magnitude += std::fabs(a(r, k) * b(k, c));
            EXPECT_NEAR(p(r, c), r == c ? 1.0f : 0.0f, 1e-6f * std::max(magnitude, 1.0f)) << r << "," << c;
        }
}

void ExpectVectorNear(const Vector3& a, const Vector3& b, float tolerance)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

Matrix4x4 Translation(float x, float y, float z)
{
    return Matrix4x4(1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, 0, 0, 0, 1);
}

Matrix4x4 Scale(float x, float y, float z) { return Matrix4x4(x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1); }

// Turns x towards y for column vectors: at a quarter turn c is about 0 and s is 1, so (1, 0, 0)
// goes to (0, 1, 0). Transposing the matrix would reverse the turn.
Matrix4x4 RotationZ(float radians)
{
    float c = std::cos(radians), s = std::sin(radians);
    return Matrix4x4(c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}
} // namespace

TEST(Matrix4x4, StorageIsRowMajorAndDefaultIsIdentity)
{
    float values[16];
    for (int i = 0; i < 16; ++i)
        values[i] = float(i);
    Matrix4x4 m(values);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m(r, c), float(4 * r + c));
    // A write through the accessor must land in the same array that m exposes: row 2, column 1 is
    // index 4 * 2 + 1 = 9.
    m(2, 1) = -1.0f;
    EXPECT_EQ(m.m[9], -1.0f);

    Matrix4x4 id;
    // Diagonal elements sit at indices 0, 5, 10 and 15, which are the multiples of 5 below 16.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(id.m[i], (i % 5 == 0) ? 1.0f : 0.0f);
    // A null source pointer yields the identity instead of being read.
    EXPECT_EQ(Matrix4x4(nullptr), id);
    m.Identity();
    EXPECT_EQ(m, id);
    EXPECT_EQ(Matrix4x4::IdentityMatrix(), id);
}

TEST(Matrix4x4, OutOfRangeElementIsReportedNotAccessed)
{
    Matrix4x4 m;
    // Must exist before the bad accesses so that their messages are caught. Its constructor also
    // calls EnableDebugBreaks(false), and its destructor restores the stream buffer but not that
    // setting.
    mathtest::CaptureCerr capture;
    // A bad index still has to return a valid reference, and element 0 stands in for it. Comparing
    // addresses proves this, where comparing values could match by chance.
    EXPECT_EQ(&m(4, 0), &m.m[0]);
    EXPECT_EQ(&m(0, -1), &m.m[0]);
    EXPECT_NE(capture.Text().find("ORVEL_ASSERT failed on: Matrix4x4 row and column in 0..3"), std::string::npos);
}

TEST(Matrix4x4, TransposeSwapsAcrossTheDiagonal)
{
    // Sixteen different values, so an element that ends up in the wrong place cannot go unnoticed.
    Matrix4x4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    Matrix4x4 t = m.Transposed();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(t(r, c), m(c, r));
    Matrix4x4 inPlace = m;
    inPlace.Transpose();
    EXPECT_EQ(inPlace, t);
    inPlace.Transpose();
    EXPECT_EQ(inPlace, m);
    for (int d : {0, 5, 10, 15})
        EXPECT_EQ(t.m[d], m.m[d]);
}

TEST(Matrix4x4, ProductIsRowByColumnAndMayAliasItsOperands)
{
    Matrix4x4 a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    // Small integers keep the products exact in float, so the results can be compared with
    // EXPECT_EQ. Row 0 of a times column 3 of b is 1*0 + 2*3 + 3*0 + 4*1 = 10.
    Matrix4x4 b(2, 0, 1, 0, 0, 1, 0, 3, 1, 0, 0, 0, 0, 2, 0, 1);
    // Row i of a times column j of b.
    Matrix4x4 expected(5, 10, 1, 10, 17, 22, 5, 26, 29, 34, 9, 42, 41, 46, 13, 58);
    EXPECT_EQ(a * b, expected);
    EXPECT_NE(b * a, expected);

    Matrix4x4 r;
    orvel::math::Multiply(r, a, b);
    EXPECT_EQ(r, expected);
    // The output is also the left operand here. If results were written straight into it, element
    // (0, 0) would already be 5 when (0, 2) is computed, and (0, 2) would come out as 5 instead of
    // 1. The right operand is checked the same way below.
    Matrix4x4 left = a;
    orvel::math::Multiply(left, left, b);
    EXPECT_EQ(left, expected);
    Matrix4x4 right = b;
    orvel::math::Multiply(right, a, right);
    EXPECT_EQ(right, expected);
    EXPECT_EQ((a * b).Transposed(), b.Transposed() * a.Transposed());
}

TEST(Matrix4x4, PointAndDirectionTransformsInBothConventions)
{
    // The rightmost factor acts first on a column vector. (1, 1, 1) scales to (2, 3, 4), turns to
    // (-3, 2, 4) and moves to (7, 22, 34). The comparisons need a tolerance because the float
    // nearest to half of pi does not give a cosine of exactly 0.
    Matrix4x4 m = Translation(10, 20, 30) * RotationZ(float(M_PI / 2)) * Scale(2, 3, 4);
    Vector3 p(1, 1, 1);
    // Column vectors: scale, then rotate x to y, then translate.
    ExpectVectorNear(m.TransformPoint(p), Vector3(10 - 3, 20 + 2, 30 + 4), 1e-5f);
    ExpectVectorNear(m.TransformDirection(p), Vector3(-3, 2, 4), 1e-5f);
    // The translation lives in column 3; a direction ignores it.
    EXPECT_EQ(m(0, 3), 10.0f);
    // The transposed matrix gives the same results in the row-vector convention.
    Matrix4x4 t = m.Transposed();
    ExpectVectorNear(t.TransformPointRowVector(p), m.TransformPoint(p), 1e-5f);
    ExpectVectorNear(t.TransformDirectionRowVector(p), m.TransformDirection(p), 1e-5f);
    // Composition follows the product: (A B) p = A (B p).
    Matrix4x4 a = RotationZ(0.3f) * Translation(1, 2, 3), b = Scale(1, -2, 0.5f) * Translation(-4, 0, 7);
    ExpectVectorNear((a * b).TransformPoint(p), a.TransformPoint(b.TransformPoint(p)), 1e-5f);
    // Transposing a product reverses its factors, so b still acts first when the row vector enters
    // from the left.
    ExpectVectorNear((b.Transposed() * a.Transposed()).TransformPointRowVector(p),
                     a.TransformPoint(b.TransformPoint(p)), 1e-5f);
}

TEST(Matrix4x4, InverseRoundTrip)
{
    // The cases mix units on purpose, from scales of 1e-6 to translations of 4e7, so a fixed
    // determinant threshold that suits one of them would refuse or misjudge another.
    struct Case
    {
        const char* name;
        Matrix4x4 m;
    } cases[] = {
        {"rotation and translation", RotationZ(0.7f) * Translation(3, -4, 5)},
        {"affine with a large translation", Translation(4.0e7f, -2.5e7f, 1.0e6f) * Scale(1000, 1000, 200)},
        {"row-vector affine with a large translation", (Translation(4.0e7f, -2.5e7f, 1.0e6f) * Scale(1000, 1000, 200)).Transposed()},
        {"anisotropic scale", Scale(1e-3f, 1.0f, 1e4f)},
        {"tiny uniform scale", Scale(1e-6f, 1e-6f, 1e-6f)},
        {"shear", Matrix4x4(1, 0, 1e4f, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
        {"perspective projection", Matrix4x4(1.2f, 0, 0, 0, 0, 1.6f, 0, 0, 0, 0, -1.0000020f, -0.2000002f, 0, 0, -1, 0)},
        {"general", Matrix4x4(2, -1, 0, 3, 1, 4, -2, 0, 0, 1, 5, -1, 1, 0, 2, 6)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Matrix4x4 inv;
        ASSERT_TRUE(c.m.Inverse(inv));
        // Checked from both sides, because rounding affects the left and the right product
        // differently.
        ExpectProductIsIdentity(inv, c.m);
        ExpectProductIsIdentity(c.m, inv);
        Matrix4x4 twice;
        ASSERT_TRUE(inv.Inverse(twice));
        // Relative for elements above 1 and absolute below: an element of 4.0e7 may be off by 400,
        // one of 0 by 1e-5.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(twice.m[i], c.m.m[i], 1e-5f * std::max(1.0f, std::fabs(c.m.m[i])));
        // The copying form must agree exactly with the form that fills an output argument.
        EXPECT_EQ(c.m.Inverse(), inv);
    }
}

TEST(Matrix4x4, SingularAndNearSingularInputsAreRefusedAndLeaveTheOutputAlone)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* name;
        Matrix4x4 m;
    } cases[] = {
        {"zero", Matrix4x4(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)},
        {"flattened axis", Scale(1, 1, 0)},
        {"dependent rows", Matrix4x4(1, 2, 3, 4, 2, 4, 6, 8, 0, 1, 0, 0, 0, 0, 0, 1)},
        // Mathematically singular, but 0.1 and friends are not exact in float, so the float matrix
        // has a tiny non-zero determinant.
        {"singular up to float rounding", Matrix4x4(0.1f, 0.2f, 0.3f, 0, 0.4f, 0.5f, 0.6f, 0, 0.7f, 0.8f, 0.9f, 0, 0, 0, 0, 1)},
        {"nearly parallel rows", Matrix4x4(1, 1, 0, 0, 1, 1.0000001f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
        {"NaN element", Matrix4x4(1, 0, 0, 0, 0, nan, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)},
        {"infinite element", Translation(inf, 0, 0)},
    };
    // Differs from the identity and from zero, so a refused inversion that still wrote either of
    // them, or a partial result, would show up.
    const Matrix4x4 sentinel(9, 8, 7, 6, 5, 4, 3, 2, 1, 0, -1, -2, -3, -4, -5, -6);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Matrix4x4 out = sentinel;
        EXPECT_FALSE(c.m.Inverse(out));
        EXPECT_EQ(out, sentinel);
    }

    // A well-conditioned matrix just above the float rounding level is still inverted.
    Matrix4x4 out;
    // The determinant here is about 1e-3. The refused matrix with nearly parallel rows has about
    // 1.2e-7, one float step above 1, so the two cases bracket the point where Inverse gives up.
    EXPECT_TRUE(Matrix4x4(1, 1, 0, 0, 1, 1.001f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1).Inverse(out));
}

TEST(Matrix4x4, DeterminantKeepsItsSignBeyondTheFloatRange)
{
    EXPECT_FLOAT_EQ(Scale(2, 3, 4).Determinant(), 24.0f);
    // Exchanging the x and y rows of the identity flips the sign.
    EXPECT_FLOAT_EQ(Matrix4x4(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1).Determinant(), -1.0f);
    // The true value is 1e90, far above the largest float of about 3.4e38, so it becomes an
    // infinity that keeps its sign.
    EXPECT_EQ(Scale(1e30f, 1e30f, 1e30f).Determinant(), std::numeric_limits<float>::infinity());
    EXPECT_EQ(Scale(-1e30f, 1e30f, 1e30f).Determinant(), -std::numeric_limits<float>::infinity());
    // Such a matrix is still invertible.
    Matrix4x4 inv;
    // Inversion has to succeed even though Determinant() returns infinity for this matrix. The
    // reciprocal 1e-30 is still an ordinary float.
    EXPECT_TRUE(Scale(1e30f, 1e30f, 1e30f).Inverse(inv));
    EXPECT_FLOAT_EQ(inv(0, 0), 1e-30f);
}

TEST(Matrix4x4, InverseCopyFallsBackToIdentityAndWarnsOnce)
{
    mathtest::CaptureCerr capture;
    Matrix4x4 singular = Scale(1, 0, 1);
    EXPECT_EQ(singular.Inverse(), Matrix4x4());
    EXPECT_EQ(singular.Inverse(), Matrix4x4());
    std::string text = capture.Text();
    const std::string message = "warning B0001: Matrix4x4::Inverse: singular matrix, using the identity";
    size_t first = text.find(message);
    // No other test of this program inverts a singular matrix through the copying form.
    ASSERT_NE(first, std::string::npos);
    // Searching on from just past the first match finds a repeat if there is one. Two failing
    // calls were made, so finding none shows that the second was silent.
    EXPECT_EQ(text.find(message, first + 1), std::string::npos);
}

// The cloud shadow and mask passes build this transform from fixed axes, transpose it into the
// column-vector form and invert it.
TEST(ObliqueToCartesianTransform, UnshearedBoxMapsCornersAndRoundTrips)
{
    const Vector3 origin(-32000, -16000, 1500), extents(64000, 64000, 8000);
    // With the principal direction along z and the secondary along y there is no shear: u, v and w
    // follow x, y and z.
    Matrix4x4 m = Matrix4x4::ObliqueToCartesianTransform(2, Vector3(0, 0, 1), Vector3(0, 1, 0), origin, extents);
    // Row-vector storage: the translation sits in row 3.
    EXPECT_EQ(m(3, 0), origin.x);
    EXPECT_EQ(m(3, 1), origin.y);
    EXPECT_EQ(m(3, 2), origin.z);
    EXPECT_EQ(m(0, 3), 0.0f);
    Matrix4x4 columnForm = m.Transposed();
    EXPECT_EQ(columnForm(0, 3), origin.x);
    Matrix4x4 cartesianToTexture;
    ASSERT_TRUE(columnForm.Inverse(cartesianToTexture));
    for (int corner = 0; corner < 8; ++corner)
    {
        // The three bits of the corner number become u, v and w. Corner 5 is binary 101, so uvw is
        // (1, 0, 1) and the expected point is (32000, -16000, 9500).
        Vector3 uvw(float(corner & 1), float((corner >> 1) & 1), float((corner >> 2) & 1));
        Vector3 expected = origin + orvel::math::ComponentMultiply(extents, uvw);
        SCOPED_TRACE(corner);
        // Exact comparison works because these coordinates are whole numbers that float represents
        // exactly. The way back involves reciprocals such as 1/64000 and needs a tolerance.
        EXPECT_EQ(m.TransformPointRowVector(uvw), expected);
        EXPECT_EQ(columnForm.TransformPoint(uvw), expected);
        ExpectVectorNear(cartesianToTexture.TransformPoint(expected), uvw, 1e-6f);
    }
    ExpectVectorNear(cartesianToTexture.TransformPoint(origin + extents * 0.5f), Vector3(0.5f, 0.5f, 0.5f), 1e-6f);
}

TEST(ObliqueToCartesianTransform, ShearedVolumesRoundTripThroughTheInverseForEveryAxis)
{
    struct Case
    {
        int axis;
        Vector3 principal, secondary, origin, extents;
    } cases[] = {
        {2, Vector3(-0.75f, 0.2f, -1.0f), Vector3(0, 1, 0), Vector3(100, -200, 1000), Vector3(5000, 4000, 3000)},
        {0, Vector3(2.0f, 0.5f, -0.25f), Vector3(0, 0, 1), Vector3(0, 0, 1000), Vector3(-6000, 6000, 2000)},
        {1, Vector3(0.3f, -0.9f, 0.1f), Vector3(1, 0.1f, 0), Vector3(-5, 5, 500), Vector3(1000, 2000, -400)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.axis);
        Matrix4x4 m = Matrix4x4::ObliqueToCartesianTransform(c.axis, c.principal, c.secondary, c.origin, c.extents);
        // The first cross axis follows the principal one cyclically: axis 2 gives 0, axis 0 gives
        // 1 and axis 1 gives 2.
        const int a = c.axis, a1 = (a + 1) % 3;
        // w = 1 moves one full extent along the principal axis, sheared along the principal direction.
        Vector3 w1 = m.TransformPointRowVector(Vector3(0, 0, 1));
        EXPECT_NEAR(w1[a], c.origin[a] + c.extents[a], 1e-3f);
        // Stretches the principal direction until its component along the axis equals the extent,
        // whatever its length or sign. In the first case the factor is 3000 / -1 = -3000 and the
        // shear is (2250, -600, 3000), so w1 is (2350, -800, 4000).
        Vector3 shear = c.principal * (c.extents[a] / c.principal[a]);
        ExpectVectorNear(w1, c.origin + shear, 1e-3f);
        // u runs along the first cross axis only.
        Vector3 u1 = m.TransformPointRowVector(Vector3(1, 0, 0)) - c.origin;
        EXPECT_NEAR(u1[a1], c.extents[a1], 1e-3f);
        // If the squared length equals the square of the one component, the other two are
        // practically zero. Extents may be negative: for axis 1 the component is -400 and the
        // square 160000.
        EXPECT_NEAR(u1.LengthSquared(), c.extents[a1] * c.extents[a1], 1e-1f);

        Matrix4x4 inverse;
        // Inverting the transposed matrix gives a column-vector inverse, which is why the round
        // trip goes out with TransformPointRowVector and back with TransformPoint.
        ASSERT_TRUE(m.Transposed().Inverse(inverse));
        for (Vector3 uvw : {Vector3(0, 0, 0), Vector3(1, 1, 1), Vector3(0.25f, 0.5f, 0.75f), Vector3(1, 0, 0.5f)})
            ExpectVectorNear(inverse.TransformPoint(m.TransformPointRowVector(uvw)), uvw, 1e-5f);
    }
}

// A light-space transform (cloud space to texture coordinates, column-vector form) built from a
// light step, an origin and signed extents is undone by the oblique transform with the step as its
// principal direction: the two describe the same sheared box.
TEST(ObliqueToCartesianTransform, UndoesTheLightSpaceTransformOfTheSameBox)
{
    const int axis = 2, a1 = 0, a2 = 1;
    const Vector3 step(-0.75f, 0.25f, -1.0f), origin(30000, -4000, 9000), extent(-68000, 60000, -8000);
    Matrix4x4 toLight;
    // A default matrix is the identity, so it is cleared before the rows are filled in. Its ones
    // would otherwise survive wherever the chosen axes put no value on the diagonal.
    for (float& v : toLight.m)
        v = 0.0f;
    // Row 0 computes u = (x - origin.x - (step.x / step.z) * (z - origin.z)) / extent.x, which
    // slides a point along the step back to the origin's height before measuring it. The far end
    // of the w edge is at x = 24000, z = 1000, giving (24000 - 30000 + 0.75 * 8000) / -68000 = 0,
    // as it should for an edge with u = 0.
    toLight(0, a1) = 1 / extent[a1];
    toLight(0, axis) = -step[a1] / (step[axis] * extent[a1]);
    toLight(0, 3) = (step[a1] * origin[axis] / step[axis] - origin[a1]) / extent[a1];
    toLight(1, a2) = 1 / extent[a2];
    toLight(1, axis) = -step[a2] / (step[axis] * extent[a2]);
    toLight(1, 3) = (step[a2] * origin[axis] / step[axis] - origin[a2]) / extent[a2];
    // Row 2 is plain height without shear: z = 1000 gives (1000 - 9000) / -8000 = 1.
    toLight(2, axis) = 1 / extent[axis];
    toLight(2, 3) = -origin[axis] / extent[axis];
    toLight(3, 3) = 1;

    // Transposed to the column-vector form that toLight uses, so the product takes texture
    // coordinates to space and back.
    Matrix4x4 oblique = Matrix4x4::ObliqueToCartesianTransform(axis, step, Vector3(0, 1, 0), origin, extent).Transposed();
    Matrix4x4 product = toLight * oblique;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(product(r, c), r == c ? 1.0f : 0.0f, 1e-5f) << r << "," << c;
}

TEST(ObliqueToCartesianTransform, DegenerateArgumentsWarnAndFallBackToTheAxes)
{
    mathtest::CaptureCerr capture;
    const Vector3 origin(1, 2, 3), extents(10, 20, 30);
    Matrix4x4 plain = Matrix4x4::ObliqueToCartesianTransform(2, Vector3(0, 0, 1), Vector3(0, 1, 0), origin, extents);
    // Has to come before the bad calls, since the captured text accumulates. It also shows that
    // the reference matrix was built from accepted arguments.
    EXPECT_TRUE(capture.Text().empty());

    // A principal direction lying in the horizontal plane cannot span the height.
    EXPECT_EQ(Matrix4x4::ObliqueToCartesianTransform(2, Vector3(1, 0, 0), Vector3(0, 1, 0), origin, extents), plain);
    EXPECT_NE(capture.Text().find("warning B0001: ObliqueToCartesianTransform: the principal direction"),
              std::string::npos);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Equality with plain shows that the rejected secondary direction is replaced by y, the same
    // direction plain was given.
    EXPECT_EQ(Matrix4x4::ObliqueToCartesianTransform(2, Vector3(0, 0, 1), Vector3(nan, 1, 0), origin, extents), plain);
    EXPECT_NE(capture.Text().find("the secondary direction"), std::string::npos);
    // An axis outside 0 to 2 is treated as axis 2, which is how plain was built.
    EXPECT_EQ(Matrix4x4::ObliqueToCartesianTransform(7, Vector3(0, 0, 1), Vector3(0, 1, 0), origin, extents), plain);
    EXPECT_NE(capture.Text().find("principal axis 7 is not 0, 1 or 2"), std::string::npos);
}
