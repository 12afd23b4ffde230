// Cloud offsets, relocation and the keyframer's checksums.
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/base/runtimeerror.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using orvel::clouds::CloudKeyframe;
using orvel::clouds::CloudKeyframer;

namespace
{
// Copies the four bytes of a float into an unsigned, because the checksums below add up bit
// patterns and not rounded values: 0.0f contributes 0, while 1.0f contributes 0x3F800000.
unsigned Bits(float f)
{
    unsigned u;
    std::memcpy(&u, &f, 4);
    return u;
}

// The keyframer owns the keyframes; a, b and c point at the ones in its list, so a test that
// writes through them changes the keyframer's data without any setter or hook running.
class CloudKeyframerOffsets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        orvel::base::EnableDebugBreaks(false);
        a = keyframer.InsertKeyframe(0.0f);
        b = keyframer.InsertKeyframe(0.5f);
        c = keyframer.InsertKeyframe(1.0f);
        // Writing the wind directly recomputes nothing, so CalcOffsets has to follow before a test
        // can rely on the offsets.
        a->windSpeed = b->windSpeed = c->windSpeed = 10.0f;
        keyframer.CalcOffsets();
    }

    CloudKeyframer keyframer{nullptr, false};
    CloudKeyframe* a = nullptr;
    CloudKeyframe* b = nullptr;
    CloudKeyframe* c = nullptr;
};
} // namespace

// Each step adds the mean wind of two neighbours times their time gap times the time factor: 10 *
// 0.5 * 86400 = 432000 for b, and the same again for c.
TEST_F(CloudKeyframerOffsets, Integration)
{
    EXPECT_EQ(a->offsety, 0.0f);
    EXPECT_FLOAT_EQ(b->offsety, 432000.0f);
    EXPECT_FLOAT_EQ(c->offsety, 864000.0f);
    // The loop offset is where keyframe 0 of the next loop (one period, 1.0, later) is.
    EXPECT_FLOAT_EQ(keyframer.GetLoopOffset().y, 864000.0f);
}

TEST_F(CloudKeyframerOffsets, ExplicitOffsetsAreLeftAlone)
{
    keyframer.SetExplicitOffsets(true);
    b->offsety = 5.0f;
    // If CalcOffsets still integrated here, b would return to 432000 and the stronger wind would
    // carry c further; both staying put shows that explicit mode stops it.
    c->windSpeed = 99.0f;
    keyframer.CalcOffsets();
    EXPECT_EQ(b->offsety, 5.0f);
    EXPECT_FLOAT_EQ(c->offsety, 864000.0f);
}

TEST_F(CloudKeyframerOffsets, RelocateMovesEveryKeyframe)
{
    const float xa[3] = {100.0f, 0.0f, 0.0f};
    const float xb[3] = {0.0f, 0.0f, 0.0f};
    // The shift is the second position minus the first, 0 - 100 = -100 in x, and it reaches the
    // initial offset as well as the keyframes while y stays as integrated.
    keyframer.Relocate(xa, xb);
    EXPECT_EQ(keyframer.GetInitialOffset().x, -100.0f);
    for (CloudKeyframe* k : {a, b, c})
        EXPECT_FLOAT_EQ(k->offsetx, -100.0f);
    EXPECT_FLOAT_EQ(c->offsety, 864000.0f);
    const float ya[3] = {0.0f, 0.0f, 0.0f};
    const float yb[3] = {0.0f, 50.0f, 7.0f};
    // A second relocation adds to the offsets already there, so c goes from 864000 to 864050.
    keyframer.Relocate(ya, yb);
    EXPECT_FLOAT_EQ(a->offsety, 50.0f);
    EXPECT_FLOAT_EQ(c->offsety, 864050.0f);
}

