#include "platform/base/atomicfile.h"
#include "platform/base/runtimeerror.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace orvel::base
{
namespace
{
const char* const kTemporaryKind = "tmp";
const char* const kKeptCopyKind = "keep";

std::string SystemError(const std::string& what, int e)
{
    return what + ": " + std::strerror(e);
}

// Keeps errno as the caller had it: the writer reports through its own error text.
class KeepErrno
{
public:
    KeepErrno() : saved(errno) {}
    ~KeepErrno() { errno = saved; }

private:
    int saved;
};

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

const char* FolderOrDot(const std::string& folder)
{
    return folder.empty() ? "." : folder.c_str();
}

// Follows symbolic links from `path` (at most 40 of them) to the path that is written.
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

// Makes a rename itself durable: the folder's entry is stored as well as the data.
void SyncFolder(const std::string& folder)
{
    const int fd = open(FolderOrDot(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        (void)fsync(fd);
        close(fd);
    }
}

// A file with an access control list loses it when replaced by a new file.
bool HasAccessList(const std::string& path)
{
    KeepErrno keep;
    return getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0;
}

// ---- Who made a temporary: the process id and its start time (clock ticks since boot). ----

// The start time of process `pid`, 0 when it cannot be read; `exists` tells whether the process is
// there at all (true when that cannot be told).
uint64_t ProcessStartTime(long pid, bool& exists)
{
    exists = true;
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (!f)
    {
        if (errno == ENOENT && access("/proc/self/stat", R_OK) == 0)
            exists = false;
        else
            exists = kill(pid_t(pid), 0) == 0 || errno == EPERM;
        return 0;
    }
    char text[1024];
    const size_t n = std::fread(text, 1, sizeof(text) - 1, f);
    std::fclose(f);
    text[n] = '\0';
    // Field 22; the name in field 2 is in parentheses and may hold anything, so count after the last ')'.
    const char* p = std::strrchr(text, ')');
    if (!p)
        return 0;
    ++p;
    for (int field = 3; field < 22; ++field)
    {
        while (*p == ' ')
            ++p;
        while (*p && *p != ' ')
            ++p;
    }
    return std::strtoull(p, nullptr, 10);
}

// This process's start time, read again after a fork.
uint64_t OwnStartTime()
{
    static std::atomic<long> cachedPid{0};
    static std::atomic<uint64_t> cachedStart{0};
    const long pid = long(getpid());
    if (cachedPid.load() != pid)
    {
        bool exists = true;
        cachedStart = ProcessStartTime(pid, exists);
        cachedPid = pid;
    }
    return cachedStart.load();
}

// True unless the process that made a temporary has certainly ended.
bool WriterRuns(long pid, uint64_t start)
{
    KeepErrno keep;
    if (pid <= 0)
        return false;
    bool exists = true;
    const uint64_t now = ProcessStartTime(pid, exists);
    if (!exists)
        return false;
    // Another process under a reused id started at another time.
    return start == 0 || now == 0 || now == start;
}

// ---- Names ----

std::string Check(const std::string& kind, const std::string& targetName, const std::string& numbers)
{
    // FNV-1a over what the name says, folded to 32 bits.
    uint64_t h = 1469598103934665603ull;
    const std::string text = kind + '\0' + targetName + '\0' + numbers;
    for (unsigned char c : text)
    {
        h ^= c;
        h *= 1099511628211ull;
    }
    char hex[9];
    std::snprintf(hex, sizeof(hex), "%08x", unsigned((h ^ (h >> 32)) & 0xffffffffu));
    return hex;
}

std::string Marker(const std::string& kind)
{
    return ".orvel" + kind + "-";
}

std::string MakeName(const std::string& kind, const std::string& targetName, long pid, uint64_t start,
                     uint64_t n, bool shortForm)
{
    const std::string numbers = std::to_string(pid) + "-" + std::to_string(start) + "-" + std::to_string(n);
    const std::string tail = Marker(kind) + numbers + "-" + Check(kind, targetName, numbers);
    return shortForm ? tail : "." + targetName + tail;
}

struct ParsedName
{
    bool shortForm = false;
    std::string targetName; // the long form's
    long pid = 0;
    uint64_t start = 0;
    uint64_t n = 0;
};

bool ParseDecimal(const std::string& text, uint64_t& value)
{
    if (text.empty() || text.size() > 19)
        return false;
    value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + uint64_t(c - '0');
    }
    return true;
}

// Reads the form of a name; IsNameOf then holds it to exactly what a writer would have made.
bool ParseName(const std::string& fileName, const std::string& kind, ParsedName& parsed)
{
    const std::string marker = Marker(kind);
    const size_t at = fileName.rfind(marker);
    if (at == std::string::npos)
        return false;
    if (at == 0)
    {
        parsed.shortForm = true;
    }
    else
    {
        if (fileName[0] != '.' || at < 2)
            return false;
        parsed.shortForm = false;
        parsed.targetName = fileName.substr(1, at - 1);
    }
    std::string fields[4];
    size_t count = 0;
    size_t begin = at + marker.size();
    while (count < 4)
    {
        const size_t dash = fileName.find('-', begin);
        fields[count++] = fileName.substr(begin, dash == std::string::npos ? std::string::npos : dash - begin);
        if (dash == std::string::npos)
            break;
        begin = dash + 1;
        if (count == 4)
            return false; // more fields than a writer makes
    }
    uint64_t pid = 0;
    if (count != 4 || !ParseDecimal(fields[0], pid) || !ParseDecimal(fields[1], parsed.start) ||
        !ParseDecimal(fields[2], parsed.n) || fields[3].size() != 8)
        return false;
    for (char c : fields[3])
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    if (pid == 0 || pid > uint64_t(LONG_MAX))
        return false;
    parsed.pid = long(pid);
    return true;
}

bool IsNameOf(const std::string& fileName, const std::string& kind, const std::string& targetName, ParsedName& parsed)
{
    if (!ParseName(fileName, kind, parsed))
        return false;
    return fileName == MakeName(kind, targetName, parsed.pid, parsed.start, parsed.n, parsed.shortForm);
}

long NameMax(const std::string& folder)
{
    KeepErrno keep;
    const long limit = pathconf(FolderOrDot(folder), _PC_NAME_MAX);
    return limit > 0 ? limit : 255;
}

// Whether the names of this target's temporaries must leave its name out to stay within the limit.
bool NeedsShortName(const std::string& folder, const std::string& targetName)
{
    const size_t longest = MakeName(kKeptCopyKind, targetName, LONG_MAX, UINT64_MAX / 10, UINT64_MAX / 10, false).size();
    return longest > size_t(NameMax(folder));
}

std::atomic<uint64_t> nameCounter{0};

// Copies `size` bytes from the start of `from` to the start of `to`.
bool CopyBytes(int from, int to, uint64_t size)
{
    char buffer[65536];
    uint64_t done = 0;
    while (done < size)
    {
        const size_t want = size_t(std::min<uint64_t>(sizeof(buffer), size - done));
        const ssize_t got = pread(from, buffer, want, off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
        {
            if (got == 0)
                errno = EIO; // the source shrank
            return false;
        }
        size_t put = 0;
        while (put < size_t(got))
        {
            const ssize_t w = pwrite(to, buffer + put, size_t(got) - put, off_t(done + put));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
            {
                if (w == 0)
                    errno = EIO;
                return false;
            }
            put += size_t(w);
        }
        done += uint64_t(got);
    }
    return true;
}

std::string TemporaryFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? std::string(tmp) : std::string("/tmp");
}
} // namespace

bool AtomicFileWriter::IsTemporaryName(const std::string& fileName)
{
    ParsedName parsed;
    if (!ParseName(fileName, kTemporaryKind, parsed))
        return false;
    if (parsed.shortForm)
        return true;
    return IsNameOf(fileName, kTemporaryKind, parsed.targetName, parsed);
}

bool AtomicFileWriter::IsTemporaryNameOf(const std::string& fileName, const std::string& targetName)
{
    ParsedName parsed;
    return IsNameOf(fileName, kTemporaryKind, targetName, parsed);
}

bool AtomicFileWriter::IsKeptCopyNameOf(const std::string& fileName, const std::string& targetName)
{
    ParsedName parsed;
    return IsNameOf(fileName, kKeptCopyKind, targetName, parsed);
}

int AtomicFileWriter::RemoveStaleTemporaries(const std::string& targetPath)
{
    if (targetPath.empty())
        return 0;
    KeepErrno keep;
    std::string folder, name;
    SplitPath(FollowLinks(targetPath), folder, name);
    if (name.empty())
        return 0;
    const uid_t user = geteuid();
    int removed = 0;
    DIR* dir = opendir(FolderOrDot(folder));
    if (!dir)
        return 0;
    while (const dirent* entry = readdir(dir))
    {
        const std::string entryName = entry->d_name;
        ParsedName parsed;
        if (IsNameOf(entryName, kKeptCopyKind, name, parsed))
        {
            if (!WriterRuns(parsed.pid, parsed.start))
                ORVEL_WARN("A save of " << folder << name << " was interrupted; the contents the file had before it "
                                        << "are kept in " << folder << entryName << ".");
            continue;
        }
        if (!IsNameOf(entryName, kTemporaryKind, name, parsed) || WriterRuns(parsed.pid, parsed.start))
            continue;
        const std::string path = folder + entryName;
        // Only regular files of this user with one name: never follow a link planted under such a name.
        const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            continue;
        struct stat st, named;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == user && st.st_nlink == 1 &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &named) == 0 && named.st_ino == st.st_ino &&
            named.st_dev == st.st_dev && unlink(path.c_str()) == 0)
            ++removed;
        close(fd);
    }
    closedir(dir);
    return removed;
}

