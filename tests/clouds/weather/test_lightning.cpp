// The lightning renderer on the recording platform: device objects and the random texture, the passes of
// generation and drawing per level with their records, the limits on levels and branches, the depth
// bindings, the strike from a cloud keyframer's storm, the illumination, the overlay and the empty State.
#include "clouds/weather/baselightningrenderer.h"
#include "clouds/keyframes/cloudkeyframe.h"
#include "tests/clouds/volume/fixedsky.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/cubemaths.h"
#include "recording/recordingplatform.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;
using namespace orvel::crossplatform;
using orvel::test::RecordedCall;
using orvel::test::RecordingPlatform;
using orvel::test::RecordingTexture;

namespace
{
// A sky whose time a test can set. The renderer reads it through GetTime for the phase, so the
// default 0.5 enters the expected values below.
struct TimedSky : test::FixedSky
{
    float time = 0.5f;
    float GetTime() const override { return time; }
};

// The using-declarations give these base names public access, so a test can call RenderProperties
// with hand-made properties and needs no keyframer. The accessors return the renderer's own
// pointers, which change as device objects are restored, recompiled or invalidated.
class TestLightning : public BaseLightningRenderer
{
public:
    using BaseLightningRenderer::BaseLightningRenderer;
    using BaseLightningRenderer::GetVertexBufferSize;
    using BaseLightningRenderer::RenderProperties;
    Effect* EffectPointer() const { return effect; }
    Texture* RandomTexture() const { return randomTexture; }
    RenderPlatform* Platform() const { return renderPlatform; }
    const LightningProperties& Properties() const { return lightningProperties; }
};

// The recording platform can create the effect only after this table is defined for "lightning";
// without it CreateEffect yields null. Technique and pass names must match those in the expected
// Effect::Apply lines.
std::vector<test::TechniqueDesc> LightningTechniques()
{
    return {{"", "initial_fractal", {"0"}, true},
            {"", "branch_fractal", {"0"}, true},
            {"", "random", {"0"}},
            {"", "lightning_thick", {"forward_depth", "reverse_depth"}},
            {"", "lightning_thin", {"forward_depth", "reverse_depth"}}};
}

// A strike from (100, 200, 2000) to (700, -600, 0) metres: 1000 m long.
LightningProperties Strike(int levels, int branches)
{
    LightningProperties L;
    L.strike.startPos = vec3(100.0f, 200.0f, 2000.0f);
    // The ends differ by (600, -800, 0), and sqrt(360000 + 640000) is exactly 1000, so the lengths
    // per level come out as the round values 1000, 500 and 250.
    L.strike.endPos = vec3(700.0f, -600.0f, 2000.0f);
    L.strike.duration = 0.5f;
    L.numLevels = levels;
    L.numBranches = branches;
    L.seed = 40;
    L.branchAngle = 0.5f;
    L.thicknessMetres = 0.4f;
    L.roughness = 0.3f;
    L.motion = 2.0f;
    L.colour = vec3(0.6f, 0.7f, 1.0f);
    L.maxRadiance = 500.0f;
    L.minPixelWidth = 1.5f;
    L.progress = 0.25f;
    L.brightness = 0.75f;
    return L;
}

// The records of the calls: at each dispatch or draw, the lightning constants last set before it.
struct Pass
{
    std::string call; // "Dispatch" or "Draw"
    std::vector<double> numbers;
    // A copy taken at the time of the call, so later changes to the constants don't alter earlier
    // passes.
    LightningConstants constants;
};

// Replays the log in call order, which is what ties a record to its pass. DrawQuad is not
// collected, so filling the random texture never adds a pass.
std::vector<Pass> Passes(const test::CallLog& log)
{
    std::vector<Pass> passes;
    // Starts zeroed, so a pass logged before the first lightning record would show zeros instead
    // of stale memory.
    LightningConstants current{};
    for (const RecordedCall& c : log.Calls())
    {
        // The second argument is the block's name. The size check guards that access, and per-view
        // records are skipped because they have another layout.
        if (c.name == "Effect::SetConstantBuffer" && c.args.size() > 1 && c.args[1] == "LightningConstants")
            std::memcpy(static_cast<void*>(&current), c.bytes.data(), sizeof(current));
        else if (c.name == "Platform::DispatchCompute" || c.name == "Platform::Draw")
        {
            Pass p{c.name == "Platform::Draw" ? "Draw" : "Dispatch", {}, current};
            for (size_t i = 0; i < c.args.size(); ++i)
                p.numbers.push_back(c.Number(i));
            passes.push_back(p);
        }
    }
    return passes;
}

class Lightning : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come before the first Render, which is when the effect gets built.
        platform.DefineEffect("lightning", LightningTechniques());
        platform.SetViewport(Viewport{0, 0, 800, 600});
        Camera camera;
        camera.SetPosition(math::Vector3(0.0f, -5000.0f, 500.0f));
        camera.LookInDirection(math::Vector3(0.0f, 1.0f, 0.2f));
        ViewStruct& v = Ctx().viewStruct;
        v.view = camera.MakeViewMatrix();
        // A reversed-depth projection, hence the reverse_depth passes expected in tests that leave
        // the view alone. Its 4:3 ratio matches the 800 x 600 viewport.
        v.proj = camera.MakeDepthReversedProjectionMatrix(4.0f / 3.0f);
        v.Init();
        lightning.RestoreDeviceObjects(&platform);
        // Drops the calls of restoring, so each test starts from an empty log; the overlay test
        // relies on this when it expects size 0.
        platform.Log().Clear();
    }
    DeviceContext& Ctx() { return platform.GetImmediateContext(); }
    // Passes 80000 m as the cloud distance and distinct viewport numbers, so that any reordering
    // shows in the record. It reads the members sky and ta, which a test may change beforehand;
    // value ends up as the exposure.
    void Render(const LightningProperties& L, Texture* depth = nullptr, float value = 1.0f)
    {
        lightning.RenderProperties(Ctx(), L, 80000.0f, sky.time, depth, vec4(0.1f, 0.2f, 0.3f, 0.4f), ta, value);
    }
    // Each match overwrites the previous one, leaving the last record set under that block name,
    // or zeros if there was none. T must be the plain struct the renderer sent, since its bytes
    // are copied.
    template <class T> T LastRecord(const std::string& block)
    {
        T out{};
        for (const RecordedCall* c : platform.Log().All("Effect::SetConstantBuffer"))
            if (c->args[1] == block)
                std::memcpy(static_cast<void*>(&out), c->bytes.data(), sizeof(T));
        return out;
    }

    // Members are destroyed in reverse order, so the platform and sky outlive the renderer that
    // holds pointers to them. Keep lightning declared after both.
    RecordingPlatform platform;
    TimedSky sky;
    TestLightning lightning{&sky};
    TransparencyAtmospherics ta;
};

