// BaseCloudRenderer: the editor's overlays and the debug views of the cloud textures.
//
// The overlays (RenderCloudVolumes, RenderCloudGrid, RenderCloudTool, RenderShapeMasks, RenderDebugInfo) draw
// in the view with the render platform's lines, circles and grid; the cloud tool also feeds the fluid solver's
// tool affector. The debug views (RenderCrossSections, RenderAuxiliaryTextures) draw panels of the keyframe
// textures, the interpolated volume and the noise, Worley, rain and shadow textures in a screen rectangle,
// through the debug techniques of the effect "clouds" (shaders/clouds/debug_*.frag, placement_volume.vert).
//
// They run after the frame's rendering, on the same device context, and open no profile scope. Any of them
// may run before the first PreRenderUpdate or after InvalidateDeviceObjects: a texture that is not there is
// drawn as missing (DrawTexture) or its panel is left out (the technique panels), never read.
#include "clouds/render/basecloudrenderer.h"
#include "clouds/volume/basegpucloudgenerator.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/render/cloudrendermaths.h"
#include "clouds/keyframes/gpucloudsparameters.h"
#include "clouds/keyframes/memoryhelpers.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"
#include "platform/sky/baseskyinterface.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace orvel::clouds
{
using namespace orvel::crossplatform;

namespace
{
// Calls of RenderCrossSections and of RenderAuxiliaryTextures, shared by every renderer: the level of the
// textures shown changes every 100 calls.
int crossSectionCalls = 0;
int auxiliaryTextureCalls = 0;

const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};
const float kLabelBackground[4] = {0.0f, 0.0f, 0.0f, 0.5f};
const vec4 kMarkerRed(5.0f, 0.5f, 0.5f, 0.1f);
const vec4 kLineMagenta(1.0f, 0.25f, 1.0f, 0.5f);
const vec4 kMaskColour(1.0f, 0.5f, 1.0f, 0.5f);

constexpr float kOneDegree = 0.0174533f;
// A mask circle: 64 segments, its last vertex on its first (a full turn of 2 pi, so the circle closes).
constexpr int kMaskSegments = 64;
constexpr float kTwoPi = 6.28318531f;

// The platform of the context wins over the renderer's own, so the overlays draw with the platform
// that the context belongs to. The result is null when neither is set, and the render methods test
// for that before they draw.
RenderPlatform* PlatformOf(DeviceContext& ctx, RenderPlatform* own)
{
    return ctx.renderPlatform ? ctx.renderPlatform : own;
}

// Gives 0 for a null or invalid texture, which ReadableMip and AuxiliaryNoiseMip both turn into
// level 0, so callers can pass a texture without testing it first.
int MipCountOf(const Texture* t)
{
    return t && t->IsValid() ? t->GetMipCount() : 0;
}

void Label(RenderPlatform* p, DeviceContext& ctx, int x, int y, const char* text)
{
    p->Print(ctx, x, y, text, kWhite, kLabelBackground);
}

// The point of the horizontal plane at altitude `planeZ` (metres) that the ray from `from` along `dir` meets,
// taking the ray's vertical distance to the plane whichever way it points.
vec3 HitOnPlane(vec3 from, vec3 dir, float planeZ)
{
    // The small term keeps a level ray finite: with dir.z = 0 and the plane 2000 m away, t is 2000
    // / 0.00001 = 2e8, a very distant point instead of a division by zero.
    const float t = std::fabs(from.z - planeZ) / (std::fabs(dir.z) + 0.00001f);
    return from + dir * t;
}
} // namespace

// Steps through levels 0 to 9 without regard to the texture: calls 0 to 99 ask for level 0, call
// 250 for level 2, and call 1000 starts again at 0. ReadableMip must limit the result before it is
// used.
int CrossSectionMipAskedFor(int call)
{
    return (call / 100) % 10;
}

