/*
 * Checks how values are read from and written to ini files by section and key, on real files in a
 * temporary folder made for each test. Reads are compared with a table and with values around the
 * length limit, and writes mostly with the exact bytes of the file, since other lines and line
 * ends must survive. Later writes in a test build on what earlier ones left, so their order
 * matters. A write that fails must throw an Error whose text names the file.
 */
#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>

#include "platform/errors.h"
#include "platform/profile.h"
#include "tests/testutil.h"

using namespace melodex;
using melodex::test::TempDir;

namespace {

// Gives the message of the Error thrown, or an empty string when the write succeeds, so a write
// that wrongly gets through fails the comparison with the expected text.
std::string writeError(const std::string& file, const std::string& value = "v") {
    try {
        writeProfileString(file, "MP3", "DSK", value);
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

} // namespace

TEST(Profile, ReadRules) {
    TempDir d;
    const std::string ini = d / "Melodex.ini";
    // The three long values exceed the 2047 bytes a read returns: the first has 3000, the others
    // 2048, where the last character straddles the limit (UTF-8) or lies just past it
    // (Windows-1252).
    d.write("Melodex.ini", "; a comment\r\n"
                           "[Other]\r\n"
                           "DSK=not this one\r\n"
                           "\r\n"
                           "  [ mp3 ]  \r\n"
                           ";DD=commented out\r\n"
                           "  dsk  =  CDMP3_07  \r\n"
                           "CD=\r\n"
                           "dsk=second key\r\n"
                           "Long=" +
                               std::string(3000, 'x') +
                               "\r\n"
                               "LongUtf8=" +
                               std::string(2046, 'x') + "\xC3\xA9\r\n" +
                               "Long1252=" + std::string(2046, 'x') + "\xE9\xE9\r\n" +
                               "[MP3]\r\n"
                               "DD=second section\r\n");
    struct Case {
        const char *section, *key, *expect;
    };
    const Case cases[] = {
        {"MP3", "DSK", "CDMP3_07"}, // blanks and letter case ignored, first key wins
        {"MP3", "CD", ""},          // an empty value stays empty
        {"MP3", "DD", "default"},   // comments and later sections of the same name: missing
        {"Other", "dsk", "not this one"},
        {"Missing", "DSK", "default"},
        {"MP3", "Missing", "default"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(readProfileString(ini, c.section, c.key, "default"), c.expect)
            << c.section << "/" << c.key;
        // The table uses "default" as the mark of a missing key, so CD, present but empty, must
        // still be reported as there.
        EXPECT_EQ(profileHasKey(ini, c.section, c.key), std::string(c.expect) != "default")
            << c.section << "/" << c.key;
    }
    EXPECT_EQ(readProfileString(ini, "MP3", "Long", ""), std::string(2047, 'x'));
    // A UTF-8 value is cut before the character that the limit would split.
    EXPECT_EQ(readProfileString(ini, "MP3", "LongUtf8", ""), std::string(2046, 'x'));
    // Here E9 is a whole character of one byte, so the cut at 2047 keeps one of the two.
    EXPECT_EQ(readProfileString(ini, "MP3", "Long1252", ""), std::string(2046, 'x') + "\xE9");
    EXPECT_EQ(readProfileString(d / "none.ini", "MP3", "DSK", "default"), "default");
    EXPECT_FALSE(profileHasKey(d / "none.ini", "MP3", "DSK"));
    d.mkdir("folder.ini");
    EXPECT_EQ(readProfileString(d / "folder.ini", "MP3", "DSK", "default"), "default");
}

TEST(Profile, WriteCreatesTheFileAndReadsBack) {
    TempDir d;
    const std::string ini = d / "Melodex.ini";
    writeProfileString(ini, "MP3", "DSK", "CDMP3_01");
    writeProfileString(ini, "MP3", "CD", "D:\\");
    writeProfileString(ini, "MP3", "DD", "c:\\mp3\\");
    EXPECT_EQ(test::readFile(ini), "[MP3]\r\nDSK=CDMP3_01\r\nCD=D:\\\r\nDD=c:\\mp3\\\r\n");
    // An empty value empties the key but does not remove it, or the read below would give
    // "default".
    writeProfileString(ini, "mp3", "dsk", "");
    EXPECT_EQ(readProfileString(ini, "MP3", "DSK", "default"), "");
    writeProfileString(ini, "MP3", "DSK", std::string(2047, 'y'));
    EXPECT_EQ(readProfileString(ini, "MP3", "DSK", ""), std::string(2047, 'y'));
    EXPECT_EQ(readProfileString(ini, "MP3", "CD", ""), "D:\\");
    EXPECT_EQ(test::listFolder(d.path()), "Melodex.ini"); // no temporary file left
}

TEST(Profile, WriteKeepsEveryOtherLine) {
    TempDir d;
    const std::string ini = d / "Melodex.ini";
    const std::string head = "; settings\n[Other]\nDSK=other\n\n";
    // LF line ends, the key to replace in the middle, a last line without a break.
    d.write("Melodex.ini", head + "[MP3]\nCD=D:\\\ndsk = old\nextra=1\n\n[Last]\nk=v");
    writeProfileString(ini, "MP3", "DSK", "new");
    // The line is rebuilt with the caller's spelling and no blanks, but keeps its place and the
    // file's LF ends.
    EXPECT_EQ(test::readFile(ini), head + "[MP3]\nCD=D:\\\nDSK=new\nextra=1\n\n[Last]\nk=v");
    // A missing key goes at the end of its section.
    writeProfileString(ini, "MP3", "DD", "c:\\mp3\\");
    EXPECT_EQ(test::readFile(ini),
              head + "[MP3]\nCD=D:\\\nDSK=new\nextra=1\nDD=c:\\mp3\\\n\n[Last]\nk=v");
    // ... also when the section ends the file without a break.
    writeProfileString(ini, "Last", "k2", "w");
    // k=v first gets the break it lacked, or k2 would run on from its value.
    EXPECT_EQ(test::readFile(ini),
              head + "[MP3]\nCD=D:\\\nDSK=new\nextra=1\nDD=c:\\mp3\\\n\n[Last]\nk=v\nk2=w\n");
    // A missing section goes at the end.
    writeProfileString(ini, "New", "a", "b");
    EXPECT_EQ(test::readFile(ini), head +
                                       "[MP3]\nCD=D:\\\nDSK=new\nextra=1\nDD=c:\\mp3\\\n\n[Last]\n"
                                       "k=v\nk2=w\n\n[New]\na=b\n");
}

TEST(Profile, WriteFailuresNameTheFile) {
    TempDir d;
    d.write("file", "x");
    d.mkdir("folder.ini");
    d.write("ro.ini", "[MP3]\r\nDSK=before\r\n");
    // Only the file loses its write permission. Swapping in a new file by rename needs just the
    // folder's, so a writer that works that way has to check the target too.
    chmod((d / "ro.ini").c_str(), 0444);
    for (const std::string& file :
         {d / "missing/Melodex.ini", d / "file/Melodex.ini", d / "folder.ini", d / "ro.ini"})
        EXPECT_EQ(writeError(file), "Impossible d'écrire dans " + file);
    EXPECT_EQ(test::readFile(d / "ro.ini"), "[MP3]\r\nDSK=before\r\n");
    // Neither the missing folder nor a temporary file may be left behind.
    EXPECT_EQ(test::listFolder(d.path()), "file,folder.ini,ro.ini");
}
