/*
 * Creates an OpenGL context with no window through EGL and sends the context's debug messages to
 * the warning output. Initialize runs display, API binding, context creation and make-current in
 * that order, and stores its handles only once the context is current; from then on Shutdown can
 * undo them. DebugCallback feeds one process-wide error count and reads one process-wide verbosity
 * flag, so devices share both.
 */
#include "platform/opengl/headlessdevice.h"
#include "platform/base/runtimeerror.h"
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <atomic>
#include <cstring>

namespace orvel::opengl
{
namespace
{
// Atomic because contexts current on different threads can report errors at the same time.
std::atomic<int> glErrorCount{0};
bool debugAllMessages = false;

const char* SourceName(GLenum source)
{
    switch (source)
    {
    case GL_DEBUG_SOURCE_API:
        return "API";
    case GL_DEBUG_SOURCE_SHADER_COMPILER:
        return "shader compiler";
    case GL_DEBUG_SOURCE_WINDOW_SYSTEM:
        return "window system";
    case GL_DEBUG_SOURCE_THIRD_PARTY:
        return "third party";
    case GL_DEBUG_SOURCE_APPLICATION:
        return "application";
    default:
        return "other";
    }
}

void GLAPIENTRY DebugCallback(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                              const GLchar* message, const void*)
{
    // Shader compile and link messages are reported by the effect loader, at the GLSL file and line.
    if (source == GL_DEBUG_SOURCE_SHADER_COMPILER)
        return;
    // A negative length is taken to mean that the message ends in a null character.
    std::string text(message, length >= 0 ? (size_t)length : std::strlen(message));
    if (type == GL_DEBUG_TYPE_ERROR)
    {
        glErrorCount++;
        ORVEL_WARN("GL error (" << SourceName(source) << ", id " << id << "): " << text);
        return;
    }
    if (debugAllMessages && severity != GL_DEBUG_SEVERITY_NOTIFICATION)
        ORVEL_WARN("GL message (" << SourceName(source) << ", id " << id << "): " << text);
}

const char* EglErrorName(EGLint e)
{
    switch (e)
    {
    case EGL_NOT_INITIALIZED:
        return "EGL_NOT_INITIALIZED";
    case EGL_BAD_ACCESS:
        return "EGL_BAD_ACCESS";
    case EGL_BAD_ALLOC:
        return "EGL_BAD_ALLOC";
    case EGL_BAD_ATTRIBUTE:
        return "EGL_BAD_ATTRIBUTE";
    case EGL_BAD_CONFIG:
        return "EGL_BAD_CONFIG";
    case EGL_BAD_CONTEXT:
        return "EGL_BAD_CONTEXT";
    case EGL_BAD_DISPLAY:
        return "EGL_BAD_DISPLAY";
    case EGL_BAD_MATCH:
        return "EGL_BAD_MATCH";
    case EGL_BAD_PARAMETER:
        return "EGL_BAD_PARAMETER";
    default:
        return "EGL error";
    }
}
} // namespace

void EnableDebugOutput(bool allMessages)
{
    debugAllMessages = allMessages;
    // The calls below exist from OpenGL 4.3 or with KHR_debug. epoxy writes a version as ten times
    // the major number plus the minor, so 4.3 is 43.
    if (epoxy_gl_version() < 43 && !epoxy_has_gl_extension("GL_KHR_debug"))
        return;
    glEnable(GL_DEBUG_OUTPUT);
    // Synchronous output runs the callback inside the GL call that raised the message, so a
    // warning or a breakpoint lands at its cause.
    glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
    glDebugMessageCallback(DebugCallback, nullptr);
    // Lets messages of every severity through, the low ones being off by default; DebugCallback
    // does the filtering.
    glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
}

int GetGLErrorCount()
{
    return glErrorCount.load();
}

void ResetGLErrorCount()
{
    glErrorCount = 0;
}

HeadlessDevice::~HeadlessDevice()
{
    Shutdown();
}

bool HeadlessDevice::Initialize(bool debug)
{
    Shutdown();
    // Client extensions are asked for without a display, since none exists yet.
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless") &&
        !epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_EXT_platform_base"))
        ORVEL_WARN("EGL: the surfaceless platform is not advertised; trying anyway");
    EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d == EGL_NO_DISPLAY)
    {
        ORVEL_WARN("EGL: no surfaceless display (" << EglErrorName(eglGetError()) << ")");
        return false;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d, &major, &minor))
    {
        ORVEL_WARN("EGL: eglInitialize failed (" << EglErrorName(eglGetError()) << ")");
        return false;
    }
    // Must come before eglCreateContext: the bound API is per thread and starts as OpenGL ES,
    // which would give a context of the wrong kind.
    if (!eglBindAPI(EGL_OPENGL_API))
    {
        ORVEL_WARN("EGL: the OpenGL API cannot be bound (" << EglErrorName(eglGetError()) << ")");
        return false;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 4,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 5,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_CONTEXT_OPENGL_DEBUG,
                                 debug ? EGL_TRUE : EGL_FALSE,
                                 EGL_NONE};
    // With no surface to match, the context is made without a config.
    EGLContext c = eglCreateContext(d, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (c == EGL_NO_CONTEXT)
    {
        ORVEL_WARN("EGL: no OpenGL 4.5 core context (" << EglErrorName(eglGetError()) << ")");
        return false;
    }
    if (!eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, c))
    {
        ORVEL_WARN("EGL: the context cannot be made current without a surface (" << EglErrorName(eglGetError())
                                                                               << ")");
        // The members are not set yet, so Shutdown would return early and leave this context
        // alive.
        eglDestroyContext(d, c);
        return false;
    }
    display = d;
    context = c;
    ownsDisplay = true;
    // The version can be read only now that the context is current; by this point Shutdown can
    // undo everything.
    if (epoxy_gl_version() < 45)
    {
        ORVEL_WARN("OpenGL 4.5 is needed; the context offers " << epoxy_gl_version() / 10 << "."
                                                               << epoxy_gl_version() % 10);
        Shutdown();
        return false;
    }
    if (debug)
        EnableDebugOutput(false);
    return true;
}

void HeadlessDevice::Shutdown()
{
    if (!display)
        return;
    EGLDisplay d = (EGLDisplay)display;
    // A context that is still current is not destroyed until it is released, so it is unbound
    // first.
    eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context)
        eglDestroyContext(d, (EGLContext)context);
    // The display is one per process and other devices may still use it: it is left initialised.
    display = nullptr;
    context = nullptr;
    ownsDisplay = false;
}

bool HeadlessDevice::MakeCurrent()
{
    if (!context)
        return false;
    return eglMakeCurrent((EGLDisplay)display, EGL_NO_SURFACE, EGL_NO_SURFACE, (EGLContext)context) == EGL_TRUE;
}

std::string HeadlessDevice::GetRendererName() const
{
    // glGetString answers for whichever context is current on this thread, so make this device
    // current first when there are several.
    if (!context)
        return "";
    const GLubyte* s = glGetString(GL_RENDERER);
    return s ? (const char*)s : "";
}

std::string HeadlessDevice::GetVersionString() const
{
    if (!context)
        return "";
    const GLubyte* s = glGetString(GL_VERSION);
    return s ? (const char*)s : "";
}
} // namespace orvel::opengl
