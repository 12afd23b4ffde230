// One direction of a separable Gaussian blur (sigma about 2 texels, 9 taps), clamped at the edges.
#include "hdr/hdr_constants.glsl"

out vec4 fragColour;

uniform sampler2D glowTexture;

const float kWeights[5] = float[](0.2270270270, 0.1945945946, 0.1216216216, 0.0540540541, 0.0162162162);

void main()
{
    ivec2 size = textureSize(glowTexture, 0);
    ivec2 p = ivec2(gl_FragCoord.xy);
    ivec2 d = ivec2(blurDirection);
    vec3 sum = texelFetch(glowTexture, p, 0).rgb * kWeights[0];
    for (int i = 1; i < 5; ++i)
    {
        sum += kWeights[i] * texelFetch(glowTexture, clamp(p + i * d, ivec2(0), size - 1), 0).rgb;
        sum += kWeights[i] * texelFetch(glowTexture, clamp(p - i * d, ivec2(0), size - 1), 0).rgb;
    }
    fragColour = vec4(sum, 1.0);
}
