/*
 * Draws the flat ground with one effect and one constant block, and keeps a grid of heights that
 * the drawing here does not read. Device objects must be restored before anything is drawn; the
 * lighting and shadow setters only store values, which Render copies into the block each frame.
 * With a valid cloud shadow, Render first draws a diffuse light texture from it and then uses both
 * in the ground pass. Invalidating also forgets the borrowed shadow texture, so it has to be set
 * again after each restore.
 */
#include "platform/terrain/baseterrainrenderer.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/devicecontext.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/sky/baseskyinterface.h"
#include <algorithm>
#include <cstring>
#include <new>

namespace orvel::terrain
{
namespace
{
constexpr const char* kEffectName = "terrain";
// A dry, grassy ground.

void Store(float (&out)[4], const math::Vector3& v, float w = 0.0f)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
    out[3] = w;
}
} // namespace

HeightMap::HeightMap(base::MemoryInterface* memory) : heights(base::MemoryInterfaceAllocator<float>(memory))
{
    // If this allocation fails, width and length stay 0: every read then gives 0 and every write
    // is ignored.
    SetSize(kDefaultSamples, kDefaultSamples, kDefaultSpacingMetres);
}

bool HeightMap::SetSize(int w, int l, float spacingMetres)
{
    // The negated test also refuses a NaN spacing, and the upper bound an infinite one. The
    // product is taken in 64 bits because 50000 x 50000 would overflow an int; 16384 x 16384 is
    // exactly kMaxSamples and passes.
    if (w <= 0 || l <= 0 || !(spacingMetres > 0.0f) || spacingMetres > 1e30f || (long long)w * l > kMaxSamples)
    {
        ORVEL_WARN("Height map size " << w << " x " << l << " with spacing " << spacingMetres
                                      << " m is not valid; the map is unchanged");
        return false;
    }
    try
    {
        // The new grid gets the allocator of the old one, since swapping vectors with unequal
        // allocators is undefined unless the allocator propagates on swap. The sizes are set only
        // after the swap, so they always match the storage.
        std::vector<float, base::MemoryInterfaceAllocator<float>> grid((size_t)w * (size_t)l, 0.0f,
                                                                       heights.get_allocator());
        heights.swap(grid);
    }
    catch (const std::exception&)
    {
        ORVEL_WARN("Height map of " << w << " x " << l << " samples cannot be allocated; the map is unchanged");
        return false;
    }
    width = w;
    length = l;
    spacing = spacingMetres;
    return true;
}

float HeightMap::GetHeight(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width || y >= length)
        return 0.0f;
    // Row-major: in the default grid, sample (3, 2) is at 2 * 201 + 3 = 405.
    return heights[(size_t)y * width + x];
}

void HeightMap::SetHeight(int x, int y, float metres)
{
    if (x < 0 || y < 0 || x >= width || y >= length)
        return;
    heights[(size_t)y * width + x] = metres;
}

BaseTerrainRenderer::BaseTerrainRenderer(base::MemoryInterface* memory)
    : memoryInterface(memory), heightMap(memory)
{
}

BaseTerrainRenderer::~BaseTerrainRenderer()
{
    // In a destructor this runs this class's version, not an override, so a derived class must
    // release its own device objects in its own destructor.
    InvalidateDeviceObjects();
}

void BaseTerrainRenderer::RestoreDeviceObjects(crossplatform::RenderPlatform* platform)
{
    // Must come before the assignment, because it resets renderPlatform to null. A null platform
    // therefore amounts to a plain release.
    InvalidateDeviceObjects();
    renderPlatform = platform;
    if (!platform)
        return;
    constants.RestoreDeviceObjects(platform);
    RecompileShaders();
}

void BaseTerrainRenderer::InvalidateDeviceObjects()
{
    constants.InvalidateDeviceObjects();
    delete effect;
    effect = nullptr;
    delete cloudDiffuseTexture;
    cloudDiffuseTexture = nullptr;
    // Only an alias of the texture just deleted; it would dangle if kept.
    lastCloudDiffuse = nullptr;
    // The shadow texture belongs to the cloud renderer, whose device objects go with the platform too.
    cloudShadowTexture = nullptr;
    renderPlatform = nullptr;
}

void BaseTerrainRenderer::RecompileShaders()
{
    delete effect;
    effect = nullptr;
    if (!renderPlatform)
        return;
    effect = renderPlatform->CreateEffect(kEffectName);
    // The link belongs to one effect object, so each newly created effect needs it again.
    if (effect)
        constants.LinkToEffect(effect, "TerrainConstants");
}

void BaseTerrainRenderer::SetCloudShadowTexture(crossplatform::Texture* texture, const math::Matrix4x4& worldToShadow)
{
    // The pointer is kept for later frames, so the texture must stay alive until it is replaced or
    // the device objects are invalidated.
    cloudShadowTexture = texture;
    cloudShadowMatrix = worldToShadow;
}

void BaseTerrainRenderer::SetLighting(const math::Vector3& sun, const math::Vector3& moon,
                                      const math::Vector3& ambient)
{
    sunIrradiance = sun;
    moonIrradiance = moon;
    ambientIrradiance = ambient;
}

