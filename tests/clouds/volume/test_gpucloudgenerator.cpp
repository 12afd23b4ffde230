// The GPU cloud generator without a GPU: how Update spreads a slot's fill over frames (the budget of
// each step, restarts, and what a falling fraction leaves alone), the group columns a texel range
// dispatches and their coverage of every grid the properties allow, the constants the density and
// transfer passes share, the placement-texture entries and the generator's property.
#include "clouds/volume/basegpucloudgenerator.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/devicecontext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using orvel::clouds::BaseGpuCloudGenerator;
using orvel::clouds::FillState;
using orvel::clouds::GetGpuFillSlice;
using orvel::clouds::GpuCloudConstants;
using orvel::clouds::GpuCloudsParameters;
using orvel::clouds::GpuFillSlice;
using orvel::crossplatform::DeviceContext;
using orvel::crossplatform::Texture;

namespace
{
enum Step
{
    kDensity,
    kSky,   // the density-grid relight (which 0)
    kLight, // the light-grid relight (which 1)
    kTransfer,
};

struct Call
{
    Step step;
    int slot; // the slot for the density and the transfer, `which` for a relight
    int start, count;
    bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Call& c)
{
    static const char* names[] = {"density", "sky", "light", "transfer"};
    return o << names[c.step] << "(" << c.slot << ", " << c.start << ", " << c.count << ")";
}

// A generator whose three steps only record what Update asks of them.
class RecordingGenerator : public BaseGpuCloudGenerator
{
public:
    void FillDensityGrid(DeviceContext&, int index, const GpuCloudsParameters&, int start, int count) override
    {
        calls.push_back({kDensity, index, start, count});
    }
    void PerformGPURelight(DeviceContext&, int which, const GpuCloudsParameters&, float*, int start,
                           int count) override
    {
        calls.push_back({which == 0 ? kSky : kLight, which, start, count});
    }
    void GPUTransferDataToTexture(DeviceContext&, int index, const GpuCloudsParameters&, unsigned char*, int start,
                                  int count) override
    {
        calls.push_back({kTransfer, index, start, count});
    }
    Texture* Make3DNoiseTexture(DeviceContext&, int, const float*, int) override
    {
        ++noiseUploads;
        return nullptr;
    }
    using BaseGpuCloudGenerator::SetGpuCloudConstants;
    size_t PlacementCount() const { return placementTextures.size(); }

    std::vector<Call> calls;
    int noiseUploads = 0;
};

// A 16 x 16 x 8 density grid and a light grid of other proportions, so that a step reading the wrong
// grid shows.
GpuCloudsParameters Parameters(float fraction, unsigned checksum = 77)
{
    GpuCloudsParameters p;
    p.densityGrid[0] = 16, p.densityGrid[1] = 16, p.densityGrid[2] = 8;
    p.lightGrid[0] = 16, p.lightGrid[1] = 8, p.lightGrid[2] = 16;
    p.fillFraction = fraction;
    p.checksum = checksum;
    return p;
}

constexpr int kTexels = 16 * 16 * 8;

class FillBudget : public ::testing::Test
{
protected:
    void SetUp() override { orvel::base::EnableDebugBreaks(false); }
    // Runs one Update and returns the calls it made.
    std::vector<Call> Frame(int slot, const GpuCloudsParameters& p)
    {
        generator.calls.clear();
        generator.Update(ctx, slot, p, nullptr);
        return generator.calls;
    }
    FillState State(int slot) const { return generator.GetFillState(slot); }

    RecordingGenerator generator;
    DeviceContext ctx;
};
} // namespace

