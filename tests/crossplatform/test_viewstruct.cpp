// The view record's derived members and the amortization record's pixel sequence.
#include "platform/crossplatform/viewstruct.h"
#include "platform/crossplatform/camera.h"
#include <iostream>
#include <sstream>
#include <cmath>
#include <gtest/gtest.h>
#include <set>

using namespace orvel;
using namespace orvel::crossplatform;

namespace
{
// A row-vector perspective projection looking down -z, depth 0 to 1 (forward) or 1 to 0 (reversed).
math::Matrix4x4 Projection(float n, float f, bool reversed)
{
    math::Matrix4x4 p;
    // The tests here treat a default-constructed matrix as identity, so the diagonal has to be
    // cleared too. A leftover 1 in p(3, 3) would make clip w equal 1 - z instead of -z.
    for (float& v : p.m)
        v = 0.0f;
    p(0, 0) = 1.0f;
    p(1, 1) = 1.0f;
    p(2, 3) = -1.0f;
    if (!reversed)
    {
        // With n = 2 and f = 500 these are about -1.00402 and -2.00803. A point at z = -2 gets
        // depth (2.00803 - 2.00803) / 2 = 0, and one at z = -500 gets (502.008 - 2.008) / 500 = 1.
        p(2, 2) = f / (n - f);
        p(3, 2) = n * f / (n - f);
    }
    else
    {
        // The same distances give about 0.00402 and 2.00803 here, so z = -2 maps to depth 1 and z
        // = -500 to depth 0.
        p(2, 2) = n / (f - n);
        p(3, 2) = n * f / (f - n);
    }
    return p;
}

TEST(ViewStructTest, InitDerivesCameraPositionNearFarAndDepthDirection)
{
    for (bool reversed : {false, true})
    {
        ViewStruct v;
        v.proj = Projection(2.0f, 500.0f, reversed);
        // The camera at (10, 20, 30): a view matrix translating by minus that (row-vector form).
        v.view(3, 0) = -10.0f;
        v.view(3, 1) = -20.0f;
        v.view(3, 2) = -30.0f;
        // Both matrices must be set before this call, since the members checked below are derived
        // from them.
        v.Init();
        EXPECT_EQ(v.depthReversed, reversed);
        EXPECT_NEAR(v.nearZ, 2.0f, 1e-3f) << reversed;
        // The far distance gets a much wider tolerance than the near one. In the forward matrix it
        // rests on how far p(2, 2), about -1.004, lies from -1, and that small difference
        // magnifies float rounding.
        EXPECT_NEAR(v.farZ, 500.0f, 0.5f) << reversed;
        EXPECT_NEAR(v.cam_pos.x, 10.0f, 1e-5f);
        EXPECT_NEAR(v.cam_pos.z, 30.0f, 1e-5f);
        math::Matrix4x4 identity;
        math::Matrix4x4 product;
        math::Multiply(product, v.viewProj, v.invViewProj);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(product.m[i], identity.m[i], 1e-4f);
    }
}

TEST(AmortizationTest, EveryPixelOfABlockIsVisitedOncePerCycle)
{
    for (int a : {1, 2, 3, 4, 8})
    {
        AmortizationStruct s;
        s.setAmortization(a);
        EXPECT_EQ(s.scale().x, (uint32_t)a);
        EXPECT_EQ(s.scale().z, 1u);
        std::set<std::pair<uint32_t, uint32_t>> seen;
        // One cycle is a * a frames, for example 9 for a = 3. The offset is read before validate,
        // which is the call that moves the sequence on.
        for (int frame = 0; frame < a * a; ++frame)
        {
            UInt3 o = s.offset();
            EXPECT_LT(o.x, (uint32_t)a);
            EXPECT_LT(o.y, (uint32_t)a);
            seen.insert({o.x, o.y});
            s.validate(Int4{0, 0, 64, 64});
        }
        // The set drops duplicates, so a full count within the checked range means that no pixel
        // was repeated or missed.
        EXPECT_EQ((int)seen.size(), a * a) << a;
        EXPECT_TRUE(s.isComplete());
        s.reset();
        // A block of one pixel is exempt, because it may count as complete straight after a reset.
        EXPECT_FALSE(s.isComplete() && a > 1);
    }
    AmortizationStruct clamped;
    clamped.setAmortization(40);
    EXPECT_EQ(clamped.getAmortization(), 8);
    clamped.setAmortization(0);
    EXPECT_EQ(clamped.getAmortization(), 1);
}

TEST(AmortizationTest, FramesPerIncrementHoldsEachPixel)
{
    AmortizationStruct s;
    s.setAmortization(2);
    // Three validate calls make up one step: the offset must survive two of them and change on the
    // third. The last check accepts a change in either coordinate, so it does not fix the visiting
    // order.
    s.framesPerIncrement = 3;
    UInt3 first = s.offset();
    s.validate({});
    s.validate({});
    EXPECT_EQ(s.offset().x, first.x);
    EXPECT_EQ(s.offset().y, first.y);
    s.validate({});
    EXPECT_TRUE(s.offset().x != first.x || s.offset().y != first.y);
}

// Precipitation draws with the view's projection narrowed to its own near and far distances.
TEST(ViewStructTest, ModifyProjectionMatrixKeepsTheFieldOfViewHandednessAndDepthDirection)
{
    const float fovH = 1.3f, fovV = 0.9f;
    struct Case
    {
        bool reversed, rightHanded;
        float originalFar, nearZ, farZ;
    };
    const Case cases[] = {
        {true, true, 0.0f, 0.05f, 50.0f},    {false, true, 300000.0f, 0.05f, 50.0f},
        {true, true, 1000.0f, 2.0f, 0.0f},   {false, true, 0.0f, 0.5f, 0.0f},
        {true, false, 0.0f, 0.05f, 50.0f},   {false, false, 800.0f, 3.0f, 90.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.reversed << c.rightHanded << " far " << c.originalFar);
        math::Matrix4x4 original = Camera::MakePerspectiveMatrix(fovH, fovV, 1.0f, c.originalFar, c.reversed,
                                                                 c.rightHanded);
        // The expected matrix is built directly from the case's own distances, while the original
        // starts with near 1 and another far. The modified matrix must match in every element, so
        // field of view and handedness are covered as well as depth.
        math::Matrix4x4 expected =
            Camera::MakePerspectiveMatrix(fovH, fovV, c.nearZ, c.farZ, c.reversed, c.rightHanded);
        math::Matrix4x4 modified = ModifyProjectionMatrix(original, c.nearZ, c.farZ);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(modified.m[i], expected.m[i], 1e-5f * (1.0f + std::fabs(expected.m[i]))) << "element " << i;
    }
}

TEST(ViewStructTest, ModifyProjectionMatrixLeavesWhatItCannotChangeAndSaysSo)
{
    const math::Matrix4x4 p = Camera::MakeDepthReversedProjectionMatrix(1.0f, 1.0f, 1.0f, 0.0f);
    // Its fourth column stays that of the identity, so w does not depend on z and there is no
    // perspective to rebuild.
    math::Matrix4x4 orthographic;
    orthographic(0, 0) = 0.01f;
    orthographic(1, 1) = 0.01f;
    orthographic(2, 2) = -0.001f;
    struct Case
    {
        math::Matrix4x4 projection;
        float nearZ, farZ;
    };
    // The other three inputs pair a valid perspective matrix with a zero near, a negative near,
    // and a far of 5 that lies before the near of 10.
    const Case cases[] = {{orthographic, 0.05f, 50.0f}, {p, 0.0f, 50.0f}, {p, -1.0f, 50.0f}, {p, 10.0f, 5.0f}};
    for (const Case& c : cases)
    {
        std::ostringstream captured;
        std::streambuf* previous = std::cerr.rdbuf(captured.rdbuf());
        math::Matrix4x4 out = ModifyProjectionMatrix(c.projection, c.nearZ, c.farZ);
        // The stream gets its own buffer back before the checks, because `captured` is destroyed
        // at the end of each pass.
        std::cerr.rdbuf(previous);
        EXPECT_NE(captured.str().find("ModifyProjectionMatrix"), std::string::npos) << c.nearZ << " " << c.farZ;
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(out.m[i], c.projection.m[i]) << "element " << i;
    }
}

TEST(ViewStructTest, ViewProjectionProductsAreInRowVectorOrder)
{
    math::Matrix4x4 world, view, proj = Camera::MakeProjectionMatrix(1.0f, 1.0f, 1.0f, 100.0f);
    world(3, 0) = 5.0f; // translate x by 5
    view(0, 0) = 0.0f;  // a quarter turn: x -> y, y -> -x
    view(0, 1) = 1.0f;
    view(1, 0) = -1.0f;
    view(1, 1) = 0.0f;
    math::Matrix4x4 vp = MakeViewProjMatrix(view, proj), wvp = MakeWorldViewProjMatrix(world, view, proj);
    math::Matrix4x4 expectedVp, wv, expectedWvp;
    math::Multiply(expectedVp, view, proj);
    math::Multiply(wv, world, view);
    // The grouping (world * view) * proj matters as well as the order, because the results are
    // compared exactly and another grouping could round differently.
    math::Multiply(expectedWvp, wv, proj);
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(vp.m[i], expectedVp.m[i]);
        EXPECT_EQ(wvp.m[i], expectedWvp.m[i]);
    }
    // The world translation reaches clip space through the view's turn: x 5 becomes clip y.
    EXPECT_NE(wvp(3, 1), 0.0f);
    // World row 3 is (5, 0, 0, 1), which the view turns into (0, 5, 0, 1), leaving clip x at 0.
    // Multiplying view by world instead would keep the 5 in x.
    EXPECT_EQ(wvp(3, 0), 0.0f);
}
} // namespace
