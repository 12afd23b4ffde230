// The three texture slots of a cloud keyframer: which subdivision each holds, how they cycle as
// time moves, how far their fill has come and when they are keyed again.
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/base/runtimeerror.h"

#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <limits>
#include <set>
#include <string>

using orvel::clouds::CloudKeyframe;
using orvel::clouds::CloudKeyframer;
using orvel::clouds::KeyframeInUse;

namespace
{
// Eight subdivisions per day (the default count over the default period of one day).
constexpr float kSubdivision = 0.125f;
constexpr int kTexels = 128 * 128 * 16;

class TextureSlots : public ::testing::Test
{
protected:
    void SetUp() override { orvel::base::EnableDebugBreaks(false); }

    CloudKeyframe* Add(float t, float cloudiness)
    {
        CloudKeyframe* k = keyframer.InsertKeyframe(t);
        k->cloudiness = cloudiness;
        return k;
    }
    // Updates and returns what the update printed on std::cout.
    std::string Update(float t)
    {
        testing::internal::CaptureStdout();
        keyframer.Update(t);
        return testing::internal::GetCapturedStdout();
    }
    KeyframeInUse& Slot(int i) { return keyframer.GetKeyframeInUse(i); }
    // Every texel of every slot done, and marked so (each fill step's texture-size check unmarks
    // the other slots; the per-frame check marks them again).
    void FillAll()
    {
        for (int i = 0; i < 3; ++i)
            keyframer.UpdateCloudTexture(i, 1.0f);
        for (int i = 0; i < 3; ++i)
            keyframer.PartialUpdate(i);
    }

    CloudKeyframer keyframer{nullptr, false};
};

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
} // namespace

// Slot i holds subdivision (base index + i): the previous, current and next subdivision of the
// time, each keyed and holding the keyframes' state at the subdivision's start.
TEST_F(TextureSlots, SlotsHoldThePreviousCurrentAndNextSubdivision)
{
    Add(0.0f, 0.2f);
    Add(1.0f, 1.0f);
    for (float t : {0.15f, 0.3f, 0.55f, 0.9f, 0.3f})
    {
        SCOPED_TRACE(t);
        Update(t);
        const int current = static_cast<int>(std::floor(t / kSubdivision));
        EXPECT_EQ(keyframer.GetSubdivisionBaseIndex(), current - 1);
        std::set<const void*> distinct;
        for (int i = 0; i < 3; ++i)
        {
            const KeyframeInUse& u = Slot(i);
            distinct.insert(&u);
            EXPECT_EQ(keyframer.GetSubdivisionKeyframe(i), &u.keyframe);
            const float start = static_cast<float>(current - 1 + i) * kSubdivision;
            EXPECT_FLOAT_EQ(u.keyframe.time, start) << i;
            EXPECT_NEAR(u.keyframe.cloudiness, 0.2f + 0.8f * start, 1e-5f) << i;
            EXPECT_NE(u.fillState.checksum, 0u) << i;
            EXPECT_FALSE(u.filled) << i;
        }
        EXPECT_EQ(distinct.size(), 3u);
    }
}

// Moving on by one subdivision keeps the two slots whose subdivisions stay (their keys and their
// filled textures) and refills only the slot that held the old previous subdivision.
TEST_F(TextureSlots, MovingForwardRefillsOnlyTheNewNextSlot)
{
    Add(0.0f, 0.2f);
    Add(1.0f, 1.0f);
    Update(0.3f);
    FillAll();
    KeyframeInUse* before[3] = {&Slot(0), &Slot(1), &Slot(2)};
    const unsigned keys[3] = {before[0]->fillState.checksum, before[1]->fillState.checksum,
                              before[2]->fillState.checksum};
    const int cycle = keyframer.GetTextureCycle();
    const unsigned restarts = keyframer.GetSubdivisionChecksum();

    const std::string out = Update(0.3f + kSubdivision);
    EXPECT_EQ(keyframer.GetTextureCycle(), (cycle + 1) % 3);
    EXPECT_EQ(&Slot(0), before[1]);
    EXPECT_EQ(&Slot(1), before[2]);
    EXPECT_EQ(&Slot(2), before[0]);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_TRUE(Slot(i).filled) << i;
        EXPECT_EQ(Slot(i).filledTexels, kTexels) << i;
        EXPECT_EQ(Slot(i).fillState.checksum, keys[i + 1]) << i;
    }
    EXPECT_FALSE(Slot(2).filled);
    EXPECT_EQ(Slot(2).filledTexels, 0);
    EXPECT_FLOAT_EQ(Slot(2).keyframe.time, 4 * kSubdivision);
    EXPECT_NE(Slot(2).fillState.checksum, 0u);
    // Only the next slot was keyed again: no restart of the previous or current one.
    EXPECT_EQ(keyframer.GetSubdivisionChecksum(), restarts);
    EXPECT_EQ(Count(out, "Cloud subdivision Restart"), 0) << out;
}

