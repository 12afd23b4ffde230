// Textures: ensure-size-and-format, upload and read-back, compute writes to 3D textures, drawing into one
// cube face and one array layer, render-target activation, clears, and image files.
#include "gltestfixture.h"
#include "platform/crossplatform/effect.h"
#include "platform/crossplatform/imagefile.h"
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;
using orvel::test::CaptureWarnings;

namespace
{
// CPU side of the block that LinkToEffect finds under the name "FillConstants". The shader reads
// these bytes by position, so scale must stay at byte 0, size at 16 and offset at 32.
struct FillConstants
{
    // Static, so it takes no room in the struct and scale still starts the uploaded bytes.
    static constexpr int bindingIndex = 3;
    float scale[4];
    int size[4];
    float offset;
};

// Same rule as above: the colour fills the first 16 bytes and layer follows at byte 16, as the
// block in the effect expects.
struct SolidConstants
{
    static constexpr int bindingIndex = 4;
    float solidColour[4];
    int layer;
};

class TextureTest : public orvel::test::GLTest
{
protected:
    // The caller owns the texture, and the unique_ptr deletes it when the test ends. It has no
    // storage until one of the Ensure calls succeeds.
    std::unique_ptr<Texture> Make(const char* name = "test") { return std::unique_ptr<Texture>(platform->CreateTexture(name)); }
};

// An Ensure call returns true only when it made new storage, which callers use to know that old
// contents and old OpenGL names are gone.
TEST_F(TextureTest, EnsureReportsChangesAndLeavesAnUnchangedTextureAlone)
{
    auto t = Make();
    EXPECT_FALSE(t->IsValid());
    EXPECT_TRUE(t->EnsureTexture2DSizeAndFormat(platform, 8, 4, RGBA_8_UNORM));
    // The OpenGL name is kept to show that the next, identical request did not rebuild the texture
    // behind an otherwise correct return value.
    GLuint first = static_cast<opengl::Texture*>(t.get())->GetGLTexture();
    EXPECT_FALSE(t->EnsureTexture2DSizeAndFormat(platform, 8, 4, RGBA_8_UNORM));
    EXPECT_EQ(static_cast<opengl::Texture*>(t.get())->GetGLTexture(), first) << "unchanged means untouched";
    // From here each call differs from the one before in a single respect: the format, then the
    // render-target flag, then the length from 4 to 8. Each difference alone must be enough to
    // rebuild.
    EXPECT_TRUE(t->EnsureTexture2DSizeAndFormat(platform, 8, 4, RGBA_32_FLOAT));
    EXPECT_TRUE(t->EnsureTexture2DSizeAndFormat(platform, 8, 4, RGBA_32_FLOAT, false, true));
    EXPECT_TRUE(t->EnsureTexture2DSizeAndFormat(platform, 8, 8, RGBA_32_FLOAT, false, true));
    EXPECT_EQ(t->GetWidth(), 8);
    EXPECT_EQ(t->GetLength(), 8);
    EXPECT_EQ(t->GetFormat(), RGBA_32_FLOAT);
    EXPECT_EQ(t->GetSampleCount(), 0) << "a texture that is not multisampled has sample count 0";

    // The same object now turns from a 2D texture into a volume, so the dimension counts as a
    // change too, and repeating the request must again be none.
    EXPECT_TRUE(t->EnsureTexture3DSizeAndFormat(platform, 4, 4, 4, R_32_FLOAT, true, 1, false));
    EXPECT_FALSE(t->EnsureTexture3DSizeAndFormat(platform, 4, 4, 4, R_32_FLOAT, true, 1, false));
    EXPECT_EQ(t->GetDepth(), 4);

    // One cube is asked for, not six layers: the array size counts cubes, and GetLayerCount counts
    // faces, so 1 gives 6 and the 2 below gives 12.
    EXPECT_TRUE(t->EnsureTextureArraySizeAndFormat(platform, 16, 16, 1, 1, RGBA_16_FLOAT, true, true, true));
    EXPECT_FALSE(t->EnsureTextureArraySizeAndFormat(platform, 16, 16, 1, 1, RGBA_16_FLOAT, true, true, true));
    EXPECT_TRUE(t->IsCubemap());
    EXPECT_EQ(t->GetLayerCount(), 6);
    EXPECT_TRUE(t->EnsureTextureArraySizeAndFormat(platform, 16, 16, 2, 1, RGBA_16_FLOAT, true, true, true));
    EXPECT_EQ(t->GetDimension(), TextureDimension::TEXTURE_CUBE_ARRAY);
    EXPECT_EQ(t->GetLayerCount(), 12);

    auto ms = Make("ms");
    EXPECT_TRUE(ms->EnsureTexture2DSizeAndFormat(platform, 8, 8, RGBA_16_FLOAT, false, true, false, 4));
    EXPECT_EQ(ms->GetSampleCount(), 4);
}

TEST_F(TextureTest, BadSizesAndFormatsAreRefusedWithAWarning)
{
    auto t = Make("bad");
    // Warnings are collected from this point on, so the capture has to exist before the first
    // refused call.
    CaptureWarnings w;
    EXPECT_FALSE(t->EnsureTexture2DSizeAndFormat(platform, 0, 4, RGBA_8_UNORM));
    EXPECT_FALSE(t->IsValid());
    // The cast forces a number through the enum type for which no storage format is found. The
    // refusal must leave the texture without storage rather than half made.
    t->EnsureTexture2DSizeAndFormat(platform, 4, 4, (PixelFormat)99);
    EXPECT_FALSE(t->IsValid());
    // 1 << 20 is 1,048,576 texels wide, which is checked against the limits before any storage is
    // made.
    t->EnsureTexture2DSizeAndFormat(platform, 1 << 20, 4, RGBA_8_UNORM);
    EXPECT_FALSE(t->IsValid());
    // The last argument asks for a cube map, and cube faces of 8 x 4 are not possible in OpenGL.
    EXPECT_FALSE(t->EnsureTextureArraySizeAndFormat(platform, 8, 4, 1, 1, RGBA_8_UNORM, false, false, true));
    // The texts are searched for separately because each refusal has its own reason. The zero
    // width is checked by its result alone.
    std::string text = w.Text();
    EXPECT_NE(text.find("no OpenGL storage"), std::string::npos) << text;
    EXPECT_NE(text.find("beyond what OpenGL offers"), std::string::npos) << text;
    EXPECT_NE(text.find("must be square"), std::string::npos) << text;
}

TEST_F(TextureTest, TexelsUploadedInPiecesReadBackExactly)
{
    // A range that starts and ends inside rows and crosses slices exercises every piece of the split.
    auto t = Make();
    // 5 x 3 x 4 gives 60 texels: a row is 5 long and a slice 15. SetTexels and CopyToMemory take a
    // start and a count in this running order, x fastest, then y, then z.
    t->EnsureTexture3DSizeAndFormat(platform, 5, 3, 4, R_32_FLOAT);
    std::vector<float> all(60);
    std::iota(all.begin(), all.end(), 1.0f);
    // The whole volume first gets 1 to 60, so a texel that the partial upload wrongly touches or
    // misses can be told from its neighbours.
    t->SetTexels(Context(), all.data(), 0, 60);
    std::vector<float> part(37);
    for (size_t i = 0; i < part.size(); ++i)
        part[i] = -(float)i;
    // Texels 7 to 43: the range starts at slice 0, row 1, column 2 and ends at slice 2, row 2,
    // column 3. It therefore needs part rows, whole rows and a whole slice.
    t->SetTexels(Context(), part.data(), 7, 37);
    std::vector<float> expected = all;
    // The same overwrite done on the CPU gives the reference for both read-backs.
    std::copy(part.begin(), part.end(), expected.begin() + 7);
    std::vector<float> back(60, 0.0f);
    ASSERT_TRUE(t->CopyToMemory(Context(), back.data(), 0, 60));
    EXPECT_EQ(back, expected);
    std::vector<float> middle(11, 0.0f);
    // Texels 13 to 23 run from slice 0, row 2, column 3 to slice 1, row 1, column 3, so reading
    // has to split its range as uploading does.
    ASSERT_TRUE(t->CopyToMemory(Context(), middle.data(), 13, 11));
    EXPECT_TRUE(std::equal(middle.begin(), middle.end(), expected.begin() + 13));

    CaptureWarnings w;
    // 50 + 11 is 61, one more than the 60 texels there are. A read is refused whole, unlike the
    // upload below, which keeps the part that fits.
    EXPECT_FALSE(t->CopyToMemory(Context(), back.data(), 50, 11)) << "past the end writes nothing";
    t->SetTexels(Context(), all.data(), 55, 10); // the five texels past the end are dropped
    EXPECT_NE(w.Text().find("past the end"), std::string::npos);
}

TEST_F(TextureTest, ComputePassWritesA3DTextureThatReadsBackExactly)
{
    std::unique_ptr<Effect> e(platform->CreateEffect("test_compute"));
    ASSERT_NE(e, nullptr);
    ConstantBuffer<FillConstants> constants;
    // The buffer needs its device object before it can be linked to the effect and bound.
    constants.RestoreDeviceObjects(platform);
    constants.LinkToEffect(e.get(), "FillConstants");
    // Not a multiple of the 4-texel groups: the last groups are partly outside.
    const int W = 9, L = 6, D = 5;
    // Only the first component of scale is set; the texture has one channel, and the expected
    // values below use this factor alone.
    constants.scale[0] = 0.5f;
    constants.size[0] = W;
    constants.size[1] = L;
    constants.size[2] = D;
    constants.offset = 3.0f;
    auto t = Make("volume");
    // The last argument makes the texture writable by compute shaders, which
    // SetUnorderedAccessView needs.
    t->EnsureTexture3DSizeAndFormat(platform, W, L, D, R_32_FLOAT, true);
    e->SetUnorderedAccessView(Context(), "target3D", t.get());
    e->SetConstantBuffer(Context(), &constants);
    e->Apply(Context(), e->GetTechniqueByName("fill3d"), "main");
    // Group counts are rounded up so that the edges are covered: 9, 6 and 5 texels give 3, 2 and 2
    // groups, which span 12 x 8 x 8. Rounding down would leave the last texels unwritten.
    platform->DispatchCompute(Context(), (W + 3) / 4, (L + 3) / 4, (D + 3) / 4);
    e->Unapply(Context());
    // Bindings are dropped before the read-back so that the texture is no longer held by the
    // effect.
    e->UnbindTextures(Context());

    std::vector<float> back(W * L * D);
    ASSERT_TRUE(t->CopyToMemory(Context(), back.data(), 0, (int)back.size()));
    // The value encodes the position, so swapped axes or a wrong stride show up. The last texel
    // (8, 5, 4) sits at index (4 * 6 + 5) * 9 + 8 = 269 and holds (8 + 500 + 40000) * 0.5 + 3 =
    // 20257. Floats hold all these values exactly, so no tolerance is needed.
    for (int z = 0; z < D; ++z)
        for (int y = 0; y < L; ++y)
            for (int x = 0; x < W; ++x)
                ASSERT_EQ(back[(z * L + y) * W + x], (x + 100.0f * y + 10000.0f * z) * 0.5f + 3.0f)
                    << x << "," << y << "," << z;
}

TEST_F(TextureTest, ZeroGroupDispatchIsANoOp)
{
    std::unique_ptr<Effect> e(platform->CreateEffect("test_compute"));
    ASSERT_NE(e, nullptr);
    auto t = Make("volume");
    t->EnsureTexture3DSizeAndFormat(platform, 4, 4, 4, R_32_FLOAT, true);
    // Every texel starts at 7, so a dispatch that ran after all would leave a trace.
    platform->ClearTexture(Context(), t.get(), Float4{7.0f, 0, 0, 0});
    e->SetUnorderedAccessView(Context(), "target3D", t.get());
    e->Apply(Context(), e->GetTechniqueByName("fill3d"), 0);
    // Taken after the clear and Apply, so that barriers those may issue are not blamed on the
    // dispatches.
    long long barriers = platform->GetBarrierCount();
    CaptureWarnings w;
    // Each axis is zero once, because a test of the group count on one axis only would let the
    // others through.
    platform->DispatchCompute(Context(), 0, 1, 1);
    platform->DispatchCompute(Context(), 1, 0, 1);
    platform->DispatchCompute(Context(), 1, 1, 0);
    EXPECT_EQ(w.Text(), "");
    e->Unapply(Context());
    e->UnbindTextures(Context());
    // Compared before CopyToMemory, since a read-back may issue a barrier of its own.
    EXPECT_EQ(platform->GetBarrierCount(), barriers);
    std::vector<float> back(64);
    t->CopyToMemory(Context(), back.data(), 0, 64);
    EXPECT_EQ(back, std::vector<float>(64, 7.0f));
}

// Without fencing, a dispatch only marks a barrier as pending, and the next reader pays for it.
// This saves barriers between dispatches that do not depend on each other, such as the two
// identical ones here.
TEST_F(TextureTest, UnfencedDispatchesOfOneTechniqueShareOneBarrierAndReadersStillSeeTheWrites)
{
    std::unique_ptr<Effect> e(platform->CreateEffect("test_compute"));
    ASSERT_NE(e, nullptr);
    auto source = Make("source"), target = Make("target");
    source->EnsureTexture3DSizeAndFormat(platform, 4, 4, 4, R_32_FLOAT, true);
    target->EnsureTexture3DSizeAndFormat(platform, 4, 4, 4, R_32_FLOAT, true);
    platform->ClearTexture(Context(), source.get(), Float4{2.0f, 0, 0, 0});
    EffectTechnique* copy = e->GetTechniqueByName("copy3d");
    ASSERT_FALSE(copy->shouldFenceOutputs()) << "the effect file clears the flag";
    e->SetTexture(Context(), "source3D", source.get());
    e->SetUnorderedAccessView(Context(), "target3D", target.get());
    e->Apply(Context(), copy, 0);
    // The baseline comes after the clear and Apply, so the counts below concern only the two
    // dispatches and the read.
    long long barriers = platform->GetBarrierCount();
    platform->DispatchCompute(Context(), 1, 1, 1);
    platform->DispatchCompute(Context(), 1, 1, 1);
    EXPECT_EQ(platform->GetBarrierCount(), barriers) << "no barrier between dispatches of an unfenced technique";
    EXPECT_TRUE(platform->HasPendingBarrier());
    e->Unapply(Context());
    e->UnbindTextures(Context());
    // CopyToMemory is the first reader of the target, so it must settle the pending barrier before
    // it fetches texels. Otherwise it could return values from before the dispatches.
    std::vector<float> back(64);
    target->CopyToMemory(Context(), back.data(), 0, 64);
    EXPECT_EQ(platform->GetBarrierCount(), barriers + 1) << "the read-back issues the barrier";
    // The copy pass adds one to what it reads: 2 in the source becomes 3 in the target.
    EXPECT_EQ(back, std::vector<float>(64, 3.0f));

    // The same technique object is switched over, so the second half differs from the first in the
    // flag alone.
    copy->setShouldFenceOutputs(true);
    // UnbindTextures dropped both bindings above, so they are set again before the next Apply.
    e->SetTexture(Context(), "source3D", source.get());
    e->SetUnorderedAccessView(Context(), "target3D", target.get());
    e->Apply(Context(), copy, 0);
    platform->DispatchCompute(Context(), 1, 1, 1);
    EXPECT_FALSE(platform->HasPendingBarrier()) << "a fenced technique's dispatch is followed by its barrier";
    e->Unapply(Context());
    e->UnbindTextures(Context());
}

// Draws a flat colour into one face of a cube map, then one layer of an array into another, and checks that
// nothing else changed.
TEST_F(TextureTest, FragmentPassRendersOneCubeFaceAndOneArrayLayer)
{
    std::unique_ptr<Effect> e(platform->CreateEffect("test_draw"));
    ASSERT_NE(e, nullptr);
    ConstantBuffer<SolidConstants> constants;
    constants.RestoreDeviceObjects(platform);
    constants.LinkToEffect(e.get(), "SolidConstants");

    const int N = 8;
    auto cube = Make("cube");
    // The flags ask for a render target that is a cube map, and without the first of them the
    // faces could not be drawn into.
    cube->EnsureTextureArraySizeAndFormat(platform, N, N, 1, 1, RGBA_32_FLOAT, false, true, true);
    platform->ClearTexture(Context(), cube.get(), Float4{0, 0, 0, 0});
    // The four channels differ, so a swapped channel is noticed, and each value is exact in a
    // float.
    constants.solidColour[0] = 0.25f;
    constants.solidColour[1] = 0.5f;
    constants.solidColour[2] = 0.75f;
    constants.solidColour[3] = 1.0f;
    // Face 3, mip 0. Activation also sets the viewport to the size of that mip, so the draw needs
    // no viewport call.
    cube->ActivateRenderTarget(Context(), 3, 0);
    Viewport vp = platform->GetViewport(Context());
    EXPECT_EQ(vp.w, N);
    EXPECT_EQ(vp.h, N);
    e->SetConstantBuffer(Context(), &constants);
    e->Apply(Context(), e->GetTechniqueByName("solid"), "opaque");
    platform->DrawQuad(Context());
    e->Unapply(Context());
    // Must match the activation above, so that the target that was bound before comes back.
    cube->DeactivateRenderTarget(Context());

    // The vector counts floats, 6 * 8 * 8 * 4 = 1536, whereas CopyToMemory counts texels, 384 of
    // them.
    std::vector<float> texels(6 * N * N * 4);
    ASSERT_TRUE(cube->CopyToMemory(Context(), texels.data(), 0, 6 * N * N));
    for (int face = 0; face < 6; ++face)
        for (int i = 0; i < N * N; ++i)
        {
            // Faces lie one after another in the read-back: face 3 starts at texel 192, which is
            // float 768.
            const float* t = &texels[(face * N * N + i) * 4];
            if (face == 3)
                ASSERT_TRUE(t[0] == 0.25f && t[1] == 0.5f && t[2] == 0.75f && t[3] == 1.0f) << "face 3 texel " << i;
            else
                ASSERT_TRUE(t[0] == 0 && t[1] == 0 && t[2] == 0 && t[3] == 0) << "face " << face << " texel " << i;
        }

    // Layer 2 of a four-layer array, drawn from layer 1 of a source array plus the constant colour.
    auto source = Make("source"), target = Make("target");
    source->EnsureTextureArraySizeAndFormat(platform, N, N, 4, 1, RGBA_32_FLOAT);
    // Only the target is drawn into, so the source does without the render-target flag.
    target->EnsureTextureArraySizeAndFormat(platform, N, N, 4, 1, RGBA_32_FLOAT, false, true);
    std::vector<float> layers(4 * N * N * 4);
    // A layer has 8 * 8 * 4 = 256 floats, and the integer division turns float 255 into 0 and
    // float 256 into 1.
    for (size_t i = 0; i < layers.size(); ++i)
        layers[i] = (float)(i / (N * N * 4)); // layer k holds k everywhere
    source->SetTexels(Context(), layers.data(), 0, 4 * N * N);
    // The draw can't produce -1 from this source and colour, so it marks untouched texels clearly.
    platform->ClearTexture(Context(), target.get(), Float4{-1, -1, -1, -1});
    constants.solidColour[0] = constants.solidColour[1] = constants.solidColour[2] = constants.solidColour[3] = 0.5f;
    // Source layer 1 and target layer 2 differ on purpose: if the two indices were mixed up, the
    // result would be in the wrong layer or have the value 2.5.
    constants.layer = 1;
    target->ActivateRenderTarget(Context(), 2, 0);
    e->SetTexture(Context(), "sourceArray", source.get());
    e->SetConstantBuffer(Context(), &constants);
    e->Apply(Context(), e->GetTechniqueByName("layered"), 0);
    platform->DrawQuad(Context());
    e->Unapply(Context());
    e->UnbindTextures(Context());
    target->DeactivateRenderTarget(Context());
    // The upload array is used again for the read-back. Layer 2 must hold 1 + 0.5 = 1.5 and the
    // others the cleared -1.
    ASSERT_TRUE(target->CopyToMemory(Context(), layers.data(), 0, 4 * N * N));
    for (int layer = 0; layer < 4; ++layer)
        for (int i = 0; i < N * N * 4; ++i)
            ASSERT_EQ(layers[layer * N * N * 4 + i], layer == 2 ? 1.5f : -1.0f) << "layer " << layer;
}

TEST_F(TextureTest, RenderTargetsNestAndRestoreTheHostFramebufferAndViewport)
{
    // A host framebuffer that is not 0, as an editor's widget has.
    GLuint hostFbo = 0, hostTexture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &hostTexture);
    glTextureStorage2D(hostTexture, 1, GL_RGBA8, 40, 30);
    glCreateFramebuffers(1, &hostFbo);
    glNamedFramebufferTexture(hostFbo, GL_COLOR_ATTACHMENT0, hostTexture, 0);
    // From now on this framebuffer and its 40 x 30 viewport are what the platform returns to once
    // no render target is active.
    platform->SetHostFramebuffer(hostFbo, 40, 30);

