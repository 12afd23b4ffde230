#pragma once
// Trying a read of outside data in a child process first.
//
// A reader of a library may stop the whole process on a file it does not expect (an internal assertion that
// calls abort, or a crash), or never end on it (a loop, a lock that another thread held when the child was
// made, a file it waits on). The read runs in a forked child, which ends with the read; the process that asked
// only learns how it ended, and can watch it without waiting: ChildRead is polled, tells how far the read has
// come (the child reports its progress through a pipe), and ends the child on request. A read that ended the
// child by a signal, or by an exit that the read does not make, is refused with the reason in words, and the
// caller then does not read that file itself. The child shares nothing back: the caller reads again when the
// child came through.
//
// When no child can be made, nothing is read and the caller is told why: a read that is not guarded does not
// happen silently.
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>

namespace orvel::fbx
{
// What a read in the child tells the caller: percent, 0 to 100.
using ChildProgress = std::function<void(float percent)>;

// The exit status of a child whose read needed more memory than LimitChildMemory allowed it.
constexpr int kChildOutOfMemory = 3;
// For a child: bounds the process's address space to what it takes now and `bytes` more, and makes a failed
// allocation end it with kChildOutOfMemory. False when no bound is set (the address sanitizer's shadow
// memory does not allow one; the handler is set all the same).
bool LimitChildMemory(uint64_t bytes);

class ChildRead
{
public:
    enum class State
    {
        NotStarted,
        Running,
        CameThrough, // the read ended by itself, whether it returned true or false
        Refused,     // it was stopped by a signal or ended another way; GetReason says how
        Ended,       // End was called while it ran
    };

    ChildRead() = default;
    // Ends a child that still runs.
    ~ChildRead();
    ChildRead(const ChildRead&) = delete;
    ChildRead& operator=(const ChildRead&) = delete;

    // Runs `read` in a new child. The child leaves through _exit, so that nothing of the parent's (files,
    // windows, buffers) is flushed or destroyed twice. False, with GetReason, when no child can be made.
    bool Start(const std::function<bool(const ChildProgress&)>& read);
    // Looks at the child without waiting: takes the progress it sent and whether it has ended.
    State Poll();
    // Ends the child (SIGKILL, which also ends a stopped one) and collects it.
    void End();
    State GetState() const { return state; }
    // The highest progress the child has sent, percent.
    float GetProgress() const { return progress; }
    const std::string& GetReason() const { return reason; }

private:
    void Collected(int status);
    void DrainProgress();

    pid_t child = -1;
    int progressPipe = -1;
    State state = State::NotStarted;
    float progress = 0.0f;
    std::string reason;
};

// Runs `read` in a child and waits for it, at most `timeLimitSeconds` (0: no limit; the child is then ended and
// the read refused). True when the child came through (whether `read` returned true or false); false, with `why`
// set, when it was stopped, ended, outlasted the limit or could not be made.
bool TryReadInChild(const std::function<bool()>& read, std::string& why, double timeLimitSeconds = 0.0);
} // namespace orvel::fbx
