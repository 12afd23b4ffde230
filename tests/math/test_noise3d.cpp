#include "mathtesthelpers.h"
#include "platform/math/noise3d.h"
#include "platform/math/randomnumbergenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using orvel::math::Noise3D;

namespace
{
// What a derived noise reads of its base: size, table, octaves, persistence and cache grid.
class DerivedNoise : public Noise3D
{
public:
    using Noise3D::Noise3D;
    unsigned N() const { return gridSize; }
    const float* Table() const { return values; }
    int Octaves() const { return octaves; }
    float Persistence() const { return persistence; }
    int Cache(int i) const { return cacheGrid[i]; }
};

class Squarer : public orvel::math::NoiseFilter
{
public:
    float FilterValue(float v) const override { return v * v; }
};

std::vector<float> TableOf(const Noise3D& n)
{
    size_t count = size_t(n.GetGridSize()) * n.GetGridSize() * n.GetGridSize();
    return std::vector<float>(n.GetData(), n.GetData() + count);
}
} // namespace

TEST(Noise3D, SetupFillsTheTableFromTheSeedDeterministically)
{
    mathtest::CountingMemory memory;
    Noise3D a(&memory), b(&memory);
    a.Setup(8, 17, 3, 0.5f);
    b.Setup(8, 17, 3, 0.5f);
    ASSERT_NE(a.GetData(), nullptr);
    EXPECT_EQ(TableOf(a), TableOf(b));
    EXPECT_EQ(memory.live.size(), 2u);
    EXPECT_EQ(memory.GetCurrentAllocationSize(), 2 * 8 * 8 * 8 * sizeof(float));
    for (float v : TableOf(a))
    {
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, Noise3D::kTableSpan);
    }
    // The table is the generator's sequence for the seed times the span, x fastest.
    orvel::math::RandomNumberGenerator rng;
    rng.Seed(17);
    for (int i = 0; i < 8 * 8 * 8; ++i)
        ASSERT_EQ(a.GetData()[i], Noise3D::kTableSpan * rng.FRand());

    b.Setup(8, 18, 3, 0.5f);
    EXPECT_NE(TableOf(a), TableOf(b));
    for (float p : {0.1f, 0.37f, 0.9f})
        EXPECT_EQ(a.PerlinNoise3D(p, p * 0.5f, 1 - p), Noise3D(a).PerlinNoise3D(p, p * 0.5f, 1 - p));
    EXPECT_EQ(a.GetGenerationNumber(), 1);
    a.Setup(8, 17, 3, 0.5f);
    EXPECT_EQ(a.GetGenerationNumber(), 2);
    EXPECT_EQ(memory.live.size(), 2u); // the old table was returned
}

// With one octave the noise passes exactly through the table (over its span) at lattice points: value
// (i, j, k) sits at (i/N, j/N, k/N), x fastest in the table.
TEST(Noise3D, OneOctavePassesThroughTheTableInXFastestOrder)
{
    Noise3D n;
    n.Setup(4, 5, 1, 0.5f);
    const float* t = n.GetData();
    for (int k = 0; k < 4; ++k)
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                ASSERT_EQ(n.PerlinNoise3D(i / 4.0f, j / 4.0f, k / 4.0f), t[i + 4 * (j + 4 * k)] / Noise3D::kTableSpan)
                    << i << j << k;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(n.PerlinNoise2D(i / 4.0f, j / 4.0f), t[i + 4 * j] / Noise3D::kTableSpan);
    // Between lattice points the value lies between its neighbours' extremes.
    float mid = n.PerlinNoise3D(0.125f, 0.0f, 0.0f);
    EXPECT_GE(mid, std::min(t[0], t[1]) / Noise3D::kTableSpan);
    EXPECT_LE(mid, std::max(t[0], t[1]) / Noise3D::kTableSpan);
    EXPECT_NEAR(mid, 0.5f * (t[0] + t[1]) / Noise3D::kTableSpan, 1e-6f);
}

