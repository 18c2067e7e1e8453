// Long work in sight and in hand: "Ajouter" and "MAJ" tell their progress to the
// desktop, "Annuler" at any step leaves everything as it was, and the progress
// window itself: shown late, in French, modal, cancelled by its button or Escape.
#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <chrono>
#include <optional>
#include <sys/stat.h>

#include "platform/qt/progress_qt.h"
#include "scan/scanner.h"
#include "tests/failinglisting.h"
#include "tests/windowfixture.h"

namespace melodex::test {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// The modification time in nanoseconds, or -1.
long long mtime(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return -1;
    return st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

class ProgressTest : public WindowTest {
  protected:
    TempDir disc;
    void makeDisc() {
        disc.write("Rock/a.mp3", "ID3");
        disc.write("Rock/b.mp3", "ID3");
        disc.write("Rock/Live/c.mp3", "ID3");
        disc.write("Jazz/d.mp3", "ID3");
        disc.write("e.mp3", "ID3");
    }
};

TEST_F(ProgressTest, AjouterAndMajTellEachFolderUnderTheApplicationTitle) {
    makeDisc();
    start();
    w->eCD->setText(fromBytes(disc.path()));
    w->eDD->setText(fromBytes(disc.path()));
    for (QPushButton* b : {w->Button1, w->Button3}) {
        SCOPED_TRACE(toBytes(b->text()));
        desktop.steps.clear();
        desktop.progressTitles.clear();
        b->click();
        EXPECT_EQ(desktop.progressTitles, Lines{"Melodex"});
        EXPECT_FALSE(desktop.progressOpen);
        // The root, then each folder entered, as the system names them, with what
        // was found before it; then each of the five songs as its tags are read.
        ASSERT_EQ(desktop.steps.size(), 9u);
        EXPECT_EQ(desktop.steps[0].folder, disc.path());
        EXPECT_EQ(desktop.steps[0].found, 0u);
        Lines folders;
        for (std::size_t i = 0; i < 4; ++i)
            folders.push_back(desktop.steps[i].folder);
        std::sort(folders.begin() + 1, folders.end());
        EXPECT_EQ(folders,
                  (Lines{disc.path(), disc / "Jazz/", disc / "Rock/", disc / "Rock/Live/"}));
        for (std::size_t i = 1; i < 4; ++i)
            EXPECT_LE(desktop.steps[i - 1].found, desktop.steps[i].found);
        for (std::size_t i = 4; i < 9; ++i) {
            EXPECT_EQ(desktop.steps[i].folder, "");
            EXPECT_EQ(desktop.steps[i].done, i - 3);
            EXPECT_EQ(desktop.steps[i].total, 5u);
        }
        EXPECT_TRUE(errorTexts().empty());
    }
    const std::string written = readFile(dir / "CDMP3_01.dsk");
    EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 5);
    EXPECT_EQ(selector(), (Lines{"CDMP3_01", "Disque Dur"}));
}

TEST_F(ProgressTest, AnnulerAtAnyStepLeavesTheCataloguesAndTheWindowAsTheyWere) {
    struct Case {
        const char* name;
        bool maj;
        const char* disc;
        std::vector<Answer> answers;
    };
    const Case cases[] = {
        {"Ajouter over an existing catalogue", false, "CD1", {Answer::Yes}},
        {"Ajouter under a new name", false, "CD9", {}},
        {"MAJ", true, "", {}},
    };
    makeDisc();
    dir.write("CD1.dsk", "CD1:\\old.mp3\r\n");
    dir.write("Disque Dur.dsk", "Disque Dur:\\old.mp3\r\n");
    start();
    w->eCD->setText(fromBytes(disc.path()));
    w->eDD->setText(fromBytes(disc.path()));
    pick("CD1");
    const Lines shown = lines();
    const std::string count = counter();
    const int picked = w->cbBase->currentIndex();
    const std::string folder = listFolder(dir.path());
    const long long cd1Time = mtime(dir / "CD1.dsk");
    const long long hdTime = mtime(dir / "Disque Dur.dsk");
    for (const Case& c : cases) {
        // The disc gives four steps: the root and its three folders.
        for (std::size_t n = 1; n <= 4; ++n) {
            SCOPED_TRACE(std::string(c.name) + ", Annuler at step " + std::to_string(n));
            desktop.steps.clear();
            desktop.cancelAtStep = n;
            desktop.answers.assign(c.answers.begin(), c.answers.end());
            w->eDSK->setText(QString::fromUtf8(c.disc));
            (c.maj ? w->Button3 : w->Button1)->click();
            // It stopped where it was cancelled, and wrote nothing.
            EXPECT_EQ(desktop.steps.size(), n);
            EXPECT_FALSE(desktop.progressOpen);
            EXPECT_EQ(listFolder(dir.path()), folder);
            EXPECT_EQ(readFile(dir / "CD1.dsk"), "CD1:\\old.mp3\r\n");
            EXPECT_EQ(readFile(dir / "Disque Dur.dsk"), "Disque Dur:\\old.mp3\r\n");
            EXPECT_EQ(mtime(dir / "CD1.dsk"), cd1Time);
            EXPECT_EQ(mtime(dir / "Disque Dur.dsk"), hdTime);
            // No error box: it was the user's choice. The window is as before,
            // the selector not even listed again.
            EXPECT_TRUE(errorTexts().empty());
            EXPECT_FALSE(desktop.busy());
            EXPECT_EQ(selector(), (Lines{"CD1", "Disque Dur"}));
            EXPECT_EQ(w->cbBase->currentIndex(), picked);
            EXPECT_EQ(lines(), shown);
            EXPECT_EQ(counter(), count);
        }
    }
    // Not cancelled, the same command writes.
    desktop.cancelAtStep = 0;
    w->Button3->click();
    EXPECT_NE(readFile(dir / "Disque Dur.dsk"), "Disque Dur:\\old.mp3\r\n");
}

// The real progress window, on the window of the program.
class ProgressWindowTest : public ProgressTest {
  protected:
    static ProgressWindow* shownDialog() {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<ProgressWindow*>(top); p && p->isVisible()) return p;
        return nullptr;
    }
};

