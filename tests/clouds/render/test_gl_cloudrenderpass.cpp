// The cloud render pass drawn on the headless GL device: the raytrace techniques fill every face of a
// small cube around the camera, from below and from above a cloud layer, with the sun high and low. The
// pictures go to the build folder's images (a 90-degree view up, down or towards the sun, composited over a
// plain sky) for people to look at, and the texels are checked: no NaN or negative values, sky through the
// gaps, tops and bases both lit (with a high sun the bases the brighter), thin edges towards the sun brighter
// than thick centres, nothing at all from an empty layer. A point light inside the cloud lights the light-pass texture around it.
//
// The cloud volume is made here, in the keyframe texel layout: a few rounded cumulus towers on a 32 x 32 x 16
// grid, with the light channels integrated towards the sun by Beer-Lambert, as the GPU cloud generator does.
#include "cloudrendererfixture.h"
#include "tests/clouds/volume/fixedsky.h"
#include "testcloudvolume.h"
#include "clouds/render/tworesframebuffer.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/imagefile.h"
#include "tests/opengl/gltestfixture.h"
#include "tests/opengl/recordlayout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::clouds;
using namespace orvel::crossplatform;
using orvel::test::TestCloudRenderer;

namespace
{
constexpr int kGridW = 32, kGridL = 32, kGridH = 16;
constexpr int kCubeSide = 64;

std::string ImageFolder()
{
    std::filesystem::create_directories(ORVEL_TEST_IMAGE_DIR);
    return ORVEL_TEST_IMAGE_DIR;
}

std::string ShaderDeclaration(const std::string& file)
{
    std::ifstream in(std::string(ORVEL_SOURCE_ROOT) + "/shaders/" + file);
    std::string line, text;
    while (std::getline(in, line))
        if (line.rfind("#pragma once", 0) != 0 && line.rfind("#include", 0) != 0)
            text += line + "\n";
    return text;
}

struct SkyWithAmbient : test::FixedSky
{
    sky::float4 GetSkyColour() const override { return {0.03f, 0.05f, 0.09f}; }
};

math::Vector3 Normalised(math::Vector3 v)
{
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return math::Vector3(v.x / l, v.y / l, v.z / l);
}

// A cube of texels read back from a low-resolution texture: six faces of side x side RGBA floats.
struct CubeTexels
{
    int side = 0;
    std::vector<float> texels;
    const float* At(int face, int x, int y) const { return &texels[((size_t(face) * side + y) * side + x) * 4]; }
    // Bilinear-free lookup: the texel a direction falls on.
    const float* Along(math::Vector3 d) const
    {
        float s = 0.0f, t = 0.0f;
        const int face = GetCubeFaceAndTexCoord(d, s, t);
        const int x = std::clamp(int(s * side), 0, side - 1), y = std::clamp(int(t * side), 0, side - 1);
        return At(face, x, y);
    }
};

struct View
{
    const char* name;
    float cameraAltitudeKm;
    math::Vector3 sun;
};

class CloudRenderPassGLTest : public test::GLTest
{
protected:
    void SetUp() override
    {
        test::GLTest::SetUp();
        test::MakeSmallLayer(keyframer, kGridW, kGridL, kGridH);
        renderer.SetWorleyTextureSize(16);
        renderer.SetSkyInterface(&sky);
    }
    void TearDown() override
    {
        if (!IsSkipped())
        {
            framebuffer.InvalidateDeviceObjects();
            renderer.InvalidateDeviceObjects();
            delete volume;
        }
        test::GLTest::TearDown();
    }

