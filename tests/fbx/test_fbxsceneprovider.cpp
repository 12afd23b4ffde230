/*
 * Checks how the provider stands between an Object of the scene library and the model scene it was
 * imported into. The node tests fill that model scene, ask CreateNodes for the root and go down
 * with GetChild or MapNode, which map a model node to one scene Node and return the same Node when
 * asked again. Ownership runs through all of this: the root and the registered Nodes belong to the
 * Object, the others to the provider, and the tests count both. The provider registers itself on
 * construction and holds the shared manager, so it has to exist before an Object is added.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "applications/aerochron/fbx/fbxsceneprovider.h"

using namespace orvel;
using fbx::FbxSceneProvider;

namespace
{
// Reaches the provider's node mapping, texture ids and maps.
class TestProvider : public FbxSceneProvider
{
public:
    using FbxSceneProvider::MapNode;
    using FbxSceneProvider::TextureId;
    using FbxSceneProvider::ToMat4d;
    // Counts the mapped model nodes whoever owns their Nodes, while OwnCount below counts only the
    // Nodes the provider must delete itself.
    size_t MappedCount() const { return nodesByFbxNode.size(); }
    size_t OwnCount() const { return ownNodes.size(); }
};

// A model scene of an Object: root -> a -> (b, light), root -> c, filled directly.
struct Tree
{
    fbx::Node *root, *a, *b, *c, *light;
};

// The order of the AddChild calls fixes the indices the tests use: a and c are children 0 and 1 of
// the root, b and light are children 0 and 1 of a. A node is not in the tree until it is added to
// a parent.
Tree Fill(fbx::Scene* s)
{
    Tree t;
    t.root = s->GetRootNode();
    t.a = fbx::Node::Create(s, "a");
    t.b = fbx::Node::Create(s, "b");
    t.c = fbx::Node::Create(s, "c");
    t.light = fbx::Node::Create(s, "light");
    t.root->AddChild(t.a);
    t.root->AddChild(t.c);
    t.a->AddChild(t.b);
    t.a->AddChild(t.light);
    t.light->SetNodeAttribute(fbx::Light::Create(s, ""));
    return t;
}
} // namespace

TEST(FbxSceneProvider, RegistersWithTheSceneLibraryAndMakesTheSharedManager)
{
    // The test needs a start without any provider, so one left alive by an earlier test would stop
    // it here.
    ASSERT_EQ(scene::GetProvider(), nullptr);
    // The constructor itself prints the line checked below, so the capture has to begin before it
    // runs.
    testing::internal::CaptureStdout();
    // It is made with new so that the test can end it halfway and look at what its destructor
    // takes back: the registration and the shared manager.
    auto* provider = new FbxSceneProvider();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(scene::GetProvider(), provider);
    ASSERT_NE(FbxSceneProvider::GetManager(), nullptr);
    // Searching backwards from position 0 can only match at the very start, so this checks the
    // prefix and leaves the rest of the line free.
    EXPECT_EQ(out.rfind("Scene import library assimp ", 0), 0u) << out;
    EXPECT_EQ(out.back(), '\n');
    fbx::IOSettings* settings = FbxSceneProvider::GetManager()->GetIOSettings();
    ASSERT_NE(settings, nullptr);
    EXPECT_STREQ(settings->GetName(), "IOSRoot");
    delete provider;
    EXPECT_EQ(scene::GetProvider(), nullptr);
    EXPECT_EQ(FbxSceneProvider::GetManager(), nullptr);

    // A provider made after that one makes a manager of its own.
    FbxSceneProvider again;
    EXPECT_NE(FbxSceneProvider::GetManager(), nullptr);
}

TEST(FbxSceneProvider, AddedObjectsGetAModelSceneAndASecondCreateSceneReplacesIt)
{
    FbxSceneProvider provider;
    scene::Scene editorScene;
    scene::Object* o = editorScene.AddObject();
    // Nothing has called CreateScene yet: adding the Object was enough for the registered provider
    // to give it a model scene.
    fbx::Scene* first = provider.GetFbxScene(o);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetName(), "Scene");
    EXPECT_NE(first->GetRootNode(), nullptr);
    provider.CreateScene(o);
    fbx::Scene* second = provider.GetFbxScene(o);
    // From the second CreateScene on, first serves only as an address to compare. The scene it
    // pointed to has been replaced and must not be read.
    EXPECT_NE(second, first);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(provider.GetFbxScene(nullptr), nullptr);
}

TEST(FbxSceneProvider, CreateNodesMakesTheObjectsRootOnce)
{
    TestProvider provider;
    scene::Scene editorScene;
    scene::Object* o = editorScene.AddObject();
    Fill(provider.GetFbxScene(o));
    scene::Node* root = provider.CreateNodes(o);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(provider.CreateNodes(o), root);
    EXPECT_EQ(o->GetNodeCount(), 1);
    EXPECT_EQ(o->GetRootNode(), root);
    EXPECT_EQ(root->object, o);
    EXPECT_EQ(provider.GetFbxNode(root), provider.GetFbxScene(o)->GetRootNode());
    // The root Node was made by the Object, so the provider has nothing of its own to delete yet.
    EXPECT_EQ(provider.OwnCount(), 0u);

    scene::Object* without = editorScene.AddObject();
    provider.CreateNodes(without);
    // This Object is constructed directly instead of through AddObject, so the provider never
    // heard of it and has no model scene to map.
    scene::Object stranger(&editorScene); // never given scene data
    EXPECT_EQ(provider.CreateNodes(&stranger), nullptr);
}

TEST(FbxSceneProvider, GetChildMapsEachChildOnceUnderTheNodeOfItsParent)
{
    TestProvider provider;
    scene::Scene editorScene;
    scene::Object* o = editorScene.AddObject();
    const Tree t = Fill(provider.GetFbxScene(o));
    scene::Node* root = provider.CreateNodes(o);
    // The count is read from the model tree and maps nothing. The root answers 2 here, though it
    // has no mapped child yet.
    EXPECT_EQ(provider.GetChildCount(root), 2);
    scene::Node* a = provider.GetChild(root, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(provider.GetChild(root, 0), a);
    EXPECT_EQ(a->GetParent(), root);
    EXPECT_EQ(a->object, o);
    EXPECT_EQ(provider.GetFbxNode(a), t.a);
    EXPECT_EQ(provider.GetChildCount(a), 2); // direct children only
    scene::Node* b = provider.GetChild(a, 0);
    EXPECT_EQ(b->GetParent(), a);
    EXPECT_EQ(provider.GetChild(a, 2), nullptr);
    // Indices outside the range give null at both ends, without a Node being made.
    EXPECT_EQ(provider.GetChild(a, -1), nullptr);
    EXPECT_EQ(provider.GetChildCount(b), 0);
    // Only a has been asked for below the root, so the scene Node has one child while the model
    // node has two. Nodes appear on demand.
    EXPECT_EQ(root->GetChildCount(), 1);
    // Children are the provider's own Nodes, not the Object's.
    EXPECT_EQ(o->GetNodeCount(), 1);
    // The two are a and b. The root is the Object's.
    EXPECT_EQ(provider.OwnCount(), 2u);
}

TEST(FbxSceneProvider, AttributeTypesOfNodesInTheFileNumbering)
{
    FbxSceneProvider provider;
    scene::Scene editorScene;
    scene::Object* o = editorScene.AddObject();
    fbx::Scene* s = provider.GetFbxScene(o);
    struct Case
    {
        fbx::NodeAttribute* attribute;
        int type;
    };
    const Case cases[] = {
        {nullptr, 0},
        {fbx::Null::Create(s, ""), 1},
        {fbx::Skeleton::Create(s, ""), 3},
        {fbx::Mesh::Create(s, ""), 4},
        {fbx::Camera::Create(s, ""), 7},
        {fbx::Light::Create(s, ""), 10},
    };
    // The nodes are added in the order of the rows, so child i of the root carries the attribute
    // of row i. The first row is a node without an attribute.
    for (const Case& c : cases)
    {
        fbx::Node* n = fbx::Node::Create(s, "");
        n->SetNodeAttribute(c.attribute);
        s->GetRootNode()->AddChild(n);
    }
    scene::Node* root = provider.CreateNodes(o);
    for (int i = 0; i < (int)std::size(cases); ++i)
        EXPECT_EQ(provider.GetNodeAttributeType(provider.GetChild(root, i)), cases[i].type) << i;
    EXPECT_EQ(provider.GetNodeAttributeType(root), 0);
}

TEST(FbxSceneProvider, NodesItNeverHandedOutGiveNothing)
{
    FbxSceneProvider provider;
    scene::Scene editorScene;
    scene::Object* o = editorScene.AddObject();
    // The Object makes this Node by itself, so it belongs to a known Object but stands for no
    // model node.
    scene::Node* foreign = o->CreateNode(nullptr);
    EXPECT_EQ(provider.GetChildCount(foreign), 0);
    EXPECT_EQ(provider.GetChild(foreign, 0), nullptr);
    EXPECT_EQ(provider.GetNodeAttributeType(foreign), 0);
    EXPECT_EQ(provider.GetChildCount(nullptr), 0);
    EXPECT_EQ(provider.GetFbxNode(foreign), nullptr);
}

TEST(FbxSceneProvider, EmptyOperationsChangeNothing)
{
    TestProvider provider;
    scene::Scene editorScene;
    scene::Object* o = editorScene.AddObject();
    Fill(provider.GetFbxScene(o));
    scene::Node* root = provider.CreateNodes(o);
    // Mapping a as well as the root makes the expected count 2, and it happens before the totals
    // are taken, since it adds a live Node.
    provider.GetChild(root, 0);
    const int objects = FbxSceneProvider::GetManager()->GetObjectCount();
    const int live = scene::Node::GetLiveNodeCount();
    int value = 5;
    provider.EmptyOperationA(&value, root);
    provider.EmptyOperationB(root, &value, 3);
    provider.EmptyOperationA(nullptr, nullptr);
    provider.EmptyOperationB(nullptr, nullptr, -1);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(provider.MappedCount(), 2u);
    EXPECT_EQ(FbxSceneProvider::GetManager()->GetObjectCount(), objects);
    EXPECT_EQ(scene::Node::GetLiveNodeCount(), live);
    EXPECT_EQ(o->GetNodeCount(), 1);
}

// A node whose parent has no Node yet gets its ancestors mapped first, in the form asked for: registered
// Nodes are the Object's, the others the provider's.
TEST(FbxSceneProvider, MappingANodeMapsItsAncestorsFirst)
{
    TestProvider provider;
    scene::Scene editorScene;
    scene::Object* o = editorScene.AddObject();
    const Tree t = Fill(provider.GetFbxScene(o));

    // Nothing is mapped at this point, so the call has to climb from light over a to the root and
    // then make all three Nodes from the top down, as a Node needs its parent first.
    scene::Node* light = provider.MapNode(t.light, true, o);
    ASSERT_NE(light, nullptr);
    scene::Node* a = provider.GetSceneNode(t.a);
    scene::Node* root = provider.GetSceneNode(t.root);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(light->GetParent(), a);
    EXPECT_EQ(a->GetParent(), root);
    EXPECT_EQ(o->GetRootNode(), root);
    EXPECT_EQ(o->GetNodeCount(), 3);
    EXPECT_EQ(provider.CreateNodes(o), root); // the root the mapping made
    EXPECT_EQ(provider.GetChild(root, 0), a);

    // Under a mapped node, the unregistered form makes provider Nodes; without an Object nothing is made.
    scene::Node* b = provider.MapNode(t.b, false);
    // MapNode was given no Object here. It can do without one because a, the parent of b, is
    // already mapped.
    EXPECT_EQ(b->GetParent(), a);
    EXPECT_EQ(provider.OwnCount(), 1u);
    // This node lies in the scene but under no parent, so no mapped ancestor can be found for it.
    fbx::Node* loose = fbx::Node::Create(provider.GetFbxScene(o), "loose");
    EXPECT_EQ(provider.MapNode(loose, false), nullptr);
    EXPECT_EQ(provider.MapNode(nullptr, true, o), nullptr);
}

// The provider deletes exactly the Nodes it made itself; the Object's go with the Object. Both orders of
// destruction free every Node once (the sanitizer build checks the memory).
TEST(FbxSceneProvider, DestructionFreesExactlyTheProvidersOwnNodes)
{
    for (bool providerFirst : {true, false})
    {
        SCOPED_TRACE(providerFirst ? "provider first" : "scene first");
        // The live count is shared by the whole process, so the checks use differences from this
        // value. The five Nodes made below are root, a and light of the Object and c and b of the
        // provider.
        const int liveBefore = scene::Node::GetLiveNodeCount();
        auto editorScene = std::make_unique<scene::Scene>();
        auto provider = std::make_unique<TestProvider>();
        scene::Object* o = editorScene->AddObject();
        const Tree t = Fill(provider->GetFbxScene(o));
        scene::Node* root = provider->CreateNodes(o);   // the Object's
        provider->GetChild(root, 1);                   // c: the provider's
        provider->MapNode(t.light, true, o);           // a, light: the Object's
        provider->GetChild(provider->GetSceneNode(t.a), 0); // b: the provider's, under an Object's Node
        ASSERT_EQ(provider->OwnCount(), 2u);
        ASSERT_EQ(o->GetNodeCount(), 3);
        EXPECT_EQ(scene::Node::GetLiveNodeCount(), liveBefore + 5);

        if (providerFirst)
        {
            provider.reset();
            // The provider took c and b with it. The three Nodes of the Object remain usable, so
            // its root can still be asked for its children.
            EXPECT_EQ(scene::Node::GetLiveNodeCount(), liveBefore + 3);
            EXPECT_EQ(o->GetRootNode()->GetChildCount(), 1); // c is gone, a stays
            editorScene.reset();
        }
        else
        {
            editorScene.reset();
            // Here c and b outlive their parents, the root and a. The provider must be able to
            // delete them afterwards without touching those parents, and o must not be used any
            // more.
            EXPECT_EQ(scene::Node::GetLiveNodeCount(), liveBefore + 2);
            provider.reset();
        }
        EXPECT_EQ(scene::Node::GetLiveNodeCount(), liveBefore);
    }
}

TEST(FbxSceneProvider, TextureIdsCountFileTexturesOfTheirSceneFromOne)
{
    TestProvider provider;
    scene::Scene editorScene;
    fbx::Scene* s = provider.GetFbxScene(editorScene.AddObject());
    fbx::FileTexture* first = fbx::FileTexture::Create(s, "first");
    fbx::LayeredTexture* layered = fbx::LayeredTexture::Create(s, "layered");
    fbx::FileTexture* second = fbx::FileTexture::Create(s, "second");
    fbx::FileTexture* outside = fbx::FileTexture::Create(FbxSceneProvider::GetManager(), "outside");
    EXPECT_EQ(TestProvider::TextureId(first), 1u);
    // The layered texture created in between takes no number, so the second file texture gets 2
    // and not 3. An id of 0 stands for no file texture of a scene.
    EXPECT_EQ(TestProvider::TextureId(second), 2u);
    EXPECT_EQ(TestProvider::TextureId(layered), 0u);
    EXPECT_EQ(TestProvider::TextureId(outside), 0u);
    EXPECT_EQ(TestProvider::TextureId(nullptr), 0u);
}

TEST(FbxSceneProvider, MatricesPassAsTheSixteenDoublesOfTheModel)
{
    // Three different scales and a turn about one axis make a transposed copy visible: element 1
    // is 1 * sin 30 = 0.5, while element 4 is -2 * sin 30 = -1.
    const fbx::AMatrix m(fbx::Vector4(4, 5, 6), fbx::Vector4(0, 0, 30), fbx::Vector4(1, 2, 3));
    const scene::mat4d d = TestProvider::ToMat4d(m);
    EXPECT_EQ(d.m[12], 4.0);
    EXPECT_EQ(d.m[13], 5.0);
    EXPECT_EQ(d.m[14], 6.0);
    EXPECT_EQ(d.m[15], 1.0);
    EXPECT_EQ(d.m[1], m.Get(0, 1));
}
