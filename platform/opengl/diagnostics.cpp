// The OpenGL platform's diagnostic drawing and texture services: mip generation, texel queries, texture and
// depth panels, cube-map balls and the batches of diagnostic lines and triangles.
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/opengl/effect.h"
#include "platform/opengl/glformats.h"
#include "platform/opengl/renderplatform.h"
#include "platform/opengl/texture.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace orvel::opengl
{
using namespace crossplatform;

// Fills the lower mips from level 0. Returns false with a warning when there is no storage, fewer
// than two mips, or a multisampled, depth or integer texture; these are turned away before any GL
// call is made.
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
    // Earlier shader writes to the texture must be visible before its top level is read.
    FlushBarriers();
    glGenerateTextureMipmap(t->GetGLTexture());
    return true;
}

// Reads one texel without waiting for the GPU. Each call first collects the result of an earlier
// request if its fence has passed, then starts a new request if none is pending, and returns the
// last value collected. The answer is therefore at least one call late, and the first call for a
// queryId returns the initial value. Use a separate queryId for each texel followed, since one id
// keeps a single value and a single request.
Float4 RenderPlatform::TexelQuery(DeviceContext&, int queryId, int x, int y, crossplatform::Texture* texture)
{
    if (!restored)
        return Float4{};
    TexelRead& q = texelReads[queryId];
    if (q.fence)
    {
        // Polls with a timeout of 0; the flush bit makes sure that the fence gets to the GPU and
        // can signal in a later call.
        GLenum status = glClientWaitSync(q.fence, GL_SYNC_FLUSH_COMMANDS_BIT, 0);
        if (status == GL_ALREADY_SIGNALED || status == GL_CONDITION_SATISFIED)
        {
            uint32_t bits[4] = {};
            glGetNamedBufferSubData(q.buffer, 0, sizeof(bits), bits);
            float f[4];
            std::memcpy(f, bits, sizeof(f));
            // Decoded by the kind stored with the request, not by the texture passed now, which
            // may differ.
            switch (q.kind)
            {
            case 1:
                q.value = Float4{(float)bits[0], (float)bits[1], (float)bits[2], (float)bits[3]};
                break;
            case 2:
                // Going through int32_t keeps the sign: the bits 0xFFFFFFFF give -1, where the
                // unsigned case would give about 4.29e9. Integers beyond 2^24 may be rounded in
                // the float result.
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
    // While a request is pending its buffer must not be reused, so the old value is returned and
    // no new read starts.
    if (q.fence || !t || !t->IsValid())
        return q.value;
    if (t->GetGLTarget() == GL_TEXTURE_2D_MULTISAMPLE || x < 0 || y < 0 || x >= t->GetWidth() ||
        y >= t->GetLength())
    {
        // Warned about once per queryId, as a query is likely to be repeated every frame.
        if (!q.warned)
            ORVEL_WARN("TexelQuery: texel (" << x << ", " << y << ") of " << t->GetName() << " cannot be read");
        q.warned = true;
        return q.value;
    }
    if (!q.buffer)
    {
        glCreateBuffers(1, &q.buffer);
        // Room for four 32-bit components. No storage flags are needed: GL writes the buffer
        // itself, and it is read with glGetNamedBufferSubData, not mapped.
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
    // The caller's pack buffer binding is put back after the read.
    glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &previous);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, q.buffer);
    // With a pack buffer bound, the null pointer means offset 0 in that buffer, so the call queues
    // a transfer instead of waiting for pixels. The 16 is the size limit in bytes; a depth read
    // fills only the first four.
    glGetTextureSubImage(t->GetGLTexture(), 0, x, y, 0, 1, 1, 1, format, type, 16, nullptr);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, (GLuint)previous);
    q.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    return q.value;
}

// --- the diagnostic effect ---------------------------------------------------------------------------------
bool RenderPlatform::EnsureDebugResources()
{
    if (debugEffect)
        return true;
    // A failed build is remembered, so it is not tried and reported again on each draw;
    // ReleaseDebugResources clears the mark.
    if (debugEffectFailed || !restored)
        return false;
    debugEffect = static_cast<Effect*>(CreateEffect("platform_debug"));
    if (!debugEffect)
    {
        debugEffectFailed = true;
        ORVEL_WARN("The platform's diagnostic effect platform_debug cannot be built: diagnostic drawing is off");
        return false;
    }
    debugConstants = std::make_unique<ConstantBuffer<DebugConstants>>();
    debugConstants->RestoreDeviceObjects(this);
    debugConstants->LinkToEffect(debugEffect, "DebugConstants");
    debugThinPass = DebugPass("primitives", "thin");
    debugWidePass = DebugPass("primitives", "wide");
    glCreateVertexArrays(1, &debugVertexArray);
    // Two attributes of four floats, at byte offsets 0 and 16 of a DebugVertex, both fed from
    // binding 0. The buffer itself is attached when DrawDebugPrimitives makes the stream.
    for (GLuint a = 0; a < 2; ++a)
    {
        glEnableVertexArrayAttrib(debugVertexArray, a);
        glVertexArrayAttribFormat(debugVertexArray, a, 4, GL_FLOAT, GL_FALSE, a * 16);
        glVertexArrayAttribBinding(debugVertexArray, a, 0);
    }
    return true;
}

// Returns to the state before first use, so EnsureDebugResources can build everything again.
// Without GL the stream buffer and vertex array names are only forgotten.
void RenderPlatform::ReleaseDebugResources(bool glAvailable)
{
    delete debugEffect;
    debugEffect = nullptr;
    delete publicDebugEffect;
    publicDebugEffect = nullptr;
    debugConstants.reset();
    // These pointers were looked up in debugEffect, so they must not outlive it.
    debugThinPass = debugWidePass = nullptr;
    if (debugStream && glAvailable)
        glDeleteBuffers(1, &debugStream);
    if (debugVertexArray && glAvailable)
        glDeleteVertexArrays(1, &debugVertexArray);
    debugStream = debugVertexArray = 0;
    debugStreamSize = debugStreamOffset = 0;
    debugEffectFailed = false;
}

// Gives callers an effect instance of their own, so textures and constants they set do not disturb
// the one used for drawing here. This class keeps ownership and deletes it in
// ReleaseDebugResources; the result is null before restoring or once the internal effect has
// failed to build.
crossplatform::Effect* RenderPlatform::GetDebugEffect()
{
    if (!publicDebugEffect && restored && !debugEffectFailed)
        publicDebugEffect = static_cast<Effect*>(CreateEffect("platform_debug"));
    return publicDebugEffect;
}

EffectPass* RenderPlatform::DebugPass(const char* technique, const char* pass) const
{
    EffectTechnique* t = debugEffect ? debugEffect->GetTechniqueByName(technique) : nullptr;
    return t ? static_cast<EffectPass*>(t->GetPass(pass)) : nullptr;
}

// Draws one rectangle with the given pass, placed relative to the corner of the current viewport:
// x = 10 in a viewport starting at 100 lands at 110. Callers must have filled debugConstants and
// set the texture, because both are taken up here.
void RenderPlatform::DrawDebugPanel(DeviceContext& ctx, int x, int y, int w, int h, EffectPass* pass, bool blend)
{
    if (!pass)
        return;
    DiagnosticState s = BeginDiagnostic(blend);
    ApplyViewport(Viewport{s.viewport.x + x, s.viewport.y + y, w, h, s.viewport.znear, s.viewport.zfar},
                  current.targetHeight);
    debugEffect->SetConstantBuffer(ctx, debugConstants.get());
    glUseProgram(pass->GetProgram());
    debugEffect->Commit(pass);
    // No vertex buffer is set up for this draw, but a core profile still needs a vertex array
    // bound.
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    EndDiagnostic(s);
}

// Sets the texture on the diagnostic effect and picks the pass that can show it. An invalid
// texture, or a kind with no pass such as an integer cube map, gives the "missing" pass and sets
// no texture.
EffectPass* RenderPlatform::BindPanelTexture(DeviceContext& ctx, Texture* t, int arrayIndex, int mip)
{
    DebugConstants& c = *debugConstants;
    // The constants are shared between draws, so the slice coordinate left by an earlier 3D
    // texture is reset.
    c.params[2] = 0.5f;
    if (!t || !t->IsValid())
        return DebugPass("texture", "missing");
    const PixelFormat f = t->GetFormat();
    const bool integer = IsIntegerFormat(f), isSigned = integer && IsSignedFormat(f);
    // Out-of-range mips are brought to the nearest one that exists, so -1 shows mip 0.
    const int level = std::clamp(mip, 0, t->GetMipCount() - 1);
    const char* pass = nullptr;
    int layer = 0;
    switch (t->GetGLTarget())
    {
    case GL_TEXTURE_2D:
    case GL_TEXTURE_2D_ARRAY:
        pass = integer ? (isSigned ? "2d_int" : "2d_uint") : "2d";
        layer = std::clamp(arrayIndex, 0, std::max(t->GetLayerCount(), 1) - 1);
        break;
    case GL_TEXTURE_2D_MULTISAMPLE:
        pass = integer ? nullptr : "2d_ms";
        layer = -1;
        break;
    case GL_TEXTURE_CUBE_MAP:
    case GL_TEXTURE_CUBE_MAP_ARRAY:
        pass = integer ? nullptr : "cube";
        layer = std::clamp(arrayIndex, 0, std::max(t->GetArraySize(), 1) - 1);
        break;
    case GL_TEXTURE_3D:
    {
        pass = integer ? (isSigned ? "3d_int" : "3d_uint") : "3d";
        layer = -1;
        // Each mip halves the depth, down to one slice. A negative index picks the middle slice,
        // and the added half aims at the slice's centre: depth 8 at level 1 has 4 slices, index -1
        // picks slice 2, and the coordinate is 2.5 / 4 = 0.625.
        const int slices = std::max(1, t->GetDepth() >> level);
        const int slice = arrayIndex < 0 ? slices / 2 : std::min(arrayIndex, slices - 1);
        c.params[2] = ((float)slice + 0.5f) / (float)slices;
        break;
    }
    default:
        break;
    }
    if (!pass)
        return DebugPass("texture", "missing");
    debugEffect->SetTexture(ctx, "imageTexture", t, layer, t->GetGLTarget() == GL_TEXTURE_2D_MULTISAMPLE ? -1 : level);
    return DebugPass("texture", pass);
}

void RenderPlatform::DrawTexture(DeviceContext& ctx, int x, int y, int w, int h, crossplatform::Texture* texture,
                                 const Float4& multiplier, bool blend, float gamma, bool debug, int arrayIndex, int mip)
{
    if (w <= 0 || h <= 0 || !EnsureDebugResources())
        return;
    auto* t = static_cast<Texture*>(texture);
    DebugConstants& c = *debugConstants;
    // Runs before the constants below are filled in, and may itself write params[2].
    EffectPass* pass = BindPanelTexture(ctx, t, arrayIndex, mip);
    const float m[4] = {multiplier.x, multiplier.y, multiplier.z, multiplier.w};
    std::memcpy(c.multiplier, m, sizeof(m));
    c.params[0] = gamma;
    DrawDebugPanel(ctx, x, y, w, h, pass, blend);
    // The effect outlives this call and the texture belongs to the caller, so the effect is not
    // left referring to it.
    debugEffect->SetTexture(ctx, "imageTexture", nullptr);
    if (debug)
    {
        // The label gives name, size and format; a 512 by 256 texture with 4 layers shows
        // 512x256x4, and a single layer leaves out the last number.
        std::string label = t ? t->GetName() : std::string("(null)");
        if (t && t->IsValid())
        {
            label += " " + std::to_string(t->GetWidth()) + "x" + std::to_string(t->GetLength());
            if (t->GetLayerCount() > 1)
                label += "x" + std::to_string(t->GetLayerCount());
            label += std::string(" ") + GetPixelFormatName(t->GetFormat());
        }
        else
            label += " (no texture)";
        Print(ctx, x, y, label.c_str());
    }
}

void RenderPlatform::DrawQuad(DeviceContext& ctx, int x, int y, int w, int h, crossplatform::Texture* texture,
                              const Float4& colour, bool blend, float gamma)
{
    if (w <= 0 || h <= 0 || !EnsureDebugResources())
        return;
    auto* t = static_cast<Texture*>(texture);
    DebugConstants& c = *debugConstants;
    EffectPass* pass = nullptr;
    if (t && t->IsValid())
        pass = BindPanelTexture(ctx, t, 0, 0);
    // No texture, or one no panel can show: the colour alone.
    if (!pass || pass == DebugPass("texture", "missing"))
        pass = DebugPass("texture", "colour");
    const float m[4] = {colour.x, colour.y, colour.z, colour.w};
    std::memcpy(c.multiplier, m, sizeof(m));
    c.params[0] = gamma;
    DrawDebugPanel(ctx, x, y, w, h, pass, blend);
    debugEffect->SetTexture(ctx, "imageTexture", nullptr);
}

// Shows a depth texture, or the part of it given by source. With a projection, the shader also
// gets the terms to turn depth into view distance and the range those distances cover. Integer
// textures and targets other than plain or multisampled 2D show the "missing" panel.
void RenderPlatform::DrawDepth(DeviceContext& ctx, int x, int y, int w, int h, crossplatform::Texture* depthTexture,
                               const Viewport* source, const float* projection)
{
    if (w <= 0 || h <= 0 || !EnsureDebugResources())
        return;
    auto* t = static_cast<Texture*>(depthTexture);
    DebugConstants& c = *debugConstants;
    EffectPass* pass = nullptr;
    if (t && t->IsValid() && !IsIntegerFormat(t->GetFormat()) &&
        (t->GetGLTarget() == GL_TEXTURE_2D || t->GetGLTarget() == GL_TEXTURE_2D_MULTISAMPLE))
    {
        const bool ms = t->GetGLTarget() == GL_TEXTURE_2D_MULTISAMPLE;
        pass = DebugPass("depth", ms ? "2d_ms" : "2d");
        debugEffect->SetTexture(ctx, "imageTexture", t, -1, ms ? -1 : 0);
    }
    else
        pass = DebugPass("texture", "missing");
    // The rectangle shown, in texture coordinates: its y counts from the top row, texel rows from the bottom.
    float rect[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    if (source && t && t->GetWidth() > 0 && t->GetLength() > 0)
    {
        const float W = (float)t->GetWidth(), L = (float)t->GetLength();
        rect[0] = (float)source->x / W;
        // Flips the top-down y: in a texture 100 rows high, a source with y = 0 and h = 25 starts
        // at 1 - 25 / 100 = 0.75, the top quarter.
        rect[1] = 1.0f - (float)(source->y + source->h) / L;
        rect[2] = (float)source->w / W;
        rect[3] = (float)source->h / L;
    }
    std::memcpy(c.sourceRect, rect, sizeof(rect));
    float range[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    // Without a projection these terms stay at their defaults and range[3] stays 0.
    float p[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (projection)
    {
        // Depth d to view z for any projection (row vectors: clip z = z P22 + P32, clip w = z P23 + P33):
        // z = (P32 - d P33) / (d P23 - P22).
        const float P22 = projection[10], P23 = projection[11], P32 = projection[14], P33 = projection[15];
        // Stored as numerator (p[0] d + p[1]) over denominator (p[2] d + p[3]), the form that
        // distance evaluates.
        p[0] = -P33;
        p[1] = P32;
        p[2] = P23;
        p[3] = -P22;
        auto distance = [&](float d) {
            double den = (double)p[2] * d + p[3];
            double num = (double)p[0] * d + p[1];
            // A vanishing denominator means a plane at infinity, so HUGE_VAL is returned instead
            // of dividing. The absolute value makes the result a distance whichever way the view
            // axis points.
            return std::fabs(den) > 1e-30 * std::max(1.0, std::fabs(num)) ? std::fabs(num / den) : HUGE_VAL;
        };
        double d0 = distance(0.0f), d1 = distance(1.0f);
        // Sorting the two ends handles reversed depth too. With P22 = 0, P23 = -1, P32 = 0.1 and
        // P33 = 0, depth 1 gives 0.1 and depth 0 gives infinity, so the near distance is 0.1, the
        // far one is stored as 1e30 and range[2] is 1 to mark it as infinite.
        double nearZ = std::min(d0, d1), farZ = std::max(d0, d1);
        range[0] = (float)nearZ;
        range[1] = std::isfinite(farZ) && farZ < 1e30 ? (float)farZ : 1e30f;
        range[2] = std::isfinite(farZ) && farZ < 1e30 ? 0.0f : 1.0f;
        range[3] = 1.0f;
    }
    std::memcpy(c.depthParams, p, sizeof(p));
    std::memcpy(c.depthRange, range, sizeof(range));
    DrawDebugPanel(ctx, x, y, w, h, pass, false);
    debugEffect->SetTexture(ctx, "imageTexture", nullptr);
}

// Draws a cube map as a ball in a square panel. The centre (x, y) is in normalised device
// coordinates with y up, and size is measured against half the viewport height, so size 2 spans
// the full height.
void RenderPlatform::DrawCubemap(DeviceContext& ctx, crossplatform::Texture* cubemap, float x, float y, float size,
                                 float exposure, float gamma, float mip)
{
    Viewport vp = current.viewport;
    // Written as !(size > 0.0f) so that NaN is rejected as well.
    if (vp.w <= 0 || vp.h <= 0 || !(size > 0.0f) || !std::isfinite(x) || !std::isfinite(y) || !EnsureDebugResources())
        return;
    const float diameter = std::min(size * 0.5f * (float)vp.h, 16384.0f);
    // In an 800 by 600 viewport, x = 0, y = 0 and size = 0.5 give a centre of (400, 300) and a
    // diameter of 150, so the panel's corner is at (325, 225).
    const float cx = (x + 1.0f) * 0.5f * (float)vp.w, cy = (1.0f - y) * 0.5f * (float)vp.h;
    // Keeps the rounding to int below within range and drops balls smaller than a pixel.
    if (std::fabs(cx) > 1.0e6f || std::fabs(cy) > 1.0e6f || diameter < 1.0f)
        return;
    auto* t = static_cast<Texture*>(cubemap);
    DebugConstants& c = *debugConstants;
    EffectPass* pass = nullptr;
    if (t && t->IsValid() && t->IsCubemap() && !IsIntegerFormat(t->GetFormat()))
    {
        pass = DebugPass("cubemap", "ball");
        debugEffect->SetTexture(ctx, "imageTexture", t, 0, -1);
        // The mip may be fractional, so it travels as a constant instead of selecting a level in
        // SetTexture.
        c.params[3] = std::clamp(mip, 0.0f, (float)(t->GetMipCount() - 1));
    }
    else
        pass = DebugPass("texture", "missing");
    c.multiplier[0] = exposure;
    c.params[0] = gamma;
    math::Matrix4x4 viewToWorld;
    // A view matrix that cannot be inverted falls back to a default matrix, so the ball is still
    // drawn.
    if (!ctx.viewStruct.view.Inverse(viewToWorld))
        viewToWorld = math::Matrix4x4();
    // Row 3 holds the translation with row vectors; clearing it leaves only the orientation, so
    // moving the camera does not change the ball.
    viewToWorld(3, 0) = viewToWorld(3, 1) = viewToWorld(3, 2) = 0.0f;
    std::memcpy(c.viewToWorld, viewToWorld.Data(), sizeof(c.viewToWorld));
    const int d = (int)std::lround(diameter);
    DrawDebugPanel(ctx, (int)std::lround(cx - 0.5f * diameter), (int)std::lround(cy - 0.5f * diameter), d, d, pass,
                   false);
    debugEffect->SetTexture(ctx, "imageTexture", nullptr);
}

// Draws a batch of coloured vertices as points, lines or triangles. The vertices are copied into a
// shared stream buffer, so the caller's array is free once this returns. An unknown topology, an
// empty viewport or a failed mapping draws nothing.
void RenderPlatform::DrawDebugPrimitives(DeviceContext& ctx, Topology topology, DebugSpace space,
                                         const DebugVertex* vertices, int count, float width)
{
    if (!vertices || count <= 0 || !EnsureDebugResources())
        return;
    const Viewport vp = current.viewport;
    if (vp.w <= 0 || vp.h <= 0)
        return;
    GLenum mode = GL_LINES;
    switch (topology)
    {
    case Topology::LINELIST:
        mode = GL_LINES;
        break;
    case Topology::LINESTRIP:
        mode = GL_LINE_STRIP;
        break;
    case Topology::TRIANGLELIST:
        mode = GL_TRIANGLES;
        break;
    case Topology::TRIANGLESTRIP:
        mode = GL_TRIANGLE_STRIP;
        break;
    case Topology::POINTLIST:
        mode = GL_POINTS;
        break;
    default:
        return;
    }
    // Width matters only for lines; points, triangles and lines up to 1 wide use the thin pass.
    const bool wide = width > 1.0f && (mode == GL_LINES || mode == GL_LINE_STRIP);
    EffectPass* pass = wide ? debugWidePass : debugThinPass;
    if (!pass)
        return;
    DebugConstants& c = *debugConstants;
    math::Matrix4x4 transform;
    switch (space)
    {
    case DebugSpace::PIXELS:
        // Pixel (x, y) from the top-left corner to normalised device coordinates.
        transform = math::Matrix4x4(2.0f / (float)vp.w, 0, 0, 0, 0, -2.0f / (float)vp.h, 0, 0, 0, 0, 0, 0, -1.0f, 1.0f,
                                    0, 1.0f);
        break;
    case DebugSpace::WORLD:
        transform = MakeViewProjMatrix(ctx.viewStruct.view, ctx.viewStruct.proj);
        break;
    case DebugSpace::VIEW_CENTRED:
        transform = MakeCentredViewProjMatrix(ctx.viewStruct.view, ctx.viewStruct.proj);
        break;
    }
    std::memcpy(c.transform, transform.Data(), sizeof(c.transform));
    c.viewport[0] = (float)vp.w;
    c.viewport[1] = (float)vp.h;
    c.viewport[2] = 1.0f / (float)vp.w;
    c.viewport[3] = 1.0f / (float)vp.h;
    c.params[1] = std::min(width, 256.0f);

    // Vertices go to the end of the stream buffer; a full buffer is orphaned and filled again from the start.
    const size_t bytes = (size_t)count * sizeof(DebugVertex);
    if (bytes > debugStreamSize)
    {
        if (debugStream)
            glDeleteBuffers(1, &debugStream);
        // Starts at 1 MiB and doubles until the batch fits, so 3 MiB of vertices get a 4 MiB
        // buffer.
        debugStreamSize = std::max<size_t>(1 << 20, 1);
        while (debugStreamSize < bytes)
            debugStreamSize *= 2;
        glCreateBuffers(1, &debugStream);
        glNamedBufferData(debugStream, (GLsizeiptr)debugStreamSize, nullptr, GL_STREAM_DRAW);
        // The vertex array refers to a buffer by name, so a newly made one must be attached again.
        // Orphaning below keeps the name and needs no such step.
        glVertexArrayVertexBuffer(debugVertexArray, 0, debugStream, 0, sizeof(DebugVertex));
        debugStreamOffset = 0;
    }
    if (debugStreamOffset + bytes > debugStreamSize)
    {
        glNamedBufferData(debugStream, (GLsizeiptr)debugStreamSize, nullptr, GL_STREAM_DRAW);
        debugStreamOffset = 0;
    }
    // Unsynchronised mapping skips the wait for earlier draws. That relies on the offset only
    // moving forward within one storage, so no range a pending draw may still read is written
    // twice.
    void* target = glMapNamedBufferRange(debugStream, (GLintptr)debugStreamOffset, (GLsizeiptr)bytes,
                                         GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (!target)
        return;
    std::memcpy(target, vertices, bytes);
    glUnmapNamedBuffer(debugStream);
    // Divides exactly, because the offset starts at 0 and grows by whole vertices.
    const GLint first = (GLint)(debugStreamOffset / sizeof(DebugVertex));
    // Moved on only after the copy succeeded; a failed mapping leaves the offset unchanged.
    debugStreamOffset += bytes;

    // Begun only after the early returns above, so each BeginDiagnostic is matched by the
    // EndDiagnostic below.
    DiagnosticState s = BeginDiagnostic(true);
    debugEffect->SetConstantBuffer(ctx, debugConstants.get());
    glUseProgram(pass->GetProgram());
    debugEffect->Commit(pass);
    glBindVertexArray(debugVertexArray);
    glDrawArrays(mode, first, count);
    EndDiagnostic(s);
}
} // namespace orvel::opengl