// Each fraction of a fill, reached from the previous row: the steps it runs (texel ranges in the
// density grid, the relights in their own grids at twice the rate) and the four counters it leaves.
TEST_F(FillBudget, CountersFollowTheFillFractionStepByStep)
{
    struct Row
    {
        float fraction;
        std::vector<Call> calls;
        int density, sky, light, transfer;
    };
    const int layer = 16 * 16, lightLayer = 16 * 8;
    const std::vector<Row> rows = {
        {0.0f, {}, 0, 0, 0, 0},
        // Density: w x int(l h f), so a quarter of the density step is 16 x 32 texels.
        {0.0625f, {{kDensity, 1, 0, 16 * 32}}, 16 * 32, 0, 0, 0},
        {0.25f, {{kDensity, 1, 16 * 32, kTexels - 16 * 32}}, kTexels, 0, 0, 0},
        // The sky relight: w l x int(h f) of the density grid.
        {0.3125f, {{kSky, 0, 0, layer * 2}}, kTexels, layer * 2, 0, 0},
        {0.5f, {{kSky, 0, layer * 2, layer * 6}}, kTexels, kTexels, 0, 0},
        // The light relight: lw ll x int(lh f) of the light grid.
        {0.5625f, {{kLight, 1, 0, lightLayer * 4}}, kTexels, kTexels, lightLayer * 4, 0},
        {0.75f, {{kLight, 1, lightLayer * 4, lightLayer * 12}}, kTexels, kTexels, kTexels, 0},
        {0.875f, {{kTransfer, 1, 0, layer * 4}}, kTexels, kTexels, kTexels, layer * 4},
        {1.0f, {{kTransfer, 1, layer * 4, layer * 4}}, kTexels, kTexels, kTexels, kTexels},
        // Beyond 1 nothing is left to do.
        {2.2f, {}, kTexels, kTexels, kTexels, kTexels},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.fraction);
        EXPECT_EQ(Frame(1, Parameters(r.fraction)), r.calls);
        const FillState f = State(1);
        EXPECT_EQ(f.density, r.density);
        EXPECT_EQ(f.secondary, r.sky);
        EXPECT_EQ(f.direct, r.light);
        EXPECT_EQ(f.transfer, r.transfer);
        EXPECT_EQ(f.checksum, 77u);
    }
    // The noise is uploaded before each density call only.
    EXPECT_EQ(generator.noiseUploads, 2);
    // The other slots were not touched.
    EXPECT_EQ(State(0).density, 0);
    EXPECT_EQ(State(2).checksum, 0u);
}

TEST_F(FillBudget, OneFrameAtFractionOneRunsEveryStepInOrder)
{
    const std::vector<Call> all = {{kDensity, 2, 0, kTexels},
                                   {kSky, 0, 0, kTexels},
                                   {kLight, 1, 0, kTexels},
                                   {kTransfer, 2, 0, kTexels}};
    EXPECT_EQ(Frame(2, Parameters(1.0f)), all);
    EXPECT_EQ(Frame(2, Parameters(1.0f)), std::vector<Call>{}) << "a complete fill stays complete";
}

// A falling fraction undoes nothing: the counters only go down through a restart, and a relight whose
// count lies beyond the fraction's target ends the frame.
TEST_F(FillBudget, AFallingFractionUndoesNothing)
{
    Frame(0, Parameters(1.0f));
    for (float f : {0.8f, 0.6f, 0.3f, 0.1f, 0.0f})
    {
        SCOPED_TRACE(f);
        EXPECT_EQ(Frame(0, Parameters(f)), std::vector<Call>{});
        EXPECT_EQ(State(0).density, kTexels);
        EXPECT_EQ(State(0).transfer, kTexels);
    }
    // Rising again from a partial fill continues where the counters are.
    Frame(1, Parameters(0.9f));
    const int transferred = State(1).transfer;
    Frame(1, Parameters(0.5f));
    EXPECT_EQ(State(1).transfer, transferred);
    EXPECT_EQ(Frame(1, Parameters(1.0f)), (std::vector<Call>{{kTransfer, 1, transferred, kTexels - transferred}}));
}

// A new density slice starts the relights again (the sky relight over from its first texel, which then
// starts the light relight again); the transfer keeps its count until a full restart.
TEST_F(FillBudget, LaterStepsStartAgainWhenAnEarlierOneAdvances)
{
    Frame(0, Parameters(1.0f));
    // Lower the density count by hand, as a partial state from an earlier fraction would leave it.
    GpuCloudsParameters p = Parameters(1.0f);
    generator.calls.clear();
    const_cast<FillState&>(generator.GetFillState(0)).density = kTexels / 2;
    generator.Update(ctx, 0, p, nullptr);
    const std::vector<Call> expected = {{kDensity, 0, kTexels / 2, kTexels / 2},
                                        {kSky, 0, 0, kTexels},
                                        {kLight, 1, 0, kTexels}};
    EXPECT_EQ(generator.calls, expected);
    EXPECT_EQ(State(0).transfer, kTexels);
}

