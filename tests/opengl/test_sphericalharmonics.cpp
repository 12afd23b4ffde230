// Spherical harmonics on the GPU: known radiance fields give the known coefficients of the real basis,
// the band count decides which records are valid, the mip copy mixes a 2 x 2 mean into the level below,
// and the probe reads back exactly the texels of a rectangle.
#include "gltestfixture.h"
#include "platform/crossplatform/cubemaths.h"
#include "platform/crossplatform/sphericalharmonics.h"
#include "recordlayout.h"
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;

namespace
{
constexpr float kPi = 3.14159265358979f;

class SphericalHarmonicsTest : public orvel::test::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped())
            return;
        sh = std::make_unique<SphericalHarmonics>();
        sh->RestoreDeviceObjects(platform);
    }
    void TearDown() override
    {
        sh.reset();
        GLTest::TearDown();
    }

    // A cube map of `size` texels a face whose mip 0 holds radiance(direction) in every texel centre.
    std::unique_ptr<Texture> MakeCube(int size, int mips, const std::function<Float4(const math::Vector3&)>& radiance)
    {
        std::unique_ptr<Texture> t(platform->CreateTexture("radiance cube"));
        EXPECT_TRUE(t->EnsureTextureArraySizeAndFormat(platform, size, size, 1, mips, RGBA_32_FLOAT, true, true, true));
        std::vector<Float4> texels((size_t)6 * size * size);
        for (int f = 0; f < 6; ++f)
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x)
                {
                    math::Vector3 d = GetCubeFaceDirection(f, (x + 0.5f) / size, (y + 0.5f) / size);
                    d = d * (1.0f / d.Length());
                    texels[((size_t)f * size + y) * size + x] = radiance(d);
                }
        t->SetTexels(Context(), texels.data(), 0, (int)texels.size());
        return t;
    }

    // The sixteen records once the GPU has finished them.
    std::vector<Float4> ReadRecords()
    {
        glFinish();
        const Float4* r = sh->GetBuffer().MapReadBuffer(Context());
        std::vector<Float4> out;
        if (r)
            out.assign(r, r + SphericalHarmonics::kRecordCount);
        sh->GetBuffer().UnmapReadBuffer(Context());
        return out;
    }

    std::unique_ptr<SphericalHarmonics> sh;
};

