/*
 * Builds a scene with its root node and sorts each object that joins it into the list of its kind.
 * The general member list and the lists by kind hold the same pointers: lookups by name walk the
 * first, while access by kind and index uses the others. The unit constants and the axis accessors
 * serve the conversion of whole scenes.
 */
#include "applications/aerochron/fbx/fbxscene.h"
#include "applications/aerochron/fbx/fbxanimation.h"
#include "applications/aerochron/fbx/fbxdeformer.h"
#include "applications/aerochron/fbx/fbxmaterial.h"
#include "applications/aerochron/fbx/fbxnode.h"
#include "applications/aerochron/fbx/fbxpose.h"

namespace orvel::fbx
{
// Sizes in centimetres: going from Foot to m, a scene is scaled by 30.48 / 100 = 0.3048.
const SystemUnit SystemUnit::mm(0.1);
const SystemUnit SystemUnit::cm(1.0);
const SystemUnit SystemUnit::dm(10.0);
const SystemUnit SystemUnit::m(100.0);
const SystemUnit SystemUnit::km(100000.0);
const SystemUnit SystemUnit::Inch(2.54);
const SystemUnit SystemUnit::Foot(30.48);
const SystemUnit SystemUnit::Yard(91.44);
const SystemUnit SystemUnit::Mile(160934.4);

int AxisSystem::GetUpVector(int& sign) const
{
    sign = up < 0 ? -1 : 1;
    return up < 0 ? -up : up;
}

int AxisSystem::GetFrontVector(int& sign) const
{
    sign = front < 0 ? -1 : 1;
    return front < 0 ? -front : front;
}

Scene* Scene::Create(Manager* manager, const char* name)
{
    Scene* s = CreateIn<Scene>(manager, nullptr, name);
    if (s)
        s->rootNode = Node::Create(s, "RootNode");
    return s;
}

void Scene::AddMember(Object* o)
{
    // An object stays in the first scene it joined, which also keeps it from being listed twice.
    if (!o || o->scene || o->GetManager() != GetManager() || o == this)
        return;
    o->scene = this;
    members.push_back(o);
    // The first cast that fits decides, so an object enters at most one list by kind; one that
    // fits none is still found through members.
    if (auto* n = dynamic_cast<Node*>(o))
        nodes.push_back(n);
    else if (auto* g = dynamic_cast<Geometry*>(o))
        geometries.push_back(g);
    else if (auto* l = dynamic_cast<Light*>(o))
        lights.push_back(l);
    else if (auto* c = dynamic_cast<Camera*>(o))
        cameras.push_back(c);
    else if (auto* m = dynamic_cast<SurfaceMaterial*>(o))
        materials.push_back(m);
    else if (auto* t = dynamic_cast<Texture*>(o))
        textures.push_back(t);
    else if (auto* d = dynamic_cast<Deformer*>(o))
        deformers.push_back(d);
    else if (auto* p = dynamic_cast<Pose*>(o))
        poses.push_back(p);
    else if (auto* a = dynamic_cast<AnimStack*>(o))
        animStacks.push_back(a);
}

AnimStack* Scene::FindAnimStack(const char* stackName) const
{
    return FindMember<AnimStack>(stackName);
}

void Scene::FillAnimStackNameArray(std::vector<std::string>& names) const
{
    names.clear();
    for (AnimStack* s : animStacks)
        names.push_back(s->GetName());
}
} // namespace orvel::fbx
