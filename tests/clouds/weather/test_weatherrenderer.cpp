// The weather renderer on the recording platform: its settings (defaults, setters, hooks, ordinals, the
// 49-byte block), its sub-renderers and environment (made, owned, freed), the factories a derived renderer
// overrides, the restore, recompile and invalidate orders, the per-view framebuffers and the copy rules.
#include "clouds/weather/baseweatherrenderer.h"

#include "clouds/render/basecloudrenderer.h"
#include "clouds/weather/baselightningrenderer.h"
#include "clouds/weather/baseprecipitationrenderer.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "clouds/keyframes/memoryhelpers.h"
#include "clouds/render/tworesframebuffer.h"
#include "tests/clouds/keyframes/countingmemory.h"
#include "platform/sky/baseatmosphericsrenderer.h"
#include "platform/sky/baseskyrenderer.h"
#include "platform/sky/skykeyframer.h"
#include "recording/recordingplatform.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;
using orvel::test::RecordingPlatform;

namespace
{
// The block is packed, so values sit at odd offsets such as 41 and 45, where reading through a
// cast pointer would be misaligned. Copying the bytes works at any offset. There is no range
// check: offset plus size must lie within the block, which the caller asserts first.
template <class T> T At(const std::string& block, size_t offset)
{
    T v;
    std::memcpy(&v, block.data() + offset, sizeof(T));
    return v;
}

// The result is binary and may hold zero bytes, which std::string carries. Two renderers with
// equal streams have equal streamed settings, so the tests use it as a snapshot of all of them at
// once.
std::string StreamOut(const BaseWeatherRenderer& w)
{
    std::ostringstream out;
    w.StreamOutAutoPropertiesDefinition(out);
    return out.str();
}

// Sub-renderers that only note their device-object calls in one shared list.
using Events = std::vector<std::string>;

// The overrides replace the base versions without calling them, so no device object is touched and
// the list holds nothing but the order of calls. All four noting types append to the same list,
// which makes the order between different sub-renderers visible. The list is not owned and must
// outlive the renderer.
struct NotingSky : sky::BaseSkyRenderer
{
    Events* events;
    NotingSky(sky::SkyKeyframer* k, base::MemoryInterface* m, Events* e) : BaseSkyRenderer(k, m), events(e) {}
    void RestoreDeviceObjects(crossplatform::RenderPlatform*) override { events->push_back("sky restore"); }
    void InvalidateDeviceObjects() override { events->push_back("sky invalidate"); }
    void RecompileShaders() override { events->push_back("sky recompile"); }
};
struct NotingClouds : BaseCloudRenderer
{
    Events* events;
    NotingClouds(CloudKeyframer* k, base::MemoryInterface* m, Events* e) : BaseCloudRenderer(k, m), events(e) {}
    void RestoreDeviceObjects(crossplatform::RenderPlatform*) override { events->push_back("cloud restore"); }
    void InvalidateDeviceObjects() override { events->push_back("cloud invalidate"); }
    void RecompileShaders() override { events->push_back("cloud recompile"); }
};
// Unlike the other three noting types, this one hands no memory interface to its base class. The
// interface only supplies its block, in the factory.
struct NotingRain : BasePrecipitationRenderer
{
    Events* events;
    explicit NotingRain(Events* e) : events(e) {}
    void RestoreDeviceObjects(crossplatform::RenderPlatform*) override { events->push_back("rain restore"); }
    void InvalidateDeviceObjects() override { events->push_back("rain invalidate"); }
    void RecompileShaders() override { events->push_back("rain recompile"); }
};
struct NotingAtmospherics : sky::BaseAtmosphericsRenderer
{
    Events* events;
    NotingAtmospherics(base::MemoryInterface* m, Events* e) : BaseAtmosphericsRenderer(m), events(e) {}
    void RestoreDeviceObjects(crossplatform::RenderPlatform*) override { events->push_back("atmospherics restore"); }
    void InvalidateDeviceObjects() override { events->push_back("atmospherics invalidate"); }
    void RecompileShaders() override { events->push_back("atmospherics recompile"); }
};

// The renderer with its state in reach and, when asked, factories of noting sub-renderers or a failing
// cloud factory.
class TestWeather : public BaseWeatherRenderer
{
public:
    using BaseWeatherRenderer::BaseWeatherRenderer;
    // A null list selects the base class factories. It has to be set before the first restore,
    // because that is when the factories run; sub-renderers that already exist are not made again.
    Events* events = nullptr;
    bool failClouds = false;
    int cloudFactoryCalls = 0;

