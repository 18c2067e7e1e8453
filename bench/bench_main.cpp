// Times Melodex's own code paths against the usual command-line tools on the
// same generated files, side by side in one run, and prints medians, ratios and
// whether each goal is met.
//
//   melodex_bench DATA_FOLDER [--big] [--rounds N] [--only LETTERS]
//   melodex_bench --profile SHELF_FOLDER QUERY ROUNDS [broad]   (the sorted search alone, to
//   profile; broad: by the broad rule)
//
// Ours runs in this process, on a warm file cache, exactly as the window calls
// it; the other tools run as whole processes (posix_spawn, then waitpid), with
// their output written to a scratch file (the last command of a pipeline, sort,
// writes to /dev/null). Each round runs both, the first alternating.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "app/application.h"
#include "app/conventions.h"
#include "app/duplicatesearch.h"
#include "app/resultmodel.h"
#include "bench/shelfgen.h"
#include "bench/window_bench.h"
#include "catalogue/catalogue.h"
#include "catalogue/entry.h"
#include "catalogue/search.h"
#include "catalogue/tagfile.h"
#include "catalogue/textrules.h"
#include "platform/pathtext.h"
#include "platform/progress.h"
#include "platform/qt/progress_qt.h"
#include "platform/taglibreader.h"
#include "scan/cataloguer.h"
#include "scan/recognition.h"
#include "scan/scanner.h"
#include "tests/tagfiles.h"

extern char** environ;

using namespace melodex;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint64_t kSeed = 20260101;

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

double seconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::vector<std::string> discsOf(const std::string& folder) {
    StringList paths;
    ListeFichiers(paths, folder + "/", ".dsk", false);
    std::vector<std::string> discs;
    for (const std::string& p : paths.items())
        discs.push_back(NomBase(p));
    std::sort(discs.begin(), discs.end());
    return discs;
}

// An external command, run in folder `cwd` with LC_ALL=C. Its output goes to a
// scratch file, not /dev/null: grep treats output to /dev/null like -q and stops
// at the first match.
std::string scratchFile = "/tmp/melodex-bench-out";
struct Command {
    std::vector<std::string> argv;
    std::string cwd;
    const char* out = nullptr; // null: the scratch file
    std::string text() const {
        std::string s;
        for (std::size_t i = 0; i < argv.size() && i < 8; ++i)
            s += (i ? " " : "") + argv[i];
        if (argv.size() > 8) s += " ...";
        return s;
    }
};

std::vector<char*> envWithCLocale(std::vector<std::string>& keep) {
    keep.clear();
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "LC_ALL=", 7) != 0 && std::strncmp(*e, "LANG=", 5) != 0)
            keep.emplace_back(*e);
    keep.emplace_back("LC_ALL=C");
    std::vector<char*> env;
    for (std::string& s : keep)
        env.push_back(s.data());
    env.push_back(nullptr);
    return env;
}

// Runs cmd; returns its wall time in seconds. Its standard output goes to
// `out` (a path), the scratch file by default.
double runCommand(const Command& cmd, const char* out = nullptr) {
    if (!out) out = cmd.out ? cmd.out : scratchFile.c_str();
    std::vector<std::string> args = cmd.argv;
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> keep;
    std::vector<char*> env = envWithCLocale(keep);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!cmd.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cmd.cwd.c_str());
    const auto t0 = Clock::now();
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), env.data()) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const auto t1 = Clock::now();
    posix_spawn_file_actions_destroy(&fa);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        std::fprintf(stderr, "%s failed\n", cmd.text().c_str());
        std::exit(1);
    }
    return seconds(t0, t1);
}

std::string commandOutput(const Command& cmd) {
    char path[] = "/tmp/melodex-bench-XXXXXX";
    const int fd = ::mkstemp(path);
    ::close(fd);
    runCommand(cmd, path);
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(path);
    return text;
}

// Sum of the numbers after the last ":" of each line (grep -c / rg -c / wc -l output).
long long sumCounts(const std::string& text, bool wc) {
    long long sum = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (wc) {
            if (line.find(" total") != std::string::npos) continue;
            sum += std::atoll(line.c_str());
        } else {
            const std::size_t colon = line.rfind(':');
            sum += std::atoll(line.c_str() + (colon == std::string::npos ? 0 : colon + 1));
        }
    }
    return sum;
}

struct Row {
    std::string name;
    std::string theirs;
    double ours, other;
    std::string note;
    double ratio = -1; // when not ours / other: the median of paired rounds' ratios
    double shownRatio() const { return ratio >= 0 ? ratio : ours / other; }
};
std::vector<Row> rows;
std::string only = "abcdefgw"; // the cases to run (--only)
bool runs(char c) {
    return only.find(c) != std::string::npos;
}

struct Target {
    std::string name;
    double ratio, goal;
};
std::vector<Target> targets;
std::vector<Target> memoryTargets; // printed last
std::string memoryNotes;

// Alternating rounds of ours and theirs; returns the medians.
std::pair<double, double> sideBySide(const std::function<void()>& ours, const Command& theirs,
                                     int rounds) {
    ours();             // warm the cache and the heap
    runCommand(theirs); // and the tool's pages
    std::vector<double> a, b;
    for (int i = 0; i < rounds; ++i) {
        auto runOurs = [&] {
            const auto t0 = Clock::now();
            ours();
            a.push_back(seconds(t0, Clock::now()));
        };
        if (i % 2 == 0) {
            runOurs();
            b.push_back(runCommand(theirs));
        } else {
            b.push_back(runCommand(theirs));
            runOurs();
        }
    }
    return {median(a), median(b)};
}

// Medians of ours and theirs, and the median of each round's ratio of the two.
struct Paired {
    double ours, theirs, ratio;
    int rounds;
};

// The processors this process may run on.
std::vector<int> allowedProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &set)) cpus.push_back(c);
    return cpus;
}

// While it lives, this thread runs on one processor only, and so does any
// process or thread it starts (which inherit its mask).
class OnProcessor {
  public:
    explicit OnProcessor(int cpu) {
        kept_ = ::sched_getaffinity(0, sizeof before_, &before_) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (kept_) ::sched_setaffinity(0, sizeof one, &one);
    }
    ~OnProcessor() {
        if (kept_) ::sched_setaffinity(0, sizeof before_, &before_);
    }
    OnProcessor(const OnProcessor&) = delete;
    OnProcessor& operator=(const OnProcessor&) = delete;

  private:
    cpu_set_t before_;
    bool kept_ = false;
};

