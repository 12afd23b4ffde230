// The CPU cloud node: construction, generation and relight state, the node's property list, box
// geometry, density and optical-path walks, noise ownership and copies.
#include "clouds/keyframes/cellularcloudnode.h"
#include "cloudnodeprobes.h"
#include "countingmemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

using orvel::clouds::CellularCloudNode;
using orvel::clouds::CloudProperties;
using orvel::math::Vector3;

namespace
{
// The test box is centred on the origin: x and y run from -10000 to 10000, and z runs from 1000 to
// 6000. The expected cell indices, step lengths and sample positions further down are worked out
// from these three numbers.
constexpr float kBase = 1000.0f, kWidth = 20000.0f, kHeight = 5000.0f;

// Reads four bytes in the host's byte order. The offset is not checked against the block's length,
// so callers assert the size first with ASSERT_EQ, which leaves the test before a bad read.
float FloatAt(const std::string& block, size_t offset)
{
    float f;
    // The blocks are packed, so values can start at odd offsets such as 37. Copying the bytes
    // avoids the undefined behaviour of reading a float through a misaligned pointer.
    std::memcpy(&f, block.data() + offset, 4);
    return f;
}
int IntAt(const std::string& block, size_t offset)
{
    int i;
    std::memcpy(&i, block.data() + offset, 4);
    return i;
}
} // namespace

// Construction already creates the noise object, but its table is empty. Code that tests GetNoise
// for null therefore still has to allow for a grid size of zero.
TEST(CellularCloudNodeState, NewNodeHasAnEmptyGridAndNeedsRelight)
{
    CellularCloudNode node;
    EXPECT_EQ(node.GetNoiseResolution(), 0);
    EXPECT_EQ(node.GetNoiseOctaves(), 3);
    EXPECT_EQ(node.GetGenerationNumber(), 0);
    EXPECT_TRUE(node.NeedsRelight());
    EXPECT_TRUE(node.GetRecalculate());
    ASSERT_NE(node.GetNoise(), nullptr);
    EXPECT_EQ(node.GetNoiseInterface(), node.GetNoise());
    EXPECT_EQ(node.GetNoise()->GetGridSize(), 0u);
}

// Generate clears the recalculate mark and raises the generation number only while the mark is
// set.
TEST(CellularCloudNodeState, GenerateConsumesTheRecalculateMarkOnce)
{
    CellularCloudNode node;
    EXPECT_TRUE(node.Generate());
    EXPECT_EQ(node.GetGenerationNumber(), 1);
    EXPECT_FALSE(node.GetRecalculate());
    EXPECT_EQ(node.GetGridWidth(), 1); // Init enforces the minimum size
    // The second call also returns true although the number stays at 1. The return value therefore
    // reports success and does not say that the volume was rebuilt; compare the generation number
    // for that.
    EXPECT_TRUE(node.Generate());
    EXPECT_EQ(node.GetGenerationNumber(), 1);
    // The stored relight checksum is cleared, so a relight is still wanted.
    EXPECT_TRUE(node.NeedsRelight());
}

// Lighting and density settings can change without a rebuild of the volume, while persistence and
// seed set the mark again after a Generate has cleared it.
TEST(CellularCloudNodeState, OnlyGenerationSettingsMarkTheVolumeForRecalculation)
{
    CellularCloudNode node;
    node.Generate();
    node.SetLightResponse(2.0f);
    node.SetOpticalDensity(3.0f);
    node.SetMieAsymmetry(0.5f);
    EXPECT_FALSE(node.GetRecalculate());
    node.SetNoisePersistence(0.7f);
    EXPECT_TRUE(node.GetRecalculate());
    // The new persistence reaches the noise object from the setter itself, before the next
    // Generate.
    EXPECT_FLOAT_EQ(node.GetNoise()->GetPersistence(), 0.7f);
    node.Generate();
    node.SetRandomSeed(5);
    EXPECT_TRUE(node.GetRecalculate());
}

// The checksum is a plain sum, so each step below can be checked as a difference from the one
// before. The 285 is 128 + 128 + 16 for the grid, 8 + 3 for the noise, and 1 each for the starting
// seed and for wrap. Adding or dropping a term changes all of the constants here.
TEST(CellularCloudNodeState, RelightChecksumAddsTheLightingSettingBits)
{
    PatternNode node;
    node.SetGrid(128, 128, 16);
    node.SetNoiseResolution(8);
    node.SetNoiseOctaves(3);
    // 285 + bits(0.001f) + bits(0.3f) + bits(3.0f) + bits(0.5f) + bits(1.0f) + 1, wrapped to 32 bits.
    EXPECT_EQ(node.GetRelightChecksum(), 937209127);
    // Light detail is an integer and counts by its value, so going from 1 to 2 adds exactly 1.
    node.SetLightDetail(2);
    EXPECT_EQ(node.GetRelightChecksum(), 937209128);
    // A setting outside the checksum leaves it alone.
    node.SetLightResponse(3.0f);
    EXPECT_EQ(node.GetRelightChecksum(), 937209128);
    // The period and the persistence count by their bit patterns: 4.0f is 2^24 above 1.0f.
    node.SetNoisePeriod(4.0f);
    // The rise is 16777216, which is 2^24: 937209128 becomes 953986344.
    EXPECT_EQ(node.GetRelightChecksum(), 953986344);
    // The bit patterns of 0.5f and 0.55f are 838861 apart, which is the step to the next expected
    // value.
    node.SetNoisePersistence(0.55f);
    EXPECT_EQ(node.GetRelightChecksum(), 954825205);
    // The grid's part counts too: the seed adds its value.
    node.SetRandomSeed(3);
    // The seed goes from 1 to 3, so the sum rises by 2.
    EXPECT_EQ(node.GetRelightChecksum(), 954825207);
}

