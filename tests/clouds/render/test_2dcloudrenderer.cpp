// The 2D cloud renderer on the recording platform: its device objects, the detail passes of a frame and
// when they run, the noise upload, the texture cycle and sizes, the render pass per mode and amortization,
// the records the shaders receive, the depth texture's variable, file-borne sizes and the overlay.
#include "cloud2drendererfixture.h"
#include "tests/clouds/volume/fixedsky.h"
#include "clouds/render/tworesframebuffer.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/cubemaths.h"
#include "recording/recordingplatform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;
using namespace orvel::crossplatform;
using orvel::test::RecordedCall;
using orvel::test::RecordingPlatform;
using orvel::test::RecordingTexture;
using orvel::test::Test2DCloudRenderer;

namespace
{
// Collects what is written to std::cerr during its lifetime. The destructor puts the old stream
// buffer back, without which std::cerr would go on writing into a destroyed buffer.
class CaptureWarnings
{
public:
    CaptureWarnings() : previous(std::cerr.rdbuf(buffer.rdbuf())) {}
    ~CaptureWarnings() { std::cerr.rdbuf(previous); }
    std::string Text() const { return buffer.str(); }

private:
    // Must stay declared before `previous`: members are initialised in declaration order, and the
    // initialiser of `previous` hands this buffer to std::cerr.
    std::ostringstream buffer;
    std::streambuf* previous;
};

// The side of a cube face in texels. 32 divides evenly into four groups of 8 threads, so a whole
// face takes 4 * 4 = 16 groups when it is not amortized.
constexpr int kRes = 32;

// Holds a layer, a framebuffer with two cube faces in view, and the sky textures that Render
// passes on. SetUp leaves the renderer without device objects so that a test can look at that
// state first; a test that draws calls Restore itself. The checks then read the platform's log,
// which is usually cleared just before the call under test.
class Renderer2D : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform.DefineEffect("orvel_clouds_2d", {{"", "clouds_2d_cubemap", {"depth", "no_depth"}, true},
                                                  {"", "clouds_2d_quad", {"depth", "no_depth"}, true},
                                                  {"", "clouds_2d_fill", {"depth", "no_depth"}, true},
                                                  {"", "detail_density", {"main"}},
                                                  {"", "detail_lighting", {"main"}},
                                                  {"", "coverage", {"main"}},
                                                  {"", "show_detail_texture", {"main"}}});
        test::Make2DLayer(keyframer);
        renderer.SetMaxFadeAltitudeKm(60.0f);
        // The framebuffer gets its device objects and resolution before its textures are fetched
        // and shaped. Texture 3 is the one the layer is drawn into, and update texture 0 is read
        // by the pass.
        framebuffer.RestoreDeviceObjects(&platform);
        framebuffer.SetCubemapResolution(kRes);
        Shape(framebuffer.GetLowResFramebuffer(3), kRes, RGBA_16_FLOAT, 1, true);
        Shape(framebuffer.GetUpdateTexture(0), kRes, RGBA_8_UNORM, 1, true);
        // The view looks up; the zenith face is whole, the +x face half seen.
        framebuffer.SetCubeFrustumRange(4, vec4(0.0f, 0.0f, 1.0f, 1.0f));
        // Half the width and a quarter of the height of the face, so that a dispatch sized for
        // whole faces would give a different group count from one sized for the range.
        framebuffer.SetCubeFrustumRange(0, vec4(0.0f, 0.0f, 0.5f, 0.25f));
        ViewStruct& v = Context().viewStruct;
        Camera camera;
        camera.SetPosition(math::Vector3(0.0f, 0.0f, 2.0f));
        camera.LookInDirection(math::Vector3(1.0f, 0.0f, 0.5f), math::Vector3(0.0f, 0.0f, 1.0f));
        v.view = camera.MakeViewMatrix();
        v.proj = Camera::MakeDepthReversedProjectionMatrix(1.2f, 0.9f, 0.5f, 200000.0f);
        // Called after view and projection are set, because the record test compares against the
        // inverse matrix held in this view.
        v.Init();
        fadeTextures.loss = platform.CreateTexture("loss");
        scattering.texture = platform.CreateTexture("inscatter");
        // A mark in the matrix, so that the comparison of the record's scattering matrix does not
        // pass on a matrix left at its defaults.
        scattering.matrix.m[0] = 7.0f;
    }
    // The fixture created these two textures, so it deletes them itself, after the renderer has
    // let go of its device objects and while the platform still exists.
    void TearDown() override
    {
        renderer.InvalidateDeviceObjects();
        delete fadeTextures.loss;
        delete scattering.texture;
    }

    // The cast is unchecked, so the texture must come from the recording platform.
    static void Shape(Texture* t, int side, PixelFormat f, int samples = 1, bool cube = false)
    {
        static_cast<RecordingTexture*>(t)->SetShape(side, side, f, samples, 1, 1, cube);
    }
    DeviceContext& Context() { return platform.GetImmediateContext(); }

    // Restores the renderer and names its four textures so that the log tells them apart.
    void Restore()
    {
        renderer.RestoreDeviceObjects(&platform);
        NameTextures();
    }
    // RestoreDeviceObjects gives all four textures the same name, "Clouds 2D", so this has to run
    // again after each restore whose log is read by texture name. The pointers are null before a
    // restore and after InvalidateDeviceObjects.
    void NameTextures()
    {
        renderer.coverageTexture->SetName("coverage");
        renderer.imageTexture->SetName("image");
        renderer.noiseTexture->SetName("noise");
        renderer.detailDensityTexture->SetName("detail density");
    }
    // Returns whether the layer counts as drawn. The render factor 0.25 is what the record test
    // expects to find again, and `v` is the region of the view as (x, y, width, height).
    bool Render(ZenthraRenderMode mode = ZenthraRenderMode(0), Texture* depth = nullptr, vec4 v = vec4(0, 0, 1, 1))
    {
        return renderer.Render(Context(), 0.25f, mode, NearFarPass::FAR, depth, &scattering, false, v, amortization,
                               &framebuffer, &fadeTextures);
    }
    // Technique and pass of every Apply since the log was cleared.
    std::vector<std::string> Applies()
    {
        std::vector<std::string> out;
        for (const RecordedCall* c : platform.Log().All("Effect::Apply"))
            out.push_back(c->args[2] + "/" + c->args[3]);
        return out;
    }
    // The contents of the constant buffer of that name as last bound since the log was cleared. A
    // record never bound fails the test and comes back value-initialised. If the sizes differ, the
    // smaller one is copied, so a mismatch is reported without reading or writing past either end.
    template <class T> T LastRecord(const std::string& name)
    {
        T record{};
        const RecordedCall* last = nullptr;
        for (const RecordedCall* c : platform.Log().All("Effect::SetConstantBuffer"))
            if (c->args.size() > 1 && c->args[1] == name)
                last = c;
        EXPECT_NE(last, nullptr) << name << " was never bound";
        if (last)
        {
            EXPECT_EQ(last->bytes.size(), sizeof(T));
            std::memcpy(static_cast<void*>(&record), last->bytes.data(), std::min(sizeof(T), last->bytes.size()));
        }
        return record;
    }
    // The texture bound last to a variable of the 2D effect ("" when none).
    std::string LastBound(const std::string& variable)
    {
        std::string name;
        for (const RecordedCall* c : platform.Log().All("Effect::SetTexture"))
            if (c->args[1] == variable)
                name = c->args[2];
        return name;
    }

    // The order of the members matters: they are destroyed from the last to the first, so the
    // platform outlives whatever was created on it, and the keyframer outlives the renderer that
    // points to it.
    RecordingPlatform platform;
    CloudKeyframer keyframer{nullptr, true};
    Test2DCloudRenderer renderer{&keyframer, nullptr};
    TwoResFramebuffer framebuffer;
    AmortizationStruct amortization;
    sky::LocalFadeTextures fadeTextures;
    sky::ScatteringVolume scattering;
};
} // namespace

