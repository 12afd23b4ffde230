// Mixed-resolution clouds: what the low-resolution cube textures of a two-resolution framebuffer hold, and
// the depth-aware upsampling that composites them at full resolution.
//
// THE TEXTURES. Every texture of the low-resolution set is a cube map around the camera (camera at the
// origin, faces in world axes as common/cube.glsl says), res x res per face. Bind each one to a
// sampler2DArray (or image2DArray) variable: layer f is face f of its first element, layer 6 + f face f of
// its second. A texel (x, y) of face f looks along CubeFaceTexelDirection(f, ivec2(x, y), res).
//
// Depth values are RAW depths of the view's depth texture (ordinary: 0 near, 1 far; reversed: 1 near, 0
// far); DepthToFadeDistance with the view's depth-to-distance parameters turns them into the view-axis
// distance over the maximum distance. "Nearest" and "farthest" follow the depth direction. Each texel
// sums up the depth texture over its footprint: a square of pixels around the pixel its direction falls
// on, about the depth sampling pixel range times a texel wide (1.5 to 2 texels by default).
//
//   combined depth (GetCombinedDepthTexture(-1), RGBA32F; "nearFarTexture" of the composite):
//     x nearest depth of the footprint, never nearer than the cloud threshold distance
//     y farthest depth of the footprint
//     z 1 where x and y lie more than MIXED_RESOLUTION_EDGE_TOLERANCE apart (the texel straddles a depth
//       edge and its clouds need both layers), else 0
//     w 1 where the footprint holds pixels of the view, 0 where the texel has no depth (outside the view, or
//       not sampled yet)
//   stochastic depth (GetStochasticDepthTexture(0..2), RGBA32F), one per frame in a cycle of three:
//     x, y nearest and farthest depth that frame's samples saw; z 1 where it sampled; w 1 where it sampled
//     every pixel of the footprint (0: a sparse grid, offset by the frame's jitter)
//   update (GetUpdateTexture(0) this frame, (1) the frame before; RGBA8):
//     x 1 where the texel's depth changed this frame (or it came into view): draw its clouds now
//     y 1 on a change, then 2/3, 1/3, 0 on the next frames: the texel's depth is still settling
//     z the edge flag of the combined depth; w 1 where the texel is in view
//   low-resolution texture 0 (GetLowResFramebuffer(0), "imageCubeArrayTex" of the composite), premultiplied
//     cloud light in rgb and the transmittance along the ray in a (cleared to (0, 0, 0, 1), no cloud):
//     element 0 (layers 0-5) the clouds in front of the FARTHEST depth of the texel (to infinity where it
//       sees sky); the only element without depth blending
//     element 1 (layers 6-11, with depth blending) the clouds in front of the NEAREST depth
//     With temporal accumulation the rays go through a different place of their texels each frame
//     (mixed_resolution/temporal.glsl), so these are that frame's samples, not the texels' centres.
//   history (GetCloudHistoryTexture(), RGBA16F; "cloudDetailTexture" of the composite): element 0 resolved
//     over frames into historyScale x historyScale cells a texel (mixed_resolution/resolve.comp); the
//     composite reads it wherever the upsampling below comes down to element 0 alone
//
// THE UPSAMPLING. A full-resolution pixel looks along a direction and sees its scene at a depth. Its four
// nearest low-resolution texels (across face edges where it lies near one) each give the clouds in front of
// that depth by interpolating between their near and far layers by where the pixel's distance falls in
// the texel's [nearest, farthest] range; texels whose range does not hold the pixel's distance (they see
// another surface) are weighted down by how far it lies outside, so an object's edge stays as sharp as the
// depth texture: clouds behind an object never bleed onto it, nor the object's clear air onto the sky.
// Where no texel matches, the closest match is taken. A texel whose range spans a large distance on one
// surface (ground running out to the horizon) can only interpolate between its two layers; that is where the
// upsampled clouds differ most from clouds drawn at full resolution.
//
// Inputs of MixedResolutionUpsample:
//   cloudLayers        low-resolution texture 0 as a sampler2DArray (one or two elements)
//   nearFarDepth       the combined depth texture as a sampler2DArray
//   direction          the pixel's world direction from the camera (any length)
//   pixelDepth         the pixel's raw depth
//   depthToDistanceParameters  the view's depth-to-distance parameters for the sky's maximum distance
//                      (GetDepthToDistanceParameters; HdrConstants.depthToDistanceParameters)
//   nearThreshold      the cloud threshold distance over the maximum distance: distances below it count as
//                      it (HdrConstants.nearInterpolationThreshold; 0 for none)
// It returns premultiplied cloud light (rgb) and transmittance (a): scene * a + rgb.
// Without depth blending, MixedResolutionUpsampleBilinear filters element 0 over the same four texels.
#ifndef ORVEL_COMMON_MIXED_RESOLUTION_UPSAMPLE_GLSL
#define ORVEL_COMMON_MIXED_RESOLUTION_UPSAMPLE_GLSL

#include "cube.glsl"
#include "depth.glsl"

