// The weather renderer on the headless GL device: the composite record as the compiled "hdr" shaders read
// it, every composite pass builds, and a whole 256 x 256 view at noon drawn into an HDR target and written
// into the build folder's images: no NaN, a sky brighter towards the sun, clouds where the cloud renderer
// drew them, and a distant surface seen through the air.
#include "clouds/weather/baseweatherrenderer.h"

#include "tests/clouds/render/cloudrendererfixture.h"
#include "tests/clouds/render/testcloudvolume.h"
#include "clouds/render/basecloudrenderer.h"
#include "clouds/keyframes/cloudkeyframe.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "clouds/render/tworesframebuffer.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/imagefile.h"
#include "platform/sky/skykeyframer.h"
#include "tests/opengl/gltestfixture.h"
#include "tests/opengl/recordlayout.h"

#include <glm/gtc/packing.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;
using orvel::test::CaptureWarnings;

namespace
{
std::string ShaderDeclaration(const std::string& file)
{
    std::ifstream in(std::string(ORVEL_SOURCE_ROOT) + "/shaders/" + file);
    std::string line, text;
    while (std::getline(in, line))
        if (line.rfind("#", 0) != 0)
            text += line + "\n";
    return text;
}

class WeatherGL : public test::GLTest
{
};

TEST_F(WeatherGL, HdrConstantsAsTheCompositeShadersReadThem)
{
    using H = HdrConstants;
    const auto layout = test::GetBlockLayout(ShaderDeclaration("hdr/composite_constants.glsl"), "HdrConstants");
    ASSERT_TRUE(layout.valid) << layout.error;
    EXPECT_TRUE(test::MatchesRecord(layout, sizeof(H),
                                    {{"scatteringVolumeMatrix", offsetof(H, scatteringVolumeMatrix)},
                                     {"invViewProj", offsetof(H, invViewProj)},
                                     {"viewportToTexRegion", offsetof(H, viewportToTexRegion)},
                                     {"nearInterpolationThreshold", offsetof(H, nearInterpolationThreshold)},
                                     {"sunDirection", offsetof(H, sunDirection)},
                                     {"viewParameters", offsetof(H, viewParameters)},
                                     {"exposure", offsetof(H, exposure)},
                                     {"gamma", offsetof(H, gamma)},
                                     {"depthToDistanceParameters", offsetof(H, depthToDistanceParameters)},
                                     {"cubemapGroundColour", offsetof(H, cubemapGroundColour)},
                                     {"targetOffset", offsetof(H, targetOffset)},
                                     {"depthTextureSize", offsetof(H, depthTextureSize)},
                                     {"depthSampleCount", offsetof(H, depthSampleCount)},
                                     {"maxDistanceKm", offsetof(H, maxDistanceKm)},
                                     {"cameraPosition", offsetof(H, cameraPosition)}}));
    EXPECT_EQ(layout.size, 352); // 348 bytes in whole rows
}

TEST_F(WeatherGL, CompositeGroundConstantsAsTheCompositeShadersReadThem)
{
    using G = CompositeGroundConstants;
    const auto layout =
        test::GetBlockLayout(ShaderDeclaration("hdr/composite_ground_constants.glsl"), "CompositeGroundConstants");
    ASSERT_TRUE(layout.valid) << layout.error;
    EXPECT_TRUE(test::MatchesRecord(layout, sizeof(G),
                                    {{"groundWorldToShadow", offsetof(G, worldToShadow)},
                                     {"groundAlbedo", offsetof(G, albedo)},
                                     {"groundSunIrradiance", offsetof(G, sunIrradiance)},
                                     {"groundMoonIrradiance", offsetof(G, moonIrradiance)},
                                     {"groundAmbient", offsetof(G, ambient)},
                                     {"groundSunDirection", offsetof(G, sunDirection)},
                                     {"groundMoonDirection", offsetof(G, moonDirection)}}));
}

// Every group, technique and pass the composite chooses from compiles and links.
TEST_F(WeatherGL, TheHdrEffectBuildsEveryCompositePass)
{
    CaptureWarnings warnings;
    std::unique_ptr<crossplatform::Effect> effect(platform->CreateEffect("hdr", {}));
    ASSERT_TRUE(effect) << warnings.Text();
    EXPECT_EQ(warnings.Text(), "");
    for (const char* group : {"composite_atmospherics", "composite_atmospherics_near_interp",
                              "composite_atmospherics_msaa", "composite_atmospherics_msaa_near_interp"})
    {
        auto* g = effect->GetTechniqueGroupByName(group);
        ASSERT_TRUE(g) << group;
        for (const char* t : {"main", "main_with_godrays", "main_with_lightpass", "main_with_lightpass_godrays"})
        {
            auto* technique = g->GetTechniqueByName(t);
            ASSERT_TRUE(technique) << group << " " << t;
            for (const char* pass : {"reverse_depth", "forward_depth", "no_depth"})
                EXPECT_TRUE(technique->GetPass(pass)) << group << " " << t << " " << pass;
            // The composite in tiles, for the groups without multisampling.
            if (std::string(group).find("msaa") == std::string::npos)
                for (const char* suffix : {"_tiles", "_sky_tiles", "_clear_tiles"})
                {
                    char name[64];
                    std::snprintf(name, sizeof name, "%s%s", t, suffix);
                    auto* tiled = g->GetTechniqueByName(name);
                    ASSERT_TRUE(tiled) << group << " " << t << suffix;
                    for (const char* pass : {"reverse_depth", "forward_depth"})
                        EXPECT_TRUE(tiled->GetPass(pass)) << group << " " << t << suffix << " " << pass;
                }
        }
    }
    EXPECT_TRUE(effect->GetTechniqueByName("composite_tiles"));
    auto* cube = effect->GetTechniqueGroupByName("composite_atmospherics_cubemap");
    ASSERT_TRUE(cube && cube->GetTechniqueByName("cubemap"));
    EXPECT_TRUE(effect->GetTechniqueByName("cubemap_to_screenspace_visibility"));
    EXPECT_TRUE(effect->GetTechniqueGroupByName("composite_atmospherics")->GetTechniqueByName("debug"));
}
} // namespace

