// Blending of cloud keyframes: fields, octaves, precipitation region, masks, wind offsets, loops.
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/base/runtimeerror.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using orvel::clouds::CloudKeyframe;
using orvel::clouds::CloudKeyframer;
using orvel::clouds::Mask;

namespace
{
// Every field that blends linearly.
float CloudKeyframe::*const kLinearFields[] = {
    &CloudKeyframe::cloudiness,
    &CloudKeyframe::distributionBaseLayer,
    &CloudKeyframe::distributionTransition,
    &CloudKeyframe::upperDensity,
    &CloudKeyframe::persistence,
    &CloudKeyframe::windSpeed,
    &CloudKeyframe::windDirection,
    &CloudKeyframe::cloudBase,
    &CloudKeyframe::cloudHeight,
    &CloudKeyframe::cloudWidth,
    &CloudKeyframe::directLight,
    &CloudKeyframe::indirectLight,
    &CloudKeyframe::ambientLight,
    &CloudKeyframe::precipitation,
    &CloudKeyframe::fractalAmplitude,
    &CloudKeyframe::fractalWavelength,
    &CloudKeyframe::EdgeWorleyNoise,
    &CloudKeyframe::EdgeWorleyScale,
    &CloudKeyframe::edgeSharpness,
    &CloudKeyframe::churn,
    &CloudKeyframe::lightAsymmetry,
    &CloudKeyframe::extinction,
    &CloudKeyframe::simulation,
    &CloudKeyframe::WorleyNoise,
    &CloudKeyframe::WorleyScale,
    &CloudKeyframe::rainToSnow,
    &CloudKeyframe::precipitationWindEffect,
    &CloudKeyframe::precipitationWaver,
    &CloudKeyframe::diffusivity,
    &CloudKeyframe::godrayStrength,
    &CloudKeyframe::baseNoiseFactor,
};

class CloudKeyframerInterp : public ::testing::Test
{
protected:
    void SetUp() override { orvel::base::EnableDebugBreaks(false); }

    CloudKeyframe* Add(float t, float cloudiness)
    {
        CloudKeyframe* k = keyframer.InsertKeyframe(t);
        k->cloudiness = cloudiness;
        return k;
    }
    CloudKeyframe At(float t) const
    {
        CloudKeyframe K;
        K.time = t;
        keyframer.InterpKeyframe(&K);
        return K;
    }

    CloudKeyframer keyframer{nullptr, false};
};
} // namespace

TEST_F(CloudKeyframerInterp, EveryLinearFieldAndNothingElse)
{
    CloudKeyframe a, b, K;
    int n = 0;
    for (float CloudKeyframe::*f : kLinearFields)
    {
        a.*f = static_cast<float>(n);
        b.*f = static_cast<float>(n) + 4.0f;
        ++n;
    }
    K.time = 0.7f;
    K.checksum = 1234;
    K.offsetx = 5.0f;
    keyframer.SetOverrideWind(true); // keep the offsets out of this test
    keyframer.InterpolateKeyframe(&K, &a, &b, 0.25f);
    n = 0;
    for (float CloudKeyframe::*f : kLinearFields)
        EXPECT_FLOAT_EQ(K.*f, static_cast<float>(n++) + 1.0f) << "field " << n - 1;
    EXPECT_EQ(K.time, 0.7f);
    EXPECT_EQ(K.checksum, 1234u);
    EXPECT_EQ(K.offsetx, 5.0f);
}

TEST_F(CloudKeyframerInterp, OctavesAndWindDirection)
{
    CloudKeyframe a, b, K;
    a.octaves = 3;
    b.octaves = 4;
    a.windDirection = 6.2f;
    b.windDirection = 0.1f;
    keyframer.InterpolateKeyframe(&K, &a, &b, 0.5f);
    EXPECT_EQ(K.octaves, 3);
    EXPECT_FLOAT_EQ(K.fractionalOctaves, 3.5f);
    EXPECT_FLOAT_EQ(K.windDirection, 3.15f); // no turn the short way round
    keyframer.InterpolateKeyframe(&K, &a, &b, 0.999f);
    EXPECT_EQ(K.octaves, 3);
    keyframer.InterpolateKeyframe(&K, &a, &b, 1.0f);
    EXPECT_EQ(K.octaves, 4);
}

