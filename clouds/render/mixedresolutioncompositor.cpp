/*
 * Reduces a view's depth buffer to cube-map depth textures that the low-resolution clouds use, and
 * later gathers the drawn clouds into a finer history. DownscaleDepth finds which part of each
 * face the view covers, sizes the textures, fills the constants and dispatches one compute pass
 * over the covered texels. ResolveClouds belongs after it and after the clouds are drawn, as it
 * reads this frame's face ranges, update texture and cloud samples. State between frames lives in
 * the TwoResFramebuffer, apart from the cube matrices kept here and a frame counter per view id,
 * so the order of its swaps and range updates matters.
 */
#include "clouds/render/mixedresolutioncompositor.h"
#include "clouds/render/cloudrendermaths.h"
#include "clouds/render/tworesframebuffer.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"
#include <algorithm>
#include <cmath>
#include <map>

namespace orvel::clouds
{
using namespace orvel::crossplatform;

namespace
{
// Frame counters per view id, shared by every compositor of the library.
std::map<int, int>& FrameCounters()
{
    // A new view id starts at 0 and is advanced before use, so its first frame takes index 1. Two
    // compositors drawing the same view id advance the same counter.
    static std::map<int, int> counters;
    return counters;
}

// The sub-texel sampling offsets of the three stochastic frames.
const vec2 kJitterOffsets[3] = {vec2(0.4f, -0.3f), vec2(-0.4f, -0.3f), vec2(0.0f, 0.5f)};

// Rectangles are (left, top, right, bottom). An all-zero one is not neutral: joined with (4, 4, 8,
// 8) it gives (0, 0, 8, 8), which covers more than needed but drops nothing.
uint4 Union(const uint4& a, const uint4& b)
{
    return uint4(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.z, b.z), std::max(a.w, b.w));
}

Float4 Union(const Float4& a, const Float4& b)
{
    return Float4{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.z, b.z), std::max(a.w, b.w)};
}

// Sizes a cube texture of `elements` cubes and clears it when its size or format changed.
void SizeCube(RenderPlatform* p, DeviceContext& ctx, Texture* t, int res, int elements, PixelFormat format,
              const Float4& clear)
{
    // A null texture is skipped, so callers can run over slots that may not exist.
    if (!t)
        return;
    if (t->EnsureTextureArraySizeAndFormat(p, res, res, elements, 1, format, true, false, true) && t->IsValid())
        p->ClearTexture(ctx, t, clear);
}

// The centred view-projection of a view, as the shaders read it (transposed). For ordinary depth the last row
// of the projection is negated first; that row holds only the depth offset of a perspective projection, and
// the shaders read x, y and w.
mat4 CentredViewProj(const math::Matrix4x4& view, const math::Matrix4x4& projection, bool reverseDepth)
{
    // A copy, so that the sign change stays out of the caller's view.
    math::Matrix4x4 p = projection;
    if (!reverseDepth)
        for (int i = 12; i < 16; ++i)
            p.m[i] = -p.m[i];
    mat4 out;
    out = MakeCentredViewProjMatrix(view, p).Data();
    out.transpose();
    return out;
}
} // namespace

MixedResolutionCompositor::MixedResolutionCompositor() = default;

MixedResolutionCompositor::~MixedResolutionCompositor()
{
    InvalidateDeviceObjects();
}

// The constant buffers are restored before RecompileShaders links them to the effect. Clearing the
// flag makes the next DownscaleDepth write the cube matrices into the constants again.
void MixedResolutionCompositor::RestoreDeviceObjects(RenderPlatform* platform)
{
    renderPlatform = platform;
    constants.RestoreDeviceObjects(platform);
    resolveConstants.RestoreDeviceObjects(platform);
    RecompileShaders();
    cubeMatricesReady = false;
}

// May be called repeatedly, as the destructor does after an explicit call: deleting a null effect
// does nothing. With the platform cleared, RecompileShaders creates no effect until the next
// RestoreDeviceObjects.
void MixedResolutionCompositor::InvalidateDeviceObjects()
{
    renderPlatform = nullptr;
    constants.InvalidateDeviceObjects();
    resolveConstants.InvalidateDeviceObjects();
    delete effect;
    effect = nullptr;
}

