// The line sort against a plain stable sort by the collation order, on awkward
// lines and at the sizes where its way of working changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "catalogue/collate.h"
#include "catalogue/linesort.h"
#include "catalogue/stringlist.h"

using namespace melodex;

namespace {

struct Lines final : LineSource {
    const std::vector<std::string>& v;
    explicit Lines(const std::vector<std::string>& lines) : v(lines) {}
    std::uint32_t lineCount() const override { return static_cast<std::uint32_t>(v.size()); }
    std::string_view lineAt(std::uint32_t i) const override { return v[i]; }
    bool lineIsAscii(std::uint32_t i) const override {
        return std::all_of(v[i].begin(), v[i].end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    }
};

std::vector<std::uint32_t> expectedOrder(const std::vector<std::string>& lines) {
    std::vector<std::uint32_t> order(lines.size());
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return collateCompare(lines[a], lines[b]) < 0;
    });
    return order;
}

// Pieces that make equal keys from different bytes (case, accents in UTF-8 and
// Windows-1252), keys of other lengths than their lines, prefixes of one
// another, zero bytes (which a key's end must not be taken for) and invalid
// UTF-8.
const std::vector<std::string> kPieces = {"CDMP3_0001:\\",
                                          "cdmp3_0001:\\",
                                          "CDMP3_0010:\\",
                                          "Rock\\",
                                          "rock\\",
                                          "\xC3\x89t\xC3\xA9",
                                          "\xC9t\xE9",
                                          "ete",
                                          "Ete ",
                                          "a",
                                          "B",
                                          ".mp3",
                                          ".MP3",
                                          "\xC3\x9F",
                                          "ss",
                                          "\x80",
                                          "\xE7",
                                          "c",
                                          std::string(1, '\0'),
                                          "zz",
                                          "\xFF\xFE",
                                          "Les Blues Brothers\\",
                                          "0",
                                          "9"};

enum class Kind { Mixed, Duplicates, SharedStart, Long };

std::vector<std::string> makeLines(Kind kind, std::size_t n, std::mt19937& rng) {
    auto mixed = [&rng](int most) {
        std::string line;
        const int parts = static_cast<int>(rng() % static_cast<unsigned>(most + 1));
        for (int j = 0; j < parts; ++j)
            line += kPieces[rng() % kPieces.size()];
        return line;
    };
    std::vector<std::string> pool;
    for (int i = 0; i < 40; ++i)
        pool.push_back(mixed(4));
    // Lines of the longest length that differ only at their end, some of them
    // keys three times as long (each 0x80 folds to three bytes), and prefixes.
    std::vector<std::string> longs;
    for (const char fill : {'a', 'A', '\x80'}) {
        for (const char last : {'b', 'B', '\0', '\xE9'}) {
            std::string line(kMaxSortLine - 1, fill);
            longs.push_back(line + last);
            longs.push_back(line);
            longs.push_back(line.substr(0, 2000) + last);
        }
    }
    std::vector<std::string> lines;
    lines.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        switch (kind) {
        case Kind::Mixed:
            lines.push_back(mixed(6));
            break;
        case Kind::Duplicates:
            lines.push_back(pool[rng() % pool.size()]);
            break;
        case Kind::SharedStart:
            lines.push_back("CDMP3_0042:\\Rock\\The Band\\" + mixed(3));
            break;
        case Kind::Long:
            lines.push_back(rng() % 40 == 0 ? longs[rng() % longs.size()] : mixed(3));
            break;
        }
    }
    return lines;
}

TEST(LineSort, OrdersAsAStableSortByTheCollation) {
    struct Case {
        Kind kind;
        const char* name;
    };
    const Case kinds[] = {{Kind::Mixed, "mixed"},
                          {Kind::Duplicates, "duplicates"},
                          {Kind::SharedStart, "shared start"},
                          {Kind::Long, "long lines"}};
    // Around the insertion sort's limit, the smallest shared stretch, and the
    // size where a second thread joins in.
    const std::size_t sizes[] = {0,
                                 1,
                                 2,
                                 3,
                                 31,
                                 32,
                                 33,
                                 200,
                                 511,
                                 512,
                                 513,
                                 kSharedSortLines - 1,
                                 kSharedSortLines,
                                 kSharedSortLines + 1};
    std::mt19937 rng(12);
    SortRoom room; // kept across sizes, as the list keeps it
    for (const Case& c : kinds) {
        for (const std::size_t n : sizes) {
            const std::vector<std::string> lines = makeLines(c.kind, n, rng);
            std::vector<std::uint32_t> order;
            orderLines(Lines(lines), order, room);
            ASSERT_EQ(order, expectedOrder(lines)) << c.name << ", " << n << " lines";
        }
    }
}

