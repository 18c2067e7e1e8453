#include "platform/tempfiles.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <limits>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace melodex {

namespace {

constexpr std::size_t kNameCut = 100;

// Reads the decimal number at the front of s, written as tempFileName writes
// it (digits only, no leading zero), up to the byte stop that must follow it,
// and moves s past both. False when it is not there or exceeds max.
bool takeNumber(std::string_view& s, char stop, unsigned long long max, unsigned long long& out) {
    const char* end = s.data() + s.size();
    const auto [p, ec] = std::from_chars(s.data(), end, out);
    if (ec != std::errc() || p == s.data() || p == end || *p != stop || out > max) return false;
    if (s[0] == '0' && p - s.data() > 1) return false;
    s.remove_prefix(static_cast<std::size_t>(p - s.data()) + 1);
    return true;
}

} // namespace

std::string tempFileName(std::string_view name, pid_t pid, unsigned seed, unsigned counter) {
    std::string out = ".";
    out.append(name.substr(0, kNameCut));
    out.append(".").append(std::to_string(pid));
    out.append("-").append(std::to_string(seed));
    out.append("-").append(std::to_string(counter));
    out.append(".tmp");
    return out;
}

pid_t tempFileOwner(std::string_view entry, std::string_view name) {
    const std::string_view cut = name.substr(0, kNameCut);
    if (entry.size() < cut.size() + 2 || entry[0] != '.' || entry.substr(1, cut.size()) != cut ||
        entry[cut.size() + 1] != '.')
        return 0;
    std::string_view rest = entry.substr(cut.size() + 2);
    // Unsigned digits only: from_chars on an unsigned type takes no sign.
    unsigned long long pid = 0, seed = 0, counter = 0;
    constexpr unsigned long long kMaxPid = std::numeric_limits<pid_t>::max();
    constexpr unsigned long long kMaxUnsigned = std::numeric_limits<unsigned>::max();
    if (!takeNumber(rest, '-', kMaxPid, pid) || !takeNumber(rest, '-', kMaxUnsigned, seed) ||
        !takeNumber(rest, '.', kMaxUnsigned, counter) || rest != "tmp" || pid == 0)
        return 0;
    return static_cast<pid_t>(pid);
}

void removeStaleTempFiles(int dirFd, std::string_view name) {
    // A listing of its own: reading a descriptor's entries moves its offset.
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* dir = ::fdopendir(listFd);
    if (!dir) {
        ::close(listFd);
        return;
    }
    std::vector<std::string> stale;
    const pid_t self = ::getpid();
    while (const dirent* e = ::readdir(dir)) {
        const pid_t owner = tempFileOwner(e->d_name, name);
        if (owner > 0 && owner != self && ::kill(owner, 0) == -1 && errno == ESRCH)
            stale.emplace_back(e->d_name);
    }
    ::closedir(dir);
    for (const std::string& s : stale)
        ::unlinkat(dirFd, s.c_str(), 0);
}

} // namespace melodex
