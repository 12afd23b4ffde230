// A synthetic cloud medium for the mixed-resolution upsampling tests, and the three ways of compositing it:
//   CLOUD_LAYERS          the low-resolution cloud layers a cloud renderer would draw: for every cube texel,
//                         the clouds in front of its farthest (element 0) and nearest (element 1) depth
//   REFERENCE             the clouds in front of every full-resolution pixel, computed at full resolution
//   DEPTH_AWARE_UPSAMPLE  MixedResolutionUpsample of the layers
//   BILINEAR_UPSAMPLE     MixedResolutionUpsampleBilinear of the far layer
//
// The medium: a cloud shell from 1 km to 10 km around the camera whose extinction and colour vary smoothly
// with direction. Distances are along the ray.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#include "common/mixed_resolution_upsample.glsl"

layout(std140, binding = 5) uniform UpsampleTestConstants
{
    mat4 invViewProj; // the view's inverse view-projection (camera at the origin), uploaded unchanged
    vec4 depthToDistanceParameters;
    vec4 viewForward;
    ivec4 sizes; // full-resolution width and height
    float maxDistance;
    float nearThreshold;
};

vec4 Medium(vec3 direction, float distance)
{
    vec3 d = normalize(direction);
    float extinction = 0.0002 * (1.0 + 0.5 * sin(5.0 * d.x + 1.0) * cos(4.0 * d.z));
    float transmittance = exp(-extinction * clamp(distance - 1000.0, 0.0, 9000.0));
    vec3 colour = vec3(0.9, 0.85, 1.0) * (0.7 + 0.3 * d.z);
    return vec4(colour * (1.0 - transmittance), transmittance);
}

// Ray distance in metres of a raw depth seen along `direction`.
float RayDistance(float depth, vec3 direction)
{
    float axial = MixedResolutionFadeDistance(depth, depthToDistanceParameters) * maxDistance;
    return axial / max(dot(normalize(direction), viewForward.xyz), 1.0e-3);
}

#if CLOUD_LAYERS
uniform sampler2DArray nearFarDepth;
layout(rgba32f) uniform writeonly image2DArray cloudLayers;

void main()
{
    int size = textureSize(nearFarDepth, 0).x;
    ivec3 t = ivec3(gl_GlobalInvocationID);
    if (t.x >= size || t.y >= size)
        return;
    vec3 direction = CubeFaceTexelDirection(t.z, t.xy, size);
    vec4 nearFar = texelFetch(nearFarDepth, t, 0);
    imageStore(cloudLayers, t, Medium(direction, RayDistance(nearFar.y, direction)));
    imageStore(cloudLayers, t + ivec3(0, 0, 6), Medium(direction, RayDistance(nearFar.x, direction)));
}
#else
uniform sampler2D sceneDepth;
layout(rgba32f) uniform writeonly image2D result;
#if DEPTH_AWARE_UPSAMPLE || BILINEAR_UPSAMPLE
uniform sampler2DArray cloudLayers;
#endif
#if DEPTH_AWARE_UPSAMPLE
uniform sampler2DArray nearFarDepth;
#endif

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (p.x >= sizes.x || p.y >= sizes.y)
        return;
    vec2 ndc = (vec2(p) + 0.5) / vec2(sizes.xy) * 2.0 - 1.0;
    vec4 world = invViewProj * vec4(ndc, 0.5, 1.0);
    vec3 direction = normalize(world.xyz / world.w);
    float depth = texelFetch(sceneDepth, p, 0).x;
#if REFERENCE
    vec4 clouds = Medium(direction, RayDistance(depth, direction));
#elif DEPTH_AWARE_UPSAMPLE
    vec4 clouds = MixedResolutionUpsample(cloudLayers, nearFarDepth, direction, depth, depthToDistanceParameters,
                                          nearThreshold);
#else
    vec4 clouds = MixedResolutionUpsampleBilinear(cloudLayers, direction);
#endif
    imageStore(result, p, clouds);
}
#endif
