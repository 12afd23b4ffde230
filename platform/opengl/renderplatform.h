#pragma once
// The render platform on OpenGL 4.5 core with direct state access. It draws on whatever context is current
// when RestoreDeviceObjects runs (a headless EGL context, or the editor's), on that context's thread, and
// treats the framebuffer bound at that moment as the host's target: it never assumes framebuffer 0.
//
// Conventions: clip-space depth runs 0 to 1 (glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE)), so reversed
// depth clears to 0 and tests GREATER_EQUAL; window row 0 is the bottom row, which is texel row 0 of a
// render-target texture; viewports and pixel rectangles given to the platform count y from the top.
#include "platform/crossplatform/renderplatform.h"
#include "platform/opengl/deviceobject.h"
#include "platform/opengl/gpuprofiler.h"
#include <epoxy/gl.h>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace orvel::opengl
{
class Effect;
class EffectPass;
class Texture;
class PlatformStructuredBuffer;
class RenderPlatform;
class Buffer;
class Layout;
class LinkedProgram;

class SamplerState : public crossplatform::SamplerState, public DeviceObject
{
public:
    SamplerState(const crossplatform::SamplerStateDesc& d, RenderPlatform* platform);
    ~SamplerState() override;
    void ReleaseGL(bool glAvailable) override;
    // The sampler object, made on first use.
    GLuint GetGLSampler();
    uint64_t GetSerial() const { return serial; }

private:
    GLuint sampler = 0;
    uint64_t serial = 0;
};

// Limits of the context, read once when the platform is restored.
struct DeviceLimits
{
    GLint maxTextureSize = 0, max3DTextureSize = 0, maxArrayLayers = 0, maxCubeMapSize = 0, maxSamples = 0;
    GLint maxComputeGroups[3] = {65535, 65535, 65535};
    GLint maxImageUnits = 8, maxTextureUnits = 16;
};

class RenderState : public crossplatform::RenderState
{
public:
    using crossplatform::RenderState::RenderState;
};

// Device objects: RestoreDeviceObjects takes the context current at that moment. InvalidateDeviceObjects frees
// every OpenGL name the platform and the objects it made hold (textures lose their storage, effects their
// programs, buffers their memory): call it, or delete the platform, while that context is current. Without
// it (the host's context already gone) the names are forgotten, not freed, and no GL call is made. Objects
// deleted after the platform free only memory.
class RenderPlatform : public crossplatform::RenderPlatform
{
public:
    explicit RenderPlatform(base::MemoryInterface* memory = nullptr);
    ~RenderPlatform() override;

    const char* GetName() const override { return "OpenGL"; }
    void RestoreDeviceObjects(void* device = nullptr) override;
    void InvalidateDeviceObjects() override;
    // Forgets the programs kept in memory, so that the next effects compile (or load) afresh; effects that
    // exist keep theirs.
    void RecompileShaders() override;
    // The framebuffer (and its size) that counts as the host's target when no render target is active.
    void SetHostFramebuffer(GLuint fbo, int width, int height);

    using crossplatform::RenderPlatform::DrawQuad;
    using crossplatform::RenderPlatform::DrawTexture;
    using crossplatform::RenderPlatform::ActivateRenderTargets;
    crossplatform::Effect* CreateEffect(const char* name,
                                        const std::map<std::string, std::string>& defines = {}) override;
    crossplatform::SamplerState* CreateSamplerState(const crossplatform::SamplerStateDesc* desc) override;
    crossplatform::RenderState* CreateRenderState(const crossplatform::RenderStateDesc& desc) override;
    crossplatform::PlatformConstantBuffer* CreatePlatformConstantBuffer() override;
    crossplatform::PlatformStructuredBuffer* CreatePlatformStructuredBuffer() override;

    void DispatchCompute(crossplatform::DeviceContext& ctx, int x, int y, int z) override;
    void DispatchComputeIndirect(crossplatform::DeviceContext& ctx, crossplatform::PlatformStructuredBuffer* args,
                                 int offset = 0) override;
    void DrawIndirect(crossplatform::DeviceContext& ctx, crossplatform::PlatformStructuredBuffer* args,
                      int offset = 0) override;
    void DrawQuad(crossplatform::DeviceContext& ctx) override;
    void DrawQuad(crossplatform::DeviceContext& ctx, int x, int y, int w, int h, crossplatform::Effect* effect,
                  crossplatform::EffectTechnique* technique, int pass = 0) override;
    void Draw(crossplatform::DeviceContext& ctx, int vertexCount, int startVertex) override;
    void SetTopology(crossplatform::DeviceContext& ctx, crossplatform::Topology t) override;
    void ClearTexture(crossplatform::DeviceContext& ctx, crossplatform::Texture* t, const crossplatform::Float4& colour,
                      int layer = -1, int mip = -1) override;
    bool CopyTexture(crossplatform::DeviceContext& ctx, crossplatform::Texture* destination,
                     crossplatform::Texture* source) override;
    bool ResolveTexture(crossplatform::DeviceContext& ctx, crossplatform::Texture* destination,
                        crossplatform::Texture* source) override;

    void ActivateRenderTargets(crossplatform::DeviceContext& ctx, int num, const crossplatform::TargetView* targets,
                               const crossplatform::TargetView* depth) override;
    void DeactivateRenderTargets(crossplatform::DeviceContext& ctx) override;
    crossplatform::Viewport GetViewport(crossplatform::DeviceContext& ctx, int index = 0) override;
    void SetViewports(crossplatform::DeviceContext& ctx, int num, const crossplatform::Viewport* vps) override;

    void SetRenderState(crossplatform::DeviceContext& ctx, const crossplatform::RenderState* s) override;
    void SetStandardRenderState(crossplatform::DeviceContext& ctx, crossplatform::StandardRenderState s) override;
    void StoreRenderState(crossplatform::DeviceContext& ctx) override;
    void RestoreRenderState(crossplatform::DeviceContext& ctx) override;

    crossplatform::GpuProfilingInterface* GetGpuProfiler() override { return &gpuProfiler; }

    crossplatform::Buffer* CreateBuffer() override;
    crossplatform::Layout* CreateLayout(int num, const crossplatform::LayoutDesc* desc) override;
    void SetLayout(crossplatform::DeviceContext& ctx, crossplatform::Layout* layout) override;
    void SetVertexBuffers(crossplatform::DeviceContext& ctx, int slot, int num, crossplatform::Buffer* const* buffers,
                          const crossplatform::Layout* layout = nullptr) override;
    void SetIndexBuffer(crossplatform::DeviceContext& ctx, crossplatform::Buffer* buffer) override;
    void DrawIndexed(crossplatform::DeviceContext& ctx, int count, int startIndex = 0, int baseVertex = 0) override;
    bool GenerateMips(crossplatform::DeviceContext& ctx, crossplatform::Texture* texture) override;
    crossplatform::Float4 TexelQuery(crossplatform::DeviceContext& ctx, int queryId, int x, int y,
                                     crossplatform::Texture* texture) override;

    void DrawTexture(crossplatform::DeviceContext& ctx, int x, int y, int w, int h, crossplatform::Texture* texture,
                     const crossplatform::Float4& multiplier, bool blend = false, float gamma = 1.0f,
                     bool debug = false, int arrayIndex = -1, int mip = -1) override;
    void DrawQuad(crossplatform::DeviceContext& ctx, int x, int y, int w, int h, crossplatform::Texture* texture,
                  const crossplatform::Float4& colour, bool blend = false, float gamma = 1.0f) override;
    void DrawDepth(crossplatform::DeviceContext& ctx, int x, int y, int w, int h, crossplatform::Texture* depthTexture,
                   const crossplatform::Viewport* source = nullptr, const float* projection = nullptr) override;
    void DrawCubemap(crossplatform::DeviceContext& ctx, crossplatform::Texture* cubemap, float x, float y, float size,
                     float exposure = 1.0f, float gamma = 1.0f, float mip = 0.0f) override;
    crossplatform::Effect* GetDebugEffect() override;

    // --- used by the platform's own objects ---
    // Activation on behalf of a texture: DeactivateRenderTargetOf pops only when that texture's
    // activation is the newest.
    void ActivateRenderTargetsFor(const void* owner, crossplatform::DeviceContext& ctx, int num,
                                  const crossplatform::TargetView* targets, const crossplatform::TargetView* depth);
    bool DeactivateRenderTargetOf(const void* owner, crossplatform::DeviceContext& ctx);
    int GetRenderTargetDepth() const { return (int)targetStack.size(); }
    bool IsRestored() const { return restored; }
    // True when the context the platform was restored on is the current one.
    bool IsContextCurrent() const;
    const DeviceLimits& GetLimits() const { return limits; }
    // Objects holding OpenGL names (see deviceobject.h).
    void Register(DeviceObject* o);
    void Unregister(DeviceObject* o);
    // Linked programs by the key of their sources (the key of the compiled-shader files).
    std::shared_ptr<LinkedProgram> FindProgram(uint64_t key) const;
    void KeepProgram(uint64_t key, std::shared_ptr<LinkedProgram> program);
    // An Apply of the effect that made nothing current: a draw with no pass then warns once for it.
    void NoteFailedApply(Effect* effect) { failedApply = effect; }
    void ForgetEffect(const Effect* effect);
    // Buffers and layouts tell the platform when they go, so that no binding outlives them.
    void Forget(const Buffer* buffer);
    void Forget(const Layout* layout);
    // Issues the memory barrier that outstanding compute writes need before anything reads them.
    void FlushBarriers();
    bool HasPendingBarrier() const { return pendingBarrier != 0; }
    // Counts of barriers issued (for tests and benchmarks).
    long long GetBarrierCount() const { return barrierCount; }
    // The pass made current by an effect, and the effect.
    void SetAppliedPass(Effect* effect, EffectPass* pass);
    Effect* GetAppliedEffect() const { return appliedEffect; }
    void ApplyPassStates(const EffectPass* pass);

    // Objects bound by serial number, so that a deleted texture, buffer or sampler is never touched.
    uint64_t Register(Texture* t);
    uint64_t Register(PlatformStructuredBuffer* b);
    uint64_t Register(SamplerState* s);
    void Unregister(uint64_t serial);
    Texture* FindTexture(uint64_t serial) const;
    PlatformStructuredBuffer* FindStructuredBuffer(uint64_t serial) const;
    SamplerState* FindSamplerState(uint64_t serial) const;

    // Program binaries: whether the context can give and take them.
    bool SupportsProgramBinaries() const { return programBinaryFormats > 0; }
    const std::string& GetDriverKey() const { return driverKey; }
    GLint GetMaxImageUnits() const { return limits.maxImageUnits; }
    GLint GetMaxTextureUnits() const { return limits.maxTextureUnits; }

protected:
    crossplatform::Texture* CreatePlatformTexture(const char* name) override;
    void DrawDebugPrimitives(crossplatform::DeviceContext& ctx, crossplatform::Topology topology, DebugSpace space,
                             const DebugVertex* vertices, int count, float width = 1.0f) override;

private:
    struct TargetState
    {
        GLuint fbo = 0;
        crossplatform::Viewport viewport;
        int targetHeight = 0;
        const void* owner = nullptr;
    };
    struct AppliedStates
    {
        crossplatform::RenderStateDesc blend, depth, rasterizer;
    };
    // The record of the platform's diagnostic effect ("platform_debug", shaders/platform/debug_constants.glsl).
    struct DebugConstants
    {
        static constexpr int bindingIndex = 63;
        float transform[16];
        float multiplier[4];
        float sourceRect[4];
        float viewport[4];
        float params[4];
        float depthParams[4];
        float depthRange[4];
        float viewToWorld[16];
    };
    // What a diagnostic draw changes and puts back.
    struct DiagnosticState
    {
        GLint program = 0;
        GLint vertexArray = 0;
        GLboolean depthClamp = GL_FALSE;
        AppliedStates states;
        crossplatform::Viewport viewport;
    };
    bool EnsureDebugResources();
    void ReleaseDebugResources(bool glAvailable);
    DiagnosticState BeginDiagnostic(bool blend);
    void EndDiagnostic(const DiagnosticState& s);
    EffectPass* DebugPass(const char* technique, const char* pass) const;
    // Draws a pass of the diagnostic effect over the pixel rectangle (x, y, w, h) of the current viewport.
    void DrawDebugPanel(crossplatform::DeviceContext& ctx, int x, int y, int w, int h, EffectPass* pass, bool blend);
    // Binds the texture for a texture panel and returns the pass that shows it, setting the slice coordinate of
    // a volume; the "missing" pass for a texture that cannot be shown.
    EffectPass* BindPanelTexture(crossplatform::DeviceContext& ctx, Texture* t, int arrayIndex, int mip);
    void ApplyDescIfChanged(const crossplatform::RenderStateDesc& d);
    void Push(const void* owner, crossplatform::DeviceContext& ctx, int num, const crossplatform::TargetView* targets,
              const crossplatform::TargetView* depth);
    void Pop();
    // Frees (glAvailable) or forgets every OpenGL name of the platform and of the objects it made.
    void Release(bool glAvailable);
    void ApplyViewport(const crossplatform::Viewport& vp, int targetHeight);
    GLuint FramebufferForDepth(size_t depth);
    void ApplyDesc(const crossplatform::RenderStateDesc& d);
    bool PrepareDraw(const char* what, bool compute);
    // The vertex array a draw reads through: the current layout's, with the bound buffers attached, when
    // every slot it reads has one; otherwise the empty one.
    GLuint PrepareVertexInput();

    bool restored = false;
    GLuint emptyVao = 0;
    GLenum topology = GL_TRIANGLES;
    static constexpr int kVertexSlots = 8;
    Layout* currentLayout = nullptr;
    Buffer* vertexBuffers[kVertexSlots] = {};
    Buffer* indexBuffer = nullptr;
    TargetState host;
    TargetState current;
    std::vector<TargetState> targetStack;
    std::vector<GLuint> framebufferPool;
    Effect* appliedEffect = nullptr;
    EffectPass* appliedPass = nullptr;
    GLbitfield pendingBarrier = 0;
    const void* pendingProducer = nullptr;
    long long barrierCount = 0;
    AppliedStates states;
    std::vector<AppliedStates> storedStates;
    GpuProfiler gpuProfiler;
    uint64_t nextSerial = 1;
    std::unordered_map<uint64_t, Texture*> textures;
    std::unordered_map<uint64_t, PlatformStructuredBuffer*> structuredBuffers;
    std::unordered_map<uint64_t, SamplerState*> samplers;
    struct TexelRead
    {
        GLuint buffer = 0;
        GLsync fence = nullptr;
        int kind = 0; // how the pending read is stored: 0 floats, 1 unsigned, 2 signed, 3 depth
        bool warned = false;
        crossplatform::Float4 value;
    };
    std::unordered_map<int, TexelRead> texelReads;
    Effect* debugEffect = nullptr;       // the platform's own instance of the diagnostic effect
    Effect* publicDebugEffect = nullptr; // the instance GetDebugEffect hands out
    bool debugEffectFailed = false;
    std::unique_ptr<crossplatform::ConstantBuffer<DebugConstants>> debugConstants;
    EffectPass* debugThinPass = nullptr;
    EffectPass* debugWidePass = nullptr;
    GLuint debugStream = 0, debugVertexArray = 0;
    size_t debugStreamSize = 0, debugStreamOffset = 0;
    GLint programBinaryFormats = 0;
    DeviceLimits limits;
    std::unordered_set<DeviceObject*> deviceObjects;
    std::unordered_map<uint64_t, std::shared_ptr<LinkedProgram>> programs;
    Effect* failedApply = nullptr;
    bool warnedNoPass = false;
    // The context RestoreDeviceObjects found current, and how to ask for the current one.
    void* context = nullptr;
    int contextKind = 0; // 0 unknown (taken as current), 1 EGL, 2 GLX
    std::string driverKey;
};
} // namespace orvel::opengl