// ---- A whole view of the weather at noon ----

namespace
{
constexpr int kSize = 256;
constexpr int kGridW = 32, kGridL = 32, kGridH = 16;
constexpr int kGroundRows = 64; // the bottom rows hold a scene surface 3 km away; the rest sees the sky

std::string ImageFolder()
{
    std::filesystem::create_directories(ORVEL_TEST_IMAGE_DIR);
    return ORVEL_TEST_IMAGE_DIR;
}

// The world direction (not unit) of pixel (x, y) of a size x size view, row 0 at the bottom.
math::Vector3 PixelDirection(const crossplatform::ViewStruct& v, int x, int y, int size)
{
    const float cx = 2.0f * (x + 0.5f) / size - 1.0f, cy = 2.0f * (y + 0.5f) / size - 1.0f;
    // Row vectors: (clip, 1) * invViewProj is the world point.
    const float clip[4] = {cx, cy, 0.5f, 1.0f};
    float p[4] = {0, 0, 0, 0};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            p[j] += clip[i] * v.invViewProj.m[i * 4 + j];
    return math::Vector3(p[0] / p[3] - v.cam_pos.x, p[1] / p[3] - v.cam_pos.y, p[2] / p[3] - v.cam_pos.z);
}

struct Picture
{
    std::vector<float> rgba; // kSize x kSize, row 0 at the bottom
    const float* At(int x, int y) const { return &rgba[(size_t(y) * kSize + x) * 4]; }
    float Luminance(int x, int y) const
    {
        const float* p = At(x, y);
        return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
    }
    // Mean luminance of rows [y0, y1).
    float MeanLuminance(int y0, int y1) const
    {
        double s = 0.0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < kSize; ++x)
                s += Luminance(x, y);
        return float(s / (double(y1 - y0) * kSize));
    }
};

// The weather renderer of a default environment at noon with one cloud keyframe, whose clouds are the test
// volume of the render pass's tests, drawn into a 256 x 256 HDR target over a scene depth texture.
// The weather renderer with its composite's tiles in reach of the tests.
struct TiledWeatherRenderer : BaseWeatherRenderer
{
    using BaseWeatherRenderer::BaseWeatherRenderer;
    using BaseWeatherRenderer::compositeInTiles;
    using BaseWeatherRenderer::compositeTiles;
};

class WeatherViewGL : public test::GLTest
{
protected:
    void SetUp() override
    {
        test::GLTest::SetUp();
        if (IsSkipped())
            return;
        base::EnableDebugBreaks(false);
        test::MakeSmallLayer(*env.cloudKeyframer, kGridW, kGridL, kGridH);
        CloudKeyframe* k = env.cloudKeyframer->InsertKeyframe(0.5f);
        k->cloudBase = 1.5f;
        k->cloudHeight = 3.0f;
        k->cloudWidth = 30.0f;
        env.skyKeyframer->SetTime(0.5f);
        testing::internal::CaptureStdout();
        env.Update();
        testing::internal::GetCapturedStdout();
        weather.SetMaximumCubemapResolution(64);
        weather.RestoreDeviceObjects(platform);
        // These views are compared frame by frame with their low-resolution texels; the accumulation over
        // frames has tests of its own (test_gl_cloudedges.cpp).
        weather.GetFramebuffer(7)->SetTemporalAccumulation(false);
        target = platform->CreateTexture("weather target");
        target->EnsureTexture2DSizeAndFormat(platform, kSize, kSize, crossplatform::RGBA_32_FLOAT, false, true);
        depth = platform->CreateTexture("weather depth");
        depth->EnsureTexture2DSizeAndFormat(platform, kSize, kSize, crossplatform::R_32_FLOAT, false, true);
        volume = platform->CreateTexture("weather test clouds");
    }
    void TearDown() override
    {
        if (!IsSkipped())
        {
            weather.InvalidateDeviceObjects();
            delete target;
            delete depth;
            delete volume;
        }
        test::GLTest::TearDown();
    }

