// The sky and atmospherics renderers without a GPU: what they answer and refuse before device objects
// exist, their CPU lighting queries and colour tables, and what copying a sky renderer copies.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/devicecontext.h"
#include "platform/sky/baseatmosphericsrenderer.h"
#include "platform/sky/baseskyrenderer.h"
#include "platform/sky/skykeyframer.h"

using namespace orvel;
using namespace orvel::sky;

namespace
{
// The using-declarations inherit the constructors and give multipleScattering public access, so a
// test can set the flag on one renderer and read it back from another.
class SettingsProbe : public BaseSkyRenderer
{
public:
    using BaseSkyRenderer::BaseSkyRenderer;
    using BaseSkyRenderer::multipleScattering;
};

class SkyRendererCpu : public ::testing::Test
{
protected:
    void SetUp() override
    {
        base::EnableDebugBreaks(false);
        keyframer = std::make_unique<SkyKeyframer>(nullptr, nullptr, 32, 32, 300.0f);
    }
    // The renderers get this as a raw pointer from get(). As a fixture member it outlives every
    // renderer that is a local of a test body.
    std::unique_ptr<SkyKeyframer> keyframer;
    crossplatform::DeviceContext ctx;
};
} // namespace

// Before device objects exist every draw and table does nothing, and the accessors still answer.
TEST_F(SkyRendererCpu, WithoutAPlatformNothingIsDrawnAndNothingBreaks)
{
    // One renderer has a keyframer and the other has none. The loop puts both through the same
    // calls, so each call has to cope with a null keyframer as well as with absent device objects.
    BaseSkyRenderer renderer(keyframer.get(), nullptr);
    BaseSkyRenderer none(nullptr, nullptr);
    for (BaseSkyRenderer* s : {&renderer, &none})
    {
        s->PreRenderUpdate(ctx);
        s->Render2DFades(ctx, -1, -1);
        s->RenderBackgroundCubemap(ctx, ctx.viewStruct, nullptr, crossplatform::Float4{0, 0, 1, 1}, 1.0f);
        s->RenderPointStars(ctx, ctx.viewStruct, nullptr, crossplatform::Float4{0, 0, 1, 1}, 1.0f, 2.0f);
        s->RenderSun(ctx, ctx.viewStruct, nullptr, crossplatform::Float4{0, 0, 1, 1}, 1.0f);
        s->RenderPlanets(ctx, ctx.viewStruct, nullptr, crossplatform::Float4{0, 0, 1, 1}, 1.0f);
        s->RenderCelestialDisplay(ctx, 0.0f);
        s->ReloadTextures();
        s->RecompileShaders();
        EXPECT_EQ(s->GetLightTableTexture(), nullptr);
        EXPECT_EQ(s->GetIlluminationTexture(), nullptr);
        // The view id 7 is arbitrary and nothing was drawn for it. Asking is enough to get a
        // record, and the second call must return the same pointer, with its loss texture still
        // null.
        LocalFadeTextures* f = s->GetLocalFadeTextures(7);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f, s->GetLocalFadeTextures(7)) << "one record per view";
        EXPECT_EQ(f->loss, nullptr);
    }
    EXPECT_EQ(renderer.GetBaseSkyInterface(), keyframer->GetBaseSkyInterface());
    EXPECT_EQ(none.GetBaseSkyInterface(), nullptr);

    BaseAtmosphericsRenderer atmospherics(nullptr);
    atmospherics.PreRenderUpdate(ctx);
    // This first call comes before any sky interface is set and the later one after, so both
    // states must return without a device.
    atmospherics.RenderLightspaceScatteringVolume(ctx, false, nullptr, nullptr, nullptr, true);
    atmospherics.SetSkyInterface(keyframer.get());
    atmospherics.RenderLightspaceScatteringVolume(ctx, true, nullptr, nullptr, nullptr, true);
    ScatteringVolume* v = atmospherics.GetScatteringVolume(3);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->texture, nullptr);
    EXPECT_FALSE(v->godrays);
    EXPECT_TRUE(atmospherics.GetShowGodrays());
    atmospherics.SetShowGodrays(false);
    EXPECT_FALSE(atmospherics.GetShowGodrays());
}

TEST_F(SkyRendererCpu, TheOvercastCallbackReachesTheKeyframer)
{
    struct Overcast : OvercastCallback
    {
        // The returned values do not matter here, since the test compares only the callback's
        // address. It is set on the renderer and must also be readable from the keyframer.
        OvercastStruct GetOvercastData(double) override { return {0.5f, 1.0f, 2.0f}; }
    } overcast;
    BaseSkyRenderer renderer(keyframer.get(), nullptr);
    renderer.SetOvercastCallback(&overcast);
    EXPECT_EQ(renderer.GetOvercastCallback(), &overcast);
    EXPECT_EQ(keyframer->GetOvercastCallback(), &overcast);
}

