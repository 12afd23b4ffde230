// The 2D cloud layer on the headless GL device: the records as its compiled shaders read them, and the
// layer over a viewer on the ground at noon, written as pictures into the build folder: no NaN, nothing
// where the view cannot meet the layer or the layer has no cloud, more cover with more cloudiness, and a
// brighter layer towards the sun (its ice scatters forwards).
#include "cloud2drendererfixture.h"
#include "tests/clouds/volume/fixedsky.h"
#include "clouds/render/tworesframebuffer.h"
#include "platform/crossplatform/camera.h"
#include "platform/crossplatform/cubemaths.h"
#include "tests/opengl/gltestfixture.h"
#include "tests/opengl/recordlayout.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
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
using orvel::test::CaptureWarnings;

namespace
{
constexpr int kRes = 48;

std::string ShaderDeclaration(const std::string& file)
{
    std::ifstream in(std::string(ORVEL_SOURCE_ROOT) + "/shaders/" + file);
    std::string line, text;
    while (std::getline(in, line))
        if (line.rfind("#pragma once", 0) != 0 && line.rfind("#include", 0) != 0)
            text += line + "\n";
    return text;
}

float HalfToFloat(uint16_t h)
{
    const uint32_t sign = uint32_t(h & 0x8000u) << 16, exponent = (h >> 10) & 0x1fu, mantissa = h & 0x3ffu;
    uint32_t bits;
    if (exponent == 0)
    {
        const float f = std::ldexp(float(mantissa), -24);
        return sign ? -f : f;
    }
    if (exponent == 31)
        bits = sign | 0x7f800000u | (mantissa << 13);
    else
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

struct Texel
{
    float r, g, b, a;
    float Luminance() const { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }
};

class Cloud2DGLTest : public test::GLTest
{
protected:
    void SetUp() override
    {
        test::GLTest::SetUp();
        if (IsSkipped())
            return;
        // Noon: the sun 60 degrees up in the east.
        sky.direction = sky::float4{0.5f, 0.0f, 0.8660254f};
        renderer.SetSkyInterface(&sky);
        renderer.SetMaxFadeAltitudeKm(100.0f);
        lightTable.reset(platform->CreateTexture("light table"));
        lightTable->EnsureTexture2DSizeAndFormat(platform, 64, 3, RGBA_32_FLOAT);
        std::vector<float> rows(64 * 3 * 4);
        for (int x = 0; x < 64; ++x)
        {
            const float sun[4] = {1.0f, 0.97f, 0.92f, 1.0f}, moon[4] = {0, 0, 0, 1}, ambient[4] = {0.25f, 0.35f, 0.55f, 1};
            std::memcpy(&rows[(0 * 64 + x) * 4], sun, 16);
            std::memcpy(&rows[(1 * 64 + x) * 4], moon, 16);
            std::memcpy(&rows[(2 * 64 + x) * 4], ambient, 16);
        }
        lightTable->SetTexels(Context(), rows.data(), 0, 64 * 3);
        renderer.SetLightTableTexture(lightTable.get());
        // The air's loss: a little over the first kilometres, more towards the fade distance.
        loss.reset(platform->CreateTexture("loss"));
        loss->EnsureTexture2DSizeAndFormat(platform, 16, 8, RGBA_32_FLOAT);
        std::vector<float> l(16 * 8 * 4);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x)
            {
                const float d = float(x) / 15.0f, t = std::exp(-2.0f * d * d);
                const float v[4] = {t, t, t, t};
                std::memcpy(&l[(y * 16 + x) * 4], v, 16);
            }
        loss->SetTexels(Context(), l.data(), 0, 16 * 8);
        fades.loss = loss.get();

        framebuffer.RestoreDeviceObjects(platform);
        framebuffer.SetCubemapResolution(kRes);
        for (int i : {0, 3})
            framebuffer.GetLowResFramebuffer(i)->EnsureTextureArraySizeAndFormat(platform, kRes, kRes, 1, 1,
                                                                                 RGBA_16_FLOAT, true, true, true);
        for (int i : {0, 1})
            framebuffer.GetUpdateTexture(i)->EnsureTextureArraySizeAndFormat(platform, kRes, kRes, 1, 1, RGBA_8_UNORM,
                                                                             true, false, true);
        for (int f = 0; f < 6; ++f)
            framebuffer.SetCubeFrustumRange(f, vec4(0.0f, 0.0f, 1.0f, 1.0f));
        // A viewer 2 m above the ground.
        ViewStruct& v = Context().viewStruct;
        Camera camera;
        camera.SetPosition(math::Vector3(0.0f, 0.0f, 2.0f));
        camera.LookInDirection(math::Vector3(1.0f, 0.0f, 0.3f), math::Vector3(0.0f, 0.0f, 1.0f));
        v.view = camera.MakeViewMatrix();
        v.proj = Camera::MakeDepthReversedProjectionMatrix(1.5f, 1.0f, 1.0f, 0.0f);
        v.Init();
    }
    void TearDown() override
    {
        if (!IsSkipped())
        {
            renderer.InvalidateDeviceObjects();
            framebuffer.InvalidateDeviceObjects();
            lightTable.reset();
            loss.reset();
        }
        test::GLTest::TearDown();
    }

    // Sizes the framebuffer's textures for faces of `res` texels.
    void SizeFramebuffer(int res)
    {
        framebuffer.SetCubemapResolution(res);
        for (int i : {0, 3})
            framebuffer.GetLowResFramebuffer(i)->EnsureTextureArraySizeAndFormat(platform, res, res, 1, 1,
                                                                                 RGBA_16_FLOAT, true, true, true);
        for (int i : {0, 1})
            framebuffer.GetUpdateTexture(i)->EnsureTextureArraySizeAndFormat(platform, res, res, 1, 1, RGBA_8_UNORM,
                                                                             true, false, true);
        for (int f = 0; f < 6; ++f)
            framebuffer.SetCubeFrustumRange(f, vec4(0.0f, 0.0f, 1.0f, 1.0f));
    }
    // Draws the layer at this cloudiness over the whole cube and reads it back, face by face; with a mode and
    // the view's combined depth cube when given.
    std::vector<Texel> DrawLayer(float cloudiness, ZenthraRenderMode mode = ZenthraRenderMode(0),
                                 Texture* depth = nullptr)
    {
        keyframer.GetInterpolatedKeyframe().cloudiness = cloudiness;
        renderer.PreRenderUpdate(Context(), 0.0f);
        EXPECT_TRUE(renderer.Render(Context(), 1.0f, mode, NearFarPass::FAR, depth, &scattering,
                                    false, vec4(0, 0, 1, 1), amortization, &framebuffer, &fades));
        Texture* out = framebuffer.GetLowResFramebuffer(3);
        std::vector<uint16_t> halves(size_t(out->GetTexelCount()) * 4);
        EXPECT_TRUE(out->CopyToMemory(Context(), halves.data(), 0, int(out->GetTexelCount())));
        std::vector<Texel> texels(halves.size() / 4);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = {HalfToFloat(halves[4 * i]), HalfToFloat(halves[4 * i + 1]), HalfToFloat(halves[4 * i + 2]),
                         HalfToFloat(halves[4 * i + 3])};
        return texels;
    }

    // The direction a texel of a face looks along (the cube convention of the low-resolution textures).
    static math::Vector3 Direction(int face, int x, int y)
    {
        math::Vector3 d = GetCubeFaceDirection(face, (x + 0.5f) / kRes, (y + 0.5f) / kRes);
        const float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        return math::Vector3(d.x / n, d.y / n, d.z / n);
    }

    // Writes faces -x (away from the sun), +z (the zenith) and +x (towards it) side by side, each texel 4 x 4
    // pixels, over a blue sky, tone-mapped.
    void WritePicture(const std::vector<Texel>& texels, const std::string& name)
    {
        const int faces[3] = {1, 4, 0};
        constexpr int kScale = 4, kSide = kScale * kRes;
        std::vector<uint8_t> pixels(size_t(3 * kSide) * kSide * 4);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < kSide; ++y)
                for (int x = 0; x < kSide; ++x)
                {
                    const Texel& t =
                        texels[size_t(faces[k]) * kRes * kRes + size_t(y / kScale) * kRes + size_t(x / kScale)];
                    const float sky[3] = {0.08f, 0.16f, 0.35f}, c[3] = {t.r, t.g, t.b};
                    uint8_t* p = &pixels[(size_t(y) * 3 * kSide + size_t(k) * kSide + x) * 4];
                    for (int i = 0; i < 3; ++i)
                        p[i] = uint8_t(255.0f * std::pow(1.0f - std::exp(-4.0f * (sky[i] * t.a + c[i])), 1.0f / 2.2f));
                    p[3] = 255;
                }
        std::unique_ptr<Texture> picture(platform->CreateTexture("picture"));
        picture->EnsureTexture2DSizeAndFormat(platform, 3 * kSide, kSide, RGBA_8_UNORM);
        picture->SetTexels(Context(), pixels.data(), 0, 3 * kSide * kSide);
        std::filesystem::create_directories(ORVEL_TEST_IMAGE_DIR);
        EXPECT_TRUE(platform->SaveTexture(picture.get(), (std::string(ORVEL_TEST_IMAGE_DIR) + "/" + name).c_str()));
    }