    // Renders the whole cube around a camera at the layer's centre and the given altitude; returns the
    // clouds (low-resolution texture 0) and, in `depthOut`, the clouds' depth (low-resolution texture 2).
    // `ranges`, when given, are the six faces' frustum ranges (the whole of every face otherwise).
    // `air` and `fades`, when given, are the scattering volume and the fade textures of the view.
    CubeTexels RenderCube(const View& v, bool empty, CubeTexels* depthOut = nullptr, bool withLight = false,
                          bool* lightDrawn = nullptr, const vec4* ranges = nullptr,
                          const sky::ScatteringVolume* air = nullptr, sky::LocalFadeTextures* fades = nullptr)
    {
        sky.direction = sky::float4{v.sun.x, v.sun.y, v.sun.z};
        if (!renderer.renderPlatform)
            renderer.RestoreDeviceObjects(platform);
        renderer.PreRenderUpdate(Context(), 0.0f);
        const CloudConstants& c = renderer.cloudConstants;
        const float widthKm = 1.0f / c.inverseScales.x, heightKm = 1.0f / c.inverseScales.z;
        if (!volume)
            volume = platform->CreateTexture("test cloud volume");
        volume->EnsureTexture3DSizeAndFormat(platform, kGridW, kGridL, kGridH, RGBA_8_UNORM, false, volumeMips, false);
        const std::vector<uint8_t> texels =
            test::MakeTestCloudVolume(kGridW, kGridL, kGridH, empty, v.sun, c.extinctionPerKm, widthKm, heightKm, densityAt);
        volume->SetTexels(Context(), texels.data(), 0, kGridW * kGridL * kGridH);
        platform->GenerateMips(Context(), volume);
        renderer.SetExternalCloudTexture(volume);

        if (!framebuffer.GetLowResFramebuffer(0))
        {
            framebuffer.SetCubemapResolution(cubeSide);
            framebuffer.RestoreDeviceObjects(platform);
        }
        framebuffer.SetCubemapResolution(cubeSide);
        for (int i : {0, 2})
            framebuffer.GetLowResFramebuffer(i)->EnsureTextureArraySizeAndFormat(platform, cubeSide, cubeSide, 1, 1,
                                                                                 RGBA_16_FLOAT, true, false, true);
        for (int i : {0, 2})
            platform->ClearTexture(Context(), framebuffer.GetLowResFramebuffer(i), Float4{-1.0f, -1.0f, -1.0f, -1.0f});
        for (int f = 0; f < 6; ++f)
            framebuffer.SetCubeFrustumRange(f, ranges ? ranges[f] : vec4(0.0f, 0.0f, 1.0f, 1.0f));

        // Under (or over) the eastern edge of the first tower.
        camera = math::Vector3(1000.0f * (c.cloudOriginKm.x + 0.32f * widthKm),
                               1000.0f * (c.cloudOriginKm.y + 0.25f * widthKm), 1000.0f * v.cameraAltitudeKm);
        ViewStruct& view = Context().viewStruct;
        view.view = GetCubeMatrixAtPosition(4, camera, true, false);
        view.proj = Camera::MakeDepthReversedProjectionMatrix(1.5707963f, 1.5707963f, 1.0f, 0.0f);
        view.Init();
        // A light inside the first tower, a third of the way up.
        lightPosition = math::Vector3(1000.0f * (c.cloudOriginKm.x + 0.2f * widthKm), 1000.0f * (c.cloudOriginKm.y + 0.25f * widthKm),
                                      1000.0f * (c.cloudOriginKm.z + 0.3f * heightKm));
        if (withLight)
            renderer.SetPointLight(1, vec3(lightPosition.x, lightPosition.y, lightPosition.z), 200.0f, 8000.0f,
                                   vec3(2000.0f, 1800.0f, 1600.0f));
        AmortizationStruct a;
        const bool drew = renderer.Render(Context(), 1.0f, ZenthraRenderMode(0), NearFarPass(0), nullptr, air,
                                          true, vec4(0.0f, 0.0f, 1.0f, 1.0f), a, &framebuffer, fades);
        if (lightDrawn)
            *lightDrawn = drew;
        if (depthOut)
            *depthOut = ReadCube(framebuffer.GetLowResFramebuffer(2));
        return ReadCube(framebuffer.GetLowResFramebuffer(0));
    }

    CubeTexels ReadCube(Texture* t)
    {
        CubeTexels cube;
        cube.side = t->GetWidth();
        cube.texels.resize(size_t(6) * cube.side * cube.side * 4);
        glFinish();
        glGetTextureImage(static_cast<opengl::Texture*>(t)->GetGLTexture(), 0, GL_RGBA, GL_FLOAT,
                          GLsizei(cube.texels.size() * sizeof(float)), cube.texels.data());
        return cube;
    }

