// Diagnostic drawing at 1280 x 720 on the headless OpenGL device: 1,000 lines of text and 10,000 line segments per
// frame, each frame finished on the GPU.
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/camera.h"
#include "bench/headlessplatform.h"
#include "platform/opengl/renderplatform.h"
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;

namespace
{
// A null result is an expected case: both benchmarks test for it and skip with an error before
// they build a Frame, whose constructor uses the pointer at once.
opengl::RenderPlatform* Platform()
{
    return bench::HeadlessPlatform();
}

// A 1280 x 720 target made current for the benchmark's life, with a camera looking down -z.
struct Frame
{
    // The context is held by reference, so the view set up here is written into the platform's own
    // immediate context and stays there after the Frame has gone.
    explicit Frame(opengl::RenderPlatform* p) : platform(p), ctx(p->GetImmediateContext())
    {
        target.reset(p->CreateTexture("frame"));
        target->EnsureTexture2DSizeAndFormat(p, 1280, 720, RGBA_8_UNORM, false, true);
        target->ActivateRenderTarget(ctx);
        ctx.viewStruct.view = math::Matrix4x4();
        ctx.viewStruct.proj = Camera::MakeDepthReversedProjectionMatrix(1.2f, 0.8f, 1.0f, 0.0f);
        ctx.viewStruct.Init();
    }
    // The body of a destructor runs before the members are destroyed, so the texture still exists
    // while it is being deactivated.
    ~Frame() { target->DeactivateRenderTarget(ctx); }
    opengl::RenderPlatform* platform;
    DeviceContext& ctx;
    std::unique_ptr<Texture> target;
};

void BM_Print1000Lines(benchmark::State& state)
{
    auto* p = Platform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return;
    }
    Frame frame(p);
    char line[96];
    for (auto _ : state)
    {
        p->ClearTexture(frame.ctx, frame.target.get(), Float4{0, 0, 0, 1});
        for (int i = 0; i < 1000; ++i)
        {
            std::snprintf(line, sizeof(line), "line %4d: cloud %6.3f km, light %8.5f", i, 0.001 * i, 1.0 / (i + 1));
            p->Print(frame.ctx, 8 + 320 * (i / 60), 12 * (i % 60), line);
        }
        // GL calls may return before the GPU has drawn anything; waiting here puts the drawing
        // itself inside the timed iteration.
        glFinish();
    }
    state.counters["lines"] = 1000;
}
BENCHMARK(BM_Print1000Lines)->Unit(benchmark::kMillisecond);

// Arg 0: one call of 10,000 world-space segments; Arg 1: 100 calls of 100.
void BM_Lines10000Segments(benchmark::State& state)
{
    auto* p = Platform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return;
    }
    Frame frame(p);
    // Two vertices per segment, filled once before the timed loop so that only the clear and the
    // drawing are measured.
    std::vector<PosColourVertex> v(20000);
    for (int i = 0; i < 10000; ++i)
    {
        // The angle makes about one full turn over the 10,000 segments (0.000628 x 10,000 = 6.28),
        // while the radius steps from 5 to about 44.6 and starts again every 97 segments.
        float a = 0.000628f * (float)i, r = 5.0f + 40.0f * (float)(i % 97) / 97.0f;
        v[2 * i] = {{r * std::cos(a), r * std::sin(a) * 0.6f, -60.0f}, {1, 0.5f, 0, 1}};
        v[2 * i + 1] = {{r * std::cos(a + 1.0f), r * std::sin(a + 1.0f) * 0.6f, -70.0f}, {0, 0.5f, 1, 1}};
    }
    const bool split = state.range(0) != 0;
    for (auto _ : state)
    {
        p->ClearTexture(frame.ctx, frame.target.get(), Float4{0, 0, 0, 1});
        // Both ways draw the same vertices, so the difference is the cost of the extra calls. A
        // batch of 100 segments takes 200 vertices: the last one, c = 99, starts at 19,800 and
        // ends exactly at 20,000.
        if (split)
            for (int c = 0; c < 100; ++c)
                p->DrawLines(frame.ctx, v.data() + 200 * c, 100);
        else
            p->DrawLines(frame.ctx, v.data(), 10000);
        glFinish();
    }
    state.counters["segments"] = 10000;
}
BENCHMARK(BM_Lines10000Segments)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace
