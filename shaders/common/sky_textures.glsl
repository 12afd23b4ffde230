// The sky's textures as the cloud, 2D-cloud, rain and composite shaders read them: the fade textures of
// a view, the light table, the sky-view (illumination) table and the scattering volume. The sky and
// atmospherics renderers (platform/sky) write them in exactly these layouts; read them through these
// functions so that every shader agrees.
//
// Units: light is linear RGB radiance (or irradiance, radiance times steradians) relative to a sun of
// irradiance 1 x the sky keyframer's multiplier at the top of the atmosphere (the unit of light of the whole
// frame: platform/sky/skykeyframer.h). Altitudes in km above sea
// level; distances as a fraction of the sky's maximum fade distance (the keyframer's GetMaxDistanceKm);
// directions are world unit vectors, x east, y north, z up.
//
// "Unit range" axes put their first and last texel centres exactly at the ends of the range (the ground,
// the zenith, distance 0), so that those values are held exactly; SkyUnitToTexCoord maps a value in
// [0, 1] to the texture coordinate on such an axis of `size` texels.
//
// FADE TEXTURES (LocalFadeTextures: lossTexture, inscTexture, skylTexture), 2D, RGBA 32-bit float, for
// paths that start at the view's camera:
//   x: distance, unit range over sqrt(distance / maximum fade distance) (quadratic spacing, denser near);
//   y: elevation of the path above the level, unit range, 0 straight down, 0.5 level, 1 straight up,
//      spaced as 0.5 + 0.5 sign(e) sqrt(|e| / (pi / 2)) (denser near the horizon).
//   loss      rgb transmittance of the path, a its mean;
//   insc      rgb single Rayleigh scattering of sunlight without the phase function, a the same for Mie
//             scattering in the red channel: SkyFadeInscatter gives the radiance for a scattering angle;
//   skyl      rgb the radiance multiple scattering adds along the path (isotropic), a 1.
//   The paths run at right angles to the sun's azimuth; the in-scatter is the sun's.
//
// LIGHT TABLE (lightTableTexture), 2D, 64 x 3, RGBA 32-bit float:
//   x: altitude, unit range from 0 to the keyframer's maximum altitude (GetMaxAltitudeKm);
//   row 0: the sun's irradiance there (rgb; 0 where the earth hides it), a 1;
//   row 1: the moon's irradiance there (rgb), a 1;
//   row 2: the sky's irradiance on a horizontal surface facing up (rgb, sun- and moonlit), a 1.
//
// SKY-VIEW TABLE (illuminationTexture), 2D, 192 x 108, RGBA 32-bit float, for the view's camera altitude:
//   x: azimuth from the sun's azimuth, unit range over sqrt(azimuth / pi) (the sky is symmetric about
//      the sun's vertical plane);
//   y: elevation, unit range: 0 nadir, 0.5 the horizon (which dips below the level with altitude), 1 the
//      zenith, spaced by the square root of the angle from the horizon;
//   rgb the sky's radiance in that direction (the sun's disc excluded; below the horizon the sunlit
//   ground seen through the air), a the mean transmittance of the path to the ground or to space.
//
// SCATTERING VOLUME (ScatteringVolume: volumeInscatterTexture / inscatterVolumeTexture, and the light
// shafts' godraysVolumeTexture), 3D, RGBA 32-bit float, around the camera in light space: the world turned
// about the vertical so that the light's azimuth is +x (z stays up). The matrix M turns a world direction
// d into it as M * d (any uniform scale of M, such as the composite's, gives the same coordinates):
//   x: azimuth about the vertical from the light's, unit range from -pi to pi (both ends the same
//      direction, so no wrap is needed);
//   y: elevation above the level, spaced as the fade textures' (denser near the horizon);
//   z: distance, unit range over sqrt(distance / maximum fade distance);
//   rgb the radiance scattered towards the camera along the path (sun- and moonlit, height fog and
//   multiple scattering included), a the path's transmittance (mean of the three channels, height fog
//   included). The godrays volume holds the same with the clouds' shadow on the light; the shadow
//   accumulation ("Godrays temp") holds r the light's visibility through the clouds at the froxel, g the
//   in-scatter-weighted visibility along the path to it, b 0, a 1.
// Fades and volume lead to points in front of the ground: their paths run on through it (the ground's
// air below it).
#ifndef ORVEL_COMMON_SKY_TEXTURES_GLSL
#define ORVEL_COMMON_SKY_TEXTURES_GLSL