    // A 64 x 64 picture of the clouds over a plain sky through a 90-degree view along `forward`.
    void WritePicture(const std::string& name, const CubeTexels& cube, math::Vector3 forward)
    {
        const int n = 128;
        forward = Normalised(forward);
        math::Vector3 up = std::abs(forward.z) > 0.9f ? math::Vector3(0.0f, 1.0f, 0.0f) : math::Vector3(0.0f, 0.0f, 1.0f);
        math::Vector3 right = Normalised(math::Vector3(forward.y * up.z - forward.z * up.y, forward.z * up.x - forward.x * up.z,
                                                       forward.x * up.y - forward.y * up.x));
        up = math::Vector3(right.y * forward.z - right.z * forward.y, right.z * forward.x - right.x * forward.z,
                           right.x * forward.y - right.y * forward.x);
        ImageData image;
        image.width = n;
        image.length = n;
        image.format = RGBA_8_UNORM;
        image.texels.resize(size_t(n) * n * 4);
        const float background[3] = {0.25f, 0.4f, 0.7f};
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
            {
                const float sx = 2.0f * (x + 0.5f) / n - 1.0f, sy = 1.0f - 2.0f * (y + 0.5f) / n;
                const math::Vector3 d(forward.x + sx * right.x + sy * up.x, forward.y + sx * right.y + sy * up.y,
                                      forward.z + sx * right.z + sy * up.z);
                const float* texel = cube.Along(d);
                for (int ch = 0; ch < 3; ++ch)
                {
                    const float v = background[ch] * texel[3] + texel[ch] * 8.0f;
                    const float mapped = std::pow(1.0f - std::exp(-std::max(v, 0.0f)), 1.0f / 2.2f);
                    image.texels[(size_t(y) * n + x) * 4 + ch] = uint8_t(std::clamp(mapped, 0.0f, 1.0f) * 255.0f + 0.5f);
                }
                image.texels[(size_t(y) * n + x) * 4 + 3] = 255;
            }
        EXPECT_TRUE(SaveImageFile(ImageFolder() + "/" + name + ".png", image));
    }

    SkyWithAmbient sky;
    CloudKeyframer keyframer{nullptr, false};
    TestCloudRenderer renderer{&keyframer, nullptr};
    TwoResFramebuffer framebuffer;
    Texture* volume = nullptr;
    math::Vector3 camera, lightPosition;
    // What RenderCube draws: the cube's side, the volume's mip levels and its cloud.
    int cubeSide = kCubeSide;
    int volumeMips = 3;
    float (*densityAt)(float, float, float) = test::TestCloudDensity;
};

const math::Vector3 kNoonSun = Normalised(math::Vector3(0.3f, 0.1f, 0.95f));
const math::Vector3 kLowSun = Normalised(math::Vector3(0.9f, 0.0f, 0.42f));

// Mean radiance (the mean of rgb) of the texels of a face that pass a test.
template <typename F>
float MeanRadiance(const CubeTexels& cube, int face, F&& keep, int* count = nullptr)
{
    double sum = 0.0;
    int n = 0;
    for (int y = 0; y < cube.side; ++y)
        for (int x = 0; x < cube.side; ++x)
        {
            const float* t = cube.At(face, x, y);
            if (!keep(t))
                continue;
            sum += (t[0] + t[1] + t[2]) / 3.0;
            ++n;
        }
    if (count)
        *count = n;
    return n ? float(sum / n) : 0.0f;
}
} // namespace

TEST_F(CloudRenderPassGLTest, RecordMatchesItsShaderDeclaration)
{
    using R = CloudRaytraceConstants;
    EXPECT_TRUE(test::MatchesRecord(
        test::GetBlockLayout(ShaderDeclaration("clouds/cloud_raytrace_constants.glsl"), "CloudRaytraceConstants"),
        sizeof(R),
        {{"viewDepthToDistance", offsetof(R, viewDepthToDistance)},
         {"viewAxis", offsetof(R, viewAxis)},
         {"frameIndex", offsetof(R, frameIndex)},
         {"raytraceFlags", offsetof(R, flags)},
         {"rainToSnow", offsetof(R, rainToSnow)},
         {"cloudRaytraceReserved", offsetof(R, cloudRaytraceReserved)}}));
}

