// The spread order of a compute pass's thread groups (common/spread_groups.glsl): every thread of the grid
// still takes exactly one place of it, whatever the grid's shape, and each run of consecutive group numbers
// that the software rasteriser hands one of its threads reaches across the whole grid, not one band of it.
#include "gltestfixture.h"
#include "platform/crossplatform/effect.h"
#include <algorithm>
#include <memory>
#include <set>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;

namespace
{
class SpreadGroupsTest : public orvel::test::GLTest
{
protected:
    // The number of the thread that took each place of a grid of x * y * z groups of 2 x 1 x 1 threads
    // (-1 where none did).
    std::vector<float> Places(int x, int y, int z)
    {
        std::unique_ptr<Effect> effect(platform->CreateEffect("test_spread_groups"));
        EXPECT_NE(effect, nullptr);
        const int n = 2 * x * y * z;
        std::unique_ptr<Texture> results(platform->CreateTexture("spread results"));
        results->EnsureTexture2DSizeAndFormat(platform, n, 1, R_32_FLOAT, true);
        std::vector<float> none(n, -1.0f);
        results->SetTexels(Context(), none.data(), 0, n);
        effect->SetUnorderedAccessView(Context(), "resultsOut", results.get());
        effect->Apply(Context(), effect->GetTechniqueByName("spread"), 0);
        platform->DispatchCompute(Context(), x, y, z);
        effect->UnbindTextures(Context());
        effect->Unapply(Context());
        std::vector<float> r(n, -2.0f);
        EXPECT_TRUE(results->CopyToMemory(Context(), r.data(), 0, n));
        return r;
    }
};

TEST_F(SpreadGroupsTest, EveryThreadTakesOnePlaceAndARunOfGroupsReachesAcrossTheGrid)
{
    if (IsSkipped())
        return;
    struct Grid
    {
        int x, y, z;
    };
    // One group; fewer groups than the combs; a prime count; a cube face of 512 texels (64 x 64 groups of
    // 8 x 8) laid out in one row as the faces' groups are; rows and layers of odd sizes.
    const Grid grids[] = {{1, 1, 1}, {7, 5, 1}, {61, 1, 1}, {67, 1, 1}, {4096, 1, 1}, {64, 64, 1}, {13, 11, 3}, {122, 3, 2}};
    for (const Grid& g : grids)
    {
        SCOPED_TRACE(testing::Message() << g.x << " x " << g.y << " x " << g.z);
        const std::vector<float> places = Places(g.x, g.y, g.z);
        const int n = int(places.size());
        std::vector<int> numbers;
        for (float p : places)
            numbers.push_back(int(p));
        std::vector<int> sorted = numbers;
        std::sort(sorted.begin(), sorted.end());
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(sorted[i], i) << "a place taken twice or by no thread";
        // The software rasteriser's 8 threads each take an eighth of the group numbers in one run: each run
        // should reach every eighth of the places (the bands of the picture), when there are enough groups.
        const int groups = n / 2;
        if (groups < 8 * 61)
            continue;
        for (int run = 0; run < 8; ++run)
        {
            std::set<int> bands;
            for (int place = 0; place < n; ++place)
            {
                const int group = numbers[place] / 2;
                if (group * 8 / groups == run)
                    bands.insert(place * 8 / n);
            }
            EXPECT_EQ(bands.size(), 8u) << "run " << run << " of the group numbers stays within part of the grid";
        }
    }
}
} // namespace