// For a goal close to its ratio on a machine others share. Each round starts
// with an untimed run of both, so that both are timed on an equally warm file
// cache whatever ran before (the host may take pages back between rounds), then
// times both, the first alternating. The ratio is the median of the rounds' own
// ratios: the two runs of a round share the machine's load of that moment, while
// a ratio of medians over all rounds divides times taken under different loads.
// With `oneProcessor` (for ours on this thread alone), each round runs both on
// one processor, the next round on the next: on this virtual machine a process
// ran find 27 ms on one processor and 36 ms on another at the same moment, so
// a round whose two runs landed apart compared processors, not programs.
Paired pairedRounds(const std::function<void()>& ours, const Command& theirs, int rounds,
                    bool oneProcessor = false) {
    const std::vector<int> cpus = allowedProcessors();
    std::vector<double> a, b, ratios;
    for (int i = 0; i < rounds; ++i) {
        std::optional<OnProcessor> on;
        if (oneProcessor && !cpus.empty())
            on.emplace(cpus[static_cast<std::size_t>(i) % cpus.size()]);
        ours();
        runCommand(theirs);
        double mine = 0, other = 0;
        const auto runOurs = [&] {
            const auto t0 = Clock::now();
            ours();
            mine = seconds(t0, Clock::now());
        };
        if (i % 2 == 0) {
            runOurs();
            other = runCommand(theirs);
        } else {
            other = runCommand(theirs);
            runOurs();
        }
        a.push_back(mine);
        b.push_back(other);
        ratios.push_back(mine / other);
    }
    return {median(a), median(b), median(ratios), rounds};
}

// The rounds of a paired case at --rounds N: 9 rounds left the median of the
// scanner's ratios a few hundredths either way, 45 about one.
int pairedCount(int rounds) {
    return 5 * rounds;
}

void recordPaired(const std::string& name, const std::string& theirsName, const Paired& p,
                  const std::string& note) {
    rows.push_back({name, theirsName, p.ours, p.theirs,
                    note + "; ratio: median of " + std::to_string(p.rounds) + " rounds' ratios",
                    p.ratio});
}

// The same for two ways of ours, in this process.
std::pair<double, double> oursSideBySide(const std::function<void()>& a,
                                         const std::function<void()>& b, int rounds) {
    a();
    b();
    std::vector<double> ta, tb;
    const auto timed = [](const std::function<void()>& f, std::vector<double>& times) {
        const auto t0 = Clock::now();
        f();
        times.push_back(seconds(t0, Clock::now()));
    };
    for (int i = 0; i < rounds; ++i) {
        if (i % 2 == 0) {
            timed(a, ta);
            timed(b, tb);
        } else {
            timed(b, tb);
            timed(a, ta);
        }
    }
    return {median(ta), median(tb)};
}

void record(const std::string& name, const std::string& theirsName, std::pair<double, double> m,
            const std::string& note = "") {
    rows.push_back({name, theirsName, m.first, m.second, note});
}

void goal(const std::string& name, const std::pair<double, double>& m, double g) {
    targets.push_back({name, m.first / m.second, g});
}

void goal(const std::string& name, const Paired& p, double g) {
    targets.push_back({name, p.ratio, g});
}

// args followed by the catalogues of discs, each with its tag file when tags is set.
std::vector<std::string> withFiles(std::vector<std::string> args,
                                   const std::vector<std::string>& discs, bool tags = true) {
    for (const std::string& d : discs) {
        args.push_back(d + ".dsk");
        if (tags) args.push_back(d + ".tags");
    }
    return args;
}

// The window's search: lines added to the list model, the counter text made
// after each catalogue. Returns the number of lines found.
int search(ResultModel& model, const std::string& folder, const std::vector<std::string>& discs,
           const std::string& query, int total, std::string& counter,
           SearchRule rule = SearchRule::Plain) {
    ResultModel::Batch batch(model);
    searchCatalogues(
        model, folder + "/", discs, query, [&] { counter = counterText(model.count(), total); },
        rule);
    batch.end();
    return model.count();
}

// What a paint of the first screen asks of the model.
void firstScreen(const ResultModel& model) {
    for (int row = 0; row < std::min(model.count(), 40); ++row)
        (void)model.data(model.index(row), Qt::DisplayRole);
}

int grandTotal(const std::string& folder, const std::vector<std::string>& discs) {
    std::size_t sum = 0;
    for (const std::string& d : discs)
        sum += countLines(readCatalogueText(folder + "/", d));
    return static_cast<int>(sum);
}

long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field));
    return -1;
}

// The bytes of a list's lines, and of the tags it holds of their songs (their
// texts and numbers), as f's allowance counts them; tagged: the lines with tags.
struct ListBytes {
    std::size_t lines = 0, tags = 0;
    int tagged = 0;
};
ListBytes listBytes(const ResultModel& model) {
    ListBytes b;
    for (int i = 0; i < model.count(); ++i) {
        b.lines += model.line(i).size();
        if (!model.hasTags(i)) continue;
        const SongTags t = model.tags(i);
        b.tags += t.artist.size() + t.title.size() + t.album.size() + t.genre.size() + 5;
        ++b.tagged;
    }
    return b;
}

// Run in a fresh process: the peak memory of one search in sorted mode (as the
// window runs it once the notice has gone) over the growth before it.
// With the broad rule, `before` is searched first (its list emptied after),
// so that what it leaves made for the tag files counts too.
int peakMain(const std::string& folder, const std::string& query,
             SearchRule rule = SearchRule::Plain, const std::string& before = "") {
    const std::vector<std::string> discs = discsOf(folder);
    ResultModel model;
    model.setSorted();
    std::string counter;
    const long startRss = statusKb("VmRSS:");
    if (!before.empty()) {
        search(model, folder, discs, before, 0, counter, rule);
        model.completeOrder();
        model.clear();
    }
    search(model, folder, discs, query, 0, counter, rule);
    firstScreen(model);
    model.completeOrder(); // the rest of the order, as the window makes it next
    const long peak = statusKb("VmHWM:");
    const ListBytes b = listBytes(model);
    std::printf("%ld %zu %d %zu %d\n", (peak - startRss) * 1024, b.lines, model.count(), b.tags,
                b.tagged);
    return 0;
}

// The songs on several discs, as "Doublons" lists them, with the tags their tag files give.
int duplicates(ResultModel& model, const std::string& folder,
               const std::vector<std::string>& discs) {
    searchDuplicates(model, folder + "/", discs);
    return model.count();
}

// Run in a fresh process: the peak memory of "Doublons" over the growth before
// it, the bytes and count of the lines it found, and f's allowance for this
// shelf: the bytes of what the every-line search finds on it, lines and tags
// counted as f counts them.
int peakDuplicatesMain(const std::string& folder) {
    const std::vector<std::string> discs = discsOf(folder);
    ResultModel model;
    model.setSorted();
    const long before = statusKb("VmRSS:");
    {
        ResultModel::Batch batch(model);
        duplicates(model, folder, discs);
        batch.end();
    }
    firstScreen(model);
    const long peak = statusKb("VmHWM:");
    const std::size_t found = listBytes(model).lines;
    const int count = model.count();
    model.clear();
    ResultModel every;
    every.setSorted();
    std::string counter;
    search(every, folder, discs, ".mp3", 0, counter);
    const ListBytes b = listBytes(every);
    std::printf("%ld %zu %d %zu %zu\n", (peak - before) * 1024, found, count, b.lines, b.tags);
    return 0;
}

