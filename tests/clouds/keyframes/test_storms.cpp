// Storms of a cloud keyframer: the storm list, strike timing, strikes over a run of updates, the
// lightning handed to the renderers, and ownership through the memory interface.
#include "clouds/keyframes/cloudkeyframer.h"
#include "countingmemory.h"
#include "platform/base/runtimeerror.h"
#include "platform/math/randomnumbergenerator.h"
#include "platform/sky/basekeyframe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

using orvel::clouds::CloudKeyframe;
using orvel::clouds::CloudKeyframer;
using orvel::clouds::ExportLightningStrike;
using orvel::clouds::LightningProperties;
using orvel::clouds::Strike;
using Storm = CloudKeyframer::Storm;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class Storms : public ::testing::Test
{
protected:
    void SetUp() override { orvel::base::EnableDebugBreaks(false); }

    // Updates quietly (the texture slots print notices when they restart).
    void Update(CloudKeyframer& k, float t, double realTime)
    {
        k.SetRealTime(realTime);
        testing::internal::CaptureStdout();
        k.Update(t);
        testing::internal::GetCapturedStdout();
    }
    // A layer of full cloud from 1 km to 3 km, so that strikes that start inside it have cloud above.
    void AddCloudLayer(CloudKeyframer& k)
    {
        CloudKeyframe* a = k.InsertKeyframe(0.0f);
        a->cloudiness = 1.0f;
        a->cloudBase = 1.0f;
        a->cloudHeight = 2.0f;
    }

    CloudKeyframer keyframer{nullptr, false};
    orvel::math::RandomNumberGenerator rng;
};

std::vector<float> StartTimes(CloudKeyframer& k)
{
    std::vector<float> v;
    for (int i = 0; i < k.GetNumStorms(); ++i)
        v.push_back(k.GetStorm(i)->start_time);
    return v;
}

// The period of strike `i` and the latest start that lets it end within the period.
struct Window
{
    double lo, hi;
};
Window StrikeWindow(const Storm& s, int i)
{
    const double f = s.strikeFrequencyPerSecond, d = s.strikeDurationSeconds;
    if (s.realTime)
        return {i / f, (i + 1) / f - d};
    return {s.start_time + i / (f * 86400.0), s.start_time + (i + 1) / (f * 86400.0) - d / 86400.0};
}

// A sequence time in the period of `t` at which that period's strike has not ended yet.
float TimeDuringStrike(const Storm& s, float t)
{
    const float D = s.strikeDurationSeconds / 86400.0f;
    const float strikeTime = s.GetStrikeTime(t, 0.0f);
    return t <= strikeTime + D ? t : strikeTime + 0.5f * D;
}
} // namespace

// A new storm goes before the last storm that starts later than it (not the first), else at the end.
TEST_F(Storms, InsertionOrder)
{
    struct Case
    {
        std::vector<float> added;    // start times in the order the storms are added
        std::vector<float> expected; // start times in list order afterwards
    };
    const Case cases[] = {
        {{0.4f}, {0.4f}},
        {{0.1f, 0.2f, 0.5f, 0.3f}, {0.1f, 0.2f, 0.3f, 0.5f}},
        {{0.1f, 0.2f, 0.5f, 0.05f}, {0.1f, 0.2f, 0.05f, 0.5f}},
        {{0.1f, 0.2f, 0.5f, 0.6f}, {0.1f, 0.2f, 0.5f, 0.6f}},
        {{0.5f, 0.1f}, {0.1f, 0.5f}},
        {{0.5f, 0.4f, 0.3f}, {0.4f, 0.3f, 0.5f}},
        {{0.3f, 0.3f, 0.3f}, {0.3f, 0.3f, 0.3f}}, // equal starts keep the order of adding
    };
    for (const Case& c : cases)
    {
        CloudKeyframer k(nullptr, false);
        std::vector<unsigned> ids;
        for (float start : c.added)
        {
            // Each storm takes the next id of the counter keyframes share.
            const unsigned next = orvel::sky::BaseKeyframe::last_unique_id;
            ids.push_back(k.AddStorm(start, start + 0.2f, vec2(1, 2), 3.0f)->uniqueId);
            EXPECT_EQ(ids.back(), next);
            EXPECT_EQ(orvel::sky::BaseKeyframe::last_unique_id, next + 1);
        }
        EXPECT_EQ(StartTimes(k), c.expected) << "after adding " << c.added.size() << " storms";
        // The arguments are stored.
        const Storm* last = k.GetStormByUniqueId(ids.back());
        ASSERT_NE(last, nullptr);
        EXPECT_EQ(last->end_time, c.added.back() + 0.2f);
        EXPECT_EQ(last->centreKm.y, 2.0f);
        EXPECT_EQ(last->radiusKm, 3.0f);
    }
}

// The storm active at a time is the first in list order, which need not be the earliest.
TEST_F(Storms, ActiveStormIsTheFirstMatchInListOrder)
{
    Storm* a = keyframer.AddStorm(0.1f, 0.9f, vec2(), 1.0f);
    Storm* b = keyframer.AddStorm(0.2f, 0.9f, vec2(), 1.0f);
    Storm* c = keyframer.AddStorm(0.05f, 0.9f, vec2(), 1.0f); // goes between a and b
    ASSERT_EQ(StartTimes(keyframer), (std::vector<float>{0.1f, 0.05f, 0.2f}));
    EXPECT_EQ(keyframer.GetStorm(0.3f), a);
    EXPECT_EQ(keyframer.GetStorm(0.07f), c);
    EXPECT_EQ(keyframer.GetStorm(0.1f), c); // a starts exactly there: not active
    EXPECT_EQ(keyframer.GetStorm(0.9f), nullptr);
    keyframer.DeleteStorm(0);
    EXPECT_EQ(keyframer.GetStorm(0.3f), c);
    EXPECT_EQ(keyframer.GetStorm(1), b);
    const CloudKeyframer& constKeyframer = keyframer;
    EXPECT_EQ(constKeyframer.GetStorm(0.3f), c);
}

