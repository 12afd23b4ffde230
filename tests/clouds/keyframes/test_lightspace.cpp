// The light space of a cloud volume: building it for a light direction, the transforms between cloud
// space, light space and texture coordinates, and the lookups in light and ambient grids.
#include "clouds/keyframes/cellularcloudnode.h"
#include "cloudnodeprobes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using orvel::clouds::CellularCloudNode;
using orvel::clouds::LightingSetupStruct;
using orvel::math::Matrix4x4;
using orvel::math::Vector3;

namespace
{
constexpr float kBase = 1000.0f, kWidth = 20000.0f, kHeight = 5000.0f;
constexpr float kDegree = 3.1415927f / 180.0f;

void ExpectVectorNear(const Vector3& actual, const Vector3& expected, float tolerance, const char* what = "")
{
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// A node with the given grid and wrap flag.
PatternNode MakeNode(int width, int length, int height, bool wrap)
{
    PatternNode node;
    node.SetGrid(width, length, height);
    node.SetWrap(wrap);
    return node;
}
} // namespace

TEST(LightSetup, ZeroLightComesFromStraightAbove)
{
    PatternNode node = MakeNode(64, 64, 16, true);
    const LightingSetupStruct s = node.CalcLightingSetup(Vector3(0, 0, 0), kBase, kWidth, kHeight);
    EXPECT_EQ(s.lightDirection, Vector3(0, 0, 1));
    EXPECT_EQ(s.principalAxis, 2);
    EXPECT_EQ(s.lightStep, Vector3(0, 0, -1));
    EXPECT_EQ(s.lightFactor, 1.0f);
    EXPECT_EQ(s.baseMetres, kBase);
    EXPECT_EQ(s.widthMetres, kWidth);
    EXPECT_EQ(s.heightMetres, kHeight);
    EXPECT_EQ(s.densityGrid[0], 64);
    EXPECT_EQ(s.densityGrid[2], 16);
    EXPECT_EQ(s.lightCellCount, 64 * 64 * 16);
    EXPECT_EQ(s.lightBufferSize, s.lightCellCount);
    EXPECT_EQ(s.gridCellCount, 64 * 64 * 16);
}

TEST(LightSetup, LowLightIsLiftedToTheMinimumElevation)
{
    PatternNode node = MakeNode(64, 64, 16, true);
    const LightingSetupStruct s = node.CalcLightingSetup(Vector3(1, 0, 0), kBase, kWidth, kHeight);
    ExpectVectorNear(s.lightDirection, Vector3(std::cos(3 * kDegree), 0, std::sin(3 * kDegree)), 1e-6f);
    // The heading is kept.
    const LightingSetupStruct diagonal = node.CalcLightingSetup(Vector3(0.6f, -0.8f, -0.1f), kBase, kWidth, kHeight);
    EXPECT_NEAR(diagonal.lightDirection.z, std::sin(3 * kDegree), 1e-6f);
    EXPECT_NEAR(diagonal.lightDirection.y / diagonal.lightDirection.x, -0.8f / 0.6f, 1e-5f);
    // Above the minimum nothing changes.
    EXPECT_EQ(node.CalcLightingSetup(Vector3(0.6f, 0, 0.8f), kBase, kWidth, kHeight).lightDirection,
              Vector3(0.6f, 0, 0.8f));
    // At -90 degrees no lift happens.
    node.SetMinimumLightElevationDegrees(-90.0f);
    EXPECT_EQ(node.CalcLightingSetup(Vector3(1, 0, 0), kBase, kWidth, kHeight).lightDirection, Vector3(1, 0, 0));
}

TEST(LightSetup, LightStraightDownOrAMinimumOfNinetyDegreesGivesTheVerticalLight)
{
    PatternNode node = MakeNode(64, 64, 16, true);
    // With no horizontal heading the lift has no direction to keep.
    LightingSetupStruct s = node.CalcLightingSetup(Vector3(0, 0, -1), kBase, kWidth, kHeight);
    EXPECT_EQ(s.lightDirection, Vector3(0, 0, 1));
    EXPECT_EQ(s.lightStep, Vector3(0, 0, -1));
    EXPECT_EQ(s.lightFactor, 1.0f);
    // At 90 degrees every light is raised to the vertical, not turned into one from below.
    node.SetMinimumLightElevationDegrees(90.0f);
    for (const Vector3& light : {Vector3(1, 0, 0), Vector3(0.3f, 0.4f, 0.5f), Vector3(0, 1, -0.2f)})
    {
        s = node.CalcLightingSetup(light, kBase, kWidth, kHeight);
        EXPECT_EQ(s.lightDirection, Vector3(0, 0, 1));
        EXPECT_EQ(s.principalAxis, 2);
        EXPECT_EQ(s.lightFactor, 1.0f);
    }
    // A direction that is not finite is refused with a warning and lit from above.
    testing::internal::CaptureStderr();
    s = node.CalcLightingSetup(Vector3(std::nanf(""), 0, 1), kBase, kWidth, kHeight);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("warning B0001"), std::string::npos);
    EXPECT_EQ(s.lightDirection, Vector3(0, 0, 1));
}

