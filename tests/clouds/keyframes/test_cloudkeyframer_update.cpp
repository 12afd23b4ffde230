// The per-frame update of a cloud keyframer, its texture slots, checksums and queries.
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/base/runtimeerror.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using orvel::clouds::CloudKeyframe;
using orvel::clouds::CloudKeyframer;

namespace
{
class CloudKeyframerUpdate : public ::testing::Test
{
protected:
    void SetUp() override { orvel::base::EnableDebugBreaks(false); }

    CloudKeyframe* Add(float t, float cloudiness)
    {
        CloudKeyframe* k = keyframer.InsertKeyframe(t);
        k->cloudiness = cloudiness;
        return k;
    }
    // Updates quietly (the slot restarts print notices).
    void Update(float t)
    {
        testing::internal::CaptureStdout();
        keyframer.Update(t);
        testing::internal::GetCapturedStdout();
    }
    const CloudKeyframe& Interpolated() const { return keyframer.GetInterpolatedKeyframe(); }

    CloudKeyframer keyframer{nullptr, false};
};
} // namespace

TEST_F(CloudKeyframerUpdate, NoKeyframesMeansNoCloud)
{
    for (float t : {0.0f, 0.3f, 5.0f})
    {
        Update(t);
        EXPECT_EQ(Interpolated().time, t);
        EXPECT_EQ(Interpolated().cloudiness, 0.0f) << t;
    }
}

// Keyframes on subdivision boundaries (8 per unit): the slots hold exact samples and the blend of
// the slots is the keyframes' own linear blend.
TEST_F(CloudKeyframerUpdate, InterpolatedKeyframeFollowsTheKeyframes)
{
    CloudKeyframe* a = Add(0.0f, 0.2f);
    CloudKeyframe* b = Add(0.5f, 1.0f);
    a->cloudBase = 2.0f;
    b->cloudBase = 6.0f;
    b->churn = 3.0f;
    struct Case
    {
        float t, cloudiness, cloudBase;
    };
    const Case cases[] = {{0.3f, 0.68f, 4.4f}, {0.5f, 1.0f, 6.0f}, {0.1f, 0.36f, 2.8f}, {0.75f, 1.0f, 6.0f}};
    for (const Case& c : cases)
    {
        Update(c.t);
        EXPECT_NEAR(Interpolated().cloudiness, c.cloudiness, 1e-4f) << c.t;
        EXPECT_NEAR(Interpolated().cloudBase, c.cloudBase, 1e-4f) << c.t;
        EXPECT_FLOAT_EQ(keyframer.GetPhase(), c.t / 86400.0f * Interpolated().churn);
        EXPECT_EQ(keyframer.GetLastUpdateTime(), c.t);
    }
}

TEST_F(CloudKeyframerUpdate, WindSettingsFollowTheKeyframes)
{
    CloudKeyframe* a = Add(0.0f, 0.5f);
    CloudKeyframe* b = Add(1.0f, 0.5f);
    a->windSpeed = b->windSpeed = 4.0f;
    a->windDirection = b->windDirection = 3.1415927f / 2.0f;
    Update(0.5f);
    EXPECT_FLOAT_EQ(keyframer.GetWindSpeed(), 4.0f);
    EXPECT_NEAR(keyframer.GetWindHeadingDegrees(), 90.0f, 1e-3f);
    EXPECT_NEAR(keyframer.GetWindOffset().x, 4.0f * 43200.0f, 1.0f);
}

// While the wind is overridden the settings are the wind: the update neither overwrites them from
// the keyframes nor lets the keyframes move the layer; real time does.
TEST_F(CloudKeyframerUpdate, OverriddenWindDriftsWithRealTime)
{
    CloudKeyframe* a = Add(0.0f, 0.5f);
    a->windSpeed = 30.0f;
    keyframer.SetOverrideWind(true);
    keyframer.SetWindSpeed(5.0f);
    keyframer.SetWindHeadingDegrees(90.0f);
    keyframer.SetRealTime(10.0);
    Update(0.2f);
    const float x0 = Interpolated().offsetx;
    for (int i = 1; i <= 3; ++i)
    {
        keyframer.SetRealTime(10.0 + 2.0 * i);
        Update(0.2f);
        EXPECT_NEAR(Interpolated().offsetx - x0, 10.0f * i, 1e-3f);
        EXPECT_NEAR(Interpolated().offsety, 0.0f, 1e-3f);
        EXPECT_EQ(keyframer.GetWindSpeed(), 5.0f);
        EXPECT_EQ(keyframer.GetWindHeadingDegrees(), 90.0f);
    }
}

