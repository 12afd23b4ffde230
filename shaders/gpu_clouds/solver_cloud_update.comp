// "cloud_update": the water of the properties (inputTexture3D) after the step. The cloud tool moistens
// the air inside its radius up to a little above saturation, where the cloud is not yet full; then vapour above saturation condenses and
// cloud water in air below saturation evaporates, at once (saturation adjustment: one Newton step that
// allows for the latent heat changing the saturation humidity as it warms or cools the air). Water
// moves between vapour and cloud and is neither made nor lost, except by the cloud tool.
#include "gpu_clouds/solver_affectors.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;
#include "common/spread_groups.glsl"

layout(rgba32f) uniform writeonly image3D outputTexture;
layout(rgba32f) readonly uniform image3D inputTexture3D;

void main()
{
    ivec3 size = imageSize(outputTexture);
    ivec3 q = ivec3(SpreadGlobalInvocationID());
    if (!Inside(q, size))
        return;
    vec4 c = imageLoad(inputTexture3D, q);
    float z = AltitudeKm(q.z, size);
    float reference = ReferenceHumidity();
    float density = max(c.x, 0.0), vapour = max(c.y, 0.0), s = c.z;
    if (any(isnan(c.xyz)) || any(isinf(c.xyz)))
    {
        density = 0.0;
        vapour = 0.0;
        s = EnvironmentStaticTemperature(z);
    }
    float t = Temperature(s, z);
    float saturation = SaturationAt(t, z) / reference;

    int count = AffectorCount();
    if (count > 0)
    {
        vec2 pointKm = originKm.xy + (vec2(q.xy) + 0.5) * CellKm(size).xy;
        for (int i = 0; i < count; ++i)
        {
            CloudAffector affector = cloudAffectors_data[i];
            if (affector.type != kCloudToolType)
                continue;
            float weight = AffectorWeight(length(AffectorOffset(pointKm, affector.position.xy)), affector.size);
            // Up to a full cloud: the tool gathers no more water where the cloud is already dense.
            float rate = AffectorRate(affector.strength, weight) * clamp(1.0 - density, 0.0, 1.0);
            vapour += (max(vapour, kToolSaturation * saturation) - vapour) * rate;
        }
    }

    float excess = vapour - saturation;
    float warmth = max(t - 29.5, 1.0);
    float slope = saturation * 4302.645 / (warmth * warmth); // d saturation / dT
    float condensed = excess / (1.0 + kLatentHeatOverCp * reference * slope);
    condensed = max(condensed, -kCloudWater * density);
    vapour -= condensed;
    density += condensed / kCloudWater;
    s += kLatentHeatOverCp * reference * condensed;
    imageStore(outputTexture, q, vec4(max(density, 0.0), max(vapour, 0.0), s, 0.0));
}
