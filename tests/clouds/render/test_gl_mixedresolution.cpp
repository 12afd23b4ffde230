// The mixed-resolution compositor on the headless OpenGL platform: the constant record, the frame cycle of
// the stochastic textures, the cube-face ranges, the texture sizes, the passes it chooses, and the depth
// it reduces, against a CPU reference.
#include "clouds/render/mixedresolutioncompositor.h"
#include "clouds/render/tworesframebuffer.h"
#include "mixedresolutionscenes.h"
#include "tests/opengl/gltestfixture.h"
#include "tests/opengl/recordlayout.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using orvel::clouds::MixedResolutionCompositor;
using orvel::clouds::CloudResolveConstants;
using orvel::clouds::MixedResolutionConstants;
using orvel::clouds::TwoResFramebuffer;
using orvel::math::Vector3;
using namespace orvel::crossplatform;
using namespace orvel::test::mixedresolution;

namespace
{
// The helpers form the path most tests take: a CPU depth image becomes a texture (MakeDepth),
// Downscale reduces it into a TwoResFramebuffer, ReadCube brings the result back and
// CountMismatches compares it with the CPU model. The shared compositor keeps a frame counter per
// view id from test to test, so each test uses view ids of its own (1000s, 1100s and so on);
// reusing one would start its cycle at another frame.
class MixedResolutionGL : public orvel::test::GLTest
{
protected:
    // One compositor for the program: building its eighteen programs is the slow part.
    static MixedResolutionCompositor& Compositor()
    {
        // The lambda runs on the first call only, when the fixture's platform already exists.
        // Later tests get the same object with the state earlier ones left in it, including the
        // constants of the last DownscaleDepth.
        static MixedResolutionCompositor* compositor = [] {
            auto* c = new MixedResolutionCompositor;
            c->RestoreDeviceObjects(platform);
            return c;
        }();
        return *compositor;
    }

    // A framebuffer of that resolution on the platform.
    static std::unique_ptr<TwoResFramebuffer> MakeFramebuffer(int resolution)
    {
        auto fb = std::make_unique<TwoResFramebuffer>();
        fb->RestoreDeviceObjects(platform);
        // This sets the size only. The textures are created or resized by the next DownscaleDepth,
        // so a test that inspects them has to call Downscale first.
        fb->SetCubemapResolution(resolution);
        return fb;
    }

    // A single-sample depth texture holding `depth` (rows from the bottom).
    static std::unique_ptr<Texture> MakeDepth(int w, int h, const std::vector<float>& depth)
    {
        std::unique_ptr<Texture> t(platform->CreateTexture("scene depth"));
        t->EnsureTexture2DSizeAndFormat(platform, w, h, D_32_FLOAT, false, false, true);
        // The texture takes w * h values from the vector, so the caller must supply at least that
        // many.
        t->SetTexels(Context(), depth.data(), 0, w * h);
        return t;
    }

    // Copies the texels of a cube texture to the CPU. Callers index them face by face, then row by
    // row: with 16 x 16 faces, texel (3, 5) of face 2 is at 2 * 256 + 5 * 16 + 3 = 595. For a
    // texture with several array elements, low indices such as 7 are in the first face.
    static std::vector<Float4> ReadCube(Texture* t)
    {
        std::vector<Float4> texels((size_t)t->GetTexelCount());
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // be used in a function that returns a vector.
        EXPECT_TRUE(t->CopyToMemory(Context(), texels.data(), 0, (int)texels.size()));
        return texels;
    }

    // DownscaleDepth of the context's view with the weather renderer's usual settings.
    static void Downscale(const ViewStruct& view, Texture* depth, const Viewport* viewports, TwoResFramebuffer* fb,
                          bool depthAware = true, float threshold = 0.0f, bool twoEyes = false,
                          const ViewStruct* view2 = nullptr, bool cubemap = false)
    {
        // The compositor takes the first eye's view from the context, so it must be set before the
        // call. The second eye's view is a parameter, and a one-eyed call passes the same view for
        // both.
        Context().viewStruct = view;
        Compositor().DownscaleDepth(Context(), depth, viewports, view2 ? view2 : &view, fb, kMaxDistance, threshold,
                                    1.5f, twoEyes, cubemap, depthAware, 0.1f);
    }

