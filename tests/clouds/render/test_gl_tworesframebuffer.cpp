// The two-resolution framebuffer on the headless OpenGL platform: its fourteen textures, their life cycle,
// the light-pass texture, clearing, swapping and the render targets it makes current.
#include "clouds/render/tworesframebuffer.h"
#include "tests/opengl/gltestfixture.h"

#include <array>
#include <set>
#include <string>
#include <vector>

using orvel::clouds::TwoResFramebuffer;
using namespace orvel::crossplatform;

namespace
{
// The two helpers serve several of the tests below. They hand back what the framebuffer holds at
// that moment, so call them again after a step that recreates textures: pointers taken earlier may
// be dangling by then.
class TwoResFramebufferGL : public orvel::test::GLTest
{
protected:
    // Every texture the framebuffer holds, in the order of its getters.
    static std::vector<Texture*> AllTextures(const TwoResFramebuffer& fb)
    {
        // Null entries are kept, not skipped. The same list can therefore show that textures exist
        // after a restore and that they are gone after an invalidate. The size is 4 + 3 + 2 + 2 +
        // 1 + 2 = 14 either way.
        std::vector<Texture*> all;
        for (int i = 0; i < 4; ++i)
            all.push_back(fb.GetLowResFramebuffer(i));
        for (int i = 0; i < 3; ++i)
            all.push_back(fb.GetStochasticDepthTexture(i));
        for (int i = 0; i < 2; ++i)
            all.push_back(fb.GetCombinedDepthTexture(i));
        for (int i = 0; i < 2; ++i)
            all.push_back(fb.GetUpdateTexture(i));
        all.push_back(fb.GetLightpassTexture());
        for (int i = 0; i < 2; ++i)
            all.push_back(fb.GetVolumeTexture(i));
        return all;
    }

    // Reads one texel, starting at the first, into a Float4. The texture has to be sized already
    // and hold four 32-bit floats per texel, which is why the tests that use this ask for
    // RGBA_32_FLOAT.
    static Float4 FirstTexel(Texture* t)
    {
        // The clears under test write values between 0 and 1, so a -1 left in the result means
        // that the copy delivered nothing.
        Float4 v{-1.0f, -1.0f, -1.0f, -1.0f};
        t->CopyToMemory(Context(), &v, 0, 1);
        return v;
    }
};
} // namespace

TEST_F(TwoResFramebufferGL, RestoreCreatesTheFourteenTexturesByName)
{
    TwoResFramebuffer fb;
    fb.RestoreDeviceObjects(platform);
    // Same order as AllTextures, because the two are compared index by index. The match is exact:
    // the numbered names end in a space, except those of the two volumes.
    const char* expected[] = {"Framebuffer 0 ",   "Framebuffer 1 ",        "Framebuffer 2 ",
                              "Framebuffer 3 ",   "nearFarTexture 0 ",     "nearFarTexture 1 ",
                              "nearFarTexture 2 ", "combinedDepthTexture 0 ", "combinedDepthTexture 1 ",
                              "updateTexture 0 ", "updateTexture 1 ",      "lightpass",
                              "FB Volume 0",      "FB Volume 1"};
    std::vector<Texture*> all = AllTextures(fb);
    // Fatal on a mismatch, since the loop indexes expected with the positions of the other list.
    ASSERT_EQ(all.size(), std::size(expected));
    std::set<Texture*> distinct;
    for (size_t i = 0; i < all.size(); ++i)
    {
        // Fatal as well: the next check calls through the pointer.
        ASSERT_NE(all[i], nullptr) << expected[i];
        EXPECT_EQ(all[i]->GetName(), expected[i]);
        // Created empty: sized where they are first used.
        EXPECT_FALSE(all[i]->IsValid()) << expected[i];
        distinct.insert(all[i]);
    }
    // A set drops duplicates, so two getters that return the same texture would make it smaller
    // than the list.
    EXPECT_EQ(distinct.size(), all.size());
    // Index -1 is accepted by these three getters and means the same texture as index 0.
    EXPECT_EQ(fb.GetCombinedDepthTexture(-1), fb.GetCombinedDepthTexture(0));
    EXPECT_EQ(fb.GetStochasticDepthTexture(-1), fb.GetStochasticDepthTexture(0));
    EXPECT_EQ(fb.GetUpdateTexture(-1), fb.GetUpdateTexture(0));
}

