// Loading scene files into Objects: the sample scenes of assimp-testmodels, small FBX files written here, and
// files that fail (missing, garbage, cut short).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "applications/aerochron/fbx/fbxsceneprovider.h"
#include "fbxfixture.h"
#include "platform/crossplatform/light.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace orvel;
using orvel::test::Loader;
namespace fs = std::filesystem;

namespace
{
std::string Sample(const char* relative)
{
    return std::string(ORVEL_SCENE_SAMPLES) + "/" + relative;
}

std::vector<char> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A folder of its own for the files a test writes, removed afterwards.
class Folder
{
public:
    Folder()
    {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() / (std::string("orvel_sceneimport_") + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~Folder() { fs::remove_all(dir); }
    std::string Write(const std::string& name, const std::string& content) const
    {
        const fs::path p = dir / fs::path(name);
        std::ofstream(p, std::ios::binary) << content;
        return p.string();
    }
    std::string Path(const std::string& name) const { return (dir / name).string(); }

private:
    fs::path dir;
};

// The settings of a one-triangle ASCII FBX file: corners (0, 0, 0), (0, 1, 0) and (0, 0, 1).
struct TriangleFile
{
    int axes[6] = {1, 1, 2, 1, 0, 1}; // UpAxis, UpAxisSign, FrontAxis, FrontAxisSign, CoordAxis, CoordAxisSign
    double unit = 1.0;
    int timeMode = -1; // -1: none in the file
    double customRate = -1.0;

    std::string Text() const
    {
        std::ostringstream s;
        s << "; FBX 7.4.0 project file\nFBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n}\n"
          << "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n";
        const char* names[6] = {"UpAxis", "UpAxisSign", "FrontAxis", "FrontAxisSign", "CoordAxis", "CoordAxisSign"};
        for (int i = 0; i < 6; ++i)
            s << "\t\tP: \"" << names[i] << "\", \"int\", \"Integer\", \"\"," << axes[i] << "\n";
        s << "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\"," << unit << "\n";
        if (timeMode >= 0)
            s << "\t\tP: \"TimeMode\", \"enum\", \"\", \"\"," << timeMode << "\n";
        s << "\t\tP: \"CustomFrameRate\", \"double\", \"Number\", \"\"," << customRate << "\n\t}\n}\n"
          << "Objects:  {\n\tGeometry: 100, \"Geometry::tri\", \"Mesh\" {\n"
          << "\t\tVertices: *9 {\n\t\t\ta: 0,0,0,0,1,0,0,0,1\n\t\t}\n"
          << "\t\tPolygonVertexIndex: *3 {\n\t\t\ta: 0,1,-3\n\t\t}\n\t\tGeometryVersion: 124\n\t}\n"
          << "\tModel: 200, \"Model::tri\", \"Mesh\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n\t\t}\n\t}\n}\n"
          << "Connections:  {\n\tC: \"OO\",100,200\n\tC: \"OO\",200,0\n}\n";
        return s.str();
    }
};


void ExpectNear3(const fbx::Vector4& v, double x, double y, double z, double tolerance = 1e-6)
{
    EXPECT_NEAR(v[0], x, tolerance);
    EXPECT_NEAR(v[1], y, tolerance);
    EXPECT_NEAR(v[2], z, tolerance);
}

void ExpectColour(const float c[3], double r, double g, double b)
{
    EXPECT_NEAR(c[0], r, 1e-5);
    EXPECT_NEAR(c[1], g, 1e-5);
    EXPECT_NEAR(c[2], b, 1e-5);
}

// Every polygon of every mesh names control points the mesh has, and a material its node has.
void ExpectMeshesWithinRange(const Loader& l)
{
    for (fbx::Node* n : l.Nodes())
        if (fbx::Mesh* mesh = n->GetMesh())
        {
            for (int v : mesh->GetPolygonVertices())
                ASSERT_TRUE(v >= 0 && v < mesh->GetControlPointsCount()) << n->GetName();
            const fbx::LayerElementMaterial* materials = mesh->GetElementMaterial();
            ASSERT_NE(materials, nullptr);
            ASSERT_EQ((int)materials->GetIndexArray().size(), mesh->GetPolygonCount());
            for (int m : materials->GetIndexArray())
                ASSERT_TRUE(m >= 0 && m < n->GetMaterialCount()) << n->GetName();
        }
}

// Every control point of an untransformed node of a Y-up centimetre file lands at (x, -z, y).
void ExpectTurnedToZUp(Loader& l, scene::Node* n)
{
    fbx::Mesh* mesh = l.provider.GetFbxNode(n)->GetMesh();
    ASSERT_NE(mesh, nullptr);
    for (int i = 0; i < mesh->GetControlPointsCount(); ++i)
    {
        const fbx::Vector4 p = mesh->GetControlPointAt(i);
        ExpectNear3(l.World(n, i), p[0], -p[2], p[1]);
    }
}

// The polygons of all meshes, each of which must be a triangle.
int TriangleCount(const Loader& l)
{
    int triangles = 0;
    for (fbx::Node* n : l.Nodes())
    {
        fbx::Mesh* mesh = n->GetMesh();
        for (int p = 0; mesh && p < mesh->GetPolygonCount(); ++p, ++triangles)
            EXPECT_EQ(mesh->GetPolygonSize(p), 3) << n->GetName();
    }
    return triangles;
}
} // namespace

TEST(SceneImport, BinaryBoxCollapsesItsGeometricHelpersAndKeepsItsMetreNumbers)
{
    Loader l;
    ASSERT_TRUE(l.Load(Sample("FBX/box.fbx"))) << l.err;
    EXPECT_EQ(l.object->GetStatus(), scene::Object::LOADED);
    EXPECT_EQ(l.object->GetFileName(), Sample("FBX/box.fbx"));
    fbx::Node* root = l.Fbx()->GetRootNode();
    // The helpers for the geometric translation, rotation and scaling are one node again.
    ASSERT_EQ(root->GetChildCount(), 1);
    fbx::Node* box = root->GetChild(0);
    EXPECT_STREQ(box->GetName(), "root");
    EXPECT_EQ(box->GetChildCount(), 0);
    ASSERT_NE(box->GetMesh(), nullptr);
    EXPECT_EQ(TriangleCount(l), 12);
    // A metre scene: converting to metres multiplies by 1, so its numbers stay as the file has them.
    EXPECT_EQ(l.Fbx()->GetGlobalSettings().GetSystemUnit().GetScaleFactor(), 100.0);
    ExpectNear3(box->GetGeometricTranslation(fbx::Node::PivotSet::Source), 0.0291829, 0.0412421, 0.200007, 1e-5);
    ExpectNear3(box->GetGeometricScaling(fbx::Node::PivotSet::Source), 0.00176812, 0.0015908, 0.0015908, 1e-7);
    ASSERT_EQ(box->GetMaterialCount(), 1);
    scene::Node* n = l.NodeNamed("root");
    const crossplatform::MaterialInitStruct m = l.provider.GetMaterialColours(n, 0);
    EXPECT_STREQ(box->GetMaterial(0)->GetName(), "Material_50");
    ExpectColour(m.diffuseColour, 0.992157, 0.92549, 0.65098);
    EXPECT_STREQ(m.diffuseTexture, "");
    EXPECT_EQ(l.object->GetChangeCounter(), 1);
    ExpectMeshesWithinRange(l);
}

TEST(SceneImport, PhongCubeKeepsItsCentimetresAndItsFactoredColours)
{
    Loader l;
    ASSERT_TRUE(l.Load(Sample("FBX/phong_cube.fbx"))) << l.err;
    EXPECT_EQ(l.Fbx()->GetGlobalSettings().GetSystemUnit().GetScaleFactor(), 1.0);
    scene::Node* cube = l.NodeNamed("pCube1");
    ASSERT_NE(cube, nullptr);
    ASSERT_EQ(l.provider.GetMaterialCount(cube), 1);
    EXPECT_STREQ(static_cast<fbx::SurfaceMaterial*>(l.provider.GetMaterial(cube, 0))->GetName(), "phong1");
    const crossplatform::MaterialInitStruct m = l.provider.GetMaterialColours(cube, 0);
    ExpectColour(m.diffuseColour, 0.5, 0.25, 0.25);
    ExpectColour(m.ambientColour, 0.125, 0.25, 0.25);
    ExpectColour(m.emissiveColour, 0.25, 0.125, 0.25);
    // The specular colour (0.25, 0.25, 0.5) comes times its factor 0.5.
    ExpectColour(m.specularColour, 0.125, 0.125, 0.25);
    EXPECT_FLOAT_EQ(m.shininess, 10.0f);
    EXPECT_DOUBLE_EQ(l.object->GetFramePeriod(), 1.0 / 24.0);
    // Centimetres stay: the cube's corners keep their numbers, turned from Y up to Z up.
    ExpectTurnedToZUp(l, cube);
}

TEST(SceneImport, GlobalSettingsOfUnit500ScaleByFiveAndKeepLightsAndCameras)
{
    Loader l;
    ASSERT_TRUE(l.Load(Sample("FBX/global_settings.fbx"))) << l.err;
    EXPECT_EQ(l.Fbx()->GetGlobalSettings().GetSystemUnit().GetScaleFactor(), 100.0);
    int lights = 0, cameras = 0;
    for (fbx::Node* n : l.Nodes())
    {
        const int type = n->GetNodeAttribute() ? (int)n->GetNodeAttribute()->GetAttributeType() : 0;
        lights += type == 10;
        cameras += type == 7;
    }
    EXPECT_EQ(lights, 2);
    EXPECT_EQ(cameras, 2);
    EXPECT_EQ(l.provider.GetLightCount(l.object), 2);
    // The camera stood at (7.48113, 5.34367, 6.50764) in a Y-up file of 5 cm units: Z up and metres make it
    // (x, -z, y) times 5.
    scene::Node* camera = l.NodeNamed("Camera");
    ASSERT_NE(camera, nullptr);
    const scene::mat4d g = l.provider.GetGlobalTransform(camera, 0.0, -1, nullptr);
    EXPECT_NEAR(g.m[12], 7.48113 * 5, 1e-3);
    EXPECT_NEAR(g.m[13], -6.50764 * 5, 1e-3);
    EXPECT_NEAR(g.m[14], 5.34367 * 5, 1e-3);
    ExpectMeshesWithinRange(l);
}

TEST(SceneImport, SkinnedAnimationNamesItsStackAndBindsFourteenBones)
{
    Loader l;
    ASSERT_TRUE(l.Load(Sample("FBX/animation_with_skeleton.fbx"))) << l.err;
    ASSERT_EQ(l.object->GetAnimationCount(), 1);
    EXPECT_STREQ(l.object->GetAnimationName(0), "Armature|ArmatureAction");
    int skins = 0;
    fbx::Skin* skin = nullptr;
    for (int i = 0; i < l.Fbx()->GetDeformerCount(); ++i)
        if (auto* s = dynamic_cast<fbx::Skin*>(l.Fbx()->GetDeformer(i)))
            skin = s, ++skins;
    ASSERT_EQ(skins, 1);
    ASSERT_EQ(skin->GetClusterCount(), 14);
    int triangles = TriangleCount(l);
    EXPECT_EQ(triangles, 2112);
    fbx::Mesh* mesh = static_cast<fbx::Mesh*>(skin->GetGeometry());
    for (int c = 0; c < skin->GetClusterCount(); ++c)
    {
        fbx::Cluster* cluster = skin->GetCluster(c);
        ASSERT_NE(cluster->GetLink(), nullptr) << cluster->GetName();
        EXPECT_EQ(cluster->GetLink()->GetSkeleton() != nullptr, true) << cluster->GetName();
        for (int k = 0; k < cluster->GetControlPointIndicesCount(); ++k)
            ASSERT_LT(cluster->GetControlPointIndices()[k], mesh->GetControlPointsCount());
        // The two chains' first bones were bound where the file's rest pose has them: their link matrices
        // are their global transforms without animation, also after the conversion to Z up.
        if (std::string(cluster->GetName()) != "Bone" && std::string(cluster->GetName()) != "Bone.007")
            continue;
        fbx::AMatrix link;
        cluster->GetTransformLinkMatrix(link);
        l.Fbx()->SetCurrentAnimationStack(nullptr);
        const fbx::AMatrix rest = cluster->GetLink()->EvaluateGlobalTransform();
        l.Fbx()->SetCurrentAnimationStack(l.Fbx()->GetAnimStack(0));
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(link.Data()[i], rest.Data()[i], 1e-3 * (1.0 + std::fabs(rest.Data()[i])))
                << cluster->GetName() << " element " << i;
    }
    // The animation moves the bones: the current stack is the file's, and time changes a bone's place.
    scene::Node* bone = l.NodeNamed("Bone.005");
    ASSERT_NE(bone, nullptr);
    const scene::mat4d atStart = l.provider.GetGlobalTransform(bone, 0.0, -1, nullptr);
    const scene::mat4d later = l.provider.GetGlobalTransform(bone, 0.5, -1, nullptr);
    double moved = 0.0;
    for (int i = 0; i < 16; ++i)
        moved += std::fabs(atStart.m[i] - later.m[i]);
    EXPECT_GT(moved, 1e-3);
}

TEST(SceneImport, AsciiCubesKeepTheirUtf8NamesAndMaterials)
{
    Loader l;
    ASSERT_TRUE(l.Load(Sample("FBX/cubes_with_names.fbx"))) << l.err;
    scene::Node* cube2 = l.NodeNamed("Cube2");
    ASSERT_NE(cube2, nullptr);
    ASSERT_EQ(l.provider.GetChildCount(cube2), 1);
    EXPECT_STREQ(l.provider.GetFbxNode(l.provider.GetChild(cube2, 0))->GetName(), "\xD0\x9A\xD1\x83\xD0\xB1" "1");
    const crossplatform::MaterialInitStruct green = l.provider.GetMaterialColours(cube2, 0);
    EXPECT_STREQ(static_cast<fbx::SurfaceMaterial*>(l.provider.GetMaterial(cube2, 0))->GetName(), "Mat_Green");
    ExpectColour(green.diffuseColour, 0.0, 0.8, 0.0);
    scene::Node* cube3 = l.NodeNamed("Cube3");
    ASSERT_NE(cube3, nullptr);
    EXPECT_STREQ(static_cast<fbx::SurfaceMaterial*>(l.provider.GetMaterial(cube3, 0))->GetName(), "Mat_Red");
    ExpectColour(l.provider.GetMaterialColours(cube3, 0).diffuseColour, 0.8, 0.0, 0.0);
    ExpectMeshesWithinRange(l);
}

TEST(SceneImport, ObjQuadsBecomeTrianglesOverJoinedVertices)
{
    Loader l;
    ASSERT_TRUE(l.Load(Sample("OBJ/box.obj"))) << l.err;
    scene::Node* box = l.NodeNamed("1");
    ASSERT_NE(box, nullptr);
    fbx::Mesh* mesh = l.provider.GetFbxNode(box)->GetMesh();
    EXPECT_EQ(mesh->GetControlPointsCount(), 8);
    EXPECT_EQ(TriangleCount(l), 12);
    // Y up and centimetres by default: the axes turn, the numbers stay.
    EXPECT_EQ(l.Fbx()->GetGlobalSettings().GetSystemUnit().GetScaleFactor(), 1.0);
    ExpectTurnedToZUp(l, box);
    EXPECT_DOUBLE_EQ(l.object->GetFramePeriod(), 1.0 / 30.0);
    ExpectMeshesWithinRange(l);
}

TEST(SceneImport, ObjMeshesOfOneNodeBecomeOneMeshWithMaterialsInOrderOfFirstUse)
{
    Loader l;
    ASSERT_TRUE(l.Load(Sample("OBJ/cube_usemtl.obj"))) << l.err;
    scene::Node* cube = l.NodeNamed("cube");
    ASSERT_NE(cube, nullptr);
    fbx::Node* n = l.provider.GetFbxNode(cube);
    ASSERT_EQ(n->GetMaterialCount(), 3);
    EXPECT_STREQ(n->GetMaterial(0)->GetName(), "mtl3");
    EXPECT_STREQ(n->GetMaterial(1)->GetName(), "mtl");
    EXPECT_STREQ(n->GetMaterial(2)->GetName(), "mtl2");
    const std::vector<int> expected{0, 0, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1};
    EXPECT_EQ(n->GetMesh()->GetElementMaterial()->GetIndexArray(), expected);
    // The material library beside the file was read.
    const crossplatform::MaterialInitStruct mtl = l.provider.GetMaterialColours(cube, 1);
    ExpectColour(mtl.diffuseColour, 1.0, 1.0, 1.0);
    ExpectColour(mtl.specularColour, 0.05, 0.05, 0.05);
    EXPECT_FLOAT_EQ(mtl.shininess, 200.0f);
    ExpectMeshesWithinRange(l);
}

TEST(SceneImport, AxesOfTheFileTurnToZUpOddParityRightHanded)
{
    struct Case
    {
        const char* what;
        int axes[6];
        double up[3];    // where (0, 1, 0) lands
        double front[3]; // where (0, 0, 1) lands
    };
    const Case cases[] = {
        {"Y up", {1, 1, 2, 1, 0, 1}, {0, 0, 1}, {0, -1, 0}},
        {"Z up, odd parity, right-handed: unchanged", {2, 1, 1, -1, 0, 1}, {0, 1, 0}, {0, 0, 1}},
        {"Z up, left-handed: mirrored", {2, 1, 1, 1, 0, 1}, {0, -1, 0}, {0, 0, 1}},
        {"X up, right-handed", {0, 1, 2, 1, 1, -1}, {-1, 0, 0}, {0, -1, 0}},
    };
    Folder folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TriangleFile f;
        std::memcpy(f.axes, c.axes, sizeof f.axes);
        Loader l;
        ASSERT_TRUE(l.Load(folder.Write("tri.fbx", f.Text()))) << l.err;
        scene::Node* tri = l.NodeNamed("tri");
        ASSERT_NE(tri, nullptr);
        ExpectNear3(l.World(tri, 1), c.up[0], c.up[1], c.up[2]);
        ExpectNear3(l.World(tri, 2), c.front[0], c.front[1], c.front[2]);
        EXPECT_EQ(l.Fbx()->GetGlobalSettings().GetAxisSystem(), fbx::AxisSystem(3, 2, 0));
    }
}

TEST(SceneImport, UnitsOtherThanTheCentimetreEndInMetres)
{
    struct Case
    {
        double unit, scale, endUnit;
    };
    const Case cases[] = {{2.54, 0.0254, 100.0}, {1.0, 1.0, 1.0}, {100.0, 1.0, 100.0}};
    Folder folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.unit);
        TriangleFile f;
        f.unit = c.unit;
        Loader l;
        ASSERT_TRUE(l.Load(folder.Write("tri.fbx", f.Text()))) << l.err;
        scene::Node* tri = l.NodeNamed("tri");
        ExpectNear3(l.World(tri, 1), 0.0, 0.0, c.scale, 1e-9);
        EXPECT_EQ(l.Fbx()->GetGlobalSettings().GetSystemUnit().GetScaleFactor(), c.endUnit);
    }
}

