// The weather renderer's drawing of one view on the recording platform: which stages a render mode runs,
// the composite's choice of group, technique and pass and the record it fills, the cube-map light scaling
// and coarser fades, the scattering volume's quality, the rain's time and intensity, lightning only where
// the cloud query finds cloud, and the warnings.
#include "clouds/weather/baseweatherrenderer.h"

#include "tests/clouds/render/cloudrendererfixture.h"
#include "clouds/render/base2dcloudrenderer.h"
#include "clouds/render/basecloudrenderer.h"
#include "clouds/weather/baselightningrenderer.h"
#include "clouds/weather/baseprecipitationrenderer.h"
#include "clouds/keyframes/cloudkeyframe.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "clouds/keyframes/memoryhelpers.h"
#include "clouds/render/tworesframebuffer.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/sky/baseatmosphericsrenderer.h"
#include "platform/sky/baseskyrenderer.h"
#include "platform/sky/skykeyframer.h"
#include "recording/recordingplatform.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;
using orvel::crossplatform::Viewport;
using orvel::test::RecordedCall;
using orvel::test::RecordingPlatform;
using orvel::test::RecordingTexture;
using orvel::test::TechniqueDesc;

namespace
{
using Events = std::vector<std::string>;

std::string Num(float f)
{
    std::ostringstream s;
    s << f;
    return s.str();
}

// Sub-renderers that note their drawing in one shared list.
struct NotingSky : sky::BaseSkyRenderer
{
    // Not owned. It points at the event list of the DrawingWeather whose factory made this
    // renderer, so the entries of the noting sub-renderers land in one list and their relative
    // order can be compared.
    Events* events;
    NotingSky(sky::SkyKeyframer* k, base::MemoryInterface* m, Events* e) : BaseSkyRenderer(k, m), events(e) {}
    // The distance count comes before the elevation count in the event, so a table of 16 distances
    // by 8 elevations reads "fades 16 8".
    void Render2DFades(crossplatform::DeviceContext&, int distances, int elevations) override
    {
        events->push_back("fades " + std::to_string(distances) + " " + std::to_string(elevations));
    }
    void RenderBackgroundCubemap(crossplatform::DeviceContext&, const crossplatform::ViewStruct&, crossplatform::Texture*,
                                 const crossplatform::Float4&, float) override
    {
        events->push_back("background");
    }
    void RenderPointStars(crossplatform::DeviceContext&, const crossplatform::ViewStruct&, crossplatform::Texture*,
                          const crossplatform::Float4&, float, float minimumPixels) override
    {
        // The minimum star size is part of the event, which lets a test check that the value set
        // on the weather renderer arrives here; searches for this event therefore match on the
        // prefix "stars".
        events->push_back("stars " + Num(minimumPixels));
    }
    void RenderSun(crossplatform::DeviceContext&, const crossplatform::ViewStruct&, crossplatform::Texture*,
                   const crossplatform::Float4&, float) override
    {
        events->push_back("sun");
    }
    void RenderPlanets(crossplatform::DeviceContext&, const crossplatform::ViewStruct&, crossplatform::Texture*,
                       const crossplatform::Float4&, float) override
    {
        events->push_back("planets");
    }
};

// Stands in for the volumetric clouds: drawing is reduced to an event, and both the shadow texture
// and the point query results can be planted by a test instead of being computed on a device.
struct NotingClouds : BaseCloudRenderer
{
    Events* events;
    // Handed back unchanged as the result of Render.
    bool lightpass = false;
    NotingClouds(CloudKeyframer* k, base::MemoryInterface* m, Events* e) : BaseCloudRenderer(k, m), events(e)
    {
        SetWorleyTextureSize(16);
    }
    void PreRenderUpdate(crossplatform::DeviceContext&, float) override {}
    void RenderCloudShadowTexture(crossplatform::DeviceContext&) override {}
    // The shadow texture the shadow pass would have drawn.
    void SetShadowTexture(crossplatform::Texture* t) { cloudShadowStruct.cloudShadowTexture = t; }
    bool Render(crossplatform::DeviceContext&, float, ZenthraRenderMode, crossplatform::NearFarPass nearFar,
                crossplatform::Texture*, const sky::ScatteringVolume*, bool writeAlpha, const vec4&,
                const crossplatform::AmortizationStruct&, TwoResFramebuffer*, sky::LocalFadeTextures*) override
    {
        // The near-far pass goes into the event as its integer value, followed by the alpha flag,
        // so "clouds 2 true" means pass 2 with alpha written.
        events->push_back("clouds " + std::to_string(int(nearFar)) + (writeAlpha ? " true" : " false"));
        return lightpass;
    }
    // Plants the result of a point query under the id the weather renderer will look it up by. A
    // valid of 0 stands for a query that has not been answered, whatever the other values say. A
    // later call with the same id replaces the earlier answer.
    void Answer(int id, int valid, float density, float light = 1.0f, float precipitation = 0.0f)
    {
        VolumeQueryResult r;
        r.valid = valid;
        r.density = density;
        r.light = light;
        r.precipitationFactor = precipitation;
        pointQueryResults[id] = r;
    }
};

struct Noting2DClouds : Base2DCloudRenderer
{
    Events* events;
    Noting2DClouds(CloudKeyframer* k, base::MemoryInterface* m, Events* e) : Base2DCloudRenderer(k, m), events(e) {}
    void PreRenderUpdate(crossplatform::DeviceContext&, float) override {}
    bool Render(crossplatform::DeviceContext&, float, ZenthraRenderMode, crossplatform::NearFarPass, crossplatform::Texture*,
                const sky::ScatteringVolume*, bool writeAlpha, const vec4&, const crossplatform::AmortizationStruct&,
                TwoResFramebuffer*, sky::LocalFadeTextures*) override
    {
        // The near-far pass is left out of this event, unlike the volumetric one; what remains is
        // the alpha flag, by which the tests tell that the 2D layer is drawn without alpha.
        events->push_back(std::string("2D clouds") + (writeAlpha ? " true" : " false"));
        return true;
    }
};

// Keeps the arguments of the latest Render call as well as noting the event, because the rain
// tests check the time, method and light passed in and not just that rain was drawn.
struct NotingRain : BasePrecipitationRenderer
{
    Events* events;
    // No test passes a negative time, so -1 here means that Render has not been called yet.
    float lastTime = -1.0f;
    RainMethod lastMethod = RAIN_METHOD_NONE;
    vec3 lastLightA;
    explicit NotingRain(Events* e) : events(e) {}
    void PreRenderUpdate(crossplatform::DeviceContext&, float) override {}
    void Render(crossplatform::DeviceContext&, crossplatform::Texture*, crossplatform::Texture*, float, vec4, vec3 lightA,
                vec3, RainMethod method, float time, bool writeAlpha) override
    {
        lastTime = time;
        lastMethod = method;
        lastLightA = lightA;
        // The two strings are distinct entries for an exact search: after a draw with alpha,
        // looking for "rain" finds nothing and "rain alpha" has to be asked for.
        events->push_back(std::string("rain") + (writeAlpha ? " alpha" : ""));
    }
};

struct NotingAtmospherics : sky::BaseAtmosphericsRenderer
{
    Events* events;
    NotingAtmospherics(base::MemoryInterface* m, Events* e) : BaseAtmosphericsRenderer(m), events(e) {}
    void PreRenderUpdate(crossplatform::DeviceContext&) override {}
    void RenderLightspaceScatteringVolume(crossplatform::DeviceContext&, bool lowQuality, sky::LocalFadeTextures*,
                                          crossplatform::Texture*, crossplatform::Texture*, bool) override
    {
        // Low quality is noted as "volume low". Since searches compare whole strings, a test that
        // accepts either quality has to look for both entries.
        events->push_back(std::string("volume") + (lowQuality ? " low" : ""));
    }
    // The view's volume: its textures as given, valid or not.
    void SetVolume(int viewId, crossplatform::Texture* texture, crossplatform::Texture* godraysTexture, bool godrays)
    {
        sky::ScatteringVolume& v = GetView(viewId).volume;
        v.texture = texture;
        v.godraysTexture = godraysTexture;
        v.godrays = godrays;
    }
    // The texture of the diffuse light under the clouds that lights the air.
    crossplatform::Texture* CloudDiffuse() const { return cloudDiffuseTexture; }
};

// The renderer under test with its factories replaced, so that the real stage logic of the base
// class runs against sub-renderers that only take notes. The accessors below cast to the noting
// types, which holds because the factories here create exactly those types.
class DrawingWeather : public BaseWeatherRenderer
{
public:
    using BaseWeatherRenderer::BaseWeatherRenderer;
    Events events;
    // Makes the cloud factory return null. It has to be set before RestoreDeviceObjects, which is
    // when the test that uses it expects the sub-renderers to be made; Clouds() must not be called
    // afterwards, as it dereferences the pointer.
    bool noClouds = false;
    sky::BaseSkyRenderer* CreateSkyRenderer(sky::SkyKeyframer* k, base::MemoryInterface* m) override
    {
        // Placed through the memory interface handed to the factory, as the other sub-renderers
        // are, while the event list stays a plain member of this object and is passed by address.
        return new (m) NotingSky(k, m, &events);
    }
    BaseCloudRenderer* CreateCloudRenderer(CloudKeyframer* k, base::MemoryInterface* m) override
    {
        return noClouds ? nullptr : new (m) NotingClouds(k, m, &events);
    }
    Base2DCloudRenderer* Create2DCloudRenderer(CloudKeyframer* k, base::MemoryInterface* m) override
    {
        return new (m) Noting2DClouds(k, m, &events);
    }
    BasePrecipitationRenderer* CreatePrecipitationRenderer(base::MemoryInterface* m) override
    {
        return new (m) NotingRain(&events);
    }
    sky::BaseAtmosphericsRenderer* CreateAtmosphericsRenderer(base::MemoryInterface* m) override
    {
        return new (m) NotingAtmospherics(m, &events);
    }
    NotingClouds& Clouds() { return *static_cast<NotingClouds*>(GetBaseCloudRenderer()); }
    NotingRain& Rain() { return *static_cast<NotingRain*>(GetBasePrecipitationRenderer()); }
    NotingAtmospherics& Atmospherics() { return *static_cast<NotingAtmospherics*>(GetBaseAtmosphericsRenderer()); }
    // Returns a reference to the live record, not a snapshot: the next composite overwrites what
    // an earlier caller still holds.
    const HdrConstants& Record() const { return hdrConstants; }
    // Reaches a flag of the base class that switches the composite to its debug technique; it
    // stays on for the rest of the renderer's life unless set back.
    void SetDebugComposite(bool on) { debugComposite = on; }
};

// Every group, technique and pass of "hdr", optionally without one group or one technique.
std::vector<TechniqueDesc> HdrTechniques(const std::string& withoutGroup = "", const std::string& withoutTechnique = "")
{
    std::vector<TechniqueDesc> t;
    // The full pass list goes to the ordinary composite techniques, so leaving out a group or a
    // technique is the one thing that makes a lookup fail in the tests that ask for less.
    const std::vector<std::string> passes{"reverse_depth", "forward_depth", "no_depth"};
    for (const char* g : {"composite_atmospherics", "composite_atmospherics_near_interp", "composite_atmospherics_msaa",
                          "composite_atmospherics_msaa_near_interp"})
    {
        if (g == withoutGroup)
            continue;
        // A left-out technique name is dropped from all four groups at once. Leaving out "main"
        // thus makes the plain composite fail whichever of these groups is picked, while the
        // godrays and light pass variants remain.
        for (const char* name : {"main", "main_with_godrays", "main_with_lightpass", "main_with_lightpass_godrays"})
            if (name != withoutTechnique)
                t.push_back({g, name, passes});
    }
    if (withoutGroup != "composite_atmospherics_cubemap" && withoutTechnique != "cubemap")
        t.push_back({"composite_atmospherics_cubemap", "cubemap", passes});
    // The debug technique and the two ungrouped ones are added whatever is left out. "debug" has a
    // single pass, so a debug composite can be applied just for a reversed-depth view with a depth
    // texture.
    t.push_back({"composite_atmospherics", "debug", {"reverse_depth"}});
    t.push_back({"", "cubemap_to_screenspace_visibility", {"0"}});
    t.push_back({"", "ground_cloud_diffuse", {"main"}});
    return t;
}

constexpr ZenthraRenderMode kSkyPass = ZenthraRenderMode(6776 + 256); // the frame renderer's sky pass

// A restored renderer of a default environment at noon (16-texel cube faces), a 200 x 100 view looking north from 500 m with a
// reversed-depth projection, a depth texture of the view's size and a valid scattering volume.
class WeatherDraw : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Must come first: the tests provoke warnings on purpose, and a debug break would stop the
        // run.
        base::EnableDebugBreaks(false);
        // The effect has to be defined before RestoreDeviceObjects, so that its groups and
        // techniques are there when the renderer loads its shaders. A test that defines an effect
        // later must call RecompileShaders to have it picked up.
        platform.DefineEffect("hdr", HdrTechniques());
        platform.SetViewport({0, 0, 200, 100});
        // Small textures: the recording platform keeps their texels.
        weather.SetMaximumCubemapResolution(16);
        test::MakeSmallLayer(*env.cloudKeyframer);
        weather.RestoreDeviceObjects(&platform);
        env.skyKeyframer->SetTime(0.5f);
        crossplatform::ViewStruct& v = Ctx().viewStruct;
        // The scattering volume, the framebuffer and the cloud queries are all looked up by this
        // id, so the 3 here is the same 3 that the tests pass to SetVolume, GetFramebuffer and
        // GetQueryIdForViewId.
        v.view_id = 3;
        crossplatform::Camera camera;
        camera.SetPosition(math::Vector3(100.0f, 200.0f, 500.0f));
        camera.LookInDirection(math::Vector3(0.0f, 1.0f, 0.0f));
        v.view = camera.MakeViewMatrix();
        v.proj = crossplatform::Camera::MakeDepthReversedProjectionMatrix(1.2f, 0.7f, 1.0f, 0.0f);
        // Derives the remaining members of the view from the two matrices, so it has to follow
        // both assignments. Tests that swap the projection call it again.
        v.Init();
        depth = static_cast<RecordingTexture*>(platform.CreateTexture("scene depth"));
        depth->SetShape(200, 100, crossplatform::PixelFormat::D_32_FLOAT);
        volume = static_cast<RecordingTexture*>(platform.CreateTexture("volume"));
        volume->SetShape(8, 8, crossplatform::PixelFormat::RGBA_32_FLOAT, 1, 1, 1, false, 8);
        godraysVolume = static_cast<RecordingTexture*>(platform.CreateTexture("godrays volume"));
        godraysVolume->SetShape(8, 8, crossplatform::PixelFormat::RGBA_32_FLOAT, 1, 1, 1, false, 8);
        // Needs the atmospherics renderer, which exists only after RestoreDeviceObjects. Without a
        // valid volume the composite draws nothing, so this is a precondition of nearly all the
        // composite checks.
        weather.Atmospherics().SetVolume(3, volume, godraysVolume, false);
        // Rendering is refused until this has run once. The 10.0 is the real time in seconds that
        // the rain test later finds in the rain's Render call, and later updates in the tests
        // continue from it.
        weather.PreRenderUpdate(Ctx(), 10.0f);
        // Restoring and updating leave entries of their own; clearing both the events and the log
        // lets a test count from zero.
        weather.events.clear();
        platform.Log().Clear();
    }
    // The atmospherics renderer owns the volume's textures from SetVolume on.
    void TearDown() override
    {
        // Done while the platform still exists. The depth texture was made directly by SetUp and
        // belongs to the fixture, so it is deleted here by hand, after the renderer has let go of
        // its device objects.
        weather.InvalidateDeviceObjects();
        delete depth;
    }
    crossplatform::DeviceContext& Ctx() { return platform.GetImmediateContext(); }
    // A null d means the fixture's depth texture, so this helper cannot render without depth;
    // tests that need that call the renderer directly. The default ground of 0.5 enters the
    // expected value of the cube-map ground test.
    void Render(ZenthraRenderMode mode, float exposure = 1.0f, crossplatform::Texture* d = nullptr,
                vec3 ground = vec3(0.5f, 0.5f, 0.5f))
    {
        weather.Render(Ctx(), Ctx().viewStruct, mode, exposure, 1.0f, d ? d : depth, nullptr, nullptr, nullptr, ground,
                       0);
    }
    // Compares whole strings, so flags and sizes that belong to an event have to be spelled out.
    // The list accumulates over several Render calls until a test clears it.
    bool Ran(const std::string& e) const
    {
        return std::find(weather.events.begin(), weather.events.end(), e) != weather.events.end();
    }
    // Sees a stage by the profiler block it opens, whose first argument is its name. This catches
    // stages such as the depth downscale that have no noting sub-renderer behind them.
    bool StageRan(const std::string& name)
    {
        for (const RecordedCall* c : platform.Log().All("Profiler::Begin"))
            if (!c->args.empty() && c->args[0] == name)
                return true;
        return false;
    }
    // The composite's technique applied last: "group technique pass", or "" when none was.
    std::string Composite()
    {
        // The loop runs on past the first match so that the last application wins: the ground
        // diffuse pass also belongs to "hdr" and can be applied earlier in the same Render, and
        // must not be mistaken for the composite.
        std::string out;
        for (const RecordedCall* c : platform.Log().All("Effect::Apply"))
            if (c->args.size() >= 4 && c->args[0] == "hdr")
                out = c->args[1] + " " + c->args[2] + " " + c->args[3];
        return out;
    }

    // The declaration order matters. Members are destroyed in reverse, so the weather renderer
    // goes before the environment and the platform it was given pointers to.
    RecordingPlatform platform;
    Environment env;
    DrawingWeather weather{&env, nullptr};
    RecordingTexture* depth = nullptr;
    RecordingTexture* volume = nullptr;
    RecordingTexture* godraysVolume = nullptr;
};
} // namespace

