// The constant record of the effect "mixed_resolution" (MixedResolutionConstants in
// clouds/render/mixedresolutioncompositor.h). Matrices: cubeInvViewProj is uploaded as the C++ side computes it
// (apply as M * v); viewProj and viewProj2 are uploaded transposed (apply as v * M).
#ifndef ORVEL_MIXED_RESOLUTION_CONSTANTS_GLSL
#define ORVEL_MIXED_RESOLUTION_CONSTANTS_GLSL

layout(std140, binding = 11) uniform MixedResolutionConstants
{
    uvec4 activeFaces[8];          // entry k: (face, first group, groups across, groups) of the k-th face to update (common/face_groups.glsl)
    uvec4 drawRanges[8];           // per face: texels (x0, y0, x1, y1) to update, x1 and y1 exclusive
    uvec4 integerFrustumRanges[8]; // per face: texels the view covers this frame
    mat4 cubeInvViewProj[6];       // per face: clip position to world direction
    mat4 mixedResolutionReserved0[2];
    mat4 viewProj;  // centred view-projection of the view (eye 1 with two eyes)
    mat4 viewProj2; // the same of the second eye
    mat4 mixedResolutionReserved1;
    vec4 sampleExtent;             // (-e, -e, e, e): texels whose clip position lies inside are sampled
    vec4 depthToLinFadeDistParams; // depth to distance / maximum distance (DepthToFadeDistance)
    vec4 viewVector;               // the view's scale and offset within its target
    uvec2 sourceResolution;        // the depth texture's width and length
    uvec2 viewportSize;            // the viewport's width and height in pixels
    uvec2 targetResolution;        // the side of the cube faces
    uvec2 mixedResolutionReserved2;
    uvec2 scale;
    vec2 samplingRange;                   // width of a texel's footprint in clip units of the wider field of view
    vec4 viewportToTexRegionScaleBias[2]; // per eye: ((x + 0.5) / W, (y + 0.5) / L, w / W, h / L), y from the top
    vec2 jitterOffset;                    // this frame's offset of the sparse sampling grid, in grid cells
    float cloudDepthTemporalAlpha;        // how fast a texel's depth range shrinks toward new samples
    float mixedResolutionReserved3;
    float thresholdDepth;    // depth at the cloud threshold distance: no depth counts as nearer
    float thresholdFraction; // that distance over the maximum distance
};

#endif