// Restoring makes the texture and the five buffers at their sizes; the first Render builds the effect and
// fills the random texture; RecompileShaders makes the next Render build again.
TEST_F(Lightning, DeviceObjectsAndTheRandomTexture)
{
    // The fixture's renderer was already restored in SetUp, so a second one is used to observe the
    // first restore and the first build.
    TestLightning fresh(&sky);
    platform.Log().Clear();
    fresh.RestoreDeviceObjects(&platform);
    // The buffer sizes follow from the limits. Level 0 has 128 segments and 130 entries; a deeper
    // level has 33 entries per branch and up to 12 branches per parent, giving 12 x 33 = 396, 144
    // x 33 = 4752, 1728 x 33 = 57024 and 20736 x 33 = 684288.
    const std::vector<std::string> restore = {
        "Platform::CreateTexture(Lightning)",
        "Platform::CreatePlatformStructuredBuffer()",
        "StructuredBuffer::RestoreDeviceObjects(130, 32, true, true, null)",
        "Platform::CreatePlatformStructuredBuffer()",
        "StructuredBuffer::RestoreDeviceObjects(396, 32, true, true, null)",
        "Platform::CreatePlatformStructuredBuffer()",
        "StructuredBuffer::RestoreDeviceObjects(4752, 32, true, true, null)",
        "Platform::CreatePlatformStructuredBuffer()",
        "StructuredBuffer::RestoreDeviceObjects(57024, 32, true, true, null)",
        "Platform::CreatePlatformStructuredBuffer()",
        "StructuredBuffer::RestoreDeviceObjects(684288, 32, true, true, null)",
        "Platform::CreatePlatformConstantBuffer()",
        "ConstantBuffer::RestoreDeviceObjects(112)",
        "Platform::CreatePlatformConstantBuffer()",
        "ConstantBuffer::RestoreDeviceObjects(192)",
    };
    EXPECT_EQ(platform.Log().Lines(), restore) << platform.Log().Text();
    EXPECT_EQ(fresh.EffectPointer(), nullptr) << "the effect is built by the first Render";

    platform.Log().Clear();
    fresh.RenderProperties(Ctx(), LightningProperties(), 1000.0f, 0.0f, nullptr, vec4(), ta, 1.0f);
    const std::vector<std::string> recompile = {
        "Platform::EnsureEffectIsBuilt(lightning)",
        "Platform::CreateEffect(lightning, created)",
        "ConstantBuffer::LinkToEffect(lightning, LightningConstants, 10)",
        "ConstantBuffer::LinkToEffect(lightning, LightningPerViewConstants, 8)",
        "Texture::EnsureTexture2DSizeAndFormat(Lightning, 16, 16, 1, false, true, false, 1, 1)",
        "Effect::Apply(lightning, , random, 0)",
        "Texture::ActivateRenderTarget(Lightning, -1, 0)",
        "Platform::ActivateRenderTargets(1, Lightning[-1,0], no depth)",
        "Platform::DrawQuad()",
        "Texture::DeactivateRenderTarget(Lightning)",
        "Platform::DeactivateRenderTargets(1)",
        "Effect::Unapply(lightning)",
    };
    const std::vector<std::string> lines = platform.Log().Lines();
    // Without this stop, a shorter log would make the range below run past the end of the vector.
    // Only the beginning is compared because the frame's own calls follow the build.
    ASSERT_GE(lines.size(), recompile.size()) << platform.Log().Text();
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + recompile.size()), recompile)
        << platform.Log().Text();
    EXPECT_EQ(fresh.RandomTexture()->GetClearColour().z, 0.2f);

    // Built once; RecompileShaders deletes the effect and the next Render builds and fills again.
    platform.Log().Clear();
    fresh.RenderProperties(Ctx(), LightningProperties(), 1000.0f, 0.0f, nullptr, vec4(), ta, 1.0f);
    EXPECT_EQ(platform.Log().Count("Platform::CreateEffect"), 0);
    fresh.RecompileShaders();
    // Recompiling only drops the effect; building waits for the next Render, which has the device
    // context needed to draw the random texture.
    EXPECT_EQ(fresh.EffectPointer(), nullptr);
    platform.Log().Clear();
    fresh.RenderProperties(Ctx(), LightningProperties(), 1000.0f, 0.0f, nullptr, vec4(), ta, 1.0f);
    EXPECT_EQ(platform.Log().Count("Platform::CreateEffect"), 1);
    // The single quad is the refill of the random texture, which goes with every build of the
    // effect.
    EXPECT_EQ(platform.Log().Count("Platform::DrawQuad"), 1);

    // Invalidating releases everything it made.
    fresh.InvalidateDeviceObjects();
    EXPECT_EQ(fresh.EffectPointer(), nullptr);
    EXPECT_EQ(fresh.RandomTexture(), nullptr);

    // A null platform is stored and nothing else happens.
    platform.Log().Clear();
    lightning.RestoreDeviceObjects(nullptr);
    EXPECT_EQ(lightning.Platform(), nullptr);
    EXPECT_EQ(platform.Log().Size(), 0u);
    // The texture from the earlier restore is still held: a null platform replaces the pointer but
    // releases nothing.
    EXPECT_NE(lightning.RandomTexture(), nullptr);

    BaseLightningRenderer::EnsureEffectsAreBuilt(nullptr);
    BaseLightningRenderer::EnsureEffectsAreBuilt(&platform);
    // One line for two calls: the null platform was skipped without an error.
    EXPECT_EQ(platform.Log().Lines(), (std::vector<std::string>{"Platform::EnsureEffectIsBuilt(lightning)"}));
}

