// The list taken away as a playlist, a table or text, and the songs kept on
// several discs.
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <set>

#include "app/conventions.h"
#include "catalogue/duplicates.h"
#include "catalogue/listexport.h"
#include "platform/drives.h"
#include "platform/files.h"
#include "tests/testutil.h"

namespace melodex {
namespace {

using test::TempDir;

std::string tagMatchKey(std::string_view text) {
    std::string key;
    appendTagMatchKey(key, text);
    return key;
}

SongTags tagged(std::string artist, std::string title, unsigned seconds = 0,
                std::int64_t size = -1) {
    SongTags t;
    t.artist = std::move(artist);
    t.title = std::move(title);
    t.seconds = seconds;
    t.size = size;
    return t;
}

// A home with the hard-disk folder, a disc in an optical drive (found through
// the mount table), and a second letter mapped by the settings file.
class ExportTest : public ::testing::Test {
  protected:
    TempDir dir;
    TempDir disc;
    std::string cd() const { return disc.path(); }
    void SetUp() override {
        dir.write("home/mp3/Jazz/a.mp3", "a");
        disc.write("Rock/b.mp3", "b");
        disc.write("Caf\xC3\xA9.mp3", "utf8 name");      // the disc as Linux shows it
        disc.write("Old\\Gar\xE7on.mp3", "");            // not a folder: a name with "\"
        dir.write("f/Old/Gar\xE7on.mp3", "cp1252 name"); // a name kept in Windows-1252
        dir.write("Melodex.ini", "[Lecteurs]\nF=" + dir.path() + "f\n");
        dir.write("mountinfo", "36 25 11:0 / " + cd() + " rw - iso9660 /dev/sr0 ro\n");
        setDriveResolver(std::make_shared<SystemDrives>(
            dir / "Melodex.ini", UserPlaces{dir / "home/", "", "moi", dir / "mountinfo"}));
    }
    void TearDown() override { setDriveResolver(nullptr); }
};

TEST_F(ExportTest, PlaylistPathsAreWhereOpeningLooks) {
    const EntryRoots roots{"D:\\", "c:\\mp3\\"};
    struct Case {
        const char* what;
        std::string entry;
        EntryRoots roots;
        std::string path;
    };
    const Case cases[] = {
        {"hard disk", "Disque Dur:\\Jazz\\a.mp3", roots, dir / "home/mp3/Jazz/a.mp3"},
        {"hard disk by its prefix", "Disque Dur 2:\\Jazz\\a.mp3", roots,
         dir / "home/mp3/Jazz/a.mp3"},
        {"disc in the drive", "CD1:\\Rock\\b.mp3", roots, cd() + "Rock/b.mp3"},
        {"disc not in: below the drive's medium", "CD2:\\Pop\\c.mp3", roots, cd() + "Pop/c.mp3"},
        {"Windows-1252 entry, UTF-8 name on the disc", "CD1:\\Caf\xE9.mp3", roots,
         cd() + "Caf\xC3\xA9.mp3"},
        {"Windows-1252 entry missing: written in UTF-8", "CD1:\\Ol\xE9.mp3", roots,
         cd() + "Ol\xC3\xA9.mp3"},
        {"a mapped letter, name in Windows-1252",
         "CD3:\\Old\\Gar\xE7on.mp3",
         {"F:\\", "c:\\mp3\\"},
         dir / "f/Old/Gar\xE7on.mp3"},
        {"a folder typed as the drive path",
         "CD5:\\Rock\\b.mp3",
         {cd(), "c:\\mp3\\"},
         cd() + "Rock/b.mp3"},
        {"\"disque dur\" is a disc", "disque dur:\\Jazz\\a.mp3", roots, cd() + "Jazz/a.mp3"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(playlistPath(c.entry, c.roots), c.path) << c.what;

    // No medium in any drive: where the system mounts the first optical drive;
    // a mapped letter keeps its mapping.
    dir.write("mountinfo", "");
    EXPECT_EQ(playlistPath("CD1:\\Rock\\b.mp3", roots), "/media/cdrom/Rock/b.mp3");
    EXPECT_EQ(playlistPath("CD1:\\Rock\\b.mp3", {"d:", ""}), "/media/cdrom/Rock/b.mp3");
    EXPECT_EQ(playlistPath("CD3:\\Old\\x.mp3", {"F:\\", ""}), dir / "f/Old/x.mp3");
}

TEST_F(ExportTest, PlaylistText) {
    const SongTags full = tagged("Ang\xC3\xA8le", "Balance ton quoi, live", 187);
    const SongTags noDuration = tagged("Daft Punk", "One More Time");
    SongTags titleOnly = tagged("", "Line\nbreak");
    SongTags factsOnly; // size known, no tag
    factsOnly.size = 1234;
    const std::vector<ListedLine> lines = {
        {"Disque Dur:\\Jazz\\a.mp3", &full}, {"CD1:\\Rock\\b.mp3", &noDuration},
        {"CD1:\\Caf\xE9.mp3", &titleOnly},   {"CD2:\\Pop\\c.mp3", &factsOnly},
        {"CD2:\\Pop\\d.mp3", nullptr},
    };
    EXPECT_EQ(playlistText(lines, {"D:\\", "c:\\mp3\\"}),
              "#EXTM3U\n"
              "#EXTINF:187,Ang\xC3\xA8le - Balance ton quoi, live\n" +
                  dir / "home/mp3/Jazz/a.mp3\n" + "#EXTINF:-1,Daft Punk - One More Time\n" + cd() +
                  "Rock/b.mp3\n" + "#EXTINF:-1,Line break\n" + cd() + "Caf\xC3\xA9.mp3\n" + cd() +
                  "Pop/c.mp3\n" + cd() + "Pop/d.mp3\n");
}

TEST(ListExport, TableIsRfc4180WithAccentsInUtf8) {
    SongTags t = tagged("Les \"Fr\xC3\xA8res\"", "Un, deux", 215, 5000000);
    t.album = "Line\r\nbreak";
    t.year = 1999;
    t.track = 7;
    t.genre = "Chanson";
    SongTags sizeOnly;
    sizeOnly.size = 42;
    const std::vector<ListedLine> lines = {
        {"CD1:\\Chanson\\01 - Un, deux.mp3", &t},
        {"D\xE9j\xE0:\\Caf\xE9\\No\xEBl.mp3", nullptr},    // Windows-1252
        {"CD\xC3\xA9:\\\xC3\xA9t\xC3\xA9.mp3", &sizeOnly}, // UTF-8
        {"Disque Dur:\\Jazz\\a.mp3", nullptr},
    };
    EXPECT_EQ(tableText(lines),
              "\xEF\xBB\xBF"
              "disque,chemin,artiste,titre,album,ann\xC3\xA9"
              "e,piste,genre,dur\xC3\xA9"
              "e,taille\r\n"
              "CD1,\"Chanson\\01 - Un, deux.mp3\",\"Les \"\"Fr\xC3\xA8res\"\"\",\"Un, deux\","
              "\"Line\r\nbreak\",1999,7,Chanson,215,5000000\r\n"
              "D\xC3\xA9j\xC3\xA0,Caf\xC3\xA9\\No\xC3\xABl.mp3,,,,,,,,\r\n"
              "CD\xC3\xA9,\xC3\xA9t\xC3\xA9.mp3,,,,,,,,42\r\n"
              "Disque Dur,Jazz\\a.mp3,,,,,,,,\r\n");
}

TEST(ListExport, TextIsTheLinesAsShownAndTheKindComesFromTheExtension) {
    EXPECT_EQ(linesText({{"CD1:\\Caf\xE9.mp3"}, {"3 caract\xC3\xA8res minimum"}, {""}}),
              "CD1:\\Caf\xC3\xA9.mp3\n3 caract\xC3\xA8res minimum\n\n");
    const std::pair<const char*, ListFormat> kinds[] = {
        {"/tmp/a.m3u8", ListFormat::Playlist}, {"/tmp/a.M3U", ListFormat::Playlist},
        {"/tmp/a.CSV", ListFormat::Table},     {"/tmp/a.txt", ListFormat::Text},
        {"/tmp/a", ListFormat::Text},          {"/tmp/m3u8.d/a", ListFormat::Text},
    };
    for (const auto& [path, kind] : kinds)
        EXPECT_EQ(listFormatOf(path), kind) << path;
}

// ---- Duplicates -----------------------------------------------------------------

struct Shelf final : SongSource {
    std::vector<std::string> lines;
    std::map<std::uint32_t, SongTags> tags;
    void add(std::string line) { lines.push_back(std::move(line)); }
    void add(std::string line, SongTags t) {
        tags[std::uint32_t(lines.size())] = std::move(t);
        lines.push_back(std::move(line));
    }
    std::uint32_t songCount() const override { return std::uint32_t(lines.size()); }
    std::string_view songLine(std::uint32_t i) const override { return lines[i]; }
    const SongTags* songTags(std::uint32_t i) const {
        const auto it = tags.find(i);
        return it == tags.end() ? nullptr : &it->second;
    }
    bool songFacts(std::uint32_t i, SongFacts& facts) const override {
        const SongTags* t = songTags(i);
        if (t) facts = {t->artist, t->title, t->size};
        return t;
    }
    // The groups as their lines.
    std::vector<std::vector<std::string>> groups(const DuplicateGroups& d) const {
        std::vector<std::vector<std::string>> out;
        for (std::size_t g = 0; g < d.starts.size(); ++g) {
            const std::size_t end = g + 1 < d.starts.size() ? d.starts[g + 1] : d.lines.size();
            out.emplace_back();
            for (std::size_t k = d.starts[g]; k < end; ++k)
                out.back().push_back(lines[d.lines[k]]);
        }
        return out;
    }
};

TEST(Duplicates, KeysIgnoreWhatTheyShould) {
    EXPECT_EQ(tagMatchKey("Beyonc\xC3\xA9"), tagMatchKey("BEYONCE!"));
    EXPECT_EQ(tagMatchKey("AC/DC"), "acdc");
    EXPECT_EQ(tagMatchKey("Beyonce\xCC\x81"), "beyonce"); // a decomposed accent
    EXPECT_EQ(tagMatchKey("\xC5\x92uvre \xE2\x80\x94 C\xC5\x93ur"), "oeuvrecoeur");
    EXPECT_EQ(tagMatchKey("Stra\xDF"
                          "e"),
              "strasse"); // Windows-1252
    EXPECT_NE(tagMatchKey("Track 1"), tagMatchKey("Track 2"));
    EXPECT_EQ(nameMatchKey("CD1:\\Rock\\CAF\xC3\x89.MP3"), "caf\xC3\xA9.mp3");
    EXPECT_EQ(nameMatchKey("CD1:\\Rock\\Caf\xE9.mp3"), "caf\xC3\xA9.mp3"); // Windows-1252
    EXPECT_NE(nameMatchKey("CD1:\\cafe.mp3"), nameMatchKey("CD1:\\caf\xC3\xA9.mp3"));
    // The name is what follows the last "\\", "/" or ":", wherever that stands
    // from the end of a long line.
    for (const char sep : {'\\', '/', ':'})
        for (std::size_t name = 0; name < 40; ++name) {
            const std::string line = std::string(37, 'x') + "\\y" + sep + std::string(name, 'N');
            EXPECT_EQ(nameMatchKey(line), std::string(name, 'n')) << sep << name;
        }
    EXPECT_EQ(nameMatchKey(std::string(50, 'Q')), std::string(50, 'q'));
}

// The keys build on the list's folding: what it files together by case, they
// take as the same (a thorn is a letter of its own there, not "th").
TEST(Duplicates, KeysFoldCaseAsTheListDoes) {
    EXPECT_EQ(tagMatchKey("\xC3\x9E\xC3\xB3r"), tagMatchKey("\xC3\xBE\xC3\xB3r")); // Þór, þór
    EXPECT_NE(tagMatchKey("\xC3\x9E\xC3\xB3r"), tagMatchKey("Thor"));
    EXPECT_EQ(tagMatchKey("\xE1\xBA\xA0n \xC6\xAFng \xE1\xBB\x9Am"), // Ạn Ưng Ớm
              tagMatchKey("\xE1\xBA\xA1n \xC6\xB0ng \xE1\xBB\x9Bm!"));
    EXPECT_EQ(nameMatchKey("CD1:\\\xC8\x98tefan.mp3"), nameMatchKey("CD2:\\\xC8\x99TEFAN.MP3"));
    EXPECT_NE(nameMatchKey("CD1:\\\xC8\x98tefan.mp3"), nameMatchKey("CD2:\\stefan.mp3"));
}

TEST(Duplicates, SmallShelfWithNearMisses) {
    Shelf s;
    // By tags: case, accents and punctuation set aside; file names differ.
    s.add("CD2:\\Pop\\01 - halo.mp3", tagged("BEYONCE", "Halo!"));
    s.add("CD1:\\Beyonc\xE9\\Halo.mp3", tagged("Beyonc\xC3\xA9", "Halo"));
    // Same title, another artist: not the same song.
    s.add("CD3:\\Covers\\Halo.mp3", tagged("Someone Else", "Halo"));
    // Kept twice on one disc only: no copy across discs.
    s.add("CD4:\\A\\Twice.mp3");
    s.add("CD4:\\B\\twice.mp3");
    // Twice on one disc and once on another: all three.
    s.add("CD5:\\A\\Thrice.mp3");
    s.add("CD5:\\B\\Thrice.mp3");
    s.add("CD6:\\Thrice.MP3");
    // By name: letter case and encoding set aside.
    s.add("CD7:\\Caf\xE9.mp3");
    s.add("CD8:\\CAF\xC3\x89.mp3");
    // Known sizes that differ: not the same file; one unknown: the same.
    s.add("CD1:\\Sized.mp3", tagged("", "", 0, 100));
    s.add("CD2:\\Sized.mp3", tagged("", "", 0, 200));
    s.add("CD3:\\Sized.mp3");
    s.add("CD1:\\Other.mp3", tagged("", "", 0, 100));
    s.add("CD2:\\Other.mp3", tagged("", "", 0, 200));
    // One name, two songs by their tags.
    s.add("CD1:\\Intro.mp3", tagged("Band A", "Intro"));
    s.add("CD2:\\Intro.mp3", tagged("Band B", "Intro"));
    // An accent makes another name.
    s.add("CD1:\\Ete.mp3");
    s.add("CD2:\\\xC3\x89t\xC3\xA9.mp3");
    // An untagged copy joins the tagged ones of its name.
    s.add("CD3:\\Song.mp3", tagged("X", "Song"));
    s.add("CD4:\\Song.mp3");
    s.add("Disque Dur:\\Song.mp3", tagged("x", "SONG"));

    using G = std::vector<std::string>;
    EXPECT_EQ(s.groups(findDuplicates(s)),
              (std::vector<G>{
                  {"CD1:\\Beyonc\xE9\\Halo.mp3", "CD2:\\Pop\\01 - halo.mp3"},
                  {"CD1:\\Sized.mp3", "CD2:\\Sized.mp3", "CD3:\\Sized.mp3"},
                  {"CD3:\\Song.mp3", "CD4:\\Song.mp3", "Disque Dur:\\Song.mp3"},
                  {"CD5:\\A\\Thrice.mp3", "CD5:\\B\\Thrice.mp3", "CD6:\\Thrice.MP3"},
                  {"CD7:\\Caf\xE9.mp3", "CD8:\\CAF\xC3\x89.mp3"},
              }));
}

// The groups against the rule itself, pair by pair, on random shelves of
// look-alike lines.
TEST(Duplicates, GroupsAreTheLinkedSongsOnTwoDiscsOrMore) {
    std::uint64_t seed = 12345;
    const auto next = [&seed](int n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((seed >> 33) % static_cast<std::uint64_t>(n));
    };
    const char* const names[] = {"a.mp3",       "A.MP3",           "b.mp3",
                                 "Caf\xE9.mp3", "CAF\xC3\x89.mp3", "c.mp3"};
    const char* const artists[] = {"X", "x!", "Y", ""};
    for (int round = 0; round < 40; ++round) {
        Shelf s;
        const int n = 20 + next(60);
        for (int i = 0; i < n; ++i) {
            std::string line =
                "CD" + std::to_string(next(4)) + ":\\" + (next(2) ? "F\\" : "") + names[next(6)];
            // No facts at all (rare: they join every line of their name), a
            // known size alone, or tags with a size known or not.
            const std::int64_t sizes[] = {-1, 100, 200};
            const int kind = next(12);
            if (kind == 0)
                s.add(line);
            else if (kind < 4)
                s.add(line, tagged("", "", 0, sizes[1 + next(2)]));
            else
                s.add(line, tagged(artists[next(4)], next(2) ? "T" : "t.", 0, sizes[next(3)]));
        }
        // The rule, pair by pair, and its closure.
        std::vector<std::uint32_t> parent(s.lines.size());
        for (std::uint32_t i = 0; i < parent.size(); ++i)
            parent[i] = i;
        const auto find = [&parent](std::uint32_t i) {
            while (parent[i] != i)
                i = parent[i];
            return i;
        };
        for (std::uint32_t i = 0; i < s.lines.size(); ++i)
            for (std::uint32_t j = i + 1; j < s.lines.size(); ++j) {
                const SongTags* a = s.songTags(i);
                const SongTags* b = s.songTags(j);
                const bool tagsA =
                    a && !tagMatchKey(a->artist).empty() && !tagMatchKey(a->title).empty();
                const bool tagsB =
                    b && !tagMatchKey(b->artist).empty() && !tagMatchKey(b->title).empty();
                bool same;
                if (tagsA && tagsB) {
                    same = tagMatchKey(a->artist) == tagMatchKey(b->artist) &&
                           tagMatchKey(a->title) == tagMatchKey(b->title);
                } else {
                    const std::int64_t sa = a ? a->size : -1, sb = b ? b->size : -1;
                    same = nameMatchKey(s.lines[i]) == nameMatchKey(s.lines[j]) &&
                           (sa < 0 || sb < 0 || sa == sb);
                }
                if (same) parent[find(i)] = find(j);
            }
        std::map<std::uint32_t, std::vector<std::string>> byRoot;
        for (std::uint32_t i = 0; i < s.lines.size(); ++i)
            byRoot[find(i)].push_back(s.lines[i]);
        std::set<std::multiset<std::string>> expected;
        for (const auto& [root, members] : byRoot) {
            std::set<std::string> discs;
            for (const std::string& m : members)
                discs.insert(m.substr(0, m.find(':')));
            if (discs.size() > 1) expected.insert({members.begin(), members.end()});
        }
        std::set<std::multiset<std::string>> got;
        for (const auto& g : s.groups(findDuplicates(s)))
            got.insert({g.begin(), g.end()});
        ASSERT_EQ(got, expected) << "round " << round;
    }
}

// Lines joined by their tags alone, each disc's pair on that disc only: many
// discs, met for the first time while the groups are told apart.
TEST(Duplicates, ASongTwiceOnEachOfManyDiscsIsNoCopyAcrossDiscs) {
    Shelf s;
    for (int d = 0; d < 40; ++d) {
        const std::string disc = "CD" + std::to_string(d);
        const std::string title = "Song " + std::to_string(d);
        s.add(disc + ":\\a" + std::to_string(d) + ".mp3", tagged("Band", title));
        s.add(disc + ":\\b" + std::to_string(d) + ".mp3", tagged("BAND", title + "!"));
    }
    EXPECT_TRUE(findDuplicates(s).lines.empty());
    // One more copy on another disc makes that song's group, whole.
    s.add("Disque Dur:\\c.mp3", tagged("band", "song 7"));
    using G = std::vector<std::string>;
    EXPECT_EQ(s.groups(findDuplicates(s)),
              (std::vector<G>{{"CD7:\\a7.mp3", "CD7:\\b7.mp3", "Disque Dur:\\c.mp3"}}));
}

// Names and tags whose hashes collide (found by search) are still told
// apart: the lines of one hash fall in classes of equal keys.
TEST(Duplicates, KeysWhoseHashesCollideStayApart) {
    Shelf s;
    s.add("CD1:\\song3148.mp3");
    s.add("CD2:\\song29439.mp3");
    s.add("CD2:\\SONG3148.mp3");
    s.add("CD1:\\Song29439.mp3");
    s.add("CD3:\\a.mp3", tagged("Band", "Title50180"));
    s.add("CD4:\\b.mp3", tagged("band", "title111593"));
    s.add("CD4:\\c.mp3", tagged("BAND", "title50180"));
    s.add("CD3:\\d.mp3", tagged("Band", "Title111593"));
    using G = std::vector<std::string>;
    EXPECT_EQ(s.groups(findDuplicates(s)), (std::vector<G>{
                                               {"CD1:\\Song29439.mp3", "CD2:\\song29439.mp3"},
                                               {"CD1:\\song3148.mp3", "CD2:\\SONG3148.mp3"},
                                               {"CD3:\\a.mp3", "CD4:\\c.mp3"},
                                               {"CD3:\\d.mp3", "CD4:\\b.mp3"},
                                           }));
}

TEST(Duplicates, NoneOnAShelfOfDistinctSongs) {
    Shelf s;
    s.add("CD1:\\a.mp3");
    s.add("CD2:\\b.mp3");
    s.add("");
    s.add("3 caract\xC3\xA8res minimum");
    EXPECT_TRUE(findDuplicates(s).lines.empty());
    EXPECT_TRUE(findDuplicates(Shelf()).starts.empty());
}

} // namespace
} // namespace melodex