    auto a = Make("a"), b = Make("b");
    // Three mips of 16 x 8, 8 x 4 and 4 x 2, so that the viewport of mip 1 can be told from that
    // of mip 0.
    a->EnsureTexture2DSizeAndFormat(platform, 16, 8, RGBA_8_UNORM, false, true, false, 1, 0, false, Float4{}, 1.0f, 0, 3);
    b->EnsureTextureArraySizeAndFormat(platform, 4, 4, 2, 1, RGBA_8_UNORM, false, true);
    // Layer -1 chooses no single layer, and the 1 is the mip.
    a->ActivateRenderTarget(Context(), -1, 1);
    EXPECT_EQ(platform->GetViewport(Context()).w, 8) << "the viewport follows the mip's size";
    EXPECT_EQ(platform->GetViewport(Context()).h, 4);
    // Activating while another target is active pushes onto a stack, so b now lies above a.
    b->ActivateRenderTarget(Context(), 1, 0);
    EXPECT_EQ(platform->GetViewport(Context()).w, 4);
    // Deactivating a texture that is not the newest target changes nothing.
    a->DeactivateRenderTarget(Context());
    EXPECT_EQ(platform->GetRenderTargetDepth(), 2);
    // The newest target goes first. Taking b off brings back a together with the viewport of its
    // mip 1, not of its full size.
    b->DeactivateRenderTarget(Context());
    EXPECT_EQ(platform->GetViewport(Context()).w, 8);
    a->DeactivateRenderTarget(Context());
    EXPECT_EQ(platform->GetRenderTargetDepth(), 0);
    GLint bound = -1;
    // The binding is asked of OpenGL itself, so the test doesn't rely on the platform's own
    // record.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ((GLuint)bound, hostFbo);
    EXPECT_EQ(platform->GetViewport(Context()).w, 40);
    EXPECT_EQ(platform->GetViewport(Context()).h, 30);