// Without the effect nothing happens after the attempt to build it, and the next Render tries again.
TEST_F(Lightning, NoEffectDrawsNothingAndTriesAgain)
{
    // No technique table is defined here, so creating the effect gives null.
    RecordingPlatform bare;
    TestLightning l(&sky);
    l.RestoreDeviceObjects(&bare);
    bare.Log().Clear();
    for (int i = 0; i < 2; ++i)
        l.RenderProperties(bare.GetImmediateContext(), Strike(3, 2), 1000.0f, 0.0f, nullptr, vec4(), ta, 1.0f);
    // There is no profiling stage and no stored render state in these lines, so the effect is
    // checked before either begins. The second pair shows that a failure is not remembered.
    EXPECT_EQ(bare.Log().Lines(),
              (std::vector<std::string>{"Platform::EnsureEffectIsBuilt(lightning)", "Platform::CreateEffect(lightning, null)",
                                        "Platform::EnsureEffectIsBuilt(lightning)", "Platform::CreateEffect(lightning, null)"}));
}

// Three levels of two branches: the dispatches, the values of each level's record, the draws and their
// records, topologies and passes.
TEST_F(Lightning, ThreeLevelsOfTwoBranches)
{
    // Building first and then clearing keeps the random texture's Effect::Apply out of the exact
    // lists compared below.
    Render(Strike(3, 2)); // builds the effect
    platform.Log().Clear();
    LightningProperties L = Strike(3, 2);
    L.progress = 1.5f;
    Render(L);
    const std::vector<Pass> passes = Passes(platform.Log());
    // Three dispatches, one draw for the main channel, then 2 and 4 branch draws. The checks below
    // index up to passes[9], so the test must stop here on any other count.
    ASSERT_EQ(passes.size(), 3u + 1u + 2u + 4u) << platform.Log().Text();

    // Generation: one group, then 2, then 4.
    const int groups[3] = {1, 2, 4};
    for (int level = 0; level < 3; ++level)
    {
        const Pass& p = passes[level];
        SCOPED_TRACE(level);
        EXPECT_EQ(p.call, "Dispatch");
        EXPECT_EQ(p.numbers, (std::vector<double>{double(groups[level]), 1.0, 1.0}));
        const LightningConstants& c = p.constants;
        EXPECT_EQ(c.level, level);
        // Each level gets its own seed, 40, 41 and 42.
        EXPECT_EQ(c.randomSeed, 40 + level);
        // Length and roughness halve with each level: 1000, 500, 250 and 0.3, 0.15, 0.075.
        EXPECT_FLOAT_EQ(c.length, 1000.0f / float(1 << level));
        EXPECT_FLOAT_EQ(c.roughness, 0.3f / float(1 << level));
        // The exponent is a power of two: the main channel has 2^7 = 128 segments and a branch has
        // 2^5 = 32.
        EXPECT_EQ(c.numSegmentsExponent, level == 0 ? 7 : 5);
        // The interval is the parent's segment count divided by the branches: 128 / 2 = 64 for
        // level 1, whose parent is the main channel, and 32 / 2 = 16 for level 2.
        EXPECT_EQ(c.branchInterval, level == 0 ? 0 : (level == 1 ? 64 : 16));
        EXPECT_EQ(c.branchesPerParentLevel, level == 0 ? 0 : (level == 1 ? 1 : 2));
        EXPECT_EQ(c.numBranches, 2);
        EXPECT_EQ(c.numLevels, 3);
        EXPECT_EQ(c.progress, 0.0f) << "a progress above 1 is passed as 0";
        // Thickness stays whole during generation; it is halved per level only for drawing, as
        // checked further down.
        EXPECT_EQ(c.thicknessMetres, 0.4f);
        EXPECT_EQ(c.maxRadiance, 500.0f);
        EXPECT_EQ(c.brightness, 0.75f);
        EXPECT_EQ(c.startPos.z, 2000.0f);
        EXPECT_EQ(c.endPos.x, 700.0f);
        EXPECT_EQ(c.colour.z, 1.0f);
        EXPECT_EQ(c.branchAngle, 0.5f);
        // Motion times the sky's time, divided by the strike's duration and by 16: 2 x 0.5 / 0.5 /
        // 16 = 0.125.
        EXPECT_FLOAT_EQ(c.phase, 2.0f * 0.5f / 0.5f / 16.0f);
    }
    // Drawing: the main channel, 2 branches of level 1, 4 of level 2.
    const Pass& main = passes[3];
    // The main channel draws 256 vertices, two for each of its 128 segments, and the last number
    // is the topology in force.
    EXPECT_EQ(main.numbers, (std::vector<double>{256, 0, 5}));
    // Generation ended with the exponent 5 of the branch levels, so drawing has to set the main
    // channel's value again.
    EXPECT_EQ(main.constants.numSegmentsExponent, 7);
    EXPECT_EQ(main.constants.thicknessMetres, 0.4f);
    // Each branch starts 33 entries after the one before, for 32 segments and their closing point.
    // The count restarts at 0 for level 2 because every level has its own buffer.
    const int firsts[6] = {0, 33, 0, 33, 66, 99};
    for (int i = 0; i < 6; ++i)
    {
        const Pass& p = passes[4 + i];
        const int level = i < 2 ? 1 : 2;
        SCOPED_TRACE(i);
        // The draw call's own start stays 0; where the branch begins travels in firstVertex of the
        // constants instead.
        EXPECT_EQ(p.numbers, (std::vector<double>{33, 0, 3}));
        EXPECT_EQ(p.constants.firstVertex, firsts[i]);
        EXPECT_EQ(p.constants.level, level);
        EXPECT_EQ(p.constants.numSegmentsExponent, 5);
        // 0.4 m becomes 0.2 m on level 1 and 0.1 m on level 2.
        EXPECT_FLOAT_EQ(p.constants.thicknessMetres, 0.4f / float(1 << level));
    }
    EXPECT_EQ(platform.Log().Lines("Platform::SetTopology"),
              (std::vector<std::string>{"Platform::SetTopology(5)", "Platform::SetTopology(5)", "Platform::SetTopology(3)",
                                        "Platform::SetTopology(3)"}));
    // Each level reads the one above and writes its own buffer (counted by their sizes).
    EXPECT_EQ(platform.Log().Lines("StructuredBuffer::"),
              (std::vector<std::string>{
                  "StructuredBuffer::ApplyAsUnorderedAccessView(lightning, verticesRW, 130)",
                  "StructuredBuffer::Apply(lightning, vertices, 130)",
                  "StructuredBuffer::ApplyAsUnorderedAccessView(lightning, verticesRW, 396)",
                  "StructuredBuffer::Apply(lightning, vertices, 396)",
                  "StructuredBuffer::ApplyAsUnorderedAccessView(lightning, verticesRW, 4752)",
                  "StructuredBuffer::Apply(lightning, vertices, 130)",
                  "StructuredBuffer::Apply(lightning, vertices, 396)",
                  "StructuredBuffer::Apply(lightning, vertices, 4752)",
              }));
    // Generation finishes for all levels before any drawing. Only level 0 uses initial_fractal,
    // and only the main channel is drawn thick.
    EXPECT_EQ(platform.Log().Lines("Effect::Apply"),
              (std::vector<std::string>{"Effect::Apply(lightning, , initial_fractal, 0)",
                                        "Effect::Apply(lightning, , branch_fractal, 0)",
                                        "Effect::Apply(lightning, , branch_fractal, 0)",
                                        "Effect::Apply(lightning, , lightning_thick, reverse_depth)",
                                        "Effect::Apply(lightning, , lightning_thin, reverse_depth)",
                                        "Effect::Apply(lightning, , lightning_thin, reverse_depth)"}));
    // The render state is stored first and restored last, inside the profiling stage.
    const std::vector<std::string> all = platform.Log().Names();
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all[0], "Profiler::Begin");
    EXPECT_EQ(all[1], "Platform::StoreRenderState");
    EXPECT_EQ(all[all.size() - 2], "Platform::RestoreRenderState");
    EXPECT_EQ(all.back(), "Profiler::End");

    // Every frame starts the halvings afresh.
    platform.Log().Clear();
    Render(L);
    EXPECT_FLOAT_EQ(Passes(platform.Log())[0].constants.length, 1000.0f);
    // The last pass belongs to level 2, so its thickness is 0.4 / 4 = 0.1 again; halvings carried
    // over from the previous frame would make it thinner.
    EXPECT_FLOAT_EQ(Passes(platform.Log()).back().constants.thicknessMetres, 0.1f);
}

