#pragma once
// The editor's GPU device: one OpenGL 4.5 core context that shares its objects with every GL widget of
// the program (through Qt's global share context), with an offscreen surface to make it current on. All
// rendering of the frame renderer happens on this context; the render view only presents a texture it
// made, which shared contexts see.
//
// Everything runs on the GUI thread, between the QGuiApplication's construction and its destruction.
//
//   orvel::opengl::DeviceManager manager;
//   manager.Initialize(false, false);            // the device exists afterwards
//   {
//       orvel::opengl::ScopedDeviceContext guard(manager.GetDevice());
//       ... GL calls on the device ...
//   }                                            // whatever was current before is current again
//   manager.Shutdown();
#include "platform/opengl/compileroutput.h"

class QOffscreenSurface;
class QOpenGLContext;
class QSurface;

namespace orvel::opengl
{
class DeviceManager
{
public:
    DeviceManager() = default;
    // Shuts the device down, when the application still exists (a device left at exit is only forgotten).
    ~DeviceManager();
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // Makes the device: an OpenGL 4.5 core context sharing Qt's global share context, and its surface.
    // `debug` asks for a debug context whose GL errors are printed as warnings; `allMessages` prints its
    // other debug messages too. A second call while the device exists does nothing. False, with a
    // warning, when there is no application, no 4.5 core context or no surface; there is then no device.
    bool Initialize(bool debug, bool allMessages);
    // The device's context; null while there is none.
    QOpenGLContext* GetDevice() const { return device; }
    QOffscreenSurface* GetSurface() const;
    // Releases the context and its surface. Delete what holds GL objects of the device first.
    void Shutdown();

private:
    QOpenGLContext* device = nullptr;
};

// Makes the device current for its lifetime and, on leaving, makes current again the context (on its
// surface) that was current before, or none when none was. Nests. A null device, or one without its
// surface, makes nothing current and restores nothing.
class ScopedDeviceContext
{
public:
    explicit ScopedDeviceContext(QOpenGLContext* device);
    ~ScopedDeviceContext();
    ScopedDeviceContext(const ScopedDeviceContext&) = delete;
    ScopedDeviceContext& operator=(const ScopedDeviceContext&) = delete;

    // The device was made current.
    bool IsCurrent() const { return current; }

private:
    QOpenGLContext* device = nullptr;
    QOpenGLContext* previous = nullptr;
    QSurface* previousSurface = nullptr;
    bool current = false;
    bool switched = false;
};
} // namespace orvel::opengl
