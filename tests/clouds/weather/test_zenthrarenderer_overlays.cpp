// The frame renderer's overlays on the recording platform: the overlay switch, the view label, the selected
// storms, the light-probe panels, the diagnostics texts, the overlay view's choice and the colour table.
// The selection and the panels' mip counter are process-wide: each test runs in its own process.
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "clouds/keyframes/memoryhelpers.h"
#include "clouds/weather/skylight.h"
#include "framehost.h"
#include "platform/sky/basekeyframe.h"
#include "platform/sky/skykeyframer.h"
#include "probefixture.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;
using namespace orvel::crossplatform;
using orvel::test::RecordingPlatform;
using orvel::test::RecordingWeather;

namespace
{
// Opens the protected environment member to the colour-table test. Passing an environment to the
// constructor is not enough there: FillColourTable still refuses until this setter has run.
class OverlayHost : public test::FrameHost
{
public:
    using FrameHost::FrameHost;
    void SetEnvironmentMember(Environment* e) { environment = e; }
};

// As the renderer is declared after the platform and the environment, it is destroyed before them.
// The weather pointer is there for inspection; the rig itself never deletes that object.
struct OverlayRig
{
    RecordingPlatform platform;
    Environment env;
    OverlayHost renderer;
    RecordingWeather* weather = nullptr;

    OverlayRig() : renderer(&env, nullptr, nullptr, true)
    {
        test::DefineProbeEffects(platform);
        platform.DefineEffect("solid", {{"", "transparent", {"main"}}});
        platform.DefineEffect("light_probes", {{"", "irradiance", {"main"}}});
        // The cast selects the operator new that takes a memory interface; a bare nullptr would
        // also fit the standard placement form.
        weather = new (static_cast<base::MemoryInterface*>(nullptr)) RecordingWeather(&env);
        // The replacement is installed before the restore, so that it is the recording object that
        // gets its device objects, not the one made by the constructor.
        renderer.ReplaceWeatherRenderer(weather);
        renderer.RestoreDeviceObjects(&platform);
        renderer.AddView(false);
    }
    DeviceContext& Ctx() { return platform.GetImmediateContext(); }
    // The log is cleared first, so after each call it describes a single overlay pass and a test
    // can call this repeatedly without counting older draws.
    void RenderOverlays(int viewId = 0)
    {
        platform.Log().Clear();
        Ctx().viewStruct.view_id = viewId;
        renderer.RenderOverlays(Ctx(), nullptr, 1.0f, 1.0f);
    }
    std::vector<std::string> Prints() { return platform.Log().Lines("Platform::Print"); }
};

// Tail of a recorded Print line, starting with the text colour as red, green, blue and alpha.
// Tests compare whole lines, so these must match the log's number format exactly.
const std::string kYellow = "1, 1, 0, 1, 0, 0, 0, 0.75";
const std::string kOrange = "1, 0.5, 0, 1, 0, 0, 0, 0.75";

TEST(ZenthraRendererOverlays, NoOverlaysWhileTheCountIsZeroOrLess)
{
    OverlayRig rig;
    rig.renderer.SetOsdsCnt(-3);
    rig.RenderOverlays();
    // The negative count is stored as 0, and the empty log below shows that not even a profiler
    // stage is opened.
    EXPECT_EQ(rig.renderer.GetOsdsCnt(), 0);
    EXPECT_EQ(rig.platform.Log().Size(), 0u);
}

TEST(ZenthraRendererOverlays, WithEverySwitchOffOnlyTheLabelTerrainAndWeatherOverlaysDraw)
{
    OverlayRig rig;
    rig.renderer.SetOsdsCnt(1);
    rig.RenderOverlays();
    // Comparing the whole list means that any extra text fails the test, not just a wrong label.
    EXPECT_EQ(rig.Prints(), std::vector<std::string>{"Platform::Print(35, 35, Viewport 0, " + kYellow + ")"});
    EXPECT_EQ(rig.platform.Log().Count("Platform::DrawTexture"), 1) << "the terrain's textures";
    std::vector<std::string> stages;
    for (const auto* c : rig.platform.Log().All("Profiler::Begin"))
        stages.push_back(c->args[0]);
    EXPECT_EQ(stages, (std::vector<std::string>{"Overlays", "Cloud Tools", "Weather Overlays", "Other", "1", "2"}));
}

TEST(ZenthraRendererOverlays, AnOverlayViewIsLabelledWhileAnotherRenders)
{
    OverlayRig rig;
    // Making a framebuffer is what allows id 4 to be chosen as the overlay view; it was never
    // added as a view.
    rig.weather->GetFramebuffer(4);
    rig.renderer.SetOsdsCnt(1);
    rig.renderer.SetOverlayViewId(4);
    rig.RenderOverlays(0);
    EXPECT_EQ(rig.Prints().back(), "Platform::Print(35, 35, Viewport 4, " + kYellow + ")");
    rig.renderer.SetOverlayViewId(-1);
    EXPECT_EQ(rig.renderer.GetOverlayViewId(), 4) << "-1 has no framebuffer: the first id above it";
}

TEST(ZenthraRendererOverlays, SelectedStormsAreFilledCircles)
{
    OverlayRig rig;
    rig.env.cloudKeyframer->AddStorm(0.0f, 1.0f, vec2(1.0f, 2.0f), 0.5f);
    struct Case
    {
        SelectionIdentifier id;
        bool drawn;
    };
    // With one storm, index 0 is the valid one: -1 lies below the range and 1 just past it. The
    // last case has a valid index but another type, so the type must be checked as well.
    const Case cases[] = {{SelectionIdentifier(SelectionIdentifier::STORM, 0), true},
                          {SelectionIdentifier(SelectionIdentifier::STORM, -1), false},
                          {SelectionIdentifier(SelectionIdentifier::STORM, 1), false},
                          {SelectionIdentifier(SelectionIdentifier::CLOUD_KEYFRAME, 0), false}};
    rig.renderer.SetOsdsCnt(1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.id.type << " " << c.id.index1);
        ZenthraRenderer::SetSelection({c.id});
        rig.RenderOverlays();
        const auto circles = rig.platform.Log().Lines("Platform::DrawCircle");
        // The storm's position (1, 2) and radius 0.5 come out as 1000, 2000 and 500: the
        // keyframer's units are multiplied by 1000 for drawing.
        if (c.drawn)
            EXPECT_EQ(circles, std::vector<std::string>{
                                   "Platform::DrawCircle(1000, 2000, 0, 0, 0, 1, 500, " + test::Number(0.4f) + ", 0.75, 1, 1, true)"});
        else
            EXPECT_TRUE(circles.empty());
    }
    // The selection is static and would outlast this rig, while its index means something just for
    // this rig's storms.
    ZenthraRenderer::SetSelection({});
}

