// Point stars: six vertices per star make a square of starParams.z pixels around its direction, placed
// by local sidereal time and latitude; a star below the horizon makes nothing.
#include "sky/atmosphere.glsl"
#include "sky/sky_constants.glsl"

// Per star: right ascension (radians), declination (radians), irradiance above the atmosphere relative
// to the sun's, 0.
layout(std430) readonly buffer starBuffer
{
    vec4 starBuffer_data[];
};

noperspective out vec2 screenUV;
flat out vec3 starRadiance;

void main()
{
    int star = gl_VertexID / 6, corner = gl_VertexID % 6;
    vec4 s = starBuffer_data[star];
    float hourAngle = starParams.x - s.x, dec = s.y, lat = starParams.y;
    vec3 d = vec3(-cos(dec) * sin(hourAngle), cos(lat) * sin(dec) - sin(lat) * cos(dec) * cos(hourAngle),
                  sin(lat) * sin(dec) + cos(lat) * cos(dec) * cos(hourAngle));
    vec4 centre = viewProj * vec4(d, 0.0);
    float r0 = groundRadiusKm + max(camera.x, 0.0);
    vec3 T = RayHitsGround(r0, d.z) ? vec3(0.0) : SunTransmittance(r0, d.z);
    if (centre.w <= 0.0 || starParams.w <= 0.0 || all(equal(T, vec3(0.0))))
    {
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
        screenUV = vec2(0.0);
        starRadiance = vec3(0.0);
        return;
    }
    const vec2 corners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(1, 1), vec2(-1, -1), vec2(1, 1), vec2(-1, 1));
    float size = starParams.z;
    vec2 ndc = centre.xy / centre.w + corners[corner] * size / viewport.xy;
    gl_Position = vec4(ndc, 0.5, 1.0);
    screenUV = ndc * 0.5 + 0.5;
    // The star's irradiance spread over its square of pixels.
    float solidAngle = size * size * viewport.z * viewport.z;
    starRadiance = sunIrradiance.rgb * s.z * T * starParams.w / solidAngle;
}
