// Render meshes from model meshes and their deformation by vertex caches, blend shapes and skins, on scenes
// the tests build directly (the render meshes on the recording platform, without a GPU).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "meshscene.h"
#include "recording/recordingplatform.h"

using namespace orvel;
using fbx::Vector4;
using orvel::test::MeshScene;
using RenderMesh = crossplatform::Mesh;
using SkinningType = fbx::Skin::SkinningType;
using LinkMode = fbx::Cluster::LinkMode;

namespace
{
// DeformMesh takes the mesh's global transform by pointer. The tests pass this identity where the
// mesh's place in the scene should not affect the result, so the expected points can be read
// directly as the mesh's own coordinates.
const scene::mat4d kIdentity = scene::mat4d::Identity();

// The array packs four doubles per control point, so point 1 starts at element 4. All four
// components are compared, w included: a deformation that moves x, y and z correctly but leaves w
// at 0 or 2 still fails here.
void ExpectPoint(const double* v, int i, const Vector4& e, const std::string& what, double tolerance = 1e-9)
{
    for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(v[i * 4 + k], e[k], tolerance) << what << ": control point " << i << ", component " << k;
}

// A skin of the mesh with one cluster per link, each on control point 0 with its weight.
struct Influence
{
    // The translation and rotation place the link node, with angles in degrees. An empty pair of
    // braces means no translation or no rotation, so `{{}, {0, 0, 90}, 0.5}` is a pure quarter
    // turn about Z at half weight.
    fbx::Double3 translation;
    fbx::Double3 rotation;
    double weight;
};

// Skins are attached in call order, and that order matters when a mesh has several: the skinning
// type and blend weights are taken from the first one. Call this for the deciding skin before
// adding others.
fbx::Skin* AddSkin(MeshScene& s, SkinningType type)
{
    fbx::Skin* skin = fbx::Skin::Create(s.model, "skin");
    skin->SetSkinningType(type);
    s.mesh->AddDeformer(skin);
    return skin;
}

// The bind matrices are left at their defaults, so a link's whole global transform counts as its
// move. Tests that need another bind place set it on the returned cluster. The link may be null,
// which gives an unlinked cluster. Clusters are appended in call order, which additive mode
// depends on.
fbx::Cluster* AddCluster(MeshScene& s, fbx::Skin* skin, fbx::Node* link, LinkMode mode)
{
    fbx::Cluster* c = fbx::Cluster::Create(s.model, "cluster");
    c->SetLink(link);
    c->SetLinkMode(mode);
    skin->AddCluster(c);
    return c;
}

// The interleaved vertices (position, normal, UV) and the indices of a render mesh.
struct MeshData
{
    // Each vertex takes eight floats: position at 0 to 2, normal at 3 to 5, UV at 6 and 7. The
    // normal of vertex 2 therefore starts at element 2 * 8 + 3 = 19.
    std::vector<float> vertices;
    std::vector<uint32_t> indices;
    // Both arrays get their full size before GetVertices runs, because it receives bare pointers
    // and cannot grow them. The result is a copy: after a further deformation a new MeshData has
    // to be made to see the moved vertices.
    explicit MeshData(const RenderMesh& m)
        : vertices((size_t)m.GetVertexCount() * 8u), indices((size_t)m.GetIndexCount())
    {
        m.GetVertices(vertices.data(), indices.data());
    }
    Vector4 Position(int v) const { return At(v, 0); }
    Vector4 Normal(int v) const { return At(v, 3); }
    fbx::Vector2 UV(int v) const
    {
        return fbx::Vector2(vertices[(size_t)v * 8 + 6], vertices[(size_t)v * 8 + 7]);
    }

  private:
    // The w component is set to 0 because the vertex stores only three floats for a position or
    // normal. Compare the result with ExpectXYZ, which ignores w; control points carry w = 1 and
    // would differ in a comparison of all four. The vertex number is not range-checked, so tests
    // assert the vertex count first.
    Vector4 At(int v, int first) const
    {
        const float* f = &vertices[(size_t)v * 8 + (size_t)first];
        return Vector4(f[0], f[1], f[2], 0.0);
    }
};

// Render meshes hold floats while the expected values are doubles, so both sides are narrowed to
// float before comparing. A value such as 0.1, which float cannot hold exactly, would otherwise
// differ by its rounding alone.
void ExpectXYZ(const Vector4& got, const Vector4& e, const std::string& what)
{
    for (int k = 0; k < 3; ++k)
        EXPECT_FLOAT_EQ((float)got[k], (float)e[k]) << what << ", component " << k;
}

// Four triangles over six control points (polygon p uses p, p + 1, p + 2).
MeshScene FourTriangles()
{
    // The points lie on a line, so the triangles have no area; only their indices matter. The
    // first index of each polygon equals the polygon's own number, which lets a test recognize
    // from the index buffer alone which polygon landed in a slot.
    return MeshScene({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}},
                     {0, 1, 2, 1, 2, 3, 2, 3, 4, 3, 4, 5});
}
} // namespace

// ---- Control points ----

TEST(FbxMesh, ControlPointsAreCountedAndCopiedWithFourOrThreeComponentsOrNotAtAll)
{
    // Two control points and no polygons are enough here: counting and copying control points does
    // not depend on there being triangles. Element 4 of the packed array is the x of the second
    // point, and element 7 is its w, which is 1 although the scene was given three coordinates.
    MeshScene s({{1, 2, 3}, {4, 5, 6}}, {});
    EXPECT_EQ(s.provider.GetVertexCount(s.node), 2);
    const double* points = s.provider.GetControlPoints(s.node);
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points[4], 4.0);
    EXPECT_EQ(points[7], 1.0);

    struct Case
    {
        int components;
        std::vector<double> expected;
    };
    // Ten elements are more than either copy needs: two points take eight values with four
    // components and six with three. The trailing -1 entries show that a copy stops at its end,
    // and an unsupported component count must leave all ten alone.
    const std::vector<double> untouched(10, -1.0);
    const Case cases[] = {
        {4, {1, 2, 3, 1, 4, 5, 6, 1, -1, -1}},
        {3, {1, 2, 3, 4, 5, 6, -1, -1, -1, -1}},
        {5, untouched},
        {0, untouched},
        {-4, untouched},
    };
    for (const Case& c : cases)
    {
        std::vector<double> out = untouched;
        s.provider.CopyVertices(s.node, c.components, out.data());
        EXPECT_EQ(out, c.expected) << c.components << " components";
    }
}

