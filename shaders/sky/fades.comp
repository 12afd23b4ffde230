// The fade textures of a view: one invocation per elevation marches out from the camera along the path at
// right angles to the sun's azimuth and writes every distance column (layout in common/sky_textures.glsl).
// Paths run on through the ground: they lead to points in front of it.
#include "sky/atmosphere.glsl"
#include "sky/sky_constants.glsl"

layout(local_size_x = 8) in;
#include "common/spread_groups.glsl"
layout(rgba32f) uniform writeonly image2D lossOutput;
layout(rgba32f) uniform writeonly image2D inscatterOutput;
layout(rgba32f) uniform writeonly image2D skylightOutput;

const int SUBSTEPS = 3;

void main()
{
    int y = int(SpreadGlobalInvocationID().x);
    int distances = tableSize.x, elevations = tableSize.y;
    if (y >= elevations)
        return;
    float v = float(y) / float(max(elevations - 1, 1));
    float elevation = v >= 0.5 ? (2.0 * v - 1.0) * (2.0 * v - 1.0) * 0.5 * SKY_PI
                               : -(1.0 - 2.0 * v) * (1.0 - 2.0 * v) * 0.5 * SKY_PI;
    vec3 dir = vec3(0.0, cos(elevation), sin(elevation));
    float sunZ = clamp(sunDirection.z, -1.0, 1.0);
    vec3 s = vec3(sqrt(max(0.0, 1.0 - sunZ * sunZ)), 0.0, sunZ);
    float r0 = groundRadiusKm + max(camera.x, 0.0);
    float start, end;
    bool inside = AirSpan(r0, dir.z, start, end);
    vec3 T = vec3(1.0), rayleigh = vec3(0.0), multiple = vec3(0.0);
    float mie = 0.0;
    float previous = 0.0;
    for (int x = 0; x < distances; ++x)
    {
        float f = float(x) / float(max(distances - 1, 1));
        float d = camera.z * f * f;
        // Only the part inside the atmosphere gathers anything.
        float a = clamp(previous, start, end), b = inside ? clamp(d, start, end) : a;
        float dt = (b - a) / float(SUBSTEPS);
        for (int k = 0; k < SUBSTEPS && dt > 0.0; ++k)
        {
            float t = a + (float(k) + 0.5) * dt;
            vec3 p = vec3(dir.xy * t, r0 + dir.z * t);
            float rx = length(p);
            float muS = dot(p, s) / rx;
            Medium m = MediumAt(rx - groundRadiusKm);
            vec3 segmentT = exp(-m.extinction * dt);
            vec3 F = T * SegmentFactor(m.extinction, dt, segmentT);
            vec3 sun = SunTransmittance(rx, muS);
            rayleigh += sun * m.rayleigh * F;
            mie += sun.r * m.mie * F.r;
            multiple += MultipleScatteringPsi(rx, muS) * (m.rayleigh + m.mie) * F;
            T *= segmentT;
        }
        previous = d;
        ivec2 texel = ivec2(x, y);
        imageStore(lossOutput, texel, vec4(T, dot(T, vec3(1.0 / 3.0))));
        imageStore(inscatterOutput, texel, vec4(rayleigh * sunIrradiance.rgb, mie * sunIrradiance.r));
        imageStore(skylightOutput, texel, vec4(multiple * sunIrradiance.rgb, 1.0));
    }
}
