// "cubemap_to_screenspace_visibility": the clouds of the view's low-resolution cube seen from the screen's
// pixels. r: the transmittance of the clouds along the pixel's ray (1: clear); g, b: where the clouds start
// and their opacity-weighted mean distance, as fractions of the maximum distance (1: no cloud); a: 1.
#include "hdr/composite_view.glsl"
#include "common/mixed_resolution_upsample.glsl"

in vec2 texCoords;
out vec4 colour;

uniform sampler2DArray imageCubeArrayTex;
uniform sampler2DArray nearFarTexture;

void main()
{
    vec3 dir = CompositeViewDirection(texCoords);
    vec4 clouds = MixedResolutionUpsampleBilinear(imageCubeArrayTex, dir);
    vec4 depths = MixedResolutionUpsampleBilinear(nearFarTexture, dir);
    colour = vec4(clamp(clouds.a, 0.0, 1.0), depths.x, depths.y, 1.0);
}
