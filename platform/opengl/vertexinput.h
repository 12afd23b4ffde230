#pragma once
// Vertex and index buffers (immutable buffer storage) and input layouts (a vertex array object each) on
// OpenGL.
#include "platform/crossplatform/buffer.h"
#include "platform/opengl/deviceobject.h"
#include <epoxy/gl.h>

namespace orvel::opengl
{
class RenderPlatform;

class Buffer : public crossplatform::Buffer, public DeviceObject
{
public:
    explicit Buffer(RenderPlatform* platform);
    ~Buffer() override;
    bool EnsureVertexBuffer(crossplatform::RenderPlatform* platform, int count, int stride, const void* data) override;
    bool EnsureIndexBuffer(crossplatform::RenderPlatform* platform, int count, int indexSize,
                           const void* data) override;
    bool Update(crossplatform::DeviceContext& ctx, const void* data, int offset, int size) override;
    void InvalidateDeviceObjects() override;
    void ReleaseGL(bool glAvailable) override;
    bool IsValid() const override { return buffer != 0; }
    GLuint GetGLBuffer() const { return buffer; }

private:
    bool Create(crossplatform::BufferType t, int count, int stride, const void* data);

    GLuint buffer = 0;
};

class Layout : public crossplatform::Layout, public DeviceObject
{
public:
    Layout(RenderPlatform* platform, int num, const crossplatform::LayoutDesc* desc);
    ~Layout() override;
    void ReleaseGL(bool glAvailable) override;
    // The vertex array object with the layout's attribute formats (made on first use); buffers are attached
    // per draw.
    GLuint GetGLVertexArray();

private:
    GLuint vao = 0;
};
} // namespace orvel::opengl
