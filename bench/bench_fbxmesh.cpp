// The render mesh of FBX/animation_with_skeleton.fbx (2,464 control points after joining, 2,112 triangles,
// one skin of 14 clusters) as the scene renderer uses it, on one thread:
// - DeformMesh at 0.5 s of a fresh copy of the control points (CopyVertices), by linear and by dual-quaternion
//   skinning; target under 0.5 ms each;
// - the same with the render mesh given, so that the positions also go to the mesh and its vertex buffer;
// - BuildMesh into a new render mesh, with its buffers made on the headless OpenGL device.
#include "applications/aerochron/fbx/fbxsceneprovider.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/mesh.h"
#include "bench/headlessplatform.h"
#include "platform/opengl/renderplatform.h"
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace orvel;

namespace
{
opengl::RenderPlatform* Platform()
{
    return bench::HeadlessPlatform();
}

// The sample loaded once, its lines (the provider's on the C standard output, the load's progress) kept out
// of the table.
struct Sample
{
    std::unique_ptr<fbx::FbxSceneProvider> provider;
    scene::Scene editor;
    scene::Object* object = nullptr;
    scene::Node* node = nullptr;

    Sample()
    {
        std::fflush(stdout);
        const int saved = dup(1);
        if (std::FILE* null = std::fopen("/dev/null", "w"))
        {
            dup2(fileno(null), 1);
            std::fclose(null);
        }
        std::ostringstream progress;
        std::streambuf* out = std::cout.rdbuf(progress.rdbuf());
        provider = std::make_unique<fbx::FbxSceneProvider>();
        object = editor.AddObject();
        const std::string path = std::string(ORVEL_SCENE_SAMPLES) + "/FBX/animation_with_skeleton.fbx";
        if (provider->Load(object, path.c_str()))
            node = FirstMeshNode(provider->CreateNodes(object));
        std::cout.rdbuf(out);
        std::fflush(stdout);
        if (saved >= 0)
        {
            dup2(saved, 1);
            close(saved);
        }
    }
    scene::Node* FirstMeshNode(scene::Node* root)
    {
        std::vector<scene::Node*> pending{root};
        while (!pending.empty())
        {
            scene::Node* n = pending.front();
            pending.erase(pending.begin());
            if (!n)
                continue;
            if (provider->GetNodeAttributeType(n) == 4)
                return n;
            for (int i = 0; i < provider->GetChildCount(n); ++i)
                pending.push_back(provider->GetChild(n, i));
        }
        return nullptr;
    }
    fbx::Skin* GetSkin() const
    {
        fbx::Mesh* mesh = provider->GetFbxNode(node)->GetMesh();
        return static_cast<fbx::Skin*>(mesh->GetDeformer(0, fbx::DeformerType::Skin));
    }
};

Sample* Loaded(benchmark::State& state)
{
    static Sample sample;
    if (!sample.node || !sample.GetSkin())
    {
        state.SkipWithError("FBX/animation_with_skeleton.fbx does not load (assimp-testmodels)");
        return nullptr;
    }
    return &sample;
}

// Arg 0: linear, 1: dual quaternion. Arg 1: 1 also pushes the result into a render mesh on the GPU.
void BM_DeformMesh(benchmark::State& state)
{
    Sample* s = Loaded(state);
    if (!s)
        return;
    const bool dual = state.range(0) != 0, push = state.range(1) != 0;
    std::unique_ptr<crossplatform::Mesh> mesh;
    if (push)
    {
        opengl::RenderPlatform* platform = Platform();
        if (!platform)
        {
            state.SkipWithError("no headless OpenGL 4.5 context");
            return;
        }
        mesh = std::make_unique<crossplatform::Mesh>(platform);
        if (!s->provider->BuildMesh(platform, mesh.get(), s->node))
        {
            state.SkipWithError("BuildMesh failed");
            return;
        }
    }
    fbx::Skin* skin = s->GetSkin();
    skin->SetSkinningType(dual ? fbx::Skin::SkinningType::DualQuaternion : fbx::Skin::SkinningType::Linear);
    const int n = s->provider->GetVertexCount(s->node);
    const double seconds = 0.5;
    const scene::mat4d global = s->provider->GetGlobalTransform(s->node, seconds, -1, nullptr);
    std::vector<double> vertices((size_t)n * 4u);
    for (auto _ : state)
    {
        s->provider->CopyVertices(s->node, 4, vertices.data());
        s->provider->DeformMesh(s->node, mesh.get(), seconds, 0, &global, -1, vertices.data());
        benchmark::DoNotOptimize(vertices.data());
        benchmark::ClobberMemory();
    }
    if (push)
        glFinish();
    skin->SetSkinningType(fbx::Skin::SkinningType::Linear);
    state.SetItemsProcessed(state.iterations() * n);
    state.SetLabel(std::to_string(n) + " control points, " + std::to_string(skin->GetClusterCount()) +
                   " clusters" + (push ? ", into the render mesh" : ""));
}

void BM_BuildMesh(benchmark::State& state)
{
    Sample* s = Loaded(state);
    if (!s)
        return;
    opengl::RenderPlatform* platform = Platform();
    if (!platform)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return;
    }
    int vertices = 0;
    for (auto _ : state)
    {
        crossplatform::Mesh mesh(platform);
        if (!s->provider->BuildMesh(platform, &mesh, s->node))
        {
            state.SkipWithError("BuildMesh failed");
            break;
        }
        vertices = mesh.GetVertexCount();
        glFinish();
    }
    state.SetLabel(std::to_string(vertices) + " render vertices");
}
} // namespace

BENCHMARK(BM_DeformMesh)
    ->ArgNames({"dual_quaternion", "into_mesh"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildMesh)->Unit(benchmark::kMicrosecond);
