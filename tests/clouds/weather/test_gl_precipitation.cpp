// Rain and snow drawn by the effect "rain" on the headless GL device into a 256 x 256 target: the records
// against the compiled shader blocks, particles where there is precipitation and none where there is not,
// raindrops as vertical streaks and snowflakes as round flakes, particles hidden behind the scene's depth,
// particles only where the cloud renderer's rain map says rain falls, and particles hidden under roofs only
// when a rain depth texture is bound. Pictures go to the clouds tests' picture folder.
#include "../opengl/gltestfixture.h"
#include "../opengl/recordlayout.h"
#include "clouds/render/basecloudrenderer.h"
#include "clouds/weather/baseprecipitationrenderer.h"
#include "tests/clouds/volume/fixedsky.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/math/matrix4x4.h"
#include "precipitationimages.h"

#include <cstddef>
#include <fstream>
#include <iostream>
#include <sstream>

using namespace orvel;
using namespace orvel::clouds;
using namespace orvel::crossplatform;
using orvel::test::kImageSize;
using orvel::test::Pixels;

namespace
{
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

struct BrightSky : test::FixedSky
{
    sky::float4 GetAmbientColour(float) const override { return {2.0f, 2.2f, 2.6f, 1.0f}; }
};

class PrecipitationGL : public test::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped())
            return;
        target = test::MakeTarget(platform);
        rain.SetBaseSkyInterface(&sky);
        rain.RestoreDeviceObjects(platform);
        // The particle zone and budget of a cloud keyframer's declared defaults, a tenth of the budget.
        rain.SetMaxParticles(21600);
        rain.SetRadiusMetres(6.0f);
        test::SetView(Context().viewStruct, math::Vector3(0.0f, 0.0f, 2.0f), math::Vector3(0.0f, 1.0f, 0.0f));
    }
    void TearDown() override
    {
        rain.InvalidateDeviceObjects();
        target.reset();
        GLTest::TearDown();
    }

    // Frames at 60 Hz into the cleared target (enough for the streaks to settle); the pixels of the last.
    Pixels Draw(float intensity, float rainToSnow, Texture* depth = nullptr, bool writeAlpha = true)
    {
        rain.SetIntensity(intensity);
        rain.SetRainToSnow(rainToSnow);
        DeviceContext& ctx = Context();
        for (int frame = 0; frame < 20; ++frame)
        {
            ++ctx.frame_number;
            platform->ClearTexture(ctx, target.get(), Float4{0.0f, 0.0f, 0.0f, 0.0f});
            target->ActivateRenderTarget(ctx);
            rain.PreRenderUpdate(ctx, 1.0f / 60.0f);
            rain.Render(ctx, depth, nullptr, 300000.0f, vec4(0.0f, 0.0f, 1.0f, 1.0f), vec3(1.0f, 1.0f, 1.0f),
                        vec3(0.01f, 0.01f, 0.01f), RAIN_METHOD_CUBEMAP, 1.0f + frame / 60.0f, writeAlpha);
            target->DeactivateRenderTarget(ctx);
        }
        return test::ReadPixels(ctx, target.get());
    }

    // Pixels of alpha 0.05 or more with such a neighbour above, and with one to the right.
    static void Adjacency(const Pixels& p, int& vertical, int& horizontal)
    {
        auto dense = [&](int x, int y) { return p.At(x, y).w >= 0.05f; };
        vertical = horizontal = 0;
        for (int y = 0; y + 1 < kImageSize; ++y)
            for (int x = 0; x + 1 < kImageSize; ++x)
                if (dense(x, y))
                {
                    vertical += dense(x, y + 1) ? 1 : 0;
                    horizontal += dense(x + 1, y) ? 1 : 0;
                }
    }

    BrightSky sky;
    BasePrecipitationRenderer rain;
    std::unique_ptr<Texture> target;
};

