// The cloud renderer's noise volumes and texture sizes on the headless GL device: what each pass of
// "orvel_rendernoise" writes (values in range, not constant, tileable in all three axes; each mip of the
// edge noise at half the amplitude of the one above), when the volumes are made again, the sizes of the
// shadow texture, the rain map and the interpolated cloud texture, and sizes from files held to what a
// texture can be. Writes a slice of each volume to the test-image folder.
#include "cloudrendererglfixture.h"
#include "platform/crossplatform/imagefile.h"

#include <epoxy/gl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <functional>
#include <string>

using namespace orvel;
using namespace orvel::clouds;
using namespace orvel::crossplatform;
using orvel::test::CaptureWarnings;
using orvel::test::TestCloudRenderer;

namespace
{
// One channel of one mip of a volume, as floats.
struct Volume
{
    int n = 0;
    std::vector<float> values;
    float operator()(int x, int y, int z) const { return values[(size_t(z) * n + y) * n + x]; }
};

struct Statistics
{
    double mean = 0.0, rms = 0.0, deviation = 0.0, lowest = 1e9, highest = -1e9;
};

Statistics Measure(const Volume& v)
{
    Statistics s;
    for (float f : v.values)
    {
        s.mean += f;
        s.rms += double(f) * f;
        s.lowest = std::min(s.lowest, double(f));
        s.highest = std::max(s.highest, double(f));
    }
    s.mean /= double(v.values.size());
    s.rms = std::sqrt(s.rms / double(v.values.size()));
    s.deviation = std::sqrt(std::max(0.0, s.rms * s.rms - s.mean * s.mean));
    return s;
}

// How much a volume jumps across its wrap (texel n - 1 to texel 0) against how much it changes between
// neighbouring texels inside, along the worst of the three axes. A volume that tiles shows no seam: the
// ratio is about 1.
double SeamRatio(const Volume& v)
{
    const int n = v.n;
    double worst = 0.0;
    for (int axis = 0; axis < 3; ++axis)
    {
        auto at = [&](int along, int a, int b) {
            return axis == 0 ? v(along, a, b) : axis == 1 ? v(a, along, b) : v(a, b, along);
        };
        double seam = 0.0, inside = 0.0;
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b)
            {
                seam += std::abs(at(n - 1, a, b) - at(0, a, b));
                for (int i = 0; i + 1 < n; ++i)
                    inside += std::abs(at(i + 1, a, b) - at(i, a, b)) / double(n - 1);
            }
        worst = std::max(worst, seam / std::max(inside, 1e-9));
    }
    return worst;
}

class CloudNoiseGLTest : public test::CloudRendererGLFixture
{
protected:
    void SetUp() override
    {
        test::CloudRendererGLFixture::SetUp();
        keyframer.SetEdgeNoiseTextureSize(32);
        keyframer.SetEdgeNoiseFrequency(4);
    }

    void Update()
    {
        renderer.EnsureTexturesAreUpToDate(Context());
    }

    // Every mip of a volume as the GPU holds it.
    struct Levels
    {
        PixelFormat format = PIXEL_FORMAT_UNKNOWN;
        int side = 0;
        std::vector<std::vector<uint8_t>> mips;
    };
    Levels Read(Texture* t)
    {
        Levels levels;
        levels.format = t->GetFormat();
        levels.side = t->GetWidth();
        const bool isFloat = levels.format == RGBA_32_FLOAT;
        const GLenum type = isFloat ? GL_FLOAT : levels.format == RGBA_8_SNORM ? GL_BYTE : GL_UNSIGNED_BYTE;
        const GLuint name = static_cast<opengl::Texture*>(t)->GetGLTexture();
        for (int m = 0; m < t->GetMipCount(); ++m)
        {
            const int n = std::max(1, levels.side >> m);
            std::vector<uint8_t> bytes(size_t(n) * n * n * (isFloat ? 16 : 4));
            glGetTextureImage(name, m, GL_RGBA, type, GLsizei(bytes.size()), bytes.data());
            levels.mips.push_back(std::move(bytes));
        }
        return levels;
    }

