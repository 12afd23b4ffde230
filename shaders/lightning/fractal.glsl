// What the two fractal passes share: the random numbers of a point, and midpoint displacement of a
// polyline held in shared memory.
//
// A polyline of 2^e segments starts as a straight line from its first to its last point. Level by level,
// each midpoint moves sideways (in the plane across the line) by a random amount of up to the roughness
// times its segment's length, and a little along the line; the result is the self-similar zigzag of a
// lightning channel. The random numbers mix the random texture and a hash of the point, the level's seed
// and the bolt's phase, and move smoothly from one whole phase to the next, so a bolt with motion wanders.
#include "lightning/lightning_constants.glsl"

uniform sampler2D randomTexture;

layout(std430) writeonly buffer verticesRW
{
    LightningVertex verticesRW_data[];
};

// Three numbers in [-1, 1] for point `index` of polyline `line`, at whole phase `phase`.
vec3 RandomAt(uint line, uint index, int seed, int phase)
{
    uvec3 h = LightningHash(uvec3(index + 0x10000u * line, uint(seed), uint(phase) * 0x9E3779B9u + line));
    vec4 t = texelFetch(randomTexture, ivec2(int(index) & 15, (int(index >> 4u) + seed + int(line)) & 15), 0);
    // The sum of two uniform numbers: a triangular distribution, denser near 0.
    vec3 u = fract(vec3(h >> 8u) / 16777216.0 + t.xyz);
    vec3 v = vec3(LightningHash(h) >> 8u) / 16777216.0;
    return u + v - 1.0;
}

vec3 Random(uint line, uint index, int seed)
{
    float p = strikePhase;
    int k = int(floor(p));
    float f = smoothstep(0.0, 1.0, p - float(k));
    return mix(RandomAt(line, index, seed, k), RandomAt(line, index, seed, k + 1), f);
}

// Two unit vectors across the unit axis a.
void Across(vec3 a, out vec3 p, out vec3 q)
{
    vec3 h = abs(a.z) < 0.9 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);
    p = normalize(cross(a, h));
    q = cross(a, p);
}