TEST_F(SkyRendererCpu, LightingQueriesAreAnsweredAtOnceFromTheKeyframer)
{
    keyframer->SetTime(0.45);
    keyframer->Update();
    BaseSkyRenderer renderer(keyframer.get(), nullptr);
    // The query takes metres and the keyframer's light functions take kilometres, so z = 1500 must
    // give the light at altitude 1.5. The position comes back unscaled with w = 1.
    const LightingQueryResult r = renderer.GetLightingQuery(123091035, math::Vector3(10.0f, -20.0f, 1500.0f));
    EXPECT_EQ(r.valid, 1);
    EXPECT_EQ(r.position, float4(10.0f, -20.0f, 1500.0f, 1.0f));
    EXPECT_EQ(r.sunlight, keyframer->GetSunlight(keyframer->GetTime(), 1.5f));
    EXPECT_EQ(r.moonlight, keyframer->GetMoonlight(keyframer->GetTime(), 1.5f));
    EXPECT_EQ(r.ambient, keyframer->GetAmbientColour(1.5f));
    // A moved clock is a new answer.
    keyframer->TimeStep(0.1f);
    // The second query repeats the same id and position, so only the clock differs. An answer
    // remembered by id would come back unchanged and fail the comparison below.
    keyframer->Update();
    const LightingQueryResult later = renderer.GetLightingQuery(123091035, math::Vector3(10.0f, -20.0f, 1500.0f));
    EXPECT_NE(later.sunlight, r.sunlight);
    // Without a keyframer there is no answer.
    BaseSkyRenderer none(nullptr, nullptr);
    EXPECT_EQ(none.GetLightingQuery(1, math::Vector3()).valid, 0);
}

// The colour table of a keyframe at the ground: loss starts at 1 and only falls; the refusals write nothing.
TEST_F(SkyRendererCpu, ColourTablesAndTheirRefusals)
{
    BaseSkyRenderer renderer(keyframer.get(), nullptr);
    SkyKeyframe* k = static_cast<SkyKeyframe*>(keyframer->InsertKeyframe(0.45f));
    ASSERT_NE(k, nullptr);
    const int nd = 6, ne = 5, nt = 3;
    // The buffer holds 6 * 5 * 3 * 4 = 360 floats. The fill of -1 is a value no finished table may
    // contain: it shows that a refusal wrote nothing, and any entry left unwritten by the
    // successful call fails the final non-negative check.
    std::vector<float> out(size_t(nd) * ne * nt * 4, -1.0f);
    // Each row spoils one argument and keeps the others valid: an unknown id, a zero or negative
    // size in each dimension, then a null destination. A refusal can therefore be traced to a
    // single cause.
    const struct
    {
        unsigned id;
        int nd, ne, nt;
        bool destination;
    } refused[] = {{k->uniqueId + 99, nd, ne, nt, true}, {k->uniqueId, 0, ne, nt, true}, {k->uniqueId, nd, -1, nt, true},
                   {k->uniqueId, nd, ne, 0, true},       {k->uniqueId, nd, ne, nt, false}};
    for (const auto& r : refused)
    {
        EXPECT_FALSE(renderer.GetColourTable(ctx, r.id, r.nd, r.ne, r.nt, r.destination ? out.data() : nullptr));
        EXPECT_EQ(out[0], -1.0f);
    }
    BaseSkyRenderer none(nullptr, nullptr);
    EXPECT_FALSE(none.GetColourTable(ctx, k->uniqueId, nd, ne, nt, out.data()));
    ASSERT_TRUE(renderer.GetColourTable(ctx, k->uniqueId, nd, ne, nt, out.data()));
    // One plane is 6 * 5 * 4 = 120 floats, and the loss plane comes first. Inside a plane x runs
    // fastest, so entry (x, y) starts at (y * 6 + x) * 4; for x = 1, y = 2 that is 52.
    const size_t plane = size_t(nd) * ne * 4;
    for (int y = 0; y < ne; ++y)
        for (int c = 0; c < 4; ++c)
        {
            EXPECT_EQ(out[size_t(y) * nd * 4 + c], 1.0f);
            for (int x = 1; x < nd; ++x)
                EXPECT_LE(out[(size_t(y) * nd + x) * 4 + c], out[(size_t(y) * nd + x - 1) * 4 + c]);
        }
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE(std::isfinite(out[i]) && out[i] >= 0.0f) << i;
    // This reads the third channel of the last entry in the second plane: 120 + (4 * 6 + 5) * 4 +
    // 2 = 238.
    EXPECT_GT(out[plane + (size_t(ne - 1) * nd + nd - 1) * 4 + 2], 0.0f) << "the sunlit air scatters blue";
}

TEST_F(SkyRendererCpu, AssignmentCopiesTheSettingsOnly)
{
    // Declared before the renderers so that it is destroyed after b, which points to it.
    SkyKeyframer other(nullptr, nullptr, 32, 32, 300.0f);
    SettingsProbe a(keyframer.get(), nullptr), b(&other, nullptr);
    a.multipleScattering = false;
    // Assignment must carry the flag across but leave b's keyframer pointer alone; otherwise b
    // would silently start to follow a's sky.
    b = a;
    EXPECT_FALSE(b.multipleScattering);
    EXPECT_EQ(b.GetSkyKeyframer(), &other) << "each renderer keeps its own keyframer";
}
