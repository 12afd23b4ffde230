// Imports at scale.
//
// LightKeysReverse: the records of an FBX file with one light curve of 400,000 keys in descending time, read
// and added to a scene with its light (the keys are appended and sorted once). Target: under a second.
//
// BigGrid: a binary FBX file of a strip of quads (1,000,000 quads: 2M triangles, 2M vertices) with normals and
// UVs by polygon vertex, its arrays plain (the larger file), written once into the temporary folder. Each part
// runs in a process of its own, whose peak resident memory (ru_maxrss) and time are reported against the file's
// size: assimp's own read (same flags as the load), the records read for what assimp leaves out, and the
// provider's load of the file without the child's first read (LoadReadOnce; Load reads once more in a child,
// which takes as long and as much memory again, in another process).
#include "applications/aerochron/fbx/fbxmodel.h"
#include "applications/aerochron/fbx/fbxrecordimport.h"
#include "applications/aerochron/fbx/fbxsceneprovider.h"
#include "tests/fbx/binaryfbx.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace orvel;
using namespace orvel::test::binaryfbx;
namespace fs = std::filesystem;

namespace
{
// The records of a light "spot" whose colour's X channel has `keys` keys, the latest first.
std::vector<uint8_t> LightCurveFile(int keys)
{
    std::vector<int64_t> times((size_t)keys);
    std::vector<float> values((size_t)keys);
    for (int k = 0; k < keys; ++k)
    {
        times[(size_t)k] = (int64_t)(keys - k) * 46186158; // one frame at 30 fps, descending
        values[(size_t)k] = (float)(keys - k) * 1e-6f;
    }
    auto object = [](const char* kind, int64_t id, const std::string& name, const char* cls, const char* sub) {
        return Tree{kind, {Scalar('L', id), Text('S', name + std::string("\0\1", 2) + cls), Text('S', sub)}, {}};
    };
    auto connect = [](const char* type, int64_t child, int64_t parent, const char* property = nullptr) {
        Tree c{"C", {Text('S', type), Scalar('L', child), Scalar('L', parent)}, {}};
        if (property)
            c.values.push_back(Text('S', property));
        return c;
    };
    Tree curve = object("AnimationCurve", 31, "", "AnimCurve", "");
    curve.children = {{"KeyTime", {Array('l', times, true)}, {}},
                      {"KeyValueFloat", {Array('f', values, true)}, {}},
                      {"KeyAttrFlags", {Array('i', std::vector<int32_t>{0}, false)}, {}},
                      {"KeyAttrRefCount", {Array('i', std::vector<int32_t>{keys}, false)}, {}}};
    const std::vector<Tree> top{
        {"Objects",
         {},
         {object("Model", 20, "spot", "Model", "Light"), object("NodeAttribute", 21, "spot", "NodeAttribute", "Light"),
          object("AnimationStack", 900, "Take 001", "AnimStack", ""),
          object("AnimationLayer", 901, "BaseLayer", "AnimLayer", ""),
          object("AnimationCurveNode", 30, "Color", "AnimCurveNode", ""), curve}},
        {"Connections",
         {},
         {connect("OO", 20, 0), connect("OO", 21, 20), connect("OO", 901, 900), connect("OO", 30, 901),
          connect("OP", 30, 21, "Color"), connect("OP", 31, 30, "d|X")}},
    };
    return File(top, 7400);
}

void LightKeysReverse(benchmark::State& state)
{
    const int keys = (int)state.range(0);
    const std::vector<uint8_t> bytes = LightCurveFile(keys);
    int added = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        fbx::Manager* manager = fbx::Manager::Create();
        fbx::Scene* scene = fbx::Scene::Create(manager, "Scene");
        fbx::Node* spot = fbx::Node::Create(scene, "spot");
        fbx::Light* light = fbx::Light::Create(scene, "spot");
        spot->SetNodeAttribute(light);
        scene->GetRootNode()->AddChild(spot);
        state.ResumeTiming();
        fbx::AddRecordsAssimpLeavesOut(scene, bytes.data(), bytes.size(), "");
        state.PauseTiming();
        fbx::AnimStack* stack = scene->FindAnimStack("Take 001");
        fbx::AnimCurve* curve =
            stack ? light->FindProperty("Color")->GetCurve(stack->GetLayer(0), "X", false) : nullptr;
        added = curve ? curve->KeyGetCount() : 0;
        manager->Destroy();
        state.ResumeTiming();
    }
    if (added != keys)
        state.SkipWithError("the curve does not hold every key");
    state.counters["keys"] = added;
}
BENCHMARK(LightKeysReverse)->Arg(400000)->Unit(benchmark::kMillisecond);

struct Measured
{
    double seconds = 0.0;
    double peakMB = 0.0;
    bool ok = false;
};

// Runs `work` in a process of its own: its time and its peak resident memory.
Measured InChild(const std::function<bool()>& work)
{
    Measured m;
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0)
        _exit(work() ? 0 : 1);
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return m;
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakMB = (double)usage.ru_maxrss / 1024.0;
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return m;
}

void BigGrid(benchmark::State& state)
{
    const uint32_t quads = (uint32_t)state.range(0);
    const fs::path path = fs::temp_directory_path() / ("orvel_bench_grid_" + std::to_string(quads) + ".fbx");
    if (!fs::exists(path))
    {
        const std::vector<uint8_t> bytes = GridFile(quads, false);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    }
    const double fileMB = (double)fs::file_size(path) / (1024.0 * 1024.0);
    Measured assimpRead, records, load;
    for (auto _ : state)
    {
        assimpRead = InChild([&] {
            Assimp::Importer importer;
            const aiScene* ai = importer.ReadFile(path.string(), aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                                                     aiProcess_ValidateDataStructure);
            return ai && ai->mNumMeshes == 1 && ai->mMeshes[0]->mNumFaces == 2 * quads;
        });
        records = InChild([&] {
            std::ifstream in(path, std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const fbx::LeftOutRecords r = fbx::ReadRecordsAssimpLeavesOut(bytes.data(), bytes.size());
            return r.read;
        });
        load = InChild([&] {
            std::ostringstream quiet;
            std::cout.rdbuf(quiet.rdbuf());
            fbx::FbxSceneProvider provider;
            scene::Scene editor;
            scene::Object* object = editor.AddObject();
            if (!provider.LoadReadOnce(object, path.string().c_str()))
                return false;
            fbx::Scene* s = provider.GetFbxScene(object);
            int triangles = 0;
            for (int i = 0; i < s->GetNodeCount(); ++i)
                if (fbx::Mesh* m = s->GetNode(i)->GetMesh())
                    triangles += m->GetPolygonCount();
            return triangles == (int)(2 * quads) && provider.GetLoadWarnings().empty();
        });
        state.SetIterationTime(load.seconds);
    }
    if (!assimpRead.ok || !records.ok || !load.ok)
        state.SkipWithError("a read failed");
    state.counters["file_MB"] = fileMB;
    state.counters["assimp_s"] = assimpRead.seconds;
    state.counters["assimp_peak_MB"] = assimpRead.peakMB;
    state.counters["records_s"] = records.seconds;
    state.counters["records_peak_MB"] = records.peakMB;
    state.counters["load_s"] = load.seconds;
    state.counters["load_peak_MB"] = load.peakMB;
    state.counters["load_peak_per_file"] = load.peakMB / fileMB;
}
BENCHMARK(BigGrid)->Arg(100000)->Arg(1000000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
} // namespace

