// Diagnostic drawing, read back: text, 2D and 3D lines, circles, texture, depth and cube-map panels, the debug
// effect's radial view, mip generation and texel queries, and the state every call must leave as it found it.
#include "gltestfixture.h"
#include "pixeltarget.h"
#include "platform/crossplatform/camera.h"
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb/stb_easy_font.h>
#pragma GCC diagnostic pop

using namespace orvel;
using namespace orvel::crossplatform;
using orvel::test::CaptureWarnings;
using orvel::test::PixelTarget;

namespace
{
using Pixel = PixelTarget::Pixel;
// Also the value an untouched target pixel reads back as. Alpha is what tells it from drawn black,
// which reads {0, 0, 0, 255}, so the tests can see whether a black area was drawn at all.
const Pixel kClear{0, 0, 0, 0};
constexpr float kPi = 3.14159265f;

// Tests here overwrite the view record in the shared context, so the fixture copies it after the
// base set-up and puts it back before the base tear-down. A test may therefore change the view and
// leave it changed.
class DiagnosticsTest : public orvel::test::GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        savedView = Context().viewStruct;
    }
    void TearDown() override
    {
        if (!IsSkipped())
            Context().viewStruct = savedView;
        GLTest::TearDown();
    }
    // A camera at the origin looking down -z (north up), 90 degrees across a square view.
    void LookDown(bool reverseDepth = true)
    {
        // A reference, not a copy: the drawing calls read the view from the same context, so the
        // edits must land there.
        ViewStruct& v = Context().viewStruct;
        v.view = math::Matrix4x4();
        // A far distance of 0 asks the reversed matrix for an infinite far plane. With either
        // matrix, 90 degrees makes the half-width of the view equal to the distance, so a point at
        // (x, y, -d) lands 32 x / d pixels from the centre of a 64-pixel target.
        v.proj = reverseDepth ? Camera::MakeDepthReversedProjectionMatrix(kPi / 2, kPi / 2, 1.0f, 0.0f)
                              : Camera::MakeProjectionMatrix(kPi / 2, kPi / 2, 1.0f, 1000.0f);
        // Init follows the change of both matrices, so that whatever the record derives from them
        // belongs to the new pair.
        v.Init();
    }
    // Where a world point lands on a square target of side n, (x, y) from the top-left, by the view record.
    static void Project(const math::Vector3& p, int n, float& x, float& y)
    {
        // Uses the view and projection current at the time of the call, so it must run before the
        // test changes them again.
        math::Matrix4x4 vp = MakeViewProjMatrix(Context().viewStruct.view, Context().viewStruct.proj);
        const float* m = vp.Data();
        float c[4];
        // Row vector times matrix: the point is weighted by rows 0 to 2 and the translation sits
        // in elements 12 to 15. The matrix would have to be transposed for the column-vector
        // convention.
        for (int j = 0; j < 4; ++j)
            c[j] = p.x * m[j] + p.y * m[4 + j] + p.z * m[8 + j] + m[12 + j];
        // After the divide by w, -1 to 1 becomes 0 to n. The point must be in front of the camera,
        // since w is zero in the camera's own plane and negative behind it.
        x = (c[0] / c[3] * 0.5f + 0.5f) * (float)n;
        // Clip space counts y upwards and the pixels count it downwards, hence the minus: clip y
        // of 1 becomes row 0.
        y = (0.5f - c[1] / c[3] * 0.5f) * (float)n;
    }
    // Runs the drawing with the target active and reads the pixels back only once it is inactive.
    // Get and CountLit therefore see the result as soon as this returns, and lambdas may capture
    // locals by reference because f has finished by then.
    template <class F> void Draw(PixelTarget& target, F f)
    {
        target.Activate();
        f();
        target.Deactivate();
        target.Read();
    }
    // Takes ownership of the new texture, so it goes when the test's scope ends. It has no size or
    // format until one of the Ensure calls gives it storage; two tests use it in that state on
    // purpose.
    std::unique_ptr<Texture> Make(const char* name) { return std::unique_ptr<Texture>(platform->CreateTexture(name)); }

    ViewStruct savedView;
};

TEST_F(DiagnosticsTest, TextFillsItsBoxWithGlyphsOverTheBackgroundAndNothingElse)
{
    PixelTarget target(platform, 64, 32);
    // Both colours are opaque, so blending cannot mix them, and a pixel in the box must be exactly
    // one or the other.
    const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    // An array rather than a literal pointer, because the stb functions take a non-const char*.
    char text[] = "Ab 7";
    Draw(target, [&] { platform->Print(Context(), 3, 4, text, red, blue); });
    target.Save("print");
    // The expected box comes from the font's own measurements: one pixel of margin on the left and
    // right of the text, and one row more than its height.
    const int w = stb_easy_font_width(text) + 2, h = stb_easy_font_height(text) + 1;
    int glyph = 0, background = 0, outside = 0, other = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
        {
            Pixel p = target.Get(x, y);
            bool inside = x >= 3 && x < 3 + w && y >= 4 && y < 4 + h;
            if (!inside)
                outside += p != kClear;
            else if (p == Pixel{255, 0, 0, 255})
                ++glyph;
            else if (p == Pixel{0, 0, 255, 255})
                ++background;
            else
                ++other;
        }
    EXPECT_EQ(outside, 0) << "nothing drawn outside the text's box";
    EXPECT_EQ(other, 0) << "inside the box only the text and background colours";
    // Loose bounds: they show that letters were drawn, and thinly, without tying the test to the
    // exact shapes in the font.
    EXPECT_GT(glyph, 20);
    EXPECT_GT(background, glyph);
    // Glyphs start one pixel in: the box's edges are background.
    EXPECT_EQ(target.Get(3, 4 + h / 2), (Pixel{0, 0, 255, 255}));

    // Default colours: white text on half-transparent black, blended over the target.
    PixelTarget defaults(platform, 64, 32);
    Draw(defaults, [&] { platform->Print(Context(), 0, 0, "I"); });
    // Half alpha rounds to 128. It also shows that the alpha written is the source's own: scaling
    // it by itself, as colour is scaled in ordinary blending, would give 0.25, or 64.
    EXPECT_EQ(defaults.Get(0, 0), (Pixel{0, 0, 0, 128}));
    bool white = false;
    // Searches the area of one letter rather than naming a pixel, as where the strokes fall is up
    // to the font.
    for (int y = 0; y < 13; ++y)
        for (int x = 0; x < 8; ++x)
            white |= defaults.Get(x, y) == Pixel{255, 255, 255, 255};
    EXPECT_TRUE(white);

    // Bytes outside printable ASCII print as '?' (the font has no table entries for them), and lines break.
    PixelTarget odd(platform, 64, 32);
    // Five bytes: the two UTF-8 bytes of one accented letter, a tab, a newline and a delete. All
    // but the newline become a question mark of their own, so the letter counts as two.
    Draw(odd, [&] { platform->Print(Context(), 0, 0, "\xc3\xa9\t\n\x7f", red, blue); });
    char question[] = "???\n?";
    // The background is one rectangle as wide as the longest line, so the short second line still
    // fills the full width and the lit pixels equal width times height.
    EXPECT_EQ(odd.CountLit(), (stb_easy_font_width(question) + 2) * (stb_easy_font_height(question) + 1));
}

