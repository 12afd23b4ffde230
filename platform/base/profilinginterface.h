#pragma once
// CPU profiling: named nested scopes per frame, and one profiler registered per thread.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvel::base
{
using ThreadId = uint64_t;
// The calling thread's id (the kernel's thread id on Linux).
ThreadId GetThreadId();

class BaseProfilingInterface
{
public:
    virtual ~BaseProfilingInterface() = default;
    virtual void StartFrame() = 0;
    virtual void EndFrame() = 0;
    // Opens a scope inside the current one. Scopes nest; each Begin is matched by one End.
    virtual void Begin(const char* name) = 0;
    virtual void End() = 0;
    // Scopes deeper than the maximum level are counted but not timed or reported.
    virtual void SetMaxLevel(int level) = 0;
    virtual int GetMaxLevel() const = 0;
    // A report of the last completed frame; style 0 is plain text, 1 is HTML lines.
    virtual std::string GetDebugText(int style = 0) const = 0;
};

// The timings of one scope in the last completed frame.
struct ProfileResult
{
    std::string name;     // full path of the scope, levels joined with '.'
    int level = 0;        // 0 for a top-level scope
    double milliseconds = 0.0;
    int calls = 0;
};

class DefaultProfiler : public BaseProfilingInterface
{
public:
    DefaultProfiler();
    ~DefaultProfiler() override;
    void StartFrame() override;
    void EndFrame() override;
    void Begin(const char* name) override;
    void End() override;
    void SetMaxLevel(int level) override;
    int GetMaxLevel() const override;
    std::string GetDebugText(int style = 0) const override;

    // The scopes of the last completed frame, in the order they were first opened.
    const std::vector<ProfileResult>& GetResults() const { return lastFrame; }
    // The time of one scope by its full path ("Render.Sky") in the last completed frame, or -1.
    double GetTime(const std::string& path) const;
    // Mismatched Begin/End in a frame (an End without a Begin, or Begins left open at EndFrame).
    int GetMismatchCount() const { return mismatches; }

private:
    using Clock = std::chrono::steady_clock;
    struct Open
    {
        std::string path;
        Clock::time_point start;
        bool timed;
    };
    std::vector<Open> stack;
    std::vector<ProfileResult> current;
    std::map<std::string, size_t> index;
    std::vector<ProfileResult> lastFrame;
    int maxLevel = 8;
    int mismatches = 0;
    bool inFrame = false;
};

// The profiling interface registered for a thread; null when none is.
void SetProfilingInterface(ThreadId thread, BaseProfilingInterface* profiler);
BaseProfilingInterface* GetProfilingInterface(ThreadId thread);

// Opens a CPU scope on the calling thread's profiler (when one is registered) for its lifetime.
class ProfileScope
{
public:
    explicit ProfileScope(const char* name);
    ~ProfileScope();
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    BaseProfilingInterface* profiler;
};
} // namespace orvel::base
