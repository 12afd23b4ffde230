// Light probes on the recording platform: the amortised update (six faces on each of the first six updates,
// then one face every update period), the mip levels copied, the coefficient read-back, the faces drawn
// through the weather renderer by target width, error numbers, names and random ids.
#include "clouds/weather/skylight.h"

#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/framebuffer.h"
#include "platform/crossplatform/texture.h"
#include "probefixture.h"

#include <gtest/gtest.h>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;
using namespace orvel::crossplatform;
using orvel::test::MipCopies;
using orvel::test::MipCopy;
using orvel::test::RecordingPlatform;
using orvel::test::RecordingWeather;

namespace
{
// Every test gets a fresh platform and weather renderer, so logs and draw lists start empty of
// other tests' entries. The tests drive a probe through Update or Render and then read what
// happened from two records: the platform's log of named calls and the list of draws kept by the
// weather renderer. The platform is declared before the weather renderer that was restored on it,
// so it is destroyed after it.
class SkylightTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        orvel::test::DefineProbeEffects(platform);
        weather.RestoreDeviceObjects(&platform);
    }

    // The settings are written before the restore, so device objects are made with the wanted size
    // and mip count already in place. The default period of 4 is what the frame numbers in the
    // tests are chosen against.
    std::unique_ptr<Skylight> MakeProbe(int id, int size = 32, int mips = 3, int period = 4)
    {
        auto p = std::make_unique<Skylight>();
        p->id = id;
        p->size = size;
        p->mips = mips;
        p->updatePeriod = period;
        p->RestoreDeviceObjects(&platform);
        return p;
    }
    void UpdateAt(Skylight& p, long long frame)
    {
        // The context is copied, so the frame number set here does not stay behind in the
        // platform's own immediate context.
        DeviceContext ctx = platform.GetImmediateContext();
        ctx.frame_number = frame;
        p.Update(ctx, &weather);
    }
    // The faces the probe's framebuffer was activated on since the log was cleared.
    std::vector<int> ActivatedFaces(const std::string& name)
    {
        // Argument 0 of a logged activation is the framebuffer's name and argument 4 is the face.
        // Filtering by name keeps out activations of other framebuffers, such as those of the
        // weather renderer's views.
        std::vector<int> faces;
        for (const auto* c : platform.Log().All("Framebuffer::Activate"))
            if (c->args[0] == name)
                faces.push_back((int)c->Number(4));
        return faces;
    }

    RecordingPlatform platform;
    RecordingWeather weather;
};

// Frames 1 to 6 run the warm-up, in which the period of 4 does not hold any update back: 6 updates
// of 6 faces give the 36 draws. The probe is valid after the first update but complete only after
// the sixth.
TEST_F(SkylightTest, ANewProbeDrawsEveryFaceSixTimesThenOneFacePerPeriod)
{
    auto probe = MakeProbe(7);
    for (long long frame = 1; frame <= 6; ++frame)
    {
        EXPECT_FALSE(probe->complete) << "before update " << frame;
        UpdateAt(*probe, frame);
        EXPECT_TRUE(probe->valid);
    }
    ASSERT_EQ(weather.draws.size(), 36u);
    for (size_t i = 0; i < weather.draws.size(); ++i)
    {
        EXPECT_EQ(weather.draws[i].viewId, 7);
        EXPECT_EQ(weather.draws[i].amortization, 1) << "blend 0 while incomplete";
        EXPECT_EQ(weather.draws[i].mode, CUBEMAP | CLOUDS | RESERVED_4096);
    }
    EXPECT_TRUE(probe->complete);

    // Both records are emptied so that the counts below belong to the amortised phase alone. Frame
    // 13 leaves a remainder of 1 against the period and draws nothing, while 16 divides evenly and
    // draws face 0, which moves the next face on to 1.
    weather.draws.clear();
    platform.Log().Clear();
    UpdateAt(*probe, 13);
    EXPECT_TRUE(weather.draws.empty()) << "13 is not a multiple of the period 4";
    UpdateAt(*probe, 16);
    ASSERT_EQ(weather.draws.size(), 1u);
    EXPECT_EQ(weather.draws[0].amortization, 8) << "the probe's blend 0.5 draws amortised";
    EXPECT_EQ(ActivatedFaces("Skylight Cubemap 7"), std::vector<int>{0});
    const std::vector<MipCopy> copies = MipCopies(platform.Log());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].face, 1) << "the face after the one drawn";
    EXPECT_FLOAT_EQ(copies[0].blend, 0.5f);
    EXPECT_EQ(probe->nextFace, 1);
}

