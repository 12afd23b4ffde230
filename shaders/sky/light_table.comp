// The light table: per altitude (x) the sun's irradiance (row 0), the moon's (row 1) and the sky's on a
// horizontal surface facing up (row 2) (layout in common/sky_textures.glsl).
#include "sky/atmosphere.glsl"
#include "sky/sky_constants.glsl"

layout(local_size_x = 8) in;
#include "common/spread_groups.glsl"
layout(rgba32f) uniform writeonly image2D outputTexture;

const int ZENITH_STEPS = 3;
const int AZIMUTH_STEPS = 12;
const int PATH_STEPS = 10;

vec3 SkyIrradiance(float r, vec3 light, vec3 irradiance)
{
    vec3 E = vec3(0.0);
    float dMu = 1.0 / float(ZENITH_STEPS), dPhi = 2.0 * SKY_PI / float(AZIMUTH_STEPS);
    for (int i = 0; i < ZENITH_STEPS; ++i)
    {
        float mu = (float(i) + 0.5) * dMu;
        float s = sqrt(1.0 - mu * mu);
        for (int j = 0; j < AZIMUTH_STEPS; ++j)
        {
            float phi = (float(j) + 0.5) * dPhi;
            vec3 v = vec3(s * cos(phi), s * sin(phi), mu);
            E += IntegrateLight(r, v, light, irradiance, 1e9, PATH_STEPS, true).inscatter * (mu * dMu * dPhi);
        }
    }
    return E;
}

void main()
{
    int x = int(SpreadGlobalInvocationID().x), row = int(SpreadGlobalInvocationID().y);
    if (x >= 64 || row >= 3)
        return;
    float altitude = camera.w * float(x) / 63.0;
    float r = groundRadiusKm + altitude;
    vec3 sun = normalize(sunDirection.xyz), moon = normalize(moonDirection.xyz);
    vec3 moonIrradiance = sunIrradiance.rgb * sunIrradiance.w;
    vec3 value;
    if (row == 0)
        value = sunIrradiance.rgb * SunTransmittance(r, sun.z);
    else if (row == 1)
        value = moonIrradiance * SunTransmittance(r, moon.z);
    else
    {
        value = SkyIrradiance(r, sun, sunIrradiance.rgb);
        if (sunIrradiance.w > 0.0 && moon.z > -0.2)
            value += SkyIrradiance(r, moon, moonIrradiance);
    }
    imageStore(outputTexture, ivec2(x, row), vec4(value, 1.0));
}
