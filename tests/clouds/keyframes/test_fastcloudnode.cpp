// The fast cloud node: cells computed from the animated noise and the humidity callbacks, the signed
// and unsigned reads, the density query, optical paths on a small hand-checked grid, the callback list.
#include "clouds/keyframes/fastcloudnode.h"
#include "clouds/keyframes/heightprofilehumiditycallback.h"
#include "clouds/keyframes/memoryhelpers.h"
#include "clouds/keyframes/timednoise3d.h"
#include "cloudnodeprobes.h"
#include "countingmemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

using orvel::clouds::CellularCloudNode;
using orvel::clouds::CloudInterface;
using orvel::clouds::FastCloudNode;
using orvel::clouds::HumidityCallbackInterface;
using orvel::math::Vector3;

namespace
{
// A callback with a fixed factor that records the fractions it was asked for.
class FixedCallback : public HumidityCallbackInterface
{
public:
    explicit FixedCallback(float f) : factor(f) {}
    float GetHumidityMultiplier(float x, float y, float z) const override
    {
        last = Vector3(x, y, z);
        ++calls;
        return factor;
    }
    float factor;
    mutable Vector3 last;
    mutable int calls = 0;
};

// A fast node whose noise has one octave over a table of zeros: every cell's noise value is
// cos(2 pi t), so the time argument chooses it (t = 1/6 gives 0.5, t = 0 gives 1).
void MakeFlatNoise(FastCloudNode& node, int width, int length, int height)
{
    node.SetGrid(width, length, height);
    node.SetNoiseResolution(4);
    node.SetNoiseOctaves(1);
    ASSERT_EQ(node.GetNoise()->GetOctaves(), 1);
    FillNoiseTable(node, 0.0f);
}

constexpr float kNoiseHalf = 1.0f / 6.0f; // cos(2 pi / 6) = 0.5
constexpr float kNoiseOne = 0.0f;         // cos(0) = 1
} // namespace

TEST(FastCloudNodeCells, CellValueFromNoiseCloudinessAndDiffusivity)
{
    FastCloudNode node;
    MakeFlatNoise(node, 8, 8, 8);
    struct Row
    {
        float time, cloudiness, diffusivity, expected;
    };
    for (Row row : {
             Row{kNoiseHalf, 0.5f, 1.0f, 0.5f},  // (0.5 + 1 - 1) / 1
             Row{kNoiseHalf, 0.0f, 1.0f, 0.0f},  // -0.5 clamped
             Row{kNoiseHalf, 1.0f, 1.0f, 1.0f},  // 1.5 clamped
             Row{kNoiseHalf, 0.6f, 2.0f, 0.35f}, // 0.7 / 2
             Row{kNoiseOne, 0.0f, 0.0f, 1.0f},   // 0 / 0: not a number gives 1
             Row{kNoiseHalf, 0.5f, 0.0f, 1.0f},  // positive / 0
             Row{kNoiseHalf, 0.2f, 0.0f, 0.0f},  // negative / 0
         })
        EXPECT_NEAR(node.GetCloud(3u, 4u, 5u, row.time, row.cloudiness, 7.0f, row.diffusivity), row.expected, 1e-6f)
            << row.cloudiness << " " << row.diffusivity;
}

TEST(FastCloudNodeCells, CallbacksMultiplyTheCloudinessWithCellFractions)
{
    FastCloudNode node;
    MakeFlatNoise(node, 16, 8, 4);
    FixedCallback half(0.5f), twoFifths(0.4f);
    node.AddHumidityCallback(&half);
    node.AddHumidityCallback(&twoFifths);
    // noise 1, humidity 1 * 0.5 * 0.4 = 0.2: (1 + 0.4 - 1) / 1
    EXPECT_NEAR(node.GetCloud(12u, 6u, 2u, kNoiseOne, 1.0f, 0.0f, 1.0f), 0.4f, 1e-6f);
    EXPECT_EQ(half.last, Vector3(12.0f / 16, 6.0f / 8, 2.0f / 4));
    EXPECT_EQ(twoFifths.calls, 1);
}

