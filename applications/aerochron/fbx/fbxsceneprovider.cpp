// The provider's life cycle, the node mapping and the node-tree operations.
#include "applications/aerochron/fbx/fbxsceneprovider.h"
#include <assimp/version.h>
#include <cstdio>
#include <iostream>
#include <vector>

namespace orvel::fbx
{
// Destroying any provider destroys the manager and sets this back to null, and the next
// constructor then makes a new one.
Manager* FbxSceneProvider::sharedManager = nullptr;

Manager* CreateFbxManager()
{
    Manager* manager = Manager::Create();
    if (!manager)
    {
        std::printf("Error: Unable to create FBX Manager!\n");
        return nullptr;
    }
    std::printf("Scene import library assimp %u.%u.%u\n", aiGetVersionMajor(), aiGetVersionMinor(),
                aiGetVersionRevision());
    manager->SetIOSettings(IOSettings::Create(manager, "IOSRoot"));
    return manager;
}

FbxSceneProvider::FbxSceneProvider()
{
    scene::SetProvider(this);
    // A failed creation leaves the pointer null with the provider still registered, so loading and
    // saving test it first, and the next provider constructed tries again.
    if (!sharedManager)
        sharedManager = CreateFbxManager();
    if (!sharedManager)
        std::cerr << "Unable to create the FBX manager\n";
}

FbxSceneProvider::~FbxSceneProvider()
{
    scene::SetProvider(nullptr);
    // Only the Nodes made here: the others belong to their Objects, which delete them.
    for (scene::Node* n : ownNodes)
        delete n;
    ownNodes.clear();
    nodesByFbxNode.clear();
    if (sharedManager)
        sharedManager->Destroy();
    sharedManager = nullptr;
}

Node* FbxSceneProvider::GetFbxNode(scene::Node* node) const
{
    auto it = fbxNodesByNode.find(node);
    return it == fbxNodesByNode.end() ? nullptr : it->second;
}

// Null covers both an Object that has no entry and an entry stored as null by CreateScene when its
// scene could not be made.
Scene* FbxSceneProvider::GetFbxScene(scene::Object* object) const
{
    auto it = scenesByObject.find(object);
    return it == scenesByObject.end() ? nullptr : it->second;
}

scene::Node* FbxSceneProvider::GetSceneNode(Node* fbxNode) const
{
    auto it = nodesByFbxNode.find(fbxNode);
    return it == nodesByFbxNode.end() ? nullptr : it->second;
}

scene::Node* FbxSceneProvider::MapNode(Node* fbxNode, bool registered, scene::Object* object)
{
    if (!fbxNode)
        return nullptr;
    // A mapped node keeps its first Node, so `registered` and `object` matter only on the first
    // request.
    if (scene::Node* known = GetSceneNode(fbxNode))
        return known;
    // The unmapped chain from this node up to the first mapped ancestor (or the top), mapped top down. A loop
    // cannot occur: the model refuses to make one.
    std::vector<Node*> chain{fbxNode};
    scene::Node* parent = nullptr;
    for (Node* a = fbxNode->GetParent(); a; a = a->GetParent())
    {
        // The assignment is meant: if the walk ends without a break, the last lookup has left
        // `parent` null and the chain reaches the top node.
        if ((parent = GetSceneNode(a)))
            break;
        chain.push_back(a);
    }
    // The Object of a mapped ancestor takes precedence over the argument, which keeps a tree
    // within one Object.
    scene::Object* owner = parent ? parent->object : object;
    if (!owner)
        return nullptr;
    // The chain was gathered child first. With A mapped, B under A and C under B, asking for C
    // gives {C, B}; the reverse walk makes B under A's Node, then C under B's, and the last one
    // made is the result.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    {
        scene::Node* n = nullptr;
        if (registered)
            n = owner->CreateNode(parent);
        else
        {
            n = new scene::Node(owner, parent);
            // The destructor deletes exactly this set, so a Node made by Object::CreateNode must
            // not enter it or it would be deleted twice.
            ownNodes.insert(n);
        }
        nodesByFbxNode[*it] = n;
        fbxNodesByNode[n] = *it;
        parent = n;
    }
    return parent;
}

uint32_t FbxSceneProvider::TextureId(const Texture* texture)
{
    if (!texture || !dynamic_cast<const FileTexture*>(texture) || !texture->GetScene())
        return 0;
    const Scene* s = texture->GetScene();
    uint32_t id = 0;
    for (int i = 0; i < s->GetTextureCount(); ++i)
    {
        const Texture* t = s->GetTexture(i);
        if (!dynamic_cast<const FileTexture*>(t))
            continue;
        // Counted after the filter, so other textures take no id: in a scene holding file, other,
        // file, the last one gets 2.
        ++id;
        if (t == texture)
            return id;
    }
    return 0;
}

// The elements are copied in storage order without transposing, so FromMat4d gives back the same
// matrix.
scene::mat4d FbxSceneProvider::ToMat4d(const AMatrix& m)
{
    scene::mat4d out;
    for (int i = 0; i < 16; ++i)
        out.m[i] = m.Data()[i];
    return out;
}

AMatrix FbxSceneProvider::FromMat4d(const scene::mat4d& m)
{
    AMatrix out;
    for (int i = 0; i < 16; ++i)
        out.Data()[i] = m.m[i];
    return out;
}

void FbxSceneProvider::CreateScene(scene::Object* object)
{
    Scene* s = Scene::Create(sharedManager, "Scene");
    // Replaces the Object's previous entry; the earlier scene is not destroyed here.
    scenesByObject[object] = s;
    if (!s)
        std::cerr << "Error: Unable to create FBX scene!\n";
}

int FbxSceneProvider::GetChildCount(scene::Node* node)
{
    Node* n = GetFbxNode(node);
    return n ? n->GetChildCount() : 0;
}

scene::Node* FbxSceneProvider::GetChild(scene::Node* node, int index)
{
    Node* n = GetFbxNode(node);
    // With no Object passed, the owner comes from the nearest ancestor in nodesByFbxNode; if there
    // is none, the result is null.
    return n ? MapNode(n->GetChild(index), false) : nullptr;
}

scene::Node* FbxSceneProvider::CreateNodes(scene::Object* object)
{
    Scene* s = GetFbxScene(object);
    Node* root = s ? s->GetRootNode() : nullptr;
    if (!root)
        return nullptr;
    // Repeated calls for one scene return the same root Node, while a newly loaded scene has
    // another root and gets a new one.
    if (scene::Node* known = GetSceneNode(root))
        return known;
    scene::Node* n = object->CreateNode(nullptr);
    nodesByFbxNode[root] = n;
    fbxNodesByNode[n] = root;
    return n;
}

// The result is 0 both for an unmapped Node and for one without an attribute.
int FbxSceneProvider::GetNodeAttributeType(scene::Node* node)
{
    Node* n = GetFbxNode(node);
    NodeAttribute* a = n ? n->GetNodeAttribute() : nullptr;
    return a ? (int)a->GetAttributeType() : 0;
}

void FbxSceneProvider::EmptyOperationA(void*, void*) {}

void FbxSceneProvider::EmptyOperationB(void*, void*, int) {}
} // namespace orvel::fbx
