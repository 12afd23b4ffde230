// The aggregate pass ("minmax") of the effect "mixed_resolution": the combined depth of every texel being
// updated, from the stochastic depth of this frame and the two before. What the textures hold is written
// down in common/mixed_resolution_upsample.glsl.
//
// Defines: REVERSE_DEPTH (1: depth 1 is nearest), DEPTH_AWARE (0 for "no_depth": the stochastic depth is
// copied as it is).
#include "constants.glsl"
#include "row_groups.glsl"
#include "common/mixed_resolution_upsample.glsl"
#define FACE_GROUP_ENTRIES activeFaces
#define FACE_GROUP_COUNT 8
#include "common/face_groups.glsl"

uniform sampler2DArray sourceTexture1;          // stochastic depth of this frame
uniform sampler2DArray sourceTexture2;          // and of the two frames before
uniform sampler2DArray sourceTexture3;
uniform sampler2DArray previousCombinedTexture; // the combined depth of the last frame
uniform sampler2DArray updateTexture;           // this frame's update flags
layout(rgba32f) uniform writeonly image2DArray targetTexture;

bool Nearer(float a, float b)
{
    return DepthIsNearer(a, b, REVERSE_DEPTH != 0);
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
    vec4 current = texelFetch(sourceTexture1, t3, 0);
#if DEPTH_AWARE
    if (current.z < 0.5)
    {
        float far = FarDepth(REVERSE_DEPTH != 0);
        imageStore(targetTexture, t3, vec4(far, far, 0.0, 0.0));
        return;
    }
    float nearest = current.x, farthest = current.y;
    vec4 earlier[2] = vec4[2](texelFetch(sourceTexture2, t3, 0), texelFetch(sourceTexture3, t3, 0));
    for (int i = 0; i < 2; ++i)
        if (earlier[i].z > 0.5)
        {
            if (Nearer(earlier[i].x, nearest))
                nearest = earlier[i].x;
            if (Nearer(farthest, earlier[i].y))
                farthest = earlier[i].y;
        }
    vec4 previous = texelFetch(previousCombinedTexture, t3, 0);
    if (texelFetch(updateTexture, t3, 0).x < 0.5 && previous.w > 0.5)
    {
        // An unchanged texel: its range takes in new samples at once and lets go of old ones at the
        // temporal rate, so that a sparse sampling does not make it flicker.
        if (!Nearer(nearest, previous.x))
            nearest = previous.x + (nearest - previous.x) * cloudDepthTemporalAlpha;
        if (!Nearer(previous.y, farthest))
            farthest = previous.y + (farthest - previous.y) * cloudDepthTemporalAlpha;
    }
    bool edge = MixedResolutionDistancesDiffer(MixedResolutionFadeDistance(nearest, depthToLinFadeDistParams),
                                               MixedResolutionFadeDistance(farthest, depthToLinFadeDistParams));
    imageStore(targetTexture, t3, vec4(nearest, farthest, edge ? 1.0 : 0.0, 1.0));
#else
    imageStore(targetTexture, t3, current);
#endif
}
