// The window at home on Linux: the Windows defaults "D:\" and "c:\mp3\" find
// the mounted disc (in a mount table of the test's, and in a real loop mount
// as root) and the home folder, the data folder, catalogues in any letter case
// of their extension, and copying a line.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "catalogue/tagfile.h"
#include "catalogue/textrules.h"
#include "platform/files.h"

#include "app/resultmodel.h"
#include "tests/mp3make.h"
#include "tests/windowfixture.h"

namespace melodex::test {
namespace {

using Lines = std::vector<std::string>;

std::string mountLine(const std::string& point, const std::string& type,
                      const std::string& source) {
    return "36 25 11:0 / " + point + " ro,nosuid shared:1 - " + type + " " + source + " ro\n";
}

// Runs a program (looked up in PATH and the system folders) with its arguments;
// its exit status, or -1 when it cannot run. What it prints goes to output.
int run(const std::vector<std::string>& args, std::string& output) {
    // All made before the fork: the child of a process with threads only execs.
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> paths;
    for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"})
        paths.push_back(dir + args[0]);
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        ::dup2(fds[1], 1);
        ::dup2(fds[1], 2);
        ::close(fds[0]);
        ::close(fds[1]);
        ::execvp(argv[0], argv.data());
        for (const std::string& path : paths)
            ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    output.clear();
    char buf[1024];
    ssize_t n;
    while ((n = ::read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) output.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Held while a test mounts real media: D: is the medium mounted last, so the
// suites of two builds run at once must not mount theirs in between.
class RealMediaTurn {
  public:
    RealMediaTurn()
        : fd_(::open("/tmp/melodex-real-media.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666)) {
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~RealMediaTurn() {
        if (fd_ >= 0) ::close(fd_);
    }
    RealMediaTurn(const RealMediaTurn&) = delete;
    RealMediaTurn& operator=(const RealMediaTurn&) = delete;

  private:
    int fd_;
};

// A small ext4 image, loop-mounted under /media/USER/NAME as the desktop mounts
// an inserted disc. Whatever happens, it is unmounted when the object goes, and
// its folder and image are removed. why() says what stands in the way when the
// machine cannot do it (not root, no loop devices, no mkfs.ext4, mount fails).
class LoopMount {
  public:
    LoopMount(const std::string& user, const std::string& name)
        : media_("/media/" + user + "/"), root_(media_ + name + "/") {
        if (::geteuid() != 0) {
            why_ = "not running as root";
            return;
        }
        if (::access("/dev/loop-control", F_OK) != 0) {
            why_ = "no /dev/loop-control";
            return;
        }
        std::string out;
        const std::string image = work_ / "disc.img";
        work_.write("disc.img", "");
        std::filesystem::resize_file(image, 8 << 20);
        if (const int status = run({"mkfs.ext4", "-q", "-F", image}, out); status != 0) {
            why_ = status == 127 ? "no mkfs.ext4" : "mkfs.ext4 failed: " + out;
            return;
        }
        for (const std::string& folder : {std::string("/media/"), media_, root_}) {
            if (::mkdir(folder.c_str(), 0755) == 0)
                made_.insert(made_.begin(), folder);
            else if (errno != EEXIST)
                why_ = "cannot make " + folder;
        }
        if (why_.empty() && !mount()) why_ = "mount -o loop failed: " + out_;
    }
    ~LoopMount() {
        if (mounted_ && !unmount()) {
            ADD_FAILURE() << "umount " << root_ << ": " << out_;
            run({"umount", "-l", root_}, out_);
        }
        for (const std::string& folder : made_)
            ::rmdir(folder.c_str());
    }
    LoopMount(const LoopMount&) = delete;
    LoopMount& operator=(const LoopMount&) = delete;

    const std::string& why() const { return why_; }
    // The mount point, ending with "/".
    const std::string& root() const { return root_; }
    bool mount(bool readOnly = false) {
        const std::string point = root_.substr(0, root_.size() - 1);
        const bool done =
            run({"mount", "-o", readOnly ? "loop,ro" : "loop", work_ / "disc.img", point}, out_) ==
            0;
        // A mount that fails leaves one that was there.
        mounted_ = mounted_ || done;
        return done;
    }
    // Cuts the mounted medium short at `bytes`: from then on every read of the
    // medium beyond them fails, as a scratched disc's reads do.
    bool cutShort(std::uintmax_t bytes) {
        const std::string image = work_ / "disc.img";
        if (run({"losetup", "-j", image}, out_) != 0 || out_.find(':') == std::string::npos)
            return false;
        const std::string device = out_.substr(0, out_.find(':'));
        std::filesystem::resize_file(image, bytes);
        return run({"losetup", "-c", device}, out_) == 0;
    }
    // Keeps a copy of the medium (unmounted) as it stands, to put back whole later.
    void keep() const {
        std::filesystem::copy_file(work_ / "disc.img", work_ / "kept.img",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void putBack() const {
        std::filesystem::copy_file(work_ / "kept.img", work_ / "disc.img",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    const std::string& output() const { return out_; }
    bool mounted() const { return mounted_; }
    bool unmount() {
        mounted_ = run({"umount", root_.substr(0, root_.size() - 1)}, out_) != 0;
        return !mounted_;
    }
    // Creates the file on the medium, with its folders.
    void write(const std::string& rel, const std::string& bytes) const {
        const std::filesystem::path p = root_ + rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }

  private:
    TempDir work_;
    std::string media_, root_;
    std::vector<std::string> made_; // the folders it made, the deepest first
    std::string why_, out_;
    bool mounted_ = false;
};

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

// What a new user meets: an image really mounted under /media/USER/, the
// system's own mount table, the default settings.
TEST_F(LinuxTest, TheDefaultDriveCataloguesAndOpensARealMount) {
    user = UserPlaces::fromSystem().user;
    mountTable = UserPlaces::fromSystem().mountTable;
    // Unique to this process: the two builds' suites may run at once.
    const RealMediaTurn turn;
    LoopMount disc(user, "Melodex Test " + std::to_string(::getpid()));
    if (!disc.why().empty()) GTEST_SKIP() << "no real mount here: " << disc.why();
    std::string table;
    ASSERT_EQ(readWholeFile(mountTable, table), ReadStatus::Ok);
    const Lines media = removableRoots(parseMountInfo(table), user);
    ASSERT_TRUE(std::find(media.begin(), media.end(), disc.root()) != media.end())
        << disc.root() << " is not a medium of the mount table read:\n"
        << table;
    if (media != Lines{disc.root()})
        GTEST_SKIP() << "other removable media are mounted, and D: is the first of them: "
                     << media.front();
    // An empty ID3 tag and an MPEG frame header, as a player would take it.
    const std::string mp3("ID3\x03\0\0\0\0\0\0\xff\xfb\x90\x64\0\0\0\0", 18);
    disc.write("Rock/song.mp3", mp3);
    disc.write("Jazz/Blue Hour.MP3", mp3);
    disc.write("Jazz/notes.txt", "x");
    const std::string song = "CDMP3_01:\\Rock\\song.mp3", jazz = "CDMP3_01:\\Jazz\\Blue Hour.MP3";

    startShown();
    ASSERT_EQ(toBytes(w->eCD->text()), "D:\\");
    w->Button1->click();
    ASSERT_TRUE(desktop.questions.empty());
    ASSERT_TRUE(errorTexts().empty());
    // The file system lists in its own order.
    const std::string dsk = readFile(dir / "CDMP3_01.dsk");
    EXPECT_TRUE(dsk == song + "\r\n" + jazz + "\r\n" || dsk == jazz + "\r\n" + song + "\r\n")
        << dsk;
    pick("CDMP3_01");
    ASSERT_EQ(lines(), (Lines{jazz, song}));
    clickLine(row(song));
    EXPECT_EQ(desktop.openedFiles, Lines{disc.root() + "Rock/song.mp3"});
    EXPECT_TRUE(desktop.questions.empty());

    // Unmounted: opening asks for the disc and opens nothing; "Ajouter" asks
    // for it too and writes nothing.
    ASSERT_TRUE(disc.unmount());
    clickLine(row(song));
    ASSERT_EQ(desktop.questions.size(), 1u);
    EXPECT_EQ(desktop.questions[0].text, "Inserez le disque \"CDMP3_01\" dans le lecteur \"D:\\\"");
    EXPECT_EQ(desktop.openedFiles.size(), 1u);
    desktop.answers = {Answer::Yes, Answer::Ok};
    w->Button1->click();
    ASSERT_EQ(desktop.questions.size(), 3u);
    EXPECT_EQ(desktop.questions[2].text, desktop.questions[0].text);
    EXPECT_EQ(readFile(dir / "CDMP3_01.dsk"), dsk);

    // Mounted again while the warning shows: found when it closes.
    desktop.whileAsking = [&] { EXPECT_TRUE(disc.mount()); };
    clickLine(row(jazz));
    EXPECT_EQ(desktop.questions.size(), 4u);
    EXPECT_EQ(desktop.openedFiles,
              (Lines{disc.root() + "Rock/song.mp3", disc.root() + "Jazz/Blue Hour.MP3"}));
    EXPECT_TRUE(errorTexts().empty());
}

// Real media under /media/USER/ with the default D:\\: a disc already on the
// shelf is known under its name when "Ajouter" is asked for another, and
// named by the warning that asks for another disc; the disc asked for opens
// when it comes.
TEST_F(LinuxTest, ARealDiscOfTheShelfIsKnownInTheDrive) {
    user = UserPlaces::fromSystem().user;
    mountTable = UserPlaces::fromSystem().mountTable;
    const std::string pid = std::to_string(::getpid());
    const RealMediaTurn turn;
    LoopMount a(user, "Melodex A " + pid);
    if (!a.why().empty()) GTEST_SKIP() << "no real mount here: " << a.why();
    LoopMount b(user, "Melodex B " + pid);
    if (!b.why().empty()) GTEST_SKIP() << "no second mount here: " << b.why();
    const std::string mp3("ID3\x03\0\0\0\0\0\0\xff\xfb\x90\x64\0\0\0\0", 18);
    a.write("Rock/song.mp3", mp3);
    a.write("Jazz/x.mp3", mp3);
    b.write("Pop/y.mp3", mp3);
    ASSERT_TRUE(b.unmount());
    std::string table;
    ASSERT_EQ(readWholeFile(mountTable, table), ReadStatus::Ok);
    // Media mounted before these come after them: D: is the one mounted last.
    const Lines media = removableRoots(parseMountInfo(table), user);
    if (media.empty() || media.front() != a.root())
        GTEST_SKIP() << "D: is another medium here: " << (media.empty() ? "" : media.front());

    startShown();
    ASSERT_EQ(toBytes(w->eCD->text()), "D:\\");
    w->eDSK->setText(QStringLiteral("DISQUE_A"));
    w->Button1->click();
    ASSERT_TRUE(desktop.questions.empty());
    const std::string dskA = readFile(dir / "DISQUE_A.dsk");
    const std::string shelf = listFolder(dir.path());
    w->eDSK->setText(QStringLiteral("AUTRE"));
    desktop.answers = {Answer::No};
    w->Button1->click();
    ASSERT_EQ(desktop.questions.size(), 1u);
    EXPECT_EQ(desktop.questions[0].text, "Ce disque est déjà catalogué sous le nom \"DISQUE_A\". "
                                         "Le cataloguer aussi sous le nom \"AUTRE\" ?");
    EXPECT_EQ(listFolder(dir.path()), shelf);
    EXPECT_EQ(readFile(dir / "DISQUE_A.dsk"), dskA);

    // Another disc of the shelf in the drive.
    ASSERT_TRUE(a.unmount());
    ASSERT_TRUE(b.mount());
    w->eDSK->setText(QStringLiteral("DISQUE_B"));
    w->Button1->click();
    ASSERT_EQ(desktop.questions.size(), 1u);
    ASSERT_EQ(readFile(dir / "DISQUE_B.dsk"), "DISQUE_B:\\Pop\\y.mp3\r\n");
    pick("DISQUE_A");
    desktop.whileAsking = [&] {
        EXPECT_TRUE(b.unmount());
        EXPECT_TRUE(a.mount());
    };
    clickLine(row("DISQUE_A:\\Rock\\song.mp3"));
    ASSERT_EQ(desktop.questions.size(), 2u);
    EXPECT_EQ(desktop.questions[1].text, "Inserez le disque \"DISQUE_A\" dans le lecteur \"D:\\\"\n"
                                         "Le disque dans le lecteur est \"DISQUE_B\".");
    EXPECT_TRUE(desktop.questions[1].closedByItself);
    EXPECT_EQ(desktop.openedFiles, Lines{a.root() + "Rock/song.mp3"});
    EXPECT_TRUE(errorTexts().empty());
}

// The catalogue folder on a medium mounted read-only: removing a catalogue
// fails with the error box and leaves it, its tag file and the selector.
TEST_F(LinuxTest, ACatalogueOnAReadOnlyFolderStays) {
    const RealMediaTurn turn;
    LoopMount shelf(UserPlaces::fromSystem().user, "Melodex Etagere " + std::to_string(::getpid()));
    if (!shelf.why().empty()) GTEST_SKIP() << "no real mount here: " << shelf.why();
    shelf.write("Melodex.ini", "");
    shelf.write("CD1.dsk", "CD1:\\a.mp3\r\n");
    shelf.write("CD1.tags", "x");
    ASSERT_TRUE(shelf.unmount());
    ASSERT_TRUE(shelf.mount(true));
    w = std::make_unique<TfmMain>(desktop, shelf.root() + "Melodex", places());
    ASSERT_EQ(selector(), Lines{"CD1"});
    pick("CD1");
    desktop.answers = {Answer::Yes};
    w->removeCatalogueAction()->trigger();
    EXPECT_EQ(errorTexts(),
              Lines{"Impossible de supprimer le fichier " + shelf.root() + "CD1.dsk."});
    EXPECT_EQ(listFolder(shelf.root()), "CD1.dsk,CD1.tags,Melodex.ini,lost+found");
    EXPECT_EQ(selector(), Lines{"CD1"});
    EXPECT_EQ(lines(), Lines{"CD1:\\a.mp3"});
    w.reset();
}

// Two media really mounted one after the other, as a stick is plugged in while
// an image is mounted: "Ajouter" on D: reads the one mounted last, and the
// progress names its folders; an entry found only on the other still opens.
// So again once the first is unmounted and a third mounted, which may be given
// the first one's freed mount ID, lower than the second's.
TEST_F(LinuxTest, TheDefaultDriveIsTheMediumMountedLast) {
    user = UserPlaces::fromSystem().user;
    mountTable = UserPlaces::fromSystem().mountTable;
    const std::string pid = std::to_string(::getpid());
    const RealMediaTurn turn;
    LoopMount first(user, "Melodex Premier " + pid);
    if (!first.why().empty()) GTEST_SKIP() << "no real mount here: " << first.why();
    first.write("Rock/song.mp3", "ID3");
    first.write("Blues/b.mp3", "ID3");
    LoopMount second(user, "Melodex Second " + pid);
    if (!second.why().empty()) GTEST_SKIP() << "no second mount here: " << second.why();
    second.write("Rock/song.mp3", "ID3");
    std::string table;
    ASSERT_EQ(readWholeFile(mountTable, table), ReadStatus::Ok);
    for (const MountEntry& m : parseMountInfo(table))
        if (m.source.rfind("/dev/sr", 0) == 0)
            GTEST_SKIP() << "a disc is in an optical drive here, and D: is it: " << m.root;
    dir.write("CD0.dsk", "CD0:\\Blues\\b.mp3\r\nCD0:\\Rock\\song.mp3\r\n");

    startShown();
    ASSERT_EQ(toBytes(w->eCD->text()), "D:\\");
    w->Button1->click();
    ASSERT_TRUE(desktop.questions.empty());
    EXPECT_EQ(readFile(dir / "CDMP3_01.dsk"), "CDMP3_01:\\Rock\\song.mp3\r\n");
    // The root, then each folder in the file system's order (lost+found too).
    Lines folders;
    for (const auto& step : desktop.steps)
        if (!step.folder.empty()) folders.push_back(step.folder);
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(folders[0], second.root());
    EXPECT_NE(std::find(folders.begin(), folders.end(), second.root() + "Rock/"), folders.end());
    for (const std::string& f : folders)
        EXPECT_EQ(f.substr(0, second.root().size()), second.root());
    pick("CD0");
    clickLine(row("CD0:\\Rock\\song.mp3"));
    clickLine(row("CD0:\\Blues\\b.mp3"));
    EXPECT_EQ(desktop.openedFiles,
              (Lines{second.root() + "Rock/song.mp3", first.root() + "Blues/b.mp3"}));

    ASSERT_TRUE(first.unmount());
    LoopMount third(user, "Melodex Troisieme " + pid);
    if (!third.why().empty()) GTEST_SKIP() << "no third mount here: " << third.why();
    third.write("Jazz/j.mp3", "ID3");
    desktop.steps.clear();
    desktop.answers = {Answer::Yes}; // replace CDMP3_01
    w->Button1->click();
    EXPECT_EQ(readFile(dir / "CDMP3_01.dsk"), "CDMP3_01:\\Jazz\\j.mp3\r\n");
    ASSERT_FALSE(desktop.steps.empty());
    EXPECT_EQ(desktop.steps[0].folder, third.root());
    EXPECT_TRUE(errorTexts().empty());
}

// A real disc that fails while it is catalogued again: its files first (their
// data beyond the cut), then its folders. Songs that cannot be read are still
// entries, without tags, and counted; folders that cannot be read are asked
// about: Non leaves the catalogue and its tag file byte for byte, Oui keeps
// their old lines with their tags. A link to "/" on the disc is passed over;
// one inside it is followed.
TEST_F(LinuxTest, ADiscFailingMidScanIsStillCataloguedAndSaysWhatItCouldNotRead) {
    // A user of the test's own, so that no other test's disc counts its medium.
    LoopMount disc("melodex-fail-" + std::to_string(::getpid()), "Disc");
    if (!disc.why().empty()) GTEST_SKIP() << "no real mount here: " << disc.why();
    for (int f = 1; f <= 12; ++f)
        for (int i = 1; i <= 20; ++i)
            disc.write("d" + std::to_string(f) + "/s" + std::to_string(i) + ".mp3",
                       mpegFrames(3) + id3v1Tag("Titre " + std::to_string(i), "Artiste", "", "",
                                                static_cast<unsigned char>(i), 0));
    ASSERT_EQ(::symlink("/", (disc.root() + "toroot").c_str()), 0);
    ASSERT_EQ(::symlink("d1", (disc.root() + "again").c_str()), 0);
    const std::string root = disc.root();

    start();
    w->eDSK->setText(QStringLiteral("EJ"));
    w->eCD->setText(fromBytes(root));
    // A walk of the whole system would be cancelled long before its end.
    desktop.cancelAtStep = 20000;
    w->Button1->click();
    ASSERT_TRUE(errorTexts().empty()) << errorTexts().front();
    const std::string dsk = readFile(dir / "EJ.dsk");
    const std::string tags = readFile(dir / "EJ.tags");
    ASSERT_EQ(countLines(dsk), 260u); // 12 folders of 20, and again\ (d1) once more
    EXPECT_EQ(dsk.find("toroot"), std::string::npos);
    EXPECT_NE(dsk.find("EJ:\\again\\s1.mp3\r\n"), std::string::npos);

    // Songs changed since, so that their tags are read again.
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file()) {
            struct timespec t[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, e.path().c_str(), t, 0), 0);
        }
    // Where the songs' data lie on the medium: the cut goes through the middle
    // of them, so that half the songs read and half do not.
    std::vector<std::uint64_t> starts;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file() && e.path().extension() == ".mp3") {
            const int fd = ::open(e.path().c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            // A fiemap followed by room for its one extent.
            alignas(
                struct fiemap) char room[sizeof(struct fiemap) + sizeof(struct fiemap_extent)]{};
            auto* map = reinterpret_cast<struct fiemap*>(room);
            map->fm_length = FIEMAP_MAX_OFFSET;
            map->fm_flags = FIEMAP_FLAG_SYNC;
            map->fm_extent_count = 1;
            const bool mapped = ::ioctl(fd, FS_IOC_FIEMAP, map) == 0 && map->fm_mapped_extents;
            ::close(fd);
            if (mapped) starts.push_back(map->fm_extents[0].fe_physical);
        }
    ASSERT_EQ(starts.size(), 240u);
    std::sort(starts.begin(), starts.end());
    const std::uintmax_t dataCut = starts[starts.size() / 2] / 512 * 512;
    ASSERT_TRUE(disc.unmount()) << disc.output();
    disc.keep();
    const auto failingAgain = [&](std::uintmax_t cut, std::deque<Answer> answers) {
        // Nothing of the disc kept in memory but its top folder, then the cut.
        if (disc.mounted()) { // a step before failed
            ASSERT_TRUE(disc.unmount()) << disc.output();
        }
        disc.putBack();
        ASSERT_TRUE(disc.mount(true)) << disc.output();
        ASSERT_EQ(std::distance(std::filesystem::directory_iterator(root),
                                std::filesystem::directory_iterator()),
                  15); // lost+found too
        ASSERT_TRUE(disc.cutShort(cut)) << disc.output();
        desktop.errors.clear();
        desktop.questions.clear();
        desktop.unreadable = 0;
        desktop.answers = answers;
        w->Button1->click();
        EXPECT_TRUE(errorTexts().empty()) << errorTexts().front();
        ASSERT_TRUE(disc.unmount()) << disc.output();
    };
    // The entries of a catalogue's text, and the tag lines of a tag file.
    const auto entries = [](const std::string& text) {
        std::vector<std::string> out;
        forEachLine(text, [&](std::string_view line) { out.emplace_back(line); });
        std::sort(out.begin(), out.end());
        return out;
    };
    // An 8 MiB ext4 of 1 KiB blocks keeps its inodes in its first MiB, its
    // folders' blocks past it, and the files' data in its last MiBs.
    failingAgain(dataCut, {Answer::Yes});
    EXPECT_EQ(desktop.questions.size(), 1u); // the overwrite question alone
    EXPECT_EQ(entries(readFile(dir / "EJ.dsk")), entries(dsk));
    EXPECT_GT(desktop.unreadable, 0u);
    // The songs that could not be read have no tags now, the others theirs.
    const std::string tagsNow = readFile(dir / "EJ.tags");
    std::size_t untagged = 0;
    forEachLine(*tagFileBody(tagsNow), [&](std::string_view line) {
        const std::optional<TagLineView> v = viewTagLine(line);
        untagged += v && v->artist.empty();
    });
    EXPECT_EQ(untagged, desktop.unreadable);
    EXPECT_LT(untagged, 260u);
    // Put back as it was, for the folders' turn.
    ASSERT_EQ(replaceFileContents(dir / "EJ.dsk", dsk), WriteStatus::Ok);
    ASSERT_EQ(replaceFileContents(dir / "EJ.tags", tags), WriteStatus::Ok);

    failingAgain(1 << 20, {Answer::Yes, Answer::No});
    ASSERT_EQ(desktop.questions.size(), 2u);
    // Which folder comes first is the file system's order ("again" is d1 too).
    EXPECT_EQ(desktop.questions[1].text.rfind("Impossible de lire le dossier " + root, 0), 0u)
        << desktop.questions[1].text;
    EXPECT_EQ(readFile(dir / "EJ.dsk"), dsk);
    EXPECT_EQ(readFile(dir / "EJ.tags"), tags);
    failingAgain(1 << 20, {Answer::Yes, Answer::Yes});
    ASSERT_EQ(desktop.questions.size(), 2u);
    // What could not be listed is kept as the old catalogue knew it, in its place.
    EXPECT_EQ(readFile(dir / "EJ.dsk"), dsk);
    forEachLine(*tagFileBody(tags), [&](std::string_view line) {
        EXPECT_NE(readFile(dir / "EJ.tags").find(std::string(line)), std::string::npos) << line;
    });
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
    EXPECT_EQ(listFolder(dir / "data/Melodex"), "Jazz.dsk,Jazz.tags,Melodex.ini,Melodex.txt,a.dsk");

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
    // The same disc under another name: asked first.
    desktop.answers = {Answer::Yes};
    w->Button1->click();
    EXPECT_EQ(desktop.questions.back().text, "Ce disque est déjà catalogué sous le nom \"CD1\". "
                                             "Le cataloguer aussi sous le nom \"CD3\" ?");
    EXPECT_EQ(listFolder(dir.path()),
              "CD1.DSK,CD1.tags,CD3.dsk,CD3.tags,Melodex.ini,Melodex.txt,cd2.Dsk");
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
                                    QStringLiteral("Doublons"), QString(),
                                    QStringLiteral("Recherche large")}));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("c:\\autre.mp3"));
    EXPECT_EQ(desktop.questions.size(), 1u);
    EXPECT_TRUE(desktop.openedFiles.empty());
}

// Real MP3 files catalogued with "Ajouter" (their tags read by TagLib) are
// found by artist, title or album as the query is typed; the list shows the
// tags after the entry, in the tooltip and to screen readers, and copies the
// entry alone; a copy of the shelf keeps its tags, a catalogue changed by hand
// loses them.
TEST_F(LinuxTest, SongsCataloguedWithTheirTagsAreFoundByArtistAndShowThem) {
    const std::string frames =
        id3v2Frame(3, "TPE1", 0, "Miles Davis") + id3v2Frame(3, "TIT2", 0, "So What") +
        id3v2Frame(3, "TALB", 0, "Kind of Blue") + id3v2Frame(3, "TRCK", 0, "1");
    cd.write("Jazz/Davis/01 Piste 1.mp3", id3v2Tag(3, frames) + mpegFrames(200));
    cd.write("Jazz/Davis/02 Piste 2.mp3", mpegFrames(20)); // no tags
    // Windows-1252 in an ID3v1 title: "Mon cœur – été".
    cd.write("a.mp3",
             mpegFrames(20) + id3v1Tag("Mon c\x9Cur \x96 \xE9t\xE9", "Dalida", "", "1975", 3, 12));
    insertDisc();
    startShown();
    w->eDSK->setText(QStringLiteral("CD1"));
    w->Button1->click();
    ASSERT_TRUE(errorTexts().empty());
    const std::string piste1 = "CD1:\\Jazz\\Davis\\01 Piste 1.mp3";

    w->eRech->setFocus();
    type("MILES");
    ASSERT_EQ(lines(), Lines{piste1});
    EXPECT_EQ(counter(), "1 sur 3 mp3 au total.");
    const QModelIndex line = w->lines().index(0);
    EXPECT_EQ(line.data(Qt::DisplayRole).toString(), fromBytes(piste1));
    EXPECT_EQ(line.data(Qt::AccessibleTextRole).toString(), fromBytes(piste1));
    EXPECT_TRUE(line.data(ResultModel::TagRunRole)
                    .toString()
                    .startsWith(QString::fromUtf8("Miles Davis – So What (0:0")))
        << line.data(ResultModel::TagRunRole).toString().toStdString();
    const QString tip = line.data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(
        tip.startsWith(QString::fromUtf8("Artiste\u00A0: Miles Davis\nTitre\u00A0: So "
                                         "What\nAlbum\u00A0: Kind of Blue\nPiste\u00A0: 1\n")))
        << tip.toStdString();
    EXPECT_TRUE(tip.contains(QString::fromUtf8("Débit\u00A0: 128 kbit/s"))) << tip.toStdString();
    EXPECT_EQ(line.data(Qt::AccessibleDescriptionRole).toString(),
              QString(tip).replace(QLatin1Char('\n'), QStringLiteral(", ")));
    // Ctrl+C copies the entry without its tags.
    QApplication::clipboard()->clear();
    clickLine(0);
    w->lb->setFocus();
    QTest::keyClick(w->lb, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), fromBytes(piste1));

    // The album and a title decoded from Windows-1252; the query typed in UTF-8.
    w->eRech->clear();
    w->eRech->setText(QStringLiteral("kind of"));
    EXPECT_EQ(lines(), Lines{piste1});
    w->eRech->setText(QString::fromUtf8("cœur – été"));
    ASSERT_EQ(lines(), Lines{"CD1:\\a.mp3"});
    EXPECT_EQ(w->lines().index(0).data(ResultModel::TagRunRole).toString(),
              QString::fromUtf8("Dalida – Mon cœur – été"));

    // The view of the catalogue shows the tags of the songs that have them.
    pick("CD1");
    ASSERT_EQ(w->lines().count(), 3);
    QStringList runs;
    for (int i = 0; i < 3; ++i)
        runs << w->lines().index(i).data(ResultModel::TagRunRole).toString().left(21);
    EXPECT_EQ(lines(), (Lines{"CD1:\\a.mp3", piste1, "CD1:\\Jazz\\Davis\\02 Piste 2.mp3"}));
    // The file without ID3 tags has only its sound's bitrate: nothing follows it.
    EXPECT_EQ(runs, (QStringList{QString::fromUtf8("Dalida – Mon cœur – é"),
                                 QString::fromUtf8("Miles Davis – So What"), QString()}));
    EXPECT_TRUE(w->lines()
                    .index(2)
                    .data(Qt::ToolTipRole)
                    .toString()
                    .startsWith(QString::fromUtf8("Débit\u00A0: 128 kbit/s\nTaille\u00A0: ")));

    // The shelf copied over (new files, new dates, as cp makes them): the
    // same bytes keep their tags, in the search and in the view.
    for (const char* name : {"CD1.dsk", "CD1.tags"}) {
        const std::string bytes = readFile(dir / name);
        ASSERT_EQ(::unlink((dir / name).c_str()), 0);
        dir.write(name, bytes);
        const timespec when[2] = {{0, UTIME_OMIT}, {1600000000, 500000000}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), when, 0), 0);
    }
    w->eRech->setText(QStringLiteral("miles davis"));
    ASSERT_EQ(lines(), Lines{piste1});
    EXPECT_TRUE(w->lines().hasTags(0));
    pick("CD1");
    EXPECT_TRUE(w->lines().hasTags(row(piste1)));

    // One byte of the catalogue changed by another program, its size kept:
    // the tags no longer vouch for it and go.
    std::string dsk = readFile(dir / "CD1.dsk");
    dsk[dsk.find("a.mp3")] = 'b';
    dir.write("CD1.dsk", dsk);
    w->eRech->setText(QStringLiteral("so what"));
    EXPECT_TRUE(lines().empty());
    w->eRech->setText(QStringLiteral("piste 1"));
    ASSERT_EQ(lines(), Lines{piste1});
    EXPECT_FALSE(w->lines().hasTags(0));
    EXPECT_TRUE(errorTexts().empty());
}

} // namespace
} // namespace melodex::test
