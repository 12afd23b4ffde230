// Saves over what users really have: read-only files, other people's files, read-only folders, hard and
// symbolic links, names near the limit, files that only look like our temporaries, saves cut short by an
// exception, a full disk or a kill. Every case ends with the user's files as the user expects them, and
// a refused save says why.
//
// The table runs in a child process with a mount namespace of its own (so that a small tmpfs can stand
// for a full disk without touching the machine), once as the user running the tests and, when that is
// the administrator, once more as the unprivileged user "nobody": the same save must then be refused
// where the administrator may write.
#include "platform/base/atomicfile.h"
#include "platform/sky/binarystream.h"
#include "tests/base/filefaults.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sched.h>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;
using orvel::base::AtomicFileWriter;
using orvel::filefaults::FolderEntries;
using orvel::filefaults::ReadFileBytes;
using orvel::filefaults::WriteFileBytes;

namespace
{
using Names = std::set<std::string>;

// Who saves, and what the harness could arrange for it.
struct Runner
{
    // The identity the run step takes on. RunTable also gives the case folders to it before the
    // prepare step fills them.
    uid_t uid = 0;
    gid_t gid = 0;
    uid_t otherUid = 0; // a user other than the runner, owner of "another owner's" files
    gid_t otherGid = 0;
    // Follows from the uid the run step uses, while canChown follows from the harness's own
    // rights. In the run as "nobody" this is false and canChown is true.
    bool privileged = false; // may write whatever the permissions say
    bool canChown = false;   // the harness could give files to another user
    bool mayMount = false;   // mounts stay in the table's own process
    bool smallDisk = false;  // a 256 KiB tmpfs is mounted on the case's folder
    bool boundFile = false;  // a file is mounted over the case's file
    bool accessList = false; // the file system took an access control list
    bool lockedFolder = false; // the read-only folder is closed to the administrator as well (immutable)
};

// Failures collected in the child, reported by the parent.
struct Checks
{
    // Messages are separated by newlines. RunTable splits them again and puts the case's name
    // before each line.
    std::string failures;
    std::string skipped;
    // Notes a failure and lets the case go on, so one run shows every check that fails. The checks
    // run in a forked child, whose gtest results would stay in its own memory, so the text is
    // gathered here and sent to the parent.
    void Expect(bool ok, const std::string& what)
    {
        if (!ok)
            failures += what + "\n";
    }
    // Reports only the description and not the two values, which keeps file contents of up to
    // several hundred KiB out of the report.
    template <typename A, typename B> void Equal(const A& a, const B& b, const std::string& what)
    {
        Expect(a == b, what);
    }
    void Contains(const std::string& text, const std::string& part, const std::string& what)
    {
        Expect(text.find(part) != std::string::npos, what + " (reason \"" + text + "\" lacks \"" + part + "\")");
    }
};

// Looks at the name itself through lstat, so a symbolic link is described and not its target. When
// the call fails, st stays zeroed: the mode and the link count read as 0, and checks against real
// values fail instead of passing by accident.
struct Stat
{
    explicit Stat(const fs::path& p) { ok = lstat(p.c_str(), &st) == 0; }
    bool ok = false;
    struct stat st{};
    // Drops the file type bits and keeps the permissions with the set-user, set-group and sticky
    // bits, so the result compares directly with an octal literal such as 0640.
    mode_t Mode() const { return st.st_mode & 07777; }
};

// Creates a file owned by `uid` with `mode`.
void MakeFile(const fs::path& path, const std::string& bytes, mode_t mode, uid_t uid, gid_t gid)
{
    // The order matters. The bytes go in while the file is still writable, then the owner changes,
    // and the mode comes last because a change of owner may clear mode bits. The final chmod also
    // makes the mode exact whatever the umask is. Without privileges the change of owner fails
    // silently and the file stays the harness's; cases that depend on another owner look at
    // canChown.
    WriteFileBytes(path, bytes);
    (void)lchown(path.c_str(), uid, gid);
    chmod(path.c_str(), mode);
}

// Sets or clears the immutable flag of a folder. While it is set, not even the administrator can
// add, remove or rename names in the folder, though existing files in it can still be written.
// Returns false when the file system has no such flag or the process may not change it.
bool SetImmutable(const fs::path& folder, bool on)
{
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The present flags are read first and only one bit is changed, so other attributes of the
    // folder survive.
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok)
    {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
}

// Gives `path` an access control list that also lets `uid` read and write it (the system's binary form
// of the list: a version, then tag, permissions and id of each entry, little-endian).
bool SetAccessList(const fs::path& path, uid_t uid)
{
    struct Entry
    {
        uint16_t tag, perm;
        uint32_t id;
    };
    // The id field of entries that apply to no particular user or group.
    const uint32_t none = 0xffffffffu;
    // In order: the owner, the user `uid`, the owning group, the mask and everybody else, where 6
    // is read and write and 4 is read. An entry for a named user requires a mask, and the entries
    // have to stand in ascending order of tag or the kernel refuses the list.
    const Entry entries[] = {{0x01, 6, none}, {0x02, 6, uint32_t(uid)}, {0x04, 4, none}, {0x10, 6, none}, {0x20, 4, none}};
    std::string bytes(4, '\0');
    bytes[0] = 2; // version
    for (const Entry& e : entries)
    {
        // Each field is cut into bytes by shifting, so neither the machine's byte order nor struct
        // padding can alter the result. The id 65534, which is 0xfffe, becomes fe ff 00 00. Five
        // entries of 8 bytes after the 4-byte version make 44 bytes.
        const unsigned char b[8] = {uint8_t(e.tag), uint8_t(e.tag >> 8), uint8_t(e.perm), uint8_t(e.perm >> 8),
                                    uint8_t(e.id), uint8_t(e.id >> 8), uint8_t(e.id >> 16), uint8_t(e.id >> 24)};
        bytes.append(reinterpret_cast<const char*>(b), 8);
    }
    return setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0;
}

bool HasAccessList(const fs::path& path)
{
    // With no buffer and size 0 the call only returns the attribute's length, or -1 when there is
    // none.
    return getxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) > 0;
}

