// "probe": copies a rectangle of one face and level into a float target that the CPU reads back.
#include "sh_constants.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#include "common/spread_groups.glsl"

uniform sampler2D sourceLevel; // the face at the probed level
layout(rgba32f) uniform writeonly image2D probeTarget;

void main()
{
    ivec2 t = ivec2(SpreadGlobalInvocationID().xy);
    if (t.x >= probeRect.z || t.y >= probeRect.w)
        return;
    imageStore(probeTarget, t, texelFetch(sourceLevel, probeRect.xy + t, 0));
}