TEST_F(SkylightTest, AllFacesDrawsSixEveryUpdateWithOneFramePerIncrement)
{
    // Setting complete by hand skips the six warm-up updates, which would draw six faces in any
    // case and so hide the effect of allFaces. Frame 8 is a multiple of the default period 4.
    auto probe = MakeProbe(4);
    probe->allFaces = true;
    probe->complete = true;
    UpdateAt(*probe, 8);
    EXPECT_EQ(weather.draws.size(), 6u);
    EXPECT_EQ(weather.GetFramebuffer(4)->GetAmortizationStruct().framesPerIncrement, 1);
}

TEST_F(SkylightTest, PeriodsBelowOneCountAsOne)
{
    // Frames 13 and 14 are neighbours, so two draws can only come from a period of 1. Zero is the
    // case that matters most, since a remainder by zero is undefined behaviour in C++.
    for (int period : {0, -3, 1})
    {
        SCOPED_TRACE(period);
        auto probe = MakeProbe(2, 32, 3, period);
        probe->complete = true;
        weather.draws.clear();
        UpdateAt(*probe, 13);
        UpdateAt(*probe, 14);
        EXPECT_EQ(weather.draws.size(), 2u) << "one face on every frame";
    }
}

struct MipCase
{
    int mips;
    bool complete, allMips;
    int nextFace, cursor;
    std::vector<int> levels; // copied for each face drawn, in order
    int cursorAfter;
};

// With 4 mips the levels that can be copied are 0 to 2. In the first row the next face is 0, so
// cursor 1 moves to 2 before the copy and level 2 is copied. In the third row a cursor of 5 is
// brought back to 2. In the fifth row the incomplete probe ignores the cursor and copies three
// levels for each of six faces, 18 copies in all.
TEST_F(SkylightTest, MipLevelsCopiedFollowTheCursor)
{
    const MipCase cases[] = {
        {4, true, false, 0, 1, {2}, 2},       // next face 0 moves the cursor on
        {4, true, false, 3, 2, {2}, 2},       // other faces keep it
        {4, true, false, 3, 5, {2}, 2},       // kept below the level count
        {4, true, true, 3, 0, {0, 1, 2}, 0},  // every level
        {4, false, false, 0, 0, {0, 1, 2}, 0}, // incomplete: every level of every face
        {1, true, false, 0, 0, {}, 0},         // one level: nothing to copy
    };
    for (const MipCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.mips << " mips, next face " << c.nextFace << ", cursor " << c.cursor
                                        << (c.complete ? ", complete" : "") << (c.allMips ? ", all mips" : ""));
        // A period of 1 makes frame 3 due for the complete probes as well, so every row really
        // draws.
        auto probe = MakeProbe(5, 32, c.mips, 1);
        probe->complete = c.complete;
        probe->valid = true;
        probe->allMips = c.allMips;
        probe->nextFace = c.nextFace;
        probe->mipCursor = c.cursor;
        platform.Log().Clear();
        UpdateAt(*probe, 3);
        const std::vector<MipCopy> copies = MipCopies(platform.Log());
        const std::vector<int> faces = c.complete ? std::vector<int>{c.nextFace} : std::vector<int>{0, 1, 2, 3, 4, 5};
        // The expected count is faces times levels: 1 x 1, 1 x 3, 6 x 3 or 1 x 0 in these rows. It
        // has to be an assertion that ends the test, because the loop below indexes the copies
        // without a check of its own.
        ASSERT_EQ(copies.size(), faces.size() * c.levels.size());
        size_t i = 0;
        for (int f : faces)
            for (int level : c.levels)
            {
                // Copies go to the face after the one drawn, and the remainder wraps face 5 round
                // to face 0.
                EXPECT_EQ(copies[i].face, (f + 1) % 6);
                EXPECT_EQ(copies[i].mip, level);
                EXPECT_FLOAT_EQ(copies[i].blend, c.complete ? 0.5f : 0.0f);
                ++i;
            }
        EXPECT_EQ(probe->mipCursor, c.cursorAfter);
    }
}

struct ReadCase
{
    const char* what;
    std::vector<Float4> records; // what the GPU holds (the rest zero); empty: no read-back copy yet
    bool result;
    std::vector<vec3> expected; // the first records of the destination
    bool validAfter;
};