// Moving back by one refills the slot of the new previous subdivision. The old current slot, now
// the next one, is started again too: the update's texture-size check has unmarked every slot
// before the cycle moves (the per-frame check marks complete ones again afterwards), so it counts
// as unfilled. Only the old previous slot, now the current one, keeps its fill.
TEST_F(TextureSlots, MovingBackRefillsThePreviousAndNextSlots)
{
    Add(0.0f, 0.2f);
    Add(1.0f, 1.0f);
    Update(0.3f + kSubdivision); // subdivisions 2, 3, 4
    FillAll();
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Slot(i).filled) << i;
    KeyframeInUse* before[3] = {&Slot(0), &Slot(1), &Slot(2)};
    const unsigned keys[3] = {before[0]->fillState.checksum, before[1]->fillState.checksum,
                              before[2]->fillState.checksum};
    const int cycle = keyframer.GetTextureCycle();

    const std::string out = Update(0.3f); // subdivisions 1, 2, 3
    EXPECT_EQ(keyframer.GetTextureCycle(), (cycle + 2) % 3);
    EXPECT_EQ(&Slot(0), before[2]);
    EXPECT_EQ(&Slot(1), before[0]);
    EXPECT_EQ(&Slot(2), before[1]);
    EXPECT_FLOAT_EQ(Slot(0).keyframe.time, kSubdivision);
    EXPECT_FALSE(Slot(0).filled);
    EXPECT_EQ(Slot(0).filledTexels, 0);
    EXPECT_TRUE(Slot(1).filled);
    EXPECT_EQ(Slot(1).fillState.checksum, keys[0]);
    // Same subdivision, so the same key back, but filled again from texel 0.
    EXPECT_FLOAT_EQ(Slot(2).keyframe.time, 3 * kSubdivision);
    EXPECT_EQ(Slot(2).fillState.checksum, keys[1]);
    EXPECT_FALSE(Slot(2).filled);
    EXPECT_EQ(Slot(2).filledTexels, 0);
    EXPECT_EQ(Count(out, "Cloud subdivision Restart"), 1) << out; // the previous slot's
}

TEST_F(TextureSlots, AJumpRefillsEverySlot)
{
    Add(0.0f, 0.2f);
    Add(1.0f, 1.0f);
    Update(0.3f);
    FillAll();
    const std::string out = Update(0.8f);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FALSE(Slot(i).filled) << i;
        EXPECT_FLOAT_EQ(Slot(i).keyframe.time, (5 + i) * kSubdivision) << i;
        EXPECT_NEAR(Slot(i).keyframe.cloudiness, 0.2f + 0.8f * (5 + i) * kSubdivision, 1e-5f) << i;
    }
    EXPECT_EQ(Count(out, "Cloud subdivision Restart"), 2) << out;
}

// The fill target of the previous and current slots is 1, of the next slot the fraction of the way
// through the current subdivision; the GPU record reads it as progress / 0.45.
TEST_F(TextureSlots, FillProgressFollowsTheSubdivisionFraction)
{
    Add(0.0f, 0.2f);
    Add(1.0f, 1.0f);
    for (float t : {0.3f, 0.26f, 0.374f, 0.5f})
    {
        SCOPED_TRACE(t);
        Update(t);
        const float x = t / kSubdivision - std::floor(t / kSubdivision);
        EXPECT_EQ(Slot(0).progress, 1.0f);
        EXPECT_EQ(Slot(1).progress, 1.0f);
        EXPECT_NEAR(Slot(2).progress, x, 1e-5f);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(keyframer.GetGpuCloudsParameters(i).fillFraction, Slot(i).progress / 0.45f) << i;
    }
}

