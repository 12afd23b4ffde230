// The fluid solver on the headless GL device, its physics: a layer at rest stays at rest, the
// projection removes what the Jacobi iterations should of the divergence, a tool pushes the air inside
// its radius and not beyond, a long run with strong tools stays finite and bounded, and water is
// neither made nor lost except by the cloud tool.
#include "fluidsolverfixture.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;
using orvel::clouds::CloudAffector;
using orvel::clouds::GpuCloudsParameters;
using orvel::test::Float4Texel;
using orvel::test::FluidSolverTest;
using orvel::test::kCloudWater;
using orvel::test::kMaxSpeedKmPerS;
using orvel::test::Layer;
using orvel::test::Texel;

// A cloud in still air, with no tools, is in balance: over ten steps of a minute nothing condenses,
// evaporates, rises or sinks (grids 8 and 4 layers high).
TEST_F(FluidSolverTest, ALayerAtRestStaysAtRest)
{
    for (int h : {8, 4})
    {
        const Layer layer = SolverLayer(h);
        const GpuCloudsParameters p = Simulation(layer);
        MakeCloudyTarget(layer);
        Step(p, 60.0f, true);
        const std::vector<Float4Texel> start = Read4(generator.PropertiesA());
        const std::vector<Texel> target = ReadTarget();
        for (int i = 0; i < 10; ++i)
            Step(p, 60.0f);
        const std::vector<Float4Texel> end = Read4(generator.PropertiesA());
        double density = 0.0, vapour = 0.0, temperature = 0.0, speed = 0.0;
        for (size_t i = 0; i < end.size(); ++i)
        {
            density = std::max(density, double(std::abs(end[i].x - start[i].x)));
            vapour = std::max(vapour, double(std::abs(end[i].y - start[i].y) / start[i].y));
            temperature = std::max(temperature, double(std::abs(end[i].z - start[i].z)));
        }
        for (const Float4Texel& v : Read4(generator.VelocityB()))
            speed = std::max({speed, double(std::abs(v.x)), double(std::abs(v.y)), double(std::abs(v.z))});
        EXPECT_LT(density, 1e-5) << h;
        EXPECT_LT(vapour, 1e-5) << h;
        EXPECT_LT(temperature, 1e-3) << h << " K";
        EXPECT_LT(speed, 1e-7) << h << " km/s";
        const std::vector<Texel> after = ReadTarget();
        for (size_t i = 0; i < after.size(); ++i)
            ASSERT_EQ(after[i].b, target[i].b) << h << ": " << i;
    }
}

// The projection (three Jacobi iterations from still pressure after the clear) on the divergence of a
// velocity field: a single wave along x, for which each iteration leaves mu = 1 - (2 / hx^2)(1 - cos k) /
// sum(2 / h^2) of the divergence (mu^3 after three), and white noise, of whose divergence three
// iterations leave about 20% by the spectrum of the iteration (18% here, with walls and flat cells); at
// most 25% is allowed.
TEST_F(FluidSolverTest, TheProjectionRemovesWhatTheJacobiIterationsShould)
{
    const Layer layer = SolverLayer(8);
    const GpuCloudsParameters p = Simulation(layer);
    simulation.viscosity = 0.0f;
    simulation.vorticityConfinement = 0.0f;
    const Float4 h = Cell(layer);
    const double wx = 1.0 / (h.x * h.x), wy = 1.0 / (h.y * h.y), wz = 1.0 / (h.z * h.z);
    const double k = 2.0 * M_PI / layer.w;
    const double mu = 1.0 - 2.0 * wx * (1.0 - std::cos(k)) / (2.0 * (wx + wy + wz));

    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-0.01f, 0.01f);
    const size_t n = size_t(layer.w) * layer.l * layer.h;
    struct Field
    {
        const char* name;
        std::vector<Float4Texel> velocity;
        double expected, tolerance;
    };
    Field wave{"wave", std::vector<Float4Texel>(n), std::pow(mu, 3.0), 1e-3};
    Field noise{"white noise", std::vector<Float4Texel>(n), 0.25, 0.25};
    for (int z = 0; z < layer.h; ++z)
        for (int y = 0; y < layer.l; ++y)
            for (int x = 0; x < layer.w; ++x)
            {
                wave.velocity[Index(layer, x, y, z)] = {0.01f * float(std::sin(k * x)), 0.0f, 0.0f, 0.0f};
                noise.velocity[Index(layer, x, y, z)] = {uniform(random), uniform(random), uniform(random),
                                                         0.0f};
            }
    for (const Field& f : {wave, noise})
    {
        MakeTarget(layer, [](int, int, int) { return 0; });
        Step(p, 60.0f, true);
        Write4(generator.VelocityB(), f.velocity);
        // A short step: the field hardly moves before the projection sees it.
        Step(p, 0.01f);
        // Velocity A keeps the field the projection started from, velocity B holds its result.
        const std::vector<double> before = Divergence(Read4(generator.VelocityA()), layer);
        const std::vector<double> after = Divergence(Read4(generator.VelocityB()), layer);
        const std::vector<Float4Texel> gpu = Read4(generator.Divergence());
        for (size_t i = 0; i < n; ++i)
            ASSERT_NEAR(gpu[i].x, before[i], 1e-4 * Rms(before) + 1e-9)
                << f.name << ": the divergence pass, " << i;
        const double ratio = Rms(after) / Rms(before);
        RecordProperty(std::string("divergence left of ") + f.name, std::to_string(ratio));
        std::cout << f.name << ": " << ratio << " of the divergence left (mu^3 = " << std::pow(mu, 3.0)
                  << ")\n";
        if (f.tolerance < 0.1)
            EXPECT_NEAR(ratio, f.expected, f.tolerance) << f.name;
        else
            EXPECT_LT(ratio, f.expected) << f.name;
    }
}

