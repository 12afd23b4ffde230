// Cube-face convention, face matrices, frustum ranges on faces and depth conversion.
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/cubemaths.h"

#include "rowvector.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>

using namespace orvel::crossplatform;
using orvel::math::Matrix4x4;
using orvel::math::Quaternion;
using orvel::math::Vector3;

using rowvector::kPi;
using rowvector::RowTimes;

namespace
{
// Divides by the length without a check, so a zero vector would come out as NaN. Callers pass
// directions that can't vanish; RandomDirection rejects very short draws for this reason.
Vector3 Normal(const Vector3& v)
{
    return v / v.Length();
}

// Compares component by component. A tolerance of 0 asks for exact equality, which several tests
// use where the result is a table entry or a fixed fallback and no rounding is expected.
void ExpectNear(const Vector3& a, const Vector3& b, float tol, const std::string& what = "")
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

// Three independent normal samples have a spherically symmetric distribution, so the normalised
// result favours no direction, unlike normalising a point drawn from a cube. The loop redraws
// vectors shorter than 1e-3, which would lose precision or divide by zero in Normal.
Vector3 RandomDirection(std::mt19937& rng)
{
    std::normal_distribution<float> n(0.0f, 1.0f);
    Vector3 d;
    do
        d = Vector3(n(rng), n(rng), n(rng));
    while (d.Length() < 1e-3f);
    return Normal(d);
}

class CubeMathsTest : public ::testing::Test
{
protected:
    // Several tests below pass bad input on purpose and look for the report on stderr, so breaking
    // into the debugger is turned off before each test.
    void SetUp() override { orvel::base::EnableDebugBreaks(false); }
};
} // namespace

//------------------------------------------------------------------------------------------------------------
// The face table

TEST_F(CubeMathsTest, DirectionsSelectTheFacesAndCoordinatesOfTheSamplingRule)
{
    // Expected values worked out by hand from the cube-map selection table that OpenGL and Direct3D share
    // (major axis, then sc and tc), independently of the code's own table.
    struct Case
    {
        Vector3 d;
        int face;
        float s, t;
    };
    // Each expected pair is s = (sc / |ma| + 1) / 2 and t = (tc / |ma| + 1) / 2, where ma is the
    // major-axis component. For the first row sc = 0.25, tc = -0.5 and ma = 1, giving s = 0.625
    // and t = 0.25. The second row has ma = -2, so it also shows that the direction need not be of
    // unit length.
    const Case cases[] = {
        {{1.0f, 0.5f, -0.25f}, 0, 0.625f, 0.25f},  // sc = -rz, tc = -ry
        {{-2.0f, 1.0f, 1.0f}, 1, 0.75f, 0.25f},    // sc = +rz, tc = -ry
        {{0.5f, 1.0f, -0.5f}, 2, 0.75f, 0.25f},    // sc = +rx, tc = +rz
        {{0.5f, -1.0f, -0.5f}, 3, 0.75f, 0.75f},   // sc = +rx, tc = -rz
        {{0.5f, 0.25f, 1.0f}, 4, 0.75f, 0.375f},   // sc = +rx, tc = -ry
        {{0.5f, 0.25f, -1.0f}, 5, 0.25f, 0.375f},  // sc = -rx, tc = -ry
        {{0.0f, 0.0f, 3.0f}, 4, 0.5f, 0.5f},
        {{1.0f, 1.0f, 0.0f}, 0, 0.5f, 0.0f},       // a tie goes to x
        {{0.0f, -1.0f, -1.0f}, 3, 0.5f, 1.0f},     // a tie between y and z goes to y
    };
    for (const Case& c : cases)
    {
        // Starts outside the 0 to 1 range, so a call that failed to write its outputs would not
        // pass by accident.
        float s = -1, t = -1;
        EXPECT_EQ(GetCubeFaceAndTexCoord(c.d, s, t), c.face) << c.d.x << "," << c.d.y << "," << c.d.z;
        EXPECT_NEAR(s, c.s, 1e-6f);
        EXPECT_NEAR(t, c.t, 1e-6f);
        // And back: the face direction at (s, t) is the same direction.
        ExpectNear(Normal(GetCubeFaceDirection(c.face, s, t)), Normal(c.d), 1e-6f);
    }
    // Degenerate directions still yield a valid face index. A zero vector goes to face 4 with s at
    // the centre, and a NaN component also ends on face 4 instead of giving an index that can't be
    // used.
    float s, t;
    EXPECT_EQ(GetCubeFaceAndTexCoord(Vector3(), s, t), 4);
    EXPECT_EQ(s, 0.5f);
    EXPECT_EQ(GetCubeFaceAndTexCoord(Vector3(std::nanf(""), 1.0f, 0.0f), s, t), 4);
}

