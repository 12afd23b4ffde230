#pragma once
// Reader of point-cache-2 files: control-point positions sampled over frames.
//
// Layout (little-endian): a 32-byte header
//   char[12] "POINTCACHE2" and a zero byte, int32 version (1), int32 point count, float32 start frame,
//   float32 sample rate (frames per sample), int32 sample count,
// then the samples one after the other, each the points' x, y and z as float32.
// Sample s lies at frame start + s * rate.
//
// The header is checked against the length of the file before anything is read: a file that is shorter than
// its header says, or whose counts are negative, whose rate is not positive, or whose start is not finite,
// is refused. The file stays open while the reader lives and is read one sample at a time.
#include <cstdint>
#include <istream>
#include <memory>
#include <string>

namespace orvel::fbx
{
struct PointCache2Header
{
    int32_t version = 0;
    int32_t pointCount = 0;
    float startFrame = 0.0f;
    float sampleRate = 0.0f;
    int32_t sampleCount = 0;
};

class PointCache2Reader
{
public:
    static constexpr int kHeaderSize = 32;

    // Takes the stream (a file or any other) and reads and checks the header. False, with the reason in
    // `error` when given, for a stream that is not a valid point-cache-2 file.
    bool Open(std::unique_ptr<std::istream> stream, std::string* error = nullptr);
    bool OpenFile(const std::string& path, std::string* error = nullptr);
    bool IsOpen() const { return stream != nullptr; }
    const PointCache2Header& GetHeader() const { return header; }

    // The frames of the first and last samples (both the start frame when there is no sample).
    double GetFirstFrame() const;
    double GetLastFrame() const;
    // The sample shown at a frame: the last sample at or before it (within a thousandth of a sample), or -1
    // before the first sample, after the last one or when there are none.
    int SampleAtFrame(double frame) const;
    // Reads the first `pointCount` points of a sample as doubles, three per point. False for a sample out of
    // range, more points than the file has, or a failed read.
    bool ReadSample(int sample, double* xyz, unsigned pointCount);

private:
    std::unique_ptr<std::istream> stream;
    PointCache2Header header;
};
} // namespace orvel::fbx
