/*
 * Draws rain or snow as particles around the camera, with a compute pass preparing them and a draw
 * expanding them, batch by batch. PreRenderUpdate runs once the device objects are restored; it
 * rebuilds the effect if needed, drops stale views and sets the fall velocity. Render then smooths
 * time and intensity for its view, moves the particle zone and fills the records that
 * RenderParticles sends. What must last from frame to frame is kept per view id, so several views
 * can be rendered in turn without mixing their motion. The constant records are shared, and Render
 * refills them for each view it draws.
 */
#include "clouds/weather/baseprecipitationrenderer.h"

#include "clouds/render/basecloudrenderer.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/devicecontext.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"
#include "platform/sky/baseskyinterface.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>

using namespace orvel::crossplatform;
using orvel::math::Matrix4x4;

namespace orvel::clouds
{
namespace
{
// The smoothing weight of the previous value: t = 1 / (1 + 0.5).
constexpr float kSmoothing = 1.0f / (1.0f + 0.5f);
// The longest streak between two frames, metres.
constexpr float kMaxStreak = 0.1f;
// Particles worked out and drawn together: their records take 96 bytes each.
constexpr int kParticleBatch = 65536;

mat4 ToMat4(const Matrix4x4& m)
{
    mat4 r;
    r = m.m;
    return r;
}

// The rain-map transform as the shaders get it: zero when no rain map is bound, which they take as rain
// everywhere (an unbound sampler cannot be told from a bound one in every driver).
mat4 RainMapRecordTransform(const Texture* rainMap, const Matrix4x4& transform)
{
    return rainMap ? ToMat4(transform) : mat4();
}

vec4 ToVec4(const Float4& f)
{
    return vec4(f.x, f.y, f.z, f.w);
}

// Warnings printed once in the whole run.
bool unknownGroupWarned = false;
// Shared by the checks for the draw technique and the prepare technique, so whichever fails first
// prints the one warning.
bool techniqueWarned = false;
} // namespace

BasePrecipitationRenderer::BasePrecipitationRenderer()
{
    New();
}

BasePrecipitationRenderer::~BasePrecipitationRenderer()
{
    InvalidateDeviceObjects();
}

// Resets the settings to their defaults and leaves device objects, wind and view stores alone.
void BasePrecipitationRenderer::New()
{
    RainFallSpeedMS = 6.0f;
    SnowFallSpeedMS = 1.0f;
    Intensity = 0.0f;
    RainWindEffect = 0.2f;
    Aspect = 10.0f;
    Waver = 0.0f;
    RainTextureRepeat = 7;
    cubemapTransform.Identity();
}

void BasePrecipitationRenderer::RestoreDeviceObjects(RenderPlatform* platform)
{
    renderPlatform = platform;
    if (!platform)
        return;
    rainConstants.RestoreDeviceObjects(platform);
    rainPerViewConstants.RestoreDeviceObjects(platform);
    rainBatchConstants.RestoreDeviceObjects(platform);
    // The roof depth texture and its transforms are forgotten here, and the intensity goes to 0,
    // so callers have to set them again after a restore.
    rainDepthTexture = nullptr;
    rainDepthTransform.Identity();
    rainDepthProjection.Identity();
    Intensity = 0.0f;
    RecompileShaders();
}

void BasePrecipitationRenderer::InvalidateDeviceObjects()
{
    randomTexture3D = nullptr;
    renderPlatform = nullptr;
    blurTexture = nullptr;
    delete effect;
    effect = nullptr;
    rainConstants.InvalidateDeviceObjects();
    rainPerViewConstants.InvalidateDeviceObjects();
    rainBatchConstants.InvalidateDeviceObjects();
    particleRecords.InvalidateDeviceObjects();
    // A count of 0 differs from any positive MaxParticles, so PreRenderUpdate calls InitParticles
    // again once there is an effect.
    particleCount = 0;
    // Smoothed intensity, offsets and saved matrices go too; each view starts afresh at its next
    // Render.
    viewStores.clear();
}

void BasePrecipitationRenderer::EnsureEffectsAreBuilt(RenderPlatform* platform)
{
    if (!platform)
        return;
    platform->EnsureEffectIsBuilt("rain", {});
}

void BasePrecipitationRenderer::RecompileShaders()
{
    delete effect;
    effect = nullptr;
    recompile = true;
    // Tries at once. Without a platform Recompile returns before clearing the flag, so
    // PreRenderUpdate tries again later.
    Recompile();
}

void BasePrecipitationRenderer::Recompile()
{
    if (!renderPlatform)
        return;
    // A rebuild stops the precipitation: Intensity stays 0 until it is set again, while views
    // already raining fade out through their smoothed values.
    Intensity = 0.0f;
    // Cleared before the build, so an effect that can't be created is not retried every frame; it
    // takes another RecompileShaders call.
    recompile = false;
    renderPlatform->EnsureEffectIsBuilt("rain", {});
    // Callers delete the previous effect first.
    effect = renderPlatform->CreateEffect("rain", {});
    if (!effect)
        return;
    rainConstants.LinkToEffect(effect, "RainConstants");
    rainPerViewConstants.LinkToEffect(effect, "RainPerViewConstants");
    rainBatchConstants.LinkToEffect(effect, "RainBatchConstants");
    InitParticles();
}

// The transform counts only while the texture is not null; otherwise RainMapRecordTransform sends
// zeros in its place.
void BasePrecipitationRenderer::SetRainMap(const CloudShadowStruct& rainMap)
{
    rainMapTexture = rainMap.rainMapTexture;
    rainMapTransform = Matrix4x4(rainMap.shadowMatrix.m);
}

void BasePrecipitationRenderer::SetCubemapTransform(const float* m)
{
    cubemapTransform = Matrix4x4(m);
}

void BasePrecipitationRenderer::SetRainDepthTransform(const float* m)
{
    rainDepthTransform = Matrix4x4(m);
}

// Serves the depth view in RenderOverlay; the shaders are given rainDepthTransform instead.
void BasePrecipitationRenderer::SetRainDepthProjection(const float* m)
{
    rainDepthProjection = Matrix4x4(m);
}

// The angle is measured from +y towards +x, as the sine and cosine in PreRenderUpdate show: 0
// degrees blows along +y, 90 degrees along +x.
void BasePrecipitationRenderer::SetWind(float speed, float directionDegrees)
{
    windSpeed = speed;
    windDirectionRadians = directionDegrees * 3.14159f / 180.0f;
}

// Blends linearly between the two speeds. With the defaults of 6 and 1, a RainToSnow of 0.25 gives
// 6 x 0.75 + 1 x 0.25 = 4.75 metres a second.
float BasePrecipitationRenderer::FallSpeed() const
{
    return RainFallSpeedMS * (1.0f - RainToSnow) + SnowFallSpeedMS * RainToSnow;
}

// Makes the view's store on first use, so asking for one is enough to add it. Don't keep the
// reference past the frame, as PreRenderUpdate may erase the store.
PrecipitationViewStore& BasePrecipitationRenderer::Store(int viewId)
{
    std::unique_ptr<PrecipitationViewStore>& store = viewStores[viewId];
    if (!store)
        store = std::make_unique<PrecipitationViewStore>();
    return *store;
}

void BasePrecipitationRenderer::PreRenderUpdate(DeviceContext& ctx, float step)
{
    // At most one stale view goes per frame.
    for (auto it = viewStores.begin(); it != viewStores.end(); ++it)
    {
        // Age is counted against the last frame rendered by any view. If that is frame 500, a view
        // last seen at 439 goes and one seen at 440 stays.
        if (lastRenderFrameNumber - static_cast<int64_t>(it->second->lastFrame) > 60)
        {
            viewStores.erase(it);
            // The erased iterator can't be advanced, so the loop has to end here.
            break;
        }
    }
    if (recompile)
        Recompile();
    if (!effect)
        return;
    if (particleCount != MaxParticles)
        InitParticles();
    // Written as a negated comparison so that a NaN intensity also returns. The velocity and step
    // set earlier stay in the record, and Render may still draw with them while a view fades out.
    if (particleCount <= 0 || !(Intensity > kIntensityThreshold))
        return;

    ProfileStage stage(ctx, "BasePrecipitationRenderer::PreRenderUpdate");
    // A step backwards in time counts as the same step forwards, and a long pause as one second:
    // -0.5 becomes 0.5, and 3 becomes 1.
    float dt = step < 0.0f ? -step : step;
    dt = std::min(dt, 1.0f);
    const float w = RainWindEffect * windSpeed;
    // Wind pushes sideways and gravity down, hence the negative z. A wind of 10 at 90 degrees with
    // a RainWindEffect of 0.2 and pure rain gives about (2, 0, -6).
    fallVelocity = vec4(w * std::sin(windDirectionRadians), w * std::cos(windDirectionRadians), -FallSpeed(), 0.0f);
    timeStep = dt;
    rainConstants.rainMapTransform = RainMapRecordTransform(rainMapTexture, rainMapTransform);
    rainConstants.fallVelocity = vec3(fallVelocity.x, fallVelocity.y, fallVelocity.z);
    rainConstants.timeStep = dt;
    rainConstants.radiusMetres = RadiusMetres;
}

void BasePrecipitationRenderer::Render(DeviceContext& ctx, Texture* depthTexture, Texture* cubemapTexture,
                                       float maxFadeDistance, vec4 viewportTexCoords, vec3 lightA, vec3 lightB,
                                       RainMethod method, float time, bool writeAlpha)
{
    if (!skyInterface || !effect || !renderPlatform)
        return;
    const ViewStruct& viewStruct = ctx.viewStruct;
    PrecipitationViewStore& store = Store(viewStruct.view_id);
    // A NaN would survive the blending below in every later frame, so it is cleared before the
    // value is used.
    if (std::isnan(store.intensity))
    {
        ORVEL_INFO("viewStore->intensity is nan! ");
        store.intensity = 0.0f;
    }
    lastRenderFrameNumber = ctx.frame_number;
    // A lastTime of 0 marks a view that has not drawn yet. Its step is 0, so the whole running
    // time isn't taken as one step.
    const float r = store.lastTime == 0.0f ? 0.0f : time - store.lastTime;
    const float t = kSmoothing;
    store.timeStep = store.timeStep * t + (1.0f - t) * r;
    // Two thirds of the old value and one third of the new at each Render of the view. With a
    // target of 0.9 the intensity goes from 0 to 0.3, 0.5, then 0.63.
    store.intensity = store.intensity * t + (1.0f - t) * Intensity;
    // Tested again because Intensity itself may be NaN.
    if (std::isnan(store.intensity))
    {
        ORVEL_INFO("viewStore->intensity is nan! (second) ");
        store.intensity = 0.0f;
    }
    const Viewport viewport = renderPlatform->GetViewport(ctx);
    const vec3 light = lightA + lightB;
    const math::Vector3& cam = viewStruct.cam_pos;
    const orvel::sky::float4 sky = skyInterface->GetAmbientColour(cam.z / 1000.0f);

    // Tests the smoothed value, so rain lingers for some frames after Intensity drops to 0.
    if (store.intensity > kIntensityThreshold)
    {
        const bool snow = RainToSnow > 0.5f;
        if (cubemapTexture || snow)
            effect->SetTexture(ctx, "cubeTexture", cubemapTexture);
        if (rainDepthTexture)
            effect->SetTexture(ctx, "rainDepthTexture", rainDepthTexture);
        effect->SetTexture(ctx, "depthTexture", depthTexture);
        effect->SetTexture(ctx, "rainMapTexture", rainMapTexture);
        {
            ProfileStage stage(ctx, "BasePrecipitationRenderer");
            RainConstants& rc = rainConstants;
            RainPerViewConstants& pv = rainPerViewConstants;
            const float fallSpeed = FallSpeed();
            rc.cubemapTransform = ToMat4(cubemapTransform);
            rc.rainMapTransform = RainMapRecordTransform(rainMapTexture, rainMapTransform);
            rc.lightColour.x = light.x;
            rc.lightColour.y = light.y;
            rc.lightColour.z = light.z;
            rc.skyColour = vec3(sky.x, sky.y, sky.z);
            // Flakes waver and drops do not. With Waver at 1, a RainToSnow of 0.6 gives 0.15 x 1.6
            // = 0.24, and full snow gives 0.3.
            rc.waver = 0.15f * Waver * (snow ? 1.0f + RainToSnow : 0.0f);
            rc.brightness = 1.0f;
            // Both phases are read before they advance further down, so the draw uses the pair
            // left by the view's previous drawn frame.
            rc.previousPhase = store.previousPhase;
            rc.phase = store.phase;

            // The particles have a projection of their own, which is why two sets of depth
            // parameters are sent below: one for the scene's depth and one for this matrix.
            const Matrix4x4 nearProj = ModifyProjectionMatrix(viewStruct.proj, 0.05f, 50.0f);
            const Matrix4x4 centred = MakeCentredViewProjMatrix(viewStruct.view, nearProj);
            // In the two-element arrays, index 0 is the previous frame and index 1 the current
            // one. A new view takes its present camera position as the previous one, so its first
            // frame shows no camera motion.
            if (store.valid)
            {
                pv.viewProj[0] = store.savedViewProj;
                pv.view[0] = store.savedView;
                pv.cameraPosition[0] =
                    vec4(static_cast<float>(store.previousCameraPosition[0]),
                         static_cast<float>(store.previousCameraPosition[1]),
                         static_cast<float>(store.previousCameraPosition[2]), 1.0f);
            }
            else
            {
                store.previousCameraPosition[0] = cam.x;
                store.previousCameraPosition[1] = cam.y;
                store.previousCameraPosition[2] = cam.z;
            }
            pv.view[1] = ToMat4(viewStruct.view.Transposed());
            pv.viewProj[1] = ToMat4(centred.Transposed());
            pv.minDistanceMetres = MinDistanceMetres;

            // The zone: where the particle lattice stands now (H) and stood a frame ago (E).
            vec3 E(static_cast<float>(store.previousCameraPosition[0]),
                   static_cast<float>(store.previousCameraPosition[1]),
                   static_cast<float>(store.previousCameraPosition[2]));
            const int options = static_cast<int>(Options);
            if (options & PRECIPITATION_CAMERA_ZONE)
                E = E - vec3(0.0f, 0.0f, 0.001f * fallSpeed);
            else
                E = E + store.offset;
            const bool frozen = (options & PRECIPITATION_FROZEN) != 0;
            if (!frozen)
            {
                // E was taken with the old offset, so this is what separates H from E while the
                // camera stands still. A step of 0.016 seconds at 6 metres a second moves it 0.096
                // metres, just under kMaxStreak; a step of 0.033 gives 0.2 and is cut to 0.1.
                store.offset.z += store.timeStep * fallSpeed;
                store.previousPhase = store.phase;
                // Scaled so that a fall speed of 6 advances the phase by r / Phase; snow falling
                // at 1 goes at a sixth of that rate. Phase must not be zero.
                store.phase += fallSpeed / 6.0f * r / Phase;
            }
            vec3 H = vec3(cam.x, cam.y, cam.z) + store.offset;
            const float R = RadiusMetres;
            // Keeps the offset in the range 0 to R, so it doesn't lose precision as it grows: with
            // R = 10, 23 becomes 3. It is wrapped after H is taken, because a wrap between E and H
            // would look like a sudden jump.
            store.offset.x -= R * std::floor(store.offset.x / R);
            store.offset.y -= R * std::floor(store.offset.y / R);
            store.offset.z -= R * std::floor(store.offset.z / R);
            const float s = 2.0f * R;
            // Finds the multiple of 2R nearest to H, which brings H into the range -R to R. With R
            // = 10, 27 gives k = 1 and becomes 7, and -12 gives k = -1 and becomes 8.
            const vec3 k(std::floor(H.x / s + 0.5f), std::floor(H.y / s + 0.5f), std::floor(H.z / s + 0.5f));
            const vec3 shift(s * k.x, s * k.y, s * k.z);
            H = H - shift;
            // E gets the same shift as H, not one of its own, so the movement between them is
            // unchanged even when H crosses a boundary.
            E = E - shift;
            vec3 L = H - E;
            const float length = std::sqrt(L.x * L.x + L.y * L.y + L.z * L.z);
            // Also covers camera jumps: the direction is kept, and E is pulled towards H until
            // they are 0.1 metres apart.
            if (length > kMaxStreak)
            {
                L = L * (kMaxStreak / length);
                E = H - L;
            }
            if (!frozen)
                store.streak = store.streak * 0.8f + L * 0.2f;
            // Damped on every drawn frame, frozen or not. Under a steady movement the sideways
            // streak settles at 0.375 of it, while z reaches the full value; when frozen, the
            // sideways part dies away and z stays.
            store.streak.x *= 0.75f;
            store.streak.y *= 0.75f;
            pv.zonePosition[0] = vec4(E.x, E.y, E.z, 0.0f);
            pv.zonePosition[1] = vec4(H.x, H.y, H.z, 0.0f);

            pv.rainDepthTransform = ToMat4(rainDepthTransform);
            pv.rainDepthTextureScale = rainDepthTextureScale;
            // Whether there are roofs at all: an unbound sampler reports a size on some drivers (Mesa: 1 x 1
            // of zeros), so the shaders cannot tell from the texture itself.
            pv.reserved1 = rainDepthTexture ? 1.0f : 0.0f;
            pv.viewportScaleOffset = ToVec4(viewStruct.GetScaleOffset());
            pv.viewportPixels = vec2(static_cast<float>(viewport.w), static_cast<float>(viewport.h));
            pv.cameraPosition[1] = vec4(cam.x, cam.y, cam.z, cam.pad);
            // A new view has no saved matrices, so the current ones stand in for the previous
            // frame's.
            if (!store.valid)
            {
                pv.viewProj[0] = pv.viewProj[1];
                pv.view[0] = pv.view[1];
                pv.cameraPosition[0] = pv.cameraPosition[1];
                store.valid = true;
            }
            // Saved after index 0 has been filled and E worked out; any earlier and the previous
            // frame's values would be lost.
            store.savedViewProj = pv.viewProj[1];
            store.savedView = pv.view[1];
            store.previousCameraPosition[0] = pv.cameraPosition[1].x;
            store.previousCameraPosition[1] = pv.cameraPosition[1].y;
            store.previousCameraPosition[2] = pv.cameraPosition[1].z;

            pv.streak = store.streak;
            // Both fades are expressed as fractions of maxFadeDistance, which must not be zero.
            pv.farFade = 250.0f / maxFadeDistance;
            pv.softFade = 0.02f / maxFadeDistance;
            const auto style = static_cast<DepthTextureStyle>(viewStruct.depthTextureStyle);
            pv.depthToDistance = ToVec4(GetDepthToDistanceParameters(style, viewStruct.proj, maxFadeDistance));
            pv.nearDepthToDistance = ToVec4(GetDepthToDistanceParameters(style, nearProj, maxFadeDistance));
            pv.viewportTexCoords =
                vec4(viewportTexCoords.z, viewportTexCoords.w, viewportTexCoords.x, viewportTexCoords.y);
        }
        RenderParticles(ctx, cubemapTexture, depthTexture, method, writeAlpha);
        // Unbinds under the same conditions as the binding above, so these textures don't stay
        // bound for later passes.
        if (cubemapTexture || snow)
            effect->SetTexture(ctx, "cubeTexture", nullptr);
        if (rainDepthTexture)
            effect->SetTexture(ctx, "rainDepthTexture", nullptr);
        effect->SetTexture(ctx, "depthTexture", nullptr);
        effect->SetTexture(ctx, "rainMapTexture", nullptr);
        store.lastTime = time;
    }
    // Set even when nothing was drawn, so a dry view that is still being rendered keeps its store.
    store.lastFrame = static_cast<int>(ctx.frame_number);
}

void BasePrecipitationRenderer::RenderParticles(DeviceContext& ctx, Texture* cubemapTexture, Texture* depthTexture,
                                                RainMethod method, bool writeAlpha)
{
    PrecipitationViewStore& store = Store(ctx.viewStruct.view_id);
    rainConstants.intensity = store.intensity;
    // Six vertices a particle: at most INT_MAX vertices in one draw.
    const int64_t wanted = static_cast<int64_t>(store.intensity * static_cast<float>(MaxParticles));
    // Intensity above 1 can't exceed MaxParticles, and the INT_MAX / 6 limit keeps the vertex
    // offsets below within an int. An intensity of 0.5 with 100000 particles draws 50000.
    const int64_t n = std::max<int64_t>(0, std::min<int64_t>({wanted, MaxParticles, INT_MAX / 6}));
    if (n < 1)
        return;
    // A null depth texture counts as single-sample.
    const bool multisampled = depthTexture && depthTexture->GetSampleCount() > 1;
    EffectTechniqueGroup* group = effect->GetTechniqueGroupByName(writeAlpha ? "write_alpha" : "dont_write_alpha");
    if (!group)
    {
        if (!unknownGroupWarned)
        {
            unknownGroupWarned = true;
            ORVEL_WARN("Unknown Group " << (writeAlpha ? 1 : 0));
        }
        return;
    }
    const char* name = nullptr;
    switch (method)
    {
    case RAIN_METHOD_CUBEMAP:
        // Without a cubemap this method falls back to the technique that needs none.
        name = cubemapTexture ? "rain_particles_nomask" : "rain_particles_no_cubemap_nomask";
        break;
    case RAIN_METHOD_NO_CUBEMAP:
        name = "rain_particles_no_cubemap_nomask";
        break;
    case RAIN_METHOD_NORMAL:
        name = "rain_particles_normal_nomask";
        break;
    default:
        break;
    }
    EffectTechnique* technique = name ? group->GetTechniqueByName(name) : nullptr;

    ProfileStage stage(ctx, "BasePrecipitationRenderer Particles");
    renderPlatform->SetTopology(ctx, Topology::TRIANGLELIST);
    // Snow overrides the method chosen above, including one that matched no case. Sizes are set in
    // millimetres and sent in metres, so 2 becomes 0.002.
    if (RainToSnow > 0.5f)
    {
        technique = group->GetTechniqueByName("snow_particles_nomask");
        rainConstants.particleSizeMetres = SnowFlakeSizeMm * 0.001f;
    }
    else
        rainConstants.particleSizeMetres = RainDropSizeMm * 0.001f;
    if (!technique)
    {
        if (!techniqueWarned)
        {
            techniqueWarned = true;
            ORVEL_WARN("Rain technique not found");
        }
        return;
    }
    // Each particle is worked out once by the prepare pass, in parallel; the draw's six vertices a particle
    // only place its corners. In batches, so that the records stay a bounded buffer.
    EffectTechniqueGroup* prepareGroup = effect->GetTechniqueGroupByName("prepare");
    EffectTechnique* prepare =
        prepareGroup ? prepareGroup->GetTechniqueByName(RainToSnow > 0.5f ? "snow" : "rain") : nullptr;
    if (!prepare)
    {
        if (!techniqueWarned)
        {
            techniqueWarned = true;
            ORVEL_WARN("Rain technique not found");
        }
        return;
    }
    const int batch = static_cast<int>(std::min<int64_t>(n, kParticleBatch));
    // The buffer grows when a larger batch is needed and is otherwise reused. At 65536 records of
    // 96 bytes it takes at most 6 MiB.
    if (particleRecords.GetCount() < batch || !particleRecords.GetPlatformStructuredBuffer())
        particleRecords.RestoreDeviceObjects(renderPlatform, batch, true, false);
    // No vertex buffer is needed, as the corners come from the prepared records.
    renderPlatform->SetVertexBuffers(ctx, 0, 1, nullptr);
    effect->SetConstantBuffer(ctx, &rainConstants);
    effect->SetConstantBuffer(ctx, &rainPerViewConstants);
    const bool reversed = ctx.viewStruct.depthReversed;
    const char* pass = multisampled ? (reversed ? "reverse_depth_msaa" : "forward_depth_msaa")
                                    : (reversed ? "reverse_depth" : "forward_depth");
    // 150000 particles make batches of 65536, 65536 and 18928. They share one buffer, so each
    // batch must be drawn before the next prepare pass overwrites it.
    for (int64_t first = 0; first < n; first += batch)
    {
        const int count = static_cast<int>(std::min<int64_t>(batch, n - first));
        rainBatchConstants.firstParticle = static_cast<int>(first);
        rainBatchConstants.batchCount = count;
        effect->SetConstantBuffer(ctx, &rainBatchConstants);
        particleRecords.ApplyForWriting(ctx, effect, "rainParticles");
        effect->Apply(ctx, prepare, 0);
        // Rounded up to whole groups of 64, so that a partial last group still runs: 18928
        // particles need 296 groups.
        renderPlatform->DispatchCompute(ctx, (count + 63) / 64, 1, 1);
        effect->Unapply(ctx);
        particleRecords.Apply(ctx, effect, "rainParticles");
        effect->Apply(ctx, technique, pass);
        // The vertex offset counts from the first particle of all, not of the batch; firstParticle
        // in the batch record gives the shaders the matching start.
        renderPlatform->Draw(ctx, 6 * count, static_cast<int>(6 * first));
        effect->Unapply(ctx);
    }
}

void BasePrecipitationRenderer::RenderOverlay(DeviceContext& ctx, int x, int y, int width, int height)
{
    if (!renderPlatform)
        return;
    // Two squares are stacked up from the bottom edge, roof depth above the rain map. A width of
    // 108 and a height of 300 give squares of 100, at y + 100 and y + 200.
    const int s = std::min(width - 8, height);
    renderPlatform->DrawTexture(ctx, x, y + height - 2 * s, s, s, rainDepthTexture, Float4{0.01f, 0.0f, 0.0f, 0.0f},
                                false, 0.5f, false);
    renderPlatform->DrawDepth(ctx, x + s, y + height - 2 * s, s, s, rainDepthTexture, nullptr,
                              rainDepthProjection.m);
    renderPlatform->DrawTexture(ctx, x, y + height - s, s, s, rainMapTexture, 1.0f, false, 1.0f);
    renderPlatform->Print(ctx, x, y + height - s, "Rain Map");
    renderPlatform->Print(ctx, x, y + height - s, "rain_map");
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float background[4] = {0.0f, 0.0f, 0.0f, 0.5f};
    char text[128];
    std::snprintf(text, sizeof(text), "t %8.8f dt %4.4g", skyInterface ? skyInterface->GetTime() : 0.0f, timeStep);
    renderPlatform->Print(ctx, x + s, y, text, white, background);
    // Looks the view up with count, because Store would create an entry just by drawing the
    // overlay. The offsets printed come from the shared record, so they belong to the view that
    // last filled it.
    if (viewStores.count(ctx.viewStruct.view_id))
    {
        const vec4* zone = rainPerViewConstants.zonePosition;
        std::snprintf(text, sizeof(text), "Offset0 %3.2f %3.2f %3.2f", zone[0].x, zone[0].y, zone[0].z);
        renderPlatform->Print(ctx, x + s, y + 16, text, white, background);
        std::snprintf(text, sizeof(text), "Offset1 %3.2f %3.2f %3.2f", zone[1].x, zone[1].y, zone[1].z);
        renderPlatform->Print(ctx, x + s, y + 30, text, white, background);
    }
}
} // namespace orvel::clouds