TEST(SceneImport, FramePeriodIsOneFrameOfTheTimeMode)
{
    struct Case
    {
        int mode;
        double customRate, period;
    };
    const Case cases[] = {{6, -1.0, 1.0 / 30.0}, {11, -1.0, 1.0 / 24.0}, {14, 12.5, 0.08}, {-1, -1.0, 1.0 / 30.0}};
    Folder folder;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        TriangleFile f;
        f.timeMode = c.mode;
        f.customRate = c.customRate;
        Loader l;
        ASSERT_TRUE(l.Load(folder.Write("tri.fbx", f.Text()))) << l.err;
        EXPECT_NEAR(l.object->GetFramePeriod(), c.period, 1e-9);
    }
}

TEST(SceneImport, EveryLoadCountsOnceAndReplacesTheAnimationNames)
{
    Folder folder;
    const std::string path = folder.Write("tri.fbx", TriangleFile().Text());
    Loader l;
    l.object->SetAnimStackNames({"earlier"});
    l.object->SetPointCache(1.0, 2.0);
    ASSERT_TRUE(l.Load(path));
    EXPECT_EQ(l.object->GetChangeCounter(), 1);
    EXPECT_EQ(l.object->GetAnimationCount(), 0);
    fbx::Scene* first = l.Fbx();
    ASSERT_TRUE(l.Load(path));
    EXPECT_EQ(l.object->GetChangeCounter(), 2);
    EXPECT_NE(l.Fbx(), first);
    // Without point caches the range stays as it was.
    double start, stop;
    l.object->GetPointCache(start, stop);
    EXPECT_EQ(start, 1.0);
    EXPECT_EQ(stop, 2.0);
    EXPECT_TRUE(l.object->GetPoseArray().empty());
}