const float SKY_PI = 3.14159265358979;
// The planet, as the sky renderers use it (platform/sky/atmosphere.h).
const float SKY_GROUND_RADIUS_KM = 6360.0;
const float SKY_TOP_RADIUS_KM = 6460.0;
// Sea-level Rayleigh scattering per km: its colour reconstructs the Mie part of the fades.
const vec3 SKY_RAYLEIGH_SCATTERING = vec3(5.802e-3, 13.558e-3, 33.1e-3);
// Asymmetry of the aerosols' Cornette-Shanks phase function.
const float SKY_MIE_G = 0.8;
// Rows of the light table.
const int SKY_LIGHT_TABLE_SUN = 0;
const int SKY_LIGHT_TABLE_MOON = 1;
const int SKY_LIGHT_TABLE_AMBIENT = 2;

float SkyUnitToTexCoord(float x, float size)
{
    return 0.5 / size + clamp(x, 0.0, 1.0) * (1.0 - 1.0 / size);
}

// Phase functions of the cosine nu of the scattering angle (1 forward), per steradian.
float SkyRayleighPhase(float nu)
{
    return 3.0 / (16.0 * SKY_PI) * (1.0 + nu * nu);
}

float SkyCornetteShanksPhase(float nu, float g)
{
    float g2 = g * g;
    float denom = pow(max(1.0 + g2 - 2.0 * g * nu, 1e-6), 1.5);
    return 3.0 / (8.0 * SKY_PI) * (1.0 - g2) * (1.0 + nu * nu) / ((2.0 + g2) * denom);
}

// ---- Fade textures ----

// The coordinate of the elevation axis for the sine of the elevation.
float SkyFadeElevationCoord(float sinElevation)
{
    float e = asin(clamp(sinElevation, -1.0, 1.0));
    return 0.5 + 0.5 * sign(e) * sqrt(abs(e) / (0.5 * SKY_PI));
}

// The texture coordinate of a fade texture for a path of `distanceFraction` of the maximum fade distance
// in `direction` (world, unit).
vec2 SkyFadeTexCoord(vec2 size, float distanceFraction, vec3 direction)
{
    return vec2(SkyUnitToTexCoord(sqrt(clamp(distanceFraction, 0.0, 1.0)), size.x),
                SkyUnitToTexCoord(SkyFadeElevationCoord(direction.z), size.y));
}

vec4 SampleSkyFade(sampler2D fadeTexture, float distanceFraction, vec3 direction)
{
    return textureLod(fadeTexture, SkyFadeTexCoord(vec2(textureSize(fadeTexture, 0)), distanceFraction, direction), 0.0);
}

// The radiance the sun's single scattering adds along a fade path, from its "insc" texel and the cosine
// nu of the angle between the view and the sun. The Mie colour comes from the Rayleigh one (both share
// the path's extinction): mie = insc.rgb * insc.a / insc.r * (beta_R.r / beta_R).
vec3 SkyFadeInscatter(vec4 insc, float nu)
{
    vec3 mie = insc.r > 0.0 ? insc.rgb * (insc.a / insc.r) * (SKY_RAYLEIGH_SCATTERING.r / SKY_RAYLEIGH_SCATTERING)
                            : vec3(0.0);
    return insc.rgb * SkyRayleighPhase(nu) + mie * SkyCornetteShanksPhase(nu, SKY_MIE_G);
}

// ---- Light table ----

vec4 SampleSkyLightTable(sampler2D lightTable, int row, float altitudeKm, float maxAltitudeKm)
{
    float u = SkyUnitToTexCoord(altitudeKm / max(maxAltitudeKm, 1e-3), 64.0);
    return textureLod(lightTable, vec2(u, (float(row) + 0.5) / 3.0), 0.0);
}

// A light over a range of altitudes, lowKm to lowKm + rangeKm, from its values at the ends and thirds of
// the range: the cubic through them, for readers that need the light at many altitudes of one range (the
// light table's values change slowly with altitude). Kept in Newton's form over u in [0, 3].
struct SkyLightCubic
{
    vec3 v0, d1, d2, d3; // the value at the low end and its scaled forward differences
    float lowKm;
    float scale; // 3 / the range
};

SkyLightCubic MakeSkyLightCubic(float lowKm, float rangeKm, vec3 v0, vec3 v1, vec3 v2, vec3 v3)
{
    SkyLightCubic c;
    c.lowKm = lowKm;
    c.scale = 3.0 / max(rangeKm, 1.0e-3);
    c.v0 = v0;
    c.d1 = v1 - v0;
    c.d2 = 0.5 * (v2 - 2.0 * v1 + v0);
    c.d3 = (v3 - 3.0 * v2 + 3.0 * v1 - v0) / 6.0;
    return c;
}

