// Image files: texel memory written as DDS, PNG and HDR and read back by our own readers, and files
// from outside that must be refused.
#include "fuzz/imagefuzz.h"
#include "hostileimages.h"
#include "platform/base/runtimeerror.h"
#include "platform/crossplatform/imagefile.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>

#include "tests/base/filefaults.h"

#include <glm/gtc/packing.hpp>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include <chrono>
#include <csetjmp>
#include <cstdio>

#include <sys/wait.h>
#include <unistd.h>

using namespace orvel::crossplatform;
namespace fs = std::filesystem;

namespace
{
// Gives each test a scratch folder of its own, made before the body and removed after it. The
// tests share fixed file names such as keep.dds or whole.png only within one test, so nothing one
// test writes can be picked up by another.
class ImageFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // These tests provoke errors on purpose, so debug breaks are turned off before the body
        // runs.
        orvel::base::EnableDebugBreaks(false);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        // Test names may hold characters such as '/', which would turn the one folder into a
        // nested path. The cast matters because isalnum is undefined for a negative char.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        // The process id keeps two test processes running at the same time apart; the test name
        // keeps the tests inside one process apart.
        dir = fs::temp_directory_path() / ("orvel_imagefile_" + std::to_string(::getpid()) + "_" + name);
        // A run that was killed leaves its folder behind, and a later process may get the same id.
        // Clearing first makes checks such as "keep.png does not exist" start from an empty
        // folder.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    // GoogleTest calls this after a failed ASSERT too, so the folder goes away even when a body
    // returns early.
    void TearDown() override { fs::remove_all(dir); }
    std::string Path(const std::string& file) const { return (dir / file).string(); }

    fs::path dir;
};

// Builds an image whose texels are pseudo-random but repeatable: mt19937 gives the same sequence
// on every platform, so equal seeds give equal bytes. Float formats get arbitrary bit patterns
// this way, NaNs among them, which is why the exact round trips compare bytes and not float
// values.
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
    // The description has to be filled in before this call, because the size is computed from it.
    // An invalid description has size 0 and would leave the texels empty.
    im.texels.resize(GetImageByteSize(im));
    std::mt19937 rng(seed);
    for (auto& b : im.texels)
        b = uint8_t(rng());
    return im;
}

// A file that cannot be opened comes back as an empty vector, the same as an empty file. Callers
// that depend on the content check the size or compare with earlier bytes.
std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Truncates first, so that a shorter replacement, such as a cut file written over the whole one,
// keeps no tail of the older content. An empty vector makes an empty file.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Compares the fields that describe an image and leaves the texels to the caller, which compares
// them separately. The checks are non-fatal, so one run shows each field that differs.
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
    // 3 x 2 texels of 4 bytes are 24 bytes, so the sentinel is itself a consistent image and a
    // reader has no reason to treat it as empty.
    s.texels.assign(24, 0xAB);
    return s;
}

// Checks the fields that Sentinel() sets. A reader that filled in width or format before it found
// the error would be caught here, even if it returned false.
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
    // One layer takes 256 + 64 + 16 = 336 bytes, the number the totals and offsets below are built
    // from.
    ImageData im = MakeImage(RGBA_16_FLOAT, 8, 4, 1, 3, 3, false);
    // mips 8x4, 4x2, 2x1 at 8 bytes a texel.
    EXPECT_EQ(GetImageMipByteSize(im, 0), 256u);
    EXPECT_EQ(GetImageMipByteSize(im, 1), 64u);
    EXPECT_EQ(GetImageMipByteSize(im, 2), 16u);
    // Mip 3 does not exist in a chain of three; asking for it gives size 0 instead of an
    // extrapolated one.
    EXPECT_EQ(GetImageMipByteSize(im, 3), 0u);
    EXPECT_EQ(GetImageByteSize(im), 3u * 336u);
    EXPECT_EQ(GetImageSubresourceOffset(im, 0, 0), 0u);
    // Mip 2 of layer 0 comes after mips 0 and 1 of the same layer: 256 + 64 = 320.
    EXPECT_EQ(GetImageSubresourceOffset(im, 0, 2), 320u);
    // Whole layers are skipped before mips: two layers of 336 bytes, then mip 0 of layer 2, which
    // gives 928. Mip-major order would give another number.
    EXPECT_EQ(GetImageSubresourceOffset(im, 2, 1), 2u * 336u + 256u);

    // For a cube map the array size counts cubes, so two cubes make 2 * 6 = 12 layers, each 4 x 4
    // texels of 4 bytes.
    ImageData cube = MakeImage(R_32_FLOAT, 4, 4, 1, 2, 1, true);
    EXPECT_EQ(GetImageLayerCount(cube), 12);
    EXPECT_EQ(GetImageByteSize(cube), 12u * 64u);

    // A 3D texture's mips shrink in depth too: 4x4x4, 2x2x2, 1x1x1.
    ImageData vol = MakeImage(R_32_FLOAT, 4, 4, 4, 1, 3, false);
    EXPECT_EQ(GetImageByteSize(vol), (64u + 8u + 1u) * 4u);
}

// Runs through descriptions that break a rule and expects two answers for each: the validity check
// says no, and the byte size is 0, so code that allocates by that size asks for nothing.
TEST(ImageLayout, InvalidDescriptionsAreRecognised)
{
    struct Case
    {
        const char* what;
        int w, l, d, array, mips;
        bool cube;
        PixelFormat format;
    };
    // A 4x4 image has the mips 4x4, 2x2 and 1x1, so a count of 4 is one too many. The absurd size
    // is 2^40 texels of 16 bytes, or 2^44 bytes, which still fits in 64 bits: overflow detection
    // alone would not refuse it.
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
    // The counterpart to the refused count of 4: three mips are the longest chain a 4x4 image can
    // have, and they are accepted.
    ImageData ok = MakeImage(RGBA_8_UNORM, 4, 4, 1, 1, 3, false);
    EXPECT_TRUE(IsImageDescriptionValid(ok));
}

TEST(ImageLayout, FlipRowsReversesEverySliceAndIsItsOwnInverse)
{
    // Mip 0 has 12 bytes and mip 1 has 2, so a layer takes 14 bytes and the image 28. Numbering
    // the bytes 0 to 27 makes every texel distinct, so a moved one can be traced.
    ImageData im = MakeImage(R_8_UNORM, 3, 4, 1, 2, 2, false);
    for (size_t i = 0; i < im.texels.size(); ++i)
        im.texels[i] = uint8_t(i);
    ImageData flipped = im;
    ASSERT_TRUE(FlipImageRows(flipped));
    // Layer 1, mip 0 starts at 12 + 3 (mip 1 is 1x2); its last row (9..11 within the mip) comes first.
    size_t layer1 = GetImageSubresourceOffset(im, 1, 0);
    EXPECT_EQ(flipped.texels[layer1 + 0], im.texels[layer1 + 9]);
    // Byte 11 ends the last row and byte 2 ends the first, so this shows that rows trade places
    // while the texels inside a row keep their order.
    EXPECT_EQ(flipped.texels[layer1 + 11], im.texels[layer1 + 2]);
    // Mip 1 of layer 0 is 1x2: its two texels swap.
    size_t mip1 = GetImageSubresourceOffset(im, 0, 1);
    EXPECT_EQ(flipped.texels[mip1], im.texels[mip1 + 1]);
    // Flipping the flipped copy again must restore each byte, in both mips of both layers.
    ASSERT_TRUE(FlipImageRows(flipped));
    EXPECT_EQ(flipped.texels, im.texels);

    // With one byte missing, the texels no longer match the description, and the flip is refused
    // rather than run past the end.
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
    // The shapes cover the ways a subresource can shrink. In the 8x4x6 volume the depth halves
    // with the mips and stops at one: 6, 3, 1, 1. The 7x5 image rounds down to 3x2 and then 1x1.
    // The cube array of two holds 12 faces.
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
    // Incremented before use, so the twelve cases get seeds 11 to 22, each with its own texels and
    // its own file name. A load that returned an earlier case's file would show.
    uint32_t seed = 10;
    for (const Case& c : cases)
    {
        ImageData im = MakeImage(c.format, c.w, c.l, c.d, c.array, c.mips, c.cube, ++seed);
        std::string path = Path(std::string("round") + std::to_string(seed) + ".dds");
        ASSERT_TRUE(SaveImageFile(path, im)) << c.what;
        ImageData back;
        ASSERT_TRUE(LoadImageFile(path, back)) << c.what;
        ExpectSameDescription(back, im);
        // Compared inside EXPECT_TRUE, so a mismatch reports the case name instead of printing the
        // vectors.
        EXPECT_TRUE(back.texels == im.texels) << c.what;
        // A finished save must not leave a .part file beside its target.
        EXPECT_FALSE(fs::exists(path + ".part")) << c.what;
    }
}