int ReadableMip(int asked, int mipCount)
{
    // A texture without mips and a level of zero or less both give 0, so the result can be passed
    // on for a missing texture too.
    if (mipCount <= 0 || asked <= 0)
        return 0;
    // A level beyond the chain shows the last one: with 5 mips, an asked level of 7 becomes 4, so
    // the coarsest level stays up while levels 4 to 9 are asked for.
    return std::min(asked, mipCount - 1);
}

int AuxiliaryNoiseMip(int call, int mipCount)
{
    // Also keeps the remainder below from dividing by zero.
    if (mipCount <= 0)
        return 0;
    // Wraps at the texture's own count, so each level is shown equally long: with 4 mips, call 350
    // gives level 3 and call 450 gives level 0 again.
    return (call / 100) % mipCount;
}

int CrossSectionPanelWidth(int width, int height)
{
    // Half the height is the cap because a square panel stands below the vertical section. A
    // rectangle of 1000 by 400 gives min(330, 200) = 200. Below a width of 11 the result is zero
    // or negative, so the caller tests it before drawing.
    return std::min((width - 8) / 3, height / 2);
}

// Derives the tool's motion from its previous position and the point it now hits. Speeds are in
// metres per day, and nothing is stored here: the caller keeps the velocity and the position for
// its next call.
CloudToolMotion GetCloudToolMotion(vec3 position, vec3 velocity, vec3 hit, float dtDays, float strength)
{
    CloudToolMotion m;
    // The lower bound is 0.6 seconds expressed in days. It keeps the division below finite when
    // the time has not moved, as with a paused sky; the upper bound is 2.4 hours.
    m.dtDays = std::clamp(dtDays, 6.9444445e-6f, 0.1f);
    m.speed = (hit - position) * (1.0f / m.dtDays);
    const float speed = length(m.speed);
    // At the shortest step a move of just 7 mm already exceeds 1000 metres per day, so this cap
    // often sets the length while the direction is kept. A speed of zero skips the division.
    if (speed > 1000.0f)
        m.speed = m.speed * (1000.0f / speed);
    // Smooths by call, not by elapsed time. From rest, with strength 1 and a steady speed of 1000,
    // the velocity is 50 after one call and 97.5 after two, and approaches strength times speed.
    m.velocity = velocity * 0.95f + m.speed * (0.05f * strength);
    return m;
}

vec3 BaseCloudRenderer::GetCloudGridCentre(const ViewStruct& view)
{
    // The zero vector stands for "no clouds". RenderCloudGrid and RenderCloudVolumes test the
    // keyframer themselves before they use the centre.
    if (!cloudKeyframer)
        return vec3();
    // 1.
    math::Vector3 c, v;
    GetCameraPosVector(view.view, c, v);
    const CloudKeyframe& k = cloudKeyframer->GetInterpolatedKeyframe();
    CloudProperties& P = cloudKeyframer->GetCloudProperties();
    const float widthMetres = 1000.0f * k.cloudWidth;
    // 2.
    const math::Vector3 o = P.GetOrigin(math::Vector3(k.offsetx, k.offsety, 0.0f), 1000.0f * k.cloudBase, widthMetres);
    // The origin is the corner of the layer, so half a width is added in x and y; the height is
    // taken over unchanged.
    vec3 centre(o.x + 0.5f * widthMetres, o.y + 0.5f * widthMetres, o.z);
    // 3. The repeat of a wrapped layer nearest the point looked at.
    if (P.GetWrap() && widthMetres > 0.0f)
    {
        const vec3 hit = HitOnPlane(vec3(c.x, c.y, c.z), vec3(v.x, v.y, v.z), 1000.0f * k.cloudBase);
        // The distance is counted in layer widths, so that rounding gives whole repeats. With a 60
        // km layer and a hit 100 km east of the centre, d.x is 1.67, which rounds to 2 and moves
        // the centre by 120 km.
        const vec3 d = (hit - centre) * (1.0f / widthMetres);
        // A camera matrix that yields infinities or NaN leaves the centre at the unshifted layer.
        if (std::isfinite(d.x) && std::isfinite(d.y))
            centre = centre + vec3(NearestInteger(d.x), NearestInteger(d.y), 0.0f) * widthMetres;
    }
    return centre;
}

