// Converting whole scenes of the model to other axes and units, and the helper that keeps animation smooth
// through it.
#include <gtest/gtest.h>

#include "applications/aerochron/fbx/fbxmodel.h"

#include <cmath>
#include <limits>

using namespace orvel::fbx;

namespace
{
void ExpectMatrixNear(const AMatrix& a, const AMatrix& b, double tolerance = 1e-4)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(a.Data()[i], b.Data()[i], tolerance * (1.0 + std::fabs(b.Data()[i]))) << "element " << i;
}

Time Seconds(double s)
{
    Time t;
    t.SetSecondDouble(s);
    return t;
}

// A scene with root -> a -> b, a animated on one layer, a bind pose, a rest pose of local matrices and a
// skin whose cluster links b.
struct Rig
{
    // Members are initialised in the order of their declaration, and the later initialisers use
    // the earlier members: the manager makes the scene, the scene makes the rest. Moving manager
    // or scene further down would pass on an uninitialised pointer.
    Manager* manager = Manager::Create();
    Scene* scene = Scene::Create(manager, "Scene");
    Node* a = Node::Create(scene, "a");
    Node* b = Node::Create(scene, "b");
    AnimStack* stack = AnimStack::Create(scene, "take");
    AnimLayer* layer = AnimLayer::Create(scene, "layer");
    Pose* bind = Pose::Create(scene, "bind");
    Pose* rest = Pose::Create(scene, "rest");
    Cluster* cluster = Cluster::Create(scene, "cluster");

    Rig()
    {
        scene->GetRootNode()->AddChild(a);
        a->AddChild(b);
        a->SetLclTranslation(Double3(1, 2, 3));
        a->SetLclRotation(Double3(10, 20, 30));
        a->SetLclScaling(Double3(2, 2, 2));
        b->SetLclTranslation(Double3(0, 4, 0));
        b->SetLclRotation(Double3(0, 0, 45));
        stack->AddLayer(layer);
        // The two curves share no key time: the translation has keys at 0 and 1, the rotation at
        // 0.5 and 2. Together that makes four distinct times, and the axis test counts on four
        // when it looks at the keys after a conversion.
        AnimCurve* tx = a->GetLclTranslationProperty()->GetCurve(layer, "X", true);
        tx->KeyAdd(Seconds(0), 1.0f);
        tx->KeyAdd(Seconds(1), 5.0f);
        AnimCurve* rz = a->GetLclRotationProperty()->GetCurve(layer, "Z", true);
        rz->KeyAdd(Seconds(0.5), 30.0f);
        rz->KeyAdd(Seconds(2), 170.0f);
        // The take is made current before the poses and the cluster are filled, so their matrices
        // come from the same animated state that the tests evaluate.
        scene->SetCurrentAnimationStack(stack);
        bind->SetIsBindPose(true);
        bind->Add(a, a->EvaluateGlobalTransform());
        bind->Add(b, b->EvaluateGlobalTransform());
        // The last argument marks the matrix as a local one. In both poses entry 0 is a and entry
        // 1 is b, and the tests address them by these indices.
        rest->Add(a, a->EvaluateLocalTransform(), true);
        rest->Add(b, b->EvaluateLocalTransform(), true);
        Mesh* mesh = Mesh::Create(scene, "mesh");
        Skin* skin = Skin::Create(scene, "skin");
        mesh->AddDeformer(skin);
        skin->AddCluster(cluster);
        cluster->SetLink(b);
        cluster->SetTransformMatrix(a->EvaluateGlobalTransform());
        cluster->SetTransformLinkMatrix(b->EvaluateGlobalTransform());
        cluster->SetTransformAssociateModelMatrix(a->EvaluateGlobalTransform());
    }
    // Everything in the rig was made through this manager, so nothing else is released here. The
    // rig's raw pointers must not be used afterwards.
    ~Rig() { manager->Destroy(); }
};

// Here Y is up, +Z is front and +X is right. In kZUp Z is up, -Y is front and the right stays +X.
const AxisSystem kMayaYUp(AxisSystem::YAxis, AxisSystem::ParityOdd, AxisSystem::RightHanded);
const AxisSystem kZUp(AxisSystem::ZAxis, AxisSystem::ParityOdd, AxisSystem::RightHanded);
} // namespace