// Checks the written header field by field at fixed offsets, without our reader. A mistake made
// alike in writer and reader would pass the round trips but not this test.
TEST_F(ImageFileTest, DdsHeaderCarriesDxgiCodeAndCubeFlag)
{
    ImageData cube = MakeImage(RGBA_16_FLOAT, 4, 4, 1, 1, 1, true);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(WriteDdsToMemory(cube, bytes));
    // 4 bytes of magic, 124 of header and 20 of DX10 extension make 148, after which the texels
    // follow directly.
    ASSERT_EQ(bytes.size(), 148u + cube.texels.size());
    // Captures the vector by reference, so the same lambda reads the second image after `bytes` is
    // rewritten below. The memcpy avoids an unaligned or aliased read; the little-endian file
    // fields are taken in host order.
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    EXPECT_EQ(std::memcmp(bytes.data(), "DDS ", 4), 0);
    EXPECT_EQ(u32(4), 124u);              // header size
    EXPECT_EQ(u32(12), 4u);               // height
    EXPECT_EQ(u32(16), 4u);               // width
    // The pitch is the byte length of one row of mip 0: 4 texels of 8 bytes, 32 in all.
    EXPECT_EQ(u32(20), 4u * 8u);          // pitch
    EXPECT_EQ(std::memcmp(bytes.data() + 84, "DX10", 4), 0);
    EXPECT_EQ(u32(112) & 0xFE00u, 0xFE00u); // cube map with all six faces
    EXPECT_EQ(u32(128), 10u);             // DXGI_FORMAT_R16G16B16A16_FLOAT
    EXPECT_EQ(u32(132), 3u);              // 2D
    EXPECT_EQ(u32(136), 4u);              // TEXTURECUBE
    // The array size field counts cubes and not faces, as ImageData does; a 6 here would describe
    // six cubes.
    EXPECT_EQ(u32(140), 1u);              // one cube

    ImageData vol = MakeImage(R_32_FLOAT, 2, 2, 3, 1, 1, false);
    // The writer has to replace what the vector held. Were the volume appended, the offsets below
    // would still read the cube's header.
    ASSERT_TRUE(WriteDdsToMemory(vol, bytes));
    EXPECT_EQ(u32(24), 3u);   // depth
    EXPECT_EQ(u32(128), 41u); // DXGI_FORMAT_R32_FLOAT
    EXPECT_EQ(u32(132), 4u);  // 3D
}

TEST_F(ImageFileTest, DdsCubeFacesKeepTheirOrder)
{
    // Each face holds its own index in every texel, so a reordering would show.
    ImageData cube = MakeImage(R_32_FLOAT, 4, 4, 1, 1, 2, true);
    // The value is the face index plus half the mip index, so face 3 has 3.0 in mip 0 and 3.5 in
    // mip 1. The twelve subresources all differ, and a swap of faces or of mips changes a value.
    for (int face = 0; face < 6; ++face)
        for (int mip = 0; mip < 2; ++mip)
        {
            float* p = reinterpret_cast<float*>(cube.texels.data() + GetImageSubresourceOffset(cube, face, mip));
            for (size_t i = 0; i < GetImageMipByteSize(cube, mip) / 4; ++i)
                p[i] = float(face) + 0.5f * float(mip);
        }
    // The upper-case extension is deliberate: saving and loading both have to recognise the type
    // regardless of case.
    ASSERT_TRUE(SaveImageFile(Path("faces.DDS"), cube));
    ImageData back;
    ASSERT_TRUE(LoadImageFile(Path("faces.DDS"), back));
    ASSERT_TRUE(back.cubemap);
    ASSERT_EQ(GetImageLayerCount(back), 6);
    for (int face = 0; face < 6; ++face)
    {
        // Reads the first texel of mip 1. To find it, the face stride and the size of mip 0 must
        // both be right, so this checks the offsets along with the order.
        float v;
        std::memcpy(&v, back.texels.data() + GetImageSubresourceOffset(back, face, 1), 4);
        EXPECT_EQ(v, float(face) + 0.5f);
    }
}

TEST_F(ImageFileTest, DdsAliasedFormatsReadBackAsTheirCanonicalCode)
{
    // The left format shares its DXGI code with the right one, and the file stores just that code.
    // Which of the two was written is lost, but the texel bytes are not converted.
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
        // The format codes have gaps, so the loop over numbers has to skip those that name no
        // format.
        if (!IsValidPixelFormat(code))
            continue;
        unsigned dxgi = GetDxgiFormat(PixelFormat(code));
        // 0 stands for "no DXGI equivalent"; such formats cannot be written as DDS and have no way
        // back to check.
        if (dxgi == 0)
            continue;
        PixelFormat back = GetPixelFormatFromDxgi(dxgi);
        // Sizes are compared because an alias returns as a different format. An equal texel size
        // is what keeps the texel memory readable under the canonical name.
        EXPECT_EQ(GetByteSize(back), GetByteSize(PixelFormat(code))) << code;
    }
    // DXGI has no format of three 16-bit channels, so this one must report 0. The test of failing
    // saves relies on it for its "no DXGI code" case.
    EXPECT_EQ(GetDxgiFormat(RGB_16_FLOAT), 0u);
}

