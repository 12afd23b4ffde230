// Binary FBX files whose records the record reader takes only in part: what assimp reads of them is loaded
// whole, and what the record reader could not bring in is named in the load's warnings.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "applications/aerochron/fbx/fbxsceneprovider.h"
#include "binaryfbx.h"
#include "fbxfixture.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <algorithm>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::test::binaryfbx;
using orvel::test::Loader;
namespace fs = std::filesystem;

namespace
{
std::string Sample(const char* relative)
{
    return std::string(ORVEL_SCENE_SAMPLES) + "/" + relative;
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string WriteTemporary(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const fs::path p = fs::temp_directory_path() / name;
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), (std::streamsize)bytes.size());
    return p.string();
}

struct Counts
{
    unsigned vertices = 0, triangles = 0, meshes = 0;
    bool normals = true, uvs = true;
};

// What assimp itself reads of a file, with the reads's own flags.
Counts AssimpCounts(const std::string& path)
{
    Assimp::Importer importer;
    const aiScene* ai = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_JoinIdenticalVertices |
                                                    aiProcess_ValidateDataStructure);
    Counts c;
    if (!ai)
        return c;
    for (unsigned m = 0; m < ai->mNumMeshes; ++m)
    {
        c.vertices += ai->mMeshes[m]->mNumVertices;
        c.triangles += ai->mMeshes[m]->mNumFaces;
        c.normals = c.normals && ai->mMeshes[m]->HasNormals();
        c.uvs = c.uvs && ai->mMeshes[m]->HasTextureCoords(0);
        ++c.meshes;
    }
    return c;
}

Counts LoadedCounts(const Loader& l)
{
    Counts c;
    for (fbx::Node* n : l.Nodes())
        if (fbx::Mesh* mesh = n->GetMesh())
        {
            c.vertices += (unsigned)mesh->GetControlPointsCount();
            c.triangles += (unsigned)mesh->GetPolygonCount();
            c.normals = c.normals && mesh->GetElementNormal();
            c.uvs = c.uvs && mesh->GetElementUV();
            ++c.meshes;
        }
    return c;
}

void ExpectSame(const Counts& loaded, const Counts& assimp)
{
    EXPECT_GT(assimp.meshes, 0u);
    EXPECT_EQ(loaded.meshes, assimp.meshes);
    EXPECT_EQ(loaded.vertices, assimp.vertices);
    EXPECT_EQ(loaded.triangles, assimp.triangles);
    EXPECT_EQ(loaded.normals, assimp.normals);
    EXPECT_EQ(loaded.uvs, assimp.uvs);
}
} // namespace

// Files with a byte array (its thumbnail), deflated and plain, and the scalar types C, I, D, L, S and R: loaded as
// assimp reads them, with nothing left out.
TEST(ImportWarnings, ByteArraysLoadAsAssimpReadsThem)
{
    if (std::string(ORVEL_SCENE_SAMPLES).empty())
        GTEST_SKIP() << "assimp-testmodels is not installed";
    for (const char* file : {"FBX/boxWithCompressedCTypeArray.FBX", "FBX/boxWithUncompressedCTypeArray.FBX"})
    {
        SCOPED_TRACE(file);
        Loader l;
        ASSERT_TRUE(l.Load(Sample(file))) << l.err;
        EXPECT_EQ(l.object->GetStatus(), scene::Object::LOADED);
        EXPECT_TRUE(l.provider.GetLoadWarnings().empty()) << l.err;
        ExpectSame(LoadedCounts(l), AssimpCounts(Sample(file)));
        EXPECT_NE(l.NodeNamed("Box"), nullptr);
    }
}