TEST_F(TwoResFramebufferGL, ResolutionAboveTheLimitIsLoweredAndSizesTheLightPassAtHalf)
{
    TwoResFramebuffer fb;
    fb.RestoreDeviceObjects(platform);
    fb.SetCubemapResolution(5000);
    // 5000 is lowered to 4096, and the light pass takes half of the lowered value, 2048, not half
    // of the 5000 asked for.
    EXPECT_EQ(fb.GetCubemapResolution(), 4096);
    Texture* lightpass = fb.GetLightpassTexture();
    // The resolution call alone gives the light pass its size. Nothing in this test sizes it by
    // hand, unlike the low-resolution textures in later tests.
    ASSERT_TRUE(lightpass->IsValid());
    EXPECT_EQ(lightpass->GetWidth(), 2048);
    EXPECT_EQ(lightpass->GetLength(), 2048);
    EXPECT_TRUE(lightpass->IsCubemap());
    // The six faces of a cube map count as one array element.
    EXPECT_EQ(lightpass->GetArraySize(), 1);
    EXPECT_EQ(lightpass->GetMipCount(), 1);
    // Four 16-bit floats take 8 bytes, so 2048 x 2048 texels on six faces come to 201,326,592
    // bytes.
    EXPECT_EQ(lightpass->GetFormat(), RGBA_16_FLOAT);
    EXPECT_FALSE(fb.IsLightpassTextureEmpty());

    // A caller passing the same large value every frame recreates nothing.
    lightpass->SetName("kept");
    // The new name marks the object: a texture made afresh would be called "lightpass" again. The
    // request has to be lowered before it is compared with the stored 4096, or 5000 would look
    // like a change on every call.
    fb.SetCubemapResolution(5000);
    EXPECT_EQ(fb.GetLightpassTexture()->GetName(), "kept");
    EXPECT_TRUE(fb.GetLightpassTexture()->IsValid());
    fb.InvalidateDeviceObjects(); // frees the 200 MB at once
}

TEST_F(TwoResFramebufferGL, ANewResolutionRecreatesEveryTextureAndResetsTheRanges)
{
    TwoResFramebuffer fb;
    fb.RestoreDeviceObjects(platform);
    fb.SetCubemapResolution(64);
    EXPECT_EQ(fb.GetLightpassTexture()->GetWidth(), 32);
    // Names are used as marks instead of comparing addresses, because an allocator may give a new
    // texture the address of one just freed.
    for (Texture* t : AllTextures(fb))
        t->SetName("old");
    // One range per cube face, with values that differ from those a reset leaves, so that the
    // checks at the end can't pass on untouched data.
    for (int f = 0; f < 6; ++f)
    {
        fb.SetLastRange(f, uint4(1, 2, 3, 4));
        fb.SetDrawRange(f, uint4(1, 2, 3, 4));
        fb.SetCubeFrustumRange(f, vec4(0.1f, 0.2f, 0.3f, 0.4f));
    }
    fb.SetLightpassTextureEmpty(true);

    fb.SetCubemapResolution(64); // unchanged: nothing happens
    for (Texture* t : AllTextures(fb))
        EXPECT_EQ(t->GetName(), "old");

    // A smaller size counts as a change just as a larger one would. The light pass follows at
    // half, 24.
    fb.SetCubemapResolution(48);
    for (Texture* t : AllTextures(fb))
        EXPECT_NE(t->GetName(), "old");
    EXPECT_EQ(fb.GetLightpassTexture()->GetWidth(), 24);
    // The flag was set to true before the change, so this shows that recreating the textures puts
    // it back to false.
    EXPECT_FALSE(fb.IsLightpassTextureEmpty());
    for (int f = 0; f < 6; ++f)
    {
        // (n, n, 0, 0): inverted and empty, neutral in a union.
        const uint4 last = fb.GetLastRange(f), draw = fb.GetDrawRange(f);
        // With n = 48, a union with (5, 6, 20, 30) takes the minima of 48 and 5 and of 48 and 6,
        // then the maxima of 0 and 20 and of 0 and 30, which returns (5, 6, 20, 30) unchanged.
        EXPECT_EQ(last.x, 48u);
        EXPECT_EQ(last.y, 48u);
        EXPECT_EQ(last.z, 0u);
        EXPECT_EQ(last.w, 0u);
        EXPECT_EQ(draw.x, 48u);
        EXPECT_EQ(draw.w, 0u);
        const vec4 r = fb.GetCubeFrustumRange(f);
        // The frustum range is reset to the same texel counts, held as floats. Small whole numbers
        // are exact in a float, so plain equality is enough.
        EXPECT_EQ(r.x, 48.0f);
        EXPECT_EQ(r.y, 48.0f);
        EXPECT_EQ(r.z, 0.0f);
        EXPECT_EQ(r.w, 0.0f);
    }
}

