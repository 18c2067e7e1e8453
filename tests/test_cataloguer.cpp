#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "catalogue/catalogue.h"
#include "catalogue/tagfile.h"
#include "catalogue/textrules.h"
#include "platform/drives.h"
#include "platform/errors.h"
#include "platform/pathtext.h"
#include "platform/taglibreader.h"
#include "scan/cataloguer.h"
#include "scan/scanner.h"
#include "tests/failinglisting.h"
#include "tests/mp3make.h"
#include "tests/tagfiles.h"
#include "tests/testutil.h"

using namespace melodex;
using namespace melodex::test;

namespace {

// Tags made up from the file's bytes, with a count of the files read.
class FakeReader : public TagReader {
  public:
    SongTags read(const std::string& path) override {
        reads.push_back(path);
        SongTags t;
        t.title = "title of " + path.substr(path.rfind('/') + 1);
        t.artist = readFile(path);
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) {
            t.size = st.st_size;
            t.mtime = std::int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec;
        }
        return t;
    }
    std::vector<std::string> reads;
};

// The same tags, from readers that may read side by side: one per thread,
// all telling one shared count.
class SharingReader : public TagReader {
  public:
    struct Reads {
        std::mutex lock;
        std::vector<std::string> paths;
    };
    explicit SharingReader(std::shared_ptr<Reads> reads = std::make_shared<Reads>())
        : reads_(std::move(reads)) {}
    SongTags read(const std::string& path) override {
        {
            const std::lock_guard<std::mutex> hold(reads_->lock);
            reads_->paths.push_back(path);
        }
        return FakeReader().read(path);
    }
    std::unique_ptr<TagReader> forAnotherThread() override {
        ++copies;
        return std::make_unique<SharingReader>(reads_);
    }
    std::size_t readCount() const { return reads_->paths.size(); }
    int copies = 0;

  private:
    std::shared_ptr<Reads> reads_;
};

class CancelAfter : public Progress {
  public:
    explicit CancelAfter(std::size_t files) : files_(files) {}
    void listing(const std::string&, std::size_t) override {}
    void reading(std::size_t done, std::size_t total) override {
        done_ = done;
        total_ = total;
    }
    bool cancelled() override { return done_ >= files_; }
    std::size_t done_ = 0, total_ = 0;

  private:
    std::size_t files_;
};

void setMtime(const std::string& path, time_t seconds) {
    struct timespec t[2] = {{0, UTIME_OMIT}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
}

// The tag file of disc CD1 if the search takes it for its catalogue as they
// stand: its stamp fits the catalogue's text and file, and it is whole.
std::optional<std::vector<TagLine>> validTags(const TempDir& data) {
    FileStamp now;
    if (!fileStamp(catalogueFile(data.path(), "CD1"), now)) return std::nullopt;
    const std::string dsk = readCatalogueText(data.path(), "CD1");
    std::string text;
    if (readWholeFile(tagFilePath(data.path(), "CD1"), text) != ReadStatus::Ok) return std::nullopt;
    const std::optional<DskStamp> header = tagFileStamp(text);
    if (!header || !stampFits(*header, dsk, now)) return std::nullopt;
    return readTagLines(text);
}

struct Shelf {
    TempDir disc;
    TempDir data;
    Shelf() {
        disc.write("Jazz/Kind of Blue/01 Piste 1.mp3", "miles");
        disc.write("Jazz/Kind of Blue/02 Freddie.MP3", "freddie");
        disc.write("Rock/\xE9t\xE9.mp3", "cp1252 name");
        disc.write("Rock/notes.txt", "not listed");
    }
};

} // namespace

