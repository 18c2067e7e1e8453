#include "platform/drives.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/pathtext.h"
#include "platform/profiletext.h"
#include "platform/readfile.h"

namespace melodex {

namespace {

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string withFinalSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// A mountinfo field: "\" and three octal digits stand for one byte.
std::string unescapeField(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto octal = [&](std::size_t k) { return field[k] >= '0' && field[k] <= '7'; };
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) &&
            octal(i + 3)) {
            out += static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) |
                                     (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

std::vector<std::string_view> splitBlanks(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

bool startsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}

std::shared_ptr<const DriveResolver>& currentResolver() {
    static std::shared_ptr<const DriveResolver> resolver;
    return resolver;
}

const DriveResolver& resolver() {
    std::shared_ptr<const DriveResolver>& r = currentResolver();
    if (!r) r = std::make_shared<SystemDrives>(std::string(), UserPlaces::fromSystem());
    return *r;
}

} // namespace

char driveLetterOf(std::string_view text) {
    if (text.size() < 2 || text[1] != ':' || !isAsciiLetter(text[0])) return 0;
    return static_cast<char>(text[0] & ~0x20);
}

std::vector<MountEntry> parseMountInfo(std::string_view text) {
    std::vector<MountEntry> mounts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::vector<std::string_view> f = splitBlanks(text.substr(start, end - start));
        start = end + 1;
        // id parent major:minor root mount-point options [optional...] - type source ...
        std::size_t dash = 6;
        while (dash < f.size() && f[dash] != "-")
            ++dash;
        if (dash + 1 >= f.size()) continue;
        MountEntry m;
        m.root = withFinalSlash(unescapeField(f[4]));
        m.fsType = unescapeField(f[dash + 1]);
        if (dash + 2 < f.size()) m.source = unescapeField(f[dash + 2]);
        mounts.push_back(std::move(m));
    }
    return mounts;
}

std::vector<std::string> removableRoots(const std::vector<MountEntry>& mounts,
                                        std::string_view user) {
    std::vector<std::string> roots;
    const auto add = [&roots](const std::string& root) {
        for (const std::string& r : roots)
            if (r == root) return;
        roots.push_back(root);
    };
    // The latest mount first: the kernel lists mounts in the order they were
    // made. Not by mount ID, the first field: an ID freed by an unmount is given
    // again, lowest first, so a medium plugged in later can have a lower one.
    // A disc in an optical drive comes before the rest: that drive is D:. An
    // image of a disc (a loop device) is only one more medium plugged in.
    for (auto m = mounts.rbegin(); m != mounts.rend(); ++m)
        if (startsWith(m->source, "/dev/sr")) add(m->root);
    const std::string media = "/media/" + std::string(user) + "/";
    const std::string runMedia = "/run/media/" + std::string(user) + "/";
    const auto below = [&user](const std::string& root, const std::string& folder) {
        return !user.empty() && startsWith(root, folder) && root.size() > folder.size();
    };
    for (auto m = mounts.rbegin(); m != mounts.rend(); ++m)
        if (m->fsType == "iso9660" || m->fsType == "udf" || below(m->root, media) ||
            below(m->root, runMedia))
            add(m->root);
    return roots;
}

UserPlaces UserPlaces::fromSystem() {
    UserPlaces p;
    const passwd* pw = ::getpwuid(::getuid());
    const char* home = std::getenv("HOME");
    if (home && *home)
        p.home = home;
    else if (pw && pw->pw_dir)
        p.home = pw->pw_dir;
    // The base directory rules: a relative value is ignored.
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && dataHome[0] == '/') p.dataHome = dataHome;
    if (pw && pw->pw_name)
        p.user = pw->pw_name;
    else if (const char* user = std::getenv("USER"))
        p.user = user;
    p.mountTable = "/proc/self/mountinfo";
    return p;
}

std::vector<std::string> SystemDrives::roots(char letter) const {
    // The user's own mapping first (never from a settings file that is itself
    // on a drive, which would be looked up through this very mapping).
    if (!settingsFile_.empty() && !driveLetterOf(settingsFile_)) {
        std::string settings;
        const std::string mapped =
            settingsFile_.find('\0') == std::string::npos &&
                    readFileAt(mapPath(settingsFile_), settings) == ReadStatus::Ok
                ? profiletext::valueIn(settings, "Lecteurs", std::string(1, letter), "")
                : std::string();
        if (!mapped.empty()) return {withFinalSlash(mapPath(mapped))};
    }
    if (letter == 'C') {
        if (places_.home.empty()) return {};
        return {withFinalSlash(places_.home)};
    }
    std::string table;
    if (readFileAt(mapPath(places_.mountTable), table) != ReadStatus::Ok) return {};
    return removableRoots(parseMountInfo(table), places_.user);
}

void setDriveResolver(std::shared_ptr<const DriveResolver> r) {
    currentResolver() = std::move(r);
}

std::vector<std::string> systemPaths(std::string_view text) {
    const char letter = driveLetterOf(text);
    if (!letter) return {mapPath(text)};
    // What follows "X:" lies below the drive's root, with or without a separator.
    std::string_view rest = text.substr(2);
    if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) rest.remove_prefix(1);
    const std::string below = mapPath(rest);
    std::vector<std::string> paths = resolver().roots(letter);
    for (std::string& p : paths)
        p += below;
    return paths;
}

std::string systemPath(std::string_view text) {
    if (!driveLetterOf(text)) return mapPath(text);
    std::vector<std::string> paths = systemPaths(text);
    if (paths.empty()) return {};
    for (std::string& p : paths) {
        struct stat st;
        if (::lstat(p.c_str(), &st) == 0) return std::move(p);
    }
    return std::move(paths.front());
}

} // namespace melodex
