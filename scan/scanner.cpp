#include "scan/scanner.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "platform/bytes.h"
#include "platform/listing.h"
#include "platform/pathtext.h"

namespace melodex {

namespace {

// A line break no catalogue line can hold; a "\" would split the name in two
// when the entry is opened.
bool unfitName(std::string_view name) {
    // A plain loop: find_first_of would call memchr once per byte of the name.
    for (const char c : name)
        if (c == '\r' || c == '\n' || c == '\\') return true;
    return false;
}

struct Scan {
    StringList& list;
    std::span<const std::string_view> extensions;
    bool recurse;
    Progress& progress;
    int before; // the list's count when the scan began
    ScanReport* report;
    std::uint64_t disc; // the file system of the top folder
    std::size_t refused = 0, unfit = 0;
    // Identities of the folders on the current descent path.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> path;

    bool onPath(const Listing& l) const {
        for (const auto& p : path)
            if (p.first == l.dev() && p.second == l.ino()) return true;
        return false;
    }

    bool extensionMatches(std::string_view name) const {
        const std::string_view ext = extensionOf(name);
        for (const std::string_view extension : extensions) {
            if (ext.size() != extension.size()) continue;
            std::size_t i = 0;
            while (i < ext.size() && lowerAsciiChar(ext[i]) == extension[i])
                ++i;
            if (i == ext.size()) return true;
        }
        return false;
    }

    std::size_t found() const { return static_cast<std::size_t>(list.count() - before); }

    void passOver(std::size_t& count) {
        ++count;
        progress.passedOver(refused, unfit);
    }

    // A folder that could not be listed (errno error): counted, or recorded.
    void unlisted(const std::string& folder, int error) {
        switch (listingFault(error)) {
        case ListingFault::Refused:
            passOver(refused);
            return;
        case ListingFault::Gone:
            return;
        case ListingFault::Failed:
            break;
        }
        if (report) report->failed.push_back({folder, found(), error});
    }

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
            // PATH_MAX counts the final NUL.
            if (unfitName(name) || l.pathLength() + name.size() >= PATH_MAX) {
                passOver(unfit);
                continue;
            }
            // A link off the disc (to "/", to the home folder) is no part of it.
            if (recurse && e.folder && !(e.link && e.dev != disc)) {
                sub.clear();
                sub.append(folder).append(name).append(1, '\\');
                // Told before the listing starts: on a disc, starting it is the wait.
                // Named as the system names it: the user sees which medium is read.
                shown.assign(l.folder()).append(name).append(1, '/');
                progress.listing(shown, found());
                int error = 0;
                std::unique_ptr<Listing> child =
                    relative ? l.startChild(name, error) : Listing::start(sub + "*.*", &error);
                if (!child) {
                    unlisted(sub, error);
                } else if (!onPath(*child) && !run(*child, sub)) {
                    return false;
                }
            }
            if (extensionMatches(name)) {
                std::string added;
                added.reserve(folder.size() + name.size());
                added.append(folder).append(name);
                list.add(std::move(added));
            }
        }
        path.pop_back();
        if (l.error() != 0 && report) report->failed.push_back({folder, found(), l.error()});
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
                   bool recurse, Progress& progress, ScanReport* report) {
    const std::string_view one[] = {extension};
    return ListeFichiers(list, folder, std::span<const std::string_view>(one), recurse, progress,
                         report);
}

bool ListeFichiers(StringList& list, const std::string& folder,
                   std::span<const std::string_view> extensions, bool recurse, Progress& progress,
                   ScanReport* report) {
    const std::string shown = listedFolder(folder); // empty: a drive that is not there
    progress.listing(shown.empty() ? folder : shown, 0);
    if (progress.cancelled()) return false;
    int error = 0;
    std::unique_ptr<Listing> top = Listing::start(folder + "*.*", &error);
    if (!top) {
        // Not there: nothing to list. There but unreadable, refused included:
        // an empty result would pass for an empty folder.
        if (!report || listingFault(error) == ListingFault::Gone) return true;
        report->topUnlisted = true;
        return false;
    }
    Scan scan{list, extensions, recurse, progress, list.count(), report, top->dev(), 0, 0, {}};
    const bool done = scan.run(*top, folder);
    if (report) {
        report->refused = scan.refused;
        report->unfit = scan.unfit;
    }
    return done;
}

std::vector<std::string> catalogueNames(const std::string& cheminBases) {
    StringList paths;
    ListeFichiers(paths, cheminBases, kCatalogueExtension, false);
    // The selector's items are a sorted list: each name is filed in its place.
    StringList names;
    names.setSorted(true);
    for (const std::string& path : paths.items())
        names.add(NomBase(path));
    return names.items();
}

} // namespace melodex