TEST_F(TwoResFramebufferGL, InvalidateFreesEverythingAndARestoreAfterItSizesAgain)
{
    TwoResFramebuffer fb;
    fb.RestoreDeviceObjects(platform);
    fb.SetCubemapResolution(32);
    fb.InvalidateDeviceObjects();
    // The stored resolution has to drop to 0 here. If it stayed at 32, the call with 32 below
    // would count as unchanged and create nothing.
    EXPECT_EQ(fb.GetCubemapResolution(), 0);
    for (Texture* t : AllTextures(fb))
        EXPECT_EQ(t, nullptr);
    // No explicit restore comes in between. The change from 0 to 32 recreates the textures by
    // itself, so the framebuffer must still know its platform after the invalidate.
    fb.SetCubemapResolution(32);
    ASSERT_NE(fb.GetLightpassTexture(), nullptr);
    EXPECT_EQ(fb.GetLightpassTexture()->GetWidth(), 16);

    // A restore without a platform only frees.
    fb.RestoreDeviceObjects(nullptr);
    for (Texture* t : AllTextures(fb))
        EXPECT_EQ(t, nullptr);
}

TEST_F(TwoResFramebufferGL, SwapsExchangeThePairsAndTwiceRestoreTheOrder)
{
    TwoResFramebuffer fb;
    fb.RestoreDeviceObjects(platform);
    // The addresses are kept from before the swaps, because a swap trades the pointers and leaves
    // the textures themselves alone.
    Texture *c0 = fb.GetCombinedDepthTexture(0), *c1 = fb.GetCombinedDepthTexture(1);
    Texture *u0 = fb.GetUpdateTexture(0), *u1 = fb.GetUpdateTexture(1);
    fb.Swap();
    EXPECT_EQ(fb.GetCombinedDepthTexture(0), c1);
    // Index -1 follows the swap, so it stands for whichever texture is now first and not for a
    // fixed one.
    EXPECT_EQ(fb.GetCombinedDepthTexture(-1), c1);
    EXPECT_EQ(fb.GetCombinedDepthTexture(1), c0);
    EXPECT_EQ(fb.GetUpdateTexture(0), u0); // the update pair is its own
    fb.Swap();
    EXPECT_EQ(fb.GetCombinedDepthTexture(0), c0);
    EXPECT_EQ(fb.GetCombinedDepthTexture(1), c1);
    // The combined pair is back in its first order at this point, so a swap of the update pair
    // that also touched it would show below.
    fb.SwapUpdateTextures();
    EXPECT_EQ(fb.GetUpdateTexture(0), u1);
    EXPECT_EQ(fb.GetUpdateTexture(1), u0);
    EXPECT_EQ(fb.GetCombinedDepthTexture(0), c0);
    fb.SwapUpdateTextures();
    EXPECT_EQ(fb.GetUpdateTexture(0), u0);
}

