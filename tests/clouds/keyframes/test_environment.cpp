// The sequence container: its keyframers, name, update, new sequence and ownership.
#include "clouds/keyframes/environment.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/base/runtimeerror.h"
#include "platform/sky/binarystream.h"
#include "platform/sky/skykeyframer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <type_traits>

using orvel::clouds::CloudKeyframe;
using orvel::clouds::CloudKeyframer;
using orvel::clouds::Environment;

namespace
{
// Records each block it hands out until it is returned, so a test can tell that everything was
// given back, and to the right interface.
class CountingMemory : public orvel::base::MemoryInterface
{
public:
    void* AllocateTracked(size_t size, size_t, const char*) override
    {
        // malloc may return null for a size of 0; asking for one byte gives such a request a block
        // of its own to use as a map key.
        void* p = std::malloc(size ? size : 1);
        live[p] = size;
        return p;
    }
    void Deallocate(void* p) override
    {
        // A null pointer is ignored, as free does, and must not reach the check below.
        if (!p)
            return;
        // erase returns how many entries it removed: 1 for a live block, 0 for one that is foreign
        // or already freed.
        EXPECT_EQ(live.erase(p), 1u) << "a block this interface did not hand out";
        std::free(p);
    }
    std::map<void*, size_t> live;
};

// An environment without a sky: its factory gives none. (The base constructor still runs the base
// factories, so the sky it made there is taken away and the links made again.)
class SkylessEnvironment : public Environment
{
public:
    SkylessEnvironment() : Environment("skyless", nullptr)
    {
        // The sky must be deleted while the pointer still holds it, then set to null so that the
        // base class does not free it again.
        orvel::clouds::DeleteThroughInterface(skyKeyframer, memoryInterface);
        skyKeyframer = nullptr;
        // The base constructor has finished by now, so a virtual factory call made from here
        // reaches the override below.
        CreateSubObjects();
    }
    orvel::sky::SkyKeyframer* CreateSkyKeyframer(orvel::base::MemoryInterface*, int, int, float) override
    {
        return nullptr;
    }
};

// Runs one update and discards what it prints. Do not call it while another stdout capture is
// open, since GoogleTest allows one at a time.
void QuietUpdate(Environment& env)
{
    testing::internal::CaptureStdout();
    env.Update();
    testing::internal::GetCapturedStdout();
}

class EnvironmentTest : public ::testing::Test
{
protected:
    void SetUp() override { orvel::base::EnableDebugBreaks(false); }
};
} // namespace

// Checked at compile time, so a copyable Environment would stop the build.
static_assert(!std::is_copy_constructible_v<Environment> && !std::is_copy_assignable_v<Environment>);

TEST_F(EnvironmentTest, ConstructionMakesAndLinksThreeKeyframers)
{
    Environment env;
    EXPECT_EQ(env.GetMemoryInterface(), orvel::base::GetDefaultMemoryInterface());
    ASSERT_NE(env.cloudKeyframer, nullptr);
    ASSERT_NE(env.cloud2DKeyframer, nullptr);
    ASSERT_NE(env.skyKeyframer, nullptr);
    // Both cloud layers are of the same class; this flag tells them apart.
    EXPECT_FALSE(env.cloudKeyframer->GetMake2DTextures());
    EXPECT_TRUE(env.cloud2DKeyframer->GetMake2DTextures());
    // The overcast callback is the first cloud layer alone, whereas both layers share the sky's
    // base interface.
    EXPECT_EQ(env.skyKeyframer->GetOvercastCallback(), env.cloudKeyframer);
    EXPECT_EQ(env.cloudKeyframer->GetSkyInterface(), env.skyKeyframer->GetBaseSkyInterface());
    EXPECT_EQ(env.cloud2DKeyframer->GetSkyInterface(), env.skyKeyframer->GetBaseSkyInterface());
    // Without a given name the result is an empty string, not null.
    EXPECT_STREQ(env.GetName(), "");
    EXPECT_EQ(env.GetRealTime(), 0.0);
}

