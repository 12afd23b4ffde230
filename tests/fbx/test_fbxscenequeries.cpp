// The provider's answers about an imported Object, on model scenes built here: transforms and poses,
// materials and textures, lights with their curves, and what a load prepares (point caches, poses).
#include <gtest/gtest.h>

#include "applications/aerochron/fbx/fbxcurveadapter.h"
#include "applications/aerochron/fbx/fbxsceneprovider.h"
#include "platform/crossplatform/light.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

using namespace orvel;
using namespace orvel::fbx;

namespace
{
Time Seconds(double s)
{
    Time t;
    t.SetSecondDouble(s);
    return t;
}

// Copies the elements in their order without transposing, so results of the provider can be
// multiplied with matrices of the model.
AMatrix FromMat4d(const scene::mat4d& m)
{
    AMatrix out;
    for (int i = 0; i < 16; ++i)
        out.Data()[i] = m.m[i];
    return out;
}

// The tolerance is absolute here and does not grow with the size of the element.
void ExpectMatrixNear(const scene::mat4d& a, const AMatrix& b, double tolerance = 1e-9)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.m[i], b.Data()[i], tolerance) << "element " << i;
}

// A provider, an Object, and its model scene to fill.
struct World
{
    // The order of these members matters: the provider must be registered before the editor scene
    // adds the Object, or the Object would get no model scene. Destruction runs the other way
    // round, so the provider outlives the Object.
    FbxSceneProvider provider;
    scene::Scene editor;
    scene::Object* object = editor.AddObject();
    Scene* fbx = provider.GetFbxScene(object);

    // The scene Node of a model node, mapped from the root down as the scene library does.
    scene::Node* NodeOf(Node* target)
    {
        // Searches depth first with an explicit stack. The walk has a side effect, since GetChild
        // maps each node it visits, so more Nodes than the one returned may exist afterwards. A
        // target that does not hang below the root gives null.
        std::vector<scene::Node*> pending{provider.CreateNodes(object)};
        while (!pending.empty())
        {
            scene::Node* n = pending.back();
            pending.pop_back();
            if (provider.GetFbxNode(n) == target)
                return n;
            for (int i = 0; i < provider.GetChildCount(n); ++i)
                pending.push_back(provider.GetChild(n, i));
        }
        return nullptr;
    }
    // Without a parent the node goes directly under the root of the model scene.
    Node* AddNode(const char* name, Node* parent = nullptr)
    {
        Node* n = Node::Create(fbx, name);
        (parent ? parent : fbx->GetRootNode())->AddChild(n);
        return n;
    }
};

SurfacePhong* Phong(Scene* s, const char* name)
{
    return SurfacePhong::Create(s, name);
}

// The two names differ on purpose: the tests expect the relative one back, so an answer built from
// the absolute one would show. The order of the calls matters as well, because texture ids count
// up in order of creation.
FileTexture* MakeFileTexture(Scene* s, const char* relative)
{
    FileTexture* t = FileTexture::Create(s, relative);
    t->SetRelativeFileName(relative);
    t->SetFileName((std::string("/absolute/") + relative).c_str());
    return t;
}
} // namespace

TEST(FbxSceneQueries, MaterialPropertiesMultiplyTheirFactorUnlessOneIsMissing)
{
    World w;
    SurfaceMaterial* m = SurfaceMaterial::Create(w.fbx, "m");
    m->AddProperty("C", PropertyType::Double3)->Set(Double3(0.2, 0.4, 0.8));
    m->AddProperty("One", PropertyType::Double)->Set(1.0);
    m->AddProperty("Half", PropertyType::Double)->Set(0.5);
    struct Case
    {
        const char *colour, *factor;
        double expected[3];
    };
    // A present factor multiplies each component: 0.5 * (0.2, 0.4, 0.8) = (0.1, 0.2, 0.4). A
    // missing factor gives zero and not the unscaled colour. The last row shows that names are
    // matched with their case, as c does not find C.
    const Case cases[] = {{"C", "One", {0.2, 0.4, 0.8}}, {"C", "Half", {0.1, 0.2, 0.4}}, {"C", "Missing", {0, 0, 0}},
                          {"Missing", "One", {0, 0, 0}}, {"c", "One", {0, 0, 0}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.colour) + " " + c.factor);
        const scene::vec3d v = w.provider.GetMaterialProperty(m, c.colour, c.factor);
        EXPECT_DOUBLE_EQ(v.x, c.expected[0]);
        EXPECT_DOUBLE_EQ(v.y, c.expected[1]);
        EXPECT_DOUBLE_EQ(v.z, c.expected[2]);
    }
}

