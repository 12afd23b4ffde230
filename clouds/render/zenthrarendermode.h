#pragma once
// ZenthraRenderMode: the render-mode flag set of the frame renderer. The frame renderer and the light
// probes compose it for each view and stage; the weather renderer hands it unchanged to its stages and
// to the cloud renderers, which test single bits of it:
//
//   if (renderMode & CUBEMAP) ...                     // operator& gives the bits both sets hold
//   ZenthraRenderMode m = CUBEMAP | CLOUDS;            // 513
//
// Each flag is one bit; a set is held in 32 bits. The codes are fixed (the editor's settings and the
// frame renderer's stages pass them as numbers).
#include <cstdint>

namespace orvel::clouds
{
enum ZenthraRenderMode : uint32_t
{
    // The target is a cube-map face.
    CUBEMAP = 1,
    // The depth buffer holds two eyes side by side.
    TWO_EYES = 2,
    // Keep last frame's low-resolution clouds and scattering volume.
    NO_LOW_RESOLUTION_UPDATE = 4,
    SUN = 8,
    PLANETS = 16,
    STARS = 32,
    BACKGROUND_CUBEMAP = 64,
    LIGHTNING = 128,
    PRECIPITATION = 256,
    // Depth downscale, 2D fades, the mixed-resolution cloud pass and its composite.
    CLOUDS = 512,
    // Background and composite once per eye.
    STEREO = 1024,
    // A scene depth texture is available: clouds are blended against it.
    DEPTH_BLENDING = 2048,
    // Set by the frame renderer and the light probes; nothing in the library tests it.
    RESERVED_4096 = 4096,
    // Precipitation particles write alpha.
    WRITE_ALPHA = 8192,
};

// The bits that both sets hold.
constexpr ZenthraRenderMode operator&(ZenthraRenderMode a, ZenthraRenderMode b)
{
    return ZenthraRenderMode(uint32_t(a) & uint32_t(b));
}

// The bits of either set.
constexpr ZenthraRenderMode operator|(ZenthraRenderMode a, ZenthraRenderMode b)
{
    return ZenthraRenderMode(uint32_t(a) | uint32_t(b));
}
} // namespace orvel::clouds
