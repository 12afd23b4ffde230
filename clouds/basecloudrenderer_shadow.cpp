// BaseCloudRenderer: the cloud shadow record. The shadow and rain-map passes are not built yet.
#include "clouds/basecloudrenderer.h"
#include "clouds/cloudkeyframer.h"
#include "clouds/cloudrendermaths.h"
#include "platform/math/matrix4x4.h"
#include "platform/sky/baseskyinterface.h"

namespace orvel::clouds
{
using namespace orvel::crossplatform;

void BaseCloudRenderer::RenderCloudShadowTexture(DeviceContext&)
{
}

// Fills cloudShadowStruct from the interpolated keyframe and draws nothing itself. The record is
// reset first, so with no keyframer it is left at its defaults instead of keeping the values of an
// earlier call.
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
    // Clamped to 0..1, so a light below the horizon lights no rain. With D.z at 0.5 and
    // precipitation at 0.8, s.rain becomes 0.4.
    const float lit = saturate(D.z);
    // 4.
    const math::Vector3 O =
        P.GetOrigin(math::Vector3(k.offsetx, k.offsety, 0.0f), 1000.0f * k.cloudBase, 1000.0f * k.cloudWidth);
    // GetOrigin is given cloudBase and cloudWidth in metres, while the record holds km: an origin
    // x of 2500 is stored as 2.5. The matrix below still takes O in metres.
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
    // Chosen from the flag just stored, so the sampler and s.wrap cannot disagree.
    s.samplerState = s.wrap ? wrapSamplerState : clampSamplerState;
    // 10.
    s.baseHeightKm = k.cloudBase;
    s.topHeightKm = k.cloudBase + k.cloudHeight;
}
} // namespace orvel::clouds