TEST(FbxSceneQueries, MaterialColoursComeWithTexturesSharedByFile)
{
    World w;
    Node* n = w.AddNode("mesh");
    SurfacePhong* first = Phong(w.fbx, "first");
    SurfacePhong* second = Phong(w.fbx, "second");
    SurfaceLambert* plain = SurfaceLambert::Create(w.fbx, "plain");
    // The blue component is checked below: 1.0 * 0.5 = 0.5.
    first->FindProperty("DiffuseColor")->Set(Double3(0.5, 0.5, 1.0));
    first->FindProperty("DiffuseFactor")->Set(0.5);
    first->FindProperty("ShininessExponent")->Set(12.5);
    // Created first, so this texture has id 1 and the next one id 2.
    FileTexture* bricks = MakeFileTexture(w.fbx, "textures/bricks.png");
    FileTexture* glow = MakeFileTexture(w.fbx, "glow.png");
    // A layered texture before the file texture: the colour still names the file.
    LayeredTexture* layered = LayeredTexture::Create(w.fbx, "layers");
    first->FindProperty("DiffuseColor")->ConnectSrcObject(layered);
    first->FindProperty("DiffuseColor")->ConnectSrcObject(bricks);
    first->FindProperty("EmissiveColor")->ConnectSrcObject(glow);
    // The same texture object hangs on another property of another material, which is the case
    // where id and string have to be shared.
    second->FindProperty("SpecularColor")->ConnectSrcObject(bricks);
    n->AddMaterial(first);
    n->AddMaterial(second);
    n->AddMaterial(plain);
    scene::Node* node = w.NodeOf(n);

    EXPECT_EQ(w.provider.GetMaterialCount(node), 3);
    EXPECT_EQ(w.provider.GetMaterial(node, 1), second);
    // The node holds materials 0 to 2, so index 3 gives null.
    EXPECT_EQ(w.provider.GetMaterial(node, 3), nullptr);
    const crossplatform::MaterialInitStruct a = w.provider.GetMaterialColours(node, 0);
    EXPECT_FLOAT_EQ(a.diffuseColour[2], 0.5f);
    // Neither the ambient colour nor its factor was set, so this is the default of the Phong
    // material.
    EXPECT_FLOAT_EQ(a.ambientColour[0], 0.2f);
    EXPECT_FLOAT_EQ(a.shininess, 12.5f);
    EXPECT_STREQ(a.diffuseTexture, "textures/bricks.png");
    EXPECT_STREQ(a.emissiveTexture, "glow.png");
    // A colour that exists but has no texture gives an empty string and not a null pointer. Null
    // is kept for the record past the end.
    EXPECT_STREQ(a.specularTexture, "");
    const crossplatform::MaterialInitStruct b = w.provider.GetMaterialColours(node, 1);
    // The same file texture: the same id and the very same string.
    EXPECT_EQ(w.provider.GetTextureFilename(second, "SpecularColor"), w.provider.GetTextureFilename(first, "DiffuseColor"));
    // This compares the pointers, not the characters. The string therefore has to live in storage
    // that both records share, and not in a copy for each call.
    EXPECT_EQ(b.specularTexture, a.diffuseTexture);
    EXPECT_EQ(w.provider.GetTextureFilename(first, "AmbientColor"), 0u);
    // A property without a texture and a property that does not exist give the same answer, 0.
    EXPECT_EQ(w.provider.GetTextureFilename(first, "NoSuchColor"), 0u);
    // A Lambert material has no specular colour and no shininess.
    const crossplatform::MaterialInitStruct c = w.provider.GetMaterialColours(node, 2);
    // This too is a default, the one of the Lambert material.
    EXPECT_FLOAT_EQ(c.diffuseColour[0], 0.8f);
    EXPECT_FLOAT_EQ(c.specularColour[0], 0.0f);
    EXPECT_STREQ(c.specularTexture, "");
    EXPECT_EQ(c.shininess, 0.0f);
    // Past the end: the all-zero record, with null textures.
    const crossplatform::MaterialInitStruct none = w.provider.GetMaterialColours(node, 3);
    EXPECT_EQ(none.diffuseTexture, nullptr);
    EXPECT_EQ(none.diffuseColour[0], 0.0f);
    EXPECT_EQ(none.shininess, 0.0f);

    // The Object's texture map lists every file texture by the ids the colours use.
    EXPECT_EQ(w.provider.GetTextureCount(nullptr, w.object), 3);
    w.provider.ReadTextureFilenames(nullptr, w.object);
    const auto& names = w.object->GetTextureFilenames();
    // There are two names for the three textures counted above: the layered texture is counted but
    // names no file.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names.at(w.provider.GetTextureFilename(first, "EmissiveColor")), "glow.png");
    EXPECT_EQ(names.at(w.provider.GetTextureFilename(second, "SpecularColor")), "textures/bricks.png");
}