// The record as the compiled shaders see it.
TEST_F(SphericalHarmonicsTest, ConstantRecordMatchesTheShaderBlock)
{
    std::ifstream file(std::string(ORVEL_SOURCE_ROOT) + "/shaders/spherical_harmonics/sh_constants.glsl");
    std::string source((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(source.empty());
    auto layout = orvel::test::GetBlockLayout(source, "SphericalHarmonicsConstants");
    ASSERT_TRUE(layout.valid) << layout.error;
    EXPECT_TRUE(orvel::test::MatchesRecord(layout, sizeof(SphericalHarmonicsConstants),
                                           {{"cubeSize", offsetof(SphericalHarmonicsConstants, cubeSize)},
                                            {"bands", offsetof(SphericalHarmonicsConstants, bands)},
                                            {"groupsX", offsetof(SphericalHarmonicsConstants, groupsX)},
                                            {"groupCount", offsetof(SphericalHarmonicsConstants, groupCount)},
                                            {"face", offsetof(SphericalHarmonicsConstants, face)},
                                            {"mip", offsetof(SphericalHarmonicsConstants, mip)},
                                            {"blend", offsetof(SphericalHarmonicsConstants, blend)},
                                            {"probeRect", offsetof(SphericalHarmonicsConstants, probeRect)}}));
}

struct FieldCase
{
    const char* name;
    std::function<float(const math::Vector3&)> field;
    // Expected coefficients; entries not listed are 0 (|c| < 1e-4).
    std::vector<std::pair<int, float>> expected;
};

// Known fields, each in three colour channels at weights 1, 0.5 and 2, at 32 texels a face.
TEST_F(SphericalHarmonicsTest, KnownRadianceFieldsGiveKnownCoefficients)
{
    const float cosineLobe0 = std::sqrt(kPi) / 2.0f;           // 0.8862
    const float cosineLobe1 = 0.488603f * 2.0f * kPi / 3.0f;   // 1.0233
    const float cosineLobe2 = 0.315392f * kPi / 2.0f;          // 0.4954
    const std::vector<FieldCase> cases = {
        {"constant", [](const math::Vector3&) { return 1.0f; }, {{0, 2.0f * std::sqrt(kPi)}}},
        {"cosine about +z", [](const math::Vector3& d) { return std::max(0.0f, d.z); },
         {{0, cosineLobe0}, {2, cosineLobe1}, {6, cosineLobe2}}},
        // About +x the band-1 value is the x term (index 3); band 2 splits between 3z^2 - 1 and x^2 - y^2.
        {"cosine about +x", [](const math::Vector3& d) { return std::max(0.0f, d.x); },
         {{0, cosineLobe0}, {3, cosineLobe1}, {6, -0.315392f * kPi / 4.0f}, {8, 0.546274f * kPi / 4.0f}}},
        {"cosine about -y", [](const math::Vector3& d) { return std::max(0.0f, -d.y); },
         {{0, cosineLobe0}, {1, -cosineLobe1}, {6, -0.315392f * kPi / 4.0f}, {8, -0.546274f * kPi / 4.0f}}},
    };
    const float weights[3] = {1.0f, 0.5f, 2.0f};
    for (const FieldCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto cube = MakeCube(32, 1, [&](const math::Vector3& d) {
            float v = c.field(d);
            return Float4{v * weights[0], v * weights[1], v * weights[2], 1.0f};
        });
        sh->SetBands(3);
        sh->CalcSphericalHarmonics(Context(), cube.get());
        std::vector<Float4> r = ReadRecords();
        ASSERT_EQ(r.size(), 16u);
        for (int k = 0; k < 9; ++k)
        {
            float want = 0.0f;
            for (auto& [index, value] : c.expected)
                if (index == k)
                    want = value;
            const float got[3] = {r[k].x, r[k].y, r[k].z};
            for (int ch = 0; ch < 3; ++ch)
            {
                const float w = want * weights[ch];
                const float tolerance = want == 0.0f ? 1e-4f : 0.002f * std::fabs(w);
                EXPECT_NEAR(got[ch], w, tolerance) << "coefficient " << k << ", channel " << ch;
            }
            EXPECT_EQ(r[k].w, SphericalHarmonics::kValidRecord) << "coefficient " << k;
        }
        for (int k = 9; k < 16; ++k)
            EXPECT_NE(r[k].w, SphericalHarmonics::kValidRecord) << "record " << k << " is never computed";
    }
}

// The band count decides how many records are valid: 1 to 3 bands give 1, 4 and 9; more than three
// computes three; less than one computes one.
TEST_F(SphericalHarmonicsTest, BandCountDecidesTheValidRecords)
{
    auto cube = MakeCube(8, 1, [](const math::Vector3&) { return Float4{1, 1, 1, 1}; });
    const std::pair<int, int> cases[] = {{1, 1}, {2, 4}, {3, 9}, {5, 9}, {0, 1}};
    for (auto [bands, valid] : cases)
    {
        SCOPED_TRACE(bands);
        sh->SetBands(bands);
        sh->CalcSphericalHarmonics(Context(), cube.get());
        std::vector<Float4> r = ReadRecords();
        ASSERT_EQ(r.size(), 16u);
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(r[k].w == SphericalHarmonics::kValidRecord, k < valid) << "record " << k;
        EXPECT_NEAR(r[0].x, 2.0f * std::sqrt(kPi), 1e-3f);
    }
}

// A texture that is not a cube map is not read: the records stay as they were.
TEST_F(SphericalHarmonicsTest, NonCubeTexturesAreNotRead)
{
    std::unique_ptr<Texture> flat(platform->CreateTexture("flat"));
    flat->EnsureTexture2DSizeAndFormat(platform, 8, 8, RGBA_32_FLOAT);
    sh->CalcSphericalHarmonics(Context(), flat.get());
    sh->CalcSphericalHarmonics(Context(), nullptr);
    glFinish();
    EXPECT_EQ(sh->GetBuffer().MapReadBuffer(Context()), nullptr) << "nothing was computed, nothing copied";
    sh->GetBuffer().UnmapReadBuffer(Context());
}

// Level 1 of a face becomes the 2 x 2 means of level 0 mixed with what it held; other faces stay.
TEST_F(SphericalHarmonicsTest, CopyMipMixesTheBoxMeanIntoTheLevelBelow)
{
    const int size = 8;
    auto cube = MakeCube(size, 3, [](const math::Vector3& d) { return Float4{d.x, d.y, d.z, 1.0f}; });
    platform->ClearTexture(Context(), cube.get(), Float4{4, 4, 4, 4}, -1, 1);
    // The level-0 texels of face 2, read back through the probe.
    std::vector<Float4> level0(size * size);
    ASSERT_TRUE(sh->Probe(Context(), cube.get(), 2, 0, {0, 0}, {8, 8}, level0.data()));

    ASSERT_TRUE(sh->CopyMip(Context(), cube.get(), 2, 0, 0.25f));
    std::vector<Float4> level1(16), untouched(16);
    ASSERT_TRUE(sh->Probe(Context(), cube.get(), 2, 1, {0, 0}, {4, 4}, level1.data()));
    ASSERT_TRUE(sh->Probe(Context(), cube.get(), 3, 1, {0, 0}, {4, 4}, untouched.data()));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            Float4 box;
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i)
                {
                    const Float4& s = level0[(2 * y + j) * size + 2 * x + i];
                    box.x += s.x / 4;
                    box.y += s.y / 4;
                    box.z += s.z / 4;
                }
            const Float4& got = level1[y * 4 + x];
            EXPECT_NEAR(got.x, 0.75f * box.x + 0.25f * 4.0f, 1e-5f) << x << "," << y;
            EXPECT_NEAR(got.y, 0.75f * box.y + 0.25f * 4.0f, 1e-5f) << x << "," << y;
            EXPECT_NEAR(got.z, 0.75f * box.z + 0.25f * 4.0f, 1e-5f) << x << "," << y;
            EXPECT_EQ(untouched[y * 4 + x].x, 4.0f) << "face 3 is not written";
        }
}

