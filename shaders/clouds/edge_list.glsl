// The edge pass's work list (BaseCloudRenderer::Render): the texels of the covered cube-face ranges that
// the edge pass draws this frame, one 32-bit entry each, x | y << 14 | face << 28, in no particular order;
// and beside it the group counts of the edge pass's indirect dispatch (x, y, z) and the number of entries.
// "edge_list" (clouds/edge_list.comp) fills both; the edge techniques of clouds/raytrace.comp read them.
#ifndef ORVEL_EDGE_LIST_GLSL
#define ORVEL_EDGE_LIST_GLSL

#include "common/spread_groups.glsl"

#ifndef EDGE_LIST_ACCESS
#define EDGE_LIST_ACCESS readonly
#endif

layout(std430) EDGE_LIST_ACCESS buffer edgeList
{
    uint edgeList_data[];
};
layout(std430) EDGE_LIST_ACCESS buffer edgeListArgs
{
    uvec3 edgeListGroups; // the edge pass's group counts
    uint edgeListCount;   // entries appended (may exceed the list's length; those beyond it were dropped)
};

// Threads of one edge-pass group: the raytrace shaders' 8 x 8.
const uint EDGE_LIST_GROUP_SIZE = 64u;

uint PackEdgeTexel(uvec2 texel, uint face)
{
    return (texel.x & 0x3fffu) | ((texel.y & 0x3fffu) << 14) | (face << 28);
}

// (x, y, face) of an entry.
uvec3 UnpackEdgeTexel(uint entry)
{
    return uvec3(entry & 0x3fffu, (entry >> 14) & 0x3fffu, entry >> 28);
}

// The entries the list holds.
uint EdgeListLength()
{
    return min(edgeListCount, uint(edgeList_data.length()));
}

// This thread's entry in a dispatch of the group counts edgeListGroups (rows of groups when there are more
// than one row can hold).
uint EdgeListIndex()
{
    return SpreadGroupIndex(gl_WorkGroupID.x + gl_WorkGroupID.y * gl_NumWorkGroups.x,
                            gl_NumWorkGroups.x * gl_NumWorkGroups.y) * EDGE_LIST_GROUP_SIZE +
           gl_LocalInvocationIndex;
}

#endif
