/*
 * Owns and drives the renderers that make up the weather: sky, clouds, an optional 2D cloud layer,
 * lightning, precipitation and atmospherics. CreateSubObjects builds them from the environment's
 * keyframers, ConnectInterfaces wires them to one another, and RestoreDeviceObjects and
 * InvalidateDeviceObjects give them the graphics device and take it away. PreRenderUpdate is the
 * per-frame step: it updates sky and clouds first, then passes their textures, shadow and
 * interpolated keyframe values on to atmospherics and precipitation. One TwoResFramebuffer is kept
 * per view id, aged against frameNumber, which PreRenderUpdate advances. RestoreDeviceObjects has
 * to come before the first frame, because the renderers are created there.
 */
#include "clouds/weather/baseweatherrenderer.h"

#include "clouds/weather/baselightningrenderer.h"
#include "clouds/weather/baseprecipitationrenderer.h"
#include "clouds/render/basecloudrenderer.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "clouds/keyframes/memoryhelpers.h"
#include "clouds/render/tworesframebuffer.h"
#include "platform/crossplatform/devicecontext.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/math/matrix4x4.h"
#include "platform/sky/baseskyinterface.h"
#include "platform/sky/baseatmosphericsrenderer.h"
#include "platform/sky/baseskyrenderer.h"
#include "platform/sky/skykeyframer.h"

// The 2D cloud layer's renderer is optional at build time: without it the 2D slot stays empty.
#include <algorithm>
#include <cmath>

#if __has_include("clouds/render/base2dcloudrenderer.h")
#include "clouds/render/base2dcloudrenderer.h"
#define ORVEL_HAS_2D_CLOUD_RENDERER 1
#else
// In this case the stubs below take the place of the 2D functions, so their callers need no
// conditional code.
#define ORVEL_HAS_2D_CLOUD_RENDERER 0
#endif

using orvel::base::MemoryInterface;
using orvel::crossplatform::RenderPlatform;
using orvel::sky::BaseAtmosphericsRenderer;
using orvel::sky::BaseSkyRenderer;
using orvel::sky::SkyKeyframer;

