// Layers, mips and states as the renderers use them: array index 0 on a volume, cube maps and cube-map
// arrays written through layered images and read as cube arrays, one face at one mip as the render target,
// texture copies of every face and mip, stored and restored render states, points placed by a structured
// buffer, blend states filled byte by byte, and viewport rectangles in texture coordinates.
#include "gltestfixture.h"
#include "platform/crossplatform/effect.h"
#include <cstring>
#include <memory>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;
using orvel::test::CaptureWarnings;

namespace
{
struct LayerConstants
{
    static constexpr int bindingIndex = 7;
    int size[4];
    float value[4];
};

struct SolidConstants
{
    static constexpr int bindingIndex = 4;
    float solidColour[4];
    int layer;
};

struct PointVertex
{
    float position[4];
    float colour[4];
};

class LayerTest : public orvel::test::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        if (IsSkipped())
            return;
        effect.reset(platform->CreateEffect("test_layers"));
        ASSERT_NE(effect, nullptr);
        constants.RestoreDeviceObjects(platform);
        constants.LinkToEffect(effect.get(), "LayerConstants");
        results.reset(platform->CreateTexture("results"));
        results->EnsureTexture2DSizeAndFormat(platform, 16, 1, R_32_FLOAT, true);
    }
    void TearDown() override
    {
        solid.InvalidateDeviceObjects();
        draw.reset();
        constants.InvalidateDeviceObjects();
        results.reset();
        effect.reset();
        GLTest::TearDown();
    }
    std::unique_ptr<Texture> Make(const char* name) { return std::unique_ptr<Texture>(platform->CreateTexture(name)); }
    // The effect "test_draw" in `draw`, its record in `solid` with the colour's red `red`.
    bool MakeSolidDraw(float red)
    {
        draw.reset(platform->CreateEffect("test_draw"));
        if (!draw)
            return false;
        solid.RestoreDeviceObjects(platform);
        solid.LinkToEffect(draw.get(), "SolidConstants");
        solid.solidColour[0] = red;
        return true;
    }

    // Runs a compute technique over x * y * z groups with the constants (size, value).
    void Run(const char* technique, int x, int y, int z, int sx, int sy, int sz, float value = 0.0f)
    {
        constants.size[0] = sx;
        constants.size[1] = sy;
        constants.size[2] = sz;
        constants.value[0] = value;
        effect->SetConstantBuffer(Context(), &constants);
        effect->SetUnorderedAccessView(Context(), "resultsOut", results.get());
        effect->Apply(Context(), effect->GetTechniqueByName(technique), 0);
        platform->DispatchCompute(Context(), x, y, z);
        effect->UnbindTextures(Context());
        effect->Unapply(Context());
    }
    // The first n values of the result row.
    std::vector<float> Results(int n)
    {
        std::vector<float> r(16, -1.0f);
        EXPECT_TRUE(results->CopyToMemory(Context(), r.data(), 0, 16));
        r.resize(n);
        return r;
    }
    // Texel (0, 0) of every layer of one mip of an array or cube texture, read through a sampled view.
    std::vector<float> LayersAtMip(Texture* t, int mip)
    {
        effect->SetTexture(Context(), "arrayIn", t, -1, mip);
        Run("read_layers", t->GetLayerCount(), 1, 1, 0, 0, 0);
        return Results(t->GetLayerCount());
    }

    std::unique_ptr<Effect> effect;
    ConstantBuffer<LayerConstants> constants;
    std::unique_ptr<Texture> results;
    std::unique_ptr<Effect> draw;
    ConstantBuffer<SolidConstants> solid;
};

TEST_F(LayerTest, AVolumeBoundWritableAtArrayIndexZeroIsWrittenWholeAtEachMip)
{
    // The mip chain of a volume is filled one mip at a time with the array index 0 (as the cloud mips are);
    // every slice of every mip must be written, and each mip read back through a view of that mip.
    auto v = Make("volume");
    ASSERT_TRUE(v->EnsureTexture3DSizeAndFormat(platform, 8, 8, 8, R_32_FLOAT, true, 3));
    platform->ClearTexture(Context(), v.get(), Float4{-5.0f, 0, 0, 0});
    for (int mip = 0; mip < 3; ++mip)
    {
        int s = 8 >> mip;
        effect->SetUnorderedAccessView(Context(), "volumeOut", v.get(), 0, mip);
        Run("fill_volume", (s + 3) / 4, (s + 3) / 4, (s + 3) / 4, s, s, s, 100.0f * mip);
    }
    std::vector<float> all(8 * 8 * 8);
    ASSERT_TRUE(v->CopyToMemory(Context(), all.data(), 0, (int)all.size()));
    for (int i = 0; i < (int)all.size(); ++i)
        ASSERT_EQ(all[i], float(i / 64)) << "texel " << i;
    for (int mip = 1; mip < 3; ++mip)
    {
        int s = 8 >> mip;
        effect->SetTexture(Context(), "volumeIn", v.get(), 0, mip);
        Run("read_volume", s, 1, 1, 0, 0, 0);
        std::vector<float> r = Results(s);
        for (int z = 0; z < s; ++z)
            EXPECT_EQ(r[z], 100.0f * mip + z) << "mip " << mip << " slice " << z;
    }
}

