/*
 * Runs a risky read in a forked process and turns the way that process ends into a state and a
 * reason. Start makes a pipe and forks: the child writes percentages into the pipe and leaves with
 * an exit status, while the parent keeps the read end. Poll drains the pipe and asks waitpid
 * without blocking; once the child is gone, Collected closes the pipe and sets the final state.
 * End kills and collects a child that still runs. TryReadInChild drives the same steps in a
 * waiting loop.
 */
#include "applications/aerochron/fbx/childread.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvel::fbx
{
namespace
{
// These must stay the lowest statuses without a gap: Collected takes everything up to kReadThrew
// as a read that ended by itself, and the next value, 3, is kChildOutOfMemory.
constexpr int kReadSucceeded = 0;
constexpr int kReadFailed = 1;
constexpr int kReadThrew = 2;

// Restores errno when it goes, so that a poll leaves the caller's errno as it was.
struct KeepErrno
{
    int saved = errno;
    ~KeepErrno() { errno = saved; }
};
} // namespace

ChildRead::~ChildRead()
{
    End();
}

bool ChildRead::Start(const std::function<bool(const ChildProgress&)>& read)
{
    KeepErrno keep;
    // A child from an earlier Start is ended first. End may set the state and the reason, so both
    // are cleared only after it.
    End();
    reason.clear();
    progress = 0.0f;
    state = State::NotStarted;
    int pipeEnds[2];
    // Neither end blocks: Poll must return at once when nothing was sent, and a full pipe must not
    // hold up the read.
    if (pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        reason = std::string("no pipe could be made to watch the read (") + std::strerror(errno) + ")";
        return false;
    }
    // Whatever the standard streams hold is written now, not once by each process.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
    {
        reason = std::string("no process could be made to read the file in (") + std::strerror(errno) + ")";
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return false;
    }
    if (pid == 0)
    {
        close(pipeEnds[0]);
        // The child's abort must end the child: no handler of the parent's runs here.
        std::signal(SIGABRT, SIG_DFL);
        // If the parent is gone, a progress write then fails with an error instead of ending the
        // child by a signal.
        std::signal(SIGPIPE, SIG_IGN);
        const int out = pipeEnds[1];
        // Progress that the pipe cannot take at once is dropped (the write end does not block).
        const ChildProgress report = [out](float percent) { (void)!write(out, &percent, sizeof percent); };
        int result = kReadFailed;
        try
        {
            result = read(report) ? kReadSucceeded : kReadFailed;
        }
        catch (...)
        {
            // The exception must stop here, or it would unwind into the child's copy of the
            // caller's stack. The parent counts this status as having come through, so the caller
            // meets the exception in its own read.
            result = kReadThrew;
        }
        _exit(result);
    }
    // The parent only reads; keeping this end open would leak a descriptor with every Start.
    close(pipeEnds[1]);
    child = pid;
    progressPipe = pipeEnds[0];
    state = State::Running;
    return true;
}

// If 10, 30, 20 and 250 arrive, progress ends at 30: lower values and values over 100 are skipped,
// and so is NaN, which fails the comparisons.
void ChildRead::DrainProgress()
{
    if (progressPipe < 0)
        return;
    float values[64];
    while (true)
    {
        const ssize_t n = read(progressPipe, values, sizeof values);
        if (n < 0 && errno == EINTR)
            continue;
        // Stops on an empty pipe, where the non-blocking read fails, and on end of file after the
        // child has gone.
        if (n <= 0)
            break;
        // Whole values only; a torn one cannot happen for writes of four bytes into a pipe.
        for (size_t i = 0; i < (size_t)n / sizeof(float); ++i)
            if (values[i] > progress && values[i] <= 100.0f)
                progress = values[i];
    }
}

void ChildRead::Collected(int status)
{
    // The process id is free for reuse once waitpid has returned it, so it is forgotten before
    // anything else can signal it.
    child = -1;
    if (progressPipe >= 0)
    {
        // The child may have sent values between the drain in Poll and its exit; they are taken
        // before the pipe closes.
        DrainProgress();
        close(progressPipe);
        progressPipe = -1;
    }
    if (WIFSIGNALED(status))
    {
        state = State::Refused;
        reason = std::string("the reader stopped on this file (") + strsignal(WTERMSIG(status)) + "); it was not loaded";
    }
    else if (WIFEXITED(status) && WEXITSTATUS(status) <= kReadThrew)
        state = State::CameThrough;
    else if (WIFEXITED(status) && WEXITSTATUS(status) == kChildOutOfMemory)
    {
        state = State::Refused;
        reason = "reading this file needs more memory than a file of its size is allowed; it was not loaded";
    }
    else
    {
        state = State::Refused;
        reason = "the reader ended on this file with the exit code " +
                 std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + "; it was not loaded";
    }
}

ChildRead::State ChildRead::Poll()
{
    // A final state is kept, so polling again never waits for a child that was already collected.
    if (state != State::Running)
        return state;
    KeepErrno keep;
    DrainProgress();
    int status = 0;
    pid_t waited;
    do
        waited = waitpid(child, &status, WNOHANG);
    while (waited < 0 && errno == EINTR);
    // When waitpid gives 0 the child still runs, neither branch applies and the state stays
    // Running.
    if (waited == child)
        Collected(status);
    else if (waited < 0)
    {
        // Someone else collected it (a handler of SIGCHLD): how it ended is not known.
        child = -1;
        close(progressPipe);
        progressPipe = -1;
        state = State::Refused;
        reason = "the process that read the file ended unseen; it was not loaded";
    }
    return state;
}

void ChildRead::End()
{
    KeepErrno keep;
    // The check also guards kill: with -1 it would signal every process this one may signal. A
    // child that has finished but was not yet polled is still counted as ended here.
    if (child > 0)
    {
        kill(child, SIGKILL);
        int status = 0;
        while (waitpid(child, &status, 0) < 0 && errno == EINTR)
        {
        }
        child = -1;
        state = State::Ended;
        reason = "the read was ended before it finished; the file was not loaded";
    }
    if (progressPipe >= 0)
    {
        close(progressPipe);
        progressPipe = -1;
    }
}

bool LimitChildMemory(uint64_t bytes)
{
    // Only a failing operator new calls this handler; a failing malloc still returns null to its
    // caller.
    std::set_new_handler([] { _exit(kChildOutOfMemory); });
#if defined(__SANITIZE_ADDRESS__)
    (void)bytes;
    return false;
#else
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
    (void)bytes;
    return false;
#endif
#endif
    // What the process takes now: its size in pages, the first number of /proc/self/statm.
    unsigned long long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm)
        return false;
    const bool read = std::fscanf(statm, "%llu", &pages) == 1;
    std::fclose(statm);
    if (!read)
        return false;
    const uint64_t now = (uint64_t)pages * (uint64_t)sysconf(_SC_PAGESIZE);
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0)
        return false;
    // The sum stops at the largest value instead of wrapping round to a tiny limit. With 1000
    // pages of 4096 bytes in use and 1000000 bytes allowed, the limit becomes 5096000.
    const uint64_t wanted = bytes > UINT64_MAX - now ? UINT64_MAX : now + bytes;
    if (limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max)
        return false;
    limit.rlim_cur = (rlim_t)wanted;
    return setrlimit(RLIMIT_AS, &limit) == 0;
#endif
}

bool TryReadInChild(const std::function<bool()>& read, std::string& why, double timeLimitSeconds)
{
    why.clear();
    ChildRead child;
    if (!child.Start([&read](const ChildProgress&) { return read(); }))
    {
        why = child.GetReason();
        return false;
    }
    const auto start = std::chrono::steady_clock::now();
    auto pause = std::chrono::microseconds(200);
    while (child.Poll() == ChildRead::State::Running)
    {
        // The time is checked once per round, so a read can outlast its limit by about one pause.
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (timeLimitSeconds > 0.0 && elapsed > timeLimitSeconds)
        {
            child.End();
            // Written here because the reason that End leaves does not mention the time limit.
            why = "reading the file took longer than " + std::to_string((int)timeLimitSeconds) +
                  " s; it was ended and the file was not loaded";
            return false;
        }
        std::this_thread::sleep_for(pause);
        // The pauses run 200, 400, 800 and so on to 12800, then stay at 20000 microseconds: short
        // reads return quickly and long ones cost few wake-ups.
        pause = std::min(pause * 2, std::chrono::microseconds(20000));
    }
    if (child.GetState() == ChildRead::State::CameThrough)
        return true;
    why = child.GetReason();
    return false;
}
} // namespace orvel::fbx
