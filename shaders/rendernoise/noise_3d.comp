// "noise_3d_compute_8bit": one mip of the edge-noise volume. Each channel is fractal gradient noise of
// `octaves` octaves from `frequency` cells across the volume, times `strength`: each mip holds the same
// noise as the one above without its finest octave, at half its amplitude.
#include "rendernoise_constants.glsl"
#include "noise_common.glsl"
#include "volume_loop.glsl"

layout(rgba8_snorm) uniform writeonly image3D targetTexture8;

void WriteTexel(ivec3 t)
{
    vec3 u = VolumePosition(t, texSize);
    int cells = max(frequency, 1);
    int o = clamp(octaves, 1, 12);
    vec4 v;
    for (int c = 0; c < 4; ++c)
        v[c] = FractalPerlin(u, cells, o, persistence, 1 << 20, uint(c));
    imageStore(targetTexture8, t, clamp(strength * v, -1.0, 1.0));
}
