// BaseCloudRenderer: GPU queries and point lights. The query pass and its drawing are not built yet.
#include "clouds/basecloudrenderer.h"

namespace orvel::clouds
{
using namespace orvel::crossplatform;

void BaseCloudRenderer::RenderQueries(DeviceContext&)
{
}
} // namespace orvel::clouds
