// The disc that arrives: while the insert-disc warning shows, the medium is
// watched, and the warning closes by itself the moment the file or the root
// folder is there; OK and Annuler behave as before.
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <cstdlib>
#include <optional>
#include <string>

#include <unistd.h>

#include "platform/files.h"
#include "platform/qt/desktop_qt.h"
#include "platform/qt/mediumwatch.h"
#include "tests/windowfixture.h"

namespace melodex::test {
namespace {

using Lines = std::vector<std::string>;

std::string mountLine(const std::string& point) {
    return "36 25 11:0 / " + point + " ro,nosuid shared:1 - iso9660 /dev/sr0 ro\n";
}

// The fake mount table of the window's user gains the disc while the warning shows.
class ArrivingDiscTest : public WindowTest {
  protected:
    TempDir cd;
    void insertDisc() { dir.write("mountinfo", mountLine(cd.path())); }
    void ejectDisc() { dir.write("mountinfo", ""); }
};

TEST_F(ArrivingDiscTest, TheWarningClosesByItselfWhenTheMountTableGainsTheDisc) {
    cd.write("Rock/song.mp3", "ID3");
    dir.write("CD1.dsk", "CD1:\\Rock\\song.mp3\r\n");
    ejectDisc();
    start();
    pick("CD1");
    // Annuler would be the answer: the disc came first.
    desktop.answers = {Answer::Cancel};
    desktop.whileAsking = [&] { insertDisc(); };
    clickLine(0);
    ASSERT_EQ(desktop.questions.size(), 1u);
    EXPECT_TRUE(desktop.questions[0].watched);
    EXPECT_TRUE(desktop.questions[0].closedByItself);
    EXPECT_EQ(desktop.openedFiles, Lines{cd / "Rock/song.mp3"});
    EXPECT_EQ(desktop.answers.size(), 1u);

    // Not there while it shows: it waits for an answer, and nothing opens.
    ejectDisc();
    desktop.whileAsking = nullptr;
    w->lb->clearSelection();
    clickLine(0);
    ASSERT_EQ(desktop.questions.size(), 2u);
    EXPECT_FALSE(desktop.questions[1].closedByItself);
    EXPECT_EQ(desktop.openedFiles.size(), 1u);

    // "Ajouter" on a drive with no disc: the disc comes and is catalogued.
    cd.write("Jazz/new.mp3", "ID3");
    desktop.answers = {Answer::Yes};
    desktop.whileAsking = [&] {
        if (desktop.questions.size() == 4) insertDisc();
    };
    w->eDSK->setText(QStringLiteral("CD1"));
    w->Button1->click();
    ASSERT_EQ(desktop.questions.size(), 4u);
    EXPECT_TRUE(desktop.questions[3].closedByItself);
    EXPECT_EQ(desktop.questions[3].text, "Inserez le disque \"CD1\" dans le lecteur \"D:\\\"");
    const std::string written = readFile(dir / "CD1.dsk");
    EXPECT_NE(written.find("CD1:\\Jazz\\new.mp3\r\n"), std::string::npos) << written;
    EXPECT_TRUE(errorTexts().empty());
}

// Presses a button of the warning that shows after ms, unless it has gone first:
// a watch that never fires ends in a failed test, not a hung one.
class PressLater {
  public:
    PressLater(int ms, Answer a) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [a] {
            if (auto* box = qobject_cast<WarningQuestion*>(QApplication::activeModalWidget()))
                box->button(a)->click();
        });
        timer_.start(ms);
    }

  private:
    QTimer timer_;
};