    CaptureWarnings w;
    platform->DeactivateRenderTargets(Context()); // one too many: a warning, nothing popped
    // The platform must let go of the framebuffer before it is deleted, or it would go on
    // restoring a name that no longer exists.
    platform->SetHostFramebuffer(0, 0, 0);
    glDeleteFramebuffers(1, &hostFbo);
    glDeleteTextures(1, &hostTexture);
}

TEST_F(TextureTest, ClearsAddressOneLayerOrMipAndDepthFormats)
{
    auto t = Make();
    t->EnsureTextureArraySizeAndFormat(platform, 2, 2, 3, 2, RGBA_8_UNORM);
    platform->ClearTexture(Context(), t.get(), Float4{0, 0, 0, 0});
    // The last two arguments choose layer 1 and mip 0. The clear above passes neither and covers
    // the whole texture.
    platform->ClearTexture(Context(), t.get(), Float4{1, 0, 0, 1}, 1, 0);
    std::vector<uint8_t> texels(3 * 4 * 4);
    // Mip 0 has 3 layers of 4 texels, 12 in all at 4 bytes each. Byte layer * 16 is therefore the
    // red of the first texel in each layer.
    t->CopyToMemory(Context(), texels.data(), 0, 12);
    for (int layer = 0; layer < 3; ++layer)
        EXPECT_EQ(texels[layer * 16], layer == 1 ? 255 : 0) << layer;

    auto d = Make("depth");
    d->EnsureTexture2DSizeAndFormat(platform, 4, 4, D_32_FLOAT, false, false, true);
    // A depth texture takes its clear value from the first component and ignores the rest.
    platform->ClearTexture(Context(), d.get(), Float4{0.25f, 0, 0, 0});
    std::vector<float> depth(16);
    d->CopyToMemory(Context(), depth.data(), 0, 16);
    EXPECT_EQ(depth, std::vector<float>(16, 0.25f));
}