TEST(FbxAxisSystem, FilesNameTheirFrameBySixNumbers)
{
    struct Case
    {
        const char* what;
        int file[6]; // up axis and sign, front axis and sign, coordinate axis and sign
        AxisSystem system;
    };
    // In these rows the first number of an AxisSystem is the up axis counted from 1, negative for
    // down. The size of the second tells which of the two remaining axes is front, and its sign
    // follows the coordinate axis. The third is 0 where right x up gives the front: in the second
    // row X x Z = -Y, which is the front, but in the third X x Y = +Z while the front is -Z, so it
    // is 1.
    const Case cases[] = {
        {"Y up, front +Z, right +X", {1, 1, 2, 1, 0, 1}, AxisSystem(2, 2, 0)},
        {"Z up, front -Y, right +X", {2, 1, 1, -1, 0, 1}, AxisSystem(3, 2, 0)},
        {"Y up, front -Z: left-handed", {1, 1, 2, -1, 0, 1}, AxisSystem(2, 2, 1)},
        {"Y up, right -X, front -Z", {1, 1, 2, -1, 0, -1}, AxisSystem(2, -2, 0)},
        {"Z up, front +X: even parity", {2, 1, 0, 1, 1, 1}, AxisSystem(3, 1, 0)},
        {"Z up, front +X, right -Y: left-handed", {2, 1, 0, 1, 1, -1}, AxisSystem(3, -1, 1)},
        {"down -Y", {1, -1, 2, -1, 0, 1}, AxisSystem(-2, 2, 0)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Three zeros match none of the rows, so the equality below can only come from what
        // SetFromFileAxes stored.
        AxisSystem a(0, 0, 0);
        ASSERT_TRUE(a.SetFromFileAxes(c.file[0], c.file[1], c.file[2], c.file[3], c.file[4], c.file[5]));
        EXPECT_EQ(a, c.system);
        int back[6];
        a.GetFileAxes(back[0], back[1], back[2], back[3], back[4], back[5]);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(back[i], c.file[i]) << i;
    }
    // Numbers that name no frame leave the system as it was.
    const int bad[][6] = {{1, 1, 1, 1, 0, 1}, {1, 0, 2, 1, 0, 1}, {3, 1, 2, 1, 0, 1}, {1, 1, 2, 2, 0, 1}, {-1, 1, 2, 1, 0, 1}};
    // The rows fail, in turn, by a front axis equal to the up axis, an up sign of 0, an axis of 3,
    // a sign of 2 and an axis of -1. Axes must be different and lie in 0 to 2, and signs must be 1
    // or -1.
    for (const auto& f : bad)
    {
        // Starting from a valid frame makes a partial write visible: a refused call must not have
        // stored some of the numbers before it met the bad one.
        AxisSystem a = kZUp;
        EXPECT_FALSE(a.SetFromFileAxes(f[0], f[1], f[2], f[3], f[4], f[5]));
        EXPECT_EQ(a, kZUp);
    }
}

TEST(FbxAxisSystem, ConversionMatricesTakeFrameToFrameAndUndoEachOther)
{
    // Y up to Z up: up becomes up, front becomes front (-Y), right stays.
    const AMatrix m = kZUp.GetConversionMatrix(kMayaYUp);
    const Vector4 up = m.MultT(Vector4(0, 1, 0)), front = m.MultT(Vector4(0, 0, 1)), right = m.MultT(Vector4(1, 0, 0));
    EXPECT_EQ(up, Vector4(0, 0, 1));
    EXPECT_EQ(front, Vector4(0, -1, 0));
    EXPECT_EQ(right, Vector4(1, 0, 0));
    EXPECT_TRUE(kZUp.GetConversionMatrix(kZUp).IsIdentity(0.0));
    // A source frame whose numbers name no axes gives the identity too, so converting from it
    // moves nothing.
    EXPECT_TRUE(kZUp.GetConversionMatrix(AxisSystem(7, 9, 3)).IsIdentity(0.0));

    // The third and the last of these are left-handed, so the 25 ordered pairs contain changes of
    // handedness in both directions as well as conversions of a frame to itself.
    const AxisSystem systems[] = {kMayaYUp, kZUp, AxisSystem(2, 2, 1), AxisSystem(-1, -2, 0), AxisSystem(3, -1, 1)};
    for (const AxisSystem& from : systems)
        for (const AxisSystem& to : systems)
        {
            const AMatrix there = to.GetConversionMatrix(from), back = from.GetConversionMatrix(to);
            EXPECT_TRUE((back * there).IsIdentity(1e-12));
            // A change of handedness mirrors.
            const double det = there[0].CrossProduct(there[1]).DotProduct(there[2]);
            // The triple product of the first three rows is the determinant. It can be compared
            // exactly because a turn between axis frames has only 0, 1 and -1 as elements.
            EXPECT_EQ(det, from.GetCoorSystem() == to.GetCoorSystem() ? 1.0 : -1.0);
        }
}

TEST(FbxAxisSystem, ConvertSceneTurnsEverythingBelowTheRoot)
{
    Rig r;
    r.scene->GetGlobalSettings().SetAxisSystem(kMayaYUp);
    const AMatrix c = kZUp.GetConversionMatrix(kMayaYUp);
    // These are the key times of both rig curves put together. The converted curves are compared
    // at these times and not between them.
    const double times[] = {0.0, 0.5, 1.0, 2.0};
    AMatrix aBefore[4], bBefore[4];
    for (int i = 0; i < 4; ++i)
    {
        aBefore[i] = r.a->EvaluateGlobalTransform(Seconds(times[i]));
        bBefore[i] = r.b->EvaluateGlobalTransform(Seconds(times[i]));
    }
    // No curve moves b, so its local transform is the same with and without the take. It is read
    // here with the take and compared below without it.
    const AMatrix bLocal = r.b->EvaluateLocalTransform();
    r.scene->SetCurrentAnimationStack(nullptr);
    const AMatrix bStatic = r.b->EvaluateGlobalTransform();
    r.scene->SetCurrentAnimationStack(r.stack);
    AMatrix m;
    // Both getters are handed the same m, so each result is copied into a matrix of its own before
    // the next call.
    const AMatrix link = r.cluster->GetTransformLinkMatrix(m), transform = r.cluster->GetTransformMatrix(m);
    const AMatrix bindB = r.bind->GetMatrix(1), restA = r.rest->GetMatrix(0), restB = r.rest->GetMatrix(1);

    kZUp.ConvertScene(r.scene);
    EXPECT_EQ(r.scene->GetGlobalSettings().GetAxisSystem(), kZUp);
    // At every key time the animated child of the root, and what hangs below it, stand turned.
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(times[i]);
        // c stands on the left and so acts on the result of the whole chain. It takes (x, y, z) to
        // (x, -z, y): a position of (1, 2, 3) becomes (1, -3, 2).
        ExpectMatrixNear(r.a->EvaluateGlobalTransform(Seconds(times[i])), c * aBefore[i]);
        ExpectMatrixNear(r.b->EvaluateGlobalTransform(Seconds(times[i])), c * bBefore[i]);
    }
    // Without the animation too.
    r.scene->SetCurrentAnimationStack(nullptr);
    ExpectMatrixNear(r.b->EvaluateGlobalTransform(), c * bStatic);
    ExpectMatrixNear(r.b->EvaluateLocalTransform(), bLocal);
    // Global matrices and the root child's local matrix turn with it; the grandchild's local one does not.
    ExpectMatrixNear(r.bind->GetMatrix(1), c * bindB);
    ExpectMatrixNear(r.rest->GetMatrix(0), c * restA);
    ExpectMatrixNear(r.rest->GetMatrix(1), restB);
    ExpectMatrixNear(r.cluster->GetTransformLinkMatrix(m), c * link);
    ExpectMatrixNear(r.cluster->GetTransformMatrix(m), c * transform);
    // The channels a turn mixes are all keyed now.
    EXPECT_EQ(r.a->GetLclTranslationProperty()->GetCurve(r.layer, "Y")->KeyGetCount(), 4);

    // Converting again to the same axes moves nothing.
    const AMatrix after = r.a->EvaluateGlobalTransform();
    kZUp.ConvertScene(r.scene);
    // With zero tolerance even a rounding error from writing the same values again would fail.
    ExpectMatrixNear(r.a->EvaluateGlobalTransform(), after, 0.0);
}

