// The fades overlay: which panels, where, with what label and scale, on a platform that records the
// diagnostic calls it receives.
#include "skyglfixture.h"

#include <string>

using namespace skytest;

namespace
{
// Keeps a note of each textured panel and each printed text, then hands the call on to the base
// platform with the same arguments. The drawing therefore still happens, which the pixel checks at
// the end of the test need.
class RecordingPlatform : public opengl::RenderPlatform
{
public:
    struct Panel
    {
        int x, y, w, h;
        Texture* texture;
        float multiplier;
    };
    struct Text
    {
        int x, y;
        // A copy of the characters, so the record stays valid whatever the caller does with its
        // buffer afterwards.
        std::string text;
    };
    using opengl::RenderPlatform::DrawTexture;
    // Overriding one overload hides the others of that name in this class; the using declaration
    // above keeps them callable.
    void DrawTexture(DeviceContext& ctx, int x, int y, int w, int h, Texture* texture, const Float4& multiplier,
                     bool blend, float gamma, bool debug, int arrayIndex, int mip) override
    {
        panels.push_back({x, y, w, h, texture, multiplier.x});
        opengl::RenderPlatform::DrawTexture(ctx, x, y, w, h, texture, multiplier, blend, gamma, debug, arrayIndex, mip);
    }
    void Print(DeviceContext& ctx, int x, int y, const char* text, const float* colour,
               const float* background) override
    {
        // A null text is recorded as an empty string, because std::string must not be built from a
        // null pointer.
        texts.push_back({x, y, text ? text : ""});
        opengl::RenderPlatform::Print(ctx, x, y, text, colour, background);
    }
    std::vector<Panel> panels;
    std::vector<Text> texts;
};

class FadesOverlayTest : public SkyGLTest
{
protected:
    void SetUp() override
    {
        SkyGLTest::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be tested here
        // before the renderer is touched.
        if (IsSkipped())
            return;
        recording = std::make_unique<RecordingPlatform>();
        recording->RestoreDeviceObjects(nullptr);
        recording->PushShaderPath(ORVEL_SOURCE_ROOT "/shaders");
        renderer->RestoreDeviceObjects(recording.get());
        SetSunElevation(*keyframer, 30.0);
        keyframer->SetMultiplier(2.0f);
    }
    void TearDown() override
    {
        // The renderer goes first because its device objects were restored on the recording
        // platform, which must outlive it.
        renderer.reset();
        recording.reset();
        SkyGLTest::TearDown();
    }
    DeviceContext& Ctx() { return recording->GetImmediateContext(); }
    std::unique_ptr<RecordingPlatform> recording;
};
} // namespace

TEST_F(FadesOverlayTest, ThreeLabelledPanelsInARowOrAColumn)
{
    renderer->PreRenderUpdate(Ctx());
    // The id is set before the fades are rendered, so that the tables are found under view 4 in
    // the lookup below.
    Ctx().viewStruct.view_id = 4;
    renderer->Render2DFades(Ctx(), 8, 8);
    const LocalFadeTextures* f = renderer->GetLocalFadeTextures(4);
    // The panels are squares laid along the longer side. 300 x 200 gives min(300 / 3, 200) = 100
    // and steps in x; 90 x 400 gives min(90, 400 / 3) = 90 and steps in y: 360, 450, 540.
    const struct
    {
        int x, y, w, h;
        int expected[3][2];
        int size;
    } layouts[] = {{640, 8, 300, 200, {{640, 8}, {740, 8}, {840, 8}}, 100},
                   {8, 360, 90, 400, {{8, 360}, {8, 450}, {8, 540}}, 90}};
    // The overlay draws over the current target.
    std::unique_ptr<Texture> target(recording->CreateTexture("overlay target"));
    target->EnsureTexture2DSizeAndFormat(recording.get(), 1024, 1024, RGBA_32_FLOAT, false, true);
    target->ActivateRenderTarget(Ctx());
    for (const auto& l : layouts)
    {
        // Without clearing, the second layout would count six panels and compare those of the
        // first.
        recording->panels.clear();
        recording->texts.clear();
        renderer->RenderFades(Ctx(), 4, l.x, l.y, l.w, l.h);
        ASSERT_EQ(recording->panels.size(), 3u);
        ASSERT_EQ(recording->texts.size(), 3u);
        const char* labels[3] = {"Loss", "Inscatter", "Skylight"};
        Texture* textures[3] = {f->loss, f->inscatter, f->skylight};
        const float multipliers[3] = {1.0f, 0.5f, 2.0f};
        for (int i = 0; i < 3; ++i)
        {
            const auto& p = recording->panels[i];
            EXPECT_EQ(p.x, l.expected[i][0]);
            EXPECT_EQ(p.y, l.expected[i][1]);
            EXPECT_EQ(p.w, l.size);
            EXPECT_EQ(p.h, l.size);
            EXPECT_EQ(p.texture, textures[i]);
            EXPECT_FLOAT_EQ(p.multiplier, multipliers[i]);
            EXPECT_EQ(recording->texts[i].text, labels[i]);
            EXPECT_EQ(recording->texts[i].x, p.x);
            EXPECT_EQ(recording->texts[i].y, p.y);
        }
    }
    // A view without fades shows empty panels and gets no tables.
    recording->panels.clear();
    renderer->RenderFades(Ctx(), 99, 0, 0, 300, 100);
    ASSERT_EQ(recording->panels.size(), 3u);
    EXPECT_EQ(recording->panels[0].texture, nullptr);
    EXPECT_EQ(renderer->ViewCount(99), 0u);
    // No room, nothing drawn.
    recording->panels.clear();
    // A height of 0 leaves panels with no side length, so no draw call may be made.
    renderer->RenderFades(Ctx(), 4, 0, 0, 2, 0);
    EXPECT_TRUE(recording->panels.empty());
    target->DeactivateRenderTarget(Ctx());
    // The loss panel of the row shows the loss table: its first column (distance 0) is 1 in every channel.
    std::vector<float> texels(size_t(1024) * 1024 * 4);
    ASSERT_TRUE(target->CopyToMemory(Ctx(), texels.data(), 0, 1024 * 1024));
    // This gives row 935. Column 642 lies two pixels inside the panel that starts at 640, and
    // column 600 lies left of it, beyond the other panels drawn, which end at x = 300 or before.
    const int row = 1024 - 1 - (8 + 80); // 80 pixels below the panel's top, counted from the bottom
    const float* inside = &texels[(size_t(row) * 1024 + 642) * 4];
    EXPECT_NEAR(inside[0], 1.0f, 1e-3f);
    EXPECT_NEAR(inside[2], 1.0f, 1e-3f);
    const float* outside = &texels[(size_t(row) * 1024 + 600) * 4];
    EXPECT_NE(outside[0], inside[0]) << "nothing drawn left of the panels";
}