TEST_F(CloudKeyframerInterp, NotANumberFactorWarnsAndTakesTheFirst)
{
    CloudKeyframe a, b, K;
    a.cloudiness = 0.1f;
    b.cloudiness = 0.9f;
    a.cloudBase = 1.0f;
    b.cloudBase = 7.0f;
    testing::internal::CaptureStderr();
    keyframer.InterpolateKeyframe(&K, &a, &b, std::numeric_limits<float>::quiet_NaN());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("warning B0001: Invalid interpolation"), std::string::npos) << err;
    EXPECT_EQ(K.cloudiness, 0.1f);
    EXPECT_EQ(K.cloudBase, 1.0f);
}

TEST_F(CloudKeyframerInterp, PrecipitationRegion)
{
    CloudKeyframe a, b, K;
    a.precipitationRegion.rainCentreKm = vec2(0, 10);
    b.precipitationRegion.rainCentreKm = vec2(20, 30);
    a.precipitationRegion.rainRadiusKm = 10.0f;
    b.precipitationRegion.rainRadiusKm = 30.0f;
    a.precipitationRegion.edge = 0.0f;
    b.precipitationRegion.edge = 1.0f;
    a.precipitationRegion.rainEffectStrength = 2.0f;
    b.precipitationRegion.rainEffectStrength = 6.0f;
    a.precipitationRegion.regional = false;
    b.precipitationRegion.regional = true;
    a.precipitationRegion.lockToClouds = false;
    b.precipitationRegion.lockToClouds = false;
    keyframer.InterpolateKeyframe(&K, &a, &b, 0.25f);
    EXPECT_FLOAT_EQ(K.precipitationRegion.rainCentreKm.x, 5.0f);
    EXPECT_FLOAT_EQ(K.precipitationRegion.rainCentreKm.y, 15.0f);
    EXPECT_FLOAT_EQ(K.precipitationRegion.rainRadiusKm, 15.0f);
    EXPECT_FLOAT_EQ(K.precipitationRegion.edge, 0.25f);
    EXPECT_FLOAT_EQ(K.precipitationRegion.rainEffectStrength, 3.0f);
    EXPECT_TRUE(K.precipitationRegion.regional); // either one
    EXPECT_FALSE(K.precipitationRegion.lockToClouds);
    b.precipitationRegion.lockToClouds = true;
    keyframer.InterpolateKeyframe(&K, &b, &a, 0.9f);
    EXPECT_TRUE(K.precipitationRegion.regional);
    EXPECT_TRUE(K.precipitationRegion.lockToClouds);
}

