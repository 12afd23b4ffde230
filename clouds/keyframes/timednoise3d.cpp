#include "clouds/keyframes/timednoise3d.h"

#include <cmath>
#include <cstdint>

namespace orvel::clouds
{
namespace
{
constexpr float kTwoPi = 6.2831855f;

// Beyond this magnitude a lattice coordinate is first reduced by the table period, so that the
// conversion to int stays defined. Below it the coordinate is used as it is.
constexpr float kLargeCoordinate = 1.0e9f;

// Splits a lattice coordinate q into the integer part rounded toward minus infinity (truncate,
// then subtract 1 when q < 0) and the fraction q - i. Far coordinates are reduced modulo `period`
// (the table size) first; the caller has rejected non-finite ones.
inline void SplitCoordinate(float q, unsigned period, int& i, float& f)
{
    if (!(std::fabs(q) < kLargeCoordinate))
    {
        double r = std::fmod(static_cast<double>(q), static_cast<double>(period ? period : 1u));
        if (r < 0.0)
            r += static_cast<double>(period ? period : 1u);
        q = static_cast<float>(r);
    }
    i = static_cast<int>(q);
    if (q < 0.0f)
        i -= 1;
    f = q - static_cast<float>(i);
}

inline float Lerp(float a, float b, float s) { return a * (1.0f - s) + b * s; }

// Reduces an index as an unsigned 32-bit number modulo n (n > 0).
inline uint32_t Reduce(int index, uint32_t n, bool powerOfTwo)
{
    const uint32_t u = static_cast<uint32_t>(index);
    return powerOfTwo ? (u & (n - 1u)) : (u % n);
}
} // namespace

TimedNoise3D::TimedNoise3D(orvel::base::MemoryInterface* memory) : orvel::math::Noise3D(memory) {}

TimedNoise3D::~TimedNoise3D() = default;

float TimedNoise3D::cvalue_at(int i, int j, int k, float, int) const
{
    const uint32_t n = gridSize;
    if (n == 0 || !values)
        return 0.0f;
    const bool pow2 = (n & (n - 1u)) == 0;
    const uint32_t x = Reduce(i, n, pow2), y = Reduce(j, n, pow2), z = Reduce(k, n, pow2);
    return values[x + (y + z * n) * n];
}

float TimedNoise3D::cnoise3(const float* p, float, int) const
{
    const uint32_t n = gridSize;
    if (n == 0 || !values)
        return 0.0f;
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
        return 0.0f;
    int i, j, k;
    float fx, fy, fz;
    SplitCoordinate(p[0] - 0.5f, n, i, fx);
    SplitCoordinate(p[1] - 0.5f, n, j, fy);
    SplitCoordinate(p[2] - 0.5f, n, k, fz);

    // The same reads as eight cvalue_at calls, with each axis reduced once.
    const bool pow2 = (n & (n - 1u)) == 0;
    const uint32_t x0 = Reduce(i, n, pow2), x1 = Reduce(i + 1, n, pow2);
    const uint32_t y0 = Reduce(j, n, pow2) * n, y1 = Reduce(j + 1, n, pow2) * n;
    const uint32_t z0 = Reduce(k, n, pow2) * n * n, z1 = Reduce(k + 1, n, pow2) * n * n;
    const float* v = values;

    const float c00 = Lerp(v[x0 + y0 + z0], v[x1 + y0 + z0], fx);
    const float c10 = Lerp(v[x0 + y1 + z0], v[x1 + y1 + z0], fx);
    const float c01 = Lerp(v[x0 + y0 + z1], v[x1 + y0 + z1], fx);
    const float c11 = Lerp(v[x0 + y1 + z1], v[x1 + y1 + z1], fx);
    const float c0 = Lerp(c00, c10, fy);
    const float c1 = Lerp(c01, c11, fy);
    return Lerp(c0, c1, fz);
}

float TimedNoise3D::cvalue_2d_at(int i, int j, float t, int n) const
{
    const uint32_t size = gridSize;
    float value = 0.0f;
    if (size != 0 && values)
    {
        // A modulus of 0 or less would divide by zero; the table size serves instead.
        const int m = n > 0 ? n : static_cast<int>(size);
        int a = i % m;
        if (a < 0)
            a += m;
        int b = j % m;
        if (b < 0)
            b += m;
        const uint64_t cells = static_cast<uint64_t>(size) * size * size;
        const uint64_t index = (static_cast<uint64_t>(a) + static_cast<uint64_t>(b) * size) % cells;
        value = values[index];
    }
    return 0.5f + 0.5f * std::sin(kTwoPi * (value + t));
}

float TimedNoise3D::cnoise2(const float* p, float t, int n) const
{
    if (!std::isfinite(p[0]) || !std::isfinite(p[1]))
        return cvalue_2d_at(0, 0, t, n);
    const unsigned period = n > 0 ? static_cast<unsigned>(n) : (gridSize ? gridSize : 1u);
    int i, j;
    float fx, fy;
    SplitCoordinate(p[0] - 0.5f, period, i, fx);
    SplitCoordinate(p[1] - 0.5f, period, j, fy);
    const float c0 = Lerp(cvalue_2d_at(i, j, t, n), cvalue_2d_at(i + 1, j, t, n), fx);
    const float c1 = Lerp(cvalue_2d_at(i, j + 1, t, n), cvalue_2d_at(i + 1, j + 1, t, n), fx);
    return Lerp(c0, c1, fy);
}

float TimedNoise3D::PerlinNoise4D(float x, float y, float z, float t) const
{
    const float n = static_cast<float>(gridSize);
    const float c1 = static_cast<float>(static_cast<unsigned>(cacheGrid[0]));
    const float c2 = static_cast<float>(static_cast<unsigned>(cacheGrid[1]));
    const float c3 = static_cast<float>(static_cast<unsigned>(cacheGrid[2]));
    float s[3] = {(x + 1.0f) * n, (y + 1.0f) * n * c2 / c1, z * n * c3 / c1};

    float sum = 0.0f, weight = 0.0f, amplitude = 0.5f;
    for (int octave = 0; octave < octaves; ++octave)
    {
        const float v = std::cos(kTwoPi * (cnoise3(s, t, 0) + t));
        sum += amplitude * v;
        weight += amplitude;
        amplitude *= persistence;
        s[0] *= 2.0f;
        s[1] *= 2.0f;
        s[2] *= 2.0f;
        t *= 2.0f;
    }
    return sum / weight;
}

float TimedNoise3D::PerlinNoise4D(int a, int b, int c, float t) const
{
    // Cell a of the lattice has its centre at (a + 0.5) / N in the float form's coordinates.
    const float n = static_cast<float>(gridSize);
    if (gridSize == 0)
        return PerlinNoise4D(0.0f, 0.0f, 0.0f, t);
    return PerlinNoise4D((static_cast<float>(a) + 0.5f) / n, (static_cast<float>(b) + 0.5f) / n,
                         (static_cast<float>(c) + 0.5f) / n, t);
}

constinit CircularHumidityCallback circularHumidityCallback;

float CircularHumidityCallback::GetHumidityMultiplier(float x, float y, float z) const
{
    const float r = z <= 0.125f ? 0.5f : 0.5f * 0.6f * z;
    const float dx = x - 0.5f, dy = y - 0.5f;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d <= 0.7f * r)
        return 1.0f;
    if (d <= r)
        return (1.0f - d / r) / 0.3f;
    return 0.0f;
}
} // namespace orvel::clouds
