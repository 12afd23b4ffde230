// One level of branches: work group b writes branch b (33 records from 33 b) of this level's buffer. Branch b
// is child b % numBranches of parent b / numBranches in the level above ("vertices": the main channel's
// 129 points for level 1, else 33-record branches); the children of a parent root branchInterval parent
// segments apart, leave it at branchAngle in a random direction, and run for up to strikeLength.
#include "lightning/fractal.glsl"

layout(local_size_x = 32) in;

layout(std430) readonly buffer vertices
{
    LightningVertex vertices_data[];
};

shared vec3 points[33];

void main()
{
    uint b = gl_WorkGroupID.x;
    uint i = gl_LocalInvocationID.x;
    const int n = 32;
    int branches = max(numBranches, 1);
    int parent = int(b) / branches, child = int(b) % branches;
    int parentBase = level <= 1 ? 0 : LIGHTNING_BRANCH_RECORDS * parent;
    int parentSegments = level <= 1 ? 128 : 32;
    int interval = max(branchInterval, 1);
    int root = clamp(child * interval + max(interval / 2, 1), 0, parentSegments - 1);
    LightningVertex from = vertices_data[parentBase + root];
    vec3 next = vertices_data[parentBase + root + 1].position.xyz;

    // The branch leaves its parent's direction at branchAngle, turned about it at random.
    vec3 tangent = next - from.position.xyz;
    tangent = dot(tangent, tangent) > 0.0 ? normalize(tangent) : vec3(0.0, 0.0, -1.0);
    vec3 p, q;
    Across(tangent, p, q);
    vec3 r = Random(1u + b, 0u, randomSeed);
    float turn = 3.14159265 * r.x;
    vec3 dir = cos(branchAngle) * tangent + sin(branchAngle) * (cos(turn) * p + sin(turn) * q);
    float len = strikeLength * (0.6 + 0.4 * abs(r.y));
    if (i == 0u)
    {
        points[0] = from.position.xyz;
        points[n] = from.position.xyz + dir * len;
    }
    barrier();
    vec3 a, c;
    Across(dir, a, c);
    for (int step = n / 2; step >= 1; step /= 2)
    {
        if (int(i) < n / (2 * step))
        {
            int m = (2 * int(i) + 1) * step;
            vec3 s = Random(1u + b, uint(m), randomSeed);
            float amplitude = roughness * len * float(2 * step) / float(n);
            points[m] = 0.5 * (points[m - step] + points[m + step]) + (s.x * a + s.y * c) * amplitude +
                        dir * (0.25 * s.z * amplitude);
        }
        barrier();
    }
    // How much of the main channel's length the branch adds to the time the strike takes to reach its tip.
    float mainLength = strikeLength * exp2(float(level));
    float reach = mainLength > 0.0 ? len / mainLength : 0.0;
    for (uint k = i; k <= uint(n); k += 32u)
    {
        float u = float(k) / float(n);
        LightningVertex v;
        v.position = vec4(points[k], 1.0 - 0.5 * u);
        v.texCoords = vec4(u, from.texCoords.y * 0.5 * (1.0 - 0.6 * u), from.texCoords.z + u * reach, 0.0);
        verticesRW_data[uint(LIGHTNING_BRANCH_RECORDS) * b + k] = v;
    }
}
