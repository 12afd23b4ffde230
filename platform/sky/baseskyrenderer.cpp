/*
 * Turns a sky keyframer's sun, moon, atmosphere and stars into GPU tables and draws the
 * background, stars, sun and moon from them. PreRenderUpdate comes first in a frame: it ages out
 * unused views, then updates the atmosphere tables, the light table built from them and the star
 * buffer. The per-view sky view and fade textures are made on demand by Render2DFades and
 * RenderBackgroundCubemap, and a hash of their inputs decides whether they are rendered again. One
 * constants record is shared by the compute and draw steps, so each step fills its fields just
 * before it binds them. Lighting queries and colour tables are computed on the CPU and need no
 * render platform.
 */
#include "platform/sky/baseskyrenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"
#include "platform/sky/skykeyframer.h"

namespace orvel::sky
{
using namespace orvel::crossplatform;

namespace
{
constexpr double kPi = 3.14159265358979323846;
// The sun's apparent visual magnitude: a star of magnitude m gives 10^(-0.4 (m - this)) of its irradiance.
constexpr double kSunMagnitude = -26.74;
// The largest side of a fade table. Render2DFades reduces larger requests to it, while
// GetColourTable refuses them, because there the caller's buffer was sized for the numbers it
// passed.
constexpr int kMaxFadeSize = 4096;

// Folds a value's exact bits into a running hash, so the order of the inputs matters and the
// smallest change gives a new key. No tolerance is applied: 0.0 and -0.0 count as different
// inputs.
uint64_t Mix(uint64_t h, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return h ^ (bits + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
}

void Set4(float* d, float x, float y, float z, float w)
{
    d[0] = x, d[1] = y, d[2] = z, d[3] = w;
}

float SmoothStep(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// The angle passed on is that between the moon and the point opposite the sun: 0 when the two
// directions are opposed (full moon), pi when they coincide (new moon). The clamp keeps a dot
// product that rounding pushed past 1 from making acos return NaN.
double MoonFactor(const float4& sun, const float4& moon)
{
    return MoonIrradianceFactor(std::acos(std::clamp(-double(dot3(sun, moon)), -1.0, 1.0)));
}

// The moonlit sky is drawn while the sun is low or down and the moon is up and lit.
bool MoonMatters(const float4& sun, const float4& moon, double moonFactor)
{
    // The z components are sines of elevation, so this means a sun below about 5.7 degrees and a
    // moon above about -11.5 degrees.
    return sun.z < 0.1f && moon.z > -0.2f && moonFactor > 0.0;
}

bool Usable(Texture* t)
{
    return t && t->IsValid();
}
} // namespace

BaseSkyRenderer::BaseSkyRenderer(SkyKeyframer* keyframer, base::MemoryInterface* memory)
    : skyKeyframer(keyframer), memoryInterface(memory)
{
}

BaseSkyRenderer::~BaseSkyRenderer()
{
    InvalidateDeviceObjects();
}

BaseSkyRenderer& BaseSkyRenderer::operator=(const BaseSkyRenderer& other)
{
    if (this != &other)
    {
        // Only the scattering switch is copied; the keyframer, the memory interface and the device
        // objects stay this renderer's own. The keys are reset because the existing tables were
        // made with the old switch.
        multipleScattering = other.multipleScattering;
        ReloadTextures();
    }
    return *this;
}

void BaseSkyRenderer::EnsureEffectsAreBuilt(RenderPlatform* platform)
{
    if (!platform)
        return;
    platform->EnsureEffectIsBuilt("sky");
    AtmosphereTables::EnsureEffectIsBuilt(platform);
}

// Releases whatever an earlier platform left before taking the new one, so it can be called again
// at any time. A null platform leaves the renderer released. RecompileShaders comes last because
// it creates the effect through renderPlatform.
void BaseSkyRenderer::RestoreDeviceObjects(RenderPlatform* platform)
{
    InvalidateDeviceObjects();
    renderPlatform = platform;
    if (!platform)
        return;
    constants.RestoreDeviceObjects(platform);
    tables.RestoreDeviceObjects(platform);
    lightTable = platform->CreateTexture("Sky: light table");
    RecompileShaders();
}

// The view owns its five textures. Assigning a fresh ViewTables drops the deleted pointers, so
// freeing the same entry twice does no harm.
void BaseSkyRenderer::FreeView(ViewTables& v)
{
    delete v.skyView;
    delete v.moonSkyView;
    delete v.fades.loss;
    delete v.fades.inscatter;
    delete v.fades.skylight;
    v = ViewTables();
}

// Also serves as the destructor's clean-up and as the first step of RestoreDeviceObjects, so it
// has to work when nothing was created. The keyframer and the overcast callback are kept, so a
// later restore can carry on with them.
void BaseSkyRenderer::InvalidateDeviceObjects()
{
    delete effect;
    effect = nullptr;
    for (auto& [id, v] : views)
        FreeView(v);
    views.clear();
    lastViewId = -1;
    delete lightTable;
    lightTable = nullptr;
    lightTableKey = 0;
    delete backgroundTiles;
    backgroundTiles = nullptr;
    starBuffer.InvalidateDeviceObjects();
    starsUploaded = false;
    starCount = 0;
    tables.InvalidateDeviceObjects();
    constants.InvalidateDeviceObjects();
    lightingQueries.clear();
    renderPlatform = nullptr;
}

void BaseSkyRenderer::RecompileShaders()
{
    delete effect;
    effect = nullptr;
    tables.RecompileShaders();
    // Tables written by the old shaders must not survive, so the keys are cleared before the
    // platform is checked, and this happens even when there is no platform to build an effect
    // with.
    ReloadTextures();
    if (!renderPlatform)
        return;
    effect = renderPlatform->CreateEffect("sky");
    if (effect)
        constants.LinkToEffect(effect, "SkyConstants");
}

// Marks everything as out of date without freeing a texture: the next update finds a key that does
// not match and renders into the existing targets. The moonlit sky view has no key of its own and
// follows skyViewKey.
void BaseSkyRenderer::ReloadTextures()
{
    tables.ForceRebuild();
    lightTableKey = 0;
    starsUploaded = false;
    for (auto& [id, v] : views)
        v.skyViewKey = v.fadesKey = 0;
}

BaseSkyInterface* BaseSkyRenderer::GetBaseSkyInterface() const
{
    return skyKeyframer ? skyKeyframer->GetBaseSkyInterface() : nullptr;
}

void BaseSkyRenderer::SetOvercastCallback(OvercastCallback* callback)
{
    overcastCallback = callback;
    if (skyKeyframer)
        skyKeyframer->SetOvercastCallback(callback);
}

// The sky view of the view that last rendered fades or a background. Null when there has been
// none, or once that view has been dropped.
Texture* BaseSkyRenderer::GetIlluminationTexture() const
{
    auto it = views.find(lastViewId);
    return it != views.end() ? it->second.skyView : nullptr;
}

// Asking creates the view's entry if needed and counts as use, which keeps it from ageing out. The
// pointer refers to that entry, so it must not be kept past the view's removal; the textures in it
// are filled by Render2DFades.
LocalFadeTextures* BaseSkyRenderer::GetLocalFadeTextures(int viewId)
{
    return &GetView(viewId).fades;
}

// Every access through here stamps the current frame, which is what PreRenderUpdate measures a
// view's age from. Code that only wants to look at a view uses views.find instead.
BaseSkyRenderer::ViewTables& BaseSkyRenderer::GetView(int viewId)
{
    ViewTables& v = views[viewId];
    v.lastUsed = frame;
    return v;
}

AtmosphereParameters BaseSkyRenderer::CurrentAtmosphere() const
{
    AtmosphereParameters p = skyKeyframer ? skyKeyframer->GetAtmosphereParameters() : AtmosphereParameters();
    // The renderer's own switch overrides the keyframer's value, so the GPU tables and
    // GroundSkyIrradiance work from the same parameters.
    p.multipleScattering = multipleScattering;
    return p;
}

void BaseSkyRenderer::PreRenderUpdate(DeviceContext& ctx)
{
    // The frame count advances even without a platform or keyframer, so stale views are still
    // released then.
    ++frame;
    for (auto it = views.begin(); it != views.end();)
    {
        if (frame - it->second.lastUsed > kMaxViewAgeFrames)
        {
            // Cleared so that GetIlluminationTexture does not later pick up a new view that
            // happens to reuse this id.
            if (it->first == lastViewId)
                lastViewId = -1;
            FreeView(it->second);
            it = views.erase(it);
        }
        else
            ++it;
    }
    if (!renderPlatform || !skyKeyframer)
        return;
    // The order matters: the light table reads the atmosphere tables and has their build count in
    // its key, so updating it first would leave it one rebuild behind.
    tables.Update(ctx, CurrentAtmosphere());
    UpdateLightTable(ctx);
    UpdateStars(ctx);
}

// Fills the fields that depend on the sky and the camera altitude alone. The caller must have
// checked skyKeyframer. Exposure, matrices, viewport and star size are left as they were;
// SetDrawConstants sets those.
void BaseSkyRenderer::FillCommonConstants(float altitudeKm)
{
    SkyConstants& c = constants.GetRecord();
    const float t = skyKeyframer->GetTime();
    const float4 sun = skyKeyframer->GetDirectionToSun(), moon = skyKeyframer->GetDirectionToMoon();
    const float m = skyKeyframer->GetMultiplier(t);
    Set4(c.sunDirection, sun.x, sun.y, sun.z, float(kSunAngularRadiusDegrees * kPi / 180.0));
    Set4(c.moonDirection, moon.x, moon.y, moon.z, float(kMoonAngularRadiusDegrees * kPi / 180.0));
    Set4(c.sunIrradiance, m, m, m, float(MoonFactor(sun, moon)));
    // A camera below sea level, or one whose height is not finite, is treated as being at 0 km.
    c.camera[0] = std::isfinite(altitudeKm) ? std::max(altitudeKm, 0.0f) : 0.0f;
    c.camera[2] = skyKeyframer->GetMaxDistanceKm();
    c.camera[3] = skyKeyframer->GetMaxAltitudeKm();
    // Hours become radians with 24 hours to the full circle: 6 hours give pi / 2.
    c.starParams[0] = float(skyKeyframer->GetLocalSiderealTimeHours(t) * kPi / 12.0);
    c.starParams[1] = float(skyKeyframer->GetLatitudeDegrees() * kPi / 180.0);
    // The stars' visibility: 0 while the sun is at or above the horizon, 0.5 at sun.z = -0.05 and
    // 1 from -0.1 down. RenderPointStars skips its draw when this is 0.
    c.starParams[3] = SmoothStep(0.0f, 0.1f, -sun.z);
}

// Brings the view's sky view, and the moonlit one when it matters, up to date. True means the
// textures can be sampled, whether they were rendered now or reused; on false the caller must not
// rely on them.
bool BaseSkyRenderer::UpdateSkyView(DeviceContext& ctx, ViewTables& v, float altitudeKm)
{
    if (!renderPlatform || !effect || !skyKeyframer || !tables.IsBuilt())
        return false;
    EffectTechnique* technique = effect->GetTechniqueByName("sky_view");
    if (!technique)
        return false;
    FillCommonConstants(altitudeKm);
    SkyConstants& c = constants.GetRecord();
    const float4 sun = skyKeyframer->GetDirectionToSun(), moon = skyKeyframer->GetDirectionToMoon();
    const double moonFactor = c.sunIrradiance[3];
    const bool moonlit = MoonMatters(sun, moon, moonFactor);
    // Holds what the tables depend on. Only the lights' heights go in, not their azimuths, because
    // each table is rendered with its light turned into the x-z plane; a sun that moves round at
    // constant height costs no new render.
    uint64_t key = Mix(0, c.camera[0]);
    for (double x : {double(sun.z), double(moon.z), moonFactor, double(c.sunIrradiance[0]), double(tables.GetBuildCount()),
                     moonlit ? 1.0 : 0.0, double(groundAlbedo.x), double(groundAlbedo.y), double(groundAlbedo.z)})
        key = Mix(key, x);
    // The moonlit texture is required only when it will be used, so a view that has never seen a
    // moonlit sky still gets its daytime table reused.
    if (key == v.skyViewKey && Usable(v.skyView) && (!moonlit || Usable(v.moonSkyView)))
        return true;
    const int w = AtmosphereTableSizes::kSkyViewWidth, h = AtmosphereTableSizes::kSkyViewHeight;
    // Each call overwrites the table fields of the shared record and dispatches before the next
    // call changes them, so sun and moon can use the same technique one after the other.
    auto render = [&](Texture*& target, const char* name, float lightZ, float irradiance) {
        if (!target)
            target = renderPlatform->CreateTexture(name);
        target->EnsureTexture2DSizeAndFormat(renderPlatform, w, h, RGBA_32_FLOAT, true);
        const float z = std::clamp(lightZ, -1.0f, 1.0f);
        // Rebuilds a unit vector from its height alone: z = 0.6 gives (0.8, 0, 0.6). The inner max
        // guards the square root against a slightly negative value.
        Set4(c.tableLight, std::sqrt(std::max(0.0f, 1.0f - z * z)), 0.0f, z, moonlit ? 1.0f : 0.0f);
        Set4(c.tableIrradiance, irradiance, irradiance, irradiance, 0.0f);
        c.tableSize[0] = w, c.tableSize[1] = h, c.tableSize[2] = kSkyViewSamples, c.tableSize[3] = 0;
        // The ground below the horizon: the terrain's albedo, lit also by the sky's irradiance at the ground
        // for this table's light (from the atmosphere the tables are built for).
        Set4(c.terrainAlbedo, groundAlbedo.x, groundAlbedo.y, groundAlbedo.z, 0.0f);
        const double light[3] = {c.tableLight[0], 0.0, c.tableLight[2]};
        const Rgb sky = GroundSkyIrradiance(light) * double(irradiance);
        Set4(c.tableGroundIrradiance, float(sky.r), float(sky.g), float(sky.b), 0.0f);
        tables.Apply(ctx, effect);
        effect->SetConstantBuffer(ctx, &constants);
        effect->SetUnorderedAccessView(ctx, "outputTexture", target);
        effect->Apply(ctx, technique, 0);
        // One group per 8 by 8 texels, rounded up so that a partial block at the edge is still
        // written: 100 texels take 13 groups.
        renderPlatform->DispatchCompute(ctx, (w + 7) / 8, (h + 7) / 8, 1);
        effect->Unapply(ctx);
    };
    render(v.skyView, "Sky: sky view", sun.z, c.sunIrradiance[0]);
    if (moonlit)
        render(v.moonSkyView, "Sky: moonlit sky view", moon.z, float(c.sunIrradiance[0] * moonFactor));
    effect->UnbindTextures(ctx);
    // Records which tables belong to the key stored next; RenderBackgroundCubemap reads it to
    // choose its technique, also on frames when the cached tables are reused.
    v.moonDrawn = moonlit;
    v.skyViewKey = key;
    return true;
}

Rgb BaseSkyRenderer::GroundSkyIrradiance(const double lightDirection[3]) const
{
    const AtmosphereParameters p = CurrentAtmosphere();
    const Atmosphere& own = skyKeyframer->GetAtmosphere();
    // The keyframer's atmosphere can be used only when every parameter agrees with this
    // renderer's.
    if (own.GetParameters() == p)
        return own.SkyIrradiance(0.0, lightDirection, 10, 32);
    // This renderer's settings differ from the keyframer's (multiple scattering off): single scattering,
    // which needs no tables.
    return Atmosphere(p).SkyIrradiance(0.0, lightDirection, 10, 32);
}

// Renders the three fade textures for the context's view, and refreshes its sky view on the way.
// When a precondition fails it returns and leaves the textures as they were.
void BaseSkyRenderer::Render2DFades(DeviceContext& ctx, int numDistances, int numElevations)
{
    if (!renderPlatform || !effect || !skyKeyframer || !tables.IsBuilt())
        return;
    EffectTechnique* technique = effect->GetTechniqueByName("fades");
    if (!technique)
        return;
    // A count below 1 asks for the keyframer's own setting. The check after these two lines covers
    // the case where that setting is below 1 as well.
    const int nd = std::min(numDistances < 1 ? skyKeyframer->GetNumDistances() : numDistances, kMaxFadeSize);
    const int ne = std::min(numElevations < 1 ? skyKeyframer->GetNumElevations() : numElevations, kMaxFadeSize);
    if (nd < 1 || ne < 1)
        return;
    const int viewId = ctx.viewStruct.view_id;
    ViewTables& v = GetView(viewId);
    lastViewId = viewId;
    const float altitude = ctx.viewStruct.cam_pos.z / 1000.0f;
    // The result is ignored because the fades do not read the sky view. The constants are filled
    // again afterwards, since this call may return before it has filled them.
    UpdateSkyView(ctx, v, altitude);
    FillCommonConstants(altitude);
    SkyConstants& c = constants.GetRecord();
    // The moon is absent from this key because the fades carry the sun's light; the table size is
    // included because a new size needs a new render.
    uint64_t key = Mix(0, c.camera[0]);
    for (double x : {double(c.sunDirection[2]), double(c.sunIrradiance[0]), double(c.camera[2]),
                     double(tables.GetBuildCount()), double(nd), double(ne)})
        key = Mix(key, x);
    if (key == v.fadesKey && Usable(v.fades.loss) && Usable(v.fades.inscatter) && Usable(v.fades.skylight))
        return;
    // Pointers to the view's own texture slots, so that a texture created in the loop is stored in
    // the view and freed with it.
    const struct
    {
        Texture** texture;
        const char* name;
        const char* variable;
    } outputs[] = {{&v.fades.loss, "Sky: loss", "lossOutput"},
                   {&v.fades.inscatter, "Sky: inscatter", "inscatterOutput"},
                   {&v.fades.skylight, "Sky: skylight", "skylightOutput"}};
    for (const auto& o : outputs)
    {
        if (!*o.texture)
            *o.texture = renderPlatform->CreateTexture(o.name);
        (*o.texture)->EnsureTexture2DSizeAndFormat(renderPlatform, nd, ne, RGBA_32_FLOAT, true);
        effect->SetUnorderedAccessView(ctx, o.variable, *o.texture);
    }
    c.tableSize[0] = nd, c.tableSize[1] = ne, c.tableSize[2] = 0, c.tableSize[3] = 0;
    tables.Apply(ctx, effect);
    effect->SetConstantBuffer(ctx, &constants);
    effect->Apply(ctx, technique, 0);
    // Groups are counted over elevations only, one per eight rows, so each group has to fill its
    // rows over all distances: 100 elevations take 13 groups whatever the number of distances.
    renderPlatform->DispatchCompute(ctx, (ne + 7) / 8, 1, 1);
    effect->Unapply(ctx);
    effect->UnbindTextures(ctx);
    v.fadesKey = key;
}

void BaseSkyRenderer::UpdateLightTable(DeviceContext& ctx)
{
    if (!effect || !lightTable || !tables.IsBuilt())
        return;
    EffectTechnique* technique = effect->GetTechniqueByName("light_table");
    if (!technique)
        return;
    FillCommonConstants(0.0f);
    const SkyConstants& c = constants.GetRecord();
    // Starts from 1, and takes the full light directions rather than just their heights, so unlike
    // the sky view this table is rendered again when a light only changes azimuth.
    uint64_t key = 1;
    for (float x : {c.sunDirection[0], c.sunDirection[1], c.sunDirection[2], c.moonDirection[0], c.moonDirection[1],
                    c.moonDirection[2], c.sunIrradiance[0], c.sunIrradiance[3], c.camera[3]})
        key = Mix(key, x);
    key = Mix(key, double(tables.GetBuildCount()));
    if (key == lightTableKey && lightTable->IsValid())
        return;
    lightTable->EnsureTexture2DSizeAndFormat(renderPlatform, AtmosphereTableSizes::kLightTableWidth,
                                             AtmosphereTableSizes::kLightTableHeight, RGBA_32_FLOAT, true);
    tables.Apply(ctx, effect);
    effect->SetConstantBuffer(ctx, &constants);
    effect->SetUnorderedAccessView(ctx, "outputTexture", lightTable);
    effect->Apply(ctx, technique, 0);
    // One group per 8 columns and per single row. The width is divided without rounding up, so
    // kLightTableWidth has to stay a multiple of 8 for the last columns to be written.
    renderPlatform->DispatchCompute(ctx, AtmosphereTableSizes::kLightTableWidth / 8,
                                    AtmosphereTableSizes::kLightTableHeight, 1);
    effect->Unapply(ctx);
    effect->UnbindTextures(ctx);
    lightTableKey = key;
}

// Uploads the catalogue again only when its revision changes or after a reset. Callers must have
// checked renderPlatform and skyKeyframer.
void BaseSkyRenderer::UpdateStars(DeviceContext&)
{
    const Stars& stars = skyKeyframer->GetStars();
    if (starsUploaded && stars.GetRevision() == starRevision)
        return;
    // The revision is recorded before the test for an empty catalogue, so an empty one is not
    // processed again on each call; starCount = 0 then makes RenderPointStars return.
    starRevision = stars.GetRevision();
    starsUploaded = true;
    starCount = 0;
    starBuffer.InvalidateDeviceObjects();
    if (stars.GetCount() == 0)
        return;
    std::vector<StarRecord> records;
    records.reserve(stars.GetCount());
    // Angles become radians (12 hours and 180 degrees both give pi) and brightness becomes a
    // fraction of the sun's irradiance: five magnitudes are a factor of 100, and a star of
    // magnitude 0 gives about 2e-11.
    for (const Stars::Star& s : stars.GetStars())
        records.push_back(StarRecord{float(s.rightAscensionHours * kPi / 12.0), float(s.declinationDegrees * kPi / 180.0),
                                     float(std::pow(10.0, -0.4 * (double(s.magnitude) - kSunMagnitude))), 0.0f});
    starBuffer.RestoreDeviceObjects(renderPlatform, int(records.size()), false, false, records.data());
    starCount = int(records.size());
}

// Adds the draw fields to the common ones. It overwrites starParams and camera, so anything a
// caller wants to change in the record must be set after this call.
void BaseSkyRenderer::SetDrawConstants(DeviceContext& ctx, const ViewStruct& view, Texture*, const Float4& depthRect,
                                       float exposure, float starPixelSize)
{
    FillCommonConstants(view.cam_pos.z / 1000.0f);
    SkyConstants& c = constants.GetRecord();
    const math::Matrix4x4 centred = MakeCentredViewProjMatrix(view.view, view.proj);
    const math::Matrix4x4 inverse = centred.Inverse();
    std::memcpy(c.viewProj, centred.m, sizeof(c.viewProj));
    std::memcpy(c.invViewProj, inverse.m, sizeof(c.invViewProj));
    c.camera[1] = exposure;
    Set4(c.depthRect, depthRect.x, depthRect.y, depthRect.z, depthRect.w);
    const Viewport vp = renderPlatform->GetViewport(ctx, 0);
    const float p11 = std::abs(view.proj.m[5]);
    // The angle of one pixel near the view's centre, in radians. A 90 degree vertical field of
    // view has p11 = 1, so a viewport 1000 pixels high gives 2 / 1000 = 0.002. The absolute value
    // above allows for projections that flip y, and the fallback avoids dividing by zero.
    const float pixelAngle = (p11 > 0.0f && vp.h > 0) ? 2.0f / (p11 * float(vp.h)) : 1e-3f;
    Set4(c.viewport, float(vp.w), float(vp.h), pixelAngle, view.depthReversed ? 1.0f : 0.0f);
    c.starParams[2] = starPixelSize;
}

// The common last step of the draws. The effect must exist, and the constants and any textures or
// buffers special to the technique must be set already, because the bindings are cleared at the
// end.
void BaseSkyRenderer::Draw(DeviceContext& ctx, const char* name, Texture* depthTexture, Topology topology, int vertices)
{
    EffectTechnique* technique = effect->GetTechniqueByName(name);
    if (!technique || vertices <= 0)
        return;
    const bool depth = Usable(depthTexture);
    const bool msaa = depth && depthTexture->GetSampleCount() > 0;
    tables.Apply(ctx, effect);
    effect->SetConstantBuffer(ctx, &constants);
    if (depth)
        effect->SetTexture(ctx, msaa ? "depthTextureMS" : "depthTexture", depthTexture);
    effect->Apply(ctx, technique, !depth ? "no_depth" : (msaa ? "depth_msaa" : "depth"));
    // Compares the first 10 characters, the length of "background", so "background_moonlit"
    // matches too. These techniques draw a full quad and ignore the topology and the vertex count,
    // which must still be above 0.
    if (std::strncmp(name, "background", 10) == 0)
        renderPlatform->DrawQuad(ctx);
    else
    {
        renderPlatform->SetTopology(ctx, topology);
        renderPlatform->Draw(ctx, vertices, 0);
    }
    effect->Unapply(ctx);
    effect->UnbindTextures(ctx);
}

// Draws the sky behind the scene from the view's sky view tables. The tables are cached under the
// context's view id, while the altitude and matrices come from `view`.
void BaseSkyRenderer::RenderBackgroundCubemap(DeviceContext& ctx, const ViewStruct& view, Texture* depthTexture,
                                              const Float4& depthRect, float exposure)
{
    if (!renderPlatform || !effect || !skyKeyframer)
        return;
    const int viewId = ctx.viewStruct.view_id;
    ViewTables& v = GetView(viewId);
    lastViewId = viewId;
    if (!UpdateSkyView(ctx, v, view.cam_pos.z / 1000.0f))
        return;
    SetDrawConstants(ctx, view, depthTexture, depthRect, exposure, 1.0f);
    // Set here and not left to UpdateSkyView: when that reuses a cached table it does not touch
    // this field, which may then still hold the value of another view.
    constants.GetRecord().tableLight[3] = v.moonDrawn ? 1.0f : 0.0f;
    effect->SetTexture(ctx, "skyViewTexture", v.skyView);
    // Without moonlight the ordinary table fills this slot, so it is never left unbound or
    // pointing at an outdated moonlit table.
    effect->SetTexture(ctx, "moonSkyViewTexture", v.moonDrawn ? v.moonSkyView : v.skyView);
    // The moonlit sky's table is read only by the technique that adds it.
    const char* name = v.moonDrawn ? "background_moonlit" : "background";
    // In tiles where the view covers a single-sample depth texture whole: tiles the scene fills are left
    // out, and those it leaves empty are drawn without reading the depth.
    const Viewport vp = renderPlatform->GetViewport(ctx, 0);
    EffectTechnique* technique = effect->GetTechniqueByName(name);
    EffectTechnique* classify = effect->GetTechniqueByName("background_tiles");
    // The tile grid is laid over the viewport and its depth lookups assume that both cover the
    // same pixels, hence the tests for the full depth rectangle, a zero origin and equal sizes. If
    // any condition fails, the plain full-screen draw is used.
    const bool tiled = technique && classify && technique->GetPass("depth_tiles") && technique->GetPass("sky_tiles") &&
                       Usable(depthTexture) && depthTexture->GetSampleCount() <= 1 && depthRect.x == 0.0f &&
                       depthRect.y == 0.0f && depthRect.z == 1.0f && depthRect.w == 1.0f && vp.x == 0 && vp.y == 0 &&
                       vp.w == depthTexture->GetWidth() && vp.h == depthTexture->GetLength();
    if (!tiled)
    {
        Draw(ctx, name, depthTexture, Topology::TRIANGLESTRIP, 4);
        return;
    }
    // Tiles of 32 by 32 pixels, rounded up so that a partial tile at the edge counts: 1920 by 1080
    // gives 60 columns and 34 rows.
    const int columns = (vp.w + 31) / 32, rows = (vp.h + 31) / 32;
    if (!backgroundTiles)
        backgroundTiles = renderPlatform->CreateTexture("Sky: background tiles");
    backgroundTiles->EnsureTexture2DSizeAndFormat(renderPlatform, columns, rows, RGBA_8_UNORM, true);
    tables.Apply(ctx, effect);
    effect->SetConstantBuffer(ctx, &constants);
    effect->SetTexture(ctx, "depthTexture", depthTexture);
    effect->SetUnorderedAccessView(ctx, "backgroundTilesOutput", backgroundTiles);
    effect->Apply(ctx, classify, 0);
    renderPlatform->DispatchCompute(ctx, (columns + 7) / 8, (rows + 7) / 8, 1);
    effect->Unapply(ctx);
    // The tile texture must be released as an output before it is bound as an input, since it
    // cannot be written and sampled at the same time.
    effect->SetUnorderedAccessView(ctx, "backgroundTilesOutput", nullptr);
    effect->SetTexture(ctx, "backgroundTiles", backgroundTiles);
    for (const char* pass : {"depth_tiles", "sky_tiles"})
    {
        effect->Apply(ctx, technique, pass);
        renderPlatform->SetTopology(ctx, Topology::TRIANGLELIST);
        // Two triangles for every tile in both passes, 12240 vertices for 60 by 34 tiles. The CPU
        // does not know the classification, so choosing the tiles for each pass is left to the
        // shaders.
        renderPlatform->Draw(ctx, 6 * columns * rows, 0);
        effect->Unapply(ctx);
    }
    effect->UnbindTextures(ctx);
}

void BaseSkyRenderer::RenderPointStars(DeviceContext& ctx, const ViewStruct& view, Texture* depthTexture,
                                       const Float4& depthRect, float exposure, float minimumStarPixelSize)
{
    if (!renderPlatform || !effect || !skyKeyframer || !tables.IsBuilt())
        return;
    // Picks up a catalogue that changed after this frame's PreRenderUpdate; otherwise it returns
    // at once.
    UpdateStars(ctx);
    if (starCount == 0)
        return;
    // A size that is not finite becomes 1 pixel; others are held between 1 and 64.
    const float size = std::isfinite(minimumStarPixelSize) ? std::clamp(minimumStarPixelSize, 1.0f, 64.0f) : 1.0f;
    // Has to come before the daylight test, which reads the visibility that this call puts into
    // starParams[3].
    SetDrawConstants(ctx, view, depthTexture, depthRect, exposure, size);
    if (constants.GetRecord().starParams[3] <= 0.0f)
        return; // daylight hides every star
    starBuffer.Apply(ctx, effect, "starBuffer");
    Draw(ctx, "stars", depthTexture, Topology::TRIANGLELIST, 6 * starCount);
}

void BaseSkyRenderer::RenderSun(DeviceContext& ctx, const ViewStruct& view, Texture* depthTexture,
                                const Float4& depthRect, float exposure)
{
    if (!renderPlatform || !effect || !skyKeyframer || !tables.IsBuilt())
        return;
    SetDrawConstants(ctx, view, depthTexture, depthRect, exposure, 1.0f);
    Draw(ctx, "sun", depthTexture, Topology::TRIANGLESTRIP, 4);
}

void BaseSkyRenderer::RenderPlanets(DeviceContext& ctx, const ViewStruct& view, Texture* depthTexture,
                                    const Float4& depthRect, float exposure)
{
    if (!renderPlatform || !effect || !skyKeyframer || !tables.IsBuilt())
        return;
    SetDrawConstants(ctx, view, depthTexture, depthRect, exposure, 1.0f);
    Draw(ctx, "moon", depthTexture, Topology::TRIANGLESTRIP, 4);
}

void BaseSkyRenderer::RenderCelestialDisplay(DeviceContext&, float)
{
}

// Answers at once from the keyframer and keeps the latest answer for each query id. Without a
// keyframer the result carries the position alone, with valid left at 0.
LightingQueryResult BaseSkyRenderer::GetLightingQuery(int queryId, const math::Vector3& position)
{
    LightingQueryResult r;
    r.position = float4(position.x, position.y, position.z, 1.0f);
    if (!skyKeyframer)
        return r;
    const float t = skyKeyframer->GetTime();
    const float altitude = std::isfinite(position.z) ? position.z / 1000.0f : 0.0f;
    // Besides the position, the key holds the time, the sun's multiplier and the atmosphere's
    // checksum, so an edit to the sky gives a fresh answer even while time stands still.
    uint64_t key = Mix(0, position.x);
    for (double x : {double(position.y), double(position.z), double(t), double(skyKeyframer->GetMultiplier(t)),
                     double(skyKeyframer->GetAtmosphereParameters().Checksum())})
        key = Mix(key, x);
    auto it = lightingQueries.find(queryId);
    if (it != lightingQueries.end() && it->second.key == key && it->second.result.valid)
        return it->second.result;
    r.sunlight = skyKeyframer->GetSunlight(t, altitude);
    r.moonlight = skyKeyframer->GetMoonlight(t, altitude);
    r.ambient = skyKeyframer->GetAmbientColour(altitude);
    r.valid = 1;
    // Replaces the id's earlier entry. Entries are removed only by InvalidateDeviceObjects, so
    // callers should reuse ids instead of taking a new one per query.
    lightingQueries[queryId] = CachedQuery{r, key};
    return r;
}

// Computes a keyframe's fade tables on the CPU. `out` must have room for numTables * numElevations
// * numDistances * 4 floats, stored table after table. When it returns false, nothing has been
// written.
bool BaseSkyRenderer::GetColourTable(DeviceContext&, unsigned keyframeUniqueId, int numDistances, int numElevations,
                                     int numTables, float* out)
{
    if (!skyKeyframer || !out || numDistances < 1 || numElevations < 1 || numTables < 1 ||
        numDistances > kMaxFadeSize || numElevations > kMaxFadeSize || numTables > 64)
        return false;
    SkyKeyframe* k = skyKeyframer->GetKeyframeByUniqueId(keyframeUniqueId);
    if (!k)
        return false;
    AtmosphereParameters p = skyKeyframer->GetAtmosphereParameters();
    const float haze = std::isfinite(k->haze) ? std::clamp(k->haze, 0.0f, 1.0f) : 0.0f;
    // Rounds haze to steps of 1/64: 0.3 becomes 19/64 = 0.296875. The comparison with the current
    // atmosphere is exact, so this has to happen before it.
    p.haze = std::round(double(haze) * 64.0) / 64.0;
    const Atmosphere& current = skyKeyframer->GetAtmosphere();
    std::unique_ptr<Atmosphere> own;
    // Another atmosphere is built only when the keyframe's parameters differ from the current
    // one's, as its tables take time to compute. `own` keeps it alive while `a` refers to it.
    if (current.GetParameters() != p)
    {
        own = std::make_unique<Atmosphere>(p);
        own->BuildTables(8, 8, 24);
    }
    const Atmosphere& a = own ? *own : current;
    const float4 sun = skyKeyframer->GetSunDirection(k->time);
    const double sz = std::clamp(double(sun.z), -1.0, 1.0);
    // The sun is placed in the x-z plane and the paths below run in the y-z plane, so they are
    // taken at right angles to the sun's azimuth.
    const double s[3] = {std::sqrt(std::max(0.0, 1.0 - sz * sz)), 0.0, sz};
    const double m = skyKeyframer->GetMultiplier(k->time);
    const double maxDistance = skyKeyframer->GetMaxDistanceKm();
    const size_t plane = size_t(numDistances) * size_t(numElevations) * 4;
    // Only three tables have contents; clearing the whole buffer first makes any further ones read
    // as 0.
    std::fill(out, out + plane * size_t(numTables), 0.0f);
    std::vector<double> distances(numDistances);
    for (int x = 0; x < numDistances; ++x)
    {
        const double f = numDistances > 1 ? double(x) / (numDistances - 1) : 0.0;
        // Squaring packs the samples close to the camera: five distances over 100 km fall at 0,
        // 6.25, 25, 56.25 and 100 km. A single distance is 0.
        distances[x] = maxDistance * f * f;
    }
    for (int y = 0; y < numElevations; ++y)
    {
        const double v = numElevations > 1 ? double(y) / (numElevations - 1) : 0.5;
        // Rows run from straight down (v = 0) through the horizon (v = 0.5) to straight up (v =
        // 1), squared so that they crowd at the horizon: v = 0.75 is 22.5 degrees and v = 0.25 is
        // -22.5. A single row lies on the horizon.
        const double e = v >= 0.5 ? (2.0 * v - 1.0) * (2.0 * v - 1.0) * 0.5 * kPi : -(1.0 - 2.0 * v) * (1.0 - 2.0 * v) * 0.5 * kPi;
        const double dir[3] = {0.0, std::cos(e), std::sin(e)};
        // One integration per row returns the values at all its distances, so the path is not
        // walked again from the camera for each texel.
        const std::vector<PathIntegral> paths = a.IntegrateAlongPath(0.0, dir, s, distances, 3, true);
        for (int x = 0; x < numDistances; ++x)
        {
            const PathIntegral& path = paths[x];
            const size_t i = (size_t(y) * numDistances + x) * 4;
            // In the order loss, in-scatter, skylight. The last two are light and are scaled by
            // the sun's multiplier at the keyframe's time; transmittance is a fraction and is not.
            const float tables3[3][4] = {
                {float(path.transmittance.r), float(path.transmittance.g), float(path.transmittance.b),
                 float(path.transmittance.Mean())},
                {float(path.rayleighNoPhase.r * m), float(path.rayleighNoPhase.g * m), float(path.rayleighNoPhase.b * m),
                 float(path.mieNoPhase.r * m)},
                {float(path.multiple.r * m), float(path.multiple.g * m), float(path.multiple.b * m), 1.0f}};
            for (int z = 0; z < std::min(numTables, 3); ++z)
                std::memcpy(out + plane * z + i, tables3[z], sizeof(tables3[z]));
        }
    }
    return true;
}
// Shows a view's fade textures on screen for inspection. It looks the view up without GetView, so
// displaying it neither creates it nor keeps it from ageing out.
void BaseSkyRenderer::RenderFades(DeviceContext& ctx, int viewId, int x, int y, int width, int height)
{
    if (!renderPlatform || width <= 0 || height <= 0)
        return;
    auto it = views.find(viewId);
    const LocalFadeTextures* f = it != views.end() ? &it->second.fades : nullptr;
    // The small lower bound keeps the divisions below finite when the multiplier is 0.
    const float m = skyKeyframer ? std::max(skyKeyframer->GetMultiplier(skyKeyframer->GetTime()), 1e-30f) : 1.0f;
    // Loss is a fraction already; the in-scatter and skylight are radiances, shown per unit sun.
    const struct
    {
        Texture* texture;
        const char* label;
        float multiplier;
    } panels[] = {{f ? f->loss : nullptr, "Loss", 1.0f},
                  {f ? f->inscatter : nullptr, "Inscatter", 1.0f / m},
                  {f ? f->skylight : nullptr, "Skylight", 4.0f / m}};
    // Three square panels in a row, or in a column when the rectangle is taller than wide.
    const bool column = height > width;
    // A 600 by 150 rectangle gives a row of panels 150 wide, and 100 by 600 a column of panels 100
    // wide. A rectangle too small for three panels gives size 0 and nothing is drawn.
    const int size = column ? std::min(width, height / 3) : std::min(height, width / 3);
    if (size <= 0)
        return;
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f}, background[4] = {0.0f, 0.0f, 0.0f, 0.5f};
    for (int i = 0; i < 3; ++i)
    {
        const int px = column ? x : x + i * size, py = column ? y + i * size : y;
        renderPlatform->DrawTexture(ctx, px, py, size, size, panels[i].texture, panels[i].multiplier);
        renderPlatform->Print(ctx, px, py, panels[i].label, white, background);
    }
}

} // namespace orvel::sky