TEST_F(ProgressWindowTest, SaysWhatIsReadInFrenchAndAnnulerOrEscapeStopsTheWork) {
    startShown();
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Annuler");
        {
            QtProgress p(w.get(), QStringLiteral("Melodex"), 0ms, 0ms);
            const std::string longFolder =
                "D:\\Début du chemin\\" + std::string(300, 'x') + "\\Fin du chemin\\";
            p.listing(longFolder, 2);
            ProgressWindow* shown = p.window();
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shownDialog(), shown);
            EXPECT_EQ(shown->windowTitle(), QStringLiteral("Melodex"));
            EXPECT_EQ(shown->parentWidget(), w.get());
            EXPECT_EQ(shown->windowModality(), Qt::WindowModal);
            // Cut in the middle: its start and its end both show.
            const QString what = shown->what()->text();
            EXPECT_TRUE(what.startsWith(QStringLiteral("Lecture de D:\\Début du chemin")))
                << what.toStdString();
            EXPECT_TRUE(what.endsWith(QStringLiteral("Fin du chemin\\"))) << what.toStdString();
            EXPECT_TRUE(what.contains(QChar(0x2026))) << what.toStdString();
            EXPECT_LE(shown->what()->fontMetrics().horizontalAdvance(what), shown->what()->width());
            EXPECT_EQ(shown->count()->text(), QStringLiteral("2 MP3 trouvés"));
            p.listing("D:\\Rock\\", 1);
            EXPECT_EQ(shown->what()->text(), QStringLiteral("Lecture de D:\\Rock\\"));
            EXPECT_EQ(shown->count()->text(), QStringLiteral("1 MP3 trouvé"));
            p.reading(3, 10);
            EXPECT_EQ(shown->count()->text(), QStringLiteral("3 sur 10"));
            EXPECT_EQ(shown->bar()->maximum(), 10);
            EXPECT_EQ(shown->bar()->value(), 3);
            EXPECT_FALSE(p.cancelled());

            if (escape)
                QTest::keyClick(shown, Qt::Key_Escape);
            else
                QTest::mouseClick(shown->cancelButton(), Qt::LeftButton);
            EXPECT_TRUE(p.cancelled());
            EXPECT_TRUE(p.cancelled()); // it stays so
            // The window stays up, saying so, until the work has gone.
            EXPECT_TRUE(shown->isVisible());
            EXPECT_FALSE(shown->cancelButton()->isEnabled());
        }
        EXPECT_EQ(shownDialog(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// What the scan passed over shows under the count once there is any, and stays
// to the end of the work.
TEST_F(ProgressWindowTest, SaysHowManyFoldersAndNamesWerePassedOver) {
    makeDisc();
    disc.write("back\\slash.mp3", "ID3");
    disc.write("X:\\evil.mp3", "ID3");
    startShown();
    {
        QtProgress p(w.get(), QStringLiteral("Melodex"), 0ms, 0ms);
        p.listing("D:\\", 0);
        ProgressWindow* shown = p.window();
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->passed()->isHidden());
        const std::pair<std::pair<std::size_t, std::size_t>, const char*> texts[] = {
            {{1, 0}, "1 dossier sans accès passé"},
            {{0, 1}, "1 nom impossible passé"},
            {{0, 3}, "3 noms impossibles passés"},
            {{2, 1}, "2 dossiers sans accès et 1 nom impossible passés"},
            {{1, 1}, "1 dossier sans accès et 1 nom impossible passés"},
            {{1200, 0}, "1\u202f200 dossiers sans accès passés"},
        };
        for (const auto& [counts, text] : texts) {
            p.passedOver(counts.first, counts.second);
            EXPECT_EQ(shown->passed()->text().toStdString(), text);
            EXPECT_TRUE(shown->passed()->isVisible());
        }
        // Songs that could not be read, on the same line.
        p.unreadable(1);
        EXPECT_EQ(shown->passed()->text().toStdString(),
                  "1\u202f200 dossiers sans accès passés, 1 fichier illisible");
        p.passedOver(0, 0);
        p.unreadable(3);
        EXPECT_EQ(shown->passed()->text().toStdString(), "3 fichiers illisibles");
    }
    // From a scan: a folder refused and two names no entry can hold, still told
    // while the tags are read.
    test::FailingMedium medium;
    medium.fail(disc / "Jazz", test::FailingMedium::Fault{EACCES, 0, 0});
    QtProgress p(w.get(), QStringLiteral("Melodex"), 0ms, 0ms);
    StringList l;
    ASSERT_TRUE(ListeFichiers(l, disc.path(), ".mp3", true, p));
    p.reading(1, 4);
    ASSERT_NE(p.window(), nullptr);
    EXPECT_EQ(p.window()->passed()->text(),
              QStringLiteral("1 dossier sans accès et 2 noms impossibles passés"));
    EXPECT_EQ(l.count(), 4);
}

TEST_F(ProgressWindowTest, NothingShowsBeforeTheWorkHasLastedAndTheWindowTakesNoInputMeanwhile) {
    makeDisc();
    startShown();
    {
        QtProgress late(w.get(), QStringLiteral("Melodex"), 1h);
        late.listing("D:\\", 0);
        late.reading(1, 2);
        EXPECT_FALSE(late.cancelled());
        EXPECT_EQ(late.window(), nullptr);
        EXPECT_EQ(shownDialog(), nullptr);
    }
    // While the window shows, a click on "MAJ" starts nothing; once it has gone,
    // the same click runs "MAJ". The click comes through the window system, as a
    // real one does: Qt drops input to a window that a modal one blocks.
    w->eDD->setText(fromBytes(disc.path()));
    const QPoint onMaj = w->Button3->mapTo(w.get(), w->Button3->rect().center());
    std::optional<QtProgress> p(std::in_place, w.get(), QStringLiteral("Melodex"), 0ms, 0ms);
    p->listing("D:\\", 0);
    ASSERT_NE(p->window(), nullptr);
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, onMaj);
    QApplication::processEvents();
    EXPECT_TRUE(desktop.progressTitles.empty());
    EXPECT_FALSE(pathExists(dir / "Disque Dur.dsk"));
    p.reset();
    QTest::mouseClick(w->windowHandle(), Qt::LeftButton, {}, onMaj);
    QApplication::processEvents();
    EXPECT_EQ(desktop.progressTitles, Lines{"Melodex"});
    EXPECT_TRUE(pathExists(dir / "Disque Dur.dsk"));
}

} // namespace
} // namespace melodex::test
