// "sum": one group adds the projection pass's partial sums into the sixteen coefficient records. Records
// of the computed bands carry w = 35; the others are written invalid (w = 0).
#include "sh_constants.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

layout(std430) readonly buffer shPartialSums
{
    vec4 shPartialSums_data[];
};
layout(std430) writeonly buffer shRecords
{
    vec4 shRecords_data[];
};

shared vec3 sums[64][9];

void main()
{
    const uint thread = gl_LocalInvocationIndex;
    vec3 acc[9];
    for (int k = 0; k < 9; ++k)
        acc[k] = vec3(0.0);
    for (uint g = thread; g < uint(groupCount); g += 64u)
        for (int k = 0; k < 9; ++k)
            acc[k] += shPartialSums_data[g * 9u + uint(k)].xyz;
    for (int k = 0; k < 9; ++k)
        sums[thread][k] = acc[k];
    barrier();
    for (uint stride = 32u; stride > 0u; stride >>= 1u)
    {
        if (thread < stride)
            for (int k = 0; k < 9; ++k)
                sums[thread][k] += sums[thread + stride][k];
        barrier();
    }
    if (thread < 16u)
    {
        int computed = clamp(bands, 1, 3);
        if (int(thread) < computed * computed)
            shRecords_data[thread] = vec4(sums[0][thread], 35.0);
        else
            shRecords_data[thread] = vec4(0.0);
    }
}