    // Channel c of mip m, decoded: RGBA 32-bit floats, signed or unsigned normalised bytes.
    Volume Channel(const Levels& levels, int c, int mip = 0)
    {
        Volume v;
        v.n = std::max(1, levels.side >> mip);
        const size_t count = size_t(v.n) * v.n * v.n;
        v.values.resize(count);
        const uint8_t* data = levels.mips[size_t(mip)].data();
        for (size_t i = 0; i < count; ++i)
        {
            if (levels.format == RGBA_32_FLOAT)
                std::memcpy(&v.values[i], data + 16 * i + 4 * c, 4);
            else if (levels.format == RGBA_8_SNORM)
                v.values[i] = std::max(-1.0f, float(int8_t(data[4 * i + c])) / 127.0f);
            else
                v.values[i] = float(data[4 * i + c]) / 255.0f;
        }
        return v;
    }

    // Slice z = 0 of the four channels, for people to look at (signed values mapped to 0..1).
    void WriteSlice(const Levels& levels, const std::string& name)
    {
        ImageData slice;
        slice.width = levels.side;
        slice.length = levels.side;
        slice.format = RGBA_8_UNORM;
        slice.texels.resize(size_t(levels.side) * levels.side * 4);
        for (int c = 0; c < 4; ++c)
        {
            const Volume v = Channel(levels, c);
            const bool signedValues = levels.format == RGBA_8_SNORM;
            for (int y = 0; y < levels.side; ++y)
                for (int x = 0; x < levels.side; ++x)
                {
                    float f = v(x, y, 0);
                    if (signedValues)
                        f = 0.5f * f + 0.5f;
                    slice.texels[(size_t(y) * levels.side + x) * 4 + c] =
                        c == 3 ? 255 : uint8_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f));
                }
        }
        std::filesystem::create_directories(ORVEL_TEST_IMAGE_DIR);
        EXPECT_TRUE(SaveImageFile(std::string(ORVEL_TEST_IMAGE_DIR) + "/" + name + ".png", slice));
    }
};
} // namespace

TEST_F(CloudNoiseGLTest, EveryVolumeIsFilledInRangeVariedAndTileable)
{
    renderer.RestoreDeviceObjects(platform);
    Update();
    const struct
    {
        const char* name;
        Texture* texture;
        int side, mips;
        PixelFormat format;
    } volumes[] = {
        {"Clouds: random 3d", renderer.randomTexture3D, 4, 1, RGBA_32_FLOAT},
        {"Clouds: 3D noise", renderer.noiseTexture3D, 32, 4, RGBA_8_SNORM},
        {"Clouds: Worley", renderer.worleyTexture3D, 16, 1, RGBA_8_UNORM},
        {"Clouds: Worley small", renderer.smallWorleyTexture3D, 32, 1, RGBA_8_UNORM},
    };
    for (const auto& vol : volumes)
    {
        SCOPED_TRACE(vol.name);
        ASSERT_NE(vol.texture, nullptr);
        EXPECT_EQ(vol.texture->GetName(), vol.name);
        EXPECT_EQ(vol.texture->GetDimension(), TextureDimension::TEXTURE_3D);
        EXPECT_EQ(vol.texture->GetWidth(), vol.side);
        EXPECT_EQ(vol.texture->GetDepth(), vol.side);
        EXPECT_EQ(vol.texture->GetMipCount(), vol.mips);
        EXPECT_EQ(vol.texture->GetFormat(), vol.format);
        const Levels image = Read(vol.texture);
        std::string file = vol.name;
        std::replace(file.begin(), file.end(), ' ', '_');
        std::replace(file.begin(), file.end(), ':', '_');
        WriteSlice(image, "cloudrenderer_" + file);
        for (int c = 0; c < 4; ++c)
        {
            SCOPED_TRACE("channel " + std::to_string(c));
            const Volume v = Channel(image, c);
            const Statistics s = Measure(v);
            EXPECT_GT(s.deviation, 0.04) << "constant";
            if (vol.format == RGBA_8_SNORM)
            {
                EXPECT_LT(std::abs(s.mean), 0.15);
            }
            else
            {
                EXPECT_GE(s.lowest, 0.0);
                EXPECT_LE(s.highest, 1.0);
            }
            EXPECT_LT(SeamRatio(v), 1.5);
        }
    }
    EXPECT_EQ(renderer.GetRandomTexture3D(), renderer.noiseTexture3D);

    // Each mip of the edge noise holds the same noise with its finest octave left out, at half the
    // amplitude of the mip above.
    const Levels noise = Read(renderer.noiseTexture3D);
    double previous = Measure(Channel(noise, 0, 0)).rms;
    for (int mip = 1; mip < 3; ++mip)
    {
        const double rms = Measure(Channel(noise, 0, mip)).rms;
        EXPECT_NEAR(rms / previous, 0.5, 0.2) << "mip " << mip;
        EXPECT_LT(SeamRatio(Channel(noise, 0, mip)), 1.5) << "mip " << mip;
        previous = rms;
    }
}