// Relative distance difference above which two depths are a different surface.
const float MIXED_RESOLUTION_EDGE_TOLERANCE = 0.01;
// Relative distance outside a texel's range at which its weight has fallen to 1/e.
const float MIXED_RESOLUTION_DEPTH_SIGMA = 0.05;

// The fade distance of a raw depth, within [0, 1] (1: at the maximum distance or beyond).
float MixedResolutionFadeDistance(float depth, vec4 depthToDistanceParameters)
{
    return clamp(DepthToFadeDistance(depth, depthToDistanceParameters), 0.0, 1.0);
}

// True when two fade distances belong to different surfaces.
bool MixedResolutionDistancesDiffer(float a, float b)
{
    return abs(a - b) > MIXED_RESOLUTION_EDGE_TOLERANCE * max(max(a, b), 1.0e-6);
}

// The face of the cube and the coordinates on it of a direction, as CubeFaceAndTexCoord (common/cube.glsl)
// gives them (face 4 and its centre for 0 or a direction that is not finite), by selects: the software
// rasteriser runs every branch and every case of a switch. A face's coordinates are two of the direction's
// components, signed, over the largest one.
int MixedResolutionCubeFace(vec3 d, out vec2 st)
{
    vec3 a = abs(d);
    bool none = all(equal(a, vec3(0.0))) || any(isnan(d)) || any(isinf(d));
    bool x = a.x >= a.y && a.x >= a.z, y = !x && a.y >= a.z, z = !x && !y;
    // Faces 0 (+x), 1 (-x): (-z, -y) and (z, -y) over |x|; 2 (+y), 3 (-y): (x, z) and (x, -z) over |y|;
    // 4 (+z), 5 (-z): (x, -y) and (-x, -y) over |z|.
    float ma = x ? a.x : y ? a.y : a.z;
    float s = x ? (d.x > 0.0 ? -d.z : d.z) : z && d.z <= 0.0 ? -d.x : d.x;
    float t = y ? (d.y > 0.0 ? d.z : -d.z) : -d.y;
    st = none ? vec2(0.5) : 0.5 * vec2(s, t) / ma + 0.5;
    return none ? 4 : x ? (d.x > 0.0 ? 0 : 1) : y ? (d.y > 0.0 ? 2 : 3) : (d.z > 0.0 ? 4 : 5);
}

// The direction through coordinates `st` of face `face` (0 to 1 on the face, any value off it), as
// CubeFaceDirection (common/cube.glsl) gives it, by selects: the face's axis and its coordinates, signed.
vec3 MixedResolutionFaceDirection(int face, vec2 st)
{
    vec2 c = 2.0 * st - 1.0;
    // Faces 0 to 5: (1, -t, -s), (-1, -t, s), (s, 1, t), (s, -1, -t), (s, -t, 1), (-s, -t, -1).
    float axis = (face & 1) == 0 ? 1.0 : -1.0;
    return face < 2 ? vec3(axis, -c.y, face == 0 ? -c.x : c.x)
         : face < 4 ? vec3(c.x, axis, face == 2 ? c.y : -c.y)
                    : vec3(face == 4 ? c.x : -c.x, -c.y, axis);
}

// The texel (x, y, layer) of face `face` at integer position `texel`, which may lie up to a face's width
// outside the face: such a position is carried onto the neighbouring face the direction crosses into.
ivec3 MixedResolutionCubeTexel(int face, ivec2 texel, int size)
{
    if (all(greaterThanEqual(texel, ivec2(0))) && all(lessThan(texel, ivec2(size))))
        return ivec3(texel, face);
    vec2 st;
    int f = MixedResolutionCubeFace(MixedResolutionFaceDirection(face, (vec2(texel) + 0.5) / float(size)), st);
    return ivec3(clamp(ivec2(floor(st * float(size))), ivec2(0), ivec2(size - 1)), f);
}

// The four texels around a direction and their bilinear weights.
struct MixedResolutionTaps
{
    ivec3 texel[4];
    float weight[4];
};

MixedResolutionTaps MixedResolutionBilinearTaps(vec3 direction, int size)
{
    vec2 st;
    int face = MixedResolutionCubeFace(direction, st);
    vec2 tc = st * float(size) - 0.5;
    ivec2 base = ivec2(floor(tc));
    vec2 f = tc - vec2(base);
    MixedResolutionTaps taps;
    taps.texel[0] = MixedResolutionCubeTexel(face, base, size);
    taps.texel[1] = MixedResolutionCubeTexel(face, base + ivec2(1, 0), size);
    taps.texel[2] = MixedResolutionCubeTexel(face, base + ivec2(0, 1), size);
    taps.texel[3] = MixedResolutionCubeTexel(face, base + ivec2(1, 1), size);
    taps.weight[0] = (1.0 - f.x) * (1.0 - f.y);
    taps.weight[1] = f.x * (1.0 - f.y);
    taps.weight[2] = (1.0 - f.x) * f.y;
    taps.weight[3] = f.x * f.y;
    return taps;
}