// Render targets are cleared whole, as any texture is, whatever the scissor, the write masks and the target
// bound for drawing, which keep what they were: float colour and depth.
TEST_F(TextureTest, RenderTargetsClearWholeAndLeaveTheDrawingStateAlone)
{
    // A bound target of another size and two textures that are cleared without ever being
    // activated keep the clears apart from the drawing.
    auto bound = Make("bound"), colour = Make("colour"), depth = Make("depth");
    bound->EnsureTexture2DSizeAndFormat(platform, 4, 4, RGBA_32_FLOAT, false, true);
    colour->EnsureTexture2DSizeAndFormat(platform, 5, 3, RGBA_16_FLOAT, false, true);
    depth->EnsureTexture2DSizeAndFormat(platform, 5, 3, D_32_FLOAT, false, false, true);
    platform->ClearTexture(Context(), bound.get(), Float4{0, 0, 0, 0});
    bound->ActivateRenderTarget(Context());
    // Clears through a framebuffer obey scissor and write masks. With this state such a clear
    // would reach one pixel, only red and blue, and no depth at all, so any dependence on it
    // shows.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 1, 1);
    glColorMask(GL_TRUE, GL_FALSE, GL_TRUE, GL_FALSE);
    glDepthMask(GL_FALSE);
    struct Case
    {
        Float4 colour;
        float depth;
    };
    // The values include numbers below 0 and above 1, which float formats must not clamp, and all
    // zeros after a nonzero clear, so that a skipped clear would leave the earlier values behind.
    for (const Case& c : {Case{{0.5f, -2.0f, 3.0f, 1.0f}, 1.0f}, Case{{0.0f, 0.0f, 0.0f, 0.0f}, 0.0f},
                          Case{{0.25f, 0.0f, 0.0f, 0.0f}, 0.75f}})
    {
        platform->ClearTexture(Context(), colour.get(), c.colour);
        platform->ClearTexture(Context(), depth.get(), Float4{c.depth, 0, 0, 0});
        // RGBA_16_FLOAT comes back as raw half floats, four 16-bit words for each of the 15
        // texels.
        std::vector<uint16_t> half(5 * 3 * 4);
        ASSERT_TRUE(colour->CopyToMemory(Context(), half.data(), 0, 15));
        std::vector<float> d(15);
        ASSERT_TRUE(depth->CopyToMemory(Context(), d.data(), 0, 15));
        for (int i = 0; i < 15; ++i)
        {
            uint16_t want[4];
            for (int k = 0; k < 4; ++k)
            {
                // Steps through the four floats of the Float4 from its first member.
                const float v = (&c.colour.x)[k];
                // Half-float bit patterns, with an exponent bias of 15: 0.5 is 2^-1, so its
                // exponent field is 14, and 14 << 10 is 0x3800. For 3.0, which is 1.5 * 2, the
                // field is 16 and the top fraction bit is set: 0x4200.
                want[k] = v == 0.5f ? 0x3800 : v == -2.0f ? 0xC000 : v == 3.0f ? 0x4200 : v == 1.0f ? 0x3C00 : v == 0.25f ? 0x3400 : 0;
                EXPECT_EQ(half[4 * i + k], want[k]) << i << " " << k;
            }
            EXPECT_EQ(d[i], c.depth) << i;
        }
    }
    // The state is read back from OpenGL after the clears, which must have left it exactly as set
    // above or put it back.
    GLboolean masks[4], depthMask;
    glGetBooleani_v(GL_COLOR_WRITEMASK, 0, masks);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    GLint box[4];
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(box[2], 1);
    EXPECT_TRUE(masks[0] && !masks[1] && masks[2] && !masks[3]);
    EXPECT_FALSE(depthMask);
    // Drawing still goes to the bound target: a clear of it through the bound framebuffer lands there.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Scissor and masks are lifted first, since glClearBufferfv obeys them and would otherwise
    // fill only a part.
    glDisable(GL_SCISSOR_TEST);
    glDepthMask(GL_TRUE);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    glClearBufferfv(GL_COLOR, 0, red);
    bound->DeactivateRenderTarget(Context());
    std::vector<float> b(16 * 4);
    ASSERT_TRUE(bound->CopyToMemory(Context(), b.data(), 0, 16));
    // The first and the last texel stand for the whole; before this clear the target held zeros.
    EXPECT_EQ(b[0], 1.0f);
    EXPECT_EQ(b[15 * 4], 1.0f);
}

