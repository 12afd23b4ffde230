// The cube-face convention is one convention: the shader functions of common/cube.glsl give what the C++
// functions of cubemaths.h give, and drawing through the face matrices fills the texels that sampling the
// cube map in the same direction reads.
#include "gltestfixture.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/effect.h"
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;
using math::Matrix4x4;
using math::Vector3;

namespace
{
// The records of tests/opengl/shaders/cube_queries.comp (std430, every member 16 bytes).
struct CubeQuery
{
    // The default is a valid non-zero direction, so queries that ask only about texels or matrices
    // still carry one.
    float direction[4] = {1, 0, 0, 0};
    // Face, texel x, texel y and face size in texels, in that order; the size defaults to 1 rather
    // than 0.
    int faceTexel[4] = {0, 0, 0, 1};
    // The first two are the texture coordinates s and t on the face, the last two the clip x and y
    // to un-project.
    float texCoordClip[4] = {0, 0, 0, 0};
    // Only the first element is used here: an index into the matrices handed to Ask, with -1 for a
    // query that has none.
    int matrix[4] = {-1, 0, 0, 0};
};
struct CubeAnswer
{
    // Holds the face number as a float, then s and t; the test casts the face back to int before
    // comparing it.
    float faceTexCoord[4];
    float faceDirection[4];
    float texelDirection[4];
    float unprojected[4];
    float sampled[4];
};
// Four and five members of 16 bytes give 64 and 80. A member added here must be added to the
// shader's record too, or every element after the first is read at the wrong offset.
static_assert(sizeof(CubeQuery) == 64 && sizeof(CubeAnswer) == 80);

struct MatrixRecord
{
    // The sixteen floats are copied in the order of Matrix4x4::m, with no transposing on the way.
    float m[16];
};

// The constant record of tests/opengl/shaders/cube_box.glsl.
struct CubeDrawConstants
{
    static constexpr int bindingIndex = 6;
    float viewProj[16];
    float cameraPosition[4];
    float boxHalfSize;
};

// Leaves the fourth component at 0 and every other member at its default, so the matrix index
// stays -1.
CubeQuery DirectionQuery(const Vector3& d)
{
    CubeQuery q;
    q.direction[0] = d.x;
    q.direction[1] = d.y;
    q.direction[2] = d.z;
    return q;
}

// The vector must not have zero length, as the reciprocal of the length would then be infinite.
Vector3 Normalised(const Vector3& v)
{
    return v * (1.0f / v.Length());
}

// The array needs at least three floats; a fourth, such as the alpha of a texel, is ignored.
Vector3 Xyz(const float* v)
{
    return Vector3(v[0], v[1], v[2]);
}

// The greatest difference of any component.
float Difference(const Vector3& a, const Vector3& b)
{
    // For (0, 0, 0) and (0.1, -0.3, 0.2) this gives 0.3, so a tolerance on it bounds each
    // component separately.
    return std::max(std::fabs(a.x - b.x), std::max(std::fabs(a.y - b.y), std::fabs(a.z - b.z)));
}

// (clip x, clip y, depth, 1) times a row-vector matrix, divided by w: the C++ side's un-projection.
Vector3 UnprojectRowVector(const Matrix4x4& m, float cx, float cy, float depth)
{
    // The vector stands on the left, so component j of the result sums over the rows of column j.
    // The sums are kept in double and narrowed only after the division.
    const float v[4] = {cx, cy, depth, 1.0f};
    double r[4];
    for (int j = 0; j < 4; ++j)
        r[j] = v[0] * double(m(0, j)) + v[1] * double(m(1, j)) + v[2] * double(m(2, j)) + v[3] * double(m(3, j));
    // Dividing by w cancels any common factor of the matrix, its sign included, which is why a
    // negated matrix un-projects to the same point.
    return Vector3(float(r[0] / r[3]), float(r[1] / r[3]), float(r[2] / r[3]));
}

// Holds the test effect and the one route by which the tests get values back from the shaders.
// GoogleTest builds a new fixture object for each test, so each loads its own effect.
class CubeConventionTest : public orvel::test::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        // A skip inside the base SetUp returns only from that function, so it has to be checked
        // here before the platform is used.
        if (IsSkipped())
            return;
        effect.reset(platform->CreateEffect("test_cube"));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // effect without checking it.
        ASSERT_NE(effect, nullptr);
    }

    // Runs the queries through the shader functions (and samples `cube` when given).
    std::vector<CubeAnswer> Ask(const std::vector<CubeQuery>& queries, const std::vector<MatrixRecord>& matrices = {},
                                Texture* cube = nullptr)
    {
        // One answer is expected per query, at the same index; the callers rely on that to pair
        // them with their expected values.
        const int n = (int)queries.size();
        StructuredBuffer<CubeQuery> in;
        StructuredBuffer<MatrixRecord> mats;
        StructuredBuffer<CubeAnswer> out;
        std::vector<CubeQuery> q = queries;
        std::vector<MatrixRecord> m = matrices;
        // With no matrices given, one zeroed record is uploaded so that the buffer never has zero
        // elements.
        if (m.empty())
            m.push_back(MatrixRecord{});
        in.RestoreDeviceObjects(platform, n, false, true, q.data());
        mats.RestoreDeviceObjects(platform, (int)m.size(), false, true, m.data());
        // Unlike the two input buffers this one gets no initial data, as the compute shader fills
        // it.
        out.RestoreDeviceObjects(platform, n, true, true);
        in.Apply(Context(), effect.get(), "cubeQueries");
        mats.Apply(Context(), effect.get(), "cubeMatrices");
        out.ApplyForWriting(Context(), effect.get(), "cubeAnswers");
        if (cube)
            effect->SetTexture(Context(), "cubeTexture", cube);
        // The cube decides the technique: "sample" needs the texture bound just above, while
        // "functions" runs without one.
        effect->Apply(Context(), effect->GetTechniqueByName(cube ? "sample" : "functions"), 0);
        // Rounds up to whole groups of 64: 329 queries give (329 + 63) / 64 = 6 groups, or 384
        // invocations, so the last group can reach past the final query.
        platform->DispatchCompute(Context(), (n + 63) / 64, 1, 1);
        effect->Unapply(Context());
        // The drawing test renders into the same cube again after sampling it, so the texture must
        // not stay bound.
        effect->UnbindTextures(Context());
        out.CopyToReadBuffer(Context());
        // Waits until the dispatch and the copy have completed, so that the mapping below sees
        // finished answers.
        glFinish();
        std::vector<CubeAnswer> answers;
        // If mapping yields null the vector stays empty and the size check below reports it. The
        // answers are copied out because the mapped pointer must not be used after the unmap.
        if (const CubeAnswer* a = out.MapReadBuffer(Context()))
            answers.assign(a, a + n);
        out.UnmapReadBuffer(Context());
        // This failure is not fatal, so callers assert the size again before they index the
        // answers.
        EXPECT_EQ((int)answers.size(), n) << "no answers came back";
        return answers;
    }

    std::unique_ptr<Effect> effect;
};

