// The record of the HDR post-process (HdrConstants in platform/crossplatform/hdrrenderer.h).
#pragma once

layout(std140, binding = 12) uniform HdrConstants
{
    vec3 infraRedFactors;
    float exposure;
    float gamma;
    float glowStrength;
    vec2 blurDirection; // one step in texels: (1, 0) or (0, 1)
    ivec2 glowSize;     // size of the quarter-resolution glow textures
    vec2 hdrPad;
};

// The display encoding: 0 linear, 1 sRGB, 2 the power of gamma. GLOW 1 adds the glow texture.
#ifndef ENCODING
#define ENCODING 0
#endif
#ifndef GLOW
#define GLOW 0
#endif

// A radiance the curve can take: NaN and negative values become 0, infinities the largest half float.
float HdrSanitize(float x)
{
    return x > 0.0 ? min(x, 65504.0) : 0.0;
}

vec3 HdrSanitize(vec3 c)
{
    return vec3(HdrSanitize(c.r), HdrSanitize(c.g), HdrSanitize(c.b));
}
