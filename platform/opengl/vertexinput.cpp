/*
 * Creates and fills vertex and index buffers, and turns layout descriptions into vertex array
 * objects. Both buffer entry points pass through one creation routine, which drops the old storage
 * first, so a failed call leaves an empty buffer and not the previous contents. Updates then write
 * into that storage within its fixed size. A layout builds its array object on first request and
 * keeps it until release. Releasing takes a flag telling whether OpenGL may be called; without it
 * the names are only forgotten.
 */
#include "platform/opengl/vertexinput.h"
#include "platform/base/runtimeerror.h"
#include "platform/opengl/glformats.h"
#include "platform/opengl/renderplatform.h"
#include <climits>
#include <vector>

namespace orvel::opengl
{
using namespace crossplatform;

Buffer::Buffer(RenderPlatform* platform) : DeviceObject(platform) {}

Buffer::~Buffer()
{
    if (glPlatform)
        glPlatform->Forget(this);
    InvalidateDeviceObjects();
}

void Buffer::InvalidateDeviceObjects()
{
    ReleaseGL(CanUseGL());
}

void Buffer::ReleaseGL(bool glAvailable)
{
    if (buffer && glAvailable)
        glDeleteBuffers(1, &buffer);
    // Cleared even when nothing could be deleted, so a stale name is never used again and Update
    // refuses until new storage is made.
    buffer = 0;
    type = BufferType::NONE;
    count = 0;
    stride = 0;
}

bool Buffer::Create(BufferType t, int n, int s, const void* data)
{
    InvalidateDeviceObjects();
    const char* what = t == BufferType::VERTEX ? "Vertex" : "Index";
    // The product is taken in 64 bits: 70000 elements of 40000 bytes are 2.8 billion, which would
    // overflow an int before the comparison.
    if (n < 0 || s < 1 || (long long)n * s > INT_MAX)
    {
        ORVEL_WARN(what << " buffer of " << n << " elements of " << s << " bytes cannot be made");
        return false;
    }
    if (!CanUseGL())
    {
        ORVEL_WARN(what << " buffer made without a restored render platform");
        return false;
    }
    type = t;
    count = n;
    stride = s;
    // An empty buffer counts as success but owns no GL object, so IsValid stays false.
    if (n == 0)
        return true;
    glCreateBuffers(1, &buffer);
    const GLsizeiptr bytes = (GLsizeiptr)n * s;
    // Immutable storage cannot be resized, and glNamedBufferSubData in Update needs the dynamic
    // storage flag.
    glNamedBufferStorage(buffer, bytes, data, GL_DYNAMIC_STORAGE_BIT);
    GLint64 made = 0;
    // A failed allocation only raises a GL error, so the size is read back to detect it.
    glGetNamedBufferParameteri64v(buffer, GL_BUFFER_SIZE, &made);
    if (made != bytes)
    {
        ORVEL_WARN(what << " buffer of " << bytes << " bytes: the GPU gave no storage");
        InvalidateDeviceObjects();
        return false;
    }
    // Storage made without data has undefined contents, so it is zeroed. Clearing by 32-bit words
    // needs a size divisible by 4; three 2-byte indices make 6 bytes and take the byte path.
    if (!data)
    {
        const uint32_t zero = 0;
        if (bytes % 4 == 0)
            glClearNamedBufferData(buffer, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, &zero);
        else
            glClearNamedBufferData(buffer, GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, &zero);
    }
    return true;
}

bool Buffer::EnsureVertexBuffer(crossplatform::RenderPlatform*, int n, int s, const void* data)
{
    return Create(BufferType::VERTEX, n, s, data);
}

bool Buffer::EnsureIndexBuffer(crossplatform::RenderPlatform*, int n, int indexSize, const void* data)
{
    if (indexSize != 2 && indexSize != 4)
    {
        // A bad index size also drops the existing buffer, as any other failed creation does.
        InvalidateDeviceObjects();
        ORVEL_WARN("Index buffer of " << indexSize << "-byte indices: indices are 2 or 4 bytes");
        return false;
    }
    return Create(BufferType::INDEX, n, indexSize, data);
}

bool Buffer::Update(DeviceContext&, const void* data, int offset, int size)
{
    if (!buffer || !data || size <= 0)
        return false;
    if (offset < 0 || (long long)offset + size > (long long)count * stride)
    {
        ORVEL_WARN("Buffer update of bytes " << offset << " to " << (long long)offset + size
                                              << " is outside its " << (long long)count * stride << " bytes");
        return false;
    }
    if (glPlatform)
        glPlatform->FlushBarriers();
    glNamedBufferSubData(buffer, offset, size, data);
    return true;
}

// ---------------------------------------------------------------------------------------------------------
Layout::Layout(RenderPlatform* platform, int num, const LayoutDesc* desc)
    : crossplatform::Layout(num, desc), DeviceObject(platform)
{
}

GLuint Layout::GetGLVertexArray()
{
    if (vao || !valid || !CanUseGL())
        return vao;
    glCreateVertexArrays(1, &vao);
    for (size_t i = 0; i < elements.size(); ++i)
    {
        const LayoutElement& e = elements[i];
        // The attribute location is the element's position in the layout, so element order must
        // match the shader's input locations.
        const GLuint location = (GLuint)i;
        GLFormatInfo gl = GetGLFormat(e.format);
        GLint components = GetElementCount(e.format);
        glEnableVertexArrayAttrib(vao, location);
        if (IsIntegerFormat(e.format))
            glVertexArrayAttribIFormat(vao, location, components, gl.type, (GLuint)e.byteOffset);
        else if (e.format == BGRA_8_UNORM)
            glVertexArrayAttribFormat(vao, location, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, (GLuint)e.byteOffset);
        else
            glVertexArrayAttribFormat(vao, location, components, gl.type,
                                      gl.type == GL_FLOAT || gl.type == GL_HALF_FLOAT ? GL_FALSE : GL_TRUE,
                                      (GLuint)e.byteOffset);
        // Elements with the same input slot share one binding point, and so one buffer.
        glVertexArrayAttribBinding(vao, location, (GLuint)e.inputSlot);
    }
    return vao;
}

Layout::~Layout()
{
    if (glPlatform)
        glPlatform->Forget(this);
    ReleaseGL(CanUseGL());
}

void Layout::ReleaseGL(bool glAvailable)
{
    if (vao && glAvailable)
        glDeleteVertexArrays(1, &vao);
    vao = 0;
}
} // namespace orvel::opengl
