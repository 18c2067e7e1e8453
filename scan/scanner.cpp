#include "scan/scanner.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/bytes.h"
#include "platform/listing.h"
#include "platform/pathtext.h"

namespace melodex {

namespace {

bool holdsBreak(std::string_view name) {
    // A plain loop: find_first_of would call memchr once per byte of the name.
    for (const char c : name)
        if (c == '\r' || c == '\n') return true;
    return false;
}

struct Scan {
    StringList& list;
    std::string_view extension;
    bool recurse;
    Progress& progress;
    int before; // the list's count when the scan began
    // Identities of the folders on the current descent path.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> path;

    bool onPath(const Listing& l) const {
        for (const auto& p : path)
            if (p.first == l.dev() && p.second == l.ino()) return true;
        return false;
    }

    bool extensionMatches(std::string_view name) const {
        const std::string_view ext = extensionOf(name);
        if (ext.size() != extension.size()) return false;
        for (std::size_t i = 0; i < ext.size(); ++i)
            if (lowerAsciiChar(ext[i]) != extension[i]) return false;
        return true;
    }

    std::size_t found() const { return static_cast<std::size_t>(list.count() - before); }

    // Lists the folder whose text is `folder` through the open listing `l`;
    // false when the progress asked to stop.
    bool run(Listing& l, const std::string& folder) {
        path.emplace_back(l.dev(), l.ino());
        // A descent can be opened from this listing when the folder text ends
        // with a separator (or is empty): folder + name + "\" then names that
        // subfolder. Otherwise the joined text names something else, so it is
        // looked up as written.
        const bool relative = folder.empty() || folder.back() == '\\' || folder.back() == '/';
        ListingEntry e;
        std::string sub, shown;
        while (l.next(e)) {
            if (progress.cancelled()) return false;
            const std::string& name = e.name;
            if (name.empty() || name[0] == '.') continue;
            if (holdsBreak(name)) continue;
            if (recurse && e.folder) {
                sub.clear();
                sub.append(folder).append(name).append(1, '\\');
                // Told before the listing starts: on a disc, starting it is the wait.
                // Named as the system names it: the user sees which medium is read.
                shown.assign(l.folder()).append(name).append(1, '/');
                progress.listing(shown, found());
                std::unique_ptr<Listing> child =
                    relative ? l.startChild(name) : Listing::start(sub + "*.*");
                if (child && !onPath(*child) && !run(*child, sub)) return false;
            }
            if (extensionMatches(name)) {
                std::string added;
                added.reserve(folder.size() + name.size());
                added.append(folder).append(name);
                list.add(std::move(added));
            }
        }
        path.pop_back();
        return true;
    }
};

} // namespace

void ListeFichiers(StringList& list, const std::string& folder, const std::string& extension,
                   bool recurse) {
    NoProgress none;
    ListeFichiers(list, folder, extension, recurse, none);
}

bool ListeFichiers(StringList& list, const std::string& folder, const std::string& extension,
                   bool recurse, Progress& progress) {
    const std::string shown = listedFolder(folder); // empty: a drive that is not there
    progress.listing(shown.empty() ? folder : shown, 0);
    if (progress.cancelled()) return false;
    std::unique_ptr<Listing> top = Listing::start(folder + "*.*");
    if (!top) return true;
    Scan scan{list, extension, recurse, progress, list.count(), {}};
    return scan.run(*top, folder);
}

} // namespace melodex
