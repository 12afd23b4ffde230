// The frame time of the precipitation and lightning renderers at 1280 x 720. Each iteration draws one
// frame of one view into the target and waits for the GPU with glFinish, so the figure is what the frame
// costs on the device.
//
//   BM_Rain/N, BM_Snow/N     N particles at full intensity (6 N vertices, one draw)
//   BM_Lightning/L/B         a strike of L levels with B branches per branch point: L compute passes, the
//                            main channel's draw and B + B^2 + ... + B^(L-1) branch draws
#include "clouds/weather/baselightningrenderer.h"
#include "clouds/weather/baseprecipitationrenderer.h"
#include "clouds/keyframes/cloudkeyframe.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/cubemaths.h"
#include "bench/headlessplatform.h"
#include "platform/opengl/renderplatform.h"
#include "platform/sky/baseskyinterface.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;
using namespace orvel::crossplatform;

namespace
{
constexpr int kWidth = 1280;
constexpr int kHeight = 720;

opengl::RenderPlatform* Platform()
{
    return bench::HeadlessPlatform();
}

// Daylight from high in the south-east, a blue-white sky; the clock stands still.
struct DaySky : sky::BaseSkyInterface
{
    sky::float4 direction{0.3f, -0.3f, 0.9f};
    float GetTime() const override { return 0.5f; }
    sky::float4 GetDirectionToLight(float, float) const override { return direction; }
    sky::float4 GetDirectionAtAltitude(float) const override { return direction; }
    sky::float4 GetDirectionToSun() const override { return direction; }
    sky::float4 GetDirectionToMoon() const override { return direction; }
    float GetSkyBrightness() const override { return 1.0f; }
    sky::float4 GetSkyColour() const override { return {}; }
    std::pair<float, float> GetAltitudeRangeKm() const override { return {100.0f, 0.0f}; }
    sky::float4 GetWavelengthsNm() const override { return {650.0f, 550.0f, 450.0f}; }
    float GetTemperatureKelvin(float altitudeKm) const override { return 288.0f - 6.5f * altitudeKm; }
    sky::float4 GetLightColour(float) const override { return {1.0f, 1.0f, 1.0f, 1.0f}; }
    sky::float4 GetAmbientColour(float) const override { return {2.0f, 2.2f, 2.6f, 1.0f}; }
    sky::float4 GetSunlight(float, float) const override { return {1.0f, 1.0f, 1.0f, 1.0f}; }
    sky::float4 GetIsotropicInscatter(float, float, float) const override { return {}; }
};

// A 1280 x 720 RGBA16F target, a scene depth 300 m away everywhere (reversed depth) and a view looking north from 2 m up.
struct Frame
{
    explicit Frame(opengl::RenderPlatform* p) : platform(p)
    {
        target.reset(p->CreateTexture("bench target"));
        target->EnsureTexture2DSizeAndFormat(p, kWidth, kHeight, RGBA_16_FLOAT, false, true);
        Camera camera;
        camera.SetPosition(math::Vector3(0.0f, 0.0f, 2.0f));
        camera.LookInDirection(math::Vector3(0.0f, 1.0f, 0.05f));
        ViewStruct& v = p->GetImmediateContext().viewStruct;
        v.view_id = 0;
        v.view = camera.MakeViewMatrix();
        v.proj = camera.MakeDepthReversedProjectionMatrix(float(kWidth) / float(kHeight));
        v.Init();
        depth.reset(p->CreateTexture("bench depth"));
        depth->EnsureTexture2DSizeAndFormat(p, kWidth, kHeight, R_32_FLOAT, false, true);
        std::vector<float> d((size_t)kWidth * kHeight, GetDepthAtDistance(300.0f, v.proj));
        depth->SetTexels(p->GetImmediateContext(), d.data(), 0, kWidth * kHeight);
    }
    // The target is cleared once: what a frame costs is the renderer's drawing, not the clear.
    DeviceContext& Begin()
    {
        DeviceContext& ctx = platform->GetImmediateContext();
        ++ctx.frame_number;
        if (!cleared)
            platform->ClearTexture(ctx, target.get(), Float4{0.0f, 0.0f, 0.0f, 0.0f});
        cleared = true;
        target->ActivateRenderTarget(ctx);
        return ctx;
    }
    void End(DeviceContext& ctx)
    {
        target->DeactivateRenderTarget(ctx);
        glFinish();
    }
    opengl::RenderPlatform* platform;
    std::unique_ptr<Texture> target;
    std::unique_ptr<Texture> depth;
    bool cleared = false;
};

Frame* GetFrame(benchmark::State& state)
{
    static std::unique_ptr<Frame> frame;
    opengl::RenderPlatform* p = Platform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return nullptr;
    }
    if (!frame)
        frame = std::make_unique<Frame>(p);
    return frame.get();
}