TEST(LightSetup, PrincipalAxisStepAndLightGrid)
{
    struct Row
    {
        int height;
        Vector3 light;
        int axis;
        Vector3 step;
        int grid[3];
    };
    const Row rows[] = {
        {16, Vector3(0.6f, 0, 0.8f), 2, Vector3(-0.75f, 0, -1), {64, 32, 16}},
        {16, Vector3(0.99f, 0.1f, 0.1f), 0, Vector3(-1, -0.1f / 0.99f, -0.1f / 0.99f), {32, 16, 64}},
        {16, Vector3(0.1f, -0.99f, 0.1f), 1, Vector3(-0.1f / 0.99f, 1, -0.1f / 0.99f), {16, 64, 32}},
        {2, Vector3(0.99f, 0.1f, 0.1f), 2, Vector3(-9.9f, -1, -1), {64, 32, 2}},
    };
    for (const Row& row : rows)
    {
        PatternNode node = MakeNode(64, 32, row.height, true);
        const LightingSetupStruct s = node.CalcLightingSetup(row.light, kBase, kWidth, kHeight);
        EXPECT_EQ(s.principalAxis, row.axis) << row.height;
        ExpectVectorNear(s.lightStep, row.step, 1e-5f);
        EXPECT_EQ(s.lightGrid[0], row.grid[0]);
        EXPECT_EQ(s.lightGrid[1], row.grid[1]);
        EXPECT_EQ(s.lightGrid[2], row.grid[2]);
        EXPECT_EQ(s.lightCellCount, 64 * 32 * row.height);
    }
}

TEST(LightSetup, LightSpaceDependsOnTheDirectionNotItsLength)
{
    for (bool wrap : {false, true})
        for (const Vector3& light : {Vector3(0, 0, 1), Vector3(0.6f, 0, 0.8f), Vector3(-0.3f, -0.9f, 0.15f),
                                     Vector3(0.98f, 0.1f, 0.17f)})
        {
            PatternNode node = MakeNode(64, 32, 16, wrap);
            const LightingSetupStruct unit = node.CalcLightingSetup(light, kBase, kWidth, kHeight);
            for (float scale : {0.15f, 7.0f})
            {
                const LightingSetupStruct s = node.CalcLightingSetup(light * scale, kBase, kWidth, kHeight);
                EXPECT_EQ(s.principalAxis, unit.principalAxis) << scale;
                ExpectVectorNear(s.lightStep, unit.lightStep, 1e-5f, "step");
                ExpectVectorNear(s.lightspaceOrigin, unit.lightspaceOrigin, 0.05f, "origin");
                ExpectVectorNear(s.lightspaceExtent, unit.lightspaceExtent, 0.05f, "extent");
            }
        }
    // The elevation is measured on the direction's proportions, so a long light from below is lifted
    // like a unit one (asin of its z component alone would not be a number).
    PatternNode lifted = MakeNode(64, 64, 16, true);
    for (float scale : {0.15f, 1.0f, 4.0f})
    {
        const LightingSetupStruct s = lifted.CalcLightingSetup(Vector3(0.5f, 0, -0.5f) * scale, kBase, kWidth, kHeight);
        ExpectVectorNear(s.lightDirection, Vector3(std::cos(3 * kDegree), 0, std::sin(3 * kDegree)), 1e-6f, "lifted");
        EXPECT_EQ(s.lightFactor, 1.0f);
    }
    // A short light straight up is sliced along z: nothing is divided by its zero x component.
    PatternNode node = MakeNode(64, 64, 16, false);
    const LightingSetupStruct s = node.CalcLightingSetup(Vector3(0, 0, 0.15f), kBase, kWidth, kHeight);
    EXPECT_EQ(s.principalAxis, 2);
    EXPECT_EQ(s.lightStep, Vector3(0, 0, -1));
    EXPECT_EQ(s.lightDirection, Vector3(0, 0, 0.15f)); // not lifted, so kept as given
}

