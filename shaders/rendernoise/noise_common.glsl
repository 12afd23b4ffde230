// Tileable 3D noise for the volumes of "orvel_rendernoise": gradient (Perlin) noise and cellular
// (Worley) noise whose lattice repeats after a whole number of cells, so a volume that spans a whole
// number of periods wraps without a seam in all three axes, and their fractal sums.
//
// Lattice values come from an integer hash of the cell and a seed per noise (channel and octave) that
// is read from the random volume ("random_texture_3d", F^3 texels of uniform numbers): the random volume
// decides the pattern, and the hash keeps the cells of fine octaves from repeating with the period F.
#ifndef ORVEL_NOISE_COMMON_GLSL
#define ORVEL_NOISE_COMMON_GLSL

uniform sampler3D random_texture_3d;

// A 3D-to-3D integer hash with good avalanche (a permuted congruential mix).
uvec3 Hash3(uvec3 v)
{
    v = v * 1664525u + 1013904223u;
    v.x += v.y * v.z;
    v.y += v.z * v.x;
    v.z += v.x * v.y;
    v ^= v >> 16u;
    v.x += v.y * v.z;
    v.y += v.z * v.x;
    v.z += v.x * v.y;
    return v;
}

// Uniform numbers in [0, 1) from a hash.
vec3 HashToUnit(uvec3 h)
{
    return vec3(h >> 8u) * (1.0 / 16777216.0);
}

// The positive remainder of a lattice coordinate by the period.
ivec3 WrapCell(ivec3 c, int period)
{
    return ((c % period) + period) % period;
}

// The seed of noise number k (a channel's octave): the random volume's texel number k, taken modulo the
// volume, mixed with k. Without a random volume the seed is k's alone.
uvec3 NoiseSeed(uint k)
{
    uvec3 salt = uvec3(0u);
    ivec3 size = textureSize(random_texture_3d, 0);
    if (size.x > 0 && size.y > 0 && size.z > 0)
    {
        ivec3 t = ivec3(int(k % uint(size.x)), int((k / uint(size.x)) % uint(size.y)),
                        int((k / uint(size.x * size.y)) % uint(size.z)));
        salt = floatBitsToUint(texelFetch(random_texture_3d, t, 0).xyz);
    }
    return Hash3(salt ^ uvec3(k * 0x9E3779B9u, k * 0x85EBCA6Bu, k * 0xC2B2AE35u));
}

// The random numbers of a wrapped lattice cell of the noise with that seed.
vec3 CellRandom(ivec3 cell, uvec3 seed)
{
    return HashToUnit(Hash3(uvec3(cell) ^ seed));
}

// One of the twelve edge directions of a cube (length sqrt 2): the gradients of improved Perlin noise.
vec3 CellGradient(ivec3 cell, uvec3 seed)
{
    int k = int(CellRandom(cell, seed).x * 12.0) % 12;
    const vec3 g[12] = vec3[12](vec3(1, 1, 0), vec3(-1, 1, 0), vec3(1, -1, 0), vec3(-1, -1, 0), vec3(1, 0, 1),
                                vec3(-1, 0, 1), vec3(1, 0, -1), vec3(-1, 0, -1), vec3(0, 1, 1), vec3(0, -1, 1),
                                vec3(0, 1, -1), vec3(0, -1, -1));
    return g[k];
}

// Gradient noise at p (lattice units), repeating every `period` cells; about -1 to 1, 0 at lattice points.
float PerlinNoise(vec3 p, int period, uvec3 seed)
{
    vec3 i = floor(p);
    vec3 f = p - i;
    vec3 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    ivec3 c0 = ivec3(i);
    float n[8];
    for (int k = 0; k < 8; ++k)
    {
        ivec3 o = ivec3(k & 1, (k >> 1) & 1, (k >> 2) & 1);
        n[k] = dot(CellGradient(WrapCell(c0 + o, period), seed), f - vec3(o));
    }
    float x00 = mix(n[0], n[1], u.x), x10 = mix(n[2], n[3], u.x);
    float x01 = mix(n[4], n[5], u.x), x11 = mix(n[6], n[7], u.x);
    return mix(mix(x00, x10, u.y), mix(x01, x11, u.y), u.z);
}

// Cellular noise at p (lattice units), repeating every `period` cells: one feature point at a random
// place in each cell; 1 at a feature point, falling to 0 one cell width away (1 - F1 distance).
float InvertedWorley(vec3 p, int period, uvec3 seed)
{
    vec3 i = floor(p);
    vec3 f = p - i;
    ivec3 c0 = ivec3(i);
    float d2 = 1.0e9;
    for (int z = -1; z <= 1; ++z)
        for (int y = -1; y <= 1; ++y)
            for (int x = -1; x <= 1; ++x)
            {
                ivec3 o = ivec3(x, y, z);
                vec3 feature = vec3(o) + CellRandom(WrapCell(c0 + o, period), seed);
                vec3 d = feature - f;
                d2 = min(d2, dot(d, d));
            }
    return 1.0 - clamp(sqrt(d2), 0.0, 1.0);
}

// Fractal sums over `octaves` octaves from `cells` cells across the volume, each octave twice the cells
// of the one before and `persistence` times its amplitude; divided by the sum of the amplitudes, so
// fractal Perlin noise stays within -1 to 1 and fractal Worley noise within 0 to 1. u is the position in
// the volume, 0 to 1 along each axis. Octaves finer than `maxCells` are left out. Octave o of noise
// `noise` is seeded with NoiseSeed(16 noise + o).
float FractalPerlin(vec3 u, int cells, int octaves, float persistence, int maxCells, uint noise)
{
    float sum = 0.0, norm = 0.0, a = 1.0;
    for (int o = 0; o < octaves && (o == 0 || cells <= maxCells); ++o)
    {
        sum += a * PerlinNoise(u * float(cells), cells, NoiseSeed(16u * noise + uint(o)));
        norm += a;
        a *= persistence;
        cells *= 2;
    }
    return norm > 0.0 ? sum / norm : 0.0;
}

float FractalWorley(vec3 u, int cells, int octaves, float persistence, int maxCells, uint noise)
{
    float sum = 0.0, norm = 0.0, a = 1.0;
    for (int o = 0; o < octaves && (o == 0 || cells <= maxCells); ++o)
    {
        sum += a * InvertedWorley(u * float(cells), cells, NoiseSeed(16u * noise + uint(o)));
        norm += a;
        a *= persistence;
        cells *= 2;
    }
    return norm > 0.0 ? sum / norm : 0.0;
}

// The texel centre of texel t of a volume of side n, 0 to 1.
vec3 VolumePosition(ivec3 t, int n)
{
    return (vec3(t) + 0.5) / float(n);
}

#endif