    // Every texel of the faces' draw ranges of the last call that differs from the reference.
    static int CountMismatches(const MixedResolutionConstants& c, const std::vector<Float4>& combined,
                               const std::vector<float>& depth, int samples, bool reverse, bool twoEyes,
                               int& compared, std::string& first)
    {
        // The faces are square, so the x resolution serves for rows and columns alike.
        const int res = (int)c.targetResolution.x;
        int mismatches = 0;
        compared = 0;
        for (int f = 0; f < 6; ++f)
        {
            // The range is half-open: x and y are the first texel, z and w one past the last. A
            // face out of view holds an inverted range such as (16, 16, 0, 0), for which neither
            // loop runs.
            const uint4 r = c.drawRanges[f];
            for (unsigned y = r.y; y < r.w; ++y)
                for (unsigned x = r.x; x < r.z; ++x)
                {
                    // The model works from the record the shader itself was given, so a wrong
                    // record would mislead both sides equally. The record is checked on its own in
                    // TheRecordHoldsTheViewportResolutionAndThreshold.
                    Texel want = ReferenceTexel(c, f, (int)x, (int)y, depth, samples, reverse, twoEyes);
                    const Float4& got = combined[(size_t)f * res * res + (size_t)y * res + x];
                    ++compared;
                    // Compared without a tolerance: the nearest and farthest values are picked
                    // from the depth image, not computed, so they must come back as the same
                    // floats. A NaN also counts as a mismatch, since it is unequal to everything.
                    if (got.x != want.nearest || got.y != want.farthest || got.z != want.edge ||
                        got.w != want.covered)
                    {
                        // The count goes up for each mismatch, but only the first one is
                        // described, which keeps the failure message short when a whole face is
                        // wrong.
                        if (mismatches++ == 0)
                        {
                            std::ostringstream s;
                            s << "face " << f << " texel (" << x << ", " << y << "): got (" << got.x << ", " << got.y
                              << ", " << got.z << ", " << got.w << "), want (" << want.nearest << ", "
                              << want.farthest << ", " << want.edge << ", " << want.covered << ")";
                            first = s.str();
                        }
                    }
                }
        }
        return mismatches;
    }
};

// Returns the whole file as text. A file that cannot be opened gives an empty string with no error
// here, so the callers check layout.valid before they compare anything.
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Exact equality in the four channels. A NaN texel equals nothing, itself included, so it shows up
// as written or as different rather than passing unnoticed.
bool SameTexel(const Float4& a, const Float4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// The record of the test effect's depth writer.
struct DepthWriteConstants
{
    // Being static, the index takes no room in the record: the bytes uploaded are those of the
    // four floats below.
    static constexpr int bindingIndex = 6;
    float depthValue;
    // Fills the record to 16 bytes, one row of four floats.
    float pad[3];
};

constexpr int kSize = 64;      // full-resolution views are 64 x 64
constexpr int kResolution = 16; // cube faces 16 x 16: a texel is about four pixels

// The standard scene of these tests: a view of ground and sky with a wall in front.
struct Scene
{
    // The view and the CPU copy of the depth stay together because the reference model reads the
    // same pixels that the texture was filled with.
    ViewStruct view;
    std::vector<float> depth;
    std::unique_ptr<Texture> texture;
};

// Builds a square 90-degree view and its depth image. The id becomes the view's id and so selects
// the compositor's frame counter. `reverse` chooses the projection, and with it whether nearer
// means a larger or a smaller depth value.
Scene MakeScene(int id, const Vector3& forward, bool reverse, float wallDistance = 200.0f)
{
    Scene s;
    s.view = MakeView(id, forward, 90.0f, 1.0f, reverse);
    s.depth.assign(kSize * kSize, 0.0f);
    // The wall covers columns 20 to 43 and rows 24 to 39, 24 x 16 of the 64 x 64 pixels, with the
    // upper bounds excluded. Tests that look at its outline or its middle rely on these numbers.
    DrawScene(s.view, s.depth, kSize, 0, kSize, kSize, 20, 24, 44, 40, wallDistance);
    return s;
}
} // namespace

// The C++ record is copied to the GPU as raw bytes, so each member must lie at the offset the
// shader block gives it. A member added, moved or resized on one side only fails here instead of
// shifting the values after it.
TEST_F(MixedResolutionGL, RecordMatchesTheShaderBlock)
{
    const std::string declaration = ReadFile(ORVEL_SOURCE_ROOT "/shaders/mixed_resolution/constants.glsl");
    auto layout = orvel::test::GetBlockLayout(declaration, "MixedResolutionConstants");
    ASSERT_TRUE(layout.valid) << layout.error;
    // The total size is compared as well as the offsets. Array members are looked up as name[0],
    // the form in which GL reports an array. The reserved members have longer names in the shader
    // than in the C++ record, so their pairs have to be written out.
    EXPECT_TRUE(orvel::test::MatchesRecord(
        layout, sizeof(MixedResolutionConstants),
        {{"activeFaces[0]", offsetof(MixedResolutionConstants, activeFaces)},
         {"drawRanges[0]", offsetof(MixedResolutionConstants, drawRanges)},
         {"integerFrustumRanges[0]", offsetof(MixedResolutionConstants, integerFrustumRanges)},
         {"cubeInvViewProj[0]", offsetof(MixedResolutionConstants, cubeInvViewProj)},
         {"mixedResolutionReserved0[0]", offsetof(MixedResolutionConstants, reserved0)},
         {"viewProj", offsetof(MixedResolutionConstants, viewProj)},
         {"viewProj2", offsetof(MixedResolutionConstants, viewProj2)},
         {"mixedResolutionReserved1", offsetof(MixedResolutionConstants, reserved1)},
         {"sampleExtent", offsetof(MixedResolutionConstants, sampleExtent)},
         {"depthToLinFadeDistParams", offsetof(MixedResolutionConstants, depthToLinFadeDistParams)},
         {"viewVector", offsetof(MixedResolutionConstants, viewVector)},
         {"sourceResolution", offsetof(MixedResolutionConstants, sourceResolution)},
         {"viewportSize", offsetof(MixedResolutionConstants, viewportSize)},
         {"targetResolution", offsetof(MixedResolutionConstants, targetResolution)},
         {"mixedResolutionReserved2", offsetof(MixedResolutionConstants, reserved2)},
         {"scale", offsetof(MixedResolutionConstants, scale)},
         {"samplingRange", offsetof(MixedResolutionConstants, samplingRange)},
         {"viewportToTexRegionScaleBias[0]", offsetof(MixedResolutionConstants, viewportToTexRegionScaleBias)},
         {"jitterOffset", offsetof(MixedResolutionConstants, jitterOffset)},
         {"cloudDepthTemporalAlpha", offsetof(MixedResolutionConstants, cloudDepthTemporalAlpha)},
         {"mixedResolutionReserved3", offsetof(MixedResolutionConstants, reserved3)},
         {"thresholdDepth", offsetof(MixedResolutionConstants, thresholdDepth)},
         {"thresholdFraction", offsetof(MixedResolutionConstants, thresholdFraction)}}));
}

TEST_F(MixedResolutionGL, ResolveRecordMatchesTheShaderBlock)
{
    const std::string declaration = ReadFile(ORVEL_SOURCE_ROOT "/shaders/mixed_resolution/resolve_constants.glsl");
    auto layout = orvel::test::GetBlockLayout(declaration, "CloudResolveConstants");
    ASSERT_TRUE(layout.valid) << layout.error;
    using C = CloudResolveConstants;
    // The same check for the second record. A new member needs an entry here as well as in both
    // declarations.
    EXPECT_TRUE(orvel::test::MatchesRecord(layout, sizeof(C),
                                           {{"resolveFaces[0]", offsetof(C, resolveFaces)},
                                            {"resolveRanges[0]", offsetof(C, resolveRanges)},
                                            {"historyRanges[0]", offsetof(C, historyRanges)},
                                            {"amortization", offsetof(C, amortization)},
                                            {"historyScale", offsetof(C, historyScale)},
                                            {"temporalSequence", offsetof(C, temporalSequence)},
                                            {"sampleWeight", offsetof(C, sampleWeight)},
                                            {"resetHistory", offsetof(C, resetHistory)},
                                            {"edgePass", offsetof(C, edgePass)}}));
    // The resolve technique lives in the same effect as the downscaling, so the shared compositor
    // must have loaded it too.
    EXPECT_NE(Compositor().GetEffect()->GetTechniqueByName("resolve"), nullptr);
}

TEST_F(MixedResolutionGL, EveryTechniqueAndPassBuilds)
{
    Effect* e = Compositor().GetEffect();
    ASSERT_NE(e, nullptr);
    // Six techniques with three passes each make the eighteen programs that the shared compositor
    // builds.
    for (const char* t : {"minmax", "downscale_stochastic_compute", "downscale_stochastic_compute_msaa",
                          "downscale_stochastic_two_eyes", "downscale_stochastic_two_eyes_msaa", "direct"})
    {
        EffectTechnique* technique = e->GetTechniqueByName(t);
        ASSERT_NE(technique, nullptr) << t;
        // The first two names are for the two depth directions and the third is for calls that are
        // not depth-aware. They are looked up as strings, so renaming a pass in the shader would
        // otherwise only show when the compositor picks it.
        for (const char* p : {"reverse_depth", "forward_depth", "no_depth"})
            EXPECT_NE(technique->GetPass(p), nullptr) << t << " " << p;
    }
}

// A view's calls run through frames 1, 2, 0 and then 1 again. Each frame has its own jitter offset
// and writes its own stochastic texture, leaving the other two with what earlier frames put there
// for the aggregate to use.
TEST_F(MixedResolutionGL, ThreeCallsOfOneViewCycleTheStochasticTexturesAndJitter)
{
    auto fb = MakeFramebuffer(kResolution);
    Scene scene = MakeScene(1000, Vector3(1.0f, 0.2f, 0.1f), true);
    auto depth = MakeDepth(kSize, kSize, scene.depth);
    Downscale(scene.view, depth.get(), nullptr, fb.get()); // another view id: the depth settles first

    // A new id gets a new counter, while the framebuffer keeps the textures and settled depth of
    // the call above. The cycle therefore starts from its first frame on a scene in which nothing
    // changes.
    scene.view.view_id = 1001;
    // Marked as "not sampled" (z = 0), so the aggregate passes over the marked texels.
    const Float4 marker{9.0f, 9.0f, 0.0f, 9.0f};
    // What one call should show: the index of the texture it writes and the two parts of its
    // jitter. A new view starts at 1, not 0, which is why the list runs 1, 2, 0.
    struct Expected
    {
        int stochastic;
        float jx, jy;
    };
    for (const Expected& e : {Expected{1, -0.4f, -0.3f}, Expected{2, 0.0f, 0.5f}, Expected{0, 0.4f, -0.3f}})
    {
        for (int i = 0; i < 3; ++i)
            platform->ClearTexture(Context(), fb->GetStochasticDepthTexture(i), marker);
        Downscale(scene.view, depth.get(), nullptr, fb.get());
        EXPECT_EQ(Compositor().GetConstants().jitterOffset.x, e.jx);
        EXPECT_EQ(Compositor().GetConstants().jitterOffset.y, e.jy);
        // An unchanged scene: only this frame's stochastic texture is written.
        for (int i = 0; i < 3; ++i)
        {
            // A depth lies between 0 and 1, so a texel the pass wrote cannot equal the marker's 9.
            // The count need only be above zero, because the pass writes just the draw ranges and
            // leaves the rest of the cube marked.
            std::vector<Float4> texels = ReadCube(fb->GetStochasticDepthTexture(i));
            int written = 0;
            for (const Float4& t : texels)
                written += SameTexel(t, marker) ? 0 : 1;
            if (i == e.stochastic)
                EXPECT_GT(written, 0) << "stochastic texture " << i;
            else
                EXPECT_EQ(written, 0) << "stochastic texture " << i << " while " << e.stochastic << " is current";
        }
    }
}

TEST_F(MixedResolutionGL, TwoViewsKeepTheirOwnFrameCounters)
{
    auto fbA = MakeFramebuffer(kResolution), fbB = MakeFramebuffer(kResolution);
    Scene a = MakeScene(1100, Vector3(1.0f, 0.0f, 0.0f), true), b = MakeScene(1101, Vector3(0.0f, 1.0f, 0.0f), true);
    auto depthA = MakeDepth(kSize, kSize, a.depth), depthB = MakeDepth(kSize, kSize, b.depth);
    // Indexed by the frame counter. The three x values differ, so x alone tells which frame a call
    // took.
    const float jitterX[3] = {0.4f, -0.4f, 0.0f};
    struct Step
    {
        bool first;
        int counter;
    };
    // The views alternate unevenly: the first goes through 1, 2, 0, 1 and the second through 1, 2,
    // 0 in between. With one counter for both, the second step would already give frame 2 and
    // fail.
    for (const Step& step : {Step{true, 1}, Step{false, 1}, Step{true, 2}, Step{true, 0}, Step{false, 2},
                             Step{true, 1}, Step{false, 0}})
    {
        if (step.first)
            Downscale(a.view, depthA.get(), nullptr, fbA.get());
        else
            Downscale(b.view, depthB.get(), nullptr, fbB.get());
        EXPECT_EQ(Compositor().GetConstants().jitterOffset.x, jitterX[step.counter]);
    }
}

// A view that draws into a cube-map face, or whose viewport has no area, needs no reduced depth.
// The call must still size the cloud textures 0 and 3, because they are used afterwards, but must
// create no depth texture and must not use up a frame of the jitter cycle.
TEST_F(MixedResolutionGL, CubeMapFacesAndEmptyViewportsSizeOnlyTheCloudTexturesAndDispatchNothing)
{
    struct Case
    {
        const char* what;
        bool cubemap;
        Viewport viewport;
    };
    const Case cases[] = {{"cube-map face", true, Viewport{0, 0, kSize, kSize}},
                          {"zero-wide viewport", false, Viewport{0, 0, 0, kSize}},
                          {"zero-high viewport", false, Viewport{0, 0, kSize, 0}}};
    // A new id for each case, so that none inherits the frame counter of the one before.
    int id = 1200;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto fb = MakeFramebuffer(kResolution);
        // Looking along -y: face 3.
        Scene scene = MakeScene(id++, Vector3(0.0f, -1.0f, 0.0f), true);
        auto depth = MakeDepth(kSize, kSize, scene.depth);
        // Taken before the call, since the shared compositor still holds the constants of
        // whichever call came last.
        const vec2 jitterBefore = Compositor().GetConstants().jitterOffset;
        Downscale(scene.view, depth.get(), &c.viewport, fb.get(), true, 0.0f, false, nullptr, c.cubemap);

        for (int i : {0, 3})
        {
            Texture* t = fb->GetLowResFramebuffer(i);
            ASSERT_TRUE(t->IsValid()) << i;
            EXPECT_EQ(t->GetWidth(), kResolution);
            EXPECT_TRUE(t->IsCubemap());
            // One element, although the call asks for depth awareness. An ordinary depth-aware
            // call gives texture 0 two elements, as
            // TexturesTakeTheirSizeAndFormatAndAreClearedOnlyWhenThatChanges expects.
            EXPECT_EQ(t->GetArraySize(), 1);
            EXPECT_EQ(t->GetFormat(), RGBA_16_FLOAT);
        }
        for (Texture* t : {fb->GetLowResFramebuffer(1), fb->GetLowResFramebuffer(2), fb->GetStochasticDepthTexture(0),
                           fb->GetStochasticDepthTexture(1), fb->GetStochasticDepthTexture(2),
                           fb->GetCombinedDepthTexture(0), fb->GetCombinedDepthTexture(1), fb->GetUpdateTexture(0),
                           fb->GetUpdateTexture(1)})
            EXPECT_FALSE(t->IsValid()) << t->GetName();
        // No frame of the cycle was used.
        EXPECT_EQ(Compositor().GetConstants().jitterOffset.x, jitterBefore.x);
        EXPECT_EQ(Compositor().GetConstants().jitterOffset.y, jitterBefore.y);
        if (c.cubemap)
            for (int f = 0; f < 6; ++f)
            {
                // The range in fractions of the face. A cube-map view fills the face it looks at,
                // so face 3 gets (0, 0, 1, 1) and the other five get zeros, which is an empty
                // range.
                const vec4 r = fb->GetCubeFrustumRange(f);
                const float full = f == 3 ? 1.0f : 0.0f;
                EXPECT_EQ(r.x, 0.0f) << f;
                EXPECT_EQ(r.y, 0.0f) << f;
                EXPECT_EQ(r.z, full) << f;
                EXPECT_EQ(r.w, full) << f;
            }
    }
}