TEST_F(WeatherDraw, RenderModesRunTheirStages)
{
    struct Row
    {
        const char* what;
        ZenthraRenderMode mode;
        bool downscale, volumeRender, clouds, background, composite, rain;
    };
    // The four background bits together, so that a row which shows no background despite carrying
    // them proves that the stage was switched off by something else, here by the missing CLOUDS.
    const ZenthraRenderMode celestial = SUN | PLANETS | STARS | BACKGROUND_CUBEMAP;
    const Row rows[] = {
        {"sky pass", kSkyPass, true, true, true, true, true, true},
        {"no CLOUDS: rain only", PRECIPITATION | celestial, false, false, false, false, false, true},
        {"cube map: no rain (its downscale draws no depth)", CUBEMAP | CLOUDS | PRECIPITATION | celestial, false, true, true, true, true, false},
        {"clouds without celestial bits", CLOUDS, true, true, true, false, true, false},
    };
    for (const Row& r : rows)
    {
        // The rows share one renderer, so both records are emptied per row; otherwise a stage run
        // by the sky pass in the first row would count for the rain-only row after it.
        weather.events.clear();
        platform.Log().Clear();
        Render(r.mode);
        EXPECT_EQ(StageRan("DownscaleDepth"), r.downscale) << r.what;
        // Either quality counts, because this table asks whether the volume is drawn at all. How
        // the quality follows from the width of a cube-map face has its own test.
        EXPECT_EQ(Ran("volume") || Ran("volume low"), r.volumeRender) << r.what;
        EXPECT_EQ(Ran("clouds 2 true"), r.clouds) << r.what;
        EXPECT_EQ(Ran("background"), r.background) << r.what;
        EXPECT_EQ(Composite() != "", r.composite) << r.what;
        EXPECT_EQ(Ran("rain"), r.rain) << r.what;
    }
}