TEST_F(CubeMathsTest, FaceAxesFormTheDocumentedFrames)
{
    for (int f = 0; f < 6; ++f)
    {
        Vector3 F, S, T;
        GetCubeFaceAxes(f, F, S, T);
        // The dot products show that the axes are mutually perpendicular; their signs and
        // handedness are pinned separately by the checks that follow.
        EXPECT_FLOAT_EQ(Dot(F, S), 0.0f);
        EXPECT_FLOAT_EQ(Dot(F, T), 0.0f);
        EXPECT_FLOAT_EQ(Dot(S, T), 0.0f);
        // Faces come in the order +X, -X, +Y, -Y, +Z, -Z.
        EXPECT_FLOAT_EQ(F[f / 2], f % 2 ? -1.0f : 1.0f) << f;
        // S x T = -F on every face: the frame a lower-left window origin needs for a proper rotation
        // with a right-handed camera.
        ExpectNear(Cross(S, T), -F, 0.0f, std::to_string(f));
    }
    // An index outside 0 to 5 is reported and answered with the axes of face 0, so the outputs are
    // still written. The capture has to begin before the call, or the message would go to the real
    // stderr.
    Vector3 F, S, T;
    ::testing::internal::CaptureStderr();
    GetCubeFaceAxes(9, F, S, T);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Cube face 9"), std::string::npos);
    ExpectNear(F, Vector3(1, 0, 0), 0.0f);
}

//------------------------------------------------------------------------------------------------------------
// Face matrices

TEST_F(CubeMathsTest, FaceMatricesLookAlongTheFaceWithTheDocumentedAxes)
{
    // A right-handed view looks along -z and a left-handed one along +z, while S stays on view x
    // and T on view y in both.
    for (bool rh : {true, false})
        for (int f = 0; f < 6; ++f)
        {
            Vector3 F, S, T;
            GetCubeFaceAxes(f, F, S, T);
            Matrix4x4 v = GetCubeMatrix(f, true, rh);
            EXPECT_EQ(v, GetCubeMatrix(f, false, rh)); // the depth flag does not touch a view matrix
            // With w = 1 any translation in the matrix would show up here, so this also proves
            // that the view sits at the origin. The face axis must land on the view's z axis at
            // distance 1.
            auto fwd = RowTimes(F, 1.0f, v);
            EXPECT_NEAR(fwd[0], 0.0, 1e-6);
            EXPECT_NEAR(fwd[1], 0.0, 1e-6);
            EXPECT_NEAR(fwd[2], rh ? -1.0 : 1.0, 1e-6);
            auto s = RowTimes(S, 1.0f, v);
            auto t = RowTimes(T, 1.0f, v);
            EXPECT_NEAR(s[0], 1.0, 1e-6);
            EXPECT_NEAR(t[1], 1.0, 1e-6);
            // The determinant follows from S x T = -F. With view z along -F the three axes form a
            // proper rotation, +1; with view z along +F the same S and T make a mirrored frame,
            // -1.
            EXPECT_NEAR(v.Determinant(), rh ? 1.0f : -1.0f, 1e-6f);
        }
}

