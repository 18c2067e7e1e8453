#include "catalogue/disc.h"

#include <cerrno>
#include <optional>
#include <utility>

#include "catalogue/catalogue.h"
#include "catalogue/entry.h"
#include "catalogue/tagfile.h"
#include "platform/errors.h"
#include "platform/lines.h"
#include "platform/savelock.h"

namespace melodex {

namespace {
// The files of a disc whose catalogue is `catalogue` and whose name, as that
// file spells it, is stored.
DiscFiles filesNamed(const std::string& cheminBases, const std::string& stored,
                     std::string catalogue) {
    DiscFiles f;
    f.catalogue = std::move(catalogue);
    f.tags = tagFilePath(cheminBases, stored);
    f.pendingTags = f.tags + ".new";
    f.card = cheminBases + stored + ".fiche";
    f.lock = cheminBases + stored + ".verrou";
    return f;
}
} // namespace

DiscFiles discFiles(const std::string& cheminBases, const std::string& disc) {
    // storedDiscName, without looking for the catalogue a second time: its
    // file is the name in some letter case, and an extension.
    std::string catalogue = catalogueFile(cheminBases, disc);
    std::string stored = catalogue.substr(cheminBases.size(), disc.size());
    return filesNamed(cheminBases, stored, std::move(catalogue));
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
    std::string heldOn;
    // No lock where none can be made: the save then fails with its own words.
    const std::optional<SaveLock> lock =
        discNameSavable(disc) ? SaveLock::take(f.lock, heldOn) : std::nullopt;
    if (!lock && !heldOn.empty()) throw busyDiscError(disc, heldOn);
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

namespace {

// A line with its disc part replaced by prefix, when it is an entry.
void appendRenamed(std::string& out, std::string_view line, std::string_view prefix) {
    if (const std::optional<std::string_view> relative = entryRelative(line))
        out.append(prefix).append(*relative);
    else
        out.append(line);
}

// The catalogue text with every entry under prefix; each line break kept as it is.
std::string renamedText(std::string_view text, std::string_view prefix) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const char* q = nextBreak(p, end);
        appendRenamed(out, std::string_view(p, static_cast<std::size_t>(q - p)), prefix);
        if (q == end) break;
        const std::size_t n = breakLength(q, end);
        out.append(q, n);
        p = q + n;
    }
    return out;
}

// The tag file of the renamed text, from the old disc's whole tag file made for
// its old text: the same lines, each under its entry renamed as its catalogue
// line is (so that each still meets its own), the header stamped with the new
// text. None when neither of the old disc's tag files fits its text. A file of
// the first form keeps its lines' whole-second times, which then name no
// song's time: the cataloguer reads those songs again, as it would have.
std::optional<std::string> renamedTagFile(const DiscFiles& old, std::string_view oldText,
                                          std::string_view newText, std::string_view prefix) {
    FileStamp dsk;
    if (!fileStamp(old.catalogue, dsk)) return std::nullopt;
    std::string tagText;
    for (const std::string* path : {&old.tags, &old.pendingTags}) {
        if (readWholeFile(*path, tagText) != ReadStatus::Ok) continue;
        const std::optional<DskStamp> header = tagFileStamp(tagText);
        const std::optional<std::string_view> body = tagFileBody(tagText);
        if (!header || !body || !stampFits(*header, oldText, dsk)) continue;
        DskStamp stamp = catalogueStamp(newText);
        stamp.entries = header->entries; // the count of the lines below, as before
        std::string out = tagFileHeader(stamp);
        out.reserve(out.size() + body->size() + body->size() / 8);
        std::string entry;
        for (std::string_view rest = *body; !rest.empty();) {
            const std::size_t lf = rest.find('\n');
            const std::string_view line = rest.substr(0, lf);
            rest.remove_prefix(lf + 1);
            const std::string_view escaped = tagLineEntry(line);
            const std::optional<std::string> bytes =
                escaped.size() < line.size() ? unescapeEntry(escaped) : std::nullopt;
            // A line without an entry to read meets no catalogue line: kept as it is.
            if (!bytes) {
                out.append(line).push_back('\n');
                continue;
            }
            entry.clear();
            appendRenamed(entry, *bytes, prefix);
            out.append(line.substr(0, line.size() - escaped.size()))
                .append(escapeEntry(entry))
                .push_back('\n');
        }
        return out;
    }
    return std::nullopt;
}

} // namespace