// The projection decides which end of the depth range is near, and depthAware decides whether
// depth is read at all. The same stripes must therefore give (0.7, 0.3) with reversed depth, (0.3,
// 0.7) with ordinary depth and (0, 0) without depth.
TEST_F(MixedResolutionGL, ThePassFollowsDepthAwarenessAndDirection)
{
    // Stripes of two depths, one pixel wide: every footprint sees both.
    struct Case
    {
        bool depthAware, reverse;
        float nearest, farthest, combinedWritten;
    };
    const Case cases[] = {{true, true, 0.7f, 0.3f, 1.0f}, {true, false, 0.3f, 0.7f, 1.0f}, {false, true, 0.0f, 0.0f, 0.0f},
                          {false, false, 0.0f, 0.0f, 0.0f}};
    int id = 1300;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.depthAware ? "depth-aware" : "no depth") + (c.reverse ? ", reversed" : ", ordinary"));
        auto fb = MakeFramebuffer(kResolution);
        ViewStruct view = MakeView(id++, Vector3(1.0f, 0.0f, 0.0f), 90.0f, 1.0f, c.reverse);
        std::vector<float> stripes(kSize * kSize);
        // The index is y * 64 + x and 64 is even, so its parity is that of the column: even
        // columns hold 0.7 and odd ones 0.3 in every row.
        for (int i = 0; i < kSize * kSize; ++i)
            stripes[i] = (i % 2) ? 0.3f : 0.7f;
        auto depth = MakeDepth(kSize, kSize, stripes);
        // The first call sizes the textures; the second is the one observed.
        Downscale(view, depth.get(), nullptr, fb.get(), c.depthAware);
        Texture* combined0 = fb->GetCombinedDepthTexture(0);
        Downscale(view, depth.get(), nullptr, fb.get(), c.depthAware);
        // The two combined textures change places at each depth-aware call: index 0 is the one
        // just written and index 1 is last frame's. A pointer fetched before a call may therefore
        // name the other texture after it, so fetch it again.
        EXPECT_EQ(fb->GetCombinedDepthTexture(0) == combined0, !c.depthAware) << "swapped only with depth";

        // Face 0's middle texel is in view.
        const int middle = (kResolution / 2) * kResolution + kResolution / 2;
        // The frame is recovered from the jitter: only frame 2 has a positive y, and of the other
        // two only frame 0 has a positive x. For (-0.4, -0.3) both tests fail, which leaves frame
        // 1.
        const int counter = Compositor().GetConstants().jitterOffset.y > 0.0f ? 2 : (Compositor().GetConstants().jitterOffset.x > 0.0f ? 0 : 1);
        Float4 s = ReadCube(fb->GetStochasticDepthTexture(counter))[middle];
        EXPECT_EQ(s.x, c.nearest);
        EXPECT_EQ(s.y, c.farthest);
        // z marks a texel that was sampled. It is 1 in the pass without depth too, where both
        // depths are 0.
        EXPECT_EQ(s.z, 1.0f);
        Float4 combined = ReadCube(fb->GetCombinedDepthTexture(0))[middle];
        EXPECT_EQ(combined.w, c.combinedWritten) << "the aggregate runs only with depth";
        if (c.depthAware)
        {
            EXPECT_EQ(combined.x, c.nearest);
            EXPECT_EQ(combined.y, c.farthest);
        }
        else
            EXPECT_TRUE(SameTexel(combined, Float4{})) << "left as cleared";
    }
}

