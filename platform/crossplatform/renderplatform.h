#pragma once
// The render platform: creates every GPU resource, loads effects by name, draws and dispatches, and keeps
// the shader and texture search paths, the shader build mode and the compiled-shader folder.
//
// The caller owns whatever a Create... operation returns and deletes it. One platform serves one GPU
// context on one thread.
#include "platform/crossplatform/buffer.h"
#include "platform/crossplatform/devicecontext.h"
#include "platform/crossplatform/effect.h"
#include "platform/crossplatform/framebuffer.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/crossplatform/mesh.h"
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
// When effects are compiled: the codes are fixed (they follow the command-line options). The mode is a bit
// set: 1 always builds; with neither 1 nor 2 nothing is built that can be reused; the editor may add 4 (its
// debug mode) and 8 (break on a failed build), which change nothing here.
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

// A vertex of the diagnostic line calls: a position (metres for 3D lines; pixels for 2D lines, x and y from the
// top-left corner of the viewport, z unused) and an RGBA colour.
struct PosColourVertex
{
    float pos[3];
    float colour[4];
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
    // The search paths as UTF-8 text, in the order they were pushed (the last is searched first), so that
    // a caller can pop them all and push them back as they were.
    std::vector<std::string> GetShaderPathsUtf8() const { return shaderPaths; }
    std::vector<std::string> GetTexturePathsUtf8() const { return texturePaths; }
    // Replaces the shader search paths with these (as GetShaderPathsUtf8 gives them).
    void SetShaderPathsUtf8(const std::vector<std::string>& paths) { shaderPaths = paths; }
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
    // Runs the applied compute pass over group counts that the GPU wrote: three 32-bit unsigned integers
    // (x, y, z) at byte `offset` of `args`, a structured buffer, made readable by the dispatch (writes of
    // earlier passes to it are waited for). Any zero count dispatches nothing; so does a null buffer, or one
    // that does not hold the three counts at that offset. A platform without indirect dispatch does nothing.
    virtual void DispatchComputeIndirect(DeviceContext& ctx, PlatformStructuredBuffer* args, int offset = 0)
    {
        (void)ctx;
        (void)args;
        (void)offset;
    }
    // Draws with the applied pass and the current topology the vertices that the GPU counted: four 32-bit
    // unsigned integers (vertex count, instance count, first vertex, first instance) at byte `offset` of
    // `args`, a structured buffer, made readable by the draw (writes of earlier passes to it are waited for).
    // A zero count draws nothing; so does a null buffer, or one that does not hold the four at that offset. A
    // platform without indirect drawing does nothing.
    virtual void DrawIndirect(DeviceContext& ctx, PlatformStructuredBuffer* args, int offset = 0)
    {
        (void)ctx;
        (void)args;
        (void)offset;
    }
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
    virtual bool SaveTexture(Texture* t, const char* filename, bool flipRows = false);
    // Loads an image file (a path, or a name on the texture search paths) into the texture; a file that
    // cannot be found or read leaves the texture as it was.
    bool LoadTextureFromFile(Texture* t, const char* filename);

    virtual GpuProfilingInterface* GetGpuProfiler() = 0;

    //--------------------------------------------------------------------------------------------------------
    // Vertex input and meshes.

    virtual Buffer* CreateBuffer() = 0;
    // A layout of `num` elements (see buffer.h). Never null; a layout with a bad element reports itself
    // invalid and draws nothing.
    virtual Layout* CreateLayout(int num, const LayoutDesc* desc) = 0;
    // An empty mesh on this platform (Mesh::Initialize builds it).
    Mesh* CreateMesh();
    // The layout that Draw and DrawIndexed read vertices through; null draws with no vertex input (the pass
    // builds vertices from the vertex index).
    virtual void SetLayout(DeviceContext& ctx, Layout* layout) = 0;
    // Binds `num` vertex buffers to the slots from `slot` on (a null array, or null entries, unbind them);
    // a layout given becomes the current one. Draws use the layout only when every slot it reads has a
    // buffer; otherwise they draw with no vertex input.
    virtual void SetVertexBuffers(DeviceContext& ctx, int slot, int num, Buffer* const* buffers,
                                  const Layout* layout = nullptr) = 0;
    // The index buffer of DrawIndexed; null unbinds.
    virtual void SetIndexBuffer(DeviceContext& ctx, Buffer* buffer) = 0;
    // Draws `count` indices from `startIndex` on, each plus `baseVertex`, with the current topology, layout
    // and applied pass. Nothing without an index buffer, or for a range past its end.
    virtual void DrawIndexed(DeviceContext& ctx, int count, int startIndex = 0, int baseVertex = 0) = 0;

