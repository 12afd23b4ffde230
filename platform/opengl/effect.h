#pragma once
// Effects on OpenGL: each pass is one linked program; variables are bound by name and committed to the
// program's texture units, image units and storage-block bindings when the pass is current.
#include "platform/crossplatform/effect.h"
#include <epoxy/gl.h>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvel::opengl
{
class RenderPlatform;

class EffectPass : public crossplatform::EffectPass
{
public:
    EffectPass(const char* name, GLuint program, bool compute);
    ~EffectPass() override;
    bool IsCompute() const override { return compute; }
    GLuint GetProgram() const { return program; }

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
    // Reads the program's variables and gives each texture, image and storage block its own unit.
    void Introspect();

    std::vector<SamplerSlot> samplers;
    std::vector<ImageSlot> images;
    std::vector<BlockSlot> storageBlocks;
    std::vector<BlockSlot> uniformBlocks;
    // Render states the pass sets when applied; unset ones are left as they are.
    std::optional<crossplatform::RenderStateDesc> blend, depth, rasterizer;

private:
    GLuint program;
    bool compute;
};

class Effect : public crossplatform::Effect
{
public:
    Effect(RenderPlatform* platform, const char* name);
    ~Effect() override;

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

    // Programs built and programs taken from the compiled-shader folder by the last Load.
    int GetCompiledProgramCount() const { return compiledPrograms; }
    int GetCachedProgramCount() const { return cachedPrograms; }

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
    GLuint SamplerObjectFor(const std::string& textureName);
    void RecordVariables(EffectPass* pass);
    template <class F> void ForEachPass(F f);

    RenderPlatform* glPlatform;
    crossplatform::EffectTechnique* appliedTechnique = nullptr;
    EffectPass* appliedPass = nullptr;
    std::map<std::string, crossplatform::ShaderResourceType> variables;
    // Sampled and writable textures alike: a variable is one or the other in the shaders.
    std::map<std::string, TextureBinding> textures;
    std::map<std::string, BufferBinding> buffers;
    std::map<std::string, SamplerVariable> samplerVariables;
    std::map<std::string, int> constantBlockBindings;
    int compiledPrograms = 0;
    int cachedPrograms = 0;
};
} // namespace orvel::opengl
