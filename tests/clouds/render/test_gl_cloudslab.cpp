// The cloud lighting against an independent reference: a uniform, horizontally endless slab of cloud, its
// keyframe texture filled by the GPU cloud generator and drawn by the cloud render pass (white sun of
// irradiance 1 across its beam, no sky light and no air), against a Monte Carlo solution of all orders of
// scattering (slabmontecarlo.h) with the render pass's own phase function and albedo: the radiance straight
// up from below the base and straight down from above the top for suns 5 to 85 degrees up and optical
// thicknesses 0.5 to 16; the balance of the light that leaves the slab, both ways, with the light that falls
// on it; and the transmittance along rays near the vertical. The tests print their tables and write
// pictures into the build folder's images.
#include "cloudrendererfixture.h"
#include "cubemontecarlo.h"
#include "slabmontecarlo.h"
#include "clouds/render/tworesframebuffer.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/imagefile.h"
#include "tests/clouds/volume/fixedsky.h"
#include "tests/clouds/volume/gpucloudgeneratorfixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;
using namespace orvel::crossplatform;

namespace
{
constexpr int kCubeSide = 16;

// The render pass's droplets (shaders/clouds/cloud_raymarch.glsl): albedo, and the back lobe of the phase
// function beside the keyframe's forward lobe.
constexpr double kAlbedo = 0.9999;
constexpr double kBackAsymmetry = -0.3;
constexpr double kBackShare = 0.02;

class CloudSlabGLTest : public test::GpuCloudGeneratorTest
{
protected:
    void SetUp() override
    {
        test::GpuCloudGeneratorTest::SetUp();
        if (IsSkipped())
            return;
        test::MakeSmallLayer(keyframer, layer.w, layer.l, layer.h);
        keyframer.GetCloudProperties().SetWrap(true);
        renderer.makeGenerator = false;
        renderer.SetWorleyTextureSize(16);
        SetSun(60.0);
        renderer.SetSkyInterface(&sky);
        renderer.RestoreDeviceObjects(platform);
        // The droplets' colour rings (corona, fogbow) are not part of the reference.
        delete renderer.rainbowScatterTexture;
        renderer.rainbowScatterTexture = nullptr;
        framebuffer.SetCubemapResolution(kCubeSide);
        framebuffer.RestoreDeviceObjects(platform);
        for (int i : {0, 2})
            framebuffer.GetLowResFramebuffer(i)->EnsureTextureArraySizeAndFormat(platform, kCubeSide, kCubeSide, 1, 1,
                                                                                 RGBA_16_FLOAT, true, false, true);
    }
    void TearDown() override
    {
        if (!IsSkipped())
        {
            framebuffer.InvalidateDeviceObjects();
            renderer.InvalidateDeviceObjects();
        }
        test::GpuCloudGeneratorTest::TearDown();
    }

    void SetSun(double elevationDeg)
    {
        const double e = elevationDeg * M_PI / 180.0;
        sky.direction = sky::float4{float(std::cos(e)), 0.0f, float(std::sin(e))};
    }

    // Fills keyframe slot 0 with a uniform slab of optical thickness `thickness` (every layer of the grid but
    // the empty bottom and top ones) and gives it to the renderer as its cloud volume. The renderer's update
    // (which would mix its own keyframe textures into the volume) runs before, and the constants it made are
    // then set to those of the slab.
    void FillSlab(double thickness)
    {
        renderer.SetExternalCloudTexture(targets[0]);
        renderer.PreRenderUpdate(Context(), 0.0f);
        SetConstantNoise(8, 0.0f); // full cloud wherever humidity allows
        const float slabKm = layer.heightKm * float(layer.h - 2) / float(layer.h);
        layer.extinction = float(thickness / slabKm / 1000.0);
        layer.cloudiness = 1.0f;
        layer.light = math::Vector3(sky.direction.x, sky.direction.y, sky.direction.z);
        parameters = Parameters(layer);
        Fill(0, parameters);
        CloudConstants& c = renderer.cloudConstants;
        c.inverseScales = vec3(1.0f / layer.widthKm, 1.0f / layer.widthKm, 1.0f / layer.heightKm);
        c.cloudOriginKm = vec3(parameters.origin.x / 1000.0f, parameters.origin.y / 1000.0f, parameters.origin.z / 1000.0f);
        c.extinctionPerKm = 1000.0f * layer.extinction;
        c.sunDirection = vec3(sky.direction.x, sky.direction.y, sky.direction.z);
        c.edgeNoiseAmplitude = 0.0f; // the slab's faces are not worn away
        c.rainEffect = 0.0f;
        c.skyColour = vec3(0.0f, 0.0f, 0.0f);
    }

