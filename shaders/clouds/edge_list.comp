// "edge_list" of the effect "clouds": the work list of the edge pass. Run over the covered cube-face
// ranges in the groups of the edge pass's old full scan (common/face_groups.glsl), it appends each texel
// whose depth changed this frame or that came into view (update texture x), except the one of each
// amortization block that the main pass draws this frame, to edgeList and counts it in edgeListCount.
// The counter starts each frame at zero (the CPU writes it). One fetch of the update texture per texel.
//
// With EDGE_LIST_GROUPS defined ("edge_list_groups"), one thread instead turns the count into the edge
// pass's group counts: ceil(count / 64) groups, in rows of at most 65535 when there are more.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#ifndef EDGE_LIST_GROUPS
#define EDGE_LIST_GROUPS 0
#endif

#include "clouds/cloud_per_view_constants.glsl"
#define EDGE_LIST_ACCESS
#include "clouds/edge_list.glsl"
#define FACE_GROUP_ENTRIES activeFaces
#define FACE_GROUP_COUNT 6
#include "common/face_groups.glsl"

uniform sampler2DArray updateTexture;

void main()
{
#if EDGE_LIST_GROUPS
    if (gl_LocalInvocationIndex != 0u)
        return;
    uint groups = (EdgeListLength() + EDGE_LIST_GROUP_SIZE - 1u) / EDGE_LIST_GROUP_SIZE;
    const uint maxGroups = 65535u;
    uint rows = max((groups + maxGroups - 1u) / maxGroups, 1u);
    edgeListGroups = uvec3((groups + rows - 1u) / rows, rows, 1u);
#else
    uint k;
    uvec2 group;
    if (!FindFaceGroup(k, group))
        return;
    uint face = activeFaces[k].x;
    uvec4 range = faceRanges[face];
    uvec2 texel = range.xy + FaceGroupThread(group);
    if (any(greaterThanEqual(texel, range.zw)))
        return;
    // The main pass draws this one now.
    uvec2 scale = max(amortizationScale.xy, uvec2(1u));
    if (all(equal((texel - range.xy) % scale, amortizationOffset.xy % scale)))
        return;
    if (texelFetch(updateTexture, ivec3(ivec2(texel), int(face)), 0).x < 0.5)
        return;
    uint i = atomicAdd(edgeListCount, 1u);
    if (i < uint(edgeList_data.length()))
        edgeList_data[i] = PackEdgeTexel(texel, face);
#endif
}