    // Sets the sky's time to the morning time at which the sun stands `elevation` radians up (found by
    // bisection) and keeps the sun's direction.
    void SetMorningSun(float elevation)
    {
        double lo = 0.0, hi = 0.5;
        testing::internal::CaptureStdout();
        for (int i = 0; i < 30; ++i)
        {
            env.skyKeyframer->SetTime(float(0.5 * (lo + hi)));
            env.Update();
            (env.skyKeyframer->GetBaseSkyInterface()->GetDirectionToSun().z < std::sin(elevation) ? lo : hi) =
                0.5 * (lo + hi);
        }
        env.skyKeyframer->SetTime(float(hi));
        env.Update();
        testing::internal::GetCapturedStdout();
        sunDirection = env.skyKeyframer->GetBaseSkyInterface()->GetDirectionToSun();
    }

    // Draws `frames` frames looking along azimuth `azimuth` (radians from north towards east), `lookUp` radians
    // up (30 degrees unless set), from 500 m above the place `cameraBox` of the cloud layer (fractions of its
    // width): the view's reduced depth settles over the first few, as it does for a view that stays on screen.
    Picture Draw(float azimuth, bool cloudy, int frames = 3)
    {
        auto& ctx = Context();
        crossplatform::ViewStruct& v = ctx.viewStruct;
        v.view_id = 7;
        for (int frame = 0; frame < frames; ++frame)
        {
            weather.PreRenderUpdate(ctx, 1.0f + frame / 60.0f);
            // The clouds of the test volume in place of the generator's (made once the update has sized the
            // layer).
            BaseCloudRenderer* clouds = weather.GetBaseCloudRenderer();
            const float* origin = clouds->GetCloudOffset();
            const CloudKeyframe& key = env.cloudKeyframer->GetInterpolatedKeyframe();
            const math::Vector3 sun(sunDirection.x, sunDirection.y, sunDirection.z);
            volume->EnsureTexture3DSizeAndFormat(platform, kGridW, kGridL, kGridH, crossplatform::RGBA_8_UNORM, false, 3);
            // The keyframe's extinction is per metre; the test volume takes it per km.
            const std::vector<uint8_t> texels = test::MakeTestCloudVolume(kGridW, kGridL, kGridH, !cloudy, sun,
                                                                          1000.0f * key.extinction, key.cloudWidth,
                                                                          key.cloudHeight, density);
            volume->SetTexels(ctx, texels.data(), 0, kGridW * kGridL * kGridH);
            platform->GenerateMips(ctx, volume);
            clouds->SetExternalCloudTexture(volume);

            crossplatform::Camera camera;
            camera.SetPosition(math::Vector3(origin[0] + 1000.0f * cameraBox[0] * key.cloudWidth,
                                             origin[1] + 1000.0f * cameraBox[1] * key.cloudWidth, 500.0f));
            const float up = lookUp;
            camera.LookInDirection(math::Vector3(std::sin(azimuth) * std::cos(up), std::cos(azimuth) * std::cos(up), std::sin(up)));
            camera.SetHorizontalFieldOfViewDegrees(90.0f);
            v.view = camera.MakeViewMatrix();
            v.proj = camera.MakeDepthReversedProjectionMatrix(1.0f);
            v.Init();

            // The scene: a dark surface 3 km away across the bottom rows, far depth (0, reversed) above it.
            std::vector<float> d(size_t(kSize) * kSize, 0.0f);
            const float near = crossplatform::GetDepthAtDistance(3000.0f, v.proj);
            std::fill(d.begin(), d.begin() + size_t(kGroundRows) * kSize, near);
            depth->SetTexels(ctx, d.data(), 0, kSize * kSize);
            platform->ClearTexture(ctx, target, crossplatform::Float4{0.02f, 0.02f, 0.02f, 1.0f});

            target->ActivateRenderTarget(ctx);
            const ZenthraRenderMode mode = ZenthraRenderMode(6776 + 256);
            weather.Render(ctx, v, mode, 1.0f, 1.0f, depth, nullptr, nullptr, nullptr, vec3(0.3f, 0.3f, 0.3f), 0);
            target->DeactivateRenderTarget(ctx);
        }

        Picture p;
        p.rgba.resize(size_t(kSize) * kSize * 4);
        EXPECT_TRUE(target->CopyToMemory(ctx, p.rgba.data(), 0, kSize * kSize));
        return p;
    }

    // The transmittance of the view's low-resolution clouds along the pixel (x, y).
    float CloudTransmittance(const std::vector<float>& cube, int side, int x, int y)
    {
        const math::Vector3 dir = PixelDirection(Context().viewStruct, x, y, kSize);
        float s = 0.0f, t = 0.0f;
        const int face = crossplatform::GetCubeFaceAndTexCoord(dir, s, t);
        const int tx = std::clamp(int(s * side), 0, side - 1), ty = std::clamp(int(t * side), 0, side - 1);
        return cube[((size_t(face) * side + ty) * side + tx) * 4 + 3];
    }

