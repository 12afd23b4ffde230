// Image files: texel memory written as DDS, PNG and HDR and read back by our own readers.
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/imagefile.h"

#include <gtest/gtest.h>

#include <glm/gtc/packing.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include <unistd.h>

using namespace orvel::crossplatform;
namespace fs = std::filesystem;

namespace
{
class ImageFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        orvel::base::EnableDebugBreaks(false);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        dir = fs::temp_directory_path() / ("orvel_imagefile_" + std::to_string(::getpid()) + "_" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Path(const std::string& file) const { return (dir / file).string(); }

    fs::path dir;
};

ImageData MakeImage(PixelFormat format, int w, int l, int d, int array, int mips, bool cube, uint32_t seed = 1)
{
    ImageData im;
    im.width = w;
    im.length = l;
    im.depth = d;
    im.arraySize = array;
    im.mips = mips;
    im.cubemap = cube;
    im.format = format;
    im.texels.resize(GetImageByteSize(im));
    std::mt19937 rng(seed);
    for (auto& b : im.texels)
        b = uint8_t(rng());
    return im;
}

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void ExpectSameDescription(const ImageData& a, const ImageData& b)
{
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.length, b.length);
    EXPECT_EQ(a.depth, b.depth);
    EXPECT_EQ(a.arraySize, b.arraySize);
    EXPECT_EQ(a.mips, b.mips);
    EXPECT_EQ(a.cubemap, b.cubemap);
    EXPECT_EQ(a.format, b.format);
}

// An image the failing loads must leave untouched.
ImageData Sentinel()
{
    ImageData s;
    s.width = 3;
    s.length = 2;
    s.format = RGBA_8_UNORM;
    s.texels.assign(24, 0xAB);
    return s;
}

void ExpectIsSentinel(const ImageData& im)
{
    EXPECT_EQ(im.width, 3);
    EXPECT_EQ(im.length, 2);
    EXPECT_EQ(im.format, RGBA_8_UNORM);
    EXPECT_EQ(im.texels, std::vector<uint8_t>(24, 0xAB));
}
} // namespace

//------------------------------------------------------------------------------------------------------------
// Texel memory layout

TEST(ImageLayout, SizesAndOffsetsFollowLayerThenMipOrder)
{
    ImageData im = MakeImage(RGBA_16_FLOAT, 8, 4, 1, 3, 3, false);
    // mips 8x4, 4x2, 2x1 at 8 bytes a texel.
    EXPECT_EQ(GetImageMipByteSize(im, 0), 256u);
    EXPECT_EQ(GetImageMipByteSize(im, 1), 64u);
    EXPECT_EQ(GetImageMipByteSize(im, 2), 16u);
    EXPECT_EQ(GetImageMipByteSize(im, 3), 0u);
    EXPECT_EQ(GetImageByteSize(im), 3u * 336u);
    EXPECT_EQ(GetImageSubresourceOffset(im, 0, 0), 0u);
    EXPECT_EQ(GetImageSubresourceOffset(im, 0, 2), 320u);
    EXPECT_EQ(GetImageSubresourceOffset(im, 2, 1), 2u * 336u + 256u);

    ImageData cube = MakeImage(R_32_FLOAT, 4, 4, 1, 2, 1, true);
    EXPECT_EQ(GetImageLayerCount(cube), 12);
    EXPECT_EQ(GetImageByteSize(cube), 12u * 64u);

    // A 3D texture's mips shrink in depth too: 4x4x4, 2x2x2, 1x1x1.
    ImageData vol = MakeImage(R_32_FLOAT, 4, 4, 4, 1, 3, false);
    EXPECT_EQ(GetImageByteSize(vol), (64u + 8u + 1u) * 4u);
}

