// The cloud render pass on the recording platform: which raytrace techniques a view gets, the geometry of
// the raytrace dispatches over the covered cube faces, the lightning strike's light, the light passes and the
// one clearing of the light-pass texture after the last frame with a light, and what Render does without
// the effect or its "raytrace" group.
#include "cloudrendererfixture.h"
#include "clouds/render/cloudrendermaths.h"
#include "clouds/render/tworesframebuffer.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/cubemaths.h"
#include "recording/recordingplatform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;
using namespace orvel::crossplatform;
using orvel::test::RecordedCall;
using orvel::test::RecordingPlatform;
using orvel::test::RecordingTexture;
using orvel::test::TechniqueDesc;

namespace
{
// Build registers each of these in the "raytrace" group with the single pass "main". Between them
// the cases of the technique table expect all of the names, so a technique added here needs a case
// there too.
const char* const kRaytraceTechniques[] = {"skybox",
                                           "skylight",
                                           "stat",
                                           "edge_stat",
                                           "full_compute",
                                           "edge_rain",
                                           "full_no_depth",
                                           "edge_rain_no_depth",
                                           "no_rain_compute",
                                           "edge",
                                           "no_rain_no_depth",
                                           "edge_no_rain_no_depth"};

// The Text overloads give vectors as space-separated numbers, uint2(13, 3) as "13 3", so that one
// EXPECT_EQ compares all components and a failure prints them.
std::string Text(uint2 v)
{
    return std::to_string(v.x) + " " + std::to_string(v.y);
}
std::string Text(uint3 v)
{
    return std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z);
}
std::string Text(uint4 v)
{
    return std::to_string(v.x) + " " + std::to_string(v.y) + " " + std::to_string(v.z) + " " + std::to_string(v.w);
}

// The using-declarations make the point lights and the camera query inputs public, so that a test
// can clear the lights by hand and look up a view's query.
class RenderPassRenderer : public test::TestCloudRenderer
{
public:
    using test::TestCloudRenderer::TestCloudRenderer;
    using test::TestCloudRenderer::pointLights;
    using test::TestCloudRenderer::pointQueryInputs;
};

class CloudRenderPassTest : public ::testing::Test
{
protected:
    void SetUp() override { Build(true); }
    // Device objects are released here, while the platform that they were made on is still alive.
    void TearDown() override
    {
        framebuffer.InvalidateDeviceObjects();
        renderer.InvalidateDeviceObjects();
    }