TEST_F(TextureTest, SavedPngAndDdsFilesReadBackToTheSameTexels)
{
    std::string dir = TempFolder("files");
    // PNG: 8-bit RGBA.
    auto t = Make("image");
    t->EnsureTexture2DSizeAndFormat(platform, 5, 3, RGBA_8_UNORM);
    std::vector<uint8_t> rgba(5 * 3 * 4);
    // The bytes wrap at 256, but 13 is odd, so all 60 are different and a shifted row or swapped
    // channel can't go unnoticed.
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = (uint8_t)(i * 13 + 7);
    t->SetTexels(Context(), rgba.data(), 0, 15);
    ASSERT_TRUE(platform->SaveTexture(t.get(), (dir + "/image.png").c_str()));
    ImageData png;
    ASSERT_TRUE(LoadImageFile(dir + "/image.png", png));
    EXPECT_EQ(png.width, 5);
    EXPECT_EQ(png.length, 3);
    EXPECT_EQ(png.texels, rgba);
    // Flipped for a picture drawn bottom row first: the file's first row is the texture's last.
    ASSERT_TRUE(platform->SaveTexture(t.get(), (dir + "/flipped.png").c_str(), true));
    ImageData flipped;
    ASSERT_TRUE(LoadImageFile(dir + "/flipped.png", flipped));
    // A row is 5 * 4 = 20 bytes, and the last of the three starts at byte 40, so it must come
    // first in the flipped file.
    EXPECT_TRUE(std::equal(flipped.texels.begin(), flipped.texels.begin() + 20, rgba.begin() + 40));

    // DDS: a float cube map with distinct faces.
    auto cube = Make("cube");
    cube->EnsureTextureArraySizeAndFormat(platform, 4, 4, 1, 1, RGBA_16_FLOAT, false, true, true);
    // Red holds the face number, so faces saved in the wrong order would show.
    for (int face = 0; face < 6; ++face)
        platform->ClearTexture(Context(), cube.get(), Float4{(float)face, 0.5f, -2.0f, 1.0f}, face, 0);
    ASSERT_TRUE(platform->SaveTexture(cube.get(), (dir + "/cube.dds").c_str()));
    ImageData dds;
    ASSERT_TRUE(LoadImageFile(dir + "/cube.dds", dds));
    EXPECT_TRUE(dds.cubemap);
    EXPECT_EQ(dds.format, RGBA_16_FLOAT);
    // 6 faces of 16 texels at 8 bytes each, 768 bytes. The half floats are compared as bytes,
    // without conversion.
    std::vector<uint8_t> texels(6 * 16 * 8);
    cube->CopyToMemory(Context(), texels.data(), 0, 96);
    EXPECT_EQ(dds.texels, texels);

    // Loading through the platform: the texture gets the file's size, format and texels.
    platform->PushTexturePath(dir.c_str());
    std::unique_ptr<Texture> loaded(platform->CreateTexture("cube.dds"));
    platform->PopTexturePath();
    ASSERT_TRUE(loaded->IsValid());
    EXPECT_TRUE(loaded->IsCubemap());
    std::vector<uint8_t> again(texels.size());
    loaded->CopyToMemory(Context(), again.data(), 0, 96);
    EXPECT_EQ(again, texels);
}