// Checks the values that DownscaleDepth derives, with each expected value worked out here from the
// view, the viewports and the threshold. x, y, w and h are the first eye's rectangle in pixels and
// x2 is the left edge of the second eye's.
TEST_F(MixedResolutionGL, TheRecordHoldsTheViewportResolutionAndThreshold)
{
    struct Case
    {
        const char* what;
        int W, L;
        std::vector<Viewport> viewports; // empty: none given
        bool twoEyes, reverse;
        float threshold;
        int x, y, w, h, x2;
    };
    // With two eyes the list has three viewports: the whole texture first, then one per eye. The
    // expected size is that of one eye, 64 x 64, and not the 128 x 64 of the first entry.
    const Case cases[] = {
        {"no viewport", 64, 48, {}, false, true, 0.0f, 0, 0, 64, 48, 0},
        {"one viewport", 64, 48, {Viewport{8, 4, 48, 40}}, false, true, 500.0f, 8, 4, 48, 40, 8},
        {"two eyes", 128, 64, {Viewport{0, 0, 128, 64}, Viewport{0, 0, 64, 64}, Viewport{64, 0, 64, 64}}, true, false,
         2000.0f, 0, 0, 64, 64, 64},
    };
    int id = 1400;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const float aspect = (float)c.w / (float)c.h;
        ViewStruct view = MakeView(id++, Vector3(1.0f, 0.5f, 0.2f), 75.0f, aspect, c.reverse);
        ViewStruct view2 = MakeView(id++, Vector3(1.0f, 0.45f, 0.2f), 75.0f, aspect, c.reverse);
        // Set after MakeView, so that the record can be shown to carry these very values: x and z
        // come back below as viewVector.
        view.SetScaleOffset(Float4{0.5f, 1.0f, 0.25f, 0.0f});
        auto fb = MakeFramebuffer(kResolution);
        auto depth = MakeDepth(c.W, c.L, std::vector<float>((size_t)c.W * c.L, 0.5f));
        Downscale(view, depth.get(), c.viewports.empty() ? nullptr : c.viewports.data(), fb.get(), true, c.threshold,
                  c.twoEyes, &view2);
        const MixedResolutionConstants& r = Compositor().GetConstants();

        EXPECT_EQ(r.sourceResolution.x, (unsigned)c.W);
        EXPECT_EQ(r.sourceResolution.y, (unsigned)c.L);
        EXPECT_EQ(r.viewportSize.x, (unsigned)c.w);
        EXPECT_EQ(r.viewportSize.y, (unsigned)c.h);
        EXPECT_EQ(r.targetResolution.x, (unsigned)kResolution);
        EXPECT_EQ(r.targetResolution.y, (unsigned)kResolution);
        EXPECT_EQ(r.scale.x, 1u);
        EXPECT_EQ(r.scale.y, 1u);
        // The half pixel moves the origin to a pixel's centre. For the viewport at (8, 4) of 48 x
        // 40 in a 64 x 48 texture this gives 8.5 / 64 = 0.1328 and 4.5 / 48 = 0.09375, with a
        // scale of 0.75 and 0.8333.
        const vec4 eye1((c.x + 0.5f) / c.W, (c.y + 0.5f) / c.L, (float)c.w / c.W, (float)c.h / c.L);
        const vec4 eye2((c.x2 + 0.5f) / c.W, (c.y + 0.5f) / c.L, (float)c.w / c.W, (float)c.h / c.L);
        EXPECT_FLOAT_EQ(r.viewportToTexRegionScaleBias[0].x, eye1.x);
        EXPECT_FLOAT_EQ(r.viewportToTexRegionScaleBias[0].y, eye1.y);
        EXPECT_FLOAT_EQ(r.viewportToTexRegionScaleBias[0].z, eye1.z);
        EXPECT_FLOAT_EQ(r.viewportToTexRegionScaleBias[0].w, eye1.w);
        EXPECT_FLOAT_EQ(r.viewportToTexRegionScaleBias[1].x, eye2.x);
        EXPECT_FLOAT_EQ(r.viewportToTexRegionScaleBias[1].z, eye2.z);

        // k: the angle of a texel over the larger half-angle of the view.
        const float a = std::max(std::atan(1.0f / view.proj.m[0]), std::atan(1.0f / view.proj.m[5]));
        // For example, a half-angle of 45 degrees is 0.785, so k is 0.0985 / 0.785 = 0.125. Times
        // the 1.5 that Downscale passes, the sampling range is 0.188.
        const float k = (1.5757964f / kResolution) / a;
        EXPECT_FLOAT_EQ(r.samplingRange.x, k * 1.5f);
        EXPECT_FLOAT_EQ(r.samplingRange.y, k * 1.5f);
        // The screen runs from -1 to 1. Widening it by the sampling range on each side keeps
        // texels whose centre is just off the screen but whose footprint still reaches onto it.
        EXPECT_FLOAT_EQ(r.sampleExtent.x, -(1.0f + k * 1.5f));
        EXPECT_FLOAT_EQ(r.sampleExtent.w, 1.0f + k * 1.5f);

        EXPECT_EQ(r.thresholdDepth, GetDepthAtDistance(c.threshold, view.proj));
        // A threshold of 0 counts as the minimum of 0.1 m.
        EXPECT_FLOAT_EQ(r.thresholdFraction, std::max(c.threshold, 0.1f) / kMaxDistance);
        const Float4 p = GetDepthToDistanceParameters(view, kMaxDistance);
        EXPECT_EQ(r.depthToLinFadeDistParams.x, p.x);
        EXPECT_EQ(r.depthToLinFadeDistParams.w, p.w);
        EXPECT_EQ(r.viewVector.x, 0.5f);
        EXPECT_EQ(r.viewVector.z, 0.25f);
        EXPECT_EQ(r.cloudDepthTemporalAlpha, 0.1f);

        // Both eyes' centred view-projections, transposed, whatever the depth direction.
        for (int eye = 0; eye < 2; ++eye)
        {
            const ViewStruct& v = eye == 0 ? view : view2;
            // A copy, because the expected matrix of an ordinary projection is built with elements
            // 12 to 15 negated and the view itself must stay as it was passed in.
            orvel::math::Matrix4x4 P = v.proj;
            if (!c.reverse)
                for (int i = 12; i < 16; ++i)
                    P.m[i] = -P.m[i];
            const orvel::math::Matrix4x4 expected = MakeCentredViewProjMatrix(v.view, P);
            const mat4& got = eye == 0 ? r.viewProj : r.viewProj2;
            // The record holds the transpose: element (1, 2) of the expected matrix is found at
            // index 4 * 2 + 1 = 9.
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    EXPECT_EQ(got.m[4 * j + i], expected(i, j)) << "eye " << eye << " (" << i << ", " << j << ")";
        }
        for (int f = 0; f < 6; ++f)
            for (int i = 0; i < 16; ++i)
                EXPECT_EQ(r.cubeInvViewProj[f].m[i], GetCubeInvViewProjMatrix(f, true, false).m[i]);
    }
}

// A texel drawn in an earlier frame may still be needed after the camera has turned away. The
// drawn range of a face therefore covers its present range and those two and three calls back, and
// a face is listed as active as long as that union is not empty.
TEST_F(MixedResolutionGL, DrawRangesAreTheUnionOfThisRangeAndTheLastTwo)
{
    auto fb = MakeFramebuffer(kResolution);
    std::vector<float> far(kSize * kSize, 0.0f);
    auto depth = MakeDepth(kSize, kSize, far);
    // This test's own list of the ranges per face, one entry per call, from which the expected
    // union is built without the compositor's history.
    std::vector<uint4> history[6];
    int call = 0;
    // The camera turns from face to face.
    for (const Vector3& forward : {Vector3(1.0f, 0.1f, 0.0f), Vector3(1.0f, 1.0f, 0.1f), Vector3(0.1f, 1.0f, 0.3f),
                                   Vector3(-1.0f, 0.6f, -0.2f), Vector3(-0.3f, -1.0f, 0.0f)})
    {
        SCOPED_TRACE(call);
        // The same id for all five calls, since they are successive frames of one turning view.
        ViewStruct view = MakeView(1500, forward, 60.0f, 1.0f, true);
        Downscale(view, depth.get(), nullptr, fb.get());
        const MixedResolutionConstants& r = Compositor().GetConstants();
        unsigned active = 0;
        for (int f = 0; f < 6; ++f)
        {
            const uint4 now = fb->GetCubeIntegerFrustumRange(f);
            EXPECT_EQ(r.integerFrustumRanges[f].z, now.z);
            // Pushed before the union is formed, so the entry at index `call` is the present
            // range. At call 3 the loop below reads entries 1 and 0, while at calls 0 and 1 it
            // finds none.
            history[f].push_back(now);
            // The history the call reads is the one before the newest push (the ranges of two and three calls
            // ago); before that it holds the inverted (n, n, 0, 0).
            uint4 want = now;
            for (int back = 2; back <= 3; ++back)
            {
                // The inverted range changes nothing in a union: the minimum with 16 and the
                // maximum with 0 both leave a range inside the face as it is. No separate flag for
                // a missing entry is needed.
                const uint4 old = call >= back ? history[f][call - back] : uint4(kResolution, kResolution, 0, 0);
                want = uint4(std::min(want.x, old.x), std::min(want.y, old.y), std::max(want.z, old.z),
                             std::max(want.w, old.w));
            }
            const uint4 draw = r.drawRanges[f];
            EXPECT_TRUE(draw.x == want.x && draw.y == want.y && draw.z == want.z && draw.w == want.w)
                << "face " << f << ": (" << draw.x << ", " << draw.y << ", " << draw.z << ", " << draw.w << ")";
            EXPECT_EQ(fb->GetDrawRange(f).z, draw.z);
            if (want.z > want.x && want.w > want.y)
            {
                // Active faces are packed at the front in ascending order, so `active` moves on
                // only for a face with something to draw. If only faces 0 and 2 were active,
                // entries 0 and 1 would hold 0 and 2.
                EXPECT_EQ(r.activeFaces[active++].x, (unsigned)f);
            }
        }
        EXPECT_GT(active, 0u);
        ++call;
    }
}

