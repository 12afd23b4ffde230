/*
 * Tests how a keyframer orders and interpolates its keyframes, turns a cycle of three texture
 * slots as time moves, and saves and loads its settings. The helper keyframe adds one float to the
 * base record, and the helper keyframer creates such keyframes and logs each cycle operation. Add
 * feeds it keyframes, while Step runs an update and returns the three change flags. The
 * subdivision tests are sequences: each step starts from the current subdivision and cycle that
 * the step before left behind, so their order matters. CountingMemory sits under one keyframer to
 * show that what it allocates is given back.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/base/memoryinterface.h"
#include "platform/crossplatform/textfile.h"
#include "platform/sky/basekeyframer.h"
#include "platform/sky/binarystream.h"

using namespace orvel::sky;

namespace
{
// Each override handles "value" itself and passes other names on to BaseKeyframe, so inherited
// names such as "time" still work.
struct TestKeyframe : BaseKeyframe
{
    float value = 0.0f;
    bool HasFloat(const char* name) const override { return NamesEqual(name, "value") || BaseKeyframe::HasFloat(name); }
    float GetFloat(const char* name) const override
    {
        return NamesEqual(name, "value") ? value : BaseKeyframe::GetFloat(name);
    }
    void LoadFromText(orvel::crossplatform::TextInput& in) override
    {
        BaseKeyframe::LoadFromText(in);
        // The present value is passed as the default, so text without a "value" entry leaves the
        // field as it was.
        value = in.GetFloat("value", value);
    }
    void SaveToText(orvel::crossplatform::TextOutput& out) const override
    {
        BaseKeyframe::SaveToText(out);
        out.SetFloat("value", value);
    }
};

// Counts every allocation so that leaks and foreign frees show.
class CountingMemory : public orvel::base::MemoryInterface
{
public:
    // The size is the only argument used: malloc already aligns for the standard scalar types, and
    // the label is ignored.
    void* AllocateTracked(size_t size, size_t, const char*) override
    {
        ++live;
        return std::malloc(size);
    }
    void Deallocate(void* p) override
    {
        // Null is left out of the count because it matches no allocation; counting it would push
        // live below the true number of blocks.
        if (p)
            --live;
        std::free(p);
    }
    // Blocks handed out and not yet returned. Zero at the end means that allocations and frees
    // balance.
    int live = 0;
};

// A keyframer that records the cycle operations it is asked for.
class TestKeyframer : public BaseKeyframer
{
public:
    explicit TestKeyframer(orvel::base::MemoryInterface* m = nullptr) : BaseKeyframer(m) {}
    // Clears the keyframes while the TestKeyframer part still exists. Once the base destructor
    // runs, virtual calls no longer reach the overrides of this class.
    ~TestKeyframer() override { ClearKeyframes(); }

    void CycleTexturesForward() override
    {
        // The entry is made before the base class moves the cycle, so it names the cycle the call
        // found: "F0" is the move from 0 to 1. Logging after the base call would shift the number
        // in each entry.
        calls.push_back("F" + std::to_string(textureCycle));
        BaseKeyframer::CycleTexturesForward();
    }
    void CycleTexturesBackward() override
    {
        // Logged before the move as well: "B0" is the step from cycle 0 back to 2.
        calls.push_back("B" + std::to_string(textureCycle));
        BaseKeyframer::CycleTexturesBackward();
    }
    // Counts calls of the hook, so that a test can tell a real change of method from setting the
    // same one again.
    void SubdivisionMethodChanged() override { ++methodChanges; }

    TestKeyframe* Add(float t, float value)
    {
        // The cast holds because CreateKeyframe below makes TestKeyframe objects. The value is set
        // only after insertion, so it has no part in the order; only the time does.
        auto* k = static_cast<TestKeyframe*>(InsertKeyframe(t));
        k->value = value;
        return k;
    }
    // Runs the update a derived keyframer runs for time t.
    std::vector<bool> Step(float t)
    {
        // The flags stand for the previous, current and next subdivision in that order, not for
        // slot numbers. One step forward from cycle 0 sets only the third flag, although the next
        // subdivision then lies in slot (1 + 2) mod 3 = 0.
        bool changed[3] = {false, false, false};
        // The interpolation is worked out as an argument, so Update receives the subdivision for t
        // as it was before the update changed anything.
        Update(changed, t, GetSubdivisionInterpolation(t));
        return {changed[0], changed[1], changed[2]};
    }

    std::vector<std::string> calls;
    int methodChanges = 0;

protected:
    // Decides the concrete type of the keyframes, on which the static casts to TestKeyframe in
    // these tests rely.
    BaseKeyframe* CreateKeyframe() override { return NewKeyframe<TestKeyframe>(); }
};

// A keyframer whose forward operation forgets to move the subdivisions.
class StuckKeyframer : public TestKeyframer
{
public:
    // Leaves out the base call on purpose, so textureCycle stays where it is however often this
    // runs.
    void CycleTexturesForward() override { ++stuckCalls; }
    int stuckCalls = 0;
};
} // namespace

// ---- Keyframe interpolation ----

struct InterpolationCase
{
    // Names the case and, with its punctuation and spaces replaced, becomes the end of the test's
    // name. Two cases must therefore still differ after that replacement.
    const char* what;
    std::vector<float> times;
    bool loop;
    double period;
    double t;
    // Expected keyframe at or before t. It is -1 when there are no keyframes, or when t lies
    // before the first one without a usable loop.
    int index;
    // Expected position between that keyframe and the next, from 0 to 1. It is 0 where there is
    // nothing further to blend towards, as after the last keyframe without looping.
    float factor;
    double start = 0.0; // the start of the sequence's time range
};

// Runs the same checks for each row of the case table below, each as a test of its own.
class KeyframeInterpolationTable : public ::testing::TestWithParam<InterpolationCase>
{
};

TEST_P(KeyframeInterpolationTable, GivesIndexAndFactor)
{
    const InterpolationCase& c = GetParam();
    TestKeyframer k;
    for (float t : c.times)
        k.Add(t, 0.0f);
    k.SetLoop(c.loop);
    // The range is set for cases that do not loop too, because its start is where the blend into
    // the first keyframe begins. With start 0.1, first keyframe 0.3 and t 0.15 the factor is 0.05
    // / 0.2 = 0.25.
    k.SetTimeRange(c.start, c.period);
    const KeyframeInterpolation r = k.GetKeyframeInterpolation(c.t);
    EXPECT_EQ(r.index, c.index);
    EXPECT_NEAR(r.interpolation, c.factor, 1e-6f);
    // The lookup by time must choose the same keyframe as the interpolation, including -1 and the
    // wrapped cases.
    EXPECT_EQ(k.GetKeyframeAtTime(c.t), c.index);
}

// As a loop period it gives the result of a keyframer that does not loop: t 0.1 with a first
// keyframe at 0.2 blends from the range start, index -1 and factor 0.5, rather than from the last
// keyframe.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// An infinite period also switches wrapping off, so t 0.9 holds the last keyframe. An infinite
// time while looping has no place within the loop and gives keyframe 0 with factor 0.
const double kInf = std::numeric_limits<double>::infinity();

// When looping, the gap after the last keyframe runs to the first one a period later. With
// keyframes at 0.2 and 0.6 and period 1 it spans 0.6 to 1.2: t 0.9 gives 0.3 / 0.6 = 0.5, and t
// 0.1 counts as 1.1 and gives 0.5 / 0.6 = 0.8333. Times in other loops are first brought into this
// one, so 3.4 and -1.6 both act as 0.4, halfway between the two. A keyframe's own time belongs to
// it, and of two with equal times the later one wins.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyframeInterpolationTable,
    ::testing::Values(
        InterpolationCase{"none", {}, false, 1.0, 0.3, -1, 0.0f},
        InterpolationCase{"none looping", {}, true, 1.0, 0.3, -1, 0.0f},
        // Before the first keyframe the value blends from keyframe -1 (the empty keyframe), which
        // stands at the start of the time range, into keyframe 0.
        InterpolationCase{"one before", {0.5f}, false, 1.0, 0.2, -1, 0.4f},
        InterpolationCase{"one at", {0.5f}, false, 1.0, 0.5, 0, 0.0f},
        InterpolationCase{"one after", {0.5f}, false, 1.0, 0.9, 0, 0.0f},
        InterpolationCase{"one looping", {0.5f}, true, 1.0, 0.75, 0, 0.25f},
        InterpolationCase{"inside", {0.0f, 0.5f, 1.0f}, false, 2.0, 0.25, 0, 0.5f},
        InterpolationCase{"at a keyframe", {0.0f, 0.5f, 1.0f}, false, 2.0, 0.5, 1, 0.0f},
        InterpolationCase{"before first", {0.2f, 0.6f}, false, 1.0, 0.1, -1, 0.5f},
        InterpolationCase{"before first in a later range", {0.3f, 0.6f}, false, 1.0, 0.15, -1, 0.25f, 0.1},
        InterpolationCase{"before the range start", {0.2f, 0.6f}, false, 1.0, -0.5, -1, 0.0f},
        InterpolationCase{"first at the range start", {0.0f, 0.6f}, false, 1.0, -0.1, -1, 0.0f},
        InterpolationCase{"first before the range start", {0.2f, 0.6f}, false, 1.0, 0.1, -1, 0.0f, 0.5},
        InterpolationCase{"at last", {0.25f, 0.625f}, false, 1.0, 0.625, 1, 0.0f},
        InterpolationCase{"past last", {0.2f, 0.6f}, false, 1.0, 5.0, 1, 0.0f},
        InterpolationCase{"looping past last", {0.2f, 0.6f}, true, 1.0, 0.9, 1, 0.5f},
        InterpolationCase{"looping before first", {0.2f, 0.6f}, true, 1.0, 0.1, 1, 0.8333333f},
        InterpolationCase{"looping next loop", {0.2f, 0.6f}, true, 1.0, 3.4, 0, 0.5f},
        InterpolationCase{"looping earlier loop", {0.2f, 0.6f}, true, 1.0, -1.6, 0, 0.5f},
        InterpolationCase{"period not finite", {0.2f, 0.6f}, true, kInf, 0.9, 1, 0.0f},
        InterpolationCase{"period not a number", {0.2f, 0.6f}, true, kNaN, 0.1, -1, 0.5f},
        InterpolationCase{"period negative", {0.2f, 0.6f}, true, -1.0, 0.9, 1, 0.0f},
        InterpolationCase{"period zero", {0.2f, 0.6f}, true, 0.0, 0.9, 1, 0.0f},
        InterpolationCase{"period shorter than keys", {0.0f, 2.0f}, true, 1.0, 3.0, 1, 0.0f},
        InterpolationCase{"equal times", {0.5f, 0.5f, 0.7f}, false, 1.0, 0.5, 1, 0.0f},
        InterpolationCase{"time not a number", {0.2f, 0.6f}, false, 1.0, kNaN, 0, 0.0f},
        InterpolationCase{"time infinite looping", {0.2f, 0.6f}, true, 1.0, kInf, 0, 0.0f}),
    [](const ::testing::TestParamInfo<InterpolationCase>& info) {
        std::string n = info.param.what;
        // GoogleTest accepts only letters, digits and underscores here, so "one before" becomes
        // "one_before". The cast is needed because isalnum is undefined for a negative char.
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

TEST(BaseKeyframer, GetKeyframeWrapsOnlyWhileLooping)
{
    TestKeyframer k;
    TestKeyframe* a = k.Add(0.0f, 1.0f);
    TestKeyframe* b = k.Add(0.5f, 2.0f);
    EXPECT_EQ(k.GetKeyframe(2), nullptr);
    EXPECT_EQ(k.GetKeyframe(-1), nullptr);
    k.SetLoop(true);
    EXPECT_EQ(k.GetKeyframe(2), a);
    EXPECT_EQ(k.GetKeyframe(-1), b);
    // With two keyframes -4 wraps to 0. A plain C++ remainder would do for this index but gives -1
    // for -1, which has to become 1.
    EXPECT_EQ(k.GetKeyframe(-4), a);
}

TEST(BaseKeyframer, InsertKeepsTimeOrderAndSortIsStable)
{
    TestKeyframer k;
    k.Add(0.5f, 1.0f);
    k.Add(0.1f, 2.0f);
    k.Add(0.5f, 3.0f); // after the keyframe already at 0.5
    ASSERT_EQ(k.GetNumKeyframes(), 3);
    // The values show which keyframe is which, since two of them share the time 0.5.
    EXPECT_EQ(static_cast<TestKeyframe*>(k.GetKeyframe(0))->value, 2.0f);
    EXPECT_EQ(static_cast<TestKeyframe*>(k.GetKeyframe(1))->value, 1.0f);
    EXPECT_EQ(static_cast<TestKeyframe*>(k.GetKeyframe(2))->value, 3.0f);
    EXPECT_TRUE(k.AreKeyframesSorted());

    // Writing the time directly moves nothing in the list. KeyframesChanged does not sort either,
    // so the list stays out of order until SortKeyframes is called.
    k.GetKeyframe(0)->time = 0.9f;
    k.KeyframesChanged();
    EXPECT_FALSE(k.AreKeyframesSorted());
    k.SortKeyframes();
    // The two keyframes at 0.5 keep their relative order, 1 before 3, and the one moved to 0.9
    // goes last.
    EXPECT_EQ(static_cast<TestKeyframe*>(k.GetKeyframe(0))->value, 1.0f);
    EXPECT_EQ(static_cast<TestKeyframe*>(k.GetKeyframe(1))->value, 3.0f);
    EXPECT_EQ(static_cast<TestKeyframe*>(k.GetKeyframe(2))->value, 2.0f);
}

TEST(BaseKeyframer, KeyframesAndListComeFromItsMemoryInterface)
{
    // Declared outside the inner block so that it outlives the keyframer, which still returns
    // memory in its destructor.
    CountingMemory memory;
    {
        TestKeyframer k(&memory);
        for (int i = 0; i < 20; ++i)
            k.Add(float(i), 0.0f);
        EXPECT_GT(memory.live, 20); // the keyframes and the list's storage
        k.RemoveKeyframe(3);
        EXPECT_EQ(k.GetNumKeyframes(), 19);
        // After one removal the valid indices are 0 to 18, so 19 is refused with false and removes
        // nothing.
        EXPECT_FALSE(k.RemoveKeyframe(19));
        k.ClearKeyframes();
        EXPECT_EQ(k.GetNumKeyframes(), 0);
        // Shows that the list can be used again after clearing, and leaves the destructor a
        // keyframe to release before the final count.
        k.Add(1.0f, 0.0f);
    }
    EXPECT_EQ(memory.live, 0);
}

TEST(BaseKeyframer, ChecksumsAndUniqueIds)
{
    TestKeyframer k;
    TestKeyframe* a = k.Add(0.25f, 0.0f);
    TestKeyframe* b = k.Add(0.5f, 0.0f);
    EXPECT_NE(a->uniqueId, b->uniqueId);
    EXPECT_EQ(k.GetKeyframeByUniqueId(b->uniqueId), b);
    // The static counter stands one past the id given out last.
    EXPECT_EQ(BaseKeyframe::last_unique_id, b->uniqueId + 1);
    // CalcChecksum returns the sum and the test stores it. The check that it is not zero matters,
    // as otherwise the reset to zero below would prove nothing.
    a->checksum = k.CalcChecksum(a);
    EXPECT_EQ(a->checksum, a->GetPropertiesChecksum());
    EXPECT_NE(a->checksum, 0u);
    k.ResetChecksums();
    EXPECT_EQ(a->checksum, 0u);
}

TEST(BaseKeyframe, NamedValuesIgnoreUnknownNames)
{
    BaseKeyframe k;
    // Any nonzero number serves as a marker: setting a known name must clear the checksum to 0,
    // while an unknown name must leave the marker alone.
    k.checksum = 5;
    EXPECT_TRUE(k.HasFloat("TIME"));
    k.SetFloat("Time", 0.75f);
    EXPECT_EQ(k.time, 0.75f);
    EXPECT_EQ(k.checksum, 0u);
    k.checksum = 5;
    // Captures the error output to show that unknown names, and a null name, are passed over
    // without a message.
    testing::internal::CaptureStderr();
    k.SetFloat("cloudiness", 1.0f);
    k.SetInt("octaves", 4);
    EXPECT_FALSE(k.HasFloat("cloudiness"));
    EXPECT_FALSE(k.HasInt("octaves"));
    EXPECT_EQ(k.GetFloat("cloudiness"), 0.0f);
    EXPECT_EQ(k.GetInt("octaves"), 0);
    EXPECT_FALSE(k.HasFloat(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(k.checksum, 5u);
    EXPECT_EQ(k.time, 0.75f);

    // Copying takes the values but not the identity: a constructed copy gets an id of its own, and
    // a later assignment keeps the id the target already had.
    BaseKeyframe copy(k);
    EXPECT_EQ(copy.time, 0.75f);
    EXPECT_NE(copy.uniqueId, k.uniqueId);
    const unsigned id = copy.uniqueId;
    copy = k;
    EXPECT_EQ(copy.uniqueId, id);
}

TEST(BaseKeyframer, NamedIntsCaseInsensitive)
{
    TestKeyframer k;
    EXPECT_TRUE(k.HasInt("numsubdivisions"));
    k.SetInt("NUMSUBDIVISIONS", 12);
    EXPECT_EQ(k.GetNumSubdivisions(), 12);
    k.SetInt("loop", 3);
    // Loop is held as a flag, so the 3 that was set reads back as 1.
    EXPECT_EQ(k.GetInt("Loop"), 1);
    k.SetInt("SubdivisionMethod", 2);
    EXPECT_EQ(k.methodChanges, 1);
    k.SetInt("SubdivisionMethod", 2);
    EXPECT_EQ(k.methodChanges, 1); // unchanged: no hook
    EXPECT_FALSE(k.HasInt("Visible"));
    EXPECT_EQ(k.GetInt("Visible"), 0);
    // A count of zero is raised to one. The subdivision length is a span divided by this count, so
    // zero would leave it undefined.
    k.SetNumSubdivisions(0);
    EXPECT_EQ(k.GetNumSubdivisions(), 1);
}

// ---- Subdivisions and the texture cycle ----

TEST(Subdivisions, UniformTimesAndInterpolation)
{
    TestKeyframer k;
    k.SetTimeRange(0.0, 1.0);
    k.SetNumSubdivisions(4);
    // Four subdivisions over a period of 1 are 0.25 long, and 0.3 / 0.25 = 1.2: subdivision 1, a
    // fifth of the way in, starting at 0.25.
    const SubdivInterpolation s = k.GetSubdivisionInterpolation(0.3);
    EXPECT_EQ(s.index, 1);
    EXPECT_NEAR(s.interpolation, 0.2f, 1e-6f);
    EXPECT_DOUBLE_EQ(s.time, 0.25);
    // Indices may be negative and simply continue the line of times: -2 x 0.25 = -0.5.
    EXPECT_DOUBLE_EQ(k.GetSubdivision(-2, 0.0).time, -0.5);
    // The interpolation factor is the record's second 32-bit field.
    int32_t words[4];
    // Copying the bytes avoids reading the record through a pointer of another type. It needs a
    // record of at least 16 bytes that is trivially copyable.
    std::memcpy(words, &s, sizeof(words));
    float second;
    std::memcpy(&second, &words[1], 4);
    EXPECT_EQ(second, s.interpolation);

    // Per day, the length is 1 / 4 whatever the period; over the loop, it is 2 / 4. A period that
    // is not a number falls back to 0.25, the same as for a period of 1.
    k.SetSubdivisionMethod(BaseKeyframer::kUniformPerDay);
    k.SetTimeRange(0.0, 2.0);
    EXPECT_DOUBLE_EQ(k.GetSubdivisionLength(), 0.25);
    k.SetSubdivisionMethod(BaseKeyframer::kUniformOverLoop);
    EXPECT_DOUBLE_EQ(k.GetSubdivisionLength(), 0.5);
    k.SetTimeRange(0.0, kNaN);
    EXPECT_DOUBLE_EQ(k.GetSubdivisionLength(), 0.25);
}

struct CycleStep
{
    float t;
    std::vector<std::string> calls; // each call with the cycle it found
    // The cycle expected after the calls, whereas the strings above carry the cycle before each
    // call.
    int cycle;
    std::vector<bool> changed;
};

// Three slots mean that no move needs more than three operations. From subdivision 2 to 10 is a
// jump of eight, but after three calls each slot has been renewed and the cycle is back at 2.
TEST(Subdivisions, UpdateCallsTheCycleOperationsAsTimeMoves)
{
    TestKeyframer k;
    k.SetTimeRange(0.0, 1.0);
    k.SetNumSubdivisions(10); // 0.1 days each
    const std::vector<CycleStep> steps = {
        {0.05f, {}, 0, {false, false, false}},                      // subdivision 0 is current at first
        {0.15f, {"F0"}, 1, {false, false, true}},                   // one forward
        {0.19f, {}, 1, {false, false, false}},                      // same subdivision
        {0.35f, {"F1", "F2"}, 0, {false, true, true}},              // two forward
        {0.25f, {"B0"}, 2, {true, false, false}},                   // one back
        {1.05f, {"F2", "F0", "F1"}, 2, {true, true, true}},         // a jump of eight: three calls
        {-2.0f, {"B2", "B1", "B0"}, 2, {true, true, true}},         // far back: three calls
    };
    for (const CycleStep& s : steps)
    {
        SCOPED_TRACE(s.t);
        // Only the log is cleared between steps; the cycle and the current subdivision carry over.
        k.calls.clear();
        const std::vector<bool> changed = k.Step(s.t);
        EXPECT_EQ(k.calls, s.calls);
        EXPECT_EQ(k.GetTextureCycle(), s.cycle);
        EXPECT_EQ(changed, s.changed);
        // Even when a long jump is cut to three calls, the current subdivision must be the one
        // asked for, not one three steps on.
        EXPECT_EQ(k.GetCurrentSubdivision(), k.GetSubdivisionInterpolation(s.t).index);
    }
}

TEST(Subdivisions, InterpolationBetweenSlots)
{
    TestKeyframer k;
    k.SetTimeRange(0.0, 1.0);
    k.SetNumSubdivisions(10);
    k.Step(0.15f); // current subdivision 1, cycle 1
    // 0.175 / 0.1 = 1.75, so the time lies three quarters of the way through current subdivision
    // 1.
    InterpolationInSubdivision r = k.GetInterpolationInSubdivision(0.175f);
    EXPECT_EQ(r.a, 2); // slot of the current subdivision: (cycle + 1) mod 3
    EXPECT_EQ(r.b, 0); // of the next
    EXPECT_NEAR(r.interpolation, 0.75f, 1e-5f);
    r = k.GetInterpolationInSubdivision(0.05f); // in the previous subdivision
    // The previous subdivision lies in slot cycle mod 3, here 1, so a time within it blends from
    // slot 1 into the current slot 2.
    EXPECT_EQ(r.a, 1);
    EXPECT_EQ(r.b, 2);
    EXPECT_NEAR(r.interpolation, 0.5f, 1e-5f);
    r = k.GetInterpolationInSubdivision(0.55f); // far ahead: clamped to the next slot
    EXPECT_EQ(r.a, 2);
    EXPECT_EQ(r.b, 0);
    EXPECT_EQ(r.interpolation, 1.0f);
}

TEST(Subdivisions, RealTimeMethodFollowsTheRealTime)
{
    TestKeyframer k;
    k.SetSubdivisionMethod(BaseKeyframer::kRealTime);
    k.SetRealtimeSubdivisionSeconds(10.0);
    k.SetRealTime(100.0);
    // Opens the window at the present real time. It lasts the ten seconds set above, from 100 to
    // 110.
    k.CalcRealtimeSubdivisionTimes();
    EXPECT_EQ(k.GetRealtimeSubdivisionStart(), 100.0);
    EXPECT_EQ(k.GetRealtimeSubdivisionEnd(), 110.0);
    k.SetRealTime(104.0);
    EXPECT_EQ(k.GetPreviousRealTime(), 100.0);
    // The argument 0.3 does not affect the result here: the factor is (104 - 100) / 10 = 0.4, from
    // real time alone.
    SubdivInterpolation s = k.GetSubdivisionInterpolation(0.3);
    EXPECT_EQ(s.index, 0);
    EXPECT_NEAR(s.interpolation, 0.4f, 1e-6f);
    EXPECT_EQ(k.Step(0.3f), (std::vector<bool>{false, false, false}));

    // 113 is past the window's end, so the update moves on one subdivision. The new window starts
    // at the old end, 110, not at 113, which gives the factor (113 - 110) / 10 = 0.3.
    k.SetRealTime(113.0);
    k.calls.clear();
    k.Step(0.31f);
    EXPECT_EQ(k.calls, (std::vector<std::string>{"F0"}));
    EXPECT_EQ(k.GetRealtimeSubdivisionStart(), 110.0);
    s = k.GetSubdivisionInterpolation(0.31);
    EXPECT_EQ(s.index, k.GetCurrentSubdivision());
    EXPECT_NEAR(s.interpolation, 0.3f, 1e-5f);
    EXPECT_FLOAT_EQ(float(k.GetSubdivision(5, 113.0).time), 0.31f); // the time of the last update

    // Real time going back restarts the window at the new time.
    k.SetRealTime(50.0);
    k.CalcRealtimeSubdivisionTimes();
    EXPECT_EQ(k.GetRealtimeSubdivisionStart(), 50.0);
}

TEST(Subdivisions, AnOperationThatDoesNotMoveNeverHangs)
{
    StuckKeyframer k;
    k.SetNumSubdivisions(10);
    testing::internal::CaptureStderr();
    // Moving from subdivision 0 to 5 would take several calls. The update sees after the first
    // that the cycle stands still, reports it, stops calling and still takes 5 as current.
    k.Step(0.55f);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("did not move"), std::string::npos);
    EXPECT_EQ(k.stuckCalls, 1);
    EXPECT_EQ(k.GetCurrentSubdivision(), 5);
}

// ---- Records ----

TEST(BaseKeyframerRecords, BinaryRoundTripAndTruncation)
{
    TestKeyframer a;
    // These settings differ from the defaults of a new keyframer, so a value that was not loaded
    // would show.
    a.SetLoop(true);
    a.SetTimeRange(0.5, 3.0);
    a.SetNumSubdivisions(16);
    a.SetRecalculationMode(BaseKeyframer::kSmoothed);
    a.SetSubdivisionMethod(BaseKeyframer::kUniformPerDay);
    a.SetRealtimeSubdivisionSeconds(4.0);
    ChunkInputOutput chunk;
    a.Save(chunk);
    chunk.WriteValue(int32_t(0x12345678)); // what a derived keyframer writes after it

    TestKeyframer b;
    chunk.SeekRead(0);
    b.Load(chunk);
    EXPECT_TRUE(b.GetLoop());
    EXPECT_EQ(b.GetLoopStart(), 0.5);
    EXPECT_EQ(b.GetLoopPeriod(), 3.0);
    EXPECT_EQ(b.GetNumSubdivisions(), 16);
    EXPECT_EQ(b.GetRecalculationMode(), BaseKeyframer::kSmoothed);
    EXPECT_EQ(b.GetSubdivisionMethod(), BaseKeyframer::kUniformPerDay);
    EXPECT_EQ(b.GetRealtimeSubdivisionSeconds(), 4.0);
    int32_t next = 0;
    // Finding the marker intact shows that Load read exactly the bytes Save wrote, which a derived
    // keyframer's own data after them depends on.
    ASSERT_TRUE(chunk.ReadValue(next));
    EXPECT_EQ(next, 0x12345678);

    // Leaves out the four marker bytes, so that each cut falls inside the keyframer's own record.
    const size_t recordSize = chunk.GetSize() - 4;
    for (size_t cut = 0; cut < recordSize; ++cut)
    {
        SCOPED_TRACE(cut);
        ChunkInputOutput shortChunk;
        shortChunk.SetData(chunk.GetData(), cut);
        TestKeyframer c;
        testing::internal::CaptureStderr();
        c.Load(shortChunk);
        testing::internal::GetCapturedStderr();
        // Loading is all or nothing for these values: even with just one byte missing, loop, count
        // and period stay at their defaults of false, 8 and 1.0.
        EXPECT_FALSE(c.GetLoop());
        EXPECT_EQ(c.GetNumSubdivisions(), 8);
        EXPECT_EQ(c.GetLoopPeriod(), 1.0);
    }
}

TEST(BaseKeyframerRecords, ForeignDataIsLeftForTheNextReader)
{
    ChunkInputOutput chunk;
    chunk.WriteValue(uint32_t(0x01039274));
    TestKeyframer k;
    testing::internal::CaptureStderr();
    k.Load(chunk);
    testing::internal::GetCapturedStderr();
    // The tag that was read to recognise the record is handed back, and the stream stays good, so
    // another reader can start at the same place.
    EXPECT_EQ(chunk.GetReadPosition(), 0);
    EXPECT_TRUE(chunk.good());
}

TEST(BaseKeyframerRecords, TextRoundTripWithKeyframes)
{
    TestKeyframer a;
    a.Add(0.25f, 4.0f);
    a.Add(0.75f, 8.0f);
    a.SetLoop(true);
    a.SetNumSubdivisions(5);
    orvel::crossplatform::TextFileOutput out;
    // The second argument chooses whether the keyframes array is written along with the settings.
    a.SaveToText(*out.CreateSubElement("k"), true);

    orvel::crossplatform::TextFileInput in;
    ASSERT_TRUE(in.LoadFromText(out.getText()));
    TestKeyframer b;
    b.Add(0.1f, 1.0f); // replaced by the file's keyframes
    b.LoadFromText(*in.GetSubElement("k"));
    ASSERT_EQ(b.GetNumKeyframes(), 2);
    EXPECT_EQ(b.GetKeyframe(0)->time, 0.25f);
    EXPECT_EQ(static_cast<TestKeyframe*>(b.GetKeyframe(1))->value, 8.0f);
    EXPECT_TRUE(b.GetLoop());
    EXPECT_EQ(b.GetNumSubdivisions(), 5);

    // Without the keyframes array the keyframes stay; the settings are not values of the element.
    orvel::crossplatform::TextFileOutput settingsOnly;
    a.SaveToText(settingsOnly, false);
    orvel::crossplatform::TextFileInput in2;
    ASSERT_TRUE(in2.LoadFromText(settingsOnly.getText()));
    EXPECT_EQ(in2.GetValueName(0), nullptr);
    b.Add(0.9f, 1.0f);
    b.LoadFromText(in2);
    // The two keyframes loaded earlier and the one just added are still there: a missing array
    // means no change, not an empty list.
    EXPECT_EQ(b.GetNumKeyframes(), 3);
}
