// The frame renderer on the recording platform: its device life cycle (what a restore makes, a second
// restore on the same platform, invalidation with and without sub-renderers, destruction through a memory
// interface), views and cameras, the guards of Render, amortization, the age-based clean-up, buffer sizes and
// the test object's first frame.
#include "clouds/weather/baseweatherrenderer.h"
#include "clouds/keyframes/environment.h"
#include "clouds/render/tworesframebuffer.h"
#include "tests/clouds/keyframes/countingmemory.h"
#include "framehost.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/hdrrenderer.h"
#include "platform/crossplatform/mesh.h"
#include "platform/scene/scene.h"
#include "recording/recordingplatform.h"

#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;
using orvel::test::CaptureStream;
using orvel::test::FrameHost;
using orvel::test::RecordingPlatform;

namespace
{
// A renderer restored on the recording platform with one 64 x 64 view (id 0) and a camera 500 m up.
struct Rig
{
    // Members are destroyed in reverse order of declaration, so the renderer goes first, while the
    // platform, environment and camera it was given pointers to still exist. Moving the renderer
    // up would break that, and would also hand its constructor the address of an environment not
    // yet built.
    RecordingPlatform platform;
    Environment env;
    crossplatform::Camera camera;
    FrameHost renderer;

    explicit Rig(bool withTerrain = true, orvel::scene::Scene* scene = nullptr)
        : renderer(&env, scene, nullptr, withTerrain)
    {
        // Both effects have to be defined before RestoreDeviceObjects below, because the restore
        // ends with the recompile that creates them.
        platform.DefineEffect("solid", {{"", "transparent", {"main"}}});
        platform.DefineEffect("light_probes", {{"", "irradiance", {"main"}}});
        platform.SetViewport({0, 0, 64, 64});
        // With z up, the view direction climbs 0.1763 for each unit forward, about 10 degrees
        // above the horizon.
        camera.SetPosition(math::Vector3(0.0f, 0.0f, 500.0f));
        camera.LookInDirection(math::Vector3(0.0f, 1.0f, 0.1763f));
        // Small cloud buffers: the recording platform keeps every texel in memory.
        renderer.GetOrvelWeatherRenderer()->SetMaximumCubemapResolution(16);
        renderer.RestoreDeviceObjects(&platform);
        // The first view added gets id 0, which the SetCamera call after it relies on.
        renderer.AddView(false);
        renderer.SetCamera(0, &camera);
    }
    crossplatform::DeviceContext& Ctx() { return platform.GetImmediateContext(); }
    // Calls Render directly for one view, unlike Frame, which takes a list of ids. The id is
    // written into the immediate context, so a test can read back from Ctx() what the call left in
    // viewStruct.
    void Render(int viewId)
    {
        Ctx().viewStruct.view_id = viewId;
        renderer.Render(Ctx());
    }
    // Arguments of the calls of that name.
    std::vector<std::vector<std::string>> Args(const std::string& name)
    {
        // The arguments are copied, so the result stays usable after a later Log().Clear(), which
        // the recorded calls themselves need not survive.
        std::vector<std::vector<std::string>> out;
        for (const test::RecordedCall* c : platform.Log().All(name))
            out.push_back(c->args);
        return out;
    }
    // The index of the first call of that name with that first argument, or -1.
    int IndexOf(const std::string& name, const std::string& arg0 = "")
    {
        // Positions count from the last Clear of the log, so two results can be compared as
        // "earlier than" and "later than" as long as the log is not cleared between them. An empty
        // arg0 accepts a call whatever its arguments, including one with none.
        const auto& calls = platform.Log().Calls();
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i].name == name && (arg0.empty() || (!calls[i].args.empty() && calls[i].args[0] == arg0)))
                return int(i);
        return -1;
    }
};
} // namespace

