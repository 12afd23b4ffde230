#pragma once
// What a node carries: its attribute. The attribute types are numbered as in the files; the scene library's
// nodes use the same numbers (0 no attribute or unknown, 3 skeleton, 4 mesh, 7 camera, 10 light).
#include "applications/aerochron/fbx/fbxobject.h"
#include <vector>

namespace orvel::fbx
{
class Node;

enum class AttributeType : int
{
    Unknown = 0,
    Null = 1,
    Marker = 2,
    Skeleton = 3,
    Mesh = 4,
    Nurbs = 5,
    Patch = 6,
    Camera = 7,
    CameraStereo = 8,
    CameraSwitcher = 9,
    Light = 10,
    OpticalReference = 11,
    OpticalMarker = 12,
    NurbsCurve = 13,
    TrimNurbsSurface = 14,
    Boundary = 15,
    NurbsSurface = 16,
    Shape = 17,
    LODGroup = 18,
    SubDiv = 19,
    CachedEffect = 20,
    Line = 21,
};

class NodeAttribute : public Object
{
public:
    virtual AttributeType GetAttributeType() const = 0;
    // The nodes that carry the attribute, in the order they were given it.
    int GetNodeCount() const { return (int)nodes.size(); }
    // The first node by default; null when no node carries it.
    Node* GetNode(int index = 0) const;

protected:
    NodeAttribute(Manager& m, const char* n) : Object(m, n) {}

private:
    friend class Node;
    std::vector<Node*> nodes;
};

// A node that only transforms (a group or a locator).
class Null : public NodeAttribute
{
    ORVEL_FBX_OBJECT(Null)

public:
    AttributeType GetAttributeType() const override { return AttributeType::Null; }

protected:
    Null(Manager& m, const char* n) : NodeAttribute(m, n) {}
};

// A bone of a skeleton.
class Skeleton : public NodeAttribute
{
    ORVEL_FBX_OBJECT(Skeleton)

public:
    enum class Type : int
    {
        Root = 0,
        Limb = 1,
        LimbNode = 2,
        Effector = 3,
    };
    AttributeType GetAttributeType() const override { return AttributeType::Skeleton; }
    void SetSkeletonType(Type t) { skeletonType = t; }
    Type GetSkeletonType() const { return skeletonType; }

protected:
    Skeleton(Manager& m, const char* n) : NodeAttribute(m, n) {}

private:
    Type skeletonType = Type::Root;
};

// A camera. Properties: "FieldOfView" (degrees, 25), "NearPlane" (10) and "FarPlane" (4000), in scene units.
class Camera : public NodeAttribute
{
    ORVEL_FBX_OBJECT(Camera)

public:
    AttributeType GetAttributeType() const override { return AttributeType::Camera; }

protected:
    Camera(Manager& m, const char* n);
};

// A light. Properties: "LightType" (Int, the Type numbers, 0), "Color" (Double3, (1, 1, 1)), "Intensity"
// (Double, 100), "InnerAngle" and "OuterAngle" (Double, degrees of a spot light's cone, 0 and 45).
// "Color" and the angles may be animated.
class Light : public NodeAttribute
{
    ORVEL_FBX_OBJECT(Light)

public:
    enum class Type : int
    {
        Point = 0,
        Directional = 1,
        Spot = 2,
        Area = 3,
        Volume = 4,
    };
    AttributeType GetAttributeType() const override { return AttributeType::Light; }
    void SetLightType(Type t);
    Type GetLightType() const;

protected:
    Light(Manager& m, const char* n);
};
} // namespace orvel::fbx
