// The sky behind the scene: the sky-view tables (sunlit, and moonlit with MOONLIT, the technique
// "background_moonlit") for each pixel's direction, where the scene left the far depth.
#include "sky/sky_constants.glsl"
#include "common/sky_textures.glsl"

#ifndef MOONLIT
#define MOONLIT 0
#endif

in vec2 texCoords;
out vec4 colour;

uniform sampler2D skyViewTexture;
uniform sampler2D moonSkyViewTexture;

void main()
{
    if (!IsSkyPixel(texCoords))
        discard;
    vec3 d = ViewDirection(texCoords);
    vec3 L = SampleSkyView(skyViewTexture, d, sunDirection.xyz, camera.x).rgb;
#if MOONLIT
    L += SampleSkyView(moonSkyViewTexture, d, moonDirection.xyz, camera.x).rgb;
#endif
    colour = vec4(L * camera.y, 1.0);
}
