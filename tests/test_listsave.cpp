// "Enregistrer la liste…" and "Doublons" in the window, through the recording desktop.
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <sys/resource.h>

#include "app/duplicatesearch.h"
#include "catalogue/duplicates.h"
#include "catalogue/tagfile.h"
#include "platform/files.h"
#include "tests/windowfixture.h"

namespace melodex::test {
namespace {

using Lines = std::vector<std::string>;

// The list's lines, in the order shown.
Lines listed(const ResultModel& model) {
    Lines lines;
    for (int i = 0; i < model.count(); ++i)
        lines.emplace_back(model.line(i));
    return lines;
}

class ListSaveTest : public WindowTest {
  protected:
    TempDir disc; // the disc in the drive
    TempDir out;  // where the lists are saved
    // Two discs and the hard disk; the disc in the drive holds CD1's songs.
    void makeShelf() {
        dir.write("CD1.dsk", "CD1:\\Rock\\b.mp3\r\nCD1:\\Caf\xE9.mp3\r\n");
        dir.write("CD2.dsk", "CD2:\\Pop\\Hit, live.mp3\r\n");
        dir.write("Disque Dur.dsk", "Disque Dur:\\Jazz\\a.mp3\r\n");
        disc.write("Rock/b.mp3", "ID3");
        dir.write("home/mp3/Jazz/a.mp3", "ID3");
    }
    void startOnShelf() {
        makeShelf();
        startShown();
        w->eCD->setText(fromBytes(disc.path()));
        w->eDD->setText(fromBytes(dir / "home/mp3/"));
    }
    void saveAs(const std::string& path) {
        desktop.savePaths = {path};
        QTest::keyClick(w->eRech, Qt::Key_S, Qt::ControlModifier);
    }
    Lines kindsAsked() const {
        Lines kinds;
        for (const FileKind& k : desktop.saveQuestions.back().kinds)
            kinds.push_back(k.extension);
        return kinds;
    }
};

TEST_F(ListSaveTest, TheMenuHoldsCopySaveAndDoublons) {
    startOnShelf();
    Lines texts, keys;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions()) {
            texts.push_back(toBytes(a->text()));
            keys.push_back(toBytes(a->shortcut().toString(QKeySequence::PortableText)));
        }
        menu->close();
    });
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                            w->lb->viewport()->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(w->lb->viewport(), &event);
    EXPECT_EQ(texts, (Lines{"Copier", "Enregistrer la liste\xE2\x80\xA6", "Doublons", "",
                            "Recherche large"}));
    EXPECT_EQ(keys, (Lines{"Ctrl+C", "Ctrl+S", "Ctrl+D", "", ""}));
}

