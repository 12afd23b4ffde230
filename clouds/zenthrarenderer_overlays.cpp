// The frame renderer's overlays and selection: RenderOverlays and the panels it draws, the process-wide
// selection, the overlay view's choice and the sky's colour table.
//
// The overlay drawing here is the switch alone: with OsdsCnt 0 or below nothing is drawn (and a negative
// count is stored back as 0); the diagnostic panels themselves are drawn by the overlay implementation that
// replaces this file's drawing bodies.
#include "clouds/zenthrarenderer.h"

#include "clouds/baseweatherrenderer.h"
#include "clouds/environment.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/sky/baseskyrenderer.h"
#include "platform/sky/skykeyframer.h"

namespace orvel::clouds
{
namespace
{
// The selection the editor hands over, for the whole process.
std::set<SelectionIdentifier> processSelection;
} // namespace

void ZenthraRenderer::SetSelection(const std::set<SelectionIdentifier>& selection)
{
    processSelection = selection;
}

const std::set<SelectionIdentifier>& ZenthraRenderer::GetSelection()
{
    return processSelection;
}

void ZenthraRenderer::RenderOverlays(orvel::crossplatform::DeviceContext&, orvel::crossplatform::Texture*, float, float)
{
    if (OsdsCnt <= 0)
    {
        OsdsCnt = 0;
        return;
    }
}

void ZenthraRenderer::RenderSelection(orvel::crossplatform::DeviceContext&) {}

void ZenthraRenderer::ShowSkylights(orvel::crossplatform::DeviceContext&) {}

void ZenthraRenderer::RenderDepthBuffers(orvel::crossplatform::DeviceContext&, orvel::crossplatform::Texture*,
                                         const orvel::crossplatform::Viewport*, int, int, int, int)
{
}

void ZenthraRenderer::OverlayViewIdChanged()
{
    if (!weatherRenderer)
        return;
    const auto& framebuffers = weatherRenderer->GetFramebuffers();
    if (framebuffers.find(OverlayViewId) != framebuffers.end())
        return;
    // The first key, in the table's own order, above the id; 0 when there is none.
    for (const auto& entry : framebuffers)
    {
        if (entry.first > OverlayViewId)
        {
            OverlayViewId = entry.first;
            return;
        }
    }
    OverlayViewId = 0;
}

void ZenthraRenderer::CycleOverlayViewId()
{
    if (!weatherRenderer)
        return;
    const auto& framebuffers = weatherRenderer->GetFramebuffers();
    if (framebuffers.empty())
        return;
    auto it = framebuffers.find(OverlayViewId);
    if (it != framebuffers.end())
        ++it;
    if (it == framebuffers.end())
        it = framebuffers.begin();
    OverlayViewId = it->first;
}

bool ZenthraRenderer::FillColourTable(unsigned keyframeId, int x, int y, int z, float* out)
{
    if (x <= 0 || y <= 0 || z <= 0 || (long long)x * y * z <= 0 || !out || !environment)
        return false;
    orvel::sky::SkyKeyframer* sky = environment->skyKeyframer;
    if (!sky || !sky->GetKeyframeByUniqueId(keyframeId))
        return false;
    if (!weatherRenderer || !weatherRenderer->GetBaseSkyRenderer() || !renderPlatform)
        return false;
    return weatherRenderer->GetBaseSkyRenderer()->GetColourTable(renderPlatform->GetImmediateContext(), keyframeId, x,
                                                                y, z, out);
}
} // namespace orvel::clouds
