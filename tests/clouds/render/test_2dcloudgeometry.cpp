/*
 * Checks the ring-and-segment grid that Cloud2DGeometryHelper builds around a centre: array sizes,
 * vertex positions, strip indices and the memory it reports. A test makes a helper, changes its
 * grid or builds the default geometry, and reads the result back through the getters. Vertices are
 * stored ring by ring with one row more than there are rings, so 24 rings of 18 segments give 25 *
 * 18 = 450. The strip count depends on the call made last: SetGrid leaves one per ring,
 * MakeDefaultGeometry one per pair of neighbouring rings.
 */
#include "clouds/render/cloud2dgeometryhelper.h"
#include "tests/clouds/keyframes/countingmemory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using orvel::clouds::Cloud2DGeometryHelper;
using orvel::math::Vector3;

namespace
{
unsigned Rings(const Cloud2DGeometryHelper& g)
{
    unsigned r = 0, s = 0;
    g.GetGrid(r, s);
    return r;
}
unsigned Segments(const Cloud2DGeometryHelper& g)
{
    unsigned r = 0, s = 0;
    g.GetGrid(r, s);
    return s;
}
// The last term comes from the grid and not from the strips' index lists, so filling the strips
// does not change it; the strip count does change the result. A new helper gives 264 + 5400 + 576
// + 3600 = 9840 bytes, and after the default geometry, with 23 strips, 9816.
size_t ExpectedUsage(const Cloud2DGeometryHelper& g)
{
    return 264 + 12 * g.GetVertices().size() + 24 * g.GetQuadStrips().size() +
           8 * size_t(Rings(g) + 1) * Segments(g);
}
} // namespace

TEST(Cloud2DGeometry, ConstructionGivesTheDefaultGridThroughTheGivenInterface)
{
    CountingMemory memory;
    {
        Cloud2DGeometryHelper g(&memory);
        EXPECT_EQ(Rings(g), 24u);
        EXPECT_EQ(Segments(g), 18u);
        EXPECT_EQ(g.GetVertices().size(), 450u);
        EXPECT_EQ(g.GetQuadStrips().size(), 24u);
        EXPECT_EQ(g.GetMemoryUsage(), 264u + 12u * 450u + 24u * 24u + 8u * 25u * 18u);

        // Both arrays came from the interface, each under its own tag.
        EXPECT_NE(std::find(memory.tags.begin(), memory.tags.end(), Cloud2DGeometryHelper::kVertexTag),
                  memory.tags.end());
        EXPECT_NE(std::find(memory.tags.begin(), memory.tags.end(), Cloud2DGeometryHelper::kQuadStripTag),
                  memory.tags.end());
        EXPECT_FALSE(memory.live.empty());
    }
    EXPECT_TRUE(memory.live.empty()) << "the destructor returns every block";
    EXPECT_TRUE(memory.strays.empty());
}

TEST(Cloud2DGeometry, DefaultGeometryIsRingsAroundTheCentreJoinedByClosedStrips)
{
    Cloud2DGeometryHelper g(nullptr);
    const Vector3 centre(100.0f, -50.0f, 7.0f);
    // The centre's height of 7 must not reach the vertices, whose z is expected to be 0.
    g.Update(centre, Vector3(1, 2, 3), Vector3(4, 5, 6), Vector3(7, 8, 9));
    g.MakeDefaultGeometry(1.0f);

    const auto& v = g.GetVertices();
    ASSERT_EQ(v.size(), 450u);
    for (unsigned i = 0; i < 24; i++)
        for (unsigned j = 0; j < 18; j++)
        {
            const auto& p = v[i * 18 + j];
            const float dx = p.x - centre.x, dy = p.y - centre.y;
            EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), i / 24.0f, 1e-4f) << i << "," << j;
            EXPECT_EQ(p.z, 0.0f);
            // Ring 0 has radius 0, so its vertices all lie on the centre and have no angle to
            // check.
            if (i > 0)
            {
                // Segment j starts at north (+y) and turns towards east (+x).
                const float angle = std::atan2(dx, dy);
                const float expected = j / 18.0f * 6.2831853f;
                // The remainder wraps the difference to half a turn either way: segment 17 is
                // expected at 340 degrees while atan2 returns -20, and the -360 between them
                // counts as 0.
                EXPECT_NEAR(std::remainder(angle - expected, 6.2831853f), 0.0f, 1e-4f) << i << "," << j;
            }
        }
    // The 18 vertices of row 24 are not written: construction left them zero.
    for (unsigned k = 24 * 18; k < 450; k++)
        EXPECT_TRUE(v[k].x == 0.0f && v[k].y == 0.0f && v[k].z == 0.0f) << k;

    const auto& strips = g.GetQuadStrips();
    ASSERT_EQ(strips.size(), 23u);
    for (unsigned s = 0; s < 23; s++)
    {
        const auto& idx = strips[s].indices;
        // 18 segments need 19 index pairs, the last repeating the first to close the ring: 2 * 19
        // = 38.
        ASSERT_EQ(idx.size(), 38u) << s;
        for (unsigned j = 0; j <= 18; j++)
        {
            EXPECT_EQ(idx[2 * j], s * 18 + j % 18);
            EXPECT_EQ(idx[2 * j + 1], (s + 1) * 18 + j % 18);
        }
    }
    EXPECT_EQ(strips[0].indices.front(), 0);
    EXPECT_EQ(strips[0].indices.back(), 18);
    EXPECT_EQ(g.GetMemoryUsage(), ExpectedUsage(g));

    // Building again, with another radius, gives the same strips and the new rings.
    g.MakeDefaultGeometry(2.0f);
    ASSERT_EQ(g.GetQuadStrips().size(), 23u);
    for (const auto& strip : g.GetQuadStrips())
        EXPECT_EQ(strip.indices.size(), 38u);
    // Vertex 23 * 18 is the north point of the outermost ring written, at 23/24 of the radius:
    // 1.9167 for a radius of 2.
    EXPECT_NEAR(g.GetVertices()[23 * 18].y - centre.y, 2.0f * 23 / 24, 1e-4f);
}

