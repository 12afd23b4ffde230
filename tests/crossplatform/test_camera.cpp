// Cameras: projection matrices, view matrices, orientation and screen directions.
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/camera.h"

#include "rowvector.h"

#include <gtest/gtest.h>

#include <glm/ext/matrix_clip_space.hpp>
#include <glm/gtc/type_ptr.hpp>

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
// Compares each component against an absolute tolerance. A tol of 0 demands equal values but still
// takes -0 for 0, and a NaN component fails at any tol.
void ExpectNear(const Vector3& a, const Vector3& b, float tol, const std::string& what = "")
{
    EXPECT_NEAR(a.x, b.x, tol) << what;
    EXPECT_NEAR(a.y, b.y, tol) << what;
    EXPECT_NEAR(a.z, b.z, tol) << what;
}

class CameraTest : public ::testing::Test
{
protected:
    // Runs before each test of the fixture. Several of them provoke error reports on purpose and
    // read the text from stderr, so a break into the debugger there would stop the run.
    void SetUp() override { orvel::base::EnableDebugBreaks(false); }
};
} // namespace

//------------------------------------------------------------------------------------------------------------
// Projections

TEST_F(CameraTest, ProjectionsMatchAnIndependentLibrary)
{
    // glm's column-vector matrices, stored column by column, have the memory of our row-vector matrices.
    // A depth-reversed projection is the ordinary one with near and far exchanged.
    const float fovV = 0.8f, aspect = 1.6f, n = 0.3f, f = 12000.0f;
    // The horizontal angle of the same frustum: tangents scale with the aspect, angles do not.
    // Here tan(0.4) = 0.423, times 1.6 is 0.676, so fovH is about 1.19 and not 0.8 * 1.6 = 1.28.
    const float fovH = 2.0f * std::atan(aspect * std::tan(0.5f * fovV));
    struct Case
    {
        const char* what;
        Matrix4x4 ours;
        glm::mat4 reference;
    };
    // ZO is glm's 0 to 1 depth range, RH and LH the handedness. The last two arguments of
    // MakePerspectiveMatrix are reverse and rightHanded, so both left-handed rows pass false last.
    const Case cases[] = {
        {"ordinary", Camera::MakeProjectionMatrix(fovH, fovV, n, f), glm::perspectiveRH_ZO(fovV, aspect, n, f)},
        {"reversed", Camera::MakeDepthReversedProjectionMatrix(fovH, fovV, n, f),
         glm::perspectiveRH_ZO(fovV, aspect, f, n)},
        {"left-handed", Camera::MakePerspectiveMatrix(fovH, fovV, n, f, false, false),
         glm::perspectiveLH_ZO(fovV, aspect, n, f)},
        {"left-handed reversed", Camera::MakePerspectiveMatrix(fovH, fovV, n, f, true, false),
         glm::perspectiveLH_ZO(fovV, aspect, f, n)},
    };
    for (const Case& c : cases)
    {
        const float* ref = glm::value_ptr(c.reference);
        // The tolerance is absolute for elements up to 1 and relative above: 1 / tan(0.4) = 2.365
        // may differ by about 4.7e-5.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(c.ours.m[i], ref[i], 2e-5f * std::max(1.0f, std::fabs(ref[i]))) << c.what << " element " << i;
    }
}

