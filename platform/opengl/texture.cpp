/*
 * Gives a texture its OpenGL storage, moves texels in and out of it, and hands shaders views of
 * parts of it. The three Ensure calls turn a request into a Shape and go to Create when it differs
 * from CurrentShape; Create checks it against the device limits, frees the old storage and
 * allocates anew. SetTexels and CopyToMemory cut a linear run of level 0 texels into boxes with
 * ForEachBox. GetSampledView makes views on demand and keeps them in a cache, which Reset empties
 * together with the texture, so a name obtained here holds good until the next reshape or
 * invalidation.
 */
#include "platform/opengl/texture.h"
#include "platform/base/runtimeerror.h"
#include "platform/opengl/glformats.h"
#include "platform/opengl/renderplatform.h"
#include <algorithm>

namespace orvel::opengl
{
using namespace crossplatform;

namespace
{
// Levels in a full chain, from the largest side halved (rounding down) until it is 1. 256 x 64
// halves eight times and gives 9; 300 goes 150, 75, 37, 18, 9, 4, 2, 1 and gives 9 too.
int MipCountLimit(int w, int l, int d)
{
    int m = 1;
    int s = std::max(w, std::max(l, d));
    while (s > 1)
    {
        s >>= 1;
        m++;
    }
    return m;
}

// The view target a sampler of this type reads, 0 for types we do not map.
GLenum ViewTargetForSampler(GLenum samplerType)
{
    switch (samplerType)
    {
    // Float, integer, unsigned and shadow samplers of one shape share a target: a view's target
    // tells its shape, while the component type comes from the format.
    case GL_SAMPLER_2D:
    case GL_INT_SAMPLER_2D:
    case GL_UNSIGNED_INT_SAMPLER_2D:
    case GL_SAMPLER_2D_SHADOW:
        return GL_TEXTURE_2D;
    case GL_SAMPLER_2D_ARRAY:
    case GL_INT_SAMPLER_2D_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_2D_ARRAY:
    case GL_SAMPLER_2D_ARRAY_SHADOW:
        return GL_TEXTURE_2D_ARRAY;
    case GL_SAMPLER_CUBE:
    case GL_INT_SAMPLER_CUBE:
    case GL_UNSIGNED_INT_SAMPLER_CUBE:
    case GL_SAMPLER_CUBE_SHADOW:
        return GL_TEXTURE_CUBE_MAP;
    case GL_SAMPLER_CUBE_MAP_ARRAY:
    case GL_INT_SAMPLER_CUBE_MAP_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_CUBE_MAP_ARRAY:
    case GL_SAMPLER_CUBE_MAP_ARRAY_SHADOW:
        return GL_TEXTURE_CUBE_MAP_ARRAY;
    case GL_SAMPLER_3D:
    case GL_INT_SAMPLER_3D:
    case GL_UNSIGNED_INT_SAMPLER_3D:
        return GL_TEXTURE_3D;
    case GL_SAMPLER_2D_MULTISAMPLE:
    case GL_INT_SAMPLER_2D_MULTISAMPLE:
    case GL_UNSIGNED_INT_SAMPLER_2D_MULTISAMPLE:
        return GL_TEXTURE_2D_MULTISAMPLE;
    default:
        // GetSampledView takes 0 to mean the texture's own target.
        return 0;
    }
}
} // namespace

Texture::Texture(RenderPlatform* platform, const char* n) : crossplatform::Texture(n), DeviceObject(platform)
{
    // The platform looks textures up by this number rather than by pointer, so a stale binding
    // finds nothing instead of a deleted object. 0 stands for no platform.
    serial = glPlatform ? glPlatform->Register(this) : 0;
}

Texture::~Texture()
{
    // The names go while the platform is still there to say whether OpenGL can be called;
    // glPlatform may be null by now.
    Reset(CanUseGL());
    if (glPlatform)
        glPlatform->Unregister(serial);
}

void Texture::InvalidateDeviceObjects()
{
    // The object itself stays registered under the same serial, and a later Ensure call can give
    // it storage again.
    Reset(CanUseGL());
}

void Texture::ReleaseGL(bool glAvailable)
{
    // Here the caller decides whether OpenGL can be called, instead of CanUseGL: with the context
    // already gone the names must be dropped without a GL call.
    Reset(glAvailable);
}

void Texture::Reset(bool glAvailable)
{
    if (glAvailable)
    {
        // A view shares the texture's storage and keeps it alive, so deleting the texture alone
        // would not give the memory back.
        for (auto& v : views)
            glDeleteTextures(1, &v.second);
        if (texture)
            glDeleteTextures(1, &texture);
    }
    // Done whether or not the names were deleted, so that a forgotten name is not deleted later in
    // another context, where the same number may belong to something else.
    views.clear();
    texture = 0;
    target = 0;
    internalFormat = 0;
    dimension = TextureDimension::NONE;
    width = length = 0;
    depth = arraySize = mips = sampleCount = 1;
    pixelFormat = PIXEL_FORMAT_UNKNOWN;
    cubemap = computable = renderTarget = depthStencil = false;
}

Texture::Shape Texture::CurrentShape() const
{
    // Holds the samples asked for, not sampleCount: a driver may give 4 for a request of 3, and
    // comparing 3 with 4 would rebuild the texture on each Ensure call. The field order must match
    // that of the shapes the Ensure methods build.
    return Shape{dimension, width,    length,       depth,        arraySize, mips, requestedSamples, pixelFormat,
                 cubemap,   computable, renderTarget, depthStencil, wrap};
}

bool Texture::Create(const Shape& s)
{
    // A shape that cannot be made leaves the texture as it was.
    GLFormatInfo gl = GetGLFormat(s.format);
    if (gl.internalFormat == 0)
    {
        ORVEL_WARN("Texture " << name << ": pixel format " << (int)s.format << " has no OpenGL storage");
        return false;
    }
    // Has to come before the limits are read: glPlatform is dereferenced next, and the limits are
    // filled in when the platform is restored.
    if (!CanUseGL())
    {
        ORVEL_WARN("Texture " << name << ": sized without a restored render platform");
        return false;
    }
    const DeviceLimits& l = glPlatform->GetLimits();
    const GLint maxSize = l.maxTextureSize, max3D = l.max3DTextureSize, maxLayers = l.maxArrayLayers,
                maxCube = l.maxCubeMapSize, maxSamples = l.maxSamples;
    int limit = s.dimension == TextureDimension::TEXTURE_3D ? max3D
                : (s.dimension == TextureDimension::TEXTURE_CUBE || s.dimension == TextureDimension::TEXTURE_CUBE_ARRAY)
                    ? maxCube
                    : maxSize;
    // arraySize counts cubes, but OpenGL counts their faces as layers: 4 cubes take 24 layers of
    // the limit.
    int layers = s.dimension == TextureDimension::TEXTURE_CUBE_ARRAY ? 6 * s.arraySize : s.arraySize;
    if (s.width > limit || s.length > limit || (s.dimension == TextureDimension::TEXTURE_3D && s.depth > max3D) ||
        layers > maxLayers || (s.samples > 1 && s.samples > maxSamples))
    {
        ORVEL_WARN("Texture " << name << ": " << s.width << " x " << s.length << " x "
                              << (s.dimension == TextureDimension::TEXTURE_3D ? s.depth : layers) << " with "
                              << s.samples << " samples is beyond what OpenGL offers here");
        return false;
    }
    // The old storage and its views go here, after the checks above; a failure further down leaves
    // the texture empty.
    InvalidateDeviceObjects();
    // OpenGL refuses storage with more levels than the size allows, so 20 levels asked of a 256 x
    // 64 texture become 9. Only a volume's depth shrinks from level to level; array layers do not,
    // and take no part in the limit.
    int m = std::clamp(s.mips, 1, MipCountLimit(s.width, s.length, s.dimension == TextureDimension::TEXTURE_3D ? s.depth : 1));
    switch (s.dimension)
    {
    case TextureDimension::TEXTURE_2D:
        target = GL_TEXTURE_2D;
        glCreateTextures(target, 1, &texture);
        // Storage made this way is immutable, which glTextureView in GetSampledView requires. Its
        // size and format can't change afterwards, so each new shape needs a new texture name.
        glTextureStorage2D(texture, m, gl.internalFormat, s.width, s.length);
        break;
    case TextureDimension::TEXTURE_2D_MULTISAMPLE:
        target = GL_TEXTURE_2D_MULTISAMPLE;
        // Multisampled storage has a single level, whatever was asked for.
        m = 1;
        glCreateTextures(target, 1, &texture);
        // GL_TRUE fixes the sample locations for all texels; OpenGL demands this of multisampled
        // textures that share a framebuffer with renderbuffers.
        glTextureStorage2DMultisample(texture, s.samples, gl.internalFormat, s.width, s.length, GL_TRUE);
        break;
    case TextureDimension::TEXTURE_2D_ARRAY:
        target = GL_TEXTURE_2D_ARRAY;
        glCreateTextures(target, 1, &texture);
        glTextureStorage3D(texture, m, gl.internalFormat, s.width, s.length, s.arraySize);
        break;
    case TextureDimension::TEXTURE_CUBE:
        target = GL_TEXTURE_CUBE_MAP;
        glCreateTextures(target, 1, &texture);
        // For a cube map this one 2D call allocates all six faces.
        glTextureStorage2D(texture, m, gl.internalFormat, s.width, s.length);
        break;
    case TextureDimension::TEXTURE_CUBE_ARRAY:
        target = GL_TEXTURE_CUBE_MAP_ARRAY;
        glCreateTextures(target, 1, &texture);
        glTextureStorage3D(texture, m, gl.internalFormat, s.width, s.length, 6 * s.arraySize);
        break;
    case TextureDimension::TEXTURE_3D:
        target = GL_TEXTURE_3D;
        glCreateTextures(target, 1, &texture);
        glTextureStorage3D(texture, m, gl.internalFormat, s.width, s.length, s.depth);
        break;
    default:
        return false;
    }
    if (!texture)
        return false;
    // Storage the driver could not give (out of memory, a size it refuses) leaves level 0 without a width.
    GLint madeWidth = 0, madeSamples = 0;
    glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_WIDTH, &madeWidth);
    if (madeWidth != s.width)
    {
        ORVEL_WARN("Texture " << name << ": OpenGL gave no storage for " << s.width << " x " << s.length << " of "
                              << GetPixelFormatName(s.format));
        glDeleteTextures(1, &texture);
        texture = 0;
        target = 0;
        return false;
    }
    if (target == GL_TEXTURE_2D_MULTISAMPLE)
        glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_SAMPLES, &madeSamples);
    internalFormat = gl.internalFormat;
    dimension = s.dimension;
    width = s.width;
    length = s.length;
    depth = s.depth;
    arraySize = s.arraySize;
    mips = m;
    // The samples OpenGL made, which may be more than were asked for.
    sampleCount = target == GL_TEXTURE_2D_MULTISAMPLE && madeSamples > 1 ? madeSamples : s.samples;
    requestedSamples = s.samples;
    pixelFormat = s.format;
    cubemap = s.cubemap;
    computable = s.computable;
    renderTarget = s.renderTarget;
    depthStencil = s.depthStencil;
    wrap = s.wrap;
    glObjectLabel(GL_TEXTURE, texture, -1, name.c_str());
    // A multisampled texture has no filter or wrap state, and setting it is an OpenGL error;
    // shaders fetch its samples directly.
    if (target != GL_TEXTURE_2D_MULTISAMPLE)
    {
        bool integer = IsIntegerFormat(pixelFormat);
        // An integer texture with a linear filter counts as incomplete and can't be sampled
        // properly, hence GL_NEAREST. These settings apply where no sampler object is bound to the
        // unit, since a bound one overrides them.
        GLint filterMin = integer ? GL_NEAREST : (m > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
        GLint filterMag = integer ? GL_NEAREST : GL_LINEAR;
        GLint address = wrap ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, filterMin);
        glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, filterMag);
        glTextureParameteri(texture, GL_TEXTURE_WRAP_S, address);
        glTextureParameteri(texture, GL_TEXTURE_WRAP_T, address);
        glTextureParameteri(texture, GL_TEXTURE_WRAP_R, address);
        glTextureParameteri(texture, GL_TEXTURE_MAX_LEVEL, m - 1);
        if (gl.swizzleLuminance || gl.swizzleIntensity)
        {
            // Spreads the single red channel over the colour: a stored 0.5 reads as (0.5, 0.5,
            // 0.5, 1) for luminance and as 0.5 in all four for intensity.
            GLint swizzle[4] = {GL_RED, GL_RED, GL_RED, gl.swizzleIntensity ? GL_RED : GL_ONE};
            glTextureParameteriv(texture, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
        }
        // New storage holds the clear values (render and depth targets) or zeros, never garbage.
        for (int level = 0; level < m; ++level)
        {
            if (IsDepthFormat(pixelFormat))
            {
                if (gl.format == GL_DEPTH_STENCIL)
                {
                    if (pixelFormat == D_24_UNORM_S_8_UINT)
                    {
                        // Depth fills the upper 24 bits and stencil, here 0, the lower 8. 16777215
                        // is the largest 24-bit value, so depth 1 packs to 0xFFFFFF00 and 0.5 to
                        // 0x7FFFFF00. Without the clamp a depth outside 0 to 1 would not fit the
                        // field.
                        GLuint v = (GLuint)(std::clamp(clearDepth, 0.0f, 1.0f) * 16777215.0f) << 8;
                        glClearTexImage(texture, level, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, &v);
                    }
                    else
                    {
                        // Two 32-bit words per texel, as the packed type below lays them out: the
                        // float depth, then a word with the stencil in its low 8 bits.
                        struct
                        {
                            float d;
                            GLuint s;
                        } v{clearDepth, 0};
                        glClearTexImage(texture, level, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, &v);
                    }
                }
                else
                    glClearTexImage(texture, level, GL_DEPTH_COMPONENT, GL_FLOAT, &clearDepth);
            }
            else if (IsIntegerFormat(pixelFormat))
            {
                // Null data clears to zero. Integer formats do not accept the float colour used
                // below, so an integer render target starts at zero whatever clearColour holds.
                glClearTexImage(texture, level, gl.format, gl.type, nullptr);
            }
            else if (renderTarget)
            {
                const float c[4] = {clearColour.x, clearColour.y, clearColour.z, clearColour.w};
                // OpenGL converts the float colour to the internal format, and one call covers
                // every layer or face of the level.
                glClearTexImage(texture, level, GL_RGBA, GL_FLOAT, c);
            }
            else
                glClearTexImage(texture, level, gl.format, gl.type, nullptr);
        }
    }
    return true;
}