// A tool of radius 2 km pushes the air along its motion inside its radius, and not beyond: a drag east,
// the cloud tool dragged north with its upward push, and the vortex tool, which turns the air about its
// centre (counter-clockwise), on grids 8 and 4 layers high (a grid below 8 layers simulates too).
TEST_F(FluidSolverTest, AToolPushesTheAirInsideItsRadiusOnly)
{
    struct Case
    {
        int h, type;
        vec3 motion;
    };
    const Case cases[] = {{8, 0, vec3(1000, 0, 0)},  {4, 0, vec3(1000, 0, 0)}, {8, 1, vec3(0, 1000, 25)},
                          {4, 1, vec3(0, 1000, 25)}, {8, 2, vec3(0, 0, 0)},    {4, 2, vec3(0, 0, 0)}};
    for (const Case& c : cases)
    {
        const Layer layer = SolverLayer(c.h, 32);
        const GpuCloudsParameters p = Simulation(layer);
        MakeCloudyTarget(layer);
        Step(p, 60.0f, true);
        const std::vector<Texel> startTarget = ReadTarget();
        const vec3 centre = CentreKm(p);
        const float radius = 2.0f;
        const std::map<int, CloudAffector> tool = {{1, Affector(centre, c.type, c.motion, 1.0f, radius)}};
        for (int i = 0; i < 3; ++i)
            Step(p, 60.0f, false, tool);
        const std::vector<Float4Texel> v = Read4(generator.VelocityB());
        const Float4 h = Cell(layer);
        double inside = 0.0, outside = 0.0;
        int in = 0, out = 0;
        for (int z = 0; z < layer.h; ++z)
            for (int y = 0; y < layer.l; ++y)
                for (int x = 0; x < layer.w; ++x)
                {
                    const double dx = (x + 0.5) * h.x - p.extents.x / 2000.0,
                                 dy = (y + 0.5) * h.y - p.extents.y / 2000.0;
                    const double r = std::sqrt(dx * dx + dy * dy);
                    const vec3 u = CentreVelocity(v, layer, x, y, z);
                    // Along the motion, or for the vortex along the turn about the centre.
                    double along;
                    if (c.type == 2)
                        along = r > 0.0 ? (-dy * u.x + dx * u.y) / r : 0.0;
                    else
                        along = (u.x * c.motion.x + u.y * c.motion.y) / std::hypot(c.motion.x, c.motion.y);
                    if (r < 0.5 * radius)
                        inside += along, ++in;
                    else if (r > 2.0 * radius)
                        outside += std::sqrt(u.x * u.x + u.y * u.y + u.z * u.z), ++out;
                }
        inside /= in;
        outside /= out;
        std::cout << "type " << c.type << ", " << c.h << " layers: " << inside * 1000 << " m/s inside, "
                  << outside * 1000 << " m/s beyond twice the radius\n";
        EXPECT_GT(inside, 0.005) << c.type << ", " << c.h << " layers (km/s)";
        EXPECT_LT(outside, 0.05 * inside) << c.type << ", " << c.h << " layers";
        const std::vector<Texel> endTarget = ReadTarget();
        EXPECT_NE(std::memcmp(endTarget.data(), startTarget.data(), endTarget.size() * sizeof(Texel)), 0)
            << "the clouds moved, " << c.type << ", " << c.h << " layers";
    }
}

