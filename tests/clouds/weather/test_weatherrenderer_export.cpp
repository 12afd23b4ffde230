// What the weather renderer hands to outside callers: the exported lightning strike, kept only where the
// cloud point query finds cloud at its start, and the horizon colour (one process-wide result).
#include "clouds/weather/baseweatherrenderer.h"

#include "clouds/render/basecloudrenderer.h"
#include "clouds/keyframes/cloudkeyframe.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "platform/base/runtimeerror.h"
#include "platform/sky/skykeyframer.h"
#include "recording/recordingplatform.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>

using namespace orvel;
using namespace orvel::clouds;
using orvel::test::RecordingPlatform;

namespace
{
// A cloud renderer whose point queries the test answers.
struct AnsweringClouds : BaseCloudRenderer
{
    using BaseCloudRenderer::BaseCloudRenderer;
    void PreRenderUpdate(crossplatform::DeviceContext&, float) override {}
    void Answer(int id, int valid, float density)
    {
        VolumeQueryResult r;
        r.valid = valid;
        r.density = density;
        pointQueryResults[id] = r;
    }
    vec4 AskedAt(int id) { return pointQueryInputs[id].pos; }
};

class ExportWeather : public BaseWeatherRenderer
{
  public:
    using BaseWeatherRenderer::BaseWeatherRenderer;
    bool noClouds = false;
    BaseCloudRenderer* CreateCloudRenderer(CloudKeyframer* k, base::MemoryInterface* m) override
    {
        return noClouds ? nullptr : new (m) AnsweringClouds(k, m);
    }
    AnsweringClouds& Clouds() { return *static_cast<AnsweringClouds*>(GetBaseCloudRenderer()); }
};

// A layer of full cloud from 1 to 3 km and a storm whose strike starts inside it at real time 10.
class ExportStrikes : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        base::EnableDebugBreaks(false);
        weather.RestoreDeviceObjects(&platform);
        CloudKeyframer& k = *env.cloudKeyframer;
        CloudKeyframe* a = k.InsertKeyframe(0.0f);
        a->cloudiness = 1.0f;
        a->cloudBase = 1.0f;
        a->cloudHeight = 2.0f;
        k.SetRealTime(0.0);
        testing::internal::CaptureStdout();
        k.Update(0.5f);
        testing::internal::GetCapturedStdout();
        CloudKeyframer::Storm* s = k.AddStorm(0.25f, 0.75f, vec2(), 1.0f);
        s->SpawnStrike(10.0f, vec3(5000, 6000, 1500), vec3(7, 8, 0), 2.0f, vec3(), false, 1.0f, 0.5f);
    }
    int Export(ExportLightningStrike* out, int n)
    {
        return weather.GetExportLightningStrikes(out, n, 0.5f, 10.1f);
    }

    RecordingPlatform platform;
    Environment env;
    ExportWeather weather{&env, nullptr};
    const int queryId = CloudKeyframer::Storm::kStormQueryId;
};
} // namespace

TEST_F(ExportStrikes, KeptWhereTheQueryFindsCloudWithBrightnessTimesDensity)
{
    struct Row
    {
        const char* what;
        int valid;
        float density;
        int expected;
    };
    const Row rows[] = {
        {"half density", 1, 0.5f, 1},     {"full density", 1, 1.0f, 1},          {"clear air", 1, 0.0f, 0},
        {"not yet answered", 0, 0.8f, 0}, {"not a number", 1, std::nanf(""), 0},
    };
    // The keyframer's own strike, before the density is applied.
    ExportLightningStrike plain;
    ASSERT_EQ(env.cloudKeyframer->GetExportLightningStrikes(&plain, 1, 0.5f, 10.1f), 1);
    ASSERT_GT(plain.brightness, 0.0f);
    for (const Row& r : rows)
    {
        weather.Clouds().Answer(queryId, r.valid, r.density);
        ExportLightningStrike out[2];
        EXPECT_EQ(Export(out, 2), r.expected) << r.what;
        if (r.expected)
        {
            EXPECT_FLOAT_EQ(out[0].brightness, plain.brightness * r.density) << r.what;
        }
        // The query is asked at the strike's start, in km.
        const vec4 at = weather.Clouds().AskedAt(queryId);
        EXPECT_FLOAT_EQ(at.x, 5.0f) << r.what;
        EXPECT_FLOAT_EQ(at.y, 6.0f) << r.what;
        EXPECT_FLOAT_EQ(at.z, 1.5f) << r.what;
    }
}

// The keyframer would fill records before anything else: with no array or no room nothing is written
// or exported, even while a strike is active and the query finds cloud.
TEST_F(ExportStrikes, NoArrayOrNoRoomExportsNothing)
{
    weather.Clouds().Answer(queryId, 1, 1.0f);
    ExportLightningStrike one;
    ASSERT_EQ(Export(&one, 1), 1);
    EXPECT_EQ(Export(nullptr, 1), 0);
    EXPECT_EQ(Export(nullptr, 0), 0);
    for (int room : {0, -1, -1000})
    {
        ExportLightningStrike untouched;
        untouched.seed = -9;
        untouched.brightness = -9.0f;
        EXPECT_EQ(Export(&untouched, room), 0) << room;
        EXPECT_EQ(untouched.seed, -9) << room;
        EXPECT_EQ(untouched.brightness, -9.0f) << room;
    }
}

TEST(ExportStrikesWithoutClouds, NoCloudRendererExportsNothing)
{
    RecordingPlatform platform;
    Environment env;
    ExportWeather weather(&env, nullptr);
    weather.noClouds = true;
    weather.RestoreDeviceObjects(&platform);
    ExportLightningStrike out;
    EXPECT_EQ(weather.GetExportLightningStrikes(&out, 1, 0.5f, 10.1f), 0);
}

// The horizon colour is one process-wide value, so each case runs in a child of its own.
TEST(HorizonColourDeathTest, WithoutSkyRendererWhiteAtOneAddress)
{
    EXPECT_EXIT(
        {
            Environment env;
            BaseWeatherRenderer weather(&env, nullptr); // never restored: no sky renderer
            const sky::float4& a = weather.GetHorizonColour(0.0f);
            const sky::float4& b = weather.GetHorizonColour(12.0f);
            const bool ok = &a == &b && a.x == 1.0f && a.y == 1.0f && a.z == 1.0f && a.w == 1.0f;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(HorizonColourDeathTest, WithSkyOneAddressHoldingTheLastResult)
{
    EXPECT_EXIT(
        {
            base::EnableDebugBreaks(false);
            RecordingPlatform platform;
            Environment env;
            BaseWeatherRenderer weather(&env, nullptr);
            weather.RestoreDeviceObjects(&platform);
            env.skyKeyframer->SetTime(0.5f);
            const sky::float4& low = weather.GetHorizonColour(0.0f);
            const sky::float4 lowValue = low;
            BaseWeatherRenderer other(&env, nullptr);
            other.RestoreDeviceObjects(&platform);
            const sky::float4& high = other.GetHorizonColour(10.0f);
            bool ok = &low == &high && std::isfinite(lowValue.x) && lowValue.x > 0.0f && lowValue.z > 0.0f;
            // The reference now holds the 10 km colour, not the sea-level one.
            ok = ok && (high.x != lowValue.x || high.z != lowValue.z);
            other.InvalidateDeviceObjects();
            weather.InvalidateDeviceObjects();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
