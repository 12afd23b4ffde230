// The frame renderer on the headless GL device: its two records as the compiled "solid" and "light_probes"
// effects read them, whole frames of a 64 x 64 view (written as pictures into the build folder: finite, not
// uniform, the ground below the horizon), the terrain with HDR off and multisampling on, and screenshots
// (size, opacity, equal to the view).
#include "clouds/weather/baseweatherrenderer.h"
#include "clouds/keyframes/cloudkeyframer.h"
#include "clouds/keyframes/environment.h"
#include "clouds/render/tworesframebuffer.h"
#include "framehost.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/hdrrenderer.h"
#include "platform/crossplatform/imagefile.h"
#include "platform/sky/atmosphere.h"
#include "platform/sky/skykeyframer.h"
#include "platform/terrain/baseterrainrenderer.h"
#include "tests/opengl/gltestfixture.h"
#ifndef ORVEL_TEST_OUTPUT_DIR
#define ORVEL_TEST_OUTPUT_DIR ORVEL_TEST_IMAGE_DIR
#endif
#include "tests/opengl/pixeltarget.h"
#include "tests/opengl/recordlayout.h"

#include <gtest/gtest.h>
#include <glm/gtc/packing.hpp>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;
using orvel::test::FrameHost;
using orvel::test::PixelTarget;

namespace
{
constexpr int kSize = 64;

std::string ShaderDeclaration(const std::string& file)
{
    std::ifstream in(std::string(ORVEL_SOURCE_ROOT) + "/shaders/" + file);
    std::string line, text;
    while (std::getline(in, line))
        if (line.rfind("#pragma once", 0) != 0 && line.rfind("#include", 0) != 0)
            text += line + "\n";
    return text;
}

std::string ImagePath(const std::string& name)
{
    std::filesystem::create_directories(ORVEL_TEST_IMAGE_DIR);
    return std::string(ORVEL_TEST_IMAGE_DIR) + "/" + name + ".png";
}

class FrameGLTest : public test::GLTest
{
protected:
    void SetUp() override
    {
        test::GLTest::SetUp();
        if (IsSkipped())
            return;
        env = std::make_unique<Environment>();
        renderer = std::make_unique<FrameHost>(env.get(), nullptr, nullptr, true);
        // 500 m up, looking north 10 degrees above the horizon: ground in the lower part, sky above.
        camera.SetPosition(math::Vector3(0.0f, 0.0f, 500.0f));
        camera.LookInDirection(math::Vector3(0.0f, 1.0f, -0.05f));
        renderer->RestoreDeviceObjects(platform);
        renderer->AddView(false);
        renderer->SetCamera(0, &camera);
    }
    void TearDown() override
    {
        renderer.reset();
        env.reset();
        test::GLTest::TearDown();
    }
    // Renders `frames` frames of view 0 into the target.
    void RenderInto(PixelTarget& target, int frames = 1)
    {
        for (int i = 0; i < frames; ++i)
        {
            target.Clear(crossplatform::Float4{0, 0, 0, 0});
            target.Activate();
            renderer->Frame(Context(), {0});
            target.Deactivate();
        }
        target.Read();
    }

    std::unique_ptr<Environment> env;
    std::unique_ptr<FrameHost> renderer;
    crossplatform::Camera camera;
};

// The mean of a row band of the target (y from the top), per channel.
std::array<double, 3> MeanRows(const PixelTarget& t, int y0, int y1)
{
    std::array<double, 3> sum{0, 0, 0};
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < t.width; ++x)
            for (int c = 0; c < 3; ++c)
                sum[c] += t.Get(x, y)[c];
    for (double& s : sum)
        s /= double((y1 - y0) * t.width);
    return sum;
}
} // namespace