TEST(FbxSystemUnit, ConvertSceneScalesAboveTheRootChildren)
{
    struct Case
    {
        double from;
        SystemUnit to;
        double factor;
    };
    // A SystemUnit is given in centimetres, and the factor is the old unit divided by the new one:
    // 2.54 / 100 = 0.0254 and 500 / 100 = 5.
    const Case cases[] = {{1.0, SystemUnit::m, 0.01}, {2.54, SystemUnit::m, 0.0254}, {100.0, SystemUnit::m, 1.0},
                          {500.0, SystemUnit::m, 5.0}, {100.0, SystemUnit::cm, 100.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.from);
        // Each case needs a fresh rig, since a conversion changes the scene and a second one would
        // multiply the factors.
        Rig r;
        r.scene->GetGlobalSettings().SetSystemUnit(SystemUnit(c.from));
        const AMatrix s(Vector4(0, 0, 0), Vector4(0, 0, 0, 0), Vector4(c.factor, c.factor, c.factor, 0));
        const AMatrix aAt1 = r.a->EvaluateGlobalTransform(Seconds(1.0));
        const AMatrix bAt2 = r.b->EvaluateGlobalTransform(Seconds(2.0));
        const AMatrix bLocal = r.b->EvaluateLocalTransform();
        const AMatrix bindA = r.bind->GetMatrix(0), restB = r.rest->GetMatrix(1);
        AMatrix m;
        const AMatrix link = r.cluster->GetTransformLinkMatrix(m);
        c.to.ConvertScene(r.scene);
        EXPECT_EQ(r.scene->GetGlobalSettings().GetSystemUnit(), c.to);
        // At 1 s a stands at (5, 2, 3) with a scale of 2. With the factor 0.01 it must stand at
        // (0.05, 0.02, 0.03) with a scale of 0.02.
        ExpectMatrixNear(r.a->EvaluateGlobalTransform(Seconds(1.0)), s * aAt1);
        ExpectMatrixNear(r.b->EvaluateGlobalTransform(Seconds(2.0)), s * bAt2);
        // The factor is applied above b, so b keeps its own offset of 4 and shrinks or grows only
        // through a.
        ExpectMatrixNear(r.b->EvaluateLocalTransform(), bLocal);
        ExpectMatrixNear(r.bind->GetMatrix(0), s * bindA);
        ExpectMatrixNear(r.rest->GetMatrix(1), restB);
        ExpectMatrixNear(r.cluster->GetTransformLinkMatrix(m), s * link);
    }
    // A unit that is no size converts nothing.
    Rig r;
    // Taken literally, a unit of 0 would give the factor 0 / 100 = 0 and collapse the scene into
    // one point, so the conversion has to leave the scene alone.
    r.scene->GetGlobalSettings().SetSystemUnit(SystemUnit(0.0));
    const AMatrix before = r.a->EvaluateGlobalTransform();
    SystemUnit::m.ConvertScene(r.scene);
    ExpectMatrixNear(r.a->EvaluateGlobalTransform(), before, 0.0);
}

