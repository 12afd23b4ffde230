// One whole frame of one 1280 x 720 view through the frame renderer on the headless OpenGL device: the sky
// with the sun 30 degrees up, volumetric clouds at their default settings, a visible 2D cloud layer, rain
// of 10,000 particles from a raining keyframe whose region is centred on the camera, the terrain, the glass
// test sphere and the HDR pass. The camera is 500 m up, looking north 10 degrees above the horizon. After
// 20 warm-up frames each iteration renders one frame and waits for the GPU; at the end the newest frame
// the GPU profiler has timed is printed stage by stage, and its top-level stages become counters (ms).
// Run with LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe EGL_PLATFORM=surfaceless LP_NUM_THREADS=8.
#include "bench/headlessplatform.h"
#include "clouds/keyframes/cloudkeyframe.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "clouds/weather/zenthrarenderer.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/crossplatform/texture.h"
#include "platform/sky/skykeyframer.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <cmath>
#include <cstdio>
#include <memory>

using namespace orvel;
using namespace orvel::clouds;

namespace
{
constexpr int kWidth = 1280, kHeight = 720;
constexpr int kWarmUpFrames = 20;
constexpr int kRainParticles = 10000;

// The sky time (days) in [0.25, 0.5] at which the sun stands `degrees` above the horizon.
double TimeOfSunElevation(sky::SkyKeyframer& sky, float degrees)
{
    const float target = std::sin(degrees * 3.14159265f / 180.0f);
    double lo = 0.25, hi = 0.5;
    for (int i = 0; i < 40; ++i)
    {
        const double mid = 0.5 * (lo + hi);
        (sky.GetSunDirection(mid).z < target ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// Rain everywhere the layer's keyframes say, in a region of 5 km about the origin (under the camera).
void MakeItRain(CloudKeyframer& clouds)
{
    for (int i = 0; i < clouds.GetNumKeyframes(); ++i)
    {
        CloudKeyframe* k = static_cast<CloudKeyframe*>(clouds.GetKeyframe(i));
        k->precipitation = 1.0f;
        k->precipitationRegion.regional = true;
        k->precipitationRegion.rainCentreKm = vec2(0.0f, 0.0f);
        k->precipitationRegion.rainRadiusKm = 5.0f;
    }
    clouds.SetMaxPrecipitationParticles(kRainParticles);
}

void Finish()
{
    glFinish();
}

void BM_Frame(benchmark::State& state)
{
    opengl::RenderPlatform* platform = bench::HeadlessPlatform({}, {"textures"});
    if (!platform)
    {
        state.SkipWithError("no OpenGL 4.5 device");
        return;
    }
    crossplatform::DeviceContext& ctx = platform->GetImmediateContext();
    Environment env;
    env.skyKeyframer->SetTime(TimeOfSunElevation(*env.skyKeyframer, 30.0f));
    MakeItRain(*env.cloudKeyframer);
    env.cloud2DKeyframer->SetVisible(true);
    env.Update();

    crossplatform::Camera camera;
    camera.SetPosition(math::Vector3(0.0f, 0.0f, 500.0f));
    const float up = std::tan(10.0f * 3.14159265f / 180.0f);
    camera.LookInDirection(math::Vector3(0.0f, 1.0f, up));

    auto renderer = std::make_unique<ZenthraRenderer>(&env, nullptr, nullptr, true);
    renderer->RestoreDeviceObjects(platform);
    const int view = renderer->AddView(false);
    renderer->SetCamera(view, &camera);

    std::unique_ptr<crossplatform::Texture> screen(platform->CreateTexture("screen"));
    screen->EnsureTexture2DSizeAndFormat(platform, kWidth, kHeight, crossplatform::RGBA_8_UNORM, false, true);
    int frame = 0;
    auto renderFrame = [&] {
        env.Update();
        ctx.viewStruct.view_id = view;
        ctx.frame_number = frame;
        screen->ActivateRenderTarget(ctx);
        renderer->Render(ctx);
        screen->DeactivateRenderTarget(ctx);
        renderer->SetFrameNumber(++frame);
        Finish();
    };
    for (int i = 0; i < kWarmUpFrames; ++i)
        renderFrame();
    for (auto _ : state)
        renderFrame();

    // A few more frames so that the profiler's newest completed frame is one of the measured kind.
    for (int i = 0; i < 4; ++i)
        renderFrame();
    crossplatform::GpuProfilingInterface* profiler = platform->GetGpuProfiler();
    if (profiler)
    {
        std::printf("GPU stages of one frame (ms):\n%s", profiler->GetDebugText().c_str());
        for (const crossplatform::GpuProfileResult& r : profiler->GetResults())
            if (r.level <= 1)
                state.counters[r.name + "_ms"] = r.milliseconds;
    }
    state.counters["fps"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    renderer.reset();
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
} // namespace
