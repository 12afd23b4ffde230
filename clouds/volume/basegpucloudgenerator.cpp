// BaseGpuCloudGenerator: resources, life cycle, the constant record and the noise upload. The fill
// itself (Update and its three steps) is in basegpucloudgenerator_fill.cpp.
#include "clouds/volume/basegpucloudgenerator.h"
#include "platform/crossplatform/framebuffer.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"

#include <algorithm>
#include <cstdint>

namespace orvel::clouds
{
using namespace orvel::crossplatform;

namespace
{
// Owns the GPU objects a cloud layer is built with and marks finished work as stale when its
// inputs change. RestoreDeviceObjects creates textures, buffers and samplers and ends in
// RecompileShaders, which loads the effect and looks up its techniques; InvalidateDeviceObjects
// releases them and also runs from the destructor. Assignment, placement changes and shader
// reloads all go through ResetChecksums, so that the slots fill again. GetGpuFillSlice turns a
// texel range into dispatch bounds, and SetGpuCloudConstants writes the shared part of the
// constant record once the pass's matrix is in it.
constexpr const char* kEffectName = "orvel_gpu_clouds";
// The mask framebuffer holds four coverage channels that passes blend with max (see
// shaders/gpu_clouds/density_mask.frag). A depth format, the code the render platform of other
// systems used here, cannot be a colour target on ours.
constexpr PixelFormat kMaskFormat = RGBA_16_FLOAT;

// Takes the pointer by reference so that the owner's copy becomes null; a second release of the
// same member then does nothing.
template <class T> void DeleteAndNull(T*& p)
{
    delete p;
    p = nullptr;
}
} // namespace

// On a 20 x 10 x 4 grid a layer has 200 texels, the total is 800 and gx is 3. The range 0 to 200
// gives group columns [0, 1) and the range 200 to 400 gives [0, 2): neighbouring ranges may share
// a column, but none is left out.
GpuFillSlice GetGpuFillSlice(int start, int count, const int grid[3])
{
    GpuFillSlice s;
    const int w = grid[0], l = grid[1], h = grid[2];
    if (w < 1 || l < 1 || h < 1)
        return s;
    // The products are taken in 64 bits, because texel positions multiplied by gx can exceed an
    // int on large grids.
    const int64_t layer = int64_t(w) * l;
    const int64_t total = layer * h;
    const int64_t begin = std::clamp<int64_t>(start, 0, total);
    // The lower bound is begin, so a negative count or a start past the grid gives an empty range,
    // never a reversed one. A start of -50 with a count of 100 leaves the texels 0 to 50.
    const int64_t end = std::clamp<int64_t>(int64_t(start) + std::max(count, 0), begin, total);
    // Both ends round down to whole layers, so the layer range of one fill step ends exactly where
    // that of the next begins.
    s.firstLayer = int(begin / layer);
    s.endLayer = int(end / layer);
    const float z0 = float(s.firstLayer) / float(h), z1 = float(s.endLayer) / float(h);
    s.fillRange = vec4(z0, z1 - z0, 0.0f, 0.0f);
    const int64_t gx = (w + 7) / 8;
    s.groupsY = (l + 7) / 8;
    s.groupsZ = (h + 7) / 8;
    s.firstGroup = int(begin * gx / total);
    // The end rounds up to take in a partly covered column. The empty case is separate because
    // rounding alone would still dispatch: with begin and end both 200 in the grid above it would
    // give column end 1 against start 0.
    s.endGroup = end > begin ? int((end * gx + total - 1) / total) : s.firstGroup;
    s.threadOffset = uint3(unsigned(8 * s.firstGroup), 0u, 0u);
    return s;
}

BaseGpuCloudGenerator::BaseGpuCloudGenerator()
{
    Enabled = true;
}

BaseGpuCloudGenerator& BaseGpuCloudGenerator::operator=(const BaseGpuCloudGenerator& other)
{
    // Assigning a generator to itself changes no setting, so it must not throw away the fills in
    // progress.
    if (this == &other)
        return *this;
    Enabled = other.Enabled;
    lightingMethod = other.lightingMethod;
    textureCycle = other.textureCycle;
    // The slots were filled with the old settings.
    ResetChecksums();
    return *this;
}

BaseGpuCloudGenerator::~BaseGpuCloudGenerator()
{
    // A virtual call in a destructor runs this class's version, so a derived class has to release
    // its own GPU objects in its own destructor.
    InvalidateDeviceObjects();
}

void BaseGpuCloudGenerator::SetTextureCycle(int cycle)
{
    textureCycle = cycle;
}

void BaseGpuCloudGenerator::DeleteTextures()
{
    // The solver's state lives in the textures deleted below, so it goes with them.
    simulationStateValid = false;
    for (Texture** t : {&velocityTextureA, &velocityTextureB, &divergenceTexture, &pressureTextureA, &pressureTextureB,
                        &propertiesTextureA, &propertiesTextureB, &vorticityTexture, &vorticityFieldTexture})
        DeleteAndNull(*t);
    DeleteAndNull(maskFramebuffer);
    DeleteAndNull(volumeNoiseTexture);
    for (int i = 0; i < 3; ++i)
    {
        DeleteAndNull(densityTexture[i]);
        DeleteAndNull(skyDepthTexture[i]);
        DeleteAndNull(lightDepthTexture[i]);
    }
}

void BaseGpuCloudGenerator::RestoreDeviceObjects(RenderPlatform* platform)
{
    renderPlatform = platform;
    if (!platform)
        return;
    // Releases what an earlier restore made, so that calling this twice leaks no textures.
    DeleteTextures();
    for (Texture** t : {&velocityTextureA, &velocityTextureB, &divergenceTexture, &pressureTextureA, &pressureTextureB,
                        &propertiesTextureA, &propertiesTextureB, &vorticityTexture, &vorticityFieldTexture})
        *t = platform->CreateTexture("GPU Clouds: sim");
    maskFramebuffer = platform->CreateFramebuffer("GPU Clouds: mask_fb");
    volumeNoiseTexture = platform->CreateTexture("GPU Clouds: volume noise");
    for (int i = 0; i < 3; ++i)
    {
        densityTexture[i] = platform->CreateTexture("GPU Clouds: density");
        skyDepthTexture[i] = platform->CreateTexture("GPU Clouds: sky depth");
        lightDepthTexture[i] = platform->CreateTexture("GPU Clouds: light depth");
    }
    if (maskFramebuffer)
    {
        maskFramebuffer->SetFormat(kMaskFormat);
        maskFramebuffer->RestoreDeviceObjects(platform);
    }
    gpuCloudConstants.RestoreDeviceObjects(platform);
    cloudAffectors.RestoreDeviceObjects(platform, 20, false, true);
    cloudVolumes.RestoreDeviceObjects(platform, 20, false, true);

    for (SamplerState** s : {&wrapWrapSampler, &wrapClampSampler, &clampWrapSampler, &clampClampSampler})
        DeleteAndNull(*s);
    // Only x and y vary, with code 0 for the members named wrap and 1 for those named clamp. The
    // vertical axis is clamped in all four, so filtering never mixes the top of the volume with
    // its bottom.
    auto make = [platform](int x, int y) {
        SamplerStateDesc d;
        d.x = SamplerStateDesc::Wrapping(x);
        d.y = SamplerStateDesc::Wrapping(y);
        d.z = SamplerStateDesc::CLAMP;
        d.filtering = SamplerStateDesc::LINEAR;
        d.depthComparison = SamplerStateDesc::COMPARISON_NONE;
        return platform->CreateSamplerState(&d);
    };
    wrapWrapSampler = make(0, 0);
    clampWrapSampler = make(1, 0);
    wrapClampSampler = make(0, 1);
    clampClampSampler = make(1, 1);

    // Comes after the constant buffer is restored, since this links that buffer to the new effect.
    RecompileShaders();
}

void BaseGpuCloudGenerator::RecompileShaders()
{
    DeleteAndNull(effect);
    // Techniques were obtained from the effect just deleted. They stay null if no platform is held
    // or the effect cannot be created.
    densityComputeTechnique = densityMaskTechnique = lightingComputeTechnique = nullptr;
    secondaryComputeTechnique = transformComputeTechnique = nullptr;
    if (!renderPlatform)
        return;
    effect = renderPlatform->CreateEffect(kEffectName);
    if (effect)
    {
        lightingComputeTechnique = effect->GetTechniqueByName("gpu_lighting_compute");
        secondaryComputeTechnique = effect->GetTechniqueByName("gpu_secondary_compute");
        densityMaskTechnique = effect->GetTechniqueByName("density_mask");
        densityComputeTechnique = effect->GetTechniqueByName("gpu_density_compute");
        transformComputeTechnique = effect->GetTechniqueByName("gpu_transform_compute");
        volumeNoiseTextureResource = effect->GetShaderResource("volumeNoiseTexture");
        maskTextureResource = effect->GetShaderResource("maskTexture");
        worleyTexture3DResource = effect->GetShaderResource("worleyTexture3D");
        targetTextureResource = effect->GetShaderResource("targetTexture");
        targetTexture1Resource = effect->GetShaderResource("targetTexture1");
        densityTextureResource = effect->GetShaderResource("densityTexture");
        densSamplerStateResource = effect->GetShaderResource("densSamplerState");
        skyDepthTextureResource = effect->GetShaderResource("skyDepthTexture");
        lightDepthTextureResource = effect->GetShaderResource("lightDepthTexture");
    }
    gpuCloudConstants.LinkToEffect(effect, "GpuCloudConstants");
    ResetChecksums();
}

void BaseGpuCloudGenerator::InvalidateDeviceObjects()
{
    // Placement and Worley textures belong to others: they are forgotten here, not deleted, and
    // have to be set again after a restore.
    placementTextures.clear();
    worleyTexture = nullptr;
    DeleteTextures();
    DeleteAndNull(effect);
    densityComputeTechnique = densityMaskTechnique = lightingComputeTechnique = nullptr;
    secondaryComputeTechnique = transformComputeTechnique = nullptr;
    gpuCloudConstants.InvalidateDeviceObjects();
    cloudAffectors.InvalidateDeviceObjects();
    cloudVolumes.InvalidateDeviceObjects();
    for (SamplerState** s : {&wrapWrapSampler, &wrapClampSampler, &clampWrapSampler, &clampClampSampler})
        DeleteAndNull(*s);
    noiseChecksum = 0;
}

bool BaseGpuCloudGenerator::CanPerformGPULighting() const
{
    return Enabled && renderPlatform != nullptr;
}

int BaseGpuCloudGenerator::GetDensityGridsize(const int* grid)
{
    // The product is a plain int, so the grid must stay below 2^31 texels: 1290 cubed fits, 1291
    // cubed does not.
    return grid[0] * grid[1] * grid[2];
}

Texture* BaseGpuCloudGenerator::Make3DNoiseTexture(DeviceContext& ctx, int size, const float* data, int checksum)
{
    // Only the checksum is compared, not the size or the data, so the caller's checksum must
    // change whenever either does.
    if (checksum == noiseChecksum && volumeNoiseTexture && volumeNoiseTexture->IsValid())
        return volumeNoiseTexture;
    noiseTextureSize = size;
    // Without a table (or a size) there is nothing to upload; the texture stays as it was.
    if (!volumeNoiseTexture || !renderPlatform || !data || size < 1)
        return volumeNoiseTexture;
    volumeNoiseTexture->EnsureTexture3DSizeAndFormat(renderPlatform, size, size, size, R_32_FLOAT, false, 1, false);
    volumeNoiseTexture->SetTexels(ctx, data, 0, size * size * size);
    // Recorded only after an upload, so a call that had no data does not block a later one with
    // the same checksum.
    noiseChecksum = checksum;
    return volumeNoiseTexture;
}

float BaseGpuCloudGenerator::GetOpticalPathLength(int, const float*, const float*, const float*)
{
    return 0.0f;
}

void BaseGpuCloudGenerator::SetDirectTargets(Texture** targets)
{
    // The array must hold three entries and is read only during the call; the textures in it stay
    // the caller's.
    for (int i = 0; i < 3; ++i)
        directTargets[i] = targets ? targets[i] : nullptr;
}

void BaseGpuCloudGenerator::ResetChecksums()
{
    for (FillState& f : fillStates)
        f.checksum = 0;
}

void BaseGpuCloudGenerator::SetCloudPlacementTexture(int id, Texture* texture, vec2 offset, vec2 size)
{
    if (!texture)
    {
        placementTextures.erase(id);
        ResetChecksums();
        return;
    }
    // A new id gets an entry with a null texture, which cannot equal the non-null one given, so
    // the first call always stores it.
    PlacementTexture& entry = placementTextures[id];
    // Repeating the same values every frame must not reset the checksums, or the slots would start
    // over each time.
    if (entry.texture == texture && entry.offset == offset && entry.size == size)
        return;
    entry.texture = texture;
    entry.offset = offset;
    entry.size = size;
    ResetChecksums();
}

// Reads c.transformMatrix, so the caller has to store the pass's matrix first. The grid width, the
// grid height and the light grid's depth are divisors and must not be zero. Fields not assigned
// here, such as the extinctions and the thread offset, keep their values.
void BaseGpuCloudGenerator::SetGpuCloudConstants(GpuCloudConstants& c, const GpuCloudsParameters& p, float rangeStart,
                                                 float rangeLength)
{
    // 1.
    c.fillRange = vec4(rangeStart, rangeLength, 0.0f, 0.0f);
    c.noiseOctaves = p.noiseOctaves;
    c.noisePersistence = p.noisePersistence;
    c.cloudiness = p.cloudiness;
    c.noisePhase = p.noisePhase;
    // 2.
    c.gridAspect = vec3(1.0f, 1.0f, float(p.densityGrid[2]) / float(p.densityGrid[0]));
    c.noiseResolution = float(p.noiseResolution);
    // 3.
    c.inverseGridDepth = 1.0f / float(p.densityGrid[2]);
    c.inverseLightGridDepth = 1.0f / float(p.lightGrid[2]);
    c.gridDepth = float(p.densityGrid[2]);
    // 4.
    c.baseLayer = p.baseLayer;
    c.transition = p.transition;
    c.upperDensity = p.upperDensity;
    c.diffusivity = p.diffusivity;
    c.worleyNoise = p.worleyNoise;
    c.worleyScale = p.worleyScale;
    c.spareD = p.spareD;
    c.wrap = p.densityWrap ? 1u : 0u;
    // 5. The amplitudes 0.5, 0.5 q, 0.5 q^2, ... of the octaves.
    float sum = 0.0f, amplitude = 0.5f;
    for (int i = 0; i < p.noiseOctaves; ++i)
    {
        sum += amplitude;
        amplitude *= p.noisePersistence;
    }
    // Scales the octave sum by its total amplitude: three octaves with persistence 0.5 add up to
    // 0.875, giving about 1.143. With no octaves the sum is 0 and the factor is 1, which avoids a
    // division by zero.
    c.octaveNormaliser = sum > 0.0f ? 1.0f / sum : 1.0f;
    // 6. One step along the third axis of the current matrix, in the units of the extents.
    vec3 step(c.transformMatrix.m[8], c.transformMatrix.m[9], c.transformMatrix.m[10]);
    // Uses the inverse depth set in step 3. An axis of (0, 0, 1) with 64 light layers and a
    // vertical extent of 3200 gives a step length of 50.
    step *= c.inverseLightGridDepth;
    step *= p.extents;
    c.stepLength = length(step);
}
} // namespace orvel::clouds