// Three hooks are counted. Grid sizes run the grid hook and recalculation, noise resolution and
// octaves run the noise hook and recalculation, and seed, wrap and persistence run recalculation
// alone. The lighting, appearance and period settings in the table run none of them.
TEST(CellularCloudNodeState, EachSettingRunsItsOwnHook)
{
    struct Row
    {
        // Printed when a check fails, so that the failing row can be told from the others.
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(HookCountingNode&);
        // The exact number of calls expected from the one change, so a hook that runs twice fails
        // as well as one that does not run.
        int changedGrid, changedNoise, recalculated;
    };
    const Row rows[] = {
        {"GridLength", [](HookCountingNode& n) { n.SetGridLength(32); }, 1, 0, 1},
        {"GridWidth", [](HookCountingNode& n) { n.SetGridWidth(128); }, 1, 0, 1},
        {"GridHeight", [](HookCountingNode& n) { n.SetGridHeight(16); }, 1, 0, 1},
        {"RandomSeed", [](HookCountingNode& n) { n.SetRandomSeed(9); }, 0, 0, 1},
        {"Wrap", [](HookCountingNode& n) { n.SetWrap(false); }, 0, 0, 1},
        {"NoiseResolution", [](HookCountingNode& n) { n.SetNoiseResolution(16); }, 0, 1, 1},
        {"NoiseOctaves", [](HookCountingNode& n) { n.SetNoiseOctaves(2); }, 0, 1, 1},
        {"NoisePersistence", [](HookCountingNode& n) { n.SetNoisePersistence(0.3f); }, 0, 0, 1},
        {"LightResponse", [](HookCountingNode& n) { n.SetLightResponse(2.0f); }, 0, 0, 0},
        {"MieAsymmetry", [](HookCountingNode& n) { n.SetMieAsymmetry(0.5f); }, 0, 0, 0},
        {"AmbientLightResponse", [](HookCountingNode& n) { n.SetAmbientLightResponse(2.0f); }, 0, 0, 0},
        {"SecondaryLightResponse", [](HookCountingNode& n) { n.SetSecondaryLightResponse(2.0f); }, 0, 0, 0},
        {"SelfShadowScale", [](HookCountingNode& n) { n.SetSelfShadowScale(0.5f); }, 0, 0, 0},
        {"LightExtend", [](HookCountingNode& n) { n.SetLightExtend(0.5f); }, 0, 0, 0},
        {"LightDetail", [](HookCountingNode& n) { n.SetLightDetail(3); }, 0, 0, 0},
        {"MinimumLightElevationDegrees", [](HookCountingNode& n) { n.SetMinimumLightElevationDegrees(10.0f); }, 0, 0, 0},
        {"UseCUDA", [](HookCountingNode& n) { n.SetUseCUDA(true); }, 0, 0, 0},
        {"OpticalDensity", [](HookCountingNode& n) { n.SetOpticalDensity(3.0f); }, 0, 0, 0},
        {"Churn", [](HookCountingNode& n) { n.SetChurn(2.0f); }, 0, 0, 0},
        {"ThinLayer", [](HookCountingNode& n) { n.SetThinLayer(true); }, 0, 0, 0},
        {"NoisePeriod", [](HookCountingNode& n) { n.SetNoisePeriod(-1.0f); }, 0, 0, 0},
        // Storing the value already held runs no hook.
        {"same seed", [](HookCountingNode& n) { n.SetRandomSeed(1); }, 0, 0, 0},
        {"same width", [](HookCountingNode& n) { n.SetGridWidth(64); }, 0, 0, 0},
        {"same persistence", [](HookCountingNode& n) { n.SetNoisePersistence(0.5f); }, 0, 0, 0},
    };
    for (const Row& row : rows)
    {
        // A fresh node for each row keeps one setting's change from affecting the next. The sizes
        // set here also matter to the rows: "same width" relies on 64, while the seed of 1 and the
        // persistence of 0.5 come from construction.
        HookCountingNode node;
        node.SetGrid(64, 64, 8);
        node.SetNoiseResolution(8);
        // The set-up calls above are changes too and may run hooks, so the counters are cleared
        // just before the change under test.
        node.changedGrid = node.changedNoise = node.recalculated = 0;
        row.change(node);
        EXPECT_EQ(node.changedGrid, row.changedGrid) << row.what;
        EXPECT_EQ(node.changedNoise, row.changedNoise) << row.what;
        EXPECT_EQ(node.recalculated, row.recalculated) << row.what;
    }
}

// Two kinds of adjustment are kept apart here: a change of seed or wrap rounds the stored sizes,
// and only a change of grid size also holds the noise resolution down to the grid.
TEST(CellularCloudNodeState, SeedAndWrapRoundTheSizesButLeaveTheNoiseUnlimited)
{
    PatternNode node;
    // The width of 100 is put in place unrounded, and the noise of 128 is larger than the length
    // of 64. This gives the hooks something to correct.
    node.StoreGrid(100, 64, 8);
    node.StoreNoise(128, 3);
    node.SetRandomSeed(7);
    // The width of 100 has been rounded up to 128, although only the seed was set.
    EXPECT_EQ(node.GetGridWidth(), 128);
    EXPECT_EQ(node.GetNoiseResolution(), 128);
    node.SetWrap(false);
    EXPECT_EQ(node.GetNoiseResolution(), 128);
    // A size change limits the noise to the grid.
    node.SetGridLength(32);
    // The limit comes from the horizontal sizes: with a width of 128, a length of 32 and a height
    // of 8 the result is 32, so the height does not take part.
    EXPECT_EQ(node.GetNoiseResolution(), 32);
}

