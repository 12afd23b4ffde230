#pragma once
// A node of a scene: a place in the hierarchy with a local transform, an optional attribute (mesh, light,
// camera, skeleton, ...) and the materials its mesh uses.
//
// Local transform: translation, rotation (Euler degrees, XYZ order) and scaling, as the properties
// "Lcl Translation", "Lcl Rotation" and "Lcl Scaling" (Double3, animatable). The local matrix is T * R * S
// and a node's global matrix is its parent's global matrix times its local one (fbxmath.h).
//
// Geometric transform: a translation, rotation and scaling per pivot set that apply to the node's attribute
// only (its geometry is placed by global * geometric); children do not inherit it.
#include "applications/aerochron/fbx/fbxnodeattribute.h"
#include <vector>

namespace orvel::fbx
{
class Mesh;
class Geometry;
class SurfaceMaterial;

class Node : public Object
{
    ORVEL_FBX_OBJECT(Node)

public:
    enum class PivotSet : int
    {
        Source = 0,
        Destination = 1,
    };
    // How the node is drawn, in the file numbering.
    enum class ShadingMode : int
    {
        Hard = 0,
        WireFrame = 1,
        Flat = 2,
        Light = 3,
        Texture = 4,
        Full = 5,
    };

    Node* GetParent() const { return parent; }
    int GetChildCount() const { return (int)children.size(); }
    // Null past the end.
    Node* GetChild(int index) const;
    // Appends `child`, taking it from its former parent. False for null, for the node itself or for one of its
    // ancestors (which would make a loop).
    bool AddChild(Node* child);
    // Takes `child` out of this node's children; returns it, or null when it is not a child.
    Node* RemoveChild(Node* child);

    // The attribute (null: none). A node carries at most one; setting another replaces it.
    void SetNodeAttribute(NodeAttribute* attribute);
    NodeAttribute* GetNodeAttribute() const { return attribute; }
    // The attribute as that kind, or null.
    Mesh* GetMesh() const;
    Geometry* GetGeometry() const;
    Light* GetLight() const;
    Camera* GetCamera() const;
    Skeleton* GetSkeleton() const;

    // Materials by index (the mesh's material element indexes this list).
    int AddMaterial(SurfaceMaterial* material);
    int GetMaterialCount() const { return (int)materials.size(); }
    // Null past the end.
    SurfaceMaterial* GetMaterial(int index) const;

    void SetShadingMode(ShadingMode m) { shadingMode = m; }
    ShadingMode GetShadingMode() const { return shadingMode; }

    // The static local values (the properties' own values, not their animation). w is 1 for the translation,
    // 0 otherwise.
    void SetLclTranslation(const Double3& t);
    void SetLclRotation(const Double3& r);
    void SetLclScaling(const Double3& s);
    Vector4 GetLclTranslation() const;
    Vector4 GetLclRotation() const;
    Vector4 GetLclScaling() const;
    Property* GetLclTranslationProperty() const { return lclTranslation; }
    Property* GetLclRotationProperty() const { return lclRotation; }
    Property* GetLclScalingProperty() const { return lclScaling; }

    void SetGeometricTranslation(PivotSet set, const Vector4& t);
    void SetGeometricRotation(PivotSet set, const Vector4& r);
    void SetGeometricScaling(PivotSet set, const Vector4& s);
    Vector4 GetGeometricTranslation(PivotSet set) const;
    Vector4 GetGeometricRotation(PivotSet set) const;
    Vector4 GetGeometricScaling(PivotSet set) const;

    // T * R * S at a time, with the animation of the scene's current stack (static values without one).
    AMatrix EvaluateLocalTransform(const Time& t = Time(), PivotSet set = PivotSet::Source) const;
    // The product of the local transforms from the root down to this node.
    AMatrix EvaluateGlobalTransform(const Time& t = Time(), PivotSet set = PivotSet::Source) const;

protected:
    Node(Manager& m, const char* n);

private:
    friend class Scene;
    static int PivotIndex(PivotSet s) { return s == PivotSet::Destination ? 1 : 0; }

    Node* parent = nullptr;
    std::vector<Node*> children;
    NodeAttribute* attribute = nullptr;
    std::vector<SurfaceMaterial*> materials;
    ShadingMode shadingMode = ShadingMode::Hard;
    Property* lclTranslation = nullptr;
    Property* lclRotation = nullptr;
    Property* lclScaling = nullptr;
    Vector4 geometricTranslation[2] = {Vector4(0, 0, 0, 1), Vector4(0, 0, 0, 1)};
    Vector4 geometricRotation[2] = {Vector4(0, 0, 0, 0), Vector4(0, 0, 0, 0)};
    Vector4 geometricScaling[2] = {Vector4(1, 1, 1, 0), Vector4(1, 1, 1, 0)};
};
} // namespace orvel::fbx
