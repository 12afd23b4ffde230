// "gpu_transform_compute": writes the slot's keyframe texture (common/keyframe_texture.glsl) for the
// group columns of this dispatch, from the slot's density grid and the two optical depths the relight
// passes left: the depth along the light, looked up in light space (transformMatrix takes box fractions
// to light space), and the depth down from the top of the layer, whose value at the column's lowest
// texel also gives the depth below each texel (gpu_clouds/cloud_light.glsl).
#include "gpu_clouds/gpu_cloud_constants.glsl"
#include "common/keyframe_texture.glsl"
#include "gpu_clouds/cloud_light.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;

layout(rgba8) uniform writeonly image3D targetTexture;
uniform sampler3D densityTexture;
uniform sampler3D skyDepthTexture;
uniform sampler3D lightDepthTexture;

// The axis along which light space is sliced: the one its w coordinate follows.
int PrincipalAxis()
{
    vec3 w = abs(vec3(transformMatrix[0][2], transformMatrix[1][2], transformMatrix[2][2]));
    return w.z >= w.x && w.z >= w.y ? 2 : (w.y >= w.x ? 1 : 0);
}

float LightDepthTexel(ivec3 i, ivec3 size, bool wrapAcross)
{
    if (wrapAcross)
        i.xy = (i.xy % size.xy + size.xy) % size.xy;
    else
        i.xy = clamp(i.xy, ivec2(0), size.xy - 1);
    i.z = clamp(i.z, 0, size.z - 1);
    return texelFetch(lightDepthTexture, i, 0).r;
}

// Trilinear interpolation in light space; across the light its grid repeats when the layer wraps and
// is sliced vertically (as the CPU light lookups do), and is clamped otherwise.
float LightDepth(vec3 l)
{
    ivec3 size = textureSize(lightDepthTexture, 0);
    if (size.x == 0)
        return 0.0;
    bool wrapAcross = wrap != 0u && PrincipalAxis() == 2;
    vec3 g = l * vec3(size) - 0.5;
    ivec3 i = ivec3(floor(g));
    vec3 t = g - vec3(i);
    float c00 = mix(LightDepthTexel(i, size, wrapAcross), LightDepthTexel(i + ivec3(1, 0, 0), size, wrapAcross), t.x);
    float c10 = mix(LightDepthTexel(i + ivec3(0, 1, 0), size, wrapAcross),
                    LightDepthTexel(i + ivec3(1, 1, 0), size, wrapAcross), t.x);
    float c01 = mix(LightDepthTexel(i + ivec3(0, 0, 1), size, wrapAcross),
                    LightDepthTexel(i + ivec3(1, 0, 1), size, wrapAcross), t.x);
    float c11 = mix(LightDepthTexel(i + ivec3(0, 1, 1), size, wrapAcross),
                    LightDepthTexel(i + ivec3(1, 1, 1), size, wrapAcross), t.x);
    return mix(mix(c00, c10, t.y), mix(c01, c11, t.y), t.z);
}

void main()
{
    ivec3 size = imageSize(targetTexture);
    ivec3 p = ivec3(gl_GlobalInvocationID) + ivec3(threadOffset);
    if (any(greaterThanEqual(p, size)))
        return;
    vec3 f = (vec3(p) + 0.5) / vec3(size);
    float lightDepth = LightDepth((transformMatrix * vec4(f, 1.0)).xyz);
    float skyDepth = texelFetch(skyDepthTexture, p, 0).r;
    // The sky pass's march adds half a texel's depth at each texel: the column's whole depth is the
    // lowest texel's depth and its other half.
    ivec3 lowest = ivec3(p.xy, 0);
    float columnDepth = texelFetch(skyDepthTexture, lowest, 0).r +
                        0.5 * extinctions.x * stepLength * texelFetch(densityTexture, lowest, 0).r;
    KeyframeTexel texel =
        MakeKeyframeTexel(texelFetch(densityTexture, p, 0).r, lightDepth, skyDepth, columnDepth);
    imageStore(targetTexture, p, EncodeKeyframeTexel(texel));
}
