// Saving Objects as ASCII FBX files: the scene the provider builds from the Object's tree and render meshes,
// the file it writes, what assimp and our importer read back from it, and the saves that fail (a path that
// cannot be created, a write that fails half way) and leave no file.
#include <gtest/gtest.h>

#include "applications/aerochron/fbx/fbxexporter.h"
#include "applications/aerochron/fbx/fbxrecords.h"
#include "applications/aerochron/fbx/fbxsceneprovider.h"
#include "platform/crossplatform/mesh.h"
#include "platform/scene/basescenerenderer.h"
#include "readback.h"
#include "recording/recordingplatform.h"
#include "tests/base/filefaults.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <vector>

using namespace orvel;
namespace fs = std::filesystem;

namespace
{
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A folder of its own for the files a test writes, removed afterwards.
class Folder
{
public:
    Folder()
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / (std::string("orvel_fbxexport_") + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Folder() { fs::remove_all(dir); }
    std::string Path(const std::string& name) const { return (dir / name).string(); }

private:
    fs::path dir;
};

// The eight corners of the box from (0, 0, 0) to (1, 2, 3) metres (corner c: x from bit 2, y from bit 1, z from
// bit 0) and its twelve triangles.
const uint32_t kBoxTriangles[36] = {6, 0, 2, 0, 6, 4, 7, 3, 1, 1, 5, 7, 5, 1, 0, 0, 4, 5,
                                    7, 2, 3, 2, 7, 6, 3, 0, 1, 0, 3, 2, 7, 5, 4, 4, 6, 7};
std::vector<float> BoxCorners()
{
    std::vector<float> p;
    for (int c = 0; c < 8; ++c)
        p.insert(p.end(), {(c & 4) ? 1.0f : 0.0f, (c & 2) ? 2.0f : 0.0f, (c & 1) ? 3.0f : 0.0f});
    return p;
}

// A provider, an editor scene with one Object and the scene renderer that holds the Object's render meshes.
struct Exporting
{
    // The platform outlives the render meshes made on it.
    test::RecordingPlatform platform;
    fbx::FbxSceneProvider provider;
    scene::Scene editor;
    scene::BaseSceneRenderer renderer{&editor};
    scene::Object* object = editor.AddObject();
    std::string out;

    // Gives the Node the box as its render mesh, all twelve triangles in one sub-mesh.
    void GiveBox(scene::Node* node)
    {
        node->SetNodeAttributeType(4);
        crossplatform::Mesh* mesh = renderer.InitializeMesh(node, true);
        const std::vector<float> corners = BoxCorners();
        const std::vector<float> normals(corners.size(), 0.5f), uvs(16, 0.25f);
        ASSERT_TRUE(mesh->Initialize(&platform, 8, corners.data(), normals.data(), uvs.data(), 12, kBoxTriangles,
                                     nullptr));
        mesh->EnsureSubMesh(0)->triangleCount = 12;
    }
    void Save(const std::string& path)
    {
        testing::internal::CaptureStdout();
        provider.Save(&renderer, object, path.c_str());
        std::fflush(stdout);
        out = testing::internal::GetCapturedStdout();
    }
    fbx::Node* RealRoot() const
    {
        fbx::Scene* s = provider.GetFbxScene(object);
        return s && s->GetRootNode()->GetChildCount() == 1 ? s->GetRootNode()->GetChild(0) : nullptr;
    }
};

using orvel::filefaults::FileSizeLimit;
} // namespace

// The Object's root mesh Node becomes "realroot", carrying "mesh" with one control point per render-mesh
// vertex and the render mesh's triangles, the UV set "DiffuseUV" mapping every triangle's corners to the first
// three UVs, the by-polygon material element "MaterialIndices", flat shading and the red Phong material. The
// scene is in centimetres and Z up: "realroot" is scaled by 100 and the data keeps its numbers.
TEST(FbxExport, AMeshNodeBecomesRealrootCarryingTheMesh)
{
    Folder folder;
    Exporting e;
    scene::Node* root = e.object->CreateNode(nullptr);
    e.GiveBox(root);
    const std::string path = folder.Path("box.fbx");
    e.Save(path);
    EXPECT_EQ(e.out, "FBX file format version 7.5.0\n\n");

    fbx::Node* realRoot = e.RealRoot();
    ASSERT_NE(realRoot, nullptr);
    EXPECT_STREQ(realRoot->GetName(), "realroot");
    EXPECT_EQ(e.provider.GetFbxNode(root), realRoot);
    EXPECT_EQ(realRoot->GetChildCount(), 0);
    const fbx::Mesh* mesh = realRoot->GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->GetName(), "mesh");
    const std::vector<float> corners = BoxCorners();
    ASSERT_EQ(mesh->GetControlPointsCount(), 8);
    for (int i = 0; i < 8; ++i)
        for (int a = 0; a < 3; ++a)
            EXPECT_EQ(mesh->GetControlPointAt(i)[a], corners[size_t(3 * i + a)]) << i << " " << a;
    EXPECT_EQ(mesh->GetControlPointAt(5)[3], 1.0);
    ASSERT_EQ(mesh->GetPolygonCount(), 12);
    EXPECT_EQ(mesh->GetPolygonVertices(), std::vector<int>(std::begin(kBoxTriangles), std::end(kBoxTriangles)));

