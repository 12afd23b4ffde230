/*
 * Builds small scene graphs in memory and reads them back, fixing what the scene model promises
 * about times, typed and animated properties, node trees, meshes, deformers, poses, materials and
 * settings. The tests that need objects share a fixture holding one manager and one scene, both
 * made anew for each test. Objects come from Create calls and are not deleted one by one:
 * destroying their manager ends them. Many checks ask for things that do not exist, since a bad
 * index, a null or a duplicate has to give a harmless answer such as null, -1 or false.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "applications/aerochron/fbx/fbxmodel.h"

using namespace orvel::fbx;

namespace
{
// A manager for the test, destroyed with every object at the end (the sanitizer build checks for leaks).
class FbxModel : public ::testing::Test
{
protected:
    // GoogleTest skips the test body after a fatal assertion here, so the tests use manager and
    // scene without checking them again.
    void SetUp() override
    {
        manager = Manager::Create();
        ASSERT_NE(manager, nullptr);
        scene = Scene::Create(manager, "Scene");
        ASSERT_NE(scene, nullptr);
    }
    void TearDown() override { manager->Destroy(); }

    // Times hold a whole number of ticks, so the same seconds give equal times on each call. The
    // curve test relies on this when it replaces the key at 0 and compares a key time exactly.
    Time Seconds(double s)
    {
        Time t;
        t.SetSecondDouble(s);
        return t;
    }

    Manager* manager = nullptr;
    Scene* scene = nullptr;
};
} // namespace

TEST(FbxTime, OneFrameOfEachTimeModeAndFrameCounts)
{
    // The custom rate matters in Custom mode only; the other cases pass 0.
    struct Case
    {
        TimeMode mode;
        double custom;
        double seconds;
    };
    // Each duration is one divided by the frame rate: a custom rate of 12.5 gives 1 / 12.5 = 0.08
    // s. A custom rate of 0 and the undefined mode 99 both fall back to 30 frames a second, so
    // neither divides by zero.
    const Case cases[] = {
        {TimeMode::Frames30, 0.0, 1.0 / 30.0},         {TimeMode::Frames24, 0.0, 1.0 / 24.0},
        {TimeMode::Default, 0.0, 1.0 / 30.0},          {TimeMode::PAL, 0.0, 1.0 / 25.0},
        {TimeMode::NTSCFullFrame, 0.0, 1001.0 / 30000.0}, {TimeMode::Custom, 12.5, 0.08},
        {TimeMode::Custom, 0.0, 1.0 / 30.0},           {(TimeMode)99, 0.0, 1.0 / 30.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE((int)c.mode);
        Time t;
        t.SetTime(0, 0, 0, 1, 0, c.mode, c.custom);
        EXPECT_NEAR(t.GetSecondDouble(), c.seconds, 1e-10); // within a tick
        // Counting goes the other way, from ticks back to frames: the rounding to a tick must not
        // turn one frame into 0.
        EXPECT_EQ(t.GetFrameCount(c.mode, c.custom), 1);
    }
    Time t;
    // The arguments are hour, minute, second, frame and field. 1 h 2 min 3 s is 3600 + 120 + 3 =
    // 3723 s, and field 1 adds half a frame to the 4 frames, giving 4.5 / 24 s.
    t.SetTime(1, 2, 3, 4, 1, TimeMode::Frames24);
    EXPECT_NEAR(t.GetSecondDouble(), 3723.0 + 4.5 / 24.0, 1e-9);
    t.SetSecondDouble(0.099);
    EXPECT_EQ(t.GetFrameCount(TimeMode::Frames30), 2); // 2.97 frames: whole frames only
    // -0.01 s is -0.3 frames. The count rounds down rather than toward zero, so it gives -1 and
    // not 0.
    t.SetSecondDouble(-0.01);
    EXPECT_EQ(t.GetFrameCount(TimeMode::Frames30), -1);
    // Seconds beyond the tick range stop at the largest 64-bit value, and a NaN becomes 0, since
    // converting either directly to an integer would be undefined in C++.
    t.SetSecondDouble(1e300);
    EXPECT_EQ(t.Get(), INT64_MAX);
    t.SetSecondDouble(std::nan(""));
    EXPECT_EQ(t.Get(), 0);
}

TEST_F(FbxModel, PropertiesConvertValuesToTheirTypeAndAreFoundCaseSensitively)
{
    Object* o = Null::Create(scene, "n");
    Property* b = o->AddProperty("B", PropertyType::Bool);
    Property* i = o->AddProperty("I", PropertyType::Int);
    Property* d = o->AddProperty("D", PropertyType::Double);
    Property* v = o->AddProperty("V", PropertyType::Double3);
    Property* s = o->AddProperty("S", PropertyType::String);
    EXPECT_EQ(o->AddProperty("I", PropertyType::String), i); // the existing one, type kept
    EXPECT_EQ(o->FindProperty("i"), nullptr);
    EXPECT_EQ(o->FindProperty(nullptr), nullptr);

    // The property's type decides what is stored: a bool is true for any value but zero, an int
    // drops the fraction toward zero (-3.75 gives -3), a double takes the first of three
    // components, and a triple repeats a single number. A number is not written out as text, so
    // the string reads empty.
    b->Set(0.25);
    i->Set(-3.75);
    d->Set(Double3(2, 3, 4));
    v->Set(1.5);
    s->Set(7.0);
    EXPECT_TRUE(b->GetBool());
    EXPECT_EQ(i->GetInt(), -3);
    EXPECT_EQ(d->GetDouble(), 2.0);
    EXPECT_EQ(v->GetDouble3(), Double3(1.5, 1.5, 1.5));
    EXPECT_EQ(s->GetString(), "");
    s->Set("text");
    // Text given to a number property is ignored and the -3 from before stays. Reading text as a
    // number gives 0.
    i->Set("text");
    EXPECT_EQ(s->GetString(), "text");
    EXPECT_EQ(i->GetInt(), -3);
    EXPECT_EQ(s->GetDouble(), 0.0);
    // Values outside the int range are clamped, so 1e20 reads as the largest int, and NaN reads as
    // 0.
    i->Set(1e20);
    EXPECT_EQ(i->GetInt(), INT32_MAX);
    i->Set(std::nan(""));
    EXPECT_EQ(i->GetInt(), 0);
    // Getters convert as well: a double read as a triple repeats its value, and a true bool reads
    // as 1.
    EXPECT_EQ(d->GetDouble3(), Double3(2, 2, 2));
    EXPECT_EQ(b->GetDouble(), 1.0);
}

TEST_F(FbxModel, PropertyAnimationPerLayerAndChannel)
{
    Node* node = Node::Create(scene, "n");
    Property* t = node->GetLclTranslationProperty();
    EXPECT_EQ(t->GetChannelCount(), 3);
    EXPECT_STREQ(t->GetChannelName(2), "Z");

    AnimStack* stack = AnimStack::Create(scene, "Take");
    AnimLayer* base = AnimLayer::Create(scene, "Base");
    AnimLayer* second = AnimLayer::Create(scene, "Second");
    stack->AddLayer(base);
    stack->AddLayer(second);
    // Adding a layer a second time changes nothing, so the count stays at 2.
    stack->AddLayer(base);
    EXPECT_EQ(stack->GetLayerCount(), 2);

    EXPECT_EQ(t->GetCurve(base, "Y"), nullptr);
    EXPECT_EQ(t->GetCurveNode(base), nullptr); // asking does not make one
    // The last argument asks for the curve to be made if it is missing. That also makes the
    // property's curve node on the layer, once: later calls return the same curve. A channel the
    // property lacks, such as W, gives null even then.
    AnimCurve* y = t->GetCurve(base, "Y", true);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(t->GetCurve(base, "Y", true), y);
    EXPECT_EQ(t->GetCurve(base, "W", true), nullptr);
    EXPECT_EQ(base->GetCurveNodeCount(), 1);
    EXPECT_EQ(base->GetCurveNode(0)->GetProperty(), t);
    EXPECT_EQ(base->GetCurveNode(0)->GetCurve("Y"), y);
    EXPECT_EQ(y->GetScene(), scene);
    y->KeyAdd(Seconds(0), 0.0f);
    y->KeyAdd(Seconds(1), 10.0f);
    // The second layer animates Y and Z: Y is taken from the first layer that animates it.
    t->GetCurve(second, "Y", true)->KeyAdd(Seconds(0), 99.0f);
    t->GetCurve(second, "Z", true)->KeyAdd(Seconds(0), 7.0f);
    // The static value stands in for channels that no layer animates, here X.
    node->SetLclTranslation(Double3(1, 2, 3));

    // X has no curve and keeps its static 1. Y is halfway between 0 and 10 on the first layer, so
    // 5, and the 99 on the second layer is not blended in. Z has a curve on the second layer
    // alone, whose single key gives 7.
    const Double3 v = t->EvaluateDouble3(Seconds(0.5), stack);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_FLOAT_EQ((float)v[1], 5.0f);
    EXPECT_EQ(v[2], 7.0);
    EXPECT_EQ(t->EvaluateDouble3(Seconds(0.5), nullptr), Double3(1, 2, 3));

    // A single value has one channel named after the property; a string none.
    Light* light = Light::Create(scene, "l");
    Property* inner = light->FindProperty("InnerAngle");
    EXPECT_STREQ(inner->GetChannelName(0), "InnerAngle");
    // With a null or omitted channel name, a property of one channel uses that channel, so the
    // lookup by name and the one without a name find the same curve.
    EXPECT_NE(inner->GetCurve(base, nullptr, true), nullptr);
    EXPECT_EQ(inner->GetCurve(base, "InnerAngle"), inner->GetCurve(base));
    Property* name = light->AddProperty("Label", PropertyType::String);
    EXPECT_EQ(name->GetCurve(base, nullptr, true), nullptr);
}

TEST_F(FbxModel, CurvesHoldTheEndsAndInterpolateAsTheEarlierKeySays)
{
    AnimCurve* c = AnimCurve::Create(scene, "c");
    EXPECT_EQ(c->Evaluate(Seconds(3)), 0.0f);
    // The keys are added out of time order on purpose: the curve sorts them, and KeyAdd returns
    // the key's index in that order. Adding at a time already taken overwrites the value instead
    // of making a second key, so the count stays at 3.
    c->KeyAdd(Seconds(2), 20.0f, AnimCurve::Interpolation::Constant);
    c->KeyAdd(Seconds(0), 0.0f);
    c->KeyAdd(Seconds(4), 0.0f);
    EXPECT_EQ(c->KeyAdd(Seconds(0), 10.0f), 0); // replaces the key at 0
    ASSERT_EQ(c->KeyGetCount(), 3);
    EXPECT_EQ(c->KeyGetTime(1), Seconds(2));
    struct Case
    {
        double t;
        float value;
    };
    // At 1 s the linear key at 0 leads halfway from 10 to 20, giving 15. The key at 2 s is
    // constant, so 3 s still reads 20 and the value drops to 0 only at 4 s. Times before the first
    // key or after the last take that key's value.
    for (const Case& k : {Case{-1, 10}, Case{0, 10}, Case{1, 15}, Case{2, 20}, Case{3, 20}, Case{4, 0}, Case{9, 0}})
        EXPECT_FLOAT_EQ(c->Evaluate(Seconds(k.t)), k.value) << "t " << k.t;
    EXPECT_EQ(c->KeyGetValue(5), 0.0f);
}

TEST_F(FbxModel, SceneMembersByKindAndNodesJoiningFromTheManager)
{
    auto* mesh = Mesh::Create(scene, "mesh");
    auto* light = Light::Create(scene, "light");
    auto* phong = SurfacePhong::Create(scene, "phong");
    auto* file = FileTexture::Create(scene, "file");
    auto* layered = LayeredTexture::Create(scene, "layered");
    auto* stack = AnimStack::Create(scene, "Walk");
    AnimStack::Create(scene, "Run");
    auto* pose = Pose::Create(scene, "pose");
    auto* skin = Skin::Create(scene, "skin");
    // Meshes, lights and other objects made in the scene are members but not nodes, so the root
    // alone is counted.
    EXPECT_EQ(scene->GetNodeCount(), 1); // the root
    EXPECT_STREQ(scene->GetRootNode()->GetName(), "RootNode");
    EXPECT_EQ(scene->GetGeometry(0), mesh);
    EXPECT_EQ(scene->GetLight(0), light);
    EXPECT_EQ(scene->GetMaterial(0), phong);
    // Both texture classes share one list in creation order, so the layered texture, made second,
    // has index 1.
    EXPECT_EQ(scene->GetTextureCount(), 2);
    EXPECT_EQ(scene->GetTexture(1), layered);
    EXPECT_EQ(scene->GetPose(0), pose);
    EXPECT_EQ(scene->GetDeformer(0), skin);
    EXPECT_EQ(scene->FindAnimStack("Walk"), stack);
    EXPECT_EQ(scene->FindAnimStack("walk"), nullptr);
    // The array starts with an old entry to show that filling replaces its contents rather than
    // appending to them.
    std::vector<std::string> names{"old"};
    scene->FillAnimStackNameArray(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Walk", "Run"}));
    EXPECT_EQ(scene->GetMember(1)->GetScene(), scene);
    (void)file;

    // A branch made in the manager joins the scene when it is hung under the root.
    Node* top = Node::Create(manager, "");
    Node* child = Node::Create(manager, "");
    Mesh* loose = Mesh::Create(manager, "loose");
    SurfaceMaterial* mat = SurfaceMaterial::Create(manager, "m");
    top->AddChild(child);
    child->SetNodeAttribute(loose);
    child->AddMaterial(mat);
    // Being under a parent is not enough to belong to a scene: the whole branch is still held by
    // the manager alone.
    EXPECT_EQ(child->GetScene(), nullptr);
    // Joining goes through the whole branch and takes attributes and materials along. The root,
    // top and child make 3 nodes, and the mesh from above plus the loose one make 2 geometries.
    scene->GetRootNode()->AddChild(top);
    EXPECT_EQ(child->GetScene(), scene);
    EXPECT_EQ(loose->GetScene(), scene);
    EXPECT_EQ(mat->GetScene(), scene);
    EXPECT_EQ(scene->GetNodeCount(), 3);
    EXPECT_EQ(scene->GetGeometryCount(), 2);

    // An object of another manager never joins.
    Manager* other = Manager::Create();
    EXPECT_FALSE(scene->GetRootNode()->AddChild(Node::Create(other, "x")));
    other->Destroy();
    // Without a manager there is nothing to own the object, so Create returns null. The cast on
    // the node call picks the manager form, as nodes can also be created in a scene.
    EXPECT_EQ(Scene::Create(nullptr, "none"), nullptr);
    EXPECT_EQ(Node::Create((Manager*)nullptr, "none"), nullptr);
}

TEST_F(FbxModel, HierarchyRefusesLoopsAndMovesReparentedNodes)
{
    Node* a = Node::Create(scene, "a");
    Node* b = Node::Create(scene, "b");
    Node* c = Node::Create(scene, "c");
    ASSERT_TRUE(a->AddChild(b));
    ASSERT_TRUE(b->AddChild(c));
    // c is below b, which is below a, so hanging a under c would close a loop and a walk through
    // the tree would not end. Making a node its own child is the shortest such loop.
    EXPECT_FALSE(c->AddChild(a));
    EXPECT_FALSE(a->AddChild(a));
    EXPECT_FALSE(a->AddChild(nullptr));
    // A node has one parent at a time. Adding c to a takes it away from b, with no RemoveChild
    // call needed first.
    EXPECT_TRUE(a->AddChild(c));
    EXPECT_EQ(b->GetChildCount(), 0);
    EXPECT_EQ(a->GetChildCount(), 2);
    EXPECT_EQ(c->GetParent(), a);
    // RemoveChild returns the child it detached, or null when the node is not a child, as on the
    // second call.
    EXPECT_EQ(a->RemoveChild(b), b);
    EXPECT_EQ(b->GetParent(), nullptr);
    EXPECT_EQ(a->RemoveChild(b), nullptr);
}

TEST_F(FbxModel, AttributesKnowTheirNodesAndTypes)
{
    Node* n = Node::Create(scene, "n");
    Node* m = Node::Create(scene, "m");
    EXPECT_EQ(n->GetNodeAttribute(), nullptr);
    Mesh* mesh = Mesh::Create(scene, "");
    EXPECT_EQ(mesh->GetNode(), nullptr);
    // Two nodes may share one attribute. GetNode without an index returns the first that took it,
    // here n.
    n->SetNodeAttribute(mesh);
    m->SetNodeAttribute(mesh);
    EXPECT_EQ(mesh->GetNode(), n);
    EXPECT_EQ(mesh->GetNodeCount(), 2);
    EXPECT_EQ(n->GetMesh(), mesh);
    EXPECT_EQ(n->GetGeometry(), mesh);
    EXPECT_EQ(n->GetLight(), nullptr);
    // A node's new attribute replaces the old one and takes the node off the old one's list, so m
    // moves up to be the mesh's first node.
    n->SetNodeAttribute(Light::Create(scene, ""));
    EXPECT_EQ(mesh->GetNode(), m);
    struct Case
    {
        NodeAttribute* a;
        int type;
    };
    // The numbers themselves are fixed because callers compare them as plain integers; the sample
    // scene tests look for a mesh node by the value 4.
    for (const Case& c : {Case{Null::Create(scene, ""), 1}, Case{Skeleton::Create(scene, ""), 3},
                          Case{mesh, 4}, Case{Camera::Create(scene, ""), 7}, Case{Light::Create(scene, ""), 10},
                          Case{Shape::Create(scene, ""), 17}})
        EXPECT_EQ((int)c.a->GetAttributeType(), c.type);
    Light* l = n->GetLight();
    EXPECT_EQ(l->GetLightType(), Light::Type::Point);
    // The light type lives in the LightType property, so code that reads properties sees a change
    // made through the setter: Spot is stored as 2.
    l->SetLightType(Light::Type::Spot);
    EXPECT_EQ(l->FindProperty("LightType")->GetInt(), 2);
    EXPECT_EQ(l->FindProperty("Color")->GetDouble3(), Double3(1, 1, 1));
}

TEST_F(FbxModel, GlobalTransformFollowsTheAnimationAndLeavesOutGeometricTransforms)
{
    Node* parent = Node::Create(scene, "parent");
    Node* child = Node::Create(scene, "child");
    scene->GetRootNode()->AddChild(parent);
    parent->AddChild(child);
    parent->SetLclTranslation(Double3(10, 0, 0));
    parent->SetLclRotation(Double3(0, 0, 90));
    child->SetLclTranslation(Double3(1, 0, 0));
    child->SetLclScaling(Double3(2, 2, 2));
    // Offsets of 100 would show at once in the child's position if geometric transforms were
    // passed down to children. The two pivot sets are kept apart, and an unset one reads as no
    // translation and a scaling of 1.
    parent->SetGeometricTranslation(Node::PivotSet::Source, Vector4(100, 100, 100));
    EXPECT_EQ(parent->GetGeometricTranslation(Node::PivotSet::Source)[0], 100.0);
    EXPECT_EQ(parent->GetGeometricTranslation(Node::PivotSet::Destination)[0], 0.0);
    EXPECT_EQ(parent->GetGeometricScaling(Node::PivotSet::Source)[1], 1.0);

    // The child's origin is at parent translation + the parent's rotation of (1, 0, 0).
    Vector4 origin = child->EvaluateGlobalTransform().GetT();
    // The parent's 90 degrees about Z turn (1, 0, 0) into (0, 1, 0), and adding (10, 0, 0) gives
    // (10, 1, 0). The child's own scaling does not move its origin.
    EXPECT_NEAR(origin[0], 10.0, 1e-12);
    EXPECT_NEAR(origin[1], 1.0, 1e-12);
    EXPECT_NEAR(child->EvaluateGlobalTransform().GetS()[0], 2.0, 1e-12);

    // Animate the parent's X translation; only the current stack counts.
    AnimStack* stack = AnimStack::Create(scene, "Take");
    AnimLayer* layer = AnimLayer::Create(scene, "Base");
    stack->AddLayer(layer);
    AnimCurve* x = parent->GetLclTranslationProperty()->GetCurve(layer, "X", true);
    x->KeyAdd(Seconds(0), 0.0f);
    x->KeyAdd(Seconds(2), 20.0f);
    // The curve exists but its stack is not the current one yet, so the static translation of 10
    // still counts.
    EXPECT_NEAR(child->EvaluateGlobalTransform(Seconds(1)).GetT()[0], 10.0, 1e-9);
    scene->SetCurrentAnimationStack(stack);
    // At 1 s the curve is halfway from 0 to 20 and gives the same 10 as the static value; the
    // times 2 s and 0.5 s, with 20 and 5, are where the two differ. The child's offset points
    // along Y and adds nothing to X.
    EXPECT_NEAR(child->EvaluateGlobalTransform(Seconds(1)).GetT()[0], 10.0, 1e-9);
    EXPECT_NEAR(child->EvaluateGlobalTransform(Seconds(2)).GetT()[0], 20.0, 1e-9);
    EXPECT_NEAR(parent->EvaluateLocalTransform(Seconds(0.5)).GetT()[0], 5.0, 1e-9);
}

TEST_F(FbxModel, LayerElementsResolveSlotsThroughTheirReferenceMode)
{
    Mesh* mesh = Mesh::Create(scene, "m");
    LayerElementUV* uv = mesh->CreateElementUV("map1");
    // A new element is in direct mode: the slot is itself the position in the direct array, so
    // with two values only slots 0 and 1 succeed.
    uv->GetDirectArray() = {Vector2(0, 0), Vector2(1, 0)};
    Vector2 out;
    EXPECT_TRUE(uv->GetValue(1, out));
    EXPECT_EQ(out, Vector2(1, 0));
    EXPECT_FALSE(uv->GetValue(2, out));
    EXPECT_FALSE(uv->GetValue(-1, out));
    // From here a slot first picks an entry of the index array, and that entry picks the value:
    // slot 0 holds 1, which gives (1, 0). Both steps need their own range check.
    uv->SetReferenceMode(ReferenceMode::IndexToDirect);
    uv->GetIndexArray() = {1, 0, 5, -1};
    EXPECT_TRUE(uv->GetValue(0, out));
    EXPECT_EQ(out, Vector2(1, 0));
    EXPECT_FALSE(uv->GetValue(2, out)); // index past the direct array
    EXPECT_FALSE(uv->GetValue(3, out)); // negative index
    EXPECT_FALSE(uv->GetValue(4, out)); // past the index array
}

TEST_F(FbxModel, ElementsFillTheFirstFreeLayerAndAreCountedInLayerOrder)
{
    Mesh* mesh = Mesh::Create(scene, "m");
    LayerElementNormal* n0 = mesh->CreateElementNormal();
    LayerElementUV* diffuse = mesh->CreateElementUV("diffuse");
    LayerElementUV* second = mesh->CreateElementUV("second");
    LayerElementUV* bump = mesh->CreateElementUV("bump", TextureChannel::Bump);
    // An element goes to the first layer that has none of its kind, and each texture channel
    // counts as its own kind for UVs. The normals, the diffuse UVs and the bump UVs therefore
    // share layer 0, and only the second diffuse set needs layer 1.
    EXPECT_EQ(mesh->GetLayerCount(), 2);
    EXPECT_EQ(mesh->GetLayer(0)->GetNormals(), n0);
    EXPECT_EQ(mesh->GetLayer(0)->GetUVs(TextureChannel::Bump), bump);
    EXPECT_EQ(mesh->GetLayer(1)->GetUVs(), second);
    EXPECT_EQ(mesh->GetElementUVCount(), 3);
    // The index runs through layer 0 before layer 1, so bump comes before second although it was
    // created later.
    EXPECT_EQ(mesh->GetElementUV(0), diffuse);
    EXPECT_EQ(mesh->GetElementUV(2), second);
    EXPECT_EQ(mesh->GetElementUV("second"), second);
    EXPECT_EQ(mesh->GetElementUV("none"), nullptr);
    std::vector<std::string> names;
    mesh->GetUVSetNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"diffuse", "bump", "second"}));

    // An element made apart and set on a layer by hand.
    LayerElementMaterial* mat = mesh->MakeElementMaterial("MaterialIndices");
    // The Make functions do not put the element on a layer. It is not counted until SetMaterials
    // does so.
    EXPECT_EQ(mesh->GetElementMaterialCount(), 0);
    mesh->GetLayer(1)->SetMaterials(mat);
    EXPECT_EQ(mesh->GetElementMaterial(), mat);
    EXPECT_STREQ(mat->GetName(), "MaterialIndices");
    EXPECT_EQ(mesh->GetLayer(2), nullptr);
}

TEST_F(FbxModel, PolygonsWriteMaterialAndUVIndicesAndDropDegenerateOnes)
{
    Mesh* mesh = Mesh::Create(scene, "m");
    mesh->InitControlPoints(4);
    EXPECT_EQ(mesh->GetControlPointAt(3), Vector4(0, 0, 0, 1));
    // Needed because the elements below are set by hand: a mesh has no layer at first, and
    // GetLayer returns null for one that does not exist.
    mesh->CreateLayer();
    LayerElementMaterial* mat = mesh->MakeElementMaterial("MaterialIndices");
    mat->SetMappingMode(MappingMode::ByPolygon);
    mat->SetReferenceMode(ReferenceMode::IndexToDirect);
    mesh->GetLayer(0)->SetMaterials(mat);
    LayerElementUV* uv = mesh->MakeElementUV("DiffuseUV");
    uv->SetMappingMode(MappingMode::ByPolygonVertex);
    uv->SetReferenceMode(ReferenceMode::IndexToDirect);
    mesh->GetLayer(0)->SetUVs(uv);

    // The polygon's material index goes to BeginPolygon, and the second argument of AddPolygon is
    // the corner's UV index. Both are written to the index arrays of the elements set above.
    mesh->BeginPolygon(2);
    mesh->AddPolygon(0, 0);
    mesh->AddPolygon(1, 1);
    mesh->AddPolygon(2, 2);
    mesh->EndPolygon();
    mesh->BeginPolygon(); // two corners only: dropped
    mesh->AddPolygon(0);
    mesh->AddPolygon(1);
    mesh->EndPolygon();
    // No material (-1) is stored as index 0. Only the third corner names a UV index.
    mesh->BeginPolygon(-1);
    mesh->AddPolygon(0);
    mesh->AddPolygon(2);
    mesh->AddPolygon(3, 5);
    mesh->AddPolygon(1);
    mesh->EndPolygon();
    mesh->AddPolygon(3); // outside a polygon: ignored

    ASSERT_EQ(mesh->GetPolygonCount(), 2);
    EXPECT_EQ(mesh->GetPolygonSize(1), 4);
    EXPECT_EQ(mesh->GetPolygonSize(2), -1);
    EXPECT_EQ(mesh->GetPolygonVertex(1, 2), 3);
    EXPECT_EQ(mesh->GetPolygonVertex(1, 4), -1);
    // This is where polygon 1 starts in the list of all corners: after the 3 of the triangle. The
    // quad adds 4, making 7.
    EXPECT_EQ(mesh->GetPolygonVertexIndex(1), 3);
    EXPECT_EQ(mesh->GetPolygonVertexCount(), 7);
    // One entry for each kept polygon; the dropped one leaves no trace, or later polygons would
    // read the wrong material.
    EXPECT_EQ(mat->GetIndexArray(), (std::vector<int>{2, 0}));
    // The quad's UV index 5 belongs to corner 3 + 2 = 5 of the whole mesh. The corners before it
    // are filled with 0, and the last corner names none, so the array ends after 6 entries.
    EXPECT_EQ(uv->GetIndexArray(), (std::vector<int>{0, 1, 2, 0, 0, 5}));
}

TEST_F(FbxModel, CornerNormalsAndUVsFollowEachMappingMode)
{
    Mesh* mesh = Mesh::Create(scene, "m");
    mesh->InitControlPoints(4);
    // Polygon 0 uses control points 0, 1, 2 and polygon 1 uses 3, 2, 1. The reversed order keeps
    // control point, corner and polygon numbers apart in the cases below.
    for (int p : {0, 1})
    {
        mesh->BeginPolygon();
        for (int c : {0, 1, 2})
            mesh->AddPolygon(p == 0 ? c : 3 - c);
        mesh->EndPolygon();
    }
    LayerElementNormal* normals = mesh->CreateElementNormal();
    // Each normal carries its own slot number in X, so the value read back tells which slot was
    // used.
    for (int i = 0; i < 6; ++i)
        normals->GetDirectArray().push_back(Vector4(i, 0, 0, 0));
    struct Case
    {
        MappingMode mode;
        int polygon, corner;
        bool found;
        double x;
    };
    // In polygon 1, corner 0 is control point 3 and corner 2 is control point 1. By polygon
    // vertex, corner 2 is slot 3 + 2 = 5; by polygon the slot is 1, and with one value for all it
    // is 0. None and ByEdge give a corner no slot, and the last two cases are past the polygons
    // and past the corners.
    const Case cases[] = {
        {MappingMode::ByControlPoint, 1, 0, true, 3},  {MappingMode::ByControlPoint, 1, 2, true, 1},
        {MappingMode::ByPolygonVertex, 1, 2, true, 5}, {MappingMode::ByPolygon, 1, 2, true, 1},
        {MappingMode::AllSame, 1, 1, true, 0},         {MappingMode::None, 0, 0, false, 0},
        {MappingMode::ByEdge, 0, 0, false, 0},         {MappingMode::ByPolygonVertex, 2, 0, false, 0},
        {MappingMode::ByPolygonVertex, 0, 3, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE((int)c.mode);
        normals->SetMappingMode(c.mode);
        Vector4 n(-1, -1, -1, -1);
        EXPECT_EQ(mesh->GetPolygonVertexNormal(c.polygon, c.corner, n), c.found);
        if (c.found)
        {
            EXPECT_EQ(n[0], c.x);
        }
    }

    Vector2 uv;
    // Starts as true so that the first call is seen to clear it: with no UV set at all, the lookup
    // fails without calling the corner unmapped.
    bool unmapped = true;
    EXPECT_FALSE(mesh->GetPolygonVertexUV(0, 0, nullptr, uv, unmapped));
    EXPECT_FALSE(unmapped);
    LayerElementUV* set = mesh->CreateElementUV("set");
    set->GetDirectArray() = {Vector2(0.5, 0.25)};
    // The set exists, but no mapping mode was chosen for it, so the corner is reported as
    // unmapped. Once it is AllSame, any corner reads the single value.
    EXPECT_FALSE(mesh->GetPolygonVertexUV(0, 0, "set", uv, unmapped));
    EXPECT_TRUE(unmapped);
    set->SetMappingMode(MappingMode::AllSame);
    EXPECT_TRUE(mesh->GetPolygonVertexUV(1, 2, "set", uv, unmapped));
    EXPECT_EQ(uv, Vector2(0.5, 0.25));
    EXPECT_FALSE(mesh->GetPolygonVertexUV(1, 2, "other", uv, unmapped));
}

TEST_F(FbxModel, DeformersByTypeShapesAndTheirWeightCurves)
{
    Mesh* mesh = Mesh::Create(scene, "m");
    Skin* skin = Skin::Create(scene, "skin");
    BlendShape* b0 = BlendShape::Create(scene, "b0");
    BlendShape* b1 = BlendShape::Create(scene, "b1");
    VertexCacheDeformer* cache = VertexCacheDeformer::Create(scene, "cache");
    // AddDeformer returns the position among deformers of all types. A deformer already there
    // keeps its place and is not added twice, and null gives -1.
    EXPECT_EQ(mesh->AddDeformer(skin), 0);
    EXPECT_EQ(mesh->AddDeformer(b0), 1);
    EXPECT_EQ(mesh->AddDeformer(cache), 2);
    EXPECT_EQ(mesh->AddDeformer(b1), 3);
    EXPECT_EQ(mesh->AddDeformer(b0), 1);
    EXPECT_EQ(mesh->AddDeformer(nullptr), -1);
    EXPECT_EQ(mesh->GetDeformerCount(), 4);
    EXPECT_EQ(mesh->GetDeformerCount(DeformerType::BlendShape), 2);
    // With a type given, the index counts deformers of that type only: b1 is at 3 overall but is
    // blend shape 1.
    EXPECT_EQ(mesh->GetDeformer(1, DeformerType::BlendShape), b1);
    EXPECT_EQ(mesh->GetDeformer(0, DeformerType::VertexCache), cache);
    EXPECT_EQ(mesh->GetDeformer(1, DeformerType::Skin), nullptr);
    EXPECT_EQ(skin->GetGeometry(), mesh);
    EXPECT_EQ((int)cache->GetDeformerType(), 3);
    EXPECT_TRUE(cache->IsActive());
    cache->SetActive(false);
    EXPECT_FALSE(cache->IsActive());

    BlendShapeChannel* c0 = BlendShapeChannel::Create(scene, "c0");
    BlendShapeChannel* c1 = BlendShapeChannel::Create(scene, "c1");
    b0->AddBlendShapeChannel(c0);
    b1->AddBlendShapeChannel(c1);
    EXPECT_FALSE(b1->AddBlendShapeChannel(c1));
    // The second argument is the weight in percent at which the shape applies in full; left out,
    // it is 100. One channel can so hold a shape for 50 and another for 100.
    c0->AddTargetShape(Shape::Create(scene, "half"), 50.0);
    c0->AddTargetShape(Shape::Create(scene, "full"));
    c1->AddTargetShape(Shape::Create(scene, "other"));
    EXPECT_FALSE(c1->AddTargetShape(nullptr));
    // Shapes are counted over all channels of both blend shapes: 2 + 1 = 3.
    EXPECT_EQ(mesh->GetShapeCount(), 3);
    EXPECT_EQ(c0->GetTargetShapeFullWeights()[0], 50.0);
    EXPECT_EQ(c0->GetTargetShapeFullWeights()[1], 100.0);
    EXPECT_STREQ(c0->GetTargetShape(1)->GetName(), "full");
    EXPECT_EQ(c1->GetBlendShapeDeformer(), b1);

    AnimLayer* layer = AnimLayer::Create(scene, "Base");
    EXPECT_EQ(mesh->GetShapeChannel(1, 0, layer), nullptr);
    // The first index counts blend shapes, not deformers, so 1 is b1, and the second is the
    // channel within it. The curve is that of the channel's deform percent property. An index past
    // either end gives null even when asked to create.
    AnimCurve* w = mesh->GetShapeChannel(1, 0, layer, true);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(c1->GetDeformPercentProperty()->GetCurve(layer), w);
    EXPECT_EQ(mesh->GetShapeChannel(1, 1, layer, true), nullptr);
    EXPECT_EQ(mesh->GetShapeChannel(2, 0, layer, true), nullptr);
}

TEST_F(FbxModel, SkinsAndClustersKeepIndicesWeightsAndMatrices)
{
    Skin* skin = Skin::Create(scene, "skin");
    Cluster* cluster = Cluster::Create(scene, "c");
    Node* bone = Node::Create(scene, "bone");
    EXPECT_TRUE(skin->AddCluster(cluster));
    EXPECT_FALSE(skin->AddCluster(cluster));
    EXPECT_EQ(skin->GetCluster(0), cluster);
    EXPECT_EQ(skin->GetCluster(1), nullptr);
    EXPECT_EQ(skin->GetSkinningType(), Skin::SkinningType::Linear);
    skin->SetSkinningType(Skin::SkinningType::Blend);
    EXPECT_EQ((int)skin->GetSkinningType(), 3);
    EXPECT_EQ(skin->GetControlPointBlendWeights(), nullptr);
    // Sizes both arrays so they can be filled in place; before this the weights pointer is null.
    // An index not filled in reads -1, and AddControlPointIndex appends after the sized entries,
    // giving 3.
    skin->SetControlPointIWCount(2);
    skin->GetControlPointIndices()[1] = 4;
    skin->GetControlPointBlendWeights()[1] = 0.5;
    skin->AddControlPointIndex(7, 1.0);
    EXPECT_EQ(skin->GetControlPointIndicesCount(), 3);
    EXPECT_EQ(skin->GetControlPointIndices()[0], -1);
    EXPECT_EQ(skin->GetControlPointBlendWeights()[1], 0.5);

    cluster->SetLink(bone);
    cluster->SetLinkMode(Cluster::LinkMode::TotalOne);
    cluster->AddControlPointIndex(3, 0.25);
    EXPECT_EQ(cluster->GetLink(), bone);
    EXPECT_EQ((int)cluster->GetLinkMode(), 2);
    EXPECT_EQ(cluster->GetControlPointWeights()[0], 0.25);
    const AMatrix m(Vector4(1, 2, 3), Vector4(0, 0, 0), Vector4(1, 1, 1));
    cluster->SetTransformLinkMatrix(m);
    AMatrix out;
    EXPECT_EQ(cluster->GetTransformLinkMatrix(out), m);
    // The link matrix and the transform matrix are stored apart: setting the first leaves the
    // second at identity.
    EXPECT_TRUE(cluster->GetTransformMatrix(out).IsIdentity());
}

TEST_F(FbxModel, PosesAddFindAndReplaceEntries)
{
    Pose* pose = Pose::Create(scene, "bind");
    pose->SetIsBindPose(true);
    Node* a = Node::Create(scene, "a");
    Node* b = Node::Create(scene, "b");
    const AMatrix ma(Vector4(1, 0, 0), Vector4(0, 0, 0), Vector4(1, 1, 1));
    const AMatrix mb(Vector4(0, 2, 0), Vector4(0, 0, 0), Vector4(1, 1, 1));
    EXPECT_EQ(pose->Add(a, ma), 0);
    // The last argument says whether the matrix is local. Adding b again overwrites its matrix and
    // this flag in place, so a node has one entry and keeps its index.
    EXPECT_EQ(pose->Add(b, ma, true), 1);
    EXPECT_EQ(pose->Add(b, mb, false), 1);
    EXPECT_EQ(pose->Add(nullptr, mb), -1);
    EXPECT_EQ(pose->GetCount(), 2);
    EXPECT_EQ(pose->Find(b), 1);
    EXPECT_EQ(pose->Find(scene->GetRootNode()), -1);
    EXPECT_EQ(pose->GetMatrix(1), mb);
    EXPECT_FALSE(pose->IsLocalMatrix(1));
    // An index past the end gives an identity matrix and a null node.
    EXPECT_TRUE(pose->GetMatrix(5).IsIdentity());
    EXPECT_EQ(pose->GetNode(5), nullptr);
    EXPECT_TRUE(pose->IsBindPose());
}

TEST_F(FbxModel, MaterialsStartWithTheirStandardProperties)
{
    SurfaceMaterial* plain = SurfaceMaterial::Create(scene, "plain");
    SurfaceLambert* lambert = SurfaceLambert::Create(scene, "lambert");
    SurfacePhong* phong = SurfacePhong::Create(scene, "phong");
    namespace mp = material_property;
    // The set of properties depends on the material class: the plain one has no diffuse colour,
    // the Lambert one adds it but has no specular colour, and the Phong one has a shininess
    // exponent too. Callers have to check for null before they read one.
    EXPECT_EQ(plain->GetShadingModel(), "unknown");
    EXPECT_EQ(plain->FindProperty(mp::DiffuseColor), nullptr);
    EXPECT_EQ(lambert->GetShadingModel(), "lambert");
    EXPECT_EQ(lambert->FindProperty(mp::DiffuseColor)->GetDouble3(), Double3(0.8, 0.8, 0.8));
    EXPECT_EQ(lambert->FindProperty(mp::SpecularColor), nullptr);
    EXPECT_EQ(phong->GetShadingModel(), "phong");
    EXPECT_EQ(phong->FindProperty(mp::ShininessExponent)->GetDouble(), 20.0);
    EXPECT_EQ(phong->FindProperty(mp::AmbientFactor)->GetDouble(), 1.0);

    // A texture on the diffuse colour: connected as a source, counted by kind.
    FileTexture* file = FileTexture::Create(scene, "t");
    file->SetRelativeFileName("tex/wood.png");
    LayeredTexture* layered = LayeredTexture::Create(scene, "l");
    Property* diffuse = phong->FindProperty(mp::DiffuseColor);
    diffuse->ConnectSrcObject(layered);
    diffuse->ConnectSrcObject(file);
    // Connecting the same texture again is ignored, so two sources remain.
    diffuse->ConnectSrcObject(file);
    EXPECT_EQ(diffuse->GetSrcObjectCount(), 2);
    // With a class given, both the count and the index take in sources of that class only. The
    // file texture is second overall but FileTexture 0, while Texture covers both classes.
    EXPECT_EQ(diffuse->GetSrcObjectCount<FileTexture>(), 1);
    EXPECT_EQ(diffuse->GetSrcObject<Texture>(0), layered);
    EXPECT_EQ(diffuse->GetSrcObject<FileTexture>(0), file);
    EXPECT_EQ(diffuse->GetSrcObject<FileTexture>(1), nullptr);
    EXPECT_TRUE(diffuse->DisconnectSrcObject(layered));
    EXPECT_FALSE(diffuse->DisconnectSrcObject(layered));
    EXPECT_STREQ(diffuse->GetSrcObject<FileTexture>()->GetRelativeFileName(), "tex/wood.png");
}

TEST_F(FbxModel, SettingsAndAxisSystems)
{
    IOSettings* settings = IOSettings::Create(manager, "IOSRoot");
    // The second argument is the answer for a setting that was not stored. After false is stored,
    // the same default of true no longer matters.
    EXPECT_TRUE(settings->GetBoolProp("Export|AdvOptGrp|Fbx|Material", true));
    settings->SetBoolProp("Export|AdvOptGrp|Fbx|Material", false);
    EXPECT_FALSE(settings->GetBoolProp("Export|AdvOptGrp|Fbx|Material", true));

    // Held by reference, so the changes below reach the scene's own settings; a copy would lose
    // them.
    GlobalSettings& g = scene->GetGlobalSettings();
    EXPECT_EQ(g.GetAxisSystem(), AxisSystem(AxisSystem::YAxis, AxisSystem::ParityOdd, AxisSystem::RightHanded));
    EXPECT_EQ(g.GetSystemUnit().GetScaleFactor(), 1.0);
    EXPECT_EQ(g.GetSystemUnit(), SystemUnit::cm);
    EXPECT_NE(SystemUnit::m, SystemUnit::cm);
    // The factor is the unit's length in centimetres.
    EXPECT_EQ(SystemUnit::m.GetScaleFactor(), 100.0);
    EXPECT_EQ(g.GetFrameRate(), 30.0);
    // The custom rate is used because the mode is Custom; the default mode gave 30.
    g.SetTimeMode(TimeMode::Custom);
    g.SetCustomFrameRate(12.5);
    EXPECT_EQ(g.GetFrameRate(), 12.5);

    // The up and front arguments join an axis number with a direction in the sign. The getters
    // split them again: -3 comes back as axis 3, with -1 written to the argument.
    const AxisSystem zUp(3, 2, 0), down(-3, -1, 1);
    EXPECT_NE(zUp, g.GetAxisSystem());
    int sign = 0;
    EXPECT_EQ(down.GetUpVector(sign), 3);
    EXPECT_EQ(sign, -1);
    EXPECT_EQ(down.GetFrontVector(sign), 1);
    EXPECT_EQ(sign, -1);
    EXPECT_EQ(down.GetCoorSystem(), 1);
}
