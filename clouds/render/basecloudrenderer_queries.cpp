// BaseCloudRenderer: GPU queries of the interpolated cloud volume at points and along lines, the point
// lights of the light passes, the debug drawing of the queries, and the renderer's copy assignment.
//
// Queries are answered a frame or two late and the CPU never waits: a query registered in frame N is
// uploaded and dispatched in frame N + 1 and read back in frame N + 2 (FillInQueries reads the copy of the
// previous dispatch before it dispatches again). Results belong to the queries by their order of id.
#include "clouds/render/basecloudrenderer.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"
#include "platform/sky/baseskyinterface.h"

#include <cmath>
#include <map>

namespace orvel::clouds
{
using namespace orvel::crossplatform;

namespace
{
// The line query from a camera towards the sun is registered under the view id plus this.
constexpr int kSunOcclusionQueryOffset = 25296;
// How far towards the sun the occlusion query looks, km.
constexpr float kSunOcclusionDistanceKm = 100.0f;

// Copies result k of a read-back over the k-th query in id order and keeps it as that id's result; a null
// read-back (no copy has arrived yet) leaves everything as it was.
template <class Result>
void StoreResults(const Result* readBack, std::map<int, Result>& inputs, std::map<int, Result>& results)
{
    if (!readBack)
        return;
    int k = 0;
    for (auto& [id, q] : inputs)
    {
        q = readBack[k++];
        q.valid = 1;
        results[id] = q;
    }
}

vec4 Lerp(const vec4& a, const vec4& b, float t)
{
    return vec4(a.x * (1.0f - t) + b.x * t, a.y * (1.0f - t) + b.y * t, a.z * (1.0f - t) + b.z * t,
                a.w * (1.0f - t) + b.w * t);
}
} // namespace

BaseCloudRenderer& BaseCloudRenderer::operator=(const BaseCloudRenderer& other)
{
    if (cloudKeyframer && other.cloudKeyframer && cloudKeyframer != other.cloudKeyframer)
        *cloudKeyframer = *other.cloudKeyframer;
    return *this;
}

VolumeQueryResult BaseCloudRenderer::GetPointQuery(int id, vec3 posKm)
{
    const VolumeQueryResult result = GetPointQuery(id);
    VolumeQueryResult& input = pointQueryInputs[id];
    input.pos = vec4(posKm.x, posKm.y, posKm.z, 1.0f);
    input.valid = 0;
    return result;
}

VolumeQueryResult BaseCloudRenderer::GetPointQuery(int id)
{
    auto it = pointQueryResults.find(id);
    return it == pointQueryResults.end() ? VolumeQueryResult() : it->second;
}

LineQueryResult BaseCloudRenderer::GetLineQuery(int id, vec3 startKm, vec3 endKm)
{
    auto it = lineQueryResults.find(id);
    const LineQueryResult result = it == lineQueryResults.end() ? LineQueryResult() : it->second;
    LineQueryResult& input = lineQueryInputs[id];
    input.pos1 = vec4(startKm.x, startKm.y, startKm.z, 1.0f);
    input.pos2 = vec4(endKm.x, endKm.y, endKm.z, 1.0f);
    input.valid = 0;
    return result;
}

float BaseCloudRenderer::GetSunOcclusion(DeviceContext& deviceContext, math::Vector3 cameraPos)
{
    if (!skyInterface)
        return 0.0f;
    ProfileStage stage(deviceContext, "BaseCloudRenderer::GetSunOcclusion");
    const vec3 start = vec3(cameraPos.x, cameraPos.y, cameraPos.z) * 0.001f;
    const sky::float4 sun = skyInterface->GetDirectionToSun();
    const vec3 end = start + vec3(sun.x, sun.y, sun.z) * kSunOcclusionDistanceKm;
    const LineQueryResult r =
        GetLineQuery(deviceContext.viewStruct.view_id + kSunOcclusionQueryOffset, start, end);
    // Until a result has come back (the first frames of a view, and after the device objects were
    // invalidated) nothing is known to stand in the way: no occlusion, rather than a dark sun.
    if (!r.valid)
        return 0.0f;
    return 1.0f - r.visibility;
}

void BaseCloudRenderer::SetPointLight(int id, vec3 position, float radius, float maxRadius, vec3 irradiance)
{
    PointLight& light = pointLights[id];
    light.position = position;
    light.radius = radius;
    light.maxRadius = maxRadius;
    light.irradiance = irradiance;
    light.lastSetFrame = frameCounter;
}

void BaseCloudRenderer::FillInQueries(DeviceContext& deviceContext)
{
    ProfileStage stage(deviceContext, "FillInQueries");
    if (!renderPlatform)
        return;
    const int P = int(pointQueryInputs.size());
    const int L = int(lineQueryInputs.size());
    SamplerState* sampler =
        cloudKeyframer && cloudKeyframer->GetCloudProperties().GetWrap() ? wrapSamplerState : clampSamplerState;
    // 1. The inputs: the point positions, then each line's two ends.
    const int inputs = P + 2 * L;
    if (queryInputBuffer.GetCount() < inputs)
    {
        queryInputBuffer.InvalidateDeviceObjects();
        queryInputBuffer.RestoreDeviceObjects(renderPlatform, inputs, false, true);
    }
    // 2.
    if (P + L > 0)
    {
        if (vec4* in = queryInputBuffer.GetBuffer(deviceContext))
        {
            for (const auto& [id, q] : pointQueryInputs)
                *in++ = q.pos;
            for (const auto& [id, q] : lineQueryInputs)
            {
                *in++ = q.pos1;
                *in++ = q.pos2;
            }
        }
    }
    // 3.
    if (volumeQueryBuffer.GetCount() < P)
    {
        volumeQueryBuffer.InvalidateDeviceObjects();
        volumeQueryBuffer.RestoreDeviceObjects(renderPlatform, P, true, true);
    }
    if (lineQueryBuffer.GetCount() < L)
    {
        lineQueryBuffer.InvalidateDeviceObjects();
        lineQueryBuffer.RestoreDeviceObjects(renderPlatform, L, true, true);
    }
    // 4. Results of the previous dispatch, k-th to the k-th query in id order.
    if (P > 0)
    {
        ProfileStage read(deviceContext, "get Volume Queries");
        const VolumeQueryResult* r = volumeQueryBuffer.MapReadBuffer(deviceContext);
        if (effect)
            effect->SetSamplerState(deviceContext, cloudSamplerStateResource, sampler);
        StoreResults(r, pointQueryInputs, pointQueryResults);
        volumeQueryBuffer.UnmapReadBuffer(deviceContext);
    }
    // 5.
    if (L > 0)
    {
        ProfileStage read(deviceContext, "get Line Queries");
        const LineQueryResult* r = lineQueryBuffer.MapReadBuffer(deviceContext);
        StoreResults(r, lineQueryInputs, lineQueryResults);
        lineQueryBuffer.UnmapReadBuffer(deviceContext);
    }
    // 6. One group per point query.
    if (P > 0 && effect && pointQueriesTechnique)
    {
        ProfileStage dispatch(deviceContext, "set volumeQueries");
        cloudPerViewConstants.queryStart = 0;
        effect->SetConstantBuffer(deviceContext, &cloudPerViewConstants);
        effect->SetConstantBuffer(deviceContext, &cloudConstants);
        effect->SetTexture(deviceContext, cloudDensityResource, cloudTexture);
        effect->SetTexture(deviceContext, rainMapTextureResource, rainMapTexture);
        queryInputBuffer.Apply(deviceContext, effect, "queryInputs");
        volumeQueryBuffer.ApplyForWriting(deviceContext, effect, "volumeQueries");
        effect->Apply(deviceContext, pointQueriesTechnique, 0);
        renderPlatform->DispatchCompute(deviceContext, P, 1, 1);
        effect->UnbindTextures(deviceContext);
        effect->Unapply(deviceContext);
        volumeQueryBuffer.CopyToReadBuffer(deviceContext);
    }
    cloudPerViewConstants.queryStart = P;
    // 7. One group per line query; its ends follow the points in the inputs.
    if (L > 0 && effect && lineQueriesTechnique)
    {
        ProfileStage dispatch(deviceContext, "set Line Queries");
        effect->SetConstantBuffer(deviceContext, &cloudPerViewConstants);
        effect->SetConstantBuffer(deviceContext, &cloudConstants);
        effect->SetTexture(deviceContext, cloudDensityResource, cloudTexture);
        effect->SetTexture(deviceContext, rainMapTextureResource, rainMapTexture);
        effect->SetSamplerState(deviceContext, cloudSamplerStateResource, sampler);
        queryInputBuffer.Apply(deviceContext, effect, "queryInputs");
        lineQueryBuffer.ApplyForWriting(deviceContext, effect, "lineQueryResults");
        effect->Apply(deviceContext, lineQueriesTechnique, 0);
        renderPlatform->DispatchCompute(deviceContext, L, 1, 1);
        effect->UnbindTextures(deviceContext);
        effect->Unapply(deviceContext);
        lineQueryBuffer.CopyToReadBuffer(deviceContext);
    }
}

void BaseCloudRenderer::RenderQueries(DeviceContext& deviceContext)
{
    RenderPlatform* platform = deviceContext.renderPlatform ? deviceContext.renderPlatform : renderPlatform;
    if (!platform)
        return;
    const vec4 green(0.5f, 1.0f, 0.5f, 0.5f);
    const vec4 red(1.0f, 0.5f, 0.5f, 0.5f);
    const math::Vector3& cam = deviceContext.viewStruct.cam_pos;
    const vec3 C(cam.x, cam.y, cam.z);
    constexpr float kCircleRadians = 0.0174533f;
    // 1. Points: a dot towards each, green in clear air, red in full cloud.
    for (const auto& [id, q] : pointQueryInputs)
    {
        const vec4 colour = Lerp(green, red, q.density);
        const vec3 d = vec3(q.pos.x, q.pos.y, q.pos.z) * 1000.0f - C;
        platform->DrawCircle(deviceContext, &d.x, kCircleRadians, &colour.x, true);
    }
    // 2. Lines: the segment, its ends (the far one filled as far as light passes), and the distance mark.
    for (const auto& [id, q] : lineQueryInputs)
    {
        vec4 c = Lerp(green, red, q.density);
        const vec3 a = vec3(q.pos1.x, q.pos1.y, q.pos1.z) * 1000.0f;
        const vec3 b = vec3(q.pos2.x, q.pos2.y, q.pos2.z) * 1000.0f;
        platform->DrawLine(deviceContext, &a.x, &b.x, &c.x, 2.0f);
        const vec3 toA = a - C, toB = b - C;
        platform->DrawCircle(deviceContext, &toA.x, kCircleRadians, &c.x, true);
        platform->DrawCircle(deviceContext, &toB.x, kCircleRadians, &c.x, false);
        c.w = q.visibility;
        platform->DrawCircle(deviceContext, &toB.x, kCircleRadians, &c.x, true);
        c.w = 0.5f;
        platform->DrawLine(deviceContext, &a.x, &b.x, &c.x, 2.0f);
        // A line of no length has no direction to mark a distance along.
        const float len = length(b - a);
        if (len > 0.0f)
        {
            const vec3 m = a + (b - a) * (q.distanceKm * 1000.0f / len);
            c.w = 1.0f;
            platform->DrawLine(deviceContext, &a.x, &m.x, &c.x, 2.0f);
        }
    }
}
} // namespace orvel::clouds