TEST_F(CloudRenderPassGLTest, ViewsFromBelowAndAboveAtNoonAndLowSun)
{
    const View views[] = {{"below_noon", 0.5f, kNoonSun},
                          {"above_noon", 12.0f, kNoonSun},
                          {"below_low_sun", 0.5f, kLowSun},
                          {"above_low_sun", 12.0f, kLowSun}};
    CubeTexels cubes[4];
    for (int i = 0; i < 4; ++i)
    {
        CubeTexels depth;
        cubes[i] = RenderCube(views[i], false, &depth);
        const bool below = views[i].cameraAltitudeKm < 1.0f;
        WritePicture(std::string("clouds_") + views[i].name, cubes[i],
                     below ? math::Vector3(0.0f, 0.0f, 1.0f) : math::Vector3(0.0f, 0.0f, -1.0f));
        WritePicture(std::string("clouds_") + views[i].name + "_towards_sun", cubes[i],
                     math::Vector3(views[i].sun.x, views[i].sun.y, below ? std::max(views[i].sun.z, 0.35f) : -0.35f));
        // Every texel written, none NaN or negative, the transmittance within [0, 1].
        int bad = 0;
        for (size_t k = 0; k < cubes[i].texels.size(); ++k)
        {
            const float v = cubes[i].texels[k];
            bad += !(std::isfinite(v) && v >= 0.0f && (k % 4 != 3 || v <= 1.0f));
        }
        EXPECT_EQ(bad, 0) << views[i].name;
        // Where there is cloud its depth says how far; where none, 1.
        int depthMismatch = 0;
        for (size_t k = 0; k < depth.texels.size(); k += 4)
        {
            const float opacity = 1.0f - cubes[i].texels[k + 3];
            depthMismatch += std::abs(depth.texels[k + 3] - opacity) > 0.01f;
            depthMismatch += opacity > 0.05f && !(depth.texels[k] < 1.0f && depth.texels[k] <= depth.texels[k + 1] + 1e-3f);
        }
        EXPECT_EQ(depthMismatch, 0) << views[i].name;
    }

    // Sky through the gaps: looking up from below, some texels are clear and some are cloud.
    int clear = 0, cloudy = 0;
    MeanRadiance(cubes[0], 4, [](const float* t) { return t[3] > 0.95f; }, &clear);
    MeanRadiance(cubes[0], 4, [](const float* t) { return t[3] < 0.05f; }, &cloudy);
    EXPECT_GT(clear, kCubeSide * kCubeSide / 20);
    EXPECT_GT(cloudy, kCubeSide * kCubeSide / 20);

    // Both the tops seen from above and the bases seen from below are lit. The noon sun is 18 degrees from
    // the zenith, so the bases, seen through cloud of a few optical depths close to the sun's direction, get the
    // droplets' strong forward scattering and outshine the tops, which send back what all orders of scattering
    // return (the slab test holds both to a Monte Carlo reference); the tops still get a good share of it.
    auto opaque = [](const float* t) { return t[3] < 0.05f; };
    const float bases = MeanRadiance(cubes[0], 4, opaque);
    const float tops = MeanRadiance(cubes[1], 5, opaque);
    std::printf("noon: mean radiance of the bases seen from below %.4g, of the tops seen from above %.4g\n", bases, tops);
    EXPECT_GT(tops, 0.25f * bases) << "tops " << tops << " bases " << bases;
    EXPECT_GT(bases, tops);
}