// A changed checksum restarts the slot from texel 0; a checksum of 0 counts as changed every time.
TEST_F(FillBudget, ARestartComesWithAChangedChecksumOrAZeroOne)
{
    Frame(0, Parameters(1.0f, 5));
    EXPECT_EQ(Frame(0, Parameters(0.25f, 6)), (std::vector<Call>{{kDensity, 0, 0, kTexels}}));
    EXPECT_EQ(State(0).checksum, 6u);
    EXPECT_EQ(State(0).transfer, 0);

    for (int frame = 0; frame < 3; ++frame)
        EXPECT_EQ(Frame(0, Parameters(0.25f, 0)), (std::vector<Call>{{kDensity, 0, 0, kTexels}})) << frame;

    Frame(1, Parameters(1.0f, 9));
    generator.ResetChecksums();
    EXPECT_EQ(Frame(1, Parameters(0.25f, 9)), (std::vector<Call>{{kDensity, 1, 0, kTexels}}));
}

TEST_F(FillBudget, AnInvalidSlotIsLeftAlone)
{
    for (int slot : {-1, 3})
        EXPECT_TRUE(Frame(slot, Parameters(1.0f)).empty()) << slot;
}

// Slices of the density and transfer passes: the layer range in fillRange and the group columns along
// x in threadOffset and the dispatch.
TEST(GpuFillSlices, LayerRangeAndGroupColumns)
{
    struct Case
    {
        int grid[3];
        int start, count;
        int z0, z1, g0, g1, gy, gz;
    };
    const Case cases[] = {
        // The whole default grid: 16 columns of 8, 16 x 2 groups across.
        {{128, 128, 16}, 0, 128 * 128 * 16, 0, 16, 0, 16, 16, 2},
        // A quarter at a time: four group columns each.
        {{128, 128, 16}, 128 * 128 * 4, 128 * 128 * 4, 4, 8, 4, 8, 16, 2},
        // One texel in the middle of the grid: the column that holds its share of the range.
        {{128, 128, 16}, 128 * 128 * 8, 1, 8, 8, 8, 9, 16, 2},
        // Nothing to do: no group.
        {{128, 128, 16}, 1000, 0, 0, 0, 0, 0, 16, 2},
        // A grid one layer high: the range runs over all 16 group columns (not only 2 of them).
        {{128, 128, 1}, 0, 128 * 128, 0, 1, 0, 16, 16, 1},
        {{128, 128, 1}, 128 * 64, 128 * 64, 0, 1, 8, 16, 16, 1},
        // Sizes that are not multiples of 8: the last group column is partly outside the grid.
        {{12, 20, 4}, 0, 12 * 20 * 4, 0, 4, 0, 2, 3, 1},
        // A range past the end is cut at the end.
        {{16, 16, 8}, 16 * 16 * 6, 16 * 16 * 4, 6, 8, 1, 2, 2, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.grid[0] << "x" << c.grid[1] << "x" << c.grid[2] << " [" << c.start
                                        << ", +" << c.count << ")");
        const GpuFillSlice s = GetGpuFillSlice(c.start, c.count, c.grid);
        EXPECT_EQ(s.firstLayer, c.z0);
        EXPECT_EQ(s.endLayer, c.z1);
        EXPECT_FLOAT_EQ(s.fillRange.x, float(c.z0) / c.grid[2]);
        EXPECT_FLOAT_EQ(s.fillRange.y, float(c.z1 - c.z0) / c.grid[2]);
        EXPECT_EQ(s.fillRange.z, 0.0f);
        EXPECT_EQ(s.firstGroup, c.g0);
        EXPECT_EQ(s.endGroup, c.g1);
        EXPECT_EQ(s.groupsY, c.gy);
        EXPECT_EQ(s.groupsZ, c.gz);
        EXPECT_EQ(s.threadOffset.x, unsigned(8 * c.g0));
        EXPECT_EQ(s.threadOffset.y, 0u);
        EXPECT_EQ(s.Dispatches(), c.g0 < c.g1);
    }
    const int empty[3] = {0, 16, 8};
    EXPECT_FALSE(GetGpuFillSlice(0, 100, empty).Dispatches());
}