TEST_F(ImageFileTest, DdsReaderRejectsCorruptAndTruncatedFiles)
{
    // One layer is (64 + 16 + 4) * 16 = 1344 bytes, so two layers and the 148 header bytes make a
    // file of 2836. Having layers as well as mips lets the patches below put the counts at odds
    // with the data.
    ImageData im = MakeImage(RGBA_32_FLOAT, 8, 8, 1, 2, 3, false);
    std::vector<uint8_t> good;
    ASSERT_TRUE(WriteDdsToMemory(im, good));

    // Changes one 32-bit field in a copy of the valid file, so a refusal can be traced to that
    // field and to nothing else.
    auto patched = [&](size_t at, uint32_t value) {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + at, &value, 4);
        return b;
    };
    // Keeps the first n bytes; n must not exceed the size of the valid file.
    auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(n)); };

    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // An 8x8 image has at most four mips (8, 4, 2, 1), so 5 is the smallest impossible count.
    // Taking a third off the file removes 945 bytes, which ends it inside the second layer. An
    // array of 60000 layers is a believable number, but it would need about 80 million texel bytes
    // that the file does not have.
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
             // The valid file already has an array size of 2. Turning it into a 3D image with
             // depth 2 makes a volume and an array at once, so two fields must change together to
             // reach this conflict.
             std::vector<uint8_t> b = patched(132, 4);
             uint32_t depth = 2;
             std::memcpy(b.data() + 24, &depth, 4);
             return b;
         }()},
        {"cube on a non-square image", [&] {
             // The cube flag is set and the height cut to 4 while the width stays 8. The flag
             // alone would leave a square image.
             std::vector<uint8_t> b = patched(136, 4);
             uint32_t h = 4;
             std::memcpy(b.data() + 12, &h, 4);
             return b;
         }()},
    };
    for (const Case& c : cases)
    {
        // A fresh sentinel per case, so that a change made by one case cannot be blamed on the
        // next.
        ImageData out = Sentinel();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(ReadDdsFromMemory(c.bytes.data(), c.bytes.size(), out)) << c.what;
        std::string err = ::testing::internal::GetCapturedStderr();
        // The text must carry the warning number as well as the reason, since output may be
        // searched for either.
        EXPECT_NE(err.find("warning B0001: Cannot read DDS"), std::string::npos) << c.what << ": " << err;
        ExpectIsSentinel(out);

        // The same through the file reader.
        WriteBytes(Path("bad.dds"), c.bytes);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(LoadImageFile(Path("bad.dds"), out)) << c.what;
        err = ::testing::internal::GetCapturedStderr();
        // The memory reader knows no name, so it is the file reader that must say which file was
        // refused.
        EXPECT_NE(err.find("bad.dds"), std::string::npos) << c.what;
        ExpectIsSentinel(out);
    }
    ImageData out = Sentinel();
    ::testing::internal::CaptureStderr();
    // A null pointer with a non-zero size must be turned away before the first byte is read.
    EXPECT_FALSE(ReadDdsFromMemory(nullptr, 1000, out));
    ::testing::internal::GetCapturedStderr();
    ExpectIsSentinel(out);

    // Trailing bytes after the texels are tolerated.
    std::vector<uint8_t> longer = good;
    longer.resize(longer.size() + 7, 0);
    // The same `out` that has survived the failures is now filled, which shows that a refused load
    // does not spoil the object for a later good one.
    ASSERT_TRUE(ReadDdsFromMemory(longer.data(), longer.size(), out));
    EXPECT_TRUE(out.texels == im.texels);
}