TEST(SceneImport, ProgressIsPrintedOnlyAsItRises)
{
    Loader l;
    ASSERT_TRUE(l.Load(Sample("FBX/animation_with_skeleton.fbx")));
    std::istringstream lines(l.out);
    std::string line;
    float last = 0.0f;
    int count = 0;
    const std::string head = "FBX Importing, progress ";
    while (std::getline(lines, line))
    {
        ASSERT_EQ(line.rfind(head, 0), 0u) << line;
        const float percent = std::stof(line.substr(head.size()));
        EXPECT_GT(percent, last) << line;
        EXPECT_LE(percent, 100.0f);
        EXPECT_NE(line.find("% "), std::string::npos);
        last = percent;
        ++count;
    }
    EXPECT_GT(count, 0);
}

TEST(SceneImport, AMissingFileChangesNothingAndSaysNothing)
{
    Folder folder;
    Loader l;
    ASSERT_TRUE(l.Load(folder.Write("tri.fbx", TriangleFile().Text())));
    fbx::Scene* before = l.Fbx();
    for (const std::string& missing : {folder.Path("absent.fbx"), folder.Path("absent"), folder.Path("")})
    {
        SCOPED_TRACE(missing);
        EXPECT_FALSE(l.Load(missing));
        EXPECT_EQ(l.object->GetStatus(), scene::Object::LOADED);
        EXPECT_EQ(l.object->GetFileName(), missing);
        EXPECT_EQ(l.Fbx(), before);
        EXPECT_EQ(l.out, "");
        EXPECT_EQ(l.err, "");
    }
    EXPECT_EQ(l.object->GetChangeCounter(), 1);
}

