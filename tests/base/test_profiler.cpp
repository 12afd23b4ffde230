/*
 * Drives profilers through small hand-made frames and checks the registry that maps a thread id to
 * its profiler. Scopes open and close between StartFrame and EndFrame, and the results are read
 * once the frame has ended. The registry is shared by all threads, so the tests clear their
 * entries or let the profiler's destructor do it.
 */
#include "platform/base/profilinginterface.h"

#include <gtest/gtest.h>
#include <thread>

using orvel::base::DefaultProfiler;

TEST(DefaultProfiler, NestedScopesAreReportedByPath)
{
    DefaultProfiler p;
    p.StartFrame();
    p.Begin("Render");
    p.Begin("Sky");
    p.End();
    p.Begin("Sky");
    p.End();
    p.Begin("Clouds");
    p.Begin("Low-Res");
    p.End();
    p.End();
    p.End();
    p.EndFrame();

    const auto& r = p.GetResults();
    // Five Begin calls give four entries: the two Sky scopes have the same path and merge into one
    // with two calls. A parent comes before its children.
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].name, "Render");
    EXPECT_EQ(r[0].level, 0);
    EXPECT_EQ(r[1].name, "Render.Sky");
    EXPECT_EQ(r[1].calls, 2);
    EXPECT_EQ(r[3].name, "Render.Clouds.Low-Res");
    EXPECT_EQ(r[3].level, 2);
    EXPECT_GE(p.GetTime("Render"), p.GetTime("Render.Clouds"));
    // An unknown path gives -1, which no measured time can be mistaken for.
    EXPECT_EQ(p.GetTime("Nothing"), -1.0);
    EXPECT_EQ(p.GetMismatchCount(), 0);
    EXPECT_NE(p.GetDebugText(0).find("  Sky "), std::string::npos);
    EXPECT_NE(p.GetDebugText(1).find("<br/>"), std::string::npos);
}

TEST(DefaultProfiler, MaxLevelStopsDeeperScopes)
{
    DefaultProfiler p;
    // With a limit of 1 only level 0 is recorded: A is kept and B is dropped. The End calls must
    // still pair up, so B's End must not close A.
    p.SetMaxLevel(1);
    p.StartFrame();
    p.Begin("A");
    p.Begin("B");
    p.End();
    p.End();
    p.EndFrame();
    ASSERT_EQ(p.GetResults().size(), 1u);
    EXPECT_EQ(p.GetResults()[0].name, "A");
    p.SetMaxLevel(-3);
    EXPECT_EQ(p.GetMaxLevel(), 0);
}

TEST(DefaultProfiler, MismatchesAreCountedNotFatal)
{
    DefaultProfiler p;
    p.StartFrame();
    p.End();
    p.Begin("Open");
    p.EndFrame();
    // One mismatch is the End with nothing open, the other the scope still open at EndFrame, which
    // is nevertheless reported with its one call.
    EXPECT_EQ(p.GetMismatchCount(), 2);
    ASSERT_EQ(p.GetResults().size(), 1u);
    EXPECT_EQ(p.GetResults()[0].calls, 1);
}

TEST(ProfilingRegistry, LookedUpByCallingThread)
{
    DefaultProfiler mine, theirs;
    auto me = orvel::base::GetThreadId();
    orvel::base::SetProfilingInterface(me, &mine);
    orvel::base::ThreadId other = 0;
    std::thread t([&] {
        other = orvel::base::GetThreadId();
        orvel::base::SetProfilingInterface(other, &theirs);
        EXPECT_EQ(orvel::base::GetProfilingInterface(orvel::base::GetThreadId()), &theirs);
        orvel::base::SetProfilingInterface(other, nullptr);
    });
    // The join also makes it valid to read other here, since the thread wrote it.
    t.join();
    EXPECT_NE(other, me);
    EXPECT_EQ(orvel::base::GetProfilingInterface(me), &mine);
    EXPECT_EQ(orvel::base::GetProfilingInterface(other), nullptr);

    mine.StartFrame();
    {
        // The braces end the scope before EndFrame; without them it would still be open there.
        orvel::base::ProfileScope scope("Scoped");
    }
    mine.EndFrame();
    EXPECT_EQ(mine.GetResults().size(), 1u);
    orvel::base::SetProfilingInterface(me, nullptr);
}

TEST(ProfilingRegistry, DestroyedProfilerUnregistersItself)
{
    auto me = orvel::base::GetThreadId();
    {
        DefaultProfiler p;
        // Left registered on purpose: after the block the lookup must give null, not a dangling
        // pointer.
        orvel::base::SetProfilingInterface(me, &p);
    }
    EXPECT_EQ(orvel::base::GetProfilingInterface(me), nullptr);
    orvel::base::ProfileScope scope("No profiler: nothing happens");
}
