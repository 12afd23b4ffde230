// The HDR post-process on the headless device: the curve and encodings read back from one-pixel float
// targets, infra-red, the quarter-resolution blur and the glow, and the record against the compiled shader.
#include "gltestfixture.h"
#include "platform/crossplatform/hdrrenderer.h"
#include "recordlayout.h"
#include <glm/gtc/packing.hpp>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class HdrRendererTest : public orvel::test::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped())
            return;
        hdr = std::make_unique<HdrRenderer>();
        hdr->RestoreDeviceObjects(platform);
    }
    void TearDown() override
    {
        hdr.reset();
        GLTest::TearDown();
    }

    std::unique_ptr<Texture> MakeSource(int w, int h, const std::vector<Float4>& texels)
    {
        std::unique_ptr<Texture> t(platform->CreateTexture("hdr source"));
        t->EnsureTexture2DSizeAndFormat(platform, w, h, RGBA_32_FLOAT);
        t->SetTexels(Context(), texels.data(), 0, w * h);
        return t;
    }
    std::unique_ptr<Texture> MakeTarget(int w, int h)
    {
        std::unique_ptr<Texture> t(platform->CreateTexture("hdr target"));
        t->EnsureTexture2DSizeAndFormat(platform, w, h, RGBA_32_FLOAT, false, true);
        return t;
    }
    // A 16 x 16 black source with one bright pixel at (8, 8).
    std::unique_ptr<Texture> BrightPointSource()
    {
        std::vector<Float4> texels(256, Float4{0.0f, 0.0f, 0.0f, 1.0f});
        texels[8 * 16 + 8] = Float4{200.0f, 200.0f, 200.0f, 1.0f};
        return MakeSource(16, 16, texels);
    }
    // A 16 x 16 source through Render into a target of its size, read back.
    std::vector<Float4> Render16(Texture* source)
    {
        auto target = MakeTarget(16, 16);
        target->ActivateRenderTarget(Context());
        hdr->Render(Context(), source, 1.0f, 1.0f);
        target->DeactivateRenderTarget(Context());
        return Read(target.get());
    }
    static std::vector<Float4> Read(Texture* t)
    {
        std::vector<Float4> out((size_t)t->GetWidth() * t->GetLength());
        EXPECT_TRUE(t->CopyToMemory(Context(), out.data(), 0, (int)out.size()));
        return out;
    }
    // The texels of an RGBA16F texture as floats.
    static std::vector<Float4> ReadHalf(Texture* t)
    {
        EXPECT_EQ(t->GetFormat(), RGBA_16_FLOAT);
        std::vector<uint16_t> raw((size_t)t->GetWidth() * t->GetLength() * 4);
        EXPECT_TRUE(t->CopyToMemory(Context(), raw.data(), 0, t->GetWidth() * t->GetLength()));
        std::vector<Float4> out(raw.size() / 4);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = Float4{glm::unpackHalf1x16(raw[4 * i]), glm::unpackHalf1x16(raw[4 * i + 1]),
                            glm::unpackHalf1x16(raw[4 * i + 2]), glm::unpackHalf1x16(raw[4 * i + 3])};
        return out;
    }
    // One pixel through Render (or RenderInfraRed when factors are given).
    Float4 RenderPixel(Float4 in, float exposure, float gamma, const math::Vector3* infraRed = nullptr)
    {
        auto source = MakeSource(1, 1, {in});
        auto target = MakeTarget(1, 1);
        target->ActivateRenderTarget(Context());
        if (infraRed)
            hdr->RenderInfraRed(Context(), source.get(), *infraRed, exposure, gamma);
        else
            hdr->Render(Context(), source.get(), exposure, gamma);
        target->DeactivateRenderTarget(Context());
        return Read(target.get())[0];
    }

    std::unique_ptr<HdrRenderer> hdr;
};

// The filmic fit, as the curve is defined.
float Filmic(float x)
{
    return std::clamp(x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f), 0.0f, 1.0f);
}

