#pragma once
// The editor's scene provider: loads scene files into the scene model and writes scene Objects out as FBX
// files, and answers the scene library's questions about imported Objects from the model.
//
// One provider exists per run. Constructing it registers it with the scene library and makes sure the
// shared manager of the model exists; deleting it unregisters it, deletes the scene Nodes it made itself and
// destroys the shared manager with every model object.
//
// Ids and units of the operations:
// - Texture id: 1 + the index of a file texture among the file textures of its scene; 0 is no texture.
// - mat4d: the sixteen doubles of a model AMatrix (row vectors, translation at 12, 13, 14).
// - Times in seconds; a pose index that names no pose (such as -1) means no pose; an animation index counts in
//   the Object's animation names.
//
// Node mapping: every scene Node the provider hands out stands for one model node, in both directions.
// Nodes for children asked with GetChild are made by the provider itself and deleted with it; the root Node
// (CreateNodes) and the Nodes that the light and skin operations map are made by the Object
// (Object::CreateNode) and belong to it. A node whose parent is not mapped yet gets its ancestors mapped
// first.
//
// The operations of reading files, the scene queries, the mesh building and deformation and the writing of
// files live in their own source files (fbxsceneprovider_*.cpp).
#include "applications/aerochron/fbx/childread.h"
#include "applications/aerochron/fbx/fbxassimpreader.h"
#include "applications/aerochron/fbx/fbxmodel.h"
#include "platform/scene/provider.h"
#include "platform/scene/scene.h"
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace orvel::fbx
{
class FbxSceneProvider : public scene::Provider
{
public:
    FbxSceneProvider();
    virtual ~FbxSceneProvider();

    void CreateScene(scene::Object* object) override;
    bool Load(scene::Object* object, const char* fileNameUtf8) override;
    void Save(scene::BaseSceneRenderer* renderer, scene::Object* object, const char* fileName) override;
    uint32_t GetTextureFilename(void* material, const char* propertyName) override;
    scene::vec3d GetMaterialProperty(void* material, const char* colourProperty, const char* factorProperty) override;
    scene::mat4d GetGeometricTransform(scene::Node* node) override;
    int GetLightCount(scene::Object* object) override;
    int GetMaterialCount(scene::Node* node) override;
    void* GetMaterial(scene::Node* node, int index) override;
    int GetChildCount(scene::Node* node) override;
    scene::Node* GetChild(scene::Node* node, int index) override;
    int GetVertexCount(scene::Node* node) override;
    const double* GetControlPoints(scene::Node* node) override;
    void CopyVertices(scene::Node* node, int componentsPerVertex, double* vertices) override;
    void DeformMesh(scene::Node* node, crossplatform::Mesh* mesh, double time, int animationIndex,
                    const scene::mat4d* globalTransform, int poseIndex, double* vertices) override;
    scene::mat4d GetGlobalTransform(scene::Node* node, double time, int poseIndex,
                                    const scene::mat4d* parentGlobal) override;
    scene::mat4d GetPoseMatrix(scene::Object* object, int poseIndex, int nodeIndexInPose) override;
    bool HasDeformation(scene::Node* node) override;
    scene::Node* CreateNodes(scene::Object* object) override;
    scene::Node* GetLightNode(scene::Object* object, int lightIndex) override;
    int GetNodeAttributeType(scene::Node* node) override;
    void EmptyOperationA(void* a, void* b) override;
    int GetTextureCount(void* unused, scene::Object* object) override;
    void ReadTextureFilenames(void* unused, scene::Object* object) override;
    void EmptyOperationB(void* a, void* b, int c) override;
    crossplatform::MaterialInitStruct GetMaterialColours(scene::Node* node, int materialIndex) override;
    bool BuildMesh(crossplatform::RenderPlatform* platform, crossplatform::Mesh* mesh, scene::Node* node) override;
    void UpdateMeshVertices(scene::Node* node, crossplatform::Mesh* mesh, double* vertices) override;
    bool CreateLights(crossplatform::Light* light, scene::Node* node, int animationIndex) override;
    int ReadPoses(scene::Object* object) override;

    // The model node a Node stands for, the model scene of an Object, the Node of a model node: null when
    // there is none (nothing is added by asking).
    Node* GetFbxNode(scene::Node* node) const;
    Scene* GetFbxScene(scene::Object* object) const;
    scene::Node* GetSceneNode(Node* fbxNode) const;
    // The manager shared by all providers; null before the first provider and after the destruction of one.
    static Manager* GetManager() { return sharedManager; }

    // The parts of Load, for a caller that watches the child's read itself (the editor, which goes on with its
    // events meanwhile):
    // - whether the file opens as Load opens it (a regular file; a FIFO, a device or a folder is refused
    //   without waiting on it), with the reason when not;
    static bool CheckSceneFile(const std::string& fileName, std::string& why);
    // - the read that the child makes (Load's read, its result dropped), reporting its progress; it bounds the
    //   child's memory first (ChildMemoryBudget), so that a file that would need more is refused before the
    //   caller reads it;
    bool ReadSceneInChild(const std::string& fileName, const ChildProgress& progress);
    // - Load without the child's read, for a file whose read in a child came through.
    bool LoadReadOnce(scene::Object* object, const char* fileNameUtf8);
    // - LoadReadOnce in two halves, so that the read may run on another thread while the caller's events go
    //   on: the read (a new scene of the shared manager, or null with `error`; it prints nothing and touches
    //   nothing of the provider's, but the shared manager must make no other objects meanwhile), then, on the
    //   caller's thread, the end of the load with what it gave.
    Scene* ReadSceneForLoad(const std::string& fileName, const ChildProgress& progress, std::string& error);
    bool FinishLoadOf(scene::Object* object, const char* fileNameUtf8, Scene* read, const std::string& error);
    // The memory a child's read may take beyond what the process held: a floor and a share proportional to the
    // file's size, at most `cap` (0: three quarters of the machine's memory).
    struct ChildMemoryBudget
    {
        uint64_t floor = 1ull << 30;
        uint64_t perFileByte = 32;
        uint64_t cap = 0;
    };
    static ChildMemoryBudget& GetChildMemoryBudget();
    // The longest that Load lets the child read before it ends it and refuses the file, seconds.
    static constexpr double kChildReadTimeLimitSeconds = 600.0;

    // Load for bytes in memory: read as a file with the extension `format` ("" or null: the format the bytes
    // show), with `name` as the Object's file name and in the messages. As Load in all else.
    bool LoadFromMemory(scene::Object* object, const char* name, const void* data, size_t size, const char* format);
    // What the last load could not bring in although it succeeded (fbxassimpreader.h), one entry a thing; each
    // was also written to std::cerr. Empty after a load that brought in everything, and after a failed one.
    const std::vector<std::string>& GetLoadWarnings() const { return loadWarnings; }
    // What Load does to a scene it has read, once the Object holds it: axes and units converted, animation
    // names, point caches, poses, frame period and change counter (fbxsceneprovider_import.cpp).
    void PrepareScene(scene::Object* object);

protected:
    // The Node for a model node, made on first request: `registered` asks the Object to make it
    // (Object::CreateNode), otherwise the provider makes it. Ancestors without a Node are mapped first, in the
    // same form; a top node without a parent Node is made in `object` (null: the Object of the nearest mapped
    // ancestor; when there is none, no Node is made and null is returned).
    scene::Node* MapNode(Node* fbxNode, bool registered, scene::Object* object = nullptr);
    // Reads a file as Load does, into a new scene of the shared manager.
    Scene* ReadScene(const std::string& fileName, const ReadProgress& progress, std::string& error);
    // Starts a load: the Object takes the file's name and the loading state (false when it does not, or, with
    // `checkFile`, when the file does not open as Load opens it).
    bool BeginLoad(scene::Object* object, const std::string& fileName, bool checkFile);
    // Reads the file on this thread and ends the load with what the read gave.
    bool ReadAndFinishLoad(scene::Object* object, const std::string& fileName);
    // Ends a load: a read scene replaces the Object's and is prepared; a failed read is reported.
    bool FinishLoad(scene::Object* object, const std::string& name, Scene* read, const std::string& error);
    // Widens the Object's point-cache range by the caches of the scene's meshes (a cache that does not open
    // turns its deformer off).
    void ReadPointCaches(scene::Object* object, Scene* fbxScene);
    // The id of a texture (see above).
    static uint32_t TextureId(const Texture* texture);
    // A matrix of the model as the sixteen doubles of a mat4d, and back.
    static scene::mat4d ToMat4d(const AMatrix& m);
    static AMatrix FromMat4d(const scene::mat4d& m);
    // The skin deformation of DeformMesh: binds `vertices` (four doubles per control point of `mesh`, the mesh
    // of `node`) to the skins' link nodes at a time, with the node's global transform and a pose.
    void DeformSkins(scene::Node* node, Mesh* mesh, const AMatrix& global, double seconds, int poseIndex,
                     double* vertices);

    std::map<Node*, scene::Node*> nodesByFbxNode;
    std::map<scene::Node*, Node*> fbxNodesByNode;
    std::map<scene::Object*, Scene*> scenesByObject;
    std::map<uint32_t, std::string> textureFileNames;
    // The Nodes of nodesByFbxNode that the provider constructed itself and so deletes.
    std::set<scene::Node*> ownNodes;
    std::vector<std::string> loadWarnings;

private:
    static Manager* sharedManager;
};

// Makes the model's manager with its I/O settings "IOSRoot" and prints which import library the model is read
// with. Null, with a message, when the manager cannot be made.
Manager* CreateFbxManager();
} // namespace orvel::fbx
