// BaseCloudRenderer: editor overlays and debug views. Not built yet: they draw nothing.
#include "clouds/basecloudrenderer.h"

namespace orvel::clouds
{
using namespace orvel::crossplatform;

void BaseCloudRenderer::RenderDebugInfo(DeviceContext&, int, int)
{
}

const char* BaseCloudRenderer::GetDebugText() const
{
    return "";
}

void BaseCloudRenderer::RenderCrossSections(DeviceContext&, int, int, int, int)
{
}

void BaseCloudRenderer::RenderAuxiliaryTextures(DeviceContext&, int, int, int, int)
{
}
} // namespace orvel::clouds
