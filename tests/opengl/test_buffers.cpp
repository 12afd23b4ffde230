// The typed constant and structured buffers over the platform's buffers: their edge cases, a record and an
// array that reach a shader and come back, and the read-back latency.
#include "gltestfixture.h"
#include "platform/crossplatform/effect.h"
#include "recordlayout.h"
#include <csignal>
#include <cstddef>
#include <functional>
#include <memory>
#include <sstream>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace orvel;
using namespace orvel::crossplatform;
using orvel::test::CaptureWarnings;

namespace
{
// A 320-byte record at register 9, as the cloud renderer's per-frame record is.
struct Record320
{
    // 80 floats of 4 bytes make 320 bytes, exactly 20 rows, so no rounding takes place.
    static constexpr int bindingIndex = 9;
    float values[80];
};

// A record whose size is not a whole number of 16-byte rows.
struct Record308
{
    static constexpr int bindingIndex = 8;
    // 77 floats make 308 bytes, which is 19 full rows and a quarter of another.
    float values[77];
};

// Mirrors the std140 block of the same name: multiplier at byte 0, counts at 16 and bias at 32.
// The record is 36 bytes long, which takes 48 in whole rows. Moving a member here needs the same
// change in the shader.
struct TestConstants
{
    static constexpr int bindingIndex = 5;
    float multiplier[4];
    int counts[4];
    float bias;
};

struct Vec4
{
    float x, y, z, w;
};

// One element of the result array: 16 bytes of position, then four 4-byte values. The pad fills
// the last row, so consecutive elements lie 32 bytes apart in C++ and in a shader array aligned to
// vec4.
struct Result
{
    Vec4 position;
    int valid;
    float density, light, pad;
};
static_assert(sizeof(Result) == 32);

class BufferTest : public orvel::test::GLTest
{
};

TEST_F(BufferTest, ANewConstantBufferReadsZeroBytesWithItsSizeAndRegister)
{
    ConstantBuffer<Record320> cb;
    EXPECT_EQ(cb.GetSize(), 320);
    EXPECT_EQ(cb.GetIndex(), 9);
    const unsigned char* bytes = static_cast<const unsigned char*>(cb.GetAddr());
    for (int i = 0; i < 320; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(cb.GetPlatformConstantBuffer(), nullptr);
    EXPECT_EQ(cb.GetName(), "");
}

TEST_F(BufferTest, ConstantStorageIsRoundedUpToWholeRows)
{
    ConstantBuffer<Record308> cb;
    cb.RestoreDeviceObjects(platform);
    ASSERT_NE(cb.GetPlatformConstantBuffer(), nullptr);
    auto* p = static_cast<opengl::PlatformConstantBuffer*>(cb.GetPlatformConstantBuffer());
    EXPECT_EQ(p->GetAllocatedSize(), 320u);
    GLint64 size = 0;
    // Asks GL for the real size of the storage, so the check does not rest on the class's own
    // figure alone.
    glGetNamedBufferParameteri64v(p->GetGLBuffer(), GL_BUFFER_SIZE, &size);
    EXPECT_EQ(size, 320);
}

// Linking too early still records the name, but leaves both sides unlinked. The expected text
// includes the header's line number, so shifting that assertion in effect.h means updating this
// string.
TEST_F(BufferTest, LinkBeforeRestoreAssertsSetsTheNameAndLinksNothing)
{
    std::unique_ptr<Effect> e(platform->CreateEffect("test_compute"));
    ASSERT_NE(e, nullptr);
    ConstantBuffer<TestConstants> cb;
    CaptureWarnings w;
    cb.LinkToEffect(e.get(), "TestConstants");
    std::string text = w.Text();
    EXPECT_EQ(text,
              "platform/crossplatform/effect.h(520): warning B0001: ORVEL_ASSERT failed on: platformConstantBuffer!=nullptr\n");
    EXPECT_EQ(cb.GetName(), "TestConstants");
    EXPECT_FALSE(cb.IsLinkedToEffect(e.get()));
    EXPECT_FALSE(e->IsLinkedToConstantBuffer(&cb)) << "nothing was called on the effect";

    cb.RestoreDeviceObjects(platform);
    CaptureWarnings quiet;
    // The first capture ended at its Text() call, so std::cerr is free to be captured again here.
    cb.LinkToEffect(e.get(), "TestConstants");
    EXPECT_EQ(quiet.Text(), "");
    EXPECT_TRUE(cb.IsLinkedToEffect(e.get()));
    EXPECT_TRUE(e->IsLinkedToConstantBuffer(&cb));
}

TEST_F(BufferTest, ASecondLinkToTheSameLiveEffectDoesNothing)
{
    std::unique_ptr<Effect> e(platform->CreateEffect("test_compute"));
    ASSERT_NE(e, nullptr);
    ConstantBuffer<TestConstants> cb;
    cb.RestoreDeviceObjects(platform);
    cb.LinkToEffect(e.get(), "TestConstants");
    ASSERT_TRUE(cb.IsLinkedToEffect(e.get()));
    // Rename through a second link: had it linked again, the name would change.
    cb.LinkToEffect(e.get(), "Other");
    EXPECT_EQ(cb.GetName(), "TestConstants");
    EXPECT_EQ(cb.GetLinkedEffects().size(), 1u);
}

TEST_F(BufferTest, AReloadedEffectThatHoldsNoLinkIsLinkedAgain)
{
    ConstantBuffer<TestConstants> cb;
    cb.RestoreDeviceObjects(platform);
    std::unique_ptr<Effect> first(platform->CreateEffect("test_compute"));
    cb.LinkToEffect(first.get(), "TestConstants");
    // The effect forgets its links (as a reloaded effect at the same address would hold none).
    Effect* raw = first.get();
    first.reset();
    std::unique_ptr<Effect> second(platform->CreateEffect("test_compute"));
    // The new effect may occupy the address the first one had. A check by address alone could then
    // report a link that this effect does not hold.
    EXPECT_FALSE(cb.IsLinkedToEffect(second.get()));
    cb.LinkToEffect(second.get(), "TestConstants");
    EXPECT_TRUE(cb.IsLinkedToEffect(second.get()));
    EXPECT_TRUE(second->IsLinkedToConstantBuffer(&cb));
    (void)raw;
}

TEST_F(BufferTest, RestoringWithANullPlatformReleasesTheBufferAndLinksAndCreatesNone)
{
    std::unique_ptr<Effect> e(platform->CreateEffect("test_compute"));
    ConstantBuffer<TestConstants> cb;
    cb.RestoreDeviceObjects(platform);
    cb.LinkToEffect(e.get(), "TestConstants");
    cb.bias = 2.5f;
    // A null platform acts as a release here. StructuredBuffer treats the same call differently
    // and keeps what it has, as a later test shows.
    cb.RestoreDeviceObjects(nullptr);
    EXPECT_EQ(cb.GetPlatformConstantBuffer(), nullptr);
    EXPECT_TRUE(cb.GetLinkedEffects().empty());
    EXPECT_FALSE(cb.IsLinkedToEffect(e.get()));
    EXPECT_EQ(cb.bias, 2.5f) << "the record keeps its values";
    EXPECT_FALSE(cb.IsLinkedToEffect(nullptr));
}

TEST_F(BufferTest, ACopyOwnsNoPlatformBufferOfTheOriginal)
{
    ConstantBuffer<TestConstants> a;
    a.RestoreDeviceObjects(platform);
    a.bias = 4.0f;
    {
        ConstantBuffer<TestConstants> b(a);
        EXPECT_EQ(b.bias, 4.0f);
        // Only the record's values are copied. Sharing the platform buffer would let b's
        // destructor delete it while a still uses it.
        EXPECT_EQ(b.GetPlatformConstantBuffer(), nullptr);
        ConstantBuffer<TestConstants> c;
        c.RestoreDeviceObjects(platform);
        // Here the target already has a buffer of its own, so assignment must not replace it with
        // a's.
        c = a;
        EXPECT_NE(c.GetPlatformConstantBuffer(), a.GetPlatformConstantBuffer());
    } // b and c go away; a's buffer must survive
    ASSERT_NE(a.GetPlatformConstantBuffer(), nullptr);
    // The pointer being set is not enough: GL must still know the name after the copies are
    // destroyed.
    EXPECT_TRUE(glIsBuffer(static_cast<opengl::PlatformConstantBuffer*>(a.GetPlatformConstantBuffer())->GetGLBuffer()));
}

TEST_F(BufferTest, StructuredRestoreWithANullPlatformKeepsCountAndBuffer)
{
    StructuredBuffer<Vec4> sb;
    sb.RestoreDeviceObjects(platform, 3, false, true);
    PlatformStructuredBuffer* before = sb.GetPlatformStructuredBuffer();
    // The count of 10 must be ignored along with the null platform, leaving 3 elements in the same
    // buffer. Only the explicit invalidation below clears both.
    sb.RestoreDeviceObjects(nullptr, 10, false, true);
    EXPECT_EQ(sb.GetCount(), 3);
    EXPECT_EQ(sb.GetPlatformStructuredBuffer(), before);
    sb.InvalidateDeviceObjects();
    EXPECT_EQ(sb.GetCount(), 0);
    EXPECT_EQ(sb.GetPlatformStructuredBuffer(), nullptr);
}

TEST_F(BufferTest, EveryOperationOnAnUnrestoredStructuredBufferWarnsAtItsLine)
{
    StructuredBuffer<Result> sb;
    std::unique_ptr<Effect> e(platform->CreateEffect("test_compute"));
    struct Case
    {
        // Line in effect.h where the operation issues its warning. Edits above that point in the
        // header shift these numbers.
        int line;
        std::function<void()> call;
    };
    const Case cases[] = {
        {637, [&] { EXPECT_EQ(sb.GetBuffer(Context()), nullptr); }},
        {646, [&] { EXPECT_EQ(sb.MapReadBuffer(Context()), nullptr); }},
        {655, [&] { sb.UnmapReadBuffer(Context()); }},
        {664, [&] { sb.CopyToReadBuffer(Context()); }},
        {700, [&] { sb.Apply(Context(), e.get(), "queryResults"); }},
        {709, [&] { sb.ApplyForWriting(Context(), e.get(), "queryResults"); }},
    };
    for (const Case& c : cases)
        for (int repeat = 0; repeat < 2; ++repeat) // printed every time, not only once
        {
            // A fresh capture for each call lets the comparison demand exactly one message,
            // including on the repeat.
            CaptureWarnings w;
            c.call();
            EXPECT_EQ(w.Text(), "platform/crossplatform/effect.h(" + std::to_string(c.line) +
                                    "): warning B0001: Null Platform structured buffer pointer.\n");
        }
}

// Element types used only by the break test below, so that no other test has set their break-once flags.
struct BreakProbeA
{
    float value;
};
struct BreakProbeB
{
    float value[4];
};

// Runs `body` in a child process that this process traces, as a debugger would, with debug breaks
// allowed, and returns how often the child broke into the "debugger" (SIGTRAP); -1 when this machine
// does not let a process be traced.
int CountDebugBreaks(const std::function<void()>& body)
{
    // fork copies unwritten stream buffers, so pending output could otherwise be printed by both
    // processes.
    std::cout.flush();
    std::cerr.flush();
    pid_t child = fork();
    if (child == 0)
    {
        // Exit status 3 tells the parent that tracing is refused, as distinct from a failure
        // inside the body.
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(3);
        std::ostringstream quiet;
        std::cerr.rdbuf(quiet.rdbuf());
        // Affects only the child's memory, so the parent keeps breaks turned off. Break-once flags
        // set by the body vanish with the child too, which keeps the cases independent of one
        // another.
        base::EnableDebugBreaks(true);
        body();
        _exit(0); // no destructors or exit handlers: the GL objects belong to the parent
    }
    if (child < 0)
        return -1;
    int breaks = 0, status = 0;
    // For a traced child waitpid returns at each signal stop as well as at the end, so the loop
    // runs once per stop.
    while (waitpid(child, &status, 0) == child)
    {
        if (WIFSTOPPED(status))
        {
            int signal = WSTOPSIG(status);
            if (signal == SIGTRAP)
                ++breaks;
            // Passing 0 swallows the SIGTRAP and lets the child carry on to its next break. Other
            // signals are delivered, so a real crash still ends it.
            ptrace(PTRACE_CONT, child, nullptr, signal == SIGTRAP ? 0 : signal);
            continue;
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            return breaks;
        if (WIFEXITED(status) && WEXITSTATUS(status) == 3)
            return -1;
        // A crash or an unexpected exit code ends here. The -2 returned matches no expected count,
        // so the caller's comparison fails as well.
        ADD_FAILURE() << "the traced child ended with status " << status;
        return -2;
    }
    return -2;
}

TEST_F(BufferTest, NullBufferWarningsBreakOncePerOperationAndTypeWhileTheAssertionBreaksEveryTime)
{
    std::unique_ptr<Effect> e(platform->CreateEffect("test_compute"));
    ASSERT_NE(e, nullptr);
    struct Case
    {
        const char* what;
        std::function<void()> body;
        // Number of SIGTRAP stops expected from the body.
        int breaks;
    };
    const Case cases[] = {
        {"MapReadBuffer twice on one type",
         [&] {
             StructuredBuffer<BreakProbeA> sb;
             sb.MapReadBuffer(Context());
             sb.MapReadBuffer(Context());
         },
         1},
        {"two operations on one type",
         [&] {
             // The first MapReadBuffer and the first GetBuffer break, and the repeats stay quiet:
             // 2 in total.
             StructuredBuffer<BreakProbeA> sb;
             sb.MapReadBuffer(Context());
             sb.GetBuffer(Context());
             sb.GetBuffer(Context());
             sb.MapReadBuffer(Context());
         },
         2},
        {"one operation on two types",
         [&] {
             // The flag belongs to the operation and element type together, so a and b break once
             // each and the second call on a does not.
             StructuredBuffer<BreakProbeA> a;
             StructuredBuffer<BreakProbeB> b;
             a.CopyToReadBuffer(Context());
             b.CopyToReadBuffer(Context());
             a.CopyToReadBuffer(Context());
         },
         2},
        {"two buffers of one type share the flag",
         [&] {
             StructuredBuffer<BreakProbeB> a, b;
             // Two separate objects, yet the second is silent because the flag is not kept per
             // buffer.
             a.Apply(Context(), e.get(), "queryInputs");
             b.Apply(Context(), e.get(), "queryInputs");
         },
         1},
        {"the link assertion, twice",
         [&] {
             ConstantBuffer<TestConstants> cb;
             // The failed link leaves no link behind, so the second call reaches the assertion
             // again, and that one has no break-once flag.
             cb.LinkToEffect(e.get(), "TestConstants");
             cb.LinkToEffect(e.get(), "TestConstants");
         },
         2},
        {"breaks not allowed",
         [&] {
             // Runs in the child after breaks were enabled there, and turns them off again, so
             // neither the warning nor the assertion stops it.
             base::EnableDebugBreaks(false);
             StructuredBuffer<BreakProbeA> sb;
             sb.UnmapReadBuffer(Context());
             ConstantBuffer<TestConstants> cb;
             cb.LinkToEffect(e.get(), "TestConstants");
         },
         0},
    };
    for (const Case& c : cases)
    {
        int breaks = CountDebugBreaks(c.body);
        // Tracing may be forbidden, for example in a container, and that says nothing about the
        // buffers, so the test is skipped rather than failed.
        if (breaks == -1)
            GTEST_SKIP() << "this machine does not allow tracing a child process";
        EXPECT_EQ(breaks, c.breaks) << c.what;
    }
}

TEST_F(BufferTest, AConstantRecordAndAStructuredArrayReachTheShaderAndComeBack)
{
    std::unique_ptr<Effect> e(platform->CreateEffect("test_compute"));
    ASSERT_NE(e, nullptr);
    ConstantBuffer<TestConstants> constants;
    constants.RestoreDeviceObjects(platform);
    constants.LinkToEffect(e.get(), "TestConstants");
    // Four different factors, so swapped or shifted components would show in the results.
    constants.multiplier[0] = 2.0f;
    constants.multiplier[1] = 3.0f;
    constants.multiplier[2] = 4.0f;
    constants.multiplier[3] = 5.0f;
    constants.counts[0] = 40;
    constants.bias = 0.125f;

    const int N = 5;
    StructuredBuffer<Vec4> inputs;
    StructuredBuffer<Result> results;
    inputs.RestoreDeviceObjects(platform, N, false, true);
    results.RestoreDeviceObjects(platform, N, true, true);
    Vec4* in = inputs.GetBuffer(Context());
    ASSERT_NE(in, nullptr);
    for (int i = 0; i < N; ++i)
        in[i] = Vec4{(float)i, 1.0f, -1.0f, 0.5f};

    // The constants and both buffers are attached to the effect before its Apply, and the dispatch
    // follows while it is still applied.
    e->SetConstantBuffer(Context(), &constants);
    inputs.Apply(Context(), e.get(), "queryInputs");
    results.ApplyForWriting(Context(), e.get(), "queryResults");
    e->Apply(Context(), e->GetTechniqueByName("records"), 0);
    platform->DispatchCompute(Context(), N, 1, 1);
    e->Unapply(Context());
    e->UnbindTextures(Context());
    results.CopyToReadBuffer(Context());
    // Reading back does not wait for the GPU, and a first copy has no earlier one to fall back on.
    // Finishing here makes sure the copy is ready to map.
    glFinish();
    const Result* r = results.MapReadBuffer(Context());
    ASSERT_NE(r, nullptr);
    for (int i = 0; i < N; ++i)
    {
        // Input i is (i, 1, -1, 0.5). Multiplied by (2, 3, 4, 5) it gives (2i, 3, -4, 2.5), so i =
        // 3 yields x = 6.
        EXPECT_EQ(r[i].position.x, 2.0f * i);
        EXPECT_EQ(r[i].position.y, 3.0f);
        EXPECT_EQ(r[i].position.z, -4.0f);
        EXPECT_EQ(r[i].position.w, 2.5f);
        // The first count plus the index, so results run from 40 to 44 and an element written to
        // the wrong slot is noticed.
        EXPECT_EQ(r[i].valid, 40 + i);
        EXPECT_EQ(r[i].density, 0.125f);
        EXPECT_EQ(r[i].light, (float)i);
    }
    results.UnmapReadBuffer(Context());
}

TEST_F(BufferTest, ReadBackGivesNothingUntilACopyAndThenAnEarlierCopyWithoutWaiting)
{
    StructuredBuffer<Vec4> sb;
    Vec4 initial[2] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    sb.RestoreDeviceObjects(platform, 2, true, true, initial);
    // Initial data alone does not count as a copy: the read side stays empty until
    // CopyToReadBuffer is called.
    EXPECT_EQ(sb.MapReadBuffer(Context()), nullptr) << "no copy yet";
    sb.UnmapReadBuffer(Context());

    sb.CopyToReadBuffer(Context());
    glFinish(); // the GPU is done: the copy is complete
    const Vec4* first = sb.MapReadBuffer(Context());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first[1].w, 8.0f);
    sb.UnmapReadBuffer(Context());

    // New contents, copied but not yet finished by the GPU: a read gives this copy or the earlier one,
    // never nothing and never a wait.
    Vec4 next[2] = {{9, 9, 9, 9}, {10, 10, 10, 10}};
    sb.GetPlatformStructuredBuffer()->SetData(Context(), next);
    sb.CopyToReadBuffer(Context());
    const Vec4* now = sb.MapReadBuffer(Context());
    ASSERT_NE(now, nullptr);
    // Either copy is acceptable because the GPU's progress is unknown at this point: 8 comes from
    // the initial data, 10 from the new.
    EXPECT_TRUE(now[1].w == 8.0f || now[1].w == 10.0f);
    sb.UnmapReadBuffer(Context());
    glFinish();
    const Vec4* later = sb.MapReadBuffer(Context());
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later[1].w, 10.0f) << "the newest completed copy wins";
    sb.UnmapReadBuffer(Context());

    // A restore forgets every copy.
    sb.RestoreDeviceObjects(platform, 2, true, true);
    // The buffer has the same size as before, but old copies must not show through as if they were
    // its contents.
    EXPECT_EQ(sb.MapReadBuffer(Context()), nullptr);
    sb.UnmapReadBuffer(Context());
}

TEST_F(BufferTest, QueryResultsArriveTwoFramesAfterRegistration)
{
    // The frame pattern of the GPU queries: read back (last frame's copy), then dispatch and copy.
    std::unique_ptr<Effect> e(platform->CreateEffect("test_compute"));
    ASSERT_NE(e, nullptr);
    ConstantBuffer<TestConstants> constants;
    constants.RestoreDeviceObjects(platform);
    constants.LinkToEffect(e.get(), "TestConstants");
    constants.multiplier[0] = constants.multiplier[1] = constants.multiplier[2] = constants.multiplier[3] = 1.0f;
    StructuredBuffer<Vec4> inputs;
    StructuredBuffer<Result> results;
    inputs.RestoreDeviceObjects(platform, 1, false, true);
    results.RestoreDeviceObjects(platform, 1, true, true);
    // Records only whether a pointer came back in each frame, not the valid field of the result.
    std::vector<int> validByFrame;
    for (int frame = 0; frame < 3; ++frame)
    {
        // Reading comes before this frame's dispatch, so it can only see copies made in earlier
        // frames.
        const Result* r = results.MapReadBuffer(Context());
        validByFrame.push_back(r ? 1 : 0);
        results.UnmapReadBuffer(Context());
        inputs.GetBuffer(Context())[0] = Vec4{1, 2, 3, 4};
        e->SetConstantBuffer(Context(), &constants);
        inputs.Apply(Context(), e.get(), "queryInputs");
        results.ApplyForWriting(Context(), e.get(), "queryResults");
        e->Apply(Context(), e->GetTechniqueByName("records"), 0);
        platform->DispatchCompute(Context(), 1, 1, 1);
        e->Unapply(Context());
        results.CopyToReadBuffer(Context());
        glFinish(); // end of frame: the GPU catches up
    }
    // Frame 0 has no copy to read. Frames 1 and 2 each find the one made at the end of the frame
    // before, which glFinish has completed.
    EXPECT_EQ(validByFrame, (std::vector<int>{0, 1, 1}));
}

TEST_F(BufferTest, TheRecordLayoutCheckFindsAMisplacedMember)
{
    auto layout = orvel::test::GetBlockLayout(
        "layout(std140) uniform TestConstants { vec4 multiplier; ivec4 counts; float bias; };", "TestConstants");
    // The record's 36 bytes are rounded to 48 before the size is compared.
    EXPECT_TRUE(orvel::test::MatchesRecord(layout, sizeof(TestConstants),
                                           {{"multiplier", offsetof(TestConstants, multiplier)},
                                            {"counts", offsetof(TestConstants, counts)},
                                            {"bias", offsetof(TestConstants, bias)}}));
    // A vec3 followed by a vec3 does not pack as two float[3] do: the check must say so.
    struct Packed
    {
        float a[3];
        float b[3];
    };
    auto vec3s = orvel::test::GetBlockLayout("layout(std140) uniform P { vec3 a; vec3 b; };", "P");
    // std140 aligns a vec3 to 16 bytes, so b sits at 16 in the block but at 12 in the struct. The
    // sizes agree once 24 is rounded up to 32, so only the offset reveals the difference.
    EXPECT_FALSE(orvel::test::MatchesRecord(vec3s, sizeof(Packed), {{"a", offsetof(Packed, a)}, {"b", offsetof(Packed, b)}}));
    // Storage blocks are read too, and a block that does not compile says why.
    auto storage = orvel::test::GetBlockLayout("layout(std430) buffer S { float x; vec2 y; };", "S");
    EXPECT_TRUE(storage.valid) << storage.error;
    // A vec2 is aligned to 8 bytes, which leaves a 4-byte gap after x.
    EXPECT_EQ(storage.offsets["y"], 8);
    auto broken = orvel::test::GetBlockLayout("layout(std140) uniform B { nonsense x; };", "B");
    EXPECT_FALSE(broken.valid);
    // Even with no members listed, an invalid layout must not pass.
    EXPECT_FALSE(orvel::test::MatchesRecord(broken, 4, {}));
}
} // namespace