void BaseCloudRenderer::RenderCloudGrid(DeviceContext& deviceContext)
{
    if (!cloudKeyframer || !PlatformOf(deviceContext, renderPlatform))
        return;
    const CloudKeyframe& k = cloudKeyframer->GetInterpolatedKeyframe();
    const int n = cloudKeyframer->GetCloudGridInterface()->GetGridWidth();
    // Guards the division by the grid width below.
    if (n <= 0)
        return;
    // The width is in kilometres and the cell in metres. For 60 km and 256 cells a cell is 234.375
    // m; the grid's step of 8 cells is 1875 m, and 256 / 8 = 32 steps span the 60 km again.
    const float cell = 1000.0f * k.cloudWidth / float(n);
    const vec3 centre = GetCloudGridCentre(deviceContext.viewStruct);
    // 4.
    DrawGrid(deviceContext, &centre.x, 8.0f * cell, 10.0f, n / 8);
}

void BaseCloudRenderer::RenderCloudVolumes(DeviceContext& deviceContext)
{
    // 1.
    RenderCloudGrid(deviceContext);
    RenderPlatform* platform = PlatformOf(deviceContext, renderPlatform);
    if (!cloudKeyframer || !platform)
        return;
    // 2.
    const GpuCloudsParameters p = cloudKeyframer->GetGpuCloudsParameters(0);
    // The grid has been drawn by now, so a missing effect or an empty volume list costs just the
    // boxes.
    if (!p.volumes || p.volumes->empty() || !effect)
        return;
    EffectTechnique* technique = effect->GetTechniqueByName("cloud_placement_volume");
    if (!technique)
        return;
    // Every volume is drawn as the wireframe of its box, in the repeat of the layer that the grid is drawn on.
    const CloudKeyframe& k = cloudKeyframer->GetInterpolatedKeyframe();
    const float widthMetres = 1000.0f * k.cloudWidth;
    const vec3 centre = GetCloudGridCentre(deviceContext.viewStruct);
    const math::Matrix4x4 viewProj = MakeViewProjMatrix(deviceContext.viewStruct.view, deviceContext.viewStruct.proj);
    std::copy(viewProj.Data(), viewProj.Data() + 16, cloudDebugConstants.worldToClip.m);
    // The minimum corner of the layer's box: half a width back in x and y from the centre.
    // Deriving it from GetCloudGridCentre keeps the boxes and the grid in the same repeat when the
    // layer wraps.
    cloudDebugConstants.boxOriginMetres = centre - vec3(0.5f * widthMetres, 0.5f * widthMetres, 0.0f);
    cloudDebugConstants.boxSizeMetres = vec3(widthMetres, widthMetres, 1000.0f * k.cloudHeight);
    cloudDebugConstants.colour = kLineMagenta;
    // 3.
    platform->SetTopology(deviceContext, Topology::LINELIST);
    for (const auto& [id, volume] : *p.volumes)
    {
        // These three fields change with each volume, so the constants must be set again before
        // Apply inside the loop; setting them once ahead of it would draw one box over and over.
        cloudDebugConstants.volumeTransform = volume.transform;
        cloudDebugConstants.volumeExtents = volume.extents;
        cloudDebugConstants.volumeType = int(volume.type);
        effect->SetConstantBuffer(deviceContext, &cloudPerViewConstants);
        effect->SetConstantBuffer(deviceContext, &cloudDebugConstants);
        effect->Apply(deviceContext, technique, 0);
        // A box has 12 edges of 2 vertices, hence 24 in a line list. No vertex buffer is set here:
        // the technique's vertex program places the vertices.
        platform->Draw(deviceContext, 24, 0);
        effect->Unapply(deviceContext);
    }
    // The line list would otherwise stay set on the context for whatever is drawn next.
    platform->SetTopology(deviceContext, Topology::TRIANGLESTRIP);
}