// The 2D layer draws first, both with the near-far pass 2, the 2D one without and the volumetric one with
// its flag; the stamp of the completed frame goes on the framebuffer.
TEST_F(WeatherDraw, LowResolutionCloudsTwoDimensionalLayerFirst)
{
    Render(CLOUDS);
    const auto first2D = std::find(weather.events.begin(), weather.events.end(), "2D clouds false");
    const auto firstClouds = std::find(weather.events.begin(), weather.events.end(), "clouds 2 true");
    // Both searches must have succeeded before the positions are compared, since a missing event
    // would give the end of the list and the order check could pass by accident.
    ASSERT_NE(first2D, weather.events.end());
    ASSERT_NE(firstClouds, weather.events.end());
    EXPECT_LT(first2D - weather.events.begin(), firstClouds - weather.events.begin());
    EXPECT_EQ(weather.GetFramebuffer(3)->GetLastUpdateFramenumber(), weather.GetFrameNumber());
}

TEST_F(WeatherDraw, KeepingTheLowResolutionCloudsSkipsTheirUpdate)
{
    // Framebuffer 0 not valid yet: the depth downscale still runs, nothing else of the update does.
    Render(CLOUDS | NO_LOW_RESOLUTION_UPDATE);
    // The first of three renders whose order matters: the downscale of this one makes framebuffer
    // 0 valid, which is what allows the second to skip it. The third, without the flag, shows that
    // the full update comes back.
    EXPECT_TRUE(StageRan("DownscaleDepth"));
    EXPECT_FALSE(Ran("volume"));
    EXPECT_FALSE(Ran("clouds 2 true"));
    EXPECT_FALSE(StageRan("Low-Res"));
    EXPECT_TRUE(weather.GetFramebuffer(3)->GetLowResFramebuffer(0)->IsValid());
    // Now valid: no downscale either; the composite still draws what is there.
    platform.Log().Clear();
    Render(CLOUDS | NO_LOW_RESOLUTION_UPDATE);
    EXPECT_FALSE(StageRan("DownscaleDepth"));
    EXPECT_NE(Composite(), "");
    platform.Log().Clear();
    Render(CLOUDS);
    EXPECT_TRUE(StageRan("DownscaleDepth"));
    EXPECT_TRUE(StageRan("Low-Res"));
}