bool Save(const fs::path& path, const std::string& bytes, std::string& why,
          AtomicFileWriter::Links links = AtomicFileWriter::Links::Follow)
{
    return orvel::base::WriteFileAtomically(path.string(), bytes.data(), bytes.size(), &why, links);
}

size_t CountTemporariesOf(const fs::path& folder, const std::string& target)
{
    size_t n = 0;
    for (const std::string& name : FolderEntries(folder))
        n += AtomicFileWriter::IsTemporaryNameOf(name, target) ? 1 : 0;
    return n;
}

// Returns the full path of the first matching name, or an empty string when no copy is kept;
// callers test for that with empty().
std::string KeptCopyOf(const fs::path& folder, const std::string& target)
{
    for (const std::string& name : FolderEntries(folder))
        if (AtomicFileWriter::IsKeptCopyNameOf(name, target))
            return (folder / name).string();
    return std::string();
}

// The two texts differ in length, 24 and 45 bytes, so a save cut short or an old tail left behind
// cannot pass for either of them.
const std::string kOld = "the user's old contents\n";
const std::string kNew = "the newer contents, longer than the old ones\n";

// One row of the table, split in two because the harness may lose its privileges in between. The
// prepare steps of the whole table run first, then the run steps. What prepare finds out, such as
// whether a mount worked, travels to run in the case's own Runner.
struct Case
{
    const char* what;
    // Run by the harness as the administrator (or the test's user) before the runner takes over.
    std::function<void(const fs::path& folder, Runner& runner)> prepare;
    // Run as the runner: the save and the checks of what the user's files are after it.
    std::function<void(const fs::path& folder, const Runner& runner, Checks& checks)> run;
};