// The desktop's own warning, watching for real.
TEST(WarningUntil, ClosesByItselfAsOkWhenThePathComesAndOtherwiseAnswersAsPressed) {
    TempDir t;
    const std::string song = t / "song.mp3";
    QtDesktop desktop;
    auto arrived = [&] { return fileExists(song); };
    {
        PressLater safetyNet(10000, Answer::Cancel);
        QTimer::singleShot(100, [&] { t.write("song.mp3", "ID3"); });
        EXPECT_EQ(desktop.askUntil("Inserez le disque", Buttons::OkCancel, arrived), Answer::Ok);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    // Pressed before anything comes, it answers what was pressed.
    ASSERT_EQ(::unlink(song.c_str()), 0);
    for (Answer a : {Answer::Cancel, Answer::Ok}) {
        PressLater press(100, a);
        EXPECT_EQ(desktop.askUntil("Inserez le disque", Buttons::OkCancel, arrived), a);
    }
}

// A quit request does not wait for someone to answer: the questions that
// show are withdrawn, each answering Cancel, also a Yes/No one.
TEST(WarningUntil, WithdrawnQuestionsAnswerCancel) {
    QtDesktop desktop;
    const auto never = [] { return false; };
    for (const Buttons b : {Buttons::OkCancel, Buttons::YesNo}) {
        // Should the question stay, its first button ends the wait (and the test fails).
        PressLater safetyNet(10000, b == Buttons::YesNo ? Answer::Yes : Answer::Ok);
        QTimer::singleShot(100, [&] { desktop.withdrawQuestions(); });
        EXPECT_EQ(desktop.askUntil("Inserez le disque", b, never), Answer::Cancel);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        QTimer::singleShot(100, [&] { desktop.withdrawQuestions(); });
        EXPECT_EQ(desktop.ask("Voulez-vous ?", b), Answer::Cancel);
    }
    desktop.withdrawQuestions(); // none showing: nothing to do
}

// The desktop's text question: titled as its warnings, the prompt and the
// initial text shown, the text typed given back as bytes; "Annuler", and a
// quit request while it shows, give none.
TEST(TextQuestion, GivesTheTypedTextOrNone) {
    QtDesktop desktop;
    const auto shown = [] {
        return qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
    };
    // Should a dialog stay, this ends the wait (and the test fails).
    QTimer safetyNet;
    safetyNet.setInterval(10000);
    QObject::connect(&safetyNet, &QTimer::timeout, [&] {
        if (QInputDialog* box = shown()) box->reject();
    });
    safetyNet.start();
    QString title, label, initial;
    QTimer::singleShot(100, [&] {
        QInputDialog* box = shown();
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        label = box->labelText();
        initial = box->textValue();
        box->setTextValue(QString::fromUtf8("Disque \u00E9t\u00E9"));
        box->accept();
    });
    EXPECT_EQ(desktop.askText("Nouveau nom du disque :", "CD\xC3\xA9"),
              std::optional<std::string>("Disque \xC3\xA9t\xC3\xA9"));
    EXPECT_EQ(title, QStringLiteral("Avertissement"));
    EXPECT_EQ(label, QStringLiteral("Nouveau nom du disque :"));
    EXPECT_EQ(initial, QString::fromUtf8("CD\u00E9"));
    QTimer::singleShot(100, [&] {
        if (QInputDialog* box = shown()) box->reject();
    });
    EXPECT_EQ(desktop.askText("Nouveau nom du disque :", "CD1"), std::nullopt);
    QTimer::singleShot(100, [&] { desktop.withdrawQuestions(); });
    EXPECT_EQ(desktop.askText("Nouveau nom du disque :", "CD1"), std::nullopt);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A real medium: an ext4 image mounted through a loop device, as root.
class LoopDisc {
  public:
    explicit LoopDisc(const TempDir& t) : image_(t / "disc.img"), point_(t / "mnt") {}
    ~LoopDisc() {
        if (mounted_) run("umount '" + point_ + "'");
    }
    // Makes the image from the folder src; empty, or why it cannot be done here.
    std::string make(const std::string& src) {
        if (::geteuid() != 0) return "mounting needs root";
        if (!run("truncate -s 8M '" + image_ + "' && mkfs.ext4 -q -d '" + src + "' '" + image_ +
                 "' 2>/dev/null"))
            return "mkfs.ext4 -d is not available";
        ::mkdir(point_.c_str(), 0755);
        if (!mount()) return "mount -o loop does not work here";
        unmount();
        return {};
    }
    bool mount() { return mounted_ = run("mount -o loop,ro '" + image_ + "' '" + point_ + "'"); }
    void unmount() {
        if (mounted_) run("umount '" + point_ + "'");
        mounted_ = false;
    }
    const std::string& point() const { return point_; }

  private:
    static bool run(const std::string& command) { return std::system(command.c_str()) == 0; }
    std::string image_, point_;
    bool mounted_ = false;
};

TEST(MediumWatch, TheMountTableAloneTellsThatTheDiscHasCome) {
    TempDir t;
    t.write("src/Rock/song.mp3", "ID3");
    LoopDisc disc(t);
    if (const std::string why = disc.make(t / "src"); !why.empty()) GTEST_SKIP() << why;
    const std::string song = disc.point() + "/Rock/song.mp3";
    // No timer: only a change of /proc/self/mountinfo can make it look.
    MediumWatch watch([&] { return fileExists(song); }, "/proc/self/mountinfo", 0);
    ASSERT_TRUE(watch.watchingMounts());
    QSignalSpy arrived(&watch, &MediumWatch::arrived);
    QTest::qWait(50);
    EXPECT_EQ(arrived.count(), 0);
    ASSERT_TRUE(disc.mount());
    EXPECT_TRUE(arrived.wait(5000));
    disc.unmount();
    QTest::qWait(50);
    EXPECT_EQ(arrived.count(), 1); // once only
}

// The whole road with the real desktop and a real mount: the song is asked
// for, the disc is mounted while the warning shows, the warning closes and the
// song is handed on.
class OpenRecorded : public QtDesktop {
  public:
    void openFile(const std::string& path) override { opened.push_back(path); }
    Lines opened;
};

TEST(MediumWatch, TheWarningForASongClosesWhenItsDiscIsMounted) {
    TempDir t;
    t.write("src/Rock/song.mp3", "ID3");
    LoopDisc disc(t);
    if (const std::string why = disc.make(t / "src"); !why.empty()) GTEST_SKIP() << why;
    // The drive D: is the mount point, by the user's mapping.
    t.write("prog/Melodex.ini", "[Lecteurs]\nD=" + disc.point() + "\n");
    t.write("prog/CD1.dsk", "CD1:\\Rock\\song.mp3\r\n");
    OpenRecorded desktop;
    TfmMain w(desktop, t / "prog/Melodex",
              UserPlaces{t / "home/", "", "moi", "/proc/self/mountinfo"});
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const int i = w.cbBase->findText(QStringLiteral("CD1"));
    ASSERT_GE(i, 0);
    w.cbBase->setCurrentIndex(i);
    emit w.cbBase->activated(i);
    QTimer::singleShot(100, [&] { disc.mount(); });
    PressLater safetyNet(10000, Answer::Cancel);
    const QRect r = w.lb->visualRect(w.lines().index(0));
    QTest::mouseClick(w.lb->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(desktop.opened, Lines{disc.point() + "/Rock/song.mp3"});
    w.close();
}

} // namespace
} // namespace melodex::test