vec3 SkyLightCubicAt(SkyLightCubic c, float altitudeKm)
{
    float u = clamp((altitudeKm - c.lowKm) * c.scale, 0.0, 3.0);
    return max(c.v0 + u * (c.d1 + (u - 1.0) * (c.d2 + (u - 2.0) * c.d3)), vec3(0.0));
}

// ---- Sky-view table ----

// The elevation of the horizon (radians, 0 or below) seen from `altitudeKm`.
float SkyHorizonElevation(float altitudeKm)
{
    float r = SKY_GROUND_RADIUS_KM + max(altitudeKm, 0.0);
    return -acos(clamp(SKY_GROUND_RADIUS_KM / r, -1.0, 1.0));
}

// Unit-range coordinates (x azimuth, y elevation) of a direction with elevation `elevation` (radians) and
// azimuth `azimuth` (radians, 0 to pi) from the sun's, seen from `altitudeKm`.
vec2 SkyViewCoord(float elevation, float azimuth, float altitudeKm)
{
    float h = SkyHorizonElevation(altitudeKm);
    float y;
    if (elevation >= h)
        y = 0.5 + 0.5 * sqrt(clamp((elevation - h) / (0.5 * SKY_PI - h), 0.0, 1.0));
    else
        y = 0.5 - 0.5 * sqrt(clamp((h - elevation) / (h + 0.5 * SKY_PI), 0.0, 1.0));
    return vec2(sqrt(clamp(azimuth / SKY_PI, 0.0, 1.0)), y);
}

// The azimuth (0 to pi) between two world directions, measured about the vertical.
float SkyRelativeAzimuth(vec3 direction, vec3 sunDirection)
{
    vec2 a = direction.xy, b = sunDirection.xy;
    float la = length(a), lb = length(b);
    if (la < 1e-6 || lb < 1e-6)
        return 0.0;
    return acos(clamp(dot(a, b) / (la * lb), -1.0, 1.0));
}

vec2 SkyViewTexCoord(vec2 size, vec3 direction, vec3 sunDirection, float altitudeKm)
{
    vec2 c = SkyViewCoord(asin(clamp(direction.z, -1.0, 1.0)), SkyRelativeAzimuth(direction, sunDirection), altitudeKm);
    return vec2(SkyUnitToTexCoord(c.x, size.x), SkyUnitToTexCoord(c.y, size.y));
}

vec4 SampleSkyView(sampler2D skyView, vec3 direction, vec3 sunDirection, float altitudeKm)
{
    return textureLod(skyView, SkyViewTexCoord(vec2(textureSize(skyView, 0)), direction, sunDirection, altitudeKm), 0.0);
}

// ---- Scattering volume ----

// Unit-range coordinates of a direction already in light space (unit) and a distance fraction.
vec3 SkyScatteringVolumeCoord(vec3 lightSpaceDirection, float distanceFraction)
{
    vec3 l = lightSpaceDirection;
    float azimuth = (abs(l.x) + abs(l.y) > 1e-9) ? atan(l.y, l.x) : 0.0;
    return vec3(azimuth / (2.0 * SKY_PI) + 0.5, SkyFadeElevationCoord(l.z), sqrt(clamp(distanceFraction, 0.0, 1.0)));
}

// The texture coordinate in the volume for a world direction (any length) and a distance fraction;
// `worldToLight` is the ScatteringVolume's matrix as uploaded (or a uniform multiple of it).
vec3 SkyScatteringVolumeTexCoord(vec3 size, mat4 worldToLight, vec3 worldDirection, float distanceFraction)
{
    vec3 l = normalize((worldToLight * vec4(worldDirection, 0.0)).xyz);
    vec3 c = SkyScatteringVolumeCoord(l, distanceFraction);
    return vec3(SkyUnitToTexCoord(c.x, size.x), SkyUnitToTexCoord(c.y, size.y), SkyUnitToTexCoord(c.z, size.z));
}

vec4 SampleSkyScatteringVolume(sampler3D volume, mat4 worldToLight, vec3 worldDirection, float distanceFraction)
{
    return textureLod(volume, SkyScatteringVolumeTexCoord(vec3(textureSize(volume, 0)), worldToLight, worldDirection,
                                                          distanceFraction), 0.0);
}

#endif
