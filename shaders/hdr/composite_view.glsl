// What the passes of "hdr" derive from the quad's texture coordinates: the world direction of a pixel and
// its place in the depth texture.
#ifndef ORVEL_HDR_COMPOSITE_VIEW_GLSL
#define ORVEL_HDR_COMPOSITE_VIEW_GLSL

#include "hdr/composite_constants.glsl"

// The world point seen at clip position (x, y) and clip depth z.
vec3 CompositeWorldPoint(vec2 clipXY, float clipZ)
{
    vec4 p = invViewProj * vec4(clipXY, clipZ, 1.0);
    return p.xyz / p.w;
}

// The unit world direction through a point of the viewport (0..1 from its lower left).
vec3 CompositeViewDirection(vec2 screenUV)
{
    return normalize(CompositeWorldPoint(screenUV * 2.0 - 1.0, 0.5) - cameraPosition);
}

// The unit view axis (the direction through the centre of the view).
vec3 CompositeViewAxis()
{
    return normalize(CompositeWorldPoint(vec2(0.0), 0.5) - cameraPosition);
}

// The depth texture coordinate (0..1 from its lower left) of a point of the viewport.
vec2 CompositeDepthTexCoord(vec2 screenUV)
{
    vec2 size = viewportToTexRegion.xy;
    vec2 origin = viewportToTexRegion.zw;
    return vec2(origin.x + screenUV.x * size.x, 1.0 - (origin.y + (1.0 - screenUV.y) * size.y));
}

#endif
