#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "catalogue/collate.h"
#include "catalogue/stringlist.h"
#include "platform/bytes.h"

using namespace melodex;

TEST(Strings, LowerAsciiChangesOnlyAToZ) {
    EXPECT_EQ(lowerAscii("AZaz09 @[`{"), "azaz09 @[`{");
    // Accented letters stay, in Windows-1252 and in UTF-8 alike.
    EXPECT_EQ(lowerAscii("\xC9T\xC9"), "\xC9t\xC9");
    EXPECT_EQ(lowerAscii("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");
}

TEST(Strings, SubstringPosCountsFromOne) {
    struct Case {
        const char* text;
        const char* needle;
        std::size_t pos;
    };
    const Case cases[] = {
        {"abc", "a", 1}, {"abc", "bc", 2},   {"abcabc", "ca", 3}, {"abc", "", 0},
        {"", "", 0},     {"abc", "abcd", 0}, {"aXa", "x", 0},     {"D:\\x:\\y", ":\\", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(substringPos(c.text, c.needle), c.pos) << c.text << " / " << c.needle;
}

// Where a long text is cut: never inside a UTF-8 character; a text that is not
// UTF-8 (Windows-1252) at the limit, as before.
// Read eight bytes at a time: a byte of 0x80 or more is seen wherever it stands.
TEST(Strings, IsAsciiSeesAHighByteAnywhere) {
    EXPECT_TRUE(isAscii(""));
    for (std::size_t size = 1; size <= 17; ++size) {
        const std::string plain(size, '\x7F');
        EXPECT_TRUE(isAscii(plain)) << size;
        for (std::size_t at = 0; at < size; ++at) {
            std::string text = plain;
            text[at] = '\x80';
            EXPECT_FALSE(isAscii(text)) << size << " " << at;
        }
    }
}

TEST(Strings, CutsNeverSplitAUtf8Character) {
    const std::string x(10, 'x');
    struct Case {
        std::string text;
        std::size_t max, kept;
    };
    const Case cases[] = {
        {x, 12, 10},                      // short: whole
        {x + "\xC3\xA9", 11, 10},         // é split after its first byte
        {x + "\xC3\xA9", 12, 12},         // ends exactly at the limit
        {x + "\xC3\xA9y", 12, 12},        // the cut falls between characters
        {x + "\xE2\x82\xAC", 11, 10},     // €, after one byte
        {x + "\xE2\x82\xAC", 12, 10},     // €, after two
        {x + "\xF0\x9F\x8E\xB5", 13, 10}, // a four-byte character
        {"\xC3\xA9\xC3\xA9", 1, 0},       // nothing whole fits
        {x + "\xE9\xE9", 11, 11},         // Windows-1252: bytes are characters
        {x + "\xC3\xA9\xE9", 11, 11},     // not UTF-8 further on: as before
        {x + "\xC3\xA9" + std::string(5, 'y') + "\xFF", 11, 11},
        {x + "\xED\xA0\x80", 11, 11}, // a surrogate is not UTF-8
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cutLength(c.text, c.max), c.kept)
            << testing::PrintToString(c.text) << " / " << c.max;
    }
    // Characters counted as the code page counts them.
    EXPECT_EQ(characterCount("\xC3\xA9t"), 2u);
    EXPECT_EQ(characterCount("\xC3\xA9t\xC3\xA9"), 3u);
    EXPECT_EQ(characterCount("\xE9t\xE9"), 3u);
    EXPECT_EQ(characterCount("\xE6\x97\xA5\xE6\x9C\xAC"), 2u);
    EXPECT_EQ(characterCount("abc"), 3u);
}

TEST(StringList, UnsortedAppendsAndPutReplaces) {
    StringList l;
    for (const char* s : {"b", "a", "b"})
        l.add(s);
    l.put(1, "z");
    EXPECT_EQ(l.items(), (std::vector<std::string>{"b", "z", "b"}));
    EXPECT_THROW(l.get(3), std::out_of_range);
    l.clear();
    EXPECT_EQ(l.count(), 0);
}

TEST(StringList, SortedModeFilesEachAddInItsPlace) {
    StringList l;
    l.add("delta");
    l.add("Bravo");
    l.setSorted(true); // sorts what is there
    for (const char* s : {"alpha", "Charlie", "bravo", "\xC3\x89t\xC3\xA9", "echo", "Alpha"})
        l.add(s);
    EXPECT_EQ(l.items(), (std::vector<std::string>{"Alpha", "alpha", "Bravo", "bravo", "Charlie",
                                                   "delta", "echo", "\xC3\x89t\xC3\xA9"}));
    l.setSorted(false);
    l.add("aaa");
    EXPECT_EQ(l.get(l.count() - 1), "aaa");
}

TEST(Collate, CaseAndAccentsFiledWithTheBaseLetter) {
    // Each line sorts strictly before the next one.
    const std::vector<std::string> order = {
        "",
        "1",
        "\xC3\xA0 la", // "à la" in UTF-8
        "abc",
        "\xC3\x87"
        "a", // "Ça"
        "cb",
        "CDMP3_10",
        "cdmp3_2",
        "c\xC5\x93ur", // "cœur": oe
        "cof",
        "ecole",
        "\xC3\x89"
        "cole", // "École" (UTF-8): same key, raw bytes decide
        "\xC9"
        "cole", // "École" in Windows-1252
        "\xC9"
        "coles",
        "e\xCC\x81t\xC3\xA9 ", // decomposed "été "
        "stra\xC3\x9F"
        "e", // "straße": ss
        "strasst",
        "zoo",
        "\xCE\xB1", // Greek alpha after the Latin letters
    };
    for (std::size_t i = 0; i < order.size(); ++i) {
        for (std::size_t j = 0; j < order.size(); ++j) {
            const int c = collateCompare(order[i], order[j]);
            EXPECT_EQ(c < 0, i < j) << '"' << order[i] << "\" vs \"" << order[j] << '"';
            EXPECT_EQ(c == 0, i == j) << '"' << order[i] << "\" vs \"" << order[j] << '"';
        }
    }
    EXPECT_EQ(collationKey("\xC3\x89T\xC3\x89"), "ete");
    EXPECT_EQ(collationKey("\xC9T\xC9 \x8C"), "ete oe"); // Windows-1252, with OE at 0x8C
    // Not valid UTF-8 as a whole: every byte is read as Windows-1252.
    EXPECT_EQ(collationKey("\xC3\xA9\xE9"), "a\xC2\xA9"
                                            "e");
}

TEST(Collate, CompareAgreesWithKeysOnRandomLines) {
    // The comparison has a fast path for ASCII prefixes; it must order exactly as
    // the keys do, with collateTie breaking ties.
    const std::string pieces[] = {"a",        "A",        "b",    "Z",       "_",        " ",
                                  "\xC3\xA9", "\xC3\x89", "\xE9", "\xC9",    "\xC5\x93", "\x9C",
                                  "oe",       "e",        "\xC3", "\xCC\x81"};
    std::mt19937 rng(7);
    auto make = [&] {
        std::string s;
        const int n = static_cast<int>(rng() % 6);
        for (int i = 0; i < n; ++i)
            s += pieces[rng() % std::size(pieces)];
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::string a = make(), b = make();
        int expect = collationKey(a).compare(collationKey(b));
        if (expect == 0) expect = collateTie(a, b);
        const int got = collateCompare(a, b);
        ASSERT_EQ((got > 0) - (got < 0), (expect > 0) - (expect < 0)) << a << " / " << b;
        ASSERT_EQ((got > 0) - (got < 0),
                  -((collateCompare(b, a) > 0) - (collateCompare(b, a) < 0)));
    }
}

// A catalogue made on Windows and one made here file the same letter in the
// same place: every Latin-1 letter, as its Windows-1252 byte and as UTF-8, in
// either case, gets the same key.
TEST(Collate, EveryLatin1LetterHasOneKeyInBothEncodings) {
    for (unsigned c = 0xC0; c <= 0xFF; ++c) {
        const std::string cp1252 = "Caf" + std::string(1, static_cast<char>(c)) + " noir.mp3";
        const std::string utf8 = "Caf" + std::string(1, static_cast<char>(0xC0 | (c >> 6))) +
                                 std::string(1, static_cast<char>(0x80 | (c & 0x3F))) + " noir.mp3";
        EXPECT_EQ(collationKey(cp1252), collationKey(utf8)) << std::hex << c;
        EXPECT_NE(collationKey(cp1252), collationKey("Caf noir.mp3")) << std::hex << c;
    }
}