TEST(ImageLayout, InvalidDescriptionsAreRecognised)
{
    struct Case
    {
        const char* what;
        int w, l, d, array, mips;
        bool cube;
        PixelFormat format;
    };
    const Case cases[] = {
        {"zero width", 0, 4, 1, 1, 1, false, RGBA_8_UNORM},
        {"negative length", 4, -1, 1, 1, 1, false, RGBA_8_UNORM},
        {"zero array", 4, 4, 1, 0, 1, false, RGBA_8_UNORM},
        {"zero mips", 4, 4, 1, 1, 0, false, RGBA_8_UNORM},
        {"mips beyond the chain", 4, 4, 1, 1, 4, false, RGBA_8_UNORM},
        {"unknown format", 4, 4, 1, 1, 1, false, PIXEL_FORMAT_UNKNOWN},
        {"gap in the codes", 4, 4, 1, 1, 1, false, PixelFormat(34)},
        {"cube not square", 4, 2, 1, 1, 1, true, RGBA_8_UNORM},
        {"3D cube", 4, 4, 2, 1, 1, true, RGBA_8_UNORM},
        {"3D array", 4, 4, 2, 2, 1, false, RGBA_8_UNORM},
        {"absurd size", 1 << 20, 1 << 20, 1, 1, 1, false, RGBA_32_FLOAT},
    };
    for (const Case& c : cases)
    {
        ImageData im;
        im.width = c.w;
        im.length = c.l;
        im.depth = c.d;
        im.arraySize = c.array;
        im.mips = c.mips;
        im.cubemap = c.cube;
        im.format = c.format;
        EXPECT_FALSE(IsImageDescriptionValid(im)) << c.what;
        EXPECT_EQ(GetImageByteSize(im), 0u) << c.what;
    }
    ImageData ok = MakeImage(RGBA_8_UNORM, 4, 4, 1, 1, 3, false);
    EXPECT_TRUE(IsImageDescriptionValid(ok));
}

TEST(ImageLayout, FlipRowsReversesEverySliceAndIsItsOwnInverse)
{
    ImageData im = MakeImage(R_8_UNORM, 3, 4, 1, 2, 2, false);
    for (size_t i = 0; i < im.texels.size(); ++i)
        im.texels[i] = uint8_t(i);
    ImageData flipped = im;
    ASSERT_TRUE(FlipImageRows(flipped));
    // Layer 1, mip 0 starts at 12 + 3 (mip 1 is 1x2); its last row (9..11 within the mip) comes first.
    size_t layer1 = GetImageSubresourceOffset(im, 1, 0);
    EXPECT_EQ(flipped.texels[layer1 + 0], im.texels[layer1 + 9]);
    EXPECT_EQ(flipped.texels[layer1 + 11], im.texels[layer1 + 2]);
    // Mip 1 of layer 0 is 1x2: its two texels swap.
    size_t mip1 = GetImageSubresourceOffset(im, 0, 1);
    EXPECT_EQ(flipped.texels[mip1], im.texels[mip1 + 1]);
    ASSERT_TRUE(FlipImageRows(flipped));
    EXPECT_EQ(flipped.texels, im.texels);

    ImageData bad = im;
    bad.texels.pop_back();
    EXPECT_FALSE(FlipImageRows(bad));
}

//------------------------------------------------------------------------------------------------------------
// DDS

TEST_F(ImageFileTest, DdsRoundTripsEveryShapeExactly)
{
    struct Case
    {
        const char* what;
        PixelFormat format;
        int w, l, d, array, mips;
        bool cube;
    };
    const Case cases[] = {
        {"2D float with mips", RGBA_32_FLOAT, 16, 8, 1, 1, 5, false},
        {"odd size half float", RGBA_16_FLOAT, 7, 5, 1, 1, 3, false},
        {"2D array", RGBA_16_FLOAT, 4, 4, 1, 3, 2, false},
        {"3D with mips", R_32_FLOAT, 8, 4, 6, 1, 4, false},
        {"cube map", RGBA_16_FLOAT, 8, 8, 1, 1, 4, true},
        {"cube array of two", RGBA_32_FLOAT, 4, 4, 1, 2, 1, true},
        {"8-bit", RGBA_8_UNORM, 3, 9, 1, 1, 1, false},
        {"signed 8-bit", RGBA_8_SNORM, 2, 2, 1, 1, 1, false},
        {"depth", D_32_FLOAT, 5, 3, 1, 1, 1, false},
        {"one texel", R_16_FLOAT, 1, 1, 1, 1, 1, false},
        {"packed float", R11F_G11F_B10F, 4, 2, 1, 1, 2, false},
        {"bgra", BGRA_8_UNORM, 4, 2, 1, 1, 1, false},
    };
    uint32_t seed = 10;
    for (const Case& c : cases)
    {
        ImageData im = MakeImage(c.format, c.w, c.l, c.d, c.array, c.mips, c.cube, ++seed);
        std::string path = Path(std::string("round") + std::to_string(seed) + ".dds");
        ASSERT_TRUE(SaveImageFile(path, im)) << c.what;
        ImageData back;
        ASSERT_TRUE(LoadImageFile(path, back)) << c.what;
        ExpectSameDescription(back, im);
        EXPECT_TRUE(back.texels == im.texels) << c.what;
        EXPECT_FALSE(fs::exists(path + ".part")) << c.what;
    }
}

