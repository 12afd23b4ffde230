#pragma once
// The GPU profiler on OpenGL timestamp queries: each scope takes a query at Begin and one at End (elapsed-
// time queries cannot nest); a frame's results are read when all its queries are available, a few frames
// later, and a frame whose queries are still pending when its slot comes round again is dropped.
//
// On a software rasteriser the scopes are timed by the clock instead, and the results are there at the
// frame's end. Such a rasteriser bins each timestamp query as work of its own, which it must hand to its
// threads and wait for at the next compute dispatch: some 120 queries a frame cost a tenth of the frame,
// and they timed draws at the flush that ran them, not in the stage that sent them. The clock times what
// a stage made the CPU do: its compute dispatches, which such a rasteriser runs at once, and the draws it
// found queued. The finish switch times each stage's own work on any device.
#include "platform/crossplatform/gpuprofiler.h"
#include <epoxy/gl.h>
#include <string>
#include <vector>

namespace orvel::opengl
{
class GpuProfiler : public crossplatform::GpuProfilingInterface
{
public:
    static constexpr int kFramesInFlight = 4;

    GpuProfiler() = default;
    ~GpuProfiler() override;
    void StartFrame(crossplatform::DeviceContext& ctx) override;
    void EndFrame(crossplatform::DeviceContext& ctx) override;
    void Begin(crossplatform::DeviceContext& ctx, const char* name) override;
    void End(crossplatform::DeviceContext& ctx) override;
    void SetMaxLevel(int level) override { maxLevel = level; }
    int GetMaxLevel() const override { return maxLevel; }
    void SetFinishAtStageEnds(bool on) override { finishAtStageEnds = on; }
    bool GetFinishAtStageEnds() const override { return finishAtStageEnds; }
    void Clear() override;
    const std::vector<crossplatform::GpuProfileResult>& GetResults() const override { return results; }
    // Frames whose results were read, and frames dropped because they were still pending.
    int GetCompletedFrameCount() const { return completedFrames; }
    int GetDroppedFrameCount() const { return droppedFrames; }
    // Begin/End pairs that did not match (an End without a Begin, or a Begin left open at EndFrame).
    int GetMismatchCount() const { return mismatches; }
    // Deletes the queries (glAvailable: the context is current) or forgets them (the context is gone).
    void InvalidateDeviceObjects(bool glAvailable = true);

private:
    struct Scope
    {
        std::string path;
        int level;
        GLuint begin = 0, end = 0;
        // Clock times (ms), for scopes timed by the clock: after a finish with the finish switch on.
        bool finished = false;
        bool finishAtEnds = false; // a finish before each clock reading
        double finishBegin = 0.0, finishEnd = -1.0;
    };
    struct Frame
    {
        std::vector<Scope> scopes;
        bool pending = false;
    };
    GLuint TakeQuery();
    void ReleaseFrame(Frame& f);
    bool TryRead(Frame& f);

    Frame frames[kFramesInFlight];
    int current = 0;
    bool inFrame = false;
    std::vector<int> open; // indices into the current frame's scopes; -1 for untimed levels
    std::vector<std::string> openNames;
    std::vector<GLuint> freeQueries;
    std::vector<crossplatform::GpuProfileResult> results;
    int maxLevel = 8;
    bool finishAtStageEnds = false;
    bool rasteriserKnown = false, softwareRasteriser = false;
    int completedFrames = 0, droppedFrames = 0, mismatches = 0;
};
} // namespace orvel::opengl
