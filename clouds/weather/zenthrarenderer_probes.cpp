// The frame renderer's light probes: creating and configuring them, their per-frame update and clean-up,
// copying a probe into a caller's texture, and drawing single cube-map faces for a caller.
#include "clouds/weather/baseweatherrenderer.h"
#include "clouds/weather/skylight.h"
#include "clouds/weather/zenthrarenderer.h"
#include "platform/crossplatform/framebuffer.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"

#include <algorithm>

namespace orvel::clouds
{
using namespace orvel::crossplatform;

// Finds or creates the probe for this id, then overwrites its settings on every call, so the
// latest caller's values win. The skylights map owns the probe until CleanupOldSkylight or
// DeleteSkylights deletes it.
void ZenthraRenderer::EnsureSkylight(int id, int size, int mips, PixelFormat format, const mat4* transform, int bands,
                                     int updatePeriod, float blend, float exposure, float gamma, const vec3& colour,
                                     int amortization, bool allFaces, bool allMips)
{
    if (id < 0)
        return;
    Skylight* probe = nullptr;
    auto it = skylights.find(id);
    if (it != skylights.end())
        probe = it->second;
    else
    {
        probe = new Skylight();
        skylights[id] = probe;
        skylightUses[id] = 0;
        // Runs once, for a new probe only, and before the settings below are stored, so it cannot
        // depend on the requested size or format.
        probe->RestoreDeviceObjects(renderPlatform);
    }
    probe->id = id;
    probe->pixelFormat = format;
    probe->size = size;
    probe->mips = mips;
    probe->blend = blend;
    probe->updatePeriod = updatePeriod;
    probe->amortization = amortization;
    probe->allFaces = allFaces;
    probe->allMips = allMips;
    probe->transform = transform ? *transform : IdentityMat4();
    // Each request marks the probe as used in this frame, which keeps CleanupOldSkylight from
    // counting it as old.
    probe->lastUsedFrame = frameNumber;
    probe->bands = bands;
    probe->exposure = exposure;
    probe->gamma = gamma;
    probe->colour = colour;
}

// The probe is keyed by the view id of the context, so each view has its own. False does not mean
// that coefficients is untouched: it may have been written before a later check fails.
bool ZenthraRenderer::CopySkylight(DeviceContext& ctx, Texture* target, float* coefficients, int bands,
                                   const mat4* transform, int updatePeriod, float blend, float exposure, float gamma,
                                   const vec3& colour, int amortization, bool allFaces, bool allMips)
{
    const int viewId = ctx.viewStruct.view_id;
    // Must be taken before the clamp, which turns 0 into 1 and would lose the request. A period of
    // 0 restarts with period 1, -3 gives 1 without a restart, and 25 gives 10.
    const bool restart = updatePeriod == 0;
    updatePeriod = std::clamp(updatePeriod, 1, 10);
    // Without a usable target the probe is still set up, with the fallback size, mips and format,
    // and its coefficients can be read; only the texture copy is ruled out.
    const bool targetUsable = target && target->IsValid();
    EnsureSkylight(viewId, targetUsable ? target->GetWidth() : 32, targetUsable ? target->GetMipCount() : 3,
                   targetUsable ? target->GetFormat() : RGBA_16_FLOAT, transform, bands, updatePeriod, blend, exposure,
                   gamma, colour, amortization, allFaces, allMips);
    auto it = skylights.find(viewId);
    // Reached when the view id is negative, since EnsureSkylight then creates nothing.
    if (it == skylights.end())
        return false;
    Skylight* probe = it->second;
    // Set before the validity check, so a restart also takes effect on a probe that is not yet
    // valid.
    if (restart)
        probe->nextFace = 0;
    if (!probe->valid)
        return false;

    // The first frames have no finished coefficients to read: they are given as zero.
    bool readResult = false;
    // Frames up to and including 5 take the zero fill, which writes three floats per coefficient:
    // 3 bands need room for 3 * 9 = 27 floats.
    const bool read = frameNumber > 5;
    if (read)
        readResult = probe->ReadCoefficients(ctx, reinterpret_cast<vec3*>(coefficients));
    else if (coefficients)
        std::fill(coefficients, coefficients + 3 * std::max(0, bands * bands), 0.0f);

    Texture* source = probe->GetCubemapTexture();
    // The source must have the target's width before anything is copied, so a call made while the
    // sizes differ returns false.
    if (!probe->valid || !targetUsable || !source || source->GetWidth() != target->GetWidth())
        return false;
    bool copied = false;
    {
        ProfileStage stage(ctx, "CopyTexture");
        if (renderPlatform)
            copied = renderPlatform->CopyTexture(ctx, target, source);
    }
    // Up to frame 5 the result is that of the copy; from frame 6 on it is that of the coefficient
    // read.
    return read ? readResult : copied;
}

// Only looks the probe up: it neither creates one nor refreshes lastUsedFrame, so probing alone
// does not keep a probe from being cleaned up. For an unknown id, out is not written.
bool ZenthraRenderer::ProbeSkylight(DeviceContext& ctx, int id, int a, int b, uint2 position, uint2 size, vec4* out)
{
    auto it = skylights.find(id);
    if (it == skylights.end())
        return false;
    return it->second->Probe(ctx, a, b, position, size, out);
}

void ZenthraRenderer::RenderCubemap(DeviceContext& ctx, int viewId, BaseFramebuffer* target, int face,
                                    const mat4& transform, float blend, float exposure, float gamma)
{
    CubemapFaceSettings settings;
    settings.slicesForEveryWidth = true;
    settings.framesPerIncrement = 6;
    // Any positive blend selects an amortization of 8; zero or a negative blend selects 1.
    settings.framebufferAmortization = blend > 0.0f ? 8 : 1;
    settings.endDepthPass = true;
    settings.draw = lightProbeEffect != nullptr;
    settings.mode = CUBEMAP | CLOUDS | RESERVED_4096;
    settings.colour = vec3(0.0f, 0.0f, 0.0f);
    settings.amortization = 0;
    RenderCubemapFace(ctx, weatherRenderer, viewId, target, face, transform, exposure, gamma, settings);
}

void ZenthraRenderer::UpdateSkylights(DeviceContext& ctx)
{
    if (skylights.empty())
        return;
    // The host's own probe is in use as long as it is the only one.
    if (lightProbeViewId >= 0 && skylights.size() == 1 && skylights.begin()->first == lightProbeViewId)
        skylights.begin()->second->lastUsedFrame = frameNumber;
    ProfileStage stage(ctx, "UpdateSkylights");
    for (auto& [id, probe] : skylights)
        probe->Update(ctx, weatherRenderer);
}

void ZenthraRenderer::DeleteSkylights()
{
    for (auto& [id, probe] : skylights)
        delete probe;
    // The map holds raw pointers, so it is cleared straight after the deletes; skylightUses has
    // the same keys and is emptied with it.
    skylights.clear();
    skylightUses.clear();
}

void ZenthraRenderer::RecompileSkylights()
{
    for (auto& [id, probe] : skylights)
        probe->RecompileShaders();
}

// Removes at most one probe per call, so several expired probes need several calls.
void ZenthraRenderer::CleanupOldSkylight(int maxAge)
{
    for (auto it = skylights.begin(); it != skylights.end(); ++it)
    {
        Skylight* probe = it->second;
        // Age is counted in whole update periods: 60 unused frames at period 10 give 6, which
        // exceeds a maxAge of 5, while 59 give 5 and the probe stays. The minimum of 1 avoids
        // division by zero, as EnsureSkylight stores the period unclamped.
        const int age = (frameNumber - probe->lastUsedFrame) / std::max(1, probe->updatePeriod);
        if (age > maxAge)
        {
            // The key is read from the iterator before the map entry is erased. Erasing
            // invalidates the iterator, so the loop must not continue afterwards.
            skylightUses.erase(it->first);
            delete probe;
            skylights.erase(it);
            return;
        }
    }
}

// Returns the texture of whichever probe comes first in the map, and null when there are no
// probes. Callers should expect null from an existing probe too, as ShowSkylights does.
Texture* ZenthraRenderer::GetFirstSkylightTexture() const
{
    return skylights.empty() ? nullptr : skylights.begin()->second->GetCubemapTexture();
}
} // namespace orvel::clouds
