#pragma once
// The checks that the cache-conversion fuzz target runs on every input, shared with the test that runs its seed
// corpus in the normal build. Returns an empty string when every check held, and otherwise which one failed.
//
// The input: a 16-bit little-endian length, the description of that length, then the bytes every data file
// holds (a cache of one file, or of a file per frame each with these bytes). A conversion that succeeds writes a
// point-cache-2 file that the point-cache-2 reader takes, of exactly its header's size; one that fails says why.
#include "applications/aerochron/fbx/fbxcacheconversion.h"
#include "applications/aerochron/fbx/pointcache2.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace cacheconversionfuzz
{
// The largest file a conversion of fuzzed input may write.
constexpr uint64_t kMaxOutput = 64u << 20;

inline std::string Check(const uint8_t* data, size_t size)
{
    if (size < 2)
        return "";
    const size_t length = std::min<size_t>((size_t)data[0] | (size_t)data[1] << 8, size - 2);
    const std::string description(reinterpret_cast<const char*>(data + 2), length);
    const std::vector<char> files(reinterpret_cast<const char*>(data + 2 + length),
                                  reinterpret_cast<const char*>(data + size));
    const orvel::fbx::ChannelDataSource source = [&files](const std::string&, std::vector<char>& bytes, std::string&) {
        bytes = files;
        return true;
    };
    std::ostringstream out;
    std::string error;
    if (!orvel::fbx::ConvertChannelCache(description, "input", source, 24.0, 0, kMaxOutput, out, error))
        return error.empty() ? "a refused cache gave no reason" : "";
    const std::string written = out.str();
    if (written.size() > kMaxOutput)
        return "the written file is larger than allowed";
    orvel::fbx::PointCache2Reader reader;
    std::string why;
    if (!reader.Open(std::make_unique<std::istringstream>(written), &why))
        return "the written file is no point-cache-2 file: " + why;
    const auto& h = reader.GetHeader();
    if ((uint64_t)written.size() != 32u + (uint64_t)h.pointCount * 12u * (uint64_t)h.sampleCount)
        return "the written file is not of its header's size";
    if (h.sampleCount < 1)
        return "the written file holds no sample";
    return "";
}
} // namespace cacheconversionfuzz