TEST_F(ImageFileTest, DdsWithoutTheDx10ExtensionIsRead)
{
    // Builds a DDS file in the older layout: 128 bytes of magic and header with the texels
    // directly behind, and a format given by flags, FourCC and channel masks instead of a DXGI
    // code.
    auto legacy = [](uint32_t pfFlags, uint32_t fourCC, uint32_t bits, uint32_t r, uint32_t g, uint32_t b,
                     uint32_t a, uint32_t caps2, const std::vector<uint8_t>& texels) {
        // Starts from zeros, so fields not put below stay 0. One of them is the mip count at
        // offset 28, which the reader has to take as a single mip, because the data holds no more
        // than that.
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
    // The masks are read as a little-endian 32-bit value: red in 0xff is the first byte in memory,
    // so this is RGBA. In the next case red is 0xff0000, the third byte, which makes the same 16
    // bytes BGRA.
    std::vector<uint8_t> rgba = legacy(0x41, 0, 32, 0xff, 0xff00, 0xff0000, 0xff000000, 0, texels16);
    ASSERT_TRUE(ReadDdsFromMemory(rgba.data(), rgba.size(), out));
    EXPECT_EQ(out.format, RGBA_8_UNORM);
    // The bytes are kept as they are; a difference in masks changes the format, not the texels.
    EXPECT_EQ(out.texels, texels16);
    std::vector<uint8_t> bgra = legacy(0x41, 0, 32, 0xff0000, 0xff00, 0xff, 0xff000000, 0, texels16);
    ASSERT_TRUE(ReadDdsFromMemory(bgra.data(), bgra.size(), out));
    EXPECT_EQ(out.format, BGRA_8_UNORM);

    // Four texels of 16 bytes for each of six faces: 384 bytes.
    std::vector<uint8_t> floats(2 * 2 * 16 * 6, 1);
    // The FourCC field holds the plain number 116 instead of four letters, and has to come out as
    // RGBA_32_FLOAT.
    std::vector<uint8_t> cube = legacy(0x4, 116, 0, 0, 0, 0, 0, 0xFE00, floats);
    ASSERT_TRUE(ReadDdsFromMemory(cube.data(), cube.size(), out));
    EXPECT_EQ(out.format, RGBA_32_FLOAT);
    EXPECT_TRUE(out.cubemap);
    EXPECT_EQ(out.texels.size(), floats.size());

    // A cube map that lacks faces is not something we can describe.
    std::vector<uint8_t> partial = legacy(0x4, 116, 0, 0, 0, 0, 0, 0x0E00, floats);
    ::testing::internal::CaptureStderr();
    // 0x0E00 has the cube flag but two of the six face bits. The texels for six faces are present,
    // so the refusal has to come from the bits and not from a lack of data.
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
    // Random bytes include partly transparent texels, so equality also shows that colour is not
    // multiplied by alpha on the way.
    ImageData im = MakeImage(RGBA_8_UNORM, 7, 5, 1, 1, 1, false, 99);
    ASSERT_TRUE(SaveImageFile(Path("exact.png"), im));
    std::vector<uint8_t> bytes = ReadBytes(Path("exact.png"));
    ASSERT_GE(bytes.size(), 8u);
    // The hex escape ends at 'P', which is no hex digit, so the literal is the byte 0x89 followed
    // by the three letters.
    EXPECT_EQ(std::memcmp(bytes.data(), "\x89PNG", 4), 0);
    ImageData back;
    ASSERT_TRUE(LoadImageFile(Path("exact.png"), back));
    ExpectSameDescription(back, im);
    EXPECT_TRUE(back.texels == im.texels);

    // BGRA memory is written in RGBA order.
    ImageData bgra = im;
    // The bytes stay the same and change meaning: byte 0 is now blue. The writer must swap bytes 0
    // and 2, which is what the checks below look for; green and alpha keep their places.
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
    // Values are clamped to 0..1 and scaled by 255 with rounding: 0.5 gives 127.5 and so 128, and
    // 0.25 gives 63.75 and so 64. NaN becomes 0. The signed 0.5 is first stored as 64 of 127,
    // about 0.504, which scales to 128.5 and rounds to 129, not 128.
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
        // Exactly one texel, so the number of values in a case must match the channels of its
        // format: one, two or four.
        im.texels.resize(GetByteSize(c.format));
        for (size_t i = 0; i < c.values.size(); ++i)
        {
            if (c.format == RGBA_16_FLOAT)
            {
                // The case table holds floats, so half-float channels are packed here and take 2
                // bytes each; the SNORM channels take one byte and the rest four.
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
    // The file holds less than the image did, and the caller still gets success, so the message is
    // the one sign that five faces and the lower mips were left out.
    EXPECT_NE(err.find("only layer 0, mip 0"), std::string::npos) << err;
    ImageData back;
    ASSERT_TRUE(LoadImageFile(Path("cube.png"), back));
    EXPECT_EQ(back.width, 4);
    EXPECT_FALSE(back.cubemap);
    // The loaded image has 64 bytes and the cube many more. Face 0, mip 0 lies at the start of
    // texel memory, so comparing that first stretch is enough.
    EXPECT_TRUE(std::equal(back.texels.begin(), back.texels.end(), cube.texels.begin()));

    // Mips alone are dropped without a word: screenshots of mipped targets are ordinary.
    ImageData mipped = MakeImage(RGBA_8_UNORM, 4, 4, 1, 1, 3, false);
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(SaveImageFile(Path("mipped.png"), mipped));
    // Compares with the empty string instead of searching for a word, so a warning of any kind
    // fails the test.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(ImageFileTest, HdrKeepsValuesAboveOne)
{
    // Two texels a row are stored flat; 24 are run-length coded (which runs of equal values use).
    for (int width : {2, 24})
    {
        ImageData im;
        im.width = width;
        im.length = 3;
        im.format = RGBA_32_FLOAT;
        std::vector<float> values(size_t(width) * 3 * 4);
        // Alpha is 0.3 throughout, so its loss is visible later. One texel in five is a grey of
        // 100, far above what an 8-bit format holds; the rest lie between 0 and 1, which mixes
        // bright and dark texels in one row.
        for (size_t i = 0; i < values.size(); ++i)
            values[i] = i % 4 == 3 ? 0.3f : (i / 4) % 5 == 0 ? 100.0f : float(i % 9) * 0.125f;
        im.texels.resize(values.size() * 4);
        std::memcpy(im.texels.data(), values.data(), im.texels.size());
        ASSERT_TRUE(SaveImageFile(Path("light.hdr"), im));
        ImageData back;
        ASSERT_TRUE(LoadImageFile(Path("light.hdr"), back));
        ASSERT_EQ(back.format, RGBA_32_FLOAT);
        ASSERT_EQ(back.texels.size(), im.texels.size());
        std::vector<float> got(values.size());
        std::memcpy(got.data(), back.texels.data(), back.texels.size());
        for (size_t t = 0; t < values.size() / 4; ++t)
        {
            // The three channels share the exponent of the largest, so the error allowed depends
            // on it: about 0.78 beside a 100, under 0.008 when the largest is 1. A fixed tolerance
            // would be too strict for one or too loose for the other.
            float largest = std::max(values[4 * t], std::max(values[4 * t + 1], values[4 * t + 2]));
            for (size_t c = 0; c < 3; ++c) // RGBE keeps 8 bits of mantissa relative to the largest channel
                EXPECT_NEAR(got[4 * t + c], values[4 * t + c], largest / 128.0f) << width << ": " << t << "," << c;
            // 0.3 was given, but the format has no place for alpha, so the reader fills in opaque.
            EXPECT_EQ(got[4 * t + 3], 1.0f); // alpha is not stored
        }
    }
}

//------------------------------------------------------------------------------------------------------------
// Failures

TEST_F(ImageFileTest, FailedSavesLeaveTheOldFileAndSayWhy)
{
    // The older file that the failing saves aim at. Its bytes are read before the loop and
    // compared once after it, so damage by any of the cases shows.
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
    // A valid description with the right number of texels: what refuses it is the PNG writer,
    // which has no form for integer texels.
    ImageData integer = MakeImage(RGBA_32_UINT, 4, 4, 1, 1, 1, false);
    ImageData noDxgi = MakeImage(RGB_16_FLOAT, 4, 4, 1, 1, 1, false);
    // The first three cases name the existing keep.dds, so they test that a refusal comes before
    // the old file is touched. keep.png does not exist beforehand and must not exist afterwards.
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

// Every image writer replaces an older file whole or not at all: cut half way (as on a full disk) or
// killed, the older file stays whole and nothing is left beside it.
TEST_F(ImageFileTest, SavesAreWholeOrNothing)
{
    // Small enough to be told from the new images by its width of 2. It is saved under all three
    // names, so the HDR writer has to accept 8-bit texels as well.
    const ImageData small = MakeImage(RGBA_8_UNORM, 2, 2, 1, 1, 1, false, 3);
    struct Case
    {
        const char* file;
        ImageData image;
    };
    const Case cases[] = {
        {"shot.png", MakeImage(RGBA_8_UNORM, 64, 64, 1, 1, 1, false, 5)},
        {"probe.hdr", MakeImage(RGBA_32_FLOAT, 32, 32, 1, 1, 1, false, 6)},
        {"cube.dds", MakeImage(RGBA_16_FLOAT, 16, 16, 1, 1, 1, true, 7)},
    };
    for (const Case& c : cases)
    {
        // The helper reports its failures from its own source file; the trace adds which image
        // file they concern.
        SCOPED_TRACE(c.file);
        const std::string path = Path(c.file);
        // The older file has to be there first, otherwise "stays whole" would have nothing to
        // check.
        ASSERT_TRUE(SaveImageFile(path, small));
        ::testing::internal::CaptureStderr();
        // The helper is given the save as a callable, so it can run it under conditions it sets up
        // itself. The capture spans the whole call and must contain the message of a failed save.
        orvel::filefaults::ExpectWholeOrNothing(path, 1024, [&] { return SaveImageFile(path, c.image); });
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Cannot write image file"), std::string::npos) << err;
        ImageData back;
        ASSERT_TRUE(LoadImageFile(path, back));
        // The older image is 2 texels wide, so this width shows that the new image is in place
        // once the helper has returned.
        EXPECT_EQ(back.width, c.image.width);
    }
}

// A folder, a FIFO or a device named like an image is refused at once; nothing blocks.
TEST_F(ImageFileTest, FoldersFifosAndDevicesAreRefusedWithoutBlocking)
{
    fs::create_directories(Path("folder.png"));
    // Opening a FIFO for reading normally waits until someone opens it for writing, and here
    // nobody does. A loader that simply opened the path would hang the test instead of failing it.
    ASSERT_EQ(mkfifo(Path("fifo.png").c_str(), 0600), 0);
    // /dev/zero is the opposite trap: it opens at once but has no end, so reading until the end of
    // file would not finish.
    for (const std::string& path : {Path("folder.png"), Path("fifo.png"), std::string("/dev/zero")})
    {
        ImageData out = Sentinel();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(LoadImageFile(path, out)) << path;
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("Cannot open image file"), std::string::npos) << path;
        ExpectIsSentinel(out);
    }
    EXPECT_FALSE(SaveImageFile(Path("fifo.png"), MakeImage(RGBA_8_UNORM, 2, 2, 1, 1, 1, false)));
    // Replacing the path with a finished file would have turned the FIFO into a regular file. The
    // refused save must leave it what it was.
    EXPECT_TRUE(fs::is_fifo(Path("fifo.png")));
}

TEST_F(ImageFileTest, LoadingMissingOrGarbageFilesFailsCleanly)
{
    ImageData out = Sentinel();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadImageFile(Path("missing.png"), out));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("Cannot open image file"), std::string::npos);
    ExpectIsSentinel(out);

    // A hundred equal bytes match no known signature, so the refusal has to come from looking at
    // the content.
    WriteBytes(Path("garbage.png"), std::vector<uint8_t>(100, 0x55));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadImageFile(Path("garbage.png"), out));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("garbage.png"), std::string::npos);
    ExpectIsSentinel(out);

    // A truncated PNG is refused too.
    ImageData im = MakeImage(RGBA_8_UNORM, 16, 16, 1, 1, 1, false);
    ASSERT_TRUE(SaveImageFile(Path("whole.png"), im));
    std::vector<uint8_t> bytes = ReadBytes(Path("whole.png"));
    // Half the file keeps the signature and the first chunk intact, so the reader gets past
    // recognition before the data runs out.
    bytes.resize(bytes.size() / 2);
    WriteBytes(Path("half.png"), bytes);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadImageFile(Path("half.png"), out));
    ::testing::internal::GetCapturedStderr();
    ExpectIsSentinel(out);

    // The type is the content's: a DDS file named .png is refused, and without an extension it loads.
    ImageData dds = MakeImage(RGBA_16_FLOAT, 2, 2, 1, 1, 1, false);
    ASSERT_TRUE(SaveImageFile(Path("real.dds"), dds));
    fs::copy_file(Path("real.dds"), Path("named.png"));
    // Without an extension there is no name to contradict, and the content decides. Loading is
    // more lenient here than saving, which refuses a name without an extension because it has
    // nothing else to choose a type by.
    fs::copy_file(Path("real.dds"), Path("nameless"));
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(LoadImageFile(Path("named.png"), out));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("its name says .png but it holds a dds file"),
              std::string::npos);
    ExpectIsSentinel(out);
    ASSERT_TRUE(LoadImageFile(Path("nameless"), out));
    EXPECT_EQ(out.format, RGBA_16_FLOAT);
    EXPECT_TRUE(out.texels == dds.texels);
}

