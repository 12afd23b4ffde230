// The double-precision atmosphere against closed forms that hold where paths are radial, and the
// properties of its multiple-scattering term. The GPU tables are checked against this model in
// test_gl_sky.cpp.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/sky/atmosphere.h"

using namespace orvel::sky;

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Optical depth of the ozone tent between altitudes a and b (km), per unit absorption per km, exactly.
double OzoneTentIntegralKm(double a, double b)
{
    auto primitive = [](double h) {
        // Integral of the tent from 0 to h: a ramp 10..25 then 25..40.
        if (h <= 10.0)
            return 0.0;
        if (h <= 25.0)
            return 0.5 * (h - 10.0) * (h - 10.0) / 15.0;
        if (h <= 40.0)
            return 7.5 + 7.5 - 0.5 * (40.0 - h) * (40.0 - h) / 15.0;
        return 15.0;
    };
    return primitive(b) - primitive(a);
}

// exp(-sum sigma_i H_i (e^(-h/H_i) - e^(-100/H_i)) - ozone), straight up from h km (top 100 km up).
Rgb ClosedFormZenithTransmittance(const AtmosphereParameters& p, double h)
{
    const double top = p.topRadiusKm - p.groundRadiusKm;
    const double hazeFactor = 1.0 + 9.0 * p.haze;
    auto layer = [&](double sigmaPerKm, double H) { return sigmaPerKm * H * (std::exp(-h / H) - std::exp(-top / H)); };
    Rgb depth;
    const double ozone = OzoneTentIntegralKm(h, top);
    for (int c = 0; c < 3; ++c)
    {
        const double d = layer(p.rayleighScattering[c] * 1000.0, p.rayleighScaleHeightKm) +
                         layer(p.mieExtinction * 1000.0 * hazeFactor, p.mieScaleHeightKm) +
                         p.ozoneAbsorption[c] * 1000.0 * ozone;
        (c == 0 ? depth.r : c == 1 ? depth.g : depth.b) = d;
    }
    return Exp(depth * -1.0);
}

void ExpectRelative(const Rgb& actual, const Rgb& expected, double tolerance, const char* what)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(actual[c], expected[c], tolerance * std::abs(expected[c])) << what << ", channel " << c;
}
} // namespace

TEST(Atmosphere, StraightUpTransmittanceMatchesTheClosedForm)
{
    for (double haze : {0.0, 0.5})
    {
        AtmosphereParameters p;
        p.haze = haze;
        Atmosphere a(p);
        a.BuildTables();
        for (double h : {0.0, 2.0, 10.0, 50.0})
        {
            SCOPED_TRACE(testing::Message() << "haze " << haze << ", altitude " << h << " km");
            const Rgb expected = ClosedFormZenithTransmittance(p, h);
            ExpectRelative(a.TransmittanceToTop(a.GroundRadius() + h, 1.0), expected, 1e-4, "integrated");
            ExpectRelative(a.SunTransmittanceFromTable(a.GroundRadius() + h, 1.0), expected, 0.005, "table");
        }
    }
}

TEST(Atmosphere, OneKilometreAlongTheGroundLosesTheSeaLevelExtinction)
{
    Atmosphere a;
    const double view[3] = {1.0, 0.0, 0.0}, sun[3] = {0.0, 0.0, 1.0};
    const PathIntegral p = a.IntegratePath(0.0, view, sun, 1.0, 64);
    EXPECT_NEAR(p.transmittance.r, 0.9898, 0.0001);
    EXPECT_NEAR(p.transmittance.b, 0.9632, 0.0001);
    const Rgb sigma = a.Extinction(0.0);
    ExpectRelative(p.transmittance, Exp(sigma * -1.0), 1e-4, "1 km");
}

// With multiple scattering off and the sun at the zenith, the zenith sky seen from the ground is
// T_total * sum_i beta_i P_i(0) H_i (1 - e^(-100 km / H_i)): every point's sun and view paths together
// cross the whole atmosphere once.
TEST(Atmosphere, ZenithRadianceUnderAZenithSunMatchesTheClosedForm)
{
    AtmosphereParameters p;
    p.multipleScattering = false;
    Atmosphere a(p);
    const double up[3] = {0.0, 0.0, 1.0};
    const PathIntegral path = a.IntegratePath(0.0, up, up, 1e9, 400);
    const Rgb total = ClosedFormZenithTransmittance(p, 0.0);
    const double top = p.topRadiusKm - p.groundRadiusKm;
    const double pr = Atmosphere::RayleighPhase(1.0), pm = Atmosphere::CornetteShanksPhase(1.0, p.miePhaseG);
    Rgb expected;
    for (int c = 0; c < 3; ++c)
    {
        const double v = p.rayleighScattering[c] * 1000.0 * pr * p.rayleighScaleHeightKm *
                             (1.0 - std::exp(-top / p.rayleighScaleHeightKm)) +
                         p.mieScattering * 1000.0 * pm * p.mieScaleHeightKm * (1.0 - std::exp(-top / p.mieScaleHeightKm));
        (c == 0 ? expected.r : c == 1 ? expected.g : expected.b) = v * total[c];
    }
    ExpectRelative(path.inscatter, expected, 0.005, "zenith radiance");
}