void BaseTerrainRenderer::Render(crossplatform::DeviceContext& ctx, float exposure)
{
    if (!renderPlatform || !effect)
        return;
    crossplatform::EffectTechnique* technique = effect->GetTechniqueByName("ground");
    if (!technique)
        return;
    const crossplatform::ViewStruct& view = ctx.viewStruct;

    TerrainConstants& c = constants;
    c.invViewProj = view.invViewProj;
    c.viewProj = view.viewProj;
    c.shadowMatrix = cloudShadowMatrix;
    Store(c.cameraPosition, view.cam_pos);
    math::Vector3 sunDir(0.0f, 0.0f, 1.0f), moonDir(0.0f, 0.0f, -1.0f);
    if (skyInterface)
    {
        const sky::float4 s = skyInterface->GetDirectionToSun();
        const sky::float4 m = skyInterface->GetDirectionToMoon();
        sunDir = math::Vector3(s.x, s.y, s.z);
        moonDir = math::Vector3(m.x, m.y, m.z);
    }
    Store(c.sunDirection, sunDir);
    Store(c.moonDirection, moonDir);
    Store(c.sunIrradiance, sunIrradiance);
    Store(c.moonIrradiance, moonIrradiance);
    Store(c.ambient, ambientIrradiance);
    Store(c.lightningPosition, lightning.position, lightning.brightness);
    Store(c.lightningColour, lightning.colour);
    Store(c.groundAlbedo, groundAlbedo);
    c.exposure = exposure;
    c.maxDistance = kMaxDistanceMetres;
    const bool shadowed = cloudShadowTexture && cloudShadowTexture->IsValid();
    // Set now because the diffuse pass is handed the same constants. It is set again below from
    // that pass's result: if no diffuse texture could be drawn, the ground is drawn as if there
    // were no clouds.
    c.hasCloudShadow = shadowed ? 1 : 0;

    crossplatform::Texture* diffuse = shadowed ? RenderCloudDiffuse(ctx) : nullptr;
    lastCloudDiffuse = diffuse;
    c.hasCloudShadow = diffuse ? 1 : 0;

    // Both textures are bound or neither is. This has to follow the diffuse pass, which unbinds
    // the effect's textures when it ends.
    effect->SetTexture(ctx, "cloudShadowTexture", diffuse ? cloudShadowTexture : nullptr);
    effect->SetTexture(ctx, "cloudDiffuseTexture", diffuse);
    const crossplatform::Viewport viewport = renderPlatform->GetViewport(ctx, 0);
    c.viewport[0] = float(viewport.x);
    c.viewport[1] = float(viewport.y);
    // A viewport of zero size reaches the shader as 1, never as 0.
    c.viewport[2] = float(std::max(viewport.w, 1));
    c.viewport[3] = float(std::max(viewport.h, 1));
    // Handed over again even after a diffuse pass, as the shadow flag and the viewport may have
    // changed since.
    effect->SetConstantBuffer(ctx, &constants);
    // The strike's light is a pass of its own, drawn only while there is a strike.
    const bool strike = lightning.brightness > 0.0f;
    effect->Apply(ctx, technique,
                  view.depthReversed ? (strike ? "reversed_depth_lightning" : "reversed_depth")
                                     : (strike ? "forward_depth_lightning" : "forward_depth"));
    // The polygon round the circle of the ground: a fan of as many triangles as shaders/terrain/ground.vert
    // gives it sides (kGroundSides there).
    constexpr int kGroundSides = 64;
    renderPlatform->SetTopology(ctx, crossplatform::Topology::TRIANGLELIST);
    // 64 sides of three vertices each make 192. A different count here needs the same change in
    // the vertex shader.
    renderPlatform->Draw(ctx, 3 * kGroundSides, 0);
    effect->Unapply(ctx);
    effect->UnbindTextures(ctx);
}

// Uses the effect and the shadow texture without checking them, so the caller must have done so,
// as Render does.
crossplatform::Texture* BaseTerrainRenderer::RenderCloudDiffuse(crossplatform::DeviceContext& ctx)
{
    crossplatform::EffectTechnique* technique = effect->GetTechniqueByName("cloud_diffuse");
    const int w = cloudShadowTexture->GetWidth(), h = cloudShadowTexture->GetLength();
    if (!technique || w <= 0 || h <= 0)
        return nullptr;
    if (!cloudDiffuseTexture)
        cloudDiffuseTexture = renderPlatform->CreateTexture("terrain: cloud diffuse light");
    if (!cloudDiffuseTexture)
        return nullptr;
    // Done on each call so that the target follows a shadow texture that changes size, one texel
    // for one texel.
    cloudDiffuseTexture->EnsureTexture2DSizeAndFormat(renderPlatform, w, h, crossplatform::RGBA_16_FLOAT, false, true);
    if (!cloudDiffuseTexture->IsValid())
        return nullptr;
    effect->SetTexture(ctx, "cloudShadowTexture", cloudShadowTexture);
    effect->SetConstantBuffer(ctx, &constants);
    cloudDiffuseTexture->ActivateRenderTarget(ctx);
    effect->Apply(ctx, technique, 0);
    renderPlatform->DrawQuad(ctx);
    effect->Unapply(ctx);
    cloudDiffuseTexture->DeactivateRenderTarget(ctx);
    // Leaves no input bound: the ground pass sets its own textures next.
    effect->UnbindTextures(ctx);
    return cloudDiffuseTexture;
}

void BaseTerrainRenderer::RenderTextures(crossplatform::DeviceContext& ctx)
{
    if (!renderPlatform)
        return;
    const crossplatform::Viewport vp = renderPlatform->GetViewport(ctx);
    // A 1920 x 1080 viewport gives a panel of 270 pixels with its top at 810. A side under 4
    // pixels gives 0, and nothing is drawn.
    const int size = std::min(vp.w, vp.h) / 4;
    if (size <= 0)
        return;
    renderPlatform->DrawTexture(ctx, 0, vp.h - size, size, size, cloudShadowTexture, 1.0f, false, 1.0f, true);
}
} // namespace orvel::terrain