void BaseCloudRenderer::RenderCloudTool(DeviceContext& deviceContext, CloudToolType type, vec3 direction,
                                        float strength, float size)
{
    RenderPlatform* platform = PlatformOf(deviceContext, renderPlatform);
    if (!platform)
        return;
    // 1.
    platform->DrawCircle(deviceContext, &direction.x, kOneDegree, &kMarkerRed.x, true);
    if (!cloudKeyframer)
        return;
    // 2.
    const CloudKeyframe& k = cloudKeyframer->GetInterpolatedKeyframe();
    const math::Vector3& e = deviceContext.viewStruct.cam_pos;
    const vec3 hit = HitOnPlane(vec3(e.x, e.y, e.z), direction, 1000.0f * k.cloudBase);
    // 3. Without a sky there is no time: the step is the shortest one.
    const float skyTime = skyInterface ? skyInterface->GetTime() : lastCloudToolTime;
    // The absolute value lets the tool work while the sky's time runs backwards. The first call
    // measures from the initial value of lastCloudToolTime, and GetCloudToolMotion limits whatever
    // step comes out.
    const float dt = std::fabs(skyTime - lastCloudToolTime);
    lastCloudToolTime = skyTime;
    // 4.
    const CloudToolMotion motion = GetCloudToolMotion(cloudToolPosition, cloudToolVelocity, hit, dt, strength);
    // The motion is computed from the old position and velocity, so both are replaced after that
    // call; storing the hit first would make the speed zero.
    cloudToolVelocity = motion.velocity;
    cloudToolPosition = hit;
    cloudToolStrength = strength;
    // 5.
    CloudAffector& a = cloudKeyframer->GetCloudAffectors()[1];
    a.type = int(type);
    a.motion = cloudToolVelocity;
    a.strength = strength;
    a.size = size;
    // Metres to kilometres; the motion above stays in the tool's own units.
    a.position = cloudToolPosition * 0.001f;
    // The lift goes into the affector's copy and not into cloudToolVelocity, which is carried over
    // to the next call, where the 25 would otherwise pile up.
    if (type == CLOUD_TOOL_INTERACTIVE)
        a.motion.z += 25.0f;
    // 6.
    RenderCloudGrid(deviceContext);
    // 7.
    const vec3 up(0.0f, 0.0f, 1.0f);
    platform->DrawCircle(deviceContext, &cloudToolPosition.x, &up.x, 1000.0f * size, &kMarkerRed.x, true);
    // The line is the velocity scaled by 1000 so that it can be seen at cloud distance: a velocity
    // of 5 draws 5 km.
    const vec3 end = cloudToolPosition + cloudToolVelocity * 1000.0f;
    platform->DrawLine(deviceContext, &cloudToolPosition.x, &end.x, &kLineMagenta.x, 7.0f);
}

void BaseCloudRenderer::RenderShapeMasks(DeviceContext& deviceContext)
{
    RenderPlatform* platform = PlatformOf(deviceContext, renderPlatform);
    if (!cloudKeyframer || !platform)
        return;
    // 1.
    PosColourVertex* v = new (memoryInterface) PosColourVertex[kMaskSegments + 1];
    if (!v)
        return;
    // 2. The strip of 64 lines reads all 65 vertices, so the circle closes.
    const int n = cloudKeyframer->GetNumKeyframes();
    for (int i = 0; i < n; ++i)
    {
        const auto* keyframe = static_cast<const CloudKeyframe*>(cloudKeyframer->GetKeyframe(i));
        if (!keyframe)
            continue;
        for (const auto& [id, mask] : keyframe->masks)
        {
            // The same 65 vertices are refilled for each mask, so one allocation serves the whole
            // method.
            for (int j = 0; j <= kMaskSegments; ++j)
            {
                const float a = kTwoPi * float(j) / float(kMaskSegments);
                // Masks are stored in kilometres: with x = 3 and radius 2, the circle runs from
                // 1000 m to 5000 m along x, at the cloud base of its own keyframe.
                v[j].pos[0] = 1000.0f * mask.x + 1000.0f * mask.radius * std::cos(a);
                v[j].pos[1] = 1000.0f * mask.y + 1000.0f * mask.radius * std::sin(a);
                v[j].pos[2] = 1000.0f * keyframe->cloudBase;
                std::copy(&kMaskColour.x, &kMaskColour.x + 4, v[j].colour);
            }
            platform->DrawLines(deviceContext, v, kMaskSegments, true);
        }
    }
    // The array came from memoryInterface, so it must go back there and not through a plain
    // delete[]. This form runs no destructors, so the vertex type must not come to need one.
    operator delete[](v, memoryInterface);
}

