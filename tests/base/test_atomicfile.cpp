// Whole-or-nothing writes and non-blocking reads of the platform layer, under real failures: a write
// that stops half way (a file-size limit, as a full disk), a writer killed in the middle, and targets
// and sources that are no regular files.
#include "platform/base/atomicfile.h"
#include "platform/base/fileloader.h"
#include "tests/base/filefaults.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using orvel::base::AtomicFileWriter;
using orvel::filefaults::FolderEntries;
using orvel::filefaults::ReadFileBytes;
using orvel::filefaults::WriteFileBytes;

namespace
{
class AtomicFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("orvel_atomicfile_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Path(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

size_t CountTemporaries(const fs::path& folder)
{
    size_t n = 0;
    for (const std::string& name : FolderEntries(folder))
        n += AtomicFileWriter::IsTemporaryName(name) ? 1 : 0;
    return n;
}
} // namespace

TEST_F(AtomicFileTest, AFailedWriteLeavesTheOldFileWholeAndNoTemporary)
{
    struct Case
    {
        const char* what;
        std::string old; // empty: no file before
        size_t newSize;
        rlim_t limit;
    };
    const Case cases[] = {
        {"a longer file cut by the limit", std::string(860, 'o'), 4096, 1000},
        {"the limit below the old size", std::string(3000, 'o'), 4096, 100},
        {"no file before", "", 4096, 1000},
        {"nothing can be written at all", "old", 10, 0},
    };
    for (const Case& c : cases)
    {
        const std::string target = Path("target.bin");
        fs::remove(target);
        if (!c.old.empty())
            WriteFileBytes(target, c.old);
        const auto before = FolderEntries(dir);
        const std::string bytes(c.newSize, 'n');
        std::string why;
        {
            orvel::filefaults::FileSizeLimit limit(c.limit);
            EXPECT_FALSE(orvel::base::WriteFileAtomically(target, bytes.data(), bytes.size(), &why)) << c.what;
        }
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_EQ(FolderEntries(dir), before) << c.what;
        if (!c.old.empty())
        {
            EXPECT_EQ(ReadFileBytes(target), c.old) << c.what;
        }
        // Without the limit the same write goes through.
        EXPECT_TRUE(orvel::base::WriteFileAtomically(target, bytes.data(), bytes.size(), &why)) << c.what << why;
        EXPECT_EQ(ReadFileBytes(target), bytes) << c.what;
        EXPECT_EQ(CountTemporaries(dir), 0u) << c.what;
    }
}

// A writer killed in the middle leaves the old file whole; its temporary goes with the next write to the
// same file, or with RemoveStaleTemporaries (the editor's start).
TEST_F(AtomicFileTest, AWriterKilledMidWriteLeavesTheOldFileAndItsTemporaryGoesLater)
{
    const std::string target = Path("killed.seq");
    const std::string old(860, 'o');
    const std::string bytes(8192, 'n');
    for (int round = 0; round < 2; ++round)
    {
        WriteFileBytes(target, old);
        const int signal = orvel::filefaults::RunKilledMidWrite(
            [&] { orvel::base::WriteFileAtomically(target, bytes.data(), bytes.size()); }, 4096);
        ASSERT_EQ(signal, SIGXFSZ);
        EXPECT_EQ(ReadFileBytes(target), old);
        ASSERT_EQ(CountTemporaries(dir), 1u);
        if (round == 0)
        {
            EXPECT_EQ(AtomicFileWriter::RemoveStaleTemporaries(target), 1);
        }
        else
        {
            ASSERT_TRUE(orvel::base::WriteFileAtomically(target, bytes.data(), bytes.size()));
            EXPECT_EQ(ReadFileBytes(target), bytes);
        }
        EXPECT_EQ(FolderEntries(dir), (std::set<std::string>{"killed.seq"}));
    }
}

// The temporary of a writer that still runs is not taken by the cleaning, nor are other files.
TEST_F(AtomicFileTest, TheCleaningTakesOnlyAbandonedTemporariesOfThatFile)
{
    const std::string target = Path("busy.sq");
    WriteFileBytes(target, "old");
    WriteFileBytes(Path(".busy.sq.orveltmp-notours"), "x");
    WriteFileBytes(Path(".other.sq.orveltmp-1-2"), "x");
    fs::create_symlink(Path("busy.sq"), Path(".busy.sq.orveltmp-3-4"));
    AtomicFileWriter writer(target);
    ASSERT_TRUE(writer.IsOpen());
    ASSERT_TRUE(writer.Write(std::string("new")));
    EXPECT_EQ(AtomicFileWriter::RemoveStaleTemporaries(target), 0);
    EXPECT_TRUE(fs::exists(writer.GetTemporaryPath()));
    const std::string temporary = fs::path(writer.GetTemporaryPath()).filename().string();
    ASSERT_TRUE(writer.Commit());
    EXPECT_EQ(ReadFileBytes(target), "new");
    EXPECT_EQ(FolderEntries(dir), (std::set<std::string>{"busy.sq", ".busy.sq.orveltmp-notours",
                                                         ".other.sq.orveltmp-1-2", ".busy.sq.orveltmp-3-4"}));
    // Only the exact names a writer makes: its own, and no name that differs from one in any part.
    EXPECT_TRUE(AtomicFileWriter::IsTemporaryName(temporary)) << temporary;
    EXPECT_TRUE(AtomicFileWriter::IsTemporaryNameOf(temporary, "busy.sq")) << temporary;
    EXPECT_FALSE(AtomicFileWriter::IsTemporaryNameOf(temporary, "busy.sqx")) << temporary;
    EXPECT_FALSE(AtomicFileWriter::IsKeptCopyNameOf(temporary, "busy.sq")) << temporary;
    std::string changedDigit = temporary, changedCheck = temporary, leadingZero = temporary;
    changedDigit[temporary.find("orveltmp-") + 9] ^= 1;
    changedCheck.back() = changedCheck.back() == '0' ? '1' : '0';
    leadingZero.insert(temporary.find("orveltmp-") + 9, "0");
    for (const std::string& name : {changedDigit, changedCheck, leadingZero, temporary.substr(1), temporary + "-1",
                                    std::string(".a.b.orveltmp-12-0"), std::string("a.orveltmp-1-2"),
                                    std::string(".a.orveltmp-1-2-3"), std::string(".a.orveltmp-1-2-3-0BADC0DE")})
    {
        EXPECT_FALSE(AtomicFileWriter::IsTemporaryName(name)) << name;
        EXPECT_FALSE(AtomicFileWriter::IsTemporaryNameOf(name, "busy.sq")) << name;
    }
}

TEST_F(AtomicFileTest, AbandonedAndFailedWritersKeepTheOldFile)
{
    const std::string target = Path("keep.txt");
    WriteFileBytes(target, "old");
    {
        AtomicFileWriter writer(target);
        ASSERT_TRUE(writer.Write(std::string("half")));
    } // destroyed without Commit
    EXPECT_EQ(ReadFileBytes(target), "old");
    {
        AtomicFileWriter writer(target);
        ASSERT_TRUE(writer.Write(std::string("whole")));
        writer.Fail("the scene could not be converted");
        EXPECT_FALSE(writer.Commit());
        EXPECT_EQ(writer.GetError(), "the scene could not be converted");
    }
    EXPECT_EQ(ReadFileBytes(target), "old");
    EXPECT_EQ(FolderEntries(dir), (std::set<std::string>{"keep.txt"}));
}

// A file is replaced with its permission bits; a link keeps being a link to the replaced file.
TEST_F(AtomicFileTest, ReplacingKeepsPermissionsAndFollowsLinks)
{
    const std::string target = Path("private.sq");
    WriteFileBytes(target, "old");
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(orvel::base::WriteFileAtomically(target, "new", 3));
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    fs::create_symlink("private.sq", Path("link.sq"));
    ASSERT_TRUE(orvel::base::WriteFileAtomically(Path("link.sq"), "through the link", 16));
    EXPECT_TRUE(fs::is_symlink(Path("link.sq")));
    EXPECT_EQ(ReadFileBytes(target), "through the link");
}

// Targets and sources that are no regular files are refused at once: nothing blocks, nothing is created,
// nothing is read.
TEST_F(AtomicFileTest, FoldersFifosAndDevicesAreRefusedWithoutBlocking)
{
    fs::create_directories(Path("folder.sq"));
    ASSERT_EQ(mkfifo(Path("fifo.seq").c_str(), 0600), 0);
    // A sparse file one byte over the bound.
    {
        const int fd = open(Path("big.sq").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 1025), 0);
        close(fd);
    }
    struct Case
    {
        const char* what;
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {"folder", Path("folder.sq"), "folder"},
        {"FIFO", Path("fifo.seq"), "not a regular file"},
        {"device", "/dev/zero", "not a regular file"},
        {"oversized", Path("big.sq"), "too large"},
        {"missing", Path("missing.sq"), "does not exist"},
    };
    const auto before = FolderEntries(dir);
    auto* loader = orvel::base::FileLoader::GetFileLoader();
    for (const Case& c : cases)
    {
        std::vector<uint8_t> bytes{1, 2, 3};
        std::string why;
        EXPECT_FALSE(loader->Load(c.path, bytes, 1024, &why)) << c.what;
        EXPECT_TRUE(bytes.empty()) << c.what;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    }
    for (const Case& c : {cases[0], cases[1], cases[2]})
    {
        AtomicFileWriter writer(c.path);
        EXPECT_FALSE(writer.IsOpen()) << c.what;
        EXPECT_FALSE(writer.Write(std::string("x"))) << c.what;
        EXPECT_FALSE(writer.Commit()) << c.what;
        EXPECT_NE(writer.GetError().find(c.reason), std::string::npos) << c.what << ": " << writer.GetError();
    }
    EXPECT_EQ(FolderEntries(dir), before);
    EXPECT_TRUE(fs::is_fifo(Path("fifo.seq")));
}

