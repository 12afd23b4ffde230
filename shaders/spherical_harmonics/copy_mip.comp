// "copy_mip": level mip + 1 of one face from level mip, the mean of each 2 x 2 block, mixed with what the
// level held: new x (1 - blend) + old x blend.
#include "sh_constants.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
#include "common/spread_groups.glsl"

uniform sampler2D sourceLevel;   // the face at level mip
uniform sampler2D previousLevel; // the face at level mip + 1, before this pass
uniform writeonly image2D targetLevel;

void main()
{
    ivec2 t = ivec2(SpreadGlobalInvocationID().xy);
    ivec2 size = imageSize(targetLevel);
    if (t.x >= size.x || t.y >= size.y)
        return;
    ivec2 sourceSize = textureSize(sourceLevel, 0);
    vec4 box = vec4(0.0);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            box += texelFetch(sourceLevel, min(2 * t + ivec2(i, j), sourceSize - 1), 0);
    box *= 0.25;
    vec4 previous = texelFetch(previousLevel, t, 0);
    imageStore(targetLevel, t, mix(box, previous, clamp(blend, 0.0, 1.0)));
}
