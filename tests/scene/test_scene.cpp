/*
 * Exercises the scene data model on its own: Scenes own Objects, Objects own Nodes, and Materials
 * are attached to Nodes by index. Each test builds a fresh local Scene where it needs one, drives
 * it through the public calls and reads the result back. Three things outlive a single test: the
 * registered provider, the scene path and the count of live Nodes. The tests therefore put the
 * first two back to empty and compare the third with a starting value instead of zero.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "inertprovider.h"
#include "platform/scene/material.h"
#include "platform/scene/provider.h"
#include "platform/scene/scene.h"

using namespace orvel::scene;

namespace
{
// A provider that records the Objects it was asked to give scene data.
class RecordingProvider final : public orvel::test::InertProvider
{
public:
    std::vector<Object*> created;
    void CreateScene(Object* o) override { created.push_back(o); }
};
} // namespace

TEST(SceneProviderRegistration, AddObjectAsksTheRegisteredProviderForSceneDataAndWorksWithoutOne)
{
    Scene scene;
    // The registration is global, so a provider left behind by an earlier test in the same process
    // would stop this one here.
    ASSERT_EQ(GetProvider(), nullptr);
    Object* before = scene.AddObject();
    ASSERT_NE(before, nullptr);

    RecordingProvider provider;
    SetProvider(&provider);
    EXPECT_EQ(GetProvider(), &provider);
    Object* o = scene.AddObject();
    // Must run before the local provider is destroyed, or the global registration would dangle. No
    // ASSERT stands between the two SetProvider calls, because a fatal failure returns early and
    // would skip this one.
    SetProvider(nullptr);
    scene.AddObject();

    ASSERT_EQ(provider.created.size(), 1u);
    EXPECT_EQ(provider.created[0], o);
    EXPECT_EQ(scene.GetObjectCount(), 3);
    EXPECT_EQ(scene.GetObject(1), o);
    EXPECT_EQ(scene.GetObject(3), nullptr);
    EXPECT_EQ(o->GetScene(), &scene);
}

TEST(ScenePath, KeepsTheFolderAndTakesNullAsEmpty)
{
    SetScenePathUtf8("Media/Scènes");
    EXPECT_EQ(GetScenePathUtf8(), "Media/Scènes");
    // Null clears the path, which also leaves the global setting empty for later tests.
    SetScenePathUtf8(nullptr);
    EXPECT_EQ(GetScenePathUtf8(), "");
}

TEST(SceneObject, NodesMadeWithoutParentBecomeTheRootAndOthersJoinTheirParent)
{
    Scene scene;
    Object* o = scene.AddObject();
    EXPECT_EQ(o->GetRootNode(), nullptr);
    Node* root = o->CreateNode(nullptr);
    Node* a = o->CreateNode(root);
    Node* b = o->CreateNode(root);
    Node* c = o->CreateNode(a);
    EXPECT_EQ(o->GetRootNode(), root);
    EXPECT_EQ(root->GetChildCount(), 2);
    EXPECT_EQ(root->GetChild(0), a);
    EXPECT_EQ(root->GetChild(1), b);
    EXPECT_EQ(root->GetChild(2), nullptr);
    EXPECT_EQ(c->GetParent(), a);
    EXPECT_EQ(c->object, o);
    // Counts the whole tree, root, a, b and c, whereas the root's child count of 2 covers direct
    // children only.
    EXPECT_EQ(o->GetNodeCount(), 4);

    // A second parentless Node is the new root; the first stays with the Object.
    Node* root2 = o->CreateNode(nullptr);
    EXPECT_EQ(o->GetRootNode(), root2);
    EXPECT_EQ(o->GetNode(0), root);
}

// Nodes of different owners (the Object's and one constructed directly) may go in either order: the one left
// holds no pointer to the one gone, and every Node is freed once.
TEST(SceneObject, NodesOfDifferentOwnersCanBeDeletedInEitherOrder)
{
    for (bool objectFirst : {false, true})
    {
        SCOPED_TRACE(objectFirst ? "object first" : "own Node first");
        // The count covers every Node in the process, so only differences from this baseline mean
        // anything.
        const int liveBefore = Node::GetLiveNodeCount();
        auto scene = std::make_unique<Scene>();
        Object* o = scene->AddObject();
        Node* root = o->CreateNode(nullptr);
        auto own = std::make_unique<Node>(o, root);   // a Node constructed by someone else, under the root
        // The chain root, own, grandChild alternates owners, so whichever side goes first has both
        // a parent link and a child link to clear in the other.
        Node* grandChild = o->CreateNode(own.get()); // and an Object's Node under that one
        EXPECT_EQ(Node::GetLiveNodeCount(), liveBefore + 3);
        EXPECT_EQ(root->GetChild(0), own.get());
        EXPECT_EQ(grandChild->GetParent(), own.get());

        if (objectFirst)
        {
            // Takes the Object with its two Nodes, root and grandChild, so of the three only own
            // stays alive.
            scene.reset();
            EXPECT_EQ(Node::GetLiveNodeCount(), liveBefore + 1);
            EXPECT_EQ(own->GetParent(), nullptr);
            EXPECT_EQ(own->GetChildCount(), 0);
            own.reset();
        }
        else
        {
            // Deleting a parent detaches its children and does not delete them: grandChild lives
            // on without a parent until the Scene frees it.
            own.reset();
            EXPECT_EQ(root->GetChildCount(), 0);
            EXPECT_EQ(grandChild->GetParent(), nullptr);
            scene.reset();
        }
        EXPECT_EQ(Node::GetLiveNodeCount(), liveBefore);
    }
}

TEST(SceneObject, KeepsWhatALoadSets)
{
    Scene scene;
    Object* o = scene.AddObject();
    EXPECT_EQ(o->GetStatus(), Object::NOT_LOADED);
    o->SetStatus(Object::LOADED);
    EXPECT_EQ((int)o->GetStatus(), 2);
    o->SetFileName("a/b.fbx");
    EXPECT_EQ(o->GetFileName(), "a/b.fbx");

    o->SetAnimStackNames({"Take 001", "Walk"});
    EXPECT_EQ(o->GetAnimationCount(), 2);
    EXPECT_STREQ(o->GetAnimationName(1), "Walk");
    // With two names the valid indices are 0 and 1; outside them the result is an empty string,
    // not null, which EXPECT_STREQ would tell apart.
    EXPECT_STREQ(o->GetAnimationName(2), "");
    EXPECT_STREQ(o->GetAnimationName(-1), "");

    // Start away from zero, so that the zeros below prove the call wrote both values even though
    // no point cache was set.
    double start = 1, stop = 1;
    o->GetPointCache(start, stop);
    EXPECT_EQ(start, 0.0);
    EXPECT_EQ(stop, 0.0);
    o->SetPointCache(-0.5, 2.0);
    o->GetPointCache(start, stop);
    EXPECT_EQ(start, -0.5);
    EXPECT_EQ(stop, 2.0);

    o->SetFramePeriod(1.0 / 24.0);
    EXPECT_DOUBLE_EQ(o->GetFramePeriod(), 1.0 / 24.0);
    o->IncreaseChangeCounter();
    o->IncreaseChangeCounter();
    EXPECT_EQ(o->GetChangeCounter(), 2);

    o->AddPose(0);
    o->AddPose(3);
    EXPECT_EQ(o->GetPoseArray(), (std::vector<int>{0, 3}));
    o->SetTextureFilenames({{1, "wood.png"}, {2, "stone.png"}});
    EXPECT_EQ(o->GetTextureFilenames().at(2), "stone.png");
}

TEST(SceneObject, GlobalTransformIsCopiedAndStartsAsTheIdentity)
{
    Scene scene;
    Object* o = scene.AddObject();
    EXPECT_EQ(o->GetGlobalTransform()[0], 1.0);
    EXPECT_EQ(o->GetGlobalTransform()[3], 0.0);
    EXPECT_EQ(o->GetGlobalTransform()[15], 1.0);
    double m[16] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7, 0, 0, 0, 1};
    o->SetGlobalTransform(m);
    // Changing the caller's array afterwards must not reach the Object: element 3 still reads 5.
    m[3] = 100;
    EXPECT_EQ(o->GetGlobalTransform()[3], 5.0);
    EXPECT_EQ(o->GetGlobalTransform()[11], 7.0);
    // Null is ignored and does not reset to the identity, where element 7 would be 0 instead of 6.
    o->SetGlobalTransform(nullptr);
    EXPECT_EQ(o->GetGlobalTransform()[7], 6.0);
}

TEST(SceneObject, SetMaterialGrowsTheNodesListAndIgnoresBadArguments)
{
    Scene scene;
    Object* o = scene.AddObject();
    Node* n = o->CreateNode(nullptr);
    // Lives on the stack and is destroyed before the Scene, so the Node may only borrow the
    // pointer.
    Material m(1, orvel::crossplatform::MaterialInitStruct{}, {});
    // Setting index 2 on an empty list grows it to three entries, with 0 and 1 left null.
    o->SetMaterial(n, 2, &m);
    EXPECT_EQ(n->GetMaterialCount(), 3);
    EXPECT_EQ(n->GetMaterial(0), nullptr);
    EXPECT_EQ(n->GetMaterial(2), &m);
    EXPECT_EQ(n->GetMaterial(3), nullptr);
    o->SetMaterial(n, -1, &m);
    o->SetMaterial(nullptr, 0, &m);
    EXPECT_EQ(n->GetMaterialCount(), 3);
}

TEST(SceneMaterial, KeepsItsOwnCopiesOfTheTextureNames)
{
    // The braces zero every field, so the texture names not set below are null, and the Material
    // has to keep them null.
    orvel::crossplatform::MaterialInitStruct d{};
    d.diffuseColour[0] = 1.0f;
    d.shininess = 20.0f;
    auto name = std::make_unique<char[]>(16);
    std::strcpy(name.get(), "wood.png");
    d.diffuseTexture = name.get();
    Material m(7, d, {"wood.png", "bump.png"});
    // Overwriting and then freeing the buffer exposes a Material that kept the caller's pointer.
    // The new text needs 12 bytes with its terminator and fits the 16 allocated.
    std::strcpy(name.get(), "overwritten");
    name.reset();

    EXPECT_EQ(m.GetId(), 7u);
    EXPECT_STREQ(m.GetDescription().diffuseTexture, "wood.png");
    EXPECT_EQ(m.GetDescription().emissiveTexture, nullptr);
    EXPECT_EQ(m.GetDescription().diffuseColour[0], 1.0f);
    EXPECT_EQ(m.GetDescription().shininess, 20.0f);
    EXPECT_EQ(m.GetTextureNames().size(), 2u);
}
