// The data folder shared by two computers through a real file server: an SSH
// server on the loopback address, started here with a key made here, and
// two sshfs mounts of one folder, each the data folder of one "computer" (a
// child process, the second under a host name of its own). Skipped unless
// root, with sshd, sshfs and /dev/fuse; every wait bounded.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <random>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "catalogue/disc.h"
#include "catalogue/search.h"
#include "catalogue/tagfile.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/savelock.h"
#include "tests/tagfiles.h"
#include "tests/testutil.h"

namespace melodex::test {
namespace {

// Runs a program to its end (found in the usual folders); its status, or 127.
int run(const std::vector<std::string>& args, std::string& output) {
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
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
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool executable(const char* path) {
    return ::access(path, X_OK) == 0;
}

// A port of the loopback address free a moment ago.
int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

bool listening(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return ok;
}

// sshd on 127.0.0.1 serving work/served, mounted twice through sshfs.
class SshShare {
  public:
    SshShare() {
        if (::geteuid() != 0) {
            why_ = "not running as root";
            return;
        }
        for (const char* tool :
             {"/usr/sbin/sshd", "/usr/bin/sshfs", "/usr/bin/ssh-keygen", "/usr/bin/fusermount3"})
            if (!executable(tool)) {
                why_ = std::string("no ") + tool;
                return;
            }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = "no /dev/fuse";
            return;
        }
        std::string out;
        for (const char* key : {"client", "host"})
            if (run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", work_ / key}, out) != 0) {
                why_ = "ssh-keygen: " + out;
                return;
            }
        work_.write("authorized_keys", readFile(work_ / "client.pub"));
        work_.mkdir("served");
        for (const char* m : {"m1", "m2"})
            work_.mkdir(m);
        port_ = freePort();
        // Privilege separation wants its empty folder.
        if (::mkdir("/run/sshd", 0755) == 0) madeRunSshd_ = true;
        work_.write("sshd_config", "Port " + std::to_string(port_) +
                                       "\nListenAddress 127.0.0.1\nHostKey " + work_ / "host" +
                                       "\nAuthorizedKeysFile " + work_ / "authorized_keys" +
                                       "\nPermitRootLogin prohibit-password\n"
                                       "PasswordAuthentication no\nKbdInteractiveAuthentication "
                                       "no\nUsePAM no\nStrictModes no\nPidFile none\n"
                                       "Subsystem sftp internal-sftp\n");
        const std::string config = work_ / "sshd_config", log = work_ / "sshd.log";
        sshd_ = ::fork();
        if (sshd_ == 0) {
            ::setpgid(0, 0);
            ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", config.c_str(), "-E",
                    log.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 100 && !listening(port_); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!listening(port_)) {
            why_ = "sshd did not start";
            if (pathExists(log)) why_ += ": " + readFile(log);
            return;
        }
        for (const char* m : {"m1", "m2"}) {
            const std::string point = work_ / m;
            // No cache of names, attributes or contents: each look asks the server,
            // as the README says to mount a shared data folder.
            const std::string options =
                "port=" + std::to_string(port_) + ",IdentityFile=" + work_ / "client" +
                ",StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes,"
                "ConnectTimeout=10,dir_cache=no,attr_timeout=0,entry_timeout=0,"
                "negative_timeout=0";
            if (run({"timeout", "30", "sshfs", "-o", options, "root@127.0.0.1:" + work_ / "served",
                     point},
                    out) != 0) {
                why_ = "sshfs: " + out;
                return;
            }
            mounted_.push_back(point);
        }
    }
    ~SshShare() {
        std::string out;
        for (const std::string& m : mounted_)
            if (run({"fusermount3", "-u", m}, out) != 0) run({"umount", "-l", m}, out);
        if (sshd_ > 0) {
            ::kill(-sshd_, SIGTERM);
            if (waitUpTo(sshd_, 5000) < 0) {
                ::kill(-sshd_, SIGKILL);
                ::waitpid(sshd_, nullptr, 0);
            }
        }
        if (madeRunSshd_) ::rmdir("/run/sshd");
    }
    SshShare(const SshShare&) = delete;
    SshShare& operator=(const SshShare&) = delete;

    const std::string& why() const { return why_; }
    // The data folder of computer i (0 or 1), ending with "/".
    std::string folder(int i) const { return work_ / (i == 0 ? "m1/" : "m2/"); }
    std::string served() const { return work_ / "served/"; }

  private:
    TempDir work_;
    std::string why_;
    int port_ = 0;
    pid_t sshd_ = -1;
    bool madeRunSshd_ = false;
    std::vector<std::string> mounted_;
};

// The second computer: a host name of its own, for its locks and files.
constexpr const char* kOtherHost = "salon";

// Runs f in a child that stands for computer i, ended after 60 seconds at
// most; returns the child.
pid_t onComputer(int i, const std::function<int()>& f) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(60);
        if (i == 1 && (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(kOtherHost, 5) != 0))
            ::_exit(90);
        int status = 91;
        try {
            status = f();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "computer %d: %s (errno %d)\n", i + 1, e.what(), errno);
        }
        ::_exit(status);
    }
    return pid;
}
int exitOf(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Version v of a disc: its catalogue (every version of the same size) and
// its tag file, each song's artist naming the version.
struct Version {
    std::string text, tags;
};
Version version(const std::string& disc, int v, int songs) {
    std::vector<TagLine> lines;
    std::string text;
    for (int i = 0; i < songs; ++i) {
        TagLine t;
        t.entry =
            disc + ":\\Rock\\" + (v ? "Bravo" : "Alpha") + "\\" + std::to_string(1000 + i) + ".mp3";
        t.tags.artist = v ? "Second" : "Premier";
        t.tags.size = 1;
        text += t.entry + "\r\n";
        lines.push_back(std::move(t));
    }
    return {text, tagFileOf(catalogueStamp(text), lines)};
}

struct Listed : LineSink {
    std::vector<std::pair<std::string, std::string>> lines;
    void clearLines() override { lines.clear(); }
    void addLine(std::string_view line) override { lines.emplace_back(line, "-"); }
    void addTaggedLine(std::string_view line, const SongTags& tags) override {
        lines.emplace_back(line, tags.artist);
    }
};

// Whether what was listed is one version of the disc whole, with its tags.
bool oneVersionWhole(const Listed& l, const std::string& disc, int songs) {
    if (l.lines.size() != static_cast<std::size_t>(songs)) return false;
    for (int v : {0, 1}) {
        bool all = true;
        const std::string part = std::string("\\") + (v ? "Bravo" : "Alpha") + "\\";
        for (const auto& [line, artist] : l.lines)
            all = all && line.starts_with(disc + ":\\Rock" + part) &&
                  artist == (v ? "Second" : "Premier");
        if (all) return true;
    }
    return false;
}

class SharedFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!share.why().empty()) GTEST_SKIP() << share.why();
    }
    SshShare share;
};

