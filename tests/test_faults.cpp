// Faults below the window: a disc tree that fights back while it is scanned.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "catalogue/catalogue.h"
#include "catalogue/search.h"
#include "platform/errors.h"
#include "platform/taglibreader.h"
#include "scan/cataloguer.h"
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
    SauveBase(catalogueText(list), d.path(), "scan");
    StringList back;
    ChargeBase(back, d.path(), "scan");
    EXPECT_EQ(back.items(), found);
}

// As an ordinary user: a top folder its owner locked (chmod 000) is a read
// error, and writes nothing over the catalogue it had; a locked subfolder is
// passed over and counted.
TEST(ScanFaults, ALockedTopFolderIsAReadErrorALockedSubfolderIsCounted) {
    TempDir d;
    d.write("disc/a.mp3", "x");
    d.write("disc/locked/hidden.mp3", "x");
    d.write("data/CD1.dsk", "CD1:\\old.mp3\r\n");
    // Reachable by the child, and writable, so nothing but the lock stops it.
    for (const char* sub : {"", "disc", "data", "data/CD1.dsk"})
        ASSERT_EQ(chmod((d / sub).c_str(), 0777), 0);
    ASSERT_EQ(chmod((d / "disc/locked").c_str(), 0), 0);
    const auto asOrdinaryUser = [](const std::function<std::string()>& f) {
        return melodex::test::inChild([&] {
            if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
                return std::string("no ordinary user");
            return f();
        });
    };
    EXPECT_EQ(asOrdinaryUser([&] {
                  StringList l;
                  NoProgress p;
                  ScanReport report;
                  const bool done = ListeFichiers(l, d / "disc/", ".mp3", true, p, &report);
                  return std::to_string(done) + " " + std::to_string(l.count()) + " " +
                         std::to_string(report.refused) + " [" +
                         std::to_string(report.failed.size()) + "]";
              }),
              "1 1 1 [0]");

    ASSERT_EQ(chmod((d / "disc").c_str(), 0), 0);
    EXPECT_EQ(asOrdinaryUser([&] {
                  TagLibReader reader;
                  NoProgress p;
                  try {
                      catalogueDisc(d / "disc/", "CD1", d / "data/", reader, p);
                      return std::string("saved");
                  } catch (const Error& e) {
                      return std::string(e.what());
                  }
              }),
              "Impossible de lire le dossier " + d / "disc");
    EXPECT_EQ(melodex::test::readFile(d / "data/CD1.dsk"), "CD1:\\old.mp3\r\n");
    ASSERT_EQ(chmod((d / "disc").c_str(), 0755), 0);
}