TEST(ZenthraRendererDevice, RestoreMakesTheEffectsBufferAndTestMeshOnceAndInvalidateFreesThem)
{
    // The rig's constructor has already done the first restore, so the checks that follow look at
    // its result.
    Rig rig;
    FrameHost& r = rig.renderer;
    ASSERT_NE(r.Solid(), nullptr) << "the restore ends with the recompile that makes the effects";
    ASSERT_NE(r.LightProbeEffect(), nullptr);
    ASSERT_NE(r.TestMesh(), nullptr);
    EXPECT_GT(r.TestMesh()->GetTriangleCount(), 0);
    EXPECT_EQ(r.Envmap()->GetName(), "envmap");
    EXPECT_EQ(r.Msaa()->GetName(), "msaaFramebuffer");
    EXPECT_NE(rig.IndexOf("ConstantBuffer::LinkToEffect"), -1);
    EXPECT_EQ(r.recompiles, 1);

    // A second restore on the same platform creates nothing.
    const size_t calls = rig.platform.Log().Size();
    r.RestoreDeviceObjects(&rig.platform);
    EXPECT_EQ(rig.platform.Log().Size(), calls);
    EXPECT_EQ(r.recompiles, 1);

    // The platform pointer is dropped too, and this is what lets the later restore on the same
    // platform do its full work again instead of returning early.
    r.InvalidateDeviceObjects();
    EXPECT_EQ(r.GetRenderPlatform(), nullptr);
    EXPECT_EQ(r.Solid(), nullptr);
    EXPECT_EQ(r.TestMesh(), nullptr);
    for (const char* kind : {"Effect", "ConstantBuffer", "StructuredBuffer", "Texture"})
        EXPECT_EQ(rig.platform.LiveObjects(kind), 0) << kind;
    EXPECT_EQ(rig.platform.LiveObjects("Framebuffer"), 1) << "the environment-map framebuffer lives with the renderer";
    EXPECT_EQ(r.GetViewManager().GetViewCount(), 0) << "invalidation clears the views";

    // And a restore brings everything back.
    r.RestoreDeviceObjects(&rig.platform);
    EXPECT_NE(r.Solid(), nullptr);
    // One recompile came from the rig and one from the restore just above; the repeated restore in
    // between added none.
    EXPECT_EQ(r.recompiles, 2);
}

TEST(ZenthraRendererDevice, RendererWithoutSceneOrTerrainRestoresInvalidatesAndDestroysCleanly)
{
    RecordingPlatform platform;
    auto r = std::make_unique<FrameHost>(nullptr, nullptr, nullptr, false);
    EXPECT_EQ(r->GetSceneRenderer(), nullptr);
    EXPECT_EQ(r->GetTerrainRenderer(), nullptr);
    // There is nothing to release yet and no platform to call, so this must pass through without
    // using either.
    r->InvalidateDeviceObjects(); // before any restore
    r->RestoreDeviceObjects(&platform);
    r->InvalidateDeviceObjects();
    r->RestoreDeviceObjects(&platform);
    // No invalidation comes first, so the destructor itself has to release the device objects. The
    // platform is declared before the renderer and is still there to count what is left.
    r.reset(); // destroys while restored
    EXPECT_EQ(platform.LiveObjects("Effect"), 0);
    EXPECT_EQ(platform.LiveObjects("Texture"), 0);
}

TEST(ZenthraRendererDevice, DestructionReturnsEveryAllocationToTheMemoryInterface)
{
    RecordingPlatform platform;
    orvel::scene::Scene scene;
    for (bool withTerrain : {false, true})
    {
        // Each pass gets a fresh counter, declared outside the inner block so that it outlives the
        // renderer and environment. The checks after the block then see the state once both
        // destructors have run.
        CountingMemory memory;
        {
            Environment env;
            FrameHost r(&env, &scene, &memory, withTerrain);
            EXPECT_NE(r.GetOrvelHDRRenderer(), nullptr);
            EXPECT_NE(r.GetSceneRenderer(), nullptr);
            EXPECT_EQ(r.GetTerrainRenderer() != nullptr, withTerrain);
            r.RestoreDeviceObjects(&platform);
        }
        // Two separate failures are covered: a block that was handed out and never returned stays
        // in live, while a block returned here without having come from here is a stray.
        EXPECT_TRUE(memory.live.empty()) << memory.live.size() << " blocks left, terrain " << withTerrain;
        EXPECT_TRUE(memory.strays.empty());
        if (!withTerrain)
        {
            // Without terrain (whose height map lives in a container) every block is an owned object.
            for (const std::string& tag : memory.tags)
                EXPECT_EQ(tag, "operator new");
        }
        // The lower bound keeps the test from passing on an interface that was never used, since
        // an empty live list would then prove nothing. Terrain raises the minimum from 4 to 5.
        EXPECT_GE(memory.allocations, withTerrain ? 5 : 4);
    }
}