TEST(SceneImport, GarbageNamedFbxFailsWithTheImportMessageAndKeepsTheEarlierScene)
{
    Folder folder;
    Loader l;
    ASSERT_TRUE(l.Load(folder.Write("tri.fbx", TriangleFile().Text())));
    fbx::Scene* before = l.Fbx();
    const std::string garbage = folder.Write("garbage.fbx", "this is { not a scene \x01\x02\x03");
    EXPECT_FALSE(l.Load(garbage));
    EXPECT_EQ(l.object->GetStatus(), scene::Object::NOT_LOADED);
    const std::string head = "Unable to import file " + garbage + "\nError reported: ";
    EXPECT_EQ(l.err.rfind(head, 0), 0u) << l.err;
    EXPECT_GT(l.err.size(), head.size());
    EXPECT_NE(l.err.back(), '\n');
    EXPECT_EQ(l.Fbx(), before);
    EXPECT_EQ(before->GetRootNode()->GetChildCount(), 1);
    EXPECT_EQ(l.object->GetChangeCounter(), 1);
}

// A file on which assimp's converter stops the process (its assertion aborts) is refused: the read is tried
// in a child process first, the load fails with the reason, the earlier scene stays, and this process goes
// on. Also under a name no reader claims (read as FBX from memory).
TEST(SceneImport, AFileThatStopsTheReaderIsRefusedAndTheProcessGoesOn)
{
    Folder folder;
    const std::vector<char> trap = ReadAll(std::string(ORVEL_TEST_SOURCE_DIR) + "/data/assertion.fbx");
    for (const char* name : {"trap.fbx", "trap.xyz"})
    {
        SCOPED_TRACE(name);
        Loader l;
        ASSERT_TRUE(l.Load(folder.Write("tri.fbx", TriangleFile().Text())));
        fbx::Scene* before = l.Fbx();
        const std::string path = folder.Write(name, std::string(trap.begin(), trap.end()));
        EXPECT_FALSE(l.Load(path));
        EXPECT_EQ(l.object->GetStatus(), scene::Object::NOT_LOADED);
        const std::string head = "Unable to import file " + path + "\nError reported: the reader stopped on this file (";
        EXPECT_NE(l.err.find(head), std::string::npos) << l.err;
        EXPECT_NE(l.err.find("it was not loaded"), std::string::npos) << l.err;
        EXPECT_EQ(l.Fbx(), before);
        // The same provider still reads a good file.
        EXPECT_TRUE(l.Load(folder.Write("again.fbx", TriangleFile().Text()))) << l.err;
    }
}