// Returns true after making new storage or after dropping the old for an empty size. False covers
// both a texture that already fits and one that could not be made, so it is not by itself a sign
// of failure.
bool Texture::EnsureTexture2DSizeAndFormat(crossplatform::RenderPlatform*, int w, int l, PixelFormat f,
                                           bool comp, bool rt, bool ds, int num_samples, int, bool wr, Float4 clear,
                                           float clearD, unsigned, int m)
{
    if (w <= 0 || l <= 0)
    {
        if (IsValid())
        {
            ORVEL_WARN("Texture " << name << ": size " << w << " x " << l << " leaves it without storage");
            InvalidateDeviceObjects();
            return true;
        }
        return false;
    }
    int samples = num_samples > 1 ? num_samples : 1;
    bool depthFormat = IsDepthFormat(f);
    // Compute use is dropped for depth formats and multisampling, and a depth format implies
    // depthStencil. A depth format with 4 samples and comp set gives a multisampled shape with
    // computable false and depthStencil true.
    Shape s{samples > 1 ? TextureDimension::TEXTURE_2D_MULTISAMPLE : TextureDimension::TEXTURE_2D,
            w,
            l,
            1,
            1,
            std::max(m, 1),
            samples,
            f,
            false,
            comp && !depthFormat && samples == 1,
            rt,
            ds || depthFormat,
            wr};
    // Clear values are not part of the shape: a call that changes nothing else returns here and
    // the earlier values stay.
    if (IsValid() && CurrentShape() == s)
        return false;
    // Set before Create, which reads them when it fills the new storage.
    clearColour = clear;
    clearDepth = clearD;
    return Create(s);
}