    // The renderer and a framebuffer of cube side `side` on the platform; the effect "clouds" with or
    // without its "raytrace" group.
    void Build(bool withRaytraceGroup, int side = 64)
    {
        // "mix_clouds" belongs to no group and is defined in both variants, so Build(false) leaves
        // an effect that exists but has no "raytrace" group. That is a different case from a
        // missing effect.
        std::vector<TechniqueDesc> clouds = {{"", "mix_clouds", {"main"}, true}};
        if (withRaytraceGroup)
        {
            for (const char* name : kRaytraceTechniques)
                clouds.push_back({"raytrace", name, {"main"}, true});
            clouds.push_back({"raytrace", "lightpass_draw", {"depth", "no_depth"}, false});
        }
        // The effect is defined before the renderer is given the platform, so that it can be found
        // when the renderer asks for it.
        platform.DefineEffect("clouds", clouds);
        test::MakeSmallLayer(keyframer);
        renderer.RestoreDeviceObjects(&platform);
        framebuffer.SetCubemapResolution(side);
        framebuffer.RestoreDeviceObjects(&platform);
        for (int i = 0; i < 4; ++i)
            Shape(framebuffer.GetLowResFramebuffer(i), side);
        // A camera 1 km up looking north, with a 90-degree depth-reversed projection.
        ViewStruct& view = platform.GetImmediateContext().viewStruct;
        view.view = GetCubeMatrixAtPosition(2, math::Vector3(0.0f, 0.0f, 1000.0f), true, false);
        // 1.5707963 is pi / 2 radians, the 90 degrees that one cube face spans in each direction.
        view.proj = Camera::MakeDepthReversedProjectionMatrix(1.5707963f, 1.5707963f, 1.0f, 0.0f);
        view.Init();
        Shape(framebuffer.GetUpdateTexture(0), side);
        Shape(framebuffer.GetUpdateTexture(1), side);
    }
    // The cast is unchecked. It holds because the textures passed in were made by the recording
    // platform; a texture of another class would be undefined behaviour.
    static void Shape(Texture* t, int side)
    {
        static_cast<RecordingTexture*>(t)->SetShape(side, side, RGBA_16_FLOAT, 1, 1, 1, true);
    }
    // Covers the whole of the given faces, nothing of the others.
    void Cover(std::initializer_list<int> faces)
    {
        // All six faces are emptied first, so a face covered by an earlier call does not stay
        // covered.
        for (int f = 0; f < 6; ++f)
            framebuffer.SetCubeFrustumRange(f, vec4(0.0f, 0.0f, 0.0f, 0.0f));
        for (int f : faces)
            framebuffer.SetCubeFrustumRange(f, vec4(0.0f, 0.0f, 1.0f, 1.0f));
    }
    // The log is cleared first, so afterwards it holds the calls of this render only; a test over
    // several frames has to gather its counts frame by frame. The depth texture handed over is
    // null in these tests, so a depth technique is chosen by the DEPTH_BLENDING flag and not by
    // the texture.
    bool Render(ZenthraRenderMode mode, int amortization = 1)
    {
        AmortizationStruct a;
        a.setAmortization(amortization);
        platform.Log().Clear();
        return renderer.Render(platform.GetImmediateContext(), 1.0f, mode, NearFarPass(0), depth, nullptr, true,
                               vec4(0.0f, 0.0f, 1.0f, 1.0f), a, &framebuffer, nullptr);
    }
    // The techniques applied from a group, in order, as "technique/pass".
    std::vector<std::string> Applied(const std::string& group)
    {
        std::vector<std::string> names;
        // Group, technique and pass are arguments 1 to 3 of a recorded apply; the size test comes
        // first to keep the indexing in range.
        for (const RecordedCall* c : platform.Log().All("Effect::Apply"))
            if (c->args.size() == 4 && c->args[1] == group)
                names.push_back(c->args[2] + "/" + c->args[3]);
        return names;
    }
    std::vector<std::string> Dispatches() { return platform.Log().Lines("Platform::DispatchCompute"); }
    // The per-view record as the effect last received it before call `before` of the log.
    CloudPerViewConstants PerViewRecordBefore(size_t before)
    {
        // Zeroed, so that a log without such a record gives all zeros instead of indeterminate
        // values.
        CloudPerViewConstants c;
        std::memset(static_cast<void*>(&c), 0, sizeof(c));
        // The loop does not stop at the first match: each later record overwrites the earlier one,
        // which leaves the one in force at `before`.
        for (size_t i = 0; i < before && i < platform.Log().Size(); ++i)
        {
            const RecordedCall& call = platform.Log()[i];
            if (call.name == "Effect::SetConstantBuffer" && call.args.size() > 1 &&
                call.args[1] == "CloudPerViewConstants" && call.bytes.size() == sizeof(c))
                std::memcpy(static_cast<void*>(&c), call.bytes.data(), sizeof(c));
        }
        return c;
    }
    size_t IndexOf(const std::string& name)
    {
        for (size_t i = 0; i < platform.Log().Size(); ++i)
            if (platform.Log()[i].name == name)
                return i;
        // A missing call gives the log's size. Passed to PerViewRecordBefore this means the whole
        // log, and in an order check a missing call counts as later than every recorded one, so
        // such checks need a count beside them.
        return platform.Log().Size();
    }

    // The order of the members matters: the renderer takes the keyframer's address, and since
    // members are destroyed in reverse, the platform outlives everything made on it.
    RecordingPlatform platform;
    CloudKeyframer keyframer{nullptr, false};
    RenderPassRenderer renderer{&keyframer, nullptr};
    TwoResFramebuffer framebuffer;
    Texture* depth = nullptr;
};
} // namespace

