/*
 * Drives OpenGL 4.5 for the cross-platform renderer: it makes device objects, tracks what is bound
 * and issues draws, dispatches, clears and copies. RestoreDeviceObjects must succeed before draws
 * and dispatches, and Release undoes it, asking the registered DeviceObjects to give up their
 * names. A draw passes PrepareDraw, flushes pending compute writes, has the applied effect commit
 * its bindings and then issues its command. Render targets form a stack whose entries hold the
 * state to return to. `states` mirrors the last descriptions applied, which the store, restore and
 * diagnostic calls rely on.
 */
#include "platform/opengl/renderplatform.h"
#include "platform/base/runtimeerror.h"
#include "platform/opengl/buffers.h"
#include "platform/opengl/effect.h"
#include "platform/opengl/glformats.h"
#include "platform/opengl/texture.h"
#include "platform/opengl/vertexinput.h"
#include <algorithm>
#include <dlfcn.h>
#include <epoxy/egl.h>
#include <cstdint>
#include <cstring>

namespace orvel::opengl
{
using namespace crossplatform;

namespace
{
// A value outside the listed options falls through to GL_ONE. The SRC1 factors read the fragment
// shader's second colour output (dual-source blending).
GLenum GLBlendFactor(BlendOption o)
{
    switch (o)
    {
    case BLEND_ZERO:
        return GL_ZERO;
    case BLEND_ONE:
        return GL_ONE;
    case BLEND_SRC_COLOR:
        return GL_SRC_COLOR;
    case BLEND_SRC_ALPHA:
        return GL_SRC_ALPHA;
    case BLEND_INV_SRC_ALPHA:
        return GL_ONE_MINUS_SRC_ALPHA;
    case BLEND_INV_SRC_COLOR:
        return GL_ONE_MINUS_SRC_COLOR;
    case BLEND_DEST_ALPHA:
        return GL_DST_ALPHA;
    case BLEND_INV_DEST_ALPHA:
        return GL_ONE_MINUS_DST_ALPHA;
    case BLEND_DEST_COLOR:
        return GL_DST_COLOR;
    case BLEND_INV_DEST_COLOR:
        return GL_ONE_MINUS_DST_COLOR;
    case BLEND_SRC_ALPHA_SAT:
        return GL_SRC_ALPHA_SATURATE;
    case BLEND_BLEND_FACTOR:
        return GL_CONSTANT_COLOR;
    case BLEND_INV_BLEND_FACTOR:
        return GL_ONE_MINUS_CONSTANT_COLOR;
    case BLEND_SRC1_COLOR:
        return GL_SRC1_COLOR;
    case BLEND_INV_SRC1_COLOR:
        return GL_ONE_MINUS_SRC1_COLOR;
    case BLEND_SRC1_ALPHA:
        return GL_SRC1_ALPHA;
    case BLEND_INV_SRC1_ALPHA:
        return GL_ONE_MINUS_SRC1_ALPHA;
    }
    return GL_ONE;
}

// BLEND_OP_NONE would also land on GL_FUNC_ADD, but ApplyDesc turns blending off for it and does
// not ask.
GLenum GLBlendEquation(BlendOperation o)
{
    switch (o)
    {
    case BLEND_OP_SUBTRACT:
        return GL_FUNC_SUBTRACT;
    case BLEND_OP_REVERSE_SUBTRACT:
        return GL_FUNC_REVERSE_SUBTRACT;
    case BLEND_OP_MIN:
        return GL_MIN;
    case BLEND_OP_MAX:
        return GL_MAX;
    default:
        return GL_FUNC_ADD;
    }
}

GLenum GLDepthFunc(DepthComparison c)
{
    switch (c)
    {
    case DEPTH_ALWAYS:
        return GL_ALWAYS;
    case DEPTH_NEVER:
        return GL_NEVER;
    case DEPTH_LESS:
        return GL_LESS;
    case DEPTH_EQUAL:
        return GL_EQUAL;
    case DEPTH_LESS_EQUAL:
        return GL_LEQUAL;
    case DEPTH_GREATER:
        return GL_GREATER;
    case DEPTH_NOT_EQUAL:
        return GL_NOTEQUAL;
    case DEPTH_GREATER_EQUAL:
        return GL_GEQUAL;
    }
    return GL_LEQUAL;
}

GLint GLWrap(SamplerStateDesc::Wrapping w)
{
    switch (w)
    {
    case SamplerStateDesc::CLAMP:
        return GL_CLAMP_TO_EDGE;
    case SamplerStateDesc::MIRROR:
        return GL_MIRRORED_REPEAT;
    default:
        return GL_REPEAT;
    }
}

// Turns the scissor test off for its life and back on after when it was on (clears and blits obey it).
struct ScissorOff
{
    // The initialiser runs before the constructor body, so it records the state as it was before
    // the test is turned off. `states` is not touched, because the destructor puts GL back to what
    // it describes.
    GLboolean wasOn = glIsEnabled(GL_SCISSOR_TEST);
    ScissorOff()
    {
        if (wasOn)
            glDisable(GL_SCISSOR_TEST);
    }
    ~ScissorOff()
    {
        if (wasOn)
            glEnable(GL_SCISSOR_TEST);
    }
    // A copy would switch the scissor test back on at the end of its own life, while the first
    // object still needs it off.
    ScissorOff(const ScissorOff&) = delete;
    ScissorOff& operator=(const ScissorOff&) = delete;
};

// Fills target 0 alone. ApplyDesc uses that entry for all eight targets while
// IndependentBlendEnable is off.
RenderStateDesc BlendDescOf(const RTBlendDesc& rt)
{
    RenderStateDesc d;
    d.type = BLEND;
    d.blend.RenderTarget[0] = rt;
    return d;
}

RenderStateDesc DepthDescOf(bool test, bool write, DepthComparison c)
{
    RenderStateDesc d;
    d.type = DEPTH;
    d.depth = DepthStencilDesc{test, write, c};
    return d;
}

RenderStateDesc RasterDescOf(CullFaceMode cull)
{
    RenderStateDesc d;
    d.type = RASTERIZER;
    d.rasterizer = RasterizerDesc{cull, FRONTFACE_COUNTERCLOCKWISE, false};
    return d;
}
} // namespace

// ---------------------------------------------------------------------------------------------------------
DeviceObject::DeviceObject(RenderPlatform* platform) : glPlatform(platform)
{
    if (glPlatform)
        glPlatform->Register(this);
}

DeviceObject::~DeviceObject()
{
    if (glPlatform)
        glPlatform->Unregister(this);
}

// Asks whether GL names may be freed or created now. It turns false once the platform is released
// or has detached this object, and destructors then drop their names without a GL call.
bool DeviceObject::CanUseGL() const
{
    return glPlatform && glPlatform->IsRestored();
}

// ---------------------------------------------------------------------------------------------------------
SamplerState::SamplerState(const SamplerStateDesc& d, RenderPlatform* platform)
    : crossplatform::SamplerState(d), DeviceObject(platform)
{
    // A sampler is registered twice: the DeviceObject base puts it on the list that Release walks,
    // and this serial lets FindSamplerState look it up without holding a pointer.
    if (glPlatform)
        serial = glPlatform->Register(this);
}

// The GL object is made at first use, so a sampler state can be created before the context is
// ready. Without a usable context the result is 0. After ReleaseGL has zeroed the name, the next
// call builds the object again from desc.
GLuint SamplerState::GetGLSampler()
{
    if (sampler || !CanUseGL())
        return sampler;
    glCreateSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GLWrap(desc.x));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GLWrap(desc.y));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_R, GLWrap(desc.z));
    bool point = desc.filtering == SamplerStateDesc::POINT;
    // Any filtering other than POINT, anisotropic included, takes the linear filters here;
    // anisotropy is then added on top.
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, point ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, point ? GL_NEAREST : GL_LINEAR);
    // Anisotropic filtering is core from 4.6 and an extension before that, with the same enum
    // value in both.
    if (desc.filtering == SamplerStateDesc::ANISOTROPIC &&
        (epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic")))
        glSamplerParameterf(sampler, GL_TEXTURE_MAX_ANISOTROPY_EXT, 16.0f);
    // With a comparison set, sampling returns the result of testing the reference against the
    // stored depth, not the depth itself. Anything other than COMPARISON_LESS_EQUAL is treated as
    // greater-or-equal.
    if (desc.depthComparison != SamplerStateDesc::COMPARISON_NONE)
    {
        glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glSamplerParameteri(sampler, GL_TEXTURE_COMPARE_FUNC,
                            desc.depthComparison == SamplerStateDesc::COMPARISON_LESS_EQUAL ? GL_LEQUAL : GL_GEQUAL);
    }
    return sampler;
}

// The name is zeroed even when it cannot be deleted, since it means nothing in another context and
// GetGLSampler creates only when it is 0.
void SamplerState::ReleaseGL(bool glAvailable)
{
    if (sampler && glAvailable)
        glDeleteSamplers(1, &sampler);
    sampler = 0;
}

// The name has to be freed here, while the platform pointer is still set; the DeviceObject base
// destructor runs afterwards and takes the object off the platform's list.
SamplerState::~SamplerState()
{
    ReleaseGL(CanUseGL());
    if (glPlatform)
        glPlatform->Unregister(serial);
}

// ---------------------------------------------------------------------------------------------------------
namespace
{
// The current context as the window system sees it: EGL first, then GLX where a GLX library is loaded.
void* CurrentContext(int& kind)
{
    // `kind` tells the caller which system answered: 1 for EGL, 2 for GLX, 0 for neither.
    // RestoreDeviceObjects stores it, because handles of the two systems must not be compared with
    // each other.
    if (void* e = eglGetCurrentContext())
    {
        kind = 1;
        return e;
    }
    using GetCurrent = void* (*)();
    // RTLD_NOLOAD yields a handle only for a library that is already in the process, so a program
    // without GLX does not get it loaded. dlclose gives back the reference that dlopen took, and
    // the library itself stays with whoever loaded it.
    for (const char* library : {"libGLX.so.0", "libGL.so.1"})
        if (void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD))
        {
            auto get = reinterpret_cast<GetCurrent>(dlsym(handle, "glXGetCurrentContext"));
            void* c = get ? get() : nullptr;
            dlclose(handle);
            if (c)
            {
                kind = 2;
                return c;
            }
        }
    kind = 0;
    return nullptr;
}
} // namespace