    // Fills the mips below the first of a 2D, array, cube or 3D colour texture with the average of the level
    // above (2 x 2 texels, or 2 x 2 x 2 in a volume). False, with a warning, for a texture that cannot have
    // mips made (invalid, one level, multisampled, depth or integer formats).
    virtual bool GenerateMips(DeviceContext& ctx, Texture* texture) = 0;
    // The value of one texel (x, y in texels, row 0 first; mip 0 of layer 0) as four floats (depth in x). The
    // read completes on the GPU's time: each call asks for the texel and returns the newest value that has
    // arrived for this query id, (0, 0, 0, 0) until the first one does. Nothing waits for the GPU.
    virtual Float4 TexelQuery(DeviceContext& ctx, int queryId, int x, int y, Texture* texture) = 0;

    //--------------------------------------------------------------------------------------------------------
    // Diagnostic drawing.
    //
    // Every call here draws over the current render target, in pixels of the current viewport (x and y
    // from its top-left corner), with no depth test, and leaves the render states, the applied pass and
    // its bindings, the viewport and the render target as it found them. 3D positions are world metres
    // seen through the context's view record (view and projection). Colours are four floats, RGBA.
    //
    // Line counts count LINES, not vertices: a list of `count` lines reads 2 x count vertices, a strip
    // of `count` lines reads count + 1.

    // Text in the platform's bitmap font (stb_easy_font: 12 pixels a line, '\n' starts a new one; bytes
    // outside printable ASCII print as '?'). The background fills the text's box from (x, y): the font's
    // width of the text plus 2 pixels wide, its height (12 a line) plus 1 high; the glyphs start one pixel
    // in. A null colour is white (1, 1, 1, 1); a null background is (0, 0, 0, 0.5).
    virtual void Print(DeviceContext& ctx, int x, int y, const char* text, const float* colour = nullptr,
                       const float* background = nullptr);
    // The same text with its box's top-left corner at the pixel a world position projects to, moved by
    // (offsetx, offsety) pixels; nothing when the position is behind the camera.
    virtual void PrintAt3dPos(DeviceContext& ctx, const float* position, const char* text,
                              const float* colour = nullptr, const float* background = nullptr, int offsetx = 0,
                              int offsety = 0);
    // Lines between world positions, one pixel wide.
    virtual void DrawLines(DeviceContext& ctx, const PosColourVertex* lines, int count, bool strip = false);
    // Lines between pixel positions, one pixel wide.
    virtual void Draw2dLines(DeviceContext& ctx, const PosColourVertex* lines, int count, bool strip = false);
    // One line between two world positions, `width` pixels wide.
    virtual void DrawLine(DeviceContext& ctx, const float* start, const float* end, const float* colour,
                          float width = 1.0f);
    // The circle of the given angular radius (radians) about a direction from the camera (any length),
    // drawn at infinity: an outline, or filled.
    virtual void DrawCircle(DeviceContext& ctx, const float* direction, float angularRadius, const float* colour,
                            bool fill = false);
    // The circle of the given radius (metres) about a world position, in the plane of `normal`.
    virtual void DrawCircle(DeviceContext& ctx, const float* position, const float* normal, float radius,
                            const float* colour, bool fill = false);

