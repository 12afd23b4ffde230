// Effect builds from source against warm starts from the compiled-program folder and from the platform's memory,
// the cost of one compute dispatch with its memory barrier, and the cost of one draw of a pass that reads 16
// textures through the platform against raw OpenGL doing the same, and the clear of a frame's HDR colour and
// depth targets, on the headless OpenGL device.
#include "platform/base/runtimeerror.h"
#include "platform/opengl/effect.h"
#include "bench/headlessplatform.h"
#include "platform/opengl/renderplatform.h"
#include "platform/opengl/texture.h"
#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;

namespace
{
struct FillConstants
{
    static constexpr int bindingIndex = 3;
    float scale[4];
    int size[4];
    float offset;
};

opengl::RenderPlatform* Platform()
{
    return bench::HeadlessPlatform({"tests/opengl/shaders"});
}

std::string CacheFolder()
{
    auto p = std::filesystem::temp_directory_path() / "orvel_bench_program_cache";
    std::filesystem::create_directories(p);
    return p.string();
}

// "test_groups": five compute programs with defines and a two-level include.
void BM_EffectBuildFromSource(benchmark::State& state)
{
    auto* p = Platform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return;
    }
    p->SetShaderBinaryPath("");
    p->SetShaderBuildMode(ShaderBuildMode::ALWAYS_BUILD);
    for (auto _ : state)
    {
        std::unique_ptr<Effect> e(p->CreateEffect("test_groups"));
        benchmark::DoNotOptimize(e.get());
    }
    state.counters["programs"] = 5;
}
BENCHMARK(BM_EffectBuildFromSource)->Unit(benchmark::kMillisecond);

void BM_EffectWarmStartFromProgramCache(benchmark::State& state)
{
    auto* p = Platform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return;
    }
    if (!p->SupportsProgramBinaries())
    {
        state.SkipWithError("the driver gives no program binaries");
        return;
    }
    p->SetShaderBinaryPath(CacheFolder().c_str());
    p->SetShaderBuildMode(ShaderBuildMode::BUILD_IF_CHANGED);
    delete p->CreateEffect("test_groups"); // fills the folder
    int cached = 0;
    for (auto _ : state)
    {
        p->RecompileShaders(); // the programs kept in memory would serve otherwise
        std::unique_ptr<Effect> e(p->CreateEffect("test_groups"));
        cached = static_cast<opengl::Effect*>(e.get())->GetCachedProgramCount();
    }
    state.counters["cached_programs"] = cached;
    p->SetShaderBinaryPath("");
}
BENCHMARK(BM_EffectWarmStartFromProgramCache)->Unit(benchmark::kMillisecond);

// One 4x4x4-group dispatch over a 16^3 R32F volume followed by its barrier; Arg(1) also waits for the GPU.
void BM_DispatchAndBarrier(benchmark::State& state)
{
    auto* p = Platform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return;
    }
    DeviceContext& ctx = p->GetImmediateContext();
    std::unique_ptr<Effect> e(p->CreateEffect("test_compute"));
    std::unique_ptr<Texture> t(p->CreateTexture("volume"));
    t->EnsureTexture3DSizeAndFormat(p, 16, 16, 16, R_32_FLOAT, true);
    ConstantBuffer<FillConstants> constants;
    constants.RestoreDeviceObjects(p);
    constants.LinkToEffect(e.get(), "FillConstants");
    constants.scale[0] = 1.0f;
    constants.size[0] = constants.size[1] = constants.size[2] = 16;
    EffectTechnique* fill = e->GetTechniqueByName("fill3d");
    bool wait = state.range(0) != 0;
    long long barriers = p->GetBarrierCount();
    for (auto _ : state)
    {
        e->SetUnorderedAccessView(ctx, "target3D", t.get());
        e->SetConstantBuffer(ctx, &constants);
        e->Apply(ctx, fill, 0);
        p->DispatchCompute(ctx, 4, 4, 4);
        e->Unapply(ctx);
        if (wait)
            glFinish();
    }
    glFinish();
    state.counters["barriers_per_dispatch"] =
        benchmark::Counter((double)(p->GetBarrierCount() - barriers) / (double)state.iterations());
    e->UnbindTextures(ctx);
}
BENCHMARK(BM_DispatchAndBarrier)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A 1280 x 720 frame's targets cleared as a frame starts (RGBA16F colour and 32-bit float depth, through
// ClearTexture), then one small draw into them, waiting for the GPU.
void BM_ClearFrameTargets(benchmark::State& state)
{
    auto* p = Platform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return;
    }
    DeviceContext& ctx = p->GetImmediateContext();
    std::unique_ptr<Texture> colour(p->CreateTexture("colour")), depth(p->CreateTexture("depth"));
    colour->EnsureTexture2DSizeAndFormat(p, 1280, 720, RGBA_16_FLOAT, false, true);
    depth->EnsureTexture2DSizeAndFormat(p, 1280, 720, D_32_FLOAT, false, false, true);
    for (auto _ : state)
    {
        p->ClearTexture(ctx, colour.get(), Float4{0.0f, 0.0f, 0.0f, 0.0f});
        p->ClearTexture(ctx, depth.get(), Float4{0.0f, 0.0f, 0.0f, 0.0f});
        glFinish();
    }
}
BENCHMARK(BM_ClearFrameTargets)->Unit(benchmark::kMicrosecond);

