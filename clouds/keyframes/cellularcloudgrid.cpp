/*
 * Keeps the sizes, noise settings and random seed of a cloud volume consistent, and reads cells
 * through wrapping and interpolation while a derived class supplies their values. A changed
 * setting runs a hook that rounds to powers of two, limits the noise to the grid where that
 * applies, and ends in the derived class's Recalculate. Reads pass from InterpCloud through the
 * signed GetCloud to the unsigned one. Init and LoadGrid write the sizes directly, so no rounding
 * happens there.
 */
#include "clouds/keyframes/cellularcloudgrid.h"

#include "platform/base/runtimeerror.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace orvel::clouds
{
namespace
{
// i reduced into [0, size) for size > 0 (a modulo, however far i is).
inline int WrapIndex(int i, int size)
{
    // The remainder takes the sign of i, so -1 with size 8 gives -1 here and becomes 7 below.
    int r = i % size;
    return r < 0 ? r + size : r;
}

// Rounded down: the integer part, minus 1 when x is negative (so -1 gives -2 with fraction 1).
// `period` > 0 reduces far coordinates first so the conversion stays defined; with period 0 they
// are clamped (the result is then outside any grid).
inline void SplitCellCoordinate(float x, int period, int& i, float& f)
{
    constexpr float kFar = 1.0e9f;
    // The negated test also lets a NaN in. The limit is below the largest int, so the conversion
    // below and the callers' index + 1 cannot overflow.
    if (!(std::fabs(x) < kFar))
    {
        if (period > 0)
        {
            double r = std::fmod(static_cast<double>(x), static_cast<double>(period));
            if (r < 0.0)
                r += period;
            x = static_cast<float>(r);
        }
        else
            x = x < 0.0f ? -kFar : kFar;
    }
    // The conversion truncates toward zero, so -0.25 gives 0, then -1 with fraction 0.75. An exact
    // -1 gives -2 with fraction 1, which weights the neighbour at -1 fully and so yields the same
    // interpolated value.
    i = static_cast<int>(x);
    if (x < 0.0f)
        i -= 1;
    f = x - static_cast<float>(i);
}

inline float Lerp(float a, float b, float t) { return a + (b - a) * t; }

inline int RoundToPowerOfTwo(int v)
{
    return 1 << CellularCloudGrid::NearestPowerOfTwoExponent(static_cast<unsigned int>(v));
}
} // namespace

CellularCloudGrid::CellularCloudGrid()
{
    // Plain field writes run no hook, which matters because Recalculate is still pure virtual
    // during this constructor.
    GridLength = 0;
    GridWidth = 0;
    GridHeight = 0;
    InitializePropertiesDefinition();
    Wrap = true;
    RandomSeed = 1;
    noiseObject = nullptr;
}

CellularCloudGrid::~CellularCloudGrid() = default;

size_t CellularCloudGrid::GetMemoryUsage() const { return sizeof(CellularCloudGrid); }

int CellularCloudGrid::NearestPowerOfTwoExponent(unsigned int v)
{
    double d = static_cast<double>(v);
    // The logarithm of 0 is minus infinity, so 0 is treated as 1 and gives exponent 0.
    if (std::fabs(d) < 1e-8)
        d = 1.0;
    // Adding 0.5 before truncating rounds the logarithm to the nearest integer: 100 has logarithm
    // 6.64 and gives 7 (128), while 90 has 6.49 and gives 6 (64).
    const int e = static_cast<int>(std::log(d) / std::log(2.0) + 0.5);
    // 2^30 is the largest power of two an int holds with room to spare.
    return std::clamp(e, 0, 30);
}

void CellularCloudGrid::RoundGridToPowersOfTwo()
{
    GridLength = RoundToPowerOfTwo(GridLength);
    GridWidth = RoundToPowerOfTwo(GridWidth);
    GridHeight = RoundToPowerOfTwo(GridHeight);
}

void CellularCloudGrid::ChangedGrid()
{
    // Rounding comes first because the noise limits are compared with the rounded sizes, and
    // Recalculate comes last so that it sees the final settings.
    RoundGridToPowersOfTwo();
    LimitNoiseByGrid();
    Recalculate();
}

void CellularCloudGrid::ChangedNoise()
{
    NoiseResolution = RoundToPowerOfTwo(NoiseResolution);
    LimitNoiseByGrid();
    Recalculate();
}

void CellularCloudGrid::NeedRecalculate()
{
    RoundGridToPowersOfTwo();
    Recalculate();
}

void CellularCloudGrid::LimitNoiseByGrid()
{
    if (NoiseResolution > GridWidth)
        NoiseResolution = GridWidth;
    if (NoiseResolution > GridLength)
        NoiseResolution = GridLength;
    // The lattice of the finest octave, in cells; computed wide so that no shift overflows.
    const int shift = std::clamp(NoiseOctaves - 1, 0, 31);
    const int64_t finest = static_cast<int64_t>(NoiseResolution) << shift;
    if (finest > GridLength || finest > GridWidth)
    {
        // finest > 0 here, so NoiseResolution > 0.
        const int smaller = std::min(GridLength, GridWidth);
        // With a 64 by 64 grid, resolution 32 and 3 octaves, the finest lattice is 32 * 4 = 128.
        // The ratio 64 / 32 = 2 has exponent 1, so 2 octaves remain and the finest lattice is 64.
        NoiseOctaves = NearestPowerOfTwoExponent(static_cast<unsigned int>(smaller / NoiseResolution)) + 1;
    }
}

void CellularCloudGrid::Init(unsigned int length, unsigned int width, unsigned int height)
{
    random.Seed(RandomSeed);
    // A zero argument means "keep the current size" in the tests below.
    if (width % 8 != 0)
        width = 0;
    if (length != 0)
        GridLength = static_cast<int>(length);
    if (width != 0)
        GridWidth = static_cast<int>(width);
    if (height != 0)
        GridHeight = static_cast<int>(height);
    GridLength = std::max(GridLength, 1);
    GridWidth = std::max(GridWidth, 1);
    GridHeight = std::max(GridHeight, 1);
}

unsigned int CellularCloudGrid::GetRebuildChecksum() const
{
    unsigned int sum = 0;
    sum += static_cast<unsigned int>(GridLength);
    sum += static_cast<unsigned int>(GridWidth);
    sum += static_cast<unsigned int>(GridHeight);
    sum += RandomSeed;
    sum += Wrap ? 1u : 0u;
    sum += static_cast<unsigned int>(NoiseResolution);
    sum += static_cast<unsigned int>(NoiseOctaves);
    return sum;
}

float CellularCloudGrid::GetCloud(int i, int j, int k, float time, float cloudiness, float extinction,
                                  float diffusivity) const
{
    if (Wrap)
    {
        // Height does not repeat, so k is tested rather than wrapped even on a wrapped grid.
        if (k < 0 || k >= GridHeight)
            return 0.0f;
        if (GridWidth <= 0 || GridLength <= 0)
            return 0.0f;
        i = WrapIndex(i, GridWidth);
        j = WrapIndex(j, GridLength);
    }
    else if (i >= GridWidth || j >= GridLength || k >= GridHeight)
        return 0.0f;
    // The casts select the unsigned overload, which a derived class overrides; with plain ints
    // this function would call itself without end.
    return GetCloud(static_cast<unsigned int>(i), static_cast<unsigned int>(j), static_cast<unsigned int>(k), time,
                    cloudiness, extinction, diffusivity);
}

float CellularCloudGrid::GetCloud(unsigned int, unsigned int, unsigned int, float, float, float, float) const
{
    return 0.0f;
}

float CellularCloudGrid::InterpCloud(float x, float y, float z, float time, float cloudiness, float extinction,
                                     float diffusivity) const
{
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
        return 0.0f;
    int i0, j0, k0;
    float fx, fy, fz;
    // Horizontally a wrapped grid repeats, so far coordinates may be reduced by its period.
    SplitCellCoordinate(x, Wrap ? GridWidth : 0, i0, fx);
    SplitCellCoordinate(y, Wrap ? GridLength : 0, j0, fy);
    // Period 0 clamps a far z to a cell outside the grid. Just below the base, z = -0.25 blends an
    // empty layer with layer 0 at weight 0.75, so the cloud fades out over one cell.
    SplitCellCoordinate(z, 0, k0, fz);
    auto cell = [&](int i, int j, int k) { return GetCloud(i, j, k, time, cloudiness, extinction, diffusivity); };
    const float c000 = cell(i0, j0, k0), c100 = cell(i0 + 1, j0, k0);
    const float c010 = cell(i0, j0 + 1, k0), c110 = cell(i0 + 1, j0 + 1, k0);
    const float c001 = cell(i0, j0, k0 + 1), c101 = cell(i0 + 1, j0, k0 + 1);
    const float c011 = cell(i0, j0 + 1, k0 + 1), c111 = cell(i0 + 1, j0 + 1, k0 + 1);
    // Blends along x, then y, then z. A whole-numbered coordinate has fraction 0 and returns the
    // cell's own value.
    return Lerp(Lerp(Lerp(c000, c100, fx), Lerp(c010, c110, fx), fy),
                Lerp(Lerp(c001, c101, fx), Lerp(c011, c111, fx), fy), fz);
}

void CellularCloudGrid::SaveGrid(std::ostream& s) const
{
    s.write(reinterpret_cast<const char*>(&GridLength), 4);
    s.write(reinterpret_cast<const char*>(&GridWidth), 4);
    s.write(reinterpret_cast<const char*>(&GridHeight), 4);
}

void CellularCloudGrid::LoadGrid(std::istream& s)
{
    // Reading into a local array keeps the grid untouched on a short read. The order must match
    // SaveGrid: length, width, height.
    int sizes[3] = {0, 0, 0};
    s.read(reinterpret_cast<char*>(sizes), sizeof(sizes));
    if (!s || s.gcount() != static_cast<std::streamsize>(sizeof(sizes)))
    {
        ORVEL_WARN("Cloud grid sizes could not be read; the grid keeps its sizes.");
        return;
    }
    GridLength = std::clamp(sizes[0], GetMinimumOfGridLength(), GetMaximumOfGridLength());
    GridWidth = std::clamp(sizes[1], GetMinimumOfGridWidth(), GetMaximumOfGridWidth());
    GridHeight = std::clamp(sizes[2], GetMinimumOfGridHeight(), GetMaximumOfGridHeight());
}
} // namespace orvel::clouds