TEST_F(MixedResolutionGL, TexturesTakeTheirSizeAndFormatAndAreClearedOnlyWhenThatChanges)
{
    auto fb = MakeFramebuffer(kResolution);
    Scene scene = MakeScene(1600, Vector3(1.0f, 0.0f, 0.0f), true);
    auto depth = MakeDepth(kSize, kSize, scene.depth);
    Downscale(scene.view, depth.get(), nullptr, fb.get(), true);
    struct Expected
    {
        Texture* texture;
        PixelFormat format;
        int elements;
    };
    // Texture 0 has two array elements because clouds are drawn once in front of a texel's nearest
    // depth and once in front of its farthest. The depth textures need 32-bit floats, since their
    // values are compared exactly elsewhere.
    const Expected expected[] = {
        {fb->GetLowResFramebuffer(0), RGBA_16_FLOAT, 2},     {fb->GetLowResFramebuffer(1), RGBA_16_FLOAT, 1},
        {fb->GetLowResFramebuffer(3), RGBA_16_FLOAT, 1},     {fb->GetCombinedDepthTexture(0), RGBA_32_FLOAT, 1},
        {fb->GetCombinedDepthTexture(1), RGBA_32_FLOAT, 1},  {fb->GetStochasticDepthTexture(2), RGBA_32_FLOAT, 1},
        {fb->GetUpdateTexture(0), RGBA_8_UNORM, 1},          {fb->GetUpdateTexture(1), RGBA_8_UNORM, 1},
    };
    for (const Expected& e : expected)
    {
        ASSERT_TRUE(e.texture->IsValid()) << e.texture->GetName();
        EXPECT_EQ(e.texture->GetWidth(), kResolution) << e.texture->GetName();
        EXPECT_TRUE(e.texture->IsCubemap()) << e.texture->GetName();
        EXPECT_EQ(e.texture->GetArraySize(), e.elements) << e.texture->GetName();
        EXPECT_EQ(e.texture->GetFormat(), e.format) << e.texture->GetName();
    }
    // A new format takes effect at the next call, which clears the texture to "no cloud"...
    fb->SetBufferFormat(RGBA_32_FLOAT);
    Downscale(scene.view, depth.get(), nullptr, fb.get(), true);
    // The texture object survives a change of format or size, so this one pointer serves for the
    // rest of the test.
    Texture* clouds = fb->GetLowResFramebuffer(0);
    EXPECT_EQ(clouds->GetFormat(), RGBA_32_FLOAT);
    for (const Float4& t : ReadCube(clouds))
        ASSERT_TRUE(SameTexel(t, Float4{0.0f, 0.0f, 0.0f, 1.0f}));
    // ...and leaves it alone while the size and format hold.
    const Float4 drawn{0.5f, 0.25f, 0.125f, 0.5f};
    // Stands for clouds a renderer has drawn: a value different from the cleared (0, 0, 0, 1), so
    // that a needless clear would show.
    platform->ClearTexture(Context(), clouds, drawn);
    Downscale(scene.view, depth.get(), nullptr, fb.get(), true);
    EXPECT_TRUE(SameTexel(ReadCube(clouds)[7], drawn));
    // Without depth the cloud texture has one element: resized and cleared.
    Downscale(scene.view, depth.get(), nullptr, fb.get(), false);
    // Going from two elements to one counts as a change of size, so the drawn value must be gone
    // even though the resolution and the format are the same.
    EXPECT_EQ(clouds->GetArraySize(), 1);
    EXPECT_TRUE(SameTexel(ReadCube(clouds)[7], Float4{0.0f, 0.0f, 0.0f, 1.0f}));
}

// When the shaders cannot be loaded, a call must still leave valid, cleared textures and a filled
// record for its callers. With no pass run, the history must not move on either.
TEST_F(MixedResolutionGL, WithoutTheEffectTexturesAreSizedAndTheRecordFilledButNothingRuns)
{
    // Hide the project's shaders while the compositor loads.
    const std::vector<std::string> paths = platform->GetShaderPaths();
    // The loop runs over the copied list, which does not shrink as the platform's own paths are
    // popped and is also what restores them afterwards.
    for (size_t i = 0; i < paths.size(); ++i)
        platform->PopShaderPath();
    // A compositor of its own: the shared one already has its effect, and the other tests need it
    // to keep it.
    MixedResolutionCompositor compositor;
    {
        // The failed load is expected, so its warnings are caught for as long as this scope lasts.
        orvel::test::CaptureWarnings quiet;
        compositor.RestoreDeviceObjects(platform);
    }
    // The paths go back before the assertion below. If it stopped the test first, later tests
    // would find no shaders.
    for (const std::string& p : paths)
        platform->PushShaderPath(p.c_str());
    ASSERT_EQ(compositor.GetEffect(), nullptr);

    auto fb = MakeFramebuffer(kResolution);
    Scene scene = MakeScene(1700, Vector3(1.0f, 0.0f, 0.0f), true);
    auto depth = MakeDepth(kSize, kSize, scene.depth);
    // Written out instead of calling Downscale, because that helper uses the shared compositor.
    Context().viewStruct = scene.view;
    compositor.DownscaleDepth(Context(), depth.get(), nullptr, &scene.view, fb.get(), kMaxDistance, 100.0f, 1.5f, false,
                              false, true, 0.1f);
    EXPECT_TRUE(fb->GetCombinedDepthTexture(0)->IsValid());
    EXPECT_EQ(compositor.GetConstants().sourceResolution.x, (unsigned)kSize);
    for (const Float4& t : ReadCube(fb->GetCombinedDepthTexture(0)))
        ASSERT_TRUE(SameTexel(t, Float4{}));
    // Nor are the ranges pushed into the history.
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(fb->GetLastRange(f).x, (unsigned)kResolution);
}

TEST_F(MixedResolutionGL, NearestAndFarthestDepthMatchTheCpuReferenceExactly)
{
    struct Case
    {
        const char* what;
        Vector3 forward;
        bool reverse;
        float threshold; // metres
    };
    // Between them the cases cover one face filling the view, several faces seen at a slant, both
    // depth directions, and a threshold of 500 m with the wall at 200 m.
    const Case cases[] = {
        {"looking along a face", Vector3(1.0f, 0.0f, 0.0f), true, 0.0f},
        {"oblique", Vector3(0.8f, 0.5f, -0.15f), true, 0.0f},
        {"oblique, ordinary depth", Vector3(0.8f, 0.5f, -0.15f), false, 0.0f},
        {"wall nearer than the threshold", Vector3(-0.3f, 0.9f, -0.1f), true, 500.0f},
    };
    int id = 1800;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto fb = MakeFramebuffer(kResolution);
        Scene scene = MakeScene(id++, c.forward, c.reverse);
        auto depth = MakeDepth(kSize, kSize, scene.depth);
        // The first frame finds every texel changed; the second keeps them: both give the footprint's range.
        for (int frame = 0; frame < 2; ++frame)
        {
            Downscale(scene.view, depth.get(), nullptr, fb.get(), true, c.threshold);
            const MixedResolutionConstants& r = Compositor().GetConstants();
            int compared = 0;
            std::string first;
            const int mismatches = CountMismatches(r, ReadCube(fb->GetCombinedDepthTexture(0)), scene.depth, 1,
                                                   c.reverse, false, compared, first);
            EXPECT_EQ(mismatches, 0) << "frame " << frame << ", first: " << first;
            // Guards the check above: with empty draw ranges nothing would be compared and zero
            // mismatches would mean nothing.
            EXPECT_GT(compared, 200);
        }
        // The wall is in the data: some texel has it nearest and the ground or sky farthest.
        int edges = 0;
        for (const Float4& t : ReadCube(fb->GetCombinedDepthTexture(0)))
            edges += t.z > 0.5f ? 1 : 0;
        EXPECT_GT(edges, 10);
    }
}

// One cube serves both eyes, so a texel's range must cover what its direction hits in either
// image. The wall is placed differently in the two, so a pass that read only one eye, or read both
// at the same place, would not match the reference.
TEST_F(MixedResolutionGL, TwoEyesTakeTheFootprintsOfBoth)
{
    // Two 64 x 64 eyes side by side; the right eye looks a little further left and sees the wall elsewhere.
    const int W = 2 * kSize;
    ViewStruct left = MakeView(1900, Vector3(1.0f, 0.0f, -0.1f), 90.0f, 1.0f, true);
    ViewStruct right = MakeView(1901, Vector3(1.0f, 0.15f, -0.1f), 90.0f, 1.0f, true);
    std::vector<float> depth((size_t)W * kSize);
    // Both eyes are drawn into one image 128 pixels wide, the second shifted by 64 columns. The
    // left wall is in columns 10 to 23 of the image and the right one in 40 to 55 of its half,
    // which are columns 104 to 119.
    DrawScene(left, depth, W, 0, kSize, kSize, 10, 20, 24, 40);
    DrawScene(right, depth, W, kSize, kSize, kSize, 40, 24, 56, 44);
    auto texture = MakeDepth(W, kSize, depth);
    // The first entry is the whole texture; the eyes' own rectangles are the second and third.
    const Viewport viewports[3] = {Viewport{0, 0, W, kSize}, Viewport{0, 0, kSize, kSize}, Viewport{kSize, 0, kSize, kSize}};
    auto fb = MakeFramebuffer(kResolution);
    for (int frame = 0; frame < 2; ++frame)
        Downscale(left, texture.get(), viewports, fb.get(), true, 0.0f, true, &right);
    const MixedResolutionConstants& r = Compositor().GetConstants();
    int compared = 0;
    std::string first;
    EXPECT_EQ(CountMismatches(r, ReadCube(fb->GetCombinedDepthTexture(0)), depth, 1, true, true, compared, first), 0)
        << first;
    EXPECT_GT(compared, 200);
}

