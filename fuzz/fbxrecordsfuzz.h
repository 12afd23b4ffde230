#pragma once
// The checks that the FBX record fuzz target runs on every input, shared with the test that runs its seed
// corpus in the normal build. Returns an empty string when every check held, and otherwise which one failed.
//
// The bytes are read by the node-record reader: a refused file leaves no records and gives a reason; a read
// file stays within the reader's bounds (nesting, record count, array elements). What was read is then added
// to a small scene (a mesh node "quad", with a blend-shape channel "lift" of two targets, and a light node
// "spot" beside it, named as the seeds name their models), as a load does with what assimp leaves out: every
// pose entry names a node of the scene, every vertex-cache map names only existing control points or none, and
// the channel's full weights are numbers.
#include "applications/aerochron/fbx/fbxmodel.h"
#include "applications/aerochron/fbx/fbxrecordimport.h"
#include "applications/aerochron/fbx/fbxrecords.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fbxrecordsfuzz
{
// The memory of the tree as the reader's budget counts it (it counts at least this much).
inline bool WithinBounds(const std::vector<orvel::fbx::Record>& records, int depth, uint64_t& bytes)
{
    using orvel::fbx::RecordLimits;
    if (depth > RecordLimits::kMaxDepth)
        return false;
    for (const auto& r : records)
    {
        bytes += RecordLimits::kRecordCost + r.name.size();
        for (const auto& v : r.values)
            bytes += RecordLimits::kValueCost + v.text.size() + v.array.size() * RecordLimits::kElementCost;
        if (!WithinBounds(r.children, depth + 1, bytes))
            return false;
    }
    return true;
}

inline std::string Check(const uint8_t* data, size_t size)
{
    using namespace orvel::fbx;
    std::vector<Record> top;
    std::string error;
    std::vector<std::string> warnings;
    if (!ReadFbxRecords(data, size, top, error, {}, &warnings))
    {
        if (!top.empty())
            return "a refused file left records";
        if (error.empty())
            return "a refused file gave no reason";
        return "";
    }
    for (const std::string& w : warnings)
        if (w.find("was left out: ") == std::string::npos)
            return "a warning does not say what was left out and why";
    uint64_t bytes = 0;
    if (!WithinBounds(top, 1, bytes) || bytes > RecordLimits::MemoryBudget(size))
        return "a read file exceeds the reader's bounds";
    // The read of a load, which keeps only the arrays it uses, takes the same file with the same records.
    std::vector<Record> selective;
    if (!ReadFbxRecords(data, size, selective, error, RecordsAssimpLeavesOut()))
        return "the read of a load refused a file that the full read took";
    if (selective.size() != top.size())
        return "the read of a load found other records";

    Manager* manager = Manager::Create();
    if (!manager)
        return "";
    Scene* scene = Scene::Create(manager, "Scene");
    Node* quad = Node::Create(scene, "quad");
    Mesh* mesh = Mesh::Create(scene, "quad");
    mesh->InitControlPoints(4);
    for (int i = 0; i < 4; ++i)
        mesh->SetControlPointAt(Vector4(i & 1, i >> 1, 0, 1), i);
    quad->SetNodeAttribute(mesh);
    BlendShape* blendShape = BlendShape::Create(scene, "morph");
    BlendShapeChannel* lift = BlendShapeChannel::Create(scene, "lift");
    for (double weight : {50.0, 100.0})
    {
        Shape* target = Shape::Create(scene, "lift");
        target->InitControlPoints(4);
        lift->AddTargetShape(target, weight);
    }
    blendShape->AddBlendShapeChannel(lift);
    mesh->AddDeformer(blendShape);
    scene->GetRootNode()->AddChild(quad);
    Node* spot = Node::Create(scene, "spot");
    Light* light = Light::Create(scene, "spot");
    light->SetLightType(Light::Type::Spot);
    spot->SetNodeAttribute(light);
    scene->GetRootNode()->AddChild(spot);

    AddRecordsAssimpLeavesOut(scene, top, "");
    std::string failure;
    for (int p = 0; p < scene->GetPoseCount() && failure.empty(); ++p)
        for (int i = 0; i < scene->GetPose(p)->GetCount(); ++i)
        {
            Node* n = scene->GetPose(p)->GetNode(i);
            if (n != quad && n != spot)
                failure = "a pose entry names a node the scene does not have";
        }
    for (int d = 0; d < mesh->GetDeformerCount(DeformerType::VertexCache) && failure.empty(); ++d)
    {
        auto* cache = static_cast<VertexCacheDeformer*>(mesh->GetDeformer(d, DeformerType::VertexCache));
        const std::vector<int>& map = cache->GetCachePointMap();
        if (!map.empty() && map.size() != 4u)
            failure = "a vertex-cache map does not cover the mesh";
        for (int m : map)
            if (m < -1)
                failure = "a vertex-cache map names a cache point below -1";
    }
    for (int k = 0; k < 2 && failure.empty(); ++k)
        if (!std::isfinite(lift->GetTargetShapeFullWeights()[k]))
            failure = "a full weight is not a number";
    // The curves evaluate anywhere.
    for (double t : {-1.0, 0.0, 0.5, 1e6})
    {
        Time time;
        time.SetSecondDouble(t);
        for (int s = 0; s < scene->GetAnimStackCount(); ++s)
            (void)light->FindProperty("Color")->EvaluateDouble3(time, scene->GetAnimStack(s));
    }
    manager->Destroy();
    return failure;
}
} // namespace fbxrecordsfuzz
