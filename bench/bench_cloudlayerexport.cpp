// The cloud layer export at the keyframer's default grid (128 x 128 x 16) with a quarter of its voxels filled
// (every voxel of even x and even y: 65,536 boxes, 524,288 vertices, 786,432 triangles):
//   BM_BuildMesh        ExportCloudLayer with a provider that saves nothing: reading the volume back,
//                       building the boxes and the render mesh;
//   BM_WriteFile        the provider's Save of that mesh: the model scene and the ASCII FBX file;
//   BM_ExportAndWrite   both, as the editor's export runs them (aim: under 2 s).
// The counters give the file's size in bytes. Files go to the system's temporary folder and are removed.
#include "bench/headlessplatform.h"
#include "tests/clouds/weather/cloudlayerexport.h"

#include "applications/aerochron/fbx/fbxsceneprovider.h"
#include "clouds/render/basecloudrenderer.h"
#include "clouds/weather/exportcloudlayer.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

using namespace orvel;
namespace fs = std::filesystem;

namespace
{
// The layer, made once: the default grid, 50 km wide and 5 km high at 3 km.
struct Layer
{
    static constexpr int W = 128, L = 128, H = 16;
    std::unique_ptr<crossplatform::Texture> volume;
    clouds::Environment env;
    test::CloudsOnlyWeather weather{&env, nullptr};

    explicit Layer(crossplatform::RenderPlatform* p)
    {
        env.cloudKeyframer->GetCloudGridInterface()->SetGrid(W, L, H);
        weather.CreateSubObjects();
        weather.GetBaseCloudRenderer()->RestoreDeviceObjects(p);
        volume.reset(p->CreateTexture("exported clouds"));
        volume->EnsureTexture3DSizeAndFormat(p, W, L, H, crossplatform::RGBA_8_UNORM, true, 1, false);
        std::vector<uint32_t> texels(size_t(W) * L * H, 0u);
        for (int z = 0; z < H; ++z)
            for (int y = 0; y < L; y += 2)
                for (int x = 0; x < W; x += 2)
                    texels[(size_t(z) * L + y) * W + x] = 0x80808080u;
        volume->SetTexels(p->GetImmediateContext(), texels.data(), 0, int(texels.size()));
        weather.GetBaseCloudRenderer()->SetExternalCloudTexture(volume.get());
    }
};

Layer* TheLayer(crossplatform::RenderPlatform* p)
{
    static Layer* layer = new Layer(p);
    return layer;
}

std::string FilePath()
{
    return (fs::temp_directory_path() / "orvel_bench_cloudlayer.fbx").string();
}

void BM_BuildMesh(benchmark::State& state)
{
    crossplatform::RenderPlatform* p = bench::HeadlessPlatform();
    if (!p)
        return state.SkipWithError("no OpenGL 4.5 context");
    Layer* layer = TheLayer(p);
    test::SavingProvider provider;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto editorScene = std::make_unique<scene::Scene>();
        auto renderer = std::make_unique<scene::BaseSceneRenderer>(editorScene.get());
        state.ResumeTiming();
        clouds::ExportCloudLayer(renderer.get(), &provider, &layer->weather, p, "unused.fbx");
        state.PauseTiming();
        renderer.reset();
        editorScene.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_BuildMesh)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteFile(benchmark::State& state)
{
    crossplatform::RenderPlatform* p = bench::HeadlessPlatform();
    if (!p)
        return state.SkipWithError("no OpenGL 4.5 context");
    Layer* layer = TheLayer(p);
    scene::Scene editorScene;
    scene::BaseSceneRenderer renderer(&editorScene);
    test::SavingProvider none;
    clouds::ExportCloudLayer(&renderer, &none, &layer->weather, p, "unused.fbx");
    scene::Object* object = editorScene.GetObject(0);
    const std::string path = FilePath();
    for (auto _ : state)
    {
        // A provider per save, so that the scenes of earlier saves are freed between runs.
        state.PauseTiming();
        auto provider = std::make_unique<fbx::FbxSceneProvider>();
        state.ResumeTiming();
        provider->Save(&renderer, object, path.c_str());
        state.PauseTiming();
        provider.reset();
        state.ResumeTiming();
    }
    state.counters["file_bytes"] = double(fs::file_size(path));
    fs::remove(path);
}
BENCHMARK(BM_WriteFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ExportAndWrite(benchmark::State& state)
{
    crossplatform::RenderPlatform* p = bench::HeadlessPlatform();
    if (!p)
        return state.SkipWithError("no OpenGL 4.5 context");
    Layer* layer = TheLayer(p);
    const std::string path = FilePath();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto provider = std::make_unique<fbx::FbxSceneProvider>();
        auto editorScene = std::make_unique<scene::Scene>();
        auto renderer = std::make_unique<scene::BaseSceneRenderer>(editorScene.get());
        state.ResumeTiming();
        clouds::ExportCloudLayer(renderer.get(), scene::GetProvider(), &layer->weather, p, path.c_str());
        state.PauseTiming();
        renderer.reset();
        editorScene.reset();
        provider.reset();
        state.ResumeTiming();
    }
    state.counters["file_bytes"] = double(fs::file_size(path));
    fs::remove(path);
}
BENCHMARK(BM_ExportAndWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
