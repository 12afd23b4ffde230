// Lightning generated and drawn by the effect "lightning" on the headless GL device: the records against the
// compiled shader blocks, the main channel from the start point to the end point, branches rooted on their
// parents, and a strike that lights pixels along its projected segment and none far from it, nor behind the
// scene. Pictures go to the clouds tests' picture folder.
#include "../opengl/gltestfixture.h"
#include "../opengl/recordlayout.h"
#include "clouds/weather/baselightningrenderer.h"
#include "tests/clouds/volume/fixedsky.h"
#include "platform/crossplatform/cubemaths.h"
#include "precipitationimages.h"

#include <epoxy/gl.h>

#include <cstddef>
#include <fstream>
#include <sstream>

using namespace orvel;
using namespace orvel::clouds;
using namespace orvel::crossplatform;
using orvel::test::kImageSize;
using orvel::test::Pixels;

namespace
{
// The tests judge one strike in two ways: by copying the generated vertex records back from the
// GPU, and by counting lit pixels around the strike's projection. Strike builds the input, the
// fixture's Draw clears, renders and reads the picture, and Read then fetches the records, so a
// Draw must come before a Read. Project uses the same view as Draw, which lets a world position be
// compared with pixels. The layout test draws nothing: it loads the shader text with ReadFile,
// which gives an empty string when the file cannot be opened, and compares byte offsets with the
// C++ structs.
std::string ReadFile(const std::string& path)
{
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Makes the base renderer's RenderProperties callable from the tests and reads its vertexBuffers
// directly, so a strike can be drawn from hand-set properties.
class GLLightning : public BaseLightningRenderer
{
public:
    using BaseLightningRenderer::BaseLightningRenderer;
    using BaseLightningRenderer::RenderProperties;
    // The records of level `level` as the GPU holds them.
    std::vector<LightningVertex> Read(DeviceContext& ctx, int level)
    {
        StructuredBuffer<LightningVertex>& b = vertexBuffers[level];
        b.CopyToReadBuffer(ctx);
        // Waits for the copy to finish on the GPU, so the mapped memory holds the records of the
        // last Draw.
        glFinish();
        const LightningVertex* v = b.MapReadBuffer(ctx);
        std::vector<LightningVertex> out;
        // A failed map leaves the result empty, which the size check on the main channel catches.
        // The records are copied out before the unmap, because the pointer is not valid after it.
        if (v)
            out.assign(v, v + b.GetCount());
        b.UnmapReadBuffer(ctx);
        return out;
    }
};

// A strike 2 km north of the camera, from 1500 m down to the ground, 200 m to the east.
LightningProperties Strike(int levels, int branches)
{
    // The ends are sqrt(200² + 1500²), about 1513 m, apart; the bounds on zigzag and branch reach
    // are fractions of this length.
    LightningProperties L;
    L.strike.startPos = vec3(0.0f, 2000.0f, 1500.0f);
    L.strike.endPos = vec3(200.0f, 2000.0f, 0.0f);
    L.strike.duration = 0.5f;
    L.numLevels = levels;
    L.numBranches = branches;
    // A fixed seed keeps the shape the same from call to call, so pictures drawn from equal
    // properties can be compared.
    L.seed = 7;
    L.branchAngle = 0.6f;
    L.thicknessMetres = 0.5f;
    L.roughness = 0.1f;
    L.colour = vec3(0.7f, 0.8f, 1.0f);
    L.maxRadiance = 1000.0f;
    L.minPixelWidth = 1.5f;
    // Past 1, so that the channel is drawn all the way to its end point; the growth check lowers
    // it to 0.3.
    L.progress = 1.5f;
    L.brightness = 1.0f;
    return L;
}

class LightningGL : public test::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // A skip raised in the base SetUp only returns from that function, so it has to be tested
        // here before the platform is used.
        if (IsSkipped())
            return;
        target = test::MakeTarget(platform);
        lightning.RestoreDeviceObjects(platform);
        // From 700 m up, looking level along +y, the strike's ends lie 800 m above and 700 m below
        // the view axis at 2000 m, about 22 and 19 degrees, which keeps both inside the picture.
        test::SetView(Context().viewStruct, math::Vector3(0.0f, 0.0f, 700.0f), math::Vector3(0.0f, 1.0f, 0.0f));
    }
    void TearDown() override
    {
        // GPU objects are released before the base class tears down the device they belong to.
        // This also runs after a skipped SetUp, when nothing was restored and target is still
        // null.
        lightning.InvalidateDeviceObjects();
        target.reset();
        GLTest::TearDown();
    }
    // Each call starts from a target cleared to zero, so lit pixels come from this strike and not
    // from an earlier one. A null depth draws the strike with no scene in front of it.
    Pixels Draw(const LightningProperties& L, Texture* depth = nullptr)
    {
        DeviceContext& ctx = Context();
        platform->ClearTexture(ctx, target.get(), Float4{0.0f, 0.0f, 0.0f, 0.0f});
        target->ActivateRenderTarget(ctx);
        lightning.RenderProperties(ctx, L, 100000.0f, 0.0f, depth, vec4(0.0f, 0.0f, 1.0f, 1.0f), ta, 1.0f);
        target->DeactivateRenderTarget(ctx);
        return test::ReadPixels(ctx, target.get());
    }
    // The pixel (x from the left, y from the bottom) a world point projects to.
    void Project(const vec3& p, float& x, float& y)
    {
        const math::Matrix4x4 vp = MakeViewProjMatrix(Context().viewStruct.view, Context().viewStruct.proj);
        float c[4] = {};
        const float w[4] = {p.x, p.y, p.z, 1.0f};
        // The point is a row vector multiplied from the left, so i runs over the matrix rows and j
        // over the clip coordinates.
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                c[j] += w[i] * vp(i, j);
        // Dividing by w gives -1 to 1, which is mapped to 0 to kImageSize: a point on the view
        // axis gives 0, then 0.5, then the middle of the picture. The point must lie in front of
        // the camera, as w is not checked.
        x = (c[0] / c[3] * 0.5f + 0.5f) * kImageSize;
        y = (c[1] / c[3] * 0.5f + 0.5f) * kImageSize;
    }

