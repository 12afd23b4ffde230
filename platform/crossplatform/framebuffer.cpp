/*
 * Keeps a colour and a depth texture matched to the requested size and formats, and pushes them as
 * render targets. The setters only record values; CreateBuffers applies them when device objects
 * are restored, targets are activated or colour is cleared. RestoreDeviceObjects must supply the
 * platform first. The count activeDepth tracks how many pushes are outstanding, so that Deactivate
 * can pop them.
 */
#include "platform/crossplatform/framebuffer.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/renderplatform.h"

namespace orvel::crossplatform
{
BaseFramebuffer::BaseFramebuffer(const char* n) : name(n ? n : "") {}

BaseFramebuffer::~BaseFramebuffer()
{
    InvalidateDeviceObjects();
}

void BaseFramebuffer::RestoreDeviceObjects(RenderPlatform* platform)
{
    InvalidateDeviceObjects();
    renderPlatform = platform;
    if (!platform)
        return;
    colourTexture = platform->CreateTexture((name + " colour").c_str());
    depthTexture = platform->CreateTexture((name + " depth").c_str());
    // The result is ignored because the size may not be set yet; a later activation or clear tries
    // again.
    CreateBuffers();
}

void BaseFramebuffer::InvalidateDeviceObjects()
{
    delete colourTexture;
    colourTexture = nullptr;
    delete depthTexture;
    depthTexture = nullptr;
    activeDepth = 0;
}

void BaseFramebuffer::SetWidthAndHeight(int w, int h, int m)
{
    width = w;
    height = h;
    // A mip count below 1 is raised to 1.
    mips = m < 1 ? 1 : m;
    // The last of this and SetAsCubemap to be called decides the shape.
    cubemap = false;
}

void BaseFramebuffer::SetFormat(PixelFormat f)
{
    format = f;
}

void BaseFramebuffer::SetDepthFormat(PixelFormat f)
{
    depthFormat = f;
}

void BaseFramebuffer::SetSampleCount(int samples)
{
    sampleCount = samples < 1 ? 1 : samples;
}

void BaseFramebuffer::SetAsCubemap(int faceSize, int m, PixelFormat f)
{
    width = height = faceSize;
    mips = m < 1 ? 1 : m;
    format = f;
    cubemap = true;
    sampleCount = 1;
}

bool BaseFramebuffer::CreateBuffers()
{
    if (!renderPlatform || width <= 0 || height <= 0)
        return false;
    // InvalidateDeviceObjects deletes the textures but keeps the platform, so they may have to be
    // made again here.
    if (!colourTexture)
        colourTexture = renderPlatform->CreateTexture((name + " colour").c_str());
    if (!depthTexture)
        depthTexture = renderPlatform->CreateTexture((name + " depth").c_str());
    if (format != PIXEL_FORMAT_UNKNOWN)
    {
        if (cubemap)
            colourTexture->EnsureTextureArraySizeAndFormat(renderPlatform, width, height, 1, mips, format, true, true,
                                                           true);
        else
            colourTexture->EnsureTexture2DSizeAndFormat(renderPlatform, width, height, format, sampleCount <= 1,
                                                        true, false, sampleCount, 0, false,
                                                        Float4{0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0, mips);
    }
    // A cubemap gets a single-sampled 2D depth texture shared by its faces, so depth written for
    // one face remains for the next unless cleared.
    if (depthFormat != PIXEL_FORMAT_UNKNOWN)
        depthTexture->EnsureTexture2DSizeAndFormat(renderPlatform, width, height, depthFormat, false, false, true,
                                                   cubemap ? 1 : sampleCount);
    else
        depthTexture->InvalidateDeviceObjects();
    // Either texture is enough here, whereas IsValid looks at colour only: a depth-only
    // framebuffer gives true here and false there.
    return colourTexture->IsValid() || depthTexture->IsValid();
}

bool BaseFramebuffer::IsValid() const
{
    return colourTexture && colourTexture->IsValid();
}

void BaseFramebuffer::ActivateTargets(DeviceContext& ctx, bool withDepth)
{
    if (!renderPlatform)
    {
        ORVEL_WARN("Framebuffer " << name << " activated before RestoreDeviceObjects");
        return;
    }
    CreateBuffers();
    TargetView colour{colourTexture, cubemap ? cubeFace : -1, 0};
    TargetView depth{depthTexture, -1, 0};
    bool hasColour = colourTexture && colourTexture->IsValid();
    bool hasDepth = withDepth && depthTexture && depthTexture->IsValid();
    if (!hasColour && !hasDepth)
    {
        ORVEL_WARN("Framebuffer " << name << " has no texture to draw into");
        return;
    }
    renderPlatform->ActivateRenderTargets(ctx, hasColour ? 1 : 0, &colour, hasDepth ? &depth : nullptr);
    // Counted only after a push, so the early returns above leave pushes and pops balanced.
    activeDepth++;
}

void BaseFramebuffer::Activate(DeviceContext& ctx)
{
    ActivateTargets(ctx, true);
}

void BaseFramebuffer::Deactivate(DeviceContext& ctx)
{
    // One call undoes every outstanding push: after two Activate calls the count is 2, and both
    // are popped.
    if (activeDepth <= 0 || !renderPlatform)
        return;
    // A DeactivateDepth/ActivateDepth in between pushed a replacement target: pop everything we pushed.
    while (activeDepth > 0)
    {
        renderPlatform->DeactivateRenderTargets(ctx);
        activeDepth--;
    }
}

void BaseFramebuffer::DeactivateDepth(DeviceContext& ctx)
{
    if (activeDepth <= 0 || !renderPlatform)
        return;
    // Swaps the top entry for one without depth, so the count goes 1, 0, 1 and a later Deactivate
    // still pops once. If colour is not valid nothing is pushed back, and the count stays one
    // lower.
    renderPlatform->DeactivateRenderTargets(ctx);
    activeDepth--;
    ActivateTargets(ctx, false);
}

void BaseFramebuffer::ActivateDepth(DeviceContext& ctx)
{
    // With nothing active there is no entry to replace, and the call acts like Activate.
    if (activeDepth > 0 && renderPlatform)
    {
        renderPlatform->DeactivateRenderTargets(ctx);
        activeDepth--;
    }
    ActivateTargets(ctx, true);
}

void BaseFramebuffer::Clear(DeviceContext& ctx, float r, float g, float b, float a, float depth)
{
    // Colour goes first because ClearColour also runs CreateBuffers, which brings the depth
    // texture up to date before it is tested below.
    ClearColour(ctx, r, g, b, a);
    if (renderPlatform && depthTexture && depthTexture->IsValid())
        renderPlatform->ClearTexture(ctx, depthTexture, Float4{depth, 0.0f, 0.0f, 0.0f});
}

void BaseFramebuffer::ClearColour(DeviceContext& ctx, float r, float g, float b, float a)
{
    if (!renderPlatform)
        return;
    CreateBuffers();
    // For a cubemap only the face selected by cubeFace is cleared, so clearing the whole cube
    // takes one call per face.
    if (colourTexture && colourTexture->IsValid())
        renderPlatform->ClearTexture(ctx, colourTexture, Float4{r, g, b, a}, cubemap ? cubeFace : -1, 0);
}
} // namespace orvel::crossplatform