namespace {
// The bytes of the card file at path: None when there is no file, Unreadable
// when it is too large to be a card (then not read at all) or cannot be read.
CardStatus readCardFile(const std::string& path, std::string& text) {
    FileStamp stamp;
    errno = 0;
    if (!fileStamp(path, stamp)) {
        // Most discs have no card: one failed look, as every search by the
        // broad rule asks each disc for its card.
        if (errno == ENOENT) return CardStatus::None;
        return pathExists(path) ? CardStatus::Unreadable : CardStatus::None;
    }
    if (stamp.size > static_cast<std::int64_t>(kCardMostBytes)) return CardStatus::Unreadable;
    return readWholeFile(path, text) == ReadStatus::Ok ? CardStatus::Ok : CardStatus::Unreadable;
}
} // namespace

void renameDisc(const std::string& cheminBases, const std::string& from, const std::string& to) {
    if (!discNameSavable(to)) throw createError(FichierBase(cheminBases, to));
    if (!discNameReadable(from)) throw openError(FichierBase(cheminBases, from));
    const DiscFiles old = discFiles(cheminBases, from);
    // The name its file spells already (another letter case is a new name).
    if (storedDiscName(cheminBases, from) == to) return;
    if (discOnShelf(cheminBases, to) && !sameDisc(cheminBases, from, to)) throw existsError(to);
    // The new files by the name as typed: catalogueFile would find the old
    // catalogue under a name that differs from it in letter case only.
    const DiscFiles made = filesNamed(cheminBases, to, FichierBase(cheminBases, to));

    std::string text;
    readDiscText(cheminBases, from, text);
    const std::string prefix = entryPrefix(to);
    const std::string newText = renamedText(text, prefix);
    const std::optional<std::string> tagFile = renamedTagFile(old, text, newText, prefix);
    // A card that cannot be a card (too large, unreadable) shows as none: it
    // is moved once the old disc is gone rather than read.
    std::optional<std::string> card;
    if (std::string text; readCardFile(old.card, text) == CardStatus::Ok) card = std::move(text);

    bool cardWritten = false, tagsWritten = false;
    try {
        // Files of the new name that no catalogue had (left by a kill) are not this disc's.
        if (card) {
            saveFileContents(made.card, *card);
            cardWritten = true;
        } else {
            (void)removeFile(made.card);
        }
        if (tagFile) {
            saveFileContents(made.tags, *tagFile);
            tagsWritten = true;
        } else {
            (void)removeFile(made.tags);
        }
        (void)removeFile(made.pendingTags);
        saveFileContents(made.catalogue, newText);
    } catch (...) {
        if (cardWritten) (void)removeFile(made.card);
        if (tagsWritten) (void)removeFile(made.tags);
        throw;
    }
    if (!removeFile(old.catalogue)) throw removeError(old.catalogue);
    (void)removeFile(old.tags);
    (void)removeFile(old.pendingTags);
    if (card || !moveFile(old.card, made.card)) (void)removeFile(old.card);
}

CardStatus readDiscCard(const std::string& cheminBases, const std::string& disc, DiscCard& card) {
    card = DiscCard{};
    if (!discNameSavable(disc)) return CardStatus::None;
    std::string text;
    const CardStatus status = readCardFile(discFiles(cheminBases, disc).card, text);
    if (status != CardStatus::Ok) return status;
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
