// Sequence loads that run out of memory: whichever allocation fails, the load fails as a whole and
// leaves the environment as it was, byte for byte, and keeps nothing it allocated.
#include "countingmemory.h"
#include "fixtures/sequencefixture.h"
#include "platform/math/noise3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace sequencefixture;

namespace
{
class SequenceMemory : public ::testing::Test
{
protected:
    void SetUp() override { orvel::base::EnableDebugBreaks(false); }
};

// Reads the grid size from the noise object itself, so the tests can check the table as well as
// the saved settings. The result is 0 when there is no noise object or it is of another type,
// since the dynamic_cast then gives null.
unsigned NoiseTableSize(CloudKeyframer& k)
{
    auto* noise = dynamic_cast<orvel::math::Noise3D*>(k.GetCloudInterface()->GetNoiseInterface());
    return noise ? noise->GetGridSize() : 0;
}
} // namespace

// For both formats and two starting points (a new environment, whose noise resolution differs from
// the sequence's, and another rich sequence), the load is run once to count its allocations and
// then once for every N with the N-th allocation failing.
TEST_F(SequenceMemory, EveryFailingAllocationOfALoadChangesNothing)
{
    Environment source;
    FillSequence(source, 3);
    // 16 differs from the resolution of both starting points, so each load has to replace the
    // noise table and cannot pass by leaving it alone.
    source.cloudKeyframer->SetInt("NoiseResolution", 16);
    const Bytes binary = SaveBinary(source);
    const std::string text = SaveText(source);

    struct Format
    {
        const char* name;
        std::function<bool(Environment&)> load;
    };
    // The loaders hold binary and text by reference, so both must outlive this table.
    const Format formats[] = {
        {"binary", [&](Environment& env) { return LoadBinary(env, binary); }},
        {"text", [&](Environment& env) { return LoadText(env, text); }},
    };
    struct Start
    {
        const char* name;
        std::function<void(Environment&)> fill;
    };
    const Start starts[] = {
        {"a new environment", [](Environment&) {}},
        {"another sequence",
         [](Environment& env)
         {
             // This start has contents and a resolution of its own, so a half-applied load would
             // show against the state recorded before it.
             FillSequence(env, 1);
             env.cloudKeyframer->SetInt("NoiseResolution", 4);
             env.cloudKeyframer->GetKeyframe(0)->SetFloat("cloudiness", 0.125f);
         }},
    };
    for (const Format& format : formats)
        for (const Start& start : starts)
        {
            SCOPED_TRACE(std::string(format.name) + " load into " + start.name);
            size_t total = 0;
            {
                // Declared before the environment so that it is destroyed after it: the
                // environment gives its memory back in its destructor.
                CountingMemory memory;
                Environment env(&memory);
                start.fill(env);
                // Drops the tags left by building and filling the environment, so that the tags
                // present after the load are those of the load alone.
                memory.tags.clear();
                CerrCapture quiet;
                ASSERT_TRUE(format.load(env));
                total = memory.tags.size();
                // The noise table is made before anything changes, like the rest.
                if (std::string(start.name) == "a new environment")
                {
                    EXPECT_NE(std::find(memory.tags.begin(), memory.tags.end(), "Noise3D table"), memory.tags.end());
                }
                EXPECT_EQ(NoiseTableSize(*env.cloudKeyframer), 16u);
            }
            // Guards against a count that saw nothing: with a total of 0 the loop below would run
            // once, refuse nothing and pass.
            ASSERT_GT(total, 10u);
            // The last pass goes one beyond the count. With a total of 12, passes 1 to 12 each
            // refuse one allocation and pass 13 refuses none, which shows that the same set-up
            // does load and that the count was complete.
            for (size_t n = 1; n <= total + 1; ++n)
            {
                CountingMemory memory;
                {
                    Environment env(&memory);
                    start.fill(env);
                    // The state is recorded before the tags are cleared and failAt is set, so that
                    // neither the count nor the failure can fall on these saves.
                    const Bytes before = SaveBinary(env);
                    const std::string beforeText = SaveText(env);
                    const unsigned noiseBefore = NoiseTableSize(*env.cloudKeyframer);
                    const size_t live = memory.live.size();
                    memory.tags.clear();
                    memory.failAt = int(n);
                    CerrCapture warnings;
                    const bool loaded = format.load(env);
                    // 0 refuses nothing. It is set before the saves and the destructor below,
                    // which must not meet the failure meant for the load.
                    memory.failAt = 0;
                    if (n <= total)
                    {
                        // N counts from 1, so the tag of the refused allocation is at n - 1.
                        ASSERT_FALSE(loaded) << "allocation " << n << " of " << total << " (" << memory.tags[n - 1]
                                             << ") failed and the load still succeeded";
                        EXPECT_EQ(SaveBinary(env), before) << "allocation " << n << ": " << memory.tags[n - 1];
                        EXPECT_EQ(SaveText(env), beforeText) << "allocation " << n;
                        EXPECT_EQ(NoiseTableSize(*env.cloudKeyframer), noiseBefore) << "allocation " << n;
                        // An equal count means that whatever the load had obtained before the
                        // refusal was given back.
                        EXPECT_EQ(memory.live.size(), live) << "allocation " << n << ": memory of the failed load kept";
                        EXPECT_NE(warnings.str().find("out of memory"), std::string::npos)
                            << "allocation " << n << ": " << warnings.str();
                    }
                    else
                    {
                        ASSERT_TRUE(loaded);
                        // Both formats are held to the binary bytes, so a text load must restore
                        // all that the binary sequence carries.
                        EXPECT_EQ(SaveBinary(env), binary);
                    }
                }
                // Checked once the inner block has destroyed the environment, so a block still
                // live here has leaked.
                EXPECT_TRUE(memory.live.empty());
                EXPECT_TRUE(memory.strays.empty());
            }
        }
}