TEST_F(CameraTest, ProjectionsPutTheFrustumWhereTheyShould)
{
    const float fovH = 1.4f, fovV = 1.0f;
    struct Case
    {
        const char* what;
        bool reverse, rightHanded;
        float n, f;
        float depthNear, depthFar;
    };
    // An infinite far plane can be asked for in three ways, each with a row here: 0, infinity and
    // a negative distance.
    const Case cases[] = {
        {"ordinary", false, true, 2.0f, 1000.0f, 0.0f, 1.0f},
        {"ordinary infinite", false, true, 2.0f, 0.0f, 0.0f, 1.0f},
        {"reversed", true, true, 2.0f, 1000.0f, 1.0f, 0.0f},
        {"reversed infinite", true, true, 2.0f, std::numeric_limits<float>::infinity(), 1.0f, 0.0f},
        {"reversed negative far", true, true, 2.0f, -1.0f, 1.0f, 0.0f},
        {"left-handed reversed", true, false, 2.0f, 1000.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        Matrix4x4 p = Camera::MakePerspectiveMatrix(fovH, fovV, c.n, c.f, c.reverse, c.rightHanded);
        const float ahead = c.rightHanded ? -1.0f : 1.0f;
        // Sends a point d ahead of the camera through the matrix and divides z by w. The check on
        // w comes before the division: it must be positive for a point in front.
        auto depthAt = [&](float d) {
            auto clip = RowTimes(Vector3(0, 0, ahead * d), 1.0f, p);
            EXPECT_GT(clip[3], 0.0) << c.what;
            return clip[2] / clip[3];
        };
        EXPECT_NEAR(depthAt(c.n), c.depthNear, 1e-6) << c.what;
        bool infinite = !(c.f > 0.0f) || !std::isfinite(c.f);
        // 1e30 serves as infinity: the reversed depth there is near / distance, 2 / 1e30, far
        // inside the tolerance of 0.
        EXPECT_NEAR(depthAt(infinite ? 1e30f : c.f), c.depthFar, 1e-6) << c.what;
        // Depth is monotonic between them.
        double a = depthAt(10.0f), b = depthAt(20.0f);
        EXPECT_TRUE(c.reverse ? a > b : a < b) << c.what;
        // The edges of the fields of view are the edges of clip space.
        auto right = RowTimes(Vector3(std::tan(0.5f * fovH) * 50.0f, 0, ahead * 50.0f), 1.0f, p);
        // At 50 ahead the half height is tan(0.5) * 50, about 27.3, and the half width tan(0.7) *
        // 50, about 42.1. Both must land on 1 after the divide by w.
        auto top = RowTimes(Vector3(0, std::tan(0.5f * fovV) * 50.0f, ahead * 50.0f), 1.0f, p);
        EXPECT_NEAR(right[0] / right[3], 1.0, 1e-5) << c.what;
        EXPECT_NEAR(top[1] / top[3], 1.0, 1e-5) << c.what;
    }
}

TEST_F(CameraTest, InvalidProjectionArgumentsAreReported)
{
    struct Case
    {
        const char* what;
        float fovH, fovV, n, f;
        const char* message;
        // True when the arguments leave nothing usable and the identity matrix comes back; false
        // when the call still builds a projection, with an infinite far plane.
        bool identity;
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"zero angle", 0.0f, 1.0f, 1.0f, 100.0f, "field of view outside", true},
        {"straight angle", 1.0f, kPi, 1.0f, 100.0f, "field of view outside", true},
        {"angle not a number", nan, 1.0f, 1.0f, 100.0f, "field of view outside", true},
        {"zero near", 1.0f, 1.0f, 0.0f, 100.0f, "near distance that is not positive", true},
        {"negative near", 1.0f, 1.0f, -1.0f, 100.0f, "near distance that is not positive", true},
        {"far inside near", 1.0f, 1.0f, 10.0f, 5.0f, "infinite far plane used", false},
    };
    for (const Case& c : cases)
    {
        ::testing::internal::CaptureStderr();
        Matrix4x4 p = Camera::MakeDepthReversedProjectionMatrix(c.fovH, c.fovV, c.n, c.f);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        // A far of 5 inside a near of 10 must give the same matrix as a far of 0, which the test
        // above shows to be the infinite projection.
        if (c.identity)
            EXPECT_EQ(p, Matrix4x4()) << c.what;
        else
            EXPECT_EQ(p, Camera::MakeDepthReversedProjectionMatrix(c.fovH, c.fovV, c.n, 0.0f)) << c.what;
    }
}

//------------------------------------------------------------------------------------------------------------
// Camera

TEST_F(CameraTest, IdentityOrientationLooksDownWithNorthUp)
{
    Camera cam;
    ExpectNear(cam.GetViewDirection(), Vector3(0, 0, -1), 0.0f);
    ExpectNear(cam.GetUp(), Vector3(0, 1, 0), 0.0f);
    ExpectNear(cam.GetRight(), Vector3(1, 0, 0), 0.0f);
    cam.SetPosition(Vector3(0, 0, 800));
    Matrix4x4 v = cam.MakeViewMatrix();
    auto ground = RowTimes(Vector3(0, 0, 0), 1.0f, v);
    EXPECT_NEAR(ground[2], -800.0, 1e-3); // 800 m straight ahead
    auto north = RowTimes(Vector3(0, 10, 0), 1.0f, v);
    EXPECT_NEAR(north[1], 10.0, 1e-4); // north is up in the view
}