// A memory interface set after construction serves later requests only: the sub-renderers made by the
// constructor go back to the interface they came from (another pool would take blocks it never gave).
TEST(ZenthraRendererDevice, ObjectsGoBackToTheInterfaceTheyCameFrom)
{
    RecordingPlatform platform;
    orvel::scene::Scene scene;
    // Both interfaces are declared before the block that holds the renderer, because its
    // destructor still hands blocks back to them.
    CountingMemory first, later;
    {
        Environment env;
        FrameHost r(&env, &scene, &first, true);
        r.RestoreDeviceObjects(&platform);
        // Read before the switch, so the count covers what the constructor and the restore took
        // from the first interface.
        const int made = first.allocations;
        ASSERT_GE(made, 5);
        r.SetMemoryInterface(&later);
    }
    EXPECT_TRUE(first.live.empty()) << first.live.size() << " blocks were not given back";
    EXPECT_TRUE(first.strays.empty());
    EXPECT_TRUE(later.strays.empty()) << later.strays.size() << " blocks went to the wrong interface";
    // Zero deallocations is stricter than having no strays: the destructor must not send the
    // second interface anything at all.
    EXPECT_EQ(later.deallocations, 0);
}

TEST(ZenthraRendererFrame, GuardsOfRender)
{
    // No platform.
    {
        // This renderer was never restored, so it holds no platform and Render has to stop before
        // it uses the empty context.
        FrameHost r(nullptr, nullptr, nullptr, false);
        CaptureStream err(std::cerr);
        crossplatform::DeviceContext ctx;
        r.Render(ctx);
        EXPECT_EQ(err.Count("No renderPlatform"), 1);
    }
    Rig rig;
    // An unknown view.
    {
        CaptureStream err(std::cerr);
        // The rig added just view 0, so id 5 matches nothing.
        rig.Render(5);
        EXPECT_EQ(err.Count("No view found"), 1);
    }
    // A 0 x H viewport draws nothing and keeps the view's resolution.
    rig.renderer.ResizeView(0, 32, 16);
    // The view was just set to 32 x 16, which differs from this viewport in both directions. If
    // Render copied the size before its guard, the width would become 0 or the height 64, and the
    // checks below would show it.
    rig.platform.SetViewport({0, 0, 0, 64});
    rig.platform.Log().Clear();
    rig.Render(0);
    EXPECT_EQ(rig.platform.Log().Count("Profiler::StartFrame"), 0);
    EXPECT_EQ(rig.renderer.GetViewManager().GetView(0)->GetScreenWidth(), 32);
    EXPECT_EQ(rig.renderer.GetViewManager().GetView(0)->GetScreenHeight(), 16);
    // A drawable viewport is needed again, otherwise the camera cases below would stop at the size
    // guard and never reach the camera lookup.
    rig.platform.SetViewport({0, 0, 64, 64});

    // A view without camera uses view 0's and says so on every call.
    const int view = rig.renderer.AddView(false);
    {
        CaptureStream err(std::cerr);
        // Two identical calls with an expected count of 2 show that the message is repeated, not
        // printed once and then suppressed.
        rig.Render(view);
        rig.Render(view);
        EXPECT_EQ(err.Count("No camera for view " + std::to_string(view)), 2);
    }
    const math::Matrix4x4 expectedView = rig.camera.MakeViewMatrix();
    // 64 bytes are the 16 floats of the matrix. The comparison is bit for bit, so the fallback
    // must build the matrix from the same camera in the same way.
    EXPECT_EQ(std::memcmp(rig.Ctx().viewStruct.view.Data(), expectedView.Data(), 64), 0);

    // No camera at all: nothing is started.
    rig.renderer.SetCamera(0, nullptr);
    rig.platform.Log().Clear();
    {
        CaptureStream err(std::cerr);
        rig.Render(view);
    }
    EXPECT_EQ(rig.platform.Log().Count("Profiler::StartFrame"), 0);
}

