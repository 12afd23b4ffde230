/*
 * Fills two lookup textures with a pair of compute passes, the second reading what the first
 * wrote, and binds the results with their constant record to other effects. RestoreDeviceObjects
 * has to run before Update can build, because it creates the textures and loads the effect. The
 * built flag and the stored parameters together decide whether Update has work to do, and
 * reloading the shaders or releasing the device objects clears the flag.
 */
#include "platform/sky/atmospheretables.h"

#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"

namespace orvel::sky
{
using namespace orvel::crossplatform;

AtmosphereTables::~AtmosphereTables()
{
    InvalidateDeviceObjects();
}

void AtmosphereTables::EnsureEffectIsBuilt(RenderPlatform* platform)
{
    if (platform)
        platform->EnsureEffectIsBuilt("atmosphere_tables");
}

void AtmosphereTables::RestoreDeviceObjects(RenderPlatform* platform)
{
    // Releasing first lets this be called again without leaking; a null platform then leaves the
    // object empty.
    InvalidateDeviceObjects();
    renderPlatform = platform;
    if (!platform)
        return;
    transmittance = platform->CreateTexture("Sky: transmittance table");
    multipleScattering = platform->CreateTexture("Sky: multiple scattering table");
    constants.RestoreDeviceObjects(platform);
    RecompileShaders();
}

void AtmosphereTables::InvalidateDeviceObjects()
{
    delete effect;
    effect = nullptr;
    delete transmittance;
    transmittance = nullptr;
    delete multipleScattering;
    multipleScattering = nullptr;
    constants.InvalidateDeviceObjects();
    renderPlatform = nullptr;
    // buildCount is not reset, so a caller comparing counts still notices the rebuild after a
    // device loss.
    built = false;
}

void AtmosphereTables::RecompileShaders()
{
    delete effect;
    effect = nullptr;
    built = false;
    if (!renderPlatform)
        return;
    effect = renderPlatform->CreateEffect("atmosphere_tables");
    if (effect)
        constants.LinkToEffect(effect, "AtmosphereConstants");
}

bool AtmosphereTables::Update(DeviceContext& ctx, const AtmosphereParameters& p)
{
    if (built && p == parameters)
        return false;
    // These early returns touch neither parameters nor built, so the next call tries again.
    if (!renderPlatform || !effect || !transmittance || !multipleScattering)
        return false;
    EffectTechnique* tTechnique = effect->GetTechniqueByName("transmittance");
    EffectTechnique* msTechnique = effect->GetTechniqueByName("multiple_scattering");
    if (!tTechnique || !msTechnique)
        return false;
    parameters = p;
    constants.GetRecord() = MakeAtmosphereConstants(p);
    transmittance->EnsureTexture2DSizeAndFormat(renderPlatform, AtmosphereTableSizes::kTransmittanceWidth,
                                                AtmosphereTableSizes::kTransmittanceHeight, RGBA_32_FLOAT, true);
    multipleScattering->EnsureTexture2DSizeAndFormat(renderPlatform, AtmosphereTableSizes::kMultipleScatteringSize,
                                                     AtmosphereTableSizes::kMultipleScatteringSize, RGBA_32_FLOAT, true);
    effect->SetConstantBuffer(ctx, &constants);
    effect->SetUnorderedAccessView(ctx, "outputTexture", transmittance);
    effect->Apply(ctx, tTechnique, 0);
    // Rounding up covers a size that is not a multiple of 8; 256 x 64 gives 32 x 8 groups.
    renderPlatform->DispatchCompute(ctx, (AtmosphereTableSizes::kTransmittanceWidth + 7) / 8,
                                    (AtmosphereTableSizes::kTransmittanceHeight + 7) / 8, 1);
    effect->Unapply(ctx);
    // The output slot moves to the second table before transmittance is bound as input, so that
    // texture is not written and read in the same pass.
    effect->SetUnorderedAccessView(ctx, "outputTexture", multipleScattering);
    effect->SetTexture(ctx, "transmittanceTable", transmittance);
    effect->Apply(ctx, msTechnique, 0);
    renderPlatform->DispatchCompute(ctx, (AtmosphereTableSizes::kMultipleScatteringSize + 7) / 8,
                                    (AtmosphereTableSizes::kMultipleScatteringSize + 7) / 8, 1);
    effect->Unapply(ctx);
    effect->UnbindTextures(ctx);
    built = true;
    ++buildCount;
    return true;
}

void AtmosphereTables::Apply(DeviceContext& ctx, Effect* target)
{
    if (!target)
        return;
    // Linked on each call because the target can differ between calls. Whether the tables have
    // been built is not checked here; callers ask IsBuilt.
    constants.LinkToEffect(target, "AtmosphereConstants");
    target->SetConstantBuffer(ctx, &constants);
    target->SetTexture(ctx, "transmittanceTable", transmittance);
    target->SetTexture(ctx, "multipleScatteringTable", multipleScattering);
}
} // namespace orvel::sky
