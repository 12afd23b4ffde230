// The render-mode flag set that the frame renderer composes and the cloud renderers test.
#include "clouds/render/zenthrarendermode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

using namespace orvel::clouds;

TEST(ZenthraRenderMode, FlagsHoldTheirFixedSingleBitCodes)
{
    // Checked at compile time: the set is a 32-bit unsigned value, so its codes convert to
    // uint32_t unchanged.
    static_assert(sizeof(ZenthraRenderMode) == 4 && std::is_unsigned_v<std::underlying_type_t<ZenthraRenderMode>>);
    const struct
    {
        ZenthraRenderMode flag;
        uint32_t code;
    } table[] = {
        {CUBEMAP, 1},      {TWO_EYES, 2},        {NO_LOW_RESOLUTION_UPDATE, 4}, {SUN, 8},
        {PLANETS, 16},     {STARS, 32},          {BACKGROUND_CUBEMAP, 64},      {LIGHTNING, 128},
        {PRECIPITATION, 256}, {CLOUDS, 512},     {STEREO, 1024},                {DEPTH_BLENDING, 2048},
        {RESERVED_4096, 4096}, {WRITE_ALPHA, 8192},
    };
    // Gathers the bits seen so far, so a code that reuses one fails at its own row.
    uint32_t all = 0;
    for (const auto& row : table)
    {
        EXPECT_EQ(uint32_t(row.flag), row.code);
        EXPECT_EQ(all & row.code, 0u) << row.code << " shares a bit with an earlier flag";
        all |= row.code;
    }
    // Fourteen flags fill bits 0 to 13 without a gap: 2^14 - 1 = 16383.
    EXPECT_EQ(all, 16383u);
}

TEST(ZenthraRenderMode, AndKeepsOnlyTheBitsBothSetsHold)
{
    // The frame renderer's sky pass passes 6776 with PRECIPITATION added; cube-map saving 6776.
    const ZenthraRenderMode frameSkyPass = SUN | PLANETS | STARS | BACKGROUND_CUBEMAP | CLOUDS | DEPTH_BLENDING |
                                      RESERVED_4096 | PRECIPITATION;
    // 8 + 16 + 32 + 64 + 512 + 2048 + 4096 = 6776, and 256 for PRECIPITATION makes 7032.
    EXPECT_EQ(uint32_t(frameSkyPass), 7032u);
    EXPECT_TRUE(frameSkyPass & DEPTH_BLENDING);
    EXPECT_FALSE(frameSkyPass & CUBEMAP);
    // Of the three bits asked for, 7032 holds only 2048.
    EXPECT_EQ(uint32_t(ZenthraRenderMode(7032) & ZenthraRenderMode(1 | 2048 | 8192)), 2048u);
    // The operators must stay constexpr, or this and the static_assert below no longer compile.
    constexpr ZenthraRenderMode probe = CUBEMAP | CLOUDS;
    static_assert(uint32_t(probe & CUBEMAP) == 1u && uint32_t(probe & TWO_EYES) == 0u);
}
