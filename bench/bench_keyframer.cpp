// The editor calls Environment::Update every millisecond: it should take well under 10 us.
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "platform/base/runtimeerror.h"
#include "platform/sky/skykeyframer.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>

using orvel::clouds::CloudKeyframe;
using orvel::clouds::CloudKeyframer;
using orvel::clouds::Environment;

namespace
{
// 100 keyframes over one day per cloud keyframer, with varying wind, cover and masks; with
// `varyOctaves` the octave count alternates every ten keyframes, so that the keyframes the update
// applies to the cloud node differ in octaves and the node's noise is set up again.
void Fill(CloudKeyframer& k, bool varyOctaves = false)
{
    for (int i = 0; i < 100; ++i)
    {
        CloudKeyframe* kf = k.InsertKeyframe(static_cast<float>(i) / 100.0f);
        kf->cloudiness = 0.3f + 0.5f * static_cast<float>(i % 7) / 7.0f;
        kf->windSpeed = static_cast<float>(i % 11);
        kf->windDirection = 0.1f * static_cast<float>(i % 13);
        if (varyOctaves)
            kf->octaves = 3 + (i / 10) % 2;
        if (i % 10 == 0)
            kf->SetMask(i, orvel::clouds::Mask{1.0f, 2.0f, 5.0f, 0.5f});
    }
}

// Keeps the notices the slot restarts print out of the figures.
struct Silence
{
    std::ostringstream sink;
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    ~Silence() { std::cout.rdbuf(old); }
};

// Sequence time moves on a little every call (as the editor's play does), crossing subdivisions.
void BM_EnvironmentUpdate(benchmark::State& state)
{
    Silence quiet;
    Environment env;
    Fill(*env.cloudKeyframer, state.range(1) != 0);
    Fill(*env.cloud2DKeyframer, state.range(1) != 0);
    env.skyKeyframer->SetTime(0.0);
    double realTime = 0.0;
    const float step = static_cast<float>(state.range(0)) * 1e-6f;
    for (auto _ : state)
    {
        env.skyKeyframer->TimeStep(step);
        realTime += 0.001;
        env.SetRealTime(realTime);
        env.Update();
        benchmark::DoNotOptimize(env.cloudKeyframer->GetInterpolatedKeyframe().cloudiness);
    }
}
// Steps of 1e-6 (paused-like), 1e-4 and 1e-2 days per call; octaves the same everywhere (0) or not (1).
BENCHMARK(BM_EnvironmentUpdate)
    ->ArgsProduct({{1, 100, 10000}, {0, 1}})
    ->ArgNames({"step_micro_days", "vary_octaves"})
    ->Unit(benchmark::kMicrosecond);

// Jumps to unrelated times (scrubbing the time line): every call re-keys the texture slots.
void BM_EnvironmentUpdateScrub(benchmark::State& state)
{
    Silence quiet;
    Environment env;
    Fill(*env.cloudKeyframer);
    Fill(*env.cloud2DKeyframer);
    unsigned i = 0;
    for (auto _ : state)
    {
        env.skyKeyframer->SetTime(static_cast<double>((i * 37u) % 1000u) / 1000.0);
        ++i;
        env.Update();
        benchmark::DoNotOptimize(env.cloudKeyframer->GetInterpolatedKeyframe().cloudiness);
    }
}
BENCHMARK(BM_EnvironmentUpdateScrub)->Unit(benchmark::kMicrosecond);

void BM_InterpKeyframe(benchmark::State& state)
{
    CloudKeyframer k(nullptr, false);
    Fill(k);
    CloudKeyframe K;
    float t = 0.0f;
    for (auto _ : state)
    {
        K.time = t;
        t += 0.0013f;
        if (t > 1.0f)
            t = 0.0f;
        k.InterpKeyframe(&K);
        benchmark::DoNotOptimize(K.cloudiness);
    }
}
BENCHMARK(BM_InterpKeyframe);
} // namespace