//------------------------------------------------------------------------------------------------------------
// Files from outside

namespace
{
// Reads one number from the process status, where lines look like "VmRSS:    1234 kB". Returns -1
// when the key or the file itself is missing, which callers can tell from a real size.
long StatusKb(const char* key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    // Requiring the colon right after the key stops a key from matching a longer one that begins
    // the same way. stol skips the blanks before the number and stops at the unit.
    while (std::getline(f, line))
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return std::stol(line.substr(n + 1));
    return -1;
}

// What the child reports. The defaults describe the worst result, loaded, changed and not
// measured, so a child that crashes or sends nothing fails the checks. It travels through the pipe
// as raw bytes, so its members must stay plain values without pointers or strings.
struct ChildLoad
{
    bool loaded = true;
    bool untouched = false;
    double seconds = 0.0;
    long peakGrowthKb = -1; // the high-water mark of resident memory above the start, in KiB
};

// Loads the file in a child process, so that its peak memory is its own: the peak is reset at the
// start (where the system allows it) and read after the load.
ChildLoad LoadInChild(const std::string& path)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    // If the fork fails, nobody writes to the pipe: the read below gets no bytes and the defaults
    // are returned.
    const pid_t pid = fork();
    if (pid == 0)
    {
        close(pipeFds[0]);
        // Keeps the loader's messages out of the test output; the parent repeats the load later to
        // look at the text.
        std::freopen("/dev/null", "w", stderr);
        if (FILE* f = std::fopen("/proc/self/clear_refs", "w"))
        {
            std::fputs("5", f); // resets the peak resident size to the current one
            std::fclose(f);
        }
        ChildLoad r;
        // Measured after the reset and before the load, so the test program's own size is
        // subtracted from the peak.
        const long start = StatusKb("VmRSS");
        ImageData image = Sentinel();
        const auto t0 = std::chrono::steady_clock::now();
        r.loaded = LoadImageFile(path, image);
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // If the peak cannot be read, -1 minus the start is negative, which the caller's check for
        // at least 0 turns into a failure.
        r.peakGrowthKb = StatusKb("VmHWM") - start;
        // Compared by hand instead of with ExpectIsSentinel, because a failure recorded by
        // GoogleTest in the child would be lost to the parent.
        r.untouched = image.width == 3 && image.length == 2 && image.format == RGBA_8_UNORM &&
                      image.texels == std::vector<uint8_t>(24, 0xAB);
        ssize_t written = write(pipeFds[1], &r, sizeof r);
        // _exit skips the exit handlers and does not flush the stdio buffers copied by the fork,
        // so output the parent still has pending is not printed twice. It also keeps the child
        // from running the rest of the test.
        _exit(written == ssize_t(sizeof r) ? 0 : 1);
    }
    // The parent has to give up its write end before reading. Otherwise a child that died without
    // writing would leave the read waiting for data that cannot come.
    close(pipeFds[1]);
    ChildLoad r;
    const bool got = read(pipeFds[0], &r, sizeof r) == ssize_t(sizeof r);
    close(pipeFds[0]);
    int status = 0;
    // Collects the child after its report has been read, so that no zombie is left behind, and
    // fetches the exit status.
    waitpid(pid, &status, 0);
    // A report counts only with a clean exit: a crash after the write, or a short write, also
    // falls back to the defaults.
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return ChildLoad{};
    return r;
}
} // namespace

// Each file asks for far more than it holds, breaks off, lies about a length or a checksum, or is of
// a type that is not read. Each must fail, leave the image as it was and take little memory; the
// times are printed (they stay far below a second).
TEST_F(ImageFileTest, HostileFilesFailWithoutTakingWhatTheyAskFor)
{
    // 64 MiB allows for buffers and libraries, while a loader that allocated what a lying header
    // claims would go well past it.
    constexpr long kMemoryBoundKb = 64 * 1024;
    for (const hostileimages::Case& c : hostileimages::HostileCases())
    {
        WriteBytes(Path(c.file), c.bytes);
        // The child measures memory; the second load below, in this process, checks the message
        // and the sentinel through GoogleTest.
        const ChildLoad r = LoadInChild(Path(c.file));
        EXPECT_FALSE(r.loaded) << c.what;
        EXPECT_TRUE(r.untouched) << c.what;
        EXPECT_GE(r.peakGrowthKb, 0) << c.what << ": the child did not report";
        EXPECT_LT(r.peakGrowthKb, kMemoryBoundKb) << c.what;
        std::printf("  %-62s %7.4f s, peak +%ld KiB\n", c.what, r.seconds, r.peakGrowthKb);

        // In this process too, with the reason given.
        ImageData image = Sentinel();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(LoadImageFile(Path(c.file), image)) << c.what;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.file), std::string::npos) << c.what << ": " << err;
        ExpectIsSentinel(image);
    }
}

