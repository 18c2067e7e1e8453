// The window: start-up, shutdown, layout, keys and the window conventions.
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <unistd.h>

#include "app/conventions.h"
#include "platform/qt/desktop_qt.h"
#include "tests/windowfixture.h"

namespace melodex::test {
namespace {

// Checks the text conventions by plain calls, then drives a real window through its controls and
// compares what it shows. A window case prepares settings, catalogues or a notice in a temporary
// folder, starts the window, acts on a control, and reads back the fields, selector, list and
// counter. Errors, questions, opened files and pointer changes land in a recording desktop, so
// they can be counted and their texts compared. Timing matters: a file changed after the start
// leaves the window working from what it listed or counted earlier, and several cases depend on
// that gap. The question box is tested last, on its own.
const std::string kBlank = "              ";

// The bytes 0x80 and 0x9C tell Windows-1252 from Latin-1: the first gives € and œ there, the
// second has control characters in that range.
TEST(Display, LinesShowAsUtf8ElseAsWindows1252) {
    struct Case {
        std::string bytes;
        QString shown;
        bool givesBytesBack; // UTF-8 lines come back as the same bytes
    };
    const Case cases[] = {
        {"CD1:\\Rock\\a.mp3", QStringLiteral("CD1:\\Rock\\a.mp3"), true},
        {"Caf\xc3\xa9", QString::fromUtf8("Café"), true},
        {"Caf\xe9", QString::fromUtf8("Café"), false},
        {"\x80 \x9c", QString::fromUtf8("€ œ"), false},
        // A byte-order mark at the start is part of the line and stays.
        {"\xef\xbb\xbf"
         "Caf\xc3\xa9",
         QChar(0xFEFF) + QString::fromUtf8("Café"), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fromBytes(c.bytes), c.shown) << c.bytes;
        // A line read as Windows-1252 is checked in one direction only, since the round trip is
        // promised just for UTF-8 lines.
        if (c.givesBytesBack) {
            EXPECT_EQ(toBytes(fromBytes(c.bytes)), c.bytes) << c.bytes;
        }
    }
}

// The rule looks at the last byte alone: a full stop is added when that byte is greater than '.',
// 0x2E. So '/' (0x2F), '7' (0x37) and ':' (0x3A) get one, while '-' (0x2D) and ')' (0x29) do not.
// The accent case ends in 0xA9 and must compare as unsigned; as a signed char it would be negative
// and lose its stop. An empty text stays empty.
TEST(Conventions, ErrorBoxAddsFullStopOnlyAfterBytesAboveDot) {
    const std::pair<std::string, std::string> cases[] = {
        {"Impossible d'ouvrir le fichier /m/a.dsk", "Impossible d'ouvrir le fichier /m/a.dsk."},
        {"ends in digit 7", "ends in digit 7."},
        {"back\\", "back\\."},
        {"colon:", "colon:."},
        {"slash/", "slash/."},
        {"already.", "already."},
        {"paren)", "paren)"},
        {"comma,", "comma,"},
        {"dash-", "dash-"},
        {"quote\"", "quote\""},
        {"apostrophe'", "apostrophe'"},
        {"blank ", "blank "},
        {"", ""},
        {"accent\xC3\xA9", "accent\xC3\xA9."},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(errorBoxText(in), out) << in;
}

TEST(Conventions, ApplicationTitleAndCounter) {
    // The folder goes, with either kind of slash, and the name is cut at its first dot, so ".V2"
    // goes as well. The first letter keeps its case and the others are lowered, which is why
    // "mELODEX" gives "melodex" below.
    EXPECT_EQ(applicationTitle("C:\\Outils\\MELODEX.V2.EXE"), "Melodex");
    EXPECT_EQ(applicationTitle("/opt/melodex/Melodex"), "Melodex");
    EXPECT_EQ(applicationTitle("/x/mELODEX.exe"), "melodex");
    EXPECT_EQ(counterText(12, 3480), "12 sur 3480 mp3 au total.");
    // The two numbers are printed as given: a count above the total is not corrected.
    EXPECT_EQ(counterText(120, 0), "120 sur 0 mp3 au total.");
}

// The run after a tagged entry leaves out what the song lacks; sizes and
// durations read the French way.
TEST(Conventions, TagTexts) {
    struct Case {
        const char* artist;
        const char* title;
        unsigned seconds;
        const char* run;
    };
    // Minutes do not roll over into hours: 3725 s is 62 × 60 + 5, shown as 62:05. Seconds take two
    // digits, and a duration of 0 counts as unknown and is left out with its brackets.
    const Case runs[] = {
        {"Miles Davis", "So What", 562, "Miles Davis – So What (9:22)"},
        {"", "So What", 62, "So What (1:02)"},
        {"Miles Davis", "", 0, "Miles Davis"},
        {"", "", 3725, "(62:05)"},
        {"", "", 0, ""},
    };
    for (const Case& c : runs) {
        SongTags t;
        t.artist = c.artist;
        t.title = c.title;
        t.seconds = c.seconds;
        EXPECT_EQ(tagRunText(t), c.run);
    }
    // Units step by 1024, with one decimal after a comma from Ko upwards. 1048575 bytes would
    // round to 1024,0 Ko, so it moves up to 1,0 Mo. To is the last unit: 3 << 50 bytes stays
    // 3072,0 To.
    const std::pair<std::int64_t, const char*> sizes[] = {
        {0, "0 octets"},        {1023, "1023 octets"},
        {1024, "1,0 Ko"},       {1536, "1,5 Ko"},
        {1048575, "1,0 Mo"},    {9012345, "8,6 Mo"},
        {5368709120, "5,0 Go"}, {std::int64_t(3) << 50, "3072,0 To"}};
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(sizeText(bytes), text) << bytes;
    // Only the fields the song has; a file without tags has no sheet.
    SongTags t;
    // Size and time alone do not count as tags, so the sheet is still empty here. Once a real tag
    // is set, the size joins the sheet.
    t.size = 2048;
    t.mtime = 99;
    EXPECT_EQ(tagSheetText(t, "\n"), "");
    t.genre = "Jazz";
    t.track = 3;
    // The fields come in the sheet's own order, track before genre, although the genre was set
    // first. The separator stands only between fields, and a no-break space precedes each colon.
    EXPECT_EQ(tagSheetText(t, " / "), "Piste\u00A0: 3 / Genre\u00A0: Jazz / Taille\u00A0: 2,0 Ko");
}

TEST_F(WindowTest, FirstStartShowsDefaultsAndAnEmptyShelf) {
    start();
    EXPECT_EQ(toBytes(w->eDSK->text()), "CDMP3_01");
    EXPECT_EQ(toBytes(w->eCD->text()), "D:\\");
    EXPECT_EQ(toBytes(w->eDD->text()), "c:\\mp3\\");
    EXPECT_EQ(w->cheminBases(), dir.path());
    EXPECT_EQ(w->cbBase->count(), 0);
    EXPECT_EQ(counter(), "0 sur 0 mp3 au total.");
    EXPECT_TRUE(w->eRech->text().isEmpty());
    EXPECT_TRUE(w->cbAuto->isChecked());
    EXPECT_FALSE(w->catalogueMode());
    EXPECT_TRUE(desktop.errors.empty());
    // The first 17 characters are exactly "Melodex - V1.0 - "; what follows them is left
    // unchecked.
    EXPECT_EQ(w->windowTitle().left(17), QStringLiteral("Melodex - V1.0 - "));
}

TEST_F(WindowTest, StartReadsSettingsCataloguesAndNotice) {
    struct Case {
        const char* name;
        std::string ini;
        std::string dsk, cd, dd;
    };
    // A missing key takes its default, but a key present with an empty value stays empty. Keys
    // outside [MP3] are ignored, even under the same name.
    const Case cases[] = {
        {"only DSK", "[MP3]\r\nDSK=Jazz_3\r\n", "Jazz_3", "D:\\", "c:\\mp3\\"},
        {"empty value stays empty", "[MP3]\nDSK=\nCD=/media/cdrom/\nDD=/home/moi/mp3/\n", "",
         "/media/cdrom/", "/home/moi/mp3/"},
        {"other section only", "[Autre]\nDSK=x\n", "CDMP3_01", "D:\\", "c:\\mp3\\"},
    };
    for (const Case& c : cases) {
        dir.write("Melodex.ini", c.ini);
        start();
        EXPECT_EQ(toBytes(w->eDSK->text()), c.dsk) << c.name;
        EXPECT_EQ(toBytes(w->eCD->text()), c.cd) << c.name;
        EXPECT_EQ(toBytes(w->eDD->text()), c.dd) << c.name;
    }

    // The expected total of 5 is three lines here plus two in A.dsk, whose last line counts
    // although no line end follows it. The .bak name and the file in a subfolder must add nothing.
    dir.write("b.dsk", "b:\\1.mp3\r\nb:\\2.mp3\r\nb:\\3.mp3\r\n");
    dir.write("A.dsk", "A:\\x.mp3\r\nA:\\y.mp3");
    dir.write("c.DSK.bak", "ignored\r\n");
    dir.write("sub/d.dsk", "ignored\r\n");
    dir.write("Melodex.txt", "Bienvenue\r\n\r\nz first\nCDMP3_01:\\a.mp3");
    start();
    EXPECT_EQ(selector(), (std::vector<std::string>{"A", "b"}));
    EXPECT_EQ(w->cbBase->currentIndex(), -1);
    EXPECT_EQ(w->totalMp3(), 5);
    EXPECT_EQ(counter(), "0 sur 5 mp3 au total.");
    // The notice keeps its file order, with its blank line, because catalogue mode is still off;
    // sorted, "z first" would come last.
    EXPECT_EQ(lines(), (std::vector<std::string>{"Bienvenue", "", "z first", "CDMP3_01:\\a.mp3"}));
    EXPECT_FALSE(w->catalogueMode());
}

// Start-up fills the selector before it counts lines, so both names are listed when the count
// fails on the folder. The failure then drops the whole total, including the line of a.dsk, and
// leaves the counter blank and the notice unread.
TEST_F(WindowTest, AFolderNamedLikeACatalogueStopsStartUp) {
    dir.write("a.dsk", "a:\\1.mp3\r\n");
    dir.mkdir("old.dsk");
    dir.write("Melodex.txt", "notice\r\n");
    start();
    ASSERT_EQ(desktop.errors.size(), 1u);
    EXPECT_EQ(desktop.errors[0].title, "Melodex");
    EXPECT_EQ(desktop.errors[0].text, "Impossible d'ouvrir le fichier " + dir / "old.dsk" + ".");
    EXPECT_EQ(selector(), (std::vector<std::string>{"a", "old"}));
    EXPECT_EQ(w->totalMp3(), 0);
    EXPECT_EQ(counter(), kBlank);
    EXPECT_EQ(w->lines().count(), 0); // no notice
}

TEST_F(WindowTest, ShutdownWritesTheThreeFieldsAndKeepsTheRest) {
    dir.write("Melodex.ini", "; mes réglages\n[Autre]\nclef=valeur\n[MP3]\nDSK=old\nX=garde\n");
    start();
    // An emptied field must be saved as an empty value: if the key were left out, the next start
    // would bring back the default CDMP3_01.
    w->eDSK->setText(QString());
    w->eCD->setText(QStringLiteral("/media/cdrom/"));
    w->shutDown();
    EXPECT_TRUE(desktop.errors.empty());
    const std::string ini = readFile(dir / "Melodex.ini");
    // X sits in the very section that is rewritten, so the save has to change single keys rather
    // than replace the section.
    for (const char* kept : {"; mes réglages", "[Autre]", "clef=valeur", "X=garde"})
        EXPECT_NE(ini.find(kept), std::string::npos) << kept;
    start();
    EXPECT_EQ(toBytes(w->eDSK->text()), "");
    EXPECT_EQ(toBytes(w->eCD->text()), "/media/cdrom/");
    EXPECT_EQ(toBytes(w->eDD->text()), "c:\\mp3\\");
}

TEST_F(WindowTest, ShutdownReportsASettingsFileThatCannotBeWritten) {
    dir.mkdir("Melodex.ini"); // a folder where the file should be
    start();
    w->shutDown();
    EXPECT_FALSE(w->isVisible());
    // One box covers both start-up and shutdown: reading settings from a folder is silent, and the
    // failed save reports once, not once per field.
    ASSERT_EQ(desktop.errors.size(), 1u);
    EXPECT_EQ(desktop.errors[0].title, "Melodex");
    EXPECT_EQ(desktop.errors[0].text, "Impossible d'écrire dans " + dir / "Melodex.ini" + ".");
}

TEST_F(WindowTest, LayoutKeepsPanelHeightsAndControlPlacesWhenResized) {
    startShown();
    EXPECT_EQ(w->size(), QSize(507, 362));
    // The list takes the height the two panels leave: 362 - 49 - 82 = 231. After the resize it is
    // 600 - 49 - 82 = 469, with the lower panel starting at 518.
    EXPECT_EQ(w->lb->geometry(), QRect(0, 49, 507, 231));
    w->resize(800, 600);
    EXPECT_EQ(w->Panel1->geometry(), QRect(0, 0, 800, 49));
    EXPECT_EQ(w->Panel2->geometry(), QRect(0, 518, 800, 82));
    EXPECT_EQ(w->lb->geometry(), QRect(0, 49, 800, 469));
    EXPECT_EQ(w->eRech->geometry(), QRect(152, 20, 121, 21));
    EXPECT_EQ(w->GroupBox2->geometry(), QRect(272, 8, 225, 65));
    EXPECT_EQ(w->Button3->geometry(), QRect(176, 32, 41, 22));
    // Every caption fits inside its control.
    for (QPushButton* b : {w->Button1, w->Button2, w->Button3})
        EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 6, b->width())
            << b->objectName().toStdString();
    EXPECT_LE(w->cbAuto->sizeHint().width(), w->cbAuto->width());
    for (QGroupBox* g : {w->GroupBox1, w->GroupBox2})
        EXPECT_LE(g->fontMetrics().horizontalAdvance(g->title()) + 8, g->width());
}

TEST_F(WindowTest, TabCyclesThroughTheControlsFromTheSelector) {
    startShown();
    EXPECT_EQ(QApplication::focusWidget(), w->cbBase);
    // The ten names end with the selector, where the walk began, so the loop proves that Tab wraps
    // round. The step back afterwards must land on the list, which also shows that the list does
    // not hold on to Tab.
    const char* forward[] = {"eRech", "Button2", "cbAuto",  "Button1", "eDSK",
                             "eCD",   "eDD",     "Button3", "lb",      "cbBase"};
    for (const char* name : forward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), name);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), w->lb);
}