    // The picture as the frame renderer shows it at exposure 1: the HDR renderer's filmic curve and sRGB.
    static void WritePng(const std::string& name, const Picture& p)
    {
        crossplatform::ImageData image;
        image.width = kSize;
        image.length = kSize;
        image.format = crossplatform::RGBA_8_UNORM;
        image.texels.resize(size_t(kSize) * kSize * 4);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                // Top row first.
                const float* src = p.At(x, kSize - 1 - y);
                uint8_t* dst = &image.texels[(size_t(y) * kSize + x) * 4];
                for (int c = 0; c < 3; ++c)
                {
                    const float v = std::max(src[c], 0.0f);
                    const float filmic = std::clamp(v * (2.51f * v + 0.03f) / (v * (2.43f * v + 0.59f) + 0.14f), 0.0f, 1.0f);
                    const float srgb = filmic <= 0.0031308f ? 12.92f * filmic : 1.055f * std::pow(filmic, 1.0f / 2.4f) - 0.055f;
                    dst[c] = uint8_t(std::clamp(srgb, 0.0f, 1.0f) * 255.0f + 0.5f);
                }
                dst[3] = 255;
            }
        EXPECT_TRUE(crossplatform::SaveImageFile(ImageFolder() + "/" + name + ".png", image));
    }

    Environment env;
    TiledWeatherRenderer weather{&env, nullptr};
    crossplatform::Texture* target = nullptr;
    crossplatform::Texture* depth = nullptr;
    crossplatform::Texture* volume = nullptr;
    sky::float4 sunDirection;
    float cameraBox[2] = {0.32f, 0.25f}; // under the eastern edge of the first tower
    float lookUp = 0.52f;
    float (*density)(float, float, float) = test::TestCloudDensity;
};

bool AllFinite(const Picture& p)
{
    for (float f : p.rgba)
        if (!std::isfinite(f) || f < 0.0f)
            return false;
    return true;
}
} // namespace

TEST_F(WeatherViewGL, NoonTowardsAndAwayFromTheSun)
{
    sunDirection = env.skyKeyframer->GetBaseSkyInterface()->GetDirectionToSun();
    ASSERT_GT(sunDirection.z, 0.2f) << "the sun is up at noon";
    const float sunAzimuth = std::atan2(sunDirection.x, sunDirection.y);

    const Picture toward = Draw(sunAzimuth, true);
    // The clouds as the cloud renderer left them (half floats).
    std::vector<float> cube;
    {
        crossplatform::Texture* low = weather.GetFramebuffer(7)->GetLowResFramebuffer(0);
        ASSERT_TRUE(low && low->IsValid());
        ASSERT_EQ(low->GetFormat(), crossplatform::RGBA_16_FLOAT);
        const int texels = low->GetWidth() * low->GetWidth() * 6;
        std::vector<uint16_t> halves(size_t(texels) * 4);
        ASSERT_TRUE(low->CopyToMemory(Context(), halves.data(), 0, texels));
        cube.resize(halves.size());
        std::transform(halves.begin(), halves.end(), cube.begin(), [](uint16_t h) { return glm::unpackHalf1x16(h); });
    }
    // Per pixel of the view, the transmittance of the cloud texel it looks through.
    const int side = weather.GetFramebuffer(7)->GetLowResFramebuffer(0)->GetWidth();
    std::vector<float> transmittance(size_t(kSize) * kSize);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            transmittance[size_t(y) * kSize + x] = CloudTransmittance(cube, side, x, y);
    const Picture towardClear = Draw(sunAzimuth, false);
    const Picture away = Draw(sunAzimuth + 3.14159265f, false);

    ASSERT_TRUE(AllFinite(toward));
    ASSERT_TRUE(AllFinite(towardClear));
    ASSERT_TRUE(AllFinite(away));
    WritePng("weather_noon_towards_sun", toward);
    WritePng("weather_noon_towards_sun_clear", towardClear);
    WritePng("weather_noon_away_from_sun", away);

    // The clear sky is brighter towards the sun (the aerosols scatter forwards) than away from it.
    EXPECT_GT(towardClear.MeanLuminance(kGroundRows, kSize), 1.2f * away.MeanLuminance(kGroundRows, kSize));

    // Clouds where the cloud renderer drew them: pixels behind thick cloud change, clear ones hardly do.
    double thickDiff = 0.0, clearDiff = 0.0;
    int thick = 0, clear = 0;
    for (int y = kGroundRows; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const float t = transmittance[size_t(y) * kSize + x];
            const float diff = std::abs(toward.Luminance(x, y) - towardClear.Luminance(x, y));
            if (t < 0.3f)
            {
                thickDiff += diff;
                ++thick;
            }
            else if (t > 0.995f)
            {
                clearDiff += diff;
                ++clear;
            }
        }
    ASSERT_GT(thick, 200) << "the view sees the towers";
    ASSERT_GT(clear, 200) << "and the clear lane between them";
    EXPECT_GT(thickDiff / thick, 5.0 * (clearDiff / clear + 1e-6));

    // The surface 3 km away is seen through air: its in-scattered light brightens the dark scene.
    EXPECT_GT(towardClear.MeanLuminance(0, kGroundRows), 0.02f);
}

namespace
{
// The pixel whose direction is nearest to `d`.
void NearestPixel(const crossplatform::ViewStruct& v, sky::float4 d, int& px, int& py)
{
    float best = -2.0f;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const math::Vector3 p = PixelDirection(v, x, y, kSize);
            const float c = (p.x * d.x + p.y * d.y + p.z * d.z) / std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
            if (c > best)
                best = c, px = x, py = y;
        }
}
} // namespace