TEST_F(CloudKeyframerOffsets, RecalculateOnlyWhenTheOffsetChecksumChanges)
{
    // Set an offset by hand and take the checksum as the keyframer's own: no recalculation.
    keyframer.CalcOffsets();
    const unsigned sum = keyframer.GetOffsetChecksum();
    keyframer.RecalculateOffsets();
    EXPECT_EQ(keyframer.GetOffsetChecksum(), sum);
    // The direct edit alters the checksum, which is what makes RecalculateOffsets do its work. The
    // second half now adds 0 * 0.5 * 86400, so c ends level with b at 432000, and Synchronize must
    // not move it again.
    c->windDirection = 3.1415927f; // towards the south
    keyframer.RecalculateOffsets();
    EXPECT_FLOAT_EQ(c->offsety, 432000.0f); // the mean of +10 and -10 over the second half
    keyframer.Synchronize();
    EXPECT_FLOAT_EQ(c->offsety, 432000.0f);
}

TEST_F(CloudKeyframerOffsets, OffsetChecksum)
{
    const unsigned base = keyframer.GetOffsetChecksum();
    // The sum starts from the time factor's pattern and wraps modulo 2^32, as unsigned arithmetic
    // does, so overflow is expected and the order of the keyframes does not matter.
    unsigned expected = Bits(86400.0f);
    for (CloudKeyframe* k : {a, b, c})
        expected += Bits(k->windSpeed) + Bits(k->windDirection) + Bits(k->offsetx) + Bits(k->offsety);
    EXPECT_EQ(base, expected);

    b->cloudiness = 0.1f; // does not take part
    b->cloudBase = 9.0f;
    EXPECT_EQ(keyframer.GetOffsetChecksum(), base);
    struct Change
    {
        const char* what;
        std::function<void()> apply;
    };
    const Change changes[] = {
        {"wind speed", [&] { b->windSpeed = 11.0f; }},
        {"wind direction", [&] { b->windDirection = 0.5f; }},
        {"offset x", [&] { b->offsetx = 3.0f; }},
        {"offset y", [&] { b->offsety = 3.0f; }},
        {"time factor", [&] { keyframer.InitTimeFactor(1000.0f); }},
    };
    for (const Change& ch : changes)
    {
        // The changes pile up on one keyframer, so the reference is taken anew before each.
        // InitTimeFactor also runs the hook that recomputes offsets, so its effect on the sum is
        // more than the difference of two factor patterns.
        const unsigned before = keyframer.GetOffsetChecksum();
        ch.apply();
        EXPECT_NE(keyframer.GetOffsetChecksum(), before) << ch.what;
    }
}

