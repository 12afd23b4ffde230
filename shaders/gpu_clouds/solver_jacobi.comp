// "jacobi": the pressure of the projection, by Jacobi iterations of the Poisson equation
// laplacian(p) = div(u) on the cells (walls: no flow through them, so p does not change across them).
// Iteration: p' = mix(p, (sum over the six neighbours of p_n / h_n^2 - jacobiWeightB div) / sum(2 / h_n^2),
// jacobiWeightA). Pass "clear" (CLEAR 1) writes zero instead: the still field the iterations start from
// (and, on a reset, the still air of the velocity).
#include "gpu_clouds/solver_common.glsl"

#ifndef CLEAR
#define CLEAR 0
#endif

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;
#include "common/spread_groups.glsl"

layout(rgba32f) uniform writeonly image3D outputTexture;
#if !CLEAR
layout(rgba32f) readonly uniform image3D inputTexture3D;  // pressure
layout(rgba32f) readonly uniform image3D inputTexture3DB; // divergence

float Pressure(ivec3 q, ivec3 size)
{
    return imageLoad(inputTexture3D, GridCell(q, size)).x;
}
#endif

void main()
{
    ivec3 size = imageSize(outputTexture);
    ivec3 q = ivec3(SpreadGlobalInvocationID());
    if (!Inside(q, size))
        return;
#if CLEAR
    imageStore(outputTexture, q, vec4(0.0));
#else
    vec3 h = CellKm(size);
    vec3 w = 1.0 / (h * h);
    float sum = w.x * (Pressure(q + ivec3(1, 0, 0), size) + Pressure(q - ivec3(1, 0, 0), size)) +
                w.y * (Pressure(q + ivec3(0, 1, 0), size) + Pressure(q - ivec3(0, 1, 0), size)) +
                w.z * (Pressure(q + ivec3(0, 0, 1), size) + Pressure(q - ivec3(0, 0, 1), size));
    float divergence = imageLoad(inputTexture3DB, q).x;
    float jacobi = (sum - jacobiWeightB * divergence) / (2.0 * (w.x + w.y + w.z));
    float p = imageLoad(inputTexture3D, q).x;
    imageStore(outputTexture, q, vec4(mix(p, jacobi, jacobiWeightA), 0.0, 0.0, 0.0));
#endif
}
