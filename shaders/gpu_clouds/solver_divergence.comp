// "divergence": the net outflow of each cell per unit volume and time, from its six faces.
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
    vec3 upper = FaceVelocity(inputTexture3D, q, size).xyz;
    float divergence = (upper.x - FaceVelocity(inputTexture3D, q - ivec3(1, 0, 0), size).x) / h.x +
                       (upper.y - FaceVelocity(inputTexture3D, q - ivec3(0, 1, 0), size).y) / h.y +
                       (upper.z - FaceVelocity(inputTexture3D, q - ivec3(0, 0, 1), size).z) / h.z;
    imageStore(outputTexture, q, vec4(divergence, 0.0, 0.0, 0.0));
}
