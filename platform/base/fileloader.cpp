/*
 * Reads whole files into memory, hands saving to the atomic writer and looks names up along search
 * paths. Both load methods share one template: OpenRegularFileForReading checks type and size,
 * then the buffer is sized once and filled. Failures come back as false, zero or an empty string,
 * and the loader keeps no state between calls.
 */
#include "platform/base/fileloader.h"
#include "platform/base/atomicfile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace orvel::base
{
FileLoader* FileLoader::GetFileLoader()
{
    static FileLoader loader;
    return &loader;
}

bool FileLoader::FileExists(const char* filename) const
{
    if (!filename)
        return false;
    // With an error code, a path that cannot be examined gives false instead of an exception.
    std::error_code ec;
    return std::filesystem::is_regular_file(filename, ec);
}

namespace
{
// Reads the whole file into `contents` (a std::vector<uint8_t> or a std::string).
template <typename Bytes>
bool LoadBytes(const std::string& filename, Bytes& contents, uint64_t maxBytes, std::string* error)
{
    contents.clear();
    std::string why;
    uint64_t size = 0;
    const int savedErrno = errno;
    const int fd = OpenRegularFileForReading(filename, maxBytes, size, why);
    if (fd < 0)
    {
        if (error)
            *error = why;
        return false;
    }
    bool ok = true;
    // Resizing may throw; catching it here lets close() below run, so the descriptor does not
    // leak.
    try
    {
        // The size found at opening fixes how much is read: bytes appended later are left out, and
        // an empty file skips the loop and succeeds.
        contents.resize(size_t(size));
        size_t done = 0;
        while (done < contents.size())
        {
            // A read may deliver less than asked: if 60 of 100 bytes arrive, the next call asks
            // for 40 at offset 60.
            const ssize_t n = read(fd, reinterpret_cast<char*>(contents.data()) + done, contents.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                // A file that shrank while read, or a read error: nothing half-read is handed on.
                why = n < 0 ? std::string("reading failed: ") + std::strerror(errno) : std::string("the file shrank while read");
                ok = false;
                break;
            }
            done += size_t(n);
        }
    }
    catch (const std::exception&)
    {
        why = "out of memory for its " + std::to_string(size) + " bytes";
        ok = false;
    }
    close(fd);
    errno = savedErrno;
    if (!ok)
    {
        contents.clear();
        if (error)
            *error = why;
    }
    return ok;
}
} // namespace

bool FileLoader::Load(const std::string& filename, std::vector<uint8_t>& contents, uint64_t maxBytes,
                      std::string* error) const
{
    return LoadBytes(filename, contents, maxBytes, error);
}

bool FileLoader::LoadText(const std::string& filename, std::string& contents, uint64_t maxBytes,
                          std::string* error) const
{
    return LoadBytes(filename, contents, maxBytes, error);
}

bool FileLoader::Save(const std::string& filename, const void* data, size_t size, std::string* error) const
{
    return WriteFileAtomically(filename, data, size, error);
}

int64_t FileLoader::GetFileDate(const std::string& filename) const
{
    std::error_code ec;
    auto t = std::filesystem::last_write_time(filename, ec);
    if (ec)
        return 0;
    // The file clock's epoch is up to the library, so the time is converted to the system clock
    // before seconds are counted.
    auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}

std::string FileLoader::FindFileInPathStack(const std::string& filename, const std::vector<std::string>& paths)
{
    std::error_code ec;
    for (auto it = paths.rbegin(); it != paths.rend(); ++it)
    {
        // An empty entry means the name as given; joining it would produce "/name", a path from
        // the root. For paths {"a", "b"} and "x", the order is b/x, a/x, x.
        std::string candidate = it->empty() ? filename : *it + "/" + filename;
        if (std::filesystem::is_regular_file(candidate, ec))
            return candidate;
    }
    if (std::filesystem::is_regular_file(filename, ec))
        return filename;
    return std::string();
}
} // namespace orvel::base
