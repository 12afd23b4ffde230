// The CPU cloud volume as the cloud keyframer configures it: computing every cell of the default
// grid (128 x 128 x 16) and optical-path and density queries through it.
#include "clouds/keyframes/fastcloudnode.h"
#include "clouds/keyframes/heightprofilehumiditycallback.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using orvel::clouds::FastCloudNode;
using orvel::math::Vector3;

namespace
{
// The keyframer's defaults for a new sequence.
void ConfigureDefault(FastCloudNode& node)
{
    node.SetGrid(128, 128, 16);
    node.SetWrap(true);
    node.SetNoisePeriod(4.0f);
    node.SetNoiseResolution(8);
    node.SetNoiseOctaves(3);
    node.SetNoisePersistence(0.55f);
    // Clearing first leaves the height profile as the sole callback, even if the node already had
    // others or is configured twice.
    node.ClearHumidityCallbacks();
    node.AddHumidityCallback(&orvel::clouds::heightProfileHumidityCallback);
}

constexpr float kBase = 1500.0f, kWidth = 40000.0f, kHeight = 6000.0f;
constexpr float kTime = 0.25f, kCloudiness = 0.5f, kExtinction = 4.0f, kDiffusivity = 0.1f;

void BM_FastNodeFullDefaultGrid(benchmark::State& state)
{
    FastCloudNode node;
    ConfigureDefault(node);
    for (auto _ : state)
    {
        float sum = 0.0f;
        // These bounds repeat the SetGrid sizes, so change them together, along with the item
        // count and the label below. One iteration covers 262,144 cells.
        for (unsigned k = 0; k < 16; ++k)
            for (unsigned j = 0; j < 128; ++j)
                for (unsigned i = 0; i < 128; ++i)
                    sum += node.GetCloud(i, j, k, kTime, kCloudiness, kExtinction, kDiffusivity);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 128 * 128 * 16);
    state.SetLabel("cells of 128x128x16 per iteration");
}
BENCHMARK(BM_FastNodeFullDefaultGrid)->Unit(benchmark::kMillisecond);

// Rays from points spread over the box, in directions spread over the upper hemisphere.
struct Ray
{
    Vector3 position, direction;
};
// Deterministic, so each run and both callers get the same rays. The fractional parts of a and b
// spread the values without a random generator; b sets y, z and the elevation together.
std::vector<Ray> MakeRays(int count)
{
    std::vector<Ray> rays;
    for (int n = 0; n < count; ++n)
    {
        const float a = n * 0.618034f, b = n * 0.414214f;
        const float azimuth = 6.2831855f * (a - std::floor(a));
        // Stays below 1.5 radians, short of straight up. For n = 1, b = 0.414 gives an elevation
        // of 0.621 and a start height of 621, below kBase like all the starts.
        const float elevation = 1.5f * (b - std::floor(b));
        const Vector3 position(kWidth * (0.5f - (a - std::floor(a))), kWidth * (0.5f - (b - std::floor(b))),
                               kBase * (b - std::floor(b)));
        const Vector3 direction(std::cos(elevation) * std::cos(azimuth), std::cos(elevation) * std::sin(azimuth),
                                std::sin(elevation));
        rays.push_back({position, direction});
    }
    return rays;
}

void BM_FastNodeOpticalPath(benchmark::State& state)
{
    FastCloudNode node;
    ConfigureDefault(node);
    const std::vector<Ray> rays = MakeRays(1024);
    size_t n = 0;
    for (auto _ : state)
    {
        // The mask cycles through the rays without a division; it works because the count passed
        // to MakeRays is 1024, a power of two.
        const Ray& r = rays[n++ & 1023];
        benchmark::DoNotOptimize(node.GetOpticalPathLength(kBase, kWidth, kHeight, r.position, r.direction, kTime,
                                                           kCloudiness, kExtinction, kDiffusivity));
    }
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("optical-path queries (8 density samples each)");
}
BENCHMARK(BM_FastNodeOpticalPath);

void BM_FastNodeCloudDensity(benchmark::State& state)
{
    FastCloudNode node;
    ConfigureDefault(node);
    const std::vector<Ray> rays = MakeRays(1024);
    size_t n = 0;
    for (auto _ : state)
    {
        const Ray& r = rays[n++ & 1023];
        // Lifts the start by kBase and up to half of kHeight, so that the points lie between 1500
        // and about 5990. For n = 1: 621 + 1500 + 0.582 * 3000 = about 3868.
        const Vector3 p = r.position + Vector3(0, 0, kBase + r.direction.z * kHeight * 0.5f);
        benchmark::DoNotOptimize(
            node.GetCloudDensity(kBase, kWidth, kHeight, p, kTime, kCloudiness, kExtinction, kDiffusivity));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FastNodeCloudDensity);
} // namespace