// ---- The technique table ----

struct TechniqueCase
{
    // What the view is (cube map or not, cube side, render mode, rain, depth blending) and the
    // techniques it must get. The width decides only between the two cube-map techniques.
    bool cube;
    int width;
    bool stat;
    bool rain;
    bool depth;
    const char* main;
    const char* edge; // null: none
};

class CloudRenderPassTechniques : public CloudRenderPassTest, public ::testing::WithParamInterface<TechniqueCase>
{
protected:
    // Replaces the fixture's SetUp, because the cube side has to be known before the framebuffer
    // and its textures are shaped.
    void SetUp() override { Build(true, GetParam().width); }
};

// Two faces are covered, yet each technique is expected once: the faces share one dispatch per
// raytrace technique, and the light pass is applied once and then draws a quad for each face.
TEST_P(CloudRenderPassTechniques, AmortizedViewRunsTheEdgeThenTheMainTechnique)
{
    const TechniqueCase& c = GetParam();
    // RAYTRACING selects the "stat" pair outside a cube map; SLICES leaves the choice to rain and
    // depth.
    keyframer.SetRenderMode(c.stat ? RAYTRACING : SLICES);
    renderer.cloudConstants.rainEffect = c.rain ? 0.5f : 0.0f;
    Cover({0, 4});
    ZenthraRenderMode mode = ZenthraRenderMode(0);
    if (c.cube)
        mode = mode | CUBEMAP;
    if (c.depth)
        mode = mode | DEPTH_BLENDING;
    // A point light, so that a view that runs the light passes draws one.
    renderer.SetPointLight(1, vec3(0.0f, 0.0f, 2000.0f), 100.0f, 5000.0f, vec3(1.0f, 1.0f, 1.0f));
    // An amortization of 2 brings in the edge pass. A cube-map view has none even then, which the
    // null `edge` of its cases states.
    const bool drew = Render(mode, 2);

    std::vector<std::string> expected;
    if (c.edge)
        expected.push_back(std::string(c.edge) + "/main");
    expected.push_back(std::string(c.main) + "/main");
    if (!c.cube)
        expected.push_back(std::string("lightpass_draw/") + (c.depth ? "depth" : "no_depth"));
    EXPECT_EQ(Applied("raytrace"), expected);
    // A cube-map view has no light passes.
    EXPECT_EQ(drew, !c.cube);
    // Only outside a cube map is the near-far output bound.
    bool boundOutput3 = false;
    // An output is also set to "null", so one binding to a real texture is enough to count as
    // bound, whatever follows it.
    for (const RecordedCall* s : platform.Log().All("Effect::SetUnorderedAccessView"))
        boundOutput3 |= s->args[1] == "outputTexture3" && s->args[2] != "null";
    EXPECT_EQ(boundOutput3, !c.cube);
}

// The paired cases turn the unused inputs over: both side-65 cube cases give "skybox" and both
// side-64 ones "skylight" whatever the mode, rain and depth, and "stat" ignores rain and depth.
// The last four cases are the four combinations of rain and depth in the SLICES mode.
INSTANTIATE_TEST_SUITE_P(
    Table, CloudRenderPassTechniques,
    ::testing::Values(TechniqueCase{true, 65, false, false, false, "skybox", nullptr},
                      TechniqueCase{true, 65, true, true, true, "skybox", nullptr},
                      TechniqueCase{true, 64, false, false, false, "skylight", nullptr},
                      TechniqueCase{true, 64, true, true, true, "skylight", nullptr},
                      TechniqueCase{false, 64, true, true, true, "stat", "edge_stat"},
                      TechniqueCase{false, 64, true, false, false, "stat", "edge_stat"},
                      TechniqueCase{false, 64, false, true, true, "full_compute", "edge_rain"},
                      TechniqueCase{false, 64, false, true, false, "full_no_depth", "edge_rain_no_depth"},
                      TechniqueCase{false, 64, false, false, true, "no_rain_compute", "edge"},
                      TechniqueCase{false, 64, false, false, false, "no_rain_no_depth", "edge_no_rain_no_depth"}),
    [](const ::testing::TestParamInfo<TechniqueCase>& info) {
        // Builds names such as "cube65_stat_rain_depth" or plain "view". The test framework needs
        // them unique within the suite, so a new case must differ in one of these parts.
        const TechniqueCase& c = info.param;
        return std::string(c.cube ? "cube" + std::to_string(c.width) : "view") + (c.stat ? "_stat" : "") +
               (c.rain ? "_rain" : "") + (c.depth ? "_depth" : "");
    });