TEST_F(CubeConventionTest, FaceAndTexCoordOfADirectionAgreeWithTheCppSide)
{
    // Hand-picked directions come first, so a low index in a failure message points into this list
    // and an index of 29 or more is a random one.
    std::vector<Vector3> directions = {
        // The axes.
        {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1},
        // Ties between axes: x before y before z, whatever the signs.
        {1, 1, 0}, {-1, 1, 0}, {1, -1, 0}, {1, 0, 1}, {-1, 0, -1}, {0, 1, 1}, {0, -1, 1}, {0, 1, -1},
        {1, 1, 1}, {-1, -1, -1}, {-1, 1, 1}, {2, -2, 2},
        // Near the edges and corners of a face, both sides.
        {1, 0.999f, 0.2f}, {0.999f, 1, 0.2f}, {0.3f, -0.999f, -1}, {-0.5f, 1e-7f, -0.5f},
        // Tiny and huge lengths.
        {1e-30f, 2e-30f, -3e-30f}, {1e30f, -2e30f, 5e29f},
        // Zero and non-finite directions: face 4 at the centre.
        {0, 0, 0}, {-0.0f, 0, -0.0f},
        {std::numeric_limits<float>::infinity(), 1, 0}, {1, -std::numeric_limits<float>::infinity(), 0},
        {0, 1, std::numeric_limits<float>::quiet_NaN()},
    };
    // The fixed seed repeats the same directions from run to run, so a failing index can be
    // reproduced.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int i = 0; i < 300; ++i)
        directions.push_back(Vector3(uniform(random), uniform(random), uniform(random)));

    std::vector<CubeQuery> queries;
    for (const Vector3& d : directions)
        queries.push_back(DirectionQuery(d));
    std::vector<CubeAnswer> answers = Ask(queries);
    ASSERT_EQ(answers.size(), directions.size());
    for (size_t i = 0; i < directions.size(); ++i)
    {
        // Both start outside the 0 to 1 range, so a coordinate left unwritten would stand out in
        // the comparison.
        float s = -1, t = -1;
        int face = GetCubeFaceAndTexCoord(directions[i], s, t);
        const float* a = answers[i].faceTexCoord;
        EXPECT_EQ((int)a[0], face) << "direction " << i << " (" << directions[i].x << ", " << directions[i].y << ", "
                                   << directions[i].z << ")";
        EXPECT_NEAR(a[1], s, 1e-6f) << "direction " << i;
        EXPECT_NEAR(a[2], t, 1e-6f) << "direction " << i;
    }
}

