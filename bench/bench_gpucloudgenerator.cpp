// The GPU cloud generator at the keyframer's default grid (128 x 128 x 16): a complete fill of one
// texture slot (density, both relights and the transfer in one frame), also under a sun low enough that
// light space is sliced across the layer, and the cost per frame when the fill is spread over frames as
// playback spreads it.
#include "clouds/volume/basegpucloudgenerator.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/base/runtimeerror.h"
#include "bench/headlessplatform.h"
#include "platform/opengl/renderplatform.h"
#include "tests/clouds/volume/fixedsky.h"
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <memory>
#include <sstream>

using namespace orvel;
using namespace orvel::crossplatform;

namespace
{
opengl::RenderPlatform* Platform()
{
    return bench::HeadlessPlatform();
}

// The keyframer's default grid and settings with two keyframes of the default keyframe values, keyed
// at a time (lit from overhead when no sun elevation is given: no sky is attached then), and a
// generator with the three keyframe textures to fill.
struct Scene
{
    std::unique_ptr<test::FixedSky> sun;
    clouds::CloudKeyframer keyframer{nullptr, false};
    clouds::BaseGpuCloudGenerator generator;
    std::unique_ptr<Texture> targets[3];
    clouds::GpuCloudsParameters parameters[3];

    explicit Scene(RenderPlatform* p, float sunElevationDeg = -1.0f)
    {
        if (sunElevationDeg >= 0.0f)
        {
            const float e = sunElevationDeg * 3.14159265f / 180.0f;
            sun = std::make_unique<test::FixedSky>();
            sun->direction = sky::float4{std::cos(e), 0.0f, std::sin(e)};
            keyframer.SetSkyInterface(sun.get());
        }
        for (float t : {0.0f, 1.0f})
            keyframer.InsertKeyframe(t)->cloudiness = clouds::CloudKeyframe().cloudiness;
        std::ostringstream quiet;
        std::streambuf* out = std::cout.rdbuf(quiet.rdbuf());
        keyframer.Update(0.3f);
        std::cout.rdbuf(out);
        Texture* raw[3];
        for (int i = 0; i < 3; ++i)
        {
            targets[i].reset(p->CreateTexture("Clouds: keyframe"));
            raw[i] = targets[i].get();
        }
        generator.RestoreDeviceObjects(p);
        generator.SetDirectTargets(raw);
        for (int i = 0; i < 3; ++i)
            parameters[i] = keyframer.GetGpuCloudsParameters(i);
    }
    ~Scene() { generator.InvalidateDeviceObjects(); }
    int Slot(int i) { return (keyframer.GetTextureCycle() + i) % 3; }
};

// One slot filled from nothing in one frame, the GPU waited for, up to a fill fraction of Arg percent:
// 25 runs the density step alone, 50 adds the sky relight, 75 the light relight, 100 the transfer
// (the complete slot).
void BM_SlotFill(benchmark::State& state)
{
    auto* p = Platform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return;
    }
    Scene scene(p);
    DeviceContext& ctx = p->GetImmediateContext();
    clouds::GpuCloudsParameters params = scene.parameters[1];
    params.fillFraction = 1.0f;
    scene.generator.Update(ctx, scene.Slot(1), params, nullptr); // sizes the textures, uploads the noise
    glFinish();
    params.fillFraction = float(state.range(0)) / 100.0f;
    for (auto _ : state)
    {
        scene.generator.ResetChecksums();
        scene.generator.Update(ctx, scene.Slot(1), params, nullptr);
        glFinish();
    }
    const int* g = params.densityGrid;
    state.counters["texels"] = double(g[0]) * g[1] * g[2];
    state.counters["texels_per_s"] =
        benchmark::Counter(double(g[0]) * g[1] * g[2], benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_SlotFill)->Arg(25)->Arg(50)->Arg(75)->Arg(100)->Unit(benchmark::kMillisecond)->UseRealTime();

// A complete fill of one slot (as BM_SlotFill/100) with the sun Arg degrees up: below about 11.5 degrees
// light space is sliced across the layer and the transfer marches each texel's own ray towards the light.
void BM_SlotFillLowSun(benchmark::State& state)
{
    auto* p = Platform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return;
    }
    Scene scene(p, float(state.range(0)));
    DeviceContext& ctx = p->GetImmediateContext();
    clouds::GpuCloudsParameters params = scene.parameters[1];
    params.fillFraction = 1.0f;
    scene.generator.Update(ctx, scene.Slot(1), params, nullptr);
    glFinish();
    for (auto _ : state)
    {
        scene.generator.ResetChecksums();
        scene.generator.Update(ctx, scene.Slot(1), params, nullptr);
        glFinish();
    }
}
BENCHMARK(BM_SlotFillLowSun)->Arg(5)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame of the renderer's update: Update for the three slots, two of them complete and the third
// (the next subdivision) filling as its fraction grows by `step` a frame. With the editor's playback
// step of 0.01 days a frame and eight subdivisions a day, the next slot's progress grows by 0.08 a frame
// and its fill fraction (progress / 0.45) by about 0.18: the fill takes 6 frames (Arg 6). Arg 24 spreads
// it four times thinner. Reports the mean frame (the time) and the slowest frame (max_frame_ms).
void BM_FrameAtFillBudget(benchmark::State& state)
{
    auto* p = Platform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return;
    }
    Scene scene(p);
    DeviceContext& ctx = p->GetImmediateContext();
    const int frames = int(state.range(0));
    for (int i = 0; i < 3; ++i)
    {
        clouds::GpuCloudsParameters q = scene.parameters[i];
        q.fillFraction = 1.0f;
        scene.generator.Update(ctx, scene.Slot(i), q, nullptr);
    }
    glFinish();
    double slowest = 0.0;
    int frame = 0;
    for (auto _ : state)
    {
        // A new fill of the next slot (a new checksum) starts every `frames` frames.
        const unsigned fill = unsigned(frame / frames);
        const float fraction = float(frame % frames + 1) / float(frames);
        ++frame;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 3; ++i)
        {
            clouds::GpuCloudsParameters q = scene.parameters[i];
            q.fillFraction = i == 2 ? fraction : 1.0f;
            if (i == 2)
                q.checksum += 1 + fill;
            scene.generator.Update(ctx, scene.Slot(i), q, nullptr);
        }
        glFinish();
        slowest = std::max(slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["max_frame_ms"] = slowest;
    state.counters["frames_per_fill"] = frames;
}
BENCHMARK(BM_FrameAtFillBudget)->Arg(6)->Arg(24)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
