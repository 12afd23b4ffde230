// Conversion of the per-channel cache format to point cache 2.
//
// The per-channel format is a description file (XML) and channel data in IFF files beside it:
//
//   <Autodesk_Cache_File>
//     <cacheType Type="OneFile" Format="mcc"/>          OneFile: "<base>.mc" holds every sample;
//                                                       OneFilePerFrame: "<base>Frame<f>.mc", or
//                                                       "<base>Frame<f>Tick<t>.mc" between frames
//     <cacheTimePerFrame TimePerFrame="250"/>           ticks per frame (6000 ticks per second)
//     <Channels>
//       <channel0 ChannelName="shape" ChannelType="FloatVectorArray" SamplingType="Regular"
//                 SamplingRate="250" StartTime="250" EndTime="5000"/>
//     </Channels>
//   </Autodesk_Cache_File>
//
// "<base>" is the description's file name without its extension. A data file (big-endian, every chunk padded
// to 4 bytes) is a "FOR4" group "CACI" (the header: "VRSN", "STIM", "ETIM") followed by "FOR4" groups "MYCH",
// one per sample: "TIME" (int32 ticks; absent in a file per frame, whose name gives the time), then per
// channel "CHNM" (its name, zero-ended), "SIZE" (int32 point count) and the points, "FVCA" (float32 x, y, z)
// or "DVCA" (float64 x, y, z).
//
// Only regular sampling and the 32-bit chunk form ("mcc") are read. Every sample from the start time to the
// end time, one per sampling rate, must be present with the same point count; the point-cache-2 file then
// holds them from frame start * frameRate / 6000, one sample per rate * frameRate / 6000 frames. The file is
// written beside the description under a temporary name and renamed over "<base>.pc2" only when it is
// complete, and only where no file is yet or a point-cache-2 file is: a symbolic link or any other file at
// that name is left alone and the conversion refused.
#include "applications/aerochron/fbx/fbxcacheconversion.h"
#include "applications/aerochron/fbx/fbxdeformer.h"
#include "applications/aerochron/fbx/pointcache2.h"
#include "platform/base/atomicfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cfloat>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <optional>
#include <ostream>
#include <streambuf>
#include <string>
#include <system_error>
#include <vector>

