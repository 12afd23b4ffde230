#pragma once
// Effects on OpenGL: each pass is one linked program; variables are bound by name and committed to the
// program's texture units, image units and storage-block bindings when the pass is current.
#include "platform/crossplatform/effect.h"
#include "platform/opengl/deviceobject.h"
#include <epoxy/gl.h>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvel::opengl
{
class RenderPlatform;

// The variables of a program: textures and images each with a unit of their own, blocks with their bindings.
struct SamplerSlot
{
    std::string name;
    GLenum type;
    GLint unit;
};
struct ImageSlot
{
    std::string name;
    GLenum type;
    GLint unit;
};
struct BlockSlot
{
    std::string name;
    GLuint index;
    GLint binding;
};

// A linked program and what is known of its variables. The platform keeps programs in memory, keyed by their
// sources, so that every effect built from the same sources shares one (until RecompileShaders).
class LinkedProgram : public DeviceObject
{
public:
    LinkedProgram(RenderPlatform* platform, GLuint program, bool compute);
    ~LinkedProgram() override;
    void ReleaseGL(bool glAvailable) override;
    GLuint GetProgram() const { return program; }
    bool IsCompute() const { return compute; }
    // Reads the variables and gives each texture and image its own unit (in order from 0), each storage
    // block its own binding.
    void Introspect();
    // Binds uniform block `index` to `binding` unless the program has it there already.
    void BindUniformBlock(GLuint index, GLint binding);

    std::vector<SamplerSlot> samplers;
    std::vector<ImageSlot> images;
    std::vector<BlockSlot> storageBlocks;
    std::vector<BlockSlot> uniformBlocks;         // the bindings the program has now
    std::vector<BlockSlot> declaredUniformBlocks; // the bindings its shaders declare

private:
    GLuint program;
    bool compute;
};

class EffectPass : public crossplatform::EffectPass
{
public:
    EffectPass(const char* name, std::shared_ptr<LinkedProgram> program);
    bool IsCompute() const override { return linked->IsCompute(); }
    GLuint GetProgram() const { return linked->GetProgram(); }
    // Gives the program the uniform-block bindings this pass's effect asked for (another effect may share
    // the program).
    void BindUniformBlocks();

    std::vector<SamplerSlot> samplers;
    std::vector<ImageSlot> images;
    std::vector<BlockSlot> storageBlocks;
    std::vector<BlockSlot> uniformBlocks; // the bindings this pass's effect asks for
    // Per sampler and image slot, the effect's texture-table index of its variable.
    std::vector<int> samplerVariables, imageVariables;
    // Per sampler slot, the sampler-state variable that serves it (null: none), resolved for a version of the
    // effect's sampler variables.
    std::vector<const void*> samplerStates;
    uint64_t samplerStatesVersion = ~0ull;
    // Render states the pass sets when applied; unset ones are left as they are.
    std::optional<crossplatform::RenderStateDesc> blend, depth, rasterizer;

private:
    std::shared_ptr<LinkedProgram> linked;
};

class Effect : public crossplatform::Effect, public DeviceObject
{
public:
    Effect(RenderPlatform* platform, const char* name);
    ~Effect() override;
    // Its programs are the platform's (LinkedProgram); the effect itself holds no names.
    void ReleaseGL(bool) override {}

    crossplatform::ShaderResource GetShaderResource(const char* variableName) override;
    void SetTexture(crossplatform::DeviceContext& ctx, const crossplatform::ShaderResource& res,
                    crossplatform::Texture* t, int index = -1, int mip = -1) override;
    void SetUnorderedAccessView(crossplatform::DeviceContext& ctx, const crossplatform::ShaderResource& res,
                                crossplatform::Texture* t, int index = -1, int mip = -1) override;
    void SetSamplerState(crossplatform::DeviceContext& ctx, const crossplatform::ShaderResource& res,
                         crossplatform::SamplerState* s) override;
    void SetConstantBuffer(crossplatform::DeviceContext& ctx, crossplatform::ConstantBufferBase* cb) override;
    void SetStructuredBuffer(crossplatform::DeviceContext& ctx, const char* variableName,
                             crossplatform::PlatformStructuredBuffer* b, bool writable) override;
    using crossplatform::Effect::Apply;
    using crossplatform::Effect::SetSamplerState;
    using crossplatform::Effect::SetTexture;
    using crossplatform::Effect::SetUnorderedAccessView;
    void Apply(crossplatform::DeviceContext& ctx, crossplatform::EffectTechnique* technique, int pass) override;
    void Apply(crossplatform::DeviceContext& ctx, crossplatform::EffectTechnique* technique,
               const char* pass) override;
    void Reapply(crossplatform::DeviceContext& ctx) override;
    void Unapply(crossplatform::DeviceContext& ctx) override;
    void UnbindTextures(crossplatform::DeviceContext& ctx) override;

    // Loading (RenderPlatform::CreateEffect): reads "<name>.effect" at `path` and builds every pass.
    bool Load(const std::string& path, const std::map<std::string, std::string>& defines);
    // Binds the uniform block `blockName` of every pass to `binding`.
    void LinkConstantBlock(const char* blockName, int binding);
    // Sends the bindings to the program of `pass` (the current one).
    void Commit(EffectPass* pass);
    // The technique and pass of the last Apply, while applied.
    crossplatform::EffectTechnique* GetAppliedTechnique() const { return appliedTechnique; }
    EffectPass* GetAppliedPass() const { return appliedPass; }
    // Called by the platform when another effect's pass becomes current.
    void ForgetApplied();

    // Programs built, programs taken from the compiled-shader folder, and programs the platform kept in memory,
    // by the last Load.
    int GetCompiledProgramCount() const { return compiledPrograms; }
    int GetCachedProgramCount() const { return cachedPrograms; }
    int GetMemoryProgramCount() const { return memoryPrograms; }
    // Set once the platform has warned of a draw with no pass of this effect applied after it failed to apply.
    bool warnedNoPassApplied = false;

private:
    struct TextureBinding
    {
        uint64_t serial = 0;
        int layer = -1;
        int mip = -1;
    };
    struct BufferBinding
    {
        uint64_t serial = 0;
        bool writable = false;
    };
    struct SamplerVariable
    {
        std::vector<std::string> textures; // empty: every texture without a sampler of its own
        std::unique_ptr<crossplatform::SamplerState> defaultState;
        uint64_t boundSerial = 0; // 0: the default state
    };
    const SamplerVariable* SamplerVariableFor(const std::string& textureName) const;
    GLuint SamplerObjectOf(const SamplerVariable* v) const;
    void RecordVariables(EffectPass* pass);
    int TextureSlot(const crossplatform::ShaderResource& res) const;
    template <class F> void ForEachPass(F f);

    crossplatform::EffectTechnique* appliedTechnique = nullptr;
    EffectPass* appliedPass = nullptr;
    std::map<std::string, crossplatform::ShaderResourceType> variables;
    // Sampled and writable textures alike (a variable is one or the other in the shaders), by slot.
    std::unordered_map<std::string, int> textureSlots;
    std::vector<std::string> textureNames;
    std::vector<TextureBinding> textures;
    uint64_t samplerVersion = 0; // raised whenever a sampler-state variable is added
    std::map<std::string, BufferBinding> buffers;
    std::map<std::string, SamplerVariable> samplerVariables;
    std::map<std::string, int> constantBlockBindings;
    int compiledPrograms = 0;
    int cachedPrograms = 0;
    int memoryPrograms = 0;
};
} // namespace orvel::opengl