TEST(FbxMesh, NodesWithoutAMeshOrWithNothingToBuildGiveNothing)
{
    test::RecordingPlatform platform;
    {
        // The root and the foreign node stand for nodes that exist in the scene but have no model
        // mesh behind them, and the null pointer for no node at all. All three must be answered
        // alike: zero, null or false, with the caller's array left as it was.
        MeshScene s({{1, 2, 3}}, {});
        scene::Node* foreign = s.object->CreateNode(s.root); // never handed out by the provider
        for (scene::Node* n : {s.root, foreign, (scene::Node*)nullptr})
        {
            EXPECT_EQ(s.provider.GetVertexCount(n), 0);
            EXPECT_EQ(s.provider.GetControlPoints(n), nullptr);
            EXPECT_FALSE(s.provider.HasDeformation(n));
            std::vector<double> v(8, -1.0);
            s.provider.CopyVertices(n, 4, v.data());
            s.provider.DeformMesh(n, nullptr, 0.0, 0, &kIdentity, -1, v.data());
            EXPECT_EQ(v, std::vector<double>(8, -1.0));
            RenderMesh mesh(&platform);
            EXPECT_FALSE(s.provider.BuildMesh(&platform, &mesh, n));
            s.provider.UpdateMeshVertices(n, &mesh, v.data());
            EXPECT_EQ(mesh.GetVertexCount(), 0);
        }
        // The node is valid this time and only the render mesh is null, so the refusal can come
        // from nothing but the missing target.
        EXPECT_FALSE(s.provider.BuildMesh(&platform, nullptr, s.node));
    }
    // Here the node does have a mesh, but one without control points and polygons. BuildMesh must
    // report false for it instead of succeeding with an empty render mesh.
    MeshScene empty({}, {});
    RenderMesh mesh(&platform);
    EXPECT_FALSE(empty.provider.BuildMesh(&platform, &mesh, empty.node));
}

TEST(FbxMesh, HasDeformationForEachKindAloneAndNotWithout)
{
    struct Case
    {
        const char* name;
        std::function<void(MeshScene&)> add;
        bool deformed;
    };
    // Returns a function that adds a cache deformer with the given active flag. The inner lambda
    // captures the flag by value, since the outer call has ended by the time the case runs. No
    // file is named or opened, so the two cases differ in the flag alone.
    auto vertexCache = [](bool active)
    {
        return [active](MeshScene& s)
        {
            auto* d = fbx::VertexCacheDeformer::Create(s.model, "cache");
            d->SetCache(fbx::Cache::Create(s.model, "cache"));
            d->SetActive(active);
            s.mesh->AddDeformer(d);
        };
    };
    const Case cases[] = {
        {"nothing", [](MeshScene&) {}, false},
        {"an active vertex cache", vertexCache(true), true},
        {"an inactive vertex cache", vertexCache(false), false},
        {"a blend-shape target",
         [](MeshScene& s) {
             s.AddChannel({{Vector4(1, 0, 0), 100.0}}, 0.0);
         },
         true},
        {"a blend shape without targets", [](MeshScene& s) { s.AddChannel({}, 0.0); }, false},
        {"a skin, even without clusters", [](MeshScene& s) { AddSkin(s, SkinningType::Linear); }, true},
    };
    // Every case gets its own scene, so a deformer added by one cannot make the next one count as
    // deformed.
    for (const Case& c : cases)
    {
        MeshScene s({{0, 0, 0}}, {});
        c.add(s);
        EXPECT_EQ(s.provider.HasDeformation(s.node), c.deformed) << c.name;
    }
}

// ---- Blend shapes ----

TEST(FbxMesh, BlendShapeChannelsMorphThroughTheirTargetsByWeight)
{
    struct Channel
    {
        // Targets are listed in ascending full weight. The offset is relative to the base mesh,
        // not to the previous target, so for `{a, 50}, {b, 100}` the second step leads from base +
        // a to base + b.
        std::vector<std::pair<Vector4, double>> targets; // offset from the base, full weight
        double weight;
    };
    struct Case
    {
        const char* name;
        std::vector<Channel> channels;
        Vector4 offset;
    };
    const Vector4 a(10, 0, 0), b(10, 20, 0), c(0, 0, 4), none(0, 0, 0);
    // Between two targets the position is interpolated by where the weight lies between their full
    // weights. At 75, with targets at 50 and 100, the fraction is (75 - 50) / (100 - 50) = 0.5,
    // and halfway from (10, 0, 0) to (10, 20, 0) is (10, 10, 0). Below the first target the base
    // takes the place of the earlier one: 25 / 50 = 0.5 gives (5, 0, 0). Active channels do not
    // add up: the later one replaces the earlier, hence (0, 0, 2) and not (10, 0, 2).
    const Case cases[] = {
        {"one target at 0: no move", {{{{a, 100}}, 0}}, none},
        {"one target at 50: halfway", {{{{a, 100}}, 50}}, Vector4(5, 0, 0)},
        {"one target at 100: fully", {{{{a, 100}}, 100}}, a},
        {"in-betweens at 25: halfway to the first", {{{{a, 50}, {b, 100}}, 25}}, Vector4(5, 0, 0)},
        {"in-betweens at 50: the first", {{{{a, 50}, {b, 100}}, 50}}, a},
        {"in-betweens at 75: from the first halfway to the second",
         {{{{a, 50}, {b, 100}}, 75}},
         Vector4(10, 10, 0)},
        {"in-betweens at 100, the last full weight: no effect", {{{{a, 50}, {b, 100}}, 100}}, none},
        {"beyond the last full weight: no effect", {{{{a, 100}}, 150}}, none},
        {"below 0: no effect", {{{{a, 100}}, -10}}, none},
        {"two active channels: only the later", {{{{a, 100}}, 100}, {{{c, 100}}, 50}}, Vector4(0, 0, 2)},
        {"a later channel without effect keeps the earlier", {{{{a, 100}}, 100}, {{{c, 100}}, 0}}, a},
    };
    for (const Case& k : cases)
    {
        // The second point is away from the origin, so a target's position used as an offset, or
        // an offset used as a position, would give a wrong result there even if the point at the
        // origin came out right.
        MeshScene s({{0, 0, 0}, {1, 2, 3}}, {});
        for (const Channel& ch : k.channels)
        {
            fbx::BlendShapeChannel* channel = s.AddChannel({}, ch.weight);
            for (const auto& [offset, full] : ch.targets)
            {
                // A target shape stores absolute positions, so the case's offset is added to each
                // base control point. The offset is rebuilt with w = 0 to keep the w of the target
                // at 1.
                fbx::Shape* t = fbx::Shape::Create(s.model, "target");
                t->InitControlPoints(2);
                for (int i = 0; i < 2; ++i)
                    t->SetControlPointAt(
                        s.mesh->GetControlPointAt(i) + Vector4(offset[0], offset[1], offset[2], 0), i);
                channel->AddTargetShape(t, full);
            }
        }
        std::vector<double> v = s.Vertices();
        s.provider.DeformMesh(s.node, nullptr, 0.0, 0, &kIdentity, -1, v.data());
        // A Vector4 made from three numbers has w = 1, so the sum of a point and an offset has w =
        // 2. Subtracting (0, 0, 0, 1) brings it back to the 1 that ExpectPoint compares against.
        ExpectPoint(v.data(), 0, Vector4(0, 0, 0) + k.offset - Vector4(0, 0, 0, 1), k.name);
        ExpectPoint(v.data(), 1, Vector4(1, 2, 3) + k.offset - Vector4(0, 0, 0, 1), k.name);
    }
}

