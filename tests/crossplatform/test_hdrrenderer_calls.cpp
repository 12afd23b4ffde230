// The HDR renderer's calls on the platform, recorded: the program chosen for each encoding and glow
// setting, the exact and scaled paths, the glow passes, and the debug panels.
#include "platform/crossplatform/hdrrenderer.h"
#include "recording/recordingplatform.h"
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;
using orvel::test::RecordingPlatform;

namespace
{
class HdrRendererCalls : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform.DefineEffect("hdr_tonemap", {{"", "tonemap", {"exact", "scaled"}},
                                              {"", "infra_red", {"exact", "scaled"}},
                                              {"", "bright_pass", {"exact", "scaled"}},
                                              {"", "blur", {"main"}}});
        platform.SetViewport(Viewport{0, 0, 64, 32});
        hdr.RestoreDeviceObjects(&platform);
        hdr.SetBufferSize(64, 32);
        frame.reset(platform.CreateTexture("frame"));
        static_cast<test::RecordingTexture*>(frame.get())->SetShape(64, 32, RGBA_16_FLOAT);
        platform.Log().Clear();
    }
    void TearDown() override
    {
        frame.reset();
        hdr.InvalidateDeviceObjects();
    }

    RecordingPlatform platform;
    HdrRenderer hdr;
    std::unique_ptr<Texture> frame;
};

TEST_F(HdrRendererCalls, EachEncodingAndGlowHasAProgramOfItsOwn)
{
    struct Case
    {
        float gamma;
        bool glow;
        const char* defines; // the CreateEffect arguments after the name
    };
    const Case cases[] = {
        {0.44f, false, "ENCODING=1, GLOW=0"},
        {1.0f, true, "ENCODING=0, GLOW=1"},
        {2.2f, false, "ENCODING=2, GLOW=0"},
        {0.44f, true, "ENCODING=1, GLOW=1"},
        {1.0f, false, "ENCODING=0, GLOW=0"}, // built at restore: it serves the glow passes
    };
    for (const Case& c : cases)
    {
        hdr.SetGlow(c.glow);
        platform.Log().Clear();
        hdr.Render(platform.GetImmediateContext(), frame.get(), 1.0f, c.gamma);
        const std::vector<std::string> made = platform.Log().Lines("Platform::CreateEffect");
        if (std::string(c.defines) == "ENCODING=0, GLOW=0")
            EXPECT_TRUE(made.empty());
        else
            EXPECT_EQ(made, (std::vector<std::string>{"Platform::CreateEffect(hdr_tonemap, " + std::string(c.defines) +
                                                      ", created)"}));
        // Drawn again with the same settings, nothing is built.
        platform.Log().Clear();
        hdr.Render(platform.GetImmediateContext(), frame.get(), 1.0f, c.gamma);
        EXPECT_EQ(platform.Log().Count("Platform::CreateEffect"), 0);
    }
}

TEST_F(HdrRendererCalls, GlowPassesThenTheToneMapInTheCurrentTarget)
{
    DeviceContext& ctx = platform.GetImmediateContext();
    hdr.Render(ctx, frame.get(), 2.0f, 1.0f);
    EXPECT_EQ(platform.Log().Lines("Effect::Apply"),
              (std::vector<std::string>{"Effect::Apply(hdr_tonemap, , bright_pass, exact)",
                                        "Effect::Apply(hdr_tonemap, , blur, main)",
                                        "Effect::Apply(hdr_tonemap, , blur, main)",
                                        "Effect::Apply(hdr_tonemap, , tonemap, exact)"}))
        << platform.Log().Text();
    EXPECT_EQ(platform.Log().Lines("Texture::ActivateRenderTarget"),
              (std::vector<std::string>{"Texture::ActivateRenderTarget(HDR bright pass, -1, 0)",
                                        "Texture::ActivateRenderTarget(HDR blur temp, -1, 0)",
                                        "Texture::ActivateRenderTarget(HDR blur, -1, 0)"}));
    EXPECT_EQ(platform.GetRenderTargetDepth(), 0);
    // The blur steps run across, then down; the record carries the exposure and the glow size.
    std::vector<const test::RecordedCall*> records = platform.Log().All("Effect::SetConstantBuffer");
    ASSERT_EQ(records.size(), 4u);
    HdrConstants c[4];
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_EQ(records[i]->bytes.size(), sizeof(HdrConstants));
        std::memcpy(&c[i], records[i]->bytes.data(), sizeof(HdrConstants));
        EXPECT_EQ(c[i].exposure, 2.0f);
    }
    EXPECT_EQ(c[1].blurDirection[0], 1.0f);
    EXPECT_EQ(c[1].blurDirection[1], 0.0f);
    EXPECT_EQ(c[2].blurDirection[0], 0.0f);
    EXPECT_EQ(c[2].blurDirection[1], 1.0f);
    EXPECT_EQ(c[0].glowSize[0], 16);
    EXPECT_EQ(c[0].glowSize[1], 8);

    // A frame four times the glow size is summed in exact 4 x 4 blocks; a frame of another size than the
    // viewport is scaled over it.
    static_cast<test::RecordingTexture*>(frame.get())->SetShape(64, 32, RGBA_16_FLOAT);
    platform.SetViewport(Viewport{0, 0, 128, 64});
    platform.Log().Clear();
    hdr.SetBufferSize(256, 128);
    hdr.Render(ctx, frame.get(), 1.0f, 1.0f);
    EXPECT_EQ(platform.Log().Lines("Effect::Apply").front(), "Effect::Apply(hdr_tonemap, , bright_pass, scaled)");
    EXPECT_EQ(platform.Log().Lines("Effect::Apply").back(), "Effect::Apply(hdr_tonemap, , tonemap, scaled)");

    // A frame of the viewport's size that is four times the glow size: exact blocks and texel for texel.
    platform.SetViewport(Viewport{0, 0, 64, 32});
    hdr.SetBufferSize(64, 32);
    platform.Log().Clear();
    hdr.Render(ctx, frame.get(), 1.0f, 1.0f);
    EXPECT_EQ(platform.Log().Lines("Effect::Apply").front(), "Effect::Apply(hdr_tonemap, , bright_pass, exact)");
    EXPECT_EQ(platform.Log().Lines("Effect::Apply").back(), "Effect::Apply(hdr_tonemap, , tonemap, exact)");
}