TEST_F(MixedResolutionGL, AMultisampledDepthGivesWhatItsSamplesHold)
{
    // The same two rectangles drawn into a four-sample and a single-sample depth texture, each covering
    // whole pixels, so that every sample of a pixel holds the pixel's depth.
    auto write = std::unique_ptr<Effect>(platform->CreateEffect("mixed_resolution_test"));
    ASSERT_NE(write, nullptr);
    ConstantBuffer<DepthWriteConstants> constants;
    constants.RestoreDeviceObjects(platform);
    constants.LinkToEffect(write.get(), "DepthWriteConstants");
    EffectTechnique* technique = write->GetTechniqueByName("write_depth");
    std::unique_ptr<Texture> ms(platform->CreateTexture("multisampled depth")), single(platform->CreateTexture("depth"));
    ms->EnsureTexture2DSizeAndFormat(platform, kSize, kSize, D_32_FLOAT, false, true, true, 4);
    single->EnsureTexture2DSizeAndFormat(platform, kSize, kSize, D_32_FLOAT, false, true, true);
    ASSERT_EQ(ms->GetSampleCount(), 4);
    // A single-sample texture reports 0 samples rather than 1, so code that branches on the count
    // must not test for 1.
    ASSERT_EQ(single->GetSampleCount(), 0);
    for (Texture* t : {ms.get(), single.get()})
    {
        TargetView target{t, -1, 0};
        platform->ActivateRenderTargets(Context(), 0, nullptr, &target);
        // With reversed depth 0 is the far end, so whatever the two rectangles leave uncovered
        // counts as sky.
        platform->ClearTexture(Context(), t, Float4{});
        constants.depthValue = 0.001f; // ground far away
        write->SetConstantBuffer(Context(), &constants);
        platform->DrawQuad(Context(), 0, 32, kSize, 32, write.get(), technique);
        constants.depthValue = 0.005f; // the wall at 200 m
        // The value has changed since the last draw, so the record must be uploaded again; without
        // this the wall would be drawn at the ground's depth.
        write->SetConstantBuffer(Context(), &constants);
        platform->DrawQuad(Context(), 20, 10, 17, 23, write.get(), technique);
        platform->DeactivateRenderTargets(Context());
    }
    ViewStruct view = MakeView(2000, Vector3(0.9f, 0.4f, 0.0f), 90.0f, 1.0f, true);
    auto fbMs = MakeFramebuffer(kResolution), fbSingle = MakeFramebuffer(kResolution);
    for (int frame = 0; frame < 2; ++frame)
    {
        Downscale(view, ms.get(), nullptr, fbMs.get());
        Downscale(view, single.get(), nullptr, fbSingle.get());
    }
    std::vector<Float4> a = ReadCube(fbMs->GetCombinedDepthTexture(0)), b = ReadCube(fbSingle->GetCombinedDepthTexture(0));
    ASSERT_EQ(a.size(), b.size());
    int differing = 0, wall = 0;
    for (size_t i = 0; i < a.size(); ++i)
    {
        differing += SameTexel(a[i], b[i]) ? 0 : 1;
        // Counts texels whose nearest depth is the wall's. Two framebuffers that both missed the
        // drawing would agree perfectly, so equality alone would prove little.
        wall += a[i].x == 0.005f ? 1 : 0;
    }
    EXPECT_EQ(differing, 0);
    EXPECT_GT(wall, 4);
}

TEST_F(MixedResolutionGL, FootprintsTooLargeToReadWholeAreSampledOnAShiftingGrid)
{
    // Four-texel faces under a 64 x 64 view: footprints of about 24 x 24 pixels, read through an 8 x 8 grid
    // that the three frames shift. Every range found lies within the footprint's true range, and the wall,
    // over most of some footprints, is found.
    const int res = 4;
    auto fb = MakeFramebuffer(res);
    Scene scene = MakeScene(2100, Vector3(1.0f, 0.0f, 0.0f), true);
    auto depth = MakeDepth(kSize, kSize, scene.depth);
    // The depth the wall has in this projection, used for an exact comparison with what the pass
    // found.
    const float wall = GetDepthAtDistance(200.0f, scene.view.proj);
    int withWall = 0;
    for (int frame = 0; frame < 3; ++frame)
    {
        Downscale(scene.view, depth.get(), nullptr, fb.get());
        const MixedResolutionConstants& r = Compositor().GetConstants();
        std::vector<Float4> combined = ReadCube(fb->GetCombinedDepthTexture(0));
        // Reset in each frame, so the check after the loop speaks of the third frame alone.
        withWall = 0;
        for (int f = 0; f < 6; ++f)
            for (unsigned y = r.drawRanges[f].y; y < r.drawRanges[f].w; ++y)
                for (unsigned x = r.drawRanges[f].x; x < r.drawRanges[f].z; ++x)
                {
                    const Float4& got = combined[(size_t)f * res * res + y * res + x];
                    const Texel whole = ReferenceTexel(r, f, (int)x, (int)y, scene.depth, 1, true, false);
                    EXPECT_EQ(got.w, whole.covered);
                    // A texel with no footprint on the screen has no range to compare; only its
                    // coverage has to agree.
                    if (got.w == 0.0f)
                        continue;
                    // With reversed depth nearer is larger, so reading part of a footprint can
                    // only give a nearest that is too small or a farthest that is too large. If
                    // the whole footprint spans 0 to 0.005 and the grid misses the wall, 0 to
                    // 0.001 is still accepted, but 0.006 would fail.
                    EXPECT_LE(got.x, whole.nearest) << "face " << f << " (" << x << ", " << y << ")";
                    EXPECT_GE(got.y, whole.farthest) << "face " << f << " (" << x << ", " << y << ")";
                    EXPECT_GE(got.x, got.y);
                    withWall += got.x == wall ? 1 : 0;
                }
    }
    EXPECT_GT(withWall, 0);
}

namespace
{
// The record of the test effect's cloud medium.
struct UpsampleTestConstants
{
    static constexpr int bindingIndex = 5;
    float invViewProj[16];
    float depthToDistanceParameters[4];
    float viewForward[4];
    int sizes[4];
    float maxDistance;
    float nearThreshold;
    // The two distances and this padding make up the last row of 16 bytes. The record is 128 bytes
    // in all: 64 for the matrix and four rows of 16.
    float pad[2];
};

// The build folder's picture folder of the clouds GL tests.
std::string ImageFolder()
{
    // Does nothing if the folder is already there. It must exist before a picture is saved into
    // it.
    std::filesystem::create_directories(ORVEL_TEST_IMAGE_DIR);
    return ORVEL_TEST_IMAGE_DIR;
}

// While Compare runs, `mean` holds the sum of the errors; it becomes the mean only at the end.
struct ErrorStats
{
    double mean = 0.0, max = 0.0;
    int pixels = 0;
};

// Mean and largest absolute difference (over the four channels) on the pixels where `select` holds.
template <class F>
ErrorStats Compare(const std::vector<Float4>& a, const std::vector<Float4>& b, F select)
{
    ErrorStats s;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            if (!select(x, y))
                continue;
            const Float4 &p = a[(size_t)y * kSize + x], &q = b[(size_t)y * kSize + x];
            // A pixel's error is that of its worst channel, not an average: differences of 0.01,
            // 0.02, 0 and 0.05 count as 0.05.
            const double e = std::max({std::fabs(p.x - q.x), std::fabs(p.y - q.y), std::fabs(p.z - q.z),
                                       std::fabs(p.w - q.w)});
            s.mean += e;
            s.max = std::max(s.max, e);
            ++s.pixels;
        }
    // Avoids dividing by zero when `select` picks no pixel. The result is then all zeros, which
    // looks like a perfect match, so callers that set limits on the error should check `pixels` as
    // well.
    if (s.pixels)
        s.mean /= s.pixels;
    return s;
}
} // namespace

