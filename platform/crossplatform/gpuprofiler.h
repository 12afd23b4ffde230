#pragma once
// GPU profiling: named nested scopes per frame, timed on the GPU and read back a few frames later
// without waiting. `ProfileStage` opens a GPU scope and the calling thread's CPU scope under one name and
// closes them in reverse order.
#include <string>
#include <vector>

namespace orvel::base
{
class BaseProfilingInterface;
}

namespace orvel::crossplatform
{
struct DeviceContext;

struct GpuProfileResult
{
    std::string name; // full path of the scope, levels joined with '.'
    int level = 0;    // 0 for a top-level scope
    double milliseconds = 0.0;
    int calls = 0;
};

class GpuProfilingInterface
{
public:
    virtual ~GpuProfilingInterface() = default;
    virtual void StartFrame(DeviceContext& ctx) = 0;
    virtual void EndFrame(DeviceContext& ctx) = 0;
    // Opens a scope inside the current one; each Begin is matched by one End.
    virtual void Begin(DeviceContext& ctx, const char* name) = 0;
    virtual void End(DeviceContext& ctx) = 0;
    // Scopes deeper than the maximum level are not timed.
    virtual void SetMaxLevel(int level) = 0;
    virtual int GetMaxLevel() const = 0;
    // With the switch on, every scope waits for the GPU to finish the work before it at its start and at its
    // end, and is timed by the clock between the two waits: true stage times on a device whose timer queries
    // do not tell stages apart (a software rasteriser draws at the flush), at the cost of the overlap between
    // stages. Off by default; a profiler without the switch ignores it.
    virtual void SetFinishAtStageEnds(bool) {}
    virtual bool GetFinishAtStageEnds() const { return false; }
    // Forgets every result and every frame still in flight.
    virtual void Clear() = 0;
    // The scopes of the newest frame whose timings have arrived, in the order they were first opened.
    virtual const std::vector<GpuProfileResult>& GetResults() const = 0;
    // The time of one scope by its full path in the newest completed frame, or -1.
    virtual double GetTime(const std::string& path) const;
    // A report of the newest completed frame; style 0 is plain text, 1 is HTML lines.
    virtual std::string GetDebugText(int style = 0) const;
};

// Opens a named stage on the context's GPU profiler and then on the calling thread's CPU profiler (each
// when there is one), and closes the CPU scope and then the GPU scope at the end of its life.
class ProfileStage
{
public:
    ProfileStage(DeviceContext& ctx, const char* name);
    ~ProfileStage();
    ProfileStage(const ProfileStage&) = delete;
    ProfileStage& operator=(const ProfileStage&) = delete;

private:
    DeviceContext& ctx;
    GpuProfilingInterface* gpu;
    ::orvel::base::BaseProfilingInterface* cpu;
};
} // namespace orvel::crossplatform
