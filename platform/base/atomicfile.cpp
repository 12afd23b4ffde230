#include "platform/base/atomicfile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvel::base
{
namespace
{
const char* const kTemporaryMark = ".orveltmp-";

std::string SystemError(const std::string& what, int e)
{
    return what + ": " + std::strerror(e);
}

// Folder (with a trailing '/', or empty for the working directory) and name of a path.
void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
    {
        folder.clear();
        name = path;
    }
    else
    {
        folder = path.substr(0, slash + 1);
        name = path.substr(slash + 1);
    }
}

// Follows symbolic links from `path` (at most 40 of them) to the path that is replaced.
std::string FollowLinks(const std::string& path)
{
    std::string current = path;
    for (int hop = 0; hop < 40; ++hop)
    {
        struct stat st;
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        std::string link(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        const ssize_t n = readlink(current.c_str(), link.data(), link.size());
        if (n <= 0)
            return current;
        link.resize(size_t(n));
        if (link[0] == '/')
        {
            current = link;
        }
        else
        {
            std::string folder, name;
            SplitPath(current, folder, name);
            current = folder + link;
        }
    }
    return current;
}

// Makes the rename itself durable: the folder's entry is stored as well as the data.
void SyncFolder(const std::string& folder)
{
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        (void)fsync(fd);
        close(fd);
    }
}
} // namespace

bool AtomicFileWriter::IsTemporaryName(const std::string& fileName)
{
    if (fileName.size() < 2 || fileName[0] != '.')
        return false;
    const size_t mark = fileName.rfind(kTemporaryMark);
    if (mark == std::string::npos || mark < 2)
        return false;
    // ".<name>.orveltmp-<pid>-<n>": digits, a dash, digits.
    const std::string tail = fileName.substr(mark + std::strlen(kTemporaryMark));
    const size_t dash = tail.find('-');
    if (dash == std::string::npos || dash == 0 || dash + 1 == tail.size())
        return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (i != dash && (tail[i] < '0' || tail[i] > '9'))
            return false;
    return true;
}

int AtomicFileWriter::RemoveStaleTemporaries(const std::string& targetPath)
{
    if (targetPath.empty())
        return 0;
    const int savedErrno = errno;
    std::string folder, name;
    SplitPath(FollowLinks(targetPath), folder, name);
    const std::string prefix = "." + name + kTemporaryMark;
    int removed = 0;
    if (DIR* dir = opendir(folder.empty() ? "." : folder.c_str()))
    {
        while (const dirent* entry = readdir(dir))
        {
            const std::string entryName = entry->d_name;
            if (entryName.compare(0, prefix.size(), prefix) != 0 || !IsTemporaryName(entryName))
                continue;
            const std::string path = folder + entryName;
            // Only regular files of ours: never follow a link planted under such a name.
            const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                continue;
            struct stat st;
            if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            {
                if (unlink(path.c_str()) == 0)
                    ++removed;
            }
            close(fd);
        }
        closedir(dir);
    }
    errno = savedErrno;
    return removed;
}

AtomicFileWriter::AtomicFileWriter(const std::string& targetPath)
{
    const int savedErrno = errno;
    if (targetPath.empty())
    {
        error = "no file name given";
        failed = true;
        return;
    }
    target = FollowLinks(targetPath);
    struct stat st;
    mode_t keepMode = 0;
    bool replaces = false;
    if (stat(target.c_str(), &st) == 0)
    {
        if (!S_ISREG(st.st_mode))
        {
            error = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
            failed = true;
            errno = savedErrno;
            return;
        }
        keepMode = st.st_mode & 07777;
        replaces = true;
    }
    RemoveStaleTemporaries(target);

    std::string folder, name;
    SplitPath(target, folder, name);
    static std::atomic<unsigned> counter{0};
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt)
    {
        temporary = folder + "." + name + kTemporaryMark + std::to_string(getpid()) + "-" +
                    std::to_string(counter.fetch_add(1));
        fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
    {
        error = SystemError("cannot create a temporary file beside it", errno);
        temporary.clear();
        failed = true;
        errno = savedErrno;
        return;
    }
    // Held until the writer closes: a locked temporary belongs to a writer that still runs.
    (void)flock(fd, LOCK_EX | LOCK_NB);
    if (replaces)
        (void)fchmod(fd, keepMode);
    file = fdopen(fd, "wb");
    if (!file)
    {
        error = SystemError("cannot write the temporary file", errno);
        close(fd);
        unlink(temporary.c_str());
        temporary.clear();
        failed = true;
    }
    errno = savedErrno;
}