TEST_F(LayerTest, CubesAndCubeArraysWrittenThroughALayeredImageReadBackAsCubeArrays)
{
    // Low-resolution cube targets hold one cube or, in one mode, two: the same shaders write them through a
    // 2D-array image and read them as cube arrays, whichever they are.
    for (int cubes : {1, 2})
    {
        SCOPED_TRACE(cubes);
        auto c = Make("cubes");
        ASSERT_TRUE(c->EnsureTextureArraySizeAndFormat(platform, 4, 4, cubes, 1, R_32_FLOAT, true, false, true));
        ASSERT_EQ(c->GetLayerCount(), 6 * cubes);
        effect->SetUnorderedAccessView(Context(), "layersOut", c.get());
        Run("fill_layers", 1, 1, 6 * cubes, 4, 4, 6 * cubes, 1.0f);

        std::vector<float> texels(16 * 6 * cubes);
        ASSERT_TRUE(c->CopyToMemory(Context(), texels.data(), 0, (int)texels.size()));
        for (int i = 0; i < (int)texels.size(); ++i)
            ASSERT_EQ(texels[i], 1.0f + i / 16) << "texel " << i;

        effect->SetTexture(Context(), "cubeIn", c.get());
        Run("read_cube_array", 6 * cubes, 1, 1, 0, 0, 6 * cubes);
        std::vector<float> r = Results(6 * cubes);
        for (int i = 0; i < 6 * cubes; ++i)
            EXPECT_EQ(r[i], 1.0f + i) << "cube " << i / 6 << " face " << i % 6;
    }
}

TEST_F(LayerTest, OneFaceAtOneMipIsTheRenderTargetWithThatMipsViewport)
{
    ASSERT_TRUE(MakeSolidDraw(7.0f));

    auto c = Make("probe");
    ASSERT_TRUE(c->EnsureTextureArraySizeAndFormat(platform, 8, 8, 1, 2, RGBA_32_FLOAT, false, true, true));
    platform->ClearTexture(Context(), c.get(), Float4{0, 0, 0, 0});
    Viewport before = platform->GetViewport(Context());

    c->ActivateRenderTarget(Context(), 3, 1);
    Viewport vp = platform->GetViewport(Context());
    EXPECT_EQ(vp.x, 0);
    EXPECT_EQ(vp.y, 0);
    EXPECT_EQ(vp.w, 4);
    EXPECT_EQ(vp.h, 4);
    draw->SetConstantBuffer(Context(), &solid);
    draw->Apply(Context(), draw->GetTechniqueByName("solid"), 0);
    platform->DrawQuad(Context());
    draw->Unapply(Context());
    c->DeactivateRenderTarget(Context());

    Viewport after = platform->GetViewport(Context());
    EXPECT_EQ(after.w, before.w);
    EXPECT_EQ(after.h, before.h);
    std::vector<float> mip1 = LayersAtMip(c.get(), 1);
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(mip1[f], f == 3 ? 7.0f : 0.0f) << "face " << f << " of mip 1";
    std::vector<float> mip0 = LayersAtMip(c.get(), 0);
    for (int f = 0; f < 6; ++f)
        EXPECT_EQ(mip0[f], 0.0f) << "face " << f << " of mip 0";
}

