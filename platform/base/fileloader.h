#pragma once
// Reads and writes whole files, and finds a file by name along a list of search paths.
#include <cstdint>
#include <string>
#include <vector>

namespace orvel::base
{
class FileLoader
{
public:
    static FileLoader* GetFileLoader();
    virtual ~FileLoader() = default;

    virtual bool FileExists(const char* filename) const;
    // The largest file that Load and LoadText read unless told otherwise.
    static constexpr uint64_t kDefaultMaxBytes = uint64_t(1) << 30;

    // Reads the whole file when it is a regular file of at most `maxBytes` bytes. Returns false (and
    // leaves `contents` empty) when it cannot be read; a folder, a FIFO or a device is refused without
    // blocking, and nothing throws. `error`, when given, says why in words.
    virtual bool Load(const std::string& filename, std::vector<uint8_t>& contents, uint64_t maxBytes = kDefaultMaxBytes,
                      std::string* error = nullptr) const;
    virtual bool LoadText(const std::string& filename, std::string& contents, uint64_t maxBytes = kDefaultMaxBytes,
                          std::string* error = nullptr) const;
    // Writes the whole file through an AtomicFileWriter: a failed write leaves the old file whole and no
    // temporary behind, and a file the user may not write (a read-only one among them) is refused with
    // the reason in `error`.
    virtual bool Save(const std::string& filename, const void* data, size_t size, std::string* error = nullptr) const;
    // Seconds since the epoch of the last modification, or 0 when the file does not exist.
    virtual int64_t GetFileDate(const std::string& filename) const;

    // The most recently pushed path (the last in the list) is searched first; then the name as given.
    // Returns the first candidate that exists, or an empty string.
    static std::string FindFileInPathStack(const std::string& filename, const std::vector<std::string>& paths);
};
} // namespace orvel::base
