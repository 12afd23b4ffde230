// The edge pass of an amortized view on the headless GL device. The compositor reduces a scene's depth
// into a small cube each frame, the camera turning for a few frames and then still; the renderer draws
// with amortization 2 and 3 into low-resolution textures cleared to -1 before each frame. A CPU model of
// what the edge pass draws (every texel of a covered range whose update texel x is at least 0.5, less the
// one of each amortization block that the main pass draws) together with the main pass's texels must
// give exactly the texels written: a list that misses a texel, or holds one too many, fails. The list's
// count and the indirect dispatch's group counts are read back too, including the frame with nothing
// changed, which must dispatch no group.
#include "cloudrendererglfixture.h"
#include "mixedresolutionscenes.h"
#include "testcloudvolume.h"
#include "tests/clouds/volume/fixedsky.h"
#include "clouds/render/mixedresolutioncompositor.h"
#include "clouds/render/tworesframebuffer.h"
#include "platform/opengl/buffers.h"
#include "platform/opengl/texture.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;
using namespace orvel::crossplatform;

namespace
{
constexpr int kSide = 32;             // cube side of the low-resolution textures
constexpr int kViewW = 96, kViewH = 64; // the scene depth
constexpr float kPi = 3.14159265f;

// Group counts and texel count of the edge pass, as the GPU left them.
struct EdgeArgs
{
    unsigned groups[3] = {0, 0, 0};
    unsigned count = 0;
};

enum class Update
{
    Compositor, // as the compositor wrote it
    Cleared,    // nothing changed
    Pattern,    // a fixed scatter of marked texels on every face
};

class EdgeListGLTest : public test::CloudRendererGLFixture
{
protected:
    void SetUp() override
    {
        test::CloudRendererGLFixture::SetUp();
        if (IsSkipped())
            return;
        sky.direction = sky::float4{0.3f, 0.1f, 0.95f};
        renderer.SetSkyInterface(&sky);
        renderer.SetMaxFadeDistanceKm(test::mixedresolution::kMaxDistance / 1000.0f);
        renderer.RestoreDeviceObjects(platform);
        renderer.PreRenderUpdate(Context(), 0.0f);
        const CloudConstants& c = renderer.cloudConstants;
        volume = platform->CreateTexture("edge list test volume");
        volume->EnsureTexture3DSizeAndFormat(platform, 16, 16, 8, RGBA_8_UNORM, false, 3, false);
        const std::vector<uint8_t> texels = test::MakeTestCloudVolume(
            16, 16, 8, false, math::Vector3(0.3f, 0.1f, 0.95f), c.extinctionPerKm, 1.0f / c.inverseScales.x,
            1.0f / c.inverseScales.z);
        volume->SetTexels(Context(), texels.data(), 0, 16 * 16 * 8);
        platform->GenerateMips(Context(), volume);
        renderer.SetExternalCloudTexture(volume);
        compositor.RestoreDeviceObjects(platform);
        framebuffer.RestoreDeviceObjects(platform);
        framebuffer.SetCubemapResolution(kSide);
        depth = platform->CreateTexture("edge list test depth");
        depth->EnsureTexture2DSizeAndFormat(platform, kViewW, kViewH, D_32_FLOAT, false, false, true);
    }
    void TearDown() override
    {
        if (!IsSkipped())
        {
            renderer.SetExternalCloudTexture(nullptr);
            framebuffer.InvalidateDeviceObjects();
            compositor.InvalidateDeviceObjects();
            delete volume;
            delete depth;
        }
        test::CloudRendererGLFixture::TearDown();
    }

    // A view from 600 m up, turned `yawDegrees` from the x axis, with a wall over part of it.
    ViewStruct MakeView(float yawDegrees)
    {
        const float a = yawDegrees * kPi / 180.0f;
        ViewStruct v = test::mixedresolution::MakeView(7, math::Vector3(std::cos(a), std::sin(a), 0.25f), 90.0f,
                                                       float(kViewW) / kViewH, true);
        std::vector<float> d(size_t(kViewW) * kViewH, 0.0f);
        test::mixedresolution::DrawScene(v, d, kViewW, 0, kViewW, kViewH, 30, 20, 60, 44);
        depth->SetTexels(Context(), d.data(), 0, kViewW * kViewH);
        return v;
    }

    std::vector<float> ReadFloats(Texture* t)
    {
        // Room for twelve faces (texture 0 may hold a near layer beside the far one); the first six are read.
        const GLuint id = static_cast<opengl::Texture*>(t)->GetGLTexture();
        std::vector<float> texels(size_t(t->GetWidth()) * t->GetLength() * 12 * 4);
        glFinish();
        glGetTextureImage(id, 0, GL_RGBA, GL_FLOAT, GLsizei(texels.size() * sizeof(float)), texels.data());
        return texels;
    }