    // Makes the slab fill the layer's whole height, from the base of the box to its top: every texel full
    // cloud, its depths those of the slab of optical thickness `thickness` (after FillSlab, whose constants
    // it keeps but for the extinction).
    void FillWholeHeight(double thickness)
    {
        std::vector<test::Texel> texels = ReadKeyframe(0);
        const int h = layer.h;
        const double mu0 = std::max(double(sky.direction.z), 0.05);
        auto encode = [](double depth) {
            return uint8_t(std::lround(std::sqrt(std::clamp(depth / 32.0, 0.0, 1.0)) * 255.0));
        };
        for (size_t i = 0; i < texels.size(); ++i)
        {
            const int z = int(i / size_t(layer.w * layer.l));
            const double above = thickness * (h - z - 0.5) / h;
            texels[i] = test::Texel{encode(above / mu0), encode(thickness - above), 255, encode(above)};
        }
        glTextureSubImage3D(static_cast<opengl::Texture*>(targets[0])->GetGLTexture(), 0, 0, 0, 0, layer.w, layer.l, h,
                            GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        renderer.cloudConstants.extinctionPerKm = float(thickness / layer.heightKm);
    }

    // Draws the face of the cube around a camera at `altitudeKm` that looks along `direction` (up or down);
    // returns its texels (premultiplied rgb light, transmittance).
    std::vector<float> RenderFace(float altitudeKm, math::Vector3 direction, int& face)
    {
        const CloudConstants& c = renderer.cloudConstants;

        float s = 0.0f, t = 0.0f;
        face = GetCubeFaceAndTexCoord(direction, s, t);
        for (int f = 0; f < 6; ++f)
            framebuffer.SetCubeFrustumRange(f, f == face ? vec4(0.0f, 0.0f, 1.0f, 1.0f) : vec4(0.0f, 0.0f, 0.0f, 0.0f));
        const math::Vector3 camera(1000.0f * (c.cloudOriginKm.x + 0.5f * layer.widthKm),
                                   1000.0f * (c.cloudOriginKm.y + 0.5f * layer.widthKm), 1000.0f * altitudeKm);
        ViewStruct& view = Context().viewStruct;
        view.view = GetCubeMatrixAtPosition(face, camera, true, false);
        view.proj = Camera::MakeDepthReversedProjectionMatrix(1.5707963f, 1.5707963f, 1.0f, 0.0f);
        view.Init();
        AmortizationStruct a;
        renderer.Render(Context(), 1.0f, ZenthraRenderMode(0), NearFarPass(0), nullptr, nullptr, true,
                        vec4(0.0f, 0.0f, 1.0f, 1.0f), a, &framebuffer, nullptr);
        Texture* out = framebuffer.GetLowResFramebuffer(0);
        std::vector<float> texels(size_t(6) * kCubeSide * kCubeSide * 4);
        glFinish();
        glGetTextureImage(static_cast<opengl::Texture*>(out)->GetGLTexture(), 0, GL_RGBA, GL_FLOAT,
                          GLsizei(texels.size() * sizeof(float)), texels.data());
        return std::vector<float>(texels.begin() + size_t(face) * kCubeSide * kCubeSide * 4,
                                  texels.begin() + size_t(face + 1) * kCubeSide * kCubeSide * 4);
    }

    // Draws every face of the cube around a camera at `altitudeKm` over the middle of the layer; returns the
    // six faces' texels.
    std::vector<float> RenderCube(float altitudeKm)
    {
        const CloudConstants& c = renderer.cloudConstants;
        return RenderCubeAt(math::Vector3(c.cloudOriginKm.x + 0.5f * layer.widthKm, c.cloudOriginKm.y + 0.5f * layer.widthKm,
                                          altitudeKm));
    }
    // The same at a place in km.
    std::vector<float> RenderCubeAt(const math::Vector3& cameraKm)
    {
        for (int f = 0; f < 6; ++f)
            framebuffer.SetCubeFrustumRange(f, vec4(0.0f, 0.0f, 1.0f, 1.0f));
        const math::Vector3 camera(1000.0f * cameraKm.x, 1000.0f * cameraKm.y, 1000.0f * cameraKm.z);
        ViewStruct& view = Context().viewStruct;
        view.view = GetCubeMatrixAtPosition(0, camera, true, false);
        view.proj = Camera::MakeDepthReversedProjectionMatrix(1.5707963f, 1.5707963f, 1.0f, 0.0f);
        view.Init();
        AmortizationStruct a;
        renderer.Render(Context(), 1.0f, ZenthraRenderMode(0), NearFarPass(0), nullptr, nullptr, true,
                        vec4(0.0f, 0.0f, 1.0f, 1.0f), a, &framebuffer, nullptr);
        std::vector<float> texels(size_t(6) * kCubeSide * kCubeSide * 4);
        glFinish();
        glGetTextureImage(static_cast<opengl::Texture*>(framebuffer.GetLowResFramebuffer(0))->GetGLTexture(), 0, GL_RGBA,
                          GL_FLOAT, GLsizei(texels.size() * sizeof(float)), texels.data());
        return texels;
    }

    // The flux through a level surface of the radiance of a whole cube (six faces of texels) that comes from
    // above (up) or from below: the sum of radiance x |cosine with the vertical| x solid angle over its texels.
    static double Flux(const std::vector<float>& cube, bool fromAbove)
    {
        double flux = 0.0;
        for (int face = 0; face < 6; ++face)
            for (int y = 0; y < kCubeSide; ++y)
                for (int x = 0; x < kCubeSide; ++x)
                {
                    const math::Vector3 d = GetCubeFaceDirection(face, (x + 0.5f) / kCubeSide, (y + 0.5f) / kCubeSide);
                    const double length = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
                    const double cosine = d.z / length;
                    if ((cosine > 0.0) != fromAbove)
                        continue;
                    // The solid angle of a texel of a face at unit distance: its area over the distance cubed
                    // (the face's side is 2).
                    const double area = 4.0 / (double(kCubeSide) * kCubeSide);
                    const float* t = &cube[((size_t(face) * kCubeSide + y) * kCubeSide + x) * 4];
                    flux += (t[0] + t[1] + t[2]) / 3.0 * std::fabs(cosine) * area / (length * length * length);
                }
        return flux;
    }

    // The middle 2 x 2 texels of a face (about 4 degrees from its axis): their mean radiance (mean of rgb), and
    // their directions for the Monte Carlo's detectors.
    static double MiddleRadiance(const std::vector<float>& face, int faceIndex, std::vector<test::SlabView>& views)
    {
        double radiance = 0.0;
        views.clear();
        for (int y = kCubeSide / 2 - 1; y < kCubeSide / 2 + 1; ++y)
            for (int x = kCubeSide / 2 - 1; x < kCubeSide / 2 + 1; ++x)
            {
                const float* t = &face[(size_t(y) * kCubeSide + x) * 4];
                radiance += (t[0] + t[1] + t[2]) / 3.0 / 4.0;
                const math::Vector3 d = GetCubeFaceDirection(faceIndex, (x + 0.5f) / kCubeSide, (y + 0.5f) / kCubeSide);
                const double length = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
                views.push_back({d.x / length, d.y / length, d.z / length});
            }
        return radiance;
    }

    // The mean of the middle 4 x 4 texels of a face: radiance (mean of rgb), transmittance, and the
    // transmittance exp(-tau / cosine) that a slab of optical thickness tau has along each texel's ray.
    static void Middle(const std::vector<float>& face, int faceIndex, double tau, double& radiance,
                       double& transmittance, double& expected)
    {
        radiance = transmittance = expected = 0.0;
        for (int y = kCubeSide / 2 - 2; y < kCubeSide / 2 + 2; ++y)
            for (int x = kCubeSide / 2 - 2; x < kCubeSide / 2 + 2; ++x)
            {
                const float* t = &face[(size_t(y) * kCubeSide + x) * 4];
                radiance += (t[0] + t[1] + t[2]) / 3.0 / 16.0;
                transmittance += t[3] / 16.0;
                const math::Vector3 d = GetCubeFaceDirection(faceIndex, (x + 0.5f) / kCubeSide, (y + 0.5f) / kCubeSide);
                const double cosine = std::fabs(d.z) / std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                expected += std::exp(-tau / cosine) / 16.0;
            }
    }

    test::Layer layer = [] {
        test::Layer l;
        l.w = l.l = l.h = 16;
        l.baseKm = 2.0f;
        l.heightKm = 1.0f;
        l.widthKm = 8.0f;
        return l;
    }();
    GpuCloudsParameters parameters;
    test::FixedSky sky;
    CloudKeyframer keyframer{nullptr, false};
    test::TestCloudRenderer renderer{&keyframer, nullptr};
    TwoResFramebuffer framebuffer;
};

uint8_t ToneMapped(double v)
{
    return uint8_t(std::clamp(std::pow(1.0 - std::exp(-8.0 * std::max(v, 0.0)), 1.0 / 2.2), 0.0, 1.0) * 255.0 + 0.5);
}

test::SlabScattering Droplets(float forward)
{
    test::SlabScattering s;
    s.albedo = kAlbedo;
    s.forward = forward;
    s.back = kBackAsymmetry;
    s.backShare = kBackShare;
    return s;
}

// A picture of faces drawn as blocks of 4 x 4 pixels, `columns` x `rows` faces.
struct FacePicture
{
    static constexpr int kBlock = 4;
    ImageData image;
    FacePicture(int columns, int rows)
    {
        image.width = columns * kCubeSide * kBlock;
        image.length = rows * kCubeSide * kBlock;
        image.format = RGBA_8_UNORM;
        image.texels.assign(size_t(image.width) * image.length * 4, 255);
    }
    void Put(int column, int row, const float* face, double scale)
    {
        for (int y = 0; y < kCubeSide * kBlock; ++y)
            for (int x = 0; x < kCubeSide * kBlock; ++x)
            {
                const float* t = &face[(size_t(y / kBlock) * kCubeSide + x / kBlock) * 4];
                uint8_t* p = &image.texels[((size_t(row) * kCubeSide * kBlock + y) * image.width +
                                            size_t(column) * kCubeSide * kBlock + x) * 4];
                for (int ch = 0; ch < 3; ++ch)
                    p[ch] = ToneMapped(scale * t[ch]);
            }
    }
    bool Save(const char* name) const
    {
        std::filesystem::create_directories(ORVEL_TEST_IMAGE_DIR);
        return SaveImageFile(std::string(ORVEL_TEST_IMAGE_DIR) + "/" + name, image);
    }
};
} // namespace

// The radiance straight up from below the slab and straight down from above it (the middle 2 x 2 texels of
// the faces, each against the Monte Carlo's detector along its own direction), for every sun and thickness. The printed table gives the relative error below / above. The picture
// (cloud_slab.png) has a row pair per sun (up from below, down from above) and a column per thickness, each
// face scaled by 1 / the Monte Carlo's radiance there, so that a right face is as bright as every other.
TEST_F(CloudSlabGLTest, RadianceFollowsTheMonteCarloAtEverySun)
{
    const double suns[] = {5.0, 10.0, 15.0, 30.0, 45.0, 60.0, 80.0, 85.0};
    const double thicknesses[] = {0.5, 1.0, 2.0, 4.0, 8.0, 16.0};
    FacePicture picture(int(std::size(thicknesses)), 2 * int(std::size(suns)));
    std::vector<std::string> rows(std::size(thicknesses));
    double worst = 0.0;
    for (size_t si = 0; si < std::size(suns); ++si)
    {
        const double sun = suns[si];
        SetSun(sun);
        for (size_t i = 0; i < std::size(thicknesses); ++i)
        {
            const double tau = thicknesses[i];
            SCOPED_TRACE(testing::Message() << "sun " << sun << " degrees, optical thickness " << tau);
            FillSlab(tau);
            int upFace = 0, downFace = 0;
            const float baseKm = parameters.origin.z / 1000.0f;
            const std::vector<float> up = RenderFace(baseKm - 1.0f, math::Vector3(0.0f, 0.0f, 1.0f), upFace);
            const std::vector<float> down = RenderFace(baseKm + layer.heightKm + 1.0f, math::Vector3(0.0f, 0.0f, -1.0f), downFace);
            std::vector<test::SlabView> upViews, downViews;
            const double below = MiddleRadiance(up, upFace, upViews);
            const double above = MiddleRadiance(down, downFace, downViews);
            std::vector<test::SlabView> views = upViews;
            views.insert(views.end(), downViews.begin(), downViews.end());
            const test::SlabRadiance mc = test::SlabMonteCarlo(Droplets(renderer.cloudConstants.lightAsymmetry), tau,
                                                               sun * M_PI / 180.0, 40000, 17 + si, views);
            test::SlabRadiance reference;
            for (size_t v = 0; v < views.size(); ++v)
                (v < upViews.size() ? reference.below : reference.above) += mc.views[v] / double(upViews.size());
            const double errorBelow = below / reference.below - 1.0, errorAbove = above / reference.above - 1.0;
            char cell[64];
            std::snprintf(cell, sizeof(cell), " %+.0f%% / %+.0f%% |", 100.0 * errorBelow, 100.0 * errorAbove);
            rows[i] += cell;
            picture.Put(int(i), int(2 * si), up.data(), 0.1 / reference.below);
            picture.Put(int(i), int(2 * si + 1), down.data(), 0.1 / reference.above);
            // Where the model holds to the reference; with the sun 5 degrees up, the thin slab seen from
            // above strays further (by up to a sixth).
            const double tolerance = sun < 10.0 ? 0.2 : 0.15;
            EXPECT_LT(std::fabs(errorBelow), tolerance) << "below: rendered " << below << ", reference " << reference.below;
            EXPECT_LT(std::fabs(errorAbove), tolerance) << "above: rendered " << above << ", reference " << reference.above;
            if (sun >= 10.0)
                worst = std::max({worst, std::fabs(errorBelow), std::fabs(errorAbove)});
        }
    }
    std::printf("relative error of the radiance straight up from below / straight down from above\n| tau |");
    for (double sun : suns)
        std::printf(" sun %g |", sun);
    std::printf("\n|---|");
    for (size_t si = 0; si < std::size(suns); ++si)
        std::printf("---|");
    std::printf("\n");
    for (size_t i = 0; i < std::size(thicknesses); ++i)
        std::printf("| %g |%s\n", thicknesses[i], rows[i].c_str());
    std::printf("largest error for suns 10 to 85 degrees: %.0f%%\n", 100.0 * worst);
    EXPECT_TRUE(picture.Save("cloud_slab.png"));
}

// Without its table of multiply-scattered light (a missing or damaged file: the renderer warns and makes no
// texture) the march lights cloud by the two-stream model: the slab still draws, finite, and within that
// model's own error of the Monte Carlo (about a third at sun 60, optical thickness 4, seen from above).
TEST_F(CloudSlabGLTest, WithoutItsTableTheMarchFallsBackToTheTwoStreamModel)
{
    ASSERT_NE(renderer.scatteringTableTexture, nullptr) << "the shipped table did not load";
    delete renderer.scatteringTableTexture;
    renderer.scatteringTableTexture = nullptr;
    SetSun(60.0);
    const double tau = 4.0;
    FillSlab(tau);
    int upFace = 0, downFace = 0;
    const float baseKm = parameters.origin.z / 1000.0f;
    const std::vector<float> up = RenderFace(baseKm - 1.0f, math::Vector3(0.0f, 0.0f, 1.0f), upFace);
    const std::vector<float> down = RenderFace(baseKm + layer.heightKm + 1.0f, math::Vector3(0.0f, 0.0f, -1.0f), downFace);
    std::vector<test::SlabView> upViews, downViews;
    const double below = MiddleRadiance(up, upFace, upViews), above = MiddleRadiance(down, downFace, downViews);
    std::vector<test::SlabView> views = upViews;
    views.insert(views.end(), downViews.begin(), downViews.end());
    const test::SlabRadiance mc =
        test::SlabMonteCarlo(Droplets(renderer.cloudConstants.lightAsymmetry), tau, 60.0 * M_PI / 180.0, 20000, 3, views);
    double referenceBelow = 0.0, referenceAbove = 0.0;
    for (size_t v = 0; v < views.size(); ++v)
        (v < upViews.size() ? referenceBelow : referenceAbove) += mc.views[v] / double(upViews.size());
    ASSERT_TRUE(std::isfinite(below) && std::isfinite(above));
    EXPECT_NEAR(below, referenceBelow, 0.4 * referenceBelow);
    EXPECT_NEAR(above, referenceAbove, 0.4 * referenceAbove);
}

// All the light that falls on the slab leaves it (its albedo is 0.9999): the flux reflected up through the
// top, the diffuse flux through the base and the direct beam add up to the sun's irradiance on a level
// surface, for every sun. Each flux integrates the whole cube of radiance round a camera 250 m outside the
// slab. The Monte Carlo's own balance is printed beside.
TEST_F(CloudSlabGLTest, TheLightThatLeavesTheSlabBalancesTheLightOnIt)
{
    const double suns[] = {5.0, 10.0, 15.0, 30.0, 45.0, 60.0, 80.0, 85.0};
    const double thicknesses[] = {1.0, 4.0, 16.0};
    std::printf("| sun | tau | reflected | diffusely transmitted | direct | sum (1 = balanced) | Monte Carlo: reflected, "
                "diffusely transmitted |\n|---|---|---|---|---|---|---|\n");
    for (double sun : suns)
    {
        SetSun(sun);
        const double mu0 = std::sin(sun * M_PI / 180.0);
        for (double tau : thicknesses)
        {
            SCOPED_TRACE(testing::Message() << "sun " << sun << " degrees, optical thickness " << tau);
            FillSlab(tau);
            const float baseKm = parameters.origin.z / 1000.0f;
            const double reflected = Flux(RenderCube(baseKm + layer.heightKm + 0.25f), false) / mu0;
            const double transmitted = Flux(RenderCube(baseKm - 0.25f), true) / mu0;
            const double direct = std::exp(-tau / mu0);
            const double sum = reflected + transmitted + direct;
            const test::SlabRadiance mc = test::SlabMonteCarlo(Droplets(renderer.cloudConstants.lightAsymmetry), tau,
                                                               sun * M_PI / 180.0, 20000, 5);
            std::printf("| %g | %g | %.3f | %.3f | %.3f | %.3f | %.3f, %.3f |\n", sun, tau, reflected, transmitted, direct,
                        sum, 1.0 - mc.transmitted, mc.transmitted - direct);
            // The fitted model before the two-stream one gave 0.63 to 0.74 at 15 degrees and 1.07 to 1.15
            // at 80. With the sun 5 degrees up the slab reflects up to 5% more than falls on it.
            EXPECT_NEAR(sum, 1.0, sun < 10.0 ? 0.06 : 0.02);
            EXPECT_NEAR(transmitted, mc.transmitted - direct, 0.05 * (mc.transmitted - direct) + 0.01);
        }
    }
}

// Along rays near the vertical (up to 15 degrees from it) the transmittance through the slab is
// exp(-thickness / cosine), from cameras at several heights below and above it, for the generated slab
// (empty layers of the grid below and above it) and for cloud that fills the layer to its base and top,
// where the march's first, partial step already lies in cloud. The march takes what is left below 1% as
// opaque.
TEST_F(CloudSlabGLTest, TransmittanceNearTheVerticalFollowsBeerLambert)
{
    const double thicknesses[] = {0.25, 0.5, 1.0, 2.0, 4.0, 8.0};
    std::printf("| optical thickness | slab | camera km below | transmittance | exp(-tau / cosine) |\n|---|---|---|---|---|\n");
    for (double tau : thicknesses)
        for (bool whole : {false, true})
        {
            FillSlab(tau);
            if (whole)
                FillWholeHeight(tau);
            const float baseKm = parameters.origin.z / 1000.0f;
            for (float away : {0.05f, 0.3f, 1.0f, 3.0f})
                for (bool fromBelow : {true, false})
                {
                    SCOPED_TRACE(testing::Message() << "optical thickness " << tau << ", camera " << away << " km "
                                                    << (fromBelow ? "below" : "above"));
                    int face = 0;
                    const std::vector<float> view =
                        fromBelow ? RenderFace(baseKm - away, math::Vector3(0.0f, 0.0f, 1.0f), face)
                                  : RenderFace(baseKm + layer.heightKm + away, math::Vector3(0.0f, 0.0f, -1.0f), face);
                    double radiance, transmittance, expected;
                    Middle(view, face, tau, radiance, transmittance, expected);
                    if (fromBelow)
                        std::printf("| %g | %s | %g | %.4g | %.4g |\n", tau, whole ? "the layer's whole height" : "generated",
                                    away, transmittance, expected);
                    if (expected > 0.012)
                    {
                        EXPECT_NEAR(transmittance, expected, 0.01 * expected);
                    }
                    else if (expected < 0.008)
                    {
                        EXPECT_LT(transmittance, 1e-3);
                    }
                }
        }
}

// The ground under the slab (the cloud shadow texture the ground shader reads): the sunlight that reaches it,
// direct (r) and scattered down out of the base (a), as a share of the sun's irradiance on a level surface,
// and the share of the sky's light (g), against the Monte Carlo's transmitted flux: for the sun, its beam;
// for the sky, light coming in evenly from the whole upper hemisphere (the beams of a Gauss-Legendre rule
// over the sine of the elevation, weighted by the flux each brings).
TEST_F(CloudSlabGLTest, TheGroundUnderTheSlabGetsTheLightItLetsThrough)
{
    struct Float4Texel
    {
        float r, g, b, a;
    };
    // Gauss-Legendre nodes and weights on [0, 1].
    const double nodes[] = {0.0337652429, 0.1693953068, 0.3806904070, 0.6193095930, 0.8306046932, 0.9662347571};
    const double weights[] = {0.0856622462, 0.1803807865, 0.2339569673, 0.2339569673, 0.1803807865, 0.0856622462};
    std::printf("| sun | tau | sunlight on the ground (r + a) | Monte Carlo | sky light (g) | Monte Carlo |\n"
                "|---|---|---|---|---|---|\n");
    for (double tau : {1.0, 4.0, 16.0})
    {
        double skyReference = 0.0;
        for (int i = 0; i < 6; ++i)
            skyReference += 2.0 * nodes[i] * weights[i] *
                            test::SlabMonteCarlo(Droplets(0.87f), tau, std::asin(nodes[i]), 10000, 3 + i).transmitted;
        for (double sun : {15.0, 30.0, 60.0, 80.0})
        {
            SCOPED_TRACE(testing::Message() << "sun " << sun << " degrees, optical thickness " << tau);
            SetSun(sun);
            FillSlab(tau);
            ASSERT_NEAR(renderer.cloudConstants.lightAsymmetry, 0.87f, 1e-6f);
            renderer.RenderCloudShadowTexture(Context());
            Texture* t = renderer.shadowTexture;
            ASSERT_TRUE(t && t->IsValid());
            std::vector<Float4Texel> texels(size_t(t->GetWidth()) * t->GetLength());
            ASSERT_TRUE(t->CopyToMemory(Context(), texels.data(), 0, int(texels.size())));
            double sunlight = 0.0, skylight = 0.0;
            for (const Float4Texel& s : texels)
            {
                sunlight += (s.r + s.a) / double(texels.size());
                skylight += s.g / double(texels.size());
            }
            const double reference = test::SlabMonteCarlo(Droplets(0.87f), tau, sun * M_PI / 180.0, 20000, 9).transmitted;
            std::printf("| %g | %g | %.3f | %.3f | %.3f | %.3f |\n", sun, tau, sunlight, reference, skylight, skyReference);
            EXPECT_NEAR(sunlight, reference, 0.15 * reference);
            EXPECT_NEAR(skylight, skyReference, 0.15 * skyReference);
        }
    }
}

namespace
{
// An isolated cloud: a uniform box (a cube 1 km on a side, or a flat one) in the middle of a layer 4 km wide,
// long and high (cells of 125 m) that does not wrap, its keyframe texels written with the exact optical depths
// of the box.
class CloudCubeGLTest : public CloudSlabGLTest
{
protected:
    static constexpr double kCubeKm = 1.0;
    CloudCubeGLTest()
    {
        layer.w = layer.l = layer.h = 32;
        layer.widthKm = layer.heightKm = 4.0f;
    }
    void SetUp() override
    {
        CloudSlabGLTest::SetUp();
        if (IsSkipped())
            return;
        keyframer.GetCloudProperties().SetWrap(false);
    }