TEST(ZenthraRendererFrame, FirstFrameAfterRestoreDrawsTheTestObject)
{
    Rig rig;
    // Dropping the calls recorded by the restore makes the counts and positions below belong to
    // this one frame.
    rig.platform.Log().Clear();
    rig.renderer.Frame(rig.Ctx(), {0});
    EXPECT_EQ(rig.platform.Log().Count("Profiler::StartFrame"), 1);
    EXPECT_EQ(rig.platform.Log().Count("Profiler::EndFrame"), 1);
    const int stage = rig.IndexOf("Profiler::Begin", "Transparent test");
    ASSERT_NE(stage, -1);
    const int apply = rig.IndexOf("Effect::Apply", "solid");
    ASSERT_GT(apply, stage);
    EXPECT_GT(rig.IndexOf("Platform::DrawIndexed"), apply);
    // Depth-reversed camera (the default): depth test greater-equal (5).
    EXPECT_EQ(rig.Args("Platform::SetStandardRenderState").back()[0], "5");

    // "SolidConstants" as the frame wrote it.
    const test::RecordedCall* cb = nullptr;
    // There is no break, so the last upload for "solid" wins. The pointer leads into the log and
    // is used up before the Clear further down.
    for (const test::RecordedCall* c : rig.platform.Log().All("Effect::SetConstantBuffer"))
        if (c->args.size() > 0 && c->args[0] == "solid")
            cb = c;
    ASSERT_NE(cb, nullptr);
    ASSERT_EQ(cb->bytes.size(), sizeof(SolidConstants));
    SolidConstants record;
    std::memcpy(&record, cb->bytes.data(), sizeof(record));
    // Element 14 is 3 * 4 + 2, the z part of the translation, so the mesh stands at height 1500; a
    // 1 in element 0 shows that x is not scaled.
    EXPECT_EQ(record.world.m[14], 1500.0f);
    EXPECT_EQ(record.world.m[0], 1.0f);
    EXPECT_EQ(record.lightIrradiance.y, 12.0f);
    EXPECT_EQ(record.lightDirection.z, 1.0f);
    EXPECT_NEAR(record.cameraPosition.z, 500.0f, 1e-2f);
    int reverse = 0;
    // Read from the raw bytes, not through the struct, so the position in the buffer is checked as
    // well. 204 is 12 * 16 + 12, the last four bytes of the thirteenth 16-byte register; moving
    // the field in SolidConstants makes this fail.
    std::memcpy(&reverse, cb->bytes.data() + 204, 4);
    EXPECT_EQ(reverse, 1);

    // A forward-depth camera: state 6 and the reverse-depth int 0.
    crossplatform::CameraViewStruct forward = rig.camera.GetCameraViewStruct();
    forward.depthStyle = 0;
    rig.camera.SetCameraViewStruct(forward);
    // Without this Clear the log would still hold the first frame's calls, and the check below
    // could read a state set by that frame.
    rig.platform.Log().Clear();
    rig.renderer.Frame(rig.Ctx(), {0});
    EXPECT_EQ(rig.Args("Platform::SetStandardRenderState").back()[0], "6");
    EXPECT_EQ(rig.renderer.SolidRecord().reverseDepth, 0);
}