// With cube set, num counts cubes, not faces: 1 makes a plain cube map and 6 a cube array of 36
// layers. The return value means the same as for the 2D version.
bool Texture::EnsureTextureArraySizeAndFormat(crossplatform::RenderPlatform*, int w, int l, int num, int m,
                                              PixelFormat f, bool comp, bool rt, bool cube)
{
    if (w <= 0 || l <= 0 || num <= 0)
    {
        if (IsValid())
        {
            ORVEL_WARN("Texture " << name << ": size " << w << " x " << l << " x " << num
                                  << " leaves it without storage");
            InvalidateDeviceObjects();
            return true;
        }
        return false;
    }
    if (cube && w != l)
    {
        ORVEL_WARN("Texture " << name << ": cube faces must be square, not " << w << " x " << l);
        return false;
    }
    TextureDimension dim = cube ? (num == 1 ? TextureDimension::TEXTURE_CUBE : TextureDimension::TEXTURE_CUBE_ARRAY)
                                : TextureDimension::TEXTURE_2D_ARRAY;
    // Passing the member wrap back in keeps the addressing of the last shape, so it can't by
    // itself cause a rebuild.
    Shape s{dim, w, l, 1, num, std::max(m, 1), 1, f, cube, comp && !IsDepthFormat(f), rt, IsDepthFormat(f), wrap};
    if (IsValid() && CurrentShape() == s)
        return false;
    // The caller gives no clear colour here, so a colour render target starts as transparent black
    // rather than with one left from an earlier 2D shape. clearDepth is kept, and fills a depth
    // array.
    clearColour = Float4{0.0f, 0.0f, 0.0f, 0.0f};
    return Create(s);
}