TEST_F(ImageFileTest, EveryTruncationOfAPngHdrAndDdsFileFails)
{
    ImageData rgba = MakeImage(RGBA_8_UNORM, 16, 9, 1, 1, 1, false, 5);
    ImageData light = MakeImage(RGBA_32_FLOAT, 19, 4, 1, 1, 1, false); // run-length coded rows
    float* f = reinterpret_cast<float*>(light.texels.data());
    // Overwrites the random bits with ordinary values between 0 and 44.5, so the HDR rows hold
    // real colours and not NaNs.
    for (size_t i = 0; i < light.texels.size() / 4; ++i)
        f[i] = float(i % 7) * 0.75f + (i % 3 == 0 ? 40.0f : 0.0f);
    // 19 x 4 and 4 x 19 are both 76 texels, so the same memory fits the new description and just
    // the row length changes, from one that is run-length coded to one that is not.
    ImageData narrow = light; // flat rows
    narrow.width = 4;
    narrow.length = 19;
    ImageData cube = MakeImage(RGBA_16_FLOAT, 4, 4, 1, 1, 2, true);
    struct Sample
    {
        const char* file;
        const ImageData* image;
        bool (*read)(const uint8_t*, size_t, ImageData&);
    };
    for (const Sample& sample : {Sample{"sample.png", &rgba, ReadPngFromMemory},
                                 Sample{"sample.hdr", &light, ReadHdrFromMemory},
                                 Sample{"narrow.hdr", &narrow, ReadHdrFromMemory},
                                 Sample{"sample.dds", &cube, ReadDdsFromMemory}})
    {
        ASSERT_TRUE(SaveImageFile(Path(sample.file), *sample.image)) << sample.file;
        // Kept in memory, because the file of this name is overwritten with cut versions further
        // down.
        const std::vector<uint8_t> whole = ReadBytes(Path(sample.file));
        ImageData back;
        // The whole file must load first; otherwise a reader that refused everything would pass
        // the loops below.
        ASSERT_TRUE(sample.read(whole.data(), whole.size(), back)) << sample.file;
        int loaded = 0;
        ::testing::internal::CaptureStderr();
        for (size_t n = 0; n < whole.size(); ++n)
        {
            // A vector of exactly n bytes, so reading past the cut leaves the allocation, where a
            // memory checker can see it, instead of finding the rest of the valid file.
            const std::vector<uint8_t> cut(whole.begin(), whole.begin() + std::ptrdiff_t(n));
            ImageData out = Sentinel();
            loaded += sample.read(cut.data(), cut.size(), out) ? 1 : 0;
            // The width alone is looked at here, as this runs for each length of the file. The
            // break stops a flood of equal failures but stays inside the function, so the stderr
            // capture is still closed below.
            if (out.width != 3)
            {
                ADD_FAILURE() << sample.file << " cut to " << n << " bytes changed the image";
                break;
            }
        }
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded, 0) << sample.file << ": " << loaded << " of " << whole.size() << " cut lengths loaded";
        // The file reader too, at the cuts that matter most: no data, half and one byte short.
        for (size_t n : {size_t(0), whole.size() / 2, whole.size() - 1})
        {
            WriteBytes(Path(sample.file), std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(n)));
            ImageData out = Sentinel();
            ::testing::internal::CaptureStderr();
            EXPECT_FALSE(LoadImageFile(Path(sample.file), out)) << sample.file << " cut to " << n;
            ::testing::internal::GetCapturedStderr();
            ExpectIsSentinel(out);
        }
    }
}

// Every byte of a PNG file after its signature is covered by a chunk checksum or a chunk length.
TEST_F(ImageFileTest, EveryChangedByteOfAPngFileFails)
{
    ImageData im = MakeImage(RGBA_8_UNORM, 6, 5, 1, 1, 1, false, 3);
    ASSERT_TRUE(SaveImageFile(Path("whole.png"), im));
    const std::vector<uint8_t> whole = ReadBytes(Path("whole.png"));
    int loaded = 0;
    ::testing::internal::CaptureStderr();
    for (size_t i = 0; i < whole.size(); ++i)
    {
        std::vector<uint8_t> changed = whole;
        // Flips one bit, so the byte is sure to differ from the original. The loop starts at 0 and
        // so covers the signature as well.
        changed[i] ^= 0x10;
        ImageData out = Sentinel();
        const bool ok = ReadPngFromMemory(changed.data(), changed.size(), out);
        loaded += ok ? 1 : 0;
        EXPECT_FALSE(ok) << "byte " << i;
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded, 0);
}

namespace
{
// Collects the bytes that libpng's writer hands out. It is passed to libpng as the I/O pointer and
// must outlive the write.
struct PngBuffer
{
    std::vector<uint8_t> bytes;
};

// libpng calls this many times for one file, with pieces of varying length, so it has to append.
void AppendPng(png_structp png, png_bytep data, size_t n)
{
    auto* b = static_cast<PngBuffer*>(png_get_io_ptr(png));
    b->bytes.insert(b->bytes.end(), data, data + n);
}

// Writes a PNG with libpng's writer: `rows` holds the packed rows as the format stores them
// (16-bit samples big-endian), one after the other.
bool WritePngWithLibpng(PngBuffer& out, uint32_t w, uint32_t h, int depth, int colourType, bool interlace,
                        const uint8_t* rows, const png_color* palette, int paletteSize, const png_byte* alphas,
                        int alphaCount, const png_color_16* transparentGrey)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, so this has to stand before the calls that may
    // fail. The jump skips destructors, which is why nothing that owns memory is created in this
    // function after it; the two structs are freed by hand on both ways out.
    if (setjmp(png_jmpbuf(png)))
    {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, AppendPng, nullptr);
    png_set_IHDR(png, info, w, h, depth, colourType, interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette)
        png_set_PLTE(png, info, palette, paletteSize);
    // One chunk, two uses: a list of alphas for palette entries, or a single grey value that
    // counts as transparent. It must be set before png_write_info, which writes the chunks that
    // precede the image data.
    if (alphas || transparentGrey)
        png_set_tRNS(png, info, alphas, alphaCount, transparentGrey);
    png_write_info(png, info);
    // The packed row length with the last byte padded: five 1-bit samples take 1 byte, five 4-bit
    // ones take 3. `rows` must be laid out with this same stride.
    const size_t rowBytes = png_get_rowbytes(png, info);
    // Seven passes for an interlaced file and one for a plain one. In each pass all full rows are
    // offered again, and libpng takes the pixels that belong to that pass.
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (uint32_t y = 0; y < h; ++y)
            png_write_row(png, rows + y * rowBytes);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}
} // namespace