TEST_F(CubeMathsTest, DrawingAFaceFillsTheTexelsThatSamplingReads)
{
    // A direction projected through its face's view and 90-degree projection lands, with OpenGL's
    // lower-left window origin, on the very texture coordinate that sampling the cube with it reads;
    // and inside no other face's view (away from the edges).
    std::mt19937 rng(7);
    // The generator is seeded once outside these loops, so the four combinations test different
    // directions, yet each run repeats the same sequence.
    for (bool rh : {true, false})
        for (bool reverse : {true, false})
        {
            Matrix4x4 proj = GetCubeProjectionMatrix(reverse, rh);
            Matrix4x4 viewProj[6];
            for (int f = 0; f < 6; ++f)
                viewProj[f] = GetCubeMatrix(f, reverse, rh) * proj;
            for (int i = 0; i < 500; ++i)
            {
                // The length of 50 keeps the points in front of the near plane. The largest
                // component of a unit vector is at least 1 / sqrt(3), so the distance along the
                // chosen face's axis is at least about 28.9, and the depth stays strictly between
                // 0 and 1.
                Vector3 d = RandomDirection(rng) * 50.0f;
                float s, t;
                int face = GetCubeFaceAndTexCoord(d, s, t);
                int seenBy = 0;
                for (int f = 0; f < 6; ++f)
                {
                    auto c = RowTimes(d, 1.0f, viewProj[f]);
                    // A point at or behind the eye plane has w <= 0. Dividing by it would mirror
                    // the point into view, and the opposite face would then seem to see the
                    // direction.
                    if (c[3] <= 0.0)
                        continue;
                    double x = c[0] / c[3], y = c[1] / c[3], z = c[2] / c[3];
                    // The thin band beyond 0.999 is left out because a direction near an edge may
                    // round into two neighbouring views at once.
                    bool inside = std::fabs(x) < 0.999 && std::fabs(y) < 0.999;
                    if (f == face)
                    {
                        EXPECT_NEAR((x + 1.0) / 2.0, s, 1e-5);
                        EXPECT_NEAR((y + 1.0) / 2.0, t, 1e-5);
                        EXPECT_GT(z, 0.0);
                        EXPECT_LT(z, 1.0);
                    }
                    if (inside)
                    {
                        ++seenBy;
                        EXPECT_EQ(f, face);
                    }
                }
                // At most one and not exactly one: a direction inside the excluded border band is
                // counted by no face.
                EXPECT_LE(seenBy, 1);
            }
        }
}

TEST_F(CubeMathsTest, NeighbouringFacesMeetAlongTheirSharedEdge)
{
    // A direction exactly on the edge between two faces projects onto the border of both, at the
    // same distance along the edge: the faces join without a gap or a flip.
    const Vector3 edges[] = {{1, 1, 0.3f}, {1, -1, -0.6f}, {-1, 0.2f, 1}, {0.4f, -1, 1}, {-1, -1, 0.1f}, {0.7f, 1, -1}};
    for (const Vector3& d : edges)
    {
        int touched = 0;
        for (int f = 0; f < 6; ++f)
        {
            Vector3 F, S, T;
            // The projection is done by hand for each face because GetCubeFaceAndTexCoord settles
            // a tie in favour of one face and could not show the other side. For (1, 1, 0.3), face
            // 0 gives s = 0.35, t = 0 and face 2 gives s = 1, t = 0.65.
            GetCubeFaceAxes(f, F, S, T);
            float ma = Dot(d, F);
            if (ma <= 0.0f)
                continue;
            float s = 0.5f * (Dot(d, S) / ma + 1.0f), t = 0.5f * (Dot(d, T) / ma + 1.0f);
            // Rejects faces that the direction points towards but misses. For (1, 1, 0.3), face 4
            // has ma = 0.3 and s of about 2.17. The small margin keeps border values that rounding
            // has pushed just outside.
            if (s < -1e-6f || s > 1 + 1e-6f || t < -1e-6f || t > 1 + 1e-6f)
                continue;
            ++touched;
            bool onBorder = std::fabs(s) < 1e-6f || std::fabs(s - 1) < 1e-6f || std::fabs(t) < 1e-6f ||
                            std::fabs(t - 1) < 1e-6f;
            EXPECT_TRUE(onBorder) << f;
            ExpectNear(Normal(GetCubeFaceDirection(f, s, t)), Normal(d), 1e-6f);
        }
        EXPECT_EQ(touched, 2);
    }
}

