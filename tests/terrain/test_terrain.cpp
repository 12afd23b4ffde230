// The terrain without a GPU: its height map, and its calls on the recording platform (the pass for each depth
// direction, the record, the cloud-shadow panel).
#include "platform/terrain/baseterrainrenderer.h"
#include "recording/recordingplatform.h"
#include <gtest/gtest.h>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;
using orvel::terrain::BaseTerrainRenderer;
using orvel::test::RecordingPlatform;

namespace
{
// What std::cerr receives while it lives.
class CaptureWarnings
{
public:
    // Points std::cerr at this object's buffer and keeps the stream buffer it had, which rdbuf
    // returns as it swaps.
    CaptureWarnings() : previous(std::cerr.rdbuf(buffer.rdbuf())) {}
    // Puts the old stream buffer back before the members are destroyed. Otherwise std::cerr would
    // go on writing into a dead buffer after the scope ends, including when an ASSERT leaves the
    // test early.
    ~CaptureWarnings() { std::cerr.rdbuf(previous); }
    std::string Text() const { return buffer.str(); }

private:
    std::ostringstream buffer;
    // Must stay declared after buffer: members are initialised in declaration order, and this
    // one's initialiser already hands buffer's stream buffer to std::cerr. It is borrowed, not
    // owned.
    std::streambuf* previous;
};

TEST(HeightMap, IsFlatUntilSetAndRejectsBadSizes)
{
    BaseTerrainRenderer renderer;
    terrain::HeightMap* map = renderer.GetHeightMap();
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->GetWidth(), 201);
    EXPECT_EQ(map->GetLength(), 201);
    EXPECT_EQ(map->GetSpacingMetres(), 1000.0f);
    // ASSERT rather than EXPECT, so that a map that is not flat stops at its first wrong height
    // instead of reporting up to 40401 failures.
    for (int i = 0; i < 201 * 201; ++i)
        ASSERT_EQ(map->GetHeights()[i], 0.0f);
    map->SetHeight(3, 2, 120.0f);
    // Writes outside the grid are ignored. Valid indices run from 0 to 200, so -1 and 201 each
    // miss by one, and reading outside gives 0.
    map->SetHeight(-1, 0, 5.0f);
    map->SetHeight(0, 201, 5.0f);
    EXPECT_EQ(map->GetHeight(3, 2), 120.0f);
    // Heights are stored row by row, x running fastest: (3, 2) is element 2 * 201 + 3 = 405.
    EXPECT_EQ(map->GetHeights()[2 * 201 + 3], 120.0f);
    EXPECT_EQ(map->GetHeight(-1, 0), 0.0f);

    CaptureWarnings warnings;
    EXPECT_FALSE(map->SetSize(0, 10, 10.0f));
    EXPECT_FALSE(map->SetSize(10, 10, -1.0f));
    // 32768 x 8193 is 268468224 heights, one row more than 2^28. The product still fits an int, so
    // it is a size limit that refuses it, not an overflow turning the count negative.
    EXPECT_FALSE(map->SetSize(1 << 15, (1 << 13) + 1, 1.0f)) << "above the largest grid";
    EXPECT_NE(warnings.Text().find("unchanged"), std::string::npos);
    EXPECT_EQ(map->GetWidth(), 201);
    // A refused size leaves the heights as they were, not just the dimensions.
    EXPECT_EQ(map->GetHeight(3, 2), 120.0f);
    EXPECT_TRUE(map->SetSize(4, 3, 50.0f));
    // (3, 2) is the last cell of the new 4 x 3 grid, so this 0 shows that an accepted size clears
    // the old 120, not that the read fell outside.
    EXPECT_EQ(map->GetHeight(3, 2), 0.0f);
    EXPECT_EQ(map->GetSpacingMetres(), 50.0f);
}
class TerrainCalls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The effect is defined before RestoreDeviceObjects, with the passes the tests expect: the
        // ground in each depth direction, with and without lightning, and the diffuse light under
        // cloud.
        platform.DefineEffect("terrain",
                              {{"", "ground",
                                {"forward_depth", "reversed_depth", "forward_depth_lightning", "reversed_depth_lightning"}},
                               {"", "cloud_diffuse", {"main"}}});
        platform.SetViewport(Viewport{0, 0, 1000, 800});
        terrain.RestoreDeviceObjects(&platform);
        // Drops the calls made while restoring, so each test sees its own calls alone.
        platform.Log().Clear();
    }

    // Declared before terrain, so it is destroyed after it and outlives the renderer restored on
    // it.
    RecordingPlatform platform;
    BaseTerrainRenderer terrain;
};

