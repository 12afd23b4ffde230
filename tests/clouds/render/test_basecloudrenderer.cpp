// The cloud renderer without a GPU: its properties and their block, the settings and accessors, the
// shared-storage queries, the camera test against the cloud base, the maths helpers, and the operations
// that must do nothing (rather than crash) before the renderer has a render platform.
#include "clouds/render/cloudrendermaths.h"
#include "cloudrendererfixture.h"
#include "tests/clouds/keyframes/countingmemory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;
using orvel::test::TestCloudRenderer;

namespace
{
// Each test gets a new keyframer and renderer, so settings never carry over from one test to the
// next. The keyframer must stay declared before the renderer, which is given its address: members
// are built in declaration order and destroyed in reverse, so the pointer stays valid for the
// renderer's whole life.
class CloudRendererTest : public ::testing::Test
{
protected:
    CloudKeyframer keyframer{nullptr, false};
    TestCloudRenderer renderer{&keyframer, nullptr};
};
} // namespace

TEST_F(CloudRendererTest, ConstructionSetsTheInitialValuesWithoutHooksOrGpuWork)
{
    EXPECT_FALSE(renderer.GetShouldRenderCloudShadowTexture());
    EXPECT_TRUE(renderer.GetRaytrace());
    EXPECT_FALSE(renderer.GetUseAltCloudShadows());
    EXPECT_FALSE(renderer.GetUseSimulationTime());
    EXPECT_EQ(renderer.GetWorleyTextureSize(), 128);
    EXPECT_EQ(renderer.recompileShadersCalls, 0);
    EXPECT_TRUE(renderer.recompileNeeded);
    EXPECT_EQ(renderer.GetBaseGpuCloudGenerator(), nullptr);
    EXPECT_EQ(renderer.GetCloudKeyframer(), &keyframer);
    // The cast matters for the comparison: if the callback base does not sit at the start of
    // CloudKeyframer, its address differs from the keyframer's own.
    EXPECT_EQ(renderer.GetOvercastCallback(), static_cast<sky::OvercastCallback*>(&keyframer));
    EXPECT_EQ(renderer.GetCloudGridInterface(), keyframer.GetCloudGridInterface());
    EXPECT_EQ(renderer.GetRandomTexture3D(), nullptr);
    // Without a platform there is nothing to build.
    BaseCloudRenderer::EnsureEffectsAreBuilt(nullptr);
    // Every constant record starts zero-filled.
    const auto& c = static_cast<const CloudConstants&>(renderer.cloudConstants);
    // Comparing raw bytes covers padding as well as named members, so a record that only had its
    // members set to zero could still fail. The reference to the CloudConstants part leaves the
    // wrapper's own data, such as its index, out of the check.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&c);
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + sizeof(c)), std::vector<unsigned char>(sizeof(c), 0));
    EXPECT_EQ(renderer.cloudConstants.GetIndex(), 9);
    EXPECT_EQ(renderer.cloudStaticConstants.GetIndex(), 12);
    EXPECT_EQ(renderer.cloudPerViewConstants.GetIndex(), 13);
    EXPECT_EQ(renderer.cloudLightpassConstants.GetIndex(), 10);
    // This index is the same as that of the lightpass record, so an index alone does not identify
    // a record.
    EXPECT_EQ(renderer.rendernoiseConstants.GetIndex(), 10);
}

TEST_F(CloudRendererTest, PropertiesHaveTheirOrdinalsRangesAndHelp)
{
    EXPECT_EQ(TestCloudRenderer::GetOrdinalOfShouldRenderCloudShadowTexture(), 553u);
    EXPECT_EQ(TestCloudRenderer::GetOrdinalOfRaytrace(), 560u);
    EXPECT_EQ(TestCloudRenderer::GetOrdinalOfUseAltCloudShadows(), 567u);
    EXPECT_EQ(TestCloudRenderer::GetOrdinalOfUseSimulationTime(), 574u);
    EXPECT_EQ(TestCloudRenderer::GetOrdinalOfWorleyTextureSize(), 581u);
    EXPECT_EQ(TestCloudRenderer::GetMinimumOfWorleyTextureSize(), 16);
    EXPECT_EQ(TestCloudRenderer::GetMaximumOfWorleyTextureSize(), 256);
    EXPECT_STREQ(TestCloudRenderer::GetInfoForWorleyTextureSize(),
                 "Size of the 3D Worley texture for cloud generation. Reduce to save GPU memory.");
    EXPECT_STREQ(TestCloudRenderer::GetInfoForUseSimulationTime(),
                 "Whether the edge noise effect speed is relative to simulation time. If false, it is relative to "
                 "real time.");
}