    // Declared before lightning, which is given its address, so it is constructed first and
    // destroyed last.
    test::FixedSky sky;
    GLLightning lightning{&sky};
    TransparencyAtmospherics ta;
    std::unique_ptr<Texture> target;
};

TEST_F(LightningGL, RecordsMatchTheShaderBlocks)
{
    const std::string declaration = ReadFile(ORVEL_SOURCE_ROOT "/shaders/lightning/lightning_constants.glsl");
    auto strike = test::GetBlockLayout(declaration, "LightningConstants");
    ASSERT_TRUE(strike.valid) << strike.error;
    using C = LightningConstants;
    // Each pair ties a name in the shader block to the C++ field at the same byte offset. Some
    // names differ between the two, such as strikeLength and length, so a field added, moved or
    // renamed on either side needs its pair changed here too.
    EXPECT_TRUE(test::MatchesRecord(strike, sizeof(C),
                                    {{"colour", offsetof(C, colour)},
                                     {"branchAngle", offsetof(C, branchAngle)},
                                     {"startPos", offsetof(C, startPos)},
                                     {"numSegmentsExponent", offsetof(C, numSegmentsExponent)},
                                     {"endPos", offsetof(C, endPos)},
                                     {"thicknessMetres", offsetof(C, thicknessMetres)},
                                     {"roughness", offsetof(C, roughness)},
                                     {"motion", offsetof(C, motion)},
                                     {"numLevels", offsetof(C, numLevels)},
                                     {"numBranches", offsetof(C, numBranches)},
                                     {"branchesPerParentLevel", offsetof(C, branchesPerParentLevel)},
                                     {"strikeLength", offsetof(C, length)},
                                     {"branchInterval", offsetof(C, branchInterval)},
                                     {"strikePhase", offsetof(C, phase)},
                                     {"randomSeed", offsetof(C, randomSeed)},
                                     {"maxRadiance", offsetof(C, maxRadiance)},
                                     {"progress", offsetof(C, progress)},
                                     {"strikeBrightness", offsetof(C, brightness)},
                                     {"firstVertex", offsetof(C, firstVertex)},
                                     {"level", offsetof(C, level)},
                                     {"lightningReserved", offsetof(C, reserved)}},
                                    true));
    auto view = test::GetBlockLayout(declaration, "LightningPerViewConstants");
    ASSERT_TRUE(view.valid) << view.error;
    using V = LightningPerViewConstants;
    EXPECT_TRUE(test::MatchesRecord(view, sizeof(V),
                                    {{"viewProj", offsetof(V, viewProj)},
                                     {"depthToDistance", offsetof(V, depthToDistance)},
                                     {"viewportTexCoords", offsetof(V, viewportTexCoords)},
                                     {"transparencyValues", offsetof(V, transparencyValues)},
                                     {"viewportPixels", offsetof(V, viewportPixels)},
                                     {"glow", offsetof(V, glow)},
                                     {"perViewReserved0", offsetof(V, reserved0)},
                                     {"exposure", offsetof(V, exposure)},
                                     {"minPixelWidth", offsetof(V, minPixelWidth)},
                                     {"viewportScaleOffset", offsetof(V, viewportScaleOffset)},
                                     {"cameraPosition", offsetof(V, cameraPosition)},
                                     {"maxCloudDistanceMetres", offsetof(V, maxCloudDistanceMetres)},
                                     {"perViewReserved1", offsetof(V, reserved1)}},
                                    true));
    // LightningVertex is a plain struct in the shader text, so a buffer block holding an array of
    // it is appended to give it a layout to query. Element 0 starts at offset 0, so its members'
    // offsets are those within the struct.
    auto vertices = test::GetBlockLayout(declaration + "layout(std430) buffer vertices { LightningVertex data[]; };",
                                         "vertices");
    ASSERT_TRUE(vertices.valid) << vertices.error;
    EXPECT_EQ(vertices.offsets["data[0].position"], (int)offsetof(LightningVertex, position));
    EXPECT_EQ(vertices.offsets["data[0].texCoords"], (int)offsetof(LightningVertex, texCoords));
}

