#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/pathtext.h"
#include "tests/testutil.h"

using namespace melodex;
using melodex::test::TempDir;

TEST(Files, PathTexts) {
    EXPECT_EQ(mapPath("D:\\Rock\\a.mp3"), "D:/Rock/a.mp3");
    EXPECT_EQ(mapPath("/tmp/x/Rock\\a.mp3"), "/tmp/x/Rock/a.mp3");

    const std::pair<const char*, const char*> folders[] = {
        {"C:\\Outils\\Melodex\\Melodex.exe", "C:\\Outils\\Melodex\\"},
        {"/opt/melodex/Melodex", "/opt/melodex/"},
        {"D:x", "D:"},
        {"plain", ""},
    };
    for (const auto& [path, folder] : folders)
        EXPECT_EQ(folderPart(path), folder) << path;

    const std::pair<const char*, const char*> ini[] = {
        {"C:\\Outils\\Melodex\\Melodex.exe", "C:\\Outils\\Melodex\\Melodex.ini"},
        {"/opt/melodex/Melodex", "/opt/melodex/Melodex.ini"},
        {"/opt/mel.odex/Melodex", "/opt/mel.odex/Melodex.ini"},
        {"a.tar.gz", "a.tar.ini"},
        {"Melodex.", "Melodex.ini"},
    };
    for (const auto& [path, result] : ini)
        EXPECT_EQ(replaceExtension(path, ".ini"), result) << path;

    // A path in a message, in its root's one form.
    const std::tuple<const char*, const char*, const char*> shown[] = {
        {"/mnt/echo/", "/mnt/echo/D13\\FOX 013.mp3", "/mnt/echo/D13/FOX 013.mp3"},
        {"/mnt/echo", "/mnt/echoD13\\a\\b", "/mnt/echoD13/a/b"},
        {"D:\\", "D:\\Rock\\Live", "D:\\Rock\\Live"},
        {"D:", "D:Rock\\Live", "D:Rock\\Live"},
        {"D:/cd\\", "D:/cd\\Rock\\Live", "D:/cd\\Rock\\Live"}, // both typed: left as typed
        {"", "Rock\\Live", "Rock\\Live"},
    };
    for (const auto& [root, path, result] : shown)
        EXPECT_EQ(inRootsForm(root, path), result) << path;
}

TEST(Files, ExistenceTestAndExecutablePath) {
    TempDir d;
    d.write("Rock/a.mp3", "x");
    ASSERT_EQ(symlink("Rock/a.mp3", (d / "link.mp3").c_str()), 0);
    ASSERT_EQ(symlink("Rock", (d / "linkdir").c_str()), 0);
    EXPECT_TRUE(fileExists(d / "Rock\\a.mp3"));
    EXPECT_TRUE(fileExists(d / "link.mp3"));
    EXPECT_FALSE(fileExists(d / "Rock"));
    EXPECT_FALSE(fileExists(d / "linkdir"));
    EXPECT_FALSE(fileExists(d / "missing.mp3"));

    const std::string exe = executablePath();
    EXPECT_EQ(exe.substr(exe.rfind('/') + 1), "core_tests");
    EXPECT_EQ(exe.front(), '/');
    EXPECT_TRUE(fileExists(exe));
}

// The real system: the root folder and the temporary folder are no CD drive,
// and a folder that does not exist is on none.
TEST(Files, TheRootFolderIsOnNoOpticalDrive) {
    EXPECT_FALSE(onOpticalDrive("/"));
    EXPECT_FALSE(onOpticalDrive("/tmp/"));
    EXPECT_FALSE(onOpticalDrive("/no/such/folder/"));
}

TEST(Files, ReadWholeFile) {
    TempDir d;
    const std::string bytes("a\0b\r\n\xFF", 6);
    d.write("f", bytes);
    d.mkdir("dir");
    std::string out = "old";
    EXPECT_EQ(readWholeFile(d / "f", out), ReadStatus::Ok);
    EXPECT_EQ(out, bytes);
    out = "old";
    EXPECT_EQ(readWholeFile(d / "missing", out), ReadStatus::OpenFailed);
    EXPECT_EQ(readWholeFile(d / "dir", out), ReadStatus::OpenFailed);
    EXPECT_EQ(out, "old");
}

// The files of /proc report a size of 0 and hold text; each is read to its end,
// also into a buffer that held more before. The mount table may change between
// two reads while another test mounts, so each comparison gets a few tries.
TEST(Files, ReadWholeFileReadsTheFilesOfProcToTheirEnd) {
    for (const char* path : {"/proc/self/mountinfo", "/proc/self/limits", "/proc/filesystems"}) {
        struct stat st;
        ASSERT_EQ(stat(path, &st), 0) << path;
        EXPECT_EQ(st.st_size, 0) << path;
        std::string out, expected;
        for (int tries = 0; tries < 3; ++tries) {
            out.assign(100000, 'x');
            ASSERT_EQ(readWholeFile(path, out), ReadStatus::Ok) << path;
            expected = test::readFile(path);
            if (out == expected) break;
        }
        EXPECT_FALSE(out.empty()) << path;
        EXPECT_EQ(out, expected) << path;
    }
}

TEST(Files, ReplaceFileContents) {
    TempDir d;
    EXPECT_EQ(replaceFileContents(d / "new", "one"), WriteStatus::Ok);
    EXPECT_EQ(test::readFile(d / "new"), "one");

    // The mode of a replaced file is kept; a link keeps pointing at the new text.
    chmod((d / "new").c_str(), 0640);
    ASSERT_EQ(symlink("new", (d / "link").c_str()), 0);
    EXPECT_EQ(replaceFileContents(d / "link", "two"), WriteStatus::Ok);
    struct stat st;
    ASSERT_EQ(lstat((d / "link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat((d / "new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_EQ(test::readFile(d / "new"), "two");

    d.mkdir("dir");
    d.write("ro", "keep");
    chmod((d / "ro").c_str(), 0444);
    for (const std::string& path : {d / "dir", d / "ro", d / "missing/x", d / "new/x"})
        EXPECT_EQ(replaceFileContents(path, "data"), WriteStatus::CreateFailed) << path;
    EXPECT_EQ(test::readFile(d / "ro"), "keep");
    EXPECT_EQ(test::listFolder(d.path()), "dir,link,new,ro");
}