TEST_F(CloudKeyframerInterp, Masks)
{
    CloudKeyframe a, b;
    a.SetMask(1, Mask{1, 2, 10, 0.8f}); // in both
    b.SetMask(1, Mask{3, 4, 20, 0.4f});
    a.SetMask(2, Mask{5, 6, 8, 1.0f}); // only in the earlier one
    b.SetMask(3, Mask{7, 8, 4, 0.6f}); // only in the later one

    // A fresh keyframe: the shared mask and the one that grows in; the fading one never enters.
    CloudKeyframe K;
    keyframer.InterpolateKeyframe(&K, &a, &b, 0.5f);
    ASSERT_EQ(K.masks.size(), 2u);
    ASSERT_NE(K.GetMask(1), nullptr);
    EXPECT_FLOAT_EQ(K.GetMask(1)->x, 2.0f);
    EXPECT_FLOAT_EQ(K.GetMask(1)->y, 3.0f);
    EXPECT_FLOAT_EQ(K.GetMask(1)->radius, 15.0f);
    EXPECT_FLOAT_EQ(K.GetMask(1)->thickness, 0.6f);
    ASSERT_NE(K.GetMask(3), nullptr);
    EXPECT_EQ(K.GetMask(3)->x, 7.0f);
    EXPECT_EQ(K.GetMask(3)->y, 8.0f);
    EXPECT_FLOAT_EQ(K.GetMask(3)->radius, 2.0f);
    EXPECT_FLOAT_EQ(K.GetMask(3)->thickness, 0.3f);
    EXPECT_EQ(K.GetMask(2), nullptr);

    // A keyframe that already shows the earlier mask fades it; its own other masks go.
    CloudKeyframe L;
    L.SetMask(2, Mask{0, 0, 1, 1});
    L.SetMask(9, Mask{0, 0, 1, 1});
    keyframer.InterpolateKeyframe(&L, &a, &b, 0.75f);
    ASSERT_NE(L.GetMask(2), nullptr);
    EXPECT_EQ(L.GetMask(2)->x, 5.0f);
    EXPECT_FLOAT_EQ(L.GetMask(2)->radius, 2.0f);
    EXPECT_FLOAT_EQ(L.GetMask(2)->thickness, 0.25f);
    EXPECT_EQ(L.GetMask(9), nullptr);

    // At the ends a mask that one side lacks has thickness 0 and is removed.
    keyframer.InterpolateKeyframe(&L, &a, &b, 1.0f);
    EXPECT_EQ(L.GetMask(2), nullptr);
    keyframer.InterpolateKeyframe(&L, &a, &b, 0.0f);
    EXPECT_EQ(L.GetMask(3), nullptr);
    EXPECT_NE(L.GetMask(1), nullptr);
}

TEST_F(CloudKeyframerInterp, BlendingIntoOneOfTheSources)
{
    CloudKeyframe b;
    b.cloudiness = 1.0f;
    b.SetMask(4, Mask{1, 1, 10, 1});
    CloudKeyframe K;
    K.cloudiness = 0.0f;
    K.SetMask(4, Mask{1, 1, 2, 1});
    keyframer.InterpolateKeyframe(&K, &K, &b, 0.5f);
    EXPECT_FLOAT_EQ(K.cloudiness, 0.5f);
    ASSERT_NE(K.GetMask(4), nullptr);
    EXPECT_FLOAT_EQ(K.GetMask(4)->radius, 6.0f);
}

TEST_F(CloudKeyframerInterp, AtATableOfTimes)
{
    Add(0.2f, 0.2f);
    Add(0.6f, 1.0f);
    struct Case
    {
        float t;
        float cloudiness;
    };
    const Case notLooping[] = {
        {0.4f, 0.6f},  // inside
        {0.2f, 0.2f},  // on a keyframe
        {0.6f, 1.0f},  // on the last keyframe
        {0.05f, 0.05f}, // before the first: a quarter of the way from the empty keyframe at the range's start
        {0.9f, 1.0f},  // after the last: the last
    };
    for (const Case& c : notLooping)
        EXPECT_NEAR(At(c.t).cloudiness, c.cloudiness, 1e-5f) << "t = " << c.t;

    keyframer.SetTimeRange(0.0, 1.0);
    keyframer.SetLoop(true);
    ASSERT_TRUE(keyframer.IsLooping());
    const Case looping[] = {
        {0.4f, 0.6f},
        {0.8f, 1.0f - 0.8f / 3.0f},        // towards the first keyframe of the next loop
        {0.1f, 1.0f - 0.8f * 0.5f / 0.6f}, // before the first: from the last of the previous loop
        {2.4f, 0.6f},                      // two loops later
    };
    for (const Case& c : looping)
        EXPECT_NEAR(At(c.t).cloudiness, c.cloudiness, 1e-5f) << "t = " << c.t;
}

