// The thread groups of the depth downscale, its aggregate and the clouds' resolve: one row of
// MIXED_RESOLUTION_ROW_GROUP texels of a face each (laid out by clouds/render/mixedresolutioncompositor.cpp
// with kDownscaleRowGroup), numbered with common/face_groups.glsl. The passes read and write several
// textures of 8 or 16 bytes a texel, and their groups come in an order spread over the faces: a group of
// one row touches one stretch of each texture's memory, where a square group of 8 x 8 touched eight rows
// lying a face's width apart (the downscale on one thread of the software rasteriser took 44 ms a frame
// with square groups, 30-34 ms with rows).
#ifndef ORVEL_MIXED_RESOLUTION_ROW_GROUPS_GLSL
#define ORVEL_MIXED_RESOLUTION_ROW_GROUPS_GLSL

#define MIXED_RESOLUTION_ROW_GROUP 64

layout(local_size_x = MIXED_RESOLUTION_ROW_GROUP, local_size_y = 1, local_size_z = 1) in;

// This thread's texel offset within the range of its face, for its group's place (across, down).
uvec2 RowGroupThread(uvec2 group)
{
    return uvec2(group.x * uint(MIXED_RESOLUTION_ROW_GROUP) + gl_LocalInvocationID.x, group.y);
}

#endif
