#pragma once
// One disc on the shelf and its files in the catalogue folder. Every other
// part of the program reaches a disc's files through here, by its name:
//   "<name>.dsk"       its catalogue (catalogue.h), the disc itself;
//   "<name>.tags"      its songs' tags (tagfile.h), used only while made for
//                      the catalogue's bytes;
//   "<name>.tags.new"  the tag file of a save under way: the catalogue saved
//                      before it is renamed into place, so a save cut short
//                      between the two leaves the new disc with its tags;
//   "<name>.fiche"     its card (card.h);
//   "<name>.verrou"    the lock of a save under way (savelock.h), which two
//                      computers sharing the folder both see.
// The name is the one the catalogue's file spells (storedDiscName): "CD1"
// reaches "cd1.dsk" and its "cd1.tags".
#include <string>
#include <string_view>

#include "catalogue/card.h"
#include "platform/files.h"
#include "platform/readfile.h"

namespace melodex {

struct DiscFiles {
    std::string catalogue;   // catalogueFile
    std::string tags;        // the tag file
    std::string pendingTags; // the tag file of a save under way
    std::string card;
    std::string lock; // held while the disc is saved
};
DiscFiles discFiles(const std::string& cheminBases, const std::string& disc);

// Whether the disc has a catalogue on the shelf (in any letter case of its name).
bool discOnShelf(const std::string& cheminBases, const std::string& disc);
// Whether two names reach the same catalogue file.
bool sameDisc(const std::string& cheminBases, const std::string& a, const std::string& b);

// The catalogue's text (readCatalogueText), or opened to be read a piece at a
// time (openCatalogue). Throw openError.
void readDiscText(const std::string& cheminBases, const std::string& disc, std::string& text);
void openDiscText(const std::string& cheminBases, const std::string& disc, FileSource& source);
// The disc's tag file as it stands, whatever catalogue it was made for.
ReadStatus readDiscTagFile(const std::string& cheminBases, const std::string& disc,
                           std::string& out);

// Saves the disc's catalogue text and its tag file (header and body), so that
// whenever the program is killed the disc is the old one whole or the new one
// whole, its tags included: the tag file goes to "<name>.tags.new" first, then
// the catalogue replaces the old one, then the new tag file is renamed into
// place. The disc's lock is held meanwhile: one another process holds (on
// this computer or another sharing the folder) throws busyDiscError before
// anything is written. Throws as SauveBase does; the old disc is then left as it was. A tag
// file that cannot be written is no reason to refuse the catalogue: it then
// has none, until it is catalogued again.
void saveDisc(const std::string& cheminBases, const std::string& disc, std::string_view text,
              std::string_view tagFile);

// Takes the disc off the shelf: its catalogue first (so nothing is ever shown
// half-removed), then its tag files and its card. Throws removeError(path)
// when the catalogue stays; the rest is then untouched.
void removeDisc(const std::string& cheminBases, const std::string& disc);

// Gives the disc the name `to`: its catalogue rewritten with every entry's
// disc part "to:\" (a line that is no entry stays as it is, its line breaks
// too), its tag file written anew for that text when the old one was made
// for the old text (else none), and its card. Whenever the program is killed
// or a step fails, the old disc is whole or the new one is, or both: the new
// name's card and tag file are written first, then its catalogue (the new
// disc is there), then the old catalogue goes, then its other files. A
// failure before the new catalogue is in place removes what was written of
// the new name and throws as saveFileContents does; the old catalogue that
// cannot be removed throws removeError(path), both discs then whole. Throws
// createError for a name that is not savable (discNameSavable), existsError
// for one another catalogue holds in any letter case, before anything is
// written. Nothing happens when `to` is the name the catalogue's file spells.
void renameDisc(const std::string& cheminBases, const std::string& from, const std::string& to);

// The card: none (empty) when there is no file; Unreadable when it cannot be
// read as a card (not UTF-8, larger than kCardMostBytes, unreadable): shown
// empty, replaced only by a save.
enum class CardStatus { None, Ok, Unreadable };
CardStatus readDiscCard(const std::string& cheminBases, const std::string& disc, DiscCard& card);
// Saves the card whole or not at all; an empty card removes its file. Throws
// as saveFileContents does, or removeError.
void saveDiscCard(const std::string& cheminBases, const std::string& disc, const DiscCard& card);

} // namespace melodex