// The techniques and resource handles come from the effect and must be fetched again whenever it
// is replaced. When creation fails they keep their old values, so code has to test `effect` before
// using them.
void MixedResolutionCompositor::RecompileShaders()
{
    delete effect;
    effect = nullptr;
    if (!renderPlatform)
        return;
    effect = renderPlatform->CreateEffect("mixed_resolution", {});
    if (!effect)
        return;
    constants.LinkToEffect(effect, "MixedResolutionConstants");
    resolveConstants.LinkToEffect(effect, "CloudResolveConstants");
    minmaxTechnique = effect->GetTechniqueByName("minmax");
    stochasticTechnique = effect->GetTechniqueByName("downscale_stochastic_compute");
    stochasticMsaaTechnique = effect->GetTechniqueByName("downscale_stochastic_compute_msaa");
    twoEyesTechnique = effect->GetTechniqueByName("downscale_stochastic_two_eyes");
    twoEyesMsaaTechnique = effect->GetTechniqueByName("downscale_stochastic_two_eyes_msaa");
    directTechnique = effect->GetTechniqueByName("direct");
    resolveTechnique = effect->GetTechniqueByName("resolve");
    sourceTexture1 = effect->GetShaderResource("sourceTexture1");
    sourceTexture2 = effect->GetShaderResource("sourceTexture2");
    sourceTexture3 = effect->GetShaderResource("sourceTexture3");
    previousCombinedTexture = effect->GetShaderResource("previousCombinedTexture");
    targetTexture = effect->GetShaderResource("targetTexture");
    targetTexture2 = effect->GetShaderResource("targetTexture2");
    targetTexture3 = effect->GetShaderResource("targetTexture3");
    nextUpdateTexture = effect->GetShaderResource("nextUpdateTexture");
    updateTexture = effect->GetShaderResource("updateTexture");
    sourceDepthTexture = effect->GetShaderResource("sourceDepthTexture");
    sourceMSDepthTexture = effect->GetShaderResource("sourceMSDepthTexture");
    cloudSamples = effect->GetShaderResource("cloudSamples");
    cloudHistoryTarget = effect->GetShaderResource("cloudHistoryTarget");
}

