// The mixed-resolution compositor at 1280 x 720 with cube faces a quarter of the view's width (downscale 4),
// on the headless OpenGL device: the whole DownscaleDepth per frame, and its one pass (which aggregates too)
// as the GPU profiler times it; then the depth-aware upsampling of the shared include over the full view
// against a plain bilinear upsample of the same texture.
// Run with LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe EGL_PLATFORM=surfaceless.
#include "clouds/render/mixedresolutioncompositor.h"
#include "clouds/render/tworesframebuffer.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/cubemaths.h"
#include "bench/headlessplatform.h"
#include "platform/opengl/renderplatform.h"
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <cmath>
#include <memory>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;

namespace
{
constexpr int kWidth = 1280, kHeight = 720, kDownscale = 4;
// In metres, like the wall distances and the 50 m eye height in SharedFrame.
constexpr float kMaxDistance = 300000.0f;

opengl::RenderPlatform* Platform()
{
    return bench::HeadlessPlatform({"tests/clouds/shaders"});
}

// A 1280 x 720 view with a 90-degree horizontal field of view over ground 50 m below, sky, and a row of walls
// between 150 m and 2 km.
struct Frame
{
    ViewStruct view;
    std::unique_ptr<Texture> depth;
};

// Builds the depth image on the CPU at the first call and returns the same static frame
// afterwards, so both benchmarks work on identical input. The depth pointer doubles as the
// "already built" flag, and the texture belongs to the platform passed in that first call.
Frame& SharedFrame(opengl::RenderPlatform* p)
{
    static Frame frame;
    if (frame.depth)
        return frame;
    Camera camera;
    camera.LookInDirection(math::Vector3(0.8f, 0.5f, -0.12f), math::Vector3(0.0f, 0.0f, 1.0f));
    const float fovH = 3.14159265f / 2.0f, aspect = (float)kWidth / kHeight;
    // The vertical angle follows from the horizontal one and the aspect: tan(45 degrees) / 1.778 =
    // 0.5625, whose arctangent doubled is about 58.7 degrees.
    const float fovV = 2.0f * std::atan(std::tan(0.5f * fovH) / aspect);
    frame.view.view_id = 1;
    frame.view.view = camera.MakeViewMatrix();
    frame.view.proj = Camera::MakeDepthReversedProjectionMatrix(fovH, fovV, 1.0f, 0.0f);
    frame.view.Init();
    const math::Matrix4x4& inv = frame.view.invViewProj;
    const math::Vector3 forward = camera.GetViewDirection();
    // Depth is reversed, so 0 is the far end: pixels that neither a wall nor the ground writes
    // stay sky.
    std::vector<float> depth((size_t)kWidth * kHeight, 0.0f);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            float& d = depth[(size_t)y * kWidth + x];
            // The image has eight columns of 160 pixels, and the even ones hold walls. Column 2
            // starts at x = 320, covers rows 241 to 399 (240 + 80 + 40 * 2 = 400, exclusive) and
            // stands at 150 + 250 * 2 = 650 m; column 6 is the farthest, at 1650 m.
            const int wall = x / 160;
            if (y > kHeight / 3 && y < kHeight / 3 + 80 + 40 * (wall % 3) && (wall % 2) == 0)
            {
                d = GetDepthAtDistance(150.0f + 250.0f * wall, frame.view.proj);
                continue;
            }
            // The pixel's centre in clip space, with row 0 at y = -1. The depth of 0.5 is
            // arbitrary: any point on the pixel's ray gives the same direction.
            const float ndc[4] = {(x + 0.5f) / kWidth * 2.0f - 1.0f, (y + 0.5f) / kHeight * 2.0f - 1.0f, 0.5f, 1.0f};
            float q[4] = {};
            // Row vector times matrix: i runs over the rows of inv. Swapping the indices would
            // apply the transpose.
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i)
                    q[j] += ndc[i] * inv(i, j);
            // After the division by w the point is used directly as a ray from the eye; no eye
            // position is subtracted.
            math::Vector3 dir(q[0] / q[3], q[1] / q[3], q[2] / q[3]);
            const float l = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
            // Rays at or above the horizon never meet the ground, and the small margin keeps the
            // division below away from zero. At the limit the ground is 50 / 0.001 = 50,000 m
            // away, still within kMaxDistance.
            if (dir.z / l < -1.0e-3f)
            {
                const float t = 50.0f / (-dir.z / l);
                // Depth encodes distance along the view axis, not along the ray, so the hit
                // distance is scaled by the cosine between the ray and the view direction.
                const float axial = t * (dir.x * forward.x + dir.y * forward.y + dir.z * forward.z) / l;
                d = GetDepthAtDistance(axial, frame.view.proj);
            }
        }
    frame.depth.reset(p->CreateTexture("bench depth"));
    frame.depth->EnsureTexture2DSizeAndFormat(p, kWidth, kHeight, D_32_FLOAT, false, false, true);
    frame.depth->SetTexels(p->GetImmediateContext(), depth.data(), 0, kWidth * kHeight);
    return frame;
}

