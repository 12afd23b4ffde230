// Vertex stage of the composite passes: the full-target quad, with each corner's world direction. Points at
// one clip depth lie on a plane of constant view depth, so their offsets from the camera are affine across
// the target and interpolate exactly: the fragment stage normalises the interpolated ray instead of
// unprojecting every pixel.
#include "common/quad.glsl"
#include "common/depth.glsl"
#include "hdr/composite_view.glsl"
#include "common/screen_tiles.glsl"
#include "hdr/composite_tile_lists.glsl"

//
// COMPOSITE_TILES 1, 2 or 3: the view in tiles instead (common/screen_tiles.glsl); the pass draws the tiles
// of one kind that hdr/composite_tiles.comp found: 1 the whole composite's (kind 0), 2 sky tiles (kind 2),
// 3 clear tiles (kind 1).
// COMPOSITE_GROUND and COMPOSITE_DROPLETS (1 unless set to 0): the tiles of kinds 0 and 1 that need the
// ground past the scene, and those of kind 0 that need the droplets' colours, or those that do not.
// The pass's tiles come from its list (hdr/composite_tile_lists.glsl), six vertices a tile, drawn by the
// counts the classifier left.
#ifndef COMPOSITE_TILES
#define COMPOSITE_TILES 0
#endif
#ifndef COMPOSITE_GROUND
#define COMPOSITE_GROUND 1
#endif
#ifndef COMPOSITE_DROPLETS
#define COMPOSITE_DROPLETS 1
#endif

out vec2 texCoords;
out vec3 viewRay;       // world offset from the camera to a point on the pixel's ray
flat out vec3 viewAxis; // unit world direction through the centre of the view

#if COMPOSITE_TILES
uniform sampler2D tileClasses;
#endif

void main()
{
#if COMPOSITE_TILES
    const int kind = COMPOSITE_TILES == 2 ? 2 : COMPOSITE_TILES == 3 ? 1 : 0;
    const uint list = CompositeTileListOf(kind, COMPOSITE_GROUND != 0, COMPOSITE_DROPLETS != 0);
    const ivec2 corners[6] = ivec2[6](ivec2(0, 0), ivec2(1, 0), ivec2(0, 1), ivec2(0, 1), ivec2(1, 0), ivec2(1, 1));
    ivec2 tiles = textureSize(tileClasses, 0);
    int index = int(compositeTileList_data[list * uint(tiles.x * tiles.y) + uint(gl_VertexID / 6)]);
    ivec2 tile = ivec2(index % tiles.x, index / tiles.x);
    vec2 sizePixels = vec2(depthTextureSize);
    texCoords = min(vec2((tile + corners[gl_VertexID % 6]) * SCREEN_TILE_SIZE), sizePixels) / sizePixels;
    vec2 clip = texCoords * 2.0 - 1.0;
#else
    vec2 clip = QuadPosition(gl_VertexID);
    texCoords = QuadTexCoords(gl_VertexID);
#endif
    // A depth well away from the near plane keeps the offset large against the camera's position.
    bool reversed = DepthToFadeDistance(1.0, depthToDistanceParameters) < DepthToFadeDistance(0.0, depthToDistanceParameters);
    float z = reversed ? 0.001 : 0.999;
    viewRay = CompositeWorldPoint(clip, z) - cameraPosition;
    viewAxis = normalize(CompositeWorldPoint(vec2(0.0), z) - cameraPosition);
    gl_Position = vec4(clip, 0.0, 1.0);
}