TEST_F(WeatherDraw, CelestialBackgroundFollowsTheModeAndShowPlanets)
{
    weather.SetMinimumStarPixelSize(2.5f);
    Render(CLOUDS | SUN | PLANETS | STARS | BACKGROUND_CUBEMAP);
    const Events expected{"background", "stars 2.5", "sun", "planets"};
    Events celestial;
    // Fades, volume and cloud events are filtered out, so the comparison fixes the order among the
    // celestial bodies without depending on where the other stages fall.
    for (const std::string& e : weather.events)
        if (e == "background" || e.rfind("stars", 0) == 0 || e == "sun" || e == "planets")
            celestial.push_back(e);
    EXPECT_EQ(celestial, expected);
    // Despite its name the switch covers the whole celestial background: after it, background,
    // stars and sun are gone as well as the planets, and the profiler stage is not even opened.
    weather.SetShowPlanets(false);
    weather.events.clear();
    platform.Log().Clear();
    Render(kSkyPass);
    for (const std::string& e : expected)
        EXPECT_FALSE(Ran(e)) << e;
    EXPECT_FALSE(StageRan("RenderCelestialBackground"));
}

TEST_F(WeatherDraw, CompositeTableOfGroupsTechniquesAndPasses)
{
    auto* ms = static_cast<RecordingTexture*>(platform.CreateTexture("ms depth"));
    // Four samples are what distinguishes this texture from the fixture's, which reports 0
    // samples, and they alone send the composite to an msaa group.
    ms->SetShape(200, 100, crossplatform::PixelFormat::D_32_FLOAT, 4);
    struct Row
    {
        const char* what;
        ZenthraRenderMode mode;
        crossplatform::Texture* depthTexture;
        float threshold;
        bool lightpass, godrays;
        const char* expected;
    };
    // Three choices are independent. Sample count and threshold pick the group, light pass and
    // godrays the technique, and the depth the pass: 4 samples give "_msaa", a threshold of 0.1
    // adds "_near_interp" and 0 does not. A cube map overrides the first two choices, which is why
    // the first row sets every option and still gets "cubemap".
    const Row rows[] = {
        {"cube map", CUBEMAP | CLOUDS | DEPTH_BLENDING, depth, 0.1f, true, true,
         "composite_atmospherics_cubemap cubemap reverse_depth"},
        {"4 samples, threshold 0.1, light pass, godrays", CLOUDS | DEPTH_BLENDING, ms, 0.1f, true, true,
         "composite_atmospherics_msaa_near_interp main_with_lightpass_godrays reverse_depth"},
        {"0 samples, threshold 0", CLOUDS | DEPTH_BLENDING, depth, 0.0f, false, false,
         "composite_atmospherics main reverse_depth"},
        {"no depth texture, godrays", CLOUDS, nullptr, 0.1f, false, true,
         "composite_atmospherics_near_interp main_with_godrays no_depth"},
        {"light pass without godrays", CLOUDS | DEPTH_BLENDING, depth, 0.1f, true, false,
         "composite_atmospherics_near_interp main_with_lightpass reverse_depth"},
    };
    for (const Row& r : rows)
    {
        weather.SetCloudThresholdDistanceKm(r.threshold);
        // Hands over the same two textures again with another godrays flag; the flag of the
        // volume, not an argument of the composite, decides on the godrays techniques.
        weather.Atmospherics().SetVolume(3, volume, godraysVolume, r.godrays);
        platform.Log().Clear();
        weather.CompositeCloudsToScreen(Ctx(), Ctx().viewStruct, r.mode, 1.0f, 1.0f, true, r.depthTexture,
                                        vec4(0.0f, 0.0f, 1.0f, 1.0f), r.lightpass, vec3());
        EXPECT_EQ(Composite(), r.expected) << r.what;
        EXPECT_EQ(platform.Log().Count("Platform::DrawQuad"), 1) << r.what;
    }
    // An ordinary projection blends against "forward_depth".
    crossplatform::ViewStruct forward = Ctx().viewStruct;
    // The state of the last row still holds here, a threshold of 0.1 and no godrays, so the
    // expected string differs from that row's in the missing light pass and in the pass name
    // alone.
    forward.proj = crossplatform::Camera::MakeProjectionMatrix(1.2f, 0.7f, 1.0f, 1000.0f);
    forward.Init();
    platform.Log().Clear();
    weather.CompositeCloudsToScreen(Ctx(), forward, CLOUDS | DEPTH_BLENDING, 1.0f, 1.0f, true, depth,
                                    vec4(0.0f, 0.0f, 1.0f, 1.0f), false, vec3());
    EXPECT_EQ(Composite(), "composite_atmospherics_near_interp main forward_depth");
    delete ms;
}

TEST_F(WeatherDraw, CompositeWithoutGroupTechniqueOrVolumeDrawsNothing)
{
    struct Row
    {
        const char* what;
        std::vector<TechniqueDesc> techniques;
        bool validVolume;
    };
    // The first row depends on the default cloud threshold being above zero. With a threshold of 0
    // the composite would choose "composite_atmospherics", which is still defined, and would draw.
    // The invalid volume comes last because nothing restores it afterwards.
    const Row rows[] = {
        {"missing group", HdrTechniques("composite_atmospherics_near_interp"), true},
        {"missing technique", HdrTechniques("", "main"), true},
        {"scattering volume not valid", HdrTechniques(), false},
    };
    for (const Row& r : rows)
    {
        platform.DefineEffect("hdr", r.techniques);
        // The renderer keeps using the effect it loaded in SetUp until it is told to reload, so
        // redefining "hdr" on the platform alone would leave the missing group or technique
        // unnoticed.
        weather.RecompileShaders();
        if (!r.validVolume)
            volume->InvalidateDeviceObjects();
        platform.Log().Clear();
        weather.CompositeCloudsToScreen(Ctx(), Ctx().viewStruct, CLOUDS | DEPTH_BLENDING, 1.0f, 1.0f, true, depth,
                                        vec4(0.0f, 0.0f, 1.0f, 1.0f), false, vec3());
        EXPECT_EQ(platform.Log().Count("Platform::DrawQuad"), 0) << r.what;
        // Checked beside the quad count to show that the composite gives up before applying any
        // pass, so no pass is left open.
        EXPECT_EQ(platform.Log().Count("Effect::Apply"), 0) << r.what;
    }
}

