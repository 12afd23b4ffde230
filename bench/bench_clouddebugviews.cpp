// The cloud debug views as the editor draws them over a 1280 x 720 view, each the drawing of one frame with
// the GPU waited for: the cross sections of a 128 x 128 x 32 layer's four volumes in a 1024 x 600 rectangle,
// the six auxiliary thumbnails in a 600 x 400 one, and the world overlays (grid, four placement volumes,
// the masks of four keyframes and the cloud tool).
#include "clouds/render/basecloudrenderer.h"
#include "clouds/volume/basegpucloudgenerator.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "bench/headlessplatform.h"
#include "platform/crossplatform/camera.h"
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <functional>
#include <memory>

using namespace orvel;
using namespace orvel::clouds;
using namespace orvel::crossplatform;

namespace
{
// A layer of four default keyframes, its textures filled and sized, a view over it and a 1280 x 720 target.
struct DebugViewScene
{
    // A fixed sky: no getter depends on a clock, so each run draws the same scene. The light and
    // sun share one direction of about unit length (0.3025 + 0.16 + 0.5374 = 0.9999), and the moon
    // points straight down.
    struct Sky : sky::BaseSkyInterface
    {
        float GetTime() const override { return 0.3f; }
        sky::float4 GetDirectionToLight(float, float) const override { return {0.55f, 0.4f, 0.7331f}; }
        sky::float4 GetDirectionAtAltitude(float) const override { return {0.55f, 0.4f, 0.7331f}; }
        sky::float4 GetDirectionToSun() const override { return {0.55f, 0.4f, 0.7331f}; }
        sky::float4 GetDirectionToMoon() const override { return {0.0f, 0.0f, -1.0f}; }
        float GetSkyBrightness() const override { return 1.0f; }
        sky::float4 GetSkyColour() const override { return {}; }
        std::pair<float, float> GetAltitudeRangeKm() const override { return {100.0f, 0.0f}; }
        sky::float4 GetWavelengthsNm() const override { return {650.0f, 550.0f, 450.0f}; }
        // Falls linearly by 6.5 K per km from 288 K at the ground: at 10 km it gives 288 - 65 =
        // 223 K.
        float GetTemperatureKelvin(float altitudeKm) const override { return 288.0f - 6.5f * altitudeKm; }
        sky::float4 GetLightColour(float) const override { return {1.0f, 1.0f, 1.0f, 1.0f}; }
        sky::float4 GetAmbientColour(float) const override { return {}; }
        sky::float4 GetSunlight(float, float) const override { return {1.0f, 1.0f, 1.0f, 1.0f}; }
        sky::float4 GetIsotropicInscatter(float, float, float) const override { return {}; }
    } sky;
    // Declared before the renderer, which takes its address, and so destroyed after it. The order
    // of these two members has to stay.
    CloudKeyframer keyframer{nullptr, false};
    BaseCloudRenderer renderer{&keyframer, nullptr};
    std::unique_ptr<Texture> target;
    RenderPlatform* platform;