// Every colour type and depth comes out as RGBA: grey replicated, palettes looked up, transparency
// turned into alpha, 16-bit samples in little-endian order; interlaced files read as plain ones.
TEST_F(ImageFileTest, PngOfEveryColourTypeReadsAsRgba)
{
    // An odd width makes the 1-bit and 4-bit rows end in the middle of a byte, so the padding is
    // tested too.
    constexpr uint32_t w = 5, h = 3;
    const png_color palette[3] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
    const png_byte paletteAlpha[2] = {0, 128}; // entry 2 has none: opaque
    png_color_16 transparent{};
    // 300 is 0x012C and needs both bytes, so a comparison of one byte alone would not identify the
    // transparent value properly.
    transparent.gray = 300;
    struct Case
    {
        const char* what;
        int depth, colourType;
        bool interlace;
        std::vector<uint8_t> rows;          // packed as stored
        std::vector<uint16_t> expected;     // RGBA of every texel (8-bit cases in the low byte)
    };
    std::vector<Case> cases;
    {
        Case c{"8-bit grey", 8, PNG_COLOR_TYPE_GRAY, false, {}, {}};
        for (uint32_t i = 0; i < w * h; ++i)
        {
            c.rows.push_back(uint8_t(17 * i));
            c.expected.insert(c.expected.end(), {uint16_t(17 * i), uint16_t(17 * i), uint16_t(17 * i), 255});
        }
        cases.push_back(c);
    }
    {
        // Rows of 5 one-bit samples, padded to a byte: 10110, 01001, 11111.
        Case c{"1-bit grey", 1, PNG_COLOR_TYPE_GRAY, false, {0xB0, 0x48, 0xF8}, {}};
        // The samples fill the byte from the top: 10110 and three padding zeros give 10110000, or
        // 0xB0. The padding must not show up as texels of the next row.
        for (int bit : {1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1})
        {
            // A set bit is the brightest value a 1-bit sample has, so it is scaled to 255 and not
            // copied as 1.
            const uint16_t v = bit ? 255 : 0;
            c.expected.insert(c.expected.end(), {v, v, v, 255});
        }
        cases.push_back(c);
    }
    {
        Case c{"grey and alpha", 8, PNG_COLOR_TYPE_GRAY_ALPHA, false, {}, {}};
        for (uint32_t i = 0; i < w * h; ++i)
        {
            c.rows.insert(c.rows.end(), {uint8_t(9 * i), uint8_t(250 - i)});
            c.expected.insert(c.expected.end(), {uint16_t(9 * i), uint16_t(9 * i), uint16_t(9 * i), uint16_t(250 - i)});
        }
        cases.push_back(c);
    }
    {
        Case c{"8-bit RGB", 8, PNG_COLOR_TYPE_RGB, false, {}, {}};
        for (uint32_t i = 0; i < w * h; ++i)
        {
            c.rows.insert(c.rows.end(), {uint8_t(i), uint8_t(100 + i), uint8_t(200 + i)});
            c.expected.insert(c.expected.end(), {uint16_t(i), uint16_t(100 + i), uint16_t(200 + i), 255});
        }
        cases.push_back(c);
    }
    {
        // Two 4-bit indices a byte; each row of 5 is padded to 3 bytes.
        Case c{"4-bit palette with transparency", 4, PNG_COLOR_TYPE_PALETTE, false, {}, {}};
        for (uint32_t y = 0; y < h; ++y)
        {
            uint8_t packed[3] = {};
            for (uint32_t x = 0; x < w; ++x)
            {
                const uint32_t index = (x + y) % 3;
                // The left pixel of a pair goes into the high four bits. Row 0 has the indices 0,
                // 1, 2, 0, 1 and packs to 0x01, 0x20, 0x10, where the last four bits are padding.
                packed[x / 2] |= uint8_t(index << (x % 2 ? 0 : 4));
                const png_color& p = palette[index];
                c.expected.insert(c.expected.end(), {p.red, p.green, p.blue, uint16_t(index < 2 ? paletteAlpha[index] : 255)});
            }
            c.rows.insert(c.rows.end(), packed, packed + 3);
        }
        cases.push_back(c);
    }
    {
        Case c{"16-bit RGB", 16, PNG_COLOR_TYPE_RGB, false, {}, {}};
        for (uint32_t i = 0; i < w * h; ++i)
        {
            // PNG stores the high byte first, so 0x1234 is pushed as 0x12, 0x34. The constant
            // third channel would read as 0x3412 if the reader did not swap.
            for (uint16_t v : {uint16_t(1000 * i + 1), uint16_t(65535 - i), uint16_t(0x1234)})
                c.rows.insert(c.rows.end(), {uint8_t(v >> 8), uint8_t(v)});
            c.expected.insert(c.expected.end(), {uint16_t(1000 * i + 1), uint16_t(65535 - i), 0x1234, 65535});
        }
        cases.push_back(c);
    }
    {
        Case c{"16-bit grey with a transparent value", 16, PNG_COLOR_TYPE_GRAY, false, {}, {}};
        for (uint32_t i = 0; i < w * h; ++i)
        {
            // Texels 0, 4, 8 and 12 hold the transparent value. The products are cut to 16 bits,
            // so 5000 * 14 = 70000 becomes 4464; none of them happens to be 300, and the expected
            // values use the same `v`.
            const uint16_t v = i % 4 == 0 ? 300 : uint16_t(5000 * i);
            c.rows.insert(c.rows.end(), {uint8_t(v >> 8), uint8_t(v)});
            c.expected.insert(c.expected.end(), {v, v, v, uint16_t(v == 300 ? 0 : 65535)});
        }
        cases.push_back(c);
    }
    {
        Case c{"interlaced RGBA", 8, PNG_COLOR_TYPE_RGB_ALPHA, true, {}, {}};
        for (uint32_t i = 0; i < w * h; ++i)
        {
            c.rows.insert(c.rows.end(), {uint8_t(3 * i), uint8_t(5 * i), uint8_t(7 * i), uint8_t(11 * i)});
            c.expected.insert(c.expected.end(),
                              {uint16_t(3 * i), uint16_t(5 * i), uint16_t(7 * i), uint16_t(uint8_t(11 * i))});
        }
        cases.push_back(c);
    }
    for (const Case& c : cases)
    {
        PngBuffer file;
        const bool isPalette = c.colourType == PNG_COLOR_TYPE_PALETTE;
        // Just the 16-bit grey case uses the transparent value; the other grey cases must come out
        // opaque.
        const bool greyKey = c.colourType == PNG_COLOR_TYPE_GRAY && c.depth == 16;
        ASSERT_TRUE(WritePngWithLibpng(file, w, h, c.depth, c.colourType, c.interlace, c.rows.data(),
                                       isPalette ? palette : nullptr, 3, isPalette ? paletteAlpha : nullptr,
                                       isPalette ? 2 : 0, greyKey ? &transparent : nullptr))
            << c.what;
        ImageData out;
        ASSERT_TRUE(ReadPngFromMemory(file.bytes.data(), file.bytes.size(), out)) << c.what;
        EXPECT_EQ(out.width, int(w));
        EXPECT_EQ(out.length, int(h));
        EXPECT_EQ(out.format, c.depth == 16 ? RGBA_16_UNORM : RGBA_8_UNORM) << c.what;
        // 8-bit results are widened, so that both depths can be compared with one kind of expected
        // list.
        std::vector<uint16_t> got(w * h * 4);
        for (size_t i = 0; i < got.size(); ++i)
        {
            if (c.depth == 16)
                std::memcpy(&got[i], out.texels.data() + 2 * i, 2);
            else
                got[i] = out.texels[i];
        }
        EXPECT_EQ(got, c.expected) << c.what;
    }

    // An empty first data chunk (legal, and once a null-pointer copy) reads like the plain file.
    ImageData plain, split;
    const auto a = hostileimages::SmallPng(7, 3), b = hostileimages::SmallPng(7, 3, true);
    ASSERT_TRUE(ReadPngFromMemory(a.data(), a.size(), plain));
    ASSERT_TRUE(ReadPngFromMemory(b.data(), b.size(), split));
    EXPECT_EQ(plain.texels, split.texels);
    // With 7 texels of 4 bytes to a row, byte 29 is the green of the first texel in row 1. It must
    // hold 29, which shows that the second row follows the first without a gap; equality of the
    // two images alone would not.
    EXPECT_EQ(plain.texels[4 * 7 + 1], uint8_t(4 * 7 + 1));
}

TEST_F(ImageFileTest, HdrHeadersThatAreNotReadAreRefused)
{
    using hostileimages::HdrHeader;
    auto withRow = [](std::vector<uint8_t> b)
    {
        // One flat RGBE texel: 128/256 * 2^(129 - 128) = 1.0 in each channel. With it behind the
        // header, the refused cases do not fail for want of data.
        b.insert(b.end(), {128, 128, 128, 129});
        return b;
    };
    const std::vector<uint8_t> good = withRow(HdrHeader("-Y 1 +X 1"));
    ImageData out;
    ASSERT_TRUE(ReadHdrFromMemory(good.data(), good.size(), out));
    EXPECT_EQ(reinterpret_cast<const float*>(out.texels.data())[0], 1.0f);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* message;
    };
    std::string xyze = "#?RADIANCE\nFORMAT=32-bit_rle_xyze\n\n-Y 1 +X 1\n";
    // 70000 characters without a line break: the reader has to give up at a limit instead of
    // searching on for the end of the header.
    std::string endless = "#?RADIANCE\n" + std::string(70000, 'x');
    // The expected texts differ by cause, so a header refused for the wrong reason fails as well.
    // The size line is accepted only in the form of the good file, with rows from the top, columns
    // from the left, sizes above zero and nothing after it.
    const Case cases[] = {
        {"flipped rows", withRow(HdrHeader("+Y 1 +X 1")), "size line"},
        {"columns first", withRow(HdrHeader("+X 1 -Y 1")), "size line"},
        {"zero rows", withRow(HdrHeader("-Y 0 +X 1")), "size line"},
        {"trailing text", withRow(HdrHeader("-Y 1 +X 1 extra")), "size line"},
        {"XYZ colours", withRow(std::vector<uint8_t>(xyze.begin(), xyze.end())), "unsupported pixel format"},
        {"a header without end", std::vector<uint8_t>(endless.begin(), endless.end()), "too long"},
        {"no size line", std::vector<uint8_t>{'#', '?', 'R', 'G', 'B', 'E', '\n', '\n'}, "size line is missing"},
    };
    for (const Case& c : cases)
    {
        ImageData image = Sentinel();
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(ReadHdrFromMemory(c.bytes.data(), c.bytes.size(), image)) << c.what;
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find(c.message), std::string::npos) << c.what << ": " << err;
        ExpectIsSentinel(image);
    }
}