TEST_F(CubeMathsTest, MatrixAtAPositionTranslatesTheFaceView)
{
    const Vector3 pos(120.0f, -35.5f, 2000.0f);
    for (bool rh : {true, false})
        for (int f = 0; f < 6; ++f)
        {
            Matrix4x4 atOrigin = GetCubeMatrix(f, true, rh);
            Matrix4x4 atPos = GetCubeMatrixAtPosition(f, pos, true, rh);
            Vector3 d(0.3f, -0.2f, 0.9f);
            // The same offset is seen from the origin and from pos, and must get the same view
            // coordinates. The tolerance is wider than for pure rotations because adding and
            // cancelling coordinates near 2000 costs float precision.
            auto a = RowTimes(d, 1.0f, atOrigin);
            auto b = RowTimes(pos + d, 1.0f, atPos);
            for (int i = 0; i < 4; ++i)
                EXPECT_NEAR(a[i], b[i], 1e-3) << f;
            // The overload on plain float arrays must agree with the matrix one exactly, not only
            // within a tolerance.
            float raw[16];
            const float p3[3] = {pos.x, pos.y, pos.z};
            GetCubeMatrixAtPosition(raw, f, p3, true, rh);
            EXPECT_EQ(Matrix4x4(raw), atPos);
            // The direction is read back from right-handed views only, where forward is -z in view
            // space, as GetCameraPosVector's results in this file have it.
            if (rh)
            {
                Vector3 camPos, camDir, F, S, T;
                GetCameraPosVector(atPos, camPos, camDir);
                GetCubeFaceAxes(f, F, S, T);
                ExpectNear(camPos, pos, 1e-3f);
                ExpectNear(camDir, F, 1e-6f);
            }
        }
    // The array is filled in face order, with the position and both flags applied to each of the
    // six entries.
    Matrix4x4 six[6];
    MakeCubeMatrices(six, pos, true, false);
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(six[f], GetCubeMatrixAtPosition(f, pos, true, false));
}

TEST_F(CubeMathsTest, InverseViewProjectionTurnsTexelsBackIntoTheirDirections)
{
    for (bool rh : {true, false})
        for (bool reverse : {true, false})
            for (int f = 0; f < 6; ++f)
            {
                Matrix4x4 inv = GetCubeInvViewProjMatrix(f, reverse, rh);
                // Homogeneous coordinates have no absolute sign. Negating the whole matrix negates
                // x, y, z and w together, and the division by w cancels it, so both matrices must
                // give the same world point.
                Matrix4x4 negated = inv;
                for (float& e : negated.m)
                    e = -e;
                Matrix4x4 product = inv * (GetCubeMatrix(f, reverse, rh) * GetCubeProjectionMatrix(reverse, rh));
                // Indices 0, 5, 10 and 15 are the diagonal of a 4 x 4 matrix, so i % 5 == 0 picks
                // the ones of the identity.
                for (int i = 0; i < 16; ++i)
                    EXPECT_NEAR(product.m[i], (i % 5 == 0) ? 1.0f : 0.0f, 1e-5f);
                for (float s : {0.0f, 0.25f, 0.5f, 0.9f})
                    for (float t : {0.0f, 0.6f, 1.0f})
                    {
                        // Texture coordinates 0 to 1 map to clip -1 to 1 with no flip in t,
                        // matching the lower-left origin used when drawing. Depth 0.5 suits both
                        // conventions: 1 / d and 1 - 1 / d are both 0.5 at d = 2.
                        Vector3 clip(2 * s - 1, 2 * t - 1, 0.5f);
                        for (const Matrix4x4* m : {&inv, &negated})
                        {
                            auto p = RowTimes(clip, 1.0f, *m);
                            Vector3 world(float(p[0] / p[3]), float(p[1] / p[3]), float(p[2] / p[3]));
                            ExpectNear(Normal(world), Normal(GetCubeFaceDirection(f, s, t)), 1e-5f);
                            // Depth 0.5 with near 1 and no far plane lies 2 m out along the face axis.
                            Vector3 F, S, T;
                            GetCubeFaceAxes(f, F, S, T);
                            // The 2 m is measured along the face axis, not along the ray, so it
                            // holds for off-centre texels too although their points lie farther
                            // from the eye.
                            EXPECT_NEAR(Dot(world, F), 2.0f, 1e-4f);
                        }
                    }
                float raw[16];
                GetCubeInvViewProjMatrix(raw, f, reverse, rh);
                EXPECT_EQ(Matrix4x4(raw), inv);
            }
}

