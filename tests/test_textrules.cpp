#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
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

namespace {

// A text given in pieces of random sizes up to what is asked for, recording
// the largest room ever offered and the bytes handed out; it fails from
// failAt bytes on (never when npos).
class PieceSource final : public ByteSource {
  public:
    PieceSource(std::string text, std::mt19937& rng, std::size_t failAt = std::string::npos)
        : text_(std::move(text)), rng_(rng), failAt_(failAt) {}
    std::ptrdiff_t read(char* to, std::size_t most) override {
        largest = std::max(largest, most);
        if (given >= failAt_) return -1;
        std::size_t n = std::min({most, text_.size() - given, 1 + rng_() % (2 * most)});
        n = std::min(n, failAt_ - given);
        std::memcpy(to, text_.data() + given, n);
        given += n;
        return static_cast<std::ptrdiff_t>(n);
    }
    std::size_t largest = 0, given = 0;

  private:
    std::string text_;
    std::mt19937& rng_;
    std::size_t failAt_;
};

struct ReadLines {
    std::vector<std::string> lines; // a cut line with "~" after it
    bool failed = false;
};
ReadLines readLines(ByteSource& source, std::size_t longest, std::size_t piece) {
    ReadLines out;
    TextLines reader(source, longest, piece);
    std::string_view line;
    bool cut = false;
    while (reader.next(line, cut))
        out.lines.push_back(std::string(line) + (cut ? "~" : ""));
    out.failed = reader.failed();
    return out;
}

// What the whole text gives, by the rules applied to it in memory.
std::vector<std::string> linesCut(std::string_view text, std::size_t longest) {
    std::vector<std::string> out;
    forEachLine(cutAtNul(text), [&](std::string_view l) {
        out.push_back(l.size() > longest ? std::string(l.substr(0, longest)) + "~"
                                         : std::string(l));
    });
    return out;
}

} // namespace

// A text read a piece at a time gives the lines of the whole, however the
// pieces fall (a CR LF split between two, a line longer than a piece), in a
// buffer that never grows, and reads nothing past its NUL.
TEST(TextRules, TextReadInPiecesGivesTheLinesOfTheWhole) {
    std::mt19937 rng(5);
    const char alphabet[] = {'a', 'b', 'c', '\r', '\n', '\r', '\n'};
    for (int i = 0; i < 4000; ++i) {
        std::string t;
        const std::size_t n = rng() % (i < 3000 ? 40 : 2000);
        for (std::size_t j = 0; j < n; ++j)
            t += alphabet[rng() % sizeof alphabet];
        if (rng() % 8 == 0 && !t.empty()) t[rng() % t.size()] = '\0';
        const std::size_t longest = 1 + rng() % 12, piece = 1 + rng() % 9;
        PieceSource source(t, rng);
        const ReadLines got = readLines(source, longest, piece);
        ASSERT_EQ(got.lines, linesCut(t, longest))
            << testing::PrintToString(t) << " longest " << longest << " piece " << piece;
        ASSERT_FALSE(got.failed);
        ASSERT_LE(source.largest, longest + piece);
        const std::size_t nul = t.find('\0');
        if (nul != std::string::npos) {
            ASSERT_LE(source.given, nul + longest + piece);
        }
    }

    // Large: 8 MB in lines, and 8 MB without a break, through the usual piece.
    std::string many;
    for (int k = 0; many.size() < 8u << 20; ++k)
        many +=
            "CD1:\\Folder " + std::to_string(k % 977) + "\\song " + std::to_string(k) + ".mp3\r\n";
    for (const std::string& t : {many, std::string(8u << 20, 'x') + "\nend"}) {
        PieceSource source(t, rng);
        const ReadLines got = readLines(source, 4096, kTextPiece);
        EXPECT_EQ(got.lines, linesCut(t, 4096));
        EXPECT_EQ(source.given, t.size());
        EXPECT_LE(source.largest, 4096 + kTextPiece);
    }
}

TEST(TextRules, AFailedReadIsToldAndEndsTheLines) {
    std::mt19937 rng(8);
    PieceSource source("a\r\nb\r\nc\r\nd", rng, 5);
    const ReadLines got = readLines(source, 10, 3);
    EXPECT_TRUE(got.failed);
    EXPECT_EQ(got.lines, (std::vector<std::string>{"a", "b"}));
    PieceSource holds("a\r\nb\r\nc\r\nd", rng, 5);
    EXPECT_EQ(textHolds(holds, "c"), std::nullopt);
}

// Whether a text holds some bytes, read a piece at a time: found across two
// pieces, never past the NUL, and no further read once found.
TEST(TextRules, TextHoldsFindsBytesAcrossPiecesBeforeTheNul) {
    std::mt19937 rng(9);
    const char alphabet[] = {'a', 'b', '\r', '\n', '\0'};
    const char needleBytes[] = {'a', 'b', '\r'};
    for (int i = 0; i < 20000; ++i) {
        std::string t, needle;
        const std::size_t n = rng() % 60;
        for (std::size_t j = 0; j < n; ++j)
            t += alphabet[rng() % (rng() % 10 == 0 ? 5 : 4)];
        const std::size_t nn = 1 + rng() % 5;
        for (std::size_t j = 0; j < nn; ++j)
            needle += needleBytes[rng() % 3];
        const std::size_t piece = 1 + rng() % 7;
        PieceSource source(t, rng);
        const std::string_view text = cutAtNul(t);
        const std::size_t at = text.find(needle);
        ASSERT_EQ(textHolds(source, needle, piece), at != std::string_view::npos)
            << testing::PrintToString(t) << " / " << testing::PrintToString(needle);
        ASSERT_LE(source.largest, piece + needle.size() - 1);
        // The read that ends the match is the last.
        if (at != std::string_view::npos) {
            ASSERT_LE(source.given, at + 2 * needle.size() + piece);
        }
    }
}