TEST_F(EnvironmentTest, NamesAreKeptWithinSixteenCharacters)
{
    struct Case
    {
        const char* given;
        const char* kept;
    };
    const Case cases[] = {{nullptr, ""},
                          {"", ""},
                          {"storm front", "storm front"},
                          {"exactly16chars!!", "exactly16chars!!"},
                          {"a name that is far too long", "a name that is f"}};
    // The longest name keeps its first 16 characters, ending in the f of "far"; the one with
    // exactly 16 stays whole.
    for (const Case& c : cases)
    {
        Environment env(c.given, nullptr);
        EXPECT_STREQ(env.GetName(), c.kept) << (c.given ? c.given : "(null)");
    }
    // An environment owns the keyframers it points to: a copy would free them twice.
    static_assert(!std::is_copy_constructible_v<Environment> && !std::is_copy_assignable_v<Environment>);
}

TEST_F(EnvironmentTest, KeyframersComeFromAndGoBackToTheMemoryInterface)
{
    // Declared outside the inner block so that it outlives the environment, whose destructor
    // returns its blocks at the closing brace.
    CountingMemory memory;
    {
        Environment env("counted", &memory);
        EXPECT_EQ(env.GetMemoryInterface(), &memory);
        ASSERT_NE(env.cloudKeyframer, nullptr);
        // Keyframes and a storm are added so that the final check also covers memory the layers
        // take after construction.
        env.cloudKeyframer->InsertKeyframe(0.1f);
        env.cloud2DKeyframer->InsertKeyframe(0.2f);
        env.cloudKeyframer->AddStorm(0.0f, 1.0f, vec2(0, 0), 1.0f);
        // At least one block for each of the three keyframers; more are allowed.
        EXPECT_GE(memory.live.size(), 3u);
        QuietUpdate(env);
    }
    EXPECT_TRUE(memory.live.empty());
}

TEST_F(EnvironmentTest, UpdateBringsBothLayersToTheSkyTime)
{
    Environment env;
    // Cloudiness runs from 0.2 to 1.0 over the day, so time 0.25 gives 0.2 + 0.25 x 0.8 = 0.4.
    env.cloudKeyframer->InsertKeyframe(0.0f)->cloudiness = 0.2f;
    env.cloudKeyframer->InsertKeyframe(1.0f)->cloudiness = 1.0f;
    env.cloud2DKeyframer->InsertKeyframe(0.0f);
    // The two layers get different factors, neither equal to 86400, so the check below shows that
    // the update overwrote both.
    env.cloudKeyframer->SetTimeFactor(10.0f);
    env.cloud2DKeyframer->SetTimeFactor(20.0f);
    env.skyKeyframer->SetTime(0.25);
    env.SetRealTime(3.0);
    QuietUpdate(env);
    // The layers are compared with the time the sky itself reports, which allows an exact
    // comparison.
    const float skyTime = env.skyKeyframer->GetBaseSkyInterface()->GetTime();
    EXPECT_EQ(env.cloudKeyframer->GetInterpolatedKeyframe().time, skyTime);
    EXPECT_EQ(env.cloud2DKeyframer->GetInterpolatedKeyframe().time, skyTime);
    EXPECT_NEAR(env.cloudKeyframer->GetInterpolatedKeyframe().cloudiness, 0.4f, 1e-4f);
    for (CloudKeyframer* k : {env.cloudKeyframer, env.cloud2DKeyframer})
    {
        EXPECT_EQ(k->GetTimeFactor(), 86400.0f);
        EXPECT_EQ(k->GetRealTime(), 3.0);
    }
    EXPECT_EQ(env.skyKeyframer->GetRealTime(), 3.0);

    // The step moves the sky from 0.25 to 0.75, where the cloudiness is 0.2 + 0.75 x 0.8 = 0.8.
    env.skyKeyframer->TimeStep(0.5f);
    QuietUpdate(env);
    EXPECT_FLOAT_EQ(env.cloudKeyframer->GetInterpolatedKeyframe().time, 0.75f);
    EXPECT_NEAR(env.cloudKeyframer->GetInterpolatedKeyframe().cloudiness, 0.8f, 1e-4f);
}