TEST_F(Storms, SpawnedStrikesHaveGrowingIdsAndTheLowestIsCurrent)
{
    Storm s(&rng);
    EXPECT_EQ(s.GetStrike(0).duration, 0.0f); // no strike: a zero strike
    const int first =
        s.SpawnStrike(5.0f, vec3(1, 2, 3), vec3(4, 5, 6), 0.3f, vec3(9, 9, 9), true, 0.7f, 0.2f);
    const int second = s.SpawnStrike(6.0f, vec3(), vec3(), 1.0f, vec3(), false, 1.0f, 1.0f);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 3);
    const Strike got = s.GetStrike(17);
    EXPECT_EQ(got.seed, 2);
    EXPECT_EQ(got.time, 5.0f);
    EXPECT_EQ(got.startPos.z, 3.0f);
    EXPECT_EQ(got.endPos.x, 4.0f);
    EXPECT_EQ(got.duration, 0.7f);
    EXPECT_EQ(got.flashDuration, 0.2f);
    EXPECT_TRUE(got.cloudToCloud);
    s.strikes.erase(first);
    EXPECT_EQ(s.GetStrike(0).time, 6.0f);
    // Ids are not reused.
    s.strikes.clear();
    EXPECT_EQ(s.SpawnStrike(0, vec3(), vec3(), 1, vec3(), false, 1, 1), 4);
}

// Strike i begins at a seeded moment of the i-th period, early enough to end within it; the time
// of a moment is the time of its period's strike, whatever was drawn in between.
TEST_F(Storms, StrikeTimesLieInTheirPeriods)
{
    struct Case
    {
        bool realTime;
        float frequency, duration, start;
    };
    const Case cases[] = {
        {true, 0.5f, 0.5f, 0.0f},
        {true, 3.0f, 0.1f, 0.0f},
        {false, 0.5f, 0.5f, 0.25f},
        {false, 0.01f, 2.0f, 1.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.realTime << " " << c.frequency);
        Storm s(&rng);
        s.realTime = c.realTime;
        s.strikeFrequencyPerSecond = c.frequency;
        s.strikeDurationSeconds = c.duration;
        s.start_time = c.start;
        std::set<float> distinct;
        for (int i = 0; i < 60; ++i)
        {
            const float t = s.GetStrikeTime(i);
            const Window w = StrikeWindow(s, i);
            const double slack =
                4.0 * std::numeric_limits<float>::epsilon() * std::fabs(w.hi); // float result
            EXPECT_GE(t, w.lo - slack) << i;
            EXPECT_LE(t, w.hi + slack) << i;
            distinct.insert(t);
            rng.FRand();
            EXPECT_EQ(s.GetStrikeTime(i), t) << i;
            // Any moment of the period gives that strike.
            const double mid = 0.5 * (w.lo + w.hi);
            const float time = c.realTime ? 123.0f : static_cast<float>(mid);
            const float real = c.realTime ? static_cast<float>(mid) : 123.0f;
            EXPECT_EQ(s.GetStrikeTime(time, real), t) << i;
            EXPECT_EQ(s.GetLastStrikeIndex(time, real), i);
        }
        EXPECT_GT(distinct.size(), 55u); // not one fixed offset per period
    }
}

// The strike count of a sequence-time storm is its length over the strike duration.
TEST_F(Storms, TotalNumberOfStrikes)
{
    struct Case
    {
        bool realTime;
        float start, end, frequency, duration;
        int expected;
    };
    const Case cases[] = {
        {false, 0.0f, 1.0f, 0.5f, 0.5f, 172800}, // the defaults of a storm in sequence time
        {false, 0.25f, 0.75f, 0.5f, 2.0f, 21600},
        {false, 0.0f, 1.0f, 7.0f, 0.5f, 172800}, // not the number of periods
        {true, 0.0f, 1.0f, 0.5f, 0.5f, 1},
        {false, 0.6f, 0.4f, 0.5f, 0.5f, 0}, // ends before it starts
        {false, 0.0f, 1.0f, 0.0f, 0.5f, 0},
        {true, 0.0f, 1.0f, 0.0f, 0.5f, 0},
        {false, 0.0f, 1.0f, 0.5f, 0.0f, 0},
        {true, 0.0f, 1.0f, 0.5f, -1.0f, 0},
        {false, 0.0f, 1.0f, kNaN, 0.5f, 0},
        {false, 0.0f, 1.0f, 0.5f, kNaN, 0},
        {false, 0.0f, 1.0e30f, 0.5f, 1.0e-30f, INT_MAX}, // beyond int: the largest count
    };
    for (const Case& c : cases)
    {
        Storm s(&rng);
        s.realTime = c.realTime;
        s.start_time = c.start;
        s.end_time = c.end;
        s.strikeFrequencyPerSecond = c.frequency;
        s.strikeDurationSeconds = c.duration;
        EXPECT_EQ(s.GetTotalNumStrikes(), c.expected)
            << c.realTime << " " << c.start << ".." << c.end << " f " << c.frequency << " d " << c.duration;
    }
}

// What a run of updates does to one storm, checked after every step: at most one strike, each
// period's strike made once its period has come, lightning exactly while a strike lasts.
struct Observation
{
    std::set<float> strikeTimes;
    std::set<int> ids;
    int lightningFrames = 0;
};