// These starting values are relied on elsewhere in the tests: the checksum constants, the rows
// that store an equal value and the first streamed block all assume them.
TEST(CellularCloudNodeProperties, ValuesAfterConstruction)
{
    CellularCloudNode node;
    EXPECT_FLOAT_EQ(node.GetNoisePersistence(), 0.5f);
    EXPECT_FLOAT_EQ(node.GetLightResponse(), 1.0f);
    EXPECT_FLOAT_EQ(node.GetMieAsymmetry(), 0.87f);
    EXPECT_FLOAT_EQ(node.GetAmbientLightResponse(), 1.0f);
    EXPECT_FLOAT_EQ(node.GetSecondaryLightResponse(), 1.0f);
    EXPECT_FLOAT_EQ(node.GetSelfShadowScale(), 0.001f);
    EXPECT_FLOAT_EQ(node.GetLightExtend(), 0.3f);
    EXPECT_EQ(node.GetLightDetail(), 1);
    EXPECT_FLOAT_EQ(node.GetMinimumLightElevationDegrees(), 3.0f);
    EXPECT_FLOAT_EQ(node.GetOpticalDensity(), 1.8f);
    EXPECT_FLOAT_EQ(node.GetChurn(), 1.0f);
    EXPECT_FALSE(node.GetThinLayer());
    EXPECT_FLOAT_EQ(node.GetNoisePeriod(), 1.0f);
    EXPECT_EQ(node.GetWindOffset(), Vector3(0, 0, 0));
    EXPECT_TRUE(node.GetWrap());
    EXPECT_EQ(node.GetRandomSeed(), 1u);
}

// Ordinals start at 80 and rise by 7 for each entry in declaration order. The begin and end
// markers of a category take an ordinal as well, so wind offset, 21 entries after the first, is 80
// + 21 * 7 = 227. Inserting an entry shifts all the later ones.
TEST(CellularCloudNodeProperties, OrdinalsAndRanges)
{
    using N = CellularCloudNode;
    struct Row
    {
        unsigned ordinal, expected;
    };
    for (Row row : {Row{N::BeginOrdinalOfCategoryGeneration(), 80}, Row{N::GetOrdinalOfNoisePersistence(), 87},
                    Row{N::EndOrdinalOfCategoryGeneration(), 94}, Row{N::BeginOrdinalOfCategoryLighting(), 101},
                    Row{N::GetOrdinalOfLightResponse(), 108}, Row{N::GetOrdinalOfMieAsymmetry(), 115},
                    Row{N::GetOrdinalOfAmbientLightResponse(), 122}, Row{N::GetOrdinalOfSecondaryLightResponse(), 129},
                    Row{N::GetOrdinalOfSelfShadowScale(), 136}, Row{N::GetOrdinalOfLightExtend(), 143},
                    Row{N::GetOrdinalOfLightDetail(), 150}, Row{N::GetOrdinalOfMinimumLightElevationDegrees(), 157},
                    Row{N::GetOrdinalOfUseCUDA(), 164}, Row{N::EndOrdinalOfCategoryLighting(), 171},
                    Row{N::BeginOrdinalOfCategoryAppearance(), 178}, Row{N::GetOrdinalOfOpticalDensity(), 185},
                    Row{N::GetOrdinalOfChurn(), 192}, Row{N::GetOrdinalOfThinLayer(), 199},
                    Row{N::EndOrdinalOfCategoryAppearance(), 206}, Row{N::BeginOrdinalOfCategoryAnimation(), 213},
                    Row{N::GetOrdinalOfNoisePeriod(), 220}, Row{N::GetOrdinalOfWindOffset(), 227},
                    Row{N::EndOrdinalOfCategoryAnimation(), 234}})
        EXPECT_EQ(row.ordinal, row.expected);

    struct Range
    {
        // The first pair is what the node declares and the second pair is what is expected. Both
        // come from float literals, so exact comparison is sound.
        float lo, hi, expectedLo, expectedHi;
    };
    for (Range r : {Range{N::GetMinimumOfNoisePersistence(), N::GetMaximumOfNoisePersistence(), 0.0f, 1.0f},
                    Range{N::GetMinimumOfLightResponse(), N::GetMaximumOfLightResponse(), 0.0f, 4.0f},
                    Range{N::GetMinimumOfMieAsymmetry(), N::GetMaximumOfMieAsymmetry(), 0.0f, 0.9f},
                    Range{N::GetMinimumOfAmbientLightResponse(), N::GetMaximumOfAmbientLightResponse(), 0.0f, 5.0f},
                    Range{N::GetMinimumOfSecondaryLightResponse(), N::GetMaximumOfSecondaryLightResponse(), 0.0f,
                          4.0f},
                    Range{N::GetMinimumOfSelfShadowScale(), N::GetMaximumOfSelfShadowScale(), 0.0f, 1.0f},
                    Range{N::GetMinimumOfLightExtend(), N::GetMaximumOfLightExtend(), 0.0f, 1.0f},
                    Range{N::GetMinimumOfMinimumLightElevationDegrees(), N::GetMaximumOfMinimumLightElevationDegrees(),
                          -90.0f, 90.0f},
                    Range{N::GetMinimumOfOpticalDensity(), N::GetMaximumOfOpticalDensity(), 0.0f, 12.0f},
                    Range{N::GetMinimumOfNoisePeriod(), N::GetMaximumOfNoisePeriod(), 0.0f, 1e23f}})
    {
        EXPECT_EQ(r.lo, r.expectedLo);
        EXPECT_EQ(r.hi, r.expectedHi);
    }
    // Light detail is an integer setting, so its limits are checked apart from the float ranges.
    EXPECT_EQ(N::GetMinimumOfLightDetail(), 1);
    EXPECT_EQ(N::GetMaximumOfLightDetail(), 8);
}

