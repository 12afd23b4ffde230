// The constant record of the light-probe display (C++: orvel::clouds::LightProbeConstants), and the probe's
// spherical-harmonics coefficients: one four-float record per basis function, band by band (l = 0, 1, ...;
// m = -l .. l), rgb the coefficient of each colour.
#pragma once

layout(std140, binding = 9) uniform LightProbeConstants
{
    mat4 invViewProj; // clip space to world directions of the panel's view
    vec4 panelRect;   // the panel in the target's texture coordinates (x, y, w, h)
    int numSHBands;   // bands held in the buffer (1 to 16)
    float exposure;
};

layout(std430) buffer basisBuffer
{
    vec4 basisBuffer_data[];
};