TEST(Noise3D, NoiseIsPeriodicSmoothAndWithinZeroToOne)
{
    Noise3D n;
    n.Setup(16, 3, 4, 0.6f);
    orvel::math::RandomNumberGenerator rng;
    rng.Seed(8);
    for (int s = 0; s < 300; ++s)
    {
        float x = rng.FRand(), y = rng.FRand(), z = rng.FRand();
        float v = n.PerlinNoise3D(x, y, z);
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
        EXPECT_NEAR(n.PerlinNoise3D(x + 1, y, z), v, 1e-4f);
        EXPECT_NEAR(n.PerlinNoise3D(x, y - 1, z), v, 1e-4f);
        EXPECT_NEAR(n.PerlinNoise3D(x, y, z + 3), v, 1e-4f);
        EXPECT_NEAR(n.PerlinNoise3D(x - 2, y + 5, z - 7), v, 1e-4f);
        float w = n.PerlinNoise2D(x, y);
        EXPECT_NEAR(n.PerlinNoise2D(x + 1, y - 1), w, 1e-4f);
        // Continuity: a step far below the finest lattice spacing changes the value little.
        EXPECT_NEAR(n.PerlinNoise3D(x + 1e-4f, y, z), v, 0.02f);
    }
    // Across the wrap seam the value is continuous too.
    EXPECT_NEAR(n.PerlinNoise3D(0.99999f, 0.3f, 0.3f), n.PerlinNoise3D(0.0f, 0.3f, 0.3f), 1e-3f);
}

