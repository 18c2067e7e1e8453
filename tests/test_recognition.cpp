// Which catalogue a medium is, and a catalogue taken off the shelf.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "catalogue/catalogue.h"
#include "catalogue/disc.h"
#include "catalogue/tagfile.h"
#include "platform/drives.h"
#include "platform/errors.h"
#include "scan/cataloguer.h"
#include "scan/recognition.h"
#include "tests/testutil.h"

using namespace melodex;
using namespace melodex::test;

namespace {

using Files = std::vector<std::string>; // relative paths, "/" between names
using Names = std::vector<std::string>;

// The catalogue text of a disc holding files, its entries as "Ajouter" writes them.
std::string dsk(const std::string& disc, const Files& files) {
    std::string text;
    for (std::string f : files) {
        for (char& c : f)
            if (c == '/') c = '\\';
        text += disc + ":\\" + f + "\r\n";
    }
    return text;
}

std::vector<std::string> names(const std::map<std::string, std::string>& shelf) {
    std::vector<std::string> out;
    for (const auto& [name, text] : shelf)
        out.push_back(name);
    return out;
}

Files numbered(const std::string& folder, int from, int to) {
    Files out;
    for (int i = from; i < to; ++i)
        out.push_back(folder + "/" + std::to_string(100 + i) + ".mp3");
    return out;
}

Files operator+(Files a, const Files& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Records the folders read and says "Annuler" from its n-th question on (0: never).
class StopAt : public NoProgress {
  public:
    explicit StopAt(std::size_t n) : n_(n) {}
    void listing(const std::string& folder, std::size_t) override { steps.push_back(folder); }
    void recognising(const std::string& folder, std::size_t) override { folders.push_back(folder); }
    bool cancelled() override { return ++asked >= n_ && n_ > 0; }
    std::vector<std::string> folders, steps;
    std::size_t asked = 0;

  private:
    std::size_t n_;
};

} // namespace

TEST(Recognition, AMediumIsEveryCatalogueOfItsMp3s) {
    const Files rock = {"Rock/1.mp3", "Rock/2.MP3"};
    const Files big = numbered("Big", 0, 40); // more than the sample
    struct Case {
        const char* what;
        std::map<std::string, std::string> shelf; // disc name -> catalogue text
        Files medium;
        Names expected; // in the discs' order
    };
    const std::vector<Case> cases = {
        {"the same disc",
         {{"A", dsk("A", rock + Files{"a.mp3"})}, {"B", dsk("B", {"b.mp3"})}},
         rock + Files{"a.mp3", "notes.txt"},
         {"A"}},
        {"sharing a folder, this one",
         {{"A", dsk("A", rock + Files{"Jazz/x.mp3"})}, {"B", dsk("B", rock + Files{"Pop/y.mp3"})}},
         rock + Files{"Jazz/x.mp3"},
         {"A"}},
        {"sharing a folder, the other",
         {{"A", dsk("A", rock + Files{"Jazz/x.mp3"})}, {"B", dsk("B", rock + Files{"Pop/y.mp3"})}},
         rock + Files{"Pop/y.mp3"},
         {"B"}},
        {"a subset of another disc",
         {{"Small", dsk("Small", rock)}, {"Large", dsk("Large", rock + Files{"c.mp3"})}},
         rock,
         {"Small"}},
        {"the disc that holds the subset",
         {{"Small", dsk("Small", rock)}, {"Large", dsk("Large", rock + Files{"c.mp3"})}},
         rock + Files{"c.mp3"},
         {"Large"}},
        {"a subset alone is no disc of the shelf",
         {{"Large", dsk("Large", rock + Files{"c.mp3"})}},
         rock,
         {}},
        {"a disc that gained a song since", {{"A", dsk("A", rock)}}, rock + Files{"new.mp3"}, {}},
        {"two catalogues of one disc",
         {{"A", dsk("A", rock)}, {"A bis", dsk("A bis", rock)}, {"B", dsk("B", {"b.mp3"})}},
         rock,
         {"A", "A bis"}},
        {"a backup copy, byte for byte",
         {{"CD1", dsk("CD1", rock)}, {"CD1 copie", dsk("CD1", rock)}},
         rock,
         {"CD1", "CD1 copie"}},
        {"three, in other orders and breaks",
         {{"A", dsk("A", rock)},
          {"B", "B:\\Rock\\2.MP3\nB:\\Rock\\1.mp3"},
          {"C", "C:\\Rock\\1.mp3\rC:\\Rock\\2.MP3\r\n"},
          {"D", dsk("D", rock + Files{"d.mp3"})}},
         rock,
         {"A", "B", "C"}},
        {"an empty line is a line no sampled path makes",
         {{"A", dsk("A", rock)}, {"A2", "\r\n" + dsk("A2", rock)}},
         rock,
         {"A"}},
        {"the text ends at a NUL",
         {{"A", dsk("A", {"Rock/1.mp3"}) + std::string(1, '\0') + dsk("A", {"Rock/2.MP3"})},
          {"B", dsk("B", rock) + std::string(1, '\0') + "B:\\x.mp3\r\n"}},
         rock,
         {"B"}},
        {"an empty disc", {{"Empty", ""}, {"A", dsk("A", rock)}}, {"notes.txt"}, {}},
        {"entries under the name as typed", {{"cd1", dsk("CD1", rock)}}, rock, {"cd1"}},
        {"the hard disk is no disc", {{"Disque Dur", dsk("Disque Dur", rock)}}, rock, {}},
        {"a large disc by its sample",
         {{"Big", dsk("Big", big)}, {"Part", dsk("Part", big)}},
         big,
         {"Big", "Part"}},
        {"a large disc, the other holding a part",
         {{"Big", dsk("Big", big)}, {"Part", dsk("Part", numbered("Big", 0, 10))}},
         big,
         {"Big"}},
        {"a large disc among lines of other discs",
         {{"Big", dsk("X", numbered("Else", 0, 50)) + dsk("Big", big) + dsk("Y", {"z.mp3"})}},
         big,
         {"Big"}},
        {"a catalogue gone meanwhile", {{"A", dsk("A", rock)}}, rock, {"A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir shelf, medium;
        for (const auto& [name, text] : c.shelf)
            shelf.write(name + ".dsk", text);
        for (const std::string& f : c.medium)
            medium.write(f, "ID3");
        std::vector<std::string> discs = names(c.shelf);
        if (std::string(c.what) == "a catalogue gone meanwhile") discs.push_back("Gone");
        NoProgress none;
        const Recognition r = recogniseDisc(medium.path(), shelf.path(), discs, none);
        EXPECT_FALSE(r.cancelled);
        EXPECT_EQ(r.discs, c.expected);
        // In the order the discs are given.
        const std::vector<std::string> backwards(discs.rbegin(), discs.rend());
        EXPECT_EQ(recogniseDisc(medium.path(), shelf.path(), backwards, none).discs,
                  Names(c.expected.rbegin(), c.expected.rend()));
        // Recognition never writes.
        for (const auto& [name, text] : c.shelf)
            EXPECT_EQ(readFile(shelf / (name + ".dsk")), text);
    }
}

// A catalogue is never read whole: a terabyte file (sparse on the disk,
// its text ended by its first NUL), which no read into memory could hold, is
// its text; and a disc's lines far into a catalogue, past many pieces of it,
// are found.
TEST(Recognition, ACatalogueIsReadAPieceAtATime) {
    TempDir shelf, medium;
    const Files rock = {"Rock/1.mp3", "Rock/2.MP3"};
    for (const std::string& f : rock)
        medium.write(f, "ID3");
    shelf.write("Huge.dsk", dsk("Huge", rock));
    ASSERT_EQ(::truncate((shelf / "Huge.dsk").c_str(), off_t{1} << 40), 0);
    shelf.write("A.dsk", dsk("A", rock));
    NoProgress none;
    EXPECT_EQ(recogniseDisc(medium.path(), shelf.path(), {"Huge", "A"}, none).discs,
              (Names{"Huge", "A"}));

    const Files big = numbered("Big", 0, 40);
    for (const std::string& f : big)
        medium.write(f, "ID3");
    const std::string others = dsk("X", numbered("Else", 0, 20000)); // about 500 KB
    shelf.write("Far.dsk", others + dsk("Far", rock + big));
    shelf.write("Short.dsk", others + dsk("Short", numbered("Big", 0, 5)));
    EXPECT_EQ(recogniseDisc(medium.path(), shelf.path(), {"Huge", "Far", "Short"}, none).discs,
              Names{"Far"});
}

// What the cataloguer wrote for a drive path is what recognition compares,
// however the path is typed; and a large disc is known by a few folders.
TEST(Recognition, KnowsWhatTheCataloguerWroteAndReadsOnlyASample) {
    TempDir shelf, medium, home;
    for (int f = 0; f < 40; ++f)
        medium.write("f" + std::to_string(10 + f) + "/s.mp3", "ID3");
    medium.write("Rock/x.MP3", "ID3");
    home.write("mountinfo", "36 25 11:0 / " + medium.path() + " ro - iso9660 /dev/sr0 ro\n");
    setDriveResolver(
        std::make_shared<SystemDrives>("", UserPlaces{home.path(), "", "moi", home / "mountinfo"}));
    struct Reset {
        ~Reset() { setDriveResolver(nullptr); }
    } reset;
    struct NoTags : TagReader {
        SongTags read(const std::string&) override { return {}; }
    } reader;
    NoProgress none;
    ASSERT_EQ(catalogueDisc("D:\\", "CD1", shelf.path(), reader, none), CatalogueOutcome::Saved);
    ASSERT_EQ(catalogueDisc("D:\\Rock\\", "CD2", shelf.path(), reader, none),
              CatalogueOutcome::Saved);
    for (const std::string root : {"D:\\", "d:/", "D:"}) {
        SCOPED_TRACE(root);
        StopAt seen(0);
        const Recognition r = recogniseDisc(root, shelf.path(), {"CD1", "CD2"}, seen);
        EXPECT_EQ(r.discs, Names{"CD1"});
        // The medium's root, then a folder for each of the sample's songs at
        // most: not the 42 folders of the disc. None is a step of the work.
        EXPECT_GE(seen.folders.size(), 2u);
        EXPECT_LE(seen.folders.size(), 1 + kRecognitionSample);
        for (const std::string& f : seen.folders)
            EXPECT_EQ(f.rfind(medium.path(), 0), 0u) << f;
        EXPECT_TRUE(seen.steps.empty());
    }
    EXPECT_EQ(recogniseDisc("D:\\Rock\\", shelf.path(), {"CD1", "CD2"}, none).discs, Names{"CD2"});

    // "Annuler" at the start, in the listing, or before the last catalogue:
    // nothing decided.
    StopAt counted(0);
    ASSERT_EQ(recogniseDisc("D:\\", shelf.path(), {"CD1", "CD2"}, counted).discs, Names{"CD1"});
    for (const std::size_t at : {std::size_t{1}, counted.asked / 2, counted.asked}) {
        StopAt stop(at);
        const Recognition r = recogniseDisc("D:\\", shelf.path(), {"CD1", "CD2"}, stop);
        EXPECT_TRUE(r.cancelled) << at;
        EXPECT_TRUE(r.discs.empty()) << at;
    }
}

TEST(RemoveCatalogue, TheCatalogueGoesThenItsTagFile) {
    TempDir d;
    d.write("CD1.dsk", "CD1:\\a.mp3\r\n");
    d.write("CD1.tags", "x");
    d.write("cd2.dsk", "CD2:\\b.mp3\r\n");
    d.write("cd2.tags", "y");
    d.write("CD3.dsk", "");
    removeDisc(d.path(), "CD1");
    // The name as the selector shows it, or as typed in another case.
    removeDisc(d.path(), "CD2");
    removeDisc(d.path(), "CD3"); // without a tag file
    EXPECT_EQ(listFolder(d.path()), "");
    // Deleted by hand already: nothing to do, and no error.
    EXPECT_NO_THROW(removeDisc(d.path(), "CD1"));

    // A folder in its place, a name that leads elsewhere: it stays, and so does the tag file.
    d.mkdir("old.dsk/x");
    d.write("old.tags", "z");
    for (const std::string disc : {"old", "../old", "a/b"}) {
        try {
            removeDisc(d.path(), disc);
            ADD_FAILURE() << disc << " removed";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Impossible de supprimer le fichier " + FichierBase(d.path(), disc));
        }
    }
    EXPECT_EQ(listFolder(d.path()), "old.dsk,old.tags");
}

// A catalogue folder that may not be written (as an ordinary user: root may
// write anywhere): both files stay.
TEST(RemoveCatalogue, AReadOnlyFolderKeepsBoth) {
    TempDir d;
    d.write("shelf/CD1.dsk", "CD1:\\a.mp3\r\n");
    d.write("shelf/CD1.tags", "x");
    ASSERT_EQ(::chmod(d.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((d / "shelf").c_str(), 0555), 0);
    const std::string shelf = d / "shelf/";
    const std::string out = inChild([&] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return std::string("no ordinary user");
        try {
            removeDisc(shelf, "CD1");
            return std::string("removed");
        } catch (const Error& e) {
            return std::string(e.what());
        }
    });
    EXPECT_EQ(out, "Impossible de supprimer le fichier " + shelf + "CD1.dsk");
    EXPECT_EQ(listFolder(shelf), "CD1.dsk,CD1.tags");
}
