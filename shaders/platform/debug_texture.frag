// Texture panels of RenderPlatform::DrawTexture and DrawQuad: one texture of any shape, its texels times the
// multiplier and raised to the power gamma. texCoords run 0 to 1 across the panel, (0, 0) at its bottom-left
// corner, which shows texel row 0.
#include "platform/debug_constants.glsl"
#include "common/cube.glsl"

in vec2 texCoords;
out vec4 colour;

#ifndef SAMPLER_PREFIX
#define SAMPLER_PREFIX
#endif
#define DEBUG_CAT(a, b) a##b
#define DEBUG_SAMPLER(prefix, kind) DEBUG_CAT(prefix, kind)

#if defined(KIND_2D)
uniform DEBUG_SAMPLER(SAMPLER_PREFIX, sampler2D) imageTexture;
#elif defined(KIND_2D_MS)
uniform sampler2DMS imageTexture;
#elif defined(KIND_CUBE)
uniform samplerCube imageTexture;
#elif defined(KIND_3D)
uniform DEBUG_SAMPLER(SAMPLER_PREFIX, sampler3D) imageTexture;
#endif

// A cube map unfolded as a cross of 4 x 3 cells: +Y above, then -X, +Z, +X, -Z, then -Y below. Each cell shows
// its face as the face's texels lie in memory (row 0 at the bottom). False outside the six cells.
bool CrossDirection(vec2 uv, out vec3 dir)
{
    vec2 cell = floor(uv * vec2(4.0, 3.0));
    int column = int(cell.x), rowFromTop = 2 - int(cell.y);
    int face = -1;
    if (rowFromTop == 1)
        face = column == 0 ? 1 : column == 1 ? 4 : column == 2 ? 0 : 5;
    else if (column == 1)
        face = rowFromTop == 0 ? 2 : 3;
    dir = vec3(0.0);
    if (face < 0)
        return false;
    dir = CubeFaceDirection(face, fract(uv * vec2(4.0, 3.0)));
    return true;
}

void main()
{
    vec4 texel;
#if defined(KIND_MISSING)
    // Magenta and black squares of 8 pixels: no texture to show.
    ivec2 square = ivec2(gl_FragCoord.xy) / 8;
    colour = ((square.x + square.y) & 1) == 0 ? vec4(1.0, 0.0, 1.0, 1.0) : vec4(0.0, 0.0, 0.0, 1.0);
    return;
#elif defined(KIND_COLOUR)
    texel = vec4(1.0);
#elif defined(KIND_2D) && defined(INTEGER)
    // Integer texels are not filtered: read the nearest.
    ivec2 size = textureSize(imageTexture, 0);
    texel = vec4(texelFetch(imageTexture, clamp(ivec2(texCoords * vec2(size)), ivec2(0), size - 1), 0));
#elif defined(KIND_2D)
    texel = vec4(texture(imageTexture, texCoords));
#elif defined(KIND_2D_MS)
    ivec2 size = textureSize(imageTexture);
    texel = texelFetch(imageTexture, clamp(ivec2(texCoords * vec2(size)), ivec2(0), size - 1), 0);
#elif defined(KIND_CUBE)
    vec3 dir;
    if (!CrossDirection(texCoords, dir))
        discard;
    texel = texture(imageTexture, dir);
#elif defined(KIND_3D) && defined(INTEGER)
    ivec3 size = textureSize(imageTexture, 0);
    ivec3 texelIndex = ivec3(vec3(texCoords, debugParams.z) * vec3(size));
    texel = vec4(texelFetch(imageTexture, clamp(texelIndex, ivec3(0), size - 1), 0));
#elif defined(KIND_3D)
    texel = vec4(texture(imageTexture, vec3(texCoords, debugParams.z)));
#endif
    colour = DebugGamma(texel * debugMultiplier, debugParams.x);
}
