// The weather renderer's drawing of one view: the mixed-resolution clouds, the celestial background, the
// composite of clouds and air into the target with the effect "hdr", lightning and precipitation, and the
// per-view records and colours other passes read.
#include "clouds/weather/baseweatherrenderer.h"

#include "clouds/render/basecloudrenderer.h"
#include "clouds/weather/baselightningrenderer.h"
#include "clouds/weather/baseprecipitationrenderer.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "clouds/render/tworesframebuffer.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/devicecontext.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"
#include "platform/sky/baseatmosphericsrenderer.h"
#include "platform/sky/baseskyinterface.h"
#include "platform/sky/baseskyrenderer.h"
#include "platform/sky/skykeyframer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

using orvel::crossplatform::DeviceContext;
using orvel::crossplatform::Float4;
using orvel::crossplatform::ProfileStage;
using orvel::crossplatform::Texture;
using orvel::crossplatform::ViewStruct;
using orvel::crossplatform::Viewport;
using orvel::sky::float4;
using orvel::sky::SkyKeyframer;

namespace orvel::clouds
{
namespace
{
// Camera positions and the composite's distances are in metres, while cloud queries and the sky
// keyframer's distances are in kilometres; mixing the two puts a query a thousand times too far
// away.
constexpr float kMetresPerKm = 1000.0f;
// The sky's lighting queries of the ground under each view's camera: this base plus the view id.
constexpr int kGroundLightingQueryBase = 284716390;
// The rain's animation runs at this many seconds per day of sky time.
constexpr float kRainSecondsPerSkyDay = 144000.0f;

// True when the two share at least one bit, so a mask of several bits asks for any of them, not
// for all.
bool Has(ZenthraRenderMode mode, ZenthraRenderMode bit)
{
    return (mode & bit) != 0;
}

vec4 ToVec4(const Float4& f)
{
    return vec4(f.x, f.y, f.z, f.w);
}

Float4 ToFloat4(const vec4& v)
{
    return Float4{v.x, v.y, v.z, v.w};
}

// The result holds the offset in x and y and the size in z and w. A viewport covering the whole
// texture gives (0, 0, 1, 1), the value the tiled composite tests for; the right half gives (0.5,
// 0, 0.5, 1).
vec4 TexCoordsOf(const Viewport* viewport, Texture* texture)
{
    return ToVec4(orvel::crossplatform::ViewportToTexCoordsXYWH(viewport, texture));
}
} // namespace

// Without a sky keyframer the answer is 1 metre rather than 0, because the composite divides by
// this distance.
float BaseWeatherRenderer::MaxDistanceMetres() const
{
    SkyKeyframer* sky = environment ? environment->skyKeyframer : nullptr;
    return sky ? sky->GetMaxDistanceKm() * kMetresPerKm : 1.0f;
}

// ---- Render ----

void BaseWeatherRenderer::Render(DeviceContext& ctx, const ViewStruct& view2, ZenthraRenderMode mode, float exposure,
                                 float gamma, Texture* depthTexture, Texture* cubemapTexture,
                                 const Viewport* depthViewports, const Viewport* targetViewports,
                                 vec3 cubemapGroundColour, int amortization)
{
    // A frame number of -1 means that no PreRenderUpdate has run. The update is done here with the
    // last known real time, so that the rest of the function has its state.
    if (frameNumber == -1)
    {
        ORVEL_WARN("BaseWeatherRenderer::Render() called before PreRenderUpdate() - please call PreRenderUpdate "
                   "once per frame.");
        PreRenderUpdate(ctx, lastRealTime);
        // Set back to -1 so that the next Render without a PreRenderUpdate from the caller warns
        // and updates again, instead of going on with stale data.
        frameNumber = -1;
    }
    const int viewId = ctx.viewStruct.view_id;
    // Zero or a negative value leaves the framebuffer's present amortization as it is.
    if (amortization > 0)
        GetFramebuffer(viewId)->SetAmortization(amortization);

    // The light at the camera, dimmed by the cloud above it as the (earlier) cloud query found it.
    orvel::sky::LightingQueryResult lighting;
    const orvel::math::Vector3 cameraMetres = ctx.viewStruct.cam_pos;
    if (cloudRenderer)
    {
        // The sky's lighting query and the cloud's point query go by the same per-view id, so each
        // view keeps its own pair of results.
        const int queryId = cloudRenderer->GetQueryIdForViewId(viewId);
        if (skyRenderer)
            lighting = skyRenderer->GetLightingQuery(queryId, cameraMetres);
        // The cloud query takes kilometres: a camera at 2500 metres asks at 2.5.
        const vec3 cameraKm(cameraMetres.x * 0.001f, cameraMetres.y * 0.001f, cameraMetres.z * 0.001f);
        const VolumeQueryResult cloudQuery = cloudRenderer->GetPointQuery(queryId, cameraKm);
        // An invalid query leaves the light undimmed. With a valid one, sunlight of 8 under a
        // cloud light of 0.25 becomes 2; the moonlight is scaled alike and the ambient light is
        // left alone. The dimmed values reach the cube map's ground colour and the rain further
        // down.
        if (cloudQuery.valid)
        {
            lighting.sunlight = lighting.sunlight * cloudQuery.light;
            lighting.moonlight = lighting.moonlight * cloudQuery.light;
        }
    }
    else if (skyRenderer)
    {
        lighting = skyRenderer->GetLightingQuery(0, cameraMetres);
    }

    auto* platform = ctx.GetRenderPlatform() ? ctx.GetRenderPlatform() : renderPlatform;
    if (Has(mode, CLOUDS) && platform)
    {
        TwoResFramebuffer* fb = GetFramebuffer(viewId);
        if (amortization > 0)
            fb->SetAmortization(amortization);
        const Viewport viewport = platform->GetViewport(ctx, 0);
        // An empty viewport ends the whole function, so lightning and precipitation are skipped
        // along with the clouds.
        if (viewport.w * viewport.h == 0)
        {
            ORVEL_WARN_ONCE_BREAK("Zero viewport size in Render");
            return;
        }
        SkyKeyframer* sky = environment ? environment->skyKeyframer : nullptr;
        if (Has(mode, CUBEMAP))
        {
            // A cube-map face takes its cloud resolution from the width of the face being drawn;
            // other views use the fixed maximum.
            fb->SetCubemapResolution(viewport.w);
            // The ground's scale goes against the exposure and is capped: exposure 1 gives 0.05,
            // exposure 0.001 gives 50, and anything below 0.0005 gives 100. The inner maximum
            // keeps a zero exposure from dividing by zero.
            const float factor = std::min(0.05f / std::max(exposure, 0.0001f), 100.0f);
            if (lighting.valid)
            {
                // The colour was passed by value, so the scaling stays in this call and reaches
                // the composite below. Without a valid lighting query the caller's colour is used
                // unscaled.
                cubemapGroundColour *= factor;
                cubemapGroundColour *= vec3(lighting.sunlight.x + lighting.moonlight.x,
                                            lighting.sunlight.y + lighting.moonlight.y,
                                            lighting.sunlight.z + lighting.moonlight.z);
                orvel::sky::BaseSkyInterface* skyInterface = sky ? sky->GetBaseSkyInterface() : nullptr;
                if (skyInterface)
                {
                    // Here sunlight.z is the third colour component, not a direction: the sun is
                    // chosen while it gives light in that component, otherwise the moon.
                    const float4 d = lighting.sunlight.z > 0.0f ? skyInterface->GetDirectionToSun()
                                                                : skyInterface->GetDirectionToMoon();
                    // The upward component of the direction is the cosine factor for level ground:
                    // a light 30 degrees above the horizon scales the colour by 0.5.
                    cubemapGroundColour *= d.z;
                }
            }
        }
        else
        {
            fb->SetCubemapResolution(MaximumCubemapResolution);
        }
        fb->UpdatePixelOffset(ctx.viewStruct);
        // The depth is left as it was only if there is a valid low-resolution buffer to go on
        // using; on a view's first frame the bit alone does not skip the downscale.
        const bool keepLowRes = Has(mode, NO_LOW_RESOLUTION_UPDATE) && fb->GetLowResFramebuffer(0) &&
                                fb->GetLowResFramebuffer(0)->IsValid();
        // This comes before RenderMixedResolution because the scattering volume and the cloud
        // passes there read the combined depth of the same framebuffer.
        if (!keepLowRes)
            mixedResolutionCompositor.DownscaleDepth(ctx, depthTexture, depthViewports, &view2, fb, MaxDistanceMetres(),
                                                     CloudThresholdDistanceKm * kMetresPerKm, DepthSamplingPixelRange,
                                                     Has(mode, TWO_EYES), Has(mode, CUBEMAP), Has(mode, DEPTH_BLENDING),
                                                     CloudDepthTemporalAlpha);
        if (skyRenderer && sky)
        {
            int distances = sky->GetNumDistances();
            int elevations = sky->GetNumElevations();
            if (Has(mode, CUBEMAP))
            {
                // Cube maps make do with a quarter of the fade table, but at least 8 entries each
                // way: 128 distances become 32, while 16 would become 4 and are raised to 8.
                distances = std::max(8, distances / 4);
                elevations = std::max(8, elevations / 4);
            }
            skyRenderer->Render2DFades(ctx, distances, elevations);
        }
        // This fills the low-resolution textures that the composite samples, so it has to come
        // first. Its result says whether the clouds drew a lightpass, and the composite picks its
        // technique by that.
        const bool lightpass = RenderMixedResolution(ctx, view2, depthTexture, mode, exposure, gamma, depthViewports);
        vec4 rect = TexCoordsOf(depthViewports, depthTexture);
        // In stereo depthViewports must hold three entries: the whole target at 0, the first eye
        // at 1 and the second at 2. targetViewports, when given, is read at 1 and 2 in the same
        // way.
        const bool stereo = Has(mode, STEREO) && depthViewports;
        Viewport saved;
        Viewport eye;
        if (stereo)
        {
            rect = TexCoordsOf(&depthViewports[1], depthTexture);
            saved = platform->GetViewport(ctx, 0);
            if (targetViewports)
            {
                eye = targetViewports[1];
            }
            else
            {
                // Without target viewports the two eyes share the current one side by side: for a
                // width of 2560 the first eye is 1280 wide from the left edge.
                eye = saved;
                eye.w = saved.w / 2;
            }
            platform->SetViewports(ctx, 1, &eye);
        }
        CompositeCloudsToScreen(ctx, ctx.viewStruct, mode, exposure, gamma, Has(mode, DEPTH_BLENDING), depthTexture,
                                rect, lightpass, cubemapGroundColour);
        if (stereo)
        {
            // The second eye repeats the composite with its own part of the depth texture and with
            // view2 in place of the context's view.
            rect = TexCoordsOf(&depthViewports[2], depthTexture);
            if (targetViewports)
            {
                eye = targetViewports[2];
            }
            else
            {
                // Moves one eye's width to the right: with eyes 1280 wide the second starts 1280
                // after the first.
                eye.x += eye.w;
            }
            platform->SetViewports(ctx, 1, &eye);
            CompositeCloudsToScreen(ctx, view2, mode, exposure, gamma, Has(mode, DEPTH_BLENDING), depthTexture, rect,
                                    lightpass, cubemapGroundColour);
            // Lightning and precipitation below are drawn once over the full viewport, not into
            // the second eye's.
            platform->SetViewports(ctx, 1, &saved);
        }
    }
    // Cube-map faces get no lightning or precipitation.
    if (Has(mode, CUBEMAP))
        return;
    // Computed afresh, since the rectangle used above was local to the cloud block and may have
    // been an eye's.
    const vec4 rect = TexCoordsOf(depthViewports, depthTexture);
    if (Has(mode, LIGHTNING))
        RenderLightning(ctx, depthTexture, rect, 1.0f);
    if (Has(mode, PRECIPITATION))
        RenderPrecipitation(ctx, depthTexture, cubemapTexture, rect,
                            vec3(lighting.sunlight.x, lighting.sunlight.y, lighting.sunlight.z),
                            vec3(lighting.moonlight.x, lighting.moonlight.y, lighting.moonlight.z), Has(mode, WRITE_ALPHA));
}

// ---- The mixed-resolution pass ----

bool BaseWeatherRenderer::RenderMixedResolution(DeviceContext& ctx, const ViewStruct& view, Texture* depthTexture,
                                                ZenthraRenderMode mode, float exposure, float /*gamma*/,
                                                const Viewport* viewports)
{
    // Makes the scattering volume and the low-resolution clouds for the context's view, then draws
    // the celestial background straight into the current target. The clouds themselves reach the
    // target only later, in CompositeCloudsToScreen. The result is true only if the cloud renderer
    // reported a lightpass.
    auto* platform = ctx.GetRenderPlatform() ? ctx.GetRenderPlatform() : renderPlatform;
    if (!platform)
        return false;
    ProfileStage stage(ctx, "RenderMixedResolution");
    const int viewId = ctx.viewStruct.view_id;
    TwoResFramebuffer* fb = GetFramebuffer(viewId);
    const Viewport viewport = platform->GetViewport(ctx, 0);
    const bool cubemap = Has(mode, CUBEMAP);
    // Set here as well as in Render, because SaveCubemapToFile comes here directly.
    fb->SetCubemapResolution(cubemap ? viewport.w : MaximumCubemapResolution);
    Texture* combinedDepth = cubemap ? nullptr : fb->GetCombinedDepthTexture(-1);
    // Stays zero for cube maps and without a cloud keyframer, and zero turns the godrays off in
    // the scattering volume below.
    float godrayStrength = 0.0f;
    if (!cubemap)
    {
        if (CloudKeyframer* k = GetCloudKeyframer())
            godrayStrength = k->GetInterpolatedKeyframe().GetFloat("godrayStrength");
    }
    orvel::sky::LocalFadeTextures* fades = skyRenderer ? skyRenderer->GetLocalFadeTextures(viewId) : nullptr;
    const orvel::sky::ScatteringVolume* scatteringVolume = nullptr;
    // Without an update the volume and the clouds of an earlier call are used again, and only the
    // celestial background is drawn anew.
    const bool update = !Has(mode, NO_LOW_RESOLUTION_UPDATE);
    if (atmosphericsRenderer)
    {
        if (update)
        {
            // Its own stage, so that a frame's stages account for all of its time.
            ProfileStage volumeStage(ctx, "Scattering volume");
            // The air under the clouds is lit by the same diffuse light as the ground.
            atmosphericsRenderer->SetCloudDiffuseTexture(CloudDiffuseForGround(ctx));
            // The third argument is set only for cube-map faces up to 128 pixels wide: a 128 face
            // sets it, a 256 face does not.
            atmosphericsRenderer->RenderLightspaceScatteringVolume(ctx, cubemap && viewport.w <= 128, fades,
                                                                   fb->GetCombinedDepthTexture(-1),
                                                                   fb->GetUpdateTexture(1), godrayStrength > 0.0f);
        }
        // Fetched even without an update, so that the existing volume is still to be had.
        scatteringVolume = atmosphericsRenderer->GetScatteringVolume(viewId);
    }
    bool lightpass = false;
    if (update)
    {
        ProfileStage lowRes(ctx, "Low-Res");
        // The clouds are drawn at exposure 1 because the composite gets the caller's exposure in
        // its constants; applied here too it would count twice. The celestial background goes
        // straight to the target, so it does take the real exposure.
        lightpass = RenderLowResolutionElements(ctx, 1.0f, godrayStrength, mode, orvel::crossplatform::NearFarPass::BOTH,
                                                combinedDepth, scatteringVolume, vec4(0.0f, 0.0f, 1.0f, 1.0f),
                                                fb->GetAmortizationStruct());
        // Resolving comes after the clouds are drawn and before the frame is marked complete;
        // cube-map faces go without it.
        if (!cubemap)
            mixedResolutionCompositor.ResolveClouds(ctx, fb, true);
        fb->CompleteFrame(frameNumber);
    }
    vec4 rect = TexCoordsOf(viewports, depthTexture);
    const bool stereo = Has(mode, STEREO) && viewports;
    // Each eye gets its viewport and its part of the depth texture before the background is drawn:
    // the first with the context's view, the second with the view passed in.
    if (stereo)
    {
        platform->SetViewports(ctx, 1, &viewports[1]);
        rect = TexCoordsOf(&viewports[1], depthTexture);
    }
    RenderCelestialBackground(ctx, ctx.viewStruct, mode, depthTexture, rect, exposure);
    if (stereo)
    {
        platform->SetViewports(ctx, 1, &viewports[2]);
        rect = TexCoordsOf(&viewports[2], depthTexture);
        RenderCelestialBackground(ctx, view, mode, depthTexture, rect, exposure);
        // Leaves the whole target's viewport set. Render reads the current viewport after this
        // call and halves it when it has no target viewports, so an eye's viewport left here would
        // be halved again.
        platform->SetViewports(ctx, 1, &viewports[0]);
    }
    return lightpass;
}

// Draws the 2D layer first and the volumetric clouds after it, both into the view's framebuffer.
// The result comes from the volumetric renderer alone; the 2D layer never asks for a lightpass.
bool BaseWeatherRenderer::RenderLowResolutionElements(DeviceContext& ctx, float exposure, float /*godrayStrength*/,
                                                      ZenthraRenderMode mode,
                                                      orvel::crossplatform::NearFarPass nearFarPass,
                                                      Texture* depthTexture,
                                                      const orvel::sky::ScatteringVolume* scatteringVolume,
                                                      const vec4& viewportRegion,
                                                      const orvel::crossplatform::AmortizationStruct& amortization)
{
    const int viewId = ctx.viewStruct.view_id;
    TwoResFramebuffer* fb = GetFramebuffer(viewId);
    orvel::sky::LocalFadeTextures* fades = skyRenderer ? skyRenderer->GetLocalFadeTextures(viewId) : nullptr;
    BaseCloudRenderer* twoD = GetBase2DCloudRenderer();
    // The 2D layer reads the scattering volume and the fades: without them it cannot draw.
    if (twoD && twoD->GetCloudKeyframer() && twoD->GetCloudKeyframer()->GetVisible() && scatteringVolume && fades)
        twoD->Render(ctx, exposure, mode, nearFarPass, depthTexture, scatteringVolume, false, viewportRegion,
                     amortization, fb, fades);
    // A hidden keyframer counts the same as no clouds: nothing is drawn, and the composite then
    // takes a technique without the lightpass.
    if (cloudRenderer && cloudRenderer->GetCloudKeyframer() && cloudRenderer->GetCloudKeyframer()->GetVisible())
        return cloudRenderer->Render(ctx, exposure, mode, nearFarPass, depthTexture, scatteringVolume, true,
                                     viewportRegion, amortization, fb, fades);
    return false;
}

// The parts are drawn from back to front: the background cube map, then the stars, the sun and the
// planets. Each needs its own mode bit.
void BaseWeatherRenderer::RenderCelestialBackground(DeviceContext& ctx, const ViewStruct& view, ZenthraRenderMode mode,
                                                    Texture* depthTexture, const vec4& depthRect, float exposure)
{
    // ShowPlanets switches the whole background off, stars and sun included, not just the planets.
    if (!skyRenderer || !ShowPlanets)
        return;
    ProfileStage stage(ctx, "RenderCelestialBackground");
    const Float4 rect = ToFloat4(depthRect);
    if (Has(mode, BACKGROUND_CUBEMAP))
        skyRenderer->RenderBackgroundCubemap(ctx, view, depthTexture, rect, exposure);
    if (Has(mode, STARS))
        skyRenderer->RenderPointStars(ctx, view, depthTexture, rect, exposure, MinimumStarPixelSize);
    if (Has(mode, SUN))
        skyRenderer->RenderSun(ctx, view, depthTexture, rect, exposure);
    if (Has(mode, PLANETS))
        skyRenderer->RenderPlanets(ctx, view, depthTexture, rect, exposure);
}

// ---- The composite ----

void BaseWeatherRenderer::SetHdrViewConstants(const ViewStruct& view, Texture* depthTexture, const vec4& depthRect)
{
    // Fills in the constants that depend on the view and its depth. They are only stored here; the
    // caller has to upload the buffer afterwards, and has to do both again for the second eye.
    const float maxMetres = MaxDistanceMetres();
    // The shader's order is size first and offset second, the reverse of the rectangle's: (0.5, 0,
    // 0.5, 1) is stored as (0.5, 1, 0.5, 0).
    hdrConstants.viewportToTexRegion = vec4(depthRect.z, depthRect.w, depthRect.x, depthRect.y);
    const Float4 d2d = orvel::crossplatform::GetDepthToDistanceParameters(view, maxMetres);
    hdrConstants.depthToDistanceParameters = vec4(d2d.x, d2d.y, d2d.z, d2d.w);
    hdrConstants.maxDistanceKm = maxMetres / kMetresPerKm;
    hdrConstants.targetOffset = uint2(0, 0);
    hdrConstants.depthSampleCount = depthTexture ? depthTexture->GetSampleCount() : 1;
    // Without a depth texture the size of an earlier call stays in the record, so a pass without
    // depth must not rely on it.
    if (depthTexture)
        hdrConstants.depthTextureSize = uint2(unsigned(depthTexture->GetWidth()), unsigned(depthTexture->GetLength()));
    hdrConstants.cameraPosition = vec3(view.cam_pos.x, view.cam_pos.y, view.cam_pos.z);
}

// Finds the diffuse light under the clouds: a texture supplied from outside wins, otherwise one is
// drawn from the cloud shadow, at most once per frame number. Null means that there is none, and
// both callers accept that.
Texture* BaseWeatherRenderer::CloudDiffuseForGround(DeviceContext& ctx)
{
    if (groundCloudDiffuseTexture && groundCloudDiffuseTexture->IsValid())
        return groundCloudDiffuseTexture;
    CloudKeyframer* keyframer = cloudRenderer ? cloudRenderer->GetCloudKeyframer() : nullptr;
    if (!keyframer || !keyframer->GetVisible() || !hdrEffect)
        return nullptr;
    const CloudShadowStruct& s = cloudRenderer->GetCloudShadowStruct();
    Texture* shadow = s.cloudShadowTexture;
    if (!shadow || !shadow->IsValid())
        return nullptr;
    // The scattering volume and the ground of each eye ask for this in one frame; only the first
    // of them pays for the draw.
    if (ownCloudDiffuseFrame == frameNumber && ownCloudDiffuseTexture && ownCloudDiffuseTexture->IsValid())
        return ownCloudDiffuseTexture;
    auto* platform = ctx.GetRenderPlatform() ? ctx.GetRenderPlatform() : renderPlatform;
    orvel::crossplatform::EffectTechnique* technique = hdrEffect->GetTechniqueByName("ground_cloud_diffuse");
    // The map takes the size of the shadow, one texel for each of its texels.
    const int w = shadow->GetWidth(), h = shadow->GetLength();
    if (!platform || !technique || w <= 0 || h <= 0)
        return nullptr;
    // Created once and kept; the call after it adapts size and format when the shadow's change.
    if (!ownCloudDiffuseTexture)
        ownCloudDiffuseTexture = platform->CreateTexture("weather: cloud diffuse light");
    if (!ownCloudDiffuseTexture)
        return nullptr;
    ownCloudDiffuseTexture->EnsureTexture2DSizeAndFormat(platform, w, h, orvel::crossplatform::RGBA_16_FLOAT,
                                                         false, true);
    if (!ownCloudDiffuseTexture->IsValid())
        return nullptr;
    // Only the shadow's transform of the ground's record is read by the pass.
    groundConstants.worldToShadow = s.shadowMatrix;
    // The same record and buffer serve the composite's ground, so this upload replaces what was
    // there. SetGroundConstants uploads its full record after calling this.
    hdrEffect->SetConstantBuffer(ctx, &groundConstants);
    hdrEffect->SetTexture(ctx, groundShadowTexture, shadow);
    ownCloudDiffuseTexture->ActivateRenderTarget(ctx);
    hdrEffect->Apply(ctx, technique, 0);
    platform->DrawQuad(ctx);
    hdrEffect->Unapply(ctx);
    ownCloudDiffuseTexture->DeactivateRenderTarget(ctx);
    // The shadow is unbound at the end, so a caller that needs it in this slot must bind it after
    // the call.
    hdrEffect->SetTexture(ctx, groundShadowTexture, nullptr);
    // The frame is noted only once the map has been drawn; after a failure further up, the next
    // call tries again.
    ownCloudDiffuseFrame = frameNumber;
    return ownCloudDiffuseTexture;
}

// Builds the ground's light for one view and binds its shadow and diffuse maps. The w components
// serve as switches: albedo.w marks that there is a ground, sunIrradiance.w that there is a shadow
// and ambient.w that there is a diffuse map.
void BaseWeatherRenderer::SetGroundConstants(DeviceContext& ctx, const ViewStruct& view, bool sceneDepth)
{
    CompositeGroundConstants& g = groundConstants;
    // Reset for each view, so that a switch set for an earlier view or frame cannot survive when
    // the ground is left out.
    g = CompositeGroundConstants{};
    orvel::sky::SkyKeyframer* sky = GetSkyKeyframer();
    orvel::sky::BaseSkyInterface* skyInterface = sky ? sky->GetBaseSkyInterface() : nullptr;
    Texture* shadow = nullptr;
    Texture* diffuseTexture = nullptr;
    // Without the scene's depth the composite cannot tell where the scene ends: the ground is left out.
    if (showGround && sceneDepth && skyRenderer && skyInterface)
    {
        // The light at the ground under the camera, as the frame renderer lights its terrain.
        const orvel::math::Vector3 under(view.cam_pos.x, view.cam_pos.y, 0.0f);
        // The base keeps these queries apart from the camera's own, and the view id keeps the
        // views apart: view 3 asks as 284716393. The point is at height 0 below the camera, so the
        // light is the ground's and not that of the camera's altitude.
        const orvel::sky::LightingQueryResult light =
            skyRenderer->GetLightingQuery(kGroundLightingQueryBase + view.view_id, under);
        const float4 sun = skyInterface->GetDirectionToSun(), moon = skyInterface->GetDirectionToMoon();
        g.albedo = vec4(groundAlbedo.x, groundAlbedo.y, groundAlbedo.z, 1.0f);
        g.sunIrradiance = vec4(light.sunlight.x, light.sunlight.y, light.sunlight.z, 0.0f);
        g.moonIrradiance = vec4(light.moonlight.x, light.moonlight.y, light.moonlight.z, 0.0f);
        g.ambient = vec4(light.ambient.x, light.ambient.y, light.ambient.z, 0.0f);
        g.sunDirection = vec4(sun.x, sun.y, sun.z, 0.0f);
        g.moonDirection = vec4(moon.x, moon.y, moon.z, 0.0f);
        // Hidden clouds cast no shadow, even if a shadow texture is left from when they were
        // visible.
        if (cloudRenderer && cloudRenderer->GetCloudKeyframer() && cloudRenderer->GetCloudKeyframer()->GetVisible())
        {
            const CloudShadowStruct& s = cloudRenderer->GetCloudShadowStruct();
            if (s.cloudShadowTexture && s.cloudShadowTexture->IsValid())
            {
                shadow = s.cloudShadowTexture;
                g.worldToShadow = s.shadowMatrix;
                g.sunIrradiance.w = 1.0f;
                // This may run a pass of its own that uploads the half-filled record and clears
                // the shadow slot. Hence the textures and the buffer are set at the end of this
                // function, after it.
                diffuseTexture = CloudDiffuseForGround(ctx);
                g.ambient.w = diffuseTexture ? 1.0f : 0.0f;
            }
        }
    }
    // Also reached when the ground is left out: null textures and a reset record then replace
    // those of the previous view.
    hdrEffect->SetTexture(ctx, groundShadowTexture, shadow);
    hdrEffect->SetTexture(ctx, groundDiffuseTexture, g.ambient.w > 0.5f ? diffuseTexture : nullptr);
    hdrEffect->SetConstantBuffer(ctx, &groundConstants);
}

// Lays the low-resolution clouds and the air over the target for one view. The textures are bound
// first, then the technique is chosen from the mode, the depth and what is available, then the
// constants are uploaded, and last the view is drawn in tiles or as a single quad. When something
// needed is missing it returns without drawing.
void BaseWeatherRenderer::CompositeCloudsToScreen(DeviceContext& ctx, const ViewStruct& view, ZenthraRenderMode mode,
                                                  float exposure, float gamma, bool /*depthBlending*/,
                                                  Texture* depthTex, const vec4& depthRect, bool lightpass,
                                                  const vec3& cubemapGroundColour)
{
    auto* platform = ctx.GetRenderPlatform() ? ctx.GetRenderPlatform() : renderPlatform;
    if (!hdrEffect || !platform)
        return;
    const float maxMetres = MaxDistanceMetres();
    // The debug view takes the place of the normal composite, and without its technique nothing is
    // drawn at all.
    if (debugComposite)
    {
        const Float4 d2d = orvel::crossplatform::GetDepthToDistanceParameters(view, maxMetres);
        hdrConstants.depthToDistanceParameters = vec4(d2d.x, d2d.y, d2d.z, d2d.w);
        hdrConstants.viewParameters = ToVec4(ctx.viewStruct.GetScaleOffset());
        hdrEffect->SetConstantBuffer(ctx, &hdrConstants);
        hdrEffect->SetTexture(ctx, depthTexture, depthTex);
        orvel::crossplatform::EffectTechniqueGroup* group = hdrEffect->GetTechniqueGroupByName("composite_atmospherics");
        orvel::crossplatform::EffectTechnique* technique = group ? group->GetTechniqueByName("debug") : nullptr;
        if (!technique)
            return;
        hdrEffect->Apply(ctx, technique, "reverse_depth");
        platform->DrawQuad(ctx);
        hdrEffect->Unapply(ctx);
        return;
    }
    // The volume and the framebuffer are looked up by view.view_id, while the low-resolution
    // passes wrote under the id of the context's view. An eye with a different id therefore reads
    // another framebuffer.
    const orvel::sky::ScatteringVolume* volume =
        atmosphericsRenderer ? atmosphericsRenderer->GetScatteringVolume(view.view_id) : nullptr;
    // Without a valid scattering volume the clouds are not drawn either, since one pass composites
    // both.
    if (!volume || !volume->texture || !volume->texture->IsValid())
        return;
    ProfileStage stage(ctx, "Composite");
    TwoResFramebuffer* fb = GetFramebuffer(view.view_id);
    // A depth texture with 4 samples goes to the multisampled slot and one reporting 0 to the
    // plain slot. The other slot is set to null each time, so no depth of an earlier view stays
    // bound.
    const bool msaa = depthTex && depthTex->GetSampleCount() > 0;
    hdrEffect->SetTexture(ctx, depthTextureMS, msaa ? depthTex : nullptr);
    hdrEffect->SetTexture(ctx, depthTexture, msaa ? nullptr : depthTex);
    hdrEffect->SetTexture(ctx, imageCubeArrayTex, fb->GetLowResFramebuffer(0));
    hdrEffect->SetTexture(ctx, "cloudDetailTexture", fb->GetCloudDetailTexture());
    hdrEffect->SetTexture(ctx, nearFarTexture, Has(mode, DEPTH_BLENDING) ? fb->GetCombinedDepthTexture(-1) : nullptr);
    hdrEffect->SetTexture(ctx, lightpassTexture, fb->GetLightpassTexture());
    // The droplets' colours (the corona round the sun, the fogbow opposite it) vary faster than a cloud texel:
    // the cloud renderer leaves them out and the composite gives each pixel the colour of its own direction.
    orvel::crossplatform::Texture* scatter = cloudRenderer ? cloudRenderer->GetRainbowScatterTexture() : nullptr;
    orvel::crossplatform::Texture* diffraction = cloudRenderer ? cloudRenderer->GetRainbowDiffractionTexture() : nullptr;
    // The colours need both tables; with only one of them valid, neither is bound.
    const bool droplets = scatter && scatter->IsValid() && diffraction && diffraction->IsValid();
    hdrEffect->SetTexture(ctx, rainbowScatterTexture, droplets ? scatter : nullptr);
    hdrEffect->SetTexture(ctx, rainbowDiffractionTexture, droplets ? diffraction : nullptr);
    // Zeroed first, so that a direction from an earlier view does not remain when the tables, the
    // sky or the keyframer are missing.
    hdrConstants.sunDirection = vec4(0.0f, 0.0f, 0.0f, 0.0f);
    orvel::sky::SkyKeyframer* sky = GetSkyKeyframer();
    orvel::sky::BaseSkyInterface* skyInterface = sky ? sky->GetBaseSkyInterface() : nullptr;
    CloudKeyframer* cloudKeyframer = cloudRenderer ? cloudRenderer->GetCloudKeyframer() : nullptr;
    if (droplets && skyInterface && cloudKeyframer)
    {
        const orvel::sky::float4 sun = skyInterface->GetDirectionToSun();
        // The fourth component carries the cloud's light asymmetry along with the sun's direction.
        hdrConstants.sunDirection = vec4(sun.x, sun.y, sun.z, cloudKeyframer->GetInterpolatedKeyframe().lightAsymmetry);
    }

    hdrConstants.cubemapGroundColour = cubemapGroundColour;
    bool godrays = false;
    if (atmosphericsRenderer)
    {
        hdrConstants.scatteringVolumeMatrix = volume->matrix.m;
        hdrConstants.scatteringVolumeMatrix *= maxMetres;
        hdrConstants.invViewProj = view.invViewProj.m;
        // The threshold as a fraction of the maximum distance: 3 km of 300 km is 0.01.
        hdrConstants.nearInterpolationThreshold = CloudThresholdDistanceKm / (maxMetres / kMetresPerKm);
        hdrEffect->SetTexture(ctx, inscatterVolumeTexture, volume->texture);
        hdrEffect->SetTexture(ctx, godraysVolumeTexture, volume->godraysTexture);
        orvel::sky::LocalFadeTextures* fades = skyRenderer ? skyRenderer->GetLocalFadeTextures(view.view_id) : nullptr;
        hdrEffect->SetTexture(ctx, loss2dTexture, fades ? fades->loss : nullptr);
        // The texture may exist while godrays are off, so the volume's own flag is needed as well.
        godrays = volume->godraysTexture && volume->godraysTexture->IsValid() && volume->godrays;
    }

    const bool nearInterp = hdrConstants.nearInterpolationThreshold > 0.0f;
    // CUBEMAP overrides the other choices. Otherwise the sample count and the threshold decide:
    // multisampled depth with a threshold of 0.01 takes composite_atmospherics_msaa_near_interp,
    // plain depth with 0 takes composite_atmospherics.
    const char* groupName = Has(mode, CUBEMAP) ? "composite_atmospherics_cubemap"
                            : msaa ? (nearInterp ? "composite_atmospherics_msaa_near_interp" : "composite_atmospherics_msaa")
                                   : (nearInterp ? "composite_atmospherics_near_interp" : "composite_atmospherics");
    orvel::crossplatform::EffectTechniqueGroup* group = hdrEffect->GetTechniqueGroupByName(groupName);
    if (!group)
        return;
    // A lightpass without godrays gives main_with_lightpass. The name is also the stem of the tile
    // techniques looked up below, so a new variant needs its tile versions to be drawn in tiles.
    const char* techniqueName = Has(mode, CUBEMAP) ? "cubemap"
                                : lightpass ? (godrays ? "main_with_lightpass_godrays" : "main_with_lightpass")
                                            : (godrays ? "main_with_godrays" : "main");
    orvel::crossplatform::EffectTechnique* technique = group->GetTechniqueByName(techniqueName);
    if (!technique)
        return;

    hdrConstants.exposure = exposure;
    hdrConstants.gamma = gamma;
    SetHdrViewConstants(view, depthTex, depthRect);
    hdrConstants.viewParameters = ToVec4(view.GetScaleOffset());
    // Comes before the composite's Apply, because it may apply and unapply a technique of the same
    // effect for the cloud diffuse map.
    SetGroundConstants(ctx, view, depthTex != nullptr);
    hdrEffect->SetConstantBuffer(ctx, &hdrConstants);

    // The pass has to match the direction of the view's depth; without DEPTH_BLENDING the depth is
    // not consulted.
    const char* pass = Has(mode, DEPTH_BLENDING) ? (view.depthReversed ? "reverse_depth" : "forward_depth") : "no_depth";
    // In tiles where the view covers the depth texture whole (shaders/hdr/composite_tiles.comp): the sky
    // tiles take a pass of the bilinear filter alone and the clear tiles one of the air alone, and the others
    // and the clear ones leave out the ground past the scene, and the others the droplets' colours, where
    // none of their pixels need them: a software rasteriser would otherwise run it all for every pixel.
    const orvel::crossplatform::Viewport viewport = platform->GetViewport(ctx, 0);
    // The position in this array ties three things together: the technique, the classifier's list
    // and the draw's arguments. The order must therefore be the one in which the classifier shader
    // fills its lists.
    const char* const tileSuffixes[] = {"_tiles",     "_tiles_no_ground", "_tiles_white",          "_tiles_no_ground_white",
                                        "_sky_tiles", "_clear_tiles",     "_clear_tiles_no_ground"};
    orvel::crossplatform::EffectTechnique* tilePasses[std::size(tileSuffixes)] = {};
    bool allTilePasses = true;
    for (size_t i = 0; i < std::size(tileSuffixes); ++i)
    {
        char name[80];
        // The longest name, main_with_lightpass_godrays with a suffix of 22 characters, takes 49
        // characters and so fits in 80 with room to spare.
        std::snprintf(name, sizeof name, "%s%s", techniqueName, tileSuffixes[i]);
        tilePasses[i] = group->GetTechniqueByName(name);
        // A single missing technique rules the tiles out, because the tiles sorted into its list
        // would stay undrawn.
        allTilePasses = allTilePasses && tilePasses[i];
    }
    orvel::crossplatform::EffectTechnique* classify = hdrEffect->GetTechniqueByName("composite_tiles");
    // Tiles need plain depth and a viewport that matches the depth texture texel for texel. An eye
    // that covers half of the texture therefore takes the single quad below.
    bool tiled = compositeInTiles && allTilePasses && classify && !msaa && Has(mode, DEPTH_BLENDING) && depthTex &&
                 depthRect.x == 0.0f && depthRect.y == 0.0f && depthRect.z == 1.0f && depthRect.w == 1.0f &&
                 viewport.x == 0 && viewport.y == 0 && viewport.w == depthTex->GetWidth() &&
                 viewport.h == depthTex->GetLength();
    // Rounded up, so that a partial tile at the edge is covered: 1920 by 1080 gives 60 columns and
    // 34 rows, the last row only partly filled.
    const int columns = (viewport.w + 31) / 32, rows = (viewport.h + 31) / 32;
    // For the 60 by 34 tiles above, the seven lists need 14280 entries: each tile has room in
    // every list, as any one list could receive them all.
    constexpr int kTileLists = int(std::size(tileSuffixes));
    if (tiled)
    {
        // The lists of the passes' tiles, room for every tile in each, and their draws' counts.
        if (compositeTileList.GetCount() < kTileLists * columns * rows || !compositeTileList.GetPlatformStructuredBuffer())
            compositeTileList.RestoreDeviceObjects(platform, kTileLists * columns * rows, true);
        if (!compositeTileArgs.GetPlatformStructuredBuffer())
            compositeTileArgs.RestoreDeviceObjects(platform, kTileLists, true);
        // If either buffer could not be made, the single quad takes over.
        tiled = compositeTileList.GetPlatformStructuredBuffer() && compositeTileArgs.GetPlatformStructuredBuffer();
    }
    if (tiled)
    {
        if (!compositeTiles)
            compositeTiles = platform->CreateTexture("composite tiles");
        // One texel per tile, and writable by the classifier.
        compositeTiles->EnsureTexture2DSizeAndFormat(platform, columns, rows, orvel::crossplatform::RGBA_8_UNORM, true);
        {
            ProfileStage classifyStage(ctx, "tiles");
            // Empty lists, each frame afresh: no vertices, one instance.
            uint4 empty[kTileLists];
            // The four values are vertex count, instance count, first vertex and first instance,
            // as an indirect draw reads them. A list that stays empty thus draws nothing.
            for (uint4& e : empty)
                e = uint4(0, 1, 0, 0);
            // Has to come before the dispatch, which leaves the new counts in this buffer;
            // otherwise those of the last view would still be in it.
            compositeTileArgs.GetPlatformStructuredBuffer()->SetData(ctx, empty);
            hdrEffect->SetUnorderedAccessView(ctx, "tileClassesOutput", compositeTiles);
            compositeTileList.ApplyForWriting(ctx, hdrEffect, "compositeTileList");
            compositeTileArgs.ApplyForWriting(ctx, hdrEffect, "compositeTileArgs");
            hdrEffect->Apply(ctx, classify, 0);
            // One group for every 8 by 8 tiles, rounded up: 60 by 34 tiles take 8 by 5 groups.
            platform->DispatchCompute(ctx, (columns + 7) / 8, (rows + 7) / 8, 1);
            hdrEffect->Unapply(ctx);
            // The writable bindings are given up before the draws, which read the same texture as
            // tileClasses and the same buffer as their arguments.
            hdrEffect->SetUnorderedAccessView(ctx, "tileClassesOutput", nullptr);
            hdrEffect->SetStructuredBuffer(ctx, "compositeTileArgs", nullptr, false);
        }
        hdrEffect->SetTexture(ctx, "tileClasses", compositeTiles);
        compositeTileList.Apply(ctx, hdrEffect, "compositeTileList");
        ProfileStage draw(ctx, "draw");
        // Each pass its own tiles only, by the counts the classifier left (the software rasteriser shades
        // vertices on one thread: every tile of the view for each pass cost the composite milliseconds).
        for (int i = 0; i < kTileLists; ++i)
        {
            hdrEffect->Apply(ctx, tilePasses[i], pass);
            platform->SetTopology(ctx, orvel::crossplatform::Topology::TRIANGLELIST);
            // Each set of arguments is a uint4 of 16 bytes, so the third pass reads from byte 32.
            platform->DrawIndirect(ctx, compositeTileArgs.GetPlatformStructuredBuffer(), int(sizeof(uint4)) * i);
            hdrEffect->Unapply(ctx);
        }
        hdrEffect->SetStructuredBuffer(ctx, "compositeTileList", nullptr, false);
        hdrEffect->UnbindTextures(ctx);
        // The tiles have covered the view; going on to the quad would composite it a second time.
        return;
    }
    // The way for everything the tiles do not serve: cube maps, multisampled depth, partial
    // viewports and missing techniques or buffers.
    hdrEffect->Apply(ctx, technique, pass);
    {
        ProfileStage draw(ctx, "draw");
        platform->DrawQuad(ctx);
    }
    hdrEffect->UnbindTextures(ctx);
    hdrEffect->Unapply(ctx);
}

// Draws the view's low-resolution cloud buffers into the given target through a technique that
// looks them up by direction. It writes to the shared constants, which does no harm to the
// composite, since that sets the same fields again for its own view.
void BaseWeatherRenderer::RenderScreenspaceVisibility(DeviceContext& ctx, Texture* target)
{
    auto* platform = ctx.GetRenderPlatform() ? ctx.GetRenderPlatform() : renderPlatform;
    if (!hdrEffect || !platform || !target)
        return;
    TwoResFramebuffer* fb = GetFramebuffer(ctx.viewStruct.view_id);
    hdrEffect->SetTexture(ctx, nearFarTexture, fb->GetLowResFramebuffer(2));
    hdrEffect->SetTexture(ctx, imageCubeArrayTex, fb->GetLowResFramebuffer(0));
    target->ActivateRenderTarget(ctx);
    // The inverse is worked out from the context's view and projection here, so it does not depend
    // on the stored inverse being up to date.
    const orvel::math::Matrix4x4 viewProj =
        orvel::crossplatform::MakeViewProjMatrix(ctx.viewStruct.view, ctx.viewStruct.proj);
    orvel::math::Matrix4x4 inv;
    viewProj.Inverse(inv);
    hdrConstants.invViewProj = inv.m;
    hdrConstants.cameraPosition = vec3(ctx.viewStruct.cam_pos.x, ctx.viewStruct.cam_pos.y, ctx.viewStruct.cam_pos.z);
    hdrEffect->SetConstantBuffer(ctx, &hdrConstants);
    orvel::crossplatform::EffectTechnique* technique = hdrEffect->GetTechniqueByName("cubemap_to_screenspace_visibility");
    // Without the technique the target is still activated and deactivated, so the render target
    // stack stays balanced.
    if (technique)
    {
        hdrEffect->Apply(ctx, technique, 0);
        platform->DrawQuad(ctx);
    }
    target->DeactivateRenderTarget(ctx);
    if (technique)
        hdrEffect->Unapply(ctx);
}

void BaseWeatherRenderer::RenderFramebufferDepth(DeviceContext& ctx, int /*x*/, int /*y*/, int /*width*/,
                                                 int /*height*/, int viewId)
{
    if (viewId < 0 || !HasFramebuffer(viewId))
        viewId = ctx.viewStruct.view_id;
    if (!GetSkyKeyframer() || !hdrEffect)
        return;
    TwoResFramebuffer* fb = GetFramebuffer(viewId);
    hdrEffect->SetTexture(ctx, depthTexture, fb->GetLowResFramebuffer(2));
    hdrConstants.viewParameters = ToVec4(ctx.viewStruct.GetScaleOffset());
    const Float4 d2d = orvel::crossplatform::GetDepthToDistanceParameters(ctx.viewStruct, MaxDistanceMetres());
    hdrConstants.depthToDistanceParameters = vec4(d2d.x, d2d.y, d2d.z, d2d.w);
    hdrEffect->SetConstantBuffer(ctx, &hdrConstants);
}

// Collects what transparent objects need to fade with the clouds and the air of a view. The
// textures are borrowed: they belong to the framebuffer and the sky renderer, so the record should
// not outlive them.
TransparencyAtmospherics BaseWeatherRenderer::GetTransparencyAtmospherics(const ViewStruct& view)
{
    TransparencyAtmospherics ta;
    TwoResFramebuffer* fb = GetFramebuffer(view.view_id);
    ta.cloudDepthTexture = fb->GetLowResFramebuffer(2);
    ta.cloudVolumeTexture = fb->GetVolumeTexture(0);
    if (skyRenderer)
    {
        if (orvel::sky::LocalFadeTextures* fades = skyRenderer->GetLocalFadeTextures(view.view_id))
            ta.lossTexture = fades->loss;
    }
    const Float4 d2d = orvel::crossplatform::GetDepthToDistanceParameters(view, MaxDistanceMetres());
    // Only the first three of the four parameters are handed on.
    ta.depthToDistanceParameters = vec3(d2d.x, d2d.y, d2d.z);
    return ta;
}

// Looks in the map with find, so asking about an unknown view adds no entry; such a view gets
// null.
Texture* BaseWeatherRenderer::GetCloudDepthTexture(int viewId)
{
    auto it = framebuffers.find(viewId);
    if (it == framebuffers.end() || !it->second)
        return nullptr;
    return it->second->GetLowResFramebuffer(0);
}

// ---- Lightning and precipitation ----

void BaseWeatherRenderer::RenderLightning(DeviceContext& ctx, Texture* depthTex, const vec4& depthRect, float value)
{
    // A bolt is drawn only when the storm has a strike now and that strike starts inside cloud.
    // Each test below returns early if its part is missing.
    if (!lightningRenderer || !cloudRenderer)
        return;
    CloudKeyframer* keyframer = cloudRenderer->GetCloudKeyframer();
    if (!keyframer || !keyframer->GetVisible())
        return;
    const TransparencyAtmospherics ta = GetTransparencyAtmospherics(ctx.viewStruct);
    SkyKeyframer* sky = environment ? environment->skyKeyframer : nullptr;
    orvel::sky::BaseSkyInterface* skyInterface = sky ? sky->GetBaseSkyInterface() : nullptr;
    // Without a sky the last known sky time is used, so the strikes can still be looked up.
    const float skyTime = skyInterface ? skyInterface->GetTime() : lastSkyTime;
    const LightningProperties lightning = keyframer->GetLightningProperties(skyTime, lastRealTime);
    if (lightning.numLevels == 0)
        return;
    // The strike's position is in metres and the query takes kilometres: a start at 3000 metres
    // asks at 3.
    const vec3 startKm = lightning.strike.startPos * 0.001f;
    // Storms have a query id of their own, which keeps this lookup apart from the views' camera
    // queries.
    const VolumeQueryResult q = cloudRenderer->GetPointQuery(CloudKeyframer::Storm::kStormQueryId, startKm);
    // Written as a negated comparison so that a density of NaN is rejected too.
    if (!q.valid || !(q.density > 0.0f))
        return;
    lightningRenderer->Render(ctx, keyframer, depthTex, depthRect, ta, value);
}

// The intensity is the keyframer's maximum at the camera times the cloud's own precipitation
// factor there, so it falls to zero where the cloud above gives none: 0.8 times 0.5 gives 0.4.
void BaseWeatherRenderer::RenderPrecipitation(DeviceContext& ctx, Texture* depthTex, Texture* cubemapTexture,
                                              const vec4& depthRect, const vec3& lightA, const vec3& lightB,
                                              bool writeAlpha)
{
    if (!precipitationRenderer)
        return;
    const orvel::math::Vector3 camera = ctx.viewStruct.cam_pos;
    float localPrecipitation = 0.0f;
    if (cloudRenderer)
    {
        const vec3 cameraKm(camera.x * 0.001f, camera.y * 0.001f, camera.z * 0.001f);
        const VolumeQueryResult q =
            cloudRenderer->GetPointQuery(cloudRenderer->GetQueryIdForViewId(ctx.viewStruct.view_id), cameraKm);
        // A NaN would carry through the product into the renderer's intensity; it is dropped and
        // the factor stays 0.
        if (q.valid && !std::isnan(q.precipitationFactor))
            localPrecipitation = q.precipitationFactor;
    }
    CloudKeyframer* keyframer = GetCloudKeyframer();
    const float cameraMetres[3] = {camera.x, camera.y, camera.z};
    const float maximum = keyframer ? keyframer->GetMaximumLocalPrecipitation(cameraMetres) : 0.0f;
    // Set before the visibility test at the end, so that a hidden keyframer does not leave an old
    // intensity in the renderer.
    precipitationRenderer->SetIntensity(maximum * localPrecipitation);
    SkyKeyframer* sky = environment ? environment->skyKeyframer : nullptr;
    // The rain fades out over the sky's full range, with the same fallback of 1 metre as
    // MaxDistanceMetres.
    const float fadeDistance = sky ? sky->GetMaxDistanceKm() * kMetresPerKm : 1.0f;
    float time = lastRealTime;
    if ((static_cast<int>(precipitationRenderer->GetOptions()) & PRECIPITATION_SIMULATION_TIME) != 0)
    {
        orvel::sky::BaseSkyInterface* skyInterface = sky ? sky->GetBaseSkyInterface() : nullptr;
        // With this option the rain follows the sky's clock, so it stops when that is paused: a
        // quarter of a day is 36000 seconds. Otherwise it runs on real time.
        time = (skyInterface ? skyInterface->GetTime() : lastSkyTime) * kRainSecondsPerSkyDay;
    }
    if (keyframer && keyframer->GetVisible())
        precipitationRenderer->Render(ctx, depthTex, cubemapTexture, fadeDistance, depthRect, lightA, lightB,
                                      RAIN_METHOD_CUBEMAP, time, writeAlpha);
}

// ---- Colours of the sky ----

const float4& BaseWeatherRenderer::GetLightColour(float altitudeKm)
{
    // One static value serves every renderer and every altitude, and the caller gets a reference
    // to it. The next call changes what that reference shows, so copy the colour before asking for
    // a second altitude. Without a sky it stays white, or whatever was found last.
    static float4 light(1.0f, 1.0f, 1.0f, 1.0f);
    if (skyRenderer)
    {
        if (const orvel::sky::BaseSkyInterface* s = skyRenderer->GetBaseSkyInterface())
            light = s->GetLightColour(altitudeKm);
    }
    return light;
}

// Works as GetLightColour does, with a static of its own: a light and an ambient reference can be
// held together, but two ambient ones show the same value. The colour is black until a sky has
// been found.
const float4& BaseWeatherRenderer::GetAmbientLightColour(float altitudeKm)
{
    static float4 ambient(0.0f, 0.0f, 0.0f, 1.0f);
    if (skyRenderer)
    {
        if (const orvel::sky::BaseSkyInterface* s = skyRenderer->GetBaseSkyInterface())
            ambient = s->GetAmbientColour(altitudeKm);
    }
    return ambient;
}
} // namespace orvel::clouds
