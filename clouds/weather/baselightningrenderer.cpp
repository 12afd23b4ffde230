/*
 * Turns a strike's properties into a bolt through compute passes that write vertex records and
 * draws that read them back. Render fetches the properties from the keyframer, using the sky's
 * time and the real time left by PreRenderUpdate, and hands them to RenderProperties, which
 * rebuilds the effect if asked, fills both constant records, generates the levels and then draws
 * them. The records are members edited in place between passes, so a changed value has to be
 * followed by SetConstantBuffer before the pass that needs it. RestoreDeviceObjects comes first,
 * since nothing is built or drawn without a platform.
 */
#include "clouds/weather/baselightningrenderer.h"

#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/devicecontext.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"
#include "platform/sky/baseskyinterface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

using namespace orvel::crossplatform;

namespace orvel::clouds
{
namespace
{
vec4 ToVec4(const Float4& f)
{
    return vec4(f.x, f.y, f.z, f.w);
}

// numBranches^level, in double precision and truncated.
int Power(int base, int exponent)
{
    return static_cast<int>(std::pow(static_cast<double>(base), static_cast<double>(exponent)));
}
} // namespace

// The sky interface is borrowed: nothing here deletes it, so it must outlive the renderer.
BaseLightningRenderer::BaseLightningRenderer(orvel::sky::BaseSkyInterface* sky) : skyInterface(sky) {}

BaseLightningRenderer::~BaseLightningRenderer()
{
    InvalidateDeviceObjects();
}

// Branch levels are sized for maxBranches rather than the storm's own count, so a change of storm
// needs no new buffers. Level 1 holds 12 x 33 = 396 records, level 4 holds 20736 x 33 = 684288.
int BaseLightningRenderer::GetVertexBufferSize(int level)
{
    return level <= 0 ? kMainChannelRecords : Power(maxBranches, level) * kBranchVertices;
}

void BaseLightningRenderer::RestoreDeviceObjects(RenderPlatform* platform)
{
    renderPlatform = platform;
    if (!platform)
        return;
    // Deleting the old texture first lets this be called again without an InvalidateDeviceObjects
    // in between. The new texture gets its size and contents in Recompile.
    delete randomTexture;
    randomTexture = platform->CreateTexture("Lightning");
    for (int i = 0; i < maxLevels; ++i)
        vertexBuffers[i].RestoreDeviceObjects(platform, GetVertexBufferSize(i), true, true, nullptr);
    lightningConstants.RestoreDeviceObjects(platform);
    lightningPerViewConstants.RestoreDeviceObjects(platform);
    lightningProperties = LightningProperties();
    RecompileShaders();
}

// The pointers are nulled after the delete, so a second call, such as the destructor's after an
// explicit one, deletes nothing twice.
void BaseLightningRenderer::InvalidateDeviceObjects()
{
    delete randomTexture;
    randomTexture = nullptr;
    delete effect;
    effect = nullptr;
    lightningConstants.InvalidateDeviceObjects();
    lightningPerViewConstants.InvalidateDeviceObjects();
    for (auto& buffer : vertexBuffers)
        buffer.InvalidateDeviceObjects();
}

void BaseLightningRenderer::EnsureEffectsAreBuilt(RenderPlatform* platform)
{
    if (!platform)
        return;
    platform->EnsureEffectIsBuilt("lightning", {});
}

void BaseLightningRenderer::RecompileShaders()
{
    delete effect;
    effect = nullptr;
    // The flag defers the rebuild to RenderProperties, so this may be called while no platform is
    // set.
    recompile = true;
}

// Clears the recompile flag on its last line only. If the platform is null or the effect can't be
// created, the flag stays set and the next RenderProperties tries again.
void BaseLightningRenderer::Recompile()
{
    delete effect;
    effect = nullptr;
    if (!renderPlatform)
        return;
    renderPlatform->EnsureEffectIsBuilt("lightning", {});
    effect = renderPlatform->CreateEffect("lightning", {});
    if (!effect)
        return;
    lightningConstants.LinkToEffect(effect, "LightningConstants");
    lightningPerViewConstants.LinkToEffect(effect, "LightningPerViewConstants");
    // The random texture is drawn by the effect's own "random" technique, so it is refilled after
    // each rebuild and must be ready before the fractal passes sample it.
    if (randomTexture)
    {
        randomTexture->EnsureTexture2DSizeAndFormat(renderPlatform, 16, 16, static_cast<PixelFormat>(1), false, true,
                                                    false, 1, 0, false, Float4{0.5f, 0.5f, 0.2f, 1.0f}, 1.0f, 0);
        DeviceContext ctx = renderPlatform->GetImmediateContext();
        effect->Apply(ctx, effect->GetTechniqueByName("random"), 0);
        randomTexture->ActivateRenderTarget(ctx, -1, 0);
        renderPlatform->DrawQuad(ctx);
        // The texture has to stop being a render target before the compute passes can read it.
        randomTexture->DeactivateRenderTarget(ctx);
        effect->Unapply(ctx);
    }
    recompile = false;
}

void BaseLightningRenderer::PreRenderUpdate(DeviceContext&, float rt)
{
    realTime = rt;
}

void BaseLightningRenderer::Render(DeviceContext& ctx, CloudKeyframer* keyframer, Texture* depthTexture,
                                   vec4 viewportTexCoords, const TransparencyAtmospherics& ta, float value)
{
    // Without a keyframer the last strike's properties are kept, so GetLightningIllumination goes
    // on reporting them.
    if (!keyframer)
        return;
    const float t = skyInterface ? skyInterface->GetTime() : 0.0f;
    // The keyframer gives its cloud distance in kilometres; the records and the depth parameters
    // take metres.
    RenderProperties(ctx, keyframer->GetLightningProperties(t, realTime), keyframer->GetMaxCloudDistanceKm() * 1000.0f,
                     t, depthTexture, viewportTexCoords, ta, value);
}

// Uses the effect unchecked, so it may be called only once RenderProperties has made sure there is
// one. With no depth texture, nothing is bound.
void BaseLightningRenderer::BindDepthTextures(DeviceContext& ctx, Texture* depthTexture)
{
    if (!depthTexture)
        return;
    // Single-sample textures report a sample count of 0.
    effect->SetTexture(ctx, depthTexture->GetSampleCount() > 0 ? "depthTextureMS" : "depthTexture", depthTexture);
}

const char* BaseLightningRenderer::DepthPass(const DeviceContext& ctx) const
{
    return ctx.viewStruct.depthReversed ? "reverse_depth" : "forward_depth";
}

void BaseLightningRenderer::RenderProperties(DeviceContext& ctx, const LightningProperties& properties,
                                             float maxCloudDistanceMetres, float skyTime, Texture* depthTexture,
                                             vec4 viewportTexCoords, const TransparencyAtmospherics& ta, float value)
{
    if (recompile)
        Recompile();
    // Recompile may just have failed, so the effect is tested after it and not before.
    if (!effect || !renderPlatform)
        return;
    ProfileStage stage(ctx, "LightningRenderer::Render");
    renderPlatform->StoreRenderState(ctx);
    const Viewport viewport = renderPlatform->GetViewport(ctx);
    const ViewStruct& view = ctx.viewStruct;

    LightningPerViewConstants& pv = lightningPerViewConstants;
    pv.viewProj = MakeViewProjMatrix(view.view, view.proj).Transposed().m;
    pv.cameraPosition = vec3(view.cam_pos.x, view.cam_pos.y, view.cam_pos.z);
    pv.viewportPixels = vec2(static_cast<float>(viewport.w), static_cast<float>(viewport.h));
    pv.glow = vec2(4.0f, 0.0f);
    // The shaders take the size first: a viewport given as (0, 0, 1, 1) is sent as (1, 1, 0, 0).
    pv.viewportTexCoords = vec4(viewportTexCoords.z, viewportTexCoords.w, viewportTexCoords.x, viewportTexCoords.y);
    pv.depthToDistance = ToVec4(GetDepthToDistanceParameters(view, maxCloudDistanceMetres));
    pv.maxCloudDistanceMetres = maxCloudDistanceMetres;
    pv.viewportScaleOffset = ToVec4(view.GetScaleOffset());
    pv.exposure = value;
    pv.transparencyValues = ta.reserved;
    effect->SetConstantBuffer(ctx, &lightningPerViewConstants);

    // Stored before the level test, and unclamped, so the illumination follows the strike even
    // when numLevels is 0 and no bolt is drawn.
    lightningProperties = properties;
    // Storm settings beyond what the buffers hold are limited to them.
    const int numLevels = std::clamp(properties.numLevels, 0, maxLevels);
    // At least one branch, because the count divides the parent's segments below.
    const int numBranches = std::clamp(properties.numBranches, 1, maxBranches);
    if (numLevels > 0)
    {
        const LightningProperties& L = properties;
        LightningConstants& c = lightningConstants;
        // Every frame rewrites the record, so the halvings below never accumulate.
        std::memset(static_cast<void*>(static_cast<LightningConstants*>(&c)), 0, sizeof(LightningConstants));

        // Generation.
        renderPlatform->SetTopology(ctx, Topology::TRIANGLESTRIP);
        c.colour = L.colour;
        c.branchAngle = L.branchAngle;
        c.startPos = L.strike.startPos;
        c.endPos = L.strike.endPos;
        int exponent = 7;
        c.numSegmentsExponent = exponent;
        c.thicknessMetres = L.thicknessMetres;
        c.roughness = L.roughness;
        c.motion = L.motion;
        c.numLevels = numLevels;
        c.numBranches = numBranches;
        c.randomSeed = L.seed;
        c.progress = L.progress > 1.0f ? 0.0f : L.progress;
        c.brightness = L.brightness;
        c.maxRadiance = L.maxRadiance;
        const vec3 d = L.strike.endPos - L.strike.startPos;
        c.length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        const float lifetime = L.strike.duration;
        // A strike without a duration gets phase 0 instead of a division by zero. With motion 2,
        // sky time 8 and duration 1, the phase is 2 x 8 / 1 / 16 = 1.
        c.phase = lifetime > 0.0f ? L.motion * skyTime / lifetime / 16.0f : 0.0f;
        vertexBuffers[0].ApplyForWriting(ctx, effect, "verticesRW");
        effect->SetConstantBuffer(ctx, &lightningConstants);
        effect->SetTexture(ctx, "randomTexture", randomTexture);
        effect->Apply(ctx, effect->GetTechniqueByName("initial_fractal"), 0);
        // One group writes the whole main channel; the branch passes below use one group per
        // branch.
        renderPlatform->DispatchCompute(ctx, 1, 1, 1);
        effect->Unapply(ctx);
        effect->UnbindTextures(ctx);

        // Levels must be generated in order, since each pass reads the buffer that the pass before
        // it wrote.
        for (int i = 1; i < numLevels; ++i)
        {
            const int groups = Power(numBranches, i);
            // Worked out before exponent is replaced, because it counts the parent's segments.
            // With 4 branches the interval is 128 / 4 = 32 on the main channel, then 32 / 4 = 8 on
            // the branches.
            c.branchInterval = std::max(1, (1 << exponent) / numBranches);
            exponent = 5;
            c.numSegmentsExponent = exponent;
            // Length and roughness carry over from pass to pass: a strike of 1000 metres gives
            // branches of 500, then 250.
            c.length *= 0.5f;
            c.roughness *= 0.5f;
            c.randomSeed += 1;
            c.level = i;
            c.branchesPerParentLevel = Power(numBranches, i - 1);
            c.numBranches = numBranches;
            effect->SetTexture(ctx, "randomTexture", randomTexture);
            effect->SetConstantBuffer(ctx, &lightningPerViewConstants);
            effect->SetConstantBuffer(ctx, &lightningConstants);
            vertexBuffers[i - 1].Apply(ctx, effect, "vertices");
            vertexBuffers[i].ApplyForWriting(ctx, effect, "verticesRW");
            effect->Apply(ctx, effect->GetTechniqueByName("branch_fractal"), 0);
            renderPlatform->DispatchCompute(ctx, groups, 1, 1);
            effect->UnbindTextures(ctx);
            effect->Unapply(ctx);
        }
        if (numLevels > 1)
            effect->UnbindTextures(ctx);

        // The main channel.
        BindDepthTextures(ctx, depthTexture);
        effect->SetTexture(ctx, "cloudDepthTexture", ta.cloudDepthTexture);
        EffectTechnique* thick = effect->GetTechniqueByName("lightning_thick");
        renderPlatform->SetTopology(ctx, Topology::TRIANGLESTRIP);
        // The generation loop leaves 5 here when there are branches, so the main channel's value
        // is put back before its draw.
        c.numSegmentsExponent = 7;
        effect->SetConstantBuffer(ctx, &lightningConstants);
        pv.minPixelWidth = L.minPixelWidth;
        effect->SetConstantBuffer(ctx, &lightningPerViewConstants);
        vertexBuffers[0].Apply(ctx, effect, "vertices");
        effect->Apply(ctx, thick, DepthPass(ctx));
        // 256 is twice the main channel's 128 segments, as a triangle strip takes its vertices in
        // pairs along the channel.
        renderPlatform->Draw(ctx, 256, 0);
        effect->Unapply(ctx);
        c.maxRadiance = L.maxRadiance;

        // The branches, a level at a time, one draw per branch.
        for (int j = 1; j < numLevels; ++j)
        {
            BindDepthTextures(ctx, depthTexture);
            EffectTechnique* thin = effect->GetTechniqueByName("lightning_thin");
            c.numSegmentsExponent = 5;
            // Halves cumulatively: a main channel of 8 metres has first branches of 4 and second
            // branches of 2.
            c.thicknessMetres *= 0.5f;
            vertexBuffers[j].Apply(ctx, effect, "vertices");
            effect->Apply(ctx, thin, DepthPass(ctx));
            effect->SetTexture(ctx, "cloudDepthTexture", ta.cloudDepthTexture);
            effect->SetConstantBuffer(ctx, &lightningPerViewConstants);
            renderPlatform->SetTopology(ctx, Topology::LINESTRIP);
            c.level = j;
            // The number of draws grows as a power of the level: 3 branches over 5 levels take 3 +
            // 9 + 27 + 81 = 120.
            const int branches = Power(numBranches, j);
            for (int k = 0; k < branches; ++k)
            {
                // The draw itself starts at vertex 0, so the record tells the shader where the
                // branch begins: branch 2 starts at record 66. The record must therefore be set
                // again before each draw.
                c.firstVertex = kBranchVertices * k;
                effect->SetConstantBuffer(ctx, &lightningConstants);
                renderPlatform->Draw(ctx, kBranchVertices, 0);
            }
            effect->UnbindTextures(ctx);
            effect->Unapply(ctx);
        }
    }
    // Pairs with StoreRenderState above; a return added between the two would leave the caller
    // with the bolt's state.
    renderPlatform->RestoreRenderState(ctx);
}

void BaseLightningRenderer::RenderOverlay(DeviceContext& ctx, CloudKeyframer::Storm* storm)
{
    if (!storm || !renderPlatform)
        return;
    const float normal[3] = {0.0f, 0.0f, 1.0f};
    const float startColour[4] = {0.5f, 1.0f, 0.5f, 0.2f};
    const float endColour[4] = {1.0f, 0.5f, 0.5f, 0.2f};
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    for (const auto& [number, strike] : storm->strikes)
    {
        const float start[3] = {strike.startPos.x, strike.startPos.y, strike.startPos.z};
        const float end[3] = {strike.endPos.x, strike.endPos.y, strike.endPos.z};
        renderPlatform->DrawCircle(ctx, start, normal, 1000.0f, startColour, true);
        renderPlatform->DrawCircle(ctx, end, normal, 1000.0f, endColour, true);
        renderPlatform->DrawLine(ctx, start, end, startColour, 1.0f);
        // Sixteen characters hold the longest int, "-2147483648", and its terminator.
        char text[16];
        std::snprintf(text, sizeof(text), "%d", number);
        renderPlatform->PrintAt3dPos(ctx, start, text, white);
    }
    renderPlatform->DrawTexture(ctx, 25, 25, 150, 150, randomTexture, 1.0f, false, 1.0f);
}

LightningIllumination BaseLightningRenderer::GetLightningIllumination() const
{
    LightningIllumination l;
    // Metres to kilometres: a start 2500 metres up is reported as 2.5.
    l.position = lightningProperties.strike.startPos * 0.001f;
    l.brightness = lightningProperties.brightness;
    l.colour = lightningProperties.colour;
    return l;
}
} // namespace orvel::clouds
