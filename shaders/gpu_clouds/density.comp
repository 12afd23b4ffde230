// "gpu_density_compute": the cloud density of every texel of the grid, for the group columns this
// dispatch covers (threadOffset.x onwards). WRAP is 1 in the pass "wrap" and 0 in "dont_wrap".
//
// The density follows the CPU cloud volume (the fast cloud node), so that the layer the renderer
// draws and the one the CPU queries answer for agree:
//   n        fractal noise of the volume noise texture: octaves of cos(2 pi (noise + phase)) with
//            amplitudes 0.5, 0.5 q, 0.5 q^2, ..., normalised to -1..1 by octaveNormaliser;
//   humidity the keyframe's cloudiness times the vertical profile (denser below the base layer,
//            thinning at the top), times the masks' coverage, raised by placement textures and
//            cloud volumes;
//   density  (n + 2 humidity - 1) / diffusivity, clamped to 0..1: the diffusivity sets how soft the
//            cloud edges are.
// The bottom and top layers stay empty (for grids more than two layers high), and so do the side
// faces of a layer that does not wrap, so that rays leave the clouds before the box ends.
#include "gpu_clouds/gpu_cloud_constants.glsl"
#include "gpu_clouds/gpu_cloud_volume.glsl"

#ifndef WRAP
#define WRAP 1
#endif

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;
#include "common/spread_groups.glsl"

layout(r32f) uniform writeonly image3D targetTexture1;
uniform sampler3D volumeNoiseTexture;
uniform sampler3D worleyTexture3D;
// The mask framebuffer (see density_mask.frag): r placement humidity, g mask coverage repeated
// across the wrapping layer, b 1 where masks were drawn, a mask coverage (1 everywhere without masks).
uniform sampler2D maskTexture;

const float kTwoPi = 6.2831855;

// The vertical density profile at height fraction h (0 at the base).
float Ramp(float d, float width)
{
    return width > 0.0 ? clamp(d / width, 0.0, 1.0) : (d > 0.0 ? 1.0 : 0.0);
}

float HeightProfile(float h)
{
    float b = Ramp(h - baseLayer, transition);
    float density = mix(1.0, upperDensity, b);
    float top = Ramp(1.0 - h, transition);
    return density * (0.75 + 0.25 * top);
}

float FractalNoise(vec3 f)
{
    // The noise lattice spans the grid once horizontally; vertically it keeps the grid's aspect.
    vec3 s = vec3(f.x + 1.0, f.y + 1.0, f.z * gridAspect.z);
    float t = noisePhase;
    float amplitude = 0.5;
    float sum = 0.0;
    for (int octave = 0; octave < noiseOctaves; ++octave)
    {
        sum += amplitude * cos(kTwoPi * (texture(volumeNoiseTexture, s).r + t));
        amplitude *= noisePersistence;
        s *= 2.0;
        t *= 2.0;
    }
    return sum * octaveNormaliser;
}

// Cellular detail: the noise is lowered between the cells of the Worley texture, which carves the
// billows of cumulus tops. Without a Worley texture (the driver then reports a size of 0 or 1) there is
// no detail to carve with.
float WorleyErosion(vec3 f)
{
    if (!(worleyNoise > 0.0) || textureSize(worleyTexture3D, 0).x <= 1)
        return 0.0;
#if WRAP
    // A whole number of repetitions across the grid keeps the detail seamless where the layer wraps.
    float scale = max(1.0, round(worleyScale));
#else
    float scale = max(worleyScale, 0.0);
#endif
    float cells = texture(worleyTexture3D, vec3(f.xy, f.z * gridAspect.z) * scale).r;
    return 2.0 * worleyNoise * (1.0 - cells);
}

// The humidity a cloud volume gives the point f (box fractions).
float VolumeHumidity(int i, vec3 f)
{
    GpuCloudVolume v = cloudVolumes_data[i];
    vec3 q = (vec4(f, 1.0) * v.transform).xyz;
    vec3 e = max(v.extents, vec3(1e-6));
    float r;
    if (v.volumeType == CLOUD_VOLUME_BOX)
    {
        vec3 a = abs(q) / e;
        r = max(a.x, max(a.y, a.z));
    }
    else if (v.volumeType == CLOUD_VOLUME_ELLIPSOID)
        r = length(q / e);
    else
        return 0.0;
    float softness = clamp(v.strengthAndSoftness.y, 0.0, 1.0);
    float inside = softness > 0.0 ? 1.0 - smoothstep(1.0 - softness, 1.0, r) : (r <= 1.0 ? 1.0 : 0.0);
    return v.strengthAndSoftness.x * inside;
}

float CloudDensity(ivec3 p, ivec3 size)
{
    if (size.z > 2 && (p.z == 0 || p.z >= size.z - 1))
        return 0.0;
#if !WRAP
    if (p.x <= 0 || p.y <= 0 || p.x >= size.x - 1 || p.y >= size.y - 1)
        return 0.0;
#endif
    vec3 f = (vec3(p) + 0.5) / vec3(size);
    float n = FractalNoise(f) - WorleyErosion(f);

    float profile = HeightProfile(float(p.z) / float(size.z));
    vec4 mask = texelFetch(maskTexture, p.xy, 0);
#if WRAP
    float coverage = mask.b > 0.5 ? mask.g : mask.a;
#else
    float coverage = mask.a;
#endif
    float humidity = max(cloudiness * profile * coverage, mask.r * profile);
    int volumes = min(cloudVolumeCount, int(cloudVolumes_data.length()));
    for (int i = 0; i < volumes; ++i)
        humidity = max(humidity, VolumeHumidity(i, f));

    float v = n + 2.0 * humidity - 1.0;
    if (!(diffusivity > 0.0))
        return v >= 0.0 ? 1.0 : 0.0;
    return clamp(v / diffusivity, 0.0, 1.0);
}

void main()
{
    ivec3 size = imageSize(targetTexture1);
    ivec3 p = ivec3(SpreadGlobalInvocationID()) + ivec3(threadOffset);
    if (any(greaterThanEqual(p, size)))
        return;
    imageStore(targetTexture1, p, vec4(CloudDensity(p, size)));
}