TEST_F(CloudKeyframerUpdate, UpdateSortsChangedKeyframes)
{
    CloudKeyframe* a = Add(0.1f, 0.5f);
    CloudKeyframe* b = Add(0.2f, 0.5f);
    a->time = 0.9f;
    keyframer.KeyframesChanged();
    Update(0.1f);
    EXPECT_EQ(keyframer.GetKeyframe(0), b);
    EXPECT_EQ(keyframer.GetKeyframe(1), a);
}

TEST_F(CloudKeyframerUpdate, StormWithoutStrikeGetsOneAtTheCloudBase)
{
    CloudKeyframe* a = Add(0.0f, 0.5f);
    a->cloudBase = 2.0f;
    CloudKeyframer::Storm* storm = keyframer.AddStorm(0.0f, 1.0f, vec2(10, 20), 5.0f);
    ASSERT_NE(storm, nullptr);
    keyframer.SetRealTime(0.0); // a real-time storm in its first strike period
    Update(0.5f);
    ASSERT_EQ(storm->strikes.size(), 1u);
    const orvel::clouds::Strike& s = storm->strikes.begin()->second;
    EXPECT_EQ(storm->strikes.begin()->first, 2); // the first id of a new storm
    EXPECT_GE(s.startPos.z, 1000.0f * (2.0f + 0.25f));
    EXPECT_LE(s.startPos.z, 1000.0f * (2.0f + 4.0f));
    const float dx = s.startPos.x - 10000.0f, dy = s.startPos.y - 20000.0f;
    const float d = std::sqrt(dx * dx + dy * dy);
    EXPECT_GE(d, 2500.0f - 1.0f);
    EXPECT_LE(d, 5000.0f + 1.0f);
}

TEST_F(CloudKeyframerUpdate, SlotsAreRekeyedWhenAVolumeChanges)
{
    Add(0.0f, 0.3f);
    Add(1.0f, 0.9f);
    Update(0.3f);
    Update(0.3f);
    const unsigned settled = keyframer.GetSubdivisionChecksum();
    Update(0.3f);
    EXPECT_EQ(keyframer.GetSubdivisionChecksum(), settled); // nothing changed: no restart
    // Each keyframe's checksum is its own plus the global one.
    for (int i = 0; i < 2; ++i)
    {
        const orvel::sky::BaseKeyframe* k = keyframer.GetKeyframe(i);
        EXPECT_EQ(k->checksum, k->GetPropertiesChecksum() + keyframer.GetGlobalChecksum()) << i;
    }

    mat4 m;
    keyframer.SetVolume(1, orvel::clouds::CLOUD_VOLUME_BOX, m, vec3(1, 1, 1), vec2(0, 0));
    Update(0.3f);
    EXPECT_EQ(keyframer.GetSubdivisionChecksum(), settled + 2); // slots 0 and 1 restarted
    // Only the kind of the volume changes: the slots are re-keyed too.
    keyframer.SetVolume(1, orvel::clouds::CLOUD_VOLUME_ELLIPSOID, m, vec3(1, 1, 1), vec2(0, 0));
    Update(0.3f);
    EXPECT_EQ(keyframer.GetSubdivisionChecksum(), settled + 4);
}

// Without keyframes both neighbours are the empty keyframe; a new volume must still re-key.
TEST_F(CloudKeyframerUpdate, SlotsWithoutKeyframesAreRekeyedWhenAVolumeChanges)
{
    Update(0.3f);
    const unsigned settled = keyframer.GetSubdivisionChecksum();
    mat4 m;
    keyframer.SetVolume(2, orvel::clouds::CLOUD_VOLUME_BOX, m, vec3(1, 1, 1), vec2(0, 0));
    Update(0.3f);
    EXPECT_EQ(keyframer.GetSubdivisionChecksum(), settled + 2);
}

