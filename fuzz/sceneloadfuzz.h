#pragma once
// The checks that the scene-load fuzz target runs on every input, shared with the test that runs its seed
// corpus in the normal build. Returns an empty string when every check held, and otherwise which one failed.
//
// The first byte picks the format the rest is read as: even "fbx", 1 mod 4 "obj", 3 mod 4 none (assimp
// recognises the format from the bytes). The rest is loaded into an Object that holds an earlier scene.
// A failed load leaves status 0 and the earlier scene untouched; a successful one leaves a loaded Object whose
// scene is Z up in centimetres or metres, whose meshes name only control points and materials they have,
// whose skins weigh only control points of their mesh, and which the provider's questions (node tree,
// transforms at two times, materials, lights, textures) answer without harm.
#include "applications/aerochron/fbx/fbxsceneprovider.h"
#include "platform/crossplatform/light.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sceneloadfuzz
{
inline const char* FormatOf(uint8_t selector)
{
    if (selector % 2 == 0)
        return "fbx";
    return selector % 4 == 1 ? "obj" : "";
}

inline std::string CheckModel(orvel::fbx::Scene* s)
{
    using namespace orvel::fbx;
    if (s->GetGlobalSettings().GetAxisSystem() != AxisSystem(3, 2, 0))
        return "a loaded scene is not Z up";
    const double unit = s->GetGlobalSettings().GetSystemUnit().GetScaleFactor();
    if (unit != 1.0 && unit != 100.0)
        return "a loaded scene is neither in centimetres nor in metres";
    for (int i = 0; i < s->GetNodeCount(); ++i)
    {
        Node* n = s->GetNode(i);
        Mesh* mesh = n->GetMesh();
        if (!mesh)
            continue;
        const int points = mesh->GetControlPointsCount();
        for (int v : mesh->GetPolygonVertices())
            if (v < 0 || v >= points)
                return "a polygon names a control point its mesh does not have";
        for (int p = 0; p < mesh->GetPolygonCount(); ++p)
            if (mesh->GetPolygonSize(p) != 3)
                return "a polygon is not a triangle";
        const LayerElementMaterial* materials = mesh->GetElementMaterial();
        if (!materials || (int)materials->GetIndexArray().size() != mesh->GetPolygonCount())
            return "the material element does not give every polygon a material";
        for (int m : materials->GetIndexArray())
            if (m < 0 || m >= n->GetMaterialCount())
                return "a polygon names a material its node does not have";
        if (const LayerElementNormal* normals = mesh->GetElementNormal())
            if ((int)normals->GetDirectArray().size() != points)
                return "normals by control point do not match the control points";
        if (const LayerElementUV* uvs = mesh->GetElementUV())
            if ((int)uvs->GetDirectArray().size() != points)
                return "UVs by control point do not match the control points";
        for (int d = 0; d < mesh->GetDeformerCount(DeformerType::Skin); ++d)
        {
            auto* skin = static_cast<Skin*>(mesh->GetDeformer(d, DeformerType::Skin));
            for (int c = 0; c < skin->GetClusterCount(); ++c)
            {
                Cluster* cluster = skin->GetCluster(c);
                for (int k = 0; k < cluster->GetControlPointIndicesCount(); ++k)
                    if (cluster->GetControlPointIndices()[k] < 0 || cluster->GetControlPointIndices()[k] >= points)
                        return "a cluster weighs a control point its mesh does not have";
            }
        }
    }
    return "";
}

// Asks the provider what the scene library asks of a loaded Object.
inline void Walk(orvel::fbx::FbxSceneProvider& provider, orvel::scene::Object* o)
{
    using namespace orvel;
    std::vector<scene::Node*> pending{provider.CreateNodes(o)};
    while (!pending.empty())
    {
        scene::Node* n = pending.back();
        pending.pop_back();
        if (!n)
            continue;
        for (double t : {0.0, 1.5})
            (void)provider.GetGlobalTransform(n, t, -1, nullptr);
        (void)provider.GetGeometricTransform(n);
        for (int m = 0; m < provider.GetMaterialCount(n); ++m)
            (void)provider.GetMaterialColours(n, m);
        if (provider.GetNodeAttributeType(n) == 10)
        {
            crossplatform::Light light;
            provider.CreateLights(&light, n, 0);
            (void)light.GetRed(0.5);
            (void)light.GetConeAngle(0.5);
        }
        for (int i = 0; i < provider.GetChildCount(n); ++i)
            pending.push_back(provider.GetChild(n, i));
    }
    for (int i = 0; i < provider.GetLightCount(o); ++i)
        (void)provider.GetLightNode(o, i);
    provider.ReadTextureFilenames(nullptr, o);
}

inline std::string Check(const uint8_t* data, size_t size)
{
    using namespace orvel;
    if (size == 0)
        return "";
    fbx::FbxSceneProvider provider;
    scene::Scene editor;
    scene::Object* o = editor.AddObject();
    fbx::Scene* before = provider.GetFbxScene(o);
    fbx::Node* marker = fbx::Node::Create(before, "earlier");
    before->GetRootNode()->AddChild(marker);
    o->SetStatus(scene::Object::LOADED);

    const bool ok = provider.LoadFromMemory(o, "input", data + 1, size - 1, FormatOf(data[0]));
    if (!ok)
    {
        if (o->GetStatus() != scene::Object::NOT_LOADED)
            return "a failed load did not leave status 0";
        if (provider.GetFbxScene(o) != before || before->GetRootNode()->GetChildCount() != 1 ||
            before->GetRootNode()->GetChild(0) != marker)
            return "a failed load touched the earlier scene";
        if (o->GetChangeCounter() != 0)
            return "a failed load counted as a change";
        return "";
    }
    if (o->GetStatus() != scene::Object::LOADED || o->GetChangeCounter() != 1)
        return "a load that succeeded did not leave a loaded Object";
    fbx::Scene* s = provider.GetFbxScene(o);
    if (!s || s == before)
        return "a load that succeeded did not hand over a new scene";
    if (!(o->GetFramePeriod() > 0.0) || !std::isfinite(o->GetFramePeriod()))
        return "a loaded Object has no frame period";
    const std::string model = CheckModel(s);
    if (!model.empty())
        return model;
    Walk(provider, o);
    return "";
}
} // namespace sceneloadfuzz
