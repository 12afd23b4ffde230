// Framebuffers: 2D targets with depth, cube maps drawn face by face, the depth pass, and multisample resolve.
#include "gltestfixture.h"
#include "pixeltarget.h"
#include <functional>
#include <memory>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;

namespace
{
// Draws into framebuffers and textures on a live OpenGL context, then reads texels back or asks
// the platform which target is active. Size and formats are set before CreateBuffers, and each
// activation is paired with a deactivation through the same object, even when the activation
// fails. The platform counts nested targets, and GetRenderTargetDepth is checked to show that this
// count returns to where it was.
class FramebufferTest : public orvel::test::GLTest
{
};

TEST_F(FramebufferTest, ClearsColourAndDepthAndRestoresTargetsAcrossTheDepthPass)
{
    std::unique_ptr<BaseFramebuffer> fb(platform->CreateFramebuffer("fb"));
    fb->SetWidthAndHeight(6, 4);
    fb->SetFormat(RGBA_32_FLOAT);
    fb->SetDepthFormat(D_32_FLOAT);
    ASSERT_TRUE(fb->CreateBuffers());
    ASSERT_TRUE(fb->IsValid());
    ASSERT_NE(fb->GetDepthTexture(), nullptr);
    EXPECT_TRUE(fb->GetDepthTexture()->IsValid());
    fb->Activate(Context());
    // Activating also sets the viewport to the framebuffer's own size.
    EXPECT_EQ(platform->GetViewport(Context()).w, 6);
    fb->Clear(Context(), 0.5f, 0.25f, 0.0f, 1.0f, 0.0f); // reversed depth clears to 0
    // Ending the depth pass swaps what is attached within the same activation, so the count stays
    // at 1 until Deactivate.
    fb->DeactivateDepth(Context());
    EXPECT_EQ(platform->GetRenderTargetDepth(), 1) << "the depth pass ends without a second target";
    fb->ActivateDepth(Context());
    fb->Deactivate(Context());
    EXPECT_EQ(platform->GetRenderTargetDepth(), 0);

    // 24 texels: four floats each for colour, one each for depth.
    std::vector<float> colour(6 * 4 * 4), depth(6 * 4);
    fb->GetTexture()->CopyToMemory(Context(), colour.data(), 0, 24);
    fb->GetDepthTexture()->CopyToMemory(Context(), depth.data(), 0, 24);
    EXPECT_EQ(colour[0], 0.5f);
    EXPECT_EQ(colour[1], 0.25f);
    EXPECT_EQ(depth, std::vector<float>(24, 0.0f));

    // A framebuffer with no size draws nothing and says why.
    std::unique_ptr<BaseFramebuffer> empty(platform->CreateFramebuffer("empty"));
    orvel::test::CaptureWarnings w;
    empty->Activate(Context());
    // Called although the activation failed, and the count must still end at 0.
    empty->Deactivate(Context());
    EXPECT_NE(w.Text().find("empty"), std::string::npos);
    EXPECT_EQ(platform->GetRenderTargetDepth(), 0);
}

TEST_F(FramebufferTest, ACubeMapClearsOnlyTheSelectedFace)
{
    std::unique_ptr<BaseFramebuffer> fb(platform->CreateFramebuffer("cube"));
    // Faces of 4 by 4 with three mips: 4, 2 and 1.
    fb->SetAsCubemap(4, 3, RGBA_16_FLOAT);
    ASSERT_TRUE(fb->CreateBuffers());
    EXPECT_TRUE(fb->IsCubemap());
    EXPECT_EQ(fb->GetTexture()->GetMipCount(), 3);
    // Zeroes the texture first, so a face that was not selected has a known value to compare with.
    platform->ClearTexture(Context(), fb->GetTexture(), Float4{0, 0, 0, 0});
    // The face is chosen before Activate, which binds it as the target.
    fb->SetCubeFace(4);
    fb->Activate(Context());
    fb->ClearColour(Context(), 1, 1, 1, 1);
    fb->Deactivate(Context());
    std::vector<uint16_t> texels(6 * 16 * 4);
    fb->GetTexture()->CopyToMemory(Context(), texels.data(), 0, 96);
    // A face is 16 texels of 4 halves, so its first red value is at face * 64; for face 4 that is
    // 256.
    for (int face = 0; face < 6; ++face)
        EXPECT_EQ(texels[face * 64], face == 4 ? 0x3C00 : 0) << "face " << face; // 1.0 as a half float
}

TEST_F(FramebufferTest, AMultisampledTargetResolvesIntoASingleSampleTexture)
{
    std::unique_ptr<Texture> ms(platform->CreateTexture("ms")), single(platform->CreateTexture("single"));
    ms->EnsureTexture2DSizeAndFormat(platform, 8, 8, RGBA_32_FLOAT, false, true, false, 4);
    single->EnsureTexture2DSizeAndFormat(platform, 8, 8, RGBA_32_FLOAT, false, true);
    // These values are exact in binary and equal in all samples, so the resolved result can be
    // compared without a tolerance.
    platform->ClearTexture(Context(), ms.get(), Float4{0.75f, 0.5f, 0.25f, 1.0f});
    ASSERT_TRUE(platform->ResolveTexture(Context(), single.get(), ms.get()));
    std::vector<float> texels(64 * 4);
    single->CopyToMemory(Context(), texels.data(), 0, 64);
    EXPECT_EQ(texels[0], 0.75f);
    // Index 255 is 63 * 4 + 3, the alpha of the last texel.
    EXPECT_EQ(texels[255], 1.0f);
    orvel::test::CaptureWarnings w;
    // The destination comes first, so this is the earlier call with its textures swapped.
    EXPECT_FALSE(platform->ResolveTexture(Context(), ms.get(), single.get())) << "into a multisampled one: refused";
}
TEST_F(FramebufferTest, AFailedActivationIsUndoneByItsOwnDeactivationAndNoMore)
{
    std::unique_ptr<Texture> unsized(platform->CreateTexture("unsized"));
    std::unique_ptr<BaseFramebuffer> cube(platform->CreateFramebuffer("cube with depth"));
    cube->SetAsCubemap(4);
    cube->SetDepthFormat(D_32_FLOAT); // a 2D depth texture beside all six faces: no complete framebuffer
    Texture* targets[1] = {unsized.get()};
    // Each case pairs an activation that must fail with the deactivation of the same route.
    struct Case
    {
        const char* what;
        std::function<void()> activate, deactivate;
    } cases[] = {
        {"an unsized texture given to the platform",
         [&] { platform->ActivateRenderTargets(Context(), 1, targets, nullptr); },
         [&] { platform->DeactivateRenderTargets(Context()); }},
        {"an unsized texture activated by itself", [&] { unsized->ActivateRenderTarget(Context()); },
         [&] { unsized->DeactivateRenderTarget(Context()); }},
        {"a cube framebuffer with depth and every face", [&] { cube->Activate(Context()); },
         [&] { cube->Deactivate(Context()); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A valid outer target whose width and height differ, so a viewport that was not restored
        // is noticed.
        orvel::test::PixelTarget caller(platform, 8, 4);
        caller.Activate();
        GLint before = 0, after = 0;
        // Asks GL itself, so the real binding is checked as well as the platform's own count.
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &before);
        {
            orvel::test::CaptureWarnings w;
            c.activate();
            EXPECT_FALSE(w.Text().empty()) << "the failure is reported";
        }
        // Must undo the failed activation and nothing else: a depth of 0 below would mean the
        // caller's target was removed too, and 2 that the failed one was left behind.
        c.deactivate();
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &after);
        EXPECT_EQ(platform->GetRenderTargetDepth(), 1) << "the caller's target is still active";
        EXPECT_EQ(after, before);
        Viewport vp = platform->GetViewport(Context());
        EXPECT_EQ(vp.w, 8);
        EXPECT_EQ(vp.h, 4);
        caller.Deactivate();
        EXPECT_EQ(platform->GetRenderTargetDepth(), 0);
    }
}
} // namespace