TEST_F(CloudKeyframerInterp, WindOffsetsBetweenKeyframes)
{
    CloudKeyframe* a = Add(0.0f, 0.5f);
    CloudKeyframe* b = Add(1.0f, 0.5f);
    a->windSpeed = 10.0f;
    b->windSpeed = 10.0f;
    keyframer.CalcOffsets();
    EXPECT_FLOAT_EQ(b->offsety, 864000.0f);
    EXPECT_EQ(b->offsetx, 0.0f);
    EXPECT_FLOAT_EQ(At(0.5f).offsety, 432000.0f);
    EXPECT_NEAR(At(0.5f).offsetx, 0.0f, 1e-3f);

    // Wind rising linearly from 0 to 10: a quarter of the constant wind's distance at half time.
    a->windSpeed = 0.0f;
    keyframer.CalcOffsets();
    EXPECT_FLOAT_EQ(b->offsety, 432000.0f);
    EXPECT_FLOAT_EQ(At(0.5f).offsety, 108000.0f);
    EXPECT_FLOAT_EQ(At(1.0f).offsety, 432000.0f);

    // Heading east (90 degrees).
    a->windSpeed = 10.0f;
    a->windDirection = b->windDirection = 3.1415927f / 2.0f;
    keyframer.CalcOffsets();
    EXPECT_FLOAT_EQ(b->offsetx, 864000.0f);
    EXPECT_NEAR(b->offsety, 0.0f, 1.0f);
}

TEST_F(CloudKeyframerInterp, WindOffsetsContinueAcrossLoops)
{
    CloudKeyframe* a = Add(0.0f, 0.5f);
    CloudKeyframe* b = Add(0.5f, 0.5f);
    a->windSpeed = b->windSpeed = 10.0f;
    keyframer.SetTimeRange(0.0, 1.0);
    keyframer.SetLoop(true);
    keyframer.CalcOffsets();
    EXPECT_FLOAT_EQ(keyframer.GetLoopOffset().y, 864000.0f);
    EXPECT_FLOAT_EQ(At(0.75f).offsety, 648000.0f);  // from the last keyframe towards the next loop
    EXPECT_FLOAT_EQ(At(1.25f).offsety, 1080000.0f); // one loop on
    EXPECT_FLOAT_EQ(At(3.0f).offsety, 3.0f * 864000.0f);
    // Before the start: whole loops back, also at exact multiples of the period.
    EXPECT_FLOAT_EQ(At(-0.75f).offsety, -648000.0f);
    EXPECT_FLOAT_EQ(At(-1.0f).offsety, -864000.0f);
    EXPECT_FLOAT_EQ(At(-2.0f).offsety, -2.0f * 864000.0f);
}

TEST_F(CloudKeyframerInterp, BadLoopPeriodsNeitherHangNorUnwrap)
{
    CloudKeyframe* a = Add(0.0f, 0.5f);
    CloudKeyframe* b = Add(0.5f, 0.5f);
    a->windSpeed = 10.0f; // calm from the last keyframe on, so its offset holds past it
    keyframer.SetLoop(true);
    for (double period : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                          0.0, -1.0, 1e-30})
    {
        keyframer.SetTimeRange(0.0, period);
        keyframer.CalcOffsets();
        CloudKeyframe K = At(1e6f);
        EXPECT_TRUE(std::isfinite(K.cloudiness)) << period;
        EXPECT_EQ(K.offsety, b->offsety) << period; // the last keyframe, with no loops added
    }
}

TEST_F(CloudKeyframerInterp, ExplicitAndOverriddenOffsets)
{
    CloudKeyframe* a = Add(0.0f, 0.5f);
    CloudKeyframe* b = Add(1.0f, 0.5f);
    keyframer.SetExplicitOffsets(true);
    a->windSpeed = b->windSpeed = 10.0f;
    a->offsetx = 100.0f;
    b->offsetx = 300.0f;
    b->offsety = 40.0f;
    keyframer.CalcOffsets(); // explicit: the stored offsets are the user's
    EXPECT_EQ(b->offsetx, 300.0f);
    EXPECT_EQ(b->offsety, 40.0f);
    EXPECT_FLOAT_EQ(At(0.25f).offsetx, 150.0f);
    EXPECT_FLOAT_EQ(At(0.25f).offsety, 10.0f);

    keyframer.SetOverrideWind(true);
    CloudKeyframe K;
    K.time = 0.5f;
    K.offsetx = -7.0f;
    K.offsety = -8.0f;
    keyframer.InterpKeyframe(&K);
    EXPECT_EQ(K.offsetx, -7.0f);
    EXPECT_EQ(K.offsety, -8.0f);
}

