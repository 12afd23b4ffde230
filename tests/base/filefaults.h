#pragma once
// Real write failures for the tests of the file writers, made without privileges:
// - FileSizeLimit: while it lives, this process cannot make a file larger than the limit; a write
//   beyond it fails as on a full disk (EFBIG; the signal that would end the process is ignored).
// - RunKilledMidWrite: runs a writer in a child process with a file-size limit and the default action
//   of that signal, so the child is killed in the middle of its write, as by a crash or a kill.
// - FolderEntries: what a folder holds, to show that no temporary was left beside a file.
// - ExpectWholeOrNothing: the three checks of a writer under both failures.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <set>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvel::filefaults
{
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &previous);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = previous;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};

// Runs `write` in a child whose files may not grow beyond `limitBytes`; returns the signal that ended
// the child (SIGXFSZ when it was killed mid-write), or 0 when it exited.
inline int RunKilledMidWrite(const std::function<void()>& write, rlim_t limitBytes)
{
    const pid_t child = fork();
    if (child == 0)
    {
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        std::signal(SIGXFSZ, SIG_DFL);
        rlimit limit;
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = limitBytes;
        setrlimit(RLIMIT_FSIZE, &limit);
        write();
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

inline std::set<std::string> FolderEntries(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

inline std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}
// Checks a writer that replaces `target`, which must already hold a file: `write` writes a newer,
// different version of more than `limitBytes` bytes and returns whether it says it succeeded.
// 1. Under a file-size limit the write fails half way: it reports failure, the old file is whole and the
//    folder holds what it held (no temporary).
// 2. Killed half way, the old file is whole.
// 3. Without the limit the write succeeds, the new file is in place and the killed writer's temporary
//    is gone as well.
inline void ExpectWholeOrNothing(const std::filesystem::path& target, rlim_t limitBytes, const std::function<bool()>& write)
{
    const std::filesystem::path folder = target.parent_path();
    const std::set<std::string> before = FolderEntries(folder);
    const std::string old = ReadFileBytes(target);
    ASSERT_TRUE(before.count(target.filename().string())) << "the target must exist before";
    {
        FileSizeLimit limit(limitBytes);
        EXPECT_FALSE(write()) << "a write that failed half way must say so";
    }
    EXPECT_EQ(ReadFileBytes(target), old) << "the failed write changed the old file";
    EXPECT_EQ(FolderEntries(folder), before) << "the failed write left something beside the file";

    EXPECT_EQ(RunKilledMidWrite([&] { write(); }, limitBytes), SIGXFSZ) << "the writer was not killed mid-write";
    EXPECT_EQ(ReadFileBytes(target), old) << "the killed write changed the old file";

    EXPECT_TRUE(write());
    const std::string written = ReadFileBytes(target);
    EXPECT_NE(written, old);
    EXPECT_GT(written.size(), size_t(limitBytes)) << "the limit must cut the write";
    EXPECT_EQ(FolderEntries(folder), before) << "a temporary was left beside the file";
}
} // namespace orvel::filefaults
