// The weather renderer's diagnostics and cube-map save on the recording platform: the compositing grid
// with its labels, and SaveCubemapToFile's target, faces, views and restored settings.
#include "clouds/weather/baseweatherrenderer.h"
#include "clouds/render/basecloudrenderer.h"
#include "clouds/render/tworesframebuffer.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/sky/baseatmosphericsrenderer.h"
#include "platform/sky/baseskyinterface.h"
#include "platform/sky/baseskyrenderer.h"
#include "clouds/keyframes/memoryhelpers.h"
#include "probefixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;
using namespace orvel::crossplatform;
using orvel::test::RecordingPlatform;
using orvel::test::RecordingWeather;

namespace
{
// Checks the weather renderer by reading back what it asked the platform to do. SetUp defines the
// probe effects, restores the weather on the platform and then empties the log, so a test sees
// just the calls it causes. The compositing and overlay tests compare logged prints and texture
// draws with expected positions. The cube-map test also reads the draws that the weather itself
// records. The fades test builds its own weather instead, because it needs a different sky
// renderer.
class WeatherDiagnostics : public ::testing::Test
{
protected:
    void SetUp() override
    {
        orvel::test::DefineProbeEffects(platform);
        weather.RestoreDeviceObjects(&platform);
        platform.Log().Clear();
    }
    // Declared before the weather so that it is destroyed after it; the weather is given this
    // platform's address in SetUp.
    RecordingPlatform platform;
    RecordingWeather weather;
};

TEST_F(WeatherDiagnostics, CompositingTexturesAreALabelledGridOfCells)
{
    TwoResFramebuffer* fb = weather.GetFramebuffer(3);
    platform.GetImmediateContext().viewStruct.view_id = 3;
    // The rectangle is split into thirds, so a cell is 300 / 3 = 100 wide and 240 / 3 = 80 high.
    // Column c, row r starts at (10 + 100c, 20 + 80r): "Volume" in column 1, row 1 is at (110,
    // 100). "Near-Far" is in column 3, at x = 310, which is past the right edge of the rectangle.
    weather.RenderCompositingTextures(platform.GetImmediateContext(), 10, 20, 300, 240, 3);
    // One expected cell, listed in the order of the label prints. An empty texture marks the cell
    // that is not drawn with DrawTexture.
    struct Cell
    {
        int x, y;
        const char* label;
        std::string texture;
    };
    const sky::ScatteringVolume* volume = weather.GetBaseAtmosphericsRenderer()->GetScatteringVolume(3);
    const std::vector<Cell> cells = {{10, 100, "Lightpass", test::Name(fb->GetLightpassTexture())},
                                     {110, 20, "Lo-Res Cubemap Array", test::Name(fb->GetLowResFramebuffer(0))},
                                     {310, 20, "Near-Far", test::Name(fb->GetLowResFramebuffer(2))},
                                     {110, 100, "Volume", test::Name(volume->texture)},
                                     {110, 180, "Godrays", test::Name(volume->godraysTexture)},
                                     {210, 180, "Godrays temp", ""},
                                     {210, 100, "2D", test::Name(fb->GetLowResFramebuffer(3))}};
    const auto prints = platform.Log().All("Platform::Print");
    const auto panels = platform.Log().All("Platform::DrawTexture");
    ASSERT_EQ(prints.size(), cells.size());
    ASSERT_EQ(panels.size(), cells.size() - 1) << "one cell goes through the debug effect";
    // Counts the texture draws apart from the labels. After the "Godrays temp" cell is skipped it
    // lags i by one, so "2D" is label 6 but panel 5.
    size_t panel = 0;
    for (size_t i = 0; i < cells.size(); ++i)
    {
        SCOPED_TRACE(cells[i].label);
        EXPECT_EQ(prints[i]->Text(), "Platform::Print(" + std::to_string(cells[i].x) + ", " + std::to_string(cells[i].y) +
                                         ", " + cells[i].label + ", 1, 1, 1, 1, 0, 0, 0, 0.5)");
        if (cells[i].texture.empty())
            continue;
        const auto* p = panels[panel++];
        EXPECT_EQ(p->Number(0), cells[i].x);
        EXPECT_EQ(p->Number(1), cells[i].y);
        EXPECT_EQ(p->Number(2), 100);
        EXPECT_EQ(p->Number(3), 80);
        EXPECT_EQ(p->args[4], cells[i].texture);
        const bool nearFar = std::string(cells[i].label) == "Near-Far";
        EXPECT_EQ(p->args[5] + "," + p->args[6] + "," + p->args[7] + "," + p->args[8],
                  nearFar ? "0,0,1,0.5" : "1,1,1,1");
        EXPECT_EQ(p->args[9], "false");
    }
    // The shadow accumulation through the platform's "radial" technique, in cell (2, 2).
    const auto* image = platform.Log().Find("Effect::SetTexture");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->args[1], "imageTexture");
    EXPECT_EQ(image->args[2], test::Name(volume->shadowTexture));
    // Searching backwards from position 0 can match just at the start, so this is a prefix test
    // that leaves the remaining arguments open.
    EXPECT_EQ(platform.Log().Find("Platform::DrawQuadRect")->Text().rfind("Platform::DrawQuadRect(210, 180, 100, 80", 0), 0u);
}