TEST_F(TerrainCalls, RenderPicksThePassOfTheViewsDepthDirectionAndFillsTheRecord)
{
    DeviceContext& ctx = platform.GetImmediateContext();
    std::unique_ptr<Texture> shadow(platform.CreateTexture("shadow"));
    static_cast<test::RecordingTexture*>(shadow.get())->SetShape(8, 8, R_32_FLOAT);
    math::Matrix4x4 toShadow;
    toShadow(0, 3) = 0.5f;
    terrain.SetCloudShadowTexture(shadow.get(), toShadow);
    terrain::LightningIllumination strike;
    strike.position = math::Vector3(1.0f, 2.0f, 3.0f);
    strike.brightness = 4.0f;
    strike.colour = math::Vector3(0.5f, 0.6f, 0.7f);
    terrain.SetLightningProperties(strike);
    // Nine different values, so that a swapped light or component shows up in the record.
    terrain.SetLighting(math::Vector3(1.0f, 2.0f, 3.0f), math::Vector3(4.0f, 5.0f, 6.0f), math::Vector3(7.0f, 8.0f, 9.0f));
    for (bool reversed : {true, false})
    {
        ctx.viewStruct.depthReversed = reversed;
        // Cleared on each turn, so the counts below are for one render. After the loop the log
        // holds the forward-depth render alone.
        platform.Log().Clear();
        terrain.Render(ctx, 0.5f);
        // The diffuse light under the clouds is drawn from the shadow texture first, then the ground.
        EXPECT_EQ(platform.Log().Lines("Effect::Apply"),
                  (std::vector<std::string>{"Effect::Apply(terrain, , cloud_diffuse, main)",
                                            std::string("Effect::Apply(terrain, , ground, ") +
                                                (reversed ? "reversed_depth" : "forward_depth") + "_lightning)"}));
        // The diffuse light over its texture; the ground as the polygon round its circle, 64 triangles.
        EXPECT_EQ(platform.Log().Count("Platform::DrawQuad"), 1);
        const std::vector<const test::RecordedCall*> draws = platform.Log().All("Platform::Draw");
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0]->args[0], "192");
        EXPECT_EQ(platform.Log().Find("Platform::SetTopology")->args[0],
                  std::to_string(int(crossplatform::Topology::TRIANGLELIST)));
        EXPECT_EQ(platform.Log().Find("Effect::SetTexture")->Text(),
                  "Effect::SetTexture(terrain, cloudShadowTexture, shadow, -1, -1)");
    }
    terrain::TerrainConstants c;
    const test::RecordedCall* record = platform.Log().Find("Effect::SetConstantBuffer");
    ASSERT_NE(record, nullptr);
    // The size is asserted first, since the memcpy reads sizeof(c) bytes from the recorded ones.
    ASSERT_EQ(record->bytes.size(), sizeof(c));
    std::memcpy(&c, record->bytes.data(), sizeof(c));
    EXPECT_EQ(c.exposure, 0.5f);
    EXPECT_EQ(c.maxDistance, 100000.0f);
    EXPECT_EQ(c.hasCloudShadow, 1);
    EXPECT_EQ(c.shadowMatrix(0, 3), 0.5f);
    EXPECT_EQ(c.sunDirection[2], 1.0f) << "without a sky the sun stands at the zenith";
    EXPECT_EQ(c.moonDirection[2], -1.0f);
    EXPECT_EQ(c.sunIrradiance[1], 2.0f);
    EXPECT_EQ(c.moonIrradiance[2], 6.0f);
    EXPECT_EQ(c.ambient[0], 7.0f);
    EXPECT_EQ(c.lightningPosition[2], 3.0f);
    // The strike's brightness travels in the fourth component of its position; the colour is
    // passed unscaled.
    EXPECT_EQ(c.lightningPosition[3], 4.0f);
    EXPECT_EQ(c.lightningColour[1], 0.6f);
    // The ground's record (the last one set) holds the viewport its pixels are placed in.
    const std::vector<const test::RecordedCall*> records = platform.Log().All("Effect::SetConstantBuffer");
    ASSERT_FALSE(records.empty());
    std::memcpy(&c, records.back()->bytes.data(), sizeof(c));
    EXPECT_EQ(c.viewport[2], 1000.0f);
    EXPECT_EQ(c.viewport[3], 800.0f);

    // An unsized shadow texture counts as none.
    std::unique_ptr<Texture> unsized(platform.CreateTexture("unsized"));
    // This texture was never given a shape, so a non-null pointer is not enough: the renderer
    // binds null and clears the flag.
    terrain.SetCloudShadowTexture(unsized.get(), toShadow);
    platform.Log().Clear();
    terrain.Render(ctx, 1.0f);
    EXPECT_EQ(platform.Log().Find("Effect::SetTexture")->args[2], "null");
    std::memcpy(&c, platform.Log().Find("Effect::SetConstantBuffer")->bytes.data(), sizeof(c));
    EXPECT_EQ(c.hasCloudShadow, 0);
    terrain.InvalidateDeviceObjects();
}