// A channel is animated on the layer of the Object's animation: another animation index, or a channel whose
// curve is on no layer of it, has no effect. A target with fewer points than the mesh moves only those it
// has.
TEST(FbxMesh, BlendShapesReadTheLayerOfTheAnimationAndShortTargetsSafely)
{
    MeshScene s({{0, 0, 0}, {1, 0, 0}}, {});
    fbx::BlendShapeChannel* channel = s.AddChannel({}, 100.0);
    // The target has one point for a mesh of two, so reading a second one would run past its end.
    // Control point 1 must keep its place at (1, 0, 0) while point 0 goes to the target's (0, 8,
    // 0).
    fbx::Shape* shortTarget = fbx::Shape::Create(s.model, "short");
    shortTarget->InitControlPoints(1);
    shortTarget->SetControlPointAt(Vector4(0, 8, 0), 0);
    channel->AddTargetShape(shortTarget, 100.0);

    std::vector<double> v = s.Vertices();
    s.provider.DeformMesh(s.node, nullptr, 0.0, 0, &kIdentity, -1, v.data());
    ExpectPoint(v.data(), 0, Vector4(0, 8, 0), "the target's point");
    ExpectPoint(v.data(), 1, Vector4(1, 0, 0), "beyond the target");

    // One index lies past the animations of the scene and the other is negative, so both ends of
    // the range are covered. The channel's weight is still 100; only the failed lookup keeps the
    // shape from applying, and the array must be exactly equal, not merely near.
    for (int animation : {1, -1})
    {
        std::vector<double> w = s.Vertices();
        s.provider.DeformMesh(s.node, nullptr, 0.0, animation, &kIdentity, -1, w.data());
        EXPECT_EQ(w, s.Vertices()) << "animation " << animation << " names no stack";
    }
}

// ---- Skins ----

TEST(FbxMesh, SkinningByTypeAndLinkMode)
{
    struct Case
    {
        // The point is control point 0 of the mesh, and each influence becomes one cluster acting
        // on it, in list order.
        const char* name;
        SkinningType type;
        LinkMode mode;
        Vector4 point;
        std::vector<Influence> influences;
        Vector4 expected;
    };
    // The node rotations are given in degrees, but std::cos and std::sin take radians. The other
    // constant, sqrt(0.5), is both the cosine and the sine of 45 degrees, the mean of no turn and
    // a quarter turn.
    const double r85 = 85.0 * 3.14159265358979323846 / 180.0;
    const double h = std::sqrt(0.5);
    const Vector4 p(1, 2, 3), x(1, 0, 0);
    // Normalize divides by the weight sum: 0.25 * (2, 0, 0) + 0.25 * (0, 4, 0) over 0.5 moves by
    // (1, 2, 0). Total one fills up with the rest position: 0.25 * (5, 2, 3) + 0.75 * (1, 2, 3) =
    // (2, 2, 3). Additive chains: (1, 2, 3) is shifted to (2, 2, 3), then turned to (-2, 2, 3);
    // the reverse order would give (-1, 1, 3). Blending a quarter turn with none gives (0.5, 0.5,
    // 0) as matrices, shortening the arm to about 0.707, whereas dual quaternions keep its length
    // 1.
    const Case cases[] = {
        {"linear, normalize: two halves sum to 1",
         SkinningType::Linear,
         LinkMode::Normalize,
         p,
         {{{2, 0, 0}, {}, 0.5}, {{0, 4, 0}, {}, 0.5}},
         Vector4(2, 4, 3)},
        {"linear, normalize: divided by the weights' sum",
         SkinningType::Linear,
         LinkMode::Normalize,
         p,
         {{{2, 0, 0}, {}, 0.25}, {{0, 4, 0}, {}, 0.25}},
         Vector4(2, 4, 3)},
        {"linear, total one: 75 % of the rest stays",
         SkinningType::Linear,
         LinkMode::TotalOne,
         p,
         {{{4, 0, 0}, {}, 0.25}},
         Vector4(2, 2, 3)},
        {"linear, additive: chained in cluster order",
         SkinningType::Linear,
         LinkMode::Additive,
         p,
         {{{1, 0, 0}, {}, 1.0}, {{}, {0, 0, 90}, 1.0}},
         Vector4(-2, 2, 3)},
        {"linear, additive: weight 1, a part of the move",
         SkinningType::Linear,
         LinkMode::Additive,
         p,
         {{{4, 0, 0}, {}, 0.5}},
         Vector4(3, 2, 3)},
        {"linear blends rotations as matrices",
         SkinningType::Linear,
         LinkMode::Normalize,
         x,
         {{{}, {}, 0.5}, {{}, {0, 0, 90}, 0.5}},
         Vector4(0.5, 0.5, 0)},
        {"rigid skins as linear",
         SkinningType::Rigid,
         LinkMode::Normalize,
         p,
         {{{0, 0, 5}, {}, 1.0}},
         Vector4(1, 2, 8)},
        {"dual quaternion, normalize: translations",
         SkinningType::DualQuaternion,
         LinkMode::Normalize,
         p,
         {{{2, 0, 0}, {}, 0.5}, {{0, 4, 0}, {}, 0.5}},
         Vector4(2, 4, 3)},
        {"dual quaternion blends rotations rigidly",
         SkinningType::DualQuaternion,
         LinkMode::Normalize,
         x,
         {{{}, {}, 0.5}, {{}, {0, 0, 90}, 0.5}},
         Vector4(h, h, 0)},
        // 190 degrees is -170 degrees the short way: its quaternion points away from the identity's, so it is
        // subtracted and the blend turns by -85 degrees, not by +95.
        {"dual quaternion flips an opposed influence",
         SkinningType::DualQuaternion,
         LinkMode::Normalize,
         x,
         {{{}, {}, 0.5}, {{}, {0, 0, 190}, 0.5}},
         Vector4(std::cos(r85), -std::sin(r85), 0)},
        {"dual quaternion, additive: the last cluster",
         SkinningType::DualQuaternion,
         LinkMode::Additive,
         p,
         {{{1, 0, 0}, {}, 1.0}, {{0, 5, 0}, {}, 1.0}},
         Vector4(1, 7, 3)},
        {"another skinning type: no change",
         (SkinningType)7,
         LinkMode::Normalize,
         p,
         {{{4, 0, 0}, {}, 1.0}},
         p},
    };
    for (const Case& c : cases)
    {
        // The second point belongs to no cluster. It must come through every mode unchanged, which
        // would fail if points without weight were divided by a zero sum or collapsed to the
        // origin.
        MeshScene s({c.point, {9, 9, 9}}, {});
        fbx::Skin* skin = AddSkin(s, c.type);
        for (const Influence& i : c.influences)
            AddCluster(s, skin, s.AddNode("bone", i.translation, i.rotation), c.mode)
                ->AddControlPointIndex(0, i.weight);
        std::vector<double> v = s.Vertices();
        s.provider.DeformMesh(s.node, nullptr, 0.0, 0, &kIdentity, -1, v.data());
        ExpectPoint(v.data(), 0, c.expected, c.name);
        ExpectPoint(v.data(), 1, Vector4(9, 9, 9), c.name);
    }
}