AtomicFileWriter::AtomicFileWriter(const std::string& targetPath, Links linkRule) : links(linkRule)
{
    KeepErrno keep;
    failed = true;
    if (targetPath.empty())
    {
        error = "no file name given";
        return;
    }
    target = links == Links::Follow ? FollowLinks(targetPath) : targetPath;
    SplitPath(target, folder, name);
    if (name.empty())
    {
        error = "no file name given";
        return;
    }
    struct stat st;
    if (lstat(target.c_str(), &st) == 0)
    {
        existed = true;
        if (S_ISLNK(st.st_mode))
        {
            error = "it is a symbolic link, which is not followed for this file";
            return;
        }
        if (!S_ISREG(st.st_mode))
        {
            error = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
            return;
        }
        // Refused also where the system would let this user write it anyway (an administrator).
        if ((st.st_mode & 0222) == 0)
        {
            error = "the file is read-only";
            return;
        }
        if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        {
            error = errno == EROFS ? std::string("it is on a read-only file system")
                                   : SystemError("this user may not write it", errno);
            return;
        }
    }
    else if (errno != ENOENT)
    {
        error = SystemError("it cannot be reached", errno);
        return;
    }
    RemoveStaleTemporaries(target);

    const int folderFd = open(FolderOrDot(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0)
    {
        error = SystemError("its folder cannot be opened", errno);
        return;
    }
    // A replacement needs a temporary beside the file; a file with other names or an access control
    // list is written in place, so nothing of it is lost.
    const bool replaceable = !existed || (st.st_nlink == 1 && !HasAccessList(target));
    int createError = 0;
    if (replaceable && !CreateNamedTemporary(folderFd, existed ? 0600 : 0666))
        createError = errno;
    close(folderFd);
    if (!existed && !file)
    {
        error = SystemError("the file cannot be created in its folder", createError);
        return;
    }
    // Owner and group that cannot be given back to a replacement: write in place instead.
    if (existed && file && !MatchOwnerAndMode(st))
        DropTemporaryName();
    if (!file && !CreateUnnamedStaging())
    {
        error = SystemError("no temporary file can be made for the new contents", errno);
        return;
    }
    failed = false;
    method = temporary.empty() ? Method::InPlace : Method::Replace;
}

bool AtomicFileWriter::CreateNamedTemporary(int folderFd, mode_t mode)
{
    const long pid = long(getpid());
    const uint64_t start = OwnStartTime();
    const bool shortForm = NeedsShortName(folder, name);
    int fd = -1;
    // Unnamed first and locked before it has a name, so no clean-up ever sees it unlocked.
    const int unnamed = openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (unnamed >= 0)
    {
        (void)flock(unnamed, LOCK_EX | LOCK_NB);
        const std::string self = "/proc/self/fd/" + std::to_string(unnamed);
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            const std::string candidate = MakeName(kTemporaryKind, name, pid, start, nameCounter++, shortForm);
            if (linkat(AT_FDCWD, self.c_str(), folderFd, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0)
            {
                temporary = folder + candidate;
                fd = unnamed;
                break;
            }
            if (errno != EEXIST)
                break;
        }
        if (fd < 0)
            close(unnamed);
    }
    // File systems without unnamed files: the name at once, the lock right after it. The clean-up
    // leaves it alone all the same, as its writer runs.
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt)
    {
        const std::string candidate = MakeName(kTemporaryKind, name, pid, start, nameCounter++, shortForm);
        fd = openat(folderFd, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0)
        {
            (void)flock(fd, LOCK_EX | LOCK_NB);
            temporary = folder + candidate;
        }
        else if (errno != EEXIST)
        {
            return false;
        }
    }
    if (fd < 0)
        return false;
    file = fdopen(fd, "w+b");
    if (!file)
    {
        const int e = errno;
        unlink(temporary.c_str());
        temporary.clear();
        close(fd);
        errno = e;
        return false;
    }
    return true;
}