TEST_F(LayerTest, CopyTextureCopiesEveryFaceAndMipAndRefusesDepthIntoColour)
{
    auto src = Make("probe cube"), dst = Make("target cube");
    ASSERT_TRUE(src->EnsureTextureArraySizeAndFormat(platform, 8, 8, 1, 2, R_32_FLOAT, true, true, true));
    ASSERT_TRUE(dst->EnsureTextureArraySizeAndFormat(platform, 8, 8, 1, 2, R_32_FLOAT, true, true, true));
    platform->ClearTexture(Context(), dst.get(), Float4{-1.0f, 0, 0, 0});
    for (int mip = 0; mip < 2; ++mip)
        for (int f = 0; f < 6; ++f)
            platform->ClearTexture(Context(), src.get(), Float4{10.0f * mip + f, 0, 0, 0}, f, mip);
    EXPECT_TRUE(platform->CopyTexture(Context(), dst.get(), src.get()));
    for (int mip = 0; mip < 2; ++mip)
    {
        std::vector<float> r = LayersAtMip(dst.get(), mip);
        for (int f = 0; f < 6; ++f)
            EXPECT_EQ(r[f], 10.0f * mip + f) << "mip " << mip << " face " << f;
    }

    // Same size and texel size, but depth storage: refused with a warning, the target left as it was.
    auto depth = Make("depth"), colour = Make("colour");
    ASSERT_TRUE(depth->EnsureTexture2DSizeAndFormat(platform, 4, 4, D_32_FLOAT, false, false, true));
    ASSERT_TRUE(colour->EnsureTexture2DSizeAndFormat(platform, 4, 4, R_32_FLOAT, true));
    platform->ClearTexture(Context(), colour.get(), Float4{3.0f, 0, 0, 0});
    {
        CaptureWarnings w;
        EXPECT_FALSE(platform->CopyTexture(Context(), colour.get(), depth.get()));
        EXPECT_NE(w.Text().find("CopyTexture"), std::string::npos);
    }
    float texel = 0.0f;
    ASSERT_TRUE(colour->CopyToMemory(Context(), &texel, 5, 1));
    EXPECT_EQ(texel, 3.0f);
}

TEST_F(LayerTest, StoredRenderStatesNestAndComeBack)
{
    auto blendOn = [] { return glIsEnabled(GL_BLEND) == GL_TRUE; };
    auto depthFunc = [] {
        GLint f = 0;
        glGetIntegerv(GL_DEPTH_FUNC, &f);
        return glIsEnabled(GL_DEPTH_TEST) ? (GLenum)f : GL_NONE;
    };
    platform->SetStandardRenderState(Context(), STANDARD_ALPHA_BLENDING);
    platform->SetStandardRenderState(Context(), STANDARD_DEPTH_GREATER_EQUAL);
    platform->StoreRenderState(Context());
    platform->SetStandardRenderState(Context(), STANDARD_OPAQUE_BLENDING);
    platform->SetStandardRenderState(Context(), STANDARD_DEPTH_DISABLE);
    platform->StoreRenderState(Context());
    platform->SetStandardRenderState(Context(), STANDARD_ADDITIVE_BLENDING);
    platform->SetStandardRenderState(Context(), STANDARD_DEPTH_LESS_EQUAL);

    platform->RestoreRenderState(Context());
    EXPECT_FALSE(blendOn());
    EXPECT_EQ(depthFunc(), (GLenum)GL_NONE);
    platform->RestoreRenderState(Context());
    EXPECT_TRUE(blendOn());
    GLint src = 0, dst = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &src);
    glGetIntegerv(GL_BLEND_DST_RGB, &dst);
    EXPECT_EQ(src, GL_SRC_ALPHA);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(depthFunc(), (GLenum)GL_GEQUAL);

    CaptureWarnings w;
    platform->RestoreRenderState(Context());
    EXPECT_NE(w.Text().find("RestoreRenderState"), std::string::npos);
    EXPECT_TRUE(blendOn()) << "an unmatched restore changes nothing";
    platform->SetStandardRenderState(Context(), STANDARD_OPAQUE_BLENDING);
    platform->SetStandardRenderState(Context(), STANDARD_DEPTH_DISABLE);
}

TEST_F(LayerTest, PointsPlacedByAStructuredBufferInTheVertexStageWithNoVertexBuffer)
{
    const int W = 8, H = 4;
    auto target = Make("points");
    ASSERT_TRUE(target->EnsureTexture2DSizeAndFormat(platform, W, H, RGBA_32_FLOAT, false, true));
    platform->ClearTexture(Context(), target.get(), Float4{0, 0, 0, 0});
    const int px[3] = {0, 5, 7}, py[3] = {0, 2, 3};
    StructuredBuffer<PointVertex> vertices;
    vertices.RestoreDeviceObjects(platform, 3, false, true);
    PointVertex* v = vertices.GetBuffer(Context());
    ASSERT_NE(v, nullptr);
    for (int i = 0; i < 3; ++i)
        v[i] = PointVertex{{(px[i] + 0.5f) / W * 2.0f - 1.0f, (py[i] + 0.5f) / H * 2.0f - 1.0f, 0, 1},
                           {float(i + 1), 0, 0, 1}};

    target->ActivateRenderTarget(Context(), -1, 0);
    platform->SetTopology(Context(), Topology::POINTLIST);
    vertices.Apply(Context(), effect.get(), "vertices");
    effect->Apply(Context(), effect->GetTechniqueByName("points"), 0);
    platform->Draw(Context(), 3, 0);
    effect->UnbindTextures(Context());
    effect->Unapply(Context());
    platform->SetTopology(Context(), Topology::TRIANGLELIST);
    target->DeactivateRenderTarget(Context());

    std::vector<float> texels(4 * W * H);
    ASSERT_TRUE(target->CopyToMemory(Context(), texels.data(), 0, W * H));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
            float expected = 0.0f;
            for (int i = 0; i < 3; ++i)
                if (px[i] == x && py[i] == y)
                    expected = float(i + 1);
            EXPECT_EQ(texels[4 * (y * W + x)], expected) << x << "," << y;
        }
}