    CloudKeyframer keyframer{nullptr, true};
    test::Test2DCloudRenderer renderer{&keyframer, nullptr};
    test::FixedSky sky;
    std::unique_ptr<Texture> lightTable, loss;
    sky::LocalFadeTextures fades;
    sky::ScatteringVolume scattering;
    TwoResFramebuffer framebuffer;
    AmortizationStruct amortization;
};
} // namespace

#define MEMBER(record, field) {#field, offsetof(record, field)}

TEST_F(Cloud2DGLTest, RecordsMatchTheirShaderDeclarations)
{
    using C = Cloud2DConstants;
    EXPECT_TRUE(test::MatchesRecord(
        test::GetBlockLayout(ShaderDeclaration("clouds_2d/cloud_2d_constants.glsl"), "Cloud2DConstants"), sizeof(C),
        {{"faceRanges[0]", offsetof(C, faceRanges)}, {"activeFaces[0]", offsetof(C, activeFaces)},
         MEMBER(C, viewportScaleOffset), MEMBER(C, viewProj), MEMBER(C, viewMatrix3), MEMBER(C, scatteringMatrix),
         MEMBER(C, viewVector), MEMBER(C, cloudOrigin), MEMBER(C, cloudWidthMetres), MEMBER(C, lightResponse),
         MEMBER(C, skyValueAtAltitude), MEMBER(C, lightAsymmetry), MEMBER(C, lightTableRangeKm),
         MEMBER(C, extinction), MEMBER(C, viewPosition), MEMBER(C, maxFadeDistance), MEMBER(C, cloud2DReserved1),
         MEMBER(C, interpolation), MEMBER(C, skyColour), MEMBER(C, skyScalar), MEMBER(C, fractalWavelength),
         MEMBER(C, planetRadius), MEMBER(C, fractalWavelength2), MEMBER(C, fractalAmplitude),
         MEMBER(C, cloud2DReserved2), MEMBER(C, distanceFraction), MEMBER(C, upperDensity),
         MEMBER(C, depthToLinFadeDistParams), MEMBER(C, cloud2DReserved3), MEMBER(C, largeDistance),
         MEMBER(C, maxCloudDistance), MEMBER(C, targetOffset), MEMBER(C, targetSize), MEMBER(C, extraVector),
         MEMBER(C, cloudBaseKm), MEMBER(C, blackbodyColour), MEMBER(C, renderFactor), MEMBER(C, targetSize2),
         MEMBER(C, amortizationScale), MEMBER(C, amortizationOffset)}));
    using D = Detail2DConstants;
    EXPECT_TRUE(test::MatchesRecord(
        test::GetBlockLayout(ShaderDeclaration("clouds_2d/detail_2d_constants.glsl"), "Detail2DConstants"), sizeof(D),
        {MEMBER(D, edgeNoisePersistence), MEMBER(D, edgeNoiseOctaves), MEMBER(D, fractalAmplitude),
         MEMBER(D, upperDensity), MEMBER(D, skyValueAtBase), MEMBER(D, fractionalOctaves),
         MEMBER(D, persistence), MEMBER(D, cloudiness), MEMBER(D, diffusivity), MEMBER(D, noisePeriod),
         MEMBER(D, phase), MEMBER(D, edgeNoiseTextureSize), MEMBER(D, detailLevel), MEMBER(D, edgeSharpness5)}));
}