// DownscaleDepth once per iteration, waiting for the GPU; Arg(1) with depth blending (the pass aggregates
// too), Arg(0) without. The counter is the pass's GPU time from the profiler, in ms.
void BM_DownscaleDepth(benchmark::State& state)
{
    auto* p = Platform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return;
    }
    DeviceContext& ctx = p->GetImmediateContext();
    Frame& frame = SharedFrame(p);
    clouds::MixedResolutionCompositor compositor;
    compositor.RestoreDeviceObjects(p);
    clouds::TwoResFramebuffer fb;
    fb.RestoreDeviceObjects(p);
    fb.SetCubemapResolution(kWidth / kDownscale);
    const bool depthAware = state.range(0) != 0;
    ctx.viewStruct = frame.view;
    GpuProfilingInterface* profiler = p->GetGpuProfiler();
    profiler->Clear();
    for (int i = 0; i < 3; ++i) // sizes the textures and fills the history
        compositor.DownscaleDepth(ctx, frame.depth.get(), nullptr, &frame.view, &fb, kMaxDistance, 100.0f, 1.5f, false,
                                  false, depthAware, 0.1f);
    glFinish();
    double stochastic = 0.0;
    int timed = 0;
    for (auto _ : state)
    {
        profiler->StartFrame(ctx);
        compositor.DownscaleDepth(ctx, frame.depth.get(), nullptr, &frame.view, &fb, kMaxDistance, 100.0f, 1.5f, false,
                                  false, depthAware, 0.1f);
        profiler->EndFrame(ctx);
        glFinish();
        const double s = profiler->GetTime("DownscaleDepth.Stochastic");
        // A negative time means there is no reading for the stage. Such frames are left out of
        // both sum and count, so three readings in five iterations are averaged over three.
        if (s >= 0.0)
        {
            stochastic += s;
            ++timed;
        }
    }
    if (timed)
    {
        state.counters["stochastic_ms"] = stochastic / timed;
    }
    state.counters["cube_resolution"] = kWidth / kDownscale;
}
BENCHMARK(BM_DownscaleDepth)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The CPU side of the effect's UpsampleTestConstants block. Members fill whole 16-byte rows, with
// pad completing the last one (128 bytes in all); a change here must be matched in the shader.
struct UpsampleConstants
{
    static constexpr int bindingIndex = 5;
    float invViewProj[16];
    float depthToDistanceParameters[4];
    float viewForward[4];
    int sizes[4];
    float maxDistance;
    float nearThreshold;
    float pad[2];
};