// The catalogue is the one the window always wrote, and the tag file beside
// it holds each entry's tags in the same order, stamped with the catalogue.
TEST(Cataloguer, SavesTheCatalogueThenItsTags) {
    Shelf s;
    FakeReader reader;
    NoProgress progress;
    ASSERT_EQ(catalogueDisc(s.disc.path(), "CD1", s.data.path(), reader, progress),
              CatalogueOutcome::Saved);

    StringList expected;
    ListeFichiers(expected, s.disc.path(), ".mp3", true);
    for (int i = 0; i < expected.count(); ++i)
        expected.put(i, "CD1:\\" + expected.get(i).substr(s.disc.path().size()));
    TempDir old;
    SauveBase(catalogueText(expected), old.path(), "CD1");
    EXPECT_EQ(readFile(s.data / "CD1.dsk"), readFile(old / "CD1.dsk"));
    EXPECT_EQ(listFolder(s.data.path()), "CD1.dsk,CD1.tags");

    const auto tags = validTags(s.data);
    ASSERT_TRUE(tags);
    ASSERT_EQ(tags->size(), 3u);
    for (int i = 0; i < 3; ++i) {
        const TagLine& line = (*tags)[static_cast<std::size_t>(i)];
        EXPECT_EQ(line.entry, expected.get(i));
        EXPECT_EQ(line.tags.artist, readFile(s.disc.path() + mapPath(line.entry.substr(5))));
    }
    EXPECT_EQ(reader.reads.size(), 3u);
}

// A second cataloguing reads again only the files that changed in size or
// time, or are new; a file gone loses its line.
TEST(Cataloguer, RereadsOnlyChangedFiles) {
    Shelf s;
    NoProgress progress;
    {
        FakeReader first;
        catalogueDisc(s.disc.path(), "CD1", s.data.path(), first, progress);
    }
    // Unchanged: nothing read, nothing written.
    FileStamp dskBefore, tagsBefore;
    ASSERT_TRUE(fileStamp(s.data / "CD1.dsk", dskBefore));
    ASSERT_TRUE(fileStamp(s.data / "CD1.tags", tagsBefore));
    FakeReader again;
    catalogueDisc(s.disc.path(), "CD1", s.data.path(), again, progress);
    EXPECT_TRUE(again.reads.empty());
    ASSERT_TRUE(validTags(s.data));
    FileStamp dskAfter, tagsAfter;
    ASSERT_TRUE(fileStamp(s.data / "CD1.dsk", dskAfter));
    ASSERT_TRUE(fileStamp(s.data / "CD1.tags", tagsAfter));
    EXPECT_EQ(dskAfter, dskBefore);
    EXPECT_EQ(tagsAfter, tagsBefore);
    // The catalogue rewritten by another program with the same bytes (a tick
    // of the file system's clock later): its tag file still matches it, and
    // nothing needs writing.
    ::usleep(20000);
    s.data.write("CD1.dsk", readFile(s.data / "CD1.dsk"));
    ASSERT_TRUE(validTags(s.data));
    catalogueDisc(s.disc.path(), "CD1", s.data.path(), again, progress);
    EXPECT_TRUE(again.reads.empty());
    ASSERT_TRUE(fileStamp(s.data / "CD1.tags", tagsAfter));
    EXPECT_EQ(tagsAfter, tagsBefore);

    s.disc.write("Jazz/Kind of Blue/01 Piste 1.mp3", "MILES"); // same size
    setMtime(s.disc / "Jazz/Kind of Blue/01 Piste 1.mp3", 1000000000);
    s.disc.write("Rock/\xE9t\xE9.mp3", "a longer text, same second");
    s.disc.write("Rock/new.mp3", "new");
    ASSERT_EQ(::unlink((s.disc / "Jazz/Kind of Blue/02 Freddie.MP3").c_str()), 0);
    FakeReader third;
    catalogueDisc(s.disc.path(), "CD1", s.data.path(), third, progress);
    std::vector<std::string> names;
    for (const std::string& p : third.reads)
        names.push_back(p.substr(p.rfind('/') + 1));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"01 Piste 1.mp3", "new.mp3", "\xE9t\xE9.mp3"}));
    const auto tags = validTags(s.data);
    ASSERT_TRUE(tags);
    std::map<std::string, std::string> artists;
    for (const TagLine& l : *tags)
        artists[l.entry.substr(l.entry.rfind('\\') + 1)] = l.tags.artist;
    EXPECT_EQ(artists, (std::map<std::string, std::string>{
                           {"01 Piste 1.mp3", "MILES"},
                           {"new.mp3", "new"},
                           {"\xE9t\xE9.mp3", "a longer text, same second"}}));

    // Another disc under the same name: its entries are read, none taken
    // from the tags of the disc it replaces.
    TempDir other;
    other.write("Jazz/Kind of Blue/01 Piste 1.mp3", "other");
    FakeReader fourth;
    catalogueDisc(other.path(), "CD1", s.data.path(), fourth, progress);
    EXPECT_EQ(fourth.reads.size(), 1u);
}

