// The tiles of the weather composite (hdr/composite.frag): which 32 x 32 pixel tiles of the view are sky
// tiles, whose pixels all see the far plane, whose low-resolution cloud texels all saw nothing but sky and
// lie on one face, and where the droplets' colours are white. There the composite is the bilinear filter of
// the texels, the sampler's own, with no depth-aware weighting, no air in front of the background and no
// droplets' colours: the composite draws those tiles with a pass of that alone ("_sky_tiles" techniques)
// and the others with the whole one ("_tiles"). A software rasteriser runs every branch of a shader for every pixel: the
// tiles are what lets it leave that work out.
//
// One thread a tile. Output: tileClassesOutput, one texel a tile, r 1 for a sky tile, 0 for the others.
// The view covers the whole depth texture (the caller takes the tiles only then); pixels count from the
// lower left, as the composite's texture coordinates do.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#include "hdr/composite_view.glsl"
#include "common/depth.glsl"
#include "common/mixed_resolution_upsample.glsl"

uniform sampler2D depthTexture;
uniform sampler2DArray nearFarTexture;
layout(rgba8) uniform writeonly image2D tileClassesOutput;

const int COMPOSITE_TILE_SIZE = 32;
// A tile reads at most this many texels a side (its pixels' bilinear taps and a texel of margin).
const int COMPOSITE_TILE_MAX_TEXELS = 24;

void main()
{
    ivec2 tiles = imageSize(tileClassesOutput);
    ivec2 tile = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(tile, tiles)))
        return;
    bool reversed = DepthToFadeDistance(1.0, depthToDistanceParameters) < DepthToFadeDistance(0.0, depthToDistanceParameters);
    float far = FarDepth(reversed);
    ivec2 size = ivec2(depthTextureSize);
    ivec2 lo = tile * COMPOSITE_TILE_SIZE, hi = min(lo + COMPOSITE_TILE_SIZE, size) - 1;

    // Every pixel sees the far plane: a gather a 2 x 2 block (past the texture's last row or column the
    // clamped edge pixel again).
    bool sky = true;
    vec2 pixel = 1.0 / vec2(textureSize(depthTexture, 0));
    for (int y = lo.y; y <= hi.y; y += 2)
        for (int x = lo.x; x <= hi.x; x += 2)
            sky = sky && all(equal(textureGather(depthTexture, (vec2(x, y) + 1.0) * pixel), vec4(far)));

    // Every texel the pixels tap: on one face, inside it (taps across a face's border are left to the whole
    // pass), nearest and farthest depth the far plane, in view. A tile's directions fill the cone of its
    // corners', so on one face its texels lie within the corners' texel range.
    int side = textureSize(nearFarTexture, 0).x;
    vec2 uv[4] = vec2[4]((vec2(lo) + 0.5) / vec2(size), (vec2(hi.x, lo.y) + 0.5) / vec2(size),
                         (vec2(lo.x, hi.y) + 0.5) / vec2(size), (vec2(hi) + 0.5) / vec2(size));
    vec2 st;
    int face = CubeFaceAndTexCoord(CompositeViewDirection(uv[0]), st);
    vec2 stLo = st, stHi = st;
    for (int c = 1; c < 4; ++c)
    {
        sky = sky && CubeFaceAndTexCoord(CompositeViewDirection(uv[c]), st) == face;
        stLo = min(stLo, st);
        stHi = max(stHi, st);
    }
    ivec2 texelLo = ivec2(floor(stLo * float(side) - 0.5)) - 1;
    ivec2 texelHi = ivec2(floor(stHi * float(side) - 0.5)) + 2;
    sky = sky && all(greaterThanEqual(texelLo, ivec2(0))) && all(lessThan(texelHi, ivec2(side))) &&
          all(lessThan(texelHi - texelLo, ivec2(COMPOSITE_TILE_MAX_TEXELS)));
    if (!sky)
        texelHi = texelLo - 1;
    for (int y = texelLo.y; y <= texelHi.y; ++y)
        for (int x = texelLo.x; x <= texelHi.x; ++x)
        {
            vec4 nearFar = texelFetch(nearFarTexture, ivec3(x, y, face), 0);
            sky = sky && nearFar.x == far && nearFar.y == far && nearFar.w > 0.5;
        }

    // The droplets leave the light white everywhere in the tile: no direction of it lies within 20 degrees
    // of the sun (the corona) or beyond 120 degrees from it (the fogbow), as hdr/composite.frag takes them.
    // The tile's directions lie within the largest angle from its centre's to a corner's.
    if (dot(sunDirection.xyz, sunDirection.xyz) >= 0.25)
    {
        vec3 centre = CompositeViewDirection(0.5 * (uv[0] + uv[3]));
        float radius = 0.0;
        for (int c = 0; c < 4; ++c)
            radius = max(radius, acos(clamp(dot(centre, CompositeViewDirection(uv[c])), -1.0, 1.0)));
        // A pixel's own direction reaches half a pixel past the corners' pixel centres: a degree of margin.
        radius += radians(1.0);
        float fromSun = acos(clamp(dot(centre, normalize(sunDirection.xyz)), -1.0, 1.0));
        sky = sky && fromSun - radius > radians(20.0) && fromSun + radius < radians(120.0);
    }
    imageStore(tileClassesOutput, tile, vec4(sky ? 1.0 : 0.0));
}