    // The lower corner in km, in the renderer's frame, of a box of `size` km in the middle of the layer.
    math::Vector3 BoxCornerKm(const test::Point3& size) const
    {
        const CloudConstants& c = renderer.cloudConstants;
        return math::Vector3(c.cloudOriginKm.x + 0.5f * (layer.widthKm - float(size[0])),
                             c.cloudOriginKm.y + 0.5f * (layer.widthKm - float(size[1])),
                             c.cloudOriginKm.z + 0.5f * (layer.heightKm - float(size[2])));
    }
    math::Vector3 CubeCornerKm() const { return BoxCornerKm({kCubeKm, kCubeKm, kCubeKm}); }

    // Fills the layer with a box of `size` km in its middle, of extinction `sigma` per km.
    void FillBox(const test::Point3& size, double sigma)
    {
        FillSlab(1.0);
        const double cell = layer.widthKm / layer.w;
        const test::Point3 sun{sky.direction.x, sky.direction.y, sky.direction.z};
        auto encode = [](double depth) {
            return uint8_t(std::lround(std::sqrt(std::clamp(depth / 32.0, 0.0, 1.0)) * 255.0));
        };
        // Texel centres relative to the box's corner, km; the box spans [0, size].
        const test::Point3 offset{0.5 * (layer.widthKm - size[0]), 0.5 * (layer.widthKm - size[1]),
                                  0.5 * (layer.heightKm - size[2])};
        // The length inside the box of the ray from p along unit d.
        auto inside = [&](test::Point3 p, const test::Point3& d) {
            double t0 = 0.0, t1 = 1e30;
            for (int a = 0; a < 3; ++a)
            {
                if (std::fabs(d[a]) < 1e-12)
                {
                    if (p[a] < 0.0 || p[a] > size[a])
                        return 0.0;
                    continue;
                }
                const double u = (0.0 - p[a]) / d[a], v = (size[a] - p[a]) / d[a];
                t0 = std::max(t0, std::min(u, v));
                t1 = std::min(t1, std::max(u, v));
            }
            return std::max(t1 - t0, 0.0);
        };
        std::vector<test::Texel> texels(size_t(layer.w) * layer.l * layer.h);
        for (int z = 0; z < layer.h; ++z)
            for (int y = 0; y < layer.l; ++y)
                for (int x = 0; x < layer.w; ++x)
                {
                    const test::Point3 p{(x + 0.5) * cell - offset[0], (y + 0.5) * cell - offset[1], (z + 0.5) * cell - offset[2]};
                    const bool in = p[0] > 0.0 && p[0] < size[0] && p[1] > 0.0 && p[1] < size[1] && p[2] > 0.0 && p[2] < size[2];
                    const double up = sigma * inside(p, {0.0, 0.0, 1.0}), down = sigma * inside(p, {0.0, 0.0, -1.0});
                    texels[(size_t(z) * layer.l + y) * layer.w + x] =
                        test::Texel{encode(sigma * inside(p, sun)), encode(down), uint8_t(in ? 255 : 0), encode(up)};
                }
        glTextureSubImage3D(static_cast<opengl::Texture*>(targets[0])->GetGLTexture(), 0, 0, 0, 0, layer.w, layer.l,
                            layer.h, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        renderer.cloudConstants.extinctionPerKm = float(sigma);
    }
    // The cube of optical thickness `tau` across.
    void FillCube(double tau) { FillBox({kCubeKm, kCubeKm, kCubeKm}, tau / kCubeKm); }

    // What a camera at `camera` (km) sees of the cloud: the sum of radiance x solid angle over its whole cube.
    double SeenLight(const math::Vector3& camera, std::vector<float>* faces = nullptr)
    {
        std::vector<float> cube = RenderCubeAt(camera);
        double sum = 0.0;
        for (int face = 0; face < 6; ++face)
            for (int y = 0; y < kCubeSide; ++y)
                for (int x = 0; x < kCubeSide; ++x)
                {
                    const math::Vector3 d = GetCubeFaceDirection(face, (x + 0.5f) / kCubeSide, (y + 0.5f) / kCubeSide);
                    const double length = std::sqrt(double(d.x) * d.x + double(d.y) * d.y + double(d.z) * d.z);
                    const float* t = &cube[((size_t(face) * kCubeSide + y) * kCubeSide + x) * 4];
                    sum += (t[0] + t[1] + t[2]) / 3.0 * 4.0 / (double(kCubeSide) * kCubeSide) / (length * length * length);
                }
        if (faces)
            *faces = std::move(cube);
        return sum;
    }

    // A camera round the cloud, placed from the box's centre (km), and the bounds its rendered / Monte Carlo
    // ratio is held to.
    struct Side
    {
        const char* name;
        double x, y, z;
        double lowest, highest;
    };

    // Renders the box of `size` km and extinction `sigma` from every side, compares each view with the Monte
    // Carlo, prints a row of the ratios (the sun's elevation and `tau` first) and holds each to its bounds.
    void HoldFromSides(const test::Point3& size, double sigma, double tau, const std::vector<Side>& sides, uint64_t seed)
    {
        FillBox(size, sigma);
        const math::Vector3 corner = BoxCornerKm(size);
        std::vector<test::Point3> cameras;
        for (const Side& s : sides)
            cameras.push_back({0.5 * size[0] + s.x, 0.5 * size[1] + s.y, 0.5 * size[2] + s.z});
        const std::vector<double> reference =
            test::BoxMonteCarlo(Droplets(renderer.cloudConstants.lightAsymmetry), size, sigma,
                                {sky.direction.x, sky.direction.y, sky.direction.z}, cameras, 40000, seed);
        const double sun = std::asin(double(sky.direction.z)) * 180.0 / M_PI;
        std::printf("| %.0f | %g |", sun, tau);
        std::vector<double> ratios;
        for (size_t i = 0; i < sides.size(); ++i)
        {
            const math::Vector3 camera(corner.x + float(cameras[i][0]), corner.y + float(cameras[i][1]),
                                       corner.z + float(cameras[i][2]));
            ratios.push_back(SeenLight(camera) / reference[i]);
            std::printf(" %.2f |", ratios.back());
        }
        std::printf("\n");
        for (size_t i = 0; i < sides.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << "sun " << sun << ", tau " << tau << ", camera " << sides[i].name);
            EXPECT_GT(ratios[i], sides[i].lowest);
            EXPECT_LT(ratios[i], sides[i].highest);
        }
    }

