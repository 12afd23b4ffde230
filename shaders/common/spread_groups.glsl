// The order in which a compute pass's thread groups take their part of the grid.
//
// The software rasteriser hands each of its threads one run of consecutive groups (the groups divided by
// the threads), so groups numbered in the order of the picture give one thread the sky and another the
// ground, and the slowest run holds up the whole pass (the cloud march on 8 threads ran at 3.5 times its one
// thread's speed, the same work as 8 single-threaded copies at once did in an eighth of the time). The
// group numbers are dealt out instead over SPREAD_COLUMNS combs, each running through the whole grid: the
// group of number j takes place j' in comb j' % SPREAD_COLUMNS, so that a run of numbers takes a few whole
// combs, a sample of every part of the picture. The columns are a prime, so that no comb follows one column
// of a grid of a usual width (a cube face of 512 texels is 64 groups across). Each group computes what it
// did before; only which group number does it changes.
#ifndef ORVEL_SPREAD_GROUPS_GLSL
#define ORVEL_SPREAD_GROUPS_GLSL

const uint SPREAD_COLUMNS = 61u;

// The place in a grid of n groups of the group numbered id: a one-to-one map of [0, n) onto itself.
uint SpreadGroupIndex(uint id, uint n)
{
    uint q = n / SPREAD_COLUMNS, r = n % SPREAD_COLUMNS;
    uint column, row;
    if (id < r * (q + 1u))
    {
        column = id / (q + 1u);
        row = id % (q + 1u);
    }
    else
    {
        uint rest = id - r * (q + 1u);
        column = r + rest / max(q, 1u);
        row = rest % max(q, 1u);
    }
    return row * SPREAD_COLUMNS + column;
}

// This group's place in the dispatched grid, spread as above: use it in place of gl_WorkGroupID.
uvec3 SpreadWorkGroupID()
{
    uvec3 n = gl_NumWorkGroups;
    uint id = gl_WorkGroupID.x + n.x * (gl_WorkGroupID.y + n.y * gl_WorkGroupID.z);
    uint s = SpreadGroupIndex(id, n.x * n.y * n.z);
    return uvec3(s % n.x, (s / n.x) % n.y, s / (n.x * n.y));
}

// This thread's place in the whole grid, spread as above: use it in place of gl_GlobalInvocationID. (A
// macro: the group's size is known only after the shader's layout, which may follow this file.)
#define SpreadGlobalInvocationID() (SpreadWorkGroupID() * gl_WorkGroupSize + gl_LocalInvocationID)

#endif