TEST_F(WindowTest, EnterAndEscapeStartNothing) {
    dir.write("a.dsk", "a:\\blues.mp3\r\n");
    startShown();
    // With automatic search off, typing alone runs no search. The catalogue has a line containing
    // "blu", so a search started by Return would change the list.
    w->cbAuto->setChecked(false);
    w->eRech->setFocus();
    type("blu");
    ASSERT_EQ(lines(), std::vector<std::string>{"3 caractères minimum"});
    QTest::keyClick(w->eRech, Qt::Key_Return);
    QTest::keyClick(w->eRech, Qt::Key_Escape);
    EXPECT_EQ(lines(), std::vector<std::string>{"3 caractères minimum"});
    EXPECT_TRUE(w->isVisible());
}

TEST_F(WindowTest, ClickOnTheTopPanelRecomputesTheTotalWithoutShowingIt) {
    dir.write("a.dsk", "a:\\1.mp3\r\n");
    startShown();
    // Written after the start, so the total is out of date at 1. Neither the ListeBase call nor
    // the click on the label changes it; the click on the panel itself brings it to 1 + 2 = 3.
    dir.write("b.dsk", "b:\\1.mp3\r\nb:\\2.mp3\r\n");
    w->ListeBase(nullptr);
    QTest::mouseClick(w->Label3, Qt::LeftButton); // a label's click is not the panel's
    EXPECT_EQ(w->totalMp3(), 1);
    QTest::mouseClick(w->Panel1, Qt::LeftButton, {}, QPoint(140, 45));
    EXPECT_EQ(w->totalMp3(), 3);
    // The caption still carries the old total, because the recount updates only the stored number.
    EXPECT_EQ(counter(), "0 sur 1 mp3 au total.");
    QTest::mouseClick(w->Label7, Qt::LeftButton);
    ASSERT_EQ(desktop.openedAddresses.size(), 1u);
    EXPECT_EQ(desktop.openedAddresses[0], toBytes(w->Label7->text()));
}

