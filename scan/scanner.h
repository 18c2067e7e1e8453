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
// again, and names holding CR or LF (which no catalogue line can hold) are
// passed over.
void ListeFichiers(StringList& list, const std::string& folder, const std::string& extension,
                   bool recurse);
// The same, telling progress of each folder as it is entered (by its file-system
// path, so a drive letter's folder is named on its medium, with the number of
// paths added so far) and asking progress.cancelled() before each entry.
// Returns false when it was cancelled: it then stops at once, and list holds
// only part of what it would have held.
bool ListeFichiers(StringList& list, const std::string& folder, const std::string& extension,
                   bool recurse, Progress& progress);

} // namespace melodex