TEST_F(DiagnosticsTest, TextAtAWorldPositionStartsWhereThePositionProjects)
{
    LookDown();
    PixelTarget target(platform, 64, 64);
    // Two points on the view axis, one on each side of the camera. Dividing by a negative w would
    // send the one behind to the centre of the target as well, so it has to be rejected rather
    // than projected.
    const float ahead[3] = {0, 0, -10}, behind[3] = {0, 0, 10};
    const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
    Draw(target, [&] {
        platform->PrintAt3dPos(Context(), ahead, "X", red, blue, 2, 1);
        platform->PrintAt3dPos(Context(), behind, "X", red, blue);
    });
    // The point ahead projects to (32, 32), and the offset of (2, 1) puts the corner of the box at
    // (34, 33).
    EXPECT_EQ(target.Get(34, 33), (Pixel{0, 0, 255, 255})) << "the box's corner at the projected centre, moved (2, 1)";
    // These two pixels border the moved corner. A box drawn for the point behind, which has no
    // offset, would start at (32, 32) and cover both.
    EXPECT_EQ(target.Get(33, 33), kClear);
    EXPECT_EQ(target.Get(34, 32), kClear);
    char x[] = "X";
    EXPECT_EQ(target.CountLit(), (stb_easy_font_width(x) + 2) * (stb_easy_font_height(x) + 1))
        << "one box: the position behind the camera draws nothing";
}

TEST_F(DiagnosticsTest, TwoDimensionalLinesSetTheirPixelsAndCountLines)
{
    PixelTarget target(platform, 32, 32);
    // Coordinates are in pixels from the top-left, not clip space. The row runs from x = 2 up to
    // but not including x = 20, which makes 18 pixels.
    PosColourVertex row[2] = {{{2, 5, 0}, {0, 1, 0, 1}}, {{20, 5, 0}, {0, 1, 0, 1}}};
    Draw(target, [&] { platform->Draw2dLines(Context(), row, 1); });
    for (int x = 2; x < 20; ++x)
        EXPECT_EQ(target.Get(x, 5), (Pixel{0, 255, 0, 255})) << x;
    EXPECT_EQ(target.CountLit(), 18) << "the row alone, its last pixel left to the next line";

    // A strip of two lines reads three vertices: an L from (4, 10) down to (4, 20) and across to (14, 20).
    PixelTarget strip(platform, 32, 32);
    PosColourVertex l[4] = {{{4, 10, 0}, {1, 1, 1, 1}},
                            {{4, 20, 0}, {1, 1, 1, 1}},
                            {{14, 20, 0}, {1, 1, 1, 1}},
                            {{30, 30, 0}, {1, 1, 1, 1}}};
    // The count is of lines, not vertices. As a strip, 2 lines use 3 vertices, each joined to the
    // one before; as separate lines they would use all 4.
    Draw(strip, [&] { platform->Draw2dLines(Context(), l, 2, true); });
    EXPECT_NE(strip.Get(4, 15), kClear);
    EXPECT_NE(strip.Get(10, 20), kClear);
    EXPECT_EQ(strip.Get(25, 25), kClear) << "the fourth vertex is not read";
    // A third line, from (14, 20) to (30, 30), would add about 16 pixels, far beyond the tolerance
    // of one.
    EXPECT_NEAR(strip.CountLit(), 20, 1) << "ten pixels a line, give or take the shared corner";
}

TEST_F(DiagnosticsTest, ThreeDimensionalLinesProjectThroughTheView)
{
    // Supplies the projection; only the view is replaced below.
    LookDown();
    // A camera moved and turned: the line must follow the view record, not the identity.
    Camera camera;
    camera.SetPosition(math::Vector3(3.0f, -2.0f, 1.0f));
    camera.LookInDirection(math::Vector3(0.2f, 1.0f, -0.3f));
    ViewStruct& v = Context().viewStruct;
    v.view = camera.MakeViewMatrix();
    v.Init();
    const math::Vector3 a(2.0f, 10.0f, -2.0f), b(6.0f, 12.0f, -3.0f);
    PosColourVertex line[2] = {{{a.x, a.y, a.z}, {1, 0, 0, 1}}, {{b.x, b.y, b.z}, {1, 0, 0, 1}}};
    PixelTarget target(platform, 64, 64);
    Draw(target, [&] { platform->DrawLines(Context(), line, 1); });
    target.Save("line3d");
    // The samples are spaced evenly in the world, not on the screen. Perspective keeps straight
    // lines straight, so each still has to fall on the drawn line.
    for (float t : {0.25f, 0.5f, 0.75f})
    {
        float x, y;
        Project(a * (1.0f - t) + b * t, 64, x, y);
        // A neighbour in any direction will do, since rasterisation may choose the pixel next to
        // the one that holds the exact position.
        bool near = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                near |= target.Get((int)x + dx, (int)y + dy) == Pixel{255, 0, 0, 255};
        EXPECT_TRUE(near) << "t " << t << " at " << x << ", " << y;
    }
    // A thin line lights one pixel for each step along its longer axis, so a count below 64 rules
    // out a thick line or a filled shape.
    EXPECT_LT(target.CountLit(), 64);
}

