// The cloud render pass at 1280 x 720 on the headless OpenGL device, one run of one view and one volume:
//   (a) the reference: cube faces as wide as the view (downscale 1), amortization 1, the most slices (255);
//   (b) the default settings: cube faces of the weather renderer's default maximum resolution (512), the
//       keyframer's default slices, the editor's default amortization 1; and the same with amortization 2,
//       frames rendered with a still camera until every texel of the amortization blocks has been drawn.
//   (c) a search over cube sides, slice counts and amortizations for the fastest settings whose picture stays
//       within 35 dB of (a), each tried as (b) is.
// Each frame is the compositor's depth reduction followed by Render, waited for. Both results are composed
// to the full view by the bilinear cube upsampling and compared, tone-mapped, by PSNR. Printed: the frame
// times of (a) and (b), their ratio, (b)'s frames per second and the PSNR of (b) against (a); then each
// setting of the search and the fastest at 35 dB or more, with its ratio to (a).
// Run with LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe EGL_PLATFORM=surfaceless (LP_NUM_THREADS=8).
#include "clouds/render/basecloudrenderer.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/render/mixedresolutioncompositor.h"
#include "clouds/render/tworesframebuffer.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/crossplatform/imagefile.h"
#include "bench/headlessplatform.h"
#include "platform/opengl/renderplatform.h"
#include "platform/opengl/texture.h"
#include "tests/clouds/volume/fixedsky.h"
#include "tests/clouds/render/testcloudvolume.h"
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;

namespace
{
constexpr int kWidth = 1280, kHeight = 720;
constexpr int kGridW = 64, kGridL = 64, kGridH = 24;
constexpr float kMaxDistance = 300000.0f;

opengl::RenderPlatform* Platform()
{
    return bench::HeadlessPlatform({"tests/clouds/shaders"}, {"textures"});
}

struct SkyWithAmbient : test::FixedSky
{
    sky::float4 GetSkyColour() const override { return {0.03f, 0.05f, 0.09f}; }
};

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

// The passes of one frame of Render, each waited for at its start and end (ms; -1: not run): the main
// pass, the edge pass over its list, and the pass that makes the list (with its group-count pass).
struct PassTimes
{
    double main = -1.0, edge = -1.0, edgeList = -1.0;
};

// One renderer, one view, one volume; renders with a cube side, a slice count and an amortization and composes
// the result to the full view.
class Scene
{
public:
    explicit Scene(opengl::RenderPlatform* p) : platform(p)
    {
        sky.direction = sky::float4{0.8f, 0.2f, 0.56f};
        const float l = std::sqrt(0.8f * 0.8f + 0.2f * 0.2f + 0.56f * 0.56f);
        sky.direction = sky::float4{0.8f / l, 0.2f / l, 0.56f / l};
        keyframer.GetCloudGridInterface()->SetGrid(kGridW, kGridL, kGridH);
        renderer.SetSkyInterface(&sky);
        renderer.SetMaxFadeDistanceKm(kMaxDistance / 1000.0f);
        renderer.RestoreDeviceObjects(p);
        DeviceContext& ctx = p->GetImmediateContext();
        renderer.PreRenderUpdate(ctx, 0.0f);
        compositor.RestoreDeviceObjects(p);

        // The camera 600 m up in the middle of the layer, looking towards the sun's azimuth and 12 degrees up.
        const math::Vector3 sun(sky.direction.x, sky.direction.y, sky.direction.z);
        Camera camera;
        camera.SetPosition(math::Vector3(0.0f, 0.0f, 600.0f));
        camera.LookInDirection(math::Vector3(sun.x, sun.y, 0.21f), math::Vector3(0.0f, 0.0f, 1.0f));
        const float fovH = 3.14159265f / 2.0f, aspect = float(kWidth) / kHeight;
        const float fovV = 2.0f * std::atan(std::tan(0.5f * fovH) / aspect);
        view.view_id = 1;
        view.view = camera.MakeViewMatrix();
        view.proj = Camera::MakeDepthReversedProjectionMatrix(fovH, fovV, 1.0f, 0.0f);
        view.Init();

        // Sky everywhere: the depth of the far plane.
        depth.reset(p->CreateTexture("bench depth"));
        depth->EnsureTexture2DSizeAndFormat(p, kWidth, kHeight, D_32_FLOAT, false, false, true);
        std::vector<float> far(size_t(kWidth) * kHeight, 0.0f);
        depth->SetTexels(ctx, far.data(), 0, kWidth * kHeight);

        float widthKm = 50.0f, heightKm = 5.0f;
        keyframer.GetInterpolatedKeyframe();
        // The layer as the renderer's record holds it.
        widthKm = 1.0f / RecordInverseScales().x;
        heightKm = 1.0f / RecordInverseScales().z;
        volume.reset(p->CreateTexture("bench cloud volume"));
        volume->EnsureTexture3DSizeAndFormat(p, kGridW, kGridL, kGridH, RGBA_8_UNORM, false, 4, false);
        const std::vector<uint8_t> texels =
            test::MakeTestCloudVolume(kGridW, kGridL, kGridH, false, sun, RecordExtinction(), widthKm, heightKm);
        volume->SetTexels(ctx, texels.data(), 0, kGridW * kGridL * kGridH);
        p->GenerateMips(ctx, volume.get());
        renderer.SetExternalCloudTexture(volume.get());

        upsample.reset(p->CreateEffect("mixed_resolution_test"));
        constants.RestoreDeviceObjects(p);
        if (upsample)
            constants.LinkToEffect(upsample.get(), "UpsampleTestConstants");
        result.reset(p->CreateTexture("bench composed"));
        result->EnsureTexture2DSizeAndFormat(p, kWidth, kHeight, RGBA_32_FLOAT, true);
    }
    ~Scene()
    {
        renderer.SetExternalCloudTexture(nullptr);
        renderer.InvalidateDeviceObjects();
        compositor.InvalidateDeviceObjects();
        constants.InvalidateDeviceObjects();
    }
    bool Ready() const { return upsample != nullptr; }

