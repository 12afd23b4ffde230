// The read in a child process: watched without waiting, its progress passed back, ended on request or after a
// time limit whatever the child does (sleep, stop itself), refused when it dies, and never run unguarded.
#include <gtest/gtest.h>

#include "applications/aerochron/fbx/childread.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace orvel::fbx;
using Clock = std::chrono::steady_clock;

namespace
{
double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Polls until the child is no longer running or `seconds` have passed.
ChildRead::State PollFor(ChildRead& child, double seconds)
{
    const auto start = Clock::now();
    while (child.Poll() == ChildRead::State::Running && Since(start) < seconds)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return child.GetState();
}
} // namespace

TEST(ChildRead, HowTheChildEndsDecidesTheOutcome)
{
    const struct
    {
        const char* what;
        std::function<bool(const ChildProgress&)> read;
        ChildRead::State state;
        const char* reason;
    } cases[] = {
        {"a read that succeeds", [](const ChildProgress&) { return true; }, ChildRead::State::CameThrough, ""},
        {"a read that fails", [](const ChildProgress&) { return false; }, ChildRead::State::CameThrough, ""},
        {"a read that throws", [](const ChildProgress&) -> bool { throw 1; }, ChildRead::State::CameThrough, ""},
        {"a read that aborts", [](const ChildProgress&) -> bool { std::abort(); }, ChildRead::State::Refused,
         "the reader stopped on this file"},
        {"a read that exits", [](const ChildProgress&) -> bool { _exit(42); }, ChildRead::State::Refused,
         "exit code 42"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ChildRead child;
        ASSERT_TRUE(child.Start(c.read)) << child.GetReason();
        EXPECT_EQ(PollFor(child, 10.0), c.state);
        EXPECT_NE(child.GetReason().find(c.reason), std::string::npos) << child.GetReason();
    }
}

// The progress the child sends arrives while it runs; the highest value stays.
TEST(ChildRead, ProgressArrivesWhileTheChildRuns)
{
    ChildRead child;
    ASSERT_TRUE(child.Start([](const ChildProgress& progress) {
        progress(10.0f);
        progress(55.0f);
        progress(30.0f);
        pause(); // until ended
        return true;
    }));
    const auto start = Clock::now();
    while (child.Poll() == ChildRead::State::Running && child.GetProgress() < 55.0f && Since(start) < 10.0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(child.GetState(), ChildRead::State::Running);
    EXPECT_EQ(child.GetProgress(), 55.0f);
    child.End();
    EXPECT_EQ(child.GetState(), ChildRead::State::Ended);
    EXPECT_EQ(child.Poll(), ChildRead::State::Ended);
}

// A child that sleeps forever or stops itself is ended at the time limit, and the caller learns why.
TEST(ChildRead, TheTimeLimitEndsAChildThatNeverFinishes)
{
    const struct
    {
        const char* what;
        std::function<bool()> read;
    } cases[] = {
        {"sleeping", [] {
             while (true)
                 pause();
             return true;
         }},
        {"stopped by a signal", [] {
             raise(SIGSTOP);
             return true;
         }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string why;
        const auto start = Clock::now();
        EXPECT_FALSE(TryReadInChild(c.read, why, 0.3));
        EXPECT_LT(Since(start), 5.0);
        EXPECT_NE(why.find("took longer than"), std::string::npos) << why;
    }
    std::string why;
    EXPECT_TRUE(TryReadInChild([] { return false; }, why, 10.0)) << why;
}

// When no child can be made (here: no descriptor is left for its pipe), the read does not run here either and
// the caller is told why.
TEST(ChildRead, NoChildMeansNoReadAndAReason)
{
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit tight = before;
    tight.rlim_cur = 3;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    bool ran = false;
    std::string why;
    const bool cameThrough = TryReadInChild(
        [&ran] {
            ran = true;
            return true;
        },
        why);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
    EXPECT_FALSE(cameThrough);
    EXPECT_FALSE(ran);
    EXPECT_FALSE(why.empty());
}
