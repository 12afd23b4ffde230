#include "platform/base/fileloader.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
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
    std::error_code ec;
    return std::filesystem::is_regular_file(filename, ec);
}

bool FileLoader::Load(const std::string& filename, std::vector<uint8_t>& contents) const
{
    contents.clear();
    std::ifstream in(filename, std::ios::binary);
    if (!in)
        return false;
    contents.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad())
    {
        contents.clear();
        return false;
    }
    return true;
}

bool FileLoader::LoadText(const std::string& filename, std::string& contents) const
{
    std::vector<uint8_t> bytes;
    if (!Load(filename, bytes))
    {
        contents.clear();
        return false;
    }
    contents.assign(bytes.begin(), bytes.end());
    return true;
}

bool FileLoader::Save(const std::string& filename, const void* data, size_t size) const
{
    std::string temporary = filename + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        out.flush();
        if (!out)
        {
            out.close();
            std::remove(temporary.c_str());
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, filename, ec);
    if (ec)
    {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

int64_t FileLoader::GetFileDate(const std::string& filename) const
{
    std::error_code ec;
    auto t = std::filesystem::last_write_time(filename, ec);
    if (ec)
        return 0;
    auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}

std::string FileLoader::FindFileInPathStack(const std::string& filename, const std::vector<std::string>& paths)
{
    std::error_code ec;
    for (auto it = paths.rbegin(); it != paths.rend(); ++it)
    {
        std::string candidate = it->empty() ? filename : *it + "/" + filename;
        if (std::filesystem::is_regular_file(candidate, ec))
            return candidate;
    }
    if (std::filesystem::is_regular_file(filename, ec))
        return filename;
    return std::string();
}
} // namespace orvel::base
