// The detail density of the 2D layer: a tileable fibrous pattern over one detail tile, from the noise
// texture's random lattice ("imageTexture" here). Output: r the density 0 to 1, g and b the two fractal
// fields it is made from, a 1.
#include "clouds_2d/detail_2d_constants.glsl"
#include "clouds_2d/noise_2d.glsl"

in vec2 texCoords;
out vec4 colour;

uniform sampler2D imageTexture;

void main()
{
    // The pattern drifts along its fibres with the keyframer's phase (a shift keeps it tileable).
    vec2 uv = texCoords + vec2(phase, 0.0);
    float octaves = float(clamp(edgeNoiseOctaves, 1, 8));
    float p = clamp(edgeNoisePersistence, 0.0, 1.0);
    // Fibres: a fractal stretched four times across them, folded so that its mid-values become thin ridges.
    vec4 n = FractalNoise(imageTexture, uv, ivec2(1, 4), octaves + 1.0, p);
    float sharpness = clamp(edgeSharpness5 / 5.0, 0.0, 1.0);
    float fibres = pow(1.0 - abs(2.0 * n.x - 1.0), 1.0 + 6.0 * sharpness);
    // Tufts: the same lattice unstretched.
    vec4 m = FractalNoise(imageTexture, uv, ivec2(2, 2), octaves, p);
    float tufts = smoothstep(0.35, 0.75, m.y);
    float density = mix(fibres, tufts, 0.3);
    // Diffusivity spreads the ice into a veil: the contrast of the detail falls.
    density = mix(density, 0.5, 0.6 * clamp(diffusivity, 0.0, 1.0));
    colour = vec4(clamp(density, 0.0, 1.0), n.x, m.y, 1.0);
}