TEST_F(ImageFileTest, DdsHeaderCarriesDxgiCodeAndCubeFlag)
{
    ImageData cube = MakeImage(RGBA_16_FLOAT, 4, 4, 1, 1, 1, true);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(WriteDdsToMemory(cube, bytes));
    ASSERT_EQ(bytes.size(), 148u + cube.texels.size());
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    EXPECT_EQ(std::memcmp(bytes.data(), "DDS ", 4), 0);
    EXPECT_EQ(u32(4), 124u);              // header size
    EXPECT_EQ(u32(12), 4u);               // height
    EXPECT_EQ(u32(16), 4u);               // width
    EXPECT_EQ(u32(20), 4u * 8u);          // pitch
    EXPECT_EQ(std::memcmp(bytes.data() + 84, "DX10", 4), 0);
    EXPECT_EQ(u32(112) & 0xFE00u, 0xFE00u); // cube map with all six faces
    EXPECT_EQ(u32(128), 10u);             // DXGI_FORMAT_R16G16B16A16_FLOAT
    EXPECT_EQ(u32(132), 3u);              // 2D
    EXPECT_EQ(u32(136), 4u);              // TEXTURECUBE
    EXPECT_EQ(u32(140), 1u);              // one cube

    ImageData vol = MakeImage(R_32_FLOAT, 2, 2, 3, 1, 1, false);
    ASSERT_TRUE(WriteDdsToMemory(vol, bytes));
    EXPECT_EQ(u32(24), 3u);   // depth
    EXPECT_EQ(u32(128), 41u); // DXGI_FORMAT_R32_FLOAT
    EXPECT_EQ(u32(132), 4u);  // 3D
}

TEST_F(ImageFileTest, DdsCubeFacesKeepTheirOrder)
{
    // Each face holds its own index in every texel, so a reordering would show.
    ImageData cube = MakeImage(R_32_FLOAT, 4, 4, 1, 1, 2, true);
    for (int face = 0; face < 6; ++face)
        for (int mip = 0; mip < 2; ++mip)
        {
            float* p = reinterpret_cast<float*>(cube.texels.data() + GetImageSubresourceOffset(cube, face, mip));
            for (size_t i = 0; i < GetImageMipByteSize(cube, mip) / 4; ++i)
                p[i] = float(face) + 0.5f * float(mip);
        }
    ASSERT_TRUE(SaveImageFile(Path("faces.DDS"), cube));
    ImageData back;
    ASSERT_TRUE(LoadImageFile(Path("faces.DDS"), back));
    ASSERT_TRUE(back.cubemap);
    ASSERT_EQ(GetImageLayerCount(back), 6);
    for (int face = 0; face < 6; ++face)
    {
        float v;
        std::memcpy(&v, back.texels.data() + GetImageSubresourceOffset(back, face, 1), 4);
        EXPECT_EQ(v, float(face) + 0.5f);
    }
}