TEST_F(TwoResFramebufferGL, EnsureBufferIsClearClearsOnceUntilTheFlagIsReset)
{
    TwoResFramebuffer fb;
    // Without a platform nothing happens and the flag stays clear, so a later call retries.
    fb.EnsureBufferIsClear(Context(), 1);

    fb.RestoreDeviceObjects(platform);
    fb.SetCubemapResolution(8);
    Texture* t = fb.GetLowResFramebuffer(1);
    // A restore leaves this texture without a size, so it needs one before it can be cleared or
    // read.
    t->EnsureTextureArraySizeAndFormat(platform, 8, 8, 1, 1, RGBA_32_FLOAT, true, false, true);
    // No component equals that of the clear value (0, 0, 0, 1), and all four are exact in binary,
    // so they can be compared with plain equality after the round trip.
    const Float4 marker{0.25f, 0.5f, 0.75f, 0.125f};
    platform->ClearTexture(Context(), t, marker);

    // This would clear nothing if the earlier call without a platform had set the flag for buffer
    // 1.
    fb.EnsureBufferIsClear(Context(), 1);
    Float4 v = FirstTexel(t);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
    EXPECT_EQ(v.w, 1.0f);

    // The marker is written again so that a second, unwanted clear would be visible.
    platform->ClearTexture(Context(), t, marker);
    fb.EnsureBufferIsClear(Context(), 1); // flag set: left alone
    v = FirstTexel(t);
    EXPECT_EQ(v.x, marker.x);
    EXPECT_EQ(v.w, marker.w);

    // Resetting the flag for index 1 is what allows the next call to clear again.
    fb.SetFramebufferClear(1, false);
    fb.EnsureBufferIsClear(Context(), 1);
    v = FirstTexel(t);
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.w, 1.0f);

    // A restore forgets the flags along with the textures.
    platform->ClearTexture(Context(), t, marker);
    fb.RestoreDeviceObjects(platform);
    // The restore replaced the textures, so the old pointer must not be used any more. The new
    // texture is empty and needs its size again.
    t = fb.GetLowResFramebuffer(1);
    t->EnsureTextureArraySizeAndFormat(platform, 8, 8, 1, 1, RGBA_32_FLOAT, true, false, true);
    platform->ClearTexture(Context(), t, marker);
    // The flag was set by the last clear. If it had outlived the restore, this call would skip the
    // new texture and the marker's 0.25 would be read.
    fb.EnsureBufferIsClear(Context(), 1);
    EXPECT_EQ(FirstTexel(t).x, 0.0f);
}

