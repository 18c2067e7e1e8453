#include "catalogue/disc.h"

#include <cerrno>

#include "catalogue/catalogue.h"
#include "catalogue/entry.h"
#include "catalogue/tagfile.h"
#include "platform/errors.h"
#include "platform/lines.h"

namespace melodex {

DiscFiles discFiles(const std::string& cheminBases, const std::string& disc) {
    DiscFiles f;
    f.catalogue = catalogueFile(cheminBases, disc);
    // storedDiscName, without looking for the catalogue a second time.
    const std::string stored = f.catalogue.substr(cheminBases.size(), disc.size());
    f.tags = tagFilePath(cheminBases, stored);
    f.pendingTags = f.tags + ".new";
    f.card = cheminBases + stored + ".fiche";
    return f;
}

bool discOnShelf(const std::string& cheminBases, const std::string& disc) {
    return fileExists(catalogueFile(cheminBases, disc));
}

bool sameDisc(const std::string& cheminBases, const std::string& a, const std::string& b) {
    return catalogueFile(cheminBases, a) == catalogueFile(cheminBases, b);
}

void readDiscText(const std::string& cheminBases, const std::string& disc, std::string& text) {
    readCatalogueText(cheminBases, disc, text);
}

void openDiscText(const std::string& cheminBases, const std::string& disc, FileSource& source) {
    openCatalogue(cheminBases, disc, source);
}

ReadStatus readDiscTagFile(const std::string& cheminBases, const std::string& disc,
                           std::string& out) {
    if (!discNameSavable(disc)) return ReadStatus::OpenFailed;
    return readWholeFile(discFiles(cheminBases, disc).tags, out);
}

void saveDisc(const std::string& cheminBases, const std::string& disc, std::string_view text,
              std::string_view tagFile) {
    const DiscFiles f = discFiles(cheminBases, disc);
    // Killed before the catalogue is replaced: the old pair, which the pending
    // file fits no more than any other catalogue. Killed after: the new
    // catalogue, whose tags the pending file holds until it is in place.
    const bool tagsWritten =
        discNameSavable(disc) && replaceFileContents(f.pendingTags, tagFile) == WriteStatus::Ok;
    if (!tagsWritten) (void)removeFile(f.pendingTags); // one of an earlier save: not this text's
    try {
        SauveBase(text, cheminBases, disc);
    } catch (...) {
        if (tagsWritten) (void)removeFile(f.pendingTags);
        throw;
    }
    if (tagsWritten) {
        if (!moveFile(f.pendingTags, f.tags)) (void)removeFile(f.pendingTags);
    } else {
        // Without its tag file the old one would stay, made for other bytes:
        // ignored, but gone is plainer.
        (void)removeFile(f.tags);
    }
}

void removeDisc(const std::string& cheminBases, const std::string& disc) {
    if (!discNameReadable(disc)) throw removeError(FichierBase(cheminBases, disc));
    // Named as they are, before the catalogue that gives their name is gone.
    const DiscFiles f = discFiles(cheminBases, disc);
    if (!removeFile(f.catalogue)) throw removeError(f.catalogue);
    (void)removeFile(f.tags);
    (void)removeFile(f.pendingTags);
    (void)removeFile(f.card);
}

CardStatus readDiscCard(const std::string& cheminBases, const std::string& disc, DiscCard& card) {
    card = DiscCard{};
    if (!discNameSavable(disc)) return CardStatus::None;
    const std::string path = discFiles(cheminBases, disc).card;
    FileStamp stamp;
    errno = 0;
    if (!fileStamp(path, stamp)) {
        // Most discs have no card: one failed look, as every search by the
        // broad rule asks each disc for its card.
        if (errno == ENOENT) return CardStatus::None;
        return pathExists(path) ? CardStatus::Unreadable : CardStatus::None;
    }
    // A card that is no card is not read into memory at all.
    if (stamp.size > static_cast<std::int64_t>(kCardMostBytes)) return CardStatus::Unreadable;
    std::string text;
    if (readWholeFile(path, text) != ReadStatus::Ok) return CardStatus::Unreadable;
    return parseCard(text, card) ? CardStatus::Ok : CardStatus::Unreadable;
}

void saveDiscCard(const std::string& cheminBases, const std::string& disc, const DiscCard& card) {
    const std::string path = discFiles(cheminBases, disc).card;
    if (card.empty()) {
        if (!removeFile(path)) throw removeError(path);
        return;
    }
    saveFileContents(path, cardText(card));
}

} // namespace melodex