TEST(ZenthraRendererFrame, ClearsAndMultisampling)
{
    for (int samples : {1, 4})
    {
        for (int style : {1, 0})
        {
            // A new rig for each of the four combinations keeps buffers made for one sample count
            // or depth style out of the next.
            Rig rig;
            rig.renderer.SetAntialiasing(samples);
            crossplatform::CameraViewStruct s = rig.camera.GetCameraViewStruct();
            s.depthStyle = style;
            rig.camera.SetCameraViewStruct(s);
            rig.platform.Log().Clear();
            rig.renderer.Frame(rig.Ctx(), {0});
            // The clear value is the far plane: 0 when depth is reversed, 1 when it runs forward.
            // Clearing to the other end would make the depth test reject the geometry.
            const std::string depth = style == 1 ? "0" : "1";
            bool viewCleared = false, msaaCleared = false;
            // The flags are overwritten at each match, so the last clear of a target decides.
            // Argument 5 is the depth value, compared as the text the log holds.
            for (const auto& a : rig.Args("Framebuffer::Clear"))
            {
                if (a[0] == "HDR view 0")
                    viewCleared = a[5] == depth;
                if (a[0] == "msaaFramebuffer")
                    msaaCleared = a[5] == depth;
            }
            EXPECT_TRUE(viewCleared) << samples << " " << style;
            if (samples == 1)
            {
                // With one sample the depth elements go straight into the view's own framebuffer,
                // so there is nothing to resolve.
                EXPECT_EQ(rig.IndexOf("Framebuffer::Activate", "msaaFramebuffer"), -1);
                EXPECT_EQ(rig.IndexOf("Platform::ResolveTexture"), -1);
                EXPECT_NE(rig.IndexOf("Framebuffer::DeactivateDepth", "HDR view 0"), -1);
                continue;
            }
            EXPECT_TRUE(msaaCleared);
            const auto activate = rig.Args("Framebuffer::Activate");
            bool found = false;
            for (const auto& a : activate)
                if (a[0] == "msaaFramebuffer")
                {
                    found = true;
                    EXPECT_EQ(a[1], "64");
                    EXPECT_EQ(a[3], "4") << "sample count";
                }
            EXPECT_TRUE(found);
            EXPECT_EQ(rig.renderer.Msaa()->GetDepthFormat(), crossplatform::D_32_FLOAT);
            // The resolve has a fixed place: after the multisample buffer is deactivated, since it
            // is then no longer a render target, and before the sky, which is drawn once the
            // resolved image exists.
            const int resolve = rig.IndexOf("Platform::ResolveTexture");
            EXPECT_GT(resolve, rig.IndexOf("Profiler::Begin", "Depth elements"));
            EXPECT_LT(resolve, rig.IndexOf("Profiler::Begin", "Sky"));
            EXPECT_GT(resolve, rig.IndexOf("Framebuffer::Deactivate", "msaaFramebuffer"));
        }
    }
}

TEST(ZenthraRendererFrame, HdrOffWithAntialiasingLeavesTheMultisampleBufferAlone)
{
    Rig rig;
    rig.renderer.SetUseHdrPostprocessor(false);
    rig.renderer.SetAntialiasing(4);
    rig.platform.Log().Clear();
    rig.renderer.Frame(rig.Ctx(), {0});
    EXPECT_EQ(rig.IndexOf("Framebuffer::Activate", "msaaFramebuffer"), -1);
    EXPECT_EQ(rig.IndexOf("Framebuffer::Activate", "HDR view 0"), -1) << "depth elements go to the host's target";
    EXPECT_EQ(rig.IndexOf("Platform::ResolveTexture"), -1);
    // A depth of 0 shows that each target pushed during the frame was popped again, even on the
    // path that skips both framebuffers.
    EXPECT_EQ(rig.platform.GetRenderTargetDepth(), 0) << "nothing left on the target stack";
}