    // Renders `frames` frames (at least two) with a still camera; returns the shortest time of the frames after
    // the first (the first compiles the programs and draws every texel that came into view), in ms, and in
    // `renderMs` the part of that frame that Render takes. The shortest rather than the mean: on a machine
    // that others share, a frame is only ever slowed down by them. With `stages` or `passes`, one more frame
    // is profiled, untimed.
    double Render(clouds::TwoResFramebuffer& fb, int cubeSide, int slices, int amortization, int frames, double& renderMs,
                  std::string* stages = nullptr, PassTimes* passes = nullptr)
    {
        DeviceContext& ctx = platform->GetImmediateContext();
        ctx.viewStruct = view;
        renderer.SetMaxSlices(view.view_id, slices);
        fb.RestoreDeviceObjects(platform);
        fb.SetCubemapResolution(cubeSide);
        fb.SetAmortization(amortization);
        double best = 0.0, bestRender = 0.0;
        bool timed = false;
        GpuProfilingInterface* profiler = (stages || passes) ? platform->GetGpuProfiler() : nullptr;
        const int total = std::max(frames, 2) + (profiler ? 1 : 0);
        for (int i = 0; i < total; ++i)
        {
            // The last frame of a run whose stages are asked for: its stages each waited for at start and end.
            const bool profiled = profiler && i + 1 == total;
            if (profiled)
            {
                profiler->SetFinishAtStageEnds(true);
                profiler->StartFrame(ctx);
            }
            glFinish();
            const auto start = std::chrono::steady_clock::now();
            compositor.DownscaleDepth(ctx, depth.get(), nullptr, &view, &fb, kMaxDistance, 100.0f, 1.5f, false, false,
                                      false, 0.1f);
            glFinish();
            const auto middle = std::chrono::steady_clock::now();
            renderer.Render(ctx, 1.0f, clouds::ZenthraRenderMode(0), NearFarPass(0), depth.get(), nullptr, true,
                            vec4(0.0f, 0.0f, 1.0f, 1.0f), fb.GetAmortizationStruct(), &fb, nullptr);
            fb.CompleteFrame(i);
            glFinish();
            const auto end = std::chrono::steady_clock::now();
            if (profiled)
            {
                profiler->EndFrame(ctx);
                profiler->SetFinishAtStageEnds(false);
                if (stages)
                    *stages = profiler->GetDebugText();
                if (passes)
                {
                    *passes = PassTimes();
                    auto endsWith = [](const std::string& a, const std::string& b) {
                        return a.size() >= b.size() && a.compare(a.size() - b.size(), b.size(), b) == 0;
                    };
                    for (const GpuProfileResult& r : profiler->GetResults())
                    {
                        if (endsWith(r.name, ".Main"))
                            passes->main = r.milliseconds;
                        else if (endsWith(r.name, ".Edge"))
                            passes->edge = r.milliseconds;
                        else if (endsWith(r.name, ".Edge list"))
                            passes->edgeList = r.milliseconds;
                    }
                }
                // Not a frame to time: the waits at the stages' ends lengthen it.
                break;
            }
            const double ms = std::chrono::duration<double, std::milli>(end - start).count();
            if (i > 0 && (!timed || ms < best))
            {
                best = ms;
                bestRender = std::chrono::duration<double, std::milli>(end - middle).count();
                timed = true;
            }
        }
        renderMs = bestRender;
        return best;
    }

