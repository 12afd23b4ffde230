#include "renderviewwidget.h"

#include "applications/aerochron/mouseinputinterface.h"
#include "devicemanager.h"
#include "platform/base/runtimeerror.h"
#include "renderviewcallbackinterface.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLShaderProgram>
#include <QOpenGLVertexArrayObject>
#include <QWheelEvent>
#include <cmath>
#include <cstdlib>
#include <iostream>

namespace
{
// The present step: one full-screen triangle; each pixel takes the texel under it (clamped to the
// texture, for the frames in which the view and the widget differ in size), opaque.
const char* const kPresentVertexShader = R"(#version 330 core
void main()
{
    vec2 corner = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";
const char* const kPresentFragmentShader = R"(#version 330 core
uniform sampler2D viewColour;
out vec4 colour;
void main()
{
    ivec2 last = textureSize(viewColour, 0) - 1;
    ivec2 texel = clamp(ivec2(gl_FragCoord.xy), ivec2(0), last);
    colour = vec4(texelFetch(viewColour, texel, 0).rgb, 1.0);
}
)";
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

void RenderViewWidget::initializeGL()
{
    presentFailed = false;
}

void RenderViewWidget::resizeGL(int, int) { ResizeViewIfNeeded(); }

bool RenderViewWidget::EnsurePresentObjects()
{
    if (presentProgram)
        return true;
    if (presentFailed)
        return false;
    auto program = std::make_unique<QOpenGLShaderProgram>();
    if (!program->addShaderFromSourceCode(QOpenGLShader::Vertex, kPresentVertexShader) ||
        !program->addShaderFromSourceCode(QOpenGLShader::Fragment, kPresentFragmentShader) || !program->link())
    {
        ORVEL_WARN("The render view's present program does not build: " << program->log().toStdString());
        presentFailed = true;
        return false;
    }
    program->bind();
    program->setUniformValue("viewColour", 0);
    program->release();
    auto vertexArray = std::make_unique<QOpenGLVertexArrayObject>();
    if (!vertexArray->create())
    {
        ORVEL_WARN("The render view cannot make a vertex array");
        presentFailed = true;
        return false;
    }
    QOpenGLExtraFunctions* gl = context()->extraFunctions();
    gl->glGenSamplers(1, &presentSampler);
    gl->glSamplerParameteri(presentSampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl->glSamplerParameteri(presentSampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    presentProgram = std::move(program);
    presentVertexArray = std::move(vertexArray);
    return true;
}

void RenderViewWidget::ReleasePresentObjects()
{
    if (!presentProgram && !presentVertexArray)
        return;
    // The objects belong to the widget's context; without it (already gone) they went with it.
    const bool haveContext = context() && context()->isValid();
    if (haveContext)
        makeCurrent();
    if (presentVertexArray && haveContext)
        presentVertexArray->destroy();
    if (presentSampler && haveContext)
        context()->extraFunctions()->glDeleteSamplers(1, &presentSampler);
    presentSampler = 0;
    presentVertexArray.reset();
    presentProgram.reset();
    if (haveContext)
        doneCurrent();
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
    if (!frame.texture || !shareable || !EnsurePresentObjects())
    {
        gl->glClearColor(kNeutralGrey, kNeutralGrey, kNeutralGrey, 1.0f);
        gl->glClear(GL_COLOR_BUFFER_BIT);
    }
    else
    {
        gl->glDisable(GL_DEPTH_TEST);
        gl->glDisable(GL_BLEND);
        gl->glDisable(GL_CULL_FACE);
        gl->glDisable(GL_STENCIL_TEST);
        gl->glDisable(GL_FRAMEBUFFER_SRGB);
        presentProgram->bind();
        presentVertexArray->bind();
        gl->glActiveTexture(GL_TEXTURE0);
        gl->glBindTexture(GL_TEXTURE_2D, frame.texture);
        gl->glBindSampler(0, presentSampler);
        gl->glDrawArrays(GL_TRIANGLES, 0, 3);
        gl->glBindSampler(0, 0);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        presentVertexArray->release();
        presentProgram->release();
    }
    if (continuous)
        update();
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