TEST_F(TerrainCalls, TheStrikesLightIsInThePassOnlyWhileThereIsAStrike)
{
    DeviceContext& ctx = platform.GetImmediateContext();
    struct Case
    {
        const char* what;
        float brightness;
        bool reversed;
        const char* pass;
    };
    // The dark strike shows that brightness must be above zero, not merely different from it, to
    // choose a lightning pass.
    const Case cases[] = {
        {"no strike, ordinary depth", 0.0f, false, "forward_depth"},
        {"no strike, reversed depth", 0.0f, true, "reversed_depth"},
        {"a dark strike", -1.0f, true, "reversed_depth"},
        {"a strike, ordinary depth", 0.5f, false, "forward_depth_lightning"},
        {"a strike, reversed depth", 0.5f, true, "reversed_depth_lightning"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        terrain::LightningIllumination strike;
        strike.brightness = c.brightness;
        // Set for every case, zero included, because the renderer keeps the last strike between
        // renders.
        terrain.SetLightningProperties(strike);
        ctx.viewStruct.depthReversed = c.reversed;
        platform.Log().Clear();
        terrain.Render(ctx, 1.0f);
        // Compares the whole list: with no cloud shadow set, the ground's pass is the only one
        // applied and cloud_diffuse is skipped.
        EXPECT_EQ(platform.Log().Lines("Effect::Apply"),
                  (std::vector<std::string>{std::string("Effect::Apply(terrain, , ground, ") + c.pass + ")"}));
    }
}
TEST_F(TerrainCalls, RenderTexturesShowsTheCloudShadowInTheLowerLeftCorner)
{
    DeviceContext& ctx = platform.GetImmediateContext();
    std::unique_ptr<Texture> shadow(platform.CreateTexture("shadow"));
    terrain.SetCloudShadowTexture(shadow.get(), math::Matrix4x4());
    terrain.RenderTextures(ctx);
    // The panel is 200 pixels square at y = 600, so it ends at the viewport's height of 800: y
    // counts down from the top.
    EXPECT_EQ(platform.Log().Last("Platform::DrawTexture")->Text(),
              "Platform::DrawTexture(0, 600, 200, 200, shadow, 1, 1, 1, 1, false, 1, true, -1, -1)");
    terrain.SetCloudShadowTexture(nullptr, math::Matrix4x4());
    platform.SetViewport(Viewport{0, 0, 3, 3});
    platform.Log().Clear();
    terrain.RenderTextures(ctx);
    EXPECT_EQ(platform.Log().Count("Platform::DrawTexture"), 0) << "no room for a panel";
    terrain.InvalidateDeviceObjects();
    // Cleared after invalidating, so the size of 0 below means that RenderTextures itself makes no
    // platform call at all, not just no DrawTexture.
    platform.Log().Clear();
    terrain.RenderTextures(ctx);
    EXPECT_EQ(platform.Log().Size(), 0u);
}
} // namespace