void CheckStep(const Storm& s, float t, float rt, Observation& seen)
{
    ASSERT_LE(s.strikes.size(), 1u);
    const float now = s.realTime ? rt : t;
    const LightningProperties L = s.GetLightningProperties(t, rt, 0.0f);
    bool active = false;
    if (!s.strikes.empty())
    {
        const Strike& k = s.strikes.begin()->second;
        seen.strikeTimes.insert(k.time);
        seen.ids.insert(s.strikes.begin()->first);
        // The strike of this period or of the one before (a strike may outlast its period by a
        // little). A strike shorter than the storm's duration that is over is made again until the
        // storm's duration has passed: it is held, but gives no lightning.
        const float D = s.realTime ? s.strikeDurationSeconds : s.strikeDurationSeconds / 86400.0f;
        EXPECT_LE(now, k.time + std::max(k.duration, D));
        const int period = s.GetLastStrikeIndex(t, rt);
        EXPECT_TRUE(k.time == s.GetStrikeTime(period) || k.time == s.GetStrikeTime(period - 1))
            << "strike at " << k.time << " in period " << period;
        active = now >= k.time && now - k.time <= k.duration;
        EXPECT_GE(k.duration, 0.2f * D * 0.999f);
        EXPECT_LE(k.duration, 1.2f * D * 1.001f);
        EXPECT_GE(k.flashDuration, 0.2f * D * 0.999f);
        EXPECT_LE(k.flashDuration, 0.8f * D * 1.001f);
    }
    EXPECT_EQ(L.numLevels > 0, active) << "at " << now;
    if (active)
    {
        ++seen.lightningFrames;
        if (L.progress < 1.0f)
        {
            EXPECT_EQ(L.brightness, 1.0f);
        }
        EXPECT_GE(L.brightness, 0.0f);
        EXPECT_LE(L.brightness, 1.0f);
    }
}

TEST_F(Storms, StrikesOverARunOfRealTimeUpdates)
{
    AddCloudLayer(keyframer);
    Storm* s = keyframer.AddStorm(0.0f, 1.0f, vec2(3, -4), 2.0f);
    ASSERT_TRUE(s->realTime);
    s->strikeFrequencyPerSecond = 0.5f; // a strike every 2 s
    s->strikeDurationSeconds = 0.5f;
    Observation seen;
    const int steps = 400; // 20 s in steps of 0.05 s
    for (int i = 0; i < steps; ++i)
    {
        const float rt = 0.05f * i;
        Update(keyframer, 0.5f, rt); // sequence time stands still: the storm follows real time
        CheckStep(*s, 0.5f, rt, seen);
        if (HasFatalFailure())
            return;
        if (s->strikes.empty())
            continue;
        // Started within the storm's ring, inside the cloud layer.
        const Strike& k = s->strikes.begin()->second;
        const float dx = k.startPos.x - 3000.0f, dy = k.startPos.y + 4000.0f;
        const float r = std::sqrt(dx * dx + dy * dy);
        EXPECT_GE(r, 1000.0f - 0.5f);
        EXPECT_LE(r, 2000.0f + 0.5f);
        EXPECT_GE(k.startPos.z, 1250.0f - 0.5f);
        EXPECT_LE(k.startPos.z, 5000.0f + 0.5f);
    }
    // Exactly the strikes of the ten periods were made, each where the timing puts it.
    std::set<float> expected;
    for (int i = 0; i < 10; ++i)
        expected.insert(s->GetStrikeTime(i));
    EXPECT_EQ(seen.strikeTimes, expected);
    EXPECT_GT(seen.lightningFrames, 10);
    EXPECT_EQ(*seen.ids.begin(), 2);
}

TEST_F(Storms, StrikesOverARunOfSequenceTimeUpdates)
{
    AddCloudLayer(keyframer);
    Storm* s = keyframer.AddStorm(0.25f, 0.5f, vec2(), 5.0f);
    s->realTime = false;
    s->strikeFrequencyPerSecond = 0.01f; // a strike every 100 s
    s->strikeDurationSeconds = 4.0f;
    Observation seen;
    const double t0 = 0.25 + 1000.0 / 86400.0;
    const int steps = 500; // 2000 s of sequence time in steps of 4 s
    for (int i = 0; i < steps; ++i)
    {
        const float t = static_cast<float>(t0 + 4.0 * i / 86400.0);
        Update(keyframer, t, 77.0); // real time stands still: the storm follows sequence time
        CheckStep(*s, t, 77.0f, seen);
        if (HasFatalFailure())
            return;
    }
    std::set<float> expected;
    for (int i = 10; i < 30; ++i)
        expected.insert(s->GetStrikeTime(i));
    EXPECT_EQ(seen.strikeTimes, expected);
    EXPECT_GT(seen.lightningFrames, 3);
    // Ground strikes end on the ground below their start, the others ride the cloud.
    int ground = 0, cloud = 0;
    for (int i = 0; i < 60; ++i)
    {
        s->strikes.clear();
        const Window w = StrikeWindow(*s, 10 + i);
        s->AddStrike(1.0f, TimeDuringStrike(*s, static_cast<float>(0.5 * (w.lo + w.hi))), 0.0f);
        ASSERT_EQ(s->strikes.size(), 1u);
        const Strike& k = s->strikes.begin()->second;
        if (k.cloudToCloud)
        {
            ++cloud;
            const float dx = k.endPos.x - k.startPos.x, dy = k.endPos.y - k.startPos.y;
            const float len = std::sqrt(dx * dx + dy * dy);
            EXPECT_GE(len, 1500.0f - 0.5f);
            EXPECT_LE(len, 8000.0f + 0.5f);
            EXPECT_GE(k.endPos.z, k.startPos.z);
            EXPECT_LE(k.endPos.z, k.startPos.z + 1000.0f);
        }
        else
        {
            ++ground;
            EXPECT_EQ(k.endPos.x, k.startPos.x);
            EXPECT_EQ(k.endPos.y, k.startPos.y);
            EXPECT_EQ(k.endPos.z, 0.0f);
        }
    }
    EXPECT_GT(ground, 10); // sheet 0.5: both kinds occur
    EXPECT_GT(cloud, 10);
}