// After a composite the record holds the rectangle as (w, h, x, y), the threshold over the maximum distance,
// the sample count (1 without depth) and a zero target offset; the bytes reach the effect.
// Without a host's texture of the diffuse light under the clouds (the terrain's), the renderer draws its own
// from the cloud shadow, once a frame however many views draw, and lights the air with it; a host's texture
// takes its place, and a hidden cloud layer has none.
TEST_F(WeatherDraw, TheDiffuseLightUnderTheCloudsIsDrawnOnceAFrameWithoutAHostTexture)
{
    // Counts over the whole log, which this test never clears, so the expected numbers below are
    // running totals: 1 after the first frame, 2 after the second, and still 2 once a host texture
    // or a hidden layer takes over.
    auto passes = [&] {
        int n = 0;
        for (const RecordedCall* c : platform.Log().All("Effect::Apply"))
            n += c->args.size() >= 3 && c->args[0] == "hdr" && c->args[2] == "ground_cloud_diffuse";
        return n;
    };
    std::unique_ptr<crossplatform::Texture> shadow(platform.CreateTexture("cloud shadow"));
    static_cast<RecordingTexture*>(shadow.get())->SetShape(16, 16, crossplatform::PixelFormat::RGBA_32_FLOAT);
    // The renderer's own diffuse pass takes the cloud shadow as its source. The noting clouds draw
    // no shadow, so one has to be planted here.
    weather.Clouds().SetShadowTexture(shadow.get());
    Render(kSkyPass);
    Render(kSkyPass);
    EXPECT_EQ(passes(), 1) << "two views in one frame";
    crossplatform::Texture* own = weather.Atmospherics().CloudDiffuse();
    ASSERT_TRUE(own && own->IsValid());
    // The same width as the shadow texture given above.
    EXPECT_EQ(own->GetWidth(), 16);
    // PreRenderUpdate is what starts a new frame; the two renders before it fall into one frame,
    // and so share one drawing of the texture.
    weather.PreRenderUpdate(Ctx(), 10.1f);
    Render(kSkyPass);
    EXPECT_EQ(passes(), 2) << "the next frame draws it again";

    std::unique_ptr<crossplatform::Texture> host(platform.CreateTexture("terrain's diffuse light"));
    static_cast<RecordingTexture*>(host.get())->SetShape(4, 4, crossplatform::PixelFormat::RGBA_16_FLOAT);
    weather.SetGroundCloudDiffuseTexture(host.get());
    weather.PreRenderUpdate(Ctx(), 10.2f);
    Render(kSkyPass);
    EXPECT_EQ(passes(), 2);
    EXPECT_EQ(weather.Atmospherics().CloudDiffuse(), host.get());
    // The host's texture is withdrawn before the layer is hidden, so the null pointer expected
    // below can only come from the hidden layer. It also keeps the renderer from holding a texture
    // that is deleted when the test body ends.
    weather.SetGroundCloudDiffuseTexture(nullptr);

    env.cloudKeyframer->SetVisible(false);
    weather.PreRenderUpdate(Ctx(), 10.3f);
    Render(kSkyPass);
    EXPECT_EQ(passes(), 2);
    EXPECT_EQ(weather.Atmospherics().CloudDiffuse(), nullptr);
    // The shadow texture is deleted at the end of this scope, before TearDown runs, so the clouds
    // must not be left pointing at it.
    weather.Clouds().SetShadowTexture(nullptr);
}

TEST_F(WeatherDraw, CompositeRecord)
{
    weather.SetCloudThresholdDistanceKm(0.1f);
    const float maxKm = env.skyKeyframer->GetMaxDistanceKm();
    weather.CompositeCloudsToScreen(Ctx(), Ctx().viewStruct, CLOUDS, 2.0f, 2.2f, false, nullptr,
                                    vec4(0.25f, 0.5f, 0.5f, 0.25f), false, vec3(1.0f, 2.0f, 3.0f));
    // A reference into the renderer. The second composite at the end of this test rewrites the
    // same record, so everything read through h has to be checked before it.
    const HdrConstants& h = weather.Record();
    // The rectangle goes in as (x, y, w, h) = (0.25, 0.5, 0.5, 0.25) and is stored with the size
    // first, giving (0.5, 0.25, 0.25, 0.5).
    EXPECT_FLOAT_EQ(h.viewportToTexRegion.x, 0.5f);
    EXPECT_FLOAT_EQ(h.viewportToTexRegion.y, 0.25f);
    EXPECT_FLOAT_EQ(h.viewportToTexRegion.z, 0.25f);
    EXPECT_FLOAT_EQ(h.viewportToTexRegion.w, 0.5f);
    EXPECT_FLOAT_EQ(h.nearInterpolationThreshold, 0.1f / maxKm);
    EXPECT_FLOAT_EQ(h.maxDistanceKm, maxKm);
    EXPECT_EQ(h.depthSampleCount, 1);
    EXPECT_EQ(h.targetOffset.x, 0u);
    EXPECT_EQ(h.targetOffset.y, 0u);
    EXPECT_FLOAT_EQ(h.exposure, 2.0f);
    EXPECT_FLOAT_EQ(h.gamma, 2.2f);
    EXPECT_FLOAT_EQ(h.cubemapGroundColour.z, 3.0f);
    EXPECT_FLOAT_EQ(h.cameraPosition.z, 500.0f);
    const RecordedCall* upload = platform.Log().Last("Effect::SetConstantBuffer");
    ASSERT_TRUE(upload);
    // The size is asserted and not just expected, because the memcmp after it would read past the
    // end of a shorter upload.
    ASSERT_EQ(upload->bytes.size(), sizeof(HdrConstants));
    EXPECT_EQ(std::memcmp(upload->bytes.data(), &h, sizeof(HdrConstants)), 0);
    // A depth texture gives its size and its own sample count (0: not multisampled).
    weather.CompositeCloudsToScreen(Ctx(), Ctx().viewStruct, CLOUDS, 2.0f, 2.2f, false, depth,
                                    vec4(0.0f, 0.0f, 1.0f, 1.0f), false, vec3());
    EXPECT_EQ(weather.Record().depthSampleCount, 0);
    EXPECT_EQ(weather.Record().depthTextureSize.x, 200u);
    EXPECT_EQ(weather.Record().depthTextureSize.y, 100u);
}

