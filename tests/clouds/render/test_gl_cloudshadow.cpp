// The cloud shadow, the rain map and the export of the cloud volume on the headless GL device: the
// shadow of a slab of known optical depth, where rain falls under a thick cloud, pictures of both for
// people to look at, and the copy of the volume to memory.
#include "cloudvolumefixture.h"
#include "platform/crossplatform/imagefile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

using namespace orvel;
using namespace orvel::crossplatform;
using orvel::test::CaptureWarnings;
using orvel::test::CloudVolumeGLTest;
using orvel::test::KeyTexel;

namespace
{
struct Float4Texel
{
    float r, g, b, a;
};

class CloudShadowGLTest : public CloudVolumeGLTest
{
protected:
    // The layer's extinction at density 1, per km (the keyframe's is per metre).
    float ExtinctionPerKm() const { return 1000.0f * keyframer.GetInterpolatedKeyframe().extinction; }
    float CellHeightKm() const { return keyframer.GetInterpolatedKeyframe().cloudHeight / float(H); }

    std::vector<Float4Texel> ReadShadow()
    {
        Texture* t = renderer.shadowTexture;
        std::vector<Float4Texel> v(size_t(t->GetWidth()) * t->GetLength());
        EXPECT_TRUE(t->CopyToMemory(Context(), v.data(), 0, int(v.size())));
        return v;
    }
    std::vector<KeyTexel> ReadRainMap()
    {
        Texture* t = renderer.rainMapTexture;
        std::vector<KeyTexel> v(size_t(t->GetWidth()) * t->GetLength());
        EXPECT_TRUE(t->CopyToMemory(Context(), v.data(), 0, int(v.size())));
        return v;
    }
};

// A picture of one channel, each texel a block of `scale` pixels, north up.
ImageData Picture(int w, int l, int scale, const std::function<float(int, int)>& value)
{
    ImageData image;
    image.width = w * scale;
    image.length = l * scale;
    image.format = RGBA_8_UNORM;
    image.texels.assign(size_t(image.width) * image.length * 4, 255);
    for (int y = 0; y < image.length; ++y)
        for (int x = 0; x < image.width; ++x)
        {
            const float v = std::clamp(value(x / scale, l - 1 - y / scale), 0.0f, 1.0f);
            uint8_t* p = &image.texels[(size_t(y) * image.width + x) * 4];
            p[0] = p[1] = p[2] = uint8_t(std::lround(255.0f * v));
        }
    return image;
}
} // namespace

// Under a horizontal slab every ground point's shadow is exp(-optical depth) of the path of sunlight
// through it: extinction x density x thickness / sin(elevation). Where no cloud is above, full light.
TEST_F(CloudShadowGLTest, TheShadowOfASlabIsItsTransmittance)
{
    const float density = 0.4f;
    const float slabKm = 2.0f * CellHeightKm();
    struct Case
    {
        const char* name;
        sky::float4 sun;
        bool halfCovered; // the slab only over x < W / 2
    } cases[] = {
        {"overhead", {0.0f, 0.0f, 1.0f}, false},
        {"45 degrees", {0.70710678f, 0.0f, 0.70710678f}, false},
        {"30 degrees from the north", {0.0f, 0.8660254f, 0.5f}, false},
        {"overhead, half covered", {0.0f, 0.0f, 1.0f}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        sky.direction = c.sun;
        FillDensity([&](int x, int, int z) { return (z == 2 || z == 3) && (!c.halfCovered || x < W / 2) ? density : 0.0f; });
        BuildVolume(0.1f + 0.1f * float(&c - cases));
        renderer.RenderCloudShadowTexture(Context());
        const float depth = ExtinctionPerKm() * density * slabKm / c.sun.z;
        const std::vector<Float4Texel> s = ReadShadow();
        const int side = renderer.shadowTexture->GetWidth();
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
            {
                const Float4Texel& t = s[size_t(y) * side + x];
                const bool covered = !c.halfCovered || x < side / 2;
                ASSERT_NEAR(t.r, covered ? std::exp(-depth) : 1.0f, 0.01f) << x << ", " << y;
                ASSERT_NEAR(t.b, covered ? depth : 0.0f, 0.02f) << x << ", " << y;
            }
    }
}

// Rain falls under cloud thicker than the threshold (1 km of a 5 km layer and a cell and a half), with the
// keyframe's precipitation; none under a thin cloud, and none anywhere once it stops raining.
TEST_F(CloudShadowGLTest, RainFallsUnderThickCloudOnly)
{
    keyframer.SetPrecipitationThresholdKm(1.0f);
    keyframer.GetInterpolatedKeyframe().precipitation = 0.5f;
    // Full columns in the west half, one layer of cloud in the east half.
    FillDensity([](int x, int, int z) { return x < W / 2 || z == 3 ? 1.0f : 0.0f; });
    BuildVolume();
    renderer.RenderCloudShadowTexture(Context());
    std::vector<KeyTexel> rain = ReadRainMap();
    const int w = renderer.rainMapTexture->GetWidth(), l = renderer.rainMapTexture->GetLength();
    ASSERT_EQ(w, W / 2);
    for (int y = 0; y < l; ++y)
        for (int x = 0; x < w; ++x)
        {
            const KeyTexel& t = rain[size_t(y) * w + x];
            const bool thick = x < w / 2;
            EXPECT_NEAR(t.r, thick ? 128 : 0, 1) << x << ", " << y;
            EXPECT_EQ(t.g, thick ? 255 : 0) << x << ", " << y;
            EXPECT_NEAR(t.b, thick ? 255 : 32, 1) << x << ", " << y; // the fraction of the layer that is cloud
        }

    // The first dry frame clears the map.
    keyframer.GetInterpolatedKeyframe().precipitation = 0.0f;
    renderer.RenderCloudShadowTexture(Context());
    rain = ReadRainMap();
    for (const KeyTexel& t : rain)
    {
        ASSERT_EQ(t.r, 0);
        ASSERT_EQ(t.g, 0);
    }
}

// The shadow of a round cloud under a sun 45 degrees up in the east, and its rain: pictures in the build
// folder. The shadow falls west of the cloud, darkest where the light crosses its middle, and is full light
// where the sky above is clear.
TEST_F(CloudShadowGLTest, PicturesOfTheShadowAndRainOfARoundCloud)
{
    sky.direction = {0.70710678f, 0.0f, 0.70710678f};
    keyframer.SetPrecipitationThresholdKm(0.5f);
    keyframer.GetInterpolatedKeyframe().precipitation = 1.0f;
    FillDensity([](int x, int y, int z) {
        const float dx = (x - 8.0f) / 5.0f, dy = (y - 8.0f) / 5.0f, dz = (z - 4.0f) / 3.0f;
        return std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy + dz * dz));
    });
    BuildVolume();
    renderer.RenderCloudShadowTexture(Context());
    const std::vector<Float4Texel> s = ReadShadow();
    const std::vector<KeyTexel> rain = ReadRainMap();
    const int side = renderer.shadowTexture->GetWidth();
    const int rw = renderer.rainMapTexture->GetWidth(), rl = renderer.rainMapTexture->GetLength();

    const std::string folder = ORVEL_TEST_IMAGE_DIR;
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(SaveImageFile(folder + "/cloud_shadow_round_cloud.png",
                              Picture(side, side, 8, [&](int x, int y) { return s[size_t(y) * side + x].r; })));
    ASSERT_TRUE(SaveImageFile(folder + "/cloud_rain_map_round_cloud.png",
                              Picture(rw, rl, 16, [&](int x, int y) { return rain[size_t(y) * rw + x].r / 255.0f; })));

    for (const Float4Texel& t : s)
    {
        ASSERT_TRUE(std::isfinite(t.r) && std::isfinite(t.g) && std::isfinite(t.b));
        ASSERT_GE(t.r, 0.0f);
        ASSERT_LE(t.r, 1.0f);
    }
    auto at = [&](int x, int y) { return s[size_t(y) * side + x].r; };
    // The cloud's middle is 3.8 km up: its shadow lies about 4 km west of it.
    EXPECT_LT(at(4, 8), 0.5f);
    EXPECT_LT(at(4, 8), at(12, 8));
    EXPECT_LT(at(4, 8), at(8, 8));
    EXPECT_GT(at(15, 0), 0.999f); // clear sky above
    // Rain under the cloud's thick middle, none at the corners.
    EXPECT_GT(rain[size_t(rl / 2) * rw + rw / 2].r, 50);
    EXPECT_EQ(rain[0].r, 0);
}

