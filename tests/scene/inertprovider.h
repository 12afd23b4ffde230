/*
 * Answers each provider call without keeping any state: counts are 0, pointers null, flags false,
 * matrices identity, and void operations leave their arguments untouched. The answers agree with
 * one another, so code walking a node tree finds no root, no children and no materials. A derived
 * class has to override calls that belong together, since a root from CreateNodes still has no
 * children while GetChildCount gives 0.
 */
#pragma once
// A provider whose every operation does nothing and gives "nothing there"; tests derive from it and
// override what they look at.
#include "platform/scene/provider.h"

namespace orvel::test
{
class InertProvider : public scene::Provider
{
public:
    virtual ~InertProvider() = default;

    using Node = scene::Node;
    using Object = scene::Object;
    using mat4d = scene::mat4d;

    void CreateScene(Object*) override {}
    bool Load(Object*, const char*) override { return false; }
    void Save(scene::BaseSceneRenderer*, Object*, const char*) override {}
    uint32_t GetTextureFilename(void*, const char*) override { return 0; }
    scene::vec3d GetMaterialProperty(void*, const char*, const char*) override { return {}; }
    // Identity rather than a zero matrix, which would collapse all points onto the origin.
    mat4d GetGeometricTransform(Node*) override { return mat4d::Identity(); }
    int GetLightCount(Object*) override { return 0; }
    int GetMaterialCount(Node*) override { return 0; }
    void* GetMaterial(Node*, int) override { return nullptr; }
    int GetChildCount(Node*) override { return 0; }
    Node* GetChild(Node*, int) override { return nullptr; }
    int GetVertexCount(Node*) override { return 0; }
    const double* GetControlPoints(Node*) override { return nullptr; }
    // The output buffer is not written, which fits a vertex count of 0; a class that reports
    // vertices must fill it.
    void CopyVertices(Node*, int, double*) override {}
    void DeformMesh(Node*, crossplatform::Mesh*, double, int, const mat4d*, int, double*) override {}
    mat4d GetGlobalTransform(Node*, double, int, const mat4d*) override { return mat4d::Identity(); }
    mat4d GetPoseMatrix(Object*, int, int) override { return mat4d::Identity(); }
    // A class that returns true here needs its own DeformMesh, as the one above moves nothing.
    bool HasDeformation(Node*) override { return false; }
    Node* CreateNodes(Object*) override { return nullptr; }
    Node* GetLightNode(Object*, int) override { return nullptr; }
    int GetNodeAttributeType(Node*) override { return 0; }
    void EmptyOperationA(void*, void*) override {}
    int GetTextureCount(void*, Object*) override { return 0; }
    void ReadTextureFilenames(void*, Object*) override {}
    void EmptyOperationB(void*, void*, int) override {}
    crossplatform::MaterialInitStruct GetMaterialColours(Node*, int) override { return {}; }
    bool BuildMesh(crossplatform::RenderPlatform*, crossplatform::Mesh*, Node*) override { return false; }
    void UpdateMeshVertices(Node*, crossplatform::Mesh*, double*) override {}
    bool CreateLights(crossplatform::Light*, Node*, int) override { return false; }
    int ReadPoses(Object*) override { return 0; }
};
} // namespace orvel::test
