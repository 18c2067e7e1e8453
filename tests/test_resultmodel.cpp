// The result list's lines: storage, the cut at 4095 bytes and the sorted order.
#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

#include "app/resultmodel.h"
#include "catalogue/collate.h"
#include "platform/errors.h"
#include "platform/qt/display.h"
#include "tests/failing_new.h"
#include "tests/testutil.h"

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

// The view asks for every row's index: only the rows there are have one.
TEST(ResultModel, IndexesExistForItsRowsAlone) {
    ResultModel m;
    EXPECT_FALSE(m.index(0).isValid());
    m.add("a");
    m.add("b");
    const QModelIndex second = m.index(1);
    ASSERT_TRUE(second.isValid());
    EXPECT_EQ(second.row(), 1);
    EXPECT_EQ(second.column(), 0);
    EXPECT_EQ(second.model(), &m);
    EXPECT_EQ(second.data(Qt::DisplayRole).toString(), QStringLiteral("b"));
    EXPECT_TRUE(m.hasIndex(0, 0));
    for (const auto& [row, column] : {std::pair{-1, 0}, {2, 0}, {0, 1}, {0, -1}})
        EXPECT_FALSE(m.index(row, column).isValid()) << row << "," << column;
    EXPECT_FALSE(m.index(0, 0, second).isValid()); // a list: no row has rows below it
    m.clear();
    EXPECT_FALSE(m.index(0).isValid());
}

// A line longer than the list takes keeps its start, cut before a UTF-8
// character that the limit would split, so that it still shows as UTF-8.
TEST(ResultModel, LongUtf8LinesAreCutBeforeASplitCharacter) {
    const std::string x(4094, 'x');
    struct Case {
        std::string line, kept;
        const char* shownEnd; // UTF-8, after the x's
    };
    const Case cases[] = {
        {x + "\xC3\xA9 fin", x, ""},
        {x + "a\xC3\xA9", x + "a", "a"},
        {x + "\xE9\xE9", x + "\xE9", "é"}, // Windows-1252, as before
    };
    ResultModel m;
    for (const Case& c : cases)
        m.add(c.line);
    for (int i = 0; i < m.count(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(m.line(i), c.kept) << i;
        EXPECT_EQ(m.data(m.index(i), Qt::DisplayRole).toString(),
                  QString::fromUtf8(x) + QString::fromUtf8(c.shownEnd))
            << i;
    }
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
            batch.end();
        }
        std::vector<std::string> expected = input;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return collateCompare(a, b) < 0; });
        ASSERT_EQ(shown(m), expected) << "size " << size;
    }
}