// The volumes are made on the first frame and again only after a change of the noise settings: the
// random volume keeps its texture object, the other three are made anew.
TEST_F(CloudNoiseGLTest, VolumesAreMadeAgainOnlyWhenTheNoiseSettingsChange)
{
    keyframer.SetEdgeNoisePersistence(0.5f);
    renderer.RestoreDeviceObjects(platform);
    Update();
    Texture* random = renderer.randomTexture3D;
    ASSERT_NE(random, nullptr);
    // Mark what the volumes hold; an update without a change leaves the marks.
    auto mark = [&](Texture* t) {
        const int n = t->GetWidth();
        const int bytes = t->GetFormat() == RGBA_32_FLOAT ? 16 : 4;
        std::vector<uint8_t> zeros(size_t(n) * n * n * bytes, 0);
        t->SetTexels(Context(), zeros.data(), 0, n * n * n);
    };
    auto marked = [&](Texture* t) { return Measure(Channel(Read(t), 0)).rms == 0.0; };
    for (Texture* t : {renderer.randomTexture3D, renderer.noiseTexture3D, renderer.worleyTexture3D,
                       renderer.smallWorleyTexture3D})
        mark(t);
    Update();
    Update();
    for (Texture* t : {renderer.randomTexture3D, renderer.noiseTexture3D, renderer.worleyTexture3D,
                       renderer.smallWorleyTexture3D})
        EXPECT_TRUE(marked(t)) << t->GetName() << " was made again without a change";

    keyframer.SetEdgeNoisePersistence(0.6f);
    Update();
    EXPECT_EQ(renderer.randomTexture3D, random);
    for (Texture* t : {renderer.randomTexture3D, renderer.noiseTexture3D, renderer.worleyTexture3D,
                       renderer.smallWorleyTexture3D})
        EXPECT_FALSE(marked(t)) << t->GetName() << " was not made again";

    // A recompile deletes the Worley volumes; the next update makes all four again.
    renderer.RecompileShaders();
    EXPECT_EQ(renderer.worleyTexture3D, nullptr);
    EXPECT_EQ(renderer.smallWorleyTexture3D, nullptr);
    mark(renderer.randomTexture3D);
    Update();
    ASSERT_NE(renderer.worleyTexture3D, nullptr);
    EXPECT_FALSE(marked(renderer.randomTexture3D));
    EXPECT_EQ(renderer.randomTexture3D, random);
}