// Run in a fresh process: the peak memory of one recognition of medium
// against the catalogues of shelf, over the growth before it, the number of
// catalogues it found and its time in ms.
int peakRecognitionMain(const std::string& shelf, const std::string& medium) {
    const std::vector<std::string> discs = discsOf(shelf);
    const long before = statusKb("VmRSS:");
    const auto t0 = Clock::now();
    NoProgress none;
    const Recognition r = recogniseDisc(medium + "/", shelf + "/", discs, none);
    const double ms = 1000 * seconds(t0, Clock::now());
    const long peak = statusKb("VmHWM:");
    std::printf("%ld %zu %.0f\n", (peak - before) * 1024, r.discs.size(), ms);
    return 0;
}

// Beside a small catalogue, a file of 1 GiB on the shelf: a catalogue of
// other lines (huge/shelf/HUGE.dsk), and a tag file made for other bytes
// (huge/tags/CD1.tags). Made once.
void ensureHugeFiles(const std::string& data) {
    const std::string huge = data + "/huge";
    if (exists(huge + ".done")) return;
    std::printf("making %s: a catalogue and a tag file of 1 GiB ...\n", huge.c_str());
    std::fflush(stdout);
    for (const char* folder : {"", "/shelf", "/tags", "/medium", "/medium/Rock"})
        ::mkdir((huge + folder).c_str(), 0755);
    std::string small;
    for (int i = 0; i < 5; ++i) {
        std::ofstream(huge + "/medium/Rock/" + std::to_string(i) + ".mp3") << "ID3";
        small += "CD1:\\Rock\\" + std::to_string(i) + ".mp3\r\n";
    }
    std::ofstream(huge + "/shelf/CD1.dsk", std::ios::binary) << small;
    std::ofstream(huge + "/tags/CD1.dsk", std::ios::binary) << small;
    const auto fill = [](const std::string& path, const std::string& header,
                         const std::string& line) {
        std::string block;
        for (int i = 0; i < 100000; ++i) {
            char number[16];
            std::snprintf(number, sizeof number, "%08d", i);
            block += line.substr(0, line.find('#')) + number + line.substr(line.find('#') + 1);
        }
        std::ofstream out(path, std::ios::binary);
        out << header;
        for (std::size_t n = 0; n < std::size_t{1} << 30; n += block.size())
            out << block;
    };
    fill(huge + "/shelf/HUGE.dsk", "", "HUGE:\\Some Folder\\Artist - Title #.mp3\r\n");
    DskStamp other = catalogueStamp("CD1:\\Other.mp3\r\n");
    other.entries = 5;
    fill(huge + "/tags/CD1.tags", tagFileHeader(other),
         "Artist\tTitle\tAlbum\tGenre\t1999\t1\t200\t192\t4000000\t1700000000\tCD1:\\#.mp3\n");
    std::ofstream(huge + ".done") << "done\n";
}

std::string selfExe() {
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;
    return self;
}

// A shelf with planted duplicates: the 1,000,000-entry shelf (its catalogues
// linked, not copied) and one more catalogue holding `planted` of its songs
// again, every 997th line under another disc name, half of them in upper case.
// Returns the planted lines.
std::vector<std::string> plantDuplicates(const std::string& shelf, const std::string& folder,
                                         const std::vector<std::string>& discs) {
    ::mkdir(folder.c_str(), 0755);
    std::vector<std::string> planted;
    std::string text;
    std::uint64_t n = 0;
    char* real = ::realpath(shelf.c_str(), nullptr);
    const std::string target = real ? real : shelf;
    std::free(real);
    for (const std::string& d : discs) {
        // Each catalogue with its tag file: links to the shelf's own files,
        // not copies of them.
        for (const char* ext : {".dsk", ".tags"}) {
            const std::string link = folder + "/" + d + ext;
            ::unlink(link.c_str());
            if (::symlink((target + "/" + d + ext).c_str(), link.c_str()) != 0) {
                std::perror(link.c_str());
                std::exit(1);
            }
        }
        forEachLine(readCatalogueText(shelf + "/", d), [&](std::string_view line) {
            if (n++ % 997 != 0) return;
            std::string copy = "CDMP3_DOUBLES" + std::string(line.substr(line.find(':')));
            if (planted.size() % 2)
                for (char& c : copy)
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            planted.push_back(copy);
            text += copy + "\r\n";
        });
    }
    std::ofstream(folder + "/CDMP3_DOUBLES.dsk", std::ios::binary) << text;
    return planted;
}

// The shelf's make-up, kept in its ".done" file: a shelf made by an older
// generator is made again.
constexpr const char* kShelfFormat = "accents-in-both-encodings+tag-files-by-content";

// Run under a profiler: the sorted search of query, `rounds` times over, and
// nothing else in the process.
int profileMain(const std::string& folder, const std::string& query, int rounds, SearchRule rule) {
    const std::vector<std::string> discs = discsOf(folder);
    ResultModel model;
    model.setSorted();
    std::string counter;
    std::vector<double> times, cpu, whole;
    auto cpuNow = [] {
        timespec t;
        ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
    };
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        const double c0 = cpuNow();
        search(model, folder, discs, query, 0, counter, rule);
        firstScreen(model);
        times.push_back(seconds(t0, Clock::now()));
        cpu.push_back(cpuNow() - c0);
        model.completeOrder();
        whole.push_back(seconds(t0, Clock::now()));
    }
    ResultModel unsorted;
    std::vector<double> finding;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        search(unsorted, folder, discs, query, 0, counter, rule);
        finding.push_back(seconds(t0, Clock::now()));
    }
    std::printf("%d lines sorted: median %.1f ms to the first screen (processor time %.1f ms), "
                "%.1f ms to the whole order; found without the sort: %.1f ms (%d rounds)\n",
                model.count(), median(times) * 1000, median(cpu) * 1000, median(whole) * 1000,
                median(finding) * 1000, rounds);
    return 0;
}

void ensureShelf(const std::string& data, const std::string& name, int discs) {
    const std::string folder = data + "/" + name;
    std::string bytesMade, format;
    std::ifstream(folder + ".done") >> bytesMade >> format;
    if (format == kShelfFormat) return;
    std::printf("making %s: %d catalogues of 2,500 entries, with their tag files ...\n",
                folder.c_str(), discs);
    std::fflush(stdout);
    const std::uint64_t bytes = bench::makeShelf(folder, discs, 2500, kSeed);
    std::ofstream(folder + ".done") << bytes << " " << kShelfFormat << "\n";
}