TEST_F(CubeConventionTest, DirectionsThroughTexCoordsAndTexelsAgreeWithTheCppSide)
{
    // The corners and the centre look alike under some flips and swaps. (0.25, 0.8) does not:
    // swapping s and t, flipping either one or doing both moves it somewhere else.
    const float texCoords[][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0.5f, 0.5f}, {0.25f, 0.8f}, {0.9f, 0.1f}};
    const int size = 8;
    // The four corner texels of the 8 by 8 face, and one off both diagonals for the same reason as
    // above.
    const int texels[][2] = {{0, 0}, {7, 0}, {0, 7}, {7, 7}, {3, 5}};
    std::vector<CubeQuery> queries;
    for (int face = 0; face < 6; ++face)
        for (const auto& st : texCoords)
            for (const auto& texel : texels)
            {
                // One query carries a texture coordinate and a texel at once, as the shader
                // answers both: 6 faces, 7 coordinates and 5 texels make 210 queries.
                CubeQuery q;
                q.faceTexel[0] = face;
                q.faceTexel[1] = texel[0];
                q.faceTexel[2] = texel[1];
                q.faceTexel[3] = size;
                q.texCoordClip[0] = st[0];
                q.texCoordClip[1] = st[1];
                queries.push_back(q);
            }
    std::vector<CubeAnswer> answers = Ask(queries);
    ASSERT_EQ(answers.size(), queries.size());
    for (size_t i = 0; i < queries.size(); ++i)
    {
        const CubeQuery& q = queries[i];
        int face = q.faceTexel[0];
        // Neither side is normalised before the comparison, so the shader and the C++ function
        // must agree on the length as well as the direction.
        Vector3 expected = GetCubeFaceDirection(face, q.texCoordClip[0], q.texCoordClip[1]);
        EXPECT_LT(Difference(Xyz(answers[i].faceDirection), expected), 1e-6f)
            << "face " << face << " at (" << q.texCoordClip[0] << ", " << q.texCoordClip[1] << ")";
        // The half moves from a texel's corner to its centre: texel 3 of 8 lies at 3.5 / 8 =
        // 0.4375.
        Vector3 texelCentre = GetCubeFaceDirection(face, (q.faceTexel[1] + 0.5f) / size, (q.faceTexel[2] + 0.5f) / size);
        EXPECT_LT(Difference(Xyz(answers[i].texelDirection), texelCentre), 1e-6f)
            << "face " << face << " texel " << q.faceTexel[1] << ", " << q.faceTexel[2];
        // And the way back: the texel centre's direction lies on that face at that texel.
        float s, t;
        EXPECT_EQ(GetCubeFaceAndTexCoord(texelCentre, s, t), face);
        // 0.4375 * 8 comes back as about 3.5, half a texel from either border, so rounding in the
        // round trip cannot tip the floor into a neighbour.
        EXPECT_EQ((int)std::floor(s * size), q.faceTexel[1]);
        EXPECT_EQ((int)std::floor(t * size), q.faceTexel[2]);
    }
}

