// Render meshes of loaded sample scenes (assimp-testmodels): an OBJ cube whose faces use three materials is
// drawn in one sub-mesh per material, and the skinned FBX character deforms with its animation.
#include <gtest/gtest.h>

#include "applications/aerochron/fbx/fbxsceneprovider.h"
#include "platform/crossplatform/mesh.h"
#include "recording/recordingplatform.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace orvel;
using RenderMesh = crossplatform::Mesh;

namespace
{
std::string Sample(const char* relative)
{
    return std::string(ORVEL_SCENE_SAMPLES) + "/" + relative;
}

// A provider with one Object loaded from a sample file (its progress lines kept out of the test output).
struct LoadedScene
{
    fbx::FbxSceneProvider provider;
    scene::Scene editor;
    scene::Object* object = editor.AddObject();

    bool Load(const std::string& path)
    {
        testing::internal::CaptureStdout();
        const bool ok = provider.Load(object, path.c_str());
        testing::internal::GetCapturedStdout();
        return ok;
    }
    // The first node with a mesh, in the order the scene renderer walks the tree.
    scene::Node* FirstMeshNode()
    {
        std::vector<scene::Node*> pending{provider.CreateNodes(object)};
        while (!pending.empty())
        {
            scene::Node* n = pending.front();
            pending.erase(pending.begin());
            if (!n)
                continue;
            if (provider.GetNodeAttributeType(n) == 4)
                return n;
            for (int i = 0; i < provider.GetChildCount(n); ++i)
                pending.push_back(provider.GetChild(n, i));
        }
        return nullptr;
    }
};

// The interleaved positions of a render mesh.
std::vector<fbx::Vector4> Positions(const RenderMesh& m)
{
    constexpr size_t floats = RenderMesh::INTERLEAVED_STRIDE / sizeof(float);
    std::vector<float> interleaved((size_t)m.GetVertexCount() * floats);
    m.GetVertices(interleaved.data(), nullptr);
    std::vector<fbx::Vector4> out((size_t)m.GetVertexCount());
    for (size_t v = 0; v < out.size(); ++v)
    {
        const float* f = &interleaved[v * floats];
        out[v] = fbx::Vector4(f[0], f[1], f[2], 0.0);
    }
    return out;
}

// The control points deformed as the scene renderer deforms them: a fresh copy, the node's global transform
// at the time, no pose.
std::vector<double> Deformed(LoadedScene& s, scene::Node* node, double seconds, RenderMesh* mesh = nullptr)
{
    std::vector<double> v((size_t)s.provider.GetVertexCount(node) * 4u);
    s.provider.CopyVertices(node, 4, v.data());
    const scene::mat4d global = s.provider.GetGlobalTransform(node, seconds, -1, nullptr);
    s.provider.DeformMesh(node, mesh, seconds, 0, &global, -1, v.data());
    return v;
}

// The largest extent of the control points along an axis.
double Extent(const std::vector<double>& v)
{
    double size = 0.0;
    for (int k = 0; k < 3; ++k)
    {
        double lo = INFINITY, hi = -INFINITY;
        for (size_t i = k; i < v.size(); i += 4)
            lo = std::min(lo, v[i]), hi = std::max(hi, v[i]);
        size = std::max(size, hi - lo);
    }
    return size;
}
} // namespace

// The cube's twelve triangles use materials 0, 0, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1: sub-meshes of 2, 6 and 4
// triangles at index offsets 0, 6 and 24, each holding its own material's triangles in polygon order.
TEST(FbxMeshFiles, ObjFacesOfThreeMaterialsBuildOneSubMeshEach)
{
    LoadedScene s;
    ASSERT_TRUE(s.Load(Sample("OBJ/cube_usemtl.obj")));
    scene::Node* cube = s.FirstMeshNode();
    ASSERT_NE(cube, nullptr);
    fbx::Mesh* model = s.provider.GetFbxNode(cube)->GetMesh();
    test::RecordingPlatform platform;
    RenderMesh mesh(&platform);
    ASSERT_TRUE(s.provider.BuildMesh(&platform, &mesh, cube));

    const std::pair<uint32_t, uint32_t> records[] = {{0, 2}, {6, 6}, {24, 4}};
    ASSERT_EQ(mesh.GetSubMeshCount(), 3);
    for (int k = 0; k < 3; ++k)
    {
        EXPECT_EQ(mesh.GetSubMesh(k)->indexOffset, records[k].first) << "sub-mesh " << k;
        EXPECT_EQ(mesh.GetSubMesh(k)->triangleCount, records[k].second) << "sub-mesh " << k;
    }
    ASSERT_EQ(mesh.GetIndexCount(), 36);
    std::vector<uint32_t> indices(36);
    ASSERT_TRUE(mesh.GetVertices(nullptr, indices.data()));
    const std::vector<fbx::Vector4> positions = Positions(mesh);
    // Slot by slot, the triangles of material 0, then 1, then 2, each in polygon order.
    const std::vector<int>& materials = model->GetElementMaterial()->GetIndexArray();
    size_t slot = 0;
    for (int k = 0; k < 3; ++k)
        for (int p = 0; p < model->GetPolygonCount(); ++p)
        {
            if (materials[(size_t)p] != k)
                continue;
            for (int c = 0; c < 3; ++c, ++slot)
            {
                ASSERT_LT(indices[slot], positions.size());
                const fbx::Vector4 expected = model->GetControlPointAt(model->GetPolygonVertex(p, c));
                for (int d = 0; d < 3; ++d)
                    EXPECT_FLOAT_EQ((float)positions[indices[slot]][d], (float)expected[d])
                        << "polygon " << p << ", corner " << c;
            }
        }
}

