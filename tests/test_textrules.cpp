#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "catalogue/stringlist.h"
#include "catalogue/textrules.h"
#include "platform/bytes.h"

using namespace melodex;

namespace {

std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    forEachLine(text, [&](std::string_view l) { out.emplace_back(l); });
    return out;
}

std::vector<std::string> matching(std::string_view text, std::string_view needle) {
    std::vector<std::string> out;
    forEachMatchingLine(text, needle, [&](std::string_view l) { out.emplace_back(l); });
    return out;
}

// The plain way: split, lower, find either needle.
std::vector<std::string> matchingNaive(std::string_view text, std::string_view needle,
                                       std::string_view other = {}) {
    std::vector<std::string> out;
    auto holds = [](const std::string& line, std::string_view n) {
        return !n.empty() && n.find_first_of("\r\n") == std::string_view::npos &&
               line.find(n) != std::string::npos;
    };
    forEachLine(text, [&](std::string_view l) {
        const std::string lowered = lowerAscii(l);
        if (holds(lowered, needle) || holds(lowered, other)) out.emplace_back(l);
    });
    return out;
}

// Each matching line with where its first match starts, both ways.
using Found = std::vector<std::pair<std::string, std::size_t>>;
Found matchingAt(std::string_view text, std::string_view needle, std::string_view other = {}) {
    Found out;
    forEachMatchingLine(text, needle, other,
                        [&](std::string_view l, std::size_t at) { out.emplace_back(l, at); });
    return out;
}
Found matchingAtNaive(std::string_view text, std::string_view needle, std::string_view other = {}) {
    Found out;
    for (const std::string& l : matchingNaive(text, needle, other)) {
        const std::string lowered = lowerAscii(l);
        std::size_t at = std::string::npos;
        for (const std::string_view n : {needle, other})
            if (!n.empty()) at = std::min(at, lowered.find(n));
        out.emplace_back(l, at);
    }
    return out;
}

} // namespace

TEST(TextRules, CountLinesAgreesWithTheLinesOnRandomText) {
    std::mt19937 rng(11);
    const char alphabet[] = {'a', 'b', '\r', '\n', '\r', '\n'};
    // Short texts for the edges, long ones for the block-wise count.
    for (const std::size_t maxLen : {12, 80, 20000}) {
        for (int i = 0; i < (maxLen > 1000 ? 20 : 3000); ++i) {
            std::string t;
            const std::size_t n = rng() % maxLen;
            for (std::size_t j = 0; j < n; ++j)
                t += alphabet[rng() % sizeof alphabet];
            ASSERT_EQ(countLines(t), lines(t).size()) << testing::PrintToString(t);
        }
    }
    ASSERT_EQ(countLines(std::string(100000, '\n')), 100000u);
    ASSERT_EQ(countLines(std::string(100000, '\r')), 100000u);
}

