// The cell grid of the CPU cloud volume: sizes, noise limits, cell reads, interpolation, grid I/O and
// the grid's property list.
#include "clouds/keyframes/cellularcloudgrid.h"
#include "cloudnodeprobes.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>

using orvel::clouds::CellularCloudGrid;
using orvel::clouds::CellularCloudNode;

namespace
{
constexpr float kT = 0.0f, kC = 0.5f, kE = 1.0f, kD = 1.0f; // keyframe values passed through untouched

// Turns a block into hex text so that a failed comparison is readable. Looping over unsigned char
// keeps bytes from 0x80 up from being sign-extended by %02x, and the buffer of 4 just fits two
// digits, a space and the terminator.
std::string Bytes(const std::string& s)
{
    std::string out;
    char buffer[4];
    for (unsigned char c : s)
    {
        std::snprintf(buffer, sizeof(buffer), "%02x ", c);
        out += buffer;
    }
    return out;
}
} // namespace

// Nearest is meant on the logarithmic scale: between 32 and 64 the switch comes at 32 * sqrt(2),
// about 45.25, so 45 gives 5 and 46 gives 6, although 48 is the arithmetic middle. Zero gives 0,
// and the largest input gives 30, so that 1 << e still fits in an int.
TEST(CellularCloudGridSizes, NearestPowerOfTwoExponent)
{
    struct Row
    {
        unsigned v;
        int e;
    };
    for (Row row : {Row{0, 0}, Row{1, 0}, Row{2, 1}, Row{40, 5}, Row{45, 5}, Row{46, 6}, Row{48, 6}, Row{100, 7},
                    Row{1024, 10}, Row{0xFFFFFFFFu, 30}})
        EXPECT_EQ(CellularCloudGrid::NearestPowerOfTwoExponent(row.v), row.e) << row.v;
}

TEST(CellularCloudGridSizes, SettersClampThenTheHookRoundsToPowersOfTwo)
{
    struct Row
    {
        int set;
        int stored;
    };
    // The range is applied first and the rounding follows in the hook: 0 is raised to 8 and 5000
    // lowered to 1024, both already powers of two, while 100 passes the range and is rounded to
    // 128.
    for (Row row : {Row{100, 128}, Row{40, 32}, Row{45, 32}, Row{46, 64}, Row{0, 8}, Row{5000, 1024}})
    {
        PatternNode node;
        node.SetGridWidth(row.set);
        EXPECT_EQ(node.GetGridWidth(), row.stored) << row.set;
    }
    PatternNode node;
    // Height has its own range, 1 to 64, so 100 is cut to 64. The 3 below lies inside the range
    // and rounds up, because the switch between 2 and 4 is at about 2.83.
    node.SetGridHeight(100);
    EXPECT_EQ(node.GetGridHeight(), 64);
    node.SetGridHeight(3);
    EXPECT_EQ(node.GetGridHeight(), 4);
}

TEST(CellularCloudGridSizes, FirstHookTurnsZeroSizesIntoOne)
{
    PatternNode node;
    EXPECT_EQ(node.GetGridWidth(), 0);
    EXPECT_EQ(node.GetGridLength(), 0);
    EXPECT_EQ(node.GetGridHeight(), 0);
    // Wrap starts as true, so this is a change and its hook runs. Each size of 0 has exponent 0
    // and becomes 1 << 0 = 1, which for width and length is below the minimum that their setters
    // enforce.
    node.SetWrap(false); // NeedRecalculate rounds the sizes
    EXPECT_EQ(node.GetGridWidth(), 1);
    EXPECT_EQ(node.GetGridLength(), 1);
    EXPECT_EQ(node.GetGridHeight(), 1);
}

