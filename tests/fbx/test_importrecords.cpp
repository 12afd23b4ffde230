// What a loaded file holds beyond nodes, meshes and materials: blend shapes with animated weights, vertex-cache
// deformers with their point-cache files, poses, and light colour and cone curves; on small FBX files the
// tests write, loaded through the provider and deformed or evaluated at several times.
#include <gtest/gtest.h>

#include "applications/aerochron/fbx/fbxsceneprovider.h"
#include "fbxfixture.h"
#include "platform/crossplatform/light.h"

#include <cmath>
#include <string>
#include <vector>

using namespace orvel;
using orvel::test::FbxFixture;
using orvel::test::TestFolder;

namespace
{
const scene::mat4d kIdentity = scene::mat4d::Identity();

struct Loader
{
    fbx::FbxSceneProvider provider;
    scene::Scene editor;
    scene::Object* object = editor.AddObject();
    std::string out, err;

    bool Load(const std::string& path)
    {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool ok = provider.Load(object, path.c_str());
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return ok;
    }
    fbx::Scene* Fbx() const { return provider.GetFbxScene(object); }

    // The scene Node of the first model node of that name.
    scene::Node* NodeNamed(const std::string& name)
    {
        std::vector<scene::Node*> pending{provider.CreateNodes(object)};
        while (!pending.empty())
        {
            scene::Node* n = pending.front();
            pending.erase(pending.begin());
            if (n && name == provider.GetFbxNode(n)->GetName())
                return n;
            for (int i = 0; n && i < provider.GetChildCount(n); ++i)
                pending.push_back(provider.GetChild(n, i));
        }
        return nullptr;
    }

    // The node's control points deformed at a time with the first animation, four doubles each.
    std::vector<double> Deformed(scene::Node* n, double seconds)
    {
        std::vector<double> v((size_t)provider.GetVertexCount(n) * 4);
        provider.CopyVertices(n, 4, v.data());
        provider.DeformMesh(n, nullptr, seconds, 0, &kIdentity, -1, v.data());
        return v;
    }
};

// A unit quad in the XY plane (corners 0 to 3 counter-clockwise from the origin) whose blend-shape channel
// lifts corner 2 by 2 and corner 3 by 4 along Z, its weight keyed 0 at 0 s, 100 at 1 s and 50 at 2 s.
std::string BlendShapeQuad(bool localTimeSpan)
{
    FbxFixture f;
    f.Model(200, "quad", "Mesh");
    f.MeshGeometry(100, 200, {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, {0, 1, 2, -4});
    f.Object("\tGeometry: 101, \"Geometry::lift\", \"Shape\" {\n\t\tVersion: 100\n" +
             test::Array("Indexes", std::vector<int>{2, 3}) + test::Array("Vertices", std::vector<int>{0, 0, 2, 0, 0, 4}) +
             test::Array("Normals", std::vector<int>{0, 0, 0, 0, 0, 0}) + "\t}\n");
    f.Object("\tDeformer: 300, \"Deformer::morph\", \"BlendShape\" {\n\t\tVersion: 100\n\t}\n");
    f.Object("\tDeformer: 301, \"SubDeformer::lift\", \"BlendShapeChannel\" {\n\t\tVersion: 100\n\t\tDeformPercent: 0\n" +
             test::Array("FullWeights", std::vector<int>{100}) + "\t}\n");
    f.OO(300, 100);
    f.OO(301, 300);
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
