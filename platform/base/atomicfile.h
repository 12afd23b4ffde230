#pragma once
// Writing a file whole or not at all, and opening a file for reading without surprises.
//
// AtomicFileWriter writes into a temporary file beside the target (same folder, so the same file
// system), and only Commit() puts it in place: it flushes the data, asks the system to store it
// (fsync), and renames the temporary over the target. Until then the target keeps its old contents;
// after a failure (a write that did not go through, a full disk, a size limit) the temporary is
// removed and the target is untouched. A writer that is killed cannot remove its temporary; the
// temporaries of writers that no longer run are removed by the next write to the same target and by
// RemoveStaleTemporaries, which the editor calls at start for the files it knows.
//
// Temporaries are named ".<target name>.orveltmp-<pid>-<n>" and are locked (flock) by their writer
// for as long as it runs, so a temporary that can be locked belongs to nobody and may go.
//
// The target must be a regular file or not exist yet: a folder, a FIFO or a device is refused, as
// writing through a rename would replace it by a file. A symbolic link is followed and the file it
// names is replaced. A new file gets the usual permissions (0666 less the umask); a replaced file
// keeps its permission bits.
#include <cstdint>
#include <cstdio>
#include <string>

namespace orvel::base
{
class AtomicFileWriter
{
public:
    // Creates the temporary; IsOpen() tells whether that worked (GetError() says why not).
    explicit AtomicFileWriter(const std::string& target);
    // Abandons the temporary unless Commit() succeeded.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    bool IsOpen() const { return file != nullptr; }
    // The temporary's stream, for writers that print into a FILE*; null when not open. Errors of the
    // stream are seen by Commit() (ferror, and the final flush).
    std::FILE* GetFile() const { return file; }
    // Writes `size` bytes; false (and the writer is failed) when they did not all go through.
    bool Write(const void* data, size_t size);
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }
    // Marks the write as failed: Commit() will abandon it.
    void Fail(const std::string& why);
    bool Failed() const { return failed; }
    // Flushes, stores and renames over the target. True when the target now holds the whole file;
    // on false the temporary is gone and the target is as it was.
    bool Commit();
    // Removes the temporary; the target is as it was. Nothing happens after a Commit().
    void Abandon();

    // The file that is replaced (the target, or the file its symbolic link names).
    const std::string& GetTargetPath() const { return target; }
    const std::string& GetTemporaryPath() const { return temporary; }
    // Why the last step failed, in words; empty when nothing failed.
    const std::string& GetError() const { return error; }

    // Removes the temporaries of `target` that no running writer holds. Returns how many went.
    static int RemoveStaleTemporaries(const std::string& target);
    // True when `fileName` (a name without folder) is the name of one of our temporaries.
    static bool IsTemporaryName(const std::string& fileName);

private:
    std::string target;
    std::string temporary;
    std::string error;
    std::FILE* file = nullptr;
    bool failed = false;
    bool committed = false;
};

// Writes `size` bytes to `target` through an AtomicFileWriter. On false, `error` (when given) says why.
bool WriteFileAtomically(const std::string& target, const void* data, size_t size, std::string* error = nullptr);

// Opens `path` for reading when it is a regular file of at most `maxBytes` bytes. Never blocks: a FIFO
// or a device is refused without being opened for reading in the blocking way, as is a folder. Returns
// the open descriptor (the caller closes it) and the size, or -1 with `error` saying why.
int OpenRegularFileForReading(const std::string& path, uint64_t maxBytes, uint64_t& size, std::string& error);
} // namespace orvel::base
