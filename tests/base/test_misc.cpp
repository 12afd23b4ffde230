/*
 * Runs the environment helpers, the timer and the file loader against the real process
 * environment, clock and file system. The loader tests share a fixture whose folder carries the
 * process id, so that test processes running side by side do not meet, and which is removed after
 * each test. Its subfolders a and b serve as search paths.
 */
#include "platform/base/envvar.h"
#include "platform/base/fileloader.h"
#include "platform/base/timer.h"
#include "tests/base/filefaults.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

TEST(EnvVar, SetGetUnset)
{
    // The value itself holds an equals sign and a space, so it must come back whole and not be
    // split again.
    orvel::base::SetEnv("ORVEL_TEST_VARIABLE", "a=b c");
    EXPECT_TRUE(orvel::base::HasEnv("ORVEL_TEST_VARIABLE"));
    EXPECT_EQ(orvel::base::GetEnv("ORVEL_TEST_VARIABLE"), "a=b c");
    orvel::base::UnsetEnv("ORVEL_TEST_VARIABLE");
    EXPECT_FALSE(orvel::base::HasEnv("ORVEL_TEST_VARIABLE"));
    EXPECT_EQ(orvel::base::GetEnv("ORVEL_TEST_VARIABLE"), "");
}

TEST(Timer, MeasuresForward)
{
    orvel::base::Timer t;
    double a = t.GetTime();
    double b = t.GetTime();
    EXPECT_GE(a, 0.0);
    // Not strictly greater: two readings may fall on the same clock tick.
    EXPECT_GE(b, a);
    EXPECT_GE(t.UpdateTime(), 0.0);
}

class FileLoaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("orvel_fileloader_" + std::to_string(::getpid()));
        fs::create_directories(dir / "a");
        fs::create_directories(dir / "b");
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(FileLoaderTest, SaveLoadRoundTripAndMissingFile)
{
    auto* loader = orvel::base::FileLoader::GetFileLoader();
    std::string name = (dir / "data.bin").string();
    // The leading zero byte would end a C string at once, so this shows that the given size
    // decides what is written.
    const char bytes[] = {0, 1, 2, 3, '\n', 5};
    ASSERT_TRUE(loader->Save(name, bytes, sizeof(bytes)));
    EXPECT_TRUE(loader->FileExists(name.c_str()));
    EXPECT_GT(loader->GetFileDate(name), 0);
    std::vector<uint8_t> back;
    ASSERT_TRUE(loader->Load(name, back));
    EXPECT_EQ(back, std::vector<uint8_t>(bytes, bytes + sizeof(bytes)));
    EXPECT_FALSE(fs::exists(name + ".tmp"));

    EXPECT_FALSE(loader->Load((dir / "missing").string(), back));
    // The buffer still held the six bytes of the load before; a failed load empties it, so stale
    // data cannot pass for the missing file.
    EXPECT_TRUE(back.empty());
    EXPECT_FALSE(loader->FileExists(nullptr));
    EXPECT_EQ(loader->GetFileDate((dir / "missing").string()), 0);
}

TEST_F(FileLoaderTest, FailedSaveKeepsTheOldFile)
{
    auto* loader = orvel::base::FileLoader::GetFileLoader();
    std::string name = (dir / "keep.txt").string();
    ASSERT_TRUE(loader->Save(name, "old", 3));
    // 4096 bytes against the limit of 1000 below, so the write is cut short after it could begin.
    const std::string longer(4096, 'n');
    {
        // The write fails half way, as on a full disk.
        orvel::filefaults::FileSizeLimit limit(1000);
        std::string why;
        EXPECT_FALSE(loader->Save(name, longer.data(), longer.size(), &why));
        // The reason carries the system's text for EFBIG.
        EXPECT_NE(why.find("File too large"), std::string::npos) << why;
    }
    std::string text;
    ASSERT_TRUE(loader->LoadText(name, text));
    EXPECT_EQ(text, "old");
    // The subfolders come from SetUp; any further name would be a leftover of the failed save.
    EXPECT_EQ(orvel::filefaults::FolderEntries(dir), (std::set<std::string>{"a", "b", "keep.txt"}));
}

TEST_F(FileLoaderTest, LaterSearchPathsWin)
{
    std::ofstream((dir / "a" / "x.txt").string()) << "a";
    std::ofstream((dir / "b" / "x.txt").string()) << "b";
    std::ofstream((dir / "a" / "only_a.txt").string()) << "a";
    std::vector<std::string> paths{(dir / "a").string(), (dir / "b").string()};
    // Both folders hold x.txt and the last one listed wins; a file found only in the first is
    // still reached, and no match gives an empty string.
    EXPECT_EQ(orvel::base::FileLoader::FindFileInPathStack("x.txt", paths), (dir / "b" / "x.txt").string());
    EXPECT_EQ(orvel::base::FileLoader::FindFileInPathStack("only_a.txt", paths), (dir / "a" / "only_a.txt").string());
    EXPECT_EQ(orvel::base::FileLoader::FindFileInPathStack("none.txt", paths), "");
}