TEST_F(CloudRenderPassTest, AmortizationOneRunsOnlyTheMainPass)
{
    Cover({2});
    Render(ZenthraRenderMode(0), 1);
    // No light is set here, and the light pass is applied all the same; it is the quads that
    // depend on there being a light.
    EXPECT_EQ(Applied("raytrace"), (std::vector<std::string>{"no_rain_no_depth/main", "lightpass_draw/no_depth"}));
    // The whole 64-texel face in groups of 8.
    EXPECT_EQ(Dispatches(), std::vector<std::string>{"Platform::DispatchCompute(64, 1, 1)"});
}

// ---- Dispatch geometry ----

TEST(RaytraceDispatch, EachCoveredFaceTakesTheGroupsOfItsOwnRange)
{
    // Face 0 is the widest, face 2 the tallest; face 3's range runs backwards (empty, not huge), face 1 is
    // a line, 4 and 5 are not covered.
    const uint4 ranges[6] = {uint4(0, 0, 100, 20), uint4(5, 5, 5, 30), uint4(10, 5, 40, 42),
                             uint4(50, 0, 10, 30), uint4(0, 0, 0, 0),  uint4(0, 0, 0, 0)};
    // Face 0 is 100 x 20 texels, face 2 30 x 37.
    struct
    {
        // The scale is the amortization in x and y; main0 and main2 are the main pass's groups for
        // faces 0 and 2.
        uint2 scale;
        uint2 main0, main2;
    } cases[] = {
        {uint2(2, 2), uint2(7, 2), uint2(2, 3)},
        {uint2(1, 1), uint2(13, 3), uint2(4, 5)},
        {uint2(4, 1), uint2(4, 3), uint2(1, 5)},
    };
    for (const auto& c : cases)
    {
        // A main group spans 8 texels times the scale, rounded up to whole groups. At scale 2,
        // face 0 takes 100 / 16 = 6.25, so 7 across, and 20 / 16 = 1.25, so 2 down; at scale (4,
        // 1) it takes 100 / 32, so 4, by 20 / 8, so 3.
        const RaytraceDispatch d = GetRaytraceDispatch(ranges, c.scale);
        // The total is the largest extent on each axis by itself: 100 comes from face 0 and 37
        // from face 2, though no face measures 100 x 37.
        EXPECT_EQ(d.total.x, 100u);
        EXPECT_EQ(d.total.y, 37u);
        // The lists are packed: slot 1 holds face 2, and the group counts are indexed by slot, not
        // by face number. A wrong count would make the slots below meaningless, hence the ASSERT.
        ASSERT_EQ(d.faceCount, 2u);
        EXPECT_EQ(d.activeFaces[0], 0u);
        EXPECT_EQ(d.activeFaces[1], 2u);
        EXPECT_EQ(Text(d.mainFaceGroups[0]), Text(c.main0)) << c.scale.x;
        EXPECT_EQ(Text(d.mainFaceGroups[1]), Text(c.main2)) << c.scale.x;
        // The edge pass ignores the scale and always divides by 8: 100 / 8 gives 13 and 20 / 8
        // gives 3 in all three cases.
        EXPECT_EQ(Text(d.edgeFaceGroups[0]), "13 3");
        EXPECT_EQ(Text(d.edgeFaceGroups[1]), "4 5");
    }
}

