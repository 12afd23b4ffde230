// The stochastic depth downscale of the effect "mixed_resolution": for every texel of the faces being
// updated, the nearest and farthest depth of the view's depth texture over the texel's footprint, and
// whether the texel's depth changed since the last frame; with the depth, also the texel's combined depth
// of this frame and the two before (what the "minmax" pass makes from the stochastic textures, made here
// from the values at hand instead of in a pass of its own). What the textures hold is written down in
// common/mixed_resolution_upsample.glsl.
//
// Defines (set per technique and pass in mixed_resolution.effect):
//   REVERSE_DEPTH  1: depth 1 is nearest ("reverse_depth"); 0: depth 0 is nearest
//   DEPTH_AWARE    0 for "no_depth": only coverage and the update flags are written
//   MSAA           1: the depth texture is multisampled ("sourceMSDepthTexture")
//   TWO_EYES       1: the depth texture holds two eyes side by side; a texel takes both footprints
//   DIRECT         1: write the combined depth directly, every footprint pixel, without history
//
// One invocation per texel; each face in activeFaces takes one group per stretch of a row of its own draw
// range (row_groups.glsl), the faces' groups one after the other (common/face_groups.glsl).
#include "constants.glsl"
#include "row_groups.glsl"
#include "common/mixed_resolution_upsample.glsl"
#define FACE_GROUP_ENTRIES activeFaces
#define FACE_GROUP_COUNT 8
#include "common/face_groups.glsl"

#ifndef MSAA
#define MSAA 0
#endif
#ifndef TWO_EYES
#define TWO_EYES 0
#endif
#ifndef DIRECT
#define DIRECT 0
#endif

#if MSAA
uniform sampler2DMS sourceMSDepthTexture;
#else
uniform sampler2D sourceDepthTexture;
#endif

layout(rgba32f) uniform image2DArray targetTexture;
#if !DIRECT
uniform sampler2DArray sourceTexture1; // the combined depth of the last frame
uniform sampler2DArray updateTexture;  // the update flags of the last frame
// The stochastic depth of the two frames before, written when the texel changed.
layout(rgba32f) uniform writeonly image2DArray targetTexture2;
layout(rgba32f) uniform writeonly image2DArray targetTexture3;
layout(rgba8) uniform image2DArray nextUpdateTexture;
#if DEPTH_AWARE
uniform sampler2DArray sourceTexture2; // the same two textures, read for the combined depth
uniform sampler2DArray sourceTexture3;
layout(rgba32f) uniform image2DArray combinedOutput; // this frame's combined depth
#endif
#endif

// A footprint of up to this many depth samples is read whole; a larger one through a grid of
// SPARSE_GRID x SPARSE_GRID samples, shifted every frame by the jitter offset.
#if DIRECT
#define MAX_EXHAUSTIVE_SAMPLES 256
#define SPARSE_GRID 16
#else
#define MAX_EXHAUSTIVE_SAMPLES 64
#define SPARSE_GRID 8
#endif

bool Nearer(float a, float b)
{
    return DepthIsNearer(a, b, REVERSE_DEPTH != 0);
}

float FarPlaneDepth()
{
    return FarDepth(REVERSE_DEPTH != 0);
}

float NearPlaneDepth()
{
    return REVERSE_DEPTH != 0 ? 1.0 : 0.0;
}

#if MSAA
int DepthSamples()
{
    return max(textureSamples(sourceMSDepthTexture), 1);
}
float DepthAt(ivec2 p, int s)
{
    return texelFetch(sourceMSDepthTexture, p, s).x;
}
#else
int DepthSamples()
{
    return 1;
}
float DepthAt(ivec2 p, int s)
{
    return texelFetch(sourceDepthTexture, p, 0).x;
}
#endif

// The pixels (lo to hi inclusive, texel rows from the bottom) of one eye's viewport that the footprint of a
// direction covers: a square around the direction's pixel whose side is the sampling range in pixels of the
// viewport's longer side (the range is in clip-space units of the wider field of view), clipped to the
// viewport. False when the direction lies behind the eye or outside the sample extent.
bool EyeFootprint(vec3 direction, mat4 eyeViewProj, vec4 scaleBias, out ivec2 lo, out ivec2 hi)
{
    lo = ivec2(0);
    hi = ivec2(-1);
    vec4 clip = vec4(direction, 1.0) * eyeViewProj;
    if (clip.w <= 0.0)
        return false;
    vec2 ndc = clip.xy / clip.w;
    if (any(lessThan(ndc, sampleExtent.xy)) || any(greaterThan(ndc, sampleExtent.zw)))
        return false;
    vec2 resolution = vec2(sourceResolution);
    vec2 size = vec2(viewportSize);
    vec2 origin = round(scaleBias.xy * resolution - 0.5);
    origin.y = resolution.y - origin.y - size.y; // viewports count rows from the top
    vec2 centre = origin + (ndc * 0.5 + 0.5) * size;
    float halfSide = 0.25 * samplingRange.x * max(size.x, size.y);
    ivec2 first = ivec2(origin), last = ivec2(origin + size) - 1;
    lo = clamp(ivec2(floor(centre - halfSide)), first, last);
    hi = clamp(ivec2(ceil(centre + halfSide)) - 1, first, last);
    hi = max(hi, lo); // a footprint within one pixel takes that pixel
    return true;
}

