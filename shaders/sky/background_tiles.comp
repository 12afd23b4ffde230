// The tiles of the sky's background (sky/background.frag): which 32 x 32 pixel tiles of the view the scene
// left wholly empty (all far depth), which partly, and which not at all. The background draws the empty
// tiles without reading the depth ("sky_tiles" passes), the partly empty ones with the depth test
// ("depth_tiles") and leaves the others out: a software rasteriser would otherwise run the whole shader for
// every pixel, the scene's included.
//
// One thread a tile. Output: backgroundTilesOutput, one texel a tile, r: 0 no far pixel, 0.5 some, 1 all.
// The view covers the whole depth texture (the caller takes the tiles only then); pixels count from the
// lower left, as the background's texture coordinates do.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#include "sky/sky_constants.glsl"
#include "common/depth.glsl"

uniform sampler2D depthTexture;
layout(rgba8) uniform writeonly image2D backgroundTilesOutput;

const int BACKGROUND_TILE_SIZE = 32;

void main()
{
    ivec2 tile = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(tile, imageSize(backgroundTilesOutput))))
        return;
    float far = FarDepth(viewport.w > 0.5);
    ivec2 size = textureSize(depthTexture, 0);
    ivec2 lo = tile * BACKGROUND_TILE_SIZE, hi = min(lo + BACKGROUND_TILE_SIZE, size) - 1;
    vec2 pixel = 1.0 / vec2(size);
    bool anySky = false, allSky = true;
    // A gather a 2 x 2 block (past the texture's last row or column the clamped edge pixel again).
    for (int y = lo.y; y <= hi.y; y += 2)
        for (int x = lo.x; x <= hi.x; x += 2)
        {
            bvec4 sky = equal(textureGather(depthTexture, (vec2(x, y) + 1.0) * pixel), vec4(far));
            anySky = anySky || any(sky);
            allSky = allSky && all(sky);
        }
    imageStore(backgroundTilesOutput, tile, vec4(allSky ? 1.0 : anySky ? 0.5 : 0.0));
}
