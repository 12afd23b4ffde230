// Render meshes of imported Objects and their deformation.
//
// BuildMesh turns a node's mesh (triangles only: the import triangulates) into a render mesh once, either by
// control point (every vertex is a control point, and normals and UVs are given per control point) or by
// polygon corner (three vertices per triangle); the render mesh's all-by-control-point flag records which, so
// that UpdateMeshVertices later writes positions in the same order.
//
// DeformMesh deforms a caller's array of control points (x, y, z, w each) at a time: an active vertex cache
// replaces the positions by the cache's; otherwise blend shapes morph them and skins bind them to their link
// nodes (linear, dual-quaternion or blended skinning). Every call starts from the array it is given and keeps
// nothing between calls.
//
// Every count and index that comes from a file (material indices, control-point indices of clusters, layer
// element indices, target shapes shorter than the mesh) is checked before use.
#include "applications/aerochron/fbx/fbxsceneprovider.h"
#include "platform/crossplatform/mesh.h"
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

namespace orvel::fbx
{
namespace
{
static_assert(sizeof(Vector4) == 4 * sizeof(double), "control points are four packed doubles");

using RenderMesh = crossplatform::Mesh;

Mesh* MeshOfNode(const Node* n)
{
    return n ? n->GetMesh() : nullptr;
}

VertexCacheDeformer* FirstVertexCache(const Mesh* mesh)
{
    return static_cast<VertexCacheDeformer*>(mesh->GetDeformer(0, DeformerType::VertexCache));
}

bool HasActiveVertexCache(const Mesh* mesh)
{
    const VertexCacheDeformer* d = FirstVertexCache(mesh);
    return d && d->IsActive();
}

Vector4 Load(const double* v, size_t i)
{
    return Vector4(v[4 * i], v[4 * i + 1], v[4 * i + 2], v[4 * i + 3]);
}

void Store(double* v, size_t i, const Vector4& p)
{
    for (int k = 0; k < 4; ++k)
        v[4 * i + (size_t)k] = p[k];
}

std::vector<Vector4> LoadAll(const double* v, int n)
{
    std::vector<Vector4> out((size_t)n);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = Load(v, i);
    return out;
}

void StoreAll(double* v, const std::vector<Vector4>& points)
{
    for (size_t i = 0; i < points.size(); ++i)
        Store(v, i, points[i]);
}

// ---- Vertex cache ----

// Reads the first vertex cache at `time` into `vertices` (`stride` doubles per control point; w = 1 when the
// stride is 4). A read that fails leaves the array as it was.
void ReadVertexCache(Mesh* mesh, const Time& time, double* vertices, int stride)
{
    VertexCacheDeformer* deformer = FirstVertexCache(mesh);
    Cache* cache = deformer ? deformer->GetCache() : nullptr;
    const int n = mesh->GetControlPointsCount();
    if (!cache || n <= 0)
        return;
    // The cache's points: one per control point, or those the control points name (a mesh whose control
    // points are not the file's).
    const std::vector<int>& map = deformer->GetCachePointMap();
    const bool mapped = map.size() == (size_t)n;
    int points = n;
    if (mapped)
    {
        points = 0;
        for (int p : map)
            points = std::max(points, p + 1);
        if (points == 0)
            return;
    }
    std::vector<double> buffer((size_t)points * 3u);
    bool read = false;
    if (cache->GetCacheFileFormat() == Cache::FileFormat::MayaCache)
    {
        const int channel = cache->GetChannelIndex(cache->GetName());
        if (channel > -1)
            read = cache->Read(channel, time, buffer.data(), (unsigned)points);
    }
    else
    {
        // Frames of the default time mode from time 0; a time before 0 or beyond the frame numbers holds
        // none.
        const int64_t frame = time.GetFrameCount(TimeMode::Default);
        if (frame >= 0 && frame <= (int64_t)UINT_MAX)
            read = cache->Read((unsigned)frame, buffer.data(), (unsigned)points);
    }
    if (!read)
        return;
    for (size_t v = 0; v < (size_t)n; ++v)
    {
        const int from = mapped ? map[v] : (int)v;
        if (from < 0)
            continue;
        for (size_t k = 0; k < 3; ++k)
            vertices[v * (size_t)stride + k] = buffer[3 * (size_t)from + k];
        if (stride == 4)
            vertices[v * 4 + 3] = 1.0;
    }
}

// ---- Blend shapes ----

// A target's control point j; a target shorter than the mesh leaves the points it lacks where the base has
// them.
Vector4 TargetPoint(const Shape* target, size_t j, const Vector4& base)
{
    const Vector4* points = target ? target->GetControlPoints() : nullptr;
    return points && j < (size_t)target->GetControlPointsCount() ? points[j] : base;
}

// Morphs `vertices` by every blend-shape channel animated on `layer`; the last channel that applies decides.
void DeformShapes(Mesh* mesh, const Time& time, AnimLayer* layer, double* vertices)
{
    const int n = mesh->GetControlPointsCount();
    const std::vector<Vector4> base = LoadAll(vertices, n);
    std::vector<Vector4> result = base;
    const int blendShapeCount = mesh->GetDeformerCount(DeformerType::BlendShape);
    for (int b = 0; b < blendShapeCount; ++b)
    {
        auto* blendShape = static_cast<BlendShape*>(mesh->GetDeformer(b, DeformerType::BlendShape));
        for (int c = 0; c < blendShape->GetBlendShapeChannelCount(); ++c)
        {
            BlendShapeChannel* channel = blendShape->GetBlendShapeChannel(c);
            AnimCurve* curve = mesh->GetShapeChannel(b, c, layer, false);
            if (!channel || !curve)
                continue;
            const double weight = curve->Evaluate(time);
            const int m = channel->GetTargetShapeCount();
            const double* full = channel->GetTargetShapeFullWeights();
            if (m <= 0 || !full)
                continue;
            if (weight > 0.0 && weight <= full[0])
            {
                // From the base geometry to the first target.
                const double f = weight / full[0] * 100.0 * 0.01;
                const Shape* target = channel->GetTargetShape(0);
                result = base;
                for (size_t j = 0; j < (size_t)n; ++j)
                    result[j] += (TargetPoint(target, j, base[j]) - base[j]) * f;
                continue;
            }
            for (int i = 0; i + 1 < m; ++i)
            {
                if (!(full[i] < weight && weight < full[i + 1]))
                    continue;
                // From target i to target i + 1 (in-between shapes).
                const double f = (weight - full[i]) / (full[i + 1] - full[i]) * 100.0 * 0.01;
                const Shape* from = channel->GetTargetShape(i);
                const Shape* to = channel->GetTargetShape(i + 1);
                for (size_t j = 0; j < (size_t)n; ++j)
                {
                    const Vector4 start = TargetPoint(from, j, base[j]);
                    result[j] = start + (TargetPoint(to, j, base[j]) - start) * f;
                }
                break;
            }
        }
    }
    StoreAll(vertices, result);
}

// ---- Skins ----

// A cluster with a link and its deformation at the time of the call; `index` counts within its skin.
struct ClusterTransform
{
    Cluster* cluster;
    int index;
    AMatrix transform;
};

AMatrix Scaled(const AMatrix& m, double s)
{
    AMatrix out;
    for (int i = 0; i < 16; ++i)
        out.Data()[i] = m.Data()[i] * s;
    return out;
}

AMatrix Zero()
{
    AMatrix out;
    for (int i = 0; i < 16; ++i)
        out.Data()[i] = 0.0;
    return out;
}

// Calls f(control point index, weight) for every index of the cluster below n whose weight is not 0.
template <class F> void ForEachInfluence(Cluster* cluster, int n, F f)
{
    const int count = cluster->GetControlPointIndicesCount();
    const int* indices = cluster->GetControlPointIndices();
    const double* weights = cluster->GetControlPointWeights();
    for (int k = 0; k < count; ++k)
    {
        const int index = indices[k];
        const double w = weights[k];
        if (index < 0 || index >= n || w == 0.0)
            continue;
        f((size_t)index, w);
    }
}

// The weighted result of a vertex by its link mode (the weight is not 0).
Vector4 Finish(const Vector4& deformed, const Vector4& rest, double weight, Cluster::LinkMode mode)
{
    switch (mode)
    {
    case Cluster::LinkMode::Normalize:
        return deformed / weight;
    case Cluster::LinkMode::TotalOne:
        return deformed + rest * (1.0 - weight);
    case Cluster::LinkMode::Additive:
        break;
    }
    return deformed;
}

void DeformLinear(const std::vector<ClusterTransform>& clusters, Cluster::LinkMode mode,
                  std::vector<Vector4>& points)
{
    const int n = (int)points.size();
    const bool additive = mode == Cluster::LinkMode::Additive;
    std::vector<AMatrix> matrices((size_t)n, additive ? AMatrix() : Zero());
    std::vector<double> weights((size_t)n, 0.0);
    for (const ClusterTransform& c : clusters)
    {
        const double* t = c.transform.Data();
        ForEachInfluence(c.cluster, n,
                         [&](size_t i, double w)
                         {
                             if (additive)
                             {
                                 AMatrix influence = Scaled(c.transform, w);
                                 for (int d = 0; d < 4; ++d)
                                     influence.Set(d, d, influence.Get(d, d) + 1.0 - w);
                                 matrices[i] = influence * matrices[i];
                                 weights[i] = 1.0;
                             }
                             else
                             {
                                 // The weighted transform added element by element, without a temporary:
                                 // this runs for every influence of every frame.
                                 double* m = matrices[i].Data();
                                 for (int e = 0; e < 16; ++e)
                                     m[e] += t[e] * w;
                                 weights[i] += w;
                             }
                         });
    }
    for (size_t i = 0; i < (size_t)n; ++i)
        if (weights[i] != 0.0)
            points[i] = Finish(matrices[i].MultT(points[i]), points[i], weights[i], mode);
}

void DeformDualQuaternion(const std::vector<ClusterTransform>& clusters, Cluster::LinkMode mode,
                          std::vector<Vector4>& points)
{
    const int n = (int)points.size();
    const bool additive = mode == Cluster::LinkMode::Additive;
    std::vector<DualQuaternion> sums((size_t)n);
    std::vector<double> weights((size_t)n, 0.0);
    for (const ClusterTransform& c : clusters)
    {
        const DualQuaternion d(c.transform.GetQ(), c.transform.GetT());
        ForEachInfluence(c.cluster, n,
                         [&](size_t i, double w)
                         {
                             const DualQuaternion influence = d * w;
                             if (additive)
                             {
                                 sums[i] = influence;
                                 weights[i] = 1.0;
                                 return;
                             }
                             if (c.index == 0)
                                 sums[i] = influence;
                             else if (sums[i].GetFirstQuaternion().DotProduct(d.GetFirstQuaternion()) >= 0.0)
                                 sums[i] += influence;
                             else
                                 sums[i] -= influence;
                             weights[i] += w;
                         });
    }
    for (size_t i = 0; i < (size_t)n; ++i)
        if (weights[i] != 0.0)
        {
            sums[i].Normalize();
            points[i] = Finish(sums[i].Deform(points[i]), points[i], weights[i], mode);
        }
}

// ---- Render meshes ----

// The value of a layer element at slot i, or zero when the element holds none there.
template <class T> T ElementValue(const LayerElementTemplate<T>* element, int slot)
{
    T value{};
    if (!element->GetValue(slot, value))
        value = T{};
    return value;
}
} // namespace

int FbxSceneProvider::GetVertexCount(scene::Node* node)
{
    const Mesh* mesh = MeshOfNode(GetFbxNode(node));
    return mesh ? mesh->GetControlPointsCount() : 0;
}

const double* FbxSceneProvider::GetControlPoints(scene::Node* node)
{
    const Mesh* mesh = MeshOfNode(GetFbxNode(node));
    const Vector4* points = mesh ? mesh->GetControlPoints() : nullptr;
    return points ? points->data : nullptr;
}

void FbxSceneProvider::CopyVertices(scene::Node* node, int componentsPerVertex, double* vertices)
{
    const Mesh* mesh = MeshOfNode(GetFbxNode(node));
    if (!mesh || !vertices || (componentsPerVertex != 3 && componentsPerVertex != 4))
        return;
    const Vector4* points = mesh->GetControlPoints();
    const size_t c = (size_t)componentsPerVertex;
    for (size_t i = 0; i < (size_t)mesh->GetControlPointsCount(); ++i)
        for (size_t k = 0; k < c; ++k)
            vertices[i * c + k] = points[i][(int)k];
}

bool FbxSceneProvider::HasDeformation(scene::Node* node)
{
    const Mesh* mesh = MeshOfNode(GetFbxNode(node));
    if (!mesh)
        return false;
    return HasActiveVertexCache(mesh) || mesh->GetShapeCount() > 0 ||
           mesh->GetDeformerCount(DeformerType::Skin) > 0;
}

void FbxSceneProvider::DeformMesh(scene::Node* node, crossplatform::Mesh* renderMesh, double seconds,
                                  int animationIndex, const scene::mat4d* globalTransform, int poseIndex,
                                  double* vertices)
{
    Node* fbxNode = GetFbxNode(node);
    Mesh* mesh = MeshOfNode(fbxNode);
    if (!mesh || !vertices)
        return;
    // The animation layer: the first of the stack named like the Object's animation.
    AnimLayer* layer = nullptr;
    if (Scene* s = node->object ? GetFbxScene(node->object) : nullptr)
        if (AnimStack* stack = s->FindMember<AnimStack>(node->object->GetAnimationName(animationIndex)))
            layer = stack->GetLayer(0);

    const bool cache = HasActiveVertexCache(mesh);
    const bool shapes = mesh->GetShapeCount() > 0;
    const int skinCount = mesh->GetDeformerCount(DeformerType::Skin);
    if (!cache && !shapes && skinCount == 0)
        return;
    Time time;
    time.SetSecondDouble(seconds);
    if (cache)
        ReadVertexCache(mesh, time, vertices, 4);
    else
    {
        if (shapes)
            DeformShapes(mesh, time, layer, vertices);
        int clusterCount = 0;
        for (int s = 0; s < skinCount; ++s)
            clusterCount += static_cast<Skin*>(mesh->GetDeformer(s, DeformerType::Skin))->GetClusterCount();
        if (clusterCount != 0)
            DeformSkins(node, mesh, globalTransform ? FromMat4d(*globalTransform) : AMatrix(), seconds,
                        poseIndex, vertices);
    }
    if (renderMesh)
        UpdateMeshVertices(node, renderMesh, vertices);
}

void FbxSceneProvider::DeformSkins(scene::Node* node, Mesh* mesh, const AMatrix& global, double seconds,
                                   int poseIndex, double* vertices)
{
    auto* firstSkin = static_cast<Skin*>(mesh->GetDeformer(0, DeformerType::Skin));
    const Skin::SkinningType type = firstSkin->GetSkinningType();
    if (type != Skin::SkinningType::Rigid && type != Skin::SkinningType::Linear &&
        type != Skin::SkinningType::DualQuaternion && type != Skin::SkinningType::Blend)
        return;
    // Every cluster follows the link mode of the first skin's first cluster.
    const Cluster* firstCluster = firstSkin->GetCluster(0);
    const Cluster::LinkMode mode = firstCluster ? firstCluster->GetLinkMode() : Cluster::LinkMode::Normalize;

    // The geometric and global transforms of the nodes involved, through this provider's own operations.
    scene::Object* object = node->object;
    auto geometryOf = [&](Node* x) { return FromMat4d(GetGeometricTransform(MapNode(x, true, object))); };
    auto globalOf = [&](Node* x)
    { return FromMat4d(GetGlobalTransform(MapNode(x, true, object), seconds, poseIndex, nullptr)); };
    const AMatrix meshGeometry = FromMat4d(GetGeometricTransform(node));
    std::vector<ClusterTransform> clusters;
    const int skinCount = mesh->GetDeformerCount(DeformerType::Skin);
    for (int s = 0; s < skinCount; ++s)
    {
        auto* skin = static_cast<Skin*>(mesh->GetDeformer(s, DeformerType::Skin));
        for (int j = 0; j < skin->GetClusterCount(); ++j)
        {
            Cluster* c = skin->GetCluster(j);
            Node* link = c->GetLink();
            if (!link)
                continue;
            AMatrix transform, linkMatrix;
            c->GetTransformMatrix(transform);
            c->GetTransformLinkMatrix(linkMatrix);
            const AMatrix reference = transform * meshGeometry;
            AMatrix t;
            if (c->GetLinkMode() == Cluster::LinkMode::Additive && c->GetAssociateModel())
            {
                Node* associate = c->GetAssociateModel();
                AMatrix associateMatrix;
                c->GetTransformAssociateModelMatrix(associateMatrix);
                const AMatrix associateInitial = associateMatrix * geometryOf(associate);
                const AMatrix associateCurrent = globalOf(associate);
                const AMatrix linkInitial = linkMatrix * geometryOf(link);
                const AMatrix linkCurrent = globalOf(link);
                t = reference.Inverse() * associateInitial * associateCurrent.Inverse() * linkCurrent *
                    linkInitial.Inverse() * reference;
            }
            else
                t = (global.Inverse() * globalOf(link)) * (linkMatrix.Inverse() * reference);
            clusters.push_back(ClusterTransform{c, j, t});
        }
    }

    const int n = mesh->GetControlPointsCount();
    std::vector<Vector4> points = LoadAll(vertices, n);
    switch (type)
    {
    case Skin::SkinningType::Rigid:
    case Skin::SkinningType::Linear:
        DeformLinear(clusters, mode, points);
        break;
    case Skin::SkinningType::DualQuaternion:
        DeformDualQuaternion(clusters, mode, points);
        break;
    case Skin::SkinningType::Blend:
    {
        // Both start from the mesh's own control points, not from the array (so a morph is not carried in).
        const Vector4* rest = mesh->GetControlPoints();
        std::vector<Vector4> linear(rest, rest + n), dual(rest, rest + n);
        DeformLinear(clusters, mode, linear);
        DeformDualQuaternion(clusters, mode, dual);
        const double* blend = firstSkin->GetControlPointBlendWeights();
        const int count = std::min(firstSkin->GetControlPointIndicesCount(), n);
        for (size_t i = 0; i < (size_t)std::max(count, 0); ++i)
            points[i] = dual[i] * blend[i] + linear[i] * (1.0 - blend[i]);
        break;
    }
    }
    StoreAll(vertices, points);
}

bool FbxSceneProvider::BuildMesh(crossplatform::RenderPlatform* platform, crossplatform::Mesh* renderMesh,
                                 scene::Node* node)
{
    Node* fbxNode = GetFbxNode(node);
    const Mesh* mesh = MeshOfNode(fbxNode);
    if (!mesh || !renderMesh || mesh->GetNodeCount() == 0)
        return false;
    const int polygons = mesh->GetPolygonCount();
    constexpr int corners = RenderMesh::TRIANGLE_VERTEX_COUNT;
    if ((int64_t)polygons * corners > INT_MAX)
        return false;

    // Sub-meshes by material: one per material of the node, offsets in material order. A material index at or
    // above the node's material count draws with material 0; a negative one leaves its polygon out.
    const LayerElementMaterial* materials = mesh->GetElementMaterial(0);
    const bool byMaterial = materials && materials->GetMappingMode() == MappingMode::ByPolygon &&
                            materials->GetIndexArray().size() == (size_t)polygons;
    const int materialCount = fbxNode->GetMaterialCount();
    auto subMeshOf = [&](int polygon)
    {
        if (!byMaterial)
            return 0;
        const int k = materials->GetIndexArray()[(size_t)polygon];
        return k >= materialCount ? 0 : k;
    };
    if (byMaterial)
    {
        for (int p = 0; p < polygons; ++p)
            if (const int k = subMeshOf(p); k >= 0)
                renderMesh->EnsureSubMesh(k)->triangleCount += 1;
        uint32_t offset = 0;
        for (int k = 0; k < renderMesh->GetSubMeshCount(); ++k)
        {
            RenderMesh::SubMesh* s = renderMesh->EnsureSubMesh(k);
            s->indexOffset = offset;
            offset += 3u * s->triangleCount;
            s->triangleCount = 0;
        }
    }
    if (renderMesh->GetSubMeshCount() == 0)
        renderMesh->EnsureSubMesh(0);

    // Normals and UVs, and the vertex order they ask for.
    const LayerElementNormal* normalElement = mesh->GetElementNormal(0);
    renderMesh->hasNormals = normalElement != nullptr;
    if (normalElement && normalElement->GetMappingMode() == MappingMode::None)
        renderMesh->hasNormals = false;
    if (renderMesh->hasNormals && normalElement->GetMappingMode() != MappingMode::ByControlPoint)
        renderMesh->allByControlPoint = false;
    const LayerElementUV* uvElement = mesh->GetElementUV(0);
    renderMesh->hasUVs = uvElement != nullptr;
    if (uvElement && uvElement->GetMappingMode() == MappingMode::None)
        renderMesh->hasUVs = false;
    if (renderMesh->hasUVs && uvElement->GetMappingMode() != MappingMode::ByControlPoint)
        renderMesh->allByControlPoint = false;
    // UVs come from the first named set; without one the mesh has none.
    std::vector<std::string> uvSets;
    mesh->GetUVSetNames(uvSets);
    const std::string uvSet = uvSets.empty() ? std::string() : uvSets.front();
    if (uvSet.empty())
        renderMesh->hasUVs = false;

    const bool byControlPoint = renderMesh->allByControlPoint;
    const int controlPoints = mesh->GetControlPointsCount();
    const int vertexCount = byControlPoint ? controlPoints : polygons * corners;
    std::vector<float> positions((size_t)vertexCount * RenderMesh::VERTEX_STRIDE);
    std::vector<uint32_t> indices((size_t)polygons * corners);
    std::vector<float> normals, uvs;
    if (renderMesh->hasNormals)
        normals.resize((size_t)vertexCount * RenderMesh::NORMAL_STRIDE);
    if (renderMesh->hasUVs)
        uvs.resize((size_t)vertexCount * RenderMesh::UV_STRIDE);
    auto writePosition = [&](size_t v, const Vector4& p)
    {
        for (size_t k = 0; k < 3; ++k)
            positions[v * RenderMesh::VERTEX_STRIDE + k] = (float)p[(int)k];
    };
    auto writeNormal = [&](size_t v, const Vector4& n)
    {
        for (size_t k = 0; k < 3; ++k)
            normals[v * RenderMesh::NORMAL_STRIDE + k] = (float)n[(int)k];
    };
    auto writeUV = [&](size_t v, const Vector2& uv)
    {
        for (size_t k = 0; k < 2; ++k)
            uvs[v * RenderMesh::UV_STRIDE + k] = (float)uv[(int)k];
    };

    if (byControlPoint)
        for (int i = 0; i < controlPoints; ++i)
        {
            writePosition((size_t)i, mesh->GetControlPointAt(i));
            if (renderMesh->hasNormals)
                writeNormal((size_t)i, ElementValue(normalElement, i));
            if (renderMesh->hasUVs)
                writeUV((size_t)i, ElementValue(uvElement, i));
        }

    size_t counter = 0;
    for (int p = 0; p < polygons; ++p)
    {
        const int k = subMeshOf(p);
        RenderMesh::SubMesh* s = k >= 0 ? renderMesh->GetSubMesh(k) : nullptr;
        size_t first = s ? (size_t)s->indexOffset + 3u * (size_t)s->triangleCount : 0;
        if (first + corners > indices.size())
            s = nullptr;
        for (int c = 0; c < corners; ++c, ++counter)
        {
            const int controlPoint = mesh->GetPolygonVertex(p, c);
            uint32_t index = (uint32_t)controlPoint;
            if (!byControlPoint)
            {
                index = (uint32_t)counter;
                writePosition(counter, mesh->GetControlPointAt(controlPoint));
                if (renderMesh->hasNormals)
                {
                    Vector4 n(0.0, 0.0, 0.0, 0.0);
                    if (!mesh->GetPolygonVertexNormal(p, c, n))
                        n = Vector4(0.0, 0.0, 0.0, 0.0);
                    writeNormal(counter, n);
                }
                if (renderMesh->hasUVs)
                {
                    Vector2 uv;
                    bool unmapped = false;
                    if (!mesh->GetPolygonVertexUV(p, c, uvSet.c_str(), uv, unmapped))
                        uv = Vector2();
                    writeUV(counter, uv);
                }
            }
            if (s)
                indices[first + (size_t)c] = index;
        }
        if (s)
            s->triangleCount += 1;
    }

    if (vertexCount == 0)
        return false;
    // The render mesh keeps a copy; the arrays go with this scope.
    return renderMesh->Initialize(platform, vertexCount, positions.data(),
                                  normals.empty() ? nullptr : normals.data(),
                                  uvs.empty() ? nullptr : uvs.data(), polygons, indices.data(), nullptr);
}

void FbxSceneProvider::UpdateMeshVertices(scene::Node* node, crossplatform::Mesh* renderMesh,
                                          double* vertices)
{
    const Mesh* mesh = MeshOfNode(GetFbxNode(node));
    if (!mesh || !renderMesh || !vertices)
        return;
    const int controlPoints = mesh->GetControlPointsCount();
    auto write = [&](std::vector<float>& out, size_t v, int controlPoint)
    {
        if (controlPoint < 0 || controlPoint >= controlPoints)
            return;
        for (size_t k = 0; k < 3; ++k)
            out[v * RenderMesh::VERTEX_STRIDE + k] = (float)vertices[4 * (size_t)controlPoint + k];
    };
    int n = 0;
    std::vector<float> positions;
    if (renderMesh->allByControlPoint)
    {
        n = controlPoints;
        positions.assign((size_t)n * RenderMesh::VERTEX_STRIDE, 0.0f);
        for (int i = 0; i < n; ++i)
            write(positions, (size_t)i, i);
    }
    else
    {
        const int polygons = mesh->GetPolygonCount();
        if ((int64_t)polygons * RenderMesh::TRIANGLE_VERTEX_COUNT > INT_MAX)
            return;
        n = polygons * RenderMesh::TRIANGLE_VERTEX_COUNT;
        positions.assign((size_t)n * RenderMesh::VERTEX_STRIDE, 0.0f);
        size_t corner = 0;
        for (int p = 0; p < polygons; ++p)
            for (int c = 0; c < RenderMesh::TRIANGLE_VERTEX_COUNT; ++c)
                write(positions, corner++, mesh->GetPolygonVertex(p, c));
    }
    renderMesh->UpdateVertexPositions(n, positions.data());
}
} // namespace orvel::fbx
