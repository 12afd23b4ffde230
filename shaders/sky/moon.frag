// The moon: a Lambertian sphere lit by the sun, so that its phase shows, seen through the atmosphere.
#include "sky/atmosphere.glsl"
#include "sky/sky_constants.glsl"

noperspective in vec2 screenUV;
out vec4 colour;

const float MOON_ALBEDO = 0.12;

void main()
{
    if (!IsSkyPixel(screenUV))
        discard;
    vec3 d = ViewDirection(screenUV);
    vec3 m = normalize(moonDirection.xyz);
    float radius = max(moonDirection.w, viewport.z * DISC_MIN_PIXELS);
    // The disc's own axes, in units of its radius.
    vec3 e1 = normalize(abs(m.z) < 0.99 ? cross(vec3(0.0, 0.0, 1.0), m) : cross(vec3(0.0, 1.0, 0.0), m));
    vec3 e2 = cross(m, e1);
    vec2 q = vec2(dot(d, e1), dot(d, e2)) / sin(radius);
    float rho2 = dot(q, q);
    if (rho2 > 1.0)
        discard;
    float r0 = groundRadiusKm + max(camera.x, 0.0);
    if (RayHitsGround(r0, m.z))
        discard;
    vec3 normal = q.x * e1 + q.y * e2 - sqrt(1.0 - rho2) * m;
    float lit = max(dot(normal, normalize(sunDirection.xyz)), 0.0);
    // A disc enlarged to a pixel keeps the moon's irradiance.
    float spread = (moonDirection.w / radius) * (moonDirection.w / radius);
    vec3 L = sunIrradiance.rgb * (MOON_ALBEDO / SKY_PI) * lit * spread * SunTransmittance(r0, m.z);
    colour = vec4(L * camera.y, 1.0);
}