// The ground of a cube-map face: times min(0.05 / exposure, 100), the summed light and the vertical of the
// light's direction; the face's framebuffer takes the face's width.
TEST_F(WeatherDraw, CubemapGroundColourScaledByExposure)
{
    // The same query id and camera position that the renderer uses for view 3, so the light read
    // here is the light that goes into the ground colour.
    const int queryId = weather.Clouds().GetQueryIdForViewId(3);
    const sky::LightingQueryResult light =
        weather.GetBaseSkyRenderer()->GetLightingQuery(queryId, Ctx().viewStruct.cam_pos);
    ASSERT_TRUE(light.valid);
    const float upward = env.skyKeyframer->GetBaseSkyInterface()->GetDirectionToSun().z;
    ASSERT_GT(light.sunlight.z, 0.0f);
    // Worked out for the green channel: the helper's default ground of 0.5, times sunlight plus
    // moonlight, times the z of the direction to the sun. It must be positive, as the recorded
    // colour is divided by it below to leave the exposure factor alone.
    const float base = 0.5f * (light.sunlight.y + light.moonlight.y) * upward;
    ASSERT_GT(base, 0.0f);
    // Both sides of the limit: exposure 0 would make 0.05 / exposure unbounded and is held at 100,
    // while exposure 1 gives 0.05. The tolerance is scaled with the factor, since the two differ
    // by a ratio of 2000.
    for (auto [exposure, factor] : {std::pair{0.0f, 100.0f}, std::pair{1.0f, 0.05f}})
    {
        Render(CUBEMAP | CLOUDS, exposure);
        EXPECT_NEAR(weather.Record().cubemapGroundColour.y / base, factor, factor * 1e-4) << exposure;
    }
    // 200 is the width of the fixture's viewport, taken over for a cube-map face. The ordinary
    // render after it shows that the framebuffer goes back to the configured maximum and does not
    // keep the face's size.
    EXPECT_EQ(weather.GetFramebuffer(3)->GetCubemapResolution(), 200);
    Render(CLOUDS);
    EXPECT_EQ(weather.GetFramebuffer(3)->GetCubemapResolution(), weather.GetMaximumCubemapResolution());
}

TEST_F(WeatherDraw, CubemapFacesUseCoarserFadesAndALowQualityVolumeUpTo128)
{
    Render(CLOUDS);
    EXPECT_TRUE(Ran("fades 32 32"));
    // The two widths straddle the limit: 128 still gets the low quality volume and 129 no longer
    // does. The fades are a quarter of the ordinary 32 in both cases, so they do not depend on the
    // width.
    for (auto [width, low] : {std::pair{128, true}, std::pair{129, false}})
    {
        platform.SetViewport({0, 0, width, width});
        weather.events.clear();
        Render(CUBEMAP | CLOUDS);
        EXPECT_TRUE(Ran("fades 8 8")) << width;
        EXPECT_EQ(Ran("volume low"), low) << width;
        EXPECT_EQ(Ran("volume"), !low) << width;
    }
}

TEST(WeatherDrawFades, CubemapFadesQuarteredToAtLeastEight)
{
    base::EnableDebugBreaks(false);
    RecordingPlatform platform;
    platform.SetViewport({0, 0, 64, 64});
    Environment env;
    base::MemoryInterface* memory = env.GetMemoryInterface();
    // The keyframer has to be exchanged before the weather renderer is built on the environment.
    // The old one is released through the memory interface and the new one allocated from it, so
    // that the environment can later free it in the same way.
    DeleteThroughInterface(env.skyKeyframer, memory);
    env.skyKeyframer = new (memory) sky::SkyKeyframer(memory, nullptr, 20, 64, 300.0f); // 20 elevations, 64 distances
    DrawingWeather weather(&env, nullptr);
    weather.RestoreDeviceObjects(&platform);
    weather.PreRenderUpdate(platform.GetImmediateContext(), 1.0f);
    weather.Render(platform.GetImmediateContext(), platform.GetImmediateContext().viewStruct, CUBEMAP | CLOUDS, 1.0f,
                   1.0f, nullptr, nullptr, nullptr, nullptr, vec3(), 0);
    // 64 distances quartered are 16; 20 elevations quartered would be 5 and are raised to 8.
    // Unequal counts also reveal whether the two were swapped, as the constructor takes elevations
    // first and the event lists distances first.
    EXPECT_NE(std::find(weather.events.begin(), weather.events.end(), "fades 16 8"), weather.events.end());
    weather.InvalidateDeviceObjects();
}

TEST_F(WeatherDraw, RainTimeIntensityAndLight)
{
    // The light at the camera goes to the rain dimmed by the cloud query's light.
    const int queryId = weather.Clouds().GetQueryIdForViewId(3);
    // Light 0.5 is the dimming expected in lastLightA below. The precipitation factor of 1 leaves
    // the intensity equal to the keyframer's local maximum.
    weather.Clouds().Answer(queryId, 1, 0.0f, 0.5f, 1.0f);
    const sky::LightingQueryResult light =
        weather.GetBaseSkyRenderer()->GetLightingQuery(queryId, Ctx().viewStruct.cam_pos);
    CloudKeyframe* k = env.cloudKeyframer->InsertKeyframe(0.5f);
    k->cloudBase = 2.0f;
    k->cloudHeight = 4.0f;
    k->precipitation = 1.0f;
    // Captured only to keep whatever Update prints out of the test output; the text is discarded.
    testing::internal::CaptureStdout();
    env.cloudKeyframer->Update(0.5f);
    testing::internal::GetCapturedStdout();
    Render(PRECIPITATION);
    ASSERT_TRUE(Ran("rain"));
    EXPECT_EQ(weather.Rain().lastMethod, RAIN_METHOD_CUBEMAP);
    EXPECT_FLOAT_EQ(weather.Rain().lastTime, 10.0f); // the last real time
    EXPECT_FLOAT_EQ(weather.Rain().lastLightA.x, light.sunlight.x * 0.5f);
    // The camera position from SetUp, since the intensity is that of the precipitation where the
    // viewer stands.
    const float cam[3] = {100.0f, 200.0f, 500.0f};
    const float maximum = env.cloudKeyframer->GetMaximumLocalPrecipitation(cam);
    ASSERT_GT(maximum, 0.0f);
    EXPECT_FLOAT_EQ(weather.Rain().GetIntensity(), maximum);
    weather.Rain().SetOptions(PrecipitationOptions(PRECIPITATION_SIMULATION_TIME));
    Render(PRECIPITATION | WRITE_ALPHA);
    EXPECT_TRUE(Ran("rain alpha"));
    // With the simulation time option the rain runs on the sky's clock instead of the real one: a
    // sky time of 0.5 becomes 0.5 * 144000 = 72000.
    EXPECT_FLOAT_EQ(weather.Rain().lastTime, env.skyKeyframer->GetTime() * 144000.0f);
    // Query not answered, or not a number: no rain at all.
    for (float p : {-1.0f, std::nanf("")})
    {
        // The negative p selects an unanswered query that carries a full factor of 1, so the valid
        // flag alone must stop the rain. The other case is a valid answer whose factor is not a
        // number; comparing with 0 also catches a NaN that got through, as NaN equals nothing.
        weather.Clouds().Answer(queryId, p < 0.0f ? 0 : 1, 0.0f, 1.0f, p < 0.0f ? 1.0f : p);
        Render(PRECIPITATION);
        EXPECT_EQ(weather.Rain().GetIntensity(), 0.0f) << p;
    }
    // An invisible layer sets the intensity but draws no rain.
    env.cloudKeyframer->SetVisible(false);
    weather.events.clear();
    Render(PRECIPITATION);
    EXPECT_FALSE(Ran("rain"));
}