TEST_F(FrameGLTest, RecordsMatchTheCompiledShaders)
{
    auto solid = test::GetBlockLayout(ShaderDeclaration("solid/solid_constants.glsl"), "SolidConstants");
    ASSERT_TRUE(solid.valid) << solid.error;
    EXPECT_TRUE(test::MatchesRecord(solid, sizeof(SolidConstants),
                                    {{"worldViewProj", offsetof(SolidConstants, worldViewProj)},
                                     {"world", offsetof(SolidConstants, world)},
                                     {"depthToDistanceParameters", offsetof(SolidConstants, depthToDistanceParameters)},
                                     {"atmospherics", offsetof(SolidConstants, atmospherics)},
                                     {"lightIrradiance", offsetof(SolidConstants, lightIrradiance)},
                                     {"lightDirection", offsetof(SolidConstants, lightDirection)},
                                     {"cameraPosition", offsetof(SolidConstants, cameraPosition)},
                                     {"reverseDepth", offsetof(SolidConstants, reverseDepth)}}));
    auto probes =
        test::GetBlockLayout(ShaderDeclaration("light_probes/light_probe_constants.glsl"), "LightProbeConstants");
    ASSERT_TRUE(probes.valid) << probes.error;
    EXPECT_TRUE(test::MatchesRecord(probes, sizeof(LightProbeConstants),
                                    {{"invViewProj", offsetof(LightProbeConstants, invViewProj)},
                                     {"panelRect", offsetof(LightProbeConstants, panelRect)},
                                     {"numSHBands", offsetof(LightProbeConstants, numSHBands)},
                                     {"exposure", offsetof(LightProbeConstants, exposure)}}));
    // Both effects build, with the techniques the renderer applies.
    ASSERT_NE(renderer->Solid(), nullptr);
    EXPECT_NE(renderer->Solid()->GetTechniqueByName("transparent"), nullptr);
    ASSERT_NE(renderer->LightProbeEffect(), nullptr);
    EXPECT_NE(renderer->LightProbeEffect()->GetTechniqueByName("irradiance"), nullptr);
}

TEST_F(FrameGLTest, HdrFrameIsFiniteNotUniformAndShowsTheGround)
{
    PixelTarget target(platform, kSize, kSize, "frame");
    RenderInto(target, 2);
    platform->SaveTexture(target.GetTexture(), ImagePath("frame_hdr_64").c_str(), true);
    int distinct = 0;
    const auto first = target.Get(0, 0);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (target.Get(x, y) != first)
                ++distinct;
    EXPECT_GT(distinct, kSize * kSize / 8) << "the frame is not uniform";
    const auto ground = MeanRows(target, kSize * 7 / 8, kSize);
    EXPECT_GT(ground[0] + ground[1] + ground[2], 3.0) << "the lit ground shows below the horizon";
}