// A large batch ends with only its first and last places ordered; reading any
// other row orders the rest first, so every read agrees with the full order.
// A change before that drops the rest (the batch that holds it files the
// lines again), and the rest is made without asking for memory.
TEST(ResultModel, RowsPastTheOrderedEndsAreOrderedBeforeTheyAreRead) {
    std::mt19937 rng(11);
    std::vector<std::string> input;
    for (int i = 0; i < 6000; ++i)
        input.push_back("CD" + std::to_string(rng() % 3) + ":\\" + std::to_string(rng() % 9000) +
                        (rng() % 5 ? "" : " \xC9t\xE9") + (rng() % 2 ? " x.mp3" : " X.MP3"));
    std::vector<std::string> expected = input;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return collateCompare(a, b) < 0; });
    auto filled = [&input](ResultModel& m) {
        ResultModel::Batch batch(m);
        m.setSorted();
        m.clear();
        for (const auto& l : input)
            m.add(l);
        batch.end();
    };
    const int n = static_cast<int>(input.size());
    const int lead = static_cast<int>(ResultModel::kLeadLines);
    // The rows a view reads first: the first screen, and the last row.
    ResultModel m;
    filled(m);
    ASSERT_TRUE(m.ordering());
    for (const int row : {0, 1, lead - 1, n - 1})
        EXPECT_EQ(m.line(row), expected[static_cast<std::size_t>(row)]) << row;
    EXPECT_TRUE(m.ordering()) << "the ends are read without ordering the rest";
    struct Read {
        const char* how;
        int row;
    };
    const Read reads[] = {{"line", lead},     {"line", n / 2}, {"line", n - 2},
                          {"data", lead + 1}, {"data", n - 2}, {"complete", -1}};
    for (const Read& r : reads) {
        SCOPED_TRACE(std::string(r.how) + " " + std::to_string(r.row));
        ResultModel fresh;
        filled(fresh);
        ASSERT_TRUE(fresh.ordering());
        if (std::string(r.how) == "line")
            EXPECT_EQ(fresh.line(r.row), expected[static_cast<std::size_t>(r.row)]);
        else if (std::string(r.how) == "data")
            EXPECT_EQ(fresh.data(fresh.index(r.row), Qt::DisplayRole).toString(),
                      fromBytes(expected[static_cast<std::size_t>(r.row)]));
        else
            fresh.completeOrder();
        EXPECT_FALSE(fresh.ordering());
        EXPECT_EQ(shown(fresh), expected);
    }
    // Lines added or the list emptied before the rest is read.
    filled(m);
    m.add("CD0:\\0 added");
    std::vector<std::string> withAdded = input;
    withAdded.push_back("CD0:\\0 added");
    std::stable_sort(withAdded.begin(), withAdded.end(),
                     [](const auto& a, const auto& b) { return collateCompare(a, b) < 0; });
    EXPECT_EQ(shown(m), withAdded);
    filled(m);
    {
        ResultModel::Batch batch(m);
        m.clear();
        m.add("only");
        batch.end();
    }
    EXPECT_EQ(shown(m), std::vector<std::string>{"only"});
    // No memory to be had when the rest is read.
    const std::string seen = inChild([&] {
        ResultModel fresh;
        filled(fresh);
        failAllocationsFrom(1, 0);
        const std::string_view last = fresh.line(n - 2);
        const int failed = stopFailingAllocations();
        return std::string(failed > 0 ? "failed, " : "did not fail, ") +
               (last == expected[static_cast<std::size_t>(n - 2)] && shown(fresh) == expected
                    ? "in order"
                    : "out of order");
    });
    EXPECT_EQ(seen, "failed, in order");
}