    // The clouds of fb over the view, composed over a plain sky and tone-mapped: kWidth x kHeight x 3 values.
    std::vector<float> Compose(clouds::TwoResFramebuffer& fb)
    {
        DeviceContext& ctx = platform->GetImmediateContext();
        // The upsampling wants directions: the view with the camera at the origin.
        ViewStruct centred = view;
        centred.view.m[12] = centred.view.m[13] = centred.view.m[14] = 0.0f;
        centred.Init();
        for (int i = 0; i < 16; ++i)
            constants.invViewProj[i] = centred.invViewProj.m[i];
        const Float4 params = GetDepthToDistanceParameters(view, kMaxDistance);
        constants.depthToDistanceParameters[0] = params.x;
        constants.depthToDistanceParameters[1] = params.y;
        constants.depthToDistanceParameters[2] = params.z;
        constants.depthToDistanceParameters[3] = params.w;
        constants.viewForward[0] = -view.view(0, 2);
        constants.viewForward[1] = -view.view(1, 2);
        constants.viewForward[2] = -view.view(2, 2);
        constants.sizes[0] = kWidth;
        constants.sizes[1] = kHeight;
        constants.maxDistance = kMaxDistance;
        upsample->SetConstantBuffer(ctx, &constants);
        upsample->SetTexture(ctx, "sceneDepth", depth.get());
        upsample->SetTexture(ctx, "cloudLayers", fb.GetLowResFramebuffer(0));
        upsample->SetTexture(ctx, "nearFarDepth", fb.GetCombinedDepthTexture(0));
        upsample->SetUnorderedAccessView(ctx, "result", result.get());
        upsample->Apply(ctx, upsample->GetTechniqueByName("bilinear"), 0);
        platform->DispatchCompute(ctx, kWidth / 8, kHeight / 8, 1);
        upsample->Unapply(ctx);
        upsample->UnbindTextures(ctx);
        glFinish();
        std::vector<float> texels(size_t(kWidth) * kHeight * 4);
        glGetTextureImage(static_cast<opengl::Texture*>(result.get())->GetGLTexture(), 0, GL_RGBA, GL_FLOAT,
                          GLsizei(texels.size() * sizeof(float)), texels.data());
        std::vector<float> picture(size_t(kWidth) * kHeight * 3);
        const float background[3] = {0.25f, 0.4f, 0.7f};
        for (size_t p = 0; p < size_t(kWidth) * kHeight; ++p)
            for (int c = 0; c < 3; ++c)
            {
                const float v = background[c] * texels[p * 4 + 3] + 8.0f * texels[p * 4 + c];
                picture[p * 3 + c] = std::pow(1.0f - std::exp(-std::max(v, 0.0f)), 1.0f / 2.2f);
            }
        return picture;
    }

private:
    vec3 RecordInverseScales() { return static_cast<Access&>(renderer).Constants().inverseScales; }
    float RecordExtinction() { return static_cast<Access&>(renderer).Constants().extinctionPerKm; }
    struct Access : clouds::BaseCloudRenderer
    {
        const clouds::CloudConstants& Constants() const { return cloudConstants; }
    };

