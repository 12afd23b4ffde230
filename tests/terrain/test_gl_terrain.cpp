// The ground on the headless device, 64 x 64 views: Lambert lighting by sun and moon, the cloud shadow, the
// lightning strike, depth in both directions and the 100 km limit, and the record against the shader. Writes terrain_*.png into the build folder for people to look at.
#include "gltestfixture.h"
#include "platform/crossplatform/camera.h"
#include "platform/terrain/baseterrainrenderer.h"
#include "platform/sky/baseskyinterface.h"
#include "recordlayout.h"
#include "tests/clouds/render/slabmontecarlo.h"
#include <cmath>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;
using orvel::terrain::BaseTerrainRenderer;
using orvel::terrain::LightningIllumination;

namespace
{
constexpr int kSize = 64;
constexpr float kPi = 3.14159265358979f;

// A sky that reports fixed light directions.
class FixedSky : public sky::BaseSkyInterface
{
public:
    sky::float4 sun{0.0f, 0.0f, 1.0f, 0.0f};
    sky::float4 moon{0.0f, 0.0f, -1.0f, 0.0f};
    float GetTime() const override { return 0.0f; }
    sky::float4 GetDirectionToLight(float, float) const override { return sun; }
    sky::float4 GetDirectionAtAltitude(float) const override { return sun; }
    sky::float4 GetDirectionToSun() const override { return sun; }
    sky::float4 GetDirectionToMoon() const override { return moon; }
    float GetSkyBrightness() const override { return 1.0f; }
    sky::float4 GetSkyColour() const override { return {}; }
    std::pair<float, float> GetAltitudeRangeKm() const override { return {1.0f, 0.0f}; }
    sky::float4 GetWavelengthsNm() const override { return {}; }
    float GetTemperatureKelvin(float) const override { return 288.0f; }
    sky::float4 GetLightColour(float) const override { return {1.0f, 1.0f, 1.0f, 1.0f}; }
    sky::float4 GetAmbientColour(float) const override { return {}; }
    sky::float4 GetSunlight(float, float) const override { return {1.0f, 1.0f, 1.0f, 1.0f}; }
    sky::float4 GetIsotropicInscatter(float, float, float) const override { return {}; }
};

struct Image
{
    std::vector<Float4> colour;
    std::vector<float> depth;
    Float4 At(int x, int y) const { return colour[(size_t)y * kSize + x]; }
    float DepthAt(int x, int y) const { return depth[(size_t)y * kSize + x]; }
};

class TerrainTest : public orvel::test::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped())
            return;
        terrain = std::make_unique<BaseTerrainRenderer>();
        terrain->SetBaseSkyInterface(&sky);
        terrain->RestoreDeviceObjects(platform);
        terrain->SetLighting(math::Vector3(1.0f, 1.0f, 1.0f), math::Vector3(0.0f, 0.0f, 0.0f),
                             math::Vector3(0.0f, 0.0f, 0.0f));
        colour.reset(platform->CreateTexture("terrain colour"));
        colour->EnsureTexture2DSizeAndFormat(platform, kSize, kSize, RGBA_32_FLOAT, false, true);
        depth.reset(platform->CreateTexture("terrain depth"));
        depth->EnsureTexture2DSizeAndFormat(platform, kSize, kSize, D_32_FLOAT, false, false, true);
    }
    void TearDown() override
    {
        terrain.reset();
        colour.reset();
        depth.reset();
        GLTest::TearDown();
    }

    // A camera `height` metres up, looking straight down (north at the top), or along `direction`.
    void SetView(float height, bool reversed, const math::Vector3* direction = nullptr)
    {
        Camera camera;
        camera.SetPosition(math::Vector3(0.0f, 0.0f, height));
        if (direction)
            camera.LookInDirection(*direction);
        ViewStruct& v = Context().viewStruct;
        v.view = camera.MakeViewMatrix();
        v.proj = reversed ? camera.MakeDepthReversedProjectionMatrix(1.0f) : camera.MakeProjectionMatrix(1.0f);
        v.Init();
    }

    // Renders over a cleared target; the depth is cleared to the far value unless `clearDepth` is given.
    Image Render(float exposure = 1.0f, float clearDepth = -1.0f)
    {
        const bool reversed = Context().viewStruct.depthReversed;
        if (clearDepth < 0.0f)
            clearDepth = reversed ? 0.0f : 1.0f;
        platform->ClearTexture(Context(), colour.get(), Float4{-1.0f, -1.0f, -1.0f, 0.0f});
        platform->ClearTexture(Context(), depth.get(), Float4{clearDepth, 0, 0, 0});
        Texture* targets[] = {colour.get()};
        platform->ActivateRenderTargets(Context(), 1, targets, depth.get());
        terrain->Render(Context(), exposure);
        platform->DeactivateRenderTargets(Context());
        Image image;
        image.colour.resize(kSize * kSize);
        image.depth.resize(kSize * kSize);
        EXPECT_TRUE(colour->CopyToMemory(Context(), image.colour.data(), 0, kSize * kSize));
        EXPECT_TRUE(depth->CopyToMemory(Context(), image.depth.data(), 0, kSize * kSize));
        return image;
    }

    // The image, tone-mapped crudely, as a PNG in the build folder.
    void SavePng(const Image& image, const char* name)
    {
        std::unique_ptr<Texture> png(platform->CreateTexture("terrain picture"));
        png->EnsureTexture2DSizeAndFormat(platform, kSize, kSize, RGBA_8_UNORM);
        std::vector<uint8_t> bytes(kSize * kSize * 4);
        for (int i = 0; i < kSize * kSize; ++i)
        {
            const Float4& c = image.colour[i];
            const float rgb[3] = {c.x, c.y, c.z};
            for (int k = 0; k < 3; ++k)
                bytes[4 * i + k] = (uint8_t)std::lround(255.0f * std::clamp(rgb[k] / (1.0f + rgb[k]), 0.0f, 1.0f));
            bytes[4 * i + 3] = 255;
        }
        png->SetTexels(Context(), bytes.data(), 0, kSize * kSize);
        EXPECT_TRUE(platform->SaveTexture(png.get(), (std::string(ORVEL_TEST_OUTPUT_DIR "/") + name).c_str(), true));
    }

    FixedSky sky;
    std::unique_ptr<BaseTerrainRenderer> terrain;
    std::unique_ptr<Texture> colour, depth;
};

