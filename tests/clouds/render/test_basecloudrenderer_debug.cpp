// The cloud renderer's overlays and debug views on the recording platform: the grid on the cloud base and
// where a wrapped layer puts it, the placement volumes, the cloud tool and the affector it gives the fluid
// solver, the mask circles, the layer marks, the cross-section and auxiliary panels with their mip levels,
// and overlays drawn before the first update and after the device objects are gone.
#include "tests/clouds/keyframes/countingmemory.h"
#include "recordedcloudrenderer.h"
#include "clouds/volume/basegpucloudgenerator.h"
#include "platform/crossplatform/camera.h"

#include <cmath>
#include <cstring>
#include <set>

using namespace orvel;
using namespace orvel::clouds;
using namespace orvel::crossplatform;
using orvel::test::RecordedCall;
using orvel::test::RecordingTexture;
using orvel::test::TestCloudRenderer;

namespace
{
// The techniques of the per-frame update and of the debug views.
const std::vector<orvel::test::TechniqueDesc> kCloudTechniques = {
    {"", "mix_clouds", {"main"}, true},      {"", "cloud_mip", {"main"}, true},
    {"", "cloud_shadow", {"main"}},          {"", "alt_cloud_shadow", {"main"}},
    {"", "rain_map", {"main"}},              {"", "point_queries", {"main"}, true},
    {"", "line_queries", {"main"}, true},    {"", "cloud_placement_volume", {"main"}},
    {"", "cross_section", {"main"}},         {"", "show_3d_noise", {"main"}},
    {"", "show_shadow", {"main"}}};

std::vector<PosColourVertex> Vertices(const RecordedCall& c)
{
    std::vector<PosColourVertex> v(c.bytes.size() / sizeof(PosColourVertex));
    std::memcpy(v.data(), c.bytes.data(), v.size() * sizeof(PosColourVertex));
    return v;
}

// The centre of the grid that a DrawLines call of DrawGrid drew: the mean of its vertices.
vec3 GridCentre(const RecordedCall& c)
{
    const std::vector<PosColourVertex> v = Vertices(c);
    vec3 sum;
    for (const PosColourVertex& p : v)
        sum = sum + vec3(p.pos[0], p.pos[1], p.pos[2]);
    return sum * (1.0f / float(v.size()));
}

class CloudDebugViews : public orvel::test::RecordedCloudRendererTest
{
protected:
    void SetUp() override
    {
        RecordedCloudRendererTest::SetUp();
        platform.DefineEffect("clouds", kCloudTechniques);
        renderer.RecompileShaders();
        platform.SetViewport({0, 0, 640, 480});
    }

    // A camera at `position` (metres) looking along `direction`.
    void Look(math::Vector3 position, math::Vector3 direction)
    {
        Camera camera;
        camera.SetPosition(position);
        camera.LookInDirection(direction);
        ViewStruct& view = Context().viewStruct;
        view.view = camera.MakeViewMatrix();
        view.proj = Camera::MakeProjectionMatrix(1.5f, 1.2f, 1.0f, 0.0f);
        view.Init();
    }
    // Gives the keyframe textures and the interpolated volume a shape, as a filled layer has.
    void ShapeTextures(int mips = 1)
    {
        for (Texture* t : renderer.cloudTextures)
            Recorded(t)->SetShape(16, 16, RGBA_8_UNORM, 1, 1, 1, false, 8);
        Recorded(renderer.cloudTexture)->SetShape(16, 16, RGBA_8_UNORM, 1, mips, 1, false, 8);
    }
    void InsertKeyframes(std::initializer_list<float> times)
    {
        testing::internal::CaptureStdout();
        for (float t : times)
            keyframer.InsertKeyframe(t);
        testing::internal::GetCapturedStdout();
    }
    // The quads drawn through a technique, as (x, y, w, h).
    std::vector<std::array<int, 4>> Quads(const std::string& technique)
    {
        std::vector<std::array<int, 4>> found;
        for (const RecordedCall* c : platform.Log().All("Platform::DrawQuadRect"))
            if (c->args[5] == technique)
                found.push_back({int(c->Number(0)), int(c->Number(1)), int(c->Number(2)), int(c->Number(3))});
        return found;
    }
    // The mips at which "cloudDensity" was bound to a texture.
    std::vector<int> DensityMips()
    {
        std::vector<int> mips;
        for (const RecordedCall* c : platform.Log().All("Effect::SetTexture"))
            if (c->args[1] == "cloudDensity" && c->args[2] != "null")
                mips.push_back(int(c->Number(4)));
        return mips;
    }
    std::vector<std::string> Labels()
    {
        std::vector<std::string> labels;
        for (const RecordedCall* c : platform.Log().All("Platform::Print"))
            labels.push_back(c->args[2] + "@" + c->args[0] + "," + c->args[1]);
        return labels;
    }
};
} // namespace

