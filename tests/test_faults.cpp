// Faults below the window: a disc tree that fights back while it is scanned.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "catalogue/catalogue.h"
#include "scan/scanner.h"
#include "tests/testutil.h"

using namespace melodex;
using melodex::test::TempDir;

namespace {

std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Scans in a child process that has given up root's right to read anything,
// and returns the paths found, one a line.
std::vector<std::string> scanWithoutPrivileges(const std::string& folder) {
    const std::string out = melodex::test::inChild([&] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return std::string("no ordinary user");
        StringList l;
        ListeFichiers(l, folder, ".mp3", true);
        std::string found;
        for (const std::string& p : l.items())
            found += p + "\n";
        return found;
    });
    std::vector<std::string> paths;
    for (std::size_t p = 0, q; (q = out.find('\n', p)) != std::string::npos; p = q + 1)
        paths.push_back(out.substr(p, q - p));
    EXPECT_TRUE(out.empty() || out.back() == '\n') << out;
    return paths;
}

} // namespace

// A folder that may not be read is passed over; the scan goes on around it, and
// what it found saves and reads back as found.
TEST(ScanFaults, UnreadableSubfolderIsPassedOver) {
    TempDir d;
    d.write("a.mp3", "x");
    d.write("locked/hidden.mp3", "x");
    d.write("locked/deeper/also.mp3", "x");
    d.write("open/b.mp3", "x");
    // The child scans as an ordinary user: the tree must be reachable, the lock real.
    ASSERT_EQ(chmod(d.path().c_str(), 0755), 0);
    for (const char* sub : {"open", "locked/deeper"})
        ASSERT_EQ(chmod((d / sub).c_str(), 0755), 0);
    ASSERT_EQ(chmod((d / "locked").c_str(), 0), 0);

    const std::vector<std::string> found = scanWithoutPrivileges(d.path());
    EXPECT_EQ(sorted(found), (std::vector<std::string>{d / "a.mp3", d / "open\\b.mp3"}));

    StringList list;
    for (const std::string& p : found)
        list.add(p);
    SauveBase(list, d.path(), "scan");
    StringList back;
    ChargeBase(back, d.path(), "scan");
    EXPECT_EQ(back.items(), found);
}