RenderPlatform::RenderPlatform(base::MemoryInterface* memory) : crossplatform::RenderPlatform(memory) {}

RenderPlatform::~RenderPlatform()
{
    // Free what the platform and its objects hold while the context is there; forget it otherwise. Objects
    // that outlive the platform are detached and free only memory when they go.
    Release(restored && IsContextCurrent());
    // With glPlatform null, a surviving object fails CanUseGL and skips its Unregister, so it does
    // not reach back into the destroyed platform.
    for (DeviceObject* o : deviceObjects)
        o->glPlatform = nullptr;
    deviceObjects.clear();
    textures.clear();
    structuredBuffers.clear();
    samplers.clear();
}

// Compares the context recorded by RestoreDeviceObjects with the one current on this thread. With
// kind 0 there is no handle to compare, so the context is taken to be current.
bool RenderPlatform::IsContextCurrent() const
{
    int kind = 0;
    switch (contextKind)
    {
    case 1:
        return eglGetCurrentContext() == context;
    case 2:
        return CurrentContext(kind) == context && kind == 2;
    default:
        return true;
    }
}

void RenderPlatform::Register(DeviceObject* o)
{
    deviceObjects.insert(o);
}

void RenderPlatform::Unregister(DeviceObject* o)
{
    deviceObjects.erase(o);
}

// The result shares ownership, so a caller's program survives a later RecompileShaders or Release;
// null means that nothing is kept under the key.
std::shared_ptr<LinkedProgram> RenderPlatform::FindProgram(uint64_t key) const
{
    auto it = programs.find(key);
    return it == programs.end() ? nullptr : it->second;
}

void RenderPlatform::KeepProgram(uint64_t key, std::shared_ptr<LinkedProgram> program)
{
    programs[key] = std::move(program);
}

// Empties the cache so that later lookups miss. Programs that something else still shares stay
// alive until those holders let go.
void RenderPlatform::RecompileShaders()
{
    programs.clear();
    debugEffectFailed = false;
}

// failedApply is a plain pointer that PrepareDraw dereferences for its warning, so it must be
// cleared before the effect it names is destroyed.
void RenderPlatform::ForgetEffect(const Effect* effect)
{
    if (failedApply == effect)
        failedApply = nullptr;
}

// Binds the platform to the context that is current now, after releasing what an earlier one held,
// so it can be called again. With a version below 4.5 it returns with `restored` still false, and
// later draws and dispatches are refused.
void RenderPlatform::RestoreDeviceObjects(void*)
{
    InvalidateDeviceObjects();
    if (epoxy_gl_version() < 45)
    {
        ORVEL_WARN("The OpenGL render platform needs a current OpenGL 4.5 context (found version "
                   << epoxy_gl_version() << ")");
        return;
    }
    // The call also fills contextKind, which IsContextCurrent needs to know which system to ask.
    context = CurrentContext(contextKind);
    glCreateVertexArrays(1, &emptyVao);
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &programBinaryFormats);
    limits = DeviceLimits{};
    glGetIntegerv(GL_MAX_IMAGE_UNITS, &limits.maxImageUnits);
    glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &limits.maxTextureUnits);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &limits.maxTextureSize);
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &limits.max3DTextureSize);
    glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &limits.maxArrayLayers);
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &limits.maxCubeMapSize);
    glGetIntegerv(GL_MAX_SAMPLES, &limits.maxSamples);
    // The work group limits are indexed state, read one axis at a time.
    for (int i = 0; i < 3; ++i)
        glGetIntegeri_v(GL_MAX_COMPUTE_WORK_GROUP_COUNT, (GLuint)i, &limits.maxComputeGroups[i]);
    const char* renderer = (const char*)glGetString(GL_RENDERER);
    const char* version = (const char*)glGetString(GL_VERSION);
    driverKey = std::string(renderer ? renderer : "") + "|" + (version ? version : "");
    // Depth runs 0 to 1 in clip space, as the projections of the maths layer produce it; reversed depth
    // then keeps its precision.
    glClipControl(GL_LOWER_LEFT, GL_ZERO_TO_ONE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // The host's target: whatever is bound now.
    GLint fbo = 0, vp[4] = {};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    glGetIntegerv(GL_VIEWPORT, vp);
    host.fbo = (GLuint)fbo;
    // GL gives only the viewport, so the target's height is taken as the viewport's top edge. A
    // viewport with y 50 and height 600 gives a height of 650 and a top-left y of 0.
    // SetHostFramebuffer replaces this with the stated size.
    host.targetHeight = vp[1] + vp[3];
    host.viewport = Viewport{vp[0], host.targetHeight - vp[1] - vp[3], vp[2], vp[3], 0.0f, 1.0f};
    current = host;
    // Set before the remaining calls, once the names and limits that they may rely on exist.
    restored = true;
    ApplyViewport(current.viewport, current.targetHeight);
    // The starting states are both recorded and applied, so that the record agrees with GL from
    // the first draw. The host may have left anything set before this point.
    states = AppliedStates{BlendDescOf(RTBlendDesc{}), DepthDescOf(false, false, DEPTH_LESS_EQUAL),
                           RasterDescOf(CULL_FACE_NONE)};
    ApplyDesc(states.blend);
    ApplyDesc(states.depth);
    ApplyDesc(states.rasterizer);
}

void RenderPlatform::InvalidateDeviceObjects()
{
    if (!restored)
        return;
    // Deleting names with another context current would free that context's objects, so this
    // decides between freeing and forgetting.
    bool gl = IsContextCurrent();
    if (!gl)
        ORVEL_WARN("OpenGL render platform invalidated without its context: its objects' names are forgotten, "
                   "not freed");
    Release(gl);
}

void RenderPlatform::Release(bool gl)
{
    // Without the context, objects deleted on the way (the platform's own effects and buffers) must make no
    // GL call either: they ask IsRestored.
    if (!gl)
        restored = false;
    // Popping back to the host's framebuffer unbinds the pooled ones before they are deleted.
    // `restored` is still true on this path, so objects that ask CanUseGL can free their names.
    if (gl)
        while (!targetStack.empty())
            Pop();
    targetStack.clear();
    if (!framebufferPool.empty() && gl)
        glDeleteFramebuffers((GLsizei)framebufferPool.size(), framebufferPool.data());
    framebufferPool.clear();
    if (emptyVao && gl)
        glDeleteVertexArrays(1, &emptyVao);
    emptyVao = 0;
    // Each read may hold a fence as well as a buffer. Both are deleted with the context there, and
    // the entries go in either case.
    for (auto& [id, read] : texelReads)
    {
        if (read.fence && gl)
            glDeleteSync(read.fence);
        if (read.buffer && gl)
            glDeleteBuffers(1, &read.buffer);
    }
    texelReads.clear();
    ReleaseDebugResources(gl);
    currentLayout = nullptr;
    for (Buffer*& b : vertexBuffers)
        b = nullptr;
    indexBuffer = nullptr;
    gpuProfiler.InvalidateDeviceObjects(gl);
    // The effect is told first, so that it does not go on believing its pass is applied after the
    // platform's pointers are cleared.
    if (appliedEffect)
        appliedEffect->ForgetApplied();
    appliedEffect = nullptr;
    appliedPass = nullptr;
    failedApply = nullptr;
    if (gl)
        glUseProgram(0);
    // Every object the platform made gives up its names: textures their storage, effects their programs.
    std::vector<DeviceObject*> objects(deviceObjects.begin(), deviceObjects.end());
    // Walks a copy, so that an object leaving or joining deviceObjects during a ReleaseGL does not
    // disturb the loop.
    for (DeviceObject* o : objects)
        o->ReleaseGL(gl);
    programs.clear();
    pendingBarrier = 0;
    storedStates.clear();
    // Cleared last when the context is there, because CanUseGL depends on it during the releases
    // above.
    restored = false;
}

