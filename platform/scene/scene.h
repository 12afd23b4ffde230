#pragma once
// The scene: Objects (one per loaded file or built model), each with a tree of Nodes.
//
// Ownership: the Scene owns its Objects; an Object owns the Nodes it makes with CreateNode. A Node may
// also be constructed directly (Node(object, parent)); whoever constructs it owns it. Deleting a Node
// takes it out of its parent's children and leaves its own children without a parent, so that Nodes of
// different owners can be deleted in any order.
//
// What a provider (provider.h) fills in an Object when it loads a file: the file name, the status, the
// names of the file's animations, the point-cache range, the frame period, the change counter, the poses
// and the texture file names.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvel::scene
{
class Object;
class Scene;
class Material;

class Node
{
public:
    // A Node of `obj`, appended to the children of `parent` (none when null).
    Node(Object* obj, Node* parent);
    ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // The Object the Node belongs to.
    Object* object = nullptr;
    // What the Node carries, in the scene files' numbering (0 none, 3 skeleton, 4 mesh, 7 camera, 10 light).
    int nodeAttributeType = 0;
    void SetNodeAttributeType(int t) { nodeAttributeType = t; }

    Node* GetParent() const { return parent; }
    int GetChildCount() const { return (int)children.size(); }
    // Null past the end.
    Node* GetChild(int index) const;

    // The Node's materials by index (Object::SetMaterial), null where none is set.
    int GetMaterialCount() const { return (int)materials.size(); }
    Material* GetMaterial(int index) const;

    // The number of Nodes alive in the process (every constructor adds one, every destructor takes one).
    static int GetLiveNodeCount();

private:
    friend class Object;
    Node* parent = nullptr;
    std::vector<Node*> children;
    std::vector<Material*> materials;
};

class Object
{
public:
    enum Status : int
    {
        NOT_LOADED = 0, // nothing loaded, or the load failed
        LOADING = 1,    // a file was accepted and is being read
        LOADED = 2,     // the scene data is ready to draw
    };

    explicit Object(Scene* owner);
    ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    Scene* GetScene() const { return scene; }

    void SetFileName(const char* name) { fileName = name ? name : ""; }
    const std::string& GetFileName() const { return fileName; }
    void SetStatus(Status s) { status = s; }
    Status GetStatus() const { return status; }

    // The names of the file's animations; an animation index counts in this list.
    void SetAnimStackNames(const std::vector<std::string>& names) { animationNames = names; }
    int GetAnimationCount() const { return (int)animationNames.size(); }
    // "" for an index outside the list.
    const char* GetAnimationName(int index) const;

    // The time range, in seconds, that the object's point caches cover.
    void GetPointCache(double& start, double& stop) const
    {
        start = pointCacheStart;
        stop = pointCacheStop;
    }
    void SetPointCache(double start, double stop)
    {
        pointCacheStart = start;
        pointCacheStop = stop;
    }

    // The duration of one frame of the file, in seconds (0 until a file is loaded).
    void SetFramePeriod(double seconds) { framePeriod = seconds; }
    double GetFramePeriod() const { return framePeriod; }
    // Grows by one with every successful load, so that users of the Object see that it changed.
    void IncreaseChangeCounter() { ++changeCounter; }
    int GetChangeCounter() const { return changeCounter; }

    // Pose entries: the indices of the poses of the scene data, in the order they were added.
    void AddPose(int poseIndex) { poses.push_back(poseIndex); }
    const std::vector<int>& GetPoseArray() const { return poses; }

    // Relative file names of the scene's textures by texture id.
    void SetTextureFilenames(const std::map<uint32_t, std::string>& names) { textureFilenames = names; }
    const std::map<uint32_t, std::string>& GetTextureFilenames() const { return textureFilenames; }

    // A new Node owned by the Object, appended to `parent`'s children. A Node made without a parent
    // becomes the Object's root (the earlier root stays with the Object).
    Node* CreateNode(Node* parent);
    Node* GetRootNode() const { return root; }
    // The Nodes the Object made, in the order it made them.
    int GetNodeCount() const { return (int)nodes.size(); }
    Node* GetNode(int index) const;

    // Gives `node` the material at `index` (the list grows as needed). The material is not owned.
    void SetMaterial(Node* node, int index, Material* material);

    // Where the Object stands in the world: sixteen doubles, row-major, applied to column vectors (the
    // translation is m[3], m[7], m[11]). The identity at first.
    void SetGlobalTransform(const double* m);
    const std::array<double, 16>& GetGlobalTransform() const { return globalTransform; }

private:
    Scene* scene = nullptr;
    std::string fileName;
    Status status = NOT_LOADED;
    std::vector<std::string> animationNames;
    double pointCacheStart = 0.0;
    double pointCacheStop = 0.0;
    double framePeriod = 0.0;
    int changeCounter = 0;
    std::vector<int> poses;
    std::map<uint32_t, std::string> textureFilenames;
    std::vector<std::unique_ptr<Node>> nodes;
    Node* root = nullptr;
    std::array<double, 16> globalTransform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

class Scene
{
public:
    Scene() = default;
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // A new, empty Object owned by the scene. The registered provider, when there is one, gives it scene
    // data of its own at once (Provider::CreateScene), so that a file can be loaded into it.
    Object* AddObject();
    int GetObjectCount() const { return (int)objects.size(); }
    // Null past the end.
    Object* GetObject(int index) const;

private:
    std::vector<std::unique_ptr<Object>> objects;
};
} // namespace orvel::scene
