// The GPU queries on the headless GL device: the records as the query shaders see them, point queries
// against known densities, line queries across a slab of known optical depth, the two-frame latency,
// the sun occlusion of the first frames, and what a new query with a lower id does to the others.
#include "cloudvolumefixture.h"
#include "tests/opengl/recordlayout.h"

#include <epoxy/gl.h>

#include <cmath>
#include <cstddef>
#include <fstream>
#include <string>

using namespace orvel;
using namespace orvel::clouds;
using orvel::test::CloudVolumeGLTest;

namespace
{
std::string ShaderText(const std::string& file)
{
    std::ifstream in(std::string(ORVEL_SOURCE_ROOT) + "/shaders/" + file);
    std::string line, text;
    while (std::getline(in, line))
        if (line.rfind("#include", 0) != 0)
            text += line + "\n";
    return text;
}

class CloudQueriesGLTest : public CloudVolumeGLTest
{
protected:
    // One frame of the renderer's update; the GPU finishes its work before the next (a frame's time).
    void Frame()
    {
        renderer.PreRenderUpdate(Context(), 0.0f);
        glFinish();
    }
    float ExtinctionPerKm() const { return 1000.0f * keyframer.GetInterpolatedKeyframe().extinction; }
};

constexpr float kByte = 1.0f / 255.0f;
} // namespace

#define MEMBER(block, record, field) {block "_data[0]." #field, offsetof(record, field)}

TEST_F(CloudQueriesGLTest, QueryRecordsMatchTheirShaderDeclarations)
{
    const std::string records = ShaderText("clouds/query_records.glsl");
    const auto points = test::GetBlockLayout(
        records + "layout(std430) buffer volumeQueries { VolumeQueryResult volumeQueries_data[]; };", "volumeQueries");
    EXPECT_TRUE(test::MatchesRecord(
        points, sizeof(VolumeQueryResult),
        {MEMBER("volumeQueries", VolumeQueryResult, pos), MEMBER("volumeQueries", VolumeQueryResult, valid),
         MEMBER("volumeQueries", VolumeQueryResult, density), MEMBER("volumeQueries", VolumeQueryResult, light),
         MEMBER("volumeQueries", VolumeQueryResult, secondaryLight),
         MEMBER("volumeQueries", VolumeQueryResult, skyLight),
         MEMBER("volumeQueries", VolumeQueryResult, precipitationFactor),
         MEMBER("volumeQueries", VolumeQueryResult, rain), MEMBER("volumeQueries", VolumeQueryResult, cloudThickness)},
        true));
    const auto lines = test::GetBlockLayout(
        records + "layout(std430) buffer lineQueryResults { LineQueryResult lineQueryResults_data[]; };",
        "lineQueryResults");
    EXPECT_TRUE(test::MatchesRecord(
        lines, sizeof(LineQueryResult),
        {MEMBER("lineQueryResults", LineQueryResult, pos1), MEMBER("lineQueryResults", LineQueryResult, pos2),
         MEMBER("lineQueryResults", LineQueryResult, unitDepthPosKm),
         MEMBER("lineQueryResults", LineQueryResult, valid), MEMBER("lineQueryResults", LineQueryResult, density),
         MEMBER("lineQueryResults", LineQueryResult, visibility),
         MEMBER("lineQueryResults", LineQueryResult, opticalDepth),
         MEMBER("lineQueryResults", LineQueryResult, distanceKm)},
        true));
}

// A query asked in frame N is dispatched in N + 1 and read back in N + 2; until then it is invalid and
// zero. It then holds the density at its place: the cloud's inside the layer, none below or above it, and
// across the layer's side the layer repeats.
TEST_F(CloudQueriesGLTest, PointQueriesAnswerTwoFramesLaterWithTheDensityThere)
{
    FillDensity([](int, int, int) { return 0.6f; });
    BuildVolume();
    struct Case
    {
        const char* name;
        vec3 posKm;
        float density;
    } cases[] = {{"inside", vec3(8.5f, 8.5f, 3.0f), 0.6f},
                 {"below the base", vec3(8.5f, 8.5f, 0.5f), 0.0f},
                 {"above the top", vec3(8.5f, 8.5f, 6.5f), 0.0f},
                 {"beyond the side", vec3(40.5f, -7.5f, 3.0f), 0.6f}};
    for (int frame = 0; frame < 3; ++frame)
    {
        for (size_t i = 0; i < std::size(cases); ++i)
        {
            const VolumeQueryResult r = renderer.GetPointQuery(int(i), cases[i].posKm);
            SCOPED_TRACE(cases[i].name);
            if (frame < 2)
            {
                EXPECT_EQ(r.valid, 0) << "frame " << frame;
                EXPECT_EQ(r.density, 0.0f);
            }
            else
            {
                EXPECT_EQ(r.valid, 1);
                EXPECT_NEAR(r.density, cases[i].density, kByte);
                EXPECT_EQ(r.pos.x, cases[i].posKm.x);
                EXPECT_EQ(r.pos.z, cases[i].posKm.z);
            }
        }
        Frame();
    }
}