// A disc of many files read by several threads gives the very catalogue and
// tag file that one reader gives, first and again after some files changed;
// stopped, it writes nothing.
TEST(Cataloguer, ReadersSideBySideGiveWhatOneGives) {
    TempDir disc;
    for (int f = 0; f < 12; ++f)
        for (int i = 0; i < 25; ++i)
            disc.write("Folder " + std::to_string(f) + "/" + std::to_string(i) + " \xE9.mp3",
                       std::string(static_cast<std::size_t>(i + f), 'x'));
    TempDir one, several;
    NoProgress progress;
    FakeReader single;
    SharingReader sharing;
    const auto both = [&] {
        ASSERT_EQ(catalogueDisc(disc.path(), "CD1", one.path(), single, progress),
                  CatalogueOutcome::Saved);
        ASSERT_EQ(catalogueDisc(disc.path(), "CD1", several.path(), sharing, progress),
                  CatalogueOutcome::Saved);
        EXPECT_EQ(readFile(one / "CD1.dsk"), readFile(several / "CD1.dsk"));
        std::string a, b;
        ASSERT_EQ(readWholeFile(tagFilePath(one.path(), "CD1"), a), ReadStatus::Ok);
        ASSERT_EQ(readWholeFile(tagFilePath(several.path(), "CD1"), b), ReadStatus::Ok);
        EXPECT_EQ(tagFileBody(a), tagFileBody(b));
    };
    both();
    EXPECT_EQ(single.reads.size(), 300u);
    EXPECT_EQ(sharing.readCount(), 300u);
    if (std::thread::hardware_concurrency() > 1) {
        EXPECT_GT(sharing.copies, 0);
    }

    for (const char* changed : {"Folder 0/3 \xE9.mp3", "Folder 7/24 \xE9.mp3"})
        disc.write(changed, "a new text of another size");
    ::unlink((disc / "Folder 11/0 \xE9.mp3").c_str());
    single.reads.clear();
    const std::size_t before = sharing.readCount();
    both();
    EXPECT_EQ(single.reads.size(), 2u);
    EXPECT_EQ(sharing.readCount() - before, 2u);

    disc.write("Folder 3/new.mp3", "new");
    const std::string dsk = readFile(several / "CD1.dsk");
    std::string tags;
    ASSERT_EQ(readWholeFile(tagFilePath(several.path(), "CD1"), tags), ReadStatus::Ok);
    ::unlink(tagFilePath(several.path(), "CD1").c_str());
    CancelAfter stop(100);
    EXPECT_EQ(catalogueDisc(disc.path(), "CD1", several.path(), sharing, stop),
              CatalogueOutcome::Cancelled);
    EXPECT_EQ(readFile(several / "CD1.dsk"), dsk);
    EXPECT_EQ(listFolder(several.path()), "CD1.dsk");
}

// The real reader on real MP3 files, shared among threads, gives the tag
// file that it gives alone: TagLib's shared state stands being read side by
// side.
TEST(Cataloguer, RealTagsReadSideBySideAreThoseReadAlone) {
    // The real reader, without its readers for other threads: used alone.
    class Alone final : public TagReader {
      public:
        SongTags read(const std::string& path) override { return real.read(path); }
        TagLibReader real;
    };
    TempDir disc, together, alone;
    for (int i = 0; i < 120; ++i) {
        const std::string artist = "Artiste " + std::to_string(i % 7);
        const std::string title = "Titre " + std::to_string(i);
        std::string bytes;
        if (i % 3 == 0) // Latin-1 text, read as Windows-1252
            bytes = id3v2Tag(3, id3v2Frame(3, "TPE1", 0, artist) +
                                    id3v2Frame(3, "TIT2", 0, title + " \xE9t\xE9")) +
                    mpegFrames(20);
        else if (i % 3 == 1)
            bytes = id3v2Tag(4, id3v2Frame(4, "TPE1", 3, artist) +
                                    id3v2Frame(4, "TIT2", 3, title + " \xC3\xA9t\xC3\xA9")) +
                    mpegFrames(20);
        else
            bytes = mpegFrames(20) + id3v1Tag(title, artist, "", "", 0, 0);
        disc.write("Dossier " + std::to_string(i % 6) + "/" + std::to_string(i) + ".mp3", bytes);
    }
    const std::string got = inChild([&] {
        ::alarm(60);
        TagLibReader shared;
        Alone one;
        NoProgress progress;
        catalogueDisc(disc.path(), "CD1", together.path(), shared, progress);
        catalogueDisc(disc.path(), "CD1", alone.path(), one, progress);
        std::string a, b;
        if (readWholeFile(tagFilePath(together.path(), "CD1"), a) != ReadStatus::Ok ||
            readWholeFile(tagFilePath(alone.path(), "CD1"), b) != ReadStatus::Ok)
            return std::string("no tag file");
        const auto lines = readTagLines(a);
        if (!lines) return std::string("a damaged tag file");
        int artists = 0;
        for (const TagLine& l : *lines)
            artists += l.tags.artist.rfind("Artiste ", 0) == 0;
        return std::string(tagFileBody(a) == tagFileBody(b) ? "the same lines" : "other lines") +
               ", " + std::to_string(artists) + " artists read";
    });
    EXPECT_EQ(got, "the same lines, 120 artists read");
}