TEST(Cloud2DGeometry, GridChanges)
{
    struct Case
    {
        const char* what;
        void (*change)(Cloud2DGeometryHelper&);
        unsigned rings, segments;
        size_t vertices, strips;
    };
    // Initialize makes one strip more than the rings (11 for 10, 1 for 0), while SetGrid makes as
    // many as the rings. Vertices follow (rings + 1) * segments in both: 11 * 18 = 198 and 9 * 6 =
    // 54.
    const Case cases[] = {
        {"Initialize(10)", [](Cloud2DGeometryHelper& g) { g.Initialize(10); }, 10, 18, 198, 11},
        {"SetGrid(8, 6)", [](Cloud2DGeometryHelper& g) { g.SetGrid(8, 6); }, 8, 6, 54, 8},
        {"SetGrid unchanged", [](Cloud2DGeometryHelper& g) { g.SetGrid(24, 18); }, 24, 18, 450, 24},
        {"SetGrid(3, 0)", [](Cloud2DGeometryHelper& g) { g.SetGrid(3, 0); }, 3, 0, 0, 3},
        {"Initialize(0)", [](Cloud2DGeometryHelper& g) { g.Initialize(0); }, 0, 18, 18, 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Cloud2DGeometryHelper g(nullptr);
        c.change(g);
        EXPECT_EQ(Rings(g), c.rings);
        EXPECT_EQ(Segments(g), c.segments);
        EXPECT_EQ(g.GetVertices().size(), c.vertices);
        EXPECT_EQ(g.GetQuadStrips().size(), c.strips);
        EXPECT_EQ(g.GetMemoryUsage(), ExpectedUsage(g));
    }
}

TEST(Cloud2DGeometry, DegenerateGridsBuildNothingToDraw)
{
    struct Case
    {
        unsigned rings, segments;
        size_t vertices, strips;
    };
    // No segments: no vertex is written and no strip holds an index. No ring, or a single ring:
    // there is no pair of rings to join (an unsigned "rings - 1" would ask for 2^32 - 1 strips).
    const Case cases[] = {{24, 0, 0, 23}, {0, 18, 18, 0}, {1, 18, 36, 0}, {0, 0, 0, 0}, {2, 1, 3, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.rings << " rings, " << c.segments << " segments");
        Cloud2DGeometryHelper g(nullptr);
        g.SetGrid(c.rings, c.segments);
        g.MakeDefaultGeometry(5.0f);
        EXPECT_EQ(g.GetVertices().size(), c.vertices);
        ASSERT_EQ(g.GetQuadStrips().size(), c.strips);
        for (const auto& strip : g.GetQuadStrips())
        {
            if (c.segments == 0)
            {
                EXPECT_TRUE(strip.indices.empty());
            }
            for (auto index : strip.indices)
                EXPECT_LT(index, g.GetVertices().size());
        }
    }
    // One segment: each strip closes on its first pair.
    Cloud2DGeometryHelper g(nullptr);
    g.SetGrid(2, 1);
    g.MakeDefaultGeometry(5.0f);
    // With one segment, j % 1 is 0 for both pairs, so the pair (0, 1) is written twice.
    EXPECT_EQ(g.GetQuadStrips()[0].indices, (std::vector<uint16_t>{0, 1, 0, 1}));
}
