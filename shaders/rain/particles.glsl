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

// A particle as rain/particles_prepare.comp leaves it for rain/particles.vert: where it is on screen (pixels
// from the viewport's centre, and clip w; headW 0 for a particle that is not drawn), its shape (rain: the
// streak's unit direction on screen from head to tail, its length and half width; snow: halfWidth is the
// disc's radius), its colour (radiance and alpha before coverage) and what the fragment stage reads of it.
struct RainParticle
{
    vec2 headPixels;
    vec2 tailPixels;
    float headW;
    float tailW;
    float halfWidth;
    float lengthPixels;
    vec2 dir;
    vec4 colour;
    vec3 viewRay;
    float distance;
    vec3 acrossWorld;
};

const int RAIN_PARTICLE_VEC4S = 6;

#ifdef RAIN_PARTICLE_WRITER
layout(std430) writeonly buffer rainParticles
#else
layout(std430) readonly buffer rainParticles
#endif
{
    vec4 rainParticles_data[];
};

#ifdef RAIN_PARTICLE_WRITER
void WriteRainParticle(uint index, RainParticle q)
{
    uint i = index * uint(RAIN_PARTICLE_VEC4S);
    rainParticles_data[i] = vec4(q.headPixels, q.tailPixels);
    rainParticles_data[i + 1u] = vec4(q.headW, q.tailW, q.halfWidth, q.lengthPixels);
    rainParticles_data[i + 2u] = vec4(q.dir, 0.0, 0.0);
    rainParticles_data[i + 3u] = q.colour;
    rainParticles_data[i + 4u] = vec4(q.viewRay, q.distance);
    rainParticles_data[i + 5u] = vec4(q.acrossWorld, 0.0);
}
#else
RainParticle ReadRainParticle(uint index)
{
    uint i = index * uint(RAIN_PARTICLE_VEC4S);
    vec4 a = rainParticles_data[i], b = rainParticles_data[i + 1u], c = rainParticles_data[i + 2u];
    vec4 e = rainParticles_data[i + 4u], f = rainParticles_data[i + 5u];
    RainParticle q;
    q.headPixels = a.xy;
    q.tailPixels = a.zw;
    q.headW = b.x;
    q.tailW = b.y;
    q.halfWidth = b.z;
    q.lengthPixels = b.w;
    q.dir = c.xy;
    q.colour = rainParticles_data[i + 3u];
    q.viewRay = e.xyz;
    q.distance = e.w;
    q.acrossWorld = f.xyz;
    return q;
}
#endif

#endif
