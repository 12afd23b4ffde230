// BaseCloudRenderer: the once-per-frame update. The rebuild of the interpolated 3D cloud texture from the
// keyframe textures, the fluid-solver step, the query pass and the retirement of point lights are not
// built yet: the update makes the textures and the per-frame constants.
#include "clouds/basecloudrenderer.h"
#include "clouds/cloudkeyframer.h"
#include "platform/crossplatform/gpuprofiler.h"

namespace orvel::clouds
{
using namespace orvel::crossplatform;

void BaseCloudRenderer::PreRenderUpdate(DeviceContext& deviceContext, float time)
{
    if (recompileNeeded)
        Recompile();
    realTime = time;
    ProfileStage stage(deviceContext, "BaseCloudRenderer::PreRenderUpdate");
    EnsureTexturesAreUpToDate(deviceContext);
    SetCloudConstants(cloudConstants, time);
    if (effect)
        effect->SetConstantBuffer(deviceContext, &cloudConstants);
    ++frameCounter;
}

void BaseCloudRenderer::EnsureTextureCycle()
{
    if (!cloudKeyframer)
        return;
    int target = cloudKeyframer->GetTextureCycle() % 3;
    if (target < 0)
        target += 3;
    while (textureCycleIndex != target)
        textureCycleIndex = (textureCycleIndex + 1) % 3;
}
} // namespace orvel::clouds