// Two eyes: the background and the composite once per eye, each eye's rectangle of the depth texture and
// target viewport made current, and the first viewport current again afterwards.
TEST_F(WeatherDraw, StereoDrawsBackgroundAndCompositeOncePerEye)
{
    const Viewport depthViewports[3] = {{0, 0, 200, 100}, {0, 0, 100, 100}, {100, 0, 100, 100}};
    const Viewport targets[3] = {{0, 0, 200, 100}, {0, 0, 100, 100}, {100, 0, 100, 100}};
    crossplatform::ViewStruct secondEye = Ctx().viewStruct;
    // A shift of 0.1 in x is enough to tell the eyes apart in the recorded camera position. The
    // first eye's view is the one in the device context, the second is passed to Render.
    secondEye.cam_pos = math::Vector3(100.1f, 200.0f, 500.0f);
    weather.Render(Ctx(), secondEye, CLOUDS | BACKGROUND_CUBEMAP | STEREO, 1.0f, 1.0f, depth, nullptr, depthViewports,
                   targets, vec3(), 0);
    EXPECT_EQ(std::count(weather.events.begin(), weather.events.end(), "background"), 2);
    EXPECT_EQ(platform.Log().Count("Platform::DrawQuad"), 2);
    // The composites see each eye's half of the depth texture as (w, h, x, y); the last is the second eye's,
    // seen from its own camera.
    EXPECT_FLOAT_EQ(weather.Record().viewportToTexRegion.x, 0.5f);
    // The second eye's rectangle starts at x = 100 in a texture 200 wide and is 100 wide, so width
    // and offset both come out as 0.5. The first eye would have an offset of 0.
    EXPECT_FLOAT_EQ(weather.Record().viewportToTexRegion.z, 0.5f);
    EXPECT_FLOAT_EQ(weather.Record().cameraPosition.x, 100.1f);
    const crossplatform::Viewport now = platform.GetViewport(Ctx(), 0);
    EXPECT_EQ(now.x, 0);
    EXPECT_EQ(now.w, 200);
}

// The debug composite shows the depth through its own technique and nothing else.
TEST_F(WeatherDraw, DebugCompositeDrawsTheDepthOnly)
{
    // The call below asks for depth blending and a light pass, which would normally lead to a
    // "main_with_lightpass" technique; the flag has to win over both.
    weather.SetDebugComposite(true);
    weather.CompositeCloudsToScreen(Ctx(), Ctx().viewStruct, CLOUDS | DEPTH_BLENDING, 1.0f, 1.0f, true, depth,
                                    vec4(0.0f, 0.0f, 1.0f, 1.0f), true, vec3());
    EXPECT_EQ(Composite(), "composite_atmospherics debug reverse_depth");
    EXPECT_EQ(platform.Log().Count("Platform::DrawQuad"), 1);
    const RecordedCall* bound = platform.Log().Find("Effect::SetTexture");
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->Text(), "Effect::SetTexture(hdr, depthTexture, scene depth, -1, -1)");
}

// What the passes after the clouds read of a view, and the cloud textures other callers take.
TEST_F(WeatherDraw, TransparencyRecordAndCloudTextures)
{
    // This getter does not create a framebuffer for an unknown view, whereas
    // GetTransparencyAtmospherics further down does.
    EXPECT_EQ(weather.GetCloudDepthTexture(12), nullptr); // no framebuffer for the view
    Render(CLOUDS);
    TwoResFramebuffer* fb = weather.GetFramebuffer(3);
    EXPECT_EQ(weather.GetCloudDepthTexture(3), fb->GetLowResFramebuffer(0));
    const TransparencyAtmospherics ta = weather.GetTransparencyAtmospherics(Ctx().viewStruct);
    // Not the texture that GetCloudDepthTexture returns: that one is low-resolution framebuffer 0,
    // while the passes drawn after the clouds read framebuffer 2.
    EXPECT_EQ(ta.cloudDepthTexture, fb->GetLowResFramebuffer(2));
    EXPECT_EQ(ta.cloudVolumeTexture, fb->GetVolumeTexture(0));
    EXPECT_EQ(ta.lossTexture, weather.GetBaseSkyRenderer()->GetLocalFadeTextures(3)->loss);
    // The keyframer gives its maximum distance in kilometres and the depth conversion takes
    // metres, hence the factor of 1000.
    const crossplatform::Float4 d2d =
        crossplatform::GetDepthToDistanceParameters(Ctx().viewStruct, env.skyKeyframer->GetMaxDistanceKm() * 1000.0f);
    EXPECT_FLOAT_EQ(ta.depthToDistanceParameters.x, d2d.x);
    EXPECT_FLOAT_EQ(ta.depthToDistanceParameters.z, d2d.z);
    // A view never drawn gets its framebuffer.
    crossplatform::ViewStruct other = Ctx().viewStruct;
    other.view_id = 44;
    weather.GetTransparencyAtmospherics(other);
    EXPECT_TRUE(weather.HasFramebuffer(44));
}

TEST_F(WeatherDraw, ScreenspaceVisibilityAndFramebufferDepth)
{
    Render(CLOUDS);
    auto* target = static_cast<RecordingTexture*>(platform.CreateTexture("visibility"));
    target->SetShape(200, 100, crossplatform::PixelFormat::RGBA_16_FLOAT);
    platform.Log().Clear();
    weather.RenderScreenspaceVisibility(Ctx(), target);
    TwoResFramebuffer* fb = weather.GetFramebuffer(3);
    // The order is part of the check: both sources are bound before the target is activated, and
    // these are the very first calls in the log.
    const std::vector<std::string> expected{
        "Effect::SetTexture(hdr, nearFarTexture, " + fb->GetLowResFramebuffer(2)->GetName() + ", -1, -1)",
        "Effect::SetTexture(hdr, imageCubeArrayTex, " + fb->GetLowResFramebuffer(0)->GetName() + ", -1, -1)",
        "Texture::ActivateRenderTarget(visibility, -1, 0)",
    };
    const std::vector<std::string> lines = platform.Log().Lines();
    // Guards the range built on the next line, which would run past the end of a shorter log.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), expected);
    // The technique is registered without a group, so the joined string begins with the separating
    // space.
    EXPECT_EQ(Composite(), " cubemap_to_screenspace_visibility 0");
    EXPECT_EQ(platform.Log().Count("Platform::DrawQuad"), 1);
    EXPECT_EQ(platform.Log().Count("Texture::DeactivateRenderTarget"), 1);
    // The framebuffer depth binds the view's cloud depth and draws nothing; an unknown view is ctx's.
    platform.Log().Clear();
    // View 99 has no framebuffer, so the texture bound must be that of view 3, the view of the
    // device context.
    weather.RenderFramebufferDepth(Ctx(), 0, 0, 10, 10, 99);
    const RecordedCall* bound = platform.Log().Find("Effect::SetTexture");
    ASSERT_TRUE(bound);
    EXPECT_EQ(bound->args[2], fb->GetLowResFramebuffer(2)->GetName());
    EXPECT_EQ(platform.Log().Count("Effect::SetConstantBuffer"), 1);
    EXPECT_EQ(platform.Log().Count("Platform::DrawQuad"), 0);
    delete target;
}

