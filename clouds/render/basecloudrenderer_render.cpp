// BaseCloudRenderer: the render pass of a view. The raytrace techniques of the effect "clouds" write the
// clouds into the covered parts of the cube faces of the view's two-resolution framebuffer; the light
// passes then add the light of the lightning strike and the point lights, scattered by the clouds, into
// its light-pass texture. The shaders are shaders/clouds/raytrace.comp and shaders/clouds/lightpass.frag.
#include "clouds/render/basecloudrenderer.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/render/cloudrendermaths.h"
#include "clouds/render/tworesframebuffer.h"
#include "platform/base/profilinginterface.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"
#include "platform/sky/baseskyinterface.h"

#include <cmath>
#include <optional>

namespace orvel::clouds
{
using namespace orvel::crossplatform;

namespace
{
// The side of the raytrace shaders' thread groups.
constexpr unsigned kGroupSide = 8;
// The lightning strike's two radii (km) and the scale of its irradiance.
constexpr float kLightningRadiusKm = 0.15f;
constexpr float kLightningMaxRadiusKm = 12.0f;
constexpr float kLightningIrradianceScale = 500.0f;
// Used for both angles of a cube face's projection: a quarter turn each way lets six faces meet
// edge to edge with no gap.
constexpr float kHalfPi = 1.57079632679489662f;

// Rounds a quotient up in integers: 13 texels in groups of 8 give (13 + 7) / 8 = 2 groups, and 0
// texels give 0. A zero divisor returns 0 instead of faulting, so callers must not let one stand
// for "no division".
unsigned CeilDiv(unsigned a, unsigned b)
{
    return b == 0 ? 0 : (a + b - 1) / b;
}

vec3 ToVec3(const math::Vector3& v)
{
    return vec3(v.x, v.y, v.z);
}

// The pass of a raytrace technique for the view's air: "main" reads the scattering volume, "fades" the fade
// textures where there is no volume (a technique without it: its first pass).
int RaytracePass(const EffectTechnique* technique, unsigned raytraceFlags)
{
    // With a scattering volume no pass is looked up by name: index 0 is taken, so the pass that
    // reads the volume has to stay first in each technique. A null technique ends at 0 too.
    const int fades = technique && (raytraceFlags & CloudRaytraceConstants::kScatteringVolume) == 0
                          ? technique->GetPassIndex("fades")
                          : -1;
    return fades >= 0 ? fades : 0;
}
} // namespace

// The order of the tests is the priority: a cube render ignores the other modes, and stat mode
// ignores rain and depth. A cube 64 texels wide takes "skylight", one of 65 "skybox". The null
// edge name of the cube case is what makes Render leave out the edge pass.
RaytraceTechniqueNames ChooseRaytraceTechniques(bool cube, unsigned lowResWidth, bool statMode, bool rain, bool depth)
{
    if (cube)
        return {lowResWidth > 64 ? "skybox" : "skylight", nullptr};
    if (statMode)
        return {"stat", "edge_stat"};
    if (rain)
        return depth ? RaytraceTechniqueNames{"full_compute", "edge_rain"}
                     : RaytraceTechniqueNames{"full_no_depth", "edge_rain_no_depth"};
    return depth ? RaytraceTechniqueNames{"no_rain_compute", "edge"}
                 : RaytraceTechniqueNames{"no_rain_no_depth", "edge_no_rain_no_depth"};
}

// Turns the covered texel range of each face into thread group counts. The results are packed:
// entry k of both group arrays belongs to face activeFaces[k], for k below faceCount. A range of
// 100 x 50 texels with a scale of 2 x 2 needs 50 x 25 texels in the main pass, so 7 x 4 groups,
// and 13 x 7 groups in the edge pass.
RaytraceDispatch GetRaytraceDispatch(const uint4 faceRanges[6], uint2 amortizationScale)
{
    RaytraceDispatch d;
    uint2 total(0, 0);
    // A scale of 0 counts as 1. CeilDiv returns 0 for a zero divisor, which would leave a covered
    // face without any main groups.
    const unsigned sx = std::max(amortizationScale.x, 1u), sy = std::max(amortizationScale.y, 1u);
    for (unsigned f = 0; f < 6; ++f)
    {
        const uint4& r = faceRanges[f];
        // A range whose upper corner lies below its lower one is empty, not a wrapped-around huge area.
        uint2 size(r.z - r.x, r.w - r.y);
        // The subtraction is unsigned, so an inverted range wraps: 4 - 10 becomes nearly 2^32,
        // which is greater than the upper corner 4. For a proper range the difference cannot
        // exceed the upper corner, so the test leaves it alone.
        if (size.x > r.z)
            size.x = 0;
        if (size.y > r.w)
            size.y = 0;
        // A range with either side 0 covers no texel, and its face gets no entry in the packed
        // arrays.
        if (size.x * size.y > 0)
        {
            d.mainFaceGroups[d.faceCount] =
                uint2(CeilDiv(CeilDiv(size.x, sx), kGroupSide), CeilDiv(CeilDiv(size.y, sy), kGroupSide));
            d.edgeFaceGroups[d.faceCount] = uint2(CeilDiv(size.x, kGroupSide), CeilDiv(size.y, kGroupSide));
            d.activeFaces[d.faceCount++] = f;
        }
        // The largest width and the largest height over the faces, in texels; it is not a sum and
        // the two may come from different faces.
        total = max(total, size);
    }
    d.total = total;
    return d;
}

// Works out the one light that stands for a lightning strike from the strike's properties and the
// cloud density queried at its start. The irradiance grows with that density, so a strike starting
// in clear air draws nothing.
LightningLightpass GetLightningLightpass(const LightningProperties& L, const VolumeQueryResult& q, vec3 startKm,
                                         vec3 endKm)
{
    LightningLightpass result;
    // The density test is written as a negated comparison so that a NaN is turned away along with
    // zero and negative values. An unanswered query also gives no light.
    if (L.numLevels == 0 || !q.valid || !(q.density > 0.0f))
        return result;
    const float b = L.brightness * q.density;
    vec3 c = L.colour * b;
    // The factors multiply. Per unit of colour, brightness and density, progress 0 gives 500 * 0.1
    // = 50, progress 0.5 gives 500 * 0.1 * 0.1 = 5, and progress 1.5 gives 500 * 0.1 = 50.
    if (L.progress > 0.0f)
        c = c * 0.1f;
    vec3 e = c * kLightningIrradianceScale;
    // Progress of exactly 1 still takes the other branch, where the blend puts the light at the
    // end point as well. At 0.25 the light sits a quarter of the way from start to end.
    if (L.progress > 1.0f)
        result.positionKm = endKm;
    else
    {
        // The leader on its way down: a weaker light part of the way along the strike.
        result.positionKm = startKm * (1.0f - L.progress) + endKm * L.progress;
        e = e * 0.1f;
    }
    result.irradiance = e;
    result.draw = true;
    return result;
}

// Returns whether at least one light was drawn into the light-pass texture, not whether clouds
// were rendered; a cube render therefore returns false. The steps share cloudPerViewConstants: the
// raytrace passes must have uploaded and dispatched before the light passes start, because those
// refill it for each cube face.
bool BaseCloudRenderer::Render(DeviceContext& deviceContext, float viewValue, ZenthraRenderMode renderMode,
                               NearFarPass, Texture* depthTexture, const sky::ScatteringVolume* scatteringVolume,
                               bool writeAlpha, const vec4& viewportRegion, const AmortizationStruct& amortization,
                               TwoResFramebuffer* framebuffer, sky::LocalFadeTextures* fadeTextures)
{
    // 1.
    if (!effect || !framebuffer)
        return false;
    // 2.
    const bool cube = (renderMode & CUBEMAP) != 0;
    const bool depth = (renderMode & DEPTH_BLENDING) != 0;
    // 3.
    const ViewStruct& view = deviceContext.viewStruct;
    // Camera positions are in metres while queries and light constants are in kilometres: a height
    // of 2500 becomes 2.5.
    const vec3 cameraKm = ToVec3(view.cam_pos) * 0.001f;
    Texture* lowRes[4];
    for (int i = 0; i < 4; ++i)
        lowRes[i] = framebuffer->GetLowResFramebuffer(i);
    Texture* updateTextures[2] = {framebuffer->GetUpdateTexture(0), framebuffer->GetUpdateTexture(1)};
    // 4.
    std::optional<ProfileStage> renderStage(std::in_place, deviceContext, "BaseCloudRenderer::Render");
    // Held in an optional so that reset() can end the measurement partway through the function
    // instead of at its closing brace.
    std::optional<base::ProfileScope> init(std::in_place, "init");
    // 5.
    if (renderPlatform)
        renderPlatform->SetRenderState(deviceContext, writeAlpha ? blendAllChannels : blendColourOnly);
    // 6. Answered by a later frame's query pass.
    GetPointQuery(GetQueryIdForViewId(view.view_id), cameraKm);
    // 7.
    {
        base::ProfileScope textures("SetTextures");
        effect->SetTexture(deviceContext, cloudDensityResource, cloudTexture, -1, -1);
        effect->SetTexture(deviceContext, illuminationTextureResource, nullptr, -1, -1);
        effect->SetTexture(deviceContext, noiseTexture3DResource, noiseTexture3D, -1, -1);
        effect->SetTexture(deviceContext, smallWorleyTexture3DResource, smallWorleyTexture3D, -1, -1);
        // Inputs that are absent are bound as null rather than skipped, so that no texture of an
        // earlier view stays in the slot. The flags built further down tell the shaders which
        // inputs can be read.
        effect->SetTexture(deviceContext, lossTextureResource, fadeTextures ? fadeTextures->loss : nullptr, -1, -1);
        effect->SetTexture(deviceContext, inscTextureResource, fadeTextures ? fadeTextures->inscatter : nullptr, -1,
                           -1);
        effect->SetTexture(deviceContext, skylTextureResource, fadeTextures ? fadeTextures->skylight : nullptr, -1,
                           -1);
        effect->SetTexture(deviceContext, depthTextureResource, depthTexture, -1, -1);
        effect->SetTexture(deviceContext, lightTableTextureResource, lightTableTexture, -1, -1);
        effect->SetTexture(deviceContext, rainMapTextureResource, rainMapTexture, -1, -1);
        effect->SetTexture(deviceContext, volumeInscatterTextureResource,
                           scatteringVolume ? scatteringVolume->texture : nullptr, -1, -1);
        effect->SetTexture(deviceContext, rainbowScatterTextureResource, rainbowScatterTexture, -1, -1);
        effect->SetTexture(deviceContext, rainbowDiffractionTextureResource, rainbowDiffractionTexture, -1, -1);
        UpdateScatteringSlice(deviceContext, cloudConstants.sunDirection.z);
        effect->SetTexture(deviceContext, scatteringTableTextureResource, scatteringTableTexture, -1, -1);
        effect->SetTexture(deviceContext, clouds2DTextureResource, lowRes[3], -1, -1);
    }
    // 8.
    const bool wrap = cloudKeyframer && cloudKeyframer->GetCloudProperties().GetWrap();
    effect->SetSamplerState(deviceContext, cloudSamplerStateResource, wrap ? wrapSamplerState : clampSamplerState);
    effect->SetConstantBuffer(deviceContext, &cloudStaticConstants);
    effect->SetConstantBuffer(deviceContext, &cloudConstants);
    init.reset();
    // 9.
    const unsigned lowResWidth = lowRes[0] ? unsigned(lowRes[0]->GetWidth()) : 0u;
    const unsigned lowResLength = lowRes[0] ? unsigned(lowRes[0]->GetLength()) : 0u;
    {
        base::ProfileScope matrices("set up matrices");
        mat4 scatteringMatrix;
        if (scatteringVolume)
            scatteringMatrix = scatteringVolume->matrix.m;
        SetCloudPerViewConstants(cloudPerViewConstants, view, viewValue, viewportRegion,
                                 scatteringVolume ? &scatteringMatrix : nullptr, &amortization);
        // The raytrace passes write at the low resolution, so both sizes start out as that.
        // RenderPointSource later replaces targetSize2 with the size of the light-pass texture.
        cloudPerViewConstants.targetSize = uint2(lowResWidth, lowResLength);
        cloudPerViewConstants.targetSize2 = uint2(lowResWidth, lowResLength);
    }
    auto valid = [](const Texture* t) { return t && t->IsValid(); };
    // Each bit states that an input can be used, and a partial set counts as absent: the fade bit
    // needs all three textures and the rainbow bit both of its own. Depth needs the blending mode
    // as well as a valid texture. RaytracePass reads the scattering volume bit back, so the flags
    // must be complete before a pass is chosen.
    unsigned flags = 0;
    flags |= depth && valid(depthTexture) ? CloudRaytraceConstants::kDepthAvailable : 0u;
    flags |= wrap ? CloudRaytraceConstants::kWrap : 0u;
    flags |= valid(cloudTexture) ? CloudRaytraceConstants::kCloudVolume : 0u;
    flags |= valid(lightTableTexture) ? CloudRaytraceConstants::kLightTable : 0u;
    flags |= fadeTextures && valid(fadeTextures->loss) && valid(fadeTextures->inscatter) && valid(fadeTextures->skylight)
                 ? CloudRaytraceConstants::kFadeTextures
                 : 0u;
    flags |= scatteringVolume && valid(scatteringVolume->texture) ? CloudRaytraceConstants::kScatteringVolume : 0u;
    flags |= valid(noiseTexture3D) ? CloudRaytraceConstants::kNoise : 0u;
    flags |= valid(rainMapTexture) ? CloudRaytraceConstants::kRainMap : 0u;
    flags |= valid(updateTextures[0]) ? CloudRaytraceConstants::kUpdateTexture : 0u;
    flags |= valid(rainbowScatterTexture) && valid(rainbowDiffractionTexture) ? CloudRaytraceConstants::kRainbow : 0u;
    flags |= valid(scatteringTableTexture) ? CloudRaytraceConstants::kScatteringTable : 0u;
    SetCloudRaytraceConstants(view, flags);
    effect->SetConstantBuffer(deviceContext, &cloudRaytraceConstants);
    // 10.
    EffectTechniqueGroup* group = effect->GetTechniqueGroupByName("raytrace");
    int lightPasses = 0;
    if (group)
    {
        // 11.
        const bool statMode = cloudKeyframer && cloudKeyframer->GetRenderMode() != 0;
        const bool rain = cloudConstants.rainEffect > 0.0f;
        const RaytraceTechniqueNames names = ChooseRaytraceTechniques(cube, lowResWidth, statMode, rain, depth);
        EffectTechnique* mainTechnique = group->GetTechniqueByName(names.main);
        EffectTechnique* edgeTechnique = names.edge ? group->GetTechniqueByName(names.edge) : nullptr;
        // 12.
        effect->SetUnorderedAccessView(deviceContext, outputTexture1Resource, lowRes[0], -1, -1);
        // A cube render writes the first output only. Both slots are cleared after the passes
        // whichever case was taken.
        if (!cube)
            effect->SetUnorderedAccessView(deviceContext, outputTexture3Resource, lowRes[2], -1, -1);
        effect->SetTexture(deviceContext, depthTextureResource, depthTexture, -1, -1);
        effect->SetTexture(deviceContext, updateTextureResource, updateTextures[0], -1, -1);
        // 13.
        uint4 ranges[6];
        for (int f = 0; f < 6; ++f)
        {
            ranges[f] = framebuffer->GetCubeIntegerFrustumRange(f);
            cloudPerViewConstants.faceRanges[f] = ranges[f];
        }
        const RaytraceDispatch dispatch = GetRaytraceDispatch(
            ranges, uint2(cloudPerViewConstants.amortizationScale.x, cloudPerViewConstants.amortizationScale.y));
        // faceRanges is indexed by face number but activeFaces by packed position: with only faces
        // 0 and 4 covered, activeFaces[0] is 0 and activeFaces[1] is 4, and the range of the
        // second is still faceRanges[4].
        for (unsigned k = 0; k < dispatch.faceCount; ++k)
            cloudPerViewConstants.activeFaces[k] = uint4(dispatch.activeFaces[k], 0, 0, 0);
        // 14. Each covered face in the groups its own range needs, for the main pass of one texel per
        // amortization block and for the edge pass of every texel.
        std::optional<ProfileStage> mainRender(std::in_place, deviceContext, "Main Render");
        const int a = amortization.getAmortization();
        // Pass 0 is the edge pass and pass 1 the main pass. The edge pass is needed only when
        // amortization leaves texels out; at an amortization of 1 the main pass already computes
        // each texel, so the loop starts at 1.
        for (int pass = (edgeTechnique && a > 1) ? 0 : 1; pass <= 1; ++pass)
        {
            // Laid out anew for each pass because the group counts differ. It is handed the active
            // faces inside the per-view constants, so keep the upload of those constants after
            // this call.
            const FaceGroupGrid grid = LayOutFaceGroups(cloudPerViewConstants.activeFaces, 6, dispatch.faceCount,
                                                        pass == 1 ? dispatch.mainFaceGroups : dispatch.edgeFaceGroups);
            EffectTechnique* technique = pass == 1 ? mainTechnique : edgeTechnique;
            // An effect without the technique draws nothing rather than dispatching no program.
            if (!technique)
                continue;
            if (pass == 0)
            {
                RenderEdgeList(deviceContext, technique, grid, updateTextures[0]);
                continue;
            }
            effect->SetConstantBuffer(deviceContext, &cloudPerViewConstants);
            effect->Apply(deviceContext, technique, RaytracePass(technique, cloudRaytraceConstants.flags));
            {
                ProfileStage stage(deviceContext, "Main");
                // No face covered: nothing to dispatch.
                if (renderPlatform && grid.total > 0)
                    renderPlatform->DispatchCompute(deviceContext, int(grid.groups.x), int(grid.groups.y),
                                                    int(grid.groups.z));
            }
        }
        // 15.
        effect->SetUnorderedAccessView(deviceContext, outputTexture1Resource, nullptr, -1, -1);
        // Both outputs are released before the light passes and later draws: a texture still bound
        // for writing cannot be read or used as a render target at the same time.
        effect->SetUnorderedAccessView(deviceContext, outputTexture3Resource, nullptr, -1, -1);
        // 16.
        std::optional<ProfileStage> lightpassStage;
        // The main stage is closed before the light-pass stage opens, so that the profiler shows
        // them side by side and not one inside the other.
        if (!cube)
        {
            mainRender.reset();
            lightpassStage.emplace(deviceContext, "Lightpasses");
            lightPasses = RenderLightPasses(deviceContext, group, depth, depthTexture, framebuffer, viewValue,
                                            viewportRegion, cameraKm);
        }
        // 17.
        effect->UnbindTextures(deviceContext);
        effect->Unapply(deviceContext);
        // The flag saves repeated clears. If a light is drawn in one frame and none in the next
        // two, the first of those clears the texture and the second finds it already marked empty.
        if (lightPasses == 0)
        {
            if (!framebuffer->IsLightpassTextureEmpty())
            {
                if (renderPlatform && framebuffer->GetLightpassTexture())
                    renderPlatform->ClearTexture(deviceContext, framebuffer->GetLightpassTexture(),
                                                 Float4{0.0f, 0.0f, 0.0f, 0.0f});
                framebuffer->SetLightpassTextureEmpty(true);
            }
        }
        else
            framebuffer->SetLightpassTextureEmpty(false);
    }
    // 18.
    if (renderPlatform)
        renderPlatform->SetStandardRenderState(deviceContext, STANDARD_OPAQUE_BLENDING);
    renderStage.reset();
    return lightPasses > 0;
}

// Draws the lightning and the point lights one after another and returns how many were drawn, from
// which Render sets the texture's empty flag. The caller must have checked the effect, the
// framebuffer and the group. The technique is left applied on return, and Render unapplies it.
int BaseCloudRenderer::RenderLightPasses(DeviceContext& deviceContext, EffectTechniqueGroup* group, bool depth,
                                         Texture* depthTexture, TwoResFramebuffer* framebuffer, float viewValue,
                                         const vec4& viewportRegion, const vec3& cameraKm)
{
    if (!cloudKeyframer)
        return 0;
    // 1.
    const float t = skyInterface ? skyInterface->GetTime() : 0.0f;
    const LightningProperties L = cloudKeyframer->GetLightningProperties(t, realTime);
    const vec3 startKm = L.strike.startPos * 0.001f;
    const vec3 endKm = L.strike.endPos * 0.001f;
    // 2. Answered by a later frame's query pass.
    const VolumeQueryResult q = GetPointQuery(CloudKeyframer::Storm::kStormQueryId, startKm);
    // 3. Without the technique no light can be drawn.
    EffectTechnique* technique = group->GetTechniqueByName("lightpass_draw");
    if (!technique)
        return 0;
    // The main raytrace technique is still applied at this point and has to be released before
    // another one is applied.
    effect->Unapply(deviceContext);
    effect->Apply(deviceContext, technique, depth ? "depth" : "no_depth");
    effect->SetTexture(deviceContext, depthTextureResource, depthTexture, -1, -1);
    int drawn = 0;
    // The texture still holds the lights of an earlier frame: this frame's lights replace them.
    auto draw = [&]() {
        // Only the first light of a frame clears. Clearing before each one would leave just the
        // last light, since they add up in the same texture. When no light is drawn this never
        // runs, and Render does the clearing.
        if (drawn == 0 && !framebuffer->IsLightpassTextureEmpty() && renderPlatform &&
            framebuffer->GetLightpassTexture())
            renderPlatform->ClearTexture(deviceContext, framebuffer->GetLightpassTexture(),
                                         Float4{0.0f, 0.0f, 0.0f, 0.0f});
        effect->SetConstantBuffer(deviceContext, &cloudLightpassConstants);
        RenderPointSource(deviceContext, framebuffer, viewValue, viewportRegion);
        ++drawn;
    };
    // 4.
    const LightningLightpass lightning = GetLightningLightpass(L, q, startKm, endKm);
    if (lightning.draw)
    {
        SetCloudLightpassConstants(lightning.positionKm, kLightningRadiusKm, kLightningMaxRadiusKm,
                                   lightning.irradiance, cameraKm);
        draw();
    }
    // 5.
    for (const auto& [id, light] : pointLights)
    {
        // Positions and radii of point lights are set in metres and converted here: a radius of
        // 250 becomes 0.25. The irradiance is passed on without scaling.
        SetCloudLightpassConstants(light.position / 1000.0f, light.radius / 1000.0f, light.maxRadius / 1000.0f,
                                   light.irradiance, cameraKm);
        draw();
    }
    return drawn;
}

// Draws one light as a full quad on each covered cube face of the light-pass texture. A technique
// must already be applied, and the per-view constants are overwritten here for each face.
void BaseCloudRenderer::RenderPointSource(DeviceContext& deviceContext, TwoResFramebuffer* framebuffer,
                                          float viewValue, const vec4& viewportRegion)
{
    if (!effect || !framebuffer)
        return;
    // 1.
    effect->SetConstantBuffer(deviceContext, &cloudLightpassConstants);
    Texture* lightpass = framebuffer->GetLightpassTexture();
    Texture* update = framebuffer->GetUpdateTexture(0);
    // 2.
    for (int f = 0; f < 6; ++f)
    {
        const uint4 r = framebuffer->GetCubeIntegerFrustumRange(f);
        // Compares the corners instead of subtracting them, so an inverted unsigned range is
        // skipped as empty and cannot wrap.
        if (!(r.z > r.x && r.w > r.y))
            continue;
        effect->SetTexture(deviceContext, updateTextureResource, update, f, -1);
        // A copy, so that the view and projection of the face never reach the device context's own
        // view.
        ViewStruct faceView = deviceContext.viewStruct;
        faceView.view = GetCubeMatrixAtPosition(f, deviceContext.viewStruct.cam_pos, true, false);
        faceView.proj = Camera::MakeDepthReversedProjectionMatrix(kHalfPi, kHalfPi, 1.0f, 0.0f);
        SetCloudPerViewConstants(cloudPerViewConstants, faceView, viewValue, viewportRegion, nullptr, nullptr);
        cloudPerViewConstants.faceIndex = f;
        cloudPerViewConstants.faceRanges[f] = r;
        if (!lightpass)
            continue;
        lightpass->ActivateRenderTarget(deviceContext, f, 0);
        cloudPerViewConstants.targetSize2 = uint2(unsigned(lightpass->GetWidth()), unsigned(lightpass->GetLength()));
        effect->SetConstantBuffer(deviceContext, &cloudPerViewConstants);
        // The constants and the update texture were changed after the technique was applied, so it
        // is applied again to bring the new values into this face's draw.
        effect->Reapply(deviceContext);
        if (renderPlatform)
            renderPlatform->DrawQuad(deviceContext);
        lightpass->DeactivateRenderTarget(deviceContext);
    }
}

// Runs the edge pass over a list of texels made on the GPU. The list comes first because building
// it applies and unapplies techniques of its own, which would displace the edge technique if that
// were applied already. The per-view constants are uploaded before both.
void BaseCloudRenderer::RenderEdgeList(DeviceContext& deviceContext, EffectTechnique* edgeTechnique,
                                       const FaceGroupGrid& grid, Texture* updateTexture)
{
    // Where the list cannot be made the edge pass draws nothing, as it drew nothing without an update
    // texture when it scanned the ranges.
    effect->SetConstantBuffer(deviceContext, &cloudPerViewConstants);
    const bool listed = BuildEdgeList(deviceContext, effect, grid, updateTextureResource, updateTexture);
    // Applied even when there is no list, so that the Unapply below always has its partner.
    effect->Apply(deviceContext, edgeTechnique, RaytracePass(edgeTechnique, cloudRaytraceConstants.flags));
    {
        ProfileStage stage(deviceContext, "Edge");
        if (listed)
            DispatchEdgeList(deviceContext, effect);
    }
    effect->Unapply(deviceContext);
    UnbindEdgeList(deviceContext, effect);
}

// Fills the edge list and its dispatch arguments in two compute steps. It returns false before any
// dispatch if a technique, the update texture, a covered face or a buffer is lacking, and the
// caller must then not dispatch the list.
bool BaseCloudRenderer::BuildEdgeList(DeviceContext& deviceContext, Effect* e, const FaceGroupGrid& grid,
                                      const ShaderResource& updateResource, Texture* updateTexture)
{
    EffectTechnique* listTechnique = e ? e->GetTechniqueByName("edge_list") : nullptr;
    EffectTechnique* groupsTechnique = e ? e->GetTechniqueByName("edge_list_groups") : nullptr;
    if (!renderPlatform || grid.total == 0 || !updateTexture || !updateTexture->IsValid() || !listTechnique ||
        !groupsTechnique)
        return false;
    ProfileStage stage(deviceContext, "Edge list");
    // One entry for each thread of the covered faces' groups: room for every texel of the ranges.
    const int needed = int(grid.total * kGroupSide * kGroupSide);
    // The buffer is kept while it is large enough. Otherwise its size is rounded up to a multiple
    // of 65536 entries, so small changes of the view do not recreate it: 100 groups need 6400
    // entries and get 65536, while 1094 groups need 70016 and get 131072.
    if (edgeListBuffer.GetCount() < needed || !edgeListBuffer.GetPlatformStructuredBuffer())
    {
        constexpr int kGrowth = 1 << 16;
        edgeListBuffer.RestoreDeviceObjects(renderPlatform, (needed + kGrowth - 1) / kGrowth * kGrowth, true);
    }
    if (!edgeListArgsBuffer.GetPlatformStructuredBuffer())
        edgeListArgsBuffer.RestoreDeviceObjects(renderPlatform, 1, true);
    // Looked up only now, since creating the buffers above may have replaced or failed to make
    // them; hence the tests for null and for size.
    PlatformStructuredBuffer* list = edgeListBuffer.GetPlatformStructuredBuffer();
    PlatformStructuredBuffer* args = edgeListArgsBuffer.GetPlatformStructuredBuffer();
    if (!list || !args || list->GetCount() < needed)
        return false;
    // An empty list with no groups, each frame afresh.
    const uint4 empty(0, 0, 0, 0);
    args->SetData(deviceContext, &empty);
    e->SetTexture(deviceContext, updateResource, updateTexture, -1, -1);
    edgeListBuffer.ApplyForWriting(deviceContext, e, "edgeList");
    edgeListArgsBuffer.ApplyForWriting(deviceContext, e, "edgeListArgs");
    e->Apply(deviceContext, listTechnique, 0);
    renderPlatform->DispatchCompute(deviceContext, int(grid.groups.x), int(grid.groups.y), int(grid.groups.z));
    e->Unapply(deviceContext);
    // A single group runs after the list is filled and works on the same two buffers, which stay
    // bound from the first step. The order matters: the arguments can be final only once the list
    // is.
    e->Apply(deviceContext, groupsTechnique, 0);
    renderPlatform->DispatchCompute(deviceContext, 1, 1, 1);
    e->Unapply(deviceContext);
    return true;
}

// The GPU takes the group count from the start of the arguments buffer, so the CPU never learns
// how many texels are listed. Call it only after BuildEdgeList has returned true for the same
// frame and with the edge technique applied.
void BaseCloudRenderer::DispatchEdgeList(DeviceContext& deviceContext, Effect* e)
{
    if (!renderPlatform || !e)
        return;
    edgeListBuffer.Apply(deviceContext, e, "edgeList");
    edgeListArgsBuffer.Apply(deviceContext, e, "edgeListArgs");
    renderPlatform->DispatchComputeIndirect(deviceContext, edgeListArgsBuffer.GetPlatformStructuredBuffer(), 0);
}

// Takes both buffers off their read slots, so that the next BuildEdgeList can bind them for
// writing without a conflict.
void BaseCloudRenderer::UnbindEdgeList(DeviceContext& deviceContext, Effect* e)
{
    if (!e)
        return;
    e->SetStructuredBuffer(deviceContext, "edgeList", nullptr, false);
    e->SetStructuredBuffer(deviceContext, "edgeListArgs", nullptr, false);
}

// Fills the constants from the view, the keyframer and the flags; the caller uploads them.
void BaseCloudRenderer::SetCloudRaytraceConstants(const ViewStruct& view, unsigned flags)
{
    CloudRaytraceConstants& c = cloudRaytraceConstants;
    const Float4 p = GetDepthToDistanceParameters(view, maxFadeDistanceMetres);
    c.viewDepthToDistance = vec4(p.x, p.y, p.z, p.w);
    // The view looks down its -z axis: the third column of the view matrix, negated.
    vec3 axis(-view.view(0, 2), -view.view(1, 2), -view.view(2, 2));
    const float l = length(axis);
    // Normalised by hand because a zero matrix would divide by zero. A length of 0 or NaN fails
    // the comparison and gives the default axis.
    c.viewAxis = l > 0.0f ? axis / l : vec3(0.0f, 0.0f, -1.0f);
    c.rainToSnow = 0.0f;
    if (cloudKeyframer)
    {
        const float r = cloudKeyframer->GetInterpolatedKeyframe().rainToSnow;
        // A NaN or infinity becomes 0, the same value as with no keyframer, and finite values are
        // clamped: 1.3 becomes 1 and -0.2 becomes 0. The finite test comes first so that the clamp
        // never has to deal with a NaN.
        c.rainToSnow = std::isfinite(r) ? saturate(r) : 0.0f;
    }
    c.frameIndex = unsigned(frameCounter);
    c.flags = flags;
}
} // namespace orvel::clouds
