#pragma once
// The editor's 3D view. A renderer (RenderViewCallbackInterface) draws the view on the GPU device of a
// device manager; on each paint the widget has it render its view and presents the view's colour target
// in the widget's own framebuffer, texel for texel. Mouse and keyboard input go to a handler (MouseInputInterface); key
// releases are also sent on as keyReleased. The widget owns neither the manager, the renderer nor the
// handler. Exceptions of the renderer never leave the widget; their texts go to std::cerr (the log).
#include <QOpenGLWidget>

class MouseInputInterface;
class QKeyEvent;
class RenderViewCallbackInterface;

namespace orvel::opengl
{
class DeviceManager;
}

class RenderViewWidget : public QOpenGLWidget
{
    Q_OBJECT

public:
    explicit RenderViewWidget(QWidget* parent = nullptr);
    ~RenderViewWidget() override;

    // The manager whose device the renderer draws on: the widget's own context shares its objects.
    void SetD3D11Manager(orvel::opengl::DeviceManager* manager);
    // Attaches a renderer (or none) and at once asks it for a view of the widget's size, so that the view
    // id is known before the first paint. A different renderer first loses the old one's view.
    void SetD3D11CallbackInterface(RenderViewCallbackInterface* renderer);
    // The widget's view in its renderer; negative while it has none.
    int GetViewId() const { return viewId; }
    void SetHandleMouseInterface(MouseInputInterface* handler);
    // True: the next frame is asked for as soon as one is presented; false: frames come on request.
    void setContinuousUpdate(bool continuous);
    bool continuousUpdate() const { return continuous; }
    // Removes the view from the renderer, forgets the renderer and releases the widget's own GL objects.
    void shutdown();

signals:
    // A key release in the view (auto-repeated releases are not sent).
    void keyReleased(QKeyEvent* event);
    // A frame of the renderer was presented (sent at the end of the paint that presented it).
    void framePresented();

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    // Renders the view through the renderer and presents it; a neutral grey while there is no frame (no
    // renderer, no view, or no device handed to the renderer yet).
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // The widget's size in device pixels.
    QSize PixelSize() const;
    void ResizeViewIfNeeded();
    void RemoveView();
    void ReleasePresentObjects();

    orvel::opengl::DeviceManager* deviceManager = nullptr;
    RenderViewCallbackInterface* renderer = nullptr;
    MouseInputInterface* mouseInput = nullptr;
    int viewId = -1;
    QSize viewSize;
    bool continuous = false;
    bool warnedNotSharing = false;
    // The read framebuffer of the present step (an object of the widget's context).
    unsigned int presentFramebuffer = 0;
};