// Rain or snow of `particles` particles in a 30 m zone, the smoothed intensity settled at 1 first.
void Precipitation(benchmark::State& state, float rainToSnow)
{
    Frame* f = GetFrame(state);
    if (!f)
        return;
    DaySky sky;
    BasePrecipitationRenderer rain;
    rain.SetBaseSkyInterface(&sky);
    rain.RestoreDeviceObjects(f->platform);
    rain.SetMaxParticles(static_cast<int>(state.range(0)));
    rain.SetRainToSnow(rainToSnow);
    rain.SetWind(5.0f, 45.0f);
    float time = 1.0f;
    auto frame = [&] {
        DeviceContext& ctx = f->Begin();
        rain.SetIntensity(1.0f);
        rain.PreRenderUpdate(ctx, 1.0f / 60.0f);
        rain.Render(ctx, f->depth.get(), nullptr, 300000.0f, vec4(0.0f, 0.0f, 1.0f, 1.0f), vec3(1.0f, 1.0f, 1.0f),
                    vec3(0.01f, 0.01f, 0.01f), RAIN_METHOD_NO_CUBEMAP, time, false);
        time += 1.0f / 60.0f;
        f->End(ctx);
    };
    for (int i = 0; i < 40; ++i)
        frame();
    for (auto _ : state)
        frame();
    state.counters["particles"] = static_cast<double>(state.range(0));
    rain.InvalidateDeviceObjects();
}

void BM_Rain(benchmark::State& state)
{
    Precipitation(state, 0.0f);
}
BENCHMARK(BM_Rain)->Arg(10000)->Arg(21600)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Snow(benchmark::State& state)
{
    Precipitation(state, 1.0f);
}
BENCHMARK(BM_Snow)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A strike of a storm in progress for the whole run, 2 km north, from inside the cloud to the ground; the
// storm's shape as the arguments say (the storm's defaults are 2 levels of 2 branches).
void BM_Lightning(benchmark::State& state)
{
    Frame* f = GetFrame(state);
    if (!f)
        return;
    DaySky sky;
    CloudKeyframer keyframer(nullptr, false);
    CloudKeyframe* k = static_cast<CloudKeyframe*>(keyframer.InsertKeyframe(0.0f));
    k->cloudiness = 1.0f;
    k->cloudBase = 1.0f;
    k->cloudHeight = 2.0f;
    {
        // The keyframer reports its first update on the standard output.
        std::ostringstream quiet;
        std::streambuf* previous = std::cout.rdbuf(quiet.rdbuf());
        keyframer.Update(sky.GetTime());
        std::cout.rdbuf(previous);
    }
    CloudKeyframer::Storm* storm = keyframer.AddStorm(0.0f, 1.0f, vec2(), 5.0f);
    storm->numLevels = static_cast<int>(state.range(0));
    storm->numBranches = static_cast<int>(state.range(1));
    storm->strikeThicknessMetres = 0.5f;
    // Lasting the whole run, its flash over: fully grown.
    storm->SpawnStrike(0.0f, vec3(0.0f, 2000.0f, 1200.0f), vec3(300.0f, 2000.0f, 0.0f), 1.0f, vec3(), false,
                       1.0e6f, 0.1f);

    BaseLightningRenderer lightning(&sky);
    lightning.RestoreDeviceObjects(f->platform);
    TransparencyAtmospherics ta;
    float realTime = 0.5f;
    auto frame = [&] {
        DeviceContext& ctx = f->Begin();
        lightning.PreRenderUpdate(ctx, realTime);
        lightning.Render(ctx, &keyframer, f->depth.get(), vec4(0.0f, 0.0f, 1.0f, 1.0f), ta, 1.0f);
        realTime += 1.0f / 60.0f;
        f->End(ctx);
    };
    frame();
    if (keyframer.GetLightningProperties(sky.GetTime(), realTime).numLevels == 0)
    {
        state.SkipWithError("the storm has no strike in progress");
        return;
    }
    for (auto _ : state)
        frame();
    // One draw per branch: B + B^2 + ... + B^(L-1), besides the main channel's.
    long branchDraws = 0, power = 1;
    for (int level = 1; level < storm->numLevels; ++level)
        branchDraws += (power *= storm->numBranches);
    state.counters["branch_draws"] = static_cast<double>(branchDraws);
    lightning.InvalidateDeviceObjects();
}
BENCHMARK(BM_Lightning)
    ->Args({2, 2})
    ->Args({3, 4})
    ->Args({5, 12})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
} // namespace
