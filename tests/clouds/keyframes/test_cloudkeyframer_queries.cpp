// Queries of the cloud keyframer: overcast, local precipitation, visibility, and the keyframe that
// the wind-heading setting edits.
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/base/runtimeerror.h"

#include <gtest/gtest.h>

#include <cmath>

using orvel::clouds::CloudKeyframe;
using orvel::clouds::CloudKeyframer;

namespace
{
class CloudKeyframerQueries : public ::testing::Test
{
protected:
    void SetUp() override { orvel::base::EnableDebugBreaks(false); }
    CloudKeyframer keyframer{nullptr, false};
};
} // namespace

TEST_F(CloudKeyframerQueries, OvercastOfAHiddenLayerIsClear)
{
    keyframer.InsertKeyframe(0.0f)->cloudiness = 1.0f;
    keyframer.SetVisible(false);
    orvel::sky::OvercastStruct o = keyframer.GetOvercastData(0.0);
    EXPECT_EQ(o.overcast, 0.0f);
    EXPECT_EQ(o.baseKm, 0.0f);
    EXPECT_EQ(o.rangeKm, 1.0f);
}

// The depth counts the grid's layers that can hold cloud: (16 - 2) / 16 of the layer by default.
TEST_F(CloudKeyframerQueries, OvercastFromTheKeyframes)
{
    CloudKeyframe* a = keyframer.InsertKeyframe(0.0f);
    CloudKeyframe* b = keyframer.InsertKeyframe(1.0f);
    a->cloudiness = b->cloudiness = 0.5f;
    a->cloudBase = b->cloudBase = 2.0f;
    a->cloudHeight = b->cloudHeight = 4.0f;
    a->distributionBaseLayer = b->distributionBaseLayer = 0.25f;
    a->extinction = b->extinction = 0.01f;
    orvel::sky::OvercastStruct o = keyframer.GetOvercastData(0.5);
    const float thickness = 4.0f * 0.25f;
    const float depth = thickness * 1000.0f * 14.0f / 16.0f;
    const float tau = 0.5f * 0.01f * depth * 3.0f / 12.566371f;
    EXPECT_NEAR(o.overcast, 1.0f - std::exp(-tau), 1e-5f);
    EXPECT_FLOAT_EQ(o.baseKm, 2.0f + 0.25f * thickness);
    EXPECT_FLOAT_EQ(o.rangeKm, 0.75f * thickness);

    // Grids too flat to hold cloud give no overcast, never a negative depth.
    keyframer.GetCloudGridInterface()->SetGridHeight(1);
    o = keyframer.GetOvercastData(0.5);
    EXPECT_EQ(o.overcast, 0.0f);
}

TEST_F(CloudKeyframerQueries, MaximumLocalPrecipitation)
{
    CloudKeyframe& k = keyframer.GetInterpolatedKeyframe();
    k.precipitation = 0.8f;
    k.cloudBase = 2.0f;
    k.cloudHeight = 4.0f;
    // Below the base: full; above base + height / 8 + 0.2 km: none.
    const float low[3] = {0.0f, 0.0f, 0.0f};
    const float high[3] = {0.0f, 0.0f, 3000.0f};
    EXPECT_FLOAT_EQ(keyframer.GetMaximumLocalPrecipitation(low), 0.8f);
    EXPECT_EQ(keyframer.GetMaximumLocalPrecipitation(high), 0.0f);

    // A region 10 km across around (5, 0) km, with a 1 km soft edge.
    k.precipitationRegion.regional = true;
    k.precipitationRegion.lockToClouds = false;
    k.precipitationRegion.rainCentreKm = vec2(5.0f, 0.0f);
    k.precipitationRegion.rainRadiusKm = 10.0f;
    k.precipitationRegion.edge = 0.1f;
    struct Case
    {
        float xKm, factor;
    };
    const Case cases[] = {{5.0f, 1.0f}, {14.0f, 1.0f}, {15.5f, 0.5f}, {16.0f, 0.0f}, {40.0f, 0.0f}};
    for (const Case& c : cases)
    {
        const float pos[3] = {c.xKm * 1000.0f, 0.0f, 0.0f};
        EXPECT_NEAR(keyframer.GetMaximumLocalPrecipitation(pos), 0.8f * c.factor, 1e-5f) << c.xKm;
    }
    // No soft edge: a hard one, never a division by zero.
    for (float edge : {0.0f, -1.0f})
    {
        k.precipitationRegion.edge = edge;
        const float inside[3] = {14999.0f, 0.0f, 0.0f};
        const float outside[3] = {15001.0f, 0.0f, 0.0f};
        EXPECT_FLOAT_EQ(keyframer.GetMaximumLocalPrecipitation(inside), 0.8f);
        EXPECT_EQ(keyframer.GetMaximumLocalPrecipitation(outside), 0.0f);
    }
    // Locked to the clouds: the centre moves with the offset (metres).
    k.precipitationRegion.edge = 0.1f;
    k.precipitationRegion.lockToClouds = true;
    k.offsetx = -20000.0f;
    const float moved[3] = {-15000.0f, 0.0f, 0.0f};
    EXPECT_FLOAT_EQ(keyframer.GetMaximumLocalPrecipitation(moved), 0.8f);
}

