// One whole frame of one 1280 x 720 view through the frame renderer on the headless OpenGL device, the
// frame a user sees: the sky at noon, volumetric clouds at their default settings from one keyframe whose
// clouds cover about half the sky, a visible 2D cloud layer with a keyframe of its own, rain of 10,000
// particles from the raining keyframe whose region is centred on the origin (the camera moves to the nearest
// place under raining cloud that the warm-up finds), the terrain, the glass test
// sphere and the HDR pass. The camera is 500 m up, looking north 10 degrees above the horizon. After 20
// warm-up frames each iteration renders one frame and waits for the GPU. Then one more frame is drawn with
// the GPU profiler's finish switch on (each stage waits for the GPU at its start and end, so that a
// software rasteriser's stage times are true) and printed stage by stage; its stages of levels 0 to 2
// become counters (ms). The frame is written to bench_frame.png in the working folder.
// Run with LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe EGL_PLATFORM=surfaceless LP_NUM_THREADS=8.
#include "bench/headlessplatform.h"
#include "clouds/keyframes/cloudkeyframe.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "clouds/render/basecloudrenderer.h"
#include "clouds/weather/baseweatherrenderer.h"
#include "clouds/weather/zenthrarenderer.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/crossplatform/texture.h"
#include "platform/sky/skykeyframer.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;

namespace
{
constexpr int kWidth = 1280, kHeight = 720;
constexpr int kWarmUpFrames = 20;
constexpr int kProfiledFrames = 8;
constexpr int kRainParticles = 10000;

// The clouds of the frame: one keyframe of the default kind, cloudiness 0.4, which covers about half the
// sky seen from the camera.
void MakeClouds(CloudKeyframer& clouds)
{
    CloudKeyframe* k = clouds.InsertKeyframe(0.5f);
    k->cloudiness = 0.4f;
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
    env.skyKeyframer->SetTime(0.5);
    MakeClouds(*env.cloudKeyframer);
    MakeItRain(*env.cloudKeyframer);
    env.cloud2DKeyframer->InsertKeyframe(0.5f);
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
    // Rain falls only under cloud thick enough for it: during the warm-up the cloud renderer's queries look
    // for such a place in the raining region, and the camera moves to the nearest one found (keeping its
    // height and direction), so that the rain falls around it.
    BaseCloudRenderer* clouds = renderer->GetOrvelWeatherRenderer() ? renderer->GetOrvelWeatherRenderer()->GetBaseCloudRenderer() : nullptr;
    constexpr int kQueryBase = 4700, kQuerySide = 9;
    auto candidateKm = [](int i) { return vec3(float(i % kQuerySide - kQuerySide / 2) * 0.5f, float(i / kQuerySide - kQuerySide / 2) * 0.5f, 0.5f); };
    for (int i = 0; i < kWarmUpFrames; ++i)
    {
        if (clouds)
            for (int q = 0; q < kQuerySide * kQuerySide; ++q)
                clouds->GetPointQuery(kQueryBase + q, candidateKm(q));
        renderFrame();
    }
    int under = -1;
    for (int q = 0; clouds && q < kQuerySide * kQuerySide; ++q)
    {
        const VolumeQueryResult r = clouds->GetPointQuery(kQueryBase + q);
        const vec3 p = candidateKm(q);
        if (r.valid && r.precipitationFactor > 0.5f &&
            (under < 0 || length(p) < length(candidateKm(under))))
            under = q;
    }
    if (under >= 0)
    {
        const vec3 p = candidateKm(under);
        camera.SetPosition(math::Vector3(p.x * 1000.0f, p.y * 1000.0f, 500.0f));
        for (int i = 0; i < kWarmUpFrames; ++i)
            renderFrame();
    }
    std::printf("camera at (%.1f, %.1f) km: %s\n", camera.GetPosition().x / 1000.0f, camera.GetPosition().y / 1000.0f,
                under >= 0 ? "under rain" : "no raining cloud found near the origin");
    // The main thread's own CPU time: what the driver and the renderer cost it, which the GPU's threads
    // wait on wherever the two do not overlap.
    double mainCpuSeconds = 0.0;
    for (auto _ : state)
    {
        timespec a{}, b{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        renderFrame();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        mainCpuSeconds += double(b.tv_sec - a.tv_sec) + 1e-9 * double(b.tv_nsec - a.tv_nsec);
    }
    state.counters["main_thread_cpu_ms"] = 1000.0 * mainCpuSeconds / double(std::max<int64_t>(state.iterations(), 1));

    // Frames with a finish at each stage's start and end: the stages' true times, each the shortest of
    // kProfiledFrames frames (on a shared machine a stage is slowed now and then, never sped up).
    crossplatform::GpuProfilingInterface* profiler = platform->GetGpuProfiler();
    if (profiler)
    {
        std::vector<crossplatform::GpuProfileResult> fastest;
        profiler->SetFinishAtStageEnds(true);
        for (int i = 0; i < kProfiledFrames; ++i)
        {
            renderFrame();
            const std::vector<crossplatform::GpuProfileResult> results = profiler->GetResults();
            if (fastest.empty())
                fastest = results;
            else
                for (size_t k = 0; k < fastest.size() && k < results.size(); ++k)
                    if (results[k].name == fastest[k].name)
                        fastest[k].milliseconds = std::min(fastest[k].milliseconds, results[k].milliseconds);
        }
        profiler->SetFinishAtStageEnds(false);
        std::printf("Stages, each finished at its start and end, the shortest of %d frames (ms):\n", kProfiledFrames);
        for (const crossplatform::GpuProfileResult& r : fastest)
        {
            const size_t dot = r.name.rfind('.');
            std::printf("%*s%s %.3f ms\n", 2 * r.level, "", r.name.substr(dot == std::string::npos ? 0 : dot + 1).c_str(),
                        r.milliseconds);
            if (r.level <= 2)
                state.counters[r.name + "_ms"] = r.milliseconds;
        }
    }
    platform->SaveTexture(screen.get(), "bench_frame.png", true);
    state.counters["fps"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    renderer.reset();
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(3.0);
} // namespace
