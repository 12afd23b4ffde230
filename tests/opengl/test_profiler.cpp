// The GPU profiler: nested named scopes, results a few frames late, and the order of GPU and CPU scopes.
#include "gltestfixture.h"
#include "platform/base/profilinginterface.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/opengl/gpuprofiler.h"
#include <epoxy/gl.h>
#include <chrono>
#include <cstring>
#include <thread>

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

// On a software rasteriser each timestamp query is work the rasteriser's threads must be woken for: the
// scopes are timed by the clock, and the frame's results are there at its end.
TEST_F(ProfilerTest, OnASoftwareRasteriserScopesAreTimedByTheClock)
{
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (!renderer || (!std::strstr(renderer, "llvmpipe") && !std::strstr(renderer, "softpipe")))
        GTEST_SKIP() << "a hardware device times its scopes with queries";
    auto* gpu = static_cast<opengl::GpuProfiler*>(GetGpuProfilingInterface(Context()));
    gpu->Clear();
    const int completed = gpu->GetCompletedFrameCount();
    gpu->StartFrame(Context());
    gpu->Begin(Context(), "Wait");
    // No GPU work at all: only the clock sees the time pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gpu->End(Context());
    gpu->EndFrame(Context());
    EXPECT_EQ(gpu->GetCompletedFrameCount(), completed + 1) << "read at the frame's end";
    EXPECT_GE(gpu->GetTime("Wait"), 19.0);
}

// A draw whose fragments take long: a software rasteriser runs it only at the next flush, so a stage timed
// by queries may not hold it; with the finish switch the stage that sent it holds its time.
TEST_F(ProfilerTest, WithTheFinishSwitchAStageHoldsTheTimeOfTheWorkItSent)
{
    const char* vs = "#version 450\nvoid main(){ vec2 p = vec2((gl_VertexID & 1) * 4 - 1, (gl_VertexID & 2) * 2 - 1);"
                     " gl_Position = vec4(p, 0.0, 1.0); }";
    const char* fs = "#version 450\nout vec4 c; void main(){ float x = gl_FragCoord.x;"
                     " for (int i = 0; i < 4000; ++i) x = fract(x * 1.618 + 0.1); c = vec4(x); }";
    GLuint program = glCreateProgram();
    for (auto [type, source] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}})
    {
        GLuint s = glCreateShader(type);
        glShaderSource(s, 1, &source, nullptr);
        glCompileShader(s);
        glAttachShader(program, s);
        glDeleteShader(s);
    }
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    ASSERT_TRUE(linked);
    GLuint texture = 0, framebuffer = 0, vao = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, GL_RGBA8, 512, 512);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
    glCreateVertexArrays(1, &vao);

    GpuProfilingInterface* gpu = GetGpuProfilingInterface(Context());
    gpu->Clear();
    EXPECT_FALSE(gpu->GetFinishAtStageEnds()) << "off by default";
    gpu->SetFinishAtStageEnds(true);
    gpu->StartFrame(Context());
    gpu->Begin(Context(), "Draw");
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, 512, 512);
    glUseProgram(program);
    glBindVertexArray(vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    gpu->End(Context());
    gpu->Begin(Context(), "After");
    gpu->End(Context());
    gpu->EndFrame(Context());
    gpu->SetFinishAtStageEnds(false);
    // The results are there at the frame's end, without waiting for later frames.
    const double draw = gpu->GetTime("Draw"), after = gpu->GetTime("After");
    EXPECT_GT(draw, 1.0);
    EXPECT_GE(after, 0.0);
    EXPECT_LT(after, 0.2 * draw);

    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glUseProgram(0);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    glDeleteProgram(program);
}
} // namespace
