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

    // Lists the folder whose text is `folder` through the open listing `l`.
    void run(Listing& l, const std::string& folder) {
        path.emplace_back(l.dev(), l.ino());
        // A descent can be opened from this listing when the folder text ends
        // with a separator (or is empty): folder + name + "\" then names that
        // subfolder. Otherwise the joined text names something else, so it is
        // looked up as written.
        const bool relative = folder.empty() || folder.back() == '\\' || folder.back() == '/';
        ListingEntry e;
        std::string sub;
        while (l.next(e)) {
            const std::string& name = e.name;
            if (name.empty() || name[0] == '.') continue;
            if (holdsBreak(name)) continue;
            if (recurse && e.folder) {
                sub.clear();
                sub.append(folder).append(name).append(1, '\\');
                std::unique_ptr<Listing> child =
                    relative ? l.startChild(name) : Listing::start(sub + "*.*");
                if (child && !onPath(*child)) run(*child, sub);
            }
            if (extensionMatches(name)) {
                std::string added;
                added.reserve(folder.size() + name.size());
                added.append(folder).append(name);
                list.add(std::move(added));
            }
        }
        path.pop_back();
    }
};

} // namespace

void ListeFichiers(StringList& list, const std::string& folder, const std::string& extension,
                   bool recurse) {
    std::unique_ptr<Listing> top = Listing::start(folder + "*.*");
    if (!top) return;
    Scan scan{list, extension, recurse, {}};
    scan.run(*top, folder);
}

} // namespace melodex
