// The resolve pass of the effect "mixed_resolution": the clouds of this frame's low-resolution texels laid
// into the view's history cube, historyScale cells per texel each way, where the composite reads them.
//
// Each frame the cloud renderer's rays go through one place of their texels (mixed_resolution/temporal.glsl),
// so a texel's sample belongs to the history cell at that place; over the sequence every cell gets samples
// of its own, and the history converges to the clouds at the cells' resolution, with the noise of the
// march's start jitter averaged away. A cell takes this frame's sample with weight sampleWeight (1 on the
// first pass through the sequence, then falling to a floor: a running mean that keeps following change).
//
// One thread a texel, which owns its cells: the history is updated in place. The groups are rows of texels
// (row_groups.glsl), whose cells lie in two stretches of the history's memory. Cube faces are fixed in the
// world around the camera, so a turn of the camera moves nothing in the history: only texels that came into
// view since the last frame (or all of them after a cut, resetHistory) have none, and all their cells start
// from the bilinear upsampling of this frame's texels. Otherwise the cells of a texel drawn this frame are
// held near the range of this frame's texel and its four neighbours (neighbourhood clamping), so that what the
// camera's movement or the clouds' own change left stale cannot linger as a ghost, and the cell the ray went
// through takes in the new sample.
//
// Inputs: cloudSamples (low-resolution texture 0: element 0, the clouds in front of the farthest depth),
// updateTexture (x: the texel's depth changed, so the edge pass drew it). In and out: cloudHistoryTarget.
// rgb premultiplied light, a transmittance, as the samples.
#include "resolve_constants.glsl"
#include "row_groups.glsl"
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
    // Every cell from the bilinear upsampling of this frame's texels. (The loops' counts carry the
    // conditions: on the software rasteriser a loop ends when all its lanes are done, while both sides of
    // an if run whatever the lanes decide.)
    uint fillRows = hasHistory ? 0u : S;
    for (uint j = 0u; j < fillRows; ++j)
        for (uint i = 0u; i < S; ++i)
        {
            ivec2 cell = first + ivec2(i, j);
            vec2 st = (vec2(cell) + 0.5) / float(S * uint(side));
            imageStore(cloudHistoryTarget, ivec3(cell, face), textureLod(cloudSamples, vec3(st, float(face)), 0.0));
        }
    // This frame's sample, where the texel was drawn this frame, into the cell its ray went through.
    bool drawn = all(equal((texel - range.xy) % max(amortization.xy, uvec2(1u)), amortization.zw));
    if (edgePass != 0u)
        drawn = drawn || texelFetch(updateTexture, at, 0).x > 0.5;
    if (temporalSequence < 0 || !drawn)
        return;
    vec4 current = texelFetch(cloudSamples, at, 0);
    ivec2 hitCell = first + ivec2(TemporalSubTexelCell(uint(temporalSequence)) * S / TEMPORAL_SUBTEXEL_SIDE);
    if (!hasHistory)
    {
        imageStore(cloudHistoryTarget, ivec3(hitCell, face), current);
        return;
    }
    vec4 lo = current, hi = current;
    const ivec2 cross[4] = ivec2[4](ivec2(-1, 0), ivec2(1, 0), ivec2(0, -1), ivec2(0, 1));
    for (int i = 0; i < 4; ++i)
    {
        ivec2 n = clamp(ivec2(texel) + cross[i], ivec2(0), ivec2(side - 1));
        vec4 v = texelFetch(cloudSamples, ivec3(n, face), 0);
        lo = min(lo, v);
        hi = max(hi, v);
    }
    // The cell the ray went through: its history held within the range, then the sample taken in. The other
    // cells keep the detail this frame's samples do not show, except where the texel and its neighbours agree
    // (the clouds have gone, or fill the texels whole): there they take that value, so that nothing stale
    // outlasts the frame and a view that draws a few frames after a change and then rests shows it whole.
    // (Holding them within the range every frame, or within the range widened, cost a dB over the edges:
    // the samples' own noise pulled the cells about.) A cell that holds that value already is not written
    // again: in clear sky most do, and a write costs the software rasteriser more than a read.
    vec4 spread = hi - lo;
    bool uniformTexels = max(max(spread.r, spread.g), max(spread.b, spread.a)) <= 1.0e-3 * max(max(hi.r, hi.g), max(hi.b, 1.0));
    uint uniformRows = uniformTexels ? S : 0u;
    for (uint j = 0u; j < uniformRows; ++j)
        for (uint i = 0u; i < S; ++i)
        {
            ivec3 c = ivec3(first + ivec2(i, j), face);
            if (any(notEqual(imageLoad(cloudHistoryTarget, c), current)))
                imageStore(cloudHistoryTarget, c, current);
        }
    if (uniformTexels)
        return;
    ivec3 cell = ivec3(hitCell, face);
    imageStore(cloudHistoryTarget, cell, mix(clamp(imageLoad(cloudHistoryTarget, cell), lo, hi), current, sampleWeight));
}

void main()
{
    uint k;
    uvec2 group;
    if (!FindFaceGroup(k, group))
        return;
    int face = int(resolveFaces[k].x);
    uvec4 range = resolveRanges[face];
    uvec2 texel = range.xy + RowGroupThread(group);
    if (all(lessThan(texel, range.zw)))
        ResolveTexel(face, range, texel);
}