// The end of a batch sorts; when memory runs out for that, the lines stay in
// the order added, the views hear the end of the reset, and the next batch that
// ends sorts them. With no error on its way out, the batch's end reports the
// failure as the list's insert error; with one, that error goes on alone.
TEST(ResultModel, ASortThatRunsOutOfMemoryKeepsTheLines) {
    std::vector<std::string> input;
    for (int i = 0; i < 50000; ++i)
        input.push_back(std::to_string((i * 7919) % 50000));
    for (const bool errorOnItsWay : {false, true}) {
        SCOPED_TRACE(errorOnItsWay ? "error on its way out" : "no error");
        const std::string seen = inChild([&] {
            ResultModel m;
            int resets = 0;
            QObject::connect(&m, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
            std::string caught;
            try {
                ResultModel::Batch batch(m);
                m.setSorted();
                for (const auto& l : input)
                    m.add(l);
                failAllocationsFrom(64 * 1024, 0); // the sort needs more than this
                if (errorOnItsWay) throw std::runtime_error("on its way");
                batch.end();
            } catch (const Error& e) {
                caught = e.what();
            } catch (const std::runtime_error& e) {
                caught = e.what();
            }
            const int failed = stopFailingAllocations();
            std::string out = caught + (failed > 0 ? ", sort failed" : ", sort did not fail");
            out += std::vector<std::string>(shown(m)) == input ? ", lines kept" : ", lines lost";
            out += resets == 1 ? ", views reset" : ", resets " + std::to_string(resets);
            m.add("0");
            std::vector<std::string> expected = input;
            expected.push_back("0");
            std::stable_sort(expected.begin(), expected.end(),
                             [](const auto& a, const auto& b) { return collateCompare(a, b) < 0; });
            out += shown(m) == expected ? ", sorted by the next batch" : ", not sorted";
            return out;
        });
        EXPECT_EQ(seen,
                  std::string(errorOnItsWay ? "on its way" : "Impossible d'insérer une ligne") +
                      ", sort failed, lines kept, views reset, sorted by the next batch");
    }
}

// A batch ends once: one ended inside another leaves the outer one open (no
// reset, no order yet), and only the outermost end files the lines and resets
// the views.
TEST(ResultModel, ANestedBatchEndsOnceAndTheOutermostFilesTheLines) {
    ResultModel m;
    m.setSorted();
    int resets = 0;
    QObject::connect(&m, &QAbstractItemModel::modelReset, [&resets] { ++resets; });
    ResultModel::Batch outer(m);
    {
        ResultModel::Batch inner(m);
        m.clear();
        m.add("b");
        m.add("c");
        inner.end();
        inner.end();
    }
    EXPECT_EQ(resets, 0) << "the inner batch closed the outer one";
    m.add("a");
    outer.end();
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(shown(m), (std::vector<std::string>{"a", "b", "c"}));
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
        batch.end();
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

SongTags song(std::string artist, std::string title, unsigned seconds) {
    SongTags t;
    t.artist = std::move(artist);
    t.title = std::move(title);
    t.seconds = seconds;
    return t;
}

// A line's tags stay with it through the sort and a refill, whatever their
// size, and a line without tags shows none; what is shown, copied and read
// out is the entry alone.
TEST(ResultModel, TagsTravelWithTheirLinesThroughTheSort) {
    SongTags full = song("Miles Davis", "So What", 562);
    full.album = "Kind of Blue";
    full.genre = "Jazz";
    full.year = 1959;
    full.track = 1;
    full.bitrate = 320;
    full.size = 22548123;
    full.mtime = 1700000000; // not kept: the list never shows it
    SongTags huge = song(std::string(3000, 'a'), "\xC3\xA9t\xC3\xA9", 0);
    huge.size = std::int64_t(5) << 40;
    SongTags factsOnly; // a file without tags: only its size and time
    factsOnly.size = 1234;
    factsOnly.mtime = 5;
    struct Line {
        std::string entry;
        SongTags tags;
    };
    std::vector<Line> input;
    for (int i = 0; i < 3000; ++i) {
        const std::string n = std::to_string((i * 7919) % 3000);
        switch (i % 5) {
        case 0:
            input.push_back({"CD:\\" + n + ".mp3", song("Artist " + n, "Title " + n, i)});
            break;
        case 1:
            input.push_back({"CD:\\" + n + ".mp3", {}});
            break;
        case 2:
            input.push_back({"", song("", "empty entry " + n, 0)});
            break;
        case 3:
            input.push_back({"CD:\\\xC9t\xE9 " + n + ".mp3", full});
            break;
        default:
            input.push_back({std::string(5000, 'x') + n, huge});
            break;
        }
    }
    input.push_back({"CD:\\facts.mp3", factsOnly});
    ResultModel m;
    {
        ResultModel::Batch batch(m);
        m.setSorted();
        for (const Line& l : input)
            m.add(l.entry, l.tags);
        m.add("CD:\\plain.mp3");
        batch.end();
    }
    input.push_back({"CD:\\plain.mp3", {}});
    ASSERT_EQ(m.count(), static_cast<int>(input.size()));
    auto kept = [](SongTags t) {
        if (!t.hasTags()) return SongTags();
        t.mtime = 0;
        if (t.artist.size() > ResultModel::kMaxTagText) t.artist.resize(ResultModel::kMaxTagText);
        return t;
    };
    std::vector<std::pair<std::string, SongTags>> expected, got;
    for (const Line& l : input)
        expected.emplace_back(l.entry.substr(0, ResultModel::kMaxLine), kept(l.tags));
    for (int i = 0; i < m.count(); ++i) {
        got.emplace_back(std::string(m.line(i)), m.tags(i));
        EXPECT_EQ(m.hasTags(i), got.back().second.hasTags());
    }
    auto byEntry = [](const auto& a, const auto& b) {
        return collateCompare(a.first, b.first) < 0;
    };
    std::vector<std::pair<std::string, SongTags>> sortedExpected = expected;
    std::stable_sort(sortedExpected.begin(), sortedExpected.end(), byEntry);
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].first, sortedExpected[i].first) << i;
    // Equal entries may come in any order among themselves: compare as sets.
    auto key = [](const std::pair<std::string, SongTags>& p) {
        return p.first + "|" + p.second.artist + "|" + p.second.title + "|" +
               std::to_string(p.second.seconds) + "|" + std::to_string(p.second.size);
    };
    std::vector<std::string> a, b;
    for (const auto& p : expected)
        a.push_back(key(p));
    for (const auto& p : got)
        b.push_back(key(p));
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
}

