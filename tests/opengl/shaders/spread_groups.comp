// Each thread writes its own number in the dispatch's picture order (x fastest, then y, then z) at the
// place that the spread order gives it, in one row of the result.
layout(local_size_x = 2, local_size_y = 1, local_size_z = 1) in;
#include "common/spread_groups.glsl"
layout(r32f) uniform writeonly image2D resultsOut;
void main()
{
    uvec3 n = gl_NumWorkGroups * gl_WorkGroupSize;
    uvec3 g = gl_GlobalInvocationID;
    uvec3 s = SpreadGlobalInvocationID();
    uint number = g.x + n.x * (g.y + n.y * g.z);
    uint place = s.x + n.x * (s.y + n.y * s.z);
    imageStore(resultsOut, ivec2(int(place), 0), vec4(float(number)));
}
