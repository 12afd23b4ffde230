// The cloud renderer's GPU queries on the recording platform: what FillInQueries uploads, the buffers it
// grows, its dispatches, the debug drawing of the results, the sun-occlusion query without a sky, and the
// renderer's copy assignment.
#include "recordedcloudrenderer.h"

#include <cstring>

using namespace orvel;
using namespace orvel::clouds;
using orvel::test::RecordedCloudRendererTest;

namespace
{
class CloudQueryTest : public RecordedCloudRendererTest
{
protected:
    // The counts of the structured buffers (re)made during the last frame, in order.
    std::vector<int> BuffersMade()
    {
        std::vector<int> counts;
        for (const test::RecordedCall* c : platform.Log().All("StructuredBuffer::RestoreDeviceObjects"))
            counts.push_back(int(c->Number(0)));
        return counts;
    }
    // The vec4 elements uploaded as "queryInputs" in the last frame.
    std::vector<vec4> UploadedInputs()
    {
        std::vector<vec4> v;
        for (const test::RecordedCall* c : platform.Log().All("StructuredBuffer::Apply"))
            if (c->args.size() > 1 && c->args[1] == "queryInputs")
            {
                v.resize(c->bytes.size() / sizeof(vec4));
                std::memcpy(v.data(), c->bytes.data(), v.size() * sizeof(vec4));
            }
        return v;
    }
};

bool Same(const vec4& a, const vec4& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
} // namespace

// The inputs are the points in id order, then each line's two ends; the input buffer grows to hold them,
// the result buffers to one element a query, and none is made again while it is large enough. Each kind is
// one dispatch of one group a query; the lines read their ends after the points.
TEST_F(CloudQueryTest, InputsAreUploadedInIdOrderIntoBuffersThatOnlyGrow)
{
    renderer.GetPointQuery(30, vec3(3, 0, 0));
    renderer.GetPointQuery(10, vec3(1, 0, 0));
    renderer.GetPointQuery(20, vec3(2, 0, 0));
    renderer.GetLineQuery(8, vec3(8, 0, 0), vec3(8, 1, 0));
    renderer.GetLineQuery(4, vec3(4, 0, 0), vec3(4, 1, 0));
    Frame();
    EXPECT_EQ(renderer.queryInputBuffer.GetCount(), 7);
    EXPECT_EQ(renderer.volumeQueryBuffer.GetCount(), 3);
    EXPECT_EQ(renderer.lineQueryBuffer.GetCount(), 2);
    const std::vector<vec4> in = UploadedInputs();
    const vec4 expected[] = {{1, 0, 0, 1}, {2, 0, 0, 1}, {3, 0, 0, 1}, {4, 0, 0, 1},
                             {4, 1, 0, 1}, {8, 0, 0, 1}, {8, 1, 0, 1}};
    ASSERT_EQ(in.size(), 7u);
    for (size_t i = 0; i < 7; ++i)
        EXPECT_TRUE(Same(in[i], expected[i])) << "element " << i;
    EXPECT_EQ(Dispatches("point_queries"), (std::vector<std::array<int, 3>>{{3, 1, 1}}));
    EXPECT_EQ(Dispatches("line_queries"), (std::vector<std::array<int, 3>>{{2, 1, 1}}));
    EXPECT_EQ(renderer.cloudPerViewConstants.queryStart, 3);

    // Same queries: nothing is made again.
    Frame();
    EXPECT_TRUE(BuffersMade().empty());

    // An input buffer of 10 elements already holds 3 points and 3 lines.
    renderer.GetLineQuery(12, vec3(), vec3(1, 1, 1));
    renderer.queryInputBuffer.InvalidateDeviceObjects();
    renderer.queryInputBuffer.RestoreDeviceObjects(&platform, 10, false, true);
    Frame();
    EXPECT_EQ(renderer.queryInputBuffer.GetCount(), 10);
    EXPECT_EQ(BuffersMade(), std::vector<int>{3}); // the line results only
}

// Results come back a frame after their dispatch and are copied over the queries; the debug drawing shows
// each point and line coloured from green (clear) to red (dense), the far end of a line as full as the
// light that passes, and the distance along it.
TEST_F(CloudQueryTest, ReadBackResultsAreStoredAndDrawn)
{
    LineQueryResult gpuLine;
    gpuLine.pos1 = vec4(1, 0, 0, 1);
    gpuLine.pos2 = vec4(1, 0, 2, 1);
    gpuLine.density = 0.5f;
    gpuLine.visibility = 0.25f;
    gpuLine.distanceKm = 0.5f;
    VolumeQueryResult gpuPoint;
    gpuPoint.pos = vec4(0, 1, 0, 1);
    gpuPoint.density = 1.0f;
    gpuPoint.precipitationFactor = 0.75f;
    auto& lineGpu = static_cast<test::RecordingStructuredBuffer*>(renderer.lineQueryBuffer.GetPlatformStructuredBuffer())->GpuData();
    auto& pointGpu =
        static_cast<test::RecordingStructuredBuffer*>(renderer.volumeQueryBuffer.GetPlatformStructuredBuffer())->GpuData();
    lineGpu.assign(reinterpret_cast<const uint8_t*>(&gpuLine), reinterpret_cast<const uint8_t*>(&gpuLine + 1));
    pointGpu.assign(reinterpret_cast<const uint8_t*>(&gpuPoint), reinterpret_cast<const uint8_t*>(&gpuPoint + 1));

    EXPECT_EQ(renderer.GetPointQuery(0, vec3(0, 1, 0)).valid, 0);
    EXPECT_EQ(renderer.GetLineQuery(0, vec3(1, 0, 0), vec3(1, 0, 2)).valid, 0);
    Frame(); // dispatched, copied
    EXPECT_EQ(renderer.GetPointQuery(0).valid, 0);
    Frame(); // read back
    const VolumeQueryResult p = renderer.GetPointQuery(0);
    EXPECT_EQ(p.valid, 1);
    EXPECT_EQ(p.density, 1.0f);
    EXPECT_EQ(p.precipitationFactor, 0.75f);
    const LineQueryResult l = renderer.GetLineQuery(0, vec3(1, 0, 0), vec3(1, 0, 2));
    EXPECT_EQ(l.valid, 1);
    EXPECT_EQ(l.visibility, 0.25f);

    Context().viewStruct.cam_pos = math::Vector3(0.0f, 0.0f, 1000.0f);
    platform.Log().Clear();
    renderer.RenderQueries(Context());
    EXPECT_EQ(platform.Log().Lines("Platform::Draw"),
              (std::vector<std::string>{
                  // the point, red: (0, 1000, 0) from the camera
                  "Platform::DrawCircleAtInfinity(0, 1000, -1000, 0.0174532998, 1, 0.5, 0.5, 0.5, true)",
                  // the line, half way from green to red
                  "Platform::DrawLine(1000, 0, 0, 1000, 0, 2000, 0.75, 0.75, 0.5, 0.5, 2)",
                  "Platform::DrawCircleAtInfinity(1000, 0, -1000, 0.0174532998, 0.75, 0.75, 0.5, 0.5, true)",
                  "Platform::DrawCircleAtInfinity(1000, 0, 1000, 0.0174532998, 0.75, 0.75, 0.5, 0.5, false)",
                  "Platform::DrawCircleAtInfinity(1000, 0, 1000, 0.0174532998, 0.75, 0.75, 0.5, 0.25, true)",
                  "Platform::DrawLine(1000, 0, 0, 1000, 0, 2000, 0.75, 0.75, 0.5, 0.5, 2)",
                  "Platform::DrawLine(1000, 0, 0, 1000, 0, 500, 0.75, 0.75, 0.5, 1, 2)"}));
}

// Without a sky there is no sun to look for: no occlusion and no query. View ids map to query ids.
TEST_F(CloudQueryTest, WithoutASkyTheSunIsNotOccludedAndNothingIsAsked)
{
    renderer.SetSkyInterface(nullptr);
    EXPECT_EQ(renderer.GetSunOcclusion(Context(), math::Vector3(0.0f, 0.0f, 0.0f)), 0.0f);
    Frame();
    EXPECT_TRUE(Dispatches("line_queries").empty());
    EXPECT_EQ(renderer.GetQueryIdForViewId(0), 646017338);
    EXPECT_EQ(renderer.GetQueryIdForViewId(3), 646017341);

    // With a sky, the query from the camera towards the sun is made under the view's id.
    renderer.SetSkyInterface(&sky);
    Context().viewStruct.view_id = 2;
    EXPECT_EQ(renderer.GetSunOcclusion(Context(), math::Vector3(1000.0f, 0.0f, 0.0f)), 0.0f);
    Frame();
    EXPECT_EQ(Dispatches("line_queries").size(), 1u);
    const std::vector<vec4> in = UploadedInputs();
    ASSERT_EQ(in.size(), 2u);
    EXPECT_TRUE(Same(in[0], vec4(1, 0, 0, 1)));
    EXPECT_TRUE(Same(in[1], vec4(1, 0, 100, 1))); // 100 km towards the sun, overhead
    Context().viewStruct.view_id = 0;
}

// Copy assignment copies the keyframer only, and only when both renderers have one.
TEST_F(CloudQueryTest, CopyAssignmentCopiesOnlyTheKeyframer)
{
    keyframer.GetCloudGridInterface()->SetGrid(16, 32, 8);
    renderer.SetPointLight(1, vec3(), 1.0f, 1.0f, vec3());
    test::TestCloudRenderer without(nullptr, nullptr);
    static_cast<BaseCloudRenderer&>(without) = renderer;
    EXPECT_EQ(without.GetCloudKeyframer(), nullptr);
    EXPECT_TRUE(without.pointLights.empty());
    static_cast<BaseCloudRenderer&>(renderer) = without;
    EXPECT_EQ(keyframer.GetCloudGridInterface()->GetGridLength(), 32);

    CloudKeyframer otherKeyframer(nullptr, false);
    otherKeyframer.GetCloudGridInterface()->SetGrid(64, 64, 8);
    test::TestCloudRenderer other(&otherKeyframer, nullptr);
    static_cast<BaseCloudRenderer&>(other) = renderer;
    EXPECT_EQ(other.GetCloudKeyframer(), &otherKeyframer);
    EXPECT_EQ(otherKeyframer.GetCloudGridInterface()->GetGridWidth(), 16);
    EXPECT_EQ(otherKeyframer.GetCloudGridInterface()->GetGridLength(), 32);
    EXPECT_TRUE(other.pointLights.empty());
}
