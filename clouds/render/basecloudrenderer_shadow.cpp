// BaseCloudRenderer: what the rest of the frame reads of the clouds besides the clouds themselves: the
// cloud shadow on the ground, the rain map of where precipitation falls, the record that carries both with
// the transform to sample them, and the copy of the cloud volume for an export.
#include "clouds/render/basecloudrenderer.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/render/cloudrendermaths.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"
#include "platform/math/matrix4x4.h"
#include "platform/sky/baseskyinterface.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace orvel::clouds
{
using namespace orvel::crossplatform;

void BaseCloudRenderer::RenderCloudShadowTexture(DeviceContext& deviceContext)
{
    if (!cloudKeyframer)
        return;
    // 1.
    std::optional<ProfileStage> scope;
    scope.emplace(deviceContext, "RenderCloudShadow");
    const CloudKeyframe& k = cloudKeyframer->GetInterpolatedKeyframe();
    const int h = cloudKeyframer->GetCloudGridInterface()->GetGridHeight();
    // 2. The cloud thickness over which rain falls, as a fraction of the layer's height: the threshold
    // and a cell and a half.
    const float threshold = cloudKeyframer->GetPrecipitationThresholdKm();
    cloudConstants.rainThreshold = threshold != 0.0f ? 1.5f / float(h) + threshold / k.cloudHeight : 0.0f;
    cloudConstants.precipitation = k.precipitation;
    SamplerState* sampler = cloudKeyframer->GetCloudProperties().GetWrap() ? wrapSamplerState : clampSamplerState;
    // 3.
    if (effect)
    {
        effect->UnbindTextures(deviceContext);
        effect->SetConstantBuffer(deviceContext, &cloudConstants);
        effect->SetTexture(deviceContext, cloudDensityResource, cloudTexture, -1, -1);
    }
    // 4.
    const math::Vector3& cam = deviceContext.viewStruct.cam_pos;
    SetCloudShadowPerViewConstants(cloudPerViewConstants, vec3(cam.x, cam.y, cam.z));
    if (effect)
        effect->SetConstantBuffer(deviceContext, &cloudPerViewConstants);
    // 5. The shadow, once the texture has been sized; not again while nothing it is drawn from has changed
    // (the interpolated texture, the layer's record, the technique and the sampler).
    EffectTechnique* shadow = UseAltCloudShadows ? altCloudShadowTechnique : cloudShadowTechnique;
    std::vector<uint64_t> shadowInputs = CloudShadowInputs(shadow, sampler);
    const bool shadowUnchanged = !shadowInputs.empty() && shadowInputs == cloudShadowInputs;
    if (effect && shadow && renderPlatform && shadowTexture && shadowTexture->IsValid() && !shadowUnchanged)
    {
        // The layer repeats across its sides, or is clear beyond them, as the queries see it.
        effect->SetSamplerState(deviceContext, cloudSamplerStateResource, sampler);
        effect->Apply(deviceContext, shadow, 0);
        shadowTexture->ActivateRenderTarget(deviceContext, -1, 0);
        renderPlatform->DrawQuad(deviceContext);
        shadowTexture->DeactivateRenderTarget(deviceContext);
        effect->SetTexture(deviceContext, cloudDensityResource, nullptr);
        effect->Unapply(deviceContext);
        cloudShadowInputs = std::move(shadowInputs);
    }
    // 6.
    scope.reset();
    scope.emplace(deviceContext, "Rain Map");
    // 7. Every frame with rain and the first one without, which leaves the map showing none; but not again
    // while nothing it is drawn from has changed (the same picture: drawing it costs a frame a millisecond
    // on a software rasteriser).
    std::vector<uint64_t> inputs = RainMapInputs(sampler == wrapSamplerState);
    const bool unchanged = !inputs.empty() && inputs == rainMapInputs;
    if ((k.precipitation > 0.0f || lastRain != 0.0f) && !unchanged && effect && rainMapTechnique && renderPlatform &&
        rainMapTexture && rainMapTexture->IsValid())
    {
        effect->SetTexture(deviceContext, cloudDensityResource, cloudTexture, -1, -1);
        effect->Apply(deviceContext, rainMapTechnique, 0);
        rainMapTexture->ActivateRenderTarget(deviceContext, -1, 0);
        renderPlatform->DrawQuad(deviceContext);
        rainMapTexture->DeactivateRenderTarget(deviceContext);
        effect->UnbindTextures(deviceContext);
        effect->Unapply(deviceContext);
        lastRain = k.precipitation;
        rainMapInputs = std::move(inputs);
    }
    // 8.
}

std::vector<uint64_t> BaseCloudRenderer::InterpolatedTextureInputs(const Texture* target) const
{
    // The interpolated texture holds what it held at the last render only while it stands complete and no
    // rebuild or solver step wrote it this frame (a new or resized texture starts incomplete).
    if (!completedChecksumValid || rebuildCount != 0 || solverRanLastFrame || !cloudTexture || !target)
        return {};
    std::vector<uint64_t> v = {reinterpret_cast<uintptr_t>(cloudTexture), reinterpret_cast<uintptr_t>(target),
                               completedChecksum};
    for (int n : {cloudTexture->GetWidth(), cloudTexture->GetLength(), cloudTexture->GetDepth(), target->GetWidth(),
                  target->GetLength()})
        v.push_back(static_cast<uint64_t>(static_cast<uint32_t>(n)));
    return v;
}

std::vector<uint64_t> BaseCloudRenderer::CloudShadowInputs(const EffectTechnique* technique,
                                                           const SamplerState* sampler) const
{
    std::vector<uint64_t> v = InterpolatedTextureInputs(shadowTexture);
    if (v.empty())
        return v;
    v.push_back(reinterpret_cast<uintptr_t>(technique));
    v.push_back(reinterpret_cast<uintptr_t>(sampler));
    // Every byte of the layer's record, whatever the shader reads of it. The shadow reads nothing of the
    // per-view record, whose amortization offsets change every frame.
    const auto* p = reinterpret_cast<const unsigned char*>(static_cast<const CloudConstants*>(&cloudConstants));
    for (size_t i = 0; i < sizeof(CloudConstants); i += sizeof(uint64_t))
    {
        uint64_t word = 0;
        std::memcpy(&word, p + i, std::min(sizeof(uint64_t), sizeof(CloudConstants) - i));
        v.push_back(word);
    }
    return v;
}

std::vector<uint64_t> BaseCloudRenderer::RainMapInputs(bool wrap) const
{
    std::vector<uint64_t> v = InterpolatedTextureInputs(rainMapTexture);
    if (v.empty())
        return v;
    v.push_back(wrap ? 1u : 0u);
    const CloudConstants& c = cloudConstants;
    for (float f : {c.inverseScales.x, c.inverseScales.y, c.inverseScales.z, c.cloudOriginKm.x, c.cloudOriginKm.y,
                    c.cloudOriginKm.z, c.precipitation, c.rainThreshold, c.rainEdge, c.rainCentreKm.x,
                    c.rainCentreKm.y, c.rainCentreKm.z, c.rainRadiusKm})
    {
        uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof(bits));
        v.push_back(bits);
    }
    return v;
}