TEST_F(Cloud2DGLTest, TheLayerAtNoonSeenFromTheGround)
{
    test::Make2DLayer(keyframer, 0.6f, 32, 32, 4);
    CaptureWarnings warnings;
    renderer.RestoreDeviceObjects(platform);
    ASSERT_NE(renderer.effect2D, nullptr);

    // Cover of the zenith face and of the whole sky for rising cloudiness; the first is a sky without cloud.
    const float cloudiness[] = {0.0f, 0.25f, 0.5f, 0.75f};
    std::vector<double> cover;
    std::vector<Texel> noon;
    for (float c : cloudiness)
    {
        const std::vector<Texel> texels = DrawLayer(c);
        size_t bad = 0;
        for (const Texel& t : texels)
            if (!std::isfinite(t.r) || !std::isfinite(t.g) || !std::isfinite(t.b) || !std::isfinite(t.a) ||
                t.r < 0.0f || t.g < 0.0f || t.b < 0.0f || t.a < 0.0f || t.a > 1.0f)
                ++bad;
        EXPECT_EQ(bad, 0u) << "texels that are not finite or out of range at cloudiness " << c;
        // Looking down from the ground the view never meets the layer (within the cloud distance).
        for (int i = 0; i < kRes * kRes; ++i)
        {
            const Texel& t = texels[size_t(5) * kRes * kRes + i];
            ASSERT_TRUE(t.a == 1.0f && t.r == 0.0f && t.g == 0.0f && t.b == 0.0f) << "nadir texel " << i;
        }
        double opacity = 0.0;
        for (int i = 0; i < kRes * kRes; ++i)
            opacity += 1.0 - texels[size_t(4) * kRes * kRes + i].a;
        cover.push_back(opacity / (kRes * kRes));
        WritePicture(texels, "clouds_2d_cloudiness_" + std::to_string(int(c * 100)) + ".png");
        if (c == 0.5f)
            noon = texels;
    }
    EXPECT_EQ(cover[0], 0.0) << "a layer without cloud is transparent";
    for (size_t i = 1; i < cover.size(); ++i)
        EXPECT_GT(cover[i], cover[i - 1] + 0.01) << "cloudiness " << cloudiness[i];

    // Towards the sun (within 35 degrees of it) the cloud is brighter, per unit of cover, than away from it
    // (more than 80 degrees from it), both well above the horizon.
    const math::Vector3 sun(0.5f, 0.0f, 0.8660254f);
    double towards = 0.0, away = 0.0;
    int nTowards = 0, nAway = 0;
    for (int f = 0; f < 6; ++f)
        for (int y = 0; y < kRes; ++y)
            for (int x = 0; x < kRes; ++x)
            {
                const math::Vector3 d = Direction(f, x, y);
                const Texel& t = noon[size_t(f) * kRes * kRes + size_t(y) * kRes + x];
                if (d.z < 0.34f || 1.0f - t.a < 0.05f)
                    continue;
                const float cosine = d.x * sun.x + d.y * sun.y + d.z * sun.z;
                const double radiance = t.Luminance() / (1.0 - t.a);
                if (cosine > std::cos(35.0f * 3.14159265f / 180.0f))
                    towards += radiance, ++nTowards;
                else if (cosine < std::cos(80.0f * 3.14159265f / 180.0f))
                    away += radiance, ++nAway;
            }
    ASSERT_GT(nTowards, 10);
    ASSERT_GT(nAway, 10);
    EXPECT_GT(towards / nTowards, 1.5 * (away / nAway));
    EXPECT_EQ(warnings.Text(), "");
}

