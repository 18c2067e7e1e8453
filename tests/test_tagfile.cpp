#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "catalogue/catalogue.h"
#include "catalogue/search.h"
#include "catalogue/tagfile.h"
#include "catalogue/textrules.h"
#include "platform/bytes.h"
#include "tests/tagfiles.h"
#include "tests/testutil.h"

using namespace melodex;
using melodex::test::readTagLines;
using melodex::test::tagFileOf;
using melodex::test::tagLinesText;
using melodex::test::TempDir;

namespace {

SongTags song(std::string artist, std::string title, std::string album = {}) {
    SongTags t;
    t.artist = std::move(artist);
    t.title = std::move(title);
    t.album = std::move(album);
    t.genre = "Jazz";
    t.year = 1959;
    t.track = 1;
    t.seconds = 562;
    t.bitrate = 192;
    t.size = 13500000;
    t.mtime = 1700000000123456789;
    return t;
}

DskStamp stampOf(std::int64_t size, std::uint64_t hash) {
    DskStamp out;
    out.size = size;
    out.hash = hash;
    return out;
}
const DskStamp kStamp = stampOf(1234, 0x0123456789ABCDEF);

} // namespace

// Every kind of entry byte and tag text comes back exactly, and what the
// search scans (artist, title, album) stays a plain substring of the line.
TEST(TagFile, RoundTrip) {
    std::vector<TagLine> lines = {
        {"CD1:\\Jazz\\Kind of Blue\\01 Piste 1.mp3",
         song("Miles Davis", "So What", "Kind of Blue")},
        // UTF-8 entry and tags
        {"CD1:\\Fran\xC3\xA7"
         "aise\\\xC3\xA9t\xC3\xA9.mp3",
         song("Zaz", "Mon c\xC5\x93ur \xE2\x80\x93 \xC3\xA9t\xC3\xA9")},
        // Windows-1252 entry: "é" and "œ" are single high bytes
        {"CD1:\\Fran\xE7"
         "aise\\\xE9t\xE9 \x9C.mp3",
         SongTags{}},
        // TAB, "%", a backslash at the end, DEL, a C1 byte, a lone continuation byte
        {"CD1:\\a\tb%41\\\x7F\x81\x80\\", song("AC/DC", "100% \\o/")},
        // a truncated UTF-8 sequence and an overlong one are bytes, not text
        {"CD1:\\\xE2\x82 \xC0\xAF.mp3", SongTags{}},
        {"", SongTags{}},
    };
    lines[2].tags.size = -1;
    lines[2].tags.mtime = -5;
    const std::string text = tagFileOf(kStamp, lines);
    ASSERT_TRUE(isUtf8(text));
    EXPECT_EQ(text.find('\r'), std::string::npos);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "melodex-tags 2\t1234\t0123456789abcdef\t6\n");
    EXPECT_EQ(tagFileStamp(text), (DskStamp{2, 1234, 0x0123456789ABCDEF, 0, 6}));
    EXPECT_NE(text.find("\nMiles Davis\tSo What\tKind of Blue\tJazz\t1959\t1\t562\t192\t13500000\t"
                        "1700000000123456789\tCD1:\\Jazz\\Kind of Blue\\01 Piste 1.mp3\n"),
              std::string::npos);
    EXPECT_NE(text.find("\tCD1:\\Fran%E7aise\\%E9t%E9 %9C.mp3\n"), std::string::npos);
    EXPECT_NE(text.find("\tCD1:\\a%09b%2541\\%7F%81%80\\\n"), std::string::npos);

    const auto back = readTagLines(text);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ((*back)[i].entry, lines[i].entry) << i;
        EXPECT_EQ((*back)[i].tags, lines[i].tags) << i;
    }

    // The raw view: entry last, after the tenth TAB, search fields first.
    const std::string_view body = *tagFileBody(text);
    const auto view = viewTagLine(body.substr(0, body.find('\n')));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->artist, "Miles Davis");
    EXPECT_EQ(view->album, "Kind of Blue");
    EXPECT_EQ(unescapeEntry(view->entry), lines[0].entry);
}

// Tag text never breaks a line or a field: controls become spaces, invalid
// UTF-8 the replacement character.
TEST(TagFile, TagTextIsKeptInItsField) {
    const std::vector<TagLine> lines = {
        {"CD1:\\x.mp3", song("A\tB", "line\r\nbreak", std::string("nul\0x\x01", 6))},
        {"CD1:\\y.mp3", song("\xE9t\xE9", "ok")},
    };
    const auto back = readTagLines(tagFileOf(kStamp, lines));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->size(), 2u);
    EXPECT_EQ((*back)[0].tags.artist, "A B");
    EXPECT_EQ((*back)[0].tags.title, "line  break");
    EXPECT_EQ((*back)[0].tags.album, "nul x ");
    EXPECT_EQ((*back)[1].tags.artist, "\xEF\xBF\xBDt\xEF\xBF\xBD");
    EXPECT_EQ((*back)[1].entry, "CD1:\\y.mp3");
}

