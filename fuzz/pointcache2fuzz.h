#pragma once
// The checks that the point-cache-2 fuzz target runs on every input, shared with the test that runs its seed
// corpus in the normal build. Returns an empty string when every check held, and otherwise which one failed.
//
// A refused input leaves the reader closed and reading nothing. An accepted one has a header that fits in the
// input; every sample reads back exactly the floats that sit at its place in the bytes; the first and last
// frames show the first and last samples; and a read past the samples or of more points than the file has
// fails.
#include "applications/aerochron/fbx/pointcache2.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace pointcache2fuzz
{
inline std::string Check(const uint8_t* data, size_t size)
{
    using orvel::fbx::PointCache2Reader;
    PointCache2Reader reader;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::string error;
    double probe[3] = {0, 0, 0};
    if (!reader.Open(std::make_unique<std::istringstream>(bytes), &error))
    {
        if (error.empty())
            return "a refused input gives no reason";
        if (reader.IsOpen() || reader.ReadSample(0, probe, 0) || reader.SampleAtFrame(0.0) != -1)
            return "a refused input left the reader usable";
        return "";
    }
    const auto& h = reader.GetHeader();
    if (h.pointCount < 0 || h.sampleCount < 0 || !(h.sampleRate > 0.0f))
        return "accepted counts or rate out of range";
    const uint64_t needed = PointCache2Reader::kHeaderSize + (uint64_t)h.pointCount * (uint64_t)h.sampleCount * 12u;
    if (needed > size)
        return "accepted a header whose samples do not fit in the input";

    // Samples are checked whole up to a bounded amount of work per input.
    // (Only a file with samples has its points in the input: size what the reads need by that.)
    std::vector<double> xyz(h.sampleCount > 0 ? (size_t)h.pointCount * 3u : 0u);
    const int samples = h.sampleCount < 64 ? h.sampleCount : 64;
    for (int s = 0; s < samples; ++s)
    {
        if (!reader.ReadSample(s, xyz.empty() ? probe : xyz.data(), (unsigned)h.pointCount))
            return "a sample inside the input does not read";
        for (size_t i = 0; i < xyz.size(); ++i)
        {
            float f;
            std::memcpy(&f, data + PointCache2Reader::kHeaderSize + ((size_t)s * xyz.size() + i) * 4u, 4);
            if (!(xyz[i] == (double)f || (std::isnan(f) && std::isnan(xyz[i]))))
                return "a sample reads other values than its bytes hold";
        }
    }
    if (reader.ReadSample(h.sampleCount, probe, 0) || reader.ReadSample(-1, probe, 0))
        return "a sample outside the file reads";
    if (h.sampleCount > 0 && reader.ReadSample(0, probe, (unsigned)h.pointCount + 1u))
        return "more points than the file has read";
    if (h.sampleCount > 0)
    {
        if (reader.SampleAtFrame(reader.GetFirstFrame()) != 0)
            return "the first frame does not show the first sample";
        // Frames resolve samples only where the start is not vastly larger than the rate.
        const bool resolvable = std::fabs((double)h.startFrame) / (double)h.sampleRate < 1e9 &&
                                (double)h.sampleRate * h.sampleCount < 1e30;
        if (resolvable && reader.SampleAtFrame(reader.GetLastFrame()) != h.sampleCount - 1)
            return "the last frame does not show the last sample";
    }
    else if (reader.SampleAtFrame(reader.GetFirstFrame()) != -1)
        return "a file without samples shows one";
    return "";
}
} // namespace pointcache2fuzz
