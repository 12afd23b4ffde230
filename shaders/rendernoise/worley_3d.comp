// "worley_3d_compute_8bit": the small detail volume. Channel c is fractal cellular noise (1 - F1) of
// `octaves` octaves with `persistence`, from `frequency` x 2^c cells across the volume; octaves (and
// channels) finer than two texels a cell are held at that limit.
#include "rendernoise_constants.glsl"
#include "noise_common.glsl"
#include "volume_loop.glsl"

layout(rgba8) uniform writeonly image3D targetTextureU8;

void WriteTexel(ivec3 t)
{
    vec3 u = VolumePosition(t, texSize);
    int maxCells = max(texSize / 2, 1);
    int o = clamp(octaves, 1, 12);
    vec4 v;
    for (int c = 0; c < 4; ++c)
    {
        int cells = min(max(frequency, 1) << c, maxCells);
        v[c] = FractalWorley(u, cells, o, persistence, maxCells, 8u + uint(c));
    }
    imageStore(targetTextureU8, t, v);
}