//------------------------------------------------------------------------------------------------------------
// The seed corpora of the image fuzz targets, run with the targets' own checks, so that every seed
// (and every input a fuzzer once found and that was added to a corpus) stays a regression test.

namespace
{
const fs::path kImageCorpus = fs::path(ORVEL_SOURCE_ROOT) / "fuzz" / "corpus";

// Lists the regular files directly inside the target's corpus folder; subfolders are passed over.
std::vector<fs::path> ImageSeedsOf(const char* target)
{
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::directory_iterator(kImageCorpus / target))
        if (e.is_regular_file())
            files.push_back(e.path());
    // A directory is listed in no particular order, so sorting keeps the order of the checks the
    // same from run to run.
    std::sort(files.begin(), files.end());
    return files;
}
} // namespace

TEST_F(ImageFileTest, EverySeedHoldsTheChecksOfItsReader)
{
    struct Target
    {
        const char* name;
        // Returns an empty string when the checks hold, and otherwise a text that appears in the
        // test failure.
        std::string (*check)(const uint8_t*, size_t);
        bool (*read)(const uint8_t*, size_t, ImageData&);
    };
    for (const Target& t : {Target{"dds", imagefuzz::CheckDds, ReadDdsFromMemory},
                            Target{"png", imagefuzz::CheckPng, ReadPngFromMemory},
                            Target{"hdr", imagefuzz::CheckHdr, ReadHdrFromMemory}})
    {
        int readable = 0;
        const std::vector<fs::path> seeds = ImageSeedsOf(t.name);
        // An empty or misplaced corpus folder would make the loop below pass without checking
        // anything.
        ASSERT_GE(seeds.size(), 3u) << t.name;
        for (const fs::path& seed : seeds)
        {
            const std::vector<uint8_t> bytes = ReadBytes(seed.string());
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(t.check(bytes.data(), bytes.size()), "") << seed.filename();
            ImageData image;
            // A seed may be unreadable as long as its checks hold, since damaged files belong in a
            // corpus too. The readable ones are counted, so that they cannot all be lost
            // unnoticed.
            readable += t.read(bytes.data(), bytes.size(), image) ? 1 : 0;
            ::testing::internal::GetCapturedStderr();
        }
        EXPECT_GE(readable, 3) << t.name << ": the corpus holds readable files, not only damaged ones";
    }
}

// Writes the PNG and HDR seed files with our writers (run by hand with ORVEL_SEED_OUT set to the
// corpus folder; the test is disabled so that the normal run only reads them).
TEST_F(ImageFileTest, DISABLED_RegenerateImageSeeds)
{
    const char* out = std::getenv("ORVEL_SEED_OUT");
    // Fatal, because the paths below are built from this pointer and it must not be null.
    ASSERT_NE(out, nullptr) << "set ORVEL_SEED_OUT to the fuzz/corpus folder";
    const fs::path png = fs::path(out) / "png";
    const fs::path hdr = fs::path(out) / "hdr";
    fs::create_directories(png);
    fs::create_directories(hdr);
    // A failed ASSERT in here returns from the lambda, not from the test, so the failure is
    // recorded and the remaining seeds are still written.
    auto save = [](const fs::path& p, const ImageData& im) { ASSERT_TRUE(SaveImageFile(p.string(), im)) << p; };

    save(png / "rgba.png", MakeImage(RGBA_8_UNORM, 16, 16, 1, 1, 1, false, 7));
    save(png / "grey.png", MakeImage(R_8_UNORM, 9, 4, 1, 1, 1, false, 8));
    ImageData rgb = MakeImage(RGB_32_FLOAT, 5, 7, 1, 1, 1, false);
    float* f = reinterpret_cast<float*>(rgb.texels.data());
    // Steps of 0.1 from 0 to 1 stay within the range PNG can hold, so no channel is clamped.
    for (size_t i = 0; i < rgb.texels.size() / 4; ++i)
        f[i] = float(i % 11) / 10.0f;
    save(png / "rgb.png", rgb);
    // The colour types and layouts our image writer does not make, written with libpng's writer.
    {
        const png_color palette[3] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
        const png_byte alphas[2] = {0, 128};
        // Three bytes a row, two indices a byte and the last half byte unused: the first row reads
        // 0, 1, 2, 0, 1. The indices must stay below the three palette entries.
        const uint8_t indices[3 * 3] = {0x01, 0x20, 0x10, 0x12, 0x00, 0x20, 0x20, 0x10, 0x00};
        PngBuffer b;
        ASSERT_TRUE(WritePngWithLibpng(b, 5, 3, 4, PNG_COLOR_TYPE_PALETTE, false, indices, palette, 3, alphas, 2, nullptr));
        WriteBytes((png / "palette.png").string(), b.bytes);
    }
    {
        // 6 x 4 texels of four 16-bit channels, 8 bytes each.
        std::vector<uint8_t> rows(6 * 4 * 8);
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = uint8_t(i * 37);
        PngBuffer b;
        ASSERT_TRUE(WritePngWithLibpng(b, 6, 4, 16, PNG_COLOR_TYPE_RGB_ALPHA, true, rows.data(), nullptr, 0, nullptr, 0, nullptr));
        WriteBytes((png / "interlaced16.png").string(), b.bytes);
    }
    {
        // The top three bits of each byte are the row: 101, 010, 111.
        const uint8_t rows[3] = {0xA0, 0x40, 0xE0};
        PngBuffer b;
        ASSERT_TRUE(WritePngWithLibpng(b, 3, 3, 1, PNG_COLOR_TYPE_GRAY, false, rows, nullptr, 0, nullptr, 0, nullptr));
        WriteBytes((png / "onebit.png").string(), b.bytes);
    }

    ImageData light = MakeImage(RGBA_32_FLOAT, 24, 3, 1, 1, 1, false);
    float* l = reinterpret_cast<float*>(light.texels.data());
    // One texel in five is 100 in all channels and the others vary. At a width of 24 the rows are
    // run-length coded.
    for (size_t i = 0; i < light.texels.size() / 4; ++i)
        l[i] = (i / 4) % 5 == 0 ? 100.0f : float(i % 9) * 0.125f;
    save(hdr / "runs.hdr", light);
    // 24 x 3 and 4 x 18 are both 72 texels, so the memory can be kept; rows of 4 are too short for
    // run-length coding and are stored flat.
    ImageData narrow = light;
    narrow.width = 4;
    narrow.length = 18;
    save(hdr / "flat.hdr", narrow);
    ImageData one = MakeImage(RGBA_32_FLOAT, 1, 1, 1, 1, 1, false);
    // Channels far apart in one texel. With the exponent that 3000 needs, one step is 4096 / 256 =
    // 16, so the shared exponent leaves nothing of 0.5 and 2.
    const float values[4] = {0.5f, 2.0f, 3000.0f, 1.0f};
    std::memcpy(one.texels.data(), values, sizeof values);
    save(hdr / "one.hdr", one);
}