bool Texture::EnsureTexture3DSizeAndFormat(crossplatform::RenderPlatform*, int w, int l, int d, PixelFormat f,
                                           bool comp, int m, bool rt)
{
    if (w <= 0 || l <= 0 || d <= 0)
    {
        if (IsValid())
        {
            ORVEL_WARN("Texture " << name << ": size " << w << " x " << l << " x " << d
                                  << " leaves it without storage");
            InvalidateDeviceObjects();
            return true;
        }
        return false;
    }
    if (IsDepthFormat(f))
    {
        ORVEL_WARN("Texture " << name << ": a 3D texture cannot hold depth format " << GetPixelFormatName(f));
        return false;
    }
    Shape s{TextureDimension::TEXTURE_3D, w, l, d, 1, std::max(m, 1), 1, f, false, comp, rt, false, wrap};
    if (IsValid() && CurrentShape() == s)
        return false;
    clearColour = Float4{0.0f, 0.0f, 0.0f, 0.0f};
    return Create(s);
}

// Covers a run of texels, counted along x, then y, then z (slice, layer or face), with at most
// five boxes: the rest of a row, the rest of a slice, whole slices, whole rows, part of a row. On
// 4 x 4 slices, start 6 and count 30 give 2 texels, 2 rows, 1 slice and 1 row, at offsets 0, 2, 10
// and 26. The texture must have storage, as W and slice are divisors, and the caller keeps the run
// inside it.
template <class F> void Texture::ForEachBox(long long start, long long count, F f) const
{
    // 64-bit, because the texels of a large array or volume can outnumber an int.
    const long long W = width, H = length;
    const long long slice = W * H;
    long long done = 0;
    while (count > 0)
    {
        long long x = start % W, y = (start / W) % H, z = start / slice;
        long long n;
        // Also takes a last piece shorter than a row that starts at x 0. Past this test count is
        // at least W, so the next branch gets at least one row and the loop moves on.
        if (x != 0 || count < W)
        {
            n = std::min(W - x, count);
            f((int)x, (int)y, (int)z, (int)n, 1, 1, done);
        }
        else if (y != 0 || count < slice)
        {
            long long rows = std::min(H - y, count / W);
            n = rows * W;
            f(0, (int)y, (int)z, (int)W, (int)rows, 1, done);
        }
        else
        {
            long long slices = count / slice;
            n = slices * slice;
            f(0, 0, (int)z, (int)W, (int)H, (int)slices, done);
        }
        start += n;
        count -= n;
        done += n;
    }
}

