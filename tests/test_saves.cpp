// Saves cut short: the temporary file of a save whose process ended midway is
// recognised by its name and cleared by the next save of the same file, while
// a file being saved by a running process is left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "platform/savelock.h"
#include "platform/tempfiles.h"
#include "tests/fullfilesystem.h"
#include "tests/testutil.h"

using namespace melodex;
using melodex::test::listFolder;
using melodex::test::TempDir;

namespace {

// A process id that no process holds any more: a child that has ended and
// been waited for.
pid_t endedProcess() {
    const pid_t pid = fork();
    if (pid == 0) _exit(0);
    int status = 0;
    waitpid(pid, &status, 0);
    return pid;
}

std::string catalogueText(char letter, std::size_t bytes) {
    std::string line = std::string("CDMP3_01:\\Rock\\") + std::string(40, letter) + ".mp3\r\n";
    std::string text;
    text.reserve(bytes + line.size());
    while (text.size() < bytes)
        text += line;
    return text;
}

// The error a save of text over path meets, or "saved".
std::string saveError(const std::string& path, const std::string& text) {
    try {
        saveFileContents(path, text);
    } catch (const Error& e) {
        return e.what();
    }
    return "saved";
}

} // namespace

TEST(TempFileNames, OwnerIsReadOnlyFromTheSameFilesTemporaryNames) {
    const std::string longName = std::string(130, 'L') + ".dsk";
    const std::string longCut = longName.substr(0, 100);
    struct Case {
        const char* why;
        std::string entry;
        std::string name;
        pid_t owner;
    } cases[] = {
        {"made by the save", tempFileName("CDMP3_01.dsk", 4321, 7, 0, 0xabc), "CDMP3_01.dsk", 4321},
        {"dots and digits in the name",
         tempFileName("Best.of.2001-2-3.dsk", 77, 4000000000u, 12, 0xabc), "Best.of.2001-2-3.dsk",
         77},
        {"long name, cut at 100 bytes", tempFileName(longName, 99, 1, 2, 0xabc), longName, 99},
        {"long name written in full", "." + longName + ".99-1-2.tmp", longName, 0},
        {"another catalogue: name plus more", tempFileName("a.dsk.dsk", 5, 1, 2, 0xabc), "a.dsk",
         0},
        {"another catalogue: name plus digits", tempFileName("a.1-2-3", 5, 1, 2, 0xabc), "a", 0},
        {"another catalogue: shorter name", tempFileName("a", 5, 1, 2, 0xabc), "a.1", 0},
        {"another catalogue: other case", tempFileName("a.dsk", 5, 1, 2, 0xabc), "A.dsk", 0},
        {"the file itself", "CDMP3_01.dsk", "CDMP3_01.dsk", 0},
        {"no leading dot", "a.dsk.5-1-2.tmp", "a.dsk", 0},
        {"a number missing", ".a.dsk.5-1.tmp", "a.dsk", 0},
        {"an empty number", ".a.dsk.5--2.tmp", "a.dsk", 0},
        {"other ending", ".a.dsk.5-1-2.tmp~", "a.dsk", 0},
        {"ending in capitals", ".a.dsk.5-1-2.TMP", "a.dsk", 0},
        {"signed process id", ".a.dsk.-5-1-2.tmp", "a.dsk", 0},
        {"plus sign", ".a.dsk.+5-1-2.tmp", "a.dsk", 0},
        {"process id 0 (the whole group)", ".a.dsk.0-1-2.tmp", "a.dsk", 0},
        {"leading zero", ".a.dsk.05-1-2.tmp", "a.dsk", 0},
        {"process id too large", ".a.dsk.99999999999-1-2.tmp", "a.dsk", 0},
        {"seed too large", ".a.dsk.5-4294967296-2.tmp", "a.dsk", 0},
        {"largest seed", ".a.dsk.5-4294967295-0.tmp", "a.dsk", 5},
        {"host in capitals", ".a.dsk.5-1-2-00000ABC.tmp", "a.dsk", 0},
        {"host of seven digits", ".a.dsk.5-1-2-0000abc.tmp", "a.dsk", 0},
        {"host of nine digits", ".a.dsk.5-1-2-000000abc.tmp", "a.dsk", 0},
        {"host not hex", ".a.dsk.5-1-2-0000zabc.tmp", "a.dsk", 0},
        {"largest process id", ".a.dsk." + std::to_string(INT_MAX) + "-1-2.tmp", "a.dsk", INT_MAX},
    };
    EXPECT_EQ(tempFileName(longName, 1, 2, 3, 0xabc), "." + longCut + ".1-2-3-00000abc.tmp");
    for (const Case& c : cases)
        EXPECT_EQ(tempFileOwner(c.entry, c.name).pid, c.owner) << c.why << ": " << c.entry;
    EXPECT_EQ(tempFileOwner(tempFileName("a", 5, 1, 2, 0xfedcba98u), "a").host, 0xfedcba98u);
    EXPECT_EQ(tempFileOwner(".a.5-1-2.tmp", "a").host, std::nullopt);
}