// Both classes have static text functions with the same names, and the class named in the call
// decides which text comes back. Most of the pairs compared here differ, but the churn text is the
// same in both.
TEST(CellularCloudNodeProperties, HelpTextsDifferFromTheInterfaceTexts)
{
    using N = CellularCloudNode;
    using P = CloudProperties;
    struct Row
    {
        const char* actual;
        const char* expected;
    };
    const Row rows[] = {
        {N::GetInfoForNoisePersistence(),
         "Persistence over successive fractal scales of the cloud-generation noise function."},
        {N::GetInfoForLightResponse(), "How brightly the cloud scatters sunlight in all directions"},
        {N::GetInfoForMieAsymmetry(), "Mie scattering eccentricity."},
        {N::GetInfoForAmbientLightResponse(), "How brightly the cloud scatters ambient light"},
        {N::GetInfoForSecondaryLightResponse(), "Light contribution from secondary (internal) scattering"},
        {N::GetInfoForSelfShadowScale(), "Extent to which self-shadowing fades away."},
        {N::GetInfoForLightExtend(),
         "When lighting at low angles, how far back to extend the light volume as a proportion of the the cloud "
         "volume, default 0.3. Use this to prevent sharp boundary artifacts near sunrise/sunset."},
        {N::GetInfoForLightDetail(), "DEPRECATED: How much detail to use in lighting = how much memory it uses."},
        {N::GetInfoForMinimumLightElevationDegrees(),
         "Minimum elevation for lighting , default 3 degrees - if light direction is below this angle, it will be "
         "raised - useful for sunsets. Used to prevent clouds from being lit from below - if the incoming light "
         "angle is below this threshold, it is raised. Although clouds can be lit from below in reality, usually "
         "this is only possible for very high altitude clouds, due to occlusion from the Earth."},
        {N::GetInfoForUseCUDA(), "Whether to use CUDA (if available, PC only)."},
        {N::GetInfoForOpticalDensity(), "Density of clouds for rendering"},
        {N::GetInfoForChurn(), "Time-dependent churning of cloud fractal edges."},
        {N::GetInfoForThinLayer(), "Draw these clouds as a thin 2D layer?"},
        {N::GetInfoForNoisePeriod(), "Period (in daytime units, one day = one unit) over which noise changes"},
        {N::GetInfoForWindOffset(), "3D wind offset, in metres."},
        // The interface keeps texts of its own.
        {P::GetInfoForWrap(), "Wrap the cloud data horizontally"},
        {P::GetInfoForRandomSeed(), "Integer random number seed for cloud generation"},
        {P::GetInfoForNoiseResolution(), "Resolution of the 3D Perlin noise used to generate clouds"},
        {P::GetInfoForNoisePersistence(),
         "Persistence over successive fractal scales of the cloud-generation noise function. A cloud keyframer "
         "will override this setting; see orvel::clouds::CloudKeyframe::persistence"},
        {P::GetInfoForNoisePeriod(), "Period (in daytime units) over which noise changes"},
        {P::GetInfoForOpticalDensity(), "Density of clouds for rendering. Not used by all renderers."},
        {P::GetInfoForChurn(), "Time-dependent churning of cloud fractal edges."},
        {P::GetInfoForThinLayer(), "Draw these clouds as a thin 2D layer? Used by renderers."},
        {P::GetInfoForMinimumLightElevationDegrees(),
         "Minimum elevation for lighting - if light direction is below this angle, it will be raised - useful for "
         "sunsets."},
    };
    // The strings are compared character by character; EXPECT_EQ on two char pointers would
    // compare their addresses instead.
    for (const Row& row : rows)
        EXPECT_STREQ(row.actual, row.expected);
}

// Values outside a declared range are moved to the nearest limit rather than refused, so a mie
// asymmetry of 1.0 is stored as 0.9. Churn has no such limit and keeps -7.5 as given.
TEST(CellularCloudNodeProperties, SettersClampAndStoreAsDeclared)
{
    CellularCloudNode node;
    node.SetMieAsymmetry(1.0f);
    EXPECT_FLOAT_EQ(node.GetMieAsymmetry(), 0.9f);
    node.SetMinimumLightElevationDegrees(-100.0f);
    EXPECT_FLOAT_EQ(node.GetMinimumLightElevationDegrees(), -90.0f);
    node.SetNoisePeriod(-1.0f);
    EXPECT_EQ(node.GetNoisePeriod(), 0.0f);
    node.SetNoisePeriod(1e30f);
    EXPECT_EQ(node.GetNoisePeriod(), 1e23f);
    node.SetChurn(-7.5f);
    EXPECT_EQ(node.GetChurn(), -7.5f);
    node.SetUseCUDA(true);
    EXPECT_TRUE(node.GetUseCUDA());
    node.SetWindOffset(Vector3(1, 2, 3));
    EXPECT_EQ(node.GetWindOffset(), Vector3(1, 2, 3));
    // Through the interface the node's own accessors run.
    CloudProperties& properties = node;
    // Calling through the base reference still gives 12 for an input of 20, so the clamp in the
    // node's own setter is reached by virtual dispatch.
    properties.SetOpticalDensity(20.0f);
    EXPECT_FLOAT_EQ(node.GetOpticalDensity(), 12.0f);
}