TEST_F(ImageFileTest, DdsAliasedFormatsReadBackAsTheirCanonicalCode)
{
    const std::pair<PixelFormat, PixelFormat> cases[] = {
        {RGBA_16_FLOAT_ALT, RGBA_16_FLOAT},
        {RG_32_FLOAT_ALT, RG_32_FLOAT},
        {LUM_32_FLOAT, R_32_FLOAT},
    };
    for (auto [written, read] : cases)
    {
        ImageData im = MakeImage(written, 4, 4, 1, 1, 1, false);
        ASSERT_TRUE(SaveImageFile(Path("alias.dds"), im));
        ImageData back;
        ASSERT_TRUE(LoadImageFile(Path("alias.dds"), back));
        EXPECT_EQ(back.format, read);
        EXPECT_TRUE(back.texels == im.texels);
    }
    // Every format that has a DXGI code maps back to itself or to its canonical alias.
    for (int code = 1; code < 64; ++code)
    {
        if (!IsValidPixelFormat(code))
            continue;
        unsigned dxgi = GetDxgiFormat(PixelFormat(code));
        if (dxgi == 0)
            continue;
        PixelFormat back = GetPixelFormatFromDxgi(dxgi);
        EXPECT_EQ(GetByteSize(back), GetByteSize(PixelFormat(code))) << code;
    }
    EXPECT_EQ(GetDxgiFormat(RGB_16_FLOAT), 0u);
}

TEST_F(ImageFileTest, DdsReaderRejectsCorruptAndTruncatedFiles)
{
    ImageData im = MakeImage(RGBA_32_FLOAT, 8, 8, 1, 2, 3, false);
    std::vector<uint8_t> good;
    ASSERT_TRUE(WriteDdsToMemory(im, good));

    auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + at, &value, 4);
        return b;
    };
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(n)); };

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty", {}},
        {"magic only", cut(4)},
        {"half a header", cut(64)},
        {"no DX10 header", cut(128)},
        {"part of the DX10 header", cut(140)},
        {"headers only", cut(148)},
        {"one byte short", cut(good.size() - 1)},
        {"last layer missing", cut(good.size() - good.size() / 3)},
        {"wrong magic", patched(0, 0x12345678)},
        {"wrong header size", patched(4, 100)},
        {"wrong pixel-format size", patched(76, 0)},
        {"zero height", patched(12, 0)},
        {"zero width", patched(16, 0)},
        {"huge width", patched(16, 0xFFFFFFFFu)},
        {"huge height", patched(12, 0x80000000u)},
        {"mip count beyond the chain", patched(28, 5)},
        {"absurd mip count", patched(28, 0xFFFFFFFFu)},
        {"compressed format", patched(128, 71)},
        {"unknown format", patched(128, 0xFFFFFFFFu)},
        {"unknown dimension", patched(132, 9)},
        {"zero array size", patched(140, 0)},
        {"huge array size", patched(140, 0xFFFFFFFFu)},
        {"array larger than the file", patched(140, 60000)},
        {"volume claiming an array", [&] {
             std::vector<uint8_t> b = patched(132, 4);
             uint32_t depth = 2;
             std::memcpy(b.data() + 24, &depth, 4);
             return b;
         }()},
        {"cube on a non-square image", [&] {
             std::vector<uint8_t> b = patched(136, 4);
             uint32_t h = 4;
             std::memcpy(b.data() + 12, &h, 4);
             return b;
         }()},
    };
    for (const Case& c : cases)
    {
        ImageData out = Sentinel();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(ReadDdsFromMemory(c.bytes.data(), c.bytes.size(), out)) << c.what;
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("warning B0001: Cannot read DDS"), std::string::npos) << c.what << ": " << err;
        ExpectIsSentinel(out);

        // The same through the file reader.
        WriteBytes(Path("bad.dds"), c.bytes);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(LoadImageFile(Path("bad.dds"), out)) << c.what;
        err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("bad.dds"), std::string::npos) << c.what;
        ExpectIsSentinel(out);
    }
    ImageData out = Sentinel();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(ReadDdsFromMemory(nullptr, 1000, out));
    ::testing::internal::GetCapturedStderr();
    ExpectIsSentinel(out);

    // Trailing bytes after the texels are tolerated.
    std::vector<uint8_t> longer = good;
    longer.resize(longer.size() + 7, 0);
    ASSERT_TRUE(ReadDdsFromMemory(longer.data(), longer.size(), out));
    EXPECT_TRUE(out.texels == im.texels);
}

