// What a loaded file holds beyond nodes, meshes and materials: blend shapes with animated weights, vertex-cache
// deformers with their point-cache files, poses, and light colour and cone curves; on small FBX files the
// tests write, loaded through the provider and deformed or evaluated at several times.
#include <gtest/gtest.h>

#include "applications/aerochron/fbx/fbxsceneprovider.h"
#include "fbxfixture.h"
#include "platform/crossplatform/light.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace orvel;
using orvel::test::FbxFixture;
using orvel::test::Loader;
using orvel::test::TestFolder;

namespace
{
// A unit quad in the XY plane (corners 0 to 3 counter-clockwise from the origin) whose blend-shape channel
// lifts corner 2 by 2 and corner 3 by 4 along Z, its weight keyed 0 at 0 s, 100 at 1 s and 50 at 2 s.
std::string BlendShapeQuad(bool localTimeSpan, bool inBetween = false)
{
    FbxFixture f;
    f.Model(200, "quad", "Mesh");
    f.MeshGeometry(100, 200, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, -4});
    f.Object("\tGeometry: 101, \"Geometry::lift\", \"Shape\" {\n\t\tVersion: 100\n" +
             test::Array("Indexes", std::vector<int>{2, 3}) + test::Array("Vertices", std::vector<int>{0, 0, 2, 0, 0, 4}) +
             test::Array("Normals", std::vector<int>{0, 0, 0, 0, 0, 0}) + "\t}\n");
    f.Object("\tDeformer: 300, \"Deformer::morph\", \"BlendShape\" {\n\t\tVersion: 100\n\t}\n");
    f.Object("\tDeformer: 301, \"SubDeformer::lift\", \"BlendShapeChannel\" {\n\t\tVersion: 100\n\t\tDeformPercent: 0\n" +
             test::Array("FullWeights", inBetween ? std::vector<int>{40, 100} : std::vector<int>{100}) + "\t}\n");
    f.OO(300, 100);
    f.OO(301, 300);
    if (inBetween)
    {
        // Lifts corner 2 by 1, reached at weight 40.
        f.Object("\tGeometry: 102, \"Geometry::half\", \"Shape\" {\n\t\tVersion: 100\n" +
                 test::Array("Indexes", std::vector<int>{2}) + test::Array("Vertices", std::vector<int>{0, 0, 1}) +
                 test::Array("Normals", std::vector<int>{0, 0, 0}) + "\t}\n");
        f.OO(102, 301);
    }
    f.OO(101, 301);
    f.CurveNode(400, 301, "DeformPercent");
    f.Curve(401, 400, "d|DeformPercent", {0.0, 1.0, 2.0}, {0.0, 100.0, 50.0});
    if (localTimeSpan)
    {
        f.localStart = 0.0;
        f.localStop = 2.0;
    }
    return f.Text();
}
} // namespace

// A channel with an in-between shape (corner 2 lifted by 1 at weight 40) before its target (at 100): up to 40
// the quad moves from the base to the in-between, from 40 to 100 from the in-between to the target; a weight of
// exactly 100, the last full weight, lies in no range and leaves the quad as it is.
TEST(ImportedBlendShapes, InBetweenShapeAtTheFilesFullWeight)
{
    TestFolder folder;
    Loader l;
    ASSERT_TRUE(l.Load(folder.Write("quad.fbx", BlendShapeQuad(true, true)))) << l.err;
    scene::Node* n = l.NodeNamed("quad");
    ASSERT_NE(n, nullptr);
    const struct
    {
        double seconds;
        double corner2, corner3;
    } cases[] = {{0.2, 0.5, 0.0}, {0.4, 1.0, 0.0}, {0.7, 1.5, 2.0}, {1.0, 0.0, 0.0}, {1.5, 1.0 + 35.0 / 60.0, 4.0 * 35.0 / 60.0},
                 {2.0, 1.0 + 10.0 / 60.0, 4.0 * 10.0 / 60.0}};
    for (const auto& c : cases)
    {
        const std::vector<double> v = l.Deformed(n, c.seconds);
        for (int i = 0; i < 4; ++i)
        {
            const double x = v[i * 4], y = v[i * 4 + 1];
            const double expected = x > 0.5 && y > 0.5 ? c.corner2 : (x < 0.5 && y > 0.5 ? c.corner3 : 0.0);
            EXPECT_NEAR(v[i * 4 + 2], expected, 1e-5) << "t " << c.seconds << " corner " << x << "," << y;
        }
    }
}