    EdgeArgs ReadArgs()
    {
        EdgeArgs a;
        auto* b = static_cast<opengl::PlatformStructuredBuffer*>(renderer.edgeListArgsBuffer.GetPlatformStructuredBuffer());
        if (!b)
            return a;
        glFinish();
        unsigned v[4] = {};
        glGetNamedBufferSubData(b->GetGLBuffer(), 0, sizeof(v), v);
        a = {{v[0], v[1], v[2]}, v[3]};
        return a;
    }

    // One frame: the depth reduced, the update texture as `update` says, the textures cleared to -1, the
    // clouds drawn. Fails the test where the texels drawn are not those of the model; returns the texels
    // the model gives the edge pass.
    unsigned Frame(const ViewStruct& view, Update update, int frameNumber, const std::string& what)
    {
        Context().viewStruct = view;
        compositor.DownscaleDepth(Context(), depth, nullptr, &view, &framebuffer, test::mixedresolution::kMaxDistance,
                                  100.0f, 1.5f, false, false, false, 0.1f);
        Texture* updateTexture = framebuffer.GetUpdateTexture(0);
        if (update == Update::Cleared)
            platform->ClearTexture(Context(), updateTexture, Float4{0.0f, 0.0f, 0.0f, 0.0f});
        if (update == Update::Pattern)
        {
            std::vector<uint8_t> marks(size_t(6) * kSide * kSide * 4, 0);
            for (size_t i = 0; i < marks.size() / 4; ++i)
                // About one texel in three, and values either side of one half.
                marks[i * 4] = (i * 2654435761u) % 3 == 0 ? uint8_t(128 + i % 128) : uint8_t(i % 128);
            updateTexture->SetTexels(Context(), marks.data(), 0, 6 * kSide * kSide);
        }
        for (int i : {0, 2})
            platform->ClearTexture(Context(), framebuffer.GetLowResFramebuffer(i), Float4{-1.0f, -1.0f, -1.0f, -1.0f});
        const std::vector<float> marked = ReadFloats(updateTexture);
        const AmortizationStruct& amortization = framebuffer.GetAmortizationStruct();
        const unsigned a = unsigned(amortization.getAmortization());
        const UInt3 offset = amortization.offset();
        uint4 ranges[6];
        for (int f = 0; f < 6; ++f)
            ranges[f] = framebuffer.GetCubeIntegerFrustumRange(f);

        renderer.Render(Context(), 1.0f, ZenthraRenderMode(0), NearFarPass(0), depth, nullptr, true,
                        vec4(0.0f, 0.0f, 1.0f, 1.0f), amortization, &framebuffer, nullptr);
        framebuffer.CompleteFrame(frameNumber);
        const std::vector<float> drawn = ReadFloats(framebuffer.GetLowResFramebuffer(0));

        unsigned edgeTexels = 0, covered = 0;
        int missed = 0, extra = 0;
        for (int f = 0; f < 6; ++f)
        {
            const uint4 r = ranges[f];
            for (unsigned y = 0; y < unsigned(kSide); ++y)
                for (unsigned x = 0; x < unsigned(kSide); ++x)
                {
                    const size_t i = (size_t(f) * kSide + y) * kSide + x;
                    const bool inside = x >= r.x && x < r.z && y >= r.y && y < r.w;
                    const bool main = inside && (x - r.x) % a == offset.x % a && (y - r.y) % a == offset.y % a;
                    const bool edge = inside && !main && marked[i * 4] >= 0.5f;
                    covered += inside;
                    edgeTexels += edge;
                    const bool wasDrawn = drawn[i * 4 + 3] != -1.0f;
                    missed += (main || edge) && !wasDrawn;
                    extra += !(main || edge) && wasDrawn;
                    if (wasDrawn)
                    {
                        EXPECT_TRUE(drawn[i * 4 + 3] >= 0.0f && drawn[i * 4 + 3] <= 1.0f && std::isfinite(drawn[i * 4]))
                            << what << ": face " << f << " texel " << x << ", " << y;
                    }
                }
        }
        EXPECT_GT(covered, 0u) << what;
        EXPECT_EQ(missed, 0) << what << ": texels the edge or main pass should have drawn";
        EXPECT_EQ(extra, 0) << what << ": texels drawn that neither pass should draw";
        const EdgeArgs args = ReadArgs();
        EXPECT_EQ(args.count, edgeTexels) << what;
        EXPECT_EQ(args.groups[0], (edgeTexels + 63) / 64) << what;
        EXPECT_EQ(args.groups[1], 1u) << what;
        EXPECT_EQ(args.groups[2], 1u) << what;
        return edgeTexels;
    }

