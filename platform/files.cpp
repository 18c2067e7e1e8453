#include "platform/files.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/fd.h"
#include "platform/pathtext.h"
#include "platform/readfile.h"
#include "platform/savelock.h"
#include "platform/tempfiles.h"

namespace melodex {

std::string locateFile(const std::string& path) {
    for (std::string& p : systemPaths(path)) {
        struct stat st;
        if (::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return std::move(p);
    }
    return {};
}

std::string expectedFilePath(const std::string& path) {
    std::vector<std::string> paths = systemPaths(path);
    for (std::string& p : paths) {
        struct stat st;
        if (::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return std::move(p);
    }
    if (!paths.empty()) return std::move(paths.front());
    // No root for the letter now: the place a disc put in would take.
    std::string_view rest = std::string_view(path).substr(2);
    if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.remove_prefix(1);
    return std::string(kUsualDiscRoot) + mapPath(rest);
}

bool fileExists(const std::string& path) {
    return !locateFile(path).empty();
}

bool folderExists(const std::string& path) {
    if (path.empty()) return true;
    for (const std::string& p : systemPaths(path)) {
        struct stat st;
        if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return true;
    }
    return false;
}

bool removeFile(const std::string& path) {
    const std::string p = systemPath(path);
    return p.empty() || ::unlink(p.c_str()) == 0 || errno == ENOENT;
}

bool pathExists(const std::string& path) {
    const std::string p = systemPath(path);
    struct stat st;
    return !p.empty() && ::lstat(p.c_str(), &st) == 0;
}

bool makeFolders(const std::string& path) {
    const std::string mapped = systemPath(path);
    if (mapped.empty()) return false;
    for (std::size_t slash = mapped.find('/', 1);; slash = mapped.find('/', slash + 1)) {
        const std::string part = mapped.substr(0, slash);
        if (!part.empty()) ::mkdir(part.c_str(), 0700);
        if (slash == std::string::npos) break;
    }
    struct stat st;
    return ::stat(mapped.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string executablePath() {
    std::string buf(PATH_MAX, '\0');
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

namespace {

// Writing past the file-size limit must give EFBIG, not end the program.
class IgnoreFileSizeSignal {
  public:
    IgnoreFileSizeSignal() {
        struct sigaction ign {};
        ign.sa_handler = SIG_IGN;
        sigemptyset(&ign.sa_mask);
        ok_ = ::sigaction(SIGXFSZ, &ign, &old_) == 0;
    }
    ~IgnoreFileSizeSignal() {
        if (ok_) ::sigaction(SIGXFSZ, &old_, nullptr);
    }

  private:
    struct sigaction old_ {};
    bool ok_ = false;
};

bool noRoom(int error) {
    return error == ENOSPC || error == EDQUOT;
}

std::uint32_t thisHostTag() {
    static const std::uint32_t tag = hostTag(hostName());
    return tag;
}

std::string tempName(const std::string& name) {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    return tempFileName(name, ::getpid(), seed, counter++, thisHostTag());
}

// What renames a file, for the tests of a file server that refuses to
// replace (setRenameAt).
RenameAt& renameAtFunction() {
    static RenameAt f = ::renameat;
    return f;
}

// A whole copy of the file `name` as `copy` (both in the folder dir): a hard
// link, else its bytes, flushed. False when neither can be made.
bool keepCopy(int dir, const std::string& name, const std::string& copy) {
    if (::linkat(dir, name.c_str(), dir, copy.c_str(), 0) == 0) return true;
    const Fd in(::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return false;
    Fd out(::openat(dir, copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (out.get() < 0) return false;
    char buf[64 * 1024];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(in.get(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        for (ssize_t done = 0; ok && done < n;) {
            const ssize_t w = ::write(out.get(), buf + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0)
                ok = false;
            else
                done += w;
        }
        if (!ok) break;
    }
    if (ok && ::fsync(out.get()) != 0) ok = false;
    if (::close(out.release()) != 0) ok = false;
    if (!ok) ::unlinkat(dir, copy.c_str(), 0);
    return ok;
}

} // namespace

void setRenameAt(RenameAt f) {
    renameAtFunction() = f ? f : ::renameat;
}

namespace {

// Renames from over to (names in the folder dir). Where the file system
// refuses to rename over a file (some file servers), the old file is kept
// whole beside it (keepCopy) while it is removed and the new one takes its
// name, and put back when that fails: whenever it stops, the old text or the
// new one is whole. False with errno set when the new one is not in place;
// a copy that cannot be kept leaves the old file where it was.
bool renameOver(int dir, const std::string& from, const std::string& to) {
    const RenameAt rename = renameAtFunction();
    if (rename(dir, from.c_str(), dir, to.c_str()) == 0) return true;
    const int refused = errno;
    struct stat st;
    if (refused == ENOENT || ::fstatat(dir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(st.st_mode)) {
        errno = refused;
        return false;
    }
    const std::string copy = tempName(to);
    if (!keepCopy(dir, to, copy)) {
        errno = refused;
        return false;
    }
    bool moved = false;
    if (::unlinkat(dir, to.c_str(), 0) == 0) {
        moved = rename(dir, from.c_str(), dir, to.c_str()) == 0;
        const int failure = errno;
        if (!moved) (void)rename(dir, copy.c_str(), dir, to.c_str());
        errno = failure;
    }
    const int failure = errno;
    ::unlinkat(dir, copy.c_str(), 0);
    errno = moved ? 0 : failure;
    return moved;
}
} // namespace

bool moveFile(const std::string& from, const std::string& to) {
    const std::string a = systemPath(from), b = systemPath(to);
    if (a.empty() || b.empty()) return false;
    const auto [folderA, nameA] = splitMapped(a);
    const auto [folderB, nameB] = splitMapped(b);
    const Fd folder(::open(folderB.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderA == folderB && folder.get() >= 0) {
        if (!renameOver(folder.get(), nameA, nameB)) return false;
    } else if (::rename(a.c_str(), b.c_str()) != 0) {
        return false;
    }
    if (folder.get() >= 0) (void)::fsync(folder.get());
    return true;
}

bool onOpticalDrive(const std::string& fsFolder) {
    // Linux gives its SCSI CD-ROM drives (/dev/sr*, every CD or DVD drive
    // today, SATA and USB ones too) this block major.
    constexpr unsigned kCdromMajor = 11;
    struct stat st;
    return ::stat(fsFolder.c_str(), &st) == 0 && major(st.st_dev) == kCdromMajor;
}

ReadStatus readWholeFile(const std::string& path, std::string& out) {
    if (path.find('\0') != std::string::npos) return ReadStatus::OpenFailed;
    return readFileAt(systemPath(path), out);
}

ReadStatus openFile(const std::string& path, FileSource& source) {
    if (path.find('\0') != std::string::npos) return ReadStatus::OpenFailed;
    return source.open(systemPath(path));
}

namespace {
FileStamp stampOf(const struct stat& st) {
    return FileStamp{static_cast<std::int64_t>(st.st_size),
                     static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                         st.st_mtim.tv_nsec};
}
} // namespace

bool fileStamp(const std::string& path, FileStamp& out) {
    if (path.find('\0') != std::string::npos) return false;
    const std::string p = systemPath(path);
    struct stat st;
    if (p.empty() || ::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out = stampOf(st);
    return true;
}

bool fileStamp(const FileSource& source, FileStamp& out) {
    struct stat st;
    if (source.descriptor() < 0 || ::fstat(source.descriptor(), &st) != 0) return false;
    out = stampOf(st);
    return true;
}

WriteStatus replaceFileContents(const std::string& pathText, std::string_view data) {
    if (pathText.find('\0') != std::string::npos) return WriteStatus::CreateFailed;
    std::string path = systemPath(pathText);
    struct stat st;
    bool exists = ::lstat(path.c_str(), &st) == 0;
    if (exists && S_ISLNK(st.st_mode)) {
        // Replace what the link names, not the link.
        char* real = ::realpath(path.c_str(), nullptr);
        if (real) {
            path = real;
            std::free(real);
        }
        exists = ::stat(path.c_str(), &st) == 0;
    }
    const auto [folder, name] = splitMapped(path);
    if (name.empty()) return WriteStatus::CreateFailed;

    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return WriteStatus::CreateFailed;
    // Writers of files in this folder take turns.
    while (::flock(dir.get(), LOCK_EX) != 0 && errno == EINTR) {
    }

    if (::fstatat(dir.get(), name.c_str(), &st, 0) == 0) {
        if (S_ISDIR(st.st_mode)) return WriteStatus::CreateFailed;
        // A read-only file stays as it is, for root too.
        if ((st.st_mode & 0222) == 0) return WriteStatus::CreateFailed;
        if (::faccessat(dir.get(), name.c_str(), W_OK, AT_EACCESS) != 0)
            return WriteStatus::CreateFailed;
        exists = true;
    } else {
        exists = false;
    }

    std::string temp;
    Fd fd;
    for (int tries = 0; tries < 100 && fd.get() < 0; ++tries) {
        temp = tempName(name);
        fd.reset(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd.get() < 0 && errno != EEXIST) break;
    }
    if (fd.get() < 0) return noRoom(errno) ? WriteStatus::NoSpace : WriteStatus::CreateFailed;
    // What earlier saves of this file left when no save would finish them,
    // their age told by the clock that stamped this file.
    struct stat made;
    if (::fstat(fd.get(), &made) == 0)
        removeStaleTempFiles(dir.get(), name, thisHostTag(), stampOf(made).mtimeNs);
    if (exists) {
        // Best effort: only root may give the file to another owner, so a
        // file of someone else's becomes ours, as an editor's save leaves it.
        [[maybe_unused]] const int owned = ::fchown(fd.get(), st.st_uid, st.st_gid);
        [[maybe_unused]] const int moded = ::fchmod(fd.get(), st.st_mode & 07777);
    }

    bool ok = true;
    int failure = 0; // errno of the step that failed, when it gave one
    {
        IgnoreFileSizeSignal guard;
        std::size_t done = 0;
        while (done < data.size()) {
            const ssize_t n = ::write(fd.get(), data.data() + done, data.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                if (n < 0) failure = errno;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
    }
    // A file system that reserves its blocks late (NFS, a quota) may only
    // refuse them here.
    if (ok && ::fsync(fd.get()) != 0) {
        ok = false;
        failure = errno;
    }
    // A close can report a write the flush did not.
    if (::close(fd.release()) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        ::unlinkat(dir.get(), temp.c_str(), 0);
        return noRoom(failure) ? WriteStatus::NoSpace : WriteStatus::WriteFailed;
    }
    if (!renameOver(dir.get(), temp, name)) {
        failure = errno;
        ::unlinkat(dir.get(), temp.c_str(), 0);
        return noRoom(failure) ? WriteStatus::NoSpace : WriteStatus::CreateFailed;
    }
    (void)::fsync(dir.get());
    return WriteStatus::Ok;
}

void saveFileContents(const std::string& path, std::string_view data) {
    switch (replaceFileContents(path, data)) {
    case WriteStatus::Ok:
        return;
    case WriteStatus::CreateFailed:
        throw createError(path);
    case WriteStatus::WriteFailed:
        throw writeError();
    case WriteStatus::NoSpace:
        throw diskFullError(path);
    }
}

FolderIdentity folderIdentity(const std::string& fsPath) {
    FolderIdentity id;
    const Fd fd(::open(fsPath.empty() ? "." : fsPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (fd.get() >= 0 && ::fstat(fd.get(), &st) == 0) {
        id.known = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
    }
    return id;
}

FileStamp FolderStamps::look(const std::string& fsPath) {
    struct stat st;
    bool found;
    const std::size_t slash = fsPath.rfind('/');
    if (slash == std::string::npos) {
        found = ::stat(fsPath.c_str(), &st) == 0;
    } else {
        const std::string_view folder(fsPath.data(), slash + 1);
        if (folder != folder_) {
            folder_.assign(folder);
            fd_.reset(::open(folder_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        }
        found = fd_.get() < 0 ? ::stat(fsPath.c_str(), &st) == 0
                              : ::fstatat(fd_.get(), fsPath.c_str() + slash + 1, &st, 0) == 0;
    }
    return found && S_ISREG(st.st_mode) ? stampOf(st) : FileStamp{};
}

int readFailure(const std::string& fsPath) {
    struct stat st;
    if (::stat(fsPath.c_str(), &st) != 0) return errno;
    if (!S_ISREG(st.st_mode) || st.st_size == 0) return 0;
    const Fd fd(::open(fsPath.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return errno;
    constexpr std::size_t kHead = 64 * 1024, kTail = 4 * 1024;
    const std::unique_ptr<char[]> buf(new char[kHead]);
    if (::pread(fd.get(), buf.get(), kHead, 0) < 0 ||
        ::pread(fd.get(), buf.get(), kTail, std::max<off_t>(0, st.st_size - off_t{kTail})) < 0)
        return errno;
    return 0;
}

} // namespace melodex
