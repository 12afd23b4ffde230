#pragma once
// Small float helpers of the cloud renderers, in the forms their shaders use (saturate and the float
// lerp are clouds/keyframes/cloudkeyframer.h's).
#include "clouds/keyframes/shaderrecords.h"

#include <cmath>

namespace orvel::clouds
{
// a (1 - t) + b t.
inline vec3 lerp(const vec3& a, const vec3& b, float t)
{
    return a * (1.0f - t) + b * t;
}

// The component maximum.
inline uint2 max(const uint2& a, const uint2& b)
{
    return uint2(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y);
}

// The nearest whole number, halves away from zero.
inline float NearestInteger(float x)
{
    return x >= 0.0f ? std::floor(x + 0.5f) : std::ceil(x - 0.5f);
}

// The fractional part, x minus its truncation towards zero, plus 1 for a negative x: in [0, 1) except
// at negative whole numbers, which give 1 (the same place for a lookup that wraps).
inline float frac(float x)
{
    float f = x - std::trunc(x);
    if (x < 0.0f)
        f += 1.0f;
    return f;
}

inline vec3 frac(const vec3& v)
{
    return vec3(frac(v.x), frac(v.y), frac(v.z));
}

// A compute pass over the covered faces of a cube in which each face takes exactly the thread groups its
// own texels need: the groups of all faces are numbered in one run, face after face, and dispatched as a
// grid of at least that many groups (wider than the 65535 groups a dimension may hold only by rows).
// entries[k].x is the face of entry k; LayOutFaceGroups writes y = its first group in the run, z = its
// groups across and w = its number of groups, from groupCounts[k] (across, down), and clears the entries
// from count to the list's capacity (a stale entry would take groups); the shaders find their
// face and group with common/face_groups.glsl. A face that takes groups the size of the largest face
// would leave most of them idle, at full cost on a rasteriser that runs every group's code.
struct FaceGroupGrid
{
    uint3 groups;       // the grid to dispatch; all zero when there is no group
    unsigned total = 0; // groups of all faces
};

inline FaceGroupGrid LayOutFaceGroups(uint4* entries, unsigned capacity, unsigned count, const uint2* groupCounts)
{
    FaceGroupGrid grid;
    for (unsigned k = count; k < capacity; ++k)
        entries[k] = uint4(0, 0, 0, 0);
    for (unsigned k = 0; k < count; ++k)
    {
        const unsigned n = groupCounts[k].x * groupCounts[k].y;
        entries[k] = uint4(entries[k].x, grid.total, groupCounts[k].x, n);
        grid.total += n;
    }
    if (grid.total == 0)
        return grid;
    constexpr unsigned kMaxGroups = 65535;
    const unsigned rows = (grid.total + kMaxGroups - 1) / kMaxGroups;
    grid.groups = uint3((grid.total + rows - 1) / rows, rows, 1);
    return grid;
}
} // namespace orvel::clouds
