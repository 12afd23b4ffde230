// The Monte Carlo reference of a lit slab of cloud (slabmontecarlo.h) checked on its own: with single
// scattering only it matches the closed form, and with all orders it gives the radiances that an
// independent solution gave for a slab of albedo 0.98 under the phase function 0.8 HG(0.87) + 0.2 HG(-0.3),
// the sun 60 degrees up.
#include "cubemontecarlo.h"
#include "slabmontecarlo.h"

#include <gtest/gtest.h>

using orvel::test::SlabMonteCarlo;
using orvel::test::SlabScattering;
using orvel::test::SlabSingleScattering;

namespace
{
const double kSixtyDegrees = M_PI / 3.0;
}

TEST(SlabMonteCarlo, SingleScatteringMatchesTheClosedForm)
{
    SlabScattering s;
    s.albedo = 0.9;
    s.forward = 0.8;
    s.backShare = 0.1;
    s.maxOrder = 1;
    for (double thickness : {0.1, 1.0, 4.0})
        for (double elevation : {kSixtyDegrees, 0.3})
        {
            SCOPED_TRACE(testing::Message() << "thickness " << thickness << ", elevation " << elevation);
            const auto mc = SlabMonteCarlo(s, thickness, elevation, 200000, 3);
            const auto exact = SlabSingleScattering(s, thickness, elevation);
            EXPECT_NEAR(mc.below, exact.below, 0.01 * exact.below);
            EXPECT_NEAR(mc.above, exact.above, 0.01 * exact.above);
        }
}

// A detector along any direction: straight up and down it gives what the two fixed detectors give; slanted,
// with single scattering only, the closed form integral along its ray (the sun towards -x, views towards and
// away from it and across).
TEST(SlabMonteCarlo, SlantedDetectorsMatchTheClosedForm)
{
    SlabScattering s;
    s.albedo = 0.9;
    s.forward = 0.8;
    s.backShare = 0.1;
    s.maxOrder = 1;
    const double elevation = 0.5, mu0 = std::sin(elevation), thickness = 1.5;
    const double sunTravel[3] = {-std::cos(elevation), 0.0, -mu0};
    std::vector<orvel::test::SlabView> views = {{0.0, 0.0, 1.0}, {0.0, 0.0, -1.0}};
    for (double a : {0.3, 0.9})
        for (double sign : {1.0, -1.0})
        {
            views.push_back({sign * std::sin(a), 0.0, std::cos(a)});
            views.push_back({0.0, sign * std::sin(a), -std::cos(a)});
        }
    const auto mc = SlabMonteCarlo(s, thickness, elevation, 200000, 7, views);
    ASSERT_EQ(mc.views.size(), views.size());
    EXPECT_NEAR(mc.views[0], mc.below, 1e-12);
    EXPECT_NEAR(mc.views[1], mc.above, 1e-12);
    for (size_t v = 0; v < views.size(); ++v)
    {
        const auto& w = views[v];
        const double muv = std::fabs(w.z);
        // The light goes towards the detector along -view.
        const double phase = s.Phase(-(sunTravel[0] * w.x + sunTravel[1] * w.y + sunTravel[2] * w.z));
        // Along the ray the depth below the top t runs over [0, T]; the path length is dt / muv.
        double integral = 0.0;
        const int n = 20000;
        for (int i = 0; i < n; ++i)
        {
            const double t = (i + 0.5) * thickness / n;
            const double out = w.z > 0.0 ? (thickness - t) / muv : t / muv;
            integral += std::exp(-t / mu0) * std::exp(-out) * thickness / n / muv;
        }
        const double exact = s.albedo * phase * integral;
        SCOPED_TRACE(testing::Message() << "view " << w.x << ", " << w.y << ", " << w.z);
        EXPECT_NEAR(mc.views[v], exact, 0.015 * exact);
    }
}

TEST(SlabMonteCarlo, AllOrdersMatchAnIndependentSolution)
{
    SlabScattering s;
    s.albedo = 0.98;
    s.forward = 0.87;
    s.back = -0.3;
    s.backShare = 0.2;
    const struct
    {
        double thickness, below, above;
    } cases[] = {{0.25, 0.0298, 0.0089}, {1.0, 0.0947, 0.0336}, {4.0, 0.1414, 0.1001}, {16.0, 0.0268, 0.1479}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.thickness);
        const auto mc = SlabMonteCarlo(s, c.thickness, kSixtyDegrees, 100000, 5);
        EXPECT_NEAR(mc.below, c.below, 0.04 * c.below);
        EXPECT_NEAR(mc.above, c.above, 0.04 * c.above);
    }
}

// The box's Monte Carlo with single scattering only against a quadrature of the same over its volume, for
// cameras on every side, the sun low and high, for a cube and for a flat box (whose lit faces differ in area,
// so that a wrong share of the paths per face shows).
TEST(CubeMonteCarlo, SingleScatteringMatchesTheVolumeIntegral)
{
    SlabScattering s;
    s.albedo = 0.9;
    s.forward = 0.8;
    s.backShare = 0.1;
    const std::vector<orvel::test::Point3> cameras = {{3.0, 0.5, 0.5}, {-2.0, 0.5, 0.5}, {0.5, 2.5, 0.5}, {0.5, 0.5, -2.0}, {0.5, 0.5, 3.0}};
    const orvel::test::Point3 boxes[] = {{1.0, 1.0, 1.0}, {1.2, 0.8, 0.3}};
    for (const orvel::test::Point3& box : boxes)
        for (double elevation : {0.2, 1.0})
        {
            const orvel::test::Point3 sun{std::cos(elevation), 0.0, std::sin(elevation)};
            const auto mc = orvel::test::BoxMonteCarlo(s, box, 2.0, sun, cameras, 200000, 3, 1);
            const auto exact = orvel::test::BoxSingleScattering(s, box, 2.0, sun, cameras, 48);
            for (size_t c = 0; c < cameras.size(); ++c)
            {
                SCOPED_TRACE(testing::Message() << "box " << box[0] << " x " << box[1] << " x " << box[2] << ", elevation "
                                                << elevation << ", camera " << c);
                EXPECT_NEAR(mc[c], exact[c], 0.02 * exact[c]);
            }
        }
}
