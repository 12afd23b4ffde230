#pragma once
// A scene of the model: its global settings (axis system, unit, time mode), its root node and its members
// (nodes, attributes, materials, textures, deformers, animation stacks and poses), in the order they joined.
#include "applications/aerochron/fbx/fbxmath.h"
#include "applications/aerochron/fbx/fbxobject.h"
#include <string>
#include <vector>

namespace orvel::fbx
{
class Node;
class NodeAttribute;
class Geometry;
class Light;
class Camera;
class SurfaceMaterial;
class Texture;
class Deformer;
class Pose;
class AnimStack;

// The axes of a scene in the file numbering: the up vector (1 X, 2 Y, 3 Z; negative when the up direction is
// the negative axis), the front vector's parity among the two other axes (1 even: the first of them, 2 odd:
// the second; signed like the up vector) and the coordinate system (0 right-handed, 1 left-handed).
//
// The three numbers fix a frame of right, up and front directions: up is the signed up axis; the front lies
// on the axis the parity names; the right direction is the remaining axis, its positive side when the front
// vector is positive and its negative side when it is negative; the front direction is right x up in a
// right-handed system and its opposite in a left-handed one. So (Y up, +odd, right-handed) is right +X, up +Y,
// front +Z, and (Z up, +odd, right-handed) is right +X, up +Z, front -Y.
//
// Files name the same frame by six numbers (GlobalSettings "UpAxis", "UpAxisSign", "FrontAxis",
// "FrontAxisSign", "CoordAxis", "CoordAxisSign"): an axis index (0 X, 1 Y, 2 Z) and a sign for each of the
// up, front and right directions.
//
// Converting a scene acts on the children of its root node, as a change of frame applied above them
// (ConvertScene).
class AxisSystem
{
public:
    enum UpVector : int
    {
        XAxis = 1,
        YAxis = 2,
        ZAxis = 3,
    };
    enum FrontVector : int
    {
        ParityEven = 1,
        ParityOdd = 2,
    };
    enum CoordSystem : int
    {
        RightHanded = 0,
        LeftHanded = 1,
    };

    // Y up, odd parity, right-handed: the axes of a scene that declares none.
    AxisSystem() = default;
    AxisSystem(int upVector, int frontVector, int coordSystem)
        : up(upVector), front(frontVector), coord(coordSystem)
    {
    }

    // The axis number (1 to 3) and its sign (+1 or -1).
    int GetUpVector(int& sign) const;
    // The parity (1 or 2) and its sign.
    int GetFrontVector(int& sign) const;
    int GetCoorSystem() const { return coord; }

    bool operator==(const AxisSystem& o) const { return up == o.up && front == o.front && coord == o.coord; }
    bool operator!=(const AxisSystem& o) const { return !(*this == o); }

    // True when the three numbers name a frame (up 1 to 3 or -1 to -3, front 1, 2, -1 or -2, coordinate
    // system 0 or 1).
    bool IsValid() const;
    // From a file's six numbers; false, leaving the system as it was, when the three axes are not three
    // different ones of 0, 1 and 2 or a sign is not 1 or -1.
    bool SetFromFileAxes(int upAxis, int upSign, int frontAxis, int frontSign, int coordAxis, int coordSign);
    // The six numbers of a file (Y up, +odd, right-handed for a system that is not valid).
    void GetFileAxes(int& upAxis, int& upSign, int& frontAxis, int& frontSign, int& coordAxis,
                     int& coordSign) const;
    // The matrix (row vectors, fbxmath.h) that takes coordinates in the frame of `from` to this frame: its
    // right, up and front directions to this system's. The identity when either system is not valid.
    AMatrix GetConversionMatrix(const AxisSystem& from) const;
    // Converts the scene from the axis system of its global settings to this one, which it then records.
    // Nothing moves when the two are equal. Otherwise, with C the conversion matrix: each child of the root
    // node gets C * its local transform (static values and the keys of its animation on every layer, taken
    // at every time one of its nine channels has a key), and the matrices that hold global transforms (pose
    // entries, cluster matrices) get C * M, as do local pose entries of the root's children.
    void ConvertScene(Scene* scene) const;

private:
    int up = YAxis;
    int front = ParityOdd;
    int coord = RightHanded;
};

// A length unit as its size in centimetres.
class SystemUnit
{
public:
    static const SystemUnit mm, cm, dm, m, km, Inch, Foot, Yard, Mile;

    // Centimetres.
    SystemUnit() = default;
    explicit SystemUnit(double centimetresPerUnit) : scaleFactor(centimetresPerUnit) {}