    // A texture in the pixel rectangle (x, y, w, h), its texels times the multiplier and then raised to
    // the power gamma, with alpha blending when `blend` is set. A 2D texture shows whole; an array shows
    // layer arrayIndex (0 for -1); a cube map shows its six faces unfolded as a cross (cube arrayIndex of an
    // array; 0 for -1); a 3D texture shows slice arrayIndex (the middle slice for -1). mip picks the level
    // (-1 and levels past the last show the nearest one that exists). Texel row 0 is the bottom row of
    // the rectangle, so render targets show upright. A multisampled texture shows its first sample; a depth
    // texture its depth in red. A null or invalid texture shows the "missing" pattern. `debug` labels the
    // rectangle with the texture's name, size and format.
    void DrawTexture(DeviceContext& ctx, int x, int y, int w, int h, Texture* texture, float multiplier = 1.0f,
                     bool blend = false, float gamma = 1.0f, bool debug = false, int arrayIndex = -1,
                     int mip = -1);
    virtual void DrawTexture(DeviceContext& ctx, int x, int y, int w, int h, Texture* texture,
                             const Float4& multiplier, bool blend = false, float gamma = 1.0f, bool debug = false,
                             int arrayIndex = -1, int mip = -1) = 0;
    // A rectangle filled with the texture's texels (layer 0, mip 0) times the colour, raised to the power
    // gamma, or with the colour alone when the texture is null; alpha blending when `blend` is set.
    virtual void DrawQuad(DeviceContext& ctx, int x, int y, int w, int h, Texture* texture, const Float4& colour,
                          bool blend = false, float gamma = 1.0f) = 0;
    // A depth texture as grey: the near plane of the projection black, its far plane white (an infinite far
    // plane white at infinity, 1 - near / distance between), whether the projection is ordinary or
    // depth-reversed, perspective or orthographic. `source` picks a pixel rectangle of the texture (y from
    // its top row; null: all of it); a null projection shows the stored depth values as they are.
    virtual void DrawDepth(DeviceContext& ctx, int x, int y, int w, int h, Texture* depthTexture,
                           const Viewport* source = nullptr, const float* projection = nullptr) = 0;
    // A cube map as a ball, its centre at (x, y) in the viewport's normalised coordinates (-1 to 1, y up)
    // and `size` its diameter in units of half the viewport's height; each point shows the cube map in the
    // direction of the ball's normal there, turned with the context's view, times the exposure and raised
    // to the power gamma, at mip level `mip`.
    virtual void DrawCubemap(DeviceContext& ctx, Texture* cubemap, float x, float y, float size,
                             float exposure = 1.0f, float gamma = 1.0f, float mip = 0.0f) = 0;
    // The platform's own debug effect, for callers that draw through its techniques: "radial" shows the
    // 2D texture "imageTexture" in polar form (u the angle about the rectangle's centre, v the distance from
    // it, 1 at the nearest edge). Owned by the platform; null when it cannot be built.
    virtual Effect* GetDebugEffect() = 0;

protected:
    virtual Texture* CreatePlatformTexture(const char* name) = 0;

    // The space the positions of diagnostic primitives are given in.
    enum class DebugSpace : int
    {
        PIXELS,       // x, y pixels from the viewport's top-left corner
        WORLD,        // world metres through the view and projection
        VIEW_CENTRED, // directions (w = 0) through the view's rotation and the projection
    };
    struct DebugVertex
    {
        float x, y, z, w;
        float r, g, b, a;
    };
    // Draws `count` vertices as lines or triangles in the current viewport, `width` pixels wide for lines,
    // with alpha blending and no depth test, and restores every state it changed. The geometry of the
    // diagnostic calls above comes here.
    virtual void DrawDebugPrimitives(DeviceContext& ctx, Topology topology, DebugSpace space,
                                     const DebugVertex* vertices, int count, float width = 1.0f) = 0;

    DeviceContext immediateContext;
    base::MemoryInterface* memoryInterface = nullptr;
    std::vector<std::string> shaderPaths;
    std::vector<std::string> texturePaths;
    std::string shaderBinaryPath;
    ShaderBuildMode shaderBuildMode = ShaderBuildMode::BUILD_IF_CHANGED;
};

// A horizontal grid about `centre` (metres) at its height: numSquares x numSquares squares of squareSize
// metres, its lines grey of value brightness / 10 (10 draws white), drawn with the context's platform.
void DrawGrid(DeviceContext& ctx, const float* centre, float squareSize, float brightness, int numSquares);
} // namespace orvel::crossplatform
