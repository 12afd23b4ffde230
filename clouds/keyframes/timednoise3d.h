#pragma once
// TimedNoise3D: the noise object of the CPU cloud nodes. The maths library's 3D noise (value table,
// octaves, persistence, cache grid) extended by a time-animated fractal noise, PerlinNoise4D, and by
// smooth lattice lookups on the base's table.
//
// CircularHumidityCallback: a humidity callback that shapes a round cloud around the grid centre.
#include "clouds/keyframes/humiditycallbackinterface.h"
#include "platform/math/noise3d.h"

namespace orvel::base
{
class MemoryInterface;
}

namespace orvel::clouds
{
class TimedNoise3D : public orvel::math::Noise3D
{
public:
    explicit TimedNoise3D(orvel::base::MemoryInterface* memoryInterface = nullptr);
    TimedNoise3D(const TimedNoise3D&) = default;
    TimedNoise3D& operator=(const TimedNoise3D&) = default;
    ~TimedNoise3D() override;

    // The animated fractal noise at (x, y, z), phase t (in turns). Each octave is
    // cos(2 pi (lattice value + t)), with the lattice coordinates ((x + 1) N, (y + 1) N c2 / c1,
    // z N c3 / c1) (N the table size, c1..c3 the cache grid) and t doubling with the frequency; the
    // octaves are weighted 0.5, 0.5 p, 0.5 p^2, ... and the sum divided by the total weight, so the
    // result lies in [-1, 1]. With no octaves the result is 0/0 (not a number). Adding 1 to t gives
    // the same value.
    float PerlinNoise4D(float x, float y, float z, float t) const;
    // The noise at lattice cell (a, b, c): the float form at ((a + 0.5) / N, (b + 0.5) / N, (c + 0.5) / N).
    // With no table (N = 0) the coordinates are 0.
    float PerlinNoise4D(int a, int b, int c, float t) const;

    void SetTime(float t) { time = t; }
    float GetTime() const { return time; }
    void SetInitialGridHeight(float h) { initialGridHeight = h; }
    float GetInitialGridHeight() const { return initialGridHeight; }

protected:
    // Lattice lookups on the value table (N the table size). Texel centres sit at half-integers.
    // Trilinear interpolation at p[0..2]; t and n are not used. Non-finite coordinates give 0.
    float cnoise3(const float* p, float t, int n) const;
    // Bilinear interpolation of cvalue_2d_at around (p[0], p[1]).
    float cnoise2(const float* p, float t, int n) const;
    // The table value at (i mod N, j mod N, k mod N), each index reduced as an unsigned 32-bit
    // number (so a negative index wraps periodically when N is a power of two); 0 with no table.
    float cvalue_at(int i, int j, int k, float t, int n) const;
    // 0.5 + 0.5 sin(2 pi (table value at i + j N, plus t)), with i and j reduced modulo n into [0, n).
    float cvalue_2d_at(int i, int j, float t, int n) const;

private:
    // Nothing reads it; kept with its first value so copies stay member-wise.
    float timeLimit = 1000000.0f;
    float time = 0.0f;
    float initialGridHeight = 0.0f;
};

// A round cloud around the grid centre: 1 near the middle, fading to 0 at a radius of 0.5 of the
// grid up to an eighth of its height and 0.3 times the height fraction above that.
class CircularHumidityCallback : public HumidityCallbackInterface
{
public:
    constexpr CircularHumidityCallback() = default;
    // x, y, z: the cell's place as fractions of the grid (0 to 1). 1 within 0.7 of the radius,
    // falling linearly to 0 at the radius, 0 beyond it.
    float GetHumidityMultiplier(float x, float y, float z) const override;
};

// The library's one circular callback, valid from load to unload. Nothing registers it with a node.
extern CircularHumidityCallback circularHumidityCallback;
} // namespace orvel::clouds