void BaseCloudRenderer::RenderDebugInfo(DeviceContext& deviceContext, int width, int height)
{
    RenderPlatform* platform = PlatformOf(deviceContext, renderPlatform);
    if (!cloudKeyframer || !platform)
        return;
    // 1.
    const math::Vector3 c = GetCameraPosVector(deviceContext.viewStruct.view);
    const CloudKeyframe& k = cloudKeyframer->GetInterpolatedKeyframe();
    const float m = cloudKeyframer->GetMaxCloudDistanceKm();
    // Written as a negated test so that NaN is turned away as well as zero and negative distances,
    // before m divides below.
    if (!(m > 0.0f))
        return;
    // 2.
    const float b = (k.cloudBase - 0.001f * c.z) * float(width) / m;
    const float t = (k.cloudBase + k.cloudHeight - 0.001f * c.z) * float(width) / m;
    // 3.
    const float h = float(height);
    // Two separate upright lines of 25 pixels near the bottom edge, the first at the cloud base
    // and the second at the cloud top, each passing from red at its foot to magenta.
    const PosColourVertex marks[4] = {{{b, h - 3.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 1.0f}},
                                      {{b, h - 28.0f, 0.0f}, {1.0f, 0.0f, 1.0f, 1.0f}},
                                      {{t, h - 3.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 1.0f}},
                                      {{t, h - 28.0f, 0.0f}, {1.0f, 0.0f, 1.0f, 1.0f}}};
    platform->Draw2dLines(deviceContext, marks, 2, false);
}

const char* BaseCloudRenderer::GetDebugText() const
{
    static char text[400];
    text[0] = '\0';
    return text;
}