TEST_F(Renderer2D, RestoreLoadsTheEffectLinksTheRecordsAndMakesTheTextures)
{
    // The call without a platform must do nothing: a single build request is expected in the log
    // after both calls.
    Base2DCloudRenderer::EnsureEffectsAreBuilt(nullptr);
    Base2DCloudRenderer::EnsureEffectsAreBuilt(&platform);
    EXPECT_EQ(platform.Log().Lines("Platform::EnsureEffectIsBuilt"),
              std::vector<std::string>{"Platform::EnsureEffectIsBuilt(orvel_clouds_2d)"});

    renderer.RestoreDeviceObjects(&platform);
    ASSERT_NE(renderer.effect2D, nullptr);
    EXPECT_FALSE(renderer.recompileNeeded);
    // The three records, linked under their names at their registers.
    std::vector<std::string> links;
    // Other effects may link buffers too, so the links are filtered by effect. Each is kept as
    // name and register, for example "Cloud2DConstants:11", and looked up without regard to order.
    for (const RecordedCall* c : platform.Log().All("ConstantBuffer::LinkToEffect"))
        if (c->args[0] == "orvel_clouds_2d")
            links.push_back(c->args[1] + ":" + c->args[2]);
    for (const char* expected : {"Cloud2DConstants:11", "Detail2DConstants:13", "CloudStaticConstants:12"})
        EXPECT_NE(std::find(links.begin(), links.end(), expected), links.end()) << expected;
    // Only the fill technique lets its dispatches overlap.
    for (const char* t : {"clouds_2d_cubemap", "clouds_2d_quad", "clouds_2d_fill", "detail_density", "coverage"})
        EXPECT_EQ(renderer.effect2D->GetTechniqueByName(t)->shouldFenceOutputs(), std::string(t) != "clouds_2d_fill")
            << t;
    for (Texture* t : {renderer.coverageTexture, renderer.imageTexture, renderer.noiseTexture,
                       renderer.detailDensityTexture})
    {
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetName(), "Clouds 2D");
        EXPECT_FALSE(t->IsValid()) << "sized where first used";
    }
    for (int f = 0; f < 6; ++f)
    {
        float expected[16];
        GetCubeInvViewProjMatrix(expected, f, true, false);
        // The renderer keeps the negated matrix. A shader that divides by w gets the same point
        // from either sign, but a direction taken without that divide would be reversed, so the
        // sign is checked element by element.
        for (int e = 0; e < 16; ++e)
            ASSERT_EQ(renderer.cloudStaticConstants.cubeInvViewProj[f].m[e], -expected[e]) << f << "," << e;
    }

    // Comparing the count of live effects shows that the effect was really destroyed and not
    // merely that the pointer was dropped.
    const int effectsBefore = platform.LiveObjects("Effect");
    renderer.InvalidateDeviceObjects();
    EXPECT_EQ(renderer.effect2D, nullptr);
    EXPECT_EQ(renderer.coverageTexture, nullptr);
    EXPECT_EQ(renderer.detailDensityTexture, nullptr);
    EXPECT_LT(platform.LiveObjects("Effect"), effectsBefore);
}