bool AtomicFileWriter::CreateUnnamedStaging()
{
    // Beside the file when its folder allows (the same file system), else in the temporary folder.
    const std::string places[] = {FolderOrDot(folder), TemporaryFolder()};
    int fd = -1;
    int firstError = 0;
    for (const std::string& place : places)
    {
        fd = open(place.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC | O_EXCL, 0600);
        if (fd >= 0)
            break;
        if (!firstError)
            firstError = errno;
    }
    if (fd < 0)
    {
        std::string pattern = TemporaryFolder() + "/.orvelstage-XXXXXX";
        fd = mkostemp(pattern.data(), O_CLOEXEC);
        if (fd >= 0)
            unlink(pattern.c_str());
    }
    if (fd < 0)
    {
        errno = firstError ? firstError : errno;
        return false;
    }
    file = fdopen(fd, "w+b");
    if (!file)
    {
        const int e = errno;
        close(fd);
        errno = e;
        return false;
    }
    return true;
}

bool AtomicFileWriter::MatchOwnerAndMode(const struct stat& st)
{
    KeepErrno keep;
    const int fd = fileno(file);
    struct stat own;
    if (fstat(fd, &own) != 0)
        return false;
    if ((own.st_uid != st.st_uid || own.st_gid != st.st_gid) && fchown(fd, st.st_uid, st.st_gid) != 0)
        return false;
    // After the owner, which clears the set-id bits.
    if (fchmod(fd, st.st_mode & 07777) != 0 || fstat(fd, &own) != 0)
        return false;
    return own.st_uid == st.st_uid && own.st_gid == st.st_gid && (own.st_mode & 07777) == (st.st_mode & 07777);
}