AtomicFileWriter::~AtomicFileWriter()
{
    Abandon();
}

bool AtomicFileWriter::Write(const void* data, size_t size)
{
    if (failed || !file)
    {
        failed = true;
        return false;
    }
    if (size == 0)
        return true;
    const int savedErrno = errno;
    errno = 0;
    if (!data || std::fwrite(data, 1, size, file) != size)
    {
        Fail(errno ? SystemError("writing failed", errno) : std::string("writing failed"));
        errno = savedErrno;
        return false;
    }
    errno = savedErrno;
    return true;
}

void AtomicFileWriter::Fail(const std::string& why)
{
    if (!failed || error.empty())
        error = why;
    failed = true;
}

bool AtomicFileWriter::Commit()
{
    if (committed)
        return true;
    if (!file)
    {
        failed = true;
        if (error.empty())
            error = "nothing was written";
        return false;
    }
    const int savedErrno = errno;
    errno = 0;
    if (!failed && std::ferror(file))
        Fail(errno ? SystemError("writing failed", errno) : std::string("writing failed"));
    if (!failed && std::fflush(file) != 0)
        Fail(SystemError("writing failed", errno));
    if (!failed && fsync(fileno(file)) != 0)
        Fail(SystemError("the data could not be stored", errno));
    if (failed)
    {
        errno = savedErrno;
        Abandon();
        return false;
    }
    // The rename happens while the temporary is still open and locked, so no cleaner takes it.
    if (std::rename(temporary.c_str(), target.c_str()) != 0)
    {
        Fail(SystemError("the file could not be replaced", errno));
        errno = savedErrno;
        Abandon();
        return false;
    }
    committed = true;
    std::fclose(file);
    file = nullptr;
    std::string folder, name;
    SplitPath(target, folder, name);
    SyncFolder(folder);
    temporary.clear();
    errno = savedErrno;
    return true;
}

void AtomicFileWriter::Abandon()
{
    if (committed)
        return;
    const int savedErrno = errno;
    if (!temporary.empty())
        unlink(temporary.c_str());
    if (file)
    {
        std::fclose(file);
        file = nullptr;
    }
    temporary.clear();
    failed = true;
    errno = savedErrno;
}

bool WriteFileAtomically(const std::string& target, const void* data, size_t size, std::string* error)
{
    AtomicFileWriter writer(target);
    const bool ok = writer.Write(data, size) && writer.Commit();
    if (!ok)
        writer.Abandon();
    if (error)
        *error = ok ? std::string() : writer.GetError();
    return ok;
}

int OpenRegularFileForReading(const std::string& path, uint64_t maxBytes, uint64_t& size, std::string& error)
{
    size = 0;
    error.clear();
    const int savedErrno = errno;
    if (path.empty())
    {
        error = "no file name given";
        return -1;
    }
    // Non-blocking, so that opening a FIFO never waits for a writer; a device is refused below.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
    {
        error = errno == ENOENT ? std::string("the file does not exist") : SystemError("it cannot be opened", errno);
        errno = savedErrno;
        return -1;
    }
    struct stat st;
    if (fstat(fd, &st) != 0)
    {
        error = SystemError("it cannot be examined", errno);
        close(fd);
        errno = savedErrno;
        return -1;
    }
    if (!S_ISREG(st.st_mode))
    {
        error = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
        close(fd);
        errno = savedErrno;
        return -1;
    }
    if (st.st_size < 0 || uint64_t(st.st_size) > maxBytes)
    {
        error = "it is too large (" + std::to_string(uint64_t(st.st_size)) + " bytes; at most " +
                std::to_string(maxBytes) + " are read)";
        close(fd);
        errno = savedErrno;
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    size = uint64_t(st.st_size);
    errno = savedErrno;
    return fd;
}
} // namespace orvel::base
