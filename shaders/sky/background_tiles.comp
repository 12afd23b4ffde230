// The tiles of the sky's background (sky/background.frag, common/screen_tiles.glsl): which tiles of the view
// the scene left wholly empty (all far depth), which partly, and which not at all. The background draws the
// empty tiles without reading the depth ("sky_tiles" passes), the partly empty ones with the depth test
// ("depth_tiles") and leaves the others out.
//
// One thread a tile. Output: backgroundTilesOutput, the tiles' kinds: 0 no far pixel, 1 some, 2 all. The
// view covers the whole depth texture (the caller takes the tiles only then); pixels count from the
// lower left, as the background's texture coordinates do.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#include "common/spread_groups.glsl"

#include "sky/sky_constants.glsl"
#include "common/depth.glsl"
#include "common/screen_tiles.glsl"

uniform sampler2D depthTexture;
layout(rgba8) uniform writeonly image2D backgroundTilesOutput;

void main()
{
    ivec2 tile = ivec2(SpreadGlobalInvocationID().xy);
    if (any(greaterThanEqual(tile, imageSize(backgroundTilesOutput))))
        return;
    bool allSky, anySky;
    ScreenTileDepths(depthTexture, tile, FarDepth(viewport.w > 0.5), allSky, anySky);
    imageStore(backgroundTilesOutput, tile, vec4(ScreenTileValue(allSky ? 2 : anySky ? 1 : 0)));
}
