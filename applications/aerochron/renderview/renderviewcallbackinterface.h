#pragma once
// The renderer behind a RenderViewWidget. The widget calls it on the GUI thread, from its own events, with
// whatever context is current; the renderer does its GPU work on the device it was handed (making it
// current itself) and leaves the previous context current when it returns. The widget does not own it.
class QOpenGLContext;

// A view's rendered frame: its colour target (an RGBA8 2D texture of the device's share group, row 0 at
// the bottom), its size in pixels, and a fence (a GLsync of the device) that signals when the frame is
// complete; the receiver waits for the fence and deletes it. No texture (0) when nothing was rendered.
struct RenderViewFrame
{
    unsigned int texture = 0;
    int width = 0;
    int height = 0;
    void* fence = nullptr;
};

class RenderViewCallbackInterface
{
public:
    // Takes the device (a context of the device manager, or null): device objects are (re)created on it.
    virtual void OnCreateDevice(QOpenGLContext* device) = 0;
    // Creates a view and returns its id (0 or more; negative when none can be made). Works before a device
    // exists.
    virtual int AddView() = 0;
    virtual void RemoveView(int viewId) = 0;
    // The view's size in device pixels.
    virtual void ResizeView(int viewId, int width, int height) = 0;
    // Renders one frame of the view into its colour target.
    virtual RenderViewFrame RenderView(int viewId) = 0;
    // Releases every device object (the views stay, without their GPU resources).
    virtual void OnDeviceLost() = 0;

protected:
    ~RenderViewCallbackInterface() = default;
};
