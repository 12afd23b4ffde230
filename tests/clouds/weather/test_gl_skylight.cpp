// Light probes and the cube-map save on the headless GL device, through the real weather renderer: a
// 32-texel probe is valid after one update and complete after six, with finite texels and coefficients;
// the saved cube map is a DDS of six 1024-texel faces that differ, the sun's face holding the brightest
// texel. Pictures of the probe go to the build folder.
#include "clouds/weather/baseweatherrenderer.h"
#include "clouds/keyframes/environment.h"
#include "clouds/weather/skylight.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/framebuffer.h"
#include "platform/crossplatform/imagefile.h"
#include "platform/sky/skykeyframer.h"
#include "tests/opengl/gltestfixture.h"

#include <epoxy/gl.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;
using namespace orvel::crossplatform;

namespace
{
std::string ImagePath(const std::string& name)
{
    std::filesystem::create_directories(ORVEL_TEST_IMAGE_DIR);
    return std::string(ORVEL_TEST_IMAGE_DIR) + "/" + name;
}

class SkylightGL : public test::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped())
            return;
        weather = std::make_unique<BaseWeatherRenderer>(nullptr, nullptr);
        weather->SetMaximumCubemapResolution(16);
        weather->RestoreDeviceObjects(platform);
        if (sky::SkyKeyframer* keyframer = weather->GetSkyKeyframer())
        {
            keyframer->SetTime(0.5);
            keyframer->Update();
        }
    }
    void TearDown() override
    {
        weather.reset();
        GLTest::TearDown();
    }

    // The cube map drawn unfolded as a cross into a small picture, written as PNG.
    void WritePicture(Texture* cube, const std::string& name, float exposure)
    {
        std::unique_ptr<Texture> picture(platform->CreateTexture("probe picture"));
        picture->EnsureTexture2DSizeAndFormat(platform, 128, 96, RGBA_8_UNORM, false, true);
        picture->ActivateRenderTarget(Context());
        platform->DrawTexture(Context(), 0, 0, 128, 96, cube, Float4{exposure, exposure, exposure, 1.0f}, false, 0.45f);
        picture->DeactivateRenderTarget(Context());
        EXPECT_TRUE(platform->SaveTexture(picture.get(), ImagePath(name).c_str(), true));
    }

    std::unique_ptr<BaseWeatherRenderer> weather;
};

TEST_F(SkylightGL, AProbeIsValidAfterOneUpdateAndCompleteAfterSix)
{
    Skylight probe;
    probe.id = 5;
    probe.bands = 3;
    probe.RestoreDeviceObjects(platform);
    for (int frame = 1; frame <= 6; ++frame)
    {
        DeviceContext ctx = Context();
        ctx.frame_number = frame;
        weather->PreRenderUpdate(ctx, (float)frame);
        probe.Update(ctx, weather.get());
        EXPECT_TRUE(probe.valid) << "after update " << frame;
        EXPECT_EQ(probe.complete, frame == 6) << "after update " << frame;
    }
    Texture* cube = probe.GetCubemapTexture();
    ASSERT_TRUE(cube && cube->IsValid() && cube->IsCubemap());
    EXPECT_EQ(cube->GetWidth(), 32);
    EXPECT_EQ(cube->GetMipCount(), 3);

    // Every texel of every face and level is a finite, non-negative radiance.
    for (int face = 0; face < 6; ++face)
        for (int mip = 0; mip < 3; ++mip)
        {
            const uint32_t side = 32u >> mip;
            std::vector<vec4> texels(side * side);
            ASSERT_TRUE(probe.Probe(Context(), face, mip, uint2(0, 0), uint2(side, side), texels.data()));
            for (const vec4& t : texels)
                ASSERT_TRUE(std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.z) && t.x >= 0.0f &&
                            t.y >= 0.0f && t.z >= 0.0f)
                    << "face " << face << ", mip " << mip;
        }
    glFinish();
    vec3 coefficients[9];
    EXPECT_TRUE(probe.ReadCoefficients(Context(), coefficients));
    for (const vec3& c : coefficients)
        EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z));
    WritePicture(cube, "skylight_probe_32.png", 1.0f);
}