TEST_F(CloudKeyframerOffsets, GlobalChecksum)
{
    orvel::clouds::CloudProperties& cp = keyframer.GetCloudProperties();
    orvel::clouds::CloudGridInterface* grid = keyframer.GetCloudGridInterface();
    const unsigned g = keyframer.GetGlobalChecksum();
    const unsigned w = static_cast<unsigned>(grid->GetGridWidth());
    const unsigned l = static_cast<unsigned>(grid->GetGridLength());
    const unsigned h = static_cast<unsigned>(grid->GetGridHeight());
    // The height enters twice, once plain and once times 7. With wrap on, resolution 8 and a 128 x
    // 128 x 16 grid, the integer terms give 1 + 8 + 16 + 384 + 640 + 112 = 1161, before the
    // period's pattern and the counter.
    EXPECT_EQ(g, (cp.GetWrap() ? 1u : 0u) + static_cast<unsigned>(cp.GetNoiseResolution()) +
                     Bits(cp.GetNoisePeriod()) + h + 3 * w + 5 * l + 7 * h +
                     static_cast<unsigned>(keyframer.GetRecalculationCounter()));

    // Keyframe values do not take part.
    a->cloudiness = 0.99f;
    EXPECT_EQ(keyframer.GetGlobalChecksum(), g);

    struct Change
    {
        const char* what;
        std::function<void()> apply;
        unsigned delta;
    };
    // Decreases are written as wrapped unsigned values, so 0u - 3u * 64u stands for -192. The
    // deltas are exact, so a setter that also raised the recalculation counter would fail here.
    const Change changes[] = {
        {"wrap off", [&] { cp.SetWrap(false); }, 0u - 1u},
        {"noise resolution 8 to 16", [&] { cp.SetNoiseResolution(16); }, 8u},
        {"grid width 128 to 64", [&] { grid->SetGridWidth(64); }, 0u - 3u * 64u},
        {"grid length 128 to 64", [&] { grid->SetGridLength(64); }, 0u - 5u * 64u},
        {"grid height 16 to 8", [&] { grid->SetGridHeight(8); }, 0u - 8u * 8u},
        {"recalculation", [&] { keyframer.SetRecalculate(); }, 1u},
    };
    for (const Change& ch : changes)
    {
        const unsigned before = keyframer.GetGlobalChecksum();
        ch.apply();
        EXPECT_EQ(keyframer.GetGlobalChecksum() - before, ch.delta) << ch.what;
    }
    // The noise period's pattern enters.
    const unsigned before = keyframer.GetGlobalChecksum();
    const float period = cp.GetNoisePeriod();
    // Doubling a normal float raises its exponent by one, so the pattern grows by 0x00800000.
    cp.SetNoisePeriod(period * 2.0f);
    EXPECT_EQ(keyframer.GetGlobalChecksum() - before, Bits(period * 2.0f) - Bits(period));

    // Volumes: their transform, both vectors and their kind.
    mat4 m;
    m.m[3] = 2.0f;
    const unsigned noVolume = keyframer.GetGlobalChecksum();
    keyframer.SetVolume(1, orvel::clouds::CLOUD_VOLUME_BOX, m, vec3(1, 0, 0), vec2(0, 3));
    EXPECT_EQ(keyframer.GetGlobalChecksum() - noVolume, Bits(2.0f) + Bits(1.0f) + Bits(3.0f) + 1u);
    // Setting the same id again replaces the volume: the sum moves from + 1 for the box to + 2 for
    // the ellipsoid instead of counting both volumes.
    keyframer.SetVolume(1, orvel::clouds::CLOUD_VOLUME_ELLIPSOID, m, vec3(1, 0, 0), vec2(0, 3));
    EXPECT_EQ(keyframer.GetGlobalChecksum() - noVolume, Bits(2.0f) + Bits(1.0f) + Bits(3.0f) + 2u);
    keyframer.RemoveVolume(1);
    EXPECT_EQ(keyframer.GetGlobalChecksum(), noVolume);
}

TEST_F(CloudKeyframerOffsets, InterpolationAndSubdivisionChecksums)
{
    // Whatever Update prints is captured and dropped, which keeps it out of the test output.
    testing::internal::CaptureStdout();
    keyframer.Update(0.3f);
    testing::internal::GetCapturedStdout();
    const unsigned sub = keyframer.GetSubdivisionChecksum();
    EXPECT_EQ(sub, keyframer.GetSubdivisionCounter());
    EXPECT_EQ(keyframer.GetInterpolationChecksum(), sub + Bits(0.3f));
    keyframer.GetInterpolatedKeyframe().time = 0.4f;
    EXPECT_EQ(keyframer.GetInterpolationChecksum(), sub + Bits(0.4f));
    // In the real-time method the real time counts instead (the low half of the double).
    keyframer.SetSubdivisionMethod(2);
    // As a double, 1.5 is 0x3FF8000000000000 and its low half is 0, so the sum equals the
    // subdivision checksum alone and the 0.4f pattern from before must be gone.
    keyframer.SetRealTime(1.5);
    double rt = 1.5;
    unsigned long long pattern;
    std::memcpy(&pattern, &rt, 8);
    EXPECT_EQ(keyframer.GetInterpolationChecksum(),
              keyframer.GetSubdivisionChecksum() + unsigned(pattern & 0xFFFFFFFFu));
}