// A record is taken when its fourth component is 35, and one with 34 reads as zero without failing
// the call. A sum that is too large is zeroed in the same way. A NaN is harsher: the read stops
// there, so the good third record stays zero, the call returns false, the probe loses its valid
// flag and the read-back copies are reset. With no data yet the call also returns false, but the
// probe stays valid.
TEST_F(SkylightTest, ReadingCoefficientsTakesOnlyValidFiniteRecords)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const ReadCase cases[] = {
        {"valid and invalid records", {{1, 2, 3, 35}, {9, 9, 9, 34}, {-4, 0.5f, 0, 35}}, true,
         {{1, 2, 3}, {0, 0, 0}, {-4, 0.5f, 0}}, true},
        {"too large a sum", {{20000, 0, 0, 35}, {1, 1, 1, 35}}, true, {{0, 0, 0}, {1, 1, 1}}, true},
        {"a NaN", {{1, 1, 1, 35}, {nan, 0, 0, 35}, {2, 2, 2, 35}}, false, {{1, 1, 1}, {0, 0, 0}, {0, 0, 0}}, false},
        {"no data", {}, false, {{0, 0, 0}, {0, 0, 0}}, true},
    };
    for (const ReadCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto probe = MakeProbe(1);
        // Three bands mean 3 x 3 = 9 records, which is the size of the destination below.
        probe->bands = 3;
        probe->valid = true;
        DeviceContext& ctx = platform.GetImmediateContext();
        StructuredBuffer<Float4>& buffer = probe->GetSphericalHarmonics().GetBuffer();
        auto* gpu = dynamic_cast<orvel::test::RecordingStructuredBuffer*>(buffer.GetPlatformStructuredBuffer());
        ASSERT_NE(gpu, nullptr);
        if (!c.records.empty())
        {
            // The vector is value-initialised, so the records after those of the case are zero.
            // Sixteen are supplied, more than the nine that three bands need.
            std::vector<Float4> all(16);
            std::copy(c.records.begin(), c.records.end(), all.begin());
            gpu->GpuData().assign((const uint8_t*)all.data(), (const uint8_t*)(all.data() + 16));
            // Writing the GPU bytes is not enough: this copy hands them to the side that is read
            // back. The "no data" case skips it.
            buffer.CopyToReadBuffer(ctx);
        }
        // The filler 7 is neither zero nor an expected value, so a record that the read never
        // touched shows up in the checks.
        std::vector<vec3> destination(9, vec3(7, 7, 7));
        platform.Log().Clear();
        EXPECT_EQ(probe->ReadCoefficients(ctx, destination.data()), c.result);
        for (size_t i = 0; i < c.expected.size(); ++i)
        {
            EXPECT_EQ(destination[i].x, c.expected[i].x) << "record " << i;
            EXPECT_EQ(destination[i].y, c.expected[i].y) << "record " << i;
            EXPECT_EQ(destination[i].z, c.expected[i].z) << "record " << i;
        }
        EXPECT_EQ(destination[8].x, 0.0f) << "bands x bands records are zeroed first";
        EXPECT_EQ(probe->valid, c.validAfter);
        EXPECT_EQ(platform.Log().Count("StructuredBuffer::ResetCopies"), c.validAfter ? 0 : 1);
    }
    // A probe that was never restored, given a null destination, returns false instead of writing
    // through the pointer.
    Skylight probe;
    EXPECT_FALSE(probe.ReadCoefficients(platform.GetImmediateContext(), nullptr));
}

struct RenderCase
{
    int width;
    bool extraMode;
    float blend;
    bool allFaces;
    ZenthraRenderMode mode;
    int slices; // of the view afterwards (0: never set)
    int amortization, framesPerIncrement;
};