    ASSERT_EQ(mesh->GetLayerCount(), 1);
    const fbx::LayerElementUV* uv = mesh->GetLayer(0)->GetUVs(fbx::TextureChannel::Diffuse);
    ASSERT_NE(uv, nullptr);
    EXPECT_STREQ(uv->GetName(), "DiffuseUV");
    EXPECT_EQ(uv->GetMappingMode(), fbx::MappingMode::ByPolygonVertex);
    EXPECT_EQ(uv->GetReferenceMode(), fbx::ReferenceMode::IndexToDirect);
    EXPECT_EQ(uv->GetDirectArray(), (std::vector<fbx::Vector2>{{0, 0}, {1, 0}, {1, 1}, {0, 1}}));
    ASSERT_EQ(uv->GetIndexArray().size(), 36u);
    for (size_t i = 0; i < 36; ++i)
        EXPECT_EQ(uv->GetIndexArray()[i], int(i % 3)) << i;
    const fbx::LayerElementMaterial* materials = mesh->GetLayer(0)->GetMaterials();
    ASSERT_NE(materials, nullptr);
    EXPECT_STREQ(materials->GetName(), "MaterialIndices");
    EXPECT_EQ(materials->GetMappingMode(), fbx::MappingMode::ByPolygon);
    EXPECT_EQ(materials->GetReferenceMode(), fbx::ReferenceMode::IndexToDirect);
    EXPECT_EQ(materials->GetIndexArray(), std::vector<int>(12, 0));

    EXPECT_EQ(realRoot->GetShadingMode(), fbx::Node::ShadingMode::Flat);
    ASSERT_EQ(realRoot->GetMaterialCount(), 1);
    const fbx::SurfaceMaterial* material = realRoot->GetMaterial(0);
    EXPECT_STREQ(material->GetName(), "Polygon Material");
    EXPECT_EQ(material->GetShadingModel(), "phong");
    EXPECT_EQ(material->FindProperty("DiffuseColor")->GetDouble3(), fbx::Double3(1, 0, 0));

    const fbx::GlobalSettings& g = e.provider.GetFbxScene(e.object)->GetGlobalSettings();
    EXPECT_EQ(g.GetSystemUnit(), fbx::SystemUnit::cm);
    EXPECT_EQ(g.GetAxisSystem(), fbx::AxisSystem(fbx::AxisSystem::ZAxis, fbx::AxisSystem::ParityOdd,
                                                 fbx::AxisSystem::RightHanded));
    const fbx::Vector4 scaling = realRoot->GetLclScaling(), rotation = realRoot->GetLclRotation(),
                       translation = realRoot->GetLclTranslation();
    for (int a = 0; a < 3; ++a)
    {
        EXPECT_DOUBLE_EQ(scaling[a], 100.0) << a;
        EXPECT_EQ(rotation[a], 0.0) << a;
        EXPECT_EQ(translation[a], 0.0) << a;
    }

