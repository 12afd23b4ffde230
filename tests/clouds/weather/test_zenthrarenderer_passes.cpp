// What the frame renderer hands its sub-renderers on the recording platform: the exposure, gamma, mode, depth
// and viewport the weather renderer's Render receives (HDR on and off, sky brightness, multisampling), the HDR
// step's tone map against infra-red, and screenshots (guards, what the camera and the settings are during the
// screenshot's frame and afterwards, the saved texture).
#include "clouds/weather/baseweatherrenderer.h"
#include "clouds/keyframes/environment.h"
#include "clouds/render/zenthrarendermode.h"
#include "framehost.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/hdrrenderer.h"
#include "recording/recordingplatform.h"

#include <gtest/gtest.h>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;
using orvel::test::CaptureStream;
using orvel::test::FrameHost;
using orvel::test::RecordingPlatform;

namespace
{
// A weather renderer that notes what each Render receives and draws nothing.
struct NotingWeather : BaseWeatherRenderer
{
    // The viewport is kept by value, so it can still be read once Render has returned. The two
    // textures stay bare pointers, so a test may only follow them while its Rig is alive.
    struct Call
    {
        ZenthraRenderMode mode;
        float exposure, gamma;
        crossplatform::Texture* depth;
        crossplatform::Texture* cubemap;
        crossplatform::Viewport viewport;
        int amortization;
    };
    std::vector<Call> calls;
    using BaseWeatherRenderer::BaseWeatherRenderer;
    // The second viewport pointer and the vec3 are left unnamed and are not noted. Only the first
    // depth viewport is copied, and a null pointer is noted as a default Viewport instead of being
    // dereferenced.
    void Render(crossplatform::DeviceContext&, const crossplatform::ViewStruct&, ZenthraRenderMode mode, float exposure,
                float gamma, crossplatform::Texture* depth, crossplatform::Texture* cubemap,
                const crossplatform::Viewport* depthViewports, const crossplatform::Viewport*, vec3,
                int amortization) override
    {
        calls.push_back({mode, exposure, gamma, depth, cubemap,
                         depthViewports ? *depthViewports : crossplatform::Viewport{}, amortization});
    }
};

// A host that notes the camera settings and the overlay count while it draws its depth elements.
struct NotingHost : FrameHost
{
    using FrameHost::FrameHost;
    // The three lists grow by one entry per depth pass, but this one only while watched is set.
    // Index i means the same frame in all three only if watched was set before the first frame, as
    // Rig's constructor does.
    std::vector<crossplatform::CameraViewStruct> seen;
    std::vector<int> overlays;
    std::vector<bool> hdr;
    // Not owned. The camera must outlive the frames drawn while it is set, and null simply
    // switches the camera notes off.
    crossplatform::CameraOutputInterface* watched = nullptr;
    // The notes are taken before the base class draws, so they hold the settings as they stand
    // when the depth pass begins. Forwarding to the base keeps the frame itself unchanged.
    void RenderDepthElements(crossplatform::DeviceContext& ctx, float exposure, float gamma) override
    {
        if (watched)
            seen.push_back(watched->GetCameraViewStruct());
        overlays.push_back(GetOsdsCnt());
        hdr.push_back(GetUseHdrPostprocessor());
        FrameHost::RenderDepthElements(ctx, exposure, gamma);
    }
};

// Member order matters: platform, env and camera are declared before renderer, which holds on to
// them, so they are destroyed after it.
struct Rig
{
    RecordingPlatform platform;
    Environment env;
    crossplatform::Camera camera;
    NotingHost renderer{&env, nullptr, nullptr, true};
    NotingWeather* weather;

