// What the program needs to start and where its window first shows: a
// graphical session (else one sentence and exit code 1, with nothing written),
// and the designed place and size, moved and made smaller only as far as the
// screen asks, at any scale factor.
#include <QLineEdit>
#include <QScreen>
#include <array>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/application.h"
#include "tests/windowfixture.h"

extern char** environ;

namespace melodex::test {

namespace {

TEST(GraphicalSession, ADisplayOrAPlatformAskedForLetsQtStart) {
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<const char*> args;
        bool named;
    };
    const Case cases[] = {
        {{}, {}, false},
        {{{"HOME", "/home/moi"}, {"XDG_SESSION_TYPE", "x11"}}, {}, false},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}}, {}, false},
        {{{"DISPLAY", ":0"}}, {}, true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, {}, true},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, {}, true},
        {{}, {"-platform", "offscreen"}, true},
        {{}, {"--platform", "vnc"}, true},
        {{}, {"-platform"}, false}, // no name: Qt ignores it
        {{}, {"platform", "offscreen"}, false},
        {{}, {"-style", "Fusion"}, false},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv{"Melodex"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        std::string shown;
        for (const auto& [name, value] : c.env)
            shown += name + "=" + value + " ";
        for (const char* a : c.args)
            shown += std::string(a) + " ";
        EXPECT_EQ(graphicalSessionNamed(static_cast<int>(argv.size()), argv.data(),
                                        [&c](const char* name) -> const char* {
                                            const auto it = c.env.find(name);
                                            return it == c.env.end() ? nullptr : it->second.c_str();
                                        }),
                  c.named)
            << shown;
    }
}

TEST(WindowPlace, TheOuterRectangleIsMovedThenMadeSmallerOnlyAsFarAsTheAreaAsks) {
    struct Case {
        QRect outer, available, fitted;
    };
    const Case cases[] = {
        // Fits: unchanged, also touching the edges.
        {{324, 276, 515, 389}, {0, 0, 1280, 800}, {324, 276, 515, 389}},
        {{0, 0, 515, 389}, {0, 0, 515, 389}, {0, 0, 515, 389}},
        // Too low (scale 1.25 on 1366x768): up to the bottom edge, no more.
        {{324, 276, 515, 389}, {0, 0, 1093, 614}, {324, 225, 515, 389}},
        // Too far right and down (scale 2 on 1280x800).
        {{324, 276, 515, 389}, {0, 0, 640, 400}, {125, 11, 515, 389}},
        // Above and left of the area (a panel at the top, a screen further right).
        {{324, 276, 515, 389}, {400, 300, 1000, 700}, {400, 300, 515, 389}},
        // Larger than the area: its size, at its corner.
        {{324, 276, 515, 389}, {0, 27, 480, 293}, {0, 27, 480, 293}},
        // Too wide only: narrowed, its height and top kept.
        {{324, 276, 515, 389}, {0, 0, 400, 800}, {0, 276, 400, 389}},
        // A screen left of and above the origin.
        {{324, 276, 515, 389}, {-1280, -200, 1280, 800}, {-515, 211, 515, 389}},
        // No area known: unchanged.
        {{324, 276, 515, 389}, {}, {324, 276, 515, 389}},
    };
    for (const Case& c : cases) {
        const QRect got = fitInside(c.outer, c.available);
        EXPECT_EQ(got, c.fitted) << "in " << c.available.x() << "," << c.available.y() << " "
                                 << c.available.width() << "x" << c.available.height();
        if (!c.available.isEmpty()) {
            EXPECT_TRUE(c.available.contains(got));
        }
    }
}

// The offscreen platform's screen is 800x800: the design (frame included) ends
// 39 pixels right of it.
TEST_F(WindowTest, AWindowTooWideForItsPlaceIsMovedLeftAsFarAsItMustAndKeepsItsSize) {
    ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry(), QRect(0, 0, 800, 800));
    startShown();
    EXPECT_EQ(w->frameGeometry().topLeft(), QPoint(800 - 515, 276));
    EXPECT_EQ(w->size(), QSize(507, 362));
}

// ---- The real program --------------------------------------------------------

// The environment given to a child: only these, plus the sanitizers' options
// so that a sanitized build keeps its suppressions.
std::vector<std::string> childEnvironment(const std::vector<std::string>& vars) {
    std::vector<std::string> env = vars;
    for (char** e = environ; *e; ++e)
        for (const char* prefix : {"ASAN_", "LSAN_", "UBSAN_"})
            if (std::string_view(*e).rfind(prefix, 0) == 0) env.emplace_back(*e);
    return env;
}

// Starts argv[0] with exactly env; its output and error output go to log.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& log) {
    std::vector<char*> a, e;
    for (const auto& s : argv)
        a.push_back(const_cast<char*>(s.c_str()));
    for (const auto& s : env)
        e.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    e.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        execve(a[0], a.data(), e.data());
        _exit(127);
    }
    return pid;
}