TEST(ZenthraRendererOverlays, LightProbePanelsGoDownAColumnThenStartAnother)
{
    OverlayRig rig;
    for (int id = 1; id <= 5; ++id)
        rig.renderer.EnsureSkylight(id, 32, 3, RGBA_16_FLOAT, nullptr, 3, 4, 0.5f, 1, 1, vec3(), 8, false, false);
    rig.renderer.SetOsdsCnt(1);
    rig.renderer.SetShowCubemaps(true);
    rig.platform.SetViewport({0, 0, 1000, 800});
    rig.RenderOverlays();
    const auto cubes = rig.platform.Log().All("Platform::DrawCubemap");
    // Each of the five probes draws two balls, so probe i owns entries 2 * i and 2 * i + 1, the
    // second one 0.2 further right.
    ASSERT_EQ(cubes.size(), 10u);
    // Panels step down by 0.402. A fifth in the first column would sit at -0.606 - 0.402 = -1.008,
    // below the screen's edge at -1, so it starts a new column 0.25 to the right.
    const float expected[5][2] = {{-0.7f, 0.6f}, {-0.7f, 0.198f}, {-0.7f, -0.204f}, {-0.7f, -0.606f}, {-0.45f, 0.8f}};
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_NEAR(cubes[2 * i]->Number(1), expected[i][0], 1e-4) << "panel " << i;
        EXPECT_NEAR(cubes[2 * i]->Number(2), expected[i][1], 1e-4) << "panel " << i;
        EXPECT_EQ(cubes[2 * i]->Number(6), 0.0) << "mip 0";
        EXPECT_NEAR(cubes[2 * i + 1]->Number(1), expected[i][0] + 0.2, 1e-4) << "panel " << i;
    }
    const auto* flat = rig.platform.Log().Find("Platform::DrawTexture");
    ASSERT_NE(flat, nullptr);
    // A match at position 0 makes this a "starts with" test, leaving the later arguments open. The
    // x of 150 is -0.7 mapped to 1000 pixels: (-0.7 + 1) / 2 * 1000.
    EXPECT_EQ(flat->Text().rfind("Platform::DrawTexture(150, 240, 200, 200, ", 0), 0u) << flat->Text();
    const auto prints = rig.platform.Log().All("Platform::Print");
    ASSERT_GE(prints.size(), 9u);
    // Nine coefficients in rows of 1, 3 and 5, with 120 pixels between columns and 15 between
    // rows.
    const int at[9][2] = {{150, 240}, {150, 255}, {270, 255}, {390, 255}, {150, 270},
                          {270, 270}, {390, 270}, {510, 270}, {630, 270}};
    for (int k = 0; k < 9; ++k)
    {
        EXPECT_EQ(prints[k]->Number(0), at[k][0]) << "coefficient " << k;
        EXPECT_EQ(prints[k]->Number(1), at[k][1]) << "coefficient " << k;
        EXPECT_EQ(prints[k]->args[2], "0.00 0.00 0.00");
    }

    // The second ball's mip moves on every 30 calls (one done above), modulo the mip count.
    for (int call = 2; call <= 30; ++call)
        rig.RenderOverlays();
    EXPECT_EQ(rig.platform.Log().All("Platform::DrawCubemap")[1]->Number(6), 1.0);
}