    sky::BaseSkyRenderer* CreateSkyRenderer(sky::SkyKeyframer* k, base::MemoryInterface* m) override
    {
        if (!events)
            return BaseWeatherRenderer::CreateSkyRenderer(k, m);
        // The block is taken from the interface handed in, because the weather renderer that
        // receives the pointer is also the one that frees it.
        return new (m) NotingSky(k, m, events);
    }
    BaseCloudRenderer* CreateCloudRenderer(CloudKeyframer* k, base::MemoryInterface* m) override
    {
        // Counted before the failure check, so that a refused attempt is included in the number of
        // calls.
        ++cloudFactoryCalls;
        if (failClouds)
            return nullptr;
        if (!events)
            return BaseWeatherRenderer::CreateCloudRenderer(k, m);
        return new (m) NotingClouds(k, m, events);
    }
    BasePrecipitationRenderer* CreatePrecipitationRenderer(base::MemoryInterface* m) override
    {
        if (!events)
            return BaseWeatherRenderer::CreatePrecipitationRenderer(m);
        return new (m) NotingRain(events);
    }
    sky::BaseAtmosphericsRenderer* CreateAtmosphericsRenderer(base::MemoryInterface* m) override
    {
        if (!events)
            return BaseWeatherRenderer::CreateAtmosphericsRenderer(m);
        return new (m) NotingAtmospherics(m, events);
    }