TEST_F(HdrRendererTest, ExposureCurveAndEncodingPerChannel)
{
    struct Case
    {
        const char* what;
        Float4 input;
        float exposure, gamma;
        std::array<float, 3> expected;
    };
    const float f018 = 0.2669f;
    const Case cases[] = {
        {"0.18, 1 and 4 linear", {0.18f, 1.0f, 4.0f, 1.0f}, 1.0f, 1.0f, {f018, 0.8038f, 0.9734f}},
        {"sRGB", {0.18f, 1.0f, 0.0f, 1.0f}, 1.0f, 0.44f, {0.5535f, 0.9082f, 0.0f}},
        {"exposure 2 on 0.5 is exposure 1 on 1", {0.5f, 0.09f, 2.0f, 1.0f}, 2.0f, 1.0f, {0.8038f, f018, 0.9734f}},
        {"gamma 2.2 is a power", {0.18f, 1.0f, 4.0f, 1.0f}, 1.0f, 2.2f,
         {std::pow(f018, 2.2f), std::pow(0.8038f, 2.2f), std::pow(0.9734f, 2.2f)}},
        {"negative and NaN give 0", {-1.0f, kNaN, -kInf, 1.0f}, 1.0f, 0.44f, {0.0f, 0.0f, 0.0f}},
        {"a NaN exposure gives 0", {0.18f, 1.0f, 4.0f, 1.0f}, kNaN, 1.0f, {0.0f, 0.0f, 0.0f}},
        {"infinity saturates", {kInf, 1e30f, 0.0f, 1.0f}, 1.0f, 1.0f, {1.0f, 1.0f, 0.0f}},
        {"a small value in sRGB's linear toe", {0.001f, 0.0f, 0.0f, 1.0f}, 1.0f, 0.44f,
         {12.92f * Filmic(0.001f), 0.0f, 0.0f}},
    };
    for (const Case& c : cases)
    {
        Float4 out = RenderPixel(c.input, c.exposure, c.gamma);
        EXPECT_NEAR(out.x, c.expected[0], 1e-3f) << c.what;
        EXPECT_NEAR(out.y, c.expected[1], 1e-3f) << c.what;
        EXPECT_NEAR(out.z, c.expected[2], 1e-3f) << c.what;
        EXPECT_EQ(out.w, 1.0f) << c.what;
    }
}

// The sRGB encoding over its whole range, a ramp of 1024 values through the curve from the linear toe to
// saturation, against the encoding as defined (in double precision): the display's 8 bits need it within
// a small part of a step, here 2e-6.
TEST_F(HdrRendererTest, SrgbEncodingFollowsItsDefinitionOverTheRange)
{
    constexpr int kRamp = 1024;
    std::vector<Float4> texels(kRamp);
    for (int i = 0; i < kRamp; ++i)
    {
        // Exposed values from 1e-4 to 100 on a logarithmic scale, in each channel at a different place.
        const auto at = [&](int k) { return float(std::pow(10.0, -4.0 + 6.0 * double((i + k * 341) % kRamp) / (kRamp - 1))); };
        texels[size_t(i)] = Float4{at(0), at(1), at(2), 1.0f};
    }
    auto source = MakeSource(kRamp, 1, texels);
    auto target = MakeTarget(kRamp, 1);
    target->ActivateRenderTarget(Context());
    hdr->Render(Context(), source.get(), 1.0f, 0.44f);
    target->DeactivateRenderTarget(Context());
    const std::vector<Float4> out = Read(target.get());
    const auto srgb = [](double x) { return x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1.0 / 2.4) - 0.055; };
    double worst = 0.0;
    for (int i = 0; i < kRamp; ++i)
    {
        const float in[3] = {texels[size_t(i)].x, texels[size_t(i)].y, texels[size_t(i)].z};
        const float got[3] = {out[size_t(i)].x, out[size_t(i)].y, out[size_t(i)].z};
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(double(got[c]) - srgb(double(Filmic(in[c])))));
    }
    EXPECT_LT(worst, 2.0e-6);
}

