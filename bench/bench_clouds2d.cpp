// The 2D cloud layer of a 1280 x 720 view on the headless OpenGL device: PreRenderUpdate at the 2D keyframer's
// default texture sizes (coverage 64 x 64, detail 64 x 64), and Render into cube faces a quarter of the view's
// width (320 texels) over the faces the view covers, as a weather renderer at its default downscale would ask.
// Each iteration ends with glFinish so that the GPU's work is timed.
// Run with LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe EGL_PLATFORM=surfaceless.
#include "clouds/render/base2dcloudrenderer.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/render/tworesframebuffer.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/texture.h"
#include "bench/headlessplatform.h"
#include "platform/opengl/renderplatform.h"
#include "platform/sky/baseskyinterface.h"
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <cmath>
#include <memory>

using namespace orvel;
using namespace orvel::clouds;
using namespace orvel::crossplatform;

namespace
{
// The cube faces get a side of kWidth / kDownscale = 1280 / 4 = 320 texels.
constexpr int kWidth = 1280, kHeight = 720, kDownscale = 4;

// May return null when no device can be made; both benchmarks test for that and skip.
opengl::RenderPlatform* Platform()
{
    return bench::HeadlessPlatform({}, {"textures"});
}

// A sky at noon: the sun 60 degrees up.
struct NoonSky : sky::BaseSkyInterface
{
    // The cosine and sine of 60 degrees in x and z, so the vector has unit length: 0.25 + 0.75 =
    // 1.
    sky::float4 sun{0.5f, 0.0f, 0.8660254f, 0.0f};
    float GetTime() const override { return 0.5f; }
    sky::float4 GetDirectionToLight(float, float) const override { return sun; }
    sky::float4 GetDirectionAtAltitude(float) const override { return sun; }
    sky::float4 GetDirectionToSun() const override { return sun; }
    sky::float4 GetDirectionToMoon() const override { return {0.0f, 0.0f, -1.0f, 0.0f}; }
    float GetSkyBrightness() const override { return 1.0f; }
    sky::float4 GetSkyColour() const override { return {0.25f, 0.35f, 0.55f, 1.0f}; }
    std::pair<float, float> GetAltitudeRangeKm() const override { return {100.0f, 0.0f}; }
    sky::float4 GetWavelengthsNm() const override { return {650.0f, 550.0f, 450.0f, 0.0f}; }
    float GetTemperatureKelvin(float km) const override { return 288.0f - 6.5f * km; }
    sky::float4 GetLightColour(float) const override { return {1.0f, 1.0f, 1.0f, 1.0f}; }
    sky::float4 GetAmbientColour(float) const override { return {0.25f, 0.35f, 0.55f, 1.0f}; }
    sky::float4 GetSunlight(float, float) const override { return {1.0f, 1.0f, 1.0f, 1.0f}; }
    sky::float4 GetIsotropicInscatter(float, float, float) const override { return {}; }
};

struct Layer
{
    // The renderer holds the address of the keyframer, which is why the keyframer comes first and
    // outlives it.
    CloudKeyframer keyframer{nullptr, true};
    Base2DCloudRenderer renderer{&keyframer, nullptr};
    NoonSky sky;
    TwoResFramebuffer framebuffer;
    sky::LocalFadeTextures fades;
    sky::ScatteringVolume scattering;
    AmortizationStruct amortization;
    ViewStruct view;

