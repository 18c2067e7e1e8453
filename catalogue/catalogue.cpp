#include "catalogue/catalogue.h"

#include "catalogue/textrules.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/pathtext.h"

namespace melodex {

std::string FichierBase(const std::string& cheminBases, const std::string& disc) {
    return cheminBases + disc + ".dsk";
}

namespace {
// The existing file among the other letter cases of the ".dsk" that path ends
// with, as a copy from a FAT or ISO medium has them; path itself when none is.
std::string otherCaseFile(const std::string& path) {
    std::string other = path;
    const std::size_t ext = other.size() - 3;
    for (unsigned upper = 1; upper < 8; ++upper) {
        for (std::size_t i = 0; i < 3; ++i)
            other[ext + i] = static_cast<char>("dsk"[i] - ((upper >> i) & 1 ? 0x20 : 0));
        if (pathExists(other)) return other;
    }
    return path;
}
} // namespace

std::string catalogueFile(const std::string& cheminBases, const std::string& disc) {
    const std::string path = FichierBase(cheminBases, disc);
    return pathExists(path) ? path : otherCaseFile(path);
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

void readCatalogueText(const std::string& cheminBases, const std::string& disc, std::string& text) {
    std::string path = FichierBase(cheminBases, disc);
    if (!discNameReadable(disc)) throw openError(path);
    ReadStatus status = readWholeFile(path, text);
    if (status == ReadStatus::OpenFailed && !pathExists(path)) {
        // Only then another letter case of the extension is looked for, so the
        // usual read costs no more than the open.
        const std::string other = otherCaseFile(path);
        if (other != path) {
            path = other;
            status = readWholeFile(path, text);
        }
    }
    if (status != ReadStatus::Ok) throw openError(path);
    text.resize(cutAtNul(text).size());
}

std::string readCatalogueText(const std::string& cheminBases, const std::string& disc) {
    std::string text;
    readCatalogueText(cheminBases, disc, text);
    return text;
}

void ChargeBase(LineSink& target, const std::string& cheminBases, const std::string& disc) {
    const std::string text = readCatalogueText(cheminBases, disc);
    target.clearLines();
    forEachLine(text, [&target](std::string_view line) { target.addLine(line); });
}

void SauveBase(const StringList& list, const std::string& cheminBases, const std::string& disc,
               FileStamp* saved) {
    if (!discNameSavable(disc)) throw createError(FichierBase(cheminBases, disc));
    const std::string path = catalogueFile(cheminBases, disc);
    std::size_t size = 0;
    for (const std::string& entry : list.items())
        size += entry.size() + 2;
    std::string buffer;
    buffer.reserve(size);
    for (const std::string& entry : list.items())
        buffer.append(entry).append("\r\n", 2);
    saveFileContents(path, buffer, saved);
}

} // namespace melodex
