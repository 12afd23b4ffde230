#pragma once
// A scene provider with one editor Object whose model scene the tests fill directly: a mesh node under the
// root, link nodes for skins, an animation stack "Take" with one layer whose curves animate blend-shape
// weights at time 0.
#include "applications/aerochron/fbx/fbxsceneprovider.h"
#include <memory>
#include <vector>

namespace orvel::test
{
class MeshProvider : public fbx::FbxSceneProvider
{
  public:
    using FbxSceneProvider::ToMat4d;

    // Stand-ins of the scene queries: a node's animated global transform (no pose), its geometric transform
    // and, for every material, the diffuse colour `diffuse`.
    scene::mat4d GetGlobalTransform(scene::Node* n, double seconds, int, const scene::mat4d*) override
    {
        fbx::Time t;
        t.SetSecondDouble(seconds);
        fbx::Node* f = GetFbxNode(n);
        return ToMat4d(f ? f->EvaluateGlobalTransform(t) : fbx::AMatrix());
    }
    scene::mat4d GetGeometricTransform(scene::Node* n) override
    {
        fbx::Node* f = GetFbxNode(n);
        if (!f)
            return scene::mat4d::Identity();
        const auto set = fbx::Node::PivotSet::Source;
        return ToMat4d(fbx::AMatrix(f->GetGeometricTranslation(set), f->GetGeometricRotation(set),
                                    f->GetGeometricScaling(set)));
    }
    crossplatform::MaterialInitStruct GetMaterialColours(scene::Node*, int) override
    {
        crossplatform::MaterialInitStruct m{};
        for (int k = 0; k < 3; ++k)
            m.diffuseColour[k] = diffuse[k];
        return m;
    }

    float diffuse[3] = {0.8f, 0.8f, 0.8f};
};

struct MeshScene
{
    MeshProvider provider;
    scene::Scene editorScene;
    scene::Object* object = nullptr;
    fbx::Scene* model = nullptr;
    fbx::Node* meshNode = nullptr;
    fbx::Mesh* mesh = nullptr;
    fbx::AnimLayer* layer = nullptr;
    scene::Node* root = nullptr;
    scene::Node* node = nullptr;

    // A mesh of the given control points (w = 1) and triangles (three control-point indices each).
    MeshScene(const std::vector<fbx::Vector4>& points, const std::vector<int>& corners)
    {
        object = editorScene.AddObject();
        object->SetAnimStackNames({"Take"});
        model = provider.GetFbxScene(object);
        fbx::AnimStack* stack = fbx::AnimStack::Create(model, "Take");
        layer = fbx::AnimLayer::Create(model, "Base");
        stack->AddLayer(layer);
        meshNode = fbx::Node::Create(model, "mesh");
        mesh = fbx::Mesh::Create(model, "mesh");
        meshNode->SetNodeAttribute(mesh);
        model->GetRootNode()->AddChild(meshNode);
        mesh->InitControlPoints((int)points.size());
        int i = 0;
        for (const fbx::Vector4& p : points)
            mesh->SetControlPointAt(p, i++);
        for (size_t t = 0; t + 2 < corners.size(); t += 3)
        {
            mesh->BeginPolygon();
            for (size_t c = 0; c < 3; ++c)
                mesh->AddPolygon(corners[t + c]);
            mesh->EndPolygon();
        }
        root = provider.CreateNodes(object);
        node = provider.GetChild(root, 0);
    }

    // A node under the root (a bone), at a translation and rotation (degrees).
    fbx::Node* AddNode(const char* name, const fbx::Double3& translation, const fbx::Double3& rotation = {})
    {
        fbx::Node* n = fbx::Node::Create(model, name);
        n->SetLclTranslation(translation);
        n->SetLclRotation(rotation);
        model->GetRootNode()->AddChild(n);
        return n;
    }

    // A blend-shape channel of a new or the first blend shape, its targets given as offsets from the control
    // points with their full weights, and its weight at time 0 on the layer.
    fbx::BlendShapeChannel* AddChannel(std::initializer_list<std::pair<fbx::Vector4, double>> targets,
                                       double weight)
    {
        fbx::BlendShape* b =
            static_cast<fbx::BlendShape*>(mesh->GetDeformer(0, fbx::DeformerType::BlendShape));
        if (!b)
        {
            b = fbx::BlendShape::Create(model, "shapes");
            mesh->AddDeformer(b);
        }
        fbx::BlendShapeChannel* c = fbx::BlendShapeChannel::Create(model, "channel");
        b->AddBlendShapeChannel(c);
        for (const auto& [offset, full] : targets)
        {
            fbx::Shape* s = fbx::Shape::Create(model, "target");
            s->InitControlPoints(mesh->GetControlPointsCount());
            for (int i = 0; i < mesh->GetControlPointsCount(); ++i)
                s->SetControlPointAt(
                    mesh->GetControlPointAt(i) + fbx::Vector4(offset[0], offset[1], offset[2], 0.0), i);
            c->AddTargetShape(s, full);
        }
        SetWeight(c, weight);
        return c;
    }
    void SetWeight(fbx::BlendShapeChannel* c, double weight)
    {
        fbx::AnimCurve* curve = c->GetDeformPercentProperty()->GetCurve(layer, nullptr, true);
        curve->KeyClear();
        curve->KeyAdd(fbx::Time(), (float)weight);
    }

    // The control points as the four doubles per point that DeformMesh takes.
    std::vector<double> Vertices() const
    {
        std::vector<double> v((size_t)mesh->GetControlPointsCount() * 4u);
        for (int i = 0; i < mesh->GetControlPointsCount(); ++i)
            for (int k = 0; k < 4; ++k)
                v[(size_t)i * 4 + (size_t)k] = mesh->GetControlPointAt(i)[k];
        return v;
    }
};
} // namespace orvel::test
