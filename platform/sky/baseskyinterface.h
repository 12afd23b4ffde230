#pragma once
// What the cloud and weather layers ask of the sky: the sky's current time, light directions,
// colours, temperatures and the black-body function; the overcast callback through which the sky
// learns how much a cloud layer darkens it; and the records handed to the render calls.
//
// Units: times in days (sequence time); altitudes in km above sea level; positions in metres;
// directions are unit vectors in the cloud space's axes (x east, y north, z up) with w = 0;
// temperatures in kelvin; wavelengths in nanometres. Light is linear RGB: radiance, and irradiance
// (radiance times steradians), relative to a sun whose irradiance at the top of the atmosphere is 1
// times the sky keyframer's multiplier (GetMultiplier) in each channel.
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
//   GetTemperatureKelvin(0.0f); temperatures do not depend on the time in this model;
// - "the 3-vector for the value 0.0" (the scene's physical light) is GetDirectionAtAltitude(0.0f);
// - "the first direction query, else the second" (the cube-map ground colour) are GetDirectionToSun and
//   GetDirectionToMoon;
// - "the sunlight for t and 0.0" is GetSunlight(t, 0.0f); "the colour at an altitude" of the rain is
//   GetAmbientColour; "the colour for (0, w, altitude)" of the horizon is GetIsotropicInscatter.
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

    // The light the sky gives at an altitude, from its physically based atmosphere (the current time).
    // The irradiance of the dominant light (the sun, or the moon while the sun is below the horizon seen
    // from that altitude) on a surface facing it at `altitudeKm`, after the atmosphere's transmittance
    // and the earth's shadow; w is 1. The weather renderer's light colour and fog colour.
    virtual float4 GetLightColour(float altitudeKm) const = 0;
    // The irradiance of the sky (sunlit and moonlit, the discs excluded) on a horizontal surface facing
    // up at `altitudeKm`; w is 1. The weather renderer's ambient colour and the rain's sky colour.
    virtual float4 GetAmbientColour(float altitudeKm) const = 0;
    // The sun's irradiance at `altitudeKm` at sequence time `time` (0 while the earth hides it); w is 1.
    virtual float4 GetSunlight(float time, float altitudeKm) const = 0;
    // The sunlight that air scatters towards an observer at `altitudeKm` along the ray at `elevation`
    // (radians above the level) under the sun's azimuth, once, with the isotropic phase function
    // 1 / (4 pi), from the observer out to where the path's transmittance (the mean of its three
    // channels) has fallen to `transmittance` (or to the ground or the top of the atmosphere); w is 1.
    // Times SkyKeyframer::GetAnisotropicInscatterFactor for the same path it gives the in-scatter with
    // the real phase functions: the weather renderer's horizon colour.
    virtual float4 GetIsotropicInscatter(float elevation, float transmittance, float altitudeKm) const = 0;
};

// The light at one position, answered at once on the CPU (BaseSkyRenderer::GetLightingQuery).
struct LightingQueryResult
{
    float4 position;  // the position asked about, metres; w 1
    float4 sunlight;  // the sun's irradiance there (rgb); w 1
    float4 moonlight; // the moon's irradiance there (rgb); w 1
    float4 ambient;   // the sky's irradiance on a horizontal surface facing up there (rgb); w 1
    int valid = 0;    // 1 once the query has been answered
    int pad[3] = {0, 0, 0};
};
static_assert(sizeof(LightingQueryResult) == 80, "four float4 rows and the flag's row");

// The sky's fade textures for a view, handed to the render calls (BaseSkyRenderer::Render2DFades fills
// them). Each is a 2D texture, distances across (x) by elevations down (y), for paths that start at the
// view's camera; the layouts and the sampling functions are in shaders/common/sky_textures.glsl.
//   loss      rgb: the path's transmittance; a: its mean over the three channels.
//   inscatter rgb: the sun's light scattered once by air molecules (Rayleigh) along the path, without
//             the phase function (multiply by the Rayleigh phase for radiance); a: the same for aerosols
//             (Mie) in the red channel.
//   skylight  rgb: the radiance multiple scattering adds along the path (isotropic); a: 1.
struct LocalFadeTextures
{
    orvel::crossplatform::Texture* loss = nullptr;
    orvel::crossplatform::Texture* inscatter = nullptr;
    orvel::crossplatform::Texture* skylight = nullptr;
};

// The atmospherics renderer's scattering volume of a view (BaseAtmosphericsRenderer): a froxel volume
// around the camera in light space. Layout and sampling: shaders/common/sky_textures.glsl.
//   texture          the in-scatter of the paths from the camera (rgb radiance) and their transmittance
//                    (a: mean of the three channels);
//   godraysTexture   the same with the clouds' shadow applied along the light (light shafts);
//   shadowTexture    the shadow accumulation the light shafts come from ("Godrays temp"): r the sun's
//                    visibility at the froxel, g the in-scatter-weighted visibility along the path to it;
//   matrix           from world directions into light space, row-vector convention (d' = d M): uploaded
//                    unchanged, a shader writes M * d. A uniform scale of it (the composite multiplies it by
//                    the maximum fade distance) leaves the volume coordinates unchanged;
//   godrays          true when godraysTexture was rendered for this frame.
struct ScatteringVolume
{
    orvel::crossplatform::Texture* texture = nullptr;
    orvel::crossplatform::Texture* godraysTexture = nullptr;
    orvel::crossplatform::Texture* shadowTexture = nullptr;
    orvel::math::Matrix4x4 matrix;
    bool godrays = false;
};

struct Sky
{
    // Planck's law: the spectral radiance of a black body at `temperatureK` kelvin and wavelength
    // `wavelengthNm` nanometres, in W per steradian per square metre per nanometre (at most the
    // largest float). 0 for a temperature or wavelength that is not a finite positive number.
    static float Blackbody(float temperatureK, float wavelengthNm);
};
} // namespace orvel::sky
