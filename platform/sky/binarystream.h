#pragma once
// Binary streams of the sequence files and of the editor's in-memory undo snapshots.
//
// An Output writes bytes at its write position and an Input reads bytes from its read position.
// Positions are byte offsets from the start; -1 means the position is not known (for instance a
// file that could not be opened). Values go over as little-endian bytes with no padding
// (WriteValue/ReadValue), whatever the host's byte order.
//
// Failure: a write or read that cannot be done whole returns false and leaves the stream not
// good(). A read past the end gives nothing for the missing bytes: the destination is left as it
// was (ReadValue keeps the variable's value), so a reader that stops at the first failure keeps
// what it held. Seeking to a position inside the data (0 to the size, the end included) makes the
// stream good again after a short read or a failed seek; seeking anywhere else fails and leaves the
// stream not good. A failed write stays failed: an output that lost bytes never reports good again.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace orvel::base
{
class MemoryInterface;
class AtomicFileWriter;
}

namespace orvel::sky
{
namespace detail
{
// Copies `n` bytes, reversing them on a big-endian host so that the stream is always little-endian.
inline void CopyLittleEndian(void* dst, const void* src, size_t n)
{
    if constexpr (std::endian::native == std::endian::little)
    {
        std::memcpy(dst, src, n);
    }
    else
    {
        const unsigned char* s = static_cast<const unsigned char*>(src);
        unsigned char* d = static_cast<unsigned char*>(dst);
        for (size_t i = 0; i < n; ++i)
            d[i] = s[n - 1 - i];
    }
}
} // namespace detail

class Output
{
public:
    virtual ~Output() = default;
    // Writes `size` bytes; false (and not good) when they could not all be written.
    virtual bool Write(const void* data, size_t size) = 0;
    // The write position, or -1 when unknown.
    virtual int64_t GetWritePosition() const = 0;
    // Moves the write position within 0..size; false outside (the stream is then not good).
    virtual bool SeekWrite(int64_t position) = 0;
    virtual bool good() const = 0;

    // One arithmetic value (or enumeration) as little-endian bytes.
    template <typename T> bool WriteValue(const T& value)
    {
        static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "WriteValue takes numbers");
        unsigned char bytes[sizeof(T)];
        detail::CopyLittleEndian(bytes, &value, sizeof(T));
        return Write(bytes, sizeof(T));
    }
};

class Input
{
public:
    virtual ~Input() = default;
    // Reads `size` bytes into `data`; false (and not good) when fewer are left, `data` unchanged.
    virtual bool Read(void* data, size_t size) = 0;
    // The read position, or -1 when unknown.
    virtual int64_t GetReadPosition() const = 0;
    // Moves the read position within 0..size; false outside (the stream is then not good).
    virtual bool SeekRead(int64_t position) = 0;
    virtual bool good() const = 0;

    // One arithmetic value (or enumeration) from little-endian bytes; on failure `value` keeps its value.
    template <typename T> bool ReadValue(T& value)
    {
        static_assert(std::is_arithmetic_v<T> || std::is_enum_v<T>, "ReadValue takes numbers");
        unsigned char bytes[sizeof(T)];
        if (!Read(bytes, sizeof(T)))
            return false;
        detail::CopyLittleEndian(&value, bytes, sizeof(T));
        return true;
    }
};

// Writes a file whole or not at all (orvel::base::AtomicFileWriter): the bytes are staged in a temporary,
// and only an explicit Close() puts them in place, and only when the stream is still good, flushed and
// stored. Destroying the stream without Close() (an exception that unwinds through the save, an early
// return) discards what was written: an older file keeps its contents. A file that cannot be written
// (refused with the reason, for example a read-only file) gives a stream that is not good and a warning.
class FileOutput : public Output
{
public:
    // `filename` in UTF-8 (the bytes are handed to the system unchanged). The memory interface is
    // accepted for symmetry with the other streams; the file needs no buffers of its own.
    explicit FileOutput(const char* filename, orvel::base::MemoryInterface* memoryInterface = nullptr);
    ~FileOutput() override;
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    bool Write(const void* data, size_t size) override;
    int64_t GetWritePosition() const override;
    bool SeekWrite(int64_t position) override;
    bool good() const override { return file != nullptr && !writeFailed && !seekFailed; }
    // Flushes and puts the file in place; returns true when everything reached the file. Only this
    // commits: the destructor of a stream that was not closed discards it.
    bool Close();
    // Why the file could not be written, in words; empty when nothing failed.
    const std::string& GetError() const { return error; }

private:
    std::unique_ptr<orvel::base::AtomicFileWriter> writer;
    std::FILE* file = nullptr;
    std::string error;
    bool writeFailed = false;
    bool seekFailed = false;
};

// Reads a file. A file that cannot be opened gives a stream that is not good and position -1.
class FileInput : public Input
{
public:
    explicit FileInput(const char* filename, orvel::base::MemoryInterface* memoryInterface = nullptr);
    ~FileInput() override;
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    bool Read(void* data, size_t size) override;
    int64_t GetReadPosition() const override;
    bool SeekRead(int64_t position) override;
    bool good() const override { return file != nullptr && ok; }
    // The file's size in bytes, or -1 when it is not open.
    int64_t GetSize() const { return size; }

private:
    std::FILE* file = nullptr;
    bool ok = false;
    int64_t size = -1;
};

// An in-memory byte stream that is both an Output and an Input, with separate write and read
// positions over the same bytes. Writing past the end grows it; its storage comes from the memory
// interface (the default one when null).
class ChunkInputOutput : public Output, public Input
{
public:
    explicit ChunkInputOutput(orvel::base::MemoryInterface* memoryInterface = nullptr);
    ~ChunkInputOutput() override;
    ChunkInputOutput(const ChunkInputOutput&) = delete;
    ChunkInputOutput& operator=(const ChunkInputOutput&) = delete;

    bool Write(const void* data, size_t size) override;
    int64_t GetWritePosition() const override { return writePosition; }
    bool SeekWrite(int64_t position) override;

    bool Read(void* data, size_t size) override;
    int64_t GetReadPosition() const override { return readPosition; }
    bool SeekRead(int64_t position) override;

    // Good while no write has failed and the read side has not failed since its last good seek.
    bool good() const override { return !writeFailed && !writeSeekFailed && readOk; }

    size_t GetSize() const { return used; }
    const unsigned char* GetData() const { return data; }
    // Replaces the content by a copy of `bytes`; both positions go to 0. False when out of memory.
    bool SetData(const void* bytes, size_t size);
    // Empties the stream; both positions go to 0 and it is good again.
    void Clear();

private:
    bool Reserve(size_t capacity);

    orvel::base::MemoryInterface* memory;
    unsigned char* data = nullptr;
    size_t used = 0;
    size_t capacity = 0;
    int64_t writePosition = 0;
    int64_t readPosition = 0;
    bool writeFailed = false;
    bool writeSeekFailed = false;
    bool readOk = true;
};
} // namespace orvel::sky