// Writes to level 0 only; other mips keep their contents. A run that passes the end is cut short,
// whereas CopyToMemory refuses it outright.
void Texture::SetTexels(DeviceContext&, const void* src, int texel_index, int num_texels)
{
    if (!IsValid())
    {
        ORVEL_WARN("Texture " << name << ": SetTexels on a texture without storage");
        return;
    }
    if (!src || num_texels <= 0 || texel_index < 0)
        return;
    if (target == GL_TEXTURE_2D_MULTISAMPLE)
    {
        ORVEL_WARN("Texture " << name << ": a multisampled texture cannot be uploaded to");
        return;
    }
    long long total = GetTexelCount();
    // Widened so that texel_index + count can't overflow an int.
    long long count = num_texels;
    if (texel_index >= total)
    {
        ORVEL_WARN("Texture " << name << ": texel " << texel_index << " is past the end (" << total << " texels)");
        return;
    }
    if (texel_index + count > total)
    {
        ORVEL_WARN("Texture " << name << ": " << (texel_index + count - total)
                              << " texels past the end are not written");
        count = total - texel_index;
    }
    // Shader image writes are not ordered against a texture update unless a barrier lies between
    // them.
    if (glPlatform)
        glPlatform->FlushBarriers();
    GLFormatInfo gl = GetGLFormat(pixelFormat);
    size_t bpp = GetByteSize(pixelFormat);
    const uint8_t* bytes = static_cast<const uint8_t*>(src);
    GLuint tex = texture;
    const bool flat = target == GL_TEXTURE_2D;
    // offset counts the texels already sent, so src begins with the texel for texel_index, not
    // with texel 0 of the texture.
    ForEachBox(texel_index, count, [&](int x, int y, int z, int w, int h, int d, long long offset) {
        // A flat texture accepts only the 2D call. The 3D call serves the rest, z being the slice,
        // the layer or, for a cube map, the face.
        if (flat)
            glTextureSubImage2D(tex, 0, x, y, w, h, gl.format, gl.type, bytes + offset * bpp);
        else
            glTextureSubImage3D(tex, 0, x, y, z, w, h, d, gl.format, gl.type, bytes + offset * bpp);
    });
}

