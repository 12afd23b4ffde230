// The fogbow of cloud droplets takes its light from the droplets' backscatter rather than adding to it: the
// cloud march adds the fogbow's brightness less its mean over the backscatter (120 to 180 degrees, weighted
// by solid angle), CLOUD_FOGBOW_MEAN in shaders/clouds/droplet_phase.glsl. That constant is the mean of the
// shipped texture's row of cloud droplets (textures/rainbow_scatter.png, read as the shader reads it:
// bilinear, colour = texel^2.2): the test derives it again and holds the shader's value to it.
#include "platform/crossplatform/imagefile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace
{
// The shader's constants (droplet_phase.glsl): the row of a droplet radius between 4 um and 2 mm on a
// logarithmic scale, the cloud droplets' 10 um.
constexpr double kDropletUm = 10.0, kRadiusMin = 4.0, kRadiusMax = 2000.0;

double FogbowMeanLuminance(const orvel::crossplatform::ImageData& image)
{
    const int w = image.width, h = image.length;
    auto texel = [&](int x, int y, int c)
    {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return image.texels[(size_t(y) * w + x) * 4 + c] / 255.0;
    };
    const double v = std::log(kDropletUm / kRadiusMin) / std::log(kRadiusMax / kRadiusMin);
    const double gy = v * (h - 1);
    const int y0 = int(std::floor(gy));
    const double fy = gy - y0;
    double sum = 0.0, weights = 0.0;
    const int n = 3000;
    for (int i = 0; i < n; ++i)
    {
        const double angle = 120.0 + 60.0 * (i + 0.5) / n;
        const double gx = (angle - 120.0) / 60.0 * w - 0.5;
        const int x0 = int(std::floor(gx));
        const double fx = gx - x0;
        double colour[3];
        for (int c = 0; c < 3; ++c)
        {
            const double a = (1.0 - fx) * texel(x0, y0, c) + fx * texel(x0 + 1, y0, c);
            const double b = (1.0 - fx) * texel(x0, y0 + 1, c) + fx * texel(x0 + 1, y0 + 1, c);
            colour[c] = std::pow((1.0 - fy) * a + fy * b, 2.2);
        }
        const double luminance = 0.2126 * colour[0] + 0.7152 * colour[1] + 0.0722 * colour[2];
        const double weight = std::sin(angle * M_PI / 180.0);
        sum += luminance * weight;
        weights += weight;
    }
    return sum / weights;
}
} // namespace

TEST(FogbowEnergy, TheShadersMeanIsTheTexturesMean)
{
    orvel::crossplatform::ImageData image;
    ASSERT_TRUE(orvel::crossplatform::LoadImageFile(
        std::string(ORVEL_SOURCE_ROOT) + "/textures/rainbow_scatter.png", image));
    ASSERT_EQ(image.format, orvel::crossplatform::RGBA_8_UNORM);
    const double mean = FogbowMeanLuminance(image);
    std::printf("the fogbow's mean over 120 to 180 degrees: %.5f\n", mean);

    std::ifstream in(std::string(ORVEL_SOURCE_ROOT) + "/shaders/clouds/droplet_phase.glsl");
    std::stringstream source;
    source << in.rdbuf();
    std::smatch m;
    const std::string text = source.str();
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(const float CLOUD_FOGBOW_MEAN = ([0-9.eE+-]+);)")));
    EXPECT_NEAR(std::stod(m[1]), mean, 0.005 * mean);
    // The ring stands out of its mean: the brightest angle is well above it.
    EXPECT_GT(mean, 0.0);
    EXPECT_LT(mean, 0.8);
}