// Another computer sharing the data folder adds and removes catalogues: the
// next search lists them in the selector, searches the new one, counts it in
// the total and keeps the disc picked.
TEST_F(WindowTest, ASearchSeesTheCataloguesAnotherComputerAddedOrRemoved) {
    dir.write("a.dsk", "a:\\Jazz\\1.mp3\r\n");
    dir.write("b.dsk", "b:\\Jazz\\2.mp3\r\n");
    startShown();
    pick("b");
    dir.write("c.dsk", "c:\\Jazz\\3.mp3\r\nc:\\Rock\\4.mp3\r\n");
    ASSERT_TRUE(removeFile(dir / "a.dsk"));
    // Setting the text is enough to search, as automatic search is on from the start. The match
    // ignores case, and it covers the whole shelf even though b is picked.
    w->eRech->setText(QStringLiteral("jazz"));
    EXPECT_EQ(selector(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(toBytes(w->cbBase->currentText()), "b");
    EXPECT_EQ(lines(), (std::vector<std::string>{"b:\\Jazz\\2.mp3", "c:\\Jazz\\3.mp3"}));
    // Two lines match out of three: one in b and two in c, the removed a no longer counting.
    EXPECT_EQ(counter(), "2 sur 3 mp3 au total.");
    ASSERT_TRUE(removeFile(dir / "b.dsk"));
    w->eRech->setText(QStringLiteral("rock"));
    EXPECT_EQ(selector(), (std::vector<std::string>{"c"}));
    // The picked disc has left the shelf, so nothing is selected; the selection does not slide to
    // the remaining catalogue.
    EXPECT_EQ(w->cbBase->currentIndex(), -1);
    EXPECT_EQ(lines(), (std::vector<std::string>{"c:\\Rock\\4.mp3"}));
}

// The data folder as a link to a folder of a mounted share: the catalogues
// of the share are listed, and a catalogue saved lands there, the link kept.
TEST_F(WindowTest, ADataFolderThatIsALinkToAShareKeepsItsCataloguesThere) {
    dir.write("share/Melodex/a.dsk", "a:\\1.mp3\r\n");
    dir.mkdir("data");
    ASSERT_EQ(::symlink((dir / "share/Melodex").c_str(), (dir / "data/Melodex").c_str()), 0);
    TempDir disc;
    disc.write("Rock/b.mp3", "ID3");
    w = std::make_unique<TfmMain>(desktop, exe(), places()); // no settings beside it
    EXPECT_EQ(selector(), (std::vector<std::string>{"a"}));
    w->eCD->setText(fromBytes(disc.path()));
    w->eDSK->setText(QStringLiteral("B"));
    w->Button1->click();
    EXPECT_EQ(errorTexts(), std::vector<std::string>{});
    // An entry is the catalogue name in place of the disc's root, then the path with backslashes
    // and a CRLF. Reading through the share's own path proves where the file landed.
    EXPECT_EQ(readFile(dir / "share/Melodex/B.dsk"), "B:\\Rock\\b.mp3\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "data/Melodex"));
    // The order ignores case: by bytes, "B" (0x42) would come before "a" (0x61).
    EXPECT_EQ(selector(), (std::vector<std::string>{"a", "B"}));
}

TEST_F(WindowTest, CatalogueModeResortsAndKeepsRowNumbersWithoutOpening) {
    dir.write("Melodex.txt", "c line\r\na line\r\nb line\r\n");
    dir.write("gone.dsk", "g:\\x.mp3\r\n");
    startShown();
    w->lb->selectionModel()->setCurrentIndex(w->lines().index(0),
                                             QItemSelectionModel::ClearAndSelect);
    // Removed only after the start, so the selector still offers the name and picking it reaches
    // the failing open.
    ASSERT_TRUE(QFile::remove(fromBytesPath(dir / "gone.dsk")));
    pick("gone"); // switches catalogue mode on, then fails to open
    EXPECT_TRUE(w->catalogueMode());
    EXPECT_EQ(lines(), (std::vector<std::string>{"a line", "b line", "c line"}));
    // Row 0 held "c line" and now holds "a line": the selection follows the row number, not the
    // text. Moving it this way must not act like a click, hence no question and no opened file
    // below.
    EXPECT_EQ(w->selectedLine(), 0);
    EXPECT_TRUE(desktop.questions.empty());
    EXPECT_TRUE(desktop.openedFiles.empty());
    ASSERT_EQ(errorTexts().size(), 1u);
    EXPECT_EQ(counter(), "0 sur 1 mp3 au total."); // not refreshed
}

TEST_F(WindowTest, CatalogueModeKeepsTheTopRowNumber) {
    std::string notice;
    for (int i = 299; i >= 0; --i)
        notice += "line " + std::to_string(1000 + i) + "\r\n";
    dir.write("Melodex.txt", notice);
    dir.write("gone.dsk", "");
    startShown();
    w->lb->scrollTo(w->lines().index(120), QAbstractItemView::PositionAtTop);
    ASSERT_EQ(w->lb->indexAt(QPoint(0, 0)).row(), 120);
    ASSERT_TRUE(QFile::remove(fromBytesPath(dir / "gone.dsk")));
    pick("gone"); // catalogue mode on, then the open fails
    EXPECT_TRUE(w->catalogueMode());
    EXPECT_EQ(w->lines().line(0), "line 1000");
    EXPECT_EQ(w->lb->indexAt(QPoint(0, 0)).row(), 120);
}

TEST_F(WindowTest, BusyPointerIsOffBeforeTheErrorBox) {
    dir.write("a.dsk", "a:\\1.mp3\r\n");
    start();
    ASSERT_TRUE(QFile::remove(fromBytesPath(dir / "a.dsk")));
    dir.mkdir("a.dsk"); // still listed, and unreadable
    w->Button2->click();
    ASSERT_EQ(desktop.errors.size(), 1u);
    // Shows that the pointer was switched on at some point; without this, the next check would
    // also pass if it had stayed off throughout.
    EXPECT_GT(desktop.busyOns, 0);
    EXPECT_FALSE(desktop.errors[0].busyWhenShown);
    EXPECT_FALSE(desktop.busy());
}

// A long list paints its first screen before the rest of its order is made.
// The busy pointer shows meanwhile only after a search, which shows it; a view
// shows none, and the error box of a failed search, under which the list
// paints, shows with the normal pointer.
TEST_F(WindowTest, TheRestOfAListsOrderShowsTheBusyPointerOnlyAfterASearch) {
    std::string big;
    for (int i = 2000; i-- > 0;)
        big += "a:\\" + std::to_string(10000 + i) + ".mp3\r\n";
    struct Case {
        const char* what;
        std::function<void()> command;
        bool busy; // while the rest of the order is made
        bool failed = false;
    };
    const Case cases[] = {
        {"view", [&] { pick("a"); }, false},
        {"search", [&] { w->eRech->setText(QStringLiteral("mp3")); }, true},
        {"search failing at its second catalogue",
         [&] {
             // The lines of a.dsk are already in the list when b.dsk fails, so there is an order
             // left to finish under the box. This case must stay last: it leaves a folder where
             // the next pass would write b.dsk.
             ASSERT_TRUE(QFile::remove(fromBytesPath(dir / "b.dsk")));
             dir.mkdir("b.dsk");
             w->eRech->setText(QStringLiteral("mp3"));
         },
         false, true},
    };
    // The first screen painted, then what the paint queued.
    const auto paint = [&] {
        // repaint() draws at once, inside the call; the rest of the order is queued by that paint
        // and runs only when events are processed.
        w->lb->viewport()->repaint();
        QCoreApplication::processEvents();
    };
    for (const Case& c : cases) {
        dir.write("a.dsk", big);
        dir.write("b.dsk", "b:\\1.mp3\r\n");
        // Clears the counts and the error hook of the previous pass, whose captured flag no longer
        // exists, before a new window starts.
        desktop = RecordingDesktop();
        startShown();
        bool busyUnderBox = false;
        desktop.whileShowingError = [&] {
            ASSERT_TRUE(w->lines().ordering()) << c.what;
            const int ons = desktop.busyOns;
            paint();
            busyUnderBox = desktop.busyOns > ons || desktop.busy();
        };
        c.command();
        ASSERT_EQ(desktop.errors.size(), c.failed ? 1u : 0u) << c.what;
        // Taken after the command, because a search switches the pointer on itself; only what the
        // paint adds is measured.
        const int ons = desktop.busyOns;
        if (!c.failed) {
            ASSERT_TRUE(w->lines().ordering()) << c.what;
            paint();
        }
        EXPECT_FALSE(w->lines().ordering()) << c.what;
        EXPECT_EQ(desktop.busyOns > ons, c.busy) << c.what;
        EXPECT_FALSE(busyUnderBox) << c.what;
        EXPECT_FALSE(desktop.busy()) << c.what;
        EXPECT_EQ(w->lines().line(0), "a:\\10000.mp3") << c.what;
    }
}

TEST(WarningQuestion, ButtonsDefaultsEscapeAndCloseBox) {
    struct Case {
        Buttons buttons;
        int key; // 0: the close box
        Answer expected;
    };
    // Escape and the close box differ for a yes/no question: Escape means No, while closing gives
    // Cancel, an answer that has no button there.
    const Case cases[] = {
        {Buttons::YesNo, Qt::Key_Return, Answer::Yes},
        {Buttons::YesNo, Qt::Key_Escape, Answer::No},
        {Buttons::YesNo, 0, Answer::Cancel},
        {Buttons::OkCancel, Qt::Key_Return, Answer::Ok},
        {Buttons::OkCancel, Qt::Key_Escape, Answer::Cancel},
        {Buttons::OkCancel, 0, Answer::Cancel},
    };
    for (const Case& c : cases) {
        WarningQuestion box(QStringLiteral("Attention \"a&b\" existe déjà."), c.buttons);
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Avertissement"));
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        // A key needs a widget to receive it: the focused one if there is one, otherwise the box
        // itself.
        if (c.key)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                        : static_cast<QWidget*>(&box),
                            Qt::Key(c.key));
        else
            box.close();
        EXPECT_FALSE(box.isVisible());
        EXPECT_EQ(box.answer(), c.expected) << int(c.buttons) << " " << c.key;
    }
    WarningQuestion yesNo(QStringLiteral("x"), Buttons::YesNo);
    // button() gives null for an answer the box does not offer, so both pointers are checked
    // before they are used below.
    ASSERT_TRUE(yesNo.button(Answer::Yes) && yesNo.button(Answer::No));
    EXPECT_FALSE(yesNo.button(Answer::Ok));
    EXPECT_EQ(yesNo.button(Answer::Yes)->text(), QStringLiteral("&Oui"));
    EXPECT_EQ(yesNo.button(Answer::No)->text(), QStringLiteral("&Non"));
    // "Oui" and "Non" need not have the same text width, so equal buttons mean the box sizes them
    // together.
    EXPECT_EQ(yesNo.button(Answer::Yes)->width(), yesNo.button(Answer::No)->width());
    EXPECT_TRUE(yesNo.button(Answer::Yes)->isDefault());
    WarningQuestion okCancel(QStringLiteral("x"), Buttons::OkCancel);
    EXPECT_EQ(okCancel.button(Answer::Ok)->text(), QStringLiteral("OK"));
    EXPECT_EQ(okCancel.button(Answer::Cancel)->text(), QStringLiteral("Annuler"));
}

} // namespace
} // namespace melodex::test
