// "Tous les formats audio" in the window: the item of the two root fields'
// menus, the setting remembered once used, and a shelf of songs of every
// format made by real encoders, catalogued, searched, paired and opened.
#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "platform/profile.h"
#include "tests/songmake.h"
#include "tests/windowfixture.h"

namespace melodex::test {
namespace {

using Lines = std::vector<std::string>;
using Items = std::vector<std::pair<std::string, bool>>;
const char* const kItem = "Tous les formats audio";

class AllFormatsTest : public WindowTest {
  protected:
    std::string setting() const {
        return readProfileString(dir / "Melodex.ini", "Formats", "Tous", "none");
    }
    // A catalogue's entries, in the order of the text.
    static Lines sorted(const std::string& text) {
        Lines l;
        for (std::size_t at = 0, end; (end = text.find("\r\n", at)) != std::string::npos;
             at = end + 2)
            l.push_back(text.substr(at, end - at));
        std::sort(l.begin(), l.end());
        return l;
    }
};

TEST_F(AllFormatsTest, BothFieldsMenusHoldItAndItIsRememberedOnceUsed) {
    startShown();
    for (QLineEdit* field : {w->eCD, w->eDD}) {
        const Items items = contextMenu(field);
        ASSERT_GE(items.size(), 3u);
        EXPECT_NE(items.front().first, ""); // the field's own items first
        EXPECT_EQ(items[items.size() - 2], (std::pair<std::string, bool>("", false)));
        EXPECT_EQ(items.back(), (std::pair<std::string, bool>(kItem, false)));
    }
    w->shutDown();
    // Never used: the file holds no section for it.
    EXPECT_EQ(readFile(dir / "Melodex.ini").find("[Formats]"), std::string::npos);

    startShown();
    contextMenu(w->eDD, kItem);
    EXPECT_TRUE(w->allFormats()->isChecked());
    EXPECT_EQ(contextMenu(w->eCD).back(), (std::pair<std::string, bool>(kItem, true)));
    w->shutDown();
    EXPECT_EQ(setting(), "1");
    start();
    EXPECT_TRUE(w->allFormats()->isChecked());
    w->allFormats()->trigger();
    w->shutDown();
    EXPECT_EQ(setting(), "0");
    start();
    EXPECT_FALSE(w->allFormats()->isChecked());
    ASSERT_TRUE(desktop.errors.empty());
}

// Two media: the first with an MP3 and the songs of every other encoder, the
// second with a FLAC of the MP3's song. Off, "Ajouter" writes the MP3
// alone, as always; on, every song, and the rest follows: a broad search by
// artist, "Doublons", the click that hands the FLAC to the desktop, "MAJ".
TEST_F(AllFormatsTest, EverySongCataloguedSearchedPairedAndOpened) {
    dir.write("tone.wav", waveFile(44100, 2, 2.0));
    const SongFields miles{"Miles Davis", "So What", "Kind of Blue", "Jazz", "1959", "1"};
    const SongFields zaz{"Zaz", "Je veux", "Zaz", "Chanson", "2010", "2"};
    const SongFields other{"Autre", "Autre chose", "", "", "2000", "3"};
    const std::vector<std::pair<std::string, const SongFields*>> songs = {
        {"one/Jazz/so what.mp3", &miles}, {"one/Chanson/je veux.m4a", &zaz},
        {"one/Divers/b.ogg", &other},     {"one/Divers/c.opus", &other},
        {"one/Divers/d.wma", &other},     {"two/so what.flac", &miles}};
    for (const auto& [rel, fields] : songs) {
        dir.mkdir(rel.substr(0, rel.rfind('/')));
        ASSERT_EQ(encodeSong(dir / "tone.wav", dir / rel, *fields), 0)
            << rel << ": the encoders are installed by scripts/deps.sh";
    }
    dir.write("one/Divers/notes.txt", "no song");
    startShown();
    w->eDSK->setText("CD1");
    w->eCD->setText(QString::fromUtf8((dir / "one/").c_str()));
    w->Button1->click();
    EXPECT_EQ(readFile(dir / "CD1.dsk"), "CD1:\\Jazz\\so what.mp3\r\n");

    contextMenu(w->eCD, kItem);
    ASSERT_TRUE(w->allFormats()->isChecked());
    w->shutDown();
    start();
    ASSERT_TRUE(w->allFormats()->isChecked());
    desktop.answers = {Answer::Yes}; // replace CD1
    w->eCD->setText(QString::fromUtf8((dir / "one/").c_str()));
    w->Button1->click();
    EXPECT_EQ(sorted((readFile(dir / "CD1.dsk"))),
              (Lines{"CD1:\\Chanson\\je veux.m4a", "CD1:\\Divers\\b.ogg", "CD1:\\Divers\\c.opus",
                     "CD1:\\Divers\\d.wma", "CD1:\\Jazz\\so what.mp3"}));
    w->eDSK->setText("CD2");
    w->eCD->setText(QString::fromUtf8((dir / "two/").c_str()));
    w->Button1->click();
    EXPECT_EQ(readFile(dir / "CD2.dsk"), "CD2:\\so what.flac\r\n");
    ASSERT_TRUE(desktop.errors.empty());

    w->broadSearch()->trigger();
    w->show();
    type("zaz");
    EXPECT_EQ(lines(), Lines{"CD1:\\Chanson\\je veux.m4a"});
    w->eRech->clear();
    type("miles davis");
    EXPECT_EQ(lines(), (Lines{"CD1:\\Jazz\\so what.mp3", "CD2:\\so what.flac"}));
    const int flac = lines()[0].find(".flac") != std::string::npos ? 0 : 1;
    ASSERT_TRUE(w->rowTags(flac));
    EXPECT_EQ(w->rowTags(flac)->seconds, 2u);
    EXPECT_GT(w->rowTags(flac)->bitrate, 0u);

    w->Doublons(nullptr);
    EXPECT_EQ(lines(), (Lines{"CD1:\\Jazz\\so what.mp3", "CD2:\\so what.flac"}));

    clickLine(1);
    EXPECT_EQ(desktop.openedFiles, Lines{dir / "two/so what.flac"});

    // "MAJ" lists every format too.
    w->eDD->setText(QString::fromUtf8((dir / "one/Divers/").c_str()));
    w->Button3->click();
    EXPECT_EQ(sorted((readFile(dir / "Disque Dur.dsk"))),
              (Lines{"Disque Dur:\\b.ogg", "Disque Dur:\\c.opus", "Disque Dur:\\d.wma"}));
    ASSERT_TRUE(desktop.errors.empty());
}

} // namespace
} // namespace melodex::test
