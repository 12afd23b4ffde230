#pragma once
// What the cloud and weather layers ask of the sky: the sky's current time, light directions,
// colours, temperatures and the black-body function; the overcast callback through which the sky
// learns how much a cloud layer darkens it; and the records handed to the render calls.
//
// Units: times in days (sequence time); altitudes in km above sea level; directions are unit
// vectors in the cloud space's axes (x east, y north, z up) with w = 0; temperatures in kelvin;
// wavelengths in nanometres.
#include <utility>

#include "platform/math/matrix4x4.h"
#include "platform/sky/float4.h"

namespace orvel::crossplatform
{
class Texture;
}

namespace orvel::sky
{
// The overcast that a cloud layer lays over the sky at a time.
struct OvercastStruct
{
    float overcast = 0.0f; // amount, 0 (clear) to 1 (fully overcast)
    float baseKm = 0.0f;   // altitude of the overcast's base
    float rangeKm = 1.0f;  // thickness over which it applies
};

// Implemented by a cloud layer so that the sky can ask it for its overcast.
class OvercastCallback
{
public:
    OvercastCallback() = default;
    OvercastCallback(const OvercastCallback&) = default;
    OvercastCallback& operator=(const OvercastCallback&) = default;
    virtual ~OvercastCallback() = default;

    // The overcast at sequence time t (days).
    virtual OvercastStruct GetOvercastData(double t) = 0;
    // Bytes the callback's object holds, for memory reports.
    virtual unsigned GetMemoryUsage() const { return 0; }
};

// The sky as the cloud and weather layers query it. Every operation is answered for the sky's
// current state (its time as last set by the sky keyframer's TimeStep/Update) except where a time
// is passed.
//
// One signature per operation; callers that hold only one float:
// - a light direction asked for "with the argument 0" (the GPU generation parameters) or for an
//   altitude alone means the ground (0 km) at the sky's current time:
//   GetDirectionToLight(sky->GetTime(), 0.0f), or GetDirectionAtAltitude(0.0f), which is the same;
// - a light direction for a keyframe (the texture slots' light set-up) passes the keyframe's time
//   and its cloud base in km: GetDirectionToLight(k.time, k.cloudBase);
// - "the ground temperature for a time" is the temperature at altitude 0 km:
//   GetTemperatureKelvin(0.0f); temperatures do not depend on the time in this model.
class BaseSkyInterface
{
public:
    virtual ~BaseSkyInterface() = default;

    // The sky's current sequence time in days.
    virtual float GetTime() const = 0;
    // The direction towards the dominant light (the sun while it is above the horizon seen from
    // that altitude, else the moon) at sequence time `time` for an observer at `altitudeKm`.
    virtual float4 GetDirectionToLight(float time, float altitudeKm) const = 0;
    // The direction towards the dominant light at the current time from `altitudeKm`.
    virtual float4 GetDirectionAtAltitude(float altitudeKm) const = 0;
    // The direction towards the sun at the current time (also below the horizon).
    virtual float4 GetDirectionToSun() const = 0;
    // The second light: the direction towards the moon at the current time.
    virtual float4 GetDirectionToMoon() const = 0;
    // The sky's brightness at the current time, 0 (night) to 1 (clear day), dimmed by overcast.
    virtual float GetSkyBrightness() const = 0;
    // The ambient colour of the sky at the ground (linear r, g, b) and its intensity in w.
    virtual float4 GetSkyColour() const = 0;
    // The altitude range (a, b) of the sky's fade tables: a is the range in km (always above 0),
    // b the lowest altitude in km; (h - b) / a maps an altitude h to 0..1.
    virtual std::pair<float, float> GetAltitudeRangeKm() const = 0;
    // The three wavelengths (red, green, blue) in nm at which colours are evaluated; w is 0.
    virtual float4 GetWavelengthsNm() const = 0;
    // The air temperature in kelvin at `altitudeKm` (a standard lapse rate from the sea-level
    // temperature of the current keyframe).
    virtual float GetTemperatureKelvin(float altitudeKm) const = 0;
};

// The sky's fade textures for a view, handed to the render calls.
struct LocalFadeTextures
{
    orvel::crossplatform::Texture* loss = nullptr;
    orvel::crossplatform::Texture* inscatter = nullptr;
    orvel::crossplatform::Texture* skylight = nullptr;
};

// The atmospherics renderer's in-scatter volume of a view and the matrix that maps into it.
struct ScatteringVolume
{
    orvel::crossplatform::Texture* texture = nullptr;
    orvel::math::Matrix4x4 matrix;
};

struct Sky
{
    // Planck's law: the spectral radiance of a black body at `temperatureK` kelvin and wavelength
    // `wavelengthNm` nanometres, in W per steradian per square metre per nanometre (at most the
    // largest float). 0 for a temperature or wavelength that is not a finite positive number.
    static float Blackbody(float temperatureK, float wavelengthNm);
};
} // namespace orvel::sky