// An order begun with a lead and a tail has those places final (and reports
// how many leading ones are), and ends as the one-step order does.
TEST(LineSort, BegunOrdersHaveTheirEndsFinalAndFinishAlike) {
    struct Case {
        Kind kind;
        std::size_t n;
        std::uint32_t lead, tail;
    };
    const Case cases[] = {
        {Kind::Mixed, 5000, 100, 1},       {Kind::SharedStart, 5000, 1024, 1},
        {Kind::Duplicates, 3000, 10, 10},  {Kind::Long, 3000, 64, 3},
        {Kind::SharedStart, 100, 1024, 1}, // fewer lines than the lead
        {Kind::Mixed, 5000, 0, 0},         {Kind::SharedStart, kSharedSortLines + 5000, 1024, 1}};
    std::mt19937 rng(21);
    SortRoom room;
    for (const Case& c : cases) {
        const std::vector<std::string> lines = makeLines(c.kind, c.n, rng);
        const std::vector<std::uint32_t> expected = expectedOrder(lines);
        const auto n = static_cast<std::uint32_t>(c.n);
        SCOPED_TRACE(std::to_string(c.n) + " lines, lead " + std::to_string(c.lead));
        const std::uint32_t ready = beginOrder(Lines(lines), room, c.lead, c.tail);
        EXPECT_GE(ready, std::min(c.lead, n));
        for (std::uint32_t i = 0; i < ready; ++i)
            ASSERT_EQ(room.placed(i), expected[i]) << "place " << i;
        for (std::uint32_t i = n - std::min(c.tail, n); i < n; ++i)
            ASSERT_EQ(room.placed(i), expected[i]) << "place " << i;
        finishOrder(Lines(lines), room);
        for (std::uint32_t i = 0; i < n; ++i)
            ASSERT_EQ(room.placed(i), expected[i]) << "place " << i;
    }
}

// Orders a reader sees: lines equal but for case stand together, and accents
// decide before case. Each row is in its order, for the comparison, the line
// sort (given the row backwards) and the sorted list (filled backwards, and
// sorted when switched on).
TEST(Collate, AccentsDecideBeforeCaseAndCaseStandsTogether) {
    const std::vector<std::vector<std::string>> rows = {
        {"cafe", "Caf\xC3\xA9", "caf\xC3\xA9"}, // UTF-8
        {"cafe", "CAF\xC9", "caf\xE9"},         // Windows-1252
        {"cafe", "Caf\xC3\xA9", "Caf\xE9", "caf\xC3\xA9", "caf\xE9", "cafes"},
        {"gross", "Gro\xC3\x9F", "gro\xC3\x9F"},
        // Vietnamese and Romanian capitals filed with their small letters:
        // A with dot below, O and U with horn, S with comma below.
        {"\xE1\xBA\xA1 a", "\xE1\xBA\xA0 b", "\xE1\xBA\xA1 c"},
        {"\xC6\xA1 a", "\xC6\xA0 b", "\xC6\xB0 a", "\xC6\xAF b"},
        {"\xC8\x99 a", "\xC8\x98 b"},
        {"Abc", "abc", "Abd"},
    };
    for (const std::vector<std::string>& row : rows) {
        std::string shown;
        for (const std::string& line : row)
            shown += '"' + line + "\" ";
        SCOPED_TRACE(shown);
        for (std::size_t i = 0; i < row.size(); ++i)
            for (std::size_t j = 0; j < row.size(); ++j) {
                const int c = collateCompare(row[i], row[j]);
                EXPECT_EQ((c > 0) - (c < 0), (i > j) - (i < j)) << row[i] << " / " << row[j];
            }
        const std::vector<std::string> backwards(row.rbegin(), row.rend());
        std::vector<std::uint32_t> order;
        orderLines(Lines(backwards), order);
        std::vector<std::string> sorted;
        for (const std::uint32_t k : order)
            sorted.push_back(backwards[k]);
        EXPECT_EQ(sorted, row);
        StringList added, switched;
        added.setSorted(true);
        for (const std::string& line : backwards) {
            added.add(line);
            switched.add(line);
        }
        switched.setSorted(true);
        for (std::size_t i = 0; i < row.size(); ++i) {
            EXPECT_EQ(added.get(static_cast<int>(i)), row[i]);
            EXPECT_EQ(switched.get(static_cast<int>(i)), row[i]);
        }
    }
    // Capitals of the Latin blocks have their small letter's key.
    const std::pair<const char*, const char*> pairs[] = {
        {"\xE1\xBA\xA0", "\xE1\xBA\xA1"}, // A with dot below
        {"\xC6\xA0", "\xC6\xA1"},         // O with horn
        {"\xC6\xAF", "\xC6\xB0"},         // U with horn
        {"\xC8\x98", "\xC8\x99"},         // S with comma below
        {"\xC7\x84", "\xC7\x86"},         // DZ with caron
        {"\xC8\xBA", "\xE2\xB1\xA5"},     // A with stroke: its small letter lies elsewhere
        {"\xC5\x81", "l"},                // L with stroke: its base letter
        {"\xC5\x90", "o"},                // O with double acute
        {"\xE1\xBA\x9E", "ss"},           // capital sharp s
    };
    for (const auto& [capital, small] : pairs)
        EXPECT_EQ(collationKey(capital), collationKey(small)) << capital;
}

} // namespace