// One computer saves a disc again and again, versions of the same size within
// the same second; the other searches it and views it meanwhile through its
// own mount: every look finds one version whole, with its tags.
TEST_F(SharedFolder, ASearchOnOneComputerSeesTheOtherOnesSaveWhole) {
    constexpr int kSongs = 300;
    const Version a0 = version("DISQUE_A", 0, kSongs), a1 = version("DISQUE_A", 1, kSongs);
    saveDisc(share.folder(0), "DISQUE_A", a0.text, a0.tags);
    const pid_t writer = onComputer(0, [&] {
        for (int round = 0; round < 30; ++round) {
            const Version& v = round % 2 ? a0 : a1;
            saveDisc(share.folder(0), "DISQUE_A", v.text, v.tags);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return 0;
    });
    const pid_t reader = onComputer(1, [&] {
        int bad = 0;
        for (int round = 0; round < 40; ++round) {
            Listed found, viewed;
            searchCatalogues(
                found, share.folder(1), {"DISQUE_A"}, ".mp3", [] {}, SearchRule::Plain);
            ChargeBase(viewed, share.folder(1), "DISQUE_A");
            if (!oneVersionWhole(found, "DISQUE_A", kSongs)) {
                std::fprintf(stderr, "search %d: %zu lines, first %s / %s\n", round,
                             found.lines.size(),
                             found.lines.empty() ? "" : found.lines[0].first.c_str(),
                             found.lines.empty() ? "" : found.lines[0].second.c_str());
                ++bad;
            }
            if (!oneVersionWhole(viewed, "DISQUE_A", kSongs)) ++bad;
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
        }
        return bad ? 1 : 0;
    });
    EXPECT_EQ(exitOf(writer), 0);
    EXPECT_EQ(exitOf(reader), 0);
}

// A disc being saved on one computer: the other is told so and writes
// nothing. Then both save it at once, again and again: each save goes in
// whole or is told, and no lock is left.
TEST_F(SharedFolder, TwoComputersSavingOneDiscAtOnce) {
    constexpr int kSongs = 200;
    const Version b0 = version("DISQUE_B", 0, kSongs), b1 = version("DISQUE_B", 1, kSongs);
    int held[2], done[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t holder = onComputer(0, [&] {
        std::string on;
        const std::optional<SaveLock> lock =
            SaveLock::take(share.folder(0) + "DISQUE_B.verrou", on);
        char c = lock ? 'y' : 'n';
        (void)!::write(held[1], &c, 1);
        (void)!::read(done[0], &c, 1);
        return lock ? 0 : 1;
    });
    char c = 0;
    ASSERT_EQ(::read(held[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    const std::string host = hostName();
    const pid_t refused = onComputer(1, [&] {
        try {
            saveDisc(share.folder(1), "DISQUE_B", b1.text, b1.tags);
        } catch (const Error& e) {
            const std::string expected =
                "Le disque \"DISQUE_B\" est en cours de catalogage sur " + host + ".";
            return e.what() == expected && !fileExists(share.folder(1) + "DISQUE_B.dsk") ? 0 : 2;
        }
        return 1;
    });
    EXPECT_EQ(exitOf(refused), 0);
    (void)!::write(done[1], "x", 1);
    EXPECT_EQ(exitOf(holder), 0);
    for (int fd : {held[0], held[1], done[0], done[1]})
        ::close(fd);
    EXPECT_FALSE(pathExists(share.served() + "DISQUE_B.verrou"));

    // Both at once: exit code 0 when every save went in or was told.
    std::vector<pid_t> savers;
    for (int computer : {0, 1})
        savers.push_back(onComputer(computer, [&, computer] {
            int saved = 0;
            for (int round = 0; round < 15; ++round) {
                try {
                    const Version& v = (round + computer) % 2 ? b1 : b0;
                    saveDisc(share.folder(computer), "DISQUE_B", v.text, v.tags);
                    ++saved;
                } catch (const Error& e) {
                    if (std::string(e.what()).find("en cours de catalogage sur") ==
                        std::string::npos)
                        return 3;
                }
            }
            return saved > 0 ? 0 : 4;
        }));
    for (pid_t p : savers)
        EXPECT_EQ(exitOf(p), 0);
    for (int computer : {0, 1}) {
        Listed viewed;
        ChargeBase(viewed, share.folder(computer), "DISQUE_B");
        EXPECT_TRUE(oneVersionWhole(viewed, "DISQUE_B", kSongs)) << computer;
    }
    EXPECT_FALSE(pathExists(share.served() + "DISQUE_B.verrou"));
}

// Saves killed at random moments: every time the other computer finds one
// version whole with its tags, and the next save on the killed one's computer
// goes in (its lock, of a process gone, taken over).
TEST_F(SharedFolder, SavesKilledAnywhereLeaveTheDiscWholeAndNoLockInTheWay) {
    constexpr int kSongs = 3000;
    const Version c0 = version("DISQUE_C", 0, kSongs), c1 = version("DISQUE_C", 1, kSongs);
    saveDisc(share.folder(0), "DISQUE_C", c0.text, c0.tags);
    // How long one save takes here.
    const auto t0 = std::chrono::steady_clock::now();
    saveDisc(share.folder(0), "DISQUE_C", c1.text, c1.tags);
    const long saveUs = static_cast<long>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
            .count());
    const unsigned seed = std::random_device{}();
    std::mt19937 rng(seed);
    std::uniform_int_distribution<long> delay(0, saveUs * 3 / 2);
    int lockLeft = 0;
    for (int round = 0; round < 20; ++round) {
        const Version& v = round % 2 ? c1 : c0;
        const pid_t saver = onComputer(0, [&] {
            saveDisc(share.folder(0), "DISQUE_C", v.text, v.tags);
            return 0;
        });
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        ::kill(saver, SIGKILL);
        exitOf(saver);
        lockLeft += pathExists(share.served() + "DISQUE_C.verrou");
        const pid_t looker = onComputer(1, [&] {
            Listed found;
            searchCatalogues(
                found, share.folder(1), {"DISQUE_C"}, ".mp3", [] {}, SearchRule::Plain);
            return oneVersionWhole(found, "DISQUE_C", kSongs) ? 0 : 1;
        });
        EXPECT_EQ(exitOf(looker), 0) << "round " << round << ", seed " << seed;
        const pid_t next = onComputer(0, [&] {
            saveDisc(share.folder(0), "DISQUE_C", c0.text, c0.tags);
            return 0;
        });
        EXPECT_EQ(exitOf(next), 0) << "round " << round << ", seed " << seed;
    }
    std::printf("sshfs: 20 saves killed, a save takes %ld us, locks left by a kill %d\n", saveUs,
                lockLeft);
    EXPECT_FALSE(pathExists(share.served() + "DISQUE_C.verrou"));
    Listed viewed;
    ChargeBase(viewed, share.served(), "DISQUE_C");
    EXPECT_TRUE(oneVersionWhole(viewed, "DISQUE_C", kSongs));
}

} // namespace
} // namespace melodex::test
