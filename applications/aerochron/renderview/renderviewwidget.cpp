#include "renderviewwidget.h"

#include "applications/aerochron/mouseinputinterface.h"
#include "devicemanager.h"
#include "platform/base/runtimeerror.h"
#include "renderviewcallbackinterface.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace
{
const float kNeutralGrey = 0.5f;
// How long the present step waits for the device to finish a frame.
const GLuint64 kFrameTimeoutNs = 1000000000;

// Runs a call of the renderer; an exception's text goes to the log.
template <class Call> void Guarded(Call&& call)
{
    try
    {
        call();
    }
    catch (const std::exception& error)
    {
        std::cerr << error.what() << std::endl;
    }
    catch (...)
    {
        std::cerr << "Unknown exception in the render view's renderer" << std::endl;
    }
}

// The key a handler receives: the native key where the window system gave one, else Qt's key code (which
// for letters and digits is the upper-case character, as the native codes of some systems are).
unsigned int KeyCode(const QKeyEvent* event)
{
    return event->nativeVirtualKey() ? event->nativeVirtualKey() : unsigned(event->key());
}

int WheelDelta(const QWheelEvent* event)
{
    const QPoint angle = event->angleDelta();
    return std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
}
} // namespace

RenderViewWidget::RenderViewWidget(QWidget* parent) : QOpenGLWidget(parent, Qt::WindowFlags())
{
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
}

RenderViewWidget::~RenderViewWidget() { shutdown(); }

void RenderViewWidget::SetD3D11Manager(orvel::opengl::DeviceManager* manager)
{
    deviceManager = manager;
    warnedNotSharing = false;
}

void RenderViewWidget::SetD3D11CallbackInterface(RenderViewCallbackInterface* newRenderer)
{
    if (newRenderer == renderer && (viewId >= 0 || !renderer))
        return;
    RemoveView();
    renderer = newRenderer;
    if (renderer)
    {
        Guarded([&] { viewId = renderer->AddView(); });
        if (viewId < 0)
            viewId = -1;
        ResizeViewIfNeeded();
    }
    update();
}

void RenderViewWidget::SetHandleMouseInterface(MouseInputInterface* handler) { mouseInput = handler; }

void RenderViewWidget::setContinuousUpdate(bool on)
{
    continuous = on;
    if (continuous)
        update();
}

void RenderViewWidget::shutdown()
{
    RemoveView();
    renderer = nullptr;
    continuous = false;
    ReleasePresentObjects();
}

void RenderViewWidget::RemoveView()
{
    if (renderer && viewId >= 0)
        Guarded([&] { renderer->RemoveView(viewId); });
    viewId = -1;
    viewSize = QSize();
}

QSize RenderViewWidget::PixelSize() const
{
    const qreal ratio = devicePixelRatioF();
    return QSize(int(std::lround(width() * ratio)), int(std::lround(height() * ratio)));
}

void RenderViewWidget::ResizeViewIfNeeded()
{
    const QSize size = PixelSize();
    if (!renderer || viewId < 0 || size == viewSize)
        return;
    viewSize = size;
    Guarded([&] { renderer->ResizeView(viewId, size.width(), size.height()); });
}

void RenderViewWidget::initializeGL() {}

void RenderViewWidget::resizeGL(int, int) { ResizeViewIfNeeded(); }

void RenderViewWidget::ReleasePresentObjects()
{
    if (!presentFramebuffer)
        return;
    // The framebuffer belongs to the widget's context; without it (already gone) it went with it.
    if (context() && context()->isValid())
    {
        makeCurrent();
        context()->extraFunctions()->glDeleteFramebuffers(1, &presentFramebuffer);
        doneCurrent();
    }
    presentFramebuffer = 0;
}

void RenderViewWidget::paintGL()
{
    QOpenGLContext* own = context();
    QOpenGLExtraFunctions* gl = own->extraFunctions();
    QOpenGLContext* device = deviceManager ? deviceManager->GetDevice() : nullptr;
    if (device && !warnedNotSharing && !QOpenGLContext::areSharing(own, device))
    {
        ORVEL_WARN("The render view's context does not share objects with the GPU device: the view stays grey");
        warnedNotSharing = true;
    }

    RenderViewFrame frame;
    if (renderer && viewId >= 0)
    {
        ResizeViewIfNeeded();
        Guarded([&] { frame = renderer->RenderView(viewId); });
    }

    // The renderer may have switched contexts: bind the widget's own target again.
    const QSize size = PixelSize();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    gl->glViewport(0, 0, size.width(), size.height());
    gl->glDisable(GL_SCISSOR_TEST);
    gl->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    if (frame.fence)
    {
        // Wait until the device has finished the frame, then let the fence go. The wait is on the CPU:
        // a GPU-side wait does not order the work of two contexts on every driver (software ones).
        auto fence = static_cast<GLsync>(frame.fence);
        if (gl->glClientWaitSync(fence, 0, kFrameTimeoutNs) == GL_TIMEOUT_EXPIRED)
            ORVEL_WARN("The render view's frame was not finished within a second");
        gl->glDeleteSync(fence);
    }
    const bool shareable = device && QOpenGLContext::areSharing(own, device);
    const int width = std::min(frame.width, size.width()), height = std::min(frame.height, size.height());
    const bool present = frame.texture && shareable && width > 0 && height > 0;
    if (!present || width < size.width() || height < size.height())
    {
        gl->glClearColor(kNeutralGrey, kNeutralGrey, kNeutralGrey, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
    if (present)
    {
        // The present step: the view's texels copied as they are into the widget's framebuffer (both have
        // row 0 at the bottom), through a read framebuffer of the widget's own that holds the target.
        if (!presentFramebuffer)
            gl->glGenFramebuffers(1, &presentFramebuffer);
        gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, presentFramebuffer);
        gl->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, frame.texture, 0);
        gl->glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        gl->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    }
    if (continuous)
        update();
    if (present)
        emit framePresented();
}

void RenderViewWidget::mousePressEvent(QMouseEvent* event)
{
    if (mouseInput)
        mouseInput->OnButtonDown(event->button(), event->x(), event->y());
}

void RenderViewWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (mouseInput)
        mouseInput->OnButtonUp(event->button(), event->x(), event->y());
}

void RenderViewWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (mouseInput)
        mouseInput->OnDoubleClick(event->button(), event->x(), event->y());
}

void RenderViewWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (mouseInput)
        mouseInput->OnPointerMove(event->x(), event->y());
}

void RenderViewWidget::wheelEvent(QWheelEvent* event)
{
    if (mouseInput)
        mouseInput->OnWheel(WheelDelta(event));
    event->ignore();
}

void RenderViewWidget::keyPressEvent(QKeyEvent* event)
{
    if (event->isAutoRepeat())
        return;
    if (mouseInput)
        mouseInput->OnKey(KeyCode(event), true, event->modifiers().testFlag(Qt::AltModifier));
}

void RenderViewWidget::keyReleaseEvent(QKeyEvent* event)
{
    if (event->isAutoRepeat())
        return;
    if (mouseInput)
        mouseInput->OnKey(KeyCode(event), false, event->modifiers().testFlag(Qt::AltModifier));
    emit keyReleased(event);
}