    static void PrintHeader(const char* title, const std::vector<Side>& sides)
    {
        std::printf("%s\n| sun | tau |", title);
        for (const Side& s : sides)
            std::printf(" %s |", s.name);
        std::printf("\n|---|---|");
        for (size_t i = 0; i < sides.size(); ++i)
            std::printf("---|");
        std::printf("\n");
    }
};
} // namespace

// The light an isolated cube of cloud sends towards cameras round it (towards the sun, away from it, across
// the sun's direction, between the first and the third, below and above), against the 3D Monte Carlo
// (cubemontecarlo.h), for suns 10, 30 and 60 degrees up and cubes of optical thickness 2 to 20 across. The
// column model alone, which takes each column for a slab, made the cube up to 2.6 times too bright from the
// sides (a thin cube, where the diffuse light leaves through the sides) and the face towards a low sun of the
// thickest a third too dark. With the light a view ray's side lets out (CloudSideEscape in
// clouds/cloud_lighting.glsl) the four cameras that look at the sides hold to within 40%. Rays that come in
// through the base or the top know nothing of the sides, so the views from below and above keep the slab's
// diffusion: too bright where the light leaks out of the sides before it comes back down or up (from below,
// up to twice at a low sun over a thin cube; from above, up to 2.8 times at sun 60); their bounds hold that.
TEST_F(CloudCubeGLTest, AnIsolatedCubeAgainstTheMonteCarlo)
{
    const std::vector<Side> sides = {{"towards the sun", 1.8, 0.0, 0.3, 0.6, 1.4},
                                     {"away from the sun", -1.8, 0.0, 0.3, 0.6, 1.4},
                                     {"across", 0.0, 1.8, 0.3, 0.6, 1.4},
                                     {"towards the sun and across", 1.27, 1.27, 0.3, 0.6, 1.4},
                                     {"below", 0.3, 0.0, -1.8, 0.6, 2.2},
                                     {"above", -0.3, 0.0, 1.8, 0.6, 3.0}};
    PrintHeader("rendered / Monte Carlo of the light a camera sees of the cube", sides);
    for (double sun : {10.0, 30.0, 60.0})
    {
        SetSun(sun);
        for (double tau : {2.0, 8.0, 20.0})
            HoldFromSides({kCubeKm, kCubeKm, kCubeKm}, tau / kCubeKm, tau, sides, 23);
    }
}

// A second shape, so that the side's light is not fitted to the cube: a flat cloud 2 x 2 km and 0.5 km deep
// (optical depth 2 to 8 down through it, 8 to 32 across), four times as wide as its columns are deep where the
// side's light takes a cloud as wide as deep, seen from its sides and corner, and from below and above.
TEST_F(CloudCubeGLTest, AFlatCloudAgainstTheMonteCarlo)
{
    const test::Point3 size{2.0, 2.0, 0.5};
    const std::vector<Side> sides = {{"towards the sun", 2.3, 0.0, 0.3, 0.6, 1.4},
                                     {"away from the sun", -2.3, 0.0, 0.3, 0.6, 1.4},
                                     {"across", 0.0, 2.3, 0.3, 0.6, 1.4},
                                     {"towards the sun and across", 1.7, 1.7, 0.3, 0.6, 1.4},
                                     {"below", 0.3, 0.0, -1.5, 0.6, 2.2},
                                     {"above", -0.3, 0.0, 1.5, 0.6, 3.0}};
    PrintHeader("rendered / Monte Carlo of the light a camera sees of the flat cloud (tau: down through it)", sides);
    for (double sun : {10.0, 30.0, 60.0})
    {
        SetSun(sun);
        for (double tau : {2.0, 8.0})
            HoldFromSides(size, tau / size[2], tau, sides, 29);
    }
}

// A small cloud at sunset (the sun 3 degrees up): the cube seen from the side of the sun, where its lit face
// shows, and from the far side, where the light comes through it and round its edges forwards. Each camera's
// view is held to the Monte Carlo as above; with the droplets' forward scattering the far side is the brighter
// in the reference, and must be in the picture. The picture
// (cloud_cube_sunset.png): the view from the sun's side on the left, from the far side on the right, both at
// one exposure.
TEST_F(CloudCubeGLTest, ASmallCloudAtSunset)
{
    SetSun(3.0);
    const double tau = 10.0;
    FillCube(tau);
    const math::Vector3 corner = CubeCornerKm();
    const std::vector<test::Point3> cameras = {{0.5 + 1.8, 0.5, 0.6}, {0.5 - 1.8, 0.5, 0.6}};
    const std::vector<double> reference =
        test::CubeMonteCarlo(Droplets(renderer.cloudConstants.lightAsymmetry), kCubeKm, tau / kCubeKm,
                             {sky.direction.x, sky.direction.y, sky.direction.z}, cameras, 40000, 31);
    std::vector<float> views[2];
    double seen[2];
    for (int i = 0; i < 2; ++i)
        seen[i] = SeenLight(math::Vector3(corner.x + float(cameras[i][0]), corner.y + float(cameras[i][1]),
                                          corner.z + float(cameras[i][2])),
                            &views[i]);
    std::printf("a small cloud at sunset, seen from the sun's side: %.4g (Monte Carlo %.4g); from the far side: %.4g "
                "(Monte Carlo %.4g)\n",
                seen[0], reference[0], seen[1], reference[1]);
    EXPECT_LT(reference[0], reference[1]);
    EXPECT_LT(seen[0], seen[1]);
    for (int i = 0; i < 2; ++i)
    {
        EXPECT_GT(seen[i] / reference[i], 0.5);
        EXPECT_LT(seen[i] / reference[i], 2.3);
    }
    // The camera on the sun's side looks along -x (face 1), the other along +x (face 0).
    FacePicture picture(2, 1);
    double brightest = 0.0;
    for (const std::vector<float>& v : views)
        for (size_t i = 0; i < v.size(); i += 4)
            brightest = std::max(brightest, double(v[i + 1]));
    picture.Put(0, 0, views[0].data() + size_t(1) * kCubeSide * kCubeSide * 4, 0.3 / std::max(brightest, 1e-6));
    picture.Put(1, 0, views[1].data(), 0.3 / std::max(brightest, 1e-6));
    EXPECT_TRUE(picture.Save("cloud_cube_sunset.png"));
}