    // The file as ASCII FBX 7.5 readers expect it.
    const std::string text = ReadText(path);
    EXPECT_EQ(text.rfind("; FBX 7.5.0 project file\n", 0), 0u);
    for (const char* expected :
         {"\tFBXVersion: 7500\n", "P: \"UpAxis\", \"int\", \"Integer\", \"\",2\n",
          "P: \"UpAxisSign\", \"int\", \"Integer\", \"\",1\n", "P: \"FrontAxis\", \"int\", \"Integer\", \"\",1\n",
          "P: \"FrontAxisSign\", \"int\", \"Integer\", \"\",-1\n", "P: \"CoordAxis\", \"int\", \"Integer\", \"\",0\n",
          "P: \"CoordAxisSign\", \"int\", \"Integer\", \"\",1\n",
          "P: \"UnitScaleFactor\", \"double\", \"Number\", \"\",1\n", "\"Model::realroot\", \"Mesh\" {",
          "\"Geometry::mesh\", \"Mesh\" {", "Vertices: *24 {", "PolygonVertexIndex: *36 {\n\t\t\ta: 6,0,-3,0,6,-5,",
          "Name: \"DiffuseUV\"", "UVIndex: *36 {", "Name: \"MaterialIndices\"",
          "MappingInformationType: \"ByPolygon\"\n", "Materials: *12 {",
          "P: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\",100,100,100\n", "Shading: F\n",
          "\"Material::Polygon Material\", \"\" {", "ShadingModel: \"phong\"",
          "P: \"DiffuseColor\", \"Color\", \"\", \"A\",1,0,0\n", "Connections:  {"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    for (const char* section : {"\nGlobalSettings:  {", "\nDefinitions:  {", "\nObjects:  {", "\nConnections:  {"})
        EXPECT_EQ(Occurrences(text, section), 1u) << section;
}

// A tree without mesh Nodes is written as models named "" below "realroot", with no attribute, geometry or
// material; the provider's operations see the written nodes.
TEST(FbxExport, ATreeWithoutMeshesWritesNamelessModels)
{
    Folder folder;
    Exporting e;
    scene::Node* root = e.object->CreateNode(nullptr);
    scene::Node* a = e.object->CreateNode(root);
    e.object->CreateNode(a);
    e.object->CreateNode(root);
    const std::string path = folder.Path("tree.fbx");
    e.Save(path);

    fbx::Node* realRoot = e.RealRoot();
    ASSERT_NE(realRoot, nullptr);
    ASSERT_EQ(realRoot->GetChildCount(), 2);
    EXPECT_EQ(realRoot->GetChild(0)->GetChildCount(), 1);
    EXPECT_EQ(realRoot->GetChild(1)->GetChildCount(), 0);
    for (fbx::Node* n : {realRoot, realRoot->GetChild(0), realRoot->GetChild(1), realRoot->GetChild(0)->GetChild(0)})
    {
        EXPECT_EQ(n->GetNodeAttribute(), nullptr);
        EXPECT_EQ(n->GetMaterialCount(), 0);
        if (n != realRoot)
        {
            EXPECT_STREQ(n->GetName(), "");
        }
    }
    EXPECT_EQ(e.provider.GetChildCount(root), 2);
    EXPECT_EQ(e.provider.GetFbxNode(a), realRoot->GetChild(0));
    EXPECT_EQ(e.provider.GetNodeAttributeType(a), 0);

    const std::string text = ReadText(path);
    EXPECT_EQ(Occurrences(text, "\tModel: "), 4u);
    EXPECT_EQ(Occurrences(text, "\"Model::\", \"Null\" {"), 3u);
    EXPECT_EQ(Occurrences(text, "\"Model::realroot\", \"Null\" {"), 1u);
    EXPECT_EQ(Occurrences(text, "\tGeometry: "), 0u);
    EXPECT_EQ(Occurrences(text, "\tMaterial: "), 0u);
    EXPECT_EQ(Occurrences(text, "C: \"OO\","), 4u);
}

// Each save writes the Object's tree afresh: saving twice gives the same file, and the second scene holds one
// "realroot" whose scaling is 100, not 100 x 100.
TEST(FbxExport, SavingTwiceWritesTheSameFile)
{
    Folder folder;
    Exporting e;
    scene::Node* root = e.object->CreateNode(nullptr);
    e.GiveBox(root);
    e.object->CreateNode(root);
    e.Save(folder.Path("first.fbx"));
    e.Save(folder.Path("second.fbx"));
    const std::string first = ReadText(folder.Path("first.fbx"));
    EXPECT_GT(first.size(), 1000u);
    EXPECT_EQ(first, ReadText(folder.Path("second.fbx")));
    fbx::Node* realRoot = e.RealRoot();
    ASSERT_NE(realRoot, nullptr);
    EXPECT_DOUBLE_EQ(realRoot->GetLclScaling()[0], 100.0);
    EXPECT_EQ(e.provider.GetFbxNode(root), realRoot);
}

// A file that cannot be created: the two lines of the failed initialization and no file. A write that fails
// half way: the version line, "Export failed: " with the reason, and the partial file removed.
TEST(FbxExport, AFailedSaveSaysWhyAndLeavesNoFile)
{
    Folder folder;
    struct Case
    {
        const char* what;
        std::string path;
    } cases[] = {
        {"a folder that does not exist", folder.Path("missing/box.fbx")},
        {"a path that is a folder", folder.Path("")},
        {"no file name", ""},
    };
    for (const Case& c : cases)
    {
        Exporting e;
        e.GiveBox(e.object->CreateNode(nullptr));
        e.Save(c.path);
        const std::string first = "Call to FbxExporter::Initialize() failed.\nError returned: ";
        EXPECT_EQ(e.out.rfind(first, 0), 0u) << c.what << ": " << e.out;
        EXPECT_GT(e.out.size(), first.size() + 2) << c.what << ": the reason is given";
        EXPECT_EQ(e.out.substr(e.out.size() - 2), "\n\n") << c.what;
        EXPECT_EQ(e.out.find("FBX file format version"), std::string::npos) << c.what;
    }
    EXPECT_FALSE(fs::exists(folder.Path("missing")));

    Exporting e;
    scene::Node* root = e.object->CreateNode(nullptr);
    e.GiveBox(root);
    const std::string path = folder.Path("cut.fbx");
    {
        FileSizeLimit limit(1024);
        e.Save(path);
    }
    EXPECT_EQ(e.out.rfind("FBX file format version 7.5.0\n\nExport failed: ", 0), 0u) << e.out;
    EXPECT_NE(e.out.find("File too large"), std::string::npos) << e.out;
    EXPECT_FALSE(fs::exists(path));
    // Without the limit the same Object saves whole.
    e.Save(path);
    EXPECT_EQ(e.out, "FBX file format version 7.5.0\n\n");
    EXPECT_GT(fs::file_size(path), 1024u);
}

// An export over an older file is whole or nothing: cut half way (as on a full disk) or killed, the older
// file stays whole and nothing is left beside it.
TEST(FbxExport, AnExportOverAnOlderFileIsWholeOrNothing)
{
    Folder folder;
    const std::string path = folder.Path("clouds.fbx");
    orvel::filefaults::WriteFileBytes(path, "; an older export\n");
    Exporting e;
    e.GiveBox(e.object->CreateNode(nullptr));
    orvel::filefaults::ExpectWholeOrNothing(path, 1024, [&] {
        e.Save(path);
        return e.out == "FBX file format version 7.5.0\n\n";
    });
    EXPECT_EQ(orvel::filefaults::ReadFileBytes(path).rfind("; FBX 7.5.0 project file", 0), 0u);
}

// The registry's one writer is the ASCII FBX writer, which the scene writer picks for a format out of range.
TEST(FbxExport, TheSceneWriterPicksTheAsciiWriter)
{
    ASSERT_EQ(fbx::WriterRegistry::GetWriterFormatCount(), 1);
    EXPECT_TRUE(fbx::WriterRegistry::WriterIsFBX(0));
    EXPECT_NE(std::string(fbx::WriterRegistry::GetWriterFormatDescription(0)).find("ascii"), std::string::npos);
    EXPECT_FALSE(fbx::WriterRegistry::WriterIsFBX(1));
    EXPECT_STREQ(fbx::WriterRegistry::GetWriterFormatDescription(-1), "");

    Folder folder;
    Exporting e;
    fbx::Manager* manager = fbx::FbxSceneProvider::GetManager();
    fbx::Scene* s = fbx::Scene::Create(manager, "Scene");
    s->GetRootNode()->AddChild(fbx::Node::Create(s, "only"));
    for (int format : {-1, 1, 7})
    {
        const std::string path = folder.Path("f" + std::to_string(format + 1) + ".fbx");
        testing::internal::CaptureStdout();
        const bool written = fbx::WriteScene(manager, s, path.c_str(), format, false);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(written) << format;
        EXPECT_EQ(ReadText(path).rfind("; FBX 7.5.0 project file\n", 0), 0u) << format;
    }
    // The export settings are recorded on the manager's settings.
    fbx::IOSettings* settings = manager->GetIOSettings();
    EXPECT_TRUE(settings->GetBoolProp("Export|AdvOptGrp|Fbx|Material", false));
    EXPECT_TRUE(settings->GetBoolProp("Export|AdvOptGrp|Fbx|Global_Settings", false));
    EXPECT_FALSE(settings->GetBoolProp("Export|AdvOptGrp|Fbx|EMBEDDED", true));
}

// What others read: assimp and our importer read the box's twelve triangles back (readback.h).
TEST(FbxExport, AssimpAndOurImporterReadTheFileBack)
{
    Folder folder;
    const std::string path = folder.Path("box.fbx");
    {
        Exporting e;
        e.GiveBox(e.object->CreateNode(nullptr));
        e.Save(path);
        ASSERT_EQ(e.out, "FBX file format version 7.5.0\n\n");
    }
    const std::vector<float> corners = BoxCorners();
    std::vector<test::Triangle> triangles(12);
    for (size_t i = 0; i < 36; ++i)
        for (size_t a = 0; a < 3; ++a)
            triangles[i / 3][i % 3][a] = corners[3 * kBoxTriangles[i] + a];
    test::ExpectAssimpReadsBack(path, triangles);
    test::ExpectImporterReadsBack(path, triangles);
}

// What the writer writes of a scene beyond what a save makes reads back through our importer: nested nodes
// with their local and geometric transforms, a Lambert material for all polygons (mapped "AllSame") with its
// colour, a polygon of four corners, and the time mode.
TEST(FbxExport, TheWriterKeepsTransformsMaterialsPolygonsAndTimeMode)
{
    Folder folder;
    const std::string path = folder.Path("model.fbx");
    {
        Exporting e;
        fbx::Scene* s = fbx::Scene::Create(fbx::FbxSceneProvider::GetManager(), "Scene");
        fbx::GlobalSettings& g = s->GetGlobalSettings();
        g.SetAxisSystem(fbx::AxisSystem(fbx::AxisSystem::ZAxis, fbx::AxisSystem::ParityOdd,
                                        fbx::AxisSystem::RightHanded));
        g.SetTimeMode(fbx::TimeMode::Frames24);
        fbx::Node* a = fbx::Node::Create(s, "a \"quoted\"");
        fbx::Node* b = fbx::Node::Create(s, "b");
        s->GetRootNode()->AddChild(a);
        a->AddChild(b);
        a->SetLclTranslation(fbx::Double3(1, 2, 3));
        a->SetLclRotation(fbx::Double3(0, 0, 90));
        b->SetLclScaling(fbx::Double3(2, 2, 2));
        b->SetGeometricTranslation(fbx::Node::PivotSet::Source, fbx::Vector4(0, 0, 5));
        fbx::Mesh* quad = fbx::Mesh::Create(s, "quad");
        quad->InitControlPoints(4);
        for (int i = 0; i < 4; ++i)
            quad->SetControlPointAt(fbx::Vector4(i & 1, i >> 1, 0.5), i);
        fbx::LayerElementMaterial* all = quad->MakeElementMaterial("all");
        all->SetMappingMode(fbx::MappingMode::AllSame);
        all->SetReferenceMode(fbx::ReferenceMode::IndexToDirect);
        all->GetIndexArray() = {0};
        quad->GetLayer(quad->CreateLayer())->SetMaterials(all);
        quad->BeginPolygon();
        for (int c : {0, 1, 3, 2})
            quad->AddPolygon(c);
        quad->EndPolygon();
        b->SetNodeAttribute(quad);
        fbx::SurfaceLambert* green = fbx::SurfaceLambert::Create(s, "green");
        green->FindProperty("DiffuseColor")->Set(fbx::Double3(0, 1, 0));
        b->AddMaterial(green);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(fbx::WriteScene(fbx::FbxSceneProvider::GetManager(), s, path.c_str()));
        testing::internal::GetCapturedStdout();
    }
    EXPECT_NE(ReadText(path).find("\"Model::a &quot;quoted&quot;\", \"Null\" {"), std::string::npos);

    Exporting reader;
    testing::internal::CaptureStdout();
    const bool loaded = reader.provider.Load(reader.object, path.c_str());
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded);
    fbx::Scene* read = reader.provider.GetFbxScene(reader.object);
    EXPECT_EQ(read->GetGlobalSettings().GetTimeMode(), fbx::TimeMode::Frames24);
    const fbx::Node* b = read->FindMember<fbx::Node>("b");
    ASSERT_NE(b, nullptr);
    ASSERT_NE(b->GetParent(), nullptr);
    const fbx::Vector4 t = b->GetParent()->GetLclTranslation(), r = b->GetParent()->GetLclRotation();
    const fbx::Vector4 s = b->GetLclScaling(), g = b->GetGeometricTranslation(fbx::Node::PivotSet::Source);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(t[i], double(i + 1), 1e-6) << i;
        EXPECT_NEAR(r[i], i == 2 ? 90.0 : 0.0, 1e-5) << i; // assimp reads floats
        EXPECT_NEAR(s[i], 2.0, 1e-6) << i;
        EXPECT_NEAR(g[i], i == 2 ? 5.0 : 0.0, 1e-6) << i;
    }
    // The quad arrives as two triangles over its four corners.
    const fbx::Mesh* mesh = b->GetMesh();
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetPolygonCount(), 2);
    EXPECT_EQ(mesh->GetControlPointsCount(), 4);
    ASSERT_EQ(b->GetMaterialCount(), 1);
    EXPECT_STREQ(b->GetMaterial(0)->GetName(), "green");
    EXPECT_EQ(b->GetMaterial(0)->FindProperty("DiffuseColor")->GetDouble3(), fbx::Double3(0, 1, 0));
}