// A relocated layer (initial offset not 0) drifts by the same distance each loop: the offset runs
// on without a jump where a loop ends and the next begins.
TEST_F(CloudKeyframerInterp, RelocatedOffsetsContinueAcrossLoops)
{
    CloudKeyframe* a = Add(0.0f, 0.5f);
    CloudKeyframe* b = Add(0.5f, 0.5f);
    a->windSpeed = b->windSpeed = 10.0f;
    keyframer.SetTimeRange(0.0, 1.0);
    keyframer.SetLoop(true);
    const float from[3] = {0.0f, 0.0f, 0.0f};
    const float to[3] = {0.0f, 5000.0f, 0.0f};
    keyframer.Relocate(from, to);
    ASSERT_EQ(a->offsety, 5000.0f);
    EXPECT_FLOAT_EQ(keyframer.GetLoopOffset().y, 5000.0f + 864000.0f); // the initial offset included

    struct Case
    {
        float t;
        float offsety;
    };
    const Case cases[] = {
        {0.75f, 5000.0f + 648000.0f},
        {0.999f, 5000.0f + 0.999f * 864000.0f}, // just before the loop ends
        {1.0f, 5000.0f + 864000.0f},            // keyframe 0 one loop on
        {1.25f, 5000.0f + 1080000.0f},
        {3.0f, 5000.0f + 3.0f * 864000.0f},
        {-0.75f, 5000.0f - 648000.0f},
        {-1.0f, 5000.0f - 864000.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(At(c.t).offsety, c.offsety, 1.0f) << "t = " << c.t;
}

// Before the first keyframe (not looping) the layer blends from the empty keyframe. Its offset is
// taken back from keyframe 0 over the blended wind, so the layer arrives at keyframe 0's offset
// without a jump; explicit offsets hold keyframe 0's position there.
TEST_F(CloudKeyframerInterp, OffsetsBeforeTheFirstKeyframeLeadIntoIt)
{
    CloudKeyframe* a = Add(0.5f, 1.0f);
    CloudKeyframe* b = Add(1.0f, 1.0f);
    a->windSpeed = b->windSpeed = 10.0f;
    keyframer.SetTimeRange(0.0, 1.0);
    keyframer.CalcOffsets();
    ASSERT_FALSE(keyframer.IsLooping());
    ASSERT_EQ(a->offsety, 0.0f);

    struct Case
    {
        float t;
        float cloudiness; // rising from the empty keyframe at the range's start
        float windSpeed;
        float offsety;
    };
    const Case cases[] = {
        // Wind rising linearly from 0 at t = 0 to 10 at t = 0.5: offset = -(w(t) + 10) / 2 * (0.5 - t) days.
        {0.0f, 0.0f, 0.0f, -0.5f * 10.0f * 43200.0f},
        {0.25f, 0.5f, 5.0f, -0.5f * 15.0f * 21600.0f},
        {0.4999f, 0.9998f, 9.998f, -0.5f * 19.998f * 0.0001f * 86400.0f},
        {0.5f, 1.0f, 10.0f, 0.0f},
        {0.75f, 1.0f, 10.0f, 216000.0f},
    };
    for (const Case& c : cases)
    {
        CloudKeyframe K = At(c.t);
        EXPECT_NEAR(K.cloudiness, c.cloudiness, 1e-4f) << "t = " << c.t;
        EXPECT_NEAR(K.windSpeed, c.windSpeed, 1e-3f) << "t = " << c.t;
        EXPECT_NEAR(K.offsety, c.offsety, 1.0f) << "t = " << c.t;
        EXPECT_NEAR(K.offsetx, 0.0f, 1e-3f) << "t = " << c.t;
    }

    keyframer.SetExplicitOffsets(true);
    a->offsetx = 300.0f;
    a->offsety = -40.0f;
    for (float t : {0.0f, 0.25f, 0.4999f})
    {
        EXPECT_EQ(At(t).offsetx, 300.0f) << "t = " << t;
        EXPECT_EQ(At(t).offsety, -40.0f) << "t = " << t;
    }
}
