// The cloud renderer's device objects at the default sizes: RestoreDeviceObjects alone (textures, both
// effects from the platform's compiled programs, samplers, states, the generator's resources), and
// RestoreDeviceObjects followed by the first generation of the noise volumes (random 4^3, edge noise 32^3
// with its mips, Perlin-Worley 128^3, Worley 32^3), the GPU waited for.
#include "clouds/render/basecloudrenderer.h"
#include "clouds/volume/basegpucloudgenerator.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/base/runtimeerror.h"
#include "bench/headlessplatform.h"
#include "platform/opengl/renderplatform.h"
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

using namespace orvel;
using namespace orvel::crossplatform;

namespace
{
opengl::RenderPlatform* Platform()
{
    return bench::HeadlessPlatform({}, {"textures"});
}

class Renderer : public clouds::BaseCloudRenderer
{
public:
    using clouds::BaseCloudRenderer::BaseCloudRenderer;
    using clouds::BaseCloudRenderer::CreateNoiseTexture;
};

// Arg 0: RestoreDeviceObjects; Arg 1: with the first noise generation.
void BM_RestoreDeviceObjects(benchmark::State& state)
{
    auto* p = Platform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return;
    }
    const bool noise = state.range(0) != 0;
    clouds::CloudKeyframer keyframer(nullptr, false);
    DeviceContext& ctx = p->GetImmediateContext();
    {
        // The first restore compiles the effects; later ones reuse the compiled programs.
        Renderer warmUp(&keyframer, nullptr);
        warmUp.RestoreDeviceObjects(p);
        warmUp.CreateNoiseTexture(ctx);
        warmUp.InvalidateDeviceObjects();
        glFinish();
    }
    for (auto _ : state)
    {
        Renderer renderer(&keyframer, nullptr);
        renderer.RestoreDeviceObjects(p);
        if (noise)
            renderer.CreateNoiseTexture(ctx);
        glFinish();
        state.PauseTiming();
        renderer.InvalidateDeviceObjects();
        glFinish();
        state.ResumeTiming();
    }
    state.counters["worley_side"] = 128;
}
BENCHMARK(BM_RestoreDeviceObjects)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
