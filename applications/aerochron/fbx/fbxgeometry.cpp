/*
 * Stores control points, layered per-vertex data, deformers and polygons, and answers per-corner
 * queries on them. The geometry owns its elements through `elements`, while layers only point at
 * them, so lookups and counts walk the layers. A mesh keeps all corners in one flat list plus the
 * start of each finished polygon. BeginPolygon, AddPolygon and EndPolygon fill these lists and
 * write indices into elements already in layer 0, so those elements must be placed and given their
 * mapping mode first. Reading a corner turns it into a slot with Slot, which the element's
 * GetValue then resolves.
 */
#include "applications/aerochron/fbx/fbxgeometry.h"
#include "applications/aerochron/fbx/fbxanimation.h"
#include "applications/aerochron/fbx/fbxdeformer.h"
#include <algorithm>
#include <cstring>

namespace orvel::fbx
{
// ---- Layer ----

void Layer::SetUVs(LayerElementUV* e, TextureChannel channel)
{
    // Null removes the channel's entry rather than storing it, so the map holds no null pointers
    // and callers of GetUVSets can use what it returns unchecked.
    if (e)
        uvs[channel] = e;
    else
        uvs.erase(channel);
}

LayerElementUV* Layer::GetUVs(TextureChannel channel) const
{
    auto it = uvs.find(channel);
    return it == uvs.end() ? nullptr : it->second;
}

std::vector<LayerElementUV*> Layer::GetUVSets() const
{
    std::vector<LayerElementUV*> out;
    for (const auto& [channel, e] : uvs)
        out.push_back(e);
    return out;
}

// ---- GeometryBase ----

void GeometryBase::InitControlPoints(int count)
{
    controlPoints.assign(count > 0 ? (size_t)count : 0u, Vector4(0.0, 0.0, 0.0, 1.0));
}

void GeometryBase::SetControlPointAt(const Vector4& p, int index)
{
    // Growing fills the gap with default points: setting index 4 on two points gives five, with 2
    // and 3 at the origin.
    if (index < 0)
        return;
    if ((size_t)index >= controlPoints.size())
        controlPoints.resize((size_t)index + 1, Vector4(0.0, 0.0, 0.0, 1.0));
    controlPoints[(size_t)index] = p;
}

Vector4 GeometryBase::GetControlPointAt(int index) const
{
    // The zero w sets this result apart from a default point, whose w is 1.
    if (index < 0 || index >= (int)controlPoints.size())
        return Vector4(0.0, 0.0, 0.0, 0.0);
    return controlPoints[(size_t)index];
}

int GeometryBase::CreateLayer()
{
    // Growth may move the layers in memory, so a Layer pointer from an earlier GetLayer must be
    // fetched again. Element pointers stay valid.
    layers.emplace_back();
    return (int)layers.size() - 1;
}

Layer* GeometryBase::GetLayer(int index)
{
    return index >= 0 && index < (int)layers.size() ? &layers[(size_t)index] : nullptr;
}

const Layer* GeometryBase::GetLayer(int index) const
{
    return index >= 0 && index < (int)layers.size() ? &layers[(size_t)index] : nullptr;
}

namespace
{
// Creates an element, hands it to the owning list and returns a plain pointer. The pointer is
// taken before the move empties `e`, and it survives growth of the list because only the
// unique_ptrs move.
template <class E> E* Own(std::vector<std::unique_ptr<LayerElement>>& elements, const char* name)
{
    auto e = std::make_unique<E>();
    e->SetName(name);
    E* raw = e.get();
    elements.push_back(std::move(e));
    return raw;
}
} // namespace

LayerElementNormal* GeometryBase::MakeElementNormal(const char* name)
{
    return Own<LayerElementNormal>(elements, name);
}

LayerElementUV* GeometryBase::MakeElementUV(const char* name)
{
    return Own<LayerElementUV>(elements, name);
}

LayerElementMaterial* GeometryBase::MakeElementMaterial(const char* name)
{
    return Own<LayerElementMaterial>(elements, name);
}

LayerElementNormal* GeometryBase::CreateElementNormal()
{
    // Finds the lowest layer without normals. If all have them, `l` equals the old layer count,
    // which is the index of the layer CreateLayer then adds.
    size_t l = 0;
    while (l < layers.size() && layers[l].GetNormals())
        ++l;
    if (l == layers.size())
        CreateLayer();
    LayerElementNormal* e = MakeElementNormal("");
    layers[l].SetNormals(e);
    return e;
}

LayerElementUV* GeometryBase::CreateElementUV(const char* uvSetName, TextureChannel channel)
{
    // Only the given channel is tested, so a layer with Diffuse UVs still has room for Bump UVs,
    // while a second Diffuse set goes to a later layer.
    size_t l = 0;
    while (l < layers.size() && layers[l].GetUVs(channel))
        ++l;
    if (l == layers.size())
        CreateLayer();
    LayerElementUV* e = MakeElementUV(uvSetName);
    layers[l].SetUVs(e, channel);
    return e;
}

LayerElementMaterial* GeometryBase::CreateElementMaterial()
{
    size_t l = 0;
    while (l < layers.size() && layers[l].GetMaterials())
        ++l;
    if (l == layers.size())
        CreateLayer();
    LayerElementMaterial* e = MakeElementMaterial("");
    layers[l].SetMaterials(e);
    return e;
}

int GeometryBase::GetElementNormalCount() const
{
    // Counts through the layers, so an element that was made but not placed is left out, and one
    // placed in two layers counts twice.
    int n = 0;
    for (const Layer& l : layers)
        n += l.GetNormals() ? 1 : 0;
    return n;
}

LayerElementNormal* GeometryBase::GetElementNormal(int index) const
{
    // The short-circuit lets `index` drop only on layers that have normals. A negative index never
    // meets zero and ends in null.
    for (const Layer& l : layers)
        if (l.GetNormals() && index-- == 0)
            return l.GetNormals();
    return nullptr;
}

int GeometryBase::GetElementUVCount() const
{
    int n = 0;
    for (const Layer& l : layers)
        n += (int)l.GetUVSets().size();
    return n;
}

LayerElementUV* GeometryBase::GetElementUV(int index) const
{
    for (const Layer& l : layers)
        for (LayerElementUV* e : l.GetUVSets())
            if (index-- == 0)
                return e;
    return nullptr;
}

LayerElementUV* GeometryBase::GetElementUV(const char* uvSetName) const
{
    if (!uvSetName)
        return nullptr;
    // Names need not be unique; the comparison is case-sensitive and the lowest layer and channel
    // win.
    for (const Layer& l : layers)
        for (LayerElementUV* e : l.GetUVSets())
            if (std::strcmp(e->GetName(), uvSetName) == 0)
                return e;
    return nullptr;
}

int GeometryBase::GetElementMaterialCount() const
{
    int n = 0;
    for (const Layer& l : layers)
        n += l.GetMaterials() ? 1 : 0;
    return n;
}

LayerElementMaterial* GeometryBase::GetElementMaterial(int index) const
{
    for (const Layer& l : layers)
        if (l.GetMaterials() && index-- == 0)
            return l.GetMaterials();
    return nullptr;
}

void GeometryBase::GetUVSetNames(std::vector<std::string>& names) const
{
    // Duplicate names are kept, so a position here can be passed to GetElementUV.
    names.clear();
    for (const Layer& l : layers)
        for (LayerElementUV* e : l.GetUVSets())
            names.push_back(e->GetName());
}

// ---- Geometry ----

int Geometry::AddDeformer(Deformer* deformer)
{
    if (!deformer)
        return -1;
    // Adding a deformer again returns its existing index. The list holds plain pointers and
    // deletes none of them, so a deformer must outlive its use here.
    auto it = std::find(deformers.begin(), deformers.end(), deformer);
    if (it != deformers.end())
        return (int)(it - deformers.begin());
    deformers.push_back(deformer);
    deformer->geometry = this;
    return (int)deformers.size() - 1;
}

int Geometry::GetDeformerCount(DeformerType type) const
{
    int n = 0;
    for (Deformer* d : deformers)
        n += d->GetDeformerType() == type ? 1 : 0;
    return n;
}

Deformer* Geometry::GetDeformer(int index) const
{
    return index >= 0 && index < (int)deformers.size() ? deformers[(size_t)index] : nullptr;
}

Deformer* Geometry::GetDeformer(int index, DeformerType type) const
{
    // The index counts matching deformers only: with Skin, BlendShape, BlendShape in the list,
    // index 1 of BlendShape is the third entry.
    for (Deformer* d : deformers)
        if (d->GetDeformerType() == type && index-- == 0)
            return d;
    return nullptr;
}

int Geometry::GetShapeCount() const
{
    int n = 0;
    for (Deformer* d : deformers)
        if (auto* b = dynamic_cast<BlendShape*>(d))
            for (int c = 0; c < b->GetBlendShapeChannelCount(); ++c)
                n += b->GetBlendShapeChannel(c)->GetTargetShapeCount();
    return n;
}

AnimCurve* Geometry::GetShapeChannel(int blendShapeIndex, int channelIndex, AnimLayer* layer, bool create) const
{
    // A missing deformer or channel turns into null at each step, so the property is reached only
    // when both exist.
    auto* b = dynamic_cast<BlendShape*>(GetDeformer(blendShapeIndex, DeformerType::BlendShape));
    BlendShapeChannel* c = b ? b->GetBlendShapeChannel(channelIndex) : nullptr;
    return c ? c->GetDeformPercentProperty()->GetCurve(layer, nullptr, create) : nullptr;
}

// ---- Mesh ----

void Mesh::BeginPolygon(int material, int, int, bool)
{
    // A polygon still open is finished first, under the usual minimum of three corners.
    if (building)
        EndPolygon();
    building = true;
    // The start is only remembered here; it enters `polygonStarts` in EndPolygon, so an open
    // polygon is not yet counted.
    buildingStart = (int)polygonVertices.size();
    buildingMaterial = material;
}

void Mesh::AddPolygon(int controlPointIndex, int textureUVIndex)
{
    if (!building)
        return;
    // Taken before the push, the old size is the new corner's own slot.
    const size_t slot = polygonVertices.size();
    polygonVertices.push_back(controlPointIndex);
    if (textureUVIndex < 0 || layers.empty())
        return;
    for (LayerElementUV* e : layers[0].GetUVSets())
        if (e->GetMappingMode() == MappingMode::ByPolygonVertex)
        {
            auto& index = e->GetIndexArray();
            // Skipped corners get index 0: if the first UV index comes at slot 3, entries 0 to 2
            // are filled with 0.
            if (index.size() <= slot)
                index.resize(slot + 1, 0);
            index[slot] = textureUVIndex;
        }
}

void Mesh::EndPolygon()
{
    if (!building)
        return;
    building = false;
    // Cutting the list back to the start removes the dropped corners, so they do not become part
    // of the previous polygon.
    if ((int)polygonVertices.size() - buildingStart < 3)
    {
        polygonVertices.resize((size_t)buildingStart);
        return;
    }
    const int polygon = (int)polygonStarts.size();
    polygonStarts.push_back(buildingStart);
    LayerElementMaterial* e = layers.empty() ? nullptr : layers[0].GetMaterials();
    if (e && e->GetMappingMode() == MappingMode::ByPolygon)
    {
        auto& index = e->GetIndexArray();
        if (index.size() <= (size_t)polygon)
            index.resize((size_t)polygon + 1, 0);
        index[(size_t)polygon] = buildingMaterial >= 0 ? buildingMaterial : 0;
    }
}

int Mesh::GetPolygonSize(int polygon) const
{
    if (polygon < 0 || polygon >= (int)polygonStarts.size())
        return -1;
    // A polygon ends where the next one starts, and the last runs to the end of the corner list.
    // Read sizes after EndPolygon, since open corners are already in that list.
    const int end = polygon + 1 < (int)polygonStarts.size() ? polygonStarts[(size_t)polygon + 1]
                                                             : (int)polygonVertices.size();
    return end - polygonStarts[(size_t)polygon];
}

int Mesh::GetPolygonVertex(int polygon, int corner) const
{
    const int size = GetPolygonSize(polygon);
    if (size < 0 || corner < 0 || corner >= size)
        return -1;
    return polygonVertices[(size_t)(polygonStarts[(size_t)polygon] + corner)];
}

int Mesh::GetPolygonVertexIndex(int polygon) const
{
    return polygon >= 0 && polygon < (int)polygonStarts.size() ? polygonStarts[(size_t)polygon] : -1;
}

// Checks the corner before any indexing. With polygons of 3 and 4 corners, the starts are 0 and 3,
// so corner 2 of polygon 1 has polygon-vertex slot 5.
int Mesh::Slot(MappingMode mode, int polygon, int corner) const
{
    const int size = GetPolygonSize(polygon);
    if (size < 0 || corner < 0 || corner >= size)
        return -1;
    switch (mode)
    {
    case MappingMode::ByControlPoint: return GetPolygonVertex(polygon, corner);
    case MappingMode::ByPolygonVertex: return polygonStarts[(size_t)polygon] + corner;
    case MappingMode::ByPolygon: return polygon;
    case MappingMode::AllSame: return 0;
    default: return -1;
    }
}

bool Mesh::GetPolygonVertexNormal(int polygon, int corner, Vector4& normal) const
{
    const LayerElementNormal* e = GetElementNormal(0);
    if (!e)
        return false;
    // A slot of -1 fails the range checks of GetValue in either reference mode, and `normal` then
    // keeps its old value.
    return e->GetValue(Slot(e->GetMappingMode(), polygon, corner), normal);
}

bool Mesh::GetPolygonVertexUV(int polygon, int corner, const char* uvSetName, Vector2& uv, bool& unmapped) const
{
    unmapped = false;
    const LayerElementUV* e = uvSetName ? GetElementUV(uvSetName) : GetElementUV(0);
    if (!e)
        return false;
    // Tested apart so the caller can tell an unmapped UV element from a missing one; both return
    // false.
    if (e->GetMappingMode() == MappingMode::None)
    {
        unmapped = true;
        return false;
    }
    return e->GetValue(Slot(e->GetMappingMode(), polygon, corner), uv);
}
} // namespace orvel::fbx