    Rig()
    {
        // Effects are defined before RestoreDeviceObjects gives the renderer the platform. The
        // technique names given here are the strings that HdrTechniques later reads back from the
        // log.
        platform.DefineEffect("solid", {{"", "transparent", {"main"}}});
        platform.DefineEffect("hdr_tonemap", {{"", "tonemap", {"exact", "scaled"}},
                                              {"", "infra_red", {"exact", "scaled"}},
                                              {"", "bright_pass", {"exact", "scaled"}},
                                              {"", "blur", {"main"}}});
        // This size is what the weather renderer's depth viewport is compared with in the
        // multisampling test, so the 64 and 48 there have to change along with it.
        platform.SetViewport({0, 0, 64, 48});
        // The null MemoryInterface pointer picks the operator new overload that takes an
        // allocator. The rig never deletes the object: it is handed over through
        // ReplaceWeatherRenderer, and the pointer kept here serves the tests for reading calls.
        weather = new (static_cast<base::MemoryInterface*>(nullptr)) NotingWeather(&env, nullptr);
        weather->SetMaximumCubemapResolution(16);
        renderer.ReplaceWeatherRenderer(weather);
        renderer.RestoreDeviceObjects(&platform);
        renderer.AddView(false);
        // AddView's result is not used: the tests count on the first view having id 0, which is
        // also the id they pass to Frame.
        renderer.SetCamera(0, &camera);
        renderer.watched = &camera;
    }
    crossplatform::DeviceContext& Ctx() { return platform.GetImmediateContext(); }
    // Reads the whole struct, changes two fields and writes it back, so the camera's other view
    // settings survive.
    void SetCameraSettings(float exposure, float gamma)
    {
        crossplatform::CameraViewStruct s = camera.GetCameraViewStruct();
        s.exposure = exposure;
        s.gamma = gamma;
        camera.SetCameraViewStruct(s);
    }
    // The last record the HDR step uploaded.
    crossplatform::HdrConstants LastHdrRecord()
    {
        // Each match overwrites the one before, so the last upload wins. The size check skips
        // hdr_tonemap buffers of another size, and if nothing matches the caller gets a zeroed
        // record, not an error.
        crossplatform::HdrConstants record{};
        for (const test::RecordedCall* c : platform.Log().All("Effect::SetConstantBuffer"))
            if (c->args[0] == "hdr_tonemap" && c->bytes.size() == sizeof(record))
                std::memcpy(&record, c->bytes.data(), sizeof(record));
        return record;
    }
    // Technique names in the order they were applied; the first argument of a logged Apply is the
    // effect and the third the technique. The list is empty when the HDR step did not run, so
    // back() may only be used where that step is expected.
    std::vector<std::string> HdrTechniques()
    {
        std::vector<std::string> names;
        for (const test::RecordedCall* c : platform.Log().All("Effect::Apply"))
            if (c->args[0] == "hdr_tonemap")
                names.push_back(c->args[2]);
        return names;
    }
};
} // namespace

TEST(ZenthraRendererPasses, ExposureAndGammaOfTheScene)
{
    struct Case
    {
        bool hdr;
        float skyBrightness;
        float exposure, gamma; // what the weather renderer receives
    };
    // With HDR the weather gets the sky brightness alone as exposure, and gamma 1, because the
    // camera's values are applied later by the tone map. Without HDR there is no later step, so it
    // gets camera exposure times sky brightness, 0.7 * 2.5 = 1.75, and the camera's gamma 2.2.
    for (Case c : {Case{true, 1.0f, 1.0f, 1.0f}, Case{true, 2.5f, 2.5f, 1.0f}, Case{false, 1.0f, 0.7f, 2.2f},
                   Case{false, 2.5f, 1.75f, 2.2f}})
    {
        // A new rig for each case keeps the calls and the log to one frame, which the count of one
        // call and the empty technique list below rely on.
        Rig rig;
        rig.SetCameraSettings(0.7f, 2.2f);
        rig.renderer.SetUseHdrPostprocessor(c.hdr);
        rig.renderer.SetSkyBrightness(c.skyBrightness);
        rig.renderer.Frame(rig.Ctx(), {0});
        // ASSERT, not EXPECT, because the next line indexes the list and must not run when it is
        // empty.
        ASSERT_EQ(rig.weather->calls.size(), 1u);
        const NotingWeather::Call& call = rig.weather->calls[0];
        EXPECT_EQ(uint32_t(call.mode), 7032u);
        EXPECT_FLOAT_EQ(call.exposure, c.exposure) << c.hdr << " " << c.skyBrightness;
        EXPECT_FLOAT_EQ(call.gamma, c.gamma) << c.hdr << " " << c.skyBrightness;
        EXPECT_EQ(call.depth != nullptr, c.hdr) << "scene depth only with HDR";
        EXPECT_EQ(call.cubemap, nullptr) << "no light probe";
        EXPECT_EQ(call.amortization, 0);
        // The HDR step tone-maps with the camera's own exposure and gamma.
        if (c.hdr)
        {
            // Only the last technique is compared, so other passes of the same effect, such as
            // bright_pass or blur, may come before it.
            EXPECT_EQ(rig.HdrTechniques().back(), "tonemap");
            EXPECT_FLOAT_EQ(rig.LastHdrRecord().exposure, 0.7f);
            EXPECT_FLOAT_EQ(rig.LastHdrRecord().gamma, 2.2f);
        }
        else
            EXPECT_TRUE(rig.HdrTechniques().empty());
    }
}