TEST_F(ImageFileTest, DdsWithoutTheDx10ExtensionIsRead)
{
    auto legacy = [](uint32_t pfFlags, uint32_t fourCC, uint32_t bits, uint32_t r, uint32_t g, uint32_t b,
                     uint32_t a, uint32_t caps2, const std::vector<uint8_t>& texels) {
        std::vector<uint8_t> bytes(128 + texels.size(), 0);
        std::copy(texels.begin(), texels.end(), bytes.begin() + 128);
        auto put = [&](size_t at, uint32_t v) { std::memcpy(bytes.data() + at, &v, 4); };
        std::memcpy(bytes.data(), "DDS ", 4);
        put(4, 124);
        put(8, 0x100F);
        put(12, 2); // height
        put(16, 2); // width
        put(76, 32);
        put(80, pfFlags);
        put(84, fourCC);
        put(88, bits);
        put(92, r);
        put(96, g);
        put(100, b);
        put(104, a);
        put(108, 0x1000);
        put(112, caps2);
        return bytes;
    };
    std::vector<uint8_t> texels16(16);
    for (size_t i = 0; i < texels16.size(); ++i)
        texels16[i] = uint8_t(i * 7);
    ImageData out;
    std::vector<uint8_t> rgba = legacy(0x41, 0, 32, 0xff, 0xff00, 0xff0000, 0xff000000, 0, texels16);
    ASSERT_TRUE(ReadDdsFromMemory(rgba.data(), rgba.size(), out));
    EXPECT_EQ(out.format, RGBA_8_UNORM);
    EXPECT_EQ(out.texels, texels16);
    std::vector<uint8_t> bgra = legacy(0x41, 0, 32, 0xff0000, 0xff00, 0xff, 0xff000000, 0, texels16);
    ASSERT_TRUE(ReadDdsFromMemory(bgra.data(), bgra.size(), out));
    EXPECT_EQ(out.format, BGRA_8_UNORM);

    std::vector<uint8_t> floats(2 * 2 * 16 * 6, 1);
    std::vector<uint8_t> cube = legacy(0x4, 116, 0, 0, 0, 0, 0, 0xFE00, floats);
    ASSERT_TRUE(ReadDdsFromMemory(cube.data(), cube.size(), out));
    EXPECT_EQ(out.format, RGBA_32_FLOAT);
    EXPECT_TRUE(out.cubemap);
    EXPECT_EQ(out.texels.size(), floats.size());

    // A cube map that lacks faces is not something we can describe.
    std::vector<uint8_t> partial = legacy(0x4, 116, 0, 0, 0, 0, 0, 0x0E00, floats);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(ReadDdsFromMemory(partial.data(), partial.size(), out));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("six faces"), std::string::npos);
    // Block-compressed data (FourCC "DXT1") is refused.
    std::vector<uint8_t> dxt = legacy(0x4, 0x31545844, 0, 0, 0, 0, 0, 0, texels16);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(ReadDdsFromMemory(dxt.data(), dxt.size(), out));
    ::testing::internal::GetCapturedStderr();
}

//------------------------------------------------------------------------------------------------------------
// PNG and HDR

TEST_F(ImageFileTest, PngRoundTripsEightBitTexelsExactly)
{
    ImageData im = MakeImage(RGBA_8_UNORM, 7, 5, 1, 1, 1, false, 99);
    ASSERT_TRUE(SaveImageFile(Path("exact.png"), im));
    std::vector<uint8_t> bytes = ReadBytes(Path("exact.png"));
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::memcmp(bytes.data(), "\x89PNG", 4), 0);
    ImageData back;
    ASSERT_TRUE(LoadImageFile(Path("exact.png"), back));
    ExpectSameDescription(back, im);
    EXPECT_TRUE(back.texels == im.texels);

    // BGRA memory is written in RGBA order.
    ImageData bgra = im;
    bgra.format = BGRA_8_UNORM;
    ASSERT_TRUE(SaveImageFile(Path("bgra.png"), bgra));
    ASSERT_TRUE(LoadImageFile(Path("bgra.png"), back));
    EXPECT_EQ(back.texels[0], im.texels[2]);
    EXPECT_EQ(back.texels[2], im.texels[0]);
    EXPECT_EQ(back.texels[3], im.texels[3]);
}

