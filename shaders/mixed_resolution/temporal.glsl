// Temporal accumulation of the low-resolution clouds: the places within a texel that its ray goes through,
// one a frame. The cloud renderer's rays and the compositor's resolve (mixed_resolution/resolve.comp) take
// them from the same sequence number: the rays are offset by it, and the resolve lays each frame's samples
// into the cell of the detailed history cube at that place.
//
// Sixteen places, the centres of a 4 x 4 grid of cells over the texel, visited in an ordered-dither order:
// any four consecutive frames fall in the four quadrants, so that a history of fewer cells (2 x 2) fills
// every fourth frame and a 4 x 4 one every sixteenth.
#ifndef ORVEL_MIXED_RESOLUTION_TEMPORAL_GLSL
#define ORVEL_MIXED_RESOLUTION_TEMPORAL_GLSL

const uint TEMPORAL_SUBTEXEL_SIDE = 4u;

// Place v (0 to 3) of the 2 x 2 dither order (0, 0), (1, 1), (1, 0), (0, 1).
uvec2 TemporalDither2(uint v)
{
    return uvec2((v & 1u) ^ (v >> 1u), v & 1u);
}

// The cell (0 to 3 each way) of the 4 x 4 grid that frame `sequence` samples.
uvec2 TemporalSubTexelCell(uint sequence)
{
    uint i = sequence % 16u;
    return 2u * TemporalDither2(i & 3u) + TemporalDither2(i >> 2u);
}

// The place within the texel (0 to 1 each way) that frame `sequence` samples.
vec2 TemporalSubTexelOffset(uint sequence)
{
    return (vec2(TemporalSubTexelCell(sequence)) + 0.5) / float(TEMPORAL_SUBTEXEL_SIDE);
}

#endif
