// The cloud march's table of multiply-scattered light (clouds/render/cloudscatteringtable.h, made by
// tools/scatteringtable): the radiance that leaves a slab, integrated from the shipped table the way the
// march integrates it (single scattering exact, the rest from the table, at exact depths), against the
// independent slab Monte Carlo of the cloud render tests; the shipped table against a cut-down rerun of its
// generator; and files that are damaged, truncated or of another layout refused with a reason.
#include "clouds/render/cloudscatteringtable.h"
#include "tests/clouds/render/slabmontecarlo.h"
#include "tools/scatteringtable/scatteringtablegenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using orvel::clouds::CloudScatteringTable;

namespace
{
constexpr double kPi = 3.14159265358979323846;

const CloudScatteringTable& Shipped()
{
    static const CloudScatteringTable table = [] {
        CloudScatteringTable t;
        std::string error;
        const std::string path = std::string(ORVEL_SOURCE_ROOT) + "/textures/" + orvel::clouds::kCloudScatteringTableFile;
        EXPECT_TRUE(orvel::clouds::LoadCloudScatteringTable(path, t, &error)) << error;
        return t;
    }();
    return table;
}

orvel::test::SlabScattering Droplets()
{
    orvel::test::SlabScattering s;
    s.albedo = CloudScatteringTable::kAlbedo;
    s.forward = CloudScatteringTable::kAsymmetry;
    s.back = CloudScatteringTable::kBackAsymmetry;
    s.backShare = CloudScatteringTable::kBackShare;
    return s;
}

// The radiance a detector looking along `view` (unit, from the detector into the slab; z > 0 up from below)
// sees of a slab of thickness T lit by a beam of unit irradiance across it travelling towards -x and down at
// cosine mu0 (as in slabmontecarlo.h), and of the sky's light when `sky` (per unit irradiance on the top):
// the source integrated along the view through the slab at exact depths.
double TableRadiance(const CloudScatteringTable& table, double T, double mu0, const orvel::test::SlabView& view, bool sky)
{
    const orvel::test::SlabScattering droplets = Droplets();
    const double across = std::sqrt(1.0 - mu0 * mu0);
    // The light goes towards the detector along -view: its cosine with the upward vertical, its azimuth from
    // the beam's (the beam goes towards -x), its scattering cosine from the beam.
    const double mu = -view.z;
    const double horizontal = std::sqrt(view.x * view.x + view.y * view.y);
    const double cosAzimuth = horizontal > 1e-9 ? view.x / horizontal : 1.0;
    const double scattering = across * view.x + mu0 * view.z;
    const int steps = 4000;
    double sum = 0.0;
    for (int i = 0; i < steps; ++i)
    {
        // Midpoints, denser near the faces.
        const double u = (i + 0.5) / steps, t = T * (0.5 - 0.5 * std::cos(kPi * u));
        const double dt = T * 0.5 * kPi * std::sin(kPi * u) / steps;
        const CloudScatteringTable::Source s = table.Sample(t, T, mu0, mu, cosAzimuth);
        const double source =
            sky ? s.sky
                : std::max(s.sun + CloudScatteringTable::SpikePhase(scattering) * CloudScatteringTable::SpikeLight(t, mu0), 0.0) +
                      droplets.Phase(scattering) * std::exp(-t / mu0);
        const double out = view.z > 0.0 ? (T - t) / view.z : t / -view.z;
        sum += droplets.albedo * source * std::exp(-out) * dt / std::fabs(view.z);
    }
    return sum;
}
} // namespace