// A frame rendered at another size than the target (a forced resolution) is scaled over the target, left to
// right as it is in the texture.
TEST_F(HdrRendererTest, ASourceOfAnotherSizeIsScaledOverTheTarget)
{
    auto source = MakeSource(2, 1, {Float4{0.18f, 0.18f, 0.18f, 1.0f}, Float4{4.0f, 4.0f, 4.0f, 1.0f}});
    auto target = MakeTarget(4, 1);
    target->ActivateRenderTarget(Context());
    hdr->Render(Context(), source.get(), 1.0f, 1.0f);
    target->DeactivateRenderTarget(Context());
    std::vector<Float4> out = Read(target.get());
    EXPECT_NEAR(out[0].x, 0.2669f, 1e-3f);
    EXPECT_NEAR(out[3].x, 0.9734f, 1e-3f);
    EXPECT_LT(out[0].x, out[1].x);
    EXPECT_LT(out[1].x, out[2].x);
    EXPECT_LT(out[2].x, out[3].x);

    // A texel beyond the half-float range saturates its neighbourhood instead of blackening it.
    auto sun = MakeSource(2, 1, {Float4{kInf, kInf, kInf, 1.0f}, Float4{0.18f, 0.18f, 0.18f, 1.0f}});
    target->ActivateRenderTarget(Context());
    hdr->Render(Context(), sun.get(), 1.0f, 1.0f);
    target->DeactivateRenderTarget(Context());
    out = Read(target.get());
    EXPECT_EQ(out[0].x, 1.0f);
    EXPECT_EQ(out[1].x, 1.0f);
    EXPECT_EQ(out[2].x, 1.0f);
    EXPECT_NEAR(out[3].x, 0.2669f, 1e-3f);
}

TEST_F(HdrRendererTest, InfraRedIsOneWeightedValueAsGrey)
{
    const math::Vector3 factors(1000.0f, 2000.0f, 1000.0f);
    struct Case
    {
        Float4 input;
        float exposure, gamma, expected;
    };
    const Case cases[] = {
        {{1e-4f, 2e-4f, 1e-4f, 1.0f}, 1.0f, 1.0f, 0.6733f},                      // f(0.6)
        {{1e-4f, 2e-4f, 1e-4f, 1.0f}, 2.0f, 1.0f, Filmic(1.2f)},                 // exposure applies
        {{1e-4f, 2e-4f, 1e-4f, 1.0f}, 1.0f, 2.2f, std::pow(0.6733f, 2.2f)},      // the same encoding
        {{-1.0f, kNaN, 1e-4f, 1.0f}, 1.0f, 1.0f, Filmic(0.1f)},                  // bad channels count 0
    };
    for (const Case& c : cases)
    {
        Float4 out = RenderPixel(c.input, c.exposure, c.gamma, &factors);
        EXPECT_NEAR(out.x, c.expected, 1e-3f);
        EXPECT_EQ(out.x, out.y);
        EXPECT_EQ(out.x, out.z);
    }
}

TEST_F(HdrRendererTest, BlurIsAQuarterOfTheBufferAndSpreadsOnlyWhatIsAboveOne)
{
    hdr->SetBufferSize(16, 16);
    ASSERT_NE(hdr->GetBlurTexture(), nullptr);
    EXPECT_EQ(hdr->GetBlurTexture()->GetWidth(), 4);
    EXPECT_EQ(hdr->GetBlurTexture()->GetLength(), 4);
    for (const Float4& t : ReadHalf(hdr->GetBlurTexture()))
        EXPECT_EQ(t.x, 0.0f) << "no frame rendered yet";

    auto target = MakeTarget(16, 16);
    // A dark frame (nothing above 1 after exposure) leaves the blur at 0.
    auto dark = MakeSource(16, 16, std::vector<Float4>(256, Float4{0.5f, 0.5f, 0.9f, 1.0f}));
    target->ActivateRenderTarget(Context());
    hdr->Render(Context(), dark.get(), 1.0f, 1.0f);
    target->DeactivateRenderTarget(Context());
    for (const Float4& t : ReadHalf(hdr->GetBlurTexture()))
    {
        EXPECT_EQ(t.x, 0.0f);
        EXPECT_EQ(t.z, 0.0f);
    }

    // One bright texel at (9, 9): its excess lands in quarter texel (2, 2) and spreads to every neighbour.
    std::vector<Float4> texels(256, Float4{0.0f, 0.0f, 0.0f, 1.0f});
    texels[9 * 16 + 9] = Float4{101.0f, 0.0f, 0.0f, 1.0f};
    auto bright = MakeSource(16, 16, texels);
    target->ActivateRenderTarget(Context());
    hdr->Render(Context(), bright.get(), 1.0f, 1.0f);
    target->DeactivateRenderTarget(Context());
    std::vector<Float4> blur = ReadHalf(hdr->GetBlurTexture());
    const float centre = blur[2 * 4 + 2].x;
    EXPECT_NEAR(centre, 100.0f / 16.0f * 0.2270f * 0.2270f, 0.02f);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            EXPECT_GT(blur[y * 4 + x].x, 0.0f) << x << ", " << y;
            EXPECT_LE(blur[y * 4 + x].x, centre) << x << ", " << y;
            EXPECT_EQ(blur[y * 4 + x].y, 0.0f) << "a channel with nothing above 1 stays 0";
        }

    // Sizes that are not multiples of 4 round down, to at least one texel.
    hdr->SetBufferSize(18, 3);
    EXPECT_EQ(hdr->GetBlurTexture()->GetWidth(), 4);
    EXPECT_EQ(hdr->GetBlurTexture()->GetLength(), 1);

    // A 6 x 6 frame has a 1 x 1 blur whose texel averages all 36 texels: one texel at 37 gives exactly 1.
    hdr->SetBufferSize(6, 6);
    std::vector<Float4> six(36, Float4{1.0f, 0.0f, 0.0f, 1.0f});
    six[20] = Float4{37.0f, 0.0f, 0.0f, 1.0f};
    auto small = MakeSource(6, 6, six);
    auto smallTarget = MakeTarget(6, 6);
    smallTarget->ActivateRenderTarget(Context());
    hdr->Render(Context(), small.get(), 1.0f, 1.0f);
    smallTarget->DeactivateRenderTarget(Context());
    EXPECT_NEAR(ReadHalf(hdr->GetBlurTexture())[0].x, 1.0f, 1e-3f);
}