// Reads level 0, all of the run or nothing: on false dest is untouched. dest needs room for
// num_texels tightly counted texels of the texture's own format.
bool Texture::CopyToMemory(DeviceContext&, void* dest, int texel_index, int num_texels)
{
    if (!IsValid() || !dest || texel_index < 0 || num_texels <= 0)
        return false;
    if (target == GL_TEXTURE_2D_MULTISAMPLE)
    {
        ORVEL_WARN("Texture " << name << ": a multisampled texture cannot be read back");
        return false;
    }
    long long total = GetTexelCount();
    if ((long long)texel_index + num_texels > total)
    {
        ORVEL_WARN("Texture " << name << ": read-back of texels " << texel_index << " to "
                              << (long long)texel_index + num_texels << " is past the end (" << total << ")");
        return false;
    }
    if (glPlatform)
        glPlatform->FlushBarriers();
    GLFormatInfo gl = GetGLFormat(pixelFormat);
    size_t bpp = GetByteSize(pixelFormat);
    uint8_t* bytes = static_cast<uint8_t*>(dest);
    GLuint tex = texture;
    // Unlike the upload, one call serves all targets: a flat texture is read as depth 1 at z 0.
    // Passing the box's byte size makes OpenGL raise an error rather than write beyond it.
    ForEachBox(texel_index, num_texels, [&](int x, int y, int z, int w, int h, int d, long long offset) {
        glGetTextureSubImage(tex, 0, x, y, z, w, h, d, gl.format, gl.type, (GLsizei)((size_t)w * h * d * bpp),
                             bytes + offset * bpp);
    });
    return true;
}

void Texture::ActivateRenderTarget(DeviceContext& ctx, int array_index, int mip)
{
    if (!glPlatform)
    {
        ORVEL_WARN("Texture " << name << ": activated as render target after its render platform is gone");
        return;
    }
    // A texture without storage is still handed to the platform, which warns and keeps activations and
    // deactivations balanced.
    TargetView view{this, array_index, mip};
    // A depth texture goes in as the depth target with no colour targets. Passing this as owner
    // lets DeactivateRenderTarget pop this texture's activation and not another's.
    if (IsDepthFormat(pixelFormat))
        glPlatform->ActivateRenderTargetsFor(this, ctx, 0, nullptr, &view);
    else
        glPlatform->ActivateRenderTargetsFor(this, ctx, 1, &view, nullptr);
}

