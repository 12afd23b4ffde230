// "edge_list" and "edge_list_groups" of the effect "clouds": the work list of the raytrace techniques'
// edge pass (clouds/edge_list_pass.glsl). The amortization blocks of a face start at its range's corner,
// as the raytrace main pass counts them.
#include "clouds/cloud_per_view_constants.glsl"
#define EDGE_LIST_BLOCK_ORIGIN(range) (range).xy
#include "clouds/edge_list_pass.glsl"