// The main channel runs from the start point to the end point near the straight line; each branch starts
// on a point of its parent and stays within its length of it.
TEST_F(LightningGL, FractalJoinsItsEndsAndRootsItsBranches)
{
    const LightningProperties L = Strike(3, 3);
    // The picture is not used; the call is made to fill the vertex buffers that are read next.
    Draw(L);
    const std::vector<LightningVertex> main = lightning.Read(Context(), 0);
    // 128 segments have 129 points, and one more record repeats the end point.
    ASSERT_EQ(main.size(), 130u);
    // Compares axis by axis. The 1 mm tolerance used below is about eight steps of a float near
    // 2000, so it allows for rounding and little else.
    auto near = [](const vec4& a, const vec3& b, float tolerance) {
        return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance &&
               std::fabs(a.z - b.z) <= tolerance;
    };
    EXPECT_TRUE(near(main[0].position, L.strike.startPos, 1e-3f));
    EXPECT_TRUE(near(main[128].position, L.strike.endPos, 1e-3f));
    EXPECT_TRUE(near(main[129].position, L.strike.endPos, 1e-3f));
    const vec3 d = L.strike.endPos - L.strike.startPos;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    float furthest = 0.0f, moved = 0.0f;
    for (int i = 0; i <= 128; ++i)
    {
        // The fraction of the way along the channel, exact in a float: record 64 gives 0.5, whose
        // straight-line point is (100, 2000, 750).
        const float u = i / 128.0f;
        const vec3 straight = L.strike.startPos + d * u;
        const vec3 off(main[i].position.x - straight.x, main[i].position.y - straight.y,
                       main[i].position.z - straight.z);
        const float e = std::sqrt(off.x * off.x + off.y * off.y + off.z * off.z);
        // Needed before the maximum is taken: std::max(furthest, e) keeps furthest when e is not a
        // number, so a bad vertex would not show there.
        ASSERT_TRUE(std::isfinite(e)) << i;
        furthest = std::max(furthest, e);
        moved += e;
        EXPECT_FLOAT_EQ(main[i].texCoords.x, u);
    }
    // For this strike the limits are about 454 m for the furthest point and 3 m for the mean
    // offset; the second fails a channel that is merely a straight line.
    EXPECT_LT(furthest, 0.3f * length) << "the zigzag stays near the line";
    EXPECT_GT(moved / 129.0f, 0.002f * length) << "and it is a zigzag";

    // Level 1: 3 branches rooted on the main channel; level 2: 9 rooted on level 1's branches.
    const std::vector<LightningVertex> level1 = lightning.Read(Context(), 1);
    const std::vector<LightningVertex> level2 = lightning.Read(Context(), 2);
    // Looks for the root among the first count records of the parent level. It tells that the root
    // lies on some parent point, not which one.
    auto rootedOn = [&](const LightningVertex& root, const std::vector<LightningVertex>& parent, int count) {
        for (int i = 0; i < count; ++i)
            if (near(parent[i].position, vec3(root.position.x, root.position.y, root.position.z), 1e-3f))
                return true;
        return false;
    };
    for (int b = 0; b < 3; ++b)
    {
        // A branch takes 33 records, 32 segments and their end points, so branch 2 runs from
        // record 66 to its tip at 98. The count of 129 leaves out the main channel's repeated end.
        EXPECT_TRUE(rootedOn(level1[33 * b], main, 129)) << "branch " << b;
        const vec4& tip = level1[33 * b + 32].position;
        const vec4& root = level1[33 * b].position;
        const float reach = std::sqrt((tip.x - root.x) * (tip.x - root.x) + (tip.y - root.y) * (tip.y - root.y) +
                                      (tip.z - root.z) * (tip.z - root.z));
        // The straight distance from root to tip must lie between an eighth and a half of the main
        // channel, here about 189 to 757 m, with 0.1% allowed for rounding.
        EXPECT_GT(reach, 0.25f * length * 0.5f);
        EXPECT_LE(reach, 0.5f * length * 1.001f);
    }
    for (int b = 0; b < 9; ++b)
        EXPECT_TRUE(rootedOn(level2[33 * b], level1, 99)) << "branch " << b;
}

