// The view record's derived members and the amortization record's pixel sequence.
#include "platform/crossplatform/viewstruct.h"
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
    for (float& v : p.m)
        v = 0.0f;
    p(0, 0) = 1.0f;
    p(1, 1) = 1.0f;
    p(2, 3) = -1.0f;
    if (!reversed)
    {
        p(2, 2) = f / (n - f);
        p(3, 2) = n * f / (n - f);
    }
    else
    {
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
        v.Init();
        EXPECT_EQ(v.depthReversed, reversed);
        EXPECT_NEAR(v.nearZ, 2.0f, 1e-3f) << reversed;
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
        for (int frame = 0; frame < a * a; ++frame)
        {
            UInt3 o = s.offset();
            EXPECT_LT(o.x, (uint32_t)a);
            EXPECT_LT(o.y, (uint32_t)a);
            seen.insert({o.x, o.y});
            s.validate(Int4{0, 0, 64, 64});
        }
        EXPECT_EQ((int)seen.size(), a * a) << a;
        EXPECT_TRUE(s.isComplete());
        s.reset();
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
    s.framesPerIncrement = 3;
    UInt3 first = s.offset();
    s.validate({});
    s.validate({});
    EXPECT_EQ(s.offset().x, first.x);
    EXPECT_EQ(s.offset().y, first.y);
    s.validate({});
    EXPECT_TRUE(s.offset().x != first.x || s.offset().y != first.y);
}
} // namespace
