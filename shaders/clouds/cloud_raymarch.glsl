// What the cloud render pass's shaders share beyond clouds/cloud_volume.glsl (the interpolated cloud volume
// read at places in km): the slab of the cloud layer that a ray crosses, the phase functions of cloud droplets, and the light the sky gives at an altitude.
//
// Light is in the sky's units (common/sky_textures.glsl): radiance in the unit in which the sun's irradiance
// at the top of the atmosphere is the sky keyframer's multiplier (2.5 by default, platform/sky/skykeyframer.h).
// Distances in km; x east, y north, z up.
#ifndef ORVEL_CLOUD_RAYMARCH_GLSL
#define ORVEL_CLOUD_RAYMARCH_GLSL

#include "clouds/cloud_constants.glsl"
#include "clouds/cloud_per_view_constants.glsl"
#include "clouds/cloud_raytrace_constants.glsl"
#include "clouds/cloud_volume.glsl"
#include "clouds/cloud_lighting.glsl"
#include "common/sky_textures.glsl"
#include "clouds/droplet_phase.glsl"

uniform sampler2D lightTableTexture;

bool CloudLayerExists()
{
    return inverseScales.z > 0.0 && CloudRaytraceHas(CLOUD_RAYTRACE_CLOUD_VOLUME);
}

// The part [t0, t1] of the ray from `origin` along unit `dir` within the box lo..hi and nearer than maxKm;
// t1 <= t0 when there is none. With `wrap` the box is only bounded above and below.
vec2 SlabInterval(vec3 origin, vec3 dir, float maxKm, vec3 lo, vec3 hi, bool wrap)
{
    float t0 = 0.0, t1 = maxKm;
    for (int axis = wrap ? 2 : 0; axis < 3; ++axis)
    {
        if (abs(dir[axis]) < 1e-9)
        {
            if (origin[axis] < lo[axis] || origin[axis] > hi[axis])
                return vec2(1.0, 0.0);
            continue;
        }
        float a = (lo[axis] - origin[axis]) / dir[axis];
        float b = (hi[axis] - origin[axis]) / dir[axis];
        t0 = max(t0, min(a, b));
        t1 = min(t1, max(a, b));
    }
    return vec2(t0, t1);
}

// The part of the ray inside the cloud layer.
vec2 CloudLayerInterval(vec3 origin, vec3 dir, float maxKm, bool wrap)
{
    return SlabInterval(origin, dir, maxKm, cloudOriginKm, cloudOriginKm + 1.0 / max(inverseScales, vec3(1e-9)), wrap);
}

// The finest cell of the volume, km.
float CloudCellKm()
{
    vec3 size = vec3(textureSize(cloudDensity, 0));
    vec3 cell = 1.0 / (max(inverseScales, vec3(1e-9)) * max(size, vec3(1.0)));
    return min(min(cell.x, cell.y), cell.z);
}

bool SkyLightTableExists()
{
    return CloudRaytraceHas(CLOUD_RAYTRACE_LIGHT_TABLE);
}

vec4 SkyLightAt(int row, float altitudeKm)
{
    float u = clamp(altitudeKm * skyRangeScale + skyRangeOffset, 0.0, 1.0);
    return textureLod(lightTableTexture, vec2(SkyUnitToTexCoord(u, 64.0), (float(row) + 0.5) / 3.0), 0.0);
}

// The sun's irradiance at an altitude: from the light table, or white light of irradiance 1 without one.
vec3 CloudSunIrradiance(float altitudeKm)
{
    return SkyLightTableExists() ? SkyLightAt(SKY_LIGHT_TABLE_SUN, altitudeKm).rgb : vec3(1.0);
}

// The sky's irradiance on a surface facing up: from the light table, or the sky colour without one.
vec3 CloudSkyIrradiance(float altitudeKm)
{
    return SkyLightTableExists() ? SkyLightAt(SKY_LIGHT_TABLE_AMBIENT, altitudeKm).rgb : skyColour * CLOUD_PI;
}

#endif