// The weight follows its keys (linear between them); the lifted corners move with it, the others stay. With
// and without the stack's local time span (assimp counts key times differently without one).
TEST(ImportedBlendShapes, AnimatedWeightMovesTheTargetCorners)
{
    for (bool span : {true, false})
    {
        SCOPED_TRACE(span ? "with a local time span" : "without a local time span");
        TestFolder folder;
        Loader l;
        ASSERT_TRUE(l.Load(folder.Write("quad.fbx", BlendShapeQuad(span)))) << l.err;
        scene::Node* n = l.NodeNamed("quad");
        ASSERT_NE(n, nullptr);
        ASSERT_TRUE(l.provider.HasDeformation(n));
        ASSERT_EQ(l.provider.GetVertexCount(n), 4);
        const struct
        {
            double seconds, weight;
        } cases[] = {{0.0, 0.0}, {0.25, 25.0}, {0.5, 50.0}, {1.0, 100.0}, {1.5, 75.0}, {2.0, 50.0}, {3.0, 50.0}};
        for (const auto& c : cases)
        {
            const std::vector<double> v = l.Deformed(n, c.seconds);
            for (int i = 0; i < 4; ++i)
            {
                // Corners are told apart by x and y (the reader may order control points its own way).
                const double x = v[i * 4], y = v[i * 4 + 1];
                const double lift = x > 0.5 && y > 0.5 ? 2.0 : (x < 0.5 && y > 0.5 ? 4.0 : 0.0);
                EXPECT_NEAR(v[i * 4 + 2], lift * c.weight / 100.0, 1e-5) << "t " << c.seconds << " corner " << x << "," << y;
                EXPECT_DOUBLE_EQ(v[i * 4 + 3], 1.0);
            }
        }
    }
}

namespace
{
// The translation of a mat4d (row vectors: elements 12, 13, 14).
void ExpectTranslation(const scene::mat4d& m, double x, double y, double z, const std::string& what)
{
    EXPECT_NEAR(m.m[12], x, 1e-9) << what;
    EXPECT_NEAR(m.m[13], y, 1e-9) << what;
    EXPECT_NEAR(m.m[14], z, 1e-9) << what;
}

// Matrix text of a translation, as the format writes matrices (row after row, translation in the fourth row).
std::vector<double> Translation(double x, double y, double z)
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1};
}

std::string PoseRecord(long long id, const std::string& name, const std::string& type,
                       const std::vector<std::pair<long long, std::vector<double>>>& entries)
{
    std::string s = "\tPose: " + std::to_string(id) + ", \"Pose::" + name + "\", \"" + type + "\" {\n\t\tType: \"" +
                    type + "\"\n\t\tVersion: 100\n\t\tNbPoseNodes: " + std::to_string(entries.size()) + "\n";
    for (const auto& [node, matrix] : entries)
        s += "\t\tPoseNode:  {\n\t\t\tNode: " + std::to_string(node) + "\n" + test::Array("Matrix", matrix) + "\t\t}\n";
    return s + "\t}\n";
}
} // namespace