TEST_F(Renderer2D, WithoutAPlatformNothingLoadsAndTheRecompileWaits)
{
    // With no platform the request cannot be carried out, so it has to stay pending through
    // RecompileShaders and a whole frame update instead of being forgotten.
    renderer.Recompile();
    EXPECT_TRUE(renderer.recompileNeeded);
    EXPECT_EQ(renderer.effect2D, nullptr);
    renderer.RecompileShaders();
    renderer.PreRenderUpdate(Context(), 0.0f);
    EXPECT_TRUE(renderer.recompileNeeded);
    EXPECT_FALSE(Render()) << "nothing to draw with";
    EXPECT_EQ(platform.Log().Count("Platform::DispatchCompute"), 0);
    // Once a platform is given, the next frame loads the effect.
    Restore();
    EXPECT_FALSE(renderer.recompileNeeded);
}

TEST_F(Renderer2D, AFrameSizesTheTexturesAndRunsTheThreeDetailPassesInOrder)
{
    Restore();
    // Leaves the calls made by the restore out of the lists checked below.
    platform.Log().Clear();
    renderer.PreRenderUpdate(Context(), 0.0f);

    // Texture sizes: (name, w, l, format, computable, render target).
    std::vector<std::string> sized;
    for (const RecordedCall* c : platform.Log().All("Texture::EnsureTexture2DSizeAndFormat"))
        sized.push_back(c->args[0] + " " + c->args[1] + "x" + c->args[2] + " " + c->args[3] + " " + c->args[4] +
                        " " + c->args[5]);
    // The sides come from different settings: coverage follows the cloud grid, noise the
    // edge-noise frequency, and the two detail textures the edge-noise texture size. The noise is
    // uploaded and not drawn, so it is the one that is no render target.
    EXPECT_EQ(sized, (std::vector<std::string>{"coverage 16x16 43 true true", "noise 4x4 12 false false",
                                                "detail density 16x16 43 false true", "image 16x16 12 false true"}));

    // The order matters because the lighting pass reads the detail density that the first pass has
    // just drawn.
    EXPECT_EQ(Applies(), (std::vector<std::string>{"detail_density/main", "detail_lighting/main", "coverage/main"}));
    std::vector<std::string> targets;
    for (const RecordedCall* c : platform.Log().All("Texture::ActivateRenderTarget"))
        targets.push_back(c->args[0]);
    // One target for each pass, in the order of the passes: density, lighting into the image, then
    // coverage.
    EXPECT_EQ(targets, (std::vector<std::string>{"detail density", "image", "coverage"}));
    EXPECT_EQ(platform.Log().Count("Platform::DrawQuad"), 3);
    // What each pass reads.
    std::vector<std::string> bound;
    for (const RecordedCall* c : platform.Log().All("Effect::SetTexture"))
        bound.push_back(c->args[1] + "=" + c->args[2]);
    // One texture is read in each pass. The second entry is the target of the first pass, which is
    // why the two cannot change places.
    EXPECT_EQ(bound, (std::vector<std::string>{"imageTexture=noise", "imageTexture=detail density",
                                                "noiseTexture=noise"}));
    std::vector<std::string> profiled;
    for (const RecordedCall* c : platform.Log().All("Profiler::Begin"))
        profiled.push_back(c->args[0]);
    EXPECT_EQ(profiled, (std::vector<std::string>{"Base2DCloudRenderer::EnsureTexturesAreUpToDate",
                                                   "Base2DCloudRenderer::RenderDetailTexture", "detail_density",
                                                   "detail_lighting", "coverage"}));

    const CloudKeyframe& k = keyframer.GetInterpolatedKeyframe();
    // The record as bound last, after the three passes. The literal values below belong to the
    // layer the fixture makes, so a change to that layer has to be followed here; the others are
    // compared with the keyframer itself.
    const Detail2DConstants d = LastRecord<Detail2DConstants>("Detail2DConstants");
    EXPECT_EQ(d.edgeNoisePersistence, keyframer.GetEdgeNoisePersistence());
    EXPECT_EQ(d.edgeNoiseOctaves, keyframer.GetEdgeNoiseOctaves());
    EXPECT_EQ(d.cloudiness, 0.6f);
    EXPECT_EQ(d.persistence, k.persistence);
    EXPECT_EQ(d.diffusivity, k.diffusivity);
    EXPECT_EQ(d.upperDensity, k.upperDensity);
    EXPECT_EQ(d.noisePeriod, 4.0f / float(keyframer.GetCloudProperties().GetNoiseResolution()));
    EXPECT_EQ(d.edgeNoiseTextureSize, 16.0f);
    EXPECT_EQ(d.detailLevel, 0.75f);
    EXPECT_FLOAT_EQ(d.edgeSharpness5, 5.0f * k.edgeSharpness);
}

TEST_F(Renderer2D, TheNoiseIsUploadedOncePerSizeChange)
{
    Restore();
    // Frequency and number of uploads for consecutive frames. The repeated rows show that an
    // unchanged size keeps the noise already in the texture.
    const int uploadsByFrame[][2] = {{4, 1}, {4, 0}, {8, 1}, {8, 0}};
    for (const auto& [frequency, uploads] : uploadsByFrame)
    {
        keyframer.SetEdgeNoiseFrequency(frequency);
        platform.Log().Clear();
        renderer.PreRenderUpdate(Context(), 0.0f);
        const auto calls = platform.Log().All("Texture::SetTexels");
        ASSERT_EQ(int(calls.size()), uploads) << "frequency " << frequency;
        if (uploads)
        {
            EXPECT_EQ(calls[0]->args, (std::vector<std::string>{"noise", "0", std::to_string(frequency * frequency)}));
            // Random values: not all equal.
            const auto& bytes = calls[0]->bytes;
            // Four bytes for each texel: 4 * 16 = 64 bytes at frequency 4 and 256 at frequency 8.
            ASSERT_EQ(bytes.size(), size_t(4 * frequency * frequency));
            // Counts the bytes equal to the first one; if that were the whole buffer the noise
            // would be constant.
            EXPECT_NE(std::count(bytes.begin(), bytes.end(), bytes[0]), long(bytes.size()));
        }
    }
}

