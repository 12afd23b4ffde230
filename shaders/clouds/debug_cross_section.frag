// "cross_section": a section through a cloud volume in the keyframe texel layout (cloudDensity, bound at
// the one mip level shown). crossSectionMode 0 is the vertical section through the middle of the layer's
// length (x across, height up); 1 the horizontal section at a quarter of the layer's height, near the base
// where the clouds are densest (x across, y up). crossSectionOffset moves a wrapped layer by half its width,
// so the seam of the repeat lies in the middle of the panel.
//
// A texel shows as cloud over a dark clear sky: its opacity grows with the density, its colour is the light
// that reaches it, direct sunlight (warm), the light scattered more than once and the sky's light (blue).
#include "clouds/cloud_constants.glsl"
#include "clouds/cloud_per_view_constants.glsl"
#include "clouds/cloud_lighting.glsl"

uniform sampler3D cloudDensity;

in vec2 texCoords;
out vec4 fragColour;

const float kHorizontalSectionHeight = 0.25;
// Opacity of a texel of full density: 1 - exp(-4) = 0.98.
const float kDensityOpacity = 4.0;

void main()
{
    vec3 f;
    if (crossSectionMode < 0.5)
        f = vec3(texCoords.x + crossSectionOffset.x, 0.5, texCoords.y);
    else
        f = vec3(texCoords + crossSectionOffset.xy, kHorizontalSectionHeight);
    KeyframeTexel t = DecodeKeyframeTexel(textureLod(cloudDensity, f, 0.0));
    CloudLightModel m = MakeCloudTexelLightModel(lightAsymmetry, sunDirection);
    CloudDiffuseLight d = CloudTexelDiffuse(t, m);
    vec3 light = vec3(1.0, 0.95, 0.86) * t.directLight + vec3(0.85, 0.9, 1.0) * CloudSunDiffuseDown(d, t.directLight, m) +
                 vec3(0.25, 0.38, 0.65) * CloudSkyDiffuseDown(d);
    vec3 clear = vec3(0.02, 0.04, 0.1);
    float opacity = 1.0 - exp(-kDensityOpacity * t.density);
    fragColour = vec4(mix(clear, min(light, vec3(1.0)), opacity), 1.0);
}
