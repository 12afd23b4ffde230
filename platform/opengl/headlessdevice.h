#pragma once
// An OpenGL 4.5 core context without a window: EGL on the surfaceless platform (Mesa), for tests and
// for tools that render off screen. The context is made current on the creating thread.
#include <string>

namespace orvel::opengl
{
// Routes the current context's debug messages to the warning output: every GL error (and, with
// `allMessages`, every other message above notification level) is printed as a warning and counted.
// Needs a current context; harmless when debug output is not available.
void EnableDebugOutput(bool allMessages = false);
// GL errors reported through the debug output since the last reset.
int GetGLErrorCount();
void ResetGLErrorCount();

class HeadlessDevice
{
public:
    HeadlessDevice() = default;
    ~HeadlessDevice();
    HeadlessDevice(const HeadlessDevice&) = delete;
    HeadlessDevice& operator=(const HeadlessDevice&) = delete;

    // Creates the display and an OpenGL 4.5 core context (a debug context with debug output routed to the
    // warnings when `debug` is set) and makes it current. False, with a warning naming the step that
    // failed, when EGL or OpenGL 4.5 is not available; the device then stays invalid.
    bool Initialize(bool debug = true);
    void Shutdown();
    bool IsValid() const { return context != nullptr; }
    bool MakeCurrent();
    // "llvmpipe (LLVM ...)" and the like; empty when invalid.
    std::string GetRendererName() const;
    std::string GetVersionString() const;

private:
    void* display = nullptr; // EGLDisplay
    void* context = nullptr; // EGLContext
    bool ownsDisplay = false;
};
} // namespace orvel::opengl
