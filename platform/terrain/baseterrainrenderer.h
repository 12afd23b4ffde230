#pragma once
// The ground of a frame: a flat plane at height 0 drawn around the camera out to 100 km, lit by the sun and
// the moon (Lambert) and the sky's ambient colour, darkened under the clouds by the cloud shadow, and lit
// by the current lightning strike as a point light. It writes depth as the view record's projection says
// (ordinary or reversed), so that what is drawn after it is hidden behind the ground.
//
//   terrain.SetBaseSkyInterface(sky);                  // light directions
//   terrain.RestoreDeviceObjects(platform);
//   terrain.SetCloudShadowTexture(shadow, worldToShadow);
//   terrain.SetLightningProperties({strikeMetres, brightness, colour});
//   terrain.SetLighting(sunIrradiance, moonIrradiance, ambient);
//   terrain.Render(ctx, exposure);                     // into the current target, with its depth
//
// The terrain holds a height map for the editor's terrain panel; this terrain is flat and the map stays
// at 0 unless someone sets it.
#include "platform/crossplatform/effect.h"
#include "platform/base/memoryinterface.h"
#include "platform/math/matrix4x4.h"
#include "platform/math/vector3.h"
#include <vector>

namespace orvel::crossplatform
{
class RenderPlatform;
class Texture;
struct DeviceContext;
} // namespace orvel::crossplatform

namespace orvel::sky
{
class BaseSkyInterface;
}

namespace orvel::terrain
{
// A grid of heights in metres: `width` x `length` samples `spacing` metres apart, centred on the origin,
// sample (0, 0) at the south-west corner, x running east.
class HeightMap
{
public:
    static constexpr int kDefaultSamples = 201;
    static constexpr float kDefaultSpacingMetres = 1000.0f;

    // The default grid (201 x 201 samples 1 km apart: 200 km square), flat at 0. Storage comes from the
    // memory interface (the default interface when none).
    explicit HeightMap(base::MemoryInterface* memory = nullptr);

    // The most samples a grid may hold (1 GiB of heights).
    static constexpr long long kMaxSamples = 1ll << 28;

    // A new flat grid. False, with a warning, for sizes or a spacing that are not positive, a grid of more
    // than kMaxSamples samples, or one that cannot be allocated; the map is then unchanged.
    bool SetSize(int width, int length, float spacingMetres);
    int GetWidth() const { return width; }
    int GetLength() const { return length; }
    float GetSpacingMetres() const { return spacing; }
    // 0 outside the grid.
    float GetHeight(int x, int y) const;
    // Ignored outside the grid.
    void SetHeight(int x, int y, float metres);
    // The heights row by row (x fastest).
    const float* GetHeights() const { return heights.data(); }

private:
    int width = 0, length = 0;
    float spacing = kDefaultSpacingMetres;
    std::vector<float, base::MemoryInterfaceAllocator<float>> heights;
};

// The light of the current lightning strike as the terrain receives it.
struct LightningIllumination
{
    math::Vector3 position; // metres
    // brightness x colour is the irradiance the strike gives a surface facing it from 1 km away; it falls
    // off with the square of the distance.
    float brightness = 0.0f;
    math::Vector3 colour;
};

// The constant record of the effect "terrain" (block "TerrainConstants"; std140). Matrices are as the view
// record holds them (row vectors); the shadow matrix maps a column vector (x, y, z, 1) in metres to the cloud
// shadow's texture coordinates in x and y.
struct TerrainConstants
{
    static constexpr int bindingIndex = 11;
    math::Matrix4x4 invViewProj;
    math::Matrix4x4 viewProj;
    math::Matrix4x4 shadowMatrix;
    float cameraPosition[4];
    float sunDirection[4];  // towards the sun
    float moonDirection[4]; // towards the moon
    float sunIrradiance[4];
    float moonIrradiance[4];
    float ambient[4];
    float lightningPosition[4]; // metres, brightness in w
    float lightningColour[4];
    float groundAlbedo[4];
    float exposure;
    float maxDistance; // metres from the camera, horizontally
    int hasCloudShadow;
    int pad;
    float viewport[4]; // the target's viewport: x, y, width, height in pixels
};
static_assert(sizeof(TerrainConstants) == 368, "TerrainConstants is 23 rows of 16 bytes");

class BaseTerrainRenderer
{
public:
    // How far around the camera the ground is drawn.
    static constexpr float kMaxDistanceMetres = 100000.0f;

