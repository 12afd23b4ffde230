// The sky behind the scene: the sky-view tables (sunlit, and moonlit when drawn) for each pixel's
// direction, where the scene left the far depth.
#include "sky/sky_constants.glsl"
#include "common/sky_textures.glsl"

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
    if (tableLight.w > 0.5)
        L += SampleSkyView(moonSkyViewTexture, d, moonDirection.xyz, camera.x).rgb;
    colour = vec4(L * camera.y, 1.0);
}
