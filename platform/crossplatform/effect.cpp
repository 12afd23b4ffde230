/*
 * Finds techniques and passes by name or index, and turns calls that name a shader variable into
 * calls on its handle. Deleting an effect deletes its groups, which delete their techniques, which
 * delete their passes, so pointers returned by the lookups last no longer than the effect. Name
 * searches are linear and the first match wins.
 */
#include "platform/crossplatform/effect.h"
#include "platform/crossplatform/renderplatform.h"

namespace orvel::crossplatform
{
EffectTechnique::~EffectTechnique()
{
    for (EffectPass* p : passes)
        delete p;
}

EffectPass* EffectTechnique::GetPass(int index) const
{
    if (index < 0 || index >= (int)passes.size())
        return nullptr;
    return passes[index];
}

EffectPass* EffectTechnique::GetPass(const char* passName) const
{
    // A null or unknown name becomes index -1, which the index overload turns into null.
    return GetPass(GetPassIndex(passName));
}

int EffectTechnique::GetPassIndex(const char* passName) const
{
    // Comparing a std::string with a null pointer is undefined, so null is turned away before the
    // loop.
    if (!passName)
        return -1;
    for (size_t i = 0; i < passes.size(); ++i)
        if (passes[i]->GetName() == passName)
            return (int)i;
    return -1;
}

EffectTechniqueGroup::~EffectTechniqueGroup()
{
    for (EffectTechnique* t : techniques)
        delete t;
}

EffectTechnique* EffectTechniqueGroup::GetTechniqueByName(const char* techniqueName) const
{
    if (!techniqueName)
        return nullptr;
    for (EffectTechnique* t : techniques)
        if (t->GetName() == techniqueName)
            return t;
    return nullptr;
}

EffectTechnique* EffectTechniqueGroup::GetTechniqueByIndex(int index) const
{
    if (index < 0 || index >= (int)techniques.size())
        return nullptr;
    return techniques[index];
}

Effect::~Effect()
{
    for (EffectTechniqueGroup* g : groups)
        delete g;
}

EffectTechniqueGroup* Effect::GetTechniqueGroupByName(const char* groupName) const
{
    if (!groupName)
        return nullptr;
    for (EffectTechniqueGroup* g : groups)
        if (g->GetName() == groupName)
            return g;
    return nullptr;
}

EffectTechniqueGroup* Effect::GetTechniqueGroupByIndex(int index) const
{
    if (index < 0 || index >= (int)groups.size())
        return nullptr;
    return groups[index];
}

EffectTechnique* Effect::GetTechniqueByName(const char* techniqueName) const
{
    // Group "" goes first whatever its position: if groups "post" and "" both hold "blur", the one
    // in "" is returned even when "post" was added earlier.
    if (EffectTechniqueGroup* g = GetTechniqueGroupByName(""))
        if (EffectTechnique* t = g->GetTechniqueByName(techniqueName))
            return t;
    for (EffectTechniqueGroup* g : groups)
        if (EffectTechnique* t = g->GetTechniqueByName(techniqueName))
            return t;
    return nullptr;
}

EffectTechnique* Effect::GetTechniqueByIndex(int index) const
{
    // The index counts within group "" only, so an effect with nothing but named groups gives null
    // even for index 0.
    EffectTechniqueGroup* g = GetTechniqueGroupByName("");
    return g ? g->GetTechniqueByIndex(index) : nullptr;
}

EffectTechniqueGroup* Effect::AddGroup(const char* groupName)
{
    // Null and "" mean the same group here, matching the group constructor, which stores a null
    // name as "".
    if (EffectTechniqueGroup* g = GetTechniqueGroupByName(groupName ? groupName : ""))
        return g;
    groups.push_back(new EffectTechniqueGroup(groupName));
    return groups.back();
}

void Effect::SetTexture(DeviceContext& ctx, const char* variableName, Texture* t, int index, int mip)
{
    // The name is resolved on each call; callers that bind often can keep the handle and use the
    // other overload.
    SetTexture(ctx, GetShaderResource(variableName), t, index, mip);
}

void Effect::SetUnorderedAccessView(DeviceContext& ctx, const char* variableName, Texture* t, int index, int mip)
{
    SetUnorderedAccessView(ctx, GetShaderResource(variableName), t, index, mip);
}

void Effect::SetSamplerState(DeviceContext& ctx, const char* variableName, SamplerState* s)
{
    SetSamplerState(ctx, GetShaderResource(variableName), s);
}

void Effect::Apply(DeviceContext& ctx, const char* techniqueName, int pass)
{
    EffectTechnique* t = GetTechniqueByName(techniqueName);
    if (!t)
    {
        ORVEL_WARN("Effect " << name << " has no technique " << (techniqueName ? techniqueName : "(null)"));
        return;
    }
    Apply(ctx, t, pass);
}

bool Effect::IsLinkedToConstantBuffer(const ConstantBufferBase* cb) const
{
    // This is half of the link test: ConstantBuffer::IsLinkedToEffect also needs the effect in the
    // buffer's own set. A copied buffer inherits that set but has a new address, so it is missing
    // here and still counts as unlinked.
    return cb && constantBufferLinks.count(cb) != 0;
}

void Effect::StoreConstantBufferLink(ConstantBufferBase* cb)
{
    if (cb)
        constantBufferLinks.insert(cb);
}

PlatformConstantBuffer* CreatePlatformConstantBufferOn(RenderPlatform* platform)
{
    return platform ? platform->CreatePlatformConstantBuffer() : nullptr;
}

PlatformStructuredBuffer* CreatePlatformStructuredBufferOn(RenderPlatform* platform)
{
    return platform ? platform->CreatePlatformStructuredBuffer() : nullptr;
}
} // namespace orvel::crossplatform
