#pragma once
// A render target made of a colour texture and an optional depth texture: 2D (optionally multisampled)
// or a cube map whose faces are drawn one at a time.
#include "platform/crossplatform/pixelformat.h"
#include "platform/crossplatform/platformtypes.h"
#include <string>

namespace orvel::crossplatform
{
class RenderPlatform;
class Texture;
struct DeviceContext;

class BaseFramebuffer
{
public:
    explicit BaseFramebuffer(const char* name = nullptr);
    virtual ~BaseFramebuffer();
    BaseFramebuffer(const BaseFramebuffer&) = delete;
    BaseFramebuffer& operator=(const BaseFramebuffer&) = delete;

    const std::string& GetName() const { return name; }
    void SetName(const char* n) { name = n ? n : ""; }

    // Keeps the platform and creates the textures (sized at once when a size is set).
    virtual void RestoreDeviceObjects(RenderPlatform* platform);
    // Frees the textures; the settings stay.
    virtual void InvalidateDeviceObjects();

    // Settings take effect at the next CreateBuffers (which Activate and Clear call).
    void SetWidthAndHeight(int w, int h, int mips = 1);
    void SetFormat(PixelFormat f);
    // PIXEL_FORMAT_UNKNOWN (0) for no depth texture.
    void SetDepthFormat(PixelFormat f);
    // 1 (or 0) for a single-sample target.
    void SetSampleCount(int samples);
    // A cube map of faceSize x faceSize per face with that many mips and that format.
    void SetAsCubemap(int faceSize, int mips = 1, PixelFormat f = RGBA_16_FLOAT);
    // The face that Activate and Clear address (cube maps only); -1 for all faces.
    void SetCubeFace(int face) { cubeFace = face; }
    int GetCubeFace() const { return cubeFace; }

    // Sizes the textures to the settings; false without a platform or a size.
    bool CreateBuffers();

    // Makes the colour texture (the selected face of a cube map) and the depth texture the render target.
    virtual void Activate(DeviceContext& ctx);
    virtual void Deactivate(DeviceContext& ctx);
    // Ends the depth pass: drawing goes on into the colour texture alone, so the depth texture can be read.
    virtual void DeactivateDepth(DeviceContext& ctx);
    // Starts the depth pass again after DeactivateDepth.
    virtual void ActivateDepth(DeviceContext& ctx);
    // Clears colour (the selected face of a cube map) and depth.
    virtual void Clear(DeviceContext& ctx, float r, float g, float b, float a, float depth);
    virtual void ClearColour(DeviceContext& ctx, float r, float g, float b, float a);

    Texture* GetTexture() const { return colourTexture; }
    Texture* GetDepthTexture() const { return depthTexture; }
    int GetWidth() const { return width; }
    int GetHeight() const { return height; }
    int GetMipCount() const { return mips; }
    PixelFormat GetFormat() const { return format; }
    PixelFormat GetDepthFormat() const { return depthFormat; }
    int GetSampleCount() const { return sampleCount > 1 ? sampleCount : 0; }
    bool IsCubemap() const { return cubemap; }
    // True when the colour texture exists and has storage.
    bool IsValid() const;
    RenderPlatform* GetRenderPlatform() const { return renderPlatform; }

protected:
    void ActivateTargets(DeviceContext& ctx, bool withDepth);

    std::string name;
    RenderPlatform* renderPlatform = nullptr;
    Texture* colourTexture = nullptr;
    Texture* depthTexture = nullptr;
    int width = 0, height = 0, mips = 1, sampleCount = 1;
    PixelFormat format = RGBA_8_UNORM;
    PixelFormat depthFormat = PIXEL_FORMAT_UNKNOWN;
    bool cubemap = false;
    int cubeFace = -1;
    // Targets this framebuffer pushed on the platform's render-target stack and has not popped yet.
    int activeDepth = 0;
};
} // namespace orvel::crossplatform
