#pragma once
// Writing a file whole or not at all, keeping what the user had, and opening a file for reading
// without surprises.
//
// AtomicFileWriter stages the new contents in a temporary file and only Commit() puts them in place,
// after flushing and storing them (fsync). Until then the target keeps its old contents; after a
// failure (a write that did not go through, a full disk, a size limit, an exception that skipped the
// Commit) the temporary goes and the target is untouched.
//
// How the new contents are put in place depends on what the user has:
// - Replaced by a rename of a temporary beside it, when that keeps the file as it was apart from its
//   contents: the target is a regular file with one name (no other hard link), without an access
//   control list, in a folder the writer may change, and owned by the writer (or its owner and group
//   can be given back, as for an administrator). Permission bits, owner and group are kept.
// - Otherwise written in place, safely: a copy of the old contents is made beside it (in the system's
//   temporary folder when its own folder cannot take one) and stored, space for the new contents is
//   reserved, the new contents are written over the old and stored, and only then the copy goes. When
//   writing in place fails, the old contents are put back from the copy; should even that fail, the
//   copy stays and the error names it. The file keeps its inode, so its other names, owner, group,
//   permissions and access control list stay as they were.
// - Refused with the reason: a file without any write permission ("the file is read-only", also for an
//   administrator who could override it), a file this user may not write, a folder, a FIFO or a
//   device, a read-only file system, and (see Links) a symbolic link where links are not followed.
//
// Links: a save the user asked for follows a symbolic link and writes the file it names (the link stays
// a link). A write whose target comes from a file's contents (a name found in a scene) passes
// Links::Refuse: a link as the last part of the name is refused, never followed.
//
// Temporaries carry a name no user file has by chance: ".<name>.orveltmp-<pid>-<start>-<n>-<check>"
// (".orveltmp-<pid>-<start>-<n>-<check>" when the name is near the system's limit), where <start> is
// the writer process's start time and <check> a hash over the target's name and the numbers, so a
// name is taken for a temporary only when it is exactly what a writer for that file would make. A
// temporary is created without a name, locked, and only then given its name (where the file system
// allows; otherwise it is locked right after creation). The clean-up of temporaries left by killed
// writers removes only files of that exact pattern, owned by this user, with one link, whose writer
// process no longer runs and that nobody holds locked. The copy of old contents made for a write in
// place (".orvelkeep-" in place of ".orveltmp-") is never removed by the clean-up: when its writer was
// killed it may be the only whole version of the file; the clean-up reports it.
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace orvel::base
{
class AtomicFileWriter
{
public:
    // Whether a symbolic link as the target is followed (saves the user asked for) or refused (writes
    // that the contents of a file trigger).
    enum class Links
    {
        Follow,
        Refuse
    };
    // How Commit() put the contents in place (or will, as far as known before the Commit).
    enum class Method
    {
        None,    // refused, failed or not committed yet
        Replace, // a temporary beside the file renamed over it
        InPlace  // written over the old contents, which a stored copy guarded
    };

    // Checks the target and creates the temporary; IsOpen() tells whether that worked (GetError()
    // says why not).
    explicit AtomicFileWriter(const std::string& target, Links links = Links::Follow);
    // Abandons the temporary unless Commit() succeeded.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    bool IsOpen() const { return file != nullptr; }
    // The temporary's stream, for writers that print into a FILE* (it may also seek and tell); null
    // when not open. Errors of the stream are seen by Commit() (ferror, and the final flush).
    std::FILE* GetFile() const { return file; }
    // Writes `size` bytes; false (and the writer is failed) when they did not all go through.
    bool Write(const void* data, size_t size);
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }
    // Marks the write as failed: Commit() will abandon it.
    void Fail(const std::string& why);
    bool Failed() const { return failed; }
    // Flushes, stores and puts the contents in place. True when the target now holds the whole file;
    // on false the temporary is gone and the target is as it was (or, when even putting the old
    // contents back failed, GetError() names the kept copy).
    bool Commit();
    // Removes the temporary; the target is as it was. Nothing happens after a Commit().
    void Abandon();

    // The file that is written (the target, or the file its symbolic link names).
    const std::string& GetTargetPath() const { return target; }
    // The named temporary beside the target; empty when the contents are staged without a name (a
    // write in place), or when not open.
    const std::string& GetTemporaryPath() const { return temporary; }
    // Why the last step failed, in words; empty when nothing failed.
    const std::string& GetError() const { return error; }
    // The method chosen so far (after a successful Commit, the one used).
    Method GetMethod() const { return method; }

    // Removes the temporaries of `target` whose writers no longer run. Returns how many went.
    static int RemoveStaleTemporaries(const std::string& target);
    // True when `fileName` (a name without folder) has the exact form of one of our temporaries
    // (for the short form, used beside names near the limit, only its form can be checked).
    static bool IsTemporaryName(const std::string& fileName);
    // True when `fileName` is exactly a name a writer for the file called `targetName` makes.
    static bool IsTemporaryNameOf(const std::string& fileName, const std::string& targetName);
    // The same for the copies of old contents that a write in place keeps until it is done.
    static bool IsKeptCopyNameOf(const std::string& fileName, const std::string& targetName);

private:
    bool CreateNamedTemporary(int folderFd, mode_t mode);
    bool CreateUnnamedStaging();
    bool MatchOwnerAndMode(const struct stat& st);
    bool CommitByRename();
    bool CommitInPlace(const struct stat& st);
    void DropTemporaryName();

    std::string target;
    std::string folder; // with a trailing '/', or empty for the working directory
    std::string name;
    std::string temporary;
    std::string error;
    std::FILE* file = nullptr;
    Links links = Links::Follow;
    Method method = Method::None;
    bool existed = false;
    bool failed = false;
    bool committed = false;
};

// Writes `size` bytes to `target` through an AtomicFileWriter. On false, `error` (when given) says why.
bool WriteFileAtomically(const std::string& target, const void* data, size_t size, std::string* error = nullptr,
                         AtomicFileWriter::Links links = AtomicFileWriter::Links::Follow);

// Opens `path` for reading when it is a regular file of at most `maxBytes` bytes. Never blocks and
// never opens anything else: the path is first taken without opening what it names (so a FIFO or a
// device is never opened, and nothing of a device's opening happens), checked, and only a regular
// file is then opened for reading. A folder is refused as well. Returns the open descriptor (the
// caller closes it) and the size, or -1 with `error` saying why.
int OpenRegularFileForReading(const std::string& path, uint64_t maxBytes, uint64_t& size, std::string& error);
} // namespace orvel::base
