// The frame renderer's diagnostic overlays, the process-wide selection, the overlay view and the colour
// table query.
#include "clouds/render/basecloudrenderer.h"
#include "clouds/weather/baselightningrenderer.h"
#include "clouds/weather/baseweatherrenderer.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "clouds/weather/skylight.h"
#include "clouds/render/tworesframebuffer.h"
#include "clouds/weather/zenthrarenderer.h"
#include "platform/crossplatform/framebuffer.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/crossplatform/hdrrenderer.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"
#include "platform/sky/baseskyrenderer.h"
#include "platform/sky/skykeyframer.h"
#include "platform/terrain/baseterrainrenderer.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

namespace orvel::clouds
{
using namespace orvel::crossplatform;

namespace
{
// The selection the editor hands over, for the whole process.
std::set<SelectionIdentifier>& Selection()
{
    // Built on the first call, so code that runs during static initialisation elsewhere still gets
    // a constructed set.
    static std::set<SelectionIdentifier> selection;
    return selection;
}

// The light-probe panels cycle their second ball through the mips, one level every 30 calls.
int skylightCountdown = 30;
// Counts up without wrapping. ShowSkylights reduces it modulo each probe's own mip count, so
// probes with different counts can share it: 7 selects level 1 of a 3-mip probe and level 2 of a
// 5-mip one.
int skylightMip = 0;

const float kTextColour[4] = {1.0f, 0.5f, 0.0f, 1.0f};
const float kSkyTextColour[4] = {1.0f, 1.0f, 0.0f, 1.0f};
const float kTextBackground[4] = {0.0f, 0.0f, 0.0f, 0.75f};
} // namespace

// Replaces the whole set rather than adding to it, so an empty set clears the selection and
// RenderOverlays then skips RenderSelection.
void ZenthraRenderer::SetSelection(const std::set<SelectionIdentifier>& selection)
{
    Selection() = selection;
}

// The reference is to the live process-wide set: a later SetSelection changes what the holder sees
// and can invalidate its iterators, so copy the set to keep a snapshot.
const std::set<SelectionIdentifier>& ZenthraRenderer::GetSelection()
{
    return Selection();
}

// Each panel has its own switch or null check, so a missing renderer drops only the panels that
// need it. Without a weather renderer, the probes, the transparency quad, the terrain textures and
// the viewport label can still be drawn.
void ZenthraRenderer::RenderOverlays(DeviceContext& ctx, Texture* depth, float, float)
{
    if (OsdsCnt <= 0)
    {
        // Storing 0 back means that a later increment from a negative count turns the overlays on
        // at once, instead of first working its way up to zero.
        OsdsCnt = 0;
        return;
    }
    if (!renderPlatform)
        return;
    // -1 follows the view being drawn: in view 2 it gives 2, whereas an OverlayViewId of 5 gives 5
    // in whichever view is drawn.
    const int overlayView = OverlayViewId == -1 ? ctx.viewStruct.view_id : OverlayViewId;
    ProfileStage overlays(ctx, "Overlays");
    if (ShowCubemaps)
        ShowSkylights(ctx);
    BaseCloudRenderer* cloudRenderer = weatherRenderer ? weatherRenderer->GetBaseCloudRenderer() : nullptr;
    {
        ProfileStage tools(ctx, "Cloud Tools");
        if (CloudTool != 0 && cloudRenderer)
        {
            cloudRenderer->RenderShapeMasks(ctx);
            cloudRenderer->RenderCloudTool(ctx, CloudTool, cloudToolPosition, cloudToolA, cloudToolB);
        }
        // Does not depend on CloudTool, so selected storms stay circled while no tool is active.
        if (!Selection().empty())
            RenderSelection(ctx);
    }
    const Viewport vp = renderPlatform->GetViewport(ctx, 0);
    // The halves split the viewport into quadrants. At 1920 by 1080 the depth panel starts at
    // (960, 0) and the HDR panel at (960, 540), each 960 by 540, so the two do not overlap.
    const int W = vp.w, H = vp.h, halfW = W / 2, halfH = H / 2;
    if (weatherRenderer)
    {
        weatherRenderer->RenderOverlays(ctx, overlayView);
        ProfileStage other(ctx, "Other");
        {
            // The braces end the lifetime of this stage object before the second one is
            // constructed; both lie within the lifetime of the "Other" stage.
            ProfileStage first(ctx, "1");
            if (weatherRenderer->GetShowCompositing())
                RenderDepthBuffers(ctx, depth, &vp, halfW, 0, halfW, halfH);
        }
        ProfileStage second(ctx, "2");
        if (ShowHDRTextures && hdrRenderer)
            hdrRenderer->RenderDebug(ctx, halfW, halfH, halfW, halfH);
        if (ShowDiagnostics)
        {
            MixedResolutionView* view = viewManager.GetView(ctx.viewStruct.view_id);
            BaseFramebuffer* fb = view ? view->GetFramebuffer() : nullptr;
            // The query and the text use the same coordinates, (960, 540) in a 1920 by 1080
            // viewport. The framebuffer is that of the view being drawn, not the one chosen by
            // OverlayViewId.
            const Float4 texel = renderPlatform->TexelQuery(ctx, 0, halfW, halfH, fb ? fb->GetTexture() : nullptr);
            char text[128];
            std::snprintf(text, sizeof(text), "%4.4f %4.4f %4.4f", texel.x, texel.y, texel.z);
            renderPlatform->Print(ctx, halfW, halfH, text, kTextColour, kTextBackground);
        }
        if (ShowDiagnostics && cloudRenderer)
        {
            ProfileStage stage(ctx, "CloudRenderer");
            renderPlatform->Print(ctx, 5, 5, renderPlatform->GetName(), kTextColour, kTextBackground);
            cloudRenderer->RenderDebugInfo(ctx, W, H);
        }
        // This is the weather renderer's environment; the lightning overlay further down uses the
        // frame renderer's own environment member, so each is tested separately.
        Environment* env = weatherRenderer->GetEnvironment();
        if (ShowDiagnostics && env && env->skyKeyframer)
        {
            sky::SkyKeyframer* keyframer = env->skyKeyframer;
            const float t = keyframer->GetBaseSkyInterface()->GetTime();
            const sky::float4 sunlight = keyframer->GetBaseSkyInterface()->GetSunlight(t, 0.0f);
            char text[128];
            std::snprintf(text, sizeof(text), "Sunlight  %4.4f %4.4f %4.4f", sunlight.x, sunlight.y, sunlight.z);
            renderPlatform->Print(ctx, 32, 48, text, kSkyTextColour, kTextBackground);
            std::snprintf(text, sizeof(text), "Multiplier %4.4f", keyframer->GetMultiplier(t));
            renderPlatform->Print(ctx, 32, 64, text, kSkyTextColour, kTextBackground);
        }
    }
    // Covers the whole viewport after the weather panels, so it goes over them; the terrain
    // textures and the viewport label follow and are drawn on top of it.
    if (ShowTransparencyOverlay && resourceTextures[3])
        renderPlatform->DrawQuad(ctx, 0, 0, W, H, resourceTextures[3], Float4{1.0f, 1.0f, 1.0f, 1.0f}, true, 1.0f);
    if (ShowLightningOverlay && environment && environment->skyKeyframer && environment->cloudKeyframer &&
        weatherRenderer && weatherRenderer->GetLightningRenderer())
    {
        // The storm is looked up at the sky keyframer's time, which is why the overlay needs both
        // keyframers and not just the cloud one.
        const float t = environment->skyKeyframer->GetBaseSkyInterface()->GetTime();
        weatherRenderer->GetLightningRenderer()->RenderOverlay(ctx, environment->cloudKeyframer->GetStorm(t));
    }
    if (terrainRenderer)
        terrainRenderer->RenderTextures(ctx);
    char label[32];
    std::snprintf(label, sizeof(label), "Viewport %d", overlayView);
    renderPlatform->Print(ctx, 35, 35, label, kSkyTextColour, kTextBackground);
}

void ZenthraRenderer::RenderSelection(DeviceContext& ctx)
{
    Environment* env = weatherRenderer ? weatherRenderer->GetEnvironment() : nullptr;
    CloudKeyframer* keyframer = env ? env->cloudKeyframer : nullptr;
    if (!keyframer || !renderPlatform)
        return;
    const float colour[4] = {0.4f, 0.75f, 1.0f, 1.0f};
    // A normal along z lays the circles flat in the horizontal x-y plane.
    const float normal[3] = {0.0f, 0.0f, 1.0f};
    for (const SelectionIdentifier& s : Selection())
    {
        // The range is tested before the index is narrowed to int for GetStorm, so an entry for a
        // storm that does not exist is skipped and the remaining entries are still drawn.
        if (s.type != SelectionIdentifier::STORM || s.index1 < 0 || s.index1 >= keyframer->GetNumStorms())
            continue;
        const CloudKeyframer::Storm* storm = keyframer->GetStorm((int)s.index1);
        if (!storm)
            continue;
        // Storm positions and radii are kilometres.
        const float centre[3] = {storm->centreKm.x * 1000.0f, storm->centreKm.y * 1000.0f, 0.0f};
        // A storm at 2.5 km with a radius of 0.8 km gives a centre coordinate of 2500 and a radius
        // of 800. The centre's z is fixed at 0, so the circle does not show the storm's height.
        renderPlatform->DrawCircle(ctx, centre, normal, storm->radiusKm * 1000.0f, colour, true);
    }
}

void ZenthraRenderer::ShowSkylights(DeviceContext& ctx)
{
    if (!renderPlatform)
        return;
    const Viewport vp = renderPlatform->GetViewport(ctx, 0);
    const int W = vp.w, H = vp.h;
    // Counts calls, not frames, and the counter is shared by all views: with two views drawing the
    // probes each frame, the mip changes every 15 frames.
    if (--skylightCountdown <= 0)
    {
        ++skylightMip;
        skylightCountdown = 30;
    }
    // Positions in normalised screen units, kept in double so that the pixel positions come out whole.
    const double size = 0.2;
    double x = -0.7, y = 0.6;
    for (auto& [id, probe] : skylights)
    {
        Texture* texture = probe->GetCubemapTexture();
        // Leaves before the layout step at the end of the loop, so a probe without a texture takes
        // up no place on screen.
        if (!texture)
            continue;
        // At least 1, because the count is the divisor of the modulo that picks the second ball's
        // mip.
        const int mips = std::max(1, texture->GetMipCount());
        renderPlatform->DrawCubemap(ctx, texture, (float)x, (float)y, (float)size, 1.0f, 1.0f, 0.0f);
        renderPlatform->DrawCubemap(ctx, texture, (float)(x + size), (float)y, (float)size, 1.0f, 1.0f,
                                    (float)(skylightMip % mips));

        vec3 coefficients[16];
        probe->ReadCoefficients(ctx, coefficients, 16);
        // Maps -1..1 to pixels, with y turned to run downwards. The first probe at 1920 by 1080
        // gives px = 0.15 * 1920 = 288, py = 0.3 * 1080 = 324 and side = 0.2 * 1920 = 384. The
        // casts truncate, so a product just under a whole number would lose a pixel.
        const int px = (int)((x / 2.0 + 0.5) * W);
        const int py = (int)((0.5 - (y - size) / 2.0) * H);
        const int side = (int)(size * W);
        renderPlatform->DrawTexture(ctx, px, py, side, side, texture, Float4{1.0f, 1.0f, 1.0f, 1.0f}, false, 1.0f);
        int index = 0;
        // Rows hold 1, 3 and 5 entries, so nine of the sixteen coefficients are printed and index
        // equals row * row + k: row 2, k 1 is coefficient 5, at px + 120, py + 30.
        for (int row = 0; row < 3; ++row)
            for (int k = 0; k < 2 * row + 1; ++k, ++index)
            {
                char text[96];
                std::snprintf(text, sizeof(text), "%2.2f %2.2f %2.2f", coefficients[index].x, coefficients[index].y,
                              coefficients[index].z);
                renderPlatform->Print(ctx, px + 120 * k, py + 15 * row, text, kTextColour, kTextBackground);
            }
        // The first column takes y = 0.6, 0.198, -0.204 and -0.606; the next step gives -1.008, so
        // the fifth probe starts a new column.
        y -= size * 2.01;
        if (y < -1.0)
        {
            y = 0.8;
            x += 0.25;
        }
    }
}

void ZenthraRenderer::RenderDepthBuffers(DeviceContext& ctx, Texture* depth, const Viewport* viewport, int x, int y,
                                         int w, int h)
{
    if (!weatherRenderer)
        return;
    int view = OverlayViewId;
    if (view < 0 || !viewManager.GetView(ctx.viewStruct.view_id))
        view = ctx.viewStruct.view_id;
    if (TwoResFramebuffer* fb = weatherRenderer->GetFramebuffer(view))
        fb->RenderDepthBuffers(ctx, depth, viewport, x, y, w, h);
    // Uses the right half of the panel's upper half: a panel at (960, 0) of 960 by 540 gives
    // (1440, 0) and 480 by 270. It runs even when the view has no framebuffer in the lookup above.
    weatherRenderer->RenderFramebufferDepth(ctx, x + w / 2, y, w / 2, h / 2, OverlayViewId);
}

void ZenthraRenderer::OverlayViewIdChanged()
{
    if (!weatherRenderer)
        return;
    const BaseWeatherRenderer::FramebufferMap& table = weatherRenderer->GetFramebuffers();
    // An id that is still in the table is kept; only a missing one is replaced.
    if (table.count(OverlayViewId))
        return;
    // The table is unordered: walk its keys in ascending order.
    int next = 0;
    // Needed because next starts at 0, which would otherwise pass for a key already found and
    // reject every positive one.
    bool found = false;
    for (const auto& [key, fb] : table)
        if (key > OverlayViewId && (!found || key < next))
        {
            next = key;
            found = true;
        }
    // With keys 0, 3 and 7, an id of 4 becomes 7 and an id of 9 becomes 0. The fallback is 0 even
    // if the table has no such key.
    OverlayViewId = found ? next : 0;
}

void ZenthraRenderer::CycleOverlayViewId()
{
    if (!weatherRenderer)
        return;
    const BaseWeatherRenderer::FramebufferMap& table = weatherRenderer->GetFramebuffers();
    if (table.empty())
        return;
    std::vector<int> keys;
    for (const auto& [key, fb] : table)
        keys.push_back(key);
    std::sort(keys.begin(), keys.end());
    auto it = std::find(keys.begin(), keys.end(), OverlayViewId);
    // With keys 0, 3 and 7, 3 moves on to 7 and 7 wraps to 0. An id not in the table, such as 5,
    // also goes to the smallest key.
    OverlayViewId = (it == keys.end() || it + 1 == keys.end()) ? keys.front() : *(it + 1);
}

bool ZenthraRenderer::FillColourTable(unsigned keyframeId, int x, int y, int z, float* out)
{
    // The product is formed in 64 bits because large tables exceed int: 2048 * 2048 * 1024 is
    // 2^32. On any failed check, out is left unwritten.
    if ((long long)x * y * z <= 0 || !out || !environment || !environment->skyKeyframer ||
        !environment->skyKeyframer->GetKeyframeByUniqueId(keyframeId))
        return false;
    sky::BaseSkyRenderer* skyRenderer = weatherRenderer ? weatherRenderer->GetBaseSkyRenderer() : nullptr;
    if (!skyRenderer || !renderPlatform)
        return false;
    skyRenderer->GetColourTable(renderPlatform->GetImmediateContext(), keyframeId, x, y, z, out);
    return true;
}
} // namespace orvel::clouds