TEST_F(WeatherDiagnostics, CompositingTexturesOfAViewWithoutFramebufferAreTheContextsViews)
{
    TwoResFramebuffer* fb = weather.GetFramebuffer(2);
    platform.GetImmediateContext().viewStruct.view_id = 2;
    // One id below and one above the views in use. In both cases the grid has to show the textures
    // of view 2, the view set in the context.
    for (int view : {-1, 17})
    {
        platform.Log().Clear();
        weather.RenderCompositingTextures(platform.GetImmediateContext(), 0, 0, 300, 300, view);
        EXPECT_EQ(platform.Log().Find("Platform::DrawTexture")->args[4], test::Name(fb->GetLightpassTexture())) << view;
        EXPECT_FALSE(weather.HasFramebuffer(17)) << "no framebuffer is made for it";
    }
}

TEST_F(WeatherDiagnostics, SaveCubemapToFileRendersSixFacesOfView0AndRestoresItsSettings)
{
    // Distinctive values set before the save, so that the checks after it would notice a setting
    // left changed.
    weather.GetBaseCloudRenderer()->SetMaxSlices(0, 77);
    weather.GetBaseAtmosphericsRenderer()->SetShowGodrays(true);
    // Taken before the save, to show at the end that the temporary target did not outlive the
    // call.
    const int framebuffers = platform.LiveObjects("Framebuffer");
    weather.SaveCubemapToFile(&platform, "/nonexistent folder/sky.dds", 2.0f, 0.5f);

    EXPECT_EQ(platform.Log().Lines("Platform::CreateFramebuffer"),
              std::vector<std::string>{"Platform::CreateFramebuffer(saved)"});
    const auto* cube = platform.Log().Last("Texture::EnsureTextureArraySizeAndFormat");
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->Text(), "Texture::EnsureTextureArraySizeAndFormat(saved colour, 1024, 1024, 1, 1, 1, true, true, true)");

    // An assertion, not an expectation, because the loop below indexes six draws.
    ASSERT_EQ(weather.draws.size(), 6u);
    for (int face = 0; face < 6; ++face)
    {
        SCOPED_TRACE(face);
        const test::WeatherDraw& d = weather.draws[face];
        EXPECT_EQ(d.what, "RenderMixedResolution");
        EXPECT_EQ(d.viewId, 0);
        EXPECT_EQ(d.mode, ZenthraRenderMode(6776));
        EXPECT_EQ(d.exposure, 2.0f);
        EXPECT_EQ(d.gamma, 0.5f);
        EXPECT_EQ(d.depth, nullptr);
        EXPECT_TRUE(d.viewports);
        EXPECT_TRUE(d.view.depthReversed);
        // The tolerance is 0.1 percent of the far distance.
        EXPECT_NEAR(d.view.farZ, 600000.0f, 600.0f);
        // Each face's own view, initialised: its inverse and camera position are its own.
        const math::Matrix4x4 expected = GetCubeMatrix(face, true, true);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(d.view.view.m[i], expected.m[i], 1e-6f);
        EXPECT_TRUE(d.view.initialized);
    }
    // If the inverse from the first face were kept for later ones, these two elements would be
    // equal.
    EXPECT_NE(weather.draws[0].view.invViewProj.m[0], weather.draws[2].view.invViewProj.m[0]);
    std::vector<int> faces;
    // Other framebuffers may be activated in between, so activations are filtered by the target's
    // name. Argument 4 is the face, and the order of the faces counts too.
    for (const auto* c : platform.Log().All("Framebuffer::Activate"))
        if (c->args[0] == "saved")
            faces.push_back((int)c->Number(4));
    EXPECT_EQ(faces, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(platform.Log().Count("Platform::SaveTexture"), 1);
    EXPECT_EQ(platform.Log().Find("Platform::SaveTexture")->args[1], "/nonexistent folder/sky.dds");
    EXPECT_EQ(weather.GetBaseCloudRenderer()->GetMaxSlices(0), 77);
    EXPECT_TRUE(weather.GetBaseAtmosphericsRenderer()->GetShowGodrays());
    EXPECT_EQ(platform.LiveObjects("Framebuffer"), framebuffers) << "the target is deleted";
}
// A sky renderer that notes where its fades overlay goes.
struct NotingFadesSky : sky::BaseSkyRenderer
{
    // Not owned: it points into the FadesWeather that creates this renderer. That vector is gone
    // by the time the base weather's destructor runs, so nothing may be noted from there.
    std::vector<std::string>* calls;
    NotingFadesSky(sky::SkyKeyframer* k, base::MemoryInterface* m, std::vector<std::string>* c)
        : BaseSkyRenderer(k, m), calls(c)
    {
    }
    void RenderFades(DeviceContext&, int viewId, int x, int y, int w, int h) override
    {
        calls->push_back("fades " + std::to_string(viewId) + ": " + std::to_string(x) + ", " + std::to_string(y) +
                         ", " + std::to_string(w) + ", " + std::to_string(h));
    }
};
struct FadesWeather : RecordingWeather
{
    std::vector<std::string> calls;
    // Replaces the sky renderer with the noting one, allocated through the same memory interface
    // that it is given.
    sky::BaseSkyRenderer* CreateSkyRenderer(sky::SkyKeyframer* k, base::MemoryInterface* m) override
    {
        return new (m) NotingFadesSky(k, m, &calls);
    }
};

