// Drive letters on Linux: the mount table, the user's mapping, the home folder,
// and the paths a drive text leads to when a file is touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/drives.h"
#include "platform/files.h"
#include "platform/listing.h"
#include "tests/testutil.h"

using namespace melodex;
using melodex::test::TempDir;
using Paths = std::vector<std::string>;

namespace {

// One mountinfo line, as the kernel writes it.
std::string mountLine(const std::string& point, const std::string& type, const std::string& source,
                      const std::string& optional = "shared:1") {
    // The fields in order: mount ID, parent ID, device number, root within the file system, mount
    // point, options, optional fields, a lone dash, then type, source and the file system's own
    // options. Every line made here has the same ID 36, so a test's expected order can come only
    // from the order of the lines. An empty `optional` leaves two spaces before the dash.
    return "36 25 11:0 / " + point + " rw,nosuid,nodev " + optional + " - " + type + " " + source +
           " ro\n";
}

// The fixed mounts that start most of the tables below. None of them may count as removable, which
// the "no disc" case checks on its own.
const std::string kSystem = mountLine("/", "ext4", "/dev/sda1") +
                            mountLine("/proc", "proc", "proc", "") +
                            mountLine("/home", "ext4", "/dev/sda2");

// Works on table texts alone, so nothing needs to be mounted; "moi" is the user whose sticks
// count.
TEST(Drives, RemovableMediaOfAMountTable) {
    struct Case {
        const char* name;
        std::string table;
        // Expected roots in order of preference, each ending in a slash so that a relative path
        // can be appended directly.
        Paths roots;
    };
    // Mounts from a /dev/sr device come first, whatever their file system; the others follow, and
    // within each group the later line wins. With ALBUMS on loop0, then image on loop1, then the
    // stick CLE, the result is the exact reverse: CLE, image, ALBUMS. An iso9660 or udf mount
    // counts even under /mnt, while a vfat one counts only below the user's own media folders, so
    // /media/moins is not taken for /media/moi. Octal escapes take exactly three digits: \0112 is
    // a tab followed by the digit 2.
    const Case cases[] = {
        {"no disc", kSystem, {}},
        {"one disc",
         kSystem + mountLine("/media/cdrom0", "iso9660", "/dev/sr0"),
         {"/media/cdrom0/"}},
        {"two discs and a stick: the discs first, the latest mounted first",
         kSystem + mountLine("/media/moi/CLE", "vfat", "/dev/sdb1") +
             mountLine("/media/cdrom1", "udf", "/dev/sr1") +
             mountLine("/media/cdrom0", "iso9660", "/dev/sr0"),
         {"/media/cdrom0/", "/media/cdrom1/", "/media/moi/CLE/"}},
        {"a disc in the drive, then a stick plugged in: the disc still first",
         kSystem + mountLine("/media/moi/ALBUMS", "iso9660", "/dev/sr0") +
             mountLine("/media/moi/CLE", "ext4", "/dev/sdb1"),
         {"/media/moi/ALBUMS/", "/media/moi/CLE/"}},
        {"a disc image mounted, then a stick plugged in: the stick first",
         kSystem + mountLine("/media/moi/ALBUMS", "iso9660", "/dev/loop0") +
             mountLine("/mnt/image", "udf", "/dev/loop1") +
             mountLine("/media/moi/CLE", "ext4", "/dev/sdb1"),
         {"/media/moi/CLE/", "/mnt/image/", "/media/moi/ALBUMS/"}},
        {"sticks: the one plugged in last first, under /media and /run/media alike",
         kSystem + mountLine("/media/moi/CLE1", "vfat", "/dev/sdb1") +
             mountLine("/run/media/moi/USB", "exfat", "/dev/sdc1") +
             mountLine("/media/moi/CLE2", "ext4", "/dev/sdd1"),
         {"/media/moi/CLE2/", "/run/media/moi/USB/", "/media/moi/CLE1/"}},
        {"a mount ID given again after an unmount: the line order holds",
         "47 28 7:1 / /media/moi/B rw,relatime - ext4 /dev/loop1 rw\n"
         "46 28 7:0 / /media/moi/C rw,relatime - ext4 /dev/loop0 rw\n",
         {"/media/moi/C/", "/media/moi/B/"}},
        {"a folder mounted over again: once, at its latest place",
         kSystem + mountLine("/media/moi/CLE", "vfat", "/dev/sdb1") +
             mountLine("/media/moi/USB", "vfat", "/dev/sdc1") +
             mountLine("/media/moi/CLE", "ext4", "/dev/sdd1"),
         {"/media/moi/CLE/", "/media/moi/USB/"}},
        {"a mount point with a space and a tab",
         kSystem + mountLine("/media/moi/MON\\040DISQUE\\0112", "iso9660", "/dev/sr0"),
         {"/media/moi/MON DISQUE\t2/"}},
        {"a drive device with another file system",
         kSystem + mountLine("/mnt/audio", "hfsplus", "/dev/sr0"),
         {"/mnt/audio/"}},
        {"USB sticks of this user only, under /media and /run/media",
         kSystem + mountLine("/media/autre/CLE", "vfat", "/dev/sdc1") +
             mountLine("/media/moi", "tmpfs", "tmpfs") +
             mountLine("/run/media/moi/USB", "exfat", "/dev/sdb1") +
             mountLine("/media/moins/X", "vfat", "/dev/sdd1") +
             mountLine("/mnt/usb", "vfat", "/dev/sde1"),
         {"/run/media/moi/USB/"}},
        {"a line without its separator field is passed over",
         "36 25 11:0 / /media/cdrom0 rw iso9660 /dev/sr0\n" +
             mountLine("/media/cdrom1", "udf", "/dev/sr1"),
         {"/media/cdrom1/"}},
        {"no optional field, no final line break",
         "40 25 11:0 / /media/cdrom0 ro - iso9660 /dev/sr0 ro",
         {"/media/cdrom0/"}},
    };
    // The vectors are compared element by element, so a wrong order fails as much as a missing
    // root.
    for (const Case& c : cases)
        EXPECT_EQ(removableRoots(parseMountInfo(c.table), "moi"), c.roots) << c.name;
}

TEST(Drives, DriveLetterOfAPathText) {
    // A drive text is one ASCII letter with a colon right behind it, and the letter comes back in
    // upper case; anything else gives 0. "CD1:\a.mp3" fails because its second character is D,
    // which keeps catalogue entries from being taken for drives.
    const std::pair<const char*, char> cases[] = {
        {"D:\\", 'D'},
        {"d:/Rock", 'D'},
        {"c:\\mp3\\", 'C'},
        {"D:", 'D'},
        {"D:Rock\\a.mp3", 'D'},
        {"/media/cdrom/", 0},
        {"1:\\", 0},
        {"é:\\", 0},
        {"D", 0},
        {"", 0},
        {"CD1:\\a.mp3", 0},
    };
    for (const auto& [text, letter] : cases)
        EXPECT_EQ(driveLetterOf(text), letter) << text;
}

// What the program reads of the system's own mount table holds the root folder.
TEST(Drives, TheSystemsMountTableHoldsTheRootFolder) {
    const UserPlaces places = UserPlaces::fromSystem();
    // Asserted, not just expected, since the rest of the test reads this very path.
    ASSERT_EQ(places.mountTable, "/proc/self/mountinfo");
    std::string table;
    ASSERT_EQ(readWholeFile(places.mountTable, table), ReadStatus::Ok);
    ASSERT_FALSE(table.empty());
    bool root = false;
    // The root mount must come out as a single slash, although other mount points get one added at
    // their end.
    for (const MountEntry& m : parseMountInfo(table))
        root = root || m.root == "/";
    EXPECT_TRUE(root) << table;
}

// The system's drives on a temporary home, settings file and mount table.
class DrivesTest : public ::testing::Test {
  protected:
    TempDir dir;
    TempDir cd1, cd2; // two mounted discs
    std::string table() const { return dir / "mountinfo"; }
    std::string ini() const { return dir / "Melodex.ini"; }
    // Installs the resolver for the whole process. It is given the paths of the table and the
    // settings file, not their contents, so a test may write either file before or after this
    // call.
    void use() {
        setDriveResolver(
            std::make_shared<SystemDrives>(ini(), UserPlaces{dir / "home/", "", "moi", table()}));
    }
    // The resolver is global and would outlive the test, still pointing into a temporary folder
    // that is deleted with the fixture.
    void TearDown() override { setDriveResolver(nullptr); }
};

// Checks path texts only: no file is created on either disc, so a candidate is listed whether or
// not it exists.
TEST_F(DrivesTest, EachLetterJoinedWithARelativePath) {
    const std::string cd1Root = cd1.path(), cd2Root = cd2.path();
    struct Case {
        const char* name;
        std::string table;
        std::string ini;
        std::string text;
        Paths paths;
    };
    // cd2 stands on the later line, so its paths come before cd1's in the cases below.
    const std::string discs =
        kSystem + mountLine(cd1Root, "iso9660", "/dev/sr0") + mountLine(cd2Root, "udf", "/dev/sr1");
    // A mapping replaces the discs, or the home folder for C:, instead of adding to them. The
    // section name and the letter match in either case, and the CD key under [MP3] is no mapping.
    // "/media/D:\x.mp3" does not begin with a letter and a colon, so only its backslash changes.
    const Case cases[] = {
        {"no disc: nothing", kSystem, "", "D:\\Rock\\a.mp3", {}},
        {"no mount table: nothing", "", "", "D:\\Rock\\a.mp3", {}},
        {"two discs, the latest mounted first",
         discs,
         "",
         "D:\\Rock\\a.mp3",
         {cd2Root + "Rock/a.mp3", cd1Root + "Rock/a.mp3"}},
        {"lower case and slashes",
         discs,
         "",
         "e:/Rock/a.mp3",
         {cd2Root + "Rock/a.mp3", cd1Root + "Rock/a.mp3"}},
        {"the drive alone is its root", discs, "", "D:", {cd2Root, cd1Root}},
        {"no separator after the letter",
         discs,
         "",
         "D:Rock\\a.mp3",
         {cd2Root + "Rock/a.mp3", cd1Root + "Rock/a.mp3"}},
        {"C: is the home folder", discs, "", "c:\\mp3\\Jazz\\a.mp3", {dir / "home/mp3/Jazz/a.mp3"}},
        {"the user's mapping wins, final / optional",
         discs,
         "[Lecteurs]\nD=/srv/cd\n",
         "D:\\Rock\\a.mp3",
         {"/srv/cd/Rock/a.mp3"}},
        {"a mapped C:",
         discs,
         "[MP3]\nCD=D:\\\n[lecteurs]\nc=/data/\n",
         "C:\\mp3\\",
         {"/data/mp3/"}},
        {"a mapping of another letter leaves D: alone",
         discs,
         "[Lecteurs]\nE=/srv/e\n",
         "D:\\",
         {cd2Root, cd1Root}},
        {"a Linux path is only mapped",
         discs,
         "[Lecteurs]\nD=/srv/cd\n",
         "/media/D:\\x.mp3",
         {"/media/D:/x.mp3"}},
    };
    // One resolver serves all the cases while both files change beneath it, so a table or mapping
    // remembered from an earlier case would show up as a failure.
    use();
    for (const Case& c : cases) {
        dir.write("mountinfo", c.table);
        dir.write("Melodex.ini", c.ini);
        // An empty table text stands for a missing file, so the empty one just written is removed;
        // the next case writes it anew.
        if (c.table.empty()) std::remove(table().c_str());
        EXPECT_EQ(systemPaths(c.text), c.paths) << c.name;
    }
}

TEST_F(DrivesTest, FilesAreFoundOnTheLatestMediumThatHoldsThemAtTheMomentTheyAreTouched) {
    // Rock/a.mp3 is on both discs, Blues only on cd1 and Jazz only on cd2, so each lookup below
    // shows which disc answered.
    cd1.write("Rock/a.mp3", "ID3");
    cd1.write("Blues/c.mp3", "ID3");
    cd2.write("Rock/a.mp3", "ID3");
    cd2.write("Jazz/b.mp3", "ID3");
    use();
    dir.write("mountinfo", kSystem);
    EXPECT_FALSE(fileExists("D:\\Rock\\a.mp3"));
    EXPECT_FALSE(folderExists("D:\\"));
    EXPECT_EQ(Listing::start("D:\\*.*"), nullptr);
    EXPECT_EQ(listedFolder("D:\\Rock\\"), ""); // names nothing
    EXPECT_EQ(systemPath("D:\\Rock\\a.mp3"), "");

    // Inserted since, cd2 after cd1: found at once, on cd2 first.
    dir.write("mountinfo", kSystem + mountLine(cd1.path(), "iso9660", "/dev/sr0") +
                               mountLine(cd2.path(), "iso9660", "/dev/sr1"));
    EXPECT_EQ(locateFile("D:\\Rock\\a.mp3"), cd2 / "Rock/a.mp3");
    EXPECT_EQ(locateFile("D:\\Jazz\\b.mp3"), cd2 / "Jazz/b.mp3");
    EXPECT_EQ(locateFile("D:\\Blues\\c.mp3"), cd1 / "Blues/c.mp3"); // only on the other
    EXPECT_EQ(locateFile("D:\\Jazz"), "");                          // a folder is no file
    EXPECT_TRUE(folderExists("D:\\Jazz\\"));
    EXPECT_TRUE(folderExists("D:\\Blues\\"));
    EXPECT_FALSE(folderExists("D:\\Folk\\"));
    std::string text;
    EXPECT_EQ(readWholeFile("d:/Jazz/b.mp3", text), ReadStatus::Ok);
    EXPECT_EQ(text, "ID3");

    // A listing is made on the latest medium that holds the folder, and says
    // which folder of the system it reads.
    ListingEntry e;
    std::unique_ptr<Listing> l = Listing::start("D:\\Blues\\*.*");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->folder(), cd1 / "Blues/");
    EXPECT_EQ(listedFolder("D:\\Blues\\"), cd1 / "Blues/");
    ASSERT_TRUE(l->next(e));
    EXPECT_EQ(e.name, "c.mp3");
    // The root exists on both discs, but listings are not merged: cd2 alone is read, and Blues
    // must not appear.
    l = Listing::start("D:\\*.*");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->folder(), cd2.path());
    EXPECT_EQ(listedFolder("D:\\"), cd2.path());
    // With a medium present, a folder found nowhere still gets a path, on the latest one; with no
    // medium the same call gave an empty text above.
    EXPECT_EQ(listedFolder("D:\\Folk\\"), cd2 / "Folk/"); // held by none: the latest
    std::vector<std::string> names;
    while (l->next(e))
        names.push_back(e.name);
    // A folder is read in no guaranteed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Paths{"Jazz", "Rock"})); // cd2's root
    int error = 0;
    // The child is opened below the folder this listing already reads, so it stays on cd2 though
    // cd1 has a Rock folder too.
    std::unique_ptr<Listing> child = l->startChild("Rock", error);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->folder(), cd2 / "Rock/");

    // The user's mapping wins, even over a disc that holds the file.
    dir.write("Melodex.ini", "[Lecteurs]\nD=" + cd1.path() + "\n");
    // D: now means cd1 alone. The song is still on cd2, which stays mounted, but there is no
    // falling back to it.
    EXPECT_EQ(locateFile("D:\\Jazz\\b.mp3"), "");
    EXPECT_EQ(locateFile("D:\\Rock\\a.mp3"), cd1 / "Rock/a.mp3");
}

} // namespace
