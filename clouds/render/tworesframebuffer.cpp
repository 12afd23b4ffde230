#include "clouds/render/tworesframebuffer.h"
#include "platform/crossplatform/renderplatform.h"
#include "platform/crossplatform/texture.h"
#include <algorithm>
#include <string>

namespace orvel::clouds
{
using namespace orvel::crossplatform;

namespace
{
constexpr int kMaximumCubemapResolution = 4096;

void DeleteTexture(Texture*& t)
{
    delete t;
    t = nullptr;
}

// "<prefix><digit> " and its kin: the index as one decimal character.
std::string IndexedName(const char* prefix, int index, const char* suffix)
{
    std::string n(prefix);
    n += char('0' + index);
    n += suffix;
    return n;
}
} // namespace

TwoResFramebuffer::TwoResFramebuffer(int frameNumber) : lastUpdateFrameNumber(frameNumber)
{
    amortization.temporalCells = cloudHistoryScale;
}

TwoResFramebuffer::~TwoResFramebuffer()
{
    InvalidateDeviceObjects();
}

TwoResFramebuffer& TwoResFramebuffer::operator=(const TwoResFramebuffer& other)
{
    if (this == &other)
        return *this;
    // Its own textures at the other's size first: making them anew resets the ranges and the
    // amortization, which are then taken from the other.
    SetCubemapResolution(other.cubemapResolution);
    pixelOffset = other.pixelOffset;
    for (int face = 0; face < 6; ++face)
    {
        cubeFrustumRange[face] = other.cubeFrustumRange[face];
        newestLastRange[face] = other.newestLastRange[face];
        previousLastRange[face] = other.previousLastRange[face];
        oldestLastRange[face] = other.oldestLastRange[face];
        drawRange[face] = other.drawRange[face];
    }
    projection = other.projection;
    depthFormat = other.depthFormat;
    bufferFormat = other.bufferFormat;
    lastUpdateFrameNumber = other.lastUpdateFrameNumber;
    amortization = other.amortization;
    temporalAccumulation = other.temporalAccumulation;
    cloudHistoryScale = other.cloudHistoryScale;
    amortization.temporalCells = cloudHistoryScale;
    // Its own history textures hold none of the other's frames.
    ResetCloudHistory();
    return *this;
}

void TwoResFramebuffer::DeleteTextures()
{
    DeleteTexture(lightpassTexture);
    for (Texture*& t : volumeTextures)
        DeleteTexture(t);
    for (int i = 0; i < 4; ++i)
        DeleteTexture(lowResFramebuffers[i]);
    for (int i = 0; i < 3; ++i)
        DeleteTexture(stochasticDepthTextures[i]);
    for (Texture*& t : combinedDepthTextures)
        DeleteTexture(t);
    for (Texture*& t : updateTextures)
        DeleteTexture(t);
    DeleteTexture(cloudHistory);
    ResetCloudHistory();
}

void TwoResFramebuffer::RestoreDeviceObjects(RenderPlatform* platform)
{
    renderPlatform = platform;
    amortization.reset();
    DeleteTextures();
    for (bool& c : framebufferClear)
        c = false;
    if (!platform)
        return;
    for (int i = 0; i < 4; ++i)
        lowResFramebuffers[i] = platform->CreateTexture(IndexedName("Framebuffer ", i, " ").c_str());
    for (int i = 0; i < 3; ++i)
    {
        stochasticDepthTextures[i] = platform->CreateTexture(IndexedName("nearFarTexture ", i, " ").c_str());
        stochasticDepthTextures[i]->Prepare();
    }
    for (int i = 0; i < 2; ++i)
    {
        combinedDepthTextures[i] = platform->CreateTexture(IndexedName("combinedDepthTexture ", i, " ").c_str());
        combinedDepthTextures[i]->Prepare();
    }
    for (int i = 0; i < 2; ++i)
    {
        updateTextures[i] = platform->CreateTexture(IndexedName("updateTexture ", i, " ").c_str());
        updateTextures[i]->Prepare();
    }
    lightpassTexture = platform->CreateTexture("lightpass");
    volumeTextures[0] = platform->CreateTexture("FB Volume 0");
    volumeTextures[1] = platform->CreateTexture("FB Volume 1");
    if (cubemapResolution <= 0)
        return;
    cubemapResolution = std::min(cubemapResolution, kMaximumCubemapResolution);
    const int half = cubemapResolution / 2;
    // One cube of six faces, which the light passes render one at a time.
    lightpassTexture->EnsureTextureArraySizeAndFormat(platform, half, half, 1, 1, RGBA_16_FLOAT, true, true, true);
    lightpassTextureEmpty = false;
    const unsigned n = (unsigned)cubemapResolution;
    const float nf = (float)cubemapResolution;
    for (int f = 0; f < 6; ++f)
    {
        // An inverted range: empty, and neutral in a union.
        newestLastRange[f] = previousLastRange[f] = oldestLastRange[f] = drawRange[f] = uint4(n, n, 0, 0);
        cubeFrustumRange[f] = vec4(nf, nf, 0.0f, 0.0f);
    }
}

void TwoResFramebuffer::InvalidateDeviceObjects()
{
    DeleteTextures();
    cubemapResolution = 0;
}

void TwoResFramebuffer::SetCubemapResolution(int n)
{
    // RestoreDeviceObjects lowers the stored value to 4096; comparing the clamped value keeps a caller that
    // passes more than that every frame from recreating every texture every frame.
    n = std::min(n, kMaximumCubemapResolution);
    if (n == cubemapResolution)
        return;
    cubemapResolution = n;
    RestoreDeviceObjects(renderPlatform);
}

void TwoResFramebuffer::ActivateLowRes(DeviceContext& ctx)
{
    if (!renderPlatform)
        return;
    Texture* targets[3] = {lowResFramebuffers[0], lowResFramebuffers[1], lowResFramebuffers[2]};
    renderPlatform->ActivateRenderTargets(ctx, 3, targets, nullptr);
}

void TwoResFramebuffer::DeactivateLowRes(DeviceContext& ctx)
{
    if (renderPlatform)
        renderPlatform->DeactivateRenderTargets(ctx);
}

void TwoResFramebuffer::DeactivateDepth(DeviceContext& ctx)
{
    if (!renderPlatform)
        return;
    Texture* targets[2] = {lowResFramebuffers[0], lowResFramebuffers[1]};
    renderPlatform->ActivateRenderTargets(ctx, 2, targets, nullptr);
}

void TwoResFramebuffer::ActivateVolume(DeviceContext&, int)
{
}

void TwoResFramebuffer::DeactivateVolume(DeviceContext&)
{
    // ActivateVolume activates nothing, so there is nothing to end: ending the volume texture's target (and
    // restoring the targets before it) here would remove a target that another caller made current.
}

void TwoResFramebuffer::Swap()
{
    std::swap(combinedDepthTextures[0], combinedDepthTextures[1]);
}

void TwoResFramebuffer::SwapUpdateTextures()
{
    std::swap(updateTextures[0], updateTextures[1]);
}

uint4 TwoResFramebuffer::GetCubeIntegerFrustumRange(int face) const
{
    const float res = (float)cubemapResolution;
    const vec4& c = cubeFrustumRange[face];
    float x = c.x * res, y = c.y * res, z = c.z * res, w = c.w * res;
    if (z * w == 0.0f)
        return uint4(0, 0, 0, 0);
    x = std::max(x - 0.5f, 0.0f);
    y = std::max(y - 0.5f, 0.0f);
    z += 0.5f;
    w += 0.5f;
    int ix = (int)x, iy = (int)y, iz = (int)z, iw = (int)w;
    iz = std::min(iz + 1, cubemapResolution);
    iw = std::min(iw + 1, cubemapResolution);
    ix = std::max(ix - 1, 0);
    iy = std::max(iy - 1, 0);
    return uint4((unsigned)ix, (unsigned)iy, (unsigned)iz, (unsigned)iw);
}

void TwoResFramebuffer::SetLastRange(int face, uint4 r)
{
    oldestLastRange[face] = previousLastRange[face];
    previousLastRange[face] = newestLastRange[face];
    newestLastRange[face] = r;
}

uint4 TwoResFramebuffer::GetLastRange(int face) const
{
    const uint4& a = previousLastRange[face];
    const uint4& b = oldestLastRange[face];
    return uint4(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.z, b.z), std::max(a.w, b.w));
}

