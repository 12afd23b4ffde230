// The droplet scattering model behind the rainbow lookup textures: its special function, its rainbow
// rays, Airy theory against geometric optics, the diffraction rings, the colours, and the committed
// texture files against the model.
#include "platform/crossplatform/imagefile.h"
#include "tools/rainbow/rainbowscattering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace orvel::rainbow;

namespace
{
constexpr double kPi = 3.14159265358979323846;

double Degrees(double radians)
{
    return radians * 180.0 / kPi;
}

// The primary rainbow's rays by plain geometric optics: the scattering angle of impact parameter u.
double PrimaryAngle(double n, double u)
{
    const double i = std::asin(u), r = std::asin(u / n);
    return std::acos(std::cos(2.0 * (i - r) + kPi - 2.0 * r));
}

// r^2 I of the primary's two rays at theta (lit side), summed without interference: a^2 u |du/dtheta| /
// sin(theta), weighted by each ray's Fresnel transmission.
double GeometricPrimary(double radiusM, double n, double theta)
{
    const RainbowRay bow = FindRainbowRay(1, n);
    double sum = 0.0;
    for (auto [lo, hi] : {std::pair{1e-6, bow.impact}, std::pair{bow.impact, 1.0 - 1e-9}})
    {
        // The angle falls from lo to the bow on the first branch and rises after it.
        const bool falling = lo < bow.impact;
        double a = lo, b = hi;
        for (int k = 0; k < 100; ++k)
        {
            const double m = 0.5 * (a + b);
            const bool beyond = PrimaryAngle(n, m) > theta;
            ((beyond == falling) ? a : b) = m;
        }
        const double u = 0.5 * (a + b), h = 1e-7;
        const double slope = (PrimaryAngle(n, u + h) - PrimaryAngle(n, u - h)) / (2.0 * h);
        const double i = std::asin(u), r = std::asin(u / n);
        const Reflectance in = FresnelReflectance(i, 1.0, n), inside = FresnelReflectance(r, n, 1.0);
        const double t = 0.5 * ((1 - in.s) * inside.s * (1 - inside.s) + (1 - in.p) * inside.p * (1 - inside.p));
        sum += radiusM * radiusM * u / std::abs(slope) / std::sin(theta) * t;
    }
    return sum;
}

// The scattering of the primary bow alone: the model's total less the outside reflection (the
// secondary bow is negligible on its dark side, where these tests look).
double PrimaryOnly(double radiusUm, double wavelengthNm, double theta)
{
    const double n = WaterRefractiveIndex(wavelengthNm);
    const double a = radiusUm * 1e-6;
    return BackscatteredIntensity(radiusUm, wavelengthNm, theta) -
           a * a / 4.0 * FresnelReflectance(0.5 * (kPi - theta), 1.0, n).Mean();
}

double Saturation(const uint8_t* texel)
{
    const double hi = std::max({texel[0], texel[1], texel[2]}), lo = std::min({texel[0], texel[1], texel[2]});
    return hi > 0 ? (hi - lo) / hi : 0.0;
}
} // namespace

TEST(RainbowModel, AiryFunctionMatchesItsTableAcrossTheSeriesAndAsymptoticRanges)
{
    const struct
    {
        double z, ai;
    } table[] = {
        {0.0, 0.3550280538878172},      {1.0, 0.1352924163128814},   {5.0, 1.083444281360744e-4},
        {-1.0187929716, 0.5356566560},  {-2.3381074105, 0.0},        {-10.0, 0.04024123849},
        {-7.9, 0.04170188362},          {-8.1, -0.1429081471},       {8.1, 3.522436032e-8},
    };
    for (const auto& row : table)
        EXPECT_NEAR(Airy(row.z), row.ai, 1e-5 * std::max(1.0, std::abs(row.ai)) + 1e-12) << row.z;
}

