// BaseGpuCloudGenerator: the per-frame fill of a texture slot (Update) and its three GPU steps:
// the density of the cloud grid, the two relights and the transfer into the keyframe texture.
#include "clouds/volume/basegpucloudgenerator.h"
#include "platform/crossplatform/framebuffer.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"
#include "platform/math/matrix4x4.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orvel::clouds
{
using namespace orvel::crossplatform;

namespace
{
float Clamp01(float x)
{
    return std::min(std::max(x, 0.0f), 1.0f);
}

// The transposed copy of a row-by-row matrix of the parameters.
mat4 Transposed(const float* m)
{
    mat4 r;
    r = m;
    r.transpose();
    return r;
}

bool GridIsValid(const int grid[3])
{
    return grid[0] > 0 && grid[1] > 0 && grid[2] > 0;
}
} // namespace

// Does only the work that earlier calls left undone. FillState holds the number of finished texels
// per stage, and each stage gets the range from that count to its new target. The order is fixed
// because later stages read what earlier ones wrote: the relights march the density, and the
// transfer reads the density and both depth textures. A fraction of 1 on a fresh slot runs the
// whole chain in one call.
void BaseGpuCloudGenerator::Update(DeviceContext& ctx, int slot, const GpuCloudsParameters& p, FillTarget* target)
{
    if (!SlotIsValid(slot))
        return;
    // 1.
    FillState& f = fillStates[slot];
    // A stored checksum of 0 never counts as a match, so a caller that passes 0 restarts the slot
    // on each call.
    if (f.checksum == 0 || f.checksum != p.checksum)
    {
        f.Restart();
        f.checksum = p.checksum;
    }
    // 2.
    const float c = p.fillFraction;
    // Each stage owns a quarter of the fraction. With c = 0.375 the density is at 1, the sky
    // relight at (0.375 - 0.25) / 0.25 = 0.5, and the other two are still at 0.
    const float densityFraction = Clamp01(c / 0.25f);
    const float skyFraction = Clamp01((c - 0.25f) / 0.25f);
    const float lightFraction = Clamp01((c - 0.5f) / 0.25f);
    const float transferFraction = Clamp01((c - 0.75f) / 0.25f);
    // 3.
    const int w = p.densityGrid[0], l = p.densityGrid[1], h = p.densityGrid[2];
    const int lw = p.lightGrid[0], ll = p.lightGrid[1], lh = p.lightGrid[2];
    // Targets are texel counts cut down to whole rows here and to whole layers for the later
    // stages. On a 64 x 64 x 32 grid a density fraction of 0.3 gives int(614.4) = 614 rows, or
    // 39296 texels; a sky fraction of 0.3 gives 9 layers, or 36864.
    const int densityTarget = w * int(float(l * h) * densityFraction);
    const int skyTarget = w * l * int(float(h) * skyFraction);
    const int lightTarget = lw * ll * int(float(lh) * lightFraction);
    const int transferTarget = w * l * int(float(h) * transferFraction);
    // 4.
    if (f.density < densityTarget)
    {
        Make3DNoiseTexture(ctx, p.noiseResolution, p.noiseData, p.noiseGeneration);
        FillDensityGrid(ctx, slot, p, f.density, densityTarget - f.density);
        // New density makes the sky depths stale, so that relight starts again, and it resets the
        // light relight in turn.
        f.secondary = 0;
        f.density = densityTarget;
    }
    // PerformGPURelight has no slot argument and picks its textures through this member, so it
    // must be set before either relight. It is set even when no density was added, since another
    // slot may have been updated in between.
    relightSlot = slot;
    // 5. The density grid lit from the sky.
    if (f.secondary > skyTarget)
        return;
    // Equal counts fall through to the next stage. A count beyond its target, as after a fraction
    // that went down, has already returned and held back the later stages.
    if (f.secondary < skyTarget)
    {
        float* destination = target ? reinterpret_cast<float*>(target->ambient) : nullptr;
        PerformGPURelight(ctx, 0, p, destination, f.secondary, skyTarget - f.secondary);
        f.secondary = skyTarget;
        f.direct = 0;
    }
    // 6. The light-space grid lit from the light.
    if (f.direct > lightTarget)
        return;
    if (f.direct < lightTarget)
    {
        float* destination = target ? reinterpret_cast<float*>(target->light) : nullptr;
        PerformGPURelight(ctx, 1, p, destination, f.direct, lightTarget - f.direct);
        f.direct = lightTarget;
    }
    // 7.
    if (f.transfer < transferTarget)
    {
        unsigned char* destination = target ? reinterpret_cast<unsigned char*>(target->density) : nullptr;
        GPUTransferDataToTexture(ctx, slot, p, destination, f.transfer, transferTarget - f.transfer);
        f.transfer = transferTarget;
    }
}

// Draws the horizontal mask, uploads the cloud volumes, then runs the density shader over one
// slice of the grid. Mask and volumes are rebuilt on each call, however small the slice.
void BaseGpuCloudGenerator::FillDensityGrid(DeviceContext& ctx, int index, const GpuCloudsParameters& p, int start,
                                            int count)
{
    if (count < 1 || !renderPlatform || !SlotIsValid(index) || !GridIsValid(p.densityGrid))
        return;
    const int w = p.densityGrid[0], l = p.densityGrid[1], h = p.densityGrid[2];
    GpuCloudConstants& k = gpuCloudConstants;
    const GpuFillSlice slice = GetGpuFillSlice(start, count, p.densityGrid);
    // 1.
    for (Texture* t : directTargets)
        if (t)
            t->EnsureTexture3DSizeAndFormat(renderPlatform, w, l, h, RGBA_8_UNORM, true, 1, false);
    // 2.
    const bool hasMasks = p.masks && !p.masks->empty();
    if (maskFramebuffer)
    {
        maskFramebuffer->SetWidthAndHeight(w, l, 1);
        // Without masks the framebuffer starts at alpha 1 and placement textures are drawn over
        // that; with masks it is cleared to alpha 0 below, before the first one is drawn.
        if (!hasMasks)
            maskFramebuffer->ClearColour(ctx, 0.0f, 0.0f, 0.0f, 1.0f);
    }
    // 3.
    if (maskFramebuffer && effect && (hasMasks || !placementTextures.empty()))
    {
        maskFramebuffer->Activate(ctx);
        const orvel::math::Vector3 origin(p.origin.x, p.origin.y, p.origin.z);
        const orvel::math::Vector3 extents(p.extents.x, p.extents.y, p.extents.z);
        const orvel::math::Matrix4x4 M = orvel::math::Matrix4x4::ObliqueToCartesianTransform(
            2, orvel::math::Vector3(0.0f, 0.0f, 1.0f), orvel::math::Vector3(0.0f, 1.0f, 0.0f), origin, extents);
        k.transformMatrix = Transposed(M.m);
        if (hasMasks)
        {
            maskFramebuffer->ClearColour(ctx, 0.0f, 0.0f, 0.0f, 0.0f);
            for (const auto& [id, mask] : *p.masks)
            {
                k.fillRange = vec4(0.0f, 1.0f, 0.0f, 0.0f);
                // Scaled to metres like p.extents: a radius of 2 becomes 2000, with an inner
                // radius of 1000. The constant buffer is set again for each mask because the draws
                // share one struct.
                k.maskCentre = vec2(mask.x, mask.y) * 1000.0f;
                k.maskRadius = 1000.0f * mask.radius;
                k.maskInnerRadius = k.maskRadius * 0.5f;
                k.maskThickness = mask.thickness;
                effect->SetConstantBuffer(ctx, &gpuCloudConstants);
                effect->Apply(ctx, densityMaskTechnique, 0);
                renderPlatform->DrawQuad(ctx);
                effect->Unapply(ctx);
            }
        }
        for (const auto& [id, placement] : placementTextures)
        {
            effect->SetTexture(ctx, maskTextureResource, placement.texture);
            k.maskCentre = placement.offset;
            // The field is borrowed for the size of the placement; GPUTransferDataToTexture writes
            // the layer's extents back into it before its own dispatch.
            k.extentsKm = vec3(placement.size.x, placement.size.y, 0.0f);
            effect->SetConstantBuffer(ctx, &gpuCloudConstants);
            effect->Apply(ctx, "cloud_placement_texture", 0);
            renderPlatform->DrawQuad(ctx);
            effect->Unapply(ctx);
        }
        maskFramebuffer->Deactivate(ctx);
    }
    if (!effect)
        return;
    // 4.
    const int n = p.volumes ? int(p.volumes->size()) : 0;
    k.cloudVolumeCount = n;
    // Growing to twice the need avoids remaking the buffer for each added volume: a fifth volume
    // in a buffer of 4 makes room for 10.
    if (cloudVolumes.GetCount() < n)
        cloudVolumes.RestoreDeviceObjects(renderPlatform, 2 * n, false, true);
    if (GpuCloudVolume* v = cloudVolumes.GetBuffer(ctx))
    {
        int i = 0;
        if (p.volumes)
            for (const auto& [id, volume] : *p.volumes)
            {
                GpuCloudVolume& g = v[i++];
                g = GpuCloudVolume();
                g.transform = volume.transform;
                g.extents = volume.extents;
                g.volumeType = int(volume.type);
                g.strengthAndSoftness = volume.extra;
            }
    }
    cloudVolumes.Apply(ctx, effect, "cloudVolumes");
    // 5.
    SetGpuCloudConstants(k, p, slice.fillRange.x, slice.fillRange.y);
    // 6.
    effect->SetTexture(ctx, volumeNoiseTextureResource, volumeNoiseTexture);
    effect->SetTexture(ctx, maskTextureResource, maskFramebuffer ? maskFramebuffer->GetTexture() : nullptr);
    effect->SetTexture(ctx, worleyTexture3DResource, worleyTexture);
    Texture* density = densityTexture[index];
    if (density)
        density->EnsureTexture3DSizeAndFormat(renderPlatform, w, l, h, R_32_FLOAT, true, 1, false);
    effect->SetUnorderedAccessView(ctx, targetTexture1Resource, density);
    // 7.
    k.threadOffset = slice.threadOffset;
    effect->SetConstantBuffer(ctx, &gpuCloudConstants);
    effect->Apply(ctx, densityComputeTechnique, p.densityWrap ? "wrap" : "dont_wrap");
    // The slice is a run of groups along x with full counts in y and z. Thread numbers start from
    // zero in each dispatch, so threadOffset has to carry the slice's position.
    if (slice.Dispatches() && density)
        renderPlatform->DispatchCompute(ctx, slice.endGroup - slice.firstGroup, slice.groupsY, slice.groupsZ);
    // 8.
    effect->SetTexture(ctx, volumeNoiseTextureResource, nullptr);
    effect->SetTexture(ctx, maskTextureResource, nullptr);
    // The density must lose its write binding before the relights and the transfer read it as a
    // texture.
    effect->SetUnorderedAccessView(ctx, targetTexture1Resource, nullptr);
    effect->Unapply(ctx);
}

// With which = 0 it marches the density grid into the sky depths, with 1 the light-space grid into
// the light depths. Both sample the density of relightSlot, so the density grid must be valid in
// either case.
void BaseGpuCloudGenerator::PerformGPURelight(DeviceContext& ctx, int which, const GpuCloudsParameters& p, float*,
                                              int start, int count)
{
    if (count < 1 || (which != 0 && which != 1) || !renderPlatform || !effect)
        return;
    const bool fromLight = which == 1;
    const int* grid = fromLight ? p.lightGrid : p.densityGrid;
    if (!GridIsValid(grid) || !GridIsValid(p.densityGrid))
        return;
    GpuCloudConstants& k = gpuCloudConstants;
    // 1. Twice the range, within the chosen grid.
    const int64_t total = int64_t(grid[0]) * grid[1] * grid[2];
    // Doubling finishes the march halfway through its stage. With 1000 texels, start 0 and count
    // 500 cover 0 to 1000; the next 500 give 1000 to 1000, an empty slice. The sums are 64-bit
    // because 1024 x 1024 x 1024 texels, doubled, no longer fit an int.
    const int64_t begin = std::clamp<int64_t>(2 * int64_t(start), 0, total);
    const int64_t end = std::clamp<int64_t>(2 * (int64_t(start) + count), begin, total);
    const GpuFillSlice slice = GetGpuFillSlice(int(begin), int(end - begin), grid);
    // 2.
    k.fillRange = vec4(0.0f, 1.0f, 0.0f, 0.0f);
    k.extinctions = fromLight ? vec2(p.extinctions.x, p.extinctions.y) : vec2(p.extinctions.z, p.extinctions.w);
    k.transformMatrix = Transposed(fromLight ? p.lightspaceToCloudspace : p.fixedMatrix);
    k.inverseLightGridDepth = 1.0f / float(grid[2]);
    // After the transpose, elements 8 to 10 hold the third column of the source matrix: the move
    // in cloud space across the full depth of the marched grid. Divided by the depth and scaled by
    // the extents it becomes one texel's step in metres. A vertical unit column with 64 layers
    // over 4000 m gives 62.5.
    vec3 step(k.transformMatrix.m[8], k.transformMatrix.m[9], k.transformMatrix.m[10]);
    step *= k.inverseLightGridDepth;
    step *= p.extents;
    k.stepLength = length(step);
    // 3.
    effect->SetSamplerState(ctx, densSamplerStateResource, p.densityWrap ? wrapWrapSampler : clampClampSampler);
    Texture* density = densityTexture[relightSlot];
    effect->SetTexture(ctx, densityTextureResource, density);
    k.threadOffset = slice.threadOffset;
    // The march: one thread per column of the chosen grid (8 x 8 columns a group), each walking its
    // column from the lit face and writing the optical depth it has crossed at every texel.
    Texture* output = fromLight ? lightDepthTexture[relightSlot] : skyDepthTexture[relightSlot];
    if (!output || !density)
        return;
    output->EnsureTexture3DSizeAndFormat(renderPlatform, grid[0], grid[1], grid[2], R_32_FLOAT, true, 1, false);
    effect->SetConstantBuffer(ctx, &gpuCloudConstants);
    effect->SetUnorderedAccessView(ctx, targetTexture1Resource, output);
    effect->Apply(ctx, fromLight ? lightingComputeTechnique : secondaryComputeTechnique, 0);
    // One group in z is enough, since a thread walks the whole depth of its column itself.
    if (slice.Dispatches())
        renderPlatform->DispatchCompute(ctx, slice.endGroup - slice.firstGroup, slice.groupsY, 1);
    effect->SetUnorderedAccessView(ctx, targetTexture1Resource, nullptr);
    effect->SetTexture(ctx, densityTextureResource, nullptr);
    effect->Unapply(ctx);
}

// Combines the density with the sky and light depths into the slot's RGBA texture. It takes its
// textures by index and does not depend on relightSlot. If the caller passes memory, the same
// range is copied back after the dispatch.
void BaseGpuCloudGenerator::GPUTransferDataToTexture(DeviceContext& ctx, int index, const GpuCloudsParameters& p,
                                                     unsigned char* target, int start, int count)
{
    if (count < 1 || !renderPlatform || !effect || !SlotIsValid(index) || !GridIsValid(p.densityGrid))
        return;
    const int w = p.densityGrid[0], l = p.densityGrid[1], h = p.densityGrid[2];
    GpuCloudConstants& k = gpuCloudConstants;
    const GpuFillSlice slice = GetGpuFillSlice(start, count, p.densityGrid);
    // 1.
    k.fillRange = slice.fillRange;
    k.transformMatrix = Transposed(p.cloudspaceToLightspace);
    k.gridDepth = float(h);
    k.inverseGridDepth = 1.0f / float(h);
    k.inverseLightGridDepth = 1.0f / float(p.lightGrid[2]);
    k.extentsKm = p.extents / 1000.0f;
    // Lengths are in kilometres here, so extinctions per metre grow by 1000 and a step keeps its
    // optical depth: 0.05 over 62.5 m and 50 over 0.0625 km both give 3.125. The relights use
    // metres for both.
    k.extinctions = vec2(1000.0f * p.extinctions.x, 1000.0f * p.extinctions.y);
    k.stepLength = p.extents.z / 1000.0f / float(h);
    k.lightDirection = p.lightDirection;
    // 2. The density is also sampled along the light (wrapping like the layer).
    effect->SetSamplerState(ctx, densSamplerStateResource, p.densityWrap ? wrapWrapSampler : clampClampSampler);
    effect->SetTexture(ctx, densityTextureResource, densityTexture[index]);
    effect->SetTexture(ctx, skyDepthTextureResource, skyDepthTexture[index]);
    effect->SetTexture(ctx, lightDepthTextureResource, lightDepthTexture[index]);
    effect->SetConstantBuffer(ctx, &gpuCloudConstants);
    for (Texture* t : directTargets)
        if (t)
            t->EnsureTexture3DSizeAndFormat(renderPlatform, w, l, h, RGBA_8_UNORM, true, 1, false);
    Texture* destination = directTargets[index];
    // 3.
    k.threadOffset = slice.threadOffset;
    effect->SetConstantBuffer(ctx, &gpuCloudConstants);
    effect->SetUnorderedAccessView(ctx, targetTextureResource, destination);
    // Light space sliced across the layer (its w follows a horizontal axis) is too coarse along the
    // vertical to be read at every texel: there each texel marches its own ray towards the light.
    const float* toW = &p.cloudspaceToLightspace[8];
    // These are the factors of x, y and z in the light-space w. For (0.9, 0.1, 0.3) the vertical
    // 0.3 is below 0.9, so each texel marches its own ray; for (0, 0.1, 1) the light-space depths
    // are read. A tie also reads them.
    const bool slicedAcross = std::fabs(toW[2]) < std::max(std::fabs(toW[0]), std::fabs(toW[1]));
    effect->Apply(ctx, transformComputeTechnique, slicedAcross ? "own_ray" : "light_space");
    if (slice.Dispatches() && destination)
        renderPlatform->DispatchCompute(ctx, slice.endGroup - slice.firstGroup, slice.groupsY, slice.groupsZ);
    // 4.
    effect->SetUnorderedAccessView(ctx, targetTextureResource, nullptr);
    // The next density fill writes this texture, so it must not stay bound for reading.
    effect->SetTexture(ctx, densityTextureResource, nullptr);
    effect->Unapply(ctx);
    effect->UnbindTextures(ctx);
    // 5.
    if (target && destination)
        destination->CopyToMemory(ctx, target, start, count);
}
} // namespace orvel::clouds
