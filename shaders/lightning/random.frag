// Fills the lightning renderer's random texture: four independent uniform numbers in [0, 1) per texel.
#include "lightning/lightning_constants.glsl"

in vec2 texCoords;
layout(location = 0) out vec4 fragColour;

void main()
{
    uvec2 texel = uvec2(gl_FragCoord.xy);
    uvec3 a = LightningHash(uvec3(texel, 0x68E31DA4u));
    uvec3 b = LightningHash(uvec3(texel, 0xB5297A4Du));
    fragColour = vec4(vec3(a >> 8u), float(b.x >> 8u)) / 16777216.0;
}