// Stopped while reading: nothing is written, whatever was there stays.
TEST(Cataloguer, CancelledWritesNothing) {
    Shelf s;
    FakeReader reader;
    CancelAfter stop(2);
    EXPECT_EQ(catalogueDisc(s.disc.path(), "CD1", s.data.path(), reader, stop),
              CatalogueOutcome::Cancelled);
    EXPECT_EQ(reader.reads.size(), 2u);
    EXPECT_EQ(stop.total_, 3u);
    EXPECT_EQ(listFolder(s.data.path()), "");

    NoProgress progress;
    catalogueDisc(s.disc.path(), "CD1", s.data.path(), reader, progress);
    const std::string dsk = readFile(s.data / "CD1.dsk");
    const std::string tags = readFile(s.data / "CD1.tags");
    s.disc.write("more.mp3", "more");
    CancelAfter stopAgain(0);
    EXPECT_EQ(catalogueDisc(s.disc.path(), "CD1", s.data.path(), reader, stopAgain),
              CatalogueOutcome::Cancelled);
    EXPECT_EQ(readFile(s.data / "CD1.dsk"), dsk);
    EXPECT_EQ(readFile(s.data / "CD1.tags"), tags);
}

// A drive letter is catalogued on one medium, the one mounted last, and the
// progress names each folder read as the system does: the user sees which
// medium is read.
TEST(Cataloguer, TheProgressNamesEachFolderReadByItsPathOnTheMedium) {
    TempDir older, newer, home; // two discs, mounted in that order
    older.write("Rock/old.mp3", "old");
    older.write("Blues/b.mp3", "b");
    newer.write("Rock/new.mp3", "new");
    newer.write("Rock/Live/l.mp3", "l");
    home.write("mountinfo", "36 25 11:0 / " + older.path() + " ro - iso9660 /dev/sr0 ro\n" +
                                "37 25 11:1 / " + newer.path() + " ro - udf /dev/sr1 ro\n");
    setDriveResolver(
        std::make_shared<SystemDrives>("", UserPlaces{home.path(), "", "moi", home / "mountinfo"}));
    struct Reset {
        ~Reset() { setDriveResolver(nullptr); }
    } reset;
    struct FoldersSeen : NoProgress {
        std::vector<std::string> folders;
        void listing(const std::string& folder, std::size_t) override { folders.push_back(folder); }
    };
    struct Case {
        std::string root;
        std::vector<std::string> folders; // the root's first, the others in any order
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"D:\\",
         {newer.path(), newer / "Rock/", newer / "Rock/Live/"},
         {"CD1:\\Rock\\Live\\l.mp3", "CD1:\\Rock\\new.mp3"}},
        {"d:/Rock/",
         {newer / "Rock/", newer / "Rock/Live/"},
         {"CD1:\\Live\\l.mp3", "CD1:\\new.mp3"}},
        {"D:\\Blues\\", {older / "Blues/"}, {"CD1:\\b.mp3"}}, // on the other disc only
        {older.path() + "Rock\\", {older / "Rock/"}, {"CD1:\\old.mp3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root);
        TempDir data;
        FakeReader reader;
        FoldersSeen seen;
        ASSERT_EQ(catalogueDisc(c.root, "CD1", data.path(), reader, seen), CatalogueOutcome::Saved);
        ASSERT_FALSE(seen.folders.empty());
        std::sort(seen.folders.begin() + 1, seen.folders.end());
        EXPECT_EQ(seen.folders, c.folders);
        std::vector<std::string> entries;
        const std::string dsk = readCatalogueText(data.path(), "CD1");
        for (std::size_t at = 0, end; (end = dsk.find("\r\n", at)) != std::string::npos;
             at = end + 2)
            entries.push_back(dsk.substr(at, end - at));
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, c.entries);
        for (const std::string& path : reader.reads)
            EXPECT_EQ(path.substr(0, c.folders[0].size()), c.folders[0]);
    }
}

