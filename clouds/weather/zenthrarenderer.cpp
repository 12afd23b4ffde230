/*
 * Draws complete frames for the host's views and owns the weather, terrain, scene, HDR and optics
 * renderers that take part. Render finds the view and its camera, sets the matrices, and updates
 * the weather and light probes. RenderStandard then draws ground and scene objects, the sky over
 * them and a glass test sphere; with HDR these go to the view's framebuffer and are tone-mapped
 * into the host's target. Restoring creates the device objects and compiles the effects, and has
 * to come before the first frame. The scene and terrain renderers are optional, so their users
 * test for null.
 */
#include "clouds/weather/zenthrarenderer.h"

#include "clouds/render/basecloudrenderer.h"
#include "clouds/weather/baselightningrenderer.h"
#include "clouds/weather/baseweatherrenderer.h"
#include "clouds/keyframes/environment.h"
#include "clouds/keyframes/memoryhelpers.h"
#include "clouds/weather/transparencyatmospherics.h"
#include "clouds/render/tworesframebuffer.h"
#include "clouds/render/zenthrarendermode.h"
#include "platform/base/profilinginterface.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/baseopticsrenderer.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/devicecontext.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/crossplatform/hdrrenderer.h"
#include "platform/crossplatform/mesh.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/scene/basescenerenderer.h"
#include "platform/sky/baseskyrenderer.h"
#include "platform/sky/skykeyframer.h"
#include "platform/terrain/baseterrainrenderer.h"

#include <iostream>
#include <optional>
#include <sstream>

using orvel::crossplatform::BaseFramebuffer;
using orvel::crossplatform::CameraOutputInterface;
using orvel::crossplatform::CameraViewStruct;
using orvel::crossplatform::DeviceContext;
using orvel::crossplatform::MixedResolutionView;
using orvel::crossplatform::ProfileStage;
using orvel::crossplatform::RenderPlatform;
using orvel::crossplatform::Texture;
using orvel::crossplatform::Viewport;
using orvel::math::Matrix4x4;
using orvel::math::Vector3;