// The width picks how much is drawn. At 64 the view is capped at 50 slices, at 128 there is no
// cap, and at 256 the sun, planets, stars and background are added to the mode. The other columns
// do not depend on width: a blend of 0.5 gives amortisation 8 and a blend of 0 gives 1, while
// frames per increment is 6, or 1 when all faces are drawn.
TEST_F(SkylightTest, FacesAreDrawnByTargetWidth)
{
    const RenderCase cases[] = {
        {64, true, 0.5f, false, CUBEMAP | CLOUDS | RESERVED_4096, 50, 8, 6},
        {128, true, 0.0f, true, CUBEMAP | CLOUDS | RESERVED_4096, 0, 1, 1},
        {256, true, 0.5f, false, CUBEMAP | CLOUDS | RESERVED_4096 | SUN | PLANETS | STARS | BACKGROUND_CUBEMAP, 0, 8, 6},
        {64, false, 0.0f, false, CUBEMAP | CLOUDS, 50, 1, 6},
    };
    int view = 20;
    for (const RenderCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " wide, blend " << c.blend);
        Skylight probe;
        probe.extraMode = c.extraMode;
        probe.allFaces = c.allFaces;
        probe.colour = vec3(0.25f, 0.5f, 0.75f);
        std::unique_ptr<BaseFramebuffer> target(platform.CreateFramebuffer("target"));
        target->SetAsCubemap(c.width, 1, RGBA_16_FLOAT);
        ASSERT_TRUE(target->CreateBuffers());
        weather.draws.clear();
        platform.Log().Clear();
        // Slice caps and framebuffers are kept per view, so each row takes a new id, starting at
        // 21. With a shared id the cap of 50 from the first row would still be there when the
        // second expects 0.
        ++view;
        probe.Render(platform.GetImmediateContext(), &weather, view, target.get(), 10, IdentityMat4(), c.blend, 2.0f, 0.5f);
        ASSERT_EQ(weather.draws.size(), 1u);
        const orvel::test::WeatherDraw& d = weather.draws[0];
        EXPECT_EQ(d.mode, c.mode);
        EXPECT_EQ(d.viewId, view);
        EXPECT_EQ(d.amortization, c.amortization);
        EXPECT_EQ(d.exposure, 2.0f);
        EXPECT_EQ(d.gamma, 0.5f);
        EXPECT_EQ(d.depth, nullptr) << "the cube map has no depth texture";
        EXPECT_EQ(d.cubemap, nullptr);
        EXPECT_FALSE(d.viewports);
        EXPECT_EQ(d.colour.z, 0.75f);
        EXPECT_EQ(weather.GetBaseCloudRenderer()->GetMaxSlices(view), c.slices);
        EXPECT_EQ(weather.GetFramebuffer(view)->GetAmortizationStruct().framesPerIncrement, c.framesPerIncrement);
        // Face 10 is face 4, cleared to zero before the weather draws.
        EXPECT_EQ(platform.Log().Find("Framebuffer::Activate")->Number(4), 4);
        const auto* clear = platform.Log().Find("Platform::DrawColouredQuad");
        ASSERT_NE(clear, nullptr);
        // The whole logged call is compared, so the clear has to cover the full width and height
        // of the face with four zero components.
        EXPECT_EQ(clear->Text(), "Platform::DrawColouredQuad(0, 0, " + std::to_string(c.width) + ", " +
                                     std::to_string(c.width) + ", null, 0, 0, 0, 0, false, 1)");
        EXPECT_EQ(platform.Log().Count("Framebuffer::Deactivate"), 1);
    }
}

// The face's view: the transform times the face matrix, with the depth-reversed 90-degree projection.
TEST_F(SkylightTest, TheTransformPremultipliesTheFaceMatrix)
{
    Skylight probe;
    std::unique_ptr<BaseFramebuffer> target(platform.CreateFramebuffer("target"));
    target->SetAsCubemap(32, 1, RGBA_16_FLOAT);
    // An identity transform would give the same product in either order and even if it were left
    // out, so a real rotation is needed here.
    mat4 turn = IdentityMat4(); // a quarter turn about z
    turn.m[0] = 0.0f;
    turn.m[1] = 1.0f;
    turn.m[4] = -1.0f;
    turn.m[5] = 0.0f;
    probe.Render(platform.GetImmediateContext(), &weather, 3, target.get(), 2, turn, 0.0f, 1.0f, 1.0f);
    ASSERT_EQ(weather.draws.size(), 1u);
    const ViewStruct& v = weather.draws[0].view;
    const math::Matrix4x4 face = GetCubeMatrix(2, false, true);
    mat4 faceMatrix;
    // The raw copy relies on both matrix types keeping their 16 floats in the same order.
    std::memcpy(faceMatrix.m, face.m, sizeof(faceMatrix.m));
    const mat4 expected = MultiplyMat4(turn, faceMatrix);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(v.view.m[i], expected.m[i], 1e-6f) << i;
    EXPECT_TRUE(v.depthReversed);
    // Both tolerances are a thousandth of the value expected: 0.001 for the near distance of 1 and
    // 200 for the far distance of 200000.
    EXPECT_NEAR(v.nearZ, 1.0f, 1e-3f);
    EXPECT_NEAR(v.farZ, 200000.0f, 200.0f);
}