void TwoResFramebuffer::SetProjection(const float* m)
{
    projection = m;
}

void TwoResFramebuffer::UpdatePixelOffset(const ViewStruct&)
{
}

void TwoResFramebuffer::CompleteFrame(int frameNumber)
{
    amortization.validate(Int4{0, 0, cubemapResolution, cubemapResolution});
    lastUpdateFrameNumber = frameNumber;
}

void TwoResFramebuffer::SetTemporalAccumulation(bool on)
{
    if (on != temporalAccumulation)
        ResetCloudHistory();
    temporalAccumulation = on;
}

void TwoResFramebuffer::SetCloudHistoryScale(int s)
{
    s = s >= 4 ? 4 : (s >= 2 ? 2 : 1);
    cloudHistoryScale = s;
    if (s != amortization.temporalCells)
        ResetCloudHistory();
}

void TwoResFramebuffer::CreateCloudHistoryTexture()
{
    if (renderPlatform && !cloudHistory)
        cloudHistory = renderPlatform->CreateTexture("cloudHistory");
}

void TwoResFramebuffer::CompleteCloudHistoryFrame(const vec3& camera)
{
    ++cloudHistoryFrames;
    cloudHistoryCamera = camera;
    // A texel is drawn once in a block of a x a texels every framesPerIncrement frames: its ray moves on to
    // the next place each time the block comes round again.
    const int a = amortization.getAmortization();
    const int perPlace = a * a * std::max(amortization.framesPerIncrement, 1);
    // The sequence wraps after 16 places times 64 start jitters.
    amortization.temporalSequence = (cloudHistoryFrames / perPlace) % 1024;
}

