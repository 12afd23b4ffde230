// The sky's GPU work per frame and per change, and its CPU light queries. Each GPU iteration is waited
// for with glFinish. The sky's clock moves a little every iteration, so that nothing is served from a
// table of the previous frame.
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/camera.h"
#include "bench/headlessplatform.h"
#include "platform/opengl/renderplatform.h"
#include "platform/sky/baseatmosphericsrenderer.h"
#include "platform/sky/baseskyrenderer.h"
#include "platform/sky/skykeyframer.h"
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <memory>

using namespace orvel;
using namespace orvel::crossplatform;
using namespace orvel::sky;

namespace
{
opengl::RenderPlatform* Platform()
{
    return bench::HeadlessPlatform();
}

// A keyframer at mid-morning, a sky and an atmospherics renderer, and a 1280 x 720 view of the horizon.
struct Scene
{
    explicit Scene(opengl::RenderPlatform* p) : platform(p)
    {
        keyframer = std::make_unique<SkyKeyframer>(nullptr, nullptr, 32, 32, 300.0f);
        keyframer->SetTime(0.4);
        keyframer->Update();
        sky = std::make_unique<BaseSkyRenderer>(keyframer.get(), nullptr);
        sky->RestoreDeviceObjects(p);
        atmospherics = std::make_unique<BaseAtmosphericsRenderer>(nullptr);
        atmospherics->RestoreDeviceObjects(p);
        atmospherics->SetSkyInterface(keyframer.get());
        target.reset(p->CreateTexture("bench target"));
        target->EnsureTexture2DSizeAndFormat(p, 1280, 720, RGBA_16_FLOAT, false, true);
        Camera camera;
        camera.SetPosition(math::Vector3(0.0f, 0.0f, 200.0f));
        camera.LookInDirection(math::Vector3(0.0f, 1.0f, 0.1f));
        ViewStruct& v = p->GetImmediateContext().viewStruct;
        v.view_id = 0;
        v.view = camera.MakeViewMatrix();
        v.proj = camera.MakeDepthReversedProjectionMatrix(1280.0f / 720.0f);
        v.Init();
        Step();
        glFinish();
    }
    // The background drawn over the whole target.
    void Background()
    {
        DeviceContext& ctx = platform->GetImmediateContext();
        target->ActivateRenderTarget(ctx);
        sky->RenderBackgroundCubemap(ctx, ctx.viewStruct, nullptr, Float4{0, 0, 1, 1}, 1.0f);
        target->DeactivateRenderTarget(ctx);
    }
    // Moves the clock by a minute and runs the per-frame updates.
    void Step()
    {
        keyframer->TimeStep(1.0f / 1440.0f);
        keyframer->Update();
        DeviceContext& ctx = platform->GetImmediateContext();
        sky->PreRenderUpdate(ctx);
        atmospherics->PreRenderUpdate(ctx);
    }
    opengl::RenderPlatform* platform;
    std::unique_ptr<SkyKeyframer> keyframer;
    std::unique_ptr<BaseSkyRenderer> sky;
    std::unique_ptr<BaseAtmosphericsRenderer> atmospherics;
    std::unique_ptr<Texture> target;
};

Scene* GetScene(benchmark::State& state)
{
    static std::unique_ptr<Scene> scene;
    auto* p = Platform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return nullptr;
    }
    if (!scene)
        scene = std::make_unique<Scene>(p);
    return scene.get();
}

// What one view costs per frame: its sky-view table, its scattering volume and the background drawn over
// 1280 x 720 (the light table and the fades come with the frame too).
void BM_SkyFrameOfOneView(benchmark::State& state)
{
    Scene* s = GetScene(state);
    if (!s)
        return;
    DeviceContext& ctx = s->platform->GetImmediateContext();
    for (auto _ : state)
    {
        s->Step();
        s->sky->Render2DFades(ctx, 32, 32);
        s->atmospherics->RenderLightspaceScatteringVolume(ctx, false, nullptr, nullptr, nullptr, false);
        s->Background();
        glFinish();
    }
}
BENCHMARK(BM_SkyFrameOfOneView)->Unit(benchmark::kMillisecond)->UseRealTime();

// The parts: the sky-view table alone (with the fades), the scattering volume, the background pass.
void BM_SkyViewTableAndFades(benchmark::State& state)
{
    Scene* s = GetScene(state);
    if (!s)
        return;
    DeviceContext& ctx = s->platform->GetImmediateContext();
    for (auto _ : state)
    {
        s->Step();
        s->sky->Render2DFades(ctx, 32, 32);
        glFinish();
    }
}
BENCHMARK(BM_SkyViewTableAndFades)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScatteringVolume(benchmark::State& state)
{
    Scene* s = GetScene(state);
    if (!s)
        return;
    DeviceContext& ctx = s->platform->GetImmediateContext();
    const bool low = state.range(0) != 0;
    for (auto _ : state)
    {
        s->atmospherics->RenderLightspaceScatteringVolume(ctx, low, nullptr, nullptr, nullptr, false);
        glFinish();
    }
}
BENCHMARK(BM_ScatteringVolume)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Background1280x720(benchmark::State& state)
{
    Scene* s = GetScene(state);
    if (!s)
        return;
    DeviceContext& ctx = s->platform->GetImmediateContext();
    s->sky->Render2DFades(ctx, 32, 32);
    for (auto _ : state)
    {
        s->Background();
        glFinish();
    }
}
BENCHMARK(BM_Background1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

// Rebuilding the transmittance and multiple-scattering tables after the atmosphere changed.
void BM_TableRebuild(benchmark::State& state)
{
    Scene* s = GetScene(state);
    if (!s)
        return;
    DeviceContext& ctx = s->platform->GetImmediateContext();
    for (auto _ : state)
    {
        s->sky->ReloadTextures();
        s->sky->PreRenderUpdate(ctx);
        glFinish();
    }
}
BENCHMARK(BM_TableRebuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// The CPU: a lighting query whose time moves (sun, moon and ambient), and the keyframer's tables when
// the haze moves by a step.
void BM_LightingQueryCpu(benchmark::State& state)
{
    SkyKeyframer keyframer(nullptr, nullptr, 32, 32, 300.0f);
    BaseSkyRenderer sky(&keyframer, nullptr);
    keyframer.SetTime(0.4);
    keyframer.Update();
    sky.GetLightingQuery(0, math::Vector3(0.0f, 0.0f, 100.0f));
    for (auto _ : state)
    {
        keyframer.TimeStep(1.0f / 1440.0f);
        benchmark::DoNotOptimize(sky.GetLightingQuery(0, math::Vector3(0.0f, 0.0f, 100.0f)));
    }
}
BENCHMARK(BM_LightingQueryCpu)->Unit(benchmark::kMillisecond);

void BM_CpuAtmosphereTables(benchmark::State& state)
{
    for (auto _ : state)
    {
        Atmosphere a;
        a.BuildTables(8, 8, 24);
        benchmark::DoNotOptimize(a.Psi(6361.0, 0.5));
    }
}
BENCHMARK(BM_CpuAtmosphereTables)->Unit(benchmark::kMillisecond);
} // namespace
