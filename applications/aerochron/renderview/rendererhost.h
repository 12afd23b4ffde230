#pragma once
// The renderer host of the editor's views: it holds the frame renderer (a ZenthraRenderer for the run's
// environment and scene) and the render platform it draws with, and is the render view's renderer. Every
// GPU call it makes runs on the device it was handed, under the device guard, and leaves the previous
// context current. Its render platform exists from construction, so that shader and texture folders,
// the compiled-shader folder and the build mode can be set before there is a device.
//
// Each view renders into a colour target of its own (RGBA8, with a depth buffer) on the device, which
// the view widget presents. The frame number rises by one per rendered frame.
//
// The header holds no GL header, so that it mixes with Qt's OpenGL headers in any order.
#include "devicemanager.h"
#include "renderviewcallbackinterface.h"

#include <QPointer>
#include <map>
#include <memory>

namespace orvel::base
{
class MemoryInterface;
}
namespace orvel::clouds
{
class Environment;
class ZenthraRenderer;
} // namespace orvel::clouds
namespace orvel::crossplatform
{
class RenderPlatform;
}
namespace orvel::scene
{
class Scene;
}

namespace orvel::opengl
{
class RenderPlatform;

class RendererHost : public RenderViewCallbackInterface
{
public:
    RendererHost(clouds::Environment* environment, scene::Scene* scene, base::MemoryInterface* memory);
    // Frees the frame renderer, the views' targets and the platform's objects with the device current.
    virtual ~RendererHost();
    RendererHost(const RendererHost&) = delete;
    RendererHost& operator=(const RendererHost&) = delete;

    // The frame renderer, the same object for the host's life.
    clouds::ZenthraRenderer* GetZenthraRenderer();
    // The render platform the frame renderer draws with (OpenGL).
    crossplatform::RenderPlatform* GetRenderPlatform();
    // The device handed over (null before, and after it is lost or shut down).
    QOpenGLContext* GetDevice() const;
    // The guard for GPU work outside a paint: the device current until the guard goes.
    //   auto guard = host.MakeDeviceCurrent();
    ScopedDeviceContext MakeDeviceCurrent() const { return ScopedDeviceContext(GetDevice()); }
    // The frame number the next rendered frame gets.
    long long GetFrameNumber() const;
    // The view's colour target as the last frame left it (no texture before the view's first frame).
    RenderViewFrame GetViewTarget(int viewId) const;

    // RenderViewCallbackInterface
    void OnCreateDevice(QOpenGLContext* device) override;
    int AddView() override;
    void RemoveView(int viewId) override;
    void ResizeView(int viewId, int width, int height) override;
    RenderViewFrame RenderView(int viewId) override;
    void OnDeviceLost() override;

private:
    class FrameRenderer;
    struct ViewTarget
    {
        int width = 0, height = 0;
        // Size of the GL objects below (they are made again when the view's size differs).
        int madeWidth = 0, madeHeight = 0;
        unsigned int colour = 0, depth = 0, framebuffer = 0;
    };
    // Frees a target's GL objects (gl: the device is current) or forgets them; the view's size stays.
    static void FreeTarget(ViewTarget& target, bool gl);
    void ReleaseTargets(bool gl);
    bool EnsureTarget(ViewTarget& target);

    std::unique_ptr<RenderPlatform> renderPlatform;
    std::unique_ptr<FrameRenderer> frameRenderer;
    QPointer<QOpenGLContext> device;
    bool restored = false;
    std::map<int, ViewTarget> targets;
};
} // namespace orvel::opengl
