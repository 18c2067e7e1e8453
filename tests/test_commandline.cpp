// The search from a terminal: the real program, started with no display,
// prints what the window lists for the same shelf and query, exits 0, 1 or 2,
// and writes nothing.
#include <QLineEdit>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

#include "app/application.h"
#include "app/resultmodel.h"
#include "tests/windowfixture.h"

extern char** environ;

namespace melodex::test {
namespace {

struct Outcome {
    int code = -1;
    std::string out, err;
};

class CommandLineTest : public WindowTest {
  protected:
    void SetUp() override {
        SongTags piaf;
        piaf.artist = "\xC3\x89"
                      "dith Piaf";
        piaf.title = "Hymne \xC3\xA0 l'amour";
        piaf.genre = "Chanson";
        piaf.year = 1950;
        piaf.seconds = 205;
        piaf.bitrate = 128;
        piaf.size = 3000000;
        SongTags miles;
        miles.artist = "Miles Davis";
        miles.title = "Bitches Brew";
        miles.year = 1970;
        miles.seconds = 1620;
        miles.size = 9000000;
        writeTaggedCatalogue(dir, "CD1",
                             {{"CD1:\\Piaf\\Hymne.mp3", piaf},
                              {"CD1:\\Jazz\\Brew.mp3", miles},
                              {"CD1:\\Piaf\\Padam.mp3", SongTags{}}});
        // Made on Windows, no tag file.
        dir.write("Vieux.dsk", "Vieux:\\Piaf\\\xC9"
                               "dith - Milord.mp3\r\nVieux:\\Brel\\Amsterdam.mp3\r\n");
        dir.write("Melodex.ini", "");
        std::filesystem::copy_file(MELODEX_EXE, exe());
    }
    // The program run with args, without a display or a platform named.
    Outcome run(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{exe()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> env{"HOME=" + dir / "home", "XDG_DATA_HOME=" + dir / "data",
                                     "PATH=/usr/bin:/bin", "LANG=C.UTF-8"};
        for (char** e = environ; *e; ++e)
            for (const char* prefix : {"ASAN_", "LSAN_", "UBSAN_"})
                if (std::string_view(*e).rfind(prefix, 0) == 0) env.emplace_back(*e);
        std::vector<char*> a, e;
        for (const auto& s : argv)
            a.push_back(const_cast<char*>(s.c_str()));
        for (const auto& s : env)
            e.push_back(const_cast<char*>(s.c_str()));
        a.push_back(nullptr);
        e.push_back(nullptr);
        const std::string outPath = scratch / "out", errPath = scratch / "err";
        const pid_t pid = fork();
        if (pid == 0) {
            if (!freopen(outPath.c_str(), "w", stdout) || !freopen(errPath.c_str(), "w", stderr))
                _exit(126);
            execve(a[0], a.data(), e.data());
            _exit(127);
        }
        Outcome r;
        int status = 0;
        if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
            r.code = WEXITSTATUS(status);
        r.out = readFile(outPath);
        r.err = readFile(errPath);
        return r;
    }
    // What the window lists for query, as the terminal is to print it.
    std::string windowLists(const std::string& query) {
        w->eRech->clear();
        type(query);
        std::string text;
        const QAbstractItemModel& m = w->lines();
        for (int row = 0; row < m.rowCount(); ++row) {
            text += m.index(row, 0).data(Qt::DisplayRole).toString().toStdString();
            const QString run = m.index(row, 0).data(ResultModel::TagRunRole).toString();
            if (!run.isEmpty()) text += "\t" + run.toStdString();
            text += "\n";
        }
        return text;
    }
    TempDir scratch; // the outputs, outside the data folder
};

TEST_F(CommandLineTest, ItPrintsWhatTheWindowListsAndExitsByWhatItFound) {
    const std::string before = listFolder(dir.path());
    const Outcome piaf = run({"--cherche", "piaf"});
    EXPECT_EQ(piaf.code, 0);
    EXPECT_EQ(piaf.err, "");
    EXPECT_EQ(piaf.out, "CD1:\\Piaf\\Hymne.mp3\t\xC3\x89"
                        "dith Piaf \xE2\x80\x93 Hymne \xC3\xA0 l'amour (3:25)\n"
                        "CD1:\\Piaf\\Padam.mp3\n"
                        "Vieux:\\Piaf\\\xC3\x89"
                        "dith - Milord.mp3\n");
    const Outcome none = run({"--cherche", "zzz"});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "");
    // The plain rule: a filter is text, found nowhere.
    EXPECT_EQ(run({"--cherche", "annee:1970"}).code, 1);

    // The window, on the same shelf, lists the same lines.
    startShown();
    w->eRech->setFocus();
    for (const char* query : {"piaf", "mp3",
                              "\xC3\x89"
                              "dith"})
        EXPECT_EQ(run({"--cherche", query}).out, windowLists(query)) << query;
    // With the broad rule named in the settings file: its finds and filters.
    w->broadSearch()->trigger();
    w->FormDestroy(nullptr);
    ASSERT_NE(readFile(dir / "Melodex.ini").find("Large=1"), std::string::npos);
    for (const char* query : {"edith", "annee:1970-1979", "piaf duree<300", "genre:"}) {
        const Outcome r = run({"--cherche", query});
        EXPECT_EQ(r.out, windowLists(query)) << query;
        EXPECT_EQ(r.code, r.out.empty() ? 1 : 0) << query;
    }
    EXPECT_EQ(run({"--cherche", "annee:1970-1979"}).out,
              "CD1:\\Jazz\\Brew.mp3\tMiles Davis \xE2\x80\x93 Bitches Brew (27:00)\n");
    w->shutDown();
    w.reset();

    // Nothing written by the program run from the terminal: the folder holds
    // what the window left, no home or data folder was made.
    const std::string settings = readFile(dir / "Melodex.ini");
    run({"--cherche", "piaf"});
    EXPECT_EQ(listFolder(dir.path()), before);
    EXPECT_EQ(readFile(dir / "Melodex.ini"), settings);
}

TEST_F(CommandLineTest, ErrorsAndTheUsage) {
    // A catalogue that cannot be opened: its message, in French, and 2.
    dir.mkdir("Casse.dsk");
    const Outcome broken = run({"--cherche", "piaf"});
    EXPECT_EQ(broken.code, 2);
    EXPECT_EQ(broken.err, "Impossible d'ouvrir le fichier " + dir / "Casse.dsk\n");
    std::filesystem::remove(dir / "Casse.dsk");

    struct Case {
        std::vector<std::string> args;
        int code;
        bool usageOut, usageErr;
    };
    const Case cases[] = {
        {{"--aide"}, 0, true, false},
        {{"--aide", "x"}, 2, false, true},
        {{"--cherche"}, 2, false, true},
        {{"--cherche", "piaf", "brel"}, 2, false, true},
    };
    for (const Case& c : cases) {
        const Outcome r = run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.size();
        EXPECT_EQ(r.out.find("Utilisation : melodex") == 0, c.usageOut) << r.out;
        EXPECT_EQ(r.err.find("Utilisation : melodex") != std::string::npos, c.usageErr) << r.err;
    }
    EXPECT_EQ(run({"--cherche"}).err.rfind("L'option --cherche attend une requ\xC3\xAAte.", 0), 0u);
    // Without an option, the window: no display, so the sentence that says so.
    const Outcome window = run({});
    EXPECT_EQ(window.code, 1);
    EXPECT_EQ(window.err, std::string(kNoGraphicalSession) + "\n");
}

} // namespace
} // namespace melodex::test
