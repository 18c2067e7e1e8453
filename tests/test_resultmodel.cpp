// The result list's lines: storage, the cut at 4095 bytes and the sorted order.
#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "app/resultmodel.h"
#include "catalogue/collate.h"

namespace melodex::test {
namespace {

std::vector<std::string> shown(const ResultModel& m) {
    std::vector<std::string> out;
    for (int i = 0; i < m.count(); ++i)
        out.emplace_back(m.line(i));
    return out;
}

TEST(ResultModel, KeepsEmptyAndLongLinesInOrder) {
    ResultModel m;
    const std::string longLine(5000, 'x');
    m.add(""); // an empty line before any other storage
    m.add("b");
    m.add(longLine);
    m.add("");
    EXPECT_EQ(shown(m), (std::vector<std::string>{"", "b", longLine.substr(0, 4095), ""}));
    m.setSorted();
    EXPECT_EQ(shown(m), (std::vector<std::string>{"", "", "b", longLine.substr(0, 4095)}));
}

// Lines that share long prefixes, differ in case and accents (UTF-8 and
// Windows-1252), hold prefixes of one another: the sorted list must agree with
// the collation order, ties broken by the raw bytes.
TEST(ResultModel, SortedBatchesAgreeWithTheCollationOrder) {
    std::mt19937 rng(7);
    const std::vector<std::string> pieces = {"CDMP3_01:\\",
                                             "cdmp3_01:\\",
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
                                             "\xC3\xA7",
                                             "c",
                                             "\xE7",
                                             "zz",
                                             "",
                                             "Les Blues Brothers\\",
                                             "\xFF\xFE",
                                             "0",
                                             "9"};
    for (const int size : {5, 40, 700, 3000}) {
        std::vector<std::string> input;
        for (int i = 0; i < size; ++i) {
            std::string line;
            const int n = static_cast<int>(rng() % 6);
            for (int j = 0; j < n; ++j)
                line += pieces[rng() % pieces.size()];
            input.push_back(line);
        }
        ResultModel m;
        {
            ResultModel::Batch batch(m);
            m.setSorted();
            for (const auto& l : input)
                m.add(l);
        }
        std::vector<std::string> expected = input;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return collateCompare(a, b) < 0; });
        ASSERT_EQ(shown(m), expected) << "size " << size;
    }
}

// The list keeps its storage from one filling to the next: lines of an earlier
// filling must never show through, in either mode, and a much smaller filling
// gives back what exceeds the room kept for a million lines.
TEST(ResultModel, RefillsReuseTheStorageAndTrimItAfterASmallResult) {
    std::mt19937 rng(3);
    auto lines = [&rng](int n, char tag, std::size_t longest) {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) {
            std::string line = std::to_string(rng() % 1000000);
            line += std::string(rng() % longest, tag);
            if (rng() % 7 == 0) line += "\xC9t\xE9";
            if (rng() % 11 == 0) line.clear();
            out.push_back(line);
        }
        return out;
    };
    auto fill = [](ResultModel& m, const std::vector<std::string>& in) {
        ResultModel::Batch batch(m);
        m.clear();
        for (const auto& l : in)
            m.add(l);
    };
    auto sortedCopy = [](std::vector<std::string> v) {
        std::stable_sort(v.begin(), v.end(),
                         [](const auto& a, const auto& b) { return collateCompare(a, b) < 0; });
        return v;
    };
    ResultModel m;
    // More blocks than are kept after a short list.
    const auto huge = lines(50000, 'h', 4000);
    fill(m, huge);
    EXPECT_EQ(shown(m), huge);
    m.setSorted();
    EXPECT_EQ(shown(m), sortedCopy(huge));
    const std::size_t full = m.storageBytes();
    for (const auto& next :
         {lines(15000, 'y', 1000), lines(20000, 'z', 1000), lines(5000, 'w', 1000)}) {
        fill(m, next);
        ASSERT_EQ(shown(m), sortedCopy(next));
        EXPECT_LE(m.storageBytes(), full + full / 2) << "a refill grows the storage";
    }
    const auto small = lines(20, 's', 100);
    fill(m, small);
    EXPECT_EQ(shown(m), sortedCopy(small));
    EXPECT_LT(m.storageBytes(), full - (8 << 20)) << "the blocks past the kept ones stay";
    EXPECT_GE(m.storageBytes(), ResultModel::kKeptBlocks << 20) << "the kept room is given back";
    fill(m, huge);
    EXPECT_EQ(shown(m), sortedCopy(huge));
}

} // namespace
} // namespace melodex::test