TEST_F(CloudRenderPassGLTest, TowardsTheSunThinEdgesOutshineThickCentres)
{
    const View v{"below_low_sun", 0.5f, kLowSun};
    const CubeTexels cube = RenderCube(v, false);
    // Texels within 40 degrees of the sun: the cloud's thin edges against its thick middle.
    double edgeSum = 0.0, centreSum = 0.0;
    int edges = 0, centres = 0;
    for (int f = 0; f < 6; ++f)
        for (int y = 0; y < cube.side; ++y)
            for (int x = 0; x < cube.side; ++x)
            {
                const math::Vector3 d =
                    Normalised(GetCubeFaceDirection(f, (x + 0.5f) / cube.side, (y + 0.5f) / cube.side));
                if (d.x * v.sun.x + d.y * v.sun.y + d.z * v.sun.z < std::cos(0.7f))
                    continue;
                const float* t = cube.At(f, x, y);
                // The cloud's own radiance: the premultiplied light over its opacity.
                const float radiance = (t[0] + t[1] + t[2]) / 3.0f / std::max(1.0f - t[3], 1e-3f);
                if (t[3] > 0.3f && t[3] < 0.8f)
                {
                    edgeSum += radiance;
                    ++edges;
                }
                else if (t[3] < 0.02f)
                {
                    centreSum += radiance;
                    ++centres;
                }
            }
    ASSERT_GT(edges, 0);
    ASSERT_GT(centres, 0);
    EXPECT_GT(edgeSum / edges, centreSum / centres) << edges << " edge and " << centres << " centre texels";
}

TEST_F(CloudRenderPassGLTest, AnEmptyLayerLeavesEveryTexelClear)
{
    const CubeTexels cube = RenderCube({"empty", 0.5f, kNoonSun}, true);
    int notClear = 0;
    for (size_t k = 0; k < cube.texels.size(); k += 4)
        notClear += !(cube.texels[k] == 0.0f && cube.texels[k + 1] == 0.0f && cube.texels[k + 2] == 0.0f &&
                      cube.texels[k + 3] == 1.0f);
    EXPECT_EQ(notClear, 0);
}

// The air in front of the cloud: the scattering volume where the view has one, else its fade textures, else
// none. Both are made uniform here, a transmittance of 0.5 and in-scattered light c (the fades' single
// scattering 0, their multiple scattering c), so that every texel must hold its light without air times 0.5
// plus its opacity times c. With both given, the volume serves.
TEST_F(CloudRenderPassGLTest, TheAirInFrontComesFromTheVolumeElseTheFadeTextures)
{
    const View view{"air", 0.5f, kNoonSun};
    const float c[3] = {0.1f, 0.2f, 0.3f};
    std::unique_ptr<Texture> volumeTexture(platform->CreateTexture("test scattering volume"));
    ASSERT_TRUE(volumeTexture->EnsureTexture3DSizeAndFormat(platform, 4, 4, 4, RGBA_32_FLOAT, true));
    platform->ClearTexture(Context(), volumeTexture.get(), Float4{c[0], c[1], c[2], 0.5f});
    sky::ScatteringVolume air;
    air.texture = volumeTexture.get();
    std::unique_ptr<Texture> loss(platform->CreateTexture("test loss")), insc(platform->CreateTexture("test insc")),
        skyl(platform->CreateTexture("test skyl"));
    for (Texture* t : {loss.get(), insc.get(), skyl.get()})
        ASSERT_TRUE(t->EnsureTexture2DSizeAndFormat(platform, 4, 4, RGBA_32_FLOAT, true));
    platform->ClearTexture(Context(), loss.get(), Float4{0.5f, 0.5f, 0.5f, 0.5f});
    platform->ClearTexture(Context(), insc.get(), Float4{0.0f, 0.0f, 0.0f, 0.0f});
    platform->ClearTexture(Context(), skyl.get(), Float4{c[0], c[1], c[2], 1.0f});
    sky::LocalFadeTextures fades{loss.get(), insc.get(), skyl.get()};

    const CubeTexels bare = RenderCube(view, false);
    const struct
    {
        const char* name;
        const sky::ScatteringVolume* air;
        sky::LocalFadeTextures* fades;
    } cases[] = {{"volume", &air, nullptr}, {"fades", nullptr, &fades}, {"both", &air, &fades}};
    for (const auto& k : cases)
    {
        SCOPED_TRACE(k.name);
        const CubeTexels seen = RenderCube(view, false, nullptr, false, nullptr, nullptr, k.air, k.fades);
        ASSERT_EQ(seen.texels.size(), bare.texels.size());
        float worst = 0.0f;
        int cloudy = 0;
        for (size_t i = 0; i < bare.texels.size(); i += 4)
        {
            const float opacity = 1.0f - bare.texels[i + 3];
            cloudy += opacity > 0.1f;
            for (int ch = 0; ch < 3; ++ch)
            {
                const float expected = 0.5f * bare.texels[i + ch] + opacity * c[ch];
                // Within the half-float outputs' rounding: of the light, and of the transmittance read back,
                // which the shader had unrounded (half its spacing near 1 is 2.4e-4, times c).
                worst = std::max(worst, std::abs(seen.texels[i + ch] - expected) / (2.0e-4f + 2.0e-3f * expected));
            }
            worst = std::max(worst, std::abs(seen.texels[i + 3] - bare.texels[i + 3]) / 2.0e-4f);
        }
        EXPECT_GT(cloudy, 100) << "the view sees cloud";
        EXPECT_LT(worst, 1.0f);
    }
}