TEST_F(EnvironmentTest, HiddenLayerKeepsItsStateButFollowsTheClock)
{
    Environment env;
    env.cloud2DKeyframer->InsertKeyframe(0.0f)->cloudiness = 0.1f;
    env.cloud2DKeyframer->InsertKeyframe(1.0f)->cloudiness = 0.9f;
    env.skyKeyframer->SetTime(0.5);
    QuietUpdate(env);
    // This must be a copy: a reference would show the state after the second update and the
    // comparison would prove nothing.
    const CloudKeyframe before = env.cloud2DKeyframer->GetInterpolatedKeyframe();
    EXPECT_NEAR(before.cloudiness, 0.5f, 1e-4f);

    env.cloud2DKeyframer->SetVisible(false);
    // Set away from 86400 so that the update has to restore it, even on a hidden layer.
    env.cloud2DKeyframer->SetTimeFactor(1.0f);
    env.skyKeyframer->SetTime(0.75);
    env.SetRealTime(8.0);
    QuietUpdate(env);
    const CloudKeyframe& after = env.cloud2DKeyframer->GetInterpolatedKeyframe();
    EXPECT_EQ(after.time, before.time);
    // Had the layer moved to 0.75, this would be 0.7 instead of 0.5.
    EXPECT_EQ(after.cloudiness, before.cloudiness);
    EXPECT_EQ(env.cloud2DKeyframer->GetTimeFactor(), 86400.0f);
    EXPECT_EQ(env.cloud2DKeyframer->GetRealTime(), 8.0);
    EXPECT_FLOAT_EQ(env.cloudKeyframer->GetInterpolatedKeyframe().time, 0.75f); // the other layer moves
}

TEST_F(EnvironmentTest, NewEmptiesBothCloudLayers)
{
    Environment env;
    for (CloudKeyframer* k : {env.cloudKeyframer, env.cloud2DKeyframer})
    {
        k->InsertKeyframe(0.1f);
        k->AddStorm(0.0f, 1.0f, vec2(0, 0), 1.0f);
        // 150 is within the limit of 200, so it is stored as given and differs from the 100
        // expected after New.
        k->SetCloudShadowRange(150.0f);
    }
    CloudKeyframer* const cloud = env.cloudKeyframer;
    env.New();
    EXPECT_EQ(env.cloudKeyframer, cloud); // the same keyframers, started anew
    for (CloudKeyframer* k : {env.cloudKeyframer, env.cloud2DKeyframer})
    {
        EXPECT_EQ(k->GetNumKeyframes(), 0);
        EXPECT_EQ(k->GetNumStorms(), 0);
        EXPECT_EQ(k->GetCloudShadowRange(), 100.0f);
    }
}

TEST_F(EnvironmentTest, ResetReachesBothCloudLayers)
{
    Environment env;
    // The counters are read first because only their growth is checked, not an exact value.
    const int before = env.cloudKeyframer->GetRecalculationCounter();
    const int before2D = env.cloud2DKeyframer->GetRecalculationCounter();
    testing::internal::CaptureStdout();
    env.Reset();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_GT(env.cloudKeyframer->GetRecalculationCounter(), before);
    EXPECT_GT(env.cloud2DKeyframer->GetRecalculationCounter(), before2D);
    EXPECT_NE(out.find("Cloud Keyframer Reset"), std::string::npos);
}