// A storm's update drops at most one strike per call: one that is over, or one more than half a
// period ahead.
TEST_F(Storms, UpdateDropsOneFinishedOrFarAheadStrike)
{
    struct Case
    {
        std::vector<float> strikeTimes; // each strike lasts 1 s
        float now;
        std::vector<float> remaining;
    };
    // Real time, one strike every 4 s: a strike more than 2 s ahead goes.
    const Case cases[] = {
        {{10.0f}, 10.5f, {10.0f}},
        {{10.0f}, 11.0f, {10.0f}}, // ends exactly now: still there
        {{10.0f}, 11.01f, {}},
        {{10.0f}, 8.5f, {10.0f}},
        {{10.0f}, 7.9f, {}},
        {{1.0f, 2.0f, 10.0f}, 10.5f, {2.0f, 10.0f}},
        {{1.0f, 2.0f, 3.0f, 10.0f}, 10.5f, {2.0f, 3.0f, 10.0f}},
        {{10.0f, 1.0f, 2.0f}, 10.5f, {10.0f, 2.0f}}, // in id order, not time order
        {{10.0f, 20.0f}, 10.5f, {10.0f}},
        {{10.0f, 11.5f}, 10.5f, {10.0f, 11.5f}},
    };
    for (const Case& c : cases)
    {
        Storm s(&rng);
        s.strikeFrequencyPerSecond = 0.25f;
        for (float t : c.strikeTimes)
            s.SpawnStrike(t, vec3(), vec3(), 1.0f, vec3(), false, 1.0f, 0.5f);
        s.Update(999.0f, c.now);
        std::vector<float> left;
        for (const auto& [id, k] : s.strikes)
            left.push_back(k.time);
        EXPECT_EQ(left, c.remaining) << "now " << c.now;
    }
}

TEST_F(Storms, SameTimeAndSeedsGiveTheSameStrikeOnTwoKeyframers)
{
    CloudKeyframer other(nullptr, false);
    for (CloudKeyframer* k : {&keyframer, &other})
    {
        Storm* s = k->AddStorm(0.0f, 1.0f, vec2(7, 8), 4.0f);
        s->realTime = false;
        s->sheet = 0.7f;
    }
    for (float t : {0.1f, 0.3f, 0.61f})
    {
        Strike made[2];
        int i = 0;
        for (CloudKeyframer* k : {&keyframer, &other})
        {
            Storm* s = k->GetStorm(0);
            s->strikes.clear();
            // Draw something in between: the strike depends only on the time and the storm.
            k->GetStorm(0)->GetStrikeTime(12345);
            s->AddStrike(2.0f, TimeDuringStrike(*s, t), 0.0f);
            ASSERT_EQ(s->strikes.size(), 1u) << t;
            made[i++] = s->GetStrike(0);
        }
        EXPECT_EQ(made[0].seed, made[1].seed);
        EXPECT_EQ(made[0].time, made[1].time);
        EXPECT_EQ(made[0].startPos.x, made[1].startPos.x);
        EXPECT_EQ(made[0].startPos.z, made[1].startPos.z);
        EXPECT_EQ(made[0].endPos.y, made[1].endPos.y);
        EXPECT_EQ(made[0].endPos.z, made[1].endPos.z);
        EXPECT_EQ(made[0].duration, made[1].duration);
        EXPECT_EQ(made[0].flashDuration, made[1].flashDuration);
        EXPECT_EQ(made[0].cloudToCloud, made[1].cloudToCloud);
    }
}

// A strike's geometry and lifetime come from one generator seeded with the strike seed, drawn in
// a fixed order: angle, distance, height, kind; for a cloud-to-cloud strike length, heading and
// rise; then duration and flash. A strike made again from a reference generator must match exactly.
TEST_F(Storms, StrikeIsDrawnInTheFixedOrderFromItsSeed)
{
    constexpr float kTwoPi = 2.0f * 3.1415926536f;
    struct Case
    {
        bool realTime;
        float time, rt;
    };
    std::vector<Case> cases;
    for (int i = 0; i < 24; ++i)
        cases.push_back({i % 2 == 0, 0.3f + 0.01f * i, 7.0f + 2.0f * i});
    int kinds[2] = {0, 0};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.realTime << " " << c.time << " " << c.rt);
        Storm s(&rng);
        s.realTime = c.realTime;
        s.centreKm = vec2(-2.0f, 5.0f);
        s.radiusKm = 3.0f;
        s.strikeDurationSeconds = 1.0e6f; // never over: every time makes its strike
        s.strikeFrequencyPerSecond = 1.0e-7f;
        s.AddStrike(1.5f, c.time, c.rt);
        ASSERT_EQ(s.strikes.size(), 1u);
        const Strike k = s.GetStrike(0);
        EXPECT_EQ(k.time, s.GetStrikeTime(c.time, c.rt));

        const float D = c.realTime ? s.strikeDurationSeconds : s.strikeDurationSeconds / 86400.0f;
        orvel::math::RandomNumberGenerator ref;
        ref.Seed(static_cast<uint32_t>(k.seed));
        const float angle = ref.FRand(0.0f, kTwoPi);
        const float distance = ref.FRand(1500.0f, 3000.0f);
        const float z = 1000.0f * (1.5f + ref.FRand(0.25f, 4.0f));
        const vec3 start(-2000.0f + distance * std::cos(angle), 5000.0f + distance * std::sin(angle), z);
        vec3 end(start.x, start.y, 0.0f);
        const bool cloudToCloud = s.sheet > ref.FRand();
        if (cloudToCloud)
        {
            const float length = ref.FRand(1.5f, 8.0f) * 1000.0f;
            const float angle2 = ref.FRand(0.0f, kTwoPi);
            const float rise = 1000.0f * ref.FRand();
            end = start + vec3(length * std::cos(angle2), length * std::sin(angle2), rise);
        }
        const float duration = D * (ref.FRand() + 0.2f);
        const float flash = D * ref.FRand(0.2f, 0.8f);
        ++kinds[cloudToCloud ? 1 : 0];

        EXPECT_EQ(k.cloudToCloud, cloudToCloud);
        EXPECT_EQ(k.startPos.x, start.x);
        EXPECT_EQ(k.startPos.y, start.y);
        EXPECT_EQ(k.startPos.z, start.z);
        EXPECT_EQ(k.endPos.x, end.x);
        EXPECT_EQ(k.endPos.y, end.y);
        EXPECT_EQ(k.endPos.z, end.z);
        EXPECT_EQ(k.duration, duration);
        EXPECT_EQ(k.flashDuration, flash);
    }
    EXPECT_GT(kinds[0], 0); // both kinds were made
    EXPECT_GT(kinds[1], 0);
}