// Faces of different covered sizes, each dispatched at its own: every texel of each range is drawn, and no
// texel outside them (the textures were cleared to -1 first).
TEST_F(CloudRenderPassGLTest, EachFaceDrawsExactlyTheTexelsOfItsRange)
{
    const vec4 ranges[6] = {vec4(0.0f, 0.3f, 1.0f, 0.55f), vec4(0.0f, 0.0f, 0.0f, 0.0f), vec4(0.6f, 0.0f, 0.75f, 1.0f),
                            vec4(0.0f, 0.0f, 0.0f, 0.0f),  vec4(0.1f, 0.2f, 0.9f, 0.7f), vec4(0.0f, 0.0f, 1.0f, 1.0f)};
    const CubeTexels cube = RenderCube({"ranges", 0.5f, kNoonSun}, true, nullptr, false, nullptr, ranges);
    for (int f = 0; f < 6; ++f)
    {
        const uint4 r = framebuffer.GetCubeIntegerFrustumRange(f);
        int wrong = 0;
        for (int y = 0; y < cube.side; ++y)
            for (int x = 0; x < cube.side; ++x)
            {
                const bool inside = unsigned(x) >= r.x && unsigned(x) < r.z && unsigned(y) >= r.y && unsigned(y) < r.w;
                const float* t = cube.At(f, x, y);
                wrong += inside ? !(t[0] == 0.0f && t[3] == 1.0f) : t[3] != -1.0f;
            }
        EXPECT_EQ(wrong, 0) << "face " << f << ", range " << r.x << " " << r.y << " " << r.z << " " << r.w;
    }
}

TEST_F(CloudRenderPassGLTest, APointLightInTheCloudLightsTheLightpassTextureAroundIt)
{
    bool drawn = false;
    RenderCube({"light", 0.5f, kNoonSun}, false, nullptr, true, &drawn);
    EXPECT_TRUE(drawn);
    const CubeTexels light = ReadCube(framebuffer.GetLightpassTexture());
    const float* up = light.Along(math::Vector3(lightPosition.x - camera.x, lightPosition.y - camera.y,
                                                lightPosition.z - camera.z));
    const float* down = light.Along(math::Vector3(0.0f, 0.0f, -1.0f));
    int bad = 0;
    for (float v : light.texels)
        bad += !(std::isfinite(v) && v >= 0.0f);
    EXPECT_EQ(bad, 0);
    EXPECT_GT(up[0] + up[1] + up[2], 0.0f);
    EXPECT_EQ(down[0] + down[1] + down[2], 0.0f);
}

namespace
{
// Puffs a cell wide in the lower half of the layer, one cell of the grid in ten full at random, the others
// empty: detail at the grid's own scale, which far away is much finer than a texel.
float CellPuffs(float x, float y, float z)
{
    if (z > 0.5f)
        return 0.0f;
    const unsigned cx = unsigned(x * kGridW), cy = unsigned(y * kGridL), cz = unsigned(z * kGridH);
    const unsigned h = ((cx * 73856093u) ^ (cy * 19349663u) ^ (cz * 83492791u)) * 2654435761u;
    return (h >> 16) % 10u == 0u ? 1.0f : 0.0f;
}
} // namespace

