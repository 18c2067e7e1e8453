// Faults and hostile input seen from the window: full disks, folders that cannot
// be written, catalogues that vanish, odd disc trees, odd files. Each case checks
// the message shown and that nothing stored is lost, and the window goes on.
#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "catalogue/catalogue.h"
#include "catalogue/search.h"
#include "platform/files.h"
#include "platform/qt/desktop_qt.h"
#include "tests/failing_new.h"
#include "tests/fullfilesystem.h"
#include "tests/windowfixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define MELODEX_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MELODEX_ASAN 1
#endif
#endif
#ifndef MELODEX_ASAN
#define MELODEX_ASAN 0
#endif
#if MELODEX_ASAN
// The sanitizer's own count of the heap (its header does not ship with every
// compiler).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace melodex::test {

// Receives what the desktop would have been asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
  public:
    std::vector<QUrl> urls;
  public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};

namespace {

using Lines = std::vector<std::string>;

Lines sortedCopy(Lines v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The entries of a catalogue as the core reads them.
Lines entriesOf(const std::string& folder, const std::string& disc) {
    StringList l;
    ChargeBase(l, folder, disc);
    return l.items();
}

// What the result list keeps of lines: each cut at 4095 bytes.
Lines cut(Lines v) {
    for (std::string& s : v)
        s.resize(std::min<std::size_t>(s.size(), 4095));
    return v;
}

class FaultTest : public WindowTest {
  protected:
    TempDir disc; // the disc in the drive

    void startIn(const std::string& exePath) {
        w = std::make_unique<TfmMain>(desktop, exePath, places());
    }
    void catalogueDisc(const std::string& name) {
        w->eDSK->setText(fromBytes(name));
        w->eCD->setText(fromBytes(disc.path()));
        w->Button1->click();
    }
};

// ---- Saving -------------------------------------------------------------------

// A catalogue folder with no room left says so, naming the catalogue; a
// save cut short otherwise says the write failed. Either way the previous
// catalogue stays, with no temporary file beside it.
TEST_F(FaultTest, ASaveCutShortDuringAjouterKeepsThePreviousCatalogue) {
    for (int i = 0; i < 100; ++i)
        disc.write("Un dossier assez long/Une chanson au nom assez long " + std::to_string(i) +
                       ".mp3",
                   "ID3");
    dir.write("CD.dsk", "CD:\\ancienne.mp3\r\nCD:\\autre.mp3\r\n");
    const std::string before = readFile(dir / "CD.dsk");
    start();
    const std::string full = "Plus de place sur le disque pour enregistrer " + dir / "CD.dsk" + ".";
    struct Case {
        const char* what;
        std::function<std::string()> make; // in the child: what stood in the way, if any
        std::string error;
        const char* folder; // what the catalogue folder holds afterwards
    };
    const Case cases[] = {
        {"a small file system, full",
         [&] {
             // The window's catalogue folder, the same files on a file system of 1 MiB.
             const std::string why = test::mountSmallFileSystem(dir.path(), 1 << 20, 64);
             if (!why.empty()) return why;
             dir.write("CD.dsk", before);
             dir.write("Melodex.ini", "");
             test::fillUp(dir.path());
             return std::string();
         },
         full, "CD.dsk,Melodex.ini,filler"},
        {"room refused at the flush",
         [] { return test::refuseFlushes(ENOSPC) ? std::string() : "no seccomp filter"; }, full,
         "CD.dsk,Melodex.ini"},
        {"the file-size limit",
         [] {
             rlimit lim{4096, 4096};
             setrlimit(RLIMIT_FSIZE, &lim);
             return std::string();
         },
         "Erreur d'écriture dans le flux.", "CD.dsk,Melodex.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        desktop.answers = {Answer::Yes};
        // In a child, where the limit or the file system ends with it.
        const std::string seen = inChild([&] {
            const std::string why = c.make();
            if (!why.empty()) return "skipped: " + why;
            catalogueDisc("CD");
            std::string out;
            for (const std::string& e : errorTexts())
                out += e + "\n";
            out += desktop.busy() ? "busy\n" : "normal pointer\n";
            out += readFile(dir / "CD.dsk") == before ? "kept\n" : "replaced\n";
            return out + listFolder(dir.path());
        });
        if (seen.rfind("skipped: ", 0) == 0) {
            std::printf("%s: %s\n", c.what, seen.c_str());
            continue;
        }
        EXPECT_EQ(seen, c.error + "\nnormal pointer\nkept\n" + c.folder);
    }
}

TEST_F(FaultTest, AFolderThatCannotBeWrittenChangesNothing) {
    disc.write("a.mp3", "ID3");
    struct Case {
        const char* what;
        std::string exe;
        std::string folder; // the catalogue folder
        std::function<void()> make;
        std::function<void()> checkUnchanged;
    };
    const std::vector<Case> cases = {
        {"the data folder is a file", dir / "bin/Melodex", dir / "data/Melodex/",
         [&] { dir.write("data/Melodex", "not a folder"); },
         [&] { EXPECT_EQ(readFile(dir / "data/Melodex"), "not a folder"); }},
        {"a read-only catalogue", dir / "ro/Melodex", dir / "ro/",
         [&] {
             dir.write("ro/Melodex.ini", "");
             dir.write("ro/CD.dsk", "CD:\\old.mp3\r\n");
             chmod((dir / "ro/CD.dsk").c_str(), 0444);
         },
         [&] {
             EXPECT_EQ(readFile(dir / "ro/CD.dsk"), "CD:\\old.mp3\r\n");
             EXPECT_EQ(listFolder(dir / "ro"), "CD.dsk,Melodex.ini");
         }},
        {"a folder in the catalogue's place", dir / "dir/Melodex", dir / "dir/",
         [&] {
             dir.write("dir/Melodex.ini", "");
             dir.mkdir("dir/CD.dsk");
         },
         [&] {
             EXPECT_EQ(listFolder(dir / "dir"), "CD.dsk,Melodex.ini");
             EXPECT_EQ(listFolder(dir / "dir/CD.dsk"), "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        startIn(c.exe);
        const Lines shelf = selector();
        desktop.errors.clear();
        desktop.answers = {Answer::Yes};
        catalogueDisc("CD");
        EXPECT_EQ(errorTexts(), Lines{"Impossible de créer le fichier " + c.folder + "CD.dsk."});
        EXPECT_FALSE(desktop.busy());
        EXPECT_EQ(selector(), shelf);
        c.checkUnchanged();
    }
}

// ---- Catalogues that change behind the window's back ----------------------------

TEST_F(FaultTest, ACatalogueGoneOrReplacedByAFolderFailsEachCommand) {
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> breaks = {
        {"deleted", [](const std::string& p) { ASSERT_EQ(unlink(p.c_str()), 0); }},
        {"replaced by a folder",
         [](const std::string& p) {
             ASSERT_EQ(unlink(p.c_str()), 0);
             ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
         }},
    };
    const std::vector<std::pair<const char*, std::function<void()>>> commands = {
        {"view", [&] { pick("b"); }},
        {"search", [&] { w->eRech->setText(QStringLiteral("blues")); }},
        {"total", [&] { QTest::mouseClick(w->Panel1, Qt::LeftButton, {}, QPoint(140, 45)); }},
    };
    for (const auto& [how, breakIt] : breaks)
        for (const auto& [what, run] : commands) {
            SCOPED_TRACE(std::string(what) + ", catalogue " + how);
            dir.write("a.dsk", "a:\\blues.mp3\r\na:\\rock.mp3\r\n");
            dir.write("b.dsk", "b:\\blues.mp3\r\n");
            dir.write("c.dsk", "c:\\blues.mp3\r\n");
            desktop.errors.clear();
            start();
            ASSERT_EQ(w->totalMp3(), 4);
            pick("a"); // earlier results
            breakIt(dir / "b.dsk");

            run();
            if (std::string(how) == "deleted" && std::string(what) == "search") {
                // The search lists the shelf again: a catalogue gone is no more on it.
                EXPECT_EQ(errorTexts(), Lines{});
                EXPECT_EQ(lines(), (Lines{"a:\\blues.mp3", "c:\\blues.mp3"}));
                EXPECT_EQ(w->totalMp3(), 3);
                EXPECT_EQ(selector(), (Lines{"a", "c"}));
                w.reset();
                continue;
            }
            EXPECT_EQ(errorTexts(), Lines{"Impossible d'ouvrir le fichier " + dir / "b.dsk."});
            EXPECT_FALSE(desktop.busy());
            EXPECT_EQ(w->totalMp3(), 4);
            // What was listed, or found before the failing catalogue, stays.
            const Lines kept = std::string(what) == "search"
                                   ? Lines{"a:\\blues.mp3"}
                                   : Lines{"a:\\blues.mp3", "a:\\rock.mp3"};
            EXPECT_EQ(lines(), kept);
            EXPECT_EQ(readFile(dir / "a.dsk"), "a:\\blues.mp3\r\na:\\rock.mp3\r\n");
            // The window goes on: another catalogue still shows.
            pick("c");
            EXPECT_EQ(lines(), Lines{"c:\\blues.mp3"});

            w.reset();
            std::filesystem::remove_all(dir / "b.dsk");
        }
}

// ---- Memory running out ---------------------------------------------------------

// A search that fills the list until memory runs out: the line refused, then
// the sort at the end of the list's batch, while that error is on its way out.
TEST_F(FaultTest, MemoryRunningOutDuringASearchKeepsTheLinesFound) {
    // Four catalogues of 12,000 short lines, each read into a buffer smaller
    // than the failing size; the list's lines need more.
    Lines all;
    for (const char disc : {'a', 'b', 'c', 'd'}) {
        std::string text;
        for (int i = 0; i < 12000; ++i) {
            all.push_back(std::string(1, disc) + ":\\" + std::to_string(1000000 + i) + ".mp3");
            text += all.back() + "\r\n";
        }
        dir.write(std::string(1, disc) + ".dsk", text);
    }
    start();
    const std::string seen = inChild([&] {
        // The list's first block of lines is allowed; every later allocation of
        // 256 KiB or more fails: the list's index grows past that at 16,384
        // lines, and the sort of as many lines needs more.
        failAllocationsFrom(256 * 1024, 1);
        w->eRech->setText(QStringLiteral("mp3"));
        const int failed = stopFailingAllocations();
        std::string out;
        for (const std::string& e : errorTexts())
            out += e + "\n";
        out += failed >= 2 ? "the line and the sort failed\n" : "too few failures\n";
        out += counter() + "\n";
        const Lines kept = lines();
        const bool some = kept.size() > 12000 && kept.size() < all.size();
        const Lines first(all.begin(),
                          all.begin() + static_cast<long>(std::min(kept.size(), all.size())));
        out += some && sortedCopy(kept) == sortedCopy(first)
                   ? "the lines found so far are kept\n"
                   : "lines lost: " + std::to_string(kept.size()) + "\n";
        out += desktop.busy() ? "busy\n" : "normal pointer\n";
        // The window goes on: a view sorts its lines again.
        pick("b");
        out += lines() == Lines(all.begin() + 12000, all.begin() + 24000) ? "view sorted"
                                                                          : "view wrong";
        return out;
    });
    EXPECT_EQ(seen, "Impossible d'insérer une ligne.\n"
                    "the line and the sort failed\n"
                    "12000 sur 48000 mp3 au total.\n"
                    "the lines found so far are kept\n"
                    "normal pointer\n"
                    "view sorted");
}

// Bytes the program holds from the heap, as the allocator in use counts them.
std::size_t heapBytes() {
#if MELODEX_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

// The address space this process has mapped, in bytes.
[[maybe_unused]] std::size_t addressSpaceInUse() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmSize:", 0) == 0) return std::stoul(line.substr(7)) << 10;
    return 0;
}

// One catalogue of `lines` short entries, made fast.
void writeBigCatalogue(const TempDir& dir, const std::string& disc, int lines) {
    std::string text;
    text.reserve(static_cast<std::size_t>(lines) * 20);
    for (int i = 0; i < lines; ++i)
        text += disc + ":\\" + std::to_string(10000000 + i) + ".mp3\r\n";
    dir.write(disc + ".dsk", text);
}

// The list's view keeps nothing per line: laying out, painting and scrolling
// a million lines to the end costs what one screen does.
TEST_F(FaultTest, TheListShowsAMillionLinesInTheMemoryOfOneScreen) {
    writeBigCatalogue(dir, "big", 1000000);
    startShown();
    w->eRech->setText(QStringLiteral("mp3"));
    ASSERT_EQ(w->lines().count(), 1000000);
    w->lines().completeOrder();
    const std::size_t before = heapBytes();
    w->lb->viewport()->repaint();
    w->lb->scrollToBottom();
    w->lb->viewport()->repaint();
    w->lb->setFocus();
    QTest::keyClick(w->lb, Qt::Key_End);
    QTest::keyClick(w->lb, Qt::Key_PageUp);
    w->lb->viewport()->repaint();
    const std::size_t after = heapBytes();
    EXPECT_EQ(w->selectedLine(), 1000000 - w->lb->verticalScrollBar()->pageStep());
    EXPECT_EQ(w->lb->indexAt(QPoint(2, 2)).row(), w->lb->verticalScrollBar()->maximum());
    EXPECT_LT(after > before ? after - before : 0, std::size_t(512) << 10)
        << "bytes held after the layout: " << after - before;
}

// Under a real limit of the address space, a search larger than memory stops
// with the message and keeps what it found; the list lays it out and scrolls
// it, and the window goes on. (The child paints nothing: Qt paints with threads
// a forked child does not have.)
TEST_F(FaultTest, ASearchLargerThanTheAddressSpaceStopsWithTheMessage) {
#if MELODEX_ASAN
    GTEST_SKIP() << "the sanitizer's shadow memory takes the address space a limit would set";
#else
    // The room is counted from a process as the program starts, not from one
    // whose heap earlier tests left large: freed memory it keeps mapped would
    // be room beyond the limit. So the test runs in this binary started anew.
    static const char* const kFresh = "MELODEX_FRESH_PROCESS";
    if (!std::getenv(kFresh)) {
        // All made before the fork: the child only starts the binary.
        std::vector<std::string> env{std::string(kFresh) + "=1"};
        for (char** e = environ; *e; ++e)
            env.emplace_back(*e);
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string name = "window_tests", brief = "--gtest_brief=1",
                    filter = "--gtest_filter=FaultTest."
                             "ASearchLargerThanTheAddressSpaceStopsWithTheMessage";
        char* argv[] = {name.data(), filter.data(), brief.data(), nullptr};
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execve("/proc/self/exe", argv, envp.data());
            ::_exit(127);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the test in a process of its own failed (status " << status << ")";
        return;
    }
    writeBigCatalogue(dir, "big", 3200000); // one: searched on the window's thread
    start();
    const std::string seen = inChild([&] {
        // Room to read the catalogue and list some of its 3,200,000 lines, not all.
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = addressSpaceInUse() + (std::size_t(215) << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0) return std::string("no limit");
        w->eRech->setText(QStringLiteral("mp3"));
        std::string out;
        for (const std::string& e : errorTexts())
            out += e + "\n";
        const int kept = w->lines().count();
        out += kept > 100000 && kept < 3200000 ? "some lines kept\n"
                                               : "kept " + std::to_string(kept) + "\n";
        QApplication::processEvents();
        w->lb->doItemsLayout();
        w->lb->scrollToBottom();
        QApplication::processEvents();
        out += w->lb->indexAt(QPoint(2, 2)).row() == w->lb->verticalScrollBar()->maximum() &&
                       w->lb->verticalScrollBar()->maximum() > 100000
                   ? "scrolled to the end"
                   : "not scrolled";
        return out;
    });
    EXPECT_EQ(seen, "Impossible d'insérer une ligne.\n"
                    "some lines kept\n"
                    "scrolled to the end");
#endif
}

// ---- Shutdown -----------------------------------------------------------------

// main's own sequence: show, run until the window closes, save, end with 0.
TEST_F(FaultTest, ASettingsFileThatCannotBeWrittenStillEndsTheRun) {
    const std::string ini = "[MP3]\r\nDSK=gardé\r\nCD=/cdrom/\r\n";
    dir.write("Melodex.ini", ini);
    chmod((dir / "Melodex.ini").c_str(), 0444);
    startShown();
    w->eDSK->setText(QStringLiteral("changed"));
    QTimer::singleShot(0, w.get(), &QWidget::close);
    const int code = QApplication::exec();
    w->shutDown();
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(w->isVisible());
    // One box: the save stopped at the first key.
    EXPECT_EQ(errorTexts(), Lines{"Impossible d'écrire dans " + dir / "Melodex.ini."});
    EXPECT_EQ(readFile(dir / "Melodex.ini"), ini);
}

// ---- Disc trees -----------------------------------------------------------------

TEST_F(FaultTest, AwkwardDiscTreesScanToTheEndAndReadBackAsWritten) {
    const std::string name255 = std::string(251, 'n') + ".mp3";
    std::string deep;
    for (int i = 0; i < 100; ++i)
        deep += "d" + std::to_string(i % 10) + "/";
    disc.write("Rock/a.mp3", "ID3");
    disc.write(name255, "ID3");
    disc.write(deep + "bottom.mp3", "ID3");
    disc.write("caf\xe9.mp3", "ID3");         // Windows-1252, not UTF-8
    disc.write("\xff\xfe/inside.mp3", "ID3"); // a folder name that is no text at all
    disc.write("line\nbreak.mp3", "ID3");     // no catalogue line can hold these
    disc.write("carriage\rreturn.mp3", "ID3");
    disc.write("folder\nname/lost.mp3", "ID3");
    ASSERT_EQ(symlink("..", (disc / "Rock/up").c_str()), 0); // a cycle of folder links
    ASSERT_EQ(symlink("../Rock", (disc / "Rock/again").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (disc / "dead.mp3").c_str()), 0); // a dangling link

    startShown();
    catalogueDisc("CD");
    EXPECT_TRUE(errorTexts().empty());
    std::string deepEntry = "CD:\\" + deep + "bottom.mp3";
    std::replace(deepEntry.begin(), deepEntry.end(), '/', '\\');
    const Lines expected = {"CD:\\Rock\\a.mp3", "CD:\\" + name255,           deepEntry,
                            "CD:\\caf\xe9.mp3", "CD:\\\xff\xfe\\inside.mp3", "CD:\\dead.mp3"};
    const Lines written = entriesOf(dir.path(), "CD");
    EXPECT_EQ(sortedCopy(written), sortedCopy(expected));
    std::string bytes;
    for (const std::string& e : written)
        bytes += e + "\r\n";
    EXPECT_EQ(readFile(dir / "CD.dsk"), bytes);

    // The view shows every entry byte for byte, and the odd names open.
    pick("CD");
    EXPECT_EQ(sortedCopy(lines()), sortedCopy(expected));
    w->eCD->setText(fromBytes(disc.path()));
    for (int i = 0; i < w->lines().count(); ++i)
        if (w->lines().line(i) == "CD:\\caf\xe9.mp3") clickLine(i);
    EXPECT_EQ(desktop.openedFiles, Lines{disc / "caf\xe9.mp3"});
}

// ---- Odd files ----------------------------------------------------------------

TEST_F(FaultTest, OddCataloguesShowWhatTheReadingRulesGive) {
    std::string huge(10 * 1024 * 1024, 'h');
    huge.replace(huge.size() - 6, 6, "needle");
    std::mt19937 random(6);
    std::string binary(64 * 1024, '\0');
    for (char& c : binary)
        c = static_cast<char>(1 + random() % 255);
    binary[40000] = '\0';
    const std::vector<std::pair<std::string, std::string>> files = {
        {"long", "CD:\\court.mp3\r\n" + huge + "\r\n"},
        {"nul", "a:\\1.mp3\r\na:\\2.mp3" + std::string(1, '\0') + "a:\\cach\xe9.mp3\r\n"},
        {"cr", "a:\\1.mp3\ra:\\2.mp3\r\ra:\\3.mp3"},
        {"binary", binary},
    };
    std::size_t total = 0;
    for (const auto& [name, bytes] : files)
        dir.write(name + ".dsk", bytes);
    for (const auto& [name, bytes] : files)
        total += entriesOf(dir.path(), name).size();
    start();
    EXPECT_TRUE(errorTexts().empty());
    EXPECT_EQ(w->totalMp3(), static_cast<std::int32_t>(total));

    EXPECT_EQ(entriesOf(dir.path(), "nul"), (Lines{"a:\\1.mp3", "a:\\2.mp3"}));
    EXPECT_EQ(entriesOf(dir.path(), "cr"), (Lines{"a:\\1.mp3", "a:\\2.mp3", "", "a:\\3.mp3"}));
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        pick(name);
        EXPECT_EQ(sortedCopy(lines()), sortedCopy(cut(entriesOf(dir.path(), name))));
        EXPECT_EQ(counter(), std::to_string(w->lines().count()) + " sur " + std::to_string(total) +
                                 " mp3 au total.");
        // Every line can be drawn.
        for (int i = 0; i < w->lines().count(); ++i)
            (void)w->lines().data(w->lines().index(i), Qt::DisplayRole);
    }
    // A match past the first 4095 bytes of a line still finds it; the list keeps its start.
    w->eRech->setText(QStringLiteral("needle"));
    EXPECT_EQ(lines(), Lines{huge.substr(0, 4095)});
    EXPECT_TRUE(errorTexts().empty());
}

// A catalogue, or a notice, that starts with empty lines: a blank line first,
// or a million of them.
TEST_F(FaultTest, EmptyLinesFirstAreListedAndDrawn) {
    dir.write("lead.dsk", "\r\nCD:\\a.mp3\r\n");
    std::string million;
    for (int i = 0; i < 1000000; ++i)
        million += "\r\n";
    dir.write("empty.dsk", million);
    dir.write("Melodex.txt", "\nBienvenue\n");
    startShown();
    EXPECT_EQ(w->totalMp3(), 1000002);
    EXPECT_EQ(lines(), (Lines{"", "Bienvenue"}));
    pick("lead");
    EXPECT_EQ(lines(), (Lines{"", "CD:\\a.mp3"}));
    QApplication::processEvents(); // the view draws the lines
    pick("empty");
    EXPECT_EQ(w->lines().count(), 1000000);
    EXPECT_EQ(w->lines().line(999999), "");
    EXPECT_EQ(counter(), "1000000 sur 1000002 mp3 au total.");
    QApplication::processEvents();
    // Empty lines match no query.
    w->eRech->setText(QStringLiteral("mp3"));
    EXPECT_EQ(lines(), Lines{"CD:\\a.mp3"});
}

TEST_F(FaultTest, NoticeLinesLongerThanTheListTakesAreCut) {
    const std::string a(5000, 'a'), b(100000, 'b');
    dir.write("Melodex.txt", "court\r\n" + a + "\r\n" + b + "\nfin");
    startShown();
    EXPECT_EQ(lines(), (Lines{"court", a.substr(0, 4095), b.substr(0, 4095), "fin"}));
    EXPECT_EQ(counter(), "0 sur 0 mp3 au total.");
    clickLine(1); // catalogue mode is off: nothing opens
    EXPECT_TRUE(desktop.openedFiles.empty());
    EXPECT_TRUE(desktop.questions.empty());
    EXPECT_TRUE(errorTexts().empty());
}

TEST_F(FaultTest, OddSettingsFilesGiveValuesOrDefaultsAndKeepTheirLines) {
    std::mt19937 random(1);
    std::string garbage(4096, '\0');
    for (char& c : garbage)
        c = static_cast<char>(random());
    const std::string big(100 * 1024, 'v');
    struct Case {
        const char* what;
        std::string ini;
        Lines fields; // DSK, CD, DD at start
        Lines kept;   // other lines that the save must keep
    };
    const std::vector<Case> cases = {
        {"garbage", garbage, {"CDMP3_01", "D:\\", "c:\\mp3\\"}, {garbage}},
        {"duplicate sections",
         "[MP3]\nDSK=premier\n[Autre]\nCD=ailleurs\n[MP3]\nDSK=second\nCD=second\n",
         {"premier", "D:\\", "c:\\mp3\\"},
         {"[Autre]\nCD=ailleurs\n[MP3]\nDSK=second\nCD=second\n"}},
        {"100 KB values",
         "[MP3]\r\nDSK=" + big + "\r\nDD=" + big + "x\r\n",
         {big.substr(0, 2047), "D:\\", big.substr(0, 2047)},
         {"[MP3]\r\n"}},
        // Cut before the "é" that the limit splits, so the value reads and is
        // saved back as UTF-8, the same at every run.
        {"a long UTF-8 value",
         "[MP3]\r\nDSK=" + big.substr(0, 2046) + "\xC3\xA9\r\n",
         {big.substr(0, 2046), "D:\\", "c:\\mp3\\"},
         {"[MP3]\r\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("Melodex.ini", c.ini);
        desktop.errors.clear();
        start();
        EXPECT_EQ(
            (Lines{toBytes(w->eDSK->text()), toBytes(w->eCD->text()), toBytes(w->eDD->text())}),
            c.fields);
        w->Button2->click(); // still usable
        w->eCD->setText(QStringLiteral("/media/cdrom/"));
        w->shutDown();
        EXPECT_TRUE(errorTexts().empty());
        // The save changed the three keys and nothing else.
        const std::string after = readFile(dir / "Melodex.ini");
        for (const std::string& k : c.kept)
            EXPECT_NE(after.find(k), std::string::npos);
        start();
        EXPECT_EQ(
            (Lines{toBytes(w->eDSK->text()), toBytes(w->eCD->text()), toBytes(w->eDD->text())}),
            (Lines{c.fields[0], "/media/cdrom/", c.fields[2]}));
    }
}

// ---- Unsafe input ----------------------------------------------------------------

TEST_F(FaultTest, OnlyAnExistingRegularFileGoesToTheDesktopAsAFileUrl) {
    disc.write("ok.mp3", "ID3");
    disc.write("it's $(touch pwned) `x` \"q\".mp3", "ID3");
    disc.write("caf\xe9.mp3", "ID3");
    disc.mkdir("folder.mp3");
    ASSERT_EQ(mkfifo((disc / "pipe.mp3").c_str(), 0644), 0);
    ASSERT_EQ(symlink("ok.mp3", (disc / "link.mp3").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (disc / "dead.mp3").c_str()), 0);

    UrlRecorder recorder;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &recorder, "open");
    QtDesktop shell;
    const std::vector<std::pair<std::string, bool>> cases = {
        {disc / "ok.mp3", true},
        {disc / "it's $(touch pwned) `x` \"q\".mp3", true},
        {disc / "caf\xe9.mp3", true},
        {disc / "link.mp3", true},
        {disc / "folder.mp3", false},
        {disc / "pipe.mp3", false},
        {disc / "dead.mp3", false},
        {disc / "missing.mp3", false},
        {"/dev/null", false},
        {"", false},
        {std::string(disc / "ok.mp3") + '\0' + "x", false},
    };
    for (const auto& [path, opens] : cases) {
        SCOPED_TRACE(path);
        recorder.urls.clear();
        shell.openFile(path);
        ASSERT_EQ(recorder.urls.size(), opens ? 1u : 0u);
        if (!opens) continue;
        const QUrl& url = recorder.urls[0];
        EXPECT_EQ(url.scheme(), QStringLiteral("file"));
        EXPECT_TRUE(url.host().isEmpty());
        // The URL names the very bytes of the path.
        EXPECT_EQ(
            QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString(),
            path);
    }
    // A relative path is taken from the working folder.
    const std::string here = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(disc.path().c_str()), 0);
    recorder.urls.clear();
    shell.openFile("ok.mp3");
    ASSERT_EQ(chdir(here.c_str()), 0);
    ASSERT_EQ(recorder.urls.size(), 1u);
    EXPECT_EQ(recorder.urls[0].toLocalFile().toStdString(), disc / "ok.mp3");
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_FALSE(pathExists(disc / "pwned"));
}

TEST_F(FaultTest, ListedLinesThatNameNoFileOpenNothing) {
    disc.write("ok.mp3", "ID3");
    disc.mkdir("folder.mp3");
    dir.write("c.dsk", "c:\\folder.mp3\r\nc:\\; rm -rf ~\r\nc:\\ok.mp3\r\n");
    startShown();
    w->eCD->setText(fromBytes(disc.path()));
    pick("c");
    for (int i = 0; i < w->lines().count(); ++i)
        clickLine(i);
    // The folder and the command ask for the disc and open nothing; the file opens.
    EXPECT_EQ(desktop.questions.size(), 2u);
    EXPECT_EQ(desktop.openedFiles, Lines{disc / "ok.mp3"});
}

} // namespace
} // namespace melodex::test

#include "test_window_faults.moc"