void TwoResFramebuffer::ResetCloudHistory()
{
    cloudHistoryFrames = 0;
    amortization.temporalSequence = -1;
    amortization.temporalCells = cloudHistoryScale;
}

Texture* TwoResFramebuffer::GetCloudDetailTexture() const
{
    if (temporalAccumulation && cloudHistoryFrames > 0 && cloudHistory && cloudHistory->IsValid())
        return cloudHistory;
    return lowResFramebuffers[0];
}

void TwoResFramebuffer::EnsureBufferIsClear(DeviceContext& ctx, int i)
{
    if (framebufferClear[i])
        return;
    if (!renderPlatform || !lowResFramebuffers[i])
        return;
    renderPlatform->ClearTexture(ctx, lowResFramebuffers[i], Float4{0.0f, 0.0f, 0.0f, 1.0f});
    framebufferClear[i] = true;
}
void TwoResFramebuffer::RenderDepthBuffers(DeviceContext& ctx, Texture* depthTexture, const Viewport*, int x0, int y0,
                                           int dx, int dy)
{
    Texture* combined = combinedDepthTextures[0];
    if (!renderPlatform || !combined)
        return;
    // The panel's height, with the aspect of the combined depth (or of the scene depth when that has none);
    // any height above a twentieth of the rectangle becomes the rectangle's. Tiles are a third of the
    // rectangle wide and half the panel high.
    int h = 0;
    if (combined->GetWidth() > 0)
        h = combined->GetLength() * dx / combined->GetWidth();
    if (h == 0 && depthTexture && depthTexture->GetWidth() != 0)
        h = depthTexture->GetLength() * dx / depthTexture->GetWidth();
    if (h > dy / 20)
        h = dy;
    const int tw = dx / 3, th = h / 2;

    // Two combined depth tiles in the first row, the stochastic ones in rows of two below.
    Texture* tiles[5] = {combinedDepthTextures[0], combinedDepthTextures[1], stochasticDepthTextures[0],
                         stochasticDepthTextures[1], stochasticDepthTextures[2]};
    const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f}, shade[4] = {0.0f, 0.0f, 0.0f, 0.5f};
    int x = x0 + tw + 4, y = y0;
    for (int i = 0; i < 5; ++i)
    {
        if (!tiles[i])
            continue;
        renderPlatform->DrawTexture(ctx, x, y, tw, th, tiles[i], 1.0f, false, 1.0f);
        const std::string label = i < 2 ? "Depth " + std::to_string(i) : "Stochastic " + std::to_string(i - 2);
        renderPlatform->Print(ctx, x, y, label.c_str(), white, shade);
        x += tw + 4;
        if (i == 1 || i == 3)
        {
            x = x0 + tw + 4;
            y += th;
        }
    }
    for (int i = 0; i < 2; ++i)
    {
        renderPlatform->DrawTexture(ctx, x0, y0 + i * th, tw, th, updateTextures[i], 1.0f, false, 1.0f);
        renderPlatform->Print(ctx, x0, y0 + i * th, i == 0 ? "Update 0" : "Update 1");
    }
}
} // namespace orvel::clouds