// The keyframers load on their own by the same rule.
TEST_F(SequenceMemory, AKeyframerLoadThatRunsOutOfMemoryChangesNothing)
{
    Environment source;
    FillSequence(source, 2);
    // The binary record and the parsed text are made once and read again by every pass below.
    orvel::sky::ChunkInputOutput record;
    source.cloudKeyframer->Save(record);
    orvel::crossplatform::TextFileOutput textOut;
    source.cloudKeyframer->SaveToText(textOut, true);
    orvel::crossplatform::TextFileInput textIn;
    ASSERT_TRUE(textIn.LoadFromText(textOut.getText()));

    for (bool binary : {true, false})
    {
        SCOPED_TRACE(binary ? "binary" : "text");
        size_t total = 0;
        // While total is 0 a pass only counts; the later ones refuse allocations 1 to total. A
        // total of 5 makes six passes.
        for (size_t n = 1; total == 0 || n <= total; ++n)
        {
            CountingMemory memory;
            Environment env(&memory);
            CloudKeyframer& k = *env.cloudKeyframer;
            // Inserted while failAt is still 0, so the returned pointer can be used at once.
            k.InsertKeyframe(0.5f)->cloudiness = 0.2f;
            const Bytes before = SaveBinary(env);
            memory.tags.clear();
            memory.failAt = total == 0 ? 0 : int(n);
            CerrCapture quiet;
            if (binary)
            {
                // An earlier pass has already read the shared record, so reading must start again
                // from the front.
                record.SeekRead(0);
                k.Load(record);
            }
            else
                k.LoadFromText(textIn);
            memory.failAt = 0;
            if (total == 0)
            {
                total = memory.tags.size();
                // This also ends the test on a count of 0, which would otherwise repeat the
                // counting pass without end.
                ASSERT_GT(total, 3u);
                // The loop's increment turns this into 1, so the refusals start with the first
                // allocation.
                n = 0;
                continue;
            }
            EXPECT_EQ(SaveBinary(env), before) << "allocation " << n << ": " << memory.tags[n - 1];
        }
    }
}
