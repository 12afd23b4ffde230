#pragma once
// The editor's OpenGL view: hosts a renderer (OpenGLCallbackInterface) on the widget's GL context and
// passes mouse and keyboard input to a handler (MouseInputInterface). Neither is owned. Without a
// renderer the widget draws nothing; exceptions of the renderer never leave the widget, their texts go
// to std::cerr (the log).
#include <QOpenGLWidget>

class MouseInputInterface;
class OpenGLCallbackInterface;

class GLWidget : public QOpenGLWidget
{
    Q_OBJECT

public:
    explicit GLWidget(QWidget* parent = nullptr);
    ~GLWidget() override;

    // Releases the renderer's GL resources (with the widget's context current), detaches it and forgets
    // the view. The main window calls it when it closes.
    void shutdown();
    // Attaches a renderer (or none). A different renderer replaces the old one, which is released when it
    // had been initialized; the view is forgotten, so the next paint asks the new renderer for one. When
    // the widget was initialized, the new renderer is initialized at once.
    void SetOpenGLCallbackInterface(OpenGLCallbackInterface* renderer);
    void SetMouseInputInterface(MouseInputInterface* handler);

signals:
    void viewUpdated();

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // Forwards the delta, then ignores the event so that the parent receives it.
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

    OpenGLCallbackInterface* renderInterface = nullptr;
    MouseInputInterface* mouseInput = nullptr;
    // The renderer has been initialized on this widget's context.
    bool initialized = false;
    // The renderer's view id for this widget; -1 while none has been obtained.
    int viewId = -1;

private:
    // Calls the renderer's ReleaseGLResources with the widget's context current (when it has one).
    void releaseRenderer();
};
