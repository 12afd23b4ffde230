#pragma once
// The headless OpenGL 4.5 device and render platform that the GL benchmarks draw on: made at the first
// call and kept for the program's life, with the project's shader folder on its search path, then the
// given shader and texture folders (relative to the source root). Null when no context can be made.
// Run with LIBGL_ALWAYS_SOFTWARE=1 GALLIUM_DRIVER=llvmpipe EGL_PLATFORM=surfaceless for llvmpipe.
#include "platform/base/runtimeerror.h"
#include "platform/opengl/headlessdevice.h"
#include "platform/opengl/renderplatform.h"

#include <initializer_list>
#include <string>

namespace orvel::bench
{
inline opengl::RenderPlatform* HeadlessPlatform(std::initializer_list<const char*> moreShaderFolders = {},
                                                std::initializer_list<const char*> textureFolders = {})
{
    static opengl::HeadlessDevice* device = nullptr;
    static opengl::RenderPlatform* platform = nullptr;
    if (!device)
    {
        base::EnableDebugBreaks(false);
        device = new opengl::HeadlessDevice;
        if (device->Initialize(false))
        {
            const std::string root = ORVEL_SOURCE_ROOT "/";
            platform = new opengl::RenderPlatform;
            platform->RestoreDeviceObjects(nullptr);
            platform->PushShaderPath((root + "shaders").c_str());
            for (const char* folder : moreShaderFolders)
                platform->PushShaderPath((root + folder).c_str());
            for (const char* folder : textureFolders)
                platform->PushTexturePath((root + folder).c_str());
        }
    }
    return platform;
}
} // namespace orvel::bench