// A folder of the disc that the medium fails to give (after some of its
// entries, or at once) is asked about before anything is written: no, and both
// files stay byte for byte; yes, and the old catalogue's lines below it are
// kept where its listing stopped, with their tag lines, beside what was read.
TEST(Cataloguer, AFolderThatFailsKeepsWhatTheOldCatalogueKnewThere) {
    Shelf s;
    for (int i = 0; i < 40; ++i)
        s.disc.write("Rock/" + std::to_string(i) + ".mp3", "rock");
    FakeReader reader;
    NoProgress progress;
    ASSERT_EQ(catalogueDisc(s.disc.path(), "CD1", s.data.path(), reader, progress),
              CatalogueOutcome::Saved);
    const std::string dsk = readFile(s.data / "CD1.dsk");
    const std::string tags = readFile(s.data / "CD1.tags");
    ASSERT_EQ(countLines(dsk), 43u);
    s.disc.write("Jazz/new.mp3", "new"); // something to write
    const std::string rock = s.disc / "Rock";
    using Fault = FailingMedium::Fault;
    for (const Fault fault : {Fault{0, EIO, 10}, Fault{0, ENOMEM, 0}, Fault{EIO, 0, 0}}) {
        for (const bool yes : {false, true}) {
            SCOPED_TRACE(std::to_string(fault.openError + fault.readError * 1000) +
                         (yes ? " yes" : " no"));
            FailingMedium medium;
            medium.fail(rock, fault);
            std::vector<std::pair<std::string, std::size_t>> asked;
            CatalogueOptions options;
            options.saveWhatWasRead = [&](const std::string& first, std::size_t others) {
                asked.emplace_back(first, others);
                return yes;
            };
            EXPECT_EQ(catalogueDisc(s.disc.path(), "CD1", s.data.path(), reader, progress, options),
                      yes ? CatalogueOutcome::Saved : CatalogueOutcome::Cancelled);
            EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::size_t>>{{rock, 0}}));
            if (!yes) {
                EXPECT_EQ(readFile(s.data / "CD1.dsk"), dsk);
                EXPECT_EQ(readFile(s.data / "CD1.tags"), tags);
                continue;
            }
            // Every old line in its old order, the new song besides.
            std::string now = readFile(s.data / "CD1.dsk");
            const std::string added = "CD1:\\Jazz\\new.mp3\r\n";
            ASSERT_NE(now.find(added), std::string::npos);
            now.erase(now.find(added), added.size());
            EXPECT_EQ(now, dsk);
            // Each old tag line as it stood, and the new tag file taken for its catalogue.
            ASSERT_TRUE(validTags(s.data));
            const std::string tagsNow = readFile(s.data / "CD1.tags");
            const std::string_view body = *tagFileBody(tags);
            forEachLine(body, [&](std::string_view line) {
                EXPECT_NE(tagsNow.find("\n" + std::string(line) + "\n"), std::string::npos) << line;
            });
            // Back as it was for the next case.
            ASSERT_EQ(replaceFileContents(s.data / "CD1.dsk", dsk), WriteStatus::Ok);
            ASSERT_EQ(replaceFileContents(s.data / "CD1.tags", tags), WriteStatus::Ok);
        }
    }
    // Unasked, a failure writes nothing.
    {
        FailingMedium medium;
        medium.fail(rock, Fault{EIO, 0, 0});
        EXPECT_EQ(catalogueDisc(s.disc.path(), "CD1", s.data.path(), reader, progress),
                  CatalogueOutcome::Cancelled);
        EXPECT_EQ(readFile(s.data / "CD1.dsk"), dsk);
    }
    // A disc with no catalogue gets nothing for the folder that failed.
    FailingMedium medium;
    medium.fail(rock, Fault{0, EIO, 0});
    CatalogueOptions yes;
    yes.saveWhatWasRead = [](const std::string&, std::size_t) { return true; };
    ASSERT_EQ(catalogueDisc(s.disc.path(), "CD2", s.data.path(), reader, progress, yes),
              CatalogueOutcome::Saved);
    EXPECT_EQ(readFile(s.data / "CD2.dsk").find("Rock\\"), std::string::npos);
    EXPECT_EQ(countLines(readFile(s.data / "CD2.dsk")), 3u);
}

