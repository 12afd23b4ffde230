// "cloud_mip": one mip level of the interpolated 3D cloud texture from the level above it (bound alone as
// cloudDensity): each texel is the mean of the 2 x 2 x 2 texels it covers (fewer along a side the level
// above has only one texel on). Groups of 4 x 4 x 1 threads, one thread per texel of the level.
layout(local_size_x = 4, local_size_y = 4, local_size_z = 1) in;
#include "common/spread_groups.glsl"

uniform sampler3D cloudDensity;
layout(rgba8) uniform writeonly image3D outputTexture3d;

void main()
{
    ivec3 size = imageSize(outputTexture3d);
    ivec3 p = ivec3(SpreadGlobalInvocationID());
    if (any(greaterThanEqual(p, size)))
        return;
    ivec3 above = textureSize(cloudDensity, 0);
    ivec3 first = min(2 * p, above - 1);
    ivec3 last = min(2 * p + 1, above - 1);
    vec4 sum = vec4(0.0);
    float n = 0.0;
    for (int z = first.z; z <= last.z; ++z)
        for (int y = first.y; y <= last.y; ++y)
            for (int x = first.x; x <= last.x; ++x)
            {
                sum += texelFetch(cloudDensity, ivec3(x, y, z), 0);
                n += 1.0;
            }
    imageStore(outputTexture3d, p, sum / max(n, 1.0));
}
