// The thread groups of a compute pass over the covered faces of a cube, each face in the groups its own
// texels need (LayOutFaceGroups in clouds/render/cloudrendermaths.h): the groups are numbered in one run,
// face after face, over a dispatched grid of at least that many; entry k of the face list is (face, first
// group, groups across, groups). Before including, define FACE_GROUP_ENTRIES as the face list and
// FACE_GROUP_COUNT as its length.
#ifndef ORVEL_FACE_GROUPS_GLSL
#define ORVEL_FACE_GROUPS_GLSL

#include "common/spread_groups.glsl"

// The entry of this thread's group and the group's place (across, down) within its face; false for a
// group past the last face's. The groups are taken in the spread order of common/spread_groups.glsl.
bool FindFaceGroup(out uint entry, out uvec2 group)
{
    uint id = SpreadGroupIndex(gl_WorkGroupID.x + gl_WorkGroupID.y * gl_NumWorkGroups.x,
                               gl_NumWorkGroups.x * gl_NumWorkGroups.y);
    entry = 0u;
    for (uint i = 1u; i < uint(FACE_GROUP_COUNT); ++i)
        if (FACE_GROUP_ENTRIES[i].w > 0u && id >= FACE_GROUP_ENTRIES[i].y)
            entry = i;
    uvec4 e = FACE_GROUP_ENTRIES[entry];
    uint local = id - e.y;
    uint across = max(e.z, 1u);
    group = uvec2(local % across, local / across);
    return local < e.w;
}

// This thread's texel offset within the covered range of its face, for groups of 8 x 8 threads.
uvec2 FaceGroupThread(uvec2 group)
{
    return group * 8u + gl_LocalInvocationID.xy;
}

// The same, with the group's threads taken as eight blocks of 4 x 2 texels instead of eight rows. The
// software rasteriser runs a group's threads 8 at a time in the order of their index, and a loop as many
// times as the most of those 8 need: a block of 4 x 2 texels spans half the width of a row of 8 and meets
// fewer cloud edges, so its rays' marches differ less (the cloud march takes 3 to 4% less time so).
uvec2 FaceGroupThreadInBlocks(uvec2 group)
{
    uint index = gl_LocalInvocationIndex, lane = index % 8u, block = index / 8u;
    return group * 8u + uvec2((block % 2u) * 4u + lane % 4u, (block / 2u) * 2u + lane / 4u);
}

#endif