// Strike times by the formula, and the index of a time, which also seeds the generator from the
// storm's start.
TEST_F(Storms, StrikeTimeAndIndexByTheFormula)
{
    Storm s(&rng);
    s.realTime = false;
    s.start_time = 0.125f;
    s.strikeFrequencyPerSecond = 0.02f;
    s.strikeDurationSeconds = 3.0f;
    for (int i : {0, 1, 17, 400, -3})
    {
        orvel::math::RandomNumberGenerator ref;
        ref.Seed(static_cast<uint32_t>(i) * 1010u);
        const double r = ref.FRand();
        const double P = 0.02f * 86400.0;
        const double lo = 0.125 + i / P, hi = 0.125 + (i + 1) / P - 3.0 / 86400.0;
        EXPECT_EQ(s.GetStrikeTime(i), static_cast<float>(lo + r * (hi - lo))) << i;
    }
    // Seconds since the start times the frequency, truncated toward zero.
    EXPECT_EQ(s.GetLastStrikeIndex(0.125f + 449.0f / 86400.0f, 0.0f), 8);
    EXPECT_EQ(s.GetLastStrikeIndex(0.125f - 10.0f / 86400.0f, 0.0f), 0);
    EXPECT_EQ(s.GetLastStrikeIndex(0.125f - 60.0f / 86400.0f, 0.0f), -1);
    orvel::math::RandomNumberGenerator ref;
    ref.Seed(12500);
    EXPECT_EQ(rng.FRand(), ref.FRand()); // seeded with int(start * 100000)
    s.realTime = true;
    EXPECT_EQ(s.GetLastStrikeIndex(0.0f, 149.9f), 2);
    EXPECT_EQ(s.GetStrikeTime(0.0f, 149.9f), s.GetStrikeTime(2));
}

// The strike seed is int(S) + (int(S * 999.5) mod 35) with S in seconds; far into a sequence the
// product leaves the int range and the seed wraps modulo 2^32 instead of overflowing.
TEST_F(Storms, StrikeSeedFollowsTheTimeWithoutOverflow)
{
    struct Case
    {
        bool realTime;
        double seconds; // S, before rounding to the float time
    };
    const Case cases[] = {
        {true, 0.3},    {true, 1.0},     {true, 17.26}, {false, 10.0},    {false, 2000.0},
        {false, 2.2e6}, {false, 43.2e6}, {true, 3.0e6}, {false, 8.64e10}, {false, 1.0e16},
        // Sequence times whose seconds, taken in float, have another fraction than in double.
        {false, 694.7424}, {false, 1073.6928},
    };
    for (const Case& c : cases)
    {
        Storm s(&rng);
        s.realTime = c.realTime;
        // Periods long enough for the index to stay an int, and strikes that are never over, so that
        // every time gets its strike.
        s.strikeFrequencyPerSecond = 1.0e-7f;
        s.strikeDurationSeconds = 1.0e20f;
        const float t = c.realTime ? static_cast<float>(c.seconds) : static_cast<float>(c.seconds / 86400.0);
        // The seconds are a float, as the time is.
        const float S = c.realTime ? t : t * 86400.0f;
        c.realTime ? s.AddStrike(1.0f, 0.0f, t) : s.AddStrike(1.0f, t, 0.0f);
        ASSERT_EQ(s.strikes.size(), 1u) << S;
        const double a = std::fmod(std::trunc(static_cast<double>(S)), 4294967296.0);
        const double b = std::fmod(std::trunc(S * 999.5), 35.0);
        const int expected =
            static_cast<int>(static_cast<uint32_t>(static_cast<int64_t>(a) + static_cast<int64_t>(b)));
        EXPECT_EQ(s.GetStrike(0).seed, expected) << S;
        if (S * 999.5 < 2147483647.0)
        {
            EXPECT_EQ(s.GetStrike(0).seed, static_cast<int>(S) + static_cast<int>(S * 999.5) % 35) << S;
        }
    }
}