TEST(FbxSceneQueries, AnObjectWithoutTexturesGetsAnEmptyMap)
{
    World w;
    // The map already holds an entry, so the test can tell replacing from adding: reading no
    // textures must leave nothing of it behind.
    w.object->SetTextureFilenames({{7, "earlier.png"}});
    w.provider.ReadTextureFilenames(nullptr, w.object);
    EXPECT_TRUE(w.object->GetTextureFilenames().empty());
    EXPECT_EQ(w.provider.GetTextureCount(nullptr, w.object), 0);
}

TEST(FbxSceneQueries, GeometricTransformsApplyToTheirNodeOnly)
{
    World w;
    Node* parent = w.AddNode("parent");
    Node* child = w.AddNode("child", parent);
    parent->SetLclTranslation(Double3(1, 2, 3));
    parent->SetGeometricTranslation(Node::PivotSet::Source, Vector4(10, 20, 30));
    parent->SetGeometricRotation(Node::PivotSet::Source, Vector4(0, 0, 90, 0));
    parent->SetGeometricScaling(Node::PivotSet::Source, Vector4(2, 2, 2, 0));
    // The values of the Destination set are far from the others, so reading the wrong set would
    // show at once in the translation checked below.
    parent->SetGeometricTranslation(Node::PivotSet::Destination, Vector4(99, 99, 99));
    child->SetLclTranslation(Double3(0, 1, 0));
    const scene::mat4d g = w.provider.GetGeometricTransform(w.NodeOf(parent));
    // The translation sits in elements 12 to 14; the rotation and scaling turn and stretch x into 2y.
    EXPECT_DOUBLE_EQ(g.m[12], 10.0);
    EXPECT_DOUBLE_EQ(g.m[13], 20.0);
    EXPECT_DOUBLE_EQ(g.m[14], 30.0);
    // Scaling comes first, then rotation, then translation: (1, 0, 0) becomes (2, 0, 0), turns to
    // (0, 2, 0) and ends at (10, 22, 30).
    EXPECT_NEAR(FromMat4d(g).MultT(Vector4(1, 0, 0))[1], 22.0, 1e-12);
    ExpectMatrixNear(w.provider.GetGeometricTransform(w.NodeOf(child)), AMatrix());
    // The child stands where the parent's transform puts it, without the parent's geometric transform.
    const scene::mat4d childGlobal = w.provider.GetGlobalTransform(w.NodeOf(child), 0.0, -1, nullptr);
    EXPECT_DOUBLE_EQ(childGlobal.m[12], 1.0);
    EXPECT_DOUBLE_EQ(childGlobal.m[13], 3.0);
    EXPECT_DOUBLE_EQ(childGlobal.m[14], 3.0);
}