// Records the framebuffer that rendering goes to when no targets are pushed. The height matters as
// much as the name: ApplyViewport needs it to turn top-left coordinates into GL's.
void RenderPlatform::SetHostFramebuffer(GLuint fbo, int width, int height)
{
    host.fbo = fbo;
    host.targetHeight = height;
    host.viewport = Viewport{0, 0, width, height, 0.0f, 1.0f};
    if (targetStack.empty())
    {
        current = host;
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        ApplyViewport(current.viewport, current.targetHeight);
    }
}

// --- object registry --------------------------------------------------------------------------------------
uint64_t RenderPlatform::Register(Texture* t)
{
    // The three kinds of object draw serials from one counter that only goes up. A serial kept
    // after its object has gone therefore finds nothing, even when a new object sits at the same
    // address.
    uint64_t s = nextSerial++;
    textures[s] = t;
    return s;
}
uint64_t RenderPlatform::Register(PlatformStructuredBuffer* b)
{
    uint64_t s = nextSerial++;
    structuredBuffers[s] = b;
    return s;
}
uint64_t RenderPlatform::Register(SamplerState* sm)
{
    uint64_t s = nextSerial++;
    samplers[s] = sm;
    return s;
}
// A serial is in one map at most, so erasing it from all three removes the right entry and does
// nothing in the others.
void RenderPlatform::Unregister(uint64_t serial)
{
    textures.erase(serial);
    structuredBuffers.erase(serial);
    samplers.erase(serial);
}
Texture* RenderPlatform::FindTexture(uint64_t serial) const
{
    auto it = textures.find(serial);
    return it == textures.end() ? nullptr : it->second;
}
PlatformStructuredBuffer* RenderPlatform::FindStructuredBuffer(uint64_t serial) const
{
    auto it = structuredBuffers.find(serial);
    return it == structuredBuffers.end() ? nullptr : it->second;
}
SamplerState* RenderPlatform::FindSamplerState(uint64_t serial) const
{
    auto it = samplers.find(serial);
    return it == samplers.end() ? nullptr : it->second;
}

// --- creation ---------------------------------------------------------------------------------------------
crossplatform::Texture* RenderPlatform::CreatePlatformTexture(const char* name)
{
    return new Texture(this, name);
}

crossplatform::Effect* RenderPlatform::CreateEffect(const char* name, const std::map<std::string, std::string>& defines)
{
    if (!name || !*name)
    {
        ORVEL_WARN("CreateEffect without a name");
        return nullptr;
    }
    if (!restored)
    {
        ORVEL_WARN("Effect " << name << " asked for before RestoreDeviceObjects");
        return nullptr;
    }
    std::string file = std::string(name) + ".effect";
    std::string path = FindShaderFile(file);
    if (path.empty())
    {
        ORVEL_WARN("Effect " << name << " not found: no " << file << " on the " << shaderPaths.size()
                             << " shader search paths");
        return nullptr;
    }
    auto* e = new Effect(this, name);
    if (!e->Load(path, defines))
    {
        ORVEL_WARN("Effect " << name << " could not be built from " << path);
        delete e;
        return nullptr;
    }
    return e;
}

// Needs no context, since the GL sampler is made at first use. A null description gives the
// default one.
crossplatform::SamplerState* RenderPlatform::CreateSamplerState(const SamplerStateDesc* desc)
{
    SamplerStateDesc d = desc ? *desc : SamplerStateDesc{};
    return new SamplerState(d, this);
}

crossplatform::RenderState* RenderPlatform::CreateRenderState(const RenderStateDesc& desc)
{
    // ApplyDesc ignores other types without a word, so they are refused here, where the caller can
    // still see the mistake.
    if (desc.type != BLEND && desc.type != DEPTH && desc.type != RASTERIZER)
    {
        ORVEL_WARN("CreateRenderState: unknown state type " << (int)desc.type);
        return nullptr;
    }
    return new RenderState(desc);
}

crossplatform::PlatformConstantBuffer* RenderPlatform::CreatePlatformConstantBuffer()
{
    return new PlatformConstantBuffer(this);
}

crossplatform::PlatformStructuredBuffer* RenderPlatform::CreatePlatformStructuredBuffer()
{
    return new PlatformStructuredBuffer(this);
}

// --- effects and barriers ---------------------------------------------------------------------------------
void RenderPlatform::SetAppliedPass(Effect* effect, EffectPass* pass)
{
    appliedEffect = effect;
    appliedPass = pass;
    // A null effect leaves failedApply alone, so that PrepareDraw can still name the effect whose
    // Apply failed; only a successful apply clears it.
    if (effect)
        failedApply = nullptr;
}

// A state that the pass does not set is left as it is, so it carries over from whatever was
// applied before. Going through ApplyDesc keeps `states` true for a later StoreRenderState.
void RenderPlatform::ApplyPassStates(const EffectPass* pass)
{
    if (!pass)
        return;
    if (pass->blend)
        ApplyDesc(*pass->blend);
    if (pass->depth)
        ApplyDesc(*pass->depth);
    if (pass->rasterizer)
        ApplyDesc(*pass->rasterizer);
}

// Issues the barrier owed by earlier dispatches, if there is one. Draws, copies, clears and target
// changes call it first, so several unfenced dispatches can share one barrier. barrierCount rises
// only when a barrier is really issued.
void RenderPlatform::FlushBarriers()
{
    if (!pendingBarrier)
        return;
    glMemoryBarrier(pendingBarrier);
    pendingBarrier = 0;
    pendingProducer = nullptr;
    barrierCount++;
}

// The gate of each draw and dispatch: false means that the caller must issue nothing. It checks
// that the platform is restored, that a pass is applied and that the pass is of the right kind, so
// the callers can use appliedEffect and appliedPass without checks of their own.
bool RenderPlatform::PrepareDraw(const char* what, bool compute)
{
    if (!restored)
    {
        ORVEL_WARN(what << " before RestoreDeviceObjects");
        return false;
    }
    if (!appliedEffect || !appliedPass)
    {
        // Once for an effect whose Apply failed (that is what usually leaves nothing applied, frame after
        // frame), once for all other cases.
        bool& warned = failedApply ? failedApply->warnedNoPassApplied : warnedNoPass;
        if (!warned)
            ORVEL_WARN(what << " with no effect pass applied"
                            << (failedApply ? " (effect " + failedApply->GetName() + " failed to apply one)" : ""));
        // `warned` refers to a flag in the effect or in the platform, so setting it silences later
        // frames for that case alone.
        warned = true;
        return false;
    }
    if (appliedPass->IsCompute() != compute)
    {
        ORVEL_WARN(what << " with " << (compute ? "a graphics" : "a compute") << " pass applied ("
                        << appliedEffect->GetName() << ")");
        return false;
    }
    return true;
}

void RenderPlatform::DispatchCompute(DeviceContext&, int x, int y, int z)
{
    // Zero groups is an ordinary empty dispatch and passes silently; only a negative count is
    // reported.
    if (x <= 0 || y <= 0 || z <= 0)
    {
        if (x < 0 || y < 0 || z < 0)
            ORVEL_WARN("DispatchCompute with negative group counts " << x << ", " << y << ", " << z);
        return;
    }
    if (!PrepareDraw("DispatchCompute", true))
        return;
    // The limit holds for each axis on its own, so a dispatch can fail on one axis while its total
    // is small.
    const GLint* maxGroups = limits.maxComputeGroups;
    if (x > maxGroups[0] || y > maxGroups[1] || z > maxGroups[2])
    {
        ORVEL_WARN("DispatchCompute of " << x << " x " << y << " x " << z << " groups is beyond the limits "
                                         << maxGroups[0] << " x " << maxGroups[1] << " x " << maxGroups[2]);
        return;
    }
    EffectTechnique* technique = appliedEffect->GetAppliedTechnique();
    // Without a technique nothing has promised that the writes are disjoint, so the dispatch is
    // fenced.
    bool fence = !technique || technique->shouldFenceOutputs();
    // Writes of an earlier dispatch are visible to this one unless both belong to one technique that
    // asked not to be fenced (its dispatches write disjoint texels).
    if (pendingBarrier && !(pendingProducer == technique && !fence))
        FlushBarriers();
    appliedEffect->Commit(appliedPass);
    glDispatchCompute((GLuint)x, (GLuint)y, (GLuint)z);
    // The barrier is noted here and issued now or later. Two dispatches of one unfenced technique
    // followed by a draw cost a single barrier, issued by the draw; with fencing on, each dispatch
    // issues its own.
    pendingBarrier = GL_ALL_BARRIER_BITS;
    pendingProducer = technique;
    if (fence)
        FlushBarriers();
}