//------------------------------------------------------------------------------------------------------------
// Frustum ranges on the faces

namespace
{
// A right-handed view of a camera at `pos` looking along `dir` and its inverse view-projection in the
// column form that GetFrustumRangeOnCubeFace takes.
Matrix4x4 InverseViewProjColumn(const Vector3& pos, const Vector3& dir, float fovH, float aspect, bool reverse)
{
    Camera cam;
    cam.SetPosition(pos);
    cam.LookInDirection(dir);
    cam.SetHorizontalFieldOfViewDegrees(fovH);
    Matrix4x4 proj = reverse ? cam.MakeDepthReversedProjectionMatrix(aspect) : cam.MakeProjectionMatrix(aspect);
    Matrix4x4 inv;
    // The inversion is checked with EXPECT because a fatal ASSERT can't be used in a function that
    // returns a value.
    EXPECT_TRUE((cam.MakeViewMatrix() * proj).Inverse(inv));
    // The matrices here multiply row vectors from the left; transposing turns the inverse into the
    // form that multiplies column vectors.
    return inv.Transposed();
}
} // namespace

TEST_F(CubeMathsTest, FrustumRangeOfAViewAlongAnAxis)
{
    // 60 degrees square, looking along +X: a centred square of half-width tan(30) on face 0 only.
    const float h = 0.5f * std::tan(kPi / 6.0f);
    for (bool reverse : {true, false})
    {
        // The camera is away from the origin on purpose: a range on a cube face depends on
        // directions alone, so the position must cancel out.
        Matrix4x4 m = InverseViewProjColumn(Vector3(5, 6, 7), Vector3(1, 0, 0), 60.0f, 1.0f, reverse);
        Float4 r = GetFrustumRangeOnCubeFace(0, m);
        EXPECT_NEAR(r.x, 0.5f - h, 1e-5f);
        EXPECT_NEAR(r.y, 0.5f - h, 1e-5f);
        EXPECT_NEAR(r.z, 0.5f + h, 1e-5f);
        EXPECT_NEAR(r.w, 0.5f + h, 1e-5f);
        for (int f = 1; f < 6; ++f)
        {
            Float4 e = GetFrustumRangeOnCubeFace(f, m);
            // x and y hold the lower corner of the range and z and w the upper one. An unseen face
            // is recognised by a zero in the upper corner.
            EXPECT_EQ(e.z * e.w, 0.0f) << f;
        }
    }
    // A view wider than a face covers the whole of it.
    Matrix4x4 wide = InverseViewProjColumn(Vector3(), Vector3(0, 0, -1), 150.0f, 1.0f, true);
    Float4 r = GetFrustumRangeOnCubeFace(5, wide);
    EXPECT_FLOAT_EQ(r.x, 0.0f);
    EXPECT_FLOAT_EQ(r.y, 0.0f);
    EXPECT_FLOAT_EQ(r.z, 1.0f);
    EXPECT_FLOAT_EQ(r.w, 1.0f);
    EXPECT_EQ(GetFrustumRangeOnCubeFace(4, wide).z, 0.0f);
}