// A medium that went, or another in its place, writes nothing and says so:
// a folder the medium no longer gives (no medium), a root that is another
// folder by the time the tags are read (unmounted: its mount point in its
// place), or by the time the work begins (taken out while the disc was being
// recognised). A root that cannot be listed at all names it. An empty disc
// empties a catalogue with entries only once agreed.
TEST(Cataloguer, AVanishedOrEmptyMediumReplacesNothing) {
    Shelf s;
    for (int i = 0; i < 40; ++i)
        s.disc.write("Rock/" + std::to_string(i) + ".mp3", "rock");
    FakeReader reader;
    NoProgress progress;
    ASSERT_EQ(catalogueDisc(s.disc.path(), "CD1", s.data.path(), reader, progress),
              CatalogueOutcome::Saved);
    const std::string dsk = readFile(s.data / "CD1.dsk");
    const std::string tags = readFile(s.data / "CD1.tags");
    const auto expectError = [&](const std::function<void()> work, const std::string& message) {
        try {
            work();
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), message);
        }
        EXPECT_EQ(readFile(s.data / "CD1.dsk"), dsk);
        EXPECT_EQ(readFile(s.data / "CD1.tags"), tags);
    };
    const std::string gone = "Le disque a été retiré du lecteur pendant la lecture";
    CatalogueOptions yes;
    yes.saveWhatWasRead = [](const std::string&, std::size_t) { return true; };
    yes.replaceByEmpty = [] { return true; };
    const auto catalogue = [&] {
        catalogueDisc(s.disc.path(), "CD1", s.data.path(), reader, progress, yes);
    };
    using Fault = FailingMedium::Fault;
    const std::string root = s.disc.path().substr(0, s.disc.path().size() - 1);
    for (const Fault fault : {Fault{ENOMEDIUM, 0, 0}, Fault{0, ENODEV, 3}}) {
        FailingMedium medium;
        medium.fail(s.disc / "Rock", fault);
        expectError(catalogue, gone);
    }
    for (const Fault fault : {Fault{EIO, 0, 0}, Fault{ENOMEDIUM, 0, 0}}) {
        FailingMedium medium;
        medium.fail(s.disc.path(), fault);
        expectError(catalogue, "Impossible de lire le dossier " + root);
    }

    // Unmounted while the tags are read: another folder where the root was.
    TempDir away;
    const auto unmount = [&] {
        ASSERT_EQ(::rename(root.c_str(), (away / "disc").c_str()), 0);
        ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    };
    const auto mountAgain = [&] {
        ASSERT_EQ(::rmdir(root.c_str()), 0);
        ASSERT_EQ(::rename((away / "disc").c_str(), root.c_str()), 0);
    };
    struct Unmounting : FakeReader {
        std::function<void()> once;
        SongTags read(const std::string& path) override {
            const SongTags tags = FakeReader::read(path);
            if (once) std::exchange(once, nullptr)();
            return tags;
        }
    } unmounting;
    unmounting.once = unmount;
    // A changed file, so that tags are read.
    s.disc.write("Rock/0.mp3", "changed");
    setMtime(s.disc / "Rock/0.mp3", 1000);
    expectError(
        [&] { catalogueDisc(s.disc.path(), "CD1", s.data.path(), unmounting, progress, yes); },
        gone);
    mountAgain();
    // Taken out after the command saw it, before the work began: the empty
    // mount point is not read as an empty disc.
    CatalogueOptions seen = yes;
    seen.medium = mediumIdentity(s.disc.path());
    unmount();
    expectError([&] { catalogueDisc(s.disc.path(), "CD1", s.data.path(), reader, progress, seen); },
                gone);
    mountAgain();

    // Empty: replaced only once agreed.
    TempDir empty;
    std::size_t asked = 0;
    CatalogueOptions no;
    no.replaceByEmpty = [&] {
        ++asked;
        return false;
    };
    EXPECT_EQ(catalogueDisc(empty.path(), "CD1", s.data.path(), reader, progress, no),
              CatalogueOutcome::Cancelled);
    EXPECT_EQ(asked, 1u);
    EXPECT_EQ(readFile(s.data / "CD1.dsk"), dsk);
    EXPECT_EQ(readFile(s.data / "CD1.tags"), tags);
    EXPECT_EQ(catalogueDisc(empty.path(), "CD1", s.data.path(), reader, progress, yes),
              CatalogueOutcome::Saved);
    EXPECT_EQ(readFile(s.data / "CD1.dsk"), "");
    // Nothing to lose: not asked.
    EXPECT_EQ(catalogueDisc(empty.path(), "CD1", s.data.path(), reader, progress, no),
              CatalogueOutcome::Saved);
    EXPECT_EQ(asked, 1u);

    // The medium whole again: catalogued as before.
    ASSERT_EQ(catalogueDisc(s.disc.path(), "CD1", s.data.path(), reader, progress),
              CatalogueOutcome::Saved);
    EXPECT_EQ(readFile(s.data / "CD1.dsk"), dsk);
}

