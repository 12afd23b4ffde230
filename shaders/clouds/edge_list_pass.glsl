// The body of an "edge_list" pass (clouds/edge_list.comp, clouds_2d/edge_list.comp): over the covered
// cube-face ranges in the groups of common/face_groups.glsl, each texel whose depth changed this frame or
// that came into view (update texture x at least one half), except the one of its amortization block
// that the main pass draws this frame, is appended to edgeList and counted in edgeListCount. One fetch of
// the update texture per texel. With EDGE_LIST_GROUPS, one thread instead turns the count into the group
// counts of the pass that reads the list: ceil(count / 64) groups, in rows of at most 65535.
//
// Before including, declare the record with faceRanges, activeFaces, amortizationScale and
// amortizationOffset, and define EDGE_LIST_BLOCK_ORIGIN(range) as the corner the amortization blocks of a
// face are counted from: the range's corner for the volumetric clouds, texel (0, 0) for the 2D layer.
#ifndef ORVEL_EDGE_LIST_PASS_GLSL
#define ORVEL_EDGE_LIST_PASS_GLSL

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#ifndef EDGE_LIST_GROUPS
#define EDGE_LIST_GROUPS 0
#endif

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
    if (all(equal((texel - EDGE_LIST_BLOCK_ORIGIN(range)) % scale, amortizationOffset.xy % scale)))
        return;
    if (texelFetch(updateTexture, ivec3(ivec2(texel), int(face)), 0).x < 0.5)
        return;
    uint i = atomicAdd(edgeListCount, 1u);
    if (i < uint(edgeList_data.length()))
        edgeList_data[i] = PackEdgeTexel(texel, face);
#endif
}

#endif