TEST_F(TerrainTest, SunAndMoonLightTheGroundByTheCosineOfTheirZenithAngle)
{
    SetView(1000.0f, true);
    const Image zenith = Render();
    SavePng(zenith, "terrain_zenith_sun.png");
    sky.sun = sky::float4(std::sin(kPi / 3.0f), 0.0f, std::cos(kPi / 3.0f));
    const Image sixty = Render();
    // The moon alone, 60 degrees from the zenith, with a colour of its own.
    terrain->SetLighting(math::Vector3(0.0f, 0.0f, 0.0f), math::Vector3(0.2f, 0.4f, 0.8f),
                         math::Vector3(0.0f, 0.0f, 0.0f));
    sky.moon = sky.sun;
    sky.sun = sky::float4(0.0f, 0.0f, -1.0f);
    const Image moon = Render();
    for (auto [x, y] : {std::pair{32, 32}, std::pair{3, 60}, std::pair{60, 10}})
    {
        const Float4 z = zenith.At(x, y), s = sixty.At(x, y), m = moon.At(x, y);
        ASSERT_GT(z.x, 0.0f) << x << ", " << y;
        EXPECT_NEAR(s.x / z.x, 0.5f, 0.01f);
        EXPECT_NEAR(s.y / z.y, 0.5f, 0.01f);
        EXPECT_NEAR(s.z / z.z, 0.5f, 0.01f);
        EXPECT_NEAR(m.x / z.x, 0.5f * 0.2f, 0.002f);
        EXPECT_NEAR(m.z / z.z, 0.5f * 0.8f, 0.008f);
        EXPECT_EQ(z.w, 1.0f);
    }
    // Exposure scales the result.
    const Image doubled = Render(2.0f);
    EXPECT_NEAR(doubled.At(32, 32).z, 2.0f * moon.At(32, 32).z, 1e-5f);
}

// The ground is a Lambertian surface: its radiance is albedo x irradiance / pi, whatever the direction it is
// seen from (straight down or at a grazing 10 degrees).
TEST_F(TerrainTest, TheGroundIsLambertian)
{
    terrain->SetGroundAlbedo(math::Vector3(0.18f, 0.5f, 0.9f));
    terrain->SetLighting(math::Vector3(2.0f, 2.0f, 2.0f), math::Vector3(0.0f, 0.0f, 0.0f),
                         math::Vector3(0.5f, 0.5f, 0.5f));
    const math::Vector3 grazing(0.0f, 0.985f, -0.174f);
    for (const math::Vector3* direction : {static_cast<const math::Vector3*>(nullptr), &grazing})
    {
        SetView(1000.0f, true, direction);
        const Image image = Render();
        const Float4 c = image.At(32, direction ? 3 : 32); // row 0 is the bottom of the view
        // Sun at the zenith: irradiance 2 + 0.5 of ambient.
        EXPECT_NEAR(c.x, 0.18f * 2.5f / kPi, 1e-4f);
        EXPECT_NEAR(c.y, 0.5f * 2.5f / kPi, 1e-4f);
        EXPECT_NEAR(c.z, 0.9f * 2.5f / kPi, 1e-4f);
    }
}

