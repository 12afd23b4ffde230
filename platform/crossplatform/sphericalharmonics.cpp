/*
 * Runs three compute jobs on a cube map through one effect: projecting mip 0 onto spherical
 * harmonics, filling one face's mip from the next finer one, and reading a rectangle of texels
 * back to the CPU. RestoreDeviceObjects has to come first; without a platform there is no effect
 * and each job returns without dispatching. The effect is built on first use, and the jobs share
 * it and one constant record, each setting the fields for its own pass before the dispatch.
 */
#include "platform/crossplatform/sphericalharmonics.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"
#include <algorithm>

namespace orvel::crossplatform
{
namespace
{
constexpr const char* kEffectName = "spherical_harmonics";
// Texels each of the 64 threads of a projection group walks at least: few groups keep the reductions few.
constexpr int kTexelsPerThread = 64;
// Threads of a group along each axis in the mip-copy and probe passes.
constexpr int kTile = 8;

// Rounds up so that a partly covered tile still gets a group: 16 texels in tiles of 8 need 2
// groups, 17 need 3.
int GroupsFor(int texels, int tile)
{
    return (texels + tile - 1) / tile;
}

bool IsCube(const Texture* t)
{
    return t && t->IsValid() && t->IsCubemap() && t->GetWidth() > 0;
}
} // namespace

SphericalHarmonics::~SphericalHarmonics()
{
    InvalidateDeviceObjects();
}

void SphericalHarmonics::RestoreDeviceObjects(RenderPlatform* platform)
{
    // Releasing first lets this be called again, also with another platform, without leaking the
    // effect or the probe texture. A null platform leaves the object released.
    InvalidateDeviceObjects();
    renderPlatform = platform;
    if (!platform)
        return;
    // Every record starts invalid, so a read before the first computation finds nothing to copy.
    Float4 empty[kRecordCount] = {};
    records.RestoreDeviceObjects(platform, kRecordCount, true, true, empty);
    constants.RestoreDeviceObjects(platform);
    probeTexture = platform->CreateTexture("spherical harmonics probe");
}

void SphericalHarmonics::InvalidateDeviceObjects()
{
    DeleteEffect();
    records.InvalidateDeviceObjects();
    partialSums.InvalidateDeviceObjects();
    // The count must go back to 0 with the buffer: a later computation of the same size would
    // otherwise find it matching and skip creating the buffer.
    partialCount = 0;
    constants.InvalidateDeviceObjects();
    delete probeTexture;
    probeTexture = nullptr;
    renderPlatform = nullptr;
}

void SphericalHarmonics::DeleteEffect()
{
    delete effect;
    effect = nullptr;
    effectTried = false;
}

void SphericalHarmonics::RecompileShaders()
{
    DeleteEffect();
    GetEffect();
}

Effect* SphericalHarmonics::GetEffect()
{
    if (!renderPlatform)
        return nullptr;
    // A failed build is not retried every call: it was reported once, and RecompileShaders tries again.
    if (!effect && !effectTried)
    {
        effectTried = true;
        effect = renderPlatform->CreateEffect(kEffectName);
        if (effect)
            constants.LinkToEffect(effect, "SphericalHarmonicsConstants");
    }
    return effect;
}

void SphericalHarmonics::SetBands(int n)
{
    bands = std::clamp(n, 1, kMaxBands);
}

void SphericalHarmonics::CalcSphericalHarmonics(DeviceContext& ctx, Texture* cubemap)
{
    if (!IsCube(cubemap))
        return;
    Effect* e = GetEffect();
    EffectTechnique* project = e ? e->GetTechniqueByName("project") : nullptr;
    EffectTechnique* sum = e ? e->GetTechniqueByName("sum") : nullptr;
    if (!project || !sum)
        return;
    const int size = cubemap->GetWidth();
    // A group's 64 threads take 64 texels each, 4096 per group. A 128-texel face has 16384 texels
    // and gets 4 groups, so 24 for the cube and 216 partial sums; a 32-texel face has 1024,
    // divides to 0 and is raised to 1.
    const int groupsX = std::max(1, size * size / (64 * kTexelsPerThread));
    const int groupCount = groupsX * 6;
    // Nine partial sums per group of the projection pass.
    if (partialCount != groupCount * 9)
    {
        partialCount = groupCount * 9;
        partialSums.RestoreDeviceObjects(renderPlatform, partialCount, true, false);
    }
    constants.cubeSize = size;
    constants.bands = bands;
    constants.groupsX = groupsX;
    constants.groupCount = groupCount;

    e->SetTexture(ctx, "cubeFaces", cubemap, -1, 0);
    partialSums.ApplyForWriting(ctx, e, "shPartialSums");
    e->SetConstantBuffer(ctx, &constants);
    e->Apply(ctx, project, 0);
    renderPlatform->DispatchCompute(ctx, groupsX, 1, 6);
    e->Unapply(ctx);

    // The sums were bound for writing above; after Unapply they are bound again for reading, so
    // this pass must come second.
    partialSums.Apply(ctx, e, "shPartialSums");
    records.ApplyForWriting(ctx, e, "shRecords");
    e->SetConstantBuffer(ctx, &constants);
    e->Apply(ctx, sum, 0);
    renderPlatform->DispatchCompute(ctx, 1, 1, 1);
    e->Unapply(ctx);
    e->UnbindTextures(ctx);
    records.CopyToReadBuffer(ctx);
}

bool SphericalHarmonics::CopyMip(DeviceContext& ctx, Texture* cubemap, int face, int mip, float blend)
{
    // The source needs a level below it: with 5 mips, mip 3 is the last one accepted, since 4 + 1
    // is not less than 5.
    if (!IsCube(cubemap) || face < 0 || face > 5 || mip < 0 || mip + 1 >= cubemap->GetMipCount())
        return false;
    Effect* e = GetEffect();
    EffectTechnique* copy = e ? e->GetTechniqueByName("copy_mip") : nullptr;
    if (!copy)
        return false;
    // Halves per level but never goes below 1: width 128 and mip 2 give a target of 128 >> 3 = 16
    // texels, hence 2 x 2 groups.
    const int destSize = std::max(1, cubemap->GetWidth() >> (mip + 1));
    constants.cubeSize = cubemap->GetWidth();
    constants.face = face;
    constants.mip = mip;
    constants.blend = blend;
    e->SetTexture(ctx, "sourceLevel", cubemap, face, mip);
    e->SetTexture(ctx, "previousLevel", cubemap, face, mip + 1);
    e->SetUnorderedAccessView(ctx, "targetLevel", cubemap, face, mip + 1);
    e->SetConstantBuffer(ctx, &constants);
    e->Apply(ctx, copy, 0);
    renderPlatform->DispatchCompute(ctx, GroupsFor(destSize, kTile), GroupsFor(destSize, kTile), 1);
    e->Unapply(ctx);
    e->UnbindTextures(ctx);
    return true;
}

bool SphericalHarmonics::Probe(DeviceContext& ctx, Texture* cubemap, int face, int mip, UInt2 position, UInt2 size,
                               Float4* out)
{
    if (!out || !IsCube(cubemap) || face < 0 || face > 5 || mip < 0 || mip >= cubemap->GetMipCount())
        return false;
    const uint32_t levelSize = (uint32_t)std::max(1, cubemap->GetWidth() >> mip);
    // The extent is compared with the room left after the position, as position + size could wrap
    // around in 32 bits. In a level of 32 texels, position 30 admits a size of up to 2.
    if (size.x == 0 || size.y == 0 || position.x >= levelSize || position.y >= levelSize ||
        size.x > levelSize - position.x || size.y > levelSize - position.y)
        return false;
    Effect* e = GetEffect();
    EffectTechnique* probe = e ? e->GetTechniqueByName("probe") : nullptr;
    if (!probe || !probeTexture)
        return false;
    const int w = (int)size.x, h = (int)size.y;
    probeTexture->EnsureTexture2DSizeAndFormat(renderPlatform, w, h, RGBA_32_FLOAT, true);
    if (!probeTexture->IsValid())
        return false;
    constants.face = face;
    constants.mip = mip;
    constants.probeRect[0] = (int)position.x;
    constants.probeRect[1] = (int)position.y;
    constants.probeRect[2] = w;
    constants.probeRect[3] = h;
    e->SetTexture(ctx, "sourceLevel", cubemap, face, mip);
    e->SetUnorderedAccessView(ctx, "probeTarget", probeTexture, -1, 0);
    e->SetConstantBuffer(ctx, &constants);
    e->Apply(ctx, probe, 0);
    renderPlatform->DispatchCompute(ctx, GroupsFor(w, kTile), GroupsFor(h, kTile), 1);
    e->Unapply(ctx);
    e->UnbindTextures(ctx);
    return probeTexture->CopyToMemory(ctx, out, 0, w * h);
}
} // namespace orvel::crossplatform
