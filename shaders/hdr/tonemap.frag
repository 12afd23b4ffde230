// Exposure, the filmic curve and the display encoding; with INFRA_RED, one weighted value as grey.
// EXACT: the frame has the target's size, and each pixel reads its own texel. Otherwise the frame is
// scaled over the target with bilinear filtering.
#include "hdr/hdr_constants.glsl"

in vec2 texCoords;
out vec4 fragColour;

uniform sampler2D hdrTexture;
uniform sampler2D glowTexture;

// A fit of the filmic reference curve: a toe below about 0.1 and a soft shoulder into 1.
vec3 Filmic(vec3 x)
{
    return clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}

// c^(1/2.4) over sRGB's power segment (c from 0.0031308 to 1): a polynomial of degree 7 in the fourth root
// of c (its Chebyshev interpolant over that range), within 5e-7 of the power, a ten-thousandth of a step of
// an 8-bit display. Two square roots and eight multiply-adds cost the software rasteriser much less than
// the logarithm and exponential of a power.
vec3 SrgbPower(vec3 c)
{
    vec3 u = sqrt(sqrt(c)) * 2.6196699 - 1.6196699;
    vec3 p = vec3(-7.61168922e-05);
    p = p * u + 0.000189693543;
    p = p * u - 0.000369023153;
    p = p * u + 0.00130251562;
    p = p * u - 0.00652250787;
    p = p * u + 0.0950337946;
    p = p * u + 0.461730868;
    return p * u + 0.448710591;
}

vec3 Encode(vec3 c)
{
#if ENCODING == 1
    return mix(1.055 * SrgbPower(c) - 0.055, 12.92 * c, lessThanEqual(c, vec3(0.0031308)));
#elif ENCODING == 2
    return pow(c, vec3(gamma));
#else
    return c;
#endif
}

vec3 ExposedTexel(ivec2 i, ivec2 size)
{
    return HdrSanitize(texelFetch(hdrTexture, clamp(i, ivec2(0), size - 1), 0).rgb * exposure);
}

// The exposed radiance at the pixel. Each texel is made finite before it is weighted, so that a texel beyond
// the half-float range (a bright sun) saturates instead of turning its neighbours into NaN (0 x infinity).
vec3 ExposedRadiance(vec2 uv)
{
    ivec2 size = textureSize(hdrTexture, 0);
#ifdef EXACT
    return ExposedTexel(ivec2(uv * vec2(size)), size);
#else
    vec2 p = uv * vec2(size) - 0.5;
    ivec2 i = ivec2(floor(p));
    vec2 f = p - vec2(i);
    vec3 c00 = ExposedTexel(i, size);
    vec3 c10 = ExposedTexel(i + ivec2(1, 0), size);
    vec3 c01 = ExposedTexel(i + ivec2(0, 1), size);
    vec3 c11 = ExposedTexel(i + ivec2(1, 1), size);
    return mix(mix(c00, c10, f.x), mix(c01, c11, f.x), f.y);
#endif
}

void main()
{
    vec3 c = ExposedRadiance(texCoords);
#ifdef INFRA_RED
    float v = HdrSanitize(dot(infraRedFactors, c));
    fragColour = vec4(Encode(Filmic(vec3(v))), 1.0);
#else
#if GLOW
    c += glowStrength * HdrSanitize(texture(glowTexture, texCoords).rgb);
#endif
    fragColour = vec4(Encode(Filmic(c)), 1.0);
#endif
}
