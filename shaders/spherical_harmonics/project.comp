// "project": the partial sums of radiance x basis x solid angle over part of one face of mip 0. Group
// (g, 0, f) of 64 threads walks texels g x 64 + thread, then every groupsX x 64 texels on, of face f; the
// group reduces its threads' sums once and writes nine records, coefficient by coefficient, at
// (f x groupsX + g) x 9. Few groups with long walks keep the reductions (and their barriers) few.
#include "sh_constants.glsl"
#include "../common/cube.glsl"

layout(local_size_x = 64, local_size_y = 1, local_size_z = 1) in;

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
    const int texels = cubeSize * cubeSize;
    const int stride = groupsX * 64;
    for (int i = int(gl_WorkGroupID.x) * 64 + int(thread); i < texels; i += stride)
    {
        ivec2 t = ivec2(i % cubeSize, i / cubeSize);
        float u0 = float(t.x) * texel - 1.0, u1 = u0 + texel;
        float v0 = float(t.y) * texel - 1.0, v1 = v0 + texel;
        float solidAngle = AreaElement(u0, v0) - AreaElement(u0, v1) - AreaElement(u1, v0) + AreaElement(u1, v1);
        vec3 d = normalize(CubeFaceTexelDirection(f, t, cubeSize));
        vec3 radiance = texelFetch(cubeFaces, ivec3(t, f), 0).rgb * solidAngle;
        float y[9];
        ShBasis(d, y);
        for (int k = 0; k < 9; ++k)
            acc[k] += radiance * y[k];
    }
    for (int k = 0; k < 9; ++k)
        sums[thread][k] = acc[k];
    barrier();
    for (uint s = 32u; s > 0u; s >>= 1u)
    {
        if (thread < s)
            for (int k = 0; k < 9; ++k)
                sums[thread][k] += sums[thread + s][k];
        barrier();
    }
    if (thread < 9u)
    {
        uint group = gl_WorkGroupID.z * uint(groupsX) + gl_WorkGroupID.x;
        shPartialSums_data[group * 9u + thread] = vec4(sums[0][thread], 0.0);
    }
}