TEST(FbxSceneQueries, GlobalTransformsFollowPosesOrTheAnimation)
{
    World w;
    Node* root = w.fbx->GetRootNode();
    Node* arm = w.AddNode("arm");
    Node* hand = w.AddNode("hand", arm);
    Node* free = w.AddNode("free");
    arm->SetLclTranslation(Double3(0, 0, 1));
    hand->SetLclTranslation(Double3(1, 0, 0));
    AnimStack* stack = AnimStack::Create(w.fbx, "take");
    AnimLayer* layer = AnimLayer::Create(w.fbx, "base");
    stack->AddLayer(layer);
    // X rises from 0 to 4 within two seconds and then stays there, hence the min(t, 2) * 2 in the
    // check below: 2 at 1 s and still 4 at 5 s.
    AnimCurve* x = free->GetLclTranslationProperty()->GetCurve(layer, "X", true);
    x->KeyAdd(Seconds(0), 0.0f);
    x->KeyAdd(Seconds(2), 4.0f);
    w.fbx->SetCurrentAnimationStack(stack);

    const AMatrix bindHand(Vector4(5, 6, 7), Vector4(0, 0, 0, 0), Vector4(1, 1, 1, 0));
    const AMatrix restArm(Vector4(0, 0, 3), Vector4(0, 0, 0, 0), Vector4(1, 1, 1, 0));
    const AMatrix restHand(Vector4(0, 2, 0), Vector4(0, 0, 0, 0), Vector4(1, 1, 1, 0));
    // Poses are addressed by their order of creation: bind is 0, rest is 1, global rest is 2 and
    // root rest is 3. The bind pose holds only hand, so arm and free are missing from it.
    Pose* bind = Pose::Create(w.fbx, "bind");
    bind->SetIsBindPose(true);
    bind->Add(hand, bindHand);
    Pose* rest = Pose::Create(w.fbx, "rest");
    rest->Add(arm, restArm, true);
    rest->Add(hand, restHand, true);
    Pose* globalRest = Pose::Create(w.fbx, "global rest");
    globalRest->Add(hand, bindHand, false);
    Pose* rootRest = Pose::Create(w.fbx, "root rest");
    rootRest->Add(root, restArm, true);

    scene::Node* handNode = w.NodeOf(hand);
    scene::Node* freeNode = w.NodeOf(free);
    // The call returns the number of poses and also leaves their indices in the Object.
    EXPECT_EQ(w.provider.ReadPoses(w.object), 4);
    EXPECT_EQ(w.object->GetPoseArray(), (std::vector<int>{0, 1, 2, 3}));
    // A bind pose holds its nodes at any time; a node it does not hold follows the animation.
    for (double t : {0.0, 1.0, 5.0})
    {
        SCOPED_TRACE(t);
        ExpectMatrixNear(w.provider.GetGlobalTransform(handNode, t, 0, nullptr), bindHand);
        ExpectMatrixNear(w.provider.GetGlobalTransform(freeNode, t, 0, nullptr),
                         AMatrix(Vector4(std::min(t, 2.0) * 2.0, 0, 0), Vector4(0, 0, 0, 0), Vector4(1, 1, 1, 0)));
    }
    EXPECT_NEAR(w.provider.GetGlobalTransform(freeNode, 1.0, -1, nullptr).m[12], 2.0, 1e-6);
    // A rest pose of local matrices stacks them from the parent's global transform (the root's is the identity).
    ExpectMatrixNear(w.provider.GetGlobalTransform(handNode, 0.0, 1, nullptr), restArm * restHand);
    // Nothing stands above arm but the root, whose transform is the identity, so the local matrix
    // of the pose is already the global one.
    ExpectMatrixNear(w.provider.GetGlobalTransform(w.NodeOf(arm), 0.0, 1, nullptr), restArm);
    const scene::mat4d given = w.provider.GetGeometricTransform(w.NodeOf(hand)); // the identity
    scene::mat4d shifted = given;
    shifted.m[12] = 100.0;
    // A parent matrix handed in takes the place of the one worked out from the pose: arm's z of 3
    // drops out, and hand stands at (100, 2, 0) instead of (0, 2, 3).
    ExpectMatrixNear(w.provider.GetGlobalTransform(handNode, 0.0, 1, &shifted), FromMat4d(shifted) * restHand);
    // Global matrices of other poses are taken as they are; a pose that does not name the node is ignored.
    ExpectMatrixNear(w.provider.GetGlobalTransform(handNode, 3.0, 2, nullptr), bindHand);
    // The root has no parent to stack on, so its local matrix is the global one.
    ExpectMatrixNear(w.provider.GetGlobalTransform(w.NodeOf(root), 0.0, 3, nullptr), restArm);
    // The second argument is the pose and the third the entry within it. In the rest pose hand was
    // added second, so it is entry 1.
    ExpectMatrixNear(w.provider.GetPoseMatrix(w.object, 1, 1), restHand);
    EXPECT_EQ(w.provider.ReadPoses(w.object), 4);
    // A second reading appends the four indices again and does not clear the list first, so a
    // caller that wants a fresh list has to empty it.
    EXPECT_EQ(w.object->GetPoseArray().size(), 8u);
}

