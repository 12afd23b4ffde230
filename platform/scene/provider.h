#pragma once
// The provider interface through which the scene library reaches scene files and the contents of imported
// scenes, the registration of the one provider of a run, and the folder of scene files.
//
// A provider ties the library's Objects and Nodes to scene data of its own. The library, the renderers
// and the editor call it operation by operation: loading and saving files, walking an Object's node tree,
// reading transforms, poses, materials, textures and lights, and building and deforming render meshes.
//
// The interface has exactly these thirty operations, in this order, and no virtual destructor: a provider
// is always deleted through its own type (the destructor here is protected so that nobody deletes one
// through the interface).
#include "platform/crossplatform/materialinitstruct.h"
#include <cstdint>
#include <string>

namespace orvel::crossplatform
{
class RenderPlatform;
class Mesh;
class Light;
} // namespace orvel::crossplatform

namespace orvel::scene
{
class Object;
class Node;
class BaseSceneRenderer;

// Sixteen doubles of an affine transform, four rows of four, applied to row vectors: the translation is the
// fourth row (m[12], m[13], m[14]). A value-initialised mat4d is all zero; Identity() gives the identity.
struct mat4d
{
    double m[16];

    static mat4d Identity()
    {
        return mat4d{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
    }
};

struct vec3d
{
    double x, y, z;
};

class Provider
{
public:
    Provider() = default;
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;

    // Gives the Object scene data of its own (a second call replaces the first).
    virtual void CreateScene(Object* object) = 0;
    // Reads a file (UTF-8 name) into the Object's scene data; true when it was read and prepared.
    virtual bool Load(Object* object, const char* fileNameUtf8) = 0;
    // Writes the Object's node tree, with the render meshes the renderer holds for its nodes, to a file.
    virtual void Save(BaseSceneRenderer* renderer, Object* object, const char* fileName) = 0;
    // The id of the texture on a material's property (0: none); `material` is what GetMaterial returns.
    virtual uint32_t GetTextureFilename(void* material, const char* propertyName) = 0;
    // A material's colour property times its factor property.
    virtual vec3d GetMaterialProperty(void* material, const char* colourProperty, const char* factorProperty) = 0;
    virtual mat4d GetGeometricTransform(Node* node) = 0;
    virtual int GetLightCount(Object* object) = 0;
    virtual int GetMaterialCount(Node* node) = 0;
    // An opaque handle of the node's material at the index, null past the end.
    virtual void* GetMaterial(Node* node, int index) = 0;
    // The number of direct children of the node.
    virtual int GetChildCount(Node* node) = 0;
    // The Node that stands for the node's child at the index (the same Node on every call).
    virtual Node* GetChild(Node* node, int index) = 0;
    // The number of control points of the node's mesh; 0 without a mesh.
    virtual int GetVertexCount(Node* node) = 0;
    // The control points of the node's mesh, four doubles each (x, y, z, w); null without a mesh.
    virtual const double* GetControlPoints(Node* node) = 0;
    // Copies the control points into `vertices`, `componentsPerVertex` (3 or 4) doubles per point.
    virtual void CopyVertices(Node* node, int componentsPerVertex, double* vertices) = 0;
    // Deforms `vertices` (four doubles per control point) at `time` seconds and, with a mesh, draws them.
    virtual void DeformMesh(Node* node, crossplatform::Mesh* mesh, double time, int animationIndex,
                            const mat4d* globalTransform, int poseIndex, double* vertices) = 0;
    // The node's transform to the scene at `time` seconds, from the pose when it holds the node.
    virtual mat4d GetGlobalTransform(Node* node, double time, int poseIndex, const mat4d* parentGlobal) = 0;
    virtual mat4d GetPoseMatrix(Object* object, int poseIndex, int nodeIndexInPose) = 0;
    virtual bool HasDeformation(Node* node) = 0;
    // The Node that stands for the root of the Object's scene data; it is the Object's root Node.
    virtual Node* CreateNodes(Object* object) = 0;
    virtual Node* GetLightNode(Object* object, int lightIndex) = 0;
    // The attribute of the node in the scene files' numbering: 0 none or unknown, 3 skeleton, 4 mesh, 7 camera,
    // 10 light, ...
    virtual int GetNodeAttributeType(Node* node) = 0;
    virtual void EmptyOperationA(void* a, void* b) = 0;
    virtual int GetTextureCount(void* unused, Object* object) = 0;
    // Hands the Object the file names of every texture of its scene data, by texture id.
    virtual void ReadTextureFilenames(void* unused, Object* object) = 0;
    virtual void EmptyOperationB(void* a, void* b, int c) = 0;
    virtual crossplatform::MaterialInitStruct GetMaterialColours(Node* node, int materialIndex) = 0;
    // Builds the render mesh of a mesh node; false when there is nothing to build.
    virtual bool BuildMesh(crossplatform::RenderPlatform* platform, crossplatform::Mesh* mesh, Node* node) = 0;
    // Puts `vertices` (four doubles per control point) into the render mesh that BuildMesh made.
    virtual void UpdateMeshVertices(Node* node, crossplatform::Mesh* mesh, double* vertices) = 0;
    // Fills the light from the node's light; false when the node has none.
    virtual bool CreateLights(crossplatform::Light* light, Node* node, int animationIndex) = 0;
    // Gives the Object one pose entry per pose of its scene data; returns their number.
    virtual int ReadPoses(Object* object) = 0;

protected:
    ~Provider() = default;
};

// The provider of the run: registered by the provider itself, null when none is.
void SetProvider(Provider* provider);
Provider* GetProvider();

// The folder where the user's scene files are looked for (UTF-8). Null sets "".
void SetScenePathUtf8(const char* path);
std::string GetScenePathUtf8();
} // namespace orvel::scene