TEST_F(CubeMathsTest, FrustumRangeBoundsEveryDirectionTheViewSees)
{
    // Against brute force: sample the view's directions densely, bin them by face, and compare the
    // bounding rectangles with the computed ranges.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> fovs(20.0f, 140.0f), aspects(0.5f, 2.0f);
    const int n = 64;
    for (int view = 0; view < 40; ++view)
    {
        Vector3 dir = RandomDirection(rng);
        float fov = fovs(rng), aspect = aspects(rng);
        Camera cam;
        cam.LookInDirection(dir);
        cam.SetHorizontalFieldOfViewDegrees(fov);
        // The inverse matrix is built for a camera at another position than the sampling camera,
        // which supplies directions only. Odd and even views alternate between the depth
        // conventions.
        Matrix4x4 m = InverseViewProjColumn(Vector3(100, 200, 300), dir, fov, aspect, view % 2 == 0);
        // These bounds hold no values until the first sample falls on a face; seen guards them,
        // both when they are seeded below and when they are compared afterwards.
        float lo[6][2], hi[6][2];
        bool seen[6] = {};
        // Running up to and including n gives 65 x 65 samples that contain the borders and corners
        // of the view, where the extremes of a range tend to lie.
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j)
            {
                Vector3 d = cam.ScreenPositionToDirection(float(i) / n, float(j) / n, aspect);
                float s, t;
                int f = GetCubeFaceAndTexCoord(d, s, t);
                if (!seen[f])
                {
                    lo[f][0] = hi[f][0] = s;
                    lo[f][1] = hi[f][1] = t;
                    seen[f] = true;
                }
                lo[f][0] = std::min(lo[f][0], s);
                lo[f][1] = std::min(lo[f][1], t);
                hi[f][0] = std::max(hi[f][0], s);
                hi[f][1] = std::max(hi[f][1], t);
            }
        for (int f = 0; f < 6; ++f)
        {
            Float4 r = GetFrustumRangeOnCubeFace(f, m);
            if (!seen[f])
            {
                // Nothing sampled there: at most a sliver between samples.
                EXPECT_LT((r.z - r.x) * (r.w - r.y), 0.01f) << "view " << view << " face " << f;
                continue;
            }
            // The two margins do different work. The range must contain the samples, with eps for
            // rounding only, and may exceed them by less than slack, since the true bound can lie
            // between two samples. Without the second half, returning the full face each time
            // would pass.
            const float eps = 1e-4f, slack = 0.06f;
            EXPECT_LE(r.x, lo[f][0] + eps) << "view " << view << " face " << f;
            EXPECT_LE(r.y, lo[f][1] + eps) << "view " << view << " face " << f;
            EXPECT_GE(r.z, hi[f][0] - eps) << "view " << view << " face " << f;
            EXPECT_GE(r.w, hi[f][1] - eps) << "view " << view << " face " << f;
            EXPECT_GT(r.x, lo[f][0] - slack) << "view " << view << " face " << f;
            EXPECT_GT(r.y, lo[f][1] - slack) << "view " << view << " face " << f;
            EXPECT_LT(r.z, hi[f][0] + slack) << "view " << view << " face " << f;
            EXPECT_LT(r.w, hi[f][1] + slack) << "view " << view << " face " << f;
        }
    }
}

TEST_F(CubeMathsTest, FrustumRangeWithoutAnEyeCoversTheFace)
{
    // With no eye point there is no cone of directions to bound, so the answer falls back to the
    // whole face, which can't leave out a texel that is needed.
    Matrix4x4 ortho; // identity: no finite eye
    Float4 r = GetFrustumRangeOnCubeFace(2, ortho);
    EXPECT_EQ(r.z, 1.0f);
    EXPECT_EQ(r.w, 1.0f);
}

//------------------------------------------------------------------------------------------------------------
// Depth

