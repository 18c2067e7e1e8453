#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/listing.h"
#include "platform/pathtext.h"
#include "scan/scanner.h"
#include "tests/failinglisting.h"
#include "tests/testutil.h"

using namespace melodex;
using melodex::test::TempDir;

namespace {

std::vector<std::string> scan(const std::string& folder, const std::string& ext, bool recurse) {
    StringList l;
    ListeFichiers(l, folder, ext, recurse);
    return l.items();
}

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Runs in another working folder and comes back.
class InFolder {
  public:
    explicit InFolder(const std::string& path) {
        if (!getcwd(old_, sizeof old_) || chdir(path.c_str()) != 0)
            throw std::runtime_error("chdir");
    }
    ~InFolder() { (void)!chdir(old_); }

  private:
    char old_[4096];
};

} // namespace

TEST(Scanner, ExtensionOfAName) {
    const std::pair<const char*, const char*> cases[] = {
        {"Song.mp3", ".mp3"}, {"Song.mp3.bak", ".bak"}, {"mp3", ""},
        {"Song.", "."},       {"a.b\\c", ""},           {"a.b:c", ""},
        {"a.b/c", ""},        {"D:\\x.Mp3", ".Mp3"},
    };
    for (const auto& [name, ext] : cases)
        EXPECT_EQ(extensionOf(name), ext) << name;
}

TEST(Scanner, ExtensionTestAndTheDotRule) {
    TempDir d;
    for (const char* name :
         {"Song.mp3", "Song.MP3", "Song.Mp3", "Song.mp3.bak", "Song.mp3x", "mp3", "Song.", ".mp3",
          ".hidden.mp3", ".music/in.mp3", "sub/.x.mp3", "sub/y.mp3"})
        d.write(name, "x");
    EXPECT_EQ(sorted(scan(d.path(), ".mp3", false)),
              (std::vector<std::string>{d / "Song.MP3", d / "Song.Mp3", d / "Song.mp3"}));
    EXPECT_EQ(sorted(scan(d.path(), ".mp3", true)),
              (std::vector<std::string>{d / "Song.MP3", d / "Song.Mp3", d / "Song.mp3",
                                        d / "sub\\y.mp3"}));
    // The extension argument is not lowered.
    EXPECT_EQ(scan(d.path(), ".MP3", true), std::vector<std::string>{});
}

TEST(Scanner, WorkedExampleDepthFirstInListingOrder) {
    TempDir d;
    d.write("a.MP3", "x");
    d.write("Rock/live.mp3", "x");
    d.write("Rock/notes.txt", "x");
    d.write("z.mp3", "x");
    // The folder text as the user types it, with "\" between names.
    std::string folder = d.path();
    std::replace(folder.begin(), folder.end(), '/', '\\');
    std::vector<std::string> expect;
    for (const std::string& name : test::listingOrder(d.path())) {
        if (name == "Rock")
            expect.push_back(folder + "Rock\\live.mp3");
        else
            expect.push_back(folder + name);
    }
    StringList l;
    l.add("already there");
    ListeFichiers(l, folder, ".mp3", true);
    expect.insert(expect.begin(), "already there");
    EXPECT_EQ(l.items(), expect);
    for (int i = 1; i < l.count(); ++i)
        EXPECT_TRUE(fileExists(l.get(i))) << l.get(i);
}

TEST(Scanner, MatchingFolderComesAfterItsContents) {
    TempDir d;
    d.write("Best.mp3/x.mp3", "x");
    EXPECT_EQ(scan(d.path(), ".mp3", true),
              (std::vector<std::string>{d / "Best.mp3\\x.mp3", d / "Best.mp3"}));
    EXPECT_EQ(scan(d.path(), ".mp3", false), std::vector<std::string>{d / "Best.mp3"});
    // Catalogues the same way: a folder named old.dsk is listed.
    d.mkdir("old.dsk");
    EXPECT_EQ(scan(d.path(), ".dsk", false), std::vector<std::string>{d / "old.dsk"});
}

