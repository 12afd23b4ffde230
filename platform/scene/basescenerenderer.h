#pragma once
// The scene renderer: draws the Objects of a scene as lit solid meshes among the depth elements of a frame,
// into the current render target and its depth (ordinary or reversed, as the view record says).
//
//   BaseSceneRenderer renderer(&scene);
//   renderer.RestoreDeviceObjects(platform);
//   renderer.Render(ctx, PhysicalLightRenderData{environmentCube, directionToSun, sunColour});
//
// What it draws, for each Object of the scene in order:
// - when the Object is loaded (status LOADED), its node tree through the registered provider: from
//   CreateNodes down by GetChildCount and GetChild; every mesh node (attribute type 4) gets a render mesh that
//   BuildMesh fills once (a node whose build fails is not tried again), is placed by its geometric transform,
//   then its global transform at time 0 (no pose), then the Object's placement, is deformed every frame with
//   DeformMesh when HasDeformation says so, and draws sub-mesh k with the node's material k
//   (GetMaterialColours, read once);
// - every mesh made with InitializeMesh for one of the Object's Nodes, placed by the Object's placement, sub-mesh
//   k with the Node's material k (Object::SetMaterial).
// A sub-mesh whose material is missing takes material 0; without that, a diffuse of 0.8 grey. A mesh without
// sub-mesh records is drawn whole with material 0.
//
// Lighting, per pixel: diffuse x (sun colour x max(N.L, 0) + the mean colour of the environment cube), the mean
// weighing each texel by the solid angle it covers (no cube: black). Both faces of a triangle are lit, each with
// the normal turned towards the viewer; a mesh without normals is lit with its face normals. The output is
// linear radiance with alpha 1.
#include "platform/crossplatform/effect.h"
#include "platform/crossplatform/materialinitstruct.h"
#include "platform/crossplatform/mesh.h"
#include "platform/math/matrix4x4.h"
#include "platform/math/vector3.h"
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvel::crossplatform
{
class RenderPlatform;
class Texture;
struct DeviceContext;
} // namespace orvel::crossplatform

namespace orvel::scene
{
class Scene;
class Object;
class Node;
class Material;

// The light a frame gives the scene: the environment cube (null: none), the unit direction towards the sun
// and the sun's colour (irradiance on a surface facing it).
struct PhysicalLightRenderData
{
    crossplatform::Texture* diffuseCubemap = nullptr;
    math::Vector3 dirToSun{0.0f, 0.0f, 1.0f};
    math::Vector3 sunColour{1.0f, 1.0f, 1.0f};
};

// The constant record of the effect "scene" (block "SceneConstants", std140). Matrices are as the view record
// holds them (row vectors: a point p maps to p M).
struct SceneConstants
{
    static constexpr int bindingIndex = 5;
    math::Matrix4x4 worldViewProj; // 0
    math::Matrix4x4 world;         // 64
    float diffuse[4];              // 128: rgb of the material
    float dirToSun[4];             // 144: xyz, unit
    float sunColour[4];            // 160: rgb
    float cameraPosition[4];       // 176: xyz, metres
    int environmentMip;            // 192: the mip of the environment cube that the mean is taken over
    int environmentSize;           // 196: its width in texels
    int pad[2];                    // 200
};
static_assert(sizeof(SceneConstants) == 208, "SceneConstants is 208 bytes");

class BaseSceneRenderer
{
public:
    explicit BaseSceneRenderer(Scene* scene);
    virtual ~BaseSceneRenderer();
    BaseSceneRenderer(const BaseSceneRenderer&) = delete;
    BaseSceneRenderer& operator=(const BaseSceneRenderer&) = delete;

    // Takes the platform and makes the GPU resources (nothing more when it is the platform already held);
    // null frees them.
    virtual void RestoreDeviceObjects(crossplatform::RenderPlatform* platform);
    // Frees the GPU resources and forgets the platform; meshes keep their data and are drawn again after the
    // next restore. Safe to call more than once.
    virtual void InvalidateDeviceObjects();
    // Loads the effect again.
    virtual void RecompileShaders();

    Scene* GetScene() const { return scene; }
    crossplatform::RenderPlatform* GetRenderPlatform() const { return renderPlatform; }

    // The render mesh of a Node, made (empty) when the Node has none; with `recreate`, a mesh it had is
    // replaced by a new empty one. The renderer owns it; the caller fills it (Mesh::Initialize). Null for a
    // null Node.
    crossplatform::Mesh* InitializeMesh(Node* node, bool recreate);
    // The render mesh of a Node (made by InitializeMesh, or built from the provider), or null.
    crossplatform::Mesh* GetMesh(Node* node) const;
    // The material of that id, made from the description and texture names on first request (later requests
    // return it unchanged). The renderer owns it.
    Material* GetOrCreateMaterial(uint32_t id, const crossplatform::MaterialInitStruct& description,
                                  const std::vector<std::string>& textureNames = {});

    // Draws the scene (see above).
    virtual void Render(crossplatform::DeviceContext& ctx, const PhysicalLightRenderData& light);

private:
    struct MeshEntry
    {
        std::unique_ptr<crossplatform::Mesh> mesh;
        bool fromProvider = false;
        bool buildFailed = false;
        // The node's materials as the provider gave them (provider meshes only).
        std::vector<std::unique_ptr<Material>> materials;
    };

    void UpdateEnvironmentMean(crossplatform::DeviceContext& ctx, crossplatform::Texture* cube);
    void RenderProviderNodes(crossplatform::DeviceContext& ctx, Object* object, const math::Matrix4x4& placement);
    void RenderProviderMesh(crossplatform::DeviceContext& ctx, Node* node, const math::Matrix4x4& placement);
    // Draws each sub-mesh with its material's diffuse colour (materialOf(k) may be null).
    template <class MaterialOf>
    void DrawMesh(crossplatform::DeviceContext& ctx, crossplatform::Mesh* mesh, const math::Matrix4x4& world,
                  MaterialOf materialOf);

    Scene* scene = nullptr;
    crossplatform::RenderPlatform* renderPlatform = nullptr;
    crossplatform::Effect* effect = nullptr;
    crossplatform::ConstantBuffer<SceneConstants> constants;
    crossplatform::Texture* environmentMean = nullptr;
    std::map<Node*, MeshEntry> meshes;
    std::map<uint32_t, std::unique_ptr<Material>> materials;
    // The pass of the frame being drawn.
    crossplatform::EffectTechnique* litTechnique = nullptr;
    const char* litPass = nullptr;
};
} // namespace orvel::scene
