/*
 * Keeps the tree of Scene, Object and Node, along with the provider and scene folder shared by the
 * whole run. A Scene owns its Objects and an Object owns its Nodes in one flat list; the links
 * between parent and child are plain pointers that Node's constructor and destructor keep in step.
 * Lookups by index return null, or an empty name, when the index is out of range.
 */
#include "platform/scene/scene.h"
#include "platform/scene/provider.h"
#include <algorithm>
#include <atomic>

namespace orvel::scene
{
namespace
{
std::atomic<int> liveNodes{0};
Provider* registeredProvider = nullptr;
std::string scenePath;
} // namespace

void SetProvider(Provider* provider)
{
    // Only the pointer is kept, so the provider must stay alive until another one or null is set.
    registeredProvider = provider;
}

Provider* GetProvider()
{
    return registeredProvider;
}

void SetScenePathUtf8(const char* path)
{
    scenePath = path ? path : "";
}

std::string GetScenePathUtf8()
{
    return scenePath;
}

Node::Node(Object* obj, Node* p) : object(obj), parent(p)
{
    ++liveNodes;
    if (parent)
        parent->children.push_back(this);
}

Node::~Node()
{
    --liveNodes;
    if (parent)
    {
        auto& siblings = parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    // Children are not deleted here, only cut loose, so that their own destructors do not reach
    // into a parent that is gone.
    for (Node* child : children)
        child->parent = nullptr;
}

Node* Node::GetChild(int index) const
{
    if (index < 0 || index >= (int)children.size())
        return nullptr;
    return children[(size_t)index];
}

Material* Node::GetMaterial(int index) const
{
    if (index < 0 || index >= (int)materials.size())
        return nullptr;
    return materials[(size_t)index];
}

int Node::GetLiveNodeCount()
{
    return liveNodes.load();
}

Object::Object(Scene* owner) : scene(owner) {}

Object::~Object()
{
    // Children first, so that no Node outlives a parent it still points to while the list unwinds.
    while (!nodes.empty())
        nodes.pop_back();
}

const char* Object::GetAnimationName(int index) const
{
    if (index < 0 || index >= (int)animationNames.size())
        return "";
    return animationNames[(size_t)index].c_str();
}

Node* Object::CreateNode(Node* parent)
{
    nodes.push_back(std::make_unique<Node>(this, parent));
    Node* n = nodes.back().get();
    // A Node without a parent becomes the root. An earlier root stays in the list but is no longer
    // the one `root` points to.
    if (!parent)
        root = n;
    return n;
}

Node* Object::GetNode(int index) const
{
    if (index < 0 || index >= (int)nodes.size())
        return nullptr;
    return nodes[(size_t)index].get();
}

void Object::SetMaterial(Node* node, int index, Material* material)
{
    if (!node || index < 0)
        return;
    // Slots skipped over are filled with null: index 2 on an empty list gives null, null,
    // material. DrawMesh replaces such a null with material 0.
    if ((size_t)index >= node->materials.size())
        node->materials.resize((size_t)index + 1, nullptr);
    node->materials[(size_t)index] = material;
}

void Object::SetGlobalTransform(const double* m)
{
    if (!m)
        return;
    // Reads exactly 16 doubles, so the caller's array must hold that many; a null pointer leaves
    // the old transform in place.
    std::copy(m, m + 16, globalTransform.begin());
}

Scene::~Scene()
{
    objects.clear();
}

Object* Scene::AddObject()
{
    objects.push_back(std::make_unique<Object>(this));
    Object* o = objects.back().get();
    // The Object is already in the list when the provider is called. With no provider registered
    // it is returned without scene data.
    if (Provider* p = GetProvider())
        p->CreateScene(o);
    return o;
}

Object* Scene::GetObject(int index) const
{
    if (index < 0 || index >= (int)objects.size())
        return nullptr;
    return objects[(size_t)index].get();
}
} // namespace orvel::scene