namespace
{
// What a reader found in a file: nodes below the root, nodes carrying meshes, triangles, and materials used per
// node (summed).
struct Counts
{
    size_t nodes = 0, meshNodes = 0, triangles = 0, materials = 0;
    bool operator==(const Counts& o) const
    {
        return nodes == o.nodes && meshNodes == o.meshNodes && triangles == o.triangles && materials == o.materials;
    }
};

std::ostream& operator<<(std::ostream& s, const Counts& c)
{
    return s << c.nodes << " nodes, " << c.meshNodes << " with meshes, " << c.triangles << " triangles, " << c.materials
             << " materials";
}

Counts AssimpCounts(const std::string& path)
{
    Counts c;
    Assimp::Importer importer;
    const aiScene* s = importer.ReadFile(path, aiProcess_Triangulate);
    EXPECT_NE(s, nullptr) << importer.GetErrorString();
    if (!s)
        return c;
    std::vector<const aiNode*> pending(s->mRootNode->mChildren, s->mRootNode->mChildren + s->mRootNode->mNumChildren);
    while (!pending.empty())
    {
        const aiNode* n = pending.back();
        pending.pop_back();
        // The helper nodes of pivots and offsets stand for no node of the file.
        if (std::string(n->mName.C_Str()).find("$AssimpFbx$") == std::string::npos)
            ++c.nodes;
        c.meshNodes += n->mNumMeshes > 0 ? 1 : 0;
        std::vector<unsigned> materials;
        for (unsigned m = 0; m < n->mNumMeshes; ++m)
        {
            const aiMesh* mesh = s->mMeshes[n->mMeshes[m]];
            c.triangles += mesh->mNumFaces;
            if (std::find(materials.begin(), materials.end(), mesh->mMaterialIndex) == materials.end())
                materials.push_back(mesh->mMaterialIndex);
        }
        c.materials += materials.size();
        pending.insert(pending.end(), n->mChildren, n->mChildren + n->mNumChildren);
    }
    return c;
}

Counts ImporterCounts(const std::string& path)
{
    Counts c;
    fbx::FbxSceneProvider provider;
    scene::Scene editor;
    scene::Object* object = editor.AddObject();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool loaded = provider.Load(object, path.c_str());
    testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(loaded) << err;
    fbx::Scene* s = provider.GetFbxScene(object);
    for (int i = 0; loaded && s && i < s->GetNodeCount(); ++i)
    {
        const fbx::Node* n = s->GetNode(i);
        if (n == s->GetRootNode())
            continue;
        ++c.nodes;
        if (const fbx::Mesh* m = n->GetMesh())
        {
            ++c.meshNodes;
            c.triangles += (size_t)m->GetPolygonCount();
            c.materials += (size_t)n->GetMaterialCount();
        }
    }
    return c;
}

// A scene of the model written by the scene writer: what `build` puts under the root.
std::string WriteModelScene(const Folder& folder, const std::string& name, const std::function<void(fbx::Scene*)>& build)
{
    const std::string path = folder.Path(name);
    Exporting e; // the provider that holds the model's manager meanwhile
    fbx::Scene* s = fbx::Scene::Create(fbx::FbxSceneProvider::GetManager(), "Scene");
    build(s);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(fbx::WriteScene(fbx::FbxSceneProvider::GetManager(), s, path.c_str()));
    testing::internal::GetCapturedStdout();
    return path;
}
} // namespace

