// The sky keyframer's light: sunlight, moonlight, ambient and horizon in-scatter from its atmosphere,
// the multiplier, the earth-shadow switch, keyframes by id and the stars' place in the sky.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "platform/base/runtimeerror.h"
#include "platform/sky/skykeyframer.h"

using namespace orvel::sky;

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Sun at the zenith: noon on 21 June at the sun's declination.
void MakeZenithSun(SkyKeyframer& sky)
{
    sky.SetStartDayOfYear(171);
    sky.SetTime(0.5);
    const float4 noon = sky.GetSunDirection(0.5);
    // At latitude phi the noon elevation is 90 - |phi - dec|; move the observer under the sun.
    const float dec = float(std::asin(noon.y * std::cos(45.0 * kPi / 180.0) + noon.z * std::sin(45.0 * kPi / 180.0)) *
                            180.0 / kPi);
    sky.SetLatitudeDegrees(dec);
    sky.Update();
}

class SkyLight : public ::testing::Test
{
protected:
    void SetUp() override
    {
        orvel::base::EnableDebugBreaks(false);
        keyframer = std::make_unique<SkyKeyframer>(nullptr, nullptr, 32, 32, 300.0f);
        // The references (closed forms and the double-precision integrator) are for a sun of irradiance 1.
        keyframer->SetMultiplier(1.0f);
    }
    std::unique_ptr<SkyKeyframer> keyframer;
};
} // namespace

TEST_F(SkyLight, SunlightIsTheSunsIrradianceAtTheTopAndTransmittedBelow)
{
    MakeZenithSun(*keyframer);
    ASSERT_GT(keyframer->GetDirectionToSun().z, 0.99999f);
    const float4 top = keyframer->GetSunlight(0.5f, 100.0f);
    EXPECT_FLOAT_EQ(top.x, 1.0f);
    EXPECT_FLOAT_EQ(top.z, 1.0f);
    const Atmosphere& a = keyframer->GetAtmosphere();
    const Rgb closed = a.TransmittanceToTop(a.GroundRadius(), 1.0, 2000);
    const float4 ground = keyframer->GetSunlight(0.5f, 0.0f);
    EXPECT_NEAR(ground.x, closed.r, 0.005 * closed.r);
    EXPECT_NEAR(ground.y, closed.g, 0.005 * closed.g);
    EXPECT_NEAR(ground.z, closed.b, 0.005 * closed.b);
    // Blue is lost faster than red.
    EXPECT_LT(ground.z, ground.x);
}

TEST_F(SkyLight, TheMultiplierScalesEveryLight)
{
    MakeZenithSun(*keyframer);
    // The unit of light: the sun's irradiance at the top of the atmosphere is the default multiplier.
    EXPECT_EQ(SkyKeyframer(nullptr, nullptr, 32, 32, 300.0f).GetMultiplier(0.5f), SkyKeyframer::kDefaultMultiplier);
    keyframer->SetMultiplier(SkyKeyframer::kDefaultMultiplier);
    const float defaultSun = keyframer->GetSunlight(0.5f, 1.0f).y;
    keyframer->SetMultiplier(1.0f);
    const float4 sun = keyframer->GetSunlight(0.5f, 1.0f), ambient = keyframer->GetAmbientColour(1.0f),
                 light = keyframer->GetLightColour(1.0f), horizon = keyframer->GetIsotropicInscatter(0.0f, 0.5f, 1.0f);
    EXPECT_FLOAT_EQ(defaultSun, SkyKeyframer::kDefaultMultiplier * sun.y);
    keyframer->SetMultiplier(2.5f);
    keyframer->SetMultiplier(-1.0f); // refused
    EXPECT_EQ(keyframer->GetMultiplier(3.0f), 2.5f);
    EXPECT_FLOAT_EQ(keyframer->GetSunlight(0.5f, 1.0f).y, 2.5f * sun.y);
    EXPECT_FLOAT_EQ(keyframer->GetAmbientColour(1.0f).y, 2.5f * ambient.y);
    EXPECT_FLOAT_EQ(keyframer->GetLightColour(1.0f).y, 2.5f * light.y);
    EXPECT_FLOAT_EQ(keyframer->GetIsotropicInscatter(0.0f, 0.5f, 1.0f).z, 2.5f * horizon.z);
}