// Levels and branches beyond the buffers are limited to 5 and 12 (at least 1 branch); the value 72 is
// max(1, parent segments / branches).
TEST_F(Lightning, LevelsAndBranchesAreLimited)
{
    struct Case
    {
        int levels, branches;
        std::vector<int> groups; // dispatch sizes
        int firstInterval;       // value 72 at level 1 (0 without one)
        int lastDraws;           // draws of the deepest level
    };
    // Group counts are powers of the limited branch count, so 3 levels of 12 give 1, 12 and 144.
    // Nine levels stop at five, 40 branches act as 12, and 0 or -3 act as 1. The interval
    // truncates: 128 / 12 gives 10. Negative levels generate nothing.
    const Case cases[] = {
        {1, 2, {1}, 0, 0},
        {2, 12, {1, 12}, 10, 12},
        {2, 1, {1, 1}, 128, 1},
        {3, 1, {1, 1, 1}, 128, 1},
        {9, 2, {1, 2, 4, 8, 16}, 64, 16},
        {2, 0, {1, 1}, 128, 1},
        {2, 40, {1, 12}, 10, 12},
        {2, -3, {1, 1}, 128, 1},
        {3, 12, {1, 12, 144}, 10, 144},
        {-2, 3, {}, 0, 0},
    };
    Render(Strike(1, 1));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.levels << " levels, " << c.branches << " branches");
        platform.Log().Clear();
        Render(Strike(c.levels, c.branches));
        const std::vector<Pass> passes = Passes(platform.Log());
        std::vector<int> groups;
        std::vector<int> intervals;
        for (const Pass& p : passes)
            if (p.call == "Dispatch")
            {
                groups.push_back(static_cast<int>(p.numbers[0]));
                intervals.push_back(p.constants.branchInterval);
            }
        EXPECT_EQ(groups, c.groups);
        // A case with fewer than two dispatches has no level 1, so its firstInterval of 0 is never
        // compared.
        if (intervals.size() > 1)
        {
            EXPECT_EQ(intervals[1], c.firstInterval);
            // From level 2 on the parent is a branch of 32 segments, so the interval is 32, 16 or
            // 2 for 1, 2 or 12 branches. The clamp repeats the renderer's limit, since the case
            // holds the unlimited number.
            for (size_t i = 2; i < intervals.size(); ++i)
                EXPECT_EQ(intervals[i], std::max(1, 32 / std::clamp(c.branches, 1, 12)));
        }
        // The deepest level's buffer and its draws stay within what the buffers hold.
        int deepestDraws = 0, deepestLevel = 0;
        for (const Pass& p : passes)
            if (p.call == "Draw" && p.numbers[0] == 33)
            {
                // Reaching a deeper level restarts the count. For 3 levels of 12, the 12 draws of
                // level 1 are dropped and the 144 of level 2 remain. The 33 vertices tell a branch
                // from the main channel's 256.
                if (p.constants.level > deepestLevel)
                    deepestLevel = p.constants.level, deepestDraws = 0;
                if (p.constants.level == deepestLevel)
                    ++deepestDraws;
                // With 144 branches the last one starts at 143 x 33 = 4719 and ends at 4752,
                // exactly the size of the level 2 buffer.
                EXPECT_LE(p.constants.firstVertex + 33,
                          TestLightning::GetVertexBufferSize(std::max(1, p.constants.level)));
            }
        EXPECT_EQ(deepestDraws, c.lastDraws);
        for (const RecordedCall* apply : platform.Log().All("StructuredBuffer::Apply"))
            EXPECT_LE(apply->Number(2), TestLightning::GetVertexBufferSize(4));
    }
}

