// "vorticity_field": the unit vector N up the gradient of the vorticity's size (towards the cores of
// the vortices), and the gradient's size.
#include "gpu_clouds/solver_common.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;
#include "common/spread_groups.glsl"

layout(rgba32f) uniform writeonly image3D outputTexture;
layout(rgba32f) readonly uniform image3D inputTexture3D;

float VorticitySize(ivec3 q, ivec3 size)
{
    return imageLoad(inputTexture3D, GridCell(q, size)).w;
}

void main()
{
    ivec3 size = imageSize(outputTexture);
    ivec3 q = ivec3(SpreadGlobalInvocationID());
    if (!Inside(q, size))
        return;
    vec3 h = CellKm(size);
    const ivec3 X = ivec3(1, 0, 0), Y = ivec3(0, 1, 0), Z = ivec3(0, 0, 1);
    vec3 gradient = vec3(VorticitySize(q + X, size) - VorticitySize(q - X, size),
                         VorticitySize(q + Y, size) - VorticitySize(q - Y, size),
                         VorticitySize(q + Z, size) - VorticitySize(q - Z, size)) /
                    (2.0 * h);
    float magnitude = length(gradient);
    vec3 n = magnitude > 1e-12 ? gradient / magnitude : vec3(0.0);
    imageStore(outputTexture, q, vec4(n, magnitude));
}
