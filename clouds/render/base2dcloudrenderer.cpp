// Base2DCloudRenderer: device objects, the per-frame detail textures, the constant records and the render
// pass of the thin cloud layer.
#include "clouds/render/base2dcloudrenderer.h"
#include "clouds/render/cloudrendermaths.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/memoryhelpers.h"
#include "clouds/render/tworesframebuffer.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"
#include "platform/math/randomnumbergenerator.h"
#include "platform/sky/baseskyinterface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace orvel::clouds
{
using namespace orvel::crossplatform;

namespace
{
// Deletes through a reference to the caller's pointer and leaves it null, so a second call does
// nothing and later tests of the pointer see that the object is gone.
template <class T> void DeleteAndNull(T*& p)
{
    delete p;
    p = nullptr;
}

constexpr const char* kEffectName = "orvel_clouds_2d";
constexpr const char* kTextureName = "Clouds 2D";
// The clear colour every texture of the layer is sized with.
constexpr Float4 kSizingClear{0.5f, 0.5f, 0.2f, 1.0f};
// The largest side of the noise and detail textures (their sizes are file-borne and unranged).
constexpr int kMaxDetailSide = 256;
// Warning bits of CheckedTextureSide, beyond the volumetric renderer's.
constexpr int kNoiseSizeKind = 8;
constexpr int kDetailSizeKind = 9;

// Brings a texture to the wanted size and format. Callers take true to mean that the texture was
// made anew and its contents are lost. A missing texture or a side of 0 or less gives false and
// leaves the texture as it was.
bool SizeTexture(Texture* t, RenderPlatform* p, int w, int l, PixelFormat f, bool computable, bool renderTarget,
                 int mips = 1)
{
    if (!t || w <= 0 || l <= 0)
        return false;
    return t->EnsureTexture2DSizeAndFormat(p, w, l, f, computable, renderTarget, false, 1, 0, true, kSizingClear,
                                           1.0f, 0, mips);
}

// The full chain of mip levels of a w x l texture: the layer's shader reads its detail and coverage at the
// level of a texel's footprint, so that the layer does not alias where it runs out to the horizon.
int FullMipCount(int w, int l)
{
    // Counts the halvings of the longer side down to 1, plus the full-size level: 256 gives 9, and
    // 100 x 30 gives 7 (100, 50, 25, 12, 6, 3, 1). A side of 0 still gives 1.
    int n = 1;
    for (int s = std::max(w, l); s > 1; s /= 2)
        ++n;
    return n;
}

vec3 ToVec3(const sky::float4& v)
{
    // The fourth component is dropped.
    return vec3(v.x, v.y, v.z);
}

void Copy(mat4& to, const math::Matrix4x4& from)
{
    // The size comes from the destination, 64 bytes, and the elements keep their order: nothing is
    // transposed on the way into the shader record.
    std::memcpy(to.m, from.m, sizeof(to.m));
}
} // namespace

Base2DCloudRenderer::Base2DCloudRenderer(CloudKeyframer* keyframer, orvel::base::MemoryInterface* memory)
    : BaseCloudRenderer(keyframer, memory)
{
}

Base2DCloudRenderer::~Base2DCloudRenderer()
{
    cloud2DConstants.InvalidateDeviceObjects();
    detail2DConstants.InvalidateDeviceObjects();
}

void Base2DCloudRenderer::EnsureEffectsAreBuilt(RenderPlatform* platform)
{
    // Works on the argument and touches no member, so it can run before RestoreDeviceObjects has
    // been called.
    if (platform)
        platform->EnsureEffectIsBuilt(kEffectName, {});
}

void Base2DCloudRenderer::RecompileShaders()
{
    // The old effect goes even when Recompile then returns early for want of a platform. effect2D
    // stays null in that case, and PreRenderUpdate uses that to try again.
    DeleteAndNull(effect2D);
    recompileNeeded = true;
    Recompile();
}

void Base2DCloudRenderer::RestoreDeviceObjects(RenderPlatform* platform)
{
    // The calls below pass the member renderPlatform and not the argument, so the base class has
    // to run first.
    BaseCloudRenderer::RestoreDeviceObjects(platform);
    cloud2DConstants.RestoreDeviceObjects(renderPlatform);
    detail2DConstants.RestoreDeviceObjects(renderPlatform);
    cloudStaticConstants.RestoreDeviceObjects(renderPlatform);
    for (int face = 0; face < 6; ++face)
    {
        mat4& m = cloudStaticConstants.cubeInvViewProj[face];
        GetCubeInvViewProjMatrix(m.m, face, true, false);
        // Negates all sixteen elements. A point divided by its w comes out the same, since both
        // signs cancel, but a direction read without that divide is reversed.
        m *= -1.0f;
    }
    // Makes the effect, links the three records to it and replaces the textures with new ones that
    // have no size yet.
    RecompileShaders();
    detailValid = false;
}

void Base2DCloudRenderer::InvalidateDeviceObjects()
{
    DeleteAndNull(effect2D);
    // The techniques were looked up in effect2D, which has just been deleted, so their pointers
    // must not outlive it.
    cubemapTechnique = quadTechnique = fillTechnique = listTechnique = nullptr;
    detailDensityTechnique = detailLightingTechnique = coverageTechnique = nullptr;
    cloud2DConstants.InvalidateDeviceObjects();
    detail2DConstants.InvalidateDeviceObjects();
    cloudStaticConstants.InvalidateDeviceObjects();
    DeleteAndNull(coverageTexture);
    DeleteAndNull(imageTexture);
    DeleteAndNull(noiseTexture);
    if (detailDensityTexture)
        detailDensityTexture->InvalidateDeviceObjects();
    DeleteAndNull(detailDensityTexture);
    // With the textures gone, an unchanged record no longer proves that there is a drawn detail
    // texture to reuse.
    detailValid = false;
    // The base class goes last, the reverse of the order in RestoreDeviceObjects.
    BaseCloudRenderer::InvalidateDeviceObjects();
}

void Base2DCloudRenderer::Recompile()
{
    // As for the volumetric layer: nothing can be loaded before a platform is given, and the flag stays set.
    if (!renderPlatform)
        return;
    // 1.
    renderPlatform->EnsureEffectIsBuilt(kEffectName, {});
    // The old effect is kept until the build call has returned, then replaced. CreateEffect may
    // give null, and the lookups below allow for that.
    DeleteAndNull(effect2D);
    effect2D = renderPlatform->CreateEffect(kEffectName, {});
    // 2.
    const struct
    {
        EffectTechnique** technique;
        const char* name;
    } techniques[] = {{&cubemapTechnique, "clouds_2d_cubemap"},      {&quadTechnique, "clouds_2d_quad"},
                      {&listTechnique, "clouds_2d_quad_list"},       {&fillTechnique, "clouds_2d_fill"},
                      {&detailDensityTechnique, "detail_density"},   {&detailLightingTechnique, "detail_lighting"},
                      {&coverageTechnique, "coverage"}};
    // Each entry holds the address of a member, so one loop fills them all. Without an effect they
    // become null instead of pointing into the deleted one.
    for (const auto& t : techniques)
        *t.technique = effect2D ? effect2D->GetTechniqueByName(t.name) : nullptr;
    // 3.
    cloud2DConstants.RestoreDeviceObjects(renderPlatform);
    detail2DConstants.RestoreDeviceObjects(renderPlatform);
    cloudStaticConstants.RestoreDeviceObjects(renderPlatform);
    // The links belong to one effect object, so they are made again whenever effect2D is replaced.
    // The names must match the constant blocks in the shader.
    cloud2DConstants.LinkToEffect(effect2D, "Cloud2DConstants");
    detail2DConstants.LinkToEffect(effect2D, "Detail2DConstants");
    cloudStaticConstants.LinkToEffect(effect2D, "CloudStaticConstants");
    // 4. Sized by the next EnsureCorrectTextureSizes and RenderDetailTexture.
    for (Texture** t : {&coverageTexture, &imageTexture, &noiseTexture, &detailDensityTexture})
    {
        DeleteAndNull(*t);
        *t = renderPlatform->CreateTexture(kTextureName);
    }
    // The new textures hold nothing yet, so the next RenderDetailTexture must draw even if its
    // inputs are the same as before.
    detailValid = false;
    // 5.
    const struct
    {
        ShaderResource* handle;
        const char* name;
    } variables[] = {{&imageTextureResource, "imageTexture"},
                     {&noiseTextureResource, "noiseTexture"},
                     {&coverageTextureResource, "coverageTexture"},
                     {&lossTexture2DResource, "lossTexture"},
                     {&volumeInscatterTexture2DResource, "volumeInscatterTexture"},
                     {&depthTextureMSResource, "depthTextureMS"},
                     {&depthTexture2DResource, "depthTexture"},
                     {&lightTableTexture2DResource, "lightTableTexture"},
                     {&outputTextureResource, "outputTexture"},
                     {&updateTexture2DResource, "updateTexture"}};
    // Shader variables are found by name. Without an effect each handle is reset to an empty
    // ShaderResource, so none of them still refers to the old effect.
    for (const auto& v : variables)
        *v.handle = effect2D ? effect2D->GetShaderResource(v.name) : ShaderResource();
    // 6. Successive fill dispatches write disjoint texels.
    if (EffectTechniqueGroup* group = effect2D ? effect2D->GetTechniqueGroupByName("") : nullptr)
        for (int i = 0; i < 100; ++i)
        {
            EffectTechnique* t = group->GetTechniqueByIndex(i);
            // The first null ends the walk, and at most 100 techniques are looked at.
            if (!t)
                break;
            // The match is on any name that contains "fill", such as "clouds_2d_fill". Renaming a
            // technique can therefore change whether its outputs are fenced.
            if (t->GetName().find("fill") != std::string::npos)
                t->setShouldFenceOutputs(false);
        }
    // Cleared even if CreateEffect gave null. The retry does not depend on this flag, because
    // PreRenderUpdate tests effect2D itself.
    recompileNeeded = false;
}

// Prepares what Render samples, so it belongs before Render in a frame. Sizes are settled first
// because a remade coverage texture clears detailValid, which RenderDetailTexture then reads to
// decide whether to draw.
void Base2DCloudRenderer::PreRenderUpdate(DeviceContext& ctx, float)
{
    if (!effect2D)
        Recompile();
    EnsureTexturesAreUpToDate(ctx);
    RenderDetailTexture(ctx);
}

void Base2DCloudRenderer::EnsureTexturesAreUpToDate(DeviceContext& ctx)
{
    ProfileStage stage(ctx, "Base2DCloudRenderer::EnsureTexturesAreUpToDate");
    EnsureCorrectTextureSizes(ctx);
    EnsureTextureCycle();
}

void Base2DCloudRenderer::EnsureCorrectTextureSizes(DeviceContext& ctx)
{
    if (!cloudKeyframer)
        return;
    // The layer is flat: the width and length of the keyframer's grid are used, its third size is
    // ignored and the depth is recorded as 1.
    const int3 sizes = cloudKeyframer->GetTextureSizes();
    const int w = sizes.x, l = sizes.y;
    if (SizeTexture(coverageTexture, renderPlatform, w, l, RGBA_16_FLOAT_ALT, true, true, FullMipCount(w, l)) &&
        renderPlatform)
    {
        // A texture made anew has undefined contents. Zeros stand in until the coverage pass
        // draws, and clearing detailValid makes that pass run at the next RenderDetailTexture.
        renderPlatform->ClearTexture(ctx, coverageTexture, Float4{0.0f, 0.0f, 0.0f, 0.0f});
        detailValid = false;
    }
    if (cloudTextureSize[0] != w || cloudTextureSize[1] != l || cloudTextureSize[2] != 1)
    {
        cloudTextureSize[0] = w;
        cloudTextureSize[1] = l;
        cloudTextureSize[2] = 1;
    }
}

void Base2DCloudRenderer::EnsureTextureCycle()
{
    if (!cloudKeyframer)
        return;
    // Brings the cycle into 0..2 even when it is negative: -1 % 3 is -1, plus 3 is 2. The loop
    // below depends on this, since an index that steps through 0, 1 and 2 would never meet a
    // negative target and would not end.
    const int target = ((cloudKeyframer->GetTextureCycle() % 3) + 3) % 3;
    while (textureCycleIndex != target)
        textureCycleIndex = (textureCycleIndex + 1) % 3;
}

// Does nothing: the noise texture is sized and filled in RenderDetailTexture.
void Base2DCloudRenderer::CreateNoiseTexture(DeviceContext&)
{
}

// Does nothing: the lighting of this layer is drawn into imageTexture by the "detail_lighting"
// pass.
void Base2DCloudRenderer::EnsureCorrectIlluminationTextureSizes()
{
}

void Base2DCloudRenderer::EnsureIlluminationTexturesAreUpToDate()
{
}

void Base2DCloudRenderer::RenderAuxiliaryTextures(DeviceContext&, int, int, int, int)
{
}

// Reads cloudKeyframer without a test, as DetailTextureSide does too. RenderDetailTexture checks
// the pointer before it calls either.
int Base2DCloudRenderer::NoiseTextureSide()
{
    return CheckedTextureSide(cloudKeyframer->GetEdgeNoiseFrequency(), kMaxDetailSide, kNoiseSizeKind,
                              "EdgeNoiseFrequency");
}

int Base2DCloudRenderer::DetailTextureSide()
{
    return CheckedTextureSide(cloudKeyframer->GetEdgeNoiseTextureSize(), kMaxDetailSide, kDetailSizeKind,
                              "EdgeNoiseTextureSize");
}

// Redraws the detail textures in a chain: CPU noise feeds the density pass, density feeds the
// lighting pass that fills imageTexture, and the noise also feeds the coverage pass. The chain is
// skipped when detailValid holds and the record has the same bytes as at the last run.
void Base2DCloudRenderer::RenderDetailTexture(DeviceContext& ctx)
{
    if (!cloudKeyframer || !renderPlatform)
        return;
    // 1. The random values are made on the CPU, only when the size changes.
    const int f = NoiseTextureSide();
    // SizeTexture refuses sizes of 0 or less, so f is at least 1 inside this block.
    if (SizeTexture(noiseTexture, renderPlatform, f, f, RGBA_8_UNORM, false, false))
    {
        detailValid = false;
        // One 32-bit random number fills a whole RGBA_8_UNORM texel, 8 bits to each channel. A
        // side of 256 takes 65536 numbers.
        math::RandomNumberGenerator random(memoryInterface);
        std::vector<uint32_t> values(size_t(f) * size_t(f));
        for (uint32_t& v : values)
            v = random.URand(std::numeric_limits<uint32_t>::max());
        noiseTexture->SetTexels(ctx, values.data(), 0, f * f);
    }
    const int n = DetailTextureSide();
    // The two textures are sized in separate statements on purpose: joined by ||, a remade density
    // texture would keep the image texture from being sized in the same call.
    if (SizeTexture(detailDensityTexture, renderPlatform, n, n, RGBA_16_FLOAT_ALT, false, true))
        detailValid = false;
    if (SizeTexture(imageTexture, renderPlatform, n, n, RGBA_8_UNORM, false, true, FullMipCount(n, n)))
        detailValid = false;

    // 2. The three passes read nothing but their record and the noise: with the same record, and no texture
    // made anew since they last ran, the textures already hold what they would draw.
    Detail2DConstants inputs{};
    // Filled into a local record first, so that the comparison can be made without touching the
    // one linked to the effect.
    SetDetail2DCloudConstants(inputs);
    // Bytes are compared, not numbers. A change from 0.0 to -0.0 costs one needless redraw, while
    // a NaN with the same bits counts as unchanged and does not force a redraw every frame.
    if (detailValid && std::memcmp(&inputs, &detailInputs, sizeof(inputs)) == 0)
        return;
    if (effect2D)
    {
        ProfileStage outer(ctx, "Base2DCloudRenderer::RenderDetailTexture");
        // A pass whose target could not be made (a size of 0 from the settings) still binds what it binds, so
        // that the passes after it read their records.
        auto pass = [&](const char* name, Texture* target, EffectTechnique* technique, auto bind) {
            if (!target || !target->IsValid())
            {
                // The lighting pass binds no record of its own and relies on the one bound by the
                // density pass, which is why the binding happens even without a target.
                bind();
                return;
            }
            ProfileStage stage(ctx, name);
            // The target is active before the draw and released after it, because the next pass
            // may read this same texture as its input.
            target->ActivateRenderTarget(ctx, -1, 0);
            bind();
            effect2D->Apply(ctx, technique, 0);
            renderPlatform->DrawQuad(ctx);
            effect2D->Unapply(ctx);
            target->DeactivateRenderTarget(ctx);
        };
        // 3.
        pass("detail_density", detailDensityTexture, detailDensityTechnique, [&] {
            // Fills the record the shader reads, since the local copy above served only for the
            // comparison.
            SetDetail2DCloudConstants(detail2DConstants);
            effect2D->SetConstantBuffer(ctx, &detail2DConstants);
            // The imageTexture variable serves as the general input slot of these passes: the
            // noise here, then the density texture in the lighting pass.
            effect2D->SetTexture(ctx, imageTextureResource, noiseTexture);
        });
        // 4.
        pass("detail_lighting", imageTexture, detailLightingTechnique,
             [&] { effect2D->SetTexture(ctx, imageTextureResource, detailDensityTexture); });
        // 5.
        pass("coverage", coverageTexture, coverageTechnique, [&] {
            effect2D->SetConstantBuffer(ctx, &cloud2DConstants);
            effect2D->SetTexture(ctx, noiseTextureResource, noiseTexture);
        });
        // The textures are unbound before their mip levels are made, because that work both reads
        // and writes them.
        effect2D->UnbindTextures(ctx);
        // The draws above fill the largest level, and the smaller ones are rebuilt from it here.
        // The density texture is left out since it is made with a single level.
        for (Texture* t : {imageTexture, coverageTexture})
            if (t && t->IsValid() && t->GetMipCount() > 1)
                renderPlatform->GenerateMips(ctx, t);
    }
    // 6.
    detailInputs = inputs;
    // Without an effect nothing was drawn, so the next call tries again. A pass skipped for want
    // of a target does not hold this back: when that texture is finally made, SizeTexture returns
    // true and the flag is cleared.
    detailValid = effect2D != nullptr;
}

// Fills the record from the interpolated keyframe and the keyframer's settings.
// RenderDetailTexture calls it twice, for the comparison and for the shader, so an input added
// here also becomes part of the test for a redraw.
void Base2DCloudRenderer::SetDetail2DCloudConstants(Detail2DConstants& c)
{
    if (!cloudKeyframer)
        return;
    const CloudKeyframe& k = cloudKeyframer->GetInterpolatedKeyframe();
    c.edgeNoisePersistence = cloudKeyframer->GetEdgeNoisePersistence();
    c.edgeNoiseOctaves = cloudKeyframer->GetEdgeNoiseOctaves();
    c.fractalAmplitude = k.fractalAmplitude;
    c.upperDensity = k.upperDensity;
    // Without a sky the field keeps the value the caller's record already has.
    if (skyInterface)
        c.skyValueAtBase = ToVec3(skyInterface->GetDirectionAtAltitude(k.cloudBase));
    c.fractionalOctaves = k.fractionalOctaves;
    c.persistence = k.persistence;
    c.cloudiness = k.cloudiness;
    c.diffusivity = k.diffusivity;
    // A noise resolution of 0 (a file-borne setting) would make the period infinite.
    const int resolution = cloudKeyframer->GetCloudProperties().GetNoiseResolution();
    // Both numbers become float before the division, so a frequency of 4 over a resolution of 8
    // gives 0.5 and not 0.
    c.noisePeriod = resolution != 0 ? float(cloudKeyframer->GetEdgeNoiseFrequency()) / float(resolution) : 0.0f;
    c.phase = cloudKeyframer->GetPhase();
    c.edgeNoiseTextureSize = float(cloudKeyframer->GetEdgeNoiseTextureSize());
    c.detailLevel = 0.75f;
    c.edgeSharpness5 = 5.0f * k.edgeSharpness;
}

// Fills the parts of the record that depend on the keyframe, the view and the sky. Keyframe
// heights and widths are in kilometres and most shader lengths in metres, hence the factors of
// 1000; fields with Km in their name stay in kilometres.
void Base2DCloudRenderer::Set2DCloudConstants(Cloud2DConstants& c, const ViewStruct& view, float renderFactor,
                                              vec4 v, const float* extra)
{
    if (!cloudKeyframer)
        return;
    const CloudKeyframe& k = cloudKeyframer->GetInterpolatedKeyframe();
    // 1.
    math::Vector3 lower, upper;
    // The extents are asked for in metres: a cloud base of 1.5 is passed as 1500.
    cloudKeyframer->GetCloudProperties().GetExtents(lower, upper, 1000.0f * k.cloudBase, 1000.0f * k.cloudWidth,
                                                    1000.0f * k.cloudHeight);
    // 2.
    c.viewportScaleOffset = vec4(v.z, v.w, v.x, v.y);
    const Float4 so = view.GetScaleOffset();
    c.viewVector = vec4(so.x, so.y, so.z, so.w);
    // The keyframe's offsets are in metres and move the layer sideways; its height is not shifted.
    c.cloudOrigin = vec3(lower.x + k.offsetx, lower.y + k.offsety, lower.z);
    c.cloudWidthMetres = k.cloudWidth * 1000.0f;
    c.lightAsymmetry = k.lightAsymmetry;
    c.lightTableRangeKm = vec3(maxFadeAltitudeMetres / 1000.0f, 0.0f, 0.0f);
    // Evaluated from left to right in float, so this is a factor of 1.2 and not an integer 12 /
    // 10, which would be 1.
    c.extinction = k.extinction * 12.0f / 10.0f;
    c.viewPosition = vec3(view.cam_pos.x, view.cam_pos.y, view.cam_pos.z);
    c.interpolation = cloudKeyframer->GetInterpolation();
    c.fractalWavelength = k.fractalWavelength;
    // Both wavelengths are given the same keyframe value.
    c.fractalWavelength2 = k.fractalWavelength;
    c.fractalAmplitude = k.fractalAmplitude;
    // A fade distance of 0 would make the fraction infinite.
    c.distanceFraction = maxFadeDistanceMetres > 0.0f ? view.nearZ / maxFadeDistanceMetres : 0.0f;
    c.upperDensity = k.upperDensity;
    const Float4 p = GetDepthToDistanceParameters(view, maxFadeDistanceMetres);
    c.depthToLinFadeDistParams = vec4(p.x, p.y, p.z, p.w);
    c.largeDistance = 1000000.0f;
    c.maxCloudDistance = cloudKeyframer->GetMaxCloudDistanceKm() * 1000.0f;
    c.targetOffset = int2(0, 0);
    c.extraVector = extra ? vec3(extra[0], extra[1], extra[2]) : vec3(0.0f, 0.0f, 0.0f);
    c.cloudBaseKm = k.cloudBase;
    c.renderFactor = renderFactor;
    // 3. Without a sky the sky's fields keep their values.
    c.blackbodyColour = vec3(0.0f, 0.0f, 0.0f);
    if (skyInterface)
    {
        // The temperature is taken at the cloud base, and the blackbody value is then worked out
        // at three wavelengths, one for each colour component. The colour was zeroed above, so it
        // does not linger once there is no sky.
        const float t = skyInterface->GetTemperatureKelvin(k.cloudBase);
        const sky::float4 lambda = skyInterface->GetWavelengthsNm();
        c.blackbodyColour = vec3(sky::Sky::Blackbody(t, lambda.x), sky::Sky::Blackbody(t, lambda.y),
                                 sky::Sky::Blackbody(t, lambda.z));
        // The sky takes altitudes in kilometres and the extents are in metres, hence the 0.001.
        c.skyValueAtAltitude = ToVec3(skyInterface->GetDirectionAtAltitude(lower.z * 0.001f));
        c.lightResponse = vec4(0.05f * k.directLight, 0.05f * k.indirectLight, 0.0f, 0.0f);
        c.maxFadeDistance = maxFadeDistanceMetres;
        c.skyScalar = skyInterface->GetSkyBrightness();
        c.skyColour = ToVec3(skyInterface->GetSkyColour());
        c.planetRadius = 6378000.0f;
    }
}

void Base2DCloudRenderer::Set2DCloudPerViewConstants(Cloud2DConstants& c, const ViewStruct& view)
{
    // Multiplied out here from view and proj, because Render puts its own projection into the view
    // after copying it.
    Copy(c.viewProj, MakeViewProjMatrix(view.view, view.proj));
    Copy(c.viewMatrix3, view.invViewProj);
}

// Draws the layer into low-resolution buffer 3 of the framebuffer with compute dispatches over the
// visible range of each cube face. It returns false without a framebuffer or without anything to
// draw with, and true otherwise, even if all face ranges were empty and nothing was dispatched.
bool Base2DCloudRenderer::Render(DeviceContext& ctx, float renderFactor, ZenthraRenderMode mode, NearFarPass,
                                 Texture* depthTexture, const sky::ScatteringVolume* scatteringVolume, bool,
                                 const vec4& v, const AmortizationStruct& amortization, TwoResFramebuffer* fb,
                                 sky::LocalFadeTextures* fadeTextures)
{
    if (!fb)
        return false;
    // 1.
    // Nothing to draw (no keyframes, or no effect to draw with): the layer must read as empty, not as what
    // an earlier frame left in it.
    if (!cloudKeyframer || cloudKeyframer->GetNumKeyframes() == 0 || !effect2D)
    {
        fb->EnsureBufferIsClear(ctx, 3);
        return false;
    }
    // The buffer is about to be written, so its clear mark is withdrawn before the dispatch.
    fb->SetFramebufferClear(3, false);
    // 2.
    const bool cube = (mode & CUBEMAP) != 0;
    const bool depthBit = (mode & DEPTH_BLENDING) != 0;
    Texture* out = fb->GetLowResFramebuffer(3);
    EffectTechnique* edgeTechnique = cube ? cubemapTechnique : quadTechnique;
    ProfileStage stage(ctx, "2DCloudRenderer");
    // 3.
    Effect* e = effect2D;
    e->SetTexture(ctx, depthTexture2DResource, depthTexture);
    e->SetTexture(ctx, imageTextureResource, imageTexture);
    e->SetTexture(ctx, noiseTextureResource, noiseTexture);
    e->SetTexture(ctx, coverageTextureResource, coverageTexture);
    // Null is bound when there are no fade textures, so that a texture from an earlier frame does
    // not stay in the slot. The scattering volume is handled in the same way.
    e->SetTexture(ctx, lossTexture2DResource, fadeTextures ? fadeTextures->loss : nullptr);
    e->SetTexture(ctx, volumeInscatterTexture2DResource, scatteringVolume ? scatteringVolume->texture : nullptr);
    // A sample count above 0 selects the multisample variable. A null depth texture goes to the
    // else branch.
    if (depthTexture && depthTexture->GetSampleCount() > 0)
        e->SetTexture(ctx, depthTextureMSResource, depthTexture);
    else
        e->SetTexture(ctx, depthTexture2DResource, depthTexture);
    e->SetTexture(ctx, lightTableTexture2DResource, lightTableTexture);
    // 4. A 90-degree face projection, reversed, over the view's own clip distances.
    ViewStruct renderView = ctx.viewStruct;
    // Changes a copy, so the caller's view is untouched. A quarter turn in both directions covers
    // one cube face exactly.
    renderView.proj = Camera::MakeDepthReversedProjectionMatrix(std::numbers::pi_v<float> / 2.0f, std::numbers::pi_v<float> / 2.0f,
                                                                ctx.viewStruct.nearZ, ctx.viewStruct.farZ);
    // Matches that projection: the tangent of half of 90 degrees is 1 and the view is centred.
    // This has to be set before Set2DCloudConstants, which reads the scale and the depth
    // parameters from this view.
    renderView.SetScaleOffset(Float4{1.0f, 1.0f, 0.0f, 0.0f});
    renderView.depthReversed = true;
    // 5.
    Cloud2DConstants& c = cloud2DConstants;
    if (scatteringVolume)
        Copy(c.scatteringMatrix, scatteringVolume->matrix);
    // A missing buffer gives a size of 0 x 0.
    c.targetSize = out ? int2(out->GetWidth(), out->GetLength()) : int2(0, 0);
    const float extra[3] = {0.0f, 0.0f, 0.0f};
    Set2DCloudConstants(c, renderView, renderFactor, v, extra);
    // 6.
    unsigned activeCount = 0;
    uint2 largest(0, 0);
    uint2 faceGroups[6];
    for (int face = 0; face < 6; ++face)
    {
        const uint4 r = fb->GetCubeIntegerFrustumRange(face);
        // Ranges are stored by face number, empty ones included, while activeFaces is packed. If
        // faces 0 and 2 are visible, activeFaces holds 0 and 2 in its first two entries and
        // faceRanges is still indexed by 0 and 2.
        c.faceRanges[face] = r;
        // The numbers are unsigned, so a range whose end lies before its start would wrap to about
        // four thousand million; it counts as empty instead.
        const unsigned w = r.z >= r.x ? r.z - r.x : 0u;
        const unsigned h = r.w >= r.y ? r.w - r.y : 0u;
        if (w > 0 && h > 0)
        {
            // Rounds up to groups of 8 x 8 texels: a width of 100 takes 13 groups, which cover
            // 104. The entry has the same index as the one in activeFaces, so it is written before
            // activeCount moves on.
            faceGroups[activeCount] = uint2((w + 7) / 8, (h + 7) / 8);
            c.activeFaces[activeCount++] = uint4(unsigned(face), 0, 0, 0);
        }
        largest.x = std::max(largest.x, w);
        largest.y = std::max(largest.y, h);
    }
    // 7.
    e->SetConstantBuffer(ctx, &cloudStaticConstants);
    e->SetTexture(ctx, updateTexture2DResource, fb->GetUpdateTexture(0));
    Set2DCloudPerViewConstants(c, renderView);
    e->SetUnorderedAccessView(ctx, outputTextureResource, out);
    const UInt3 as = amortization.scale(), ao = amortization.offset();
    // The scale is the size of an amortization block in texels, and the offset picks the texel of
    // each block that this frame draws.
    c.amortizationScale = uint2(as.x, as.y);
    c.amortizationOffset = uint2(ao.x, ao.y);
    c.targetOffset = int2(0, 0);
    // Each face in the groups of its own range, one after the other.
    const FaceGroupGrid grid = LayOutFaceGroups(c.activeFaces, 6, activeCount, faceGroups);
    c.targetSize2 = out ? uint2(unsigned(out->GetWidth()), unsigned(out->GetLength())) : uint2(0, 0);
    // Bound once every field is filled, after the groups have been laid out over the record's
    // activeFaces.
    e->SetConstantBuffer(ctx, &cloud2DConstants);
    // 8.
    if (largest.x > 0 && largest.y > 0)
    {
        // A cube map uses the "depth" pass even when the mode lacks the DEPTH_BLENDING bit.
        const char* passName = (depthBit || cube) ? "depth" : "no_depth";
        auto run = [&](const char* name, EffectTechnique* technique) {
            ProfileStage passStage(ctx, name);
            e->Apply(ctx, technique, passName);
            renderPlatform->DispatchCompute(ctx, int(grid.groups.x), int(grid.groups.y), int(grid.groups.z));
            e->Unapply(ctx);
        };
        // The main pass draws every texel without amortization and in a cube map; the edge pass then has
        // nothing left to draw and is not dispatched.
        if (!(amortization.getAmortization() > 1 && !cube))
            run("Main", fillTechnique);
        else
            RenderEdge(ctx, edgeTechnique, passName, grid, activeCount, fb->GetUpdateTexture(0));
    }
    // 9.
    e->UnbindTextures(ctx);
    return true;
}

// Draws an amortized frame in two parts: one texel of each block, then the texels that have newly
// come into view, taken from a list. It relies on Render having filled the face ranges, active
// faces and amortization scale in cloud2DConstants.
void Base2DCloudRenderer::RenderEdge(DeviceContext& ctx, EffectTechnique* edgeTechnique, const char* passName,
                                     const FaceGroupGrid& grid, unsigned activeCount, Texture* updateTexture)
{
    Effect* e = effect2D;
    Cloud2DConstants& c = cloud2DConstants;
    // The newly seen texels into the edge list, over every texel of the ranges.
    e->SetConstantBuffer(ctx, &cloud2DConstants);
    // Uses the caller's full grid, so it has to run before the groups are laid out again for
    // blocks. If it gives false, the list is not drawn.
    const bool listed = BuildEdgeList(ctx, e, grid, updateTexture2DResource, updateTexture);
    // This frame's texel of each amortization block: a thread a block.
    const unsigned sx = std::max(c.amortizationScale.x, 1u), sy = std::max(c.amortizationScale.y, 1u);
    uint2 blockGroups[6];
    for (unsigned k = 0; k < activeCount; ++k)
    {
        // Goes through the packed list to the range of the face. Render lists a face only when its
        // width and height are above 0, so these subtractions cannot wrap.
        const uint4 r = c.faceRanges[c.activeFaces[k].x];
        const unsigned w = r.z - r.x, h = r.w - r.y;
        // Rounds up twice, from texels to blocks and from blocks to groups of 8. A width of 100
        // with a scale of 4 gives 25 blocks and 4 groups, where drawing every texel would take 13.
        blockGroups[k] = uint2(((w + sx - 1) / sx + 7) / 8, ((h + sy - 1) / sy + 7) / 8);
    }
    const FaceGroupGrid blocks = LayOutFaceGroups(c.activeFaces, 6, activeCount, blockGroups);
    // Bound again because the groups were laid out anew over the record's activeFaces, now for
    // blocks.
    e->SetConstantBuffer(ctx, &cloud2DConstants);
    ProfileStage passStage(ctx, "Edge");
    e->Apply(ctx, edgeTechnique, passName);
    renderPlatform->DispatchCompute(ctx, int(blocks.groups.x), int(blocks.groups.y), int(blocks.groups.z));
    e->Unapply(ctx);
    if (listed && listTechnique)
    {
        e->Apply(ctx, listTechnique, passName);
        DispatchEdgeList(ctx, e);
        e->Unapply(ctx);
    }
    // Runs whether or not the list was drawn.
    UnbindEdgeList(ctx, e);
}

// Draws the layer's textures as a row of labelled squares along the bottom of the given rectangle,
// with the offset and wind printed near its top.
void Base2DCloudRenderer::RenderCrossSections(DeviceContext& ctx, int x0, int y0, int dx, int dy)
{
    if (!renderPlatform || !cloudKeyframer)
        return;
    int s = (dx - 8) / 4;
    // The last column stacks two squares, so the side is also held to half the height.
    if (s > dy / 2)
        s = dy / 2;
    // A rectangle narrower than 12 or lower than 2 gives a side of 0 or less, and then the text is
    // left out too.
    if (s <= 0)
        return;
    const float yellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    const float shade[4] = {0.0f, 0.0f, 0.0f, 0.5f};
    const int y = y0 + dy - 8 - s;
    // With a side of 100, the squares begin 8, 116, 224 and 332 to the right of x0.
    auto tileX = [&](int k) { return x0 + 8 + k * (s + 8); };
    renderPlatform->DrawTexture(ctx, tileX(0), y, s, s, coverageTexture);
    renderPlatform->Print(ctx, tileX(0), y, "coverage", yellow, shade);
    renderPlatform->DrawTexture(ctx, tileX(1), y, s, s, noiseTexture);
    renderPlatform->Print(ctx, tileX(1), y, "noiseTexture", yellow, shade);
    renderPlatform->DrawTexture(ctx, tileX(2), y, s, s, detailDensityTexture);
    renderPlatform->Print(ctx, tileX(2), y, "dens", yellow, shade);
    if (effect2D)
    {
        EffectTechnique* show = effect2D->GetTechniqueByName("show_detail_texture");
        // Binds the record with the values it currently holds; nothing is refilled for this
        // display.
        effect2D->SetConstantBuffer(ctx, &cloud2DConstants);
        effect2D->SetTexture(ctx, lightTableTexture2DResource, lightTableTexture);
        effect2D->SetTexture(ctx, imageTextureResource, imageTexture);
        if (show)
            renderPlatform->DrawQuad(ctx, tileX(3), y, s, s, effect2D, show, 0);
        effect2D->UnbindTextures(ctx);
    }
    // The plain texture goes directly above the square drawn by the technique, so the two can be
    // compared.
    renderPlatform->DrawTexture(ctx, tileX(3), y - s, s, s, imageTexture);
    renderPlatform->Print(ctx, tileX(3), y - s, "detail", yellow, shade);

    const CloudKeyframe& k = cloudKeyframer->GetInterpolatedKeyframe();
    char text[128];
    // The offsets are shown in kilometres: 2500 prints as 2.5000. snprintf cuts off a text too
    // long for the buffer.
    std::snprintf(text, sizeof(text), "offset %4.4f %4.4f", k.offsetx / 1000.0f, k.offsety / 1000.0f);
    renderPlatform->Print(ctx, x0 + s, y0 + 12, text);
    // The direction is turned from radians into degrees.
    std::snprintf(text, sizeof(text), "spd %4.4f dir %4.4f", k.windSpeed, k.windDirection * 180.0f / 3.14159f);
    renderPlatform->Print(ctx, x0 + s, y0 + 24, text);
}
} // namespace orvel::clouds
