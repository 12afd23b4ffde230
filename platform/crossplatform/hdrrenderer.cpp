/*
 * Draws a frame through an optional glow stage and then a tone curve, with one program per display
 * encoding and glow switch. Render and RenderInfraRed fill the shared constant record, run
 * RenderGlow when its result is needed and end in Tonemap, which draws into whatever target is
 * current. The glow textures live in a small cache by frame size, and three plain pointers name
 * the set in use. The platform pointer is the switch for all of it: set by RestoreDeviceObjects
 * and null after InvalidateDeviceObjects, when the drawing calls return at once.
 */
#include "platform/crossplatform/hdrrenderer.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/renderplatform.h"
#include <algorithm>
#include <cmath>
#include <string>

namespace orvel::crossplatform
{
namespace
{
constexpr const char* kEffectName = "hdr_tonemap";

// 0 linear, 1 sRGB, 2 power of gamma.
int Encoding(float gamma)
{
    // The negated comparison catches NaN as well as zero and negative values; infinity needs the
    // second test.
    if (!(gamma > 0.0f) || !std::isfinite(gamma))
    {
        // The flag is shared by all renderers, so a bad setting does not fill the log frame after
        // frame.
        static bool warned = false;
        if (!warned)
            ORVEL_WARN("HDR gamma " << gamma << " is not a positive number; writing linear values");
        warned = true;
        return 0;
    }
    // The tolerance absorbs rounding in a value that was computed or parsed: 0.44005 gives 1,
    // while 0.441 gives 2.
    if (std::fabs(gamma - HdrRenderer::kSrgbGamma) < 1e-4f)
        return 1;
    if (gamma == 1.0f)
        return 0;
    return 2;
}
} // namespace

HdrRenderer::HdrRenderer() = default;

HdrRenderer::~HdrRenderer()
{
    InvalidateDeviceObjects();
}

void HdrRenderer::EnsureEffectsAreBuilt(RenderPlatform* platform)
{
    // Lists 3 x 2 = 6 combinations, the same ones GetEffect can ask for; a new encoding has to be
    // added in both places.
    if (platform)
        platform->EnsureEffectIsBuilt(kEffectName, {{"ENCODING", {"0", "1", "2"}}, {"GLOW", {"0", "1"}}});
}

void HdrRenderer::RestoreDeviceObjects(RenderPlatform* platform)
{
    // The old platform's objects must go before the pointer to the new one is stored.
    InvalidateDeviceObjects();
    renderPlatform = platform;
    if (!platform)
        return;
    constants.RestoreDeviceObjects(platform);
    // A size given before there was a platform was only remembered, and gets its textures here.
    // Without one, unsized textures are made, so that the texture pointers are set from the start.
    if (bufferWidth > 0 && bufferHeight > 0)
        SetBufferSize(bufferWidth, bufferHeight);
    else
        UseGlowTextures(0, 0);
    RecompileShaders();
}

void HdrRenderer::InvalidateDeviceObjects()
{
    // The buffer size and the glow and blur switches stay, so a later RestoreDeviceObjects brings
    // back the same setup.
    constants.InvalidateDeviceObjects();
    DeleteEffects();
    DeleteGlowTextures();
    renderPlatform = nullptr;
}

void HdrRenderer::DeleteGlowTextures()
{
    for (auto& [size, set] : glowTextures)
    {
        delete set.bright;
        delete set.blurTemp;
        delete set.blur;
    }
    glowTextures.clear();
    // These three only point into the map's sets, so they must be cleared along with it.
    brightTexture = blurTempTexture = blurTexture = nullptr;
}

void HdrRenderer::UseGlowTextures(int w, int h)
{
    if (!renderPlatform)
        return;
    const std::pair<int, int> size(w, h);
    auto found = glowTextures.find(size);
    if (found == glowTextures.end())
    {
        // Room for the new size: the size used longest ago goes.
        while (glowTextures.size() >= kMaxGlowSizes)
        {
            // Example: sizes A, B, C and D were used at counts 1 to 4 and A again at 5; a fifth
            // size then removes B, whose count 2 is the lowest.
            auto oldest = glowTextures.begin();
            for (auto it = glowTextures.begin(); it != glowTextures.end(); ++it)
                if (it->second.lastUse < oldest->second.lastUse)
                    oldest = it;
            // The map owns its textures through plain pointers, so they are deleted before the
            // entry is erased. A blur pointer fetched earlier for this size ends here too.
            delete oldest->second.bright;
            delete oldest->second.blurTemp;
            delete oldest->second.blur;
            glowTextures.erase(oldest);
        }
        GlowTextures set;
        set.bright = renderPlatform->CreateTexture("HDR bright pass");
        set.blurTemp = renderPlatform->CreateTexture("HDR blur temp");
        set.blur = renderPlatform->CreateTexture("HDR blur");
        if (w > 0 && h > 0)
        {
            // Sized now, and cleared, so that the blur reads 0 until a frame of this size has been rendered.
            const int qw = std::max(1, w / 4), qh = std::max(1, h / 4);
            for (Texture* t : {set.bright, set.blurTemp, set.blur})
                if (t && t->EnsureTexture2DSizeAndFormat(renderPlatform, qw, qh, RGBA_16_FLOAT, false, true))
                    renderPlatform->ClearTexture(renderPlatform->GetImmediateContext(), t, Float4{0, 0, 0, 0});
        }
        found = glowTextures.emplace(size, set).first;
    }
    // Each use takes a higher number than the one before, for a new set and a found one alike; the
    // search for the oldest depends on it.
    found->second.lastUse = ++glowUses;
    brightTexture = found->second.bright;
    blurTempTexture = found->second.blurTemp;
    blurTexture = found->second.blur;
}

void HdrRenderer::DeleteEffects()
{
    for (auto& [key, e] : effects)
        delete e;
    effects.clear();
}

void HdrRenderer::RecompileShaders()
{
    DeleteEffects();
    // The linear, glow-free effect serves the bright pass and the blur of every frame: build it now.
    GetEffect(0, false);
}

Effect* HdrRenderer::GetEffect(int encoding, bool withGlow)
{
    if (!renderPlatform)
        return nullptr;
    // Encoding 1 with glow gives key 3; the six combinations fill keys 0 to 5 without overlap.
    const int key = encoding * 2 + (withGlow ? 1 : 0);
    auto it = effects.find(key);
    if (it != effects.end())
        return it->second;
    Effect* e = renderPlatform->CreateEffect(
        kEffectName, {{"ENCODING", std::to_string(encoding)}, {"GLOW", withGlow ? "1" : "0"}});
    // A failed build is remembered as null, so that it is reported once and not retried every frame.
    effects[key] = e;
    // All the programs share the one constant record, so each has to be linked to it when it is
    // built.
    if (e)
        constants.LinkToEffect(e, "HdrConstants");
    return e;
}

void HdrRenderer::SetBufferSize(int w, int h)
{
    // Negative sizes count as 0, which means no size set: later frames then go by their own size
    // in EnsureGlowTextures.
    bufferWidth = std::max(w, 0);
    bufferHeight = std::max(h, 0);
    if (!renderPlatform || bufferWidth == 0 || bufferHeight == 0)
        return;
    UseGlowTextures(bufferWidth, bufferHeight);
}

void HdrRenderer::EnsureGlowTextures(Texture* source)
{
    if (bufferWidth > 0 && bufferHeight > 0)
        return;
    // No size set: follow the frame's own size.
    UseGlowTextures(source->GetWidth(), source->GetLength());
}

// Fills the blur texture of the current size in three draws: bright pass, blur across, blur down.
// The "exact" pass serves a frame just four times the glow size each way: 1920 x 1080 fits 480 x
// 270, but 1922 / 4 is also 480 and 4 x 480 is not 1922, so that frame takes "scaled". If the
// effect or a technique is missing, the blur texture keeps its old content.
void HdrRenderer::RenderGlow(DeviceContext& ctx, Texture* texture)
{
    Effect* effect = GetEffect(0, false);
    EffectTechnique* brightPass = effect ? effect->GetTechniqueByName("bright_pass") : nullptr;
    EffectTechnique* blur = effect ? effect->GetTechniqueByName("blur") : nullptr;
    if (!brightPass || !blur)
        return;
    EnsureGlowTextures(texture);
    constants.glowSize[0] = brightTexture->GetWidth();
    constants.glowSize[1] = brightTexture->GetLength();

    // Bright pass: the average of each block's values above 1 after exposure.
    const bool exactBlocks = texture->GetWidth() == 4 * brightTexture->GetWidth() &&
                             texture->GetLength() == 4 * brightTexture->GetLength();
    effect->SetTexture(ctx, "hdrTexture", texture);
    brightTexture->ActivateRenderTarget(ctx);
    effect->SetConstantBuffer(ctx, &constants);
    effect->Apply(ctx, brightPass, exactBlocks ? "exact" : "scaled");
    renderPlatform->DrawQuad(ctx);
    effect->Unapply(ctx);
    brightTexture->DeactivateRenderTarget(ctx);

    // A separable blur: across into the temporary texture, then down into the blur texture.
    struct Step
    {
        Texture* source;
        Texture* target;
        float dx, dy;
    };
    // The order matters: the second step reads what the first one wrote to the temporary texture.
    const Step steps[] = {{brightTexture, blurTempTexture, 1.0f, 0.0f}, {blurTempTexture, blurTexture, 0.0f, 1.0f}};
    for (const Step& s : steps)
    {
        constants.blurDirection[0] = s.dx;
        constants.blurDirection[1] = s.dy;
        effect->SetTexture(ctx, "glowTexture", s.source);
        s.target->ActivateRenderTarget(ctx);
        // The direction has changed since the last draw, so the record is set again before Apply.
        effect->SetConstantBuffer(ctx, &constants);
        effect->Apply(ctx, blur, 0);
        renderPlatform->DrawQuad(ctx);
        effect->Unapply(ctx);
        s.target->DeactivateRenderTarget(ctx);
    }
    // The glow textures become render targets again next frame and must not still be bound for
    // reading then.
    effect->UnbindTextures(ctx);
}

// The last stage of both render paths: picks the program by encoding and glow, and the technique
// by infraRed. The caller has filled the constants, and nothing is drawn if the technique is
// missing.
void HdrRenderer::Tonemap(DeviceContext& ctx, Texture* texture, float gamma, bool infraRed)
{
    // Infra-red has no glow.
    Effect* effect = GetEffect(Encoding(gamma), glow && !infraRed);
    EffectTechnique* technique = effect ? effect->GetTechniqueByName(infraRed ? "infra_red" : "tonemap") : nullptr;
    if (!technique)
        return;
    // A frame of the viewport's own size is read texel for texel; any other is scaled over the viewport.
    const Viewport vp = renderPlatform->GetViewport(ctx);
    const bool exact = vp.w == texture->GetWidth() && vp.h == texture->GetLength();
    effect->SetTexture(ctx, "hdrTexture", texture);
    // Bound whether or not the chosen program adds the glow.
    effect->SetTexture(ctx, "glowTexture", blurTexture);
    effect->SetConstantBuffer(ctx, &constants);
    effect->Apply(ctx, technique, exact ? "exact" : "scaled");
    renderPlatform->DrawQuad(ctx);
    effect->Unapply(ctx);
    effect->UnbindTextures(ctx);
}

void HdrRenderer::Render(DeviceContext& ctx, Texture* texture, float exposure, float gamma)
{
    if (!renderPlatform || !texture || !texture->IsValid())
        return;
    constants.exposure = exposure;
    constants.gamma = gamma;
    constants.glowStrength = kGlowStrength;
    // The glow needs a fresh blur even when nobody else wants one, so either switch is enough.
    if (glow || blurWanted)
        RenderGlow(ctx, texture);
    Tonemap(ctx, texture, gamma, false);
}

void HdrRenderer::RenderInfraRed(DeviceContext& ctx, Texture* texture, const math::Vector3& factors, float exposure,
                                 float gamma)
{
    if (!renderPlatform || !texture || !texture->IsValid())
        return;
    // The same record as in Render, so the shared fields are written again for this draw and do
    // not carry over from the last one.
    constants.exposure = exposure;
    constants.gamma = gamma;
    constants.glowStrength = kGlowStrength;
    constants.infraRedFactors[0] = factors.x;
    constants.infraRedFactors[1] = factors.y;
    constants.infraRedFactors[2] = factors.z;
    // Infra-red adds no glow: the blur only for those who read it.
    if (blurWanted)
        RenderGlow(ctx, texture);
    Tonemap(ctx, texture, gamma, true);
}

void HdrRenderer::RenderDebug(DeviceContext& ctx, int x, int y, int w, int h)
{
    if (!renderPlatform)
        return;
    // Half the rectangle each way keeps the panels in the frame's proportions.
    const int pw = w / 2, ph = h / 2;
    // Integer halving turns a side of 1 into 0, which leaves nothing to draw.
    if (pw <= 0 || ph <= 0)
        return;
    renderPlatform->DrawTexture(ctx, x, y, pw, ph, brightTexture, 1.0f, false, 1.0f, true);
    renderPlatform->DrawTexture(ctx, x + pw, y, pw, ph, blurTexture, 1.0f, false, 1.0f, true);
}
} // namespace orvel::crossplatform