// Under cloud the ground gets the sky's light that the cloud lets through (the shadow texture's g) and the
// sunlight that comes out of the cloud's base, direct (r) and scattered (a, a share of the sun's irradiance
// on a level surface), here a Monte Carlo's of all orders of scattering in a uniform slab of the droplets'
// phase function. Without that, an overcast sky left the ground lit by the clear sky's blue alone.
TEST_F(TerrainTest, UnderCloudTheGroundGetsTheLightTheCloudLetsThrough)
{
    SetView(1000.0f, true);
    terrain->SetGroundAlbedo(math::Vector3(1.0f, 1.0f, 1.0f));
    const math::Vector3 ambient(0.05f, 0.1f, 0.2f);
    const float sun = 3.0f;
    terrain->SetLighting(math::Vector3(sun, sun, sun), math::Vector3(0.0f, 0.0f, 0.0f), ambient);
    std::unique_ptr<Texture> shadow(platform->CreateTexture("cloud shadow"));
    shadow->EnsureTexture2DSizeAndFormat(platform, 1, 1, RGBA_32_FLOAT);
    terrain->SetCloudShadowTexture(shadow.get(), math::Matrix4x4());
    auto irradiance = [&](const Float4& texel) {
        shadow->SetTexels(Context(), &texel, 0, 1);
        return Render().At(32, 32);
    };

    // No cloud: as without the texture.
    const Float4 clear = irradiance(Float4{1.0f, 1.0f, 0.0f, 0.0f});
    terrain->SetCloudShadowTexture(nullptr, math::Matrix4x4());
    const Float4 none = Render().At(32, 32);
    terrain->SetCloudShadowTexture(shadow.get(), math::Matrix4x4());
    EXPECT_NEAR(clear.x, none.x, 1e-5f);
    EXPECT_NEAR(clear.z, none.z, 1e-5f);

    test::SlabScattering droplets;
    droplets.albedo = 0.9999;
    droplets.forward = 0.87;
    droplets.backShare = 0.02;
    const struct
    {
        double elevationDeg, verticalDepth;
    } cases[] = {{90.0, 2.0}, {90.0, 16.0}, {60.0, 8.0}, {30.0, 32.0}};
    for (const auto& c : cases)
    {
        const double elevation = c.elevationDeg * M_PI / 180.0, mu0 = std::sin(elevation);
        sky.sun = sky::float4(float(std::cos(elevation)), 0.0f, float(mu0));
        const double slant = c.verticalDepth / mu0;
        const float skyThrough = 0.3f;
        const double through = test::SlabMonteCarlo(droplets, c.verticalDepth, elevation, 60000, 11).transmitted;
        const Float4 lit = irradiance(Float4{float(std::exp(-slant)), skyThrough, float(slant), float(through - std::exp(-slant))});
        // Radiance = irradiance / pi for a white Lambertian ground; the red channel's ambient is 0.05.
        const double expected = (skyThrough * 0.05 + sun * mu0 * through) / M_PI;
        EXPECT_NEAR(lit.x / expected, 1.0, 0.08) << c.elevationDeg << " degrees, depth " << c.verticalDepth
                                                 << ": Monte Carlo lets through " << through;
        // Thick cloud: the light is mostly the sun's white, no longer the sky's blue.
        EXPECT_LT(lit.z / lit.x, 1.25f) << c.elevationDeg << " degrees, depth " << c.verticalDepth;
    }
}