namespace orvel::fbx
{
namespace
{
constexpr double kTicksPerSecond = 6000.0;
// Bounds of what is read: the description, each data file, the samples of a channel.
constexpr uintmax_t kMaxDescriptionSize = 1u << 20;
constexpr uintmax_t kMaxDataFileSize = 1ull << 30;
constexpr int64_t kMaxSamples = 1 << 22;
// The largest point-cache-2 file written.
constexpr uint64_t kMaxOutputSize = 1ull << 34;

struct Failure
{
    std::string why;
};

[[noreturn]] void Fail(const std::string& why)
{
    throw Failure{why};
}

std::vector<char> ReadWhole(const std::filesystem::path& path, uintmax_t limit, const char* what)
{
    // Opened without blocking (a FIFO or a device named by the scene file is refused, not waited on), and
    // examined through the open file, so that what is read is what was checked.
    uint64_t size = 0;
    std::string why;
    const int fd = base::OpenRegularFileForReading(path.string(), limit, size, why);
    if (fd < 0)
        Fail(std::string("the ") + what + " " + path.string() + " cannot be opened: " + why);
    std::vector<char> bytes;
    try
    {
        bytes.resize((size_t)size);
    }
    catch (...)
    {
        close(fd);
        throw;
    }
    size_t got = 0;
    while (got < bytes.size())
    {
        const ssize_t n = read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += (size_t)n;
    }
    close(fd);
    if (got != bytes.size())
        Fail(std::string("the ") + what + " " + path.string() + " cannot be read");
    return bytes;
}

// Whether the conversion may write its file at `target`: nothing is there yet, or a point-cache-2 file (as a
// conversion writes) is. A symbolic link is never followed, and no other file is replaced: the name comes
// from the scene file, which may have been made to point anywhere.
void CheckOutput(const std::filesystem::path& target)
{
    struct stat st;
    if (lstat(target.c_str(), &st) != 0)
    {
        if (errno == ENOENT)
            return;
        Fail("the point-cache-2 file " + target.string() + " cannot be examined: " + std::strerror(errno));
    }
    if (S_ISLNK(st.st_mode))
        Fail("the point-cache-2 file " + target.string() + " is a symbolic link; it is not replaced");
    if (!S_ISREG(st.st_mode))
        Fail("the point-cache-2 file " + target.string() + " is not a regular file; it is not replaced");
    PointCache2Reader existing;
    std::string why;
    if (!existing.OpenFile(target.string(), &why))
        Fail("the file " + target.string() + " is not a point-cache-2 file (" + why + "); it is not replaced");
}

// An output stream's buffer that writes through an AtomicFileWriter (a failed write fails the stream).
class WriterBuffer : public std::streambuf
{
public:
    explicit WriterBuffer(base::AtomicFileWriter& writer) : writer(writer) {}

protected:
    std::streamsize xsputn(const char* data, std::streamsize count) override
    {
        return writer.Write(data, (size_t)count) ? count : 0;
    }
    int_type overflow(int_type c) override
    {
        if (traits_type::eq_int_type(c, traits_type::eof()))
            return traits_type::not_eof(c);
        const char byte = traits_type::to_char_type(c);
        return writer.Write(&byte, 1) ? c : traits_type::eof();
    }

private:
    base::AtomicFileWriter& writer;
};

// ---- The description ----

struct Element
{
    std::string tag;
    std::map<std::string, std::string> attributes;
};

// The elements of an XML text in order (start and empty-element tags; their attributes), without checking its
// nesting: the description is flat enough to be read by its tags.
std::vector<Element> Elements(const std::string& text)
{
    std::vector<Element> out;
    size_t at = 0;
    while ((at = text.find('<', at)) != std::string::npos)
    {
        ++at;
        if (at < text.size() && (text[at] == '/' || text[at] == '?' || text[at] == '!'))
            continue;
        Element e;
        while (at < text.size() && (std::isalnum((unsigned char)text[at]) || text[at] == '_'))
            e.tag += text[at++];
        while (at < text.size() && text[at] != '>')
        {
            while (at < text.size() && std::isspace((unsigned char)text[at]))
                ++at;
            std::string name;
            while (at < text.size() && (std::isalnum((unsigned char)text[at]) || text[at] == '_'))
                name += text[at++];
            if (name.empty())
            {
                if (at < text.size() && text[at] != '>')
                    ++at;
                continue;
            }
            while (at < text.size() && std::isspace((unsigned char)text[at]))
                ++at;
            if (at >= text.size() || text[at] != '=')
                continue;
            ++at;
            while (at < text.size() && std::isspace((unsigned char)text[at]))
                ++at;
            if (at >= text.size() || (text[at] != '"' && text[at] != '\''))
                continue;
            const char quote = text[at++];
            const size_t end = text.find(quote, at);
            if (end == std::string::npos)
                Fail("the description has an attribute that does not end");
            e.attributes[name] = text.substr(at, end - at);
            at = end + 1;
        }
        if (!e.tag.empty())
            out.push_back(std::move(e));
    }
    return out;
}

int64_t Integer(const Element& e, const char* attribute)
{
    auto it = e.attributes.find(attribute);
    if (it == e.attributes.end())
        Fail("the description's " + e.tag + " has no " + attribute);
    const std::string& v = it->second;
    size_t used = 0;
    long long n = 0;
    try
    {
        n = std::stoll(v, &used);
    }
    catch (const std::exception&)
    {
        used = 0;
    }
    if (used == 0 || used != v.size())
        Fail("the description's " + e.tag + " " + attribute + " \"" + v + "\" is not a whole number");
    return n;
}

std::string Text(const Element& e, const char* attribute)
{
    auto it = e.attributes.find(attribute);
    return it == e.attributes.end() ? "" : it->second;
}

struct Description
{
    bool oneFile = true;
    int64_t timePerFrame = 0;
    std::string channelName;
    int64_t start = 0, end = 0, rate = 0;
};

Description ReadDescription(const std::string& text, const std::string& label, unsigned channel)
{
    if (text.size() > kMaxDescriptionSize)
        Fail("the cache description " + label + " is larger than the converter reads");
    if (text.find("Autodesk_Cache_File") == std::string::npos)
        Fail("the cache description " + label + " is not a cache description");
    Description d;
    std::vector<const Element*> channels;
    const std::vector<Element> elements = Elements(text);
    const Element* type = nullptr;
    for (const Element& e : elements)
    {
        if (e.tag == "cacheType")
            type = &e;
        else if (e.tag == "cacheTimePerFrame")
            d.timePerFrame = Integer(e, "TimePerFrame");
        else if (e.tag.rfind("channel", 0) == 0 && e.tag.size() > 7 && e.attributes.count("ChannelName"))
            channels.push_back(&e);
    }
    if (!type)
        Fail("the cache description has no cache type");
    const std::string kind = Text(*type, "Type"), format = Text(*type, "Format");
    if (kind != "OneFile" && kind != "OneFilePerFrame")
        Fail("the cache type \"" + kind + "\" is neither OneFile nor OneFilePerFrame");
    d.oneFile = kind == "OneFile";
    if (!format.empty() && format != "mcc")
        Fail("the cache data format \"" + format + "\" is not read (only mcc)");
    if (channel >= channels.size())
        Fail("the cache description has no channel " + std::to_string(channel));
    const Element& c = *channels[channel];
    d.channelName = Text(c, "ChannelName");
    const std::string sampling = Text(c, "SamplingType");
    if (sampling != "Regular")
        Fail("the channel " + d.channelName + " is not sampled regularly");
    d.rate = Integer(c, "SamplingRate");
    d.start = Integer(c, "StartTime");
    d.end = Integer(c, "EndTime");
    // Sample times are 32-bit in the data.
    auto time = [](int64_t t) { return t >= INT32_MIN && t <= INT32_MAX; };
    if (!time(d.rate) || !time(d.start) || !time(d.end) || d.rate <= 0 || d.end < d.start ||
        (d.end - d.start) / d.rate >= kMaxSamples)
        Fail("the channel " + d.channelName + " has no valid sampling (rate, start and end time)");
    if (!d.oneFile && (d.timePerFrame <= 0 || d.timePerFrame > INT32_MAX))
        Fail("the cache description has no valid time per frame");
    return d;
}

// ---- The channel data ----

uint32_t BigEndian32(const unsigned char* p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// One sample of the channel: where its points lie in the file's bytes.
struct Points
{
    const unsigned char* data = nullptr;
    uint32_t count = 0;
    bool doubles = false;
};

// The samples of one data file: by time (ticks; `fileTime` for a group without "TIME").
void ReadDataFile(const std::vector<char>& bytes, const std::string& name, const std::string& channel,
                  std::optional<int64_t> fileTime, std::map<int64_t, Points>& samples)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    auto pad = [](uint64_t n) { return (n + 3) & ~uint64_t(3); };
    size_t at = 0;
    bool header = false;
    while (at < size)
    {
        if (size - at < 12 || std::memcmp(b + at, "FOR4", 4) != 0)
            Fail("the cache data " + name + " is not a sequence of FOR4 groups");
        const uint64_t length = BigEndian32(b + at + 4);
        if (length < 4 || length > size - at - 8)
            Fail("a group of the cache data " + name + " runs past the end of the file");
        const size_t end = at + 8 + (size_t)length;
        const std::string kind(reinterpret_cast<const char*>(b + at + 8), 4);
        size_t p = at + 12;
        if (kind == "CACI")
            header = true;
        else if (kind == "MYCH")
        {
            if (!header)
                Fail("the cache data " + name + " has no header group before its samples");
            std::optional<int64_t> time = fileTime;
            std::string current;
            uint32_t count = 0;
            bool counted = false;
            while (p < end)
            {
                if (end - p < 8)
                    Fail("a chunk of the cache data " + name + " breaks off");
                const std::string tag(reinterpret_cast<const char*>(b + p), 4);
                const uint64_t n = BigEndian32(b + p + 4);
                if (n > end - p - 8)
                    Fail("a chunk of the cache data " + name + " runs past its group");
                const unsigned char* d = b + p + 8;
                if (tag == "TIME" && n >= 4)
                    time = (int32_t)BigEndian32(d);
                else if (tag == "CHNM")
                    current.assign(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), (size_t)n));
                else if (tag == "SIZE" && n >= 4)
                {
                    count = BigEndian32(d);
                    counted = true;
                }
                else if ((tag == "FVCA" || tag == "DVCA") && current == channel)
                {
                    const bool doubles = tag == "DVCA";
                    if (!counted || (uint64_t)count * (doubles ? 24u : 12u) != n)
                        Fail("the points of channel " + channel + " in " + name + " do not match their count");
                    if (!time)
                        Fail("a sample of the cache data " + name + " has no time");
                    samples[*time] = Points{d, count, doubles};
                }
                p += 8 + (size_t)std::min<uint64_t>(pad(n), end - p - 8);
            }
        }
        at = end + (size_t)std::min<uint64_t>(pad(length) - length, size - end);
    }
    if (!header)
        Fail("the cache data " + name + " has no header group");
}