// Across a slab of known density and thickness a line gathers the slab's optical depth along its path,
// lets exp(-depth) of the light through, and marks where the depth reaches 1; a line that misses the
// cloud passes all the light. The sun's occlusion seen from under the slab is 0 until a result is back.
TEST_F(CloudQueriesGLTest, LineQueriesGatherTheOpticalDepthOfASlab)
{
    const float density = 0.4f;
    FillDensity([&](int, int, int z) { return z == 2 || z == 3 ? density : 0.0f; });
    BuildVolume();
    const float slabDepth = ExtinctionPerKm() * density * 1.25f; // two cells of 0.625 km
    // The slab's density ramps linearly between cell centres, from 1.9375 to 2.5625 km up and down again
    // from 3.1875 to 3.8125 km. A line rising k km along itself per km of height reaches depth 1 at
    // height 2.5625 + (1 - 0.375 k) / (extinction x density x k) going up (3.083 km for k = 1).
    const float rate = ExtinctionPerKm() * density;
    auto up = [&](float k) { return 2.5625f + (1.0f - 0.375f * k) / (rate * k); };
    const float down = 3.1875f - (1.0f - 0.375f) / rate;
    const float k45 = std::sqrt(2.0f);
    struct Case
    {
        const char* name;
        vec3 a, b;
        float depth, distanceKm;
    } cases[] = {{"upwards", vec3(8, 8, 0), vec3(8, 8, 10), slabDepth, up(1.0f)},
                 {"downwards", vec3(8, 8, 10), vec3(8, 8, 0), slabDepth, 10.0f - down},
                 {"at 45 degrees", vec3(3, 8, 0), vec3(13, 8, 10), slabDepth * k45, up(k45) * k45},
                 {"under the layer", vec3(0, 8, 0.5f), vec3(16, 8, 0.5f), 0.0f, 16.0f}};
    sky.direction = {0.0f, 0.0f, 1.0f};
    const math::Vector3 camera(8000.0f, 8000.0f, 0.0f);
    for (int frame = 0; frame < 3; ++frame)
    {
        for (size_t i = 0; i < std::size(cases); ++i)
            renderer.GetLineQuery(int(i), cases[i].a, cases[i].b);
        const float occlusion = renderer.GetSunOcclusion(Context(), camera);
        if (frame < 2)
            EXPECT_EQ(occlusion, 0.0f) << "frame " << frame;
        else
            EXPECT_NEAR(occlusion, 1.0f - std::exp(-slabDepth), 0.01f);
        Frame();
    }
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        SCOPED_TRACE(cases[i].name);
        const LineQueryResult r = renderer.GetLineQuery(int(i), cases[i].a, cases[i].b);
        ASSERT_EQ(r.valid, 1);
        EXPECT_NEAR(r.opticalDepth, cases[i].depth, 0.02f);
        EXPECT_NEAR(r.visibility, std::exp(-cases[i].depth), 0.01f);
        EXPECT_NEAR(r.distanceKm, cases[i].distanceKm, 0.05f);
    }
}

// Results belong to queries by their order of id. A new query with a lower id makes the result buffer
// grow, so the frame after has nothing to read: the others keep their results, none is shifted onto
// another id, and the frame after that every query has its own answer.
TEST_F(CloudQueriesGLTest, ALowerIdAddedLaterShiftsNoResults)
{
    // Density rising west to east; the queries sit on cell centres.
    FillDensity([](int x, int, int) { return float(x) / 16.0f; });
    BuildVolume();
    // Places in the layer, km east of its west side.
    const vec3 origin = renderer.cloudConstants.cloudOriginKm;
    auto at = [&](float xKm) { return origin + vec3(xKm, 8.5f, 2.0f); };
    auto density = [](float xKm) { return std::floor(xKm) / 16.0f; };
    const vec3 p5 = at(2.5f), p9 = at(12.5f), p1 = at(7.5f);
    for (int frame = 0; frame < 3; ++frame)
    {
        renderer.GetPointQuery(5, p5);
        renderer.GetPointQuery(9, p9);
        Frame();
    }
    ASSERT_EQ(renderer.GetPointQuery(5).valid, 1);
    EXPECT_NEAR(renderer.GetPointQuery(5).density, density(2.5f), kByte);
    EXPECT_NEAR(renderer.GetPointQuery(9).density, density(12.5f), kByte);

    renderer.GetPointQuery(1, p1);
    for (int frame = 0; frame < 2; ++frame)
    {
        renderer.GetPointQuery(5, p5);
        renderer.GetPointQuery(9, p9);
        renderer.GetPointQuery(1, p1);
        Frame();
        SCOPED_TRACE(frame);
        EXPECT_NEAR(renderer.GetPointQuery(5).density, density(2.5f), kByte);
        EXPECT_NEAR(renderer.GetPointQuery(9).density, density(12.5f), kByte);
        EXPECT_EQ(renderer.GetPointQuery(1).valid, frame == 0 ? 0 : 1);
    }
    EXPECT_NEAR(renderer.GetPointQuery(1).density, density(7.5f), kByte);
}
