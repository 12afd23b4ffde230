/*
 * Computes one scattering volume per view with a compute pass and keeps the volumes in a map keyed
 * by view id. Setters store the fog, cloud and sky inputs, PreRenderUpdate advances the frame
 * counter and drops stale views, and RenderLightspaceScatteringVolume turns the stored state into
 * constants and dispatches. The atmosphere tables must be built before a volume can be rendered,
 * so both per-frame entry points update them. Textures handed in through setters are borrowed,
 * while those inside a view are owned and deleted here.
 */
#include "platform/sky/baseatmosphericsrenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"
#include "platform/sky/skykeyframer.h"

namespace orvel::sky
{
using namespace orvel::crossplatform;

namespace
{
void Set4(float* d, float x, float y, float z, float w)
{
    d[0] = x, d[1] = y, d[2] = z, d[3] = w;
}

bool Usable(Texture* t)
{
    return t && t->IsValid();
}

// Replaces NaN and infinities, which would otherwise spread through the constants into the volume.
float Finite(float v, float fallback)
{
    return std::isfinite(v) ? v : fallback;
}
} // namespace

BaseAtmosphericsRenderer::BaseAtmosphericsRenderer(base::MemoryInterface* memory) : memoryInterface(memory)
{
}

BaseAtmosphericsRenderer::~BaseAtmosphericsRenderer()
{
    InvalidateDeviceObjects();
}

void BaseAtmosphericsRenderer::EnsureEffectsAreBuilt(RenderPlatform* platform)
{
    if (!platform)
        return;
    platform->EnsureEffectIsBuilt("atmospherics");
    AtmosphereTables::EnsureEffectIsBuilt(platform);
}

void BaseAtmosphericsRenderer::RestoreDeviceObjects(RenderPlatform* platform)
{
    InvalidateDeviceObjects();
    renderPlatform = platform;
    if (!platform)
        return;
    constants.RestoreDeviceObjects(platform);
    tables.RestoreDeviceObjects(platform);
    RecompileShaders();
}

void BaseAtmosphericsRenderer::FreeView(ViewVolume& v)
{
    delete v.volume.texture;
    delete v.volume.godraysTexture;
    delete v.volume.shadowTexture;
    // The fresh value drops the deleted pointers, so a second call is harmless. The map entry
    // stays; callers erase it.
    v = ViewVolume();
}

// The sky, cloud and fog settings survive this call, so a later RestoreDeviceObjects needs no new
// setup for them.
void BaseAtmosphericsRenderer::InvalidateDeviceObjects()
{
    delete effect;
    effect = nullptr;
    for (auto& [id, v] : views)
        FreeView(v);
    views.clear();
    tables.InvalidateDeviceObjects();
    constants.InvalidateDeviceObjects();
    renderPlatform = nullptr;
}

void BaseAtmosphericsRenderer::RecompileShaders()
{
    delete effect;
    effect = nullptr;
    tables.RecompileShaders();
    if (!renderPlatform)
        return;
    effect = renderPlatform->CreateEffect("atmospherics");
    if (effect)
        constants.LinkToEffect(effect, "AtmosphericsConstants");
}

void BaseAtmosphericsRenderer::PreRenderUpdate(DeviceContext& ctx)
{
    ++frame;
    for (auto it = views.begin(); it != views.end();)
    {
        // A view last used at frame 100 survives frame 700 (age 600) and is freed at frame 701.
        // Pointers from GetScatteringVolume for that view end there.
        if (frame - it->second.lastUsed > kMaxViewAgeFrames)
        {
            FreeView(it->second);
            // erase returns the following entry, so the iterator advances by itself only in the
            // other branch.
            it = views.erase(it);
        }
        else
            ++it;
    }
    if (renderPlatform && skyKeyframer)
        tables.Update(ctx, skyKeyframer->GetAtmosphereParameters());
}

void BaseAtmosphericsRenderer::SetSkyInterface(SkyKeyframer* sky)
{
    skyKeyframer = sky;
}

void BaseAtmosphericsRenderer::SetMaxFadeDistanceKm(float km)
{
    // A zero, negative or non-finite distance is ignored and the previous one stays.
    if (std::isfinite(km) && km > 0.0f)
        maxFadeDistanceKm = km;
}

void BaseAtmosphericsRenderer::SetFogHeightKm(float km)
{
    // The fallback is the current value, so a non-finite height changes nothing; negative heights
    // are accepted.
    fogHeightKm = Finite(km, fogHeightKm);
}

void BaseAtmosphericsRenderer::SetFogScaleHeightKm(float km)
{
    if (std::isfinite(km) && km > 0.0f)
        fogScaleHeightKm = km;
}

void BaseAtmosphericsRenderer::SetFogDensity(float perKm)
{
    // Non-finite input keeps the old density, while a negative one such as -0.5 becomes 0, which
    // means no fog.
    if (std::isfinite(perKm))
        fogDensity = std::max(perKm, 0.0f);
}

void BaseAtmosphericsRenderer::SetFogColour(const float4& colour)
{
    // Unlike the other fog setters, a bad channel becomes 0 instead of keeping its old value. The
    // w component passes unchecked, as it is not uploaded.
    fogColour = float4(std::max(Finite(colour.x, 0.0f), 0.0f), std::max(Finite(colour.y, 0.0f), 0.0f),
                       std::max(Finite(colour.z, 0.0f), 0.0f), colour.w);
}

void BaseAtmosphericsRenderer::SetCloudOriginAndScale(const float* origin, const float* scale)
{
    if (origin)
        for (int i = 0; i < 3; ++i)
            cloudOrigin[i] = Finite(origin[i], 0.0f);
    // A vertical scale of 0 gives the layer no thickness, which turns the light shafts off when
    // rendering.
    if (scale)
        for (int i = 0; i < 3; ++i)
            cloudScale[i] = Finite(scale[i], 0.0f);
}

void BaseAtmosphericsRenderer::SetCloudShadowTexture(Texture* shadowTexture, const math::Matrix4x4& shadowMatrix)
{
    cloudShadowTexture = shadowTexture;
    cloudShadowMatrix = shadowMatrix;
}

BaseAtmosphericsRenderer::ViewVolume& BaseAtmosphericsRenderer::GetView(int viewId)
{
    // Indexing creates the entry for an unknown id, and every lookup refreshes its age, so merely
    // asking for a volume keeps it alive. Map entries do not move when others are added, so the
    // reference holds until this view is erased.
    ViewVolume& v = views[viewId];
    v.lastUsed = frame;
    return v;
}

ScatteringVolume* BaseAtmosphericsRenderer::GetScatteringVolume(int viewId)
{
    return &GetView(viewId).volume;
}

void BaseAtmosphericsRenderer::MakeLightSpace(const float4& light, float x[3], float y[3], float z[3])
{
    // Only the horizontal part of the light counts, normalised. A light of (0, 0.6, 0.8) has n =
    // 0.6 and gives x = (0, 1, 0) and y = (-1, 0, 0), right-handed with z up.
    double h[2] = {std::isfinite(light.x) ? light.x : 0.0, std::isfinite(light.y) ? light.y : 0.0};
    const double n = std::sqrt(h[0] * h[0] + h[1] * h[1]);
    // A light at the zenith or nadir has no azimuth: east serves.
    if (n < 1e-6)
        h[0] = 1.0, h[1] = 0.0;
    else
        h[0] /= n, h[1] /= n;
    x[0] = float(h[0]), x[1] = float(h[1]), x[2] = 0.0f;
    y[0] = float(-h[1]), y[1] = float(h[0]), y[2] = 0.0f;
    z[0] = 0.0f, z[1] = 0.0f, z[2] = 1.0f;
}

// Each early return leaves the view's previous volume as it was.
void BaseAtmosphericsRenderer::RenderLightspaceScatteringVolume(DeviceContext& ctx, bool lowQuality,
                                                                LocalFadeTextures*, Texture*, Texture*, bool godrays)
{
    if (!renderPlatform || !effect || !skyKeyframer)
        return;
    tables.Update(ctx, skyKeyframer->GetAtmosphereParameters());
    EffectTechnique* technique = effect->GetTechniqueByName("scattering_volume");
    // IsBuilt is asked instead of using Update's result, which is also false when the tables were
    // already current.
    if (!technique || !tables.IsBuilt())
        return;
    const int na = lowQuality ? kAzimuths / 2 : kAzimuths;
    const int ne = lowQuality ? kAngles / 2 : kAngles;
    const int nd = lowQuality ? kDistances / 2 : kDistances;
    ViewVolume& v = GetView(ctx.viewStruct.view_id);
    ScatteringVolume& sv = v.volume;
    const float baseKm = cloudOrigin[2] / 1000.0f;
    // The third scale is the inverse of the layer's height in metres: an origin of 2000 and a
    // scale of 0.0005 give a base of 2 km and a top of 4 km.
    const float topKm = cloudScale[2] > 0.0f ? (cloudOrigin[2] + 1.0f / cloudScale[2]) / 1000.0f : baseKm;
    const bool shafts = godrays && showGodrays && Usable(cloudShadowTexture) && topKm > baseKm;
    if (!sv.texture)
        sv.texture = renderPlatform->CreateTexture("Atmospherics: inscatter volume");
    // Checked on every call because the quality, and with it the size, can change between calls
    // for the same view.
    sv.texture->EnsureTexture3DSizeAndFormat(renderPlatform, na, ne, nd, RGBA_32_FLOAT, true);
    if (shafts)
    {
        if (!sv.godraysTexture)
            sv.godraysTexture = renderPlatform->CreateTexture("Atmospherics: godrays volume");
        if (!sv.shadowTexture)
            sv.shadowTexture = renderPlatform->CreateTexture("Godrays temp");
        sv.godraysTexture->EnsureTexture3DSizeAndFormat(renderPlatform, na, ne, nd, RGBA_32_FLOAT, true);
        sv.shadowTexture->EnsureTexture3DSizeAndFormat(renderPlatform, na, ne, nd, RGBA_32_FLOAT, true);
    }

    const ViewStruct& view = ctx.viewStruct;
    // Clamped at sea level for the light lookup; cameraKm below carries the unclamped height in z
    // and this one in w.
    const float altitude = std::max(Finite(view.cam_pos.z, 0.0f) / 1000.0f, 0.0f);
    const float t = skyKeyframer->GetTime();
    const float4 light = skyKeyframer->GetDirectionAtAltitude(altitude);
    const float4 sun = skyKeyframer->GetDirectionToSun(), moon = skyKeyframer->GetDirectionToMoon();
    // The angle is 0 with the moon opposite the sun and pi with both in the same direction. The
    // clamp keeps rounding from pushing the dot product outside the domain of acos, which would
    // give NaN.
    const double moonFactor = MoonIrradianceFactor(std::acos(std::clamp(-double(dot3(sun, moon)), -1.0, 1.0)));
    // The moon joins in before the sun has set: for unit directions the limits are about 6 degrees
    // above the horizon for the sun and 12 below it for the moon.
    const bool moonlit = sun.z < 0.1f && moon.z > -0.2f && moonFactor > 0.0;
    float ax[3], ay[3], az[3];
    MakeLightSpace(light, ax, ay, az);
    // World to light space in the row-vector convention: d' = d M, so M's columns are the axes.
    for (int i = 0; i < 3; ++i)
    {
        sv.matrix(i, 0) = ax[i], sv.matrix(i, 1) = ay[i], sv.matrix(i, 2) = az[i], sv.matrix(i, 3) = 0.0f;
        sv.matrix(3, i) = 0.0f;
    }
    sv.matrix(3, 3) = 1.0f;

    AtmosphericsConstants& c = constants.GetRecord();
    const float m = skyKeyframer->GetMultiplier(t);
    Set4(c.lightX, ax[0], ax[1], ax[2], 0.0f);
    Set4(c.lightY, ay[0], ay[1], ay[2], 0.0f);
    Set4(c.lightZ, az[0], az[1], az[2], 0.0f);
    Set4(c.lightDirection, light.x, light.y, light.z, 0.0f);
    Set4(c.cameraKm, Finite(view.cam_pos.x, 0.0f) / 1000.0f, Finite(view.cam_pos.y, 0.0f) / 1000.0f,
         Finite(view.cam_pos.z, 0.0f) / 1000.0f, altitude);
    Set4(c.sunDirection, sun.x, sun.y, sun.z, moonlit ? 1.0f : 0.0f);
    Set4(c.moonDirection, moon.x, moon.y, moon.z, float(moonFactor));
    Set4(c.sunIrradiance, m, m, m, maxFadeDistanceKm);
    Set4(c.fog, fogHeightKm, fogScaleHeightKm, fogDensity, 0.0f);
    Set4(c.fogColour, fogColour.x, fogColour.y, fogColour.z, 0.0f);
    // The stored matrix is transposed on a copy, so the layout suits the shader's M * p and the
    // member keeps its own convention.
    const math::Matrix4x4 shadow = cloudShadowMatrix.Transposed();
    std::memcpy(c.cloudShadowMatrix, shadow.m, sizeof(c.cloudShadowMatrix));
    // The diffuse light is used only along with the shafts, so no pass exists for it alone.
    const bool diffuse = shafts && Usable(cloudDiffuseTexture);
    Set4(c.cloudLayer, baseKm, topKm, shafts ? 1.0f : 0.0f, diffuse ? 1.0f : 0.0f);
    c.volumeSize[0] = na, c.volumeSize[1] = ne, c.volumeSize[2] = nd, c.volumeSize[3] = kSamplesPerSlice;

    tables.Apply(ctx, effect);
    effect->SetConstantBuffer(ctx, &constants);
    effect->SetUnorderedAccessView(ctx, "inscatterOutput", sv.texture);
    if (shafts)
    {
        effect->SetUnorderedAccessView(ctx, "godraysOutput", sv.godraysTexture);
        effect->SetUnorderedAccessView(ctx, "shadowOutput", sv.shadowTexture);
        effect->SetTexture(ctx, "cloudShadowTexture", cloudShadowTexture);
        effect->SetTexture(ctx, "cloudDiffuseTexture", diffuse ? cloudDiffuseTexture : nullptr);
    }
    // The pass name must agree with the flags and textures set above. With shafts and moonlight
    // but no diffuse texture it is "godrays_moonlit"; without shafts, "plain_moonlit".
    const char* pass = !shafts ? (moonlit ? "plain_moonlit" : "plain")
                       : diffuse ? (moonlit ? "godrays_diffuse_moonlit" : "godrays_diffuse")
                                 : (moonlit ? "godrays_moonlit" : "godrays");
    effect->Apply(ctx, technique, pass);
    // Full quality dispatches 8 x 4 groups and low quality 4 x 2. Depth gets a single group, so
    // that group has to cover all nd distances of its columns.
    renderPlatform->DispatchCompute(ctx, (na + 7) / 8, (ne + 7) / 8, 1);
    effect->Unapply(ctx);
    effect->UnbindTextures(ctx);
    // The shaft textures stay allocated when shafts are off and then hold older contents; this
    // flag tells readers whether they belong to the latest render.
    sv.godrays = shafts;
}
} // namespace orvel::sky