TEST_F(CloudKeyframerUpdate, RestartNoticeAndReset)
{
    Add(0.0f, 0.3f);
    testing::internal::CaptureStdout();
    keyframer.Update(0.2f);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("info: Cloud subdivision Restart"), std::string::npos) << out;

    const int counter = keyframer.GetRecalculationCounter();
    testing::internal::CaptureStdout();
    keyframer.Reset();
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("info: Cloud Keyframer Reset"), std::string::npos) << out;
    EXPECT_EQ(keyframer.GetRecalculationCounter(), counter + 2);
    EXPECT_EQ(keyframer.GetLastUpdateTime(), 0.0f);
    EXPECT_EQ(keyframer.GetPhase(), 0.0f);
    EXPECT_EQ(keyframer.GetKeyframe(0)->checksum, 0u);
}

// Slot s (0 to 2) whatever the texture cycle.
static orvel::clouds::KeyframeInUse& Slot(CloudKeyframer& k, int s)
{
    return k.GetKeyframeInUse(s - k.GetTextureCycle());
}

TEST_F(CloudKeyframerUpdate, TextureCycleRestartsTheSlotOfTheNewSubdivision)
{
    keyframer.CycleTexturesForward();
    keyframer.CycleTexturesForward();
    ASSERT_EQ(keyframer.GetTextureCycle(), 2);
    const int base = keyframer.GetSubdivisionBaseIndex();
    for (int s = 0; s < 3; ++s)
        Slot(keyframer, s).fillState.checksum = 10u + s;

    // Forward from 2: cycle 0; the old previous slot (2) now holds the new next subdivision.
    keyframer.CycleTexturesForward();
    EXPECT_EQ(keyframer.GetTextureCycle(), 0);
    EXPECT_EQ(keyframer.GetSubdivisionBaseIndex(), base + 1);
    EXPECT_EQ(Slot(keyframer, 2).fillState.checksum, 0u);
    EXPECT_EQ(Slot(keyframer, 0).fillState.checksum, 10u);
    EXPECT_EQ(Slot(keyframer, 1).fillState.checksum, 11u);
    EXPECT_EQ(&keyframer.GetKeyframeInUse(2), &Slot(keyframer, 2));

    // Backward from 0: cycle 2; slot 2 restarted, and the next slot (1) because it is not filled.
    Slot(keyframer, 2).fillState.checksum = 12;
    keyframer.CycleTexturesBackward();
    EXPECT_EQ(keyframer.GetTextureCycle(), 2);
    EXPECT_EQ(keyframer.GetSubdivisionBaseIndex(), base);
    EXPECT_EQ(Slot(keyframer, 2).fillState.checksum, 0u);
    EXPECT_EQ(Slot(keyframer, 1).fillState.checksum, 0u);
    EXPECT_EQ(Slot(keyframer, 0).fillState.checksum, 10u);

    // A filled next slot is kept.
    Slot(keyframer, 0).fillState.checksum = 20;
    Slot(keyframer, 0).filled = true;
    keyframer.CycleTexturesBackward(); // cycle 1: restarts slot 1; next is slot 0, filled
    EXPECT_EQ(keyframer.GetTextureCycle(), 1);
    EXPECT_EQ(Slot(keyframer, 0).fillState.checksum, 20u);
}

