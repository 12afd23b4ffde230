// The noise volumes' sizes and passes for the keyframer's settings, the change detector over those
// settings, and the limits put on sizes that come from files unchecked.
#include "cloudrendererfixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;
using orvel::test::TestCloudRenderer;

// Pins down noise volume sizing by value and the renderer's change detection by behaviour. The two
// plan tests run rows of settings through GetNoiseVolumePlan, a call that needs no renderer, and
// compare the sizes, passes and group counts it returns. The other two build a TestCloudRenderer
// over a CloudKeyframer without a platform. There the order of calls matters, because
// FailedNoiseChecksum and CheckedTextureSide both remember what they have already reported.
TEST(NoiseVolumePlan, SizesMipsOctavesAndGroupCounts)
{
    // The edge size is halved until it is at most 64, so 65 becomes 32. Mips then run down to the
    // one whose side equals the frequency: 64, 32, 16, 8, 4 for frequency 4, five in all. Each mip
    // has one octave fewer than the one before.
    const struct
    {
        int textureSize, frequency, worley;
        int S, mips;
        std::vector<int> octaves;
        std::vector<int> groups;
        int worleyGroups;
    } table[] = {
        {256, 4, 128, 64, 5, {5, 4, 3, 2, 1}, {8, 4, 2, 1, 1}, 16},
        {65, 4, 128, 32, 4, {4, 3, 2, 1}, {4, 2, 1, 1}, 16},
        {64, 4, 16, 64, 5, {5, 4, 3, 2, 1}, {8, 4, 2, 1, 1}, 2},
        {64, 8, 100, 64, 4, {4, 3, 2, 1}, {8, 4, 2, 1}, 12}, // 100 / 8 truncated
        {64, 64, 256, 64, 1, {1}, {8}, 32},                  // no mip pass
        {32, 4, 128, 32, 4, {4, 3, 2, 1}, {4, 2, 1, 1}, 16}, // the keyframer's defaults
    };
    for (const auto& row : table)
    {
        const NoiseVolumePlan p = GetNoiseVolumePlan(row.frequency, row.textureSize, row.worley);
        SCOPED_TRACE("size " + std::to_string(row.textureSize) + ", frequency " + std::to_string(row.frequency));
        EXPECT_EQ(p.randomSize, row.frequency);
        // Rounded up, so a random volume of side 4 still gets one group, and one of side 64 gets
        // 8.
        EXPECT_EQ(p.randomGroups, (row.frequency + 7) / 8);
        EXPECT_EQ(p.noiseSize, row.S);
        EXPECT_EQ(p.noiseMips, row.mips);
        // Must stop the test on a mismatch, since the loop below indexes the row's vectors by the
        // plan's pass count.
        ASSERT_EQ(p.noisePasses.size(), row.octaves.size());
        float strength = 1.0f;
        for (size_t l = 0; l < p.noisePasses.size(); ++l)
        {
            EXPECT_EQ(p.noisePasses[l].mip, int(l));
            EXPECT_EQ(p.noisePasses[l].octaves, row.octaves[l]);
            EXPECT_EQ(p.noisePasses[l].texSize, row.S >> l);
            // Exact comparison is sound here: halving 1 gives powers of two, which a float holds
            // without rounding.
            EXPECT_EQ(p.noisePasses[l].strength, strength);
            EXPECT_EQ(p.noisePasses[l].groups, row.groups[l]);
            strength *= 0.5f;
        }
        EXPECT_EQ(p.worleySize, row.worley);
        EXPECT_EQ(p.worleyGroups, row.worleyGroups);
    }
    EXPECT_EQ(NoiseVolumePlan::kSmallWorleySize, 32);
    EXPECT_EQ(NoiseVolumePlan::kSmallWorleyGroups, 4);
}

