// The sky's celestial draws as pictures: the background at noon and at sunset, the stars by night and
// by day, the sun's disc and the moon, and the depth test against the scene. Each picture is written as a
// PNG file into the build folder (sky_*.png) for people to look at.
#include <functional>

#include "skyglfixture.h"

using namespace skytest;

namespace
{
constexpr int kSize = 64;

class SkyImageTest : public SkyGLTest
{
protected:
    // Draws into a fresh RGBA float target of kSize x kSize cleared to zero and returns its texels
    // (texel row 0 at the bottom).
    std::vector<float> Picture(const std::function<void()>& draws)
    {
        std::unique_ptr<Texture> t(platform->CreateTexture("picture"));
        t->EnsureTexture2DSizeAndFormat(platform, kSize, kSize, RGBA_32_FLOAT, false, true);
        platform->ClearTexture(Context(), t.get(), Float4{0.0f, 0.0f, 0.0f, 0.0f});
        t->ActivateRenderTarget(Context());
        draws();
        t->DeactivateRenderTarget(Context());
        return Read(t.get());
    }
    // The world direction through the centre of texel (x, row) of the current camera.
    math::Vector3 PixelDirection(int x, int row) const
    {
        return camera.ScreenPositionToDirection((x + 0.5f) / kSize, 1.0f - (row + 0.5f) / kSize, 1.0f);
    }
    // The texel of the centre column whose direction's elevation is nearest `degrees`.
    int RowAtElevation(double degrees) const
    {
        int best = 0;
        for (int row = 0; row < kSize; ++row)
            if (std::abs(std::asin(PixelDirection(kSize / 2, row).z) - degrees * kPi / 180.0) <
                std::abs(std::asin(PixelDirection(kSize / 2, best).z) - degrees * kPi / 180.0))
                best = row;
        return best;
    }
    void Background(float exposure = 1.0f)
    {
        renderer->RenderBackgroundCubemap(Context(), Context().viewStruct, nullptr, Float4{0, 0, 1, 1}, exposure);
    }
    static const float* Texel(const std::vector<float>& p, int x, int row)
    {
        return &p[(size_t(row) * kSize + x) * 4];
    }
    math::Vector3 TowardsSunAzimuth() const
    {
        const float4 s = keyframer->GetDirectionToSun();
        const float l = std::sqrt(s.x * s.x + s.y * s.y);
        return math::Vector3(s.x / l, s.y / l, 0.0f);
    }
};

// Groups of lit texels that touch along an edge.
std::vector<int> BlobSizes(const std::vector<float>& p, float threshold)
{
    std::vector<int> label(kSize * kSize, 0), sizes;
    for (int start = 0; start < kSize * kSize; ++start)
    {
        if (label[start] || p[size_t(start) * 4 + 1] <= threshold)
            continue;
        sizes.push_back(0);
        std::vector<int> stack{start};
        label[start] = int(sizes.size());
        while (!stack.empty())
        {
            const int i = stack.back();
            stack.pop_back();
            ++sizes.back();
            const int x = i % kSize, y = i / kSize;
            const int next[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
            for (const auto& n : next)
            {
                if (n[0] < 0 || n[1] < 0 || n[0] >= kSize || n[1] >= kSize)
                    continue;
                const int j = n[1] * kSize + n[0];
                if (!label[j] && p[size_t(j) * 4 + 1] > threshold)
                    label[j] = int(sizes.size()), stack.push_back(j);
            }
        }
    }
    return sizes;
}
} // namespace

TEST_F(SkyImageTest, NoonZenithIsBluerThanTheHorizonAndSunsetReddensTheHorizon)
{
    SetSunElevation(*keyframer, 70.0);
    Frame();
    SetView(0, 100.0, math::Vector3(0, 0, 1));
    const std::vector<float> zenith = Picture([&] { Background(); });
    SetView(0, 100.0, TowardsSunAzimuth());
    const std::vector<float> noon = Picture([&] { Background(); });
    ExpectFiniteAndNonNegative(noon, "noon");
    const int horizonRow = RowAtElevation(2.0);
    const float* z = Texel(zenith, kSize / 2, kSize / 2);
    const float* h = Texel(noon, kSize / 2, horizonRow);
    EXPECT_GT(z[2] / z[0], h[2] / h[0]) << "zenith b/r " << z[2] / z[0] << ", horizon b/r " << h[2] / h[0];
    WritePng("sky_noon_zenith.png", zenith, kSize, kSize, 8.0f);
    WritePng("sky_noon_horizon.png", noon, kSize, kSize, 8.0f);

    SetSunElevation(*keyframer, 1.0, true);
    Frame();
    SetView(0, 100.0, TowardsSunAzimuth());
    const std::vector<float> sunset = Picture([&] { Background(); });
    const float* s = Texel(sunset, kSize / 2, horizonRow);
    EXPECT_GT(s[0] / s[2], h[0] / h[2]) << "sunset r/b " << s[0] / s[2] << ", noon r/b " << h[0] / h[2];
    // Brighter towards the sun: the horizon under it outshines the horizon opposite it.
    SetView(0, 100.0, TowardsSunAzimuth() * -1.0f);
    const std::vector<float> away = Picture([&] { Background(); });
    EXPECT_GT(s[1], Texel(away, kSize / 2, horizonRow)[1]);
    WritePng("sky_sunset_horizon.png", sunset, kSize, kSize, 30.0f);
    WritePng("sky_sunset_away.png", away, kSize, kSize, 30.0f);
}

TEST_F(SkyImageTest, ThreeStarsShowAtNightAndNoneAtNoon)
{
    SetSunElevation(*keyframer, -30.0);
    const double t = keyframer->GetTimeDays();
    const float lst = float(keyframer->GetLocalSiderealTimeHours(t)), lat = keyframer->GetLatitudeDegrees();
    char text[256];
    std::snprintf(text, sizeof(text), "%f %f 0.0\n%f %f 0.5\n%f %f 1.0\n", lst, lat, std::fmod(lst + 1.0f, 24.0f), lat,
                  lst, lat + 12.0f);
    ASSERT_TRUE(keyframer->GetStars().LoadFromString(text, 1e12f));
    Frame();
    SetView(0, 0.0, math::Vector3(0, 0, 1));
    auto stars = [&] {
        renderer->RenderPointStars(Context(), Context().viewStruct, nullptr, Float4{0, 0, 1, 1}, 1e9f, 2.0f);
    };
    const std::vector<float> night = Picture(stars);
    ExpectFiniteAndNonNegative(night, "stars");
    const std::vector<int> blobs = BlobSizes(night, 0.01f);
    ASSERT_EQ(blobs.size(), 3u);
    for (int size : blobs)
        EXPECT_GE(size, 4) << "at least the minimum of 2 x 2 pixels";
    // The brightest star is at the zenith, the image's centre.
    int brightest = 0;
    for (int i = 1; i < kSize * kSize; ++i)
        if (night[size_t(i) * 4 + 1] > night[size_t(brightest) * 4 + 1])
            brightest = i;
    EXPECT_NEAR(brightest % kSize, kSize / 2, 1.5);
    EXPECT_NEAR(brightest / kSize, kSize / 2, 1.5);
    // The picture of the night sky with its stars, as an eye adapted to the night sees it: a 32-degree view
    // (pixels of half a degree, a star on one of them) exposed so that the sky's background at the zenith
    // comes out at 0.1; the stars, points of light, stand out of it.
    SetView(0, 0.0, math::Vector3(0, 0, 1), 32.0f);
    const std::vector<float> sky = Picture([&] { Background(1.0f); });
    const float exposure = 0.1f / std::max(Texel(sky, kSize / 2, kSize / 2)[1], 1e-30f);
    const std::vector<float> picture = Picture([&] {
        Background(exposure);
        renderer->RenderPointStars(Context(), Context().viewStruct, nullptr, Float4{0, 0, 1, 1}, exposure, 1.0f);
    });
    EXPECT_GT(BlobSizes(picture, 1.0f).size(), 0u) << "the stars show above the sky's background";
    WritePng("sky_night_stars.png", picture, kSize, kSize, 1.0f);

    SetSunElevation(*keyframer, 80.0);
    Frame();
    const std::vector<float> noon = Picture(stars);
    EXPECT_TRUE(BlobSizes(noon, 0.0f).empty()) << "daylight hides the stars";
}

// The sun's disc holds the transmitted sun irradiance, brighter at its centre than at its limb.
TEST_F(SkyImageTest, TheSunsDiscHoldsItsIrradiance)
{
    SetSunElevation(*keyframer, 30.0);
    keyframer->SetMultiplier(3.0f);
    Frame();
    const float4 s = keyframer->GetDirectionToSun();
    SetView(0, 0.0, math::Vector3(s.x, s.y, s.z), 2.0f);
    const std::vector<float> disc = Picture([&] {
        renderer->RenderSun(Context(), Context().viewStruct, nullptr, Float4{0, 0, 1, 1}, 1.0f);
    });
    const double pixel = 2.0 * std::tan(1.0 * kPi / 180.0) / kSize;
    double energy = 0.0;
    for (size_t i = 0; i < disc.size(); i += 4)
        energy += disc[i + 1] * pixel * pixel;
    const Atmosphere& a = keyframer->GetAtmosphere();
    const double expected = 3.0 * a.TransmittanceToTop(a.GroundRadius(), s.z, 2000).g;
    EXPECT_NEAR(energy, expected, 0.03 * expected);
    const float centre = Texel(disc, kSize / 2, kSize / 2)[1];
    EXPECT_GT(centre, 1.5f * Texel(disc, kSize / 2 + 8, kSize / 2)[1]) << "limb darkening";
    EXPECT_EQ(Texel(disc, 2, 2)[1], 0.0f);
    WritePng("sky_sun_disc.png", disc, kSize, kSize, 1.0f / centre);
}

// The moon is a sphere lit by the sun: its disc holds the irradiance of its phase, and its lit side
// faces the sun.
TEST_F(SkyImageTest, TheMoonShowsItsPhase)
{
    keyframer->SetLatitudeDegrees(30.0f);
    double t = 0.0;
    for (int i = 0; i < 30 * 96; ++i)
    {
        t = i / 96.0;
        const float4 m = keyframer->GetMoonDirection(t), s = keyframer->GetSunDirection(t);
        const double phase = std::acos(std::clamp(-double(dot3(s, m)), -1.0, 1.0));
        if (m.z > 0.5f && phase > 1.2 && phase < 1.9)
            break;
    }
    keyframer->SetTime(t);
    keyframer->Update();
    Frame();
    const float4 m = keyframer->GetDirectionToMoon(), s = keyframer->GetDirectionToSun();
    ASSERT_GT(m.z, 0.5f);
    SetView(0, 0.0, math::Vector3(m.x, m.y, m.z), 2.0f);
    const std::vector<float> moon = Picture([&] {
        renderer->RenderPlanets(Context(), Context().viewStruct, nullptr, Float4{0, 0, 1, 1}, 1.0f);
    });
    const double pixel = 2.0 * std::tan(1.0 * kPi / 180.0) / kSize;
    double energy = 0.0, cx = 0.0, cy = 0.0, weight = 0.0;
    for (int row = 0; row < kSize; ++row)
        for (int x = 0; x < kSize; ++x)
        {
            const double v = Texel(moon, x, row)[1];
            energy += v * pixel * pixel;
            cx += v * (x + 0.5 - kSize / 2), cy += v * (row + 0.5 - kSize / 2), weight += v;
        }
    const Atmosphere& a = keyframer->GetAtmosphere();
    const double phase = std::acos(std::clamp(-double(dot3(s, m)), -1.0, 1.0));
    const double expected = MoonIrradianceFactor(phase) * a.TransmittanceToTop(a.GroundRadius(), m.z, 2000).g;
    EXPECT_NEAR(energy, expected, 0.05 * expected);
    // The sun's direction seen in the picture: along the camera's right and up axes.
    const math::Vector3 right = camera.GetRight(), up = camera.GetUp();
    const double sx = right.x * s.x + right.y * s.y + right.z * s.z, sy = up.x * s.x + up.y * s.y + up.z * s.z;
    EXPECT_GT(cx / weight * sx + cy / weight * sy, 1.0) << "the bright side faces the sun";
    WritePng("sky_moon.png", moon, kSize, kSize, float(4.0 / (energy / (pixel * pixel) / 200.0)));
}

// At night under a bright moon the sky is the moon's: the background adds the moonlit table.
TEST_F(SkyImageTest, UnderABrightMoonAtNightTheSkyIsMoonlit)
{
    ASSERT_TRUE(SetBrightMoonlitNight()) << "a night with a bright moon high up";
    Frame();
    const float4 m = keyframer->GetDirectionToMoon(), s = keyframer->GetDirectionToSun();
    const float l = std::sqrt(m.x * m.x + m.y * m.y);
    SetView(0, 0.0, math::Vector3(m.x / l, m.y / l, 0.6f));
    const std::vector<float> sky = Picture([&] { Background(); });
    double mean = 0.0;
    for (int row = kSize / 2; row < kSize; ++row)
        for (int x = 0; x < kSize; ++x)
            mean += Texel(sky, x, row)[1] / (kSize * kSize / 2);
    // A clear sky lit by irradiance E from high up scatters of the order of E x 0.06 (Rayleigh depth in
    // green) x 0.06 (the phase function at right angles) per steradian; the sunlit table at this depth of
    // night gives next to nothing.
    const double phase = std::acos(std::clamp(-double(dot3(s, m)), -1.0, 1.0));
    const double moon = MoonIrradianceFactor(phase) * keyframer->GetAtmosphere().TransmittanceToTop(
                                                          keyframer->GetAtmosphere().GroundRadius(), m.z, 2000).g;
    EXPECT_GT(mean, 1.0e-3 * moon) << "moon irradiance " << moon;
    EXPECT_LT(mean, 0.1 * moon);
}

// The background is drawn in tiles of 32 pixels: wholly empty ones without the depth test, partly empty ones
// with it, full ones not at all. Every pixel the scene left empty holds what the background without a scene
// draws there, and no other pixel is touched.
TEST_F(SkyImageTest, TheBackgroundInTilesIsTheBackgroundWhereTheSceneIsEmpty)
{
    static_assert(kSize == 64, "two tiles a side");
    SetSunElevation(*keyframer, 40.0);
    Frame();
    SetView(0, 100.0, TowardsSunAzimuth());
    // Reversed depth, 0 far. Lower right tile: all scene; lower left: scene below a diagonal; upper right:
    // a few scene pixels; upper left: none.
    std::vector<float> d(kSize * kSize, 0.0f);
    auto scene = [](int x, int row) {
        return (x >= 32 && row < 32) || (x < 32 && row < 32 && x < row) ||
               (x >= 32 && row >= 32 && (x * 7 + row * 3) % 11 == 0);
    };
    for (int row = 0; row < kSize; ++row)
        for (int x = 0; x < kSize; ++x)
            d[size_t(row) * kSize + x] = scene(x, row) ? 0.5f : 0.0f;
    std::unique_ptr<Texture> depth(platform->CreateTexture("scene depth"));
    depth->EnsureTexture2DSizeAndFormat(platform, kSize, kSize, R_32_FLOAT);
    depth->SetTexels(Context(), d.data(), 0, kSize * kSize);
    const std::vector<float> tiled = Picture([&] {
        renderer->RenderBackgroundCubemap(Context(), Context().viewStruct, depth.get(), Float4{0, 0, 1, 1}, 1.0f);
    });
    const std::vector<float> whole = Picture([&] { Background(); });
    int empty = 0;
    for (int row = 0; row < kSize; ++row)
        for (int x = 0; x < kSize; ++x)
            for (int c = 0; c < 4; ++c)
            {
                const float t = Texel(tiled, x, row)[c], w = Texel(whole, x, row)[c];
                if (scene(x, row))
                    ASSERT_EQ(t, 0.0f) << x << ", " << row;
                else
                {
                    ASSERT_GT(w, 0.0f);
                    ASSERT_NEAR(t, w, 1.0e-5f * w) << x << ", " << row << ", channel " << c;
                    empty += c == 0;
                }
            }
    EXPECT_GT(empty, kSize * kSize / 4);
}

TEST_F(SkyImageTest, TheBackgroundFillsOnlyWhatTheSceneLeftEmpty)
{
    SetSunElevation(*keyframer, 40.0);
    Frame();
    SetView(0, 100.0, TowardsSunAzimuth());
    // Reversed depth: 0 is far (nothing drawn), the right half holds scene depth.
    std::unique_ptr<Texture> depth(platform->CreateTexture("scene depth"));
    depth->EnsureTexture2DSizeAndFormat(platform, kSize, kSize, R_32_FLOAT);
    std::vector<float> d(kSize * kSize, 0.0f);
    for (int row = 0; row < kSize; ++row)
        for (int x = kSize / 2; x < kSize; ++x)
            d[size_t(row) * kSize + x] = 0.5f;
    depth->SetTexels(Context(), d.data(), 0, kSize * kSize);
    const std::vector<float> p = Picture([&] {
        renderer->RenderBackgroundCubemap(Context(), Context().viewStruct, depth.get(), Float4{0, 0, 1, 1}, 1.0f);
        renderer->RenderSun(Context(), Context().viewStruct, depth.get(), Float4{0, 0, 1, 1}, 1.0f);
    });
    for (int row = 0; row < kSize; row += 7)
    {
        EXPECT_GT(Texel(p, 5, row)[2], 0.0f) << row;
        EXPECT_EQ(Texel(p, kSize - 5, row)[2], 0.0f) << row;
    }
    WritePng("sky_depth_tested.png", p, kSize, kSize, 8.0f);
}
