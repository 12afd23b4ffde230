// Storm work done every frame: the storm step of the keyframer's update (drop a finished strike,
// make the next one), and the lightning the renderers ask for (the storm's own, and the
// keyframer's, which adds an optical-path query above the strike). Each should cost a few
// microseconds at most, next to a frame budget of milliseconds.
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/math/randomnumbergenerator.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>

using orvel::clouds::CloudKeyframe;
using orvel::clouds::CloudKeyframer;
using orvel::clouds::LightningProperties;
using Storm = CloudKeyframer::Storm;

namespace
{
// Keeps the notices the slot restarts print out of the figures.
struct Silence
{
    std::ostringstream sink;
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    ~Silence() { std::cout.rdbuf(old); }
};

// A real-time storm stepped at 60 frames a second: a strike every 2 s, so most frames only look
// at the held strike, and some drop it and make the next.
void BM_StormStep(benchmark::State& state)
{
    orvel::math::RandomNumberGenerator rng;
    Storm s(&rng);
    s.strikeFrequencyPerSecond = 0.5f;
    float rt = 0.0f;
    for (auto _ : state)
    {
        s.Update(0.5f, rt);
        if (s.strikes.empty())
            s.AddStrike(1.0f, 0.5f, rt);
        benchmark::DoNotOptimize(s.strikes.size());
        rt += 1.0f / 60.0f;
        if (rt > 10000.0f)
            rt = 0.0f;
    }
}
BENCHMARK(BM_StormStep);

// Making one strike from nothing: timing draw, seeding and six geometry draws.
void BM_AddStrike(benchmark::State& state)
{
    orvel::math::RandomNumberGenerator rng;
    Storm s(&rng);
    s.strikeDurationSeconds = 1.0e6f; // never over: every call makes a strike
    float rt = 0.0f;
    for (auto _ : state)
    {
        s.AddStrike(1.0f, 0.5f, rt);
        s.strikes.clear();
        rt += 0.25f;
    }
}
BENCHMARK(BM_AddStrike);

// The storm's lightning while a strike is in progress (flicker and angles computed).
void BM_StormLightningProperties(benchmark::State& state)
{
    orvel::math::RandomNumberGenerator rng;
    Storm s(&rng);
    s.SpawnStrike(10.0f, vec3(0, 0, 1500), vec3(0, 0, 0), 1.0f, vec3(), false, 1.0f, 0.2f);
    float rt = 10.0f;
    for (auto _ : state)
    {
        LightningProperties L = s.GetLightningProperties(0.5f, rt, 0.0f);
        benchmark::DoNotOptimize(L);
        rt = rt > 10.9f ? 10.0f : rt + 0.001f;
    }
}
BENCHMARK(BM_StormLightningProperties);

// The keyframer's lightning, as the lightning and cloud renderers ask for it every frame: the
// active storm's lightning plus an upward optical path through the default cloud grid.
void BM_KeyframerLightningProperties(benchmark::State& state)
{
    Silence quiet;
    CloudKeyframer k(nullptr, false);
    CloudKeyframe* kf = k.InsertKeyframe(0.0f);
    kf->cloudiness = 0.8f;
    kf->cloudBase = 1.0f;
    kf->cloudHeight = 4.0f;
    k.Update(0.5f);
    Storm* s = k.AddStorm(0.25f, 0.75f, vec2(0, 0), 10.0f);
    s->SpawnStrike(10.0f, vec3(2000, -3000, 1500), vec3(2000, -3000, 0), 1.0f, vec3(), false, 1.0f, 0.2f);
    float rt = 10.0f;
    for (auto _ : state)
    {
        LightningProperties L = k.GetLightningProperties(0.5f, rt);
        benchmark::DoNotOptimize(L);
        rt = rt > 10.9f ? 10.0f : rt + 0.001f;
    }
}
BENCHMARK(BM_KeyframerLightningProperties);
} // namespace