// 500 steps of a minute with three strong tools circling the layer (a drag, the cloud tool and the vortex
// tool at five times full strength), strong vorticity confinement, on a grid 4 layers high: the
// velocity, the water and the temperatures stay finite and within physical bounds, and the clouds move.
TEST_F(FluidSolverTest, ALongRunWithStrongToolsStaysFiniteAndBounded)
{
    const Layer layer = SolverLayer(4);
    const GpuCloudsParameters p = Simulation(layer);
    simulation.vorticityConfinement = 1.0f;
    MakeCloudyTarget(layer);
    Step(p, 60.0f, true);
    const std::vector<Float4Texel> start = Read4(generator.PropertiesA());
    const vec3 centre = CentreKm(p);
    const float W = p.extents.x / 1000.0f;
    double startWater = TotalWater(start);
    for (int i = 0; i < 500; ++i)
    {
        const float a = 0.05f * float(i);
        const vec3 around(centre.x + 0.3f * W * std::cos(a), centre.y + 0.3f * W * std::sin(a), centre.z);
        const vec3 opposite(2.0f * centre.x - around.x, 2.0f * centre.y - around.y, centre.z);
        const std::map<int, CloudAffector> tools = {
            {1, Affector(around, 0, vec3(-1000.0f * std::sin(a), 1000.0f * std::cos(a), 0.0f), 5.0f, 1.5f)},
            {2, Affector(opposite, 1, vec3(0.0f, 0.0f, 25.0f), 5.0f, 1.0f)},
            {3, Affector(centre, 2, vec3(0.0f, 0.0f, 0.0f), 5.0f, 2.0f)}};
        Step(p, 60.0f, false, tools);
    }
    double maxSpeed = 0.0;
    for (const Float4Texel& v : Read4(generator.VelocityB()))
        for (int c = 0; c < 3; ++c)
        {
            ASSERT_TRUE(std::isfinite(v[c]));
            maxSpeed = std::max(maxSpeed, double(std::abs(v[c])));
        }
    EXPECT_LE(maxSpeed, kMaxSpeedKmPerS * 1.0001);
    EXPECT_GT(maxSpeed, 0.005) << "the tools kept the air moving";
    const std::vector<Float4Texel> end = Read4(generator.PropertiesA());
    double maxDensity = 0.0, minTemperature = 1e9, maxTemperature = 0.0;
    for (const Float4Texel& t : end)
    {
        ASSERT_TRUE(std::isfinite(t.x) && std::isfinite(t.y) && std::isfinite(t.z));
        ASSERT_GE(t.x, 0.0f);
        ASSERT_GE(t.y, 0.0f);
        maxDensity = std::max(maxDensity, double(t.x));
        minTemperature = std::min(minTemperature, double(t.z));
        maxTemperature = std::max(maxTemperature, double(t.z));
    }
    // The cloud tool brings air to 2% above saturation, and the warmest air holds at most a few times
    // the reference humidity: the water a cell can gather is bounded.
    EXPECT_LT(maxDensity, 20.0);
    // Static temperatures within the layer's range, give or take the latent heat of its water.
    EXPECT_GT(minTemperature, 280.0);
    EXPECT_LT(maxTemperature, 330.0);
    std::cout << "after 500 steps: " << maxSpeed * 1000.0 << " m/s at most, density up to " << maxDensity
              << ", static temperature " << minTemperature << " to " << maxTemperature << " K, water "
              << TotalWater(end) / startWater << " of the start\n";
    bool moved = false;
    for (size_t i = 0; i < end.size() && !moved; ++i)
        moved = std::abs(end[i].x - start[i].x) > 0.1f;
    EXPECT_TRUE(moved);
}

