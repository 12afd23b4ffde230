// Texture files from outside: a file that cannot be read leaves the texture it was loaded into as it
// was, whatever is wrong with it.
#include "gltestfixture.h"
#include "platform/crossplatform/imagefile.h"
#include "tests/crossplatform/hostileimages.h"

#include <fstream>
#include <memory>
#include <vector>

using namespace orvel;
using namespace orvel::crossplatform;
using orvel::test::CaptureWarnings;

namespace
{
class TextureFileTest : public orvel::test::GLTest
{
};

// Truncates, so a file already at that path is replaced whole, and writes in binary so that no
// byte is changed as a line ending.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
} // namespace

TEST_F(TextureFileTest, AFileThatCannotBeReadLeavesTheTextureAsItWas)
{
    const std::string dir = TempFolder("files");
    std::unique_ptr<Texture> t(platform->CreateTexture("kept"));
    ASSERT_TRUE(t->EnsureTexture2DSizeAndFormat(platform, 3, 2, RGBA_16_FLOAT));
    platform->ClearTexture(Context(), t.get(), Float4{0.25f, 0.5f, 2.0f, 1.0f});
    // Six texels of four 16-bit channels, 8 bytes each, make 48 bytes. CopyToMemory counts in
    // texels, hence the 6 below.
    std::vector<uint8_t> before(3 * 2 * 8), after(before.size());
    ASSERT_TRUE(t->CopyToMemory(Context(), before.data(), 0, 6));

    std::vector<hostileimages::Case> cases = hostileimages::HostileCases();
    // Empty bytes mean that the loop writes no file, so the loader meets a path that does not
    // exist.
    cases.push_back({"a file that is not there", "missing.png", {}});
    // Files within the readers' bounds that the OpenGL here cannot hold.
    GLint max3D = 0, maxLayers = 0;
    glGetIntegerv(GL_MAX_3D_TEXTURE_SIZE, &max3D);
    glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &maxLayers);
    // Makes a whole DDS file in memory, one byte a texel, each set to 7. The dimensions and format
    // are filled in before GetImageByteSize, which works out the texel storage from them.
    auto dds = [](int w, int l, int d, int layers)
    {
        ImageData im;
        im.width = w;
        im.length = l;
        im.depth = d;
        im.arraySize = layers;
        im.format = R_8_UNORM;
        im.texels.assign(GetImageByteSize(im), 7);
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(WriteDdsToMemory(im, bytes));
        return bytes;
    };
    // Added only if the doubled size is still within the file reader's own bound; otherwise the
    // reader could refuse it first and OpenGL's limit would not be reached. With a limit of 2048
    // the volume is 4096 wide, and its depth of 2 makes it a volume.
    if (2 * max3D <= kMaxImageFileSide)
        cases.push_back({"a volume wider than OpenGL allows", "wide3d.dds", dds(2 * max3D, 1, 2, 1)});
    if (2 * maxLayers <= 65536)
        cases.push_back({"an array of more layers than OpenGL allows", "layers.dds", dds(1, 1, 1, 2 * maxLayers)});
    for (const hostileimages::Case& c : cases)
    {
        const std::string path = dir + "/" + c.file;
        if (!c.bytes.empty())
            WriteBytes(path, c.bytes);
        // One capture for each case, so the file name looked for below must come from this case's
        // own warning.
        CaptureWarnings w;
        EXPECT_FALSE(platform->LoadTextureFromFile(t.get(), path.c_str())) << c.what;
        EXPECT_NE(w.Text().find(c.file), std::string::npos) << c.what;
        ASSERT_TRUE(t->IsValid()) << c.what;
        EXPECT_EQ(t->GetWidth(), 3) << c.what;
        EXPECT_EQ(t->GetLength(), 2) << c.what;
        EXPECT_EQ(t->GetFormat(), RGBA_16_FLOAT) << c.what;
        // Asserted, not expected: after is reused from case to case, and a failed copy could leave
        // the previous case's matching bytes in it.
        ASSERT_TRUE(t->CopyToMemory(Context(), after.data(), 0, 6));
        EXPECT_EQ(after, before) << c.what;
    }

    // A good file still loads into it afterwards.
    const std::vector<uint8_t> png = hostileimages::SmallPng(4, 2);
    WriteBytes(dir + "/good.png", png);
    // Both size and format change, from 3 x 2 half floats to 4 x 2 bytes, so the load has to
    // replace the storage the failed loads left alone.
    ASSERT_TRUE(platform->LoadTextureFromFile(t.get(), (dir + "/good.png").c_str()));
    EXPECT_EQ(t->GetWidth(), 4);
    EXPECT_EQ(t->GetFormat(), RGBA_8_UNORM);
    std::vector<uint8_t> texels(4 * 2 * 4);
    ASSERT_TRUE(t->CopyToMemory(Context(), texels.data(), 0, 8));
    // The PNG's 32 bytes count up from 0, so texel 1 holds 4, 5, 6, 7; a swapped channel or row
    // would show at its index.
    for (size_t i = 0; i < texels.size(); ++i)
        EXPECT_EQ(texels[i], uint8_t(i)) << i;
}