TEST(FastCloudNodeCells, BottomAndTopLayersStayEmpty)
{
    FastCloudNode node;
    MakeFlatNoise(node, 8, 8, 16);
    for (unsigned k : {0u, 15u})
    {
        EXPECT_EQ(node.GetCloud(3u, 3u, k, kNoiseOne, 1.0f, 0.0f, 1.0f), 0.0f) << k;
        EXPECT_EQ(node.GetCloud(3, 3, static_cast<int>(k), kNoiseOne, 1.0f, 0.0f, 1.0f), 0.0f) << k;
    }
    EXPECT_EQ(node.GetCloud(3u, 3u, 1u, kNoiseOne, 1.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(node.GetCloud(3u, 3u, 14u, kNoiseOne, 1.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(node.GetCloud(8u, 3u, 3u, kNoiseOne, 1.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(node.GetCloud(3u, 3u, 16u, kNoiseOne, 1.0f, 0.0f, 1.0f), 0.0f);
    // Through the density query as well: the layer boxes are 0 to 1/16 and 15/16 to 1 of the height.
    EXPECT_EQ(node.GetCloudDensity(0, 800, 1600, Vector3(0, 0, 50), kNoiseOne, 1.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(node.GetCloudDensity(0, 800, 1600, Vector3(0, 0, 1550), kNoiseOne, 1.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(node.GetCloudDensity(0, 800, 1600, Vector3(0, 0, 150), kNoiseOne, 1.0f, 0.0f, 1.0f), 1.0f);

    // A grid two cells high keeps both layers for the cell reads, but the density query never
    // samples them.
    FastCloudNode thin;
    MakeFlatNoise(thin, 8, 8, 2);
    EXPECT_EQ(thin.GetCloud(3u, 3u, 0u, kNoiseOne, 1.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(thin.GetCloud(3u, 3u, 1u, kNoiseOne, 1.0f, 0.0f, 1.0f), 1.0f);
    for (float z : {10.0f, 500.0f, 900.0f, 1500.0f})
        EXPECT_EQ(thin.GetCloudDensity(0, 800, 1600, Vector3(0, 0, z), kNoiseOne, 1.0f, 0.0f, 1.0f), 0.0f) << z;
}

TEST(FastCloudNodeCells, SignedReadsWrapOrKeepTheSideFacesEmpty)
{
    FastCloudNode node;
    node.SetGrid(16, 16, 8);
    node.SetNoiseResolution(8);
    const int w = node.GetGridWidth();
    ASSERT_TRUE(node.GetWrap());
    const float east = node.GetCloud(static_cast<unsigned>(w - 1), 5u, 5u, 0.3f, 0.6f, 0.0f, 0.3f);
    EXPECT_EQ(node.GetCloud(-1, 5, 5, 0.3f, 0.6f, 0.0f, 0.3f), east);
    EXPECT_EQ(node.GetCloud(INT_MIN + 15, 5, 5, 0.3f, 0.6f, 0.0f, 0.3f), east);
    EXPECT_EQ(node.GetCloud(3, 5, -1, 0.3f, 0.6f, 0.0f, 0.3f), 0.0f);

    node.SetWrap(false);
    MakeFlatNoise(node, 16, 16, 8);
    EXPECT_EQ(node.GetCloud(0, 5, 5, kNoiseOne, 1.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(node.GetCloud(w - 1, 5, 5, kNoiseOne, 1.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(node.GetCloud(5, 0, 5, kNoiseOne, 1.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(node.GetCloud(5, 15, 5, kNoiseOne, 1.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(node.GetCloud(-1, 5, 5, kNoiseOne, 1.0f, 0.0f, 1.0f), 0.0f);
    EXPECT_EQ(node.GetCloud(1, 5, 5, kNoiseOne, 1.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(node.GetCloud(w - 2, 14, 5, kNoiseOne, 1.0f, 0.0f, 1.0f), 1.0f);
}

TEST(FastCloudNodeCells, BothReadsAreReachableThroughEveryClassInTheChain)
{
    FastCloudNode node;
    MakeFlatNoise(node, 8, 8, 8);
    node.SetWrap(true);
    const CellularCloudNode& asNode = node;
    const orvel::clouds::CellularCloudGrid& asGrid = node;
    // The signed read of the most derived class runs whichever class the call is made through.
    EXPECT_EQ(asNode.GetCloud(-1, 3, 3, kNoiseOne, 1.0f, 0.0f, 1.0f), node.GetCloud(7u, 3u, 3u, kNoiseOne, 1.0f, 0.0f, 1.0f));
    EXPECT_EQ(asGrid.GetCloud(3u, 3u, 3u, kNoiseOne, 1.0f, 0.0f, 1.0f), 1.0f);
    EXPECT_EQ(asGrid.InterpCloud(3.0f, 3.0f, 3.0f, kNoiseOne, 1.0f, 0.0f, 1.0f), 1.0f);
}

TEST(FastCloudNodeDensity, VariesHorizontallyWithTheKeyframerDefaults)
{
    // The keyframer's grid and noise: 128 x 128 x 16, wrapped, resolution 8, 3 octaves, persistence 0.55.
    FastCloudNode node;
    node.SetGrid(128, 128, 16);
    node.SetNoiseResolution(8);
    node.SetNoiseOctaves(3);
    node.SetNoisePersistence(0.55f);
    // The library's height profile as it stands at load time; a copy, since keyframers write the shared one.
    orvel::clouds::HeightProfileHumidityCallback profile(0.46f, 0.2f, 0.7f, 1.0f);
    node.AddHumidityCallback(&profile);
    for (bool alongX : {true, false})
    {
        float lo = 2.0f, hi = -2.0f, loValue = 2.0f, hiValue = -2.0f;
        for (unsigned n = 0; n < 128; ++n)
        {
            const unsigned i = alongX ? n : 40u, j = alongX ? 40u : n;
            const float noise = node.GetNoise()->PerlinNoise4D((i + 0.5f) / 128, (j + 0.5f) / 128, 8.5f / 16, 0.3f);
            lo = std::min(lo, noise);
            hi = std::max(hi, noise);
            const float v = node.GetCloud(i, j, 8u, 0.3f, 0.5f, 0.0f, 0.5f);
            loValue = std::min(loValue, v);
            hiValue = std::max(hiValue, v);
        }
        EXPECT_GT(hi - lo, 0.3f) << (alongX ? "x" : "y");
        EXPECT_GT(hiValue - loValue, 0.3f) << (alongX ? "x" : "y");
    }
}

TEST(FastCloudNodeCells, NoiseIsSampledAtTheCellCentreInGridFractions)
{
    FastCloudNode node;
    node.SetGrid(32, 16, 8);
    node.SetNoiseResolution(8);
    node.SetNoiseOctaves(2);
    FixedCallback twoThirds(2.0f / 3.0f);
    node.AddHumidityCallback(&twoThirds);
    // Humidity 0.5, so a cell holds the noise divided by the diffusivity, clamped to [0, 1].
    const float time = 0.35f, cloudiness = 0.75f, diffusivity = 1.5f;
    int inside = 0;
    for (unsigned i : {0u, 5u, 31u})
        for (unsigned j : {1u, 9u, 15u})
            for (unsigned k : {1u, 4u, 6u})
            {
                const double n = node.GetNoise()->PerlinNoise4D((i + 0.5f) / 32, (j + 0.5f) / 16, (k + 0.5f) / 8, time);
                const double h = cloudiness * (2.0f / 3.0f);
                const float v = static_cast<float>((n + 2.0 * h - 1.0) / diffusivity);
                const float cell = node.GetCloud(i, j, k, time, cloudiness, 0.0f, diffusivity);
                EXPECT_FLOAT_EQ(cell, std::clamp(v, 0.0f, 1.0f)) << i << " " << j << " " << k;
                inside += cell > 0.0f && cell < 1.0f;
            }
    EXPECT_GE(inside, 5); // enough unclamped cells for the comparison to mean something
}

TEST(FastCloudNodeDensity, WrappedVolumeRepeatsWithItsFullPeriodOnEverySide)
{
    // Cells are found by rounding down: a point a fraction of a cell west of the box lies in the
    // last column of the previous repeat, not in column 0 again.
    FastCloudNode node;
    node.SetGrid(16, 16, 8);
    node.SetNoiseResolution(8);
    const float base = 1000, width = 16000, height = 800; // cells of 1000 x 1000 x 100 m
    const auto density = [&](float x, float y) {
        return node.GetCloudDensity(base, width, height, Vector3(x, y, 1450), 0.2f, 0.8f, 0.0f, 0.4f);
    };
    // The first and last columns differ, so a one-cell shift shows.
    ASSERT_NE(node.GetCloud(0, 3, 4, 0.2f, 0.8f, 0.0f, 0.4f), node.GetCloud(15, 3, 4, 0.2f, 0.8f, 0.0f, 0.4f));
    ASSERT_NE(node.GetCloud(3, 0, 4, 0.2f, 0.8f, 0.0f, 0.4f), node.GetCloud(3, 15, 4, 0.2f, 0.8f, 0.0f, 0.4f));
    const float y = -8000 + 3500, x = -8000 + 3500;
    for (int n = -20; n < 20; ++n)
    {
        const float offset = -8000 + (n + 0.37f) * 1000;
        EXPECT_EQ(density(offset, y), density(offset + width, y)) << n;
        EXPECT_EQ(density(x, offset), density(x, offset + width)) << n;
    }
    EXPECT_EQ(density(-8000 - 1, y), node.GetCloud(15, 3, 4, 0.2f, 0.8f, 0.0f, 0.4f));
    EXPECT_EQ(density(x, -8000 - 1), node.GetCloud(3, 15, 4, 0.2f, 0.8f, 0.0f, 0.4f));
}

TEST(FastCloudNodeDensity, PointsMapToCellsAndWrapByAModulo)
{
    FastCloudNode node;
    node.SetGrid(16, 16, 8);
    node.SetNoiseResolution(8);
    const float base = 1000, width = 16000, height = 800; // cells of 1000 x 1000 x 100 m
    const auto density = [&](float x, float y, float z) {
        return node.GetCloudDensity(base, width, height, Vector3(x, y, z), 0.2f, 0.55f, 0.0f, 0.4f);
    };
    const auto cell = [&](int i, int j, int k) { return node.GetCloud(i, j, k, 0.2f, 0.55f, 0.0f, 0.4f); };
    EXPECT_EQ(density(-8000 + 3500, -8000 + 12500, 1000 + 450), cell(3, 12, 4));
    // Just west of the box: the east column.
    EXPECT_EQ(density(-8000 - 1, -8000 + 500, 1000 + 450), cell(15, 0, 4));
    // Any number of widths away.
    EXPECT_EQ(density(-8000 + 3500 + 5000 * width, -8000 + 12500 - 300 * width, 1000 + 450), cell(3, 12, 4));
    EXPECT_EQ(density(1e35f, 0, 1450), density(1e35f, 0, 1450)); // finite and defined
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(density(std::nanf(""), 0, 1450), 0.0f);
    EXPECT_EQ(density(inf, 0, 1450), 0.0f);
    EXPECT_EQ(density(0, 0, -inf), 0.0f);
    node.SetWrap(false);
    EXPECT_EQ(density(-8000 - 1, -8000 + 500, 1000 + 450), 0.0f);
    EXPECT_EQ(density(8000 + 1, 0, 1000 + 450), 0.0f);
    EXPECT_EQ(density(1e35f, 0, 1450), 0.0f);
}

TEST(FastCloudNodeOpticalPath, HandCheckedColumnsThroughAFlatVolume)
{
    // 8 x 8 x 8 cells of 100 m; every cell inside the volume has density 0.5, the bottom and top
    // layers 0, and without wrap the side faces 0.
    FastCloudNode node;
    MakeFlatNoise(node, 8, 8, 8);
    const float base = 0, width = 800, height = 800;
    const auto path = [&](Vector3 from, Vector3 dir) {
        return node.GetOpticalPathLength(base, width, height, from, dir, kNoiseHalf, 0.5f, 0.0f, 1.0f);
    };
    // 4 vertical steps of 200 m from the base: samples at 0 (bottom layer), 200, 400, 600.
    EXPECT_NEAR(path(Vector3(50, 50, -100), Vector3(0, 0, 1)), 3 * 200 * 0.5f, 1e-3f);
    // Horizontal steps are 400 m long. Wrapped: samples at x = -400 (cell 0), 0, 400 (cell 8 = 0) and 800.
    EXPECT_NEAR(path(Vector3(-400, 50, 450), Vector3(1, 0, 0)), 4 * 400 * 0.5f, 1e-3f);
    node.SetWrap(false);
    // Not wrapped: cell 0 is a side face, x = 0 is inside, x = 400 is beyond the box, then the walk stops.
    EXPECT_NEAR(path(Vector3(-400, 50, 450), Vector3(1, 0, 0)), 400 * 0.5f, 1e-3f);
    // Between two points: a vertical segment through the middle layers, with the wind offset taken off.
    node.SetWrap(true);
    EXPECT_NEAR(node.GetOpticalPathLengthBetween(Vector3(50, 50, 100), Vector3(50, 50, 700), kNoiseHalf, base, width,
                                                 height, 0.5f, 0.0f, 1.0f),
                600 * 0.5f, 1.0f);
    node.SetWindOffset(Vector3(0, 0, 400)); // moves every sample down by 400 m, so half the samples hit the bottom
    EXPECT_LT(node.GetOpticalPathLengthBetween(Vector3(50, 50, 100), Vector3(50, 50, 700), kNoiseHalf, base, width,
                                               height, 0.5f, 0.0f, 1.0f),
              600 * 0.5f * 0.5f);
}

TEST(FastCloudNodeOpticalPath, NonFiniteOrFarRaysGiveDefinedLengths)
{
    FastCloudNode node;
    node.SetGrid(128, 128, 16);
    node.SetNoiseResolution(8);
    const float nan = std::nanf(""), inf = std::numeric_limits<float>::infinity();
    const auto path = [&](Vector3 from, Vector3 dir) {
        return node.GetOpticalPathLength(1000, 20000, 5000, from, dir, 0.1f, 0.6f, 0.0f, 0.2f);
    };
    EXPECT_EQ(path(Vector3(nan, 0, 0), Vector3(0, 0, 1)), 0.0f);
    EXPECT_EQ(path(Vector3(0, 0, 2000), Vector3(nan, 0, 0)), 0.0f);
    EXPECT_EQ(path(Vector3(0, 0, 2000), Vector3(inf, 0, 0)), 0.0f);
    EXPECT_EQ(path(Vector3(0, 0, 2000), Vector3(0, 0, nan)), 0.0f);
    EXPECT_EQ(path(Vector3(0, 0, 2000), Vector3(0, 0, -inf)), 0.0f);
    // Far from the origin a wrapped volume still answers, as it would at the equivalent near point.
    EXPECT_NEAR(path(Vector3(60000.0f, 0, 0), Vector3(0, 0, 1)),
                path(Vector3(0, 0, 0), Vector3(0, 0, 1)), 1e-3f);
    EXPECT_TRUE(std::isfinite(path(Vector3(1e37f, -1e37f, 0), Vector3(0.6f, 0, 0.8f))));
}

TEST(FastCloudNodeCallbacks, ListKeepsOrderWithoutDuplicates)
{
    FastCloudNode node;
    FixedCallback a(1.0f), b(1.0f), c(1.0f);
    node.AddHumidityCallback(&a);
    node.AddHumidityCallback(&a);
    node.AddHumidityCallback(nullptr);
    EXPECT_EQ(node.GetHumidityCallbacks().size(), 1u);
    node.AddHumidityCallback(&b);
    node.AddHumidityCallback(&c);
    node.RemoveHumidityCallback(&b);
    ASSERT_EQ(node.GetHumidityCallbacks().size(), 2u);
    EXPECT_EQ(node.GetHumidityCallbacks()[0], &a);
    EXPECT_EQ(node.GetHumidityCallbacks()[1], &c);
    node.RemoveHumidityCallback(&b); // not listed: nothing changes
    EXPECT_EQ(node.GetHumidityCallbacks().size(), 2u);
    node.RemoveHumidityCallback(&a);
    node.RemoveHumidityCallback(&c);
    EXPECT_TRUE(node.GetHumidityCallbacks().empty());
    node.AddHumidityCallback(&a);
    node.ClearHumidityCallbacks();
    EXPECT_TRUE(node.GetHumidityCallbacks().empty());
}

TEST(FastCloudNodeCallbacks, CircularAndHeightProfileCallbacksShapeTheCells)
{
    FastCloudNode node;
    MakeFlatNoise(node, 16, 16, 8);
    node.AddHumidityCallback(&orvel::clouds::circularHumidityCallback);
    // noise 0.5, cloudiness 0.5: a cell gets 0.5 x its circular factor.
    EXPECT_NEAR(node.GetCloud(8u, 8u, 4u, kNoiseHalf, 0.5f, 0.0f, 1.0f), 0.5f, 1e-6f); // centre: factor 1
    EXPECT_EQ(node.GetCloud(1u, 1u, 4u, kNoiseHalf, 0.5f, 0.0f, 1.0f), 0.0f);           // far corner: factor 0
    node.ClearHumidityCallbacks();
    node.AddHumidityCallback(&orvel::clouds::heightProfileHumidityCallback);
    const float h = 6.0f / 8;
    const float factor = orvel::clouds::heightProfileHumidityCallback.GetHumidityMultiplier(0, 0, h);
    EXPECT_NEAR(node.GetCloud(8u, 8u, 6u, kNoiseHalf, 0.5f, 0.0f, 1.0f), 0.5f + factor - 1.0f < 0 ? 0.0f : 0.5f + factor - 1.0f,
                1e-6f);
}

TEST(FastCloudNodeState, NoisePeriodStreamsAndDeletion)
{
    FastCloudNode fast;
    CellularCloudNode plain;
    EXPECT_EQ(fast.GetNoisePeriod(), 0.0f);
    EXPECT_EQ(plain.GetNoisePeriod(), 1.0f);
    std::ostringstream out;
    fast.StreamOut(out);
    fast.StateStreamOut(out);
    EXPECT_EQ(out.str().size(), 0u);
    std::istringstream in("abcdef");
    fast.StreamIn(in);
    EXPECT_EQ(static_cast<long>(in.tellg()), 0L);

    CountingMemory memory;
    CloudInterface* cloud = new (&memory) FastCloudNode(&memory);
    ASSERT_NE(cloud, nullptr);
    static_cast<FastCloudNode*>(cloud)->AddHumidityCallback(&orvel::clouds::circularHumidityCallback);
    orvel::clouds::DeleteThroughInterface(cloud, &memory);
    EXPECT_TRUE(memory.live.empty());
    EXPECT_TRUE(memory.strays.empty());
}

TEST(FastCloudNodeState, CopiesKeepTheCallbacksAndOwnTheirNoise)
{
    FastCloudNode node;
    node.SetGrid(32, 32, 8);
    node.SetNoiseResolution(8);
    FixedCallback a(0.5f);
    node.AddHumidityCallback(&a);
    FastCloudNode copy(node);
    EXPECT_NE(copy.GetNoise(), node.GetNoise());
    ASSERT_EQ(copy.GetHumidityCallbacks().size(), 1u);
    EXPECT_EQ(copy.GetCloud(5u, 5u, 4u, 0.1f, 0.7f, 0.0f, 0.5f), node.GetCloud(5u, 5u, 4u, 0.1f, 0.7f, 0.0f, 0.5f));
    FastCloudNode assigned;
    assigned = node;
    EXPECT_EQ(assigned.GetHumidityCallbacks().size(), 1u);
    EXPECT_EQ(assigned.GetCloud(5u, 5u, 4u, 0.1f, 0.7f, 0.0f, 0.5f), node.GetCloud(5u, 5u, 4u, 0.1f, 0.7f, 0.0f, 0.5f));
    // An array of nodes can be default-constructed.
    FastCloudNode array[3];
    EXPECT_EQ(array[2].GetMemoryInterface(), nullptr);
}