TEST_F(CloudDebugViews, DebugTextIsAlwaysEmpty)
{
    const char* first = renderer.GetDebugText();
    EXPECT_STREQ(first, "");
    TestCloudRenderer other{&keyframer, nullptr};
    EXPECT_STREQ(other.GetDebugText(), "");
}

// The numbers of the debug views: the panel width, the level asked for and the level read.
TEST(CloudDebugViewNumbers, PanelWidthsAndMipLevels)
{
    EXPECT_EQ(CrossSectionPanelWidth(308, 1000), 100);
    EXPECT_EQ(CrossSectionPanelWidth(308, 150), 75);
    struct Case
    {
        int call;
        int asked;
        int readOfTwo; // the level read from a two-level texture
    };
    const Case cases[] = {{1, 0, 0}, {99, 0, 0}, {100, 1, 1}, {199, 1, 1}, {200, 2, 1}, {999, 9, 1}, {1000, 0, 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(CrossSectionMipAskedFor(c.call), c.asked);
        EXPECT_EQ(ReadableMip(CrossSectionMipAskedFor(c.call), 2), c.readOfTwo);
        // A texture that is missing or not sized yet reports no level: level 0.
        EXPECT_EQ(ReadableMip(CrossSectionMipAskedFor(c.call), 0), 0);
    }
    // The noise panel cycles through the levels the noise texture has.
    EXPECT_EQ(AuxiliaryNoiseMip(99, 3), 0);
    EXPECT_EQ(AuxiliaryNoiseMip(100, 3), 1);
    EXPECT_EQ(AuxiliaryNoiseMip(300, 3), 0);
    EXPECT_EQ(AuxiliaryNoiseMip(500, 0), 0);
    EXPECT_EQ(AuxiliaryNoiseMip(500, -1), 0);
}

// Four vertical sections (three keyframe textures and the interpolated volume) side by side at the top of
// the rectangle, each with its horizontal section below it and the keyframe textures' numbers; the panel
// height follows the keyframe's height-to-width ratio.
TEST_F(CloudDebugViews, CrossSectionsDrawFourColumnsOfPanels)
{
    InsertKeyframes({0.0f, 1.0f, 2.0f, 3.0f});
    ShapeTextures();
    renderer.textureCycleIndex = 1;
    struct Case
    {
        int x, y, width, height;
        int w;
    };
    for (const Case& c : {Case{10, 20, 308, 1000, 100}, Case{0, 0, 308, 150, 75}})
    {
        SCOPED_TRACE(c.height);
        platform.Log().Clear();
        renderer.RenderCrossSections(Context(), c.x, c.y, c.width, c.height);
        const int hp = int(5.0f / 50.0f * float(c.w)); // the default keyframe: 5 km high, 50 km wide
        const std::vector<std::array<int, 4>> quads = Quads("cross_section");
        ASSERT_EQ(quads.size(), 8u);
        for (int i = 0; i < 4; ++i)
        {
            const int px = c.x + (c.w + 1) * i + 4;
            EXPECT_EQ(quads[2 * i], (std::array<int, 4>{px, c.y + 4, c.w, hp})) << i;
            EXPECT_EQ(quads[2 * i + 1], (std::array<int, 4>{px, c.y + hp + 8, c.w, c.w})) << i;
        }
        // The keyframe textures in cycle order, numbered; the interpolated volume without a number.
        const std::vector<std::string> labels = Labels();
        const std::vector<std::string> expected = {
            "1@" + std::to_string(c.x + 4) + "," + std::to_string(c.y + hp + 8),
            "2@" + std::to_string(c.x + c.w + 5) + "," + std::to_string(c.y + hp + 8),
            "0@" + std::to_string(c.x + 2 * c.w + 6) + "," + std::to_string(c.y + hp + 8)};
        EXPECT_EQ(labels, expected);
        std::vector<std::string> bound;
        for (const RecordedCall* call : platform.Log().All("Effect::SetTexture"))
            if (call->args[1] == "cloudDensity" && call->args[2] != "null")
                bound.push_back(call->args[2]);
        EXPECT_EQ(bound, (std::vector<std::string>{"Clouds: 1", "Clouds: 1", "Clouds: 2", "Clouds: 2", "Clouds: 0",
                                                   "Clouds: 0", "Clouds: Interpolated 3D Cloud",
                                                   "Clouds: Interpolated 3D Cloud"}));
        // States first; the section mode of each pair is 0 then 1; the textures are unbound at the end.
        EXPECT_EQ(platform.Log().Lines("Platform::SetStandardRenderState"),
                  (std::vector<std::string>{"Platform::SetStandardRenderState(0)",
                                            "Platform::SetStandardRenderState(4)"}));
        const RecordedCall* last = platform.Log().Last("Effect::UnbindTextures");
        ASSERT_NE(last, nullptr);
    }
}

// The panels stop at the first keyframe that is not there; without a sky or an effect nothing is drawn.
TEST_F(CloudDebugViews, CrossSectionsNeedKeyframesASkyAndTheEffect)
{
    ShapeTextures();
    InsertKeyframes({0.0f, 1.0f});
    sky.time = 0.5f;
    renderer.RenderCrossSections(Context(), 0, 0, 308, 1000);
    // Keyframe 0 and 1, then no keyframe 2: the loop ends before the interpolated volume.
    EXPECT_EQ(Quads("cross_section").size(), 4u);

    platform.Log().Clear();
    renderer.SetSkyInterface(nullptr);
    renderer.RenderCrossSections(Context(), 0, 0, 308, 1000);
    EXPECT_TRUE(Quads("cross_section").empty());
    renderer.SetSkyInterface(&sky);

    renderer.InvalidateDeviceObjects();
    ASSERT_EQ(renderer.effect, nullptr);
    platform.Log().Clear();
    renderer.RenderCrossSections(Context(), 0, 0, 308, 1000);
    EXPECT_EQ(platform.Log().Count("Platform::DrawQuadRect"), 0);
    EXPECT_EQ(platform.Log().Count("Platform::SetStandardRenderState"), 2);
    renderer.RestoreDeviceObjects(&platform);
}

// The level shown changes every 100 calls and never goes past the texture's last level: a volume with
// ten levels shows each in turn for 100 calls, one with two levels shows its last for the levels it lacks.
TEST_F(CloudDebugViews, CrossSectionLevelsChangeEveryHundredCalls)
{
    InsertKeyframes({0.0f, 1.0f, 2.0f, 3.0f});
    for (int mips : {10, 2})
    {
        SCOPED_TRACE(mips);
        ShapeTextures(mips);
        std::vector<int> perCall;
        for (int call = 0; call < 1000; ++call)
        {
            platform.Log().Clear();
            renderer.RenderCrossSections(Context(), 0, 0, 308, 1000);
            const std::vector<int> m = DensityMips();
            ASSERT_EQ(m.size(), 8u);
            // The keyframe textures have one level: always level 0.
            for (int i = 0; i < 6; ++i)
                ASSERT_EQ(m[i], 0);
            ASSERT_EQ(m[6], m[7]);
            perCall.push_back(m[6]);
        }
        // Runs of equal levels: whole runs are 100 calls long.
        std::vector<std::pair<int, int>> runs; // (level, length)
        for (int m : perCall)
        {
            if (runs.empty() || runs.back().first != m)
                runs.push_back({m, 0});
            ++runs.back().second;
        }
        // The counter is shared by every renderer and every earlier call: the phase is not known here.
        if (mips == 10)
        {
            ASSERT_GE(runs.size(), 10u);
            for (size_t i = 1; i + 1 < runs.size(); ++i)
            {
                EXPECT_EQ(runs[i].second, 100) << i;
                EXPECT_EQ(runs[i].first, (runs[i - 1].first + 1) % 10) << i;
            }
        }
        else
            for (int m : perCall)
                ASSERT_LE(m, 1);
    }
}

// With the simulation on, the fluid solver's textures fill the rest of the rectangle below the panels.
TEST_F(CloudDebugViews, TheSolverViewFillsTheRestOfTheRectangle)
{
    renderer.makeGenerator = true;
    renderer.RestoreDeviceObjects(&platform);
    ASSERT_NE(renderer.GetBaseGpuCloudGenerator(), nullptr);
    InsertKeyframes({0.0f, 1.0f, 2.0f, 3.0f});
    ShapeTextures();
    keyframer.GetInterpolatedKeyframe().simulation = 1.0f;
    platform.Log().Clear();
    // w = 200, hp = 20: the solver's rectangle starts at y2 = 100 + 200 + 20 + 16 = 336 and reaches the
    // rectangle's bottom at 500, 164 high: four columns of tiles 49 high.
    renderer.RenderCrossSections(Context(), 0, 100, 1000, 400);
    const RecordedCall* first = platform.Log().Find("Platform::DrawTexture");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Number(0), 0);
    EXPECT_EQ(first->Number(1), 336);
    EXPECT_EQ(first->Number(2), 49);

    platform.Log().Clear();
    keyframer.GetInterpolatedKeyframe().simulation = 0.0f;
    renderer.RenderCrossSections(Context(), 0, 100, 1000, 400);
    EXPECT_EQ(platform.Log().Count("Platform::DrawTexture"), 0);
}