// An escaped entry is compared with a line's bytes as it stands: it is the
// line exactly when its unescaped bytes are, and never when an escape is cut.
TEST(TagFile, EscapedEntriesAreComparedWithoutUnescaping) {
    const std::string entries[] = {
        "", "CD:\\a.mp3", "CD:\\100%\\b.mp3", "CD:\\Caf\xE9.mp3", "CD:\\\xC3\xA9t\xC3\xA9\t%25.mp3",
        "%"};
    for (const std::string& a : entries)
        for (const std::string& b : entries)
            EXPECT_EQ(escapedEntryIs(escapeEntry(a), b), a == b) << a << " / " << b;
    EXPECT_FALSE(escapedEntryIs("100%2", "100%2"));
    EXPECT_FALSE(escapedEntryIs("%zz", "%zz"));
    EXPECT_TRUE(escapedEntryIs("%e9", "\xE9")); // either case of hex digit
}

// A file cut short or damaged anywhere gives no line at all; one whose save
// was under way is still whole.
TEST(TagFile, IgnoredUnlessWhole) {
    const std::vector<TagLine> lines = {{"CD1:\\a.mp3", song("A", "a")},
                                        {"CD1:\\b.mp3", song("B", "b")}};
    const std::string good = tagFileOf(kStamp, lines);
    ASSERT_TRUE(readTagLines(good));
    EXPECT_TRUE(readTagLines(tagFileOf(pendingStamp(2), lines))); // for reuse

    // Every cut short of the whole file is ignored.
    for (std::size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(readTagLines(good.substr(0, cut))) << cut;

    const std::pair<std::string, std::string> damaged[] = {
        {"\nA\t", "\nA\tX\t"},      // a field too many
        {"\ta\t", "\t"},            // a field short
        {"\t1959\t", "\t19x9\t"},   // not a number
        {"\t1959\t", "\t-1959\t"},  // unsigned
        {"\t1959\t", "\t+1959\t"},  // no sign
        {"\t13500000\t", "\t-2\t"}, // sizes from -1 up
        {"CD1:\\a", "CD1:%G1\\a"},  // bad escape
        {"b.mp3", "b.mp3%4"},       // escape cut short
        {"\n", "\r\n"},             // CR
        {"A\ta", std::string("A\0a", 3)},
        {"melodex-tags 2", "melodex-tags 3"},
        {"melodex-tags 2", "melodex-tags 12"},
        {"\t1234\t", "\t01234x\t"},
        {"\t1234\t", "\t-2\t"},
        {"0123456789abcdef", "0123456789abcde"}, // the hash: 16 hex digits
        {"0123456789abcdef", "0123456789abcdefa"},
        {"0123456789abcdef", "0x23456789abcdef"},
        {"0123456789abcdef", "-123456789abcdef"},
    };
    for (const auto& [from, to] : damaged) {
        std::string bad = good;
        const std::size_t at = bad.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        bad.replace(at, from.size(), to);
        EXPECT_FALSE(readTagLines(bad)) << to;
    }
    // Lines after the count, or an empty tag file, are not a tag file either.
    EXPECT_FALSE(readTagLines(good + good.substr(good.find('\n') + 1)));
    EXPECT_FALSE(tagFileStamp(""));
    const auto none = readTagLines(tagFileOf(kStamp, {}));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

// The header read alone from the start of a tag file: the stamp tagFileStamp
// finds in the whole, within kTagHeaderMost bytes, whatever follows it.
TEST(TagFile, TheHeaderIsReadAlone) {
    // Gives its text in pieces of at most 100 bytes, counting what it gave.
    struct Source final : ByteSource {
        std::string text;
        std::size_t given = 0;
        bool fails = false;
        std::ptrdiff_t read(char* to, std::size_t most) override {
            if (fails) return -1;
            const std::size_t n = std::min({most, text.size() - given, std::size_t{100}});
            text.copy(to, n, given);
            given += n;
            return static_cast<std::ptrdiff_t>(n);
        }
    };
    const std::string header = tagFileHeader(kStamp);
    const std::string lines = tagLinesText({{"CD1:\\a.mp3", song("A", "a")}});
    std::string padded = header;
    padded.insert(padded.find('\t') + 1, kTagHeaderMost, '0'); // valid, but past the bound
    ASSERT_TRUE(tagFileStamp(padded));
    struct Case {
        std::string text;
        std::optional<DskStamp> expected;
    };
    const Case cases[] = {
        {header, kStamp},
        {header + lines, kStamp},
        {header + std::string(1 << 20, 'x'), kStamp},
        {header.substr(0, header.size() - 1), std::nullopt}, // no LF
        {"melodex-tags 2" + std::string(1 << 20, '\t'), std::nullopt},
        {padded, std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        Source source;
        source.text = c.text;
        EXPECT_EQ(readTagFileStamp(source), c.expected) << c.text.substr(0, 40);
        EXPECT_LE(source.given, kTagHeaderMost);
    }
    Source failing;
    failing.text = header;
    failing.fails = true;
    EXPECT_EQ(readTagFileStamp(failing), std::nullopt);
}

// A tag file belongs to the bytes of its catalogue: a copy of both, with
// any date, keeps it; a byte changed, or a line more, does not. A file of
// the first form still belongs to the catalogue whose size and time it
// names. Checked as the view reads it, on the files themselves.
TEST(TagFile, BelongsToItsCatalogueBytesNotToTheirDate) {
    // The hash already written on shelves never changes.
    EXPECT_EQ(contentHash(""), 0u);
    EXPECT_EQ(contentHash("a"), 0x071717D2D36B6B11u);
    EXPECT_EQ(contentHash("12345678"), 0x758F67D162B2D202u);
    EXPECT_EQ(contentHash("CD1:\\a.mp3\r\nCD1:\\b.mp3\r\n"), 0x2130F869AF8163BCu);
    EXPECT_EQ(contentHash("The quick brown fox jumps over the lazy dog"), 0x5589CA33042A861Bu);

    TempDir dir;
    StringList list;
    list.add("CD1:\\a.mp3");
    list.add("CD1:\\b.mp3");
    SauveBase(catalogueText(list), dir.path(), "CD1");
    FileStamp saved;
    ASSERT_TRUE(fileStamp(dir / "CD1.dsk", saved));
    const std::string dskText = readCatalogueText(dir.path(), "CD1");
    const std::vector<TagLine> lines = {{"CD1:\\a.mp3", song("A", "a")},
                                        {"CD1:\\b.mp3", song("B", "b")}};
    const std::string tags = tagFileOf(catalogueStamp(dskText), lines);
    EXPECT_EQ(tags.substr(0, tags.find('\n')), "melodex-tags 2\t24\t2130f869af8163bc\t2");
    // How many lines the view gives with their song's tags (each tag line is
    // another song's). Each tag file gets a time of its own: what is known of
    // a tag file is kept for the state of both files.
    std::int64_t tagTime = 1600000000;
    const auto tagged = [&](const std::string& tagText) {
        dir.write("CD1.tags", tagText);
        const struct timespec at[2] = {{0, UTIME_OMIT}, {++tagTime, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, (dir / "CD1.tags").c_str(), at, 0), 0);
        struct View : LineSink {
            std::size_t lines = 0, withTags = 0;
            void clearLines() override { lines = withTags = 0; }
            void addLine(std::string_view) override { ++lines; }
            void addTaggedLine(std::string_view line, const SongTags& tags) override {
                ++lines;
                EXPECT_EQ(tags.title, std::string(line.substr(5, 1))) << line;
                ++withTags;
            }
        } view;
        ChargeBase(view, dir.path(), "CD1");
        EXPECT_EQ(view.lines, countLines(readCatalogueText(dir.path(), "CD1")));
        return view.withTags;
    };
    EXPECT_EQ(tagged(tags), 2u);
    EXPECT_EQ(tagged(tagFileOf(pendingStamp(2), lines)), 0u);
    // A file of the first form, stamped with the catalogue's size and time.
    const std::string first =
        "melodex-tags 1\t24\t" + std::to_string(saved.mtimeNs) + "\t2\n" + tagLinesText(lines);
    EXPECT_EQ(tagged(first), 2u);
    // A count short: only the line it holds has tags.
    EXPECT_EQ(tagged(tagFileOf(catalogueStamp(dskText), {lines[0]})), 1u);

    // Copied (new dates, to the nanosecond): the same bytes keep their tags,
    // the first form goes by the date and loses them.
    struct timespec later[2] = {{0, UTIME_OMIT}, {saved.mtimeNs / 1000000000 + 10, 7}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "CD1.dsk").c_str(), later, 0), 0);
    EXPECT_EQ(tagged(tags), 2u);
    EXPECT_EQ(tagged(first), 0u);
    // One byte changed, the size kept: no tags. A line more: none either.
    dir.write("CD1.dsk", "CD1:\\a.mp3\r\nCD1:\\c.mp3\r\n");
    EXPECT_EQ(tagged(tags), 0u);
    dir.write("CD1.dsk", dskText + "CD1:\\c.mp3\r\n");
    EXPECT_EQ(tagged(tags), 0u);
    dir.write("CD1.dsk", dskText);
    EXPECT_EQ(tagged(tags), 2u);

    EXPECT_EQ(tagFilePath(dir.path(), "CD1"), dir / "CD1.tags");
    EXPECT_EQ(NomBase(tagFilePath("C:\\x\\", "Disque Dur")), "Disque Dur");
}