// A FIFO or a folder named like a scene, and a file of an unclaimed extension too large to hold (read whole
// before the FBX reader gets it), are refused at once: nothing blocks and nothing is read.
TEST(SceneImport, FifosFoldersAndFilesTooLargeToHoldAreRefusedUnread)
{
    Folder folder;
    const std::string fifo = folder.Path("pipe.fbx");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string directory = folder.Path("folder.obj");
    std::filesystem::create_directories(directory);
    const std::string huge = folder.Path("huge.xyz");
    std::filesystem::resize_file(folder.Write("huge.xyz", ""), uintmax_t(2) << 30);
    for (const std::string& path : {fifo, directory, huge})
    {
        SCOPED_TRACE(path);
        Loader l;
        EXPECT_FALSE(l.Load(path));
        EXPECT_NE(l.object->GetStatus(), scene::Object::LOADED);
        EXPECT_EQ(l.object->GetChangeCounter(), 0);
    }
}

TEST(SceneImport, FilesOfExtensionsNoReaderClaimsAreReadAsFbx)
{
    Folder folder;
    const std::vector<char> box = ReadAll(Sample("FBX/box.fbx"));
    for (const char* name : {"box.xyz", "box"})
    {
        SCOPED_TRACE(name);
        Loader l;
        ASSERT_TRUE(l.Load(folder.Write(name, std::string(box.begin(), box.end())))) << l.err;
        EXPECT_EQ(TriangleCount(l), 12);
    }
}