TEST_F(SkylightTest, AnErrorNumberLeftByAFaceDrawIsReportedAndCleared)
{
    Skylight probe;
    std::unique_ptr<BaseFramebuffer> target(platform.CreateFramebuffer("target"));
    target->SetAsCubemap(32, 1, RGBA_16_FLOAT);
    ASSERT_TRUE(target->CreateBuffers());
    // The error number is planted on the clearing quad, which comes before the weather draw. The
    // single draw checked at the end thus shows that the face was still finished after the error.
    platform.SetErrnoOnCall("Platform::DrawColouredQuad", 5, 1);
    errno = 0; // what the set-up left (files it did not find) is not this test's
    orvel::test::CerrCapture capture;
    probe.Render(platform.GetImmediateContext(), &weather, 3, target.get(), 0, IdentityMat4(), 0.0f, 1.0f, 1.0f);
    EXPECT_EQ(errno, 0);
    const std::string text = capture.Text();
    // The expected text is built with strerror because the wording for error 5 differs between
    // platforms.
    EXPECT_NE(text.find(std::string("WARNING: errno==5: ") + std::strerror(5)), std::string::npos) << text;
    EXPECT_NE(text.find("clouds/weather/skylight"), std::string::npos) << text;
    EXPECT_EQ(weather.draws.size(), 1u) << "drawing goes on";
}

TEST_F(SkylightTest, TheCubeMapIsNamedAfterTheProbe)
{
    auto probe = MakeProbe(3);
    UpdateAt(*probe, 1);
    EXPECT_EQ(probe->GetCubemapFramebuffer()->GetName(), "Skylight Cubemap 3");
    // The name buffer is static and so shared by all probes. The check holds because probe 3 is
    // the only one updated in this test.
    EXPECT_STREQ(Skylight::GetNameBuffer(), "Skylight Cubemap 3");
    EXPECT_EQ(platform.Log().Find("Profiler::Begin")->args[0], "Skylight Cubemap 3");
}

// Id 0 takes a random id, moved on past ids that already have a weather framebuffer.
TEST_F(SkylightTest, IdZeroTakesAFreeRandomId)
{
    // Seeding twice with the same value replays the sequence, so the number taken here is the one
    // the probe will draw during its update. With that id and the next both occupied, the probe
    // has to step twice and ends at first + 2. Another call to rand between the second seeding and
    // the update would break this.
    std::srand(11);
    const int first = std::rand();
    std::srand(11);
    weather.GetFramebuffer(first);
    weather.GetFramebuffer(first + 1);
    auto probe = MakeProbe(0);
    UpdateAt(*probe, 1);
    EXPECT_EQ(probe->id, first + 2);
    EXPECT_EQ(weather.draws.back().viewId, first + 2);
}

// The two halves fail for different reasons: the first probe is restored but gets no weather
// renderer, and the second gets one but was never given a platform. Neither may become valid,
// since no face was filled.
TEST_F(SkylightTest, NothingIsDrawnWithoutAWeatherRendererOrPlatform)
{
    auto probe = MakeProbe(3);
    DeviceContext& ctx = platform.GetImmediateContext();
    probe->Update(ctx, nullptr);
    Skylight unrestored;
    unrestored.Update(ctx, &weather);
    EXPECT_TRUE(weather.draws.empty());
    EXPECT_FALSE(probe->valid);
    EXPECT_FALSE(unrestored.valid);
}

TEST_F(SkylightTest, DebugPanelPositions)
{
    auto probe = MakeProbe(3);
    platform.Log().Clear();
    probe->ShowDebug(platform.GetImmediateContext(), 100, 200, 80);
    const auto cubes = platform.Log().All("Platform::DrawCubemap");
    ASSERT_EQ(cubes.size(), 2u);
    // At 1000 x 800: nx = -0.8, ny = 0.5, s = 0.2.
    EXPECT_NEAR(cubes[0]->Number(1), -0.6, 1e-5);
    // The panel's corner at 100, 200 maps to 2 x 100 / 1000 - 1 = -0.8 and 1 - 2 x 200 / 800 =
    // 0.5, and its size to 2 x 80 / 800 = 0.2. The first cube sits one s right of and below that
    // corner, at -0.6 and 0.3, and the second another s to the right, at -0.4.
    EXPECT_NEAR(cubes[0]->Number(2), 0.3, 1e-5);
    EXPECT_NEAR(cubes[0]->Number(3), 0.2, 1e-5);
    EXPECT_NEAR(cubes[1]->Number(1), -0.4, 1e-5);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test that leaves the remaining arguments open.
    EXPECT_EQ(platform.Log().Find("Platform::DrawTexture")->Text().rfind("Platform::DrawTexture(100, 200, 80, 80", 0), 0u);
}
} // namespace