TEST_F(TwoResFramebufferGL, LowResTargetsAreBalancedAndDeactivateVolumeEndsNoOneElsesTarget)
{
    TwoResFramebuffer fb;
    fb.RestoreDeviceObjects(platform);
    fb.SetCubemapResolution(16);
    // The low-resolution targets are created without a size, so the test sizes the three it needs
    // alike before they are made current.
    for (int i = 0; i < 3; ++i)
        fb.GetLowResFramebuffer(i)->EnsureTextureArraySizeAndFormat(platform, 16, 16, 1, 1, RGBA_16_FLOAT, true,
                                                                     false, true);
    std::unique_ptr<Texture> own(platform->CreateTexture("own target"));
    // 24 x 20 differs from the 16 of the low-resolution targets, so the width of the viewport
    // tells which target is current.
    own->EnsureTexture2DSizeAndFormat(platform, 24, 20, RGBA_8_UNORM, false, true);

    own->ActivateRenderTarget(Context());
    // Taken with the caller's own target already active, so the counts below are relative to it.
    const int depth = platform->GetRenderTargetDepth();
    fb.ActivateLowRes(Context());
    // However many textures are bound together, they take one level on the platform's stack, and
    // one deactivation removes it.
    EXPECT_EQ(platform->GetRenderTargetDepth(), depth + 1);
    EXPECT_EQ(platform->GetViewport(Context()).w, 16);
    fb.DeactivateLowRes(Context());
    EXPECT_EQ(platform->GetRenderTargetDepth(), depth);

    // This call adds a level with the low-resolution size instead of removing one, so the test has
    // to take that level off through the platform.
    fb.DeactivateDepth(Context());
    EXPECT_EQ(platform->GetRenderTargetDepth(), depth + 1);
    EXPECT_EQ(platform->GetViewport(Context()).w, 16);
    platform->DeactivateRenderTargets(Context());

    // Nothing was activated as a volume: the caller's own target stays current.
    fb.ActivateVolume(Context(), 1);
    // Two calls in a row: if either one popped a level regardless, the caller's target would be
    // lost, and the depth and the 24 x 20 viewport would change.
    fb.DeactivateVolume(Context());
    fb.DeactivateVolume(Context());
    EXPECT_EQ(platform->GetRenderTargetDepth(), depth);
    EXPECT_EQ(platform->GetViewport(Context()).w, 24);
    EXPECT_EQ(platform->GetViewport(Context()).h, 20);
    // Ended before the unique_ptr destroys the texture at the end of the scope, so the platform is
    // not left with a freed target.
    own->DeactivateRenderTarget(Context());
}

namespace
{
// The OpenGL platform, noting the texture panels and text it is asked to draw.
class PanelRecordingPlatform : public orvel::opengl::RenderPlatform
{
public:
    // One entry per draw or print, kept in the order of the calls, so a test can check the order
    // of drawing as well as the positions.
    struct Call
    {
        std::string what; // the texture's name, or the text printed
        int x, y, w, h;   // w and h 0 for text
        bool defaultColours;
    };
    std::vector<Call> calls;

    using orvel::opengl::RenderPlatform::DrawTexture;
    // Records the call and draws nothing. Each panel has to arrive with a neutral multiplier, no
    // blending and gamma 1, so that the stored values are shown unaltered.
    void DrawTexture(DeviceContext&, int x, int y, int w, int h, Texture* texture, const Float4& multiplier, bool blend,
                     float gamma, bool, int, int) override
    {
        EXPECT_EQ(multiplier.x, 1.0f);
        EXPECT_EQ(multiplier.w, 1.0f);
        EXPECT_FALSE(blend);
        EXPECT_EQ(gamma, 1.0f);
        calls.push_back(Call{texture ? texture->GetName() : "(null)", x, y, w, h, false});
    }
    void Print(DeviceContext&, int x, int y, const char* text, const float* colour, const float* background) override
    {
        // A caller that passes a colour has to pass a background too, as both are read here. With
        // neither, the entry is noted as using the default colours.
        if (colour)
        {
            EXPECT_EQ(colour[0], 1.0f);
            EXPECT_EQ(colour[3], 1.0f);
            EXPECT_EQ(background[3], 0.5f);
        }
        calls.push_back(Call{text, x, y, 0, 0, colour == nullptr && background == nullptr});
    }
};
} // namespace