void Texture::DeactivateRenderTarget(DeviceContext& ctx)
{
    if (glPlatform)
        glPlatform->DeactivateRenderTargetOf(this, ctx);
}

// Finds the name to bind for a sampler type; a negative layer or mip means all of them. It gives 0
// when there is no storage or the part lies out of range, the texture itself when that serves or
// no view fits, and otherwise a cached view. The texture owns the views, so callers must not
// delete them.
GLuint Texture::GetSampledView(GLenum samplerType, int layer, int mip)
{
    if (!texture)
        return 0;
    // A first test only: for cubes the layer count is in faces, while a cube sampler's layer
    // counts cubes, so those branches test again. The layer of a volume is let through, as it is
    // ignored below.
    if (mip >= mips || (layer >= 0 && layer >= GetLayerCount() && target != GL_TEXTURE_3D))
        return 0;
    GLenum want = ViewTargetForSampler(samplerType);
    if (want == 0)
        want = target;
    // 3D and multisampled textures are only viewed as themselves; a layer of a 3D texture means nothing.
    if (target == GL_TEXTURE_3D || target == GL_TEXTURE_2D_MULTISAMPLE || want == GL_TEXTURE_3D ||
        want == GL_TEXTURE_2D_MULTISAMPLE)
    {
        if (want != target)
            return texture; // mismatched: the shader reads nothing useful, but nothing invalid is bound
        layer = -1;
    }
    int minLevel = mip < 0 ? 0 : mip;
    int numLevels = mip < 0 ? mips : 1;
    // A view of a 3D texture takes whole volumes: its layer range is always one.
    int layerCount = target == GL_TEXTURE_3D ? 1 : GetLayerCount();
    int minLayer = 0, numLayers = layerCount;
    if (want == GL_TEXTURE_2D)
    {
        // A 2D sampler sees one layer, the first if none is given. On a cube texture the layer is
        // a face here: 7 is the second face of the second cube.
        minLayer = layer < 0 ? 0 : layer;
        numLayers = 1;
    }
    else if (want == GL_TEXTURE_2D_ARRAY)
    {
        if (layer >= 0)
        {
            minLayer = layer;
            numLayers = 1;
        }
    }
    else if (want == GL_TEXTURE_CUBE_MAP)
    {
        // Layers are viewed as a cube only if the texture was made as one, which ensures square
        // faces in groups of six.
        if (!cubemap)
            return texture;
        // For a cube sampler, layer counts cubes. With 4 cubes (24 faces), layer 3 starts at face
        // 18 and just fits; layer 5 would start at 30 and gives 0.
        minLayer = layer < 0 ? 0 : 6 * layer;
        numLayers = 6;
        if (minLayer + 6 > layerCount)
            return 0;
    }
    else if (want == GL_TEXTURE_CUBE_MAP_ARRAY)
    {
        if (!cubemap)
            return texture;
        if (layer >= 0)
        {
            minLayer = 6 * layer;
            numLayers = 6;
            if (minLayer + 6 > layerCount)
                return 0;
        }
    }
    // The part asked for is the whole texture, so no view is needed. Mip 0 of a texture with a
    // single level ends here too.
    if (want == target && minLevel == 0 && numLevels == mips && minLayer == 0 && numLayers == layerCount)
        return texture;
    if (target == GL_TEXTURE_2D && want != GL_TEXTURE_2D && want != GL_TEXTURE_2D_ARRAY)
        return texture;
    // The key holds the resolved range, so requests that come to the same part share a view: a 2D
    // sampler on an array gets one view for layer -1 and layer 0. Layer 2, mip 3 gives
    // (GL_TEXTURE_2D, 3, 1, 2, 1).
    auto key = std::make_tuple(want, minLevel, numLevels, minLayer, numLayers);
    auto it = views.find(key);
    if (it != views.end())
        return it->second;
    GLuint view = 0;
    // glTextureView needs a name that has no target yet; one from glCreateTextures already has its
    // target and would be refused.
    glGenTextures(1, &view);
    // No texels are copied: the view reads the same storage, so later writes to the texture show
    // through it.
    glTextureView(view, want, texture, internalFormat, minLevel, numLevels, minLayer, numLayers);
    views[key] = view;
    return view;
}
} // namespace orvel::opengl
