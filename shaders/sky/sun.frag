// The sun's disc: limb-darkened, its irradiance transmitted to the camera, spread over a larger disc
// (same total) when the real one is smaller than a pixel.
#include "sky/atmosphere.glsl"
#include "sky/sky_constants.glsl"

noperspective in vec2 screenUV;
out vec4 colour;

const float LIMB_DARKENING = 0.6;

void main()
{
    if (!IsSkyPixel(screenUV))
        discard;
    vec3 d = ViewDirection(screenUV);
    vec3 s = normalize(sunDirection.xyz);
    float radius = max(sunDirection.w, viewport.z * DISC_MIN_PIXELS);
    // The angle from the disc's centre by its chord: acos of a dot product near 1 loses it.
    float theta = 2.0 * asin(clamp(0.5 * length(d - s), 0.0, 1.0));
    if (theta > radius)
        discard;
    float r0 = groundRadiusKm + max(camera.x, 0.0);
    if (RayHitsGround(r0, s.z))
        discard;
    float solidAngle = 2.0 * SKY_PI * (1.0 - cos(radius));
    float mu = sqrt(max(0.0, 1.0 - (theta / radius) * (theta / radius)));
    float limb = (1.0 - LIMB_DARKENING * (1.0 - mu)) / (1.0 - LIMB_DARKENING / 3.0);
    vec3 L = sunIrradiance.rgb * SunTransmittance(r0, s.z) * limb / solidAngle;
    colour = vec4(L * camera.y, 1.0);
}
