// The fluid solver's debug view on the headless GL device: the ten labelled tiles of the solver's
// textures in their rows and columns, each shown with its multiplier, and a picture of a simulated
// layer's view for people to look at.
#include "fluidsolverfixture.h"
#include "platform/crossplatform/imagefile.h"

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;
using orvel::clouds::CloudAffector;
using orvel::clouds::GpuCloudsParameters;
using orvel::test::Float4Texel;
using orvel::test::FluidSolverTest;
using orvel::test::Layer;

namespace
{
using Pixel = std::array<int, 4>;

// An RGBA8 render target that the view is drawn into and read back from (x from the left, y from the top).
struct Picture
{
    Picture(RenderPlatform* p, int w, int h) : platform(p), width(w), height(h)
    {
        texture.reset(p->CreateTexture("solver view"));
        texture->EnsureTexture2DSizeAndFormat(p, w, h, RGBA_8_UNORM, false, true);
        p->ClearTexture(p->GetImmediateContext(), texture.get(), Float4{0, 0, 0, 0});
    }
    void Read()
    {
        texels.assign(size_t(width) * height * 4, 0);
        texture->CopyToMemory(platform->GetImmediateContext(), texels.data(), 0, width * height);
    }
    Pixel At(int x, int y) const
    {
        const size_t i = (size_t(height - 1 - y) * width + x) * 4;
        return {texels[i], texels[i + 1], texels[i + 2], texels[i + 3]};
    }
    RenderPlatform* platform;
    int width, height;
    std::unique_ptr<Texture> texture;
    std::vector<uint8_t> texels;
};

bool Near(const Pixel& p, const Pixel& q, int tolerance = 3)
{
    for (int c = 0; c < 3; ++c)
        if (std::abs(p[c] - q[c]) > tolerance)
            return false;
    return true;
}

std::string Text(const Pixel& p)
{
    return std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ", " +
           std::to_string(p[3]);
}
} // namespace

// Every solver texture holds one value, chosen so that its multiplier shows it as a colour of its own:
// each tile's middle shows that colour, its top-left corner the label in yellow on half-transparent
// black, the gaps between tiles stay empty, and the tiles fill the rectangle's width.
TEST_F(FluidSolverTest, TheDebugViewDrawsTenLabelledTilesInRowsOfThreeFourAndThree)
{
    const Layer layer = SolverLayer(8);
    const GpuCloudsParameters p = Simulation(layer);
    MakeCloudyTarget(layer);
    Step(p, 60.0f, true);
    const std::vector<float> noise(64, 0.6f);
    generator.Make3DNoiseTexture(Context(), 4, noise.data(), 12345);
    const size_t n = size_t(layer.w) * layer.l * layer.h;
    auto fill = [&](Texture* t, Float4Texel v) { Write4(t, std::vector<Float4Texel>(n, v)); };
    struct Tile
    {
        Texture* texture;
        Float4Texel value;
        int row, column;
        Pixel colour;
        const char* label;
    };
    const Tile tiles[] = {
        {generator.Divergence(), {0.005f, 0, 0, 1}, 0, 0, {128, 0, 0}, "div(V)"},
        {generator.PressureA(), {0, 0.005f, 0, 1}, 0, 1, {0, 128, 0}, "P"},
        {generator.PressureB(), {0, 0, 0.005f, 1}, 0, 2, {0, 0, 128}, "P2"},
        {generator.VelocityA(), {0.005f, 0.0025f, 0, 1}, 1, 0, {128, 64, 0}, "V,d"},
        {generator.VelocityB(), {0, 0.0025f, 0.005f, 1}, 1, 1, {0, 64, 128}, "V,d 2"},
        {generator.Vorticity(), {0.25f, 0.75f, 0, 1}, 1, 2, {64, 191, 0}, "vorticity"},
        {generator.VorticityField(), {0.75f, 0, 0.25f, 1}, 1, 3, {191, 0, 64}, "vorticity field"},
        {generator.PropertiesA(), {0.5f, 0.5f, 125.0f, 1}, 2, 0, {128, 128, 64}, "props"},
        {generator.PropertiesB(), {0.25f, 0, 375.0f, 1}, 2, 1, {64, 0, 191}, "props 2"},
        {nullptr, {}, 2, 2, {153, 0, 0}, "vol Noise"},
    };
    for (const Tile& t : tiles)
        if (t.texture)
            fill(t.texture, t.value);

    // A rectangle of 184 x 136 pixels at (10, 20): tiles of 40 pixels.
    const int x0 = 10, y0 = 20, size = 40, gap = 8;
    Picture picture(platform, 220, 180);
    picture.texture->ActivateRenderTarget(Context());
    generator.RenderSimulationTextures(Context(), x0, y0, 4 * size + 3 * gap, 3 * size + 2 * gap);
    picture.texture->DeactivateRenderTarget(Context());
    picture.Read();

    for (const Tile& t : tiles)
    {
        const int x = x0 + t.column * (size + gap), y = y0 + t.row * (size + gap);
        const Pixel middle = picture.At(x + size / 2, y + size * 3 / 4);
        EXPECT_TRUE(Near(middle, t.colour)) << t.label << ": " << Text(middle);
        // The label: yellow glyphs on the half-transparent black box at the corner.
        int yellow = 0, darkened = 0;
        for (int dy = 0; dy < 12; ++dy)
            for (int dx = 0; dx < 8; ++dx)
            {
                const Pixel q = picture.At(x + dx, y + dy);
                yellow += q[0] > 240 && q[1] > 240 && q[2] < 20 ? 1 : 0;
                darkened += Near(q, {t.colour[0] / 2, t.colour[1] / 2, t.colour[2] / 2}, 3) ? 1 : 0;
            }
        EXPECT_GT(yellow, 3) << t.label;
        EXPECT_GT(darkened, 10) << t.label;
        // The gap to the right of the tile and below it stays empty.
        EXPECT_EQ(picture.At(x + size + gap / 2, y + size * 3 / 4), (Pixel{0, 0, 0, 0})) << t.label;
        EXPECT_EQ(picture.At(x + size / 2, y + size + gap / 2), (Pixel{0, 0, 0, 0})) << t.label;
    }
    // Nothing where the rectangle holds no tile, nor below it.
    EXPECT_EQ(picture.At(x0 + 3 * (size + gap) + size / 2, y0 + size * 3 / 4), (Pixel{0, 0, 0, 0}));
    EXPECT_EQ(picture.At(x0 + 3 * (size + gap) + size / 2, y0 + 2 * (size + gap) + size * 3 / 4),
              (Pixel{0, 0, 0, 0}));
    for (int x = 0; x < picture.width; ++x)
        ASSERT_EQ(picture.At(x, y0 + 3 * size + 2 * gap + 2), (Pixel{0, 0, 0, 0})) << x;

    // A rectangle too small for a tile draws nothing.
    Picture empty(platform, 64, 64);
    empty.texture->ActivateRenderTarget(Context());
    generator.RenderSimulationTextures(Context(), 0, 0, 27, 64);
    empty.texture->DeactivateRenderTarget(Context());
    empty.Read();
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(empty.At(x, y), (Pixel{0, 0, 0, 0})) << x << ", " << y;
}