TEST(LightSetup, LightFromBelowIsDimmed)
{
    PatternNode node = MakeNode(64, 64, 16, true);
    node.SetMinimumLightElevationDegrees(-90.0f);
    const LightingSetupStruct s = node.CalcLightingSetup(Vector3(0.6f, 0, -0.8f), kBase, kWidth, kHeight);
    EXPECT_NEAR(s.lightFactor, 0.049787f, 1e-6f);
    EXPECT_EQ(s.lightStep, Vector3(-0.75f, 0, 1));
    // A grid of height 2 is not dimmed.
    PatternNode thin = MakeNode(64, 64, 2, true);
    thin.SetMinimumLightElevationDegrees(-90.0f);
    EXPECT_EQ(thin.CalcLightingSetup(Vector3(0.6f, 0, -0.8f), kBase, kWidth, kHeight).lightFactor, 1.0f);
}

TEST(LightSetup, OriginsAndExtents)
{
    struct Row
    {
        const char* what;
        bool wrap;
        Vector3 light;
        Vector3 origin;
        Vector3 extent;
    };
    // Box: x and y from -10000 to 10000, z from 1000 to 6000.
    const Row rows[] = {
        // Sheared back from the top face along the light and widened by its travel across the box.
        {"unwrapped slanted", false, Vector3(0.6f, 0, 0.8f), Vector3(13750, -10000, 6000), Vector3(-23750, 20000, -5000)},
        {"unwrapped vertical", false, Vector3(0, 0, 1), Vector3(-10000, -10000, 6000), Vector3(20000, 20000, -5000)},
        // Wrapped and vertical-axis: the box itself, sliced from the top.
        {"wrapped slanted", true, Vector3(0.6f, 0, 0.8f), Vector3(-10000, -10000, 6000), Vector3(20000, 20000, -5000)},
        // Wrapped, horizontal axis: extended back by LightExtend (0.3) along the axis and in height.
        {"wrapped low", true, Vector3(1, 0, 0.1f), Vector3(16000, -10000, 1600), Vector3(-26000, 20000, 7600)},
        // Unwrapped, light low from the south-west: sliced along y, sheared in x and z.
        {"unwrapped low along y", false, Vector3(-0.3f, -0.9f, 0.15f), Vector3(-16666.667f, -10000, 9333.333f),
         Vector3(26666.667f, 20000, -8333.333f)},
        // Wrapped, a light whose step is positive on both cross axes starts them at the upper faces.
        {"wrapped from the south-west", true, Vector3(-0.48f, -0.36f, 0.8f), Vector3(10000, 10000, 6000),
         Vector3(-20000, -20000, -5000)},
        // Wrapped, low from the north: extended back towards the light along y.
        {"wrapped low along y", true, Vector3(0.2f, 0.97f, 0.1f), Vector3(-8762.887f, 16000, 1618.557f),
         Vector3(20000, -26000, 7680.412f)},
    };
    for (const Row& row : rows)
    {
        PatternNode node = MakeNode(64, 64, 16, row.wrap);
        const LightingSetupStruct s = node.CalcLightingSetup(row.light, kBase, kWidth, kHeight);
        ExpectVectorNear(s.lightspaceOrigin, row.origin, 0.05f, row.what);
        ExpectVectorNear(s.lightspaceExtent, row.extent, 0.05f, row.what);
    }
}