// Set brings a value into the range 16 to 256, while Init stores it as given. Code that reads the
// size therefore cannot rely on the range after an Init.
TEST_F(CloudRendererTest, WorleyTextureSizeIsClampedBySetButNotByInit)
{
    const struct
    {
        int value;
        bool init;
        int stored;
    } table[] = {{8, false, 16}, {1000, false, 256}, {64, false, 64}, {1000, true, 1000}, {8, true, 8}};
    for (const auto& row : table)
    {
        // Going back to 128 before each row stops a value left by the previous row from passing as
        // the result of this one.
        renderer.InitWorleyTextureSize(128);
        if (row.init)
            renderer.InitWorleyTextureSize(row.value);
        else
            renderer.SetWorleyTextureSize(row.value);
        EXPECT_EQ(renderer.GetWorleyTextureSize(), row.stored) << row.value << (row.init ? " by Init" : " by Set");
    }
}

TEST_F(CloudRendererTest, RaytraceRecompilesOnAChangeAndEveryInit)
{
    // Raytrace is already true after construction, so this is no change and the hook stays silent.
    renderer.SetRaytrace(true);
    EXPECT_EQ(renderer.recompileShadersCalls, 0);
    renderer.SetRaytrace(false);
    EXPECT_EQ(renderer.recompileShadersCalls, 1);
    renderer.SetRaytrace(false);
    EXPECT_EQ(renderer.recompileShadersCalls, 1);
    // The value is already false here, yet the count rises: Init runs the hook without comparing
    // old and new.
    renderer.InitRaytrace(false);
    EXPECT_EQ(renderer.recompileShadersCalls, 2);
    // The other flags have no hook.
    renderer.SetUseAltCloudShadows(true);
    renderer.SetShouldRenderCloudShadowTexture(true);
    renderer.SetUseSimulationTime(true);
    EXPECT_EQ(renderer.recompileShadersCalls, 2);
    EXPECT_TRUE(renderer.GetUseAltCloudShadows() && renderer.GetShouldRenderCloudShadowTexture() &&
                renderer.GetUseSimulationTime());
}

// With no render platform (a new renderer, or a property block read before RestoreDeviceObjects) a
// recompile has nothing to load: it returns and leaves the flag set for the first RestoreDeviceObjects.
TEST_F(CloudRendererTest, RecompileWithoutAPlatformLeavesTheFlagSet)
{
    renderer.SetRaytrace(false);
    EXPECT_TRUE(renderer.recompileNeeded);
    EXPECT_EQ(renderer.effect, nullptr);
    EXPECT_EQ(renderer.noiseEffect, nullptr);

    std::stringstream block;
    // The explicit length is needed because the block contains zero bytes, the first one included.
    // Treated as a C string it would be empty.
    block.write("\x00\x01\x00\x00\x40\x00\x00\x00", 8);
    renderer.StreamInAutoPropertiesDefinition(block);
    // Raytrace was set to false above, so true can only have come from the block.
    EXPECT_TRUE(renderer.GetRaytrace());
    EXPECT_EQ(renderer.GetWorleyTextureSize(), 64);
    EXPECT_TRUE(renderer.recompileNeeded);
    // One call came from SetRaytrace and one from reading the block, so loading properties also
    // triggers the recompile hook.
    EXPECT_EQ(renderer.recompileShadersCalls, 2);
}

TEST_F(CloudRendererTest, PropertyBlockOfANewRenderer)
{
    std::ostringstream out;
    renderer.StreamOutAutoPropertiesDefinition(out);
    const std::string bytes = out.str();
    // Comparing whole strings checks the block's length as well as its content. The count of 8
    // keeps the zero bytes in the expected string.
    EXPECT_EQ(bytes, std::string("\x00\x01\x00\x00\x80\x00\x00\x00", 8));
}