// The groups of the faces in one run: each entry's first group, groups across and count, stale entries
// cleared, and a run longer than a grid row may hold folded into rows.
TEST(FaceGroups, TheFacesGroupsFollowOneAnotherAndStaleEntriesAreCleared)
{
    // An entry is the face, its first group, its groups across and its group count. Only the face
    // is read from an entry in use; the nines stand for leftovers that must be overwritten.
    uint4 entries[6] = {uint4(1, 9, 9, 9), uint4(4, 9, 9, 9), uint4(5, 9, 9, 9),
                        uint4(2, 9, 9, 9), uint4(0, 0, 0, 0), uint4(0, 0, 0, 0)};
    const uint2 counts[3] = {uint2(3, 2), uint2(5, 1), uint2(2, 4)};
    // Each first group is the sum of the counts before it: 3 x 2 = 6 groups from 0, 5 x 1 = 5 from
    // 6, 2 x 4 = 8 from 11, which makes 19.
    const FaceGroupGrid grid = LayOutFaceGroups(entries, 6, 3, counts);
    EXPECT_EQ(Text(entries[0]), "1 0 3 6");
    EXPECT_EQ(Text(entries[1]), "4 6 5 5");
    EXPECT_EQ(Text(entries[2]), "5 11 2 8");
    EXPECT_EQ(Text(entries[3]), "0 0 0 0") << "an entry of an earlier frame takes no groups";
    EXPECT_EQ(grid.total, 19u);
    EXPECT_EQ(Text(grid.groups), "19 1 1");

    const uint2 many[2] = {uint2(300, 200), uint2(100, 200)}; // 80,000 groups: two rows
    const FaceGroupGrid big = LayOutFaceGroups(entries, 6, 2, many);
    EXPECT_EQ(big.total, 80000u);
    // The rows are of equal length and 40,000 x 2 is exactly the total, so folding adds no surplus
    // groups here.
    EXPECT_EQ(Text(big.groups), "40000 2 1");

    const FaceGroupGrid none = LayOutFaceGroups(entries, 6, 0, many);
    EXPECT_EQ(none.total, 0u);
    EXPECT_EQ(Text(none.groups), "0 0 0");
}

TEST(RaytraceDispatch, NoCoveredFaceGivesNoSlices)
{
    // The ways to be empty: all zero, backwards on both axes (9 to 3), no width (4 to 4) and no
    // height (7 to 7). The values are unsigned, so a bare 3 - 9 would wrap round to a huge extent.
    const uint4 none[6] = {uint4(0, 0, 0, 0), uint4(9, 9, 3, 3), uint4(4, 0, 4, 10),
                           uint4(0, 0, 0, 0), uint4(0, 7, 10, 7), uint4(0, 0, 0, 0)};
    const RaytraceDispatch d = GetRaytraceDispatch(none, uint2(2, 2));
    EXPECT_EQ(d.faceCount, 0u);
}

TEST_F(CloudRenderPassTest, TheRecordCarriesEveryFaceRangeAndTheCoveredFaces)
{
    // Face 1 covered, face 3 covered in part, face 5 given a range that runs backwards.
    Cover({1});
    framebuffer.SetCubeFrustumRange(3, vec4(0.25f, 0.5f, 0.5f, 1.0f));
    framebuffer.SetCubeFrustumRange(5, vec4(0.8f, 0.0f, 0.2f, 1.0f));
    Render(ZenthraRenderMode(0), 1);
    // Both covered faces go into a single dispatch.
    ASSERT_EQ(Dispatches().size(), 1u);
    // The record is read as it stood at the dispatch, because the light passes send it again later
    // with values of their own.
    const CloudPerViewConstants c = PerViewRecordBefore(IndexOf("Platform::DispatchCompute"));
    for (int f = 0; f < 6; ++f)
    {
        // The ranges are indexed by face and include the uncovered and the backwards one; only the
        // list of active faces leaves those out.
        const uint4 r = framebuffer.GetCubeIntegerFrustumRange(f);
        EXPECT_EQ(Text(c.faceRanges[f]), Text(r)) << "face " << f;
    }
    // Face 1 whole (8 x 8 groups), then face 3 in the groups of its own range.
    const uint4 r3 = framebuffer.GetCubeIntegerFrustumRange(3);
    // A quarter to a half across and a half to the whole down is about 16 x 32 of the 64 texels,
    // so some 2 x 4 = 8 groups. The integer range is read back so that the test does not depend on
    // how the framebuffer rounds.
    const unsigned across = (r3.z - r3.x + 7) / 8, down = (r3.w - r3.y + 7) / 8;
    ASSERT_LT(across * down, 64u);
    EXPECT_EQ(Text(c.activeFaces[0]), "1 0 8 64");
    EXPECT_EQ(Text(c.activeFaces[1]), Text(uint4(3, 64, across, across * down)));
    EXPECT_EQ(Text(c.targetSize), "64 64");
    EXPECT_EQ(Dispatches()[0], "Platform::DispatchCompute(" + std::to_string(64 + across * down) + ", 1, 1)");
}

