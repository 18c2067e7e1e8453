// The search and the view with tag files: what is listed, once, with which tags.
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "catalogue/collate.h"
#include "catalogue/search.h"
#include "catalogue/tagfile.h"
#include "platform/bytes.h"
#include "platform/cp1252.h"
#include "platform/files.h"
#include "tests/tagfiles.h"
#include "tests/testutil.h"

namespace melodex::test {
namespace {

SongTags song(const char* artist, const char* title, const char* album = "") {
    SongTags t;
    t.artist = artist;
    t.title = title;
    t.album = album;
    t.size = 4000000;
    t.mtime = 1700000000;
    return t;
}

Lines search(const TempDir& dir, const std::vector<std::string>& discs, const std::string& query,
             SearchRule rule = SearchRule::Plain) {
    Listed listed;
    listed.lines.emplace_back("from before", "-");
    int catalogues = 0;
    searchCatalogues(
        listed, dir.path(), discs, query, [&catalogues] { ++catalogues; }, rule);
    EXPECT_EQ(catalogues, static_cast<int>(discs.size()));
    return listed.lines;
}

// The broad rule's finds, in the list's order (sorted: the list files them).
Lines broad(const TempDir& dir, const std::vector<std::string>& discs, const std::string& query) {
    Lines found = search(dir, discs, query, SearchRule::Broad);
    std::sort(found.begin(), found.end());
    return found;
}

class TaggedShelf : public ::testing::Test {
  protected:
    TempDir dir;
    void SetUp() override {
        SongTags numbers = song("Quiet", "Numbers");
        numbers.genre = "Soundtrack 199";
        numbers.year = 1995;
        numbers.track = 199;
        numbers.seconds = 199;
        numbers.bitrate = 199;
        numbers.size = 1999;
        numbers.mtime = 199199;
        SongTags none; // a file without tags: its size only
        none.size = 100;
        writeTaggedCatalogue(
            dir, "a",
            {
                {"a:\\Jazz\\01 Piste 1.mp3", song("Miles Davis", "So What", "Kind of Blue")},
                {"a:\\Miles\\02.mp3", song("Miles Davis", "Freddie Freeloader")},
                {"a:\\x\\03.mp3", none},
                {"a:\\\xE9t\xE9\\04.mp3", song("Joe Dassin", "Un \xC3\xA9t\xC3\xA9 indien")},
                {"a:\\\xC3\xA9t\xC3\xA9.mp3", none},
                {"a:\\dup.mp3", song("Twin", "One")},
                {"a:\\dup.mp3", song("Twin", "One")},
                {"a:\\y\\05.mp3", numbers},
                {"a:\\100%\\06.mp3", song("Percent", "Sign")},
                {"a:\\z\\09.mp3", song("", "L'\xC3\xA9t\xC3\xA9")},
                {"a:\\Caf\xE9\\10.mp3", song("Caf\xC3\xA9 Tacvba", "Eres")},
            });
        // A catalogue rewritten after its tag file was made: the tags are stale.
        writeTaggedCatalogue(dir, "b", {{"b:\\Jazz\\07.mp3", song("John Coltrane", "Naima")}});
        dir.write("b.dsk", "b:\\Jazz\\07.mp3\r\nb:\\Jazz\\08.mp3\r\n");
        // A catalogue without a tag file.
        dir.write("c.dsk", "c:\\Miles.mp3\r\n");
    }
};

TEST_F(TaggedShelf, ListsEntriesByTheirLineOrTheirArtistTitleOrAlbumOnce) {
    struct Case {
        const char* query;
        Lines listed; // in the order the search lists them
    };
    const Case cases[] = {
        // in the tags only: the title, the album
        {"SO WHAT", {{"a:\\Jazz\\01 Piste 1.mp3", "Miles Davis"}}},
        {"kind of", {{"a:\\Jazz\\01 Piste 1.mp3", "Miles Davis"}}},
        // in the line and in the tags: once, found by its line; the line
        // without tags in another catalogue too
        {"miles",
         {{"a:\\Miles\\02.mp3", "Miles Davis"},
          {"a:\\Jazz\\01 Piste 1.mp3", "Miles Davis"},
          {"c:\\Miles.mp3", "-"}}},
        // in the line only; the stale tag file is passed over
        {"jazz",
         {{"a:\\Jazz\\01 Piste 1.mp3", "Miles Davis"},
          {"b:\\Jazz\\07.mp3", "-"},
          {"b:\\Jazz\\08.mp3", "-"}}},
        {"coltrane", {}},
        // year, track, genre, duration, bitrate, size and file time are never searched
        {"199", {}},
        {"soundtrack", {}},
        // accented: a Windows-1252 line, a UTF-8 line, UTF-8 tags
        {"été",
         {{"a:\\\xE9t\xE9\\04.mp3", "Joe Dassin"},
          {"a:\\\xC3\xA9t\xC3\xA9.mp3", "-"},
          {"a:\\z\\09.mp3", ""}}},
        {"café tac", {{"a:\\Caf\xE9\\10.mp3", "Caf\xC3\xA9 Tacvba"}}},
        {"CAFÉ", {}}, // "É" is not "é", in tags as in lines
        // equal lines are two entries, each with its tags
        {"twin", {{"a:\\dup.mp3", "Twin"}, {"a:\\dup.mp3", "Twin"}}},
        // an entry with escaped bytes in the tag file keeps its tags
        {"percent", {{"a:\\100%\\06.mp3", "Percent"}}},
        {"100%", {{"a:\\100%\\06.mp3", "Percent"}}},
        // a query that only a tag line's entry field or numbers hold
        {"\t", {}},
        {"", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(search(dir, {"a", "b", "c"}, c.query), c.listed) << c.query;
}

// A shelf of French songs: lines made on Windows (Windows-1252) and on Linux
// (UTF-8), some with tags, some without, one catalogue with no tag file.
class BroadShelf : public ::testing::Test {
  protected:
    TempDir dir;
    const std::vector<std::string> discs{"w", "u", "n"};
    void SetUp() override {
        writeTaggedCatalogue(
            dir, "w",
            {
                {"w:\\Chanson\\\xC9t\xE9 indien.mp3",
                 song("Joe Dassin", "L\xE2\x80\x99\xC3\xA9t\xC3\xA9 indien")},
                {"w:\\Piste 01.mp3", song("\xC3\x89"
                                          "dith Piaf",
                                          "Mon c\xC5\x93ur")},
                {"w:\\Piste 02.mp3",
                 song("Jacques Brel", "La valse \xC3\xA0 mille temps", "Olympia")},
                {"w:\\Caf\xE9 cr\xE8me.mp3", SongTags{}},
                {"w:\\\x8C"
                 "uvre int\xE9grale\\a\x96ha.mp3",
                 song("", "")},
                {"w:\\Jazz\\Miles.mp3", song("Miles Davis", "So What", "Kind of Blue")},
            });
        writeTaggedCatalogue(dir, "u",
                             {
                                 {"u:\\D\xC3\xA9sir noir.mp3", song("", "")},
                                 {"u:\\\xC3\x86on\\Stra\xC3\x9F"
                                  "e.mp3",
                                  song("", "")},
                                 // decomposed, as names made on a Mac are
                                 {"u:\\e\xCC\x81te\xCC\x81.mp3", song("", "")},
                                 {"u:\\Piaf live.mp3", song("Nina", "Hymne")},
                             });
        // No tag file; UTF-8 bytes of "é" in a line read as Windows-1252 (its \\xE9).
        dir.write("n.dsk", "n:\\caf\xC3\xA9 \xE9.mp3\r\nn:\\trois   espaces.mp3\r\n");
    }
};

TEST_F(BroadShelf, EveryWordInTheLineOrTheSongsFieldsWithoutCaseOrAccents) {
    const std::pair<std::string, std::string> ete1252{"w:\\Chanson\\\xC9t\xE9 indien.mp3",
                                                      "Joe Dassin"},
        piaf{"w:\\Piste 01.mp3", "\xC3\x89"
                                 "dith Piaf"},
        brel{"w:\\Piste 02.mp3", "Jacques Brel"}, cafe{"w:\\Caf\xE9 cr\xE8me.mp3", "-"},
        oeuvre{"w:\\\x8C"
               "uvre int\xE9grale\\a\x96ha.mp3",
               "-"},
        miles{"w:\\Jazz\\Miles.mp3", "Miles Davis"}, desir{"u:\\D\xC3\xA9sir noir.mp3", "-"},
        aeon{"u:\\\xC3\x86on\\Stra\xC3\x9F"
             "e.mp3",
             "-"},
        nfd{"u:\\e\xCC\x81te\xCC\x81.mp3", "-"}, piafLive{"u:\\Piaf live.mp3", "Nina"},
        mojibake{"n:\\caf\xC3\xA9 \xE9.mp3", "-"}, spaces{"n:\\trois   espaces.mp3", "-"};
    struct Case {
        const char* query;
        Lines listed;
    };
    const Case cases[] = {
        // both encodings, decomposed accents, a title's typographic apostrophe
        {"ete", {nfd, ete1252}},
        {"l'ete", {ete1252}},
        {"\xC3\x89T\xC3\x89", {nfd, ete1252}},
        // words across fields (artist and title), in any order
        {"coeur piaf", {piaf}},
        {"piaf coeur", {piaf}},
        {"EDITH", {piaf}},
        // a word in the line, another in the tags
        {"jazz davis", {miles}},
        {"brel valse", {brel}},
        {"valse mille", {brel}}, // in the same field
        {"brel olympia", {brel}},
        // a word in no field of that song: another song's does not count
        {"brel coeur", {}},
        {"piaf", {piaf, piafLive}},
        {"piaf hymne", {piafLive}},
        {"piaf live", {piafLive}},
        // case and accents of the query folded too
        {"D\xC3\x89S\xC3\x8ER noir", {desir}},
        {"cafe creme", {cafe}},
        // ligatures, in both encodings, and a Windows-1252 dash
        {"oeuvre", {oeuvre}},
        {"\xC5\x93uvre", {oeuvre}},
        {"a-ha", {oeuvre}},
        {"aeon strasse", {aeon}},
        // a trailing blank, blanks between: the words alone
        {"piaf ", {piaf, piafLive}},
        {"  coeur   piaf  ", {piaf}},
        // blanks alone: no words; the plain rule finds the lines that hold them
        {"   ", {spaces}},
        // what the plain rule finds stays found: the UTF-8 bytes of "é" in a
        // Windows-1252 line, which reads them otherwise
        {"caf\xC3\xA9", {cafe, mojibake}},
        // never the genre, year and numbers; one line listed once
        {"miles miles davis", {miles}},
        {"4000000", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        const Lines found = broad(dir, discs, c.query);
        Lines listed = c.listed;
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(found, listed) << c.query;
        // Only adds to the plain rule.
        for (const auto& line : search(dir, discs, c.query)) {
            if (line.first == "from before") continue;
            EXPECT_TRUE(std::binary_search(found.begin(), found.end(), line))
                << c.query << ": " << line.first;
        }
    }
    // The plain rule is left as it is.
    EXPECT_EQ(search(dir, discs, "ete"), Lines{});
    EXPECT_EQ(search(dir, discs, "coeur piaf"), Lines{});
}

// A word of a disc's card (Rangement, Prêté à, Notes, folded as the rest)
// counts for each of its songs, with the other words found as always; not
// another disc's card, nor its other keys, nor a card that is no card, nor
// the plain rule.
TEST_F(BroadShelf, AWordOfTheDiscsCardCountsForEachOfItsSongs) {
    dir.write("w.fiche", "Rangement=Classeur B\nPr\xC3\xAAt\xC3\xA9 \xC3\xA0=L\xC3\xA9"
                         "a\nNotes=ray\xC3\xA9\nNotes=sans pochette\ncouleur=bleu\n");
    dir.write("u.fiche", "Rangement=\xC3\x89tag\xC3\xA8re\n");
    const std::pair<std::string, std::string> piaf{"w:\\Piste 01.mp3", "\xC3\x89"
                                                                       "dith Piaf"},
        brel{"w:\\Piste 02.mp3", "Jacques Brel"}, piafLive{"u:\\Piaf live.mp3", "Nina"};
    Lines w;
    for (const auto& line : broad(dir, {"w"}, "mp3"))
        w.push_back(line);
    ASSERT_EQ(w.size(), 6u);
    struct Case {
        const char* query;
        Lines listed;
    };
    const Case cases[] = {
        {"classeur b piaf", {piaf}},
        {"classeur b", w},
        {"CLASSEUR", w},
        {"lea", w},                      // Prêté à, its accent folded
        {"sans pochette brel", {brel}},  // a line of the note
        {"ray\xC3\x89 olympia", {brel}}, // and the album
        {"etagere piaf", {piafLive}},
        {"etagere brel", {}}, // each word in the disc's own card or songs
        {"blea", {}},         // never across two fields
        {"bleu", {}},         // a line of another key
    };
    for (const Case& c : cases) {
        Lines listed = c.listed;
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(broad(dir, discs, c.query), listed) << c.query;
    }
    EXPECT_EQ(search(dir, discs, "classeur"), Lines{});
    // Not a card: not UTF-8, or 1 GB (sparse, never read).
    dir.write("w.fiche", "Rangement=Classeur B\xFF\n");
    EXPECT_EQ(broad(dir, discs, "classeur"), Lines{});
    ASSERT_EQ(::truncate((dir / "w.fiche").c_str(), 0), 0);
    ASSERT_EQ(::truncate((dir / "w.fiche").c_str(), off_t(1) << 30), 0);
    EXPECT_EQ(broad(dir, discs, "classeur"), Lines{});
    EXPECT_EQ(broad(dir, discs, "etagere piaf"), Lines{piafLive});
}

// Queries of more words than one round of marks holds: every word still counts.
TEST_F(BroadShelf, AQueryOfManyWords) {
    std::string title, query;
    for (int i = 0; i < 70; ++i) {
        const std::string word = "m" + std::to_string(100 + i);
        title += word + " ";
        if (i % 2)
            query = word + " " + query;
        else
            query += " " + word;
    }
    writeTaggedCatalogue(dir, "m", {{"m:\\1.mp3", song("Ravel", title.c_str())}});
    EXPECT_EQ(broad(dir, {"m"}, query), (Lines{{"m:\\1.mp3", "Ravel"}}));
    EXPECT_EQ(broad(dir, {"m"}, query + " ravel"), (Lines{{"m:\\1.mp3", "Ravel"}}));
    EXPECT_EQ(broad(dir, {"m"}, query + " m170"), Lines{});
    EXPECT_EQ(broad(dir, {"m"}, "m170 " + query), Lines{});
}

// A tag file made for another state of its catalogue, cut short, damaged, or
// holding another entry on a line is never applied to the wrong line: the
// search and the view go by the catalogue alone where its tags are in doubt.
TEST_F(TaggedShelf, TagsInDoubtAreIgnored) {
    const std::string good = readFile(dir / "a.tags");
    auto view = [this] {
        Listed listed;
        ChargeBase(listed, dir.path(), "a");
        return listed.lines;
    };
    const Lines tagged = view();
    ASSERT_EQ(tagged.size(), 11u);
    EXPECT_EQ(tagged[0],
              (std::pair<std::string, std::string>("a:\\Jazz\\01 Piste 1.mp3", "Miles Davis")));
    EXPECT_EQ(tagged[2].second, "-"); // a file without tags shows none
    EXPECT_EQ(tagged[8].second, "Percent");

    Lines plain;
    for (const auto& l : tagged)
        plain.emplace_back(l.first, "-");
    const Lines byTitle{{"a:\\Jazz\\01 Piste 1.mp3", "Miles Davis"}};
    struct Case {
        const char* what;
        std::string tagText;
    };
    std::string otherEntry = good;
    otherEntry.replace(otherEntry.find("a:\\Jazz\\01"), 10, "a:\\Rock\\01");
    const Case cases[] = {
        {"cut short", good.substr(0, good.size() - 20)},
        {"a byte changed in the header", std::string(good).replace(good.find('\t') + 1, 1, "9")},
        {"a CR in it", good + "\r"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        dir.write("a.tags", c.tagText);
        EXPECT_EQ(view(), plain) << c.what;
        EXPECT_EQ(search(dir, {"a"}, "so what"), Lines{}) << c.what;
        EXPECT_EQ(search(dir, {"a"}, "jazz"), (Lines{{"a:\\Jazz\\01 Piste 1.mp3", "-"}})) << c.what;
    }
    // The stamp and count match, but one line names another entry: that line
    // alone goes without tags.
    dir.write("a.tags", otherEntry);
    Lines expected = tagged;
    expected[0].second = "-";
    EXPECT_EQ(view(), expected);
    EXPECT_EQ(search(dir, {"a"}, "so what"), Lines{});
    EXPECT_EQ(search(dir, {"a"}, "jazz"), (Lines{{"a:\\Jazz\\01 Piste 1.mp3", "-"}}));
    dir.write("a.tags", good);
    EXPECT_EQ(search(dir, {"a"}, "so what"), byTitle);
    // The catalogue replaced by hand, with the same entries: its tags go.
    const std::string dsk = readFile(dir / "a.dsk");
    dir.write("a.dsk", dsk + "a:\\new.mp3\r\n");
    EXPECT_EQ(search(dir, {"a"}, "so what"), Lines{});
}

// What is known of a tag file is kept per state of the files (size and time);
// a catalogue rewritten in place with its size and time as they were (lines
// moved) still lists its own lines, each once, and never another's tags.
TEST(Search, ACatalogueChangedBehindItsStampListsItsOwnLinesOnce) {
    TempDir dir;
    writeTaggedCatalogue(dir, "a",
                         {{"a:\\Miles\\1.mp3", song("Miles", "So What")},
                          {"a:\\Miles\\22.mp3", song("Miles", "Blue")},
                          {"a:\\Coltrane\\3.mp3", song("John", "Naima")}});
    EXPECT_EQ(search(dir, {"a"}, "miles"),
              (Lines{{"a:\\Miles\\1.mp3", "Miles"}, {"a:\\Miles\\22.mp3", "Miles"}}));
    struct stat before;
    ASSERT_EQ(::stat((dir / "a.dsk").c_str(), &before), 0);
    // The same bytes in all, the lines cut elsewhere.
    dir.write("a.dsk", "a:\\Miles\\122.mp3\r\na:\\Miles\\.mp3\r\na:\\Coltrane\\3.mp3\r\n");
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "a.dsk").c_str(), times, 0), 0);
    struct stat after;
    ASSERT_EQ(::stat((dir / "a.dsk").c_str(), &after), 0);
    ASSERT_EQ(after.st_size, before.st_size);
    const Lines miles = search(dir, {"a"}, "miles");
    EXPECT_EQ(miles, (Lines{{"a:\\Miles\\122.mp3", "-"}, {"a:\\Miles\\.mp3", "-"}}));
    for (const char* query : {"naima", "so what", "3.mp3"})
        for (const auto& [line, artist] : search(dir, {"a"}, query))
            EXPECT_TRUE(artist == "-" || line == "a:\\Coltrane\\3.mp3") << query << ": " << line;
}

// A tag file made for other bytes is told by its header alone: one of a
// terabyte (sparse on the disk), which no read into memory could hold,
// leaves the search and the view their lines, before and after what is
// known of it is kept.
TEST(Search, ATagFileMadeForOtherBytesIsReadNoFurtherThanItsHeader) {
    TempDir dir;
    writeTaggedCatalogue(dir, "a", {{"a:\\Miles\\1.mp3", song("Miles Davis", "So What")}});
    const std::string tags = readFile(dir / "a.tags");
    dir.write("a.tags", tagFileHeader(catalogueStamp("a:\\Other.mp3\r\n")) +
                            tags.substr(tags.find('\n') + 1));
    ASSERT_EQ(::truncate((dir / "a.tags").c_str(), off_t{1} << 40), 0);
    const Lines bare{{"a:\\Miles\\1.mp3", "-"}};
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(search(dir, {"a"}, "miles"), bare) << round;
        Listed listed;
        ChargeBase(listed, dir.path(), "a");
        EXPECT_EQ(listed.lines, bare) << round;
    }
}

// Sets a file's modification time, to the nanosecond.
void setTime(const std::string& path, const timespec& when) {
    const timespec times[2] = {{0, UTIME_OMIT}, when};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A file server that keeps whole seconds shows another computer's save
// within the same second, of the same sizes, with the stamps of the files it
// replaced: the search, the broad rule's folded fields and the view still
// read the new files, each pair whole.
TEST(Search, ASaveOfTheSameSizesAndTimesIsReadAsItNowStands) {
    TempDir dir;
    const auto save = [&](const char* a, const char* b, const char* artist) {
        writeTaggedCatalogue(dir, "a", {{a, song(artist, "So What")}, {b, song("John", "Naima")}});
        for (const char* name : {"a.dsk", "a.tags"})
            setTime(dir / name, {1600000000, 0});
    };
    save("a:\\Miles\\1.mp3", "a:\\Coltrane\\22.mp3", "Miles");
    struct stat first, second;
    ASSERT_EQ(::stat((dir / "a.tags").c_str(), &first), 0);
    EXPECT_EQ(search(dir, {"a"}, "miles"), (Lines{{"a:\\Miles\\1.mp3", "Miles"}}));
    EXPECT_EQ(broad(dir, {"a"}, "miles"), (Lines{{"a:\\Miles\\1.mp3", "Miles"}}));
    // The lines cut elsewhere, the artist of the same length.
    save("a:\\Miles\\12.mp3", "a:\\Coltrane\\2.mp3", "Mulos");
    ASSERT_EQ(::stat((dir / "a.tags").c_str(), &second), 0);
    ASSERT_EQ(second.st_size, first.st_size);
    ASSERT_EQ(second.st_mtim.tv_sec, first.st_mtim.tv_sec);
    ASSERT_EQ(second.st_mtim.tv_nsec, first.st_mtim.tv_nsec);
    EXPECT_EQ(search(dir, {"a"}, "miles"), (Lines{{"a:\\Miles\\12.mp3", "Mulos"}}));
    EXPECT_EQ(broad(dir, {"a"}, "mulos"), (Lines{{"a:\\Miles\\12.mp3", "Mulos"}}));
    EXPECT_EQ(broad(dir, {"a"}, "naima"), (Lines{{"a:\\Coltrane\\2.mp3", "John"}}));
    Listed listed;
    ChargeBase(listed, dir.path(), "a");
    EXPECT_EQ(listed.lines,
              (Lines{{"a:\\Miles\\12.mp3", "Mulos"}, {"a:\\Coltrane\\2.mp3", "John"}}));
}

// The tags go with the catalogue's bytes: a catalogue and its tag file copied
// into another folder, with new dates, keep them in the search and in the
// view; the same size with a byte changed loses them. A tag file of the
// first form, stamped with its catalogue's size and time, keeps working
// while they stand.
TEST(Search, TagsGoWithTheCatalogueBytesWhereverTheyAreCopied) {
    TempDir shelf, copy;
    const std::vector<TagLine> songs = {{"a:\\Miles\\1.mp3", song("Miles Davis", "So What")},
                                        {"a:\\Coltrane\\2.mp3", song("John Coltrane", "Naima")}};
    writeTaggedCatalogue(shelf, "a", songs);
    const auto view = [](const TempDir& dir) {
        Listed listed;
        ChargeBase(listed, dir.path(), "a");
        return listed.lines;
    };
    const Lines tagged{{"a:\\Miles\\1.mp3", "Miles Davis"},
                       {"a:\\Coltrane\\2.mp3", "John Coltrane"}};
    const Lines bare{{"a:\\Miles\\1.mp3", "-"}, {"a:\\Coltrane\\2.mp3", "-"}};
    ASSERT_EQ(view(shelf), tagged);
    for (const char* ext : {".dsk", ".tags"}) {
        copy.write(std::string("a") + ext, readFile(shelf / (std::string("a") + ext)));
        setTime(copy / (std::string("a") + ext), {1600000000, 123456789});
    }
    EXPECT_EQ(search(copy, {"a"}, "naima"), (Lines{{"a:\\Coltrane\\2.mp3", "John Coltrane"}}));
    EXPECT_EQ(view(copy), tagged);

    // Rewritten by hand, one byte changed and the size kept.
    const std::string dsk = readFile(copy / "a.dsk");
    std::string changed = dsk;
    changed[changed.find('1')] = '7';
    copy.write("a.dsk", changed);
    setTime(copy / "a.dsk", {1600000001, 0});
    EXPECT_EQ(search(copy, {"a"}, "naima"), Lines{});
    EXPECT_EQ(search(copy, {"a"}, "coltrane"), (Lines{{"a:\\Coltrane\\2.mp3", "-"}}));
    EXPECT_EQ(view(copy), (Lines{{"a:\\Miles\\7.mp3", "-"}, {"a:\\Coltrane\\2.mp3", "-"}}));
    copy.write("a.dsk", dsk);
    setTime(copy / "a.dsk", {1600000002, 0});
    EXPECT_EQ(view(copy), tagged);

    // The first form: its catalogue's size and time, the songs' in seconds.
    std::vector<TagLine> seconds = songs;
    for (TagLine& l : seconds)
        l.tags.mtime = 1700000000;
    struct stat st;
    ASSERT_EQ(::stat((copy / "a.dsk").c_str(), &st), 0);
    const std::int64_t mtimeNs = st.st_mtim.tv_sec * std::int64_t{1000000000} + st.st_mtim.tv_nsec;
    copy.write("a.tags", "melodex-tags 1\t" + std::to_string(st.st_size) + "\t" +
                             std::to_string(mtimeNs) + "\t2\n" + tagLinesText(seconds));
    EXPECT_EQ(search(copy, {"a"}, "naima"), (Lines{{"a:\\Coltrane\\2.mp3", "John Coltrane"}}));
    EXPECT_EQ(view(copy), tagged);
    setTime(copy / "a.dsk", {1600000003, 0});
    EXPECT_EQ(search(copy, {"a"}, "naima"), Lines{});
    EXPECT_EQ(view(copy), bare);
}

// Against the plain reading of both files (every line split, every tag line
// parsed, the rule applied to each) on random shelves: lines found one after
// another and far apart, with every kind of break, entries that the tag file
// escapes, and lines without tags.
TEST(Search, AgreesWithThePlainReadingOnRandomShelves) {
    std::mt19937 rng(21);
    const char* entryPieces[] = {"a", "B", "ab", "\xE9", "\xC3\xA9", "%", "x", " "};
    const char* tagPieces[] = {"a", "b", "AB", "\xC3\xA9", "%", "y"};
    const char* breaks[] = {"\r\n", "\n", "\r"};
    auto text = [&rng](const auto& pieces, int most) {
        std::string t;
        for (int n = static_cast<int>(rng() % most); n > 0; --n)
            t += pieces[rng() % std::size(pieces)];
        return t;
    };
    for (int round = 0; round < 30; ++round) {
        TempDir dir;
        std::vector<std::string> discs{"d0", "d1", "d2"};
        std::vector<std::vector<TagLine>> shelf;
        for (const std::string& disc : discs) {
            std::vector<TagLine> lines(rng() % 80);
            std::string dsk;
            for (TagLine& l : lines) {
                l.entry = disc + ":\\" + text(entryPieces, 14) + ".mp3";
                if (rng() % 3) {
                    l.tags.artist = text(tagPieces, 5);
                    l.tags.title = text(tagPieces, 5);
                    l.tags.album = text(tagPieces, 3);
                }
                l.tags.size = 1000;
                dsk += l.entry + breaks[rng() % std::size(breaks)];
            }
            dir.write(disc + ".dsk", dsk);
            dir.write(disc + ".tags", tagFileOf(catalogueStamp(dsk), lines));
            shelf.push_back(lines);
        }
        for (const char* query : {"a", "ab", "b", "\xC3\xA9", "%", "a a", "y", ".mp3", "ba"}) {
            const std::string needle = lowerAscii(query);
            std::string other;
            if (!utf8ToCp1252(query, other) || other == query) other.clear();
            auto holds = [](std::string_view text, const std::string& n) {
                return !n.empty() && lowerAscii(text).find(n) != std::string::npos;
            };
            Lines expected;
            for (const std::vector<TagLine>& lines : shelf) {
                std::vector<bool> byLine;
                for (const TagLine& l : lines) {
                    byLine.push_back(holds(l.entry, needle) || holds(l.entry, lowerAscii(other)));
                    if (byLine.back())
                        expected.emplace_back(l.entry, l.tags.hasTags() ? l.tags.artist : "-");
                }
                for (std::size_t i = 0; i < lines.size(); ++i) {
                    const SongTags& t = lines[i].tags;
                    if (!byLine[i] && (holds(t.artist, needle) || holds(t.title, needle) ||
                                       holds(t.album, needle)))
                        expected.emplace_back(lines[i].entry, t.artist);
                }
            }
            ASSERT_EQ(search(dir, discs, query), expected) << "round " << round << ": " << query;
        }
    }
}

// The broad rule against its plain reading (every text folded whole, every
// word looked for in the line and in each field) on random shelves of both
// encodings, ligatures, decomposed accents and typographic marks.
TEST(Search, TheBroadRuleAgreesWithItsPlainReadingOnRandomShelves) {
    std::mt19937 rng(33);
    const char* entryPieces[] = {"a", "E",    "e", "\xE9",     "\xC3\xA9", "\x9C",    "oe",
                                 " ", "\x92", "'", "\xCC\x81", "b",        "\xC3\x86"};
    const char* tagPieces[] = {"a", "B", "\xC3\x89", "e", "\xC5\x93", " ", "\xE2\x80\x99", "o"};
    auto text = [&rng](const auto& pieces, int most) {
        std::string t;
        for (int n = static_cast<int>(rng() % most); n > 0; --n)
            t += pieces[rng() % std::size(pieces)];
        return t;
    };
    auto fold = [](std::string_view t) {
        std::string f;
        appendSearchFold(f, t);
        return f;
    };
    for (int round = 0; round < 20; ++round) {
        TempDir dir;
        const std::vector<std::string> discs{"d0", "d1"};
        std::vector<std::vector<TagLine>> shelf;
        for (const std::string& disc : discs) {
            std::vector<TagLine> lines(rng() % 60);
            std::string dsk;
            for (TagLine& l : lines) {
                l.entry = disc + ":\\" + text(entryPieces, 8) + ".mp3";
                if (rng() % 3) {
                    l.tags.artist = text(tagPieces, 4);
                    l.tags.title = text(tagPieces, 4);
                    l.tags.album = text(tagPieces, 3);
                }
                l.tags.size = 1000;
                dsk += l.entry + "\r\n";
            }
            dir.write(disc + ".dsk", dsk);
            dir.write(disc + ".tags", tagFileOf(catalogueStamp(dsk), lines));
            shelf.push_back(lines);
        }
        for (const char* query : {"e", "ae", "oe e", "a e", "'e", "ee ", "e\xCC\x81", "b oe",
                                  "\xC3\xA9", "o a e", " ", "\xC5\x92 a", ".mp3 e"}) {
            const std::string needle = lowerAscii(query);
            std::string other;
            if (!utf8ToCp1252(query, other) || other == query) other.clear();
            other = lowerAscii(other);
            auto holds = [](std::string_view t, const std::string& n) {
                return !n.empty() && lowerAscii(t).find(n) != std::string::npos;
            };
            std::vector<std::string> words;
            std::string w;
            for (const char c : fold(query) + " ") {
                if (c != ' ') {
                    w += c;
                } else if (!w.empty()) {
                    words.push_back(w);
                    w.clear();
                }
            }
            Lines expected;
            for (const std::vector<TagLine>& lines : shelf)
                for (const TagLine& l : lines) {
                    const SongTags& t = l.tags;
                    const bool plain = holds(l.entry, needle) || holds(l.entry, other) ||
                                       holds(t.artist, needle) || holds(t.title, needle) ||
                                       holds(t.album, needle);
                    const bool everyWord =
                        !words.empty() &&
                        std::all_of(words.begin(), words.end(), [&](const std::string& word) {
                            for (const std::string& f : {l.entry, t.artist, t.title, t.album})
                                if (fold(f).find(word) != std::string::npos) return true;
                            return false;
                        });
                    if (plain || everyWord)
                        expected.emplace_back(l.entry, t.hasTags() ? t.artist : "-");
                }
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(broad(dir, discs, query), expected) << "round " << round << ": " << query;
        }
    }
}

} // namespace
} // namespace melodex::test
