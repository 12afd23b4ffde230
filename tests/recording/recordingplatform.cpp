/*
 * Implements a fake render platform that draws nothing and instead turns the calls made on it, and
 * on the objects it creates, into log entries of a name, text arguments and sometimes a copy of
 * the raw bytes. Objects keep a pointer to the platform and report through its Record, which also
 * applies any errno rule set for that name. Enough state is simulated for callers to get plausible
 * answers: texel and buffer contents in plain memory, a stack of active render targets with their
 * viewports, and counts of live objects. Effects must be described with DefineEffect before
 * CreateEffect can return one.
 */
#include "recording/recordingplatform.h"
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <glm/gtc/packing.hpp>

namespace orvel::test
{
using namespace orvel::crossplatform;

// Declared ahead of its definition because Floats, in the unnamed namespace below, already calls
// it.
std::string Number(double v);

namespace
{
// Copies the data, so a log entry keeps what the memory held at the time of the call even if the
// caller changes or frees it afterwards.
std::vector<uint8_t> Bytes(const void* data, size_t size)
{
    // Optional data can be passed straight in: null gives an empty vector whatever the size. For a
    // non-null pointer the caller must make sure that size bytes are readable.
    if (!data || size == 0)
        return {};
    const uint8_t* p = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(p, p + size);
}

// Makes a null string visible in the log as the word null, and avoids building a std::string from
// a null pointer, which is undefined.
std::string Str(const char* s)
{
    return s ? s : "null";
}

std::string Bool(bool b)
{
    return b ? "true" : "false";
}

// Gives texture, layer and mip as one argument, for example shadow[2,0] for layer 2, mip 0 of a
// texture named shadow.
std::string TargetText(const TargetView& v)
{
    return Name(v.texture) + "[" + std::to_string(v.layer) + "," + std::to_string(v.mip) + "]";
}

// n numbers, or "null" for a null array.
std::vector<std::string> Floats(const float* v, int n)
{
    // A null array takes one argument where a present one takes n, so the positions of all
    // arguments after it shift.
    if (!v)
        return {"null"};
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
        out.push_back(Number(v[i]));
    return out;
}

void Append(std::vector<std::string>& to, const std::vector<std::string>& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

std::string ViewportText(const Viewport& vp)
{
    return std::to_string(vp.x) + " " + std::to_string(vp.y) + " " + std::to_string(vp.w) + " " +
           std::to_string(vp.h);
}

} // namespace

std::string Name(const Texture* t)
{
    return t ? t->GetName() : "null";
}

std::string Name(const Effect* e)
{
    return e ? e->GetName() : "null";
}

// Nine significant digits are enough to tell any two different floats apart and to read a float
// back exactly. So 0.5f is written as 0.5, while 0.1f shows its rounding as 0.100000001.
std::string Number(double v)
{
    char text[40];
    std::snprintf(text, sizeof(text), "%.9g", v);
    return text;
}

// ---------------------------------------------------------------------------------------------------------
// The log

std::string RecordedCall::Text() const
{
    // Gives a form such as Platform::Draw(3, 0, 4). Arguments are joined without quoting, so one
    // that itself contains a comma cannot be told from two, and the recorded bytes are left out.
    std::string s = name + "(";
    for (size_t i = 0; i < args.size(); ++i)
        s += (i ? ", " : "") + args[i];
    return s + ")";
}

// Turns a text argument back into a number, the reverse of the free function with the same name.
// An index past the end gives 0, and so does text that does not start with a number, so a result
// of 0 does not prove that the argument was there.
double RecordedCall::Number(size_t index) const
{
    if (index >= args.size())
        return 0.0;
    // Parsing stops at the first character that does not fit, so an argument such as 36x24 gives
    // 36.
    return std::strtod(args[index].c_str(), nullptr);
}

// Matches by prefix and keeps call order. An empty prefix selects the whole log, and
// Platform::DrawQuad also selects Platform::DrawQuadRect; use All or Count for an exact name.
std::vector<std::string> CallLog::Names(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const RecordedCall& c : calls)
        if (c.name.compare(0, prefix.size(), prefix) == 0)
            out.push_back(c.name);
    return out;
}

// Selects entries by the same prefix rule as Names, but returns each with its arguments, which
// suits comparing a whole sequence of calls.
std::vector<std::string> CallLog::Lines(const std::string& prefix) const
{
    std::vector<std::string> out;
    for (const RecordedCall& c : calls)
        if (c.name.compare(0, prefix.size(), prefix) == 0)
            out.push_back(c.Text());
    return out;
}

// Returns pointers to the entries inside the log, not copies, so they are of use only while the
// log and those entries stay in place.
std::vector<const RecordedCall*> CallLog::All(const std::string& name) const
{
    std::vector<const RecordedCall*> out;
    for (const RecordedCall& c : calls)
        if (c.name == name)
            out.push_back(&c);
    return out;
}

// Counts exact names, so Platform::Draw does not include Platform::DrawQuad or
// Platform::DrawIndexed.
int CallLog::Count(const std::string& name) const
{
    return (int)All(name).size();
}

// Gives the earliest entry with exactly this name, or null when there is none, so check the result
// before using it.
const RecordedCall* CallLog::Find(const std::string& name) const
{
    for (const RecordedCall& c : calls)
        if (c.name == name)
            return &c;
    return nullptr;
}

const RecordedCall* CallLog::Last(const std::string& name) const
{
    // Searches from the newest entry backwards, so the first match is the latest call.
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (it->name == name)
            return &*it;
    return nullptr;
}

std::string CallLog::Text() const
{
    std::string s;
    for (const RecordedCall& c : calls)
        s += c.Text() + "\n";
    return s;
}

// ---------------------------------------------------------------------------------------------------------
// Textures

RecordingTexture::RecordingTexture(RecordingPlatform* platform, const char* n) : Texture(n), recorder(platform)
{
    // The count goes up here and down in the destructor, so LiveObjects reports textures that have
    // not been deleted yet.
    recorder->CountObject("Texture", 1);
}

// Reaches back to the platform through the stored pointer, so the platform has to outlive its
// textures.
RecordingTexture::~RecordingTexture()
{
    recorder->CountObject("Texture", -1);
}

// Returns the texture to an empty state with zero size and counts of one. With valid false, the
// next Ensure call cannot match the old shape and must reshape. This method adds nothing to the
// log.
void RecordingTexture::InvalidateDeviceObjects()
{
    valid = false;
    texels.clear();
    dimension = TextureDimension::NONE;
    width = length = 0;
    depth = arraySize = mips = sampleCount = 1;
    pixelFormat = PIXEL_FORMAT_UNKNOWN;
    cubemap = computable = renderTarget = depthStencil = false;
}

// Sizes the storage and all texel offsets. A format whose byte size is reported as 0 is given 16
// bytes per texel, so offsets still advance and the storage is not empty.
size_t RecordingTexture::TexelBytes() const
{
    size_t b = GetByteSize(pixelFormat);
    return b ? b : 16;
}

// The one place where shape and storage are set together; SetShape and the Ensure methods all end
// here. Old contents are lost, even if the size stays the same.
void RecordingTexture::Reshape(TextureDimension dim, int w, int l, int d, int array, int mipCount, PixelFormat f,
                               int samples, bool cube)
{
    dimension = dim;
    width = w;
    length = l;
    depth = d;
    arraySize = array;
    // Mip and sample counts below one are stored as one. The Ensure methods apply the same clamp
    // when comparing, otherwise a request for 0 mips would never match the stored 1 and would
    // reshape each time.
    mips = mipCount < 1 ? 1 : mipCount;
    pixelFormat = f;
    sampleCount = samples < 1 ? 1 : samples;
    cubemap = cube;
    // A texture without a positive width and length or without a known format stays invalid and
    // gets no storage, which makes SetTexels and CopyToMemory turn away transfers of one or more
    // texels.
    valid = w > 0 && l > 0 && f != PIXEL_FORMAT_UNKNOWN;
    texels.assign(valid ? (size_t)GetTexelCount() * TexelBytes() : 0, 0);
}

// Gives the texture a shape directly, without a log entry and without touching the usage flags.
void RecordingTexture::SetShape(int w, int l, PixelFormat f, int samples, int mipCount, int array, bool cube, int d)
{
    TextureDimension dim = TextureDimension::TEXTURE_2D;
    // The first matching test decides the dimension: depth, then cube, then array, then samples.
    // For example, cube with array 3 becomes a cube array, and array 2 with 4 samples becomes a 2D
    // array whose sample count is still 4.
    if (d > 1)
        dim = TextureDimension::TEXTURE_3D;
    else if (cube)
        dim = array > 1 ? TextureDimension::TEXTURE_CUBE_ARRAY : TextureDimension::TEXTURE_CUBE;
    else if (array > 1)
        dim = TextureDimension::TEXTURE_2D_ARRAY;
    else if (samples > 1)
        dim = TextureDimension::TEXTURE_2D_MULTISAMPLE;
    Reshape(dim, w, l, d, array, mipCount, f, samples, cube);
}

// Returns true when the texture was reshaped and its contents zeroed, false when the existing one
// already fits. The call is logged in both cases, with the values as passed, before any clamping.
bool RecordingTexture::EnsureTexture2DSizeAndFormat(RenderPlatform*, int w, int l, PixelFormat f, bool comp, bool rt,
                                                    bool ds, int num_samples, int, bool, Float4 clear,
                                                    float clearD, unsigned, int m)
{
    recorder->Record("Texture::EnsureTexture2DSizeAndFormat",
                     {name, std::to_string(w), std::to_string(l), std::to_string((int)f), Bool(comp), Bool(rt),
                      Bool(ds), std::to_string(num_samples), std::to_string(m)});
    const int samples = num_samples < 1 ? 1 : num_samples;
    const TextureDimension dim =
        samples > 1 ? TextureDimension::TEXTURE_2D_MULTISAMPLE : TextureDimension::TEXTURE_2D;
    // Only shape, format, samples and mips decide a match. The usage flags and clear values below
    // are stored only when the texture is reshaped.
    if (valid && dimension == dim && width == w && length == l && pixelFormat == f && sampleCount == samples &&
        mips == std::max(m, 1))
        return false;
    Reshape(dim, w, l, 1, 1, m, f, samples, false);
    computable = comp;
    renderTarget = rt;
    depthStencil = ds;
    clearColour = clear;
    clearDepth = clearD;
    return true;
}

// Follows the same reuse rule as the 2D version, with the number of layers in the comparison. For
// a cube, num counts cubes: 1 gives a plain cube and 2 or more a cube array.
bool RecordingTexture::EnsureTextureArraySizeAndFormat(RenderPlatform*, int w, int l, int num, int m, PixelFormat f,
                                                       bool comp, bool rt, bool cube)
{
    recorder->Record("Texture::EnsureTextureArraySizeAndFormat",
                     {name, std::to_string(w), std::to_string(l), std::to_string(num), std::to_string(m),
                      std::to_string((int)f), Bool(comp), Bool(rt), Bool(cube)});
    // Clamped before the comparison and the reshape, so that 0 layers and 1 layer are the same
    // request.
    const int n = num < 1 ? 1 : num;
    const TextureDimension dim = cube ? (n > 1 ? TextureDimension::TEXTURE_CUBE_ARRAY : TextureDimension::TEXTURE_CUBE)
                                      : TextureDimension::TEXTURE_2D_ARRAY;
    if (valid && dimension == dim && width == w && length == l && arraySize == n && pixelFormat == f &&
        mips == std::max(m, 1))
        return false;
    Reshape(dim, w, l, 1, n, m, f, 1, cube);
    computable = comp;
    renderTarget = rt;
    return true;
}

// Reuses the texture when width, length, depth, format and mips all match; otherwise the contents
// are replaced by zeros and the result is true.
bool RecordingTexture::EnsureTexture3DSizeAndFormat(RenderPlatform*, int w, int l, int d, PixelFormat f, bool comp,
                                                    int m, bool rt)
{
    recorder->Record("Texture::EnsureTexture3DSizeAndFormat",
                     {name, std::to_string(w), std::to_string(l), std::to_string(d), std::to_string((int)f),
                      Bool(comp), std::to_string(m), Bool(rt)});
    if (valid && dimension == TextureDimension::TEXTURE_3D && width == w && length == l && depth == d &&
        pixelFormat == f && mips == std::max(m, 1))
        return false;
    Reshape(TextureDimension::TEXTURE_3D, w, l, d, 1, m, f, 1, false);
    computable = comp;
    renderTarget = rt;
    return true;
}

// Writes at a texel offset into the flat storage. The log gets all the bytes supplied, even when
// only part of them fits or the write is refused, so src must hold num_texels texels.
void RecordingTexture::SetTexels(DeviceContext&, const void* src, int texel_index, int num_texels)
{
    const size_t tb = TexelBytes();
    recorder->Record("Texture::SetTexels", {name, std::to_string(texel_index), std::to_string(num_texels)},
                     Bytes(src, num_texels > 0 ? (size_t)num_texels * tb : 0));
    if (!src || texel_index < 0 || num_texels <= 0)
        return;
    const size_t begin = (size_t)texel_index * tb;
    if (begin >= texels.size())
        return;
    // Cuts the write at the end of the storage. In a 64-byte texture with 4-byte texels, 4 texels
    // from index 14 start at byte 56, so only 8 of the 16 bytes are copied.
    const size_t count = std::min((size_t)num_texels * tb, texels.size() - begin);
    std::memcpy(texels.data() + begin, src, count);
}

// Unlike SetTexels, a range that runs past the end is refused as a whole: the result is false and
// dest is not touched.
bool RecordingTexture::CopyToMemory(DeviceContext&, void* dest, int texel_index, int num_texels)
{
    recorder->Record("Texture::CopyToMemory", {name, std::to_string(texel_index), std::to_string(num_texels)});
    const size_t tb = TexelBytes();
    // The end index is added up as long long so that two large ints cannot overflow. Negative
    // values are refused first, since the conversion to size_t would turn them into huge ones.
    if (!valid || !dest || texel_index < 0 || num_texels < 0 ||
        (size_t)(texel_index + (long long)num_texels) * tb > texels.size())
        return false;
    std::memcpy(dest, texels.data() + (size_t)texel_index * tb, (size_t)num_texels * tb);
    return true;
}

// Leaves two log entries, one for the texture and one for the platform. It also pushes onto the
// platform's target stack, so each call needs a matching DeactivateRenderTarget.
void RecordingTexture::ActivateRenderTarget(DeviceContext& ctx, int array_index, int mip)
{
    recorder->Record("Texture::ActivateRenderTarget", {name, std::to_string(array_index), std::to_string(mip)});
    // A local view is enough, because the platform turns it into text and a viewport size during
    // the call and does not keep the pointer.
    TargetView v{this, array_index, mip};
    recorder->ActivateRenderTargets(ctx, 1, &v, nullptr);
}

void RecordingTexture::DeactivateRenderTarget(DeviceContext& ctx)
{
    recorder->Record("Texture::DeactivateRenderTarget", {name});
    recorder->DeactivateRenderTargets(ctx);
}

// ---------------------------------------------------------------------------------------------------------
// Framebuffers: the platform-independent framebuffer, with its operations logged.

namespace
{
// Logs each operation and then passes it to the base class, which does the real work. Since the
// entry is written first, calls that the base class makes on the platform appear after it.
class RecordingFramebuffer : public BaseFramebuffer
{
public:
    RecordingFramebuffer(RecordingPlatform* platform, const char* n) : BaseFramebuffer(n), recorder(platform)
    {
        recorder->CountObject("Framebuffer", 1);
    }
    // Releases here rather than leaving it to the base class: once the base destructor runs,
    // virtual calls no longer reach this class, so the release would not be logged.
    ~RecordingFramebuffer() override
    {
        InvalidateDeviceObjects();
        recorder->CountObject("Framebuffer", -1);
    }
    void RestoreDeviceObjects(RenderPlatform* platform) override
    {
        recorder->Record("Framebuffer::RestoreDeviceObjects", {name, platform ? platform->GetName() : "null"});
        BaseFramebuffer::RestoreDeviceObjects(platform);
    }
    void InvalidateDeviceObjects() override
    {
        // Logged only when there is something to release, so a second call, or destruction of a
        // framebuffer that holds no textures, adds no entry.
        if (colourTexture || depthTexture)
            recorder->Record("Framebuffer::InvalidateDeviceObjects", {name});
        BaseFramebuffer::InvalidateDeviceObjects();
    }
    void Activate(DeviceContext& ctx) override
    {
        recorder->Record("Framebuffer::Activate", {name, std::to_string(width), std::to_string(height),
                                                   std::to_string(GetSampleCount()), std::to_string(cubeFace)});
        BaseFramebuffer::Activate(ctx);
    }
    void Deactivate(DeviceContext& ctx) override
    {
        recorder->Record("Framebuffer::Deactivate", {name});
        BaseFramebuffer::Deactivate(ctx);
    }
    void DeactivateDepth(DeviceContext& ctx) override
    {
        recorder->Record("Framebuffer::DeactivateDepth", {name});
        BaseFramebuffer::DeactivateDepth(ctx);
    }
    void ActivateDepth(DeviceContext& ctx) override
    {
        recorder->Record("Framebuffer::ActivateDepth", {name});
        BaseFramebuffer::ActivateDepth(ctx);
    }
    void Clear(DeviceContext& ctx, float r, float g, float b, float a, float d) override
    {
        recorder->Record("Framebuffer::Clear", {name, Number(r), Number(g), Number(b), Number(a), Number(d)});
        // While the flag is set, ClearColour still does its work but writes no entry.
        inClear = true; // the colour half of a clear is part of this call, not one of its own
        BaseFramebuffer::Clear(ctx, r, g, b, a, d);
        inClear = false;
    }
    void ClearColour(DeviceContext& ctx, float r, float g, float b, float a) override
    {
        if (!inClear)
            recorder->Record("Framebuffer::ClearColour", {name, Number(r), Number(g), Number(b), Number(a)});
        BaseFramebuffer::ClearColour(ctx, r, g, b, a);
    }

private:
    RecordingPlatform* recorder;
    bool inClear = false;
};

class RecordingSamplerState : public SamplerState
{
public:
    using SamplerState::SamplerState;
};

class RecordingRenderState : public RenderState
{
public:
    using RenderState::RenderState;
};
} // namespace

// ---------------------------------------------------------------------------------------------------------
// Effects

RecordingEffect::RecordingEffect(RecordingPlatform* platform, const std::string& n,
                                 const std::vector<TechniqueDesc>& techniques)
    : recorder(platform)
{
    name = n;
    for (const TechniqueDesc& t : techniques)
    {
        EffectTechniqueGroup* g = AddGroup(t.group.c_str());
        // Each technique is given its group name as well, because Apply logs the group next to the
        // technique.
        auto* technique = new RecordingEffectTechnique(t.technique.c_str(), t.group);
        // The compute flag belongs to the technique description and is handed to each of its
        // passes.
        for (const std::string& p : t.passes)
            technique->AddPass(new RecordingEffectPass(p.c_str(), t.compute));
        g->AddTechnique(technique);
    }
    recorder->CountObject("Effect", 1);
}

// Deletion is logged as well as counted, so the order of effect deletion relative to other calls
// can be checked.
RecordingEffect::~RecordingEffect()
{
    recorder->Record("Effect::Delete", {name});
    recorder->CountObject("Effect", -1);
}

// Accepts any name that is not null as a valid texture resource, without checking that the effect
// has such a variable. The name becomes the key under which SetTexture and SetUnorderedAccessView
// remember the binding.
ShaderResource RecordingEffect::GetShaderResource(const char* variableName)
{
    ShaderResource r;
    r.name = Str(variableName);
    r.type = ShaderResourceType::TEXTURE;
    r.valid = variableName != nullptr;
    return r;
}

void RecordingEffect::SetTexture(DeviceContext&, const ShaderResource& res, Texture* t, int index, int mip)
{
    recorder->Record("Effect::SetTexture",
                     {name, res.name, Name(t), std::to_string(index), std::to_string(mip)});
    // Keeps the current binding per resource name, without owning the texture. Binding null
    // removes the entry, so the map holds no null pointers; index and mip are only in the log.
    if (t)
        textures[res.name] = t;
    else
        textures.erase(res.name);
}

// Shares its map with SetTexture, so a binding of either kind replaces the other when the resource
// name is the same.
void RecordingEffect::SetUnorderedAccessView(DeviceContext&, const ShaderResource& res, Texture* t, int index, int mip)
{
    recorder->Record("Effect::SetUnorderedAccessView",
                     {name, res.name, Name(t), std::to_string(index), std::to_string(mip)});
    if (t)
        textures[res.name] = t;
    else
        textures.erase(res.name);
}

void RecordingEffect::SetSamplerState(DeviceContext&, const ShaderResource& res, SamplerState* s)
{
    recorder->Record("Effect::SetSamplerState", {name, res.name, s ? "sampler" : "null"});
}

// Logs name, index, size and a copy of the buffer's current contents, so the values in force at
// the time of binding can be checked later.
void RecordingEffect::SetConstantBuffer(DeviceContext&, ConstantBufferBase* cb)
{
    if (!cb)
    {
        recorder->Record("Effect::SetConstantBuffer", {name, "null"});
        return;
    }
    recorder->Record("Effect::SetConstantBuffer",
                     {name, cb->GetName(), std::to_string(cb->GetIndex()), std::to_string(cb->GetSize()),
                      cb->GetPlatformConstantBuffer() ? "restored" : "not restored"},
                     Bytes(cb->GetAddr(), (size_t)cb->GetSize()));
}

void RecordingEffect::SetStructuredBuffer(DeviceContext&, const char* variableName, PlatformStructuredBuffer* b,
                                          bool writable)
{
    recorder->Record("Effect::SetStructuredBuffer",
                     {name, Str(variableName), b ? std::to_string(b->GetCount()) : "null", Bool(writable)});
}

// Logs names rather than the pass number, so the log stays readable when passes are reordered. A
// number with no pass is logged as, for example, missing pass 3.
void RecordingEffect::Apply(DeviceContext&, EffectTechnique* technique, int pass)
{
    if (!technique)
    {
        recorder->Record("Effect::Apply", {name, "null", "null", std::to_string(pass)});
        return;
    }
    // The cast is not checked, so the technique has to be one that a RecordingEffect built.
    auto* t = static_cast<RecordingEffectTechnique*>(technique);
    EffectPass* p = t->GetPass(pass);
    recorder->Record("Effect::Apply", {name, t->GetGroupName(), t->GetName(),
                                       p ? p->GetName() : "missing pass " + std::to_string(pass)});
}

// Turns the pass name into an index and hands over to the other overload, so applying by name or
// by number leaves the same single entry.
void RecordingEffect::Apply(DeviceContext& ctx, EffectTechnique* technique, const char* pass)
{
    if (!technique)
    {
        recorder->Record("Effect::Apply", {name, "null", "null", Str(pass)});
        return;
    }
    const int index = technique->GetPassIndex(pass);
    // Handled here because the other overload could only report the number, and the name that was
    // asked for would be lost.
    if (index < 0)
    {
        auto* t = static_cast<RecordingEffectTechnique*>(technique);
        recorder->Record("Effect::Apply", {name, t->GetGroupName(), t->GetName(), "missing pass " + Str(pass)});
        return;
    }
    Apply(ctx, technique, index);
}

void RecordingEffect::Reapply(DeviceContext&)
{
    recorder->Record("Effect::Reapply", {name});
}

// Only logs; remembered textures stay bound until UnbindTextures clears them or they are replaced
// one by one.
void RecordingEffect::Unapply(DeviceContext&)
{
    recorder->Record("Effect::Unapply", {name});
}

void RecordingEffect::UnbindTextures(DeviceContext&)
{
    recorder->Record("Effect::UnbindTextures", {name});
    textures.clear();
}

// ---------------------------------------------------------------------------------------------------------
// Buffers

RecordingConstantBuffer::~RecordingConstantBuffer()
{
    recorder->CountObject("ConstantBuffer", -1);
}

void RecordingConstantBuffer::RestoreDeviceObjects(RenderPlatform*, size_t size, const void* addr)
{
    recorder->Record("ConstantBuffer::RestoreDeviceObjects", {std::to_string(size)}, Bytes(addr, size));
}

void RecordingConstantBuffer::InvalidateDeviceObjects()
{
    recorder->Record("ConstantBuffer::InvalidateDeviceObjects", {});
}

void RecordingConstantBuffer::LinkToEffect(Effect* effect, const char* n, int bindingIndex)
{
    recorder->Record("ConstantBuffer::LinkToEffect", {Name(effect), Str(n), std::to_string(bindingIndex)});
}

// Copies size bytes from addr into the log and keeps no contents elsewhere, so the log is the
// place to look for what was uploaded.
void RecordingConstantBuffer::Apply(DeviceContext&, size_t size, const void* addr, int bindingIndex)
{
    recorder->Record("ConstantBuffer::Apply", {std::to_string(size), std::to_string(bindingIndex)},
                     Bytes(addr, size));
}

RecordingStructuredBuffer::~RecordingStructuredBuffer()
{
    recorder->CountObject("StructuredBuffer", -1);
}

// Sets up the two main copies: cpu, which callers write through GetBuffer, and gpu, which stands
// for device memory. A third, read, is filled only by CopyToReadBuffer. Negative counts and sizes
// are logged as given but stored as 0.
void RecordingStructuredBuffer::RestoreDeviceObjects(RenderPlatform*, int ct, int size, bool gpuWritable,
                                                     bool cpuReadable, const void* initialData)
{
    recorder->Record("StructuredBuffer::RestoreDeviceObjects",
                     {std::to_string(ct), std::to_string(size), Bool(gpuWritable), Bool(cpuReadable),
                      initialData ? "data" : "null"});
    count = ct < 0 ? 0 : ct;
    elementSize = size < 0 ? 0 : size;
    const size_t bytes = (size_t)count * (size_t)elementSize;
    cpu.assign(bytes, 0);
    gpu.assign(bytes, 0);
    // Initial data goes to the gpu copy only. The cpu copy starts as zeros, and the next Apply
    // replaces gpu with it.
    if (initialData)
        std::memcpy(gpu.data(), initialData, bytes);
    read.clear();
    hasRead = false;
}

void RecordingStructuredBuffer::InvalidateDeviceObjects()
{
    // Logged before count is reset, so the entry shows the size that is being released.
    recorder->Record("StructuredBuffer::InvalidateDeviceObjects", {std::to_string(count)});
    cpu.clear();
    gpu.clear();
    read.clear();
    hasRead = false;
    count = 0;
}

// Returns the cpu copy for writing, or null when the buffer is empty. Writes reach the gpu copy
// only with the next Apply, and the pointer must not be used after a restore or an invalidate.
void* RecordingStructuredBuffer::GetBuffer(DeviceContext&)
{
    recorder->Record("StructuredBuffer::GetBuffer", {std::to_string(count)});
    return cpu.empty() ? nullptr : cpu.data();
}

const void* RecordingStructuredBuffer::MapReadBuffer(DeviceContext&)
{
    recorder->Record("StructuredBuffer::MapReadBuffer", {std::to_string(count)});
    // Null until CopyToReadBuffer has run since the last restore, invalidate or ResetCopies, so
    // code that maps too early meets a missing result. What it returns is the state at the time of
    // the copy, not the current gpu contents.
    return hasRead && !read.empty() ? read.data() : nullptr;
}

void RecordingStructuredBuffer::UnmapReadBuffer(DeviceContext&)
{
    recorder->Record("StructuredBuffer::UnmapReadBuffer", {std::to_string(count)});
}

void RecordingStructuredBuffer::CopyToReadBuffer(DeviceContext&)
{
    recorder->Record("StructuredBuffer::CopyToReadBuffer", {std::to_string(count)});
    // Takes a snapshot, so later SetData or Apply calls do not change what a reader sees until the
    // next copy.
    read = gpu;
    hasRead = true;
}

void RecordingStructuredBuffer::ResetCopies()
{
    recorder->Record("StructuredBuffer::ResetCopies", {std::to_string(count)});
    read.clear();
    hasRead = false;
}

// Replaces the whole gpu copy, so data must hold count times elementSize bytes. The cpu copy is
// left alone, so a later Apply overwrites what was set here. Null data is logged and changes
// nothing.
void RecordingStructuredBuffer::SetData(DeviceContext&, const void* data)
{
    recorder->Record("StructuredBuffer::SetData", {std::to_string(count)}, Bytes(data, gpu.size()));
    if (data && !gpu.empty())
        std::memcpy(gpu.data(), data, gpu.size());
}

void RecordingStructuredBuffer::Apply(DeviceContext& ctx, Effect* effect, const char* n)
{
    recorder->Record("StructuredBuffer::Apply", {Name(effect), Str(n), std::to_string(count)}, cpu);
    // The upload happens even without an effect. With one, the effect's own entry for the
    // read-only binding follows this one in the log.
    gpu = cpu;
    if (effect)
        effect->SetStructuredBuffer(ctx, n, this, false);
}

// Binds for writing without an upload, so the gpu contents stay as they are and pending writes in
// the cpu copy are not transferred.
void RecordingStructuredBuffer::ApplyAsUnorderedAccessView(DeviceContext& ctx, Effect* effect, const char* n)
{
    recorder->Record("StructuredBuffer::ApplyAsUnorderedAccessView", {Name(effect), Str(n), std::to_string(count)});
    if (effect)
        effect->SetStructuredBuffer(ctx, n, this, true);
}

RecordingBuffer::RecordingBuffer(RecordingPlatform* platform) : recorder(platform)
{
    recorder->CountObject("Buffer", 1);
}

RecordingBuffer::~RecordingBuffer()
{
    recorder->CountObject("Buffer", -1);
}

// Resets everything before checking the arguments, so a failed call leaves an empty, invalid
// buffer instead of the previous one. A count of 0 succeeds and returns true, but the buffer is
// not marked valid.
bool RecordingBuffer::Ensure(BufferType t, int n, int size, const void* src)
{
    data.clear();
    valid = false;
    type = BufferType::NONE;
    count = stride = 0;
    if (n < 0 || size < 1)
        return false;
    type = t;
    count = n;
    stride = size;
    data.assign((size_t)n * (size_t)size, 0);
    if (src && !data.empty())
        std::memcpy(data.data(), src, data.size());
    valid = n > 0;
    return true;
}

bool RecordingBuffer::EnsureVertexBuffer(RenderPlatform*, int n, int size, const void* src)
{
    recorder->Record("Buffer::EnsureVertexBuffer", {std::to_string(n), std::to_string(size)},
                     Bytes(src, n > 0 && size > 0 ? (size_t)n * size : 0));
    return Ensure(BufferType::VERTEX, n, size, src);
}

bool RecordingBuffer::EnsureIndexBuffer(RenderPlatform*, int n, int indexSize, const void* src)
{
    recorder->Record("Buffer::EnsureIndexBuffer", {std::to_string(n), std::to_string(indexSize)},
                     Bytes(src, n > 0 && indexSize > 0 ? (size_t)n * indexSize : 0));
    // Only 2-byte and 4-byte indices are accepted. Passing a count of -1 uses Ensure's own failure
    // path, so the old contents are dropped just as with any other bad argument.
    if (indexSize != 2 && indexSize != 4)
        return Ensure(BufferType::INDEX, -1, indexSize, nullptr);
    return Ensure(BufferType::INDEX, n, indexSize, src);
}

bool RecordingBuffer::Update(DeviceContext&, const void* src, int offset, int size)
{
    recorder->Record("Buffer::Update", {std::to_string(offset), std::to_string(size)},
                     Bytes(src, size > 0 ? (size_t)size : 0));
    // The range must fit completely; nothing is written in part. In a 64-byte buffer, offset 48
    // with size 16 is accepted, while offset 48 with size 20 ends at 68 and returns false. The
    // call is logged either way.
    if (!src || offset < 0 || size < 0 || (size_t)offset + (size_t)size > data.size())
        return false;
    std::memcpy(data.data() + offset, src, (size_t)size);
    return true;
}

void RecordingBuffer::InvalidateDeviceObjects()
{
    recorder->Record("Buffer::InvalidateDeviceObjects", {std::to_string(count)});
    data.clear();
    valid = false;
}

// ---------------------------------------------------------------------------------------------------------
// Profiler

void RecordingProfiler::StartFrame(DeviceContext&)
{
    recorder->Record("Profiler::StartFrame", {});
}

void RecordingProfiler::EndFrame(DeviceContext&)
{
    recorder->Record("Profiler::EndFrame", {});
}

void RecordingProfiler::Begin(DeviceContext&, const char* n)
{
    recorder->Record("Profiler::Begin", {Str(n)});
}

void RecordingProfiler::End(DeviceContext&)
{
    recorder->Record("Profiler::End", {});
}

// Besides logging, drops the stored results. The other profiler calls here only log: they neither
// measure time nor check that Begin and End are paired.
void RecordingProfiler::Clear()
{
    recorder->Record("Profiler::Clear", {});
    results.clear();
}

// ---------------------------------------------------------------------------------------------------------
// The platform

RecordingPlatform::RecordingPlatform(base::MemoryInterface* memory) : RenderPlatform(memory), profiler(this) {}

RecordingPlatform::~RecordingPlatform() = default;

// Registers what CreateEffect builds under this name, replacing an earlier description. Effects
// that already exist keep the techniques they were built with.
void RecordingPlatform::DefineEffect(const std::string& effectName, const std::vector<TechniqueDesc>& techniques)
{
    effects[effectName] = techniques;
}

// Makes later calls recorded under exactly this name set errno. A positive times is used up one
// call at a time, 0 turns the rule off, and a negative value never runs out. There is one rule per
// name, so setting another replaces it.
void RecordingPlatform::SetErrnoOnCall(const std::string& callName, int value, int times)
{
    errnoRules[callName] = ErrnoRule{value, times};
}

// The kind is the string given to CountObject, such as Texture or Effect. A kind that was never
// counted gives 0, the same as one whose objects are all gone.
int RecordingPlatform::LiveObjects(const std::string& kind) const
{
    auto it = live.find(kind);
    return it == live.end() ? 0 : it->second;
}

// Every entry passes through here, including those of textures, effects and buffers, so an errno
// rule can be attached to any logged name.
void RecordingPlatform::Record(const std::string& callName, std::vector<std::string> args, std::vector<uint8_t> bytes)
{
    log.Add(RecordedCall{callName, std::move(args), std::move(bytes)});
    auto rule = errnoRules.find(callName);
    if (rule != errnoRules.end() && rule->second.times != 0)
    {
        // Set after the entry is stored, so that memory allocation while logging cannot overwrite
        // the value the caller is meant to see.
        errno = rule->second.value;
        // With times 2, the first two calls set errno and the counter reaches 0, after which the
        // rule stays in the map without effect. Negative counts are not changed.
        if (rule->second.times > 0)
            --rule->second.times;
    }
}

void RecordingPlatform::RestoreDeviceObjects(void*)
{
    Record("Platform::RestoreDeviceObjects", {});
}

void RecordingPlatform::InvalidateDeviceObjects()
{
    Record("Platform::InvalidateDeviceObjects", {});
}

void RecordingPlatform::RecompileShaders()
{
    Record("Platform::RecompileShaders", {});
}

Texture* RecordingPlatform::CreatePlatformTexture(const char* n)
{
    Record("Platform::CreateTexture", {Str(n)});
    return new RecordingTexture(this, n);
}

BaseFramebuffer* RecordingPlatform::CreateFramebuffer(const char* n)
{
    Record("Platform::CreateFramebuffer", {Str(n)});
    BaseFramebuffer* fb = new RecordingFramebuffer(this, n);
    // Restored at once, so each creation is followed in the log by a
    // Framebuffer::RestoreDeviceObjects entry.
    fb->RestoreDeviceObjects(this);
    return fb;
}

// Returns null for a name that DefineEffect has not registered, which lets callers be tested
// against a missing effect. The last argument of the entry says which case it was.
Effect* RecordingPlatform::CreateEffect(const char* n, const std::map<std::string, std::string>& defines)
{
    std::vector<std::string> args{Str(n)};
    // The map is sorted by key, so the same defines give the same entry in whatever order they
    // were added.
    for (const auto& [k, v] : defines)
        args.push_back(k + "=" + v);
    // A null name skips the lookup, because the map's key would have to be built from it.
    auto it = n ? effects.find(n) : effects.end();
    args.push_back(it == effects.end() ? "null" : "created");
    Record("Platform::CreateEffect", args);
    if (it == effects.end())
        return nullptr;
    return new RecordingEffect(this, it->first, it->second);
}

bool RecordingPlatform::EnsureEffectIsBuilt(const char* n, const std::vector<EffectDefineOptions>& options)
{
    std::vector<std::string> args{Str(n)};
    for (const EffectDefineOptions& o : options)
    {
        std::string values;
        // Joins the values with a bar between them: a define Q with options 0 and 1 is logged as
        // Q=0|1.
        for (const std::string& v : o.options)
            values += (values.empty() ? "" : "|") + v;
        args.push_back(o.name + "=" + values);
    }
    Record("Platform::EnsureEffectIsBuilt", args);
    // Reports only whether the effect is registered; the options have no influence on the result.
    return n && effects.count(n) != 0;
}

SamplerState* RecordingPlatform::CreateSamplerState(const SamplerStateDesc* desc)
{
    Record("Platform::CreateSamplerState", {desc ? "desc" : "null"});
    // A null description gives a sampler with default settings instead of a null result.
    return new RecordingSamplerState(desc ? *desc : SamplerStateDesc());
}

RenderState* RecordingPlatform::CreateRenderState(const RenderStateDesc& desc)
{
    Record("Platform::CreateRenderState", {std::to_string((int)desc.type)});
    return new RecordingRenderState(desc);
}

PlatformConstantBuffer* RecordingPlatform::CreatePlatformConstantBuffer()
{
    Record("Platform::CreatePlatformConstantBuffer", {});
    // Counted here, while the decrement is in the buffer's destructor, so both places have to use
    // the same string.
    CountObject("ConstantBuffer", 1);
    return new RecordingConstantBuffer(this);
}

PlatformStructuredBuffer* RecordingPlatform::CreatePlatformStructuredBuffer()
{
    Record("Platform::CreatePlatformStructuredBuffer", {});
    CountObject("StructuredBuffer", 1);
    return new RecordingStructuredBuffer(this);
}

void RecordingPlatform::DispatchCompute(DeviceContext&, int x, int y, int z)
{
    Record("Platform::DispatchCompute", {std::to_string(x), std::to_string(y), std::to_string(z)});
}

void RecordingPlatform::DispatchComputeIndirect(DeviceContext&, PlatformStructuredBuffer* args, int offset)
{
    Record("Platform::DispatchComputeIndirect", {args ? "buffer" : "null", std::to_string(offset)});
}

void RecordingPlatform::DrawQuad(DeviceContext&)
{
    Record("Platform::DrawQuad", {});
}

// Logged as DrawQuadRect to keep it apart from the plain DrawQuad it calls. With a recording
// effect the order is DrawQuadRect, Effect::Apply, DrawQuad, Effect::Unapply; without an effect or
// technique only the first entry appears.
void RecordingPlatform::DrawQuad(DeviceContext& ctx, int x, int y, int w, int h, Effect* effect,
                                 EffectTechnique* technique, int pass)
{
    Record("Platform::DrawQuadRect", {std::to_string(x), std::to_string(y), std::to_string(w), std::to_string(h),
                                      Name(effect), technique ? technique->GetName() : "null", std::to_string(pass)});
    if (!effect || !technique)
        return;
    effect->Apply(ctx, technique, pass);
    DrawQuad(ctx);
    effect->Unapply(ctx);
}

void RecordingPlatform::Draw(DeviceContext&, int vertexCount, int startVertex)
{
    Record("Platform::Draw",
           {std::to_string(vertexCount), std::to_string(startVertex), std::to_string((int)topology)});
}

void RecordingPlatform::SetTopology(DeviceContext&, Topology t)
{
    Record("Platform::SetTopology", {std::to_string((int)t)});
    // Remembered because Draw and DrawIndexed add the current topology to their entries.
    topology = t;
}

// Only logs; the stored texels keep their values, so reading the texture back does not show the
// clear colour.
void RecordingPlatform::ClearTexture(DeviceContext&, Texture* t, const Float4& colour, int layer, int mip)
{
    Record("Platform::ClearTexture", {Name(t), Number(colour.x), Number(colour.y), Number(colour.z),
                                      Number(colour.w), std::to_string(layer), std::to_string(mip)});
}

// Copies real contents, so a later CopyToMemory or TexelQuery on the destination sees them. Both
// textures must be valid recording textures of equal width and length, otherwise nothing is copied
// and the result is false.
bool RecordingPlatform::CopyTexture(DeviceContext&, Texture* destination, Texture* source)
{
    Record("Platform::CopyTexture", {Name(destination), Name(source)});
    auto* d = dynamic_cast<RecordingTexture*>(destination);
    auto* s = dynamic_cast<RecordingTexture*>(source);
    if (!d || !s || !d->IsValid() || !s->IsValid() || d->GetWidth() != s->GetWidth() ||
        d->GetLength() != s->GetLength())
        return false;
    // Layers, mips or format may still differ, so the copy is limited to the smaller storage.
    const size_t n = std::min(d->Texels().size(), s->Texels().size());
    std::memcpy(d->Texels().data(), s->Texels().data(), n);
    return true;
}

// Checks only that both textures exist and are valid. No texels are moved, so the destination
// keeps its contents.
bool RecordingPlatform::ResolveTexture(DeviceContext&, Texture* destination, Texture* source)
{
    Record("Platform::ResolveTexture", {Name(destination), Name(source)});
    return destination && source && destination->IsValid() && source->IsValid();
}

void RecordingPlatform::ActivateRenderTargets(DeviceContext&, int num, const TargetView* targets,
                                              const TargetView* depth)
{
    std::vector<std::string> args{std::to_string(num)};
    for (int i = 0; i < num && targets; ++i)
        args.push_back(TargetText(targets[i]));
    args.push_back(depth ? TargetText(*depth) : "no depth");
    Record("Platform::ActivateRenderTargets", args);
    // The viewport follows the first target's mip (or the depth target's).
    const TargetView* first = num > 0 && targets ? &targets[0] : depth;
    TargetState state;
    if (first && first->texture)
    {
        const int mip = std::max(first->mip, 0);
        // Halves the size once per mip and stops at 1. A 1024 by 512 texture gives 128 by 64 at
        // mip 3 and 1 by 1 at mip 10.
        state.viewport.w = std::max(first->texture->GetWidth() >> mip, 1);
        state.viewport.h = std::max(first->texture->GetLength() >> mip, 1);
        // An invalid texture gives a 0 by 0 viewport, overriding the minimum of 1 set above.
        if (!first->texture->IsValid())
            state.viewport.w = state.viewport.h = 0;
    }
    // Pushed even when no target was given, so that every activation is balanced by one
    // DeactivateRenderTargets.
    targetStack.push_back(state);
}

void RecordingPlatform::DeactivateRenderTargets(DeviceContext&)
{
    // Logs the depth of the stack before the pop, so 1 means the outermost target is being left. A
    // value of 0 shows a call without a matching activation, which is tolerated.
    Record("Platform::DeactivateRenderTargets", {std::to_string((int)targetStack.size())});
    if (!targetStack.empty())
        targetStack.pop_back();
}

Viewport RecordingPlatform::GetViewport(DeviceContext&, int index)
{
    // The innermost active target decides, and the host viewport applies when none is active. The
    // index is logged but does not affect the result.
    const Viewport vp = targetStack.empty() ? hostViewport : targetStack.back().viewport;
    Record("Platform::GetViewport", {std::to_string(index), ViewportText(vp)});
    return vp;
}

void RecordingPlatform::SetViewports(DeviceContext&, int num, const Viewport* vps)
{
    std::vector<std::string> args{std::to_string(num)};
    for (int i = 0; i < num && vps; ++i)
        args.push_back(ViewportText(vps[i]));
    Record("Platform::SetViewports", args);
    if (num > 0 && vps)
    {
        // Only the first viewport is kept. Inside an active target it is stored with that target
        // and disappears when the target is popped, so the outer viewport comes back by itself.
        if (targetStack.empty())
            hostViewport = vps[0];
        else
            targetStack.back().viewport = vps[0];
    }
}

void RecordingPlatform::SetRenderState(DeviceContext&, const RenderState* s)
{
    Record("Platform::SetRenderState", {s ? std::to_string((int)s->GetType()) : "null"});
}

void RecordingPlatform::SetStandardRenderState(DeviceContext&, StandardRenderState s)
{
    Record("Platform::SetStandardRenderState", {std::to_string((int)s)});
}

void RecordingPlatform::StoreRenderState(DeviceContext&)
{
    Record("Platform::StoreRenderState", {});
}

void RecordingPlatform::RestoreRenderState(DeviceContext&)
{
    Record("Platform::RestoreRenderState", {});
}

// Logs the request first and leaves the saving and the result to the base class.
bool RecordingPlatform::SaveTexture(Texture* t, const char* filename, bool flipRows)
{
    Record("Platform::SaveTexture", {Name(t), Str(filename), Bool(flipRows)});
    return RenderPlatform::SaveTexture(t, filename, flipRows);
}

// Returns the platform's own member, which callers must not delete, or null when the profiler is
// switched off to exercise code that has to do without one. Asking for it is not logged.
GpuProfilingInterface* RecordingPlatform::GetGpuProfiler()
{
    return profilerAvailable ? &profiler : nullptr;
}

// Vertex input and meshes

Buffer* RecordingPlatform::CreateBuffer()
{
    Record("Platform::CreateBuffer", {});
    return new RecordingBuffer(this);
}

Layout* RecordingPlatform::CreateLayout(int num, const LayoutDesc* desc)
{
    std::vector<std::string> args{std::to_string(num)};
    // Each element becomes name, index, format, slot and offset in one argument: POSITION with
    // index 0, format 2, slot 0 and offset 12 reads POSITION0:2@0+12.
    for (int i = 0; i < num && desc; ++i)
        args.push_back(Str(desc[i].semanticName) + std::to_string(desc[i].semanticIndex) + ":" +
                       std::to_string((int)desc[i].format) + "@" + std::to_string(desc[i].inputSlot) + "+" +
                       std::to_string(desc[i].alignedByteOffset));
    Record("Platform::CreateLayout", args);
    // Without a description the layout is created with no elements, although the entry still shows
    // the num that was passed.
    return new RecordingLayout(desc ? num : 0, desc);
}

void RecordingPlatform::SetLayout(DeviceContext&, Layout* layout)
{
    Record("Platform::SetLayout", {layout ? std::to_string(layout->GetElements().size()) + " elements" : "null"});
}

void RecordingPlatform::SetVertexBuffers(DeviceContext&, int slot, int num, Buffer* const* buffers,
                                         const Layout* layout)
{
    std::vector<std::string> args{std::to_string(slot), std::to_string(num)};
    for (int i = 0; i < num; ++i)
    {
        // Every slot up to num gets an argument, even when the array itself is null, so the layout
        // argument stays at position 2 + num. A buffer of 36 vertices of 24 bytes reads 36x24.
        const Buffer* b = buffers ? buffers[i] : nullptr;
        args.push_back(b ? std::to_string(b->GetCount()) + "x" + std::to_string(b->GetStride()) : "null");
    }
    args.push_back(layout ? "layout" : "no layout");
    Record("Platform::SetVertexBuffers", args);
}

void RecordingPlatform::SetIndexBuffer(DeviceContext&, Buffer* buffer)
{
    Record("Platform::SetIndexBuffer",
           {buffer ? std::to_string(buffer->GetCount()) + "x" + std::to_string(buffer->GetStride()) : "null"});
}

void RecordingPlatform::DrawIndexed(DeviceContext&, int count, int startIndex, int baseVertex)
{
    Record("Platform::DrawIndexed", {std::to_string(count), std::to_string(startIndex), std::to_string(baseVertex),
                                     std::to_string((int)topology)});
}

bool RecordingPlatform::GenerateMips(DeviceContext&, Texture* texture)
{
    Record("Platform::GenerateMips", {Name(texture)});
    return texture && texture->IsValid() && texture->GetMipCount() > 1 && texture->GetSampleCount() == 0;
}

// Decodes one texel from the stored bytes. Missing or invalid textures and positions outside the
// texture give a default Float4, and queryId is only logged.
Float4 RecordingPlatform::TexelQuery(DeviceContext&, int queryId, int x, int y, Texture* texture)
{
    Record("Platform::TexelQuery", {std::to_string(queryId), std::to_string(x), std::to_string(y), Name(texture)});
    auto* t = dynamic_cast<RecordingTexture*>(texture);
    if (!t || !t->IsValid() || x < 0 || y < 0 || x >= t->GetWidth() || y >= t->GetLength())
        return Float4{};
    // Rows follow one another from the start of the storage. In an 8-wide texture with 16-byte
    // texels, x 3 and y 2 give (2 * 8 + 3) * 16 = 304.
    const size_t offset = ((size_t)y * t->GetWidth() + x) * t->TexelBytes();
    // Kept as a byte pointer and read with memcpy, because the storage is a byte array and not an
    // array of floats.
    const uint8_t* texel = t->Texels().data() + offset;
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    switch (CanonicalPixelFormat(t->GetFormat()))
    {
    case RGBA_32_FLOAT:
        std::memcpy(v, texel, 16);
        break;
    case R_32_FLOAT:
    case D_32_FLOAT:
        // Fills only the first component; the other three stay 0.
        std::memcpy(v, texel, 4);
        break;
    case RGBA_16_FLOAT:
        for (int i = 0; i < 4; ++i)
        {
            uint16_t h;
            std::memcpy(&h, texel + 2 * i, 2);
            v[i] = glm::unpackHalf1x16(h);
        }
        break;
    // Other formats are not decoded and read as zeros, even when the texture holds data.
    default:
        break;
    }
    return Float4{v[0], v[1], v[2], v[3]};
}

// Diagnostic drawing

void RecordingPlatform::Print(DeviceContext&, int x, int y, const char* text, const float* colour,
                              const float* background)
{
    std::vector<std::string> args{std::to_string(x), std::to_string(y), Str(text)};
    Append(args, Floats(colour, 4));
    Append(args, Floats(background, 4));
    Record("Platform::Print", args);
}

// With all arrays given, the text is argument 3 and offsetx is argument 12, after three position
// values and two colours of four values each.
void RecordingPlatform::PrintAt3dPos(DeviceContext&, const float* position, const char* text, const float* colour,
                                     const float* background, int offsetx, int offsety)
{
    std::vector<std::string> args = Floats(position, 3);
    args.push_back(Str(text));
    Append(args, Floats(colour, 4));
    Append(args, Floats(background, 4));
    args.push_back(std::to_string(offsetx));
    args.push_back(std::to_string(offsety));
    Record("Platform::PrintAt3dPos", args);
}

void RecordingPlatform::DrawLines(DeviceContext&, const PosColourVertex* lines, int count, bool strip)
{
    // A strip shares end points, so 3 lines need 4 vertices, while separate lines need 6. The
    // caller's array must hold that many, since all of them are copied into the log.
    const int vertices = count <= 0 ? 0 : (strip ? count + 1 : 2 * count);
    Record("Platform::DrawLines", {std::to_string(count), Bool(strip)},
           Bytes(lines, (size_t)vertices * sizeof(PosColourVertex)));
}

// Uses the same vertex count rule as DrawLines, under its own name in the log.
void RecordingPlatform::Draw2dLines(DeviceContext&, const PosColourVertex* lines, int count, bool strip)
{
    const int vertices = count <= 0 ? 0 : (strip ? count + 1 : 2 * count);
    Record("Platform::Draw2dLines", {std::to_string(count), Bool(strip)},
           Bytes(lines, (size_t)vertices * sizeof(PosColourVertex)));
}

void RecordingPlatform::DrawLine(DeviceContext&, const float* start, const float* end, const float* colour,
                                 float width)
{
    std::vector<std::string> args = Floats(start, 3);
    Append(args, Floats(end, 3));
    Append(args, Floats(colour, 4));
    args.push_back(Number(width));
    Record("Platform::DrawLine", args);
}

void RecordingPlatform::DrawCircle(DeviceContext&, const float* direction, float angularRadius, const float* colour,
                                   bool fill)
{
    std::vector<std::string> args = Floats(direction, 3);
    args.push_back(Number(angularRadius));
    Append(args, Floats(colour, 4));
    args.push_back(Bool(fill));
    // Logged under a different name from the overload that takes a position and a normal, so the
    // two can be counted separately.
    Record("Platform::DrawCircleAtInfinity", args);
}

void RecordingPlatform::DrawCircle(DeviceContext&, const float* position, const float* normal, float radius,
                                   const float* colour, bool fill)
{
    std::vector<std::string> args = Floats(position, 3);
    Append(args, Floats(normal, 3));
    args.push_back(Number(radius));
    Append(args, Floats(colour, 4));
    args.push_back(Bool(fill));
    Record("Platform::DrawCircle", args);
}

void RecordingPlatform::DrawTexture(DeviceContext&, int x, int y, int w, int h, Texture* texture,
                                    const Float4& multiplier, bool blend, float gamma, bool debug, int arrayIndex,
                                    int mip)
{
    Record("Platform::DrawTexture",
           {std::to_string(x), std::to_string(y), std::to_string(w), std::to_string(h), Name(texture),
            Number(multiplier.x), Number(multiplier.y), Number(multiplier.z), Number(multiplier.w), Bool(blend),
            Number(gamma), Bool(debug), std::to_string(arrayIndex), std::to_string(mip)});
}

// The third DrawQuad overload, logged as DrawColouredQuad so that it is not mistaken for the plain
// quad or the one drawn with an effect.
void RecordingPlatform::DrawQuad(DeviceContext&, int x, int y, int w, int h, Texture* texture, const Float4& colour,
                                 bool blend, float gamma)
{
    Record("Platform::DrawColouredQuad",
           {std::to_string(x), std::to_string(y), std::to_string(w), std::to_string(h), Name(texture),
            Number(colour.x), Number(colour.y), Number(colour.z), Number(colour.w), Bool(blend), Number(gamma)});
}

void RecordingPlatform::DrawDepth(DeviceContext&, int x, int y, int w, int h, Texture* depthTexture,
                                  const Viewport* source, const float* projection)
{
    // The source viewport is logged in full, but for the projection only whether one was given.
    Record("Platform::DrawDepth", {std::to_string(x), std::to_string(y), std::to_string(w), std::to_string(h),
                                   Name(depthTexture), source ? ViewportText(*source) : "null",
                                   projection ? "projection" : "null"});
}

void RecordingPlatform::DrawCubemap(DeviceContext&, Texture* cubemap, float x, float y, float size, float exposure,
                                    float gamma, float mip)
{
    Record("Platform::DrawCubemap",
           {Name(cubemap), Number(x), Number(y), Number(size), Number(exposure), Number(gamma), Number(mip)});
}

// Built on first use and owned by the platform, so callers must not delete it. It bypasses
// CreateEffect, so there is no creation entry, but it counts as a live Effect from then on.
Effect* RecordingPlatform::GetDebugEffect()
{
    if (!debugEffect)
        debugEffect = std::make_unique<RecordingEffect>(this, "debug", std::vector<TechniqueDesc>{{"", "radial", {"main"}}});
    return debugEffect.get();
}

// Here count is the number of vertices, not of lines or triangles as drawn, so it sets the size of
// the recorded data directly. A count of 0 or less records no bytes.
void RecordingPlatform::DrawDebugPrimitives(DeviceContext&, Topology t, DebugSpace space, const DebugVertex* vertices,
                                            int count, float width)
{
    Record("Platform::DrawDebugPrimitives",
           {std::to_string((int)t), std::to_string((int)space), std::to_string(count), Number(width)},
           Bytes(vertices, count > 0 ? (size_t)count * sizeof(DebugVertex) : 0));
}
} // namespace orvel::test
