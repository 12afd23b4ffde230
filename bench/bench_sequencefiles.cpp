// Save and load of a sequence with 1000 cloud keyframes (each with a mask), a few storms and a
// 2D layer, in the binary format (which the editor's undo snapshots use) and the text format.
// Aims: a binary round trip under 2 ms, a text round trip under 50 ms.
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/textfile.h"
#include "platform/sky/binarystream.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace
{
using orvel::clouds::CloudKeyframe;
using orvel::clouds::Environment;

// At 0.01 apart the last keyframe falls at 9.99, inside the time range of 0 to 10. CheckLoaded
// compares against this same number.
constexpr int kKeyframes = 1000;

// The values vary with the index, so the keyframes are not copies of one another: cloudiness
// climbs from 0.3 to about 0.8, wind speed repeats every 17 keyframes and the mask index every 5.
std::unique_ptr<Environment> MakeSequence()
{
    auto env = std::make_unique<Environment>();
    orvel::clouds::CloudKeyframer& k = *env->cloudKeyframer;
    k.SetTimeRange(0.0, 10.0);
    for (int i = 0; i < kKeyframes; ++i)
    {
        CloudKeyframe* kf = k.InsertKeyframe(0.01f * float(i));
        kf->cloudiness = 0.3f + 0.0005f * float(i);
        kf->windSpeed = float(i % 17);
        kf->windDirection = 0.01f * float(i);
        kf->SetMask(i % 5, orvel::clouds::Mask{1.0f, 2.0f, 3.0f + float(i % 3), 0.5f});
    }
    // Consecutive storms are given overlapping times: 0 to 1, 0.5 to 1.5, and so on to 3.5 to 4.5.
    for (int i = 0; i < 8; ++i)
        k.AddStorm(0.5f * float(i), 0.5f * float(i) + 1.0f, vec2(float(i), 0.0f), 5.0f);
    for (int i = 0; i < 20; ++i)
        env->cloud2DKeyframer->InsertKeyframe(0.5f * float(i));
    return env;
}

// Built on the first call and then shared by all the benchmarks here, which only save from it. A
// benchmark that changed it would alter what the later ones measure.
Environment& Source()
{
    static std::unique_ptr<Environment> env = MakeSequence();
    return *env;
}

// The exact count matters because the callers load into the same Environment again and again: a
// load that added to the old keyframes instead of replacing them would show 2,000 on the second
// pass. The keyframes' contents are not compared.
void CheckLoaded(benchmark::State& state, bool ok, const Environment& env)
{
    if (!ok || env.cloudKeyframer->GetNumKeyframes() != kKeyframes)
        state.SkipWithError("the sequence did not load");
}

void BM_BinarySave(benchmark::State& state)
{
    const Environment& env = Source();
    orvel::sky::ChunkInputOutput out;
    for (auto _ : state)
    {
        // Without this the stream would gather one save after another, and the byte counter below
        // would give their sum instead of the size of one.
        out.Clear();
        env.Save(out);
        benchmark::DoNotOptimize(out.GetData());
    }
    state.counters["bytes"] = double(out.GetSize());
}
BENCHMARK(BM_BinarySave)->Unit(benchmark::kMicrosecond);

void BM_BinaryLoad(benchmark::State& state)
{
    orvel::sky::ChunkInputOutput data;
    Source().Save(data);
    Environment env;
    for (auto _ : state)
    {
        // The load before this one moved the read position, so it has to go back to the start each
        // time.
        data.SeekRead(0);
        CheckLoaded(state, env.Load(data), env);
    }
}
BENCHMARK(BM_BinaryLoad)->Unit(benchmark::kMicrosecond);

// An undo snapshot and its restore: save into memory, then load it back.
void BM_BinaryRoundTrip(benchmark::State& state)
{
    // Filled once from the shared sequence, then each pass saves what the pass before it loaded. A
    // keyframe lost in either direction would therefore show in the count.
    Environment env;
    {
        // The inner scope frees this first stream before the timing starts.
        orvel::sky::ChunkInputOutput data;
        Source().Save(data);
        env.Load(data);
    }
    orvel::sky::ChunkInputOutput snapshot;
    for (auto _ : state)
    {
        snapshot.Clear();
        env.Save(snapshot);
        snapshot.SeekRead(0);
        CheckLoaded(state, env.Load(snapshot), env);
    }
}
BENCHMARK(BM_BinaryRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_TextSave(benchmark::State& state)
{
    const Environment& env = Source();
    size_t size = 0;
    for (auto _ : state)
    {
        // A new output for each pass, so making and destroying it is part of the measured time.
        orvel::crossplatform::TextFileOutput out;
        env.SaveToText(out);
        const std::string text = out.getText();
        // Kept outside the loop because the text itself is gone when the pass ends.
        size = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = double(size);
}
BENCHMARK(BM_TextSave)->Unit(benchmark::kMillisecond);

void BM_TextLoad(benchmark::State& state)
{
    orvel::crossplatform::TextFileOutput out;
    Source().SaveToText(out);
    // The text is made once, outside the loop; each pass then times both parsing it and loading
    // from the result.
    const std::string text = out.getText();
    Environment env;
    for (auto _ : state)
    {
        orvel::crossplatform::TextFileInput in;
        in.LoadFromText(text);
        CheckLoaded(state, env.LoadFromText(in), env);
    }
}
BENCHMARK(BM_TextLoad)->Unit(benchmark::kMillisecond);

// The recovery copy written and read back: text out, parse, load.
void BM_TextRoundTrip(benchmark::State& state)
{
    // Starts from a loaded copy, so the shared sequence is never written to by the loads below.
    Environment env;
    {
        orvel::crossplatform::TextFileOutput out;
        Source().SaveToText(out);
        orvel::crossplatform::TextFileInput in;
        in.LoadFromText(out.getText());
        env.LoadFromText(in);
    }
    for (auto _ : state)
    {
        orvel::crossplatform::TextFileOutput out;
        env.SaveToText(out);
        orvel::crossplatform::TextFileInput in;
        in.LoadFromText(out.getText());
        CheckLoaded(state, env.LoadFromText(in), env);
    }
}
BENCHMARK(BM_TextRoundTrip)->Unit(benchmark::kMillisecond);
} // namespace
