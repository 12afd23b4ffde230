// The OpenGL platform's diagnostic drawing and texture services: mip generation, texel queries, texture and
// depth panels, cube-map balls and the batches of diagnostic lines and triangles.
#include "platform/base/runtimeerror.h"
#include "platform/opengl/effect.h"
#include "platform/opengl/glformats.h"
#include "platform/opengl/renderplatform.h"
#include "platform/opengl/texture.h"
#include <cstring>

namespace orvel::opengl
{
using namespace crossplatform;

bool RenderPlatform::GenerateMips(DeviceContext&, crossplatform::Texture* texture)
{
    auto* t = static_cast<Texture*>(texture);
    const char* name = t ? t->GetName().c_str() : "(null)";
    if (!t || !t->IsValid())
    {
        ORVEL_WARN("GenerateMips: texture " << name << " has no storage");
        return false;
    }
    PixelFormat f = t->GetFormat();
    if (t->GetMipCount() < 2 || t->GetGLTarget() == GL_TEXTURE_2D_MULTISAMPLE || IsDepthFormat(f) ||
        IsIntegerFormat(f))
    {
        ORVEL_WARN("GenerateMips: texture " << name << " (" << t->GetMipCount() << " mips, "
                                            << GetPixelFormatName(f) << (t->GetSampleCount() ? ", multisampled" : "")
                                            << ") cannot have mips made");
        return false;
    }
    FlushBarriers();
    glGenerateTextureMipmap(t->GetGLTexture());
    return true;
}

Float4 RenderPlatform::TexelQuery(DeviceContext&, int queryId, int x, int y, crossplatform::Texture* texture)
{
    if (!restored)
        return Float4{};
    TexelRead& q = texelReads[queryId];
    if (q.fence)
    {
        GLenum status = glClientWaitSync(q.fence, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
        if (status == GL_ALREADY_SIGNALED || status == GL_CONDITION_SATISFIED)
        {
            uint32_t bits[4] = {};
            glGetNamedBufferSubData(q.buffer, 0, sizeof(bits), bits);
            float f[4];
            std::memcpy(f, bits, sizeof(f));
            switch (q.kind)
            {
            case 1:
                q.value = Float4{(float)bits[0], (float)bits[1], (float)bits[2], (float)bits[3]};
                break;
            case 2:
                q.value = Float4{(float)(int32_t)bits[0], (float)(int32_t)bits[1], (float)(int32_t)bits[2],
                                 (float)(int32_t)bits[3]};
                break;
            case 3:
                q.value = Float4{f[0], 0.0f, 0.0f, 0.0f};
                break;
            default:
                q.value = Float4{f[0], f[1], f[2], f[3]};
                break;
            }
            glDeleteSync(q.fence);
            q.fence = nullptr;
        }
    }
    auto* t = static_cast<Texture*>(texture);
    if (q.fence || !t || !t->IsValid())
        return q.value;
    if (t->GetGLTarget() == GL_TEXTURE_2D_MULTISAMPLE || x < 0 || y < 0 || x >= t->GetWidth() ||
        y >= t->GetLength())
    {
        static bool warned = false;
        if (!warned)
            ORVEL_WARN("TexelQuery: texel (" << x << ", " << y << ") of " << t->GetName() << " cannot be read");
        warned = true;
        return q.value;
    }
    if (!q.buffer)
    {
        glCreateBuffers(1, &q.buffer);
        glNamedBufferStorage(q.buffer, 16, nullptr, 0);
    }
    PixelFormat f = t->GetFormat();
    GLenum format = GL_RGBA, type = GL_FLOAT;
    q.kind = 0;
    if (IsDepthFormat(f))
    {
        format = GL_DEPTH_COMPONENT;
        q.kind = 3;
    }
    else if (IsIntegerFormat(f))
    {
        format = GL_RGBA_INTEGER;
        type = IsSignedFormat(f) ? GL_INT : GL_UNSIGNED_INT;
        q.kind = IsSignedFormat(f) ? 2 : 1;
    }
    FlushBarriers();
    GLint previous = 0;
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previous);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, q.buffer);
    glGetTextureSubImage(t->GetGLTexture(), 0, x, y, 0, 1, 1, 1, format, type, 16, nullptr);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, (GLuint)previous);
    q.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    return q.value;
}

// Drawn by a later change.
void RenderPlatform::DrawTexture(DeviceContext&, int, int, int, int, crossplatform::Texture*, const Float4&, bool,
                                 float, bool, int, int)
{
}

void RenderPlatform::DrawQuad(DeviceContext&, int, int, int, int, crossplatform::Texture*, const Float4&, bool, float)
{
}

void RenderPlatform::DrawDepth(DeviceContext&, int, int, int, int, crossplatform::Texture*, const Viewport*,
                               const float*)
{
}

void RenderPlatform::DrawCubemap(DeviceContext&, crossplatform::Texture*, float, float, float, float, float, float)
{
}

crossplatform::Effect* RenderPlatform::GetDebugEffect()
{
    return nullptr;
}

void RenderPlatform::DrawDebugPrimitives(DeviceContext&, Topology, DebugSpace, const DebugVertex*, int, float) {}
} // namespace orvel::opengl