TEST(SceneImport, CutBinaryFbxFailsWholeUnlessOnlyItsFooterIsMissing)
{
    const std::vector<char> box = ReadAll(Sample("FBX/box.fbx"));
    ASSERT_GT(box.size(), 1000u);
    // The top-level records end with a null record of 13 bytes; what follows is the footer.
    size_t at = 27, footer = 0;
    while (at + 13 <= box.size())
    {
        uint32_t end;
        std::memcpy(&end, box.data() + at, 4);
        if (end == 0)
        {
            footer = at + 13;
            break;
        }
        at = end;
    }
    ASSERT_GT(footer, 0u);
    ASSERT_LT(footer, box.size());

    Loader l;
    ASSERT_TRUE(l.Load(Sample("FBX/box.fbx")));
    fbx::Scene* whole = l.Fbx();
    int loaded = 0;
    for (size_t cut = 97; cut < box.size(); cut += 97)
    {
        SCOPED_TRACE(cut);
        fbx::Scene* before = l.Fbx();
        const bool ok = l.LoadBytes("cut.fbx", box, cut, "fbx");
        if (cut < footer)
        {
            ASSERT_FALSE(ok);
            EXPECT_EQ(l.object->GetStatus(), scene::Object::NOT_LOADED);
            EXPECT_EQ(l.err.rfind("Unable to import file cut.fbx\nError reported: ", 0), 0u) << l.err;
            EXPECT_EQ(l.Fbx(), before);
        }
        else
        {
            ASSERT_TRUE(ok) << l.err;
            EXPECT_EQ(TriangleCount(l), 12);
            ++loaded;
        }
    }
    EXPECT_GT(loaded, 0);
    // The first scene is intact after all the failures before the footer.
    EXPECT_EQ(whole->GetRootNode()->GetChild(0)->GetMesh()->GetPolygonCount(), 12);
}

TEST(SceneImport, EveryCutOfTheAsciiSampleFails)
{
    const std::vector<char> cubes = ReadAll(Sample("FBX/cubes_with_names.fbx"));
    ASSERT_GT(cubes.size(), 1000u);
    Loader l;
    for (size_t cut = 97; cut < cubes.size(); cut += 97)
    {
        SCOPED_TRACE(cut);
        ASSERT_FALSE(l.LoadBytes("cut.fbx", cubes, cut, "fbx"));
        EXPECT_EQ(l.err.rfind("Unable to import file cut.fbx\nError reported: ", 0), 0u);
    }
    EXPECT_EQ(l.object->GetChangeCounter(), 0);
}

TEST(SceneImport, ACutObjLoadsWhatItsCompleteLinesHoldAndNothingOutOfRange)
{
    const std::vector<char> obj = ReadAll(Sample("OBJ/box.obj"));
    ASSERT_GT(obj.size(), 100u);
    // Every line end, and places inside lines.
    std::vector<size_t> cuts;
    for (size_t cut = 1; cut < obj.size(); ++cut)
        if (obj[cut - 1] == '\n' || cut % 13 == 0)
            cuts.push_back(cut);
    Loader l;
    int loadedAtLineEnds = 0;
    for (size_t cut : cuts)
    {
        SCOPED_TRACE(cut);
        const bool ok = l.LoadBytes("cut.obj", obj, cut, "obj");
        if (ok)
            ExpectMeshesWithinRange(l);
        if (obj[cut - 1] != '\n')
            continue;
        // At a line end: the faces of the complete "f" lines, two triangles each; a file without a face has
        // nothing to load.
        const std::string text(obj.begin(), obj.begin() + (long)cut);
        int faces = 0;
        for (size_t at = 0; (at = text.find("\nf ", at)) != std::string::npos; ++at)
            ++faces;
        ASSERT_EQ(ok, faces > 0) << l.err;
        if (ok)
        {
            EXPECT_EQ(TriangleCount(l), 2 * faces);
            ++loadedAtLineEnds;
        }
    }
    EXPECT_GT(loadedAtLineEnds, 0);
}