// Strike timing far into real time: i * 1010 leaves the int range and the seed wraps.
TEST_F(Storms, StrikeTimeOfALargeIndexWraps)
{
    Storm s(&rng);
    for (int index : {3, 2126008, 2126009, 5000000, INT_MAX})
    {
        orvel::math::RandomNumberGenerator reference;
        reference.Seed(static_cast<uint32_t>(static_cast<uint64_t>(index) * 1010u));
        const float r = reference.FRand();
        const float lo = static_cast<float>(index) / 0.5f;
        const float hi = (static_cast<float>(index) + 1.0f) / 0.5f - 0.5f;
        EXPECT_EQ(s.GetStrikeTime(index), lo + r * (hi - lo)) << index;
    }
}

// The lightning of a strike in progress, by hand from the storm's settings.
TEST_F(Storms, LightningPropertiesOfAnActiveStrike)
{
    Storm s(&rng);
    s.seed = 40;
    s.numLevels = 3;
    s.numBranches = 5;
    s.branchAngleDegrees = 30.0f;
    s.strikeThicknessMetres = 0.25f;
    s.roughness = 0.4f;
    s.motion = 0.1f;
    s.colour = vec3(0.2f, 0.3f, 0.9f);
    s.maxRadiance = 77.0f;
    s.minPixelWidth = 2.5f;
    s.SpawnStrike(10.0f, vec3(1, 2, 3000), vec3(1, 2, 0), 1.0f, vec3(), false, 0.4f, 0.1f);

    const LightningProperties L = s.GetLightningProperties(0.0f, 10.05f, 99.0f);
    EXPECT_EQ(L.strike.time, 10.0f);
    EXPECT_EQ(L.seed, 42); // the storm's seed plus the strike's
    EXPECT_EQ(L.numLevels, 3);
    EXPECT_EQ(L.numBranches, 5);
    EXPECT_EQ(L.branchBits, 2);
    EXPECT_EQ(L.branchMask, 3);
    EXPECT_NEAR(L.progress, 0.5f, 1e-4f);
    EXPECT_EQ(L.brightness, 1.0f); // still growing
    EXPECT_NEAR(L.branchAngle, 3.1415927f / 6.0f, 1e-6f);
    EXPECT_NEAR(L.cosBranchAngle, std::sqrt(3.0f) / 2.0f, 1e-6f);
    EXPECT_NEAR(L.sinBranchAngle, 0.5f, 1e-6f);
    EXPECT_EQ(L.thicknessMetres, 0.25f);
    EXPECT_EQ(L.roughness, 0.4f);
    EXPECT_EQ(L.motion, 0.1f);
    EXPECT_EQ(L.colour.z, 0.9f);
    EXPECT_EQ(L.maxRadiance, 77.0f);
    EXPECT_EQ(L.minPixelWidth, 2.5f);

    // After the flash the strike flickers, by two draws seeded with the lightning seed.
    for (float rt : {10.15f, 10.2f, 10.33f, 10.38f})
    {
        const LightningProperties F = s.GetLightningProperties(0.0f, rt, 0.0f);
        orvel::math::RandomNumberGenerator reference;
        reference.Seed(42);
        const float r1 = reference.FRand(), r2 = reference.FRand();
        const float flicker =
            0.25f * (1.0f + std::cos(1000000.0f * r1 * rt)) * (1.0f + std::cos(1000000.0f * 5.7f * r2 * rt));
        EXPECT_GE(F.progress, 1.0f);
        EXPECT_FLOAT_EQ(F.brightness, flicker) << rt;
        // The generator is left seeded with the lightning seed.
        EXPECT_EQ(rng.FRand(), r1);
    }

    // Not in progress: before it, after it, or a strike of no duration.
    for (float rt : {9.99f, 10.41f})
    {
        const LightningProperties N = s.GetLightningProperties(0.0f, rt, 0.0f);
        EXPECT_EQ(N.numLevels, 0) << rt;
        EXPECT_EQ(N.numBranches, 0);
        EXPECT_EQ(N.minPixelWidth, 2.5f);
        EXPECT_EQ(N.seed, 42);
        EXPECT_EQ(N.brightness, 0.0f);
    }
    s.strikes.begin()->second.duration = 0.0f;
    EXPECT_EQ(s.GetLightningProperties(0.0f, 10.0f, 0.0f).numLevels, 0);
}

// In sequence time the flicker runs in seconds, and the strike is timed in days.
TEST_F(Storms, LightningPropertiesInSequenceTime)
{
    Storm s(&rng);
    s.realTime = false;
    const float second = 1.0f / 86400.0f;
    s.SpawnStrike(0.5f, vec3(), vec3(), 1.0f, vec3(), true, 40.0f * second, 10.0f * second);
    const LightningProperties L = s.GetLightningProperties(0.5f + 5.0f * second, 1000.0f, 0.0f);
    EXPECT_EQ(L.numLevels, 2);
    EXPECT_NEAR(L.progress, 0.5f, 0.002f);
    EXPECT_EQ(L.brightness, 1.0f);
    const float later = 0.5f + 20.0f * second;
    orvel::math::RandomNumberGenerator reference;
    reference.Seed(static_cast<uint32_t>(s.seed + 2));
    const float r1 = reference.FRand(), r2 = reference.FRand();
    const float c = 1.0f / 86400.0f; // days to seconds: the flicker runs in seconds
    EXPECT_FLOAT_EQ(s.GetLightningProperties(later, 0.0f, 0.0f).brightness,
                    0.25f * (1.0f + std::cos(1000000.0f * r1 * later / c)) *
                        (1.0f + std::cos(1000000.0f * 5.7f * r2 * later / c)));
    EXPECT_EQ(s.GetLightningProperties(0.5f + 50.0f * second, 0.0f, 0.0f).numLevels, 0);
    EXPECT_EQ(s.GetLightningProperties(0.5f - 10.0f * second, 0.0f, 0.0f).numLevels, 0);
}

