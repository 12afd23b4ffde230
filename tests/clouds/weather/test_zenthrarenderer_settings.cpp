// The frame renderer's 24 settings: the 59-byte block of a fresh renderer, the setters' clamping and change
// tests, the two hooks (RecompileShaders through a derived renderer, OverlayViewIdChanged by its effect),
// streaming in with the hooks firing mid-block, the ordinals, the bounds and the declared default.
#include "clouds/weather/baseweatherrenderer.h"
#include "clouds/keyframes/environment.h"
#include "clouds/render/tworesframebuffer.h"
#include "framehost.h"
#include "recording/recordingplatform.h"

#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;
using orvel::test::FrameHost;

namespace
{
// Returns the settings as raw bytes in a std::string. Zero bytes are ordinary content there, so
// callers go by size() and offsets, not by a terminator.
std::string StreamOut(const ZenthraRenderer& r)
{
    std::ostringstream out;
    r.StreamOutAutoPropertiesDefinition(out);
    return out.str();
}

// Overwrites sizeof(T) bytes in place without growing the block, so offset + sizeof(T) must stay
// within it. memcpy is needed because the block is packed: the int32 at 25, for one, is not
// aligned.
template <class T> void Put(std::string& block, size_t offset, T v)
{
    std::memcpy(block.data() + offset, &v, sizeof(T));
}
template <class T> T At(const std::string& block, size_t offset)
{
    T v;
    std::memcpy(&v, block.data() + offset, sizeof(T));
    return v;
}
} // namespace

// Builds the expected block by hand in stream order. The offsets run: two bytes from 0, three
// floats from 2, eleven bytes from 14, an int32 at 25, two bytes from 29, an int32 at 31, a float
// at 35 and five int32s from 39, which end at 59. Later tests patch the block at these offsets.
TEST(ZenthraRendererSettings, FreshRendererStreamsTheDefaultBlock)
{
    FrameHost r(nullptr, nullptr, nullptr, false);
    const std::string block = StreamOut(r);
    ASSERT_EQ(block.size(), 59u);
    std::string expected;
    auto bytes = [&](std::initializer_list<int> b) {
        for (int v : b)
            expected.push_back(char(v));
    };
    // Appends the value's own memory, so the argument's type sets the width: int32_t and float
    // give 4 bytes, a double literal would give 8.
    auto word = [&](auto v) { expected.append(reinterpret_cast<const char*>(&v), sizeof(v)); };
    bytes({1, 0});
    word(1000.0f), word(2000.0f), word(1000.0f);
    bytes({1, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0});
    word(int32_t(0));
    bytes({0, 0});
    word(int32_t(0));
    word(1.0f);
    word(int32_t(1)), word(int32_t(4)), word(int32_t(240)), word(int32_t(-1)), word(int32_t(0));
    EXPECT_EQ(block, expected);
    EXPECT_EQ(r.recompiles, 0) << "the constructor applies no hook";
}

