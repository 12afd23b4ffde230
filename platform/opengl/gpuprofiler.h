#pragma once
// The GPU profiler on OpenGL timestamp queries: each scope takes a query at Begin and one at End (elapsed-
// time queries cannot nest); a frame's results are read when all its queries are available, a few frames
// later, and a frame whose queries are still pending when its slot comes round again is dropped.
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
        // Clock times (ms) after a finish, for scopes timed with the finish switch on.
        bool finished = false;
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
    int completedFrames = 0, droppedFrames = 0, mismatches = 0;
};
} // namespace orvel::opengl
