// The window at home on Linux: the Windows defaults "D:\" and "c:\mp3\" find
// the mounted disc and the home folder, the data folder, catalogues in any
// letter case of their extension, and copying a line.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include "tests/windowfixture.h"

namespace melodex::test {
namespace {

using Lines = std::vector<std::string>;

std::string mountLine(const std::string& point, const std::string& type,
                      const std::string& source) {
    return "36 25 11:0 / " + point + " ro,nosuid shared:1 - " + type + " " + source + " ro\n";
}

class LinuxTest : public WindowTest {
  protected:
    TempDir cd; // the disc, mounted when the mount table says so
    const std::string system = mountLine("/", "ext4", "/dev/sda1");
    void insertDisc() {
        dir.write("mountinfo", system + mountLine(cd.path(), "iso9660", "/dev/sr0"));
    }
    void ejectDisc() { dir.write("mountinfo", system); }
    int row(const std::string& line) {
        for (int i = 0; i < w->lines().count(); ++i)
            if (w->lines().line(i) == line) return i;
        ADD_FAILURE() << "no line " << line;
        return 0;
    }
};

TEST_F(LinuxTest, TheDefaultDriveCataloguesAndOpensTheMountedDisc) {
    cd.write("Rock/song.mp3", "ID3");
    cd.write("a.MP3", "ID3");
    insertDisc();
    startShown();
    ASSERT_EQ(toBytes(w->eCD->text()), "D:\\");
    w->Button1->click();
    ASSERT_EQ(readFile(dir / "CDMP3_01.dsk").size(),
              std::string("CDMP3_01:\\Rock\\song.mp3\r\nCDMP3_01:\\a.MP3\r\n").size());
    pick("CDMP3_01");
    ASSERT_EQ(lines(), (Lines{"CDMP3_01:\\a.MP3", "CDMP3_01:\\Rock\\song.mp3"}));
    clickLine(row("CDMP3_01:\\Rock\\song.mp3"));
    EXPECT_EQ(desktop.openedFiles, Lines{cd / "Rock/song.mp3"});
    EXPECT_TRUE(desktop.questions.empty());

    // Out of the drive: the warning names the drive as typed; the disc put in
    // while it shows is found when it closes.
    ejectDisc();
    desktop.whileAsking = [&] { insertDisc(); };
    clickLine(row("CDMP3_01:\\a.MP3"));
    ASSERT_EQ(desktop.questions.size(), 1u);
    EXPECT_EQ(desktop.questions[0].text, "Inserez le disque \"CDMP3_01\" dans le lecteur \"D:\\\"");
    EXPECT_EQ(desktop.openedFiles, (Lines{cd / "Rock/song.mp3", cd / "a.MP3"}));

    // Still out after the warning: nothing opens, and "Ajouter" writes nothing.
    ejectDisc();
    desktop.whileAsking = nullptr;
    clickLine(row("CDMP3_01:\\Rock\\song.mp3"));
    EXPECT_EQ(desktop.questions.size(), 2u);
    EXPECT_EQ(desktop.openedFiles.size(), 2u);
    const std::string before = readFile(dir / "CDMP3_01.dsk");
    desktop.answers = {Answer::Yes, Answer::Ok};
    w->Button1->click();
    ASSERT_EQ(desktop.questions.size(), 4u);
    EXPECT_EQ(desktop.questions[3].text, "Inserez le disque \"CDMP3_01\" dans le lecteur \"D:\\\"");
    EXPECT_EQ(readFile(dir / "CDMP3_01.dsk"), before);
    EXPECT_TRUE(errorTexts().empty());
}

TEST_F(LinuxTest, TheUsersMappingAndTheHomeFolder) {
    TempDir mapped;
    mapped.write("Jazz/a.mp3", "ID3");
    cd.write("Jazz/a.mp3", "ID3");
    insertDisc();
    dir.write("home/mp3/Blues/b.mp3", "ID3");
    dir.write("Melodex.ini", "[Lecteurs]\nD=" + mapped.path().substr(0, mapped.path().size() - 1) +
                                 "\n[MP3]\nDSK=CD2\n");
    start();
    w->Button1->click();
    w->Button3->click(); // "c:\mp3\" is ~/mp3/
    EXPECT_EQ(readFile(dir / "CD2.dsk"), "CD2:\\Jazz\\a.mp3\r\n");
    EXPECT_EQ(readFile(dir / "Disque Dur.dsk"), "Disque Dur:\\Blues\\b.mp3\r\n");
    w->eRech->setText(QStringLiteral(".mp3"));
    clickLine(row("CD2:\\Jazz\\a.mp3"));
    clickLine(row("Disque Dur:\\Blues\\b.mp3"));
    EXPECT_EQ(desktop.openedFiles, (Lines{mapped / "Jazz/a.mp3", dir / "home/mp3/Blues/b.mp3"}));

    // The program never writes the mapping, and keeps it when it saves.
    w->shutDown();
    const std::string ini = readFile(dir / "Melodex.ini");
    EXPECT_NE(ini.find("[Lecteurs]\nD=" + mapped.path().substr(0, mapped.path().size() - 1)),
              std::string::npos)
        << ini;
}

TEST_F(LinuxTest, WithoutASettingsFileBesideItTheProgramKeepsItsDataInTheDataFolder) {
    dir.write("bin/Melodex", "program");
    dir.write("data/Melodex/a.dsk", "a:\\1.mp3\r\na:\\2.mp3\r\n");
    dir.write("data/Melodex/Melodex.txt", "Bienvenue\r\n");
    dir.write("data/Melodex/Melodex.ini", "[MP3]\nDSK=Jazz\n");
    cd.write("x.mp3", "ID3");
    w = std::make_unique<TfmMain>(desktop, dir / "bin/Melodex", places());
    EXPECT_EQ(w->cheminBases(), dir / "data/Melodex/");
    EXPECT_EQ(toBytes(w->eDSK->text()), "Jazz");
    EXPECT_EQ(counter(), "0 sur 2 mp3 au total.");
    EXPECT_EQ(lines(), Lines{"Bienvenue"});
    w->eCD->setText(fromBytes(cd.path()));
    w->Button1->click();
    w->shutDown();
    EXPECT_EQ(listFolder(dir / "bin"), "Melodex");
    EXPECT_EQ(listFolder(dir / "data/Melodex"), "Jazz.dsk,Melodex.ini,Melodex.txt,a.dsk");

    // A first start makes the data folder; the home folder stands in for a
    // data home that is not set.
    TempDir fresh;
    w = std::make_unique<TfmMain>(desktop, dir / "bin/Melodex",
                                  UserPlaces{fresh / "home", "", "moi", dir / "mountinfo"});
    EXPECT_EQ(w->cheminBases(), fresh / "home/.local/share/Melodex/");
    EXPECT_EQ(listFolder(fresh / "home/.local/share/Melodex"), "");
    w->shutDown();
    EXPECT_EQ(listFolder(fresh / "home/.local/share/Melodex"), "Melodex.ini");
    EXPECT_EQ(listFolder(dir / "bin"), "Melodex");
    EXPECT_TRUE(errorTexts().empty());
}

TEST_F(LinuxTest, ACatalogueWithAnUpperCaseExtensionIsCountedViewedSearchedAndReplaced) {
    dir.write("CD1.DSK", "CD1:\\Rock\\b.mp3\r\nCD1:\\Rock\\a.mp3\r\n");
    dir.write("cd2.Dsk", "cd2:\\z.mp3\r\n");
    dir.write("Melodex.txt", "notice\r\n");
    cd.write("new.mp3", "ID3");
    start();
    EXPECT_TRUE(errorTexts().empty());
    EXPECT_EQ(selector(), (Lines{"CD1", "cd2"}));
    EXPECT_EQ(counter(), "0 sur 3 mp3 au total.");
    EXPECT_EQ(lines(), Lines{"notice"});
    pick("CD1");
    EXPECT_EQ(lines(), (Lines{"CD1:\\Rock\\a.mp3", "CD1:\\Rock\\b.mp3"}));
    w->eRech->setText(QStringLiteral("mp3"));
    EXPECT_EQ(w->lines().count(), 3);

    // Replacing CD1 asks first and replaces CD1.DSK in place.
    w->eDSK->setText(QStringLiteral("CD1"));
    w->eCD->setText(fromBytes(cd.path()));
    desktop.answers = {Answer::Yes};
    w->Button1->click();
    ASSERT_EQ(desktop.questions.size(), 1u);
    EXPECT_EQ(desktop.questions[0].buttons, Buttons::YesNo);
    EXPECT_EQ(readFile(dir / "CD1.DSK"), "CD1:\\new.mp3\r\n");
    w->eDSK->setText(QStringLiteral("CD3"));
    w->Button1->click();
    EXPECT_EQ(listFolder(dir.path()), "CD1.DSK,CD3.dsk,Melodex.ini,Melodex.txt,cd2.Dsk");
    EXPECT_TRUE(errorTexts().empty());
}

TEST_F(LinuxTest, CtrlCAndTheContextMenuCopyTheSelectedLineAsShown) {
    dir.write("c.dsk", "c:\\Chanson d\xE9j\xE0 vue.mp3\r\nc:\\autre.mp3\r\n");
    startShown();
    pick("c");
    QApplication::clipboard()->clear();
    clickLine(1);
    w->lb->setFocus();
    QTest::keyClick(w->lb, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8("c:\\Chanson déjà vue.mp3"));
    EXPECT_EQ(w->selectedLine(), 1); // copying opens nothing more
    EXPECT_EQ(desktop.questions.size(), 1u);

    // The context menu of a line offers "Copier" first, then the whole list's commands.
    QApplication::clipboard()->clear();
    QStringList offered;
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* a : menu->actions()) {
            offered << a->text();
            if (a->text() == QStringLiteral("Copier")) a->trigger();
        }
        menu->close();
    });
    const QPoint at = w->lb->visualRect(w->lines().index(0)).center();
    QTest::mouseClick(w->lb->viewport(), Qt::RightButton, {}, at); // selects, opens nothing
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, w->lb->viewport()->mapToGlobal(at));
    QApplication::sendEvent(w->lb->viewport(), &event);
    EXPECT_EQ(offered, (QStringList{QStringLiteral("Copier"),
                                    QString::fromUtf8("Enregistrer la liste\xE2\x80\xA6"),
                                    QStringLiteral("Doublons")}));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("c:\\autre.mp3"));
    EXPECT_EQ(desktop.questions.size(), 1u);
    EXPECT_TRUE(desktop.openedFiles.empty());
}

} // namespace
} // namespace melodex::test
