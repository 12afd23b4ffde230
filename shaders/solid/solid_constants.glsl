// The constant record of the frame renderer's test object (C++: orvel::clouds::SolidConstants). Matrices
// come from the C++ side as row-vector matrices and are applied as M * v here.
#pragma once

layout(std140, binding = 13) uniform SolidConstants
{
    mat4 worldViewProj;
    mat4 world;
    vec4 depthToDistanceParameters; // the view's: depth to distance / the sky's maximum fade distance
    vec4 atmospherics;              // reserved (zero)
    vec3 lightIrradiance;           // the highlight's light: irradiance on a surface facing it
    vec3 lightDirection;            // unit, towards that light
    vec3 cameraPosition;            // metres
    int reverseDepth;               // 1 for a depth-reversed view
};
