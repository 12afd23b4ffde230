#pragma once
// Geometry of the scene model: control points, layers of per-vertex data (normals, UVs, material indices),
// deformers, and polygon meshes.
//
// Layer elements: a layer element gives a value per "slot"; which slots there are is its mapping mode:
//   None (0)           no value,
//   ByControlPoint (1) one per control point,
//   ByPolygonVertex (2) one per polygon corner, counted over all polygons in order,
//   ByPolygon (3)      one per polygon,
//   ByEdge (4)         one per edge (not used by the meshes here),
//   AllSame (5)        one for the whole geometry.
// Its reference mode says where a slot's value is: Direct (0) the direct array at the slot; Index (1) and
// IndexToDirect (2) the direct array at the index array's entry for the slot. A material element has only the
// index array: the node's material index per slot.
//
// Layers: a geometry has numbered layers; a layer holds at most one normal element, one material element and
// one UV element per texture channel. The "first" element of a kind is the one of the lowest layer that has
// one. Elements belong to their geometry.
#include "applications/aerochron/fbx/fbxnodeattribute.h"
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvel::fbx
{
class Deformer;
class Shape;

enum class MappingMode : int
{
    None = 0,
    ByControlPoint = 1,
    ByPolygonVertex = 2,
    ByPolygon = 3,
    ByEdge = 4,
    AllSame = 5,
};

enum class ReferenceMode : int
{
    Direct = 0,
    Index = 1,
    IndexToDirect = 2,
};

// The texture channels that UVs are given for.
enum class TextureChannel : int
{
    Diffuse,
    Emissive,
    Ambient,
    Specular,
    Shininess,
    Bump,
    NormalMap,
    Transparent,
};

class LayerElement
{
public:
    LayerElement() = default;
    virtual ~LayerElement() = default;
    LayerElement(const LayerElement&) = delete;
    LayerElement& operator=(const LayerElement&) = delete;

    void SetName(const char* n) { name = n ? n : ""; }
    const char* GetName() const { return name.c_str(); }
    void SetMappingMode(MappingMode m) { mappingMode = m; }
    MappingMode GetMappingMode() const { return mappingMode; }
    void SetReferenceMode(ReferenceMode r) { referenceMode = r; }
    ReferenceMode GetReferenceMode() const { return referenceMode; }
    std::vector<int>& GetIndexArray() { return indexArray; }
    const std::vector<int>& GetIndexArray() const { return indexArray; }

protected:
    std::string name;
    MappingMode mappingMode = MappingMode::None;
    ReferenceMode referenceMode = ReferenceMode::Direct;
    std::vector<int> indexArray;
};

template <class T> class LayerElementTemplate : public LayerElement
{
public:
    std::vector<T>& GetDirectArray() { return directArray; }
    const std::vector<T>& GetDirectArray() const { return directArray; }
    // The value of a slot through the reference mode; false when the slot or its index is out of range.
    bool GetValue(int slot, T& out) const
    {
        int i = slot;
        if (referenceMode != ReferenceMode::Direct)
        {
            if (slot < 0 || slot >= (int)indexArray.size())
                return false;
            i = indexArray[(size_t)slot];
        }
        if (i < 0 || i >= (int)directArray.size())
            return false;
        out = directArray[(size_t)i];
        return true;
    }

protected:
    std::vector<T> directArray;
};

class LayerElementNormal : public LayerElementTemplate<Vector4>
{
};
class LayerElementUV : public LayerElementTemplate<Vector2>
{
};
class LayerElementMaterial : public LayerElement
{
};

class Layer
{
public:
    void SetNormals(LayerElementNormal* e) { normals = e; }
    LayerElementNormal* GetNormals() const { return normals; }
    void SetMaterials(LayerElementMaterial* e) { materials = e; }
    LayerElementMaterial* GetMaterials() const { return materials; }
    void SetUVs(LayerElementUV* e, TextureChannel channel = TextureChannel::Diffuse);
    LayerElementUV* GetUVs(TextureChannel channel = TextureChannel::Diffuse) const;
    // Every UV element of the layer, in channel order.
    std::vector<LayerElementUV*> GetUVSets() const;

private:
    LayerElementNormal* normals = nullptr;
    LayerElementMaterial* materials = nullptr;
    std::map<TextureChannel, LayerElementUV*> uvs;
};

// Control points and layers; the base of meshes and shapes.
class GeometryBase : public NodeAttribute
{
public:
    // `count` control points, all (0, 0, 0, 1); a negative count gives none.
    void InitControlPoints(int count);
    int GetControlPointsCount() const { return (int)controlPoints.size(); }
    // Null when there are none.
    Vector4* GetControlPoints() { return controlPoints.empty() ? nullptr : controlPoints.data(); }
    const Vector4* GetControlPoints() const { return controlPoints.empty() ? nullptr : controlPoints.data(); }
    // Grows the control points to index + 1 when needed; a negative index does nothing.
    void SetControlPointAt(const Vector4& p, int index);
    // (0, 0, 0, 0) outside the range.
    Vector4 GetControlPointAt(int index) const;

    // Adds a layer and returns its index.
    int CreateLayer();
    int GetLayerCount() const { return (int)layers.size(); }
    Layer* GetLayer(int index);
    const Layer* GetLayer(int index) const;

    // A new element owned by the geometry and not yet in a layer (Layer::Set...).
    LayerElementNormal* MakeElementNormal(const char* name = "");
    LayerElementUV* MakeElementUV(const char* name = "");
    LayerElementMaterial* MakeElementMaterial(const char* name = "");
    // A new element put in the first layer that has none of its kind (a layer is added when all have one).
    LayerElementNormal* CreateElementNormal();
    LayerElementUV* CreateElementUV(const char* uvSetName, TextureChannel channel = TextureChannel::Diffuse);
    LayerElementMaterial* CreateElementMaterial();

    // Elements in layers, in layer order (UVs: in channel order within a layer).
    int GetElementNormalCount() const;
    LayerElementNormal* GetElementNormal(int index = 0) const;
    int GetElementUVCount() const;
    LayerElementUV* GetElementUV(int index = 0) const;
    // The first UV element of that name.
    LayerElementUV* GetElementUV(const char* uvSetName) const;
    int GetElementMaterialCount() const;
    LayerElementMaterial* GetElementMaterial(int index = 0) const;
    // The names of the UV elements, in the order of GetElementUV (the vector is replaced).
    void GetUVSetNames(std::vector<std::string>& names) const;

protected:
    GeometryBase(Manager& m, const char* n) : NodeAttribute(m, n) {}

    std::vector<Vector4> controlPoints;
    std::vector<Layer> layers;
    std::vector<std::unique_ptr<LayerElement>> elements;
};

enum class DeformerType : int
{
    Unknown = 0,
    Skin = 1,
    BlendShape = 2,
    VertexCache = 3,
};

// Geometry that deformers act on.
class Geometry : public GeometryBase
{
public:
    // Adds a deformer (each at most once) and returns its index; -1 for null. The deformer learns its geometry.
    int AddDeformer(Deformer* deformer);
    int GetDeformerCount() const { return (int)deformers.size(); }
    int GetDeformerCount(DeformerType type) const;
    // Null past the end.
    Deformer* GetDeformer(int index) const;
    // The index-th deformer of that type.
    Deformer* GetDeformer(int index, DeformerType type) const;

    // The number of target shapes over all blend-shape deformers and their channels.
    int GetShapeCount() const;
    // The curve of the weight ("DeformPercent", in percent) of channel `channelIndex` of the
    // `blendShapeIndex`-th blend-shape deformer, on a layer; made when missing with `create`. Null when the
    // deformer or the channel does not exist.
    AnimCurve* GetShapeChannel(int blendShapeIndex, int channelIndex, AnimLayer* layer, bool create = false) const;

protected:
    Geometry(Manager& m, const char* n) : GeometryBase(m, n) {}

private:
    std::vector<Deformer*> deformers;
};

// A mesh of polygons over the control points.
class Mesh : public Geometry
{
    ORVEL_FBX_OBJECT(Mesh)

public:
    AttributeType GetAttributeType() const override { return AttributeType::Mesh; }

    // Polygons are built one at a time: BeginPolygon, AddPolygon per corner, EndPolygon.
    // `material` >= 0 is written into the material element of layer 0 when that element is mapped by polygon
    // (the entry of a polygon begun with -1 is 0). `texture`, `group` and `legacy` are accepted and not
    // used. A polygon ended with fewer than three corners is dropped.
    void BeginPolygon(int material = -1, int texture = -1, int group = -1, bool legacy = true);
    // A corner at a control point. `textureUVIndex` >= 0 is written, at this corner's polygon-vertex slot, into
    // the index array of every UV element of layer 0 mapped by polygon vertex (the array grows as needed).
    void AddPolygon(int controlPointIndex, int textureUVIndex = -1);
    void EndPolygon();

    int GetPolygonCount() const { return (int)polygonStarts.size(); }
    // Corners of a polygon; -1 for a polygon that does not exist.
    int GetPolygonSize(int polygon) const;
    // The control point at a corner; -1 outside the range.
    int GetPolygonVertex(int polygon, int corner) const;
    // The first polygon-vertex slot of a polygon; -1 outside the range.
    int GetPolygonVertexIndex(int polygon) const;
    // Every corner's control point, polygon after polygon.
    const std::vector<int>& GetPolygonVertices() const { return polygonVertices; }
    int GetPolygonVertexCount() const { return (int)polygonVertices.size(); }

    // The normal (first normal element) or UV (the element of that set name; the first UV element for null) at a
    // corner, following the element's mapping and reference modes. False when there is no such element, the
    // corner does not exist or the element holds no value for it. `unmapped` is set when the UV element has
    // mapping None.
    bool GetPolygonVertexNormal(int polygon, int corner, Vector4& normal) const;
    bool GetPolygonVertexUV(int polygon, int corner, const char* uvSetName, Vector2& uv, bool& unmapped) const;

protected:
    Mesh(Manager& m, const char* n) : Geometry(m, n) {}

private:
    // The slot a corner has in an element of that mapping; -1 when none.
    int Slot(MappingMode mode, int polygon, int corner) const;

    std::vector<int> polygonVertices;
    std::vector<int> polygonStarts;
    bool building = false;
    int buildingStart = 0;
    int buildingMaterial = -1;
};

// A target shape of a blend-shape channel: the control points (and optionally normals) of the geometry in the
// deformed state, one per control point of the base geometry.
class Shape : public GeometryBase
{
    ORVEL_FBX_OBJECT(Shape)

public:
    AttributeType GetAttributeType() const override { return AttributeType::Shape; }

protected:
    Shape(Manager& m, const char* n) : GeometryBase(m, n) {}
};
} // namespace orvel::fbx