    // Prepares one keyframe at time 0, the device objects, the framebuffer and the view, none of
    // which the timed loops set up again.
    explicit Layer(opengl::RenderPlatform* p)
    {
        keyframer.InsertKeyframe(0.0f);
        keyframer.Update(0.0f);
        renderer.SetSkyInterface(&sky);
        renderer.RestoreDeviceObjects(p);
        const int res = kWidth / kDownscale;
        framebuffer.RestoreDeviceObjects(p);
        framebuffer.SetCubemapResolution(res);
        // This texture and the update texture below use the same res as the cube faces. A change
        // of resolution has to reach all three.
        framebuffer.GetLowResFramebuffer(3)->EnsureTextureArraySizeAndFormat(p, res, res, 1, 1, RGBA_16_FLOAT, true,
                                                                             true, true);
        framebuffer.GetUpdateTexture(0)->EnsureTextureArraySizeAndFormat(p, res, res, 1, 1, RGBA_8_UNORM, true, false,
                                                                         true);
        // A view looking north-east, a little up, with a 90-degree horizontal field of view.
        Camera camera;
        camera.SetPosition(math::Vector3(0.0f, 0.0f, 2.0f));
        camera.LookInDirection(math::Vector3(0.8f, 0.5f, 0.25f), math::Vector3(0.0f, 0.0f, 1.0f));
        const float fovH = 3.14159265f / 2.0f, aspect = float(kWidth) / kHeight;
        // The vertical angle follows from the horizontal one through the tangents, not by dividing
        // the angles: tan(45 degrees) / 1.7778 = 0.5625, whose arctangent is about 29.4 degrees,
        // so fovV is about 58.7 degrees.
        const float fovV = 2.0f * std::atan(std::tan(0.5f * fovH) / aspect);
        view.view = camera.MakeViewMatrix();
        view.proj = Camera::MakeDepthReversedProjectionMatrix(fovH, fovV, 1.0f, 0.0f);
        // Has to follow the two matrices above and come before the loop below, which reads the
        // derived invViewProj.
        view.Init();
        for (int f = 0; f < 6; ++f)
        {
            // The part of face f that the view covers. The framebuffer keeps it, and
            // BM_Clouds2DRender reads it back in whole texels to count them.
            const Float4 r = GetFrustumRangeOnCubeFace(f, view.invViewProj.Transposed());
            framebuffer.SetCubeFrustumRange(f, vec4(r.x, r.y, r.z, r.w));
        }
    }
    ~Layer()
    {
        renderer.InvalidateDeviceObjects();
        framebuffer.InvalidateDeviceObjects();
    }
};

// Both benchmarks use this one layer. It is created on the first call, and later calls ignore p.
// It is never deleted, so ~Layer does not run at exit and makes no OpenGL calls then.
Layer* SharedLayer(opengl::RenderPlatform* p)
{
    static Layer* layer = new Layer(p);
    return layer;
}

void BM_Clouds2DPreRenderUpdate(benchmark::State& state)
{
    opengl::RenderPlatform* p = Platform();
    if (!p)
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    // Fetched before the loop, so the cost of building the layer on first use stays out of the
    // timing.
    Layer* layer = SharedLayer(p);
    DeviceContext& ctx = p->GetImmediateContext();
    for (auto _ : state)
    {
        // The keyframer is not advanced between iterations, so each one updates for the same
        // moment.
        layer->renderer.PreRenderUpdate(ctx, 0.0f);
        glFinish();
    }
}
BENCHMARK(BM_Clouds2DPreRenderUpdate)->Unit(benchmark::kMillisecond);

void BM_Clouds2DRender(benchmark::State& state)
{
    opengl::RenderPlatform* p = Platform();
    if (!p)
    {
        state.SkipWithError("no OpenGL device");
        return;
    }
    Layer* layer = SharedLayer(p);
    DeviceContext& ctx = p->GetImmediateContext();
    // Render works on the context's view, so the layer's view goes in before the update and the
    // draw. It is the view the cube ranges were computed from.
    ctx.viewStruct = layer->view;
    // One untimed update first, so that the loop measures Render alone.
    layer->renderer.PreRenderUpdate(ctx, 0.0f);
    long long texels = 0;
    for (int f = 0; f < 6; ++f)
    {
        const uint4 r = layer->framebuffer.GetCubeIntegerFrustumRange(f);
        // The range holds x and y at its start and z and w at its end. A face covered in full adds
        // 320 * 320 = 102400 texels, and one with an empty range adds none. The cast comes before
        // the product, which is therefore taken in 64 bits.
        texels += (long long)(r.z - r.x) * (r.w - r.y);
    }
    for (auto _ : state)
    {
        layer->renderer.Render(ctx, 1.0f, ZenthraRenderMode(0), NearFarPass::FAR, nullptr, &layer->scattering, false,
                               vec4(0, 0, 1, 1), layer->amortization, &layer->framebuffer, &layer->fades);
        glFinish();
    }
    // A plain counter, not divided by iterations or time: dividing the time of an iteration by it
    // gives the cost per texel.
    state.counters["texels"] = double(texels);
}
BENCHMARK(BM_Clouds2DRender)->Unit(benchmark::kMillisecond);
} // namespace

// Defines main, so a program can link only one source file that has this line.
BENCHMARK_MAIN();
