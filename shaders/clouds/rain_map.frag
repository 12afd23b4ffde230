// "rain_map": where rain falls from the clouds (clouds/rain_map.glsl). Each texel sums the density of
// the columns it covers layer by layer (sampled between the columns, so the filter averages them) into the
// fraction of the layer's height that is cloud; rain falls where that exceeds the rain threshold, fully one
// layer beyond it, within the keyframe's rain region (its soft edge rainEdge km wide).
#include "clouds/cloud_volume.glsl"
#include "clouds/rain_map.glsl"

in vec2 texCoords;
out vec4 fragColour;

void main()
{
    ivec3 size = textureSize(cloudDensity, 0);
    float thickness = 0.0;
    if (size.x > 0)
    {
        for (int i = 0; i < size.z; ++i)
            thickness += CloudDensityAt(vec3(texCoords, (float(i) + 0.5) / float(size.z)));
        thickness /= float(size.z);
    }
    float layers = float(max(size.z, 1));
    float falls = size.x > 0 && thickness > 0.0 ? clamp((thickness - rainThreshold) * layers, 0.0, 1.0) : 0.0;
    vec2 placeKm = cloudOriginKm.xy + texCoords / inverseScales.xy;
    float d = distance(placeKm, rainCentreKm.xy);
    float region = rainEdge > 0.0 ? 1.0 - clamp((d - rainRadiusKm) / rainEdge, 0.0, 1.0) : (d <= rainRadiusKm ? 1.0 : 0.0);
    float p = max(precipitation, 0.0);
    fragColour = vec4(clamp(p * falls * region, 0.0, 1.0), p > 0.0 ? falls : 0.0, clamp(thickness, 0.0, 1.0), 1.0);
}
