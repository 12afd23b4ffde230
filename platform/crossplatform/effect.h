#pragma once
// Effects (technique groups, techniques and passes of shader programs, with their named variables),
// the platform's constant and structured buffers, and the typed buffers `ConstantBuffer<T>` and
// `StructuredBuffer<T>` that renderers hold.
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/renderstate.h"
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace orvel::crossplatform
{
class RenderPlatform;
class Texture;
class Effect;
class ConstantBufferBase;
class PlatformStructuredBuffer;
struct DeviceContext;

enum class ShaderResourceType : int
{
    UNKNOWN = 0,
    TEXTURE,        // a sampled texture
    RW_TEXTURE,     // a texture read and written by shaders (an image)
    SAMPLER,        // a sampler state variable
    CONSTANT_BUFFER,
    STRUCTURED_BUFFER,
};

// A handle to one named variable of an effect. A default-constructed handle is empty: binding through it
// does nothing.
struct ShaderResource
{
    std::string name;
    ShaderResourceType type = ShaderResourceType::UNKNOWN;
    bool valid = false;
    // Where the effect that gave the handle keeps the variable (-1: look it up by name).
    int slot = -1;
};

// One pass: a program of one effect and the render states it sets.
class EffectPass
{
public:
    explicit EffectPass(const char* n) : name(n ? n : "") {}
    virtual ~EffectPass() = default;
    const std::string& GetName() const { return name; }
    virtual bool IsCompute() const = 0;
    // A fingerprint of the pass's program (its sources and the driver that builds them); 0 when unknown.
    // Results computed by the program and kept between runs are keyed on it.
    uint64_t GetSourceKey() const { return sourceKey; }
    void SetSourceKey(uint64_t key) { sourceKey = key; }

protected:
    std::string name;
    uint64_t sourceKey = 0;
};

class EffectTechnique
{
public:
    explicit EffectTechnique(const char* n) : name(n ? n : "") {}
    virtual ~EffectTechnique();
    EffectTechnique(const EffectTechnique&) = delete;
    EffectTechnique& operator=(const EffectTechnique&) = delete;

    const std::string& GetName() const { return name; }
    int GetPassCount() const { return (int)passes.size(); }
    // Null past the end or for an unknown name.
    EffectPass* GetPass(int index) const;
    EffectPass* GetPass(const char* passName) const;
    // -1 for an unknown name.
    int GetPassIndex(const char* passName) const;

    // When set (the default), each compute dispatch of this technique is followed by a memory barrier, so
    // that the next dispatch sees what it wrote. When cleared, dispatches of this technique may overlap
    // (they must write disjoint texels); the barrier is issued before anything else reads the outputs.
    void setShouldFenceOutputs(bool f) { fenceOutputs = f; }
    bool shouldFenceOutputs() const { return fenceOutputs; }

    // Takes ownership.
    void AddPass(EffectPass* pass) { passes.push_back(pass); }

protected:
    std::string name;
    std::vector<EffectPass*> passes;
    bool fenceOutputs = true;
};

class EffectTechniqueGroup
{
public:
    explicit EffectTechniqueGroup(const char* n) : name(n ? n : "") {}
    ~EffectTechniqueGroup();
    EffectTechniqueGroup(const EffectTechniqueGroup&) = delete;
    EffectTechniqueGroup& operator=(const EffectTechniqueGroup&) = delete;

    const std::string& GetName() const { return name; }
    int GetTechniqueCount() const { return (int)techniques.size(); }
    // Null when missing, and null past the end (or below 0).
    EffectTechnique* GetTechniqueByName(const char* techniqueName) const;
    EffectTechnique* GetTechniqueByIndex(int index) const;
    // Takes ownership.
    void AddTechnique(EffectTechnique* t) { techniques.push_back(t); }

private:
    std::string name;
    std::vector<EffectTechnique*> techniques;
};

// A loaded effect. The caller of RenderPlatform::CreateEffect owns it.
//
// Variables are bound by name (or through a ShaderResource handle) and stay bound until changed,
// unbound or the effect is deleted; bindings reach the GPU before every draw or dispatch, and when a pass
// is re-applied. A null texture unbinds. An array index or mip of -1 means all.
class Effect
{
public:
    Effect() = default;
    virtual ~Effect();
    Effect(const Effect&) = delete;
    Effect& operator=(const Effect&) = delete;

    const std::string& GetName() const { return name; }

    // Group "" holds the techniques declared outside any group.
    EffectTechniqueGroup* GetTechniqueGroupByName(const char* groupName) const;
    int GetTechniqueGroupCount() const { return (int)groups.size(); }
    EffectTechniqueGroup* GetTechniqueGroupByIndex(int index) const;
    // Techniques of group "" by name, or, when it has none of that name, the first of any group.
    EffectTechnique* GetTechniqueByName(const char* techniqueName) const;
    // Techniques of group "" by index; null past the end.
    EffectTechnique* GetTechniqueByIndex(int index) const;

    // An empty handle (valid false) when no pass of the effect declares the variable.
    virtual ShaderResource GetShaderResource(const char* variableName) = 0;

    virtual void SetTexture(DeviceContext& ctx, const ShaderResource& res, Texture* t, int index = -1,
                            int mip = -1) = 0;
    void SetTexture(DeviceContext& ctx, const char* variableName, Texture* t, int index = -1, int mip = -1);
    // Binds a texture for writing (and reading) by shaders: one layer (or all, -1) of one mip (-1: mip 0).
    virtual void SetUnorderedAccessView(DeviceContext& ctx, const ShaderResource& res, Texture* t, int index = -1,
                                        int mip = -1) = 0;
    void SetUnorderedAccessView(DeviceContext& ctx, const char* variableName, Texture* t, int index = -1,
                                int mip = -1);
    virtual void SetSamplerState(DeviceContext& ctx, const ShaderResource& res, SamplerState* s) = 0;
    void SetSamplerState(DeviceContext& ctx, const char* variableName, SamplerState* s);
    // Uploads the buffer's record unchanged and binds it at the record's register.
    virtual void SetConstantBuffer(DeviceContext& ctx, ConstantBufferBase* cb) = 0;
    // Binds a platform structured buffer to the storage block of that name (PlatformStructuredBuffer::Apply
    // and ApplyAsUnorderedAccessView call this); null unbinds.
    virtual void SetStructuredBuffer(DeviceContext& ctx, const char* variableName, PlatformStructuredBuffer* b,
                                     bool writable) = 0;

    // Makes a pass current. A null technique, or a pass that does not exist, is reported and leaves
    // nothing applied.
    virtual void Apply(DeviceContext& ctx, EffectTechnique* technique, int pass) = 0;
    virtual void Apply(DeviceContext& ctx, EffectTechnique* technique, const char* pass) = 0;
    void Apply(DeviceContext& ctx, const char* techniqueName, int pass);
    // Commits bindings made since the pass was applied.
    virtual void Reapply(DeviceContext& ctx) = 0;
    virtual void Unapply(DeviceContext& ctx) = 0;
    // Unbinds every texture, writable texture and structured buffer of the effect.
    virtual void UnbindTextures(DeviceContext& ctx) = 0;

    bool IsLinkedToConstantBuffer(const ConstantBufferBase* cb) const;
    void StoreConstantBufferLink(ConstantBufferBase* cb);

protected:
    // Takes ownership; a group of an existing name is merged into it.
    EffectTechniqueGroup* AddGroup(const char* groupName);

    std::string name;
    std::vector<EffectTechniqueGroup*> groups;
    std::set<const ConstantBufferBase*> constantBufferLinks;
};

// The platform's side of a constant buffer: GPU storage for one record.
class PlatformConstantBuffer
{
public:
    virtual ~PlatformConstantBuffer() = default;
    // Creates storage for `size` bytes (rounded up to a multiple of 16) and uploads the record at `addr`.
    virtual void RestoreDeviceObjects(RenderPlatform* platform, size_t size, const void* addr) = 0;
    virtual void InvalidateDeviceObjects() = 0;
    // Binds the effect's block `name` to register `bindingIndex`.
    virtual void LinkToEffect(Effect* effect, const char* name, int bindingIndex) = 0;
    // Uploads `size` bytes from `addr` and binds the storage at `bindingIndex`.
    virtual void Apply(DeviceContext& ctx, size_t size, const void* addr, int bindingIndex) = 0;
};

// The base of every typed constant buffer: its name and its platform buffer.
class ConstantBufferBase
{
public:
    ConstantBufferBase() = default;
    // A copy takes the name only: each buffer owns its own platform buffer (or none).
    ConstantBufferBase(const ConstantBufferBase& o) : name(o.name) {}
    ConstantBufferBase& operator=(const ConstantBufferBase& o)
    {
        if (this != &o)
            name = o.name;
        return *this;
    }
    virtual ~ConstantBufferBase() { delete platformConstantBuffer; }

    // The shader register of the record.
    virtual int GetIndex() const = 0;
    virtual int GetSize() const = 0;
    virtual void* GetAddr() const = 0;

    const std::string& GetName() const { return name; }
    PlatformConstantBuffer* GetPlatformConstantBuffer() const { return platformConstantBuffer; }

protected:
    std::string name;
    PlatformConstantBuffer* platformConstantBuffer = nullptr;
};

// The platform's side of a structured buffer: `count` elements of `elementSize` bytes.
class PlatformStructuredBuffer
{
public:
    virtual ~PlatformStructuredBuffer() = default;
    virtual void RestoreDeviceObjects(RenderPlatform* platform, int count, int elementSize, bool gpuWritable,
                                      bool cpuReadable, const void* initialData) = 0;
    virtual void InvalidateDeviceObjects() = 0;
    // A CPU area of count elements, uploaded at the next Apply (or ApplyAsUnorderedAccessView).
    virtual void* GetBuffer(DeviceContext& ctx) = 0;
    // The elements of an earlier CopyToReadBuffer whose copy has completed, or null when none has since the
    // buffer was restored. Never waits for the GPU. Valid until UnmapReadBuffer.
    virtual const void* MapReadBuffer(DeviceContext& ctx) = 0;
    virtual void UnmapReadBuffer(DeviceContext& ctx) = 0;
    // Queues a copy of the GPU elements for a later MapReadBuffer.
    virtual void CopyToReadBuffer(DeviceContext& ctx) = 0;
    // Forgets every read-back copy (MapReadBuffer gives null until the next completed copy).
    virtual void ResetCopies() = 0;
    // Copies `count` elements from `data` into the GPU buffer at once.
    virtual void SetData(DeviceContext& ctx, const void* data) = 0;
    virtual void Apply(DeviceContext& ctx, Effect* effect, const char* name) = 0;
    virtual void ApplyAsUnorderedAccessView(DeviceContext& ctx, Effect* effect, const char* name) = 0;
    int GetCount() const { return count; }
    int GetElementSize() const { return elementSize; }

protected:
    int count = 0;
    int elementSize = 0;
};

// Messages of the typed buffers. The texts, the source path of this file and the line numbers are fixed:
// log readers and tests match them.
namespace effect_messages
{
constexpr int kLinkAssertPlatformLine = 520;
constexpr int kLinkAssertEffectLine = 521;
constexpr int kGetBufferLine = 637;
constexpr int kMapReadBufferLine = 646;
constexpr int kUnmapReadBufferLine = 655;
constexpr int kCopyToReadBufferLine = 664;
constexpr int kApplyLine = 700;
constexpr int kApplyForWritingLine = 709;
constexpr const char* kNullStructuredBuffer = "Null Platform structured buffer pointer.";

// Prints the null-buffer warning at `line`; breaks into an attached debugger the first time `brokenOnce`
// is seen clear.
inline void NullStructuredBufferWarning(int line, bool& brokenOnce)
{
    ::orvel::base::WriteWarning(__FILE__, line, kNullStructuredBuffer);
    if (!brokenOnce)
    {
        brokenOnce = true;
        ::orvel::base::BreakIfDebugging();
    }
}
inline void Assertion(bool ok, int line, const char* text)
{
    if (!ok)
        ::orvel::base::AssertionFailed(__FILE__, line, text);
}
} // namespace effect_messages

// Creates a platform constant buffer (RenderPlatform::CreatePlatformConstantBuffer); declared here so the
// templates need not include the platform header.
PlatformConstantBuffer* CreatePlatformConstantBufferOn(RenderPlatform* platform);
PlatformStructuredBuffer* CreatePlatformStructuredBufferOn(RenderPlatform* platform);

// One constant record T, read by shaders from register T::bindingIndex. T is a plain record whose bytes
// are what the shaders read (std140 rows of 16 bytes).
template <class T> class ConstantBuffer : public ConstantBufferBase, public T
{
public:
    ConstantBuffer() : T() { std::memset((void*)static_cast<T*>(this), 0, sizeof(T)); }
    ConstantBuffer(const ConstantBuffer& o) : ConstantBufferBase(o), T(o), linkedEffects(o.linkedEffects) {}
    ConstantBuffer& operator=(const ConstantBuffer& o)
    {
        if (this != &o)
        {
            ConstantBufferBase::operator=(o);
            T::operator=(o);
            linkedEffects = o.linkedEffects;
        }
        return *this;
    }
    // Assigns the record only.
    ConstantBuffer& operator=(const T& record)
    {
        T::operator=(record);
        return *this;
    }
    ~ConstantBuffer() override { InvalidateDeviceObjects(); }

    int GetIndex() const override { return T::bindingIndex; }
    int GetSize() const override { return (int)sizeof(T); }
    void* GetAddr() const override { return const_cast<T*>(static_cast<const T*>(this)); }

    void RestoreDeviceObjects(RenderPlatform* platform)
    {
        InvalidateDeviceObjects();
        if (!platform)
            return;
        platformConstantBuffer = CreatePlatformConstantBufferOn(platform);
        if (platformConstantBuffer)
            platformConstantBuffer->RestoreDeviceObjects(platform, sizeof(T), GetAddr());
    }
    void InvalidateDeviceObjects()
    {
        linkedEffects.clear();
        if (platformConstantBuffer)
        {
            platformConstantBuffer->InvalidateDeviceObjects();
            delete platformConstantBuffer;
            platformConstantBuffer = nullptr;
        }
    }
    bool IsLinkedToEffect(Effect* effect) const
    {
        if (!effect)
            return false;
        return linkedEffects.count(effect) != 0 && effect->IsLinkedToConstantBuffer(this);
    }
    void LinkToEffect(Effect* effect, const char* n)
    {
        if (!effect || IsLinkedToEffect(effect))
            return;
        name = n ? n : "";
        effect_messages::Assertion(platformConstantBuffer != nullptr, effect_messages::kLinkAssertPlatformLine,
                                   "platformConstantBuffer!=nullptr");
        effect_messages::Assertion(effect != nullptr, effect_messages::kLinkAssertEffectLine, "effect!=nullptr");
        if (platformConstantBuffer)
        {
            platformConstantBuffer->LinkToEffect(effect, n, GetIndex());
            linkedEffects.insert(effect);
            effect->StoreConstantBufferLink(this);
        }
    }
    const std::set<Effect*>& GetLinkedEffects() const { return linkedEffects; }
    T& GetRecord() { return *this; }
    const T& GetRecord() const { return *this; }

private:
    std::set<Effect*> linkedEffects;
};

// An array of T records that compute shaders read or write and the CPU fills or reads back.
template <class T> class StructuredBuffer
{
public:
    StructuredBuffer() = default;
    StructuredBuffer(const StructuredBuffer&) = delete;
    StructuredBuffer& operator=(const StructuredBuffer&) = delete;
    ~StructuredBuffer() { InvalidateDeviceObjects(); }

    void RestoreDeviceObjects(RenderPlatform* platform, int ct, bool gpuWritable = false, bool cpuAccessible = false,
                              T* initialData = nullptr)
    {
        if (!platform)
            return;
        count = ct;
        delete platformStructuredBuffer;
        platformStructuredBuffer = nullptr;
        platformStructuredBuffer = CreatePlatformStructuredBufferOn(platform);
        if (platformStructuredBuffer)
            platformStructuredBuffer->RestoreDeviceObjects(platform, count, (int)sizeof(T), gpuWritable,
                                                           cpuAccessible, initialData);
    }
    void InvalidateDeviceObjects()
    {
        if (platformStructuredBuffer)
        {
            platformStructuredBuffer->InvalidateDeviceObjects();
            delete platformStructuredBuffer;
        }
        platformStructuredBuffer = nullptr;
        count = 0;
    }

    T* GetBuffer(DeviceContext& ctx)
    {
        if (!platformStructuredBuffer)
        {
            static bool brokenOnce = false;
            effect_messages::NullStructuredBufferWarning(effect_messages::kGetBufferLine, brokenOnce);
            return nullptr;
        }
        return static_cast<T*>(platformStructuredBuffer->GetBuffer(ctx));
    }
    const T* MapReadBuffer(DeviceContext& ctx)
    {
        if (!platformStructuredBuffer)
        {
            static bool brokenOnce = false;
            effect_messages::NullStructuredBufferWarning(effect_messages::kMapReadBufferLine, brokenOnce);
            return nullptr;
        }
        return static_cast<const T*>(platformStructuredBuffer->MapReadBuffer(ctx));
    }
    void UnmapReadBuffer(DeviceContext& ctx)
    {
        if (!platformStructuredBuffer)
        {
            static bool brokenOnce = false;
            effect_messages::NullStructuredBufferWarning(effect_messages::kUnmapReadBufferLine, brokenOnce);
            return;
        }
        platformStructuredBuffer->UnmapReadBuffer(ctx);
    }
    void CopyToReadBuffer(DeviceContext& ctx)
    {
        if (!platformStructuredBuffer)
        {
            static bool brokenOnce = false;
            effect_messages::NullStructuredBufferWarning(effect_messages::kCopyToReadBufferLine, brokenOnce);
            return;
        }
        platformStructuredBuffer->CopyToReadBuffer(ctx);
    }
    void Apply(DeviceContext& ctx, Effect* effect, const char* n)
    {
        if (!platformStructuredBuffer)
        {
            static bool brokenOnce = false;
            effect_messages::NullStructuredBufferWarning(effect_messages::kApplyLine, brokenOnce);
            return;
        }
        platformStructuredBuffer->Apply(ctx, effect, n);
    }
    void ApplyForWriting(DeviceContext& ctx, Effect* effect, const char* n)
    {
        if (!platformStructuredBuffer)
        {
            static bool brokenOnce = false;
            effect_messages::NullStructuredBufferWarning(effect_messages::kApplyForWritingLine, brokenOnce);
            return;
        }
        platformStructuredBuffer->ApplyAsUnorderedAccessView(ctx, effect, n);
    }

    int GetCount() const { return count; }
    PlatformStructuredBuffer* GetPlatformStructuredBuffer() const { return platformStructuredBuffer; }

private:
    PlatformStructuredBuffer* platformStructuredBuffer = nullptr;
    int count = 0;
};
} // namespace orvel::crossplatform