// Only the upper end is limited: 256 becomes 255, but -5 is stored unchanged, so a reader of the
// value must be ready for negatives.
TEST_F(CloudRendererTest, MaxSlicesAreStoredPerViewAndCappedAt255)
{
    const struct
    {
        int view, n, stored;
    } table[] = {{0, 300, 255}, {1, 255, 255}, {2, 256, 255}, {3, -5, -5}, {4, 0, 0}, {5, 100, 100}};
    // All views are written before any is read, so views that shared a slot would show up as wrong
    // values in the second loop.
    for (const auto& row : table)
        renderer.SetMaxSlices(row.view, row.n);
    for (const auto& row : table)
        EXPECT_EQ(renderer.GetMaxSlices(row.view), row.stored) << "view " << row.view;
    // A view that was never set reads as 0, which cannot be told apart from view 4, where 0 was
    // stored.
    EXPECT_EQ(renderer.GetMaxSlices(99), 0);
}

TEST_F(CloudRendererTest, CameraAboveCloudBaseComparesWithTheTopOfTheLowestLayer)
{
    keyframer.GetCloudGridInterface()->SetGrid(16, 16, 8);
    // This is a reference to the keyframe the renderer reads, so later writes to k change its
    // answers directly.
    CloudKeyframe& k = keyframer.GetInterpolatedKeyframe();
    k.cloudBase = 1.0f; // km
    k.cloudHeight = 4.0f;
    k.cloudWidth = 20.0f;
    // The lowest layer ends at 1000 + 4000 / 8 = 1500 m.
    EXPECT_TRUE(renderer.IsCameraAboveCloudBase(math::Vector3(0.0f, 0.0f, 1501.0f)));
    EXPECT_FALSE(renderer.IsCameraAboveCloudBase(math::Vector3(0.0f, 0.0f, 1500.0f)));
    // 1200 m is above the base at 1000 m but still inside the lowest layer, so it does not count
    // as above.
    EXPECT_FALSE(renderer.IsCameraAboveCloudBase(math::Vector3(0.0f, 0.0f, 1200.0f)));
    // A layer level of exactly 0 answers false whatever the camera height.
    k.cloudBase = -0.5f;
    // The level is -500 + 4000 / 8 = 0 m. The heights 1 and 10000 are above that, so a plain
    // comparison would answer true for them.
    for (float z : {-1000.0f, 1.0f, 10000.0f})
        EXPECT_FALSE(renderer.IsCameraAboveCloudBase(math::Vector3(0.0f, 0.0f, z))) << z;
}

TEST_F(CloudRendererTest, ScalesAndOffsetAreFourFloatsInSharedStorage)
{
    CloudKeyframe& k = keyframer.GetInterpolatedKeyframe();
    k.cloudBase = 2.0f;
    k.cloudHeight = 4.0f;
    k.cloudWidth = 20.0f;
    k.offsetx = 300.0f;
    k.offsety = -200.0f;
    const float* s = renderer.GetCloudScales();
    EXPECT_FLOAT_EQ(s[0], 0.02f);
    EXPECT_FLOAT_EQ(s[1], 0.02f);
    // The vertical scale is the reciprocal of the cloud height in metres, here 4 km.
    EXPECT_FLOAT_EQ(s[2], 1.0f / 4000.0f);
    EXPECT_EQ(s[3], 0.0f);
    const float* o = renderer.GetCloudOffset();
    // Half the 20 km width, 10000 m, is taken from the keyframe's offset, so the result is a
    // corner of a cloud area centred on that offset.
    EXPECT_FLOAT_EQ(o[0], 300.0f - 10000.0f);
    EXPECT_FLOAT_EQ(o[1], -200.0f - 10000.0f);
    EXPECT_FLOAT_EQ(o[2], 2000.0f);
    EXPECT_EQ(o[3], 0.0f);
    // Every renderer shares the storage: a later call overwrites the earlier result.
    CloudKeyframer other(nullptr, false);
    other.GetInterpolatedKeyframe().cloudWidth = 40.0f;
    TestCloudRenderer second(&other, nullptr);
    // Both renderers return the same address, so a caller must use or copy the values before the
    // next GetCloudScales call on any renderer.
    EXPECT_EQ(second.GetCloudScales(), s);
    EXPECT_FLOAT_EQ(s[0], 0.04f);
}

