// "perlin_worley_3d_compute_8bit": the large cloud-shape volume.
//   r  Perlin-Worley: fractal gradient noise (`octaves`, `persistence`, `frequency` cells) remapped by
//      fractal cellular noise of the same cells, so that it keeps its range inside the cells and is
//      carved away along their borders: billowy, connected blobs;
//   g, b, a  fractal cellular noise (1 - F1, three octaves) from 2, 4 and 8 times the cells: finer and
//      finer billows for eroding the shapes.
// No octave is finer than two texels a cell: finer ones are held at that limit.
#include "rendernoise_constants.glsl"
#include "noise_common.glsl"
#include "volume_loop.glsl"

layout(rgba8) uniform writeonly image3D targetTextureU8;

// Cellular noise at `cells` x 2^k cells (at most the limit), for k = 0 to 5, each evaluated once and
// shared by the channels.
float worleyOctave[6];

float WorleyChannel(int first)
{
    return 0.625 * worleyOctave[first] + 0.25 * worleyOctave[first + 1] + 0.125 * worleyOctave[first + 2];
}

void WriteTexel(ivec3 t)
{
    vec3 u = VolumePosition(t, texSize);
    int cells = max(frequency, 1);
    int maxCells = max(texSize / 2, 1);
    int previous = 0;
    for (int k = 0; k < 6; ++k)
    {
        int n = min(cells << k, max(maxCells, cells));
        // An octave held at the limit repeats the one before it.
        worleyOctave[k] = n == previous ? worleyOctave[k - 1] : InvertedWorley(u * float(n), n, NoiseSeed(16u + uint(k)));
        previous = n;
    }
    float perlin = FractalPerlin(u, cells, clamp(octaves, 1, 12), persistence, maxCells, 0u) * 0.5 + 0.5;
    float worley = WorleyChannel(0);
    // Remap perlin from [worley - 1, 1] to [0, 1].
    float perlinWorley = clamp((perlin - (worley - 1.0)) / (2.0 - worley), 0.0, 1.0);
    imageStore(targetTextureU8, t, vec4(perlinWorley, WorleyChannel(1), WorleyChannel(2), WorleyChannel(3)));
}