TEST_F(DiagnosticsTest, CirclesTowardADirectionSpanTheirAngularRadius)
{
    LookDown();
    // 90 degrees across 64 pixels: an angle a off the axis lands 32 tan(a) pixels from the centre.
    const float radius = 0.3f, colour[4] = {1, 1, 0, 1};
    // 32 x tan(0.3) is about 9.9 pixels. The checks below stay 2 pixels to either side: x = 39
    // must be lit and x = 43 must be clear.
    const float r = 32.0f * std::tan(radius);
    // Not of unit length: only the direction matters, and the size comes from the angle alone.
    const float ahead[3] = {0, 0, -5};
    PixelTarget filled(platform, 64, 64), outline(platform, 64, 64);
    Draw(filled, [&] { platform->DrawCircle(Context(), ahead, radius, colour, true); });
    Draw(outline, [&] { platform->DrawCircle(Context(), ahead, radius, colour, false); });
    filled.Save("circle_direction");
    const Pixel yellow{255, 255, 0, 255};
    EXPECT_EQ(filled.Get(32, 32), yellow);
    EXPECT_EQ(filled.Get(32 + (int)(r - 2.0f), 32), yellow);
    EXPECT_EQ(filled.Get(32 + (int)(r + 2.0f), 32), kClear);
    EXPECT_EQ(filled.Get(32, 32 - (int)(r + 2.0f)), kClear);
    EXPECT_EQ(outline.Get(32, 32), kClear) << "an outline leaves its middle";
    int ring = 0;
    // Walks x from 40 to 43 across the expected edge. The centre lies on the boundary between rows
    // 31 and 32, so the outline may light either of them.
    for (int x = 32 + (int)(r - 1.5f); x <= 32 + (int)(r + 1.5f); ++x)
        ring += outline.Get(x, 32) != kClear || outline.Get(x, 31) != kClear;
    EXPECT_GT(ring, 0);

    // A direction off the axis moves the circle: 0.4 rad to the right of the view axis.
    PixelTarget offAxis(platform, 64, 64);
    const float right[3] = {std::tan(0.4f), 0, -1};
    Draw(offAxis, [&] { platform->DrawCircle(Context(), right, 0.05f, colour, true); });
    // 32 x tan(0.4) is about 13.5, rounded to 14, so the pixel read is x = 46. The small circle is
    // nearly 2 pixels in radius, enough to cover it despite the rounding.
    EXPECT_EQ(offAxis.Get(32 + (int)std::lround(32.0f * std::tan(0.4f)), 32), yellow);
    EXPECT_EQ(offAxis.Get(32, 32), kClear);
}

TEST_F(DiagnosticsTest, CirclesAboutAPositionAndWideLinesHaveTheirSizes)
{
    LookDown();
    // A circle of 2 m radius 10 m ahead, facing the camera: 6.4 pixels.
    const float centre[3] = {0, 0, -10}, normal[3] = {0, 0, 1}, colour[4] = {0, 1, 1, 1};
    PixelTarget target(platform, 64, 64);
    Draw(target, [&] { platform->DrawCircle(Context(), centre, normal, 2.0f, colour, true); });
    // 2 m at 10 m is 0.2 of the half-width, and 0.2 x 32 = 6.4. An offset of 5 pixels is inside
    // that radius and one of 8 is outside.
    EXPECT_NE(target.Get(32 + 5, 32), kClear);
    EXPECT_EQ(target.Get(32 + 8, 32), kClear);
    int lit = target.CountLit();
    // The area is about 129 pixels. The tolerance of 20 leaves room for a polygon standing in for
    // the circle and for partly covered edge pixels.
    EXPECT_NEAR(lit, kPi * 6.4f * 6.4f, 20.0f);

    // A line 7 pixels wide across the view covers 7 rows of one column; a 1-pixel line covers one.
    const float from[3] = {-5, 0, -10}, to[3] = {5, 0, -10};
    for (float width : {1.0f, 7.0f})
    {
        SCOPED_TRACE(width);
        PixelTarget wide(platform, 64, 64);
        Draw(wide, [&] { platform->DrawLine(Context(), from, to, colour, width); });
        int rows = 0;
        // The ends project to x = 16 and x = 48, so column 32 crosses the middle of the line,
        // where its ends cannot affect the count.
        for (int y = 0; y < 64; ++y)
            rows += wide.Get(32, y) != kClear;
        EXPECT_EQ(rows, (int)width);
    }
}

TEST_F(DiagnosticsTest, TexturePanelsShowTexelsTimesTheirMultiplier)
{
    // 4 x 4 texels: row 0 (the bottom of the panel) a quarter grey, the other rows a tenth red, half green.
    auto t = Make("panel source");
    // Float texels keep 0.1 exact enough for the check: in 8 bits it would be stored as 26, and
    // doubling that would give 52 instead of 51.
    ASSERT_TRUE(t->EnsureTexture2DSizeAndFormat(platform, 4, 4, RGBA_32_FLOAT));
    std::vector<float> texels(16 * 4);
    for (int i = 0; i < 16; ++i)
    {
        float* p = &texels[i * 4];
        if (i < 4)
            p[0] = p[1] = p[2] = p[3] = 0.25f;
        else
            p[0] = 0.1f, p[1] = 0.5f, p[2] = 0.0f, p[3] = 1.0f;
    }
    t->SetTexels(Context(), texels.data(), 0, 16);
    PixelTarget target(platform, 32, 32);
    Draw(target, [&] {
        // Covers x 4 to 19 and y 8 to 23, 4 pixels to a texel. The second panel starts at x = 20,
        // so the two touch without overlapping and their areas can simply be added below.
        platform->DrawTexture(Context(), 4, 8, 16, 16, t.get(), 2.0f);
        platform->DrawTexture(Context(), 20, 8, 8, 8, t.get(), Float4{1, 0, 0, 1});
    });
    target.Save("texture_panels");
    // 0.25 x 2 is 0.5, or 128, in alpha too: the multiplier applies to all four channels.
    EXPECT_EQ(target.Get(4, 23), (Pixel{128, 128, 128, 128})) << "texel row 0 at the bottom, doubled";
    // Alpha here is 1 x 2, which the 8-bit target clamps to 255.
    EXPECT_EQ(target.Get(12, 10), (Pixel{51, 255, 0, 255})) << "0.1 x 2 red, 0.5 x 2 green";
    EXPECT_NEAR(target.Get(24, 10)[0], 26, 1) << "only red passes (1, 0, 0, 1)";
    EXPECT_EQ(target.Get(24, 10)[1], 0);
    // The three pixels lie just outside the first panel: left of it, below it and above it.
    EXPECT_EQ(target.Get(3, 15), kClear);
    EXPECT_EQ(target.Get(10, 24), kClear);
    EXPECT_EQ(target.Get(10, 7), kClear);
    EXPECT_EQ(target.CountLit(), 16 * 16 + 8 * 8);

    // Gamma raises the multiplied texels: 0.25 ^ 0.5 = 0.5.
    PixelTarget gamma(platform, 8, 8);
    // Gamma is applied here with a multiplier of 1, so the result shows the exponent alone. Pixel
    // (0, 7) is in the bottom quarter, which shows texel row 0.
    Draw(gamma, [&] { platform->DrawTexture(Context(), 0, 0, 8, 8, t.get(), 1.0f, false, 0.5f); });
    EXPECT_EQ(gamma.Get(0, 7)[0], 128);
}