// The two Worley volumes are kept in the compiled-shader folder: the file holds exactly what the passes
// made, a later make reads it instead of running them, and a file that is not such a volume (short, long,
// another header, not a regular file) is passed over: the passes run and a good file replaces a bad one.
// Other settings are another file.
TEST_F(CloudNoiseGLTest, WorleyVolumesAreKeptInTheCompiledShaderFolder)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(ORVEL_TEST_IMAGE_DIR) / "kept_noise_volumes";
    fs::remove_all(folder);
    struct Restore
    {
        RenderPlatform* platform;
        ~Restore() { platform->SetShaderBinaryPath(""); }
    } restore{platform};

    // What the passes make, with no folder.
    renderer.RestoreDeviceObjects(platform);
    Update();
    const std::vector<uint8_t> made = Read(renderer.worleyTexture3D).mips[0];
    const std::vector<uint8_t> madeSmall = Read(renderer.smallWorleyTexture3D).mips[0];
    ASSERT_EQ(made.size(), size_t(16 * 16 * 16 * 4));

    platform->SetShaderBinaryPath(folder.c_str());
    renderer.RecompileShaders();
    Update();
    EXPECT_EQ(Read(renderer.worleyTexture3D).mips[0], made);
    EXPECT_EQ(Read(renderer.smallWorleyTexture3D).mips[0], madeSmall);
    auto keptFiles = [&] {
        std::map<std::string, fs::path> files; // "clouds-worley", "clouds-worley-small"
        for (const auto& entry : fs::directory_iterator(folder))
        {
            const std::string name = entry.path().filename().string();
            const size_t dash = name.rfind('-');
            if (entry.path().extension() == ".ovol" && name.size() - dash == 1 + 16 + 5) // "-<key>.ovol"
                files[name.substr(0, dash)] = entry.path();
        }
        return files;
    };
    auto data = [](const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        return bytes.size() < 20 ? std::vector<uint8_t>() : std::vector<uint8_t>(bytes.begin() + 20, bytes.end());
    };
    auto write = [](const fs::path& file, const std::vector<uint8_t>& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    };
    std::map<std::string, fs::path> kept = keptFiles();
    ASSERT_EQ(kept.size(), 2u);
    const fs::path file = kept["clouds-worley"];
    EXPECT_EQ(data(file), made);
    EXPECT_EQ(data(kept["clouds-worley-small"]), madeSmall);

    // A later make reads the file: a file whose texels were changed shows the change.
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::vector<uint8_t> marked = good;
    for (size_t i = 20; i < marked.size(); ++i)
        marked[i] = uint8_t(i * 7);
    write(file, marked);
    renderer.RecompileShaders();
    Update();
    EXPECT_EQ(Read(renderer.worleyTexture3D).mips[0], std::vector<uint8_t>(marked.begin() + 20, marked.end()));

    const struct
    {
        const char* what;
        std::function<void()> spoil;
        bool replaced; // a good file is in its place afterwards
    } cases[] = {
        {"short by a byte", [&] { write(file, std::vector<uint8_t>(marked.begin(), marked.end() - 1)); }, true},
        {"a byte too long",
         [&] {
             std::vector<uint8_t> longer = marked;
             longer.push_back(0);
             write(file, longer);
         },
         true},
        {"another magic",
         [&] {
             std::vector<uint8_t> other = marked;
             other[0] = 'X';
             write(file, other);
         },
         true},
        {"another side",
         [&] {
             std::vector<uint8_t> other = marked;
             other[4] = 8;
             write(file, other);
         },
         true},
        {"another key",
         [&] {
             std::vector<uint8_t> other = marked;
             other[12] ^= 1;
             write(file, other);
         },
         true},
        {"empty", [&] { write(file, {}); }, true},
        {"a folder",
         [&] {
             fs::remove(file);
             fs::create_directory(file);
         },
         false},
        {"a FIFO",
         [&] {
             fs::remove_all(file);
             ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
         },
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        c.spoil();
        renderer.RecompileShaders();
        Update();
        EXPECT_EQ(Read(renderer.worleyTexture3D).mips[0], made);
        if (c.replaced)
        {
            EXPECT_EQ(data(file), made);
        }
        fs::remove_all(file);
        write(file, marked);
    }

    // Other settings: other files, which replace the ones before; files of other names stay.
    write(folder / "clouds-worley-kept.ovol", marked);
    write(folder / "clouds-worley-0123456789abcdef.glprog", marked);
    keyframer.GetCloudProperties().SetNoiseResolution(keyframer.GetCloudProperties().GetNoiseResolution() / 2);
    keyframer.SetEdgeNoisePersistence(keyframer.GetEdgeNoisePersistence() * 0.5f);
    renderer.RecompileShaders();
    Update();
    const std::vector<uint8_t> other = Read(renderer.worleyTexture3D).mips[0];
    EXPECT_NE(other, made);
    EXPECT_NE(other, data(file));
    const std::map<std::string, fs::path> now = keptFiles();
    ASSERT_EQ(now.size(), 2u);
    EXPECT_NE(now.at("clouds-worley"), file);
    EXPECT_EQ(data(now.at("clouds-worley")), other);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(kept["clouds-worley-small"]));
    EXPECT_TRUE(fs::exists(folder / "clouds-worley-kept.ovol"));
    EXPECT_TRUE(fs::exists(folder / "clouds-worley-0123456789abcdef.glprog"));
    EXPECT_NE(Read(renderer.smallWorleyTexture3D).mips[0], madeSmall);
}

