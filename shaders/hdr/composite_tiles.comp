// The tiles of the weather composite (hdr/composite.frag, common/screen_tiles.glsl) in three kinds, each
// drawn by a pass of its own: the composite leaves out what a kind does not need.
//   sky tiles ("_sky_tiles" techniques): every pixel sees the far plane above the level, every texel its
//     pixels tap, on whichever faces, saw nothing but sky, and the droplets' colours are white: the
//     composite is the filter of the clouds' history over the texels of the pixel's face alone, with no
//     depth-aware weighting, no air in front of the background and no droplets' colours;
//   clear tiles ("_clear_tiles"): every texel the pixels read lies on one face and holds no cloud: the
//     composite is the air in front of the scene alone;
//   the others ("_tiles"): the whole composite.
// The clear tiles and the others come in more passes still, by what their pixels need: the ground past the
// scene only where a pixel sees the far plane below the level (the "_no_ground" passes leave it out), the
// droplets' colours only near the sun or opposite it (the "_white" passes leave them out).
//
// One thread a tile. Output: tileClassesOutput, r the tiles' kinds (common/screen_tiles.glsl): 2 sky tiles,
// 1 clear tiles, 0 the others; g 1 where the tile needs the ground, b 1 where it needs the droplets'
// colours; and each tile in the list of its pass, with six vertices more in its draw's counts
// (hdr/composite_tile_lists.glsl; the caller empties the counts before). The view covers the whole depth
// texture (the caller takes the tiles only then); pixels count from the lower left, as the composite's
// texture coordinates do.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#include "common/spread_groups.glsl"

#include "hdr/composite_view.glsl"
#include "common/depth.glsl"
#include "common/mixed_resolution_upsample.glsl"
#include "common/screen_tiles.glsl"
#define COMPOSITE_TILE_LIST_ACCESS
#include "hdr/composite_tile_lists.glsl"

layout(std430) buffer compositeTileArgs
{
    uvec4 compositeTileDraws[]; // a pass's vertex count, instance count, first vertex, first instance
};

uniform sampler2D depthTexture;
uniform sampler2DArray nearFarTexture;
uniform sampler2DArray imageCubeArrayTex;
// What the composite reads for the far clouds: the view's history cube, or imageCubeArrayTex itself when
// it keeps none (hdr/composite.frag).
uniform sampler2DArray cloudDetailTexture;
layout(rgba8) uniform writeonly image2D tileClassesOutput;

// A tile reads at most this many texels a side (its pixels' bilinear taps and a texel of margin).
const int COMPOSITE_TILE_MAX_TEXELS = 24;

// A tile of at most 6 degrees from its centre to its corners (its directions lie within 12 degrees of
// each corner's).
bool CompositeTileSmall(vec2 uv[4])
{
    vec3 centre = CompositeViewDirection(0.5 * (uv[0] + uv[3]));
    bool small = true;
    for (int c = 0; c < 4; ++c)
        small = small && dot(centre, CompositeViewDirection(uv[c])) > cos(radians(6.0));
    return small;
}

