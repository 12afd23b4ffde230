// The two-resolution framebuffer without a GPU: integer frustum ranges, the range history, the resolution
// clamp and the frame bookkeeping.
#include "clouds/render/tworesframebuffer.h"

#include <gtest/gtest.h>

using orvel::clouds::TwoResFramebuffer;

namespace
{
::testing::AssertionResult SameRange(const uint4& a, const uint4& b)
{
    if (a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") != (" << b.x
                                         << ", " << b.y << ", " << b.z << ", " << b.w << ")";
}
} // namespace

TEST(TwoResFramebufferRanges, IntegerFrustumRangeWidensByATexelAndAHalfWithinTheFace)
{
    struct Case
    {
        int resolution;
        vec4 range;
        uint4 expected;
    };
    const Case cases[] = {
        {64, vec4(0.25f, 0.25f, 0.75f, 0.75f), uint4(14, 14, 49, 49)},
        {64, vec4(0.0f, 0.0f, 1.0f, 1.0f), uint4(0, 0, 64, 64)},
        {64, vec4(0.0f, 0.5f, 0.1f, 1.0f), uint4(0, 30, 7, 64)},
        // No area: a zero upper corner.
        {64, vec4(0.25f, 0.25f, 0.0f, 0.75f), uint4(0, 0, 0, 0)},
        {64, vec4(0.25f, 0.25f, 0.75f, 0.0f), uint4(0, 0, 0, 0)},
        {64, vec4(0.0f, 0.0f, 0.0f, 0.0f), uint4(0, 0, 0, 0)},
        {16, vec4(0.5f, 0.5f, 0.5f, 0.5f), uint4(6, 6, 9, 9)},
    };
    for (const Case& c : cases)
    {
        TwoResFramebuffer fb;
        fb.SetCubemapResolution(c.resolution);
        for (int face = 0; face < 6; ++face)
        {
            fb.SetCubeFrustumRange(face, c.range);
            EXPECT_TRUE(SameRange(fb.GetCubeIntegerFrustumRange(face), c.expected))
                << "resolution " << c.resolution << ", range (" << c.range.x << ", " << c.range.y << ", "
                << c.range.z << ", " << c.range.w << "), face " << face;
        }
    }
}

TEST(TwoResFramebufferRanges, LastRangeIsTheUnionOfThePreviousTwoPushes)
{
    TwoResFramebuffer fb;
    const uint4 a(10, 20, 30, 40), b(5, 25, 35, 38), c(0, 0, 64, 64);
    fb.SetLastRange(2, a);
    fb.SetLastRange(2, b);
    fb.SetLastRange(2, c);
    // Newest C takes no part: the union of B and A.
    EXPECT_TRUE(SameRange(fb.GetLastRange(2), uint4(5, 20, 35, 40)));
    fb.SetLastRange(2, uint4(1, 1, 2, 2));
    // Now previous C and oldest B.
    EXPECT_TRUE(SameRange(fb.GetLastRange(2), uint4(0, 0, 64, 64)));
    // Each face keeps its own history.
    EXPECT_TRUE(SameRange(fb.GetLastRange(3), uint4(0, 0, 0, 0)));
}

TEST(TwoResFramebufferRanges, RangesAreStoredPerFace)
{
    TwoResFramebuffer fb;
    for (int f = 0; f < 6; ++f)
    {
        fb.SetCubeFrustumRange(f, vec4(0.1f * f, 0.0f, 1.0f, 1.0f));
        fb.SetDrawRange(f, uint4(f, f + 1, f + 2, f + 3));
    }
    for (int f = 0; f < 6; ++f)
    {
        EXPECT_FLOAT_EQ(fb.GetCubeFrustumRange(f).x, 0.1f * f);
        EXPECT_TRUE(SameRange(fb.GetDrawRange(f), uint4(f, f + 1, f + 2, f + 3)));
    }
}

TEST(TwoResFramebufferResolution, ValuesAboveTheLimitAreStoredAsTheLimit)
{
    TwoResFramebuffer fb;
    fb.SetCubemapResolution(5000);
    EXPECT_EQ(fb.GetCubemapResolution(), 4096);
    fb.SetCubemapResolution(96);
    EXPECT_EQ(fb.GetCubemapResolution(), 96);
    // Without a platform the textures stay absent.
    EXPECT_EQ(fb.GetLowResFramebuffer(0), nullptr);
    EXPECT_EQ(fb.GetLightpassTexture(), nullptr);
    fb.InvalidateDeviceObjects();
    EXPECT_EQ(fb.GetCubemapResolution(), 0);
}

TEST(TwoResFramebufferFrames, CompleteFrameValidatesTheWholeFaceAndKeepsTheFrameNumber)
{
    TwoResFramebuffer fb(17);
    EXPECT_EQ(fb.GetLastUpdateFramenumber(), 17);
    fb.SetCubemapResolution(32);
    fb.SetAmortization(3);
    fb.SetFramesPerIncrement(2);
    EXPECT_EQ(fb.GetAmortization(), 3);
    EXPECT_EQ(fb.GetAmortizationStruct().framesPerIncrement, 2);
    fb.CompleteFrame(42);
    EXPECT_EQ(fb.GetLastUpdateFramenumber(), 42);
    const orvel::crossplatform::Int4 r = fb.GetAmortizationStruct().getValidRegion();
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    EXPECT_EQ(r.z, 32);
    EXPECT_EQ(r.w, 32);
    EXPECT_EQ(fb.GetAmortizationStruct().getFrameCount(), 1);
}

TEST(TwoResFramebufferFrames, DefaultsAndArrays)
{
    TwoResFramebuffer fbs[3];
    for (const TwoResFramebuffer& fb : fbs)
    {
        EXPECT_EQ(fb.GetLastUpdateFramenumber(), 0);
        EXPECT_EQ(fb.GetCubemapResolution(), 0);
        EXPECT_EQ(fb.GetDepthFormat(), orvel::crossplatform::RGBA_32_FLOAT);
        EXPECT_EQ(fb.GetBufferFormat(), orvel::crossplatform::RGBA_16_FLOAT);
        EXPECT_EQ(fb.GetPixelOffset().x, 0.0f);
        EXPECT_EQ(fb.GetPixelOffset().y, 0.0f);
        EXPECT_FALSE(fb.IsLightpassTextureEmpty());
        EXPECT_EQ(fb.GetAmortization(), 1);
    }
}

// The rays' place in the sub-texel sequence: none (-1) until a frame has been resolved, then one step per
// amortization block (a x a texels, each drawn once every a x a frames), and back to none on a cut or a
// change of the history's shape; the cells per texel go with it to the cloud renderer.
TEST(TwoResFramebufferHistory, TheSequenceMovesOnOncePerAmortizationBlockAndResets)
{
    struct Case
    {
        int amortization, framesPerIncrement, frames, sequence;
    } cases[] = {{1, 1, 1, 1}, {1, 1, 5, 5}, {2, 1, 3, 0}, {2, 1, 4, 1}, {2, 1, 9, 2}, {2, 2, 8, 1}, {3, 1, 18, 2}};
    for (const Case& c : cases)
    {
        TwoResFramebuffer fb;
        EXPECT_EQ(fb.GetTemporalSequence(), -1);
        fb.SetAmortization(c.amortization);
        fb.SetFramesPerIncrement(c.framesPerIncrement);
        for (int i = 0; i < c.frames; ++i)
            fb.CompleteCloudHistoryFrame(vec3(0.0f, 0.0f, float(i)));
        EXPECT_EQ(fb.GetTemporalSequence(), c.sequence) << c.amortization << " " << c.frames;
        EXPECT_EQ(fb.GetCloudHistoryFrames(), c.frames);
        EXPECT_EQ(fb.GetCloudHistoryCamera().z, float(c.frames - 1));
    }
    TwoResFramebuffer fb;
    EXPECT_EQ(fb.GetCloudHistoryScale(), 2);
    EXPECT_EQ(fb.GetAmortizationStruct().temporalCells, 2);
    const auto settle = [&] {
        fb.CompleteCloudHistoryFrame(vec3());
        fb.CompleteCloudHistoryFrame(vec3());
        ASSERT_EQ(fb.GetCloudHistoryFrames(), 2);
    };
    settle();
    fb.ResetCloudHistory();
    EXPECT_EQ(fb.GetCloudHistoryFrames(), 0);
    EXPECT_EQ(fb.GetTemporalSequence(), -1);
    settle();
    fb.SetCloudHistoryScale(3); // not a power of two: 2, unchanged, keeps the history
    EXPECT_EQ(fb.GetCloudHistoryScale(), 2);
    EXPECT_EQ(fb.GetCloudHistoryFrames(), 2);
    fb.SetCloudHistoryScale(4);
    EXPECT_EQ(fb.GetAmortizationStruct().temporalCells, 4);
    EXPECT_EQ(fb.GetCloudHistoryFrames(), 0);
    settle();
    fb.SetTemporalAccumulation(false);
    EXPECT_EQ(fb.GetTemporalSequence(), -1);
    EXPECT_EQ(fb.GetCloudHistoryFrames(), 0);
}
