// The time-animated noise of the CPU cloud nodes and the circular humidity callback.
#include "clouds/keyframes/timednoise3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using orvel::clouds::CircularHumidityCallback;
using orvel::clouds::TimedNoise3D;

namespace
{
constexpr float kTwoPi = 6.2831855f;

// Opens the lattice lookups and the table to the tests.
class NoiseProbe : public TimedNoise3D
{
public:
    using TimedNoise3D::cnoise2;
    using TimedNoise3D::cnoise3;
    using TimedNoise3D::cvalue_2d_at;
    using TimedNoise3D::cvalue_at;

    float Table(unsigned x, unsigned y, unsigned z) const { return values[x + (y + z * gridSize) * gridSize]; }
    float* MutableTable() { return values; }
    float Lattice(float x, float y, float z) const
    {
        const float p[3] = {x, y, z};
        return cnoise3(p, 0.0f, 0);
    }
};

NoiseProbe MakeNoise(unsigned n, int octaves, float persistence = 0.5f, int seed = 7)
{
    NoiseProbe noise;
    noise.Setup(n, seed, octaves, persistence);
    return noise;
}
} // namespace

TEST(TimedNoiseLattice, TexelCentreGivesTheTableValueExactly)
{
    NoiseProbe noise = MakeNoise(8, 3);
    EXPECT_EQ(noise.Lattice(0.5f, 0.5f, 0.5f), noise.Table(0, 0, 0));
    EXPECT_EQ(noise.Lattice(3.5f, 5.5f, 7.5f), noise.Table(3, 5, 7));
}

TEST(TimedNoiseLattice, LatticeCornerBlendsIndexMinusOneWrappedAndZero)
{
    NoiseProbe noise = MakeNoise(8, 3);
    float sum = 0.0f;
    for (unsigned x : {7u, 0u})
        for (unsigned y : {7u, 0u})
            for (unsigned z : {7u, 0u})
                sum += noise.Table(x, y, z);
    EXPECT_NEAR(noise.Lattice(0.0f, 0.0f, 0.0f), sum / 8.0f, 1e-6f);
}

TEST(TimedNoiseLattice, InterpolatesLinearlyBetweenTexelCentres)
{
    NoiseProbe noise = MakeNoise(8, 3);
    const float a = noise.Table(2, 4, 6), b = noise.Table(3, 4, 6);
    EXPECT_NEAR(noise.Lattice(2.75f, 4.5f, 6.5f), a * 0.75f + b * 0.25f, 1e-6f);
}

TEST(TimedNoiseLattice, IndicesWrapAsUnsignedNumbers)
{
    NoiseProbe pow2 = MakeNoise(8, 1);
    EXPECT_EQ(pow2.cvalue_at(-1, 0, 0, 0.0f, 0), pow2.Table(7, 0, 0));
    EXPECT_EQ(pow2.cvalue_at(9, -2, 17, 0.0f, 0), pow2.Table(1, 6, 1));
    // With a size that is not a power of two a negative index is reduced as 2^32 - 1: 4294967295 mod 6 = 3.
    NoiseProbe six = MakeNoise(6, 1);
    EXPECT_EQ(six.cvalue_at(-1, 0, 0, 0.0f, 0), six.Table(3, 0, 0));
}

TEST(TimedNoiseLattice, FarAndNonFiniteCoordinatesAreSafe)
{
    NoiseProbe noise = MakeNoise(8, 1);
    // 2^33 is a multiple of the period: the far point reads the same texel as the origin texel.
    EXPECT_EQ(noise.Lattice(8589934592.0f, 0.5f, 0.5f), noise.Table(0, 0, 0));
    EXPECT_EQ(noise.Lattice(-8589934592.0f, 0.5f, 0.5f), noise.Table(0, 0, 0));
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(noise.Lattice(std::nanf(""), 0.5f, 0.5f), 0.0f);
    EXPECT_EQ(noise.Lattice(0.5f, inf, 0.5f), 0.0f);
    EXPECT_TRUE(std::isfinite(noise.PerlinNoise4D(1e30f, -1e30f, 3e38f, 0.25f)));
}

