// "gpu_transform_compute": writes the slot's keyframe texture (common/keyframe_texture.glsl) for the
// group columns of this dispatch, from the slot's density grid and the two optical depths the relight
// passes left: the depth along the light (see LightDepthAt), and the depth down from the top of the layer,
// whose value at the column's lowest texel also gives the depth below each texel
// (gpu_clouds/cloud_light.glsl).
#include "gpu_clouds/gpu_cloud_constants.glsl"
#include "common/keyframe_texture.glsl"
#include "gpu_clouds/cloud_light.glsl"

layout(local_size_x = 8, local_size_y = 8, local_size_z = 8) in;
#include "common/spread_groups.glsl"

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

// The optical depth from the texel at f towards the light, out of the layer.
#if OWN_RAY
// Light space sliced across the layer (a light lower than about 11.5 degrees; the C++ side picks this pass
// then) has a grid coarser along the vertical than the density grid: its columns start on a vertical face
// and are spread over the height the light descends across the layer as well as the layer's own. A depth
// interpolated in it would spread the top of a cloud, where the light is brightest and its depth smallest,
// over several layers. So the texel marches its own ray to where it leaves the layer, a step a layer of the
// density grid, or a whole number of steps a layer where that keeps each step within MAX_ACROSS texels
// across (a light a few degrees up crosses several texels of a wide grid while it rises a layer; real
// cloud sampled four texels apart along the ray strays by a sixth on average, two texels apart by 4%).
// Light space is read only beyond the longest march (MAX_OWN_STEPS, the height of the highest grid at a
// step a layer), far inside thick cloud. The march stops once the depth is beyond what the texel can hold.
const int MAX_OWN_STEPS = 64;
const float MAX_ACROSS = 2.0;

// The direction towards the light in box fractions (the direction along which light space's u and v stay
// constant, the way its w falls: w = 0 is the lit face), as long as a step: a whole number of steps a
// layer, so that the steps from a texel's centre meet the centre of every layer above it, where the
// density's linear ramp between layers bends.
vec3 StepTowardsLight(ivec3 size)
{
    vec3 u = vec3(transformMatrix[0][0], transformMatrix[1][0], transformMatrix[2][0]);
    vec3 v = vec3(transformMatrix[0][1], transformMatrix[1][1], transformMatrix[2][1]);
    vec3 w = vec3(transformMatrix[0][2], transformMatrix[1][2], transformMatrix[2][2]);
    vec3 d = cross(u, v);
    d = dot(d, w) > 0.0 ? -d : d;
    vec3 texels = abs(d) * vec3(size);
    float layers = max(texels.z, 1e-6);
    float stepsPerLayer = max(1.0, ceil(max(texels.x, texels.y) / (layers * MAX_ACROSS) - 1e-3));
    return d / (layers * stepsPerLayer);
}

float LightDepthAt(vec3 f, ivec3 size)
{
    vec3 step = StepTowardsLight(size);
    // Steps to where the ray leaves the layer: through its top (or base), or, when the layer does not
    // wrap, through a side face, beyond which there is no cloud.
    vec3 toFar = mix(-f, vec3(1.0) - f, greaterThan(step, vec3(0.0)));
    vec3 steps = vec3(1e9);
    for (int a = 0; a < 3; ++a)
        if (abs(step[a]) > 1e-9 && (a == 2 || wrap == 0u))
            steps[a] = toFar[a] / step[a];
    float leave = min(min(steps.x, steps.y), steps.z);
    float own = min(leave, float(MAX_OWN_STEPS));
    // Whole steps from the texel's centre and a last, partial one to where the ray leaves: each whole step
    // lies within the density's linear ramp between two layers' centres, which its middle sample
    // integrates exactly.
    int n = int(ceil(own));
    float depthPerDensity = extinctions.x * length(step * extentsKm);
    float depth = 0.0;
    for (int i = 0; i < n && depth < KEYFRAME_MAX_DEPTH; ++i)
    {
        float part = min(own - float(i), 1.0);
        depth += depthPerDensity * part * texture(densityTexture, f + (float(i) + 0.5 * part) * step).r;
    }
    // Light space covers the box (and, across a wrapping layer, the way back to where the light entered
    // it): a ray that has crossed the side of a wrapping layer goes on from the opposite side.
    vec3 end = f + own * step;
    end.xy = wrap != 0u ? fract(end.xy) : end.xy;
    return depth + (own < leave ? LightDepth((transformMatrix * vec4(end, 1.0)).xyz) : 0.0);
}
#else
// Light space sliced along the vertical: each of its steps is one layer of the density grid and its
// texels lie at the layers' centres, so the depth the light pass left is read there.
float LightDepthAt(vec3 f, ivec3 size)
{
    return LightDepth((transformMatrix * vec4(f, 1.0)).xyz);
}
#endif

void main()
{
    ivec3 size = imageSize(targetTexture);
    ivec3 p = ivec3(SpreadGlobalInvocationID()) + ivec3(threadOffset);
    if (any(greaterThanEqual(p, size)))
        return;
    vec3 f = (vec3(p) + 0.5) / vec3(size);
    float lightDepth = LightDepthAt(f, size);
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