TEST(TextRules, MatchingLinesTable) {
    struct Case {
        std::string text;
        std::string needle;
        std::vector<std::string> expect;
    };
    const std::vector<Case> cases = {
        {"CD:\\Blue.mp3\r\nCD:\\red.mp3\r\nCD:\\BLUES.mp3",
         "blu",
         {"CD:\\Blue.mp3", "CD:\\BLUES.mp3"}},
        {"blu", "blu", {"blu"}},                             // whole text, no break
        {"xblu\rblux\nblu", "blu", {"xblu", "blux", "blu"}}, // CR and LF alone
        {"blu blu BLU\r\n", "blu", {"blu blu BLU"}},         // once per line
        {"bl\r\nu", "blu", {}},                              // never across a break
        {"bl\r\nu", "l\r", {}},                              // a needle with a break
        {"abc", "", {}},                                     // empty needle
        {"ab", "abc", {}},                                   // longer than the text
        {"\xC3\x89t\xC3\xA9\r\n\xC3\xA9t\xC3\xA9",
         "\xC3\xA9t",
         {"\xC3\xA9t\xC3\xA9"}}, // bytes, not letters
        {"\r\n\r\nzz\r\n\r\n", "z", {"zz"}},
        {"aaa\r\nbab\r\n", "ab", {"bab"}},
        {"q.q.Q\r\n..q", ".q", {"q.q.Q", "..q"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(matching(c.text, c.needle), c.expect)
            << testing::PrintToString(c.text) << " / " << c.needle;
        EXPECT_EQ(matchingNaive(c.text, c.needle), c.expect) << "reference disagrees: " << c.needle;
    }
}

TEST(TextRules, MatchingLinesAgreesWithTheNaiveSearchOnRandomText) {
    std::mt19937 rng(3);
    const char letters[] = {'a', 'A', 'b', 'B', '.', 'x', '\\', '\xE9'};
    const char breaks[] = {'\r', '\n'};
    const char needle[] = {'a', 'b', '.', 'x', '\\', '\xE9'};
    // Short texts for the edges; long ones, with long lines, for the paths that
    // test many candidate starts at a time.
    struct Size {
        int maxLen;
        int breakOneIn; // a break about once in this many bytes
        int rounds;
    };
    for (const Size size : {Size{40, 3, 20000}, Size{400, 60, 3000}}) {
        for (int i = 0; i < size.rounds; ++i) {
            std::string t, n;
            const int tn = static_cast<int>(rng() % size.maxLen);
            for (int j = 0; j < tn; ++j) {
                const bool brk = static_cast<int>(rng() % size.breakOneIn) == 0;
                t += brk ? breaks[rng() % 2] : letters[rng() % sizeof letters];
            }
            const int nn = 1 + static_cast<int>(rng() % 4);
            for (int j = 0; j < nn; ++j)
                n += needle[rng() % sizeof needle];
            ASSERT_EQ(matchingAt(t, n), matchingAtNaive(t, n))
                << testing::PrintToString(t) << " / " << testing::PrintToString(n);
        }
    }
}

// A query looked for in two forms (UTF-8 as typed and Windows-1252): each line
// holding either once, in text order, whichever form is longer and wherever the
// lines end.
TEST(TextRules, TwoFormsAgreeWithTheNaiveSearchOnRandomText) {
    std::mt19937 rng(5);
    // Characters of the query, each as UTF-8 and as Windows-1252.
    const std::pair<const char*, const char*> chars[] = {
        {"a", "a"}, {"\xC3\xA9", "\xE9"}, {"\xC3\x89", "\xC9"},
        {".", "."}, {"e", "e"},           {"\xE2\x82\xAC", "\x80"},
        {"b", "b"}};
    const char* pieces[] = {"a",    "A",    "b",    "e",    "E",    ".",
                            "\xC3", "\xA9", "\xE9", "\xC9", "\x89", "\xE2\x82\xAC",
                            "\x80", "\r",   "\n",   "\r\n"};
    struct Size {
        int maxPieces;
        int rounds;
    };
    for (const Size size : {Size{30, 20000}, Size{400, 2000}}) {
        for (int i = 0; i < size.rounds; ++i) {
            std::string t, utf8, cp1252;
            const int tn = static_cast<int>(rng() % size.maxPieces);
            for (int j = 0; j < tn; ++j)
                t += pieces[rng() % std::size(pieces)];
            const int nn = 1 + static_cast<int>(rng() % 3);
            for (int j = 0; j < nn; ++j) {
                const auto& c = chars[rng() % std::size(chars)];
                utf8 += c.first;
                cp1252 += c.second;
            }
            ASSERT_EQ(matchingAt(t, utf8, cp1252), matchingAtNaive(t, utf8, cp1252))
                << testing::PrintToString(t) << " / " << testing::PrintToString(utf8);
            ASSERT_EQ(matchingAt(t, cp1252, utf8), matchingAtNaive(t, utf8, cp1252))
                << testing::PrintToString(t) << " / " << testing::PrintToString(cp1252);
        }
    }
}