// Whether every texel of face `f` that a pixel of a small tile with corners `uv` may tap in the depth-aware
// upsampling (common/mixed_resolution_upsample.glsl) saw only sky and is in view. On the face's plane the
// tile's directions fill the quadrilateral of its corners' (its edges are great circles, which the plane
// shows as lines), and a pixel there taps the two texels each way around its point: those of the corners'
// range and one more (a hundredth of a texel of margin for rounding). A pixel on a neighbouring face whose
// taps cross the edge onto this face taps texels within a texel or two of that edge, and within a texel of
// the range along it: where the range comes within a texel of the face's edge, the three texels along the
// edge hold them. Directions
// on a face make an angle of at most 55 degrees with its axis and the taps lie within 3 degrees of their
// pixels' (texels of 64 a face or more), so a face from which a corner of a small tile lies more than 72
// degrees off holds none of the tile's taps; from a face towards which every corner lies within 72
// degrees, all of the tile's directions lie within 84 and project onto its plane.
bool SkyTexelsOnFace(int f, vec2 uv[4], int side, float far)
{
    vec3 F, S, T;
    CubeFaceAxes(f, F, S, T);
    vec2 lo = vec2(3.0e38), hi = vec2(-3.0e38);
    bool facing = true;
    for (int c = 0; c < 4; ++c)
    {
        vec3 d = CompositeViewDirection(uv[c]);
        float ma = dot(d, F);
        facing = facing && ma > cos(radians(72.0));
        vec2 st = 0.5 * vec2(dot(d, S), dot(d, T)) / max(ma, 1.0e-3) + 0.5;
        lo = min(lo, st);
        hi = max(hi, st);
    }
    // The corners' range in texels (texel i centred on i), and the texels it taps.
    vec2 rangeLo = clamp(lo * float(side) - 0.5, -16.0, float(side) + 16.0);
    vec2 rangeHi = clamp(hi * float(side) - 0.5, -16.0, float(side) + 16.0);
    // Not facing, or the range further than two texels from the face: no tap lands on it.
    if (!facing || any(lessThan(rangeHi, vec2(-3.0))) || any(greaterThan(rangeLo, vec2(float(side) + 2.0))))
        return true;
    ivec2 texelLo = ivec2(floor(rangeLo - 0.01)), texelHi = ivec2(floor(rangeHi + 0.01)) + 1;
    // Near an edge, the three texels along it (where taps carried across it land) as well, and a texel more
    // each way along it (where the two faces' coordinates of a direction off the edge part).
    bvec2 nearLow = lessThanEqual(texelLo, ivec2(1)), nearHigh = greaterThanEqual(texelHi, ivec2(side - 2));
    ivec2 along = ivec2(nearLow.y || nearHigh.y ? 1 : 0, nearLow.x || nearHigh.x ? 1 : 0);
    texelLo -= along;
    texelHi += along;
    texelLo = max(mix(texelLo, ivec2(0), nearLow), ivec2(0));
    texelHi = max(texelHi, mix(texelHi, ivec2(2), nearLow));
    texelHi = min(mix(texelHi, ivec2(side - 1), nearHigh), ivec2(side - 1));
    texelLo = min(texelLo, mix(texelLo, ivec2(side - 3), nearHigh));
    // A range too wide to read: not sky.
    if (any(greaterThanEqual(texelHi - texelLo, ivec2(COMPOSITE_TILE_MAX_TEXELS + 8))))
        return false;
    bool sky = true;
    for (int y = texelLo.y; y <= texelHi.y; ++y)
        for (int x = texelLo.x; x <= texelHi.x; ++x)
        {
            vec4 nearFar = texelFetch(nearFarTexture, ivec3(x, y, f), 0);
            sky = sky && nearFar.x == far && nearFar.y == far && nearFar.w > 0.5;
        }
    return sky;
}