// An amortized view draws this frame's texel of each amortization block (the blocks counted from texel
// (0, 0) of a face) and every other texel of the ranges that the update texture marks as newly seen, and
// nothing else; each texel drawn as a view without amortization draws it. Ranges that start at odd
// texels, one face not covered, amortization 2 and 3 over successive block offsets.
TEST_F(Cloud2DGLTest, AnAmortizedViewDrawsItsBlocksTexelAndTheMarkedTexelsOnly)
{
    test::Make2DLayer(keyframer, 0.6f, 32, 32, 4);
    renderer.RestoreDeviceObjects(platform);
    ASSERT_NE(renderer.effect2D, nullptr);
    const vec4 ranges[6] = {vec4(0.1f, 0.3f, 0.9f, 0.75f), vec4(0.0f, 0.0f, 1.0f, 1.0f), vec4(0.0f, 0.0f, 0.0f, 0.0f),
                            vec4(0.55f, 0.05f, 0.8f, 0.5f), vec4(0.02f, 0.02f, 0.98f, 0.98f), vec4(0.3f, 0.3f, 0.7f, 0.7f)};
    for (int f = 0; f < 6; ++f)
        framebuffer.SetCubeFrustumRange(f, ranges[f]);
    const std::vector<Texel> full = DrawLayer(0.6f);
    std::vector<uint8_t> marks(size_t(6) * kRes * kRes * 4, 0);
    for (size_t i = 0; i < marks.size() / 4; ++i)
        marks[i * 4] = (i * 2654435761u) % 3 == 0 ? uint8_t(128 + i % 128) : uint8_t(i % 128);
    framebuffer.GetUpdateTexture(0)->SetTexels(Context(), marks.data(), 0, 6 * kRes * kRes);
    for (int a : {2, 3})
    {
        amortization.setAmortization(a);
        for (int frame = 0; frame < 3; ++frame)
        {
            const UInt3 offset = amortization.offset();
            platform->ClearTexture(Context(), framebuffer.GetLowResFramebuffer(3), Float4{-1.0f, -1.0f, -1.0f, -1.0f});
            const std::vector<Texel> texels = DrawLayer(0.6f);
            int missed = 0, extra = 0, different = 0, marked = 0;
            for (int f = 0; f < 6; ++f)
            {
                const uint4 r = framebuffer.GetCubeIntegerFrustumRange(f);
                for (unsigned y = 0; y < unsigned(kRes); ++y)
                    for (unsigned x = 0; x < unsigned(kRes); ++x)
                    {
                        const size_t i = (size_t(f) * kRes + y) * kRes + x;
                        const bool inside = x >= r.x && x < r.z && y >= r.y && y < r.w;
                        const bool block = x % unsigned(a) == offset.x && y % unsigned(a) == offset.y;
                        const bool newlySeen = marks[i * 4] >= 128;
                        const bool expected = inside && (block || newlySeen);
                        marked += inside && !block && newlySeen;
                        const bool drawn = texels[i].a != -1.0f;
                        missed += expected && !drawn;
                        extra += !expected && drawn;
                        different += drawn && (std::abs(texels[i].r - full[i].r) > 1e-3f ||
                                               std::abs(texels[i].a - full[i].a) > 1e-3f);
                    }
            }
            const std::string what = "amortization " + std::to_string(a) + ", offset " + std::to_string(offset.x) +
                                     " " + std::to_string(offset.y);
            EXPECT_GT(marked, 100) << what;
            EXPECT_EQ(missed, 0) << what;
            EXPECT_EQ(extra, 0) << what;
            EXPECT_EQ(different, 0) << what;
            amortization.validate(Int4{0, 0, kRes, kRes});
        }
    }
}

