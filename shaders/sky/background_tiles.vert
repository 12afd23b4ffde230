// Vertex stage of the sky's background in tiles (sky/background_tiles.comp): 32 x 32 pixel tiles, six
// vertices (two triangles) a tile, row by row from the lower left of the view, which then covers the depth
// texture whole. BACKGROUND_TILES 1 draws the tiles the scene left partly empty, 2 those it left wholly
// empty; the others' triangles fall outside the view.
#include "sky/sky_constants.glsl"

#ifndef BACKGROUND_TILES
#define BACKGROUND_TILES 1
#endif

out vec2 texCoords;

uniform sampler2D backgroundTiles;

const int BACKGROUND_TILE_SIZE = 32;
const ivec2 BACKGROUND_TILE_CORNERS[6] =
    ivec2[6](ivec2(0, 0), ivec2(1, 0), ivec2(0, 1), ivec2(0, 1), ivec2(1, 0), ivec2(1, 1));

void main()
{
    ivec2 tiles = textureSize(backgroundTiles, 0);
    int index = gl_VertexID / 6;
    ivec2 tile = ivec2(index % tiles.x, index / tiles.x);
    vec2 size = viewport.xy;
    texCoords = min(vec2((tile + BACKGROUND_TILE_CORNERS[gl_VertexID % 6]) * BACKGROUND_TILE_SIZE), size) / size;
    float kind = texelFetch(backgroundTiles, tile, 0).r;
    bool drawn = BACKGROUND_TILES == 2 ? kind > 0.75 : kind > 0.25 && kind < 0.75;
    // A tile of another kind: a point outside the view, which draws nothing.
    gl_Position = drawn ? vec4(texCoords * 2.0 - 1.0, 0.0, 1.0) : vec4(2.0, 2.0, 2.0, 1.0);
}
