// BaseCloudRenderer: the render pass of a view. Not built yet: nothing is drawn and no light pass happens.
#include "clouds/basecloudrenderer.h"

namespace orvel::clouds
{
using namespace orvel::crossplatform;

bool BaseCloudRenderer::Render(DeviceContext&, float, ZenthraRenderMode, NearFarPass, Texture*,
                               const sky::ScatteringVolume*, bool, const vec4&, const AmortizationStruct&,
                               TwoResFramebuffer*, sky::LocalFadeTextures*)
{
    return false;
}
} // namespace orvel::clouds
