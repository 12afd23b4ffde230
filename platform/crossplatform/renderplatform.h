#pragma once
// The render platform: creates every GPU resource, loads effects by name, draws and dispatches, and keeps
// the shader and texture search paths, the shader build mode and the compiled-shader folder.
//
// The caller owns whatever a Create... operation returns and deletes it. One platform serves one GPU
// context on one thread.
#include "platform/crossplatform/devicecontext.h"
#include "platform/crossplatform/effect.h"
#include "platform/crossplatform/framebuffer.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/crossplatform/pixelformat.h"
#include "platform/crossplatform/platformtypes.h"
#include "platform/crossplatform/renderstate.h"
#include "platform/crossplatform/texture.h"
#include <map>
#include <string>
#include <vector>

namespace orvel::base
{
class MemoryInterface;
}

namespace orvel::crossplatform
{
// When effects are compiled: the codes are fixed (they follow the command-line options).
enum class ShaderBuildMode : int
{
    NEVER_BUILD = 0,      // reuse compiled programs; compile only what has none, and store nothing
    ALWAYS_BUILD = 1,     // compile every time and refresh the compiled-shader folder
    BUILD_IF_CHANGED = 2, // reuse a compiled program whose sources and defines are unchanged, else compile
};

// A define and the values an effect is built with: EnsureEffectIsBuilt builds every combination.
struct EffectDefineOptions
{
    std::string name;
    std::vector<std::string> options;
};

// One render-target attachment: a layer (face, slice; -1 for all layers) of one mip of a texture.
struct TargetView
{
    Texture* texture = nullptr;
    int layer = -1;
    int mip = 0;
};

class RenderPlatform
{
public:
    explicit RenderPlatform(base::MemoryInterface* memory = nullptr);
    virtual ~RenderPlatform();
    RenderPlatform(const RenderPlatform&) = delete;
    RenderPlatform& operator=(const RenderPlatform&) = delete;

    virtual const char* GetName() const = 0;
    // Takes the GPU context that is current (the device argument is the platform's own; may be null).
    virtual void RestoreDeviceObjects(void* device) = 0;
    virtual void InvalidateDeviceObjects() = 0;
    // Drops what the platform keeps of compiled effects, so the next loads compile (or reload) afresh.
    virtual void RecompileShaders() {}

    DeviceContext& GetImmediateContext() { return immediateContext; }
    base::MemoryInterface* GetMemoryInterface() const { return memoryInterface; }

    // Search paths: the most recently pushed is searched first, then the name as given.
    void PushShaderPath(const char* path);
    void PopShaderPath();
    const std::vector<std::string>& GetShaderPaths() const { return shaderPaths; }
    void PushTexturePath(const char* path);
    void PopTexturePath();
    const std::vector<std::string>& GetTexturePaths() const { return texturePaths; }
    void SetShaderBuildMode(ShaderBuildMode m) { shaderBuildMode = m; }
    ShaderBuildMode GetShaderBuildMode() const { return shaderBuildMode; }
    // The compiled-shader folder; empty keeps compiled programs in memory only.
    void SetShaderBinaryPath(const char* path) { shaderBinaryPath = path ? path : ""; }
    const std::string& GetShaderBinaryPath() const { return shaderBinaryPath; }
    // The path of a file on the shader (texture) search paths, or "" when there is none.
    std::string FindShaderFile(const std::string& filename) const;
    std::string FindTextureFile(const std::string& filename) const;

    // An empty texture of that name; a name that ends in an image extension (".png", ".jpg", ".jpeg",
    // ".hdr", ".tga", ".bmp", ".dds") is loaded from the texture search paths, and a file that cannot be
    // found or read (only PNG, HDR and DDS are) gives an invalid texture and a warning.
    Texture* CreateTexture(const char* name = nullptr);
    virtual BaseFramebuffer* CreateFramebuffer(const char* name = nullptr);
    // The effect "<name>.effect" from the shader search paths, with `defines` prepended to every stage.
    // Null, with a warning, when it cannot be found, read or built.
    virtual Effect* CreateEffect(const char* name, const std::map<std::string, std::string>& defines = {}) = 0;
    // Builds the effect ahead of use for every combination of the options, so that later loads find
    // compiled programs. Returns false when any combination fails.
    virtual bool EnsureEffectIsBuilt(const char* name, const std::vector<EffectDefineOptions>& options = {});
    virtual SamplerState* CreateSamplerState(const SamplerStateDesc* desc) = 0;
    virtual RenderState* CreateRenderState(const RenderStateDesc& desc) = 0;
    virtual PlatformConstantBuffer* CreatePlatformConstantBuffer() = 0;
    virtual PlatformStructuredBuffer* CreatePlatformStructuredBuffer() = 0;