TEST_F(CubeConventionTest, UnprojectionThroughTheFaceInverseViewProjectionAgreesWithTheCppSide)
{
    // Includes both edges and the centre; -0.6 and 0.35 have no mirrored partner in the list, so a
    // flipped axis shows.
    const float clips[] = {-1.0f, -0.6f, 0.0f, 0.35f, 1.0f};
    std::vector<MatrixRecord> matrices;
    std::vector<CubeQuery> queries;
    struct Expected
    {
        int face;
        bool reverse, rightHanded;
        float cx, cy;
        Vector3 fromMatrix;
    };
    std::vector<Expected> expected;
    for (bool reverse : {true, false})
        for (bool rightHanded : {true, false})
            for (int face = 0; face < 6; ++face)
                for (float sign : {1.0f, -1.0f}) // callers may hand the negated matrix: the same directions
                {
                    // No position is passed, so the camera is at the origin and an un-projected
                    // point is itself a direction from the camera.
                    Matrix4x4 inv = GetCubeInvViewProjMatrix(face, reverse, rightHanded);
                    MatrixRecord record;
                    for (int k = 0; k < 16; ++k)
                        record.m[k] = sign * inv.m[k];
                    matrices.push_back(record);
                    for (float cx : clips)
                        for (float cy : clips)
                        {
                            CubeQuery q;
                            q.texCoordClip[2] = cx;
                            q.texCoordClip[3] = cy;
                            // The index of the matrix just pushed, shared by all 25 clip
                            // positions. The 48 matrices thus give 1200 queries.
                            q.matrix[0] = (int)matrices.size() - 1;
                            queries.push_back(q);
                            // The expected value comes from the matrix before the sign is applied,
                            // so the negated copy is held to the same direction. Depth 0.5 lies
                            // between the near and far ends whichever way depth runs, and
                            // normalising drops the distance.
                            expected.push_back({face, reverse, rightHanded, cx, cy,
                                                Normalised(UnprojectRowVector(inv, cx, cy, 0.5f))});
                        }
                }
    std::vector<CubeAnswer> answers = Ask(queries, matrices);
    ASSERT_EQ(answers.size(), queries.size());
    for (size_t i = 0; i < queries.size(); ++i)
    {
        const Expected& e = expected[i];
        Vector3 gpu = Xyz(answers[i].unprojected);
        // The clip position (cx, cy) of a face looks through its texture coordinate ((cx + 1) / 2, (cy + 1) / 2).
        Vector3 convention = Normalised(GetCubeFaceDirection(e.face, (e.cx + 1.0f) / 2.0f, (e.cy + 1.0f) / 2.0f));
        // Two links are checked apart: the shader against the C++ matrix here, then that matrix
        // against the texture coordinates. Which one fails tells whether the shader or the matrix
        // has drifted.
        EXPECT_LT(Difference(gpu, e.fromMatrix), 1e-5f) << "face " << e.face << (e.reverse ? " reversed" : " forward")
                                                        << (e.rightHanded ? " right" : " left") << " clip " << e.cx
                                                        << ", " << e.cy;
        EXPECT_LT(Difference(e.fromMatrix, convention), 1e-5f)
            << "face " << e.face << (e.reverse ? " reversed" : " forward") << (e.rightHanded ? " right" : " left")
            << " clip " << e.cx << ", " << e.cy;
    }
}