// Lightning is drawn only while a strike is active and the query at its start finds cloud.
TEST_F(WeatherDraw, LightningWhereTheStrikeStartsInCloud)
{
    platform.DefineEffect("lightning", {{"", "lightning", {"forward_depth", "reverse_depth"}}});
    // The lightning effect was defined after SetUp had already restored the renderer, so it has to
    // be loaded explicitly; otherwise there would be no technique to draw the strike with.
    weather.GetLightningRenderer()->RecompileShaders();
    CloudKeyframer& k = *env.cloudKeyframer;
    CloudKeyframe* a = k.InsertKeyframe(0.0f);
    a->cloudiness = 1.0f;
    a->cloudBase = 1.0f;
    a->cloudHeight = 2.0f;
    testing::internal::CaptureStdout();
    k.Update(0.5f);
    testing::internal::GetCapturedStdout();
    // The storm spans sky times 0.25 to 0.75 and so contains the current 0.5. The strike is given
    // the real time 10.0, and the update that follows at 10.1 finds it under way.
    CloudKeyframer::Storm* s = k.AddStorm(0.25f, 0.75f, vec2(), 1.0f);
    s->SpawnStrike(10.0f, vec3(5000, 6000, 1500), vec3(7, 8, 0), 2.0f, vec3(), false, 1.0f, 0.5f);
    weather.PreRenderUpdate(Ctx(), 10.1f);
    const int id = CloudKeyframer::Storm::kStormQueryId;
    // Both answers are valid and differ in density alone, so it is the cloud found at the strike's
    // start that decides, not whether the query came back.
    for (auto [density, drawn] : {std::pair{0.0f, false}, std::pair{0.5f, true}})
    {
        weather.Clouds().Answer(id, 1, density);
        platform.Log().Clear();
        Render(LIGHTNING);
        EXPECT_EQ(StageRan("LightningRenderer::Render"), drawn) << density;
    }
}

TEST_F(WeatherDraw, ZeroViewportWarnsAndDrawsNothing)
{
    platform.SetViewport({0, 0, 0, 100});
    testing::internal::CaptureStderr();
    Render(kSkyPass);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("Zero viewport size in Render"), std::string::npos) << text;
    // Even one zero dimension is enough to stop before any sub-renderer is called, although the
    // height here is still 100.
    EXPECT_TRUE(weather.events.empty());
    EXPECT_EQ(platform.Log().Count("Platform::DrawQuad"), 0);
}

TEST_F(WeatherDraw, RenderBeforePreRenderUpdateWarnsEveryFrame)
{
    // SetUp has already run PreRenderUpdate, so the device objects are dropped and restored to get
    // back to the state before the first frame, in which the frame number is -1.
    weather.InvalidateDeviceObjects();
    weather.RestoreDeviceObjects(&platform);
    // Two rounds, because the warning must not be given just once: a refused Render leaves the
    // frame number at -1, and so the next one warns again.
    for (int frame = 0; frame < 2; ++frame)
    {
        testing::internal::CaptureStderr();
        Render(CLOUDS);
        const std::string text = testing::internal::GetCapturedStderr();
        EXPECT_NE(text.find("BaseWeatherRenderer::Render() called before PreRenderUpdate() - please call "
                            "PreRenderUpdate once per frame."),
                  std::string::npos)
            << frame;
        EXPECT_EQ(weather.GetFrameNumber(), -1);
    }
}

// A derived renderer whose cloud factory fails still draws the background and sets the rain; nothing that
// needs the clouds runs.
TEST(WeatherDrawWithoutClouds, BackgroundAndRainWithoutCrash)
{
    base::EnableDebugBreaks(false);
    RecordingPlatform platform;
    platform.DefineEffect("hdr", HdrTechniques());
    platform.SetViewport({0, 0, 64, 64});
    Environment env;
    DrawingWeather weather(&env, nullptr);
    weather.noClouds = true;
    weather.RestoreDeviceObjects(&platform);
    ASSERT_EQ(weather.GetBaseCloudRenderer(), nullptr);
    auto& ctx = platform.GetImmediateContext();
    weather.PreRenderUpdate(ctx, 1.0f);
    // A non-zero start value, so that the 0 read afterwards shows that Render really set the
    // intensity and did not merely leave a default in place.
    weather.GetBasePrecipitationRenderer()->SetIntensity(0.7f);
    weather.Render(ctx, ctx.viewStruct, kSkyPass | LIGHTNING, 1.0f, 1.0f, nullptr, nullptr, nullptr, nullptr, vec3(), 0);
    EXPECT_NE(std::find(weather.events.begin(), weather.events.end(), "background"), weather.events.end());
    EXPECT_EQ(weather.GetBasePrecipitationRenderer()->GetIntensity(), 0.0f);
    weather.InvalidateDeviceObjects();
}

// The light and ambient colours are process-wide results, so each case runs in a child of its own.
TEST(WeatherColoursDeathTest, WithoutSkyRendererWhiteLightAndBlackAmbient)
{
    // The statement runs in a child process, where a failed expectation would not reach the
    // parent, so the verdict travels as the exit code. Equal addresses for l1 and l2 show that the
    // calls return the same object: a later call overwrites what an earlier reference shows.
    EXPECT_EXIT(
        {
            Environment env;
            BaseWeatherRenderer weather(&env, nullptr);
            const sky::float4& l1 = weather.GetLightColour(0.0f);
            const sky::float4& l2 = weather.GetLightColour(5.0f);
            const sky::float4& a = weather.GetAmbientLightColour(0.0f);
            bool ok = &l1 == &l2 && l1.x == 1.0f && l1.y == 1.0f && l1.z == 1.0f && l1.w == 1.0f;
            ok = ok && a.x == 0.0f && a.y == 0.0f && a.z == 0.0f && a.w == 1.0f;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(WeatherColoursDeathTest, WithSkyTheSkysLightAndAmbient)
{
    // The colours are copied into values here, because the returned references share storage
    // between calls. The checks that l.x and am.z are positive keep the comparison from passing on
    // colours that are all zero.
    EXPECT_EXIT(
        {
            base::EnableDebugBreaks(false);
            RecordingPlatform platform;
            Environment env;
            BaseWeatherRenderer weather(&env, nullptr);
            weather.RestoreDeviceObjects(&platform);
            env.skyKeyframer->SetTime(0.5f);
            const sky::float4 light = weather.GetLightColour(1.0f);
            const sky::float4 ambient = weather.GetAmbientLightColour(1.0f);
            const sky::float4 l = env.skyKeyframer->GetLightColour(1.0f);
            const sky::float4 am = env.skyKeyframer->GetAmbientColour(1.0f);
            bool ok = light.x == l.x && light.z == l.z && ambient.x == am.x && ambient.z == am.z && l.x > 0.0f && am.z > 0.0f;
            weather.InvalidateDeviceObjects();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