TEST_F(CameraTest, LookInDirectionKeepsTheHorizonLevel)
{
    // The last two directions are straight up and straight down, where no horizontal heading
    // exists to derive the right axis from.
    const Vector3 dirs[] = {{0, 1, 0}, {1, 0, 0}, {0.3f, -0.8f, 0.4f}, {-1, -1, -1}, {0, 0, 1}, {0, 0, -1}};
    for (const Vector3& d : dirs)
    {
        Camera cam;
        cam.SetPosition(Vector3(10, 20, 30));
        cam.LookInDirection(d * 7.0f);
        Vector3 f = cam.GetViewDirection(), u = cam.GetUp(), r = cam.GetRight();
        ExpectNear(f, d.Unit(), 1e-5f);
        EXPECT_NEAR(Dot(f, u), 0.0f, 1e-5f);
        EXPECT_NEAR(Dot(f, r), 0.0f, 1e-5f);
        ExpectNear(Cross(r, u), -f, 1e-5f); // right-handed, looking down -z
        // Leaves out the two vertical directions, where level has no meaning. The steepest of the
        // others, (-1, -1, -1), has a unit z of about -0.577.
        if (std::fabs(d.Unit().z) < 0.99f)
        {
            EXPECT_NEAR(r.z, 0.0f, 1e-5f); // level: the right axis is horizontal
            // A horizontal right axis alone would also accept an upside-down camera; a positive z
            // of the up axis rules that out.
            EXPECT_GT(u.z, 0.0f);
        }
        // The view matrix puts the point ahead on the -z axis.
        auto p = RowTimes(cam.GetPosition() + d.Unit() * 5.0f, 1.0f, cam.MakeViewMatrix());
        EXPECT_NEAR(p[0], 0.0, 1e-4);
        EXPECT_NEAR(p[1], 0.0, 1e-4);
        EXPECT_NEAR(p[2], -5.0, 1e-4);
    }
}

TEST_F(CameraTest, OrientationFromAQuaternionIsNormalisedAndBadValuesAreRefused)
{
    Camera cam;
    // 90 degrees about x, given at twice unit length: the camera then looks north.
    const float c = std::cos(kPi / 4.0f) * 2.0f, s = std::sin(kPi / 4.0f) * 2.0f;
    // The scalar part comes last. Turning 90 degrees about x takes -z to y and y to z, which gives
    // the view and up directions below.
    cam.SetOrientation(Quaternion(s, 0, 0, c));
    EXPECT_NEAR(cam.GetOrientation().s, std::cos(kPi / 4.0f), 1e-6f);
    ExpectNear(cam.GetViewDirection(), Vector3(0, 1, 0), 1e-6f);
    ExpectNear(cam.GetUp(), Vector3(0, 0, 1), 1e-6f);

    const Quaternion kept = cam.GetOrientation();
    const float nan = std::nanf("");
    const Quaternion bad[] = {Quaternion(0, 0, 0, 0), Quaternion(nan, 0, 0, 1),
                              Quaternion(0, std::numeric_limits<float>::infinity(), 0, 1)};
    for (const Quaternion& q : bad)
    {
        ::testing::internal::CaptureStderr();
        cam.SetOrientation(q);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("is not a rotation; ignored"), std::string::npos);
        EXPECT_EQ(cam.GetOrientation(), kept);
    }
    ::testing::internal::CaptureStderr();
    cam.SetPosition(Vector3(nan, 0, 0));
    cam.LookInDirection(Vector3());
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("is not finite; ignored"), std::string::npos);
    EXPECT_NE(err.find("has no length; ignored"), std::string::npos);
    // The position was not set before, so keeping it means the zero vector; a stored NaN would
    // fail this comparison.
    ExpectNear(cam.GetPosition(), Vector3(), 0.0f);
    EXPECT_EQ(cam.GetOrientation(), kept);
}

TEST_F(CameraTest, FieldOfViewIsClampedToUsableAngles)
{
    Camera cam;
    EXPECT_EQ(cam.GetHorizontalFieldOfViewDegrees(), 90.0f);
    struct Case
    {
        float in, out;
        bool warns;
    };
    // The usable range is 1 to 179 degrees, and only a value that had to be changed is reported.
    const Case cases[] = {{40.0f, 40.0f, false}, {0.0f, 1.0f, true}, {-20.0f, 1.0f, true},
                          {180.0f, 179.0f, true}, {1e9f, 179.0f, true}};
    for (const Case& c : cases)
    {
        ::testing::internal::CaptureStderr();
        cam.SetHorizontalFieldOfViewDegrees(c.in);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(cam.GetHorizontalFieldOfViewDegrees(), c.out) << c.in;
        EXPECT_EQ(!err.empty(), c.warns) << c.in;
    }
    ::testing::internal::CaptureStderr();
    // NaN is reported and the previous value stays, which is 179 from the last row above;
    // reordering the rows could change that expectation.
    cam.SetHorizontalFieldOfViewDegrees(std::nanf(""));
    EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(cam.GetHorizontalFieldOfViewDegrees(), 179.0f);
}

