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
    // the keys do, with the raw bytes breaking ties.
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
        if (expect == 0) expect = a.compare(b);
        const int got = collateCompare(a, b);
        ASSERT_EQ((got > 0) - (got < 0), (expect > 0) - (expect < 0)) << a << " / " << b;
        ASSERT_EQ((got > 0) - (got < 0),
                  -((collateCompare(b, a) > 0) - (collateCompare(b, a) < 0)));
    }
}