TEST_F(CubeMathsTest, DepthAtDistanceAndDistanceParametersInvertEachOther)
{
    struct Projection
    {
        const char* what;
        bool reverse;
        // A farZ of 0 stands for a projection without a far plane; such rows have no finite
        // distance at which the far depth is reached.
        float nearZ, farZ;
        float nearDepth, farDepth;
    };
    const Projection projections[] = {
        {"forward, far plane", false, 0.5f, 50000.0f, 0.0f, 1.0f},
        {"forward, infinite", false, 1.0f, 0.0f, 0.0f, 1.0f},
        {"reverse, far plane", true, 0.5f, 50000.0f, 1.0f, 0.0f},
        {"reverse, infinite", true, 1.0f, 0.0f, 1.0f, 0.0f},
    };
    const float distances[] = {1.0f, 2.0f, 10.0f, 333.0f, 1000.0f, 20000.0f};
    // Only the scale of the normalised distance: the parameters yield distance / maxDistance, so
    // it may lie well beyond the far plane.
    const float maxDistance = 300000.0f;
    for (const Projection& p : projections)
    {
        Matrix4x4 proj = Camera::MakePerspectiveMatrix(1.2f, 0.9f, p.nearZ, p.farZ, p.reverse, true);
        Float4 params = GetDepthToDistanceParameters(proj, maxDistance);
        EXPECT_NEAR(GetDepthAtDistance(p.nearZ, proj), p.nearDepth, 1e-6f) << p.what;
        if (p.farZ > 0.0f)
        {
            EXPECT_NEAR(GetDepthAtDistance(p.farZ, proj), p.farDepth, 1e-6f) << p.what;
        }
        // Distances outside the range are clamped instead of being put through the formula:
        // infinity gives the far depth, while zero, negative and NaN distances give the near
        // depth.
        EXPECT_EQ(GetDepthAtDistance(std::numeric_limits<float>::infinity(), proj), p.farDepth) << p.what;
        EXPECT_EQ(GetDepthAtDistance(0.0f, proj), p.nearDepth) << p.what;
        EXPECT_EQ(GetDepthAtDistance(-5.0f, proj), p.nearDepth) << p.what;
        EXPECT_EQ(GetDepthAtDistance(std::nanf(""), proj), p.nearDepth) << p.what;
        for (float d : distances)
        {
            // The depth the projection itself gives to a point d metres ahead.
            auto c = RowTimes(Vector3(0.3f, -0.2f, -d), 1.0f, proj);
            double projected = c[2] / c[3];
            float depth = GetDepthAtDistance(d, proj);
            EXPECT_NEAR(depth, projected, 1e-6) << p.what << " at " << d;
            // And back to the distance through the shader parameters.
            double den = params.z * depth + params.w;
            // Negating all four parameters would leave the quotient unchanged, so the sign of the
            // denominator is pinned on its own.
            EXPECT_GT(den, 0.0) << p.what << " at " << d;
            double back = (params.x * depth + params.y) / den * maxDistance;
            // The tolerance is relative because forward depth crowds towards 1, where floats are
            // about 6e-8 apart. At 20000 m with near 0.5, half such a step is already about 24 m,
            // or 0.12 percent.
            EXPECT_NEAR(back, d, d * 2e-3) << p.what << " at " << d;
        }
    }
}

TEST_F(CubeMathsTest, DepthParametersForLinearDepthAndBadInput)
{
    Matrix4x4 proj = Camera::MakeDepthReversedProjectionMatrix(1.0f, 1.0f, 1.0f, 0.0f);
    // With linear depth the stored value is the distance itself, so the parameters only have to
    // scale it: 250 out of 1000 gives 0.25, whatever the projection.
    Float4 lin = GetDepthToDistanceParameters(DISTANCE, proj, 1000.0f);
    EXPECT_FLOAT_EQ((lin.x * 250.0f + lin.y) / (lin.z * 250.0f + lin.w), 0.25f);

    // A view record brings its own style and projection.
    ViewStruct view;
    view.proj = proj;
    view.Init();
    Float4 fromView = GetDepthToDistanceParameters(view, 1000.0f);
    Float4 fromProj = GetDepthToDistanceParameters(proj, 1000.0f);
    EXPECT_EQ(fromView.y, fromProj.y);
    EXPECT_EQ(fromView.w, fromProj.w);
    // The style is changed after Init and without a second Init, and the next call must already
    // follow it.
    view.depthTextureStyle = DISTANCE;
    EXPECT_EQ(GetDepthToDistanceParameters(view, 1000.0f).x, lin.x);

    ::testing::internal::CaptureStderr();
    // A maximum distance of 0 would mean dividing by zero, so it is reported and replaced by 1.
    // With near 1 and no far plane, distance is 1 / depth, which is why y over the depth is enough
    // here.
    Float4 p = GetDepthToDistanceParameters(proj, 0.0f);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Maximum distance 0 is not positive"), std::string::npos);
    EXPECT_FLOAT_EQ(p.y / 0.5f, 2.0f); // max distance 1: depth 0.5 is 2 m

    ::testing::internal::CaptureStderr();
    // The identity never puts distance into w, so depth can't be turned into distance. It is
    // reported, and the depth query answers 0.
    GetDepthToDistanceParameters(Matrix4x4(), 100.0f);
    EXPECT_FLOAT_EQ(GetDepthAtDistance(10.0f, Matrix4x4()), 0.0f);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("not a perspective projection"), std::string::npos);
}