// The buffer of an indirect command when it holds `bytes` of counts at byte `offset`, else null (with a
// warning where the counts do not fit; none without a buffer).
static PlatformStructuredBuffer* IndirectArguments(crossplatform::PlatformStructuredBuffer* args, int offset,
                                                   int bytes, const char* what)
{
    // The cast assumes that the buffer was made by this platform.
    auto* buffer = static_cast<PlatformStructuredBuffer*>(args);
    if (!buffer || !buffer->GetGLBuffer())
        return nullptr;
    // Widened before multiplying, so the byte size of a large buffer does not overflow an int.
    const long long size = (long long)buffer->GetCount() * buffer->GetElementSize();
    // GL requires the offset of indirect counts to be a multiple of 4. In a buffer of 32 bytes, 16
    // bytes of counts fit at offset 16; at offset 20 they would end at 36 and are refused.
    if (offset < 0 || offset % 4 != 0 || offset + bytes > size)
    {
        ORVEL_WARN(what << " at byte " << offset << " of a buffer of " << size << " bytes");
        return nullptr;
    }
    return buffer;
}

void RenderPlatform::DispatchComputeIndirect(DeviceContext&, crossplatform::PlatformStructuredBuffer* args,
                                             int offset)
{
    // The command reads three 32-bit group counts, 12 bytes in all.
    PlatformStructuredBuffer* buffer = IndirectArguments(args, offset, 12, "DispatchComputeIndirect");
    if (!buffer || !PrepareDraw("DispatchComputeIndirect", true))
        return;
    EffectTechnique* technique = appliedEffect->GetAppliedTechnique();
    const bool fence = !technique || technique->shouldFenceOutputs();
    // The group counts were written by a shader: the command read of them must wait for it, whatever
    // technique wrote them (the group counts are not one of the dispatch's disjoint outputs).
    if (pendingBarrier)
        FlushBarriers();
    appliedEffect->Commit(appliedPass);
    glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, buffer->GetGLBuffer());
    glDispatchComputeIndirect((GLintptr)offset);
    // The indirect binding is dropped straight after use, so the buffer does not stay bound beyond
    // this dispatch.
    glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, 0);
    // The dispatch's own writes are treated as in DispatchCompute: an unfenced technique leaves
    // them pending for the next command.
    pendingBarrier = GL_ALL_BARRIER_BITS;
    pendingProducer = technique;
    if (fence)
        FlushBarriers();
}

void RenderPlatform::DrawIndirect(DeviceContext&, crossplatform::PlatformStructuredBuffer* args, int offset)
{
    // The command reads four 32-bit values, 16 bytes in all: vertex count, instance count, first
    // vertex and base instance.
    PlatformStructuredBuffer* buffer = IndirectArguments(args, offset, 16, "DrawIndirect");
    if (!buffer || !PrepareDraw("DrawIndirect", false))
        return;
    // The counts were written by a shader: the command read of them waits for it, as a draw's own reads do.
    FlushBarriers();
    appliedEffect->Commit(appliedPass);
    glBindVertexArray(PrepareVertexInput());
    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, buffer->GetGLBuffer());
    // While an indirect buffer is bound, GL takes the pointer argument as a byte offset into that
    // buffer.
    glDrawArraysIndirect(topology, reinterpret_cast<const void*>((GLintptr)offset));
    glBindBuffer(GL_DRAW_INDIRECT_BUFFER, 0);
}