// The footprint's range widened to take in a depth, by selects (the software rasteriser runs both sides of a
// branch).
void Take(float depth, inout float nearest, inout float farthest)
{
    nearest = REVERSE_DEPTH != 0 ? max(nearest, depth) : min(nearest, depth);
    farthest = REVERSE_DEPTH != 0 ? min(farthest, depth) : max(farthest, depth);
}

// The nearest and farthest depth of the footprint; `whole` is cleared when only a sparse grid was read.
#if MSAA
void SampleFootprint(ivec2 lo, ivec2 hi, inout float nearest, inout float farthest, inout bool whole)
{
    ivec2 n = hi - lo + 1;
    int samples = DepthSamples();
    if (n.x * n.y * samples <= MAX_EXHAUSTIVE_SAMPLES)
    {
        for (int y = lo.y; y <= hi.y; ++y)
            for (int x = lo.x; x <= hi.x; ++x)
                for (int s = 0; s < samples; ++s)
                    Take(DepthAt(ivec2(x, y), s), nearest, farthest);
        return;
    }
    whole = false;
    for (int j = 0; j < SPARSE_GRID; ++j)
        for (int i = 0; i < SPARSE_GRID; ++i)
        {
            vec2 cell = (vec2(i, j) + 0.5 + jitterOffset) / float(SPARSE_GRID);
            ivec2 p = lo + min(ivec2(cell * vec2(n)), n - 1);
            Take(DepthAt(p, (i + j * SPARSE_GRID) % samples), nearest, farthest);
        }
}
#else
// One loop for both ways of reading, one pixel a step: the whole footprint, or the sparse grid. Threads of a
// group that read their footprints differently then share the loop's steps instead of running both loops.
// The software rasteriser runs every step's code for all the lanes, so a step holds no branch and no integer
// division: the pixel or cell goes across by one each step. (texelFetch: a gather of 2 x 2 depth pixels
// costs more than four fetches there, and a footprint read pixel by pixel leaves out the pixels past its
// last row or column that blocks of 2 x 2 read.)
void SampleFootprint(ivec2 lo, ivec2 hi, inout float nearest, inout float farthest, inout bool whole)
{
    ivec2 n = hi - lo + 1;
    bool exhaustive = n.x * n.y <= MAX_EXHAUSTIVE_SAMPLES;
    if (!exhaustive)
        whole = false;
    int across = exhaustive ? n.x : SPARSE_GRID;
    int steps = exhaustive ? n.x * n.y : SPARSE_GRID * SPARSE_GRID;
    // A step's pixel: lo + (i, j) of the footprint; of a grid cell, lo + (((i, j) + 0.5 + jitter) / grid) * n.
    vec2 cellOffset = exhaustive ? vec2(0.0) : vec2(0.5);
    vec2 jitter = exhaustive ? vec2(0.0) : jitterOffset;
    float gridScale = exhaustive ? 1.0 : 1.0 / float(SPARSE_GRID);
    vec2 footprintScale = exhaustive ? vec2(1.0) : vec2(n);
    ivec2 ij = ivec2(0);
    for (int k = 0; k < steps; ++k)
    {
        vec2 cell = (vec2(ij) + cellOffset + jitter) * gridScale;
        float depth = texelFetch(sourceDepthTexture, lo + min(ivec2(cell * footprintScale), n - 1), 0).x;
        Take(depth, nearest, farthest);
        bool rowEnd = ij.x + 1 == across;
        ij = rowEnd ? ivec2(0, ij.y + 1) : ivec2(ij.x + 1, ij.y);
    }
}
#endif

#if !DIRECT
// Writes a texel of this frame's textures only where it does not hold the value already. The textures
// take turns, so a texel holds what the same pass wrote a few frames ago: in a still view most hold the
// same, and on the software rasteriser a write, which first fetches its memory, costs far more than a read
// (the downscale went from 34 to 21 ms on one thread in the frame benchmark).
#define StoreChanged(image, at, value) \
    if (any(notEqual(imageLoad(image, at), value))) \
        imageStore(image, at, value)
#endif

float FadeDistance(float depth)
{
    return MixedResolutionFadeDistance(depth, depthToLinFadeDistParams);
}

