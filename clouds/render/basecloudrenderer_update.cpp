// BaseCloudRenderer: the once-per-frame update. It brings the GPU state to the keyframer's: textures and
// constants, the interpolated 3D cloud texture blended from two keyframe textures (rebuilt only when the
// keyframer's interpolation checksum changes) or stepped by the fluid solver, its mip levels, the query
// pass, and the retirement of point lights that are no longer refreshed.
#include "clouds/render/basecloudrenderer.h"
#include "clouds/volume/basegpucloudgenerator.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"
#include "platform/sky/baseskyinterface.h"

#include <algorithm>
#include <optional>

namespace orvel::clouds
{
using namespace orvel::crossplatform;

namespace
{
// The side of a block of the 3D texture rebuilt in one frame, in fractions of the texture: 1 rebuilds the
// whole texture at once.
constexpr int kBlockStride = 1;
// A point light not refreshed for more than this many frames may be erased.
constexpr int kPointLightFrames = 7;
} // namespace

void BaseCloudRenderer::PreRenderUpdate(DeviceContext& deviceContext, float time)
{
    // 1.
    if (recompileNeeded)
        Recompile();
    // 2.
    realTime = time;
    ProfileStage stage(deviceContext, "BaseCloudRenderer::PreRenderUpdate");
    // 3.
    EnsureTexturesAreUpToDate(deviceContext);
    SetCloudConstants(cloudConstants, time);
    if (effect)
        effect->SetConstantBuffer(deviceContext, &cloudConstants);
    // 4.
    RenderCombinedCloudTexture(deviceContext);
    FillInQueries(deviceContext);
    // 5. At most one stale light a frame.
    ++frameCounter;
    for (auto it = pointLights.begin(); it != pointLights.end(); ++it)
    {
        if (it->second.lastSetFrame < frameCounter - kPointLightFrames)
        {
            pointLights.erase(it);
            break;
        }
    }
}

void BaseCloudRenderer::RenderCombinedCloudTexture(DeviceContext& deviceContext)
{
    if (!cloudKeyframer)
        return;
    const CloudKeyframe& k = cloudKeyframer->GetInterpolatedKeyframe();
    // 1.
    cloudConstants.interpolation = cloudKeyframer->GetInterpolation();
    // 2. The sky's time step; none on the first frame after a restore.
    const float t = skyInterface ? skyInterface->GetTime() : 0.0f;
    const float dt = lastSkyTime == 0.0f ? 0.0f : t - lastSkyTime;
    lastSkyTime = t;
    // 3. The fluid solver steps the texture instead of a rebuild. It writes mip 0 only: the mips follow.
    if (k.simulation > 0.0f)
    {
        if (gpuCloudGenerator && cloudTexture)
        {
            CloudSimulationParameters s;
            s.vorticityConfinement = cloudKeyframer->GetVorticityConfinement();
            s.viscosity = cloudKeyframer->GetViscosity();
            gpuCloudGenerator->SimulationStep(deviceContext, cloudKeyframer->GetGpuSimulationParameters(), cloudTexture,
                                              dt, !solverRanLastFrame, s, cloudKeyframer->GetCloudAffectors());
            // The solver writes the top level only: the levels below follow it.
            BuildCloudMips(deviceContext);
        }
        solverRanLastFrame = true;
        // What the solver wrote is no keyframe blend: the next frame without it rebuilds.
        completedChecksumValid = false;
        return;
    }
    // 4.
    solverRanLastFrame = false;
    // Without the pass nothing can be drawn, and nothing may count as drawn.
    if (!effect || !mixCloudsTechnique || !cloudTexture)
        return;
    std::optional<ProfileStage> scope;
    scope.emplace(deviceContext, "RenderCombinedCloudTexture");
    // 5.
    int d = kBlockStride;
    const size_t blocks = size_t(d) * size_t(d) * size_t(d);
    if (blockOrder.size() != blocks)
    {
        blockOrder.clear();
        for (int i = 0; i < d; ++i)
            for (int j = 0; j < d; ++j)
                for (int l = 0; l < d; ++l)
                    blockOrder.push_back(int3(i, j, l));
    }
    // 6. A complete texture stays as it is; `completedChecksumValid` says the completed checksum belongs to
    // the texture that is there (every value is some keyframer's checksum).
    const unsigned c = CombinedTextureChecksum();
    if (completedChecksumValid && c == completedChecksum)
    {
        rebuildCount = 0;
        return;
    }
    // 7. A new subdivision rebuilds the texture in one block.
    const unsigned s = cloudKeyframer->GetSubdivisionChecksum();
    if (s != subdivisionChecksum)
        d = 1;
    subdivisionChecksum = s;
    const int blockCount = d * d * d;
    // 8. The second frame of a checksum completes it (with one block).
    if (checksumInProgressValid && c == checksumInProgress)
    {
        completedChecksum = c + unsigned((blockStep + 1) % blockCount);
        completedChecksumValid = true;
        ++blockStep;
    }
    else
    {
        completedChecksum = 0;
        completedChecksumValid = false;
        blockStep = 0;
    }
    checksumInProgress = c;
    checksumInProgressValid = true;
    // 9.
    ++rebuildCount;
    CloudPerViewConstants& v = cloudPerViewConstants;
    v.amortizationScale = uint3(unsigned(d), unsigned(d), unsigned(d));
    const int3& offset = blockOrder[size_t(rebuildCount % blockCount) % blockOrder.size()];
    v.amortizationOffset = uint3(unsigned(offset.x), unsigned(offset.y), unsigned(offset.z));
    // 10.
    effect->SetConstantBuffer(deviceContext, &cloudPerViewConstants);
    effect->SetConstantBuffer(deviceContext, &cloudConstants);
    effect->SetTexture(deviceContext, cloudDensityResource, cloudTextures[textureCycleIndex % 3], -1, -1);
    effect->SetTexture(deviceContext, cloudDensity2Resource, cloudTextures[(textureCycleIndex + 1) % 3], -1, -1);
    effect->SetUnorderedAccessView(deviceContext, outputTexture3dResource, cloudTexture, -1, -1);
    effect->Apply(deviceContext, mixCloudsTechnique, 0);
    const int w = cloudTextureSize[0] / d, l = cloudTextureSize[1] / d, h = cloudTextureSize[2] / d;
    renderPlatform->DispatchCompute(deviceContext, (w + 3) / 4, (l + 3) / 4, (h + 3) / 4);
    effect->Unapply(deviceContext);
    effect->UnbindTextures(deviceContext);
    scope.reset();
    // 11. and 12.
    BuildCloudMips(deviceContext);
}

unsigned BaseCloudRenderer::CombinedTextureChecksum()
{
    unsigned c = cloudKeyframer ? cloudKeyframer->GetInterpolationChecksum() : 0u;
    if (gpuCloudGenerator)
        for (int i = 0; i < 2; ++i)
        {
            const FillState& f = gpuCloudGenerator->GetFillState((textureCycleIndex + i) % 3);
            c += f.checksum * unsigned(2 * i + 1) + unsigned(f.transfer) * unsigned(i + 1);
        }
    return c;
}

bool BaseCloudRenderer::IsCloudVolumeComplete()
{
    if (!cloudKeyframer || !cloudKeyframer->GetVisible())
        return true;
    if (gpuCloudGenerator && gpuCloudGenerator->GetEnabled())
        for (int i = 0; i < 3; ++i)
        {
            const GpuCloudsParameters p = cloudKeyframer->GetGpuCloudsParameters(i);
            const FillState& f = gpuCloudGenerator->GetFillState((textureCycleIndex + i) % 3);
            const float transfer = std::clamp((p.fillFraction - 0.75f) / 0.25f, 0.0f, 1.0f);
            const int target = p.densityGrid[0] * p.densityGrid[1] * int(float(p.densityGrid[2]) * transfer);
            if (target > 0 && (f.checksum != p.checksum || f.transfer < target))
                return false;
        }
    // A solver step or a volume with nothing to build from is as complete as it gets.
    if (cloudKeyframer->GetInterpolatedKeyframe().simulation > 0.0f || !effect || !mixCloudsTechnique || !cloudTexture)
        return true;
    return completedChecksumValid && CombinedTextureChecksum() == completedChecksum;
}

void BaseCloudRenderer::BuildCloudMips(DeviceContext& deviceContext)
{
    if (!effect || !cloudMipTechnique || !cloudTexture || !renderPlatform)
        return;
    ProfileStage scope(deviceContext, "Mips");
    // Each level from the one above it, in groups of 4 x 4 x 1 texels. A level is never thinner than one
    // texel: halving to 0 would leave the smallest levels of a flat volume unbuilt.
    const int mips = cloudTexture->GetMipCount();
    int w = cloudTexture->GetWidth(), l = cloudTexture->GetLength(), h = cloudTexture->GetDepth();
    effect->Apply(deviceContext, cloudMipTechnique, 0);
    for (int m = 1; m < mips; ++m)
    {
        effect->SetTexture(deviceContext, cloudDensityResource, cloudTexture, 0, m - 1);
        effect->SetUnorderedAccessView(deviceContext, outputTexture3dResource, cloudTexture, 0, m);
        effect->Reapply(deviceContext);
        w = w > 1 ? w / 2 : 1;
        l = l > 1 ? l / 2 : 1;
        h = h > 1 ? h / 2 : 1;
        renderPlatform->DispatchCompute(deviceContext, (w + 3) / 4, (l + 3) / 4, h);
    }
    effect->UnbindTextures(deviceContext);
    effect->Unapply(deviceContext);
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