TEST(Scanner, FolderTextIsUsedAsWritten) {
    TempDir d;
    d.write("mp3/inside.mp3", "x");
    d.write("mp3x.mp3", "x");
    d.write("MP3b.mp3", "x");
    d.write("other.mp3", "x");
    // Without its final separator the text names the parent's entries that begin
    // with "mp3", joined directly to it; the descent into mp3 names "mp3mp3\".
    const std::vector<std::string> expect = {d / "mp3MP3b.mp3", d / "mp3mp3x.mp3"};
    EXPECT_EQ(sorted(scan(d / "mp3", ".mp3", false)), expect);
    EXPECT_EQ(sorted(scan(d / "mp3", ".mp3", true)), expect);

    // An empty text lists the working folder, with relative results.
    InFolder here(d.path());
    EXPECT_EQ(sorted(scan("", ".mp3", true)),
              (std::vector<std::string>{"MP3b.mp3", "mp3\\inside.mp3", "mp3x.mp3", "other.mp3"}));
}

TEST(Scanner, WhatCannotBeListedGivesNothing) {
    TempDir d;
    d.write("file.mp3", "x");
    StringList l;
    l.add("kept");
    ListeFichiers(l, d / "missing\\", ".mp3", true);
    ListeFichiers(l, d / "file.mp3\\", ".mp3", true);
    EXPECT_EQ(l.items(), std::vector<std::string>{"kept"});
}

TEST(Scanner, LinksToFoldersAreFollowedButCyclesEnd) {
    TempDir d;
    d.write("a/s.mp3", "x");
    d.write("b/t.mp3", "x");
    ASSERT_EQ(symlink("../b", (d / "a/tob").c_str()), 0);       // not a cycle
    ASSERT_EQ(symlink("..", (d / "a/up.mp3").c_str()), 0);      // back to the top
    ASSERT_EQ(symlink(".", (d / "b/self").c_str()), 0);         // back to itself
    ASSERT_EQ(symlink("nowhere", (d / "dead.mp3").c_str()), 0); // a dangling link is a file
    EXPECT_EQ(sorted(scan(d.path(), ".mp3", true)),
              (std::vector<std::string>{d / "a\\s.mp3", d / "a\\tob\\t.mp3", d / "a\\up.mp3",
                                        d / "b\\t.mp3", d / "dead.mp3"}));
}

TEST(Scanner, NamesWithLineBreaksArePassedOver) {
    TempDir d;
    d.write("ok.mp3", "x");
    d.write("cr\r.mp3", "x");
    d.write("lf\n.mp3", "x");
    d.write("dir\nname/in.mp3", "x");
    EXPECT_EQ(scan(d.path(), ".mp3", true), std::vector<std::string>{d / "ok.mp3"});
}