TEST_F(Renderer2D, TheDetailPassesRunOnlyWhenWhatTheyDrawChanges)
{
    Restore();
    // Per frame: a change before it, and whether the three passes run. A layer without cloud (cloudiness 0
    // or below) is drawn once like any other.
    enum Change
    {
        NONE,
        CLOUDINESS_NONE,
        CLOUDINESS_SOME,
        PERSISTENCE,
        GRID,
        RESTORE
    };
    const struct
    {
        // Each frame starts from the state the one before it left, so a NONE row asks whether the
        // last change was drawn once and then remembered. The first row draws because the round
        // begins with a restore.
        Change change;
        bool passes;
    } frames[] = {{NONE, true},        {NONE, false},  {CLOUDINESS_NONE, true}, {NONE, false}, {CLOUDINESS_SOME, true},
                  {PERSISTENCE, true}, {NONE, false},  {GRID, true},            {NONE, false}, {RESTORE, true},
                  {NONE, false}};
    // Kept outside the loop because the keyframer keeps its grid between rounds. The first round
    // goes from 16 to 32 and the second from 32 to 64; starting again at 16 would set 32 a second
    // time, change nothing, and leave the GRID frame without its passes.
    int side = 16;
    for (float none : {0.0f, -0.5f})
    {
        SCOPED_TRACE(none);
        renderer.RestoreDeviceObjects(&platform);
        keyframer.GetInterpolatedKeyframe().cloudiness = 0.4f;
        for (size_t i = 0; i < std::size(frames); ++i)
        {
            switch (frames[i].change)
            {
            case CLOUDINESS_NONE:
                keyframer.GetInterpolatedKeyframe().cloudiness = none;
                break;
            case CLOUDINESS_SOME:
                keyframer.GetInterpolatedKeyframe().cloudiness = 0.4f;
                break;
            case PERSISTENCE:
                keyframer.SetEdgeNoisePersistence(keyframer.GetEdgeNoisePersistence() * 0.5f);
                break;
            case GRID:
                // The coverage texture is made anew at the new size (its contents lost); the record is unchanged.
                side *= 2;
                keyframer.GetCloudGridInterface()->SetGrid(side, side, 2);
                break;
            case RESTORE:
                // New device objects have none of the old contents, so the passes must run
                // although no input changed.
                renderer.RestoreDeviceObjects(&platform);
                break;
            case NONE:
                break;
            }
            // Cleared after the change and before the update, so that a restore made by the change
            // itself is not counted.
            platform.Log().Clear();
            renderer.PreRenderUpdate(Context(), 0.0f);
            // The three passes run together or not at all: a frame with just one or two of them
            // would fail here.
            EXPECT_EQ(Applies().size(), frames[i].passes ? 3u : 0u) << "frame " << i;
        }
    }
}

TEST_F(Renderer2D, TheTextureCycleIndexFollowsTheKeyframer)
{
    Restore();
    // Steps of the keyframer's cycle (backward negative) and the index that follows, 0 to 2.
    const struct
    {
        int steps;
        // The steps add up from row to row: the cycle moves to -1, 1, 4 and 0 from where it
        // started, which gives 2, 1, 1 and 0 modulo 3. The first row needs a modulo that never
        // goes negative, since -1 % 3 is -1 in C++.
        int index;
    } table[] = {{-1, 2}, {+2, 1}, {+3, 1}, {-4, 0}};
    for (const auto& row : table)
    {
        for (int i = 0; i < std::abs(row.steps); ++i)
            row.steps < 0 ? keyframer.CycleTexturesBackward() : keyframer.CycleTexturesForward();
        // One update follows several steps, so the index has to be taken from the keyframer's
        // cycle and not advanced by one per frame.
        renderer.PreRenderUpdate(Context(), 0.0f);
        EXPECT_EQ(renderer.textureCycleIndex, row.index) << "cycle " << keyframer.GetTextureCycle();
    }
}

TEST_F(Renderer2D, AResizedCoverageTextureIsClearedAndItsSizeRecorded)
{
    Restore();
    const struct
    {
        int side;
        bool cleared;
    } frames[] = {{16, true}, {16, false}, {32, true}, {32, false}};
    for (const auto& f : frames)
    {
        keyframer.GetCloudGridInterface()->SetGrid(f.side, f.side, 2);
        platform.Log().Clear();
        renderer.PreRenderUpdate(Context(), 0.0f);
        const auto clears = platform.Log().Lines("Platform::ClearTexture");
        EXPECT_EQ(clears, f.cleared ? std::vector<std::string>{"Platform::ClearTexture(coverage, 0, 0, 0, 0, -1, -1)"}
                                    : std::vector<std::string>{})
            << f.side;
        // The third size stays 1 although the grid is set two cells deep, since the coverage is a
        // flat texture.
        EXPECT_EQ((std::vector<int>(renderer.cloudTextureSize, renderer.cloudTextureSize + 3)),
                  (std::vector<int>{f.side, f.side, 1}));
        EXPECT_EQ(renderer.coverageTexture->GetWidth(), f.side);
    }
}

