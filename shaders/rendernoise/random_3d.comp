// "random_3d_compute": the random volume, four uniform numbers in [0, 1) per texel. The other passes take
// their noise seeds from it.
#include "rendernoise_constants.glsl"
#include "noise_common.glsl"
#include "volume_loop.glsl"

layout(rgba32f) uniform writeonly image3D targetTexture32;

void WriteTexel(ivec3 t)
{
    uvec3 a = Hash3(uvec3(t) + uvec3(0x1234567u, 0x89ABCDEu, 0x5EED5EEu));
    uvec3 b = Hash3(a ^ uvec3(0xA5A5A5A5u));
    imageStore(targetTexture32, t, vec4(HashToUnit(a), HashToUnit(b).x));
}