// UpdateCloudTexture advances the filled texel count to the fraction f of the grid (never back);
// the slot is filled once every texel is.
TEST_F(TextureSlots, TexelBudgetOfAFill)
{
    Add(0.0f, 0.5f);
    Update(0.3f);
    KeyframeInUse& u = Slot(2);
    struct Step
    {
        float f;
        int texels;
        bool filled;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Step steps[] = {
        {0.1f, 26214, false},          {0.05f, 26214, false}, {nan, 26214, false},
        {-1.0f, 26214, false},         {0.0f, 26214, false},  {0.5f, kTexels / 2, false},
        {0.999999f, kTexels - 1, false}, {1.0f, kTexels, true}, {0.2f, kTexels, true},
    };
    for (const Step& s : steps)
    {
        keyframer.UpdateCloudTexture(2, s.f);
        EXPECT_EQ(u.filledTexels, s.texels) << s.f;
        EXPECT_EQ(u.filled, s.filled) << s.f;
    }
}

// The per-frame check marks a volumetric slot filled only when every texel of its grid is; a 2D
// slot at once.
TEST_F(TextureSlots, PartialUpdateFillsAtTheGridsTexelCount)
{
    Add(0.0f, 0.5f);
    Update(0.3f);
    KeyframeInUse& u = Slot(1);
    u.filledTexels = kTexels - 1;
    keyframer.PartialUpdate(1);
    EXPECT_FALSE(u.filled);
    u.filledTexels = kTexels;
    keyframer.PartialUpdate(1);
    EXPECT_TRUE(u.filled);
    // A larger grid needs more texels: the slot keyed again for it fills only when they are done.
    keyframer.GetCloudGridInterface()->SetGridHeight(32);
    Update(0.3f);
    EXPECT_FALSE(Slot(1).filled);
    Slot(1).filledTexels = kTexels;
    keyframer.PartialUpdate(1);
    EXPECT_FALSE(Slot(1).filled);

    CloudKeyframer layer2D(nullptr, true);
    layer2D.InsertKeyframe(0.0f);
    testing::internal::CaptureStdout();
    layer2D.Update(0.3f);
    testing::internal::GetCapturedStdout();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(layer2D.GetKeyframeInUse(i).filled) << i;
    layer2D.GetKeyframeInUse(0).Restart();
    layer2D.UpdateCloudTexture(0, 0.5f);
    EXPECT_EQ(layer2D.GetKeyframeInUse(0).filledTexels, 64 * 64 / 2); // one layer of texels
}

// A slot is keyed again when a keyframe around its subdivision changes, or a setting of the
// global checksum does, and not otherwise.
TEST_F(TextureSlots, SlotsAreKeyedAgainOnlyWhenTheirKeyframesChange)
{
    Add(0.0f, 0.2f);
    CloudKeyframe* middle = Add(0.5f, 0.6f);
    CloudKeyframe* last = Add(1.0f, 1.0f);
    Update(0.2f); // subdivisions 0, 1, 2: all between the first and middle keyframes
    auto keys = [&] { return std::array<unsigned, 3>{Slot(0).fillState.checksum, Slot(1).fillState.checksum,
                                                     Slot(2).fillState.checksum}; };
    const auto settled = keys();
    const unsigned restarts = keyframer.GetSubdivisionChecksum();

    EXPECT_EQ(Count(Update(0.2f), "Restart"), 0);
    EXPECT_EQ(Count(Update(0.21f), "Restart"), 0);
    EXPECT_EQ(keys(), settled);

    // A keyframe that no slot's subdivision lies next to.
    last->SetFloat("cloudiness", 0.0f);
    EXPECT_EQ(Count(Update(0.2f), "Restart"), 0);
    EXPECT_EQ(keys(), settled);
    EXPECT_EQ(keyframer.GetSubdivisionChecksum(), restarts);

    // The keyframe after every slot's subdivision.
    middle->SetFloat("cloudiness", 1.0f);
    const std::string out = Update(0.2f);
    EXPECT_EQ(Count(out, "Cloud subdivision Restart"), 2) << out; // previous and current
    EXPECT_EQ(keyframer.GetSubdivisionChecksum(), restarts + 2);
    const auto rekeyed = keys();
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NE(rekeyed[i], settled[i]) << i;
        EXPECT_NEAR(Slot(i).keyframe.cloudiness, 0.2f + 1.6f * i * kSubdivision, 1e-5f) << i;
    }

    // A setting every keyframe checksum holds.
    keyframer.SetRecalculate();
    Update(0.2f);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(keys()[i], rekeyed[i]) << i;
}

