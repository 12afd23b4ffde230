// Screenshots: one frame of view 0, off screen at a chosen size, through the normal frame, saved by the
// render platform.
#include "clouds/weather/zenthrarenderer.h"

#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/devicecontext.h"
#include "platform/crossplatform/hdrrenderer.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using orvel::crossplatform::CameraOutputInterface;
using orvel::crossplatform::CameraViewStruct;
using orvel::crossplatform::DeviceContext;
using orvel::crossplatform::RenderPlatform;
using orvel::crossplatform::Texture;

namespace orvel::clouds
{
namespace
{
// Linear light to the sRGB transfer function, clamped to [0, 1], as 8 bits; NaN gives 0.
uint8_t LinearToSrgb8(float v)
{
    if (!(v > 0.0f))
        return 0;
    if (v >= 1.0f)
        return 255;
    const float s = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    return uint8_t(s * 255.0f + 0.5f);
}

// Saves the rendered texture. A float texture holds linear light (the frame was drawn with gamma 1): it is
// written through the sRGB transfer function, opaque, so that the file looks like the view. Other
// textures are written as they stand. Rows are flipped: the picture was drawn with its bottom row first.
void SaveRendered(RenderPlatform* platform, DeviceContext& ctx, Texture* texture, const std::string& fileName)
{
    if (!orvel::crossplatform::IsFloatFormat(texture->GetFormat()) ||
        orvel::crossplatform::GetElementCount(texture->GetFormat()) != 4 ||
        orvel::crossplatform::GetByteSize(texture->GetFormat()) != 16)
    {
        platform->SaveTexture(texture, fileName.c_str(), true);
        return;
    }
    const int w = texture->GetWidth(), h = texture->GetLength();
    std::vector<float> linear(size_t(w) * size_t(h) * 4);
    if (!texture->CopyToMemory(ctx, linear.data(), 0, w * h))
    {
        platform->SaveTexture(texture, fileName.c_str(), true);
        return;
    }
    std::vector<uint8_t> encoded(linear.size());
    for (size_t i = 0; i < linear.size(); i += 4)
    {
        for (size_t k = 0; k < 3; ++k)
            encoded[i + k] = LinearToSrgb8(linear[i + k]);
        encoded[i + 3] = 255;
    }
    Texture* image = platform->CreateTexture("screenshot");
    if (image && image->EnsureTexture2DSizeAndFormat(platform, w, h, orvel::crossplatform::RGBA_8_UNORM))
    {
        image->SetTexels(ctx, encoded.data(), 0, w * h);
        platform->SaveTexture(image, fileName.c_str(), true);
    }
    else
        platform->SaveTexture(texture, fileName.c_str(), true);
    delete image;
}
} // namespace

void ZenthraRenderer::SaveScreenshot(const char* fileName, int width, int height, float exposure, float gamma)
{
    const std::string name = fileName ? fileName : "";
    if (!viewManager.GetView(0) || !renderPlatform)
        return;
    if (width == 0)
        width = 1920;
    if (height == 0)
        height = 1080;
    Texture* texture = renderPlatform->CreateTexture("");
    if (!texture)
        return;
    texture->EnsureTexture2DSizeAndFormat(renderPlatform, width, height, orvel::crossplatform::RGBA_32_FLOAT, false,
                                          true, false, 1, 0, false, orvel::crossplatform::Float4{0.5f, 0.5f, 0.2f, 1.0f},
                                          1.0f, 0);
    DeviceContext ctx = renderPlatform->GetImmediateContext();
    const bool wasHdr = UseHdrPostprocessor;
    UseHdrPostprocessor = true;
    auto found = cameras.find(0);
    CameraOutputInterface* camera = found != cameras.end() ? found->second : nullptr;
    if (!camera)
    {
        delete texture;
        UseHdrPostprocessor = wasHdr;
        return;
    }
    const CameraViewStruct remembered = camera->GetCameraViewStruct();
    CameraViewStruct changed = remembered;
    changed.exposure = exposure;
    // A camera's gamma of 0.44 becomes 1: the float target receives linear light, encoded when saved.
    changed.gamma = gamma / orvel::crossplatform::HdrRenderer::kSrgbGamma;
    camera->SetCameraViewStruct(changed);
    const int overlays = OsdsCnt;
    OsdsCnt = 0;

    // The temporary view is drawn through view 0's camera, lent to it for this frame (without it, every
    // screenshot would warn that its view has no camera).
    const int viewId = AddView(false);
    cameras[viewId] = camera;
    ctx.viewStruct.view_id = viewId;
    texture->ActivateRenderTarget(ctx, -1, 0);
    Render(ctx);
    texture->DeactivateRenderTarget(ctx);
    cameras.erase(viewId);

    OsdsCnt = overlays;
    UseHdrPostprocessor = wasHdr;
    camera->SetCameraViewStruct(remembered);
    if (texture->IsValid())
        SaveRendered(renderPlatform, ctx, texture, name);
    else
        renderPlatform->SaveTexture(texture, name.c_str(), true);
    delete texture;
    RemoveView(viewId);
}
} // namespace orvel::clouds