    explicit BaseTerrainRenderer(base::MemoryInterface* memory = nullptr);
    virtual ~BaseTerrainRenderer();
    BaseTerrainRenderer(const BaseTerrainRenderer&) = delete;
    BaseTerrainRenderer& operator=(const BaseTerrainRenderer&) = delete;

    // The sky the sun and moon directions come from; without one the sun stands at the zenith and the
    // moon below the ground.
    void SetBaseSkyInterface(sky::BaseSkyInterface* sky) { skyInterface = sky; }

    virtual void RestoreDeviceObjects(crossplatform::RenderPlatform* platform);
    virtual void InvalidateDeviceObjects();
    virtual void RecompileShaders();

    // The cloud shadow: a texture whose first channel is the light let through (1 clear, 0 none), and the
    // matrix from world metres to its texture coordinates (column vectors, row-major storage). A null
    // texture means no clouds. The texture is not owned.
    void SetCloudShadowTexture(crossplatform::Texture* texture, const math::Matrix4x4& worldToShadow);
    void SetLightningProperties(const LightningIllumination& lightning) { this->lightning = lightning; }
    // The irradiance of the sun and the moon on a surface facing them (linear rgb), and the ambient
    // irradiance from the sky.
    void SetLighting(const math::Vector3& sun, const math::Vector3& moon, const math::Vector3& ambient);
    // The ground's albedo (linear rgb, 0 to 1): a Lambertian surface, its radiance albedo x irradiance / pi.
    // Grass-green (0.20, 0.24, 0.14) at construction.
    void SetGroundAlbedo(const math::Vector3& albedo) { groundAlbedo = albedo; }
    const math::Vector3& GetGroundAlbedo() const { return groundAlbedo; }

    // Draws the ground into the current render target and its depth, scaled by the exposure.
    virtual void Render(crossplatform::DeviceContext& ctx, float exposure);
    // The cloud shadow texture as a labelled square panel in the viewport's lower-left corner, a quarter of
    // its smaller side ("missing" when there is none).
    virtual void RenderTextures(crossplatform::DeviceContext& ctx);

    // The diffuse light under the clouds that the last Render drew (null when it drew none): per texel of
    // the cloud shadow texture, x the share of the ambient irradiance, y of the sun's on a level surface.
    crossplatform::Texture* GetCloudDiffuseTexture() const { return lastCloudDiffuse; }

    HeightMap* GetHeightMap() { return &heightMap; }
    crossplatform::RenderPlatform* GetRenderPlatform() const { return renderPlatform; }
    base::MemoryInterface* GetMemoryInterface() const { return memoryInterface; }

protected:
    // Draws the cloud diffuse texture from the shadow texture (both set); null when it cannot.
    crossplatform::Texture* RenderCloudDiffuse(crossplatform::DeviceContext& ctx);

    base::MemoryInterface* memoryInterface;
    sky::BaseSkyInterface* skyInterface = nullptr;
    crossplatform::RenderPlatform* renderPlatform = nullptr;
    crossplatform::Effect* effect = nullptr;
    crossplatform::ConstantBuffer<TerrainConstants> constants;
    crossplatform::Texture* cloudShadowTexture = nullptr;
    // Per texel of the cloud shadow texture, the diffuse light that the cloud layer around lets down (the
    // sky's share and the share of the sun's scattered light), drawn from the shadow texture each frame.
    crossplatform::Texture* cloudDiffuseTexture = nullptr;
    crossplatform::Texture* lastCloudDiffuse = nullptr;
    math::Matrix4x4 cloudShadowMatrix;
    LightningIllumination lightning;
    math::Vector3 sunIrradiance, moonIrradiance, ambientIrradiance;
    math::Vector3 groundAlbedo{0.20f, 0.24f, 0.14f};
    HeightMap heightMap;
};
} // namespace orvel::terrain
