// The record of the detail passes of "orvel_clouds_2d" (Detail2DConstants in clouds/render/base2dcloudrenderer.h).
// Only the detail and coverage passes read it: its register is shared with other effects' records.
#ifndef ORVEL_DETAIL_2D_CONSTANTS_GLSL
#define ORVEL_DETAIL_2D_CONSTANTS_GLSL

layout(std140, binding = 13) uniform Detail2DConstants
{
    float edgeNoisePersistence;
    int edgeNoiseOctaves;
    float fractalAmplitude;
    float upperDensity;
    vec3 skyValueAtBase;
    float fractionalOctaves;
    float persistence;
    float cloudiness;
    float diffusivity;
    float noisePeriod;
    float phase;
    float edgeNoiseTextureSize;
    float detailLevel;         // how strongly the fibrous detail modulates the coverage
    float edgeSharpness5;      // 5 x the keyframe's edge sharpness
};

#endif
