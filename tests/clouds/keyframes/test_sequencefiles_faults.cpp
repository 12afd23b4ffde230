// Sequence files written to disk under real failures: a write cut by a file-size limit (as a full disk)
// and a writer killed half way leave the old file whole and nothing beside it; the saved file then loads
// back as the sequence that was saved.
#include "fixtures/sequencefixture.h"
#include "tests/base/filefaults.h"

#include <gtest/gtest.h>

using namespace sequencefixture;
namespace fs = std::filesystem;

namespace
{
class SequenceFileFaults : public ::testing::Test
{
protected:
    void SetUp() override
    {
        orvel::base::EnableDebugBreaks(false);
        dir = fs::temp_directory_path() / ("orvel_sequencefaults_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};
} // namespace

TEST_F(SequenceFileFaults, BinarySaveIsWholeOrNothing)
{
    Environment small;
    FillSequence(small, 1);
    Environment rich;
    FillSequence(rich, 6);
    const fs::path path = dir / "weather.seq";
    {
        orvel::sky::FileOutput out(path.c_str());
        small.Save(out);
        ASSERT_TRUE(out.Close());
    }
    const Bytes richBytes = SaveBinary(rich);
    ASSERT_GT(richBytes.size(), 1024u);
    CerrCapture quiet;
    orvel::filefaults::ExpectWholeOrNothing(path, 512, [&] {
        orvel::sky::FileOutput out(path.c_str());
        rich.Save(out);
        return out.Close();
    });
    const std::string written = orvel::filefaults::ReadFileBytes(path);
    EXPECT_EQ(Bytes(written.begin(), written.end()), richBytes);
}

TEST_F(SequenceFileFaults, TextSaveIsWholeOrNothing)
{
    Environment small;
    FillSequence(small, 1);
    Environment rich;
    FillSequence(rich, 6);
    const fs::path path = dir / "weather.sq";
    {
        orvel::crossplatform::TextFileOutput out;
        small.SaveToText(out);
        ASSERT_TRUE(out.Save(path.c_str()));
    }
    CerrCapture quiet;
    orvel::filefaults::ExpectWholeOrNothing(path, 2048, [&] {
        orvel::crossplatform::TextFileOutput out;
        rich.SaveToText(out);
        return out.Save(path.c_str());
    });
    EXPECT_EQ(orvel::filefaults::ReadFileBytes(path), SaveText(rich));
}