//------------------------------------------------------------------------------------------------------------
// Centred view-projection and camera position

TEST_F(CubeMathsTest, CentredViewProjectionIgnoresTheCameraPosition)
{
    Camera cam;
    cam.SetPosition(Vector3(1000.0f, -500.0f, 250.0f));
    cam.LookInDirection(Vector3(0.2f, 1.0f, 0.3f));
    Matrix4x4 view = cam.MakeViewMatrix();
    Matrix4x4 proj = cam.MakeDepthReversedProjectionMatrix(1.5f);
    Matrix4x4 centred = MakeCentredViewProjMatrix(view, proj);
    Matrix4x4 full = view * proj;
    const Vector3 offsets[] = {{0.1f, 1.0f, 0.2f}, {-3.0f, 40.0f, 7.0f}, {0.0f, 5.0f, -1.0f}};
    for (const Vector3& d : offsets)
    {
        auto a = RowTimes(d, 1.0f, centred);
        // The full matrix takes a world position and the centred one an offset from the camera, so
        // the two agree when the camera position is added on one side only.
        auto b = RowTimes(cam.GetPosition() + d, 1.0f, full);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(a[i], b[i], 1e-3 * std::max(1.0, std::fabs(b[i])));
    }
    // Exact equality after moving the camera shows that the translation is left out and not
    // subtracted again, which would leave rounding that varies with the position.
    cam.SetPosition(Vector3(-7.0f, 3.0f, 9.0f));
    EXPECT_EQ(MakeCentredViewProjMatrix(cam.MakeViewMatrix(), proj), centred);
    float raw[16];
    MakeCentredViewProjMatrix(raw, view.m, proj.m);
    EXPECT_EQ(Matrix4x4(raw), centred);
}

TEST_F(CubeMathsTest, CameraPositionAndDirectionComeBackFromTheViewMatrix)
{
    Camera cam;
    cam.SetPosition(Vector3(12.0f, -3000.0f, 850.0f));
    cam.LookInDirection(Vector3(-1.0f, 2.0f, -0.5f));
    Matrix4x4 view = cam.MakeViewMatrix();
    Vector3 pos, dir;
    GetCameraPosVector(view, pos, dir);
    // Position gets a wider tolerance than direction: it is recovered from a translation that was
    // rotated and summed at magnitudes near 3000, where float steps are about 2.4e-4.
    ExpectNear(pos, cam.GetPosition(), 1e-2f);
    ExpectNear(dir, Normal(Vector3(-1.0f, 2.0f, -0.5f)), 1e-6f);
    ExpectNear(GetCameraPosVector(view), pos, 0.0f);
    float p3[3], d3[3];
    GetCameraPosVector(view.m, p3, d3);
    EXPECT_EQ(p3[1], pos.y);
    EXPECT_EQ(d3[2], dir.z);
    GetCameraPosVector(view.m, p3); // the direction is optional

    // A zero matrix has no inverse. Both outputs still hold the earlier camera's values, so the
    // checks below prove that they are overwritten with the fallback, the origin looking along -z,
    // and not left stale.
    Matrix4x4 singular(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    ::testing::internal::CaptureStderr();
    GetCameraPosVector(singular, pos, dir);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("singular view matrix"), std::string::npos);
    ExpectNear(pos, Vector3(), 0.0f);
    ExpectNear(dir, Vector3(0, 0, -1), 0.0f);
}