TEST(FbxSceneQueries, LightsGetTheirTypeColourConeAndCurves)
{
    World w;
    Node* spotNode = w.AddNode("spot");
    Node* pointNode = w.AddNode("point", spotNode);
    Node* empty = w.AddNode("empty");
    Light* spot = Light::Create(w.fbx, "spot");
    spot->SetLightType(Light::Type::Spot);
    spot->FindProperty("Color")->Set(Double3(1.0, 0.5, 0.25));
    spot->FindProperty("InnerAngle")->Set(30.0);
    spotNode->SetNodeAttribute(spot);
    Light* point = Light::Create(w.fbx, "point");
    // The point light gets an inner angle too, so the checks can show that only a spot light
    // passes it on: its cone angle must stay 0.
    point->FindProperty("InnerAngle")->Set(30.0);
    pointNode->SetNodeAttribute(point);
    scene::Node* spotScene = w.NodeOf(spotNode);
    scene::Node* pointScene = w.NodeOf(pointNode);

    // No animation stack: values without curves.
    {
        crossplatform::Light l;
        ASSERT_TRUE(w.provider.CreateLights(&l, spotScene, 0));
        // The spot light is type 2 for the renderer, and the point light, whose type was never
        // set, is type 0 below.
        EXPECT_EQ(l.getType(), 2);
        EXPECT_FLOAT_EQ(l.green, 0.5f);
        EXPECT_FLOAT_EQ(l.coneAngle, 30.0f);
        EXPECT_EQ(l.GetRedCurve(), nullptr);
        EXPECT_EQ(l.GetConeAngleCurve(), nullptr);
        crossplatform::Light p;
        ASSERT_TRUE(w.provider.CreateLights(&p, pointScene, 0));
        EXPECT_EQ(p.getType(), 0);
        EXPECT_FLOAT_EQ(p.coneAngle, 0.0f);
        // A node without a light attribute and a missing light to fill are both refused with
        // false.
        EXPECT_FALSE(w.provider.CreateLights(&p, w.NodeOf(empty), 0));
        EXPECT_FALSE(w.provider.CreateLights(nullptr, spotScene, 0));
    }

    // Animated colour and cone on the stack of the animation's name.
    AnimStack* stack = AnimStack::Create(w.fbx, "glow");
    AnimLayer* layer = AnimLayer::Create(w.fbx, "base");
    stack->AddLayer(layer);
    // The channels X, Y and Z of the colour are red, green and blue. The angle has a single
    // channel, so its curve is asked for below without a channel name.
    AnimCurve* red = spot->FindProperty("Color")->GetCurve(layer, "X", true);
    red->KeyAdd(Seconds(0), 0.0f);
    red->KeyAdd(Seconds(1), 1.0f);
    AnimCurve* cone = spot->FindProperty("InnerAngle")->GetCurve(layer, nullptr, true);
    cone->KeyAdd(Seconds(0), 10.0f);
    cone->KeyAdd(Seconds(2), 50.0f);
    point->FindProperty("Color")->GetCurve(layer, "Z", true)->KeyAdd(Seconds(0), 0.75f);
    // The last argument of CreateLights is an index into these names, and the name then picks the
    // stack: 1 leads to glow, while 0 leads to a name that no stack has.
    w.object->SetAnimStackNames({"other", "glow"});
    crossplatform::Light l;
    ASSERT_TRUE(w.provider.CreateLights(&l, spotScene, 1));
    ASSERT_NE(l.GetRedCurve(), nullptr);
    EXPECT_EQ(l.GetGreenCurve(), nullptr);
    // Red follows its curve, which rises from 0 to 1 in one second. Green has no curve and stays
    // at the 0.5 set on the light.
    EXPECT_FLOAT_EQ(l.GetRed(0.25), 0.25f);
    EXPECT_FLOAT_EQ(l.GetGreen(0.25), 0.5f);
    ASSERT_NE(l.GetConeAngleCurve(), nullptr);
    // Halfway between the keys: (10 + 50) / 2 = 30.
    EXPECT_FLOAT_EQ(l.GetConeAngle(1.0), 30.0f);
    // The curve handed to the renderer is an adapter around the model's own curve and not a copy
    // of its keys. The cast relies on CreateLights attaching only this kind.
    EXPECT_EQ(static_cast<FbxCurveAdapter*>(l.GetRedCurve())->GetCurve(), red);
    // Another animation's name finds no stack: no curves.
    crossplatform::Light other;
    ASSERT_TRUE(w.provider.CreateLights(&other, spotScene, 0));
    EXPECT_EQ(other.GetRedCurve(), nullptr);
    crossplatform::Light p;
    ASSERT_TRUE(w.provider.CreateLights(&p, pointScene, 1));
    // A single key gives its value at other times too, here three seconds after it.
    EXPECT_FLOAT_EQ(p.GetBlue(3.0), 0.75f);
    EXPECT_EQ(p.GetConeAngleCurve(), nullptr);
}