// The main channel alone lights pixels along its projected segment and none far from it; a scene nearer than
// the strike hides it; every value is a number.
TEST_F(LightningGL, StrikeLightsItsSegmentOnly)
{
    const LightningProperties L = Strike(1, 1);
    const Pixels p = Draw(L);
    ASSERT_TRUE(p.AllFinite());
    float x0, y0, x1, y1;
    Project(L.strike.startPos, x0, y0);
    Project(L.strike.endPos, x1, y1);
    // Both ends must be within the picture's height, or the projected length used below would
    // count rows that cannot be lit.
    ASSERT_GT(std::min(y0, y1), 0.0f);
    ASSERT_LT(std::max(y0, y1), float(kImageSize));
    int nearLit = 0, farLit = 0;
    const float dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    for (int y = 0; y < kImageSize; ++y)
        for (int x = 0; x < kImageSize; ++x)
        {
            if (!p.Lit(x, y))
                continue;
            // The nearest point of the segment to the pixel's centre. Clamping t to 0 to 1 makes
            // pixels past an end measure to that end and not to the endless line. The ends differ
            // in height, so len2 is not zero.
            const float t = std::clamp(((x + 0.5f - x0) * dx + (y + 0.5f - y0) * dy) / len2, 0.0f, 1.0f);
            const float ex = x + 0.5f - (x0 + t * dx), ey = y + 0.5f - (y0 + t * dy);
            const float distance = std::sqrt(ex * ex + ey * ey);
            // Pixels from 20 to 30 away count as neither, which leaves a margin for the zigzag and
            // the width of the drawn channel.
            if (distance < 20.0f)
                ++nearLit;
            else if (distance > 30.0f)
                ++farLit;
        }
    EXPECT_GT(nearLit, static_cast<int>(std::sqrt(len2))) << "a lit pixel or more per pixel of its length";
    EXPECT_EQ(farLit, 0);
    EXPECT_TRUE(test::SavePicture("lightning_main_channel.png", p, 20.0f));

    // The whole strike, with branches, for people to look at.
    EXPECT_TRUE(test::SavePicture("lightning_branches.png", Draw(Strike(4, 3)), 20.0f));

    // A wall 100 m away hides the strike, 2 km away.
    std::unique_ptr<Texture> depth(platform->CreateTexture("sceneDepth"));
    depth->EnsureTexture2DSizeAndFormat(platform, kImageSize, kImageSize, R_32_FLOAT, false, true);
    // The distance is turned into a depth with the projection the strike is drawn with, so the two
    // can be compared.
    std::vector<float> wall((size_t)kImageSize * kImageSize, GetDepthAtDistance(100.0f, Context().viewStruct.proj));
    depth->SetTexels(Context(), wall.data(), 0, kImageSize * kImageSize);
    EXPECT_EQ(Draw(L, depth.get()).LitCount(), 0);
    // A wall beyond it does not.
    std::fill(wall.begin(), wall.end(), GetDepthAtDistance(5000.0f, Context().viewStruct.proj));
    // The fill changed only the array in memory, so the texture has to be uploaded again. The
    // strike's ends are about 2150 m from the camera, well in front of 5000 m.
    depth->SetTexels(Context(), wall.data(), 0, kImageSize * kImageSize);
    EXPECT_GT(Draw(L, depth.get()).LitCount(), nearLit / 2);

    // Early in the strike only its first part is drawn.
    LightningProperties early = L;
    early.progress = 0.3f;
    const Pixels grown = Draw(early);
    int below = 0;
    const float yMid = 0.5f * (y0 + y1);
    // Rows count from the bottom and the strike grows downwards. At 0.3 it should have come down
    // to about 1050 m, above the midpoint at 750 m; the 20 rows of margin allow for the zigzag.
    for (int y = 0; y < static_cast<int>(yMid) - 20; ++y)
        for (int x = 0; x < kImageSize; ++x)
            below += grown.Lit(x, y) ? 1 : 0;
    // Without this an empty picture would pass the check on the lower half.
    EXPECT_GT(grown.LitCount(), 0);
    EXPECT_EQ(below, 0) << "the lower half (towards the end point) is not reached yet";
}
} // namespace