// Thumbnails along the bottom of the rectangle, right to left: Worley small and large, 3D noise and random,
// shadow and rain, each labelled at its top-left corner; the offsets printed; the effect left clean.
TEST_F(CloudDebugViews, AuxiliaryTexturesAreThumbnailsAlongTheBottom)
{
    renderer.PreRenderUpdate(Context(), 0.0f); // makes the noise volumes and sizes the shadow and rain textures
    ASSERT_NE(renderer.noiseTexture3D, nullptr);
    platform.Log().Clear();
    const int x = 10, y = 20, width = 308, height = 400; // s = 100, X = 318, Y = 420
    renderer.RenderAuxiliaryTextures(Context(), x, y, width, height);
    const int s = 100, X = 318, Y = 420;
    EXPECT_EQ(Quads("show_3d_noise"), (std::vector<std::array<int, 4>>{{X - 4 * s, Y - s, s, s}, {X - 3 * s, Y - s, s, s}}));
    EXPECT_EQ(Quads("show_shadow"), (std::vector<std::array<int, 4>>{{X - 6 * s, Y - s, s, s}, {X - 5 * s, Y - s, s, s}}));
    const std::vector<const RecordedCall*> textures = platform.Log().All("Platform::DrawTexture");
    ASSERT_EQ(textures.size(), 2u);
    EXPECT_EQ(textures[0]->args[4], "Clouds: Worley");
    EXPECT_EQ(textures[0]->Number(0), X - 2 * s);
    EXPECT_EQ(textures[1]->args[4], "Clouds: Worley small");
    EXPECT_EQ(textures[1]->Number(0), X - s);
    const std::vector<std::string> labels = Labels();
    const std::set<std::string> found(labels.begin(), labels.end());
    for (const std::string expected :
         {"Initial Offset      0      0@164,220", "3D Random@-82,320", "3D Noise@18,320", "Worley (L)@118,320",
          "Worley (S)@218,320", "rain@-282,320", "shadow@-182,320", "offset 0.00  0.00@10,35"})
        EXPECT_TRUE(found.count(expected)) << expected;
    // The noise texture is bound at layer 0 and a level it has; the others whole.
    for (const RecordedCall* c : platform.Log().All("Effect::SetTexture"))
    {
        if (c->args[2] == "Clouds: 3D noise")
        {
            EXPECT_EQ(c->args[3], "0");
            EXPECT_LT(c->Number(4), renderer.noiseTexture3D->GetMipCount());
        }
        else if (c->args[2] != "null")
        {
            EXPECT_EQ(c->args[4], "-1") << c->args[2];
        }
    }
    // Ends with the first technique applied, the textures unbound and nothing applied.
    const std::vector<std::string> tail = platform.Log().Names("Effect::");
    ASSERT_GE(tail.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(tail.end() - 3, tail.end()),
              (std::vector<std::string>{"Effect::Apply", "Effect::UnbindTextures", "Effect::Unapply"}));
    EXPECT_EQ(platform.Log().Last("Effect::Apply")->args[2], "mix_clouds");
}

