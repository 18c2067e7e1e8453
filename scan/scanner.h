#pragma once
// The folder scanner.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/stringlist.h"
#include "platform/progress.h"

namespace melodex {

// Appends to list the path (folder + names joined with "\") of every entry under
// folder whose lowered last extension equals extension, depth first in listing
// order; a matching folder comes after its contents. Names beginning with "."
// are skipped. Folders that cannot be listed are passed over silently. Folder
// links leading back to a folder on the current descent path are not entered
// again, nor links to a folder on another file system than folder's. Names
// that no entry can hold are passed over: a CR or LF (no catalogue line holds
// one), a "\" (an entry's separator), or a file-system path too long to open.
void ListeFichiers(StringList& list, const std::string& folder, const std::string& extension,
                   bool recurse);
// The same, telling progress of each folder as it is entered (by its file-system
// path, so a drive letter's folder is named on its medium, with the number of
// paths added so far) and asking progress.cancelled() before each entry.
// Returns false when it was cancelled: it then stops at once, and list holds
// only part of what it would have held.
//
// Given a report, a folder whose reading fails (the medium, not a permission or
// a folder gone: see ListingFault) is recorded there and the scan goes on with
// the rest: a scratched disc still gives what can be read. Without one, such a
// folder is passed over. A top folder that cannot be listed at all returns
// false, as a cancelled scan does, with report->topUnlisted set.
struct ScanFailure {
    std::string folder; // its folder text, ending with "\" (the top folder as given)
    std::size_t at = 0; // paths this scan had added when it stopped: where the rest belongs
    int error = 0;      // the errno that stopped it
};
struct ScanReport {
    std::vector<ScanFailure> failed; // in the order they were met
    bool topUnlisted = false;
    std::size_t refused = 0; // folders that may not be read, passed over
    std::size_t unfit = 0;   // names passed over because no entry can hold them
};
bool ListeFichiers(StringList& list, const std::string& folder, const std::string& extension,
                   bool recurse, Progress& progress, ScanReport* report = nullptr);

// The names of the catalogues in the folder cheminBases (its ".dsk" files, in
// any letter case, by NomBase), in the selector's sorted order: what the
// window and the terminal search take for the shelf. A folder that is not
// there holds none.
std::vector<std::string> catalogueNames(const std::string& cheminBases);
// The same for entries whose lowered last extension is any of extensions.
bool ListeFichiers(StringList& list, const std::string& folder,
                   std::span<const std::string_view> extensions, bool recurse, Progress& progress,
                   ScanReport* report = nullptr);

} // namespace melodex