void BaseCloudRenderer::MakeCloudShadowTexture(vec3)
{
    // 1.
    cloudShadowStruct = CloudShadowStruct();
    if (!cloudKeyframer)
        return;
    CloudShadowStruct& s = cloudShadowStruct;
    const CloudKeyframe& k = cloudKeyframer->GetInterpolatedKeyframe();
    CloudProperties& P = cloudKeyframer->GetCloudProperties();
    // 2.
    s.cloudiness = k.cloudiness;
    const float r = cloudKeyframer->GetCloudShadowRange();
    // 3. The light's elevation decides how much of the rain it lights.
    const sky::float4 D =
        skyInterface ? skyInterface->GetDirectionToLight(skyInterface->GetTime(), k.cloudBase) : sky::float4();
    const float lit = saturate(D.z);
    // 4.
    const math::Vector3 O =
        P.GetOrigin(math::Vector3(k.offsetx, k.offsety, 0.0f), 1000.0f * k.cloudBase, 1000.0f * k.cloudWidth);
    s.origin = vec3(O.x, O.y, O.z) * 0.001f;
    // 5.
    s.extent = vec3(400.0f, 400.0f, 400.0f);
    // 6. World metres to the box's (u, v, w).
    math::Matrix4x4 M = math::Matrix4x4::ObliqueToCartesianTransform(
        2, math::Vector3(0.0f, 0.0f, 1.0f), math::Vector3(0.0f, 1.0f, 0.0f), O,
        math::Vector3(1000.0f * k.cloudWidth, 1000.0f * k.cloudWidth, 1000.0f * k.cloudHeight));
    M.Transpose();
    s.shadowMatrix = M.Inverse().Data();
    // 7.
    s.shadowRange = r * 1000.0f;
    s.rain = k.precipitation * lit;
    s.godrayStrength = k.godrayStrength;
    // 8.
    s.cloudShadowTexture = shadowTexture;
    s.cloudTexture = cloudTexture;
    s.rainMapTexture = rainMapTexture;
    // 9.
    s.wrap = P.GetWrap();
    s.samplerState = s.wrap ? wrapSamplerState : clampSamplerState;
    // 10.
    s.baseHeightKm = k.cloudBase;
    s.topHeightKm = k.cloudBase + k.cloudHeight;
}

void BaseCloudRenderer::ExportCloudVolume(unsigned char* destination)
{
    if (!destination || !cloudKeyframer)
        return;
    int x = 0, y = 0, z = 0;
    cloudKeyframer->GetCloudGridInterface()->GetGrid(x, y, z);
    const size_t bytes = size_t(x) * size_t(y) * size_t(z) * 4u;
    // The texture follows a change of grid only at the next size check, and an external texture never: a
    // copy of grid-size texels from a texture of another size would read past it or mix up the cells.
    Texture* t = cloudTexture;
    const bool fits = t && t->IsValid() && renderPlatform && t->GetWidth() == x && t->GetLength() == y &&
                      t->GetDepth() == z && GetByteSize(t->GetFormat()) == 4u;
    if (!fits)
    {
        ORVEL_WARN("ExportCloudVolume: the cloud texture is "
                   << (t && t->IsValid() ? std::to_string(t->GetWidth()) + " x " + std::to_string(t->GetLength()) +
                                               " x " + std::to_string(t->GetDepth())
                                         : std::string("not made"))
                   << ", not the grid's " << x << " x " << y << " x " << z << "; the volume is exported empty");
        std::memset(destination, 0, bytes);
        return;
    }
    if (!t->CopyToMemory(renderPlatform->GetImmediateContext(), destination, 0, x * y * z))
    {
        ORVEL_WARN("ExportCloudVolume: the cloud texture could not be read; the volume is exported empty");
        std::memset(destination, 0, bytes);
    }
}
} // namespace orvel::clouds