// Over a whole fill, frame by frame, the dispatched group columns of every step cover the grid's
// whole width (and the groups across cover its length and height), for every power-of-two size the
// grid properties allow.
TEST(GpuFillSlices, TheSlicesOfAFillCoverEveryGrid)
{
    orvel::base::EnableDebugBreaks(false);
    DeviceContext ctx;
    for (int w = 8; w <= 1024; w *= 2)
        for (int l : {8, 64, 1024})
            for (int h = 1; h <= 64; h *= 2)
            {
                SCOPED_TRACE(testing::Message() << w << "x" << l << "x" << h);
                RecordingGenerator g;
                GpuCloudsParameters p;
                p.densityGrid[0] = w, p.densityGrid[1] = l, p.densityGrid[2] = h;
                // A light grid sliced along x, as a low light gives.
                p.lightGrid[0] = l, p.lightGrid[1] = h, p.lightGrid[2] = w;
                p.checksum = 1;
                for (int frame = 0; frame <= 40; ++frame)
                {
                    p.fillFraction = frame / 40.0f;
                    g.Update(ctx, 0, p, nullptr);
                }
                ASSERT_EQ(g.GetFillState(0).transfer, w * l * h);
                for (Step step : {kDensity, kSky, kLight, kTransfer})
                {
                    const int* grid = step == kLight ? p.lightGrid : p.densityGrid;
                    std::vector<bool> covered((grid[0] + 7) / 8, false);
                    for (const Call& c : g.calls)
                    {
                        if (c.step != step)
                            continue;
                        // The relights work on twice their range (Update passes the plain one).
                        const bool relight = step == kSky || step == kLight;
                        const GpuFillSlice s = relight ? GetGpuFillSlice(2 * c.start, 2 * c.count, grid)
                                                       : GetGpuFillSlice(c.start, c.count, grid);
                        EXPECT_GE(8 * s.groupsY, grid[1]);
                        EXPECT_GE(8 * s.groupsZ, grid[2]);
                        for (int x = s.firstGroup; x < s.endGroup; ++x)
                            covered[x] = true;
                    }
                    for (size_t x = 0; x < covered.size(); ++x)
                        ASSERT_TRUE(covered[x]) << "step " << step << " never dispatched group column " << x;
                }
            }
}

TEST(GpuCloudConstantsFromParameters, OctaveNormaliserIsOneOverTheSumOfTheAmplitudes)
{
    struct Case
    {
        int octaves;
        float persistence;
        float normaliser;
    };
    const Case cases[] = {
        {0, 0.5f, 1.0f},                   // no octave: 1
        {1, 0.5f, 2.0f},                   // 0.5
        {3, 0.5f, 1.0f / 0.875f},          // 0.5 + 0.25 + 0.125
        {3, 0.0f, 2.0f},                   // later octaves have no amplitude
        {4, 1.0f, 0.5f},                   // 4 x 0.5
        {2, 0.55f, 1.0f / (0.5f + 0.275f)}, // the keyframer's default persistence
        {-2, 0.5f, 1.0f},                  // a negative count sums nothing
    };
    for (const Case& c : cases)
    {
        GpuCloudsParameters p = Parameters(0.0f);
        p.noiseOctaves = c.octaves;
        p.noisePersistence = c.persistence;
        GpuCloudConstants k{};
        RecordingGenerator::SetGpuCloudConstants(k, p, 0.0f, 1.0f);
        EXPECT_FLOAT_EQ(k.octaveNormaliser, c.normaliser) << c.octaves << " octaves, persistence " << c.persistence;
    }
}