void BaseCloudRenderer::RenderCrossSections(DeviceContext& deviceContext, int x, int y, int width, int height)
{
    RenderPlatform* platform = PlatformOf(deviceContext, renderPlatform);
    if (!platform)
        return;
    // 1.
    const int w = CrossSectionPanelWidth(width, height);
    platform->SetStandardRenderState(deviceContext, STANDARD_OPAQUE_BLENDING);
    platform->SetStandardRenderState(deviceContext, STANDARD_DEPTH_DISABLE);
    // 2.
    if (!effect || !cloudKeyframer)
        return;
    EffectTechnique* T = effect->GetTechniqueByName("cross_section");
    const bool wrap = cloudKeyframer->GetCloudProperties().GetWrap();
    // The count moves on after the early returns, so calls without an effect or a keyframer do not
    // advance the level.
    const int asked = CrossSectionMipAskedFor(++crossSectionCalls);
    // 3.
    int hp = 0;
    bool drewPanel = false;
    // Without a sky there is no time to find the current keyframe by, and a width of zero or less
    // leaves no room for panels.
    if (skyInterface && w > 0)
    {
        const int first = cloudKeyframer->GetKeyframeAtTime(skyInterface->GetTime());
        const int count = cloudKeyframer->GetNumKeyframes();
        for (int i = 0; i < 4; ++i)
        {
            const CloudKeyframe* K = nullptr;
            if (i < 3)
            {
                const int index = first + i;
                // The index is tested at both ends, because the time may fall where fewer than
                // three keyframes follow.
                if (index >= 0 && index < count)
                    K = static_cast<const CloudKeyframe*>(cloudKeyframer->GetKeyframe(index));
            }
            else
                K = &cloudKeyframer->GetInterpolatedKeyframe();
            if (!K)
                break;
            // The vertical section keeps the layer's proportions: 6 km high over 60 km wide in a
            // panel of 100 pixels gives 10. A zero width would divide by zero, so it gives a flat
            // panel.
            hp = K->cloudWidth != 0.0f ? int(K->cloudHeight / K->cloudWidth * float(w)) : 0;
            drewPanel = true;
            // The three keyframe textures form a ring. With textureCycleIndex 2, panels 0, 1 and 2
            // show slots 2, 0 and 1, the same mapping by which EnsureTexturesAreUpToDate has the
            // generator fill them.
            const int slot = (textureCycleIndex + i) % 3;
            Texture* texture = i < 3 ? cloudTextures[slot] : cloudTexture;
            const int px = x + (w + 1) * i + 4;
            // A panel is read only from a texture that is there, and at a level it has.
            const bool present = texture && texture->IsValid();
            const int mip = ReadableMip(asked, MipCountOf(texture));
            cloudConstants.crossSectionOffset = wrap ? vec3(0.5f, 0.5f, 0.0f) : vec3(0.0f, 0.0f, 0.0f);
            for (int section = 0; section < 2; ++section)
            {
                cloudPerViewConstants.crossSectionMode = float(section);
                effect->SetConstantBuffer(deviceContext, &cloudPerViewConstants);
                effect->SetConstantBuffer(deviceContext, &cloudConstants);
                // Null is set for a missing texture so that the one from the panel before does not
                // stay bound.
                effect->SetTexture(deviceContext, cloudDensity2Resource, present ? texture : nullptr, -1, mip);
                effect->SetTexture(deviceContext, cloudDensityResource, present ? texture : nullptr, -1, mip);
                if (present && T)
                {
                    // Section 0 fills the strip of height hp at the top and section 1 the square
                    // below it, with a gap of 4 pixels between them.
                    if (section == 0)
                        platform->DrawQuad(deviceContext, px, y + 4, w, hp, effect, T, 0);
                    else
                        platform->DrawQuad(deviceContext, px, y + hp + 8, w, w, effect, T, 0);
                }
            }
            if (i < 3)
            {
                char number[16];
                std::snprintf(number, sizeof(number), "%d", slot);
                Label(platform, deviceContext, px, y + hp + 8, number);
            }
        }
    }
    // 4.
    effect->SetTexture(deviceContext, cloudDensity2Resource, nullptr);
    effect->SetTexture(deviceContext, cloudDensityResource, nullptr);
    // The textures are unbound even when the technique is missing, because the loop sets them
    // whether or not it draws.
    if (T)
    {
        effect->Apply(deviceContext, T, 0);
        effect->UnbindTextures(deviceContext);
        effect->Unapply(deviceContext);
    }
    else
        effect->UnbindTextures(deviceContext);
    // 5. The solver's textures below the panels, in the rest of the rectangle.
    if (cloudKeyframer->GetInterpolatedKeyframe().simulation != 0.0f && gpuCloudGenerator)
    {
        if (!drewPanel)
        {
            // No panel has set hp, so it is estimated from the grid at a whole number of pixels
            // per cell, at least one. With w = 256 and a grid 128 wide and 16 high, hp is 2 * 16 =
            // 32.
            int gw = 0, gl = 0, gh = 0;
            cloudKeyframer->GetCloudGridInterface()->GetGrid(gw, gl, gh);
            hp = std::max(gw > 0 ? w / gw : 1, 1) * gh;
        }
        // The square panels end at y + hp + 8 + w, so this leaves 8 pixels below them.
        const int y2 = y + w + hp + 16;
        gpuCloudGenerator->RenderSimulationTextures(deviceContext, x, y2, width, y + height - y2);
    }
}