// The upsampling finds a direction's face and a face point's direction by selects rather than the cube's
// branches: the same face and the same bits of every coordinate, also on the cube's edges and corners, past
// a face's border (where taps are carried onto the next face) and for 0 and directions that are not finite.
TEST_F(MixedResolutionGL, FaceLookupsBySelectsAreTheCubesOwn)
{
    std::unique_ptr<Effect> effect(platform->CreateEffect("mixed_resolution_test"));
    ASSERT_NE(effect, nullptr);
    DeviceContext& ctx = Context();
    std::unique_ptr<Texture> result(platform->CreateTexture("cube selects"));
    result->EnsureTexture2DSizeAndFormat(platform, 64, 64, RGBA_32_FLOAT, true);
    effect->SetUnorderedAccessView(ctx, "result", result.get());
    effect->Apply(ctx, effect->GetTechniqueByName("cube_selects"), 0);
    // 8 x 8 groups for 64 x 64 texels, so a group has 8 x 8 of them to fill.
    platform->DispatchCompute(ctx, 8, 8, 1);
    effect->UnbindTextures(ctx);
    effect->Unapply(ctx);
    std::vector<Float4> counts(64 * 64);
    ASSERT_TRUE(result->CopyToMemory(ctx, counts.data(), 0, 64 * 64));
    double mismatches = 0.0;
    for (const Float4& c : counts)
    {
        // The shader writes 1 into w for a point it has checked. Without this a dispatch that did
        // nothing could leave zeros, which would read as no mismatches.
        ASSERT_EQ(c.w, 1.0f) << "every point was checked";
        mismatches += c.x;
    }
    EXPECT_EQ(mismatches, 0.0);
}

TEST_F(MixedResolutionGL, DepthAwareUpsamplingKeepsAnObjectsEdgeSharp)
{
    // Clouds of a shell from 1 km to 10 km drawn at 16 x 16 texels per face in front of the nearest and the
    // farthest depth of every texel, composited over a 64 x 64 view of ground, sky and a wall at 2 km (the
    // horizon well above it), against the same medium computed for every pixel.
    auto fb = MakeFramebuffer(kResolution);
    // Set before the first Downscale, which gives the textures their format. Full floats keep the
    // rounding of 16-bit storage out of the errors measured below.
    fb->SetBufferFormat(RGBA_32_FLOAT);
    Scene scene = MakeScene(2200, Vector3(0.8f, 0.5f, -0.4f), true, 2000.0f);
    auto depth = MakeDepth(kSize, kSize, scene.depth);
    for (int frame = 0; frame < 2; ++frame)
        Downscale(scene.view, depth.get(), nullptr, fb.get());

    std::unique_ptr<Effect> effect(platform->CreateEffect("mixed_resolution_test"));
    ASSERT_NE(effect, nullptr);
    ConstantBuffer<UpsampleTestConstants> constants;
    constants.RestoreDeviceObjects(platform);
    constants.LinkToEffect(effect.get(), "UpsampleTestConstants");
    for (int i = 0; i < 16; ++i)
        constants.invViewProj[i] = scene.view.invViewProj.m[i];
    const Float4 p = GetDepthToDistanceParameters(scene.view, kMaxDistance);
    const float params[4] = {p.x, p.y, p.z, p.w};
    std::copy(params, params + 4, constants.depthToDistanceParameters);
    // The camera looks along the negative z axis of its own space, so its forward direction in the
    // world is minus the third column of the view matrix.
    constants.viewForward[0] = -scene.view.view(0, 2);
    constants.viewForward[1] = -scene.view.view(1, 2);
    constants.viewForward[2] = -scene.view.view(2, 2);
    constants.sizes[0] = constants.sizes[1] = kSize;
    constants.maxDistance = kMaxDistance;
    constants.nearThreshold = 0.0f;
    DeviceContext& ctx = Context();
    effect->SetConstantBuffer(ctx, &constants);

    // The cloud layers a renderer would draw.
    effect->SetTexture(ctx, "nearFarDepth", fb->GetCombinedDepthTexture(0));
    // Written as an output here and read as an input by the upsampling below. It has to be unbound
    // in between, or it would be bound for both at once.
    effect->SetUnorderedAccessView(ctx, "cloudLayers", fb->GetLowResFramebuffer(0));
    effect->Apply(ctx, effect->GetTechniqueByName("cloud_layers"), 0);
    // 16 / 8 = 2 groups each way for a face, and six in depth for the six faces.
    platform->DispatchCompute(ctx, kResolution / 8, kResolution / 8, 6);
    effect->UnbindTextures(ctx);
    effect->Unapply(ctx);

    std::vector<Float4> images[3];
    // Each name is used as a technique, a texture name and part of a picture's file name. The
    // order matters too: images[0] is the reference and the other two are measured against it.
    const char* names[3] = {"reference", "depth_aware", "bilinear"};
    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<Texture> result(platform->CreateTexture(names[i]));
        result->EnsureTexture2DSizeAndFormat(platform, kSize, kSize, RGBA_32_FLOAT, true);
        // The effect was unapplied after the previous dispatch, so the constants and textures are
        // bound again for each technique.
        effect->SetConstantBuffer(ctx, &constants);
        effect->SetTexture(ctx, "sceneDepth", depth.get());
        effect->SetTexture(ctx, "cloudLayers", fb->GetLowResFramebuffer(0));
        effect->SetTexture(ctx, "nearFarDepth", fb->GetCombinedDepthTexture(0));
        effect->SetUnorderedAccessView(ctx, "result", result.get());
        effect->Apply(ctx, effect->GetTechniqueByName(names[i]), 0);
        platform->DispatchCompute(ctx, kSize / 8, kSize / 8, 1);
        effect->UnbindTextures(ctx);
        effect->Unapply(ctx);
        images[i].resize(kSize * kSize);
        ASSERT_TRUE(result->CopyToMemory(ctx, images[i].data(), 0, kSize * kSize));
        platform->SaveTexture(result.get(), (ImageFolder() + "/mixed_resolution_" + names[i] + ".png").c_str(), true);
    }

    auto inWall = [](int x, int y) { return x >= 20 && x < 44 && y >= 24 && y < 40; };
    // Pixels within two pixels of the wall's outline, on either side.
    auto nearEdge = [&](int x, int y) {
        // Looks at the 5 x 5 pixels around this one for any on the other side of the outline.
        // Around the 24 x 16 wall that selects 28 * 20 - 20 * 12 = 320 pixels, well above the 150
        // required below. Only coordinates are compared, so a neighbour outside the image does no
        // harm.
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx)
                if (inWall(x, y) != inWall(x + dx, y + dy))
                    return true;
        return false;
    };
    auto everywhere = [](int, int) { return true; };
    const ErrorStats aware = Compare(images[1], images[0], nearEdge);
    const ErrorStats bilinear = Compare(images[2], images[0], nearEdge);
    const ErrorStats awareAll = Compare(images[1], images[0], everywhere);
    std::cout << "edge pixels " << aware.pixels << ": depth-aware error mean " << aware.mean << " max " << aware.max
              << "; bilinear mean " << bilinear.mean << " max " << bilinear.max << "; depth-aware over the image mean "
              << awareAll.mean << " max " << awareAll.max << std::endl;
    EXPECT_GT(aware.pixels, 150);
    // Measured: edge mean 0.0074, largest 0.040; plain bilinear mean 0.14 (clouds behind the wall bleed onto
    // it); over the whole image the mean is 0.008, the largest error 0.28 in the two rows below the horizon.
    EXPECT_LT(aware.mean, 0.02);
    // The limits leave room above the measured values, about 2.5 times in both the mean and the
    // largest edge error, for differences between drivers.
    EXPECT_LT(aware.max, 0.1);
    // Shows that the scene is hard enough: if plain bilinear sampling did nearly as well, the
    // limits above would say nothing about the use of depth. With the measured means this is 0.14
    // against 5 * 0.0074 = 0.037.
    EXPECT_GT(bilinear.mean, 5.0 * aware.mean);
    // Only the mean is limited over the whole image. The largest error is printed but not checked,
    // because the rows below the horizon exceed the edge limit.
    EXPECT_LT(awareAll.mean, 0.02);
}

