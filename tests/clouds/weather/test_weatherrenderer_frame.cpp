// The weather renderer's per-frame update on the recording platform: the frame count, the real time step,
// the precipitation's smoothed step (process-wide: checked in a child process each) and what reaches the
// precipitation renderer from the keyframes.
#include "clouds/weather/baseweatherrenderer.h"

#include "clouds/render/basecloudrenderer.h"
#include "clouds/weather/baseprecipitationrenderer.h"
#include "clouds/keyframes/cloudkeyframe.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "platform/crossplatform/devicecontext.h"
#include "platform/sky/skykeyframer.h"
#include "recording/recordingplatform.h"

#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;
using orvel::test::RecordingPlatform;

namespace
{
// A cloud renderer whose per-frame work is left out, so that the keyframes the test sets stay as set.
struct QuietClouds : BaseCloudRenderer
{
    using BaseCloudRenderer::BaseCloudRenderer;
    void PreRenderUpdate(crossplatform::DeviceContext&, float) override {}
    void RenderCloudShadowTexture(crossplatform::DeviceContext&) override {}
};
// A precipitation renderer that notes the steps it is given.
struct StepRain : BasePrecipitationRenderer
{
    std::vector<float> steps;
    void PreRenderUpdate(crossplatform::DeviceContext&, float step) override { steps.push_back(step); }
    float WindRadians() const { return windDirectionRadians; }
};

class FrameWeather : public BaseWeatherRenderer
{
public:
    using BaseWeatherRenderer::BaseWeatherRenderer;
    BaseCloudRenderer* CreateCloudRenderer(CloudKeyframer* k, base::MemoryInterface* m) override
    {
        return new (m) QuietClouds(k, m);
    }
    BasePrecipitationRenderer* CreatePrecipitationRenderer(base::MemoryInterface* m) override
    {
        return new (m) StepRain();
    }
    StepRain& Rain() { return *static_cast<StepRain*>(GetBasePrecipitationRenderer()); }
};

struct Frames
{
    RecordingPlatform platform;
    Environment env;
    FrameWeather weather{&env, nullptr};
    Frames() { weather.RestoreDeviceObjects(&platform); }
    void Frame(float realTime) { weather.PreRenderUpdate(platform.GetImmediateContext(), realTime); }
};

TEST(WeatherRendererFrame, FrameNumberAndRealTimeStep)
{
    Frames f;
    EXPECT_EQ(f.weather.GetFrameNumber(), -1);
    f.Frame(5.0f);
    EXPECT_EQ(f.weather.GetFrameNumber(), 2);
    EXPECT_EQ(f.weather.GetRealTimeStep(), 0.0f);
    f.Frame(5.25f);
    EXPECT_EQ(f.weather.GetFrameNumber(), 3);
    EXPECT_FLOAT_EQ(f.weather.GetRealTimeStep(), 0.25f);
    f.weather.InvalidateDeviceObjects();
    EXPECT_EQ(f.weather.GetFrameNumber(), -1);
    f.weather.RestoreDeviceObjects(&f.platform);
    f.Frame(6.0f);
    EXPECT_EQ(f.weather.GetFrameNumber(), 2);
}

// The smoothed step starts at 0 once per process, so each case runs in a child of its own.
TEST(WeatherRendererFrameDeathTest, SmoothedStepFromRealTime)
{
    EXPECT_EXIT(
        {
            Frames f;
            for (float t : {1.0f, 1.1f, 1.2f})
                f.Frame(t);
            const auto& s = f.weather.Rain().steps;
            const bool ok = s.size() == 3 && s[0] == 0.0f && std::fabs(s[1] - 0.008f) < 1e-6f &&
                            std::fabs(s[2] - 0.01536f) < 1e-6f;
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(WeatherRendererFrameDeathTest, SimulationTimeStepOfADayFeedsATenth)
{
    EXPECT_EXIT(
        {
            Frames f;
            f.weather.Rain().SetOptions(PrecipitationOptions(f.weather.Rain().GetOptions() | PRECIPITATION_SIMULATION_TIME));
            f.env.skyKeyframer->TimeStep(1.0f);
            f.Frame(1.0f);
            const auto& s = f.weather.Rain().steps;
            std::exit(s.size() == 1 && std::fabs(s[0] - 0.008f) < 1e-7f ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(WeatherRendererFrameDeathTest, NegativeStepKeepsTheSmoothedStepAtZero)
{
    EXPECT_EXIT(
        {
            Frames f;
            f.Frame(5.0f);
            f.Frame(4.0f);
            const auto& s = f.weather.Rain().steps;
            std::exit(s.size() == 2 && s[1] == 0.0f ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(WeatherRendererFrame, KeyframeWindReachesThePrecipitationInDegrees)
{
    Frames f;
    CloudKeyframe& k = f.env.cloudKeyframer->GetInterpolatedKeyframe();
    k.SetFloat("windDirection", float(M_PI) / 2.0f);
    k.SetFloat("windSpeed", 7.0f);
    f.Frame(1.0f);
    EXPECT_NEAR(f.weather.Rain().WindRadians(), 90.0f * 3.14159f / 180.0f, 1e-5f);
    EXPECT_EQ(f.weather.Rain().GetBaseSkyInterface(), f.env.skyKeyframer->GetBaseSkyInterface());
}
} // namespace
