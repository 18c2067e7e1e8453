// The tag-file reader: any text gives its lines or nothing, never part of
// them; the lines it gives write back to the same text; a catalogue's stamp
// fits its text alone; and lines made of arbitrary entry bytes, tag text and
// times are read back exactly.
#include <string>
#include <vector>

#include "catalogue/tagfile.h"
#include "fuzzutil.h"
#include "platform/bytes.h"
#include "tests/tagfiles.h"

using namespace melodex;
using melodex::fuzz::Input;
using melodex::test::readTagLines;
using melodex::test::tagFileOf;

namespace {

// Text a field holds as it is: UTF-8 without control characters.
bool fieldSafe(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return isUtf8(s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // As a tag file.
    if (const auto stamp = tagFileStamp(text)) {
        const auto lines = readTagLines(text);
        if (lines) {
            FUZZ_CHECK(lines->size() == stamp->entries);
            // Written again: the same stamp and lines, and a text that is UTF-8.
            const std::string again = tagFileOf(*stamp, *lines);
            FUZZ_CHECK(tagFileStamp(again) == stamp);
            const auto back = readTagLines(again);
            FUZZ_CHECK(back && back->size() == lines->size());
            for (std::size_t i = 0; i < lines->size(); ++i) {
                FUZZ_CHECK((*back)[i].entry == (*lines)[i].entry);
                FUZZ_CHECK((*back)[i].tags.year == (*lines)[i].tags.year);
                FUZZ_CHECK((*back)[i].tags.mtime == (*lines)[i].tags.mtime);
            }
        }
    } else {
        FUZZ_CHECK(!readTagLines(text));
    }

    // As a catalogue's text: its stamp fits it, whatever its file's date,
    // and fits no text that differs from it in one byte.
    const DskStamp made = catalogueStamp(text);
    FUZZ_CHECK(tagFileStamp(tagFileHeader(made)) == made);
    FUZZ_CHECK(stampFits(made, text, FileStamp{}) && !stampFits(pendingStamp(0), text, {}));
    if (!text.empty()) {
        std::string changed(text);
        changed[changed.size() / 2] ^= static_cast<char>(1 + data[0] % 255);
        FUZZ_CHECK(!stampFits(made, changed, FileStamp{}));
    }

    // As the bytes of lines: entries of any bytes and tag text of any kind read back.
    Input in(data, size);
    std::vector<TagLine> lines;
    while (!in.rest().empty() && lines.size() < 8) {
        TagLine l;
        l.entry = std::string(in.take(in.byte() % 40));
        l.tags.artist = std::string(in.take(in.byte() % 20));
        l.tags.title = std::string(in.take(in.byte() % 20));
        l.tags.year = in.byte();
        l.tags.size = static_cast<std::int64_t>(in.byte()) - 1;
        for (const char c : in.take(8)) // a time of any sign, to the nanosecond
            l.tags.mtime = static_cast<std::int64_t>(static_cast<std::uint64_t>(l.tags.mtime) << 8 |
                                                     static_cast<unsigned char>(c));
        lines.push_back(std::move(l));
    }
    const std::string written = tagFileOf(made, lines);
    const auto back = readTagLines(written);
    FUZZ_CHECK(back && back->size() == lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        FUZZ_CHECK((*back)[i].entry == lines[i].entry);
        FUZZ_CHECK((*back)[i].tags.year == lines[i].tags.year);
        FUZZ_CHECK((*back)[i].tags.size == lines[i].tags.size);
        FUZZ_CHECK((*back)[i].tags.mtime == lines[i].tags.mtime);
        // Text is kept as it is when a field can hold it.
        if (fieldSafe(lines[i].tags.artist))
            FUZZ_CHECK((*back)[i].tags.artist == lines[i].tags.artist);
        if (fieldSafe(lines[i].tags.title))
            FUZZ_CHECK((*back)[i].tags.title == lines[i].tags.title);
        FUZZ_CHECK(fieldSafe((*back)[i].tags.artist) && fieldSafe((*back)[i].tags.title));
    }
    // The escaped entry is recoverable by position: after the tenth TAB. Each
    // line is found by its own entry alone, with the fields a list keeps of
    // it, and a search looks in its first three fields only.
    const auto body = tagFileBody(written);
    FUZZ_CHECK(body);
    std::string_view rest = *body;
    for (const TagLine& l : lines) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        const auto view = viewTagLine(line);
        FUZZ_CHECK(view && unescapeEntry(view->entry) == l.entry);
        const std::string escaped = escapeEntry(l.entry);
        FUZZ_CHECK(tagLineEntry(line) == escaped && escapedEntryIs(escaped, l.entry));
        FUZZ_CHECK(!escapedEntryIs(escaped, l.entry + "x") &&
                   !escapedEntryIs(escaped + "x", l.entry));
        std::string_view fields;
        FUZZ_CHECK(tagLineFieldsFor(line, l.entry, fields));
        FUZZ_CHECK(!tagLineFieldsFor(line, l.entry + "x", fields));
        FUZZ_CHECK(tagLineFieldsFor(line, l.entry, fields));
        std::string kept;
        appendTagFields(kept, l.tags);
        FUZZ_CHECK(fields == kept && tagFieldsWellFormed(fields));
        SongTags t;
        t.mtime = 7;
        FUZZ_CHECK(parseTagFields(fields, t) && t.year == l.tags.year && t.size == l.tags.size &&
                   t.artist == (*back)[&l - lines.data()].tags.artist && t.mtime == 7);
        const bool empty = l.tags.artist.empty() && l.tags.title.empty() && l.tags.album.empty() &&
                           l.tags.genre.empty() && l.tags.year == 0 && l.tags.track == 0 &&
                           l.tags.seconds == 0 && l.tags.bitrate == 0;
        FUZZ_CHECK(tagFieldsPlainlyEmpty(fields) == empty);
        const auto searched = searchedFields(line);
        FUZZ_CHECK(searched && (*searched)[0] == view->artist && (*searched)[1] == view->title &&
                   (*searched)[2] == view->album);
        FUZZ_CHECK(
            inSearchedFields(line, 0) &&
            inSearchedFields(line, static_cast<std::size_t>(view->album.data() - line.data())));
        FUZZ_CHECK(
            !inSearchedFields(line, static_cast<std::size_t>(view->genre.data() - line.data())));
        rest.remove_prefix(end + 1);
    }

    // Any text as an escaped entry, as a line, and as a line's tag fields: the
    // checks without copies agree with the readings that make them.
    if (const auto bytes = unescapeEntry(text)) {
        FUZZ_CHECK(escapedEntryIs(text, *bytes) && !escapedEntryIs(text, *bytes + "x"));
        FUZZ_CHECK(unescapeEntry(escapeEntry(*bytes)) == bytes);
    } else {
        FUZZ_CHECK(!escapedEntryIs(text, text));
    }
    const std::size_t tab = text.rfind('\t');
    FUZZ_CHECK(tagLineEntry(text) ==
               (tab == std::string_view::npos ? std::string_view() : text.substr(tab + 1)));
    SongTags parsed;
    FUZZ_CHECK(tagFieldsWellFormed(text) == parseTagFields(text, parsed));
    FUZZ_CHECK(viewTagFields(text).has_value() == tagFieldsWellFormed(text));

    // A header of the first form fits its catalogue by the file's size and
    // time alone; a pending one fits nothing.
    DskStamp old = made;
    old.form = 1;
    old.hash = 0;
    old.mtimeNs = static_cast<std::int64_t>(made.hash >> 1);
    FUZZ_CHECK(tagFileStamp(tagFileHeader(old)) == old);
    FUZZ_CHECK(stampFits(old, "", FileStamp{old.size, old.mtimeNs}) &&
               !stampFits(old, text, FileStamp{old.size, old.mtimeNs + 1}));
    FUZZ_CHECK(tagFilePath("/data/", "CD1") == "/data/CD1.tags");
    return 0;
}