// Smoothed mode: a new slot moves 1 - 0.1^(1/N) of the way from the previous subdivision's state
// to the keyframes' state, and a keyed slot keeps its state.
TEST_F(CloudKeyframerUpdate, SmoothedRekeyMovesPartOfTheWay)
{
    Add(0.0f, 1.0f);
    Add(1.0f, 1.0f);
    keyframer.SetRecalculationMode(1);
    keyframer.SetNumSubdivisions(4);
    orvel::clouds::KeyframeInUse& previous = keyframer.GetKeyframeInUse(1); // the slot before slot 2's
    previous.keyframe.cloudiness = 0.2f;
    previous.keyframe.time = 0.375f;
    orvel::clouds::KeyframeInUse& u = keyframer.GetKeyframeInUse(2);
    u.Restart();
    orvel::sky::SubdivInterpolation sub;
    sub.index = 3;
    sub.time = 0.5;
    testing::internal::CaptureStdout();
    keyframer.EnsureUseStateValidity(u, sub, 2);
    testing::internal::GetCapturedStdout();
    EXPECT_NEAR(u.keyframe.cloudiness, 0.2f + 0.8f * (1.0f - std::pow(0.1f, 0.25f)), 1e-5f);
    EXPECT_NEAR(u.keyframe.cloudiness, 0.55f, 0.01f);
    EXPECT_EQ(u.keyframe.time, 0.5f);
    EXPECT_NE(u.fillState.checksum, 0u);
    EXPECT_EQ(keyframer.GetInterpolationStartKeyframe()->time, 0.375f);

    const float kept = u.keyframe.cloudiness;
    static_cast<CloudKeyframe*>(keyframer.GetKeyframe(1))->SetFloat("cloudiness", 0.0f);
    keyframer.EnsureUseStateValidity(u, sub, 2);
    EXPECT_EQ(u.keyframe.cloudiness, kept);
}

// Recalculating mode: a slot whose key is unchanged is interpolated again on every check.
TEST_F(CloudKeyframerUpdate, RecalculatingModeRefreshesAKeyedSlot)
{
    Add(0.0f, 0.2f);
    Add(1.0f, 1.0f);
    orvel::clouds::KeyframeInUse& u = keyframer.GetKeyframeInUse(2);
    orvel::sky::SubdivInterpolation sub;
    sub.index = 3;
    sub.time = 0.25;
    testing::internal::CaptureStdout();
    keyframer.EnsureUseStateValidity(u, sub, 2);
    testing::internal::GetCapturedStdout();
    const unsigned key = u.fillState.checksum;
    EXPECT_FLOAT_EQ(u.keyframe.cloudiness, 0.4f);
    u.keyframe.cloudiness = 0.123f;
    keyframer.EnsureUseStateValidity(u, sub, 2);
    EXPECT_EQ(u.fillState.checksum, key);
    EXPECT_FLOAT_EQ(u.keyframe.cloudiness, 0.4f);
}

TEST_F(CloudKeyframerUpdate, TextureSizesAndFill)
{
    const int3 sizes = keyframer.GetTextureSizes();
    EXPECT_EQ(sizes.x, 128);
    EXPECT_EQ(sizes.y, 128);
    EXPECT_EQ(sizes.z, 16);
    CloudKeyframer layer2D(nullptr, true);
    const int3 s2 = layer2D.GetTextureSizes();
    EXPECT_EQ(s2.x, 64);
    EXPECT_EQ(s2.y, 64);
    EXPECT_EQ(s2.z, 1);

    orvel::clouds::KeyframeInUse& u = keyframer.GetKeyframeInUse(1);
    u.filled = false;
    u.filledTexels = 0;
    keyframer.UpdateCloudTexture(1, 0.25f);
    EXPECT_EQ(u.filledTexels, 128 * 128 * 16 / 4);
    EXPECT_FALSE(u.filled);
    keyframer.UpdateCloudTexture(1, 0.1f); // never goes back
    EXPECT_EQ(u.filledTexels, 128 * 128 * 16 / 4);
    keyframer.UpdateCloudTexture(1, 2.0f);
    EXPECT_EQ(u.filledTexels, 128 * 128 * 16);
    EXPECT_TRUE(u.filled);
}

TEST_F(CloudKeyframerUpdate, IsKeyframeInUse)
{
    EXPECT_TRUE(keyframer.IsKeyframeInUse(0));
    EXPECT_TRUE(keyframer.IsKeyframeInUse(42));
    for (int i = 0; i < 8; ++i)
        Add(0.1f * i, 0.5f);
    // Base index -1: b = -1, and -1 <= k' <= 1.
    EXPECT_TRUE(keyframer.IsKeyframeInUse(0));
    EXPECT_TRUE(keyframer.IsKeyframeInUse(1));
    EXPECT_FALSE(keyframer.IsKeyframeInUse(2));
    EXPECT_TRUE(keyframer.IsKeyframeInUse(9)); // 9 mod 8 = 1
}