namespace orvel::clouds
{
namespace
{
// Query ids of the sky's lighting queries: the origin every frame, and each view's camera (plus the view id).
constexpr int kOriginLightingQueryId = 123091035;
// The two bases lie 1000 apart, so view ids 0 to 999 cannot collide: view 3 asks under 159478077
// for its camera and 159479077 for the ground below it. The ids differ because the two queries ask
// about different positions.
constexpr int kViewLightingQueryBase = 159478074;
constexpr int kViewGroundLightingQueryBase = 159479074;
// The sky pass of a frame: SUN | PLANETS | STARS | BACKGROUND_CUBEMAP | PRECIPITATION | CLOUDS |
// DEPTH_BLENDING | RESERVED_4096.
constexpr ZenthraRenderMode kSkyPassMode = ZenthraRenderMode(7032);
// Where the glass test sphere floats.
constexpr float kTestObjectAltitudeMetres = 1500.0f;

Vector3 Xyz(const orvel::sky::float4& v)
{
    return Vector3(v.x, v.y, v.z);
}
} // namespace

// Takes the pointer by reference so that the member itself becomes null, which the null tests in
// the other methods rely on.
template <typename T> void ZenthraRenderer::DeleteOwned(T*& object)
{
    // Back to the interface the object came from, not the one SetMemoryInterface may have set since.
    DeleteThroughInterface(object, ownedObjectsMemory);
    object = nullptr;
}

// Creates the sub-renderers but no device objects. The interface is kept twice:
// `ownedObjectsMemory` remembers where these objects came from, so that they go back there even if
// `memoryInterface` changes later.
ZenthraRenderer::ZenthraRenderer(Environment* env, orvel::scene::Scene* scene, orvel::base::MemoryInterface* mem,
                                 bool withTerrain)
    : memoryInterface(mem), ownedObjectsMemory(mem)
{
    hdrRenderer = new (mem) orvel::crossplatform::HdrRenderer();
    // Nothing the frame draws reads the HDR pass's blur: it is made only for the glow.
    hdrRenderer->SetBlurWanted(false);
    opticsRenderer = new (mem) orvel::crossplatform::BaseOpticsRenderer(mem);
    weatherRenderer = new (mem) BaseWeatherRenderer(env, mem);
    if (scene)
        sceneRenderer = new (mem) orvel::scene::BaseSceneRenderer(scene);
    if (withTerrain)
        terrainRenderer = new (mem) orvel::terrain::BaseTerrainRenderer(mem);
    // The terrain gets its sky here only if the environment already has a sky keyframer.
    if (env && terrainRenderer && env->skyKeyframer)
        terrainRenderer->SetBaseSkyInterface(env->skyKeyframer);
}

// Device objects go first, while the sub-renderers that release them still exist. The environment
// map's framebuffer was made by the platform, not through the memory interface, so it takes a
// plain delete; InvalidateDeviceObjects frees its resources but keeps the object.
ZenthraRenderer::~ZenthraRenderer()
{
    InvalidateDeviceObjects();
    DeleteOwned(opticsRenderer);
    DeleteOwned(weatherRenderer);
    DeleteOwned(terrainRenderer);
    DeleteOwned(hdrRenderer);
    DeleteOwned(sceneRenderer);
    delete envmapFramebuffer;
    envmapFramebuffer = nullptr;
}

// The two names at the end have to match those that RecompileShaders passes to CreateEffect.
void ZenthraRenderer::EnsureEffectsAreBuilt(RenderPlatform* platform)
{
    if (!platform)
        return;
    BaseWeatherRenderer::EnsureEffectsAreBuilt(platform);
    orvel::crossplatform::HdrRenderer::EnsureEffectsAreBuilt(platform);
    orvel::crossplatform::BaseOpticsRenderer::EnsureEffectsAreBuilt(platform);
    platform->EnsureEffectIsBuilt("light_probes", {});
    platform->EnsureEffectIsBuilt("solid", {});
}

// Calling this again with the current platform does nothing. A null platform is recorded and
// nothing is made; releasing what exists is the work of InvalidateDeviceObjects.
void ZenthraRenderer::RestoreDeviceObjects(RenderPlatform* platform)
{
    if (platform == renderPlatform)
        return;
    renderPlatform = platform;
    if (!platform)
        return;
    EnsureEffectsAreBuilt(platform);
    if (hdrRenderer)
        hdrRenderer->RestoreDeviceObjects(platform);
    // This object survives InvalidateDeviceObjects, so an earlier one may still be here and would
    // leak.
    delete envmapFramebuffer;
    envmapFramebuffer = platform->CreateFramebuffer("envmap");
    if (envmapFramebuffer)
    {
        envmapFramebuffer->SetFormat(orvel::crossplatform::RGBA_16_FLOAT);
        envmapFramebuffer->SetDepthFormat(orvel::crossplatform::PIXEL_FORMAT_UNKNOWN);
    }
    delete msaaFramebuffer;
    msaaFramebuffer = platform->CreateFramebuffer("msaaFramebuffer");
    if (msaaFramebuffer)
        msaaFramebuffer->RestoreDeviceObjects(platform);
    viewManager.RestoreDeviceObjects(platform);
    lightProbeConstants.RestoreDeviceObjects(platform);
    if (weatherRenderer)
        weatherRenderer->RestoreDeviceObjects(platform);
    if (opticsRenderer)
        opticsRenderer->RestoreDeviceObjects(platform);
    if (terrainRenderer)
        terrainRenderer->RestoreDeviceObjects(platform);
    if (sceneRenderer)
        sceneRenderer->RestoreDeviceObjects(platform);
    if (lightProbeViewId >= 0)
    {
        // Reached only when a light probe view has been chosen. It prepares that view's probe, and
        // the small cube map below takes over the environment map's framebuffer.
        EnsureSkylight(lightProbeViewId, 128, 4, orvel::crossplatform::RGBA_16_FLOAT, nullptr, 3, 4, 0.5f, 1.0f,
                       1.0f, vec3(0.0f, 0.0f, 0.0f), 4, false, false);
        if (envmapFramebuffer)
        {
            // Replaces the format set above with an 8-texel, single-mip cube map. Its grey fill is
            // the diffuse light that the scene objects and the glass sphere start from. The
            // immediate context is used because no frame is running here.
            envmapFramebuffer->SetAsCubemap(8, 1, orvel::crossplatform::RGBA_32_FLOAT);
            envmapFramebuffer->RestoreDeviceObjects(platform);
            envmapFramebuffer->Clear(platform->GetImmediateContext(), 0.5f, 0.5f, 0.5f, 0.0f, 0.0f);
        }
    }
    // The effects, the structured buffer and the test mesh are made only here: without it a host that only
    // restores would never draw the test object.
    RecompileShaders();
}

// Releases what depends on the device but keeps the sub-renderers, so that RestoreDeviceObjects
// can bring them back. Objects recreated by a later restore are deleted and nulled, which makes a
// second call harmless for them.
void ZenthraRenderer::InvalidateDeviceObjects()
{
    viewManager.InvalidateDeviceObjects();
    if (hdrRenderer)
        hdrRenderer->InvalidateDeviceObjects();
    DeleteSkylights();
    delete msaaFramebuffer;
    msaaFramebuffer = nullptr;
    if (weatherRenderer)
        weatherRenderer->InvalidateDeviceObjects();
    if (opticsRenderer)
        opticsRenderer->InvalidateDeviceObjects();
    if (terrainRenderer)
        terrainRenderer->InvalidateDeviceObjects();
    if (sceneRenderer)
        sceneRenderer->InvalidateDeviceObjects();
    viewManager.Clear();
    lightProbeBuffer.InvalidateDeviceObjects();
    delete lightProbeEffect;
    lightProbeEffect = nullptr;
    delete resourceTextures[0];
    delete solidEffect;
    solidEffect = nullptr;
    delete testMesh;
    testMesh = nullptr;
    for (Texture*& t : resourceTextures)
        t = nullptr;
    // No platform buffer or texture outlives the device.
    lightProbeConstants.InvalidateDeviceObjects();
    solidConstants.InvalidateDeviceObjects();
    if (envmapFramebuffer)
        envmapFramebuffer->InvalidateDeviceObjects();
    // Without this, restoring on the same platform would return at its first test and rebuild
    // nothing.
    renderPlatform = nullptr;
}

// Works with or without a device: the sub-renderers are told in both cases, while the effects,
// constants and mesh owned here need a platform.
void ZenthraRenderer::RecompileShaders()
{
    // Antialiasing's hook runs this from setters and stream-ins, which may come before any device exists.
    if (renderPlatform)
        renderPlatform->RecompileShaders();
    RecompileSkylights();
    if (weatherRenderer)
        weatherRenderer->RecompileShaders();
    if (opticsRenderer)
        opticsRenderer->RecompileShaders();
    if (terrainRenderer)
        terrainRenderer->RecompileShaders();
    if (hdrRenderer)
        hdrRenderer->RecompileShaders();
    // Cleared before the platform test, so that no deleted effect is left behind when the method
    // returns early.
    delete lightProbeEffect;
    lightProbeEffect = nullptr;
    if (!renderPlatform)
        return;
    lightProbeEffect = renderPlatform->CreateEffect("light_probes", {});
    lightProbeBuffer.RestoreDeviceObjects(renderPlatform, 256);
    // Links have to be made again on each recompile, as the effect they pointed to has just been
    // deleted.
    lightProbeConstants.LinkToEffect(lightProbeEffect, "LightProbeConstants");
    delete solidEffect;
    solidEffect = renderPlatform->CreateEffect("solid", {});
    // The solid pass's constants are restored here, whereas those of the light probes are restored
    // in RestoreDeviceObjects.
    solidConstants.RestoreDeviceObjects(renderPlatform);
    solidConstants.LinkToEffect(solidEffect, "SolidConstants");
    delete testMesh;
    testMesh = renderPlatform->CreateMesh();
    if (testMesh)
        testMesh->Initialize(renderPlatform, orvel::crossplatform::Mesh::SPHERE_MESH);
}

void ZenthraRenderer::ReloadTextures()
{
    if (weatherRenderer)
        weatherRenderer->ReloadTextures();
}

//------------------------------------------------------------------------------------------------------------
// Views and cameras

int ZenthraRenderer::AddView(bool flag)
{
    // The frame number goes in twice, on creation and as the last use, so a new view does not
    // count as old before its first frame.
    const int id = viewManager.AddView(flag, frameNumber);
    if (MixedResolutionView* view = viewManager.GetView(id))
    {
        view->RestoreDeviceObjects(renderPlatform);
        view->SetLastUsedFrame(frameNumber);
    }
    return id;
}

// Runs under the renderer's lock, so a caller that already holds it would wait forever. The
// weather renderer keeps a framebuffer under the same id, which has to go together with the view.
void ZenthraRenderer::RemoveView(int id)
{
    Lock("RemoveView");
    if (renderPlatform)
    {
        if (orvel::crossplatform::GpuProfilingInterface* profiler = renderPlatform->GetGpuProfiler())
            profiler->Clear();
    }
    viewManager.RemoveView(id);
    if (weatherRenderer)
        weatherRenderer->RemoveView(id);
    std::cout << "Removed view " << id << ", count is " << viewManager.GetViewCount() << std::endl;
    Unlock();
}

// An unknown id is ignored. Render sets the resolution again from the viewport, so the size given
// here lasts until the view's next frame.
void ZenthraRenderer::ResizeView(int id, int width, int height)
{
    if (MixedResolutionView* view = viewManager.GetView(id))
    {
        view->RestoreDeviceObjects(renderPlatform);
        view->SetResolution(width, height);
    }
}

void ZenthraRenderer::SetViewType(int id, orvel::crossplatform::ViewType type)
{
    if (MixedResolutionView* view = viewManager.GetView(id))
        view->SetViewType(type);
}

void ZenthraRenderer::SetVRDistortion(int id, bool on)
{
    if (MixedResolutionView* view = viewManager.GetView(id))
        view->SetVRDistortion(on);
}

// The camera stays the caller's: it is stored, not owned, and must outlive the frames that use it.
// Null is allowed and makes Render fall back to the camera of view 0.
void ZenthraRenderer::SetCamera(int id, CameraOutputInterface* camera)
{
    cameras[id] = camera;
}

// A negative id addresses all views. Views without a weather framebuffer are passed over, so one
// they get later begins with its default amortization.
void ZenthraRenderer::SetAmortization(int id, int amortization)
{
    if (!weatherRenderer)
        return;
    if (id < 0)
    {
        for (const auto& [viewId, view] : viewManager.GetViews())
        {
            if (weatherRenderer->HasFramebuffer(viewId))
                weatherRenderer->GetFramebuffer(viewId)->SetAmortization(amortization);
        }
        return;
    }
    if (TwoResFramebuffer* fb = weatherRenderer->GetFramebuffer(id))
        fb->SetAmortization(amortization);
}

// An unknown view answers for view 0. The map is searched with find, so that asking cannot add an
// entry.
int ZenthraRenderer::GetAmortization(int id) const
{
    if (!viewManager.GetView(id))
        id = 0;
    if (weatherRenderer)
    {
        const auto& framebuffers = weatherRenderer->GetFramebuffers();
        auto it = framebuffers.find(id);
        if (it != framebuffers.end() && it->second)
            return it->second->GetAmortization();
    }
    // What a framebuffer starts with.
    return orvel::crossplatform::AmortizationStruct().getAmortization();
}

void ZenthraRenderer::SetToolDir(int, const vec3& position, float a, float b)
{
    cloudToolPosition = position;
    cloudToolA = a;
    cloudToolB = b;
}

// PreRenderUpdate calls this with -1 each frame. With MaxViewAgeFrames at 100 that gives a limit
// of 100, which the weather framebuffers, the views and the light probes share.
void ZenthraRenderer::CleanupOldAllocations(int maxAge)
{
    // An explicit 0 cleans what is older than 0 frames; -1 takes MaxViewAgeFrames, and a setting of 0 or
    // below then means "never"; any other negative limit cleans nothing.
    int limit = maxAge;
    if (maxAge == -1)
    {
        if (MaxViewAgeFrames <= 0)
            return;
        limit = MaxViewAgeFrames;
    }
    else if (maxAge < 0)
        return;
    if (weatherRenderer)
        weatherRenderer->CleanUpFramebuffers(limit);
    viewManager.CleanUp(frameNumber, limit);
    CleanupOldSkylight(limit);
}

//------------------------------------------------------------------------------------------------------------
// Frame

void ZenthraRenderer::Render(DeviceContext& ctx)
{
    if (!renderPlatform)
    {
        ORVEL_WARN_ONCE_BREAK("No renderPlatform");
        return;
    }
    const int viewId = ctx.viewStruct.view_id;
    MixedResolutionView* view = viewManager.GetView(viewId);
    if (!view)
    {
        ORVEL_WARN_ONCE_BREAK("No view found");
        return;
    }
    timer.UpdateTime();
    if (!Paused)
        animationTime = float(timer.GetTime() / 1000.0);
    const Viewport viewport = renderPlatform->GetViewport(ctx, 0);
    // A minimised window has no area; going on would size the buffers to nothing.
    if (viewport.w * viewport.h == 0)
        return;
    view->SetResolution(viewport.w, viewport.h);
    // A view that is rendered is in use: only views nobody renders age out.
    view->SetLastUsedFrame(frameNumber);
    // Has to follow SetResolution, because it derives the buffer sizes from the view's screen
    // size.
    EnsureCorrectBufferSizes(viewId);

    CameraOutputInterface* camera = cameras[viewId];
    if (!camera)
    {
        ORVEL_WARN("No camera for view " << viewId);
        camera = cameras[0];
        if (!camera)
            return;
    }

    orvel::crossplatform::GpuProfilingInterface* gpu = orvel::crossplatform::GetGpuProfilingInterface(ctx);
    orvel::base::BaseProfilingInterface* cpu = orvel::base::GetProfilingInterface(orvel::base::GetThreadId());
    if (gpu)
        gpu->StartFrame(ctx);
    if (cpu)
        cpu->StartFrame();

    // Taken once, so depth style, exposure and gamma stay the same for the whole frame even if the
    // camera changes meanwhile.
    const CameraViewStruct settings = camera->GetCameraViewStruct();
    {
        ProfileStage init(ctx, "Init");
        // The screen size is used, not the render size, so a forced test resolution does not
        // distort the picture: 1920 by 1080 gives 1.78.
        const float aspect = view->GetScreenHeight() > 0
                                 ? float(view->GetScreenWidth()) / float(view->GetScreenHeight())
                                 : 1.0f;
        ctx.viewStruct.proj = settings.depthStyle == 1 ? camera->MakeDepthReversedProjectionMatrix(aspect)
                                                       : camera->MakeProjectionMatrix(aspect);
        ctx.viewStruct.view = camera->MakeViewMatrix();
        ctx.viewStruct.depthTextureStyle = orvel::crossplatform::PROJECTION;
        // Has to follow the matrices and the depth style, since it prepares the view from them.
        // PreRenderUpdate comes after it and so works with this frame's camera.
        ctx.viewStruct.Init();
        if (weatherRenderer)
            PreRenderUpdate(ctx);
    }
    RenderStandard(ctx, settings);

    Texture* depth = nullptr;
    if (Antialiasing < 2)
        depth = view->GetFramebuffer() ? view->GetFramebuffer()->GetDepthTexture() : nullptr;
    else if (msaaFramebuffer)
        depth = msaaFramebuffer->GetDepthTexture();
    // Drawn after the HDR pass, straight into the host's target, so tone mapping leaves it alone.
    if (weatherRenderer && weatherRenderer->GetBaseSkyRenderer())
        weatherRenderer->GetBaseSkyRenderer()->RenderCelestialDisplay(ctx, 0.0f);
    RenderOverlays(ctx, depth, settings.exposure, settings.gamma);

    if (gpu)
        gpu->EndFrame(ctx);
    if (cpu)
        cpu->EndFrame();
}

// Targets nest: the view's framebuffer is activated first and the multisample one on top, so
// deactivating the latter makes the former current again. Depth elements come before the sky
// because the sky pass reads their depth.
void ZenthraRenderer::RenderStandard(DeviceContext& ctx, const CameraViewStruct& settings)
{
    ProfileStage render(ctx, "Render");
    // The optional lets one profiling stage follow another within this scope; reset ends the
    // current one.
    std::optional<ProfileStage> stage;
    stage.emplace(ctx, "HDR clear");
    MixedResolutionView* view = viewManager.GetView(ctx.viewStruct.view_id);
    BaseFramebuffer* framebuffer = view ? view->GetFramebuffer() : nullptr;
    const bool hdr = hdrRenderer && UseHdrPostprocessor && framebuffer;
    // Exposure and gamma must be applied once. For a camera exposure of 2 and a SkyBrightness of
    // 1, the HDR path draws at 1 and lets the HDR pass apply the 2, while the direct path draws at
    // 2.
    const float exposure = SkyBrightness * (hdr ? 1.0f : settings.exposure);
    const float gamma = hdr ? 1.0f : settings.gamma;
    // The far plane is 0 when depth is reversed and 1 otherwise.
    const float clearDepth = ctx.viewStruct.depthReversed ? 0.0f : 1.0f;
    // Without HDR the depth elements draw straight into the host's target: resolving a multisample buffer
    // into the view's framebuffer, which nobody shows then, would lose them.
    const bool multisample = hdr && Antialiasing > 1 && msaaFramebuffer;
    if (hdr)
    {
        framebuffer->Activate(ctx);
        framebuffer->Clear(ctx, 0.0f, 0.0f, 0.0f, 0.0f, clearDepth);
    }
    if (multisample)
    {
        ProfileStage msaaClear(ctx, "MSAA Clear");
        msaaFramebuffer->SetSampleCount(Antialiasing);
        msaaFramebuffer->SetFormat(orvel::crossplatform::RGBA_16_FLOAT);
        msaaFramebuffer->SetDepthFormat(orvel::crossplatform::D_32_FLOAT);
        // The resolve needs the view framebuffer's size (a forced resolution or half a stereo view).
        msaaFramebuffer->SetWidthAndHeight(framebuffer->GetWidth(), framebuffer->GetHeight(), 1);
        msaaFramebuffer->Activate(ctx);
        msaaFramebuffer->Clear(ctx, 0.0f, 0.0f, 0.0f, 0.0f, clearDepth);
    }
    stage.reset();
    stage.emplace(ctx, "Depth elements");
    RenderDepthElements(ctx, exposure, gamma);
    if (multisample)
    {
        // The multisample target has to be released before it can serve as the source of the
        // resolve.
        msaaFramebuffer->Deactivate(ctx);
        ProfileStage resolve(ctx, "Resolve MSAA Framebuffer");
        renderPlatform->ResolveTexture(ctx, framebuffer->GetTexture(), msaaFramebuffer->GetTexture());
        // The depth too: the glass test sphere below is depth-tested in the view's framebuffer, whose depth
        // would otherwise hold only the clear value, and so drawn in front of every depth element.
        if (framebuffer->GetDepthTexture() && msaaFramebuffer->GetDepthTexture())
            renderPlatform->ResolveTexture(ctx, framebuffer->GetDepthTexture(), msaaFramebuffer->GetDepthTexture());
    }
    else if (hdr)
        framebuffer->DeactivateDepth(ctx);
    stage.reset();
    stage.emplace(ctx, "Sky");
    Texture* depth = nullptr;
    // Without HDR the sky gets no depth texture, as the elements were drawn into the host's
    // target.
    if (hdr)
        depth = multisample ? msaaFramebuffer->GetDepthTexture() : framebuffer->GetDepthTexture();
    const Viewport viewport = renderPlatform->GetViewport(ctx, 0);
    // The inverse of the exposure falls back to 0 to avoid dividing by zero; the callee does not
    // read it.
    RenderMixedResolutionSky(ctx, depth, &viewport, exposure, gamma,
                             settings.exposure != 0.0f ? 1.0f / settings.exposure : 0.0f);
    // The view's framebuffer is only current with HDR; activating it otherwise would leave it on the
    // target stack for the rest of the frame.
    if (hdr)
        framebuffer->ActivateDepth(ctx);
    RenderTransparentTest(ctx);
    stage.reset();
    if (hdr)
    {
        // Ends drawing into the view's framebuffer before the HDR pass reads its resolved buffer,
        // and makes the host's target current for the result.
        framebuffer->Deactivate(ctx);
        // Its own stage, so that a frame's stages account for all of its time.
        ProfileStage hdrStage(ctx, "HDR");
        if (InfraRed)
            hdrRenderer->RenderInfraRed(
                ctx, view->GetResolvedHDRBuffer(),
                Vector3(InfraRedIntegrationFactors.x, InfraRedIntegrationFactors.y, InfraRedIntegrationFactors.z),
                settings.exposure, settings.gamma);
        else
            hdrRenderer->Render(ctx, view->GetResolvedHDRBuffer(), settings.exposure, settings.gamma);
    }
}

// Brings the weather to `animationTime` before anything reads it, then refreshes the lighting and
// the probes. That time stands still while Paused is set.
void ZenthraRenderer::PreRenderUpdate(DeviceContext& ctx)
{
    {
        ProfileStage stage(ctx, "PreRenderUpdate");
        if (weatherRenderer)
            weatherRenderer->PreRenderUpdate(ctx, animationTime);
        if (environment && environment->skyKeyframer)
        {
            orvel::sky::SkyKeyframer* sky = environment->skyKeyframer;
            const float multiplier = sky->GetMultiplier(sky->GetTime());
            // A multiplier of 4 gives 0.25. At zero the previous inverse is kept, as there is none
            // to take.
            if (multiplier != 0.0f)
                inverseSkyMultiplier = 1.0f / multiplier;
        }
    }
    {
        ProfileStage stage(ctx, "Cubemaps");
        if (weatherRenderer && weatherRenderer->GetBaseSkyRenderer())
            originLighting =
                weatherRenderer->GetBaseSkyRenderer()->GetLightingQuery(kOriginLightingQueryId, Vector3(0, 0, 0));
        UpdateSkylights(ctx);
    }
    // The view being drawn was stamped with this frame's number in Render, so its age is 0 here.
    CleanupOldAllocations(-1);
}

// Draws the terrain, then the scene's objects. In between it passes the ground's colour and cloud
// texture to the weather renderer, which draws later in the frame and needs them by then.
void ZenthraRenderer::RenderDepthElements(DeviceContext& ctx, float, float)
{
    const Vector3 cameraPosition = orvel::crossplatform::GetCameraPosVector(ctx.viewStruct.view);
    orvel::sky::BaseSkyRenderer* sky = weatherRenderer ? weatherRenderer->GetBaseSkyRenderer() : nullptr;
    orvel::sky::LightingQueryResult lighting;
    // The view's id is part of the query id, so that views with different cameras keep separate
    // results.
    if (sky)
        lighting = sky->GetLightingQuery(ctx.viewStruct.view_id + kViewLightingQueryBase, cameraPosition);
    if (terrainRenderer && ShowTerrain)
    {
        if (weatherRenderer && weatherRenderer->GetBaseCloudRenderer())
        {
            // A hidden cloud layer casts no shadow on the ground.
            BaseCloudRenderer* clouds = weatherRenderer->GetBaseCloudRenderer();
            // The matrix goes along even when the texture is null; the null is what turns the
            // shadow off.
            const CloudShadowStruct& shadow = clouds->GetCloudShadowStruct();
            const bool visible = clouds->GetCloudKeyframer() && clouds->GetCloudKeyframer()->GetVisible();
            terrainRenderer->SetCloudShadowTexture(visible ? shadow.cloudShadowTexture : nullptr,
                                                   Matrix4x4(shadow.shadowMatrix.m));
        }
        // Passed on even without a lightning renderer, in which case the terrain gets the default
        // values instead of keeping an old strike.
        orvel::terrain::LightningIllumination illumination;
        if (weatherRenderer && weatherRenderer->GetLightningRenderer())
        {
            const LightningIllumination strike = weatherRenderer->GetLightningRenderer()->GetLightningIllumination();
            // Scales the strike to the terrain's metres: 2.5 becomes 2500.
            illumination.position =
                Vector3(strike.position.x * 1000.0f, strike.position.y * 1000.0f, strike.position.z * 1000.0f);
            illumination.brightness = strike.brightness;
            illumination.colour = Vector3(strike.colour.x, strike.colour.y, strike.colour.z);
        }
        terrainRenderer->SetLightningProperties(illumination);
        // The ground is lit by the light at the ground, not at the camera: the same light the weather
        // renderer gives the ground it continues past the terrain to the horizon.
        orvel::sky::LightingQueryResult groundLight = lighting;
        // Same x and y as the camera, at height 0. Without a sky the default result stands in.
        if (sky)
            groundLight = sky->GetLightingQuery(ctx.viewStruct.view_id + kViewGroundLightingQueryBase,
                                                Vector3(cameraPosition.x, cameraPosition.y, 0.0f));
        terrainRenderer->SetLighting(Xyz(groundLight.sunlight), Xyz(groundLight.moonlight), Xyz(groundLight.ambient));
        terrainRenderer->Render(ctx, 1.0f);
    }
    if (weatherRenderer)
    {
        const bool terrain = terrainRenderer && ShowTerrain;
        // The albedo is passed on even while the terrain is hidden, because the weather renderer
        // draws ground of its own. The cloud texture is withheld then.
        if (terrainRenderer)
        {
            const Vector3& a = terrainRenderer->GetGroundAlbedo();
            weatherRenderer->SetGroundAlbedo(vec3(a.x, a.y, a.z));
        }
        weatherRenderer->SetGroundCloudDiffuseTexture(terrain ? terrainRenderer->GetCloudDiffuseTexture() : nullptr);
    }
    if (sceneRenderer && weatherRenderer && sky)
    {
        orvel::scene::PhysicalLightRenderData light;
        light.diffuseCubemap = envmapFramebuffer ? envmapFramebuffer->GetTexture() : nullptr;
        Environment* env = weatherRenderer->GetEnvironment();
        if (env && env->skyKeyframer)
            light.dirToSun = Xyz(env->skyKeyframer->GetDirectionAtAltitude(0.0f));
        // The scene takes a single directional light, so sunlight and moonlight are added
        // together, and both arrive from the sun's direction.
        light.sunColour = Xyz(lighting.sunlight + lighting.moonlight);
        sceneRenderer->Render(ctx, light);
    }
}

void ZenthraRenderer::RenderMixedResolutionSky(DeviceContext& ctx, Texture* depth, const Viewport* viewport,
                                               float exposure, float gamma, float)
{
    if (!weatherRenderer)
        return;
    ProfileStage stage(ctx, "RenderMixedResolutionSky");
    // The blur exists only if it was asked for or the glow needs it, and the constructor turns the
    // request off. Otherwise null is passed, so that a texture nobody filled is not sampled.
    weatherRenderer->SetBlurTexture(hdrRenderer && (hdrRenderer->GetBlurWanted() || hdrRenderer->GetGlow())
                                        ? hdrRenderer->GetBlurTexture()
                                        : nullptr);
    // The weather renderer gets the cube map of the first light probe.
    Texture* cubemap = GetFirstSkylightTexture();
    weatherRenderer->Render(ctx, ctx.viewStruct, kSkyPassMode, exposure, gamma, depth, cubemap, viewport, nullptr,
                            vec3(0.0f, 0.0f, 0.0f), 0);
}

// Draws a glass sphere above the world's origin, which shows whether transparent objects blend
// properly with the clouds and haze around them. It needs the view's weather textures and so runs
// after the sky.
void ZenthraRenderer::RenderTransparentTest(DeviceContext& ctx)
{
    if (!solidEffect)
        return;
    ProfileStage stage(ctx, "Transparent test");
    Matrix4x4 world;
    // Row 3 holds the translation and column 2 is the height, so the sphere sits at (0, 0, 1500).
    world(3, 2) = kTestObjectAltitudeMetres;
    const Matrix4x4 worldViewProj =
        orvel::crossplatform::MakeWorldViewProjMatrix(world, ctx.viewStruct.view, ctx.viewStruct.proj);
    solidConstants.worldViewProj = worldViewProj.Data();
    solidConstants.world = world.Data();
    TransparencyAtmospherics transparency;
    if (weatherRenderer)
    {
        transparency = weatherRenderer->GetTransparencyAtmospherics(ctx.viewStruct);
        // The record holds the first three of the view's depth-to-distance parameters; the fourth comes from
        // the same function for the sky's maximum distance.
        float maxDistanceMetres = 0.0f;
        if (orvel::sky::SkyKeyframer* sky = weatherRenderer->GetSkyKeyframer())
            maxDistanceMetres = sky->GetMaxDistanceKm() * 1000.0f;
        // A missing or zero maximum distance is replaced by 1, which keeps the parameters from
        // being built on a distance of zero.
        const orvel::crossplatform::Float4 p = orvel::crossplatform::GetDepthToDistanceParameters(
            ctx.viewStruct, maxDistanceMetres > 0.0f ? maxDistanceMetres : 1.0f);
        solidConstants.depthToDistanceParameters = vec4(transparency.depthToDistanceParameters.x,
                                                        transparency.depthToDistanceParameters.y,
                                                        transparency.depthToDistanceParameters.z, p.w);
        solidConstants.atmospherics = transparency.reserved;
    }
    solidConstants.lightIrradiance = vec3(12.0f, 12.0f, 12.0f);
    solidConstants.lightDirection = vec3(0.0f, 0.0f, 1.0f);
    const Vector3 cameraPosition = orvel::crossplatform::GetCameraPosVector(ctx.viewStruct.view);
    solidConstants.cameraPosition = vec3(cameraPosition.x, cameraPosition.y, cameraPosition.z);
    solidConstants.reverseDepth = ctx.viewStruct.depthReversed ? 1 : 0;

    // The same grey-filled cube map that lights the scene objects.
    solidEffect->SetTexture(ctx, "diffuseCubemap", envmapFramebuffer ? envmapFramebuffer->GetTexture() : nullptr);
    if (weatherRenderer)
    {
        solidEffect->SetTexture(ctx, "nearFarTexture", transparency.cloudDepthTexture);
        solidEffect->SetTexture(ctx, "screenSpaceInscVolumeTexture", transparency.cloudVolumeTexture);
        solidEffect->SetTexture(ctx, "loss2dTexture", transparency.lossTexture);
    }
    solidEffect->SetConstantBuffer(ctx, &solidConstants);
    // With reversed depth a nearer surface has the larger value, so the comparison turns round
    // with it.
    renderPlatform->SetStandardRenderState(ctx, ctx.viewStruct.depthReversed
                                                    ? orvel::crossplatform::STANDARD_DEPTH_GREATER_EQUAL
                                                    : orvel::crossplatform::STANDARD_DEPTH_LESS_EQUAL);
    orvel::crossplatform::EffectTechnique* technique = solidEffect->GetTechniqueByName("transparent");
    if (!technique)
        return;
    solidEffect->Apply(ctx, technique, 0);
    if (testMesh)
        testMesh->Draw(ctx);
    solidEffect->Unapply(ctx);
    // The cloud and loss textures belong to the weather renderer, which writes them again in later
    // frames; they must not stay bound as inputs.
    solidEffect->UnbindTextures(ctx);
}

// Chooses the size that is really drawn and gives it to both the HDR renderer and the view's
// framebuffer, which have to agree.
void ZenthraRenderer::EnsureCorrectBufferSizes(int viewId)
{
    MixedResolutionView* view = viewManager.GetView(viewId);
    if (!view)
        return;
    if (weatherRenderer)
    {
        // Starts from the screen size; a performance test overrides it, so
        // PERFORMANCE_TEST_3840x2160 draws 3840 by 2160 pixels whatever the window measures.
        int w = view->GetScreenWidth(), h = view->GetScreenHeight();
        switch (PerformanceTest)
        {
        case PERFORMANCE_TEST_1920x1080: w = 1920, h = 1080; break;
        case PERFORMANCE_TEST_2402x1461: w = 2402, h = 1461; break;
        case PERFORMANCE_TEST_2560x1600: w = 2560, h = 1600; break;
        case PERFORMANCE_TEST_3840x2160: w = 3840, h = 2160; break;
        default: break;
        }
        view->SetRenderResolution(w, h);
    }
    // The buffers follow the render resolution, so that a forced resolution is what is drawn; the HDR pass
    // scales the result to the screen.
    int width = view->GetRenderWidth(), height = view->GetRenderHeight();
    // Without a weather renderer nothing above sets a render size, so the screen size stands in
    // for a missing one.
    if (width <= 0 || height <= 0)
    {
        width = view->GetScreenWidth();
        height = view->GetScreenHeight();
    }
    // The two eyes share the width: 3840 pixels leave 1920 for each.
    if (view->GetViewType() == orvel::crossplatform::SIDE_BY_SIDE_STEREO_VIEW)
        width /= 2;
    if (hdrRenderer)
        hdrRenderer->SetBufferSize(width, height);
    if (BaseFramebuffer* framebuffer = view->GetFramebuffer())
    {
        framebuffer->SetWidthAndHeight(width, height, 1);
        // Multisampling happens in `msaaFramebuffer`, which is resolved into this one, so this one
        // keeps a single sample.
        framebuffer->SetSampleCount(1);
    }
}

//------------------------------------------------------------------------------------------------------------
// Lock

void ZenthraRenderer::Lock(const char* who)
{
    timer.UpdateTime();
    std::unique_lock<std::mutex> guard(lockMutex);
    // The predicate is tested again after each wake-up, so a spurious one does not let two holders
    // in.
    lockCondition.wait(guard, [this] { return !locked; });
    locked = true;
    // Counts how often the lock was taken; Unlock does not lower it.
    lockCount++;
    timer.UpdateTime();
    lockHolder = who;
}

// Does not check who calls, so it belongs strictly after a matching Lock.
void ZenthraRenderer::Unlock()
{
    {
        std::lock_guard<std::mutex> guard(lockMutex);
        locked = false;
        lockHolder = nullptr;
    }
    // Sent after the mutex is released, so the woken thread does not run straight into it. One
    // waiter is enough, since only one can take the lock.
    lockCondition.notify_one();
}
} // namespace orvel::clouds
