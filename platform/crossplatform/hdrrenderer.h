#pragma once
// The HDR post-process: turns a frame of linear radiance into display values in the current render target.
//
// Per channel: multiply by the exposure, apply the filmic curve
//     f(x) = x (2.51 x + 0.03) / (x (2.43 x + 0.59) + 0.14), clamped to [0, 1]
// and encode for display: gamma 0.44 (a camera's default) selects the sRGB transfer function, gamma 1
// writes linear values (for float targets whose writer encodes them), any other gamma g gives c^g.
// Negative and NaN inputs give 0.
//
// Each Render also keeps a quarter-resolution blur of what lies above 1 after exposure: the glow that
// SetGlow(true) adds back before the curve, and the blur texture other renderers read during the next
// frame (GetBlurTexture). A caller that reads no blur switches it off (SetBlurWanted(false)): without the
// glow the frame then costs the tone curve alone.
//
//   hdr.RestoreDeviceObjects(platform);
//   hdr.SetBufferSize(w, h);
//   hdrTarget->ActivateRenderTarget(ctx); ... draw the scene ...; hdrTarget->DeactivateRenderTarget(ctx);
//   hdr.Render(ctx, hdrTarget, exposure, gamma);   // into the target current now
#include "platform/crossplatform/effect.h"
#include "platform/math/vector3.h"
#include <map>

namespace orvel::crossplatform
{
class RenderPlatform;
class Texture;
struct DeviceContext;

// The constant record of the effect "hdr_tonemap" (block "HdrConstants"; std140). The encoding and the glow
// switch are compile-time choices of the effect (defines ENCODING and GLOW), not fields.
struct HdrConstants
{
    static constexpr int bindingIndex = 12;
    float infraRedFactors[3]; // weights of red, green and blue in the infra-red value
    float exposure;
    float gamma;
    float glowStrength;     // scale of the added glow
    float blurDirection[2]; // one step of the blur pass in texels: (1, 0) or (0, 1)
    int glowSize[2];        // width and height of the glow textures
    float pad[2];
};
static_assert(sizeof(HdrConstants) == 48, "HdrConstants is three rows of 16 bytes");

class HdrRenderer
{
public:
    // The gamma that selects the sRGB transfer function.
    static constexpr float kSrgbGamma = 0.44f;
    // The glow is added at this scale.
    static constexpr float kGlowStrength = 1.0f;

    HdrRenderer();
    virtual ~HdrRenderer();
    HdrRenderer(const HdrRenderer&) = delete;
    HdrRenderer& operator=(const HdrRenderer&) = delete;

    // Builds the effect ahead of use.
    static void EnsureEffectsAreBuilt(RenderPlatform* platform);

    virtual void RestoreDeviceObjects(RenderPlatform* platform);
    virtual void InvalidateDeviceObjects();
    virtual void RecompileShaders();

    // The size of the frames to come: the glow textures are a quarter of it each way (at least 1 x 1).
    // Until a size is set, the size of the texture given to Render is used. Each size keeps glow textures
    // of its own (the last few sizes used), so that views of different sizes drawn in turn do not resize
    // and clear one set every frame: each finds its own glow and blur as its last frame left them.
    void SetBufferSize(int w, int h);
    // How many sizes keep their glow textures; the one used longest ago goes first.
    static constexpr size_t kMaxGlowSizes = 4;
    int GetBufferWidth() const { return bufferWidth; }
    int GetBufferHeight() const { return bufferHeight; }

    // Tone-maps `texture` into the current render target over its viewport.
    void Render(DeviceContext& ctx, Texture* texture, float exposure, float gamma);
    // The grey of one value, dot(factors, rgb), through the same exposure, curve and encoding.
    void RenderInfraRed(DeviceContext& ctx, Texture* texture, const math::Vector3& factors, float exposure,
                        float gamma);

    // The glow textures as two panels side by side in the top half of the pixel rectangle: the bright pass on
    // the left, the blur on the right, each labelled.
    void RenderDebug(DeviceContext& ctx, int x, int y, int w, int h);

    void SetGlow(bool on) { glow = on; }
    bool GetGlow() const { return glow; }
    // Whether Render makes the blur when the glow is off (on by default). Off, the blur texture keeps what
    // the last frame that made it left, or 0.
    void SetBlurWanted(bool on) { blurWanted = on; }
    bool GetBlurWanted() const { return blurWanted; }
    // The blur of the last rendered frame's values above 1 after exposure (quarter resolution, RGBA16F);
    // null before RestoreDeviceObjects.
    Texture* GetBlurTexture() const { return blurTexture; }

    RenderPlatform* GetRenderPlatform() const { return renderPlatform; }

private:
    void EnsureGlowTextures(Texture* source);
    void RenderGlow(DeviceContext& ctx, Texture* texture);
    void Tonemap(DeviceContext& ctx, Texture* texture, float gamma, bool infraRed);
    // The effect built for one display encoding (0 linear, 1 sRGB, 2 power) and glow switch, made on first
    // use; null when it cannot be built.
    Effect* GetEffect(int encoding, bool withGlow);
    void DeleteEffects();

    RenderPlatform* renderPlatform = nullptr;
    // Keyed by encoding * 2 + glow. Branching on the encoding in one program would run every branch on a
    // rasteriser that shades many pixels in lock-step, so each combination is a program of its own.
    std::map<int, Effect*> effects;
    ConstantBuffer<HdrConstants> constants;
    // The glow textures of one frame size.
    struct GlowTextures
    {
        Texture* bright = nullptr;
        Texture* blurTemp = nullptr;
        Texture* blur = nullptr;
        unsigned lastUse = 0;
    };
    // Makes the glow textures of the frame size w x h current, making them (sized and cleared) when that
    // size has none; (0, 0) makes unsized ones.
    void UseGlowTextures(int w, int h);
    void DeleteGlowTextures();
    std::map<std::pair<int, int>, GlowTextures> glowTextures;
    unsigned glowUses = 0;
    // The current size's.
    Texture* brightTexture = nullptr;
    Texture* blurTempTexture = nullptr;
    Texture* blurTexture = nullptr;
    int bufferWidth = 0, bufferHeight = 0;
    bool glow = false;
    bool blurWanted = true;
};
} // namespace orvel::crossplatform
