// The frame renderer's light probes on the recording platform: EnsureSkylight, CopySkylight (ids, widths,
// periods, the first frames' zeroed coefficients), RenderCubemap, UpdateSkylights, ProbeSkylight and the
// age-based clean-up of probes.
#include "clouds/keyframes/environment.h"
#include "clouds/keyframes/memoryhelpers.h"
#include "clouds/weather/skylight.h"
#include "framehost.h"
#include "platform/crossplatform/framebuffer.h"
#include "platform/crossplatform/texture.h"
#include "probefixture.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;
using namespace orvel::crossplatform;
using orvel::test::RecordingPlatform;
using orvel::test::RecordingWeather;

namespace
{
class ProbeHost : public test::FrameHost
{
public:
    using FrameHost::FrameHost;
    // Names the probe that belongs to the host itself, which UpdateSkylights treats differently
    // while no other probe exists.
    void SetLightProbeViewId(int id) { lightProbeViewId = id; }
};

// platform and env come before renderer, so they outlive it. Anything a test creates on the
// platform should be declared after the rig, so that it is released first.
struct ProbeRig
{
    RecordingPlatform platform;
    Environment env;
    ProbeHost renderer;
    RecordingWeather* weather = nullptr;

    // Passing false leaves out only the light_probes effect, for the case in which RenderCubemap
    // must draw nothing. Effects are defined before RestoreDeviceObjects passes the platform on.
    explicit ProbeRig(bool withProbeEffect = true) : renderer(&env, nullptr, nullptr, false)
    {
        test::DefineProbeEffects(platform);
        platform.DefineEffect("solid", {{"", "transparent", {"main"}}});
        if (withProbeEffect)
            platform.DefineEffect("light_probes", {{"", "irradiance", {"main"}}});
        weather = new (static_cast<base::MemoryInterface*>(nullptr)) RecordingWeather(&env);
        renderer.ReplaceWeatherRenderer(weather);
        renderer.RestoreDeviceObjects(&platform);
    }
    DeviceContext& Ctx() { return platform.GetImmediateContext(); }
    // Looks the probe up without creating it and gives null for an unknown id. The renderer keeps
    // the probe, so a pointer got here must not be used after CleanupOldAllocations has removed
    // it.
    Skylight* Probe(int id)
    {
        auto it = renderer.GetSkylights().find(id);
        return it == renderer.GetSkylights().end() ? nullptr : it->second;
    }
    // A texture of that width with three mips, as a caller's cube-map target.
    std::unique_ptr<Texture> Target(int width)
    {
        // The caller owns the result. CopySkylight takes both the probe's width and its mip count
        // from this texture, so the width given here decides whether a copy can succeed.
        std::unique_ptr<Texture> t(platform.CreateTexture("caller target"));
        t->EnsureTextureArraySizeAndFormat(&platform, width, width, 1, 3, RGBA_16_FLOAT, true, true, true);
        return t;
    }
    // The common probe: 32 wide, 3 mips, 3 bands, period 4, blend 0.5, amortization 8, both update
    // flags false and no transform. Several expectations below, such as ages and periods, rest on
    // these values.
    void EnsureDefault(int id)
    {
        renderer.EnsureSkylight(id, 32, 3, RGBA_16_FLOAT, nullptr, 3, 4, 0.5f, 1.0f, 1.0f, vec3(), 8, false, false);
    }
};

TEST(ZenthraRendererProbes, EnsureSkylightMakesOrConfiguresTheProbeOfAnId)
{
    ProbeRig rig;
    rig.renderer.EnsureSkylight(-1, 32, 3, RGBA_16_FLOAT, nullptr, 3, 4, 0.5f, 1.0f, 1.0f, vec3(), 8, false, false);
    EXPECT_TRUE(rig.renderer.GetSkylights().empty()) << "no probe for a negative id";

    // The current frame number is stamped on the probe as lastUsedFrame, which the clean-up later
    // measures age from.
    rig.renderer.SetFrameNumber(40);
    mat4 transform = IdentityMat4();
    // One element is moved away from identity to show that the matrix is taken over; the second
    // call then passes no transform and must bring it back to 0.
    transform.m[12] = 5.0f;
    // Nearly every setting differs from the defaults used by EnsureDefault, so a value that is
    // dropped or swapped shows up in the checks below.
    rig.renderer.EnsureSkylight(3, 64, 4, RGBA_32_FLOAT, &transform, 2, 6, 0.25f, 2.0f, 0.5f, vec3(1, 2, 3), 5, true,
                                true);
    Skylight* p = rig.Probe(3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->id, 3);
    EXPECT_EQ(p->size, 64);
    EXPECT_EQ(p->mips, 4);
    EXPECT_EQ(p->pixelFormat, RGBA_32_FLOAT);
    EXPECT_EQ(p->bands, 2);
    EXPECT_EQ(p->updatePeriod, 6);
    EXPECT_EQ(p->blend, 0.25f);
    EXPECT_EQ(p->exposure, 2.0f);
    EXPECT_EQ(p->gamma, 0.5f);
    EXPECT_EQ(p->colour.z, 3.0f);
    EXPECT_EQ(p->amortization, 5);
    EXPECT_TRUE(p->allFaces && p->allMips);
    EXPECT_EQ(p->transform.m[12], 5.0f);
    EXPECT_EQ(p->lastUsedFrame, 40);
    EXPECT_EQ(p->GetRenderPlatform(), &rig.platform) << "restored on the renderer's platform";
    ASSERT_NE(p->GetCubemapFramebuffer(), nullptr);

    rig.renderer.SetFrameNumber(41);
    // Calling again for a known id changes the settings in place. Pointers to the probe stay good,
    // and the map does not grow.
    rig.EnsureDefault(3);
    EXPECT_EQ(rig.Probe(3), p) << "the same probe, configured again";
    EXPECT_EQ(p->transform.m[12], 0.0f) << "no transform: identity";
    EXPECT_EQ(p->lastUsedFrame, 41);
    EXPECT_EQ(rig.renderer.GetSkylights().size(), 1u);
}

TEST(ZenthraRendererProbes, CopySkylightCopiesAValidProbeOfTheSameWidth)
{
    ProbeRig rig;
    // Frame 2 lies before frame 6, the first in which coefficients are read, so a successful copy
    // must hand back zeros.
    rig.renderer.SetFrameNumber(2);
    auto target = rig.Target(32);
    // Three bands make 3 * 3 = 9 coefficients, and three colour channels for each give 27 floats.
    float coefficients[27];
    // Filled with 9 so that the zeros checked later can only have been written by CopySkylight.
    std::fill(std::begin(coefficients), std::end(coefficients), 9.0f);
    // The view id of the context serves as the probe id. A negative one is refused before any
    // probe is made, as the empty map shows.
    rig.Ctx().viewStruct.view_id = -2;
    EXPECT_FALSE(rig.renderer.CopySkylight(rig.Ctx(), target.get(), coefficients, 3, nullptr, 4, 0.5f, 1, 1, vec3(), 8,
                                           false, false))
        << "a negative view has no probe";
    EXPECT_TRUE(rig.renderer.GetSkylights().empty());

    // The first call for an id creates the probe from the target's width and mips but returns
    // false, as there is nothing to copy yet. UpdateSkylights has to run before a later call can
    // succeed.
    rig.Ctx().viewStruct.view_id = 6;
    EXPECT_FALSE(rig.renderer.CopySkylight(rig.Ctx(), target.get(), coefficients, 3, nullptr, 4, 0.5f, 1, 1, vec3(), 8,
                                           false, false))
        << "not valid before its first update";
    Skylight* p = rig.Probe(6);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->size, 32);
    EXPECT_EQ(p->mips, 3) << "the target's mips";

