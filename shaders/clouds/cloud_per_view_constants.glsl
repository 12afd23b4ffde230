// The per-view and per-pass record of the effect "clouds" (CloudPerViewConstants in
// clouds/render/basecloudrenderer.h).
#ifndef ORVEL_CLOUD_PER_VIEW_CONSTANTS_GLSL
#define ORVEL_CLOUD_PER_VIEW_CONSTANTS_GLSL

layout(std140, binding = 13) uniform CloudPerViewConstants
{
    uvec4 faceRanges[6];       // per cube face: texels (x0, y0, x1, y1) the view covers
    mat4 scatteringMatrix;     // world direction to the scattering volume (apply as M * d)
    vec4 depthToLinFadeDistParams; // depth to distance / maximum fade distance (common/depth.glsl)
    vec3 cellSizeKm;
    int stepCount;             // ray-march steps through the layer (even)
    vec3 gridOriginKm;
    float cloudPerViewReserved0;
    vec3 viewPositionKm;
    float crossSectionMode;
    float shadowRange;         // metres
    int shadowTextureSize;
    int queryStart;            // first line-query input in queryInputs
    int faceIndex;             // the cube face of a point-source pass
    uvec3 amortizationOffset;
    float viewValue;
    uvec2 targetSize;          // low-resolution texture 0
    uvec2 targetSize2;
    uvec3 amortizationScale;
    float maxCloudDistanceKm;
    uvec4 activeFaces[6];      // entry k: (face, first group, groups across, groups) of the k-th covered face (common/face_groups.glsl)
};

#endif