void AtomicFileWriter::DropTemporaryName()
{
    // The open temporary goes on as an unnamed one.
    if (!temporary.empty())
        unlink(temporary.c_str());
    temporary.clear();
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
    KeepErrno keep;
    errno = 0;
    if (!data || std::fwrite(data, 1, size, file) != size)
    {
        Fail(errno ? SystemError("writing failed", errno) : std::string("writing failed"));
        return false;
    }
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
    KeepErrno keep;
    errno = 0;
    if (!failed && std::ferror(file))
        Fail(errno ? SystemError("writing failed", errno) : std::string("writing failed"));
    if (!failed && std::fflush(file) != 0)
        Fail(SystemError("writing failed", errno));
    if (!failed && fsync(fileno(file)) != 0)
        Fail(SystemError("the data could not be stored", errno));
    // The file as it is now decides how the contents go in: it may have changed since the writer began.
    struct stat st;
    bool exists = false;
    if (!failed)
    {
        if (lstat(target.c_str(), &st) == 0)
            exists = true;
        else if (errno != ENOENT)
            Fail(SystemError("it cannot be reached", errno));
    }
    if (!failed && exists)
    {
        if (S_ISLNK(st.st_mode))
            Fail("it was made a symbolic link while it was written");
        else if (!S_ISREG(st.st_mode))
            Fail("it is no longer a regular file");
        else if ((st.st_mode & 0222) == 0)
            Fail("the file is read-only");
        else if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            Fail(errno == EROFS ? std::string("it is on a read-only file system")
                                : SystemError("this user may not write it", errno));
    }
    if (!failed && !exists && temporary.empty())
        Fail("it was removed while it was written, and its folder takes no new file");
    if (failed)
    {
        Abandon();
        return false;
    }
    const bool replace =
        !temporary.empty() && (!exists || (st.st_nlink == 1 && !HasAccessList(target) && MatchOwnerAndMode(st)));
    bool done = false;
    if (replace)
    {
        done = CommitByRename();
        // A file that is a mount point of its own (a file bound over another) cannot be renamed over:
        // it is written in place.
        if (!done && exists && (errno == EBUSY || errno == EXDEV))
        {
            failed = false;
            error.clear();
            DropTemporaryName();
            done = CommitInPlace(st);
        }
    }
    else
    {
        done = CommitInPlace(st);
    }
    if (!done)
        Abandon();
    return done;
}

