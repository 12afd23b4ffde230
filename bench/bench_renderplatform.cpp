// Effect builds from source against warm starts from the compiled-program folder, and the cost of one compute
// dispatch with its memory barrier, on the headless OpenGL device.
#include "platform/base/runtimeerror.h"
#include "platform/opengl/effect.h"
#include "platform/opengl/headlessdevice.h"
#include "platform/opengl/renderplatform.h"
#include <benchmark/benchmark.h>
#include <filesystem>
#include <memory>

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
    static opengl::HeadlessDevice* device = nullptr;
    static opengl::RenderPlatform* platform = nullptr;
    if (!device)
    {
        base::EnableDebugBreaks(false);
        device = new opengl::HeadlessDevice;
        if (device->Initialize(false))
        {
            platform = new opengl::RenderPlatform;
            platform->RestoreDeviceObjects(nullptr);
            platform->PushShaderPath(ORVEL_SOURCE_ROOT "/shaders");
            platform->PushShaderPath(ORVEL_SOURCE_ROOT "/tests/opengl/shaders");
        }
    }
    return platform;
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
} // namespace
