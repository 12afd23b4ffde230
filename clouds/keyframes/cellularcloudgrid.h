#pragma once
// CellularCloudGrid: the abstract base of the CPU cloud volume. A box of cells (three sizes and a
// horizontal wrap flag), the settings of the noise that shapes the cloud, the noise object that the
// derived node owns, and a random number generator. Sizes are kept at powers of two and the noise
// within the grid whenever a setting changes. The grid holds no cell values: the most derived class
// computes them (FastCloudNode).
//
// Cell indices: i along x over GridWidth, j along y over GridLength, k along z over GridHeight,
// k = 0 at the base of the box.
#include "clouds/keyframes/autoproperty.h"
#include "clouds/keyframes/cloudinterface.h"
#include "platform/base/memoryinterface.h"
#include "platform/math/randomnumbergenerator.h"

#include <istream>
#include <ostream>

namespace orvel::clouds
{
class TimedNoise3D;

class CellularCloudGrid : public orvel::base::MemoryUsageInterface,
                          public CloudProperties,
                          public CloudInterface,
                          public CloudGridInterface
{
public:
    CellularCloudGrid();
    CellularCloudGrid(const CellularCloudGrid&) = default;
    CellularCloudGrid& operator=(const CellularCloudGrid&) = default;
    ~CellularCloudGrid() override;

    // The size in bytes of the grid object itself.
    size_t GetMemoryUsage() const override;

    // The value of cell (i, j, k). With Wrap set, k outside [0, GridHeight) gives 0 and i, j wrap
    // into the grid; with Wrap clear, an index at or beyond its size gives 0 (negative indices are
    // passed on and give 0 from the cell read). Otherwise the unsigned cell read below.
    virtual float GetCloud(int i, int j, int k, float time, float cloudiness, float extinction,
                           float diffusivity) const;
    // The cell read by unsigned indices. The grid itself holds no values: 0. FastCloudNode computes them.
    virtual float GetCloud(unsigned int i, unsigned int j, unsigned int k, float time, float cloudiness,
                           float extinction, float diffusivity) const;
    // Trilinear interpolation of the signed cell reads at (x, y, z) in cell units. Non-finite
    // coordinates give 0.
    virtual float InterpCloud(float x, float y, float z, float time, float cloudiness, float extinction,
                              float diffusivity) const;
    // Writes GridLength, GridWidth, GridHeight as three little-endian 4-byte ints.
    virtual void SaveGrid(std::ostream& s) const;
    // Reads the 12 bytes SaveGrid writes. A short read changes nothing (with a warning); sizes outside
    // the property ranges are clamped into them. No hook runs.
    virtual void LoadGrid(std::istream& s);

    void SetNoise(TimedNoise3D* noise) { noiseObject = noise; }
    TimedNoise3D* GetNoise() const { return noiseObject; }

    // Reseeds the random number generator with RandomSeed; each non-zero size replaces the current
    // one (a width that is not a multiple of 8 counts as 0); sizes below 1 become 1. No hook runs.
    void Init(unsigned int length, unsigned int width, unsigned int height);

    const orvel::math::RandomNumberGenerator& GetRandomNumberGenerator() const { return random; }

    // The exponent e of the power of two nearest to v in the logarithmic sense (0 and 1 give 0,
    // 45 gives 5, 46 gives 6).
    static int NearestPowerOfTwoExponent(unsigned int v);

protected:
    virtual void Recalculate() = 0;
    // Hook of the three sizes: round them to powers of two, limit the noise, Recalculate.
    virtual void ChangedGrid();
    // Hook of NoiseResolution and NoiseOctaves: round the resolution, limit the noise, Recalculate.
    virtual void ChangedNoise();
    // Hook of RandomSeed and Wrap: round the sizes, Recalculate.
    void NeedRecalculate();
    // Keeps the noise resolution within the grid and the finest octave no finer than the grid.
    void LimitNoiseByGrid();
    void Recalc() { Recalculate(); }
    // Sum of the sizes, seed, wrap, resolution and octaves (unsigned, wrapping).
    unsigned int GetRebuildChecksum() const;
    // Replaces the three sizes by their nearest powers of two.
    void RoundGridToPowersOfTwo();

    // clang-format off
#define ORVEL_CELLULARCLOUDGRID_PROPERTIES(P, C)                                                                  \
    C(Begin, Detail)                                                                                             \
    P(int, GridLength, 0, NO_DEFAULT, RANGE(8, 1024), "Y (North-South) axis grid size of volumetric texture", HOOK(ChangedGrid)) \
    P(int, GridWidth, 0, NO_DEFAULT, RANGE(8, 1024), "X (East-West) axis grid size of volumetric texture", HOOK(ChangedGrid))    \
    P(int, GridHeight, 0, NO_DEFAULT, RANGE(1, 64), "Z (Up-Down) axis grid size of volumetric texture", HOOK(ChangedGrid))       \
    C(End, Detail)                                                                                               \
    C(Begin, Generation)                                                                                         \
    P(unsigned int, RandomSeed, 1u, NO_DEFAULT, RANGE(1u, 1000u), "Integer random number seed for cloud generation", HOOK(NeedRecalculate)) \
    P(bool, Wrap, true, NO_DEFAULT, NO_RANGE, "Wrap the cloud data horizontally", HOOK(NeedRecalculate))          \
    P(int, NoiseResolution, 0, NO_DEFAULT, RANGE(4, 128), "Resolution of the 3D Perlin noise used to generate clouds", HOOK(ChangedNoise)) \
    P(int, NoiseOctaves, 0, NO_DEFAULT, RANGE(1, 12), "Number of octaves in the Perlin noise function", HOOK(ChangedNoise)) \
    C(End, Generation)
    // clang-format on
    ORVEL_AUTO_PROPERTIES(CellularCloudGrid, Definition, 0, ORVEL_CELLULARCLOUDGRID_PROPERTIES)
#undef ORVEL_CELLULARCLOUDGRID_PROPERTIES

protected:
    // Not owned: the node that creates the noise frees it.
    TimedNoise3D* noiseObject = nullptr;
    // Set by the node's SetRecalculate and Recalculate, cleared by Generate.
    bool recalculate = false;
    // Reseeded with RandomSeed by Init.
    orvel::math::RandomNumberGenerator random;
};
} // namespace orvel::clouds