// Sunlit slabs: the radiance straight up from below, straight down from above and along slanted views
// towards, away from and across the sun, from the table against the Monte Carlo, for suns 10 to 85 degrees
// and thicknesses 0.5 to 16. Prints the table of relative errors.
TEST(CloudScatteringTable, SlabRadianceFollowsTheMonteCarlo)
{
    const CloudScatteringTable& table = Shipped();
    ASSERT_FALSE(table.texels.empty());
    const double s45 = std::sqrt(0.5);
    struct View
    {
        const char* name;
        orvel::test::SlabView v;
    };
    // The sun lies towards +x (its beam goes towards -x).
    const View views[] = {{"up", {0.0, 0.0, 1.0}},
                          {"down", {0.0, 0.0, -1.0}},
                          {"up towards the sun", {s45, 0.0, s45}},
                          {"up away from the sun", {-s45, 0.0, s45}},
                          {"down across", {0.0, s45, -s45}},
                          {"down towards the sun", {0.8, 0.0, -0.6}},
                          {"down away from the sun", {-0.8, 0.0, -0.6}}};
    std::vector<orvel::test::SlabView> detectors;
    for (const View& v : views)
        detectors.push_back(v.v);
    std::printf("| sun | tau |");
    for (const View& v : views)
        std::printf(" %s |", v.name);
    std::printf("\n");
    double worst = 0.0;
    for (double sun : {10.0, 30.0, 60.0, 85.0})
        for (double tau : {0.5, 2.0, 8.0, 16.0})
        {
            const double mu0 = std::sin(sun * kPi / 180.0);
            const orvel::test::SlabRadiance mc = orvel::test::SlabMonteCarlo(Droplets(), tau, sun * kPi / 180.0, 100000,
                                                                             7, detectors);
            std::string row;
            for (size_t i = 0; i < std::size(views); ++i)
            {
                SCOPED_TRACE(testing::Message() << "sun " << sun << ", tau " << tau << ", view " << views[i].name);
                const double r = TableRadiance(table, tau, mu0, views[i].v, false);
                const double error = r / mc.views[i] - 1.0;
                char cell[32];
                std::snprintf(cell, sizeof(cell), " %+.1f%% |", 100.0 * error);
                row += cell;
                // Vertical views need only the azimuth's mean; slanted ones through thin slabs, where the
                // light scattered twice still keeps much of the phase function's peak, lose some of its
                // shape to the table's three Fourier terms (most where the view looks away from the sun).
                const bool vertical = std::fabs(views[i].v.z) > 0.99;
                EXPECT_LT(std::fabs(error), vertical ? 0.06 : 0.3) << "table " << r << ", Monte Carlo " << mc.views[i];
                worst = std::max(worst, std::fabs(error));
            }
            std::printf("| %g | %g |%s\n", sun, tau, row.c_str());
        }
    std::printf("largest error %.1f%%\n", 100.0 * worst);
}

// The sky's light (isotropic radiance through the top, irradiance 1): straight up from below and down from
// above, against the Monte Carlo's beams over the sky (Gauss-Legendre over the beam's cosine; a beam of
// unit irradiance across it at cosine mu stands for 2 dmu of the sky).
TEST(CloudScatteringTable, SkyLightFollowsTheMonteCarlo)
{
    const CloudScatteringTable& table = Shipped();
    ASSERT_FALSE(table.texels.empty());
    const double nodes[] = {0.0198550718, 0.1016667613, 0.2372337950, 0.4082826788,
                            0.5917173212, 0.7627662050, 0.8983332387, 0.9801449282};
    const double weights[] = {0.0506142681, 0.1111905172, 0.1568533229, 0.1813418917,
                              0.1813418917, 0.1568533229, 0.1111905172, 0.0506142681};
    const std::vector<orvel::test::SlabView> detectors = {{0.0, 0.0, 1.0}, {0.0, 0.0, -1.0}};
    for (double tau : {0.5, 2.0, 8.0, 16.0})
    {
        double below = 0.0, above = 0.0;
        for (size_t i = 0; i < std::size(nodes); ++i)
        {
            const orvel::test::SlabRadiance mc =
                orvel::test::SlabMonteCarlo(Droplets(), tau, std::asin(nodes[i]), 40000, 11 + i, detectors);
            below += 2.0 * weights[i] * mc.views[0];
            above += 2.0 * weights[i] * mc.views[1];
        }
        const double tableBelow = TableRadiance(Shipped(), tau, 1.0, detectors[0], true);
        const double tableAbove = TableRadiance(Shipped(), tau, 1.0, detectors[1], true);
        std::printf("sky light, tau %g: below %.4f (Monte Carlo %.4f), above %.4f (Monte Carlo %.4f)\n", tau, tableBelow,
                    below, tableAbove, above);
        EXPECT_NEAR(tableBelow, below, 0.15 * below) << "tau " << tau;
        EXPECT_NEAR(tableAbove, above, 0.05 * above) << "tau " << tau;
    }
}

