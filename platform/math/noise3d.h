#pragma once
// Periodic 3D fractal value noise over a table of random values.
//
// The table is an N x N x N lattice of floats in [0, kTableSpan) (x fastest: value (i, j, k) at
// i + N * (j + N * k)), filled from the seed by RandomNumberGenerator (kTableSpan times its numbers in
// [0, 1)). The span is 2 rather than 1 for the table's periodic readers (the cloud volume's animated noise
// takes cos(2 pi (value + phase))): a value interpolated between lattice points clusters about the middle
// of the span, and over a span of 1 the cosine's mean would swing with the phase (about -0.6 cos(2 pi phase)),
// so the cloud cover would come and go with the animation; over 2 the fractional parts stay near uniform.
// The value-noise functions here divide by the span, so their results keep to [0, 1]. They sample it
// with smooth (quintic) interpolation and wrap at the lattice edges, so each octave, and therefore the
// whole fractal sum, repeats with period 1 in every coordinate. Octave o samples at frequency 2^o with
// amplitude persistence^o; the sum is divided by the sum of the amplitudes, so for a persistence of
// 0 or more the results lie in [0, 1] (a negative persistence may leave that range).
#include <cstddef>
#include <cstdint>

namespace orvel::base
{
class MemoryInterface;
}

namespace orvel::math
{
// Reshapes noise values after sampling (for example a contrast curve). Not owned by the noise.
class NoiseFilter
{
public:
    virtual ~NoiseFilter() = default;
    virtual float FilterValue(float value) const = 0;
};

// The interface cloud volumes expose for their noise object.
class NoiseInterface
{
public:
    // Bytes held by the object, its table included.
    virtual size_t GetMemoryUsage() const = 0;
    virtual ~NoiseInterface() = default;
    // (Re)builds the table: gridSize N (cells per side), seed, number of octaves, persistence.
    virtual void Setup(unsigned gridSize, int seed, int octaves, float persistence) = 0;
    // The noise at the centre of cell (i, j, k) of the cache grid given to SetCacheGrid.
    virtual float PerlinNoise3D(int i, int j, int k) const = 0;
    // The noise at (x, y, z); period 1 along each axis.
    virtual float PerlinNoise3D(float x, float y, float z) const = 0;
    // The noise of the z = 0 layer of the table at (x, y); period 1 along each axis.
    virtual float PerlinNoise2D(float x, float y) const = 0;
    // The sizes of the grid of cells that the integer PerlinNoise3D addresses.
    virtual void SetCacheGrid(int sizeX, int sizeY, int sizeZ) = 0;
    virtual void SetFilter(NoiseFilter* filter) = 0;
    // The table of N^3 values (x fastest); null while N is 0.
    virtual const float* GetData() const = 0;
    // Counts the tables built so far; changes whenever the table does.
    virtual int GetGenerationNumber() const = 0;
};

class Noise3D : public NoiseInterface
{
public:
    // Largest accepted grid size: 512^3 floats are 512 MiB.
    static constexpr unsigned kMaxGridSize = 512;
    // The table's values lie in [0, kTableSpan).
    static constexpr float kTableSpan = 2.0f;

    // The table is allocated through `memoryInterface` (the default interface when null).
    // A new noise has N = 0 (no table), 0 octaves, persistence 0.5 and a cache grid of 1 x 1 x 1.
    explicit Noise3D(orvel::base::MemoryInterface* memoryInterface = nullptr);
    // Deep copies: the copy owns a table of its own, allocated through the source's interface
    // (construction) or its own interface (assignment). The filter pointer is shared.
    Noise3D(const Noise3D& other);
    Noise3D& operator=(const Noise3D& other);

    size_t GetMemoryUsage() const override;
    ~Noise3D() override;
    // gridSize 0 frees the table (every noise value is then 0). A size above kMaxGridSize, a failed
    // allocation or a non-finite persistence is refused with a warning and leaves the noise as it
    // was. A negative octave count is taken as 0 (every noise value is then 0).
    void Setup(unsigned gridSize, int seed, int octaves, float persistence) override;
    float PerlinNoise3D(int i, int j, int k) const override;
    // Non-finite coordinates are taken as 0.
    float PerlinNoise3D(float x, float y, float z) const override;
    float PerlinNoise2D(float x, float y) const override;
    // Sizes below 1 are kept as given (for readers of GetCacheGrid) but sampled as 1.
    void SetCacheGrid(int sizeX, int sizeY, int sizeZ) override;
    void SetFilter(NoiseFilter* f) override { filter = f; }
    const float* GetData() const override { return values; }
    int GetGenerationNumber() const override { return generation; }

    // Takes the memory of a table of n^3 values now, so that a later Setup of that size cannot fail
    // for want of memory (a loader makes its allocations before it changes anything). False when the
    // memory cannot be had. Until a Setup of that size takes it, the memory is held (and freed by
    // ReleaseReservedTable or with the noise); copies do not share it.
    bool ReserveTable(unsigned n);
    void ReleaseReservedTable();

    // Non-finite values are refused with a warning.
    void SetPersistence(float p);
    // The number of octaves the noise functions sum; the table is kept. Below 0 is taken as 0.
    void SetOctaves(int o) { octaves = o < 0 ? 0 : o; }
    float GetPersistence() const { return persistence; }
    int GetOctaves() const { return octaves; }
    unsigned GetGridSize() const { return gridSize; }
    int GetSeed() const { return seed; }
    const int* GetCacheGrid() const { return cacheGrid; }
    NoiseFilter* GetFilter() const { return filter; }
    orvel::base::MemoryInterface* GetMemoryInterface() const { return memoryInterface; }

protected:
    // Readable by derived noises.
    unsigned gridSize = 0;        // N
    float* values = nullptr;      // N^3 floats in [0, 1), x fastest; null when N is 0
    int octaves = 0;
    float persistence = 0.5f;
    int cacheGrid[3] = {1, 1, 1}; // the three sizes last given to SetCacheGrid, in argument order
    int seed = 0;
    int generation = 0;
    NoiseFilter* filter = nullptr;
    orvel::base::MemoryInterface* memoryInterface = nullptr;

    // Value noise of one octave at lattice coordinates (already scaled by N and the frequency).
    float LatticeValue3D(double sx, double sy, double sz) const;
    float LatticeValue2D(double sx, double sy) const;

private:
    float* AllocateTable(unsigned n) const;
    void FreeTable();

    float* reserved = nullptr; // see ReserveTable
    unsigned reservedSize = 0;
};
} // namespace orvel::math