// Arguments that name no level below, no face or no cube map write nothing.
TEST_F(SphericalHarmonicsTest, CopyMipRefusesWhatHasNoLevelBelow)
{
    auto cube = MakeCube(8, 3, [](const math::Vector3&) { return Float4{1, 1, 1, 1}; });
    std::unique_ptr<Texture> flat(platform->CreateTexture("flat"));
    flat->EnsureTexture2DSizeAndFormat(platform, 8, 8, RGBA_32_FLOAT);
    EXPECT_TRUE(sh->CopyMip(Context(), cube.get(), 5, 1, 0.0f));
    EXPECT_FALSE(sh->CopyMip(Context(), cube.get(), 0, 2, 0.0f)) << "the last level has none below";
    EXPECT_FALSE(sh->CopyMip(Context(), cube.get(), 6, 0, 0.0f));
    EXPECT_FALSE(sh->CopyMip(Context(), cube.get(), -1, 0, 0.0f));
    EXPECT_FALSE(sh->CopyMip(Context(), flat.get(), 0, 0, 0.0f));
    EXPECT_FALSE(sh->CopyMip(Context(), nullptr, 0, 0, 0.0f));
}

// The probe reads exactly the rectangle's texels, and refuses rectangles outside the level.
TEST_F(SphericalHarmonicsTest, ProbeReadsTheRectangle)
{
    const int size = 16;
    auto cube = MakeCube(size, 2, [](const math::Vector3& d) { return Float4{d.x, d.y, d.z, 1.0f}; });
    std::vector<Float4> out(6, Float4{-7, -7, -7, -7});
    ASSERT_TRUE(sh->Probe(Context(), cube.get(), 4, 0, {5, 9}, {3, 2}, out.data()));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
        {
            math::Vector3 d = GetCubeFaceDirection(4, (5 + x + 0.5f) / size, (9 + y + 0.5f) / size);
            d = d * (1.0f / d.Length());
            EXPECT_NEAR(out[y * 3 + x].x, d.x, 1e-6f);
            EXPECT_NEAR(out[y * 3 + x].y, d.y, 1e-6f);
            EXPECT_NEAR(out[y * 3 + x].z, d.z, 1e-6f);
        }

    struct Bad
    {
        const char* what;
        int face, mip;
        UInt2 position, size;
    };
    const Bad bad[] = {{"empty", 0, 0, {0, 0}, {0, 1}},
                       {"past the right edge", 0, 0, {14, 0}, {3, 1}},
                       {"past the bottom of level 1", 0, 1, {0, 7}, {1, 2}},
                       {"no such level", 0, 2, {0, 0}, {1, 1}},
                       {"no such face", 6, 0, {0, 0}, {1, 1}}};
    for (const Bad& b : bad)
    {
        std::vector<Float4> untouched(8, Float4{-7, -7, -7, -7});
        EXPECT_FALSE(sh->Probe(Context(), cube.get(), b.face, b.mip, b.position, b.size, untouched.data())) << b.what;
        EXPECT_EQ(untouched[0].x, -7.0f) << b.what;
    }
    EXPECT_FALSE(sh->Probe(Context(), cube.get(), 0, 0, {0, 0}, {1, 1}, nullptr));
}
} // namespace
