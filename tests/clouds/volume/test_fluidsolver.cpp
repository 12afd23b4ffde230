// The fluid solver without a GPU: its atmosphere (pressure and saturation humidity against tabulated
// values), the time steps it takes, where it moves the affectors of a wrapping layer, and the constants
// its passes read.
#include "clouds/volume/basegpucloudgenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using orvel::clouds::AtmosphericPressureKPa;
using orvel::clouds::BaseGpuCloudGenerator;
using orvel::clouds::CloudSimulationParameters;
using orvel::clouds::GpuCloudConstants;
using orvel::clouds::GpuCloudsParameters;
using orvel::clouds::kMaxSimulationStepDays;
using orvel::clouds::SaturationHumidity;
using orvel::clouds::SimulationTimeStep;
using orvel::clouds::WrapAffectorPosition;

namespace
{
// The saturation mixing ratio 0.622 e / (p - e) from a tabulated saturation vapour pressure e (kPa)
// over water at pressure p (kPa).
double MixingRatio(double e, double p)
{
    return 0.622 * e / (p - e);
}
} // namespace

// The Part's example (288 K at the ground: 100 kPa and about 0.0106), the pressure of the standard
// atmosphere at 1 and 3 km (89.9 and 70.1 kPa; this atmosphere cools faster, 10 K/km), and the
// saturation humidity against the saturation vapour pressure over water at 0, 15 and 30 degrees C
// (0.6112, 1.7057 and 4.2467 kPa): the formula takes e / p for e / (p - e), a few per cent low when warm.
TEST(FluidSolverAtmosphere, PressureAndSaturationHumidity)
{
    EXPECT_FLOAT_EQ(AtmosphericPressureKPa(288.0f, 0.0f), 100.0f);
    EXPECT_NEAR(SaturationHumidity(288.0f, 0.0f), 0.0106f, 0.00005f);

    struct PressureCase
    {
        float altitudeKm, expectedKPa, tolerance;
    };
    for (const PressureCase& c : {PressureCase{1.0f, 89.9f, 1.5f}, PressureCase{3.0f, 70.1f, 2.0f}})
        EXPECT_NEAR(AtmosphericPressureKPa(288.15f, c.altitudeKm), c.expectedKPa, c.tolerance)
            << c.altitudeKm;

    struct HumidityCase
    {
        float groundK;
        double vapourKPa;
        double relativeTolerance;
    };
    for (const HumidityCase& c : {HumidityCase{273.15f, 0.6112, 0.02}, HumidityCase{288.15f, 1.7057, 0.03},
                                  HumidityCase{303.15f, 4.2467, 0.05}})
    {
        const double expected = MixingRatio(c.vapourKPa, 100.0);
        EXPECT_NEAR(SaturationHumidity(c.groundK, 0.0f), expected, c.relativeTolerance * expected)
            << c.groundK;
    }
    // Colder air higher up holds less: the saturation humidity falls with altitude.
    EXPECT_LT(SaturationHumidity(288.0f, 2.0f), 0.7f * SaturationHumidity(288.0f, 0.0f));
}

TEST(FluidSolverTimeStep, StepsOutsideTheStableRangeAreBounded)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float dt, expected;
        bool outOfRange;
    };
    const Case cases[] = {
        {0.0f, 0.0f, false},
        {1.0e-4f, 1.0e-4f, false},
        {kMaxSimulationStepDays, kMaxSimulationStepDays, false},
        {1.0f, kMaxSimulationStepDays, true}, // a day in one step
        {inf, kMaxSimulationStepDays, true},
        {nan, 0.0f, true},
        {-1.0e-3f, 0.0f, false}, // time run backwards: nothing to advance, no fault
        {-inf, 0.0f, true},
    };
    for (const Case& c : cases)
    {
        bool outOfRange = !c.outOfRange;
        EXPECT_EQ(SimulationTimeStep(c.dt, &outOfRange), c.expected) << c.dt;
        EXPECT_EQ(outOfRange, c.outOfRange) << c.dt;
    }
    EXPECT_FLOAT_EQ(kMaxSimulationStepDays * 86400.0f, 60.0f);
}

