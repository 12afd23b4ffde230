// The sky renderer's per-draw record (platform/sky/baseskyrenderer.h, SkyConstants) and the helpers its
// draws share: the depth test against the scene and the directions of the view.
#ifndef ORVEL_SKY_CONSTANTS_GLSL
#define ORVEL_SKY_CONSTANTS_GLSL

layout(std140, binding = 21) uniform SkyConstants
{
    mat4 invViewProj;     // the view's rotation and projection, inverted: invViewProj * clip is a world direction
    mat4 viewProj;        // the view's rotation and projection: viewProj * vec4(direction, 0) is its clip position
    vec4 sunDirection;    // world; w: the sun's angular radius (radians)
    vec4 moonDirection;   // world; w: the moon's angular radius (radians)
    vec4 sunIrradiance;   // rgb: the sun's irradiance above the atmosphere (the multiplier); w: the moon's factor
    vec4 camera;          // x altitude km, y exposure, z maximum fade distance km, w maximum altitude km
    vec4 depthRect;       // the viewport in the depth texture: x, y (from the top), width, height, as fractions
    vec4 viewport;        // x width px, y height px, z angle of a pixel (radians), w 1 for reversed depth
    vec4 starParams;      // x local sidereal time (radians), y latitude (radians), z star size px, w daylight factor
    vec4 tableLight;      // a sky-view table's light in the observer's frame (x, 0, z); w 1 when the moonlit table is drawn
    vec4 tableIrradiance; // rgb: that light's irradiance above the atmosphere
    ivec4 tableSize;      // x, y the size of the table written; z samples per path
    vec4 terrainAlbedo;   // rgb the ground's albedo below the horizon of a sky-view table
    vec4 tableGroundIrradiance; // rgb the sky's irradiance on the ground for that table's light
};

#if defined(ORVEL_FRAGMENT_SHADER) && defined(DEPTH_MODE)
#include "common/depth.glsl"
#if DEPTH_MODE == 1
uniform sampler2D depthTexture;
#elif DEPTH_MODE == 2
uniform sampler2DMS depthTextureMS;
#endif

// True where the scene left the far depth at `screenUV` (0..1 over the viewport, from its lower left):
// only there may the sky be drawn.
bool IsSkyPixel(vec2 screenUV)
{
#if DEPTH_MODE == 0
    return true;
#else
    vec2 uv = vec2(depthRect.x + screenUV.x * depthRect.z, 1.0 - (depthRect.y + (1.0 - screenUV.y) * depthRect.w));
#if DEPTH_MODE == 1
    ivec2 size = textureSize(depthTexture, 0);
    float d = texelFetch(depthTexture, clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1), 0).r;
#else
    ivec2 size = textureSize(depthTextureMS);
    float d = texelFetch(depthTextureMS, clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1), 0).r;
#endif
    return d == FarDepth(viewport.w > 0.5);
#endif
}
#endif

// The world direction (unit) through a point of the viewport (0..1 from its lower left).
vec3 ViewDirection(vec2 screenUV)
{
    vec4 p = invViewProj * vec4(screenUV * 2.0 - 1.0, 0.5, 1.0);
    return normalize(p.xyz / p.w);
}

#endif
