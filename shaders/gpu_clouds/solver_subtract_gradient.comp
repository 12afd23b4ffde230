// "subtract_gradient": the projection's last part: each face velocity loses the pressure gradient across
// its face (inputTexture3DB the pressure), which leaves the flow as free of divergence as the Jacobi
// iterations solved it. The result keeps within kMaxSpeed, like the forces.
#include "gpu_clouds/solver_common.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;
#include "common/spread_groups.glsl"

layout(rgba32f) uniform writeonly image3D outputTexture;
layout(rgba32f) readonly uniform image3D inputTexture3D;
layout(rgba32f) readonly uniform image3D inputTexture3DB;

float Pressure(ivec3 q, ivec3 size)
{
    return imageLoad(inputTexture3DB, GridCell(q, size)).x;
}

void main()
{
    ivec3 size = imageSize(outputTexture);
    ivec3 q = ivec3(SpreadGlobalInvocationID());
    if (!Inside(q, size))
        return;
    vec3 h = CellKm(size);
    vec4 v = FaceVelocity(inputTexture3D, q, size);
    float p = Pressure(q, size);
    vec3 gradient = vec3(Pressure(q + ivec3(1, 0, 0), size) - p, Pressure(q + ivec3(0, 1, 0), size) - p,
                         Pressure(q + ivec3(0, 0, 1), size) - p) /
                    h;
    v.xyz = clamp(v.xyz - gradient, vec3(-kMaxSpeed), vec3(kMaxSpeed));
    imageStore(outputTexture, q, WithoutWallFaces(v, q, size));
}
