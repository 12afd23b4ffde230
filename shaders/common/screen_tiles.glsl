// Screen tiles: a view drawn in 32 x 32 pixel tiles of a few kinds, each kind by a pass of its own, so that
// a pass leaves out what its kind does not need (a software rasteriser would otherwise run the whole
// shader for every pixel). A compute pass classifies the tiles into a texture of one texel a tile, its r
// the kind: 0, 0.5 or 1 (kinds 0, 1 and 2). The view covers its depth texture whole. The sky's background
// (sky/background_tiles.vert and .comp) draws six vertices (two triangles) a tile, row by row from the lower
// left of the view, in each pass, and puts the triangles of the tiles of other kinds outside the view; the
// composite (hdr/composite.vert, hdr/composite_tiles.comp) draws in each pass only the tiles its classifier
// listed for it (hdr/composite_tile_lists.glsl).
#ifndef ORVEL_COMMON_SCREEN_TILES_GLSL
#define ORVEL_COMMON_SCREEN_TILES_GLSL

const int SCREEN_TILE_SIZE = 32;

// The kind of a tile's texel of the classes texture.
int ScreenTileKind(float r)
{
    return int(r * 2.0 + 0.5);
}

// The value a classifier stores for a kind.
float ScreenTileValue(int kind)
{
    return 0.5 * float(kind);
}

#if defined(ORVEL_VERTEX_SHADER)
// Vertex `vertexId` of the tiles over a view of `sizePixels`: its texture coordinates (0 to 1 from the lower
// left) and whether its tile is of kind `kind` in `classes`.
bool ScreenTileVertex(sampler2D classes, int vertexId, vec2 sizePixels, int kind, out vec2 texCoords)
{
    const ivec2 corners[6] = ivec2[6](ivec2(0, 0), ivec2(1, 0), ivec2(0, 1), ivec2(0, 1), ivec2(1, 0), ivec2(1, 1));
    ivec2 tiles = textureSize(classes, 0);
    int index = vertexId / 6;
    ivec2 tile = ivec2(index % tiles.x, index / tiles.x);
    texCoords = min(vec2((tile + corners[vertexId % 6]) * SCREEN_TILE_SIZE), sizePixels) / sizePixels;
    return ScreenTileKind(texelFetch(classes, tile, 0).r) == kind;
}

// A clip position outside the view: the triangles of a tile of another kind draw nothing.
const vec4 SCREEN_TILE_HIDDEN = vec4(2.0, 2.0, 2.0, 1.0);
#endif

#if defined(ORVEL_COMPUTE_SHADER)
// Whether all pixels of `tile` of a depth texture hold `value`, and whether any does: a gather a 2 x 2 block
// (past the texture's last row or column the clamped edge pixel again).
void ScreenTileDepths(sampler2D depthTexture, ivec2 tile, float value, out bool allHold, out bool anyHolds)
{
    ivec2 size = textureSize(depthTexture, 0);
    ivec2 lo = tile * SCREEN_TILE_SIZE, hi = min(lo + SCREEN_TILE_SIZE, size) - 1;
    vec2 pixel = 1.0 / vec2(size);
    allHold = true;
    anyHolds = false;
    for (int y = lo.y; y <= hi.y; y += 2)
        for (int x = lo.x; x <= hi.x; x += 2)
        {
            bvec4 holds = equal(textureGather(depthTexture, (vec2(x, y) + 1.0) * pixel), vec4(value));
            allHold = allHold && all(holds);
            anyHolds = anyHolds || any(holds);
        }
}
#endif

#endif
