/*
 * Moves bytes between the program and either a file or a growable block of memory. A file being
 * written goes through an AtomicFileWriter, whose FILE* the stream borrows to tell and seek; the
 * target is replaced when Close() finds the stream good and commits. A file being read is measured
 * once at opening, and reads and seeks are checked against that length. The memory stream keeps
 * one buffer with separate write and read positions, and neither position can be moved beyond the
 * used bytes.
 */
#include "platform/sky/binarystream.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <unistd.h>

#include "platform/base/atomicfile.h"
#include "platform/base/memoryinterface.h"
#include "platform/base/runtimeerror.h"

namespace orvel::sky
{
// ---- FileOutput ----

FileOutput::FileOutput(const char* filename, orvel::base::MemoryInterface*)
{
    if (!filename || !*filename)
    {
        error = "no file name given";
        ORVEL_WARN("FileOutput: no file name given.");
        // Without a writer, Close() answers from this flag alone, so it must be set for the
        // failure to be reported.
        writeFailed = true;
        return;
    }
    writer = std::make_unique<orvel::base::AtomicFileWriter>(filename);
    file = writer->GetFile();
    if (!file)
    {
        error = writer->GetError();
        ORVEL_WARN("FileOutput: cannot write " << filename << ": " << error);
        // The reason was copied into error first, since it comes from the writer released here. A
        // null writer also tells the destructor that there is nothing to abandon.
        writer.reset();
        writeFailed = true;
        return;
    }
}

FileOutput::~FileOutput()
{
    // Not closed: the save did not finish (an exception, an early return), so the old file stays.
    if (writer)
    {
        writer->Abandon();
        ORVEL_WARN("FileOutput: " << writer->GetTargetPath() << " was not closed; it was left as it was.");
    }
}

bool FileOutput::Close()
{
    // A second Close(), or one after a failed constructor, does no work and repeats the recorded
    // outcome.
    if (!writer)
        return !writeFailed;
    // Only a stream that is good at the end replaces the file; otherwise the old file stays as it was.
    if (good())
    {
        if (!writer->Commit())
        {
            error = writer->GetError();
            ORVEL_WARN("FileOutput: cannot write " << writer->GetTargetPath() << ": " << error);
            writeFailed = true;
        }
    }
    else
    {
        error = writer->GetError().empty() ? std::string("writing failed") : writer->GetError();
        ORVEL_WARN("FileOutput: writing " << writer->GetTargetPath() << " failed: " << error
                                          << "; the file was left as it was.");
        writer->Abandon();
        writeFailed = true;
    }
    writer.reset();
    // The FILE* came from the writer and must not be used after it. Once it is null, good() is
    // false even after a successful Close().
    file = nullptr;
    return !writeFailed;
}

bool FileOutput::Write(const void* data, size_t size)
{
    if (!file || !writer)
    {
        writeFailed = true;
        return false;
    }
    if (size == 0)
        return true;
    if (!data || !writer->Write(data, size))
    {
        writeFailed = true;
        return false;
    }
    return true;
}

int64_t FileOutput::GetWritePosition() const
{
    if (!file)
        return -1;
    const long p = std::ftell(file);
    return p < 0 ? -1 : int64_t(p);
}

bool FileOutput::SeekWrite(int64_t position)
{
    if (!file)
        return false;
    // The write position may move within what has been written, the end included.
    const long here = std::ftell(file);
    // Stays -1 when the end cannot be measured, which makes the test below refuse the seek.
    long end = -1;
    if (here >= 0 && std::fseek(file, 0, SEEK_END) == 0)
        end = std::ftell(file);
    if (position < 0 || end < 0 || position > end || std::fseek(file, long(position), SEEK_SET) != 0)
    {
        // Measuring moved the file to its end, so a refused seek has to go back to where writing
        // stood.
        if (here >= 0)
            std::fseek(file, here, SEEK_SET);
        seekFailed = true;
        return false;
    }
    // Kept apart from writeFailed, so a good seek clears an earlier bad seek but never a lost
    // write.
    seekFailed = false;
    return true;
}

// ---- FileInput ----

FileInput::FileInput(const char* filename, orvel::base::MemoryInterface*)
{
    if (!filename || !*filename)
        return;
    // Only a regular file: a folder, a FIFO or a device is refused without blocking on it.
    uint64_t length = 0;
    std::string why;
    // The length is limited to what a long holds because ftell and fseek work in long.
    const int fd = orvel::base::OpenRegularFileForReading(filename, uint64_t(std::numeric_limits<long>::max()), length, why);
    if (fd < 0)
        return;
    file = fdopen(fd, "rb");
    if (!file)
    {
        // fdopen takes over the descriptor only when it succeeds, so here it must be closed by
        // hand.
        close(fd);
        errno = 0;
        return;
    }
    size = int64_t(length);
    ok = true;
}

FileInput::~FileInput()
{
    if (file)
        std::fclose(file);
}

bool FileInput::Read(void* data, size_t n)
{
    if (!file)
    {
        ok = false;
        return false;
    }
    if (n == 0)
        return true;
    const int64_t position = GetReadPosition();
    // The sign of position is tested before the unsigned comparison. With size 10 and position 8,
    // a read of 4 finds 2 bytes left and is refused with the position still at 8.
    if (!data || position < 0 || uint64_t(size - position) < n)
    {
        // Not enough bytes left: take nothing, so the destination keeps its value.
        ok = false;
        return false;
    }
    if (std::fread(data, 1, n, file) != n)
    {
        ok = false;
        return false;
    }
    return true;
}

int64_t FileInput::GetReadPosition() const
{
    if (!file)
        return -1;
    const long p = std::ftell(file);
    return p < 0 ? -1 : int64_t(p);
}

bool FileInput::SeekRead(int64_t position)
{
    if (!file)
        return false;
    if (position < 0 || position > size || std::fseek(file, long(position), SEEK_SET) != 0)
    {
        ok = false;
        return false;
    }
    ok = true;
    return true;
}

// ---- ChunkInputOutput ----

ChunkInputOutput::ChunkInputOutput(orvel::base::MemoryInterface* memoryInterface)
    : memory(memoryInterface ? memoryInterface : orvel::base::GetDefaultMemoryInterface())
{
}

ChunkInputOutput::~ChunkInputOutput()
{
    memory->Deallocate(data);
}

// Capacity doubles from at least 256, so 1000 wanted bytes give 256, 512, then 1024. Where
// doubling would overflow size_t, exactly the wanted size is asked for.
bool ChunkInputOutput::Reserve(size_t wanted)
{
    if (wanted <= capacity)
        return true;
    size_t grown = capacity < 256 ? 256 : capacity;
    while (grown < wanted)
    {
        if (grown > std::numeric_limits<size_t>::max() / 2)
        {
            grown = wanted;
            break;
        }
        grown *= 2;
    }
    auto* fresh = static_cast<unsigned char*>(memory->AllocateTracked(grown, 0, "ChunkInputOutput"));
    if (!fresh)
        return false;
    if (used)
        std::memcpy(fresh, data, used);
    // The old block is released only after its used bytes were copied; a failed allocation
    // returned earlier and left the content untouched.
    memory->Deallocate(data);
    data = fresh;
    capacity = grown;
    return true;
}

bool ChunkInputOutput::Write(const void* bytes, size_t size)
{
    if (size == 0)
        return true;
    const size_t position = size_t(writePosition);
    // The overflow test comes before the sum is formed, so Reserve never sees a wrapped size.
    if (!bytes || size > std::numeric_limits<size_t>::max() - position || !Reserve(position + size))
    {
        writeFailed = true;
        return false;
    }
    std::memcpy(data + position, bytes, size);
    writePosition += int64_t(size);
    // Overwriting inside the data keeps its size: with 10 bytes used, 4 bytes written at position
    // 2 leave used at 10.
    if (size_t(writePosition) > used)
        used = size_t(writePosition);
    return true;
}

bool ChunkInputOutput::SeekWrite(int64_t position)
{
    if (position < 0 || uint64_t(position) > used)
    {
        writeSeekFailed = true;
        return false;
    }
    writePosition = position;
    writeSeekFailed = false;
    return true;
}

bool ChunkInputOutput::Read(void* bytes, size_t size)
{
    if (size == 0)
        return true;
    const size_t position = size_t(readPosition);
    // position is compared with used first, because the unsigned difference would wrap if it were
    // larger.
    if (!bytes || position > used || used - position < size)
    {
        readOk = false;
        return false;
    }
    std::memcpy(bytes, data + position, size);
    readPosition += int64_t(size);
    return true;
}

bool ChunkInputOutput::SeekRead(int64_t position)
{
    if (position < 0 || uint64_t(position) > used)
    {
        readOk = false;
        return false;
    }
    readPosition = position;
    readOk = true;
    return true;
}

bool ChunkInputOutput::SetData(const void* bytes, size_t size)
{
    Clear();
    if (size == 0)
        return true;
    if (!bytes || !Reserve(size))
    {
        writeFailed = true;
        return false;
    }
    std::memcpy(data, bytes, size);
    used = size;
    return true;
}

// The buffer and its capacity are kept, so refilling up to the same size needs no new allocation.
void ChunkInputOutput::Clear()
{
    used = 0;
    writePosition = 0;
    readPosition = 0;
    writeFailed = false;
    writeSeekFailed = false;
    readOk = true;
}
} // namespace orvel::sky