// No levels: only the per-view record and the stored and restored render state.
TEST_F(Lightning, NoStrikeSetsOnlyThePerViewRecord)
{
    // Builds the effect ahead of the exact list of calls. It has no levels either, so nothing has
    // written minPixelWidth before the check below expects 0.
    Render(Strike(0, 0));
    platform.Log().Clear();
    TransparencyAtmospherics values;
    values.reserved = vec4(1.0f, 2.0f, 3.0f, 4.0f);
    ta = values;
    Ctx().viewStruct.SetScaleOffset(Float4{0.5f, 1.0f, 0.25f, 0.0f});
    Render(Strike(0, 3), nullptr, 2.5f);
    // Asking for 3 branches has no effect without a level. The per-view record is still set,
    // between storing and restoring the render state.
    EXPECT_EQ(platform.Log().Names(),
              (std::vector<std::string>{"Profiler::Begin", "Platform::StoreRenderState", "Platform::GetViewport",
                                        "Effect::SetConstantBuffer", "Platform::RestoreRenderState", "Profiler::End"}));
    const auto pv = LastRecord<LightningPerViewConstants>("LightningPerViewConstants");
    const ViewStruct& v = Ctx().viewStruct;
    // The record holds the transposed view-projection matrix. Exact equality works because both
    // sides run the same functions on the same matrices.
    const math::Matrix4x4 vp = MakeViewProjMatrix(v.view, v.proj).Transposed();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(pv.viewProj.m[i], vp.m[i]) << i;
    const Float4 d = GetDepthToDistanceParameters(v, 80000.0f);
    EXPECT_EQ(pv.depthToDistance.x, d.x);
    EXPECT_EQ(pv.depthToDistance.w, d.w);
    // The rectangle passed as (x, y, width, height) = (0.1, 0.2, 0.3, 0.4) is stored as (width,
    // height, x, y).
    EXPECT_EQ(pv.viewportTexCoords.x, 0.3f);
    EXPECT_EQ(pv.viewportTexCoords.y, 0.4f);
    EXPECT_EQ(pv.viewportTexCoords.z, 0.1f);
    EXPECT_EQ(pv.viewportTexCoords.w, 0.2f);
    EXPECT_EQ(pv.transparencyValues.z, 3.0f);
    EXPECT_EQ(pv.viewportPixels.x, 800.0f);
    EXPECT_EQ(pv.viewportPixels.y, 600.0f);
    EXPECT_EQ(pv.glow.x, 4.0f);
    EXPECT_EQ(pv.glow.y, 0.0f);
    EXPECT_EQ(pv.exposure, 2.5f);
    EXPECT_EQ(pv.viewportScaleOffset.z, 0.25f);
    EXPECT_EQ(pv.cameraPosition.y, -5000.0f);
    EXPECT_EQ(pv.maxCloudDistanceMetres, 80000.0f);
    EXPECT_EQ(pv.minPixelWidth, 0.0f) << "written only before the main channel is drawn";

    Render(Strike(1, 1));
    EXPECT_EQ(LastRecord<LightningPerViewConstants>("LightningPerViewConstants").minPixelWidth, 1.5f);
}

