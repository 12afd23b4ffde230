// BaseCloudRenderer: the constant records of the cloud shaders and the loading of the two effects.
#include "clouds/render/basecloudrenderer.h"
#include "clouds/volume/basegpucloudgenerator.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/render/cloudrendermaths.h"
#include "platform/base/profilinginterface.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"
#include "platform/sky/baseskyinterface.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvel::clouds
{
using namespace orvel::crossplatform;

namespace
{
template <class T> void DeleteAndNull(T*& p)
{
    delete p;
    p = nullptr;
}

vec3 ToVec3(const math::Vector3& v)
{
    return vec3(v.x, v.y, v.z);
}

vec3 ToVec3(const sky::float4& v)
{
    return vec3(v.x, v.y, v.z);
}

// The blend description of the cloud passes: one render target, premultiplied colour over what is there
// (source + destination x (1 - source alpha)), the alpha written as destination alpha x (1 - source
// alpha), through the channels of `writeMask`.
RenderStateDesc CloudBlendDesc(uint8_t writeMask)
{
    RenderStateDesc d;
    std::memset(static_cast<void*>(&d), 0, sizeof(d));
    d.type = BLEND;
    d.blend.AlphaToCoverageEnable = false;
    d.blend.IndependentBlendEnable = true;
    d.blend.numRTs = 1;
    RTBlendDesc& t = d.blend.RenderTarget[0];
    t.blendOperation = BLEND_OP_ADD;
    t.blendOperationAlpha = BLEND_OP_ADD;
    t.SrcBlend = BLEND_ONE;
    t.DestBlend = BLEND_INV_SRC_ALPHA;
    t.SrcBlendAlpha = BLEND_ZERO;
    t.DestBlendAlpha = BLEND_INV_SRC_ALPHA;
    t.RenderTargetWriteMask = writeMask;
    return d;
}
} // namespace

void BaseCloudRenderer::SetCloudConstants(CloudConstants& c, float time)
{
    if (!cloudKeyframer)
        return;
    // 1.
    const CloudKeyframe& k = cloudKeyframer->GetInterpolatedKeyframe();
    CloudProperties& cp = cloudKeyframer->GetCloudProperties();
    int gw = 0, gl = 0, gh = 0;
    cloudKeyframer->GetCloudGridInterface()->GetGrid(gw, gl, gh);
    // Without a sky interface the sky's values stay zero (a renderer is given one before its first frame).
    vec3 sunDirection, skyDirection2, skyColour;
    float skyScalar = 0.0f, skyRangeScale = 0.0f, skyRangeOffset = 0.0f;
    if (skyInterface)
    {
        sunDirection = ToVec3(skyInterface->GetDirectionToSun());
        skyDirection2 = ToVec3(skyInterface->GetDirectionToMoon());
        const std::pair<float, float> range = skyInterface->GetAltitudeRangeKm();
        skyRangeScale = 1.0f / range.first;
        skyRangeOffset = -range.second * skyRangeScale;
        skyColour = ToVec3(skyInterface->GetSkyColour());
        skyScalar = skyInterface->GetSkyBrightness();
    }

    // 2.
    c.inverseScales = ToVec3(cp.GetInverseScales(k.cloudWidth, k.cloudHeight));
    c.selectY = vec3(0.0f, 1.0f, 0.0f);
    c.interpolation = cloudKeyframer->GetInterpolation();
    c.noiseScale = c.inverseScales * (k.fractalAmplitude * (k.cloudHeight / float(gh)));
    c.lightAsymmetry = k.lightAsymmetry;
    c.lightResponse = vec4(0.25f * k.directLight, 0.079577f * k.indirectLight, 0.0f, k.ambientLight);
    c.sunDirection = sunDirection;
    // The shadow, rain and query shaders integrate density into optical depth with it.
    c.extinctionPerKm = 1000.0f * k.extinction;
    c.cloudOriginKm =
        ToVec3(cp.GetOrigin(math::Vector3(k.offsetx, k.offsety, 0.0f), 1000.0f * k.cloudBase, 1000.0f * k.cloudWidth) /
               1000.0f);
    c.skyScalar = skyScalar;
    c.selectXZ = vec3(1.0f, 0.0f, 1.0f);
    c.fractalWavelengthKm = k.fractalWavelength / 1000.0f;
    c.selectXZ2 = vec3(1.0f, 0.0f, 1.0f);
    c.skyRangeScale = skyRangeScale;
    c.precipitationWindOffset = vec2(std::sin(k.windDirection), std::cos(k.windDirection)) *
                                std::min(k.precipitationWindEffect * k.windSpeed / 6.0f, 2.0f);
    c.skyColour = skyColour;
    c.edgeSharpness = k.edgeSharpness;
    c.maxFadeDistanceKm = maxFadeDistanceMetres / 1000.0f;
    c.edgeNoiseAmplitude = std::pow(cloudKeyframer->GetEdgeNoisePersistence(), float(cloudKeyframer->GetEdgeNoiseOctaves()));
    c.skyRangeOffset = skyRangeOffset;
    c.edgeNoiseOctaves = cloudKeyframer->GetEdgeNoiseOctaves();
    const float f = 0.01f / c.fractalWavelengthKm;
    c.noiseFrequency = vec3(f, f, f);
    c.rainEffect = k.precipitationRegion.rainEffectStrength * k.precipitation;
    c.edgeNoiseTextureSize = float(cloudKeyframer->GetEdgeNoiseTextureSize());
    c.skyDirection2 = skyDirection2;
    c.baseNoiseFactor = k.baseNoiseFactor;
    c.constantFactor = 6.25f;
    c.edgeWorleyScale = k.EdgeWorleyScale;
    c.edgeWorleyNoise = k.EdgeWorleyNoise;
    c.selectHalf = vec3(0.5f, 0.5f, 0.5f);

    // 3.
    c.sunlitPrecipitation = k.precipitation * saturate(c.sunDirection.z);

    // 4. The noise time, in seconds.
    const float t = UseSimulationTime ? k.time * 24.0f * 60.0f * 60.0f : time;
    c.noiseTime = 0.6f * t / 2.0f;

    // 5. A frame that does not move time forward repeats the last step.
    if (time > lastNoiseTime)
    {
        noiseTimeStep = time - lastNoiseTime;
        lastNoiseTime = time;
    }

    // 6. The drift is added before this frame's change.
    vec3 o = ToVec3(cloudKeyframer->GetWindOffset()) * -0.001f + noiseDrift;
    const float w = k.windDirection;
    noiseDrift += vec3(0.001f * k.churn * k.windSpeed * std::sin(w), 0.001f * k.churn * k.windSpeed * std::cos(w),
                       0.005f * k.churn) *
                  noiseTimeStep;
    o *= 0.01f / c.fractalWavelengthKm;
    c.noiseOffset = frac(o);

    // 7. Black-body colours at the cloud base and top.
    if (skyInterface)
    {
        const float t0 = skyInterface->GetTemperatureKelvin(k.cloudBase);
        const float t1 = skyInterface->GetTemperatureKelvin(k.cloudBase + k.cloudHeight);
        const sky::float4 lambda = skyInterface->GetWavelengthsNm();
        c.blackbodyColour = vec3(sky::Sky::Blackbody(t0, lambda.x), sky::Sky::Blackbody(t0, lambda.y),
                                 sky::Sky::Blackbody(t0, lambda.z));
        c.blackbodyColourTop = vec3(sky::Sky::Blackbody(t1, lambda.x), sky::Sky::Blackbody(t1, lambda.y),
                                    sky::Sky::Blackbody(t1, lambda.z));
    }
    else
    {
        c.blackbodyColour = vec3(0.0f, 0.0f, 0.0f);
        c.blackbodyColourTop = vec3(0.0f, 0.0f, 0.0f);
    }

    // 8. The precipitation region.
    if (k.precipitationRegion.regional)
    {
        const vec2 centre = k.GetPrecipitationCentreKm();
        c.rainCentreKm = vec3(centre.x, centre.y, k.cloudBase);
        c.rainRadiusKm = k.precipitationRegion.rainRadiusKm;
        c.rainEdge = k.precipitationRegion.rainRadiusKm * k.precipitationRegion.edge;
    }
    else
    {
        c.rainCentreKm = vec3(0.0f, 0.0f, 0.0f);
        c.rainRadiusKm = 10000.0f;
        c.rainEdge = 1.0f;
    }
}

void BaseCloudRenderer::SetCloudPerViewConstants(CloudPerViewConstants& c, const ViewStruct& view, float viewValue,
                                                 const vec4&, const mat4* scatteringMatrix,
                                                 const AmortizationStruct* amortization)
{
    orvel::base::ProfileScope scope("SetCloudPerViewConstants");
    // 1.
    std::memset(static_cast<void*>(&c), 0, sizeof(CloudPerViewConstants));
    // 2.
    if (scatteringMatrix)
        c.scatteringMatrix = *scatteringMatrix;
    if (amortization)
    {
        const UInt3 s = amortization->scale(), o = amortization->offset();
        c.amortizationScale = uint3(s.x, s.y, s.z);
        c.amortizationOffset = uint3(o.x, o.y, o.z);
        // z: 0 for rays through the texels' centres, else 1 + the frame's place in the sub-texel sequence in
        // the low 16 bits and log2 of the accumulation's cells per texel above them.
        if (amortization->temporalSequence >= 0)
            c.amortizationOffset.z = (1u + unsigned(amortization->temporalSequence % 0xFFFF)) |
                                     ((amortization->temporalCells >= 4 ? 2u : amortization->temporalCells >= 2 ? 1u : 0u) << 16);
    }
    // 3.
    c.viewPositionKm = vec3(view.cam_pos.x, view.cam_pos.y, view.cam_pos.z) / 1000.0f;
    const Float4 p = GetDepthToDistanceParameters(view, maxFadeDistanceMetres);
    c.depthToLinFadeDistParams = vec4(p.x, p.y, p.z, p.w);
    c.viewValue = viewValue;
    if (!cloudKeyframer)
        return;
    // 4. The view's slices, else the keyframer's (a file-borne value, held to what a shader can step).
    int n = GetMaxSlices(view.view_id);
    if (n == 0)
    {
        n = cloudKeyframer->GetDefaultNumSlices();
        if (n > 255)
        {
            if (!(warnedSizes & (1u << 5)))
                ORVEL_WARN("DefaultNumSlices " << n << " is more than the renderer steps; 255 are used");
            warnedSizes |= 1u << 5;
            n = 255;
        }
    }
    c.maxCloudDistanceKm = cloudKeyframer->GetMaxCloudDistanceKm();
    // 5. Cell size; the layers of the finest vertical step, at least one.
    const CloudKeyframe& k = cloudKeyframer->GetInterpolatedKeyframe();
    int gw = 0, gl = 0, gh = 0;
    cloudKeyframer->GetCloudGridInterface()->GetGrid(gw, gl, gh);
    const float h = 0.65f * k.cloudWidth / float(gw);
    const float v = 1.0f * k.cloudHeight / float(gh);
    const float s = std::min(h, v);
    c.cellSizeKm = vec3(h, h, s);
    int layers = 1;
    if (s > 0.0f && std::isfinite(k.cloudHeight / s))
        layers = std::max(1, int(std::min(k.cloudHeight / s, 1.0e6f)));
    // 6. An even number of steps.
    const float ratio = h > 0.0f ? (8.0f / float(layers)) / h : 0.0f;
    float steps = float(n) / 16.0f * (1.0f + ratio);
    if (!std::isfinite(steps))
        steps = float(n) / 16.0f;
    int count = int(std::clamp(steps, -1.0e6f, 1.0e6f));
    if (count % 2 != 0)
        count += count > 0 ? 1 : -1;
    c.stepCount = count;
    // 7.
    c.gridOriginKm = ToVec3(cloudKeyframer->GetGridOrigin() / 1000.0f);
}

void BaseCloudRenderer::SetCloudShadowPerViewConstants(CloudPerViewConstants& c, vec3 cameraPosition)
{
    MakeCloudShadowTexture(cameraPosition);
    c.shadowRange = cloudShadowStruct.shadowRange;
    c.shadowTextureSize = cloudKeyframer ? cloudKeyframer->GetShadowTextureSize() : 0;
}

void BaseCloudRenderer::SetCloudLightpassConstants(vec3 p, float radius, float maxRadius, vec3 e, vec3 viewPos)
{
    CloudLightpassConstants& c = cloudLightpassConstants;
    // 1.
    c.lightPositionKm = p;
    c.lightRadiusKm = radius;
    c.irradiance = e;
    c.minIrradiance = 0.1f;
    // 2. Where the irradiance falls to the minimum, unless a maximum radius is given.
    const float m = std::max(e.x, std::max(e.y, e.z));
    float r = std::sqrt(m / (12.56636f * 0.1f));
    if (maxRadius > 0.0f)
        r = maxRadius;
    c.maxRadiusKm = r;
    // 3.
    const float d = length(p - viewPos);
    const float q = r / d;
    c.cosMaxAngle = q <= 1.0f ? std::cos(std::asin(q)) : -1.0f;
}

void BaseCloudRenderer::Recompile()
{
    // Nothing can be loaded before RestoreDeviceObjects gives a platform: the flag stays set, so the next
    // PreRenderUpdate (or RestoreDeviceObjects) loads the effects.
    if (!renderPlatform)
        return;
    // 1.
    DeleteAndNull(effect);
    effect = renderPlatform->CreateEffect("clouds", {});
    // 2.
    cloudConstants.LinkToEffect(effect, "CloudConstants");
    cloudStaticConstants.LinkToEffect(effect, "CloudStaticConstants");
    cloudPerViewConstants.LinkToEffect(effect, "CloudPerViewConstants");
    cloudLightpassConstants.LinkToEffect(effect, "CloudLightpassConstants");
    // The raytrace shaders' own record (Render fills it).
    cloudRaytraceConstants.LinkToEffect(effect, "CloudRaytraceConstants");
    // The debug techniques' record (RenderCloudVolumes).
    cloudDebugConstants.LinkToEffect(effect, "CloudDebugConstants");
    // 3. and 4. A technique or variable the effect lacks is null (an empty handle).
    EffectTechnique** techniques[] = {&mixCloudsTechnique,    &cloudMipTechnique,    &rainMapTechnique,
                                      &cloudShadowTechnique,  &altCloudShadowTechnique,
                                      &lineQueriesTechnique,  &pointQueriesTechnique};
    const char* techniqueNames[] = {"mix_clouds",       "cloud_mip",    "rain_map",     "cloud_shadow",
                                    "alt_cloud_shadow", "line_queries", "point_queries"};
    for (size_t i = 0; i < std::size(techniques); ++i)
        *techniques[i] = effect ? effect->GetTechniqueByName(techniqueNames[i]) : nullptr;
    const struct
    {
        ShaderResource* handle;
        const char* name;
    } variables[] = {
        {&cloudDensityResource, "cloudDensity"},
        {&cloudDensity2Resource, "cloudDensity2"},
        {&outputTexture3dResource, "outputTexture3d"},
        {&outputTexture1Resource, "outputTexture1"},
        {&outputTexture3Resource, "outputTexture3"},
        {&noiseTexture3DResource, "noiseTexture3D"},
        {&updateTextureResource, "updateTexture"},
        {&smallWorleyTexture3DResource, "smallWorleyTexture3D"},
        {&lossTextureResource, "lossTexture"},
        {&inscTextureResource, "inscTexture"},
        {&skylTextureResource, "skylTexture"},
        {&depthTextureResource, "depthTexture"},
        {&lightTableTextureResource, "lightTableTexture"},
        {&rainMapTextureResource, "rainMapTexture"},
        {&illuminationTextureResource, "illuminationTexture"},
        {&volumeInscatterTextureResource, "volumeInscatterTexture"},
        {&clouds2DTextureResource, "clouds2DTexture"},
        {&cloudSamplerStateResource, "cloudSamplerState"},
        // The rainbow textures that Render binds: without a lookup their handles would bind nothing.
        {&rainbowScatterTextureResource, "rainbowScatterTexture"},
        {&rainbowDiffractionTextureResource, "rainbowDiffractionTexture"},
        {&scatteringTableTextureResource, "cloudScatteringTexture"},
    };
    for (const auto& v : variables)
        *v.handle = effect ? effect->GetShaderResource(v.name) : ShaderResource();
    // 5. One description, written with all four channels and with colour only.
    DeleteAndNull(blendAllChannels);
    DeleteAndNull(blendColourOnly);
    blendAllChannels = renderPlatform->CreateRenderState(CloudBlendDesc(15));
    blendColourOnly = renderPlatform->CreateRenderState(CloudBlendDesc(7));
    // 6.
    if (gpuCloudGenerator)
    {
        gpuCloudGenerator->RecompileShaders();
        if (cloudKeyframer)
            cloudKeyframer->ResetChecksums();
    }
    // 7.
    DeleteAndNull(noiseEffect);
    noiseEffect = renderPlatform->CreateEffect("orvel_rendernoise", {});
    rendernoiseConstants.LinkToEffect(noiseEffect, "RendernoiseConstants");
    // 8. The next EnsureTexturesAreUpToDate makes them again; the generator must not keep the old one.
    DeleteAndNull(worleyTexture3D);
    DeleteAndNull(smallWorleyTexture3D);
    if (gpuCloudGenerator)
        gpuCloudGenerator->SetWorleyTexture(nullptr);
    // 9.
    recompileNeeded = false;
    rebuildCount = 0;
    blockStep = 0;
    checksumInProgress = 0;
    // 10. Successive raytrace dispatches write disjoint texels.
    if (EffectTechniqueGroup* group = effect ? effect->GetTechniqueGroupByName("raytrace") : nullptr)
    {
        for (int i = 0; i < 100; ++i)
        {
            EffectTechnique* t = group->GetTechniqueByIndex(i);
            if (!t)
                break;
            t->setShouldFenceOutputs(false);
        }
    }
}
} // namespace orvel::clouds