// A second CreateEffect of an effect the platform has built: served from the programs it keeps in memory.
void BM_EffectSecondCreateFromMemory(benchmark::State& state)
{
    auto* p = Platform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return;
    }
    p->SetShaderBinaryPath("");
    p->SetShaderBuildMode(ShaderBuildMode::BUILD_IF_CHANGED);
    std::unique_ptr<Effect> first(p->CreateEffect("test_groups"));
    int fromMemory = 0, compiled = 0;
    for (auto _ : state)
    {
        std::unique_ptr<Effect> e(p->CreateEffect("test_groups"));
        fromMemory = static_cast<opengl::Effect*>(e.get())->GetMemoryProgramCount();
        compiled = static_cast<opengl::Effect*>(e.get())->GetCompiledProgramCount();
    }
    state.counters["memory_programs"] = fromMemory;
    state.counters["compiled_programs"] = compiled;
}
BENCHMARK(BM_EffectSecondCreateFromMemory)->Unit(benchmark::kMicrosecond);

// Sixteen 4x4 textures and an 8x8 target for the draw benchmarks below.
struct SixteenTextures
{
    explicit SixteenTextures(opengl::RenderPlatform* p) : ctx(p->GetImmediateContext())
    {
        effect.reset(p->CreateEffect("test_sixteen"));
        target.reset(p->CreateTexture("sixteen target"));
        target->EnsureTexture2DSizeAndFormat(p, 8, 8, RGBA_8_UNORM, false, true);
        for (int i = 0; i < 16; ++i)
        {
            textures.emplace_back(p->CreateTexture(("texture" + std::to_string(i)).c_str()));
            textures.back()->EnsureTexture2DSizeAndFormat(p, 4, 4, RGBA_8_UNORM);
            if (effect)
                resources.push_back(effect->GetShaderResource(("texture" + std::to_string(i)).c_str()));
        }
        target->ActivateRenderTarget(ctx);
    }
    ~SixteenTextures() { target->DeactivateRenderTarget(ctx); }
    DeviceContext& ctx;
    std::unique_ptr<Effect> effect;
    std::unique_ptr<Texture> target;
    std::vector<std::unique_ptr<Texture>> textures;
    std::vector<ShaderResource> resources;
};

// Per draw: bind the 16 textures (Arg 1; Arg 0 binds them once before the loop), apply the pass, draw a quad,
// unapply.
void BM_DrawPass16Textures(benchmark::State& state)
{
    auto* p = Platform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return;
    }
    SixteenTextures s(p);
    if (!s.effect)
    {
        state.SkipWithError("test_sixteen did not build");
        return;
    }
    EffectTechnique* sum = s.effect->GetTechniqueByName("sum");
    const bool bindEachDraw = state.range(0) != 0;
    for (int i = 0; i < 16; ++i)
        s.effect->SetTexture(s.ctx, s.resources[i], s.textures[i].get());
    p->SetTopology(s.ctx, Topology::TRIANGLESTRIP);
    auto draw = [&] {
        if (bindEachDraw)
            for (int i = 0; i < 16; ++i)
                s.effect->SetTexture(s.ctx, s.resources[i], s.textures[i].get());
        s.effect->Apply(s.ctx, sum, 0);
        p->Draw(s.ctx, 4, 0);
        s.effect->Unapply(s.ctx);
    };
    // The driver builds its shader variants on the first draws.
    for (int i = 0; i < 200; ++i)
        draw();
    glFinish();
    for (auto _ : state)
        draw();
    glFinish();
    s.effect->UnbindTextures(s.ctx);
}
BENCHMARK(BM_DrawPass16Textures)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same draw in raw OpenGL: the pass's program, 16 texture units and sampler objects bound one by one, a quad.
void BM_DrawRawGL16Textures(benchmark::State& state)
{
    auto* p = Platform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return;
    }
    SixteenTextures s(p);
    if (!s.effect)
    {
        state.SkipWithError("test_sixteen did not build");
        return;
    }
    auto* pass = static_cast<opengl::EffectPass*>(s.effect->GetTechniqueByName("sum")->GetPass(0));
    GLuint program = pass->GetProgram();
    GLuint names[16], sampler = 0, vao = 0;
    for (int i = 0; i < 16; ++i)
        names[i] = static_cast<opengl::Texture*>(s.textures[i].get())->GetGLTexture();
    glCreateSamplers(1, &sampler);
    glCreateVertexArrays(1, &vao);
    for (int i = 0; i < 16; ++i)
        glProgramUniform1i(program, glGetUniformLocation(program, ("texture" + std::to_string(i)).c_str()), i);
    auto draw = [&] {
        glUseProgram(program);
        for (GLuint i = 0; i < 16; ++i)
        {
            glBindTextureUnit(i, names[i]);
            glBindSampler(i, sampler);
        }
        glBindVertexArray(vao);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glUseProgram(0);
    };
    for (int i = 0; i < 200; ++i)
        draw();
    glFinish();
    for (auto _ : state)
        draw();
    glFinish();
    glDeleteSamplers(1, &sampler);
    glDeleteVertexArrays(1, &vao);
    // The pass's own unit assignments, for the platform's later draws.
    s.effect->Apply(s.ctx, s.effect->GetTechniqueByName("sum"), 0);
    s.effect->Unapply(s.ctx);
}
BENCHMARK(BM_DrawRawGL16Textures)->Unit(benchmark::kMicrosecond);
} // namespace
