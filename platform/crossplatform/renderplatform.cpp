/*
 * Holds the platform-independent half of the renderer; creating textures and effects, drawing and
 * binding targets end in virtual calls that a concrete platform implements. Image loading runs
 * from a name through the texture search paths to a decoded image in memory, then shapes the
 * texture and uploads it layer by layer. Saving goes the other way, reading texels back into an
 * image before writing the file. Both use the immediate context. Failures are reported as a
 * warning and a false result.
 */
#include "platform/crossplatform/renderplatform.h"
#include "platform/base/fileloader.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/imagefile.h"
#include <algorithm>
#include <cctype>

namespace orvel::crossplatform
{
namespace
{
// Returns the extension with its dot, so "Sky.HDR" gives ".hdr". A dot before the last slash
// belongs to a folder name: "maps.v2/sky" gives an empty string.
std::string LowerExtension(const std::string& filename)
{
    size_t dot = filename.rfind('.');
    size_t slash = filename.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = filename.substr(dot);
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which bytes of non-ASCII names can be where char is signed.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return (char)std::tolower(c); });
    return ext;
}

bool IsImageFileName(const std::string& name)
{
    static const char* const kExtensions[] = {".png", ".jpg", ".jpeg", ".hdr", ".tga", ".bmp", ".dds"};
    std::string ext = LowerExtension(name);
    for (const char* e : kExtensions)
        if (ext == e)
            return true;
    return false;
}

// Walks the options depth first, fixing one define per level, and stores a copy of the map at the
// end. Two defines with values {0, 1} each give four maps, the last define changing fastest. An
// empty option list gives one empty map, so the effect is still built once, without defines.
void Combine(const std::vector<EffectDefineOptions>& options, size_t i, std::map<std::string, std::string>& defines,
             std::vector<std::map<std::string, std::string>>& out)
{
    if (i == options.size())
    {
        out.push_back(defines);
        return;
    }
    // A define with no values is left out; without this branch its empty loop would never reach
    // the end and no combination would be stored.
    if (options[i].options.empty())
    {
        Combine(options, i + 1, defines, out);
        return;
    }
    for (const std::string& value : options[i].options)
    {
        defines[options[i].name] = value;
        Combine(options, i + 1, defines, out);
    }
    // One map is shared by all levels of the recursion, so the define is taken out again before
    // returning to the level above.
    defines.erase(options[i].name);
}
} // namespace

RenderPlatform::RenderPlatform(base::MemoryInterface* memory) : memoryInterface(memory)
{
    // The context points back at this object, which stays correct because the platform cannot be
    // copied.
    immediateContext.renderPlatform = this;
}

RenderPlatform::~RenderPlatform() = default;

void RenderPlatform::PushShaderPath(const char* path)
{
    if (path)
        shaderPaths.push_back(path);
}

void RenderPlatform::PopShaderPath()
{
    if (!shaderPaths.empty())
        shaderPaths.pop_back();
}

void RenderPlatform::PushTexturePath(const char* path)
{
    if (path)
        texturePaths.push_back(path);
}

void RenderPlatform::PopTexturePath()
{
    if (!texturePaths.empty())
        texturePaths.pop_back();
}

std::string RenderPlatform::FindShaderFile(const std::string& filename) const
{
    return base::FileLoader::FindFileInPathStack(filename, shaderPaths);
}

std::string RenderPlatform::FindTextureFile(const std::string& filename) const
{
    return base::FileLoader::FindFileInPathStack(filename, texturePaths);
}

Texture* RenderPlatform::CreateTexture(const char* name)
{
    Texture* t = CreatePlatformTexture(name);
    // The load result is not passed on: when loading fails the caller still receives the texture,
    // and must check whether it is valid.
    if (t && name && IsImageFileName(name))
        LoadTextureFromFile(t, name);
    return t;
}

BaseFramebuffer* RenderPlatform::CreateFramebuffer(const char* name)
{
    BaseFramebuffer* fb = new BaseFramebuffer(name);
    fb->RestoreDeviceObjects(this);
    return fb;
}

bool RenderPlatform::EnsureEffectIsBuilt(const char* name, const std::vector<EffectDefineOptions>& options)
{
    std::vector<std::map<std::string, std::string>> combinations;
    std::map<std::string, std::string> defines;
    Combine(options, 0, defines, combinations);
    bool ok = true;
    for (const auto& d : combinations)
    {
        Effect* e = CreateEffect(name, d);
        // A failure is remembered but does not end the loop, so the remaining combinations are
        // still built. The effect itself is deleted at once, since only the compiled programs are
        // wanted.
        ok = ok && e != nullptr;
        delete e;
    }
    return ok;
}

void RenderPlatform::DrawQuad(DeviceContext& ctx, int x, int y, int w, int h, Effect* effect,
                              EffectTechnique* technique, const char* pass)
{
    if (!technique)
        return;
    int index = technique->GetPassIndex(pass);
    if (index < 0)
    {
        ORVEL_WARN("Technique " << technique->GetName() << " has no pass " << (pass ? pass : "(null)"));
        return;
    }
    DrawQuad(ctx, x, y, w, h, effect, technique, index);
}

