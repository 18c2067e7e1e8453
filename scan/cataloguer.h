#pragma once
// Cataloguing a disc: list its MP3s, make their entries, read their tags (again
// only for the files that changed) and save the tag file and the catalogue.
#include <string>

#include "platform/progress.h"
#include "platform/songtags.h"

namespace melodex {

enum class CatalogueOutcome { Saved, Cancelled };

// Catalogues the MP3s under root as disc `disc` in the catalogue folder
// cheminBases: the entries are disc + ":\" + each listed path after root, in
// listing order, saved with SauveBase (whose errors it throws). Tags are read
// with reader, except for files whose size and modification time (to the
// nanosecond) are those that the disc's tag file already holds for the same
// entry. The tag file is saved first, then the catalogue, then the tag file
// again with the stamp of the catalogue's text (see the comment in the
// source). progress hears of
// every file read; once it is cancelled nothing is written and Cancelled is
// returned. A folder or a file of the disc that the medium fails to give (see
// ListingFault), or a root no longer the folder listed at the end, throws
// the read error naming it, before anything is written.
CatalogueOutcome catalogueDisc(const std::string& root, const std::string& disc,
                               const std::string& cheminBases, TagReader& reader,
                               Progress& progress);

} // namespace melodex