// Without a sky there is no time to bring the clouds to: the cloud layers are left alone.
TEST_F(EnvironmentTest, UpdateWithoutSkySkipsTheClouds)
{
    SkylessEnvironment env;
    ASSERT_EQ(env.skyKeyframer, nullptr);
    ASSERT_NE(env.cloudKeyframer, nullptr);
    env.cloudKeyframer->InsertKeyframe(0.0f);
    // This factor and the time 0.4 below are markers: an update that touched the layer would
    // replace them.
    env.cloudKeyframer->SetTimeFactor(5.0f);
    env.cloudKeyframer->GetInterpolatedKeyframe().time = 0.4f;
    env.SetRealTime(2.0);
    env.Update();
    EXPECT_EQ(env.cloudKeyframer->GetTimeFactor(), 5.0f);
    EXPECT_EQ(env.cloudKeyframer->GetInterpolatedKeyframe().time, 0.4f);
    EXPECT_EQ(env.cloudKeyframer->GetSkyInterface(), nullptr);
    // New and Reset must also cope with the absent sky, and New still empties the cloud layer.
    env.New();
    env.Reset();
    EXPECT_EQ(env.cloudKeyframer->GetNumKeyframes(), 0);
}

// A memory interface that gives nothing: no keyframer can be made, and every operation skips them.
TEST_F(EnvironmentTest, KeyframersThatCannotBeMadeAreAbsent)
{
    struct NoMemory : orvel::base::MemoryInterface
    {
        void* AllocateTracked(size_t, size_t, const char*) override { return nullptr; }
        void Deallocate(void*) override {}
    } memory;
    // All allocations fail, so the three pointers stay null and the calls that follow must pass
    // over them.
    Environment env("starved", &memory);
    EXPECT_EQ(env.cloudKeyframer, nullptr);
    EXPECT_EQ(env.cloud2DKeyframer, nullptr);
    EXPECT_EQ(env.skyKeyframer, nullptr);
    env.SetRealTime(1.0);
    env.Update();
    env.New();
    env.Reset();
    orvel::sky::ChunkInputOutput chunk;
    env.Save(chunk);
    // An empty container is 8 bytes of signature and 4 of count.
    ASSERT_EQ(chunk.GetSize(), 12u);
    // Starting at -1 shows that the 0 came from the saved bytes.
    int32_t count = -1;
    std::memcpy(&count, chunk.GetData() + 8, 4);
    EXPECT_EQ(count, 0);
}

TEST_F(EnvironmentTest, BinaryContainer)
{
    Environment env;
    orvel::sky::ChunkInputOutput chunk;
    env.Save(chunk);
    ASSERT_GE(chunk.GetSize(), 12u);
    // The element type is unsigned because 0xD3 does not fit a signed char.
    const unsigned char signature[8] = {0xD3, 'S', 'E', 'Q', 0x0D, 0x0A, 0x20, 0x0A};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(chunk.GetData()[i], signature[i]) << i;
    int32_t count = 0;
    std::memcpy(&count, chunk.GetData() + 8, 4);
    EXPECT_EQ(count, 3);
    int32_t firstType = -1;
    // The first record follows the 12-byte header and opens with its type number.
    std::memcpy(&firstType, chunk.GetData() + 12, 4);
    EXPECT_EQ(firstType, 1); // the sky first

    // A wrong first byte changes nothing.
    env.cloudKeyframer->SetTimeFactor(7.0f);
    orvel::sky::ChunkInputOutput bad;
    // Only the first signature byte is wrong; the rest matches, so that byte alone must cause the
    // refusal.
    unsigned char bytes[16] = {0x00, 'S', 'E', 'Q', 0x0D, 0x0A, 0x20, 0x0A, 1, 0, 0, 0, 0, 0, 0, 0};
    bad.SetData(bytes, sizeof bytes);
    env.Load(bad);
    // The marker 7 survives, so the signature is checked before the time factor is set.
    EXPECT_EQ(env.cloudKeyframer->GetTimeFactor(), 7.0f);
    // A good container sets the time factor of the cloud layers before their records.
    chunk.SeekRead(0);
    env.Load(chunk);
    EXPECT_EQ(env.cloudKeyframer->GetTimeFactor(), 86400.0f);
}