    // Runs the applied compute pass over x * y * z groups; any zero count dispatches nothing.
    virtual void DispatchCompute(DeviceContext& ctx, int x, int y, int z) = 0;
    // A quad over the whole current target (the viewport) with the applied pass.
    virtual void DrawQuad(DeviceContext& ctx) = 0;
    // Applies the technique's pass (index or name), draws a quad over the pixel rectangle (x, y from the
    // current viewport's top-left) and unapplies.
    virtual void DrawQuad(DeviceContext& ctx, int x, int y, int w, int h, Effect* effect, EffectTechnique* technique,
                          int pass = 0) = 0;
    void DrawQuad(DeviceContext& ctx, int x, int y, int w, int h, Effect* effect, EffectTechnique* technique,
                  const char* pass);
    // Draws vertexCount vertices with no vertex buffer (the applied pass builds them from the vertex index).
    virtual void Draw(DeviceContext& ctx, int vertexCount, int startVertex) = 0;
    virtual void SetTopology(DeviceContext& ctx, Topology t) = 0;
    // Clears one layer (-1: all) of one mip (-1: all) to the colour (depth formats: to colour.x).
    virtual void ClearTexture(DeviceContext& ctx, Texture* t, const Float4& colour, int layer = -1, int mip = -1) = 0;
    // Copies every layer and mip that both have; the two must match in size and format class.
    virtual bool CopyTexture(DeviceContext& ctx, Texture* destination, Texture* source) = 0;
    // Resolves a multisampled 2D texture into a single-sample one of the same size (colour: the average of the
    // samples; depth: one sample).
    virtual bool ResolveTexture(DeviceContext& ctx, Texture* destination, Texture* source) = 0;

    // Makes up to 8 colour targets and an optional depth target current; the viewport follows the first
    // target's size. DeactivateRenderTargets restores the targets and viewport that were current before.
    virtual void ActivateRenderTargets(DeviceContext& ctx, int num, const TargetView* targets,
                                       const TargetView* depth) = 0;
    void ActivateRenderTargets(DeviceContext& ctx, int num, Texture** targets, Texture* depth);
    virtual void DeactivateRenderTargets(DeviceContext& ctx) = 0;
    // The context's current viewport (index 0 is the first of several); zero area when none is set.
    virtual Viewport GetViewport(DeviceContext& ctx, int index = 0) = 0;
    virtual void SetViewports(DeviceContext& ctx, int num, const Viewport* vps) = 0;

    virtual void SetRenderState(DeviceContext& ctx, const RenderState* s) = 0;
    virtual void SetStandardRenderState(DeviceContext& ctx, StandardRenderState s) = 0;
    // Saves and restores the blend, depth and rasterizer states (nesting).
    virtual void StoreRenderState(DeviceContext& ctx) = 0;
    virtual void RestoreRenderState(DeviceContext& ctx) = 0;

    // Writes the texture to a file whose type follows the extension: ".png" (8-bit) or ".dds" (any
    // format, cube maps and arrays). False, with a warning, when it cannot. Texel row 0 is the file's first
    // row; `flipRows` reverses the rows first, for 2D images drawn through a lower-left window origin
    // (screenshots), whose row 0 is the bottom of the picture.
    bool SaveTexture(Texture* t, const char* filename, bool flipRows = false);
    // Loads an image file (a path, or a name on the texture search paths) into the texture; a file that
    // cannot be found or read leaves the texture as it was.
    bool LoadTextureFromFile(Texture* t, const char* filename);

    virtual GpuProfilingInterface* GetGpuProfiler() = 0;

    // Diagnostic drawing (text, lines, circles and texture panels) is added here by a later change.

protected:
    virtual Texture* CreatePlatformTexture(const char* name) = 0;

    DeviceContext immediateContext;
    base::MemoryInterface* memoryInterface = nullptr;
    std::vector<std::string> shaderPaths;
    std::vector<std::string> texturePaths;
    std::string shaderBinaryPath;
    ShaderBuildMode shaderBuildMode = ShaderBuildMode::BUILD_IF_CHANGED;
};
} // namespace orvel::crossplatform