TEST_F(SkyLight, DayAndNight)
{
    keyframer->SetTime(0.5);
    keyframer->Update();
    const float4 dayAmbient = keyframer->GetAmbientColour(0.0f);
    const float4 dayLight = keyframer->GetLightColour(0.0f);
    EXPECT_GT(dayAmbient.z, dayAmbient.x) << "a clear day's sky light is blue";
    EXPECT_GT(dayLight.x, 0.5f);
    keyframer->SetTime(0.0); // midnight
    keyframer->Update();
    const float4 nightAmbient = keyframer->GetAmbientColour(0.0f);
    const float4 nightLight = keyframer->GetLightColour(0.0f);
    EXPECT_LT(nightAmbient.y, 1e-3f * dayAmbient.y);
    EXPECT_LT(nightLight.y, 1e-4f) << "at night the light is the moon's";
    EXPECT_EQ(keyframer->GetSunlight(0.0f, 0.0f).y, 0.0f) << "the earth hides the sun";
    for (float v : {nightAmbient.x, nightAmbient.y, nightAmbient.z, nightLight.x})
        EXPECT_GE(v, 0.0f);
}

TEST_F(SkyLight, MoonlightFollowsThePhase)
{
    // The moon is full where it stands opposite the sun.
    double fullTime = 0.0;
    double best = 2.0;
    for (int i = 0; i < 30 * 24; ++i)
    {
        const double t = i / 24.0;
        const double c = dot3(keyframer->GetSunDirection(t), keyframer->GetMoonDirection(t));
        if (c < best)
            best = c, fullTime = t;
    }
    const float4 full = keyframer->GetMoonlight(float(fullTime), 100.0f);
    EXPECT_NEAR(full.y, MoonIrradianceFactor(std::acos(-best)), 1e-3 * full.y);
    EXPECT_LT(keyframer->GetMoonlight(float(fullTime + 14.0), 100.0f).y, 0.2f * full.y) << "near new moon";
}

// The weather renderer's horizon colour: the factor times the isotropic in-scatter of the same path is
// the path's in-scatter with the real phase functions.
TEST_F(SkyLight, HorizonColourIsTheAnisotropicInscatterOfItsPath)
{
    for (double time : {0.5, 0.3, 0.26})
    {
        keyframer->SetTime(time);
        keyframer->Update();
        for (float altitude : {0.0f, 2.0f})
        {
            SCOPED_TRACE(testing::Message() << "time " << time << ", altitude " << altitude);
            const float4 factor = keyframer->GetAnisotropicInscatterFactor(true, altitude, 0.0f, 0.0f, 100000.0f, false, 0);
            const float4 iso = keyframer->GetIsotropicInscatter(0.0f, factor.w, altitude);
            // The same path integrated directly.
            const Atmosphere& a = keyframer->GetAtmosphere();
            const float4 sun = keyframer->GetDirectionToSun();
            const double az = std::atan2(sun.x, sun.y);
            const double v[3] = {std::sin(az), std::cos(az), 0.0}, s[3] = {sun.x, sun.y, sun.z};
            const PathIntegral p = a.IntegratePath(altitude, v, s, 100.0, 64, false);
            const double nu = v[0] * s[0] + v[1] * s[1] + v[2] * s[2];
            const Rgb expected = p.rayleighNoPhase * Atmosphere::RayleighPhase(nu) +
                                 p.mieNoPhase * Atmosphere::CornetteShanksPhase(nu, 0.8);
            EXPECT_NEAR(factor.w, p.transmittance.Mean(), 1e-6);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(factor[c] * iso[c], expected[c], 0.01 * expected[c]) << "channel " << c;
            EXPECT_EQ(iso.w, 1.0f);
        }
    }
    // A transmittance of 1 is a path of length 0.
    EXPECT_EQ(keyframer->GetIsotropicInscatter(0.0f, 1.0f, 0.0f).y, 0.0f);
}

