// "edge_list" and "edge_list_groups" of the effect "orvel_clouds_2d": the work list of the 2D layer's edge
// pass (clouds/edge_list_pass.glsl). The layer's amortization blocks start at texel (0, 0) of each face.
#include "clouds_2d/cloud_2d_constants.glsl"
#define EDGE_LIST_BLOCK_ORIGIN(range) uvec2(0u)
#include "clouds/edge_list_pass.glsl"
