// The cloud lighting against an independent reference: a uniform, horizontally endless slab of cloud, its
// keyframe texture filled by the GPU cloud generator and drawn by the cloud render pass, seen straight up
// from below its base and straight down from above its top, the sun 60 degrees up (white, irradiance 1, no
// sky light and no air). The radiances must lie within 30% of a Monte Carlo solution of all orders of
// scattering (slabmontecarlo.h) with the render pass's own phase function and albedo, for optical
// thicknesses 0.5 to 16, and the transmittance straight through must follow exp(-thickness). The test
// prints the table and writes a picture (cloud_slab.png in the build folder's images): one column per
// thickness, the view up from below in the upper row and the view down from above in the lower row.
#include "cloudrendererfixture.h"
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
const double kSunElevation = M_PI / 3.0;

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
        sky.direction = sky::float4{float(std::cos(kSunElevation)), 0.0f, float(std::sin(kSunElevation))};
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
} // namespace

TEST_F(CloudSlabGLTest, RadianceAndTransmittanceFollowTheMonteCarloReference)
{
    test::SlabScattering scattering;
    scattering.albedo = kAlbedo;
    scattering.back = kBackAsymmetry;
    scattering.backShare = kBackShare;
    const double thicknesses[] = {0.25, 0.5, 1.0, 2.0, 4.0, 8.0, 16.0};
    const int n = int(std::size(thicknesses));

    // Each texel drawn as 4 x 4 pixels.
    constexpr int kBlock = 4;
    ImageData picture;
    picture.width = n * kCubeSide * kBlock;
    picture.length = 2 * kCubeSide * kBlock;
    picture.format = RGBA_8_UNORM;
    picture.texels.assign(size_t(picture.width) * picture.length * 4, 255);

    std::printf("| optical thickness | below, reference | below, rendered | above, reference | above, rendered | "
                "transmittance | exp(-tau / cosine) |\n|---|---|---|---|---|---|---|\n");
    for (int i = 0; i < n; ++i)
    {
        const double tau = thicknesses[i];
        SCOPED_TRACE(testing::Message() << "optical thickness " << tau);
        FillSlab(tau);
        scattering.forward = renderer.cloudConstants.lightAsymmetry;
        const test::SlabRadiance reference = test::SlabMonteCarlo(scattering, tau, kSunElevation, 100000, 17);

        int upFace = 0, downFace = 0;
        const float baseKm = parameters.origin.z / 1000.0f;
        const std::vector<float> up = RenderFace(baseKm - 1.0f, math::Vector3(0.0f, 0.0f, 1.0f), upFace);
        const std::vector<float> down = RenderFace(baseKm + layer.heightKm + 1.0f, math::Vector3(0.0f, 0.0f, -1.0f), downFace);
        double below, above, transmittanceUp, transmittanceDown, expectedUp, expectedDown;
        Middle(up, upFace, tau, below, transmittanceUp, expectedUp);
        Middle(down, downFace, tau, above, transmittanceDown, expectedDown);
        std::printf("| %g | %.4f | %.4f | %.4f | %.4f | %.4g | %.4g |\n", tau, reference.below, below, reference.above,
                    above, transmittanceUp, expectedUp);
        for (int y = 0; y < kCubeSide * kBlock; ++y)
            for (int x = 0; x < kCubeSide * kBlock; ++x)
                for (int row = 0; row < 2; ++row)
                {
                    const float* t = &(row == 0 ? up : down)[(size_t(y / kBlock) * kCubeSide + x / kBlock) * 4];
                    uint8_t* p = &picture.texels[((size_t(row) * kCubeSide * kBlock + y) * picture.width +
                                                  size_t(i) * kCubeSide * kBlock + x) * 4];
                    for (int ch = 0; ch < 3; ++ch)
                        p[ch] = ToneMapped(t[ch]);
                }

        if (tau >= 0.5)
        {
            EXPECT_NEAR(below, reference.below, 0.3 * reference.below);
            EXPECT_NEAR(above, reference.above, 0.3 * reference.above);
        }
        for (auto [transmittance, expected] : {std::pair{transmittanceUp, expectedUp}, std::pair{transmittanceDown, expectedDown}})
        {
            if (tau <= 4.0)
                EXPECT_NEAR(transmittance, expected, 0.01 * expected);
            if (tau >= 8.0)
                EXPECT_LT(transmittance, 1e-3);
        }
    }
    std::filesystem::create_directories(ORVEL_TEST_IMAGE_DIR);
    EXPECT_TRUE(SaveImageFile(std::string(ORVEL_TEST_IMAGE_DIR) + "/cloud_slab.png", picture));
}