// The depth texture is bound by its kind before each drawing pass, with the cloud depth texture; the pass
// follows the view's depth direction.
TEST_F(Lightning, DepthBindingsAndPasses)
{
    std::unique_ptr<Texture> single(platform.CreateTexture("single")), multi(platform.CreateTexture("multi")),
        clouds(platform.CreateTexture("nearFar"));
    // The last argument is the sample count, the only difference between the two textures; more
    // than one sample selects depthTextureMS.
    static_cast<RecordingTexture*>(single.get())->SetShape(32, 32, D_32_FLOAT, 1);
    static_cast<RecordingTexture*>(multi.get())->SetShape(32, 32, D_32_FLOAT, 2);
    ta.cloudDepthTexture = clouds.get();
    struct Case
    {
        Texture* depth;
        bool reversed;
        std::vector<std::string> bindings;
        const char* pass;
    };
    // Two levels make two drawing passes, so each list holds its bindings twice. With no depth
    // texture only the cloud depth is bound.
    const Case cases[] = {
        {nullptr, false, {"cloudDepthTexture nearFar", "cloudDepthTexture nearFar"}, "forward_depth"},
        {single.get(), true, {"depthTexture single", "cloudDepthTexture nearFar", "depthTexture single",
                              "cloudDepthTexture nearFar"}, "reverse_depth"},
        {multi.get(), false, {"depthTextureMS multi", "cloudDepthTexture nearFar", "depthTextureMS multi",
                              "cloudDepthTexture nearFar"}, "forward_depth"},
    };
    Render(Strike(1, 1));
    for (const Case& c : cases)
    {
        // Only the flag changes while the projection stays reversed, so the pass name is shown to
        // follow the flag and not the matrix.
        Ctx().viewStruct.depthReversed = c.reversed;
        platform.Log().Clear();
        Render(Strike(2, 1), c.depth);
        std::vector<std::string> bindings;
        for (const RecordedCall* s : platform.Log().All("Effect::SetTexture"))
            if (s->args[1] != "randomTexture")
                bindings.push_back(s->args[1] + " " + s->args[2]);
        EXPECT_EQ(bindings, c.bindings) << (c.depth ? c.depth->GetName() : "null");
        for (const RecordedCall* apply : platform.Log().All("Effect::Apply"))
        {
            // A prefix test that keeps the drawing techniques and skips the fractal ones, whose
            // single pass is named "0".
            if (apply->args[2].rfind("lightning_", 0) == 0)
            {
                EXPECT_EQ(apply->args[3], c.pass);
            }
        }
    }
}

