// Vertex input: meshes drawn whole and by sub-mesh, vertex and index buffers read through input layouts, the
// platform's own shapes, and the refusals of bad meshes, layouts and ranges.
#include "gltestfixture.h"
#include "pixeltarget.h"
#include "platform/opengl/vertexinput.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;
using orvel::test::CaptureWarnings;
using orvel::test::PixelTarget;

namespace
{
using Pixel = PixelTarget::Pixel;
// What a pixel reads as when no draw has reached it.
const Pixel kClear{0, 0, 0, 0};

// CPU side of the block linked as "SolidConstants": the colour is at byte 0 and layer at byte 16.
// The static member takes no room.
struct SolidConstants
{
    static constexpr int bindingIndex = 4;
    float solidColour[4];
    int layer;
};

class VertexInputTest : public orvel::test::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be tested here
        // before the platform is used.
        if (IsSkipped())
            return;
        effect.reset(platform->CreateEffect("test_vertexinput"));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use effect
        // without checking it.
        ASSERT_NE(effect, nullptr);
    }
    void TearDown() override
    {
        // The effect goes before the base class tears down, while the platform that made it is
        // still there. After a skip it is null and the reset does nothing.
        effect.reset();
        GLTest::TearDown();
    }
    // Draws `draw` with technique `technique` into a fresh 16 x 16 target and reads it back.
    template <class F> void Render(PixelTarget& target, const char* technique, F draw)
    {
        // The target is activated before Apply and the draw, and read only after it is
        // deactivated. Get and CountLit then work on the copy that Read fetched, so no test may
        // call them before this function is done.
        target.Activate();
        effect->Apply(Context(), effect->GetTechniqueByName(technique), 0);
        draw();
        effect->Unapply(Context());
        target.Deactivate();
        target.Read();
    }

    // Stays null when the base fixture skips the test.
    std::unique_ptr<Effect> effect;
};