// The levels and branches that reach the lightning renderer stay within its buffers (5 levels,
// 12 branches), and the branch bits are the floor of log2 of the branch count.
TEST_F(Storms, LevelsAndBranchesStayWithinTheRenderersLimits)
{
    struct Case
    {
        int levels, branches;
        int expectedLevels, expectedBranches, bits, mask;
    };
    const Case cases[] = {
        {2, 2, 2, 2, 1, 1},  {1, 1, 1, 1, 0, 0},   {5, 3, 5, 3, 1, 1},       {4, 4, 4, 4, 2, 3},
        {3, 8, 3, 8, 3, 7},  {3, 12, 3, 12, 3, 7}, {6, 13, 5, 12, 3, 7},     {INT_MAX, INT_MAX, 5, 12, 3, 7},
        {-1, 0, 0, 1, 0, 0}, {0, -7, 0, 1, 0, 0},  {3, INT_MIN, 3, 1, 0, 0},
    };
    for (const Case& c : cases)
    {
        Storm s(&rng);
        s.numLevels = c.levels;
        s.numBranches = c.branches;
        s.SpawnStrike(1.0f, vec3(), vec3(), 1.0f, vec3(), false, 1.0f, 1.0f);
        const LightningProperties L = s.GetLightningProperties(0.0f, 1.5f, 0.0f);
        EXPECT_EQ(L.numLevels, c.expectedLevels) << c.levels << " " << c.branches;
        EXPECT_EQ(L.numBranches, c.expectedBranches) << c.levels << " " << c.branches;
        EXPECT_EQ(L.branchBits, c.bits) << c.branches;
        EXPECT_EQ(L.branchMask, c.mask) << c.branches;
        // The storm keeps what it was given.
        EXPECT_EQ(s.numLevels, c.levels);
        EXPECT_EQ(s.numBranches, c.branches);
    }
}

// A frequency or duration of 0 or less (or NaN) means no strikes at all.
TEST_F(Storms, NoStrikesWithoutAPositiveFrequencyAndDuration)
{
    struct Case
    {
        float frequency, duration;
    };
    const Case cases[] = {{0.0f, 0.5f}, {-1.0f, 0.5f}, {kNaN, 0.5f},
                          {0.5f, 0.0f}, {0.5f, -2.0f}, {0.5f, kNaN}};
    for (bool realTime : {true, false})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(testing::Message() << realTime << " f " << c.frequency << " d " << c.duration);
            CloudKeyframer k(nullptr, false);
            AddCloudLayer(k);
            Storm* s = k.AddStorm(0.0f, 1.0f, vec2(), 1.0f);
            s->realTime = realTime;
            s->strikeFrequencyPerSecond = c.frequency;
            s->strikeDurationSeconds = c.duration;
            for (int i = 0; i < 20; ++i)
            {
                Update(k, 0.5f + 0.001f * i, 0.1 * i);
                s->AddStrike(1.0f, 0.5f, 0.0f);
                s->AddStrike(1.0f, 0.5f, 1.0f);
            }
            EXPECT_TRUE(s->strikes.empty());
            EXPECT_EQ(s->GetTotalNumStrikes(), 0);
            EXPECT_TRUE(std::isfinite(s->GetStrikeTime(3)));
            EXPECT_TRUE(std::isfinite(s->GetStrikeTime(0.5f, 2.0f)));
            // A strike placed by hand gives no lightning either.
            s->SpawnStrike(0.0f, vec3(), vec3(0, 0, 0), 1.0f, vec3(), false, 1.0e9f, 1.0e9f);
            EXPECT_EQ(s->GetLightningProperties(0.5f, 0.5f, 0.0f).numLevels, 0);
            // Once its time is over, the storm's update drops it.
            s->strikes.begin()->second.duration = 0.0f;
            s->Update(0.5f, 0.5f);
            EXPECT_TRUE(s->strikes.empty());
        }
}

// The keyframer hides a strike that starts under no cloud; the storm itself still reports it.
TEST_F(Storms, KeyframerLightningNeedsCloudAboveTheStrike)
{
    AddCloudLayer(keyframer);
    Update(keyframer, 0.5f, 0.0);
    Storm* s = keyframer.AddStorm(0.25f, 0.75f, vec2(), 1.0f);
    s->SpawnStrike(10.0f, vec3(0, 0, 1500.0f), vec3(0, 0, 0), 1.0f, vec3(), false, 1.0f, 0.5f);

    const LightningProperties inside = keyframer.GetLightningProperties(0.5f, 10.2f);
    EXPECT_EQ(inside.numLevels, 2);
    EXPECT_EQ(inside.strike.startPos.z, 1500.0f);

    // The same strike starting above the cloud top.
    s->strikes.begin()->second.startPos.z = 3500.0f;
    EXPECT_EQ(keyframer.GetLightningProperties(0.5f, 10.2f).numLevels, 0);
    EXPECT_EQ(s->GetLightningProperties(0.5f, 10.2f, 0.0f).numLevels, 2);

    // No storm at that sequence time.
    const LightningProperties none = keyframer.GetLightningProperties(0.8f, 10.2f);
    EXPECT_EQ(none.numLevels, 0);
    EXPECT_EQ(none.maxRadiance, 0.0f);
    EXPECT_EQ(none.minPixelWidth, 0.0f);
}

