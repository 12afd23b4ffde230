// The frame renderer's light probes: EnsureSkylight, CopySkylight, ProbeSkylight, RenderCubemap,
// UpdateSkylights and the probe map's share of the device life cycle and of the clean-up.
//
// These bodies keep the frame working with an empty probe map: no probe is made, so there is nothing to
// update, copy, probe, recompile, age or delete, and the weather renderer gets no sky cube map. The
// light-probe implementation replaces this file.
#include "clouds/zenthrarenderer.h"

namespace orvel::clouds
{
void ZenthraRenderer::EnsureSkylight(int, int, int, orvel::crossplatform::PixelFormat, const mat4*, int, int, float,
                                     float, float, const vec3&, int, bool, bool)
{
}

bool ZenthraRenderer::CopySkylight(orvel::crossplatform::DeviceContext&, orvel::crossplatform::Texture*, float*, int,
                                   const mat4*, int, float, float, float, const vec3&, int, bool, bool)
{
    return false;
}

bool ZenthraRenderer::ProbeSkylight(orvel::crossplatform::DeviceContext&, int, int, int, uint2, uint2, vec4*)
{
    return false;
}

void ZenthraRenderer::RenderCubemap(orvel::crossplatform::DeviceContext&, int, orvel::crossplatform::BaseFramebuffer*,
                                    int, const mat4&, float, float, float)
{
}

void ZenthraRenderer::UpdateSkylights(orvel::crossplatform::DeviceContext&) {}

void ZenthraRenderer::DeleteSkylights()
{
    // The map is always empty here (EnsureSkylight makes no probe).
    skylights.clear();
    skylightUses.clear();
}

void ZenthraRenderer::RecompileSkylights() {}

void ZenthraRenderer::CleanupOldSkylight(int) {}

orvel::crossplatform::Texture* ZenthraRenderer::GetFirstSkylightTexture() const
{
    return nullptr;
}
} // namespace orvel::clouds