    rig.renderer.UpdateSkylights(rig.Ctx());
    ASSERT_TRUE(p->valid);
    // Empties the log so that the single CopyTexture counted below is the one made by this call.
    rig.platform.Log().Clear();
    EXPECT_TRUE(rig.renderer.CopySkylight(rig.Ctx(), target.get(), coefficients, 3, nullptr, 4, 0.5f, 1, 1, vec3(), 8,
                                          false, false))
        << "the copy succeeded; before frame 6 there are no coefficients to read";
    for (float c : coefficients)
        EXPECT_EQ(c, 0.0f);
    EXPECT_EQ(rig.platform.Log().Count("Platform::CopyTexture"), 1);

    // A failed copy still has an effect: it stores the new width on the probe, so a caller that
    // keeps asking gets its copy after a later update.
    auto wide = rig.Target(64);
    EXPECT_FALSE(rig.renderer.CopySkylight(rig.Ctx(), wide.get(), coefficients, 3, nullptr, 4, 0.5f, 1, 1, vec3(), 8,
                                           false, false))
        << "the probe's cube map is still 32 wide";
    EXPECT_EQ(p->size, 64) << "and will be 64 from its next update";
}

TEST(ZenthraRendererProbes, CopySkylightPeriods)
{
    struct Case
    {
        int period, stored;
        bool restarts;
    };
    // The period is held between 1 and 10: 25 becomes 10, and both 0 and -4 become 1. Only an
    // exact 0 also restarts the probe at face 0; the negative period leaves nextFace alone.
    const Case cases[] = {{0, 1, true}, {25, 10, false}, {-4, 1, false}, {7, 7, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.period);
        ProbeRig rig;
        rig.Ctx().viewStruct.view_id = 1;
        auto target = rig.Target(32);
        rig.EnsureDefault(1);
        // The probe has to exist already and stand at a face other than 0, or a restart could not
        // be told from a fresh probe.
        rig.Probe(1)->nextFace = 3;
        // Null coefficients are accepted here. The result is ignored because the probe was never
        // updated; the period is stored all the same.
        rig.renderer.CopySkylight(rig.Ctx(), target.get(), nullptr, 3, nullptr, c.period, 0.5f, 1, 1, vec3(), 8, false,
                                  false);
        EXPECT_EQ(rig.Probe(1)->updatePeriod, c.stored);
        EXPECT_EQ(rig.Probe(1)->nextFace, c.restarts ? 0 : 3);
    }
}