    test::FixedSky sky;
    MixedResolutionCompositor compositor;
    TwoResFramebuffer framebuffer;
    Texture* volume = nullptr;
    Texture* depth = nullptr;
};

TEST_F(EdgeListGLTest, TheEdgePassDrawsExactlyTheChangedTexelsOverMovingAndStillFrames)
{
    for (int amortization : {2, 3})
    {
        framebuffer.SetAmortization(amortization);
        const std::string a = "amortization " + std::to_string(amortization);
        int frame = 0;
        unsigned changedWhileMoving = 0;
        // Turning: texels come into view and the wall's edges move.
        for (float yaw : {0.0f, 4.0f, 9.0f, 15.0f})
        {
            const unsigned n = Frame(MakeView(yaw), Update::Compositor, frame, a + ", turning to " + std::to_string(yaw));
            if (frame++ > 0)
                changedWhileMoving += n;
        }
        EXPECT_GT(changedWhileMoving, 0u) << a << ": the turning camera should change some texels";
        // Still: whatever the compositor marks, and then a set pattern of marked texels on every face.
        const ViewStruct still = MakeView(15.0f);
        for (int i = 0; i < amortization * amortization; ++i, ++frame)
            Frame(still, Update::Compositor, frame, a + ", still frame " + std::to_string(i));
        for (int i = 0; i < 2; ++i, ++frame)
            EXPECT_GT(Frame(still, Update::Pattern, frame, a + ", marked pattern " + std::to_string(i)), 64u) << a;
    }
}

TEST_F(EdgeListGLTest, NothingChangedDispatchesNoEdgeGroupAndDrawsOnlyTheMainTexels)
{
    framebuffer.SetAmortization(2);
    const ViewStruct view = MakeView(30.0f);
    // A frame with marked texels first, so that the list and its counts hold something from before.
    EXPECT_GT(Frame(view, Update::Pattern, 0, "marked"), 0u);
    for (int frame = 1; frame < 4; ++frame)
        EXPECT_EQ(Frame(view, Update::Cleared, frame, "nothing changed, frame " + std::to_string(frame)), 0u);
}

// The group counts of the edge pass for a count of entries: ceil(count / 64) groups, the count limited to
// the list's length, in rows of at most 65535 groups.
TEST_F(EdgeListGLTest, GroupCountsFollowTheListsCount)
{
    renderer.RestoreDeviceObjects(platform);
    EffectTechnique* groups = renderer.effect ? renderer.effect->GetTechniqueByName("edge_list_groups") : nullptr;
    ASSERT_NE(groups, nullptr);
    struct Case
    {
        unsigned count, length;
        unsigned x, y;
    };
    const unsigned big = 65535u * 64u + 1u; // one entry more than a row of groups holds
    for (const Case& c : {Case{0, 1024, 0, 1}, Case{1, 1024, 1, 1}, Case{64, 1024, 1, 1}, Case{65, 1024, 2, 1},
                          Case{5000, 1024, 16, 1}, Case{65535u * 64u, big, 65535, 1}, Case{big, big, 32768, 2}})
    {
        if (renderer.edgeListBuffer.GetCount() != int(c.length))
            renderer.edgeListBuffer.RestoreDeviceObjects(platform, int(c.length), true);
        if (!renderer.edgeListArgsBuffer.GetPlatformStructuredBuffer())
            renderer.edgeListArgsBuffer.RestoreDeviceObjects(platform, 1, true);
        const uint4 start(7, 7, 7, c.count);
        renderer.edgeListArgsBuffer.GetPlatformStructuredBuffer()->SetData(Context(), &start);
        renderer.edgeListBuffer.ApplyForWriting(Context(), renderer.effect, "edgeList");
        renderer.edgeListArgsBuffer.ApplyForWriting(Context(), renderer.effect, "edgeListArgs");
        renderer.effect->Apply(Context(), groups, 0);
        platform->DispatchCompute(Context(), 1, 1, 1);
        renderer.effect->Unapply(Context());
        const EdgeArgs a = ReadArgs();
        const std::string what = "count " + std::to_string(c.count) + " in a list of " + std::to_string(c.length);
        EXPECT_EQ(a.groups[0], c.x) << what;
        EXPECT_EQ(a.groups[1], c.y) << what;
        EXPECT_EQ(a.groups[2], 1u) << what;
        EXPECT_EQ(a.count, c.count) << what;
    }
    renderer.effect->UnbindTextures(Context());
}
} // namespace
