/*
 * Checks how a disc's catalogue, a list of entries kept in a .dsk file, is named, found, loaded
 * and saved. Most tests make a temporary folder, put files in it directly or with SauveBase, then
 * compare what ChargeBase or readCatalogueText gives back with the exact bytes or entries
 * expected. Failures are compared by their message, which errorOf turns into a string so that
 * success and failure go through one check. Two rules run through the tests: a failed load leaves
 * the target list as it was, and a save either replaces the whole file or leaves the old one, with
 * no other file beside it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "catalogue/catalogue.h"
#include "catalogue/search.h"
#include "catalogue/textrules.h"
#include "platform/errors.h"
#include "tests/testutil.h"

using namespace melodex;
using melodex::test::TempDir;

namespace {

StringList listOf(std::vector<std::string> items) {
    StringList l;
    for (auto& s : items)
        l.add(std::move(s));
    return l;
}

// The message of the error that f throws, or "" when it throws none.
template <class F> std::string errorOf(F&& f) {
    // Only Error is caught. Another type of exception passes through and fails the test instead of
    // being taken for a message.
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(Catalogue, FileAndDiscNames) {
    EXPECT_EQ(FichierBase("C:\\Outils\\", "CDMP3_01"), "C:\\Outils\\CDMP3_01.dsk");
    EXPECT_EQ(FichierBase("/opt/melodex/", "Disque Dur"), "/opt/melodex/Disque Dur.dsk");
    // The disc name is what follows the last backslash, slash or drive colon, less its last
    // extension: "My.Disc.DSK" gives "My.Disc". A dot in a folder name is no extension, so
    // "c:\a.b\plain" gives "plain".
    const std::pair<const char*, const char*> cases[] = {
        {"C:\\Outils\\CDMP3_01.dsk", "CDMP3_01"},
        {"C:\\Outils\\My.Disc.DSK", "My.Disc"},
        {"/opt/melodex/Disque Dur.dsk", "Disque Dur"},
        {"X.DSK", "X"},
        {"D:old.dsk", "old"},
        {"c:\\a.b\\plain", "plain"},
        {"/a.b/plain", "plain"},
        {"C:\\x\\.dsk", ""},
    };
    for (const auto& [path, disc] : cases)
        EXPECT_EQ(NomBase(path), disc) << path;
}

TEST(Catalogue, ReadingRules) {
    struct Case {
        std::string bytes;
        std::vector<std::string> entries;
    };
    // CR LF is one line end, and a CR or LF alone is one too, so LF CR counts as two and leaves an
    // empty entry between them. A line end at the very end adds no entry. A NUL ends the text:
    // "a", "b NUL c", "d" gives only "a" and "b". The NUL is added as a separate string because a
    // plain literal would stop there.
    const std::vector<Case> cases = {
        {"a\r\nb\r\nc\r\n", {"a", "b", "c"}},
        {"a\r\nb\r\nc", {"a", "b", "c"}},
        {"a\r\nb\r\nc\r\n\r\n", {"a", "b", "c", ""}},
        {"a\rb\rc", {"a", "b", "c"}},
        {"a\nb\nc\n", {"a", "b", "c"}},
        {"a\n\rb", {"a", "", "b"}},
        {"\r\na\r\r", {"", "a", ""}},
        {"a\r\nb" + std::string(1, '\0') + "c\r\nd\r\n", {"a", "b"}},
        {std::string(1, '\0') + "a\r\n", {}},
        {"", {}},
    };
    TempDir d;
    for (const Case& c : cases) {
        d.write("t.dsk", c.bytes);
        // The list starts with an entry so that a load that appended, or that left the list alone
        // for an empty file, would be caught.
        StringList target = listOf({"kept?"});
        ChargeBase(target, d.path(), "t");
        EXPECT_EQ(target.items(), c.entries) << testing::PrintToString(c.bytes);
        EXPECT_EQ(countLines(readCatalogueText(d.path(), "t")), c.entries.size());
    }
}

TEST(Catalogue, SaveWritesCrLfAfterEveryEntryAndReadsBackTheSame) {
    TempDir d;
    // An empty entry, outer blanks and bytes that are not valid UTF-8 must all come back
    // unchanged: nothing is trimmed, skipped or converted.
    const std::vector<std::string> entries = {"CDMP3_01:\\Rock\\Song.MP3", "", " blanks ",
                                              "\xC9t\xE9\\\xFF.mp3", "last"};
    SauveBase(catalogueText(listOf(entries)), d.path(), "CDMP3_01");
    EXPECT_EQ(test::readFile(d / "CDMP3_01.dsk"),
              "CDMP3_01:\\Rock\\Song.MP3\r\n\r\n blanks \r\n\xC9t\xE9\\\xFF.mp3\r\nlast\r\n");
    StringList back;
    ChargeBase(back, d.path(), "CDMP3_01");
    EXPECT_EQ(back.items(), entries);

    // A shorter list replaces the whole file; an empty one leaves zero bytes.
    SauveBase(catalogueText(listOf({"x"})), d.path(), "CDMP3_01");
    EXPECT_EQ(test::readFile(d / "CDMP3_01.dsk"), "x\r\n");
    SauveBase(catalogueText(StringList()), d.path(), "CDMP3_01");
    EXPECT_EQ(test::readFile(d / "CDMP3_01.dsk"), "");
    // The list still holds the five entries loaded earlier, so a count of 0 shows that loading an
    // empty file clears it.
    ChargeBase(back, d.path(), "CDMP3_01");
    EXPECT_EQ(back.count(), 0);
    EXPECT_EQ(test::listFolder(d.path()), "CDMP3_01.dsk"); // no temporary file left

    // The longest name the file system takes still saves.
    const std::string longName(251, 'n');
    // 251 letters and ".dsk" make 255 bytes, the usual limit for one file name. A temporary file
    // named by adding to the full name would not fit.
    SauveBase(catalogueText(listOf({"x"})), d.path(), longName);
    ChargeBase(back, d.path(), longName);
    EXPECT_EQ(back.items(), std::vector<std::string>{"x"});
}

// The catalogue folder is taken as blind to ASCII letter case: the file of a
// disc name is the one a case-blind folder would open, and a save replaces it.
TEST(Catalogue, TheFileOfADiscNameIsFoundInAnyLetterCase) {
    struct Case {
        std::vector<std::string> files;
        std::string disc;
        std::string expected; // the file's name in the folder
    };
    const std::vector<Case> cases = {
        {{"cd1.dsk"}, "CD1", "cd1.dsk"},
        {{"CD1.DSK"}, "CD1", "CD1.DSK"},
        {{"cD1.Dsk"}, "Cd1", "cD1.Dsk"},
        {{"cd1.dsk", "CD1.dsk"}, "CD1", "CD1.dsk"}, // its own case first
        {{"cd1.dsk", "CD1.DSK"}, "CD1", "CD1.DSK"}, // then its extension's other cases
        {{"cd1.dsk", "Cd1.DSK"}, "CD1", "Cd1.DSK"}, // then the first in byte order
        {{"cd1.dsk.bak", "cd10.dsk", "cd1"}, "CD1", "CD1.dsk"},
        {{"ab.dsk"}, "a?", "a?.dsk"}, // no wildcard
        {{"ab.dsk"}, "*", "*.dsk"},
        {{"\xC9t\xE9.dsk"}, "\xE9t\xE9", "\xE9t\xE9.dsk"}, // ASCII letters only
    };
    for (const Case& c : cases) {
        TempDir d;
        // Each file holds its own name, so the entry loaded below tells which file was opened.
        for (const std::string& f : c.files)
            d.write(f, f + "\r\n");
        EXPECT_EQ(catalogueFile(d.path(), c.disc), d / c.expected) << c.disc;
        // Dropping four characters removes the extension in whatever case it is written. The
        // stored name thus follows the file's letter case, not that of the name asked for.
        EXPECT_EQ(storedDiscName(d.path(), c.disc), c.expected.substr(0, c.expected.size() - 4))
            << c.disc;
        // False where no file matches. The load must then fail, and its message names the path
        // built from the disc name as given.
        const bool there = test::pathExists(d / c.expected);
        StringList back;
        EXPECT_EQ(errorOf([&] { ChargeBase(back, d.path(), c.disc); }),
                  there ? "" : "Impossible d'ouvrir le fichier " + FichierBase(d.path(), c.disc));
        if (there) {
            EXPECT_EQ(back.items(), std::vector<std::string>{c.expected}) << c.disc;
        }
        if (!discNameSavable(c.disc)) continue;
        const std::string before = test::listFolder(d.path());
        SauveBase(catalogueText(listOf({"new"})), d.path(), c.disc);
        EXPECT_EQ(test::readFile(d / c.expected), "new\r\n") << c.disc;
        // With a file already there, the folder must list the same names after the save: no second
        // file in another letter case.
        if (there) {
            EXPECT_EQ(test::listFolder(d.path()), before) << c.disc;
        }
    }
}

TEST(Catalogue, ReadFailuresLeaveTheTargetAlone) {
    TempDir d;
    d.mkdir("old.dsk"); // a folder where a catalogue should be
    d.write("file", "x");
    ASSERT_EQ(mkfifo((d / "pipe.dsk").c_str(), 0644), 0); // must not wait for a writer
    struct Case {
        std::string folder, disc;
    };
    const std::vector<Case> cases = {
        {d.path(), "missing"}, {d.path(), "pipe"}, {d.path(), "old"}, {d / "file/", "x"},
        {d.path(), "../x"},    {d.path(), "a\\b"}, {d.path(), "."},   {d.path(), ".."},
    };
    for (const Case& c : cases) {
        StringList target = listOf({"kept"});
        EXPECT_EQ(errorOf([&] { ChargeBase(target, c.folder, c.disc); }),
                  "Impossible d'ouvrir le fichier " + FichierBase(c.folder, c.disc));
        EXPECT_EQ(target.items(), std::vector<std::string>{"kept"}) << c.disc;
    }
}

TEST(Catalogue, SaveFailuresKeepThePreviousCatalogue) {
    TempDir d;
    d.mkdir("old.dsk");
    d.write("file", "x");
    d.write("ro.dsk", "before\r\n");
    chmod((d / "ro.dsk").c_str(), 0444); // root may write it, but the program must not
    struct Case {
        std::string folder, disc;
    };
    // In turn: a read-only file, a folder in the file's place, a folder that does not exist, a
    // plain file used as a folder, then names that are refused. "." and ".." are refused too,
    // although adding ".dsk" would make ordinary file names of them.
    const std::vector<Case> cases = {
        {d.path(), "ro"},        {d.path(), "old"},  {d / "missing/", "x"}, {d / "file/", "x"},
        {d.path(), "../evil"},   {d.path(), "a\\b"}, {d.path(), "a:b"},     {d.path(), "a*"},
        {d.path(), "a?"},        {d.path(), "a\"b"}, {d.path(), "<a>"},     {d.path(), "a|b"},
        {d.path(), "tab\there"}, {d.path(), "."},    {d.path(), ".."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { SauveBase(catalogueText(listOf({"new"})), c.folder, c.disc); }),
                  "Impossible de créer le fichier " + FichierBase(c.folder, c.disc))
            << c.disc;
    }
    EXPECT_EQ(test::readFile(d / "ro.dsk"), "before\r\n");
    EXPECT_EQ(test::listFolder(d.path()), "file,old.dsk,ro.dsk");
    // This path lies outside the folder, so the listing above could not show it.
    EXPECT_FALSE(test::pathExists(d / "../evil.dsk"));

    // The empty name is a portable file name: ".dsk".
    SauveBase(catalogueText(listOf({"e"})), d.path(), "");
    EXPECT_EQ(test::readFile(d / ".dsk"), "e\r\n");
}

TEST(Catalogue, FullDiskDuringSaveKeepsThePreviousCatalogue) {
    TempDir d;
    SauveBase(catalogueText(listOf({"old 1", "old 2"})), d.path(), "CD");
    const std::string before = test::readFile(d / "CD.dsk");
    // Each line takes at least 33 bytes with its CR LF, so the text exceeds 660,000 bytes and must
    // run into the 4096-byte limit below.
    StringList big;
    for (int i = 0; i < 20000; ++i)
        big.add("CD:\\Some folder\\Some song " + std::to_string(i) + ".mp3");

    // The limit holds for the whole process, and a lowered hard limit cannot be raised again
    // without privilege, so it is set in a child.
    const std::string result = test::inChild([&] {
        // The file-size limit stands in for a full disk.
        rlimit lim{4096, 4096};
        // A write past this limit also raises SIGXFSZ, which ends a process by default. The error
        // text can come back only if the signal does not kill the child.
        setrlimit(RLIMIT_FSIZE, &lim);
        return errorOf([&] { SauveBase(catalogueText(big), d.path(), "CD"); });
    });
    EXPECT_EQ(result, "Erreur d'écriture dans le flux");
    EXPECT_EQ(test::readFile(d / "CD.dsk"), before);
    EXPECT_EQ(test::listFolder(d.path()), "CD.dsk");
}

TEST(Catalogue, ConcurrentSavesLeaveOneWholeText) {
    TempDir d;
    StringList a, b;
    for (int i = 0; i < 3000; ++i)
        a.add("A:\\" + std::to_string(i) + ".mp3");
    for (int i = 0; i < 1000; ++i)
        b.add("B:\\longer entry " + std::to_string(i) + ".mp3");
    // Both texts are saved once beforehand to learn their exact bytes. This also means the file
    // exists before the children start, so even the first read must find a whole text.
    SauveBase(catalogueText(a), d.path(), "same");
    const std::string textA = test::readFile(d / "same.dsk");
    SauveBase(catalogueText(b), d.path(), "same");
    const std::string textB = test::readFile(d / "same.dsk");

    std::vector<pid_t> kids;
    for (const StringList* l : {&a, &b}) {
        const pid_t pid = fork();
        if (pid == 0) {
            // An exception must not unwind into the test runner's copy in the child. Leaving by
            // _exit also skips destructors and exit handlers, which belong to the parent.
            try {
                for (int i = 0; i < 100; ++i)
                    SauveBase(catalogueText(*l), d.path(), "same");
            } catch (...) {
                _exit(1);
            }
            _exit(0);
        }
        kids.push_back(pid);
    }
    // Meanwhile every read sees one text or the other, whole.
    int reads = 0, bad = 0;
    std::vector<int> status(kids.size(), -1);
    // Each turn reads once, then polls the children without blocking, so reading goes on until
    // both have ended. A status of -1 marks a child not yet collected; left drops once for each
    // one collected.
    for (std::size_t left = kids.size(); left > 0;) {
        const std::string t = readCatalogueText(d.path(), "same");
        ++reads;
        if (t != textA && t != textB) ++bad;
        for (std::size_t i = 0; i < kids.size(); ++i) {
            int st = 0;
            if (status[i] == -1 && waitpid(kids[i], &st, WNOHANG) == kids[i]) {
                status[i] = st;
                --left;
            }
        }
    }
    for (int st : status)
        EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    EXPECT_EQ(bad, 0) << "of " << reads << " reads";
    // Either child may save last, so both texts are accepted, but not a mixture.
    const std::string last = test::readFile(d / "same.dsk");
    EXPECT_TRUE(last == textA || last == textB);
    EXPECT_EQ(test::listFolder(d.path()), "same.dsk");
}