TEST_F(Renderer2D, WithoutKeyframesTheLayerIsClearedOnceAndNothingDrawn)
{
    // Two ways of having nothing to draw: a keyframer without keyframes, and no keyframer at all.
    // Both renderers are given the fixture's framebuffer.
    CloudKeyframer empty{nullptr, true};
    Test2DCloudRenderer r(&empty, nullptr);
    r.RestoreDeviceObjects(&platform);
    Test2DCloudRenderer none(nullptr, nullptr);
    none.RestoreDeviceObjects(&platform);
    platform.Log().Clear();
    for (int frame = 0; frame < 3; ++frame)
    {
        EXPECT_FALSE(r.Render(Context(), 1.0f, ZenthraRenderMode(0), NearFarPass::FAR, nullptr, &scattering, false,
                              vec4(), amortization, &framebuffer, &fadeTextures));
        EXPECT_FALSE(none.Render(Context(), 1.0f, ZenthraRenderMode(0), NearFarPass::FAR, nullptr, &scattering,
                                 false, vec4(), amortization, &framebuffer, &fadeTextures));
    }
    // Six calls, one clear. The colour is cleared to 0 and the fourth component to 1.
    EXPECT_EQ(platform.Log().Lines("Platform::ClearTexture"),
              std::vector<std::string>{"Platform::ClearTexture(Framebuffer 3 , 0, 0, 0, 1, -1, -1)"});
    EXPECT_EQ(platform.Log().Count("Platform::DispatchCompute"), 0);
    // With keyframes again the layer is drawn, and the next empty frame clears it again.
    Restore();
    EXPECT_TRUE(Render());
    platform.Log().Clear();
    // It was the fixture's renderer that drew in between, not `r`, and yet `r` has to clear again.
    // Whether the layer is clear must therefore be known beyond the single renderer, for instance
    // with the framebuffer they share.
    EXPECT_FALSE(r.Render(Context(), 1.0f, ZenthraRenderMode(0), NearFarPass::FAR, nullptr, &scattering, false,
                          vec4(), amortization, &framebuffer, &fadeTextures));
    EXPECT_EQ(platform.Log().Count("Platform::ClearTexture"), 1);
    // These two renderers are local, so TearDown does not release their device objects.
    r.InvalidateDeviceObjects();
    none.InvalidateDeviceObjects();
}

// A layer drawn once and then left without its effect (a failed recompile) is cleared, once, so that the
// volumetric pass does not read the stale layer.
TEST_F(Renderer2D, WithoutItsEffectTheLayerIsClearedOnceAndNothingDrawn)
{
    Restore();
    EXPECT_TRUE(Render());
    delete renderer.effect2D;
    // Set to null as well as deleted, because TearDown invalidates the renderer and would
    // otherwise meet a dangling pointer.
    renderer.effect2D = nullptr;
    // Cleared after the good frame, so that the one clear expected below belongs to the three
    // frames without an effect.
    platform.Log().Clear();
    for (int frame = 0; frame < 3; ++frame)
        EXPECT_FALSE(Render());
    EXPECT_EQ(platform.Log().Lines("Platform::ClearTexture"),
              std::vector<std::string>{"Platform::ClearTexture(Framebuffer 3 , 0, 0, 0, 1, -1, -1)"});
    EXPECT_EQ(platform.Log().Count("Platform::DispatchCompute"), 0);
}

TEST_F(Renderer2D, ThePassesFollowTheRenderModeAndTheAmortization)
{
    Restore();
    renderer.PreRenderUpdate(Context(), 0.0f);
    const struct
    {
        ZenthraRenderMode mode;
        int amortization;
        // The amortization picks the technique: fill at 1, quad above 1. DEPTH_BLENDING picks the
        // depth pass. CUBEMAP overrides both, as its first row shows: it takes the fill technique
        // at amortization 2 and the depth pass without DEPTH_BLENDING.
        std::vector<std::string> passes;
    } table[] = {
        // Where the main pass draws every texel the edge pass, which would only return, is not dispatched.
        {ZenthraRenderMode(0), 1, {"clouds_2d_fill/no_depth"}},
        {DEPTH_BLENDING, 1, {"clouds_2d_fill/depth"}},
        {ZenthraRenderMode(0), 2, {"clouds_2d_quad/no_depth"}},
        {DEPTH_BLENDING, 3, {"clouds_2d_quad/depth"}},
        {CUBEMAP, 2, {"clouds_2d_fill/depth"}},
        {CUBEMAP | DEPTH_BLENDING, 1, {"clouds_2d_fill/depth"}},
    };
    // Two faces active: the whole zenith face (32 x 32 texels, 4 x 4 groups) and part of face 0, each in the
    // groups of its own range.
    const uint4 r0 = framebuffer.GetCubeIntegerFrustumRange(0);
    // These two conditions make the test meaningful: face 0 must be in view, but not over its
    // whole width, or its range could not be told from a full face.
    ASSERT_GT(r0.z, r0.x);
    ASSERT_LT(r0.z - r0.x, unsigned(kRes));
    // The edge pass of an amortized view runs a thread for each amortization block (the newly seen texels
    // come from a list, which needs the GPU).
    auto dispatchFor = [&](unsigned a) {
        // Rounds up twice, texels to blocks of `a` and then blocks to groups of 8. For 32 texels:
        // a = 1 gives 4 groups, a = 2 gives 16 blocks and 2 groups, a = 3 gives 11 blocks and
        // again 2 groups.
        auto side = [&](unsigned n) { return ((n + a - 1) / a + 7) / 8; };
        // The groups of both faces are added into a single x count, because one dispatch covers
        // the faces together. The zenith face adds 16 groups without amortization and 4 at
        // amortization 2 or 3.
        const unsigned groups = side(r0.z - r0.x) * side(r0.w - r0.y) + side(kRes) * side(kRes);
        return "Platform::DispatchCompute(" + std::to_string(groups) + ", 1, 1)";
    };
    // Checks the helper itself against the formula written out for no amortization, where the
    // zenith face is the constant 16.
    ASSERT_EQ(dispatchFor(1), "Platform::DispatchCompute(" +
                                  std::to_string(((r0.z - r0.x + 7) / 8) * ((r0.w - r0.y + 7) / 8) + 16) + ", 1, 1)");
    for (const auto& row : table)
    {
        SCOPED_TRACE(::testing::Message() << "mode " << unsigned(row.mode) << ", amortization " << row.amortization);
        amortization.setAmortization(row.amortization);
        platform.Log().Clear();
        EXPECT_TRUE(Render(row.mode));
        EXPECT_EQ(Applies(), row.passes);
        const auto dispatches = platform.Log().Lines("Platform::DispatchCompute");
        const bool amortized = row.passes[0].starts_with("clouds_2d_quad");
        // One dispatch for each pass. The fill technique is counted with a block of 1 whatever the
        // amortization of the row, which matters for the cubemap row with amortization 2.
        EXPECT_EQ(dispatches, std::vector<std::string>(row.passes.size(), dispatchFor(amortized ? row.amortization : 1)));
        std::vector<std::string> profiled;
        for (const RecordedCall* c : platform.Log().All("Profiler::Begin"))
            profiled.push_back(c->args[0]);
        EXPECT_EQ(profiled.front(), "2DCloudRenderer");
        const bool main = row.passes[0].starts_with("clouds_2d_fill");
        EXPECT_EQ(std::count(profiled.begin(), profiled.end(), "Main"), main ? 1 : 0);
        // The scope names tell the two paths apart: a row has either "Main" or "Edge", never both.
        EXPECT_EQ(std::count(profiled.begin(), profiled.end(), "Edge"), main ? 0 : 1);
        // The layer is written into low-resolution texture 3, and the update texture is read.
        const RecordedCall* uav = platform.Log().Find("Effect::SetUnorderedAccessView");
        ASSERT_NE(uav, nullptr);
        EXPECT_EQ(uav->args[1], "outputTexture");
        // The trailing space is part of the texture's name, here and in the update texture's.
        EXPECT_EQ(uav->args[2], "Framebuffer 3 ");
        EXPECT_EQ(LastBound("updateTexture"), "updateTexture 0 ");
        // The textures are unbound once per render, so that the layer can be read as a texture by
        // a later pass without staying bound here.
        EXPECT_EQ(platform.Log().Count("Effect::UnbindTextures"), 1);
    }
}

