/*
 * Sums octaves of smoothly interpolated lattice values into noise that repeats with period 1, and
 * manages the memory of the lattice. Sampling gives 0 until the noise holds a table and at least
 * one octave. A sample point is folded into one period, scaled by the grid size and a frequency
 * that doubles per octave, and wrapped back onto the lattice; the weighted mean of the octaves
 * then goes through the filter, if there is one. Samplers read the table without locking, so no
 * thread may sample while another runs Setup or an assignment.
 */
#include "platform/math/noise3d.h"

#include "platform/base/memoryinterface.h"
#include "platform/base/runtimeerror.h"
#include "platform/math/randomnumbergenerator.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace orvel::math
{
namespace
{
// Quintic fade: zero first and second derivatives at 0 and 1, so octaves join smoothly.
inline double Fade(double t) { return t * t * t * (t * (t * 6.0 - 15.0) + 10.0); }
inline double Lerp(double a, double b, double t) { return a + (b - a) * t; }

// Reduces a lattice coordinate into [0, n): integer cell i and fraction f. Non-finite input gives 0.
inline void Wrap(double s, unsigned n, unsigned& i, double& f)
{
    if (!std::isfinite(s))
        s = 0.0;
    double dn = double(n);
    // Subtracting whole periods with floor also brings negative coordinates into range. With n =
    // 4, s = -0.25 gives floor(-0.0625) = -1, so s becomes 3.75, cell 3 and fraction 0.75. A tiny
    // negative s such as -1e-20 rounds to exactly 4 here, which the next test turns into 0.
    s -= std::floor(s / dn) * dn;
    if (!(s >= 0.0) || s >= dn) // rounding at the top end, or a huge value that lost all precision
        s = 0.0;
    double fl = std::floor(s);
    i = unsigned(fl);
    if (i >= n)
        i = n - 1;
    f = s - fl;
}

inline float Finite(float v) { return std::isfinite(v) ? v : 0.0f; }

// A double that does not fit a float (only possible with extreme persistence) becomes 0.
inline float ToFloat(double v) { return std::fabs(v) <= double(std::numeric_limits<float>::max()) ? float(v) : 0.0f; }
} // namespace

Noise3D::Noise3D(orvel::base::MemoryInterface* mem) : memoryInterface(mem) {}

// The members start out as an empty noise, and gridSize is set only once the table exists. A
// failed allocation therefore leaves a usable object that samples as 0 but keeps the other
// settings. Memory reserved by the source stays with the source.
Noise3D::Noise3D(const Noise3D& other)
    : NoiseInterface(other), gridSize(0), values(nullptr), octaves(other.octaves), persistence(other.persistence),
      seed(other.seed), generation(other.generation), filter(other.filter), memoryInterface(other.memoryInterface)
{
    std::memcpy(cacheGrid, other.cacheGrid, sizeof(cacheGrid));
    if (other.values)
    {
        values = AllocateTable(other.gridSize);
        if (values)
        {
            gridSize = other.gridSize;
            std::memcpy(values, other.values, sizeof(float) * size_t(gridSize) * gridSize * gridSize);
        }
        else
        {
            ORVEL_WARN("Noise3D: could not allocate the copy of a " << other.gridSize << "^3 table");
        }
    }
}

// The new table is allocated and filled before the old one is freed, so a failed allocation
// returns with this noise intact. The memory interface and any reserved table of this object are
// kept, since its buffers must go back to the interface they came from.
Noise3D& Noise3D::operator=(const Noise3D& other)
{
    if (this == &other)
        return *this;
    float* copy = nullptr;
    if (other.values)
    {
        copy = AllocateTable(other.gridSize);
        if (!copy)
        {
            ORVEL_WARN("Noise3D: could not allocate the copy of a " << other.gridSize << "^3 table; noise unchanged");
            return *this;
        }
        std::memcpy(copy, other.values, sizeof(float) * size_t(other.gridSize) * other.gridSize * other.gridSize);
    }
    FreeTable();
    values = copy;
    gridSize = copy ? other.gridSize : 0;
    octaves = other.octaves;
    persistence = other.persistence;
    std::memcpy(cacheGrid, other.cacheGrid, sizeof(cacheGrid));
    seed = other.seed;
    generation = other.generation;
    filter = other.filter;
    return *this;
}

Noise3D::~Noise3D()
{
    FreeTable();
    ReleaseReservedTable();
}

// Sizes that Setup refuses, and size 0, count as success because Setup allocates nothing for them.
// The new block is obtained before the old reservation is released, so a failure keeps the earlier
// reservation; for a moment both are held.
bool Noise3D::ReserveTable(unsigned n)
{
    if (n == 0 || n > kMaxGridSize || (reserved && reservedSize == n))
        return true;
    float* table = AllocateTable(n);
    if (!table)
        return false;
    ReleaseReservedTable();
    reserved = table;
    reservedSize = n;
    return true;
}

void Noise3D::ReleaseReservedTable()
{
    if (!reserved)
        return;
    orvel::base::MemoryInterface* mem = memoryInterface ? memoryInterface : orvel::base::GetDefaultMemoryInterface();
    mem->Deallocate(reserved);
    reserved = nullptr;
    reservedSize = 0;
}

// FreeTable and ReleaseReservedTable repeat this choice of interface, so that a block is returned
// where it was obtained. Widening to size_t comes first, so the product is not formed in unsigned
// arithmetic.
float* Noise3D::AllocateTable(unsigned n) const
{
    orvel::base::MemoryInterface* mem = memoryInterface ? memoryInterface : orvel::base::GetDefaultMemoryInterface();
    size_t bytes = sizeof(float) * size_t(n) * n * n;
    return static_cast<float*>(mem->AllocateTracked(bytes, alignof(float), "Noise3D table"));
}

void Noise3D::FreeTable()
{
    if (!values)
        return;
    orvel::base::MemoryInterface* mem = memoryInterface ? memoryInterface : orvel::base::GetDefaultMemoryInterface();
    mem->Deallocate(values);
    values = nullptr;
    gridSize = 0;
}

size_t Noise3D::GetMemoryUsage() const { return sizeof(*this) + sizeof(float) * size_t(gridSize) * gridSize * gridSize; }

void Noise3D::Setup(unsigned n, int newSeed, int newOctaves, float newPersistence)
{
    if (n > kMaxGridSize)
    {
        ORVEL_WARN("Noise3D::Setup: grid size " << n << " is above the largest accepted, " << kMaxGridSize
                                                << "; noise unchanged");
        return;
    }
    if (!std::isfinite(newPersistence))
    {
        ORVEL_WARN("Noise3D::Setup: persistence " << newPersistence << " is not finite; noise unchanged");
        return;
    }
    float* table = nullptr;
    if (n > 0 && reserved && reservedSize == n)
    {
        table = reserved;
        reserved = nullptr;
        reservedSize = 0;
    }
    else if (n > 0)
    {
        table = AllocateTable(n);
        if (!table)
        {
            ORVEL_WARN("Noise3D::Setup: could not allocate a " << n << "^3 table; noise unchanged");
            return;
        }
        RandomNumberGenerator rng;
        rng.Seed(uint32_t(newSeed));
        size_t count = size_t(n) * n * n;
        for (size_t i = 0; i < count; ++i)
            table[i] = kTableSpan * rng.FRand();
    }
    // Every refusal has returned by now, so the old table can go. FreeTable has to run before the
    // assignments below: it frees whatever values points to and resets gridSize to 0.
    FreeTable();
    values = table;
    gridSize = n;
    seed = newSeed;
    octaves = newOctaves < 0 ? 0 : newOctaves;
    persistence = newPersistence;
    ++generation;
}

// The table does not depend on the persistence, so it is kept and the generation number stays the
// same.
void Noise3D::SetPersistence(float p)
{
    if (!std::isfinite(p))
    {
        ORVEL_WARN("Noise3D::SetPersistence: " << p << " is not finite; persistence unchanged");
        return;
    }
    persistence = p;
}

void Noise3D::SetCacheGrid(int sizeX, int sizeY, int sizeZ)
{
    cacheGrid[0] = sizeX;
    cacheGrid[1] = sizeY;
    cacheGrid[2] = sizeZ;
}

// Blends the eight lattice points around the sample, along x, then y, then z; the digits in c10
// are the y and z corners. The caller must have checked that a table exists, as n = 0 would divide
// by zero. The modulo joins the edges: with n = 4, cell 3 blends with cell 0. The fade replaces
// the linear weight, so a fraction of 0.25 weighs the far corner by about 0.104.
float Noise3D::LatticeValue3D(double sx, double sy, double sz) const
{
    const unsigned n = gridSize;
    unsigned i0, j0, k0;
    double fx, fy, fz;
    Wrap(sx, n, i0, fx);
    Wrap(sy, n, j0, fy);
    Wrap(sz, n, k0, fz);
    const unsigned i1 = (i0 + 1) % n, j1 = (j0 + 1) % n, k1 = (k0 + 1) % n;
    const size_t nn = size_t(n) * n;
    auto at = [&](unsigned i, unsigned j, unsigned k) { return double(values[i + size_t(j) * n + size_t(k) * nn]); };
    const double u = Fade(fx), v = Fade(fy), w = Fade(fz);
    double c00 = Lerp(at(i0, j0, k0), at(i1, j0, k0), u);
    double c10 = Lerp(at(i0, j1, k0), at(i1, j1, k0), u);
    double c01 = Lerp(at(i0, j0, k1), at(i1, j0, k1), u);
    double c11 = Lerp(at(i0, j1, k1), at(i1, j1, k1), u);
    return float(Lerp(Lerp(c00, c10, v), Lerp(c01, c11, v), w) / kTableSpan);
}

float Noise3D::LatticeValue2D(double sx, double sy) const
{
    const unsigned n = gridSize;
    unsigned i0, j0;
    double fx, fy;
    Wrap(sx, n, i0, fx);
    Wrap(sy, n, j0, fy);
    const unsigned i1 = (i0 + 1) % n, j1 = (j0 + 1) % n;
    auto at = [&](unsigned i, unsigned j) { return double(values[i + size_t(j) * n]); };
    const double u = Fade(fx), v = Fade(fy);
    return float(Lerp(Lerp(at(i0, j0), at(i1, j0), u), Lerp(at(i0, j1), at(i1, j1), u), v) / kTableSpan);
}

float Noise3D::PerlinNoise3D(float x, float y, float z) const
{
    if (!values || gridSize == 0 || octaves <= 0)
        return 0.0f;
    // Reduce into one period first, so large coordinates keep their fractional precision.
    double px = Finite(x), py = Finite(y), pz = Finite(z);
    px -= std::floor(px);
    py -= std::floor(py);
    pz -= std::floor(pz);
    // Starting at gridSize and doubling keeps the frequency a whole multiple of the table size,
    // which is why each octave still repeats with period 1. With N = 4, the octaves span 4, 8 and
    // 16 lattice cells per period.
    double sum = 0.0, weight = 0.0, amplitude = 1.0, frequency = double(gridSize);
    for (int o = 0; o < octaves; ++o)
    {
        sum += amplitude * LatticeValue3D(px * frequency, py * frequency, pz * frequency);
        weight += amplitude;
        amplitude *= persistence;
        frequency *= 2.0;
    }
    // Dividing by the summed amplitudes gives a weighted mean: three octaves at persistence 0.5
    // weigh 1, 0.5 and 0.25, and are divided by 1.75. A negative persistence can cancel the
    // weights, as -1 does over two octaves (1 - 1), and the result is then 0. The filter sees this
    // final value, not the single octaves.
    float result = ToFloat(weight != 0.0 ? sum / weight : 0.0);
    return filter ? filter->FilterValue(result) : result;
}

// The half step puts samples at cell centres: for a size of 4, indices 0 to 3 map to 0.125, 0.375,
// 0.625 and 0.875. Index 4 gives 1.125, which the period folds back onto cell 0.
float Noise3D::PerlinNoise3D(int i, int j, int k) const
{
    auto centre = [](int index, int size) { return float((double(index) + 0.5) / double(size < 1 ? 1 : size)); };
    return PerlinNoise3D(centre(i, cacheGrid[0]), centre(j, cacheGrid[1]), centre(k, cacheGrid[2]));
}

// Takes the same steps as the 3D version with z = 0, where the blend along z has weight 0, but
// reads four lattice points per octave instead of eight.
float Noise3D::PerlinNoise2D(float x, float y) const
{
    if (!values || gridSize == 0 || octaves <= 0)
        return 0.0f;
    double px = Finite(x), py = Finite(y);
    px -= std::floor(px);
    py -= std::floor(py);
    double sum = 0.0, weight = 0.0, amplitude = 1.0, frequency = double(gridSize);
    for (int o = 0; o < octaves; ++o)
    {
        sum += amplitude * LatticeValue2D(px * frequency, py * frequency);
        weight += amplitude;
        amplitude *= persistence;
        frequency *= 2.0;
    }
    float result = ToFloat(weight != 0.0 ? sum / weight : 0.0);
    return filter ? filter->FilterValue(result) : result;
}
} // namespace orvel::math
