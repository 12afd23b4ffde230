// "cloud_shadow" and, with ALT_CLOUD_SHADOW, "alt_cloud_shadow": the cloud shadow texture
// (clouds/cloud_shadow.glsl).
//
// The shadow on the ground integrates the interpolated cloud density along the sun's light from the
// ground point up through the layer, one step per layer of the texture (Beer-Lambert: exp(-extinction x
// density x path)). The alternative reads the light the cloud generator left at the base of each column
// (the keyframe texel's direct light, the optical depth from the top) and carries it down the last half
// layer. A sun lower than about 3 degrees is taken at that elevation, so that the path stays finite.
//
// The diffuse light under the cloud, the sky's and the sun's, is that which leaves the base of the column
// above the place (clouds/cloud_lighting.glsl).
#include "clouds/cloud_lighting.glsl"
#include "clouds/cloud_per_view_constants.glsl"
#include "clouds/cloud_shadow.glsl"
#include "clouds/cloud_volume.glsl"

in vec2 texCoords;
out vec4 fragColour;


void main()
{
    CloudShadowTexel s;
    s.directLight = 1.0;
    s.skyLight = 1.0;
    s.opticalDepth = 0.0;
    s.sunDiffuse = 0.0;
    ivec3 size = textureSize(cloudDensity, 0);
    if (size.x == 0)
    {
        fragColour = EncodeCloudShadowTexel(s);
        return;
    }
    vec3 sun = normalize(vec3(sunDirection.xy, max(sunDirection.z, CLOUD_SHADOW_MIN_SUN_SINE)));
    float layerKm = CloudLayerHeightKm();
    float stepKm = layerKm / float(size.z) / sun.z;
    // The light's path in box fractions per unit of w (up through the layer).
    vec3 perW = sun * inverseScales / (sun.z * inverseScales.z);
    {
        // The lowest texel of the column, carried down to the base.
        KeyframeTexel b = CloudTexelAt(vec3(texCoords, 0.5 / float(size.z)));
        CloudLightModel m = MakeCloudTexelLightModel(lightAsymmetry, sun);
        b.lightDepth += b.baseDepth / sun.z;
        b.skyDepth += b.baseDepth;
        b.baseDepth = 0.0;
        CloudDiffuseLight d = CloudTexelDiffuse(b, m);
        s.skyLight = CloudSkyDiffuseDown(d);
        s.sunDiffuse = CloudSunDiffuseDown(d, exp(-b.lightDepth), m);
    }
#if ALT_CLOUD_SHADOW
    vec3 base = vec3(texCoords, 0.5 / float(size.z));
    KeyframeTexel t = CloudTexelAt(base);
    float lastHalf = extinctionPerKm * t.density * 0.5 * stepKm;
    s.opticalDepth = t.lightDepth + lastHalf;
#else
    // From the ground point to where its light enters the base of the layer.
    float groundW = -cloudOriginKm.z * inverseScales.z;
    vec3 atBase = vec3(texCoords, groundW) + perW * (0.0 - groundW);
    for (int i = 0; i < size.z; ++i)
    {
        float w = (float(i) + 0.5) / float(size.z);
        s.opticalDepth += extinctionPerKm * CloudDensityAt(atBase + perW * w) * stepKm;
    }
#endif
    s.directLight = exp(-s.opticalDepth);
    fragColour = EncodeCloudShadowTexel(s);
}
