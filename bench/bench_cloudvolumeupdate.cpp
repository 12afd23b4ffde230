// The cloud renderer's per-frame work on its interpolated volume at the keyframer's default grid
// (128 x 128 x 16), the GPU waited for each frame:
//   BM_PreRenderUpdate/1  time moving: a new interpolation checksum every frame, so a blend of the two
//                         keyframe textures into the volume every frame;
//   BM_PreRenderUpdate/0  paused: the checksum stays, nothing is drawn;
//   BM_ShadowPass/N       the cloud shadow N x N (16 is the keyframer's default) and, while it rains, the
//                         rain map;
//   BM_QueryPass/N        the query pass with 64 point queries (N = 0) or 64 line queries (N = 1).
// The keyframe textures hold random clouds; the GPU cloud generator is switched off so that its fills do
// not count.
#include "clouds/render/basecloudrenderer.h"
#include "clouds/volume/basegpucloudgenerator.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/base/runtimeerror.h"
#include "bench/headlessplatform.h"
#include "platform/opengl/renderplatform.h"
#include "tests/clouds/volume/fixedsky.h"
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdint>
#include <random>
#include <vector>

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
    using clouds::BaseCloudRenderer::cloudTextures;
    using clouds::BaseCloudRenderer::FillInQueries;
};

struct Scene
{
    clouds::CloudKeyframer keyframer{nullptr, false};
    Renderer renderer{&keyframer, nullptr};
    test::FixedSky sky;
    DeviceContext& ctx;
    float days = 0.1f;

    explicit Scene(RenderPlatform* p) : ctx(p->GetImmediateContext())
    {
        sky.direction = {0.54f, -0.54f, 0.643f}; // the sun 40 degrees up in the south-east
        renderer.SetSkyInterface(&sky);
        renderer.RestoreDeviceObjects(p);
        if (clouds::BaseGpuCloudGenerator* g = renderer.GetBaseGpuCloudGenerator())
            g->SetEnabled(false);
        int w = 0, l = 0, h = 0;
        keyframer.GetCloudGridInterface()->GetGrid(w, l, h);
        std::mt19937 random(7);
        std::vector<uint32_t> texels(size_t(w) * l * h);
        for (Texture* t : renderer.cloudTextures)
        {
            t->EnsureTexture3DSizeAndFormat(p, w, l, h, RGBA_8_UNORM, true, 1, false);
            for (uint32_t& v : texels)
                v = random();
            t->SetTexels(ctx, texels.data(), 0, int(texels.size()));
        }
        keyframer.GetInterpolatedKeyframe().precipitation = 0.5f;
        // The first frames make the noise volumes and the first blend.
        for (int i = 0; i < 3; ++i)
            Frame(false);
        glFinish();
    }
    ~Scene() { renderer.InvalidateDeviceObjects(); }

    void Frame(bool timeMoves)
    {
        if (timeMoves)
        {
            days += 0.001f;
            keyframer.SetRealTime(days);
            keyframer.GetInterpolatedKeyframe().time = days;
        }
        renderer.PreRenderUpdate(ctx, 0.0f);
    }
};

// Arg 1: the time moves (a blend every frame); Arg 0: paused.
void BM_PreRenderUpdate(benchmark::State& state)
{
    auto* p = Platform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return;
    }
    Scene scene(p);
    const bool moving = state.range(0) != 0;
    for (auto _ : state)
    {
        scene.Frame(moving);
        glFinish();
    }
    int w = 0, l = 0, h = 0;
    scene.keyframer.GetCloudGridInterface()->GetGrid(w, l, h);
    state.counters["texels"] = double(w) * l * h;
}
BENCHMARK(BM_PreRenderUpdate)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The shadow pass at a shadow texture size of Arg, and the rain map of a raining keyframe.
void BM_ShadowPass(benchmark::State& state)
{
    auto* p = Platform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return;
    }
    Scene scene(p);
    scene.keyframer.SetShadowTextureSize(int(state.range(0)));
    scene.Frame(false);
    for (auto _ : state)
    {
        scene.renderer.RenderCloudShadowTexture(scene.ctx);
        glFinish();
    }
    state.counters["shadow_side"] = scene.keyframer.GetShadowTextureSize();
}
BENCHMARK(BM_ShadowPass)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

// 64 queries spread over the layer: Arg 0 point queries, Arg 1 line queries from the ground to 100 km
// towards the sun.
void BM_QueryPass(benchmark::State& state)
{
    auto* p = Platform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return;
    }
    Scene scene(p);
    const bool lines = state.range(0) != 0;
    auto ask = [&]
    {
        for (int i = 0; i < 64; ++i)
        {
            const vec3 at(float(i % 8) * 10.0f - 40.0f, float(i / 8) * 10.0f - 40.0f, lines ? 0.0f : 3.0f);
            if (lines)
                scene.renderer.GetLineQuery(i, at, at + vec3(54.0f, -54.0f, 64.3f));
            else
                scene.renderer.GetPointQuery(i, at);
        }
    };
    ask();
    scene.renderer.FillInQueries(scene.ctx);
    glFinish();
    for (auto _ : state)
    {
        ask();
        scene.renderer.FillInQueries(scene.ctx);
        glFinish();
    }
}
BENCHMARK(BM_QueryPass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
