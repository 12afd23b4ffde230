/*
 * Keeps a cube map of the sky current by drawing its faces through the weather renderer, then
 * derives its lower mips and spherical-harmonics coefficients. Update drives the work: it picks
 * the faces, Render turns the probe's settings into a CubemapFaceSettings, and RenderCubemapFace
 * draws on a device context of its own. Results come back through ReadCoefficients, which can
 * clear `valid` again. RestoreDeviceObjects has to run before Update does anything, and it
 * restarts the progress held in `nextFace` and `complete`.
 */
#include "clouds/weather/skylight.h"
#include "clouds/render/basecloudrenderer.h"
#include "clouds/weather/baseweatherrenderer.h"
#include "clouds/render/tworesframebuffer.h"
#include "clouds/render/zenthrarendermode.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/framebuffer.h"
#include "platform/crossplatform/gpuprofiler.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace orvel::clouds
{
using namespace orvel::crossplatform;

namespace
{
constexpr float kPi = 3.14159265358979f;
// The name of every probe's cube map; the character at kNameIdIndex becomes '0' + the probe id.
char nameBuffer[] = "Skylight Cubemap 0";
// "Skylight" takes characters 0 to 7 and "Cubemap" 9 to 15, with spaces at 8 and 16, so the digit
// sits at 17. Change this together with the text.
constexpr int kNameIdIndex = 17;

// The ShowDebug panels cycle their second ball through the mips, one level every 30 calls.
int debugCountdown = 30;
int debugMip = 0;

// Probe reinterprets the caller's vec4 array as Float4, so the sizes have to agree. The check
// covers size, not the order of the members.
static_assert(sizeof(vec4) == sizeof(Float4) && sizeof(uint2) == sizeof(UInt2), "same records");
} // namespace

// Only elements 0, 5, 10 and 15 are written; the other twelve keep what mat4's construction gives
// them.
mat4 IdentityMat4()
{
    mat4 m;
    for (int i = 0; i < 4; ++i)
        m.m[5 * i] = 1.0f;
    return m;
}

// The result is built in a local, so a caller may assign it back to one of its operands.
mat4 MultiplyMat4(const mat4& a, const mat4& b)
{
    mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
        {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += a.m[4 * i + k] * b.m[4 * k + j];
            r.m[4 * i + j] = s;
        }
    return r;
}

bool IsUsable(float f)
{
    return std::isfinite(f);
}

Skylight::Skylight() : transform(IdentityMat4()) {}

Skylight::~Skylight()
{
    delete cubemap;
    cubemap = nullptr;
}

// One buffer serves all probes: the text behind this pointer changes whenever an Update names its
// cube map.
const char* Skylight::GetNameBuffer()
{
    return nameBuffer;
}

Texture* Skylight::GetCubemapTexture() const
{
    return cubemap ? cubemap->GetTexture() : nullptr;
}

// `valid` is at most cleared here; Update sets it once faces have been drawn. Resetting `complete`
// and `nextFace` matters because the new textures hold none of the old faces, so nothing may be
// blended with them.
void Skylight::RestoreDeviceObjects(RenderPlatform* platform)
{
    renderPlatform = platform;
    delete cubemap;
    cubemap = nullptr;
    if (platform)
    {
        cubemap = platform->CreateFramebuffer();
        cubemap->SetAsCubemap(size, mips, (PixelFormat)pixelFormat);
        cubemap->CreateBuffers();
        Texture* t = cubemap->GetTexture();
        if (!t || !t->IsValid())
            valid = false;
    }
    complete = false;
    nextFace = 0;
    harmonics.RestoreDeviceObjects(platform);
}

void Skylight::InvalidateDeviceObjects()
{
    if (cubemap)
        cubemap->InvalidateDeviceObjects();
    harmonics.InvalidateDeviceObjects();
}

void Skylight::RecompileShaders()
{
    harmonics.RecompileShaders();
}

// Order matters: faces first, then the mips made from them, then the coefficients. `nextFace` and
// `complete` move on last, because the face and mip choices above read their old values.
void Skylight::Update(DeviceContext& ctx, BaseWeatherRenderer* weather)
{
    if (!renderPlatform || !weather || !cubemap)
        return;
    // With a period of 4 a complete probe works on frames 0, 4, 8 and so on, one face each time,
    // so a full round takes 24 frames. The max keeps a period of 0 from dividing by zero.
    if (complete && ctx.frame_number % std::max(1, updatePeriod) != 0)
        return;
    // An id of 0 means none was chosen. The search starts at a random number and steps past ids
    // that already have a weather framebuffer, since two users of one id would share it.
    if (id == 0)
    {
        id = std::rand();
        while (weather->HasFramebuffer(id))
            ++id;
    }
    cubemap->SetAsCubemap(size, mips, (PixelFormat)pixelFormat);
    nameBuffer[kNameIdIndex] = (char)(48 + (id & 0xFF));
    cubemap->SetName(nameBuffer);
    ProfileStage stage(ctx, nameBuffer);

    int faces[6];
    int faceCount = 0;
    if (!complete || allFaces)
    {
        if (!cubemap->IsValid())
            cubemap->RestoreDeviceObjects(renderPlatform);
        // A probe that is not valid yet starts from zeroed texels instead of whatever the new
        // texture contains.
        if (!valid && cubemap->CreateBuffers() && cubemap->GetTexture())
            renderPlatform->ClearTexture(ctx, cubemap->GetTexture(), Float4{0.0f, 0.0f, 0.0f, 0.0f});
        for (int f = 0; f < 6; ++f)
        {
            // A blend of 0 makes Render choose an amortization of 1, so these faces do not lean on
            // earlier results.
            Render(ctx, weather, id, cubemap, f, transform, 0.0f, exposure, gamma);
            faces[faceCount++] = f;
        }
    }
    else
    {
        Render(ctx, weather, id, cubemap, nextFace, transform, blend, exposure, gamma);
        faces[faceCount++] = nextFace;
    }

    Texture* texture = cubemap->GetTexture();
    const int m = texture ? texture->GetMipCount() : 0;
    if (m > 1)
    {
        ProfileStage mipStage(ctx, "Mip");
        // Levels run from 0 to m - 2, so the default 3 mips give levels 0 and 1. A texture with
        // one mip skips the whole step.
        int first = 0, last = m - 2;
        if (complete && !allMips)
        {
            // The cursor moves only when `nextFace` is 0, so six updates in a row work on the same
            // level. With 3 mips the level alternates between 0 and 1, and both are done after 12
            // updates.
            const int c = nextFace == 0 ? (mipCursor + 1) % (m - 1) : mipCursor % (m - 1);
            mipCursor = c;
            first = last = c;
        }
        // Until the probe is complete the mips hold nothing worth keeping, hence a weight of 0.
        const float weight = complete ? blend : 0.0f;
        for (int i = 0; i < faceCount; ++i)
            for (int k = first; k <= last; ++k)
                harmonics.CopyMip(ctx, texture, (faces[i] + 1) % 6, k, weight);
    }

    valid = true;
    if (bands > 0)
    {
        harmonics.SetBands(bands);
        harmonics.CalcSphericalHarmonics(ctx, texture);
    }
    // This advances by one even when six faces were drawn, so `complete` is set at the end of the
    // sixth update after a restart.
    nextFace = (nextFace + 1) % 6;
    if (nextFace == 0)
        complete = true;
}

void RenderCubemapFace(DeviceContext& callerContext, BaseWeatherRenderer* weather, int viewId, BaseFramebuffer* target,
                       int face, const mat4& faceTransform, float faceExposure, float faceGamma,
                       const CubemapFaceSettings& settings)
{
    if (!target || viewId < 0 || !weather)
        return;
    DeviceContext ctx;
    ctx.platform_context = callerContext.platform_context;
    ctx.renderPlatform = callerContext.renderPlatform;
    ctx.frame_number = callerContext.frame_number;
    ctx.viewStruct.view_id = viewId;
    // Brings negative faces into range too: -1 gives 5 and 7 gives 1.
    face = ((face % 6) + 6) % 6;
    RenderPlatform* platform = ctx.renderPlatform;

    TwoResFramebuffer* framebuffer = weather->GetFramebuffer(viewId);
    if (settings.framebufferAmortization > 0)
        framebuffer->SetAmortization(settings.framebufferAmortization);
    // These settings belong to the view's framebuffer, which the faces drawn under one id share,
    // so they are set again before each face.
    framebuffer->SetFramesPerIncrement(settings.framesPerIncrement);

    if (target->IsValid())
    {
        if (BaseCloudRenderer* clouds = weather->GetBaseCloudRenderer())
            if (settings.slicesForEveryWidth || target->GetWidth() < 128)
                clouds->SetMaxSlices(viewId, 50);
        target->SetCubeFace(face);
        target->Activate(ctx);
        if (platform && target->IsValid())
            platform->DrawQuad(ctx, 0, 0, target->GetWidth(), target->GetHeight(), nullptr,
                               Float4{0.0f, 0.0f, 0.0f, 0.0f}, false, 1.0f);
    }
    ORVEL_ERRNO_CHECK();

    mat4 cube;
    const float origin[3] = {0.0f, 0.0f, 0.0f};
    GetCubeMatrixAtPosition(cube.m, face, origin, false, true);
    ctx.viewStruct.view = math::Matrix4x4(MultiplyMat4(faceTransform, cube).m);
    // A right angle both ways makes the six faces meet at their edges without gaps or overlap.
    // Init comes after both matrices are set.
    ctx.viewStruct.proj = Camera::MakeDepthReversedProjectionMatrix(kPi / 2.0f, kPi / 2.0f, 1.0f, 200000.0f);
    ctx.viewStruct.Init();
    if (settings.endDepthPass)
        target->DeactivateDepth(ctx);
    ORVEL_ERRNO_CHECK();

    if (settings.draw)
    {
        ProfileStage stage(ctx, "Weather Render");
        Texture* depth = target->GetDepthTexture();
        weather->Render(ctx, ctx.viewStruct, settings.mode, faceExposure, faceGamma,
                        depth && depth->IsValid() ? depth : nullptr, nullptr, nullptr, nullptr, settings.colour,
                        settings.amortization);
    }
    target->Deactivate(ctx);
    ORVEL_ERRNO_CHECK();
}

void Skylight::Render(DeviceContext& ctx, BaseWeatherRenderer* weather, int viewId, BaseFramebuffer* target, int face,
                      const mat4& faceTransform, float faceBlend, float faceExposure, float faceGamma)
{
    if (!target)
        return;
    CubemapFaceSettings settings;
    // The faces of a probe share one view, so an increment lasts six draws when faces come singly.
    settings.framesPerIncrement = allFaces ? 1 : 6;
    settings.mode = CUBEMAP | CLOUDS;
    if (extraMode)
        settings.mode = settings.mode | RESERVED_4096;
    // Large probes are seen sharply enough to show the sun, the planets, the stars and the background.
    if (target->GetWidth() >= 256)
        settings.mode = settings.mode | SUN | PLANETS | STARS | BACKGROUND_CUBEMAP;
    settings.colour = colour;
    // The blend has no other effect here: it decides whether the weather renderer may spread its
    // work over frames.
    settings.amortization = faceBlend > 0.0f ? amortization : 1;
    RenderCubemapFace(ctx, weather, viewId, target, face, faceTransform, faceExposure, faceGamma, settings);
}

bool Skylight::ReadCoefficients(DeviceContext& ctx, vec3* destination, int capacity)
{
    if (!destination)
        return false;
    ProfileStage stage(ctx, "Read Buffer");
    StructuredBuffer<Float4>& buffer = harmonics.GetBuffer();
    // Three bands need 9 records; a capacity of 4 cuts that to 4.
    int wanted = std::max(0, bands * bands);
    if (capacity >= 0)
        wanted = std::min(wanted, capacity);
    const Float4* data = buffer.MapReadBuffer(ctx);
    bool result = false;
    // Zeroing comes first, so records that are skipped or not yet there read as black.
    for (int i = 0; i < wanted; ++i)
        destination[i] = vec3(0.0f, 0.0f, 0.0f);
    if (data)
    {
        const int n = std::min(buffer.GetCount(), wanted);
        for (int i = 0; i < n; ++i)
        {
            const Float4& r = data[i];
            if (r.w != SphericalHarmonics::kValidRecord)
                continue;
            // One sum tests three channels, as a NaN or infinity in one of them makes the sum
            // unusable as well.
            const float sum = r.x + r.y + r.z;
            if (!IsUsable(sum))
            {
                valid = false;
                if (PlatformStructuredBuffer* p = buffer.GetPlatformStructuredBuffer())
                    p->ResetCopies();
                // Records copied before this one stay in `destination`, so callers must go by the
                // return value. Leaving by break still reaches the unmap below.
                result = false;
                break;
            }
            // The limit is on the sum: (4000, 4000, 3000) adds up to 11000 and is skipped.
            if (std::fabs(sum) < 10000.0f)
            {
                destination[i] = vec3(r.x, r.y, r.z);
                result = true;
            }
        }
    }
    buffer.UnmapReadBuffer(ctx);
    return result;
}

bool Skylight::Probe(DeviceContext& ctx, int a, int b, uint2 position, uint2 size, vec4* out)
{
    return harmonics.Probe(ctx, GetCubemapTexture(), a, b, UInt2{position.x, position.y}, UInt2{size.x, size.y},
                           reinterpret_cast<Float4*>(out));
}

void Skylight::ShowDebug(DeviceContext& ctx, int x, int y, int panelSize)
{
    Texture* texture = GetCubemapTexture();
    if (!texture || !renderPlatform)
        return;
    const float text[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    const float background[4] = {0.0f, 0.0f, 0.0f, 0.5f};
    if (--debugCountdown <= 0)
    {
        ++debugMip;
        debugCountdown = 30;
    }
    const Viewport vp = renderPlatform->GetViewport(ctx, 0);
    if (vp.w <= 0 || vp.h <= 0)
        return;
    // Pixels become clip coordinates with y pointing up. In a 1080 by 1080 viewport at the origin,
    // a panel of 108 pixels at (0, 0) gives s = 0.2 and x positions of -0.8 and -0.6.
    const float nx = 2.0f * (x - vp.x) / vp.w - 1.0f;
    const float ny = 1.0f - 2.0f * (y - vp.y) / vp.h;
    const float s = 2.0f * panelSize / vp.h;
    renderPlatform->DrawCubemap(ctx, texture, nx + s, ny - s, s, 1.0f, 1.0f, 0.0f);
    renderPlatform->DrawCubemap(ctx, texture, nx + 2.0f * s, ny - s, s, 1.0f, 1.0f, (float)debugMip);
    renderPlatform->DrawTexture(ctx, x, y, panelSize, panelSize, texture);

    StructuredBuffer<Float4>& buffer = harmonics.GetBuffer();
    const Float4* data = buffer.MapReadBuffer(ctx);
    if (data)
    {
        int index = 0;
        // Row l prints the 2 l + 1 coefficients of band l, starting at record l * l, so five rows
        // show up to 25.
        for (int row = 0; row < 5 && index < buffer.GetCount(); ++row)
            for (int k = 0; k < 2 * row + 1 && index < buffer.GetCount(); ++k, ++index)
            {
                char line[96];
                std::snprintf(line, sizeof(line), "%2.2f %2.2f %2.2f", data[index].x, data[index].y, data[index].z);
                renderPlatform->Print(ctx, x + 120 * k, y + 12 * row, line, text, background);
            }
    }
    buffer.UnmapReadBuffer(ctx);
}
} // namespace orvel::clouds