// A probe of 256 texels draws the sky's background and the sun: its light comes from above, towards the sun.
TEST_F(SkylightGL, ALargeProbeIsBrighterTowardsTheSun)
{
    sky::SkyKeyframer* keyframer = weather->GetSkyKeyframer();
    ASSERT_NE(keyframer, nullptr);
    keyframer->SetTime(0.4);
    keyframer->Update();
    Skylight probe;
    probe.id = 6;
    probe.size = 256;
    probe.mips = 2;
    probe.bands = 2;
    probe.RestoreDeviceObjects(platform);
    DeviceContext ctx = Context();
    ctx.frame_number = 1;
    weather->PreRenderUpdate(ctx, 1.0f);
    probe.Update(ctx, weather.get());
    ASSERT_TRUE(probe.valid);
    glFinish();
    vec3 c[4];
    ASSERT_TRUE(probe.ReadCoefficients(Context(), c));
    const float total = c[0].x + c[0].y + c[0].z;
    EXPECT_GT(total, 0.0f);
    EXPECT_TRUE(std::isfinite(total));
    // The band-1 terms (y, z, x) point along the mean direction the light comes from.
    const sky::float4 sun = keyframer->GetBaseSkyInterface()->GetDirectionToSun();
    const float towardsSun = (c[3].x + c[3].y + c[3].z) * sun.x + (c[1].x + c[1].y + c[1].z) * sun.y +
                             (c[2].x + c[2].y + c[2].z) * sun.z;
    EXPECT_GT(towardsSun, 0.0f) << "sun towards (" << sun.x << ", " << sun.y << ", " << sun.z << ")";
    EXPECT_GT(c[2].x + c[2].y + c[2].z, 0.0f) << "more light from above than from below";
    WritePicture(probe.GetCubemapTexture(), "skylight_probe_256.png", 4.0f);
}

TEST_F(SkylightGL, TheSavedCubeMapHoldsSixDifferentFacesWithTheSunInItsFace)
{
    sky::SkyKeyframer* keyframer = weather->GetSkyKeyframer();
    ASSERT_NE(keyframer, nullptr);
    keyframer->SetTime(0.4); // mid-morning: the sun well above the horizon, off the vertical
    keyframer->Update();
    weather->PreRenderUpdate(Context(), 1.0f); // the sky's tables, as after any frame
    const std::string file = TempFolder("cubemap") + "/sky.dds";
    weather->SaveCubemapToFile(platform, file.c_str(), 1.0f, 1.0f);

    ImageData image;
    ASSERT_TRUE(LoadImageFile(file, image));
    EXPECT_TRUE(image.cubemap);
    EXPECT_EQ(image.width, 1024);
    EXPECT_EQ(image.length, 1024);
    EXPECT_EQ(image.mips, 1);
    EXPECT_EQ(image.format, RGBA_32_FLOAT);
    std::ifstream raw(file, std::ios::binary);
    uint8_t header[116];
    raw.read((char*)header, sizeof(header));
    uint32_t caps2 = 0;
    std::memcpy(&caps2, header + 112, 4);
    EXPECT_EQ(caps2 & 0xFE00u, 0xFE00u) << "a cube map with all six faces";

    // The brightest texel, and how much the faces differ from one another.
    const size_t faceTexels = (size_t)1024 * 1024;
    const float* texels = reinterpret_cast<const float*>(image.texels.data());
    float brightest = -1.0f;
    int brightestFace = -1;
    double sums[6] = {};
    for (int face = 0; face < 6; ++face)
        for (size_t i = 0; i < faceTexels; ++i)
        {
            const float* t = texels + 4 * (face * faceTexels + i);
            ASSERT_TRUE(std::isfinite(t[0]) && std::isfinite(t[1]) && std::isfinite(t[2])) << "face " << face;
            const float v = t[0] + t[1] + t[2];
            sums[face] += v;
            if (v > brightest)
            {
                brightest = v;
                brightestFace = face;
            }
        }
    for (int a = 0; a < 6; ++a)
        for (int b = a + 1; b < 6; ++b)
            EXPECT_NE(sums[a], sums[b]) << "faces " << a << " and " << b;
    const sky::float4 sun = keyframer->GetBaseSkyInterface()->GetDirectionToSun();
    float s, t;
    const int sunFace = GetCubeFaceAndTexCoord(math::Vector3(sun.x, sun.y, sun.z), s, t);
    EXPECT_EQ(brightestFace, sunFace) << "sun towards (" << sun.x << ", " << sun.y << ", " << sun.z << ")";

    // A picture of the faces, every 32nd texel.
    const int side = 32;
    std::vector<float> small((size_t)6 * side * side * 4);
    for (int face = 0; face < 6; ++face)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                std::memcpy(&small[(((size_t)face * side + y) * side + x) * 4],
                            texels + 4 * (face * faceTexels + (size_t)(32 * y + 16) * 1024 + 32 * x + 16),
                            4 * sizeof(float));
    std::unique_ptr<Texture> saved(platform->CreateTexture("saved cube map"));
    ASSERT_TRUE(saved->EnsureTextureArraySizeAndFormat(platform, side, side, 1, 1, RGBA_32_FLOAT, false, false, true));
    saved->SetTexels(Context(), small.data(), 0, 6 * side * side);
    WritePicture(saved.get(), "saved_cubemap.png", 4.0f);
}
} // namespace