TEST(WeatherOverlays, TheFadesGoBesideTheCrossSectionsOrBelowThemInAPortraitView)
{
    RecordingPlatform platform;
    orvel::test::DefineProbeEffects(platform);
    FadesWeather weather;
    weather.RestoreDeviceObjects(&platform);
    weather.SetShowFades(true);
    // The fades take half the viewport each way. At 1000 by 800 they are 500 by 400 and start at x
    // = 500, 8 pixels down; at 800 by 1000 they are 400 by 500 and start at y = 500, 8 pixels in.
    const std::pair<Viewport, std::string> cases[] = {{{0, 0, 1000, 800}, "fades 2: 500, 8, 500, 400"},
                                                      {{0, 0, 800, 1000}, "fades 2: 8, 500, 400, 500"}};
    for (const auto& [viewport, expected] : cases)
    {
        // The notes accumulate over calls, so without this the second case would also hold the
        // first one's entry.
        weather.calls.clear();
        platform.SetViewport(viewport);
        weather.RenderOverlays(platform.GetImmediateContext(), 2);
        EXPECT_EQ(weather.calls, std::vector<std::string>{expected});
    }
}

TEST_F(WeatherDiagnostics, OverlaysAreDrawnOnlyWhenSwitchedOn)
{
    weather.RenderOverlays(platform.GetImmediateContext(), 0);
    EXPECT_EQ(platform.Log().Count("Platform::DrawTexture"), 0);
    // The profiling block is opened even when no overlay is switched on.
    EXPECT_EQ(platform.Log().Find("Profiler::Begin")->args[0], "Weather Overlays");
    // The compositing grid in the lower-left quarter.
    weather.SetShowCompositing(true);
    platform.Log().Clear();
    weather.RenderOverlays(platform.GetImmediateContext(), 0);
    // The first label is "Lightpass", in column 0, row 1. With a viewport 800 high the lower half
    // starts at 400 and a cell is 400 / 3 = 133 high, which gives 533.
    EXPECT_EQ(platform.Log().Find("Platform::Print")->Text(), "Platform::Print(0, 533, Lightpass, 1, 1, 1, 1, 0, 0, 0, 0.5)");
}

} // namespace
