// A synthetic cloud medium for the mixed-resolution upsampling tests, and the three ways of compositing it:
//   CLOUD_LAYERS          the low-resolution cloud layers a cloud renderer would draw: for every cube texel,
//                         the clouds in front of its farthest (element 0) and nearest (element 1) depth
//   REFERENCE             the clouds in front of every full-resolution pixel, computed at full resolution
//   DEPTH_AWARE_UPSAMPLE  MixedResolutionUpsample of the layers
//   BILINEAR_UPSAMPLE     MixedResolutionUpsampleBilinear of the far layer
//   CUBE_SELECTS          the upsampling's face lookups against common/cube.glsl's: r counts the directions
//                         and face points where they differ (64 x 64 points of each face, from a face's half
//                         width outside it, on texel centres and on texel corners, and 0, NaN and infinity)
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

#if CUBE_SELECTS
layout(rgba32f) uniform writeonly image2D result;

// 1 where the face and the bits of the face point found for `selected` differ from those the cube finds for
// `d`, else 0.
float CubeSelectsMismatches(vec3 d, vec3 selected)
{
    vec2 st0, st1;
    int face0 = CubeFaceAndTexCoord(d, st0), face1 = MixedResolutionCubeFace(selected, st1);
    return face0 == face1 && floatBitsToUint(st0) == floatBitsToUint(st1) ? 0.0 : 1.0;
}

void main()
{
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    float mismatches = 0.0;
    for (int face = 0; face < 6; ++face)
        for (int corner = 0; corner < 2; ++corner)
        {
            // Points from half a face outside it to half a face past it: 32 texels a face, on their centres
            // and on their corners (where directions meet the cube's edges and corners exactly). The
            // directions are compared by value (a zero's sign aside).
            vec2 st = (vec2(p - 16) + 0.5 * float(corner)) / 32.0;
            vec3 d0 = CubeFaceDirection(face, st), d1 = MixedResolutionFaceDirection(face, st);
            mismatches += all(equal(d0, d1)) ? 0.0 : 1.0;
            mismatches += CubeSelectsMismatches(d0, d1) + CubeSelectsMismatches(normalize(d0), normalize(d0));
        }
    if (p == ivec2(0))
    {
        float nan = uintBitsToFloat(0x7fc00000u), inf = uintBitsToFloat(0x7f800000u);
        mismatches += CubeSelectsMismatches(vec3(0.0), vec3(0.0)) +
                      CubeSelectsMismatches(vec3(nan, 0.0, 1.0), vec3(nan, 0.0, 1.0)) +
                      CubeSelectsMismatches(vec3(0.0, -inf, 1.0), vec3(0.0, -inf, 1.0));
    }
    imageStore(result, p, vec4(mismatches, 0.0, 0.0, 1.0));
}
#elif CLOUD_LAYERS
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
