/*
 * Drives a renderer through its life on the widget's GL context and forwards input events to a
 * handler. Initialisation happens in initializeGL, or again from paintGL while it has not
 * succeeded; the view is obtained at the first paint after that attempt. Replacing the renderer or
 * shutting down releases its resources and resets `initialized` and `viewId`, the two fields that
 * tell paintGL what remains to be done.
 */
#include "applications/aerochron/glwidget.h"

#include "applications/aerochron/mouseinputinterface.h"
#include "applications/aerochron/openglcallbackinterface.h"
#include "platform/base/runtimeerror.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <cstdlib>
#include <iostream>

namespace
{
// The two warnings of a failed initialisation keep the location readers of the log match on.
void ReportInitializationFailure(int line, const char* text)
{
    std::cerr << text << std::endl;
    orvel::base::WriteWarning("glwidget", line, text);
    orvel::base::BreakIfDebugging();
}

// The wheel's delta along its stronger axis, in eighths of a degree.
int WheelDelta(const QWheelEvent* event)
{
    const QPoint angle = event->angleDelta();
    // On a tie the vertical axis wins.
    return std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
}
} // namespace

GLWidget::GLWidget(QWidget* parent) : QOpenGLWidget(parent, Qt::WindowFlags()) {}

// The widget does not own the renderer, so an attached one must still be alive here; otherwise it
// has to be detached first. Repeating shutdown does nothing once the renderer is gone.
GLWidget::~GLWidget() { shutdown(); }

void GLWidget::shutdown()
{
    // This does not look at `initialized`, so ReleaseGLResources can be called on a renderer whose
    // initialisation failed or never ran.
    if (renderInterface)
        releaseRenderer();
    // Released above: the renderer change below must not release it a second time.
    initialized = false;
    SetOpenGLCallbackInterface(nullptr);
    viewId = -1;
}

void GLWidget::SetOpenGLCallbackInterface(OpenGLCallbackInterface* renderer)
{
    if (renderer == renderInterface)
        return;
    // Saved because the flag is cleared before the new renderer is attached. If it was false, as
    // after detaching with null, the new renderer waits for the next paint.
    const bool wasInitialized = initialized;
    if (renderInterface && initialized)
        releaseRenderer();
    initialized = false;
    viewId = -1;
    renderInterface = renderer;
    if (renderInterface && wasInitialized)
    {
        // Qt makes the context current only when it calls initializeGL itself; this direct call
        // has to do so.
        makeCurrent();
        initializeGL();
        doneCurrent();
    }
}

void GLWidget::SetMouseInputInterface(MouseInputInterface* handler) { mouseInput = handler; }

// Needs an attached renderer. Exceptions stop here so that doneCurrent always runs and none
// escapes from the destructor.
void GLWidget::releaseRenderer()
{
    makeCurrent();
    try
    {
        renderInterface->ReleaseGLResources();
    }
    catch (const std::runtime_error& error)
    {
        std::cerr << error.what() << std::endl;
    }
    catch (...)
    {
    }
    doneCurrent();
}

void GLWidget::initializeGL()
{
    if (!renderInterface)
        return;
    try
    {
        resizeGL(width(), height());
        renderInterface->InitializeGLResources();
        // Reached only when nothing was thrown; after a failure the flag stays false and each
        // paint tries again.
        initialized = true;
    }
    catch (const std::runtime_error& error)
    {
        ReportInitializationFailure(100, error.what());
    }
    catch (const std::exception& error)
    {
        ReportInitializationFailure(105, error.what());
    }
    catch (...)
    {
    }
}

void GLWidget::resizeGL(int width, int height)
{
    try
    {
        // A resize before the view exists is dropped without loss, because paintGL passes the
        // current size right after AddView.
        if (viewId >= 0 && renderInterface)
            renderInterface->ResizeView(viewId, width, height);
    }
    catch (const std::runtime_error& error)
    {
        std::cerr << error.what() << std::endl;
    }
    catch (...)
    {
    }
}

void GLWidget::paintGL()
{
    try
    {
        if (!initialized)
            initializeGL();
        if (viewId < 0 && renderInterface)
        {
            viewId = renderInterface->AddView();
            renderInterface->ResizeView(viewId, width(), height());
        }
        // When AddView gives a negative id nothing is drawn, and the next paint asks again.
        if (viewId < 0)
            return;
        if (renderInterface)
            renderInterface->RenderView(viewId);
    }
    catch (const std::runtime_error& error)
    {
        std::cerr << error.what() << std::endl;
    }
    catch (...)
    {
    }
}

void GLWidget::mousePressEvent(QMouseEvent* event)
{
    if (mouseInput)
        mouseInput->OnButtonDown(event->button(), event->x(), event->y());
}

void GLWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (mouseInput)
        mouseInput->OnButtonUp(event->button(), event->x(), event->y());
}

void GLWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Qt delivers this event in place of the second press, so the handler sees no OnButtonDown for
    // it, though the release still follows.
    if (mouseInput)
        mouseInput->OnDoubleClick(event->button(), event->x(), event->y());
}

void GLWidget::mouseMoveEvent(QMouseEvent* event)
{
    // Qt sends moves without a pressed button only when mouse tracking is on for the widget.
    if (mouseInput)
        mouseInput->OnPointerMove(event->x(), event->y());
}

void GLWidget::wheelEvent(QWheelEvent* event)
{
    if (mouseInput)
        mouseInput->OnWheel(WheelDelta(event));
    event->ignore();
}

void GLWidget::keyPressEvent(QKeyEvent* event)
{
    if (mouseInput)
        mouseInput->OnKey(event->nativeVirtualKey(), true, false);
}

void GLWidget::keyReleaseEvent(QKeyEvent* event)
{
    if (mouseInput)
        mouseInput->OnKey(event->nativeVirtualKey(), false, false);
}
