// The record of one point light source of the light passes of "clouds" (CloudLightpassConstants in
// clouds/render/basecloudrenderer.h). Irradiance falls off as 1 / (4 pi d^2) from the light.
#ifndef ORVEL_CLOUD_LIGHTPASS_CONSTANTS_GLSL
#define ORVEL_CLOUD_LIGHTPASS_CONSTANTS_GLSL

layout(std140, binding = 10) uniform CloudLightpassConstants
{
    vec3 lightPositionKm;
    float lightRadiusKm;
    vec3 irradiance;
    float cosMaxAngle;   // cosine of the angular radius of the lit sphere seen from the viewer; -1 inside it
    float minIrradiance; // irradiance below which the light is not drawn
    float maxRadiusKm;   // radius of the lit sphere
    uvec2 cloudLightpassReserved;
};

#endif