// A pose whose matrix is deflated bytes that do not inflate: assimp reads the file (it has no use for poses),
// the load succeeds with every mesh, and the warning names the record and the pose that was not brought in.
TEST(ImportWarnings, RecordsTheReaderCannotTakeAreNamedAndTheLoadGoesOn)
{
    if (std::string(ORVEL_SCENE_SAMPLES).empty())
        GTEST_SKIP() << "assimp-testmodels is not installed";
    const std::string original = Sample("FBX/boxWithCompressedCTypeArray.FBX");
    uint32_t version = 0;
    std::vector<uint8_t> footer;
    std::vector<Tree> top = Parse(ReadAll(original), version, footer);
    Tree* objects = nullptr;
    for (Tree& t : top)
        if (t.name == "Objects")
            objects = &t;
    ASSERT_NE(objects, nullptr);
    const Tree* model = objects->Child("Model");
    ASSERT_NE(model, nullptr);
    std::vector<uint8_t> matrix = Array('d', std::vector<double>(16, 1.0), true);
    matrix[1] = 17; // one element more than the deflated bytes hold
    objects->children.push_back(
        {"Pose",
         {Scalar('L', (int64_t)77), Text('S', std::string("rest\0\1Pose", 10)), Text('S', "BindPose")},
         {{"Type", {Text('S', "BindPose")}, {}},
          {"NbPoseNodes", {Scalar('I', (int32_t)1)}, {}},
          {"PoseNode", {}, {{"Node", {model->values[0]}, {}}, {"Matrix", {matrix}, {}}}}}});
    const std::string path = WriteTemporary("orvel_importwarnings_pose.fbx", File(top, version, footer));

    Loader l;
    ASSERT_TRUE(l.Load(path)) << l.err;
    EXPECT_EQ(l.object->GetStatus(), scene::Object::LOADED);
    ExpectSame(LoadedCounts(l), AssimpCounts(original));
    ASSERT_EQ(l.provider.GetLoadWarnings().size(), 1u);
    const std::string& warning = l.provider.GetLoadWarnings()[0];
    EXPECT_NE(warning.find("Objects/Pose/PoseNode/Matrix (of Pose \"rest\")"), std::string::npos) << warning;
    EXPECT_NE(warning.find("does not inflate"), std::string::npos) << warning;
    EXPECT_NE(l.err.find(warning), std::string::npos) << "the warning goes to the log too";
    // The pose is there, without the entry whose matrix was left out.
    fbx::Scene* s = l.Fbx();
    ASSERT_EQ(s->GetPoseCount(), 1);
    EXPECT_EQ(s->GetPose(0)->GetCount(), 0);

    // The next load into the same provider starts without the warnings of this one.
    Loader again;
    ASSERT_TRUE(again.Load(original));
    EXPECT_TRUE(again.provider.GetLoadWarnings().empty());
    fs::remove(path);
}

// The generated grid of the import benchmark, small: read by assimp and loaded with its normals and UVs, its
// arrays plain and deflated.
TEST(ImportWarnings, GeneratedGridLoadsWithNormalsAndUvs)
{
    for (bool deflate : {false, true})
    {
        SCOPED_TRACE(deflate ? "deflated" : "plain");
        const std::string path = WriteTemporary("orvel_importwarnings_grid.fbx", GridFile(50, deflate));
        Loader l;
        ASSERT_TRUE(l.Load(path)) << l.err;
        const Counts assimp = AssimpCounts(path);
        EXPECT_EQ(assimp.triangles, 100u);
        EXPECT_TRUE(assimp.normals && assimp.uvs);
        ExpectSame(LoadedCounts(l), assimp);
        EXPECT_TRUE(l.provider.GetLoadWarnings().empty()) << l.err;
        fs::remove(path);
    }
}

// Files that assimp opens beside the file it reads: a material library that is a FIFO (nobody writes to it) or
// a folder is refused at once and named in a warning; the OBJ file loads without its materials.
TEST(SceneFiles, NamedFilesThatAreNoRegularFilesAreRefusedWithoutWaiting)
{
    const fs::path dir = fs::temp_directory_path() / "orvel_scenefiles_special";
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(mkfifo((dir / "fifo.mtl").c_str(), 0600), 0);
    fs::create_directories(dir / "folder.mtl");
    for (const char* library : {"fifo.mtl", "folder.mtl"})
    {
        SCOPED_TRACE(library);
        const fs::path obj = dir / "tri.obj";
        std::ofstream(obj) << "mtllib " << library << "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl red\nf 1 2 3\n";
        Loader l;
        ASSERT_TRUE(l.Load(obj.string())) << l.err;
        EXPECT_EQ(LoadedCounts(l).triangles, 1u);
        bool named = false;
        for (const std::string& w : l.provider.GetLoadWarnings())
            named = named || w.find((dir / library).string()) != std::string::npos;
        EXPECT_TRUE(named) << l.err;
    }
    fs::remove_all(dir);
}