// Six vertices, two triangles: the lower-left half of clip space in red (normal x), the upper-right in green.
struct TwoTriangles
{
    // Both triangles turn counter-clockwise and share the diagonal from (1, -1) to (-1, 1). Its
    // two corners are stored twice, because the normals differ from one triangle to the other.
    float positions[18] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
    float normals[18] = {1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    float uvs[12] = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
    uint32_t indices[6] = {0, 1, 2, 3, 4, 5};
};

TEST_F(VertexInputTest, AMeshDrawsItsTrianglesWholeOrBySubMeshFromItsOwnCopyOfTheData)
{
    // On the heap, so that the arrays can really be gone by the time the mesh is drawn.
    auto* source = new TwoTriangles;
    std::unique_ptr<Mesh> mesh(platform->CreateMesh());
    // Counts are 6 vertices and 2 triangles. The indices may be given as 32-bit or 16-bit, and the
    // pointer for the other width is null.
    ASSERT_TRUE(mesh->Initialize(platform, 6, source->positions, source->normals, source->uvs, 2, source->indices,
                                 nullptr));
    // The caller's arrays go away at once: the mesh must have copied them.
    std::fill(std::begin(source->positions), std::end(source->positions), 99.0f);
    // Overwriting before the delete makes a kept pointer fail visibly: freed memory often still
    // holds the old values.
    std::fill(std::begin(source->indices), std::end(source->indices), 7u);
    delete source;
    EXPECT_TRUE(mesh->hasNormals);
    EXPECT_TRUE(mesh->hasUVs);
    EXPECT_TRUE(mesh->allByControlPoint);
    EXPECT_EQ(mesh->GetSubMeshCount(), 0) << "Initialize adds no sub-mesh";
    // Asking for entry 1 grows the list to two and creates only that entry.
    Mesh::SubMesh* upper = mesh->EnsureSubMesh(1);
    ASSERT_NE(upper, nullptr);
    EXPECT_EQ(mesh->GetSubMesh(0), nullptr) << "the entry before it stays empty until created";
    // The offset counts indices, not triangles or bytes: 3 skips the first triangle, and one
    // triangle then takes indices 3 to 5.
    upper->indexOffset = 3;
    upper->triangleCount = 1;

    PixelTarget whole(platform, 16, 16), half(platform, 16, 16);
    Render(whole, "mesh", [&] { mesh->Draw(Context()); });
    Render(half, "mesh", [&] { mesh->Draw(Context(), 1); });
    whole.Save("mesh_whole");
    const Pixel red{255, 0, 0, 255}, green{0, 255, 0, 255};
    // Rows count from the top. Pixel (2, 13) has its centre at 2.5 / 8 - 1 = -0.6875 in x and 1 -
    // 13.5 / 8 = -0.6875 in y, well inside the lower-left triangle.
    EXPECT_EQ(whole.Get(2, 13), red) << "lower left";
    EXPECT_EQ(whole.Get(13, 2), green) << "upper right";
    EXPECT_EQ(half.Get(2, 13), kClear) << "sub-mesh 1 leaves the other triangle out";
    EXPECT_EQ(half.Get(13, 2), green);

    // Missing sub-meshes and an empty entry draw nothing.
    PixelTarget none(platform, 16, 16);
    Render(none, "mesh", [&] {
        // Entry 0 exists but is empty, and 5 lies past the end of the list: two different lookups
        // that must both come to nothing.
        mesh->Draw(Context(), 0);
        mesh->Draw(Context(), 5);
    });
    EXPECT_EQ(none.CountLit(), 0);
}

TEST_F(VertexInputTest, AMeshGivesBackInterleavedVerticesAndMovesItsPositions)
{
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const float uvs[6] = {0.25f, 0.5f, 1, 0, 0, 1};
    const uint16_t indices16[3] = {2, 1, 0};
    std::unique_ptr<Mesh> mesh(platform->CreateMesh());
    ASSERT_TRUE(mesh->Initialize(platform, 3, positions, nullptr, uvs, 1, nullptr, indices16));
    EXPECT_FALSE(mesh->hasNormals);
    EXPECT_TRUE(mesh->hasUVs);
    // 32 bytes are 8 floats: position in 0 to 2, normal in 3 to 5, texture coordinate in 6 and 7.
    // The indices into v below rely on this.
    ASSERT_EQ(mesh->GetVertexStride(), 32);
    ASSERT_EQ(mesh->GetVertexCount(), 3);
    ASSERT_EQ(mesh->GetIndexCount(), 3);
    std::vector<float> v(3 * 8);
    std::vector<uint32_t> i(3);
    ASSERT_TRUE(mesh->GetVertices(v.data(), i.data()));
    EXPECT_EQ(i, (std::vector<uint32_t>{2, 1, 0})) << "16-bit indices come back as 32-bit ones";
    EXPECT_EQ(v[8], 1.0f) << "vertex 1 starts 8 floats in";
    EXPECT_EQ(v[3], 0.0f) << "no normals: zeros";
    EXPECT_EQ(v[6], 0.25f);
    EXPECT_EQ(v[7], 0.5f);

    const float moved[6] = {5, 6, 7, 8, 9, 10};
    // The first argument counts positions, so the 6 floats replace those of vertices 0 and 1.
    ASSERT_TRUE(mesh->UpdateVertexPositions(2, moved));
    // A null index pointer leaves the indices out and fetches only the vertices.
    mesh->GetVertices(v.data(), nullptr);
    EXPECT_EQ(v[0], 5.0f);
    // Float 10 is 8 + 2, the z of vertex 1; float 14 below is 8 + 6, its u coordinate, which the
    // update has to step over.
    EXPECT_EQ(v[10], 10.0f);
    EXPECT_EQ(v[16], 0.0f) << "the third vertex keeps its position";
    EXPECT_EQ(v[14], 1.0f) << "texture coordinates stay";
    // The GPU copy follows: the vertex buffer holds the new positions.
    std::vector<float> gpu(3 * 8);
    // 3 vertices of 32 bytes are 96 bytes. Reading them straight from OpenGL shows that the update
    // reached the buffer and not just the CPU copy.
    glGetNamedBufferSubData(static_cast<opengl::Buffer*>(mesh->GetVertexBuffer())->GetGLBuffer(), 0, 96, gpu.data());
    EXPECT_EQ(gpu, v);

    CaptureWarnings w;
    // The count must be checked before the data is read, since the array passed here holds only
    // three positions.
    EXPECT_FALSE(mesh->UpdateVertexPositions(4, positions)) << "more positions than vertices";
    EXPECT_NE(w.Text().find("new positions"), std::string::npos);
}

TEST_F(VertexInputTest, BadMeshesAreRefusedAndLeaveTheMeshEmpty)
{
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // With 3 vertices the highest valid index is 2, so the 3 is the first one out of range.
    const uint32_t good[3] = {0, 1, 2}, outOfRange[3] = {0, 1, 3};
    struct Case
    {
        const char* what;
        int vertices;
        const float* positions;
        int triangles;
        const uint32_t* indices;
    } cases[] = {
        {"negative vertex count", -1, positions, 1, good},
        {"negative triangle count", 3, positions, -1, good},
        {"vertices without positions", 3, nullptr, 1, good},
        {"triangles without indices", 3, positions, 1, nullptr},
        {"an index not below the vertex count", 3, positions, 1, outOfRange},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::unique_ptr<Mesh> mesh(platform->CreateMesh());
        // The mesh is filled with valid data first. A refused Initialize must then empty it, not
        // keep the earlier triangle, which a fresh mesh could not show.
        ASSERT_TRUE(mesh->Initialize(platform, 3, positions, nullptr, nullptr, 1, good, nullptr));
        CaptureWarnings w;
        EXPECT_FALSE(mesh->Initialize(platform, c.vertices, c.positions, nullptr, nullptr, c.triangles, c.indices,
                                      nullptr));
        EXPECT_FALSE(w.Text().empty());
        EXPECT_EQ(mesh->GetVertexCount(), 0);
        EXPECT_EQ(mesh->GetIndexCount(), 0);
        // An empty mesh has nothing to give and says so by false, without writing through the null
        // pointers.
        EXPECT_FALSE(mesh->GetVertices(nullptr, nullptr));
    }
    // An empty mesh is a mesh: valid, and it draws nothing.
    std::unique_ptr<Mesh> empty(platform->CreateMesh());
    // Zero counts make the null pointers acceptable: the same nulls are refused above when a count
    // is positive.
    EXPECT_TRUE(empty->Initialize(platform, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr));
    PixelTarget target(platform, 16, 16);
    Render(target, "mesh", [&] { empty->Draw(Context()); });
    EXPECT_EQ(target.CountLit(), 0);
}

TEST_F(VertexInputTest, ThePlatformShapesAreClosedAndFaceOutwards)
{
    // The expected counts: a cube needs 4 corners on each of 6 faces, as normals differ between
    // faces, so 24. The sphere is a grid of 16 x 32 cells with 17 x 33 points, and each cell has
    // two triangles.
    struct Case
    {
        Mesh::MeshType type;
        int vertices, triangles;
    } cases[] = {{Mesh::CUBE_MESH, 24, 12}, {Mesh::SPHERE_MESH, 17 * 33, 16 * 32 * 2}, {Mesh::QUAD_MESH, 4, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE((int)c.type);
        std::unique_ptr<Mesh> mesh(platform->CreateMesh());
        ASSERT_TRUE(mesh->Initialize(platform, c.type));
        ASSERT_EQ(mesh->GetVertexCount(), c.vertices);
        ASSERT_EQ(mesh->GetTriangleCount(), c.triangles);
        std::vector<float> v((size_t)c.vertices * 8);
        std::vector<uint32_t> idx((size_t)c.triangles * 3);
        mesh->GetVertices(v.data(), idx.data());
        int facingIn = 0;
        for (int t = 0; t < c.triangles; ++t)
        {
            // Each index picks a vertex of 8 floats, so the position starts at index * 8 and the
            // normal 3 floats further on.
            const float* a = &v[idx[3 * t] * 8];
            const float* b = &v[idx[3 * t + 1] * 8];
            const float* d = &v[idx[3 * t + 2] * 8];
            math::Vector3 A(a[0], a[1], a[2]), B(b[0], b[1], b[2]), D(d[0], d[1], d[2]);
            // The cross product of two edges points to the side from which the corners turn
            // counter-clockwise.
            math::Vector3 n = math::Cross(B - A, D - A);
            // The cube and sphere surround the origin, so the sum of a triangle's corners points
            // away from the middle. The flat quad has no inside and is expected to face +z.
            math::Vector3 out = c.type == Mesh::QUAD_MESH ? math::Vector3(0, 0, 1) : A + B + D;
            // Triangles of almost no area, as at the poles of the sphere, have no usable direction
            // and are passed over.
            if (n.LengthSquared() > 1e-12f && math::Dot(n, out) <= 0.0f)
                ++facingIn;
            EXPECT_NEAR(std::sqrt(a[3] * a[3] + a[4] * a[4] + a[5] * a[5]), 1.0f, 1e-5f) << "unit normals";
        }
        EXPECT_EQ(facingIn, 0) << "every triangle turns counter-clockwise seen from outside";
    }
    CaptureWarnings w;
    std::unique_ptr<Mesh> mesh(platform->CreateMesh());
    // A number that is no mesh type is turned down by the return value.
    EXPECT_FALSE(mesh->Initialize(platform, (Mesh::MeshType)7));
}

TEST_F(VertexInputTest, BuffersAreReadThroughTheirLayoutsSlotsAndIndices)
{
    // Slot 0: position (RG32F) and a normalised RGBA8 colour placed after it; slot 1: an offset per vertex.
    struct Vertex
    {
        float x, y;
        uint8_t colour[4];
    };
    // Vertices 0 to 2 are the red triangle and 3 to 5 the blue one, so the colour shows which
    // vertices a draw has read.
    const Vertex vertices[6] = {{-1, -1, {255, 0, 0, 255}}, {0, -1, {255, 0, 0, 255}}, {-1, 0, {255, 0, 0, 255}},
                                {0, 0, {0, 0, 255, 255}},   {1, 0, {0, 0, 255, 255}},  {0, 1, {0, 0, 255, 255}}};
    const float offsets[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // The fields are semantic name, semantic index, format, slot and byte offset; the -1 asks for
    // the offset to be worked out.
    const LayoutDesc desc[3] = {{"POSITION", 0, RG_32_FLOAT, 0, 0},
                                {"COLOR", 0, RGBA_8_UNORM, 0, -1},
                                {"TEXCOORD", 1, RG_32_FLOAT, 1, 0}};
    std::unique_ptr<Layout> layout(platform->CreateLayout(3, desc));
    ASSERT_TRUE(layout->IsValid());
    EXPECT_EQ(layout->GetElements()[1].byteOffset, 8) << "a negative offset follows the previous element";
    // The position takes 8 bytes and the colour 4, which gives 12 and has to equal sizeof(Vertex),
    // the stride of the buffer.
    EXPECT_EQ(layout->GetStructSize(0), 12);
    EXPECT_EQ(layout->GetSlotCount(), 2);
    std::unique_ptr<Buffer> vb(platform->CreateBuffer()), ob(platform->CreateBuffer()), ib(platform->CreateBuffer());
    ASSERT_TRUE(vb->EnsureVertexBuffer(platform, 6, sizeof(Vertex), vertices));
    ASSERT_TRUE(ob->EnsureVertexBuffer(platform, 6, 8, offsets));
    const uint16_t indices[3] = {0, 1, 2};
    ASSERT_TRUE(ib->EnsureIndexBuffer(platform, 3, 2, indices));
    Buffer* buffers[2] = {vb.get(), ob.get()};

    // Plain draw of the first three vertices: the red lower-left triangle.
    PixelTarget plain(platform, 16, 16), indexed(platform, 16, 16);
    Render(plain, "coloured", [&] {
        // Buffer i of the array goes to slot i, counted from the start slot 0, and the layout
        // tells how each slot is read.
        platform->SetVertexBuffers(Context(), 0, 2, buffers, layout.get());
        platform->SetTopology(Context(), Topology::TRIANGLELIST);
        platform->Draw(Context(), 3, 0);
    });
    EXPECT_EQ(plain.Get(1, 14), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(plain.Get(12, 3), kClear);
    // Indexed with a base vertex of 3: the same indices reach the blue upper-right triangle.
    Render(indexed, "coloured", [&] {
        // Vertex buffers, layout and topology are not set again: those of the plain draw still
        // hold, as Unapply and a change of target leave them bound.
        platform->SetIndexBuffer(Context(), ib.get());
        // Three indices from position 0, each with 3 added, so 0, 1, 2 fetch vertices 3, 4, 5.
        platform->DrawIndexed(Context(), 3, 0, 3);
        // Index buffer, vertex buffers and layout are all unbound, so that the next part starts
        // without them.
        platform->SetIndexBuffer(Context(), nullptr);
        platform->SetVertexBuffers(Context(), 0, 2, nullptr);
        platform->SetLayout(Context(), nullptr);
    });
    // Pixel (9, 6) has its centre at 0.1875 in both x and y, inside the blue triangle.
    EXPECT_EQ(indexed.Get(9, 6), (Pixel{0, 0, 255, 255}));
    EXPECT_EQ(indexed.Get(1, 14), kClear);

    // An unsigned integer element reaches the shader as an integer.
    struct IdVertex
    {
        float x, y;
        uint32_t id;
    };
    // One triangle that reaches past clip space to 3 covers the whole target, so any pixel will do
    // for the check.
    const IdVertex ids[3] = {{-1, -1, 51}, {3, -1, 51}, {-1, 3, 51}};
    const LayoutDesc idDesc[2] = {{"POSITION", 0, RG_32_FLOAT, 0, 0}, {"ID", 0, R_32_UINT, 0, 8}};
    std::unique_ptr<Layout> idLayout(platform->CreateLayout(2, idDesc));
    std::unique_ptr<Buffer> idBuffer(platform->CreateBuffer());
    ASSERT_TRUE(idBuffer->EnsureVertexBuffer(platform, 3, sizeof(IdVertex), ids));
    PixelTarget idTarget(platform, 16, 16);
    Buffer* idBuffers[1] = {idBuffer.get()};
    Render(idTarget, "ids", [&] {
        platform->SetVertexBuffers(Context(), 0, 1, idBuffers, idLayout.get());
        platform->Draw(Context(), 3, 0);
        platform->SetVertexBuffers(Context(), 0, 1, nullptr);
    });
    // The red byte must be exactly 51. An id turned into a float on its way would not arrive as
    // that integer.
    EXPECT_EQ(idTarget.Get(8, 8), (Pixel{51, 0, 0, 255}));
}

TEST_F(VertexInputTest, DrawsWithoutVertexInputOnceTheBuffersAreUnbound)
{
    // A layout left current with its buffer unbound (the way a pass that builds its vertices from the vertex
    // index binds "no vertex buffer") must not be read.
    const LayoutDesc desc[1] = {{"POSITION", 0, RG_32_FLOAT, 0, 0}};
    std::unique_ptr<Layout> layout(platform->CreateLayout(1, desc));
    std::unique_ptr<Buffer> vb(platform->CreateBuffer());
    const float v[6] = {0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(vb->EnsureVertexBuffer(platform, 3, 8, v));
    Buffer* buffers[1] = {vb.get()};
    platform->SetVertexBuffers(Context(), 0, 1, buffers, layout.get());
    // A null array unbinds the slot but leaves the layout current, which is the state under test.
    platform->SetVertexBuffers(Context(), 0, 1, nullptr);

    std::unique_ptr<Effect> draw(platform->CreateEffect("test_draw"));
    ASSERT_NE(draw, nullptr);
    ConstantBuffer<SolidConstants> solid;
    solid.RestoreDeviceObjects(platform);
    solid.LinkToEffect(draw.get(), "SolidConstants");
    solid.solidColour[1] = 1.0f;
    solid.solidColour[3] = 1.0f;
    PixelTarget target(platform, 16, 16);
    target.Activate();
    draw->SetConstantBuffer(Context(), &solid);
    // The quad is a strip of 4 vertices, whose corners the shader makes from the vertex index
    // alone.
    platform->SetTopology(Context(), Topology::TRIANGLESTRIP);
    draw->Apply(Context(), draw->GetTechniqueByName("solid"), 0);
    platform->Draw(Context(), 4, 0);
    draw->Unapply(Context());
    target.Deactivate();
    platform->SetLayout(Context(), nullptr);
    target.Read();
    // 16 x 16 pixels are 256, so a single missing one fails the test.
    EXPECT_EQ(target.CountLit(), 256) << "the full-target quad covers every pixel";

    // A buffer deleted while bound is forgotten by the platform, not read.
    platform->SetVertexBuffers(Context(), 0, 1, buffers, layout.get());
    // Buffer and layout are deleted while bound. The array still holds the old address afterwards,
    // so it must not be passed on again.
    vb.reset();
    layout.reset();
    target.Activate();
    draw->Apply(Context(), draw->GetTechniqueByName("solid"), 0);
    platform->Draw(Context(), 4, 0);
    draw->Unapply(Context());
    target.Deactivate();
}

TEST_F(VertexInputTest, BadLayoutsBuffersAndRangesAreRefused)
{
    {
        CaptureWarnings w;
        // Semantic, slot and offset are those of a good layout, so only the format can be the
        // reason for the refusal.
        const LayoutDesc depth[1] = {{"POSITION", 0, D_32_FLOAT, 0, 0}};
        std::unique_ptr<Layout> layout(platform->CreateLayout(1, depth));
        EXPECT_FALSE(layout->IsValid()) << "a depth format is no vertex format";
        // Here the format is fine and slot 9 is out of range.
        const LayoutDesc slot[1] = {{"POSITION", 0, RG_32_FLOAT, 9, 0}};
        std::unique_ptr<Layout> farSlot(platform->CreateLayout(1, slot));
        EXPECT_FALSE(farSlot->IsValid());
        EXPECT_NE(w.Text().find("cannot be read by a vertex stage"), std::string::npos);
    }
    std::unique_ptr<Buffer> vb(platform->CreateBuffer()), ib(platform->CreateBuffer());
    {
        CaptureWarnings w;
        EXPECT_FALSE(ib->EnsureIndexBuffer(platform, 3, 3, nullptr)) << "indices are 2 or 4 bytes";
        EXPECT_FALSE(vb->EnsureVertexBuffer(platform, -1, 4, nullptr));
        EXPECT_FALSE(vb->IsValid());
    }
    // Null data is allowed: only the size counts, here 4 * 8 = 32 bytes.
    ASSERT_TRUE(vb->EnsureVertexBuffer(platform, 4, 8, nullptr));
    // Filled with ones, so the zeros compared below can only have come from the buffer.
    std::vector<float> zeros(8, 1.0f);
    glGetNamedBufferSubData(static_cast<opengl::Buffer*>(vb.get())->GetGLBuffer(), 0, 32, zeros.data());
    EXPECT_EQ(zeros, std::vector<float>(8, 0.0f)) << "a buffer made without data holds zeros";
    const float two[2] = {1, 2};
    // Offset and size are in bytes, and 24 + 8 ends exactly at 32, the last range that fits. The
    // 28 + 8 below ends at 36.
    EXPECT_TRUE(vb->Update(Context(), two, 24, 8));
    {
        CaptureWarnings w;
        EXPECT_FALSE(vb->Update(Context(), two, 28, 8)) << "past the end";
        EXPECT_FALSE(vb->Update(Context(), two, -4, 8));
    }
    ASSERT_TRUE(ib->EnsureIndexBuffer(platform, 3, 4, nullptr));

    // An index range past the end, and buffers bound in the wrong role, draw nothing and say so.
    PixelTarget target(platform, 16, 16);
    CaptureWarnings w;
    Render(target, "coloured", [&] {
        // The wrong buffer is refused, then the right one is bound, so the draw that follows fails
        // on its range and not for want of indices.
        platform->SetIndexBuffer(Context(), vb.get());
        platform->SetIndexBuffer(Context(), ib.get());
        // Three indices from position 1 would need a fourth, but the buffer has 3.
        platform->DrawIndexed(Context(), 3, 1, 0);
        Buffer* wrong[1] = {ib.get()};
        platform->SetVertexBuffers(Context(), 0, 1, wrong);
        platform->SetIndexBuffer(Context(), nullptr);
    });
    // Each of the three mistakes must give its own message, so one early refusal can't hide the
    // others.
    std::string text = w.Text();
    EXPECT_NE(text.find("vertex buffer bound as index buffer"), std::string::npos);
    EXPECT_NE(text.find("past the 3 indices"), std::string::npos);
    EXPECT_NE(text.find("index buffer bound as vertex buffer"), std::string::npos);
    EXPECT_EQ(target.CountLit(), 0);
}
} // namespace
