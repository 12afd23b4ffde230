/*
 * Makes the OpenGL 4.5 core context that serves as the GPU device, with an offscreen surface so
 * that it can be current without a window. Initialize stores the context only after its checks
 * have passed. ScopedDeviceContext finds the surface through the context, makes the device current
 * for a scope and afterwards puts back what was current before.
 */
#include "devicemanager.h"

#include "platform/base/runtimeerror.h"
#include "platform/opengl/headlessdevice.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

namespace orvel::opengl
{
namespace
{
// The object name of the device's surface, a child of the device's context.
const char* const kSurfaceName = "orvelDeviceSurface";

QOffscreenSurface* SurfaceOf(QOpenGLContext* device)
{
    return device ? device->findChild<QOffscreenSurface*>(kSurfaceName, Qt::FindDirectChildrenOnly) : nullptr;
}
} // namespace

DeviceManager::~DeviceManager()
{
    // Once the application object is gone, Qt's platform layer is too, so the context is then left
    // undeleted.
    if (device && QCoreApplication::instance())
        Shutdown();
}

bool DeviceManager::Initialize(bool debug, bool allMessages)
{
    // A repeated call keeps the existing device, whatever debug options it is given.
    if (device)
        return true;
    // Fails for a plain QCoreApplication as well as for none at all.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    {
        ORVEL_WARN("The GPU device needs a QGuiApplication");
        return false;
    }
    QSurfaceFormat format = QSurfaceFormat::defaultFormat();
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(4, 5);
    format.setProfile(QSurfaceFormat::CoreProfile);
    if (debug)
        format.setOption(QSurfaceFormat::DebugContext);
    auto* context = new QOpenGLContext;
    context->setFormat(format);
    context->setShareContext(QOpenGLContext::globalShareContext());
    if (!context->create())
    {
        ORVEL_WARN("No OpenGL context can be made for the GPU device");
        delete context;
        return false;
    }
    const QSurfaceFormat made = context->format();
    // A driver may give less than was asked for. The pair compares major first: 4.6 passes, 4.3
    // and 3.3 do not.
    if (made.version() < qMakePair(4, 5) || made.profile() != QSurfaceFormat::CoreProfile)
    {
        ORVEL_WARN("The GPU device needs OpenGL 4.5 core; the context made is " << made.majorVersion() << "."
                                                                               << made.minorVersion());
        delete context;
        return false;
    }
    if (QOpenGLContext::globalShareContext() && !context->shareContext())
        ORVEL_WARN("The GPU device does not share objects with the view widgets: they will show nothing");
    // The surface belongs to the context, so that a guard given only the context finds it.
    auto* surface = new QOffscreenSurface(nullptr, context);
    surface->setObjectName(kSurfaceName);
    surface->setFormat(made);
    surface->create();
    if (!surface->isValid())
    {
        ORVEL_WARN("No offscreen surface can be made for the GPU device");
        delete context;
        return false;
    }
    // Set this late so that a failed attempt leaves device null and can be repeated.
    device = context;
    if (debug)
    {
        // Debug output is set on the current context, so the device is made current for this block
        // only.
        ScopedDeviceContext guard(device);
        if (guard.IsCurrent())
            EnableDebugOutput(allMessages);
    }
    return true;
}

QOffscreenSurface* DeviceManager::GetSurface() const { return SurfaceOf(device); }

void DeviceManager::Shutdown()
{
    if (!device)
        return;
    if (QOpenGLContext::currentContext() == device)
        device->doneCurrent();
    // Deleting the context deletes its surface, its child.
    delete device;
    // Makes a second Shutdown, or the destructor after one, do nothing.
    device = nullptr;
}

ScopedDeviceContext::ScopedDeviceContext(QOpenGLContext* d) : device(d)
{
    QOffscreenSurface* surface = SurfaceOf(device);
    if (!surface)
        return;
    previous = QOpenGLContext::currentContext();
    previousSurface = previous ? previous->surface() : nullptr;
    // A nested guard finds the device already current and leaves switched unset, so the release is
    // left to the outer guard.
    if (previous == device && previousSurface == surface)
    {
        current = true;
        return;
    }
    current = device->makeCurrent(surface);
    // Set even on failure, so that the destructor still restores the previous context.
    switched = true;
    if (!current)
        ORVEL_WARN("The GPU device cannot be made current");
}

ScopedDeviceContext::~ScopedDeviceContext()
{
    if (!switched)
        return;
    if (previous && previousSurface)
        previous->makeCurrent(previousSurface);
    else if (QOpenGLContext::currentContext() == device)
        device->doneCurrent();
}
} // namespace orvel::opengl