// The position of a case in this list is also the name of its folder and the index of its Runner,
// so the same index has to be used in both passes of RunTable.
std::vector<Case> SaveCases()
{
    return {
        {"read-only file",
         [](const fs::path& f, Runner& r) { MakeFile(f / "a.sq", kOld, 0444, r.uid, r.gid); },
         [](const fs::path& f, const Runner&, Checks& c) {
             std::string why;
             // This is expected of the administrator too, for whom the system would allow the
             // write. The refusal therefore has to come from the permission bits themselves and
             // not from a failed open.
             c.Expect(!Save(f / "a.sq", kNew, why), "a 0444 file was written");
             c.Contains(why, "read-only", "the refusal");
             c.Equal(ReadFileBytes(f / "a.sq"), kOld, "the contents changed");
             c.Equal(Stat(f / "a.sq").Mode(), mode_t(0444), "the permissions changed");
             c.Equal(FolderEntries(f), Names{"a.sq"}, "something was left beside it");
         }},
        {"another owner's file that everybody may write",
         [](const fs::path& f, Runner& r) {
             // The runner could create and rename files here, but an unprivileged one cannot give
             // a file away. Replacing the target by a rename would leave it owned by the runner,
             // which the owner check below would catch.
             chmod(f.c_str(), 0777);
             MakeFile(f / "a.sq", kOld, 0666, r.otherUid, r.otherGid);
         },
         [](const fs::path& f, const Runner& r, Checks& c) {
             // Without privileges the change of owner in MakeFile had no effect, so the file
             // belongs to the runner and the case would prove nothing.
             if (!r.canChown)
             {
                 c.skipped += "another owner's file: no other owner can be made without privileges\n";
                 return;
             }
             std::string why;
             {
                 // C++ leaves the order in which arguments are evaluated open. With the save
                 // inside the Expect call, the message could be built from `why` before the save
                 // had filled it in, so the result is taken in a statement of its own. The same
                 // pattern recurs in the cases below.
                 const bool done = Save(f / "a.sq", kNew, why); // before the reason is read
                 c.Expect(done, "the save failed: " + why);
             }
             c.Equal(ReadFileBytes(f / "a.sq"), kNew, "the new contents are not there");
             const Stat s(f / "a.sq");
             c.Expect(s.st.st_uid == r.otherUid && s.st.st_gid == r.otherGid, "the file changed hands");
             c.Equal(s.Mode(), mode_t(0666), "the permissions changed");
             c.Equal(FolderEntries(f), Names{"a.sq"}, "something was left beside it");
         }},
        {"another owner's file in a folder everybody may write",
         [](const fs::path& f, Runner& r) {
             chmod(f.c_str(), 0777);
             MakeFile(f / "a.sq", kOld, 0644, r.otherUid, r.otherGid);
         },
         [](const fs::path& f, const Runner& r, Checks& c) {
             if (!r.canChown)
             {
                 c.skipped += "another owner's file: no other owner can be made without privileges\n";
                 return;
             }
             std::string why;
             const bool saved = Save(f / "a.sq", kNew, why);
             // The administrator may write it and keeps its owner; anyone else is refused, though the
             // folder would let a rename replace it.
             if (r.privileged)
             {
                 c.Expect(saved, "the administrator's save failed: " + why);
                 c.Equal(ReadFileBytes(f / "a.sq"), kNew, "the new contents are not there");
             }
             else
             {
                 // With mode 0644 and owner 0, the user "nobody" is one of the others and has read
                 // permission only. The folder is its own, so just the writer's own check of the
                 // file stands in the way.
                 c.Expect(!saved, "another user's file was replaced");
                 c.Contains(why, "may not write", "the refusal");
                 c.Equal(ReadFileBytes(f / "a.sq"), kOld, "the contents changed");
             }
             const Stat s(f / "a.sq");
             c.Expect(s.st.st_uid == r.otherUid && s.st.st_gid == r.otherGid, "the file changed hands");
             c.Equal(s.Mode(), mode_t(0644), "the permissions changed");
             c.Equal(FolderEntries(f), Names{"a.sq"}, "something was left beside it");
         }},
        {"writable file in a read-only folder",
         [](const fs::path& f, Runner& r) {
             MakeFile(f / "a.sq", kOld, 0640, r.uid, r.gid);
             // The file has to exist before the folder is closed. Mode 0555 stops an ordinary user
             // from making new names here but does not bind the administrator, hence the immutable
             // flag for that runner.
             chmod(f.c_str(), 0555);
             if (r.privileged)
                 r.lockedFolder = SetImmutable(f, true);
         },
         [](const fs::path& f, const Runner& r, Checks& c) {
             // For an ordinary user the mode alone closes the folder; for the administrator only
             // the immutable flag does. The save must succeed either way, and only the check of
             // the method depends on this.
             const bool closed = !r.privileged || r.lockedFolder;
             if (!closed)
                 c.skipped += "read-only folder: the administrator may write in it (no immutable folders here)\n";
             AtomicFileWriter writer((f / "a.sq").string());
             c.Expect(writer.IsOpen(), "no writer: " + writer.GetError());
             {
                 // The && keeps Commit from being called after a failed Write.
                 const bool done = writer.Write(kNew) && writer.Commit(); // before the reason is read
                 c.Expect(done, "the save failed: " + writer.GetError());
             }
             // A temporary cannot be created in a closed folder, nor renamed within it, which
             // leaves writing into the existing file.
             if (closed)
                 c.Expect(writer.GetMethod() == AtomicFileWriter::Method::InPlace, "not written in place");
             c.Equal(ReadFileBytes(f / "a.sq"), kNew, "the new contents are not there");
             c.Equal(Stat(f / "a.sq").Mode(), mode_t(0640), "the permissions changed");
             c.Equal(FolderEntries(f), Names{"a.sq"}, "something was left beside it");
         }},
        {"file mounted over another (a bind mount)",
         [](const fs::path& f, Runner& r) {
             MakeFile(f / "a.sq", kOld, 0644, r.uid, r.gid);
             MakeFile(f / "source.sq", kOld, 0644, r.uid, r.gid);
             // The mount is not even tried unless the process has a mount namespace of its own.
             // Once mounted, a.sq and source.sq lead to the same file, and the system refuses to
             // rename another file over a mount point, so the save has to write through it.
             r.boundFile = r.mayMount && mount((f / "source.sq").c_str(), (f / "a.sq").c_str(), nullptr, MS_BIND,
                                               nullptr) == 0;
         },
         [](const fs::path& f, const Runner& r, Checks& c) {
             if (!r.boundFile)
             {
                 c.skipped += "bind mount: no mount could be made here\n";
                 return;
             }
             std::string why;
             {
                 const bool done = Save(f / "a.sq", kNew, why); // before the reason is read
                 c.Expect(done, "the save failed: " + why);
             }
             c.Equal(ReadFileBytes(f / "a.sq"), kNew, "the new contents are not there");
             c.Equal(ReadFileBytes(f / "source.sq"), kNew, "the mounted file was not written");
             c.Equal(FolderEntries(f), (Names{"a.sq", "source.sq"}), "something was left beside it");
         }},
        {"hard link",
         [](const fs::path& f, Runner& r) {
             MakeFile(f / "a.sq", kOld, 0644, r.uid, r.gid);
             fs::create_hard_link(f / "a.sq", f / "b.sq");
         },
         [](const fs::path& f, const Runner&, Checks& c) {
             // Taken before the save, to show afterwards that the same file is still there and not
             // a new one under the old name.
             const ino_t inode = Stat(f / "a.sq").st.st_ino;
             AtomicFileWriter writer((f / "a.sq").string());
             {
                 const bool done = writer.Write(kNew) && writer.Commit(); // before the reason is read
                 c.Expect(done, "the save failed: " + writer.GetError());
             }
             c.Expect(writer.GetMethod() == AtomicFileWriter::Method::InPlace, "not written in place");
             c.Equal(ReadFileBytes(f / "a.sq"), kNew, "the new contents are not there");
             c.Equal(ReadFileBytes(f / "b.sq"), kNew, "the other name was split off");
             const Stat s(f / "a.sq");
             // A rename would give a.sq a new inode and leave b.sq alone with the old contents,
             // each with a link count of 1.
             c.Expect(s.st.st_ino == inode && s.st.st_nlink == 2, "the link was broken");
             c.Equal(FolderEntries(f), (Names{"a.sq", "b.sq"}), "something was left beside it");
         }},
        {"file with an access control list",
         [](const fs::path& f, Runner& r) {
             MakeFile(f / "a.sq", kOld, 0640, r.uid, r.gid);
             r.accessList = SetAccessList(f / "a.sq", r.otherUid);
         },
         [](const fs::path& f, const Runner& r, Checks& c) {
             if (!r.accessList)
             {
                 c.skipped += "access control list: the file system takes none\n";
                 return;
             }
             AtomicFileWriter writer((f / "a.sq").string());
             {
                 const bool done = writer.Write(kNew) && writer.Commit(); // before the reason is read
                 c.Expect(done, "the save failed: " + writer.GetError());
             }
             c.Expect(writer.GetMethod() == AtomicFileWriter::Method::InPlace, "not written in place");
             c.Equal(ReadFileBytes(f / "a.sq"), kNew, "the new contents are not there");
             c.Expect(HasAccessList(f / "a.sq"), "the access control list was lost");
             c.Equal(FolderEntries(f), Names{"a.sq"}, "something was left beside it");
         }},
        {"symbolic link, saved as the user asked",
         [](const fs::path& f, Runner& r) {
             MakeFile(f / "real.sq", kOld, 0600, r.uid, r.gid);
             // The target is relative and resolves from the link's own folder, so the save has to
             // look for real.sq there and not in the working directory.
             fs::create_symlink("real.sq", f / "link.sq");
             (void)lchown((f / "link.sq").c_str(), r.uid, r.gid);
         },
         [](const fs::path& f, const Runner&, Checks& c) {
             std::string why;
             {
                 const bool done = Save(f / "link.sq", kNew, why); // before the reason is read
                 c.Expect(done, "the save failed: " + why);
             }
             c.Expect(fs::is_symlink(f / "link.sq"), "the link was replaced by a file");
             c.Equal(ReadFileBytes(f / "real.sq"), kNew, "the file the link names was not written");
             c.Equal(Stat(f / "real.sq").Mode(), mode_t(0600), "the permissions changed");
             c.Equal(FolderEntries(f), (Names{"link.sq", "real.sq"}), "something was left beside it");
         }},
        {"symbolic link, named by a file's contents",
         [](const fs::path& f, Runner& r) {
             MakeFile(f / "real.sq", kOld, 0600, r.uid, r.gid);
             fs::create_symlink("real.sq", f / "cache.pc2");
             (void)lchown((f / "cache.pc2").c_str(), r.uid, r.gid);
         },
         [](const fs::path& f, const Runner&, Checks& c) {
             std::string why;
             // The files are laid out as in the case before; only the Refuse argument differs, and
             // it turns a save through the link into an error that leaves both names alone.
             c.Expect(!Save(f / "cache.pc2", kNew, why, AtomicFileWriter::Links::Refuse), "the link was followed");
             c.Contains(why, "symbolic link", "the refusal");
             c.Expect(fs::is_symlink(f / "cache.pc2"), "the link was replaced");
             c.Equal(ReadFileBytes(f / "real.sq"), kOld, "the linked file changed");
             c.Equal(FolderEntries(f), (Names{"cache.pc2", "real.sq"}), "something was left beside it");
         }},
        {"names at the system's limit",
         [](const fs::path& f, Runner& r) {
             // With a limit of 255 this is 252 letters and a 3-byte extension, exactly the longest
             // name allowed.
             MakeFile(f / (std::string(pathconf(f.c_str(), _PC_NAME_MAX) - 3, 'n') + ".sq"), kOld, 0644, r.uid, r.gid);
         },
         [](const fs::path& f, const Runner&, Checks& c) {
             const size_t limit = size_t(pathconf(f.c_str(), _PC_NAME_MAX));
             const std::string old = std::string(limit - 3, 'n') + ".sq";
             // This name has no file yet, so the loop covers both replacing a file and creating
             // one. At a limit of 255 it is 251 letters and 4 bytes of extension.
             const std::string fresh = std::string(limit - 4, 'f') + ".seq";
             for (const std::string& name : {old, fresh})
             {
                 AtomicFileWriter writer((f / name).string());
                 c.Expect(writer.IsOpen(), "no writer for a name of " + std::to_string(name.size()) + " bytes: " +
                                               writer.GetError());
                 // Adding anything to a name already at the limit would make the system refuse it,
                 // so the temporary cannot simply be the target's name with a suffix.
                 c.Expect(fs::path(writer.GetTemporaryPath()).filename().string().size() <= limit,
                          "the temporary's name is too long");
                 {
                     const bool done = writer.Write(kNew) && writer.Commit(); // before the reason is read
                     c.Expect(done, "the save failed: " + writer.GetError());
                 }
                 c.Equal(ReadFileBytes(f / name), kNew, "the new contents are not there");
             }
             c.Equal(FolderEntries(f), (Names{old, fresh}), "something was left beside them");
         }},
        {"user files that look like temporaries",
         [](const fs::path& f, Runner& r) {
             MakeFile(f / "notes.txt", kOld, 0644, r.uid, r.gid);
             // Each file holds its own name, so the loop at the end of the case notices one that
             // was overwritten or swapped as well as one that is gone.
             for (const char* name : {".notes.txt.orveltmp-2024-01", ".notes.txt.orveltmp-1-2-3-0badc0de",
                                      ".orveltmp-1-2-3-0badc0de", ".notes.txt.orveltmp-1-2-3-4-0badc0de"})
                 MakeFile(f / name, std::string("mine: ") + name, 0644, r.uid, r.gid);
         },
         [](const fs::path& f, const Runner&, Checks& c) {
             // Taken before the save and compared after the clean-up: equal sets mean that no user
             // file vanished and no temporary stayed.
             const Names before = FolderEntries(f);
             std::string why;
             {
                 const bool done = Save(f / "notes.txt", kNew, why); // before the reason is read
                 c.Expect(done, "the save failed: " + why);
             }
             c.Equal(AtomicFileWriter::RemoveStaleTemporaries((f / "notes.txt").string()), 0,
                     "the clean-up took a user's file");
             c.Equal(FolderEntries(f), before, "a user's file went");
             for (const std::string& name : before)
                 if (name != "notes.txt")
                     c.Equal(ReadFileBytes(f / name), "mine: " + name, name + " changed");
         }},
        {"exception in the middle of a save",
         [](const fs::path& f, Runner& r) {
             MakeFile(f / "a.seq", kOld, 0644, r.uid, r.gid);
             MakeFile(f / "b.sq", kOld, 0644, r.uid, r.gid);
         },
         [](const fs::path& f, const Runner&, Checks& c) {
             try
             {
                 // Half of the new text, 22 of 45 bytes, is written before the throw. The stream
                 // is destroyed while the exception unwinds, before the catch is entered, and that
                 // destruction must not count as a finished save.
                 orvel::sky::FileOutput out((f / "a.seq").c_str());
                 out.Write(kNew.data(), kNew.size() / 2);
                 throw std::runtime_error("the sequence could not be written");
             }
             catch (const std::runtime_error&)
             {
             }
             try
             {
                 // The same with the writer itself: it is destroyed with five bytes written and
                 // without a Commit, which has to drop the temporary and leave b.sq alone.
                 AtomicFileWriter writer((f / "b.sq").string());
                 writer.Write(kNew.substr(0, 5));
                 throw std::runtime_error("the sequence could not be written");
             }
             catch (const std::runtime_error&)
             {
             }
             c.Equal(ReadFileBytes(f / "a.seq"), kOld, "the binary stream committed a partial file");
             c.Equal(ReadFileBytes(f / "b.sq"), kOld, "the writer committed a partial file");
             c.Equal(FolderEntries(f), (Names{"a.seq", "b.sq"}), "something was left beside them");
         }},
        {"full disk",
         [](const fs::path& f, Runner& r) {
             r.smallDisk = r.mayMount && mount("tmpfs", f.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0755") == 0;
             // The mount hides the folder prepared by RunTable and brings a root directory of its
             // own, so the runner has to be made its owner again.
             if (r.smallDisk)
                 (void)chown(f.c_str(), r.uid, r.gid);
             // The three files of 64 KiB take 192 of the 256 KiB and the hard link takes no
             // further data, so at most 64 KiB stay free for the saves below.
             MakeFile(f / "a.seq", std::string(64 * 1024, 'o'), 0644, r.uid, r.gid);
             MakeFile(f / "b.seq", std::string(64 * 1024, 'o'), 0644, r.uid, r.gid);
             fs::create_hard_link(f / "b.seq", f / "c.seq");
             // A file in a closed folder: its new contents and the copy of its old ones wait elsewhere,
             // and only the room for the new contents on this disk is missing.
             fs::create_directories(f / "closed");
             MakeFile(f / "closed" / "d.seq", std::string(64 * 1024, 'o'), 0644, r.uid, r.gid);
             chmod((f / "closed").c_str(), 0555);
             if (r.privileged)
                 r.lockedFolder = SetImmutable(f / "closed", true);
         },
         [](const fs::path& f, const Runner& r, Checks& c) {
             // Declared outside the branch so that the limit lasts until the end of the case and
             // covers each save in it.
             std::unique_ptr<orvel::filefaults::FileSizeLimit> limit;
             if (!r.smallDisk)
             {
                 c.skipped += "full disk: no tmpfs could be mounted; a file-size limit stands for it\n";
                 // 96 KiB lies above the 64 KiB of the old files and below the 160 and 512 KiB of
                 // the new contents, so a copy of old contents still fits while the new ones fail.
                 limit = std::make_unique<orvel::filefaults::FileSizeLimit>(96 * 1024);
             }
             const std::string big(512 * 1024, 'n');
             // Replaced by a rename, and written in place (a file with two names).
             for (const char* name : {"a.seq", "b.seq"})
             {
                 std::string why;
                 c.Expect(!Save(f / name, big, why), std::string(name) + ": a save that did not fit succeeded");
                 // The system's own words for the two errors: a full disk, or a file that passes
                 // the size limit.
                 c.Contains(why, r.smallDisk ? "No space left" : "too large", name);
                 c.Equal(ReadFileBytes(f / name), std::string(64 * 1024, 'o'), std::string(name) + " changed");
             }
             c.Equal(ReadFileBytes(f / "c.seq"), std::string(64 * 1024, 'o'), "the other name changed");
             {
                 std::string why;
                 // Written in place, d.seq would have to grow from 64 to 160 KiB. These 96 KiB
                 // more do not fit into the 64 KiB at most that are free, and 160 KiB also exceeds
                 // the 96 KiB limit used without a small disk.
                 c.Expect(!Save(f / "closed" / "d.seq", std::string(160 * 1024, 'n'), why),
                          "closed/d.seq: a save that did not fit succeeded");
                 c.Contains(why, r.smallDisk ? "No space left" : "too large", "closed/d.seq");
                 c.Equal(ReadFileBytes(f / "closed" / "d.seq"), std::string(64 * 1024, 'o'), "closed/d.seq changed");
             }
             c.Equal(FolderEntries(f), (Names{"a.seq", "b.seq", "c.seq", "closed"}), "something was left beside them");
             c.Equal(FolderEntries(f / "closed"), Names{"d.seq"}, "something was left beside closed/d.seq");
             // RunTable sets TMPDIR before the cases run, so the variable exists here. The folder
             // is shared by the whole table, so something left by an earlier case would show up
             // here as well.
             c.Equal(FolderEntries(std::getenv("TMPDIR")), Names{}, "something was left in the temporary folder");
         }},
        {"killed writer",
         [](const fs::path& f, Runner& r) {
             MakeFile(f / "a.seq", kOld, 0644, r.uid, r.gid);
             MakeFile(f / "b.seq", "", 0644, r.uid, r.gid);
             fs::create_hard_link(f / "b.seq", f / "c.seq");
         },
         [](const fs::path& f, const Runner&, Checks& c) {
             const std::string big(64 * 1024, 'n');
             // SIGXFSZ is what the system sends to a process that writes past its file-size limit.
             // The 64 KiB to be saved go far beyond 4096 bytes, so the process dies with the
             // temporary partly written and no destructor gets to remove it.
             const int signal = orvel::filefaults::RunKilledMidWrite(
                 [&] { orvel::base::WriteFileAtomically((f / "a.seq").string(), big.data(), big.size()); }, 4096);
             c.Equal(signal, int(SIGXFSZ), "the writer was not killed in the middle");
             c.Equal(ReadFileBytes(f / "a.seq"), kOld, "the killed writer changed the file");
             c.Equal(CountTemporariesOf(f, "a.seq"), size_t(1), "the killed writer left no temporary");
             {
                 // A running writer's temporary stays; the dead one's goes.
                 AtomicFileWriter live((f / "a.seq").string());
                 {
                     const bool done = live.Write(kNew); // before the reason is read
                     c.Expect(done, "no writer: " + live.GetError());
                 }
                 // One temporary is the right count here too, but it is now the live writer's. Two
                 // would mean that the dead writer's was still lying there.
                 c.Equal(CountTemporariesOf(f, "a.seq"), size_t(1), "the next writer did not clean up");
                 c.Equal(AtomicFileWriter::RemoveStaleTemporaries((f / "a.seq").string()), 0,
                         "a running writer's temporary was taken");
                 {
                     const bool done = live.Commit(); // before the reason is read
                     c.Expect(done, "the save failed: " + live.GetError());
                 }
             }
             c.Equal(ReadFileBytes(f / "a.seq"), kNew, "the new contents are not there");

             // Killed at any moment while writing in place (a file with two names): the file is whole,
             // old or new, or a copy of its old contents is kept beside it, which the clean-up leaves.
             const std::string old(1 << 20, 'o');
             // Four MiB over one MiB keep the writer busy long enough for some of the delays to
             // fall into the write itself.
             const std::string large(4 << 20, 'n');
             // Which stage a delay hits depends on the machine: 0 may kill the child before it has
             // begun, and a long one may find it finished. The checks below therefore accept each
             // stage and do not expect a particular one.
             for (int delayUs : {0, 200, 1000, 3000, 6000, 10000, 20000, 40000})
             {
                 const std::string at = "killed after " + std::to_string(delayUs) + " us: ";
                 // Each round starts from whole old contents, whatever the round before left in
                 // the file.
                 WriteFileBytes(f / "b.seq", old);
                 const pid_t writer = fork();
                 if (writer == 0)
                 {
                     orvel::base::WriteFileAtomically((f / "b.seq").string(), large.data(), large.size());
                     // Leaves at once, so the child neither goes on with the loop nor flushes
                     // buffers and runs exit handlers it inherited.
                     _exit(0);
                 }
                 usleep(useconds_t(delayUs));
                 // If the child has already ended, its process id stays reserved until waitpid
                 // collects it, so the signal cannot reach an unrelated process.
                 kill(writer, SIGKILL);
                 waitpid(writer, nullptr, 0);
                 // Read through the second name, which shows what happened to the shared file
                 // itself.
                 const std::string now = ReadFileBytes(f / "c.seq");
                 const std::string kept = KeptCopyOf(f, "b.seq");
                 if (now != old && now != large)
                     c.Expect(!kept.empty() && ReadFileBytes(kept) == old,
                              at + "the file is partly written and its old contents are lost");
                 // A copy may be there even though the file is whole, when the kill came after the
                 // copy was made and before it was removed. It must survive the clean-up in that
                 // case too.
                 if (!kept.empty())
                 {
                     c.Equal(AtomicFileWriter::RemoveStaleTemporaries((f / "b.seq").string()), 0,
                             at + "the clean-up took something");
                     c.Expect(fs::exists(kept), at + "the clean-up took the kept copy");
                     // The case removes the copy itself; otherwise the folder check below would
                     // fail and the next round could mistake it for its own.
                     fs::remove(kept);
                 }
                 c.Expect(Stat(f / "b.seq").st.st_nlink == 2, at + "the link was broken");
                 // The count is ignored because it depends on the moment of the kill whether a
                 // temporary was left. What matters is the state of the folder after it.
                 AtomicFileWriter::RemoveStaleTemporaries((f / "b.seq").string());
                 c.Equal(FolderEntries(f), (Names{"a.seq", "b.seq", "c.seq"}), at + "something was left beside it");
             }
         }},
    };
}

// Runs every case as `uid` (the current user when it is the current one) in a child and returns what
// failed and what was skipped.
void RunTable(const fs::path& root, uid_t uid, gid_t gid, std::string& failures, std::string& skipped)
{
    // The ASSERT macros return from the function they stand in, which must therefore be void; the
    // results go back through the two references.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // The child can mount, change TMPDIR and give up its privileges for good, while the test
    // process keeps its own state for the next test.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        close(pipeFds[0]);
        std::string report;
        // Describes the harness, which is still the user who started the tests; the runner's
        // rights are set apart from it below.
        const bool privileged = geteuid() == 0;
        // Mounts stay in this child.
        const bool ownMounts = privileged && unshare(CLONE_NEWNS) == 0 &&
                               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        Runner runner;
        runner.uid = uid;
        runner.gid = gid;
        runner.privileged = uid == 0;
        runner.canChown = privileged;
        runner.mayMount = ownMounts;
        // The other owner has to differ from the runner: 65534 for the administrator and 0 for
        // anyone else, including a "nobody" whose own id is 65534.
        runner.otherUid = uid == 0 ? 65534 : 0;
        runner.otherGid = gid == 0 ? 65534 : 0;
        const fs::path tmp = root / "tmp";
        fs::create_directories(tmp);
        // Set explicitly because the umask trims the mode of a new folder. Any user may create
        // files here, and the sticky bit keeps users from removing each other's.
        chmod(tmp.c_str(), 01777);
        setenv("TMPDIR", tmp.c_str(), 1);
        const std::vector<Case> cases = SaveCases();
        // Each case gets its own copy of the common values, so a flag set by one prepare step does
        // not show in another case.
        std::vector<Runner> runners(cases.size(), runner);
        // The whole table is prepared before the change of user below, which cannot be undone:
        // mounts, changes of owner and immutable flags need the harness's rights.
        for (size_t i = 0; i < cases.size(); ++i)
        {
            const fs::path folder = root / std::to_string(i);
            fs::create_directories(folder);
            (void)chown(folder.c_str(), uid, gid);
            cases[i].prepare(folder, runners[i]);
        }
        if (uid != geteuid())
        {
            // The groups go first and the user last, since a process that has given up the
            // administrator's user id may no longer change its groups. Setting the real, effective
            // and saved ids together leaves no way back.
            if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0)
            {
                report = "F cannot become user " + std::to_string(uid) + "\n";
                (void)!write(pipeFds[1], report.data(), report.size());
                _exit(1);
            }
            // A change of user can clear the process's dumpable flag, and Linux then gives its
            // entries under /proc to the administrator. Setting the flag again returns them to the
            // runner.
            prctl(PR_SET_DUMPABLE, 1);
        }
        for (size_t i = 0; i < cases.size(); ++i)
        {
            Checks checks;
            cases[i].run(root / std::to_string(i), runners[i], checks);
            // Each message becomes one line of the report, for example "F read-only file: the
            // permissions changed". Skipped cases get an "S" and no case name, as their messages
            // name the subject already.
            std::istringstream lines(checks.failures);
            for (std::string line; std::getline(lines, line);)
                report += std::string("F ") + cases[i].what + ": " + line + "\n";
            std::istringstream skips(checks.skipped);
            for (std::string line; std::getline(skips, line);)
                report += "S " + line + "\n";
        }
        (void)!write(pipeFds[1], report.data(), report.size());
        // The child is a copy of the test process, so it must not return into gtest or run its
        // exit handlers.
        _exit(0);
    }
    // The parent's copy of the writing end has to go, or the read loop below would wait forever
    // for an end of file.
    close(pipeFds[1]);
    std::string report;
    char buffer[4096];
    // The pipe is emptied before waitpid. A report larger than the pipe's buffer would otherwise
    // block the child in write while the parent waited for it to end.
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof(buffer))) > 0;)
        report.append(buffer, size_t(n));
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // The child sends its report only at the end, so a crash halfway leaves it empty, which would
    // look like success without this check.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the table's process ended badly";
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);)
        (line.rfind("F ", 0) == 0 ? failures : skipped) += line.substr(2) + "\n";
}