// A layer 50 km wide starting at (10, 20) km, and one 50 by 30 km.
TEST(FluidSolverAffectors, PositionsAreWrappedIntoTheLayer)
{
    const vec3 origin(10.0f, 20.0f, 2.0f);
    struct Case
    {
        vec3 position;
        float width, length;
        vec3 expected;
    };
    const Case cases[] = {
        // The Part's example: (origin x + 2.5 W, origin y - 0.5 W) goes to (origin x + 0.5 W, origin y + 0.5
        // W).
        {vec3(10.0f + 125.0f, 20.0f - 25.0f, 3.0f), 50.0f, 50.0f, vec3(10.0f + 25.0f, 20.0f + 25.0f, 3.0f)},
        {vec3(30.0f, 40.0f, 7.0f), 50.0f, 50.0f, vec3(30.0f, 40.0f, 7.0f)}, // inside: unchanged
        {vec3(60.0f, 20.0f, 0.0f), 50.0f, 50.0f, vec3(10.0f, 20.0f, 0.0f)}, // the far edge is the near one
        // A layer longer than it is wide wraps y by its length.
        {vec3(0.0f, 20.0f + 75.0f, 1.0f), 50.0f, 30.0f, vec3(50.0f, 20.0f + 15.0f, 1.0f)},
        {vec3(-200.0f, -200.0f, 1.0f), 0.0f, 0.0f, vec3(-200.0f, -200.0f, 1.0f)}, // no size: left alone
    };
    for (const Case& c : cases)
    {
        const vec3 r = WrapAffectorPosition(c.position, origin, c.width, c.length);
        EXPECT_NEAR(r.x, c.expected.x, 1e-4f) << c.position.x << ", " << c.position.y;
        EXPECT_NEAR(r.y, c.expected.y, 1e-4f) << c.position.x << ", " << c.position.y;
        EXPECT_EQ(r.z, c.expected.z);
    }
}

namespace
{
struct ConstantsProbe : BaseGpuCloudGenerator
{
    using BaseGpuCloudGenerator::SetSimulationConstants;
};
} // namespace

TEST(FluidSolverConstants, FieldsOfTheSolverPasses)
{
    GpuCloudsParameters p;
    p.densityGrid[0] = 128, p.densityGrid[1] = 96, p.densityGrid[2] = 16;
    p.origin = vec3(-25000.0f, -30000.0f, 2000.0f);
    p.extents = vec3(50000.0f, 60000.0f, 5000.0f);
    p.extinctions = vec4(0.002f, 0.003f, 0.5f, 0.7f);
    p.groundTemperatureK = 290.0f;
    p.noisePhase = 3.5f;
    p.lightDirection = vec3(0.0f, 0.6f, 0.8f);
    p.cloudiness = 0.4f;
    p.densityWrap = true;
    CloudSimulationParameters s;
    s.vorticityConfinement = 0.3f;
    s.viscosity = 1.0f;
    GpuCloudConstants c{};
    ConstantsProbe::SetSimulationConstants(c, p, 0.5f / 1440.0f, s, 3);

    EXPECT_FLOAT_EQ(c.extentsKm.x, 50.0f);
    EXPECT_FLOAT_EQ(c.extentsKm.y, 60.0f);
    EXPECT_FLOAT_EQ(c.extentsKm.z, 5.0f);
    EXPECT_FLOAT_EQ(c.originKm.x, -25.0f);
    EXPECT_FLOAT_EQ(c.originKm.z, 2.0f);
    EXPECT_FLOAT_EQ(c.baseAltitudeKm, 2.0f);
    EXPECT_FLOAT_EQ(c.inverseGridDepth, 1.0f / 16.0f);
    EXPECT_FLOAT_EQ(c.timeStepSeconds, 30.0f);
    EXPECT_FLOAT_EQ(c.groundTemperatureK, 290.0f);
    EXPECT_FLOAT_EQ(c.noisePhase, 3.5f);
    EXPECT_FLOAT_EQ(c.lightDirection.y, 0.6f);
    EXPECT_FLOAT_EQ(c.cloudiness, 0.4f);
    EXPECT_FLOAT_EQ(c.extinctions.x, 2.0f); // per km, from the first two components
    EXPECT_FLOAT_EQ(c.extinctions.y, 3.0f);
    EXPECT_FLOAT_EQ(c.stepLength, 5.0f / 16.0f);
    EXPECT_EQ(c.wrap, 1u);
    EXPECT_FLOAT_EQ(c.solverConstant, 10.0f);
    EXPECT_FLOAT_EQ(c.layerThicknessKm, 5.0f);
    EXPECT_FLOAT_EQ(c.vorticityConfinement, 0.3f);
    EXPECT_FLOAT_EQ(c.saturationHumidity, SaturationHumidity(290.0f, 4.5f)); // the middle of the layer
    EXPECT_FLOAT_EQ(c.viscosityTerm, 0.0181f);
    EXPECT_FLOAT_EQ(c.gridAspect.z, 16.0f / 128.0f);
    EXPECT_EQ(c.affectorCount, 3);
}
