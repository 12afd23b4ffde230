#pragma once
// A light probe: a cube map of the sky, clouds and weather seen from one point, drawn face by face through
// the weather renderer and kept up to date over several frames, with its spherical-harmonics coefficients.
//
//   Skylight probe;                       // 32 texels a face, 3 mips, RGBA 16-bit float, updated every 4 frames
//   probe.RestoreDeviceObjects(platform);
//   each frame: probe.Update(ctx, weatherRenderer);   // all six faces on each of the first six updates,
//                                                    // then one face every update period
//   probe.ReadCoefficients(ctx, coefficients);       // bands x bands RGB records, once the GPU has them
//
// The frame renderer owns its probes and sets the public settings below; Render also draws one face of any
// cube-map framebuffer through the weather renderer.
#include "clouds/keyframes/shaderrecords.h"
#include "clouds/render/zenthrarendermode.h"
#include "platform/crossplatform/platformtypes.h"
#include "platform/crossplatform/sphericalharmonics.h"

namespace orvel::crossplatform
{
class RenderPlatform;
class BaseFramebuffer;
struct DeviceContext;
} // namespace orvel::crossplatform

namespace orvel::clouds
{
class BaseWeatherRenderer;

class Skylight
{
public:
    Skylight();
    ~Skylight();
    Skylight(const Skylight&) = delete;
    Skylight& operator=(const Skylight&) = delete;

    // Makes a new cube-map framebuffer of (size, mips, pixelFormat) on the platform (none for null), starts the
    // faces again and restores the harmonics. A framebuffer without a usable texture clears `valid`.
    void RestoreDeviceObjects(orvel::crossplatform::RenderPlatform* platform);
    // Frees the cube map's textures (the framebuffer object stays) and the harmonics' buffers.
    void InvalidateDeviceObjects();
    void RecompileShaders();

    // The amortised update: all six faces while the probe is not complete (or with allFaces), else the next
    // face on frames that are a multiple of the update period; then the mips and the coefficients.
    void Update(orvel::crossplatform::DeviceContext& ctx, BaseWeatherRenderer* weather);
    // Draws face `face` (modulo 6) of `target` through the weather renderer as view `viewId`.
    void Render(orvel::crossplatform::DeviceContext& ctx, BaseWeatherRenderer* weather, int viewId,
                orvel::crossplatform::BaseFramebuffer* target, int face, const mat4& transform, float blend,
                float exposure, float gamma);
    // A debug panel at pixel (x, y), `size` pixels: the cube map as two balls (mip 0 and a cycling mip), flat,
    // and the coefficients.
    void ShowDebug(orvel::crossplatform::DeviceContext& ctx, int x, int y, int size);

    // Reads the computed coefficients into `destination` (at least bands x bands RGB records), zeroed first.
    // True when at least one was copied. A non-finite coefficient clears `valid`, drops the read-back copies
    // and gives false; coefficients of magnitude 10000 or more are skipped.
    // `capacity`, when not negative, limits what is zeroed and read to that many records.
    bool ReadCoefficients(orvel::crossplatform::DeviceContext& ctx, vec3* destination, int capacity = -1);
    // The texels of a rectangle of face a, level b of the cube map (SphericalHarmonics::Probe).
    bool Probe(orvel::crossplatform::DeviceContext& ctx, int a, int b, uint2 position, uint2 size, vec4* out);

    orvel::crossplatform::BaseFramebuffer* GetCubemapFramebuffer() const { return cubemap; }
    orvel::crossplatform::Texture* GetCubemapTexture() const;
    orvel::crossplatform::SphericalHarmonics& GetSphericalHarmonics() { return harmonics; }
    orvel::crossplatform::RenderPlatform* GetRenderPlatform() const { return renderPlatform; }

    // The process-wide name buffer of the cube maps ("Skylight Cubemap 0", its last character the probe id).
    static const char* GetNameBuffer();

    // ---- Settings and state (the frame renderer sets them) ----
    int size = 32;        // cube-map edge in texels
    int mips = 3;         // levels of the cube map
    int id = 0;           // also the view id the weather renderer draws the probe under; 0: take a random one
    int pixelFormat = 4;  // the platform's pixel-format code
    int nextFace = 0;     // face of the next single-face update
    int mipCursor = 0;    // level of the next single-mip copy
    int bands = 0;        // spherical-harmonics bands; 0 computes none
    int lastUsedFrame = 0;
    int updatePeriod = 4; // frames between updates once complete (below 1 counts as 1)
    bool valid = false;
    bool complete = false;
    bool extraMode = true; // adds RESERVED_4096 to the render mode
    float blend = 0.5f;    // weight of what a single-face update and its mip copies keep
    float exposure = 1.0f;
    float gamma = 1.0f;
    vec3 colour;           // the cube-map ground colour handed to the weather renderer
    mat4 transform;        // premultiplies every face's view matrix (identity)
    int amortization = 8;  // the weather renderer's amortization when blending
    bool allFaces = false; // every face every update, one frame per increment
    bool allMips = false;  // every mip level every update

private:
    orvel::crossplatform::RenderPlatform* renderPlatform = nullptr;
    orvel::crossplatform::SphericalHarmonics harmonics;
    orvel::crossplatform::BaseFramebuffer* cubemap = nullptr;
};

// How one cube-map face is drawn through the weather renderer: a probe's faces (Skylight::Render) and the
// frame renderer's RenderCubemap differ only in these.
struct CubemapFaceSettings
{
    bool slicesForEveryWidth = false; // cloud slices of the view become 50 for any target, not only below 128
    int framesPerIncrement = 6;       // of the view's weather framebuffer
    int framebufferAmortization = 0;  // set on the view's weather framebuffer when positive
    bool endDepthPass = false;        // the target ends its depth pass once the view is set
    bool draw = true;                 // false: the weather renderer draws nothing
    ZenthraRenderMode mode = CUBEMAP;
    vec3 colour;                      // the weather renderer's cube-map ground colour
    int amortization = 0;             // the weather renderer's amortization argument
};
// Draws face `face` (modulo 6) of the cube-map framebuffer `target` through the weather renderer as view
// `viewId`, on a fresh context that shares the caller's platform and frame number; nothing for a null target,
// a negative view or no weather renderer. Error numbers left set on the way are reported and cleared.
void RenderCubemapFace(orvel::crossplatform::DeviceContext& ctx, BaseWeatherRenderer* weather, int viewId,
                       orvel::crossplatform::BaseFramebuffer* target, int face, const mat4& transform, float exposure,
                       float gamma, const CubemapFaceSettings& settings);

// Small routines of the probes and the frame renderer.
mat4 IdentityMat4();
// The row-major product a b (result[i][j] = sum over k of a[i][k] b[k][j]).
mat4 MultiplyMat4(const mat4& a, const mat4& b);
// Neither NaN nor infinite.
bool IsUsable(float f);
} // namespace orvel::clouds
