#pragma once
// Files as the program touches them: the existence test, the executable's
// path, the whole-file read and the replace-when-complete write. Paths are
// path text (see pathtext.h), mapped here; a drive letter is looked up at that
// moment (see drives.h).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/fd.h"
#include "platform/readfile.h"

namespace melodex {

// True when path (mapped) names an existing file that is not a folder.
bool fileExists(const std::string& path);
// The file-system path of that file: for a drive path, below the first root of
// the drive that holds it. Empty when there is none.
std::string locateFile(const std::string& path);
// Where that file is, or will be once its disc is in: locateFile when it finds
// it, else the path below the first root of the drive (the [Lecteurs] mapping,
// the home folder for C:, else the medium tried first), else, for a drive
// that stands for nothing now (no medium in, no mapping), the path below
// kUsualDiscRoot, where Debian mounts the first optical drive.
std::string expectedFilePath(const std::string& path);
inline constexpr std::string_view kUsualDiscRoot = "/media/cdrom/";
// True when path names an existing folder (on any root of its drive); the
// empty text is the current folder.
bool folderExists(const std::string& path);
// True when something of any kind is at path.
bool pathExists(const std::string& path);
// Removes the file at path (mapped), never a folder; true when nothing is
// there afterwards (also when nothing was), else false with errno set.
bool removeFile(const std::string& path);
// Renames the file at from (mapped) to to (mapped), replacing what is there in
// one step, and flushes the folder so that the rename lasts; false with errno
// set when it fails. Where the file system will not rename over a file, see
// replaceFileContents.
bool moveFile(const std::string& from, const std::string& to);
// What renames files (renameat's form), for the tests of a file server that
// refuses to rename over a file; null puts renameat back.
using RenameAt = int (*)(int, const char*, int, const char*);
void setRenameAt(RenameAt f);
// Creates the folder and those above it that are missing (mode 0700); true when
// it is there afterwards.
bool makeFolders(const std::string& path);

// Full path of the running executable.
std::string executablePath();

// True when the file-system folder is on an optical drive (a CD or DVD drive
// itself, not an image mounted through a loop device): there files read side
// by side would only make the drive seek back and forth.
bool onOpticalDrive(const std::string& fsFolder);

// Reads the whole file (mapped path) into out: readFileAt (readfile.h) of the
// file the path text names.
ReadStatus readWholeFile(const std::string& path, std::string& out);
// Opens the file (mapped path) to be read a piece at a time: FileSource::open
// (readfile.h) of the file the path text names.
ReadStatus openFile(const std::string& path, FileSource& source);

// A file's size and modification time, as a later look can compare them.
struct FileStamp {
    std::int64_t size = -1;
    std::int64_t mtimeNs = 0; // nanoseconds since the epoch
    bool operator==(const FileStamp&) const = default;
};
// The stamp of the file at path (mapped; links followed); false when there is
// no such file or it is not a regular file.
bool fileStamp(const std::string& path, FileStamp& out);
// The stamp of the file source holds open: the very file its bytes come from,
// whatever took its name since. False when none is open.
bool fileStamp(const FileSource& source, FileStamp& out);

// NoSpace: the file system had no room left for it (ENOSPC, or EDQUOT: the
// user's quota), at whichever step that showed.
enum class WriteStatus { Ok, CreateFailed, WriteFailed, NoSpace };
// Writes data as the whole new content of path (mapped): a temporary file in the
// same folder, flushed, then renamed over path. Writers of the same path are
// serialised with an advisory lock. A read-only file or a folder at path gives
// CreateFailed. On failure the temporary file is removed and path is untouched.
// Temporary files that earlier saves of path left when their process ended
// midway are removed. Where the file system refuses to rename over a file
// (some file servers), the old file is kept whole beside it (a hard link,
// else a copy) while it is removed and the new one renamed in; one that
// cannot be kept gives CreateFailed, the old file untouched.
WriteStatus replaceFileContents(const std::string& path, std::string_view data);
// replaceFileContents for a save the user asked for: CreateFailed throws
// createError(path), WriteFailed writeError(), NoSpace diskFullError(path) (errors.h).
void saveFileContents(const std::string& path, std::string_view data);

// ---- On file-system paths, already mapped: the cataloguer's looks at a disc.

// A folder's identity, to tell later whether the same folder is still there:
// a medium unmounted leaves its mount point (or nothing) in its place, and its
// files merely missing. The empty path is the current folder.
struct FolderIdentity {
    bool known = false; // the folder could be opened
    std::uint64_t dev = 0, ino = 0;
    bool operator==(const FolderIdentity&) const = default;
};
FolderIdentity folderIdentity(const std::string& fsPath);

// The stamps of the files of one folder after another, each folder opened once
// and its files looked up in it, not from the root each time. Not shared
// between threads.
class FolderStamps {
  public:
    // The stamp of the regular file at fsPath (links followed); size -1 when
    // there is none.
    FileStamp look(const std::string& fsPath);

  private:
    std::string folder_;
    Fd fd_; // the folder's, opened as a path only
};

// Why the file at fsPath cannot be read: the errno of its look, its open, or a
// read of what a tag reader reads first (its start and its end); 0 when it
// reads, or is no regular file (a folder named like a song).
int readFailure(const std::string& fsPath);

} // namespace melodex