TEST_F(HdrRendererTest, GlowBrightensThePixelsAroundABrightOneOnlyWhenOn)
{
    hdr->SetBufferSize(16, 16);
    auto source = BrightPointSource();
    auto render = [&](bool glow) {
        hdr->SetGlow(glow);
        return Render16(source.get());
    };
    std::vector<Float4> off = render(false);
    std::vector<Float4> on = render(true);
    EXPECT_TRUE(hdr->GetGlow());
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
        {
            if (x == 8 && y == 8)
                continue;
            EXPECT_EQ(off[y * 16 + x].x, 0.0f) << x << ", " << y;
        }
    for (auto [x, y] : {std::pair{11, 8}, std::pair{8, 5}, std::pair{6, 10}})
        EXPECT_GT(on[y * 16 + x].x, 0.01f) << x << ", " << y;
    EXPECT_NEAR(on[8 * 16 + 8].x, off[8 * 16 + 8].x, 1e-3f);
}

// A caller that reads no blur: without the glow the blur is not made (it keeps its cleared 0) and the picture
// is the same; with the glow on it is made and spreads all the same, and infra-red leaves it alone.
TEST_F(HdrRendererTest, BlurNotWantedIsMadeOnlyForTheGlow)
{
    hdr->SetBufferSize(16, 16);
    auto source = BrightPointSource();
    auto render = [&](bool wanted, bool glow) {
        hdr->SetBlurWanted(wanted);
        hdr->SetGlow(glow);
        return Render16(source.get());
    };
    EXPECT_TRUE(hdr->GetBlurWanted()) << "on by default";
    const std::vector<Float4> unwanted = render(false, false);
    for (const Float4& t : ReadHalf(hdr->GetBlurTexture()))
        EXPECT_EQ(t.x, 0.0f) << "no blur made";
    const math::Vector3 factors(1.0f, 1.0f, 1.0f);
    auto target = MakeTarget(16, 16);
    target->ActivateRenderTarget(Context());
    hdr->RenderInfraRed(Context(), source.get(), factors, 1.0f, 1.0f);
    target->DeactivateRenderTarget(Context());
    for (const Float4& t : ReadHalf(hdr->GetBlurTexture()))
        EXPECT_EQ(t.x, 0.0f) << "nor by infra-red";
    const std::vector<Float4> wanted = render(true, false);
    for (size_t i = 0; i < wanted.size(); ++i)
        EXPECT_EQ(unwanted[i].x, wanted[i].x) << i;
    EXPECT_GT(ReadHalf(hdr->GetBlurTexture())[2 * 4 + 2].x, 0.0f);

    // A fresh renderer whose blur was never made: the glow alone asks for it.
    hdr = std::make_unique<HdrRenderer>();
    hdr->RestoreDeviceObjects(platform);
    hdr->SetBufferSize(16, 16);
    const std::vector<Float4> glowing = render(false, true);
    EXPECT_GT(ReadHalf(hdr->GetBlurTexture())[2 * 4 + 2].x, 0.0f);
    for (auto [x, y] : {std::pair{11, 8}, std::pair{8, 5}, std::pair{6, 10}})
        EXPECT_GT(glowing[y * 16 + x].x, 0.01f) << x << ", " << y;
}