// A catalogue that cannot be saved keeps its tag file as it was, and none is
// left for a catalogue that had none. A catalogue whose bytes someone else
// changes loses its tags: they no longer match it.
TEST(Cataloguer, TagsNeverOutliveTheirCatalogue) {
    Shelf s;
    FakeReader reader;
    NoProgress progress;
    s.data.write("CD1.dsk", "CD1:\\old.mp3\r\n");
    ASSERT_EQ(::chmod((s.data / "CD1.dsk").c_str(), 0444), 0);
    EXPECT_THROW(catalogueDisc(s.disc.path(), "CD1", s.data.path(), reader, progress), Error);
    EXPECT_EQ(listFolder(s.data.path()), "CD1.dsk");
    ASSERT_EQ(::chmod((s.data / "CD1.dsk").c_str(), 0644), 0);

    catalogueDisc(s.disc.path(), "CD1", s.data.path(), reader, progress);
    const std::string tags = readFile(s.data / "CD1.tags");
    ASSERT_TRUE(validTags(s.data));
    s.disc.write("more.mp3", "more");
    ASSERT_EQ(::chmod((s.data / "CD1.dsk").c_str(), 0444), 0);
    EXPECT_THROW(catalogueDisc(s.disc.path(), "CD1", s.data.path(), reader, progress), Error);
    EXPECT_EQ(countLines(readCatalogueText(s.data.path(), "CD1")), 3u);
    EXPECT_EQ(readFile(s.data / "CD1.tags"), tags);
    EXPECT_TRUE(validTags(s.data));

    ASSERT_EQ(::chmod((s.data / "CD1.dsk").c_str(), 0644), 0);
    catalogueDisc(s.disc.path(), "CD1", s.data.path(), reader, progress);
    ASSERT_TRUE(validTags(s.data));
    // Written again by another program: with the same bytes and another
    // date it keeps them; with a byte changed (the size kept) it does not.
    std::string dsk = readFile(s.data / "CD1.dsk");
    s.data.write("CD1.dsk", dsk);
    setMtime(s.data / "CD1.dsk", 1000000000);
    EXPECT_TRUE(validTags(s.data));
    dsk[dsk.find("Jazz")] = 'j';
    s.data.write("CD1.dsk", dsk);
    EXPECT_FALSE(validTags(s.data));
}