TEST_F(Renderer2D, WithNoFaceInViewNothingIsDispatchedYetTheLayerCountsAsDrawn)
{
    Restore();
    // A range whose ends coincide stands for a face that is not seen.
    for (int f = 0; f < 6; ++f)
        framebuffer.SetCubeFrustumRange(f, vec4(0.0f, 0.0f, 0.0f, 0.0f));
    platform.Log().Clear();
    // True although nothing is dispatched. A false here would make an empty view look the same to
    // the caller as a renderer without keyframes or effect.
    EXPECT_TRUE(Render());
    EXPECT_EQ(platform.Log().Count("Platform::DispatchCompute"), 0);
    EXPECT_EQ(platform.Log().Count("Effect::Apply"), 0);
    // The record is bound even without a dispatch, and its face ranges are empty.
    const Cloud2DConstants c = LastRecord<Cloud2DConstants>("Cloud2DConstants");
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(c.faceRanges[f].z, 0u);
}

TEST_F(Renderer2D, TheLayerRecordHoldsTheKeyframeTheViewAndTheSky)
{
    test::FixedSky sky;
    sky.direction = sky::float4{0.6f, 0.0f, 0.8f};
    // A reference into the keyframer, so the offsets set here are the ones the renderer reads.
    // They differ in size and sign, which shows up an exchange of x and y.
    CloudKeyframe& k = keyframer.GetInterpolatedKeyframe();
    k.offsetx = 1500.0f;
    k.offsety = -250.0f;
    amortization.setAmortization(2);
    amortization.validate(Int4{});
    // Four different numbers, so that a component in the wrong place is noticed: the record holds
    // the scale (0.7, 0.8) first and the offset (0.1, 0.2) after it.
    const vec4 region(0.1f, 0.2f, 0.7f, 0.8f);
    // The round without a sky comes first, so the zeros expected in it are those of a renderer
    // that has not yet been given a sky.
    for (bool withSky : {false, true})
    {
        SCOPED_TRACE(withSky ? "with a sky" : "without a sky");
        renderer.SetSkyInterface(withSky ? &sky : nullptr);
        Restore();
        renderer.PreRenderUpdate(Context(), 0.0f);
        platform.Log().Clear();
        ASSERT_TRUE(Render(ZenthraRenderMode(0), nullptr, region));
        const Cloud2DConstants c = LastRecord<Cloud2DConstants>("Cloud2DConstants");

        EXPECT_EQ((std::vector<float>{c.viewportScaleOffset.x, c.viewportScaleOffset.y, c.viewportScaleOffset.z,
                                      c.viewportScaleOffset.w}),
                  (std::vector<float>{0.7f, 0.8f, 0.1f, 0.2f}));
        EXPECT_FLOAT_EQ(c.extinction, k.extinction * 1.2f);
        EXPECT_EQ(c.largeDistance, 1.0e6f);
        EXPECT_EQ(c.maxCloudDistance, keyframer.GetMaxCloudDistanceKm() * 1000.0f);
        EXPECT_EQ(c.cloudWidthMetres, k.cloudWidth * 1000.0f);
        // The origin is the corner of the layer: half the width back from the centre, plus the
        // offset. The width is in kilometres, hence 500 and not 0.5; a width of 10 would give
        // -5000 + 1500 = -3500 metres.
        EXPECT_FLOAT_EQ(c.cloudOrigin.x, -500.0f * k.cloudWidth + 1500.0f);
        EXPECT_FLOAT_EQ(c.cloudOrigin.y, -500.0f * k.cloudWidth - 250.0f);
        EXPECT_FLOAT_EQ(c.cloudOrigin.z, 1000.0f * k.cloudBase);
        EXPECT_EQ(c.cloudBaseKm, k.cloudBase);
        EXPECT_EQ(c.lightAsymmetry, k.lightAsymmetry);
        EXPECT_EQ(c.fractalWavelength, k.fractalWavelength);
        EXPECT_EQ(c.fractalWavelength2, k.fractalWavelength);
        EXPECT_EQ(c.renderFactor, 0.25f);
        EXPECT_EQ((std::vector<float>{c.viewVector.x, c.viewVector.y, c.viewVector.z, c.viewVector.w}),
                  (std::vector<float>{1, 1, 0, 0}));
        EXPECT_EQ((std::vector<int>{c.targetSize.x, c.targetSize.y, int(c.targetSize2.x), int(c.targetSize2.y)}),
                  (std::vector<int>{kRes, kRes, kRes, kRes}));
        const UInt3 s = amortization.scale(), o = amortization.offset();
        EXPECT_EQ((std::vector<unsigned>{c.amortizationScale.x, c.amortizationScale.y, c.amortizationOffset.x,
                                         c.amortizationOffset.y}),
                  (std::vector<unsigned>{s.x, s.y, o.x, o.y}));
        EXPECT_EQ(c.lightTableRangeKm.x, 60.0f);
        // Faces in view: +x and +z, in face order.
        EXPECT_EQ(c.activeFaces[0].x, 0u);
        // This list is packed: its second entry holds face number 4. The ranges below are indexed
        // by the face number itself.
        EXPECT_EQ(c.activeFaces[1].x, 4u);
        EXPECT_EQ(c.faceRanges[4].z, unsigned(kRes));
        EXPECT_EQ(std::memcmp(&c.scatteringMatrix, scattering.matrix.m, 64), 0);
        // The render view: the camera's view with a 90-degree reversed face projection.
        const ViewStruct& view = Context().viewStruct;
        // A copy, so that the context's own view keeps its projection. Only the projection and the
        // depth direction are replaced; the inverse matrix compared below is still the camera's.
        ViewStruct renderView = view;
        renderView.proj = Camera::MakeDepthReversedProjectionMatrix(std::numbers::pi_v<float> / 2,
                                                                    std::numbers::pi_v<float> / 2, view.nearZ, view.farZ);
        renderView.depthReversed = true;
        const math::Matrix4x4 viewProj = MakeViewProjMatrix(renderView.view, renderView.proj);
        // Compared bit for bit, so the expected matrix has to be built by the same functions in
        // the same order. A tolerance would be needed if either side were computed another way.
        EXPECT_EQ(std::memcmp(c.viewProj.m, viewProj.m, 64), 0);
        EXPECT_EQ(std::memcmp(c.viewMatrix3.m, view.invViewProj.m, 64), 0);
        EXPECT_FLOAT_EQ(c.viewPosition.z, 2.0f);
        // The distance of 700000 is expected in both rounds, although the record's maxFadeDistance
        // is 0 without a sky. The depth parameters must therefore not be derived from that field.
        const Float4 p = GetDepthToDistanceParameters(renderView, 700000.0f);
        EXPECT_EQ((std::vector<float>{c.depthToLinFadeDistParams.x, c.depthToLinFadeDistParams.y,
                                      c.depthToLinFadeDistParams.z, c.depthToLinFadeDistParams.w}),
                  (std::vector<float>{p.x, p.y, p.z, p.w}));
        // The near plane as a fraction of the same distance: 0.5 / 700000, about 7.1e-7.
        EXPECT_FLOAT_EQ(c.distanceFraction, view.nearZ / 700000.0f);

        // The sky's fields, only with a sky.
        if (withSky)
        {
            EXPECT_EQ(c.planetRadius, 6378000.0f);
            EXPECT_FLOAT_EQ(c.lightResponse.x, 0.05f * k.directLight);
            EXPECT_FLOAT_EQ(c.lightResponse.y, 0.05f * k.indirectLight);
            EXPECT_EQ(c.skyValueAtAltitude.x, 0.6f);
            EXPECT_EQ(c.maxFadeDistance, 700000.0f);
            EXPECT_EQ(c.skyScalar, 1.0f);
            // The temperature is taken at the cloud base, which the keyframe holds in kilometres;
            // red is evaluated at 650 and blue at 450.
            const float t = sky.GetTemperatureKelvin(k.cloudBase);
            EXPECT_EQ(c.blackbodyColour.x, sky::Sky::Blackbody(t, 650.0f));
            EXPECT_EQ(c.blackbodyColour.z, sky::Sky::Blackbody(t, 450.0f));
        }
        else
        {
            EXPECT_EQ(c.planetRadius, 0.0f);
            EXPECT_EQ(c.lightResponse.x, 0.0f);
            EXPECT_EQ(c.maxFadeDistance, 0.0f);
            EXPECT_EQ(c.blackbodyColour.x, 0.0f);
        }
    }
}

