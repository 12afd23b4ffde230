/*
 * Opens a point cache, checks its header and then reads single samples on demand. OpenFile turns a
 * path into a stream and passes it to Open, which stores the stream and header only after all
 * checks succeed. SampleAtFrame maps a frame to a sample index, and ReadSample seeks to that
 * sample and decodes it. Both rely on the header values Open has checked.
 */
#include "applications/aerochron/fbx/pointcache2.h"
#include "platform/base/atomicfile.h"

#include <ext/stdio_filebuf.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>

namespace orvel::fbx
{
namespace
{
// An input stream over an open file descriptor, which it closes.
class DescriptorStream : public std::istream
{
public:
    // The base class is built before `buffer` exists, so it starts with no buffer. Setting the
    // buffer in the body also clears the error state that the null buffer caused.
    explicit DescriptorStream(int fd) : std::istream(nullptr), buffer(fd, std::ios::in | std::ios::binary)
    {
        rdbuf(&buffer);
    }

private:
    __gnu_cxx::stdio_filebuf<char> buffer;
};

int32_t ReadInt32(const unsigned char* b)
{
    // Assembling the value by shifts makes the result independent of the machine's byte order:
    // bytes 1, 2, 0, 0 give 513.
    const uint32_t u = (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
    int32_t i;
    std::memcpy(&i, &u, 4);
    return i;
}

float ReadFloat32(const unsigned char* b)
{
    const uint32_t u = (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

bool Fail(std::string* error, const char* why)
{
    if (error)
        *error = why;
    return false;
}
} // namespace

bool PointCache2Reader::Open(std::unique_ptr<std::istream> in, std::string* error)
{
    // The previous file is dropped first, so a failed Open leaves the reader closed with a default
    // header.
    stream.reset();
    header = PointCache2Header();
    if (!in || !*in)
        return Fail(error, "the file cannot be read");
    in->seekg(0, std::ios::end);
    // A stream that cannot seek reports -1 here, which the length test below refuses.
    const std::streamoff length = in->tellg();
    in->seekg(0, std::ios::beg);
    if (length < kHeaderSize || !*in)
        return Fail(error, "the file is shorter than a point-cache-2 header");
    unsigned char b[kHeaderSize];
    if (!in->read(reinterpret_cast<char*>(b), kHeaderSize))
        return Fail(error, "the header cannot be read");
    if (std::memcmp(b, "POINTCACHE2\0", 12) != 0)
        return Fail(error, "the file does not start with the point-cache-2 signature");
    PointCache2Header h;
    h.version = ReadInt32(b + 12);
    h.pointCount = ReadInt32(b + 16);
    h.startFrame = ReadFloat32(b + 20);
    h.sampleRate = ReadFloat32(b + 24);
    h.sampleCount = ReadInt32(b + 28);
    if (h.version != 1)
        return Fail(error, "the point-cache-2 version is not 1");
    if (h.pointCount < 0 || h.sampleCount < 0)
        return Fail(error, "the point or sample count is negative");
    if (!std::isfinite(h.startFrame) || !std::isfinite(h.sampleRate) || !(h.sampleRate > 0.0f))
        return Fail(error, "the start frame or the sample rate is not valid");
    const uint64_t body = (uint64_t)length - kHeaderSize;
    const uint64_t sampleBytes = (uint64_t)h.pointCount * 12u;
    // Dividing avoids the overflow a product of the two counts could cause. With 10 points a
    // sample takes 120 bytes, so a 1,232-byte file holds at most 10 samples. With zero points the
    // test is skipped, which also avoids dividing by zero.
    if (sampleBytes > 0 && (uint64_t)h.sampleCount > body / sampleBytes)
        return Fail(error, "the file is shorter than its samples");
    header = h;
    stream = std::move(in);
    return true;
}

bool PointCache2Reader::OpenFile(const std::string& path, std::string* error)
{
    // The name comes from a scene file: a FIFO or a device there is refused without waiting on it, and the
    // file read is the one that was examined.
    uint64_t size = 0;
    std::string why;
    const int fd = base::OpenRegularFileForReading(path, UINT64_MAX, size, why);
    if (fd < 0)
    {
        stream.reset();
        return Fail(error, ("the file cannot be opened: " + why).c_str());
    }
    // The stream owns the descriptor from here on, so it is closed even when Open refuses the
    // file.
    return Open(std::make_unique<DescriptorStream>(fd), error);
}

double PointCache2Reader::GetFirstFrame() const
{
    return header.startFrame;
}

// Start 10, rate 2 and 5 samples give 10 + 4 * 2 = 18.
double PointCache2Reader::GetLastFrame() const
{
    const int last = header.sampleCount > 0 ? header.sampleCount - 1 : 0;
    return (double)header.startFrame + (double)last * (double)header.sampleRate;
}

int PointCache2Reader::SampleAtFrame(double frame) const
{
    if (!stream || header.sampleCount <= 0 || !std::isfinite(frame))
        return -1;
    const double s = (frame - (double)header.startFrame) / (double)header.sampleRate;
    // The tolerance absorbs rounding of the float rate: frame 0.6 at rate 0.2 comes out just under
    // 3 and still selects sample 3. With start 10, rate 2 and 5 samples, frame 19.9 still gives
    // sample 4, while frame 20 gives -1.
    const double whole = std::floor(s + 1e-3);
    if (!(whole >= 0.0) || whole > (double)(header.sampleCount - 1))
        return -1;
    return (int)whole;
}

// `xyz` must have room for three doubles per requested point; it is not written when the read
// fails.
bool PointCache2Reader::ReadSample(int sample, double* xyz, unsigned pointCount)
{
    if (!stream || !xyz || sample < 0 || sample >= header.sampleCount || pointCount > (unsigned)header.pointCount)
        return false;
    // The step between samples uses the file's full point count, even when fewer points are
    // requested. Sample 3 of a 10-point file starts at 32 + 3 * 120 = 392.
    const uint64_t offset = kHeaderSize + (uint64_t)sample * (uint64_t)header.pointCount * 12u;
    std::vector<unsigned char> bytes((size_t)pointCount * 12u);
    // An earlier failed read leaves error flags set, and the seek would fail until they are
    // cleared.
    stream->clear();
    stream->seekg((std::streamoff)offset, std::ios::beg);
    if (!bytes.empty() && !stream->read(reinterpret_cast<char*>(bytes.data()), (std::streamsize)bytes.size()))
        return false;
    for (size_t i = 0; i < (size_t)pointCount * 3u; ++i)
        xyz[i] = ReadFloat32(bytes.data() + 4 * i);
    return true;
}
} // namespace orvel::fbx