// The roles a view and a screen reader ask for: the entry for the display,
// the accessible name and the copied text; the tags after it, in the tooltip
// and as the accessible description.
TEST(ResultModel, RolesGiveTheEntryAloneAndTheTagsApart) {
    SongTags t = song("Miles Davis", "So What", 562);
    t.album = "Kind of Blue";
    t.year = 1959;
    t.track = 1;
    t.genre = "Jazz";
    t.bitrate = 320;
    t.size = 9012345;
    ResultModel m;
    m.add("CDMP3_07:\\Jazz\\01 Piste 1.mp3", t);
    m.add("CDMP3_07:\\Caf\xE9.mp3");
    const QModelIndex tagged = m.index(0), plain = m.index(1);
    const QString entry = QStringLiteral("CDMP3_07:\\Jazz\\01 Piste 1.mp3");
    EXPECT_EQ(tagged.data(Qt::DisplayRole).toString(), entry);
    EXPECT_EQ(tagged.data(Qt::AccessibleTextRole).toString(), entry);
    EXPECT_EQ(tagged.data(ResultModel::TagRunRole).toString(),
              QString::fromUtf8("Miles Davis – So What (9:22)"));
    const QString sheet = QString::fromUtf8(
        "Artiste\u00A0: Miles Davis|Titre\u00A0: So What|Album\u00A0: Kind of Blue|"
        "Année\u00A0: 1959|Piste\u00A0: 1|Genre\u00A0: Jazz|Durée\u00A0: 9:22|"
        "Débit\u00A0: 320 kbit/s|Taille\u00A0: 8,6 Mo");
    EXPECT_EQ(tagged.data(Qt::ToolTipRole).toString(), QString(sheet).replace('|', '\n'));
    EXPECT_EQ(tagged.data(Qt::AccessibleDescriptionRole).toString(),
              QString(sheet).replace(QStringLiteral("|"), QStringLiteral(", ")));
    EXPECT_EQ(plain.data(Qt::DisplayRole).toString(), QString::fromUtf8("CDMP3_07:\\Café.mp3"));
    for (const int role :
         {int(ResultModel::TagRunRole), int(Qt::ToolTipRole), int(Qt::AccessibleDescriptionRole)})
        EXPECT_FALSE(plain.data(role).isValid()) << role;
}

// Tags as a tag line holds them are kept as they stand and parsed when shown:
// well-formed fields show as tags, fields of a song without tags and
// malformed fields show as none, and the line is listed either way.
TEST(ResultModel, TagFieldsAreParsedWhenShown) {
    struct Case {
        const char* fields;
        const char* artist; // nullptr: no tags
        unsigned seconds;
    };
    const Case cases[] = {
        {"Miles Davis\tSo What\tKind of Blue\tJazz\t1959\t1\t562\t320\t9012345", "Miles Davis",
         562},
        {"\t\t\t\t0\t0\t0\t0\t4000", nullptr, 0},          // a song without tags
        {"\t\t\t\t0\t0\t95\t0\t-1", "", 95},               // its duration alone
        {"A\tB\t\t\tx\t0\t0\t0\t1", nullptr, 0},           // a year that is no number
        {"A\tB\t\t\t0\t0\t0\t0\t-2", nullptr, 0},          // a size below -1
        {"A\tB\t\t\t0\t0\t0\t0", nullptr, 0},              // eight fields
        {"A\tB\t\t\t0\t0\t0\t0\t1\t2", nullptr, 0},        // ten
        {"A\tB\t\t\t0\t0\t0\t99999999999\t1", nullptr, 0}, // past its range
    };
    ResultModel m;
    for (const Case& c : cases)
        m.addLineWithTagFields(std::string("CD:\\") + c.fields + ".mp3", c.fields);
    ASSERT_EQ(m.count(), static_cast<int>(std::size(cases)));
    for (int i = 0; i < m.count(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(m.line(i), std::string("CD:\\") + c.fields + ".mp3");
        EXPECT_EQ(m.hasTags(i), c.artist != nullptr) << c.fields;
        EXPECT_EQ(m.data(m.index(i), ResultModel::TagRunRole).isValid(), c.artist != nullptr);
        if (!c.artist) continue;
        EXPECT_EQ(m.tags(i).artist, c.artist);
        EXPECT_EQ(m.tags(i).seconds, c.seconds);
    }
}

} // namespace
} // namespace melodex::test