TEST(FbxSceneQueries, LightNodesAreMadeByTheObject)
{
    World w;
    Node* group = w.AddNode("group");
    Node* lamp = w.AddNode("lamp", group);
    lamp->SetNodeAttribute(Light::Create(w.fbx, "lamp"));
    // Lights are counted in the model scene, so the number is right before any Node has been made.
    ASSERT_EQ(w.provider.GetLightCount(w.object), 1);
    w.provider.CreateNodes(w.object);
    // Taken after the root exists, so the difference below covers only the Nodes that GetLightNode
    // itself adds.
    const int before = w.object->GetNodeCount();
    scene::Node* n = w.provider.GetLightNode(w.object, 0);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(w.provider.GetFbxNode(n), lamp);
    EXPECT_EQ(w.provider.GetFbxNode(n->GetParent()), group);
    // The Object made the light's Node and the group's above it.
    EXPECT_EQ(w.object->GetNodeCount(), before + 2);
    EXPECT_EQ(w.provider.GetLightNode(w.object, 0), n);
    EXPECT_EQ(w.provider.GetNodeAttributeType(n), 10);
}

TEST(FbxSceneQueries, PreparingASceneReadsItsPointCachesAndCounts)
{
    const auto dir = std::filesystem::temp_directory_path() / "orvel_scenequeries_caches";
    std::filesystem::create_directories(dir);
    // A point-cache-2 file of one point and three samples at frames 15, 45 and 75 (0.5 s to 2.5 s).
    std::string bytes("POINTCACHE2\0", 12);
    // After the 12 bytes of the signature come five fields of 4 bytes in this order: version,
    // points, start frame, frames per sample, samples. The samples lie at 15, 15 + 30 = 45 and 45
    // + 30 = 75.
    const int32_t version = 1, points = 1, samples = 3;
    const float start = 15.0f, rate = 30.0f;
    for (const void* p : {(const void*)&version, (const void*)&points, (const void*)&start, (const void*)&rate,
                          (const void*)&samples})
        bytes.append(static_cast<const char*>(p), 4);
    // The positions of one point in three samples take 1 * 3 * 3 floats of 4 bytes, which is 36
    // bytes. The file has to be long enough for the sample count it declares.
    bytes.append(36, '\0');
    const std::string cachePath = (dir / "cloth.pc2").string();
    // The stream is a temporary, so the file is written out and closed at the end of this
    // statement, before the provider opens it.
    std::ofstream(cachePath, std::ios::binary) << bytes;

    World w;
    w.fbx->GetGlobalSettings().SetAxisSystem(AxisSystem(3, 2, 0));
    // The scene runs at 60 frames a second, yet the cache times expected below count 30: 15 / 30 =
    // 0.5 s and 75 / 30 = 2.5 s. Only the frame period of the Object follows the time mode.
    w.fbx->GetGlobalSettings().SetTimeMode(TimeMode::Frames60);
    // Builds the whole chain a point cache needs to be found: a node with a mesh, a deformer on
    // the mesh and a cache that names the file.
    struct Mesher
    {
        World& w;
        VertexCacheDeformer* operator()(const char* name, Cache::FileFormat format, const std::string& file)
        {
            Node* n = w.AddNode(name);
            Mesh* mesh = Mesh::Create(w.fbx, name);
            n->SetNodeAttribute(mesh);
            Cache* cache = Cache::Create(w.fbx, name);
            cache->SetCacheFileFormat(format);
            cache->SetCacheFileName(file.c_str(), "");
            VertexCacheDeformer* d = VertexCacheDeformer::Create(w.fbx, name);
            d->SetCache(cache);
            mesh->AddDeformer(d);
            return d;
        }
    } mesher{w};
    VertexCacheDeformer* good = mesher("good", Cache::FileFormat::MaxPointCacheV2, cachePath);
    // It names the same readable file as the first one, so only its format can be the reason for
    // switching it off.
    VertexCacheDeformer* other = mesher("other format", Cache::FileFormat::MayaCache, cachePath);
    VertexCacheDeformer* missing = mesher("missing", Cache::FileFormat::MaxPointCacheV2, (dir / "none.pc2").string());
    VertexCacheDeformer* off = mesher("off", Cache::FileFormat::MaxPointCacheV2, (dir / "none.pc2").string());
    // The test switches this one off itself. Preparing the scene must leave it off.
    off->SetActive(false);
    Pose::Create(w.fbx, "bind")->SetIsBindPose(true);

    // The range set here differs from the expected one at both ends, so the values read back can
    // only come from preparing the scene.
    w.object->SetPointCache(1.0, 2.0);
    w.provider.PrepareScene(w.object);
    double from, to;
    w.object->GetPointCache(from, to);
    EXPECT_DOUBLE_EQ(from, 0.5);
    EXPECT_DOUBLE_EQ(to, 2.5);
    EXPECT_TRUE(good->IsActive());
    EXPECT_FALSE(other->IsActive());
    // A cache file that cannot be opened switches its deformer off, and the rest of the scene is
    // still prepared: the range of the good cache and the pose arrive all the same.
    EXPECT_FALSE(missing->IsActive());
    EXPECT_FALSE(off->IsActive());
    EXPECT_EQ(w.object->GetPoseArray().size(), 1u);
    EXPECT_DOUBLE_EQ(w.object->GetFramePeriod(), 1.0 / 60.0);
    EXPECT_EQ(w.object->GetChangeCounter(), 1);
    std::filesystem::remove_all(dir);
}
