/*
 * Builds and parses the names of a save's temporary files, and deletes those judged abandoned.
 * tempFileName and tempFileOwner are two halves of one format, sharing the cut and the order of
 * the fields, so a change to one needs its match in the other. removeStaleTempFiles passes each
 * folder entry through tempFileOwner, then judges it by its process or by its age. Nothing is kept
 * between calls.
 */
#include "platform/tempfiles.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <limits>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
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
    // The p == end test must precede *p: a view may end right after the digits.
    if (ec != std::errc() || p == s.data() || p == end || *p != stop || out > max) return false;
    if (s[0] == '0' && p - s.data() > 1) return false;
    s.remove_prefix(static_cast<std::size_t>(p - s.data()) + 1);
    return true;
}

} // namespace

std::uint32_t hostTag(std::string_view host) {
    // These constants shape names on disk: with others, this computer's existing files would look
    // foreign.
    std::uint32_t h = 2166136261u;
    for (const char c : host) {
        // Without the cast, bytes above 127 would sign-extend where char is signed, giving another
        // tag.
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

std::string tempFileName(std::string_view name, pid_t pid, unsigned seed, unsigned counter,
                         std::uint32_t host) {
    std::string out = ".";
    out.append(name.substr(0, kNameCut));
    out.append(".").append(std::to_string(pid));
    out.append("-").append(std::to_string(seed));
    out.append("-").append(std::to_string(counter));
    // Highest digit first, leading zeros kept: 42 gives "0000002a", the fixed width the parser
    // counts on.
    char hex[9];
    for (int i = 0; i < 8; ++i)
        hex[i] = "0123456789abcdef"[(host >> (28 - 4 * i)) & 15];
    out.append("-").append(hex, 8);
    out.append(".tmp");
    return out;
}

TempFileOwner tempFileOwner(std::string_view entry, std::string_view name) {
    const std::string_view cut = name.substr(0, kNameCut);
    if (entry.size() < cut.size() + 2 || entry[0] != '.' || entry.substr(1, cut.size()) != cut ||
        entry[cut.size() + 1] != '.')
        return {};
    std::string_view rest = entry.substr(cut.size() + 2);
    // Unsigned digits only: from_chars on an unsigned type takes no sign.
    unsigned long long pid = 0, seed = 0, counter = 0;
    // Keeps the later cast to pid_t from overflowing.
    constexpr unsigned long long kMaxPid = std::numeric_limits<pid_t>::max();
    constexpr unsigned long long kMaxUnsigned = std::numeric_limits<unsigned>::max();
    if (!takeNumber(rest, '-', kMaxPid, pid) || !takeNumber(rest, '-', kMaxUnsigned, seed) ||
        pid == 0)
        return {};
    TempFileOwner owner;
    owner.pid = static_cast<pid_t>(pid);
    // Tried on a copy, as takeNumber moves its view: "0.tmp" ends here, while "0-0000002a.tmp"
    // fails at the '-' and is read again from rest.
    std::string_view legacy = rest;
    if (takeNumber(legacy, '.', kMaxUnsigned, counter) && legacy == "tmp") return owner;
    if (!takeNumber(rest, '-', kMaxUnsigned, counter) || rest.size() != 12 ||
        rest.substr(8) != ".tmp")
        return {};
    std::uint32_t host = 0;
    for (const char c : rest.substr(0, 8)) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return {};
        host = host << 4 | static_cast<std::uint32_t>(digit);
    }
    owner.host = host;
    return owner;
}

void removeStaleTempFiles(int dirFd, std::string_view name, std::uint32_t host,
                          std::int64_t nowNs) {
    // A listing of its own: reading a descriptor's entries moves its offset.
    const int listFd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listFd < 0) return;
    DIR* dir = ::fdopendir(listFd);
    // On success the stream owns listFd and closedir closes it.
    if (!dir) {
        ::close(listFd);
        return;
    }
    // Names are copied, as readdir may reuse its entry, and removed only after the listing ends.
    std::vector<std::string> stale;
    const pid_t self = ::getpid();
    constexpr std::int64_t kForeignNs = std::chrono::nanoseconds(kForeignTempStaleAfter).count();
    while (const dirent* e = ::readdir(dir)) {
        const TempFileOwner owner = tempFileOwner(e->d_name, name);
        if (owner.pid <= 0) continue;
        if (!owner.host || *owner.host == host) {
            // Signal 0 only probes. EPERM means the process runs under another user, so only ESRCH
            // counts as ended.
            if (owner.pid != self && ::kill(owner.pid, 0) == -1 && errno == ESRCH)
                stale.emplace_back(e->d_name);
            continue;
        }
        // Another computer's process ids mean nothing here: its age alone tells.
        struct stat st;
        // A time ahead of nowNs gives a negative age, so that file stays.
        if (::fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            nowNs - (static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                     st.st_mtim.tv_nsec) >
                kForeignNs)
            stale.emplace_back(e->d_name);
    }
    ::closedir(dir);
    for (const std::string& s : stale)
        ::unlinkat(dirFd, s.c_str(), 0);
}

} // namespace melodex