TEST(ZenthraRendererOverlays, DiagnosticsTexts)
{
    OverlayRig rig;
    rig.renderer.SetOsdsCnt(1);
    rig.renderer.SetShowDiagnostics(true);
    rig.platform.SetViewport({0, 0, 1000, 800});
    rig.RenderOverlays();
    const auto prints = rig.Prints();
    auto has = [&](const std::string& line) {
        return std::find(prints.begin(), prints.end(), line) != prints.end();
    };
    // The readout belongs to the middle of the viewport: 1000 / 2 = 500 and 800 / 2 = 400, the
    // same pixel the texel query below asks for.
    EXPECT_TRUE(has("Platform::Print(500, 400, 0.0000 0.0000 0.0000, " + kOrange + ")"));
    EXPECT_TRUE(has("Platform::Print(5, 5, Recording, " + kOrange + ")"));
    EXPECT_EQ(rig.platform.Log().Find("Platform::TexelQuery")->Text().rfind("Platform::TexelQuery(0, 500, 400, ", 0),
              0u);
    sky::SkyKeyframer* keyframer = rig.env.skyKeyframer;
    // The expected texts are built from the keyframer's own values at its current time, so they
    // follow a change of the default sky; what is fixed is the format and the position.
    const float t = keyframer->GetTime();
    const sky::float4 sun = keyframer->GetSunlight(t, 0.0f);
    char text[128];
    std::snprintf(text, sizeof(text), "Sunlight  %4.4f %4.4f %4.4f", sun.x, sun.y, sun.z);
    EXPECT_TRUE(has("Platform::Print(32, 48, " + std::string(text) + ", " + kYellow + ")"));
    std::snprintf(text, sizeof(text), "Multiplier %4.4f", keyframer->GetMultiplier(t));
    EXPECT_TRUE(has("Platform::Print(32, 64, " + std::string(text) + ", " + kYellow + ")"));
}

TEST(ZenthraRendererOverlays, TheOverlayViewStaysOnAViewWithAFramebuffer)
{
    {
        OverlayRig rig;
        rig.weather->GetFramebuffer(0);
        // Only framebuffer 0 exists: 3 finds none above and falls back to 0, -1 moves up to 0, and
        // 0 is taken as it is.
        for (int id : {3, -1, 0})
        {
            rig.renderer.SetOverlayViewId(id);
            EXPECT_EQ(rig.renderer.GetOverlayViewId(), 0) << id;
            rig.renderer.CycleOverlayViewId();
            EXPECT_EQ(rig.renderer.GetOverlayViewId(), 0) << "one framebuffer: cycling returns to it";
        }
    }
    OverlayRig rig;
    rig.weather->GetFramebuffers().clear();
    // Made in the order 5, 2 so that the results below show a choice by id, not by order of
    // creation.
    rig.weather->GetFramebuffer(5);
    rig.weather->GetFramebuffer(2);
    rig.renderer.SetOverlayViewId(2);
    EXPECT_EQ(rig.renderer.GetOverlayViewId(), 2);
    rig.renderer.SetOverlayViewId(3);
    EXPECT_EQ(rig.renderer.GetOverlayViewId(), 5) << "the next id above";
    rig.renderer.SetOverlayViewId(9);
    EXPECT_EQ(rig.renderer.GetOverlayViewId(), 0) << "none above";
    rig.renderer.SetOverlayViewId(2);
    // Cycling goes from 2 up to 5, then wraps to the lowest id that has a framebuffer.
    rig.renderer.CycleOverlayViewId();
    EXPECT_EQ(rig.renderer.GetOverlayViewId(), 5);
    rig.renderer.CycleOverlayViewId();
    EXPECT_EQ(rig.renderer.GetOverlayViewId(), 2);
}

TEST(ZenthraRendererOverlays, FillColourTable)
{
    OverlayRig rig;
    sky::BaseKeyframe* keyframe = rig.env.skyKeyframer->InsertKeyframe(0.25f);
    ASSERT_NE(keyframe, nullptr);
    const unsigned id = keyframe->uniqueId;
    // 2 * 3 * 4 texels of 4 floats are 96 values, preset to -1 so that a write can be told from an
    // untouched entry.
    std::vector<float> out(2 * 3 * 4 * 4, -1.0f);
    EXPECT_FALSE(rig.renderer.FillColourTable(id, 2, 3, 4, out.data())) << "no environment member";
    rig.renderer.SetEnvironmentMember(&rig.env);
    // One zero dimension is enough for a refusal, and the refusal must come before anything is
    // written.
    EXPECT_FALSE(rig.renderer.FillColourTable(id, 0, 4, 4, out.data()));
    EXPECT_EQ(out[0], -1.0f) << "untouched";
    EXPECT_FALSE(rig.renderer.FillColourTable(id, 2, 3, 4, nullptr));
    EXPECT_FALSE(rig.renderer.FillColourTable(id + 1000, 2, 3, 4, out.data())) << "no such keyframe";
    EXPECT_TRUE(rig.renderer.FillColourTable(id, 2, 3, 4, out.data()));
    // The last of the 96 floats has changed, so the fill reached the end of the table.
    EXPECT_NE(out.back(), -1.0f) << "x * y * z * 4 floats written";
}
} // namespace