// Far cloud towards the horizon, seen from below a repeating layer whose cells are full or empty at random:
// drawn at 32 texels a face and at texels a quarter as wide each way, whose 4 x 4 blocks are averaged (a
// supersampled reference of the same texels). Along the band from 1 to 8 degrees above the level the
// texel-to-texel variance of the cloud's light is within a factor of 2 of the reference's: far cloud is read
// at the level of the texel's footprint, so it neither aliases into speckles (more variance) nor blurs away
// (less). Pictures: cloud_horizon_band.png and cloud_horizon_band_reference.png, a 90-degree view along
// the horizon.
TEST_F(CloudRenderPassGLTest, TheHorizonBandVariesAsASupersampledReference)
{
    constexpr int kSide = 32, kFine = 4;
    keyframer.GetCloudProperties().SetWrap(true);
    keyframer.SetEdgeNoisePersistence(0.0f); // the volume's own detail only, not worn by the edge noise
    densityAt = CellPuffs;
    volumeMips = 6;
    const View view{"horizon", 0.2f, kNoonSun};
    cubeSide = kSide;
    const CubeTexels drawn = RenderCube(view, false);
    std::printf("layer %g km wide, %g km high, base %g km\n", 1.0f / renderer.cloudConstants.inverseScales.x,
                1.0f / renderer.cloudConstants.inverseScales.z, renderer.cloudConstants.cloudOriginKm.z);
    cubeSide = kFine * kSide;
    const CubeTexels fine = RenderCube(view, false);
    ASSERT_EQ(drawn.side, kSide);
    ASSERT_EQ(fine.side, kFine * kSide);
    CubeTexels reference;
    reference.side = kSide;
    reference.texels.assign(drawn.texels.size(), 0.0f);
    for (int f = 0; f < 6; ++f)
        for (int y = 0; y < fine.side; ++y)
            for (int x = 0; x < fine.side; ++x)
                for (int ch = 0; ch < 4; ++ch)
                    reference.texels[((size_t(f) * kSide + y / kFine) * kSide + x / kFine) * 4 + ch] +=
                        fine.At(f, x, y)[ch] / (kFine * kFine);
    WritePicture("cloud_horizon_band", drawn, math::Vector3(1.0f, 0.0f, 0.15f));
    WritePicture("cloud_horizon_band_reference", reference, math::Vector3(1.0f, 0.0f, 0.15f));

    // Mean square difference of neighbouring texels along the rows of the side faces, within the band.
    auto variance = [&](const CubeTexels& cube) {
        double sum = 0.0, mean = 0.0;
        int n = 0;
        for (int f : {0, 1, 2, 3})
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x + 1 < kSide; ++x)
                {
                    const math::Vector3 d = Normalised(GetCubeFaceDirection(f, (x + 0.5f) / kSide, (y + 0.5f) / kSide));
                    if (d.z < std::sin(1.0f * float(M_PI) / 180.0f) || d.z > std::sin(8.0f * float(M_PI) / 180.0f))
                        continue;
                    const float *a = cube.At(f, x, y), *b = cube.At(f, x + 1, y);
                    const double la = (a[0] + a[1] + a[2]) / 3.0, lb = (b[0] + b[1] + b[2]) / 3.0;
                    sum += (lb - la) * (lb - la);
                    mean += la;
                    ++n;
                }
        EXPECT_GT(n, 50);
        std::printf("  mean light in the band %.4g\n", mean / std::max(n, 1));
        return sum / std::max(n, 1);
    };
    const double drawnVariance = variance(drawn), referenceVariance = variance(reference);
    std::printf("horizon band: texel-to-texel variance %.4g, of the 4 x 4 supersampled reference %.4g (ratio %.2f)\n",
                drawnVariance, referenceVariance, drawnVariance / referenceVariance);
    ASSERT_GT(referenceVariance, 0.0) << "the band holds cloud";
    EXPECT_LE(drawnVariance, 2.0 * referenceVariance);
    EXPECT_GE(drawnVariance, 0.5 * referenceVariance);
}