void end(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    if (waitUpTo(pid, 5000) == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

TEST(NoDisplay, TheProgramSaysItNeedsAGraphicalSessionAndWritesNothing) {
    namespace fs = std::filesystem;
    TempDir dir;
    dir.mkdir("bin");
    dir.mkdir("home");
    fs::copy_file(MELODEX_EXE, dir / "bin/Melodex");
    const pid_t pid =
        spawn({dir / "bin/Melodex"},
              childEnvironment({"HOME=" + dir / "home", "XDG_DATA_HOME=" + dir / "data",
                                "PATH=/usr/bin:/bin", "LANG=C.UTF-8"}),
              dir / "stderr");
    ASSERT_GT(pid, 0);
    const int status = waitUpTo(pid, 20000);
    if (status == -1) end(pid);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(readFile(dir / "stderr"), std::string(kNoGraphicalSession) + "\n");
    EXPECT_EQ(listFolder(dir.path()), "bin,home,stderr");
    EXPECT_EQ(listFolder(dir / "bin"), "Melodex");
    EXPECT_EQ(listFolder(dir / "home"), "");
}

// The full path of a command found on PATH, or "".
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const std::string candidate = folder + "/" + name;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

// A private X server (no window manager) on a free display number.
class Xvfb {
  public:
    Xvfb(const std::string& exe, const std::string& screen, const std::string& log) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = spawn({exe, "-displayfd", std::to_string(fds[1]), "-screen", "0", screen + "x24",
                      "-nolisten", "tcp"},
                     childEnvironment({"PATH=/usr/bin:/bin"}), log);
        close(fds[1]);
        // Xvfb writes the number of the display it took once it is ready.
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~Xvfb() { end(pid_); }
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    const std::string& display() const { return display_; } // "" when it did not start

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// The output of a shell command.
std::string output(const std::string& command) {
    std::string out;
    if (FILE* f = popen(command.c_str(), "r")) {
        std::array<char, 4096> buf{};
        for (std::size_t n; (n = fread(buf.data(), 1, buf.size(), f)) > 0;)
            out.append(buf.data(), n);
        pclose(f);
    }
    return out;
}

// The value after "label" on its line of xwininfo's report.
int field(const std::string& report, const std::string& label) {
    const std::size_t at = report.find(label);
    return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + label.size());
}

// The real program on a real X server of a laptop's size, at the scale factor
// its user set: its window (with no window manager, its frame is its client
// area) must lie whole on the screen, at its designed size (scaled) since that
// fits every screen here.
TEST(ScaledScreen, TheProgramsWindowLiesWholeOnTheScreen) {
    const std::string xvfb = onPath("Xvfb"), xdotool = onPath("xdotool"),
                      xwininfo = onPath("xwininfo");
    if (xvfb.empty() || xdotool.empty() || xwininfo.empty())
        GTEST_SKIP() << "needs Xvfb, xdotool and xwininfo";
    struct Case {
        const char* scale;
        int width, height;
        double factor;
    };
    for (const Case& c :
         {Case{"1", 1280, 800, 1}, Case{"1.25", 1366, 768, 1.25}, Case{"2", 1280, 800, 2}}) {
        SCOPED_TRACE(std::string("scale ") + c.scale);
        TempDir dir;
        dir.mkdir("home");
        dir.mkdir("run");
        chmod((dir / "run").c_str(), 0700);
        const Xvfb server(xvfb, std::to_string(c.width) + "x" + std::to_string(c.height),
                          dir / "xvfb.log");
        ASSERT_NE(server.display(), "") << readFile(dir / "xvfb.log");
        const pid_t pid = spawn(
            {MELODEX_EXE},
            childEnvironment({"DISPLAY=" + server.display(), "QT_QPA_PLATFORM=xcb",
                              std::string("QT_SCALE_FACTOR=") + c.scale, "HOME=" + dir / "home",
                              "XDG_DATA_HOME=" + dir / "data", "XDG_RUNTIME_DIR=" + dir / "run",
                              "PATH=/usr/bin:/bin", "LANG=C.UTF-8"}),
            dir / "melodex.log");
        ASSERT_GT(pid, 0);
        const std::string x = "DISPLAY=" + server.display() + " ";
        const std::string id =
            output(x + "timeout 20 " + xdotool + " search --sync --onlyvisible --pid " +
                   std::to_string(pid) + " 2>/dev/null | head -1");
        const std::string report = id.empty() ? "" : output(x + xwininfo + " -id " + id);
        end(pid);
        ASSERT_NE(report, "") << "no window; the program said:\n" << readFile(dir / "melodex.log");
        const QRect window(field(report, "Absolute upper-left X:"),
                           field(report, "Absolute upper-left Y:"), field(report, "Width:"),
                           field(report, "Height:"));
        EXPECT_TRUE(QRect(0, 0, c.width, c.height).contains(window))
            << window.x() << "," << window.y() << " " << window.width() << "x" << window.height();
        EXPECT_EQ(window.size(), QSize(qRound(507 * c.factor), qRound(362 * c.factor)));
        if (c.factor == 1) {
            EXPECT_EQ(window.topLeft(), QPoint(324, 276));
        }
    }
}

} // namespace

} // namespace melodex::test