// The sun behind a thick tower: from under the middle of the first tower (optical depth about 8 towards the
// sun), looking at the sun, the sun's disc is hidden: its pixel is cloud, as bright as the cloud around it
// (within the droplets' forward peak).
// The sky tiles of the composite take the bilinear filter alone, the clear tiles the air alone; the picture
// is the whole pass's. One frame each way after the view settled, at the same time of day and the same real
// time.
TEST_F(WeatherViewGL, TheTiledCompositeIsTheWholePass)
{
    sunDirection = env.skyKeyframer->GetBaseSkyInterface()->GetDirectionToSun();
    const float away = std::atan2(sunDirection.x, sunDirection.y) + 3.14159265f;
    Draw(away, true);
    const Picture tiled = Draw(away, true, 1);
    // The view has sky tiles: the test compares something.
    ASSERT_TRUE(weather.compositeTiles);
    const int columns = weather.compositeTiles->GetWidth(), rows = weather.compositeTiles->GetLength();
    std::vector<uint8_t> classes(size_t(columns) * rows * 4);
    ASSERT_TRUE(weather.compositeTiles->CopyToMemory(Context(), classes.data(), 0, columns * rows));
    int skyTiles = 0, clearTiles = 0;
    for (int i = 0; i < columns * rows; ++i)
    {
        skyTiles += classes[size_t(i) * 4] > 191;
        clearTiles += classes[size_t(i) * 4] > 63 && classes[size_t(i) * 4] <= 191;
    }
    EXPECT_GE(skyTiles, 4) << "of " << columns * rows;
    EXPECT_GE(clearTiles, 1) << "of " << columns * rows << ": the surface's tiles see no cloud in front of it";
    EXPECT_LT(skyTiles + clearTiles, columns * rows)
        << "tiles with clouds in front of the surface or at its edge take the whole pass";

    weather.compositeInTiles = false;
    const Picture whole = Draw(away, true, 1);
    weather.compositeInTiles = true;
    float worst = 0.0f;
    for (size_t i = 0; i < whole.rgba.size(); ++i)
        worst = std::max(worst, std::abs(tiled.rgba[i] - whole.rgba[i]) / std::max(std::abs(whole.rgba[i]), 0.01f));
    EXPECT_LT(worst, 1.0e-3);
}

TEST_F(WeatherViewGL, TheSunBehindAThickTowerIsHidden)
{
    sunDirection = env.skyKeyframer->GetBaseSkyInterface()->GetDirectionToSun();
    ASSERT_GT(sunDirection.z, 0.5f) << "a high noon sun: the way to it crosses the tower";
    cameraBox[0] = 0.2f, cameraBox[1] = 0.25f;
    lookUp = std::asin(sunDirection.z);
    const float azimuth = std::atan2(sunDirection.x, sunDirection.y);
    const Picture hidden = Draw(azimuth, true);
    int sx = 0, sy = 0;
    NearestPixel(Context().viewStruct, sunDirection, sx, sy);
    const Picture clear = Draw(azimuth, false);
    ASSERT_TRUE(AllFinite(hidden));
    WritePng("weather_sun_behind_tower", hidden);
    WritePng("weather_sun_behind_tower_clear", clear);
    // The cloud around the sun: a ring 6 to 12 pixels (2 to 4 degrees) from it.
    double ring = 0.0;
    int n = 0;
    for (int y = sy - 12; y <= sy + 12; ++y)
        for (int x = sx - 12; x <= sx + 12; ++x)
        {
            const int r2 = (x - sx) * (x - sx) + (y - sy) * (y - sy);
            if (x < 0 || y < 0 || x >= kSize || y >= kSize || r2 < 36 || r2 > 144)
                continue;
            ring += hidden.Luminance(x, y);
            ++n;
        }
    ASSERT_GT(n, 100);
    ring /= n;
    std::printf("sun's pixel (%d, %d): %.4g behind the tower, %.4g in a clear sky; the cloud around it %.4g\n", sx, sy,
                hidden.Luminance(sx, sy), clear.Luminance(sx, sy), ring);
    EXPECT_GT(clear.Luminance(sx, sy), 100.0f * ring) << "without the tower the sun's disc shows";
    // Behind the tower the sun's pixel is cloud like its neighbours: its light is what the droplets scatter
    // forwards, whose phase function still rises by about a fifth from 3 degrees to 0, so it may be that much
    // brighter than the ring, and no more.
    EXPECT_LE(hidden.Luminance(sx, sy), 1.25f * ring);
}