TEST_F(CloudRenderPassTest, NoCoveredFaceDispatchesNothing)
{
    Cover({});
    // An amortization of 2, so that the edge pass as well as the main one meets the empty list.
    EXPECT_FALSE(Render(ZenthraRenderMode(0), 2));
    EXPECT_TRUE(Dispatches().empty());
    // The passes are still applied: only the empty dispatch is left out.
    EXPECT_EQ(Applied("raytrace"), (std::vector<std::string>{"edge_no_rain_no_depth/main", "no_rain_no_depth/main",
                                                             "lightpass_draw/no_depth"}));
}

// ---- Lightning ----

TEST(LightningLightpass, PositionAndIrradianceFollowTheStrikesProgress)
{
    // The ends differ in x and z, so the halfway point (2, 2, 2) can be told from both.
    const vec3 start(1.0f, 2.0f, 3.0f), end(3.0f, 2.0f, 1.0f);
    LightningProperties L;
    L.numLevels = 4;
    L.brightness = 2.0f;
    L.colour = vec3(1.0f, 0.5f, 0.25f);
    VolumeQueryResult q;
    q.valid = 1;
    q.density = 0.5f;
    // colour x brightness x density x 500 = (500, 250, 125) before the progress factors.
    struct
    {
        // The factor is a tenth for the leader, up to and including progress 1, times another
        // tenth once progress is above 0. At 0.5 the irradiance is therefore (5, 2.5, 1.25).
        float progress;
        vec3 position;
        float factor;
    } cases[] = {
        {0.0f, start, 0.1f},                     // not started: at the start, the leader's tenth
        {0.5f, vec3(2.0f, 2.0f, 2.0f), 0.01f},   // under way: part of the way, a tenth of a tenth
        {1.0f, end, 0.01f},                      // arrived but not past: still the leader
        {1.5f, end, 0.1f},                       // the return stroke: at the end
    };
    for (const auto& c : cases)
    {
        L.progress = c.progress;
        // Progress beyond 1 does not carry the light past the end: 1.5 would extrapolate to (4, 2,
        // 0), but (3, 2, 1) is expected.
        const LightningLightpass l = GetLightningLightpass(L, q, start, end);
        ASSERT_TRUE(l.draw) << c.progress;
        EXPECT_NEAR(length(l.positionKm - c.position), 0.0f, 1e-5f) << c.progress;
        EXPECT_NEAR(l.irradiance.x, 500.0f * c.factor, 1e-3f) << c.progress;
        EXPECT_NEAR(l.irradiance.y, 250.0f * c.factor, 1e-3f) << c.progress;
        EXPECT_NEAR(l.irradiance.z, 125.0f * c.factor, 1e-3f) << c.progress;
    }
}

