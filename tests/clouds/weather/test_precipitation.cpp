// The precipitation renderer on the recording platform: the calls of a frame, the smoothed intensity and
// what it draws, the choice of group, technique and pass, the two records, the zone and streak of a view,
// the views' lifetime, device objects and the overlay.
#include "rainfixture.h"

#include "clouds/render/basecloudrenderer.h"
#include "platform/crossplatform/cubemaths.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

using namespace orvel;
using namespace orvel::clouds;
using namespace orvel::crossplatform;
using orvel::test::LastRecord;
using orvel::test::RainFixture;
using orvel::test::RecordingTexture;

namespace
{
// What std::cout or std::cerr receive while it lives.
class Capture
{
public:
    explicit Capture(std::ostream& s) : stream(s), previous(s.rdbuf(buffer.rdbuf())) {}
    ~Capture() { stream.rdbuf(previous); }
    std::string Text() const { return buffer.str(); }

private:
    std::ostream& stream;
    std::ostringstream buffer;
    std::streambuf* previous;
};

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

class Precipitation : public ::testing::Test, public RainFixture
{
};

// One frame of rain from a fresh view: the stages, bindings, records, pass and draw in order.
TEST_F(Precipitation, AFrameBindsSetsAppliesAndDrawsInOrder)
{
    rain.SetIntensity(1.0f);
    platform.Log().Clear();
    Frame(1.0f, RAIN_METHOD_CUBEMAP);
    const std::vector<std::string> expected = {
        "Profiler::Begin(BasePrecipitationRenderer::PreRenderUpdate)",
        "Profiler::End()",
        "Platform::GetViewport(0, 0 0 640 360)",
        "Effect::SetTexture(rain, depthTexture, null, -1, -1)",
        "Effect::SetTexture(rain, rainMapTexture, null, -1, -1)",
        "Profiler::Begin(BasePrecipitationRenderer)",
        "Profiler::End()",
        "Profiler::Begin(BasePrecipitationRenderer Particles)",
        "Platform::SetTopology(4)",
        "Platform::CreatePlatformStructuredBuffer()",
        "StructuredBuffer::RestoreDeviceObjects(333, 96, true, false, null)",
        "Platform::SetVertexBuffers(0, 1, null, no layout)",
        "Effect::SetConstantBuffer(rain, RainConstants, 10, 208, restored)",
        "Effect::SetConstantBuffer(rain, RainPerViewConstants, 8, 496, restored)",
        "Effect::SetConstantBuffer(rain, RainBatchConstants, 17, 16, restored)",
        "StructuredBuffer::ApplyAsUnorderedAccessView(rain, rainParticles, 333)",
        "Effect::SetStructuredBuffer(rain, rainParticles, 333, true)",
        "Effect::Apply(rain, prepare, rain, main)",
        "Platform::DispatchCompute(6, 1, 1)",
        "Effect::Unapply(rain)",
        "StructuredBuffer::Apply(rain, rainParticles, 333)",
        "Effect::SetStructuredBuffer(rain, rainParticles, 333, false)",
        "Effect::Apply(rain, dont_write_alpha, rain_particles_no_cubemap_nomask, forward_depth)",
        "Platform::Draw(1998, 0, 4)",
        "Effect::Unapply(rain)",
        "Profiler::End()",
        "Effect::SetTexture(rain, depthTexture, null, -1, -1)",
        "Effect::SetTexture(rain, rainMapTexture, null, -1, -1)",
    };
    EXPECT_EQ(platform.Log().Lines(), expected) << platform.Log().Text();

    // A cube map, a rain depth texture and snow bind (and unbind) their textures too.
    std::unique_ptr<Texture> cube(platform.CreateTexture("cube")), rainDepth(platform.CreateTexture("roofs"));
    rain.SetRainDepthTexture(rainDepth.get());
    platform.Log().Clear();
    Frame(1.1f, RAIN_METHOD_CUBEMAP, cube.get(), true);
    EXPECT_EQ(platform.Log().Lines("Effect::SetTexture"),
              (std::vector<std::string>{"Effect::SetTexture(rain, cubeTexture, cube, -1, -1)",
                                        "Effect::SetTexture(rain, rainDepthTexture, roofs, -1, -1)",
                                        "Effect::SetTexture(rain, depthTexture, null, -1, -1)",
                                        "Effect::SetTexture(rain, rainMapTexture, null, -1, -1)",
                                        "Effect::SetTexture(rain, cubeTexture, null, -1, -1)",
                                        "Effect::SetTexture(rain, rainDepthTexture, null, -1, -1)",
                                        "Effect::SetTexture(rain, depthTexture, null, -1, -1)",
                                        "Effect::SetTexture(rain, rainMapTexture, null, -1, -1)"}));
    EXPECT_EQ(platform.Log().All("Effect::Apply").back()->Text(),
              "Effect::Apply(rain, write_alpha, rain_particles_nomask, forward_depth)");
    rain.SetRainDepthTexture(nullptr);
    rain.SetRainToSnow(0.6f);
    platform.Log().Clear();
    Frame(1.2f, RAIN_METHOD_CUBEMAP);
    EXPECT_EQ(platform.Log().Find("Effect::SetTexture")->Text(), "Effect::SetTexture(rain, cubeTexture, null, -1, -1)")
        << "snow binds the cube map even when there is none";
}

// Intensity 1 from a fresh view fades in by a third of the way each frame; the draw is 6 vertices a
// particle for trunc(intensity x MaxParticles) particles; Intensity 0 fades out until the threshold.
TEST_F(Precipitation, SmoothedIntensityDecidesHowManyParticlesAreDrawn)
{
    rain.SetIntensity(1.0f);
    const float expected[] = {1.0f / 3.0f, 5.0f / 9.0f, 19.0f / 27.0f};
    for (int i = 0; i < 3; ++i)
    {
        platform.Log().Clear();
        Frame(1.0f + 0.1f * i);
        RainConstants c;
        ASSERT_TRUE(LastRecord(platform.Log(), "RainConstants", c));
        EXPECT_NEAR(c.intensity, expected[i], 1e-6f) << "frame " << i;
        EXPECT_EQ(DrawnVertices(), 6 * static_cast<int>(c.intensity * 1000.0f));
    }

    // An intensity that gives less than one particle draws nothing: 0.0027 smooths to 0.0009 at first.
    RainFixture fresh;
    fresh.rain.SetIntensity(0.0027f);
    fresh.platform.Log().Clear();
    fresh.Frame(1.0f);
    EXPECT_NEAR(fresh.rain.ViewStore(0)->intensity, 0.0009f, 1e-9f);
    EXPECT_EQ(fresh.platform.Log().Count("Platform::Draw"), 0);
    EXPECT_EQ(fresh.platform.Log().Count("Effect::Apply"), 0);

    // Fading out: the view is drawn (its textures bound, its records set) while its intensity is above
    // 0.00001; particles stop once fewer than one would be drawn.
    rain.SetIntensity(0.0f);
    float lastBound = 1.0f, lastDrawn = 1.0f;
    int frames = 0;
    for (; frames < 100; ++frames)
    {
        platform.Log().Clear();
        Frame(2.0f + 0.1f * frames);
        if (platform.Log().Count("Effect::SetTexture") == 0)
            break;
        lastBound = rain.ViewStore(0)->intensity;
        if (platform.Log().Count("Platform::Draw") == 1)
            lastDrawn = lastBound;
    }
    EXPECT_GT(lastBound, BasePrecipitationRenderer::kIntensityThreshold);
    EXPECT_LE(rain.ViewStore(0)->intensity, BasePrecipitationRenderer::kIntensityThreshold);
    EXPECT_EQ(platform.Log().Lines(), (std::vector<std::string>{"Platform::GetViewport(0, 0 0 640 360)"}))
        << "nothing is updated or drawn once below the threshold";
    EXPECT_EQ(frames, 27) << "19/27 x (2/3)^28 is the first at most 0.00001";
    EXPECT_GE(lastDrawn, 0.001f);
    EXPECT_LT(lastDrawn, 0.0015f);

    // Many particles go in batches of 65536, each worked out into the records and then drawn from its own
    // first vertex: 300000 x the smoothed 1/3 is 99999 particles, a full batch and one of 34463.
    RainFixture many;
    many.rain.SetMaxParticles(300000);
    many.rain.SetIntensity(1.0f);
    many.platform.Log().Clear();
    many.Frame(1.0f);
    EXPECT_EQ(many.platform.Log().Lines("StructuredBuffer::RestoreDeviceObjects"),
              (std::vector<std::string>{"StructuredBuffer::RestoreDeviceObjects(65536, 96, true, false, null)"}));
    EXPECT_EQ(many.platform.Log().Lines("Platform::DispatchCompute"),
              (std::vector<std::string>{"Platform::DispatchCompute(1024, 1, 1)", "Platform::DispatchCompute(539, 1, 1)"}));
    EXPECT_EQ(many.platform.Log().Lines("Platform::Draw"),
              (std::vector<std::string>{"Platform::Draw(393216, 0, 4)", "Platform::Draw(206778, 393216, 4)"}));
    std::vector<RainBatchConstants> batches;
    for (const test::RecordedCall* call : many.platform.Log().All("Effect::SetConstantBuffer"))
        if (call->args.size() > 1 && call->args[1] == "RainBatchConstants" &&
            call->bytes.size() == sizeof(RainBatchConstants))
        {
            RainBatchConstants b;
            std::memcpy(&b, call->bytes.data(), sizeof(b));
            batches.push_back(b);
        }
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_EQ(batches[0].firstParticle, 0);
    EXPECT_EQ(batches[0].batchCount, 65536);
    EXPECT_EQ(batches[1].firstParticle, 65536);
    EXPECT_EQ(batches[1].batchCount, 34463);

    // A negative MaxParticles draws nothing and stops the update.
    rain.SetIntensity(1.0f);
    rain.SetMaxParticles(-10);
    EXPECT_EQ(rain.GetMaxParticles(), -10);
    platform.Log().Clear();
    Frame(9.0f);
    EXPECT_EQ(platform.Log().Count("Platform::Draw"), 0);
    EXPECT_EQ(rain.ParticleCount(), -10);
}

// The technique by method, cube map and RainToSnow; the particle size; and the waver term.
TEST_F(Precipitation, TechniqueFollowsMethodCubeMapAndSnow)
{
    struct Case
    {
        RainMethod method;
        bool cube;
        float rainToSnow;
        const char* technique; // null: nothing drawn
        float sizeMetres;
        float waver;
    };
    rain.SetWaver(2.0f);
    rain.SetRainDropSizeMm(3.0f);
    rain.SetSnowFlakeSizeMm(8.0f);
    const Case cases[] = {
        {RAIN_METHOD_CUBEMAP, true, 0.3f, "rain_particles_nomask", 0.003f, 0.0f},
        {RAIN_METHOD_CUBEMAP, false, 0.3f, "rain_particles_no_cubemap_nomask", 0.003f, 0.0f},
        {RAIN_METHOD_NO_CUBEMAP, true, 0.0f, "rain_particles_no_cubemap_nomask", 0.003f, 0.0f},
        {RAIN_METHOD_NORMAL, false, 0.0f, "rain_particles_normal_nomask", 0.003f, 0.0f},
        {RAIN_METHOD_NONE, true, 0.0f, nullptr, 0.003f, 0.0f},
        {RainMethod(4), false, 0.5f, nullptr, 0.003f, 0.0f},
        {RAIN_METHOD_CUBEMAP, true, 0.5f, "rain_particles_nomask", 0.003f, 0.0f},
        {RAIN_METHOD_CUBEMAP, false, 0.51f, "snow_particles_nomask", 0.008f, 0.15f * 2.0f * 1.51f},
        {RAIN_METHOD_NONE, false, 0.51f, "snow_particles_nomask", 0.008f, 0.15f * 2.0f * 1.51f},
        {RainMethod(4), true, 1.0f, "snow_particles_nomask", 0.008f, 0.15f * 2.0f * 2.0f},
    };
    std::unique_ptr<Texture> cube(platform.CreateTexture("cube"));
    rain.SetIntensity(1.0f);
    Capture warnings(std::cerr);
    float time = 1.0f;
    for (const Case& c : cases)
    {
        rain.SetRainToSnow(c.rainToSnow);
        platform.Log().Clear();
        Frame(time += 0.1f, c.method, c.cube ? cube.get() : nullptr);
        SCOPED_TRACE(testing::Message() << "method " << c.method << " cube " << c.cube << " snow " << c.rainToSnow);
        const std::vector<const test::RecordedCall*> applies = platform.Log().All("Effect::Apply");
        if (!c.technique)
        {
            EXPECT_TRUE(applies.empty());
            EXPECT_EQ(platform.Log().Count("Platform::Draw"), 0);
            // The stage opened for the particles is closed.
            EXPECT_EQ(platform.Log().Count("Profiler::Begin"), platform.Log().Count("Profiler::End"));
            continue;
        }
        // The particles are worked out by the pass of their kind, then drawn.
        ASSERT_EQ(applies.size(), 2u);
        EXPECT_EQ(applies[0]->args[1], "prepare");
        EXPECT_EQ(applies[0]->args[2], c.rainToSnow > 0.5f ? "snow" : "rain");
        EXPECT_EQ(applies[1]->args[2], c.technique);
        RainConstants rc;
        ASSERT_TRUE(LastRecord(platform.Log(), "RainConstants", rc));
        EXPECT_FLOAT_EQ(rc.particleSizeMetres, c.sizeMetres);
        EXPECT_NEAR(rc.waver, c.waver, 1e-6f);
    }
}

// The pass by the depth texture's samples and the view's depth direction (not ReverseDepth); a null depth
// texture counts as single-sample.
TEST_F(Precipitation, PassFollowsDepthSamplesAndDirection)
{
    std::unique_ptr<Texture> single(platform.CreateTexture("single")), multi(platform.CreateTexture("multi"));
    static_cast<RecordingTexture*>(single.get())->SetShape(64, 32, D_32_FLOAT, 1);
    static_cast<RecordingTexture*>(multi.get())->SetShape(64, 32, D_32_FLOAT, 4);
    struct Case
    {
        Texture* depthTexture;
        bool reversed;
        const char* pass;
    };
    const Case cases[] = {
        {nullptr, false, "forward_depth"},         {nullptr, true, "reverse_depth"},
        {single.get(), false, "forward_depth"},    {single.get(), true, "reverse_depth"},
        {multi.get(), false, "forward_depth_msaa"}, {multi.get(), true, "reverse_depth_msaa"},
    };
    rain.SetIntensity(1.0f);
    rain.SetReverseDepth(true);
    float time = 1.0f;
    for (const Case& c : cases)
    {
        depth = c.depthTexture;
        SetCamera(math::Vector3(0.0f, 0.0f, 2.0f), c.reversed);
        platform.Log().Clear();
        Frame(time += 0.1f);
        const std::vector<const test::RecordedCall*> applies = platform.Log().All("Effect::Apply");
        ASSERT_FALSE(applies.empty());
        const test::RecordedCall* apply = applies.back();
        EXPECT_EQ(apply->args[3], c.pass) << (c.depthTexture ? c.depthTexture->GetName() : "null") << c.reversed;
        EXPECT_EQ(platform.Log().Find("Effect::SetTexture")->args[2],
                  c.depthTexture ? c.depthTexture->GetName() : "null");
    }
}

// The frame's values of both records.
TEST_F(Precipitation, RecordsHoldTheFramesValues)
{
    rain.SetIntensity(1.0f);
    rain.SetWind(10.0f, 90.0f);
    rain.SetMinDistanceMetres(0.7f);
    rain.SetRadiusMetres(25.0f);
    rain.SetRainDepthTextureScale(3.0f);
    const float cubeTransform[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float depthTransform[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1};
    rain.SetCubemapTransform(cubeTransform);
    rain.SetRainDepthTransform(depthTransform);
    // The rain map is the cloud record's rain map (not its shadow) with the record's matrix.
    std::unique_ptr<Texture> rainMap(platform.CreateTexture("rain_map")), shadow(platform.CreateTexture("shadow"));
    CloudShadowStruct cloudShadow;
    cloudShadow.rainMapTexture = rainMap.get();
    cloudShadow.cloudShadowTexture = shadow.get();
    cloudShadow.shadowMatrix.m[3] = 7.0f;
    cloudShadow.shadowMatrix.m[12] = 8.0f;
    rain.SetRainMap(cloudShadow);
    SetCamera(math::Vector3(10.0f, 20.0f, 1500.0f));
    Ctx().viewStruct.SetScaleOffset(Float4{0.5f, 0.25f, 0.125f, 0.0625f});
    platform.Log().Clear();
    Frame(1.0f);
    EXPECT_EQ(platform.Log().Find("Effect::SetTexture")->Text(), "Effect::SetTexture(rain, depthTexture, null, -1, -1)");
    EXPECT_EQ(platform.Log().All("Effect::SetTexture")[1]->Text(),
              "Effect::SetTexture(rain, rainMapTexture, rain_map, -1, -1)");

    // RainWindEffect 0.2 (the default) of a 10 m/s wind towards 90 degrees, and rain's fall speed.
    const vec4& v = rain.FallVelocity();
    EXPECT_NEAR(v.x, 2.0f, 1e-5f);
    EXPECT_NEAR(v.y, 0.0f, 1e-5f);
    EXPECT_NEAR(v.z, -6.0f, 1e-5f);
    RainConstants rc;
    RainPerViewConstants pv;
    ASSERT_TRUE(LastRecord(platform.Log(), "RainConstants", rc));
    ASSERT_TRUE(LastRecord(platform.Log(), "RainPerViewConstants", pv));
    EXPECT_EQ(rc.fallVelocity.x, v.x);
    EXPECT_EQ(rc.fallVelocity.z, v.z);
    EXPECT_FLOAT_EQ(rc.timeStep, 1.0f / 60.0f);
    EXPECT_EQ(rc.radiusMetres, 25.0f);
    EXPECT_EQ(rc.rainMapTransform.m[3], 7.0f);
    EXPECT_EQ(rc.rainMapTransform.m[12], 8.0f);
    EXPECT_EQ(rc.rainMapTransform.m[0], 0.0f);
    EXPECT_EQ(rc.cubemapTransform.m[1], 1.0f);
    EXPECT_EQ(rc.cubemapTransform.m[4], -1.0f);
    EXPECT_FLOAT_EQ(rc.lightColour.x, 1.01f);
    EXPECT_FLOAT_EQ(rc.lightColour.z, 0.83f);
    // The sky's colour at the camera's altitude in km.
    EXPECT_FLOAT_EQ(sky.askedAltitudeKm, 1.5f);
    EXPECT_EQ(rc.skyColour.y, 0.3f);
    EXPECT_EQ(rc.brightness, 1.0f);
    EXPECT_EQ(rc.reserved.x, 0.0f);

    EXPECT_FLOAT_EQ(pv.farFade, 250.0f / 300000.0f);
    EXPECT_FLOAT_EQ(pv.softFade, 0.02f / 300000.0f);
    EXPECT_EQ(pv.minDistanceMetres, 0.7f);
    EXPECT_EQ(pv.rainDepthTextureScale, 3.0f);
    EXPECT_EQ(pv.rainDepthTransform.m[12], 5.0f);
    // (x, y, width, height) reordered to (width, height, x, y).
    EXPECT_EQ(pv.viewportTexCoords.x, 0.5f);
    EXPECT_EQ(pv.viewportTexCoords.y, 0.6f);
    EXPECT_EQ(pv.viewportTexCoords.z, 0.1f);
    EXPECT_EQ(pv.viewportTexCoords.w, 0.2f);
    EXPECT_EQ(pv.viewportPixels.x, 640.0f);
    EXPECT_EQ(pv.viewportPixels.y, 360.0f);
    EXPECT_EQ(pv.viewportScaleOffset.y, 0.25f);
    EXPECT_EQ(pv.viewportScaleOffset.w, 0.0625f);
    // Current camera: the position and its zero pad; a fresh view's previous frame is this frame.
    EXPECT_EQ(pv.cameraPosition[1].z, 1500.0f);
    EXPECT_EQ(pv.cameraPosition[1].w, 0.0f);
    EXPECT_EQ(pv.cameraPosition[0].x, 10.0f);
    // Matrices: transposed, the view-projection centred and limited to 0.05 .. 50 m.
    const ViewStruct& vs = Ctx().viewStruct;
    const math::Matrix4x4 view = vs.view.Transposed();
    const math::Matrix4x4 centred =
        MakeCentredViewProjMatrix(vs.view, ModifyProjectionMatrix(vs.proj, 0.05f, 50.0f)).Transposed();
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ(pv.view[1].m[i], view.m[i]) << i;
        EXPECT_EQ(pv.view[0].m[i], view.m[i]) << i;
        EXPECT_EQ(pv.viewProj[1].m[i], centred.m[i]) << i;
    }
    const Float4 far = GetDepthToDistanceParameters(PROJECTION, vs.proj, 300000.0f);
    const Float4 near = GetDepthToDistanceParameters(PROJECTION, ModifyProjectionMatrix(vs.proj, 0.05f, 50.0f), 300000.0f);
    EXPECT_EQ(pv.depthToDistance.x, far.x);
    EXPECT_EQ(pv.depthToDistance.w, far.w);
    EXPECT_EQ(pv.nearDepthToDistance.z, near.z);
    EXPECT_EQ(pv.reserved0.x, 0.0f);

    // The second frame's previous values are the first frame's current ones (previous position w = 1).
    const RainPerViewConstants first = pv;
    SetCamera(math::Vector3(11.0f, 20.0f, 1500.0f));
    Frame(1.1f);
    ASSERT_TRUE(LastRecord(platform.Log(), "RainPerViewConstants", pv));
    EXPECT_EQ(pv.cameraPosition[0].x, 10.0f);
    EXPECT_EQ(pv.cameraPosition[0].w, 1.0f);
    EXPECT_EQ(pv.cameraPosition[1].x, 11.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(pv.viewProj[0].m[i], first.viewProj[1].m[i]) << i;

    // Time steps act as their absolute value, at most 1 s.
    for (auto [step, stored] : {std::pair{-0.5f, 0.5f}, std::pair{5.0f, 1.0f}, std::pair{0.02f, 0.02f}})
    {
        rain.PreRenderUpdate(Ctx(), step);
        EXPECT_EQ(rain.TimeStep(), stored) << step;
        EXPECT_EQ(rain.Constants().timeStep, stored) << step;
    }
    // Below the threshold PreRenderUpdate leaves the velocity alone.
    rain.SetIntensity(0.0f);
    rain.SetWind(0.0f, 0.0f);
    rain.PreRenderUpdate(Ctx(), 0.3f);
    EXPECT_NEAR(rain.FallVelocity().x, 2.0f, 1e-5f);
    EXPECT_EQ(rain.TimeStep(), 0.02f);
}

// The zone: where it stands (H) and stood (E), the wrapped fall offset, the phase and the streak.
TEST_F(Precipitation, ZoneOffsetPhaseAndStreak)
{
    // Radius 30, camera at z 45, an offset of 61 after this frame's advance: H z = 106 - 2 x 60 = -14 and the
    // offset wraps to 1. The first frame has no step (r = 0); the second a raw step of 1.83 s, smoothed to
    // 0.61 s, at 100 m/s.
    rain.SetIntensity(1.0f);
    rain.SetRainFallSpeedMS(100.0f);
    SetCamera(math::Vector3(0.0f, 0.0f, 45.0f));
    Frame(1.0f);
    EXPECT_EQ(rain.ViewStore(0)->offset.z, 0.0f);
    Frame(2.83f);
    RainPerViewConstants pv;
    ASSERT_TRUE(LastRecord(platform.Log(), "RainPerViewConstants", pv));
    EXPECT_NEAR(rain.ViewStore(0)->timeStep, 0.61f, 1e-5f);
    EXPECT_NEAR(pv.zonePosition[1].z, -14.0f, 1e-3f);
    EXPECT_NEAR(rain.ViewStore(0)->offset.z, 1.0f, 1e-3f);
    EXPECT_EQ(pv.zonePosition[1].w, 0.0f);
    // The phase grew by fall speed / 6 x raw step / Phase.
    EXPECT_NEAR(rain.ViewStore(0)->phase, 100.0f / 6.0f * 1.83f, 1e-3f);

    // A camera moving 10 m a frame: the streak is limited to 0.1 m, so the zone positions are 0.1 m apart.
    rain.SetRainFallSpeedMS(6.0f);
    for (int i = 0; i < 4; ++i)
    {
        SetCamera(math::Vector3(10.0f * i, 0.0f, 45.0f));
        Frame(3.0f + 0.1f * i);
    }
    ASSERT_TRUE(LastRecord(platform.Log(), "RainPerViewConstants", pv));
    const float dx = pv.zonePosition[1].x - pv.zonePosition[0].x, dy = pv.zonePosition[1].y - pv.zonePosition[0].y,
                dz = pv.zonePosition[1].z - pv.zonePosition[0].z;
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 0.1f, 1e-5f);
    const vec3 streak = rain.ViewStore(0)->streak;
    EXPECT_NE(streak.x, 0.0f);

    // Frozen (Options 4): offset and phase stand still, the streak's x and y still shrink by 0.75.
    rain.SetOptions(PrecipitationOptions(PRECIPITATION_CAMERA_ZONE | PRECIPITATION_FROZEN));
    const PrecipitationViewStore before = *rain.ViewStore(0);
    SetCamera(math::Vector3(40.0f, 0.0f, 45.0f));
    Frame(3.5f);
    const PrecipitationViewStore& after = *rain.ViewStore(0);
    EXPECT_EQ(after.offset.z, before.offset.z);
    EXPECT_EQ(after.phase, before.phase);
    EXPECT_EQ(after.previousPhase, before.previousPhase);
    EXPECT_FLOAT_EQ(after.streak.x, 0.75f * before.streak.x);
    EXPECT_FLOAT_EQ(after.streak.y, 0.75f * before.streak.y);
    EXPECT_EQ(after.streak.z, before.streak.z);

    // Without option 1 the previous zone position is the previous camera plus the offset. Slow snow keeps
    // the zone's move below the streak's limit.
    rain.SetOptions(PRECIPITATION_NO_OPTIONS);
    rain.SetRainToSnow(1.0f);
    rain.SetSnowFallSpeedMS(0.2f);
    SetCamera(math::Vector3(40.0f, 0.0f, 45.0f));
    const PrecipitationViewStore still = *rain.ViewStore(0);
    Frame(3.6f);
    ASSERT_TRUE(LastRecord(platform.Log(), "RainPerViewConstants", pv));
    const float step = rain.ViewStore(0)->timeStep * 0.2f;
    EXPECT_NEAR(pv.zonePosition[1].z - pv.zonePosition[0].z, step, 1e-4f) << "the zone moved by this frame's fall";
    EXPECT_NEAR(rain.ViewStore(0)->offset.z, std::fmod(still.offset.z + step, 30.0f), 1e-4f);
}

// A view not drawn for more than 60 frames loses its state, one view per PreRenderUpdate; drawn again, it
// starts invalid with intensity 0 and fades in.
TEST_F(Precipitation, StaleViewsGoOnePerFrame)
{
    rain.SetIntensity(1.0f);
    for (int id : {3, 5, 9})
    {
        SetCamera(math::Vector3(0.0f, 0.0f, 2.0f), false, id);
        Draw(1.0f);
    }
    ASSERT_EQ(rain.ViewStoreCount(), 3);
    Ctx().frame_number = 0;
    // View 9 keeps being drawn; 3 and 5 were last drawn at frame 0.
    for (int frame = 1; frame <= 61; ++frame)
    {
        Ctx().frame_number = frame;
        rain.PreRenderUpdate(Ctx(), 0.01f);
        EXPECT_EQ(rain.ViewStoreCount(), 3) << frame;
        Draw(1.0f + 0.01f * frame);
    }
    // Now 61 frames behind: the first stale store goes, the other on the next call.
    Ctx().frame_number = 62;
    rain.PreRenderUpdate(Ctx(), 0.01f);
    EXPECT_EQ(rain.ViewStore(3), nullptr);
    EXPECT_NE(rain.ViewStore(5), nullptr);
    rain.PreRenderUpdate(Ctx(), 0.01f);
    EXPECT_EQ(rain.ViewStore(5), nullptr);
    EXPECT_NE(rain.ViewStore(9), nullptr);
    SetCamera(math::Vector3(0.0f, 0.0f, 2.0f), false, 3);
    Draw(2.0f);
    ASSERT_NE(rain.ViewStore(3), nullptr);
    EXPECT_NEAR(rain.ViewStore(3)->intensity, 1.0f / 3.0f, 1e-6f);
    EXPECT_TRUE(rain.ViewStore(3)->valid);
    EXPECT_EQ(rain.ViewStore(3)->lastFrame, 62);
}

// Render does nothing without a sky or an effect; a NaN intensity is reported and replaced by 0.
TEST_F(Precipitation, NoSkyNoEffectAndNotANumber)
{
    rain.SetIntensity(1.0f);
    rain.SetBaseSkyInterface(nullptr);
    platform.Log().Clear();
    Frame(1.0f);
    EXPECT_EQ(rain.ViewStoreCount(), 0);
    EXPECT_EQ(platform.Log().Count("Platform::Draw"), 0);

    rain.SetBaseSkyInterface(&sky);
    rain.SetIntensity(std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(std::isnan(rain.GetIntensity())) << "a NaN passes the clamp";
    Capture out(std::cout);
    Frame(1.0f);
    Frame(1.1f);
    EXPECT_EQ(Count(out.Text(), "clouds/weather/baseprecipitationrenderer.cpp("), 2) << out.Text();
    EXPECT_EQ(Count(out.Text(), "): info: viewStore->intensity is nan! (second) \n"), 2) << out.Text();
    EXPECT_EQ(rain.ViewStore(0)->intensity, 0.0f);
    EXPECT_EQ(platform.Log().Count("Platform::Draw"), 0);

    // Without an effect nothing is drawn either.
    RainFixture noEffect(std::vector<test::TechniqueDesc>{});
    noEffect.rain.SetIntensity(1.0f);
    noEffect.platform.Log().Clear();
    noEffect.Frame(1.0f);
    noEffect.Frame(1.1f);
    EXPECT_EQ(noEffect.rain.EffectPointer(), nullptr);
    EXPECT_EQ(noEffect.rain.ViewStoreCount(), 0);
    EXPECT_EQ(noEffect.platform.Log().Count("Platform::CreateEffect"), 0) << "a failed build is not retried";
}

// Device objects: restore with and without a platform, recompile, invalidate.
TEST_F(Precipitation, DeviceObjects)
{
    // Restoring built the effect, linked its records and took MaxParticles at once.
    EXPECT_NE(rain.EffectPointer(), nullptr);
    EXPECT_EQ(platform.LiveObjects("ConstantBuffer"), 3);
    EXPECT_EQ(rain.ParticleCount(), 0) << "MaxParticles was 0 when the effect was built";
    rain.SetIntensity(0.5f);
    platform.Log().Clear();
    rain.RecompileShaders();
    EXPECT_EQ(rain.GetIntensity(), 0.0f);
    EXPECT_EQ(rain.ParticleCount(), 1000);
    EXPECT_EQ(platform.Log().Lines(),
              (std::vector<std::string>{"Effect::Delete(rain)", "Platform::EnsureEffectIsBuilt(rain)",
                                        "Platform::CreateEffect(rain, created)",
                                        "ConstantBuffer::LinkToEffect(rain, RainConstants, 10)",
                                        "ConstantBuffer::LinkToEffect(rain, RainPerViewConstants, 8)",
                                        "ConstantBuffer::LinkToEffect(rain, RainBatchConstants, 17)"}))
        << platform.Log().Text();
    EXPECT_EQ(platform.LiveObjects("Effect"), 1);

    rain.SetIntensity(1.0f);
    Frame(1.0f);
    ASSERT_EQ(rain.ViewStoreCount(), 1);
    EXPECT_EQ(platform.LiveObjects("StructuredBuffer"), 1) << "the particle records";
    // A null platform is kept and nothing else happens.
    platform.Log().Clear();
    rain.RestoreDeviceObjects(nullptr);
    EXPECT_EQ(rain.Platform(), nullptr);
    EXPECT_EQ(platform.Log().Size(), 0u);
    EXPECT_EQ(rain.ViewStoreCount(), 1);
    EXPECT_EQ(rain.GetIntensity(), 1.0f);

    rain.InvalidateDeviceObjects();
    EXPECT_EQ(rain.EffectPointer(), nullptr);
    EXPECT_EQ(rain.ViewStoreCount(), 0);
    EXPECT_EQ(rain.ParticleCount(), 0);
    EXPECT_EQ(platform.LiveObjects("Effect"), 0);
    EXPECT_EQ(platform.LiveObjects("ConstantBuffer"), 0);
    EXPECT_EQ(platform.LiveObjects("StructuredBuffer"), 0);
    // Without a platform the update cannot build anything, and nothing is drawn.
    platform.Log().Clear();
    Frame(2.0f);
    EXPECT_EQ(platform.Log().Size(), 0u);

    BasePrecipitationRenderer::EnsureEffectsAreBuilt(nullptr);
    BasePrecipitationRenderer::EnsureEffectsAreBuilt(&platform);
    EXPECT_EQ(platform.Log().Lines(), (std::vector<std::string>{"Platform::EnsureEffectIsBuilt(rain)"}));
}

// The overlay: the rain depth texture and its depth, the rain map, its labels, the time and the zone.
TEST_F(Precipitation, OverlayDrawsTheTexturesAndNumbers)
{
    std::unique_ptr<Texture> roofs(platform.CreateTexture("roofs"));
    rain.SetRainDepthTexture(roofs.get());
    const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0.5f, 1};
    rain.SetRainDepthProjection(projection);
    sky.time = 0.125f;
    std::unique_ptr<Texture> rainMap(platform.CreateTexture("rain_map"));
    CloudShadowStruct cloudShadow;
    cloudShadow.rainMapTexture = rainMap.get();
    rain.SetRainMap(cloudShadow);
    rain.SetIntensity(1.0f);
    SetCamera(math::Vector3(0.0f, 0.0f, 2.0f), false, 4);
    Frame(1.0f);
    platform.Log().Clear();
    rain.RenderOverlay(Ctx(), 10, 300, 208, 100);
    // s = min(208 - 8, 100) = 100.
    const std::vector<std::string> lines = platform.Log().Lines();
    ASSERT_EQ(lines.size(), 8u) << platform.Log().Text();
    EXPECT_EQ(lines[0], "Platform::DrawTexture(10, 200, 100, 100, roofs, 0.00999999978, 0, 0, 0, false, 0.5, false, -1, -1)");
    EXPECT_EQ(lines[1], "Platform::DrawDepth(110, 200, 100, 100, roofs, null, projection)");
    EXPECT_EQ(lines[2], "Platform::DrawTexture(10, 300, 100, 100, rain_map, 1, 1, 1, 1, false, 1, false, -1, -1)");
    EXPECT_EQ(lines[3], "Platform::Print(10, 300, Rain Map, null, null)");
    EXPECT_EQ(lines[4], "Platform::Print(10, 300, rain_map, null, null)");
    EXPECT_EQ(lines[5], "Platform::Print(110, 300, t 0.12500000 dt 0.01667, 1, 1, 1, 1, 0, 0, 0, 0.5)");
    EXPECT_EQ(platform.Log()[6].args[2].rfind("Offset0 ", 0), 0u);
    EXPECT_EQ(platform.Log()[6].Number(1), 316);
    EXPECT_EQ(platform.Log()[7].args[2].rfind("Offset1 ", 0), 0u);
    EXPECT_EQ(platform.Log()[7].Number(1), 330);

    // A view without state prints no zone.
    SetCamera(math::Vector3(0.0f, 0.0f, 2.0f), false, 7);
    platform.Log().Clear();
    rain.RenderOverlay(Ctx(), 10, 300, 208, 100);
    EXPECT_EQ(platform.Log().Size(), 6u);
}
} // namespace