// Only the temporary files of the saved file whose process has ended go.
TEST(InterruptedSave, NextSaveRemovesTemporaryFilesOfEndedProcessesOnly) {
    TempDir d;
    const std::string name = "Best.of.2001.dsk";
    const pid_t ended = endedProcess();
    const std::uint32_t here = hostTag(hostName()), there = hostTag("autre-ordinateur");
    const std::string stale = tempFileName(name, ended, 1, 0, here);
    const std::string mine = tempFileName(name, getpid(), 1, 0, here);
    const std::string running = tempFileName(name, getppid(), 1, 0, here);
    const std::string otherFile = tempFileName("Best.of.dsk", ended, 1, 0, here);
    // Made before the computer was named in them: taken for this computer's.
    const std::string earlier = "." + name + "." + std::to_string(ended) + "-1-1.tmp";
    // Another computer's process ids say nothing here: only its age.
    const std::string foreignYoung = tempFileName(name, ended, 1, 2, there);
    const std::string foreignOld = tempFileName(name, ended, 1, 3, there);
    for (const std::string& f :
         {stale, mine, running, otherFile, earlier, foreignYoung, foreignOld})
        d.write(f, "partial");
    const auto age = [&](const std::string& f, std::chrono::seconds back) {
        const timespec t = {time(nullptr) - back.count(), 0};
        const timespec times[2] = {t, t};
        ASSERT_EQ(::utimensat(AT_FDCWD, (d / f).c_str(), times, 0), 0);
    };
    age(foreignYoung, kForeignTempStaleAfter - std::chrono::minutes(5));
    age(foreignOld, kForeignTempStaleAfter + std::chrono::minutes(5));

    ASSERT_EQ(replaceFileContents(d / name, "entry\r\n"), WriteStatus::Ok);
    std::vector<std::string> left = {name, mine, running, otherFile, foreignYoung};
    std::sort(left.begin(), left.end());
    std::string expected;
    for (const std::string& f : left)
        expected += (expected.empty() ? "" : ",") + f;
    EXPECT_EQ(listFolder(d.path()), expected);
    EXPECT_EQ(test::readFile(d / name), "entry\r\n");
}