TEST_F(TwoResFramebufferGL, DepthBufferPanelsLayOutTheReducedDepthInLabelledTiles)
{
    struct Case
    {
        const char* what;
        bool sized; // the combined depth has a size; otherwise the scene depth (64 x 32) gives the aspect
        int x0, y0, dx, dy;
        // In the first case the height 240 for square faces exceeds 160 / 20 = 8, so 160 is used
        // and tiles are 80 x 80. In the second, 30 stays below 1200 / 20 = 60 and gives 10 x 15.
        // In the third, 60 x 32 / 64 = 30 stays below 100 and gives 20 x 15.
        int tw, th;
    };
    // A panel taller than a twentieth of the rectangle takes the rectangle's height; tiles are a third of
    // the width and half that height.
    const Case cases[] = {{"square faces in a wide rectangle", true, 10, 20, 240, 160, 80, 80},
                          {"a tall narrow rectangle", true, 0, 0, 30, 1200, 10, 15},
                          {"the scene depth's aspect", false, 5, 5, 60, 2000, 20, 15}};
    const int resolution = 16;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        PanelRecordingPlatform recorder;
        recorder.RestoreDeviceObjects(nullptr);
        TwoResFramebuffer fb;
        fb.RenderDepthBuffers(recorder.GetImmediateContext(), nullptr, nullptr, c.x0, c.y0, c.dx, c.dy);
        EXPECT_TRUE(recorder.calls.empty()) << "nothing before the textures exist";

        fb.RestoreDeviceObjects(&recorder);
        fb.SetCubemapResolution(resolution);
        // The condition on sized leaves the combined depth without a size in the third case, which
        // forces the fallback to the scene depth.
        for (int i = 0; i < 2 && c.sized; ++i)
            fb.GetCombinedDepthTexture(i)->EnsureTextureArraySizeAndFormat(&recorder, resolution, resolution, 1, 1,
                                                                           RGBA_32_FLOAT, true, false, true);
        std::unique_ptr<Texture> depth(recorder.CreateTexture("scene depth"));
        // The 2 : 1 scene depth is passed in each case, so the first two also show that the square
        // combined depth takes precedence when it has a size.
        depth->EnsureTexture2DSizeAndFormat(&recorder, 64, 32, D_32_FLOAT, false, false, true);
        fb.RenderDepthBuffers(recorder.GetImmediateContext(), depth.get(), nullptr, c.x0, c.y0, c.dx, c.dy);
        // The first column is kept for the update textures. In the first case the second column
        // starts at 10 + 80 + 4 = 94 and the third at 94 + 84 = 178.
        const int left = c.x0 + c.tw + 4, step = c.tw + 4;
        // Each label comes right after its panel and at the same corner, so the text ends up on
        // top of the picture.
        const std::vector<PanelRecordingPlatform::Call> expected = {
            {"combinedDepthTexture 0 ", left, c.y0, c.tw, c.th, false},
            {"Depth 0", left, c.y0, 0, 0, false},
            {"combinedDepthTexture 1 ", left + step, c.y0, c.tw, c.th, false},
            {"Depth 1", left + step, c.y0, 0, 0, false},
            {"nearFarTexture 0 ", left, c.y0 + c.th, c.tw, c.th, false},
            {"Stochastic 0", left, c.y0 + c.th, 0, 0, false},
            {"nearFarTexture 1 ", left + step, c.y0 + c.th, c.tw, c.th, false},
            {"Stochastic 1", left + step, c.y0 + c.th, 0, 0, false},
            {"nearFarTexture 2 ", left, c.y0 + 2 * c.th, c.tw, c.th, false},
            {"Stochastic 2", left, c.y0 + 2 * c.th, 0, 0, false},
            {"updateTexture 0 ", c.x0, c.y0, c.tw, c.th, false},
            {"Update 0", c.x0, c.y0, 0, 0, true},
            {"updateTexture 1 ", c.x0, c.y0 + c.th, c.tw, c.th, false},
            {"Update 1", c.x0, c.y0 + c.th, 0, 0, true},
        };
        ASSERT_EQ(recorder.calls.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            const auto &got = recorder.calls[i], &want = expected[i];
            EXPECT_EQ(got.what, want.what) << i;
            EXPECT_EQ(got.x, want.x) << want.what;
            EXPECT_EQ(got.y, want.y) << want.what;
            EXPECT_EQ(got.w, want.w) << want.what;
            EXPECT_EQ(got.h, want.h) << want.what;
            EXPECT_EQ(got.defaultColours, want.defaultColours) << want.what;
        }
        // The textures go before the platform that made them: first the test's own, then the
        // framebuffer's, and the platform's objects last.
        depth.reset();
        fb.InvalidateDeviceObjects();
        recorder.InvalidateDeviceObjects();
    }
}