// The strike of a keyframer's storm: its properties, the sky's time in the phase, the keyframer's cloud
// distance, and the illumination it reports.
TEST_F(Lightning, StrikeOfAStormAndItsIllumination)
{
    // Before any Render the illumination is all zeros, so asking early is allowed.
    LightningIllumination none = lightning.GetLightningIllumination();
    EXPECT_EQ(none.brightness, 0.0f);
    EXPECT_EQ(none.position.z, 0.0f);

    CloudKeyframer keyframer(nullptr, false);
    CloudKeyframe* k = static_cast<CloudKeyframe*>(keyframer.InsertKeyframe(0.0f));
    k->cloudiness = 1.0f;
    k->cloudBase = 1.0f;
    k->cloudHeight = 2.0f;
    {
        std::ostringstream quiet;
        // Keeps what Update prints out of the test output. The old buffer must be put back before
        // quiet goes out of scope, or std::cout would point at a destroyed buffer.
        std::streambuf* previous = std::cout.rdbuf(quiet.rdbuf());
        keyframer.Update(0.5f);
        std::cout.rdbuf(previous);
    }
    CloudKeyframer::Storm* storm = keyframer.AddStorm(0.0f, 1.0f, vec2(), 5.0f);
    storm->numLevels = 2;
    storm->numBranches = 3;
    storm->motion = 4.0f;
    storm->colour = vec3(0.25f, 0.5f, 1.0f);
    // A strike at time 10 lasting 0.4, so the update at 10.05 falls within it and the one at 20
    // lies well after it.
    storm->SpawnStrike(10.0f, vec3(100.0f, 0.0f, 1200.0f), vec3(300.0f, 0.0f, 0.0f), 1.0f, vec3(), false, 0.4f, 0.1f);
    lightning.PreRenderUpdate(Ctx(), 10.05f);
    sky.time = 0.5f;
    keyframer.SetMaxCloudDistanceKm(120.0f);
    lightning.Render(Ctx(), &keyframer, nullptr, vec4(0, 0, 1, 1), ta, 1.0f);
    // Asks the keyframer with the same two times the renderer has: the sky's time and the one
    // given to PreRenderUpdate. The renderer must then agree with it on seed and brightness.
    const LightningProperties expected = keyframer.GetLightningProperties(0.5f, 10.05f);
    ASSERT_EQ(expected.numLevels, 2) << "the strike is in progress under cloud";
    const std::vector<Pass> passes = Passes(platform.Log());
    // Two levels of three branches: two dispatches, the main channel and three branch draws.
    ASSERT_EQ(passes.size(), 2u + 1u + 3u);
    EXPECT_EQ(passes[1].numbers[0], 3.0);
    EXPECT_EQ(passes[0].constants.randomSeed, expected.seed);
    // The storm's motion and the strike's duration are used: 4 x 0.5 / 0.4 / 16 = 0.3125.
    EXPECT_FLOAT_EQ(passes[0].constants.phase, 4.0f * 0.5f / 0.4f / 16.0f);
    // The keyframer's distance is in kilometres and the record's in metres, so 120 becomes 120000.
    EXPECT_EQ(LastRecord<LightningPerViewConstants>("LightningPerViewConstants").maxCloudDistanceMetres, 120000.0f);

    const LightningIllumination l = lightning.GetLightningIllumination();
    // The position is the strike's start in kilometres: 100 m gives 0.1 and the height of 1200 m
    // gives 1.2.
    EXPECT_FLOAT_EQ(l.position.x, 0.1f);
    EXPECT_FLOAT_EQ(l.position.z, 1.2f);
    EXPECT_EQ(l.brightness, expected.brightness);
    EXPECT_EQ(l.colour.y, 0.5f);

    // Long after the strike: no levels, nothing generated, and the illumination follows.
    lightning.PreRenderUpdate(Ctx(), 20.0f);
    platform.Log().Clear();
    lightning.Render(Ctx(), &keyframer, nullptr, vec4(0, 0, 1, 1), ta, 1.0f);
    EXPECT_EQ(platform.Log().Count("Platform::DispatchCompute"), 0);
    EXPECT_EQ(lightning.GetLightningIllumination().brightness, 0.0f);

    // Restoring zeroes the properties again.
    lightning.RestoreDeviceObjects(&platform);
    EXPECT_EQ(lightning.Properties().strike.startPos.x, 0.0f);
}