// The volume is copied to memory texel for texel when the texture is the grid's size; a texture of
// another size (a grid changed since the last size check, or an external texture) gives a warning and an
// empty volume, never a copy of the wrong cells or past the texture.
TEST_F(CloudShadowGLTest, TheVolumeIsExportedWhenItIsTheGridsSize)
{
    // The renderer's own texture after a rebuild.
    FillDensity([](int x, int y, int z) { return float((x + 2 * y + 3 * z) % 7) / 7.0f; });
    BuildVolume();
    const std::vector<KeyTexel> volume = ReadVolume();
    std::vector<KeyTexel> exported(volume.size());
    renderer.ExportCloudVolume(reinterpret_cast<unsigned char*>(exported.data()));
    EXPECT_EQ(std::memcmp(exported.data(), volume.data(), volume.size() * 4), 0);

    // An 8 x 8 x 4 pattern in an external texture of the grid's size.
    keyframer.GetCloudGridInterface()->SetGrid(8, 8, 4);
    int gw = 0, gl = 0, gh = 0;
    keyframer.GetCloudGridInterface()->GetGrid(gw, gl, gh);
    ASSERT_EQ(gw * gl * gh, 8 * 8 * 4);
    Texture* external = platform->CreateTexture("exported clouds");
    ASSERT_TRUE(external->EnsureTexture3DSizeAndFormat(platform, 8, 8, 4, RGBA_8_UNORM, true, 1, false));
    std::vector<uint32_t> pattern(8 * 8 * 4);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = uint32_t(i * 2654435761u);
    external->SetTexels(Context(), pattern.data(), 0, int(pattern.size()));
    renderer.SetExternalCloudTexture(external);
    std::vector<uint32_t> out(pattern.size(), 0xabababab);
    renderer.ExportCloudVolume(reinterpret_cast<unsigned char*>(out.data()));
    EXPECT_EQ(out, pattern);

    // The grid grows again; the external texture keeps its size.
    struct Case
    {
        const char* name;
        int w, l, h;
    } cases[] = {{"a larger grid", 16, 16, 8}, {"a grid of another shape", 8, 16, 4}};
    for (const Case& c : cases)
    {
        keyframer.GetCloudGridInterface()->SetGrid(c.w, c.l, c.h);
        int w = 0, l = 0, h = 0; // the grid may round what it is given
        keyframer.GetCloudGridInterface()->GetGrid(w, l, h);
        std::vector<uint32_t> dest(size_t(w) * l * h, 0xabababab);
        CaptureWarnings warnings;
        renderer.ExportCloudVolume(reinterpret_cast<unsigned char*>(dest.data()));
        EXPECT_NE(warnings.Text().find("ExportCloudVolume"), std::string::npos) << c.name;
        EXPECT_TRUE(std::all_of(dest.begin(), dest.end(), [](uint32_t v) { return v == 0; })) << c.name;
    }
    renderer.InvalidateDeviceObjects();
    delete external;
}