// The block is packed with no padding between values: eleven floats and one int take 48 bytes, two
// flags take one byte each, and the wind vector takes 16 with its pad. That makes 66, and a new
// property would move the offsets after it.
TEST(CellularCloudNodeProperties, BlockIs66BytesAndRoundTrips)
{
    CellularCloudNode node;
    node.SetWindOffset(Vector3(5.0f, -6.0f, 7.0f));
    node.SetLightDetail(4);
    node.SetThinLayer(true);
    std::ostringstream out;
    node.StreamOut(out);
    const std::string block = out.str();
    ASSERT_EQ(block.size(), 66u);
    EXPECT_EQ(FloatAt(block, 0), 0.5f);     // NoisePersistence
    EXPECT_EQ(FloatAt(block, 8), 0.87f);    // MieAsymmetry
    EXPECT_EQ(IntAt(block, 28), 4);         // LightDetail
    EXPECT_EQ(FloatAt(block, 32), 3.0f);    // MinimumLightElevationDegrees
    EXPECT_EQ(FloatAt(block, 37), 1.8f);    // OpticalDensity
    EXPECT_EQ(block[45], 1);                // ThinLayer
    EXPECT_EQ(FloatAt(block, 46), 1.0f);    // NoisePeriod
    EXPECT_EQ(FloatAt(block, 50), 5.0f);    // WindOffset
    EXPECT_EQ(FloatAt(block, 58), 7.0f);
    EXPECT_EQ(FloatAt(block, 62), 0.0f);    // the vector's pad
    // Nothing of the grid's list.
    EXPECT_EQ(static_cast<long>(node.StateStreamOut(out).tellp()), 66L);

    // A default node holds the same persistence of 0.5 as the block, while its wind, light detail
    // and thin layer differ. Reading the block must change those three without asking for a
    // recalculation.
    HookCountingNode other;
    // Cleared so that calls made during construction cannot be mistaken for calls made by reading.
    other.recalculated = 0;
    std::istringstream in(block);
    other.StreamIn(in);
    EXPECT_EQ(other.GetWindOffset(), Vector3(5.0f, -6.0f, 7.0f));
    EXPECT_EQ(other.GetLightDetail(), 4);
    EXPECT_TRUE(other.GetThinLayer());
    EXPECT_EQ(other.recalculated, 0); // the persistence was equal: its hook did not run

    // Now the persistence differs from what the reader holds, so reading must run the
    // recalculation hook once. Loading follows the same rule as a setter: only a real change
    // counts.
    node.SetNoisePersistence(0.25f);
    std::ostringstream changed;
    node.StreamOut(changed);
    std::istringstream in2(changed.str());
    other.StreamIn(in2);
    EXPECT_EQ(other.recalculated, 1);
    EXPECT_EQ(other.GetNoisePersistence(), 0.25f);
}

// The values differ from the constructed ones wherever those are known, and neighbouring fields
// hold different numbers. A field that was skipped or swapped with the next one therefore shows up
// at its offset.
TEST(CellularCloudNodeProperties, EveryValueSitsAtItsBlockOffset)
{
    CellularCloudNode node;
    node.SetNoisePersistence(0.25f);
    node.SetLightResponse(2.0f);
    node.SetMieAsymmetry(0.5f);
    node.SetAmbientLightResponse(3.0f);
    node.SetSecondaryLightResponse(1.5f);
    node.SetSelfShadowScale(0.125f);
    node.SetLightExtend(0.75f);
    node.SetLightDetail(6);
    node.SetMinimumLightElevationDegrees(-12.0f);
    node.SetUseCUDA(true);
    node.SetOpticalDensity(7.0f);
    node.SetChurn(2.5f);
    node.SetThinLayer(true);
    node.SetNoisePeriod(9.0f);
    node.SetWindOffset(Vector3(1.0f, 2.0f, 3.0f));
    std::ostringstream out;
    node.StreamOut(out);
    const std::string block = out.str();
    ASSERT_EQ(block.size(), 66u);
    struct Row
    {
        size_t offset;
        float value;
    };
    // The jumps from 32 to 37 and from 41 to 46 leave room for a one-byte flag after each float.
    // These numbers are exact in binary, so they can be compared without a tolerance.
    for (Row row : {Row{0, 0.25f}, Row{4, 2.0f}, Row{8, 0.5f}, Row{12, 3.0f}, Row{16, 1.5f}, Row{20, 0.125f},
                    Row{24, 0.75f}, Row{32, -12.0f}, Row{37, 7.0f}, Row{41, 2.5f}, Row{46, 9.0f}, Row{50, 1.0f},
                    Row{54, 2.0f}, Row{58, 3.0f}, Row{62, 0.0f}})
        EXPECT_EQ(FloatAt(block, row.offset), row.value) << row.offset;
    EXPECT_EQ(IntAt(block, 28), 6);
    EXPECT_EQ(block[36], 1); // UseCUDA
    EXPECT_EQ(block[45], 1); // ThinLayer
}

