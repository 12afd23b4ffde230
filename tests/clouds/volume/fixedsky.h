#pragma once
// A sky for tests: one light direction whatever the time and altitude, a ground temperature falling
// 6.5 K per km, white light and no ambient light or in-scatter.
#include "platform/sky/baseskyinterface.h"

namespace orvel::test
{
struct FixedSky : sky::BaseSkyInterface
{
    sky::float4 direction{0.0f, 0.0f, 1.0f};
    float groundK = 288.0f;

    float time = 0.0f; // days

    float GetTime() const override { return time; }
    sky::float4 GetDirectionToLight(float, float) const override { return direction; }
    sky::float4 GetDirectionAtAltitude(float) const override { return direction; }
    sky::float4 GetDirectionToSun() const override { return direction; }
    sky::float4 GetDirectionToMoon() const override { return direction; }
    float GetSkyBrightness() const override { return 1.0f; }
    sky::float4 GetSkyColour() const override { return {}; }
    std::pair<float, float> GetAltitudeRangeKm() const override { return {100.0f, 0.0f}; }
    sky::float4 GetWavelengthsNm() const override { return {650.0f, 550.0f, 450.0f}; }
    float GetTemperatureKelvin(float altitudeKm) const override { return groundK - 6.5f * altitudeKm; }
    sky::float4 GetLightColour(float) const override { return {1.0f, 1.0f, 1.0f, 1.0f}; }
    sky::float4 GetAmbientColour(float) const override { return {}; }
    sky::float4 GetSunlight(float, float) const override { return {1.0f, 1.0f, 1.0f, 1.0f}; }
    sky::float4 GetIsotropicInscatter(float, float, float) const override { return {}; }
};
} // namespace orvel::test