void main()
{
    uint k;
    uvec2 group;
    if (!FindFaceGroup(k, group))
        return;
    uint face = activeFaces[k].x;
    uvec4 range = drawRanges[face];
    uvec2 texel = range.xy + RowGroupThread(group);
    if (any(greaterThanEqual(texel, range.zw)))
        return;
    ivec3 t3 = ivec3(ivec2(texel), int(face));
    vec2 clip = (vec2(texel) + 0.5) / float(targetResolution.x) * 2.0 - 1.0;
    vec3 direction = CubeClipToDirection(cubeInvViewProj[face], clip);

    float nearest = FarPlaneDepth(), farthest = NearPlaneDepth();
    bool covered = false, whole = true;
    ivec2 lo, hi;
    if (EyeFootprint(direction, viewProj, viewportToTexRegionScaleBias[0], lo, hi))
    {
        covered = true;
#if DEPTH_AWARE
        SampleFootprint(lo, hi, nearest, farthest, whole);
#endif
    }
#if TWO_EYES
    if (EyeFootprint(direction, viewProj2, viewportToTexRegionScaleBias[1], lo, hi))
    {
        covered = true;
#if DEPTH_AWARE
        SampleFootprint(lo, hi, nearest, farthest, whole);
#endif
    }
#endif
#if DEPTH_AWARE
    if (!covered)
        farthest = FarPlaneDepth();
    // Scene depth nearer than the cloud threshold counts as at the threshold: no cloud is that near, so
    // edges between such near objects matter to nothing.
    if (Nearer(nearest, thresholdDepth))
        nearest = thresholdDepth;
    if (Nearer(farthest, thresholdDepth))
        farthest = thresholdDepth;
    float nearestDistance = FadeDistance(nearest), farthestDistance = FadeDistance(farthest);
    bool edge = covered && MixedResolutionDistancesDiffer(nearestDistance, farthestDistance);
#else
    nearest = farthest = 0.0;
    bool edge = false;
#endif

#if DIRECT
    imageStore(targetTexture, t3, vec4(nearest, farthest, edge ? 1.0 : 0.0, covered ? 1.0 : 0.0));
#else
    vec4 previousUpdate = texelFetch(updateTexture, t3, 0);
    bool changed = false;
#if DEPTH_AWARE
    vec4 previous = texelFetch(sourceTexture1, t3, 0);
    if (covered)
    {
        if (previous.w < 0.5)
            changed = true;
        else
        {
            float previousNearest = FadeDistance(previous.x), previousFarthest = FadeDistance(previous.y);
            bool nearestDiffers = MixedResolutionDistancesDiffer(nearestDistance, previousNearest);
            bool farthestDiffers = MixedResolutionDistancesDiffer(farthestDistance, previousFarthest);
            if (whole)
                changed = nearestDiffers || farthestDiffers;
            else // a sparse grid cannot see a range shrink, only grow
                changed = (nearestDiffers && nearestDistance < previousNearest) ||
                          (farthestDiffers && farthestDistance > previousFarthest);
        }
    }
#else
    changed = covered && previousUpdate.w < 0.5;
#endif
    vec4 result = vec4(nearest, farthest, covered ? 1.0 : 0.0, whole ? 1.0 : 0.0);
    StoreChanged(targetTexture, t3, result);
    if (changed)
    {
        // The two earlier frames saw another scene: they take this frame's samples, so that the aggregate
        // starts afresh.
        imageStore(targetTexture2, t3, result);
        imageStore(targetTexture3, t3, result);
    }
    float settling = changed ? 1.0 : max(previousUpdate.y - 1.0 / 3.0, 0.0);
    StoreChanged(nextUpdateTexture, t3, vec4(changed ? 1.0 : 0.0, settling, edge ? 1.0 : 0.0, covered ? 1.0 : 0.0));
#if DEPTH_AWARE
    // The combined depth: this frame's range widened by the two frames before where they were sampled; a
    // changed texel's earlier frames hold this one's samples. An unchanged texel takes in new samples at
    // once and lets go of old ones at the temporal rate, so that a sparse sampling does not make it flicker.
    vec4 combined = vec4(FarPlaneDepth(), FarPlaneDepth(), 0.0, 0.0);
    if (covered)
    {
        float n = nearest, f = farthest;
        vec4 earlier[2] = vec4[2](texelFetch(sourceTexture2, t3, 0), texelFetch(sourceTexture3, t3, 0));
        for (int i = 0; i < 2; ++i)
        {
            vec4 e = changed ? result : earlier[i];
            if (e.z > 0.5)
            {
                if (Nearer(e.x, n))
                    n = e.x;
                if (Nearer(f, e.y))
                    f = e.y;
            }
        }
        if (!changed && previous.w > 0.5)
        {
            if (!Nearer(n, previous.x))
                n = previous.x + (n - previous.x) * cloudDepthTemporalAlpha;
            if (!Nearer(previous.y, f))
                f = previous.y + (f - previous.y) * cloudDepthTemporalAlpha;
        }
        bool combinedEdge = MixedResolutionDistancesDiffer(FadeDistance(n), FadeDistance(f));
        combined = vec4(n, f, combinedEdge ? 1.0 : 0.0, 1.0);
    }
    StoreChanged(combinedOutput, t3, combined);
#endif
#endif
}