// Pictures of a low sun (about 8 degrees up) towards and away from it, and of an overcast deck at noon.
// Under the deck (optical depth about 8 straight up) the sun does not show: no pixel of the sky comes near
// the brightness of its disc, and the deck's base is lit evenly, towards the sun and away from it within a
// factor of 2.
TEST_F(WeatherViewGL, LowSunAndOvercast)
{
    SetMorningSun(0.14f);
    ASSERT_NEAR(sunDirection.z, std::sin(0.14f), 0.01f);
    const float lowAzimuth = std::atan2(sunDirection.x, sunDirection.y);
    lookUp = 0.3f;
    const Picture lowToward = Draw(lowAzimuth, true);
    const Picture lowAway = Draw(lowAzimuth + 3.14159265f, true);
    ASSERT_TRUE(AllFinite(lowToward));
    ASSERT_TRUE(AllFinite(lowAway));
    WritePng("weather_low_sun_towards_sun", lowToward);
    WritePng("weather_low_sun_away_from_sun", lowAway);

    env.skyKeyframer->SetTime(0.5f);
    testing::internal::CaptureStdout();
    env.Update();
    testing::internal::GetCapturedStdout();
    sunDirection = env.skyKeyframer->GetBaseSkyInterface()->GetDirectionToSun();
    const float azimuth = std::atan2(sunDirection.x, sunDirection.y);
    density = test::OvercastDensity;
    cameraBox[0] = cameraBox[1] = 0.5f;
    lookUp = 0.52f;
    const Picture toward = Draw(azimuth, true);
    const Picture away = Draw(azimuth + 3.14159265f, true);
    ASSERT_TRUE(AllFinite(toward));
    WritePng("weather_overcast_towards_sun", toward);
    WritePng("weather_overcast_away_from_sun", away);
    float brightest = 0.0f;
    for (int y = kGroundRows; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            brightest = std::max(brightest, toward.Luminance(x, y));
    const float towardMean = toward.MeanLuminance(kSize / 2, kSize), awayMean = away.MeanLuminance(kSize / 2, kSize);
    std::printf("overcast: brightest sky pixel %.4g; upper half towards the sun %.4g, away %.4g\n", brightest,
                towardMean, awayMean);
    EXPECT_LT(brightest, 2.0f);
    EXPECT_LT(towardMean, 2.0f * awayMean);
    EXPECT_LT(awayMean, 2.0f * towardMean);
}

// A cube-map face of a light probe (no scene depth): below the horizon the ground of the given colour, seen
// through the air, replaces the sky; above it nothing depends on the ground.
TEST_F(WeatherViewGL, CubemapFaceShowsTheGroundBelowTheHorizon)
{
    sunDirection = env.skyKeyframer->GetBaseSkyInterface()->GetDirectionToSun();
    auto& ctx = Context();
    crossplatform::ViewStruct& v = ctx.viewStruct;
    v.view_id = 8;
    // Face 0 (+x) from 500 m: the horizon runs across the middle of the face.
    v.view = crossplatform::GetCubeMatrixAtPosition(0, math::Vector3(0.0f, 0.0f, 500.0f), true, false);
    v.proj = crossplatform::Camera::MakeDepthReversedProjectionMatrix(1.5707963f, 1.5707963f, 1.0f, 0.0f);
    v.Init();
    const int n = 64;
    std::unique_ptr<crossplatform::Texture> face(platform->CreateTexture("probe face"));
    face->EnsureTexture2DSizeAndFormat(platform, n, n, crossplatform::RGBA_32_FLOAT, false, true);
    auto draw = [&](vec3 ground) {
        weather.PreRenderUpdate(ctx, 2.0f);
        platform->ClearTexture(ctx, face.get(), crossplatform::Float4{0.0f, 0.0f, 0.0f, 1.0f});
        face->ActivateRenderTarget(ctx);
        weather.Render(ctx, v, ZenthraRenderMode(6776) | CUBEMAP, 1.0f, 1.0f, nullptr, nullptr, nullptr, nullptr, ground, 0);
        face->DeactivateRenderTarget(ctx);
        std::vector<float> texels(size_t(n) * n * 4);
        EXPECT_TRUE(face->CopyToMemory(ctx, texels.data(), 0, n * n));
        return texels;
    };
    const std::vector<float> dark = draw(vec3(0.0f, 0.0f, 0.0f));
    const std::vector<float> bright = draw(vec3(1.0f, 1.0f, 1.0f));
    for (float f : dark)
        ASSERT_TRUE(std::isfinite(f) && f >= 0.0f);
    for (float f : bright)
        ASSERT_TRUE(std::isfinite(f) && f >= 0.0f);
    // The change the ground colour makes, below the horizon (looking more than 3 degrees down) and above it.
    double groundGain = 0.0, skyGain = 0.0;
    int groundCount = 0, skyCount = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            const math::Vector3 d = PixelDirection(v, x, y, n);
            const float sine = d.z / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            const size_t i = (size_t(y) * n + x) * 4 + 1;
            if (sine < -0.05f)
            {
                groundGain += bright[i] - dark[i];
                ++groundCount;
            }
            else if (sine > 0.05f)
            {
                skyGain += std::abs(bright[i] - dark[i]);
                ++skyCount;
            }
        }
    ASSERT_GT(groundCount, n * n / 4);
    ASSERT_GT(skyCount, n * n / 4);
    EXPECT_GT(groundGain / groundCount, 1e-4);
    EXPECT_LT(skyGain / skyCount, 1e-3 * groundGain / groundCount);
}

// ---- Cloud edges and droplet colours at screen resolution ----

