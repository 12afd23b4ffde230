#pragma once
// OpenGL textures with immutable storage, direct state access, and cached views of single layers and mips.
#include "platform/crossplatform/texture.h"
#include "platform/opengl/deviceobject.h"
#include <epoxy/gl.h>
#include <cstdint>
#include <map>
#include <tuple>

namespace orvel::opengl
{
class RenderPlatform;

class Texture : public crossplatform::Texture, public DeviceObject
{
public:
    Texture(RenderPlatform* platform, const char* name);
    ~Texture() override;

    bool IsValid() const override { return texture != 0; }
    void InvalidateDeviceObjects() override;
    void ReleaseGL(bool glAvailable) override;
    bool EnsureTexture2DSizeAndFormat(crossplatform::RenderPlatform* platform, int w, int l,
                                      crossplatform::PixelFormat f, bool computable = false, bool rendertarget = false,
                                      bool depthstencil = false, int num_samples = 1, int aa_quality = 0,
                                      bool wrap = false,
                                      crossplatform::Float4 clear = {0.5f, 0.5f, 0.2f, 1.0f}, float clearDepth = 1.0f,
                                      unsigned clearStencil = 0, int mips = 1) override;
    bool EnsureTextureArraySizeAndFormat(crossplatform::RenderPlatform* platform, int w, int l, int num, int mips,
                                         crossplatform::PixelFormat f, bool computable = false,
                                         bool rendertarget = false, bool cubemap = false) override;
    bool EnsureTexture3DSizeAndFormat(crossplatform::RenderPlatform* platform, int w, int l, int d,
                                      crossplatform::PixelFormat f, bool computable = false, int mips = 1,
                                      bool rendertargets = false) override;
    void SetTexels(crossplatform::DeviceContext& ctx, const void* src, int texel_index, int num_texels) override;
    bool CopyToMemory(crossplatform::DeviceContext& ctx, void* dest, int texel_index, int num_texels) override;
    void ActivateRenderTarget(crossplatform::DeviceContext& ctx, int array_index = -1, int mip = 0) override;
    void DeactivateRenderTarget(crossplatform::DeviceContext& ctx) override;

    GLuint GetGLTexture() const { return texture; }
    GLenum GetGLTarget() const { return target; }
    GLenum GetGLInternalFormat() const { return internalFormat; }
    uint64_t GetSerial() const { return serial; }
    // The texture object to bind for a sampler of type `samplerType` (GL_SAMPLER_2D and its kin) for one
    // layer (-1 all) and one mip (-1 all): the texture itself or a view of it. 0 when the mip or layer
    // does not exist.
    GLuint GetSampledView(GLenum samplerType, int layer, int mip);

private:
    struct Shape
    {
        crossplatform::TextureDimension dimension;
        int width, length, depth, arraySize, mips, samples;
        crossplatform::PixelFormat format;
        bool cubemap, computable, renderTarget, depthStencil, wrap;
        bool operator==(const Shape&) const = default;
    };
    Shape CurrentShape() const;
    // Creates storage of that shape (false, leaving the texture invalid, when OpenGL cannot hold it).
    bool Create(const Shape& s);
    // Drops the storage and views, deleting their names when glAvailable.
    void Reset(bool glAvailable);
    // Runs of whole rows: calls f(x, y, z, w, h, d, texelOffset) covering [start, start + count) of mip 0.
    template <class F> void ForEachBox(long long start, long long count, F f) const;

    uint64_t serial;
    GLuint texture = 0;
    GLenum target = 0;
    GLenum internalFormat = 0;
    bool wrap = false;
    int requestedSamples = 1; // what Ensure asked for (sampleCount holds what OpenGL made)
    std::map<std::tuple<GLenum, int, int, int, int>, GLuint> views;
};
} // namespace orvel::opengl
