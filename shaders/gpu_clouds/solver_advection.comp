// "advection": carries a field (inputTexture3D) along the velocity (inputTexture3DB, staggered) over the
// time step, semi-Lagrangian: each texel takes the field's value, interpolated trilinearly, where the air
// now at its cell came from. The velocity advects itself (each face component carried along the velocity
// of its texel's cell) and the properties.
#include "gpu_clouds/solver_common.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;
#include "common/spread_groups.glsl"

layout(rgba32f) uniform writeonly image3D outputTexture;
layout(rgba32f) readonly uniform image3D inputTexture3D;
layout(rgba32f) readonly uniform image3D inputTexture3DB;

void main()
{
    ivec3 size = imageSize(outputTexture);
    ivec3 q = ivec3(SpreadGlobalInvocationID());
    if (!Inside(q, size))
        return;
    vec3 u = CentreVelocity(inputTexture3DB, q, size);
    vec3 from = vec3(q) - timeStepSeconds * u / CellKm(size);
    imageStore(outputTexture, q, SampleCells(inputTexture3D, from, size));
}