TEST(ZenthraRendererViews, AmortizationReadsAndWritesOnlyWhereAsked)
{
    Rig rig;
    FrameHost& r = rig.renderer;
    BaseWeatherRenderer* weather = r.GetOrvelWeatherRenderer();
    r.AddView(false); // 1
    r.AddView(false); // 2
    EXPECT_EQ(r.GetAmortization(1), 1) << "a view without framebuffer reports what a new one starts with";
    EXPECT_FALSE(weather->HasFramebuffer(1)) << "reading makes nothing";
    // GetFramebuffer creates what it does not find, so from here view 1 has a framebuffer while
    // views 0 and 2 have none.
    weather->GetFramebuffer(1);
    // The id -1 addresses the framebuffers that exist already and makes no new ones, which is why
    // views 0 and 2 still have none afterwards.
    r.SetAmortization(-1, 8);
    EXPECT_EQ(r.GetAmortization(1), 8);
    EXPECT_FALSE(weather->HasFramebuffer(0));
    EXPECT_FALSE(weather->HasFramebuffer(2));
    // A specific id does create its framebuffer, even when no view has that id, as with 5 here.
    r.SetAmortization(5, 8);
    ASSERT_TRUE(weather->HasFramebuffer(5));
    EXPECT_EQ(weather->GetFramebuffer(5)->GetAmortization(), 8);
    // An id that is not a view reads view 0's framebuffer.
    weather->GetFramebuffer(0)->SetAmortization(3);
    // Framebuffer 5 holds 8 and framebuffer 0 holds 3. The answer 3 shows that the read checks the
    // list of views first and does not simply look for a framebuffer with that id.
    EXPECT_EQ(r.GetAmortization(5), 3);

    r.DropWeatherRenderer();
    r.SetAmortization(1, 4); // nothing without a weather renderer
    EXPECT_EQ(r.GetAmortization(1), 1);
}

TEST(ZenthraRendererViews, RemoveViewReportsTheCountLeft)
{
    Rig rig;
    rig.renderer.AddView(false);
    CaptureStream out(std::cout);
    // Removing an unknown id still reports: the count stays at 2 because nothing was taken out.
    rig.renderer.RemoveView(7);
    EXPECT_EQ(out.Text(), "Removed view 7, count is 2\n");
    rig.renderer.GetOrvelWeatherRenderer()->GetFramebuffer(1);
    rig.renderer.RemoveView(1);
    EXPECT_FALSE(rig.renderer.GetOrvelWeatherRenderer()->HasFramebuffer(1));
    EXPECT_EQ(rig.renderer.GetViewManager().GetViewCount(), 1);
    // Both calls clear the profiler, the one for the unknown id 7 as well as the one for view 1.
    EXPECT_EQ(rig.platform.Log().Count("Profiler::Clear"), 2);
}

TEST(ZenthraRendererViews, CleanupOldAllocationsLimits)
{
    struct Case
    {
        // The view's age is 10 - 0 = 10 and it goes when that exceeds the limit: 9 removes it, 10
        // keeps it. A maxAge of -1 takes the limit from maxViewAgeFrames, where 5 removes, 240
        // keeps, and zero or less turns the clean-up off. A maxAge of -2 does nothing, even with a
        // limit of 5.
        int maxAge;
        int maxViewAgeFrames;
        bool removed;
    };
    // The view was last used at frame 0 and the frame number is 10.
    for (Case c : {Case{0, 240, true}, Case{-1, 0, false}, Case{-1, -3, false}, Case{-1, 5, true}, Case{-1, 240, false},
                   Case{-2, 5, false}, Case{9, 240, true}, Case{10, 240, false}})
    {
        Rig rig;
        // Set before AddView, so that the view's last use is recorded as frame 0.
        rig.renderer.SetFrameNumber(0);
        const int id = rig.renderer.AddView(false);
        rig.renderer.GetOrvelWeatherRenderer()->GetFramebuffer(id);
        rig.renderer.SetFrameNumber(10);
        rig.renderer.SetMaxViewAgeFrames(c.maxViewAgeFrames);
        rig.renderer.CleanupOldAllocations(c.maxAge);
        EXPECT_EQ(rig.renderer.GetViewManager().GetView(id) == nullptr, c.removed)
            << c.maxAge << " " << c.maxViewAgeFrames;
    }
}

TEST(ZenthraRendererViews, RenderedViewsStayAndUnrenderedOnesAgeOut)
{
    Rig rig;
    rig.renderer.SetFrameNumber(0);
    rig.renderer.SetMaxViewAgeFrames(3);
    const int idle = rig.renderer.AddView(false);
    // No clean-up is called here, so Frame has to do it. Six frames carry the idle view's age past
    // the limit of 3, while view 0 is used again in each one.
    for (int frame = 0; frame < 6; ++frame)
        rig.renderer.Frame(rig.Ctx(), {0});
    EXPECT_NE(rig.renderer.GetViewManager().GetView(0), nullptr);
    EXPECT_EQ(rig.renderer.GetViewManager().GetView(idle), nullptr);
}

