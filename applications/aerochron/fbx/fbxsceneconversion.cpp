// Converting whole scenes to another axis system or unit: the frames of files, and the change applied above
// the children of a scene's root node.
#include "applications/aerochron/fbx/fbxanimation.h"
#include "applications/aerochron/fbx/fbxdeformer.h"
#include "applications/aerochron/fbx/fbxnode.h"
#include "applications/aerochron/fbx/fbxpose.h"
#include "applications/aerochron/fbx/fbxscene.h"
#include <algorithm>
#include <cmath>
#include <vector>

namespace orvel::fbx
{
namespace
{
const char* const kChannels[3] = {"X", "Y", "Z"};

// The right, up and front directions of a valid system as signed unit axes.
struct Frame
{
    Vector4 right, up, front;
};

Vector4 Axis(int index, int sign)
{
    Vector4 v(0.0, 0.0, 0.0, 0.0);
    v[index] = sign < 0 ? -1.0 : 1.0;
    return v;
}

// The index (0 to 2) of the axis a signed unit axis lies on, and its sign.
int AxisIndex(const Vector4& v, int& sign)
{
    // The exact test against zero suits the signed unit axes of a Frame, whose components are 0, 1
    // or -1; a -0.0 left by a product also compares equal to zero and is passed over.
    for (int i = 0; i < 3; ++i)
        if (v[i] != 0.0)
        {
            sign = v[i] < 0.0 ? -1 : 1;
            return i;
        }
    sign = 1;
    return 0;
}

// The system must be valid, which both callers see to first: an up number of 0 would give upIndex
// -1, and the loop would then write three entries into others. Example: up 3, front -1,
// left-handed gives upIndex 2 and others {0, 1}; even parity leaves axis 1 for the right
// direction, so right is -Y and up is +Z; right x up is -X, and the left-handed sign turns the
// front to +X.
Frame FrameOf(const AxisSystem& a)
{
    int upSign = 1, frontSign = 1;
    const int upIndex = a.GetUpVector(upSign) - 1;
    const int parity = a.GetFrontVector(frontSign);
    // The two axes other than up, in X, Y, Z order: the parity picks the front one of them.
    int others[2], k = 0;
    for (int i = 0; i < 3; ++i)
        if (i != upIndex)
            others[k++] = i;
    // The front direction follows from right and up (below); the right one is the remaining axis.
    const int rightIndex = others[parity == AxisSystem::ParityEven ? 1 : 0];
    Frame f;
    f.up = Axis(upIndex, upSign);
    f.right = Axis(rightIndex, frontSign);
    f.front = f.right.CrossProduct(f.up) * (a.GetCoorSystem() == AxisSystem::RightHanded ? 1.0 : -1.0);
    f.front[3] = 0.0;
    return f;
}

// The order is translation, rotation, scaling. The first index of the curve and value tables below
// follows it, and the unit conversion picks entries 0 and 2 by number.
struct Channels
{
    Property* property[3];
};

Channels LocalChannels(Node* n)
{
    return Channels{{n->GetLclTranslationProperty(), n->GetLclRotationProperty(), n->GetLclScalingProperty()}};
}

// The key times of the animated channels of a node's local transform on one layer, sorted, each once.
std::vector<Time> KeyTimes(AnimCurve* const curves[3][3])
{
    std::vector<Time> times;
    for (int p = 0; p < 3; ++p)
        for (int c = 0; c < 3; ++c)
            if (AnimCurve* curve = curves[p][c])
                for (int k = 0; k < curve->KeyGetCount(); ++k)
                    times.push_back(curve->KeyGetTime(k));
    // Sorting must come first, since std::unique drops only neighbouring duplicates. The order
    // also matters to ChangeAbove, which carries the rotation from one key to the next.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    return times;
}

// The interpolation of the first of the curves with a key exactly at `t`.
AnimCurve::Interpolation InterpolationAt(AnimCurve* const curves[3][3], const Time& t)
{
    // When curves keyed at the same time differ, translation goes before rotation and scaling, and
    // X before Y and Z. The Linear fallback is not reached for times that KeyTimes gathered from
    // the same curves.
    for (int p = 0; p < 3; ++p)
        for (int c = 0; c < 3; ++c)
            if (AnimCurve* curve = curves[p][c])
                for (int k = 0; k < curve->KeyGetCount(); ++k)
                    if (curve->KeyGetTime(k) == t)
                        return curve->KeyGetInterpolation(k);
    return AnimCurve::Interpolation::Linear;
}

Double3 Xyz(const Vector4& v)
{
    return Double3(v[0], v[1], v[2]);
}

// Puts `change * local` in place of a node's local transform, static values and animation alike.
void ChangeAbove(Node* n, const AMatrix& change)
{
    const Channels ch = LocalChannels(n);
    // Copies of the old values: they make the static matrix and also stand in, on each layer, for
    // the channels that have no curve.
    const Vector4 statics[3] = {n->GetLclTranslation(), n->GetLclRotation(), n->GetLclScaling()};
    const AMatrix changed = change * AMatrix(statics[0], statics[1], statics[2]);
    // One rotation can be written as several Euler triples, so the old angles are passed as the
    // reference to choose by.
    const Vector4 staticRotation = NearestEulerXYZ(changed.GetR(), statics[1]);

    Scene* scene = n->GetScene();
    for (int si = 0; scene && si < scene->GetAnimStackCount(); ++si)
    {
        AnimStack* stack = scene->GetAnimStack(si);
        for (int li = 0; li < stack->GetLayerCount(); ++li)
        {
            AnimLayer* layer = stack->GetLayer(li);
            AnimCurve* curves[3][3];
            bool animated = false;
            // The |= does not short-circuit, so all nine entries of curves are filled, with null
            // where a channel has no curve on this layer. A logical or would stop at the first
            // curve and leave the rest unset.
            for (int p = 0; p < 3; ++p)
                for (int c = 0; c < 3; ++c)
                    animated |= (curves[p][c] = ch.property[p]->GetCurve(layer, kChannels[c], false)) != nullptr;
            if (!animated)
                continue;
            struct Key
            {
                Time time;
                double value[3][3];
                AnimCurve::Interpolation interpolation;
            };
            // All new keys are worked out before any curve is written, because each new value can
            // depend on all nine old curves.
            std::vector<Key> keys;
            // Each key's angles are chosen near those of the key before it, starting from the
            // static rotation. After a key at 170 degrees, an orientation that can be written as
            // -170 or 190 should become 190, so that the curve between them turns by 20 degrees
            // and not by 340.
            Vector4 previous = staticRotation;
            for (const Time& t : KeyTimes(curves))
            {
                Vector4 v[3];
                for (int p = 0; p < 3; ++p)
                    for (int c = 0; c < 3; ++c)
                        v[p][c] = curves[p][c] ? curves[p][c]->Evaluate(t) : statics[p][c];
                const AMatrix m = change * AMatrix(v[0], v[1], v[2]);
                const Vector4 parts[3] = {m.GetT(), NearestEulerXYZ(m.GetR(), previous), m.GetS()};
                previous = parts[1];
                Key key{t, {}, InterpolationAt(curves, t)};
                for (int p = 0; p < 3; ++p)
                    for (int c = 0; c < 3; ++c)
                        key.value[p][c] = parts[p][c];
                keys.push_back(key);
            }
            // A change of axes mixes the channels: all nine get a key at every time.
            for (int p = 0; p < 3; ++p)
                for (int c = 0; c < 3; ++c)
                {
                    // Passing true makes the curves that were missing, so a node with only
                    // translation X keyed ends up with nine curves sharing the same key times.
                    AnimCurve* curve = ch.property[p]->GetCurve(layer, kChannels[c], true);
                    curve->KeyClear();
                    for (const Key& k : keys)
                        curve->KeyAdd(k.time, (float)k.value[p][c], k.interpolation);
                }
        }
    }
    n->SetLclTranslation(Xyz(changed.GetT()));
    n->SetLclRotation(Xyz(staticRotation));
    n->SetLclScaling(Xyz(changed.GetS()));
}

// Multiplies every key value of a curve by `factor`.
void ScaleCurve(AnimCurve* curve, double factor)
{
    if (!curve)
        return;
    struct Key
    {
        Time time;
        float value;
        AnimCurve::Interpolation interpolation;
    };
    // The keys are copied out first because KeyClear empties the curve they come from. Times and
    // interpolation are put back unchanged.
    std::vector<Key> keys;
    for (int k = 0; k < curve->KeyGetCount(); ++k)
        keys.push_back(Key{curve->KeyGetTime(k), (float)(curve->KeyGetValue(k) * factor), curve->KeyGetInterpolation(k)});
    curve->KeyClear();
    for (const Key& k : keys)
        curve->KeyAdd(k.time, k.value, k.interpolation);
}

// Poses and clusters: global matrices of every node below the root, and local pose entries of the root's
// children, get `change * M`.
void ChangeMatrices(Scene* scene, const AMatrix& change)
{
    Node* root = scene->GetRootNode();
    for (int i = 0; i < scene->GetPoseCount(); ++i)
    {
        Pose* pose = scene->GetPose(i);
        for (int e = 0; e < pose->GetCount(); ++e)
        {
            Node* node = pose->GetNode(e);
            const bool local = pose->IsLocalMatrix(e);
            // The root itself does not move, so its entries stay. A local matrix is relative to
            // the parent: below the root's children the parent has moved along with the node, and
            // the relation between them is unchanged.
            if (!node || node == root || (local && node->GetParent() != root))
                continue;
            // The loop counts on Add replacing the node's entry in place; an appended entry would
            // be visited and changed again.
            pose->Add(node, change * pose->GetMatrix(e), local);
        }
    }
    for (int i = 0; i < scene->GetDeformerCount(); ++i)
    {
        auto* skin = dynamic_cast<Skin*>(scene->GetDeformer(i));
        // A deformer that is not a Skin gives null here, and the loop ends at once.
        for (int c = 0; skin && c < skin->GetClusterCount(); ++c)
        {
            Cluster* cluster = skin->GetCluster(c);
            AMatrix m;
            // All the matrices of a cluster must take the same change. With C in front of both,
            // inverse(C * L) * (C * M) = inverse(L) * M, so the binding between mesh and bone is
            // kept.
            cluster->SetTransformMatrix(change * cluster->GetTransformMatrix(m));
            cluster->SetTransformLinkMatrix(change * cluster->GetTransformLinkMatrix(m));
            cluster->SetTransformAssociateModelMatrix(change * cluster->GetTransformAssociateModelMatrix(m));
        }
    }
}

std::vector<Node*> RootChildren(Scene* scene)
{
    std::vector<Node*> children;
    Node* root = scene->GetRootNode();
    for (int i = 0; root && i < root->GetChildCount(); ++i)
        children.push_back(root->GetChild(i));
    return children;
}
} // namespace

bool AxisSystem::IsValid() const
{
    return up != 0 && up >= -3 && up <= 3 && front != 0 && front >= -2 && front <= 2 &&
           (coord == RightHanded || coord == LeftHanded);
}

bool AxisSystem::SetFromFileAxes(int upAxis, int upSign, int frontAxis, int frontSign, int coordAxis, int coordSign)
{
    auto axis = [](int a) { return a >= 0 && a <= 2; };
    auto sign = [](int s) { return s == 1 || s == -1; };
    if (!axis(upAxis) || !axis(frontAxis) || !axis(coordAxis) || upAxis == frontAxis || upAxis == coordAxis ||
        frontAxis == coordAxis || !sign(upSign) || !sign(frontSign) || !sign(coordSign))
        return false;
    // The lower of the two axes other than up: Y when up is X, otherwise X. A front axis equal to
    // it is even parity, the other one odd.
    const int lowerOther = upAxis == 0 ? 1 : 0;
    const int parity = frontAxis == lowerOther ? ParityEven : ParityOdd;
    const Vector4 right = Axis(coordAxis, coordSign);
    const Vector4 upVector = Axis(upAxis, upSign);
    const Vector4 frontVector = Axis(frontAxis, frontSign);
    up = (upAxis + 1) * upSign;
    // The sign stored with the parity is that of the right direction, not of the front; the
    // front's own sign goes into the handedness below. Example: Z up, front -Y, right +X gives up
    // 3 and front 2, and X x Z = -Y agrees with the front, so it is right-handed. With front +Y
    // the product is -1 and the system left-handed.
    front = parity * coordSign;
    coord = right.CrossProduct(upVector).DotProduct(frontVector) > 0.0 ? RightHanded : LeftHanded;
    return true;
}

void AxisSystem::GetFileAxes(int& upAxis, int& upSign, int& frontAxis, int& frontSign, int& coordAxis,
                             int& coordSign) const
{
    const Frame f = FrameOf(IsValid() ? *this : AxisSystem());
    upAxis = AxisIndex(f.up, upSign);
    frontAxis = AxisIndex(f.front, frontSign);
    coordAxis = AxisIndex(f.right, coordSign);
}

// Example from Y up to Z up, both +odd and right-handed: right X stays X, up Y goes to Z and front
// Z goes to -Y. The rows are (1,0,0), (0,0,1) and (0,-1,0), and the point (1,2,3) becomes
// (1,-3,2).
AMatrix AxisSystem::GetConversionMatrix(const AxisSystem& from) const
{
    AMatrix m;
    if (!IsValid() || !from.IsValid())
        return m;
    const Frame a = FrameOf(from), b = FrameOf(*this);
    const Vector4* source[3] = {&a.right, &a.up, &a.front};
    const Vector4* target[3] = {&b.right, &b.up, &b.front};
    // Row i is the image of the unit vector along axis i (row vectors: p' = p M).
    for (int k = 0; k < 3; ++k)
    {
        int sign = 1;
        // A source direction may be a negative axis, while the row describes the positive one, so
        // the target is negated with it: a front of -Y that goes to +Z makes the row of Y equal to
        // -Z. The three source axes differ, so each row is written once.
        const int row = AxisIndex(*source[k], sign);
        for (int c = 0; c < 3; ++c)
            m.Set(row, c, (*target[k])[c] * sign);
        m.Set(row, 3, 0.0);
    }
    return m;
}

void AxisSystem::ConvertScene(Scene* scene) const
{
    if (!scene)
        return;
    GlobalSettings& settings = scene->GetGlobalSettings();
    if (settings.GetAxisSystem() == *this)
        return;
    const AMatrix change = GetConversionMatrix(settings.GetAxisSystem());
    // A zero tolerance is enough, because the entries are exact zeros and ones with a sign, not
    // rounded values.
    if (!change.IsIdentity(0.0))
    {
        for (Node* n : RootChildren(scene))
            ChangeAbove(n, change);
        ChangeMatrices(scene, change);
    }
    // Recorded last, since the matrix above is built from the old system. A second call with the
    // same system then returns early.
    settings.SetAxisSystem(*this);
}

void SystemUnit::ConvertScene(Scene* scene) const
{
    if (!scene)
        return;
    GlobalSettings& settings = scene->GetGlobalSettings();
    const double from = settings.GetSystemUnit().GetScaleFactor();
    const double to = scaleFactor;
    // Written as !(x > 0.0) so that NaN is refused too. The return comes before the new unit is
    // recorded, so settings and contents stay in step.
    if (!(from > 0.0) || !(to > 0.0) || !std::isfinite(from) || !std::isfinite(to))
        return;
    // From m to cm f is 100 / 1 = 100: a child at translation 1.5 with scaling 1 goes to 150 with
    // scaling 100. Deeper nodes keep their local values and take the factor from their ancestor.
    const double f = from / to;
    if (f != 1.0)
    {
        for (Node* n : RootChildren(scene))
        {
            // A uniform scaling leaves rotations as they are and does not mix channels, so each
            // curve can be scaled by itself, with its own key times, and no matrix has to be taken
            // apart as in ChangeAbove.
            const Channels ch = LocalChannels(n);
            n->SetLclTranslation(Xyz(n->GetLclTranslation() * f));
            n->SetLclScaling(Xyz(n->GetLclScaling() * f));
            for (int si = 0; si < scene->GetAnimStackCount(); ++si)
            {
                AnimStack* stack = scene->GetAnimStack(si);
                for (int li = 0; li < stack->GetLayerCount(); ++li)
                    for (int c = 0; c < 3; ++c)
                    {
                        // A channel without a curve on this layer gives null, which ScaleCurve
                        // ignores; no curve is created here.
                        ScaleCurve(ch.property[0]->GetCurve(stack->GetLayer(li), kChannels[c], false), f);
                        ScaleCurve(ch.property[2]->GetCurve(stack->GetLayer(li), kChannels[c], false), f);
                    }
            }
        }
        ChangeMatrices(scene, AMatrix(Vector4(0, 0, 0), Vector4(0, 0, 0, 0), Vector4(f, f, f, 0)));
    }
    settings.SetSystemUnit(*this);
}
} // namespace orvel::fbx