// The shipped table is what its generator makes: slabs of several thicknesses and suns rerun with a
// seventh of the collisions (and at most 400000 photons) and another seed agree with the shipped cells within the noise (the mean
// over depth of each view's source, and every cell away from the faces that carries light).
TEST(CloudScatteringTable, ShippedTableMatchesARerunOfItsGenerator)
{
    const CloudScatteringTable& table = Shipped();
    ASSERT_FALSE(table.texels.empty());
    orvel::scatteringtable::GeneratorSettings settings;
    settings.collisionsPerRun = 3000000;
    settings.maxPhotonsPerRun = 400000;
    settings.seed = 99;
    struct Cell
    {
        int thickness, sun;
    };
    for (const Cell c : {Cell{4, 3}, Cell{10, 10}, Cell{16, 17}, Cell{19, 5}})
    {
        SCOPED_TRACE(testing::Message() << "thickness " << CloudScatteringTable::ThicknessAt(c.thickness) << ", sun cosine "
                                        << CloudScatteringTable::SunCosineAt(c.sun));
        const std::vector<double> rerun = orvel::scatteringtable::SunRun(c.thickness, c.sun, settings);
        double largest = 0.0;
        for (double v : rerun)
            largest = std::max(largest, std::fabs(v));
        for (int j = 0; j < CloudScatteringTable::kViewNodes; ++j)
        {
            double meanShipped = 0.0, meanRerun = 0.0;
            for (int d = 0; d < CloudScatteringTable::kDepthNodes; ++d)
            {
                const double shipped = table.At(d, c.thickness, c.sun, j)[0];
                const double again = rerun[(size_t(j) * CloudScatteringTable::kDepthNodes + d) * 3];
                meanShipped += shipped / CloudScatteringTable::kDepthNodes;
                meanRerun += again / CloudScatteringTable::kDepthNodes;
                // The two nodes nearest each face have bins too thin for the rerun's few collisions, and single
                // cells near the beam's direction carry the rerun's noise of the phase function's peak.
                const bool inner = d >= 2 && d < CloudScatteringTable::kDepthNodes - 2;
                if (inner && again > 0.1 * largest)
                    EXPECT_NEAR(shipped, again, 0.4 * again) << "view node " << j << ", depth node " << d;
            }
            EXPECT_NEAR(meanShipped, meanRerun, 0.08 * meanRerun + 1e-4 * largest) << "view node " << j;
        }
    }
}

// A file that is not a whole table of this layout is refused with a reason and leaves the table as it was.
TEST(CloudScatteringTable, DamagedFilesAreRefusedWithAReason)
{
    CloudScatteringTable small;
    small.texels.assign(CloudScatteringTable::TexelCount() * CloudScatteringTable::kChannels, 0.25f);
    const std::vector<uint8_t> good = orvel::clouds::EncodeCloudScatteringTable(small);
    {
        CloudScatteringTable back;
        std::string error;
        ASSERT_TRUE(orvel::clouds::DecodeCloudScatteringTable(good.data(), good.size(), back, &error)) << error;
        EXPECT_EQ(back.texels, small.texels);
    }
    struct Damage
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    std::vector<uint8_t> flipped = good, version = good, axes = good, droplets = good, overlong = good, notFinite = good;
    flipped[good.size() / 2] ^= 0x10;
    version[8] = 7;
    axes[12] = 23;                  // depth nodes
    droplets[8 + 7 * 4 + 4 * 4] ^= 1; // the asymmetry
    overlong.push_back(0);
    // A half infinity in the data, with the checksum made to match.
    {
        const size_t header = good.size() - CloudScatteringTable::TexelCount() * CloudScatteringTable::kChannels * 2;
        notFinite[header] = 0x00;
        notFinite[header + 1] = 0x7c;
        uint64_t h = 1469598103934665603ull;
        for (size_t i = header; i < notFinite.size(); ++i)
            h = (h ^ notFinite[i]) * 1099511628211ull;
        std::memcpy(&notFinite[header - 8], &h, 8);
    }
    const Damage cases[] = {
        {"empty", {}, "no header"},
        {"another file", std::vector<uint8_t>(good.size(), 'x'), "no header"},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 80), "truncated"},
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 1), "truncated"},
        {"overlong", overlong, "overlong"},
        {"a flipped bit", flipped, "checksum"},
        {"another version", version, "version"},
        {"other axes", axes, "axes"},
        {"other droplets", droplets, "droplets"},
        {"not finite", notFinite, "not finite"},
    };
    for (const Damage& d : cases)
    {
        SCOPED_TRACE(d.what);
        CloudScatteringTable table;
        table.texels = {1.0f};
        std::string error;
        EXPECT_FALSE(orvel::clouds::DecodeCloudScatteringTable(d.bytes.data(), d.bytes.size(), table, &error));
        EXPECT_NE(error.find(d.reason), std::string::npos) << error;
        EXPECT_EQ(table.texels, std::vector<float>{1.0f});
    }
    CloudScatteringTable table;
    std::string error;
    EXPECT_FALSE(orvel::clouds::LoadCloudScatteringTable("/nonexistent/cloud_scattering_table.bin", table, &error));
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
}
