#pragma once
// Spherical harmonics of a cube map's radiance, and the mip and texel services of light-probe cube maps,
// computed on the GPU.
//
// Order 3 in the real basis: nine coefficients, band by band (l = 0: Y00; l = 1: Y1-1 ~ y, Y10 ~ z, Y11 ~ x;
// l = 2: Y2-2 ~ xy, Y2-1 ~ yz, Y20 ~ 3z^2 - 1, Y21 ~ xz, Y22 ~ x^2 - y^2), in world axes (x east, y north,
// z up; the cube-face table of cubemaths.h). Coefficient k is the sum over every texel of mip 0 of
//     radiance (rgb) x Y_k(texel centre direction) x the texel's exact solid angle,
// so a radiance of 1 everywhere gives Y00 x 4 pi = 2 sqrt(pi) for the first one and 0 for the others.
//
// The coefficients live in a structured buffer of kRecordCount four-float records: record k holds
// coefficient k in x, y, z, and w = kValidRecord when it was computed; the records past the band count
// are written with w = 0 (invalid). After each computation a read-back copy is queued, so that
// GetBuffer().MapReadBuffer gives the records once the GPU has finished them.
//
//   SphericalHarmonics sh;
//   sh.RestoreDeviceObjects(platform);
//   sh.SetBands(3);
//   sh.CalcSphericalHarmonics(ctx, cubeTexture);
//   const Float4* records = sh.GetBuffer().MapReadBuffer(ctx);   // null until the copy has arrived
#include "platform/crossplatform/effect.h"
#include "platform/crossplatform/platformtypes.h"
#include <cstdint>

namespace orvel::crossplatform
{
class RenderPlatform;
class Texture;
struct DeviceContext;

// The constant record of the effect "spherical_harmonics" (std140 block "SphericalHarmonicsConstants").
struct SphericalHarmonicsConstants
{
    static constexpr int bindingIndex = 24;
    int cubeSize = 0;   // texels along a face edge of mip 0
    int bands = 0;      // bands computed (1 to 3)
    int groupsX = 0;    // thread groups per face in the projection pass
    int groupCount = 0; // partial sums the projection pass wrote
    int face = 0;       // face of the mip copy and the probe
    int mip = 0;        // level read by the mip copy and the probe
    float blend = 0.0f; // weight of what the copied level held before
    int pad28 = 0;
    int probeRect[4] = {0, 0, 0, 0}; // x, y, width, height of the probed texels
};
static_assert(sizeof(SphericalHarmonicsConstants) == 48, "three rows of 16 bytes");

// Two unsigned integers: a texel position or a size.
struct UInt2
{
    uint32_t x = 0, y = 0;
};

class SphericalHarmonics
{
public:
    static constexpr int kMaxBands = 3;
    static constexpr int kRecordCount = 16;
    // The fourth component of a computed record.
    static constexpr float kValidRecord = 35.0f;

    SphericalHarmonics() = default;
    ~SphericalHarmonics();
    SphericalHarmonics(const SphericalHarmonics&) = delete;
    SphericalHarmonics& operator=(const SphericalHarmonics&) = delete;

    void RestoreDeviceObjects(RenderPlatform* platform);
    void InvalidateDeviceObjects();
    // Loads the effect again (nothing without a platform).
    void RecompileShaders();

    // The bands the next computation gives: 1 to 3; a smaller n counts as 1, a larger one computes three
    // and leaves the records past the ninth invalid.
    void SetBands(int n);
    int GetBands() const { return bands; }

    // Computes the coefficients of mip 0 of the cube map into the buffer and queues its read-back. Nothing
    // for a null, invalid or non-cube texture.
    void CalcSphericalHarmonics(DeviceContext& ctx, Texture* cubemap);
    // Writes level mip + 1 of one face from level mip (the mean of each 2 x 2 block): the new value times
    // (1 - blend) plus what the level held times blend. False (nothing written) for a face outside 0..5, a
    // level without one below it, or a texture that is not a valid cube map.
    bool CopyMip(DeviceContext& ctx, Texture* cubemap, int face, int mip, float blend);
    // Reads the texels of the rectangle (position, size) of one face and level into `out`, size.x x size.y
    // four-float texels, row by row. False (out untouched) when the rectangle is empty or not inside the
    // level, or for a bad face, level, texture or output.
    bool Probe(DeviceContext& ctx, Texture* cubemap, int face, int mip, UInt2 position, UInt2 size, Float4* out);

    StructuredBuffer<Float4>& GetBuffer() { return records; }
    RenderPlatform* GetRenderPlatform() const { return renderPlatform; }

private:
    Effect* GetEffect();
    void DeleteEffect();

    RenderPlatform* renderPlatform = nullptr;
    Effect* effect = nullptr;
    bool effectTried = false;
    int bands = kMaxBands;
    StructuredBuffer<Float4> records;
    StructuredBuffer<Float4> partialSums;
    int partialCount = 0;
    ConstantBuffer<SphericalHarmonicsConstants> constants;
    Texture* probeTexture = nullptr;
};
} // namespace orvel::crossplatform
