// Writing Objects as FBX files: the Object's node tree, with the render meshes the scene renderer holds for its
// mesh Nodes, becomes a model scene that the scene writer writes as ASCII FBX (fbxexporter.h).
//
// The scene: a node "realroot" under the root stands for the Object's root Node, and a node named "" for each
// of its descendants; a mesh Node's node carries a mesh "mesh" (one control point per render-mesh vertex, the
// render mesh's triangles, a UV element "DiffuseUV" that maps the corners of every triangle to (0, 0), (1, 0),
// (1, 1), a material element "MaterialIndices" by polygon), flat shading and the Phong material
// "Polygon Material" in red. The library's world is in metres, Z up and right-handed: the scene is declared so
// and converted to centimetres, which scales "realroot" by 100 and leaves the data as it is.
//
// Every Save builds its scene afresh, so that saving an Object twice writes the same file twice; the new scene
// becomes the Object's scene, and the walked Nodes map to its nodes (nodesByFbxNode is left as it is).
#include "applications/aerochron/fbx/fbxexporter.h"
#include "applications/aerochron/fbx/fbxsceneprovider.h"
#include "platform/crossplatform/mesh.h"
#include "platform/scene/basescenerenderer.h"

#include <vector>

namespace orvel::fbx
{
namespace
{
// The render mesh's vertices and triangles into the model mesh.
void ExportMesh(const crossplatform::Mesh* renderMesh, Mesh* mesh)
{
    const int stride = renderMesh ? renderMesh->GetVertexStride() / 4 : 0;
    const int vertexCount = renderMesh ? renderMesh->GetVertexCount() : 0;
    const int indexCount = renderMesh ? renderMesh->GetIndexCount() : 0;
    std::vector<float> vertices(size_t(stride > 0 ? stride : 0) * size_t(vertexCount > 0 ? vertexCount : 0));
    std::vector<uint32_t> indices(size_t(indexCount > 0 ? indexCount : 0));
    if (renderMesh && (!vertices.empty() || !indices.empty()))
        renderMesh->GetVertices(vertices.empty() ? nullptr : vertices.data(), indices.empty() ? nullptr : indices.data());

    mesh->InitControlPoints(vertices.empty() ? 0 : vertexCount);
    Vector4* points = mesh->GetControlPoints();
    for (int i = 0; points && i < vertexCount; ++i)
    {
        const float* v = vertices.data() + size_t(i) * size_t(stride);
        points[i] = Vector4(v[0], v[1], v[2], 1.0);
    }

    if (mesh->GetLayerCount() == 0)
        mesh->CreateLayer();
    Layer* layer = mesh->GetLayer(0);
    LayerElementUV* uv = mesh->MakeElementUV("DiffuseUV");
    uv->SetMappingMode(MappingMode::ByPolygonVertex);
    uv->SetReferenceMode(ReferenceMode::IndexToDirect);
    layer->SetUVs(uv, TextureChannel::Diffuse);
    uv->GetDirectArray() = {Vector2(0, 0), Vector2(1, 0), Vector2(1, 1), Vector2(0, 1)};

    size_t triangles = 0;
    for (int s = 0; renderMesh && s < renderMesh->GetSubMeshCount(); ++s)
        if (const crossplatform::Mesh::SubMesh* sub = renderMesh->GetSubMesh(s))
            triangles += sub->triangleCount;
    std::vector<int>& uvIndex = uv->GetIndexArray();
    uvIndex.assign(3 * triangles, 0);

    size_t next = 0, corner = 0;
    for (int s = 0; renderMesh && s < renderMesh->GetSubMeshCount(); ++s)
    {
        const crossplatform::Mesh::SubMesh* sub = renderMesh->GetSubMesh(s);
        for (uint32_t t = 0; sub && t < sub->triangleCount && next + 3 <= indices.size(); ++t)
        {
            mesh->BeginPolygon(-1, -1, -1, false);
            for (int c = 0; c < 3; ++c)
            {
                mesh->AddPolygon(int(indices[next++]), -1);
                uvIndex[corner++] = c;
            }
            mesh->EndPolygon();
        }
    }
    // Sub-meshes that count more triangles than the indices hold: the UV indices end with the corners written,
    // as readers expect one per corner.
    uvIndex.resize(corner);
}
} // namespace

void FbxSceneProvider::Save(scene::BaseSceneRenderer* renderer, scene::Object* object, const char* fileName)
{
    if (!sharedManager || !object)
        return;
    Scene* fbxScene = Scene::Create(sharedManager, "Scene");
    scenesByObject[object] = fbxScene;
    fbxScene->GetGlobalSettings().SetSystemUnit(SystemUnit::m);
    const AxisSystem libraryAxes(AxisSystem::ZAxis, AxisSystem::ParityOdd, AxisSystem::RightHanded);
    fbxScene->GetGlobalSettings().SetAxisSystem(libraryAxes);

    Node* realRoot = Node::Create(fbxScene, "realroot");
    if (scene::Node* root = object->GetRootNode())
    {
        // Parents before children; a node is attached before its children are walked.
        std::vector<std::pair<scene::Node*, Node*>> walk{{root, realRoot}};
        while (!walk.empty())
        {
            auto [n, f] = walk.back();
            walk.pop_back();
            fbxNodesByNode[n] = f;
            if (n->nodeAttributeType == (int)AttributeType::Mesh)
            {
                Mesh* mesh = Mesh::Create(fbxScene, "mesh");
                LayerElementMaterial* materials = mesh->MakeElementMaterial("MaterialIndices");
                materials->SetMappingMode(MappingMode::ByPolygon);
                materials->SetReferenceMode(ReferenceMode::IndexToDirect);
                mesh->GetLayer(mesh->CreateLayer())->SetMaterials(materials);
                SurfacePhong* material = SurfacePhong::Create(fbxScene, "Polygon Material");
                material->FindProperty(material_property::DiffuseColor)->Set(Double3(1.0, 0.0, 0.0));
                ExportMesh(renderer ? renderer->GetMesh(n) : nullptr, mesh);
                f->SetNodeAttribute(mesh);
                f->SetShadingMode(Node::ShadingMode::Flat);
                f->AddMaterial(material);
            }
            std::vector<std::pair<scene::Node*, Node*>> children;
            for (int i = 0; i < n->GetChildCount(); ++i)
            {
                Node* child = Node::Create(sharedManager, "");
                f->AddChild(child);
                children.emplace_back(n->GetChild(i), f->GetChild(i));
            }
            walk.insert(walk.end(), children.rbegin(), children.rend());
        }
    }
    fbxScene->GetRootNode()->AddChild(realRoot);

    libraryAxes.ConvertScene(fbxScene);
    SystemUnit::cm.ConvertScene(fbxScene);
    WriteScene(sharedManager, fbxScene, fileName, -1, false);
}
} // namespace orvel::fbx