// HDR is not switched on here, so the test also relies on it being the renderer's default.
// Exposure and gamma must reach the step unchanged; only the technique differs from the ordinary
// tone map.
TEST(ZenthraRendererPasses, InfraRedReplacesTheToneMapWithItsFactors)
{
    Rig rig;
    rig.SetCameraSettings(0.7f, 2.2f);
    rig.renderer.SetInfraRed(true);
    rig.renderer.Frame(rig.Ctx(), {0});
    EXPECT_EQ(rig.HdrTechniques().back(), "infra_red");
    const crossplatform::HdrConstants record = rig.LastHdrRecord();
    EXPECT_EQ(record.infraRedFactors[0], 1000.0f);
    EXPECT_EQ(record.infraRedFactors[1], 2000.0f);
    EXPECT_EQ(record.infraRedFactors[2], 1000.0f);
    EXPECT_FLOAT_EQ(record.exposure, 0.7f);
    EXPECT_FLOAT_EQ(record.gamma, 2.2f);
}

TEST(ZenthraRendererPasses, MultisampledDepthGoesToTheSky)
{
    Rig rig;
    rig.renderer.SetAntialiasing(4);
    rig.renderer.Frame(rig.Ctx(), {0});
    ASSERT_EQ(rig.weather->calls.size(), 1u);
    ASSERT_NE(rig.weather->calls[0].depth, nullptr);
    // The pointers are compared, so the weather must receive the multisampled texture itself and
    // not a single-sampled copy; the sample count of 4 on the next line confirms it.
    EXPECT_EQ(rig.weather->calls[0].depth, rig.renderer.Msaa()->GetDepthTexture());
    EXPECT_EQ(rig.weather->calls[0].depth->GetSampleCount(), 4);
    EXPECT_EQ(rig.weather->calls[0].viewport.w, 64);
    EXPECT_EQ(rig.weather->calls[0].viewport.h, 48);
}

// With multisampling and HDR the depth elements' depth is resolved into the view's framebuffer as well as
// their colour, before the glass test sphere is depth-tested there.
TEST(ZenthraRendererPasses, TheTestSphereIsDepthTestedAgainstTheResolvedDepth)
{
    Rig rig;
    rig.renderer.SetAntialiasing(2);
    rig.renderer.Frame(rig.Ctx(), {0});
    const std::string msaaColour = rig.renderer.Msaa()->GetTexture()->GetName();
    const std::string msaaDepth = rig.renderer.Msaa()->GetDepthTexture()->GetName();
    const auto& calls = rig.platform.Log().Calls();
    // The size of the log stands for "not found", so the ASSERT_LT checks after the loop fail for
    // a step that never happened.
    size_t colourAt = calls.size(), depthAt = calls.size(), sphereAt = calls.size();
    for (size_t i = 0; i < calls.size(); ++i)
    {
        const test::RecordedCall& c = calls[i];
        // Argument 0 of a logged resolve is the destination and argument 1 the source. Later
        // resolves overwrite earlier ones, while the sphere branch keeps only the first use of
        // "solid", so the order check compares the last depth resolve with the earliest draw.
        if (c.name == "Platform::ResolveTexture" && c.args[1] == msaaColour)
            colourAt = i;
        else if (c.name == "Platform::ResolveTexture" && c.args[1] == msaaDepth)
        {
            depthAt = i;
            // The depth must go to another texture that really exists; a missing destination is
            // logged as the text "null".
            EXPECT_NE(c.args[0], msaaDepth);
            EXPECT_NE(c.args[0], "null");
        }
        else if (c.name == "Effect::Apply" && c.args[0] == "solid" && sphereAt == calls.size())
            sphereAt = i;
    }
    ASSERT_LT(colourAt, calls.size());
    ASSERT_LT(depthAt, calls.size()) << "the multisampled depth was not resolved";
    ASSERT_LT(sphereAt, calls.size());
    EXPECT_LT(depthAt, sphereAt);

    // Without multisampling nothing is resolved.
    Rig single;
    single.renderer.Frame(single.Ctx(), {0});
    EXPECT_EQ(single.platform.Log().Count("Platform::ResolveTexture"), 0);
}