// Files on which assimp's reader would not come through are refused with the reason, from a file and from
// memory, and the Object keeps what it had: a model that is its own ancestor (the reader would follow the loop
// until the stack runs out), so too when the text's records do not all read (an array count that is no number)
// but assimp's reader would take it; and a model with a property of the time type (its converter asserts).
TEST(SceneFiles, FilesOnWhichAssimpStopsAreRefused)
{
    const std::string head = "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n"
                             "\tFBXVersion: 7400\n}\nObjects:  {\n\tModel: 200, \"Model::a\", \"Null\" {\n\t}\n"
                             "\tModel: 300, \"Model::b\", \"Null\" {\n\t}\n";
    const std::string loop = "}\nConnections:  {\n\tC: \"OO\",200,300\n\tC: \"OO\", 300, 200\n\tC: \"OO\",200,0\n}\n";
    const struct
    {
        const char* what;
        std::string text;
        const char* reason;
    } cases[] = {
        {"a loop", head + loop, "is its own ancestor"},
        {"a model its own parent through a connection of another type",
         head + "}\nConnections:  {\n\tC: \"O'\",200,200\n\tC: \"OO\",200,0\n}\n", "is its own ancestor"},
        {"a loop in a text whose records do not read",
         head + "\tGeometry: 9, \"Geometry::\", \"Mesh\" {\n\t\tVertices: *= {\n\t\t\ta: 0\n\t\t}\n\t}\n" + loop,
         "is its own ancestor"},
        {"a time property",
         head + "\tModel: 400, \"Model::c\", \"Null\" {\n\t\tProperties70:  {\n"
                "\t\t\tP: \"LocalStop\", \"KTime\", \"Time\", \"\",46186158000\n\t\t}\n\t}\n"
                "}\nConnections:  {\n\tC: \"OO\",400,0\n}\n",
         "the model \"c\" has a property of the time type (\"LocalStop\")"},
        {"a time property in a text whose records do not read",
         head + "\tModel: 400, \"Model::c\", \"Null\" {\n\t\tProperties70:  {\n"
                "\t\t\tP: \"LocalStop\", \"KTime\", \"Time\", \"\",46186158000\n\t\t}\n\t}\n"
                "\tGeometry: 9, \"Geometry::\", \"Mesh\" {\n\t\tVertices: *= {\n\t\t\ta: 0\n\t\t}\n\t}\n"
                "}\nConnections:  {\n\tC: \"OO\",400,0\n}\n",
         "a model has a property of the time type"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string path =
            WriteTemporary("orvel_scenefiles_stops.fbx", std::vector<uint8_t>(c.text.begin(), c.text.end()));
        Loader l;
        EXPECT_FALSE(l.Load(path));
        EXPECT_NE(l.err.find(c.reason), std::string::npos) << l.err;
        EXPECT_EQ(l.object->GetStatus(), scene::Object::NOT_LOADED);
        const std::vector<char> bytes(c.text.begin(), c.text.end());
        EXPECT_FALSE(l.LoadBytes("stops", bytes, bytes.size(), "fbx"));
        EXPECT_NE(l.err.find(c.reason), std::string::npos) << l.err;
        fs::remove(path);
    }
}

// The child's read may take the memory the budget gives a file of its size: a file that needs more is refused
// by the child, with that reason, before the load reads it here. (The address sanitizer's shadow memory allows
// no bound.)
TEST(SceneFiles, AReadThatNeedsMoreMemoryThanItsShareIsRefused)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "no address-space bound under the address sanitizer";
#endif
    const std::string path = WriteTemporary("orvel_scenefiles_memory.fbx", GridFile(30000, false));
    fbx::FbxSceneProvider::ChildMemoryBudget& budget = fbx::FbxSceneProvider::GetChildMemoryBudget();
    const fbx::FbxSceneProvider::ChildMemoryBudget saved = budget;
    budget.floor = 4u << 20;
    budget.perFileByte = 1;
    Loader tight;
    const bool loaded = tight.Load(path);
    budget = saved;
    EXPECT_FALSE(loaded);
    EXPECT_NE(tight.err.find("needs more memory than a file of its size is allowed"), std::string::npos) << tight.err;
    EXPECT_EQ(tight.object->GetStatus(), scene::Object::NOT_LOADED);
    Loader roomy;
    EXPECT_TRUE(roomy.Load(path)) << roomy.err;
    fs::remove(path);
}

// The editor's load in halves: the read on a thread of its own (its progress reported from there), the end on
// the caller's: the Object gets what Load gives it; a read that failed leaves it not loaded with the reason.
TEST(SceneFiles, ALoadInHalvesGivesWhatLoadGives)
{
    const std::string path = WriteTemporary("orvel_scenefiles_halves.fbx", GridFile(200, true));
    Loader whole;
    ASSERT_TRUE(whole.Load(path)) << whole.err;
    Loader halves;
    fbx::Scene* read = nullptr;
    std::string error;
    float highest = 0.0f;
    std::thread worker([&] {
        read = halves.provider.ReadSceneForLoad(path, [&highest](float p) { highest = std::max(highest, p); }, error);
    });
    worker.join();
    ASSERT_NE(read, nullptr) << error;
    EXPECT_GT(highest, 0.0f);
    ASSERT_TRUE(halves.provider.FinishLoadOf(halves.object, path.c_str(), read, error));
    EXPECT_EQ(halves.object->GetStatus(), scene::Object::LOADED);
    EXPECT_EQ(halves.object->GetChangeCounter(), 1);
    ExpectSame(LoadedCounts(halves), LoadedCounts(whole));

    const std::string missing = path + ".gone";
    read = halves.provider.ReadSceneForLoad(missing, nullptr, error);
    EXPECT_EQ(read, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(halves.provider.FinishLoadOf(halves.object, missing.c_str(), read, error));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unable to import file " + missing), std::string::npos);
    EXPECT_EQ(halves.object->GetStatus(), scene::Object::NOT_LOADED);
    fs::remove(path);
}
