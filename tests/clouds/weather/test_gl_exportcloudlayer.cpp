// The cloud layer export on the headless GL device, the cloud volume texture filled directly: the boxes of
// filled voxels (placement, size, corner order, normals, indices), which texels count as filled, an empty
// layer, repeated exports, and the size of the volume the export reads.
#include "cloudlayerexport.h"
#include "tests/opengl/gltestfixture.h"

#include "clouds/render/basecloudrenderer.h"
#include "clouds/weather/exportcloudlayer.h"
#include "platform/crossplatform/mesh.h"
#include "platform/scene/material.h"

#include <array>
#include <cstring>

using namespace orvel;
using orvel::test::CloudLayer;
using orvel::test::GLTest;
using orvel::test::SavingProvider;

namespace
{
// The render mesh that an export made: interleaved vertices (position, normal, texture coordinate) and
// indices.
struct Boxes
{
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    const float* Position(size_t v) const { return &vertices[8 * v]; }
    const float* Normal(size_t v) const { return &vertices[8 * v + 3]; }
    const float* Uv(size_t v) const { return &vertices[8 * v + 6]; }
    // The mean of a box's eight corners.
    std::array<float, 3> Centre(size_t box) const
    {
        std::array<float, 3> c{};
        for (size_t v = 8 * box; v < 8 * box + 8; ++v)
            for (size_t a = 0; a < 3; ++a)
                c[a] += Position(v)[a] / 8.0f;
        return c;
    }
};

class ExportCloudLayerGLTest : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped())
            return;
        layer = std::make_unique<CloudLayer>(platform);
    }
    void TearDown() override
    {
        layer.reset();
        GLTest::TearDown();
    }

    // Fills the volume and exports it; the mesh of the object the export added.
    Boxes Export(const std::map<int, uint32_t>& values)
    {
        layer->Fill(values);
        const int before = editorScene.GetObjectCount();
        clouds::ExportCloudLayer(&sceneRenderer, &provider, &layer->weather, platform, "clouds.fbx");
        EXPECT_EQ(editorScene.GetObjectCount(), before + 1);
        Boxes b;
        object = editorScene.GetObject(editorScene.GetObjectCount() - 1);
        mesh = object ? sceneRenderer.GetMesh(object->GetRootNode()) : nullptr;
        if (!mesh)
        {
            ADD_FAILURE() << "no mesh";
            return b;
        }
        b.vertices.resize(size_t(mesh->GetVertexCount()) * 8);
        b.indices.resize(size_t(mesh->GetIndexCount()));
        mesh->GetVertices(b.vertices.data(), b.indices.data());
        return b;
    }

    std::unique_ptr<CloudLayer> layer;
    scene::Scene editorScene;
    scene::BaseSceneRenderer sceneRenderer{&editorScene};
    SavingProvider provider;
    scene::Object* object = nullptr;
    crossplatform::Mesh* mesh = nullptr;
};
} // namespace

// One filled voxel, (2, 1, 1): a box of 8 vertices and 36 indices centred at the layer's origin (the wind
// offset less half the width, at the base) plus (x, y) whole cells of 1000 m and z cells of 500 m; corner 7 is
// the centre plus half a cell, which is also its normal. The mesh is the object's root mesh node with one
// sub-mesh and the white material 1, and the provider saves that object.
TEST_F(ExportCloudLayerGLTest, OneFilledVoxelIsOneBox)
{
    ASSERT_EQ(CloudLayer::Index(2, 1, 1), 146);
    const Boxes b = Export({{146, 0x00010000u}});
    ASSERT_EQ(mesh->GetVertexCount(), 8);
    ASSERT_EQ(b.indices.size(), 36u);
    EXPECT_EQ(std::vector<uint32_t>(b.indices.begin(), b.indices.begin() + 3), (std::vector<uint32_t>{6, 0, 2}));
    const std::vector<uint32_t> triangles = {6, 0, 2, 0, 6, 4, 7, 3, 1, 1, 5, 7, 5, 1, 0, 0, 4, 5,
                                             7, 2, 3, 2, 7, 6, 3, 0, 1, 0, 3, 2, 7, 5, 4, 4, 6, 7};
    EXPECT_EQ(b.indices, triangles);
    EXPECT_EQ(b.Centre(0), (std::array<float, 3>{-5990.0f, -6980.0f, 2500.0f}));
    const float corner7[3] = {-5490.0f, -6480.0f, 2750.0f}, normal7[3] = {500.0f, 500.0f, 250.0f};
    for (int a = 0; a < 3; ++a)
    {
        EXPECT_EQ(b.Position(7)[a], corner7[a]) << a;
        EXPECT_EQ(b.Normal(7)[a], normal7[a]) << a;
    }
    // Corner c lies on the -/+ side of x, y and z by bits 2, 1 and 0; every normal is the corner's offset.
    for (size_t v = 0; v < 8; ++v)
        for (size_t a = 0; a < 3; ++a)
        {
            const float side = ((v >> (2 - a)) & 1u) ? 1.0f : -1.0f;
            const float half = a == 2 ? 250.0f : 500.0f;
            EXPECT_EQ(b.Normal(v)[a], side * half) << v << " " << a;
            EXPECT_EQ(b.Position(v)[a], b.Centre(0)[a] + side * half) << v << " " << a;
            if (a < 2)
            {
                EXPECT_EQ(b.Uv(v)[a], 0.0f) << v;
            }
        }
    ASSERT_EQ(mesh->GetSubMeshCount(), 1);
    EXPECT_EQ(mesh->GetSubMesh(0)->indexOffset, 0u);
    EXPECT_EQ(mesh->GetSubMesh(0)->triangleCount, 12u);
    EXPECT_TRUE(mesh->hasNormals);
    EXPECT_TRUE(mesh->hasUVs);

    scene::Node* root = object->GetRootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->nodeAttributeType, 4);
    EXPECT_EQ(root->GetParent(), nullptr);
    ASSERT_NE(root->GetMaterial(0), nullptr);
    EXPECT_EQ(root->GetMaterial(0)->GetId(), 1u);
    const crossplatform::MaterialInitStruct& m = root->GetMaterial(0)->GetDescription();
    EXPECT_EQ(m.diffuseColour[0] + m.diffuseColour[1] + m.diffuseColour[2], 3.0f);
    EXPECT_EQ(m.emissiveColour[0] + m.ambientColour[1] + m.specularColour[2] + m.shininess, 0.0f);
    EXPECT_EQ(provider.saves, 1);
    EXPECT_EQ(provider.renderer, &sceneRenderer);
    EXPECT_EQ(provider.object, object);
    EXPECT_EQ(provider.fileName, "clouds.fbx");
}

