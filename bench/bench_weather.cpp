// The weather renderer's frame at 1280 x 720 on the headless OpenGL device: each iteration is one
// PreRenderUpdate and one Render of one view with the frame renderer's sky-pass mode (background, stars,
// sun, planets, clouds with depth blending, precipitation), waited for with glFinish. The environment is the
// default one at noon with one cloud keyframe on a 64 x 64 x 24 grid, seen from 500 m looking towards the
// sun, 20 degrees up, over a scene depth whose lower quarter is a surface 3 km away. Warm-up frames let the
// GPU generator fill the keyframe volumes first. Printed: the frame time, then each stage of the frame run
// once on its own and waited for (the profiling stages of Render; llvmpipe's GPU timer queries do not tell
// them apart, as it draws at the flush).
// Run with LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe EGL_PLATFORM=surfaceless LP_NUM_THREADS=8.
#include "clouds/weather/baseweatherrenderer.h"

#include "bench/headlessplatform.h"
#include "clouds/keyframes/cloudkeyframe.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/cubemaths.h"
#include "clouds/render/basecloudrenderer.h"
#include "clouds/render/tworesframebuffer.h"
#include "platform/sky/baseatmosphericsrenderer.h"
#include "platform/sky/baseskyrenderer.h"
#include "platform/opengl/renderplatform.h"
#include "platform/sky/skykeyframer.h"
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;
using namespace orvel::crossplatform;

namespace
{
constexpr int kWidth = 1280, kHeight = 720;
constexpr int kWarmUpFrames = 12;

void BM_WeatherFrame(benchmark::State& state)
{
    auto* p = bench::HeadlessPlatform({}, {"textures"});
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return;
    }
    DeviceContext& ctx = p->GetImmediateContext();
    Environment env;
    CloudKeyframer& k = *env.cloudKeyframer;
    k.GetCloudGridInterface()->SetGrid(64, 64, 24);
    CloudKeyframe* key = k.InsertKeyframe(0.5f);
    key->cloudiness = 0.6f;
    key->cloudBase = 1.5f;
    key->cloudHeight = 3.0f;
    key->cloudWidth = 30.0f;
    env.skyKeyframer->SetTime(0.5f);
    env.Update();
    BaseWeatherRenderer weather(&env, nullptr);
    weather.RestoreDeviceObjects(p);

    std::unique_ptr<Texture> target(p->CreateTexture("weather target"));
    target->EnsureTexture2DSizeAndFormat(p, kWidth, kHeight, RGBA_16_FLOAT, false, true);
    std::unique_ptr<Texture> depth(p->CreateTexture("weather depth"));
    depth->EnsureTexture2DSizeAndFormat(p, kWidth, kHeight, R_32_FLOAT, false, true);

    const sky::float4 sun = env.skyKeyframer->GetBaseSkyInterface()->GetDirectionToSun();
    const float azimuth = std::atan2(sun.x, sun.y), up = 0.35f;
    Camera camera;
    camera.SetPosition(math::Vector3(0.0f, 0.0f, 500.0f));
    camera.LookInDirection(math::Vector3(std::sin(azimuth) * std::cos(up), std::cos(azimuth) * std::cos(up), std::sin(up)));
    camera.SetHorizontalFieldOfViewDegrees(75.0f);
    ctx.viewStruct.view_id = 1;
    ctx.viewStruct.view = camera.MakeViewMatrix();
    ctx.viewStruct.proj = camera.MakeDepthReversedProjectionMatrix(float(kWidth) / kHeight);
    ctx.viewStruct.Init();
    std::vector<float> d(size_t(kWidth) * kHeight, 0.0f);
    std::fill(d.begin(), d.begin() + size_t(kHeight / 4) * kWidth, GetDepthAtDistance(3000.0f, ctx.viewStruct.proj));
    depth->SetTexels(ctx, d.data(), 0, kWidth * kHeight);

    const ZenthraRenderMode mode = ZenthraRenderMode(6776 + 256);
    float realTime = 1.0f;
    auto frame = [&]() {
        weather.PreRenderUpdate(ctx, realTime);
        target->ActivateRenderTarget(ctx);
        weather.Render(ctx, ctx.viewStruct, mode, 1.0f, 1.0f, depth.get(), nullptr, nullptr, nullptr, vec3(0.3f, 0.3f, 0.3f), 0);
        target->DeactivateRenderTarget(ctx);
        glFinish();
        realTime += 1.0f / 60.0f;
    };
    for (int i = 0; i < kWarmUpFrames; ++i)
        frame();
    for (auto _ : state)
        frame();


    // The stages one by one, each waited for: what a frame spends where.
    auto timed = [&](const char* name, auto&& stage) {
        glFinish();
        const auto t0 = std::chrono::steady_clock::now();
        stage();
        glFinish();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        std::printf("  %-44s %8.2f ms\n", name, ms);
        state.counters[std::string(name) + "_ms"] = ms;
    };
    sky::BaseAtmosphericsRenderer* atmospherics = weather.GetBaseAtmosphericsRenderer();
    sky::BaseSkyRenderer* skyRenderer = weather.GetBaseSkyRenderer();
    TwoResFramebuffer* fb = weather.GetFramebuffer(1);
    const vec4 whole(0.0f, 0.0f, 1.0f, 1.0f);
    std::printf("BM_WeatherFrame stages at %d x %d:\n", kWidth, kHeight);
    timed("PreRenderUpdate", [&] { weather.PreRenderUpdate(ctx, realTime); });
    timed("Render (whole view)", [&] {
        target->ActivateRenderTarget(ctx);
        weather.Render(ctx, ctx.viewStruct, mode, 1.0f, 1.0f, depth.get(), nullptr, nullptr, nullptr, vec3(), 0);
        target->DeactivateRenderTarget(ctx);
    });
    timed("Render2DFades", [&] {
        skyRenderer->Render2DFades(ctx, env.skyKeyframer->GetNumDistances(), env.skyKeyframer->GetNumElevations());
    });
    timed("RenderLightspaceScatteringVolume", [&] {
        atmospherics->RenderLightspaceScatteringVolume(ctx, false, skyRenderer->GetLocalFadeTextures(1),
                                                       fb->GetCombinedDepthTexture(-1), fb->GetUpdateTexture(1), true);
    });
    timed("BaseCloudRenderer::Render (low resolution)", [&] {
        weather.GetBaseCloudRenderer()->Render(ctx, 1.0f, mode, NearFarPass::BOTH, fb->GetCombinedDepthTexture(-1),
                                               atmospherics->GetScatteringVolume(1), true, whole,
                                               fb->GetAmortizationStruct(), fb, skyRenderer->GetLocalFadeTextures(1));
    });
    target->ActivateRenderTarget(ctx);
    timed("RenderCelestialBackground", [&] {
        weather.RenderCelestialBackground(ctx, ctx.viewStruct, mode, depth.get(), whole, 1.0f);
    });
    timed("CompositeCloudsToScreen", [&] {
        weather.CompositeCloudsToScreen(ctx, ctx.viewStruct, mode, 1.0f, 1.0f, true, depth.get(), whole, false,
                                        vec3());
    });
    timed("RenderPrecipitation", [&] {
        weather.RenderPrecipitation(ctx, depth.get(), nullptr, whole, vec3(1.0f, 1.0f, 1.0f), vec3(), false);
    });
    target->DeactivateRenderTarget(ctx);
    weather.InvalidateDeviceObjects();
}
BENCHMARK(BM_WeatherFrame)->Unit(benchmark::kMillisecond)->Iterations(10);
} // namespace

BENCHMARK_MAIN();