// The node's own stream leaves out the grid settings, so the grid's list is checked separately. It
// takes 25 bytes: four ints, one flag at 16, then two ints at the odd offsets 17 and 21.
TEST(CellularCloudNodeProperties, GridBlockHoldsEachValueAtItsOffset)
{
    CellularCloudNode node;
    // The arguments are width, length, height, but the block stores length before width. Unequal
    // sizes make that order visible. They are also powers of two no smaller than the noise
    // resolution, so no rounding or limiting alters them.
    node.SetGrid(64, 32, 8);
    node.SetRandomSeed(77);
    node.SetWrap(false);
    node.SetNoiseResolution(8);
    node.SetNoiseOctaves(2);
    std::ostringstream out;
    // The qualified name turns off virtual dispatch. Without it the call could reach the node's
    // own list instead of the grid's.
    node.CellularCloudGrid::StreamOutAutoPropertiesDefinition(out);
    const std::string block = out.str();
    ASSERT_EQ(block.size(), 25u);
    EXPECT_EQ(IntAt(block, 0), 32); // GridLength
    EXPECT_EQ(IntAt(block, 4), 64); // GridWidth
    EXPECT_EQ(IntAt(block, 8), 8);  // GridHeight
    EXPECT_EQ(IntAt(block, 12), 77); // RandomSeed
    EXPECT_EQ(block[16], 0);         // Wrap
    EXPECT_EQ(IntAt(block, 17), 8);  // NoiseResolution
    EXPECT_EQ(IntAt(block, 21), 2);  // NoiseOctaves
}

// The box is centred horizontally and stands on the base height, so its lower corner is half a
// width below zero in x and y.
TEST(CellularCloudNodeGeometry, ExtentsOriginAndScales)
{
    CellularCloudNode node;
    Vector3 lower, upper;
    node.GetExtents(lower, upper, kBase, kWidth, kHeight);
    EXPECT_EQ(lower, Vector3(-10000, -10000, 1000));
    EXPECT_EQ(upper, Vector3(10000, 10000, 6000));
    // Half the width is taken off the given position: 100 - 10000 = -9900 and -50 - 10000 =
    // -10050.
    EXPECT_EQ(node.GetOrigin(Vector3(100, -50, 0), kBase, kWidth), Vector3(-9900, -10050, 1000));
    const Vector3 inv = node.GetInverseScales(kWidth, kHeight);
    EXPECT_FLOAT_EQ(inv.x, 0.00005f);
    EXPECT_FLOAT_EQ(inv.y, 0.00005f);
    EXPECT_FLOAT_EQ(inv.z, 0.0002f);
    // A width of zero gives infinity by floating-point division and not an error, so callers that
    // may pass zero have to deal with it.
    EXPECT_TRUE(std::isinf(node.GetInverseScales(0.0f, 1.0f).x));
}

// Each cell of the pattern has its own coordinates, so the density returned tells which cell was
// looked up. The points lie 10 m inside or outside a boundary to keep float rounding from choosing
// the cell.
TEST(CellularCloudNodeDensity, CellOfAPointIsFoundByRoundingDown)
{
    PatternNode node;
    node.SetGrid(16, 8, 4);
    // Cells are 1250 m wide, 2500 m long and 1250 m high in this box.
    const auto density = [&](float x, float y, float z) {
        return node.GetCloudDensity(kBase, kWidth, kHeight, Vector3(x, y, z), 0, 0.5f, 1, 1);
    };
    // Here x is 3760 m from the west side, and 3760 / 1250 rounds down to 3. In the next check the
    // offset of -10 m gives -0.008, which must round down to -1 and wrap to 15; cutting off the
    // fraction would give column 0.
    EXPECT_EQ(density(-10000 + 3 * 1250 + 10, -10000 + 2 * 2500 + 10, 1000 + 1250 + 10), PatternNode::Pattern(3, 2, 1));
    // Wrapped: just west of the box is the east column.
    EXPECT_EQ(density(-10000 - 10, -10000 + 10, 1000 + 10), PatternNode::Pattern(15, 0, 0));
    // Far away the wrap is a modulo.
    EXPECT_EQ(density(-10000 + 10 + 1000 * kWidth, -10000 + 10, 1000 + 10), PatternNode::Pattern(0, 0, 0));
    // Below and above the box, and non-finite points: nothing.
    EXPECT_EQ(density(0, 0, 1000 - 10), 0.0f);
    EXPECT_EQ(density(0, 0, 6000 + 10), 0.0f);
    // Converting NaN, infinity or a float too large for the integer type is undefined in C++, so
    // such points have to be caught before a cell index is formed.
    EXPECT_EQ(density(std::nanf(""), 0, 3000), 0.0f);
    EXPECT_EQ(density(0, std::numeric_limits<float>::infinity(), 3000), 0.0f);
    // Without wrap a point beyond either side gives zero density instead of the cell on the
    // opposite side. The huge x value checks that being far outside is handled like being just
    // outside.
    node.SetWrap(false);
    EXPECT_EQ(density(-10000 - 10, -10000 + 10, 1000 + 10), 0.0f);
    EXPECT_EQ(density(10000 + 10, 0, 3000), 0.0f);
    EXPECT_EQ(density(1e30f, 0, 3000), 0.0f);
}

