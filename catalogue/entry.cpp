/*
 * Cuts catalogue lines at their first ":\" and joins the pieces again, by byte position alone; the
 * views returned point into the caller's text, which must outlive them.
 */
#include "catalogue/entry.h"

#include <algorithm>

#include "platform/bytes.h"

namespace melodex {

namespace {
constexpr std::string_view kSeparator = ":\\";
}

EntryParts splitEntry(std::string_view line) {
    EntryParts e;
    const std::size_t p = substringPos(line, kSeparator); // from 1; 0 when absent
    // For "CD1:\a.mp3" p is 4: the disc is the 3 bytes before it, the path starts at offset 5.
    if (p > 1) e.disc.assign(line.substr(0, p - 1));
    // An empty line starts from 0, as substr(1) would throw on it.
    e.relative.assign(p > 0 ? line.substr(p + 1) : line.substr(line.empty() ? 0 : 1));
    e.hardDisk = line.substr(0, kHardDiskName.size()) == kHardDiskName;
    return e;
}

std::string_view entryDisc(std::string_view line) {
    const std::size_t p = substringPos(line, kSeparator);
    return p > 1 ? line.substr(0, p - 1) : std::string_view();
}

std::string entryPrefix(std::string_view disc) {
    std::string prefix(disc);
    prefix += kSeparator;
    return prefix;
}

std::string_view listedRelative(std::string_view listed, std::string_view root) {
    // Capped, since substr throws when root is longer than listed.
    return listed.substr(std::min(root.size(), listed.size()));
}

std::optional<std::string_view> entryRelative(std::string_view line) {
    const std::size_t p = substringPos(line, kSeparator);
    if (p == 0) return std::nullopt;
    // A line ending at its ":\" gives an empty path, not nullopt.
    return line.substr(p + 1);
}

std::string entryRealPath(const EntryParts& entry, const std::string& driveRoot,
                          const std::string& hardDiskRoot) {
    return (entry.hardDisk ? hardDiskRoot : driveRoot) + entry.relative;
}

} // namespace melodex