// The grid is drawn around the layer's centre; a wrapped layer's grid moves to the repeat of the layer
// nearest the point of the cloud base that the view looks at (halves away from zero).
TEST_F(CloudDebugViews, TheGridCentreSnapsToTheNearestRepeatOfAWrappedLayer)
{
    CloudKeyframe& k = keyframer.GetInterpolatedKeyframe();
    k.cloudBase = 3.0f;
    k.cloudWidth = 50.0f;
    k.offsetx = 2000.0f;
    k.offsety = -1000.0f;
    const math::Vector3 down(0.0f, 0.0f, -1.0f);
    struct Case
    {
        const char* name;
        bool wrap;
        math::Vector3 camera, direction;
        float centreX, centreY; // metres
    };
    const Case cases[] = {
        {"over the layer", true, {0, 0, 10000}, down, 2000, -1000},
        {"less than half a width east", true, {26000, 0, 10000}, down, 2000, -1000},
        {"more than half a width east", true, {28000, 0, 10000}, down, 52000, -1000},
        {"more than half a width west", true, {-23010, -1000, 10000}, down, -48000, -1000},
        {"two widths north-east", true, {101000, 99000, 10000}, down, 102000, 99000},
        {"looking obliquely from below", true, {2000, -1000, 0}, {0.6f, 0.0f, 0.8f}, 2000, -1000},
        {"looking far across, just above the base", true, {2000, -1000, 2000}, {1.0f, 0.0f, 0.02f}, 52000, -1000},
        {"not wrapped: always the layer", false, {101000, 99000, 10000}, down, 2000, -1000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        keyframer.GetCloudProperties().SetWrap(c.wrap);
        Look(c.camera, c.direction);
        const vec3 centre = renderer.GetCloudGridCentre(Context().viewStruct);
        EXPECT_NEAR(centre.x, c.centreX, 0.5f);
        EXPECT_NEAR(centre.y, c.centreY, 0.5f);
        EXPECT_NEAR(centre.z, 3000.0f, 0.01f);
        platform.Log().Clear();
        renderer.RenderCloudGrid(Context());
        const RecordedCall* grid = platform.Log().Find("Platform::DrawLines");
        ASSERT_NE(grid, nullptr);
        const vec3 drawn = GridCentre(*grid);
        EXPECT_NEAR(drawn.x, c.centreX, 0.5f);
        EXPECT_NEAR(drawn.y, c.centreY, 0.5f);
    }
    // 16 cells across 50 km: two squares of eight cells, 25 km each.
    const std::vector<PosColourVertex> v = Vertices(*platform.Log().Find("Platform::DrawLines"));
    ASSERT_EQ(v.size(), 12u); // three lines each way
    EXPECT_NEAR(v[1].pos[1] - v[0].pos[1], 50000.0f, 0.5f);
}

// Each placement volume is drawn by "cloud_placement_volume" as 24 vertices of a line list, after the
// grid; without volumes only the grid is drawn.
TEST_F(CloudDebugViews, PlacementVolumesAreDrawnAsTwentyFourVerticesEach)
{
    Look({0, 0, 10000}, {0, 0, -1});
    renderer.RenderCloudVolumes(Context());
    EXPECT_EQ(platform.Log().Count("Platform::DrawLines"), 1);
    EXPECT_EQ(platform.Log().Count("Platform::Draw"), 0);

    mat4 identity;
    identity.m[0] = identity.m[5] = identity.m[10] = identity.m[15] = 1.0f;
    keyframer.SetVolume(7, CLOUD_VOLUME_BOX, identity, vec3(0.1f, 0.2f, 0.3f), vec2(1, 0));
    keyframer.SetVolume(3, CLOUD_VOLUME_ELLIPSOID, identity, vec3(0.4f, 0.4f, 0.4f), vec2(1, 0));
    platform.Log().Clear();
    renderer.RenderCloudVolumes(Context());
    std::vector<std::string> draws;
    for (const RecordedCall* c : platform.Log().All("Platform::Draw"))
        draws.push_back(c->Text());
    EXPECT_EQ(draws, (std::vector<std::string>{"Platform::Draw(24, 0, 2)", "Platform::Draw(24, 0, 2)"}));
    EXPECT_EQ(CallsWhileApplied("cloud_placement_volume", "Platform::Draw").size(), 2u);
    // The volumes in key order, each with its own box; the per-view record set before each.
    std::vector<int> types;
    for (const RecordedCall* c : platform.Log().All("Effect::SetConstantBuffer"))
        if (c->args[1] == "CloudDebugConstants")
        {
            CloudDebugConstants d;
            std::memcpy(&d, c->bytes.data(), sizeof(d));
            types.push_back(d.volumeType);
            EXPECT_NEAR(d.boxSizeMetres.x, 50000.0f, 0.01f);
        }
    EXPECT_EQ(types, (std::vector<int>{CLOUD_VOLUME_ELLIPSOID, CLOUD_VOLUME_BOX}));
    EXPECT_EQ(platform.Log().Count("Effect::Unapply"), 2);
    EXPECT_EQ(platform.GetTopology(), Topology::TRIANGLESTRIP);
}

// The cloud tool: the hit on the cloud base under the cursor moves the tool; at one sky time the step is
// the shortest (0.6 s), so a hit 1 m away is a speed of about 144000 m/day, held to 1000; the velocity
// decays by 0.95 and gains 0.05 x strength x that speed. The affector (entry 1) carries the tool in km and
// its velocity, lifted by 25 for the interactive tool only.
TEST_F(CloudDebugViews, TheCloudToolMovesTheSolversToolAffector)
{
    struct Case
    {
        CloudToolType type;
        float lift;
    };
    for (const Case& c : {Case{CLOUD_TOOL_INTERACTIVE, 25.0f}, Case{CLOUD_TOOL_NONE, 0.0f},
                          Case{CLOUD_TOOL_VORTEX, 0.0f}})
    {
        SCOPED_TRACE(int(c.type));
        TestCloudRenderer r{&keyframer, nullptr};
        r.SetSkyInterface(&sky);
        sky.time = 0.25f;
        const float strength = 2.0f, size = 1.5f;
        const vec3 up(0.0f, 0.0f, 1.0f);
        Look({1000.0f, 2000.0f, 0.0f}, {0, 0, 1});
        r.RenderCloudTool(Context(), c.type, up, strength, size);
        const CloudAffector first = keyframer.GetCloudAffectors().at(1);
        // The first hit is far from the start at the origin: full speed towards it.
        const vec3 hit1(1000.0f, 2000.0f, 3000.0f / 1.00001f);
        const vec3 u1 = hit1 * (1000.0f / length(hit1));
        const vec3 v1 = u1 * (0.05f * strength);
        EXPECT_NEAR(first.motion.x, v1.x, 1e-3f);
        EXPECT_NEAR(first.motion.y, v1.y, 1e-3f);
        EXPECT_NEAR(first.motion.z, v1.z + c.lift, 1e-3f);

        // One metre east, at the same sky time.
        Context().viewStruct.cam_pos.x += 1.0f;
        platform.Log().Clear();
        r.RenderCloudTool(Context(), c.type, up, strength, size);
        const CloudAffector a = keyframer.GetCloudAffectors().at(1);
        const CloudToolMotion m = GetCloudToolMotion(hit1, v1, hit1 + vec3(1.0f, 0.0f, 0.0f), 0.0f, strength);
        EXPECT_FLOAT_EQ(m.dtDays, 6.9444445e-6f);
        EXPECT_NEAR(m.speed.x, 1000.0f, 1e-3f);
        EXPECT_NEAR(a.motion.x, 0.95f * v1.x + 50.0f * strength, 1e-2f);
        EXPECT_NEAR(a.motion.y, 0.95f * v1.y, 1e-2f);
        EXPECT_NEAR(a.motion.z, 0.95f * v1.z + c.lift, 1e-2f);
        EXPECT_EQ(a.type, int(c.type));
        EXPECT_EQ(a.strength, strength);
        EXPECT_EQ(a.size, size);
        EXPECT_NEAR(a.position.x, 1.001f, 1e-5f);
        EXPECT_NEAR(a.position.y, 2.0f, 1e-5f);
        EXPECT_NEAR(a.position.z, 3.0f, 1e-4f);
        // Drawn: the cursor circle, the grid, the tool's circle on the base and its velocity line.
        EXPECT_EQ(platform.Log().Names("Platform::"),
                  (std::vector<std::string>{"Platform::DrawCircleAtInfinity", "Platform::DrawLines",
                                            "Platform::DrawCircle", "Platform::DrawLine"}));
        const RecordedCall* circle = platform.Log().Find("Platform::DrawCircle");
        EXPECT_EQ(circle->Number(6), 1500.0);
        const RecordedCall* line = platform.Log().Find("Platform::DrawLine");
        EXPECT_EQ(line->Number(10), 7.0);
        keyframer.GetCloudAffectors().clear();
    }
}

// The step between tool hits is held between 0.6 s and a tenth of a day; the speed to 1000.
TEST(CloudDebugViewNumbers, CloudToolStepAndSpeedLimits)
{
    struct Case
    {
        float dt, dx;
        float dtUsed, speedX;
    };
    const Case cases[] = {{0.0f, 1.0f, 6.9444445e-6f, 1000.0f},
                          {0.01f, 5.0f, 0.01f, 500.0f},
                          {1.0f, 50.0f, 0.1f, 500.0f},
                          {0.001f, -10.0f, 0.001f, -1000.0f}};
    for (const Case& c : cases)
    {
        const CloudToolMotion m = GetCloudToolMotion(vec3(), vec3(10.0f, 0, 0), vec3(c.dx, 0, 0), c.dt, 1.0f);
        EXPECT_FLOAT_EQ(m.dtDays, c.dtUsed);
        EXPECT_NEAR(m.speed.x, c.speedX, 1e-2f);
        EXPECT_NEAR(m.velocity.x, 9.5f + 0.05f * c.speedX, 1e-3f);
    }
}

// Every mask of every keyframe is a closed circle of 64 lines on that keyframe's cloud base; the scratch
// array comes from the renderer's memory interface and goes back to it.
TEST_F(CloudDebugViews, MasksAreClosedCirclesOnTheirKeyframesBase)
{
    CountingMemory memory;
    TestCloudRenderer r{&keyframer, &memory};
    r.makeGenerator = false;
    r.RestoreDeviceObjects(&platform);
    memory.allocations = memory.deallocations = 0;
    platform.Log().Clear();
    r.RenderShapeMasks(Context());
    EXPECT_EQ(platform.Log().Count("Platform::DrawLines"), 0);

    InsertKeyframes({0.0f, 1.0f});
    static_cast<CloudKeyframe*>(keyframer.GetKeyframe(0))->SetMask(4, Mask{2.0f, -3.0f, 5.0f, 1.0f});
    static_cast<CloudKeyframe*>(keyframer.GetKeyframe(0))->SetMask(1, Mask{0.0f, 0.0f, 1.0f, 1.0f});
    CloudKeyframe* second = static_cast<CloudKeyframe*>(keyframer.GetKeyframe(1));
    second->cloudBase = 2.5f;
    second->SetMask(9, Mask{-1.0f, 1.0f, 0.5f, 1.0f});
    memory.allocations = memory.deallocations = 0;
    platform.Log().Clear();
    r.RenderShapeMasks(Context());
    EXPECT_EQ(memory.allocations, 1);
    EXPECT_EQ(memory.deallocations, 1);
    const std::vector<const RecordedCall*> circles = platform.Log().All("Platform::DrawLines");
    ASSERT_EQ(circles.size(), 3u);
    for (const RecordedCall* c : circles)
    {
        EXPECT_EQ(c->args, (std::vector<std::string>{"64", "true"}));
        const std::vector<PosColourVertex> v = Vertices(*c);
        ASSERT_EQ(v.size(), 65u);
        // The closing line ends where the first begins.
        EXPECT_NEAR(v[64].pos[0], v[0].pos[0], 1e-3f);
        EXPECT_NEAR(v[64].pos[1], v[0].pos[1], 1e-2f);
        EXPECT_EQ(v[0].colour[0], 1.0f);
        EXPECT_EQ(v[0].colour[1], 0.5f);
    }
    // Keyframe 0's masks in id order (1, then 4), then keyframe 1's; vertex 16 is at the top of the circle.
    const std::vector<PosColourVertex> m4 = Vertices(*circles[1]);
    EXPECT_NEAR(m4[16].pos[0], 2000.0f, 1e-3f);
    EXPECT_NEAR(m4[16].pos[1], 2000.0f, 1e-3f);
    EXPECT_NEAR(m4[16].pos[2], 3000.0f, 1e-3f);
    EXPECT_NEAR(Vertices(*circles[2])[16].pos[2], 2500.0f, 1e-3f);
    EXPECT_NEAR(Vertices(*circles[0])[0].pos[0], 1000.0f, 1e-3f);

    // Without memory for the scratch array nothing is drawn.
    memory.failNext = true;
    platform.Log().Clear();
    r.RenderShapeMasks(Context());
    EXPECT_EQ(platform.Log().Count("Platform::DrawLines"), 0);
    memory.failNext = false;
    r.InvalidateDeviceObjects();
}

// Two 25-pixel marks at the bottom of the overlay: the cloud base and top above the camera, the overlay's
// width standing for the maximum cloud distance.
TEST_F(CloudDebugViews, LayerMarksShowBaseAndTopAboveTheCamera)
{
    CloudKeyframe& k = keyframer.GetInterpolatedKeyframe();
    k.cloudBase = 2.0f;
    k.cloudHeight = 4.0f;
    keyframer.SetMaxCloudDistanceKm(200.0f);
    Look({0, 0, 1000}, {1, 0, 0});
    renderer.RenderDebugInfo(Context(), 800, 600);
    const RecordedCall* c = platform.Log().Find("Platform::Draw2dLines");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->args, (std::vector<std::string>{"2", "false"}));
    const std::vector<PosColourVertex> v = Vertices(*c);
    ASSERT_EQ(v.size(), 4u);
    const float b = (2.0f - 1.0f) * 800.0f / 200.0f, t = (6.0f - 1.0f) * 800.0f / 200.0f;
    const float expected[4][3] = {{b, 597, 0}, {b, 572, 0}, {t, 597, 0}, {t, 572, 0}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(v[i].pos[j], expected[i][j], 1e-3f) << i << ", " << j;
    EXPECT_EQ(v[0].colour[2], 0.0f); // red
    EXPECT_EQ(v[1].colour[2], 1.0f); // magenta
}

// Overlays drawn before the first update (textures not sized), on a renderer never restored, and after
// InvalidateDeviceObjects: nothing crashes, no technique panel reads a texture that is not there, and the
// Worley thumbnails show as missing.
TEST_F(CloudDebugViews, OverlaysBeforeTheFirstUpdateAndAfterInvalidateDrawNothingMissing)
{
    InsertKeyframes({0.0f, 1.0f, 2.0f, 3.0f});
    keyframer.GetInterpolatedKeyframe().simulation = 1.0f;
    Look({0, 0, 10000}, {0, 0, -1});
    auto drawAll = [&](TestCloudRenderer& r) {
        platform.Log().Clear();
        r.RenderCloudVolumes(Context());
        r.RenderCloudTool(Context(), CLOUD_TOOL_INTERACTIVE, vec3(0, 0, -1), 1.0f, 1.0f);
        r.RenderShapeMasks(Context());
        r.RenderDebugInfo(Context(), 640, 480);
        r.RenderCrossSections(Context(), 0, 0, 308, 400);
        r.RenderAuxiliaryTextures(Context(), 0, 0, 308, 400);
        r.RenderQueries(Context());
        EXPECT_EQ(platform.Log().Count("Platform::DrawQuadRect"), 0);
        for (const RecordedCall* c : platform.Log().All("Effect::SetTexture"))
            EXPECT_EQ(c->args[2], "null") << c->Text();
        for (const RecordedCall* c : platform.Log().All("Platform::DrawTexture"))
            EXPECT_EQ(c->args[4], "null") << c->Text();
    };
    {
        SCOPED_TRACE("restored, before the first update");
        drawAll(renderer);
        EXPECT_EQ(platform.Log().Count("Platform::DrawTexture"), 2);
    }
    {
        SCOPED_TRACE("after invalidate");
        renderer.InvalidateDeviceObjects();
        drawAll(renderer);
        renderer.RestoreDeviceObjects(&platform);
    }
    {
        SCOPED_TRACE("never restored");
        TestCloudRenderer fresh{&keyframer, nullptr};
        drawAll(fresh);
    }
}