namespace
{
// The first six layers (element 0: the clouds to the farthest depth) of a view's low-resolution clouds, as
// floats, and the side of a face.
std::vector<float> LowResolutionClouds(crossplatform::DeviceContext& ctx, BaseWeatherRenderer& weather, int viewId,
                                       int& side)
{
    crossplatform::Texture* low = weather.GetFramebuffer(viewId)->GetLowResFramebuffer(0);
    side = low ? low->GetWidth() : 0;
    if (!low || !low->IsValid() || low->GetFormat() != crossplatform::RGBA_16_FLOAT)
        return {};
    const int texels = side * side * 6;
    std::vector<uint16_t> halves(size_t(texels) * 4);
    if (!low->CopyToMemory(ctx, halves.data(), 0, texels))
        return {};
    std::vector<float> cube(halves.size());
    std::transform(halves.begin(), halves.end(), cube.begin(), [](uint16_t h) { return glm::unpackHalf1x16(h); });
    return cube;
}

// The clouds of the low-resolution cube along `dir`, filtered bilinearly between the four texels around it;
// false where those texels are not all on one face.
bool BilinearClouds(const std::vector<float>& cube, int side, const math::Vector3& dir, float out[4])
{
    float s = 0.0f, t = 0.0f;
    const int face = crossplatform::GetCubeFaceAndTexCoord(dir, s, t);
    const float u = s * side - 0.5f, v = t * side - 0.5f;
    const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
    if (x0 < 0 || y0 < 0 || x0 + 1 >= side || y0 + 1 >= side)
        return false;
    const float fx = u - x0, fy = v - y0;
    for (int c = 0; c < 4; ++c)
    {
        auto at = [&](int x, int y) { return cube[((size_t(face) * side + y) * side + x) * 4 + c]; };
        out[c] = (1 - fx) * (1 - fy) * at(x0, y0) + fx * (1 - fy) * at(x0 + 1, y0) + (1 - fx) * fy * at(x0, y0 + 1) +
                 fx * fy * at(x0 + 1, y0 + 1);
    }
    return true;
}

// Degrees between the pixel (x, y) and the unit direction d.
float DegreesFrom(const crossplatform::ViewStruct& v, int x, int y, sky::float4 d)
{
    const math::Vector3 p = PixelDirection(v, x, y, kSize);
    const float c = (p.x * d.x + p.y * d.y + p.z * d.z) / std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    return std::acos(std::clamp(c, -1.0f, 1.0f)) * 57.29578f;
}
} // namespace

// The towers at noon seen across the sun's side: in the sky, away from the droplets' coloured angles, the
// composed view is the low-resolution clouds upsampled bilinearly and laid over the clear sky. Upsampling
// that takes a texel's value for the whole patch of pixels around it draws every cloud edge as stair-steps
// a texel (4 pixels) high: the largest jump between neighbouring pixels is then about four times that of
// the bilinear upsampling of the same texels.
TEST_F(WeatherViewGL, CloudEdgesAreAsSmoothAsABilinearUpsampling)
{
    sunDirection = env.skyKeyframer->GetBaseSkyInterface()->GetDirectionToSun();
    const float sunAzimuth = std::atan2(sunDirection.x, sunDirection.y);
    const float azimuth = sunAzimuth + 1.4f;
    const Picture cloudy = Draw(azimuth, true);
    int side = 0;
    const std::vector<float> cube = LowResolutionClouds(Context(), weather, 7, side);
    ASSERT_FALSE(cube.empty());
    const crossplatform::ViewStruct view = Context().viewStruct;
    const Picture clear = Draw(azimuth, false);
    ASSERT_TRUE(AllFinite(cloudy));
    WritePng("weather_cloud_edges", cloudy);

    // The bilinear reference: clouds.rgb + clouds.a x clear sky, in the sky rows well above the scene.
    Picture reference;
    reference.rgba.assign(cloudy.rgba.size(), 0.0f);
    std::vector<char> inside(size_t(kSize) * kSize, 0);
    for (int y = kGroundRows + 8; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const float angle = DegreesFrom(view, x, y, sunDirection);
            float c[4];
            if (angle < 25.0f || angle > 115.0f || !BilinearClouds(cube, side, PixelDirection(view, x, y, kSize), c))
                continue;
            float* r = &reference.rgba[(size_t(y) * kSize + x) * 4];
            for (int k = 0; k < 3; ++k)
                r[k] = c[k] + c[3] * clear.At(x, y)[k];
            inside[size_t(y) * kSize + x] = 1;
        }
    WritePng("weather_cloud_edges_bilinear", reference);
    // The largest step between neighbouring pixels, across and along the rows, and how far the view is from
    // the reference.
    double pictureJump = 0.0, referenceJump = 0.0, difference = 0.0, level = 0.0;
    int pixels = 0;
    for (int y = 0; y + 1 < kSize; ++y)
        for (int x = 0; x + 1 < kSize; ++x)
        {
            const size_t i = size_t(y) * kSize + x;
            if (!inside[i])
                continue;
            for (const int dx : {0, 1})
            {
                const int nx = x + dx, ny = y + 1 - dx;
                if (!inside[size_t(ny) * kSize + nx])
                    continue;
                pictureJump = std::max(pictureJump, double(std::abs(cloudy.Luminance(nx, ny) - cloudy.Luminance(x, y))));
                referenceJump =
                    std::max(referenceJump, double(std::abs(reference.Luminance(nx, ny) - reference.Luminance(x, y))));
            }
            difference += std::abs(cloudy.Luminance(x, y) - reference.Luminance(x, y));
            level += reference.Luminance(x, y);
            ++pixels;
        }
    ASSERT_GT(pixels, kSize * kSize / 4);
    ASSERT_GT(referenceJump, 0.0) << "the view sees cloud edges";
    std::printf("cloud edges: largest step between neighbouring pixels %.4g, of the bilinear upsampling %.4g "
                "(ratio %.3g); mean difference from it %.3g%% of the mean luminance\n",
                pictureJump, referenceJump, pictureJump / referenceJump, 100.0 * difference / level);
    EXPECT_LT(pictureJump, 1.3 * referenceJump);
    EXPECT_LT(difference, 0.02 * level);
}

