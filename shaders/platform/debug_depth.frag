// Depth panels of RenderPlatform::DrawDepth: the near plane black, the far plane white.
#include "platform/debug_constants.glsl"

in vec2 texCoords;
out vec4 colour;

#ifdef MULTISAMPLED
uniform sampler2DMS imageTexture;
#else
uniform sampler2D imageTexture;
#endif

void main()
{
    vec2 uv = debugSourceRect.xy + texCoords * debugSourceRect.zw;
    // Depths are read texel by texel: a blend of two depths is no depth of anything.
#ifdef MULTISAMPLED
    ivec2 size = textureSize(imageTexture);
    float d = texelFetch(imageTexture, clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1), 0).r;
#else
    ivec2 size = textureSize(imageTexture, 0);
    float d = texelFetch(imageTexture, clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1), 0).r;
#endif
    float grey = d;
    if (debugDepthRange.w > 0.5)
    {
        float den = debugDepthParams.z * d + debugDepthParams.w;
        float dist = den != 0.0 ? abs((debugDepthParams.x * d + debugDepthParams.y) / den) : 1.0e30;
        float nearZ = debugDepthRange.x, farZ = debugDepthRange.y;
        if (debugDepthRange.z > 0.5)
            grey = dist > 0.0 ? 1.0 - nearZ / max(dist, nearZ) : 0.0;
        else
            grey = (dist - nearZ) / max(farZ - nearZ, 1.0e-30);
    }
    grey = clamp(grey, 0.0, 1.0);
    colour = vec4(grey, grey, grey, 1.0);
}
