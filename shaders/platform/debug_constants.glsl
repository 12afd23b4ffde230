// The constant record of the render platform's own diagnostic drawing (DebugConstants on the C++ side). Its
// binding, 63, is kept for the platform: no other effect uses it.
#pragma once

layout(std140, binding = 63) uniform DebugConstants
{
    mat4 debugTransform;    // primitives: position (row vector) times this gives clip space
    vec4 debugMultiplier;   // texture panels: colour multiplier
    vec4 debugSourceRect;   // depth panels: the texture-coordinate rectangle shown (x, y, width, height)
    vec4 debugViewport;     // viewport width and height in pixels, and their reciprocals
    vec4 debugParams;       // x gamma, y line width in pixels, z 3D slice coordinate, w cube-map mip
    vec4 debugDepthParams;  // depth d to view z: (x d + y) / (z d + w)
    vec4 debugDepthRange;   // x near distance, y far distance, z 1 for an infinite far plane, w 1 with a projection
    mat4 debugViewToWorld;  // cube-map balls: view directions (row vectors) to world directions
};

// Colour c raised to the power gamma, sign kept.
vec4 DebugGamma(vec4 c, float gamma)
{
    if (gamma == 1.0)
        return c;
    return vec4(sign(c.rgb) * pow(abs(c.rgb), vec3(gamma)), c.a);
}