void RenderPlatform::DrawQuad(DeviceContext&)
{
    if (!PrepareDraw("DrawQuad", false))
        return;
    FlushBarriers();
    appliedEffect->Commit(appliedPass);
    // A core profile refuses to draw without a vertex array, so an empty one is bound. No
    // attributes are read: the vertex shader must work out the four strip corners from the vertex
    // index.
    glBindVertexArray(emptyVao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

// Draws into a rectangle given relative to the current viewport: with the viewport at x 100, a
// quad at x 10 starts at 110. The viewport is put back whether or not the quad was drawn, and the
// depth range is kept.
void RenderPlatform::DrawQuad(DeviceContext& ctx, int x, int y, int w, int h, crossplatform::Effect* effect,
                              EffectTechnique* technique, int pass)
{
    if (!effect || !technique || w <= 0 || h <= 0)
        return;
    Viewport saved = current.viewport;
    Viewport rect{saved.x + x, saved.y + y, w, h, saved.znear, saved.zfar};
    ApplyViewport(rect, current.targetHeight);
    effect->Apply(ctx, technique, pass);
    // Checks that the effect really is the applied one after Apply. If it is not, there is nothing
    // to draw with or to unapply.
    if (appliedEffect == static_cast<Effect*>(effect))
    {
        DrawQuad(ctx);
        effect->Unapply(ctx);
    }
    ApplyViewport(saved, current.targetHeight);
}

// Uses the topology and vertex input set earlier. An empty count returns before PrepareDraw, so it
// gives no warning about a missing pass.
void RenderPlatform::Draw(DeviceContext&, int vertexCount, int startVertex)
{
    if (vertexCount <= 0)
        return;
    if (!PrepareDraw("Draw", false))
        return;
    FlushBarriers();
    appliedEffect->Commit(appliedPass);
    glBindVertexArray(PrepareVertexInput());
    // A negative start is raised to 0 and the count is left as it was.
    glDrawArrays(topology, std::max(startVertex, 0), vertexCount);
}

// --- vertex input -----------------------------------------------------------------------------------------
crossplatform::Buffer* RenderPlatform::CreateBuffer()
{
    return new Buffer(this);
}

crossplatform::Layout* RenderPlatform::CreateLayout(int num, const LayoutDesc* desc)
{
    if (!restored)
        ORVEL_WARN("Input layout made before RestoreDeviceObjects: it draws nothing");
    return new Layout(this, num, desc);
}

void RenderPlatform::SetLayout(DeviceContext&, crossplatform::Layout* layout)
{
    currentLayout = static_cast<Layout*>(layout);
}

// Only records the pointers; PrepareVertexInput attaches them at the draw. A null array clears the
// slots in the range. A slot out of range is skipped with a warning and the rest are still set,
// and a null layout keeps the current one.
void RenderPlatform::SetVertexBuffers(DeviceContext& ctx, int slot, int num, crossplatform::Buffer* const* buffers,
                                      const crossplatform::Layout* layout)
{
    for (int i = 0; i < num; ++i)
    {
        int s = slot + i;
        if (s < 0 || s >= kVertexSlots)
        {
            ORVEL_WARN("SetVertexBuffers: slot " << s << " is outside 0 to " << kVertexSlots - 1);
            continue;
        }
        auto* b = buffers ? static_cast<Buffer*>(buffers[i]) : nullptr;
        // The type is compared only for a buffer that is valid now. One without storage yet is
        // accepted, and its validity is checked again at each draw.
        if (b && b->GetType() != BufferType::VERTEX && b->IsValid())
        {
            ORVEL_WARN("SetVertexBuffers: an index buffer bound as vertex buffer " << s);
            b = nullptr;
        }
        vertexBuffers[s] = b;
    }
    if (layout)
        SetLayout(ctx, const_cast<crossplatform::Layout*>(layout));
}

// Records the buffer for DrawIndexed. A valid buffer of the wrong type is replaced by null, so the
// next indexed draw is refused instead of reading vertices as indices.
void RenderPlatform::SetIndexBuffer(DeviceContext&, crossplatform::Buffer* buffer)
{
    auto* b = static_cast<Buffer*>(buffer);
    if (b && b->GetType() != BufferType::INDEX && b->IsValid())
    {
        ORVEL_WARN("SetIndexBuffer: a vertex buffer bound as index buffer");
        b = nullptr;
    }
    indexBuffer = b;
}

// The slots hold plain pointers that later draws dereference, so a buffer must be taken out of
// them before it is destroyed. One buffer may sit in several slots, hence the whole loop.
void RenderPlatform::Forget(const Buffer* buffer)
{
    for (Buffer*& b : vertexBuffers)
        if (b == buffer)
            b = nullptr;
    if (indexBuffer == buffer)
        indexBuffer = nullptr;
}

void RenderPlatform::Forget(const Layout* layout)
{
    if (currentLayout == layout)
        currentLayout = nullptr;
}

// Returns the vertex array to draw with. If the layout is missing or unusable, or a slot that one
// of its elements reads has no valid buffer, the result is the empty array, and the draw goes
// ahead without vertex attributes.
GLuint RenderPlatform::PrepareVertexInput()
{
    if (!currentLayout || !currentLayout->IsValid() || !currentLayout->GetGLVertexArray())
        return emptyVao;
    const auto& elements = currentLayout->GetElements();
    for (const LayoutElement& e : elements)
    {
        Buffer* b = vertexBuffers[e.inputSlot];
        if (!b || !b->IsValid())
            return emptyVao;
    }
    GLuint vao = currentLayout->GetGLVertexArray();
    // The vertex array belongs to the layout and remembers the buffers of its last draw, so the
    // current ones are attached again each time.
    for (int slot = 0; slot < kVertexSlots; ++slot)
    {
        Buffer* b = vertexBuffers[slot];
        if (b && b->IsValid())
            glVertexArrayVertexBuffer(vao, (GLuint)slot, b->GetGLBuffer(), 0, b->GetStride());
    }
    return vao;
}

void RenderPlatform::DrawIndexed(DeviceContext&, int count, int startIndex, int baseVertex)
{
    if (count <= 0)
        return;
    if (!indexBuffer || !indexBuffer->IsValid())
    {
        // The flag is static, so the warning comes once per process and not once per platform.
        static bool warned = false;
        if (!warned)
            ORVEL_WARN("DrawIndexed with no index buffer");
        warned = true;
        return;
    }
    // The sum is made in 64 bits so that it cannot overflow. Six indices from 6 end at 12, so a
    // buffer of 10 is refused before GL reads past its end.
    if (startIndex < 0 || (long long)startIndex + count > indexBuffer->GetCount())
    {
        ORVEL_WARN("DrawIndexed of indices " << startIndex << " to " << (long long)startIndex + count
                                             << " is past the " << indexBuffer->GetCount()
                                             << " indices of the index buffer");
        return;
    }
    if (!PrepareDraw("DrawIndexed", false))
        return;
    FlushBarriers();
    appliedEffect->Commit(appliedPass);
    GLuint vao = PrepareVertexInput();
    // The index buffer binding is part of the vertex array, so it goes on the array picked for
    // this draw, which may be the empty one.
    glVertexArrayElementBuffer(vao, indexBuffer->GetGLBuffer());
    glBindVertexArray(vao);
    const int stride = indexBuffer->GetStride();
    // GL wants a byte offset here: index 6 with a stride of 2 is byte 12. The multiplication is
    // done in pointer width to avoid overflow.
    glDrawElementsBaseVertex(topology, count, stride == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                             reinterpret_cast<const void*>((intptr_t)startIndex * stride), baseVertex);
}

// The choice stays in force for later Draw, DrawIndexed and DrawIndirect calls. DrawQuad does not
// use it, as its four vertices are a strip.
void RenderPlatform::SetTopology(DeviceContext&, Topology t)
{
    switch (t)
    {
    case Topology::POINTLIST:
        topology = GL_POINTS;
        break;
    case Topology::LINELIST:
        topology = GL_LINES;
        break;
    case Topology::LINESTRIP:
        topology = GL_LINE_STRIP;
        break;
    case Topology::TRIANGLESTRIP:
        topology = GL_TRIANGLE_STRIP;
        break;
    case Topology::TRIANGLELIST:
    default:
        topology = GL_TRIANGLES;
        break;
    }
}

// Clears one layer or mip, or all of them where the argument is negative. `colour` is read
// according to the format: depth formats take x as the depth, integer formats take the components
// converted to integers, and the others take them as floats.
void RenderPlatform::ClearTexture(DeviceContext&, crossplatform::Texture* t, const Float4& colour, int layer, int mip)
{
    if (!t || !t->IsValid())
        return;
    auto* gt = static_cast<Texture*>(t);
    FlushBarriers();
    GLFormatInfo gl = GetGLFormat(t->GetFormat());
    // This path attaches level 0 and returns, so `layer` and `mip` play no part in it.
    if (gt->GetGLTarget() == GL_TEXTURE_2D_MULTISAMPLE)
    {
        // Multisampled storage has no clear entry point: clear it as an attachment, all of it whatever the
        // scissor test says.
        ScissorOff scissorOff;
        GLuint fbo = 0;
        glCreateFramebuffers(1, &fbo);
        const float c[4] = {colour.x, colour.y, colour.z, colour.w};
        if (IsDepthFormat(t->GetFormat()))
        {
            glNamedFramebufferTexture(fbo, gl.format == GL_DEPTH_STENCIL ? GL_DEPTH_STENCIL_ATTACHMENT
                                                                         : GL_DEPTH_ATTACHMENT,
                                      gt->GetGLTexture(), 0);
            // Framebuffer clears obey the depth write mask. It is opened for the clear and put
            // back, which keeps GL in step with `states.depth`.
            GLboolean mask;
            glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
            glDepthMask(GL_TRUE);
            glClearNamedFramebufferfv(fbo, GL_DEPTH, 0, &colour.x);
            glDepthMask(mask);
        }
        else
        {
            glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, gt->GetGLTexture(), 0);
            glNamedFramebufferDrawBuffer(fbo, GL_COLOR_ATTACHMENT0);
            // The colour write mask limits the clear in the same way: with a mask of red alone,
            // the other channels would keep their old contents.
            GLboolean masks[4];
            glGetBooleani_v(GL_COLOR_WRITEMASK, 0, masks);
            glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearNamedFramebufferfv(fbo, GL_COLOR, 0, c);
            glColorMaski(0, masks[0], masks[1], masks[2], masks[3]);
        }
        glDeleteFramebuffers(1, &fbo);
        return;
    }
    // A negative mip becomes the full range. A mip past the end returns without clearing, and the
    // loop's bound keeps the last level inside the chain.
    int firstMip = mip < 0 ? 0 : mip, lastMip = mip < 0 ? t->GetMipCount() - 1 : mip;
    if (firstMip >= t->GetMipCount())
        return;
    for (int level = firstMip; level <= std::min(lastMip, t->GetMipCount() - 1); ++level)
    {
        // Each level halves the size and stops at 1: a width of 10 is 2 at level 2 and 1 at level
        // 4.
        int w = std::max(1, t->GetWidth() >> level), h = std::max(1, t->GetLength() >> level);
        // The slices of a 3D texture halve with each level, while array layers are the same number
        // at every level.
        int layers = t->GetDimension() == TextureDimension::TEXTURE_3D ? std::max(1, t->GetDepth() >> level)
                                                                       : t->GetLayerCount();
        int z0 = 0, d = layers;
        if (layer >= 0)
        {
            // A slice can exist at one level and not at the next. In a 3D texture 8 deep, slice 5
            // is cleared at level 0, and level 1, with 4 slices, is skipped.
            if (layer >= layers)
                continue;
            z0 = layer;
            d = 1;
        }
        if (IsDepthFormat(t->GetFormat()))
        {
            if (gl.format == GL_DEPTH_STENCIL)
            {
                // Matches the client layout of GL_FLOAT_32_UNSIGNED_INT_24_8_REV: a float depth,
                // then a word with the stencil in its low 8 bits.
                struct
                {
                    float depth;
                    GLuint stencil;
                } v{colour.x, 0};
                // The depth is scaled to 24 bits and moved above the 8 stencil bits, which stay 0:
                // a depth of 1 gives 0xFFFFFF00. It is clamped first, as a larger value would not
                // fit in the 24 bits.
                GLuint packed = (GLuint)(std::clamp(colour.x, 0.0f, 1.0f) * 16777215.0f) << 8;
                if (t->GetFormat() == D_24_UNORM_S_8_UINT)
                    glClearTexSubImage(gt->GetGLTexture(), level, 0, 0, z0, w, h, d, GL_DEPTH_STENCIL,
                                       GL_UNSIGNED_INT_24_8, &packed);
                else
                    glClearTexSubImage(gt->GetGLTexture(), level, 0, 0, z0, w, h, d, GL_DEPTH_STENCIL,
                                       GL_FLOAT_32_UNSIGNED_INT_24_8_REV, &v);
            }
            else
                glClearTexSubImage(gt->GetGLTexture(), level, 0, 0, z0, w, h, d, GL_DEPTH_COMPONENT, GL_FLOAT,
                                   &colour.x);
        }
        else if (IsIntegerFormat(t->GetFormat()))
        {
            // GL needs integer client data to clear an integer format, so the colour is converted
            // to the matching signedness. The conversion drops the fraction: 2.7 becomes 2.
            if (IsSignedFormat(t->GetFormat()))
            {
                const GLint c[4] = {(GLint)colour.x, (GLint)colour.y, (GLint)colour.z, (GLint)colour.w};
                glClearTexSubImage(gt->GetGLTexture(), level, 0, 0, z0, w, h, d, GL_RGBA_INTEGER, GL_INT, c);
            }
            else
            {
                // Converting a negative float to an unsigned integer is undefined in C++, so
                // negatives become 0 first.
                const GLuint c[4] = {(GLuint)std::max(colour.x, 0.0f), (GLuint)std::max(colour.y, 0.0f),
                                     (GLuint)std::max(colour.z, 0.0f), (GLuint)std::max(colour.w, 0.0f)};
                glClearTexSubImage(gt->GetGLTexture(), level, 0, 0, z0, w, h, d, GL_RGBA_INTEGER, GL_UNSIGNED_INT,
                                   c);
            }
        }
        else
        {
            const float c[4] = {colour.x, colour.y, colour.z, colour.w};
            glClearTexSubImage(gt->GetGLTexture(), level, 0, 0, z0, w, h, d, GL_RGBA, GL_FLOAT, c);
        }
    }
}

// Copies raw texels without converting them, which is why colour formats need only the same byte
// size and not the same meaning. A failed check gives false and leaves the destination as it was.
bool RenderPlatform::CopyTexture(DeviceContext&, crossplatform::Texture* destination, crossplatform::Texture* source)
{
    if (!destination || !source || !destination->IsValid() || !source->IsValid())
        return false;
    auto* d = static_cast<Texture*>(destination);
    auto* s = static_cast<Texture*>(source);
    if (d->GetWidth() != s->GetWidth() || d->GetLength() != s->GetLength() ||
        GetByteSize(d->GetFormat()) != GetByteSize(s->GetFormat()) || d->GetSampleCount() != s->GetSampleCount() ||
        // Depth texels copy only into the same depth format (a copy between depth and colour storage, or
        // between two depth formats, is not a byte copy on the GPU).
        ((IsDepthFormat(d->GetFormat()) || IsDepthFormat(s->GetFormat())) &&
         CanonicalPixelFormat(d->GetFormat()) != CanonicalPixelFormat(s->GetFormat())))
    {
        ORVEL_WARN("CopyTexture: " << s->GetName() << " and " << d->GetName() << " differ in size or format");
        return false;
    }
    FlushBarriers();
    // Only the levels that both textures have are copied: from 5 mips into 3, the first 3 are.
    int mips = std::min(d->GetMipCount(), s->GetMipCount());
    for (int level = 0; level < mips; ++level)
    {
        int w = std::max(1, s->GetWidth() >> level), h = std::max(1, s->GetLength() >> level);
        // For a 3D source the smaller depth is shrunk with the level; otherwise the smaller layer
        // count is used at every level.
        int depth = s->GetDimension() == TextureDimension::TEXTURE_3D
                        ? std::max(1, std::min(s->GetDepth(), d->GetDepth()) >> level)
                        : std::min(s->GetLayerCount(), d->GetLayerCount());
        glCopyImageSubData(s->GetGLTexture(), s->GetGLTarget(), level, 0, 0, 0, d->GetGLTexture(), d->GetGLTarget(),
                           level, 0, 0, 0, w, h, depth);
    }
    return true;
}

// Resolves by attaching level 0 of both textures to two temporary framebuffers and blitting
// between them. A single-sampled source is accepted too, and the blit is then a plain copy.
bool RenderPlatform::ResolveTexture(DeviceContext&, crossplatform::Texture* destination, crossplatform::Texture* source)
{
    if (!destination || !source || !destination->IsValid() || !source->IsValid())
        return false;
    auto* d = static_cast<Texture*>(destination);
    auto* s = static_cast<Texture*>(source);
    bool depth = IsDepthFormat(s->GetFormat());
    if (d->GetWidth() != s->GetWidth() || d->GetLength() != s->GetLength() || d->GetSampleCount() != 0 ||
        depth != IsDepthFormat(d->GetFormat()) || d->GetGLTarget() != GL_TEXTURE_2D ||
        (s->GetGLTarget() != GL_TEXTURE_2D_MULTISAMPLE && s->GetGLTarget() != GL_TEXTURE_2D))
    {
        ORVEL_WARN("ResolveTexture: " << s->GetName() << " cannot be resolved into " << d->GetName());
        return false;
    }
    FlushBarriers();
    GLuint fbos[2] = {};
    glCreateFramebuffers(2, fbos);
    // A format that carries stencil must be attached at the combined point. Each side is worked
    // out on its own, since the two formats are checked only for both being depth or both being
    // colour.
    GLenum attachment = depth ? (GetGLFormat(s->GetFormat()).format == GL_DEPTH_STENCIL ? GL_DEPTH_STENCIL_ATTACHMENT
                                                                                        : GL_DEPTH_ATTACHMENT)
                              : GL_COLOR_ATTACHMENT0;
    GLenum dAttachment = depth ? (GetGLFormat(d->GetFormat()).format == GL_DEPTH_STENCIL ? GL_DEPTH_STENCIL_ATTACHMENT
                                                                                         : GL_DEPTH_ATTACHMENT)
                               : GL_COLOR_ATTACHMENT0;
    glNamedFramebufferTexture(fbos[0], attachment, s->GetGLTexture(), 0);
    glNamedFramebufferTexture(fbos[1], dAttachment, d->GetGLTexture(), 0);
    if (!depth)
    {
        glNamedFramebufferReadBuffer(fbos[0], GL_COLOR_ATTACHMENT0);
        glNamedFramebufferDrawBuffer(fbos[1], GL_COLOR_ATTACHMENT0);
    }
    bool ok = glCheckNamedFramebufferStatus(fbos[0], GL_READ_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE &&
              glCheckNamedFramebufferStatus(fbos[1], GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    ScissorOff scissorOff; // the whole texture, whatever the scissor test says
    // The rectangles have equal size, as multisampled blits require, and depth blits allow no
    // filter but GL_NEAREST. For a depth-stencil format only the depth is transferred.
    if (ok)
        glBlitNamedFramebuffer(fbos[0], fbos[1], 0, 0, s->GetWidth(), s->GetLength(), 0, 0, d->GetWidth(),
                               d->GetLength(), depth ? GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT, GL_NEAREST);
    else
        ORVEL_WARN("ResolveTexture: " << s->GetName() << " and " << d->GetName() << " cannot be attached");
    glDeleteFramebuffers(2, fbos);
    return ok;
}

// --- render targets ---------------------------------------------------------------------------------------
GLuint RenderPlatform::FramebufferForDepth(size_t depth)
{
    // Each nesting level has a framebuffer of its own, so filling one for an inner activation does
    // not disturb the attachments of the outer target, which Pop will bind again. The pool grows
    // to the deepest level reached and is kept for reuse.
    while (framebufferPool.size() <= depth)
    {
        GLuint fbo = 0;
        glCreateFramebuffers(1, &fbo);
        framebufferPool.push_back(fbo);
    }
    return framebufferPool[depth];
}

// Sets viewport 0 from a top-left rectangle and records it in `current`. GL counts from the
// bottom, so y is flipped: in a target 100 high, a viewport at y 10 with height 20 starts at GL y
// 70. The right targetHeight is therefore needed on every call.
void RenderPlatform::ApplyViewport(const Viewport& vp, int targetHeight)
{
    current.viewport = vp;
    glViewportIndexedf(0, (float)vp.x, (float)(targetHeight - vp.y - vp.h), (float)vp.w, (float)vp.h);
    glDepthRangeIndexed(0, vp.znear, vp.zfar);
    // The scissor rectangle is the viewport's: a pass that turns the scissor test on clips to its viewport.
    glScissorIndexed(0, vp.x, targetHeight - vp.y - vp.h, std::max(vp.w, 0), std::max(vp.h, 0));
}

void RenderPlatform::Push(const void* owner, DeviceContext&, int num, const TargetView* targets, const TargetView* depth)
{
    if (!restored)
    {
        ORVEL_WARN("Render targets activated before RestoreDeviceObjects");
        return;
    }
    // A failed activation pushes the current target again, so that the deactivation that matches it
    // removes that entry and not the caller's own target: activations and deactivations stay balanced.
    auto pushUnchanged = [&] {
        TargetState saved = current;
        saved.owner = owner;
        targetStack.push_back(saved);
    };
    // There are eight colour slots here and in the framebuffer setup below, so further targets are
    // ignored.
    num = std::clamp(num, 0, 8);
    // The first view with storage, colour before depth, decides the size of the viewport further
    // down.
    const TargetView* first = nullptr;
    for (int i = 0; i < num && !first; ++i)
        if (targets[i].texture && targets[i].texture->IsValid())
            first = &targets[i];
    if (!first && depth && depth->texture && depth->texture->IsValid())
        first = depth;
    if (!first)
    {
        ORVEL_WARN("Render targets activated with no texture that has storage");
        pushUnchanged();
        return;
    }
    // The textures may have pending compute writes, which must land before they are drawn to.
    FlushBarriers();
    GLuint fbo = FramebufferForDepth(targetStack.size());
    GLenum drawBuffers[8];
    // All eight slots are written each time, because the pooled framebuffer still has the
    // attachments of its last use.
    for (int i = 0; i < 8; ++i)
    {
        const TargetView* v = i < num ? &targets[i] : nullptr;
        auto* t = v ? static_cast<Texture*>(v->texture) : nullptr;
        GLenum attachment = GL_COLOR_ATTACHMENT0 + i;
        if (t && t->IsValid() && v->mip < t->GetMipCount())
        {
            // A negative layer on an array, cube or 3D texture attaches all its layers, and the
            // shader picks one for each primitive. A plain 2D texture has no layers to choose
            // from, so it also takes the whole-texture call.
            bool layered = v->layer < 0 && t->GetGLTarget() != GL_TEXTURE_2D && t->GetGLTarget() != GL_TEXTURE_2D_MULTISAMPLE;
            if (layered || t->GetGLTarget() == GL_TEXTURE_2D || t->GetGLTarget() == GL_TEXTURE_2D_MULTISAMPLE)
                glNamedFramebufferTexture(fbo, attachment, t->GetGLTexture(), std::max(v->mip, 0));
            else
                glNamedFramebufferTextureLayer(fbo, attachment, t->GetGLTexture(), std::max(v->mip, 0), v->layer);
            drawBuffers[i] = attachment;
        }
        else
        {
            glNamedFramebufferTexture(fbo, attachment, 0, 0);
            drawBuffers[i] = GL_NONE;
        }
    }
    glNamedFramebufferDrawBuffers(fbo, 8, drawBuffers);
    // Both points are cleared separately, since the last use may have attached a combined
    // depth-stencil texture and this one may have no depth, or depth without stencil.
    glNamedFramebufferTexture(fbo, GL_DEPTH_ATTACHMENT, 0, 0);
    glNamedFramebufferTexture(fbo, GL_STENCIL_ATTACHMENT, 0, 0);
    if (depth && depth->texture && depth->texture->IsValid())
    {
        auto* t = static_cast<Texture*>(depth->texture);
        GLenum attachment = GetGLFormat(t->GetFormat()).format == GL_DEPTH_STENCIL ? GL_DEPTH_STENCIL_ATTACHMENT
                                                                                   : GL_DEPTH_ATTACHMENT;
        if (depth->layer < 0 || t->GetGLTarget() == GL_TEXTURE_2D || t->GetGLTarget() == GL_TEXTURE_2D_MULTISAMPLE)
            glNamedFramebufferTexture(fbo, attachment, t->GetGLTexture(), std::max(depth->mip, 0));
        else
            glNamedFramebufferTextureLayer(fbo, attachment, t->GetGLTexture(), std::max(depth->mip, 0), depth->layer);
    }
    GLenum status = glCheckNamedFramebufferStatus(fbo, GL_DRAW_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
    {
        ORVEL_WARN("Render targets cannot be combined (" << first->texture->GetName() << "): framebuffer status 0x"
                                                         << std::hex << status << std::dec);
        pushUnchanged();
        return;
    }
    // The entry stores the state before this activation, together with the owner of the new one.
    // That is what lets DeactivateRenderTargetOf recognise its own activation at the top of the
    // stack.
    TargetState saved = current;
    saved.owner = owner;
    targetStack.push_back(saved);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // The viewport covers the attached mip, not the base level: mip 1 of a 1024 by 512 texture
    // gives 512 by 256.
    int mip = std::max(first->mip, 0);
    int w = std::max(1, first->texture->GetWidth() >> mip), h = std::max(1, first->texture->GetLength() >> mip);
    current.fbo = fbo;
    current.targetHeight = h;
    current.owner = owner;
    ApplyViewport(Viewport{0, 0, w, h, 0.0f, 1.0f}, h);
}

// Goes back to the framebuffer, height and viewport from before the matching Push, so viewport
// changes made while the target was active are lost. Pending compute writes are flushed before the
// switch.
void RenderPlatform::Pop()
{
    if (targetStack.empty())
        return;
    FlushBarriers();
    TargetState previous = targetStack.back();
    targetStack.pop_back();
    current = previous;
    glBindFramebuffer(GL_FRAMEBUFFER, previous.fbo);
    ApplyViewport(previous.viewport, previous.targetHeight);
    if (!targetStack.empty())
        current.owner = nullptr;
}

void RenderPlatform::ActivateRenderTargets(DeviceContext& ctx, int num, const TargetView* targets,
                                           const TargetView* depth)
{
    Push(nullptr, ctx, num, targets, depth);
}

void RenderPlatform::ActivateRenderTargetsFor(const void* owner, DeviceContext& ctx, int num, const TargetView* targets,
                                              const TargetView* depth)
{
    Push(owner, ctx, num, targets, depth);
}

// Takes off the top entry whoever owns it. An extra call warns once per process and changes
// nothing.
void RenderPlatform::DeactivateRenderTargets(DeviceContext&)
{
    if (targetStack.empty())
    {
        static bool warned = false;
        if (!warned)
            ORVEL_WARN("DeactivateRenderTargets with no render target active");
        warned = true;
        return;
    }
    Pop();
}

// Pops only when the top activation belongs to this owner, so an object cannot remove a target
// that was activated over its own. False tells the caller that nothing changed.
bool RenderPlatform::DeactivateRenderTargetOf(const void* owner, DeviceContext&)
{
    if (targetStack.empty() || targetStack.back().owner != owner)
        return false;
    Pop();
    return true;
}

// Viewport 0 comes from the tracked state without asking GL. The others are read from GL and
// flipped back to top-left coordinates: y 70 with height 20 in a target 100 high gives 10.
Viewport RenderPlatform::GetViewport(DeviceContext&, int index)
{
    if (index != 0)
    {
        GLfloat vp[4] = {};
        glGetFloati_v(GL_VIEWPORT, (GLuint)index, vp);
        return Viewport{(int)vp[0], current.targetHeight - (int)vp[1] - (int)vp[3], (int)vp[2], (int)vp[3]};
    }
    return current.viewport;
}

void RenderPlatform::SetViewports(DeviceContext&, int num, const Viewport* vps)
{
    if (num <= 0 || !vps)
        return;
    ApplyViewport(vps[0], current.targetHeight);
    // Only viewport 0 is kept in `current`; the rest go straight to GL with the same flip and a
    // scissor rectangle of their own.
    for (int i = 1; i < num; ++i)
    {
        glViewportIndexedf((GLuint)i, (float)vps[i].x, (float)(current.targetHeight - vps[i].y - vps[i].h),
                           (float)vps[i].w, (float)vps[i].h);
        glDepthRangeIndexed((GLuint)i, vps[i].znear, vps[i].zfar);
        glScissorIndexed((GLuint)i, vps[i].x, current.targetHeight - vps[i].y - vps[i].h, std::max(vps[i].w, 0),
                         std::max(vps[i].h, 0));
    }
}

// --- states -----------------------------------------------------------------------------------------------
void RenderPlatform::ApplyDesc(const RenderStateDesc& d)
{
    // Each branch records the description before applying it, so `states` holds the latest of each
    // kind. Code that changes these GL states by other means must put them back, or the comparison
    // in ApplyDescIfChanged goes wrong.
    switch (d.type)
    {
    case BLEND:
    {
        states.blend = d;
        if (d.blend.AlphaToCoverageEnable)
            glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        else
            glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        for (GLuint i = 0; i < 8; ++i)
        {
            // Without independent blending the entry of target 0 serves all eight, so the targets
            // cannot keep settings from an earlier state.
            const RTBlendDesc& rt = d.blend.IndependentBlendEnable ? d.blend.RenderTarget[i] : d.blend.RenderTarget[0];
            if (rt.blendOperation == BLEND_OP_NONE)
                glDisablei(GL_BLEND, i);
            else
            {
                glEnablei(GL_BLEND, i);
                // An alpha operation of BLEND_OP_NONE means that alpha follows the colour
                // operation. The alpha factors are still its own.
                BlendOperation alphaOp = rt.blendOperationAlpha == BLEND_OP_NONE ? rt.blendOperation
                                                                                : rt.blendOperationAlpha;
                glBlendEquationSeparatei(i, GLBlendEquation(rt.blendOperation), GLBlendEquation(alphaOp));
                glBlendFuncSeparatei(i, GLBlendFactor(rt.SrcBlend), GLBlendFactor(rt.DestBlend),
                                     GLBlendFactor(rt.SrcBlendAlpha), GLBlendFactor(rt.DestBlendAlpha));
            }
            // Bits 0 to 3 enable red, green, blue and alpha: 15 writes everything, 7 leaves alpha
            // alone. The mask applies with blending off as well.
            uint8_t m = rt.RenderTargetWriteMask;
            glColorMaski(i, (m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
        }
        break;
    }
    case DEPTH:
        states.depth = d;
        // GL writes depth only while the depth test is enabled. Writing without testing therefore
        // turns the test on with GL_ALWAYS, which passes every fragment.
        if (d.depth.test || d.depth.write)
        {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(d.depth.test ? GLDepthFunc(d.depth.comparison) : GL_ALWAYS);
        }
        else
            glDisable(GL_DEPTH_TEST);
        glDepthMask(d.depth.write ? GL_TRUE : GL_FALSE);
        break;
    case RASTERIZER:
        states.rasterizer = d;
        if (d.rasterizer.cullFaceMode == CULL_FACE_NONE)
            glDisable(GL_CULL_FACE);
        else
        {
            glEnable(GL_CULL_FACE);
            glCullFace(d.rasterizer.cullFaceMode == CULL_FACE_FRONT  ? GL_FRONT
                       : d.rasterizer.cullFaceMode == CULL_FACE_BACK ? GL_BACK
                                                                      : GL_FRONT_AND_BACK);
        }
        glFrontFace(d.rasterizer.frontFace == FRONTFACE_CLOCKWISE ? GL_CW : GL_CCW);
        // The rectangle used is the one that ApplyViewport and SetViewports keep equal to the
        // viewport.
        if (d.rasterizer.viewportScissor)
            glEnable(GL_SCISSOR_TEST);
        else
            glDisable(GL_SCISSOR_TEST);
        break;
    default:
        break;
    }
}

void RenderPlatform::ApplyDescIfChanged(const RenderStateDesc& d)
{
    const RenderStateDesc* now = d.type == BLEND ? &states.blend : d.type == DEPTH ? &states.depth
                                 : d.type == RASTERIZER                        ? &states.rasterizer
                                                                               : nullptr;
    // Equal bytes mean the same state, so the GL calls can be skipped; a mismatch that is only in
    // padding costs no more than a repeated apply. The comparison is with what was last applied
    // through ApplyDesc, not with GL itself.
    if (now && std::memcmp(now, &d, sizeof(RenderStateDesc)) == 0)
        return;
    ApplyDesc(d);
}

// Saves what a diagnostic drawing will change and sets plain states for it: no depth test, no
// culling, and alpha or opaque blending. The result must be handed to EndDiagnostic, with the
// render target the same at both calls, because the viewport is put back against the current
// target's height.
RenderPlatform::DiagnosticState RenderPlatform::BeginDiagnostic(bool blend)
{
    FlushBarriers();
    DiagnosticState s;
    glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertexArray);
    s.depthClamp = glIsEnabled(GL_DEPTH_CLAMP);
    s.states = states;
    s.viewport = current.viewport;
    // The descriptions are built once and kept, so ApplyDescIfChanged compares against the same
    // bytes on every call.
    static const RenderStateDesc alpha = BlendDescOf(
        RTBlendDesc{BLEND_OP_ADD, BLEND_OP_ADD, BLEND_SRC_ALPHA, BLEND_INV_SRC_ALPHA, BLEND_ONE, BLEND_INV_SRC_ALPHA, 15});
    static const RenderStateDesc opaque = BlendDescOf(RTBlendDesc{});
    static const RenderStateDesc noDepth = DepthDescOf(false, false, DEPTH_ALWAYS);
    static const RenderStateDesc noCulling = RasterDescOf(CULL_FACE_NONE);
    ApplyDescIfChanged(blend ? alpha : opaque);
    ApplyDescIfChanged(noDepth);
    ApplyDescIfChanged(noCulling);
    // Directions drawn at infinity and lines beyond the far plane are kept, not clipped in depth.
    if (!s.depthClamp)
        glEnable(GL_DEPTH_CLAMP);
    return s;
}

// Undoes BeginDiagnostic, touching only the states that differ now.
void RenderPlatform::EndDiagnostic(const DiagnosticState& s)
{
    ApplyDescIfChanged(s.states.blend);
    ApplyDescIfChanged(s.states.depth);
    ApplyDescIfChanged(s.states.rasterizer);
    if (!s.depthClamp)
        glDisable(GL_DEPTH_CLAMP);
    const Viewport& v = current.viewport;
    if (v.x != s.viewport.x || v.y != s.viewport.y || v.w != s.viewport.w || v.h != s.viewport.h ||
        v.znear != s.viewport.znear || v.zfar != s.viewport.zfar)
        ApplyViewport(s.viewport, current.targetHeight);
    // The caller's pass gets its program and bindings back.
    if (appliedEffect && appliedPass)
    {
        // Commit runs again because the diagnostic drawing may have replaced the buffers and
        // textures that the pass had bound.
        glUseProgram(appliedPass->GetProgram());
        appliedEffect->Commit(appliedPass);
    }
    else
        glUseProgram((GLuint)s.program);
    glBindVertexArray((GLuint)s.vertexArray);
}

void RenderPlatform::SetRenderState(DeviceContext&, const crossplatform::RenderState* s)
{
    if (s)
        ApplyDesc(s->GetDesc());
}

// Each case sets one kind of state, blending, depth or rasteriser, and leaves the other two as
// they were, so a caller combines calls to get a full set.
void RenderPlatform::SetStandardRenderState(DeviceContext&, StandardRenderState s)
{
    switch (s)
    {
    case STANDARD_OPAQUE_BLENDING:
        ApplyDesc(BlendDescOf(RTBlendDesc{}));
        break;
    case STANDARD_ALPHA_BLENDING:
        // Alpha is accumulated instead of being scaled by itself: a source alpha of 0.5 over a
        // stored 0.5 gives 0.5 + 0.5 * 0.5 = 0.75.
        ApplyDesc(BlendDescOf(RTBlendDesc{BLEND_OP_ADD, BLEND_OP_ADD, BLEND_SRC_ALPHA, BLEND_INV_SRC_ALPHA, BLEND_ONE,
                                          BLEND_INV_SRC_ALPHA, 15}));
        break;
    case STANDARD_ADDITIVE_BLENDING:
        ApplyDesc(BlendDescOf(RTBlendDesc{BLEND_OP_ADD, BLEND_OP_ADD, BLEND_ONE, BLEND_ONE, BLEND_ONE, BLEND_ONE, 15}));
        break;
    case STANDARD_DOUBLE_SIDED:
        ApplyDesc(RasterDescOf(CULL_FACE_NONE));
        break;
    case STANDARD_DEPTH_DISABLE:
        // With test and write both off, ApplyDesc disables the depth test altogether, so the
        // comparison named here has no effect.
        ApplyDesc(DepthDescOf(false, false, DEPTH_ALWAYS));
        break;
    case STANDARD_DEPTH_GREATER_EQUAL:
        ApplyDesc(DepthDescOf(true, true, DEPTH_GREATER_EQUAL));
        break;
    case STANDARD_DEPTH_LESS_EQUAL:
        ApplyDesc(DepthDescOf(true, true, DEPTH_LESS_EQUAL));
        break;
    case STANDARD_DEPTH_GREATER_EQUAL_READ_ONLY:
        // The read-only variants test against the stored depth but leave it unchanged.
        ApplyDesc(DepthDescOf(true, false, DEPTH_GREATER_EQUAL));
        break;
    case STANDARD_DEPTH_LESS_EQUAL_READ_ONLY:
        ApplyDesc(DepthDescOf(true, false, DEPTH_LESS_EQUAL));
        break;
    case STANDARD_FRONT_FACE_CULLING:
        ApplyDesc(RasterDescOf(CULL_FACE_FRONT));
        break;
    case STANDARD_BACK_FACE_CULLING:
        ApplyDesc(RasterDescOf(CULL_FACE_BACK));
        break;
    default:
        ORVEL_WARN("Unknown standard render state " << (int)s);
        break;
    }
}

// Pushes blend, depth and rasteriser states as one entry, so calls may nest. The viewport,
// topology and render targets are not part of it.
void RenderPlatform::StoreRenderState(DeviceContext&)
{
    storedStates.push_back(states);
}

void RenderPlatform::RestoreRenderState(DeviceContext&)
{
    if (storedStates.empty())
    {
        ORVEL_WARN("RestoreRenderState without a StoreRenderState");
        return;
    }
    AppliedStates s = storedStates.back();
    storedStates.pop_back();
    // All three are applied without comparing, which also repairs GL state that was changed behind
    // the platform's back since the store.
    ApplyDesc(s.blend);
    ApplyDesc(s.depth);
    ApplyDesc(s.rasterizer);
}
} // namespace orvel::opengl