TEST(Atmosphere, PhaseFunctionsIntegrateToOne)
{
    for (double g : {0.0, 0.5, 0.8})
    {
        double sumR = 0.0, sumM = 0.0;
        const int n = 20000;
        for (int i = 0; i < n; ++i)
        {
            const double nu = -1.0 + (i + 0.5) * 2.0 / n;
            sumR += Atmosphere::RayleighPhase(nu) * 2.0 * kPi * 2.0 / n;
            sumM += Atmosphere::CornetteShanksPhase(nu, g) * 2.0 * kPi * 2.0 / n;
        }
        EXPECT_NEAR(sumR, 1.0, 1e-6);
        EXPECT_NEAR(sumM, 1.0, 2e-3) << "g " << g;
    }
}

TEST(Atmosphere, MultipleScatteringTransferStaysBelowOneAndAddsLight)
{
    for (double haze : {0.0, 1.0})
    {
        AtmosphereParameters p;
        p.haze = haze;
        Atmosphere a(p);
        a.BuildTables(32, 16);
        const int n = AtmosphereTableSizes::kMultipleScatteringSize;
        for (int y = 0; y < n; y += 3)
            for (int x = 0; x < n; x += 3)
            {
                const double r = a.GroundRadius() + (a.TopRadius() - a.GroundRadius()) * y / (n - 1);
                const double muS = -1.0 + 2.0 * x / (n - 1);
                const MultipleScattering ms = a.ComputeMultipleScattering(std::min(r, a.TopRadius() - 1e-6), muS, 32, 16);
                for (int c = 0; c < 3; ++c)
                {
                    EXPECT_GE(ms.transfer[c], 0.0);
                    EXPECT_LT(ms.transfer[c], 1.0);
                    EXPECT_GE(ms.secondOrder[c], 0.0);
                }
            }
        // A sunlit low sky gains from multiple scattering.
        const double view[3] = {0.0, 0.9, 0.1}, sun[3] = {0.0, 0.5, std::sqrt(0.75)};
        const PathIntegral withMs = a.IntegratePath(0.0, view, sun, 1e9, 64);
        EXPECT_GT(withMs.multiple.b, 0.0);
        AtmosphereParameters off = p;
        off.multipleScattering = false;
        Atmosphere b(off);
        b.BuildTables(32, 16);
        const PathIntegral single = b.IntegratePath(0.0, view, sun, 1e9, 64);
        for (int c = 0; c < 3; ++c)
            EXPECT_GT(withMs.inscatter[c], single.inscatter[c]);
    }
}

TEST(Atmosphere, TheEarthShadowDarkensTheLowSkyOppositeASunJustBelowTheHorizon)
{
    const double e = -2.0 * kPi / 180.0;
    const double sun[3] = {0.0, std::cos(e), std::sin(e)};
    const double low = 3.0 * kPi / 180.0;
    const double away[3] = {0.0, -std::cos(low), std::sin(low)};
    AtmosphereParameters p;
    Atmosphere shadowed(p);
    shadowed.BuildTables(32, 16);
    p.earthShadow = false;
    Atmosphere lit(p);
    lit.BuildTables(32, 16);
    const PathIntegral a = shadowed.IntegratePath(0.0, away, sun, 1e9, 128);
    const PathIntegral b = lit.IntegratePath(0.0, away, sun, 1e9, 128);
    // Red and green come mostly from sunlight scattered once, which the shadow removes; blue there is
    // mostly multiple scattering, which it barely changes.
    EXPECT_LT(a.inscatter.r, 0.8 * b.inscatter.r);
    EXPECT_LT(a.inscatter.g, 0.8 * b.inscatter.g);
    EXPECT_LE(a.inscatter.b, b.inscatter.b * (1.0 + 1e-9));
}

TEST(Atmosphere, MoonIrradianceFollowsItsPhase)
{
    EXPECT_NEAR(MoonIrradianceFactor(0.0), kMoonAlbedo * kMoonRadiusOverDistance * kMoonRadiusOverDistance * 2.0 / 3.0,
                1e-15);
    EXPECT_NEAR(MoonIrradianceFactor(kPi), 0.0, 1e-15);
    EXPECT_GT(MoonIrradianceFactor(0.5), MoonIrradianceFactor(1.5));
}

TEST(Atmosphere, ParametersCompareAndChecksumByValue)
{
    AtmosphereParameters a, b;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.Checksum(), b.Checksum());
    b.haze = 0.25;
    EXPECT_NE(a, b);
    EXPECT_NE(a.Checksum(), b.Checksum());
    b = a;
    b.earthShadow = false;
    EXPECT_NE(a.Checksum(), b.Checksum());
}
