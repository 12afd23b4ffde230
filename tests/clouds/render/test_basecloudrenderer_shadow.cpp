// The cloud shadow and rain passes on the recording platform: on which frames the rain map is drawn, the
// rain threshold handed to the shaders, the rain of the shadow record against the light's elevation, the
// shadow technique, and a shadow texture not sized yet.
#include "recordedcloudrenderer.h"

#include <functional>

using namespace orvel;
using namespace orvel::clouds;
using orvel::test::RecordedCloudRendererTest;

namespace
{
class CloudShadowPassTest : public RecordedCloudRendererTest
{
protected:
    // One frame: the update, then the shadow and rain passes, with the log of the passes only.
    void ShadowFrame()
    {
        renderer.PreRenderUpdate(Context(), 0.0f);
        platform.Log().Clear();
        renderer.RenderCloudShadowTexture(Context());
    }
};
} // namespace

// The rain map is drawn on every frame with rain and once more after it, which clears it; a dry layer
// draws it once after the device objects were made, and then leaves it alone. The shadow is drawn while
// the interpolated texture is being completed and whenever the rain changes the records.
TEST_F(CloudShadowPassTest, TheRainMapIsDrawnWhileItRainsAndOnceAfter)
{
    struct Case
    {
        const char* name;
        std::vector<float> precipitation;
        std::vector<int> drawn;
        std::vector<int> shadows;
    } cases[] = {
        {"rain then dry", {0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f}, {1, 1, 1, 1, 0, 0}, {1, 1, 1, 1, 0, 0}},
        {"dry", {0.0f, 0.0f, 0.0f}, {1, 0, 0}, {1, 1, 1}},
        {"dry, rain, dry", {0.0f, 0.0f, 0.2f, 0.0f, 0.0f}, {1, 0, 1, 1, 0}, {1, 1, 1, 1, 0}},
    };
    for (const Case& c : cases)
    {
        renderer.InvalidateDeviceObjects();
        renderer.RestoreDeviceObjects(&platform);
        for (size_t i = 0; i < c.precipitation.size(); ++i)
        {
            keyframer.GetInterpolatedKeyframe().precipitation = c.precipitation[i];
            ShadowFrame();
            EXPECT_EQ(Draws("rain_map"), c.drawn[i]) << c.name << ", frame " << i + 1;
            EXPECT_EQ(Draws("cloud_shadow"), c.shadows[i]) << c.name << ", frame " << i + 1;
        }
    }
}