// Two views of different sizes drawn in turn: each size keeps glow textures of its own, made and cleared
// once, so neither view's blur is resized or cleared by the other's frames. Beyond the kept sizes, the one
// used longest ago gives its textures up.
TEST_F(HdrRendererCalls, EachFrameSizeKeepsItsOwnGlow)
{
    DeviceContext& ctx = platform.GetImmediateContext();
    Texture* const first = hdr.GetBlurTexture();
    ASSERT_NE(first, nullptr);
    hdr.SetBufferSize(128, 96);
    Texture* const second = hdr.GetBlurTexture();
    EXPECT_NE(second, first);
    EXPECT_EQ(platform.Log().Count("Platform::ClearTexture"), 3);
    platform.Log().Clear();
    for (int frameNumber = 0; frameNumber < 3; ++frameNumber)
    {
        hdr.SetBufferSize(64, 32);
        EXPECT_EQ(hdr.GetBlurTexture(), first);
        hdr.Render(ctx, frame.get(), 1.0f, 1.0f);
        hdr.SetBufferSize(128, 96);
        EXPECT_EQ(hdr.GetBlurTexture(), second);
        hdr.Render(ctx, frame.get(), 1.0f, 1.0f);
    }
    EXPECT_EQ(platform.Log().Count("Platform::ClearTexture"), 0);
    EXPECT_EQ(first->GetWidth(), 16);
    EXPECT_EQ(second->GetWidth(), 32);

    // More sizes than are kept: the live textures stay bounded, and the size used longest ago goes.
    for (int w = 200; w < 200 + 8 * 4; w += 4)
        hdr.SetBufferSize(w, 64);
    // The frame, and three glow textures for each kept size.
    EXPECT_EQ(platform.LiveObjects("Texture"), 1 + 3 * int(HdrRenderer::kMaxGlowSizes));
    platform.Log().Clear();
    hdr.SetBufferSize(64, 32);
    EXPECT_EQ(platform.Log().Count("Platform::ClearTexture"), 3);
}

TEST_F(HdrRendererCalls, InfraRedCarriesItsFactorsAndHasNoGlow)
{
    hdr.SetGlow(true);
    hdr.RenderInfraRed(platform.GetImmediateContext(), frame.get(), math::Vector3(1000.0f, 2000.0f, 3000.0f), 1.0f,
                       0.44f);
    EXPECT_EQ(platform.Log().Lines("Platform::CreateEffect"),
              (std::vector<std::string>{"Platform::CreateEffect(hdr_tonemap, ENCODING=1, GLOW=0, created)"}));
    EXPECT_EQ(platform.Log().Lines("Effect::Apply").back(), "Effect::Apply(hdr_tonemap, , infra_red, exact)");
    HdrConstants c;
    std::memcpy(&c, platform.Log().Last("Effect::SetConstantBuffer")->bytes.data(), sizeof(c));
    EXPECT_EQ(c.infraRedFactors[0], 1000.0f);
    EXPECT_EQ(c.infraRedFactors[1], 2000.0f);
    EXPECT_EQ(c.infraRedFactors[2], 3000.0f);
}

TEST_F(HdrRendererCalls, DebugPanelsShowTheBrightPassAndTheBlur)
{
    hdr.RenderDebug(platform.GetImmediateContext(), 500, 400, 500, 400);
    EXPECT_EQ(platform.Log().Lines(),
              (std::vector<std::string>{
                  "Platform::DrawTexture(500, 400, 250, 200, HDR bright pass, 1, 1, 1, 1, false, 1, true, -1, -1)",
                  "Platform::DrawTexture(750, 400, 250, 200, HDR blur, 1, 1, 1, 1, false, 1, true, -1, -1)"}));
    platform.Log().Clear();
    hdr.RenderDebug(platform.GetImmediateContext(), 0, 0, 1, 1);
    EXPECT_EQ(platform.Log().Size(), 0u) << "no room for a panel";
}
} // namespace
