#pragma once
// A GPU texture: 2D (optionally multisampled), 2D array, cube map, cube-map array or 3D.
//
// A texture is created empty by name and receives its size and format where it is first used, through
// the Ensure...SizeAndFormat operations; they leave a texture that already has the asked-for shape
// alone and return false, and otherwise (re)create its storage and return true. When the storage cannot
// be made (a size or format the GPU does not offer) they warn, leave the texture invalid and return false. Texel indices count
// x fastest, then y, then the layer (arrays, cube faces: +x, -x, +y, -y, +z, -z) or the depth slice.
#include "platform/crossplatform/pixelformat.h"
#include "platform/crossplatform/platformtypes.h"
#include <string>

namespace orvel::crossplatform
{
class RenderPlatform;
struct DeviceContext;

enum class TextureDimension : int
{
    NONE = 0,
    TEXTURE_2D,
    TEXTURE_2D_MULTISAMPLE,
    TEXTURE_2D_ARRAY,
    TEXTURE_CUBE,
    TEXTURE_CUBE_ARRAY,
    TEXTURE_3D,
};

class Texture
{
public:
    explicit Texture(const char* name = nullptr);
    virtual ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    const std::string& GetName() const { return name; }
    void SetName(const char* n) { name = n ? n : ""; }

    // True when the texture has storage (a size and a format).
    virtual bool IsValid() const = 0;
    // Frees the storage; the texture keeps its name and becomes invalid.
    virtual void InvalidateDeviceObjects() = 0;
    // Readies a newly created texture for use: drops any storage and derived views, so that the next
    // Ensure call sizes it from scratch. Cheap; safe to call at any time.
    virtual void Prepare() { InvalidateDeviceObjects(); }

    // A 2D texture of w x l with one mip level; num_samples above 1 makes it multisampled. The clear
    // values are what the texture holds right after creation (render and depth targets) and what a
    // framebuffer clear of it uses by default. `wrap` selects repeating addressing as the texture's own
    // sampling state (clamping otherwise).
    virtual bool EnsureTexture2DSizeAndFormat(RenderPlatform* platform, int w, int l, PixelFormat f,
                                              bool computable = false, bool rendertarget = false,
                                              bool depthstencil = false, int num_samples = 1, int aa_quality = 0,
                                              bool wrap = false, Float4 clear = {0.5f, 0.5f, 0.2f, 1.0f},
                                              float clearDepth = 1.0f, unsigned clearStencil = 0, int mips = 1) = 0;
    // A 2D array of `num` layers, or with `cubemap` `num` cube maps (one cube map for num 1, a cube-map
    // array of num x 6 faces otherwise).
    virtual bool EnsureTextureArraySizeAndFormat(RenderPlatform* platform, int w, int l, int num, int mips,
                                                 PixelFormat f, bool computable = false, bool rendertarget = false,
                                                 bool cubemap = false) = 0;
    virtual bool EnsureTexture3DSizeAndFormat(RenderPlatform* platform, int w, int l, int d, PixelFormat f,
                                              bool computable = false, int mips = 1, bool rendertargets = false) = 0;

    // Uploads num_texels texels of mip 0 from `src`, starting at texel index `texel_index`. Texels past the
    // end are not written (a warning says so).
    virtual void SetTexels(DeviceContext& ctx, const void* src, int texel_index, int num_texels) = 0;
    // Copies num_texels texels of mip 0, starting at texel_index, into `dest`; returns false (writing
    // nothing) when the texture is invalid or the range is outside it.
    virtual bool CopyToMemory(DeviceContext& ctx, void* dest, int texel_index, int num_texels) = 0;

    // Makes one layer (face, slice; -1 for all layers, drawn by layered rendering) at one mip the
    // render target; the viewport follows that mip's size. Deactivate restores the previous target.
    virtual void ActivateRenderTarget(DeviceContext& ctx, int array_index = -1, int mip = 0) = 0;
    virtual void DeactivateRenderTarget(DeviceContext& ctx) = 0;

    int GetWidth() const { return width; }
    int GetLength() const { return length; }
    // Depth of a 3D texture, 1 otherwise.
    int GetDepth() const { return depth; }
    // Layers of an array; cube maps count cubes (1 for a plain cube map); 1 for 2D and 3D textures.
    int GetArraySize() const { return arraySize; }
    int GetMipCount() const { return mips; }
    PixelFormat GetFormat() const { return pixelFormat; }
    // 0 for a texture that is not multisampled, else its sample count (2 or more).
    int GetSampleCount() const { return sampleCount > 1 ? sampleCount : 0; }
    bool IsCubemap() const { return cubemap; }
    bool IsComputable() const { return computable; }
    bool IsRenderTarget() const { return renderTarget; }
    bool IsDepthStencil() const { return depthStencil; }
    TextureDimension GetDimension() const { return dimension; }
    // Faces, layers or slices of mip 0 (6 per cube).
    int GetLayerCount() const;
    // Texels of mip 0 over all layers or slices.
    long long GetTexelCount() const;
    Float4 GetClearColour() const { return clearColour; }
    float GetClearDepth() const { return clearDepth; }
    // The file the texture was loaded from, empty otherwise.
    const std::string& GetFilename() const { return filename; }

protected:
    std::string name;
    std::string filename;
    TextureDimension dimension = TextureDimension::NONE;
    int width = 0, length = 0, depth = 1, arraySize = 1, mips = 1, sampleCount = 1;
    PixelFormat pixelFormat = PIXEL_FORMAT_UNKNOWN;
    bool cubemap = false, computable = false, renderTarget = false, depthStencil = false;
    Float4 clearColour{0.5f, 0.5f, 0.2f, 1.0f};
    float clearDepth = 1.0f;
};

// The rectangle of a viewport as a fraction of a texture's size (x / width, y / length, w / width, h / length),
// counted from the same corner as the viewport. Without a viewport, or without a texture of non-zero size, the
// whole texture: (0, 0, 1, 1).
Float4 ViewportToTexCoordsXYWH(const Viewport* viewport, const Texture* texture);
} // namespace orvel::crossplatform