// The character's mesh (2,464 control points after joining, fourteen bones) moves with its animation:
// positions at 0 s and 0.5 s are finite, differ, and stay near the mesh (a wrong matrix order throws them
// far away), also by dual quaternions; the render mesh receives the deformed positions in its vertex order.
TEST(FbxMeshFiles, SkinnedFbxDeformsWithItsAnimation)
{
    LoadedScene s;
    ASSERT_TRUE(s.Load(Sample("FBX/animation_with_skeleton.fbx")));
    scene::Node* node = s.FirstMeshNode();
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(s.provider.HasDeformation(node));
    const int n = s.provider.GetVertexCount(node);
    EXPECT_EQ(n, 2464);
    std::vector<double> rest((size_t)n * 4u);
    s.provider.CopyVertices(node, 4, rest.data());
    const double extent = Extent(rest);
    ASSERT_GT(extent, 0.0);

    const std::vector<double> start = Deformed(s, node, 0.0), later = Deformed(s, node, 0.5);
    double moved = 0.0, farthest = 0.0;
    for (size_t i = 0; i < rest.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(start[i]) && std::isfinite(later[i])) << "element " << i;
        moved = std::max(moved, std::fabs(start[i] - later[i]));
        farthest = std::max({farthest, std::fabs(start[i] - rest[i]), std::fabs(later[i] - rest[i])});
    }
    EXPECT_GT(moved, 1e-3 * extent);
    EXPECT_LT(farthest, extent);

    fbx::Mesh* model = s.provider.GetFbxNode(node)->GetMesh();
    auto* skin = static_cast<fbx::Skin*>(model->GetDeformer(0, fbx::DeformerType::Skin));
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->GetClusterCount(), 14);
    // The mesh node's scale is not uniform, so a turned bone seen from the mesh shears it, which dual
    // quaternions do not follow: they differ from the linear result here, but stay finite and near the mesh.
    skin->SetSkinningType(fbx::Skin::SkinningType::DualQuaternion);
    const std::vector<double> dual = Deformed(s, node, 0.5);
    skin->SetSkinningType(fbx::Skin::SkinningType::Linear);
    double dualMoved = 0.0;
    for (size_t i = 0; i < rest.size(); ++i)
    {
        ASSERT_TRUE(std::isfinite(dual[i])) << "element " << i;
        dualMoved = std::max(dualMoved, std::fabs(dual[i] - rest[i]));
    }
    EXPECT_GT(dualMoved, 1e-3 * extent);
    EXPECT_LT(dualMoved, extent);

    test::RecordingPlatform platform;
    RenderMesh mesh(&platform);
    ASSERT_TRUE(s.provider.BuildMesh(&platform, &mesh, node));
    const std::vector<double> pushed = Deformed(s, node, 0.5, &mesh);
    const std::vector<fbx::Vector4> positions = Positions(mesh);
    ASSERT_EQ(mesh.allByControlPoint ? n : model->GetPolygonCount() * 3, (int)positions.size());
    for (int p = 0, corner = 0; p < model->GetPolygonCount(); ++p)
        for (int c = 0; c < 3; ++c, ++corner)
        {
            const int v = mesh.allByControlPoint ? model->GetPolygonVertex(p, c) : corner;
            const size_t i = 4u * (size_t)model->GetPolygonVertex(p, c);
            for (int d = 0; d < 3; ++d)
                ASSERT_FLOAT_EQ((float)positions[(size_t)v][d], (float)pushed[i + (size_t)d])
                    << "polygon " << p << ", corner " << c;
        }
}
