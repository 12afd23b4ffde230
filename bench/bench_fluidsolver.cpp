// The fluid solver at the keyframer's default grid (128 x 128 x 16): one step of a minute with two
// tools at work (25 compute passes), and a reset (3 passes), each with the GPU waited for. The clouds
// it starts from are a slot of a default sequence that the generator filled.
#include "clouds/volume/basegpucloudgenerator.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/base/runtimeerror.h"
#include "bench/headlessplatform.h"
#include "platform/opengl/renderplatform.h"
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <iostream>
#include <map>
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

// A keyframer with its default grid and two keyframes of the default values, the first slot filled
// into the texture the solver starts from, and the solver reset on it.
struct Scene
{
    clouds::CloudKeyframer keyframer{nullptr, false};
    clouds::BaseGpuCloudGenerator generator;
    std::unique_ptr<Texture> clouds[3];
    clouds::GpuCloudsParameters parameters;
    clouds::CloudSimulationParameters simulation;

    explicit Scene(RenderPlatform* p)
    {
        for (float t : {0.0f, 1.0f})
            keyframer.InsertKeyframe(t);
        std::ostringstream quiet;
        std::streambuf* out = std::cout.rdbuf(quiet.rdbuf());
        keyframer.Update(0.3f);
        std::cout.rdbuf(out);
        Texture* raw[3];
        for (int i = 0; i < 3; ++i)
        {
            clouds[i].reset(p->CreateTexture("Clouds: keyframe"));
            raw[i] = clouds[i].get();
        }
        generator.RestoreDeviceObjects(p);
        generator.SetDirectTargets(raw);
        const int slot = keyframer.GetTextureCycle() % 3;
        clouds::GpuCloudsParameters fill = keyframer.GetGpuCloudsParameters(0);
        fill.fillFraction = 1.0f;
        generator.Update(p->GetImmediateContext(), slot, fill, nullptr);
        parameters = keyframer.GetGpuSimulationParameters();
        simulation.vorticityConfinement = 0.3f;
        simulation.viscosity = 1.0f;
        generator.SimulationStep(p->GetImmediateContext(), parameters, Target(), 60.0f / 86400.0f, true,
                                 simulation, {});
        glFinish();
    }
    ~Scene() { generator.InvalidateDeviceObjects(); }
    Texture* Target() { return clouds[keyframer.GetTextureCycle() % 3].get(); }
    std::map<int, clouds::CloudAffector> Tools(int frame) const
    {
        const vec3 centre(parameters.origin.x / 1000.0f + parameters.extents.x / 2000.0f,
                          parameters.origin.y / 1000.0f + parameters.extents.y / 2000.0f,
                          parameters.origin.z / 1000.0f);
        clouds::CloudAffector drag{}, vortex{};
        drag.position = vec3(centre.x + 0.01f * float(frame % 100), centre.y, centre.z);
        drag.type = 1;
        drag.motion = vec3(1000.0f, 0.0f, 25.0f);
        drag.strength = 1.0f;
        drag.size = 3.0f;
        vortex.position = vec3(centre.x - 8.0f, centre.y + 5.0f, centre.z);
        vortex.type = 2;
        vortex.strength = 1.0f;
        vortex.size = 5.0f;
        return {{1, drag}, {2, vortex}};
    }
};

void BM_SimulationStep(benchmark::State& state)
{
    auto* p = Platform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return;
    }
    Scene scene(p);
    DeviceContext& ctx = p->GetImmediateContext();
    int frame = 0;
    for (auto _ : state)
    {
        scene.generator.SimulationStep(ctx, scene.parameters, scene.Target(), 60.0f / 86400.0f, false,
                                       scene.simulation, scene.Tools(frame++));
        glFinish();
    }
    const int* g = scene.parameters.densityGrid;
    state.counters["cells"] = double(g[0]) * g[1] * g[2];
}
BENCHMARK(BM_SimulationStep)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SimulationReset(benchmark::State& state)
{
    auto* p = Platform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return;
    }
    Scene scene(p);
    DeviceContext& ctx = p->GetImmediateContext();
    for (auto _ : state)
    {
        scene.generator.SimulationStep(ctx, scene.parameters, scene.Target(), 60.0f / 86400.0f, true,
                                       scene.simulation, {});
        glFinish();
    }
}
BENCHMARK(BM_SimulationReset)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
