#pragma once
// A renderer that draws into a GLWidget. The widget calls it on the GUI thread with its own GL context
// current; the widget does not own it.
class OpenGLCallbackInterface
{
public:
    // Creates a view in the renderer and returns its id.
    virtual int AddView() = 0;
    // Draws the view into the current GL context.
    virtual void RenderView(int viewId) = 0;
    // The view's new size in pixels.
    virtual void ResizeView(int viewId, int width, int height) = 0;
    // The GL context exists: create GL resources.
    virtual void InitializeGLResources() = 0;
    // Release the GL resources.
    virtual void ReleaseGLResources() = 0;

protected:
    ~OpenGLCallbackInterface() = default;
};
