// A sky-view table for the camera's altitude: for each texel's direction (azimuth from the light's, and
// elevation), the radiance the atmosphere (and below the horizon the ground) sends towards the camera lit by
// the table's light, and the path's mean transmittance.
#include "sky/atmosphere.glsl"
#include "sky/sky_constants.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
#include "common/spread_groups.glsl"
layout(rgba32f) uniform writeonly image2D outputTexture;

void main()
{
    ivec2 texel = ivec2(SpreadGlobalInvocationID().xy);
    if (texel.x >= tableSize.x || texel.y >= tableSize.y)
        return;
    float altitude = camera.x;
    float u = float(texel.x) / float(tableSize.x - 1);
    float v = float(texel.y) / float(tableSize.y - 1);
    float azimuth = SKY_PI * u * u;
    float h = SkyHorizonElevation(altitude);
    float elevation;
    if (v >= 0.5)
    {
        float x = (2.0 * v - 1.0) * (2.0 * v - 1.0);
        elevation = h + x * (0.5 * SKY_PI - h);
    }
    else
    {
        float x = (1.0 - 2.0 * v) * (1.0 - 2.0 * v);
        elevation = h - x * (h + 0.5 * SKY_PI);
    }
    vec3 direction = vec3(cos(elevation) * cos(azimuth), cos(elevation) * sin(azimuth), sin(elevation));
    float r0 = groundRadiusKm + max(altitude, 0.0);
    Path p = IntegrateLight(r0, direction, tableLight.xyz, tableIrradiance.rgb, 1e9, tableSize.z, false);
    // Where the path ends on the ground: the ground lit as the terrain is, by the sun through the air and
    // by the sky's irradiance there, with the terrain's albedo (Lambertian), seen through the path's air.
    float start, end;
    bool ground;
    if (RaySpan(r0, direction.z, start, end, ground) && ground)
    {
        vec3 x = vec3(direction.xy * end, r0 + direction.z * end);
        float rx = length(x);
        float muS = dot(x, tableLight.xyz) / rx;
        vec3 e = tableIrradiance.rgb * SunTransmittance(rx, muS) * max(muS, 0.0) + tableGroundIrradiance.rgb;
        p.inscatter += p.transmittance * terrainAlbedo.rgb / SKY_PI * e;
    }
    imageStore(outputTexture, texel, vec4(p.inscatter, dot(p.transmittance, vec3(1.0 / 3.0))));
}
