// HdrRenderer::Render of a 1280 x 720 RGBA16F frame (a view's HDR framebuffer) into an RGBA8 target, with the glow off and on, each
// iteration waited for with glFinish.
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/hdrrenderer.h"
#include "bench/headlessplatform.h"
#include "platform/opengl/renderplatform.h"
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <glm/gtc/packing.hpp>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;

namespace
{
opengl::RenderPlatform* Platform()
{
    return bench::HeadlessPlatform();
}

void BM_HdrRender(benchmark::State& state)
{
    auto* p = Platform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return;
    }
    const int w = 1280, h = 720;
    DeviceContext& ctx = p->GetImmediateContext();
    // A frame of sky-like radiance with a few bright spots above 1, in the format of a view's HDR framebuffer.
    std::unique_ptr<Texture> frame(p->CreateTexture("bench frame"));
    frame->EnsureTexture2DSizeAndFormat(p, w, h, RGBA_16_FLOAT, false, true);
    std::vector<uint16_t> texels((size_t)w * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            uint16_t* t = &texels[((size_t)y * w + x) * 4];
            float v = 0.05f + 0.5f * (float)y / h + ((x % 97 == 0 && y % 53 == 0) ? 50.0f : 0.0f);
            t[0] = glm::packHalf1x16(v);
            t[1] = glm::packHalf1x16(v * 0.9f);
            t[2] = glm::packHalf1x16(v * 1.2f);
            t[3] = glm::packHalf1x16(1.0f);
        }
    frame->SetTexels(ctx, texels.data(), 0, w * h);
    std::unique_ptr<Texture> screen(p->CreateTexture("bench screen"));
    screen->EnsureTexture2DSizeAndFormat(p, w, h, RGBA_8_UNORM, false, true);

    HdrRenderer hdr;
    hdr.RestoreDeviceObjects(p);
    hdr.SetBufferSize(w, h);
    hdr.SetGlow(state.range(0) != 0);
    screen->ActivateRenderTarget(ctx);
    hdr.Render(ctx, frame.get(), 1.0f, 0.44f); // warm-up: shader compile and first use
    glFinish();
    for (auto _ : state)
    {
        hdr.Render(ctx, frame.get(), 1.0f, 0.44f);
        glFinish();
    }
    screen->DeactivateRenderTarget(ctx);
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HdrRender)->Arg(0)->Arg(1)->ArgName("glow")->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