TEST(ZenthraRendererProbes, CopySkylightReadsTheCoefficientsFromFrameSix)
{
    ProbeRig rig;
    rig.Ctx().viewStruct.view_id = 2;
    auto target = rig.Target(32);
    rig.EnsureDefault(2);
    rig.renderer.UpdateSkylights(rig.Ctx());
    Skylight* p = rig.Probe(2);
    // The cast reaches the recording platform's own buffer type, whose bytes a test can overwrite
    // in place of a real GPU result.
    auto* gpu = dynamic_cast<test::RecordingStructuredBuffer*>(
        p->GetSphericalHarmonics().GetBuffer().GetPlatformStructuredBuffer());
    ASSERT_NE(gpu, nullptr);
    std::vector<Float4> records(16);
    records[0] = Float4{1.5f, 2.5f, 3.5f, 35.0f};
    // Planted after UpdateSkylights, so that nothing the update writes to the buffer replaces it.
    // The copy to the read buffer on the next line is what makes the values available to the CPU.
    gpu->GpuData().assign((const uint8_t*)records.data(), (const uint8_t*)(records.data() + 16));
    p->GetSphericalHarmonics().GetBuffer().CopyToReadBuffer(rig.Ctx());
    // The first frame in which the coefficients are read back and not zeroed; compare frame 2 in
    // the copy test above.
    rig.renderer.SetFrameNumber(6);
    float coefficients[27] = {};
    EXPECT_TRUE(rig.renderer.CopySkylight(rig.Ctx(), target.get(), coefficients, 3, nullptr, 4, 0.5f, 1, 1, vec3(), 8,
                                          false, false));
    EXPECT_EQ(coefficients[0], 1.5f);
    EXPECT_EQ(coefficients[2], 3.5f);
}

TEST(ZenthraRendererProbes, RenderCubemapDrawsOneFaceOfTheCallersCubeMap)
{
    ProbeRig rig;
    std::unique_ptr<BaseFramebuffer> target(rig.platform.CreateFramebuffer("caller cube"));
    target->SetAsCubemap(256, 1, RGBA_16_FLOAT);
    target->CreateBuffers();
    // The same call with and without blending. A blend of 0.5 keeps the amortization of 8 that was
    // asked for, while 0 brings it down to 1.
    for (float blend : {0.5f, 0.0f})
    {
        SCOPED_TRACE(blend);
        // Draws and log are emptied for each blend value, so the counts and the Find below see one
        // call only.
        rig.weather->draws.clear();
        rig.platform.Log().Clear();
        rig.renderer.RenderCubemap(rig.Ctx(), 11, target.get(), 8, IdentityMat4(), blend, 3.0f, 0.5f);
        ASSERT_EQ(rig.weather->draws.size(), 1u);
        const test::WeatherDraw& d = rig.weather->draws[0];
        EXPECT_EQ(d.mode, CUBEMAP | CLOUDS | RESERVED_4096);
        EXPECT_EQ(d.viewId, 11);
        EXPECT_EQ(d.amortization, 0);
        EXPECT_EQ(d.colour.x + d.colour.y + d.colour.z, 0.0f);
        EXPECT_EQ(d.exposure, 3.0f);
        EXPECT_EQ(rig.weather->GetFramebuffer(11)->GetAmortization(), blend > 0.0f ? 8 : 1);
        EXPECT_EQ(rig.weather->GetFramebuffer(11)->GetAmortizationStruct().framesPerIncrement, 6);
        EXPECT_EQ(rig.weather->GetBaseCloudRenderer()->GetMaxSlices(11), 50) << "whatever the width";
        // Face numbers wrap around the six faces of a cube, 8 % 6 = 2, so a caller can pass a
        // running counter.
        EXPECT_EQ(rig.platform.Log().Find("Framebuffer::Activate")->Number(4), 2) << "face 8 is face 2";
        EXPECT_EQ(rig.platform.Log().Count("Framebuffer::DeactivateDepth"), 1);
    }

    // Only the light_probes effect is absent here. Without it RenderCubemap gives up before the
    // weather renderer is asked to draw.
    ProbeRig bare(false);
    bare.renderer.RenderCubemap(bare.Ctx(), 11, target.get(), 0, IdentityMat4(), 0.5f, 1.0f, 1.0f);
    EXPECT_TRUE(bare.weather->draws.empty()) << "no light-probe effect, no weather render";
}

