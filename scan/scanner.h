#pragma once
// The folder scanner.
#include <string>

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
// a folder gone: see ListingFault) also stops it at once: false is returned, and
// report->failed names that folder. Without one, such a folder is passed over.
struct ScanReport {
    std::string failed;      // the folder text whose reading failed, or empty
    std::size_t refused = 0; // folders that may not be read, passed over
    std::size_t unfit = 0;   // names passed over because no entry can hold them
};
bool ListeFichiers(StringList& list, const std::string& folder, const std::string& extension,
                   bool recurse, Progress& progress, ScanReport* report = nullptr);

} // namespace melodex