// The four flags are, in order: changed, settling, edge and in view. A change sets the first for
// one frame and the second to full, which then falls by a third per frame, because three frames
// must pass before all three stochastic textures hold the new scene.
TEST_F(MixedResolutionGL, UpdateFlagsMarkChangedTexelsAndSettleOverThreeFrames)
{
    auto fb = MakeFramebuffer(kResolution);
    Scene scene = MakeScene(2300, Vector3(1.0f, 0.0f, -0.2f), true);
    auto depth = MakeDepth(kSize, kSize, scene.depth);
    // Texel (x, y) of face 0 and its update flags as unorm bytes.
    auto flags = [&](int x, int y) {
        // Reads a single texel. The index has no face term because face 0 comes first.
        uint8_t texel[4] = {};
        fb->GetUpdateTexture(0)->CopyToMemory(Context(), texel, y * kResolution + x, 1);
        return std::vector<int>{texel[0], texel[1], texel[2], texel[3]};
    };
    Downscale(scene.view, depth.get(), nullptr, fb.get());
    // Everything in view is new: changed, settling, in view; the middle of the wall is no edge.
    EXPECT_EQ(flags(8, 8), (std::vector<int>{255, 255, 0, 255}));
    for (int frame = 0; frame < 3; ++frame)
        Downscale(scene.view, depth.get(), nullptr, fb.get());
    EXPECT_EQ(flags(8, 8), (std::vector<int>{0, 0, 0, 255})) << "settled";

    // The wall moves from 200 m to 300 m: its texels change, then settle a third at a time.
    std::vector<float> moved = scene.depth;
    // These must be the very floats that the scene was drawn with, since the loop below finds the
    // wall's pixels by exact equality.
    const float oldWall = GetDepthAtDistance(200.0f, scene.view.proj), newWall = GetDepthAtDistance(300.0f, scene.view.proj);
    for (float& d : moved)
        if (d == oldWall)
            d = newWall;
    depth->SetTexels(Context(), moved.data(), 0, kSize * kSize);
    // Thirds of 255: 255, then 170, 85 and 0. The frame that sees the change is the first of the
    // four.
    const int settling[4] = {255, 170, 85, 0};
    for (int frame = 0; frame < 4; ++frame)
    {
        Downscale(scene.view, depth.get(), nullptr, fb.get());
        const std::vector<int> f = flags(8, 8);
        EXPECT_EQ(f[0], frame == 0 ? 255 : 0) << "frame " << frame;
        EXPECT_EQ(f[1], settling[frame]) << "frame " << frame;
        EXPECT_EQ(f[3], 255);
    }
    // The combined depth took the new wall at once.
    const Float4 c = ReadCube(fb->GetCombinedDepthTexture(0))[8 * kResolution + 8];
    // Both ends are exactly the new wall. If the range had been blended with the old one, or still
    // took in a stochastic texture from before the move, the nearer 200 m would have left a larger
    // value in x.
    EXPECT_EQ(c.x, newWall);
    EXPECT_EQ(c.y, newWall);
}

namespace
{
// The stochastic pass writes the combined depth itself; the stand-alone aggregate pass ("minmax") is the
// reference: run on the same stochastic textures, the last frame's combined depth and this frame's update
// flags, it must give the same texels, bit for bit. Frames of a wall that moves a little (an unchanged
// texel, whose range follows at the temporal rate), far (changed texels) and then stays, seen by a camera
// that turns (texels coming into view), in both depth directions.
TEST_F(MixedResolutionGL, TheCombinedDepthIsWhatTheAggregatePassMakesOfTheStochasticTextures)
{
    for (bool reverse : {true, false})
    {
        SCOPED_TRACE(reverse ? "reversed depth" : "ordinary depth");
        auto fb = MakeFramebuffer(kResolution);
        std::unique_ptr<Texture> reference(platform->CreateTexture("aggregate reference"));
        ConstantBuffer<MixedResolutionConstants> constants;
        constants.RestoreDeviceObjects(platform);
        Effect* effect = Compositor().GetEffect();
        ASSERT_NE(effect, nullptr);
        constants.LinkToEffect(effect, "MixedResolutionConstants");
        EffectTechnique* minmax = effect->GetTechniqueByName("minmax");
        ASSERT_NE(minmax, nullptr);
        // One distance per frame. The step from 200 to 204 m is the small move and the step to 320
        // m the large one; the repeats let each settle, the last for four frames so that the cycle
        // of three is passed.
        const float walls[] = {200.0f, 200.0f, 204.0f, 204.0f, 204.0f, 320.0f, 320.0f, 320.0f, 320.0f};
        int blended = 0, compared = 0;
        for (int frame = 0; frame < (int)std::size(walls); ++frame)
        {
            SCOPED_TRACE("frame " + std::to_string(frame));
            // Integer division: frames 0 to 2 look straight ahead, 3 to 5 are turned by 0.02 and 6
            // to 8 by 0.04, so new texels come into view at frames 3 and 6.
            const float turn = 0.02f * float(frame / 3);
            Scene scene = MakeScene(2400 + (reverse ? 0 : 1), Vector3(1.0f, turn, -0.1f), reverse, walls[frame]);
            auto depth = MakeDepth(kSize, kSize, scene.depth);
            Downscale(scene.view, depth.get(), nullptr, fb.get());

            // The cast assigns the record part alone, so the buffer object that goes with it stays
            // as it was created.
            static_cast<MixedResolutionConstants&>(constants) = Compositor().GetConstants();
            // The compositor does not report its frame counter, so it is read off the jitter as in
            // ThePassFollowsDepthAwarenessAndDirection.
            const int counter = constants.jitterOffset.y > 0.0f ? 2 : (constants.jitterOffset.x > 0.0f ? 0 : 1);
            Texture* combined = fb->GetCombinedDepthTexture(0);
            reference->EnsureTextureArraySizeAndFormat(platform, kResolution, kResolution, 1, 1, combined->GetFormat(),
                                                       true, false, true);
            // No depth or flag can be 7, so a texel that still holds it was not reached by the
            // aggregate pass.
            platform->ClearTexture(Context(), reference.get(), Float4{7.0f, 7.0f, 7.0f, 7.0f});
            effect->SetConstantBuffer(Context(), &constants);
            // The three inputs are this frame's texture, the oldest one and the last frame's. With
            // counter 1 they are textures 1, 2 and 0.
            effect->SetTexture(Context(), "sourceTexture1", fb->GetStochasticDepthTexture(counter));
            effect->SetTexture(Context(), "sourceTexture2", fb->GetStochasticDepthTexture((counter + 1) % 3));
            effect->SetTexture(Context(), "sourceTexture3", fb->GetStochasticDepthTexture((counter + 2) % 3));
            // After the call the two combined textures have changed places, so index 1 is last
            // frame's result, the same one the pass under test read.
            effect->SetTexture(Context(), "previousCombinedTexture", fb->GetCombinedDepthTexture(1));
            effect->SetTexture(Context(), "updateTexture", fb->GetUpdateTexture(0));
            effect->SetUnorderedAccessView(Context(), "targetTexture", reference.get());
            effect->Apply(Context(), minmax, reverse ? "reverse_depth" : "forward_depth");
            // The entries share one row of groups, a face's part ending at y + w. The largest end
            // is the number to dispatch: parts of 4 and 3 groups starting at 0 and 4 need 7.
            unsigned groups = 0;
            for (const uint4& e : constants.activeFaces)
                groups = std::max(groups, e.y + e.w);
            platform->DispatchCompute(Context(), (int)groups, 1, 1);
            // The reference is released as an output before it is read back.
            effect->SetUnorderedAccessView(Context(), "targetTexture", nullptr);
            effect->UnbindTextures(Context());
            effect->Unapply(Context());

            const std::vector<Float4> got = ReadCube(combined), want = ReadCube(reference.get());
            const std::vector<Float4> stochastic = ReadCube(fb->GetStochasticDepthTexture(counter));
            ASSERT_EQ(got.size(), want.size());
            int mismatches = 0;
            for (size_t i = 0; i < got.size(); ++i)
            {
                if (SameTexel(want[i], Float4{7.0f, 7.0f, 7.0f, 7.0f}))
                    continue; // outside the draw ranges
                ++compared;
                // The order of the two tests matters: the count goes up only for a texel that
                // differs, and only the first such texel adds a failure message.
                if (!SameTexel(got[i], want[i]) && mismatches++ == 0)
                    ADD_FAILURE() << "texel " << i << ": got (" << got[i].x << ", " << got[i].y << ", " << got[i].z
                                  << ", " << got[i].w << "), the aggregate gives (" << want[i].x << ", " << want[i].y
                                  << ", " << want[i].z << ", " << want[i].w << ")";
                // Counts covered texels whose range is not simply this frame's own sample. If
                // there were none, a pass that just copied the stochastic texture would satisfy
                // the comparison too.
                if (want[i].w > 0.5f && (want[i].x != stochastic[i].x || want[i].y != stochastic[i].y))
                    ++blended;
            }
            EXPECT_EQ(mismatches, 0);
        }
        EXPECT_GT(compared, 500);
        EXPECT_GT(blended, 0) << "some texels' ranges come from earlier frames or the temporal rate";
    }
}
} // namespace