TEST_F(CloudRendererTest, FadeDistancesAreStoredInMetres)
{
    renderer.SetMaxFadeDistanceKm(300.0f);
    renderer.SetMaxFadeAltitudeKm(12.0f);
    // Clearing the record first ensures that the value checked below was written by
    // SetCloudConstants.
    renderer.cloudConstants.GetRecord() = CloudConstants();
    renderer.SetCloudConstants(renderer.cloudConstants, 0.0f);
    // Kilometres go in and must come out again, so a conversion done on only one side would show
    // as 300000 or 0.3.
    EXPECT_FLOAT_EQ(renderer.cloudConstants.maxFadeDistanceKm, 300.0f);
}

TEST_F(CloudRendererTest, AGeneratorIsMadeThroughTheMemoryInterfaceAndFreedThroughIt)
{
    // The memory interface is declared outside the block so that it outlives the renderer. The
    // block's end runs the renderer's destructor before the deallocations are counted.
    CountingMemory memory;
    {
        TestCloudRenderer r(&keyframer, &memory);
        // RestoreDeviceObjects with no platform still makes the generator (and nothing else).
        r.RestoreDeviceObjects(nullptr);
        ASSERT_NE(r.GetBaseGpuCloudGenerator(), nullptr);
        EXPECT_EQ(memory.allocations, 1);
        EXPECT_EQ(r.effect, nullptr);
        // A second restore keeps the existing generator, so the allocation count stays at 1.
        r.RestoreDeviceObjects(nullptr);
        EXPECT_EQ(memory.allocations, 1);
        r.InvalidateDeviceObjects();
        // Invalidating keeps the generator object; it is freed only when the renderer is
        // destroyed.
        EXPECT_NE(r.GetBaseGpuCloudGenerator(), nullptr);
    }
    EXPECT_EQ(memory.deallocations, 1);
    EXPECT_TRUE(memory.live.empty());
    EXPECT_TRUE(memory.strays.empty());

    // A failed allocation leaves the renderer without a generator; nothing else changes.
    memory.failNext = true;
    TestCloudRenderer r(&keyframer, &memory);
    r.RestoreDeviceObjects(nullptr);
    EXPECT_EQ(r.GetBaseGpuCloudGenerator(), nullptr);
}

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. The fraction of a negative is
// measured up from the whole number below, as -0.25 gives 0.75, except that whole negatives give
// 1. Results can thus reach 1 itself, and code that uses one as an index must allow for that.
TEST(CloudRendererMaths, RoundingAndFractionsFollowTheShaderForms)
{
    const struct
    {
        float x, nearest, fraction;
    } table[] = {
        {2.5f, 3.0f, 0.5f},    {-2.5f, -3.0f, 0.5f}, {0.49f, 0.0f, 0.49f}, {-0.5f, -1.0f, 0.5f},
        {1.25f, 1.0f, 0.25f},  {-0.25f, 0.0f, 0.75f}, {3.0f, 3.0f, 0.0f},
        // A negative whole number gives 1: the same place as 0 for a lookup that wraps.
        {-2.0f, -2.0f, 1.0f},
    };
    for (const auto& row : table)
    {
        EXPECT_EQ(NearestInteger(row.x), row.nearest) << row.x;
        EXPECT_FLOAT_EQ(frac(row.x), row.fraction) << row.x;
    }
    const vec3 f = frac(vec3(1.5f, -1.25f, 7.0f));
    EXPECT_FLOAT_EQ(f.x, 0.5f);
    EXPECT_FLOAT_EQ(f.y, 0.75f);
    EXPECT_FLOAT_EQ(f.z, 0.0f);
    // Each component moves a quarter of the way from the first vector to the second, for example
    // 10 + 0.25 * (20 - 10) = 12.5.
    const vec3 l = lerp(vec3(0.0f, 10.0f, -2.0f), vec3(4.0f, 20.0f, 2.0f), 0.25f);
    EXPECT_FLOAT_EQ(l.x, 1.0f);
    EXPECT_FLOAT_EQ(l.y, 12.5f);
    EXPECT_FLOAT_EQ(l.z, -1.0f);
    // The maximum is taken per component, so the result (7, 9) mixes both inputs and equals
    // neither.
    const uint2 m = max(uint2(3u, 9u), uint2(7u, 2u));
    EXPECT_EQ(m.x, 7u);
    EXPECT_EQ(m.y, 9u);
}
