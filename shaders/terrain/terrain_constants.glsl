// The record of the ground (TerrainConstants in platform/terrain/baseterrainrenderer.h).
#pragma once

layout(std140, binding = 11) uniform TerrainConstants
{
    mat4 invViewProj;  // clip to world: invViewProj * clip (row-vector matrices read column-major)
    mat4 viewProj;     // world to clip: viewProj * world
    mat4 shadowMatrix; // world metres to cloud-shadow texture coordinates: world * shadowMatrix
    vec4 cameraPosition;
    vec4 sunDirection;
    vec4 moonDirection;
    vec4 sunIrradiance;
    vec4 moonIrradiance;
    vec4 ambient;
    vec4 lightningPosition; // metres; w: brightness
    vec4 lightningColour;
    vec4 groundAlbedo;
    float exposure;
    float maxDistance;
    int hasCloudShadow;
    int terrainPad;
    vec4 viewport;          // the target's viewport: x, y, width, height in pixels
};