TEST_F(PrecipitationGL, RecordsMatchTheShaderBlocks)
{
    const std::string declaration = ReadFile(ORVEL_SOURCE_ROOT "/shaders/rain/rain_constants.glsl");
    auto frame = test::GetBlockLayout(declaration, "RainConstants");
    ASSERT_TRUE(frame.valid) << frame.error;
    EXPECT_TRUE(test::MatchesRecord(frame, sizeof(RainConstants),
                                    {{"rainMapTransform", offsetof(RainConstants, rainMapTransform)},
                                     {"cubemapTransform", offsetof(RainConstants, cubemapTransform)},
                                     {"lightColour", offsetof(RainConstants, lightColour)},
                                     {"skyColour", offsetof(RainConstants, skyColour)},
                                     {"particleSizeMetres", offsetof(RainConstants, particleSizeMetres)},
                                     {"fallVelocity", offsetof(RainConstants, fallVelocity)},
                                     {"intensity", offsetof(RainConstants, intensity)},
                                     {"waver", offsetof(RainConstants, waver)},
                                     {"brightness", offsetof(RainConstants, brightness)},
                                     {"previousPhase", offsetof(RainConstants, previousPhase)},
                                     {"phase", offsetof(RainConstants, phase)},
                                     {"timeStep", offsetof(RainConstants, timeStep)},
                                     {"radiusMetres", offsetof(RainConstants, radiusMetres)},
                                     {"rainReserved", offsetof(RainConstants, reserved)}},
                                    true));
    auto view = test::GetBlockLayout(declaration, "RainPerViewConstants");
    ASSERT_TRUE(view.valid) << view.error;
    using V = RainPerViewConstants;
    EXPECT_TRUE(test::MatchesRecord(view, sizeof(V),
                                    {{"viewProj[0]", offsetof(V, viewProj)},
                                     {"view[0]", offsetof(V, view)},
                                     {"rainDepthTransform", offsetof(V, rainDepthTransform)},
                                     {"viewportScaleOffset", offsetof(V, viewportScaleOffset)},
                                     {"cameraPosition[0]", offsetof(V, cameraPosition)},
                                     {"zonePosition[0]", offsetof(V, zonePosition)},
                                     {"nearDepthToDistance", offsetof(V, nearDepthToDistance)},
                                     {"depthToDistance", offsetof(V, depthToDistance)},
                                     {"viewportTexCoords", offsetof(V, viewportTexCoords)},
                                     {"perViewReserved0", offsetof(V, reserved0)},
                                     {"viewportPixels", offsetof(V, viewportPixels)},
                                     {"streak", offsetof(V, streak)},
                                     {"farFade", offsetof(V, farFade)},
                                     {"rainDepthTextureScale", offsetof(V, rainDepthTextureScale)},
                                     {"softFade", offsetof(V, softFade)},
                                     {"minDistanceMetres", offsetof(V, minDistanceMetres)},
                                     {"perViewReserved1", offsetof(V, reserved1)}},
                                    true));
    auto batch = test::GetBlockLayout(declaration, "RainBatchConstants");
    ASSERT_TRUE(batch.valid) << batch.error;
    EXPECT_TRUE(test::MatchesRecord(batch, sizeof(RainBatchConstants),
                                    {{"firstParticle", offsetof(RainBatchConstants, firstParticle)},
                                     {"batchCount", offsetof(RainBatchConstants, batchCount)},
                                     {"batchReserved0", offsetof(RainBatchConstants, reserved)}},
                                    true));
}

// Rain covers pixels and snow too; nothing without precipitation; streaks run down the view, flakes are
// round; every value is a number.
TEST_F(PrecipitationGL, RainAndSnowCoverPixelsOnlyWhenTheyFall)
{
    ASSERT_NE(rain.GetMaxParticles(), 0);
    const Pixels none = Draw(0.0f, 0.0f);
    EXPECT_EQ(none.LitCount(), 0);

    const Pixels drops = Draw(1.0f, 0.0f);
    ASSERT_TRUE(drops.AllFinite());
    const int rainPixels = drops.LitCount();
    EXPECT_GT(rainPixels, kImageSize * kImageSize / 100) << "at least 1% of the view";
    int vertical = 0, horizontal = 0;
    Adjacency(drops, vertical, horizontal);
    EXPECT_GT(vertical, 2 * horizontal) << "streaks run along the fall";
    EXPECT_GT(horizontal, 0);
    EXPECT_TRUE(test::SavePicture("precipitation_rain.png", drops, 0.3f));
    // The group that does not write alpha leaves the target's alpha as it was.
    const Pixels colourOnly = Draw(1.0f, 0.0f, nullptr, false);
    EXPECT_GT(colourOnly.LitCount(), rainPixels / 2);
    for (const Float4& p : colourOnly.texels)
        ASSERT_EQ(p.w, 0.0f);

    const Pixels flakes = Draw(1.0f, 1.0f);
    ASSERT_TRUE(flakes.AllFinite());
    EXPECT_GT(flakes.LitCount(), kImageSize * kImageSize / 100);
    Adjacency(flakes, vertical, horizontal);
    EXPECT_GT(vertical, horizontal / 2);
    EXPECT_LT(vertical, horizontal * 2) << "flakes are round";
    // Snow is white and lit by the sky: no channel far below the others.
    double r = 0.0, b = 0.0;
    for (const Float4& p : flakes.texels)
        r += p.x, b += p.z;
    EXPECT_GT(r, 0.5 * b);
    EXPECT_TRUE(test::SavePicture("precipitation_snow.png", flakes, 0.5f));
}