TEST_F(HdrRendererTest, NothingIsDrawnWithoutAValidTextureOrBeforeRestore)
{
    auto target = MakeTarget(1, 1);
    platform->ClearTexture(Context(), target.get(), Float4{0.25f, 0.25f, 0.25f, 0.25f});
    std::unique_ptr<Texture> unsized(platform->CreateTexture("unsized"));
    HdrRenderer unrestored;
    auto source = MakeSource(1, 1, {Float4{1.0f, 1.0f, 1.0f, 1.0f}});
    target->ActivateRenderTarget(Context());
    hdr->Render(Context(), nullptr, 1.0f, 1.0f);
    hdr->Render(Context(), unsized.get(), 1.0f, 1.0f);
    unrestored.Render(Context(), source.get(), 1.0f, 1.0f);
    EXPECT_EQ(unrestored.GetBlurTexture(), nullptr);
    target->DeactivateRenderTarget(Context());
    EXPECT_EQ(Read(target.get())[0].x, 0.25f);
}

// A picture for people to look at: a 64 x 64 ramp of radiance from 0 to 3 across, with a bright spot whose glow
// spreads, tone-mapped into an 8-bit target at the display gamma and written as hdr_ramp_glow.png into the
// build folder. Brightness rises along the ramp and the glow lifts the pixels around the spot.
TEST_F(HdrRendererTest, RampWithGlowPicture)
{
    const int n = 64;
    std::vector<Float4> texels((size_t)n * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            const float v = 3.0f * (float)x / (n - 1);
            texels[(size_t)y * n + x] = Float4{v, 0.8f * v, 0.6f * v, 1.0f};
        }
    texels[(size_t)48 * n + 16] = Float4{400.0f, 400.0f, 400.0f, 1.0f};
    auto source = MakeSource(n, n, texels);
    std::unique_ptr<Texture> screen(platform->CreateTexture("hdr picture"));
    screen->EnsureTexture2DSizeAndFormat(platform, n, n, RGBA_8_UNORM, false, true);
    hdr->SetBufferSize(n, n);
    hdr->SetGlow(true);
    screen->ActivateRenderTarget(Context());
    hdr->Render(Context(), source.get(), 1.0f, 0.44f);
    screen->DeactivateRenderTarget(Context());
    std::vector<uint8_t> rgba((size_t)n * n * 4);
    ASSERT_TRUE(screen->CopyToMemory(Context(), rgba.data(), 0, n * n));
    auto red = [&](int x, int y) { return (int)rgba[((size_t)y * n + x) * 4]; };
    for (int x = 1; x < n; ++x)
        EXPECT_GE(red(x, 10), red(x - 1, 10)) << x;
    EXPECT_LT(red(0, 10), red(n / 2, 10));
    EXPECT_GT(red(n - 1, 10), 240);
    EXPECT_GT(red(19, 48), red(19, 10)) << "the glow around the spot";
    EXPECT_EQ(rgba[3], 255);
    EXPECT_TRUE(platform->SaveTexture(screen.get(), ORVEL_TEST_OUTPUT_DIR "/hdr_ramp_glow.png", true));
}

TEST_F(HdrRendererTest, ConstantRecordMatchesTheShader)
{
    // The block as the shaders include it.
    std::ifstream file(ORVEL_SOURCE_ROOT "/shaders/hdr/hdr_constants.glsl");
    std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(source.empty());
    source.replace(source.find("#pragma once"), 12, "");
    auto layout = orvel::test::GetBlockLayout(source, "HdrConstants");
    EXPECT_TRUE(orvel::test::MatchesRecord(layout, sizeof(HdrConstants),
                                           {{"infraRedFactors", offsetof(HdrConstants, infraRedFactors)},
                                            {"exposure", offsetof(HdrConstants, exposure)},
                                            {"gamma", offsetof(HdrConstants, gamma)},
                                            {"glowStrength", offsetof(HdrConstants, glowStrength)},
                                            {"blurDirection", offsetof(HdrConstants, blurDirection)},
                                            {"glowSize", offsetof(HdrConstants, glowSize)},
                                            {"hdrPad", offsetof(HdrConstants, pad)}}));
}
} // namespace