void main()
{
    ivec2 tiles = imageSize(tileClassesOutput);
    ivec2 tile = ivec2(SpreadGlobalInvocationID().xy);
    if (any(greaterThanEqual(tile, tiles)))
        return;
    bool reversed =
        DepthToFadeDistance(1.0, depthToDistanceParameters) < DepthToFadeDistance(0.0, depthToDistanceParameters);
    float far = FarDepth(reversed);
    ivec2 size = ivec2(depthTextureSize);
    ivec2 lo = tile * SCREEN_TILE_SIZE, hi = min(lo + SCREEN_TILE_SIZE, size) - 1;

    // Every pixel sees the far plane.
    bool farPixels, anyFar;
    ScreenTileDepths(depthTexture, tile, far, farPixels, anyFar);

    // The texels the pixels tap: on one face and inside it (taps across a face's border are left to the
    // face-by-face check of the sky tiles below and to the whole pass). A tile's directions fill the cone of
    // its corners', so on one face its texels lie within the corners' texel range.
    int side = textureSize(nearFarTexture, 0).x;
    vec2 uv[4] = vec2[4]((vec2(lo) + 0.5) / vec2(size), (vec2(hi.x, lo.y) + 0.5) / vec2(size),
                         (vec2(lo.x, hi.y) + 0.5) / vec2(size), (vec2(hi) + 0.5) / vec2(size));
    vec2 st;
    int face = CubeFaceAndTexCoord(CompositeViewDirection(uv[0]), st);
    vec2 stLo = st, stHi = st;
    bool oneFace = true;
    for (int c = 1; c < 4; ++c)
    {
        oneFace = oneFace && CubeFaceAndTexCoord(CompositeViewDirection(uv[c]), st) == face;
        stLo = min(stLo, st);
        stHi = max(stHi, st);
    }
    ivec2 texelLo = ivec2(floor(stLo * float(side) - 0.5)) - 1;
    ivec2 texelHi = ivec2(floor(stHi * float(side) - 0.5)) + 2;
    oneFace = oneFace && all(greaterThanEqual(texelLo, ivec2(0))) && all(lessThan(texelHi, ivec2(side))) &&
              all(lessThan(texelHi - texelLo, ivec2(COMPOSITE_TILE_MAX_TEXELS)));
    if (!oneFace)
        texelHi = texelLo - 1;
    // Sky texels: nearest and farthest depth the far plane, in view. Clear texels: no cloud in front of
    // even their farthest depth (exactly no light and a transmittance of 1, as the cloud renderer writes
    // them), so none in front of a nearer one either.
    bool skyTexels = oneFace, clearTexels = oneFace;
    for (int y = texelLo.y; y <= texelHi.y; ++y)
        for (int x = texelLo.x; x <= texelHi.x; ++x)
        {
            vec4 nearFar = texelFetch(nearFarTexture, ivec3(x, y, face), 0);
            skyTexels = skyTexels && nearFar.x == far && nearFar.y == far && nearFar.w > 0.5;
            clearTexels = clearTexels && texelFetch(imageCubeArrayTex, ivec3(x, y, face), 0) == vec4(0.0, 0.0, 0.0, 1.0);
        }
    // Nothing below the level: there the composite draws the ground past the scene. A pixel's offset from
    // the camera is affine across the view, so the tile's directions lie above the level when its corners'
    // (half a pixel past them, a degree of margin as below) do.
    bool aboveLevel = true;
    for (int c = 0; c < 4; ++c)
        aboveLevel = aboveLevel && CompositeViewDirection(uv[c]).z > sin(radians(1.0));
    // The ground past the scene: some pixel sees the far plane and may look below the level, from above the
    // ground.
    bool ground = anyFar && !aboveLevel && cameraPosition.z > 0.0;

    // The droplets leave the light white everywhere in the tile: no direction of it lies within 20 degrees
    // of the sun (the corona) or beyond 120 degrees from it (the fogbow), as hdr/composite.frag takes them.
    // The tile's directions lie within the largest angle from its centre's to a corner's.
    bool white = true;
    if (dot(sunDirection.xyz, sunDirection.xyz) >= 0.25)
    {
        vec3 centre = CompositeViewDirection(0.5 * (uv[0] + uv[3]));
        float radius = 0.0;
        for (int c = 0; c < 4; ++c)
            radius = max(radius, acos(clamp(dot(centre, CompositeViewDirection(uv[c])), -1.0, 1.0)));
        // A pixel's own direction reaches half a pixel past the corners' pixel centres: a degree of margin.
        radius += radians(1.0);
        float fromSun = acos(clamp(dot(centre, normalize(sunDirection.xyz)), -1.0, 1.0));
        white = fromSun - radius > radians(20.0) && fromSun + radius < radians(120.0);
    }
    bool skyAbove = farPixels && (aboveLevel || cameraPosition.z <= 0.0) && white;
    // A tile whose taps reach past its face (along the cube's edges, where the view crosses from face to face),
    // or whose texels of margin lie out of view (along the view's edges), is a sky tile all the same when
    // every texel its pixels tap, on every face, saw only sky: the filter of the history reads its own
    // pixel's face alone, as the whole composite does wherever the taps come down to the far layer, and they
    // do where every texel saw only sky.
    int faces = skyAbove && !skyTexels ? 6 : 0;
    bool skyFaces = faces > 0 && CompositeTileSmall(uv);
    for (int f = 0; f < faces; ++f)
        skyFaces = skyFaces && SkyTexelsOnFace(f, uv, side, far);
    bool sky = skyAbove && (skyTexels || skyFaces);
    // Where a pixel of a clear tile sees the far plane the composite reads the history's cells over the
    // texels, which may hold cloud that this frame's samples do not (hdr/composite.frag): such a tile is
    // clear only when they hold none either. The cells are read by the sampler's filter, a fetch where a
    // 2 x 2 block of them meets, whose weights are all above 0: the mean is clear only when every cell is
    // (light is never below 0, nor a transmittance above 1). Only the tiles that need it read them, in a loop
    // that no other tile's lane enters (on the software rasteriser both sides of an if run).
    int cells = max(textureSize(cloudDetailTexture, 0).x / max(side, 1), 1);
    int blocks = max(cells / 2, 1); // 2 x 2 blocks of cells a texel, each way
    int historyRows = !sky && clearTexels && anyFar ? texelHi.y - texelLo.y + 1 : 0;
    for (int row = 0; row < historyRows; ++row)
        for (int x = texelLo.x; x <= texelHi.x; ++x)
            for (int j = 0; j < blocks; ++j)
                for (int i = 0; i < blocks; ++i)
                {
                    vec2 at = (vec2(x, texelLo.y + row) + (vec2(i, j) + 0.5) / float(blocks)) / float(side);
                    clearTexels = clearTexels &&
                                  textureLod(cloudDetailTexture, vec3(at, float(face)), 0.0) == vec4(0.0, 0.0, 0.0, 1.0);
                }
    int kind = sky ? 2 : clearTexels ? 1 : 0;
    imageStore(tileClassesOutput, tile, vec4(ScreenTileValue(kind), ground ? 1.0 : 0.0, white ? 0.0 : 1.0, 0.0));
    uint list = CompositeTileListOf(kind, ground, !white);
    uint entry = atomicAdd(compositeTileDraws[list].x, 6u) / 6u;
    compositeTileList_data[list * uint(tiles.x * tiles.y) + entry] = uint(tile.x + tile.y * tiles.x);
}
