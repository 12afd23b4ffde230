// The GPU profiler: nested named scopes, results a few frames late, and the order of GPU and CPU scopes.
#include "gltestfixture.h"
#include "platform/base/profilinginterface.h"
#include "platform/crossplatform/gpuprofiler.h"

using namespace orvel;
using namespace orvel::crossplatform;

namespace
{
class ProfilerTest : public orvel::test::GLTest
{
};

TEST_F(ProfilerTest, NestedScopesAreReportedWithTheirPathsAndLevels)
{
    GpuProfilingInterface* gpu = GetGpuProfilingInterface(Context());
    ASSERT_NE(gpu, nullptr);
    gpu->Clear();
    for (int frame = 0; frame < 3; ++frame)
    {
        gpu->StartFrame(Context());
        gpu->Begin(Context(), "Render");
        gpu->Begin(Context(), "Sky");
        gpu->End(Context());
        gpu->Begin(Context(), "Clouds");
        gpu->Begin(Context(), "Main");
        gpu->End(Context());
        gpu->End(Context());
        gpu->Begin(Context(), "Clouds"); // a second call of the same scope adds to it
        gpu->End(Context());
        gpu->End(Context());
        gpu->EndFrame(Context());
        glFinish();
    }
    const auto& r = gpu->GetResults();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[0].name, "Render");
    EXPECT_EQ(r[0].level, 0);
    EXPECT_EQ(r[1].name, "Render.Sky");
    EXPECT_EQ(r[1].level, 1);
    EXPECT_EQ(r[2].name, "Render.Clouds");
    EXPECT_EQ(r[2].calls, 2);
    EXPECT_EQ(r[3].name, "Render.Clouds.Main");
    EXPECT_EQ(r[3].level, 2);
    for (const auto& s : r)
        EXPECT_GE(s.milliseconds, 0.0);
    EXPECT_GE(gpu->GetTime("Render"), gpu->GetTime("Render.Clouds.Main"));
    EXPECT_LT(gpu->GetTime("Nothing"), 0.0);
    EXPECT_NE(gpu->GetDebugText().find("Main"), std::string::npos);
}

TEST_F(ProfilerTest, ScopesBeyondTheMaximumLevelAndUnmatchedEndsAreHarmless)
{
    auto* gpu = static_cast<opengl::GpuProfiler*>(GetGpuProfilingInterface(Context()));
    gpu->Clear();
    gpu->SetMaxLevel(1);
    int mismatches = gpu->GetMismatchCount();
    gpu->StartFrame(Context());
    gpu->Begin(Context(), "A");
    gpu->Begin(Context(), "Deep");
    gpu->End(Context());
    gpu->End(Context());
    gpu->End(Context()); // one too many
    gpu->Begin(Context(), "Open"); // left open at the frame's end
    gpu->EndFrame(Context());
    glFinish();
    gpu->StartFrame(Context());
    gpu->EndFrame(Context());
    gpu->SetMaxLevel(8);
    EXPECT_EQ(gpu->GetMismatchCount(), mismatches + 2);
    bool deep = false;
    for (const auto& s : gpu->GetResults())
        deep |= s.name == "A.Deep";
    EXPECT_FALSE(deep) << "a scope below the maximum level is not timed";
}

TEST_F(ProfilerTest, AStageOpensGpuThenCpuAndClosesCpuThenGpu)
{
    base::DefaultProfiler cpu;
    base::SetProfilingInterface(base::GetThreadId(), &cpu);
    GpuProfilingInterface* gpu = GetGpuProfilingInterface(Context());
    gpu->Clear();
    for (int frame = 0; frame < 2; ++frame)
    {
        cpu.StartFrame();
        gpu->StartFrame(Context());
        {
            ProfileStage outer(Context(), "Render");
            ProfileStage inner(Context(), "Sky");
        }
        gpu->EndFrame(Context());
        cpu.EndFrame();
        glFinish();
    }
    base::SetProfilingInterface(base::GetThreadId(), nullptr);
    EXPECT_GE(cpu.GetTime("Render.Sky"), 0.0);
    EXPECT_GE(gpu->GetTime("Render.Sky"), 0.0);
    EXPECT_EQ(cpu.GetMismatchCount(), 0);
}
} // namespace