TEST(SceneImport, ARiggedFileBringsPivotsSkinAnimationLightAndTexture)
{
    // Z up, odd parity, right-handed, in metres: nothing is converted.
    Loader l;
    ASSERT_TRUE(l.Load(std::string(ORVEL_TEST_SOURCE_DIR) + "/data/rig.fbx")) << l.err;
    fbx::Node* root = l.Fbx()->GetRootNode();
    ASSERT_EQ(root->GetChildCount(), 3);
    EXPECT_STREQ(root->GetChild(0)->GetName(), "quad");
    EXPECT_STREQ(root->GetChild(1)->GetName(), "bone");
    EXPECT_STREQ(root->GetChild(2)->GetName(), "lamp");

    // The translation, rotation pivot and its inverse fold into the local transform; the geometric
    // translation stays the node's own.
    scene::Node* quad = l.NodeNamed("quad");
    const scene::mat4d global = l.provider.GetGlobalTransform(quad, 0.0, -1, nullptr);
    EXPECT_DOUBLE_EQ(global.m[12], 2.0);
    EXPECT_DOUBLE_EQ(global.m[14], 0.0);
    EXPECT_DOUBLE_EQ(l.provider.GetGeometricTransform(quad).m[14], 1.0);
    fbx::Mesh* mesh = l.provider.GetFbxNode(quad)->GetMesh();
    EXPECT_EQ(mesh->GetControlPointsCount(), 4);
    EXPECT_EQ(TriangleCount(l), 2);
    ASSERT_NE(mesh->GetElementNormal(), nullptr);
    EXPECT_EQ(mesh->GetElementNormal()->GetMappingMode(), fbx::MappingMode::ByControlPoint);
    ASSERT_NE(mesh->GetElementUV(), nullptr);
    EXPECT_STREQ(mesh->GetElementUV()->GetName(), "map1");

    const crossplatform::MaterialInitStruct paint = l.provider.GetMaterialColours(quad, 0);
    ExpectColour(paint.diffuseColour, 0.25, 0.125, 0.0625);
    ExpectColour(paint.specularColour, 0.25, 0.25, 0.25);
    EXPECT_FLOAT_EQ(paint.shininess, 8.0f);
    EXPECT_STREQ(paint.diffuseTexture, "bricks.png");
    l.provider.ReadTextureFilenames(nullptr, l.object);
    ASSERT_EQ(l.object->GetTextureFilenames().size(), 1u);
    EXPECT_EQ(l.object->GetTextureFilenames().begin()->second, "bricks.png");

    // The skin: one cluster bound to the bone, where the file's link matrix has it.
    ASSERT_EQ(mesh->GetDeformerCount(fbx::DeformerType::Skin), 1);
    auto* skin = static_cast<fbx::Skin*>(mesh->GetDeformer(0, fbx::DeformerType::Skin));
    ASSERT_EQ(skin->GetClusterCount(), 1);
    fbx::Cluster* cluster = skin->GetCluster(0);
    EXPECT_EQ(cluster->GetLink(), root->GetChild(1));
    EXPECT_EQ(l.provider.GetNodeAttributeType(l.NodeNamed("bone")), 3);
    fbx::AMatrix link;
    cluster->GetTransformLinkMatrix(link);
    ExpectNear3(link.GetT(), 0.0, 1.0, 0.0, 1e-6);
    double weights = 0.0;
    for (int k = 0; k < cluster->GetControlPointIndicesCount(); ++k)
        weights += cluster->GetControlPointWeights()[k];
    EXPECT_EQ(cluster->GetControlPointIndicesCount(), 4);
    EXPECT_NEAR(weights, 3.0, 1e-6);

    // The bone turns a quarter about Z over the first second.
    ASSERT_EQ(l.object->GetAnimationCount(), 1);
    EXPECT_STREQ(l.object->GetAnimationName(0), "wave");
    scene::Node* bone = l.NodeNamed("bone");
    for (double t : {0.0, 0.5, 1.0})
    {
        const fbx::AMatrix m = fbx::AMatrix(fbx::Vector4(0, 0, 0), fbx::Vector4(0, 0, 90 * t, 0), fbx::Vector4(1, 1, 1, 0));
        const scene::mat4d g = l.provider.GetGlobalTransform(bone, t, -1, nullptr);
        for (int i = 0; i < 12; ++i)
            EXPECT_NEAR(g.m[i], m.Data()[i], 1e-5) << t << " element " << i;
        EXPECT_NEAR(g.m[13], 1.0, 1e-9);
    }

    // The spot light with its cone in degrees.
    ASSERT_EQ(l.provider.GetLightCount(l.object), 1);
    scene::Node* lamp = l.provider.GetLightNode(l.object, 0);
    crossplatform::Light light;
    ASSERT_TRUE(l.provider.CreateLights(&light, lamp, 0));
    EXPECT_EQ(light.getType(), 2);
    EXPECT_NEAR(light.coneAngle, 30.0f, 1e-4f);
    EXPECT_FLOAT_EQ(light.green, 0.5f);
    EXPECT_DOUBLE_EQ(l.object->GetFramePeriod(), 1.0 / 30.0);
}

