// The Monte Carlo reference of a lit slab of cloud (slabmontecarlo.h) checked on its own: with single
// scattering only it matches the closed form, and with all orders it gives the radiances that an
// independent solution gave for a slab of albedo 0.98 under the phase function 0.8 HG(0.87) + 0.2 HG(-0.3),
// the sun 60 degrees up.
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