bool AtomicFileWriter::CommitByRename()
{
    // The rename happens while the temporary is still open and locked, so no clean-up takes it.
    if (std::rename(temporary.c_str(), target.c_str()) != 0)
    {
        const int e = errno;
        Fail(SystemError("the file could not be replaced", e));
        errno = e; // for the caller's choice of another way
        return false;
    }
    committed = true;
    method = Method::Replace;
    std::fclose(file);
    file = nullptr;
    temporary.clear();
    SyncFolder(folder);
    return true;
}

bool AtomicFileWriter::CommitInPlace(const struct stat& st)
{
    const int fd = open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        Fail(SystemError("it cannot be opened for writing", errno));
        return false;
    }
    struct stat now, staged;
    if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || now.st_ino != st.st_ino || now.st_dev != st.st_dev ||
        fstat(fileno(file), &staged) != 0)
    {
        Fail("it changed while it was written");
        close(fd);
        return false;
    }
    const uint64_t oldSize = uint64_t(now.st_size);
    const uint64_t newSize = uint64_t(staged.st_size);

    // The copy of the old contents, beside the file when its folder takes one.
    const long pid = long(getpid());
    const uint64_t start = OwnStartTime();
    const bool shortForm = NeedsShortName(folder, name);
    std::string kept;
    int keptFd = -1;
    int keptError = 0;
    for (const std::string& place : {folder, TemporaryFolder() + "/"})
    {
        for (int attempt = 0; keptFd < 0 && attempt < 100; ++attempt)
        {
            kept = place + MakeName(kKeptCopyKind, name, pid, start, nameCounter++, shortForm);
            keptFd = open(kept.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (keptFd < 0 && errno != EEXIST)
                break;
        }
        if (keptFd >= 0)
            break;
        if (!keptError)
            keptError = errno;
    }
    if (keptFd < 0)
    {
        Fail(SystemError("no copy of its old contents can be made", keptError));
        close(fd);
        return false;
    }
    (void)flock(keptFd, LOCK_EX | LOCK_NB);
    const auto dropCopy = [&] {
        unlink(kept.c_str());
        close(keptFd);
    };
    if (!CopyBytes(fd, keptFd, oldSize) || fsync(keptFd) != 0)
    {
        Fail(SystemError("no copy of its old contents can be made", errno));
        dropCopy();
        close(fd);
        return false;
    }
    // Room for the new contents before the first byte of the old is touched.
    if (newSize > oldSize && fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, off_t(newSize)) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS && errno != EINVAL)
    {
        Fail(SystemError("there is no room for the new contents", errno));
        dropCopy();
        close(fd);
        return false;
    }
    if (!CopyBytes(fileno(file), fd, newSize) || ftruncate(fd, off_t(newSize)) != 0 || fsync(fd) != 0)
    {
        const std::string why = SystemError("writing it in place failed", errno);
        if (CopyBytes(keptFd, fd, oldSize) && ftruncate(fd, off_t(oldSize)) == 0 && fsync(fd) == 0)
        {
            Fail(why + "; its old contents were put back");
            dropCopy();
        }
        else
        {
            Fail(why + "; its old contents are kept in " + kept);
            close(keptFd);
        }
        close(fd);
        return false;
    }
    close(fd);
    dropCopy();
    committed = true;
    method = Method::InPlace;
    std::fclose(file);
    file = nullptr;
    return true;
}

