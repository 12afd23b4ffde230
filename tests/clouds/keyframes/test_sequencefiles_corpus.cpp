// The seed corpora of the sequence fuzz targets, run through both readers with the fuzz targets'
// own checks in the normal build, so that every seed (and every input a fuzzer once found and
// that was added to a corpus) stays a regression test.
#include "fixtures/sequencefixture.h"
#include "fuzz/sequencefuzz.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace sequencefixture;
namespace fs = std::filesystem;

namespace
{
const fs::path kCorpus = fs::path(ORVEL_SOURCE_ROOT) / "fuzz" / "corpus";

std::vector<fs::path> SeedsOf(const char* target)
{
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::directory_iterator(kCorpus / target))
        if (e.is_regular_file())
            files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

Bytes ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& p, const void* data, size_t size)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
}

class SequenceSeedCorpus : public ::testing::Test
{
protected:
    void SetUp() override { orvel::base::EnableDebugBreaks(false); }
};
} // namespace

TEST_F(SequenceSeedCorpus, EverySeedHoldsTheChecksOfBothReaders)
{
    std::vector<fs::path> seeds = SeedsOf("binarysequence");
    const size_t binarySeeds = seeds.size();
    const std::vector<fs::path> text = SeedsOf("textsequence");
    seeds.insert(seeds.end(), text.begin(), text.end());
    ASSERT_GE(binarySeeds, 4u);
    ASSERT_GE(seeds.size() - binarySeeds, 4u);
    int loadedBinary = 0;
    for (const fs::path& seed : seeds)
    {
        SCOPED_TRACE(seed.filename().string());
        const Bytes bytes = ReadFile(seed);
        CerrCapture quiet; // damaged seeds warn by design
        EXPECT_EQ(sequencefuzz::CheckBinary(bytes.data(), bytes.size()), "");
        EXPECT_EQ(sequencefuzz::CheckText(bytes.data(), bytes.size()), "");
        Environment env;
        loadedBinary += LoadBinary(env, bytes) ? 1 : 0;
    }
    EXPECT_GE(loadedBinary, 3) << "the corpus holds valid binary sequences, not only damaged ones";
}

// Writes the seed files (run by hand with ORVEL_SEED_OUT set to the corpus folder; the test is
// disabled so that the normal run only reads them).
TEST_F(SequenceSeedCorpus, DISABLED_Regenerate)
{
    const char* out = std::getenv("ORVEL_SEED_OUT");
    ASSERT_NE(out, nullptr) << "set ORVEL_SEED_OUT to the fuzz/corpus folder";
    const fs::path binary = fs::path(out) / "binarysequence";
    const fs::path text = fs::path(out) / "textsequence";
    fs::create_directories(binary);
    fs::create_directories(text);

    Environment rich;
    FillSequence(rich, 3);
    Environment plain;
    Environment stormsOnly;
    stormsOnly.cloudKeyframer->AddStorm(0.2f, 0.4f, vec2(1, 2), 3.0f);
    stormsOnly.cloud2DKeyframer->InsertKeyframe(0.5f)->SetMask(1, Mask{1, 1, 1, 1});

    const Bytes richBytes = SaveBinary(rich);
    auto write = [](const fs::path& p, const Bytes& b) { WriteFile(p, b.data(), b.size()); };
    auto writeText = [](const fs::path& p, const std::string& s) { WriteFile(p, s.data(), s.size()); };
    write(binary / "rich.seq", richBytes);
    write(binary / "new.seq", SaveBinary(plain));
    write(binary / "storms_only.seq", SaveBinary(stormsOnly));
    write(binary / "without_extension.seq", StripExtensions(richBytes));
    write(binary / "cut_short.seq", Bytes(richBytes.begin(), richBytes.begin() + std::ptrdiff_t(richBytes.size() / 2)));

    writeText(text / "rich.sq", SaveText(rich));
    writeText(text / "new.sq", SaveText(plain));
    writeText(text / "storms_only.sq", SaveText(stormsOnly));
    const Bytes partial = ReadFile(fs::path(ORVEL_TEST_SOURCE_DIR) / "fixtures" / "partial.sq");
    write(text / "partial.sq", partial);
    writeText(text / "wrong_kind.sq", R"({"cloudKeyframer": [1, 2], "cloud2DKeyframer": {"storms": [{}]}})");
}
