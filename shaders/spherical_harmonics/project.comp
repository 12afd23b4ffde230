// "project": the partial sums of radiance x basis x solid angle over one 16 x 16 tile of one face of mip 0.
// Each of the 8 x 8 threads takes 2 x 2 texels; the group reduces its threads' sums and writes nine
// records, coefficient by coefficient, at (group index) x 9.
#include "sh_constants.glsl"
#include "../common/cube.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

uniform sampler2DArray cubeFaces;

layout(std430) writeonly buffer shPartialSums
{
    vec4 shPartialSums_data[];
};

shared vec3 sums[64][9];

// The solid angle of the part of a face (at distance 1, coordinates -1..1) from the face centre to (u, v).
float AreaElement(float u, float v)
{
    return atan(u * v, sqrt(u * u + v * v + 1.0));
}

void main()
{
    const int f = int(gl_WorkGroupID.z);
    const uint thread = gl_LocalInvocationIndex;
    vec3 acc[9];
    for (int k = 0; k < 9; ++k)
        acc[k] = vec3(0.0);
    const float texel = 2.0 / float(cubeSize);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
        {
            ivec2 t = ivec2(gl_WorkGroupID.xy) * 16 + ivec2(gl_LocalInvocationID.xy) * 2 + ivec2(i, j);
            if (t.x >= cubeSize || t.y >= cubeSize)
                continue;
            float u0 = float(t.x) * texel - 1.0, u1 = u0 + texel;
            float v0 = float(t.y) * texel - 1.0, v1 = v0 + texel;
            float solidAngle = AreaElement(u0, v0) - AreaElement(u0, v1) - AreaElement(u1, v0) + AreaElement(u1, v1);
            vec3 d = normalize(CubeFaceTexelDirection(f, t, cubeSize));
            vec3 radiance = texelFetch(cubeFaces, ivec3(t, f), 0).rgb;
            float y[9];
            ShBasis(d, y);
            for (int k = 0; k < 9; ++k)
                acc[k] += radiance * (y[k] * solidAngle);
        }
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
    if (thread < 9u)
    {
        uint group = (gl_WorkGroupID.z * uint(groupsX) + gl_WorkGroupID.y) * uint(groupsX) + gl_WorkGroupID.x;
        shPartialSums_data[group * 9u + thread] = vec4(sums[0][thread], 0.0);
    }
}
