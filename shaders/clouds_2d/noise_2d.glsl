// Tileable 2D noise on a lattice of random values: the noise texture (RGBA8, four independent random
// channels per texel, `size` x `size`). Lattice points are read with texelFetch and wrapped, so that a
// pattern whose frequency is a whole number of lattice periods repeats exactly across its tile.
#ifndef ORVEL_CLOUDS_2D_NOISE_GLSL
#define ORVEL_CLOUDS_2D_NOISE_GLSL

// The random values of lattice point p (wrapped into the texture).
vec4 LatticeValue(sampler2D lattice, ivec2 p)
{
    ivec2 size = textureSize(lattice, 0);
    return texelFetch(lattice, ((p % size) + size) % size, 0);
}

// Value noise of the four channels at x (in lattice cells), with quintic interpolation so that the
// gradient is continuous. Each channel lies in [0, 1] with mean 0.5.
vec4 ValueNoise(sampler2D lattice, vec2 x)
{
    vec2 i = floor(x);
    vec2 f = x - i;
    vec2 u = f * f * f * (f * (f * 6.0 - 15.0) + 10.0);
    ivec2 p = ivec2(i);
    vec4 a = LatticeValue(lattice, p);
    vec4 b = LatticeValue(lattice, p + ivec2(1, 0));
    vec4 c = LatticeValue(lattice, p + ivec2(0, 1));
    vec4 d = LatticeValue(lattice, p + ivec2(1, 1));
    return mix(mix(a, b, u.x), mix(c, d, u.x), u.y);
}

// Fractal sum of `octaves` octaves (a fractional count fades the last one in), each at twice the frequency
// and `persistence` times the amplitude of the one before, normalised back to [0, 1] with mean 0.5.
// `stretch` (whole numbers) scales the lattice per axis: fibres run along the axis with the smaller one.
// Every octave's frequency is a whole multiple of the lattice, so the sum tiles over uv in [0, 1).
vec4 FractalNoise(sampler2D lattice, vec2 uv, ivec2 stretch, float octaves, float persistence)
{
    vec2 size = vec2(textureSize(lattice, 0));
    vec4 sum = vec4(0.0);
    float amplitude = 1.0, total = 0.0;
    int whole = int(ceil(clamp(octaves, 1.0, 8.0)));
    for (int o = 0; o < whole; ++o)
    {
        float weight = amplitude * clamp(octaves - float(o), 0.0, 1.0);
        // Each octave is shifted by a whole number of cells so that octaves do not share lattice points.
        vec2 x = uv * size * vec2(stretch) * float(1 << o) + vec2(float(17 * o), float(31 * o));
        sum += weight * (ValueNoise(lattice, x) - 0.5);
        total += weight;
        amplitude *= persistence;
    }
    return total > 0.0 ? 0.5 + sum / total : vec4(0.5);
}

#endif