// Every file the writer writes ends with the takes, as the format's own files do, and reads back through assimp
// and through our importer with the same nodes, meshes, triangles and materials.
TEST(FbxExport, EveryWrittenFileEndsWithTakesAndReadsBackTheSame)
{
    Folder folder;
    std::vector<std::string> files;
    {
        Exporting box;
        box.GiveBox(box.object->CreateNode(nullptr));
        box.Save(folder.Path("box.fbx"));
        files.push_back(folder.Path("box.fbx"));
    }
    files.push_back(WriteModelScene(folder, "nodes.fbx", [](fbx::Scene* s) {
        fbx::Node* a = fbx::Node::Create(s, "a");
        s->GetRootNode()->AddChild(a);
        a->AddChild(fbx::Node::Create(s, "b"));
        s->GetRootNode()->AddChild(fbx::Node::Create(s, "c"));
    }));
    files.push_back(WriteModelScene(folder, "twomaterials.fbx", [](fbx::Scene* s) {
        fbx::Node* n = fbx::Node::Create(s, "quad");
        s->GetRootNode()->AddChild(n);
        fbx::Mesh* quad = fbx::Mesh::Create(s, "quad");
        quad->InitControlPoints(4);
        for (int i = 0; i < 4; ++i)
            quad->SetControlPointAt(fbx::Vector4(i & 1, i >> 1, 0), i);
        fbx::LayerElementMaterial* byPolygon = quad->CreateElementMaterial();
        byPolygon->SetMappingMode(fbx::MappingMode::ByPolygon);
        byPolygon->SetReferenceMode(fbx::ReferenceMode::IndexToDirect);
        for (int material : {0, 1})
        {
            quad->BeginPolygon(material);
            for (int c : material == 0 ? std::vector<int>{0, 1, 3} : std::vector<int>{0, 3, 2})
                quad->AddPolygon(c);
            quad->EndPolygon();
        }
        n->SetNodeAttribute(quad);
        for (const char* colour : {"red", "blue"})
            n->AddMaterial(fbx::SurfaceLambert::Create(s, colour));
    }));
    for (const std::string& path : files)
    {
        SCOPED_TRACE(path);
        const std::string text = ReadText(path);
        const std::string takes = ";Takes section\n;----------------------------------------------------\n\n"
                                  "Takes:  {\n\tCurrent: \"\"\n}\n";
        ASSERT_GE(text.size(), takes.size());
        EXPECT_EQ(text.substr(text.size() - takes.size()), takes);
        std::vector<fbx::Record> records;
        std::string error;
        ASSERT_TRUE(fbx::ReadFbxRecords(text.data(), text.size(), records, error)) << error;
        EXPECT_EQ(records.back().name, "Takes");
        const Counts assimp = AssimpCounts(path), ours = ImporterCounts(path);
        EXPECT_EQ(assimp, ours);
        EXPECT_GT(assimp.nodes, 0u);
    }
}
