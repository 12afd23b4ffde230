// The main channel: 2^numSegmentsExponent (128) segments from the strike's start to its end, written into
// records 0 to 128 of the level-0 buffer (record 129 repeats the end). One work group.
#include "lightning/fractal.glsl"

layout(local_size_x = 128) in;

shared vec3 points[129];

void main()
{
    uint i = gl_LocalInvocationID.x;
    const int n = 128;
    if (i == 0u)
    {
        points[0] = startPos;
        points[n] = endPos;
    }
    barrier();
    vec3 d = endPos - startPos;
    float len = length(d);
    vec3 axis = len > 0.0 ? d / len : vec3(0.0, 0.0, -1.0);
    vec3 p, q;
    Across(axis, p, q);
    for (int step = n / 2; step >= 1; step /= 2)
    {
        if (int(i) < n / (2 * step))
        {
            int m = (2 * int(i) + 1) * step;
            vec3 r = Random(0u, uint(m), randomSeed);
            float amplitude = roughness * len * float(2 * step) / float(n);
            points[m] = 0.5 * (points[m - step] + points[m + step]) + (r.x * p + r.y * q) * amplitude +
                        axis * (0.25 * r.z * amplitude);
        }
        barrier();
    }
    for (uint k = i; k <= uint(n) + 1u; k += 128u)
    {
        uint j = min(k, uint(n));
        float u = float(j) / float(n);
        verticesRW_data[k].position = vec4(points[j], 1.0 - 0.3 * u);
        verticesRW_data[k].texCoords = vec4(u, 1.0, u, 0.0);
    }
}
