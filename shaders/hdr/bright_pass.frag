// Quarter-resolution bright pass: each texel is the average, over the block of full-resolution texels it
// covers, of what lies above 1 after exposure. Fetched texel by texel, so that one bright texel among dark
// ones keeps its exact share. EXACT: the frame is four times the target each way (4 x 4 blocks).
#include "hdr/hdr_constants.glsl"

out vec4 fragColour;

uniform sampler2D hdrTexture;

vec3 Excess(ivec2 i)
{
    return max(HdrSanitize(texelFetch(hdrTexture, i, 0).rgb * exposure) - 1.0, 0.0);
}

void main()
{
    ivec2 q = ivec2(gl_FragCoord.xy);
    vec3 sum = vec3(0.0);
#ifdef EXACT
    ivec2 lo = q * 4;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            sum += Excess(lo + ivec2(x, y));
    fragColour = vec4(sum / 16.0, 1.0);
#else
    ivec2 source = textureSize(hdrTexture, 0);
    ivec2 target = max(glowSize, ivec2(1));
    ivec2 lo = (q * source) / target;
    ivec2 hi = min(max(lo + 1, ((q + 1) * source) / target), source);
    for (int y = lo.y; y < hi.y; ++y)
        for (int x = lo.x; x < hi.x; ++x)
            sum += Excess(ivec2(x, y));
    vec2 n = vec2(hi - lo);
    fragColour = vec4(sum / max(n.x * n.y, 1.0), 1.0);
#endif
}
