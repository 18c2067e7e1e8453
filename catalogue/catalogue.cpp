#include "catalogue/catalogue.h"

#include <memory>

#include "catalogue/tagfile.h"
#include "catalogue/textrules.h"
#include "platform/bytes.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/listing.h"
#include "platform/pathtext.h"

namespace melodex {

std::string FichierBase(const std::string& cheminBases, const std::string& disc) {
    return cheminBases + disc + kCatalogueExtension;
}

namespace {
// The existing file of disc in another letter case, as a folder blind to case
// opens it; FichierBase when none is. First its extension's other cases, as a
// copy from a FAT or ISO medium has them: a few lookups, where a listing of the
// folder grows with its catalogues. Then the folder's entries whose name
// differs in ASCII letter case only, the disc name's included (a name typed in
// another case): the first in byte order.
std::string otherCaseFile(const std::string& folder, const std::string& disc) {
    const std::string name = disc + kCatalogueExtension;
    const std::size_t ext = disc.size() + 1; // the extension's letters, lower case
    const std::size_t letters = name.size() - ext;
    std::string other = name;
    for (unsigned upper = 1; upper < (1u << letters); ++upper) {
        for (std::size_t i = 0; i < letters; ++i)
            other[ext + i] = static_cast<char>(name[ext + i] - ((upper >> i) & 1 ? 0x20 : 0));
        if (pathExists(folder + other)) return folder + other;
    }
    const std::unique_ptr<Listing> listing = Listing::start(folder + "*.*");
    std::string found;
    if (listing) {
        const std::string lowered = lowerAscii(name);
        ListingEntry entry;
        while (listing->next(entry))
            if (entry.name.size() == name.size() && (found.empty() || entry.name < found) &&
                lowerAscii(entry.name) == lowered)
                found = entry.name;
    }
    return folder + (found.empty() ? name : found);
}
} // namespace

std::string catalogueFile(const std::string& cheminBases, const std::string& disc) {
    const std::string path = FichierBase(cheminBases, disc);
    return pathExists(path) ? path : otherCaseFile(cheminBases, disc);
}

std::string storedDiscName(const std::string& cheminBases, const std::string& disc) {
    return catalogueFile(cheminBases, disc).substr(cheminBases.size(), disc.size());
}

std::string NomBase(const std::string& path) {
    return std::string(stemOf(path));
}

bool discNameSavable(std::string_view disc) {
    if (disc == "." || disc == "..") return false;
    for (const char c : disc) {
        if (static_cast<unsigned char>(c) < 32) return false;
        switch (c) {
        case '/':
        case '\\':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
            return false;
        default:
            break;
        }
    }
    return true;
}

bool discNameReadable(std::string_view disc) {
    // A NUL would end the path early, where "..\0x" names the parent folder.
    return disc != "." && disc != ".." &&
           disc.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

namespace {
// The catalogue's file given to read (a ReadStatus of a path): FichierBase,
// else the file under another letter case of its extension, looked for only
// when nothing is at FichierBase, so the usual read costs no more than the
// open. Throws openError(path) of the file that could not be read.
template <class Read>
void readCatalogueFile(const std::string& cheminBases, const std::string& disc, Read&& read) {
    std::string path = FichierBase(cheminBases, disc);
    if (!discNameReadable(disc)) throw openError(path);
    ReadStatus status = read(path);
    if (status == ReadStatus::OpenFailed && !pathExists(path)) {
        const std::string other = otherCaseFile(cheminBases, disc);
        if (other != path) {
            path = other;
            status = read(path);
        }
    }
    if (status != ReadStatus::Ok) throw openError(path);
}
} // namespace

void readCatalogueText(const std::string& cheminBases, const std::string& disc, std::string& text) {
    readCatalogueFile(cheminBases, disc,
                      [&text](const std::string& path) { return readWholeFile(path, text); });
    text.resize(cutAtNul(text).size());
}

void openCatalogue(const std::string& cheminBases, const std::string& disc, FileSource& source) {
    readCatalogueFile(cheminBases, disc,
                      [&source](const std::string& path) { return openFile(path, source); });
}

std::string readCatalogueText(const std::string& cheminBases, const std::string& disc) {
    std::string text;
    readCatalogueText(cheminBases, disc, text);
    return text;
}

std::string catalogueText(const StringList& list) {
    std::size_t size = 0;
    for (const std::string& entry : list.items())
        size += entry.size() + 2;
    std::string text;
    text.reserve(size);
    for (const std::string& entry : list.items())
        text.append(entry).append("\r\n", 2);
    return text;
}

void SauveBase(std::string_view text, const std::string& cheminBases, const std::string& disc) {
    if (!discNameSavable(disc)) throw createError(FichierBase(cheminBases, disc));
    saveFileContents(catalogueFile(cheminBases, disc), text);
}

} // namespace melodex