// Reading looks at what a name is before opening it: a FIFO is refused without being opened, so a
// program waiting to write into it is not let through (an open for reading would release it).
TEST_F(AtomicFileTest, ARefusedFifoIsNeverOpened)
{
    const std::string fifo = Path("pipe.sq");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0)
    {
        // Blocks until a reader opens the FIFO.
        const int fd = open(fifo.c_str(), O_WRONLY);
        _exit(fd >= 0 ? 0 : 1);
    }
    usleep(50000);
    std::vector<uint8_t> bytes;
    std::string why;
    EXPECT_FALSE(orvel::base::FileLoader::GetFileLoader()->Load(fifo, bytes, 1024, &why));
    EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
    uint64_t size = 0;
    EXPECT_LT(orvel::base::OpenRegularFileForReading(fifo, 1024, size, why), 0);
    usleep(200000);
    int status = 0;
    EXPECT_EQ(waitpid(writer, &status, WNOHANG), 0) << "the FIFO was opened for reading";
    // Let the writer go.
    const int release = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    waitpid(writer, &status, 0);
    if (release >= 0)
        close(release);
}

// A temporary is taken only once its writer is gone: not while the writer runs, even when it holds no
// lock on it (the moment between creating and locking it, where a file system offers no unnamed files).
TEST_F(AtomicFileTest, ATemporaryGoesOnlyWithItsWriter)
{
    const std::string target = Path("shared.sq");
    WriteFileBytes(target, "old");
    int ready[2], finish[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(finish), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0)
    {
        AtomicFileWriter w(target);
        w.Write(std::string("half"));
        std::fflush(w.GetFile());
        flock(fileno(w.GetFile()), LOCK_UN);
        (void)!write(ready[1], "x", 1);
        char c;
        (void)!read(finish[0], &c, 1); // waits until told, then ends without a word
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(CountTemporaries(dir), 1u);
    EXPECT_EQ(AtomicFileWriter::RemoveStaleTemporaries(target), 0) << "a running writer's temporary was taken";
    // Another writer of the same file meanwhile leaves it too.
    ASSERT_TRUE(orvel::base::WriteFileAtomically(target, "other", 5));
    EXPECT_EQ(CountTemporaries(dir), 1u);
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(AtomicFileWriter::RemoveStaleTemporaries(target), 1);
    EXPECT_EQ(FolderEntries(dir), (std::set<std::string>{"shared.sq"}));
    EXPECT_EQ(ReadFileBytes(target), "other");
    for (int fd : {ready[0], ready[1], finish[0], finish[1]})
        close(fd);
}