TEST_F(DiagnosticsTest, TexturePanelsShowLayersSlicesMipsCubeFacesAndTheMissingPattern)
{
    const Pixel red{255, 0, 0, 255};
    // One row of the table: how to build a texture, which part of it to show and what one pixel
    // should then be. The texture is built by a function so that it exists only while its own case
    // runs.
    struct Case
    {
        const char* what;
        std::function<std::unique_ptr<Texture>()> make;
        // -1 leaves the choice of layer or mip to the drawing call.
        int arrayIndex, mip;
        int x, y; // the pixel read, in a 24 x 24 panel at (0, 0)
        Pixel expected;
    };
    auto volume = [&] {
        auto v = Make("volume");
        // Four slices of 2 x 2 texels, so texel i is in slice i / 4. Slice 1 holds 60, and the
        // default of the middle slice is 4 / 2 = 2, which holds 120. With a single channel, green
        // and blue read 0 and alpha reads 1.
        v->EnsureTexture3DSizeAndFormat(platform, 2, 2, 4, R_8_UNORM);
        std::vector<uint8_t> s(16);
        for (int i = 0; i < 16; ++i)
            s[i] = (uint8_t)(60 * (i / 4)); // slice k holds 60 k
        v->SetTexels(Context(), s.data(), 0, 16);
        return v;
    };
    auto array = [&] {
        auto a = Make("array");
        a->EnsureTextureArraySizeAndFormat(platform, 2, 2, 3, 1, RGBA_8_UNORM);
        // A different colour in each layer, so a wrong index shows up as a wrong colour.
        platform->ClearTexture(Context(), a.get(), Float4{0, 0, 1, 1}, 0);
        platform->ClearTexture(Context(), a.get(), Float4{1, 0, 0, 1}, 1);
        platform->ClearTexture(Context(), a.get(), Float4{0, 1, 0, 1}, 2);
        return a;
    };
    auto mips = [&] {
        auto m = Make("mips");
        // The final 2 asks for two mip levels, 4 x 4 and 2 x 2. They are cleared to different
        // colours, so the last level is 1 and a request for level 9 should show its red.
        m->EnsureTexture2DSizeAndFormat(platform, 4, 4, RGBA_8_UNORM, false, false, false, 1, 0, false,
                                        Float4{0, 0, 0, 0}, 1.0f, 0, 2);
        platform->ClearTexture(Context(), m.get(), Float4{0, 0, 1, 1}, -1, 0);
        platform->ClearTexture(Context(), m.get(), Float4{1, 0, 0, 1}, -1, 1);
        return m;
    };
    auto cube = [&] {
        auto c = Make("cube");
        c->EnsureTextureArraySizeAndFormat(platform, 2, 2, 1, 1, RGBA_8_UNORM, false, false, true);
        // Faces follow the usual order +X, -X, +Y, -Y, +Z, -Z. Face 0 is green, face 4 is red and
        // the rest are opaque black, which still differs from the empty corner of the cross.
        for (int f = 0; f < 6; ++f)
            platform->ClearTexture(Context(), c.get(), Float4{f == 4 ? 1.0f : 0.0f, f == 0 ? 1.0f : 0.0f, 0, 1}, f);
        return c;
    };
    auto multisampled = [&] {
        auto ms = Make("ms");
        // Four samples to a texel. The clear gives them all the same colour, so this case shows
        // that such a texture can be displayed, not how samples would be combined.
        ms->EnsureTexture2DSizeAndFormat(platform, 4, 4, RGBA_8_UNORM, false, true, false, 4);
        platform->ClearTexture(Context(), ms.get(), Float4{1, 0, 0, 1});
        return ms;
    };
    auto integer = [&] {
        auto u = Make("uint");
        u->EnsureTexture2DSizeAndFormat(platform, 2, 2, R_32_UINT);
        const uint32_t v[4] = {200, 200, 200, 200};
        u->SetTexels(Context(), v, 0, 4);
        return u;
    };
    // The cube cases read a cross of 4 x 3 cells in the 24-pixel panel, each 6 wide and 8 high.
    // Column 1 of the middle row is x 6 to 11, y 8 to 15, which holds (9, 12); column 2 holds (15,
    // 12), and (2, 2) is in the empty top-left cell.
    const Case cases[] = {
        {"a slice of a volume", volume, 1, 0, 12, 12, Pixel{60, 0, 0, 255}},
        {"the middle slice of a volume for -1", volume, -1, 0, 12, 12, Pixel{120, 0, 0, 255}},
        {"a layer of an array", array, 1, -1, 12, 12, red},
        {"layer 0 of an array for -1", array, -1, -1, 12, 12, Pixel{0, 0, 255, 255}},
        {"a mip", mips, -1, 1, 12, 12, red},
        {"a mip past the last shows the last", mips, -1, 9, 12, 12, red},
        {"cube face +Z in the middle of the cross", cube, -1, 0, 9, 12, red},
        {"cube face +X to its right", cube, -1, 0, 15, 12, Pixel{0, 255, 0, 255}},
        {"no face in the cross's corner", cube, -1, 0, 2, 2, kClear},
        {"the first sample of a multisampled texture", multisampled, -1, -1, 12, 12, red},
        {"an integer texture as numbers", integer, -1, -1, 12, 12, Pixel{200, 0, 0, 255}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto t = c.make();
        PixelTarget target(platform, 24, 24);
        // Integer texels are numbers: scaled to show 200 as 200 / 255.
        const Float4 multiplier = IsIntegerFormat(t->GetFormat()) ? Float4{1.0f / 255, 1.0f / 255, 1.0f / 255, 1}
                                                                  : Float4{1, 1, 1, 1};
        Draw(target, [&] {
            platform->DrawTexture(Context(), 0, 0, 24, 24, t.get(), multiplier, false, 1.0f, false, c.arrayIndex,
                                  c.mip);
        });
        Pixel p = target.Get(c.x, c.y);
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(p[k], c.expected[k], 1) << "channel " << k;
    }

    // A null or invalid texture shows the missing pattern, magenta and black, without a warning or error.
    auto empty = Make("never sized");
    // Two ways to have nothing to show: no texture object, and an object that was never given
    // storage.
    for (Texture* t : {(Texture*)nullptr, empty.get()})
    {
        PixelTarget target(platform, 24, 24);
        CaptureWarnings w;
        Draw(target, [&] { platform->DrawTexture(Context(), 0, 0, 24, 24, t); });
        EXPECT_EQ(w.Text(), "");
        EXPECT_EQ(target.Get(1, 1), (Pixel{255, 0, 255, 255}));
        EXPECT_EQ(target.Get(9, 1), (Pixel{0, 0, 0, 255}));
        // The black squares are opaque, so they count as lit and the pattern must fill the whole
        // panel.
        EXPECT_EQ(target.CountLit(), 24 * 24);
    }
}

TEST_F(DiagnosticsTest, QuadsTakeTheirColourAloneOrAsAMultiplier)
{
    auto t = Make("quad source");
    ASSERT_TRUE(t->EnsureTexture2DSizeAndFormat(platform, 2, 2, RGBA_8_UNORM));
    platform->ClearTexture(Context(), t.get(), Float4{1, 1, 1, 1});
    PixelTarget target(platform, 16, 8);
    // A blue background makes the two blend modes tell apart: what survives of it depends on
    // whether the quad blends.
    target.Clear(Float4{0, 0, 1, 1});
    Draw(target, [&] {
        // Without blending, the zeros replace the blue. With blending on, an alpha of 0 would have
        // left the blue as it was.
        platform->DrawQuad(Context(), 0, 0, 8, 8, nullptr, Float4{0, 0, 0, 0});
        // White texels times the colour give red at half alpha, so the result is 0.5 red plus 0.5
        // of the blue beneath.
        platform->DrawQuad(Context(), 8, 0, 8, 8, t.get(), Float4{1, 0, 0, 0.5f}, true);
    });
    EXPECT_EQ(target.Get(3, 3), kClear) << "no texture: the colour alone, blending off";
    Pixel blended = target.Get(12, 3);
    EXPECT_NEAR(blended[0], 128, 1) << "half red over blue";
    EXPECT_NEAR(blended[2], 128, 1);
}

TEST_F(DiagnosticsTest, DepthPanelsMapNearAndFarOntoBlackAndWhite)
{
    const float nearZ = 1.0f, farZ = 101.0f;
    // Each case pairs a projection with three distances and the grey expected at each. With a
    // finite far plane the grey is (distance - near) / (far - near): 26 m gives 25 / 100. With an
    // infinite one the values follow 1 - near / distance, so 2 m gives 0.5.
    struct Case
    {
        const char* what;
        math::Matrix4x4 projection;
        float distances[3];
        float expected[3];
    } cases[] = {
        {"ordinary perspective", Camera::MakeProjectionMatrix(kPi / 2, kPi / 2, nearZ, farZ), {1, 51, 101}, {0, 0.5f, 1}},
        {"reversed, infinite far plane", Camera::MakeDepthReversedProjectionMatrix(kPi / 2, kPi / 2, nearZ, 0.0f),
         {1, 2, 1.0e9f}, {0, 0.5f, 1}},
        {"reversed, finite far plane", Camera::MakeDepthReversedProjectionMatrix(kPi / 2, kPi / 2, nearZ, farZ),
         {1, 26, 101}, {0, 0.25f, 1}},
        // Orthographic, depth 0 at 1 m and 1 at 101 m: z' = -z / 100 - 0.01.
        {"orthographic", math::Matrix4x4(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.01f, 0, 0, 0, -0.01f, 1), {1, 51, 101},
         {0, 0.5f, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto depth = Make("depth");
        // One texel for each distance, so a single draw checks all three.
        ASSERT_TRUE(depth->EnsureTexture2DSizeAndFormat(platform, 3, 1, D_32_FLOAT));
        float d[3];
        for (int i = 0; i < 3; ++i)
        {
            // Depth of a point straight ahead at that distance: clip z / clip w of (0, 0, -distance).
            const float* m = c.projection.Data();
            float z = -c.distances[i];
            // Dividing by the full w expression serves both kinds of projection: the orthographic
            // matrix has 0 and 1 in elements 11 and 15, so its w stays 1. In the ordinary
            // perspective case the depth at 51 m is already close to 1, yet must be shown as mid
            // grey, which only a correct conversion back to distance gives.
            d[i] = (z * m[10] + m[14]) / (z * m[11] + m[15]);
        }
        depth->SetTexels(Context(), d, 0, 3);
        PixelTarget target(platform, 30, 10);
        Draw(target, [&] { platform->DrawDepth(Context(), 0, 0, 30, 10, depth.get(), nullptr, c.projection.Data()); });
        // Each texel is 10 pixels wide, so 10 i + 5 reads the middle of it, away from its
        // neighbours.
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(target.Get(10 * i + 5, 5)[0], 255.0f * c.expected[i], 2.0f) << "distance " << c.distances[i];
    }
    // A source rectangle picks texels: the right-hand one of the three, y counted from the top.
    auto depth = Make("depth rect");
    depth->EnsureTexture2DSizeAndFormat(platform, 3, 1, D_32_FLOAT);
    const float values[3] = {0.0f, 0.5f, 1.0f};
    depth->SetTexels(Context(), values, 0, 3);
    PixelTarget target(platform, 8, 8);
    // Starts at texel 2 and is one texel in size, so the whole panel shows the value 1.
    Viewport right{2, 0, 1, 1};
    Draw(target, [&] { platform->DrawDepth(Context(), 0, 0, 8, 8, depth.get(), &right); });
    EXPECT_EQ(target.Get(4, 4), (Pixel{255, 255, 255, 255})) << "no projection: the stored depth as grey";
}

TEST_F(DiagnosticsTest, ACubeMapBallShowsTheFaceItsNormalPointsAt)
{
    LookDown();
    auto cube = Make("ball");
    ASSERT_TRUE(cube->EnsureTextureArraySizeAndFormat(platform, 4, 4, 1, 1, RGBA_8_UNORM, false, false, true));
    // Red on +Z, green on +X and blue on -Y: each direction checked below has a channel to itself.
    for (int f = 0; f < 6; ++f)
        platform->ClearTexture(Context(), cube.get(), Float4{f == 4 ? 1.0f : 0.0f, f == 0 ? 1.0f : 0.0f, f == 3 ? 1.0f : 0.0f, 1},
                               f);
    PixelTarget target(platform, 64, 64);
    // Centre (0, 0), diameter 1 (half the height): pixels 16 to 47 across the middle of the view.
    Draw(target, [&] { platform->DrawCubemap(Context(), cube.get(), 0.0f, 0.0f, 1.0f, 0.5f); });
    target.Save("cubemap_ball");
    EXPECT_NEAR(target.Get(32, 32)[0], 128, 1) << "+Z faces the camera looking down; exposure 0.5";
    EXPECT_EQ(target.Get(32, 32)[1], 0);
    // This pixel is 14.5 of the 16 pixels of radius from the centre, so the normal has an x of
    // about 0.9 and a z of about 0.4, and the cube lookup takes the +X face.
    EXPECT_GT(target.Get(46, 32)[1], 0) << "the right edge turns towards +X";
    EXPECT_GT(target.Get(32, 46)[2], 0) << "the lower edge turns towards -Y";
    EXPECT_EQ(target.Get(32, 50), kClear) << "outside the ball";
    // 14.5 pixels off in both directions is about 20.5 from the centre, beyond the radius of 16.
    EXPECT_EQ(target.Get(17, 17), kClear) << "the square's corner is outside the ball";
}

TEST_F(DiagnosticsTest, TheDebugEffectShowsATextureRadially)
{
    // The platform keeps ownership, so the test must not delete the effect, and whatever it sets
    // on it outlasts the test unless it is unset.
    Effect* debug = platform->GetDebugEffect();
    ASSERT_NE(debug, nullptr);
    EXPECT_EQ(debug, platform->GetDebugEffect()) << "one effect, owned by the platform";
    EffectTechnique* radial = debug->GetTechniqueByName("radial");
    ASSERT_NE(radial, nullptr);
    // u below a half red, above green: angles just above +x are red, just below green.
    auto t = Make("radial source");
    ASSERT_TRUE(t->EnsureTexture2DSizeAndFormat(platform, 2, 1, RGBA_8_UNORM));
    const uint8_t texels[8] = {255, 0, 0, 255, 0, 255, 0, 255};
    t->SetTexels(Context(), texels, 0, 2);
    PixelTarget target(platform, 32, 32);
    Draw(target, [&] {
        debug->SetTexture(Context(), "imageTexture", t.get());
        platform->DrawQuad(Context(), 0, 0, 32, 32, debug, radial, 0);
        // The shared effect would otherwise go on referring to a texture that is freed when this
        // test ends.
        debug->SetTexture(Context(), "imageTexture", nullptr);
    });
    // The pixel is 10.5 right of the centre and 1.5 above it, an angle of about 8 degrees and u
    // near 0.02. The bound of 200 allows some mixing with the other texel where u wraps round.
    EXPECT_GT(target.Get(26, 14)[0], 200) << "above the centre's right: angle near 0";
    EXPECT_GT(target.Get(26, 18)[1], 200) << "below it: angle near a full turn";
    EXPECT_EQ(target.Get(1, 1), kClear) << "outside the circle";
}

TEST_F(DiagnosticsTest, GeneratedMipsAverageTheLevelAbove)
{
    auto t = Make("mip source");
    ASSERT_TRUE(t->EnsureTexture2DSizeAndFormat(platform, 2, 2, R_32_FLOAT, false, false, false, 1, 0, false,
                                                Float4{}, 1.0f, 0, 2));
    const float texels[4] = {1.0f, 2.0f, 3.0f, 6.0f};
    t->SetTexels(Context(), texels, 0, 4);
    ASSERT_TRUE(platform->GenerateMips(Context(), t.get()));
    float mip1 = 0;
    // Reads level 1 straight from OpenGL, so no drawing or sampling comes between the generated
    // value and the check. The 4 is the size of the buffer in bytes, room for the one float of a 1
    // x 1 level.
    glGetTextureImage(static_cast<opengl::Texture*>(t.get())->GetGLTexture(), 1, GL_RED, GL_FLOAT, 4, &mip1);
    // (1 + 2 + 3 + 6) / 4 = 3.
    EXPECT_FLOAT_EQ(mip1, 3.0f);

    auto cube = Make("mip cube");
    ASSERT_TRUE(cube->EnsureTextureArraySizeAndFormat(platform, 2, 2, 1, 2, R_32_FLOAT, false, false, true));
    std::vector<float> faces(24);
    // Each face has its own average, f + 0.5, so texels mixed between faces or faces out of order
    // would give a wrong number.
    for (int i = 0; i < 24; ++i)
        faces[i] = (float)(i / 4) + (i % 2 ? 1.0f : 0.0f); // face f: f, f + 1, f, f + 1
    cube->SetTexels(Context(), faces.data(), 0, 24);
    ASSERT_TRUE(platform->GenerateMips(Context(), cube.get()));
    float level1[6] = {};
    // For a cube map this call returns the six faces one after another, each a single float at
    // level 1.
    glGetTextureImage(static_cast<opengl::Texture*>(cube.get())->GetGLTexture(), 1, GL_RED, GL_FLOAT, sizeof(level1),
                      level1);
    for (int f = 0; f < 6; ++f)
        EXPECT_FLOAT_EQ(level1[f], (float)f + 0.5f) << "face " << f;

    // Textures whose mips cannot be generated, each with a function that gives a new texture the
    // unsuitable shape. The call must return false and name itself in a warning.
    struct Refusal
    {
        const char* what;
        std::function<void(Texture*)> shape;
    } refusals[] = {
        {"one level", [&](Texture* r) { r->EnsureTexture2DSizeAndFormat(platform, 2, 2, R_32_FLOAT); }},
        {"integer texels",
         [&](Texture* r) {
             // Two levels are requested here, as in the depth case, so that the format is the
             // reason for refusal and not the lack of a second level.
             r->EnsureTexture2DSizeAndFormat(platform, 2, 2, R_32_UINT, false, false, false, 1, 0, false, Float4{}, 1.0f,
                                             0, 2);
         }},
        {"depth", [&](Texture* r) {
             r->EnsureTexture2DSizeAndFormat(platform, 2, 2, D_32_FLOAT, false, false, true, 1, 0, false, Float4{},
                                             1.0f, 0, 2);
         }},
        {"no storage", [](Texture*) {}},
    };
    for (const Refusal& r : refusals)
    {
        SCOPED_TRACE(r.what);
        auto x = Make("refused");
        r.shape(x.get());
        // Capturing starts after the texture has been shaped, so only what GenerateMips reports is
        // examined.
        CaptureWarnings w;
        EXPECT_FALSE(platform->GenerateMips(Context(), x.get()));
        EXPECT_NE(w.Text().find("GenerateMips"), std::string::npos);
    }
}

TEST_F(DiagnosticsTest, TexelQueriesArriveLaterWithoutWaiting)
{
    auto t = Make("query");
    ASSERT_TRUE(t->EnsureTexture2DSizeAndFormat(platform, 4, 4, RGBA_32_FLOAT));
    // The values are exact in binary, so the tests can compare them for equality after the round
    // trip.
    platform->ClearTexture(Context(), t.get(), Float4{0.25f, 0.5f, 0.75f, 1.0f});
    auto d = Make("query depth");
    ASSERT_TRUE(d->EnsureTexture2DSizeAndFormat(platform, 4, 4, D_32_FLOAT));
    platform->ClearTexture(Context(), d.get(), Float4{0.125f, 0, 0, 0});

    // The first call under an id can only start a read, so it returns zeros. The result is handed
    // over by a later call with the same id.
    Float4 first = platform->TexelQuery(Context(), 7, 2, 1, t.get());
    EXPECT_EQ(first.x, 0.0f) << "nothing has arrived yet";
    // Makes the GPU finish the copy, so the next query is certain to find it complete. The query
    // itself does not wait, and without this the test would depend on timing.
    glFinish();
    Float4 second = platform->TexelQuery(Context(), 7, 2, 1, t.get());
    EXPECT_EQ(second.x, 0.25f);
    EXPECT_EQ(second.w, 1.0f);
    // The return value is ignored, as this call only starts the read for id 8.
    platform->TexelQuery(Context(), 8, 0, 0, d.get());
    glFinish();
    EXPECT_EQ(platform->TexelQuery(Context(), 8, 0, 0, d.get()).x, 0.125f) << "depth in x, per query id";

    CaptureWarnings w;
    glFinish();
    // (9, 9) is outside the 4 x 4 texture, so no new read can supply a value. That 0.25 comes
    // back, and not the depth of 0.125, also shows that id 8 did not overwrite what id 7 holds.
    Float4 kept = platform->TexelQuery(Context(), 7, 9, 9, t.get());
    EXPECT_EQ(kept.x, 0.25f) << "a texel outside keeps the last value";
    EXPECT_NE(w.Text().find("cannot be read"), std::string::npos);
}

// Every diagnostic call leaves the render states, the applied pass and its bindings, the viewport and the target
// as it found them.
struct SolidConstants
{
    // The same slot whose uniform buffer binding the snapshot below records, so a diagnostic call
    // that leaves its own buffer there is noticed.
    static constexpr int bindingIndex = 4;
    // The order and sizes of the fields must match the constant block in the effect, since the
    // struct is uploaded as it lies in memory.
    float solidColour[4];
    int layer;
};

// What a diagnostic call might disturb, taken once before it and once after. It holds both
// OpenGL's real state and the platform's own record of viewport and target, because restoring one
// without the other would leave the two in disagreement.
struct GLStateSnapshot
{
    GLint program, framebuffer, vertexArray, viewport[4], scissorBox[4], blendSrc, blendDst, depthFunc, cullMode,
        texture0, uniform4;
    GLboolean blend, depthTest, depthMask, cull, scissor, depthClamp, colourMask[4];
    Viewport platformViewport;
    int targetDepth;

    static GLStateSnapshot Take(opengl::RenderPlatform* p)
    {
        // Zeroed first, since a query that fails writes nothing and would otherwise leave an
        // arbitrary value to compare.
        GLStateSnapshot s{};
        glGetIntegerv(GL_CURRENT_PROGRAM, &s.program);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &s.framebuffer);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &s.vertexArray);
        glGetIntegerv(GL_VIEWPORT, s.viewport);
        glGetIntegerv(GL_SCISSOR_BOX, s.scissorBox);
        // Indexed queries, here and for the blend switch and colour mask, because these states can
        // differ between draw buffers. Buffer 0 is the one examined.
        glGetIntegeri_v(GL_BLEND_SRC_RGB, 0, &s.blendSrc);
        glGetIntegeri_v(GL_BLEND_DST_RGB, 0, &s.blendDst);
        glGetIntegerv(GL_DEPTH_FUNC, &s.depthFunc);
        glGetIntegerv(GL_CULL_FACE_MODE, &s.cullMode);
        // Texture unit 0, array target only: bindings to other units or other targets are not
        // recorded.
        glGetIntegeri_v(GL_TEXTURE_BINDING_2D_ARRAY, 0, &s.texture0);
        glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, 4, &s.uniform4);
        s.blend = glIsEnabledi(GL_BLEND, 0);
        s.depthTest = glIsEnabled(GL_DEPTH_TEST);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depthMask);
        s.cull = glIsEnabled(GL_CULL_FACE);
        s.scissor = glIsEnabled(GL_SCISSOR_TEST);
        s.depthClamp = glIsEnabled(GL_DEPTH_CLAMP);
        glGetBooleani_v(GL_COLOR_WRITEMASK, 0, s.colourMask);
        s.platformViewport = p->GetViewport(p->GetImmediateContext());
        s.targetDepth = p->GetRenderTargetDepth();
        return s;
    }
    // Uses EXPECT throughout, so one run lists all the states a call has changed instead of
    // stopping at the first.
    void ExpectSame(const GLStateSnapshot& o) const
    {
        EXPECT_EQ(program, o.program);
        EXPECT_EQ(framebuffer, o.framebuffer);
        EXPECT_EQ(vertexArray, o.vertexArray);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ(viewport[i], o.viewport[i]);
            EXPECT_EQ(scissorBox[i], o.scissorBox[i]);
            EXPECT_EQ(colourMask[i], o.colourMask[i]);
        }
        EXPECT_EQ(blendSrc, o.blendSrc);
        EXPECT_EQ(blendDst, o.blendDst);
        EXPECT_EQ(depthFunc, o.depthFunc);
        EXPECT_EQ(cullMode, o.cullMode);
        EXPECT_EQ(texture0, o.texture0);
        EXPECT_EQ(uniform4, o.uniform4);
        EXPECT_EQ(blend, o.blend);
        EXPECT_EQ(depthTest, o.depthTest);
        EXPECT_EQ(depthMask, o.depthMask);
        EXPECT_EQ(cull, o.cull);
        EXPECT_EQ(scissor, o.scissor);
        EXPECT_EQ(depthClamp, o.depthClamp);
        EXPECT_EQ(platformViewport.x, o.platformViewport.x);
        EXPECT_EQ(platformViewport.y, o.platformViewport.y);
        EXPECT_EQ(platformViewport.w, o.platformViewport.w);
        EXPECT_EQ(platformViewport.h, o.platformViewport.h);
        EXPECT_EQ(targetDepth, o.targetDepth);
    }
};