// Two poses of the file become the scene's poses, in order: ReadPoses reports both, and a node in a pose takes
// the pose's matrix (converted to the scene's Z-up axes with the rest of the file) while one absent from it
// keeps its own transform. An entry for a model the file does not have is left out.
TEST(ImportedPoses, PosesOfTheFileGiveTheirMatrices)
{
    FbxFixture f;
    f.Model(10, "root", "Null");
    f.Model(11, "bone", "Null", 10, "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",1,2,3\n");
    f.Model(12, "free", "Null", 10, "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",0,0,8\n");
    f.Object(PoseRecord(500, "bind", "BindPose", {{11, Translation(5, 6, 7)}, {99, Translation(1, 1, 1)}}));
    f.Object(PoseRecord(501, "rest", "RestPose", {{10, Translation(0, 0, 0)}, {11, Translation(-1, 0, 4)}}));
    TestFolder folder;
    Loader l;
    ASSERT_TRUE(l.Load(folder.Write("poses.fbx", f.Text()))) << l.err;
    ASSERT_EQ(l.Fbx()->GetPoseCount(), 2);
    EXPECT_EQ(l.object->GetPoseArray(), (std::vector<int>{0, 1}));
    EXPECT_EQ(l.provider.ReadPoses(l.object), 2);
    fbx::Pose* bind = l.Fbx()->GetPose(0);
    EXPECT_STREQ(bind->GetName(), "bind");
    EXPECT_TRUE(bind->IsBindPose());
    EXPECT_EQ(bind->GetCount(), 1);
    EXPECT_FALSE(l.Fbx()->GetPose(1)->IsBindPose());
    EXPECT_EQ(l.Fbx()->GetPose(1)->GetCount(), 2);

    scene::Node* bone = l.NodeNamed("bone");
    scene::Node* free = l.NodeNamed("free");
    ASSERT_NE(bone, nullptr);
    ASSERT_NE(free, nullptr);
    // Y up in the file, Z up in the scene: (x, y, z) becomes (x, -z, y).
    for (double t : {0.0, 1.0})
    {
        ExpectTranslation(l.provider.GetGlobalTransform(bone, t, 0, nullptr), 5, -7, 6, "bone in the bind pose");
        ExpectTranslation(l.provider.GetGlobalTransform(bone, t, 1, nullptr), -1, -4, 0, "bone in the rest pose");
        ExpectTranslation(l.provider.GetGlobalTransform(bone, t, -1, nullptr), 1, -3, 2, "bone without a pose");
        ExpectTranslation(l.provider.GetGlobalTransform(free, t, 0, nullptr), 0, -8, 0, "a node not in the pose");
    }
}

namespace
{
// A quad whose polygon starts at corner 2 (so the reader orders its control points 2, 3, 0, 1) with a vertex
// cache "quad.pc2" beside the file: sample s lifts file control point i by s * (i + 1).
FbxFixture CachedQuad(bool active, const std::string& cacheFile, int fileType)
{
    FbxFixture f;
    f.Model(200, "quad", "Mesh");
    f.MeshGeometry(100, 200, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {2, 3, 0, -2});
    f.Object("\tDeformer: 300, \"Deformer::quadCache\", \"VertexCacheDeformer\" {\n\t\tVersion: 100\n\t\tProperties70:  {\n"
             "\t\t\tP: \"Active\", \"bool\", \"\", \"\"," +
             std::to_string(active ? 1 : 0) +
             "\n\t\t\tP: \"Channel\", \"KString\", \"\", \"\", \"quad\"\n\t\t}\n\t}\n");
    f.Object("\tCache: 301, \"Cache::quad\", \"\" {\n\t\tVersion: 100\n\t\tProperties70:  {\n"
             "\t\t\tP: \"CacheFileName\", \"KString\", \"XRefUrl\", \"\", \"" +
             cacheFile + "\"\n\t\t\tP: \"CacheAbsoluteFileName\", \"KString\", \"XRefUrl\", \"\", \"\"\n"
                         "\t\t\tP: \"CacheFileType\", \"enum\", \"\", \"\"," +
             std::to_string(fileType) + "\n\t\t}\n\t}\n");
    f.OO(300, 100);
    f.OO(301, 300);
    return f;
}

const float kQuad[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

std::vector<std::vector<float>> LiftedSamples(int count)
{
    std::vector<std::vector<float>> samples;
    for (int s = 0; s < count; ++s)
    {
        std::vector<float> points;
        for (int i = 0; i < 4; ++i)
            points.insert(points.end(), {kQuad[i][0], kQuad[i][1], (float)(s * (i + 1))});
        samples.push_back(points);
    }
    return samples;
}

// The file's control point at a position of the quad.
int QuadCorner(double x, double y)
{
    for (int i = 0; i < 4; ++i)
        if (std::fabs(kQuad[i][0] - x) < 1e-6 && std::fabs(kQuad[i][1] - y) < 1e-6)
            return i;
    return -1;
}
} // namespace

// The cache plays its samples by frame (30 per second from time 0): each control point takes the sample of the
// file's control point at its place, whatever order the reader gave the control points. A time without a
// sample leaves the mesh as it is; the Object's point-cache range is the cache's.
TEST(ImportedVertexCaches, CacheFileMovesTheControlPointsByFrame)
{
    TestFolder folder;
    folder.Write("quad.pc2", test::PointCache2(4, 0.0f, 1.0f, LiftedSamples(3)));
    Loader l;
    ASSERT_TRUE(l.Load(folder.Write("cached.fbx", CachedQuad(true, "quad.pc2", 1).Text()))) << l.err;
    scene::Node* n = l.NodeNamed("quad");
    ASSERT_NE(n, nullptr);
    ASSERT_TRUE(l.provider.HasDeformation(n));
    const double* first = l.provider.GetControlPoints(n);
    ASSERT_NE(QuadCorner(first[0], first[1]), 0) << "the reader kept the file's order: nothing shows the mapping";
    double start = -1, stop = -1;
    l.object->GetPointCache(start, stop);
    EXPECT_DOUBLE_EQ(start, 0.0);
    EXPECT_NEAR(stop, 2.0 / 30.0, 1e-9);
    const struct
    {
        double seconds;
        int sample; // -1: none
    } cases[] = {{0.0, 0}, {1.0 / 30.0, 1}, {1.5 / 30.0, 1}, {2.0 / 30.0, 2}, {3.0 / 30.0, -1}};
    for (const auto& c : cases)
    {
        const std::vector<double> v = l.Deformed(n, c.seconds);
        ASSERT_EQ(v.size(), 16u);
        for (int i = 0; i < 4; ++i)
        {
            const int corner = QuadCorner(v[i * 4], v[i * 4 + 1]);
            ASSERT_GE(corner, 0);
            EXPECT_NEAR(v[i * 4 + 2], c.sample < 0 ? 0.0 : c.sample * (corner + 1), 1e-6)
                << "t " << c.seconds << " control point " << i;
        }
    }
}

// An inactive deformer, and one whose cache file does not open, play nothing (the latter is turned off).
TEST(ImportedVertexCaches, InactiveOrMissingCachePlaysNothing)
{
    for (bool active : {false, true})
    {
        SCOPED_TRACE(active ? "missing file" : "inactive");
        TestFolder folder;
        if (!active)
            folder.Write("quad.pc2", test::PointCache2(4, 0.0f, 1.0f, LiftedSamples(3)));
        Loader l;
        ASSERT_TRUE(l.Load(folder.Write("cached.fbx", CachedQuad(active, "quad.pc2", 1).Text()))) << l.err;
        scene::Node* n = l.NodeNamed("quad");
        ASSERT_NE(n, nullptr);
        EXPECT_FALSE(l.provider.HasDeformation(n));
        const std::vector<double> v = l.Deformed(n, 1.0 / 30.0);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(v[i * 4 + 2], 0.0);
    }
}

// A spot light whose colour and inner cone angle are animated: the stack holds no node animation (assimp
// leaves such a stack out) and is added with the curves. Red and the angle are linear, green is constant.
TEST(ImportedLights, ColourAndConeCurvesFollowTheirKeys)
{
    FbxFixture f;
    f.Model(20, "spot", "Light");
    f.Object("\tNodeAttribute: 21, \"NodeAttribute::spot\", \"Light\" {\n\t\tProperties70:  {\n"
             "\t\t\tP: \"LightType\", \"enum\", \"\", \"\",2\n"
             "\t\t\tP: \"Color\", \"Color\", \"\", \"A\",1,0.5,0.25\n"
             "\t\t\tP: \"InnerAngle\", \"Number\", \"\", \"A\",20\n"
             "\t\t\tP: \"OuterAngle\", \"Number\", \"\", \"A\",40\n\t\t}\n\t}\n");
    f.OO(21, 20);
    f.CurveNode(30, 21, "Color");
    f.Curve(31, 30, "d|X", {0.0, 1.0}, {1.0, 0.0});
    f.Curve(32, 30, "d|Y", {0.0, 1.0}, {0.5, 1.0}, 2);
    f.CurveNode(33, 21, "InnerAngle");
    f.Curve(34, 33, "d|InnerAngle", {0.0, 2.0}, {10.0, 30.0});
    f.localStop = 2.0;
    TestFolder folder;
    Loader l;
    ASSERT_TRUE(l.Load(folder.Write("light.fbx", f.Text()))) << l.err;
    ASSERT_STREQ(l.object->GetAnimationName(0), "Take 001");
    scene::Node* n = l.NodeNamed("spot");
    ASSERT_NE(n, nullptr);
    crossplatform::Light light;
    ASSERT_TRUE(l.provider.CreateLights(&light, n, 0));
    EXPECT_EQ(light.getType(), 2);
    ASSERT_NE(light.GetRedCurve(), nullptr);
    ASSERT_NE(light.GetConeAngleCurve(), nullptr);
    EXPECT_EQ(light.GetBlueCurve(), nullptr);
    const struct
    {
        double seconds, red, green, angle;
    } cases[] = {{0.0, 1.0, 0.5, 10.0}, {0.5, 0.5, 0.5, 15.0}, {0.99, 0.01, 0.5, 19.9}, {1.0, 0.0, 1.0, 20.0},
                 {2.0, 0.0, 1.0, 30.0}, {3.0, 0.0, 1.0, 30.0}};
    for (const auto& c : cases)
    {
        EXPECT_NEAR(light.GetRed(c.seconds), c.red, 1e-5) << c.seconds;
        EXPECT_NEAR(light.GetGreen(c.seconds), c.green, 1e-5) << c.seconds;
        EXPECT_NEAR(light.GetBlue(c.seconds), 0.25, 1e-6) << c.seconds;
        EXPECT_NEAR(light.GetConeAngle(c.seconds), c.angle, 1e-4) << c.seconds;
    }
}

// The same scene in the binary form (both header widths, with deflated arrays) and in the ASCII form loads with
// the same pose, vertex cache and light curves.
TEST(ImportedRecords, BinaryAndAsciiFilesBringTheSameRecords)
{
    for (const char* name : {"binary7400.fbx", "binary7500.fbx", "ascii.fbx"})
    {
        SCOPED_TRACE(name);
        TestFolder folder;
        std::ifstream in(std::string(ORVEL_SOURCE_ROOT) + "/fuzz/corpus/fbxrecords/" + name, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        folder.Write("quad.pc2", test::PointCache2(4, 0.0f, 1.0f, LiftedSamples(2)));
        Loader l;
        ASSERT_TRUE(l.Load(folder.Write("scene.fbx", bytes))) << l.err;
        ASSERT_EQ(l.Fbx()->GetPoseCount(), 1);
        EXPECT_TRUE(l.Fbx()->GetPose(0)->IsBindPose());
        EXPECT_EQ(l.Fbx()->GetPose(0)->GetCount(), 2);
        scene::Node* quad = l.NodeNamed("quad");
        scene::Node* spot = l.NodeNamed("spot");
        ASSERT_NE(quad, nullptr);
        ASSERT_NE(spot, nullptr);
        ExpectTranslation(l.provider.GetGlobalTransform(quad, 0.0, 0, nullptr), 5, -7, 6, "quad in the bind pose");
        const std::vector<double> v = l.Deformed(quad, 1.0 / 30.0);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(v[i * 4 + 2], QuadCorner(v[i * 4], v[i * 4 + 1]) + 1, 1e-6) << "control point " << i;
        crossplatform::Light light;
        ASSERT_TRUE(l.provider.CreateLights(&light, spot, 0));
        // Red: constant keys 1 (0 s) and 0 (1 s); the cone angle linear from 10 to 30 over 2 s.
        EXPECT_FLOAT_EQ(light.GetRed(0.9), 1.0f);
        EXPECT_FLOAT_EQ(light.GetRed(1.0), 0.0f);
        EXPECT_NEAR(light.GetConeAngle(1.0), 20.0, 1e-4);
    }
}

// A vertex cache of the per-channel format is converted to a point-cache-2 file beside its description when
// the scene loads, and then plays like one.
TEST(ImportedVertexCaches, ChannelCacheIsConvertedAndPlays)
{
    TestFolder folder;
    test::ChannelCache cache;
    cache.start = 0;
    cache.end = 400;
    for (const auto& s : LiftedSamples(3))
        cache.samples.push_back({(int)cache.samples.size() * 200, std::vector<double>(s.begin(), s.end())});
    cache.Write(folder, "quad");
    Loader l;
    ASSERT_TRUE(l.Load(folder.Write("cached.fbx", CachedQuad(true, "quad.xml", 2).Text()))) << l.err;
    EXPECT_TRUE(std::filesystem::exists(folder.Path("quad.pc2")));
    scene::Node* n = l.NodeNamed("quad");
    ASSERT_NE(n, nullptr);
    ASSERT_TRUE(l.provider.HasDeformation(n));
    double start = -1, stop = -1;
    l.object->GetPointCache(start, stop);
    EXPECT_NEAR(stop, 2.0 / 30.0, 1e-9);
    for (int sample : {0, 1, 2})
    {
        const std::vector<double> v = l.Deformed(n, sample / 30.0);
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(v[i * 4 + 2], sample * (QuadCorner(v[i * 4], v[i * 4 + 1]) + 1), 1e-6)
                << "sample " << sample << " control point " << i;
    }
}