TEST(Noise3D, NonFiniteAndHugeCoordinatesGiveFiniteValues)
{
    Noise3D n;
    n.Setup(8, 1, 3, 0.5f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float origin = n.PerlinNoise3D(0.0f, 0.0f, 0.0f);
    EXPECT_EQ(n.PerlinNoise3D(nan, 0.0f, 0.0f), origin);
    EXPECT_EQ(n.PerlinNoise3D(0.0f, inf, -inf), origin);
    EXPECT_EQ(n.PerlinNoise2D(nan, nan), n.PerlinNoise2D(0.0f, 0.0f));
    for (float big : {1e30f, -3e38f, 16777217.0f, 1e9f + 0.5f})
    {
        float v = n.PerlinNoise3D(big, 0.25f, -big);
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << big;
        float w = n.PerlinNoise2D(big, big);
        EXPECT_TRUE(w >= 0.0f && w <= 1.0f) << big;
    }
    // Extreme persistence makes the sum overflow; the result stays a number.
    n.Setup(8, 1, 40, 1e30f);
    EXPECT_TRUE(std::isfinite(n.PerlinNoise3D(0.3f, 0.3f, 0.3f)));
}

TEST(Noise3D, IntegerSamplesAreCellCentresOfTheCacheGrid)
{
    DerivedNoise n;
    n.Setup(8, 2, 2, 0.5f);
    n.SetCacheGrid(64, 32, 16);
    EXPECT_EQ(n.Cache(0), 64);
    EXPECT_EQ(n.Cache(1), 32);
    EXPECT_EQ(n.Cache(2), 16);
    EXPECT_EQ(n.PerlinNoise3D(5, 7, 3), n.PerlinNoise3D(5.5f / 64, 7.5f / 32, 3.5f / 16));
    EXPECT_EQ(n.PerlinNoise3D(-1, 0, 0), n.PerlinNoise3D(63, 0, 0)); // periodic over the cache grid
    // Sizes of 0 or below (a grid not yet sized) are sampled as one cell, without dividing by 0.
    n.SetCacheGrid(0, -3, 0);
    EXPECT_EQ(n.Cache(1), -3);
    EXPECT_EQ(n.PerlinNoise3D(0, 0, 0), n.PerlinNoise3D(0.5f, 0.5f, 0.5f));
}

TEST(Noise3D, DerivedClassReadsTheSettings)
{
    DerivedNoise n;
    n.Setup(4, 9, 5, 0.25f);
    n.SetCacheGrid(8, 16, 32);
    EXPECT_EQ(n.N(), 4u);
    EXPECT_EQ(n.Table(), n.GetData());
    EXPECT_EQ(n.Octaves(), 5);
    EXPECT_EQ(n.Persistence(), 0.25f);
    n.SetPersistence(0.75f);
    EXPECT_EQ(n.Persistence(), 0.75f);
    EXPECT_EQ(n.GetGenerationNumber(), 1); // persistence does not touch the table
    orvel::math::NoiseInterface* asInterface = &n;
    EXPECT_EQ(asInterface->GetData(), n.Table());
}

TEST(Noise3D, SetupEdgeCases)
{
    mathtest::CountingMemory memory;
    Noise3D n(&memory);
    EXPECT_EQ(n.GetData(), nullptr);
    EXPECT_EQ(n.PerlinNoise3D(0.5f, 0.5f, 0.5f), 0.0f); // never set up
    EXPECT_EQ(n.PerlinNoise3D(1, 2, 3), 0.0f);
    EXPECT_EQ(n.GetMemoryUsage(), sizeof(Noise3D));

    // Size 1: a single value, so the noise is that value everywhere.
    n.Setup(1, 4, 3, 0.5f);
    ASSERT_NE(n.GetData(), nullptr);
    const float only = n.GetData()[0] / Noise3D::kTableSpan;
    for (float p : {0.0f, 0.3f, 0.99f, -7.2f})
    {
        EXPECT_FLOAT_EQ(n.PerlinNoise3D(p, 0.5f - p, p * 3), only);
        EXPECT_FLOAT_EQ(n.PerlinNoise2D(p, p), only);
    }
    EXPECT_EQ(n.GetMemoryUsage(), sizeof(Noise3D) + sizeof(float));

    // Size 0 releases the table; every value is 0.
    n.Setup(0, 4, 3, 0.5f);
    EXPECT_EQ(n.GetData(), nullptr);
    EXPECT_EQ(n.GetGridSize(), 0u);
    EXPECT_EQ(n.PerlinNoise3D(0.2f, 0.2f, 0.2f), 0.0f);
    EXPECT_EQ(n.PerlinNoise2D(0.2f, 0.2f), 0.0f);
    EXPECT_TRUE(memory.live.empty());

    // No octaves, or a negative count: 0, not 0/0.
    n.Setup(4, 4, 0, 0.5f);
    EXPECT_EQ(n.PerlinNoise3D(0.2f, 0.2f, 0.2f), 0.0f);
    n.Setup(4, 4, -2, 0.5f);
    EXPECT_EQ(n.GetOctaves(), 0);
    EXPECT_EQ(n.PerlinNoise2D(0.2f, 0.2f), 0.0f);

    // Persistence 0 keeps only the first octave.
    Noise3D one, flat;
    one.Setup(8, 6, 1, 0.5f);
    flat.Setup(8, 6, 4, 0.0f);
    EXPECT_FLOAT_EQ(flat.PerlinNoise3D(0.31f, 0.62f, 0.13f), one.PerlinNoise3D(0.31f, 0.62f, 0.13f));
}

TEST(Noise3D, RefusedSetupsWarnAndKeepTheOldTable)
{
    mathtest::CountingMemory memory;
    Noise3D n(&memory);
    n.Setup(4, 11, 2, 0.5f);
    const std::vector<float> before = TableOf(n);
    const float sample = n.PerlinNoise3D(0.3f, 0.6f, 0.9f);
    mathtest::CaptureCerr capture;

    n.Setup(Noise3D::kMaxGridSize + 1, 1, 2, 0.5f);
    EXPECT_NE(capture.Text().find("grid size 513 is above the largest accepted, 512; noise unchanged"),
              std::string::npos);
    n.Setup(4294967295u, 1, 2, 0.5f);
    n.Setup(4, 1, 2, std::numeric_limits<float>::quiet_NaN());
    EXPECT_NE(capture.Text().find("persistence nan is not finite"), std::string::npos);
    memory.refuse = true;
    n.Setup(8, 1, 2, 0.5f);
    EXPECT_NE(capture.Text().find("could not allocate a 8^3 table; noise unchanged"), std::string::npos);
    n.SetPersistence(std::numeric_limits<float>::infinity());

    EXPECT_EQ(n.GetGridSize(), 4u);
    EXPECT_EQ(n.GetSeed(), 11);
    EXPECT_EQ(n.GetPersistence(), 0.5f);
    EXPECT_EQ(n.GetGenerationNumber(), 1);
    EXPECT_EQ(TableOf(n), before);
    EXPECT_EQ(n.PerlinNoise3D(0.3f, 0.6f, 0.9f), sample);
}

TEST(Noise3D, CopiesAreDeepAndEachFreesItsOwnTable)
{
    mathtest::CountingMemory memory, other;
    Squarer filter;
    {
        Noise3D a(&memory);
        a.Setup(4, 21, 3, 0.4f);
        a.SetCacheGrid(8, 8, 4);
        a.SetFilter(&filter);

        Noise3D copy(a);
        EXPECT_NE(copy.GetData(), a.GetData());
        EXPECT_EQ(TableOf(copy), TableOf(a));
        EXPECT_EQ(copy.GetOctaves(), 3);
        EXPECT_EQ(copy.GetPersistence(), 0.4f);
        EXPECT_EQ(copy.GetCacheGrid()[2], 4);
        EXPECT_EQ(copy.GetFilter(), &filter);
        EXPECT_EQ(copy.GetGenerationNumber(), a.GetGenerationNumber());
        EXPECT_EQ(copy.PerlinNoise3D(2, 3, 1), a.PerlinNoise3D(2, 3, 1));

        // Changing the source leaves the copy alone.
        const std::vector<float> saved = TableOf(copy);
        a.Setup(4, 22, 3, 0.4f);
        EXPECT_EQ(TableOf(copy), saved);

        // Assignment allocates through the target's own interface and returns its old table.
        Noise3D target(&other);
        target.Setup(2, 1, 1, 0.5f);
        target = copy;
        EXPECT_EQ(TableOf(target), saved);
        EXPECT_EQ(other.live.size(), 1u);
        EXPECT_EQ(other.GetCurrentAllocationSize(), 4u * 4 * 4 * sizeof(float));
        target = target;
        EXPECT_EQ(TableOf(target), saved);

        // An empty noise copies as empty.
        Noise3D empty(&other);
        target = empty;
        EXPECT_EQ(target.GetData(), nullptr);
        EXPECT_EQ(target.PerlinNoise3D(0.1f, 0.1f, 0.1f), 0.0f);
        Noise3D emptyCopy(empty);
        EXPECT_EQ(emptyCopy.GetData(), nullptr);
        EXPECT_TRUE(other.live.empty());

        // A failed copy leaves the target as it was.
        target = copy;
        other.refuse = true;
        mathtest::CaptureCerr capture;
        target = a;
        EXPECT_EQ(TableOf(target), saved);
        EXPECT_NE(capture.Text().find("noise unchanged"), std::string::npos);
        other.refuse = false;
    }
    EXPECT_TRUE(memory.live.empty());
    EXPECT_TRUE(other.live.empty());
    EXPECT_EQ(memory.foreignFrees + other.foreignFrees, 0);
}

TEST(Noise3D, FilterReshapesSampledValues)
{
    Noise3D n;
    n.Setup(8, 2, 3, 0.5f);
    const float raw = n.PerlinNoise3D(0.2f, 0.4f, 0.6f), raw2 = n.PerlinNoise2D(0.2f, 0.4f);
    Squarer filter;
    n.SetFilter(&filter);
    EXPECT_FLOAT_EQ(n.PerlinNoise3D(0.2f, 0.4f, 0.6f), raw * raw);
    EXPECT_FLOAT_EQ(n.PerlinNoise2D(0.2f, 0.4f), raw2 * raw2);
    n.SetFilter(nullptr);
    EXPECT_EQ(n.PerlinNoise3D(0.2f, 0.4f, 0.6f), raw);
}
