// The per-view record of the effect "orvel_clouds_2d" (Cloud2DConstants in clouds/render/base2dcloudrenderer.h).
// Distances in metres unless named otherwise; world axes x east, y north, z up, the ground at z = 0.
#ifndef ORVEL_CLOUD_2D_CONSTANTS_GLSL
#define ORVEL_CLOUD_2D_CONSTANTS_GLSL

layout(std140, binding = 11) uniform Cloud2DConstants
{
    uvec4 faceRanges[6];       // per cube face: texels (x0, y0, x1, y1) the view covers
    uvec4 activeFaces[6];      // entry k: (face, first group, groups across, groups) of the k-th covered face (common/face_groups.glsl)
    vec4 viewportScaleOffset;
    mat4 viewProj;             // render view: view x 90-degree reversed projection (apply as M * p)
    mat4 viewMatrix3;          // the camera's own inverse view-projection: clip to world (apply as M * clip)
    mat4 scatteringMatrix;     // world direction to the scattering volume (apply as M * d)
    vec4 viewVector;
    vec3 cloudOrigin;          // lower corner of the layer plus the wind offset
    float cloudWidthMetres;    // the period over which the coverage repeats
    vec4 lightResponse;        // (0.05 direct light, 0.05 indirect light, 0, 0)
    vec3 skyValueAtAltitude;   // unit direction to the dominant light at the layer's base
    float lightAsymmetry;      // Henyey-Greenstein g of the ice crystals' forward lobe
    vec3 lightTableRangeKm;    // x: the altitude range of the light table (0: not known)
    float extinction;          // vertical optical thickness of the layer at full density
    vec3 viewPosition;
    float maxFadeDistance;     // the sky's fade distance (0 without a sky)
    vec3 cloud2DReserved1;
    float interpolation;
    vec3 skyColour;            // the sky's ambient colour at the ground
    float skyScalar;           // the sky's brightness, 0 (night) to 1
    float fractalWavelength;
    float planetRadius;        // 0 without a sky: the layer is then a plane
    float fractalWavelength2;
    float fractalAmplitude;
    vec2 cloud2DReserved2;
    float distanceFraction;
    float upperDensity;
    vec4 depthToLinFadeDistParams;
    vec2 cloud2DReserved3;
    float largeDistance;
    float maxCloudDistance;    // the layer fades out towards this distance
    ivec2 targetOffset;
    ivec2 targetSize;
    vec3 extraVector;
    float cloudBaseKm;
    vec3 blackbodyColour;
    float renderFactor;
    uvec2 targetSize2;         // side of the low-resolution cube faces
    uvec2 amortizationScale;
    uvec2 amortizationOffset;
};

#endif