TEST(TimedNoiseLattice, TwoDimensionalValuesUseANonNegativeModulo)
{
    NoiseProbe noise = MakeNoise(8, 1);
    EXPECT_FLOAT_EQ(noise.cvalue_2d_at(3, 1, 0.0f, 4),
                    0.5f + 0.5f * std::sin(kTwoPi * noise.Table(3, 1, 0)));
    EXPECT_EQ(noise.cvalue_2d_at(-1, 0, 0.1f, 4), noise.cvalue_2d_at(3, 0, 0.1f, 4));
    EXPECT_EQ(noise.cvalue_2d_at(2, -5, 0.1f, 4), noise.cvalue_2d_at(2, 3, 0.1f, 4));
    // A modulus of 0 does not divide by zero.
    EXPECT_TRUE(std::isfinite(noise.cvalue_2d_at(5, 5, 0.0f, 0)));
    // Bilinear between lattice points, texel centres at half-integers.
    const float p[2] = {1.5f, 2.5f};
    EXPECT_FLOAT_EQ(noise.cnoise2(p, 0.2f, 8), noise.cvalue_2d_at(1, 2, 0.2f, 8));
}

TEST(TimedNoise4D, OneOctaveIsTheCosineOfTheLatticeValueAtTheScaledPoint)
{
    NoiseProbe noise = MakeNoise(8, 1);
    noise.SetCacheGrid(64, 32, 16);
    const float x = 0.3f, y = 0.6f, z = 0.2f, t = 0.15f;
    // s = ((x + 1) N, (y + 1) N c2 / c1, z N c3 / c1)
    const float expected = std::cos(kTwoPi * (noise.Lattice((x + 1) * 8, (y + 1) * 8 * 32 / 64, z * 8 * 16 / 64) + t));
    EXPECT_NEAR(noise.PerlinNoise4D(x, y, z, t), expected, 1e-6f);
}

TEST(TimedNoise4D, OctavesDoubleFrequencyAndPhaseAndAreWeightedByPersistence)
{
    NoiseProbe noise = MakeNoise(8, 2, 0.4f);
    noise.SetCacheGrid(32, 32, 32);
    const float x = 0.1f, y = 0.7f, z = 0.45f, t = 0.05f;
    const float s[3] = {(x + 1) * 8, (y + 1) * 8, z * 8};
    const float v0 = std::cos(kTwoPi * (noise.Lattice(s[0], s[1], s[2]) + t));
    const float v1 = std::cos(kTwoPi * (noise.Lattice(2 * s[0], 2 * s[1], 2 * s[2]) + 2 * t));
    EXPECT_NEAR(noise.PerlinNoise4D(x, y, z, t), (0.5f * v0 + 0.2f * v1) / 0.7f, 1e-5f);
}

TEST(TimedNoise4D, WholeTurnOfTimeGivesTheSameValue)
{
    NoiseProbe noise = MakeNoise(16, 4, 0.55f);
    noise.SetCacheGrid(128, 128, 16);
    for (float x : {0.0f, 0.27f, 0.81f})
        EXPECT_NEAR(noise.PerlinNoise4D(x, 0.4f, 0.5f, 0.3f), noise.PerlinNoise4D(x, 0.4f, 0.5f, 1.3f), 2e-5f);
}

TEST(TimedNoise4D, NoOctavesGivesNotANumber)
{
    NoiseProbe noise = MakeNoise(8, 0);
    EXPECT_TRUE(std::isnan(noise.PerlinNoise4D(0.2f, 0.2f, 0.2f, 0.0f)));
}

TEST(TimedNoise4D, ResultStaysWithinMinusOneAndOne)
{
    NoiseProbe noise = MakeNoise(8, 3, 0.7f);
    noise.SetCacheGrid(64, 64, 8);
    for (int i = 0; i < 50; ++i)
    {
        const float v = noise.PerlinNoise4D(i * 0.037f, i * 0.051f, i * 0.013f, i * 0.1f);
        EXPECT_GE(v, -1.0f);
        EXPECT_LE(v, 1.0f);
    }
}

// The animation moves the noise, not its mean: sampled between lattice points, where interpolated values
// crowd towards the middle of the table's range, the mean over a volume stays near 0 whatever the phase.
// (With a table spanning 1 it swung with the phase by about 0.6 cos(2 pi phase), so the cloud cover of a
// keyframe came and went as the noise's phase ran: a new sequence at its first phase showed almost no cloud.)
TEST(TimedNoise4D, TheMeanDoesNotSwingWithThePhase)
{
    const NoiseProbe noise = MakeNoise(8, 3, 0.55f, 11);
    for (float phase : {0.0f, 0.125f, 0.25f, 0.5f, 0.75f})
    {
        double sum = 0.0;
        int n = 0;
        for (int k = 0; k < 8; ++k)
            for (int j = 0; j < 32; ++j)
                for (int i = 0; i < 32; ++i, ++n)
                    sum += noise.PerlinNoise4D((i + 0.5f) / 32.0f, (j + 0.5f) / 32.0f, (k + 0.5f) / 16.0f, phase);
        EXPECT_NEAR(sum / n, 0.0, 0.2) << "phase " << phase;
    }
}