// Water moves between vapour and cloud and is neither made nor lost: condensation at rest keeps each
// cell's water and warms it by the latent heat; a layer stirred by a flow free of divergence keeps its
// total within 0.5% over 20 steps (the trilinear interpolation of the advection is not exactly
// conservative); the cloud tool adds water inside its radius only. Stirred by the tools themselves, the
// total may drift by up to 5% over 20 steps: the three Jacobi iterations of the projection leave most of
// the smooth divergence a tool's push makes, and the vapour, layered by height, is carried through it.
TEST_F(FluidSolverTest, WaterIsKeptExceptWhereTheCloudToolAddsIt)
{
    const Layer layer = SolverLayer(8);
    const GpuCloudsParameters p = Simulation(layer);
    const float reference = clouds::SaturationHumidity(288.0f, layer.baseKm + 0.5f * layer.heightKm);
    MakeTarget(layer, [](int, int, int) { return 0; });
    Step(p, 60.0f, true);

    // Condensation at rest: every other cell three times as humid.
    {
        std::vector<Float4Texel> wet = Read4(generator.PropertiesA());
        for (size_t i = 0; i < wet.size(); i += 2)
            wet[i].y *= 3.0f;
        Write4(generator.PropertiesA(), wet);
        Step(p, 60.0f);
        const std::vector<Float4Texel> after = Read4(generator.PropertiesA());
        for (size_t i = 0; i < wet.size(); ++i)
        {
            const double condensed = kCloudWater * (after[i].x - wet[i].x);
            ASSERT_NEAR(Water(after[i]), Water(wet[i]), 1e-5 * Water(wet[i])) << i;
            if (i % 2 == 0)
            {
                ASSERT_GT(condensed, 0.1 * wet[i].y) << i;
                ASSERT_NEAR(after[i].z - wet[i].z, 2490.0 * reference * condensed, 1e-3) << i;
            }
            else
                ASSERT_EQ(after[i].x, 0.0f) << "unsaturated air stays clear, " << i;
        }
    }

    // A cloudy layer turning in four cells (u, v from a stream function: no divergence on the grid).
    MakeCloudyTarget(layer);
    Step(p, 60.0f, true);
    const double start = TotalWater(Read4(generator.PropertiesA()));
    {
        const Float4 h = Cell(layer);
        auto psi = [&](double i, double j)
        {
            return 0.02 * h.x * layer.w / (2.0 * M_PI) * std::sin(2.0 * M_PI * i / layer.w) *
                   std::sin(2.0 * M_PI * j / layer.l);
        };
        std::vector<Float4Texel> turning(size_t(layer.w) * layer.l * layer.h);
        for (int z = 0; z < layer.h; ++z)
            for (int y = 0; y < layer.l; ++y)
                for (int x = 0; x < layer.w; ++x)
                    turning[Index(layer, x, y, z)] = {float((psi(x + 1, y + 1) - psi(x + 1, y)) / h.y),
                                                      float(-(psi(x + 1, y + 1) - psi(x, y + 1)) / h.x), 0.0f,
                                                      0.0f};
        ASSERT_LT(Rms(Divergence(turning, layer)), 1e-6);
        Write4(generator.VelocityB(), turning);
    }
    for (int i = 0; i < 20; ++i)
        Step(p, 60.0f);
    const double turned = TotalWater(Read4(generator.PropertiesA())) / start;
    EXPECT_NEAR(turned, 1.0, 0.005);

    // Stirred by a drag and the vortex tool.
    MakeCloudyTarget(layer);
    Step(p, 60.0f, true);
    const vec3 centre = CentreKm(p);
    const std::map<int, CloudAffector> stir = {
        {1, Affector(vec3(centre.x - 1.0f, centre.y, centre.z), 0, vec3(0, 1000, 0), 1.0f, 1.5f)},
        {2, Affector(centre, 2, vec3(0, 0, 0), 1.0f, 2.5f)}};
    for (int i = 0; i < 20; ++i)
        Step(p, 60.0f, false, stir);
    const double stirred = TotalWater(Read4(generator.PropertiesA())) / start;
    EXPECT_NEAR(stirred, 1.0, 0.05);
    std::cout << "water after 20 steps: " << turned << " of the start turning freely, " << stirred
              << " stirred by tools\n";

    // The cloud tool, held still for one step from rest, adds water inside its radius and nowhere else.
    Step(p, 60.0f, true);
    const std::vector<Float4Texel> before = Read4(generator.PropertiesA());
    Step(p, 60.0f, false, {{1, Affector(centre, 1, vec3(0, 0, 0), 1.0f, 1.0f)}});
    const std::vector<Float4Texel> after = Read4(generator.PropertiesA());
    const Float4 h = Cell(layer);
    double inside = 0.0, outside = 0.0;
    for (int z = 0; z < layer.h; ++z)
        for (int y = 0; y < layer.l; ++y)
            for (int x = 0; x < layer.w; ++x)
            {
                const double dx = (x + 0.5) * h.x - p.extents.x / 2000.0,
                             dy = (y + 0.5) * h.y - p.extents.y / 2000.0;
                const size_t i = Index(layer, x, y, z);
                const double added = Water(after[i]) - Water(before[i]);
                if (std::hypot(dx, dy) < 1.0)
                    inside += added;
                else
                    outside += std::abs(added);
            }
    EXPECT_GT(inside, 0.0);
    EXPECT_EQ(outside, 0.0);
}