// While it rains the map and the shadow are drawn again only when something they are drawn from changes:
// the rain, the rain region, the layer's place, the light (the shadow only); or while the interpolated
// texture is being built or stepped by the solver.
TEST_F(CloudShadowPassTest, RainMapAndShadowAreDrawnAgainOnlyWhenWhatTheyReadChanges)
{
    CloudKeyframe& k = keyframer.GetInterpolatedKeyframe();
    k.precipitation = 0.5f;
    k.precipitationRegion.regional = true;
    k.precipitationRegion.rainRadiusKm = 5.0f;
    std::vector<int> drawn, shadows;
    auto frames = [&](int n) {
        drawn.clear();
        shadows.clear();
        for (int i = 0; i < n; ++i)
        {
            ShadowFrame();
            drawn.push_back(Draws("rain_map"));
            shadows.push_back(Draws("cloud_shadow"));
        }
    };
    // Until the texture stands complete both are drawn every frame; then once more from the complete
    // texture, and not again.
    frames(6);
    EXPECT_EQ(drawn.front(), 1);
    EXPECT_EQ(shadows.front(), 1);
    EXPECT_EQ(std::vector<int>(drawn.begin() + 4, drawn.end()), (std::vector<int>{0, 0}));
    EXPECT_EQ(std::vector<int>(shadows.begin() + 4, shadows.end()), (std::vector<int>{0, 0}));
    struct Change
    {
        const char* name;
        std::function<void()> apply;
        std::vector<int> drawn, shadows;
    } changes[] = {
        {"more rain", [&] { k.precipitation = 0.7f; }, {1, 0, 0}, {1, 0, 0}},
        {"rain region radius", [&] { k.precipitationRegion.rainRadiusKm += 1.0f; }, {1, 0, 0}, {1, 0, 0}},
        {"rain region centre", [&] { k.precipitationRegion.rainCentreKm.x += 2.0f; }, {1, 0, 0}, {1, 0, 0}},
        {"layer moved", [&] { k.offsetx += 3.0f; }, {1, 0, 0}, {1, 0, 0}},
        {"light moved", [&] { sky.direction = sky::float4{0.0f, 0.6f, 0.8f}; }, {0, 0, 0}, {1, 0, 0}},
        {"nothing", [] {}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Change& c : changes)
    {
        c.apply();
        frames(3);
        EXPECT_EQ(drawn, c.drawn) << c.name;
        EXPECT_EQ(shadows, c.shadows) << c.name;
    }
    // The solver writes the texture every frame: both follow it every frame.
    k.simulation = 1.0f;
    frames(3);
    EXPECT_EQ(drawn, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(shadows, (std::vector<int>{1, 1, 1}));
    // A new device starts again.
    k.simulation = 0.0f;
    frames(6);
    renderer.InvalidateDeviceObjects();
    renderer.RestoreDeviceObjects(&platform);
    frames(1);
    EXPECT_EQ(drawn, (std::vector<int>{1}));
    EXPECT_EQ(shadows, (std::vector<int>{1}));
}

// The rain threshold is the keyframer's threshold as a fraction of the layer's height, and a cell and a
// half; a threshold of 0 asks for none.
TEST_F(CloudShadowPassTest, TheRainThresholdIsAFractionOfTheLayer)
{
    struct Case
    {
        float thresholdKm;
        int gridHeight;
        float cloudHeightKm;
        float expected;
    } cases[] = {{1.0f, 64, 5.0f, 0.2234375f}, {0.0f, 64, 5.0f, 0.0f}, {0.0f, 8, 2.0f, 0.0f}, {0.5f, 8, 2.0f, 0.4375f}};
    for (const Case& c : cases)
    {
        keyframer.GetCloudGridInterface()->SetGrid(16, 16, c.gridHeight);
        keyframer.SetPrecipitationThresholdKm(c.thresholdKm);
        keyframer.GetInterpolatedKeyframe().cloudHeight = c.cloudHeightKm;
        keyframer.GetInterpolatedKeyframe().precipitation = 0.3f;
        ShadowFrame();
        EXPECT_FLOAT_EQ(renderer.cloudConstants.rainThreshold, c.expected) << c.thresholdKm << " km";
        EXPECT_FLOAT_EQ(renderer.cloudConstants.precipitation, 0.3f);
    }
}

// The record's rain is the precipitation lit by the light: none with the light on or below the horizon.
TEST_F(CloudShadowPassTest, TheRecordsRainFollowsTheLightsElevation)
{
    keyframer.GetInterpolatedKeyframe().precipitation = 0.8f;
    struct Case
    {
        sky::float4 light;
        float rain;
    } cases[] = {{{0.0f, 0.0f, 1.0f}, 0.8f}, {{0.0f, 0.8f, 0.6f}, 0.48f}, {{1.0f, 0.0f, 0.0f}, 0.0f},
                 {{0.0f, 0.95f, -0.31f}, 0.0f}};
    for (const Case& c : cases)
    {
        sky.direction = c.light;
        ShadowFrame();
        EXPECT_FLOAT_EQ(renderer.GetCloudShadowStruct().rain, c.rain) << "light z " << c.light.z;
        EXPECT_EQ(renderer.GetCloudShadowStruct().cloudShadowTexture, renderer.shadowTexture);
        EXPECT_EQ(renderer.GetCloudShadowStruct().rainMapTexture, renderer.rainMapTexture);
    }
}

// The shadow is drawn into the shadow texture with the technique the property chooses.
TEST_F(CloudShadowPassTest, TheAlternativeShadowTechniqueIsChosenByTheProperty)
{
    ShadowFrame();
    EXPECT_EQ(Draws("cloud_shadow"), 1);
    EXPECT_EQ(Draws("alt_cloud_shadow"), 0);
    const test::RecordedCall* target = platform.Log().Find("Texture::ActivateRenderTarget");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->Text(), "Texture::ActivateRenderTarget(Clouds: shadow_fb, -1, 0)");
    renderer.SetUseAltCloudShadows(true);
    ShadowFrame();
    EXPECT_EQ(Draws("cloud_shadow"), 0);
    EXPECT_EQ(Draws("alt_cloud_shadow"), 1);
    EXPECT_TRUE(ScopeOpened("RenderCloudShadow"));
    EXPECT_TRUE(ScopeOpened("Rain Map"));
}

// A shadow texture that has no size yet is skipped; the rain map is still drawn.
TEST_F(CloudShadowPassTest, AnUnsizedShadowTextureSkipsTheShadowButNotTheRain)
{
    // No update yet: nothing is sized. The rain map is given a size by hand.
    Recorded(renderer.rainMapTexture)->SetShape(8, 8, crossplatform::RGBA_8_UNORM);
    ASSERT_FALSE(renderer.shadowTexture->IsValid());
    keyframer.GetInterpolatedKeyframe().precipitation = 0.5f;
    platform.Log().Clear();
    renderer.RenderCloudShadowTexture(Context());
    EXPECT_EQ(Draws("cloud_shadow"), 0);
    EXPECT_EQ(Draws("rain_map"), 1);
    const test::RecordedCall* target = platform.Log().Find("Texture::ActivateRenderTarget");
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->args[0], "Clouds: rain_map");
}