TEST(LightTransforms, ToLightspaceMatrixElements)
{
    PatternNode node = MakeNode(64, 64, 16, false);
    const Vector3 step(-0.75f, 0, -1), origin(13750, -10000, 6000), extent(-23750, 20000, -5000);
    const Matrix4x4 m(node.GetTransformToLightspaceMatrix(2, step, origin, extent));
    // u = (x - ox - (sx / sz)(z - oz)) / ex, v likewise along y, w = (z - oz) / ez.
    EXPECT_FLOAT_EQ(m(0, 0), 1.0f / -23750);
    EXPECT_FLOAT_EQ(m(0, 1), 0.0f);
    EXPECT_FLOAT_EQ(m(0, 2), 0.75f / 23750.0f);
    EXPECT_FLOAT_EQ(m(0, 3), (-0.75f * 6000 / -1.0f - 13750) / -23750.0f);
    EXPECT_FLOAT_EQ(m(1, 1), 1.0f / 20000);
    EXPECT_FLOAT_EQ(m(2, 2), 1.0f / -5000);
    EXPECT_FLOAT_EQ(m(2, 3), -6000.0f / -5000.0f);
    EXPECT_EQ(m(3, 3), 1.0f);
    EXPECT_EQ(m(3, 0), 0.0f);
    // The light-space origin maps to (0, 0, 0); the far corner along the light to (1, 1, 1).
    ExpectVectorNear(m.TransformPoint(origin), Vector3(0, 0, 0), 1e-6f);
    ExpectVectorNear(m.TransformPoint(Vector3(-13750, 10000, 1000)), Vector3(1, 1, 1), 1e-5f);
    // An axis beyond 2 is refused with a warning.
    testing::internal::CaptureStderr();
    const Matrix4x4 bad(node.GetTransformToLightspaceMatrix(3, step, origin, extent));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("warning B0001"), std::string::npos);
    EXPECT_EQ(bad, Matrix4x4());
}

TEST(LightTransforms, LightCoordinatesRoundTripForEverySetup)
{
    const Vector3 lights[] = {Vector3(0.6f, 0, 0.8f), Vector3(1, 0, 0.1f),         Vector3(0.1f, -0.99f, 0.1f),
                              Vector3(-0.3f, 0.2f, 0.9f), Vector3(0.99f, 0.1f, 0.1f), Vector3(0, 0, 1)};
    const Vector3 points[] = {Vector3(0, 0, 3500), Vector3(-9000, 7000, 1200), Vector3(4000, -2500, 5900)};
    for (bool wrap : {false, true})
        for (const Vector3& light : lights)
        {
            PatternNode node = MakeNode(64, 32, 16, wrap);
            const LightingSetupStruct s = node.CalcLightingSetup(light, kBase, kWidth, kHeight);
            const Matrix4x4 m(node.GetTransformToLightspaceMatrix(s.principalAxis, s.lightStep, s.lightspaceOrigin,
                                                                  s.lightspaceExtent));
            const Matrix4x4 r(node.GetTransformLightspaceToCloudspaceMatrix(
                s.principalAxis, s.lightStep, s.lightspaceOrigin, s.lightspaceExtent, kBase, kWidth, kHeight));
            for (const Vector3& p : points)
            {
                const Vector3 uvw = m.TransformPoint(p);
                const Vector3 back = node.ConvertLightCoordsToReal(s, uvw.x - 0.5f / s.lightGrid[0],
                                                                   uvw.y - 0.5f / s.lightGrid[1],
                                                                   uvw.z - 0.5f / s.lightGrid[2]);
                ExpectVectorNear(back, p, 0.05f, wrap ? "wrapped" : "unwrapped");
                // Light space to the box-normalised coordinates of the same point.
                const Vector3 normalised((p.x + 10000) / 20000, (p.y + 10000) / 20000, (p.z - 1000) / 5000);
                ExpectVectorNear(r.TransformPoint(uvw), normalised, 1e-5f);
            }
            const Vector3 originNormalised((s.lightspaceOrigin.x + 10000) / 20000,
                                           (s.lightspaceOrigin.y + 10000) / 20000, (s.lightspaceOrigin.z - 1000) / 5000);
            ExpectVectorNear(r.TransformPoint(Vector3(0, 0, 0)), originNormalised, 1e-5f);
        }
}

TEST(LightTransforms, SingularLightSpaceFallsBackToIdentityWithAWarning)
{
    PatternNode node = MakeNode(64, 64, 16, true);
    testing::internal::CaptureStderr();
    const Matrix4x4 r(node.GetTransformLightspaceToCloudspaceMatrix(2, Vector3(0, 0, -1), Vector3(0, 0, 0),
                                                                    Vector3(0, 20000, 5000), kBase, kWidth, kHeight));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("warning B0001"), std::string::npos);
    EXPECT_EQ(r, Matrix4x4());
}