// The order of the steps counts: ranges and the history test come first because they are needed
// even where no depth is downscaled, and the update textures are swapped before they are bound.
void MixedResolutionCompositor::DownscaleDepth(DeviceContext& ctx, Texture* depthTexture, const Viewport* viewports,
                                               const ViewStruct* view2, TwoResFramebuffer* fb, float maxDistance,
                                               float cloudThresholdDistance, float depthSamplingPixelRange,
                                               bool twoEyes, bool cubemap, bool depthAware,
                                               float cloudDepthTemporalAlpha)
{
    if (!fb)
        return;
    const ViewStruct& view = ctx.viewStruct;
    const int res = fb->GetCubemapResolution();

    // 1. The part of each cube face that the view covers.
    if (cubemap)
    {
        // A cube-map face render: the face the view looks at is covered whole, the others not at all.
        for (int f = 0; f < 6; ++f)
        {
            math::Matrix4x4 m = GetCubeMatrix(f, true, false);
            float t[4];
            for (int i = 0; i < 4; ++i)
                t[i] = m(i, 2) + m(i, 3);
            // Written so that a NaN is skipped as well. A skipped face keeps the range it had.
            if (!(t[3] > 0.0f))
                continue;
            for (int i = 0; i < 3; ++i)
                t[i] /= t[3];
            // The face's direction against the view's third axis, with a threshold in place of
            // equality so that rounding in the matrices cannot lose the face.
            float d = -(t[0] * view.view(0, 2) + t[1] * view.view(1, 2) + t[2] * view.view(2, 2));
            fb->SetCubeFrustumRange(f, d > 0.8f ? vec4(0.0f, 0.0f, 1.0f, 1.0f) : vec4(0.0f, 0.0f, 0.0f, 0.0f));
        }
    }
    else
    {
        for (int f = 0; f < 6; ++f)
        {
            Float4 r = GetFrustumRangeOnCubeFace(f, view.invViewProj.Transposed());
            // One set of cube textures serves both eyes, so the range has to hold what either of
            // them sees.
            if (twoEyes && view2)
                r = Union(r, GetFrustumRangeOnCubeFace(f, view2->invViewProj.Transposed()));
            fb->SetCubeFrustumRange(f, vec4(r.x, r.y, r.z, r.w));
        }
    }

    // 2. The view's rectangle of the depth texture. The second eye's x is read only when there are two eyes:
    // a single view passes one viewport.
    int x = 0, y = 0, w = 0, h = 0, x2 = 0;
    if (viewports)
    {
        // With two eyes, entries 1 and 2 are the eyes' viewports and entry 0 is not read, so the
        // array needs three. The second eye gives only its x: both are taken to share y, width and
        // height.
        const Viewport& v = viewports[twoEyes ? 1 : 0];
        x = v.x;
        y = v.y;
        w = v.w;
        h = v.h;
        x2 = twoEyes ? viewports[2].x : x;
    }
    else if (depthTexture)
    {
        w = depthTexture->GetWidth();
        h = depthTexture->GetLength();
    }

    // 3. Cube-map faces and empty views draw clouds without depth.
    if (cubemap || w == 0 || h == 0)
    {
        // Only the low-resolution buffers 0 and 3 are sized on this path. The update textures are
        // not swapped and the view's counter does not move, so the depth cycle stays where it was.
        if (renderPlatform && res > 0)
            for (int i : {0, 3})
                SizeCube(renderPlatform, ctx, fb->GetLowResFramebuffer(i), res, 1, fb->GetBufferFormat(),
                         Float4{0.0f, 0.0f, 0.0f, 1.0f});
        return;
    }

    // A camera that jumped since the last frame (a cut) starts the clouds' history anew; this frame's rays
    // then go through the texels' centres, as in a new view.
    if (fb->GetCloudHistoryFrames() > 0)
    {
        const vec3& last = fb->GetCloudHistoryCamera();
        const float dx = (float)view.cam_pos.x - last.x, dy = (float)view.cam_pos.y - last.y,
                    dz = (float)view.cam_pos.z - last.z;
        // Compares squares to spare the root. The negated form makes a NaN position count as a
        // cut.
        if (!(dx * dx + dy * dy + dz * dz <= kHistoryCutDistance * kHistoryCutDistance))
            fb->ResetCloudHistory();
    }

    // 4.
    if (!depthTexture || !depthTexture->IsValid())
        return;
    // Set before the resolution is tested, so the framebuffer gets the projection even when it has
    // no cube textures.
    fb->SetProjection(view.proj.Data());
    if (res == 0)
        return;

    ProfileStage downscaleStage(ctx, "DownscaleDepth");
    bool msaa;
    {
        // 5. Texture sizes.
        ProfileStage initialStage(ctx, "Initial");
        msaa = depthTexture->GetSampleCount() > 0;
        if (renderPlatform)
        {
            // Depth and update textures start at zero, cloud buffers at black with an alpha of 1.
            // A texture is cleared only when it was made anew, so the history in the others
            // survives.
            const Float4 zero{0.0f, 0.0f, 0.0f, 0.0f}, empty{0.0f, 0.0f, 0.0f, 1.0f};
            for (int i = 0; i < 2; ++i)
                SizeCube(renderPlatform, ctx, fb->GetCombinedDepthTexture(i), res, 1, fb->GetDepthFormat(), zero);
            for (int i = 0; i < 3; ++i)
                SizeCube(renderPlatform, ctx, fb->GetStochasticDepthTexture(i), res, 1, fb->GetDepthFormat(), zero);
            // Buffer 0 gets a second cube when the clouds are depth-aware, so switching that
            // option resizes and clears it.
            for (int i = 0; i < 4; ++i)
                SizeCube(renderPlatform, ctx, fb->GetLowResFramebuffer(i), res, (i == 0 && depthAware) ? 2 : 1,
                         fb->GetBufferFormat(), empty);
            for (int i = 0; i < 2; ++i)
                SizeCube(renderPlatform, ctx, fb->GetUpdateTexture(i), res, 1, RGBA_8_UNORM, zero);
        }
        // From here on update texture 0 is the one this frame writes and texture 1 the one of the
        // last frame. ResolveClouds relies on this when it reads texture 0.
        fb->SwapUpdateTextures();
    }

    // 6. The record.
    const float W = (float)depthTexture->GetWidth(), L = (float)depthTexture->GetLength();
    constants.depthToLinFadeDistParams = [&] {
        Float4 p = GetDepthToDistanceParameters(view, maxDistance);
        return vec4(p.x, p.y, p.z, p.w);
    }();
    // The first two numbers are the centre of the viewport's first texel, the last two the share
    // of the texture it spans: x = 100 and w = 500 in a width of 1000 give 0.1005 and 0.5.
    constants.viewportToTexRegionScaleBias[0] = vec4((x + 0.5f) / W, (y + 0.5f) / L, w / W, h / L);
    constants.viewportToTexRegionScaleBias[1] = vec4((x2 + 0.5f) / W, (y + 0.5f) / L, w / W, h / L);
    constants.sourceResolution = uint2((unsigned)depthTexture->GetWidth(), (unsigned)depthTexture->GetLength());
    constants.viewportSize = uint2((unsigned)w, (unsigned)h);
    const float* P = view.proj.Data();
    // P[0] and P[5] are the cotangents of the half angles across and down, so the wider of the two
    // sets the scale.
    const float halfAngle = std::max(std::atan(1.0f / P[0]), std::atan(1.0f / P[5]));
    // Twice the cube resolution halves k, and a narrower view raises it.
    const float k = (1.5757964f / (float)res) / halfAngle;
    constants.samplingRange = vec2(k * depthSamplingPixelRange, k * depthSamplingPixelRange);
    // The view's rectangle, -1 to 1, widened by the sampling range on each side: a range of 0.05
    // gives -1.05 to 1.05.
    const float e = 1.0f + 1.0f * k * depthSamplingPixelRange;
    constants.sampleExtent = vec4(-e, -e, e, e);
    const Float4 so = view.GetScaleOffset();
    constants.viewVector = vec4(so.x, so.y, so.z, so.w);
    constants.cloudDepthTemporalAlpha = cloudDepthTemporalAlpha;
    constants.scale = uint2(1, 1);
    constants.thresholdDepth = GetDepthAtDistance(cloudThresholdDistance, view.proj);
    // The floor applies to this fraction only; thresholdDepth above takes the distance as given.
    // maxDistance must not be zero.
    constants.thresholdFraction = std::max(cloudThresholdDistance, minimumThresholdDistance) / maxDistance;

    // 7.
    if (!effect)
        return;
    EffectTechnique* technique;
    const char* pass;
    Texture *s, *p1, *p2;
    {
        ProfileStage effectStage(ctx, "Effect");
        // Multisampled depth needs another texture type in the shader, so it has its own slot. The
        // unused slot is emptied, so that no depth texture from an earlier view stays bound there.
        if (msaa)
        {
            effect->SetTexture(ctx, sourceMSDepthTexture, depthTexture);
            effect->SetTexture(ctx, sourceDepthTexture, nullptr);
        }
        else
        {
            effect->SetTexture(ctx, sourceDepthTexture, depthTexture);
            effect->SetTexture(ctx, sourceMSDepthTexture, nullptr);
        }
        pass = depthAware ? (view.depthReversed ? "reverse_depth" : "forward_depth") : "no_depth";

        // 8. This view's frame in the cycle of three stochastic textures.
        int& counter = FrameCounters()[view.view_id];
        // Texture `counter` is this frame's, counter + 1 the oldest and counter + 2 the last
        // frame's. At counter 0 the last frame wrote texture 2 and the one before it texture 1.
        counter = (counter + 1) % 3;
        constants.jitterOffset = kJitterOffsets[counter];
        s = fb->GetStochasticDepthTexture(counter);
        p1 = fb->GetStochasticDepthTexture((counter + 1) % 3);
        p2 = fb->GetStochasticDepthTexture((counter + 2) % 3);
        constants.targetResolution = uint2((unsigned)s->GetWidth(), (unsigned)s->GetLength());

        // 9.
        technique = twoEyes ? (msaa ? twoEyesMsaaTechnique : twoEyesTechnique)
                            : (msaa ? stochasticMsaaTechnique : stochasticTechnique);

        // 10. Both eyes' matrices, for either depth direction.
        constants.viewProj = CentredViewProj(view.view, view.proj, view.depthReversed);
        // Without a second view the constant keeps its earlier value.
        if (view2)
            constants.viewProj2 = CentredViewProj(view2->view, view2->proj, view2->depthReversed);
    }

    // 11. Which texels of which faces to update.
    unsigned numActive = 0;
    uint2 faceGroups[6];
    FaceGroupGrid grid;
    {
        ProfileStage stochasticStage(ctx, "Stochastic");
        // These matrices depend on the face alone, so they are filled once and stay in the
        // constants until the device objects are restored.
        if (!cubeMatricesReady)
            for (int f = 0; f < 6; ++f)
                constants.cubeInvViewProj[f] = GetCubeInvViewProjMatrix(f, true, false).Data();
        for (int f = 0; f < 6; ++f)
        {
            uint4 r = fb->GetCubeIntegerFrustumRange(f);
            constants.integerFrustumRanges[f] = r;
            // Must be read before SetLastRange replaces it.
            uint4 last = fb->GetLastRange(f);
            fb->SetLastRange(f, r);
            // Texels that the view has just left are updated once more along with those it covers
            // now: (0, 0, 64, 32) after (32, 0, 96, 32) draws (0, 0, 96, 32).
            uint4 draw = Union(r, last);
            constants.drawRanges[f] = draw;
            fb->SetDrawRange(f, draw);
            // The sizes are unsigned, so an empty or inverted range has to be dropped before the
            // subtraction, which would wrap to a huge count.
            if (draw.z > draw.x && draw.w > draw.y)
            {
                // Rounded up so that the last, partly filled stretch gets a group: with 64 texels
                // to a group, a row of 100 takes 2. Each row has groups of its own.
                faceGroups[numActive] = uint2((draw.z - draw.x + kDownscaleRowGroup - 1) / kDownscaleRowGroup,
                                              draw.w - draw.y);
                // Only the face index is written here; LayOutFaceGroups keeps it and fills the
                // other three numbers from faceGroups at the same index, so both lists must grow
                // together.
                constants.activeFaces[numActive++] = uint4((unsigned)f, 0, 0, 0);
            }
        }
        cubeMatricesReady = true;
        // Two faces of 2 x 64 and 1 x 32 groups start at 0 and 128 and make a grid of 160 x 1 x 1.
        // The entries beyond the active faces, up to 8, are zeroed.
        grid = LayOutFaceGroups(constants.activeFaces, 8, numActive, faceGroups);

        // 12. The stochastic pass: one group per stretch of kDownscaleRowGroup texels of a row of each face's
        // draw range, the faces' groups one after the other. With the depth it also aggregates: this frame's
        // combined depth goes into the texture that held the one before last, and the two change places, so
        // that the last frame's is texture 1 and this frame's texture 0.
        effect->SetConstantBuffer(ctx, &constants);
        effect->SetTexture(ctx, sourceTexture1, fb->GetCombinedDepthTexture(0));
        effect->SetUnorderedAccessView(ctx, targetTexture, s);
        effect->SetUnorderedAccessView(ctx, targetTexture2, p1);
        effect->SetUnorderedAccessView(ctx, targetTexture3, p2);
        effect->SetUnorderedAccessView(ctx, nextUpdateTexture, fb->GetUpdateTexture(0));
        effect->SetUnorderedAccessView(ctx, "combinedOutput", depthAware ? fb->GetCombinedDepthTexture(1) : nullptr);
        effect->SetTexture(ctx, sourceTexture2, depthAware ? p1 : nullptr);
        effect->SetTexture(ctx, sourceTexture3, depthAware ? p2 : nullptr);
        effect->SetTexture(ctx, updateTexture, fb->GetUpdateTexture(1));
        effect->Apply(ctx, technique, pass);
        // With no face covered the grid is all zero and nothing is dispatched, but the bindings
        // are still released and the combined textures still change places.
        if (grid.total > 0)
            renderPlatform->DispatchCompute(ctx, (int)grid.groups.x, (int)grid.groups.y, (int)grid.groups.z);
        // The outputs are released so that later passes can bind the same textures for reading, as
        // ResolveClouds does with the update texture.
        effect->SetUnorderedAccessView(ctx, targetTexture, nullptr);
        effect->SetUnorderedAccessView(ctx, targetTexture2, nullptr);
        effect->SetUnorderedAccessView(ctx, targetTexture3, nullptr);
        effect->SetUnorderedAccessView(ctx, nextUpdateTexture, nullptr);
        effect->SetUnorderedAccessView(ctx, "combinedOutput", nullptr);
        effect->UnbindTextures(ctx);
        effect->Unapply(ctx);
        if (depthAware)
            fb->Swap();
    }
}