TEST_F(Renderer2D, AMultisampledDepthTextureIsReadThroughItsOwnVariable)
{
    Restore();
    Texture* plain = platform.CreateTexture("plain depth");
    Texture* multisampled = platform.CreateTexture("multisampled depth");
    Shape(plain, 64, D_32_FLOAT);
    Shape(multisampled, 64, D_32_FLOAT, 4);
    const struct
    {
        Texture* depth;
        // A multisampled texture is expected under both variables. Without a depth texture the
        // ordinary variable is still bound, to null, so that no texture from an earlier render
        // stays behind.
        std::string ms;
    } table[] = {{plain, ""}, {multisampled, "multisampled depth"}, {nullptr, ""}};
    for (const auto& row : table)
    {
        platform.Log().Clear();
        ASSERT_TRUE(Render(DEPTH_BLENDING, row.depth));
        EXPECT_EQ(LastBound("depthTextureMS"), row.ms);
        EXPECT_EQ(LastBound("depthTexture"), row.depth ? row.depth->GetName() : "null");
    }
    // These bindings do not depend on the depth texture, so they are read once, from the last
    // render of the loop. No frame update has run here: the renderer's own textures are bound even
    // before they have a size.
    EXPECT_EQ(LastBound("lossTexture"), "loss");
    EXPECT_EQ(LastBound("volumeInscatterTexture"), "inscatter");
    EXPECT_EQ(LastBound("coverageTexture"), "coverage");
    EXPECT_EQ(LastBound("imageTexture"), "image");
    EXPECT_EQ(LastBound("noiseTexture"), "noise");
    delete plain;
    delete multisampled;
}