// A save killed at any moment leaves the old text or the new one, whole; the
// next save leaves no temporary file behind.
TEST(InterruptedSave, KilledAnywhereLeavesOneWholeTextAndNothingAfterTheNextSave) {
    // In memory when the system has such a folder: a kill loses nothing that a
    // flush would have kept, and many rounds fit in little time.
    TempDir d(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "");
    const std::string name = "Grand.2001.dsk";
    const std::string target = d / name;
    const std::string oldText = catalogueText('o', 3 << 20);
    const std::string newText = catalogueText('n', 4 << 20);
    ASSERT_EQ(replaceFileContents(target, oldText), WriteStatus::Ok);

    // Saves the new text in a child; returns once the child is about to begin.
    auto startSave = [&] {
        int go[2];
        if (pipe(go) != 0) return pid_t(-1);
        pid_t pid = fork();
        if (pid == 0) {
            close(go[0]);
            (void)!write(go[1], "g", 1);
            replaceFileContents(target, newText);
            _exit(0);
        }
        close(go[1]);
        char byte;
        if (pid > 0 && read(go[0], &byte, 1) != 1) pid = -1;
        close(go[0]);
        return pid;
    };
    // How long a whole save takes in a child, from its start to its end.
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t first = startSave();
    ASSERT_GT(first, 0);
    ASSERT_EQ(waitpid(first, nullptr, 0), first);
    const auto saveTime = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - t0);
    ASSERT_EQ(test::readFile(target), newText);
    ASSERT_EQ(replaceFileContents(target, oldText), WriteStatus::Ok);

    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    // Up to a little past the end of a save, so some kills come after it.
    std::uniform_int_distribution<long> delay(0, saveTime.count() * 5 / 4);
    int cutShort = 0, replaced = 0, rounds = 0;
    std::string now; // one buffer for every round's read
    // 50 rounds at least, then more while the test has taken under two seconds.
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < 200; ++round, ++rounds) {
        if (round >= 50 && std::chrono::steady_clock::now() - start > std::chrono::seconds(2))
            break;
        const pid_t pid = startSave();
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        kill(pid, SIGKILL);
        ASSERT_EQ(waitpid(pid, nullptr, 0), pid);

        ASSERT_EQ(readWholeFile(target, now), ReadStatus::Ok);
        ASSERT_TRUE(now == oldText || now == newText)
            << "round " << round << " (seed " << seed << "): " << now.size() << " bytes";
        replaced += now == newText;
        cutShort += listFolder(d.path()) != name;

        ASSERT_EQ(replaceFileContents(target, oldText), WriteStatus::Ok);
        ASSERT_EQ(listFolder(d.path()), name) << "round " << round << " (seed " << seed << ")";
    }
    // Some kills came in the middle of a save, or the clean-up was never needed.
    EXPECT_GT(cutShort, 0) << "a save takes " << saveTime.count() << " us";
    std::printf("saves cut short: %d of %d, completed: %d; a save takes %ld us\n", cutShort, rounds,
                replaced, static_cast<long>(saveTime.count()));
}

// ---- No room left -----------------------------------------------------------

