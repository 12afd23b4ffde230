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
    // Reads the whole file. Returns false (and leaves `contents` empty) when it cannot be read.
    virtual bool Load(const std::string& filename, std::vector<uint8_t>& contents) const;
    virtual bool LoadText(const std::string& filename, std::string& contents) const;
    // Writes the whole file through a temporary beside it, so a failed write leaves the old file whole.
    virtual bool Save(const std::string& filename, const void* data, size_t size) const;
    // Seconds since the epoch of the last modification, or 0 when the file does not exist.
    virtual int64_t GetFileDate(const std::string& filename) const;

    // The most recently pushed path (the last in the list) is searched first; then the name as given.
    // Returns the first candidate that exists, or an empty string.
    static std::string FindFileInPathStack(const std::string& filename, const std::vector<std::string>& paths);
};
} // namespace orvel::base
