#pragma once
// The search over every catalogue, as the window runs it, and the view of one
// catalogue: each line with its song's tags where the catalogue's tag file
// matches it.
#include <functional>
#include <string>
#include <vector>

#include "catalogue/stringlist.h"

namespace melodex {

// Empties results, then reads each catalogue of discs in order and lists each
// entry whose line holds query (ASCII letters compared without regard to
// case), as given or, for a UTF-8 query with accents, in its Windows-1252
// form; and, when the catalogue's tag file was made for it as it stands, each
// entry whose song's artist, title or album holds the query as given (tags are
// UTF-8). Never the year, track, genre, duration or size. An entry is listed
// once, with its tags when it has any: a catalogue's entries found by their
// line first, in file order, then those found by their tags alone. afterEach
// runs once each catalogue has been searched in full. An error (a catalogue
// that cannot be opened, a line refused) ends the search with the lines found
// so far kept; a tag file that is missing, unreadable, damaged or made for
// another state of its catalogue is passed over, and that catalogue searched
// by its lines alone.
//
// The broad rule ("Recherche large") lists, besides, each entry for which
// every word of the query (cut at blanks) stands in its line or in its
// song's artist, title or album, each word in any of them, in any order,
// letters compared as appendSearchFold folds them (without case or accents),
// lines in either encoding; a word that the disc's card holds (readDiscCard:
// its Rangement, Prêté à or Notes) stands in each of its lines. It only adds: what the plain rule
// lists is listed too, each entry once. A query of blanks alone has no words: it is looked for by
// the plain rule alone.
// Under it, the query's filters (see queryfilters.h) hold every line listed:
// the other words are searched as above, and with no other word every line
// whose song passes them is listed.
enum class SearchRule { Plain, Broad };
void searchCatalogues(LineSink& results, const std::string& cheminBases,
                      const std::vector<std::string>& discs, const std::string& query,
                      const std::function<void()>& afterEach, SearchRule rule = SearchRule::Plain);

// Reads the whole catalogue of `disc` (one read) into target, each line with
// its song's tags when the catalogue's tag file was made for it as it stands
// (else the line alone): the target is cleared only once the file is read,
// then each line is added in file order. The file read is catalogueFile(...),
// and its path is the one an error names. Throws openError(path) when the
// file cannot be opened or read, or when the disc name could lead outside the
// folder ("/", "\", NUL, "." or ".."); the tag file never makes it fail.
void ChargeBase(LineSink& target, const std::string& cheminBases, const std::string& disc);

// The texts a catalogue and its tag file are read into: kept from one
// catalogue to the next, reading many finds its memory already there. The
// lines given to target are views into them.
struct CatalogueTexts {
    std::string text, tagText;
};
void ChargeBase(LineSink& target, const std::string& cheminBases, const std::string& disc,
                CatalogueTexts& texts);

} // namespace melodex