TEST_F(CloudKeyframerQueries, VisibilityWithoutCloudIsOne)
{
    const float pos[3] = {0.0f, 0.0f, 0.0f};
    const float up[3] = {0.0f, 0.0f, 1.0f};
    EXPECT_EQ(keyframer.GetVisibility(pos, up), 1.0f);
    EXPECT_EQ(
        keyframer.GetOpticalPathLength(orvel::math::Vector3(0, 0, 0), orvel::math::Vector3(0, 0, 1), 0.5f),
        0.0f);
}

TEST_F(CloudKeyframerQueries, VisibilityThroughCloud)
{
    CloudKeyframe* a = keyframer.InsertKeyframe(0.0f);
    a->cloudiness = 1.0f;
    a->cloudBase = 1.0f;
    a->cloudHeight = 2.0f;
    a->extinction = 0.003f;
    testing::internal::CaptureStdout();
    keyframer.Update(0.0f);
    testing::internal::GetCapturedStdout();
    const float below[3] = {0.0f, 0.0f, 0.0f};
    const float up[3] = {0.0f, 0.0f, 1.0f};
    const float down[3] = {0.0f, 0.0f, -1.0f};
    const float v = keyframer.GetVisibility(below, up);
    EXPECT_LT(v, 1.0f);
    EXPECT_GE(v, 0.0f);
    EXPECT_EQ(keyframer.GetVisibility(below, down), 1.0f);
}

// In the default (recalculating) mode the heading goes into keyframe (base index + 3), wrapping
// while looping; past the end of a sequence that does not loop there is no such keyframe.
TEST_F(CloudKeyframerQueries, NextModifiableKeyframe)
{
    EXPECT_EQ(keyframer.GetNextModifiableKeyframe(), nullptr);
    for (int i = 0; i < 4; ++i)
        keyframer.InsertKeyframe(0.2f * i);
    ASSERT_EQ(keyframer.GetSubdivisionBaseIndex(), -1);
    EXPECT_EQ(keyframer.GetNextModifiableKeyframe(), keyframer.GetKeyframe(2));
    keyframer.CycleTexturesForward();
    keyframer.CycleTexturesForward();
    EXPECT_EQ(keyframer.GetNextModifiableKeyframe(), nullptr); // 1 + 3 = 4: past the end
    keyframer.SetLoop(true);
    ASSERT_TRUE(keyframer.IsLooping());
    EXPECT_EQ(keyframer.GetNextModifiableKeyframe(), keyframer.GetKeyframe(0)); // 4 mod 4
    for (int i = 0; i < 6; ++i)
        keyframer.CycleTexturesBackward();
    EXPECT_EQ(keyframer.GetNextModifiableKeyframe(), keyframer.GetKeyframe(2)); // -2 mod 4

    // Smoothed mode: the keyframe after the current time.
    keyframer.SetLoop(false);
    keyframer.SetRecalculationMode(1);
    keyframer.GetInterpolatedKeyframe().time = 0.3f;
    EXPECT_EQ(keyframer.GetNextModifiableKeyframe(), keyframer.GetKeyframe(2));
    keyframer.GetInterpolatedKeyframe().time = 5.0f;
    EXPECT_EQ(keyframer.GetNextModifiableKeyframe(), keyframer.GetKeyframe(3));
}