// assimp's reader of material libraries writes a texture statement into the current material even when no
// "newmtl" has made one yet; such a library is refused before assimp sees it and the load fails whole.
TEST(SceneImport, ObjMaterialLibrariesMustBeginWithAMaterial)
{
    const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl m\nf 1 2 3\n";
    struct Case
    {
        const char* what;
        std::string library;
        bool loads;
        bool hasMaterial; // the face gets material "m", red with texture "a.png"
    };
    const Case cases[] = {
        {"a material first, after comments and blank lines", "# by hand\n\n  \tnewmtl m\nKd 1 0 0\nmap_Kd a.png\n", true, true},
        {"a byte-order mark before the first material", "\xEF\xBB\xBFnewmtl m\nKd 1 0 0\nmap_Kd a.png\n", true, true},
        {"no statement at all", "# nothing\n", true, false},
        {"a texture before the first material", "map_Kd a.png\nnewmtl m\nKd 1 0 0\n", false, false},
        {"a texture on the next line of a colour", "Kd\nmap_Kd a.png\nnewmtl m\n", false, false},
        {"a texture after a comment ended by a form feed", "# c\fmap_Kd a.png\nnewmtl m\n", false, false},
        {"a texture after a comment ended by a null byte", std::string("# c\0map_Kd a.png\nnewmtl m\n", 25), false, false},
        {"a material keyword in capitals", "NEWMTL m\nnorm a.png\n", false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        for (const bool byOwnName : {false, true})
        {
            // The library the file names, or the one of the file's own name that is tried when that is missing.
            SCOPED_TRACE(byOwnName ? "library of the file's name" : "named library");
            Folder folder;
            folder.Write(byOwnName ? "scene.mtl" : "lib.mtl", c.library);
            const std::string obj =
                folder.Write("scene.obj", (byOwnName ? "mtllib absent.mtl\n" : "mtllib lib.mtl\n") + triangle);
            Loader l;
            ASSERT_EQ(l.Load(obj), c.loads) << l.err;
            if (!c.loads)
            {
                EXPECT_EQ(l.object->GetStatus(), scene::Object::NOT_LOADED);
                EXPECT_EQ(l.err.rfind("Unable to import file " + obj + "\nError reported: the material library ", 0), 0u)
                    << l.err;
                EXPECT_NE(l.err.find(byOwnName ? "scene.mtl" : "lib.mtl"), std::string::npos) << l.err;
                continue;
            }
            ExpectMeshesWithinRange(l);
            if (!c.hasMaterial)
                continue;
            fbx::Node* meshNode = nullptr;
            for (fbx::Node* n : l.Nodes())
                if (n->GetMesh())
                    meshNode = n;
            ASSERT_NE(meshNode, nullptr);
            scene::Node* n = l.NodeNamed(meshNode->GetName());
            ASSERT_EQ(l.provider.GetMaterialCount(n), 1);
            EXPECT_STREQ(meshNode->GetMaterial(0)->GetName(), "m");
            const crossplatform::MaterialInitStruct m = l.provider.GetMaterialColours(n, 0);
            ExpectColour(m.diffuseColour, 1, 0, 0);
            EXPECT_STREQ(m.diffuseTexture, "a.png");
        }
    }

    // A file that names itself as its library: read again as one, it does not begin with a material.
    {
        Folder folder;
        const std::string obj = folder.Write("self.obj", "mtllib self.obj\nmap_Kd a.png\n" + triangle);
        Loader l;
        ASSERT_FALSE(l.Load(obj));
        EXPECT_EQ(l.err, "Unable to import file " + obj + "\nError reported: the material library " + obj +
                             " has a statement before its first material (\"newmtl\")");
    }

    // Bytes read from memory open no library: neither the one they name nor, as assimp would otherwise do,
    // themselves read as one (which made it write through the missing material).
    Folder folder;
    folder.Write("lib.mtl", "newmtl m\nKd 1 0 0\n");
    const std::string text = "mtllib " + folder.Path("lib.mtl") + "\nmap_Kd a.png\n" + triangle;
    Loader l;
    ASSERT_TRUE(l.LoadBytes("scene.obj", std::vector<char>(text.begin(), text.end()), text.size(), "obj")) << l.err;
    ExpectMeshesWithinRange(l);
    // assimp makes "m" for the face itself, without the library's red.
    int materials = 0;
    for (fbx::Node* n : l.Nodes())
        for (int i = 0; i < n->GetMaterialCount(); ++i, ++materials)
            EXPECT_NE(l.provider.GetMaterialColours(l.NodeNamed(n->GetName()), i).diffuseColour[1], 0.0f);
    EXPECT_GT(materials, 0);
}
