/*
 * Turns vertex and index arrays into an interleaved copy in memory, uploads that copy to GPU
 * buffers and draws from them. The shape overload of Initialize only generates arrays and passes
 * them to the array overload, which checks, interleaves and then calls CreateBuffers. The copy in
 * memory outlives the GPU objects, so Draw can rebuild them after InvalidateDeviceObjects, and
 * position updates are written to the copy first. Sub-meshes are runs within the index list, kept
 * apart from the geometry, and rebuilding does not touch them.
 */
#include "platform/crossplatform/mesh.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/renderplatform.h"
#include <cmath>
#include <cstring>

namespace orvel::crossplatform
{
namespace
{
// 32 / 4 = 8 floats: position at 0, normal at 3, texture coordinate at 6.
constexpr int kFloatsPerVertex = Mesh::INTERLEAVED_STRIDE / 4;

struct ShapeBuilder
{
    std::vector<float> positions, normals, uvs;
    std::vector<uint32_t> indices;

    // Returns the index of the vertex just added: after the first call positions holds 3 floats,
    // so 3 / 3 - 1 = 0.
    uint32_t Add(float px, float py, float pz, float nx, float ny, float nz, float u, float v)
    {
        positions.insert(positions.end(), {px, py, pz});
        normals.insert(normals.end(), {nx, ny, nz});
        uvs.insert(uvs.end(), {u, v});
        return (uint32_t)(positions.size() / 3 - 1);
    }
    // A square face about the normal n with edges u and v (u x v = n), counter-clockwise seen from outside.
    void Face(const float n[3], const float u[3], const float v[3])
    {
        static const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        uint32_t first = 0;
        for (int c = 0; c < 4; ++c)
        {
            float a = corners[c][0], b = corners[c][1];
            // The centre of the face is n itself, so the shape spans -1 to 1. With n = +x, u = +y,
            // v = +z, corner (-1, -1) lands at (1, -1, -1) with texture coordinate (0, 0).
            uint32_t i = Add(n[0] + a * u[0] + b * v[0], n[1] + a * u[1] + b * v[1], n[2] + a * u[2] + b * v[2], n[0],
                             n[1], n[2], 0.5f * (a + 1.0f), 0.5f * (b + 1.0f));
            if (c == 0)
                first = i;
        }
        // Both triangles share the diagonal from first to first + 2 and keep the winding of the
        // corner list.
        indices.insert(indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
    }
};
} // namespace

Mesh::Mesh(RenderPlatform* platform) : renderPlatform(platform) {}

Mesh::~Mesh() = default;

// Leaves the sub-meshes, the flags and the platform pointer alone.
void Mesh::Clear()
{
    InvalidateDeviceObjects();
    vertices.clear();
    indices.clear();
    vertexCount = 0;
}

// A null vertexBuffer is what tells Draw to build the objects again.
void Mesh::InvalidateDeviceObjects()
{
    vertexBuffer.reset();
    indexBuffer.reset();
    layout.reset();
}

bool Mesh::Initialize(RenderPlatform* platform, int numVertices, const float* positions, const float* normals,
                      const float* uvs, int numTriangles, const uint32_t* indices32, const uint16_t* indices16)
{
    // Clearing before the checks means each early return below leaves an empty mesh.
    Clear();
    renderPlatform = platform;
    if (numVertices < 0 || numTriangles < 0)
    {
        ORVEL_WARN("Mesh of " << numVertices << " vertices and " << numTriangles << " triangles cannot be built");
        return false;
    }
    if ((numVertices > 0 && !positions) || (numTriangles > 0 && !indices32 && !indices16))
    {
        ORVEL_WARN("Mesh of " << numVertices << " vertices and " << numTriangles
                              << " triangles given without its positions or indices");
        return false;
    }
    // Widened before multiplying, so a large triangle count does not overflow int.
    const size_t indexCount = (size_t)numTriangles * TRIANGLE_VERTEX_COUNT;
    for (size_t i = 0; i < indexCount; ++i)
    {
        // The 32-bit array wins when both are given.
        uint32_t index = indices32 ? indices32[i] : indices16[i];
        // The cast is sound because negative counts were refused above. With no vertices, any
        // index fails here.
        if (index >= (uint32_t)numVertices)
        {
            ORVEL_WARN("Mesh index " << i << " is " << index << ", not below the vertex count " << numVertices);
            return false;
        }
    }
    // Zero filling supplies the normals and texture coordinates the caller left out.
    vertices.assign((size_t)numVertices * kFloatsPerVertex, 0.0f);
    for (int v = 0; v < numVertices; ++v)
    {
        float* out = vertices.data() + (size_t)v * kFloatsPerVertex;
        std::memcpy(out, positions + (size_t)v * VERTEX_STRIDE, 3 * sizeof(float));
        if (normals)
            std::memcpy(out + 3, normals + (size_t)v * NORMAL_STRIDE, 3 * sizeof(float));
        if (uvs)
            std::memcpy(out + 6, uvs + (size_t)v * UV_STRIDE, 2 * sizeof(float));
    }
    indices.resize(indexCount);
    for (size_t i = 0; i < indexCount; ++i)
        indices[i] = indices32 ? indices32[i] : indices16[i];
    vertexCount = numVertices;
    hasNormals = normals != nullptr;
    hasUVs = uvs != nullptr;
    // CreateBuffers reads vertexCount and both arrays, so they must be complete by now.
    if (!CreateBuffers())
    {
        Clear();
        return false;
    }
    return true;
}

bool Mesh::Initialize(RenderPlatform* platform, MeshType type)
{
    ShapeBuilder s;
    switch (type)
    {
    case CUBE_MESH:
    {
        // Each row is n, u, v with u x v = n; a row breaking that would turn its face inside out.
        static const float faces[6][3][3] = {
            {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}},
            {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},  {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},   {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
        };
        for (auto& f : faces)
            s.Face(f[0], f[1], f[2]);
        break;
    }
    case SPHERE_MESH:
    {
        const int rings = 16, segments = 32;
        const float pi = 3.14159265358979f;
        // Both loops include their end, giving 17 rows of 33 vertices. The last column repeats the
        // first one's place with u = 1 instead of 0, so the texture does not run backwards across
        // the seam.
        for (int i = 0; i <= rings; ++i)
        {
            float theta = pi * (float)i / (float)rings;
            for (int j = 0; j <= segments; ++j)
            {
                float phi = 2.0f * pi * (float)j / (float)segments;
                float x = std::sin(theta) * std::cos(phi), y = std::sin(theta) * std::sin(phi), z = std::cos(theta);
                s.Add(x, y, z, x, y, z, (float)j / (float)segments, (float)i / (float)rings);
            }
        }
        // Seen from outside, j runs to the right and i downwards: (a, c, d) and (a, d, b) turn counter-clockwise.
        for (int i = 0; i < rings; ++i)
            for (int j = 0; j < segments; ++j)
            {
                // A row is 33 vertices long: for i = 1, j = 0 the corners are a = 33, b = 34, c =
                // 66, d = 67. At each pole one triangle of the pair collapses to no area, because
                // a row there shrinks to a point.
                uint32_t a = (uint32_t)(i * (segments + 1) + j), b = a + 1;
                uint32_t c = a + (uint32_t)(segments + 1), d = c + 1;
                s.indices.insert(s.indices.end(), {a, c, d, a, d, b});
            }
        break;
    }
    case QUAD_MESH:
    {
        static const float n[3] = {0, 0, 1}, u[3] = {1, 0, 0}, v[3] = {0, 1, 0};
        s.Face(n, u, v);
        // Face places the square at distance 1 along n, so each z is moved back to the plane z =
        // 0.
        for (size_t i = 2; i < s.positions.size(); i += 3)
            s.positions[i] = 0.0f;
        break;
    }
    default:
        ORVEL_WARN("Mesh type " << (int)type << " is not one the platform builds");
        // The array overload is not reached from here, so the old geometry is dropped and the
        // platform stored by hand.
        Clear();
        renderPlatform = platform;
        return false;
    }
    return Initialize(platform, (int)(s.positions.size() / 3), s.positions.data(), s.normals.data(), s.uvs.data(),
                      (int)(s.indices.size() / 3), s.indices.data(), nullptr);
}

bool Mesh::CreateBuffers()
{
    // An empty mesh succeeds without GPU objects, even with no platform.
    if (vertexCount == 0 && indices.empty())
        return true;
    if (!renderPlatform)
    {
        ORVEL_WARN("Mesh built without a render platform");
        return false;
    }
    // Byte offsets into the 32-byte vertex; they must agree with the float offsets 0, 3 and 6 that
    // Initialize writes.
    static const LayoutDesc desc[3] = {
        {"POSITION", 0, RGB_32_FLOAT, 0, 0},
        {"NORMAL", 0, RGB_32_FLOAT, 0, 12},
        {"TEXCOORD", 0, RG_32_FLOAT, 0, 24},
    };
    layout.reset(renderPlatform->CreateLayout(3, desc));
    vertexBuffer.reset(renderPlatform->CreateBuffer());
    indexBuffer.reset(renderPlatform->CreateBuffer());
    // All or nothing: a partial failure releases everything, so a non-null vertexBuffer implies
    // the index buffer and layout exist too. Draw relies on this.
    if (!layout || !vertexBuffer || !indexBuffer ||
        !vertexBuffer->EnsureVertexBuffer(renderPlatform, vertexCount, INTERLEAVED_STRIDE, vertices.data()) ||
        !indexBuffer->EnsureIndexBuffer(renderPlatform, (int)indices.size(), 4, indices.data()))
    {
        InvalidateDeviceObjects();
        return false;
    }
    return true;
}

bool Mesh::UpdateVertexPositions(int numVertices, const float* positions)
{
    if (numVertices < 0 || numVertices > vertexCount || (numVertices > 0 && !positions))
    {
        ORVEL_WARN("Mesh of " << vertexCount << " vertices given " << numVertices << " new positions");
        return false;
    }
    for (int v = 0; v < numVertices; ++v)
        std::memcpy(vertices.data() + (size_t)v * kFloatsPerVertex, positions + (size_t)v * VERTEX_STRIDE,
                    3 * sizeof(float));
    // Without a valid buffer the copy in memory is enough, as a later rebuild uploads it. The
    // upload covers whole vertices from the start, since positions are interleaved with the rest:
    // 10 vertices send 320 bytes.
    if (vertexBuffer && vertexBuffer->IsValid() && numVertices > 0 && renderPlatform)
        vertexBuffer->Update(renderPlatform->GetImmediateContext(), vertices.data(), 0,
                             numVertices * INTERLEAVED_STRIDE);
    return true;
}

void Mesh::Draw(DeviceContext& ctx, int subMesh)
{
    if (vertexCount == 0 || indices.empty() || !renderPlatform)
        return;
    // Any negative subMesh keeps these defaults and draws the whole index list.
    int start = 0, count = (int)indices.size(), baseVertex = 0;
    if (subMesh >= 0)
    {
        SubMesh* s = GetSubMesh(subMesh);
        if (!s)
            return;
        start = (int)s->indexOffset;
        count = (int)s->triangleCount * TRIANGLE_VERTEX_COUNT;
        baseVertex = s->baseVertex;
        // The run must end within the index list: with 36 indices, offset 30 and 2 triangles ends
        // at 36 and is drawn, while 3 triangles would end at 39 and is skipped.
        if (count <= 0 || (size_t)start + (size_t)count > indices.size() || baseVertex < 0 ||
            baseVertex >= vertexCount)
            return;
    }
    // Comes after the checks, so a call that draws nothing does not create buffers.
    if (!vertexBuffer && !CreateBuffers())
        return;
    Buffer* buffers[1] = {vertexBuffer.get()};
    renderPlatform->SetVertexBuffers(ctx, 0, 1, buffers, layout.get());
    renderPlatform->SetIndexBuffer(ctx, indexBuffer.get());
    renderPlatform->SetTopology(ctx, Topology::TRIANGLELIST);
    renderPlatform->DrawIndexed(ctx, count, start, baseVertex);
    // Unbinding keeps later draws from picking up this mesh's buffers; the topology stays set.
    renderPlatform->SetIndexBuffer(ctx, nullptr);
    renderPlatform->SetVertexBuffers(ctx, 0, 1, nullptr, nullptr);
    renderPlatform->SetLayout(ctx, nullptr);
}

bool Mesh::GetVertices(void* target, void* indices32) const
{
    if (vertexCount == 0 && indices.empty())
        return false;
    // The destination must hold the full data: a cube's 24 vertices take 768 bytes and its 36
    // indices 144.
    if (target && !vertices.empty())
        std::memcpy(target, vertices.data(), vertices.size() * sizeof(float));
    if (indices32 && !indices.empty())
        std::memcpy(indices32, indices.data(), indices.size() * sizeof(uint32_t));
    return true;
}

Mesh::SubMesh* Mesh::GetSubMesh(int index) const
{
    if (index < 0 || index >= (int)subMeshes.size())
        return nullptr;
    return subMeshes[index].get();
}

Mesh::SubMesh* Mesh::EnsureSubMesh(int index)
{
    if (index < 0)
        return nullptr;
    // Asking for index 3 of an empty list makes four entries, with 0 to 2 null until requested.
    // Growing moves only the owning pointers, so records handed out earlier stay where they are.
    if (index >= (int)subMeshes.size())
        subMeshes.resize((size_t)index + 1);
    if (!subMeshes[index])
        subMeshes[index] = std::make_unique<SubMesh>();
    return subMeshes[index].get();
}
} // namespace orvel::crossplatform