// Gives each test an empty folder named after the process id, so runs at the same time do not
// meet. Clear runs before the test as well as after it, since an earlier process with the same id
// may have been cut short.
class SaveTable : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = fs::temp_directory_path() / ("orvel_saves_" + std::to_string(::getpid()));
        Clear();
        fs::create_directories(root);
        // The user "nobody" has to pass through this folder to reach its cases, whatever the umask
        // says.
        chmod(root.c_str(), 0755);
    }
    void TearDown() override { Clear(); }
    // Opens what the cases closed and then deletes the tree. Immutable folders and folders without
    // write permission would otherwise stop the removal.
    void Clear()
    {
        std::error_code ec;
        if (!fs::exists(root, ec))
            return;
        // The iterator enters a folder only when it moves on, after the body has opened it. Links
        // are left out because is_directory follows them and the changes would reach their
        // targets.
        for (const auto& entry : fs::recursive_directory_iterator(root, ec))
            if (entry.is_directory(ec) && !entry.is_symlink(ec))
            {
                // The flag goes first because an immutable folder refuses a change of its mode.
                SetImmutable(entry.path(), false);
                chmod(entry.path().c_str(), 0755);
            }
        fs::remove_all(root, ec);
    }
    fs::path root;
};
} // namespace

TEST_F(SaveTable, AsThisUser)
{
    std::string failures, skipped;
    // Passing the current effective ids makes RunTable skip the change of user, so an
    // administrator runs the cases with full rights.
    RunTable(root / "self", geteuid(), getegid(), failures, skipped);
    EXPECT_EQ(failures, "");
    // Skipped cases do not fail the test; they are printed so that a pass does not hide what could
    // not be tried.
    if (!skipped.empty())
        std::cout << "Not shown here:\n" << skipped;
}

TEST_F(SaveTable, AsAnUnprivilegedUser)
{
    const passwd* nobody = getpwnam("nobody");
    if (geteuid() != 0 || !nobody)
        GTEST_SKIP() << "only the administrator can run the table as the user \"nobody\"";
    std::string failures, skipped;
    // The administrator still prepares the folders, so cases that need another owner can run here,
    // while the saves happen as "nobody".
    RunTable(root / "nobody", nobody->pw_uid, nobody->pw_gid, failures, skipped);
    EXPECT_EQ(failures, "");
    if (!skipped.empty())
        std::cout << "Not shown here:\n" << skipped;
}
