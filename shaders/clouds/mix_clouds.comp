// "mix_clouds": the interpolated 3D cloud texture as the blend of two keyframe textures by the
// interpolation of the keyframer (0 gives the earlier keyframe, 1 the later). Every channel of the
// keyframe texel layout (common/keyframe_texture.glsl) is linear, so the texels blend channel by channel.
// Groups of 4 x 4 x 4 threads; thread t writes texel t x amortizationScale + amortizationOffset, so a
// dispatch covers one block of the texture (the whole texture for a block size of 1).
#include "clouds/cloud_constants.glsl"
#include "clouds/cloud_per_view_constants.glsl"

layout(local_size_x = 4, local_size_y = 4, local_size_z = 4) in;
#include "common/spread_groups.glsl"

uniform sampler3D cloudDensity;  // the earlier keyframe
uniform sampler3D cloudDensity2; // the later keyframe
layout(rgba8) uniform writeonly image3D outputTexture3d;

// A keyframe texel at texel p of the output. A keyframe texture of the output's size is read texel for
// texel; one of another size (its grid not refilled yet) is filtered at the same place in the box; one
// that has no texels yet holds no cloud.
vec4 KeyframeTexel(sampler3D keyframe, ivec3 p, ivec3 size)
{
    ivec3 k = textureSize(keyframe, 0);
    if (k == size)
        return texelFetch(keyframe, p, 0);
    if (any(lessThan(k, ivec3(1))))
        return vec4(0.0);
    return textureLod(keyframe, (vec3(p) + 0.5) / vec3(size), 0.0);
}

void main()
{
    ivec3 size = imageSize(outputTexture3d);
    ivec3 p = ivec3(SpreadGlobalInvocationID() * amortizationScale + amortizationOffset);
    if (any(greaterThanEqual(p, size)))
        return;
    float s = clamp(interpolation, 0.0, 1.0);
    vec4 a = KeyframeTexel(cloudDensity, p, size);
    vec4 b = KeyframeTexel(cloudDensity2, p, size);
    imageStore(outputTexture3d, p, mix(a, b, s));
}
