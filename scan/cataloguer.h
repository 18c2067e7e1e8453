#pragma once
// Cataloguing a disc: list its MP3s, make their entries, read their tags (again
// only for the files that changed) and save the tag file and the catalogue.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/listing.h"
#include "platform/progress.h"
#include "platform/songformats.h"
#include "platform/songtags.h"

namespace melodex {

enum class CatalogueOutcome { Saved, Cancelled };

// What the one who runs the cataloguing answers before anything is written,
// and the medium it saw. An unset question answers no.
struct CatalogueOptions {
    // Folders of the disc failed to read (the first, as a message names it, and
    // how many others): save the catalogue of what could be read?
    std::function<bool(const std::string& first, std::size_t others)> saveWhatWasRead;
    // The disc reads as empty and its catalogue has entries: replace it anyway?
    std::function<bool()> replaceByEmpty;
    // The medium as the command found it when it began (mediumIdentity of the
    // root); unset, as this work begins.
    std::optional<MediumIdentity> medium;
    // The songs listed: the MP3s alone, or every format (songExtensions).
    SongFormats formats = SongFormats::Mp3;
};

// Catalogues the songs (options.formats) under root as disc `disc` in the catalogue folder
// cheminBases: the entries are disc + ":\" + each listed path after root, in
// listing order, saved with SauveBase (whose errors it throws). Tags are read
// with reader, except for files whose size and modification time (to the
// nanosecond) are those that the disc's tag file already holds for the same
// entry. The tag file is saved first, then the catalogue, then the tag file
// again with the stamp of the catalogue's text (see the comment in the
// source). progress hears of every file read; once it is cancelled nothing is
// written and Cancelled is returned.
//
// A disc that fights back still gets its catalogue: a song the medium fails to
// give is an entry without tags (progress.unreadable counts it); a folder that
// fails to list (see ListingFault) is passed over once saveWhatWasRead agreed,
// and the entries the old catalogue held below it are kept in its place, with
// their tag lines. A root that cannot be listed throws the read error naming
// it; a medium that went or changed (see MediumIdentity) throws vanishedError;
// an empty disc replaces a catalogue with entries only once replaceByEmpty
// agreed. Each writes nothing; a question answered no returns Cancelled.
CatalogueOutcome catalogueDisc(const std::string& root, const std::string& disc,
                               const std::string& cheminBases, TagReader& reader,
                               Progress& progress, const CatalogueOptions& options = {});

} // namespace melodex