TEST(RainbowModel, RainbowRaysLieAtTheirKnownAngles)
{
    const double n = WaterRefractiveIndex(589.3);
    EXPECT_NEAR(n, 1.3330, 1e-3);
    EXPECT_GT(WaterRefractiveIndex(400.0), WaterRefractiveIndex(700.0));
    const RainbowRay primary = FindRainbowRay(1, n), secondary = FindRainbowRay(2, n);
    // 42 and 51 degrees from the antisolar point.
    EXPECT_NEAR(Degrees(primary.angle), 137.9, 0.15);
    EXPECT_NEAR(Degrees(secondary.angle), 129.1, 0.15);
    // The primary's light lies inside it (larger angles), the secondary's outside.
    EXPECT_GT(primary.curvature, 0.0);
    EXPECT_LT(secondary.curvature, 0.0);
    EXPECT_GT(primary.transmission, secondary.transmission);
    EXPECT_GT(secondary.transmission, 0.0);
    // Red leaves at the smaller scattering angle: the outer edge of the primary bow.
    EXPECT_LT(FindRainbowRay(1, WaterRefractiveIndex(650.0)).angle, FindRainbowRay(1, WaterRefractiveIndex(450.0)).angle);
}

// Away from the bow on its lit side, Airy's intensity averaged over its fringes is the two rays of
// geometric optics; on the dark side it dies away.
TEST(RainbowModel, AiryTheoryJoinsGeometricOpticsAwayFromTheBow)
{
    const double radiusUm = 1000.0, wavelengthNm = 550.0;
    const double n = WaterRefractiveIndex(wavelengthNm);
    const RainbowRay bow = FindRainbowRay(1, n);
    for (double offsetDegrees : {1.0, 3.0})
    {
        const double centre = bow.angle + offsetDegrees * kPi / 180.0;
        const double half = 0.2 * kPi / 180.0;
        const int samples = 4000;
        double airy = 0.0;
        for (int s = 0; s < samples; ++s)
            airy += PrimaryOnly(radiusUm, wavelengthNm, centre - half + 2.0 * half * (s + 0.5) / samples) / samples;
        EXPECT_NEAR(airy / GeometricPrimary(radiusUm * 1e-6, n, centre), 1.0, 0.1) << offsetDegrees << " degrees";
    }
    const double dark = PrimaryOnly(radiusUm, wavelengthNm, bow.angle - 1.5 * kPi / 180.0);
    EXPECT_LT(dark, 1e-6 * GeometricPrimary(radiusUm * 1e-6, n, bow.angle + 3.0 * kPi / 180.0));
    // The bow is brightest inside the rainbow ray, at the first maximum of Ai^2 (z = -1.0188): an angle
    // of 1.0188 (curvature / 2)^(1/3) x^(-2/3) from it.
    double best = 0.0, bestAngle = 0.0;
    for (int s = 0; s < 2000; ++s)
    {
        const double theta = bow.angle - 0.2 * kPi / 180.0 + 0.6 * kPi / 180.0 * s / 2000.0;
        const double I = PrimaryOnly(radiusUm, wavelengthNm, theta);
        if (I > best)
        {
            best = I;
            bestAngle = theta;
        }
    }
    const double x = 2.0 * kPi * radiusUm / (wavelengthNm / 1000.0);
    const double expected = 1.0188 * std::cbrt(bow.curvature / 2.0) * std::pow(x, -2.0 / 3.0);
    EXPECT_NEAR((bestAngle - bow.angle) / expected, 1.0, 0.02);
}

TEST(RainbowModel, DiffractionHasItsForwardPeakAndFirstDarkRing)
{
    const double radiusUm = 10.0, wavelengthNm = 550.0;
    const double k = 2.0 * kPi / (wavelengthNm * 1e-9), a = radiusUm * 1e-6;
    EXPECT_NEAR(DiffractedIntensity(radiusUm, wavelengthNm, 0.0) / std::pow(k * a * a / 2.0, 2.0), 1.0, 1e-9);
    // The first zero of J1 is at k a sin(theta) = 3.8317.
    const double ring = std::asin(3.8317 / (k * a));
    EXPECT_LT(DiffractedIntensity(radiusUm, wavelengthNm, ring), 1e-6 * DiffractedIntensity(radiusUm, wavelengthNm, 0.0));
    EXPECT_GT(DiffractedIntensity(radiusUm, wavelengthNm, 1.3 * ring),
              DiffractedIntensity(radiusUm, wavelengthNm, ring) * 1000.0);
}