TEST(FbxMath, NearestEulerAnglesGiveTheSameRotationClosestToTheReference)
{
    struct Case
    {
        Vector4 euler, reference, expected;
    };
    // Whole turns may be added to each angle: 10 + 360 = 370 meets the first reference, and 179 -
    // 360 = -181 is 2 degrees from -179 while 179 is 358 away. The third row uses the equivalent
    // triple (x + 180, 180 - y, z + 180): (180, 10, 180) becomes (360, 170, 360), which whole
    // turns bring to (0, 170, 0).
    const Case cases[] = {
        {Vector4(10, 20, 30, 0), Vector4(370, 20, 30, 0), Vector4(370, 20, 30, 0)},
        {Vector4(179, 0, 0, 0), Vector4(-179, 0, 0, 0), Vector4(-181, 0, 0, 0)},
        // The other triple of the same rotation is the nearer one here.
        {Vector4(180, 10, 180, 0), Vector4(0, 170, 0, 0), Vector4(0, 170, 0, 0)},
    };
    for (const Case& c : cases)
    {
        const Vector4 e = NearestEulerXYZ(c.euler, c.reference);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(e[i], c.expected[i], 1e-9);
        // Being near the reference is not enough. The rotation matrix must still be that of the
        // angles passed in.
        ExpectMatrixNear(AMatrix(Vector4(0, 0, 0), e, Vector4(1, 1, 1, 0)),
                         AMatrix(Vector4(0, 0, 0), c.euler, Vector4(1, 1, 1, 0)), 1e-12);
    }
}

TEST(FbxAnimation, KeysAtTheEndsOfTimeInterpolateWithoutOverflow)
{
    Manager* manager = Manager::Create();
    AnimCurve* curve = AnimCurve::Create(manager, "");
    // The keys lie equally far on either side of zero, so the middle is (0 + 2) / 2 = 1. The span
    // between them is twice as long as either distance, which makes the difference of the key
    // times the value at risk of overflowing.
    curve->KeyAdd(Seconds(-1e300), 0.0f);
    curve->KeyAdd(Seconds(1e300), 2.0f);
    EXPECT_NEAR(curve->Evaluate(Seconds(0.0)), 1.0f, 1e-6f);
    manager->Destroy();
}
