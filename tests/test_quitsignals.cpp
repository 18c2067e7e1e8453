// SIGTERM, SIGHUP and SIGINT close the window by its close box's path: the
// settings are written and the program ends normally. A signal during a command
// takes effect when the command has ended; a second one while closing ends the
// program at once.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/application.h"
#include "platform/profile.h"
#include "platform/qt/quitsignals.h"
#include "tests/windowfixture.h"

namespace melodex::test {

namespace {

class QuitSignalTest : public WindowTest {
  protected:
    // Wired as the program wires it.
    void listen() {
        quit = std::make_unique<QuitSignals>([this] { return w->commandRunning(); });
        closeOnQuitSignals(*quit, *w);
    }
    std::unique_ptr<QuitSignals> quit;
};

// Counts the close events a widget gets: the close box sends one too.
class CloseEvents : public QObject {
  public:
    explicit CloseEvents(QWidget* watched) { watched->installEventFilter(this); }
    int count = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Close;
        return false;
    }
};

// Whether the process has a handler of its own for sig, from /proc.
bool catches(pid_t pid, int sig) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("SigCgt:", 0) != 0) continue;
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return (mask >> (sig - 1)) & 1;
    }
    return false;
}

// The program built with these tests, copied into dir so that its settings
// file is dir's Melodex.ini, started on the offscreen platform; returns once its
// handlers are in place.
pid_t startProgram(const TempDir& dir) {
    namespace fs = std::filesystem;
    fs::copy_file(MELODEX_EXE, dir / "Melodex", fs::copy_options::overwrite_existing);
    const std::string exe = dir / "Melodex";
    const std::string home = dir.path();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // Without a settings file beside it the program would use the user's data
        // folder: keep it in dir too.
        setenv("HOME", home.c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    for (int waited = 0; pid > 0 && !catches(pid, SIGTERM) && waited < 20000; waited += 5) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return -1;
        usleep(5000);
    }
    return pid;
}

std::string statusText(int status) {
    if (status == -1) return "still running";
    if (WIFSIGNALED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
    return "exited " + std::to_string(WEXITSTATUS(status));
}

} // namespace

TEST_F(QuitSignalTest, EachSignalClosesTheWindowAndTheSettingsKeepWhatWasTyped) {
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        startShown();
        listen();
        CloseEvents closes(w.get());
        w->eDSK->clear();
        QTest::keyClicks(w->eDSK, QStringLiteral("Disque_") + QString::number(sig));
        ASSERT_EQ(raise(sig), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, 5000));
        EXPECT_EQ(closes.count, 1);
        w->shutDown(); // what the program does when its event loop ends
        EXPECT_EQ(readProfileString(dir / "Melodex.ini", "MP3", "DSK", "?"),
                  "Disque_" + std::to_string(sig));
        EXPECT_TRUE(desktop.errors.empty());
        quit.reset();
        w.reset();
    }
}

TEST_F(QuitSignalTest, SignalDuringACommandClosesWhenTheCommandHasEnded) {
    dir.write("CDMP3_01.dsk", "CDMP3_01:\\a.mp3\r\n");
    startShown();
    listen();
    bool openWhileAsked = false;
    desktop.whileAsking = [&] {
        raise(SIGTERM);
        QTest::qWait(200); // events go on while the question is open
        openWhileAsked = w->isVisible();
    };
    w->Button1->click(); // asks whether to replace the catalogue; the answer is Cancel
    ASSERT_EQ(desktop.questions.size(), 1u);
    EXPECT_TRUE(openWhileAsked);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, 5000));
}

// A logout during a long scan need not wait for it: the signal stops the scan
// at its next step, nothing is written, and the window closes the normal way.
// A signal while the disc is asked for stops the scan before it begins.
TEST_F(QuitSignalTest, SignalDuringAScanStopsItWritingNothingThenCloses) {
    TempDir disc;
    for (const char* name : {"a/1.mp3", "b/2.mp3", "c/3.mp3"})
        disc.write(name, "ID3");
    dir.write("CD1.dsk", "CD1:\\old.mp3\r\n");
    // The events the progress window lets run between steps.
    auto signalNow = [] {
        raise(SIGTERM);
        QTest::qWait(100);
    };
    for (const bool whileAsked : {false, true}) {
        SCOPED_TRACE(whileAsked ? "while the disc is asked for" : "during the scan");
        startShown();
        listen();
        const std::string root = whileAsked ? disc / "later/" : disc.path();
        w->eCD->setText(fromBytes(root));
        w->eDSK->setText(QStringLiteral("CD1"));
        desktop.questions.clear();
        desktop.steps.clear();
        desktop.answers = {Answer::Yes};
        desktop.whileAsking = [&] {
            if (desktop.questions.size() < 2) return;
            signalNow();
            disc.write("later/x.mp3", "ID3"); // the disc comes
        };
        desktop.afterStep = [&] {
            if (!whileAsked && desktop.steps.size() == 2) signalNow();
        };
        w->Button1->click();
        if (whileAsked) {
            ASSERT_EQ(desktop.questions.size(), 2u);
            EXPECT_TRUE(desktop.questions[1].closedByItself);
        }
        EXPECT_EQ(desktop.steps.size(), whileAsked ? 1u : 2u);
        EXPECT_EQ(readFile(dir / "CD1.dsk"), "CD1:\\old.mp3\r\n");
        EXPECT_TRUE(desktop.errors.empty());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isVisible(); }, 5000));
        w->shutDown();
        EXPECT_EQ(readProfileString(dir / "Melodex.ini", "MP3", "CD", "?"), root);
        quit.reset();
        w.reset();
    }
}

// The program itself: SIGTERM once it is up closes it and it writes its settings.
TEST(QuitSignalProgram, SigtermWritesTheSettingsAndEndsWithCodeZero) {
    TempDir dir;
    dir.write("Melodex.ini", "[MP3]\r\nDSK=Étiquette\r\n");
    const pid_t pid = startProgram(dir);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int status = waitUpTo(pid, 20000);
    if (status == -1) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
    EXPECT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << statusText(status);
    // The fields held the file's value and the defaults: all three written back.
    const std::string ini = dir / "Melodex.ini";
    EXPECT_EQ(readProfileString(ini, "MP3", "DSK", "?"), "Étiquette");
    EXPECT_EQ(readProfileString(ini, "MP3", "CD", "?"), "D:\\");
    EXPECT_EQ(readProfileString(ini, "MP3", "DD", "?"), "c:\\mp3\\");
}

// A settings file that cannot be written holds the closing program in its error
// box; a second signal then ends it at once.
TEST(QuitSignalProgram, SecondSignalWhileClosingEndsTheProgramAtOnce) {
    TempDir dir;
    dir.write("Melodex.ini", "[MP3]\r\nDSK=garde\r\n");
    ASSERT_EQ(chmod((dir / "Melodex.ini").c_str(), 0444), 0);
    const pid_t pid = startProgram(dir);
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int status = waitUpTo(pid, 1000);
    EXPECT_EQ(status, -1) << "the error box should hold it: " << statusText(status);
    if (status == -1) {
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        status = waitUpTo(pid, 10000);
        if (status == -1) kill(pid, SIGKILL), waitpid(pid, nullptr, 0);
        EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM)
            << statusText(status);
    }
    EXPECT_EQ(readFile(dir / "Melodex.ini"), "[MP3]\r\nDSK=garde\r\n");
}

} // namespace melodex::test
