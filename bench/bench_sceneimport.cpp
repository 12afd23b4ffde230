// Loading a 3D object as the editor does: FbxSceneProvider::Load of a file into a new Object, from the read
// to the prepared scene. Target: under 50 ms for the skinned, animated FBX sample (2,112 triangles, 14 bones).
// "AssimpReadOnly" is assimp's part of the same read (same flags), so the rest is the model and its preparing.
#include "applications/aerochron/fbx/fbxsceneprovider.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>

namespace
{
std::string Sample(const char* relative)
{
    return std::string(ORVEL_SCENE_SAMPLES) + "/" + relative;
}

// A provider made with the C standard output closed for its one line, so that the table stays readable.
std::unique_ptr<orvel::fbx::FbxSceneProvider> QuietProvider()
{
    std::fflush(stdout);
    const int saved = dup(1);
    std::FILE* null = std::fopen("/dev/null", "w");
    if (null)
        dup2(fileno(null), 1);
    auto provider = std::make_unique<orvel::fbx::FbxSceneProvider>();
    std::fflush(stdout);
    if (saved >= 0)
    {
        dup2(saved, 1);
        close(saved);
    }
    if (null)
        std::fclose(null);
    return provider;
}

void Load(benchmark::State& state, const char* relative)
{
    const std::string path = Sample(relative);
    // Every load keeps its scene until the provider goes: a fresh provider every few loads keeps memory flat.
    std::unique_ptr<orvel::fbx::FbxSceneProvider> provider;
    std::unique_ptr<orvel::scene::Scene> editor;
    int loads = 0;
    // The progress lines of the loads go nowhere.
    std::ostringstream progress;
    std::streambuf* out = std::cout.rdbuf(progress.rdbuf());
    for (auto _ : state)
    {
        if (loads++ % 16 == 0)
        {
            state.PauseTiming();
            editor.reset();
            provider.reset();
            provider = QuietProvider();
            editor = std::make_unique<orvel::scene::Scene>();
            progress.str("");
            state.ResumeTiming();
        }
        orvel::scene::Object* object = editor->AddObject();
        if (!provider->Load(object, path.c_str()))
        {
            state.SkipWithError("the sample does not load");
            break;
        }
        benchmark::DoNotOptimize(object);
    }
    editor.reset();
    provider.reset();
    std::cout.rdbuf(out);
    state.SetLabel(relative);
}

void AssimpReadOnly(benchmark::State& state, const char* relative)
{
    const std::string path = Sample(relative);
    for (auto _ : state)
    {
        Assimp::Importer importer;
        const aiScene* s = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                                       aiProcess_ValidateDataStructure);
        if (!s)
        {
            state.SkipWithError("the sample does not read");
            break;
        }
        benchmark::DoNotOptimize(s);
    }
    state.SetLabel(relative);
}
} // namespace

BENCHMARK_CAPTURE(Load, SkinnedFbx, "FBX/animation_with_skeleton.fbx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AssimpReadOnly, SkinnedFbx, "FBX/animation_with_skeleton.fbx")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, ObjWithMaterials, "OBJ/cube_usemtl.obj")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(AssimpReadOnly, ObjWithMaterials, "OBJ/cube_usemtl.obj")->Unit(benchmark::kMillisecond);