double BigEndianValue(const unsigned char* p, bool doubles)
{
    if (doubles)
    {
        const uint64_t u = (uint64_t)BigEndian32(p) << 32 | BigEndian32(p + 4);
        double v;
        std::memcpy(&v, &u, 8);
        return v;
    }
    const uint32_t u = BigEndian32(p);
    float v;
    std::memcpy(&v, &u, 4);
    return v;
}

void PutLE32(std::ostream& out, const void* value)
{
    uint32_t u;
    std::memcpy(&u, value, 4);
    const unsigned char b[4] = {(unsigned char)u, (unsigned char)(u >> 8), (unsigned char)(u >> 16),
                                (unsigned char)(u >> 24)};
    out.write(reinterpret_cast<const char*>(b), 4);
}

// The samples' points as little-endian float32.
void WriteSample(std::ostream& out, const Points& p, std::vector<char>& buffer)
{
    const size_t stride = p.doubles ? 8 : 4;
    buffer.resize((size_t)p.count * 12u);
    for (size_t i = 0; i < (size_t)p.count * 3u; ++i)
    {
        const double v = BigEndianValue(p.data + i * stride, p.doubles);
        const float f = std::isfinite(v) && std::fabs(v) > (double)FLT_MAX ? (v > 0 ? INFINITY : -INFINITY) : (float)v;
        uint32_t u;
        std::memcpy(&u, &f, 4);
        for (int k = 0; k < 4; ++k)
            buffer[i * 4 + (size_t)k] = (char)(u >> (8 * k));
    }
    out.write(buffer.data(), (std::streamsize)buffer.size());
}
} // namespace