// The corona round a low sun. The colour droplets give their once-scattered light depends on the angle from
// the sun and changes within a degree, faster than the 1.4 degrees between low-resolution texels: taken per
// texel and mixed bilinearly, one angle from the sun gets different hues round the ring (beads of colour).
// The composite gives each pixel the colour of its own angle. Shown over a uniform thin cloud laid into the
// view's low-resolution clouds: the hue of the composed clouds is spread round the sun (the corona is there)
// and at one angle from the sun it hardly varies.
TEST_F(WeatherViewGL, TheCoronaColourDependsOnTheAngleFromTheSun)
{
    SetMorningSun(0.14f);
    const float azimuth = std::atan2(sunDirection.x, sunDirection.y);
    lookUp = 0.3f;
    // The frame that sets up the view's low-resolution clouds is the low sun's picture of LowSunAndOvercast;
    // the corona's picture is the thin cloud composed below.
    const Picture cloudy = Draw(azimuth, true);
    ASSERT_TRUE(AllFinite(cloudy));
    auto& ctx = Context();
    const crossplatform::ViewStruct view = ctx.viewStruct;

    // A thin cloud everywhere (transmittance 0.5, grey light 0.2), composited over black without the scene.
    crossplatform::Texture* low = weather.GetFramebuffer(7)->GetLowResFramebuffer(0);
    ASSERT_TRUE(low && low->IsValid());
    const int texels = low->GetWidth() * low->GetLength() * low->GetArraySize() * 6;
    std::vector<uint16_t> thin(size_t(texels) * 4);
    for (size_t i = 0; i < thin.size(); ++i)
        thin[i] = glm::packHalf1x16(i % 4 == 3 ? 0.5f : 0.2f);
    low->SetTexels(ctx, thin.data(), 0, texels);
    platform->ClearTexture(ctx, target, crossplatform::Float4{0.0f, 0.0f, 0.0f, 1.0f});
    target->ActivateRenderTarget(ctx);
    weather.CompositeCloudsToScreen(ctx, view, ZenthraRenderMode(6776 + 256 - 2048), 1.0f, 1.0f, false, depth,
                                    vec4(0.0f, 0.0f, 1.0f, 1.0f), false, vec3(0.0f, 0.0f, 0.0f));
    target->DeactivateRenderTarget(ctx);
    Picture composed;
    composed.rgba.resize(size_t(kSize) * kSize * 4);
    ASSERT_TRUE(target->CopyToMemory(ctx, composed.rgba.data(), 0, kSize * kSize));
    ASSERT_TRUE(AllFinite(composed));
    WritePng("weather_corona", composed);

    // The hue (red - blue) / luminance in rings 0.05 degrees wide (a seventh of a pixel), 2 to 18 degrees from
    // the sun.
    constexpr float kRing = 0.05f;
    constexpr int kRings = int(16.0f / kRing);
    std::vector<double> sum(kRings, 0.0), sum2(kRings, 0.0);
    std::vector<int> count(kRings, 0);
    double all = 0.0, all2 = 0.0;
    int n = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const float angle = DegreesFrom(view, x, y, sunDirection);
            const int ring = int((angle - 2.0f) / kRing);
            if (angle < 2.0f || ring >= kRings)
                continue;
            const float* c = composed.At(x, y);
            const float l = composed.Luminance(x, y);
            ASSERT_GT(l, 0.0f);
            const double hue = (c[0] - c[2]) / l;
            sum[ring] += hue, sum2[ring] += hue * hue, ++count[ring];
            all += hue, all2 += hue * hue, ++n;
        }
    ASSERT_GT(n, 2000) << "the view sees round the sun";
    double within = 0.0;
    for (int r = 0; r < kRings; ++r)
        if (count[r] > 0)
            within += sum2[r] - sum[r] * sum[r] / count[r];
    const double spread = std::sqrt(std::max(all2 / n - (all / n) * (all / n), 0.0));
    const double atOneAngle = std::sqrt(std::max(within / n, 0.0));
    std::printf("corona over a thin cloud: hue spread %.4g over 2 to 18 degrees from the sun, %.4g at one angle "
                "(ratio %.3g)\n",
                spread, atOneAngle, atOneAngle / std::max(spread, 1e-12));
    EXPECT_GT(spread, 0.03) << "the droplets colour the cloud round the sun";
    // (Where the diffraction table darkens, the hue turns within a few hundredths of a degree.)
    EXPECT_LT(atOneAngle, 0.25 * spread);
}