TEST_F(TextureTest, MissingImageFileGivesAnInvalidTextureAndAWarning)
{
    CaptureWarnings w;
    std::unique_ptr<Texture> t(platform->CreateTexture("rainbow_nowhere.png"));
    std::string text = w.Text();
    // A failed load still returns an object, so callers have to test IsValid, not the pointer.
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(t->IsValid());
    EXPECT_NE(text.find("rainbow_nowhere.png"), std::string::npos) << text;
    // Using it is harmless.
    std::vector<uint8_t> none(4);
    // With no storage there is no texel to copy, so even a count of 1 is refused.
    EXPECT_FALSE(t->CopyToMemory(Context(), none.data(), 0, 1));
    EXPECT_FALSE(platform->SaveTexture(t.get(), (TempFolder("x") + "/x.png").c_str()));
}

TEST_F(TextureTest, ADeletedTextureStillBoundToAnEffectIsNeverTouched)
{
    std::unique_ptr<Effect> e(platform->CreateEffect("test_compute"));
    ASSERT_NE(e, nullptr);
    auto target = Make("target");
    target->EnsureTexture3DSizeAndFormat(platform, 4, 4, 4, R_32_FLOAT, true);
    // Set to 5 so that a dispatch that writes nothing can be told from one that writes.
    platform->ClearTexture(Context(), target.get(), Float4{5.0f, 0, 0, 0});
    {
        // The inner block ends the life of source while the effect still has it set under
        // "source3D".
        auto source = Make("source");
        source->EnsureTexture3DSizeAndFormat(platform, 4, 4, 4, R_32_FLOAT);
        e->SetTexture(Context(), "source3D", source.get());
    } // deleted while bound
    e->SetUnorderedAccessView(Context(), "target3D", target.get());
    // Apply is where a binding left from the deleted texture would be used, so the deletion must
    // have cleared it by then.
    e->Apply(Context(), e->GetTechniqueByName("copy3d"), 0);
    platform->DispatchCompute(Context(), 1, 1, 1); // the source unit holds no texture
    e->Unapply(Context());
    e->UnbindTextures(Context());
    std::vector<float> back(64);
    target->CopyToMemory(Context(), back.data(), 0, 64);
    // With no texture the shader sees a tiny or empty size and writes zeros plus one or nothing: never freed memory.
    for (float v : back)
        ASSERT_TRUE(v == 5.0f || v == 1.0f) << v;
}
// Requests beyond the limits are turned down before the old storage is given up, so a caller can
// go on using the texture it had.
TEST_F(TextureTest, StorageTheGpuCannotGiveIsNoChangeAndLeavesTheTextureAsItWas)
{
    // The limits come from the running driver, so each case goes just one past what this machine
    // allows.
    const auto& limits = platform->GetLimits();
    struct Case
    {
        const char* what;
        std::function<bool(Texture*)> ensure;
    } cases[] = {
        {"a 2D texture 1 << 20 wide",
         [&](Texture* t) { return t->EnsureTexture2DSizeAndFormat(platform, 1 << 20, 4, RGBA_8_UNORM); }},
        {"more array layers than there may be",
         [&](Texture* t) {
             return t->EnsureTextureArraySizeAndFormat(platform, 4, 4, limits.maxArrayLayers + 1, 1, RGBA_8_UNORM);
         }},
        {"a volume too deep",
         [&](Texture* t) { return t->EnsureTexture3DSizeAndFormat(platform, 4, 4, limits.max3DTextureSize + 1, R_32_FLOAT); }},
        {"more samples than there may be",
         [&](Texture* t) {
             return t->EnsureTexture2DSizeAndFormat(platform, 4, 4, RGBA_8_UNORM, false, true, false,
                                                    limits.maxSamples + 1);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Both starting states matter: one shows that nothing is half made, the other that
        // existing storage survives.
        for (bool wasValid : {false, true})
        {
            auto t = Make();
            if (wasValid)
            {
                ASSERT_TRUE(t->EnsureTexture2DSizeAndFormat(platform, 4, 4, RGBA_8_UNORM));
            }
            // Created after the valid request, so the text can only come from the refused one.
            CaptureWarnings w;
            EXPECT_FALSE(c.ensure(t.get())) << "false: the caller must not treat it as new storage";
            // A texture without storage stays without; one with storage keeps it as it was.
            EXPECT_EQ(t->IsValid(), wasValid);
            EXPECT_EQ(t->GetWidth(), wasValid ? 4 : 0);
            EXPECT_FALSE(w.Text().empty());
        }
    }
}

// OpenGL may round a sample count up to one the format supports, so the count made can differ from
// the count asked for.
TEST_F(TextureTest, ASampleCountIsWhatOpenGLMade)
{
    auto t = Make();
    ASSERT_TRUE(t->EnsureTexture2DSizeAndFormat(platform, 4, 4, RGBA_8_UNORM, false, true, false, 3));
    GLint samples = 0;
    glGetTextureLevelParameteriv(static_cast<opengl::Texture*>(t.get())->GetGLTexture(), 0, GL_TEXTURE_SAMPLES,
                                 &samples);
    // GetSampleCount must report the real number, because shaders and resolves depend on it.
    EXPECT_EQ(t->GetSampleCount(), samples);
    EXPECT_GE(t->GetSampleCount(), 3);
    // If 3 was rounded up to 4, comparing the request with the 4 would rebuild the texture at each
    // call. The request must therefore be recognised as the same one.
    EXPECT_FALSE(t->EnsureTexture2DSizeAndFormat(platform, 4, 4, RGBA_8_UNORM, false, true, false, 3))
        << "asking again for 3 is no change";
}
} // namespace
