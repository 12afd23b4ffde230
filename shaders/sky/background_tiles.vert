// Vertex stage of the sky's background in tiles (common/screen_tiles.glsl, sky/background_tiles.comp).
// BACKGROUND_TILES 1 draws the tiles the scene left partly empty, 2 those it left wholly empty.
#include "sky/sky_constants.glsl"
#include "common/screen_tiles.glsl"

#ifndef BACKGROUND_TILES
#define BACKGROUND_TILES 1
#endif

out vec2 texCoords;

uniform sampler2D backgroundTiles;

void main()
{
    bool drawn = ScreenTileVertex(backgroundTiles, gl_VertexID, viewport.xy, BACKGROUND_TILES, texCoords);
    gl_Position = drawn ? vec4(texCoords * 2.0 - 1.0, 0.0, 1.0) : SCREEN_TILE_HIDDEN;
}