// The view of a layer that tools have stirred for twenty minutes, written into the build folder
// (tests/clouds/images/fluid_solver_view.png).
TEST_F(FluidSolverTest, TheDebugViewOfAStirredLayerIsWrittenAsAPicture)
{
    const Layer layer = SolverLayer(8, 32);
    const GpuCloudsParameters p = Simulation(layer);
    MakeCloudyTarget(layer);
    SetNoise(8, 3);
    generator.Make3DNoiseTexture(Context(), noiseSize, noise.data(), 777);
    simulation.vorticityConfinement = 0.5f;
    Step(p, 60.0f, true);
    const vec3 centre = CentreKm(p);
    for (int i = 0; i < 20; ++i)
        Step(p, 60.0f, false,
             {{1, Affector(vec3(centre.x - 2.0f, centre.y, centre.z), 1, vec3(0, 1000, 25), 1.0f, 1.5f)},
              {2, Affector(vec3(centre.x + 2.0f, centre.y, centre.z), 2, vec3(0, 0, 0), 1.0f, 2.5f)}});
    Picture picture(platform, 4 * 96 + 3 * 8 + 16, 3 * 96 + 2 * 8 + 16);
    picture.texture->ActivateRenderTarget(Context());
    generator.RenderSimulationTextures(Context(), 8, 8, 4 * 96 + 3 * 8, 3 * 96 + 2 * 8);
    picture.texture->DeactivateRenderTarget(Context());
    picture.Read();
    // Opaque, the top row first.
    ImageData image;
    image.width = picture.width;
    image.length = picture.height;
    image.format = RGBA_8_UNORM;
    image.texels.resize(picture.texels.size());
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
        {
            const Pixel q = picture.At(x, y);
            uint8_t* texel = &image.texels[(size_t(y) * picture.width + x) * 4];
            texel[0] = uint8_t(q[0]), texel[1] = uint8_t(q[1]), texel[2] = uint8_t(q[2]), texel[3] = 255;
        }
    const std::string folder = ORVEL_TEST_IMAGE_DIR;
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(SaveImageFile(folder + "/fluid_solver_view.png", image));
    // The velocity tile shows the stirred air: more than one colour.
    const Pixel a = picture.At(8 + 20, 8 + 104 + 48), b = picture.At(8 + 76, 8 + 104 + 48);
    EXPECT_FALSE(Near(a, b, 0)) << Text(a) << " / " << Text(b);
}