TEST_F(Renderer2D, FileBorneTextureSizesAreHeldToWhatATextureCanBe)
{
    // (edge-noise texture size, noise frequency) -> detail side and noise side made, whether the detail
    // passes run, and the warning.
    const struct
    {
        int detail, frequency;
        int detailSide, noiseSide;
        bool detailPasses;
        const char* warning;
    } table[] = {
        {1000, 4, 256, 4, true, "EdgeNoiseTextureSize 1000 is larger than 256"},
        {0, 4, 0, 4, false, "EdgeNoiseTextureSize 0 is not a texture size"},
        {16, 100000, 16, 256, true, "EdgeNoiseFrequency 100000 is larger than 256"},
        {16, -3, 16, 0, true, "EdgeNoiseFrequency -3 is not a texture size"},
    };
    for (const auto& row : table)
    {
        SCOPED_TRACE(row.warning);
        // A keyframer and renderer of its own for each row, so that neither the sizes nor the
        // memory of a warning already given carry over.
        CloudKeyframer k{nullptr, true};
        test::Make2DLayer(k);
        k.SetEdgeNoiseTextureSize(row.detail);
        k.SetEdgeNoiseFrequency(row.frequency);
        Test2DCloudRenderer r(&k, nullptr);
        r.RestoreDeviceObjects(&platform);
        // Made after the restore, so that what is collected comes from the two updates. It goes
        // out of scope with the row and gives std::cerr back.
        CaptureWarnings warnings;
        platform.Log().Clear();
        r.PreRenderUpdate(Context(), 0.0f);
        r.PreRenderUpdate(Context(), 0.0f);
        const std::string text = warnings.Text();
        EXPECT_NE(text.find(row.warning), std::string::npos) << text;
        // The first and the last place of the text are the same when it occurs once. The check
        // before this one is needed too, because a text that is missing would give npos for both
        // and pass.
        EXPECT_EQ(text.find(row.warning), text.rfind(row.warning)) << "said once";
        EXPECT_EQ(r.detailDensityTexture->GetWidth(), row.detailSide);
        EXPECT_EQ(r.imageTexture->GetWidth(), row.detailSide);
        EXPECT_EQ(r.noiseTexture->GetWidth(), row.noiseSide);
        const auto applies = Applies();
        // The second frame, with the same inputs, draws nothing again.
        EXPECT_EQ(std::count(applies.begin(), applies.end(), "detail_density/main"), row.detailPasses ? 1 : 0);
        EXPECT_EQ(std::count(applies.begin(), applies.end(), "coverage/main"), 1);
        r.InvalidateDeviceObjects();
    }
}

TEST_F(Renderer2D, CrossSectionsShowTheFourTexturesAndTheWind)
{
    Restore();
    keyframer.GetInterpolatedKeyframe().offsetx = 2500.0f;
    keyframer.GetInterpolatedKeyframe().windSpeed = 12.0f;
    keyframer.GetInterpolatedKeyframe().windDirection = 3.14159f / 2.0f;
    platform.Log().Clear();
    // Tiles of (408 - 8) / 4 = 100 pixels, at y = 400 - 8 - 100.
    renderer.RenderCrossSections(Context(), 10, 20, 408, 400);
    std::vector<std::string> tiles;
    for (const RecordedCall* c : platform.Log().All("Platform::DrawTexture"))
        tiles.push_back(c->args[4] + "@" + c->args[0] + "," + c->args[1] + "," + c->args[2]);
    // The tiles are 108 pixels apart, 100 and a gap of 8: 18, 126, 234 and 342. Their top is 20 +
    // 292 = 312. The image sits one tile higher, at 212, to leave the place below it for the quad
    // checked next.
    EXPECT_EQ(tiles, (std::vector<std::string>{"coverage@18,312,100", "noise@126,312,100",
                                                "detail density@234,312,100", "image@342,212,100"}));
    const RecordedCall* shown = platform.Log().Find("Platform::DrawQuadRect");
    ASSERT_NE(shown, nullptr);
    // The detail texture drawn through its own technique, in the fourth column directly below the
    // plain image.
    EXPECT_EQ(shown->args, (std::vector<std::string>{"342", "312", "100", "100", "orvel_clouds_2d",
                                                      "show_detail_texture", "0"}));
    std::vector<std::string> printed;
    for (const RecordedCall* c : platform.Log().All("Platform::Print"))
        printed.push_back(c->args[2]);
    // The offset is set in metres and printed in kilometres, 2500 as 2.5000. The wind direction is
    // set in radians and printed in degrees, a quarter turn as 90.0000.
    EXPECT_EQ(printed, (std::vector<std::string>{"coverage", "noiseTexture", "dens", "detail", "offset 2.5000 0.0000",
                                                  "spd 12.0000 dir 90.0000"}));
    const RecordedCall* label = platform.Log().Find("Platform::Print");
    // After the position and the text, a label carries two values of four components: (1, 1, 0, 1)
    // and (0, 0, 0, 0.5).
    EXPECT_EQ(std::vector<std::string>(label->args.begin() + 3, label->args.end()),
              (std::vector<std::string>{"1", "1", "0", "1", "0", "0", "0", "0.5"}));
}
