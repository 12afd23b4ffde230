// The record of one pass of "orvel_rendernoise" (RendernoiseConstants in clouds/render/basecloudrenderer.h).
#ifndef ORVEL_RENDERNOISE_CONSTANTS_GLSL
#define ORVEL_RENDERNOISE_CONSTANTS_GLSL

layout(std140, binding = 10) uniform RendernoiseConstants
{
    int octaves;       // octaves to sum
    float persistence; // amplitude factor from one octave to the next
    int texSize;       // side of the target volume at the mip being written
    int mip;           // the mip being written
    int frequency;     // noise cells across the volume in the first octave
    float strength;    // amplitude of the mip being written
    vec2 rendernoiseReserved;
};

#endif