TEST_F(DiagnosticsTest, EveryCallLeavesStatesPassBindingsViewportAndTargetAsItFoundThem)
{
    LookDown();
    std::unique_ptr<Effect> draw(platform->CreateEffect("test_draw"));
    ASSERT_NE(draw, nullptr);
    // Declared after the effect it is linked to, so it is destroyed before it.
    ConstantBuffer<SolidConstants> solid;
    // The device buffer is created before the link to the effect and before the colour is set; the
    // values are handed over later, through SetConstantBuffer.
    solid.RestoreDeviceObjects(platform);
    solid.LinkToEffect(draw.get(), "SolidConstants");
    solid.solidColour[1] = 1.0f;
    solid.solidColour[3] = 1.0f;
    auto layers = Make("bound layers");
    layers->EnsureTextureArraySizeAndFormat(platform, 2, 2, 1, 1, RGBA_8_UNORM);
    // The bound layer is all zeros, and the colour expected at the end is the green set in
    // solidColour.
    platform->ClearTexture(Context(), layers.get(), Float4{0, 0, 0, 0});
    auto panel = Make("panel");
    panel->EnsureTexture2DSizeAndFormat(platform, 2, 2, RGBA_8_UNORM);
    auto depth = Make("panel depth");
    depth->EnsureTexture2DSizeAndFormat(platform, 2, 2, D_32_FLOAT);
    auto cube = Make("panel cube");
    cube->EnsureTextureArraySizeAndFormat(platform, 2, 2, 1, 1, RGBA_8_UNORM, false, false, true);
    const float white[4] = {1, 1, 1, 1}, p0[3] = {0, 0, -5}, p1[3] = {1, 1, -5}, up[3] = {0, 0, 1};
    PosColourVertex lines[2] = {{{0, 0, -5}, {1, 1, 1, 1}}, {{1, 0, -5}, {1, 1, 1, 1}}};

    // The arguments matter little, as what is drawn is not examined here. Only what each call
    // leaves behind counts.
    struct Call
    {
        const char* what;
        std::function<void()> call;
    } calls[] = {
        {"Print", [&] { platform->Print(Context(), 1, 1, "state", white); }},
        {"PrintAt3dPos", [&] { platform->PrintAt3dPos(Context(), p0, "state"); }},
        {"DrawLines", [&] { platform->DrawLines(Context(), lines, 1); }},
        {"Draw2dLines", [&] { platform->Draw2dLines(Context(), lines, 1); }},
        {"DrawLine", [&] { platform->DrawLine(Context(), p0, p1, white, 5.0f); }},
        {"DrawCircle (direction)", [&] { platform->DrawCircle(Context(), p0, 0.1f, white, true); }},
        {"DrawCircle (position)", [&] { platform->DrawCircle(Context(), p0, up, 1.0f, white); }},
        {"DrawGrid", [&] { DrawGrid(Context(), p0, 1.0f, 10.0f, 4); }},
        {"DrawTexture", [&] { platform->DrawTexture(Context(), 2, 2, 8, 8, panel.get(), 1.0f, true, 1.0f, true); }},
        {"DrawTexture (missing)", [&] { platform->DrawTexture(Context(), 2, 2, 8, 8, nullptr); }},
        {"DrawQuad", [&] { platform->DrawQuad(Context(), 2, 2, 8, 8, nullptr, Float4{1, 0, 0, 1}); }},
        {"DrawDepth", [&] { platform->DrawDepth(Context(), 2, 2, 8, 8, depth.get()); }},
        {"DrawCubemap", [&] { platform->DrawCubemap(Context(), cube.get(), 0, 0, 0.5f); }},
        {"TexelQuery", [&] { platform->TexelQuery(Context(), 1, 0, 0, panel.get()); }},
    };
    for (const Call& c : calls)
    {
        SCOPED_TRACE(c.what);
        PixelTarget target(platform, 32, 32);
        target.Activate();
        // The caller's own set-up: a smaller viewport, its states and its pass with a texture bound.
        Viewport vp{4, 4, 24, 24, 0.0f, 1.0f};
        platform->SetViewports(Context(), 1, &vp);
        // Additive blending, a read-only greater-or-equal depth test and front-face culling are
        // unusual for panels and text. A call that went back to common defaults instead of
        // restoring the caller's states would be caught.
        platform->SetStandardRenderState(Context(), STANDARD_ADDITIVE_BLENDING);
        platform->SetStandardRenderState(Context(), STANDARD_DEPTH_GREATER_EQUAL_READ_ONLY);
        platform->SetStandardRenderState(Context(), STANDARD_FRONT_FACE_CULLING);
        draw->SetTexture(Context(), "sourceArray", layers.get());
        draw->SetConstantBuffer(Context(), &solid);
        draw->Apply(Context(), draw->GetTechniqueByName("layered"), 0);
        draw->Reapply(Context());
        // Taken after the pass is applied, so the program, the texture and the constant buffer are
        // part of what must survive.
        GLStateSnapshot before = GLStateSnapshot::Take(platform);
        c.call();
        GLStateSnapshot after = GLStateSnapshot::Take(platform);
        after.ExpectSame(before);
        // The caller's pass still draws what it drew before: green in its viewport.
        platform->SetStandardRenderState(Context(), STANDARD_BACK_FACE_CULLING);
        platform->SetStandardRenderState(Context(), STANDARD_DEPTH_DISABLE);
        platform->SetStandardRenderState(Context(), STANDARD_OPAQUE_BLENDING);
        platform->SetTopology(Context(), Topology::TRIANGLESTRIP);
        platform->Draw(Context(), 4, 0);
        draw->Unapply(Context());
        target.Deactivate();
        target.Read();
        // The viewport covers 4 to 27 in both directions, so (16, 16) is inside it and (1, 30) is
        // outside on both axes. A diagnostic call that left the full target as viewport would turn
        // the second pixel green.
        EXPECT_EQ(target.Get(16, 16), (Pixel{0, 255, 0, 255}));
        EXPECT_EQ(target.Get(1, 30), kClear) << "outside the caller's viewport";
    }
    // The loop ends with back-face culling on, so it is switched off for whatever uses the
    // platform next.
    platform->SetStandardRenderState(Context(), STANDARD_DOUBLE_SIDED);
    // The textures are declared after the effect and so are freed first; unbinding keeps the
    // effect from referring to them in between.
    draw->UnbindTextures(Context());
}
} // namespace