TEST(RainbowModel, ColoursAreRelativeToSunlight)
{
    const Colour white = SpectrumColour([](double) { return 2.0; });
    EXPECT_NEAR(white.r, 2.0, 1e-9);
    EXPECT_NEAR(white.g, 2.0, 1e-9);
    EXPECT_NEAR(white.b, 2.0, 1e-9);
    const Colour red = SpectrumColour([](double l) { return l > 620.0 ? 1.0 : 0.0; });
    EXPECT_GT(red.r, 5.0 * std::max(red.g, red.b));
    const Colour blue = SpectrumColour([](double l) { return l < 470.0 ? 1.0 : 0.0; });
    EXPECT_GT(blue.b, 5.0 * std::max(blue.r, blue.g));
}

// Raindrops make a vivid primary bow with red outside; cloud droplets an almost white fogbow.
TEST(RainbowTextures, RowsShowVividRainbowsForRainAndPaleOnesForCloud)
{
    const TextureLayout layout = GetTextureLayout(Texture::SCATTER);
    const int rainRow = 56, cloudRow = 0;
    EXPECT_NEAR(layout.RadiusOfRow(rainRow), 1000.0, 20.0);
    EXPECT_EQ(layout.RadiusOfRow(cloudRow), 4.0);
    auto brightest = [&](const std::vector<uint8_t>& row, int channel, int from, int to) {
        int best = from;
        for (int c = from; c < to; ++c)
            if (row[size_t(4 * c + channel)] > row[size_t(4 * best + channel)])
                best = c;
        return best;
    };
    auto columnOf = [&](double degrees) {
        return int((degrees - layout.angleMinDegrees) / (layout.angleMaxDegrees - layout.angleMinDegrees) *
                   layout.width);
    };
    const std::vector<uint8_t> rain = MakeTextureRow(Texture::SCATTER, rainRow);
    const int from = columnOf(134.0), to = columnOf(142.0);
    const int redPeak = brightest(rain, 0, from, to), bluePeak = brightest(rain, 2, from, to);
    EXPECT_LT(redPeak, bluePeak);
    EXPECT_NEAR(redPeak, columnOf(137.9), 4);
    // Alexander's dark band between the bows is darker than inside the primary.
    const int band = columnOf(133.0), inside = columnOf(150.0);
    EXPECT_LT(rain[size_t(4 * band + 1)], rain[size_t(4 * inside + 1)]);

    const std::vector<uint8_t> cloud = MakeTextureRow(Texture::SCATTER, cloudRow);
    const int cloudPeak = brightest(cloud, 1, columnOf(125.0), columnOf(170.0));
    EXPECT_LT(Saturation(&cloud[size_t(4 * cloudPeak)]), 0.5 * Saturation(&rain[size_t(4 * redPeak)]));
}

// The committed files are what the model makes (the tool regenerates them: rainbow_textures textures).
TEST(RainbowTextures, CommittedFilesMatchTheModel)
{
    for (Texture t : {Texture::SCATTER, Texture::DIFFRACTION})
    {
        const std::string path = std::string(ORVEL_SOURCE_ROOT) + "/textures/" + GetTextureFileName(t);
        orvel::crossplatform::ImageData image;
        ASSERT_TRUE(orvel::crossplatform::LoadImageFile(path, image)) << path;
        const TextureLayout layout = GetTextureLayout(t);
        ASSERT_EQ(image.width, layout.width);
        ASSERT_EQ(image.length, layout.height);
        ASSERT_EQ(image.format, orvel::crossplatform::RGBA_8_UNORM);
        for (int row : {0, layout.height / 2, layout.height - 1})
        {
            const std::vector<uint8_t> made = MakeTextureRow(t, row);
            int worst = 0;
            for (size_t i = 0; i < made.size(); ++i)
                worst = std::max(worst, std::abs(int(made[i]) - int(image.texels[size_t(row) * made.size() + i])));
            EXPECT_LE(worst, 1) << GetTextureFileName(t) << " row " << row;
        }
    }
}