// Blends this frame's cloud samples into the history texture, each with a weight that falls as the
// history grows. Call it once per frame, after DownscaleDepth and the drawing of the clouds.
void MixedResolutionCompositor::ResolveClouds(DeviceContext& ctx, TwoResFramebuffer* fb, bool edgePass)
{
    if (!fb)
        return;
    const int res = fb->GetCubemapResolution();
    Texture* samples = fb->GetLowResFramebuffer(0);
    if (!fb->GetTemporalAccumulation() || !effect || !resolveTechnique || !renderPlatform || res <= 0 || !samples ||
        !samples->IsValid())
    {
        // A frame that cannot be resolved would leave a gap, so the history is dropped and the
        // next resolved frame starts it anew.
        fb->ResetCloudHistory();
        return;
    }
    ProfileStage stage(ctx, "ResolveClouds");
    const int S = fb->GetCloudHistoryScale();
    fb->CreateCloudHistoryTexture();
    Texture* history = fb->GetCloudHistoryTexture();
    // A texture that was just made or resized holds no usable history. The reset must come before
    // the frame count is read below, so that resetHistory and the sample weight see zero frames.
    if (history->EnsureTextureArraySizeAndFormat(renderPlatform, S * res, S * res, 1, 1, RGBA_16_FLOAT, true, false,
                                                 true))
        fb->ResetCloudHistory();

    CloudResolveConstants& c = resolveConstants;
    const int frames = fb->GetCloudHistoryFrames();
    c.historyScale = (unsigned)S;
    c.temporalSequence = fb->GetTemporalSequence();
    c.resetHistory = frames == 0 ? 1u : 0u;
    // A running mean over the samples a cell has had (16 / S^2 in each pass through the sequence), down to a
    // floor that keeps following change.
    // The sequence moves on once every a x a x framesPerIncrement frames (the amortization's block).
    const orvel::crossplatform::AmortizationStruct& a = fb->GetAmortizationStruct();
    // An amortization of 2 with 3 frames per increment takes 2 x 2 x 3 = 12 frames. The max keeps
    // a framesPerIncrement of 0 from making the divisor zero.
    const int perPlace = a.getAmortization() * a.getAmortization() * std::max(a.framesPerIncrement, 1);
    // The cap keeps the product within an int in a long session. The added 1 is this frame's own
    // sample and gives the first frame a weight of 1.
    const int hits = std::min(frames / perPlace, 1 << 20) * S * S / 16 + 1;
    c.sampleWeight = std::max(1.0f / float(hits), kMinimumSampleWeight);
    const UInt3 as = a.scale(), ao = a.offset();
    c.amortization = uint4(as.x, as.y, ao.x, ao.y);
    // With an amortization of 1 there is no block of texels to share out over frames, so the
    // request for an edge pass is ignored.
    c.edgePass = edgePass && a.getAmortization() > 1 ? 1u : 0u;
    unsigned numFaces = 0;
    uint2 faceGroups[6];
    for (int f = 0; f < 6; ++f)
    {
        const uint4 r = fb->GetCubeIntegerFrustumRange(f);
        // The current range alone, not joined with the last one as in DownscaleDepth. The previous
        // range goes along so that the shader can tell which cells had history.
        c.resolveRanges[f] = r;
        c.historyRanges[f] = fb->GetPreviousRange(f);
        if (r.z > r.x && r.w > r.y)
        {
            faceGroups[numFaces] = uint2((r.z - r.x + kDownscaleRowGroup - 1) / kDownscaleRowGroup, r.w - r.y);
            c.resolveFaces[numFaces++] = uint4((unsigned)f, 0, 0, 0);
        }
    }
    // The same numbering as for the depth pass: faces without texels are left out and the entries
    // after the last face are zeroed.
    const FaceGroupGrid grid = LayOutFaceGroups(c.resolveFaces, 8, numFaces, faceGroups);

    effect->SetConstantBuffer(ctx, &resolveConstants);
    effect->SetTexture(ctx, cloudSamples, samples);
    // The texture that this frame's DownscaleDepth wrote, as its swap put it in slot 0.
    effect->SetTexture(ctx, updateTexture, fb->GetUpdateTexture(0));
    effect->SetUnorderedAccessView(ctx, cloudHistoryTarget, history);
    effect->Apply(ctx, resolveTechnique, "main");
    if (grid.total > 0)
        renderPlatform->DispatchCompute(ctx, (int)grid.groups.x, (int)grid.groups.y, (int)grid.groups.z);
    // Released so that the history can be bound for reading when the clouds are composited.
    effect->SetUnorderedAccessView(ctx, cloudHistoryTarget, nullptr);
    effect->UnbindTextures(ctx);
    effect->Unapply(ctx);
    const ViewStruct& view = ctx.viewStruct;
    // Comes last, once the frame count and the previous ranges have been used. It hands over the
    // camera position, against which DownscaleDepth tests the next frame for a cut.
    fb->CompleteCloudHistoryFrame(vec3((float)view.cam_pos.x, (float)view.cam_pos.y, (float)view.cam_pos.z));
}
} // namespace orvel::clouds