TEST_F(CloudNoiseGLTest, TexturesTakeTheKeyframersSizes)
{
    renderer.RestoreDeviceObjects(platform);
    keyframer.SetShadowTextureSize(24);
    renderer.EnsureCorrectTextureSizes(Context());
    Texture* shadow = renderer.shadowTexture;
    EXPECT_EQ(shadow->GetWidth(), 24);
    EXPECT_EQ(shadow->GetLength(), 24);
    EXPECT_EQ(shadow->GetFormat(), RGBA_32_FLOAT);
    EXPECT_TRUE(shadow->IsRenderTarget());
    EXPECT_FALSE(shadow->IsComputable());
    Texture* rain = renderer.rainMapTexture;
    EXPECT_EQ(rain->GetWidth(), 8);
    EXPECT_EQ(rain->GetLength(), 8);
    EXPECT_EQ(rain->GetFormat(), RGBA_8_UNORM);
    EXPECT_TRUE(rain->IsRenderTarget());
    Texture* cloud = renderer.cloudTexture;
    EXPECT_EQ(cloud->GetDimension(), TextureDimension::TEXTURE_3D);
    EXPECT_EQ(cloud->GetWidth(), 16);
    EXPECT_EQ(cloud->GetLength(), 16);
    EXPECT_EQ(cloud->GetDepth(), 8);
    EXPECT_EQ(cloud->GetFormat(), RGBA_8_UNORM);
    EXPECT_TRUE(cloud->IsComputable());
    EXPECT_EQ(cloud->GetMipCount(), 5); // the whole chain: 16, 8, 4, 2, 1 texels wide
    EXPECT_EQ(renderer.cloudTextureSize[2], 8);

    // A grid change resizes the interpolated texture; ClearIterators makes the next check size it again.
    keyframer.GetCloudGridInterface()->SetGrid(32, 16, 4);
    renderer.EnsureCorrectTextureSizes(Context());
    EXPECT_EQ(cloud->GetWidth(), 32);
    EXPECT_EQ(cloud->GetDepth(), 4);
    EXPECT_EQ(cloud->GetMipCount(), 6);
    EXPECT_EQ(rain->GetWidth(), 16);
    renderer.ClearIterators();
    EXPECT_EQ(renderer.cloudTextureSize[0], 0);
    renderer.EnsureCorrectTextureSizes(Context());
    EXPECT_EQ(renderer.cloudTextureSize[0], 32);
}

// Sizes that come from files unchecked make no texture (0 or less) and are reported once; a frequency
// below 1 still gives edge noise, from one cell.
TEST_F(CloudNoiseGLTest, SizesFromFilesAreHeldToWhatATextureCanBe)
{
    keyframer.SetShadowTextureSize(0);
    keyframer.SetEdgeNoiseFrequency(0);
    CaptureWarnings warnings;
    renderer.RestoreDeviceObjects(platform);
    Update();
    Update();
    const std::string text = warnings.Text();
    EXPECT_FALSE(renderer.shadowTexture->IsValid());
    EXPECT_EQ(renderer.randomTexture3D, nullptr);
    ASSERT_NE(renderer.noiseTexture3D, nullptr);
    EXPECT_EQ(renderer.noiseTexture3D->GetMipCount(), 6); // one cell: octaves down to one texel
    EXPECT_GT(Measure(Channel(Read(renderer.noiseTexture3D), 0)).deviation, 0.04);
    const auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("ShadowTextureSize 0 is not a texture size"), 1u) << text;
    EXPECT_EQ(count("EdgeNoiseFrequency 0 is not a texture size"), 1u) << text;

    keyframer.SetEdgeNoiseTextureSize(-1);
    Update();
    EXPECT_EQ(renderer.noiseTexture3D, nullptr);
    EXPECT_EQ(renderer.GetRandomTexture3D(), nullptr);
}