TEST_F(SkyLight, TheAtmosphereFollowsHazeAndTheEarthShadowSwitch)
{
    SkyKeyframe* k = static_cast<SkyKeyframe*>(keyframer->InsertKeyframe(0.5f));
    ASSERT_NE(k, nullptr);
    k->haze = 0.5f;
    keyframer->Update();
    EXPECT_EQ(keyframer->GetAtmosphereParameters().haze, 0.5);
    k->haze = 0.3f;
    keyframer->Update();
    EXPECT_EQ(keyframer->GetAtmosphereParameters().haze, 19.0 / 64.0) << "haze moves in steps of 1/64";
    EXPECT_TRUE(keyframer->GetShowEarthShadow());
    EXPECT_TRUE(keyframer->GetAtmosphere().GetParameters().earthShadow);
    keyframer->SetShowEarthShadow(false);
    EXPECT_FALSE(keyframer->GetAtmosphere().GetParameters().earthShadow);
    // More haze, less sunlight at the ground.
    const float4 hazy = keyframer->GetSunlight(0.5f, 0.0f);
    k->haze = 0.0f;
    keyframer->Update();
    EXPECT_GT(keyframer->GetSunlight(0.5f, 0.0f).x, hazy.x);
}

TEST_F(SkyLight, KeyframesAreFoundByTheirUniqueId)
{
    BaseKeyframe* a = keyframer->InsertKeyframe(0.2f);
    BaseKeyframe* b = keyframer->InsertKeyframe(0.7f);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(keyframer->GetKeyframeByUniqueId(b->uniqueId), b);
    EXPECT_EQ(keyframer->GetKeyframeByUniqueId(a->uniqueId), a);
    EXPECT_EQ(keyframer->GetKeyframeByUniqueId(a->uniqueId + b->uniqueId + 1000), nullptr);
}

TEST_F(SkyLight, StarsTurnWithSiderealTime)
{
    keyframer->SetLatitudeDegrees(40.0f);
    for (double t : {0.1, 0.5, 3.75})
    {
        // A star at the sun's right ascension and declination stands where the sun does.
        const float4 sun = keyframer->GetSunDirection(t);
        const double lst = keyframer->GetLocalSiderealTimeHours(t);
        const double hourAngle = 2.0 * kPi * (keyframer->GetDaytime(t) - 0.5);
        const double sunRa = std::fmod(lst - hourAngle * 12.0 / kPi + 48.0, 24.0);
        const double lat = 40.0 * kPi / 180.0;
        // Declination from the sun's direction: sin(dec) = sin(lat) z + cos(lat) y.
        const double dec = std::asin(std::sin(lat) * sun.z + std::cos(lat) * sun.y) * 180.0 / kPi;
        const float4 star = keyframer->GetStarDirection(t, float(sunRa), float(dec));
        EXPECT_NEAR(star.x, sun.x, 1e-4);
        EXPECT_NEAR(star.y, sun.y, 1e-4);
        EXPECT_NEAR(star.z, sun.z, 1e-4);
        // A star whose right ascension is the local sidereal time is on the meridian.
        const float4 meridian = keyframer->GetStarDirection(t, float(lst), 10.0f);
        EXPECT_NEAR(meridian.x, 0.0f, 1e-4);
        EXPECT_NEAR(std::asin(meridian.z) * 180.0 / kPi, 60.0, 1e-2);
    }
    // One day later at the same time of day the stars have turned by about 3.9 minutes of sidereal time.
    const double d = keyframer->GetLocalSiderealTimeHours(1.5) - keyframer->GetLocalSiderealTimeHours(0.5);
    EXPECT_NEAR(d * 60.0, 24.0 * 60.0 / 365.0, 0.5);
}