// Sizes from files are not range-checked: the search for the mip count must end, no volume may be
// larger than 256 a side, and a size of 0 or less makes no volume.
TEST(NoiseVolumePlan, UncheckedSettingsAreHeldToWhatATextureCanBe)
{
    // Doubling a frequency of 1 never lands on 48, so the mip search can't wait for equality: 48,
    // 24, 12, 6, 3, 1 gives six mips.
    const struct
    {
        int textureSize, frequency, worley;
        int randomSize, frequencyUsed, S, mips, worleySize, worleyGroups;
    } table[] = {
        {64, 0, 128, 0, 1, 64, 7, 128, 16},       // frequency 0: no random volume, one cell, the full chain
        {64, -3, 128, 0, 1, 64, 7, 128, 16},
        {64, 1000, 128, 256, 1000, 64, 1, 128, 16}, // a random volume of at most 256 a side
        {48, 1, 128, 1, 1, 48, 6, 128, 16},       // no more mips than 48 has
        {0, 4, 128, 4, 4, 0, 0, 128, 16},         // no edge-noise volume
        {-5, 4, 128, 4, 4, 0, 0, 128, 16},
        {1 << 30, 4, 128, 4, 4, 64, 5, 128, 16},  // halved down to 64
        {64, 4, 1000, 4, 4, 64, 5, 256, 32},      // Worley size from its initialiser, unclamped
        {64, 4, 4, 4, 4, 64, 5, 4, 1},            // fewer than 8 still dispatch one group
        {64, 4, 0, 4, 4, 64, 5, 0, 0},
    };
    for (const auto& row : table)
    {
        const NoiseVolumePlan p = GetNoiseVolumePlan(row.frequency, row.textureSize, row.worley);
        SCOPED_TRACE("size " + std::to_string(row.textureSize) + ", frequency " + std::to_string(row.frequency) +
                     ", Worley " + std::to_string(row.worley));
        EXPECT_EQ(p.randomSize, row.randomSize);
        // The table holds the frequency before the upper limit, so 1000 is expected as 256. The
        // lower limit of 1 differs from randomSize, which stays 0 for a frequency of 0 or less.
        EXPECT_EQ(p.frequency, std::min(std::max(row.frequencyUsed, 1), 256));
        EXPECT_EQ(p.noiseSize, row.S);
        EXPECT_EQ(p.noiseMips, row.mips);
        // A volume of size 0 has no mips, and so must have no passes either.
        EXPECT_EQ(int(p.noisePasses.size()), row.mips);
        EXPECT_EQ(p.worleySize, row.worleySize);
        EXPECT_EQ(p.worleyGroups, row.worleyGroups);
    }
}

TEST(CloudRendererNoise, ChecksumReportsEachChangeOfTheNoiseSettingsOnce)
{
    CloudKeyframer keyframer(nullptr, false);
    TestCloudRenderer renderer(&keyframer, nullptr);
    // A new renderer reports a change at the first call, and that call also records the settings,
    // so the second is quiet. Without this pair the first row below would pass whatever it
    // changed.
    EXPECT_TRUE(renderer.FailedNoiseChecksum());
    EXPECT_FALSE(renderer.FailedNoiseChecksum());
    // The changes pile up on the same two objects, so each row must set a value that differs from
    // the current one. The Worley size is set on the renderer, not the keyframer, yet counts in
    // the same check.
    const struct
    {
        const char* change;
        void (*apply)(CloudKeyframer&, TestCloudRenderer&);
    } changes[] = {
        {"persistence", [](CloudKeyframer& k, TestCloudRenderer&) { k.SetEdgeNoisePersistence(0.6f); }},
        {"octaves", [](CloudKeyframer& k, TestCloudRenderer&) { k.SetEdgeNoiseOctaves(2); }},
        {"frequency", [](CloudKeyframer& k, TestCloudRenderer&) { k.SetEdgeNoiseFrequency(8); }},
        {"texture size", [](CloudKeyframer& k, TestCloudRenderer&) { k.SetEdgeNoiseTextureSize(64); }},
        {"Worley size", [](CloudKeyframer&, TestCloudRenderer& r) { r.SetWorleyTextureSize(64); }},
    };
    for (const auto& c : changes)
    {
        c.apply(keyframer, renderer);
        EXPECT_TRUE(renderer.FailedNoiseChecksum()) << c.change;
        EXPECT_FALSE(renderer.FailedNoiseChecksum()) << c.change;
    }
}

TEST(CloudRendererNoise, OutOfRangeSizesAreReportedOncePerKind)
{
    CloudKeyframer keyframer(nullptr, false);
    TestCloudRenderer renderer(&keyframer, nullptr);
    testing::internal::CaptureStderr();
    // The arguments are the size, its upper limit, the kind that is remembered as reported, and
    // the name for the message. 6000 is of the same kind as 5000, so it is still limited to 4096
    // but adds no message.
    EXPECT_EQ(renderer.CheckedTextureSide(5000, 4096, 3, "ShadowTextureSize"), 4096);
    EXPECT_EQ(renderer.CheckedTextureSide(6000, 4096, 3, "ShadowTextureSize"), 4096);
    // Kind 0 has its own record, so it reports although kind 3 already has. The -2 after it
    // becomes 0 silently.
    EXPECT_EQ(renderer.CheckedTextureSide(0, 256, 0, "EdgeNoiseFrequency"), 0);
    EXPECT_EQ(renderer.CheckedTextureSide(-2, 256, 0, "EdgeNoiseFrequency"), 0);
    EXPECT_EQ(renderer.CheckedTextureSide(100, 256, 0, "EdgeNoiseFrequency"), 100);
    const std::string text = testing::internal::GetCapturedStderr();
    EXPECT_NE(text.find("ShadowTextureSize 5000 is larger than 4096"), std::string::npos) << text;
    EXPECT_EQ(text.find("6000"), std::string::npos) << text;
    EXPECT_NE(text.find("EdgeNoiseFrequency 0 is not a texture size"), std::string::npos) << text;
    EXPECT_EQ(text.find("-2"), std::string::npos) << text;
}
