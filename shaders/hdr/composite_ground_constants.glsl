// The record of the ground the composite continues past the scene (CompositeGroundConstants in
// clouds/weather/baseweatherrenderer.h; hdr/composite_ground.glsl reads it).
#ifndef ORVEL_HDR_COMPOSITE_GROUND_CONSTANTS_GLSL
#define ORVEL_HDR_COMPOSITE_GROUND_CONSTANTS_GLSL

layout(std140, binding = 14) uniform CompositeGroundConstants
{
    mat4 groundWorldToShadow;  // world metres to the cloud shadow texture, as a row vector: p * M
    vec4 groundAlbedo;         // rgb; w 1 when the ground is drawn
    vec4 groundSunIrradiance;  // rgb on a surface facing the sun, at the ground; w 1 with the clouds' shadow
    vec4 groundMoonIrradiance; // rgb on a surface facing the moon, at the ground
    vec4 groundAmbient;        // rgb the clear sky's irradiance on the level ground; w 1 with the diffuse texture
    vec4 groundSunDirection;   // unit
    vec4 groundMoonDirection;  // unit
};

#endif
