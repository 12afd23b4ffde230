// "init_simulation": the properties of a reset, from the clouds of the target (inputTexture3D, keyframe
// texels). Clear air has the temperature of the surrounding atmosphere and a relative humidity below
// saturation that grows with the keyframe's cloudiness and varies with the volume noise. Cloudy air is
// saturated and just warm enough to carry its cloud water, so that the layer starts at rest: nothing
// condenses, evaporates, rises or sinks until something moves it.
#include "gpu_clouds/solver_common.glsl"
#include "common/keyframe_texture.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;
#include "common/spread_groups.glsl"

layout(rgba32f) uniform writeonly image3D outputTexture;
uniform sampler3D inputTexture3D;
uniform sampler3D volumeNoiseTexture;

float Noise(ivec3 q, ivec3 size)
{
    if (textureSize(volumeNoiseTexture, 0).x <= 1)
        return 0.5;
    return texture(volumeNoiseTexture, (vec3(q) + 0.5) / vec3(size) * vec3(1.0, 1.0, gridAspect.z)).r;
}

void main()
{
    ivec3 size = imageSize(outputTexture);
    ivec3 q = ivec3(SpreadGlobalInvocationID());
    if (!Inside(q, size))
        return;
    ivec3 targetSize = textureSize(inputTexture3D, 0);
    float density = 0.0;
    if (all(greaterThan(targetSize, ivec3(0))))
        density = DecodeKeyframeTexel(texelFetch(inputTexture3D, min(q, targetSize - 1), 0)).density;
    float z = AltitudeKm(q.z, size);
    float reference = ReferenceHumidity();
    float s = EnvironmentStaticTemperature(z);
    float vapour;
    if (density > 0.0)
    {
        s += EnvironmentTemperature(z) * kCloudWater * reference * density;
        vapour = SaturationAt(Temperature(s, z), z) / reference;
    }
    else
    {
        float humidity = clamp(0.55 + 0.4 * cloudiness + 0.2 * (Noise(q, size) - 0.5), 0.0, 0.98);
        vapour = humidity * SaturationAt(Temperature(s, z), z) / reference;
    }
    imageStore(outputTexture, q, vec4(density, vapour, s, 0.0));
}