namespace orvel::clouds
{
namespace
{
// Allocates T through `memory` and constructs it; null when the allocation fails. A throwing constructor
// returns the block through the matching placement delete.
template <typename T, typename... Args> T* MakeThrough(MemoryInterface* memory, Args&&... args)
{
    return new (memory) T(std::forward<Args>(args)...);
}
} // namespace

// Only keeps the two pointers. The renderers are made later by CreateSubObjects, which also makes
// an environment if `env` is null.
BaseWeatherRenderer::BaseWeatherRenderer(Environment* env, MemoryInterface* memory)
    : environment(env), memoryInterface(memory)
{
    InitializePropertiesDefinition();
}

// Copies settings, not renderers: the copy builds its own set when it is restored. The list is
// written out by hand, so a setting that is added to the class but not here is not carried over by
// a copy.
BaseWeatherRenderer::BaseWeatherRenderer(const BaseWeatherRenderer& other)
    : memoryInterface(other.memoryInterface)
{
    // The settings block is copied value by value; nothing else of the other renderer is shared.
    FogAmbientBrightness = other.FogAmbientBrightness;
    FogLightBrightness = other.FogLightBrightness;
    SimpleCloudShadowSharpness = other.SimpleCloudShadowSharpness;
    CloudThresholdDistanceKm = other.CloudThresholdDistanceKm;
    MinimumStarPixelSize = other.MinimumStarPixelSize;
    CloudDepthTemporalAlpha = other.CloudDepthTemporalAlpha;
    ShowPlanets = other.ShowPlanets;
    ShowSky = other.ShowSky;
    ShowCompositing = other.ShowCompositing;
    ShowRain = other.ShowRain;
    ShowAtmospherics = other.ShowAtmospherics;
    ShowCloudCrossSections = other.ShowCloudCrossSections;
    Show2DCloudTextures = other.Show2DCloudTextures;
    ShowFades = other.ShowFades;
    ShowRainTextures = other.ShowRainTextures;
    CelestialDisplay = other.CelestialDisplay;
    CloudEditDisplay = other.CloudEditDisplay;
    ShowQueries = other.ShowQueries;
    DepthSamplingPixelRange = other.DepthSamplingPixelRange;
    UseSimulationTime = other.UseSimulationTime;
    DefaultDownscale = other.DefaultDownscale;
    MaximumCubemapResolution = other.MaximumCubemapResolution;
    // An environment the other renderer made is its own: the copy makes one when restored.
    if (other.environment && other.environment != other.madeEnvironment)
        environment = other.environment;
}

// Assigns renderer to renderer, and only where both sides have one; a renderer missing on either
// side is neither created nor removed. The environment pointer and this class's own settings stay
// as they are.
BaseWeatherRenderer& BaseWeatherRenderer::operator=(const BaseWeatherRenderer& other)
{
    if (this == &other)
        return *this;
    if (skyRenderer && other.skyRenderer)
        *skyRenderer = *other.skyRenderer;
    if (cloudRenderer && skyRenderer)
    {
        if (CloudKeyframer* k = cloudRenderer->GetCloudKeyframer())
            k->SetTimeFactor(86400.0f);
    }
    if (cloudRenderer && other.cloudRenderer)
        *cloudRenderer = *other.cloudRenderer;
    // The links are made again from this object's own environment and renderers, since the
    // assignments above worked on the renderers' contents.
    ConnectInterfaces();
    return *this;
}

// Device objects go first, while the renderers that hold them still exist; that call also deletes
// the framebuffers. Inside a destructor the call runs this class's version, so a derived class has
// to release its own device objects itself.
BaseWeatherRenderer::~BaseWeatherRenderer()
{
    InvalidateDeviceObjects();
    if (madeEnvironment)
    {
        DeleteThroughInterface(madeEnvironment, memoryInterface);
        madeEnvironment = nullptr;
        // An environment supplied by the host is not deleted here; only the one made by
        // CreateEnvironment is.
        if (ownsEnvironment)
            environment = nullptr;
    }
    DeleteThroughInterface(skyRenderer, memoryInterface);
    skyRenderer = nullptr;
    DeleteThroughInterface(cloudRenderer, memoryInterface);
    cloudRenderer = nullptr;
    DeleteThroughInterface(atmosphericsRenderer, memoryInterface);
    atmosphericsRenderer = nullptr;
    Destroy2DCloudRenderer();
    DeleteThroughInterface(lightningRenderer, memoryInterface);
    lightningRenderer = nullptr;
    DeleteThroughInterface(precipitationRenderer, memoryInterface);
    precipitationRenderer = nullptr;
}

// ---- The optional 2D cloud renderer ----

#if ORVEL_HAS_2D_CLOUD_RENDERER
BaseCloudRenderer* BaseWeatherRenderer::GetBase2DCloudRenderer() { return cloud2DRenderer; }
// `memory` appears twice on purpose: once as the allocator of the renderer's own block, once as
// the constructor argument.
Base2DCloudRenderer* BaseWeatherRenderer::Create2DCloudRenderer(CloudKeyframer* k, MemoryInterface* memory)
{
    return MakeThrough<Base2DCloudRenderer>(memory, k, memory);
}
void BaseWeatherRenderer::Destroy2DCloudRenderer()
{
    DeleteThroughInterface(cloud2DRenderer, memoryInterface);
    cloud2DRenderer = nullptr;
}
void BaseWeatherRenderer::Restore2DCloudRenderer(RenderPlatform* platform)
{
    // The pointer stays null when the environment has no 2D keyframer, so this layer can be
    // missing even in a build that supports it.
    if (cloud2DRenderer)
        cloud2DRenderer->RestoreDeviceObjects(platform);
}
void BaseWeatherRenderer::Invalidate2DCloudRenderer()
{
    if (cloud2DRenderer)
        cloud2DRenderer->InvalidateDeviceObjects();
}
void BaseWeatherRenderer::Recompile2DCloudRenderer()
{
    if (cloud2DRenderer)
        cloud2DRenderer->RecompileShaders();
}
void BaseWeatherRenderer::PreRenderUpdate2DCloudRenderer(orvel::crossplatform::DeviceContext& ctx, float realTime)
{
    if (cloud2DRenderer)
        cloud2DRenderer->PreRenderUpdate(ctx, realTime);
}
#else
// Stubs with the same signatures as the functions above. The getter returns null, which callers
// already handle as "no 2D layer".
BaseCloudRenderer* BaseWeatherRenderer::GetBase2DCloudRenderer() { return nullptr; }
Base2DCloudRenderer* BaseWeatherRenderer::Create2DCloudRenderer(CloudKeyframer*, MemoryInterface*) { return nullptr; }
void BaseWeatherRenderer::Destroy2DCloudRenderer() { cloud2DRenderer = nullptr; }
void BaseWeatherRenderer::Restore2DCloudRenderer(RenderPlatform*) {}
void BaseWeatherRenderer::Invalidate2DCloudRenderer() {}
void BaseWeatherRenderer::Recompile2DCloudRenderer() {}
void BaseWeatherRenderer::PreRenderUpdate2DCloudRenderer(orvel::crossplatform::DeviceContext&, float) {}
#endif

// ---- Factories ----

BaseSkyRenderer* BaseWeatherRenderer::CreateSkyRenderer(SkyKeyframer* k, MemoryInterface* memory)
{
    return MakeThrough<BaseSkyRenderer>(memory, k, memory);
}

BaseCloudRenderer* BaseWeatherRenderer::CreateCloudRenderer(CloudKeyframer* k, MemoryInterface* memory)
{
    return MakeThrough<BaseCloudRenderer>(memory, k, memory);
}

BaseLightningRenderer* BaseWeatherRenderer::CreateLightningRenderer(CloudKeyframer*, SkyKeyframer* sky,
                                                                    MemoryInterface* memory)
{
    // The lightning renderer takes the sky's interface rather than a keyframer; without a sky
    // keyframer it is built with a null interface.
    return MakeThrough<BaseLightningRenderer>(memory, sky ? sky->GetBaseSkyInterface() : nullptr);
}

BaseAtmosphericsRenderer* BaseWeatherRenderer::CreateAtmosphericsRenderer(MemoryInterface* memory)
{
    return MakeThrough<BaseAtmosphericsRenderer>(memory, memory);
}

BasePrecipitationRenderer* BaseWeatherRenderer::CreatePrecipitationRenderer(MemoryInterface* memory)
{
    return MakeThrough<BasePrecipitationRenderer>(memory);
}

Environment* BaseWeatherRenderer::CreateEnvironment(MemoryInterface* memory)
{
    return MakeThrough<Environment>(memory, "", nullptr);
}

// ---- Sub-objects and device objects ----

void BaseWeatherRenderer::CreateSubObjects()
{
    // Each step here fills only an empty slot, so the function can run again on every restore
    // without replacing existing renderers or losing their state.
    if (!environment)
    {
        // A renderer that made one before and was given null keeps using its own.
        if (!madeEnvironment)
            madeEnvironment = CreateEnvironment(memoryInterface);
        environment = madeEnvironment;
        // True also when an environment made earlier is taken up again, not just when a new one
        // was made.
        ownsEnvironment = environment != nullptr;
        // Without an environment there are no keyframers to build on, so no renderer is created.
        if (!environment)
            return;
    }
    SkyKeyframer* sky = environment->skyKeyframer;
    if (!skyRenderer)
        skyRenderer = CreateSkyRenderer(sky, memoryInterface);
    if (!cloudRenderer)
        cloudRenderer = CreateCloudRenderer(environment->cloudKeyframer, memoryInterface);
    // First of two passes: it links sky and clouds before the remaining renderers are built.
    // ConnectInterfaces skips those that do not exist yet.
    ConnectInterfaces();
    if (!lightningRenderer)
        lightningRenderer = CreateLightningRenderer(environment->cloudKeyframer, sky, memoryInterface);
    // The 2D layer depends on its keyframer; an environment without one leaves the slot empty.
    if (!cloud2DRenderer && environment->cloud2DKeyframer)
        cloud2DRenderer = Create2DCloudRenderer(environment->cloud2DKeyframer, memoryInterface);
    if (!precipitationRenderer)
        precipitationRenderer = CreatePrecipitationRenderer(memoryInterface);
    if (!atmosphericsRenderer)
        atmosphericsRenderer = CreateAtmosphericsRenderer(memoryInterface);
    // Second pass, which now reaches the 2D and atmospherics renderers created since the first.
    // Repeating the sky and cloud links only sets the same values again.
    ConnectInterfaces();
    // Hands the current setting to a cloud renderer that may just have been created and has not
    // been told of it.
    UseSimulationTimeChanged();
}

void BaseWeatherRenderer::RestoreDeviceObjects(RenderPlatform* platform)
{
    // Stored before anything else because RecompileShaders, at the end, builds no effect without
    // it.
    renderPlatform = platform;
    CreateSubObjects();
    mixedResolutionCompositor.RestoreDeviceObjects(platform);
    if (precipitationRenderer)
        precipitationRenderer->RestoreDeviceObjects(platform);
    // Framebuffers of views that were requested before there was a platform get their device
    // objects here.
    for (auto& [id, fb] : framebuffers)
        if (fb)
            fb->RestoreDeviceObjects(platform);
    hdrConstants.RestoreDeviceObjects(platform);
    groundConstants.RestoreDeviceObjects(platform);
    if (cloudRenderer)
    {
        cloudRenderer->RestoreDeviceObjects(platform);
        SkyKeyframer* sky = environment ? environment->skyKeyframer : nullptr;
        cloudRenderer->SetSkyInterface(sky ? sky->GetBaseSkyInterface() : nullptr);
    }
    if (lightningRenderer)
        lightningRenderer->RestoreDeviceObjects(platform);
    if (skyRenderer)
        skyRenderer->RestoreDeviceObjects(platform);
    Restore2DCloudRenderer(platform);
    if (atmosphericsRenderer)
        atmosphericsRenderer->RestoreDeviceObjects(platform);
    // Comes last: linking the constant records to the "hdr" effect follows their restoring above,
    // and the renderers recompile once they have the platform.
    RecompileShaders();
}

void BaseWeatherRenderer::RecompileShaders()
{
    // The old effect is dropped even when there is no platform, so a null platform leaves
    // hdrEffect null and the renderers below untouched.
    delete hdrEffect;
    hdrEffect = nullptr;
    if (!renderPlatform)
        return;
    mixedResolutionCompositor.RecompileShaders();
    hdrEffect = renderPlatform->CreateEffect("hdr", {});
    if (hdrEffect)
    {
        // These handles are looked up in the effect, so they have to be fetched again each time it
        // is rebuilt; the same goes for the links of the two constant records.
        depthTextureMS = hdrEffect->GetShaderResource("depthTextureMS");
        depthTexture = hdrEffect->GetShaderResource("depthTexture");
        imageCubeArrayTex = hdrEffect->GetShaderResource("imageCubeArrayTex");
        nearFarTexture = hdrEffect->GetShaderResource("nearFarTexture");
        lightpassTexture = hdrEffect->GetShaderResource("lightpassTexture");
        inscatterVolumeTexture = hdrEffect->GetShaderResource("inscatterVolumeTexture");
        godraysVolumeTexture = hdrEffect->GetShaderResource("godraysVolumeTexture");
        loss2dTexture = hdrEffect->GetShaderResource("loss2dTexture");
        rainbowScatterTexture = hdrEffect->GetShaderResource("rainbowScatterTexture");
        rainbowDiffractionTexture = hdrEffect->GetShaderResource("rainbowDiffractionTexture");
        hdrConstants.LinkToEffect(hdrEffect, "HdrConstants");
        groundShadowTexture = hdrEffect->GetShaderResource("groundShadowTexture");
        groundDiffuseTexture = hdrEffect->GetShaderResource("groundDiffuseTexture");
        groundConstants.LinkToEffect(hdrEffect, "CompositeGroundConstants");
    }
    if (skyRenderer)
        skyRenderer->RecompileShaders();
    if (cloudRenderer)
        cloudRenderer->RecompileShaders();
    Recompile2DCloudRenderer();
    if (atmosphericsRenderer)
        atmosphericsRenderer->RecompileShaders();
    if (precipitationRenderer)
        precipitationRenderer->RecompileShaders();
    if (lightningRenderer)
        lightningRenderer->RecompileShaders();
}

// Keeps the value and forwards it at once if a sky renderer exists.
void BaseWeatherRenderer::SetGroundAlbedo(const vec3& albedo)
{
    groundAlbedo = albedo;
    if (skyRenderer)
        skyRenderer->SetGroundAlbedo(orvel::math::Vector3(albedo.x, albedo.y, albedo.z));
}

void BaseWeatherRenderer::SetGroundCloudDiffuseTexture(orvel::crossplatform::Texture* t)
{
    groundCloudDiffuseTexture = t;
    if (atmosphericsRenderer)
        atmosphericsRenderer->SetCloudDiffuseTexture(t);
}

void BaseWeatherRenderer::InvalidateDeviceObjects()
{
    // Restarts the frame count; the next PreRenderUpdate lifts it to 1 and then advances it to 2.
    frameNumber = -1;
    // The terrain's texture goes with the device: the host sets it again each frame.
    SetGroundCloudDiffuseTexture(nullptr);
    delete hdrEffect;
    hdrEffect = nullptr;
    delete compositeTiles;
    compositeTiles = nullptr;
    compositeTileList.InvalidateDeviceObjects();
    compositeTileArgs.InvalidateDeviceObjects();
    delete ownCloudDiffuseTexture;
    ownCloudDiffuseTexture = nullptr;
    // Set to -2 so that it differs from the -1 just given to frameNumber: the deleted texture
    // cannot pass for one made in the current frame.
    ownCloudDiffuseFrame = -2;
    mixedResolutionCompositor.InvalidateDeviceObjects();
    hdrConstants.InvalidateDeviceObjects();
    groundConstants.InvalidateDeviceObjects();
    if (precipitationRenderer)
        precipitationRenderer->InvalidateDeviceObjects();
    for (auto& [id, fb] : framebuffers)
    {
        if (fb)
            fb->InvalidateDeviceObjects();
        // The map holds owning raw pointers, so each framebuffer is deleted by hand after giving
        // up its device objects. The entries dangle until the clear() that follows the loop.
        delete fb;
    }
    framebuffers.clear();
    // From here on the renderers only release their device objects. They stay allocated and
    // linked, ready for another RestoreDeviceObjects.
    if (skyRenderer)
        skyRenderer->InvalidateDeviceObjects();
    if (cloudRenderer)
        cloudRenderer->InvalidateDeviceObjects();
    Invalidate2DCloudRenderer();
    if (atmosphericsRenderer)
        atmosphericsRenderer->InvalidateDeviceObjects();
    if (lightningRenderer)
        lightningRenderer->InvalidateDeviceObjects();
}

// Builds the effects of all the weather renderers ahead of use. It needs only the platform, no
// renderer objects.
void BaseWeatherRenderer::EnsureEffectsAreBuilt(RenderPlatform* platform)
{
    if (!platform)
        return;
    platform->EnsureEffectIsBuilt("hdr", {});
    BaseCloudRenderer::EnsureEffectsAreBuilt(platform);
    BasePrecipitationRenderer::EnsureEffectsAreBuilt(platform);
    BaseSkyRenderer::EnsureEffectsAreBuilt(platform);
#if ORVEL_HAS_2D_CLOUD_RENDERER
    Base2DCloudRenderer::EnsureEffectsAreBuilt(platform);
#endif
    BaseAtmosphericsRenderer::EnsureEffectsAreBuilt(platform);
    BaseLightningRenderer::EnsureEffectsAreBuilt(platform);
}

void BaseWeatherRenderer::ReloadTextures()
{
    if (skyRenderer)
        skyRenderer->ReloadTextures();
}

// May be called at any time and repeatedly: it links whichever renderers exist. Without a sky
// renderer it does nothing, as the sky is the source of the links.
void BaseWeatherRenderer::ConnectInterfaces()
{
    if (!skyRenderer)
        return;
    SkyKeyframer* sky = environment ? environment->skyKeyframer : nullptr;
    const float maxDistanceKm = sky ? sky->GetMaxDistanceKm() : 0.0f;
    const float maxAltitudeKm = sky ? sky->GetMaxAltitudeKm() : 0.0f;
#if ORVEL_HAS_2D_CLOUD_RENDERER
    if (cloud2DRenderer)
    {
        cloud2DRenderer->SetSkyInterface(skyRenderer->GetBaseSkyInterface());
        // Without a sky keyframer the distances are the placeholder 0 from above, so they are not
        // passed on and the renderer keeps what it had.
        if (sky)
        {
            cloud2DRenderer->SetMaxFadeDistanceKm(maxDistanceKm);
            cloud2DRenderer->SetMaxFadeAltitudeKm(maxAltitudeKm);
        }
    }
#endif
    if (cloudRenderer)
    {
        cloudRenderer->SetSkyInterface(sky ? sky->GetBaseSkyInterface() : nullptr);
        // This link runs the other way: the sky gets its overcast value from the clouds, through a
        // callback.
        skyRenderer->SetOvercastCallback(cloudRenderer->GetOvercastCallback());
        if (sky)
        {
            cloudRenderer->SetMaxFadeDistanceKm(maxDistanceKm);
            cloudRenderer->SetMaxFadeAltitudeKm(maxAltitudeKm);
        }
    }
    if (atmosphericsRenderer)
    {
        atmosphericsRenderer->SetSkyInterface(sky);
        if (sky)
            atmosphericsRenderer->SetMaxFadeDistanceKm(maxDistanceKm);
    }
}

// ---- Framebuffers ----

TwoResFramebuffer* BaseWeatherRenderer::GetFramebuffer(int viewId)
{
    // Finds the view's framebuffer or creates it on first use. The map keeps ownership, so a
    // returned pointer is good only until RemoveView, CleanUpFramebuffers or
    // InvalidateDeviceObjects deletes it.
    auto it = framebuffers.find(viewId);
    if (it != framebuffers.end())
        return it->second;
    TwoResFramebuffer* fb = new TwoResFramebuffer(frameNumber);
    framebuffers[viewId] = fb;
    // Before a platform is set the framebuffer is only registered; RestoreDeviceObjects completes
    // it later.
    if (renderPlatform)
        fb->RestoreDeviceObjects(renderPlatform);
    return fb;
}

// Deletes at most one stale framebuffer per call, so several stale views take several calls. With
// maxAge 10 at frame 20, a view last updated in frame 9 has age 11 and goes; one updated in frame
// 10 has age 10 and stays.
void BaseWeatherRenderer::CleanUpFramebuffers(int maxAge)
{
    for (auto it = framebuffers.begin(); it != framebuffers.end(); ++it)
    {
        TwoResFramebuffer* fb = it->second;
        // A null entry is given an age just over the limit, so it is removed as stale.
        const int age = fb ? frameNumber - fb->GetLastUpdateFramenumber() : maxAge + 1;
        if (age > maxAge)
        {
            delete fb;
            framebuffers.erase(it);
            // Leaves at once because erase has invalidated the iterator the loop would advance.
            return;
        }
    }
}

// Drops one view's framebuffer at once, whatever its age; an unknown id is ignored.
void BaseWeatherRenderer::RemoveView(int viewId)
{
    auto it = framebuffers.find(viewId);
    if (it == framebuffers.end())
        return;
    delete it->second;
    framebuffers.erase(it);
}

// ---- Accessors and hooks ----

SkyKeyframer* BaseWeatherRenderer::GetSkyKeyframer()
{
    // Answers null until the sky renderer exists, even if the environment already has a keyframer.
    // GetHorizonColour relies on this when it uses skyRenderer unchecked.
    if (!skyRenderer || !environment)
        return nullptr;
    return environment->skyKeyframer;
}

CloudKeyframer* BaseWeatherRenderer::GetCloudKeyframer()
{
    // Asks the cloud renderer for its keyframer, not the environment, so a non-null answer also
    // proves that cloudRenderer exists.
    return cloudRenderer ? cloudRenderer->GetCloudKeyframer() : nullptr;
}

// Returns the number of strikes to use. The array may have been written to even when the result is
// 0, so callers must go by the count.
int BaseWeatherRenderer::GetExportLightningStrikes(ExportLightningStrike* strikes, int maxCount, float time,
                                                   float realTime)
{
    // Nothing may be written into a missing or empty array.
    if (!strikes || maxCount < 1)
        return 0;
    CloudKeyframer* keyframer = GetCloudKeyframer();
    if (!keyframer)
        return 0;
    const int n = keyframer->GetExportLightningStrikes(strikes, maxCount, time, realTime);
    if (n == 0)
        return n;
    // A strike counts only where there is cloud at its start; the query answers a frame or more later.
    const vec3 startKm = strikes[0].startPos * 0.001f;
    // The query position is in kilometres while strikes are in metres: a start height of 2500
    // becomes 2.5. cloudRenderer needs no check, since the keyframer above came from it.
    const VolumeQueryResult q = cloudRenderer->GetPointQuery(CloudKeyframer::Storm::kStormQueryId, startKm);
    // Written as a negated comparison so that a density that is not a number is refused along with
    // zero and negative ones. Until the query has an answer, no strike is reported.
    if (!q.valid || !(q.density > 0.0f))
        return 0;
    // Thin cloud dims the strike: brightness 0.8 at density 0.5 becomes 0.4.
    strikes[0].brightness *= q.density;
    return n;
}

const orvel::sky::float4& BaseWeatherRenderer::GetHorizonColour(float altitudeKm)
{
    // The result lives in a static shared by all weather renderers. The returned reference changes
    // with the next call, so copy the value to keep it. Without a sky keyframer the last computed
    // colour is returned, or white if there has been none.
    static orvel::sky::float4 horizon(1.0f, 1.0f, 1.0f, 1.0f);
    SkyKeyframer* keyframer = GetSkyKeyframer();
    if (!keyframer)
        return horizon;
    const orvel::sky::float4 factor =
        keyframer->GetAnisotropicInscatterFactor(true, altitudeKm, 0.0f, 0.0f, 100000.0f, false, 0);
    horizon = factor * skyRenderer->GetBaseSkyInterface()->GetIsotropicInscatter(0.0f, factor.w, altitudeKm);
    return horizon;
}

// Passes straight through to the precipitation renderer and keeps no copy, so a call made before
// that renderer exists has no effect.
void BaseWeatherRenderer::SetCubemapTransform(const float* m)
{
    if (precipitationRenderer)
        precipitationRenderer->SetCubemapTransform(m);
}

void BaseWeatherRenderer::SetBlurTexture(orvel::crossplatform::Texture* t)
{
    if (precipitationRenderer)
        precipitationRenderer->SetBlurTexture(t);
}

void BaseWeatherRenderer::UseSimulationTimeChanged()
{
    if (cloudRenderer)
        cloudRenderer->SetUseSimulationTime(UseSimulationTime);
}
// ---- The per-frame update ----

namespace
{
// The precipitation's smoothed time step: one for the whole process, shared by every weather renderer.
float smoothedTimeStep = 0.0f;
// Weight of the newest step in the running average. From 0 with steady steps of 0.02 s, the
// smoothed step is 0.0016, then 0.003072, and it closes in on 0.02 over the following frames.
constexpr float kSmoothing = 0.08f;
constexpr float kSecondsPerDay = 86400.0f;
// Upper limit in seconds for a step taken from the sky's time, so that a jump in the time of day
// does not fling the particles along.
constexpr float kLargestSkyStep = 0.1f;
} // namespace

// Fetches the sky's tables and the current keyframe anew each frame and hands them on.
// PreRenderUpdate calls it after the sky and cloud updates and before the atmospherics' own.
void BaseWeatherRenderer::UpdateSkyAndCloudHookup()
{
    if (!skyRenderer)
        return;
    orvel::crossplatform::Texture* lightTable = skyRenderer->GetLightTableTexture();
    orvel::crossplatform::Texture* illumination = skyRenderer->GetIlluminationTexture();
    SkyKeyframer* sky = environment ? environment->skyKeyframer : nullptr;
    const float maxDistanceKm = sky ? sky->GetMaxDistanceKm() : 0.0f;
    const float maxAltitudeKm = sky ? sky->GetMaxAltitudeKm() : 0.0f;
    if (atmosphericsRenderer)
    {
        atmosphericsRenderer->SetIlluminationTexture(illumination);
        if (sky)
        {
            const auto& k = sky->GetInterpolatedKeyframe();
            atmosphericsRenderer->SetFogHeightKm(k.fogHeightKm);
            // The fog takes its colour from the light at the fog's own height, not at the ground
            // or the camera.
            atmosphericsRenderer->SetFogColour(sky->GetBaseSkyInterface()->GetLightColour(k.fogHeightKm));
            atmosphericsRenderer->SetFogScaleHeightKm(k.fogScaleHeightKm);
            atmosphericsRenderer->SetFogDensity(k.fogDensity);
            atmosphericsRenderer->SetMaxFadeDistanceKm(maxDistanceKm);
        }
        if (cloudRenderer)
            atmosphericsRenderer->SetCloudOriginAndScale(cloudRenderer->GetCloudOffset(), cloudRenderer->GetCloudScales());
    }
    // Shared by the volume and the 2D layer, so both fade over the same distances and are lit from
    // the same tables.
    auto hook = [&](BaseCloudRenderer* r) {
        r->SetMaxFadeDistanceKm(maxDistanceKm);
        r->SetMaxFadeAltitudeKm(maxAltitudeKm);
        r->SetIlluminationTexture(illumination);
        r->SetLightTableTexture(lightTable);
    };
    // A hidden layer is skipped and keeps its earlier values; it is brought up to date in the
    // first frame in which it is visible again.
    if (cloudRenderer && cloudRenderer->GetCloudKeyframer() && cloudRenderer->GetCloudKeyframer()->GetVisible())
        hook(cloudRenderer);
    BaseCloudRenderer* twoD = GetBase2DCloudRenderer();
    if (twoD && twoD->GetCloudKeyframer() && twoD->GetCloudKeyframer()->GetVisible())
        hook(twoD);
}

void BaseWeatherRenderer::PreRenderUpdate(orvel::crossplatform::DeviceContext& ctx, float realTime)
{
    using orvel::crossplatform::ProfileStage;
    // The stage objects act through their scope: each inner block below exists to bound the
    // lifetime of one stage within this one.
    ProfileStage whole(ctx, "PreRenderUpdate");
    SkyKeyframer* sky = environment ? environment->skyKeyframer : nullptr;
    orvel::sky::BaseSkyInterface* skyInterface = sky ? sky->GetBaseSkyInterface() : nullptr;
    const float skyTime = skyInterface ? skyInterface->GetTime() : 0.0f;
    CloudKeyframer* cloudKeyframer = environment ? environment->cloudKeyframer : nullptr;
    if (lightningRenderer)
        lightningRenderer->PreRenderUpdate(ctx, realTime);
    if (skyRenderer)
        skyRenderer->PreRenderUpdate(ctx);
    {
        ProfileStage stage(ctx, "Clouds");
        if (cloudRenderer)
        {
            cloudRenderer->PreRenderUpdate(ctx, realTime);
            cloudRenderer->RenderCloudShadowTexture(ctx);
            // Taken by reference after RenderCloudShadowTexture, so atmospherics and precipitation
            // both see the state left by this frame's shadow pass.
            const CloudShadowStruct& shadow = cloudRenderer->GetCloudShadowStruct();
            // A hidden cloud layer casts no shadow on the air.
            if (atmosphericsRenderer && atmosphericsRenderer->GetShowGodrays())
                atmosphericsRenderer->SetCloudShadowTexture(
                    cloudKeyframer && cloudKeyframer->GetVisible() ? shadow.cloudShadowTexture : nullptr,
                    orvel::math::Matrix4x4(shadow.shadowMatrix.m));
            if (precipitationRenderer)
            {
                if (cloudKeyframer)
                {
                    // These come before the precipitation renderer's PreRenderUpdate further down,
                    // which fills its constants for velocity and radius from them.
                    precipitationRenderer->SetMaxParticles(cloudKeyframer->GetMaxPrecipitationParticles());
                    precipitationRenderer->SetRainFallSpeedMS(cloudKeyframer->GetRainFallSpeedMS());
                    precipitationRenderer->SetSnowFallSpeedMS(cloudKeyframer->GetSnowFallSpeedMS());
                    precipitationRenderer->SetRadiusMetres(cloudKeyframer->GetPrecipitationRadiusMetres());
                    precipitationRenderer->SetRainDropSizeMm(cloudKeyframer->GetRainDropSizeMm());
                    precipitationRenderer->SetSnowFlakeSizeMm(cloudKeyframer->GetSnowFlakeSizeMm());
                }
                precipitationRenderer->SetRainMap(shadow);
            }
        }
        PreRenderUpdate2DCloudRenderer(ctx, realTime);
    }
    {
        ProfileStage stage(ctx, "Sky and cloud hookup");
        if (skyRenderer && cloudRenderer && cloudRenderer->GetCloudKeyframer())
            cloudRenderer->GetCloudKeyframer()->SetTimeFactor(kSecondsPerDay);
        UpdateSkyAndCloudHookup();
        if (atmosphericsRenderer)
            atmosphericsRenderer->PreRenderUpdate(ctx);
    }
    if (precipitationRenderer)
    {
        ProfileStage stage(ctx, "Precipitation");
        // A lastRealTime of 0 means there was no earlier frame, so the first step is 0. Otherwise
        // a clock that starts at 500 s would give a first step of 500 s.
        realTimeStep = lastRealTime != 0.0f ? realTime - lastRealTime : 0.0f;
        lastRealTime = realTime;
        lastSkyTime = skyTime;
        // The sky's step is in days: 0.000001 day is 0.0864 s and passes, while 0.00001 day is
        // 0.864 s and is cut to 0.1. Only the upper side is limited here.
        const float skyStep = std::min(sky ? sky->GetLastTimeStep() * kSecondsPerDay : 0.0f, kLargestSkyStep);
        precipitationRenderer->SetRandomTexture3D(cloudRenderer ? cloudRenderer->GetRandomTexture3D() : nullptr);
        // The renderer's simulation-time option picks the clock: the sky's limited step or the
        // plain real-time difference.
        const float step = precipitationRenderer->GetUseSimulationTime() ? skyStep : realTimeStep;
        smoothedTimeStep = smoothedTimeStep * (1.0f - kSmoothing) + kSmoothing * step;
        // Time can run backwards, for instance when the sky's time is set back; the average is
        // then held at 0 so that precipitation does not rise.
        if (smoothedTimeStep < 0.0f)
            smoothedTimeStep = 0.0f;
        precipitationRenderer->PreRenderUpdate(ctx, smoothedTimeStep);
        if (cloudKeyframer)
        {
            const CloudKeyframe& k = cloudKeyframer->GetInterpolatedKeyframe();
            precipitationRenderer->SetBaseSkyInterface(skyInterface);
            precipitationRenderer->SetRainWindEffect(k.GetFloat("precipitationWindEffect"));
            precipitationRenderer->SetWaver(k.GetFloat("precipitationWaver"));
            precipitationRenderer->SetRainToSnow(k.GetFloat("rainToSnow"));
            precipitationRenderer->SetIntensity(k.GetFloat("precipitation"));
            // The keyframe stores the direction in radians and SetWind takes degrees: about 1.5708
            // becomes 90.
            precipitationRenderer->SetWind(k.GetFloat("windSpeed"), k.GetFloat("windDirection") * 180.0f / float(M_PI));
        }
    }
    // Lifts a count that was reset to -1 back into the positive range, so after any update
    // frameNumber is at least 2. CleanUpFramebuffers measures ages against this number.
    if (frameNumber < 1)
        frameNumber = 1;
    ++frameNumber;
}
} // namespace orvel::clouds
