// The weather renderer's diagnostic overlays and the saving of the sky as a cube-map file.
#include "clouds/render/base2dcloudrenderer.h"
#include "clouds/render/basecloudrenderer.h"
#include "clouds/weather/baseprecipitationrenderer.h"
#include "clouds/weather/baseweatherrenderer.h"
#include "clouds/render/tworesframebuffer.h"
#include "clouds/render/zenthrarendermode.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/framebuffer.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/sky/baseatmosphericsrenderer.h"
#include "platform/sky/baseskyinterface.h"
#include "platform/sky/baseskyrenderer.h"

namespace orvel::clouds
{
using namespace orvel::crossplatform;

namespace
{
// Used only for the saved cube map's projection, where kPi / 2 is a field of view of 90 degrees.
constexpr float kPi = 3.14159265358979f;
// The saved cube map: 1024 texels a face, one level, four 32-bit floats a texel.
constexpr int kSavedCubemapSize = 1024;
constexpr PixelFormat kSavedCubemapFormat = RGBA_32_FLOAT;
// Far distance of the face projection, in the same units as its near distance of 1.
constexpr float kSavedCubemapFar = 600000.0f;
} // namespace

// Each overlay needs both its flag and the renderer that owns it. The lower left quarter is shared
// by the auxiliary cloud textures, the 2D cloud textures, the rain textures and the compositing
// textures, so with several flags on the later call draws over the earlier. In a 1920 by 1080
// viewport that quarter starts at (0, 540) and measures 960 by 540.
void BaseWeatherRenderer::RenderOverlays(DeviceContext& ctx, int viewId)
{
    ProfileStage stage(ctx, "Weather Overlays");
    RenderPlatform* platform = ctx.renderPlatform ? ctx.renderPlatform : renderPlatform;
    if (!platform)
        return;
    const Viewport vp = platform->GetViewport(ctx, 0);
    const int W = vp.w, H = vp.h, halfW = W / 2, halfH = H / 2;
    if (ShowQueries && cloudRenderer)
        cloudRenderer->RenderQueries(ctx);
    if (CloudEditDisplay && cloudRenderer)
        cloudRenderer->RenderCloudVolumes(ctx);
    if (ShowFades && skyRenderer)
    {
        // Beside the cross-sections in a landscape view, below them in a portrait one.
        const bool portrait = H > W;
        // For 1920 by 1080 the fades start at (960, 8); for 1080 by 1920 they start at (8, 960).
        skyRenderer->RenderFades(ctx, viewId, portrait ? 8 : halfW, portrait ? halfH : 8, halfW, halfH);
    }
    if (ShowCloudCrossSections && cloudRenderer)
    {
        cloudRenderer->RenderCrossSections(ctx, 0, 0, halfW, halfH);
        cloudRenderer->RenderAuxiliaryTextures(ctx, 0, halfH, halfW, halfH);
    }
    if (Show2DCloudTextures && cloud2DRenderer)
        cloud2DRenderer->RenderCrossSections(ctx, 0, halfH, halfW, halfH);
    if (ShowRainTextures && precipitationRenderer)
        precipitationRenderer->RenderOverlay(ctx, 0, halfH, halfW, halfH);
    if (ShowCompositing)
        RenderCompositingTextures(ctx, 0, halfH, halfW, halfH, viewId);
}

// Lays the view's intermediate textures out in cells of a third of the given width and height: 960
// by 540 gives cells of 320 by 180. A missing framebuffer or volume turns into a null texture for
// its cell, and the label is printed all the same.
void BaseWeatherRenderer::RenderCompositingTextures(DeviceContext& ctx, int x, int y, int width, int height,
                                                    int viewId)
{
    RenderPlatform* platform = ctx.renderPlatform ? ctx.renderPlatform : renderPlatform;
    if (!platform)
        return;
    // A negative id, or one with no framebuffer yet, falls back to the view being drawn.
    const int view = viewId < 0 || !HasFramebuffer(viewId) ? ctx.viewStruct.view_id : viewId;
    TwoResFramebuffer* fb = GetFramebuffer(view);
    const int w = width / 3, h = height / 3;
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float background[4] = {0.0f, 0.0f, 0.0f, 0.5f};
    // The label is printed after the texture so that it lies on top of it.
    auto cell = [&](int column, int row, Texture* texture, const char* label, Float4 colour) {
        platform->DrawTexture(ctx, x + column * w, y + row * h, w, h, texture, colour, false, 1.0f);
        platform->Print(ctx, x + column * w, y + row * h, label, white, background);
    };
    const Float4 plain{1.0f, 1.0f, 1.0f, 1.0f};
    sky::ScatteringVolume* volume = atmosphericsRenderer ? atmosphericsRenderer->GetScatteringVolume(view) : nullptr;
    cell(0, 1, fb ? fb->GetLightpassTexture() : nullptr, "Lightpass", plain);
    cell(1, 0, fb ? fb->GetLowResFramebuffer(0) : nullptr, "Lo-Res Cubemap Array", plain);
    cell(3, 0, fb ? fb->GetLowResFramebuffer(2) : nullptr, "Near-Far", Float4{0.0f, 0.0f, 1.0f, 0.5f});
    cell(1, 1, volume ? volume->texture : nullptr, "Volume", plain);
    cell(1, 2, volume ? volume->godraysTexture : nullptr, "Godrays", plain);
    // The shadow accumulation is a light-space table: shown in polar form about the cell's centre.
    if (Effect* debug = platform->GetDebugEffect())
        if (EffectTechnique* radial = debug->GetTechniqueByName("radial"))
        {
            debug->SetTexture(ctx, "imageTexture", volume ? volume->shadowTexture : nullptr);
            platform->DrawQuad(ctx, x + 2 * w, y + 2 * h, w, h, debug, radial, 0);
            // Unbound after the draw, so that the shared debug effect does not keep hold of this
            // view's shadow texture.
            debug->SetTexture(ctx, "imageTexture", nullptr);
        }
    platform->Print(ctx, x + 2 * w, y + 2 * h, "Godrays temp", white, background);
    cell(2, 1, fb ? fb->GetLowResFramebuffer(3) : nullptr, "2D", plain);
}

// Draws the sky six times from the origin, once into each face of a temporary cube map, and writes
// that to the file. Godrays and the slice limit of view 0 are changed for the duration and put
// back at the end; the one early return comes before either is touched.
void BaseWeatherRenderer::SaveCubemapToFile(RenderPlatform* platform, const char* filename, float exposure,
                                            float gamma)
{
    if (!platform)
        return;
    DeviceContext ctx = platform->GetImmediateContext();
    BaseFramebuffer* target = platform->CreateFramebuffer("saved");
    target->SetAsCubemap(kSavedCubemapSize, 1, kSavedCubemapFormat);
    target->SetFormat(kSavedCubemapFormat);
    target->RestoreDeviceObjects(platform);

    // Faces around the origin, drawn through the right-handed depth-reversed projection below.
    math::Matrix4x4 faces[6];
    MakeCubeMatrices(faces, GetCameraPosVector(math::Matrix4x4()), true, true);

    const bool godrays = atmosphericsRenderer ? atmosphericsRenderer->GetShowGodrays() : false;
    if (atmosphericsRenderer)
        atmosphericsRenderer->SetShowGodrays(false);
    // The 100 is only an initial value: with a cloud renderer it is overwritten by the real limit,
    // and without one it is not read again.
    int slices = 100;
    if (cloudRenderer)
    {
        cloudRenderer->RecompileShaders();
        slices = cloudRenderer->GetMaxSlices(0);
        // The limit is raised for view 0, the id each face is drawn under below.
        cloudRenderer->SetMaxSlices(0, 255);
    }

    // CUBEMAP is not among the bits, so RenderMixedResolution treats a face as an ordinary view.
    // STEREO is absent too, which is why an empty second view can be passed: it is read for the
    // second eye only.
    const ZenthraRenderMode mode = SUN | PLANETS | STARS | BACKGROUND_CUBEMAP | CLOUDS | DEPTH_BLENDING | RESERVED_4096;
    for (int face = 0; face < 6; ++face)
    {
        target->SetCubeFace(face);
        target->Activate(ctx);
        if (skyRenderer)
        {
            ctx.viewStruct.view_id = 0;
            // 90 degrees both ways, so that the six square faces meet at their edges without gap
            // or overlap.
            ctx.viewStruct.proj =
                Camera::MakeDepthReversedProjectionMatrix(kPi / 2.0f, kPi / 2.0f, 1.0f, kSavedCubemapFar);
            ctx.viewStruct.view = faces[face];
            // Each face's own inverse matrices and camera position, not the copied context's.
            ctx.viewStruct.Init();
            skyRenderer->Render2DFades(ctx, -1, -1);
            const Viewport viewport = platform->GetViewport(ctx, 0);
            RenderMixedResolution(ctx, ViewStruct(), nullptr, mode, exposure, gamma, &viewport);
        }
        target->Deactivate(ctx);
    }
    // Without a platform in the context nothing is written, but the settings below are still
    // restored.
    if (ctx.renderPlatform)
        ctx.renderPlatform->SaveTexture(target->GetTexture(), filename);

    if (cloudRenderer)
        cloudRenderer->SetMaxSlices(0, slices);
    if (atmosphericsRenderer)
        atmosphericsRenderer->SetShowGodrays(godrays);
    // Released only after the save, which reads the texture this framebuffer owns.
    delete target;
}
} // namespace orvel::clouds
