// "diffusion": the viscosity of the air, one of kDiffusionPasses explicit sub-steps that together span
// the time step. The eddy viscosity is viscosityTerm x (cell width)^2 per second, the mixing of the
// eddies too small for the grid; each sub-step takes at most a stable, non-oscillating share of it, so
// long steps smooth fully instead of overshooting.
#include "gpu_clouds/solver_common.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;
#include "common/spread_groups.glsl"

layout(rgba32f) uniform writeonly image3D outputTexture;
layout(rgba32f) readonly uniform image3D inputTexture3D;

const int kDiffusionPasses = 12; // SimulationStep runs this many

vec3 Velocity(ivec3 q, ivec3 size)
{
    return FaceVelocity(inputTexture3D, q, size).xyz;
}

void main()
{
    ivec3 size = imageSize(outputTexture);
    ivec3 q = ivec3(SpreadGlobalInvocationID());
    if (!Inside(q, size))
        return;
    vec3 h = CellKm(size);
    float viscosity = max(viscosityTerm, 0.0) * h.x * h.x;
    vec3 a = viscosity * timeStepSeconds / float(kDiffusionPasses) / (h * h);
    float centre = 2.0 * (a.x + a.y + a.z);
    if (centre > 0.9)
        a *= 0.9 / centre;
    vec4 v = FaceVelocity(inputTexture3D, q, size);
    const ivec3 X = ivec3(1, 0, 0), Y = ivec3(0, 1, 0), Z = ivec3(0, 0, 1);
    vec3 change = a.x * (Velocity(q + X, size) + Velocity(q - X, size) - 2.0 * v.xyz) +
                  a.y * (Velocity(q + Y, size) + Velocity(q - Y, size) - 2.0 * v.xyz) +
                  a.z * (Velocity(q + Z, size) + Velocity(q - Z, size) - 2.0 * v.xyz);
    imageStore(outputTexture, q, WithoutWallFaces(vec4(v.xyz + change, v.w), q, size));
}
