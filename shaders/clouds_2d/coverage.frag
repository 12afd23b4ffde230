// The coverage of the 2D layer over one period of the layer (the cloud width), from the noise texture's
// random lattice. Output: r the fraction of the layer covered (0 to 1; the layer's cloudiness sets how much
// of it is, the edge sharpness how abruptly the cover ends), g the density of the cover, b the orientation
// field of the fibres (0 to 1), a 1.
#include "clouds_2d/detail_2d_constants.glsl"
#include "clouds_2d/noise_2d.glsl"

in vec2 texCoords;
out vec4 colour;

uniform sampler2D noiseTexture;

void main()
{
    // The octave count before rounding, once interpolation has written one.
    float octaves = fractionalOctaves > 0.0 ? fractionalOctaves : 3.0;
    vec4 n = FractalNoise(noiseTexture, texCoords, ivec2(1, 1), octaves, clamp(persistence, 0.0, 1.0));
    // The fractal's values gather about 0.5: spread them over [0, 1] before the threshold.
    float field = clamp(0.5 + 2.5 * (n.x - 0.5), 0.0, 1.0);
    float sharpness = clamp(edgeSharpness5 / 5.0, 0.0, 1.0);
    float w = mix(0.35, 0.03, sharpness);
    // Cloudiness 0 covers nothing and 1 everything; the threshold falls through the field in between.
    float threshold = mix(1.0 + w, -w, clamp(cloudiness, 0.0, 1.0));
    float cover = cloudiness > 0.0 ? smoothstep(threshold - w, threshold + w, field) : 0.0;
    float density = clamp(upperDensity, 0.0, 1.0) * (0.75 + 0.5 * (n.y - 0.5));
    float orientation = ValueNoise(noiseTexture, texCoords * vec2(textureSize(noiseTexture, 0))).z;
    colour = vec4(cover, density, orientation, 1.0);
}