bool ConvertChannelCache(const std::string& description, const std::string& label, const ChannelDataSource& data,
                         double frameRate, unsigned channel, uint64_t maxOutputBytes, std::ostream& out,
                         std::string& error)
{
    try
    {
        if (!(frameRate > 0.0) || !std::isfinite(frameRate))
            Fail("the frame rate is not a positive number");
        const Description d = ReadDescription(description, label, channel);
        const int64_t sampleCount = (d.end - d.start) / d.rate + 1;
        auto load = [&](const std::string& suffix, std::vector<char>& bytes) {
            std::string why;
            if (!data(suffix, bytes, why))
                Fail(why.empty() ? "the cache data " + suffix + " cannot be read" : why);
            if (bytes.size() > kMaxDataFileSize)
                Fail("the cache data " + suffix + " is larger than the converter reads");
        };
        std::vector<char> bytes, buffer;
        std::map<int64_t, Points> samples;
        uint32_t points = 0;
        auto write = [&](int64_t s, int64_t t) {
            auto it = samples.find(t);
            if (it == samples.end())
                Fail("the channel " + d.channelName + " has no sample at time " + std::to_string(t));
            if (s == 0)
            {
                points = it->second.count;
                if (points > (uint32_t)INT32_MAX ||
                    (uint64_t)points * 12u * (uint64_t)sampleCount > maxOutputBytes - std::min<uint64_t>(maxOutputBytes, 32))
                    Fail("the channel " + d.channelName + " holds more points than a point-cache-2 file is written with");
                out.write("POINTCACHE2\0", 12);
                const int32_t version = 1, count = (int32_t)points, samplesOut = (int32_t)sampleCount;
                const float startFrame = (float)((double)d.start / kTicksPerSecond * frameRate);
                const float sampleRate = (float)((double)d.rate / kTicksPerSecond * frameRate);
                PutLE32(out, &version);
                PutLE32(out, &count);
                PutLE32(out, &startFrame);
                PutLE32(out, &sampleRate);
                PutLE32(out, &samplesOut);
            }
            else if (it->second.count != points)
                Fail("the channel " + d.channelName + " has " + std::to_string(it->second.count) + " points at time " +
                     std::to_string(t) + " but " + std::to_string(points) + " at its start");
            WriteSample(out, it->second, buffer);
        };
        if (d.oneFile)
        {
            load(".mc", bytes);
            ReadDataFile(bytes, label + " (.mc)", d.channelName, std::nullopt, samples);
            for (int64_t s = 0; s < sampleCount; ++s)
                write(s, d.start + s * d.rate);
        }
        else
            // A file per sample, read one at a time.
            for (int64_t s = 0; s < sampleCount; ++s)
            {
                const int64_t t = d.start + s * d.rate;
                const int64_t frame = t / d.timePerFrame, tick = t % d.timePerFrame;
                const std::string suffix =
                    "Frame" + std::to_string(frame) + (tick ? "Tick" + std::to_string(tick) : "") + ".mc";
                load(suffix, bytes);
                samples.clear();
                ReadDataFile(bytes, label + " (" + suffix + ")", d.channelName, t, samples);
                write(s, t);
            }
        return true;
    }
    catch (const Failure& f)
    {
        error = f.why;
    }
    catch (const std::bad_alloc&)
    {
        error = "the cache does not fit in memory";
    }
    catch (const std::exception& e)
    {
        error = e.what();
    }
    return false;
}