// The overlay of a storm's strikes in strike order, and the random texture; nothing for no storm.
TEST_F(Lightning, OverlayOfAStorm)
{
    lightning.RenderOverlay(Ctx(), nullptr);
    EXPECT_EQ(platform.Log().Size(), 0u);

    // The storm keeps a pointer to the generator, so the generator is declared first and destroyed
    // last.
    orvel::math::RandomNumberGenerator rng;
    CloudKeyframer::Storm storm(&rng);
    lightning.RenderOverlay(Ctx(), &storm);
    // A storm without strikes still shows the random texture; only a null storm draws nothing.
    EXPECT_EQ(platform.Log().Lines(),
              (std::vector<std::string>{
                  "Platform::DrawTexture(25, 25, 150, 150, Lightning, 1, 1, 1, 1, false, 1, false, -1, -1)"}));

    const int a = storm.SpawnStrike(1.0f, vec3(1, 2, 3), vec3(4, 5, 6), 1.0f, vec3(), false, 1.0f, 1.0f);
    const int b = storm.SpawnStrike(2.0f, vec3(7, 8, 9), vec3(10, 11, 12), 1.0f, vec3(), false, 1.0f, 1.0f);
    // The expected lines put a's strike first, which is strike order only if its number is the
    // smaller.
    ASSERT_LT(a, b);
    platform.Log().Clear();
    lightning.RenderOverlay(Ctx(), &storm);
    const std::string A = std::to_string(a), B = std::to_string(b);
    // Each strike gives four calls: a circle at its start, a circle at its end, the line between
    // them and its number at the start. The texture comes once, after all strikes. The value
    // 0.200000003 is the float 0.2 printed with nine digits.
    EXPECT_EQ(platform.Log().Lines(),
              (std::vector<std::string>{
                  "Platform::DrawCircle(1, 2, 3, 0, 0, 1, 1000, 0.5, 1, 0.5, 0.200000003, true)",
                  "Platform::DrawCircle(4, 5, 6, 0, 0, 1, 1000, 1, 0.5, 0.5, 0.200000003, true)",
                  "Platform::DrawLine(1, 2, 3, 4, 5, 6, 0.5, 1, 0.5, 0.200000003, 1)",
                  "Platform::PrintAt3dPos(1, 2, 3, " + A + ", 1, 1, 1, 1, null, 0, 0)",
                  "Platform::DrawCircle(7, 8, 9, 0, 0, 1, 1000, 0.5, 1, 0.5, 0.200000003, true)",
                  "Platform::DrawCircle(10, 11, 12, 0, 0, 1, 1000, 1, 0.5, 0.5, 0.200000003, true)",
                  "Platform::DrawLine(7, 8, 9, 10, 11, 12, 0.5, 1, 0.5, 0.200000003, 1)",
                  "Platform::PrintAt3dPos(7, 8, 9, " + B + ", 1, 1, 1, 1, null, 0, 0)",
                  "Platform::DrawTexture(25, 25, 150, 150, Lightning, 1, 1, 1, 1, false, 1, false, -1, -1)",
              }))
        << platform.Log().Text();
}

// The empty group State reads and writes nothing.
TEST_F(Lightning, StateGroupIsEmpty)
{
    std::stringstream stream("abc");
    lightning.StreamOutAutoPropertiesState(stream);
    lightning.StreamInAutoPropertiesState(stream);
    lightning.InitializePropertiesState();
    EXPECT_EQ(stream.str(), "abc");
    // Both positions begin at 0 in a stream made from a string, so finding them there shows that
    // nothing was read or written. The text alone would not reveal a read.
    EXPECT_EQ(stream.tellg(), 0);
    EXPECT_EQ(stream.tellp(), 0);
    // These limits fit the buffers restored above: five levels for five buffers, and twelve as the
    // factor between the sizes of successive branch levels.
    EXPECT_EQ(BaseLightningRenderer::maxLevels, 5);
    EXPECT_EQ(BaseLightningRenderer::maxBranches, 12);
}
} // namespace