namespace
{
// The display's sRGB value (0 to 255) back to linear light.
double SrgbToLinear(double v)
{
    v /= 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
// The HDR renderer's filmic curve (shaders/hdr/tonemap.frag) and its inverse by bisection: the exposed
// radiance that a displayed linear value came from.
double Filmic(double x)
{
    return std::clamp(x * (2.51 * x + 0.03) / (x * (2.43 * x + 0.59) + 0.14), 0.0, 1.0);
}
double InverseFilmic(double y)
{
    double lo = 0.0, hi = 100.0;
    for (int i = 0; i < 60; ++i)
        (Filmic(0.5 * (lo + hi)) < y ? lo : hi) = 0.5 * (lo + hi);
    return 0.5 * (lo + hi);
}
double Luminance(const std::array<double, 3>& c)
{
    return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}
} // namespace

// The default frame at noon, exposure 1 and sky brightness 1, is exposed as daylight ("sunny 16"): an 18%
// grey ground lit by the clear noon sun shows as middle grey, sRGB 118 +/- 15, and the clear sky at the
// zenith is blue and 0.3 to 1.5 times as bright as that grey (luminance of the exposed radiance, before the
// filmic curve). The test prints both.
TEST_F(FrameGLTest, NoonIsExposedAsDaylight)
{
    env->cloudKeyframer->SetVisible(false);
    env->cloud2DKeyframer->SetVisible(false);
    renderer->GetTerrainRenderer()->SetGroundAlbedo(math::Vector3(0.18f, 0.18f, 0.18f));
    ASSERT_EQ(camera.GetCameraViewStruct().exposure, 1.0f);
    ASSERT_EQ(renderer->GetSkyBrightness(), 1.0f);
    auto centre = [&](math::Vector3 direction) {
        camera.LookInDirection(direction);
        PixelTarget target(platform, kSize, kSize, "frame");
        RenderInto(target, 2);
        std::array<double, 3> srgb{0, 0, 0};
        for (int y = kSize / 2 - 2; y < kSize / 2 + 2; ++y)
            for (int x = kSize / 2 - 2; x < kSize / 2 + 2; ++x)
                for (int c = 0; c < 3; ++c)
                    srgb[c] += target.Get(x, y)[c] / 16.0;
        return srgb;
    };
    const std::array<double, 3> grey = centre(math::Vector3(0.0f, 0.02f, -1.0f));
    const std::array<double, 3> zenith = centre(math::Vector3(0.0f, 0.02f, 1.0f));
    std::array<double, 3> greyRadiance, zenithRadiance;
    for (int c = 0; c < 3; ++c)
    {
        greyRadiance[c] = InverseFilmic(SrgbToLinear(grey[c]));
        zenithRadiance[c] = InverseFilmic(SrgbToLinear(zenith[c]));
    }
    const double ratio = Luminance(zenithRadiance) / Luminance(greyRadiance);
    std::printf("18%% grey card at noon: sRGB (%.0f, %.0f, %.0f), exposed radiance %.4f\n", grey[0], grey[1], grey[2],
                Luminance(greyRadiance));
    std::printf("zenith sky at noon: sRGB (%.0f, %.0f, %.0f), exposed radiance %.4f, %.2f x the grey card\n",
                zenith[0], zenith[1], zenith[2], Luminance(zenithRadiance), ratio);
    for (double v : grey)
        EXPECT_NEAR(v, 118.0, 15.0);
    EXPECT_GT(zenith[2], zenith[1]);
    EXPECT_GT(zenith[1], zenith[0]);
    EXPECT_GE(ratio, 0.3);
    EXPECT_LE(ratio, 1.5);
}

namespace
{
// The exposed radiance (exposure 1) a displayed pixel of the frame came from, per channel.
std::array<double, 3> ExposedRadiance(const PixelTarget::Pixel& p)
{
    return {InverseFilmic(SrgbToLinear(p[0])), InverseFilmic(SrgbToLinear(p[1])), InverseFilmic(SrgbToLinear(p[2]))};
}
} // namespace

// The ground to the horizon at noon, seen from 2 km up through a narrow view 3 degrees below the level: the
// terrain out to 100 km, past it the level ground the composite continues to the horizon. At 20 km (the
// terrain) and 150 km (past it) the ground's luminance is within 10% of an independent CPU integration:
// the terrain's albedo lit by the sun's and the sky's irradiance at the ground (Lambertian), seen through
// the air along the pixel's ray (its transmittance and in-scatter, multiple scattering included). At the
// terrain's edge the rows step by no more than the rows beside it differ from each other.
TEST_F(FrameGLTest, TheGroundJoinsTheTerrainToTheHorizon)
{
    env->cloudKeyframer->SetVisible(false);
    env->cloud2DKeyframer->SetVisible(false);
    constexpr double kPi = 3.14159265358979;
    const double heightKm = 2.0, pitch = -3.0 * kPi / 180.0;
    camera.SetPosition(math::Vector3(0.0f, 0.0f, float(heightKm * 1000.0)));
    camera.LookInDirection(math::Vector3(0.0f, float(std::cos(pitch)), float(std::sin(pitch))));
    camera.SetHorizontalFieldOfViewDegrees(16.0f);
    constexpr int kSide = 256;
    PixelTarget target(platform, kSide, kSide, "frame");
    RenderInto(target, 2);
    platform->SaveTexture(target.GetTexture(), ImagePath("frame_ground_to_horizon").c_str(), true);

    // Row y (from the top) of the centre column looks north at this elevation (radians).
    const double halfTan = std::tan(0.5 * camera.GetVerticalFieldOfView(1.0f));
    auto elevation = [&](int y) { return pitch + std::atan((1.0 - 2.0 * (y + 0.5) / kSide) * halfTan); };
    auto groundKm = [&](int y) { return heightKm / -std::sin(elevation(y)); };
    // The mean exposed radiance of the centre columns of row y.
    auto row = [&](int y) {
        std::array<double, 3> sum{0, 0, 0};
        for (int x = kSide / 2 - 8; x < kSide / 2 + 8; ++x)
        {
            const auto r = ExposedRadiance(target.Get(x, y));
            for (int c = 0; c < 3; ++c)
                sum[c] += r[c] / 16.0;
        }
        return sum;
    };

    sky::SkyKeyframer* skyKeyframer = env->skyKeyframer;
    sky::Atmosphere air(skyKeyframer->GetAtmosphereParameters());
    air.BuildTables(64, 20, 256);
    const sky::float4 sun = skyKeyframer->GetDirectionToSun();
    ASSERT_GT(sun.z, 0.5f) << "a high noon sun";
    const double s[3] = {sun.x, sun.y, sun.z};
    const double m = skyKeyframer->GetMultiplier(skyKeyframer->GetTime());
    const sky::Rgb irradiance = air.SunTransmittance(air.GroundRadius(), sun.z, 1024) * (m * sun.z) +
                                air.SkyIrradiance(0.0, s, 16, 128) * m;
    const math::Vector3 albedo = renderer->GetTerrainRenderer()->GetGroundAlbedo();
    auto reference = [&](int y) {
        const double e = elevation(y), v[3] = {0.0, std::cos(e), std::sin(e)};
        const sky::PathIntegral path = air.IntegratePath(heightKm, v, s, groundKm(y), 2048, false, true);
        const double a[3] = {albedo.x, albedo.y, albedo.z};
        std::array<double, 3> L;
        for (int c = 0; c < 3; ++c)
            L[c] = path.transmittance[c] * a[c] / kPi * irradiance[c] + path.inscatter[c] * m;
        return L;
    };
    auto nearestRow = [&](double km) {
        int best = 0;
        for (int y = 0; y < kSide; ++y)
            if (elevation(y) < 0.0 && std::abs(groundKm(y) - km) < std::abs(groundKm(best) - km))
                best = y;
        return best;
    };
    for (double km : {20.0, 150.0})
    {
        const int y = nearestRow(km);
        const double got = Luminance(row(y)), want = Luminance(reference(y));
        std::printf("ground at %.0f km (row %d, %.1f km): luminance %.4f, reference %.4f (%+.1f%%)\n", km, y,
                    groundKm(y), got, want, 100.0 * (got / want - 1.0));
        EXPECT_NEAR(got, want, 0.1 * want) << km << " km";
    }

    // The terrain's edge: the first row (from the bottom) past 100 km, and the steps between rows beside it.
    int edge = kSide - 1;
    while (edge > 0 && elevation(edge - 1) < 0.0 && groundKm(edge - 1) < 100.0)
        --edge;
    --edge;
    ASSERT_GT(edge, 8);
    ASSERT_LT(edge, kSide - 8);
    double beside = 0.0;
    for (int y = edge - 6; y <= edge + 6; ++y)
        if (y != edge)
            beside = std::max(beside, std::abs(Luminance(row(y)) - Luminance(row(y + 1))));
    const double step = std::abs(Luminance(row(edge)) - Luminance(row(edge + 1)));
    std::printf("terrain's edge between rows %d and %d (%.1f and %.1f km): step %.4f, largest step beside it %.4f\n",
                edge, edge + 1, groundKm(edge), groundKm(edge + 1), step, beside);
    EXPECT_LE(step, std::max(beside, 0.005));
}

// A new sequence with one cloud keyframe at its defaults (cloudiness 0.5) shows clouds in its first frames:
// looking 30 degrees up, a good part of the low-resolution clouds overhead is cloud. (The fractal noise's
// mean used to swing with its phase, and at a new sequence's phase a cloudiness of 0.5 gave about 1% of
// the volume's texels any cloud.)
TEST_F(FrameGLTest, ANewSequenceWithOneDefaultKeyframeShowsClouds)
{
    env->New();
    CloudKeyframe* k = env->cloudKeyframer->InsertKeyframe(0.5f);
    ASSERT_EQ(k->cloudiness, 0.5f);
    testing::internal::CaptureStdout();
    env->Update();
    testing::internal::GetCapturedStdout();
    camera.LookInDirection(math::Vector3(0.0f, 0.87f, 0.5f));
    PixelTarget target(platform, kSize, kSize, "frame");
    RenderInto(target, 2);
    platform->SaveTexture(target.GetTexture(), ImagePath("frame_new_sequence_default_keyframe").c_str(), true);
    crossplatform::Texture* low = renderer->GetOrvelWeatherRenderer()->GetFramebuffer(0)->GetLowResFramebuffer(0);
    ASSERT_TRUE(low && low->IsValid());
    const int side = low->GetWidth();
    std::vector<uint16_t> halves(size_t(side) * side * 6 * 4);
    ASSERT_TRUE(low->CopyToMemory(Context(), halves.data(), 0, side * side * 6));
    // The face overhead, which the view sees in part.
    float s = 0.0f, t = 0.0f;
    const int up = crossplatform::GetCubeFaceAndTexCoord(math::Vector3(0.0f, 0.0f, 1.0f), s, t);
    int cloudy = 0, seen = 0;
    for (size_t i = size_t(up) * side * side * 4; i < size_t(up + 1) * side * side * 4; i += 4)
    {
        const float transmittance = glm::unpackHalf1x16(halves[i + 3]);
        const float light = glm::unpackHalf1x16(halves[i + 1]);
        seen += light > 0.0f || transmittance < 1.0f;
        cloudy += transmittance < 0.5f;
    }
    std::printf("new sequence, default keyframe: %d of %d drawn texels overhead are more than half opaque\n", cloudy, seen);
    ASSERT_GT(seen, 0);
    EXPECT_GT(cloudy, seen / 10);
}

TEST_F(FrameGLTest, TerrainShowsWithHdrOffAndMultisampling)
{
    // Without HDR the weather has no scene depth, so its background would cover the ground: leave the
    // background out and compare the frame with and without the terrain.
    renderer->SetUseHdrPostprocessor(false);
    renderer->SetAntialiasing(4);
    renderer->GetOrvelWeatherRenderer()->SetShowPlanets(false);
    PixelTarget with(platform, kSize, kSize, "frame");
    RenderInto(with);
    platform->SaveTexture(with.GetTexture(), ImagePath("frame_no_hdr_msaa_64").c_str(), true);
    renderer->SetShowTerrain(false);
    PixelTarget without(platform, kSize, kSize, "frame");
    RenderInto(without);
    const auto a = MeanRows(with, kSize * 7 / 8, kSize), b = MeanRows(without, kSize * 7 / 8, kSize);
    EXPECT_GT(a[0] + a[1] + a[2], b[0] + b[1] + b[2] + 20.0) << "the ground is drawn into the host's target";
}

TEST_F(FrameGLTest, ScreenshotOfTheDefaultSizeIsFullHd)
{
    const std::string file = ImagePath("screenshot_default");
    std::filesystem::remove(file);
    env->cloudKeyframer->SetVisible(false); // the size is what is checked: spare the clouds
    env->cloud2DKeyframer->SetVisible(false);
    renderer->SaveScreenshot(file.c_str(), 0, 0, 1.0f, crossplatform::HdrRenderer::kSrgbGamma);
    crossplatform::ImageData image;
    ASSERT_TRUE(crossplatform::LoadImageFile(file, image));
    EXPECT_EQ(image.width, 1920);
    EXPECT_EQ(image.length, 1080);
}

TEST_F(FrameGLTest, ScreenshotLooksLikeTheView)
{
    // Without clouds the frame does not change from one frame to the next, so the view and the screenshot
    // (a new view, rendered once) can be compared pixel by pixel.
    env->cloudKeyframer->SetVisible(false);
    env->cloud2DKeyframer->SetVisible(false);
    constexpr int w = 320, h = 200;
    PixelTarget view(platform, w, h, "view");
    RenderInto(view);
    const std::string file = ImagePath("screenshot_320x200");
    renderer->SaveScreenshot(file.c_str(), w, h, camera.GetCameraViewStruct().exposure,
                             camera.GetCameraViewStruct().gamma);
    crossplatform::ImageData image;
    ASSERT_TRUE(crossplatform::LoadImageFile(file, image));
    ASSERT_EQ(image.width, w);
    ASSERT_EQ(image.length, h);
    ASSERT_EQ(crossplatform::GetByteSize(image.format), 4u);
    int worst = 0, opaque = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const uint8_t* p = &image.texels[(size_t(y) * w + x) * 4];
            const auto q = view.Get(x, y);
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(int(p[c]) - int(q[c])));
            opaque += p[3] == 255;
        }
    EXPECT_EQ(opaque, w * h);
    EXPECT_LE(worst, 2) << "the screenshot's pixels equal the view's within 2/255";
}
