// What the vertex and fragment stages of the rain and snow particles share.
#ifndef ORVEL_RAIN_PARTICLES_GLSL
#define ORVEL_RAIN_PARTICLES_GLSL

#include "rain/rain_constants.glsl"

const float RAIN_PI = 3.14159265;
// The share of the background a drop or flake replaces where it lies.
const float RAIN_OPACITY = 0.9;
// Snow's albedo.
const float SNOW_ALBEDO = 0.9;
// Reflectance of water at normal incidence.
const float WATER_F0 = 0.02;

// The radiance the two lights give a drop: a sphere of water intercepts E pi r^2 and scatters it over all
// directions (mostly forward, which averaged over the drops of a view is about isotropic), so over its
// projected area pi r^2 it shows E / (4 pi).
vec3 DropLightRadiance()
{
    return lightColour.rgb / (4.0 * RAIN_PI);
}

// The mean radiance of the sky above a horizontal surface with the irradiance skyColour.
vec3 SkyRadiance()
{
    return skyColour / RAIN_PI;
}

#endif
