// The resolve pass of the effect "mixed_resolution": the clouds of this frame's low-resolution texels laid
// into the view's history cube, historyScale cells per texel each way, where the composite reads them.
//
// Each frame the cloud renderer's rays go through one place of their texels (mixed_resolution/temporal.glsl),
// so a texel's sample belongs to the history cell at that place; over the sequence every cell gets samples
// of its own, and the history converges to the clouds at the cells' resolution, with the noise of the
// march's start jitter averaged away. A cell takes this frame's sample with weight sampleWeight (1 on the
// first pass through the sequence, then falling to a floor: a running mean that keeps following change).
//
// One thread a texel, which owns its cells: the history is updated in place. Cube faces are fixed in the
// world around the camera, so a turn of the camera moves nothing in the history: only texels that came into
// view since the last frame (or all of them after a cut, resetHistory) have none, and all their cells start
// from the bilinear upsampling of this frame's texels. Otherwise only the cell the ray went through changes,
// and its history is first held within the range of this frame's texel and its four neighbours (neighbourhood
// clamping): what the camera's movement or the clouds' own change left stale in a cell lasts at most until
// the sequence comes back to it, historyScale^2 frames (times the amortization's block).
//
// Inputs: cloudSamples (low-resolution texture 0: element 0, the clouds in front of the farthest depth),
// updateTexture (x: the texel's depth changed, so the edge pass drew it). In and out: cloudHistoryTarget.
// rgb premultiplied light, a transmittance, as the samples.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

#include "resolve_constants.glsl"
#include "temporal.glsl"
#define FACE_GROUP_ENTRIES resolveFaces
#define FACE_GROUP_COUNT 8
#include "common/face_groups.glsl"

uniform sampler2DArray cloudSamples;
uniform sampler2DArray updateTexture;
layout(rgba16f) uniform image2DArray cloudHistoryTarget;

void ResolveTexel(int face, uvec4 range, uvec2 texel)
{
    uint S = max(historyScale, 1u);
    int side = textureSize(cloudSamples, 0).x;
    ivec3 at = ivec3(ivec2(texel), face);
    ivec2 first = ivec2(texel * S);
    uvec4 held = historyRanges[face];
    bool hasHistory = resetHistory == 0u && all(greaterThanEqual(texel, held.xy)) && all(lessThan(texel, held.zw));
    if (!hasHistory)
    {
        // Every cell from the bilinear upsampling of this frame's texels.
        for (uint j = 0u; j < S; ++j)
            for (uint i = 0u; i < S; ++i)
            {
                ivec2 cell = first + ivec2(i, j);
                vec2 st = (vec2(cell) + 0.5) / float(S * uint(side));
                imageStore(cloudHistoryTarget, ivec3(cell, face), textureLod(cloudSamples, vec3(st, float(face)), 0.0));
            }
    }
    // This frame's sample, where the texel was drawn this frame, into the cell its ray went through.
    bool drawn = all(equal((texel - range.xy) % max(amortization.xy, uvec2(1u)), amortization.zw));
    if (edgePass != 0u)
        drawn = drawn || texelFetch(updateTexture, at, 0).x > 0.5;
    if (temporalSequence < 0 || !drawn)
        return;
    vec4 current = texelFetch(cloudSamples, at, 0);
    ivec2 cell = first + ivec2(TemporalSubTexelCell(uint(temporalSequence)) * S / TEMPORAL_SUBTEXEL_SIDE);
    vec4 resolved = current;
    if (hasHistory)
    {
        vec4 lo = current, hi = current;
        const ivec2 cross[4] = ivec2[4](ivec2(-1, 0), ivec2(1, 0), ivec2(0, -1), ivec2(0, 1));
        for (int i = 0; i < 4; ++i)
        {
            ivec2 n = clamp(ivec2(texel) + cross[i], ivec2(0), ivec2(side - 1));
            vec4 v = texelFetch(cloudSamples, ivec3(n, face), 0);
            lo = min(lo, v);
            hi = max(hi, v);
        }
        vec4 history = clamp(imageLoad(cloudHistoryTarget, ivec3(cell, face)), lo, hi);
        resolved = mix(history, current, sampleWeight);
    }
    imageStore(cloudHistoryTarget, ivec3(cell, face), resolved);
}

// A thread resolves a column of RESOLVE_ROWS texels: the software rasteriser pays for every group it starts,
// and one texel a thread made the pass's cost mostly that.
const uint RESOLVE_ROWS = 4u;

void main()
{
    uint k;
    uvec2 group;
    if (!FindFaceGroup(k, group))
        return;
    int face = int(resolveFaces[k].x);
    uvec4 range = resolveRanges[face];
    uvec2 thread = FaceGroupThread(group);
    for (uint r = 0u; r < RESOLVE_ROWS; ++r)
    {
        uvec2 texel = range.xy + uvec2(thread.x, thread.y * RESOLVE_ROWS + r);
        if (all(lessThan(texel, range.zw)))
            ResolveTexel(face, range, texel);
    }
}