TEST(LightTransforms, TextureCoordinatesToMetres)
{
    PatternNode node = MakeNode(64, 64, 16, true);
    const LightingSetupStruct s = node.CalcLightingSetup(Vector3(0, 0, 1), kBase, kWidth, kHeight);
    EXPECT_EQ(node.ConvertTextureCoordsToReal(s, kWidth, kHeight, 0, 0, 0), Vector3(-10000, -10000, 1000));
    EXPECT_EQ(node.ConvertTextureCoordsToReal(s, kWidth, kHeight, 0.5f, 0.25f, 1), Vector3(0, -5000, 6000));
}

namespace
{
// A light grid of 4 floats per cell: direct light 10 + x + 100 y + 1000 z, secondary its negative.
std::vector<float> MakeLightGrid(const LightingSetupStruct& s)
{
    std::vector<float> grid(4 * static_cast<size_t>(s.lightCellCount));
    for (int z = 0; z < s.lightGrid[2]; ++z)
        for (int y = 0; y < s.lightGrid[1]; ++y)
            for (int x = 0; x < s.lightGrid[0]; ++x)
            {
                const size_t cell = x + s.lightGrid[0] * (y + static_cast<size_t>(s.lightGrid[1]) * z);
                grid[4 * cell] = 10.0f + x + 100.0f * y + 1000.0f * z;
                grid[4 * cell + 1] = -grid[4 * cell];
            }
    return grid;
}
} // namespace

TEST(LightLookup, VerticalLightWrapsAcrossTheSideFaces)
{
    PatternNode node = MakeNode(64, 64, 16, true);
    const LightingSetupStruct s = node.CalcLightingSetup(Vector3(0, 0, 1), kBase, kWidth, kHeight);
    const std::vector<float> grid = MakeLightGrid(s);
    // Light-space z runs down from the top: 5375 m is 2 layers down. The lattice is cell-corner based,
    // so a light-space coordinate g reads cells floor(g) and floor(g) + 1 with weight frac(g).
    const float z = 5375.0f;
    const float cell = 20000.0f / 64;
    const float y = -10000 + 10.5f * cell;
    const float yz = 100 * 10.5f + 1000 * 2;
    // A quarter of a cell beyond the east face reads the west edge: g = 64.25 wraps to cell 0.
    EXPECT_NEAR(node.GetLight(s, Vector3(10000 + 0.25f * cell, y, z), grid.data()), 10.25f + yz, 0.05f);
    EXPECT_NEAR(node.GetSecondaryLight(s, Vector3(10000 + 0.25f * cell, y, z), grid.data()), -(10.25f + yz), 0.05f);
    // Inside, interpolation reproduces the linear pattern.
    EXPECT_NEAR(node.GetLight(s, Vector3(-10000 + 5.5f * cell, y, z), grid.data()), 10 + 5.5f + yz, 0.05f);

    // Half a cell inside the east face the lookup blends column 63 with the next one, which wraps
    // round to column 0 ...
    const float eastInside = 10000 - 0.5f * cell;
    EXPECT_NEAR(node.GetLight(s, Vector3(eastInside, y, z), grid.data()), 0.5f * (73 + 10) + yz, 0.05f);
    // ... and is clamped to column 63 when the volume does not wrap.
    node.SetWrap(false);
    const LightingSetupStruct clamped = node.CalcLightingSetup(Vector3(0, 0, 1), kBase, kWidth, kHeight);
    EXPECT_NEAR(node.GetLight(clamped, Vector3(eastInside, y, z), grid.data()), 73 + yz, 0.05f);
}

TEST(LightLookup, BadInputGivesNoLight)
{
    PatternNode node = MakeNode(64, 64, 16, true);
    const LightingSetupStruct s = node.CalcLightingSetup(Vector3(0.3f, 0.2f, 0.9f), kBase, kWidth, kHeight);
    const std::vector<float> grid = MakeLightGrid(s);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(node.GetLight(s, Vector3(std::nanf(""), 0, 3000), grid.data()), 0.0f);
    EXPECT_EQ(node.GetLight(s, Vector3(0, inf, 3000), grid.data()), 0.0f);
    EXPECT_EQ(node.GetLight(s, Vector3(0, 0, 3000), nullptr), 0.0f);
    // Far points stay inside the grid.
    EXPECT_TRUE(std::isfinite(node.GetLight(s, Vector3(3e37f, -3e37f, 1e30f), grid.data())));
    // A setup with an empty light grid reads nothing.
    LightingSetupStruct empty;
    EXPECT_EQ(node.GetLight(empty, Vector3(0, 0, 3000), grid.data()), 0.0f);
}