TEST_F(ImageFileTest, PngFromOtherFormatsClampsAndRounds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        PixelFormat format;
        std::vector<float> values; // one texel, in the format's channels
        std::vector<uint8_t> expected; // the RGBA8 read back
    };
    const Case cases[] = {
        {"float in range", RGBA_32_FLOAT, {0.0f, 0.5f, 1.0f, 0.25f}, {0, 128, 255, 64}},
        {"float out of range", RGBA_32_FLOAT, {-1.0f, 2.0f, inf, -inf}, {0, 255, 255, 0}},
        {"not a number", RGBA_32_FLOAT, {nan, 0.2f, 0.0f, 1.0f}, {0, 51, 0, 255}},
        {"half", RGBA_16_FLOAT, {0.5f, 1.5f, -0.5f, 1.0f}, {128, 255, 0, 255}},
        {"one float channel is grey", R_32_FLOAT, {0.2f}, {51, 51, 51, 255}},
        {"two channels, blue 0", RG_32_FLOAT, {1.0f, 0.6f}, {255, 153, 0, 255}},
        {"signed loses its negative half", RGBA_8_SNORM, {-1.0f, 0.0f, 0.5f, 1.0f}, {0, 0, 129, 255}},
    };
    for (const Case& c : cases)
    {
        ImageData im;
        im.width = im.length = 1;
        im.format = c.format;
        im.texels.resize(GetByteSize(c.format));
        for (size_t i = 0; i < c.values.size(); ++i)
        {
            if (c.format == RGBA_16_FLOAT)
            {
                uint16_t h = glm::packHalf1x16(c.values[i]);
                std::memcpy(im.texels.data() + 2 * i, &h, 2);
            }
            else if (c.format == RGBA_8_SNORM)
                im.texels[i] = uint8_t(int8_t(std::lround(c.values[i] * 127.0f)));
            else
                std::memcpy(im.texels.data() + 4 * i, &c.values[i], 4);
        }
        ASSERT_TRUE(SaveImageFile(Path("conv.png"), im)) << c.what;
        ImageData back;
        ASSERT_TRUE(LoadImageFile(Path("conv.png"), back)) << c.what;
        EXPECT_EQ(back.format, RGBA_8_UNORM);
        EXPECT_EQ(back.texels, c.expected) << c.what;
    }
}

TEST_F(ImageFileTest, PngOfACubeMapWritesFaceZeroAndSaysSo)
{
    ImageData cube = MakeImage(RGBA_8_UNORM, 4, 4, 1, 1, 3, true);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(SaveImageFile(Path("cube.png"), cube));
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("only layer 0, mip 0"), std::string::npos) << err;
    ImageData back;
    ASSERT_TRUE(LoadImageFile(Path("cube.png"), back));
    EXPECT_EQ(back.width, 4);
    EXPECT_FALSE(back.cubemap);
    EXPECT_TRUE(std::equal(back.texels.begin(), back.texels.end(), cube.texels.begin()));

    // Mips alone are dropped without a word: screenshots of mipped targets are ordinary.
    ImageData mipped = MakeImage(RGBA_8_UNORM, 4, 4, 1, 1, 3, false);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(SaveImageFile(Path("mipped.png"), mipped));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(ImageFileTest, HdrKeepsValuesAboveOne)
{
    ImageData im;
    im.width = 2;
    im.length = 1;
    im.format = RGBA_32_FLOAT;
    const float values[8] = {0.5f, 2.0f, 100.0f, 1.0f, 0.0f, 0.125f, 7.0f, 0.3f};
    im.texels.resize(sizeof(values));
    std::memcpy(im.texels.data(), values, sizeof(values));
    ASSERT_TRUE(SaveImageFile(Path("light.hdr"), im));
    ImageData back;
    ASSERT_TRUE(LoadImageFile(Path("light.hdr"), back));
    ASSERT_EQ(back.format, RGBA_32_FLOAT);
    ASSERT_EQ(back.texels.size(), sizeof(values));
    float got[8];
    std::memcpy(got, back.texels.data(), sizeof(got));
    for (int t = 0; t < 2; ++t)
    {
        float largest = std::max(values[4 * t], std::max(values[4 * t + 1], values[4 * t + 2]));
        for (int c = 0; c < 3; ++c) // RGBE keeps 8 bits of mantissa relative to the largest channel
            EXPECT_NEAR(got[4 * t + c], values[4 * t + c], largest / 128.0f) << t << "," << c;
        EXPECT_EQ(got[4 * t + 3], 1.0f); // alpha is not stored
    }
}