// Diffuse light comes from the whole sky: in the shadow of one small cloud the ground keeps nearly all the
// clear sky's light (the cloud hides little of it), while in a gap of the same size in an overcast deck it
// gets little more than the deck's diffuse light. A layer 1.5 km up over a shadow texture of 32 x 32 texels
// across 10 km; the cloud or the gap is the 2 x 2 texels (625 m) at the point seen.
TEST_F(TerrainTest, DiffuseLightUnderCloudComesFromTheSkyAllRound)
{
    SetView(1000.0f, true);
    terrain->SetGroundAlbedo(math::Vector3(1.0f, 1.0f, 1.0f));
    const math::Vector3 ambient(0.2f, 0.2f, 0.2f);
    terrain->SetLighting(math::Vector3(3.0f, 3.0f, 3.0f), math::Vector3(0.0f, 0.0f, 0.0f), ambient);
    // World metres to (u, v, w): u, v = x, y / 10 km + 0.5; w = (z - 1500 m) / 1 km.
    float m[16] = {};
    m[0] = m[5] = 1.0e-4f;
    m[3] = m[7] = 0.5f;
    m[10] = 1.0e-3f;
    m[11] = -1.5f;
    m[15] = 1.0f;
    constexpr int kTexels = 32;
    const float depth = 40.0f;
    const Float4 cloud{std::exp(-depth), 0.15f, depth, 0.1f}, clear{1.0f, 1.0f, 0.0f, 0.0f};
    std::unique_ptr<Texture> shadow(platform->CreateTexture("cloud shadow"));
    shadow->EnsureTexture2DSizeAndFormat(platform, kTexels, kTexels, RGBA_32_FLOAT);
    terrain->SetCloudShadowTexture(shadow.get(), math::Matrix4x4(m));
    auto render = [&](const Float4& patch, const Float4& rest) {
        std::vector<Float4> texels(kTexels * kTexels, rest);
        for (int y = 15; y <= 16; ++y)
            for (int x = 15; x <= 16; ++x)
                texels[y * kTexels + x] = patch;
        shadow->SetTexels(Context(), texels.data(), 0, kTexels * kTexels);
        return Render().At(32, 32).x * float(M_PI);
    };
    const float underSmallCloud = render(cloud, clear);
    SavePng(Render(), "terrain_small_cloud_shadow.png");
    const float inGap = render(clear, cloud);
    const float overcast = render(cloud, cloud);
    // Under the small cloud: the clear sky's 0.2 all but exactly, no sun.
    EXPECT_NEAR(underSmallCloud, 0.2f, 0.01f);
    // In the gap: the sun's 3, and of diffuse light what the deck gives, not the clear sky's.
    EXPECT_NEAR(inGap - 3.0f, overcast, 1e-3f);
    // Under the deck: the sky's light it lets through and the sunlight it scatters down, as its texels say.
    EXPECT_NEAR(overcast, 0.15f * 0.2f + 3.0f * 0.1f, 0.01f);
}

TEST_F(TerrainTest, ALightningStrikeBrightensTheGroundNearIt)
{
    SetView(2000.0f, true);
    terrain->SetLighting(math::Vector3(0.0f, 0.0f, 0.0f), math::Vector3(0.0f, 0.0f, 0.0f),
                         math::Vector3(0.01f, 0.01f, 0.01f));
    const Image dark = Render();
    // A strike 1 km up, above a point east of the view's centre.
    LightningIllumination strike;
    strike.position = math::Vector3(1000.0f, 0.0f, 1000.0f);
    strike.brightness = 2.0f;
    strike.colour = math::Vector3(0.8f, 0.8f, 1.0f);
    terrain->SetLightningProperties(strike);
    const Image lit = Render();
    SavePng(lit, "terrain_lightning.png");
    // Below the strike the ground faces it from 1 km: irradiance brightness x colour, radiance that times
    // albedo / pi.
    const int below = 32 + 16; // 1 km east at 2 km height with a 90-degree view: a quarter width from the centre
    const float gain = lit.At(below, 32).z - dark.At(below, 32).z;
    EXPECT_NEAR(gain / (2.0f * 1.0f), 0.14f / kPi, 0.003f) << "the blue albedo of the ground";
    const float farGain = lit.At(2, 32).z - dark.At(2, 32).z;
    EXPECT_GT(farGain, 0.0f);
    EXPECT_LT(farGain, 0.2f * gain) << "a point 3 km from the strike's foot gets far less";
    LightningIllumination none;
    terrain->SetLightningProperties(none);
    EXPECT_EQ(Render().At(below, 32).z, dark.At(below, 32).z);
}

