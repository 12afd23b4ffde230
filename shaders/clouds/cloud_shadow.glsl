// The texel layout of the cloud shadow texture "Clouds: shadow_fb" (RGBA32F, s x s). Texel (u, v) is the
// place of box fractions (u, v) of the cloud layer, the transform of the cloud shadow record taking world
// metres there; its value belongs to the ground (altitude 0) at that place:
//
//   r  transmittance of the sun's direct light through the clouds, 0 to 1 (1: no cloud in the way)
//   g  transmittance of the sky's diffuse light at the base of the cloud above, 0 to 1
//   b  optical depth of the cloud along the sun's light (r = exp(-b))
//   a  the sunlight the cloud above scatters down out of its base, as a share of the sun's irradiance on a
//      level surface (the direct light r not counted): clouds/cloud_lighting.glsl's diffuse light
//
// The alternative technique ("alt_cloud_shadow") keeps the texel per column of the layer instead: (u, v)
// is the column's place, and its value the light at the column's base; a reader that wants the ground's
// shadow moves along the light to the layer first.
#ifndef ORVEL_CLOUD_SHADOW_GLSL
#define ORVEL_CLOUD_SHADOW_GLSL

// The sine of the lowest sun the texture is drawn for: a lower sun is taken at this elevation (about 3
// degrees), so that the path through the layer stays finite.
const float CLOUD_SHADOW_MIN_SUN_SINE = 0.05;

struct CloudShadowTexel
{
    float directLight;
    float skyLight;
    float opticalDepth;
    float sunDiffuse;
};

vec4 EncodeCloudShadowTexel(CloudShadowTexel t)
{
    return vec4(clamp(t.directLight, 0.0, 1.0), clamp(t.skyLight, 0.0, 1.0), max(t.opticalDepth, 0.0), max(t.sunDiffuse, 0.0));
}

#endif