TEST_F(CloudKeyframerQueries, WindHeadingSettingEditsTheNextModifiableKeyframe)
{
    for (int i = 0; i < 4; ++i)
        keyframer.InsertKeyframe(0.2f * i);
    CloudKeyframe* target = static_cast<CloudKeyframe*>(keyframer.GetKeyframe(2));
    target->checksum = 5;
    keyframer.SetWindHeadingDegrees(90.0f);
    EXPECT_FLOAT_EQ(target->windDirection, 3.1415927f / 2.0f);
    EXPECT_EQ(target->checksum, 0u);
    // With the wind overridden the keyframes keep their heading.
    keyframer.SetOverrideWind(true);
    keyframer.SetWindHeadingDegrees(45.0f);
    EXPECT_FLOAT_EQ(target->windDirection, 3.1415927f / 2.0f);
    // Past the end of the list the shared empty keyframe is never edited.
    keyframer.SetOverrideWind(false);
    keyframer.CycleTexturesForward();
    keyframer.CycleTexturesForward();
    keyframer.SetWindHeadingDegrees(10.0f);
    const CloudKeyframer& ck = keyframer;
    EXPECT_EQ(static_cast<const CloudKeyframe*>(ck.GetKeyframe(10))->windDirection, 0.0f);
}

// Before the first keyframe (not looping) the overcast blends from the empty keyframe into keyframe
// 0, with the factor of the interpolated keyframe's time rather than the time asked for.
TEST_F(CloudKeyframerQueries, OvercastBeforeTheFirstKeyframe)
{
    keyframer.SetTimeRange(0.0, 1.0);
    CloudKeyframe* a = keyframer.InsertKeyframe(0.5f);
    a->cloudiness = 1.0f;
    a->cloudBase = 4.0f;
    a->cloudHeight = 2.0f;
    a->distributionBaseLayer = 0.5f;
    a->extinction = 0.02f;
    const CloudKeyframer& constKeyframer = keyframer;
    const CloudKeyframe& empty = *static_cast<const CloudKeyframe*>(constKeyframer.GetKeyframe(-1));
    ASSERT_EQ(empty.cloudiness, 0.0f);

    struct Case
    {
        float interpolatedTime;
        float s; // the factor from the empty keyframe at the range's start to keyframe 0
    };
    for (const Case c : {Case{0.0f, 0.0f}, Case{0.25f, 0.5f}, Case{0.4f, 0.8f}})
    {
        keyframer.GetInterpolatedKeyframe().time = c.interpolatedTime;
        const orvel::sky::OvercastStruct o = keyframer.GetOvercastData(0.1); // before keyframe 0 too
        auto mix = [&](float e, float k) { return e + (k - e) * c.s; };
        const float thickness = mix(empty.cloudHeight, 2.0f) * mix(empty.distributionBaseLayer, 0.5f);
        const float tau = mix(0.0f, 1.0f) * mix(empty.extinction, 0.02f) * thickness * 1000.0f * 14.0f / 16.0f *
                          3.0f / 12.566371f;
        EXPECT_NEAR(o.overcast, 1.0f - std::exp(-tau), 1e-5f) << c.interpolatedTime;
        EXPECT_FLOAT_EQ(o.baseKm, mix(empty.cloudBase, 4.0f) + 0.25f * thickness) << c.interpolatedTime;
        EXPECT_FLOAT_EQ(o.rangeKm, 0.75f * thickness) << c.interpolatedTime;
    }
}