// The shared fields: the grid's proportions, the slice, the wrap flag, and the step along the third
// axis of whatever matrix the record holds, in the units of the extents.
TEST(GpuCloudConstantsFromParameters, FieldsOfTheDensityAndTransferPasses)
{
    GpuCloudsParameters p = Parameters(0.0f);
    p.noiseResolution = 32;
    p.cloudiness = 0.6f, p.baseLayer = 0.3f, p.transition = 0.1f, p.upperDensity = 0.8f, p.diffusivity = 0.05f;
    p.worleyNoise = 0.4f, p.worleyScale = 9.0f, p.noisePhase = 1.25f, p.noiseOctaves = 3, p.noisePersistence = 0.5f;
    p.densityWrap = true;
    p.extents = vec3(20000.0f, 20000.0f, 4000.0f);
    GpuCloudConstants k{};
    // Light space: w runs down the box and 0.5 across it in x over its depth.
    k.transformMatrix.m[8] = 0.5f, k.transformMatrix.m[9] = 0.0f, k.transformMatrix.m[10] = -1.0f;
    RecordingGenerator::SetGpuCloudConstants(k, p, 0.25f, 0.5f);
    EXPECT_EQ(k.fillRange.x, 0.25f);
    EXPECT_EQ(k.fillRange.y, 0.5f);
    EXPECT_EQ(k.gridAspect.x, 1.0f);
    EXPECT_EQ(k.gridAspect.z, 0.5f); // 8 / 16
    EXPECT_EQ(k.noiseResolution, 32.0f);
    EXPECT_EQ(k.inverseGridDepth, 1.0f / 8.0f);
    EXPECT_EQ(k.inverseLightGridDepth, 1.0f / 16.0f);
    EXPECT_EQ(k.gridDepth, 8.0f);
    EXPECT_EQ(k.wrap, 1u);
    EXPECT_EQ(k.cloudiness, 0.6f);
    EXPECT_EQ(k.noisePhase, 1.25f);
    EXPECT_EQ(k.worleyScale, 9.0f);
    // One of 16 light layers: (10000, 0, -4000) m / 16.
    EXPECT_FLOAT_EQ(k.stepLength, std::sqrt(10000.0f * 10000.0f + 4000.0f * 4000.0f) / 16.0f);
    p.densityWrap = false;
    RecordingGenerator::SetGpuCloudConstants(k, p, 0.0f, 1.0f);
    EXPECT_EQ(k.wrap, 0u);
}

TEST(GpuCloudGeneratorPlacement, OnlyAChangeFillsTheSlotsAgain)
{
    orvel::base::EnableDebugBreaks(false);
    RecordingGenerator g;
    DeviceContext ctx;
    int a = 0, b = 0;
    Texture* ta = reinterpret_cast<Texture*>(&a);
    Texture* tb = reinterpret_cast<Texture*>(&b);
    auto filled = [&]() {
        for (int slot = 0; slot < 3; ++slot)
            g.Update(ctx, slot, Parameters(1.0f), nullptr);
    };
    auto restarted = [&]() {
        for (int slot = 0; slot < 3; ++slot)
            if (g.GetFillState(slot).checksum != 0)
                return false;
        return true;
    };
    struct Step
    {
        const char* what;
        Texture* texture;
        vec2 offset, size;
        bool restarts;
        size_t entries;
    };
    const Step steps[] = {
        {"a new entry", ta, vec2(1, 2), vec2(10, 10), true, 1},
        {"the same values again", ta, vec2(1, 2), vec2(10, 10), false, 1},
        {"another offset", ta, vec2(1, 3), vec2(10, 10), true, 1},
        {"another size", ta, vec2(1, 3), vec2(10, 12), true, 1},
        {"another texture", tb, vec2(1, 3), vec2(10, 12), true, 1},
        {"removal", nullptr, vec2(), vec2(), true, 0},
        {"removal of an absent entry", nullptr, vec2(), vec2(), true, 0},
    };
    for (const Step& s : steps)
    {
        filled();
        g.SetCloudPlacementTexture(7, s.texture, s.offset, s.size);
        EXPECT_EQ(restarted(), s.restarts) << s.what;
        EXPECT_EQ(g.PlacementCount(), s.entries) << s.what;
    }
}

TEST(GpuCloudGeneratorProperties, EnabledAndTheAnswersWithoutAPlatform)
{
    RecordingGenerator g;
    EXPECT_TRUE(g.GetEnabled());
    EXPECT_EQ(BaseGpuCloudGenerator::GetOrdinalOfEnabled(), 330u);
    EXPECT_STREQ(BaseGpuCloudGenerator::GetInfoForEnabled(),
                 "Whether this GPU cloud generator should be used to calculate the clouds.");
    EXPECT_FALSE(g.CanPerformGPULighting()) << "no platform yet";
    EXPECT_EQ(g.GetOpticalPathLength(3, nullptr, nullptr, nullptr), 0.0f);
    const int grid[3] = {64, 32, 8};
    EXPECT_EQ(g.GetDensityGridsize(grid), 64 * 32 * 8);

    // Without a platform a recompile loads nothing and leaves the fills alone.
    DeviceContext ctx;
    g.Update(ctx, 0, Parameters(1.0f), nullptr);
    g.RestoreDeviceObjects(nullptr);
    g.RecompileShaders();
    EXPECT_EQ(g.GetFillState(0).checksum, 77u);
    g.SetEnabled(false);
    EXPECT_FALSE(g.GetEnabled());
}
