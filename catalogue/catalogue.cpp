#include "catalogue/catalogue.h"

#include "catalogue/textrules.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/pathtext.h"

namespace melodex {

std::string FichierBase(const std::string& cheminBases, const std::string& disc) {
    return cheminBases + disc + ".dsk";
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
    const std::string path = FichierBase(cheminBases, disc);
    if (!discNameReadable(disc) || readWholeFile(path, text) != ReadStatus::Ok)
        throw openError(path);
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

void SauveBase(const StringList& list, const std::string& cheminBases, const std::string& disc) {
    const std::string path = FichierBase(cheminBases, disc);
    if (!discNameSavable(disc)) throw createError(path);
    std::size_t size = 0;
    for (const std::string& entry : list.items())
        size += entry.size() + 2;
    std::string buffer;
    buffer.reserve(size);
    for (const std::string& entry : list.items())
        buffer.append(entry).append("\r\n", 2);
    switch (replaceFileContents(path, buffer)) {
    case WriteStatus::Ok:
        return;
    case WriteStatus::CreateFailed:
        throw createError(path);
    case WriteStatus::WriteFailed:
        throw writeError();
    }
}

} // namespace melodex
