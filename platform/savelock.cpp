#include "platform/savelock.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <ctime>
#include <random>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/drives.h"
#include "platform/fd.h"
#include "platform/pathtext.h"
#include "platform/tempfiles.h"

namespace melodex {

namespace {

constexpr std::string_view kMagic = "melodex-verrou";
constexpr std::size_t kLockMost = 4096;

// The start time of process pid (field 22 of its stat), in clock ticks since
// the system started; 0 when it cannot be read.
std::uint64_t processStart(pid_t pid) {
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return 0;
    char buf[1024];
    const ssize_t n = ::read(fd.get(), buf, sizeof buf - 1);
    if (n <= 0) return 0;
    const std::string_view text(buf, static_cast<std::size_t>(n));
    // The name, in parentheses, may hold spaces and parentheses of its own.
    std::size_t at = text.rfind(')');
    if (at == std::string_view::npos) return 0;
    // Fields 3 to 21, then the start time.
    for (int field = 2; field < 22 && at != std::string_view::npos; ++field)
        at = text.find(' ', at + 1);
    if (at == std::string_view::npos) return 0;
    std::uint64_t start = 0;
    const char* from = text.data() + at + 1;
    if (std::from_chars(from, text.data() + text.size(), start).ec != std::errc()) return 0;
    return start;
}

std::int64_t nanoseconds(const struct timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The time now by the clock that stamps the files of folder: a file server's
// own, which may differ from this computer's by minutes. This computer's
// when no file can be made there.
std::int64_t folderNow(const std::string& folder, std::uint64_t token) {
    const std::string probe = folder + ".melodex-horloge." + std::to_string(::getpid()) + "-" +
                              std::to_string(token) + ".tmp";
    const Fd fd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    struct stat st;
    if (fd.get() >= 0) {
        const bool stamped = ::write(fd.get(), "", 0) == 0 && ::fstat(fd.get(), &st) == 0;
        ::unlink(probe.c_str());
        if (stamped) return nanoseconds(st.st_mtim);
    }
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

// The lock's text (its first kLockMost bytes) and its age; false when there
// is no such file any more or it cannot be read.
bool readLock(const std::string& path, std::string& text, struct stat& st) {
    const Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) return false;
    text.resize(kLockMost);
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return true;
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

std::string hostName() {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return "?";
    return buf;
}

std::string lockText(const LockHolder& h) {
    std::string out(kMagic);
    out.append("\t").append(h.host);
    out.append("\t").append(std::to_string(h.pid));
    out.append("\t").append(std::to_string(h.start));
    out.append("\t").append(std::to_string(h.token));
    out.push_back('\n');
    return out;
}

std::optional<LockHolder> parseLockText(std::string_view text) {
    const std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) return std::nullopt;
    std::string_view line = text.substr(0, lf);
    std::vector<std::string_view> fields;
    for (std::size_t tab; (tab = line.find('\t')) != std::string_view::npos;) {
        fields.push_back(line.substr(0, tab));
        line.remove_prefix(tab + 1);
    }
    fields.push_back(line);
    if (fields.size() != 5 || fields[0] != kMagic || fields[1].empty()) return std::nullopt;
    LockHolder h;
    h.host.assign(fields[1]);
    const auto number = [](std::string_view s, auto& out) {
        const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
        return !s.empty() && ec == std::errc() && p == s.data() + s.size();
    };
    if (!number(fields[2], h.pid) || h.pid <= 0 || !number(fields[3], h.start) ||
        !number(fields[4], h.token))
        return std::nullopt;
    return h;
}

bool lockMayBeHeld(const std::optional<LockHolder>& holder, const std::string& host,
                   std::int64_t ageNs) {
    if (holder && holder->host == host) {
        if (::kill(holder->pid, 0) != 0 && errno == ESRCH) return false;
        // Another process under the same id: the holder ended.
        const std::uint64_t start = processStart(holder->pid);
        return holder->start == 0 || start == 0 || start == holder->start;
    }
    return ageNs < std::chrono::nanoseconds(kLockStaleAfter).count();
}

SaveLock::SaveLock(std::string path, std::string text)
    : path_(std::move(path)), text_(std::move(text)) {}

SaveLock::SaveLock(SaveLock&& other) noexcept
    : path_(std::move(other.path_)), text_(std::move(other.text_)) {
    other.path_.clear();
}

SaveLock::~SaveLock() {
    if (path_.empty()) return;
    // Not a lock another process took over, judging this one's ended.
    std::string text;
    struct stat st;
    if (readLock(path_, text, st) && text == text_) ::unlink(path_.c_str());
}

std::optional<SaveLock> SaveLock::take(const std::string& pathText, std::string& heldOn) {
    heldOn.clear();
    const std::string path = systemPath(pathText);
    if (path.empty() || path.find('\0') != std::string::npos) return std::nullopt;
    static const std::uint64_t seed = std::random_device{}();
    static std::uint64_t counter = 0;
    const std::string host = hostName();
    const std::uint64_t token = seed ^ (++counter << 40);
    const LockHolder self{host, ::getpid(), processStart(::getpid()), token};
    const std::string text = lockText(self);
    // A stale lock taken over may be taken by another at the same moment:
    // a few rounds, then it is held.
    const auto [folderPart, lockName] = splitMapped(path);
    std::string folder = folderPart;
    if (folder.back() != '/') folder.push_back('/');
    const Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return std::nullopt;
    // What a take killed midway left: this computer's ended processes, and
    // another computer's past an age no save reaches.
    removeStaleTempFiles(dir.get(), lockName, hostTag(host), folderNow(folder, token));
    for (int round = 0; round < 4; ++round) {
        // Written whole under a name of its own, then linked to the lock's
        // name, which fails when it is taken: a kill never leaves a lock that
        // names nobody. Where the file server makes no links, created there
        // exclusively and then written.
        const std::string temp = tempFileName(lockName, ::getpid(), static_cast<unsigned>(seed),
                                              static_cast<unsigned>(counter++), hostTag(host));
        Fd fd(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
        if (fd.get() < 0) return std::nullopt;
        const bool written = writeAll(fd.get(), text) && ::fsync(fd.get()) == 0;
        if (::close(fd.release()) != 0 || !written) {
            ::unlinkat(dir.get(), temp.c_str(), 0);
            return std::nullopt;
        }
        const int linked = ::linkat(dir.get(), temp.c_str(), dir.get(), lockName.c_str(), 0);
        const int linkError = errno;
        ::unlinkat(dir.get(), temp.c_str(), 0);
        if (linked == 0) return SaveLock(path, text);
        if (linkError != EEXIST) {
            fd.reset(::openat(dir.get(), lockName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                              0644));
            if (fd.get() >= 0) {
                const bool done = writeAll(fd.get(), text) && ::fsync(fd.get()) == 0;
                if (::close(fd.release()) != 0 || !done) {
                    ::unlinkat(dir.get(), lockName.c_str(), 0);
                    return std::nullopt;
                }
                return SaveLock(path, text);
            }
        } else {
            errno = EEXIST;
        }
        if (errno != EEXIST) return std::nullopt;
        std::string found;
        struct stat st;
        if (!readLock(path, found, st)) continue; // released meanwhile
        const std::optional<LockHolder> holder = parseLockText(found);
        const std::int64_t age = folderNow(folder, token) - nanoseconds(st.st_mtim);
        if (lockMayBeHeld(holder, host, age)) {
            heldOn = holder ? holder->host : "?";
            return std::nullopt;
        }
        // Removed only while it is still the lock judged ended.
        std::string again;
        if (readLock(path, again, st) && again == found) ::unlink(path.c_str());
    }
    heldOn = "?";
    return std::nullopt;
}

} // namespace melodex