// A wall 2 m away over the left half of the view hides the particles behind it.
TEST_F(PrecipitationGL, ParticlesBehindTheSceneAreHidden)
{
    DeviceContext& ctx = Context();
    std::unique_ptr<Texture> depth(platform->CreateTexture("sceneDepth"));
    depth->EnsureTexture2DSizeAndFormat(platform, kImageSize, kImageSize, R_32_FLOAT, false, true);
    const float wall = GetDepthAtDistance(2.0f, ctx.viewStruct.proj);
    ASSERT_GT(wall, 0.0f);
    std::vector<float> depths((size_t)kImageSize * kImageSize, 0.0f); // reversed: 0 is far
    for (int y = 0; y < kImageSize; ++y)
        for (int x = 0; x < kImageSize / 2; ++x)
            depths[(size_t)y * kImageSize + x] = wall;
    depth->SetTexels(ctx, depths.data(), 0, kImageSize * kImageSize);

    auto halves = [](const Pixels& p, int& left, int& right) {
        left = right = 0;
        for (int y = 0; y < kImageSize; ++y)
            for (int x = 0; x < kImageSize; ++x)
                (x < kImageSize / 2 ? left : right) += p.Lit(x, y) ? 1 : 0;
    };
    const Pixels p = Draw(1.0f, 0.0f, depth.get());
    int left = 0, right = 0;
    halves(p, left, right);
    EXPECT_GT(right, kImageSize * kImageSize / 200);
    // Drops nearer than 2 m show in front of the wall; being near, they are large, about a tenth of the half.
    EXPECT_LT(left, right / 5) << "left " << left << " right " << right;
    const Pixels bare = Draw(1.0f, 0.0f);
    int bareLeft = 0, bareRight = 0;
    halves(bare, bareLeft, bareRight);
    EXPECT_LT(left, bareLeft / 5) << "the wall hides most of the left half; without it " << bareLeft;
    EXPECT_TRUE(test::SavePicture("precipitation_rain_behind_wall.png", p, 0.3f));
}

