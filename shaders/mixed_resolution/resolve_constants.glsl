// The constant record of the resolve pass of "mixed_resolution" (CloudResolveConstants in
// clouds/render/mixedresolutioncompositor.h).
#ifndef ORVEL_MIXED_RESOLUTION_RESOLVE_CONSTANTS_GLSL
#define ORVEL_MIXED_RESOLUTION_RESOLVE_CONSTANTS_GLSL

layout(std140, binding = 16) uniform CloudResolveConstants
{
    uvec4 resolveFaces[8];     // entry k: (face, first group, groups across, groups) (common/face_groups.glsl)
    uvec4 resolveRanges[8];    // per face: the low-resolution texels (x0, y0, x1, y1) resolved this frame
    uvec4 historyRanges[8];    // per face: the low-resolution texels the history holds from the last frame
    uvec4 amortization;        // (scale x, scale y, offset x, offset y) of the texels the main pass drew
    uint historyScale;         // history cells per low-resolution texel, each way (1, 2 or 4)
    int temporalSequence;      // this frame's place in the sub-texel sequence; -1: rays through the centres
    float sampleWeight;        // the weight of a new sample in its cell
    uint resetHistory;         // 1: the history holds nothing yet (a new view, or a cut)
    uint edgePass;             // 1: the cloud renderer's edge pass drew the texels flagged in the update texture
    uint resolveReserved0;
    uint resolveReserved1;
    uint resolveReserved2;
};

#endif