TEST_F(ListSaveTest, CtrlSSavesTheSearchInTheKindOfItsExtension) {
    startOnShelf();
    type(".mp3");
    ASSERT_EQ(lines(), (Lines{"CD1:\\Caf\xE9.mp3", "CD1:\\Rock\\b.mp3", "CD2:\\Pop\\Hit, live.mp3",
                              "Disque Dur:\\Jazz\\a.mp3"}));
    const std::string d = disc.path();
    struct Case {
        std::string name;
        std::string text;
    };
    const Case cases[] = {
        {"liste.m3u8", "#EXTM3U\n" + d + "Caf\xC3\xA9.mp3\n" + d + "Rock/b.mp3\n" + d +
                           "Pop/Hit, live.mp3\n" + dir / "home/mp3/Jazz/a.mp3\n"},
        {"table.CSV", "\xEF\xBB\xBF"
                      "disque,chemin,artiste,titre,album,ann\xC3\xA9"
                      "e,piste,genre,dur\xC3\xA9"
                      "e,taille\r\n"
                      "CD1,Caf\xC3\xA9.mp3,,,,,,,,\r\n"
                      "CD1,Rock\\b.mp3,,,,,,,,\r\n"
                      "CD2,\"Pop\\Hit, live.mp3\",,,,,,,,\r\n"
                      "Disque Dur,Jazz\\a.mp3,,,,,,,,\r\n"},
        {"lignes.txt", "CD1:\\Caf\xC3\xA9.mp3\nCD1:\\Rock\\b.mp3\nCD2:\\Pop\\Hit, live.mp3\n"
                       "Disque Dur:\\Jazz\\a.mp3\n"},
    };
    for (const Case& c : cases) {
        saveAs(out / c.name);
        EXPECT_EQ(readFile(out / c.name), c.text) << c.name;
    }
    ASSERT_EQ(desktop.saveQuestions.size(), 3u);
    EXPECT_EQ(desktop.saveQuestions[0].caption, "Enregistrer la liste");
    EXPECT_EQ(kindsAsked(), (Lines{".m3u8", ".csv", ".txt"}));
    EXPECT_TRUE(desktop.errors.empty());
    EXPECT_FALSE(desktop.busy());

    // Cancelled: nothing written, nothing said.
    QTest::keyClick(w->lb, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(desktop.saveQuestions.size(), 4u);
    EXPECT_EQ(listFolder(out.path()), "lignes.txt,liste.m3u8,table.CSV");
    EXPECT_TRUE(desktop.errors.empty());
}

TEST_F(ListSaveTest, TheNoticeAndTheHintLineSaveAsTextOnly) {
    dir.write("Melodex.txt", "Bienvenue\r\nCD1:\\Caf\xE9.mp3\r\n");
    startOnShelf();
    saveAs(out / "notice.m3u8");
    EXPECT_EQ(kindsAsked(), Lines{".txt"});
    EXPECT_EQ(readFile(out / "notice.m3u8"), "Bienvenue\nCD1:\\Caf\xC3\xA9.mp3\n");
    type("ab");
    saveAs(out / "hint.csv");
    EXPECT_EQ(kindsAsked(), Lines{".txt"});
    EXPECT_EQ(readFile(out / "hint.csv"), "3 caract\xC3\xA8res minimum\n");
    type("c");
    saveAs(out / "found.csv");
    EXPECT_EQ(kindsAsked(), (Lines{".m3u8", ".csv", ".txt"}));
}

TEST_F(ListSaveTest, AFailedSaveShowsThePlatformMessageAndLeavesTheFileAsItWas) {
    startOnShelf();
    type(".mp3");
    // A folder in the file's place.
    out.mkdir("dossier.m3u8");
    saveAs(out / "dossier.m3u8");
    EXPECT_EQ(errorTexts(), Lines{"Impossible de cr\xC3\xA9"
                                  "er le fichier " +
                                  out / "dossier.m3u8."});
    EXPECT_FALSE(desktop.busy());

    // A full disk, the file-size limit standing in for it, in a child process.
    std::string big;
    for (int i = 0; i < 300; ++i)
        big += "CD3:\\Un dossier assez long\\Une chanson au nom long " + std::to_string(i) +
               ".mp3\r\n";
    dir.write("CD3.dsk", big);
    w->ListeBase(w.get());
    type("x"); // ".mp3x" finds nothing
    w->eRech->setText(QStringLiteral(".mp3"));
    out.write("liste.csv", "before");
    const std::string seen = inChild([&] {
        rlimit lim{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &lim);
        desktop.errors.clear();
        saveAs(out / "liste.csv");
        std::string said;
        for (const std::string& e : errorTexts())
            said += e + "\n";
        return said + (desktop.busy() ? "busy" : "normal pointer");
    });
    EXPECT_EQ(seen, "Erreur d'\xC3\xA9"
                    "criture dans le flux.\nnormal pointer");
    EXPECT_EQ(readFile(out / "liste.csv"), "before");
    EXPECT_EQ(listFolder(out.path()), "dossier.m3u8,liste.csv"); // no temporary file left
}

TEST_F(ListSaveTest, CtrlDListsTheSongsOnSeveralDiscsAndAClickOpensOne) {
    dir.write("Melodex.txt", "Bienvenue\r\n");
    dir.write("CD1.dsk", "CD1:\\Rock\\Song.mp3\r\nCD1:\\A\\Twice.mp3\r\nCD1:\\B\\Twice.mp3\r\n"
                         "CD1:\\Caf\xE9.mp3\r\nCD1:\\Only here.mp3\r\n");
    dir.write("CD2.dsk", "CD2:\\Pop\\SONG.mp3\r\nCD2:\\Caf\xC3\xA9.MP3\r\nCD2:\\Cafe.mp3\r\n");
    dir.write("Disque Dur.dsk", "Disque Dur:\\song.mp3\r\nDisque Dur:\\Other.mp3\r\n");
    disc.write("Pop/SONG.mp3", "ID3");
    startShown();
    w->eCD->setText(fromBytes(disc.path()));
    ASSERT_FALSE(w->catalogueMode());
    QTest::keyClick(w->eRech, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(lines(), (Lines{"CD1:\\Caf\xE9.mp3", "CD2:\\Caf\xC3\xA9.MP3", "CD1:\\Rock\\Song.mp3",
                              "CD2:\\Pop\\SONG.mp3", "Disque Dur:\\song.mp3"}));
    EXPECT_EQ(counter(), "5 sur 10 mp3 au total.");
    EXPECT_TRUE(w->catalogueMode());
    EXPECT_TRUE(desktop.errors.empty());
    clickLine(3);
    EXPECT_EQ(desktop.openedFiles, Lines{disc / "Pop/SONG.mp3"});

    // The menu's item does the same; no catalogue at all lists nothing.
    w->lb->duplicatesAction()->trigger();
    EXPECT_EQ(lines().size(), 5u);
    for (const char* name : {"CD1.dsk", "CD2.dsk", "Disque Dur.dsk"})
        std::remove((dir / name).c_str());
    w->ListeBase(w.get());
    w->lb->duplicatesAction()->trigger();
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(counter(), "0 sur 10 mp3 au total.");
}

TEST_F(ListSaveTest, DoublonsStopsAtACatalogueThatCannotBeOpened) {
    makeShelf();
    dir.mkdir("Broken.dsk");
    start();
    desktop.errors.clear(); // the grand total has met it too
    w->lb->duplicatesAction()->trigger();
    EXPECT_EQ(errorTexts(), Lines{"Impossible d'ouvrir le fichier " + dir / "Broken.dsk."});
    EXPECT_FALSE(desktop.busy());
}

// With tag files, the same song under other names is found by its artist and
// title, its tags travel with its line into the tooltip, and a saved playlist
// names it by them.
TEST_F(ListSaveTest, DoublonsAndThePlaylistTakeTheSongsTags) {
    const auto song = [](const char* artist, const char* title, unsigned seconds) {
        SongTags t;
        t.artist = artist;
        t.title = title;
        t.seconds = seconds;
        t.bitrate = 192;
        return t;
    };
    // Files without tags: their sizes, which the tag file knows, tell them apart.
    const auto untagged = [](std::int64_t size) {
        SongTags t;
        t.size = size;
        return t;
    };
    writeTaggedCatalogue(dir, "CD1",
                         {{"CD1:\\a\\01.mp3", song("Miles Davis", "So What", 545)},
                          {"CD1:\\a\\02.mp3", song("Miles Davis", "Blue in Green", 337)},
                          {"CD1:\\x\\Piste 01.mp3", untagged(1000)},
                          {"CD1:\\x\\Piste 02.mp3", untagged(2000)}});
    writeTaggedCatalogue(dir, "CD2",
                         {{"CD2:\\b\\track 7.mp3", song("MILES DAVIS", "So What!", 544)},
                          {"CD2:\\b\\track 8.mp3", song("Bill Evans", "Blue in Green", 337)},
                          {"CD2:\\y\\PISTE 01.mp3", untagged(1500)},
                          {"CD2:\\y\\Piste 02.mp3", untagged(2000)}});
    startShown();
    w->eCD->setText(fromBytes(disc.path()));
    QTest::keyClick(w->eRech, Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(lines(), (Lines{"CD1:\\a\\01.mp3", "CD2:\\b\\track 7.mp3", "CD1:\\x\\Piste 02.mp3",
                              "CD2:\\y\\Piste 02.mp3"}));
    const QString tip = w->lines().data(w->lines().index(1), Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(QStringLiteral("9:04"))) << toBytes(tip);
    EXPECT_TRUE(tip.contains(QStringLiteral("192 kbit/s"))) << toBytes(tip);

    saveAs(out / "doublons.m3u8");
    const std::string playlist = readFile(out / "doublons.m3u8");
    EXPECT_NE(playlist.find("#EXTINF:545,Miles Davis - So What\n"), std::string::npos) << playlist;
    EXPECT_NE(playlist.find("#EXTINF:544,MILES DAVIS - So What!\n"), std::string::npos) << playlist;
}

// A shelf large enough that its catalogues are read, and its lines looked at,
// on several threads: the list is what the rule gives when one thread reads
// the same lines in order, and the error is the first broken catalogue's.
TEST(DoublonsOnThreads, AShelfReadSideBySideGivesWhatOneReaderGives) {
    TempDir dir;
    struct Plain final : SongSource {
        std::vector<TagLine> lines;
        std::uint32_t songCount() const override { return std::uint32_t(lines.size()); }
        std::string_view songLine(std::uint32_t i) const override { return lines[i].entry; }
        bool songFacts(std::uint32_t i, SongFacts& facts) const override {
            const SongTags& t = lines[i].tags;
            facts = {t.artist, t.title, t.size};
            return true;
        }
    } plain;
    std::vector<std::string> discs;
    std::uint64_t seed = 99;
    const auto next = [&seed](int n) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((seed >> 33) % static_cast<std::uint64_t>(n));
    };
    // 70 catalogues of 300 songs: more catalogues than one thread takes at a
    // time, and lines enough for the finder to check names on a second thread.
    for (int d = 0; d < 70; ++d) {
        const std::string disc = "CD" + std::to_string(100 + d);
        std::vector<TagLine> lines;
        for (int i = 0; i < 300; ++i) {
            TagLine l;
            l.entry = disc + ":\\F" + std::to_string(i % 7) + "\\Piste " +
                      std::to_string(next(4000)) + ".mp3";
            l.tags.size = next(6) ? 1000 + next(3) : -1; // some sizes unknown
            if (next(3)) {
                l.tags.artist = next(2) ? "Band " + std::to_string(next(40)) : "";
                l.tags.title = "Song " + std::to_string(next(400));
            }
            lines.push_back(l);
        }
        writeTaggedCatalogue(dir, disc, lines);
        discs.push_back(disc);
        plain.lines.insert(plain.lines.end(), lines.begin(), lines.end());
    }
    Lines expected;
    for (const std::uint32_t line : findDuplicates(plain).lines)
        expected.push_back(plain.lines[line].entry);
    ResultModel model;
    searchDuplicates(model, dir.path(), discs);
    Lines got = listed(model);
    ASSERT_GT(expected.size(), 1000u);
    EXPECT_EQ(got, expected);

    // Two catalogues that cannot be opened, the first at the end of what one
    // thread takes, the second at the start of the next's: the first one's error.
    for (const char* broken : {"CD131", "CD132"}) {
        std::remove((dir / (std::string(broken) + ".dsk")).c_str());
        dir.mkdir(std::string(broken) + ".dsk");
    }
    for (int round = 0; round < 5; ++round) {
        try {
            searchDuplicates(model, dir.path(), discs);
            ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find("CD131.dsk"), std::string::npos) << e.what();
        }
    }
}

} // namespace
} // namespace melodex::test