// What a cluster moves by: the link's global transform against its bind matrix, relative to the mesh's
// global transform and bind matrix with the mesh node's geometry; in additive mode with an associate model,
// also against the associate model, and with the link's geometry.
TEST(FbxMesh, ClusterTransformsFromBindMatricesGlobalsAndGeometry)
{
    // All the transforms are pure translations, so their effects simply add and the expected
    // offset can be worked out by hand. In normalize mode it is bind + mesh geometry - global +
    // link - link bind: a link at (0, 5, 0) bound at (0, 3, 0) moves the point by (0, 2, 0).
    struct Case
    {
        const char* name;
        LinkMode mode;
        Vector4 global, bind, linkBind, link, linkGeometry, meshGeometry;
        // The flag is separate from the position because an associate model at the origin is not
        // the same as none: the last case has one there, and it is what brings the link's geometry
        // into play.
        bool associate;
        Vector4 associateAt;
        Vector4 offset;
    };
    const Vector4 o(0, 0, 0);
    // With an associate model in additive mode, its global transform takes the place of the
    // mesh's. In that case the mesh's 7 along Z drops out and the offset is link - associate = (3,
    // 0, 0) - (0, 0, 5) = (3, 0, -5). The link's geometry enters inverted, so (0, 2, 0) moves the
    // point by (0, -2, 0).
    const Case cases[] = {
        {"the mesh's global transform", LinkMode::Normalize, {0, 0, 7}, o, o, o, o, o, false, o, {0, 0, -7}},
        {"the mesh's bind matrix", LinkMode::Normalize, o, {1, 0, 0}, o, o, o, o, false, o, {1, 0, 0}},
        {"a link at its bind place: no move",
         LinkMode::Normalize,
         o,
         o,
         {0, 3, 0},
         {0, 3, 0},
         o,
         o,
         false,
         o,
         o},
        {"a link moved from its bind place",
         LinkMode::Normalize,
         o,
         o,
         {0, 3, 0},
         {0, 5, 0},
         o,
         o,
         false,
         o,
         {0, 2, 0}},
        {"the mesh node's geometry", LinkMode::Normalize, o, o, o, o, o, {0, 1, 0}, false, o, {0, 1, 0}},
        {"not the link's geometry", LinkMode::Normalize, o, o, o, o, {5, 0, 0}, o, false, o, o},
        {"additive without associate model",
         LinkMode::Additive,
         {0, 0, 7},
         o,
         o,
         {3, 0, 0},
         {5, 0, 0},
         o,
         false,
         o,
         {3, 0, -7}},
        {"additive against the associate model",
         LinkMode::Additive,
         {0, 0, 7},
         o,
         o,
         {3, 0, 0},
         o,
         o,
         true,
         {0, 0, 5},
         {3, 0, -5}},
        {"additive with the link's geometry",
         LinkMode::Additive,
         o,
         o,
         o,
         o,
         {0, 2, 0},
         o,
         true,
         o,
         {0, -2, 0}},
    };
    for (const Case& c : cases)
    {
        MeshScene s({{1, 2, 3}}, {});
        s.meshNode->SetGeometricTranslation(fbx::Node::PivotSet::Source, c.meshGeometry);
        fbx::Node* link = s.AddNode("bone", {c.link[0], c.link[1], c.link[2]});
        link->SetGeometricTranslation(fbx::Node::PivotSet::Source, c.linkGeometry);
        fbx::Cluster* cluster = AddCluster(s, AddSkin(s, SkinningType::Linear), link, c.mode);
        // A single cluster of weight 1 makes the point follow the cluster's transform in full, so
        // the measured offset is that transform itself, with no blending or normalizing mixed in.
        cluster->AddControlPointIndex(0, 1.0);
        fbx::AMatrix bind, linkBind;
        bind.SetT(c.bind);
        linkBind.SetT(c.linkBind);
        cluster->SetTransformMatrix(bind);
        cluster->SetTransformLinkMatrix(linkBind);
        if (c.associate)
            cluster->SetAssociateModel(
                s.AddNode("associate", {c.associateAt[0], c.associateAt[1], c.associateAt[2]}));
        fbx::AMatrix global;
        global.SetT(c.global);
        // DeformMesh wants the scene's matrix type, so the provider's own conversion is used. The
        // converted matrix is kept in a variable because its address is passed on.
        const scene::mat4d g = s.provider.ToMat4d(global);
        std::vector<double> v = s.Vertices();
        s.provider.DeformMesh(s.node, nullptr, 0.0, 0, &g, -1, v.data());
        ExpectPoint(v.data(), 0, Vector4(1, 2, 3) + c.offset - Vector4(0, 0, 0, 1), c.name);
    }
}

