/*
 * Renders each view into an offscreen target of its own and returns the texture with a fence for
 * the receiver to wait on. Views can be added and sized before a device arrives, because a
 * target's GL objects are made only when RenderView needs them. OnCreateDevice must have restored
 * the platform before RenderView yields a frame. Work that may touch GL opens a device guard
 * first, and whether that guard succeeded decides if GL objects are deleted or just forgotten.
 */
#include "platform/opengl/renderplatform.h"

#include "rendererhost.h"

#include "clouds/weather/zenthrarenderer.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/camera.h"

#include <QOpenGLContext>

namespace orvel::opengl
{
namespace
{
// The clear of a view's target before each frame: black and opaque, at the far depth of its projection.
const GLfloat kClearColour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
} // namespace

// The frame renderer with what the host does to its protected state.
class RendererHost::FrameRenderer : public clouds::ZenthraRenderer
{
public:
    // The parameter hides the inherited member of the same name, hence the explicit this in the
    // body.
    FrameRenderer(clouds::Environment* environment, scene::Scene* scene, base::MemoryInterface* memory)
        : ZenthraRenderer(environment, scene, memory, true)
    {
        // The environment member is the host's to set: the steps that need it (the lightning overlay, the
        // colour table) then find it.
        this->environment = environment;
    }
    // Whether the view is drawn with a depth-reversed projection: its camera's (view 0's when it has none,
    // as Render does) depth style; reversed without any camera.
    bool DepthReversed(int viewId) const
    {
        // The first of the two ids with a non-null camera decides; an entry holding a null camera
        // is passed over like a missing one.
        for (int id : {viewId, 0})
        {
            auto found = cameras.find(id);
            if (found != cameras.end() && found->second)
                return found->second->GetCameraViewStruct().depthStyle == 1;
        }
        return true;
    }
};

RendererHost::RendererHost(clouds::Environment* environment, scene::Scene* scene, base::MemoryInterface* memory)
    : renderPlatform(std::make_unique<RenderPlatform>(memory)),
      frameRenderer(std::make_unique<FrameRenderer>(environment, scene, memory))
{
}

// The guard is declared first so that the device stays current through all the releases below. The
// frame renderer goes before the platform, because it was handed a plain pointer to it.
RendererHost::~RendererHost()
{
    ScopedDeviceContext guard(device);
    const bool gl = guard.IsCurrent();
    frameRenderer.reset();
    ReleaseTargets(gl);
    if (gl)
        renderPlatform->InvalidateDeviceObjects();
    renderPlatform.reset();
}

clouds::ZenthraRenderer* RendererHost::GetZenthraRenderer() { return frameRenderer.get(); }
crossplatform::RenderPlatform* RendererHost::GetRenderPlatform() { return renderPlatform.get(); }
QOpenGLContext* RendererHost::GetDevice() const { return device; }
long long RendererHost::GetFrameNumber() const { return frameRenderer->GetFrameNumber(); }

void RendererHost::OnCreateDevice(QOpenGLContext* newDevice)
{
    if (!newDevice)
    {
        ORVEL_WARN("The renderer host was handed no device");
        return;
    }
    // The restored flag is part of the test so that handing over the same device again retries a
    // restore that did not succeed.
    if (newDevice == device && restored)
        return;
    // GL names belong to the old device's share group, so they are released there before the
    // pointer is replaced.
    if (device && newDevice != device)
        OnDeviceLost();
    device = newDevice;
    ScopedDeviceContext guard(device);
    if (!guard.IsCurrent())
        return;
    // The platform is restored first because the frame renderer is given it to work with. The
    // platform's own state then decides whether RenderView may draw.
    renderPlatform->RestoreDeviceObjects(nullptr);
    frameRenderer->RestoreDeviceObjects(renderPlatform.get());
    restored = renderPlatform->IsRestored();
}

void RendererHost::OnDeviceLost()
{
    ScopedDeviceContext guard(device);
    const bool gl = guard.IsCurrent();
    if (gl)
    {
        frameRenderer->InvalidateDeviceObjects();
        renderPlatform->InvalidateDeviceObjects();
    }
    // This runs even without a current context, so that stale names are zeroed. The map entries
    // keep their sizes, and the next device gets new targets on the first render.
    ReleaseTargets(gl);
    restored = false;
    device = nullptr;
}

int RendererHost::AddView()
{
    ScopedDeviceContext guard(device);
    const int id = frameRenderer->AddView(false);
    // The new entry is 0 x 0, so the view yields no frame until ResizeView gives it a size.
    if (id >= 0)
        targets[id] = ViewTarget();
    return id;
}

void RendererHost::RemoveView(int viewId)
{
    ScopedDeviceContext guard(device);
    frameRenderer->RemoveView(viewId);
    auto found = targets.find(viewId);
    if (found == targets.end())
        return;
    // A map entry holds bare GL names, and erasing it alone would leave the objects allocated.
    FreeTarget(found->second, guard.IsCurrent());
    targets.erase(found);
}

// Only the wanted size is recorded here. EnsureTarget rebuilds the target at the next render, so a
// burst of resizes between two frames costs one rebuild.
void RendererHost::ResizeView(int viewId, int width, int height)
{
    auto found = targets.find(viewId);
    if (found == targets.end())
        return;
    found->second.width = width;
    found->second.height = height;
    ScopedDeviceContext guard(device);
    frameRenderer->ResizeView(viewId, width, height);
}

// GL ignores the name 0 in these deletes, so an empty or partly built target can be passed.
// Zeroing the names makes a second call harmless and makes EnsureTarget build anew.
void RendererHost::FreeTarget(ViewTarget& t, bool gl)
{
    if (gl)
    {
        glDeleteFramebuffers(1, &t.framebuffer);
        glDeleteRenderbuffers(1, &t.depth);
        glDeleteTextures(1, &t.colour);
    }
    t.framebuffer = t.depth = t.colour = 0;
    t.madeWidth = t.madeHeight = 0;
}

void RendererHost::ReleaseTargets(bool gl)
{
    for (auto& [id, t] : targets)
        FreeTarget(t, gl);
}

// Needs the device current. A target made at 800 x 600 is reused while the view keeps that size;
// at 1024 x 768 it is freed and made again, since immutable texture storage cannot be resized.
bool RendererHost::EnsureTarget(ViewTarget& t)
{
    if (t.width <= 0 || t.height <= 0)
        return false;
    if (t.framebuffer && t.madeWidth == t.width && t.madeHeight == t.height)
        return true;
    FreeTarget(t, true);
    glCreateTextures(GL_TEXTURE_2D, 1, &t.colour);
    glTextureStorage2D(t.colour, 1, GL_RGBA8, t.width, t.height);
    glTextureParameteri(t.colour, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTextureParameteri(t.colour, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glCreateRenderbuffers(1, &t.depth);
    // Floating-point depth keeps precision at a distance with a reversed projection, where far is
    // 0.
    glNamedRenderbufferStorage(t.depth, GL_DEPTH32F_STENCIL8, t.width, t.height);
    glCreateFramebuffers(1, &t.framebuffer);
    glNamedFramebufferTexture(t.framebuffer, GL_COLOR_ATTACHMENT0, t.colour, 0);
    glNamedFramebufferRenderbuffer(t.framebuffer, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.depth);
    if (glCheckNamedFramebufferStatus(t.framebuffer, GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    {
        ORVEL_WARN("The target of a view (" << t.width << " x " << t.height << ") is not complete");
        // The made size is still 0 here, so the next call frees these objects and tries again.
        return false;
    }
    t.madeWidth = t.width;
    t.madeHeight = t.height;
    return true;
}

RenderViewFrame RendererHost::RenderView(int viewId)
{
    auto found = targets.find(viewId);
    if (!restored || found == targets.end())
        return {};
    ScopedDeviceContext guard(device);
    if (!guard.IsCurrent())
        return {};
    ViewTarget& t = found->second;
    if (!EnsureTarget(t))
        return {};
    // The view's target is the platform's host target for this frame.
    renderPlatform->SetHostFramebuffer(t.framebuffer, t.width, t.height);
    glClearNamedFramebufferfv(t.framebuffer, GL_COLOR, 0, kClearColour);
    // The far plane is 0 in a reversed projection and 1 otherwise; the wrong value would make the
    // usual depth test reject the whole scene.
    glClearNamedFramebufferfi(t.framebuffer, GL_DEPTH_STENCIL, 0, frameRenderer->DepthReversed(viewId) ? 0.0f : 1.0f, 0);
    crossplatform::DeviceContext context;
    context.renderPlatform = renderPlatform.get();
    context.frame_number = frameRenderer->GetFrameNumber();
    context.viewStruct.view_id = viewId;
    frameRenderer->Render(context);
    // All views share one counter: two views rendered in turn from 5 get frames 5 and 6, and the
    // next number is 7.
    frameRenderer->SetFrameNumber(frameRenderer->GetFrameNumber() + 1);
    GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The receiver waits in another context, which cannot flush this one's commands; without the
    // flush the fence might not signal in time.
    glFlush();
    return {t.colour, t.width, t.height, fence};
}

RenderViewFrame RendererHost::GetViewTarget(int viewId) const
{
    auto found = targets.find(viewId);
    if (found == targets.end() || !found->second.colour)
        return {};
    // The made size is reported because the view may have been resized since its last frame: after
    // a change from 800 to 1024 wide, the texture is still 800 until the next render. No new fence
    // is made, so the pointer is null.
    return {found->second.colour, found->second.madeWidth, found->second.madeHeight, nullptr};
}
} // namespace orvel::opengl
