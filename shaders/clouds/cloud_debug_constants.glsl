// The record of the debug techniques of the effect "clouds" that draw in the world (CloudDebugConstants in
// clouds/render/basecloudrenderer.h).
#ifndef ORVEL_CLOUD_DEBUG_CONSTANTS_GLSL
#define ORVEL_CLOUD_DEBUG_CONSTANTS_GLSL

layout(std140, binding = 15) uniform CloudDebugConstants
{
    mat4 worldToClip;        // world metres to clip space (apply as M * p)
    mat4 volumeTransform;    // box fractions of the layer to the volume's frame (apply as f * M)
    vec3 boxOriginMetres;    // lower south-west corner of the layer's box
    int volumeType;
    vec3 boxSizeMetres;      // width, length and height of the layer's box
    float cloudDebugReserved0;
    vec3 volumeExtents;      // half-sizes of the volume in its own frame
    float cloudDebugReserved1;
    vec4 debugColour;
};

#endif
