// The broad search's filters: the grammar, a song's tags against them, and
// the search that holds every line it lists to them.
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/collate.h"
#include "catalogue/entry.h"
#include "catalogue/queryfilters.h"
#include "catalogue/search.h"
#include "catalogue/tagfile.h"
#include "tests/tagfiles.h"
#include "tests/testutil.h"

namespace melodex::test {
namespace {

// A filter as a short text: "year 1970..1979", "genre missing", "artist ~nina simone".
std::string describe(const QueryFilter& f) {
    // Indexed by the number of the FilterKey, so the order here must follow the enum: a key added
    // or moved there needs the same change here, or the wrong name is read, or one past the end.
    static const char* const names[] = {"artist", "title",    "album",   "genre", "disc",
                                        "year",   "duration", "bitrate", "track"};
    std::string s = names[static_cast<int>(f.key)];
    if (f.missing) return s + " missing";
    // The text keys come first in the enum, up to Disc; the keys after it hold a range of whole
    // numbers.
    if (f.key <= FilterKey::Disc) return s + " ~" + f.text;
    s += " " + std::to_string(f.low) + "..";
    // INT64_MAX stands for no upper bound and is left out: annee>1999 has the low end 2000 and
    // reads "year 2000..".
    if (f.high != INT64_MAX) s += std::to_string(f.high);
    return s;
}

std::vector<std::string> described(const FilteredQuery& q) {
    std::vector<std::string> out;
    for (const QueryFilter& f : q.filters)
        out.push_back(describe(f));
    return out;
}

TEST(QueryFilters, TheGrammar) {
    struct Case {
        const char* query;
        std::vector<std::string> filters;
        const char* words;
    };
    // Both ends of a range are included, so a strict bound moves by one: duree>5:00 is 300 seconds
    // and gives 301 as the low end, annee<1960 gives 0..1959. debit<0 is still a filter, with the
    // range 0..-1 that holds no number. Minutes may pass 59 (125:07 is 125 * 60 + 7 = 7507), but
    // seconds after the colon may not, so 5:60 is refused. What breaks the grammar, a reversed
    // range included, is kept as words and raises no error.
    const Case cases[] = {
        // every key, each with its value
        {"artiste:piaf", {"artist ~piaf"}, ""},
        {"titre:hymne", {"title ~hymne"}, ""},
        {"album:olympia", {"album ~olympia"}, ""},
        {"genre:Jazz", {"genre ~jazz"}, ""},
        {"disque:CD1", {"disc ~cd1"}, ""},
        {"annee:1975", {"year 1975..1975"}, ""},
        {"duree:300", {"duration 300..300"}, ""},
        {"debit:128", {"bitrate 128..128"}, ""},
        {"piste:1", {"track 1..1"}, ""},
        // ranges and strict bounds
        {"annee:1970-1979", {"year 1970..1979"}, ""},
        {"annee>1999", {"year 2000.."}, ""},
        {"annee<1960", {"year 0..1959"}, ""},
        {"debit<192", {"bitrate 0..191"}, ""},
        {"debit>256", {"bitrate 257.."}, ""},
        {"debit<0", {"bitrate 0..-1"}, ""},
        // durations in seconds or minutes:seconds
        {"duree>5:00", {"duration 301.."}, ""},
        {"duree<90", {"duration 0..89"}, ""},
        {"duree:3:30-4:05", {"duration 210..245"}, ""},
        {"duree:125:07", {"duration 7507..7507"}, ""},
        // keys without case or accents; values folded as the broad search folds
        {"Ann\xC3\xA9"
         "e:1975",
         {"year 1975..1975"},
         ""},
        {"DUR\xC3\x89"
         "E>8:00",
         {"duration 481.."},
         ""},
        {"d\xC3\xA9"
         "bit<192",
         {"bitrate 0..191"},
         ""},
        {"ARTISTE:\xC3\x89"
         "dith",
         {"artist ~edith"},
         ""},
        // quotes hold blanks; the words around stay words
        {"artiste:\"nina simone\"", {"artist ~nina simone"}, ""},
        {"live artiste:\"Nina  Simone\" 1965", {"artist ~nina  simone"}, "live 1965"},
        {"titre:\"\" x", {"title missing"}, "x"},
        // a tag key alone: the songs without that tag
        {"genre:", {"genre missing"}, ""},
        {"annee:", {"year missing"}, ""},
        {"artiste:", {"artist missing"}, ""},
        // filters and words in any order, blanks of any kind between
        {"jazz annee:1970-1979 duree>8:00", {"year 1970..1979", "duration 481.."}, "jazz"},
        {"duree>8:00\tjazz  annee:1970-1979 ", {"duration 481..", "year 1970..1979"}, "jazz"},
        // not filters: plain words, as the query stands when there is none
        {"annee:abc", {}, "annee:abc"},
        {"style:rock", {}, "style:rock"},
        {"annee:1979-1970", {}, "annee:1979-1970"},
        {"annee:19-", {}, "annee:19-"},
        {"annee:-1979", {}, "annee:-1979"},
        {"annee<", {}, "annee<"},
        {"annee>x", {}, "annee>x"},
        {"annee:1975x", {}, "annee:1975x"},
        {"annee:1234567890", {}, "annee:1234567890"},
        {"duree>5:60", {}, "duree>5:60"},
        {"duree>5:000", {}, "duree>5:000"},
        {"duree>:30", {}, "duree>:30"},
        {"debit:1:00", {}, "debit:1:00"},
        {"artiste<piaf", {}, "artiste<piaf"},
        {"titre>a", {}, "titre>a"},
        {"disque:", {}, "disque:"},
        {"annee:\"1975\"", {}, "annee:\"1975\""},
        {":1975", {}, ":1975"},
        {"  piaf  coeur ", {}, "  piaf  coeur "},
        {"artiste:\"nina simone", {}, "artiste:\"nina simone"},
        // a quote that closes inside a word: plain words, cut at blanks
        {"artiste:\"nina s\"imone annee:1965", {"year 1965..1965"}, "artiste:\"nina s\"imone"},
        {"piste:\"1\" artiste:piaf", {"artist ~piaf"}, "piste:\"1\""},
    };
    for (const Case& c : cases) {
        const FilteredQuery q = parseQueryFilters(c.query);
        EXPECT_EQ(described(q), c.filters) << c.query;
        // Once a filter is taken out, the words left are joined by single blanks; with no filter
        // the query comes back untouched, outer and double blanks included.
        EXPECT_EQ(q.words, c.words) << c.query;
    }
}

// Makes a song with the title T and no album set, so titre:t must pass and album:x fail. An empty
// genre or a zero year, length, bitrate or track means that the tag is missing.
SongTags tagged(const char* artist, const char* genre, unsigned year, unsigned seconds,
                unsigned bitrate, unsigned track = 0) {
    SongTags t;
    t.artist = artist;
    t.title = "T";
    t.genre = genre;
    t.year = year;
    t.seconds = seconds;
    t.bitrate = bitrate;
    t.track = track;
    t.size = 1000;
    return t;
}

std::string fieldsOf(const SongTags& t) {
    std::string f;
    appendTagFields(f, t);
    return f;
}

TEST(QueryFilters, ASongsTagsAgainstThem) {
    // 481 seconds sits just past 8:00: duree>8:00 asks for 481 or more and passes, duree>8:01 asks
    // for 482 and fails.
    const std::string nina = fieldsOf(tagged("Nina Simone", "Jazz", 1965, 8 * 60 + 1, 128, 3));
    const std::string edith = fieldsOf(tagged("\xC3\x89"
                                              "dith Piaf",
                                              "", 0, 180, 192));
    const std::string none = fieldsOf(SongTags{});
    struct Case {
        const char* query;
        const std::string& fields;
        bool passes;
    };
    // The cases refer to the three strings above and do not copy them. disque is matched against
    // the CD1 of the line passed below, not against the fields: cd is found in cd1, while the
    // accented value folds to ce and is not.
    const Case cases[] = {
        {"annee:1965", nina, true},
        {"annee:1960-1969", nina, true},
        {"annee:1966-1969", nina, false},
        {"annee>1964", nina, true},
        {"annee>1965", nina, false},
        {"annee<1966", nina, true},
        {"annee<1965", nina, false},
        {"duree>8:00", nina, true},
        {"duree>8:01", nina, false},
        {"duree:481", nina, true},
        {"debit<192", nina, true},
        {"debit<192", edith, false},
        {"debit:192", edith, true},
        {"piste:3", nina, true},
        {"piste:1", nina, false},
        {"artiste:\"nina simone\"", nina, true},
        {"artiste:simone", nina, true},
        {"artiste:edith", edith, true},
        {"artiste:\xC3\xA9"
         "dith",
         edith, true},
        {"genre:JAZZ", nina, true},
        {"titre:t", nina, true},
        {"album:x", nina, false},
        {"disque:cd", nina, true},
        {"disque:C\xC3\x89", nina, false},
        // every filter holds together
        {"genre:jazz annee:1965 debit<192", nina, true},
        {"genre:jazz annee:1966", nina, false},
        // a song without the tag never passes a filter that needs it
        {"annee<1960", edith, false},
        {"genre:a", edith, false},
        {"piste<5", edith, false},
        {"annee<3000", none, false},
        {"artiste:a", none, false},
        // but the songs without it are what a key alone asks for
        {"genre:", edith, true},
        {"genre:", nina, false},
        {"annee:", edith, true},
        {"annee:", nina, false},
        {"annee: genre: artiste:", none, true},
        {"piste:", edith, true},
    };
    // One buffer goes through all the calls, so what one query leaves in it is there when the next
    // one starts.
    std::string scratch;
    for (const Case& c : cases) {
        const FilteredQuery q = parseQueryFilters(c.query);
        // A query that parsed to plain words would leave no filter to try, so the test stops
        // there.
        ASSERT_FALSE(q.filters.empty()) << c.query;
        EXPECT_EQ(passesFilters(q.filters, "CD1:\\a.mp3", c.fields, scratch), c.passes) << c.query;
    }
    // A line without tags has no tags to pass, and malformed fields are none;
    // its disc name is still its own. A Windows-1252 name is folded as such.
    const FilteredQuery year = parseQueryFilters("annee:1965"), blank = parseQueryFilters("annee:");
    EXPECT_FALSE(passesFilters(year.filters, "CD1:\\a.mp3", "", scratch));
    EXPECT_TRUE(passesFilters(blank.filters, "CD1:\\a.mp3", "", scratch));
    // The year itself would match, but the x in the field after it makes the whole text malformed,
    // and the song then counts as one without tags.
    EXPECT_FALSE(
        passesFilters(year.filters, "CD1:\\a.mp3", "a\tb\tc\td\t1965\tx\t0\t0\t0", scratch));
    // The bytes C9 and E9 do not form UTF-8 here; read as Windows-1252 they give Été, which folds
    // to ete.
    EXPECT_TRUE(
        passesFilters(parseQueryFilters("disque:ete").filters, "\xC9t\xE9:\\a.mp3", "", scratch));
    // The only a is in a.mp3, after the colon: the filter must not look past the disc name.
    EXPECT_FALSE(
        passesFilters(parseQueryFilters("disque:a").filters, "\xC9t\xE9:\\a.mp3", "", scratch));
}

// Runs the real search over the catalogues in dir and sorts what it lists, so callers compare
// pairs of line and artist without depending on the order of discs or hits. Expected lists must be
// sorted the same way.
Lines found(const TempDir& dir, const std::vector<std::string>& discs, const std::string& query,
            SearchRule rule = SearchRule::Broad) {
    Listed listed;
    searchCatalogues(
        listed, dir.path(), discs, query, [] {}, rule);
    std::sort(listed.lines.begin(), listed.lines.end());
    return listed.lines;
}

// A small shelf: songs of years, genres, lengths and bitrates, one without
// a year or genre, one catalogue with no tag file.
class FilterShelf : public ::testing::Test {
  protected:
    TempDir dir;
    const std::vector<std::string> discs{"jazz", "chanson", "old"};
    void SetUp() override {
        // The values sit on both sides of the bounds queried: Birdland's 192 is just outside
        // debit<192, Bitches Brew's 1970 is the first year of 1970-1979, and three of the five
        // songs last longer than 480 seconds.
        writeTaggedCatalogue(
            dir, "jazz",
            {
                {"jazz:\\Coltrane\\Naima.mp3", tagged("John Coltrane", "Jazz", 1959, 260, 320, 1)},
                {"jazz:\\Davis\\Bitches Brew.mp3",
                 tagged("Miles Davis", "Jazz", 1970, 1620, 128, 1)},
                {"jazz:\\Jarrett\\Koln.mp3", tagged("Keith Jarrett", "Jazz", 1975, 1560, 160, 2)},
                {"jazz:\\Simone\\Sinnerman.mp3", tagged("Nina Simone", "Jazz", 1965, 620, 256, 3)},
                {"jazz:\\Weather Report\\Birdland.mp3",
                 tagged("Weather Report", "Fusion", 1977, 356, 192, 1)},
            });
        // Hymne lacks genre and year. Jazz live has jazz in its file name but the genre Chanson,
        // which separates the word jazz from the filter genre:jazz.
        writeTaggedCatalogue(dir, "chanson",
                             {
                                 {"chanson:\\Piaf\\Hymne.mp3", tagged("\xC3\x89"
                                                                      "dith Piaf",
                                                                      "", 0, 205, 96)},
                                 {"chanson:\\Simone\\Jazz live.mp3",
                                  tagged("Nina Simone", "Chanson", 1978, 500, 224, 4)},
                             });
        // Only the catalogue is written, so the tags of this song are not known. Its name contains
        // the text of a filter, for the searches that take annee:1975 as words.
        dir.write("old.dsk", "old:\\Jazz\\annee:1975 live.mp3\r\n");
    }
};

TEST_F(FilterShelf, TheBroadSearchListsTheSongsThatPassEveryFilter) {
    const std::pair<std::string, std::string> naima{"jazz:\\Coltrane\\Naima.mp3", "John Coltrane"},
        brew{"jazz:\\Davis\\Bitches Brew.mp3", "Miles Davis"},
        koln{"jazz:\\Jarrett\\Koln.mp3", "Keith Jarrett"},
        sinner{"jazz:\\Simone\\Sinnerman.mp3", "Nina Simone"},
        bird{"jazz:\\Weather Report\\Birdland.mp3", "Weather Report"},
        hymne{"chanson:\\Piaf\\Hymne.mp3", "\xC3\x89"
                                           "dith Piaf"},
        live{"chanson:\\Simone\\Jazz live.mp3", "Nina Simone"},
        old{"old:\\Jazz\\annee:1975 live.mp3", "-"};
    struct Case {
        const char* query;
        Lines listed;
    };
    // With jazz duree>8:00 a song needs 481 seconds or more: Sinnerman (620) and Jazz live (500)
    // pass, Naima (260) and Birdland (356) do not, though both their lines contain jazz. The word
    // 1975 finds only the old song's name, since Koln's year is not searched for words; annee:1975
    // finds only Koln, since a year in a file name is no tag.
    const Case cases[] = {
        {"annee:1970-1979", {brew, koln, bird, live}},
        // "jazz" in the line (a folder, a title) and a long song
        {"jazz duree>8:00", {brew, koln, sinner, live}},
        {"duree>8:00 jazz", {brew, koln, sinner, live}},
        {"genre:jazz duree>8:00", {brew, koln, sinner}},
        {"debit<192", {brew, koln, hymne}},
        {"artiste:\"nina simone\"", {sinner, live}},
        {"artiste:\"nina simone\" annee>1970", {live}},
        {"genre:jazz piste:1", {naima, brew}},
        {"disque:chan", {hymne, live}},
        // a song whose tags are not known has none of them
        {"genre:", {hymne, old}},
        {"annee:", {hymne, old}},
        // a word found in the line or the song's fields, and every filter
        {"simone genre:chanson", {live}},
        {"live annee>1970", {live}},
        // not a filter: the plain word, as it finds it
        {"annee:abc", {}},
        {"annee:1975", {koln}},
        {"1975", {old}},
        {"annee:1975 live", {}},
    };
    for (const Case& c : cases) {
        // The table is const and its lists are in reading order, so a copy is sorted to match what
        // found returns.
        Lines listed = c.listed;
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(found(dir, discs, c.query), listed) << c.query;
    }
    // The plain rule: a filter is text like any other.
    EXPECT_EQ(found(dir, discs, "annee:1975", SearchRule::Plain), (Lines{old}));
    // No line contains the text genre:, and the plain rule does not take it as a request for songs
    // without a genre.
    EXPECT_EQ(found(dir, discs, "genre:", SearchRule::Plain), Lines{});
    // Koln passes the year but lacks the word live, and the old song has the word but no year.
    EXPECT_EQ(found(dir, discs, "live annee:1975", SearchRule::Broad), Lines{});
    EXPECT_EQ(found(dir, discs, "live", SearchRule::Broad), (Lines{live, old}));
}

// The filters against a plain reading of the tag files (every tag parsed
// and compared as the key says) on random shelves.
TEST(QueryFilters, TheFiltersAgreeWithAPlainReadingOfTheTagFilesOnRandomShelves) {
    // A fixed seed, with values drawn by % and not by a library distribution, gives the same
    // shelves on each run, so a failure can be repeated.
    std::mt19937 rng(71);
    // One pool serves all four text tags. The empty name leaves a tag missing; the last one starts
    // with the ligature Œ, which folds to oe and must be found by titre:oe.
    const char* names[] = {"Nina",
                           "\xC3\x89"
                           "dith",
                           "Miles",
                           "",
                           "Jazz",
                           "Rock",
                           "\xC5\x92uvre"};
    auto pick = [&](auto& from) { return from[rng() % std::size(from)]; };
    auto fold = [](std::string_view t) {
        std::string f;
        appendSearchFold(f, t);
        return f;
    };
    // A query with the same condition written directly on the song's tags and line, as a second
    // opinion on what the search must list.
    struct Probe {
        const char* query;
        std::function<bool(const SongTags&, const std::string& entry)> passes;
    };
    // v must already be folded, as only the field is folded here.
    const auto has = [&fold](const std::string& field, const char* v) {
        return !field.empty() && fold(field).find(v) != std::string::npos;
    };
    // Zero means a missing number, so an upper bound on its own also asks for a nonzero value: a
    // year of 0 is below 1975 but must fail. The lower bounds are above zero and shut it out
    // already.
    const std::vector<Probe> probes = {
        {"annee:1970-1979",
         [](const SongTags& t, auto&) { return t.year >= 1970 && t.year <= 1979; }},
        {"annee>1975", [](const SongTags& t, auto&) { return t.year > 1975; }},
        {"annee<1975", [](const SongTags& t, auto&) { return t.year && t.year < 1975; }},
        {"duree>5:00", [](const SongTags& t, auto&) { return t.seconds > 300; }},
        {"duree<90", [](const SongTags& t, auto&) { return t.seconds && t.seconds < 90; }},
        {"debit<192", [](const SongTags& t, auto&) { return t.bitrate && t.bitrate < 192; }},
        {"debit:128-192",
         [](const SongTags& t, auto&) { return t.bitrate >= 128 && t.bitrate <= 192; }},
        {"piste:2", [](const SongTags& t, auto&) { return t.track == 2; }},
        {"genre:", [](const SongTags& t, auto&) { return t.genre.empty(); }},
        {"annee:", [](const SongTags& t, auto&) { return t.year == 0; }},
        {"genre:jazz", [&](const SongTags& t, auto&) { return has(t.genre, "jazz"); }},
        {"artiste:edith", [&](const SongTags& t, auto&) { return has(t.artist, "edith"); }},
        {"titre:oe", [&](const SongTags& t, auto&) { return has(t.title, "oe"); }},
        {"album:i", [&](const SongTags& t, auto&) { return has(t.album, "i"); }},
        {"disque:d1", [](const SongTags&, const std::string& e) { return e.rfind("d1:", 0) == 0; }},
        {"genre:rock annee>1970 debit>100",
         [&](const SongTags& t, auto&) {
             return has(t.genre, "rock") && t.year > 1970 && t.bitrate > 100;
         }},
    };
    // The generator runs on from round to round, so each has its own shelf, in a new folder free
    // of earlier catalogues.
    for (int round = 0; round < 10; ++round) {
        TempDir dir;
        const std::vector<std::string> discs{"d0", "d1"};
        std::vector<TagLine> all;
        for (const std::string& disc : discs) {
            // 0 to 79 lines, so an empty catalogue can come up too.
            std::vector<TagLine> lines(rng() % 80);
            int n = 0;
            for (TagLine& l : lines) {
                l.entry = disc + ":\\" + std::to_string(n++) + ".mp3";
                if (rng() % 4) {
                    SongTags& t = l.tags;
                    t.artist = pick(names);
                    t.title = pick(names);
                    t.album = pick(names);
                    t.genre = pick(names);
                    t.year = rng() % 3 ? 1950 + rng() % 60 : 0;
                    t.seconds = rng() % 4 ? rng() % 700 : 0;
                    // From 64 to 288 in steps of 32, so 128 and 192, bounds used in the queries,
                    // come up exactly.
                    t.bitrate = rng() % 4 ? 64 + 32 * (rng() % 8) : 0;
                    t.track = rng() % 4;
                }
                l.tags.size = 1000;
            }
            writeTaggedCatalogue(dir, disc, lines);
            all.insert(all.end(), lines.begin(), lines.end());
        }
        for (const Probe& p : probes) {
            Lines expected;
            // A song with some tag but no artist is expected with an empty artist; the dash is for
            // a song with no tags at all.
            for (const TagLine& l : all) {
                // A song without tags has no year, genre or other tag: only
                // the keys alone and the disc name pass it.
                if (p.passes(l.tags, l.entry))
                    expected.emplace_back(l.entry, l.tags.hasTags() ? l.tags.artist : "-");
            }
            // Plain string order, the same as in found: 10.mp3 comes before 2.mp3 on both sides.
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(found(dir, discs, p.query), expected) << "round " << round << ": " << p.query;
        }
    }
}

} // namespace
} // namespace melodex::test
