// A 128-texel light probe (4 mips, 3 bands) drawn through the weather renderer at noon, each iteration
// waited for with glFinish:
//   BM_ProbeSteadyUpdate      the update of a complete probe: one face, its mip copy, the harmonics
//   BM_ProbeCompleteUpdate    an update that draws all six faces with every mip, as a new probe's does
//   BM_SphericalHarmonics     the coefficients of the probe's cube map alone
#include "bench/headlessplatform.h"
#include "clouds/weather/baseweatherrenderer.h"
#include "clouds/weather/skylight.h"
#include "platform/crossplatform/framebuffer.h"
#include "platform/sky/skykeyframer.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <memory>

using namespace orvel;
using namespace orvel::clouds;
using namespace orvel::crossplatform;

namespace
{
struct ProbeRig
{
    BaseWeatherRenderer weather{nullptr, nullptr};
    Skylight probe;
    long long frame = 0;

    explicit ProbeRig(RenderPlatform* platform)
    {
        weather.RestoreDeviceObjects(platform);
        if (sky::SkyKeyframer* keyframer = weather.GetSkyKeyframer())
        {
            keyframer->SetTime(0.5);
            keyframer->Update();
        }
        probe.id = 3;
        probe.size = 128;
        probe.mips = 4;
        probe.bands = 3;
        probe.updatePeriod = 1;
        probe.RestoreDeviceObjects(platform);
    }
    void Update(RenderPlatform* platform)
    {
        DeviceContext ctx = platform->GetImmediateContext();
        ctx.frame_number = ++frame;
        weather.PreRenderUpdate(ctx, (float)frame);
        probe.Update(ctx, &weather);
    }
};

RenderPlatform* Platform(benchmark::State& state)
{
    RenderPlatform* p = bench::HeadlessPlatform({}, {"textures"});
    if (!p)
        state.SkipWithError("no headless OpenGL 4.5 context");
    return p;
}

void BM_ProbeSteadyUpdate(benchmark::State& state)
{
    RenderPlatform* p = Platform(state);
    if (!p)
        return;
    ProbeRig rig(p);
    for (int i = 0; i < 6; ++i)
        rig.Update(p); // complete
    glFinish();
    for (auto _ : state)
    {
        rig.Update(p);
        glFinish();
    }
}
BENCHMARK(BM_ProbeSteadyUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProbeCompleteUpdate(benchmark::State& state)
{
    RenderPlatform* p = Platform(state);
    if (!p)
        return;
    ProbeRig rig(p);
    rig.Update(p);
    glFinish();
    for (auto _ : state)
    {
        rig.probe.complete = false;
        rig.Update(p);
        glFinish();
    }
}
BENCHMARK(BM_ProbeCompleteUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SphericalHarmonics(benchmark::State& state)
{
    RenderPlatform* p = Platform(state);
    if (!p)
        return;
    ProbeRig rig(p);
    rig.Update(p);
    glFinish();
    SphericalHarmonics& sh = rig.probe.GetSphericalHarmonics();
    sh.SetBands(3);
    for (auto _ : state)
    {
        sh.CalcSphericalHarmonics(p->GetImmediateContext(), rig.probe.GetCubemapTexture());
        glFinish();
    }
}
BENCHMARK(BM_SphericalHarmonics)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