TEST_F(CameraTest, ScreenPositionsProjectBackToTheSamePlaceOnScreen)
{
    Camera cam;
    cam.SetPosition(Vector3(-40, 75, 1200));
    cam.LookInDirection(Vector3(0.6f, 0.7f, -0.2f));
    cam.SetHorizontalFieldOfViewDegrees(75.0f);
    const float aspect = 16.0f / 9.0f;
    // Row vectors multiply from the left, so the view comes first and the projection second.
    Matrix4x4 viewProj = cam.MakeViewMatrix() * cam.MakeDepthReversedProjectionMatrix(aspect);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int i = 0; i < 100; ++i)
    {
        float x = u(rng), y = u(rng);
        Vector3 d = cam.ScreenPositionToDirection(x, y, aspect);
        EXPECT_NEAR(d.Length(), 1.0f, 1e-5f);
        // The distance along d does not move the point on screen, because it cancels in the divide
        // by w; 100 is an arbitrary positive choice.
        auto clip = RowTimes(cam.GetPosition() + d * 100.0f, 1.0f, viewProj);
        ASSERT_GT(clip[3], 0.0);
        // Screen x and y run from 0 to 1 with y down, clip space from -1 to 1 with y up: (0.25,
        // 0.25) becomes (-0.5, 0.5).
        EXPECT_NEAR(clip[0] / clip[3], 2.0 * x - 1.0, 1e-4); // left to right
        EXPECT_NEAR(clip[1] / clip[3], 1.0 - 2.0 * y, 1e-4); // top to bottom
    }
    ExpectNear(cam.ScreenPositionToDirection(0.5f, 0.5f, aspect), cam.GetViewDirection(), 1e-6f);
    // The vertical angle follows the aspect.
    EXPECT_NEAR(cam.GetVerticalFieldOfView(1.0f), 75.0f * kPi / 180.0f, 1e-6f);
    // tan(37.5 degrees) = 0.767 divided by 16 / 9 is 0.432, a vertical angle of about 46.7
    // degrees.
    EXPECT_NEAR(std::tan(0.5f * cam.GetVerticalFieldOfView(aspect)), std::tan(75.0f * kPi / 360.0f) / aspect, 1e-6f);
}

TEST_F(CameraTest, OutputInterfaceUsesTheViewSettings)
{
    Camera cam;
    CameraViewStruct settings;
    settings.exposure = 2.5f;
    settings.nearZ = 0.5f;
    settings.farZ = 5000.0f;
    cam.SetCameraViewStruct(settings);
    const CameraOutputInterface& out = cam;
    EXPECT_EQ(out.GetCameraViewStruct().exposure, 2.5f);
    EXPECT_EQ(out.GetCameraViewStruct().depthStyle, 1);
    Matrix4x4 reversed = out.MakeDepthReversedProjectionMatrix(2.0f);
    Matrix4x4 ordinary = out.MakeProjectionMatrix(2.0f);
    auto depth = [](const Matrix4x4& p, float d) {
        auto c = RowTimes(Vector3(0, 0, -d), 1.0f, p);
        return c[2] / c[3];
    };
    // The near and far distances come from the stored settings, since the interface takes only the
    // aspect: 0.5 and 5000 must map to the two ends of the depth range, exchanged between the two
    // matrices.
    EXPECT_NEAR(depth(reversed, 0.5f), 1.0, 1e-6);
    EXPECT_NEAR(depth(reversed, 5000.0f), 0.0, 1e-6);
    EXPECT_NEAR(depth(ordinary, 0.5f), 0.0, 1e-6);
    EXPECT_NEAR(depth(ordinary, 5000.0f), 1.0, 1e-6);
    // 90 degrees across a view twice as wide as high.
    EXPECT_NEAR(reversed(0, 0), 1.0f, 1e-6f);
    // At distance 1 the half width is tan(45 degrees) = 1 and the half height is half of that,
    // 0.5, so the two scale elements are 1 / 1 and 1 / 0.5.
    EXPECT_NEAR(reversed(1, 1), 2.0f, 1e-5f);
    ::testing::internal::CaptureStderr();
    Matrix4x4 bad = out.MakeProjectionMatrix(0.0f);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("aspect 0 is not positive"), std::string::npos);
    // 1 is the element a square view at 90 degrees has here, 1 / tan(45 degrees).
    EXPECT_NEAR(bad(1, 1), 1.0f, 1e-6f);
}