TEST(TimedNoise4D, IntegerFormSamplesLatticeCellCentresAndAcceptsIndexZero)
{
    NoiseProbe noise = MakeNoise(8, 2);
    noise.SetCacheGrid(8, 8, 8);
    const float v = noise.PerlinNoise4D(0, 0, 0, 0.1f);
    EXPECT_TRUE(std::isfinite(v));
    EXPECT_FLOAT_EQ(v, noise.PerlinNoise4D(0.5f / 8, 0.5f / 8, 0.5f / 8, 0.1f));
    EXPECT_FLOAT_EQ(noise.PerlinNoise4D(3, 2, 5, 0.1f), noise.PerlinNoise4D(3.5f / 8, 2.5f / 8, 5.5f / 8, 0.1f));
}

TEST(TimedNoise4D, WithoutATableEveryLatticeValueIsZero)
{
    NoiseProbe noise; // N = 0 until Setup
    noise.Setup(0, 1, 2, 0.5f);
    EXPECT_EQ(noise.Lattice(1.0f, 2.0f, 3.0f), 0.0f);
    EXPECT_NEAR(noise.PerlinNoise4D(0.3f, 0.3f, 0.3f, 0.25f), std::cos(kTwoPi * 0.25f) * 0.5f / 0.75f +
                                                                   std::cos(kTwoPi * 0.5f) * 0.25f / 0.75f,
                1e-6f);
    EXPECT_TRUE(std::isfinite(noise.PerlinNoise4D(0, 0, 0, 0.0f)));
}

TEST(TimedNoiseObject, StartsAndCopiesItsOwnMembers)
{
    TimedNoise3D noise;
    EXPECT_EQ(noise.GetTime(), 0.0f);
    EXPECT_EQ(noise.GetInitialGridHeight(), 0.0f);
    noise.Setup(8, 3, 2, 0.5f);
    noise.SetTime(2.5f);
    noise.SetInitialGridHeight(4.0f);
    TimedNoise3D copy(noise);
    EXPECT_EQ(copy.GetTime(), 2.5f);
    EXPECT_EQ(copy.GetInitialGridHeight(), 4.0f);
    ASSERT_NE(copy.GetData(), nullptr);
    EXPECT_NE(copy.GetData(), noise.GetData());
    EXPECT_EQ(copy.PerlinNoise4D(0.2f, 0.3f, 0.4f, 0.1f), noise.PerlinNoise4D(0.2f, 0.3f, 0.4f, 0.1f));
}

TEST(CircularHumidity, RoundCloudAroundTheGridCentre)
{
    const CircularHumidityCallback circle;
    struct Row
    {
        float z;
        float radius;
    };
    // The radius is 0.5 up to an eighth of the height, then 0.3 times the height fraction.
    for (const Row& row : {Row{0.0f, 0.5f}, Row{0.125f, 0.5f}, Row{0.5f, 0.15f}, Row{1.0f, 0.3f}})
    {
        const float r = row.radius;
        EXPECT_EQ(circle.GetHumidityMultiplier(0.5f, 0.5f, row.z), 1.0f) << row.z;
        EXPECT_EQ(circle.GetHumidityMultiplier(0.5f + 0.69f * r, 0.5f, row.z), 1.0f) << row.z;
        EXPECT_NEAR(circle.GetHumidityMultiplier(0.5f, 0.5f + 0.85f * r, row.z), 0.5f, 1e-4f) << row.z;
        EXPECT_NEAR(circle.GetHumidityMultiplier(0.5f - 0.6f * r, 0.5f + 0.8f * r, row.z), 0.0f, 1e-4f) << row.z;
        EXPECT_EQ(circle.GetHumidityMultiplier(0.5f + 1.01f * r, 0.5f, row.z), 0.0f) << row.z;
        EXPECT_EQ(circle.GetHumidityMultiplier(0.0f, 0.0f, row.z), 0.0f) << row.z;
    }
    // The library's instance behaves alike.
    EXPECT_EQ(orvel::clouds::circularHumidityCallback.GetHumidityMultiplier(0.5f, 0.5f, 0.3f), 1.0f);
}
