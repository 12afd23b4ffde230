// The renderer asks for the GPU generation record of each of the three texture slots every frame:
// a cached record should cost well under a microsecond, a rebuilt one (after a re-key) a few.
#include "clouds/keyframes/cloudkeyframer.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>

using orvel::clouds::CloudKeyframe;
using orvel::clouds::CloudKeyframer;

namespace
{
// Keeps the notices of the slot restarts out of the figures.
struct Silence
{
    std::ostringstream sink;
    std::streambuf* old = std::cout.rdbuf(sink.rdbuf());
    ~Silence() { std::cout.rdbuf(old); }
};

void Fill(CloudKeyframer& k)
{
    for (int i = 0; i < 10; ++i)
    {
        CloudKeyframe* kf = k.InsertKeyframe(static_cast<float>(i) / 10.0f);
        kf->cloudiness = 0.3f + 0.05f * static_cast<float>(i);
        kf->octaves = 3 + i % 2;
    }
}

// Three records per frame with nothing changed: every one from the cache.
void BM_SlotParametersCached(benchmark::State& state)
{
    Silence quiet;
    CloudKeyframer k(nullptr, false);
    Fill(k);
    k.Update(0.33f);
    for (auto _ : state)
        for (int i = 0; i < 3; ++i)
            benchmark::DoNotOptimize(k.GetGpuCloudsParameters(i).fillFraction);
}
BENCHMARK(BM_SlotParametersCached)->Unit(benchmark::kNanosecond);

// Every call finds a new noise period, so each record is built again: the slot keyframe and then
// the interpolated one are applied to the cloud node and the light-space matrix is inverted.
void BM_SlotParametersRebuilt(benchmark::State& state)
{
    Silence quiet;
    CloudKeyframer k(nullptr, false);
    Fill(k);
    k.Update(0.33f);
    float period = 4.0f;
    for (auto _ : state)
    {
        period = period == 4.0f ? 5.0f : 4.0f;
        k.GetCloudProperties().SetNoisePeriod(period);
        benchmark::DoNotOptimize(k.GetGpuCloudsParameters(1).checksum);
    }
}
BENCHMARK(BM_SlotParametersRebuilt)->Unit(benchmark::kNanosecond);

void BM_SimulationParameters(benchmark::State& state)
{
    Silence quiet;
    CloudKeyframer k(nullptr, false);
    Fill(k);
    k.Update(0.33f);
    for (auto _ : state)
        benchmark::DoNotOptimize(k.GetGpuSimulationParameters().origin.x);
}
BENCHMARK(BM_SimulationParameters)->Unit(benchmark::kNanosecond);
} // namespace
