// The tiles of each composite pass, as hdr/composite_tiles.comp lists them: a pass draws only its own tiles,
// six vertices each, by an indirect draw of the counts below, instead of every tile of the view with the
// others' triangles put outside it. The software rasteriser shades vertices and sets up triangles on one
// thread, and seven passes over every tile of the view cost the composite several milliseconds there.
//
// The lists, in the order of the passes (BaseWeatherRenderer's tile techniques):
//   0 "_tiles", 1 "_tiles_no_ground", 2 "_tiles_white", 3 "_tiles_no_ground_white" (the whole composite,
//   with or without the ground and the droplets' colours), 4 "_sky_tiles", 5 "_clear_tiles",
//   6 "_clear_tiles_no_ground".
// List k holds the tiles' indices (x + y x columns) from entry k x the view's tile count on, in no particular
// order; its draw's counts are compositeTileDraws[k]: six vertices a tile, one instance.
#ifndef ORVEL_HDR_COMPOSITE_TILE_LISTS_GLSL
#define ORVEL_HDR_COMPOSITE_TILE_LISTS_GLSL

#ifndef COMPOSITE_TILE_LIST_ACCESS
#define COMPOSITE_TILE_LIST_ACCESS readonly
#endif

layout(std430) COMPOSITE_TILE_LIST_ACCESS buffer compositeTileList
{
    uint compositeTileList_data[];
};

// The list of a tile of a kind (common/screen_tiles.glsl: 2 sky, 1 clear, 0 the others) that needs the
// ground past the scene or not, and the droplets' colours or not.
uint CompositeTileListOf(int kind, bool ground, bool droplets)
{
    return kind == 2 ? 4u : kind == 1 ? (ground ? 5u : 6u) : (ground ? 0u : 1u) + (droplets ? 0u : 2u);
}

#endif