namespace
{
// An ambient grid in cloud-grid order with layers from the top down: float 0 = 255 * (k + 1) / 100.
std::vector<float> MakeAmbientGrid(int width, int length, int height)
{
    std::vector<float> grid(4 * static_cast<size_t>(width) * length * height);
    for (int k = 0; k < height; ++k)
        for (int j = 0; j < length; ++j)
            for (int i = 0; i < width; ++i)
                grid[4 * (i + width * (j + static_cast<size_t>(length) * (height - 1 - k)))] = 255.0f * (k + 1) / 100;
    return grid;
}
} // namespace

TEST(AmbientLookup, LayersOutsideAndErrors)
{
    PatternNode node = MakeNode(16, 16, 8, true);
    const LightingSetupStruct s = node.CalcLightingSetup(Vector3(0, 0, 1), kBase, kWidth, kHeight);
    std::vector<float> grid = MakeAmbientGrid(16, 16, 8);
    const auto ambient = [&](const LightingSetupStruct& setup, float x, float y, float z) {
        return node.GetAmbient(setup, kWidth, kHeight, Vector3(x, y, z), grid.data());
    };
    EXPECT_FLOAT_EQ(ambient(s, 0, 0, 1000 + 2.5f * 5000 / 8), 0.03f);
    EXPECT_FLOAT_EQ(ambient(s, 0, 0, 9000), 0.08f); // above the box: the top layer
    EXPECT_FLOAT_EQ(ambient(s, 0, 0, 0), 0.01f);    // below the box: the bottom layer
    EXPECT_EQ(ambient(s, 10000 + 10, 0, 3000), 0.0f);
    EXPECT_EQ(ambient(s, -10000 - 10, 0, 3000), 0.0f); // outside on the low side too
    EXPECT_EQ(ambient(s, 0, -10000 - 10, 3000), 0.0f);
    EXPECT_EQ(ambient(s, std::nanf(""), 0, 3000), 0.0f);

    // A setup from a grid larger than the node's: an index beyond the grid reports and gives 1.
    PatternNode big = MakeNode(16, 16, 16, true);
    const LightingSetupStruct stale = big.CalcLightingSetup(Vector3(0, 0, 1), kBase, kWidth, kHeight);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ambient(stale, 0, 0, 1000 + 12.5f * 5000 / 16), 1.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR lookup in CellularCloudNode::GetAmbient\n");
}

TEST(GridValues, DensityAmbientAndLightOfACell)
{
    PatternNode node = MakeNode(16, 16, 8, true);
    const LightingSetupStruct s = node.CalcLightingSetup(Vector3(0, 0, 1), kBase, kWidth, kHeight);
    const std::vector<float> light = MakeLightGrid(s);
    const std::vector<float> ambientGrid = MakeAmbientGrid(16, 16, 8);
    float density, lit, ambient, secondary;
    node.GetGridValues(s, density, lit, ambient, secondary, 3, 4, 5, light.data(), ambientGrid.data(), 0, 0.5f, 1, 1);
    EXPECT_EQ(density, PatternNode::Pattern(3, 4, 5));
    EXPECT_FLOAT_EQ(ambient, 0.06f);
    // At the cell centre: light-space cell (3, 4) and layer 8 - 1 - 5 = 2 counted from the top, each
    // half a cell in, so the lookup blends towards the next cell by 0.5.
    EXPECT_NEAR(lit, 10 + 3.5f + 100 * 4.5f + 1000 * 2.5f, 0.05f);
    EXPECT_NEAR(secondary, -lit, 0.05f);
    // The bottom layer reads the last slot of the top-down grid.
    node.GetGridValues(s, density, lit, ambient, secondary, 3, 4, 0, light.data(), ambientGrid.data(), 0, 0.5f, 1, 1);
    EXPECT_FLOAT_EQ(ambient, 0.01f);
    // A cell outside the grid gives zeros and reads nothing.
    node.GetGridValues(s, density, lit, ambient, secondary, 16, 0, 0, light.data(), ambientGrid.data(), 0, 0.5f, 1, 1);
    EXPECT_EQ(density + lit + ambient + secondary, 0.0f);
}