// Filled means bits 16 to 23 (the density byte) are not all zero; the other channels do not count.
TEST_F(ExportCloudLayerGLTest, OnlyTheDensityByteFillsAVoxel)
{
    const struct
    {
        uint32_t value;
        int vertices;
    } rows[] = {{0x00FF0000u, 8}, {0x00010000u, 8}, {0xFF00FFFFu, 0}, {0u, 0}};
    for (const auto& r : rows)
    {
        Export({{CloudLayer::Index(5, 3, 0), r.value}});
        EXPECT_EQ(mesh->GetVertexCount(), r.vertices) << std::hex << r.value;
    }
}

// Boxes follow the voxels with x outermost, then y, then z, each box's indices offset by the vertices before
// it; boxes are square in x and y, sized by width / gx, although gy differs from gx.
TEST_F(ExportCloudLayerGLTest, BoxesFollowTheVoxelsXOutermost)
{
    const Boxes b = Export({{CloudLayer::Index(1, 0, 0), 0x00800000u}, {CloudLayer::Index(0, 7, 1), 0x00800000u}});
    ASSERT_EQ(mesh->GetVertexCount(), 16);
    ASSERT_EQ(b.indices.size(), 72u);
    for (size_t i = 0; i < 36; ++i)
        EXPECT_EQ(b.indices[36 + i], b.indices[i] + 8u) << i;
    EXPECT_EQ(b.Centre(0), (std::array<float, 3>{-7990.0f, -980.0f, 2500.0f}));
    EXPECT_EQ(b.Centre(1), (std::array<float, 3>{-6990.0f, -7980.0f, 2000.0f}));
    EXPECT_EQ(b.Position(7)[0] - b.Position(0)[0], 1000.0f);
    EXPECT_EQ(b.Position(7)[1] - b.Position(0)[1], 1000.0f);
    EXPECT_EQ(b.Position(7)[2] - b.Position(0)[2], 500.0f);
    EXPECT_EQ(mesh->GetSubMesh(0)->triangleCount, 24u);
}

// An empty layer adds an object whose mesh has no vertices and no triangles, with a sub-mesh of none, and is
// saved; every export adds an object of its own, which stays in the scene.
TEST_F(ExportCloudLayerGLTest, AnEmptyLayerIsStillSavedAndEveryExportAddsAnObject)
{
    Export({});
    EXPECT_EQ(mesh->GetVertexCount(), 0);
    EXPECT_EQ(mesh->GetIndexCount(), 0);
    ASSERT_EQ(mesh->GetSubMeshCount(), 1);
    EXPECT_EQ(mesh->GetSubMesh(0)->triangleCount, 0u);
    EXPECT_EQ(provider.saves, 1);
    scene::Object* first = object;

    Export({{0, 0x00010000u}});
    EXPECT_EQ(editorScene.GetObjectCount(), 2);
    EXPECT_NE(object, first);
    EXPECT_EQ(provider.saves, 2);
    EXPECT_EQ(sceneRenderer.GetMesh(first->GetRootNode())->GetVertexCount(), 0);
    EXPECT_EQ(mesh->GetVertexCount(), 8);
}

// The export reads the volume into CloudVolumeExportSize bytes: exactly what ExportCloudVolume writes, one
// 4-byte texel per voxel at its value index, nothing past the end.
TEST_F(ExportCloudLayerGLTest, TheVolumeFitsTheBufferTheExportReadsItInto)
{
    layer->Fill({{146, 0x00010000u}, {CloudLayer::Index(15, 7, 1), 0x01020304u}});
    const size_t bytes = clouds::CloudVolumeExportSize(CloudLayer::W, CloudLayer::L, CloudLayer::H);
    ASSERT_EQ(bytes, size_t(16 * 8 * 2 * 4));
    std::vector<unsigned char> buffer(bytes + 64, 0xAB);
    layer->weather.GetBaseCloudRenderer()->ExportCloudVolume(buffer.data());
    for (size_t i = bytes; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], 0xAB) << "guard byte " << i - bytes;
    uint32_t value = 0, last = 0;
    std::memcpy(&value, &buffer[146 * 4], 4);
    std::memcpy(&last, &buffer[bytes - 4], 4);
    EXPECT_EQ(value, 0x00010000u);
    EXPECT_EQ(last, 0x01020304u);
    EXPECT_EQ(clouds::CloudVolumeExportSize(0, 8, 2), 0u);
}