TEST(LightningLightpass, NothingIsDrawnWithoutAStrikeOrWithoutCloudAtItsStart)
{
    LightningProperties L;
    L.numLevels = 3;
    L.brightness = 1.0f;
    L.colour = vec3(1.0f, 1.0f, 1.0f);
    VolumeQueryResult cloud;
    cloud.valid = 1;
    cloud.density = 0.7f;
    // Each refused case differs from the drawn one in a single field. `notYet` keeps its density
    // of 0.7, so this shows that an invalid result is refused whatever density it holds.
    VolumeQueryResult clear = cloud;
    clear.density = 0.0f;
    VolumeQueryResult notYet = cloud;
    notYet.valid = 0;
    EXPECT_TRUE(GetLightningLightpass(L, cloud, vec3(), vec3()).draw);
    EXPECT_FALSE(GetLightningLightpass(L, clear, vec3(), vec3()).draw);
    EXPECT_FALSE(GetLightningLightpass(L, notYet, vec3(), vec3()).draw);
    LightningProperties none = L;
    none.numLevels = 0;
    EXPECT_FALSE(GetLightningLightpass(none, cloud, vec3(), vec3()).draw);
}

// ---- Light passes ----

TEST_F(CloudRenderPassTest, APointLightIsDrawnIntoEveryCoveredFaceOfTheLightpassTexture)
{
    Cover({0, 3});
    renderer.SetPointLight(7, vec3(1000.0f, 0.0f, 2000.0f), 200.0f, 3000.0f, vec3(4.0f, 3.0f, 2.0f));
    EXPECT_TRUE(Render(DEPTH_BLENDING, 1));
    EXPECT_FALSE(framebuffer.IsLightpassTextureEmpty());
    EXPECT_EQ(platform.Log().Lines("Texture::ActivateRenderTarget"),
              (std::vector<std::string>{"Texture::ActivateRenderTarget(lightpass, 0, 0)",
                                        "Texture::ActivateRenderTarget(lightpass, 3, 0)"}));
    // One light times two faces.
    EXPECT_EQ(platform.Log().Count("Platform::DrawQuad"), 2);
    // The light's record: metres to km.
    const RecordedCall* lightRecord = nullptr;
    for (const RecordedCall* c : platform.Log().All("Effect::SetConstantBuffer"))
        if (c->args[1] == "CloudLightpassConstants")
            lightRecord = c;
    ASSERT_NE(lightRecord, nullptr);
    CloudLightpassConstants l;
    std::memcpy(static_cast<void*>(&l), lightRecord->bytes.data(), sizeof(l));
    // Position and both radii are divided by 1000, while the colour (4, 3, 2) arrives unscaled as
    // the irradiance.
    EXPECT_FLOAT_EQ(l.lightPositionKm.x, 1.0f);
    EXPECT_FLOAT_EQ(l.lightPositionKm.z, 2.0f);
    EXPECT_FLOAT_EQ(l.lightRadiusKm, 0.2f);
    EXPECT_FLOAT_EQ(l.maxRadiusKm, 3.0f);
    EXPECT_FLOAT_EQ(l.irradiance.y, 3.0f);
    // Each face's pass sees that face's update texels and its own face index.
    std::vector<std::string> updates;
    // An index of -1 names no single face, so those bindings are passed over.
    for (const RecordedCall* c : platform.Log().All("Effect::SetTexture"))
        if (c->args[1] == "updateTexture" && c->args[3] != "-1")
            updates.push_back(c->args[3]);
    EXPECT_EQ(updates, (std::vector<std::string>{"0", "3"}));
    // Searching the whole log gives the record of the last face drawn, which is 3.
    const CloudPerViewConstants last = PerViewRecordBefore(platform.Log().Size());
    EXPECT_EQ(last.faceIndex, 3);
    EXPECT_EQ(Text(last.targetSize2), "32 32"); // the light-pass texture is half the cube side
}

TEST_F(CloudRenderPassTest, TheLightpassTextureIsClearedOnceAfterTheLastFrameWithALight)
{
    Cover({4});
    renderer.SetPointLight(1, vec3(0.0f, 0.0f, 1500.0f), 100.0f, 2000.0f, vec3(1.0f, 1.0f, 1.0f));
    EXPECT_TRUE(Render(ZenthraRenderMode(0)));
    // The lights are removed directly, since no update runs in this test to expire them.
    renderer.pointLights.clear();
    // Summed over the frames because each Render starts a new log. The first frame without a light
    // clears the texture; the two after it find it empty and must leave it alone.
    int clears = 0;
    for (int frame = 0; frame < 3; ++frame)
    {
        EXPECT_FALSE(Render(ZenthraRenderMode(0)));
        EXPECT_TRUE(framebuffer.IsLightpassTextureEmpty());
        for (const std::string& line : platform.Log().Lines("Platform::ClearTexture"))
        {
            EXPECT_EQ(line, "Platform::ClearTexture(lightpass, 0, 0, 0, 0, -1, -1)");
            ++clears;
        }
        EXPECT_EQ(platform.Log().Count("Platform::DrawQuad"), 0);
    }
    EXPECT_EQ(clears, 1);
}