// Draws a box around the camera into each face of a cube map through that face's view-projection, each
// fragment writing its direction from the camera; then every texel must hold the direction through its
// centre (texel row 0 at t = 0), and sampling the cube anywhere inside a texel must read that texel.
TEST_F(CubeConventionTest, DrawingThroughEachFaceMatrixWritesTheTexelsThatSamplingReads)
{
    const int N = 16;
    ConstantBuffer<CubeDrawConstants> constants;
    constants.RestoreDeviceObjects(platform);
    constants.LinkToEffect(effect.get(), "CubeDrawConstants");
    EffectTechnique* draw = effect->GetTechniqueByName("draw_box");
    ASSERT_NE(draw, nullptr);
    std::unique_ptr<Texture> cube(platform->CreateTexture("cube"));
    // The float format holds negative components as they are, so directions are stored without
    // packing them into 0 to 1.
    ASSERT_TRUE(cube->EnsureTextureArraySizeAndFormat(platform, N, N, 1, 1, RGBA_32_FLOAT, false, true, true));

    // Sampling directions: each texel's centre, and points a third of a texel away from it on either side.
    std::vector<CubeQuery> queries;
    // Runs parallel to the queries: entry i is the direction that sampling with query i must read,
    // so both lists are pushed to together.
    std::vector<Vector3> texelCentres;
    // Offsets under 0.5 stay inside the texel: for texel 0 of 16, s runs from 0.2 / 16 = 0.0125 to
    // 0.8 / 16 = 0.05, below the border at 0.0625. A filter that blended neighbours would fail at
    // these points.
    const float offsets[][2] = {{0, 0}, {-0.3f, -0.3f}, {0.3f, -0.3f}, {-0.3f, 0.3f}, {0.3f, 0.3f}};
    for (int face = 0; face < 6; ++face)
        for (int y = 0; y < N; ++y)
            for (int x = 0; x < N; ++x)
            {
                Vector3 centre = Normalised(GetCubeFaceDirection(face, (x + 0.5f) / N, (y + 0.5f) / N));
                for (const auto& o : offsets)
                {
                    queries.push_back(DirectionQuery(GetCubeFaceDirection(face, (x + 0.5f + o[0]) / N,
                                                                          (y + 0.5f + o[1]) / N)));
                    texelCentres.push_back(centre);
                }
            }

    struct Case
    {
        bool reverse, rightHanded;
        Vector3 position;
    };
    // All four mixes of depth direction and handedness are drawn from the origin; the last case
    // moves the camera, and the expected directions stay the same.
    const Case cases[] = {
        {true, true, Vector3(0, 0, 0)},
        {false, true, Vector3(0, 0, 0)},
        {true, false, Vector3(0, 0, 0)},
        {false, false, Vector3(0, 0, 0)},
        {true, true, Vector3(1.5f, -2.0f, 0.75f)}, // the face matrices at a position
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << (c.reverse ? "reversed" : "forward") << " depth, "
                                          << (c.rightHanded ? "right" : "left") << "-handed, camera at "
                                          << c.position.x << ", " << c.position.y << ", " << c.position.z);
        // Clearing alpha to 0 makes a texel that no fragment reached fail the check below, and
        // keeps one case's result from passing for the next.
        platform->ClearTexture(Context(), cube.get(), Float4{0, 0, 0, 0});
        const Matrix4x4 projection = GetCubeProjectionMatrix(c.reverse, c.rightHanded);
        for (int face = 0; face < 6; ++face)
        {
            // With row vectors the view matrix comes first and the projection second; the other
            // order would give a different transform.
            Matrix4x4 viewProj = GetCubeMatrixAtPosition(face, c.position, c.reverse, c.rightHanded) * projection;
            std::copy(viewProj.m, viewProj.m + 16, constants.viewProj);
            // The view matrix is built from this same position, so the two must change together
            // for the written directions to be measured from the camera.
            constants.cameraPosition[0] = c.position.x;
            constants.cameraPosition[1] = c.position.y;
            constants.cameraPosition[2] = c.position.z;
            constants.boxHalfSize = 10.0f;
            // The constants differ for each face, so they are filled before being set and the
            // effect is applied before the draw.
            cube->ActivateRenderTarget(Context(), face, 0);
            effect->SetConstantBuffer(Context(), &constants);
            effect->Apply(Context(), draw, 0);
            platform->SetTopology(Context(), Topology::TRIANGLELIST);
            // Six sides of two triangles with three vertices each; no vertex buffer is set here.
            platform->Draw(Context(), 36, 0);
            effect->Unapply(Context());
            // Rendering to the face has to end before the cube is copied to memory and sampled
            // below.
            cube->DeactivateRenderTarget(Context());
        }

        // The texels in memory: face by face, row 0 first.
        std::vector<float> texels(6 * N * N * 4);
        // The last argument counts texels, 6 * 16 * 16 = 1536, whereas the vector holds four
        // floats for each.
        ASSERT_TRUE(cube->CopyToMemory(Context(), texels.data(), 0, 6 * N * N));
        int wrong = 0;
        for (int face = 0; face < 6; ++face)
            for (int y = 0; y < N; ++y)
                for (int x = 0; x < N; ++x)
                {
                    // Face 1, row 2, column 3 starts at ((1 * 16 + 2) * 16 + 3) * 4 = 1164.
                    const float* t = &texels[((face * N + y) * N + x) * 4];
                    Vector3 expected = Normalised(GetCubeFaceDirection(face, (x + 0.5f) / N, (y + 0.5f) / N));
                    // Alpha must be exactly 1, which tells a drawn texel from a cleared one.
                    if (t[3] != 1.0f || Difference(Xyz(t), expected) > 1e-4f)
                    {
                        // Every wrong texel is counted but only the first five are printed, so a
                        // broken face does not flood the log; the total is reported after the
                        // loops.
                        if (++wrong <= 5)
                            ADD_FAILURE() << "face " << face << " texel " << x << ", " << y << " holds (" << t[0]
                                          << ", " << t[1] << ", " << t[2] << ", " << t[3] << "), expected ("
                                          << expected.x << ", " << expected.y << ", " << expected.z << ")";
                    }
                }
        EXPECT_EQ(wrong, 0) << "texels that do not hold the direction through their centre";

        // Sampling in a direction reads the texel drawn for that direction.
        std::vector<CubeAnswer> answers = Ask(queries, {}, cube.get());
        ASSERT_EQ(answers.size(), queries.size());
        wrong = 0;
        // The count rises only when the difference is too large, because && skips the increment
        // otherwise; messages again stop after five.
        for (size_t i = 0; i < queries.size(); ++i)
            if (Difference(Xyz(answers[i].sampled), texelCentres[i]) > 1e-4f && ++wrong <= 5)
                ADD_FAILURE() << "sampling (" << queries[i].direction[0] << ", " << queries[i].direction[1] << ", "
                              << queries[i].direction[2] << ") read (" << answers[i].sampled[0] << ", "
                              << answers[i].sampled[1] << ", " << answers[i].sampled[2] << ")";
        EXPECT_EQ(wrong, 0) << "samples that do not read the texel drawn for their direction";
    }
}
} // namespace
