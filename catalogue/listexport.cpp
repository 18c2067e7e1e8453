/*
 * Turns listed lines into the text of a playlist, a CSV table or a plain list; each builder
 * returns one string and leaves the writing to its caller. listFormatOf picks the kind from a
 * path, and playlistText, tableText or linesText makes the content. Tags are optional: without
 * them a playlist entry is its path alone, and a table row takes its tag columns from a default
 * SongTags. Displayed text goes through shownUtf8, but a playlist path is looked for with the
 * entry's own bytes first.
 */
#include "catalogue/listexport.h"

#include "catalogue/entry.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "platform/pathtext.h"

namespace melodex {

namespace {

// A tag as one line of text: breaks become spaces.
std::string oneLine(std::string_view text) {
    // Breaks are replaced one for one, so CR LF leaves two spaces. A break left in would split the
    // #EXTINF line and turn its remainder into a playlist line of its own.
    std::string out = shownUtf8(text);
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

std::string songName(std::string_view entry, const SongTags& tags) {
    if (!tags.artist.empty() && !tags.title.empty())
        return oneLine(tags.artist) + " - " + oneLine(tags.title);
    if (!tags.title.empty()) return oneLine(tags.title);
    if (!tags.artist.empty()) return oneLine(tags.artist);
    return shownUtf8(stemOf(entry));
}

// A quote inside a quoted field is doubled: Say "no" goes out as "Say ""no""". Other fields, empty
// ones included, are appended unchanged.
void appendField(std::string& out, std::string_view field) {
    if (field.find_first_of(",\"\r\n") == std::string_view::npos) {
        out += field;
        return;
    }
    out += '"';
    for (const char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

std::string number(long long n, bool known) {
    return known ? std::to_string(n) : std::string();
}

} // namespace

ListFormat listFormatOf(std::string_view path) {
    const std::string ext = lowerAscii(extensionOf(path));
    if (ext == ".m3u8" || ext == ".m3u") return ListFormat::Playlist;
    if (ext == ".csv") return ListFormat::Table;
    return ListFormat::Text;
}

std::string playlistPath(std::string_view entry, const EntryRoots& roots) {
    const EntryParts parts = splitEntry(entry);
    const std::string real = entryRealPath(parts, roots.drive, roots.hardDisk);
    std::string found = locateFile(real);
    if (!found.empty()) return found;
    // From here on nothing was found under the stored bytes. Only a relative part that is not
    // UTF-8 earns a second lookup, and shown then keeps the converted path, so the fallback below
    // is built from it.
    std::string shown = real;
    if (!isUtf8(parts.relative)) {
        EntryParts utf8 = parts;
        utf8.relative = shownUtf8(parts.relative);
        shown = entryRealPath(utf8, roots.drive, roots.hardDisk);
        found = locateFile(shown);
        if (!found.empty()) return found;
    }
    return expectedFilePath(shown);
}

std::string playlistText(const std::vector<ListedLine>& lines, const EntryRoots& roots) {
    std::string out = "#EXTM3U\n";
    for (const ListedLine& line : lines) {
        if (line.tags && line.tags->hasTags()) {
            out += "#EXTINF:";
            out += line.tags->seconds ? std::to_string(line.tags->seconds) : std::string("-1");
            out += ',';
            out += songName(line.text, *line.tags);
            out += '\n';
        }
        out += playlistPath(line.text, roots);
        out += '\n';
    }
    return out;
}

std::string tableText(const std::vector<ListedLine>& lines) {
    // The literal is broken after \xA9 because a hex escape takes in every hex digit that follows,
    // and the next e would become part of it. The column names must stay in the order of the
    // fields array below.
    std::string out = "\xEF\xBB\xBF"
                      "disque,chemin,artiste,titre,album,ann\xC3\xA9"
                      "e,piste,genre,dur\xC3\xA9"
                      "e,taille\r\n";
    static const SongTags kNone;
    for (const ListedLine& line : lines) {
        const EntryParts parts = splitEntry(line.text);
        const SongTags& t = line.tags ? *line.tags : kNone;
        // A zero year, track or duration leaves an empty cell, but a size of 0 is written as 0:
        // only a negative size counts as unknown.
        const std::string fields[] = {shownUtf8(parts.disc),
                                      shownUtf8(parts.relative),
                                      shownUtf8(t.artist),
                                      shownUtf8(t.title),
                                      shownUtf8(t.album),
                                      number(t.year, t.year != 0),
                                      number(t.track, t.track != 0),
                                      shownUtf8(t.genre),
                                      number(t.seconds, t.seconds != 0),
                                      number(t.size, t.size >= 0)};
        bool first = true;
        for (const std::string& f : fields) {
            if (!first) out += ',';
            first = false;
            appendField(out, f);
        }
        out += "\r\n";
    }
    return out;
}

std::string linesText(const std::vector<ListedLine>& lines) {
    std::string out;
    for (const ListedLine& line : lines) {
        out += shownUtf8(line.text);
        out += '\n';
    }
    return out;
}

} // namespace melodex