//------------------------------------------------------------------------------------------------------------
// Failures

TEST_F(ImageFileTest, FailedSavesLeaveTheOldFileAndSayWhy)
{
    ImageData good = MakeImage(RGBA_8_UNORM, 4, 4, 1, 1, 1, false);
    ASSERT_TRUE(SaveImageFile(Path("keep.dds"), good));
    std::vector<uint8_t> before = ReadBytes(Path("keep.dds"));

    struct Case
    {
        const char* what;
        std::string file;
        ImageData image;
        const char* message;
    };
    ImageData shortTexels = good;
    shortTexels.texels.resize(10);
    ImageData noFormat = good;
    noFormat.format = PIXEL_FORMAT_UNKNOWN;
    ImageData integer = MakeImage(RGBA_32_UINT, 4, 4, 1, 1, 1, false);
    ImageData noDxgi = MakeImage(RGB_16_FLOAT, 4, 4, 1, 1, 1, false);
    const Case cases[] = {
        {"too few texels", Path("keep.dds"), shortTexels, "texel bytes given"},
        {"unknown format", Path("keep.dds"), noFormat, "invalid image description"},
        {"no DXGI code", Path("keep.dds"), noDxgi, "no DXGI code"},
        {"integer texels as PNG", Path("keep.png"), integer, "has no PNG form"},
        {"unknown type", Path("keep.tiff"), good, "unknown image file type"},
        {"no extension", Path("keep"), good, "unknown image file type"},
        {"missing folder", Path("no/such/folder/keep.dds"), good, "Cannot create image file"},
    };
    for (const Case& c : cases)
    {
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(SaveImageFile(c.file, c.image)) << c.what;
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
    }
    EXPECT_EQ(ReadBytes(Path("keep.dds")), before);
    EXPECT_FALSE(fs::exists(Path("keep.png")));
    EXPECT_FALSE(fs::exists(Path("keep.dds.part")));
}

TEST_F(ImageFileTest, LoadingMissingOrGarbageFilesFailsCleanly)
{
    ImageData out = Sentinel();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadImageFile(Path("missing.png"), out));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Cannot open image file"), std::string::npos);
    ExpectIsSentinel(out);

    WriteBytes(Path("garbage.png"), std::vector<uint8_t>(100, 0x55));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadImageFile(Path("garbage.png"), out));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("garbage.png"), std::string::npos);
    ExpectIsSentinel(out);

    // A truncated PNG is refused too.
    ImageData im = MakeImage(RGBA_8_UNORM, 16, 16, 1, 1, 1, false);
    ASSERT_TRUE(SaveImageFile(Path("whole.png"), im));
    std::vector<uint8_t> bytes = ReadBytes(Path("whole.png"));
    bytes.resize(bytes.size() / 2);
    WriteBytes(Path("half.png"), bytes);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadImageFile(Path("half.png"), out));
    ::testing::internal::GetCapturedStderr();
    ExpectIsSentinel(out);

    // A DDS file is recognised by its content whatever its name says.
    ImageData dds = MakeImage(RGBA_16_FLOAT, 2, 2, 1, 1, 1, false);
    ASSERT_TRUE(SaveImageFile(Path("real.dds"), dds));
    fs::rename(Path("real.dds"), Path("named.png"));
    ASSERT_TRUE(LoadImageFile(Path("named.png"), out));
    EXPECT_EQ(out.format, RGBA_16_FLOAT);
    EXPECT_TRUE(out.texels == dds.texels);
}