    // Builds everything the views read, in order: keyframer contents, device objects, generated
    // textures, then the view and target. All of it happens before any timing starts.
    explicit DebugViewScene(RenderPlatform* p) : platform(p)
    {
        keyframer.SetSkyInterface(&sky);
        keyframer.GetCloudGridInterface()->SetGrid(128, 128, 32);
        // Keyframes at 0, 1, 2 and 3 get a first mask value of 0, 5, 10 and 15, so the four masks
        // differ. An insertion that returns null just leaves its mask out.
        for (float t : {0.0f, 1.0f, 2.0f, 3.0f})
            if (CloudKeyframe* k = keyframer.InsertKeyframe(t))
                k->SetMask(1, Mask{float(t) * 5.0f, 0.0f, 10.0f, 1.0f});
        mat4 m;
        m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
        for (int i = 0; i < 4; ++i)
        {
            // Only this element changes from one volume to the next: -0.2, -0.4, -0.6, -0.8. The
            // diagonal set above is kept.
            m.m[3] = -0.2f * float(i + 1);
            keyframer.SetVolume(i, CLOUD_VOLUME_BOX, m, vec3(0.1f, 0.1f, 0.3f), vec2(1.0f, 0.0f));
        }
        // The same time as Sky::GetTime returns, between the keyframes at 0 and 1.
        keyframer.Update(0.3f);
        renderer.SetSkyInterface(&sky);
        renderer.RestoreDeviceObjects(p);
        DeviceContext& ctx = p->GetImmediateContext();
        renderer.PreRenderUpdate(ctx, 0.0f);
        if (BaseGpuCloudGenerator* g = renderer.GetBaseGpuCloudGenerator())
            for (int i = 0; i < 3; ++i)
            {
                // A local copy, so that setting fillFraction to 1 leaves the keyframer's own
                // parameters alone.
                GpuCloudsParameters gp = keyframer.GetGpuCloudsParameters(i);
                gp.fillFraction = 1.0f;
                g->Update(ctx, i, gp, nullptr);
            }
        // These repeated updates run here so that their work isn't charged to the timed frames.
        for (int frame = 0; frame < 4; ++frame)
            renderer.PreRenderUpdate(ctx, 0.0f);
        renderer.RenderCloudShadowTexture(ctx);
        Camera camera;
        // The direction has unit length and looks down on the layer from outside it: from height
        // 30000 it meets height 0 after 30000 / 0.6 = 50000 units, at y = -60000 + 0.8 * 50000 =
        // -20000.
        camera.SetPosition(math::Vector3(0.0f, -60000.0f, 30000.0f));
        camera.LookInDirection(math::Vector3(0.0f, 0.8f, -0.6f));
        ctx.viewStruct.view = camera.MakeViewMatrix();
        ctx.viewStruct.proj = Camera::MakeProjectionMatrix(1.5f, 0.9f, 10.0f, 0.0f);
        ctx.viewStruct.Init();
        target.reset(p->CreateTexture("debug view target"));
        target->EnsureTexture2DSizeAndFormat(p, 1280, 720, RGBA_8_UNORM, false, true);
        glFinish();
    }
    // Runs before the members are destroyed, so the renderer lets go of its device objects while
    // the keyframer, sky and target still exist.
    ~DebugViewScene() { renderer.InvalidateDeviceObjects(); }

    // Draws once untimed, then times each draw together with the wait for it. The target stays
    // active over the whole loop, so activating it is not part of the measured time.
    void Frame(benchmark::State& state, const std::function<void(DeviceContext&)>& draw)
    {
        DeviceContext& ctx = platform->GetImmediateContext();
        target->ActivateRenderTarget(ctx);
        draw(ctx); // compiles the techniques
        glFinish();
        for (auto _ : state)
        {
            draw(ctx);
            // OpenGL calls may return before the GPU has done the work. Without this wait an
            // iteration would measure little more than the submission.
            glFinish();
        }
        target->DeactivateRenderTarget(ctx);
    }
};

// Returns the scene that the benchmarks share, made on the first call that has a platform. With no
// platform it marks the run as skipped and returns null, so callers have to test the result before
// use.
DebugViewScene* SceneOn(benchmark::State& state)
{
    static std::unique_ptr<DebugViewScene> scene;
    RenderPlatform* p = bench::HeadlessPlatform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return nullptr;
    }
    if (!scene)
        scene = std::make_unique<DebugViewScene>(p);
    return scene.get();
}

void BM_CrossSections(benchmark::State& state)
{
    // The lambda captures s by reference, which is sound because Frame calls it only while s is in
    // scope.
    if (DebugViewScene* s = SceneOn(state))
        s->Frame(state, [&](DeviceContext& ctx) { s->renderer.RenderCrossSections(ctx, 0, 0, 1024, 600); });
}
BENCHMARK(BM_CrossSections)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AuxiliaryTextures(benchmark::State& state)
{
    // The rectangle ends at 640 + 600 = 1240 and 300 + 400 = 700, inside the 1280 x 720 target.
    if (DebugViewScene* s = SceneOn(state))
        s->Frame(state, [&](DeviceContext& ctx) { s->renderer.RenderAuxiliaryTextures(ctx, 640, 300, 600, 400); });
}
BENCHMARK(BM_AuxiliaryTextures)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WorldOverlays(benchmark::State& state)
{
    // The four overlays are drawn in one lambda, so the reported time is their sum. The tool is
    // given the camera's own look direction, which puts it along the middle of the view.
    if (DebugViewScene* s = SceneOn(state))
        s->Frame(state, [&](DeviceContext& ctx) {
            s->renderer.RenderCloudVolumes(ctx);
            s->renderer.RenderShapeMasks(ctx);
            s->renderer.RenderCloudTool(ctx, CLOUD_TOOL_INTERACTIVE, vec3(0.0f, 0.8f, -0.6f), 1.0f, 2.0f);
            s->renderer.RenderDebugInfo(ctx, 1280, 720);
        });
}
BENCHMARK(BM_WorldOverlays)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
