// The per-device record of the effect "clouds" (CloudStaticConstants in clouds/render/basecloudrenderer.h): per
// cube face, its inverse view-projection for the depth-reversed face projection, negated. A clip position
// (x, y, depth, 1) times it, divided by w, is a world direction (the negation cancels in the division).
#ifndef ORVEL_CLOUD_STATIC_CONSTANTS_GLSL
#define ORVEL_CLOUD_STATIC_CONSTANTS_GLSL

layout(std140, binding = 12) uniform CloudStaticConstants
{
    mat4 cubeInvViewProj[6]; // apply as M * clip
};

#endif