TEST(ZenthraRendererViews, BufferSizesFollowThePerformanceTestLevel)
{
    struct Case
    {
        PerformanceTestLevel level;
        int w, h;
    };
    // One rig serves the whole list, so each level must replace the size forced by the one before
    // it.
    Rig rig;
    FrameHost& r = rig.renderer;
    r.ResizeView(0, 640, 360);
    for (Case c : {Case{PERFORMANCE_TEST_NONE, 640, 360}, Case{PERFORMANCE_TEST_1920x1080, 1920, 1080},
                   Case{PERFORMANCE_TEST_2402x1461, 2402, 1461}, Case{PERFORMANCE_TEST_2560x1600, 2560, 1600},
                   Case{PERFORMANCE_TEST_3840x2160, 3840, 2160}})
    {
        r.SetPerformanceTest(c.level);
        r.EnsureCorrectBufferSizes(0);
        const crossplatform::MixedResolutionView* view = r.GetViewManager().GetView(0);
        EXPECT_EQ(view->GetRenderWidth(), c.w) << c.level;
        EXPECT_EQ(view->GetRenderHeight(), c.h) << c.level;
        EXPECT_EQ(view->GetFramebuffer()->GetWidth(), c.w) << "the view's framebuffer draws at the forced size";
        EXPECT_EQ(r.GetOrvelHDRRenderer()->GetBufferWidth(), c.w);
        EXPECT_EQ(r.GetOrvelHDRRenderer()->GetBufferHeight(), c.h);
        // The forced level changes the render size alone; the screen size stays as ResizeView set
        // it.
        EXPECT_EQ(view->GetScreenWidth(), 640);
    }

    // Side-by-side stereo: each eye half the width.
    r.SetPerformanceTest(PERFORMANCE_TEST_NONE);
    // The odd width shows the rounding: 1001 / 2 gives 500 in integer division.
    r.ResizeView(0, 1001, 300);
    r.SetViewType(0, crossplatform::SIDE_BY_SIDE_STEREO_VIEW);
    r.EnsureCorrectBufferSizes(0);
    EXPECT_EQ(r.GetViewManager().GetView(0)->GetFramebuffer()->GetWidth(), 500);

    // Without a weather renderer the render resolution is left alone.
    r.SetViewType(0, crossplatform::MONO_VIEW);
    r.DropWeatherRenderer();
    r.SetPerformanceTest(PERFORMANCE_TEST_1920x1080);
    r.ResizeView(0, 200, 100);
    r.EnsureCorrectBufferSizes(0);
    // 1001 is left over from the stereo step. Neither the new view width of 200 nor the forced
    // 1920 has replaced it.
    EXPECT_EQ(r.GetViewManager().GetView(0)->GetRenderWidth(), 1001);
    r.EnsureCorrectBufferSizes(42); // no such view: nothing
}

TEST(ZenthraRendererViews, ForcedResolutionRendersTheBuffersAtThatSizeInALargerView)
{
    Rig rig;
    rig.platform.SetViewport({0, 0, 1280, 720});
    rig.renderer.SetPerformanceTest(PERFORMANCE_TEST_1920x1080);
    rig.platform.Log().Clear();
    rig.renderer.Frame(rig.Ctx(), {0});
    bool drawnAtForcedSize = false;
    for (const auto& a : rig.Args("Framebuffer::Activate"))
        if (a[0] == "HDR view 0")
            drawnAtForcedSize = a[1] == "1920" && a[2] == "1080";
    EXPECT_TRUE(drawnAtForcedSize);
    // ResizeView is not called in this test, so 1280 shows that the frame took the screen size
    // from the viewport, apart from the forced 1920.
    EXPECT_EQ(rig.renderer.GetViewManager().GetView(0)->GetScreenWidth(), 1280);
}