// The cases of one shelf; its targets are named with `prefix` ("" for the
// shelf of 1,000,000 entries, "big-" for the one of 5,000,000).
void benchShelf(const std::string& data, const std::string& name, int rounds,
                const std::string& prefix) {
    const std::string folder = data + "/" + name;
    const std::vector<std::string> discs = discsOf(folder);
    const int total = grandTotal(folder, discs);
    std::printf("\n%s: %zu catalogues, %d entries\n", folder.c_str(), discs.size(), total);
    std::string counter;
    const std::string tag = prefix.empty() ? "" : " (" + name + ")";

    // a. The search, in the list's order, over the catalogues and their tag
    // files, as the tools are run on both: queries that lines hold, then
    // (a-tags-) queries that only the songs' tags hold.
    struct Query {
        const char* label;
        const char* text;
        const char* target; // its goals' names, after the prefix
    };
    for (const Query q :
         {Query{"rare", "zanzibar", "a-rare"}, Query{"common", "love", "a-common"},
          Query{"every", ".mp3", "a-every"}, Query{"tags rare", "quasar", "a-tags-rare"},
          Query{"tags common", "minuit", "a-tags-common"}}) {
        if (!runs('a')) break;
        ResultModel model;
        const Command grep{withFiles({"grep", "-c", "-i", "-F", "--", q.text}, discs), folder};
        const Command rg{
            withFiles({"rg", "-j1", "-c", "-i", "-F", "--no-unicode", "--", q.text}, discs),
            folder};
        const int found = search(model, folder, discs, q.text, total, counter);
        int tagged = 0;
        for (int i = 0; i < model.count(); ++i)
            tagged += model.hasTags(i);
        const long long byGrep = sumCounts(commandOutput(grep), false);
        const long long byRg = sumCounts(commandOutput(rg), false);
        char note[160];
        std::snprintf(note, sizeof note, "%d lines, %d with tags (grep %lld, rg %lld)", found,
                      tagged, byGrep, byRg);
        auto ours = [&] { search(model, folder, discs, q.text, total, counter); };
        const std::string row = std::string("a ") + q.label + " \"" + q.text + "\"" + tag;
        const auto g = sideBySide(ours, grep, rounds);
        record(row, "grep -c -i -F", g, note);
        const auto r = sideBySide(ours, rg, rounds);
        record(row, "rg -j1 -c -i -F --no-unicode", r, note);
        const std::string label = q.label;
        if (label.find("every") == std::string::npos) {
            const bool rare = label.find("rare") != std::string::npos;
            goal(prefix + q.target + "-vs-grep", g, rare ? 0.75 : 0.3);
            goal(prefix + q.target + "-vs-rg", r, 1.0);
        } else {
            goal(prefix + "a-every-vs-grep", g, 1.0);
        }
    }

    // a. An accented query, typed in UTF-8: found in that form and in its
    // Windows-1252 form, as the tools are told to look for both.
    if (runs('a')) {
        const std::string utf8 = "caf\xC3\xA9", cp1252 = "caf\xE9";
        ResultModel model;
        const Command grep{withFiles({"grep", "-c", "-i", "-F", "-e", cp1252, "-e", utf8}, discs),
                           folder};
        const Command rg{withFiles({"rg", "-j1", "-c", "-i", "--no-unicode", "-e", "caf\\xE9", "-e",
                                    "caf\\xC3\\xA9"},
                                   discs),
                         folder};
        const int found = search(model, folder, discs, utf8, total, counter);
        const long long byGrep = sumCounts(commandOutput(grep), false);
        const long long byRg = sumCounts(commandOutput(rg), false);
        char note[160];
        std::snprintf(note, sizeof note, "%d lines (grep %lld, rg %lld)", found, byGrep, byRg);
        auto ours = [&] { search(model, folder, discs, utf8, total, counter); };
        const std::string row = "a accented \"" + utf8 + "\"" + tag;
        const auto g = sideBySide(ours, grep, rounds);
        record(row, "grep -c -i -F -e -e", g, note);
        const auto r = sideBySide(ours, rg, rounds);
        record(row, "rg -j1 -c -i --no-unicode -e -e", r, note);
        goal(prefix + "a-accented-vs-grep", g, 0.3);
        goal(prefix + "a-accented-vs-rg", r, 1.0);
    }

    // a. The broad rule ("Recherche large") on a query of two words, one in
    // the lines and one in the tags or both in every line, against the plain
    // rule on one of them.
    struct Broad {
        const char* label;
        const char* query;
        const char* plain;
        const char* target;
    };
    for (const Broad q : {Broad{"common", "love nina", "love", "a-broad-common-vs-plain"},
                          Broad{"every", "cdmp3 mp3", "mp3", "a-broad-every-vs-plain"}}) {
        if (!runs('a')) break;
        ResultModel broad, plain;
        const int found = search(broad, folder, discs, q.query, total, counter, SearchRule::Broad);
        const int plainFound = search(plain, folder, discs, q.plain, total, counter);
        char note[160];
        std::snprintf(note, sizeof note, "%d lines (the plain rule on \"%s\": %d)", found, q.plain,
                      plainFound);
        const auto m = oursSideBySide(
            [&] { search(broad, folder, discs, q.query, total, counter, SearchRule::Broad); },
            [&] { search(plain, folder, discs, q.plain, total, counter); }, rounds);
        record(std::string("a broad ") + q.label + " \"" + q.query + "\"" + tag,
               std::string("plain \"") + q.plain + "\"", m, note);
        goal(prefix + q.target, m, 2.0);
    }

    // a. The broad rule's filters on the songs' tags, alone or with a word,
    // against the plain rule on the common query.
    for (const Broad q : {Broad{"year", "annee:1970-1979", "love", "a-filter-year-vs-plain"},
                          Broad{"words", "jazz duree>5:00", "love", "a-filter-words-vs-plain"}}) {
        if (!runs('a')) break;
        ResultModel filtered, plain;
        const int found =
            search(filtered, folder, discs, q.query, total, counter, SearchRule::Broad);
        const int plainFound = search(plain, folder, discs, q.plain, total, counter);
        char note[160];
        std::snprintf(note, sizeof note, "%d lines (the plain rule on \"%s\": %d)", found, q.plain,
                      plainFound);
        const auto m = oursSideBySide(
            [&] { search(filtered, folder, discs, q.query, total, counter, SearchRule::Broad); },
            [&] { search(plain, folder, discs, q.plain, total, counter); }, rounds);
        record(std::string("a filter ") + q.label + " \"" + q.query + "\"" + tag,
               std::string("plain \"") + q.plain + "\"", m, note);
        goal(prefix + q.target, m, 2.0);
    }

    // c. The search from a terminal, the whole process (start, search, the
    // lines written in order), against grep counting over the same files. The
    // program finds the shelf as its data folder, by XDG_DATA_HOME.
    if (runs('c')) {
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        self[n > 0 ? n : 0] = 0;
        const std::string exe = std::filesystem::path(self).parent_path().parent_path() / "Melodex";
        // XDG_DATA_HOME is taken only when absolute.
        const std::string home = std::filesystem::absolute(data + "/cli-" + name);
        std::filesystem::create_directories(home);
        std::error_code ignored;
        std::filesystem::remove(home + "/Melodex", ignored);
        std::filesystem::create_directory_symlink(std::filesystem::absolute(folder),
                                                  home + "/Melodex");
        const char* const was = std::getenv("XDG_DATA_HOME");
        const std::string before = was ? was : "";
        ::setenv("XDG_DATA_HOME", home.c_str(), 1);
        const Command cli{{exe, "--cherche", "love"}, folder};
        const Command grep{withFiles({"grep", "-c", "-i", "-F", "--", "love"}, discs, false),
                           folder};
        runCommand(cli);
        std::ifstream printedFile(scratchFile, std::ios::binary);
        const std::string printed((std::istreambuf_iterator<char>(printedFile)),
                                  std::istreambuf_iterator<char>());
        const long long lines = std::count(printed.begin(), printed.end(), '\n');
        const long long byGrep = sumCounts(commandOutput(grep), false);
        std::vector<double> ours, theirs;
        for (int i = 0; i < rounds; ++i) {
            ours.push_back(runCommand(cli));
            theirs.push_back(runCommand(grep));
        }
        if (was)
            ::setenv("XDG_DATA_HOME", before.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
        char note[160];
        std::snprintf(note, sizeof note, "%lld lines printed (grep %lld)", lines, byGrep);
        const std::pair<double, double> m{median(ours), median(theirs)};
        record("c melodex --cherche \"love\"" + tag, "grep -c -i -F", m, note);
        goal(prefix + "c-cli-vs-grep", m, 3.0);
    }

    // b. The results in the list's sorted order, ready to paint.
    for (const Query q : {Query{"every", ".mp3", ""}, Query{"common", "love", ""}}) {
        if (!runs('b')) break;
        ResultModel model;
        model.setSorted();
        const std::string pipeline =
            std::string("grep -h -i -F -- '") + q.text + "' *.dsk | sort -f >/dev/null";
        const Command sh{{"sh", "-c", pipeline}, folder};
        auto ours = [&] {
            search(model, folder, discs, q.text, total, counter);
            firstScreen(model);
        };
        const auto m = sideBySide(ours, sh, std::max(3, rounds / 2));
        char note[64];
        std::snprintf(note, sizeof note, "%d lines sorted", model.count());
        const bool every = std::string(q.label) == "every";
        record(std::string("b sorted \"") + q.text + "\"" + tag, "grep -h -i -F | sort -f", m,
               note);
        goal(prefix + "b-sorted-" + q.label + "-vs-grep-sort", m, every ? 0.25 : 1.0);
        if (!every) continue;
        // The same, to the whole order: the rest of it, which the list makes
        // once the first screen is out, counted too.
        auto whole = [&] {
            ours();
            model.completeOrder();
        };
        const auto mw = sideBySide(whole, sh, std::max(3, rounds / 2));
        record(std::string("b sorted \"") + q.text + "\" whole" + tag, "grep -h -i -F | sort -f",
               mw, note);
        goal(prefix + "b-sorted-every-whole-vs-grep-sort", mw, 0.3);
    }

    // c. The grand total.
    if (runs('c')) {
        const Command wc{withFiles({"wc", "-l"}, discs), folder};
        int ours = 0;
        const auto m = sideBySide([&] { ours = grandTotal(folder, discs); }, wc, rounds);
        char note[64];
        std::snprintf(note, sizeof note, "%d lines (wc %lld)", ours,
                      sumCounts(commandOutput(wc), true));
        record("c grand total" + tag, "wc -l", m, note);
        goal(prefix + "c-total-vs-wc", m, 1.0);
    }

    // f. Peak memory of the every-line search, in a fresh process.
    if (runs('f')) {
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        self[n > 0 ? n : 0] = 0;
        const std::string out = commandOutput({{self, "--peak", folder, ".mp3"}, ""});
        long long peak = 0, bytes = 0, tagBytes = 0;
        int lines = 0, tagged = 0;
        std::sscanf(out.c_str(), "%lld %lld %d %lld %d", &peak, &bytes, &lines, &tagBytes, &tagged);
        // A line is its entry and the tags it carries.
        const double limit = 2.0 * static_cast<double>(bytes + tagBytes) + 30.0 * 1024 * 1024;
        char line[400];
        std::snprintf(line, sizeof line,
                      "f peak memory%s of the \".mp3\" search (sorted mode, fresh process): "
                      "%.1f MB for %d lines of %.1f MB, %d of them with tags of %.1f MB; "
                      "goal 2 x (lines + tags) + 30 MB = %.1f MB (2 x lines alone + 30 MB = "
                      "%.1f MB)\n",
                      tag.c_str(), static_cast<double>(peak) / 1048576, lines,
                      static_cast<double>(bytes) / 1048576, tagged,
                      static_cast<double>(tagBytes) / 1048576, limit / 1048576,
                      (2.0 * static_cast<double>(bytes) + 30.0 * 1024 * 1024) / 1048576);
        memoryNotes += line;
        // In MB: the peak against the allowance.
        memoryTargets.push_back(
            {prefix + "f-peak-memory-mb", static_cast<double>(peak) / 1048576, limit / 1048576});

        // The broad rule within the same allowance: a query whose words are
        // in the tags (the tags' fields folded and kept), then one whose words
        // are in every line.
        const std::string broadOut =
            commandOutput({{self, "--peak", folder, "cdmp3 mp3", "broad", "love nina"}, ""});
        long long broadPeak = 0, broadBytes = 0;
        int broadLines = 0;
        std::sscanf(broadOut.c_str(), "%lld %lld %d", &broadPeak, &broadBytes, &broadLines);
        std::snprintf(line, sizeof line,
                      "f peak memory%s of the broad \"love nina\" then \"cdmp3 mp3\" searches "
                      "(fresh process): %.1f MB for %d lines; goal as above, %.1f MB\n",
                      tag.c_str(), static_cast<double>(broadPeak) / 1048576, broadLines,
                      limit / 1048576);
        memoryNotes += line;
        memoryTargets.push_back({prefix + "f-broad-peak-memory-mb",
                                 static_cast<double>(broadPeak) / 1048576, limit / 1048576});

        // The filters within it too: a word and a filter, then a filter alone.
        const std::string filterOut = commandOutput(
            {{self, "--peak", folder, "annee:1970-1979", "broad", "jazz duree>5:00"}, ""});
        long long filterPeak = 0, filterBytes = 0;
        int filterLines = 0;
        std::sscanf(filterOut.c_str(), "%lld %lld %d", &filterPeak, &filterBytes, &filterLines);
        std::snprintf(line, sizeof line,
                      "f peak memory%s of the broad \"jazz duree>5:00\" then \"annee:1970-1979\" "
                      "searches (fresh process): %.1f MB for %d lines; goal as above, %.1f MB\n",
                      tag.c_str(), static_cast<double>(filterPeak) / 1048576, filterLines,
                      limit / 1048576);
        memoryNotes += line;
        memoryTargets.push_back({prefix + "f-filter-peak-memory-mb",
                                 static_cast<double>(filterPeak) / 1048576, limit / 1048576});
    }
}

// w. The window's key that searches every line, to its first screen painted.
void windowKey(const std::string& data, const std::string& name, int rounds,
               const std::string& prefix) {
    const std::string folder = data + "/" + name;
    const Command sh{{"sh", "-c", "grep -h -i -F -- 'mp3' *.dsk | sort -f >/dev/null"}, folder};
    runCommand(sh); // the tool's pages
    const bench::EveryLineKey w =
        bench::windowBench(data, folder, rounds, [&] { return 1000 * runCommand(sh); });
    const std::pair<double, double> m{w.ours / 1000, w.theirs / 1000};
    record("w key searching \"mp3\" (window)" + (prefix.empty() ? "" : " (" + name + ")"),
           "grep -h -i -F | sort -f", m, "to the first screen painted");
    goal(prefix + "w-every-key-vs-grep-sort", m, 0.15);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--peak") return peakMain(argv[2], argv[3]);
    if (argc == 6 && std::string(argv[1]) == "--peak" && std::string(argv[4]) == "broad")
        return peakMain(argv[2], argv[3], SearchRule::Broad, argv[5]);
    if (argc == 3 && std::string(argv[1]) == "--peak-duplicates")
        return peakDuplicatesMain(argv[2]);
    if (argc == 4 && std::string(argv[1]) == "--peak-recognition")
        return peakRecognitionMain(argv[2], argv[3]);
    if ((argc == 5 || argc == 6) && std::string(argv[1]) == "--profile")
        return profileMain(argv[2], argv[3], std::atoi(argv[4]),
                           argc == 6 && std::string(argv[5]) == "broad" ? SearchRule::Broad
                                                                        : SearchRule::Plain);
    if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    melodex::setUpApplication(app);
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: melodex_bench DATA_FOLDER [--big] [--rounds N] [--only abcdefgw]\n");
        return 2;
    }
    const std::string data = argv[1];
    bool big = false;
    int rounds = 9;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--big")
            big = true;
        else if (std::string(argv[i]) == "--rounds" && i + 1 < argc)
            rounds = std::atoi(argv[++i]);
        else if (std::string(argv[i]) == "--only" && i + 1 < argc)
            only = argv[++i];
    }
    if (::mkdir(data.c_str(), 0755) != 0 && errno != EEXIST) {
        std::perror(data.c_str());
        return 1;
    }
    scratchFile = data + "/tool-output";

    // The data, made once.
    ensureShelf(data, "shelf1m", 400);
    if (big) ensureShelf(data, "shelf5m", 2000);
    const std::string view = data + "/view";
    std::string viewMade;
    std::ifstream(view + ".done") >> viewMade;
    if (viewMade != "tag-file-by-content") {
        std::printf("making %s: one catalogue of 100,000 entries, with its tag file ...\n",
                    view.c_str());
        std::fflush(stdout);
        bench::makeCatalogue(view, "CDMP3_VIEW", 100000, kSeed + 1);
        std::ofstream(view + ".done") << "tag-file-by-content\n";
    }
    const std::string tree = data + "/tree";
    if (!exists(tree + ".done")) {
        std::printf("making %s: a disc tree of 100,000 files ...\n", tree.c_str());
        std::fflush(stdout);
        const int mp3 = bench::makeTree(tree, 100000, kSeed + 2);
        std::ofstream(tree + ".done") << mp3 << "\n";
    }

    benchShelf(data, "shelf1m", rounds, "");

    // f. Peak memory of a search beside a tag file of 1 GiB made for other
    // bytes, in a fresh process: its header alone is read.
    if (runs('f')) {
        ensureHugeFiles(data);
        const std::string out =
            commandOutput({{selfExe(), "--peak", data + "/huge/tags", "mp3"}, ""});
        long long peak = 0, bytes = 0;
        int lines = 0;
        std::sscanf(out.c_str(), "%lld %lld %d", &peak, &bytes, &lines);
        const double limit = 2.0 * static_cast<double>(bytes) + 30.0 * 1024 * 1024;
        char line[300];
        std::snprintf(line, sizeof line,
                      "f peak memory of a search beside a tag file of 1 GiB made for other bytes "
                      "(fresh process): %.1f MB for %d lines; goal 2 x lines + 30 MB = %.1f MB\n",
                      static_cast<double>(peak) / 1048576, lines, limit / 1048576);
        memoryNotes += line;
        memoryTargets.push_back({"f-beside-1gb-tag-file-peak-memory-mb",
                                 static_cast<double>(peak) / 1048576, limit / 1048576});
    }

    // d. The view of one catalogue of 100,000 entries.
    if (runs('d')) {
        const Command sort{{"sort", "-f", "CDMP3_VIEW.dsk"}, view, "/dev/null"};
        int lines = 0;
        const auto m = sideBySide(
            [&] {
                ResultModel model;
                model.setSorted();
                {
                    ResultModel::Batch batch(model);
                    ChargeBase(model, view + "/", "CDMP3_VIEW");
                    batch.end();
                }
                firstScreen(model);
                lines = model.count();
            },
            sort, rounds);
        record("d view of one catalogue", "sort -f", m, std::to_string(lines) + " lines sorted");
        goal("d-view-vs-sort", m, 0.5);
    }

    // e. The scanner.
    if (runs('e')) {
        const Command find{{"find", tree, "-iname", "*.mp3"}, ""};
        int found = 0;
        const Paired m = pairedRounds(
            [&] {
                StringList list;
                // As "Ajouter" runs it, with the progress window in the loop: shown
                // from the first folder on, here, rather than after half a second.
                QtProgress progress(nullptr, QStringLiteral("Melodex"),
                                    std::chrono::milliseconds(0));
                ListeFichiers(list, tree + "/", ".mp3", true, progress);
                found = list.count();
            },
            find, pairedCount(rounds), true);
        std::ifstream in(tree + ".done");
        int expected = 0;
        in >> expected;
        recordPaired("e scanner, 100,000 files", "find -iname '*.mp3'", m,
                     std::to_string(found) + " found (" + std::to_string(expected) +
                         " expected; find also enters dot-names)");
        goal("e-scan-vs-find", m, 0.6);
        // The same without the window, to tell its cost from the listing's.
        const Paired bare = pairedRounds(
            [&] {
                StringList list;
                NoProgress none;
                ListeFichiers(list, tree + "/", ".mp3", true, none);
            },
            find, pairedCount(rounds), true);
        recordPaired("e scanner, without the window", "find -iname '*.mp3'", bare, "no goal");
    }

    // e. Recognition of the 100,000-file tree in the drive: against its own
    // catalogue (found), and against the 400 catalogues of the shelf (none).
    if (runs('e')) {
        const std::string own = data + "/tree-catalogue/";
        ::mkdir(own.c_str(), 0755);
        {
            StringList list;
            ListeFichiers(list, tree + "/", ".mp3", true);
            for (int i = 0; i < list.count(); ++i)
                list.put(i, entryPrefix("TREE") +
                                std::string(listedRelative(list.get(i), tree + "/")));
            SauveBase(catalogueText(list), own, "TREE");
        }
        StringList paths;
        ListeFichiers(paths, data + "/shelf1m/", kCatalogueExtension, false);
        std::vector<std::string> shelf;
        for (const std::string& p : paths.items())
            shelf.push_back(NomBase(p));
        const Command find{{"find", tree, "-iname", "*.mp3"}, ""};
        bool known = false;
        const auto ownRun = sideBySide(
            [&] {
                NoProgress none;
                known = !recogniseDisc(tree + "/", own, {"TREE"}, none).discs.empty();
            },
            find, rounds);
        record("e recognition, its own catalogue", "find -iname '*.mp3'", ownRun,
               known ? "recognised; no goal" : "NOT recognised; no goal");
        bool none = true;
        const auto shelfRun = sideBySide(
            [&] {
                NoProgress quiet;
                none = recogniseDisc(tree + "/", data + "/shelf1m/", shelf, quiet).discs.empty();
            },
            find, rounds);
        record("e recognition, 400 catalogues", "find -iname '*.mp3'", shelfRun,
               std::to_string(shelf.size()) + " catalogues read, " +
                   (none ? "none matched" : "some MATCHED") + "; no goal");
    }

    // e. Peak memory of a recognition beside a catalogue of 1 GiB, in a fresh
    // process: the catalogues are read a piece at a time.
    if (runs('e')) {
        ensureHugeFiles(data);
        const std::string out = commandOutput(
            {{selfExe(), "--peak-recognition", data + "/huge/shelf", data + "/huge/medium"}, ""});
        long long peak = 0;
        int found = 0;
        double ms = 0;
        std::sscanf(out.c_str(), "%lld %d %lf", &peak, &found, &ms);
        const double limit = 16.0 * 1024 * 1024;
        char line[300];
        std::snprintf(line, sizeof line,
                      "e peak memory of a recognition beside a catalogue of 1 GiB (fresh "
                      "process): %.1f MB, %d catalogue(s) recognised, %.0f ms; goal %.1f MB\n",
                      static_cast<double>(peak) / 1048576, found, ms, limit / 1048576);
        memoryNotes += line;
        memoryTargets.push_back({"e-recognition-beside-1gb-peak-memory-mb",
                                 static_cast<double>(peak) / 1048576, limit / 1048576});
    }

    // e. Cataloguing with tags: a disc of 10,000 tagged MP3 files.
    if (runs('e')) {
        const std::string songs = data + "/songs";
        if (!exists(songs + ".done")) {
            std::printf("making %s: a disc tree of 10,000 tagged MP3 files ...\n", songs.c_str());
            std::fflush(stdout);
            bench::makeTaggedTree(songs, 10000, kSeed + 3);
            std::ofstream(songs + ".done") << "done\n";
        }
        const std::string folder = data + "/songs-catalogue/";
        ::mkdir(folder.c_str(), 0755);
        TagLibReader reader;
        NoProgress progress;
        // The floor of any cataloguer that reads tags: the listing, then each
        // file opened and its first 64 KiB and last 128 bytes read. The listed
        // paths are in the disc's form (backslashes after the root): each is
        // opened at the file-system path it stands for.
        std::string buffer(65536, '\0');
        int opened = 0;
        const auto floor = [&] {
            StringList list;
            const std::string root = songs + "/";
            ListeFichiers(list, root, ".mp3", true);
            opened = 0;
            std::string path;
            for (const std::string& p : list.items()) {
                path = root;
                path.append(mapPath(std::string_view(p).substr(root.size())));
                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) continue;
                ++opened;
                struct stat st;
                if (::fstat(fd, &st) == 0) {
                    (void)!::read(fd, buffer.data(), buffer.size());
                    (void)!::pread(fd, buffer.data(), 128, std::max<off_t>(0, st.st_size - 128));
                }
                ::close(fd);
            }
            return static_cast<int>(list.items().size());
        };
        const auto catalogueWithTags = [&] {
            catalogueDisc(songs + "/", "SONGS", folder, reader, progress);
        };
        // Each first cataloguing starts with no tag file to reuse.
        const auto first = [&] {
            ::unlink((folder + "SONGS.tags").c_str());
            catalogueWithTags();
        };
        std::vector<double> a, b;
        first();
        floor();
        for (int i = 0; i < rounds; ++i) {
            const auto t0 = Clock::now();
            if (i % 2 == 0)
                first();
            else
                floor();
            const auto t1 = Clock::now();
            if (i % 2 == 0)
                floor();
            else
                first();
            const auto t2 = Clock::now();
            a.push_back(seconds(i % 2 == 0 ? t0 : t1, i % 2 == 0 ? t1 : t2));
            b.push_back(seconds(i % 2 == 0 ? t1 : t0, i % 2 == 0 ? t2 : t1));
        }
        const std::pair<double, double> m{median(a), median(b)};
        const int files = floor();
        rows.push_back({"e cataloguing with tags, 10,000", "open, read 64 KiB + 128 B", m.first,
                        m.second,
                        std::to_string(files) + " files, all tags read (in-process floor, " +
                            std::to_string(opened) + " opened)"});
        goal("e-tags-vs-floor", m, 3.0);

        const Command find{{"find", songs, "-iname", "*.mp3"}, ""};
        catalogueWithTags();
        const Paired again = pairedRounds(catalogueWithTags, find, pairedCount(rounds));
        recordPaired("e MAJ again, 10,000 unchanged", "find -iname '*.mp3'", again,
                     "no tag read, nothing written");
        goal("e-remaj-vs-find", again, 1.2);
    }

    // e. Cataloguing with tags, every format: a disc of 7,000 songs, MP3,
    // FLAC, Ogg Vorbis, Opus, M4A, WMA and WavPack in turn, made by their
    // encoders, against opening each and reading what the reader reads of
    // it at least (its first 64 KiB and last 4 KiB).
    if (runs('e')) {
        const std::string songs = data + "/mixed";
        if (!exists(songs + ".done")) {
            std::printf("making %s: a disc tree of 7,000 songs of seven formats ...\n",
                        songs.c_str());
            std::fflush(stdout);
            if (bench::makeMixedTree(songs, 7000) == 0)
                throw std::runtime_error("an encoder failed: scripts/deps.sh installs them");
            std::ofstream(songs + ".done") << "done\n";
        }
        const std::string folder = data + "/mixed-catalogue/";
        ::mkdir(folder.c_str(), 0755);
        TagLibReader reader;
        NoProgress progress;
        CatalogueOptions every;
        every.formats = SongFormats::All;
        std::string buffer(65536, '\0');
        int opened = 0;
        const auto floor = [&] {
            StringList list;
            const std::string root = songs + "/";
            NoProgress quiet;
            ListeFichiers(list, root, songExtensions(SongFormats::All), true, quiet);
            opened = 0;
            std::string path;
            for (const std::string& p : list.items()) {
                path = root;
                path.append(mapPath(std::string_view(p).substr(root.size())));
                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                if (fd < 0) continue;
                ++opened;
                struct stat st;
                if (::fstat(fd, &st) == 0) {
                    (void)!::read(fd, buffer.data(), buffer.size());
                    (void)!::pread(fd, buffer.data(), 4096, std::max<off_t>(0, st.st_size - 4096));
                }
                ::close(fd);
            }
            return static_cast<int>(list.items().size());
        };
        const auto first = [&] {
            ::unlink((folder + "MIXED.tags").c_str());
            catalogueDisc(songs + "/", "MIXED", folder, reader, progress, every);
        };
        std::vector<double> a, b;
        first();
        floor();
        for (int i = 0; i < rounds; ++i) {
            const auto t0 = Clock::now();
            if (i % 2 == 0)
                first();
            else
                floor();
            const auto t1 = Clock::now();
            if (i % 2 == 0)
                floor();
            else
                first();
            const auto t2 = Clock::now();
            a.push_back(seconds(i % 2 == 0 ? t0 : t1, i % 2 == 0 ? t1 : t2));
            b.push_back(seconds(i % 2 == 0 ? t1 : t0, i % 2 == 0 ? t2 : t1));
        }
        const std::pair<double, double> m{median(a), median(b)};
        const int files = floor();
        // Every song has its tags: the catalogue is no list of names alone.
        std::string text;
        std::size_t tagged = 0;
        if (readWholeFile(folder + "MIXED.tags", text) == ReadStatus::Ok)
            for (const TagLine& l : test::readTagLines(text).value_or(std::vector<TagLine>{}))
                tagged += l.tags.artist == "Artist" && l.tags.seconds == 1;
        rows.push_back({"e cataloguing with tags, 7,000 of 7 formats", "open, read 64 KiB + 4 KiB",
                        m.first, m.second,
                        std::to_string(files) + " files, " + std::to_string(tagged) +
                            " with their artist (in-process floor, " + std::to_string(opened) +
                            " opened)"});
        goal("e-tags-formats-vs-floor", m, 3.0);
    }

    // g. "Doublons" against the shell pipeline that finds the same artist-and-
    // title pairs in the tag files, on the shelf with planted duplicates; ours as
    // the window shows it (catalogue mode, first screen read).
    if (runs('g')) {
        const std::string shelf = data + "/shelf1m";
        const std::string folder = data + "/doubles1m";
        const std::vector<std::string> planted = plantDuplicates(shelf, folder, discsOf(shelf));
        const std::vector<std::string> discs = discsOf(folder);
        ResultModel dups;
        dups.setSorted();
        const int total = grandTotal(folder, discs);
        auto ours = [&] {
            duplicates(dups, folder, discs);
            firstScreen(dups);
        };
        ours();
        // Every planted copy is listed, and each beside a line of another disc.
        std::vector<std::string> listed;
        for (int i = 0; i < dups.count(); ++i)
            listed.emplace_back(dups.line(i));
        std::sort(listed.begin(), listed.end());
        int foundPlanted = 0;
        for (const std::string& p : planted)
            foundPlanted += std::binary_search(listed.begin(), listed.end(), p);
        const Command pipeline{
            {"sh", "-c",
             "cut -f1,2 *.tags | tr '[:upper:]' '[:lower:]' | sort | uniq -d >/dev/null"},
            folder};
        const std::pair<double, double> m = sideBySide(ours, pipeline, std::max(3, rounds / 2));
        char note[200];
        std::snprintf(note, sizeof note, "%d lines listed of %d, %d of %zu planted copies",
                      dups.count(), total, foundPlanted, planted.size());
        rows.push_back({"g duplicates (\"Doublons\")", "cut -f1,2 | tr | sort | uniq -d", m.first,
                        m.second, note});
        goal("g-duplicates-vs-sort-uniq", m, 1.0);

        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        self[n > 0 ? n : 0] = 0;
        const std::string out = commandOutput({{self, "--peak-duplicates", folder}, ""});
        long long peak = 0, bytes = 0, everyBytes = 0, everyTagBytes = 0;
        int lines = 0;
        std::sscanf(out.c_str(), "%lld %lld %d %lld %lld", &peak, &bytes, &lines, &everyBytes,
                    &everyTagBytes);
        // The allowance on this shelf: three times its lines and the tags they carry.
        const double limit =
            3.0 * static_cast<double>(everyBytes + everyTagBytes) + 30.0 * 1024 * 1024;
        char line[400];
        std::snprintf(line, sizeof line,
                      "g peak memory of \"Doublons\" (fresh process): %.1f MB for %d lines of "
                      "%.1f MB; the goal for this shelf (%.1f MB of lines, %.1f MB of tags): "
                      "3 x (lines + tags) + 30 MB = %.1f MB\n",
                      static_cast<double>(peak) / 1048576, lines,
                      static_cast<double>(bytes) / 1048576,
                      static_cast<double>(everyBytes) / 1048576,
                      static_cast<double>(everyTagBytes) / 1048576, limit / 1048576);
        memoryNotes += line;
        memoryTargets.push_back(
            {"g-duplicates-peak-memory-mb", static_cast<double>(peak) / 1048576, limit / 1048576});
    }

    // w. The window's key that searches every line, to its first screen painted.
    if (runs('w')) {
        const Command sh{{"sh", "-c", "grep -h -i -F -- 'mp3' *.dsk | sort -f >/dev/null"},
                         data + "/shelf1m"};
        runCommand(sh); // the tool's pages
        const bench::EveryLineKey w =
            bench::windowBench(data, data + "/shelf1m", std::max(3, rounds / 3),
                               [&] { return 1000 * runCommand(sh); });
        const std::pair<double, double> m{w.ours / 1000, w.theirs / 1000};
        record("w key searching \"mp3\" (window)", "grep -h -i -F | sort -f", m,
               "to the first screen painted");
        goal("w-every-key-vs-grep-sort", m, 0.3);
    }

    if (big) {
        benchShelf(data, "shelf5m", std::max(3, rounds / 3), "big-");
        if (runs('w')) windowKey(data, "shelf5m", 3, "big-");
    }

    std::printf("\nOurs: in this process, warm cache, as the window calls it. Theirs: whole "
                "processes (spawn + wait), LC_ALL=C, output to a file (sort's to /dev/null).\n"
                "Medians of %d alternating rounds (3+ for the sorted pipelines).\n\n",
                rounds);
    std::printf("%-34s %-30s %10s %10s %7s  %s\n", "case", "theirs", "ours ms", "theirs ms",
                "ratio", "");
    for (const Row& r : rows)
        std::printf("%-34s %-30s %10.1f %10.1f %7.2f  %s\n", r.name.c_str(), r.theirs.c_str(),
                    r.ours * 1000, r.other * 1000, r.shownRatio(), r.note.c_str());
    std::printf("\n%s\n", memoryNotes.c_str());
    targets.insert(targets.end(), memoryTargets.begin(), memoryTargets.end());
    for (const Target& t : targets)
        std::printf("target %s %.2f <= %.2f %s\n", t.name.c_str(), t.ratio, t.goal,
                    t.ratio <= t.goal ? "met" : "missed");
    return 0;
}