// Cluster indices and weights come from files: indices outside the control points (negative ones wrote before
// the arrays), zero weights and clusters without a link are passed over, in every skinning type.
TEST(FbxMesh, ClusterEntriesOutsideTheMeshZeroWeightsAndUnlinkedClustersAreSkipped)
{
    for (SkinningType type : {SkinningType::Linear, SkinningType::DualQuaternion, SkinningType::Blend})
    {
        MeshScene s({{1, 2, 3}, {4, 5, 6}}, {});
        // The first skin, without clusters, gives the skinning type and the blend weights (control point 0
        // all dual quaternion); the link mode falls back to normalize.
        AddSkin(s, type)->AddControlPointIndex(0, 1.0);
        // This second skin is marked linear in every round, yet the dual-quaternion and blend
        // rounds still run as such, since the first skin decides. Its clusters do take part, which
        // shows that clusters are gathered from all the skins.
        fbx::Skin* skin = AddSkin(s, SkinningType::Linear);
        fbx::Cluster* c = AddCluster(s, skin, s.AddNode("bone", {0, 0, 10}), LinkMode::Normalize);
        // -1 and 2 lie just outside the two control points. The extreme values also catch a check
        // made too late: -2147483647 times four components, wrapped to 32 bits, is 4, which looks
        // like the valid start of control point 1.
        for (int index : {-1, 2, INT_MAX, INT_MIN, -2147483647})
            c->AddControlPointIndex(index, 1.0);
        // Point 1 gets only entries that must be ignored: a zero weight here and a full weight
        // from a cluster without a link below. It therefore has to stay at (4, 5, 6), while point
        // 0 follows the bone by 10 along Z to (1, 2, 13).
        c->AddControlPointIndex(1, 0.0);
        c->AddControlPointIndex(0, 1.0);
        AddCluster(s, skin, nullptr, LinkMode::Normalize)->AddControlPointIndex(1, 1.0);
        std::vector<double> v = s.Vertices();
        s.provider.DeformMesh(s.node, nullptr, 0.0, 0, &kIdentity, -1, v.data());
        const std::string name = "type " + std::to_string((int)type);
        ExpectPoint(v.data(), 0, Vector4(1, 2, 13), name);
        ExpectPoint(v.data(), 1, Vector4(4, 5, 6), name);
    }
}

// Blend skinning mixes, per control point i below the first skin's blend count, the dual-quaternion result
// by blend weight i with the linear one; both start from the mesh's own control points.
TEST(FbxMesh, BlendSkinningMixesLinearAndDualQuaternionByBlendWeight)
{
    // All four points coincide, so any difference between the results comes from the blend weights
    // alone. Only three weights are added, which leaves the fourth point beyond the blend count.
    MeshScene s({{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}}, {});
    fbx::Skin* skin = AddSkin(s, SkinningType::Blend);
    for (double b : {0.0, 1.0, 0.5})
        skin->AddControlPointIndex(-1, b); // the index is not read: weight i belongs to control point i
    // Two half-weight clusters, one unturned and one turned by 90 degrees, are a pair for which
    // the two methods disagree: linear skinning gives 0.5 in x and y, dual quaternions about
    // 0.7071. Equal results would hide a wrong mix.
    for (const fbx::Double3& rotation : {fbx::Double3(), fbx::Double3(0, 0, 90)})
    {
        fbx::Cluster* c = AddCluster(s, skin, s.AddNode("bone", {}, rotation), LinkMode::Normalize);
        for (int i = 0; i < 4; ++i)
            c->AddControlPointIndex(i, 0.5);
    }
    // The array the caller passes differs from the control points (as after a morph).
    std::vector<double> v(16);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 4; ++k)
            v[(size_t)(i * 4 + k)] = 7.0;
    s.provider.DeformMesh(s.node, nullptr, 0.0, 0, &kIdentity, -1, v.data());
    // At blend weight 0.5 the expected coordinate is the mean of the two results: 0.5 * (0.5 +
    // 0.7071), about 0.6036.
    const double h = std::sqrt(0.5);
    ExpectPoint(v.data(), 0, Vector4(0.5, 0.5, 0), "blend weight 0: linear");
    ExpectPoint(v.data(), 1, Vector4(h, h, 0), "blend weight 1: dual quaternion");
    ExpectPoint(v.data(), 2, Vector4(0.5 * (0.5 + h), 0.5 * (0.5 + h), 0), "blend weight 0.5: between");
    ExpectPoint(v.data(), 3, Vector4(7, 7, 7, 7), "beyond the blend weights: the caller's");
}

// ---- Vertex caches ----

namespace
{
// A point-cache-2 file of two points and three samples from frame 0, one a frame; sample s holds point p at
// (10 s + p, -p, 0.5).
std::string WritePointCache(const std::string& name)
{
    // The length is passed explicitly because the signature includes its terminating zero byte:
    // eleven characters and the zero make 12. Constructing the string from the literal alone would
    // stop before the zero and shift all the following fields by one byte.
    std::string b("POINTCACHE2\0", 12);
    // Appends the raw four bytes of a value in the machine's own byte order. It copies four bytes
    // whatever the type, so only 32-bit integers and floats may be passed; a double would be cut
    // in half.
    auto put = [&](const void* x) { b.append(static_cast<const char*>(x), 4); };
    const int32_t version = 1, points = 2, samples = 3;
    const float start = 0.0f, rate = 1.0f;
    put(&version);
    put(&points);
    put(&start);
    put(&rate);
    put(&samples);
    // The samples follow one another, each holding all its points. The header takes 12 + 5 * 4 =
    // 32 bytes and the data 3 * 2 * 12 = 72, so the file is 104 bytes long.
    for (int s = 0; s < samples; ++s)
        for (int p = 0; p < points; ++p)
            for (float f : {(float)(10 * s + p), (float)-p, 0.5f})
                put(&f);
    const auto dir = std::filesystem::temp_directory_path() / "orvel_fbxmesh_test";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / name).string();
    // The stream is a temporary that is destroyed at the end of this statement, which flushes and
    // closes the file. The path is thus returned only once the contents can be read back. An
    // existing file of the same name is overwritten.
    std::ofstream(path, std::ios::binary) << b;
    return path;
}
} // namespace