// Keyframes b, b + 1 and b + 2 (b the subdivision base index) are in use, counted round the list.
TEST_F(TextureSlots, KeyframesInUseWrapRoundTheList)
{
    for (int i = 0; i < 8; ++i)
        Add(0.1f * i, 0.5f);
    struct Case
    {
        int base;
        std::set<int> inUse;
    };
    const Case cases[] = {
        {-1, {7, 0, 1}}, {0, {0, 1, 2}}, {5, {5, 6, 7}}, {6, {6, 7, 0}},
        {7, {7, 0, 1}},  {13, {5, 6, 7}}, {-3, {5, 6, 7}}, {-10, {6, 7, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.base);
        while (keyframer.GetSubdivisionBaseIndex() < c.base)
            keyframer.CycleTexturesForward();
        while (keyframer.GetSubdivisionBaseIndex() > c.base)
            keyframer.CycleTexturesBackward();
        for (int k = -16; k < 24; ++k)
            EXPECT_EQ(keyframer.IsKeyframeInUse(k), c.inUse.count(((k % 8) + 8) % 8) == 1) << k;
    }
}

// Smoothed mode starts a slot from the previous subdivision's slot. A record that is not one of
// the three slots starts from the slot of subdivision i - 1, whatever the texture cycle.
TEST_F(TextureSlots, SmoothedRecordOutsideTheSlotsStartsFromThePreviousSubdivision)
{
    Add(0.0f, 1.0f);
    Add(1.0f, 1.0f);
    keyframer.SetRecalculationMode(1);
    keyframer.SetNumSubdivisions(4);
    for (int cycle = 0; cycle < 3; ++cycle)
    {
        SCOPED_TRACE(cycle);
        while (keyframer.GetTextureCycle() != cycle)
            keyframer.CycleTexturesForward();
        for (int i = 0; i < 3; ++i)
            Slot(i).keyframe.cloudiness = 0.1f * static_cast<float>(i + 1);
        KeyframeInUse outside;
        orvel::sky::SubdivInterpolation sub;
        sub.time = 0.5;
        testing::internal::CaptureStdout();
        keyframer.EnsureUseStateValidity(outside, sub, 2);
        testing::internal::GetCapturedStdout();
        // From slot 1's 0.2 a fraction 1 - 0.1^(1/4) of the way to 1.
        EXPECT_NEAR(outside.keyframe.cloudiness, 0.2f + 0.8f * (1.0f - std::pow(0.1f, 0.25f)), 1e-5f);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(Slot(i).keyframe.cloudiness, 0.1f * static_cast<float>(i + 1)) << i;
    }
}

// The generation record of subdivision i follows the slot that holds it as the cycle moves: the
// record cached for an index is never handed out for the keyframe the index held before.
TEST_F(TextureSlots, GenerationRecordsFollowTheCycle)
{
    Add(0.0f, 0.2f);
    Add(1.0f, 1.0f);
    for (float t : {0.3f, 0.3f + kSubdivision, 0.3f + 2 * kSubdivision, 0.3f + kSubdivision, 0.3f})
    {
        SCOPED_TRACE(t);
        Update(t);
        for (int i = 0; i < 3; ++i)
        {
            const orvel::clouds::GpuCloudsParameters p = keyframer.GetGpuCloudsParameters(i);
            EXPECT_EQ(p.masks, &Slot(i).keyframe.masks) << i;
            EXPECT_EQ(p.cloudiness, Slot(i).keyframe.cloudiness) << i;
            EXPECT_FLOAT_EQ(p.noisePhase, Slot(i).keyframe.time / keyframer.GetCloudProperties().GetNoisePeriod())
                << i;
            EXPECT_FLOAT_EQ(p.fillFraction, Slot(i).progress / 0.45f) << i;
        }
    }
}