// The number of samples is half the grid height in whole numbers, with a ceiling of 32. A height
// of 128 would give 64 and is held at 32, and a height of 1 gives 0, so nothing is sampled and the
// length is zero.
TEST(CellularCloudNodeOpticalPath, StepCountFollowsTheGridHeight)
{
    struct Row
    {
        int height, samples;
    };
    for (Row row : {Row{16, 8}, Row{128, 32}, Row{64, 32}, Row{2, 1}, Row{1, 0}})
    {
        ConstantDensityNode node;
        node.SetGrid(64, 64, row.height);
        // An upward vertical ray from below the box through a full column of density 1 gives the box height.
        const float length = node.GetOpticalPathLength(kBase, kWidth, kHeight, Vector3(0, 0, 0), Vector3(0, 0, 1), 0,
                                                       0.5f, 1, 1);
        EXPECT_EQ(node.queries, row.samples) << row.height;
        EXPECT_FLOAT_EQ(length, row.samples ? kHeight : 0.0f) << row.height;
        if (row.samples)
        {
            // Samples are taken at the start of each step, the first one on the base. With 8 steps
            // of 625 m the last lies at 6000 - 625 = 5375.
            EXPECT_FLOAT_EQ(node.lastPosition.z, kBase + kHeight - kHeight / row.samples);
        }
    }
}

// The probe returns a constant density, so the length equals the number of samples times the step.
// That makes it possible to tell where the walk stopped.
TEST(CellularCloudNodeOpticalPath, HorizontalRaysUseLongerStepsAndStopAtSidesOnlyWithoutWrap)
{
    ConstantDensityNode node;
    node.SetGrid(64, 64, 16); // 8 steps of 625 m, 1250 m when horizontal
    EXPECT_FLOAT_EQ(node.GetOpticalPathLength(kBase, kWidth, kHeight, Vector3(8000, 0, 3000), Vector3(1, 0, 0), 0,
                                              0.5f, 1, 1),
                    8 * 1250.0f);
    EXPECT_EQ(node.queries, 8);
    node.SetWrap(false);
    // The counter keeps adding up over calls, so it is cleared before each walk whose samples are
    // counted.
    node.queries = 0;
    // Samples at x = 8000 and 9250; the next step leaves the box.
    EXPECT_FLOAT_EQ(node.GetOpticalPathLength(kBase, kWidth, kHeight, Vector3(8000, 0, 3000), Vector3(1, 0, 0), 0,
                                              0.5f, 1, 1),
                    2 * 1250.0f);
    EXPECT_EQ(node.queries, 2);
    // A downward ray leaves through the base.
    node.queries = 0;
    // With steps of 625 m the samples are at z = 2000 and 1375; the next would be at 750, below
    // the base of 1000.
    node.GetOpticalPathLength(kBase, kWidth, kHeight, Vector3(0, 0, 2000), Vector3(0, 0, -1), 0, 0.5f, 1, 1);
    EXPECT_EQ(node.queries, 2);
    // A negative density never makes the length negative.
    node.density = -1.0f;
    // The result is held at zero for the whole walk, so callers can use it as a length without
    // checking its sign.
    EXPECT_EQ(node.GetOpticalPathLength(kBase, kWidth, kHeight, Vector3(0, 0, 0), Vector3(0, 0, 1), 0, 0.5f, 1, 1),
              0.0f);
}

// This walk covers the segment between two points, unlike the ray walks above, which follow a
// direction until the steps run out or the box ends.
TEST(CellularCloudNodeOpticalPath, SegmentsBelowTheBaseAndReversedSegments)
{
    ConstantDensityNode node;
    node.SetGrid(64, 64, 16);
    const auto between = [&](Vector3 a, Vector3 b) {
        return node.GetOpticalPathLengthBetween(a, b, 0, kBase, kWidth, kHeight, 0.5f, 1, 1);
    };
    EXPECT_EQ(between(Vector3(0, 0, 500), Vector3(100, 0, 0)), 0.0f);    // starts below, points down
    EXPECT_EQ(between(Vector3(0, 0, 500), Vector3(100, 0, 900)), 0.0f);  // ends below the base
    // Both segments stay below the base, so they must be rejected before any density is looked up.
    EXPECT_EQ(node.queries, 0);
    // From below the base the walk starts at the base.
    EXPECT_NEAR(between(Vector3(0, 0, 0), Vector3(0, 0, 3000)), 2000.0f, 0.5f);
    const Vector3 a(-3000, 1000, 2000), b(4000, -2000, 4500);
    // With a density of 1 the result should equal the segment's length, about 8016 m here.
    // Swapping the ends places the samples differently, so the two directions are compared within
    // a thousandth of the length.
    const float forward = between(a, b), backward = between(b, a);
    EXPECT_NEAR(forward, (b - a).Length(), 0.5f);
    EXPECT_NEAR(forward, backward, 1e-3f * forward);
    // Identical end points give nothing.
    EXPECT_EQ(between(a, a), 0.0f);

    // The wind offset is taken off every sample position.
    node.SetWindOffset(Vector3(100, 200, 0));
    // The segment is vertical at x = y = 0, so the sideways position of the last sample is just
    // the negated wind. The wind is set at the end of the test because it would shift the sample
    // positions of the checks above.
    between(Vector3(0, 0, 2000), Vector3(0, 0, 3000));
    EXPECT_FLOAT_EQ(node.lastPosition.x, -100.0f);
    EXPECT_FLOAT_EQ(node.lastPosition.y, -200.0f);
}