// A hand-made rain map raining over the west half of a 24 m box around the camera (the left half of this
// view, looking north) and dry over the east half: rain and snow fall only on the left. Without the map
// they fall on both halves again.
TEST_F(PrecipitationGL, ParticlesFallOnlyWhereTheRainMapSaysItRains)
{
    DeviceContext& ctx = Context();
    constexpr int kWidth = 64, kLength = 4;
    std::vector<uint8_t> texels((size_t)kWidth * kLength * 4);
    for (int y = 0; y < kLength; ++y)
        for (int x = 0; x < kWidth; ++x)
        {
            const bool wet = x < kWidth / 2;
            uint8_t* t = &texels[((size_t)y * kWidth + x) * 4];
            t[0] = wet ? 200 : 0; // rain
            t[1] = wet ? 255 : 0; // rain falls
            t[2] = wet ? 180 : 0; // cloud thickness
            t[3] = 255;
        }
    std::unique_ptr<Texture> map(platform->CreateTexture("rain_map"));
    map->EnsureTexture2DSizeAndFormat(platform, kWidth, kLength, RGBA_8_UNORM);
    map->SetTexels(ctx, texels.data(), 0, kWidth * kLength);
    // The record's matrix made as the cloud renderer makes it, for a box from (-12, -12, 0) m, 24 m wide.
    math::Matrix4x4 box = math::Matrix4x4::ObliqueToCartesianTransform(
        2, math::Vector3(0.0f, 0.0f, 1.0f), math::Vector3(0.0f, 1.0f, 0.0f), math::Vector3(-12.0f, -12.0f, 0.0f),
        math::Vector3(24.0f, 24.0f, 10.0f));
    box.Transpose();
    const math::Matrix4x4 toMap = box.Inverse();
    CloudShadowStruct record;
    record.rainMapTexture = map.get();
    record.shadowMatrix = toMap.Data();

    auto halves = [](const Pixels& p, int& left, int& right) {
        left = right = 0;
        for (int y = 0; y < kImageSize; ++y)
            for (int x = 0; x < kImageSize; ++x)
                (x < kImageSize / 2 ? left : right) += p.Lit(x, y) ? 1 : 0;
    };
    const struct
    {
        const char* name;
        float rainToSnow;
    } cases[] = {{"rain", 0.0f}, {"snow", 1.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        rain.SetRainMap(record);
        const Pixels mapped = Draw(1.0f, c.rainToSnow);
        ASSERT_TRUE(mapped.AllFinite());
        int left = 0, right = 0;
        halves(mapped, left, right);
        EXPECT_GT(left, kImageSize * kImageSize / 200);
        EXPECT_LT(right, left / 10) << "left " << left << " right " << right;
        EXPECT_TRUE(test::SavePicture(std::string("precipitation_rain_map_") + c.name + ".png", mapped, 0.3f));

        rain.SetRainMap(CloudShadowStruct());
        const Pixels everywhere = Draw(1.0f, c.rainToSnow);
        int allLeft = 0, allRight = 0;
        halves(everywhere, allLeft, allRight);
        EXPECT_GT(allRight, allLeft / 2) << "left " << allLeft << " right " << allRight;
        EXPECT_GT(allLeft, left / 2);
    }
}
} // namespace

namespace
{
// Without a rain depth texture no particle is under a roof: the frame shows as many particles as one with a
// rain depth texture whose roofs lie far beyond every particle, whatever rain depth transform is set (the
// default one, and one that takes the whole particle zone into the texture above depth 0). With that
// transform, roofs at depth 0 do hide the particles above them.
TEST_F(PrecipitationGL, NoRainDepthTextureHidesNoParticles)
{
    DeviceContext& ctx = Context();
    constexpr int kRoofSize = 4;
    std::unique_ptr<Texture> roofs(platform->CreateTexture("rainDepth"));
    roofs->EnsureTexture2DSizeAndFormat(platform, kRoofSize, kRoofSize, R_32_FLOAT, false, true);
    const std::vector<float> far((size_t)kRoofSize * kRoofSize, 1.0f);
    roofs->SetTexels(ctx, far.data(), 0, kRoofSize * kRoofSize);

    math::Matrix4x4 overZone;
    overZone.Identity();
    overZone.m[15] = 8.0f; // the 6 m zone around the camera 2 m up, divided by 8: within the texture
    const struct
    {
        const char* name;
        const float* transform; // null: the renderer's default
    } cases[] = {{"default", nullptr}, {"zone", overZone.m}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        if (c.transform)
            rain.SetRainDepthTransform(c.transform);
        rain.SetRainDepthTexture(roofs.get());
        rain.SetRainDepthTextureScale(1.0e6f);
        const int farRoofs = Draw(1.0f, 0.0f).LitCount();
        ASSERT_GT(farRoofs, kImageSize * kImageSize / 100);

        rain.SetRainDepthTexture(nullptr);
        rain.SetRainDepthTextureScale(1.0f);
        const Pixels bare = Draw(1.0f, 0.0f);
        EXPECT_GT(bare.LitCount(), farRoofs * 9 / 10) << "far roofs " << farRoofs << " none " << bare.LitCount();
        EXPECT_TRUE(test::SavePicture(std::string("precipitation_no_rain_depth_") + c.name + ".png", bare, 0.3f));

        if (c.transform)
        {
            // The same texture with its roofs at depth 0 hides every particle above them: most of the zone.
            rain.SetRainDepthTexture(roofs.get());
            rain.SetRainDepthTextureScale(0.0f);
            const int lowRoofs = Draw(1.0f, 0.0f).LitCount();
            EXPECT_LT(lowRoofs, farRoofs / 2) << "far roofs " << farRoofs << " low roofs " << lowRoofs;
            rain.SetRainDepthTexture(nullptr);
        }
    }
}
} // namespace
