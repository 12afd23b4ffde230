/*
 * Draws the Objects of a scene from two sources: meshes built on demand while walking the
 * provider's node tree, and meshes that callers asked for through InitializeMesh. Both kinds sit
 * in `meshes`, keyed by Node, and end in DrawMesh. Render picks the technique and pass, reduces
 * the environment cube to one texel and fills the frame's constants; DrawMesh then adds the values
 * of each mesh and sub-mesh to the same record. RestoreDeviceObjects has to run first, since
 * Render returns at once without a platform or an effect.
 */
#include "platform/scene/basescenerenderer.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"
#include "platform/crossplatform/viewstruct.h"
#include "platform/scene/material.h"
#include "platform/scene/provider.h"
#include "platform/scene/scene.h"
#include <vector>

namespace orvel::scene
{
namespace
{
constexpr const char* kEffectName = "scene";
// The mean of the environment is taken over a mip no wider than this.
constexpr int kMeanMaxSize = 64;
constexpr float kDefaultDiffuse = 0.8f;

void Store(float out[4], const math::Vector3& v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = 0.0f;
}

// An Object's placement (row-major, for column vectors) as a row-vector matrix.
math::Matrix4x4 PlacementOf(const Object* o)
{
    math::Matrix4x4 m;
    const auto& g = o->GetGlobalTransform();
    // Swapping the indices transposes the matrix: g[3], the x translation at row 0 and column 3,
    // lands in m(3, 0), the row where row vectors expect it.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m(c, r) = (float)g[(size_t)(4 * r + c)];
    return m;
}

// A provider matrix (row vectors, translation in row 3) as a float matrix of the same convention.
math::Matrix4x4 FromMat4d(const mat4d& d)
{
    math::Matrix4x4 m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = (float)d.m[i];
    return m;
}
} // namespace

BaseSceneRenderer::BaseSceneRenderer(Scene* s) : scene(s) {}

BaseSceneRenderer::~BaseSceneRenderer()
{
    // Inside a destructor the virtual call runs this class's own version, so an override in a
    // derived class has to be called from that class's destructor.
    InvalidateDeviceObjects();
}

void BaseSceneRenderer::RestoreDeviceObjects(crossplatform::RenderPlatform* platform)
{
    if (platform == renderPlatform)
        return;
    // This must come before the new platform is stored, because it sets renderPlatform to null
    // after freeing what the old one made.
    InvalidateDeviceObjects();
    renderPlatform = platform;
    if (!renderPlatform)
        return;
    constants.RestoreDeviceObjects(renderPlatform);
    environmentMean = renderPlatform->CreateTexture("scene environment mean");
    environmentMean->EnsureTexture2DSizeAndFormat(renderPlatform, 1, 1, crossplatform::RGBA_32_FLOAT, true);
    RecompileShaders();
}

void BaseSceneRenderer::InvalidateDeviceObjects()
{
    delete effect;
    effect = nullptr;
    constants.InvalidateDeviceObjects();
    delete environmentMean;
    environmentMean = nullptr;
    // The entries themselves stay, with their materials and flags, so a node whose build failed is
    // not tried again after a restore either.
    for (auto& [node, entry] : meshes)
        if (entry.mesh)
            entry.mesh->InvalidateDeviceObjects();
    // With the platform forgotten, a later restore with the same one gets past the early return in
    // RestoreDeviceObjects and makes the resources again.
    renderPlatform = nullptr;
}

void BaseSceneRenderer::RecompileShaders()
{
    delete effect;
    effect = nullptr;
    if (!renderPlatform)
        return;
    // If no effect comes back, `effect` stays null and Render draws nothing. A new effect has to
    // be linked to the constants again.
    effect = renderPlatform->CreateEffect(kEffectName);
    if (effect)
        constants.LinkToEffect(effect, "SceneConstants");
}

crossplatform::Mesh* BaseSceneRenderer::InitializeMesh(Node* node, bool recreate)
{
    if (!node)
        return nullptr;
    MeshEntry& entry = meshes[node];
    if (!entry.mesh || recreate)
    {
        // Resets the whole entry, so the provider flags and materials go with the old mesh.
        // Pointers returned earlier for this Node dangle after a recreate.
        entry = MeshEntry();
        entry.mesh = std::make_unique<crossplatform::Mesh>(renderPlatform);
    }
    return entry.mesh.get();
}

crossplatform::Mesh* BaseSceneRenderer::GetMesh(Node* node) const
{
    auto it = meshes.find(node);
    return it == meshes.end() ? nullptr : it->second.mesh.get();
}

Material* BaseSceneRenderer::GetOrCreateMaterial(uint32_t id, const crossplatform::MaterialInitStruct& description,
                                                 const std::vector<std::string>& textureNames)
{
    // On the first request operator[] adds an empty slot, which is then filled. The Material lives
    // on the heap, so its address holds while other ids are added.
    std::unique_ptr<Material>& m = materials[id];
    if (!m)
        m = std::make_unique<Material>(id, description, textureNames);
    return m.get();
}

void BaseSceneRenderer::UpdateEnvironmentMean(crossplatform::DeviceContext& ctx, crossplatform::Texture* cube)
{
    if (!cube || !cube->IsValid() || !cube->IsCubemap() || cube->GetWidth() <= 0)
    {
        // Render binds this texture whether or not there is a cube, so it is cleared to black;
        // otherwise the mean of an earlier frame would go on lighting the scene.
        renderPlatform->ClearTexture(ctx, environmentMean, crossplatform::Float4{0.0f, 0.0f, 0.0f, 1.0f});
        return;
    }
    crossplatform::EffectTechnique* technique = effect->GetTechniqueByName("environment_mean");
    if (!technique)
        return;
    // Steps down until the mip is at most kMeanMaxSize wide or the last one is reached. A cube 512
    // wide goes 512, 256, 128, 64 and stops at mip 3, with environmentSize 64; with only two mips
    // it stops at mip 1, with 256.
    int mip = 0;
    while (mip + 1 < cube->GetMipCount() && (cube->GetWidth() >> mip) > kMeanMaxSize)
        ++mip;
    SceneConstants& c = constants;
    c.environmentMip = mip;
    c.environmentSize = cube->GetWidth() >> mip > 0 ? cube->GetWidth() >> mip : 1;
    effect->SetTexture(ctx, "environmentFaces", cube);
    effect->SetUnorderedAccessView(ctx, "environmentMeanImage", environmentMean);
    effect->SetConstantBuffer(ctx, &constants);
    effect->Apply(ctx, technique, 0);
    renderPlatform->DispatchCompute(ctx, 1, 1, 1);
    effect->Unapply(ctx);
    effect->UnbindTextures(ctx);
}

template <class MaterialOf>
void BaseSceneRenderer::DrawMesh(crossplatform::DeviceContext& ctx, crossplatform::Mesh* mesh,
                                 const math::Matrix4x4& world, MaterialOf materialOf)
{
    if (!mesh || mesh->GetIndexCount() == 0)
        return;
    const crossplatform::ViewStruct& view = ctx.viewStruct;
    SceneConstants& c = constants;
    c.world = world;
    c.worldViewProj = crossplatform::MakeWorldViewProjMatrix(world, view.view, view.proj);
    auto draw = [&](int subMesh, const Material* m) {
        // Fallback in two steps: material 0 when the sub-mesh has none, then kDefaultDiffuse for
        // each channel when that is null too.
        if (!m)
            m = materialOf(0);
        for (int k = 0; k < 3; ++k)
            c.diffuse[k] = m ? m->GetDescription().diffuseColour[k] : kDefaultDiffuse;
        c.diffuse[3] = 1.0f;
        // The record is shared by all draws, so it is handed over again for each sub-mesh, after
        // the diffuse colour has been written and before the pass is applied.
        effect->SetConstantBuffer(ctx, &constants);
        effect->Apply(ctx, litTechnique, litPass);
        mesh->Draw(ctx, subMesh);
        effect->Unapply(ctx);
    };
    if (mesh->GetSubMeshCount() == 0)
    {
        draw(-1, materialOf(0));
        return;
    }
    for (int k = 0; k < mesh->GetSubMeshCount(); ++k)
        if (mesh->GetSubMesh(k))
            draw(k, materialOf(k));
}

void BaseSceneRenderer::RenderProviderMesh(crossplatform::DeviceContext& ctx, Node* node,
                                           const math::Matrix4x4& placement)
{
    Provider* provider = GetProvider();
    MeshEntry& entry = meshes[node];
    // The entry of a failed build keeps its unfilled mesh, so this flag, not the mesh pointer, is
    // what stops a later frame from drawing it.
    if (entry.buildFailed)
        return;
    if (!entry.mesh)
    {
        entry.fromProvider = true;
        entry.mesh = std::make_unique<crossplatform::Mesh>(renderPlatform);
        if (!provider->BuildMesh(renderPlatform, entry.mesh.get(), node))
        {
            entry.buildFailed = true;
            return;
        }
        // At least one material is read even when the count is 0, so that material 0 exists for
        // the fallback in DrawMesh.
        const int count = provider->GetMaterialCount(node);
        for (int k = 0; k < (count > 0 ? count : 1); ++k)
            entry.materials.push_back(std::make_unique<Material>((uint32_t)k, provider->GetMaterialColours(node, k),
                                                                 std::vector<std::string>{}));
    }
    const mat4d global = provider->GetGlobalTransform(node, 0.0, -1, nullptr);
    if (provider->HasDeformation(node))
    {
        const int n = provider->GetVertexCount(node);
        if (n > 0)
        {
            // A fresh copy of the undeformed points is taken every frame, because DeformMesh works
            // in the buffer it is given. At four doubles per point, 1000 points need 4000 doubles.
            std::vector<double> vertices((size_t)n * 4u);
            provider->CopyVertices(node, 4, vertices.data());
            provider->DeformMesh(node, entry.mesh.get(), 0.0, 0, &global, -1, vertices.data());
        }
    }
    // With row vectors the leftmost matrix acts first: geometric transform, then global transform,
    // then placement. Another order would put the mesh elsewhere.
    const math::Matrix4x4 world =
        FromMat4d(provider->GetGeometricTransform(node)) * FromMat4d(global) * placement;
    DrawMesh(ctx, entry.mesh.get(), world, [&entry](int k) -> const Material* {
        return k >= 0 && k < (int)entry.materials.size() ? entry.materials[(size_t)k].get() : nullptr;
    });
}

void BaseSceneRenderer::RenderProviderNodes(crossplatform::DeviceContext& ctx, Object* object,
                                            const math::Matrix4x4& placement)
{
    Provider* provider = GetProvider();
    if (!provider)
        return;
    // A stack in place of recursion, so the depth of the tree does not use up the call stack. A
    // node is handled before its children, and a child's whole subtree before the next sibling.
    std::vector<Node*> pending;
    if (Node* root = provider->CreateNodes(object))
        pending.push_back(root);
    while (!pending.empty())
    {
        Node* node = pending.back();
        pending.pop_back();
        if (provider->GetNodeAttributeType(node) == 4)
            RenderProviderMesh(ctx, node, placement);
        // Children in reverse, so that they are drawn in their order.
        for (int i = provider->GetChildCount(node) - 1; i >= 0; --i)
            if (Node* child = provider->GetChild(node, i))
                pending.push_back(child);
    }
}

void BaseSceneRenderer::Render(crossplatform::DeviceContext& ctx, const PhysicalLightRenderData& light)
{
    if (!renderPlatform || !effect || !scene)
        return;
    // The technique and pass are kept in members because DrawMesh reads them for each draw; both
    // must be set before the loop over the Objects.
    litTechnique = effect->GetTechniqueByName("lit");
    if (!litTechnique)
        return;
    litPass = ctx.viewStruct.depthReversed ? "reversed_depth" : "forward_depth";

    UpdateEnvironmentMean(ctx, light.diffuseCubemap);
    SceneConstants& c = constants;
    Store(c.dirToSun, light.dirToSun);
    Store(c.sunColour, light.sunColour);
    Store(c.cameraPosition, ctx.viewStruct.cam_pos);
    // Bound only after UpdateEnvironmentMean, which writes this texture and may end by unbinding
    // the effect's textures.
    effect->SetTexture(ctx, "environmentMean", environmentMean);

    for (int i = 0; i < scene->GetObjectCount(); ++i)
    {
        Object* object = scene->GetObject(i);
        const math::Matrix4x4 placement = PlacementOf(object);
        if (object->GetStatus() == Object::LOADED)
            RenderProviderNodes(ctx, object, placement);
        for (int n = 0; n < object->GetNodeCount(); ++n)
        {
            Node* node = object->GetNode(n);
            // Looked up with find, since operator[] would add an empty entry for each Node without
            // a mesh. Provider meshes are skipped because the tree walk above is what draws them.
            auto it = meshes.find(node);
            if (it == meshes.end() || it->second.fromProvider)
                continue;
            DrawMesh(ctx, it->second.mesh.get(), placement,
                     [node](int k) -> const Material* { return node->GetMaterial(k); });
        }
    }
    effect->UnbindTextures(ctx);
}
} // namespace orvel::scene