namespace {
// Counts what the scan passed over, as it tells it.
struct PassedOverSeen : NoProgress {
    std::size_t refused = 0, unfit = 0, told = 0;
    void passedOver(std::size_t r, std::size_t u) override {
        refused = r;
        unfit = u;
        ++told;
    }
};

// Makes the folders of rel (names joined with "/", each opened from the last,
// so the whole may be longer than a path can be) below top, and the file
// ending it; false when the system refuses.
bool makeDeep(const std::string& top, const std::vector<std::string>& folders,
              const std::string& file) {
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (const std::string& f : folders) {
        if (fd < 0 || (::mkdirat(fd, f.c_str(), 0755) != 0 && errno != EEXIST)) return false;
        const int next = ::openat(fd, f.c_str(), O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    const int out = fd < 0 ? -1 : ::openat(fd, file.c_str(), O_CREAT | O_WRONLY, 0644);
    if (fd >= 0) ::close(fd);
    if (out < 0) return false;
    ::close(out);
    return true;
}
} // namespace

// A name holding "\\" would split at that "\\" when its entry is opened, and a
// path the system cannot open names nothing: both are passed over and counted,
// as line breaks are.
TEST(Scanner, NamesNoEntryCanHoldArePassedOverAndCounted) {
    TempDir d;
    d.write("ok.mp3", "x");
    d.write("back\\slash.mp3", "x");
    d.write("X:\\evil.mp3", "x");
    d.write("cr\r.mp3", "x");
    d.write("in\\folder/inside.mp3", "x"); // the folder is passed over, whole
    // Below a top folder of T bytes, folders of 200 bytes down to a file whose
    // path is just short of PATH_MAX, and one just reaching it.
    const std::string fill(200, 'f');
    std::vector<std::string> folders;
    std::size_t length = d.path().size();
    while (length + 2 * (fill.size() + 1) < PATH_MAX) {
        folders.push_back(fill);
        length += fill.size() + 1;
    }
    // length: the bytes of the deepest folder's path with its final "/".
    const std::size_t room = PATH_MAX - 1 - length; // the longest name that still opens
    ASSERT_GT(room, 8u);
    const std::string fits = std::string(room - 4, 'a') + ".mp3";
    const std::string over = std::string(room - 3, 'b') + ".mp3";
    ASSERT_TRUE(makeDeep(d.path(), folders, fits));
    ASSERT_TRUE(makeDeep(d.path(), folders, over));
    std::string deepText = d.path(), deepPath = d.path();
    for (const std::string& f : folders) {
        deepText += f + "\\";
        deepPath += f + "/";
    }
    ASSERT_EQ(deepPath.size(), length);
    // The system's own limit, as the entry's path will meet it.
    const int fd = ::open((deepPath + fits).c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    if (fd >= 0) ::close(fd);
    EXPECT_EQ(::open((deepPath + over).c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, ENAMETOOLONG);

    StringList l;
    PassedOverSeen p;
    ScanReport report;
    ASSERT_TRUE(ListeFichiers(l, d.path(), ".mp3", true, p, &report));
    EXPECT_EQ(sorted(l.items()), sorted({d / "ok.mp3", deepText + fits}));
    EXPECT_EQ(report.unfit, 5u); // back\slash, X:\evil, cr, in\folder, the long one
    EXPECT_EQ(report.refused, 0u);
    EXPECT_EQ(p.unfit, 5u);
    EXPECT_EQ(p.told, 5u);
}

// A link is followed only onto the disc's own file system: a link to "/" on a
// disc would walk the whole system, /proc and /sys among it.
TEST(Scanner, LinksOffTheDiscArePassedOver) {
    // The disc: a folder on a file system of its own, as a mounted disc is.
    struct stat slash, shm;
    ASSERT_EQ(::stat("/", &slash), 0);
    if (::stat("/dev/shm", &shm) != 0 || shm.st_dev == slash.st_dev)
        GTEST_SKIP() << "no /dev/shm apart from /";
    TempDir d("/dev/shm");
    d.write("song.mp3", "x");
    d.write("inside/b.mp3", "x");
    ASSERT_EQ(symlink("/", (d / "toroot").c_str()), 0);
    ASSERT_EQ(symlink("/proc/self", (d / "toproc").c_str()), 0);
    ASSERT_EQ(symlink("inside", (d / "again").c_str()), 0); // on the disc: followed
    // Stops a scan that would walk the system, so that the test ends either way.
    struct Bounded : NoProgress {
        int asked = 0;
        bool cancelled() override { return ++asked > 100000; }
    } p;
    StringList l;
    ASSERT_TRUE(ListeFichiers(l, d.path(), ".mp3", true, p));
    EXPECT_EQ(sorted(l.items()), sorted({d / "again\\b.mp3", d / "inside\\b.mp3", d / "song.mp3"}));
    EXPECT_LT(p.asked, 20);
}

// A folder that cannot be read, given a report: one the medium fails to give
// (EIO and its kin) is recorded with where its listing stopped, and the scan
// goes on; one that may not be read is passed over and counted; one gone since
// it was listed is passed over. A top folder that cannot be listed returns
// false. Without a report, as the catalogue list reads its folder, every one is
// passed over.
TEST(Scanner, AFolderTheMediumFailsToGiveIsRecordedAndTheScanGoesOn) {
    TempDir d;
    d.write("a.mp3", "x");
    d.write("Rock/1.mp3", "x");
    d.write("Rock/2.mp3", "x");
    d.write("Rock/3.mp3", "x");
    d.write("Jazz/j.mp3", "x");
    const std::string top = d.path(), rock = d / "Rock";
    // Where Rock's songs stand in a scan that goes well: the listing's order.
    StringList whole;
    ListeFichiers(whole, top, ".mp3", true);
    std::size_t rockAt = 0;
    while (whole.get(static_cast<int>(rockAt)).find("Rock\\") == std::string::npos)
        ++rockAt;
    using Fault = test::FailingMedium::Fault;
    struct Case {
        const char* what;
        std::string folder;
        Fault fault;
        std::string failed; // the folder recorded; empty: none
        bool done;          // what the scan returns
        std::size_t refused;
        std::size_t rockSongs; // of Rock's listed
    };
    const std::vector<Case> cases{
        {"read error after one entry", rock, {0, EIO, 1}, top + "Rock\\", true, 0, 1},
        {"ext4's failed folder block", rock, {0, ENOMEM, 2}, top + "Rock\\", true, 0, 2},
        {"read error at once", rock, {0, EIO, 0}, top + "Rock\\", true, 0, 0},
        {"open: I/O error", rock, {EIO, 0, 0}, top + "Rock\\", true, 0, 0},
        {"open: no medium", rock, {ENOMEDIUM, 0, 0}, top + "Rock\\", true, 0, 0},
        {"open: stale", rock, {ESTALE, 0, 0}, top + "Rock\\", true, 0, 0},
        {"open: corrupted", rock, {EUCLEAN, 0, 0}, top + "Rock\\", true, 0, 0},
        {"open: device gone", rock, {ENODEV, 0, 0}, top + "Rock\\", true, 0, 0},
        {"open: no such device", rock, {ENXIO, 0, 0}, top + "Rock\\", true, 0, 0},
        {"open: refused", rock, {EACCES, 0, 0}, "", true, 1, 0},
        {"open: not permitted", rock, {EPERM, 0, 0}, "", true, 1, 0},
        {"open: gone since listed", rock, {ENOENT, 0, 0}, "", true, 0, 0},
        {"top: I/O error", top, {EIO, 0, 0}, "", false, 0, 0},
        {"top: refused", top, {EACCES, 0, 0}, "", false, 0, 0},
        {"top: read error at once", top, {0, EIO, 0}, top, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FailingMedium medium;
        medium.fail(c.folder, c.fault);
        StringList l;
        NoProgress p;
        ScanReport report;
        EXPECT_EQ(ListeFichiers(l, top, ".mp3", true, p, &report), c.done);
        EXPECT_EQ(report.topUnlisted, !c.done);
        EXPECT_EQ(report.refused, c.refused);
        std::size_t rockSongs = 0;
        for (const std::string& path : l.items())
            rockSongs += path.find("Rock\\") != std::string::npos;
        EXPECT_EQ(rockSongs, c.rockSongs);
        if (c.failed.empty()) {
            EXPECT_TRUE(report.failed.empty());
            if (c.done) {
                EXPECT_EQ(l.count(), 2); // a.mp3 and Jazz's
            }
        } else {
            ASSERT_EQ(report.failed.size(), 1u);
            EXPECT_EQ(report.failed[0].folder, c.failed);
            EXPECT_NE(report.failed[0].error, 0);
            // What the folder did not give belongs right after what it gave.
            EXPECT_EQ(report.failed[0].at, c.folder == top ? 0u : rockAt + c.rockSongs);
            if (c.folder != top) {
                EXPECT_EQ(l.count(), 2 + static_cast<int>(c.rockSongs));
            }
        }
        // Without a report the same folders are passed over.
        StringList plain;
        ListeFichiers(plain, top, ".mp3", true);
        EXPECT_EQ(static_cast<std::size_t>(plain.count()), c.folder == top ? 0u : 2u + c.rockSongs);
    }
    // Not there at all: nothing to list, and no failure.
    StringList l;
    NoProgress p;
    ScanReport report;
    EXPECT_TRUE(ListeFichiers(l, d / "missing\\", ".mp3", true, p, &report));
    EXPECT_TRUE(report.failed.empty());
    EXPECT_FALSE(report.topUnlisted);
    EXPECT_EQ(l.count(), 0);
}

TEST(Listing, WindowsPatternMatching) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*.*", "song.mp3", true},
        {"*.*", "noext", true},
        {"*.*", ".hidden", true},
        {"mp3*.*", "MP3x", true},
        {"mp3*.*", "mp3.a.b", true},
        {"mp3*.*", "xmp3", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*.txt", "A.TXT", true},
        {"*.txt", "a.txt.bak", false},
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbY", false},
        {"x.*", "x", true},
        {"x.*", "xy", false},
        {"\xE9*.*", "\xC9t\xE9", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(patternMatches(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST(Listing, EntriesComeInTheFileSystemsOrderWithTheirFolderBit) {
    TempDir d;
    for (int i = 0; i < 300; ++i)
        d.write("f" + std::to_string(i), "x");
    d.mkdir("sub");
    ASSERT_EQ(symlink("sub", (d / "tosub").c_str()), 0);
    auto l = Listing::start(d / "*.*");
    ASSERT_TRUE(l);
    std::vector<std::string> names;
    ListingEntry e;
    while (l->next(e)) {
        names.push_back(e.name);
        EXPECT_EQ(e.folder, e.name == "sub" || e.name == "tosub") << e.name;
    }
    EXPECT_EQ(names, test::listingOrder(d.path()));
    EXPECT_FALSE(Listing::start(d / "missing/*.*"));
}

namespace {
// Records the folders told and stops once told `stopAfter` of them (0: never).
struct StepsSeen : Progress {
    std::vector<std::pair<std::string, std::size_t>> folders;
    std::size_t stopAfter = 0;
    int asked = 0; // calls of cancelled()
    void listing(const std::string& folder, std::size_t found) override {
        folders.emplace_back(folder, found);
    }
    void reading(std::size_t, std::size_t) override {
        ADD_FAILURE() << "the scanner reads no tags";
    }
    bool cancelled() override {
        ++asked;
        return stopAfter && folders.size() >= stopAfter;
    }
};
} // namespace

TEST(Scanner, ProgressTellsEachFolderEnteredWithTheCountSoFar) {
    TempDir d;
    d.write("a/1.mp3", "x");
    d.write("a/2.mp3", "x");
    d.write("a/b/3.MP3", "x");
    d.write("c/4.mp3", "x");
    d.write("c/notes.txt", "x");
    d.write(".cache/5.mp3", "x"); // skipped, so never entered
    StringList l;
    l.add("kept"); // counts only what this scan adds
    StepsSeen p;
    ASSERT_TRUE(ListeFichiers(l, d.path(), ".mp3", true, p));
    // Each folder is told before its listing starts, by its file-system path, with
    // what was added before it.
    std::vector<std::pair<std::string, std::size_t>> expect{{d.path(), 0}};
    std::size_t found = 0;
    std::vector<std::string> order = test::listingOrder(d.path());
    order.erase(std::find(order.begin(), order.end(), ".cache"));
    for (const std::string& top : order) {
        expect.emplace_back(d / (top + "/"), found);
        if (top == "a") {
            // a holds 1.mp3, 2.mp3 and the folder b, in the file system's order.
            std::size_t inA = 0;
            for (const std::string& name : test::listingOrder(d / "a"))
                if (name == "b")
                    expect.emplace_back(d / "a/b/", found + inA);
                else
                    ++inA;
            found += 3;
        } else {
            found += 1;
        }
    }
    EXPECT_EQ(p.folders, expect);
    EXPECT_EQ(l.count(), 5);
    // Asked before the top folder, then before every entry of every folder (.cache
    // included): 3 at the top, 3 in a, 1 in b, 2 in c.
    EXPECT_EQ(p.asked, 10);

    // A drive that stands for nothing (no medium in) is named as typed.
    setDriveResolver(
        std::make_shared<SystemDrives>("", UserPlaces{d.path(), "", "moi", d / "no mount table"}));
    StepsSeen none;
    StringList nothing;
    EXPECT_TRUE(ListeFichiers(nothing, "D:\\", ".mp3", true, none));
    setDriveResolver(nullptr);
    EXPECT_EQ(none.folders, (std::vector<std::pair<std::string, std::size_t>>{{"D:\\", 0}}));
    EXPECT_EQ(nothing.count(), 0);
}

TEST(Scanner, CancelledItStopsAtOnceAndSaysSo) {
    TempDir d;
    for (const char* name : {"a/1.mp3", "a/2.mp3", "b/3.mp3", "b/c/4.mp3", "e.mp3"})
        d.write(name, "x");
    StepsSeen all;
    StringList full;
    ASSERT_TRUE(ListeFichiers(full, d.path(), ".mp3", true, all));
    ASSERT_EQ(all.folders.size(), 4u);
    for (std::size_t n = 1; n <= all.folders.size(); ++n) {
        SCOPED_TRACE(n);
        StepsSeen p;
        p.stopAfter = n;
        StringList l;
        EXPECT_FALSE(ListeFichiers(l, d.path(), ".mp3", true, p));
        // No folder is entered after the one where it was cancelled, and nothing
        // of that folder is added.
        EXPECT_EQ(p.folders.size(), n);
        EXPECT_EQ(static_cast<std::size_t>(l.count()), all.folders[n - 1].second);
    }
    // Without a progress the scan is the same as with one that never stops.
    EXPECT_EQ(scan(d.path(), ".mp3", true), full.items());
}
