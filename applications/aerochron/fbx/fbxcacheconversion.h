#pragma once
// The conversion of caches of the per-channel format (a description and IFF channel data) to point cache 2,
// apart from files: Cache::ConvertFromMCToPC2 gives it the files beside the description
// (fbxcacheconversion.cpp describes both formats).
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace orvel::fbx
{
// Gives the bytes of a data file of the cache, named by what follows the description's base name (".mc",
// "Frame3.mc", "Frame3Tick100.mc"); false, with the reason in `error` when one is known, when there is none.
using ChannelDataSource =
    std::function<bool(const std::string& suffix, std::vector<char>& bytes, std::string& error)>;

// Writes the point-cache-2 file of channel `channel` of the described cache to `out`, its frames counted at
// `frameRate`. `label` names the description in messages. False, with the reason in `error`, for a damaged or
// incomplete cache or one whose file would be larger than `maxOutputBytes`; `out` may then hold a part.
bool ConvertChannelCache(const std::string& description, const std::string& label, const ChannelDataSource& data,
                         double frameRate, unsigned channel, uint64_t maxOutputBytes, std::ostream& out,
                         std::string& error);
} // namespace orvel::fbx