    double GetScaleFactor() const { return scaleFactor; }
    // Converts the scene from the unit of its global settings to this one, which it then records. With f the
    // old unit's size over this one's (f = 1: nothing moves), each child of the root node gets a uniform
    // scaling by f above it: its translation and scaling (static values and animation keys) are multiplied
    // by f, and the matrices that hold global transforms (pose entries, cluster matrices) and the local pose
    // entries of the root's children become S(f) * M. A unit that is not a positive finite size converts
    // nothing.
    void ConvertScene(Scene* scene) const;
    // Exact comparison of the scale factors.
    bool operator==(const SystemUnit& o) const { return scaleFactor == o.scaleFactor; }
    bool operator!=(const SystemUnit& o) const { return !(*this == o); }

private:
    double scaleFactor = 1.0;
};

class GlobalSettings
{
public:
    void SetAxisSystem(const AxisSystem& a) { axisSystem = a; }
    const AxisSystem& GetAxisSystem() const { return axisSystem; }
    void SetSystemUnit(const SystemUnit& u) { systemUnit = u; }
    const SystemUnit& GetSystemUnit() const { return systemUnit; }
    void SetTimeMode(TimeMode m) { timeMode = m; }
    TimeMode GetTimeMode() const { return timeMode; }
    // Frames per second of the Custom time mode.
    void SetCustomFrameRate(double fps) { customFrameRate = fps; }
    double GetCustomFrameRate() const { return customFrameRate; }
    // The frame rate of the scene's time mode (Time::GetFrameRate with the custom rate).
    double GetFrameRate() const { return Time::GetFrameRate(timeMode, customFrameRate); }

private:
    AxisSystem axisSystem;
    SystemUnit systemUnit;
    TimeMode timeMode = TimeMode::Default;
    double customFrameRate = 0.0;
};

class Scene : public Object
{
public:
    // A scene with a root node named "RootNode"; null without a manager.
    static Scene* Create(Manager* manager, const char* name);

    Node* GetRootNode() const { return rootNode; }
    GlobalSettings& GetGlobalSettings() { return globalSettings; }
    const GlobalSettings& GetGlobalSettings() const { return globalSettings; }

    // Makes an object of the same manager a member of the scene (nothing when it already belongs to a scene).
    // Objects created in the scene are members at once; a node created in the manager becomes a member, with
    // its descendants, its attribute and its materials, when it is added under a node of the scene.
    void AddMember(Object* o);
    int GetMemberCount() const { return (int)members.size(); }
    Object* GetMember(int index) const { return At(members, index); }
    // The first member of type T with that name (case-sensitive), or null.
    template <class T> T* FindMember(const char* memberName) const
    {
        const std::string n = memberName ? memberName : "";
        for (Object* o : members)
            if (T* t = dynamic_cast<T*>(o))
                if (n == t->GetName())
                    return t;
        return nullptr;
    }

    // Members by kind, in the order they joined. Geometries are the meshes (not the blend-shape targets).
    int GetNodeCount() const { return (int)nodes.size(); }
    Node* GetNode(int index) const { return At(nodes, index); }
    int GetGeometryCount() const { return (int)geometries.size(); }
    Geometry* GetGeometry(int index) const { return At(geometries, index); }
    int GetLightCount() const { return (int)lights.size(); }
    Light* GetLight(int index) const { return At(lights, index); }
    int GetCameraCount() const { return (int)cameras.size(); }
    Camera* GetCamera(int index) const { return At(cameras, index); }
    int GetMaterialCount() const { return (int)materials.size(); }
    SurfaceMaterial* GetMaterial(int index) const { return At(materials, index); }
    int GetTextureCount() const { return (int)textures.size(); }
    Texture* GetTexture(int index) const { return At(textures, index); }
    int GetDeformerCount() const { return (int)deformers.size(); }
    Deformer* GetDeformer(int index) const { return At(deformers, index); }
    int GetPoseCount() const { return (int)poses.size(); }
    Pose* GetPose(int index) const { return At(poses, index); }
    int GetAnimStackCount() const { return (int)animStacks.size(); }
    AnimStack* GetAnimStack(int index) const { return At(animStacks, index); }

    // The animation stack of that name (case-sensitive), or null.
    AnimStack* FindAnimStack(const char* stackName) const;
    // The names of every animation stack, in order (the vector is replaced).
    void FillAnimStackNameArray(std::vector<std::string>& names) const;
    // The stack that node transforms are evaluated with (null: the static values). Never set by itself.
    void SetCurrentAnimationStack(AnimStack* s) { currentStack = s; }
    AnimStack* GetCurrentAnimationStack() const { return currentStack; }

    // What a read of a file could not bring into the scene, in words, one entry a thing.
    void AddImportWarning(const std::string& warning) { importWarnings.push_back(warning); }
    const std::vector<std::string>& GetImportWarnings() const { return importWarnings; }

private:
    friend class Object;
    Scene(Manager& m, const char* n) : Object(m, n) {}
    std::vector<std::string> importWarnings;
    template <class T> static T* At(const std::vector<T*>& v, int index)
    {
        return index >= 0 && index < (int)v.size() ? v[(size_t)index] : nullptr;
    }

    GlobalSettings globalSettings;
    Node* rootNode = nullptr;
    AnimStack* currentStack = nullptr;
    std::vector<Object*> members;
    std::vector<Node*> nodes;
    std::vector<Geometry*> geometries;
    std::vector<Light*> lights;
    std::vector<Camera*> cameras;
    std::vector<SurfaceMaterial*> materials;
    std::vector<Texture*> textures;
    std::vector<Deformer*> deformers;
    std::vector<Pose*> poses;
    std::vector<AnimStack*> animStacks;
};
} // namespace orvel::fbx
