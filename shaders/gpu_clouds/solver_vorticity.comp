// "vorticity": the curl of the velocity at each cell centre (central differences of the cell-centre
// velocity), and its size.
#include "gpu_clouds/solver_common.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;
#include "common/spread_groups.glsl"

layout(rgba32f) uniform writeonly image3D outputTexture;
layout(rgba32f) readonly uniform image3D inputTexture3D;

void main()
{
    ivec3 size = imageSize(outputTexture);
    ivec3 q = ivec3(SpreadGlobalInvocationID());
    if (!Inside(q, size))
        return;
    vec3 h = CellKm(size);
    const ivec3 X = ivec3(1, 0, 0), Y = ivec3(0, 1, 0), Z = ivec3(0, 0, 1);
    vec3 dx = (CentreVelocity(inputTexture3D, q + X, size) - CentreVelocity(inputTexture3D, q - X, size)) / (2.0 * h.x);
    vec3 dy = (CentreVelocity(inputTexture3D, q + Y, size) - CentreVelocity(inputTexture3D, q - Y, size)) / (2.0 * h.y);
    vec3 dz = (CentreVelocity(inputTexture3D, q + Z, size) - CentreVelocity(inputTexture3D, q - Z, size)) / (2.0 * h.z);
    vec3 curl = vec3(dy.z - dz.y, dz.x - dx.z, dx.y - dy.x);
    imageStore(outputTexture, q, vec4(curl, length(curl)));
}