void RenderPlatform::ActivateRenderTargets(DeviceContext& ctx, int num, Texture** targets, Texture* depth)
{
    TargetView views[8];
    // Targets beyond the eighth are dropped, and a negative count becomes 0, which keeps the loop
    // inside views. Each entry keeps the TargetView defaults: all layers, mip 0.
    num = std::clamp(num, 0, 8);
    for (int i = 0; i < num; ++i)
        views[i].texture = targets ? targets[i] : nullptr;
    TargetView d{depth, -1, 0};
    ActivateRenderTargets(ctx, num, views, depth ? &d : nullptr);
}

bool RenderPlatform::LoadTextureFromFile(Texture* t, const char* filename)
{
    if (!t || !filename)
        return false;
    // A file that cannot be found or read leaves the texture as it was (a new one stays empty).
    std::string path = FindTextureFile(filename);
    if (path.empty())
    {
        ORVEL_WARN("Texture file not found: " << filename);
        return false;
    }
    ImageData image;
    if (!LoadImageFile(path, image))
    {
        ORVEL_WARN("Texture file could not be read: " << path);
        return false;
    }
    DeviceContext& ctx = GetImmediateContext();
    bool ok = false;
    // Cube maps are tested first because an array of them also has an arraySize above 1. In every
    // branch a false result from the Ensure call is tolerated if the texture is valid; the
    // comparison below then decides whether it really has the image's shape.
    if (image.cubemap)
        ok = t->EnsureTextureArraySizeAndFormat(this, image.width, image.length, image.arraySize, 1, image.format,
                                                false, false, true) ||
             t->IsValid();
    else if (image.depth > 1)
        ok = t->EnsureTexture3DSizeAndFormat(this, image.width, image.length, image.depth, image.format) ||
             t->IsValid();
    else if (image.arraySize > 1)
        ok = t->EnsureTextureArraySizeAndFormat(this, image.width, image.length, image.arraySize, 1, image.format) ||
             t->IsValid();
    else
        ok = t->EnsureTexture2DSizeAndFormat(this, image.width, image.length, image.format) || t->IsValid();
    // A shape the platform cannot make leaves the texture as it was, in its old shape.
    ok = ok && t->IsValid() && t->GetWidth() == image.width && t->GetLength() == image.length &&
         t->GetFormat() == image.format && t->IsCubemap() == image.cubemap &&
         (image.depth > 1 ? t->GetDepth() == image.depth : t->GetArraySize() == image.arraySize);
    if (!ok)
    {
        ORVEL_WARN("Texture file " << path << " has a size or format the platform cannot hold");
        return false;
    }
    // Upload mip 0 of every layer; the file's further mips are not kept.
    size_t texelBytes = GetByteSize(image.format);
    int layers = GetImageLayerCount(image);
    // Counts texels, not bytes, and so does the destination index passed to SetTexels: for 256 x
    // 256 layers it is 65536, and layer 2 starts at texel 131072. The source offset is in bytes
    // and comes from the image, where further mips may lie between layers.
    int layerTexels = image.width * image.length * image.depth;
    for (int layer = 0; layer < layers; ++layer)
    {
        size_t offset = GetImageSubresourceOffset(image, layer, 0);
        // A layer that would read past the end of the image data stops the upload; the layers
        // before it remain uploaded.
        if (offset + (size_t)layerTexels * texelBytes > image.texels.size())
            break;
        t->SetTexels(ctx, image.texels.data() + offset, layer * layerTexels, layerTexels);
    }
    return true;
}

bool RenderPlatform::SaveTexture(Texture* t, const char* filename, bool flipRows)
{
    if (!t || !filename || !t->IsValid())
    {
        ORVEL_WARN("Cannot save " << (t ? t->GetName() : std::string("a null texture")) << " to "
                                  << (filename ? filename : "(null)") << ": the texture has no contents");
        return false;
    }
    // A count of 0 means single-sample here, so any positive count is refused.
    if (t->GetSampleCount() > 0)
    {
        ORVEL_WARN("Cannot save multisampled texture " << t->GetName() << " to " << filename << ": resolve it first");
        return false;
    }
    ImageData image;
    image.width = t->GetWidth();
    image.length = t->GetLength();
    image.depth = t->GetDimension() == TextureDimension::TEXTURE_3D ? t->GetDepth() : 1;
    image.cubemap = t->IsCubemap();
    image.arraySize = t->GetArraySize();
    // Only the top level is described, and this must be set before GetImageByteSize so that the
    // buffer is sized for one mip.
    image.mips = 1;
    image.format = t->GetFormat();
    size_t bytes = GetImageByteSize(image);
    if (bytes == 0)
    {
        ORVEL_WARN("Cannot save " << t->GetName() << " to " << filename << ": unsupported shape or format");
        return false;
    }
    image.texels.resize(bytes);
    if (!t->CopyToMemory(GetImmediateContext(), image.texels.data(), 0, (int)t->GetTexelCount()))
    {
        ORVEL_WARN("Cannot save " << t->GetName() << " to " << filename << ": read-back failed");
        return false;
    }
    // The flip works on the copy in memory, so the texture keeps its row order.
    if (flipRows)
        FlipImageRows(image);
    return SaveImageFile(filename, image);
}
} // namespace orvel::crossplatform