// The layer towards the horizon, where each texel's footprint on it runs to kilometres: drawn at the
// fixture's texels and at texels a quarter as wide each way, whose 4 x 4 blocks are averaged (a supersampled
// reference of the same texels). Along the band from 1 to 8 degrees above the level the texel-to-texel
// variance of the cloud's light is within a factor of 2 of the reference's: the layer's detail is read at
// the level of the footprint, so it neither aliases into speckles (more variance) nor blurs away (less).
TEST_F(Cloud2DGLTest, TheHorizonBandVariesAsASupersampledReference)
{
    test::Make2DLayer(keyframer, 0.6f, 32, 32, 4);
    renderer.RestoreDeviceObjects(platform);
    ASSERT_NE(renderer.effect2D, nullptr);
    const std::vector<Texel> texels = DrawLayer(0.5f);
    constexpr int kFine = 4;
    SizeFramebuffer(kFine * kRes);
    const std::vector<Texel> fine = DrawLayer(0.5f);
    SizeFramebuffer(kRes);
    ASSERT_EQ(fine.size(), texels.size() * kFine * kFine);
    std::vector<Texel> reference(texels.size(), Texel{0, 0, 0, 0});
    const int fineRes = kFine * kRes;
    for (int f = 0; f < 6; ++f)
        for (int y = 0; y < fineRes; ++y)
            for (int x = 0; x < fineRes; ++x)
            {
                const Texel& t = fine[(size_t(f) * fineRes + y) * fineRes + x];
                Texel& r = reference[(size_t(f) * kRes + y / kFine) * kRes + x / kFine];
                const float w = 1.0f / (kFine * kFine);
                r.r += w * t.r, r.g += w * t.g, r.b += w * t.b, r.a += w * t.a;
            }
    // Mean square difference of neighbouring texels along the rows of the side faces, within the band.
    auto variance = [&](const std::vector<Texel>& v) {
        double sum = 0.0;
        int n = 0;
        for (int f = 0; f < 4; ++f)
            for (int y = 0; y < kRes; ++y)
                for (int x = 0; x + 1 < kRes; ++x)
                {
                    const math::Vector3 d = Direction(f, x, y);
                    if (d.z < std::sin(1.0f * 3.14159265f / 180.0f) || d.z > std::sin(8.0f * 3.14159265f / 180.0f))
                        continue;
                    const size_t i = (size_t(f) * kRes + y) * kRes + x;
                    sum += std::pow(double(v[i + 1].Luminance()) - double(v[i].Luminance()), 2.0);
                    ++n;
                }
        EXPECT_GT(n, 100);
        return sum / std::max(n, 1);
    };
    const double drawn = variance(texels), supersampled = variance(reference);
    std::printf("horizon band: texel-to-texel variance %.4g, of the 4 x 4 supersampled reference %.4g (ratio %.2f)\n",
                drawn, supersampled, drawn / supersampled);
    ASSERT_GT(supersampled, 0.0) << "the band holds cloud";
    EXPECT_LE(drawn, 2.0 * supersampled);
    EXPECT_GE(drawn, 0.5 * supersampled);
}

