#pragma once
// How each pixel format is stored, uploaded and read back in OpenGL.
#include "platform/crossplatform/pixelformat.h"
#include <epoxy/gl.h>

namespace orvel::opengl
{
struct GLFormatInfo
{
    GLenum internalFormat = 0; // 0 when the format has no OpenGL storage
    GLenum format = 0;         // client data format of upload and read-back
    GLenum type = 0;           // client data type
    bool imageCapable = false; // can be bound as a shader image
    bool swizzleLuminance = false; // one channel read as (r, r, r, 1)
    bool swizzleIntensity = false; // one channel read as (r, r, r, r)
};

GLFormatInfo GetGLFormat(crossplatform::PixelFormat f);
// The pixel format of an internal format (the canonical one where two codes share a storage).
crossplatform::PixelFormat GetPixelFormatFromGL(GLenum internalFormat);
} // namespace orvel::opengl