// One full-view upsampling pass of the low-resolution clouds (two layers), waiting for the GPU: Arg(1) the
// depth-aware MixedResolutionUpsample, Arg(0) MixedResolutionUpsampleBilinear.
void BM_Upsample(benchmark::State& state)
{
    auto* p = Platform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return;
    }
    DeviceContext& ctx = p->GetImmediateContext();
    Frame& frame = SharedFrame(p);
    clouds::MixedResolutionCompositor compositor;
    compositor.RestoreDeviceObjects(p);
    clouds::TwoResFramebuffer fb;
    fb.RestoreDeviceObjects(p);
    fb.SetCubemapResolution(kWidth / kDownscale);
    ctx.viewStruct = frame.view;
    // The upsampling reads the near and far depth that DownscaleDepth leaves in fb, so this has to
    // run before the dispatches below.
    for (int i = 0; i < 2; ++i)
        compositor.DownscaleDepth(ctx, frame.depth.get(), nullptr, &frame.view, &fb, kMaxDistance, 100.0f, 1.5f, false,
                                  false, true, 0.1f);
    std::unique_ptr<Effect> effect(p->CreateEffect("mixed_resolution_test"));
    if (!effect)
    {
        state.SkipWithError("the test effect mixed_resolution_test is missing");
        return;
    }
    ConstantBuffer<UpsampleConstants> constants;
    constants.RestoreDeviceObjects(p);
    constants.LinkToEffect(effect.get(), "UpsampleTestConstants");
    for (int i = 0; i < 16; ++i)
        constants.invViewProj[i] = frame.view.invViewProj.m[i];
    const Float4 params = GetDepthToDistanceParameters(frame.view, kMaxDistance);
    constants.depthToDistanceParameters[0] = params.x;
    constants.depthToDistanceParameters[1] = params.y;
    constants.depthToDistanceParameters[2] = params.z;
    constants.depthToDistanceParameters[3] = params.w;
    // The third column of the view matrix is the camera's z axis in world space; the camera looks
    // along negative z, hence the sign.
    constants.viewForward[0] = -frame.view.view(0, 2);
    constants.viewForward[1] = -frame.view.view(1, 2);
    constants.viewForward[2] = -frame.view.view(2, 2);
    constants.sizes[0] = kWidth;
    constants.sizes[1] = kHeight;
    constants.maxDistance = kMaxDistance;
    effect->SetConstantBuffer(ctx, &constants);
    // Fills the low-resolution cloud layers once, outside the timed loop, so that only the
    // upsampling is measured.
    effect->SetTexture(ctx, "nearFarDepth", fb.GetCombinedDepthTexture(0));
    effect->SetUnorderedAccessView(ctx, "cloudLayers", fb.GetLowResFramebuffer(0));
    effect->Apply(ctx, effect->GetTechniqueByName("cloud_layers"), 0);
    const int res = kWidth / kDownscale;
    // The group count is rounded up so that a partial group at the edge would still be covered:
    // (320 + 7) / 8 = 40 each way, and six deep for the cube's faces.
    p->DispatchCompute(ctx, (res + 7) / 8, (res + 7) / 8, 6);
    effect->UnbindTextures(ctx);
    effect->Unapply(ctx);

    std::unique_ptr<Texture> result(p->CreateTexture("bench upsampled"));
    result->EnsureTexture2DSizeAndFormat(p, kWidth, kHeight, RGBA_32_FLOAT, true);
    // Both techniques get the same inputs, output and dispatch size, so the difference between the
    // two results is the cost of the depth-aware filtering.
    EffectTechnique* technique = effect->GetTechniqueByName(state.range(0) ? "depth_aware" : "bilinear");
    for (auto _ : state)
    {
        effect->SetConstantBuffer(ctx, &constants);
        effect->SetTexture(ctx, "sceneDepth", frame.depth.get());
        effect->SetTexture(ctx, "cloudLayers", fb.GetLowResFramebuffer(0));
        effect->SetTexture(ctx, "nearFarDepth", fb.GetCombinedDepthTexture(0));
        effect->SetUnorderedAccessView(ctx, "result", result.get());
        effect->Apply(ctx, technique, 0);
        // 160 x 90 groups. Both sizes divide by 8 exactly; a view size that did not would lose its
        // last columns or rows, as nothing is rounded up here.
        p->DispatchCompute(ctx, kWidth / 8, kHeight / 8, 1);
        effect->Unapply(ctx);
        // OpenGL only queues the dispatch; without this wait the loop would time the submission
        // and not the pass.
        glFinish();
    }
    effect->UnbindTextures(ctx);
}
BENCHMARK(BM_Upsample)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
} // namespace