TEST(ZenthraRendererProbes, UpdateSkylightsUpdatesEveryProbeInIdOrder)
{
    ProbeRig rig;
    // Probe 9 is made before probe 4, so the order of the draws below shows that ids count and not
    // the order of creation.
    rig.EnsureDefault(9);
    rig.EnsureDefault(4);
    rig.renderer.UpdateSkylights(rig.Ctx());
    // Twelve draws for two new probes, as many as two cubes have faces, although EnsureDefault
    // leaves both update flags false.
    ASSERT_EQ(rig.weather->draws.size(), 12u);
    EXPECT_EQ(rig.weather->draws.front().viewId, 4);
    EXPECT_EQ(rig.weather->draws.back().viewId, 9);
    EXPECT_EQ(rig.platform.Log().Find("Profiler::Begin")->args[0], "UpdateSkylights");

    // The host's own probe stays in use while it is the only one.
    ProbeRig host;
    host.renderer.SetLightProbeViewId(4);
    host.EnsureDefault(4);
    // No EnsureSkylight call follows this frame number, so only UpdateSkylights can have stamped
    // 77 on the probe. With probe 5 beside it, the update at frame 90 leaves the 77 in place and
    // the probe starts to age.
    host.renderer.SetFrameNumber(77);
    host.renderer.UpdateSkylights(host.Ctx());
    EXPECT_EQ(host.Probe(4)->lastUsedFrame, 77);
    host.EnsureDefault(5);
    host.renderer.SetFrameNumber(90);
    host.renderer.UpdateSkylights(host.Ctx());
    EXPECT_EQ(host.Probe(4)->lastUsedFrame, 77) << "not the only probe any more";
}

TEST(ZenthraRendererProbes, CleanupRemovesAtMostOneProbeByAgeInPeriods)
{
    ProbeRig rig;
    rig.renderer.SetFrameNumber(0);
    rig.EnsureDefault(1); // period 4
    // EnsureSkylight is given a period of 0 directly, without the limits that CopySkylight
    // applies. The clean-up therefore divides by at least 1, which keeps it from dividing by zero.
    rig.renderer.EnsureSkylight(2, 32, 3, RGBA_16_FLOAT, nullptr, 3, 0, 0.5f, 1, 1, vec3(), 8, false, false);
    rig.renderer.EnsureSkylight(3, 32, 3, RGBA_16_FLOAT, nullptr, 3, 0, 0.5f, 1, 1, vec3(), 8, false, false);
    rig.renderer.SetFrameNumber(20);
    // Ages: probe 1 (20 - 0) / 4 = 5; probes 2 and 3 (20 - 0) / max(1, 0) = 20.
    rig.renderer.CleanupOldAllocations(10);
    EXPECT_EQ(rig.renderer.GetSkylights().size(), 2u) << "one probe per call";
    EXPECT_EQ(rig.Probe(2), nullptr) << "the first old one in id order";
    rig.renderer.CleanupOldAllocations(10);
    EXPECT_EQ(rig.Probe(3), nullptr);
    rig.renderer.CleanupOldAllocations(10);
    EXPECT_NE(rig.Probe(1), nullptr) << "age 5 is within 10";
    // The age of 5 now exceeds the limit of 4, so the last probe goes as well. A longer period
    // makes a probe age more slowly: with period 1 it would have reached 20 by now.
    rig.renderer.CleanupOldAllocations(4);
    EXPECT_TRUE(rig.renderer.GetSkylights().empty());
}

TEST(ZenthraRendererProbes, ProbeSkylightNeedsAProbeOfThatId)
{
    ProbeRig rig;
    // Room for the 2 x 2 block of texels asked for below; the array must hold width times height
    // values.
    vec4 out[4];
    EXPECT_FALSE(rig.renderer.ProbeSkylight(rig.Ctx(), 3, 0, 0, uint2(0, 0), uint2(2, 2), out));
    rig.EnsureDefault(3);
    // The probe is updated once before it is read, so its cube map has been drawn when
    // ProbeSkylight takes it as its source.
    rig.renderer.UpdateSkylights(rig.Ctx());
    EXPECT_TRUE(rig.renderer.ProbeSkylight(rig.Ctx(), 3, 4, 1, uint2(1, 1), uint2(2, 2), out));
    // The last texture set is the one ProbeSkylight bound. The face (4) and mip level (1) are
    // logged as text and must match the two numbers passed in.
    const auto* source = rig.platform.Log().Last("Effect::SetTexture");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->args[1], "sourceLevel");
    EXPECT_EQ(source->args[3], "4") << "face a";
    EXPECT_EQ(source->args[4], "1") << "level b";
}
} // namespace
