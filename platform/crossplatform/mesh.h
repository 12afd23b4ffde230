#pragma once
// A triangle mesh on the GPU: interleaved vertices (position, normal, texture coordinate: 8 floats, 32 bytes)
// with 32-bit indices, drawn whole or by sub-mesh with the applied effect pass.
//
// The vertex stage reads the position at location 0 (vec3), the normal at location 1 (vec3) and the texture
// coordinate at location 2 (vec2). A mesh without normals or texture coordinates holds zeros there.
//
// The mesh keeps its own copy of everything Initialize receives: callers keep and free their arrays.
#include "platform/crossplatform/buffer.h"
#include <cstdint>
#include <memory>
#include <vector>

namespace orvel::crossplatform
{
class RenderPlatform;
struct DeviceContext;

class Mesh
{
public:
    // Floats per vertex in the arrays Initialize and UpdateVertexPositions take, and vertices per triangle.
    static constexpr int VERTEX_STRIDE = 3;
    static constexpr int NORMAL_STRIDE = 3;
    static constexpr int UV_STRIDE = 2;
    static constexpr int TRIANGLE_VERTEX_COUNT = 3;
    // Bytes of one interleaved vertex: position, normal, texture coordinate.
    static constexpr int INTERLEAVED_STRIDE = 32;

    // Shapes the platform can build by itself. The codes are fixed.
    enum MeshType : int
    {
        CUBE_MESH = 0,   // the cube from -1 to 1, four vertices per face with the face's normal
        SPHERE_MESH = 1, // the sphere of radius 1 about the origin, 16 rings of 32 segments
        QUAD_MESH = 2,   // the square from -1 to 1 in the x-y plane, normal +z
    };

    // A run of triangles: indexOffset is its first index, triangleCount how many triangles follow;
    // materialIndex names the material of the owner that draws it and baseVertex is added to its indices.
    struct SubMesh
    {
        uint32_t indexOffset = 0;
        uint32_t triangleCount = 0;
        int32_t materialIndex = 0;
        int32_t baseVertex = 0;
    };

    explicit Mesh(RenderPlatform* platform = nullptr);
    ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    // Builds the mesh from numVertices positions (VERTEX_STRIDE floats each), optional normals
    // (NORMAL_STRIDE) and texture coordinates (UV_STRIDE), and numTriangles triangles of 32-bit indices, or
    // of 16-bit indices when `indices` is null. Sets the has-normals and has-UVs flags from the arrays given;
    // the all-by-control-point flag and the sub-meshes are left as they are. A mesh of no vertices and no
    // triangles is valid and draws nothing. False, with a warning, leaving the mesh empty, for negative
    // counts, missing arrays, an index not below numVertices, or buffers the GPU cannot give.
    bool Initialize(RenderPlatform* platform, int numVertices, const float* positions, const float* normals,
                    const float* uvs, int numTriangles, const uint32_t* indices, const uint16_t* indices16);
    // Builds one of the platform's shapes.
    bool Initialize(RenderPlatform* platform, MeshType type);
    // Replaces the positions of the first numVertices vertices (VERTEX_STRIDE floats each); normals and
    // texture coordinates stay. False (changing nothing) when numVertices is above the vertex count.
    bool UpdateVertexPositions(int numVertices, const float* positions);
    // Frees the GPU buffers and the layout; the data and the sub-meshes stay, and the next Draw
    // recreates them on the platform the mesh was built on.
    void InvalidateDeviceObjects();

    // Draws the triangles of one sub-mesh, or all triangles for -1, with the applied pass; the vertex
    // buffer, layout and index buffer are unbound afterwards. Nothing for an empty mesh or a sub-mesh that
    // does not exist.
    void Draw(DeviceContext& ctx, int subMesh = -1);

    // Bytes per vertex of the data GetVertices copies (INTERLEAVED_STRIDE).
    int GetVertexStride() const { return INTERLEAVED_STRIDE; }
    int GetVertexCount() const { return vertexCount; }
    int GetIndexCount() const { return (int)indices.size(); }
    int GetTriangleCount() const { return (int)indices.size() / TRIANGLE_VERTEX_COUNT; }
    // Copies the interleaved vertices (GetVertexCount() x GetVertexStride() bytes) and the 32-bit indices
    // (GetIndexCount() of them); either destination may be null. False for an empty mesh.
    bool GetVertices(void* vertices, void* indices32) const;

    bool hasNormals = false;
    bool hasUVs = false;
    // True when every vertex is a control point of its source geometry (the builder's choice of order).
    bool allByControlPoint = true;

    // The sub-mesh list. The mesh owns its records; an entry may be empty (null) until created.
    int GetSubMeshCount() const { return (int)subMeshes.size(); }
    // Null past the end or for an empty entry.
    SubMesh* GetSubMesh(int index) const;
    // The record at index, created (all zero) when missing; the list grows to index + 1 entries when
    // shorter. Null for a negative index.
    SubMesh* EnsureSubMesh(int index);
    void ClearSubMeshes() { subMeshes.clear(); }

    RenderPlatform* GetRenderPlatform() const { return renderPlatform; }
    Buffer* GetVertexBuffer() const { return vertexBuffer.get(); }
    Buffer* GetIndexBuffer() const { return indexBuffer.get(); }
    Layout* GetLayout() const { return layout.get(); }

private:
    bool CreateBuffers();
    void Clear();

    RenderPlatform* renderPlatform = nullptr;
    int vertexCount = 0;
    std::vector<float> vertices; // INTERLEAVED_STRIDE / 4 floats per vertex
    std::vector<uint32_t> indices;
    std::vector<std::unique_ptr<SubMesh>> subMeshes;
    std::unique_ptr<Buffer> vertexBuffer;
    std::unique_ptr<Buffer> indexBuffer;
    std::unique_ptr<Layout> layout;
};
} // namespace orvel::crossplatform
