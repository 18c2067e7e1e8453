// A disc's files, through the one module that knows them: what is read of
// each, the card, removal, and saves killed at random moments.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "catalogue/catalogue.h"
#include "catalogue/disc.h"
#include "catalogue/search.h"
#include "catalogue/tagfile.h"
#include "tests/tagfiles.h"
#include "tests/testutil.h"

namespace melodex::test {
namespace {

// Each line with its artist ("-" for a line without tags).
struct Listed : LineSink {
    std::vector<std::pair<std::string, std::string>> lines;
    void clearLines() override { lines.clear(); }
    void addLine(std::string_view line) override { lines.emplace_back(line, "-"); }
    void addTaggedLine(std::string_view line, const SongTags& tags) override {
        lines.emplace_back(line, tags.artist);
    }
};
using Lines = std::vector<std::pair<std::string, std::string>>;

std::vector<TagLine> tagLinesOf(const std::string& text, const std::string& artist) {
    std::vector<TagLine> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        TagLine t;
        t.entry = text.substr(at, end - at);
        t.tags.artist = artist;
        t.tags.size = 1;
        out.push_back(std::move(t));
        at = end + 2;
    }
    return out;
}
std::string tagFileFor(const std::string& text, const std::string& artist) {
    return tagFileOf(catalogueStamp(text), tagLinesOf(text, artist));
}

Lines viewed(const TempDir& dir, const std::string& disc) {
    Listed l;
    ChargeBase(l, dir.path(), disc);
    return l.lines;
}

TEST(Disc, WhatIsReadOfEachFile) {
    const std::string text = "CD1:\\a.mp3\r\nCD1:\\b.mp3\r\n";
    const std::string other = "CD1:\\z.mp3\r\n";
    const Lines tagged{{"CD1:\\a.mp3", "Piaf"}, {"CD1:\\b.mp3", "Piaf"}};
    const Lines bare{{"CD1:\\a.mp3", "-"}, {"CD1:\\b.mp3", "-"}};
    struct Case {
        const char* what;
        std::string tags, pending; // "": no such file
        Lines expected;
    } cases[] = {
        {"no tag file", "", "", bare},
        {"a tag file made for it", tagFileFor(text, "Piaf"), "", tagged},
        {"a tag file made for other bytes", tagFileFor(other, "Brel"), "", bare},
        {"cut short between catalogue and tags", tagFileFor(other, "Brel"),
         tagFileFor(text, "Piaf"), tagged},
        {"an old save's pending file beside the right tags", tagFileFor(text, "Piaf"),
         tagFileFor(other, "Brel"), tagged},
        {"neither fits", tagFileFor(other, "Brel"), tagFileFor(other, "Brel"), bare},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("CD1.dsk", text);
        if (!c.tags.empty()) dir.write("CD1.tags", c.tags);
        if (!c.pending.empty()) dir.write("CD1.tags.new", c.pending);
        EXPECT_EQ(viewed(dir, "CD1"), c.expected);
    }
}

TEST(Disc, TheCardAsItIsReadAndWritten) {
    TempDir dir;
    dir.write("CD1.dsk", "CD1:\\a.mp3\r\n");
    DiscCard card;
    EXPECT_EQ(readDiscCard(dir.path(), "CD1", card), CardStatus::None);
    struct Case {
        const char* what;
        std::string text;
        CardStatus status;
        DiscCard card;
    } cases[] = {
        {"both line breaks, another key kept",
         "Rangement=Classeur B, pochette 12\r\nPrêté à=mon frère\nNotes=rayé\nNotes=\nNotes=piste "
         "3\ncouleur=bleu\n",
         CardStatus::Ok,
         {"Classeur B, pochette 12", "mon frère", "rayé\n\npiste 3", {"couleur=bleu"}}},
        {"not UTF-8", "Rangement=Classeur \xE9t\xE9\n", CardStatus::Unreadable, {}},
        {"over 64 KiB", "Notes=" + std::string(70000, 'x') + "\n", CardStatus::Unreadable, {}},
        {"empty", "", CardStatus::Ok, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("CD1.fiche", c.text);
        EXPECT_EQ(readDiscCard(dir.path(), "CD1", card), c.status);
        EXPECT_EQ(card, c.card);
    }
    // Written with LF, its three keys first and the other lines kept; read back the same.
    DiscCard written{"Classeur B", "mon frère", "ligne 1\nligne 2", {"couleur=bleu"}};
    saveDiscCard(dir.path(), "CD1", written);
    EXPECT_EQ(readFile(dir / "CD1.fiche"), "Rangement=Classeur B\nPrêté à=mon frère\nNotes=ligne "
                                           "1\nNotes=ligne 2\ncouleur=bleu\n");
    EXPECT_EQ(readDiscCard(dir.path(), "CD1", card), CardStatus::Ok);
    EXPECT_EQ(card, written);
    // An empty card is no file.
    saveDiscCard(dir.path(), "CD1", DiscCard{});
    EXPECT_FALSE(pathExists(dir / "CD1.fiche"));

    // A hostile card of 1 GB (sparse) costs nothing to look at.
    {
        const int fd = ::open((dir / "CD1.fiche").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
        ::close(fd);
    }
    EXPECT_EQ(readDiscCard(dir.path(), "CD1", card), CardStatus::Unreadable);
    EXPECT_TRUE(card.empty());
}

// Removed, the catalogue goes first and every file of the disc with it.
TEST(Disc, RemovedWithAllItsFiles) {
    TempDir dir;
    dir.write("cd1.dsk", "cd1:\\a.mp3\r\n");
    dir.write("cd1.tags", "t");
    dir.write("cd1.tags.new", "t");
    dir.write("cd1.fiche", "Rangement=B\n");
    dir.write("CD2.dsk", "CD2:\\a.mp3\r\n");
    removeDisc(dir.path(), "CD1");
    EXPECT_EQ(listFolder(dir.path()), "CD2.dsk");
}

// A save killed at any moment leaves the disc old or new, each whole with its
// tags: a child saves two states in turn and is killed after a random time.
TEST(Disc, ASaveKilledAnywhereLeavesTheOldDiscOrTheNewWithItsTags) {
    TempDir dir;
    std::string texts[2];
    Lines views[2];
    for (int k = 0; k < 2; ++k) {
        for (int i = 0; i < 20000; ++i)
            texts[k] += "CD1:\\" + std::string(k ? "new" : "old") + std::to_string(i) + ".mp3\r\n";
        views[k] = [&] {
            Lines v;
            for (const TagLine& t : tagLinesOf(texts[k], k ? "B" : "A"))
                v.emplace_back(t.entry, t.tags.artist);
            return v;
        }();
    }
    saveDisc(dir.path(), "CD1", texts[0], tagFileFor(texts[0], "A"));
    std::mt19937 random(12345);
    int olds = 0, news = 0;
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        if (child == 0) {
            for (int k = 1;; k ^= 1)
                saveDisc(dir.path(), "CD1", texts[k], tagFileFor(texts[k], k ? "B" : "A"));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 30000));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const Lines now = viewed(dir, "CD1");
        ASSERT_TRUE(now == views[0] || now == views[1]) << "round " << round;
        (now == views[0] ? olds : news)++;
    }
    std::printf("killed saves: %d old, %d new\n", olds, news);
}

} // namespace
} // namespace melodex::test