TEST(ZenthraRendererScreenshots, GuardsLeaveEverythingAsItWas)
{
    const std::string file = (std::filesystem::temp_directory_path() / "zenthra_guard.png").string();
    // Clears a leftover of an earlier run, which would otherwise make the final existence check
    // fail.
    std::filesystem::remove(file);
    // No view 0.
    {
        Rig rig;
        rig.renderer.RemoveView(0);
        // Setting up the rig creates textures too, so the log is emptied to let the counts below
        // cover SaveScreenshot alone.
        rig.platform.Log().Clear();
        rig.renderer.SaveScreenshot(file.c_str(), 32, 32, 1.0f, 0.44f);
        EXPECT_EQ(rig.platform.Log().Count("Platform::CreateTexture"), 0);
        EXPECT_EQ(rig.platform.Log().Count("Platform::SaveTexture"), 0);
    }
    // No camera for view 0: settings unchanged, no file, the texture freed.
    {
        Rig rig;
        rig.renderer.SetCamera(0, nullptr);
        rig.renderer.SetUseHdrPostprocessor(false);
        rig.renderer.SetOsdsCnt(3);
        // Counted after all set-up, so an equal number afterwards means that whatever the call
        // created was also released.
        const int textures = rig.platform.LiveObjects("Texture");
        rig.renderer.SaveScreenshot(file.c_str(), 32, 32, 1.0f, 0.44f);
        EXPECT_FALSE(rig.renderer.GetUseHdrPostprocessor());
        EXPECT_EQ(rig.renderer.GetOsdsCnt(), 3);
        EXPECT_EQ(rig.platform.Log().Count("Platform::SaveTexture"), 0);
        EXPECT_EQ(rig.platform.LiveObjects("Texture"), textures);
        EXPECT_TRUE(rig.weather->calls.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The camera's own settings (0.8 and 0.44) differ from the ones asked for (2.0 and 0.88), and the
// overlay count and HDR flag start opposite to what the screenshot uses, so both the change and
// the restoring can be seen.
TEST(ZenthraRendererScreenshots, RendersATemporaryViewThroughViewZerosChangedCamera)
{
    const std::string file = (std::filesystem::temp_directory_path() / "zenthra_shot.png").string();
    Rig rig;
    rig.SetCameraSettings(0.8f, 0.44f);
    rig.renderer.SetUseHdrPostprocessor(false);
    rig.renderer.SetOsdsCnt(3);
    // Both captures must start before SaveScreenshot, since the missing-camera warning and the
    // view-removal message are looked for in the text they collect.
    CaptureStream err(std::cerr);
    CaptureStream out(std::cout);
    rig.renderer.SaveScreenshot(file.c_str(), 40, 30, 2.0f, 0.88f);

    // During its frame: the given exposure, the gamma over 0.44, no overlays, HDR.
    ASSERT_EQ(rig.renderer.seen.size(), 1u);
    EXPECT_FLOAT_EQ(rig.renderer.seen[0].exposure, 2.0f);
    // 0.88 / 0.44 = 2.0. It happens to equal the exposure, which is passed on undivided.
    EXPECT_FLOAT_EQ(rig.renderer.seen[0].gamma, 2.0f);
    EXPECT_EQ(rig.renderer.overlays[0], 0);
    EXPECT_TRUE(rig.renderer.hdr[0]);
    // The temporary view (1) borrows view 0's camera for its frame, so nothing warns, and is removed
    // afterwards with the loan.
    EXPECT_EQ(err.Count("No camera for view"), 0) << err.Text();
    EXPECT_NE(out.Text().find("Removed view 1, count is 1"), std::string::npos);
    EXPECT_EQ(rig.renderer.GetViewManager().GetViewCount(), 1);

    // Afterwards everything is back.
    EXPECT_FLOAT_EQ(rig.camera.GetCameraViewStruct().exposure, 0.8f);
    EXPECT_FLOAT_EQ(rig.camera.GetCameraViewStruct().gamma, 0.44f);
    EXPECT_EQ(rig.renderer.GetOsdsCnt(), 3);
    EXPECT_FALSE(rig.renderer.GetUseHdrPostprocessor());

    // A 40 x 30 float target was drawn into and saved (as 8-bit sRGB), rows flipped.
    bool made = false;
    // Logged arguments are text, so sizes and flags are compared as strings. The loop does not
    // stop at a match: if several calls fit, the last one decides.
    for (const test::RecordedCall* c : rig.platform.Log().All("Texture::EnsureTexture2DSizeAndFormat"))
        if (c->args[1] == "40" && c->args[2] == "30" && c->args[3] == "1")
            made = c->args[5] == "true";
    EXPECT_TRUE(made) << "an RGBA32F render target of the asked size";
    const test::RecordedCall* save = rig.platform.Log().Last("Platform::SaveTexture");
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(save->args[1], file);
    EXPECT_EQ(save->args[2], "true");
    EXPECT_EQ(rig.platform.Log().Count("Texture::ActivateRenderTarget") >= 1, true);
    // The saved file is removed if there is one; remove does not fail when the path does not
    // exist.
    std::filesystem::remove(file);
}
