// The constant record of the scene renderer (C++: orvel::scene::SceneConstants). Matrices come from the
// C++ side as row-vector matrices and are applied as M * v here.
#pragma once

layout(std140, binding = 5) uniform SceneConstants
{
    mat4 worldViewProj;
    mat4 world;
    vec4 diffuse;        // rgb: the material's diffuse colour
    vec4 dirToSun;       // xyz: unit direction towards the sun
    vec4 sunColour;      // rgb: irradiance of a surface facing the sun
    vec4 cameraPosition; // xyz: metres
    int environmentMip;  // the mip of the environment cube the mean is taken over
    int environmentSize; // its width in texels
};
