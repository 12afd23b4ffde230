/*
 * Links nodes into a tree, binds them to attributes and materials, and turns their transform
 * properties into matrices. Parent and child, and node and attribute, point at each other through
 * plain pointers, so AddChild, RemoveChild and SetNodeAttribute update both ends together. A node
 * that is in a scene brings what is attached to it into that scene; detaching only cuts the link.
 * Evaluation reads the properties through the scene's current animation stack and multiplies local
 * matrices up the parent chain.
 */
#include "applications/aerochron/fbx/fbxnode.h"
#include "applications/aerochron/fbx/fbxgeometry.h"
#include "applications/aerochron/fbx/fbxmaterial.h"
#include "applications/aerochron/fbx/fbxscene.h"
#include <algorithm>

namespace orvel::fbx
{
// ---- Attributes ----

Node* NodeAttribute::GetNode(int index) const
{
    return index >= 0 && index < (int)nodes.size() ? nodes[(size_t)index] : nullptr;
}

Camera::Camera(Manager& m, const char* n) : NodeAttribute(m, n)
{
    // AddProperty hands back the property it made, so the default can be set in the same
    // expression.
    AddProperty("FieldOfView", PropertyType::Double)->Set(25.0);
    AddProperty("NearPlane", PropertyType::Double)->Set(10.0);
    AddProperty("FarPlane", PropertyType::Double)->Set(4000.0);
}

Light::Light(Manager& m, const char* n) : NodeAttribute(m, n)
{
    AddProperty("LightType", PropertyType::Int)->Set(0);
    AddProperty("Color", PropertyType::Double3)->Set(Double3(1.0, 1.0, 1.0));
    AddProperty("Intensity", PropertyType::Double)->Set(100.0);
    AddProperty("InnerAngle", PropertyType::Double)->Set(0.0);
    AddProperty("OuterAngle", PropertyType::Double)->Set(45.0);
}

void Light::SetLightType(Type t)
{
    FindProperty("LightType")->Set((int)t);
}

Light::Type Light::GetLightType() const
{
    // The number is cast without a range check, so a value written straight to the property may be
    // one that Type does not name.
    return (Type)FindProperty("LightType")->GetInt();
}

// ---- Node ----

Node::Node(Manager& m, const char* n) : Object(m, n)
{
    // The pointers spare a lookup by name at each evaluation. They survive later AddProperty calls
    // because each property is a separate heap object.
    lclTranslation = AddProperty("Lcl Translation", PropertyType::Double3);
    lclRotation = AddProperty("Lcl Rotation", PropertyType::Double3);
    lclScaling = AddProperty("Lcl Scaling", PropertyType::Double3);
    // A new Double3 property is zero, which as a scaling would collapse the node and its subtree
    // to a point.
    lclScaling->Set(Double3(1.0, 1.0, 1.0));
}

Node* Node::GetChild(int index) const
{
    return index >= 0 && index < (int)children.size() ? children[(size_t)index] : nullptr;
}

bool Node::AddChild(Node* child)
{
    // Each manager frees its own objects, so a link across managers could outlive its target.
    if (!child || child->GetManager() != GetManager())
        return false;
    // Starting at this node also catches adding a node to itself. With root > A > B, adding root
    // under B climbs B, A, root and is refused.
    for (const Node* a = this; a; a = a->parent)
        if (a == child)
            return false;
    // Comes after the checks, so a refused call leaves the tree unchanged. Adding a present child
    // again moves it to the end: A, B, C becomes B, C, A.
    if (child->parent)
        child->parent->RemoveChild(child);
    child->parent = this;
    children.push_back(child);
    // A node made outside the scene joins it with everything below it.
    if (Scene* s = GetScene())
    {
        // An explicit stack keeps deep hierarchies off the call stack. Moves within one scene come
        // through here too, so AddMember also sees objects it was given before, and null for a
        // node without an attribute.
        std::vector<Node*> pending{child};
        while (!pending.empty())
        {
            Node* n = pending.back();
            pending.pop_back();
            s->AddMember(n);
            s->AddMember(n->attribute);
            for (SurfaceMaterial* mat : n->materials)
                s->AddMember(mat);
            pending.insert(pending.end(), n->children.begin(), n->children.end());
        }
    }
    return true;
}

Node* Node::RemoveChild(Node* child)
{
    auto it = std::find(children.begin(), children.end(), child);
    if (it == children.end())
        return nullptr;
    // Later children move down one index, which matters to loops that remove by index. The removed
    // node keeps its own subtree.
    children.erase(it);
    child->parent = nullptr;
    return child;
}

void Node::SetNodeAttribute(NodeAttribute* a)
{
    // Setting the same attribute again must not move this node to the end of the attribute's
    // carrier list.
    if (a == attribute)
        return;
    if (attribute)
    {
        auto& carriers = attribute->nodes;
        carriers.erase(std::remove(carriers.begin(), carriers.end(), this), carriers.end());
    }
    attribute = a;
    if (a)
    {
        a->nodes.push_back(this);
        if (GetScene())
            GetScene()->AddMember(a);
    }
}

Mesh* Node::GetMesh() const
{
    // dynamic_cast turns a null attribute into null, so a node without one needs no separate
    // check.
    return dynamic_cast<Mesh*>(attribute);
}

Geometry* Node::GetGeometry() const
{
    return dynamic_cast<Geometry*>(attribute);
}

Light* Node::GetLight() const
{
    return dynamic_cast<Light*>(attribute);
}

Camera* Node::GetCamera() const
{
    return dynamic_cast<Camera*>(attribute);
}

Skeleton* Node::GetSkeleton() const
{
    return dynamic_cast<Skeleton*>(attribute);
}

int Node::AddMaterial(SurfaceMaterial* material)
{
    if (!material)
        return -1;
    // Duplicates are kept: the same material added twice gets two indices, and earlier indices
    // stay as they were.
    materials.push_back(material);
    if (GetScene())
        GetScene()->AddMember(material);
    return (int)materials.size() - 1;
}

SurfaceMaterial* Node::GetMaterial(int index) const
{
    return index >= 0 && index < (int)materials.size() ? materials[(size_t)index] : nullptr;
}

void Node::SetLclTranslation(const Double3& t)
{
    lclTranslation->Set(t);
}

void Node::SetLclRotation(const Double3& r)
{
    lclRotation->Set(r);
}

void Node::SetLclScaling(const Double3& s)
{
    lclScaling->Set(s);
}

Vector4 Node::GetLclTranslation() const
{
    return Vector4(lclTranslation->GetDouble3(), 1.0);
}

Vector4 Node::GetLclRotation() const
{
    return Vector4(lclRotation->GetDouble3(), 0.0);
}

Vector4 Node::GetLclScaling() const
{
    return Vector4(lclScaling->GetDouble3(), 0.0);
}

void Node::SetGeometricTranslation(PivotSet set, const Vector4& t)
{
    geometricTranslation[PivotIndex(set)] = Vector4(t[0], t[1], t[2], 1.0);
}

void Node::SetGeometricRotation(PivotSet set, const Vector4& r)
{
    geometricRotation[PivotIndex(set)] = Vector4(r[0], r[1], r[2], 0.0);
}

void Node::SetGeometricScaling(PivotSet set, const Vector4& s)
{
    geometricScaling[PivotIndex(set)] = Vector4(s[0], s[1], s[2], 0.0);
}

Vector4 Node::GetGeometricTranslation(PivotSet set) const
{
    return geometricTranslation[PivotIndex(set)];
}

Vector4 Node::GetGeometricRotation(PivotSet set) const
{
    return geometricRotation[PivotIndex(set)];
}

Vector4 Node::GetGeometricScaling(PivotSet set) const
{
    return geometricScaling[PivotIndex(set)];
}

AMatrix Node::EvaluateLocalTransform(const Time& t, PivotSet) const
{
    // The pivot set is not used, and the geometric transform is not part of the result. A node
    // outside a scene has no stack and uses its static values.
    const AnimStack* stack = GetScene() ? GetScene()->GetCurrentAnimationStack() : nullptr;
    return AMatrix(Vector4(lclTranslation->EvaluateDouble3(t, stack), 1.0),
                   Vector4(lclRotation->EvaluateDouble3(t, stack), 0.0),
                   Vector4(lclScaling->EvaluateDouble3(t, stack), 0.0));
}

AMatrix Node::EvaluateGlobalTransform(const Time& t, PivotSet set) const
{
    // Each ancestor goes on the left, so it applies after everything below it. A child at x = 3
    // under a parent with scaling 2 and x = 10 ends up at 3 * 2 + 10 = 16.
    AMatrix global = EvaluateLocalTransform(t, set);
    for (const Node* a = parent; a; a = a->parent)
        global = a->EvaluateLocalTransform(t, set) * global;
    return global;
}
} // namespace orvel::fbx