    opengl::RenderPlatform* platform;
    SkyWithAmbient sky;
    clouds::CloudKeyframer keyframer{nullptr, false};
    clouds::BaseCloudRenderer renderer{&keyframer, nullptr};
    clouds::MixedResolutionCompositor compositor;
    ViewStruct view;
    std::unique_ptr<Texture> depth, volume, result;
    std::unique_ptr<Effect> upsample;
    ConstantBuffer<UpsampleConstants> constants;
};

// The tone-mapped picture as a PNG in the current folder, for people to look at.
void Save(const char* name, const std::vector<float>& picture)
{
    ImageData image;
    image.width = kWidth;
    image.length = kHeight;
    image.format = RGBA_8_UNORM;
    image.texels.resize(size_t(kWidth) * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            // Texel row 0 is the bottom of the view.
            const float* v = &picture[(size_t(kHeight - 1 - y) * kWidth + x) * 3];
            uint8_t* out = &image.texels[(size_t(y) * kWidth + x) * 4];
            for (int c = 0; c < 3; ++c)
                out[c] = uint8_t(std::clamp(v[c], 0.0f, 1.0f) * 255.0f + 0.5f);
            out[3] = 255;
        }
    SaveImageFile(name, image);
}

double Psnr(const std::vector<float>& a, const std::vector<float>& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += double(a[i] - b[i]) * double(a[i] - b[i]);
    const double mse = sum / double(a.size());
    return mse > 0.0 ? 10.0 * std::log10(1.0 / mse) : 99.0;
}

void BM_CloudRender(benchmark::State& state)
{
    auto* p = Platform();
    if (!p)
    {
        state.SkipWithError("no headless OpenGL 4.5 context");
        return;
    }
    Scene scene(p);
    if (!scene.Ready())
    {
        state.SkipWithError("the test effect mixed_resolution_test is missing");
        return;
    }
    for (auto _ : state)
    {
        clouds::TwoResFramebuffer reference, defaults;
        double referenceRenderMs = 0.0, defaultRenderMs = 0.0;
        const double referenceMs = scene.Render(reference, kWidth, 255, 1, 3, referenceRenderMs);
        const std::vector<float> a = scene.Compose(reference);
        clouds::CloudKeyframer defaultsKeyframer{nullptr, false};
        // The editor's default amortization is 1; a second run shows amortization 2 with its four frames.
        const int amortization = 1;
        const double defaultMs =
            scene.Render(defaults, 512, defaultsKeyframer.GetDefaultNumSlices(), amortization, 3, defaultRenderMs);
        const std::vector<float> b = scene.Compose(defaults);
        const double psnr = Psnr(a, b);
        state.counters["reference_ms"] = referenceMs;
        state.counters["default_ms"] = defaultMs;
        state.counters["reference_render_ms"] = referenceRenderMs;
        state.counters["default_render_ms"] = defaultRenderMs;
        state.counters["speedup"] = defaultMs > 0.0 ? referenceMs / defaultMs : 0.0;
        state.counters["default_fps"] = defaultMs > 0.0 ? 1000.0 / defaultMs : 0.0;
        state.counters["psnr_db"] = psnr;
        std::printf("cloud render 1280x720: reference %.1f ms (Render %.1f), default %.1f ms (Render %.1f; %.1f fps), "
                    "ratio %.2f, PSNR %.1f dB\n",
                    referenceMs, referenceRenderMs, defaultMs, defaultRenderMs, 1000.0 / defaultMs, referenceMs / defaultMs,
                    psnr);
        Save("bench_clouds_render_reference.png", a);
        Save("bench_clouds_render_default.png", b);
        clouds::TwoResFramebuffer amortized;
        double amortizedRenderMs = 0.0;
        PassTimes amortizedPasses;
        const double amortizedMs = scene.Render(amortized, 512, defaultsKeyframer.GetDefaultNumSlices(), 2, 5,
                                                amortizedRenderMs, nullptr, &amortizedPasses);
        const double amortizedPsnr = Psnr(a, scene.Compose(amortized));
        state.counters["amortized2_ms"] = amortizedMs;
        state.counters["amortized2_psnr_db"] = amortizedPsnr;
        state.counters["amortized2_main_ms"] = amortizedPasses.main;
        state.counters["amortized2_edge_ms"] = amortizedPasses.edge;
        state.counters["amortized2_edge_list_ms"] = amortizedPasses.edgeList;
        std::printf("  with amortization 2 over 4 frames: %.1f ms (Render %.1f; %.1f fps), ratio %.2f, PSNR %.1f dB\n"
                    "    passes of a still frame, each waited for: main %.2f ms, edge %.2f ms, edge list %.2f ms\n",
                    amortizedMs, amortizedRenderMs, 1000.0 / amortizedMs, referenceMs / amortizedMs, amortizedPsnr,
                    amortizedPasses.main, amortizedPasses.edge, amortizedPasses.edgeList);
        amortized.InvalidateDeviceObjects();

        // The fastest settings at 35 dB or more.
        struct Trial
        {
            int side, slices, amortization;
            double ms, psnr;
            PassTimes passes;
        };
        std::vector<Trial> trials;
        for (int side : {640, 768, 832, 896, 1024})
            for (int slices : {defaultsKeyframer.GetDefaultNumSlices(), 255})
                for (int amortizationTried : {1, 2})
                {
                    clouds::TwoResFramebuffer fb;
                    double renderMs = 0.0;
                    PassTimes passes;
                    const double ms = scene.Render(fb, side, slices, amortizationTried,
                                                   amortizationTried * amortizationTried + 2, renderMs, nullptr,
                                                   amortizationTried > 1 ? &passes : nullptr);
                    trials.push_back({side, slices, amortizationTried, ms, Psnr(a, scene.Compose(fb)), passes});
                    fb.InvalidateDeviceObjects();
                }
        const Trial* best = nullptr;
        std::printf("  settings (cube side, slices, amortization): ms, ratio to the reference, PSNR; amortized: the\n"
                    "  main, edge and edge-list passes of a still frame, each waited for\n");
        for (const Trial& t : trials)
        {
            std::printf("    %4d %3d %d: %7.1f ms  %5.2fx  %5.1f dB", t.side, t.slices, t.amortization, t.ms,
                        referenceMs / t.ms, t.psnr);
            if (t.amortization > 1)
                std::printf("   main %6.2f  edge %5.2f  edge list %5.2f ms", t.passes.main, t.passes.edge,
                            t.passes.edgeList);
            std::printf("\n");
            if (t.psnr >= 35.0 && (!best || t.ms < best->ms))
                best = &t;
        }
        if (best)
        {
            clouds::TwoResFramebuffer fb;
            double renderMs = 0.0;
            std::string stages;
            scene.Render(fb, best->side, best->slices, best->amortization, best->amortization * best->amortization + 2,
                         renderMs, &stages);
            fb.InvalidateDeviceObjects();
            std::printf("  stages of a frame at the fastest settings, each waited for (ms):\n%s", stages.c_str());
            std::printf("  fastest at 35 dB or more: cube side %d, %d slices, amortization %d: %.1f ms (%.1f fps), "
                        "ratio %.2f, PSNR %.1f dB\n",
                        best->side, best->slices, best->amortization, best->ms, 1000.0 / best->ms, referenceMs / best->ms,
                        best->psnr);
            state.counters["best35_ms"] = best->ms;
            state.counters["best35_speedup"] = referenceMs / best->ms;
            state.counters["best35_psnr_db"] = best->psnr;
        }
        else
            std::printf("  no setting tried reaches 35 dB\n");
        reference.InvalidateDeviceObjects();
        defaults.InvalidateDeviceObjects();
    }
}
BENCHMARK(BM_CloudRender)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