TEST(FbxMesh, AnActiveVertexCacheGivesTheFramesPositionsAndWinsOverShapesAndSkin)
{
    const std::string file = WritePointCache("two_points.pc2");
    struct Case
    {
        const char* name;
        fbx::Cache::FileFormat format;
        std::string file;
        double seconds;
        int sample; // -1: the array stays as it was
    };
    // Times are turned into frames at 30 a second. 2.5 / 30 s is frame 2.5 and takes sample 2
    // without interpolating. -0.5 / 30 s must count as before the start; plain truncation toward
    // zero would make it frame 0. At 10 s the frame is 300, far past the three samples.
    const Case cases[] = {
        {"frame 0", fbx::Cache::FileFormat::MaxPointCacheV2, file, 0.0, 0},
        {"frame 1", fbx::Cache::FileFormat::MaxPointCacheV2, file, 1.0 / 30.0, 1},
        {"between frames: the earlier", fbx::Cache::FileFormat::MaxPointCacheV2, file, 2.5 / 30.0, 2},
        {"before time 0", fbx::Cache::FileFormat::MaxPointCacheV2, file, -0.5 / 30.0, -1},
        {"after the last sample", fbx::Cache::FileFormat::MaxPointCacheV2, file, 10.0, -1},
        {"the other cache format cannot be read", fbx::Cache::FileFormat::MayaCache, file, 0.0, -1},
        {"a file that cannot be opened", fbx::Cache::FileFormat::MaxPointCacheV2, file + ".missing", 0.0, -1},
    };
    for (const Case& c : cases)
    {
        // The shape would move the points by 100 along X and the bone would lift point 0 by 50
        // along Y. Both are fully active, so if either were applied besides the cache, the result
        // would be visibly off.
        MeshScene s({{1, 1, 1}, {2, 2, 2}}, {});
        s.AddChannel({{Vector4(100, 0, 0), 100.0}}, 100.0);
        AddCluster(s, AddSkin(s, SkinningType::Linear), s.AddNode("bone", {0, 50, 0}), LinkMode::Normalize)
            ->AddControlPointIndex(0, 1.0);
        auto* deformer = fbx::VertexCacheDeformer::Create(s.model, "cache");
        fbx::Cache* cache = fbx::Cache::Create(s.model, "cache");
        cache->SetCacheFileFormat(c.format);
        cache->SetCacheFileName("", c.file.c_str());
        // The result is ignored on purpose in this test: the deformer stays active even when the
        // file cannot be opened. Such a cache still counts as a deformation and still keeps the
        // shape and the skin from running, so the array is left as it was.
        cache->OpenFileForRead();
        deformer->SetCache(cache);
        s.mesh->AddDeformer(deformer);
        ASSERT_TRUE(s.provider.HasDeformation(s.node));

        // The array starts with sevens and not with the control points, so a sample has to write
        // all four components, w = 1 included. For sample 2, point 1 must become (21, -1, 0.5, 1).
        std::vector<double> v(8, 7.0);
        s.provider.DeformMesh(s.node, nullptr, c.seconds, 0, &kIdentity, -1, v.data());
        if (c.sample < 0)
            EXPECT_EQ(v, std::vector<double>(8, 7.0)) << c.name;
        else
            for (int p = 0; p < 2; ++p)
                ExpectPoint(v.data(), p, Vector4(10.0 * c.sample + p, -p, 0.5, 1.0), c.name);
    }
}

// The load leaves the deformer of a cache file that cannot be opened inactive: it is then no deformation,
// and with other deformers present it gives way to them.
TEST(FbxMesh, AnInactiveVertexCacheGivesWayToTheOtherDeformers)
{
    MeshScene s({{1, 1, 1}}, {});
    auto* deformer = fbx::VertexCacheDeformer::Create(s.model, "cache");
    fbx::Cache* cache = fbx::Cache::Create(s.model, "cache");
    cache->SetCacheFileFormat(fbx::Cache::FileFormat::MaxPointCacheV2);
    cache->SetCacheFileName("missing.pc2", "/nonexistent/missing.pc2");
    deformer->SetCache(cache);
    s.mesh->AddDeformer(deformer);
    // The test switches the deformer off itself, as the load would after a failed open. Opening
    // the cache does not do this on its own, and without this step the dead cache would block the
    // shape added below.
    if (!cache->OpenFileForRead())
        deformer->SetActive(false);
    EXPECT_FALSE(s.provider.HasDeformation(s.node));
    std::vector<double> v = s.Vertices();
    s.provider.DeformMesh(s.node, nullptr, 0.0, 0, &kIdentity, -1, v.data());
    EXPECT_EQ(v, s.Vertices());

    // The array still equals the control points after the first call, so it can be used again
    // without a fresh copy. The same inactive cache is still attached, and the shape now moves the
    // point from z = 1 to z = 5.
    s.AddChannel({{Vector4(0, 0, 4), 100.0}}, 100.0);
    s.provider.DeformMesh(s.node, nullptr, 0.0, 0, &kIdentity, -1, v.data());
    ExpectPoint(v.data(), 0, Vector4(1, 1, 5), "the shape applies");
}

// ---- Render meshes ----