TEST(ZenthraRendererSettings, SettersClampOnlyPerformanceTestAndStoreTheRestAsGiven)
{
    FrameHost r(nullptr, nullptr, nullptr, false);
    struct Case
    {
        int level;
        PerformanceTestLevel stored;
    };
    // 7 lies above the top level and comes back as that level, -2 lies below the range and comes
    // back as NONE, 2 is in range and passes unchanged.
    for (Case c : {Case{7, PERFORMANCE_TEST_3840x2160}, Case{-2, PERFORMANCE_TEST_NONE}, Case{2, PERFORMANCE_TEST_2402x1461}})
    {
        r.SetPerformanceTest(PerformanceTestLevel(c.level));
        EXPECT_EQ(r.GetPerformanceTest(), c.stored) << c.level;
    }
    EXPECT_EQ(ZenthraRenderer::GetMinimumOfPerformanceTest(), PERFORMANCE_TEST_NONE);
    EXPECT_EQ(ZenthraRenderer::GetMaximumOfPerformanceTest(), PERFORMANCE_TEST_3840x2160);

    // Out-of-the-way values come back exactly. None of these setters, nor SetPerformanceTest
    // above, reaches the recompile hook, so the count is still 0 at the end.
    r.SetSphericalHarmonicsBands(100);
    r.SetMaxViewAgeFrames(-5);
    r.SetSkyBrightness(-1.0f);
    r.SetInfraRedIntegrationFactors(vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(r.GetSphericalHarmonicsBands(), 100);
    EXPECT_EQ(r.GetMaxViewAgeFrames(), -5);
    EXPECT_EQ(r.GetSkyBrightness(), -1.0f);
    EXPECT_EQ(r.GetInfraRedIntegrationFactors().z, 3.0f);
    EXPECT_EQ(r.recompiles, 0);
}

TEST(ZenthraRendererSettings, AntialiasingRecompilesOnChangeAndOnEveryInit)
{
    FrameHost r(nullptr, nullptr, nullptr, false);
    r.SetAntialiasing(4);
    EXPECT_EQ(r.GetAntialiasing(), 4);
    EXPECT_EQ(r.recompiles, 1);
    r.SetAntialiasing(4);
    EXPECT_EQ(r.recompiles, 1) << "an unchanged value calls nothing";
    r.InitAntialiasing(4);
    EXPECT_EQ(r.recompiles, 2) << "Init always calls the hook";
}

TEST(ZenthraRendererSettings, RecompileWithoutADeviceTouchesNoPlatform)
{
    // The editor pushes its settings before any device exists: the hook must skip every platform step.
    test::RecordingPlatform platform;
    // platform and env are declared before r, so they are destroyed after it and the pointers r
    // was given outlive it.
    Environment env;
    FrameHost r(&env, nullptr, nullptr, true);
    r.SetAntialiasing(4);
    // Bytes 39 to 42 are Antialiasing, set here to 2 in little-endian order. The length 4 is
    // passed explicitly because the literal would otherwise end at its first zero byte. The 2 has
    // to differ from the current 4, or the setter would call no hook.
    std::istringstream in(StreamOut(r).replace(39, 4, std::string("\x02\0\0\0", 4)));
    r.StreamInAutoPropertiesDefinition(in);
    EXPECT_EQ(r.GetAntialiasing(), 2);
    EXPECT_EQ(r.recompiles, 2);
    EXPECT_EQ(r.GetRenderPlatform(), nullptr);
    // The renderer still restores and draws afterwards.
    r.RestoreDeviceObjects(&platform);
    EXPECT_EQ(r.GetRenderPlatform(), &platform);
}

TEST(ZenthraRendererSettings, OverlayViewIdHookMovesTheIdToAViewWithAFramebuffer)
{
    FrameHost r(nullptr, nullptr, nullptr, false);
    r.SetOverlayViewId(-1);
    EXPECT_EQ(r.GetOverlayViewId(), -1) << "unchanged: no hook, though no framebuffer has that id";
    r.SetOverlayViewId(5);
    EXPECT_EQ(r.GetOverlayViewId(), 0) << "no framebuffer above 5: the hook falls back to 0";

    // Called for the side effect: asking for a framebuffer gives views 2 and 7 an entry that the
    // hook can then find.
    r.GetOrvelWeatherRenderer()->GetFramebuffer(2);
    r.GetOrvelWeatherRenderer()->GetFramebuffer(7);
    // 3 has no framebuffer, so the hook moves up to the next id that has one, 7.
    r.SetOverlayViewId(3);
    EXPECT_EQ(r.GetOverlayViewId(), 7);
    r.SetOverlayViewId(2);
    EXPECT_EQ(r.GetOverlayViewId(), 2) << "a view with a framebuffer stays";
    r.InitOverlayViewId(9);
    EXPECT_EQ(r.GetOverlayViewId(), 0);

    // Cycling goes through the table and wraps; an id not in the table starts at its first key.
    r.InitOverlayViewId(2);
    std::vector<int> seen;
    for (int i = 0; i < 3; ++i)
    {
        r.CycleOverlayViewId();
        seen.push_back(r.GetOverlayViewId());
    }
    // With 2 and 7 as the table's keys each step flips between them: starting from 2, the ids are
    // 7, 2, 7.
    EXPECT_EQ(seen[0], seen[2]);
    EXPECT_NE(seen[0], seen[1]);
}

TEST(ZenthraRendererSettings, StreamInAppliesEachValueThroughItsSetterInOrder)
{
    FrameHost r(nullptr, nullptr, nullptr, false);
    std::string block = StreamOut(r);
    Put(block, 25, int32_t(9));   // PerformanceTest: clamped to 4
    Put(block, 35, 2.5f);         // SkyBrightness, before Antialiasing
    Put(block, 39, int32_t(4));   // Antialiasing: recompiles
    Put(block, 43, int32_t(9));   // SphericalHarmonicsBands, after it
    Put(block, 51, int32_t(6));   // OverlayViewId: moved by its hook (no framebuffer: 0)
    float brightnessAtRecompile = 0.0f;
    int bandsAtRecompile = 0;
    // Must be set before streaming starts. It records what the hook sees: SkyBrightness at 35 has
    // been read by then, SphericalHarmonicsBands at 43 has not and still holds the fresh 4.
    r.onRecompile = [&] {
        brightnessAtRecompile = r.GetSkyBrightness();
        bandsAtRecompile = r.GetSphericalHarmonicsBands();
    };
    std::istringstream in(block);
    r.StreamInAutoPropertiesDefinition(in);
    EXPECT_EQ(r.recompiles, 1);
    EXPECT_EQ(brightnessAtRecompile, 2.5f);
    EXPECT_EQ(bandsAtRecompile, 4) << "the hook runs mid-block, before later values are read";
    EXPECT_EQ(r.GetPerformanceTest(), PERFORMANCE_TEST_3840x2160);
    EXPECT_EQ(r.GetSphericalHarmonicsBands(), 9);
    EXPECT_EQ(r.GetOverlayViewId(), 0);

    // A block cut short leaves the properties it did not reach as they were.
    FrameHost s(nullptr, nullptr, nullptr, false);
    // 30 bytes end after offset 29. PerformanceTest at 25 to 28 is complete and is applied, while
    // Antialiasing at 39 and MaxViewAgeFrames at 47 keep their fresh 1 and 240.
    std::istringstream cut(block.substr(0, 30));
    s.StreamInAutoPropertiesDefinition(cut);
    EXPECT_EQ(s.GetPerformanceTest(), PERFORMANCE_TEST_3840x2160);
    EXPECT_EQ(s.GetAntialiasing(), 1);
    EXPECT_EQ(s.GetMaxViewAgeFrames(), 240);
}

TEST(ZenthraRendererSettings, OrdinalsInfoTextsAndDeclaredDefault)
{
    EXPECT_EQ(ZenthraRenderer::GetOrdinalOfPaused(), 1196u);
    EXPECT_EQ(ZenthraRenderer::GetOrdinalOfInfraRedIntegrationFactors(), 1210u);
    EXPECT_EQ(ZenthraRenderer::GetOrdinalOfAntialiasing(), 1329u);
    EXPECT_EQ(ZenthraRenderer::GetOrdinalOfOsdsCnt(), 1357u);
    EXPECT_STREQ(ZenthraRenderer::GetInfoForPerformanceTest(),
                 "Force rendering at a higher resolution to test performance");
    EXPECT_STREQ(ZenthraRenderer::GetInfoForPaused(),
                 "Whether rendering is paused - if so, real-time based elements will not animate.");

    FrameHost r(nullptr, nullptr, nullptr, false);
    r.SetPerformanceTest(PERFORMANCE_TEST_2560x1600);
    r.SetSkyBrightness(3.0f);
    std::string before = StreamOut(r);
    r.InitializePropertiesDefinition();
    std::string after = StreamOut(r);
    EXPECT_EQ(At<int32_t>(after, 25), 0);
    // Patching the one expected difference into the old block lets a single comparison cover all
    // the other bytes, among them SkyBrightness, which must keep its 3.0 rather than return to
    // 1.0.
    Put(before, 25, int32_t(0));
    EXPECT_EQ(after, before) << "nothing but PerformanceTest changes";
    EXPECT_EQ(r.recompiles, 0);
}