bool Cache::ConvertFromMCToPC2(double frameRate, unsigned channel)
{
    namespace fs = std::filesystem;
    conversionError.clear();
    try
    {
        if (format != FileFormat::MayaCache)
            Fail("the cache is not of the per-channel format");
        // The description: the absolute name when it names a file, else the relative one.
        std::error_code ec;
        const fs::path description = !absoluteName.empty() && fs::is_regular_file(absoluteName, ec)
                                         ? fs::path(absoluteName)
                                         : fs::path(relativeName);
        if (description.empty())
            Fail("the cache names no description file");
        const std::vector<char> text = ReadWhole(description, kMaxDescriptionSize, "cache description");
        const std::string base = (description.parent_path() / description.stem()).string();
        const ChannelDataSource files = [&base](const std::string& suffix, std::vector<char>& bytes, std::string& why) {
            try
            {
                bytes = ReadWhole(base + suffix, kMaxDataFileSize, "cache data");
                return true;
            }
            catch (const Failure& f)
            {
                why = f.why;
            }
            return false;
        };

        // The point-cache-2 file, complete under a temporary of its own first: a failed or interrupted
        // conversion leaves an older file as it was.
        const fs::path target = base + ".pc2";
        CheckOutput(target);
        {
            base::AtomicFileWriter writer(target.string(), base::AtomicFileWriter::Links::Refuse);
            if (!writer.IsOpen())
                Fail("the point-cache-2 file " + target.string() + " cannot be written: " + writer.GetError());
            WriterBuffer buffer(writer);
            std::ostream out(&buffer);
            std::string why;
            if (!ConvertChannelCache(std::string(text.begin(), text.end()), description.string(), files, frameRate,
                                     channel, kMaxOutputSize, out, why))
                Fail(why);
            out.flush();
            if (!out || !writer.Commit())
                Fail("the point-cache-2 file " + target.string() + " could not be written whole: " + writer.GetError());
        }

        // The cache now plays the point-cache-2 file.
        CloseFile();
        fs::path relative(relativeName);
        relative.replace_extension(".pc2");
        relativeName = relative.string();
        absoluteName = fs::absolute(target, ec).string();
        if (ec)
            absoluteName = target.string();
        format = FileFormat::MaxPointCacheV2;
        return true;
    }
    catch (const Failure& f)
    {
        conversionError = f.why;
    }
    catch (const std::bad_alloc&)
    {
        conversionError = "the cache does not fit in memory";
    }
    catch (const std::exception& e)
    {
        conversionError = e.what();
    }
    return false;
}
} // namespace orvel::fbx
