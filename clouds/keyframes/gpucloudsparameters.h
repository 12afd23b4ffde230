#pragma once
// GpuCloudsParameters: everything the GPU cloud generator needs to fill one cloud texture slot, or
// to step the fluid solver, packed by the cloud keyframer:
//
//   GpuCloudsParameters p = keyframer.GetGpuCloudsParameters(i);   // slot of subdivision i (0..2)
//   GpuCloudsParameters s = keyframer.GetGpuSimulationParameters(); // the fluid solver's record
//
// A slot record's `checksum` changes whenever what the fill is made from changes (grid sizes, noise
// resolution, noise period, the slot keyframe's checksum): the generator restarts its fill then.
// `fillFraction` is how far the fill may have come by now (the slot's progress / 0.45; the generator
// clamps its four step fractions to 0..1).
//
// The three matrices are row by row (element (row, column) at [4 * row + column]) with the
// translation in column 3:
//   lightspaceToCloudspace  light-space texture coordinates -> box-normalised cloud coordinates
//                           (0..1 across the cloud box);
//   cloudspaceToLightspace  its inverse;
//   fixedMatrix             box-normalised coordinates with z flipped (z -> 1 - z).
//
// The pointers do not own what they point to. They stay valid as long as the keyframer, its slot
// keyframe and its noise table do: the generator reads them in the frame it gets the record.
#include "clouds/keyframes/shaderrecords.h"

#include <map>

namespace orvel::clouds
{
struct Mask;
struct CloudVolume;

struct GpuCloudsParameters
{
    // Density grid: width (x), length (y), height (z) in texels.
    int densityGrid[3] = {0, 0, 0};
    // Light-space grid of the slot's lighting setup: first cross axis, second cross axis, principal axis.
    int lightGrid[3] = {0, 0, 0};
    float cloudiness = 0.0f;
    float baseLayer = 0.0f;
    float transition = 0.0f;
    float upperDensity = 0.0f;
    float diffusivity = 0.0f;
    // A slot record: keyframe time / noise period (0 when the period is 0). The solver record: the
    // interpolated keyframe's time itself.
    float noisePhase = 0.0f;
    int noiseOctaves = 0;
    float noisePersistence = 0.0f;
    int noiseResolution = 0;
    float lightspaceToCloudspace[16] = {};
    float fixedMatrix[16] = {};
    float cloudspaceToLightspace[16] = {};
    // South-west corner of the cloud grid at its base, metres (the wind offset included).
    vec3 origin;
    // (cloud width, cloud width, cloud height) in metres.
    vec3 extents;
    // (e, e / 4 pi, e, e / 4 pi) with e the keyframe's extinction.
    vec4 extinctions;
    bool wrap = false;
    // Wrap, and the light space is sliced vertically (principal axis 2).
    bool lightspaceWrap = false;
    // The slot keyframe's masks (id -> Mask); null in the solver record.
    const std::map<int, Mask>* masks = nullptr;
    // The keyframer's cloud volumes (id -> CloudVolume); null in the solver record.
    const std::map<int, CloudVolume>* volumes = nullptr;
    // The CPU noise table (noiseResolution^3 floats, x fastest) and the count of tables the noise
    // has built, which changes whenever the table does.
    const float* noiseData = nullptr;
    int noiseGeneration = 0;
    float fillFraction = 0.0f;
    bool densityWrap = false;
    unsigned checksum = 0;
    // Direction towards the light at the ground.
    vec3 lightDirection;
    float groundTemperatureK = 0.0f;
    float spareD = 0.0f;
    float worleyNoise = 0.0f;
    float worleyScale = 0.0f;
    // 1 in a slot record; the renderer overwrites it before use.
    int spareInt = 0;
};
} // namespace orvel::clouds