// An indirect dispatch takes its group counts from a buffer, at an offset; without a buffer, or with
// counts that do not fit in it, nothing runs.
TEST_F(BufferTest, AnIndirectDispatchRunsTheGroupCountsItsBufferHolds)
{
    std::unique_ptr<Effect> e(platform->CreateEffect("test_compute"));
    ASSERT_NE(e, nullptr);
    ConstantBuffer<TestConstants> constants;
    constants.RestoreDeviceObjects(platform);
    constants.LinkToEffect(e.get(), "TestConstants");
    constants.multiplier[0] = constants.multiplier[1] = constants.multiplier[2] = constants.multiplier[3] = 1.0f;
    // A base of 100 keeps written results apart from untouched ones, which are expected to read 0.
    constants.counts[0] = 100;
    const int N = 8;
    StructuredBuffer<Vec4> inputs;
    inputs.RestoreDeviceObjects(platform, N, false, true);
    for (int i = 0; i < N; ++i)
        inputs.GetBuffer(Context())[i] = Vec4{float(i), 0.0f, 0.0f, 0.0f};
    // Two sets of counts: (9, 1, 1) would run past the inputs; (3, 1, 1) at byte 16; and a (0, 1, 1).
    struct Counts
    {
        unsigned x, y, z, pad;
    };
    StructuredBuffer<Counts> args;
    // Three sets of 16 bytes make a 48-byte buffer. An indirect dispatch reads 12 bytes from its
    // offset, leaving the pad unread.
    Counts initial[3] = {{9, 1, 1, 0}, {3, 1, 1, 0}, {0, 1, 1, 0}};
    args.RestoreDeviceObjects(platform, 3, true, false, initial);
    struct Row
    {
        PlatformStructuredBuffer* buffer;
        int offset;
        int ran;       // results written
        bool warning;  // the call is reported
    };
    // Offset 16 selects the set with 3 groups. At 40 the 12 bytes would end at 52, past the
    // buffer's 48, and 2 is not a multiple of 4, so both are reported. A null buffer and the zero
    // count at 32 run nothing and stay silent.
    for (const Row& row : {Row{args.GetPlatformStructuredBuffer(), 16, 3, false}, Row{nullptr, 0, 0, false},
                           Row{args.GetPlatformStructuredBuffer(), 40, 0, true},
                           Row{args.GetPlatformStructuredBuffer(), 2, 0, true},
                           Row{args.GetPlatformStructuredBuffer(), 32, 0, false}})
    {
        // A new buffer for each row, so results written by an earlier dispatch cannot be mistaken
        // for this one's.
        StructuredBuffer<Result> results;
        results.RestoreDeviceObjects(platform, N, true, true);
        e->SetConstantBuffer(Context(), &constants);
        inputs.Apply(Context(), e.get(), "queryInputs");
        results.ApplyForWriting(Context(), e.get(), "queryResults");
        e->Apply(Context(), e->GetTechniqueByName("records"), 0);
        CaptureWarnings w;
        platform->DispatchComputeIndirect(Context(), row.buffer, row.offset);
        // The first Text() call ends the capture, and the one in the message returns the same
        // string again.
        EXPECT_EQ(!w.Text().empty(), row.warning) << "offset " << row.offset << ": " << w.Text();
        e->Unapply(Context());
        e->UnbindTextures(Context());
        // Copied even when nothing ran, so that the map below returns a pointer and the untouched
        // elements can be checked.
        results.CopyToReadBuffer(Context());
        glFinish();
        const Result* r = results.MapReadBuffer(Context());
        ASSERT_NE(r, nullptr);
        // Looks at all 8 elements: with 3 groups the first three hold 100, 101 and 102 and the
        // other five stay 0, so running too many groups fails as surely as running too few.
        for (int i = 0; i < N; ++i)
            EXPECT_EQ(r[i].valid, i < row.ran ? 100 + i : 0) << "offset " << row.offset << ", result " << i;
        results.UnmapReadBuffer(Context());
    }
}
