// The record of the effect "hdr", the weather composite (HdrConstants in clouds/weather/baseweatherrenderer.h).
// Members named pad* are never written and stay zero.
#ifndef ORVEL_HDR_COMPOSITE_CONSTANTS_GLSL
#define ORVEL_HDR_COMPOSITE_CONSTANTS_GLSL

layout(std140, binding = 12) uniform HdrConstants
{
    mat4 scatteringVolumeMatrix;      // world direction to the scattering volume's light space (scaled)
    mat4 invViewProj;                 // clip to world (metres): invViewProj * clip, divided by w
    vec4 viewportToTexRegion;         // (w, h, x, y) of the view's rectangle of the depth texture, y from the top
    vec2 pad144;
    float pad152;
    float nearInterpolationThreshold; // the cloud threshold distance over the maximum distance
    vec4 sunDirection;                // unit direction to the sun, w the droplets' asymmetry; zero: no droplet colours
    vec4 viewParameters;              // the view's (scale x, scale y, offset x, offset y)
    vec2 pad192;
    float exposure;
    float gamma;
    vec4 depthToDistanceParameters;   // raw depth to view-axis distance over the maximum distance
    vec4 pad224;
    vec3 cubemapGroundColour;         // radiance of the ground below the horizon of a cube-map face
    float pad252;
    vec4 pad256[2];
    uvec2 pad288;
    uvec2 targetOffset;
    uvec2 depthTextureSize;
    int depthSampleCount;             // 0 or 1: not multisampled
    float maxDistanceKm;
    vec3 pad320;
    float pad332;
    vec3 cameraPosition;              // metres
};

#endif