// A real file system with no block, or no file, left: the save says the disc
// is full, naming the file, and leaves the file and the folder as they were.
// A file server that will not rename over a file: renameat refuses when the
// name is taken, and, when asked, fails the call of that number outright.
int gRenameCalls = 0, gRenameFailing = 0;
int refusingRename(int fromDir, const char* from, int toDir, const char* to) {
    struct stat st;
    if (++gRenameCalls == gRenameFailing) {
        errno = EIO;
        return -1;
    }
    if (::fstatat(toDir, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::renameat(fromDir, from, toDir, to);
}
struct RefusingRenames {
    explicit RefusingRenames(int failing = 0) {
        gRenameCalls = 0;
        gRenameFailing = failing;
        setRenameAt(refusingRename);
    }
    ~RefusingRenames() { setRenameAt(nullptr); }
};

// Where rename cannot replace, a save still leaves the old text or the new
// one whole, with nothing beside it; the new one refused once the old is
// removed puts the old one back and says so.
TEST(RenameRefused, ASaveKeepsTheOldTextWholeUntilTheNewOneIsIn) {
    struct Case {
        const char* why;
        int failing; // the rename call that fails outright
        WriteStatus status;
        const char* left;
    } cases[] = {
        {"refused over the old file", 0, WriteStatus::Ok, "new\r\n"},
        {"the new one refused after the old one went", 2, WriteStatus::CreateFailed, "old\r\n"},
        {"failing otherwise over the old file", 1, WriteStatus::Ok, "new\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir d;
        ASSERT_EQ(replaceFileContents(d / "CD1.dsk", "old\r\n"), WriteStatus::Ok);
        const RefusingRenames refusing(c.failing);
        EXPECT_EQ(replaceFileContents(d / "CD1.dsk", "new\r\n"), c.status);
        EXPECT_EQ(test::readFile(d / "CD1.dsk"), c.left);
        EXPECT_EQ(listFolder(d.path()), "CD1.dsk");
    }
    TempDir d;
    d.write("CD1.tags", "old");
    d.write("CD1.tags.new", "new");
    const RefusingRenames refusing;
    EXPECT_TRUE(moveFile(d / "CD1.tags.new", d / "CD1.tags"));
    EXPECT_EQ(test::readFile(d / "CD1.tags"), "new");
    EXPECT_EQ(listFolder(d.path()), "CD1.tags");
}

// Killed anywhere in such a save: the old text or the new, whole, under its
// name; or, killed between the old one's removal and the rename, the old
// one whole in the copy kept beside it, and the new one whole in its
// temporary file.
TEST(RenameRefused, KilledAnywhereLeavesAWholeText) {
    TempDir d(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "");
    const std::string target = d / "Grand.dsk";
    const std::string oldText = catalogueText('o', 1 << 20);
    const std::string newText = catalogueText('n', 1 << 20);
    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    std::uniform_int_distribution<long> delay(0, 3000);
    int atItsName = 0, inTheCopy = 0;
    std::string now;
    for (int round = 0; round < 100; ++round) {
        ASSERT_EQ(replaceFileContents(target, oldText), WriteStatus::Ok);
        const pid_t pid = fork();
        if (pid == 0) {
            setRenameAt(refusingRename);
            replaceFileContents(target, newText);
            _exit(0);
        }
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        kill(pid, SIGKILL);
        ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
        if (readWholeFile(target, now) == ReadStatus::Ok) {
            ASSERT_TRUE(now == oldText || now == newText) << "round " << round << ", seed " << seed;
            ++atItsName;
            continue;
        }
        bool oldKept = false;
        for (const auto& e : std::filesystem::directory_iterator(d.path()))
            oldKept = oldKept || test::readFile(e.path()) == oldText;
        ASSERT_TRUE(oldKept) << "round " << round << ", seed " << seed;
        ++inTheCopy;
    }
    std::printf("rename refused, killed: whole under its name %d, old kept in its copy only %d\n",
                atItsName, inTheCopy);
}

TEST(NoRoomLeft, ASaveOnAFullFileSystemSaysSoAndChangesNothing) {
    struct Case {
        const char* what;
        void (*fill)(const std::string&);
        const char* fillers; // what the filling left in the folder
    };
    const Case cases[] = {
        {"no block left: the write fails", test::fillUp, "filler"},
        {"no file left: the temporary file cannot be made", test::useUpFiles, "file0,file1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir d;
        const std::string path = d / "CD1.dsk";
        const std::string seen = test::inChild([&] {
            // Room for the folder, the catalogue and two more files or some blocks.
            const std::string why = test::mountSmallFileSystem(d.path(), 64 << 10, 4);
            if (!why.empty()) return "skipped: " + why;
            d.write("CD1.dsk", "CD1:\\old.mp3\r\n");
            c.fill(d.path());
            const std::string error = saveError(path, catalogueText('n', 20000));
            return error + "\n" + test::readFile(path) + listFolder(d.path());
        });
        if (seen.rfind("skipped: ", 0) == 0) GTEST_SKIP() << "no small file system here: " << seen;
        EXPECT_EQ(seen, "Plus de place sur le disque pour enregistrer " + path + "\n" +
                            "CD1:\\old.mp3\r\nCD1.dsk," + c.fillers);
    }
}

// A file system that reserves its blocks late refuses them at the flush: out
// of room or over the quota is said as such, any other failure as before; the
// settings file says it the same way.
TEST(NoRoomLeft, RoomRefusedAtTheFlushSaysSoAsWell) {
    TempDir d;
    const std::string path = d / "CD1.dsk", ini = d / "Melodex.ini";
    d.write("CD1.dsk", "CD1:\\old.mp3\r\n");
    d.write("Melodex.ini", "[MP3]\r\nDSK=CD1\r\n");
    struct Case {
        int error;
        std::string save, settings; // the errors of a catalogue's save and a setting's
    };
    const std::string full = "Plus de place sur le disque pour enregistrer ";
    const Case cases[] = {
        {ENOSPC, full + path, full + ini},
        {EDQUOT, full + path, full + ini},
        {EIO, "Erreur d'écriture dans le flux", "Impossible d'écrire dans " + ini},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const std::string seen = test::inChild([&] {
            if (!test::refuseFlushes(c.error)) return std::string("skipped");
            std::string out = saveError(path, "CD1:\\new.mp3\r\n") + "\n";
            try {
                writeProfileString(ini, "MP3", "DSK", "CD2");
            } catch (const Error& e) {
                out += e.what();
            }
            return out;
        });
        if (seen == "skipped") GTEST_SKIP() << "no seccomp filter here";
        EXPECT_EQ(seen, c.save + "\n" + c.settings);
        EXPECT_EQ(test::readFile(path), "CD1:\\old.mp3\r\n");
        EXPECT_EQ(test::readFile(ini), "[MP3]\r\nDSK=CD1\r\n");
        EXPECT_EQ(listFolder(d.path()), "CD1.dsk,Melodex.ini");
    }
}
