#pragma once
// Catalogue files: one "<disc name>.dsk" per disc in the catalogue folder, one
// entry per line, CR LF after every entry, nothing else.
#include <string>
#include <string_view>

#include "catalogue/stringlist.h"
#include "platform/files.h"

namespace melodex {

// The extension of a catalogue file, which the catalogue list looks for in any
// letter case.
inline constexpr char kCatalogueExtension[] = ".dsk";

// cheminBases + disc + ".dsk", joined as plain text.
std::string FichierBase(const std::string& cheminBases, const std::string& disc);

// The file behind a disc name, as a folder blind to letter case opens it:
// FichierBase when it exists, else the file whose name differs from it only in
// the ASCII letter case of its extension ("CD1.DSK" for "CD1"), else that of
// the whole name ("cd1.dsk"; the first in byte order when several do), else
// FichierBase. So a catalogue replaced under a name typed in another case
// keeps its file and its name.
std::string catalogueFile(const std::string& cheminBases, const std::string& disc);
// The disc name as that file spells it: "cd1" for "CD1" when "cd1.dsk" is there.
std::string storedDiscName(const std::string& cheminBases, const std::string& disc);

// Disc name of a catalogue path: drop the extension (from the last "." after the
// last "\", "/" or ":"), then keep what follows the last "\", "/" or ":".
std::string NomBase(const std::string& path);

// Writes text (catalogueText of its entries) as the catalogue of `disc` (catalogueFile: an existing
// "cd1.dsk" is replaced in place, a new catalogue is "CD1.dsk"): every entry followed by CR LF, in
// one buffer sized first and one write. The text goes to a temporary file in the catalogue folder
// that replaces the catalogue only once complete and flushed, so a failed save leaves the previous
// catalogue as it was. Throws createError(path) when the file cannot be created (unwritable folder,
// read-only catalogue, a folder in its place, or a disc name that is not a
// portable file name), diskFullError(path) when the file system has no room left for it,
// writeError() when the write falls short otherwise.
void SauveBase(std::string_view text, const std::string& cheminBases, const std::string& disc);
// The bytes of a catalogue of list's entries: made before the save, the
// cataloguer stamps its tag file with them.
std::string catalogueText(const StringList& list);

// Whole-file read used by ChargeBase and by the search and total: the file's
// bytes cut at the first NUL. Throws openError(path).
std::string readCatalogueText(const std::string& cheminBases, const std::string& disc);
// The same into text, whose storage is reused: a loop over many catalogues
// keeps one buffer warm.
void readCatalogueText(const std::string& cheminBases, const std::string& disc, std::string& text);
// The file readCatalogueText reads, opened into source to be read a piece
// at a time (TextLines, textHolds) under the same rules. Throws openError(path).
void openCatalogue(const std::string& cheminBases, const std::string& disc, FileSource& source);

// Whether a disc name may be saved / read (see SauveBase and ChargeBase).
bool discNameSavable(std::string_view disc);
bool discNameReadable(std::string_view disc);

} // namespace melodex