// Element 0 of the low-resolution clouds, filtered bilinearly (no depth).
vec4 MixedResolutionUpsampleBilinear(sampler2DArray cloudLayers, vec3 direction)
{
    MixedResolutionTaps taps = MixedResolutionBilinearTaps(direction, textureSize(cloudLayers, 0).x);
    vec4 sum = vec4(0.0);
    for (int i = 0; i < 4; ++i)
        sum += taps.weight[i] * texelFetch(cloudLayers, taps.texel[i], 0);
    return sum;
}

// The far layer of the four taps, and whether all four hold no cloud: nothing in front of even their
// farthest depth, so none in front of any nearer one either.
struct MixedResolutionFarTaps
{
    vec4 layer[4];
    bool clear;
};

MixedResolutionFarTaps MixedResolutionFetchFar(sampler2DArray cloudLayers, MixedResolutionTaps taps)
{
    MixedResolutionFarTaps far;
    vec4 m = vec4(0.0, 0.0, 0.0, 1.0);
    for (int i = 0; i < 4; ++i)
    {
        far.layer[i] = texelFetch(cloudLayers, taps.texel[i], 0);
        m = vec4(max(m.rgb, far.layer[i].rgb), min(m.a, far.layer[i].a));
    }
    far.clear = m.a >= 0.9999 && max(m.r, max(m.g, m.b)) <= 1.0e-7;
    return far;
}

// The depth-aware upsampling over taps whose far layers are already fetched. farOnly: every tap gave its
// far layer at full weight (the pixel's distance lies in every texel's range and none straddles a depth
// edge), so the result is the bilinear filter of the far layer alone.
vec4 MixedResolutionUpsampleTaps(sampler2DArray cloudLayers, sampler2DArray nearFarDepth, MixedResolutionTaps taps,
                                 MixedResolutionFarTaps far, float pixelDepth, vec4 depthToDistanceParameters,
                                 float nearThreshold, out bool farOnly)
{
    farOnly = true;
    bool twoLayers = textureSize(cloudLayers, 0).z >= 12;
    float d = max(MixedResolutionFadeDistance(pixelDepth, depthToDistanceParameters), nearThreshold);
    vec4 sum = vec4(0.0);
    float weightSum = 0.0;
    vec4 closest = vec4(0.0, 0.0, 0.0, 1.0);
    float closestMismatch = 3.0e38;
    for (int i = 0; i < 4; ++i)
    {
        vec4 nearFar = texelFetch(nearFarDepth, taps.texel[i], 0);
        float n = max(MixedResolutionFadeDistance(nearFar.x, depthToDistanceParameters), nearThreshold);
        float f = max(MixedResolutionFadeDistance(nearFar.y, depthToDistanceParameters), nearThreshold);
        float lo = min(n, f), hi = max(n, f);
        // Off depth edges the two layers agree: the far one serves whatever the pixel's distance.
        vec4 clouds = far.layer[i];
        if (twoLayers && nearFar.z > 0.5 && hi - lo > 1.0e-6)
        {
            vec4 nearLayer = texelFetch(cloudLayers, taps.texel[i] + ivec3(0, 0, 6), 0);
            // Where the pixel's distance lies between the texel's nearest and farthest surface, on a
            // logarithmic scale: as much cloud is taken to lie in every doubling of distance. Over a narrow
            // range this is linear in distance; over a texel that spans ground from a few hundred metres out
            // to the sky at the horizon it keeps both ends from taking over the whole range.
            float t = clamp(log(max(d, 1.0e-6) / max(n, 1.0e-6)) / log(max(f, 1.0e-6) / max(n, 1.0e-6)), 0.0, 1.0);
            clouds = mix(nearLayer, far.layer[i], t);
            farOnly = false;
        }
        // How far, relative to the distance, the pixel lies outside the texel's range; a texel without depth
        // matches nothing.
        float mismatch = nearFar.w > 0.5 ? max(max(lo - d, d - hi), 0.0) / max(d, 1.0e-6) : 1.0e30;
        float w = taps.weight[i];
        farOnly = farOnly && mismatch <= 0.0;
        if (mismatch > 0.0)
            w *= exp(-(mismatch * mismatch) / (MIXED_RESOLUTION_DEPTH_SIGMA * MIXED_RESOLUTION_DEPTH_SIGMA));
        sum += w * clouds;
        weightSum += w;
        if (mismatch < closestMismatch)
        {
            closestMismatch = mismatch;
            closest = clouds;
        }
    }
    return weightSum > 1.0e-4 ? sum / weightSum : closest;
}

// The clouds in front of a pixel at raw depth pixelDepth along direction (see the inputs above).
vec4 MixedResolutionUpsample(sampler2DArray cloudLayers, sampler2DArray nearFarDepth, vec3 direction,
                             float pixelDepth, vec4 depthToDistanceParameters, float nearThreshold)
{
    MixedResolutionTaps taps = MixedResolutionBilinearTaps(direction, textureSize(nearFarDepth, 0).x);
    bool farOnly;
    return MixedResolutionUpsampleTaps(cloudLayers, nearFarDepth, taps, MixedResolutionFetchFar(cloudLayers, taps),
                                       pixelDepth, depthToDistanceParameters, nearThreshold, farOnly);
}

#endif