TEST_F(TerrainTest, DepthIsWrittenInBothDirectionsAndOnlyWithin100Km)
{
    for (bool reversed : {false, true})
    {
        SCOPED_TRACE(reversed ? "reversed depth" : "forward depth");
        SetView(1000.0f, reversed);
        const Image image = Render();
        // Looking straight down, every pixel sees the ground 1000 m ahead along the view axis: its depth is
        // the projected depth of the point below the camera.
        const math::Matrix4x4& m = Context().viewStruct.viewProj;
        const float expected = m(3, 2) / m(3, 3);
        for (int i = 0; i < kSize * kSize; i += 37)
            EXPECT_NEAR(image.depth[i], expected, 1e-3f * expected) << i;
        // The depth test runs in the view's direction: something nearer than the ground hides it.
        const Image hidden = Render(1.0f, 0.5f);
        EXPECT_EQ(hidden.At(32, 32).x, -1.0f);
        EXPECT_EQ(hidden.DepthAt(32, 32), 0.5f);

        // Looking at the horizon from 10 km up: the sky is untouched, so is the ground beyond 100 km (less
        // than 5.7 degrees below the horizon), and the ground nearer than that is drawn.
        const math::Vector3 north(0.0f, 1.0f, 0.0f);
        SetView(10000.0f, reversed, &north);
        const Image horizon = Render();
        SavePng(horizon, reversed ? "terrain_horizon_reversed.png" : "terrain_horizon.png");
        const float cleared = reversed ? 0.0f : 1.0f;
        // Rows count from the bottom; each row spans 90/64 degrees, row 32 starts at the horizon.
        EXPECT_EQ(horizon.DepthAt(32, 40), cleared) << "sky";
        EXPECT_EQ(horizon.At(32, 40).x, -1.0f);
        EXPECT_EQ(horizon.DepthAt(32, 30), cleared) << "2.7 degrees down: 210 km away";
        EXPECT_EQ(horizon.At(32, 30).x, -1.0f);
        EXPECT_NE(horizon.DepthAt(32, 20), cleared) << "20 degrees down: 28 km away";
        EXPECT_GT(horizon.At(32, 20).x, 0.0f);
    }
}

TEST_F(TerrainTest, NothingIsDrawnBeforeRestoreOrAfterInvalidate)
{
    SetView(1000.0f, true);
    BaseTerrainRenderer unrestored;
    platform->ClearTexture(Context(), colour.get(), Float4{-1.0f, 0, 0, 0});
    Texture* targets[] = {colour.get()};
    platform->ActivateRenderTargets(Context(), 1, targets, depth.get());
    unrestored.Render(Context(), 1.0f);
    platform->DeactivateRenderTargets(Context());
    terrain->InvalidateDeviceObjects();
    EXPECT_EQ(terrain->GetRenderPlatform(), nullptr);
    const Image image = Render();
    EXPECT_EQ(image.At(32, 32).x, -1.0f);
}

TEST_F(TerrainTest, ConstantRecordMatchesTheShader)
{
    std::ifstream file(ORVEL_SOURCE_ROOT "/shaders/terrain/terrain_constants.glsl");
    std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(source.empty());
    source.replace(source.find("#pragma once"), 12, "");
    using terrain::TerrainConstants;
    auto layout = orvel::test::GetBlockLayout(source, "TerrainConstants");
    EXPECT_TRUE(orvel::test::MatchesRecord(layout, sizeof(TerrainConstants),
                                           {{"invViewProj", offsetof(TerrainConstants, invViewProj)},
                                            {"viewProj", offsetof(TerrainConstants, viewProj)},
                                            {"shadowMatrix", offsetof(TerrainConstants, shadowMatrix)},
                                            {"cameraPosition", offsetof(TerrainConstants, cameraPosition)},
                                            {"sunDirection", offsetof(TerrainConstants, sunDirection)},
                                            {"moonDirection", offsetof(TerrainConstants, moonDirection)},
                                            {"sunIrradiance", offsetof(TerrainConstants, sunIrradiance)},
                                            {"moonIrradiance", offsetof(TerrainConstants, moonIrradiance)},
                                            {"ambient", offsetof(TerrainConstants, ambient)},
                                            {"lightningPosition", offsetof(TerrainConstants, lightningPosition)},
                                            {"lightningColour", offsetof(TerrainConstants, lightningColour)},
                                            {"groundAlbedo", offsetof(TerrainConstants, groundAlbedo)},
                                            {"exposure", offsetof(TerrainConstants, exposure)},
                                            {"maxDistance", offsetof(TerrainConstants, maxDistance)},
                                            {"hasCloudShadow", offsetof(TerrainConstants, hasCloudShadow)},
                                            {"terrainPad", offsetof(TerrainConstants, pad)},
                                            {"viewport", offsetof(TerrainConstants, viewport)}}));
}

} // namespace