TEST(CellularCloudGridSizes, SetGridAppliesEachSizeThroughItsSetterAndHook)
{
    HookCountingNode node;
    node.changedGrid = 0;
    node.SetGrid(64, 32, 8);
    int w, l, h;
    node.GetGrid(w, l, h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(l, 32);
    EXPECT_EQ(h, 8);
    // One call for each size. The rounding inside the hook must not go through the setters again,
    // or sizes that need rounding would be counted twice.
    EXPECT_EQ(node.changedGrid, 3);
    node.SetGrid(64, 32, 16); // only the height changes
    EXPECT_EQ(node.changedGrid, 4);
    // The setter stores 100 and the hook turns it into 128, which counts as one call and brings
    // the total to 5. Setting the length to 20 below rounds to 16 and brings it to 6.
    node.SetGrid(100, 32, 16);
    node.GetGrid(w, l, h);
    EXPECT_EQ(w, 128);
    // Through the interface the same overrides run.
    orvel::clouds::CloudGridInterface& grid = node;
    grid.SetGridLength(20);
    EXPECT_EQ(node.GetGridLength(), 16);
    EXPECT_EQ(node.changedGrid, 6);
}

TEST(CellularCloudGridNoise, LimitNoiseByGrid)
{
    // The rule behind the rows is that the finest octave, resolution << (octaves - 1), may not
    // exceed the grid's width or length. When it does, the octaves become the exponent of size /
    // resolution plus 1: 128 / 8 = 16 has exponent 4, which gives 5.
    struct Row
    {
        int width, length, resolution, octaves;
        int expectedResolution, expectedOctaves;
    };
    for (Row row : {
             Row{128, 64, 32, 5, 32, 2},  // 32 << 4 = 512 > 64: octaves = exponent(64 / 32) + 1
             Row{64, 32, 128, 1, 32, 1},  // resolution drops to the width, then to the length
             Row{128, 128, 8, 3, 8, 3},   // 8 << 2 = 32 fits
             Row{128, 128, 8, 12, 8, 5},  // exponent(128 / 8) + 1
             Row{0, 0, 32, 3, 0, 3},      // a node under construction: resolution 0, octaves kept
         })
    {
        PatternNode node;
        // Stored directly because the setters would clamp, round and limit the values before the
        // call under test, and could not produce the empty grid of the last row.
        node.StoreGrid(row.width, row.length, 16);
        node.StoreNoise(row.resolution, row.octaves);
        node.LimitNoiseByGrid();
        EXPECT_EQ(node.GetNoiseResolution(), row.expectedResolution) << row.width << " " << row.resolution;
        EXPECT_EQ(node.GetNoiseOctaves(), row.expectedOctaves) << row.width << " " << row.resolution;
    }
}

TEST(CellularCloudGridNoise, NoiseSettersRoundAndLimit)
{
    PatternNode node;
    node.SetGrid(128, 128, 16);
    // 2 is raised to the minimum of 4. The 48 below passes the range and rounds to 64, being above
    // the switch at about 45.25.
    node.SetNoiseResolution(2);
    EXPECT_EQ(node.GetNoiseResolution(), 4);
    node.SetNoiseResolution(48);
    EXPECT_EQ(node.GetNoiseResolution(), 64);
    node.SetNoiseOctaves(20); // clamped to 12, then limited: exponent(128 / 64) + 1 = 2
    EXPECT_EQ(node.GetNoiseOctaves(), 2);
    // The noise object follows the node's settings.
    EXPECT_EQ(node.GetNoise()->GetGridSize(), 64u);
    EXPECT_EQ(node.GetNoise()->GetOctaves(), 2);
    // The noise resolution is scaled by the ratio of grid height to horizontal size, here 64 * 16
    // / 128 = 8.
    EXPECT_FLOAT_EQ(node.GetNoise()->GetInitialGridHeight(), 64.0f * 16.0f / 128.0f);
}

TEST(CellularCloudGridInit, ReseedsAndReplacesOnlyNonZeroSizes)
{
    PatternNode node;
    node.StoreGrid(32, 32, 8);
    // Init takes length, width, height, whereas StoreGrid takes width, length, height. The 60 is
    // therefore the width, and being rejected it leaves the stored 32 in place.
    node.Init(64, 60, 16); // 60 is not a multiple of 8
    EXPECT_EQ(node.GetGridLength(), 64);
    EXPECT_EQ(node.GetGridWidth(), 32);
    EXPECT_EQ(node.GetGridHeight(), 16);
    node.StoreGrid(0, 0, 0);
    // Zero arguments replace nothing, and the stored zeros then become 1 as the sizes are rounded.
    node.Init(0, 0, 0);
    EXPECT_EQ(node.GetGridLength(), 1);
    EXPECT_EQ(node.GetGridWidth(), 1);
    EXPECT_EQ(node.GetGridHeight(), 1);

    // Init restarts the generator from the seed.
    PatternNode other;
    other.Init(8, 8, 8);
    EXPECT_EQ(node.GetRandomNumberGenerator().GetSeed(), 1u);
    // Copies, so drawing from them does not advance the nodes' own generators. One node was
    // initialised twice and the other once, and equal first numbers show that Init starts the
    // sequence again.
    orvel::math::RandomNumberGenerator a = node.GetRandomNumberGenerator(), b = other.GetRandomNumberGenerator();
    EXPECT_EQ(a.Next(), b.Next());
}

TEST(CellularCloudGridCells, WrappedReadsRepeatHorizontally)
{
    PatternNode node;
    node.SetGrid(16, 8, 4);
    ASSERT_TRUE(node.GetWrap());
    // Signed indices select the overload that wraps. PatternNode has to bring it in with a using
    // declaration, because its unsigned override would otherwise hide it. With a width of 16,
    // index -1 lands on 15; with a length of 8, index -9 lands on 7.
    EXPECT_EQ(node.GetCloud(-1, 2, 1, kT, kC, kE, kD), PatternNode::Pattern(15, 2, 1));
    EXPECT_EQ(node.GetCloud(2 * 16 + 3, 2, 1, kT, kC, kE, kD), PatternNode::Pattern(3, 2, 1));
    EXPECT_EQ(node.GetCloud(4, -9, 1, kT, kC, kE, kD), PatternNode::Pattern(4, 7, 1));
    // Height does not wrap: layers below 0 and from 4 up read as empty even while Wrap is set.
    EXPECT_EQ(node.GetCloud(3, 2, -1, kT, kC, kE, kD), 0.0f);
    EXPECT_EQ(node.GetCloud(3, 2, 4, kT, kC, kE, kD), 0.0f);
    // Far indices wrap by a modulo (INT_MIN = -2^31 is a multiple of 16).
    EXPECT_EQ(node.GetCloud(INT_MIN, 2, 1, kT, kC, kE, kD), PatternNode::Pattern(0, 2, 1));
    // INT_MAX is one less than a multiple of 16 and so gives 15; INT_MIN + 3 is 3 above a multiple
    // of 8 and gives 3.
    EXPECT_EQ(node.GetCloud(INT_MAX, INT_MIN + 3, 1, kT, kC, kE, kD), PatternNode::Pattern(15, 3, 1));
}

TEST(CellularCloudGridCells, UnwrappedReadsStopAtTheGrid)
{
    PatternNode node;
    node.SetGrid(16, 8, 4);
    node.SetWrap(false);
    EXPECT_EQ(node.GetCloud(16, 2, 1, kT, kC, kE, kD), 0.0f);
    EXPECT_EQ(node.GetCloud(3, 8, 1, kT, kC, kE, kD), 0.0f);
    EXPECT_EQ(node.GetCloud(3, 2, 4, kT, kC, kE, kD), 0.0f);
    EXPECT_EQ(node.GetCloud(-1, 2, 1, kT, kC, kE, kD), 0.0f);
    // The last cell on each axis still answers, so the zeros above start exactly one step outside
    // the grid.
    EXPECT_EQ(node.GetCloud(15, 7, 3, kT, kC, kE, kD), PatternNode::Pattern(15, 7, 3));
}

TEST(CellularCloudGridCells, InterpolationBetweenCells)
{
    PatternNode node;
    node.SetGrid(16, 8, 4);
    // Whole numbers give the cell itself.
    EXPECT_EQ(node.InterpCloud(3, 2, 1, kT, kC, kE, kD), PatternNode::Pattern(3, 2, 1));
    // The pattern is linear in each index, so inside the grid interpolation reproduces it.
    EXPECT_NEAR(node.InterpCloud(3.25f, 2.5f, 1.75f, kT, kC, kE, kD), 1.0f + 3.25f + 250.0f + 17500.0f, 0.01f);
    // x = -0.5 blends cells -1 (wrapped to 15) and 0 equally.
    EXPECT_FLOAT_EQ(node.InterpCloud(-0.5f, 2, 1, kT, kC, kE, kD),
                    0.5f * (PatternNode::Pattern(15, 2, 1) + PatternNode::Pattern(0, 2, 1)));
    // x = -1 takes cells -2 and -1 with weights 0 and 1.
    EXPECT_FLOAT_EQ(node.InterpCloud(-1.0f, 2, 1, kT, kC, kE, kD), PatternNode::Pattern(15, 2, 1));
    // Towards the top the empty layer above the grid is blended in.
    EXPECT_FLOAT_EQ(node.InterpCloud(0, 0, 3.5f, kT, kC, kE, kD), 0.5f * PatternNode::Pattern(0, 0, 3));
    // NaN and infinity belong to no cell and cannot be converted to an int, so the result is 0
    // even with wrapping on.
    EXPECT_EQ(node.InterpCloud(std::nanf(""), 0, 1, kT, kC, kE, kD), 0.0f);
    EXPECT_EQ(node.InterpCloud(0, std::numeric_limits<float>::infinity(), 1, kT, kC, kE, kD), 0.0f);
    // A far wrapped coordinate is reduced by the period (2^40 is a multiple of 16).
    EXPECT_EQ(node.InterpCloud(1099511627776.0f, 2, 1, kT, kC, kE, kD), PatternNode::Pattern(0, 2, 1));
    node.SetWrap(false);
    // Far beyond the range of an int and with no period to reduce it by, the coordinate has to
    // count as outside the grid.
    EXPECT_EQ(node.InterpCloud(-3e20f, 2, 1, kT, kC, kE, kD), 0.0f);
}

TEST(CellularCloudGridFile, SaveGridWritesThreeLittleEndianInts)
{
    PatternNode node;
    node.SetGrid(128, 128, 16);
    std::ostringstream out;
    node.SaveGrid(out);
    // 0x80 is 128 and 0x10 is 16. Length and width are equal here, so the order of those two is
    // settled by the unequal sizes in the next test.
    EXPECT_EQ(Bytes(out.str()), "80 00 00 00 80 00 00 00 10 00 00 00 ");

    PatternNode back;
    std::istringstream in(out.str());
    back.LoadGrid(in);
    int w, l, h;
    back.GetGrid(w, l, h);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(l, 128);
    EXPECT_EQ(h, 16);
}

TEST(CellularCloudGridFile, LoadGridRefusesShortInputAndClampsSizes)
{
    PatternNode node;
    node.SetGrid(64, 32, 8);
    // The explicit length 6 is needed because a string built from the pointer alone would stop at
    // the first zero byte. The input holds one whole int and half of the next, and the expected
    // sizes show that even the complete first one is not applied.
    std::istringstream shortInput(std::string("\x80\x00\x00\x00\x80\x00", 6));
    testing::internal::CaptureStderr();
    node.LoadGrid(shortInput);
    const std::string warning = testing::internal::GetCapturedStderr();
    EXPECT_NE(warning.find("warning B0001"), std::string::npos);
    int w, l, h;
    node.GetGrid(w, l, h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(l, 32);
    EXPECT_EQ(h, 8);

    // Length -5, width 1 << 30, height 0: clamped to the property ranges.
    const int sizes[3] = {-5, 1 << 30, 0};
    std::istringstream wild(std::string(reinterpret_cast<const char*>(sizes), sizeof(sizes)));
    node.LoadGrid(wild);
    node.GetGrid(w, l, h);
    EXPECT_EQ(l, 8);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 1);
}

TEST(CellularCloudGridChecksum, RebuildChecksumSumsTheGenerationSettings)
{
    PatternNode node;
    node.SetGrid(128, 128, 16);
    node.SetNoiseResolution(8);
    node.SetNoiseOctaves(3);
    // Three sizes, resolution, octaves, seed and the wrap flag: 128 + 128 + 16 + 8 + 3 + 1 + 1 =
    // 285. Clearing Wrap takes off 1, and raising the seed from 1 to 11 adds 10, giving 294.
    EXPECT_EQ(node.GetRebuildChecksum(), 285u);
    node.SetWrap(false);
    EXPECT_EQ(node.GetRebuildChecksum(), 284u);
    node.SetRandomSeed(11);
    EXPECT_EQ(node.GetRebuildChecksum(), 294u);
}

TEST(CellularCloudGridProperties, OrdinalsRangesAndHelpTexts)
{
    using G = CellularCloudGrid;
    // Ordinals start at 0 and rise by 7, with the category markers taking numbers as well, so the
    // first real property is at 7.
    EXPECT_EQ(G::BeginOrdinalOfCategoryDetail(), 0u);
    EXPECT_EQ(G::GetOrdinalOfGridLength(), 7u);
    EXPECT_EQ(G::GetOrdinalOfGridWidth(), 14u);
    EXPECT_EQ(G::GetOrdinalOfGridHeight(), 21u);
    EXPECT_EQ(G::EndOrdinalOfCategoryDetail(), 28u);
    EXPECT_EQ(G::BeginOrdinalOfCategoryGeneration(), 35u);
    EXPECT_EQ(G::GetOrdinalOfRandomSeed(), 42u);
    EXPECT_EQ(G::GetOrdinalOfWrap(), 49u);
    EXPECT_EQ(G::GetOrdinalOfNoiseResolution(), 56u);
    EXPECT_EQ(G::GetOrdinalOfNoiseOctaves(), 63u);
    EXPECT_EQ(G::EndOrdinalOfCategoryGeneration(), 70u);

    EXPECT_EQ(G::GetMinimumOfGridLength(), 8);
    EXPECT_EQ(G::GetMaximumOfGridLength(), 1024);
    EXPECT_EQ(G::GetMinimumOfGridWidth(), 8);
    EXPECT_EQ(G::GetMaximumOfGridWidth(), 1024);
    EXPECT_EQ(G::GetMinimumOfGridHeight(), 1);
    EXPECT_EQ(G::GetMaximumOfGridHeight(), 64);
    EXPECT_EQ(G::GetMinimumOfRandomSeed(), 1u);
    EXPECT_EQ(G::GetMaximumOfRandomSeed(), 1000u);
    EXPECT_EQ(G::GetMinimumOfNoiseResolution(), 4);
    EXPECT_EQ(G::GetMaximumOfNoiseResolution(), 128);
    EXPECT_EQ(G::GetMinimumOfNoiseOctaves(), 1);
    EXPECT_EQ(G::GetMaximumOfNoiseOctaves(), 12);

    EXPECT_STREQ(G::GetInfoForGridLength(), "Y (North-South) axis grid size of volumetric texture");
    EXPECT_STREQ(G::GetInfoForGridWidth(), "X (East-West) axis grid size of volumetric texture");
    EXPECT_STREQ(G::GetInfoForGridHeight(), "Z (Up-Down) axis grid size of volumetric texture");
    EXPECT_STREQ(G::GetInfoForRandomSeed(), "Integer random number seed for cloud generation");
    EXPECT_STREQ(G::GetInfoForWrap(), "Wrap the cloud data horizontally");
    EXPECT_STREQ(G::GetInfoForNoiseResolution(), "Resolution of the 3D Perlin noise used to generate clouds");
    EXPECT_STREQ(G::GetInfoForNoiseOctaves(), "Number of octaves in the Perlin noise function");

    // The interfaces keep texts of their own.
    using orvel::clouds::CloudGridInterface;
    using orvel::clouds::CloudProperties;
    // These texts end with a full stop and those of the grid do not, so a mix-up between interface
    // and class would fail here.
    EXPECT_STREQ(CloudGridInterface::GetInfoForGridLength(), "Y (North-South) axis grid size of volumetric texture.");
    EXPECT_STREQ(CloudGridInterface::GetInfoForGridWidth(), "X (East-West) axis grid size of volumetric texture.");
    EXPECT_STREQ(CloudGridInterface::GetInfoForGridHeight(), "Z (Up-Down) axis grid size of volumetric texture.");
    EXPECT_STREQ(CloudProperties::GetInfoForNoiseOctaves(),
                 "Number of octaves in the Perlin noise function. A cloud keyframer will override this setting; "
                 "see orvel::clouds::CloudKeyframe::octaves");
    EXPECT_STREQ(CloudProperties::GetInfoForSelfShadowScale(), "Scale of self-shadowing, zero=complete,one=none.");
    EXPECT_STREQ(CloudProperties::GetInfoForLightDetail(), "Detail level for lighting.");
}

TEST(CellularCloudGridProperties, SeedComparesAsUnsigned)
{
    PatternNode node;
    node.SetRandomSeed(0);
    EXPECT_EQ(node.GetRandomSeed(), 1u);
    // Treated as signed this would be -1 and end at 1; as unsigned it is above the maximum and
    // ends at 1000.
    node.SetRandomSeed(0xFFFFFFFFu);
    EXPECT_EQ(node.GetRandomSeed(), 1000u);
}

TEST(CellularCloudGridProperties, BlockOfANewNodeIs25Bytes)
{
    PatternNode node;
    std::ostringstream out;
    // The qualified call selects the grid's own list. Its size is three ints, a seed of 4 bytes,
    // one byte for Wrap and two more ints: 12 + 4 + 1 + 8 = 25.
    node.CellularCloudGrid::StreamOutAutoPropertiesDefinition(out);
    // Three zero sizes, seed 1, wrap byte 1, resolution 0 (limited by the empty grid), octaves 3.
    EXPECT_EQ(Bytes(out.str()), "00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 01 00 00 00 00 03 00 00 00 ");

    // Read back into a configured node, the values pass through the setters and their hooks.
    PatternNode other;
    other.SetGrid(64, 64, 8);
    std::istringstream in(out.str());
    // The sizes come before the noise settings in the block, so the grid is already 8 by 8 when
    // the resolution arrives, and its clamped value of 4 fits within that limit.
    other.CellularCloudGrid::StreamInAutoPropertiesDefinition(in);
    EXPECT_EQ(other.GetGridLength(), 8); // 0 clamped to the minimum
    EXPECT_EQ(other.GetGridHeight(), 1);
    EXPECT_EQ(other.GetNoiseResolution(), 4); // 0 clamped to the minimum
}