void AtomicFileWriter::Abandon()
{
    if (committed)
        return;
    KeepErrno keep;
    if (!temporary.empty())
        unlink(temporary.c_str());
    if (file)
    {
        std::fclose(file);
        file = nullptr;
    }
    temporary.clear();
    failed = true;
    method = Method::None;
}

bool WriteFileAtomically(const std::string& target, const void* data, size_t size, std::string* error,
                         AtomicFileWriter::Links links)
{
    AtomicFileWriter writer(target, links);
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
    KeepErrno keep;
    if (path.empty())
    {
        error = "no file name given";
        return -1;
    }
    // Taken without being opened: a FIFO, a device or a folder is only looked at.
    const int handle = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (handle < 0)
    {
        error = errno == ENOENT ? std::string("the file does not exist") : SystemError("it cannot be opened", errno);
        return -1;
    }
    struct stat st;
    if (fstat(handle, &st) != 0)
    {
        error = SystemError("it cannot be examined", errno);
        close(handle);
        return -1;
    }
    if (!S_ISREG(st.st_mode))
    {
        error = S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file";
        close(handle);
        return -1;
    }
    // Opened through the handle, so it is the very file just examined.
    const std::string self = "/proc/self/fd/" + std::to_string(handle);
    int fd = open(self.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0 && errno == ENOENT)
        fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    const int openError = errno;
    close(handle);
    if (fd < 0)
    {
        error = SystemError("it cannot be opened", openError);
        return -1;
    }
    struct stat opened;
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != st.st_ino ||
        opened.st_dev != st.st_dev)
    {
        error = "it changed while it was opened";
        close(fd);
        return -1;
    }
    if (opened.st_size < 0 || uint64_t(opened.st_size) > maxBytes)
    {
        error = "it is too large (" + std::to_string(uint64_t(opened.st_size)) + " bytes; at most " +
                std::to_string(maxBytes) + " are read)";
        close(fd);
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    size = uint64_t(opened.st_size);
    return fd;
}
} // namespace orvel::base