TEST_F(Storms, ExportedStrikes)
{
    AddCloudLayer(keyframer);
    Update(keyframer, 0.5f, 0.0);
    Storm* s = keyframer.AddStorm(0.25f, 0.75f, vec2(), 1.0f);
    s->colour = vec3(0.1f, 0.2f, 0.3f);
    const int id = s->SpawnStrike(10.0f, vec3(5, 6, 1500.0f), vec3(7, 8, 0), 1.0f, vec3(), false, 1.0f, 0.5f);

    ExportLightningStrike sentinel;
    sentinel.seed = -9;
    sentinel.brightness = -9.0f;
    sentinel.startPos = vec3(-9, -9, -9);
    sentinel.reserved = 1234;

    // An active strike fills the first record only.
    ExportLightningStrike out[3] = {sentinel, sentinel, sentinel};
    EXPECT_EQ(keyframer.GetExportLightningStrikes(out, 3, 0.5f, 10.1f), 1);
    EXPECT_EQ(out[0].seed, id);
    EXPECT_EQ(out[0].startPos.x, 5.0f);
    EXPECT_EQ(out[0].endPos.y, 8.0f);
    EXPECT_EQ(out[0].brightness, 1.0f);
    EXPECT_EQ(out[0].colour.z, 0.3f);
    EXPECT_EQ(out[0].reserved, 1234); // left alone
    EXPECT_EQ(out[1].seed, -9);

    // No active strike: brightness and seed of every record zeroed, the rest left alone.
    for (float time : {0.5f, 0.9f})
    {
        ExportLightningStrike none[3] = {sentinel, sentinel, sentinel};
        const float rt = time == 0.5f ? 20.0f : 10.1f; // strike over, or no storm
        EXPECT_EQ(keyframer.GetExportLightningStrikes(none, 3, time, rt), 0);
        for (const ExportLightningStrike& e : none)
        {
            EXPECT_EQ(e.seed, 0);
            EXPECT_EQ(e.brightness, 0.0f);
            EXPECT_EQ(e.startPos.x, -9.0f);
        }
    }

    // No array, or no room: nothing written, nothing exported.
    EXPECT_EQ(keyframer.GetExportLightningStrikes(nullptr, 3, 0.5f, 10.1f), 0);
    for (int room : {0, -1, INT_MIN})
    {
        ExportLightningStrike one = sentinel;
        EXPECT_EQ(keyframer.GetExportLightningStrikes(&one, room, 0.5f, 10.1f), 0) << room;
        EXPECT_EQ(one.seed, -9);
        EXPECT_EQ(one.brightness, -9.0f);
    }
}

// The storm's lightning seed wraps rather than overflowing.
TEST_F(Storms, LightningSeedWraps)
{
    Storm s(&rng);
    s.seed = INT_MAX;
    s.SpawnStrike(1.0f, vec3(), vec3(), 1.0f, vec3(), false, 1.0f, 1.0f);
    EXPECT_EQ(s.GetLightningProperties(0.0f, 1.5f, 0.0f).seed, INT_MIN + 1);
}

// Storms and their strikes live in the keyframer's memory and go back to it.
TEST_F(Storms, StormAndItsStrikesGoBackToTheMemoryInterface)
{
    CountingMemory memory;
    CloudKeyframer k(&memory, false);
    const size_t base = memory.live.size();
    Storm* s = k.AddStorm(0.0f, 1.0f, vec2(), 1.0f);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(memory.live.size(), base + 1); // the storm
    for (int i = 0; i < 5; ++i)
        s->SpawnStrike(static_cast<float>(i), vec3(), vec3(), 1.0f, vec3(), false, 1.0f, 1.0f);
    EXPECT_EQ(memory.live.size(), base + 6); // and one node per strike

    // A copy shares the storm's memory interface and frees its own strikes.
    {
        Storm copy = *s;
        EXPECT_EQ(copy.strikes.size(), 5u);
        EXPECT_EQ(memory.live.size(), base + 11);
    }
    EXPECT_EQ(memory.live.size(), base + 6);

    k.AddStorm(0.5f, 1.0f, vec2(), 1.0f);
    k.DeleteStorm(0);
    EXPECT_EQ(memory.live.size(), base + 1); // the other storm only
    EXPECT_TRUE(memory.strays.empty());

    // A refused strike node leaves the storm as it was.
    Storm* t = k.GetStorm(0);
    const int counter = t->strikeCounter;
    memory.failNext = true;
    EXPECT_EQ(t->SpawnStrike(0.0f, vec3(), vec3(), 1.0f, vec3(), false, 1.0f, 1.0f), 0);
    memory.failNext = false;
    EXPECT_TRUE(t->strikes.empty());
    EXPECT_EQ(t->strikeCounter, counter);
    EXPECT_EQ(t->SpawnStrike(0.0f, vec3(), vec3(), 1.0f, vec3(), false, 1.0f, 1.0f), counter + 1);
}

// Deleting a storm straight through the interface runs its destructor, which frees the strikes.
TEST_F(Storms, DeleteThroughInterfaceFreesTheStrikesFirst)
{
    CountingMemory memory;
    orvel::math::RandomNumberGenerator generator(&memory);
    Storm* s = new (&memory) Storm(&generator);
    ASSERT_NE(s, nullptr);
    for (int i = 0; i < 3; ++i)
        s->SpawnStrike(0.0f, vec3(), vec3(), 1.0f, vec3(), false, 1.0f, 1.0f);
    EXPECT_EQ(memory.live.size(), 4u);
    orvel::clouds::DeleteThroughInterface(s, &memory);
    EXPECT_TRUE(memory.live.empty());
    EXPECT_EQ(memory.deallocations, 4);
    EXPECT_TRUE(memory.strays.empty());
}

TEST(StormQueryId, IsTheExportedConstant)
{
    EXPECT_EQ(CloudKeyframer::Storm::kStormQueryId, 827613);
    const int* address = &CloudKeyframer::Storm::kStormQueryId; // a real object, not only a value
    EXPECT_EQ(*address, 827613);
}
