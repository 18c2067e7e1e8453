// "Recherche large" in the window: the item of both context menus, the mark
// in the search field, the setting remembered beside the three fields.
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <utility>

#include "platform/profile.h"
#include "tests/windowfixture.h"

namespace melodex::test {
namespace {

using Lines = std::vector<std::string>;

std::string kFoundByBroad(int n) {
    return "Aucune ligne. La recherche large en trouve " + std::to_string(n) +
           " : clic droit sur le champ de recherche.";
}
// A menu's items: text and checked state, "" for a separator.
using Items = std::vector<std::pair<std::string, bool>>;

class BroadSearchTest : public WindowTest {
  protected:
    // The search field's button that shows the mark.
    QToolButton* mark() const {
        for (auto* b : w->eRech->findChildren<QToolButton*>())
            if (b->defaultAction() == w->broadMark()) return b;
        return nullptr;
    }
    bool markShown() const {
        QToolButton* b = mark();
        return b && b->isVisible();
    }
    std::string ini() const { return readFile(dir / "Melodex.ini"); }
};

TEST_F(BroadSearchTest, BothMenusTurnItOnAndOffAndTheMarkSaysSo) {
    dir.write("a.dsk", "a:\\Chanson\\\xC9t\xE9 indien.mp3\r\na:\\Jazz\\Miles.mp3\r\na:\\C\x9C"
                       "ur de pirate.mp3\r\n");
    startShown();
    ASSERT_NE(mark(), nullptr);
    EXPECT_EQ(mark()->accessibleDescription(), QStringLiteral("Recherche large"));
    EXPECT_FALSE(markShown());
    w->eRech->setFocus();
    type("ete");
    // The plain rule finds nothing; the line says the broad one would.
    EXPECT_EQ(lines(), Lines{kFoundByBroad(1)});
    EXPECT_EQ(counter(), "0 sur 3 mp3 au total.");

    // The field's menu: its own items, then behind a separator the item, off.
    const Items field = contextMenu(w->eRech, "Recherche large");
    ASSERT_GE(field.size(), 3u);
    EXPECT_NE(field.front().first, "");
    EXPECT_EQ(field[field.size() - 2], (std::pair<std::string, bool>("", false)));
    EXPECT_EQ(field.back(), (std::pair<std::string, bool>("Recherche large", false)));
    // Turned on: the mark shows and the query is found again by the broad rule.
    EXPECT_TRUE(w->broadSearch()->isChecked());
    EXPECT_TRUE(markShown());
    EXPECT_EQ(w->eRech->accessibleDescription(), QStringLiteral("Recherche large"));
    EXPECT_EQ(lines(), Lines{"a:\\Chanson\\\xC9t\xE9 indien.mp3"});
    EXPECT_EQ(counter(), "1 sur 3 mp3 au total.");
    w->eRech->clear();
    type("COEUR");
    EXPECT_EQ(lines(), Lines{"a:\\C\x9C"
                             "ur de pirate.mp3"});

    // The list's menu: its items, then the same item, now on; a click turns it off.
    const Items list = contextMenu(w->lb->viewport(), "Recherche large");
    EXPECT_EQ(list, (Items{{"Copier", false},
                           {"Enregistrer la liste\xE2\x80\xA6", false},
                           {"Doublons", false},
                           {"", false},
                           {"Recherche large", true}}));
    EXPECT_FALSE(w->broadSearch()->isChecked());
    EXPECT_FALSE(markShown());
    EXPECT_EQ(lines(), Lines{kFoundByBroad(1)});
    EXPECT_EQ(counter(), "0 sur 3 mp3 au total.");
    EXPECT_EQ(contextMenu(w->eRech).back(),
              (std::pair<std::string, bool>("Recherche large", false)));

    // Changed while the list shows no search (the hint line), it searches nothing.
    w->eRech->clear();
    type("c");
    w->broadSearch()->trigger();
    EXPECT_EQ(lines(), Lines{"3 caractères minimum"});
    EXPECT_EQ(counter(), "");
}

SongTags song(const char* artist, const char* genre, unsigned year, unsigned seconds,
              unsigned bitrate) {
    SongTags t;
    t.artist = artist;
    t.title = "Titre";
    t.genre = genre;
    t.year = year;
    t.seconds = seconds;
    t.bitrate = bitrate;
    t.size = 4000000;
    return t;
}

// A shelf whose tag files hold years, genres, lengths and bitrates.
void writeTaggedShelf(const TempDir& dir) {
    writeTaggedCatalogue(
        dir, "cd1",
        {
            {"cd1:\\Jazz\\Davis - Bitches Brew.mp3", song("Miles Davis", "Jazz", 1970, 1620, 128)},
            {"cd1:\\Jazz\\Jarrett - Koln.mp3", song("Keith Jarrett", "Jazz", 1975, 1560, 256)},
            {"cd1:\\Jazz\\Simone - Sinnerman.mp3", song("Nina Simone", "Jazz", 1965, 620, 192)},
            {"cd1:\\Jazz\\Coltrane - Naima.mp3", song("John Coltrane", "Jazz", 1959, 260, 320)},
            {"cd1:\\Rock\\Genesis - Supper.mp3", song("Genesis", "Rock", 1972, 1380, 160)},
        });
    writeTaggedCatalogue(dir, "piaf",
                         {
                             {"piaf:\\\xC3\x89"
                              "dith\\Hymne.mp3",
                              song("\xC3\x89"
                                   "dith Piaf",
                                   "", 0, 205, 96)},
                             {"piaf:\\\xC3\x89"
                              "dith\\Padam.mp3",
                              song("\xC3\x89"
                                   "dith Piaf",
                                   "Chanson", 1951, 190, 128)},
                         });
}

TEST_F(BroadSearchTest, FiltersFoundAndCleared) {
    writeTaggedShelf(dir);
    startShown();
    w->broadSearch()->trigger();
    ASSERT_TRUE(w->broadSearch()->isChecked());
    w->eRech->setFocus();
    struct Case {
        const char* query;
        Lines listed; // in the list's order
    };
    const Case cases[] = {
        {"annee:1970-1979",
         {"cd1:\\Jazz\\Davis - Bitches Brew.mp3", "cd1:\\Jazz\\Jarrett - Koln.mp3",
          "cd1:\\Rock\\Genesis - Supper.mp3"}},
        {"jazz duree>8:00",
         {"cd1:\\Jazz\\Davis - Bitches Brew.mp3", "cd1:\\Jazz\\Jarrett - Koln.mp3",
          "cd1:\\Jazz\\Simone - Sinnerman.mp3"}},
        {"debit<192",
         {"cd1:\\Jazz\\Davis - Bitches Brew.mp3", "cd1:\\Rock\\Genesis - Supper.mp3",
          "piaf:\\\xC3\x89"
          "dith\\Hymne.mp3",
          "piaf:\\\xC3\x89"
          "dith\\Padam.mp3"}},
        {"artiste:\"nina simone\"", {"cd1:\\Jazz\\Simone - Sinnerman.mp3"}},
        {"genre:",
         {"piaf:\\\xC3\x89"
          "dith\\Hymne.mp3"}},
        // not a filter: the plain word, found nowhere
        {"annee:abc", {}},
    };
    for (const Case& c : cases) {
        // Cleared: the hint line, until the filter is typed again.
        if (!w->eRech->text().isEmpty()) {
            w->eRech->clear();
            EXPECT_EQ(lines(), Lines{"3 caractères minimum"}) << c.query;
        }
        type(c.query);
        EXPECT_EQ(lines(), c.listed) << c.query;
        EXPECT_EQ(counter(), std::to_string(c.listed.size()) + " sur 7 mp3 au total.") << c.query;
    }
    // Cleared back to two characters: the hint line, an empty counter.
    w->eRech->clear();
    type("an");
    EXPECT_EQ(lines(), Lines{"3 caractères minimum"});
    EXPECT_EQ(counter(), "");
    // The mark's tooltip names every key.
    const QString tip = w->broadMark()->toolTip();
    for (const char* key :
         {"artiste:", "titre:", "album:", "genre:", "disque:", "annee", "duree", "debit", "piste:"})
        EXPECT_TRUE(tip.contains(QString::fromUtf8(key))) << key;

    // Off: a filter is text like any other, and finds the lines that hold it.
    w->broadSearch()->trigger();
    dir.write("notes.dsk", "notes:\\annee:1975\\a.mp3\r\n");
    w->ListeBase(nullptr);
    w->eRech->clear();
    type("annee:1975");
    EXPECT_EQ(lines(), Lines{"notes:\\annee:1975\\a.mp3"});
    EXPECT_TRUE(desktop.errors.empty());
}

TEST_F(BroadSearchTest, APlainSearchThatFindsNothingSaysWhatTheBroadOneFinds) {
    writeTaggedShelf(dir);
    startShown();
    w->eRech->setFocus();
    type("edith");
    EXPECT_EQ(lines(), Lines{kFoundByBroad(2)});
    EXPECT_EQ(counter(), "0 sur 7 mp3 au total.");
    // Found by neither: nothing said.
    w->eRech->clear();
    type("zzz");
    EXPECT_EQ(lines(), Lines{});
    // Found by the plain rule: its lines alone.
    w->eRech->clear();
    type("hymne");
    EXPECT_EQ(lines(), Lines{"piaf:\\\xC3\x89"
                             "dith\\Hymne.mp3"});
    // The broad rule on: what it finds, never the line.
    w->broadSearch()->trigger();
    w->eRech->clear();
    type("edith");
    EXPECT_EQ(lines(), (Lines{"piaf:\\\xC3\x89"
                              "dith\\Hymne.mp3",
                              "piaf:\\\xC3\x89"
                              "dith\\Padam.mp3"}));
    EXPECT_TRUE(desktop.errors.empty());
}

TEST_F(BroadSearchTest, RememberedInASectionOfItsOwnBesideTheThreeFields) {
    // What the three fields alone make of an empty file, as before.
    const std::string alone = dir / "alone.ini";
    dir.write("alone.ini", "");
    writeProfileString(alone, "MP3", "DSK", "CDMP3_01");
    writeProfileString(alone, "MP3", "CD", "D:\\");
    writeProfileString(alone, "MP3", "DD", "c:\\mp3\\");
    const std::string three = readFile(alone);
    const auto large = [this] {
        return readProfileString(dir / "Melodex.ini", "Recherche", "Large", "none");
    };

    start(); // a first start: off, and the menu never opened
    EXPECT_FALSE(w->broadSearch()->isChecked());
    EXPECT_FALSE(w->broadMark()->isVisible());
    w->shutDown();
    ASSERT_TRUE(desktop.errors.empty());
    EXPECT_EQ(ini(), three);
    start();
    w->shutDown();
    EXPECT_EQ(ini(), three);

    start();
    EXPECT_FALSE(w->broadSearch()->isChecked());
    w->broadSearch()->trigger();
    w->shutDown();
    EXPECT_EQ(ini().substr(0, three.size()), three);
    EXPECT_EQ(large(), "1");

    // On again after a restart, the mark with it; turned off, it stays written.
    start();
    EXPECT_TRUE(w->broadSearch()->isChecked());
    EXPECT_TRUE(w->broadMark()->isVisible());
    w->shutDown();
    EXPECT_EQ(large(), "1");
    start();
    w->broadSearch()->trigger();
    w->shutDown();
    EXPECT_EQ(large(), "0");
    const std::string off = ini();
    start();
    EXPECT_FALSE(w->broadSearch()->isChecked());
    w->shutDown();
    EXPECT_EQ(ini(), off);

    // Turned on and off again in one run: written, off.
    std::filesystem::remove(dir / "Melodex.ini");
    start();
    w->broadSearch()->trigger();
    w->broadSearch()->trigger();
    w->shutDown();
    EXPECT_EQ(ini().substr(0, three.size()), three);
    EXPECT_EQ(large(), "0");

    // Another program's file: every other line stays, the section's key is read.
    dir.write("Melodex.ini", "[MP3]\nDSK=Jazz_3\n[Lecteurs]\nD=/media/cd\n[Recherche]\nLarge=1\n");
    start();
    EXPECT_TRUE(w->broadSearch()->isChecked());
    EXPECT_EQ(toBytes(w->eDSK->text()), "Jazz_3");
    w->broadSearch()->trigger();
    w->shutDown();
    EXPECT_NE(ini().find("[Lecteurs]\nD=/media/cd\n"), std::string::npos);
    EXPECT_EQ(large(), "0");
    EXPECT_TRUE(desktop.errors.empty());
}

} // namespace
} // namespace melodex::test