// Two trees with the same paths, sizes and modification second, catalogued
// one after the other under one name: the second's songs differ from the
// first's by nanoseconds alone, and are all read again.
TEST(Cataloguer, SeesASongChangedWithinTheSameSecond) {
    TempDir first, second, data;
    for (TempDir* tree : {&first, &second})
        for (const char* name : {"Jazz/a.mp3", "Jazz/b.mp3", "c.mp3"}) {
            tree->write(name, tree == &first ? "first" : "other"); // the same sizes
            const timespec when[2] = {{0, UTIME_OMIT}, {1700000000, tree == &first ? 100 : 200}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (*tree / name).c_str(), when, 0), 0);
        }
    struct stat st;
    ASSERT_EQ(::stat((second / "c.mp3").c_str(), &st), 0);
    if (st.st_mtim.tv_nsec != 200) GTEST_SKIP() << "this file system keeps no nanoseconds";
    NoProgress progress;
    FakeReader one, two;
    catalogueDisc(first.path(), "CD1", data.path(), one, progress);
    EXPECT_EQ(one.reads.size(), 3u);
    catalogueDisc(second.path(), "CD1", data.path(), two, progress);
    EXPECT_EQ(two.reads.size(), 3u);
    const auto tags = validTags(data);
    ASSERT_TRUE(tags);
    ASSERT_EQ(tags->size(), 3u);
    for (const TagLine& l : *tags) {
        EXPECT_EQ(l.tags.artist, "other") << l.entry;
        EXPECT_EQ(l.tags.mtime, 1700000000000000200) << l.entry;
    }
    // Unchanged to the nanosecond: none read again.
    FakeReader three;
    catalogueDisc(second.path(), "CD1", data.path(), three, progress);
    EXPECT_TRUE(three.reads.empty());
}

// A tag file of the first form (songs' times in whole seconds), made for the
// catalogue as it stands: its tags show until the disc is catalogued again,
// which reads each song once more and writes the current form.
TEST(Cataloguer, ATagFileOfTheFirstFormIsReadAgainOnce) {
    Shelf s;
    NoProgress progress;
    FakeReader first;
    catalogueDisc(s.disc.path(), "CD1", s.data.path(), first, progress);
    auto lines = validTags(s.data);
    ASSERT_TRUE(lines);
    for (TagLine& l : *lines) {
        struct stat st;
        ASSERT_EQ(::stat((s.disc.path() + mapPath(l.entry.substr(5))).c_str(), &st), 0);
        l.tags.mtime = st.st_mtim.tv_sec;
    }
    FileStamp dsk;
    ASSERT_TRUE(fileStamp(s.data / "CD1.dsk", dsk));
    s.data.write("CD1.tags", "melodex-tags 1\t" + std::to_string(dsk.size) + "\t" +
                                 std::to_string(dsk.mtimeNs) + "\t3\n" + tagLinesText(*lines));
    ASSERT_TRUE(validTags(s.data));

    FakeReader again;
    catalogueDisc(s.disc.path(), "CD1", s.data.path(), again, progress);
    EXPECT_EQ(again.reads.size(), 3u);
    ASSERT_TRUE(validTags(s.data));
    EXPECT_EQ(readFile(s.data / "CD1.tags").rfind("melodex-tags 2\t", 0), 0u);
    FakeReader third;
    catalogueDisc(s.disc.path(), "CD1", s.data.path(), third, progress);
    EXPECT_TRUE(third.reads.empty());
}

// The real reader over a disc that holds tagged songs and files that only
// bear the name: the scan ends, every file has its entry, the songs their tags.
TEST(Cataloguer, RealFilesWithHostileOnes) {
    Shelf s;
    s.disc.write(
        "Jazz/Kind of Blue/01 Piste 1.mp3",
        id3v2Tag(3, id3v2Frame(3, "TPE1", 0, "Miles Davis") + id3v2Frame(3, "TIT2", 0, "So What")) +
            mpegFrames(40));
    ASSERT_EQ(::mkfifo((s.disc / "Rock/x.mp3").c_str(), 0644), 0);
    s.disc.write("Rock/empty.mp3", "");
    const std::string data = s.data.path();
    const std::string disc = s.disc.path();
    const std::string got = inChild([&] {
        ::alarm(60);
        TagLibReader reader;
        NoProgress progress;
        catalogueDisc(disc, "CD1", data, reader, progress);
        std::string out;
        for (const TagLine& l : validTags(s.data).value_or(std::vector<TagLine>{}))
            out += l.entry.substr(4) + "=" + l.tags.artist + "/" + l.tags.title + "\n";
        return out;
    });
    std::string expected;
    StringList listed;
    ListeFichiers(listed, disc, ".mp3", true);
    ASSERT_EQ(listed.count(), 5);
    for (const std::string& p : listed.items()) {
        const std::string rel = "\\" + p.substr(disc.size());
        expected += rel + (rel == "\\Jazz\\Kind of Blue\\01 Piste 1.mp3" ? "=Miles Davis/So What\n"
                                                                         : "=/\n");
    }
    EXPECT_EQ(got, expected);
}