void BaseCloudRenderer::RenderAuxiliaryTextures(DeviceContext& deviceContext, int x, int y, int width, int height)
{
    RenderPlatform* platform = PlatformOf(deviceContext, renderPlatform);
    if (!platform || !cloudKeyframer)
        return;
    // Zero or less when the rectangle is narrower than 11 pixels or lower than 4; the panels are
    // then skipped, while the two offset texts are still printed.
    const int s = std::min((width - 8) / 3, height / 4);
    const int X = x + width, Y = y + height;
    char text[128];
    // 1.
    const math::Vector3 initial = cloudKeyframer->GetInitialOffset();
    std::snprintf(text, sizeof(text), "Initial Offset %6.f %6.f", initial.x, initial.y);
    Label(platform, deviceContext, x + width / 2, y + height / 2, text);
    const int calls = ++auxiliaryTextureCalls;
    if (s > 0)
    {
        // A technique panel of a texture that is not there is left out; its label stays.
        auto showTechnique = [&](const char* technique, const char* variable, Texture* t, int index, int mip, int px,
                                 const char* label) {
            if (effect)
            {
                EffectTechnique* T = effect->GetTechniqueByName(technique);
                const bool present = t && t->IsValid();
                effect->SetTexture(deviceContext, variable, present ? t : nullptr, index, mip);
                // Panels stand on the bottom edge and are placed by their distance from the right
                // edge, which is why the calls below pass multiples of s taken from X.
                if (present && T)
                    platform->DrawQuad(deviceContext, px, Y - s, s, s, effect, T, 0);
            }
            Label(platform, deviceContext, px, Y - s, label);
        };
        // 2.
        showTechnique("show_3d_noise", "noiseTexture3D", randomTexture3D, -1, -1, X - 4 * s, "3D Random");
        // 3.
        showTechnique("show_3d_noise", "noiseTexture3D", noiseTexture3D, 0,
                      AuxiliaryNoiseMip(calls, MipCountOf(noiseTexture3D)), X - 3 * s, "3D Noise");
        // 4.
        platform->DrawTexture(deviceContext, X - 2 * s, Y - s, s, s, worleyTexture3D, 1.0f, false, 1.0f);
        Label(platform, deviceContext, X - 2 * s, Y - s, "Worley (L)");
        platform->DrawTexture(deviceContext, X - s, Y - s, s, s, smallWorleyTexture3D, 1.0f, false, 1.0f);
        Label(platform, deviceContext, X - s, Y - s, "Worley (S)");
        // 5.
        showTechnique("show_shadow", "rainMapTexture", rainMapTexture, -1, -1, X - 6 * s, "rain");
        // The shadow texture goes through the same technique and variable as the rain map, so this
        // call replaces the rain map's binding and must follow its draw.
        showTechnique("show_shadow", "rainMapTexture", shadowTexture, -1, -1, X - 5 * s, "shadow");
    }
    // 6.
    if (effect)
    {
        // The panels leave their textures set on the effect, so they are unbound once here after
        // the last of them, with or without a technique to apply.
        if (EffectTechnique* first = effect->GetTechniqueByIndex(0))
        {
            effect->Apply(deviceContext, first, 0);
            effect->UnbindTextures(deviceContext);
            effect->Unapply(deviceContext);
        }
        else
            effect->UnbindTextures(deviceContext);
    }
    // 7.
    const CloudKeyframe& k = cloudKeyframer->GetInterpolatedKeyframe();
    // The offsets are kept in metres and printed in kilometres: 2500 appears as 2.50.
    std::snprintf(text, sizeof(text), "offset %3.2f  %3.2f", k.offsetx / 1000.0f, k.offsety / 1000.0f);
    Label(platform, deviceContext, x, y + 15, text);
}
} // namespace orvel::clouds