TEST(FbxMesh, SubMeshesByMaterialOfPolygon)
{
    struct Case
    {
        // Each record is one sub-mesh, with its offset counted in indices and not in triangles: a
        // record after two triangles starts at 6. The polygon order describes the whole index
        // buffer in slots of three indices.
        const char* name;
        fbx::MappingMode mapping;
        std::vector<int> materials;
        std::vector<std::pair<uint32_t, uint32_t>> records; // index offset, triangle count
        std::vector<int> polygonOrder; // polygons in index-buffer order; -1 an unused slot
    };
    const auto byPolygon = fbx::MappingMode::ByPolygon;
    // With materials {1, 0, 1, -1}, material 0 has one triangle and material 1 two, so the records
    // are {0, 1} and {3, 2}. The buffer holds polygons 1, 0, 2, and polygon 3 is drawn by neither.
    // When the element cannot be used, because of its length or its mapping, all four polygons go
    // into a single record in their own order.
    const Case cases[] = {
        {"by material, a negative index left out", byPolygon, {1, 0, 1, -1}, {{0, 1}, {3, 2}}, {1, 0, 2, -1}},
        {"an index past the node's materials draws with material 0",
         byPolygon,
         {1, INT_MAX, 0, 1},
         {{0, 2}, {6, 2}},
         {1, 2, 0, 3}},
        {"an index array of another length is not used", byPolygon, {1, 0, -1}, {{0, 4}}, {0, 1, 2, 3}},
        {"mapped by polygon vertex: not by material, negative or not",
         fbx::MappingMode::ByPolygonVertex,
         {-1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},
         {{0, 4}},
         {0, 1, 2, 3}},
        {"no material element", byPolygon, {}, {{0, 4}}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases)
    {
        MeshScene s = FourTriangles();
        s.meshNode->AddMaterial(fbx::SurfaceLambert::Create(s.model, "first"));
        s.meshNode->AddMaterial(fbx::SurfaceLambert::Create(s.model, "second"));
        // An empty list means that no material element is created at all, which differs from an
        // element whose index array is empty.
        if (!c.materials.empty())
        {
            fbx::LayerElementMaterial* e = s.mesh->CreateElementMaterial();
            e->SetMappingMode(c.mapping);
            e->SetReferenceMode(fbx::ReferenceMode::IndexToDirect);
            e->GetIndexArray() = c.materials;
        }
        test::RecordingPlatform platform;
        RenderMesh mesh(&platform);
        ASSERT_TRUE(s.provider.BuildMesh(&platform, &mesh, s.node)) << c.name;
        // The count is asserted, not just expected, because the loop below uses the same number to
        // index the expected records.
        ASSERT_EQ(mesh.GetSubMeshCount(), (int)c.records.size()) << c.name;
        for (int k = 0; k < mesh.GetSubMeshCount(); ++k)
        {
            ASSERT_NE(mesh.GetSubMesh(k), nullptr) << c.name;
            EXPECT_EQ(mesh.GetSubMesh(k)->indexOffset, c.records[(size_t)k].first)
                << c.name << ", record " << k;
            EXPECT_EQ(mesh.GetSubMesh(k)->triangleCount, c.records[(size_t)k].second)
                << c.name << ", record " << k;
            // This stays 0 in every record, including the one for the second material, so a
            // record's material shows in its place in the list. The base vertex of 0 means that
            // the indices count from the start of the vertex buffer.
            EXPECT_EQ(mesh.GetSubMesh(k)->materialIndex, 0);
            EXPECT_EQ(mesh.GetSubMesh(k)->baseVertex, 0);
        }
        EXPECT_TRUE(mesh.allByControlPoint);
        const MeshData data(mesh);
        ASSERT_EQ(data.indices.size(), 12u);
        // Without normals or UVs the vertices are the control points, so the indices can be
        // compared with p, p + 1, p + 2 directly. A slot left unused by a skipped polygon must
        // read as zeros.
        for (size_t slot = 0; slot < c.polygonOrder.size(); ++slot)
            for (uint32_t corner = 0; corner < 3; ++corner)
            {
                const int polygon = c.polygonOrder[slot];
                EXPECT_EQ(data.indices[slot * 3 + corner], polygon < 0 ? 0u : (uint32_t)polygon + corner)
                    << c.name << ", slot " << slot;
            }
    }
}

// Normals by polygon vertex build the mesh by corner (three vertices a triangle, numbered in polygon order);
// by control point it keeps the control points. Index-to-direct entries out of range give zero normals.
TEST(FbxMesh, VertexOrderFollowsTheNormalsMapping)
{
    for (bool byCorner : {true, false})
    {
        SCOPED_TRACE(byCorner ? "by polygon vertex" : "by control point");
        MeshScene s({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3});
        s.meshNode->AddMaterial(fbx::SurfaceLambert::Create(s.model, "first"));
        s.meshNode->AddMaterial(fbx::SurfaceLambert::Create(s.model, "second"));
        fbx::LayerElementMaterial* materials = s.mesh->CreateElementMaterial();
        materials->SetMappingMode(fbx::MappingMode::ByPolygon);
        // Polygon 0 gets the second material and polygon 1 the first, so sorting by material swaps
        // them in the index buffer. This separates the order in which vertices are numbered from
        // the order in which triangles are drawn.
        materials->GetIndexArray() = {1, 0};
        fbx::LayerElementNormal* normals = s.mesh->CreateElementNormal();
        normals->SetMappingMode(byCorner ? fbx::MappingMode::ByPolygonVertex
                                         : fbx::MappingMode::ByControlPoint);
        normals->SetReferenceMode(fbx::ReferenceMode::IndexToDirect);
        normals->GetDirectArray() = {Vector4(0, 0, 1, 0), Vector4(0, 1, 0, 0)};
        // There are two normals, so 0 and 1 are valid while 9, 5 and -1 are not. Each list has one
        // index for every corner or every control point, with the bad ones at the end, so the
        // vertices before them show that a bad entry spoils only its own vertex.
        normals->GetIndexArray() =
            byCorner ? std::vector<int>{0, 1, 0, 1, 9, -1} : std::vector<int>{0, 1, 5, -1};

        test::RecordingPlatform platform;
        RenderMesh mesh(&platform);
        ASSERT_TRUE(s.provider.BuildMesh(&platform, &mesh, s.node));
        EXPECT_EQ(mesh.allByControlPoint, !byCorner);
        EXPECT_TRUE(mesh.hasNormals);
        EXPECT_FALSE(mesh.hasUVs);
        const MeshData data(mesh);
        const Vector4 zero(0, 0, 0, 0), up(0, 0, 1, 0), side(0, 1, 0, 0);
        if (byCorner)
        {
            ASSERT_EQ(mesh.GetVertexCount(), 6);
            // Polygon 0 (material 1) is drawn from slot 3, polygon 1 (material 0) from slot 0.
            EXPECT_EQ(data.indices, (std::vector<uint32_t>{3, 4, 5, 0, 1, 2}));
            // Gives the control point behind each corner. Corners 3 and 4 repeat points 0 and 2 of
            // the first triangle as separate vertices, which is what lets one point carry
            // different normals in different polygons: point 2 has a zero normal at corner 2...
            const int corners[6] = {0, 1, 2, 0, 2, 3};
            const Vector4 expectedNormals[6] = {up, side, up, side, zero, zero};
            for (int v = 0; v < 6; ++v)
            {
                ExpectXYZ(data.Position(v), s.mesh->GetControlPointAt(corners[v]),
                          "corner " + std::to_string(v));
                ExpectXYZ(data.Normal(v), expectedNormals[v], "normal of corner " + std::to_string(v));
            }
        }
        else
        {
            ASSERT_EQ(mesh.GetVertexCount(), 4);
            // The triangle of material 0 comes first here too, but the indices name shared control
            // points: 0, 2, 3 for polygon 1 and then 0, 1, 2 for polygon 0.
            EXPECT_EQ(data.indices, (std::vector<uint32_t>{0, 2, 3, 0, 1, 2}));
            const Vector4 expectedNormals[4] = {up, side, zero, zero};
            for (int v = 0; v < 4; ++v)
            {
                ExpectXYZ(data.Position(v), s.mesh->GetControlPointAt(v), "point " + std::to_string(v));
                ExpectXYZ(data.Normal(v), expectedNormals[v], "normal of point " + std::to_string(v));
            }
        }
    }
}

// UVs come from the first named UV set; a UV element without a set name gives no UVs.
TEST(FbxMesh, UVsComeFromTheFirstNamedSet)
{
    struct Case
    {
        const char* name;
        const char* set;
        fbx::MappingMode mapping;
        bool hasUVs, byControlPoint;
    };
    // The set name decides whether there are UVs, the mapping decides the vertex order, and the
    // two are independent: an unnamed set mapped by polygon vertex still splits the mesh into
    // corners although it supplies no UVs.
    const Case cases[] = {
        {"named, by control point", "map1", fbx::MappingMode::ByControlPoint, true, true},
        {"named, by polygon vertex", "map1", fbx::MappingMode::ByPolygonVertex, true, false},
        {"without a set name", "", fbx::MappingMode::ByControlPoint, false, true},
        {"without a set name, by polygon vertex", "", fbx::MappingMode::ByPolygonVertex, false, false},
        {"mapped to nothing", "map1", fbx::MappingMode::None, false, true},
    };
    for (const Case& c : cases)
    {
        // In a single triangle with indices 0, 1, 2 the corners and the control points have the
        // same numbers, so the same expected UVs hold for both vertex orders.
        MeshScene s({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 1, 2});
        fbx::LayerElementUV* uvs = s.mesh->CreateElementUV(c.set);
        uvs->SetMappingMode(c.mapping);
        uvs->SetReferenceMode(fbx::ReferenceMode::Direct);
        uvs->GetDirectArray() = {fbx::Vector2(0.25, 0.5), fbx::Vector2(1, 0), fbx::Vector2(0, 1)};
        test::RecordingPlatform platform;
        RenderMesh mesh(&platform);
        ASSERT_TRUE(s.provider.BuildMesh(&platform, &mesh, s.node)) << c.name;
        EXPECT_EQ(mesh.hasUVs, c.hasUVs) << c.name;
        EXPECT_EQ(mesh.allByControlPoint, c.byControlPoint) << c.name;
        const MeshData data(mesh);
        EXPECT_FLOAT_EQ((float)data.UV(0)[0], c.hasUVs ? 0.25f : 0.0f) << c.name;
        EXPECT_FLOAT_EQ((float)data.UV(0)[1], c.hasUVs ? 0.5f : 0.0f) << c.name;
        // Vertex 2 has V = 1, which shows that V is passed on unflipped; the V of 0.5 at vertex 0
        // would look the same either way. Without UVs the two floats must be zero.
        EXPECT_FLOAT_EQ((float)data.UV(2)[1], c.hasUVs ? 1.0f : 0.0f) << c.name;
    }
}

// A deformation reaches the render mesh in the order the mesh was built in, and its buffer on the GPU.
TEST(FbxMesh, DeformingARenderMeshMovesItInBothVertexOrders)
{
    for (bool byCorner : {false, true})
    {
        SCOPED_TRACE(byCorner ? "by polygon vertex" : "by control point");
        MeshScene s({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3});
        fbx::LayerElementNormal* normals = s.mesh->CreateElementNormal();
        normals->SetMappingMode(byCorner ? fbx::MappingMode::ByPolygonVertex
                                         : fbx::MappingMode::ByControlPoint);
        // Six normals cover the six corners; with the mapping by control point only four are
        // needed. They are all equal, so the check after the deformation can use one value, and it
        // shows that moving the positions leaves the normals in place.
        normals->GetDirectArray().assign(6, Vector4(0, 0, 1, 0));
        s.AddChannel({{Vector4(0, 0, 5), 100.0}}, 100.0);

        test::RecordingPlatform platform;
        RenderMesh mesh(&platform);
        ASSERT_TRUE(s.provider.BuildMesh(&platform, &mesh, s.node));
        const int vertexCount = mesh.GetVertexCount();
        ASSERT_EQ(vertexCount, byCorner ? 6 : 4);
        std::vector<double> v(16);
        // The array must hold the control points before DeformMesh is called, because a channel
        // without effect writes nothing. It has four components for each of the four control
        // points in both rounds, even when the render mesh has six vertices.
        s.provider.CopyVertices(s.node, 4, v.data());
        s.provider.DeformMesh(s.node, &mesh, 0.0, 0, &kIdentity, -1, v.data());
        const test::RecordedCall* update = platform.Log().Find("Buffer::Update");
        ASSERT_NE(update, nullptr);
        // The update must cover the whole vertex buffer in bytes, six vertices by corner or four
        // by control point. An update sized by the control points would leave the last two corners
        // at their old place.
        EXPECT_EQ(update->Number(1), vertexCount * RenderMesh::INTERLEAVED_STRIDE);
        const MeshData data(mesh);
        const int corners[6] = {0, 1, 2, 0, 2, 3};
        for (int i = 0; i < vertexCount; ++i)
        {
            const Vector4 p = s.mesh->GetControlPointAt(byCorner ? corners[i] : i);
            ExpectXYZ(data.Position(i), p + Vector4(0, 0, 5, 0), "vertex " + std::to_string(i));
            ExpectXYZ(data.Normal(i), Vector4(0, 0, 1), "normal " + std::to_string(i));
        }
        // The vertex array is the caller's: a second frame starts again from the control points.
        s.provider.CopyVertices(s.node, 4, v.data());
        // The cast is sound because the lookup asks for deformers of the blend-shape type only.
        // Halving the weight halves the move, from 5 to 2.5 along Z.
        s.SetWeight(static_cast<fbx::BlendShape*>(s.mesh->GetDeformer(0, fbx::DeformerType::BlendShape))
                        ->GetBlendShapeChannel(0),
                    50.0);
        s.provider.DeformMesh(s.node, &mesh, 0.0, 0, &kIdentity, -1, v.data());
        // The vertices are read anew because the earlier MeshData is a copy and still holds the
        // first frame.
        ExpectXYZ(MeshData(mesh).Position(0), Vector4(0, 0, 2.5), "second frame");
    }
}
