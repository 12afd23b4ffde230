#pragma once
// A render platform for tests that draws nothing and records every call made on it, its effects, textures,
// framebuffers, buffers and GPU profiler, in order, with the arguments. Tests of renderers check exactly
// what was called, in what order, with which names and bytes, without pixels and without a GPU.
//
//   orvel::test::RecordingPlatform platform;
//   platform.DefineEffect("rain", {{"", "rain", {"main"}}, {"snow", "flakes", {"near", "far"}}});
//   platform.SetViewport({0, 0, 1000, 800});
//   renderer.RestoreDeviceObjects(&platform);
//   renderer.Render(platform.GetImmediateContext());
//   EXPECT_EQ(platform.Log().Count("Effect::Apply"), 2);
//   const RecordedCall* c = platform.Log().Find("Effect::SetConstantBuffer");   // c->bytes: the record
//
// Effects: only names given to DefineEffect are created (other names give null, and the call is logged);
// an effect holds exactly the groups, techniques and passes listed ("" is the unnamed group). Textures keep
// their texels in memory (SetTexels, CopyToMemory and SaveTexture work); a test may give any texture the size,
// format and sample count it needs. The reported viewport is the one the test sets, or the size of the
// target activated on top of it. A call can be made to set errno, to test how callers report it.
//
// Every call adds one RecordedCall: a name "Class::Operation" and its arguments as text (names of effects,
// techniques, passes, variables and textures; numbers; "null" for a null object), plus the bytes of a
// constant record or texel upload.
#include "platform/crossplatform/effect.h"
#include "platform/crossplatform/framebuffer.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace orvel::test
{
struct RecordedCall
{
    std::string name;
    std::vector<std::string> args;
    std::vector<uint8_t> bytes;

    // "name(arg, arg, ...)".
    std::string Text() const;
    // The argument as a number (0 when it is not one).
    double Number(size_t index) const;
};

class CallLog
{
public:
    const std::vector<RecordedCall>& Calls() const { return calls; }
    size_t Size() const { return calls.size(); }
    const RecordedCall& operator[](size_t i) const { return calls[i]; }
    void Clear() { calls.clear(); }

    // The names of all calls, or of the calls whose name starts with `prefix`, in order.
    std::vector<std::string> Names(const std::string& prefix = "") const;
    // Text() of the calls whose name starts with `prefix`, in order.
    std::vector<std::string> Lines(const std::string& prefix = "") const;
    // Every call of exactly that name.
    std::vector<const RecordedCall*> All(const std::string& name) const;
    int Count(const std::string& name) const;
    // The first (last) call of that name, or null.
    const RecordedCall* Find(const std::string& name) const;
    const RecordedCall* Last(const std::string& name) const;
    // One line per call.
    std::string Text() const;

    void Add(RecordedCall call) { calls.push_back(std::move(call)); }

private:
    std::vector<RecordedCall> calls;
};

// One technique of a defined effect.
struct TechniqueDesc
{
    std::string group; // "" for the unnamed group
    std::string technique;
    std::vector<std::string> passes;
    bool compute = false;
};

class RecordingPlatform;

class RecordingTexture : public crossplatform::Texture
{
public:
    RecordingTexture(RecordingPlatform* platform, const char* name);
    ~RecordingTexture() override;

    bool IsValid() const override { return valid; }
    void InvalidateDeviceObjects() override;
    bool EnsureTexture2DSizeAndFormat(crossplatform::RenderPlatform* platform, int w, int l, crossplatform::PixelFormat f,
                                      bool computable = false, bool rendertarget = false, bool depthstencil = false,
                                      int num_samples = 1, int aa_quality = 0, bool wrap = false,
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

    // Test hook: gives the texture this shape (valid, texels zeroed) without a call being logged.
    void SetShape(int w, int l, crossplatform::PixelFormat f, int samples = 1, int mips = 1, int arraySize = 1,
                  bool cube = false, int depth = 1);
    // The texels of mip 0 as stored (texel size from the format, 16 bytes for a format without one).
    std::vector<uint8_t>& Texels() { return texels; }
    size_t TexelBytes() const;

private:
    void Reshape(crossplatform::TextureDimension dim, int w, int l, int d, int array, int mipCount,
                 crossplatform::PixelFormat f, int samples, bool cube);

    RecordingPlatform* recorder;
    bool valid = false;
    std::vector<uint8_t> texels;
};

class RecordingEffectPass : public crossplatform::EffectPass
{
public:
    RecordingEffectPass(const char* name, bool compute) : EffectPass(name), compute(compute) {}
    bool IsCompute() const override { return compute; }

private:
    bool compute;
};

class RecordingEffectTechnique : public crossplatform::EffectTechnique
{
public:
    RecordingEffectTechnique(const char* name, const std::string& group) : EffectTechnique(name), group(group) {}
    const std::string& GetGroupName() const { return group; }

private:
    std::string group;
};

class RecordingEffect : public crossplatform::Effect
{
public:
    RecordingEffect(RecordingPlatform* platform, const std::string& name, const std::vector<TechniqueDesc>& techniques);
    ~RecordingEffect() override;

    crossplatform::ShaderResource GetShaderResource(const char* variableName) override;
    using crossplatform::Effect::SetTexture;
    using crossplatform::Effect::SetUnorderedAccessView;
    using crossplatform::Effect::SetSamplerState;
    using crossplatform::Effect::Apply;
    void SetTexture(crossplatform::DeviceContext& ctx, const crossplatform::ShaderResource& res,
                    crossplatform::Texture* t, int index = -1, int mip = -1) override;
    void SetUnorderedAccessView(crossplatform::DeviceContext& ctx, const crossplatform::ShaderResource& res,
                                crossplatform::Texture* t, int index = -1, int mip = -1) override;
    void SetSamplerState(crossplatform::DeviceContext& ctx, const crossplatform::ShaderResource& res,
                         crossplatform::SamplerState* s) override;
    void SetConstantBuffer(crossplatform::DeviceContext& ctx, crossplatform::ConstantBufferBase* cb) override;
    void SetStructuredBuffer(crossplatform::DeviceContext& ctx, const char* variableName,
                             crossplatform::PlatformStructuredBuffer* b, bool writable) override;
    void Apply(crossplatform::DeviceContext& ctx, crossplatform::EffectTechnique* technique, int pass) override;
    void Apply(crossplatform::DeviceContext& ctx, crossplatform::EffectTechnique* technique,
               const char* pass) override;
    void Reapply(crossplatform::DeviceContext& ctx) override;
    void Unapply(crossplatform::DeviceContext& ctx) override;
    void UnbindTextures(crossplatform::DeviceContext& ctx) override;

    // What is bound now, by variable name: texture names ("null" never stays: unbinding erases).
    const std::map<std::string, crossplatform::Texture*>& GetBoundTextures() const { return textures; }

private:
    RecordingPlatform* recorder;
    std::map<std::string, crossplatform::Texture*> textures;
};

class RecordingConstantBuffer : public crossplatform::PlatformConstantBuffer
{
public:
    explicit RecordingConstantBuffer(RecordingPlatform* platform) : recorder(platform) {}
    ~RecordingConstantBuffer() override;
    void RestoreDeviceObjects(crossplatform::RenderPlatform* platform, size_t size, const void* addr) override;
    void InvalidateDeviceObjects() override;
    void LinkToEffect(crossplatform::Effect* effect, const char* name, int bindingIndex) override;
    void Apply(crossplatform::DeviceContext& ctx, size_t size, const void* addr, int bindingIndex) override;

private:
    RecordingPlatform* recorder;
};

class RecordingStructuredBuffer : public crossplatform::PlatformStructuredBuffer
{
public:
    explicit RecordingStructuredBuffer(RecordingPlatform* platform) : recorder(platform) {}
    ~RecordingStructuredBuffer() override;
    void RestoreDeviceObjects(crossplatform::RenderPlatform* platform, int count, int elementSize, bool gpuWritable,
                              bool cpuReadable, const void* initialData) override;
    void InvalidateDeviceObjects() override;
    void* GetBuffer(crossplatform::DeviceContext& ctx) override;
    const void* MapReadBuffer(crossplatform::DeviceContext& ctx) override;
    void UnmapReadBuffer(crossplatform::DeviceContext& ctx) override;
    void CopyToReadBuffer(crossplatform::DeviceContext& ctx) override;
    void ResetCopies() override;
    void SetData(crossplatform::DeviceContext& ctx, const void* data) override;
    void Apply(crossplatform::DeviceContext& ctx, crossplatform::Effect* effect, const char* name) override;
    void ApplyAsUnorderedAccessView(crossplatform::DeviceContext& ctx, crossplatform::Effect* effect,
                                    const char* name) override;

    // Test hook: the "GPU" side of the buffer, which a test fills to stand for what shaders wrote. The CPU
    // area of GetBuffer reaches it at the next Apply; CopyToReadBuffer copies it for MapReadBuffer.
    std::vector<uint8_t>& GpuData() { return gpu; }

private:
    RecordingPlatform* recorder;
    std::vector<uint8_t> cpu, gpu, read;
    bool hasRead = false;
};

class RecordingBuffer : public crossplatform::Buffer
{
public:
    explicit RecordingBuffer(RecordingPlatform* platform);
    ~RecordingBuffer() override;
    bool EnsureVertexBuffer(crossplatform::RenderPlatform* platform, int count, int stride, const void* data) override;
    bool EnsureIndexBuffer(crossplatform::RenderPlatform* platform, int count, int indexSize, const void* data) override;
    bool Update(crossplatform::DeviceContext& ctx, const void* data, int offset, int size) override;
    void InvalidateDeviceObjects() override;
    bool IsValid() const override { return valid; }
    // What the buffer holds.
    const std::vector<uint8_t>& Data() const { return data; }

private:
    bool Ensure(crossplatform::BufferType t, int count, int stride, const void* src);

    RecordingPlatform* recorder;
    std::vector<uint8_t> data;
    bool valid = false;
};

class RecordingLayout : public crossplatform::Layout
{
public:
    RecordingLayout(int num, const crossplatform::LayoutDesc* desc) : Layout(num, desc) {}
};

class RecordingProfiler : public crossplatform::GpuProfilingInterface
{
public:
    explicit RecordingProfiler(RecordingPlatform* platform) : recorder(platform) {}
    void StartFrame(crossplatform::DeviceContext& ctx) override;
    void EndFrame(crossplatform::DeviceContext& ctx) override;
    void Begin(crossplatform::DeviceContext& ctx, const char* name) override;
    void End(crossplatform::DeviceContext& ctx) override;
    void SetMaxLevel(int level) override { maxLevel = level; }
    int GetMaxLevel() const override { return maxLevel; }
    void Clear() override;
    const std::vector<crossplatform::GpuProfileResult>& GetResults() const override { return results; }

private:
    RecordingPlatform* recorder;
    int maxLevel = 8;
    std::vector<crossplatform::GpuProfileResult> results;
};

class RecordingPlatform : public crossplatform::RenderPlatform
{
public:
    explicit RecordingPlatform(base::MemoryInterface* memory = nullptr);
    ~RecordingPlatform() override;

    // --- set-up by the test ---
    // The effect that CreateEffect of this name gives (a later definition of the name replaces it).
    void DefineEffect(const std::string& name, const std::vector<TechniqueDesc>& techniques);
    // The viewport GetViewport reports while no render target is active.
    void SetViewport(const crossplatform::Viewport& vp) { hostViewport = vp; }
    // The call of that name sets errno to `value` (each time it is made; `times` limits how often, -1 none).
    void SetErrnoOnCall(const std::string& callName, int value, int times = -1);
    // Whether GetGpuProfiler gives the profiler (true) or null.
    void SetProfilerAvailable(bool on) { profilerAvailable = on; }

    // --- what was called ---
    CallLog& Log() { return log; }
    RecordingProfiler& Profiler() { return profiler; }
    // Objects alive now, by kind ("Texture", "Effect", "Framebuffer", "ConstantBuffer", "StructuredBuffer",
    // "Buffer").
    int LiveObjects(const std::string& kind) const;

    // --- RenderPlatform ---
    const char* GetName() const override { return "Recording"; }
    void RestoreDeviceObjects(void* device) override;
    void InvalidateDeviceObjects() override;
    void RecompileShaders() override;

    using crossplatform::RenderPlatform::ActivateRenderTargets;
    using crossplatform::RenderPlatform::DrawQuad;
    crossplatform::BaseFramebuffer* CreateFramebuffer(const char* name = nullptr) override;
    crossplatform::Effect* CreateEffect(const char* name,
                                        const std::map<std::string, std::string>& defines = {}) override;
    bool EnsureEffectIsBuilt(const char* name, const std::vector<crossplatform::EffectDefineOptions>& options = {}) override;
    crossplatform::SamplerState* CreateSamplerState(const crossplatform::SamplerStateDesc* desc) override;
    crossplatform::RenderState* CreateRenderState(const crossplatform::RenderStateDesc& desc) override;
    crossplatform::PlatformConstantBuffer* CreatePlatformConstantBuffer() override;
    crossplatform::PlatformStructuredBuffer* CreatePlatformStructuredBuffer() override;

    void DispatchCompute(crossplatform::DeviceContext& ctx, int x, int y, int z) override;
    void DispatchComputeIndirect(crossplatform::DeviceContext& ctx, crossplatform::PlatformStructuredBuffer* args,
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
    bool SaveTexture(crossplatform::Texture* t, const char* filename, bool flipRows = false) override;
    crossplatform::GpuProfilingInterface* GetGpuProfiler() override;

    // Vertex input and meshes.
    crossplatform::Buffer* CreateBuffer() override;
    crossplatform::Layout* CreateLayout(int num, const crossplatform::LayoutDesc* desc) override;
    void SetLayout(crossplatform::DeviceContext& ctx, crossplatform::Layout* layout) override;
    void SetVertexBuffers(crossplatform::DeviceContext& ctx, int slot, int num, crossplatform::Buffer* const* buffers,
                          const crossplatform::Layout* layout = nullptr) override;
    void SetIndexBuffer(crossplatform::DeviceContext& ctx, crossplatform::Buffer* buffer) override;
    void DrawIndexed(crossplatform::DeviceContext& ctx, int count, int startIndex = 0, int baseVertex = 0) override;
    bool GenerateMips(crossplatform::DeviceContext& ctx, crossplatform::Texture* texture) override;
    // The texel as the texture holds it in memory (float formats; depth in x), (0, 0, 0, 0) otherwise.
    crossplatform::Float4 TexelQuery(crossplatform::DeviceContext& ctx, int queryId, int x, int y,
                                     crossplatform::Texture* texture) override;

    // Diagnostic drawing: logged, nothing drawn.
    using crossplatform::RenderPlatform::DrawTexture;
    void Print(crossplatform::DeviceContext& ctx, int x, int y, const char* text, const float* colour = nullptr,
               const float* background = nullptr) override;
    void PrintAt3dPos(crossplatform::DeviceContext& ctx, const float* position, const char* text,
                      const float* colour = nullptr, const float* background = nullptr, int offsetx = 0,
                      int offsety = 0) override;
    void DrawLines(crossplatform::DeviceContext& ctx, const crossplatform::PosColourVertex* lines, int count,
                   bool strip = false) override;
    void Draw2dLines(crossplatform::DeviceContext& ctx, const crossplatform::PosColourVertex* lines, int count,
                     bool strip = false) override;
    void DrawLine(crossplatform::DeviceContext& ctx, const float* start, const float* end, const float* colour,
                  float width = 1.0f) override;
    void DrawCircle(crossplatform::DeviceContext& ctx, const float* direction, float angularRadius,
                    const float* colour, bool fill = false) override;
    void DrawCircle(crossplatform::DeviceContext& ctx, const float* position, const float* normal, float radius,
                    const float* colour, bool fill = false) override;
    void DrawTexture(crossplatform::DeviceContext& ctx, int x, int y, int w, int h, crossplatform::Texture* texture,
                     const crossplatform::Float4& multiplier, bool blend = false, float gamma = 1.0f,
                     bool debug = false, int arrayIndex = -1, int mip = -1) override;
    void DrawQuad(crossplatform::DeviceContext& ctx, int x, int y, int w, int h, crossplatform::Texture* texture,
                  const crossplatform::Float4& colour, bool blend = false, float gamma = 1.0f) override;
    void DrawDepth(crossplatform::DeviceContext& ctx, int x, int y, int w, int h, crossplatform::Texture* depthTexture,
                   const crossplatform::Viewport* source = nullptr, const float* projection = nullptr) override;
    void DrawCubemap(crossplatform::DeviceContext& ctx, crossplatform::Texture* cubemap, float x, float y, float size,
                     float exposure = 1.0f, float gamma = 1.0f, float mip = 0.0f) override;
    // An effect "debug" with the technique "radial" (pass "main"), owned by the platform.
    crossplatform::Effect* GetDebugEffect() override;

    // The current topology and the depth of the render-target stack.
    crossplatform::Topology GetTopology() const { return topology; }
    int GetRenderTargetDepth() const { return (int)targetStack.size(); }

    // --- used by the recording objects ---
    void Record(const std::string& name, std::vector<std::string> args, std::vector<uint8_t> bytes = {});
    void CountObject(const std::string& kind, int change) { live[kind] += change; }

protected:
    crossplatform::Texture* CreatePlatformTexture(const char* name) override;
    void DrawDebugPrimitives(crossplatform::DeviceContext& ctx, crossplatform::Topology topology, DebugSpace space,
                             const DebugVertex* vertices, int count, float width = 1.0f) override;

private:
    struct TargetState
    {
        crossplatform::Viewport viewport;
    };
    std::map<std::string, std::vector<TechniqueDesc>> effects;
    CallLog log;
    RecordingProfiler profiler;
    bool profilerAvailable = true;
    crossplatform::Viewport hostViewport;
    std::vector<TargetState> targetStack;
    crossplatform::Topology topology = crossplatform::Topology::TRIANGLESTRIP;
    struct ErrnoRule
    {
        int value;
        int times;
    };
    std::map<std::string, ErrnoRule> errnoRules;
    std::map<std::string, int> live;
    std::unique_ptr<crossplatform::Effect> debugEffect;
};

// Text forms used in the log.
std::string Name(const crossplatform::Texture* t);
std::string Name(const crossplatform::Effect* e);
std::string Number(double v);
} // namespace orvel::test
