// Vertex stage of the composite passes: the full-target quad, with each corner's world direction. Points at
// one clip depth lie on a plane of constant view depth, so their offsets from the camera are affine across
// the target and interpolate exactly: the fragment stage normalises the interpolated ray instead of
// unprojecting every pixel.
#include "common/quad.glsl"
#include "common/depth.glsl"
#include "hdr/composite_view.glsl"

//
// COMPOSITE_TILES 1, 2 or 3: the view in 32 x 32 pixel tiles instead, six vertices (two triangles) a tile,
// row by row from the lower left of the depth texture, which the view then covers whole; the pass draws the
// tiles of one kind that hdr/composite_tiles.comp found (1 the whole composite's, 2 sky tiles, 3 clear
// tiles), and the others' triangles fall outside the view.
#ifndef COMPOSITE_TILES
#define COMPOSITE_TILES 0
#endif

out vec2 texCoords;
out vec3 viewRay;       // world offset from the camera to a point on the pixel's ray
flat out vec3 viewAxis; // unit world direction through the centre of the view

#if COMPOSITE_TILES
uniform sampler2D tileClasses;
const int COMPOSITE_TILE_SIZE = 32;
const ivec2 COMPOSITE_TILE_CORNERS[6] =
    ivec2[6](ivec2(0, 0), ivec2(1, 0), ivec2(0, 1), ivec2(0, 1), ivec2(1, 0), ivec2(1, 1));
#endif

void main()
{
#if COMPOSITE_TILES
    ivec2 tiles = textureSize(tileClasses, 0);
    int index = gl_VertexID / 6;
    ivec2 tile = ivec2(index % tiles.x, index / tiles.x);
    vec2 size = vec2(depthTextureSize);
    texCoords = min(vec2((tile + COMPOSITE_TILE_CORNERS[gl_VertexID % 6]) * COMPOSITE_TILE_SIZE), size) / size;
    vec2 clip = texCoords * 2.0 - 1.0;
    float kind = texelFetch(tileClasses, tile, 0).r;
    bool drawn = COMPOSITE_TILES == 2 ? kind > 0.75 : COMPOSITE_TILES == 3 ? kind > 0.25 && kind < 0.75 : kind < 0.25;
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
#if COMPOSITE_TILES
    // A tile of the other kind: a point outside the view, which draws nothing.
    if (!drawn)
        gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
#endif
}