// The point is carried along the direction to the first face it meets, and the other coordinates
// stay as they are for directions along an axis.
TEST(CellularCloudNodeOpticalPath, ProjectToEdge)
{
    ConstantDensityNode node;
    const Vector3 lower(-10000, -10000, 1000), upper(10000, 10000, 6000), centre(0, 0, 3500);
    EXPECT_EQ(node.ProjectToEdge(centre, Vector3(1, 0, 0), lower, upper), Vector3(10000, 0, 3500));
    EXPECT_EQ(node.ProjectToEdge(centre, Vector3(0, 0, -1), lower, upper), Vector3(0, 0, 1000));
    // A zero direction meets no face, so the point comes back unchanged and not as infinity or
    // NaN.
    EXPECT_EQ(node.ProjectToEdge(centre, Vector3(0, 0, 0), lower, upper), centre);
}

TEST(CellularCloudNodeMemory, NoiseIsCreatedAndFreedThroughTheInterfaceOnce)
{
    CountingMemory memory;
    {
        // The node lives in an inner scope so that its destructor has run before the counters are
        // read, while the memory object outlives it.
        CellularCloudNode node(&memory);
        node.SetGrid(64, 64, 8);
        node.SetNoiseResolution(8);
        EXPECT_GE(memory.allocations, 2); // the noise object and its table
        // The total is the node object plus what the noise reports for itself, so the noise must
        // not be counted again elsewhere.
        EXPECT_EQ(node.GetMemoryUsage(), sizeof(CellularCloudNode) + node.GetNoise()->GetMemoryUsage());
    }
    EXPECT_TRUE(memory.live.empty());
    EXPECT_TRUE(memory.strays.empty());

    PatternNode twice;
    // The first call frees the noise and clears both pointers. The second call, and the destructor
    // after it, then find nothing left to free, so the same memory is not released twice.
    twice.PrepareToDestroy();
    EXPECT_EQ(twice.GetNoise(), nullptr);
    EXPECT_EQ(twice.GetNoiseInterface(), nullptr);
    twice.PrepareToDestroy();
}

// A node whose noise could not be allocated keeps its settings but has no noise object, so the
// setters that normally pass values on to the noise have to test for null.
TEST(CellularCloudNodeMemory, FailedNoiseAllocationLeavesAWorkingNode)
{
    CountingMemory memory;
    // Set before construction because the constructor asks for the noise. It is cleared afterwards
    // so that the later calls do not meet a failure of their own.
    memory.failNext = true;
    CellularCloudNode node(&memory);
    memory.failNext = false;
    EXPECT_EQ(node.GetNoise(), nullptr);
    node.SetGrid(64, 64, 8);
    node.SetNoiseResolution(8);
    node.SetNoisePersistence(0.3f);
    // The resolution is held by the node itself and can be read back without a noise object.
    EXPECT_EQ(node.GetNoiseResolution(), 8);
    EXPECT_EQ(node.GetMemoryUsage(), sizeof(CellularCloudNode));
}

// A copy has the same settings and noise values but its own noise object. If two nodes shared the
// pointer, both destructors would free it.
TEST(CellularCloudNodeCopy, CopiesOwnTheirNoise)
{
    CountingMemory memory;
    {
        CellularCloudNode source(&memory);
        source.SetGrid(64, 64, 8);
        source.SetNoiseResolution(8);
        source.SetLightResponse(2.5f);
        CellularCloudNode copy(source);
        EXPECT_NE(copy.GetNoise(), source.GetNoise());
        ASSERT_NE(copy.GetNoise(), nullptr);
        EXPECT_EQ(copy.GetNoise()->GetGridSize(), 8u);
        // The tables are compared byte for byte: 8 * 8 * 8 floats, or 2048 bytes. The size check
        // before it makes sure the copy's table is that large.
        EXPECT_EQ(0, std::memcmp(copy.GetNoise()->GetData(), source.GetNoise()->GetData(), 8 * 8 * 8 * sizeof(float)));
        EXPECT_FLOAT_EQ(copy.GetLightResponse(), 2.5f);
        EXPECT_EQ(copy.GetGridWidth(), 64);

        CellularCloudNode assigned(&memory);
        // Kept from before the assignment to show that assigning refills the existing noise object
        // and neither replaces it nor takes over the source's.
        const auto* ownNoise = assigned.GetNoise();
        assigned = source;
        EXPECT_EQ(assigned.GetNoise(), ownNoise);
        EXPECT_EQ(assigned.GetNoise()->GetGridSize(), 8u);
        EXPECT_FLOAT_EQ(assigned.GetLightResponse(), 2.5f);
        // The interface pointer is a second reference to the same object, so a member-wise copy of
        // it would leave this node pointing at the source's noise.
        EXPECT_EQ(assigned.GetNoiseInterface(), ownNoise);
    }
    // Three nodes have been destroyed by now, so a leaked noise object or table would still be
    // listed here.
    EXPECT_TRUE(memory.live.empty());
    EXPECT_TRUE(memory.strays.empty());
}

// Assignment is chosen by the static type of the references, so only the interface's own operator
// runs and the settings held by the nodes stay put. To copy a node, assign through its full type.
TEST(CellularCloudNodeCopy, AssigningThroughAnInterfaceCopiesNothing)
{
    CellularCloudNode a, b;
    b.SetOpticalDensity(5.0f);
    CloudProperties& pa = a;
    CloudProperties& pb = b;
    pa = pb;
    EXPECT_FLOAT_EQ(a.GetOpticalDensity(), 1.8f);
    EXPECT_FLOAT_EQ(b.GetOpticalDensity(), 5.0f);
}