// With depth blending the layer lies behind the view's scene as the depth texture the weather renderer hands
// over tells it: the combined depth cube, per texel the scene's nearest and farthest raw depth over its
// footprint (x, y) and whether it has any (w). A texel whose farthest surface lies nearer than the layer
// hides it; one that sees the far plane, or has no depth, shows the layer as a view without depth does. Here
// the texels of the face towards the sun (+x) that look more than 12 degrees up see a surface 300 m away
// along the view's axis, the zenith face has no depth, and every other texel sees the far plane.
TEST_F(Cloud2DGLTest, TheSceneInFrontOfTheLayerHidesIt)
{
    test::Make2DLayer(keyframer, 0.75f, 32, 32, 4);
    renderer.RestoreDeviceObjects(platform);
    ASSERT_NE(renderer.effect2D, nullptr);
    const std::vector<Texel> open = DrawLayer(0.75f);

    const ViewStruct& view = Context().viewStruct;
    ASSERT_TRUE(view.depthReversed) << "the far plane's raw depth is 0";
    const float nearDepth = GetDepthAtDistance(300.0f, view.proj);
    std::unique_ptr<Texture> depth(platform->CreateTexture("combined depth"));
    depth->EnsureTextureArraySizeAndFormat(platform, kRes, kRes, 1, 1, RGBA_32_FLOAT, true, false, true);
    std::vector<float> nearFar(size_t(6) * kRes * kRes * 4, 0.0f);
    std::vector<char> behind(size_t(6) * kRes * kRes, 0);
    for (int f = 0; f < 6; ++f)
        for (int y = 0; y < kRes; ++y)
            for (int x = 0; x < kRes; ++x)
            {
                const size_t i = (size_t(f) * kRes + y) * kRes + x;
                behind[i] = f == 0 && Direction(f, x, y).z > 0.2f;
                nearFar[4 * i + 0] = nearFar[4 * i + 1] = behind[i] ? nearDepth : 0.0f;
                nearFar[4 * i + 3] = f == 4 ? 0.0f : 1.0f;
            }
    depth->SetTexels(Context(), nearFar.data(), 0, 6 * kRes * kRes);
    const std::vector<Texel> hidden = DrawLayer(0.75f, DEPTH_BLENDING, depth.get());
    ASSERT_EQ(hidden.size(), open.size());

    int covered = 0, wrong = 0;
    for (size_t i = 0; i < open.size(); ++i)
    {
        const Texel& a = open[i];
        const Texel& b = hidden[i];
        if (behind[i])
        {
            covered += a.a < 0.99f;
            wrong += !(b.r == 0.0f && b.g == 0.0f && b.b == 0.0f && b.a == 1.0f);
        }
        else
            wrong += !(b.r == a.r && b.g == a.g && b.b == a.b && b.a == a.a);
    }
    EXPECT_GT(covered, 20) << "the layer has cloud behind the surface";
    EXPECT_EQ(wrong, 0) << "texels hidden where nothing is in front, or shown behind the surface";
}
