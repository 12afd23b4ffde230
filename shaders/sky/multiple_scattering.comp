// The multiple-scattering table: for each texel's altitude and sun (muS from -1 to 1), the isotropic
// source psi_ms = L2 / (1 - f_ms) per unit scattering coefficient (sky/multiple_scattering.glsl); rgb
// psi_ms, a 1.
#include "sky/multiple_scattering.glsl"

layout(local_size_x = 8, local_size_y = 8) in;
#include "common/spread_groups.glsl"
layout(rgba32f) uniform writeonly image2D outputTexture;

void main()
{
    ivec2 texel = ivec2(SpreadGlobalInvocationID().xy);
    if (texel.x >= MULTIPLE_SCATTERING_SIZE || texel.y >= MULTIPLE_SCATTERING_SIZE)
        return;
    float muS = -1.0 + 2.0 * float(texel.x) / float(MULTIPLE_SCATTERING_SIZE - 1);
    float r = groundRadiusKm + (topRadiusKm - groundRadiusKm) * float(texel.y) / float(MULTIPLE_SCATTERING_SIZE - 1);
    r = clamp(r, groundRadiusKm + 1e-3, topRadiusKm - 1e-3);
    vec3 secondOrder, transfer;
    ComputeMultipleScattering(r, muS, secondOrder, transfer);
    imageStore(outputTexture, texel, vec4(secondOrder / (1.0 - transfer), 1.0));
}