TEST_F(LayerTest, ViewportsInTextureCoordinates)
{
    auto t = Make("depth");
    EXPECT_TRUE(t->EnsureTexture2DSizeAndFormat(platform, 200, 100, D_32_FLOAT, false, false, true));
    Viewport vp{20, 10, 100, 50};
    Float4 r = ViewportToTexCoordsXYWH(&vp, t.get());
    EXPECT_FLOAT_EQ(r.x, 0.1f);
    EXPECT_FLOAT_EQ(r.y, 0.1f);
    EXPECT_FLOAT_EQ(r.z, 0.5f);
    EXPECT_FLOAT_EQ(r.w, 0.5f);
    // No viewport, no texture, or a texture without storage: the whole texture.
    auto empty = Make("unsized");
    for (Float4 whole : {ViewportToTexCoordsXYWH(nullptr, t.get()), ViewportToTexCoordsXYWH(&vp, nullptr),
                         ViewportToTexCoordsXYWH(&vp, empty.get())})
    {
        EXPECT_EQ(whole.x, 0.0f);
        EXPECT_EQ(whole.y, 0.0f);
        EXPECT_EQ(whole.z, 1.0f);
        EXPECT_EQ(whole.w, 1.0f);
    }
}

TEST_F(LayerTest, BlendStatesFilledByteByByteBlendAndMaskAsDescribed)
{
    // The cloud renderer fills its two blend descriptions as bytes: blend state, independent blending, one
    // target, add / add, one and inverse source alpha for colour, zero and inverse source alpha for alpha,
    // and a write mask of 15 (all channels) or 7 (colour only).
    ConstantBuffer<SolidConstants> colour;
    colour.RestoreDeviceObjects(platform);
    colour.LinkToEffect(effect.get(), "SolidConstants");
    const float src[4] = {1.0f, 0.0f, 0.0f, 0.5f}, dst[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    std::memcpy(colour.solidColour, src, sizeof(src));
    for (int mask : {15, 7})
    {
        SCOPED_TRACE(mask);
        RenderStateDesc desc;
        unsigned char* bytes = reinterpret_cast<unsigned char*>(&desc);
        std::memset(bytes, 0, sizeof(desc));
        const int ints[] = {1, 1, 1, 4, 0, 4};
        const int one = 1;
        std::memcpy(bytes + 0, &one, 4);
        bytes[5] = 1;
        std::memcpy(bytes + 8, &one, 4);
        std::memcpy(bytes + 12, ints, sizeof(ints));
        bytes[36] = (unsigned char)mask;
        std::unique_ptr<RenderState> state(platform->CreateRenderState(desc));
        ASSERT_NE(state, nullptr);

        auto target = Make("blended");
        ASSERT_TRUE(target->EnsureTexture2DSizeAndFormat(platform, 4, 4, RGBA_32_FLOAT, false, true));
        platform->ClearTexture(Context(), target.get(), Float4{dst[0], dst[1], dst[2], dst[3]});
        target->ActivateRenderTarget(Context(), -1, 0);
        platform->SetRenderState(Context(), state.get());
        effect->SetConstantBuffer(Context(), &colour);
        effect->Apply(Context(), effect->GetTechniqueByName("unblended"), 0);
        platform->DrawQuad(Context());
        effect->Unapply(Context());
        platform->SetStandardRenderState(Context(), STANDARD_OPAQUE_BLENDING);
        target->DeactivateRenderTarget(Context());

        float texel[4] = {};
        ASSERT_TRUE(target->CopyToMemory(Context(), texel, 5, 1));
        for (int c = 0; c < 3; ++c)
            EXPECT_FLOAT_EQ(texel[c], src[c] + dst[c] * (1.0f - src[3])) << "channel " << c;
        EXPECT_FLOAT_EQ(texel[3], mask == 15 ? dst[3] * (1.0f - src[3]) : dst[3]);
    }
}

TEST_F(LayerTest, ATechniqueDrawnInAPixelRectangleFillsOnlyThatRectangleWhateverTheTopology)
{
    // Debug panels draw a technique into a rectangle counted from the top-left of the viewport, after
    // other passes may have left a line topology behind.
    const int W = 8, H = 4;
    ASSERT_TRUE(MakeSolidDraw(2.0f));
    auto target = Make("panel");
    ASSERT_TRUE(target->EnsureTexture2DSizeAndFormat(platform, W, H, RGBA_32_FLOAT, false, true));
    platform->ClearTexture(Context(), target.get(), Float4{0, 0, 0, 0});

    target->ActivateRenderTarget(Context(), -1, 0);
    platform->SetTopology(Context(), Topology::LINESTRIP);
    draw->SetConstantBuffer(Context(), &solid);
    platform->DrawQuad(Context(), 2, 0, 3, 1, draw.get(), draw->GetTechniqueByName("solid"), "opaque");
    Viewport vp = platform->GetViewport(Context());
    EXPECT_EQ(vp.w, W) << "the viewport comes back after the rectangle";
    EXPECT_EQ(vp.h, H);
    platform->SetTopology(Context(), Topology::TRIANGLELIST);
    target->DeactivateRenderTarget(Context());

    std::vector<float> texels(4 * W * H);
    ASSERT_TRUE(target->CopyToMemory(Context(), texels.data(), 0, W * H));
    // The top row of the picture is the last texel row (window rows count from the bottom).
    for (int row = 0; row < H; ++row)
        for (int x = 0; x < W; ++x)
            EXPECT_EQ(texels[4 * (row * W + x)], (row == H - 1 && x >= 2 && x < 5) ? 2.0f : 0.0f)
                << x << "," << row;
}

// An indirect draw takes its vertex count from a buffer, at an offset: the quad's four vertices as a strip
// cover the target, its first three half of it; a zero count, no buffer, or counts that do not fit in the
// buffer draw nothing, the last with a warning.
TEST_F(LayerTest, AnIndirectDrawDrawsTheVerticesItsBufferCounts)
{
    const int W = 8, H = 8;
    ASSERT_TRUE(MakeSolidDraw(1.0f));
    struct Counts
    {
        unsigned vertices, instances, first, firstInstance;
    };
    StructuredBuffer<Counts> args;
    Counts initial[3] = {{4, 1, 0, 0}, {3, 1, 0, 0}, {0, 1, 0, 0}};
    args.RestoreDeviceObjects(platform, 3, true, false, initial);
    struct Row
    {
        PlatformStructuredBuffer* buffer;
        int offset;
        int leastCovered, mostCovered; // pixels drawn
        bool warning;
    };
    PlatformStructuredBuffer* buffer = args.GetPlatformStructuredBuffer();
    // Half of the target: the pixels below the diagonal, and those on it that the fill rule gives it.
    for (const Row& row : {Row{buffer, 0, W * H, W * H, false}, Row{buffer, 16, 28, 36, false}, Row{buffer, 32, 0, 0, false},
                           Row{nullptr, 0, 0, 0, false}, Row{buffer, 40, 0, 0, true}, Row{buffer, 2, 0, 0, true}})
    {
        auto target = Make("indirect");
        ASSERT_TRUE(target->EnsureTexture2DSizeAndFormat(platform, W, H, RGBA_32_FLOAT, false, true));
        platform->ClearTexture(Context(), target.get(), Float4{0, 0, 0, 0});
        target->ActivateRenderTarget(Context(), -1, 0);
        draw->SetConstantBuffer(Context(), &solid);
        draw->Apply(Context(), draw->GetTechniqueByName("solid"), "opaque");
        platform->SetTopology(Context(), Topology::TRIANGLESTRIP);
        CaptureWarnings w;
        platform->DrawIndirect(Context(), row.buffer, row.offset);
        EXPECT_EQ(!w.Text().empty(), row.warning) << "offset " << row.offset << ": " << w.Text();
        draw->Unapply(Context());
        platform->SetTopology(Context(), Topology::TRIANGLELIST);
        target->DeactivateRenderTarget(Context());
        std::vector<float> texels(4 * W * H);
        ASSERT_TRUE(target->CopyToMemory(Context(), texels.data(), 0, W * H));
        int covered = 0;
        for (int i = 0; i < W * H; ++i)
            covered += texels[4 * i] == 1.0f ? 1 : 0;
        EXPECT_GE(covered, row.leastCovered) << "offset " << row.offset;
        EXPECT_LE(covered, row.mostCovered) << "offset " << row.offset;
    }
}
} // namespace
