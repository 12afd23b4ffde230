// A debug view of the lit detail image: one detail tile as the layer would look straight overhead with
// the light at the zenith, at full cover.
#include "clouds_2d/cloud_2d_constants.glsl"
#include "common/sky_textures.glsl"
#include "clouds_2d/thin_layer.glsl"

in vec2 texCoords;
out vec4 colour;

uniform sampler2D imageTexture;
uniform sampler2D lightTableTexture;

void main()
{
    vec4 detail = textureLod(imageTexture, texCoords, 0.0);
    float tau = 2.5 * max(extinction, 0.0) * clamp(upperDensity, 0.0, 1.0) * 2.0 * detail.r;
    vec3 light = vec3(1.0);
    if (lightTableRangeKm.x > 0.0 && textureSize(lightTableTexture, 0).x > 1)
        light = SampleSkyLightTable(lightTableTexture, SKY_LIGHT_TABLE_SUN, cloudBaseKm, lightTableRangeKm.x).rgb;
    float s = ThinLayerScattering(tau, tau, 1.0, 1.0, 1.0, lightAsymmetry, true);
    colour = vec4(light * s, 1.0);
}