TEST_F(CloudRenderPassTest, ANewFramesLightsReplaceTheLastFramesInsteadOfAddingToThem)
{
    Cover({4});
    renderer.SetPointLight(1, vec3(0.0f, 0.0f, 1500.0f), 100.0f, 2000.0f, vec3(1.0f, 1.0f, 1.0f));
    renderer.SetPointLight(2, vec3(0.0f, 500.0f, 1500.0f), 100.0f, 2000.0f, vec3(1.0f, 1.0f, 1.0f));
    Render(ZenthraRenderMode(0));
    // The first render only leaves light in the texture; the log checked below is that of this
    // second one. A clear for each light would wipe out the first light of the frame.
    Render(ZenthraRenderMode(0));
    // One clear, before the first of the two lights of the frame.
    ASSERT_EQ(platform.Log().Count("Platform::ClearTexture"), 1);
    EXPECT_LT(IndexOf("Platform::ClearTexture"), IndexOf("Platform::DrawQuad"));
    EXPECT_EQ(platform.Log().Count("Platform::DrawQuad"), 2);
}

// ---- Missing effect or group ----

TEST_F(CloudRenderPassTest, WithoutTheRaytraceGroupOnlyTheStateAndTheCameraQueryAreSet)
{
    // SetUp has already built everything with the group, so that is released before Build makes it
    // anew without it.
    renderer.InvalidateDeviceObjects();
    framebuffer.InvalidateDeviceObjects();
    Build(false);
    Cover({0});
    renderer.SetPointLight(1, vec3(0.0f, 0.0f, 1500.0f), 100.0f, 2000.0f, vec3(1.0f, 1.0f, 1.0f));
    platform.GetImmediateContext().viewStruct.view_id = 3;
    EXPECT_FALSE(Render(ZenthraRenderMode(0), 2));
    EXPECT_TRUE(Dispatches().empty());
    EXPECT_EQ(platform.Log().Count("Effect::Apply"), 0);
    EXPECT_EQ(platform.Log().Count("Platform::DrawQuad"), 0);
    // The state is set once and put back once even though nothing is drawn in between.
    EXPECT_EQ(platform.Log().Count("Platform::SetRenderState"), 1);
    EXPECT_EQ(platform.Log().Count("Platform::SetStandardRenderState"), 1);
    // The camera query is recorded under the view's own query id, and so does not depend on the
    // raytrace group.
    EXPECT_EQ(renderer.pointQueryInputs.count(renderer.GetQueryIdForViewId(3)), 1u);
}

TEST_F(CloudRenderPassTest, WithoutTheCloudEffectNothingHappens)
{
    RecordingPlatform bare;
    // A second renderer on its own platform, sharing only the fixture's keyframer and framebuffer.
    RenderPassRenderer noEffect{&keyframer, nullptr};
    noEffect.RestoreDeviceObjects(&bare); // "clouds" is not defined there
    // Restoring may itself log calls; they are dropped so that the zero below speaks of Render
    // alone.
    bare.Log().Clear();
    AmortizationStruct a;
    EXPECT_FALSE(noEffect.Render(bare.GetImmediateContext(), 1.0f, ZenthraRenderMode(0), NearFarPass(0), nullptr,
                                 nullptr, true, vec4(), a, &framebuffer, nullptr));
    EXPECT_EQ(bare.Log().Size(), 0u);
    // Unlike the case of the missing group, not even the camera query is recorded.
    EXPECT_TRUE(noEffect.pointQueryInputs.empty());
    noEffect.InvalidateDeviceObjects();
}
