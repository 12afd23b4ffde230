// The transmittance table: for each texel's (r, mu), exp(-optical depth) from r to the top of the
// atmosphere along mu (the ground ignored), 64 samples spaced quadratically from the start.
#include "sky/atmosphere.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
#include "common/spread_groups.glsl"
layout(rgba32f) uniform writeonly image2D outputTexture;

void main()
{
    ivec2 texel = ivec2(SpreadGlobalInvocationID().xy);
    if (texel.x >= TRANSMITTANCE_WIDTH || texel.y >= TRANSMITTANCE_HEIGHT)
        return;
    float r, mu;
    TransmittanceTexelToRMu(texel, r, mu);
    float span = DistanceToTop(r, mu);
    const int steps = 64;
    vec3 depth = vec3(0.0);
    for (int i = 0; i < steps; ++i)
    {
        float a = float(i) / float(steps), b = float(i + 1) / float(steps);
        float t0 = span * a * a, t1 = span * b * b;
        float t = 0.5 * (t0 + t1);
        float ri = sqrt(r * r + t * t + 2.0 * r * mu * t);
        depth += MediumAt(ri - groundRadiusKm).extinction * (t1 - t0);
    }
    imageStore(outputTexture, texel, vec4(exp(-depth), 1.0));
}
