// Vertex stage of the composite passes: the full-target quad, with each corner's world direction. Points at
// one clip depth lie on a plane of constant view depth, so their offsets from the camera are affine across
// the target and interpolate exactly: the fragment stage normalises the interpolated ray instead of
// unprojecting every pixel.
#include "common/quad.glsl"
#include "common/depth.glsl"
#include "hdr/composite_view.glsl"
#include "common/screen_tiles.glsl"

//
// COMPOSITE_TILES 1, 2 or 3: the view in tiles instead (common/screen_tiles.glsl); the pass draws the tiles
// of one kind that hdr/composite_tiles.comp found: 1 the whole composite's (kind 0), 2 sky tiles (kind 2),
// 3 clear tiles (kind 1).
#ifndef COMPOSITE_TILES
#define COMPOSITE_TILES 0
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
    bool drawn = ScreenTileVertex(tileClasses, gl_VertexID, vec2(depthTextureSize), kind, texCoords);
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
#if COMPOSITE_TILES
    // A tile of the other kind: a point outside the view, which draws nothing.
    if (!drawn)
        gl_Position = SCREEN_TILE_HIDDEN;
#endif
}