    bool OwnsEnvironment() const { return ownsEnvironment; }
    void SetFrameNumber(int n) { frameNumber = n; }
    void CallUseSimulationTimeChanged() { UseSimulationTimeChanged(); }
};

// This has to run before a renderer is restored on the platform: the restore ends in a recompile,
// and tests that expect a non-null HDR effect need its definition to be there by then.
RecordingPlatform& PlatformWithHdr(RecordingPlatform& p)
{
    p.DefineEffect("hdr", {{"", "composite", {"main"}}});
    return p;
}

// ---- Settings ----

TEST(WeatherRendererSettings, FreshRendererStreamsTheDefaultsAndAnotherReadsThemBack)
{
    TestWeather w(nullptr, nullptr);
    const std::string block = StreamOut(w);
    // The fields are packed without padding: six floats fill bytes 0 to 23, twelve one-byte bools
    // 24 to 35, then come a float at 36, a bool at 40, a float at 41 and a 32-bit integer at 45,
    // which ends at 49. Adding or moving a setting shifts the offsets used below. The size is
    // asserted first because the reads that follow do not check it.
    ASSERT_EQ(block.size(), 49u);
    EXPECT_EQ(At<float>(block, 0), 0.5f);
    EXPECT_EQ(At<float>(block, 4), 0.05f);
    EXPECT_EQ(At<float>(block, 8), 0.01f) << "declared default, not the initial 0";
    EXPECT_EQ(At<float>(block, 12), 0.1f);
    EXPECT_EQ(At<float>(block, 16), 0.0f) << "declared default, not the initial 1";
    EXPECT_EQ(At<float>(block, 20), 0.1f);
    const uint8_t bools[12] = {1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ(uint8_t(block[24 + i]), bools[i]) << "bool at offset " << 24 + i;
    EXPECT_EQ(At<float>(block, 36), 1.5f);
    EXPECT_EQ(block[40], 0);
    EXPECT_EQ(At<float>(block, 41), 4.0f);
    EXPECT_EQ(At<int32_t>(block, 45), 512) << "declared default, not the initial 256";

    // Another renderer, changed everywhere, takes the block back to the same values.
    TestWeather other(nullptr, nullptr);
    // Values are moved away from the defaults first. Without this the final comparison would pass
    // even if streaming in did nothing.
    other.SetFogAmbientBrightness(3.0f);
    other.SetShowSky(false);
    other.SetShowQueries(true);
    other.SetDefaultDownscale(8.0f);
    other.SetMaximumCubemapResolution(1024);
    other.SetMinimumStarPixelSize(2.0f);
    std::istringstream in(block);
    other.StreamInAutoPropertiesDefinition(in);
    EXPECT_EQ(StreamOut(other), block);
}

// All rows act on one renderer in turn, and each is read straight after it is applied, so earlier
// rows do not matter. The range limits come back from the setters: 8 becomes 16 and 5000 becomes
// 4096. The Init call stores 8 as it is, and a setting without a range keeps -7. The lambdas
// capture nothing, which is what lets them convert to plain function pointers.
TEST(WeatherRendererSettings, SettersClampRangedValuesAndInitDoesNot)
{
    TestWeather w(nullptr, nullptr);
    struct Case
    {
        const char* what;
        void (*apply)(TestWeather&);
        float (*read)(const TestWeather&);
        float expected;
    };
    const Case cases[] = {
        {"cube resolution 8", [](TestWeather& x) { x.SetMaximumCubemapResolution(8); },
         [](const TestWeather& x) { return float(x.GetMaximumCubemapResolution()); }, 16.0f},
        {"cube resolution 5000", [](TestWeather& x) { x.SetMaximumCubemapResolution(5000); },
         [](const TestWeather& x) { return float(x.GetMaximumCubemapResolution()); }, 4096.0f},
        {"downscale 0.5", [](TestWeather& x) { x.SetDefaultDownscale(0.5f); },
         [](const TestWeather& x) { return x.GetDefaultDownscale(); }, 1.0f},
        {"downscale 40", [](TestWeather& x) { x.SetDefaultDownscale(40.0f); },
         [](const TestWeather& x) { return x.GetDefaultDownscale(); }, 32.0f},
        {"temporal alpha 0", [](TestWeather& x) { x.SetCloudDepthTemporalAlpha(0.0f); },
         [](const TestWeather& x) { return x.GetCloudDepthTemporalAlpha(); }, 0.01f},
        {"threshold -3", [](TestWeather& x) { x.SetCloudThresholdDistanceKm(-3.0f); },
         [](const TestWeather& x) { return x.GetCloudThresholdDistanceKm(); }, 0.0f},
        {"shadow sharpness 2", [](TestWeather& x) { x.SetSimpleCloudShadowSharpness(2.0f); },
         [](const TestWeather& x) { return x.GetSimpleCloudShadowSharpness(); }, 1.0f},
        {"star size 11", [](TestWeather& x) { x.SetMinimumStarPixelSize(11.0f); },
         [](const TestWeather& x) { return x.GetMinimumStarPixelSize(); }, 10.0f},
        {"Init cube resolution 8", [](TestWeather& x) { x.InitMaximumCubemapResolution(8); },
         [](const TestWeather& x) { return float(x.GetMaximumCubemapResolution()); }, 8.0f},
        {"unranged fog brightness -7", [](TestWeather& x) { x.SetFogLightBrightness(-7.0f); },
         [](const TestWeather& x) { return x.GetFogLightBrightness(); }, -7.0f},
    };
    for (const Case& c : cases)
    {
        c.apply(w);
        EXPECT_FLOAT_EQ(c.read(w), c.expected) << c.what;
    }
    // A streamed value goes through the setter too.
    std::string block = StreamOut(w);
    // Offset 45 holds the cube map resolution as a 32-bit integer. Writing 8 there and reading
    // back 16 shows that streaming in clamps, where Init would have kept the 8.
    const int32_t eight = 8;
    std::memcpy(block.data() + 45, &eight, 4);
    std::istringstream in(block);
    w.StreamInAutoPropertiesDefinition(in);
    EXPECT_EQ(w.GetMaximumCubemapResolution(), 16);
}

TEST(WeatherRendererSettings, OrdinalsRangesAndHelpTexts)
{
    // These are static, so they can be asked for without a renderer. The literal numbers pin each
    // ordinal: one that shifts when settings are added or reordered fails here.
    EXPECT_EQ(BaseWeatherRenderer::GetOrdinalOfFogAmbientBrightness(), 876u);
    EXPECT_EQ(BaseWeatherRenderer::GetOrdinalOfShowPlanets(), 918u);
    EXPECT_EQ(BaseWeatherRenderer::GetOrdinalOfUseSimulationTime(), 1009u);
    EXPECT_EQ(BaseWeatherRenderer::GetOrdinalOfMaximumCubemapResolution(), 1023u);
    EXPECT_EQ(BaseWeatherRenderer::GetMinimumOfCloudDepthTemporalAlpha(), 0.01f);
    EXPECT_EQ(BaseWeatherRenderer::GetMaximumOfDefaultDownscale(), 32.0f);
    EXPECT_EQ(BaseWeatherRenderer::GetMinimumOfMaximumCubemapResolution(), 16);
    EXPECT_STREQ(BaseWeatherRenderer::GetInfoForMaximumCubemapResolution(), "Resolution to draw full-detail cloud buffers.");
    EXPECT_STREQ(BaseWeatherRenderer::GetInfoForUseSimulationTime(),
                 "Whether the effects speed is relative to simulation time. If false, it is relative to real time.");
}

TEST(WeatherRendererSettings, BlockCutShortLeavesTheRest)
{
    TestWeather source(nullptr, nullptr);
    source.SetFogAmbientBrightness(2.0f);
    source.SetFogLightBrightness(3.0f);
    // Six bytes are four for the first float and two of the second. The first value must arrive
    // whole, while the torn second one must not be stored.
    const std::string block = StreamOut(source).substr(0, 6); // the first value and half of the second

    TestWeather w(nullptr, nullptr);
    // The 9 differs from the 3 in the source, so a half-read value or a wrongly applied one would
    // show. The resolution of 1024 stands for the settings that lie wholly beyond the cut.
    w.SetFogLightBrightness(9.0f);
    w.SetMaximumCubemapResolution(1024);
    std::istringstream in(block);
    w.StreamInAutoPropertiesDefinition(in);
    EXPECT_EQ(w.GetFogAmbientBrightness(), 2.0f);
    EXPECT_EQ(w.GetFogLightBrightness(), 9.0f);
    EXPECT_EQ(w.GetMaximumCubemapResolution(), 1024);
    EXPECT_TRUE(w.GetShowSky());
}

TEST(WeatherRendererSettings, UseSimulationTimeReachesTheCloudRendererOncePerChange)
{
    RecordingPlatform platform;
    TestWeather w(nullptr, nullptr);
    // No cloud renderer yet: the hook, the setters and the Init operations are harmless.
    w.SetUseSimulationTime(true);
    // This puts the setting back to false after the line above made it true. The cloud renderer
    // made by the restore therefore starts at false, and the later change to true is a real one.
    w.InitUseSimulationTime(false);
    w.InitDefaultDownscale(2.0f);
    w.SetAllDownscale(7.0f);
    w.EnableSky(false);
    w.SetCubemapTransform(nullptr);
    w.SetBlurTexture(nullptr);
    EXPECT_FALSE(w.GetShowSky());
    EXPECT_EQ(w.GetDefaultDownscale(), 2.0f);

    w.RestoreDeviceObjects(&platform);
    BaseCloudRenderer* clouds = w.GetBaseCloudRenderer();
    ASSERT_NE(clouds, nullptr);
    EXPECT_FALSE(clouds->GetUseSimulationTime());

    w.SetUseSimulationTime(true);
    EXPECT_TRUE(clouds->GetUseSimulationTime());
    // The cloud renderer is changed behind the weather renderer's back, so the two now disagree.
    // Setting true again leaves them apart, because the setter stops at an unchanged value, while
    // Init with the same value brings them together again.
    clouds->SetUseSimulationTime(false); // so that a second forward would show
    w.SetUseSimulationTime(true);
    EXPECT_FALSE(clouds->GetUseSimulationTime()) << "an unchanged value passes nothing";
    w.InitUseSimulationTime(true);
    EXPECT_TRUE(clouds->GetUseSimulationTime()) << "Init always calls the hook";
}

// Assignment and copy construction treat settings differently: an assigned renderer keeps its own,
// and a copied one starts with those of its source. Code that swaps one for the other changes what
// the result is configured with.
TEST(WeatherRendererSettings, AssignmentKeepsTheTargetsSettingsAndTheCopyTakesTheSources)
{
    TestWeather a(nullptr, nullptr);
    TestWeather b(nullptr, nullptr);
    a.SetMaximumCubemapResolution(1024);
    a.SetShowRain(false);
    a.SetDepthSamplingPixelRange(3.0f);
    const std::string aBlock = StreamOut(a);
    const std::string bBlock = StreamOut(b);
    // If the two blocks were equal, the check after the assignment could not tell keeping from
    // copying.
    ASSERT_NE(aBlock, bBlock);

    b = a;
    EXPECT_EQ(StreamOut(b), bBlock);
    EXPECT_EQ(StreamOut(a), aBlock);

    TestWeather c(a);
    EXPECT_EQ(StreamOut(c), aBlock);
}

// ---- Environment, sub-renderers and factories ----

TEST(WeatherRenderer, MadeEnvironmentIsOwnedAndFreedOnceAGivenOneNever)
{
    // The platform, the memory counter and the given environment are declared outside the inner
    // scope, so they outlive the renderer and can be examined once its destructor has run.
    RecordingPlatform platform;
    CountingMemory memory;
    Environment given;
    {
        TestWeather w(nullptr, &memory);
        EXPECT_EQ(w.GetEnvironment(), nullptr);
        EXPECT_EQ(w.GetBaseSkyRenderer(), nullptr);
        EXPECT_EQ(memory.allocations, 0) << "nothing is made before the first restore";
        w.RestoreDeviceObjects(&platform);
        // Two interfaces are in play. The block of the made environment comes from the renderer's
        // interface, so the renderer must free it there, while the environment itself allocates
        // through the default one.
        Environment* made = w.GetEnvironment();
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(w.OwnsEnvironment());
        EXPECT_STREQ(made->GetName(), "");
        EXPECT_NE(made->GetMemoryInterface(), &memory) << "the made environment uses the default interface";
        EXPECT_TRUE(memory.live.count(made)) << "its block comes from the renderer's interface";
        EXPECT_NE(w.GetBaseSkyRenderer(), nullptr);
        EXPECT_NE(w.GetBaseCloudRenderer(), nullptr);
        EXPECT_NE(w.GetLightningRenderer(), nullptr);
        EXPECT_NE(w.GetBasePrecipitationRenderer(), nullptr);
        EXPECT_NE(w.GetBaseAtmosphericsRenderer(), nullptr);
        EXPECT_EQ(w.GetSkyKeyframer(), made->skyKeyframer);
        EXPECT_EQ(w.GetCloudKeyframer(), made->cloudKeyframer);

        // Handing it another environment does not lose the one it made.
        w.SetEnvironment(&given);
        // The current environment and the one made earlier are tracked apart. The made one stays
        // allocated after being replaced and is freed with the renderer, which the empty live set
        // confirms after the scope.
        EXPECT_EQ(w.GetEnvironment(), &given);
        EXPECT_TRUE(memory.live.count(made));
        // A second restore makes nothing new.
        const int before = memory.allocations;
        // The restore fills only empty slots, so repeating it after a device change keeps the
        // existing sub-renderers. An unchanged allocation count shows this.
        w.RestoreDeviceObjects(&platform);
        EXPECT_EQ(memory.allocations, before);
    }
    // These checks must come after the scope, since the sub-renderers live until the renderer's
    // destructor.
    EXPECT_TRUE(memory.live.empty()) << "every sub-renderer and the made environment are freed";
    EXPECT_TRUE(memory.strays.empty());
    EXPECT_EQ(memory.allocations, memory.deallocations);
    EXPECT_NE(given.skyKeyframer, nullptr) << "a given environment stays whole";
}

TEST(WeatherRenderer, OverridingFactoryIsUsedAndAMissingCloudRendererIsSkipped)
{
    RecordingPlatform platform;
    PlatformWithHdr(platform);
    Environment env;
    {
        // The list is declared before the renderer and so destroyed after it. The noting
        // sub-renderers keep a pointer to it for their whole life.
        Events events;
        TestWeather w(&env, nullptr);
        w.events = &events;
        w.RestoreDeviceObjects(&platform);
        EXPECT_NE(dynamic_cast<NotingClouds*>(w.GetBaseCloudRenderer()), nullptr);
        EXPECT_EQ(w.GetEnvironment(), &env);
        EXPECT_FALSE(w.OwnsEnvironment());
    }
    TestWeather w(&env, nullptr);
    // A failing factory leaves one slot empty, and the other sub-renderers are still made. The
    // calls that follow run the framebuffer, recompile and invalidate paths with that slot null,
    // where an unchecked pointer would crash.
    w.failClouds = true;
    w.RestoreDeviceObjects(&platform);
    EXPECT_EQ(w.GetBaseCloudRenderer(), nullptr);
    EXPECT_EQ(w.GetCloudKeyframer(), nullptr);
    EXPECT_NE(w.GetBaseSkyRenderer(), nullptr);
    EXPECT_NE(w.GetBasePrecipitationRenderer(), nullptr);
    // There is no cloud renderer to receive this yet, so the value is only stored. The later
    // restore passes it on to the cloud renderer made then.
    w.SetUseSimulationTime(true);
    w.GetFramebuffer(1);
    w.RecompileShaders();
    w.InvalidateDeviceObjects();
    // The empty slot is tried again on the next restore.
    w.failClouds = false;
    w.RestoreDeviceObjects(&platform);
    EXPECT_NE(w.GetBaseCloudRenderer(), nullptr);
    // One call was refused and one succeeded. A slot that is already filled does not call its
    // factory again.
    EXPECT_EQ(w.cloudFactoryCalls, 2);
    EXPECT_TRUE(w.GetBaseCloudRenderer()->GetUseSimulationTime()) << "the hook runs once all exist";
}

TEST(WeatherRenderer, NoTwoDimensionalKeyframerMeansNoTwoDimensionalRenderer)
{
    RecordingPlatform platform;
    Environment env;
    DeleteThroughInterface(env.cloud2DKeyframer, env.memoryInterface);
    // The pointer has to be cleared after the deletion, otherwise the environment would still
    // refer to the freed keyframer when it is used and destroyed.
    env.cloud2DKeyframer = nullptr;
    TestWeather w(&env, nullptr);
    w.RestoreDeviceObjects(&platform);
    EXPECT_EQ(w.GetBase2DCloudRenderer(), nullptr);
    EXPECT_NE(w.GetBaseCloudRenderer(), nullptr);
    w.GetFramebuffer(0);
    w.RecompileShaders();
    w.InvalidateDeviceObjects();
}

// Comparing whole lists pins the number of calls as well as their order. A restore makes two
// passes: all four sub-renderers are restored first, and only then are all four recompiled. The
// passes differ in order, with rain first in the one and last in the other.
TEST(WeatherRenderer, RestoreRecompileAndInvalidateOrders)
{
    RecordingPlatform platform;
    PlatformWithHdr(platform);
    Environment env;
    Events events;
    TestWeather w(&env, nullptr);
    w.events = &events;
    w.RestoreDeviceObjects(&platform);
    const Events restore = {"rain restore",      "cloud restore",         "sky restore",
                            "atmospherics restore", "sky recompile",      "cloud recompile",
                            "atmospherics recompile", "rain recompile"};
    EXPECT_EQ(events, restore);
    EXPECT_NE(w.GetHdrEffect(), nullptr);
    EXPECT_EQ(w.GetRenderPlatform(), &platform);

    events.clear();
    // A framebuffer and a frame number of 7 are put in place so that the invalidate has something
    // to undo. Afterwards the list is empty and the number is -1.
    w.GetFramebuffer(3);
    w.SetFrameNumber(7);
    w.InvalidateDeviceObjects();
    const Events invalidate = {"rain invalidate", "sky invalidate", "cloud invalidate", "atmospherics invalidate"};
    EXPECT_EQ(events, invalidate);
    EXPECT_EQ(w.GetFrameNumber(), -1);
    EXPECT_TRUE(w.GetFramebuffers().empty());
    EXPECT_EQ(w.GetHdrEffect(), nullptr);
    EXPECT_NE(w.GetBaseCloudRenderer(), nullptr) << "sub-renderers outlive the device";

    // A recompile without a platform drops the effect and goes no further.
    TestWeather bare(&env, nullptr);
    Events none;
    bare.events = &none;
    bare.RecompileShaders();
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(bare.GetHdrEffect(), nullptr);
}

// ---- Framebuffers ----

TEST(WeatherRenderer, FramebuffersAreMadeOnUseAndCleanedUpOnePerCall)
{
    RecordingPlatform platform;
    Environment env;
    TestWeather w(&env, nullptr);
    // Asking whether a view has a framebuffer does not make one, while getting it does. A second
    // get returns the same pointer. This works before any restore, and removing a view that is
    // already gone does nothing.
    EXPECT_FALSE(w.HasFramebuffer(5));
    TwoResFramebuffer* fb = w.GetFramebuffer(5);
    ASSERT_NE(fb, nullptr);
    EXPECT_EQ(w.GetFramebuffer(5), fb);
    EXPECT_TRUE(w.HasFramebuffer(5));
    w.RemoveView(5);
    w.RemoveView(5);
    EXPECT_FALSE(w.HasFramebuffer(5));

    w.RestoreDeviceObjects(&platform);
    // The three framebuffers are made at frame 2, and the frame then jumps to 10, which leaves all
    // of them stale for an age of 0.
    w.SetFrameNumber(2);
    for (int id : {1, 2, 3})
        w.GetFramebuffer(id);
    w.SetFrameNumber(10);
    for (size_t left : {2u, 1u, 0u})
    {
        // One call drops at most one stale framebuffer, so three calls take the count from 3
        // through 2 and 1 to 0.
        w.CleanUpFramebuffers(0);
        EXPECT_EQ(w.GetFramebuffers().size(), left);
    }
    // A framebuffer completed this frame is not stale.
    w.GetFramebuffer(4)->CompleteFrame(10);
    w.CleanUpFramebuffers(0);
    EXPECT_TRUE(w.HasFramebuffer(4));
}

// ---- Copies ----

TEST(WeatherRenderer, CopyMakesItsOwnSubRenderersAndBothDestroyCleanly)
{
    // Four renderers share this platform and, apart from the environment each uses, one memory
    // counter. The empty live set at the end therefore shows that none of them left a block
    // behind, in whatever way it was copied or assigned.
    RecordingPlatform platform;
    CountingMemory memory;
    Environment given;
    {
        TestWeather made(nullptr, &memory);
        made.RestoreDeviceObjects(&platform);
        made.GetFramebuffer(0);
        // The copy is taken after the source was restored and has a framebuffer, so there is
        // something that could be shared by mistake. It starts without environment, sub-renderers
        // or framebuffers, because two owners of the same pointers would free them twice. Its own
        // restore then makes a separate set.
        TestWeather copyOfMade(made);
        EXPECT_EQ(copyOfMade.GetEnvironment(), nullptr) << "a made environment is not shared";
        EXPECT_EQ(copyOfMade.GetBaseCloudRenderer(), nullptr);
        EXPECT_TRUE(copyOfMade.GetFramebuffers().empty());
        copyOfMade.RestoreDeviceObjects(&platform);
        EXPECT_NE(copyOfMade.GetEnvironment(), made.GetEnvironment());
        EXPECT_NE(copyOfMade.GetBaseCloudRenderer(), made.GetBaseCloudRenderer());

        TestWeather onGiven(&given, &memory);
        TestWeather copyOfGiven(onGiven);
        // A given environment belongs to neither renderer, so here the copy may point to the same
        // one.
        EXPECT_EQ(copyOfGiven.GetEnvironment(), &given);

        // Assignment between restored renderers copies sky and cloud state and shares nothing.
        onGiven.RestoreDeviceObjects(&platform);
        // Both sides are restored by now, so the assignment has sub-renderers to copy between. The
        // target keeps its own objects and its own environment.
        onGiven = made;
        EXPECT_NE(onGiven.GetBaseCloudRenderer(), made.GetBaseCloudRenderer());
        EXPECT_EQ(onGiven.GetEnvironment(), &given);
        EXPECT_EQ(onGiven.GetCloudKeyframer()->GetTimeFactor(), 86400.0f);
    }
    EXPECT_TRUE(memory.live.empty());
    EXPECT_TRUE(memory.strays.empty());
}
} // namespace
