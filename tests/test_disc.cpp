// A disc's files, through the one module that knows them: what is read of
// each, the card, removal, and saves killed at random moments.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "catalogue/catalogue.h"
#include "catalogue/disc.h"
#include "catalogue/search.h"
#include "catalogue/tagfile.h"
#include "platform/errors.h"
#include "platform/lines.h"
#include "platform/savelock.h"
#include "tests/fullfilesystem.h"
#include "tests/tagfiles.h"
#include "tests/testutil.h"

namespace melodex::test {
namespace {

std::vector<TagLine> tagLinesOf(const std::string& text, const std::string& artist) {
    std::vector<TagLine> out;
    forEachLine(text, [&](std::string_view line) {
        TagLine t;
        t.entry = line;
        t.tags.artist = artist;
        t.tags.size = 1;
        out.push_back(std::move(t));
    });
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

// Every file of a folder with its bytes.
std::map<std::string, std::string> folderBytes(const TempDir& dir) {
    std::map<std::string, std::string> out;
    for (const std::string& name : listingOrder(dir.path()))
        out[name] = readFile(dir / name);
    return out;
}

// Renamed, the disc is its catalogue with every entry under the new name
// (other lines and every line break as they were), its tags when they were
// made for it, and its card; nothing is left of the old name, and files of the
// new name that belonged to no catalogue are gone.
// The lock beside a catalogue while it is saved: another computer's, or a
// process's of this one still running, refuses the save before anything is
// written; one whose holder ended is taken over, and none is left after.
TEST(Disc, ASaveTakesTheDiscsLockOrSaysWhoHoldsIt) {
    const std::string host = hostName();
    const pid_t ended = [] {
        const pid_t pid = fork();
        if (pid == 0) _exit(0);
        int status = 0;
        waitpid(pid, &status, 0);
        return pid;
    }();
    const auto lockOf = [](const std::string& on, pid_t pid, std::uint64_t start) {
        return lockText(LockHolder{on, pid, start, 7});
    };
    struct Case {
        const char* why;
        std::string lock;
        std::chrono::minutes age;
        const char* heldOn; // none: taken over
    } cases[] = {
        {"another computer's, young", lockOf("salon", 1, 0),
         kLockStaleAfter - std::chrono::minutes(1), "salon"},
        {"another computer's, past the longest save", lockOf("salon", 1, 0),
         kLockStaleAfter + std::chrono::minutes(1), nullptr},
        {"here, its process running", lockOf(host, getppid(), 0), std::chrono::minutes(60),
         host.c_str()},
        {"here, its process ended", lockOf(host, ended, 0), std::chrono::minutes(0), nullptr},
        {"here, its id now another process's", lockOf(host, getppid(), 1), std::chrono::minutes(0),
         nullptr},
        {"naming nobody (killed before writing it), young", "", std::chrono::minutes(0), "?"},
        {"naming nobody, past the longest save", "melodex-verrou\tx",
         kLockStaleAfter + std::chrono::minutes(1), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TempDir dir;
        saveDisc(dir.path(), "CD1", "CD1:\\a.mp3\r\n", tagFileFor("CD1:\\a.mp3\r\n", "A"));
        EXPECT_FALSE(pathExists(dir / "CD1.verrou"));
        dir.write("CD1.verrou", c.lock);
        const timespec when = {time(nullptr) - std::chrono::seconds(c.age).count(), 0};
        const timespec times[2] = {when, when};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "CD1.verrou").c_str(), times, 0), 0);
        const std::string text = "CD1:\\b.mp3\r\n";
        std::string error;
        try {
            saveDisc(dir.path(), "CD1", text, tagFileFor(text, "B"));
        } catch (const Error& e) {
            error = e.what();
        }
        if (c.heldOn) {
            EXPECT_EQ(error, std::string("Le disque \"CD1\" est en cours de catalogage sur ") +
                                 c.heldOn + ".");
            EXPECT_EQ(readFile(dir / "CD1.dsk"), "CD1:\\a.mp3\r\n");
            EXPECT_EQ(viewed(dir, "CD1"), (Lines{{"CD1:\\a.mp3", "A"}}));
            EXPECT_FALSE(pathExists(dir / "CD1.tags.new"));
            EXPECT_EQ(readFile(dir / "CD1.verrou"), c.lock);
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(viewed(dir, "CD1"), (Lines{{"CD1:\\b.mp3", "B"}}));
            EXPECT_FALSE(pathExists(dir / "CD1.verrou"));
        }
    }
}

TEST(Disc, RenamedWithItsTagsAndCard) {
    const std::string text = "CD1:\\a.mp3\r\nCD1:\\Rock\\b.mp3\r\n";
    const std::string other = "CD1:\\z.mp3\r\n";
    // Windows-1252 and UTF-8 entries, a line that is no entry, LF and CR breaks, no last break.
    const std::string mixed = "CD1:\\Caf\xE9.mp3\nCD1:\\Caf\xC3\xA9.mp3\r\nnotes\rCD1:\\%.mp3";
    const std::string card = "Rangement=Classeur B\nNotes=ray\xC3\xA9\n";
    struct Case {
        const char* what;
        std::string from, to;
        std::vector<std::pair<std::string, std::string>> files; // the old disc's
        std::string files_after;                                // listFolder afterwards
        std::string text_after;                                 // the new catalogue
        std::string artist;                                     // "-": shown without tags
    } cases[] = {
        {"tags and a card",
         "CD1",
         "NEW",
         {{"CD1.dsk", text}, {"CD1.tags", tagFileFor(text, "Piaf")}, {"CD1.fiche", card}},
         "NEW.dsk,NEW.fiche,NEW.tags",
         "NEW:\\a.mp3\r\nNEW:\\Rock\\b.mp3\r\n",
         "Piaf"},
        {"no tag file, its extension in capitals",
         "CD1",
         "NEW",
         {{"CD1.DSK", text}},
         "NEW.dsk",
         "NEW:\\a.mp3\r\nNEW:\\Rock\\b.mp3\r\n",
         "-"},
        {"a tag file made for other bytes",
         "CD1",
         "NEW",
         {{"CD1.dsk", text}, {"CD1.tags", tagFileFor(other, "Brel")}},
         "NEW.dsk",
         "NEW:\\a.mp3\r\nNEW:\\Rock\\b.mp3\r\n",
         "-"},
        {"its tags still pending from a save cut short",
         "CD1",
         "NEW",
         {{"CD1.dsk", text},
          {"CD1.tags", tagFileFor(other, "Brel")},
          {"CD1.tags.new", tagFileFor(text, "Piaf")}},
         "NEW.dsk,NEW.tags",
         "NEW:\\a.mp3\r\nNEW:\\Rock\\b.mp3\r\n",
         "Piaf"},
        {"its own name in another case, asked in a third",
         "Cd1",
         "cd1",
         {{"CD1.dsk", text}, {"CD1.tags", tagFileFor(text, "Piaf")}, {"CD1.fiche", card}},
         "cd1.dsk,cd1.fiche,cd1.tags",
         "cd1:\\a.mp3\r\ncd1:\\Rock\\b.mp3\r\n",
         "Piaf"},
        {"entries in both encodings, to a name in UTF-8",
         "CD1",
         "Disque \xC3\xA9t\xC3\xA9",
         {{"CD1.dsk", mixed}, {"CD1.tags", tagFileFor(mixed, "Piaf")}},
         "Disque \xC3\xA9t\xC3\xA9.dsk,Disque \xC3\xA9t\xC3\xA9.tags",
         "Disque \xC3\xA9t\xC3\xA9:\\Caf\xE9.mp3\nDisque "
         "\xC3\xA9t\xC3\xA9:\\Caf\xC3\xA9.mp3\r\nnotes\rDisque "
         "\xC3\xA9t\xC3\xA9:\\%.mp3",
         "Piaf"},
        {"files of the new name that no catalogue had",
         "CD1",
         "NEW",
         {{"CD1.dsk", text},
          {"NEW.tags", tagFileFor("NEW:\\a.mp3\r\nNEW:\\Rock\\b.mp3\r\n", "Brel")},
          {"NEW.tags.new", "x"},
          {"NEW.fiche", card}},
         "NEW.dsk",
         "NEW:\\a.mp3\r\nNEW:\\Rock\\b.mp3\r\n",
         "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        for (const auto& [name, bytes] : c.files)
            dir.write(name, bytes);
        renameDisc(dir.path(), c.from, c.to);
        EXPECT_EQ(listFolder(dir.path()), c.files_after);
        EXPECT_EQ(readFile(dir / (c.to + ".dsk")), c.text_after);
        Lines expected;
        forEachLine(c.text_after, [&](std::string_view l) { expected.emplace_back(l, c.artist); });
        EXPECT_EQ(viewed(dir, c.to), expected);
        if (c.files_after.find(".fiche") != std::string::npos) {
            EXPECT_EQ(readFile(dir / (c.to + ".fiche")), card);
        }
    }

    // A tag file of the first form, tied to the catalogue's size and time,
    // keeps its tags under a header of the new text.
    TempDir dir;
    dir.write("CD1.dsk", text);
    FileStamp stamp;
    ASSERT_TRUE(fileStamp(dir / "CD1.dsk", stamp));
    DskStamp first;
    first.form = 1;
    first.size = stamp.size;
    first.mtimeNs = stamp.mtimeNs;
    dir.write("CD1.tags", tagFileOf(first, tagLinesOf(text, "Piaf")));
    renameDisc(dir.path(), "CD1", "NEW");
    EXPECT_EQ(tagFileStamp(readFile(dir / "NEW.tags")), catalogueStamp(readFile(dir / "NEW.dsk")));
    EXPECT_EQ(viewed(dir, "NEW"), (Lines{{"NEW:\\a.mp3", "Piaf"}, {"NEW:\\Rock\\b.mp3", "Piaf"}}));
}

// Refused before anything is written: a name another catalogue holds in any
// letter case, a name the file system would refuse, a disc that is not there;
// the same name changes nothing. A catalogue that cannot be written (a folder
// in its place) takes back what was written of the new name.
TEST(Disc, ARenameRefusedOrFailedLeavesTheOldDiscAsItWas) {
    TempDir dir;
    dir.write("CD1.dsk", "CD1:\\a.mp3\r\n");
    dir.write("CD1.tags", tagFileFor("CD1:\\a.mp3\r\n", "Piaf"));
    dir.write("CD1.fiche", "Rangement=B\n");
    dir.write("cd2.DSK", "cd2:\\a.mp3\r\n");
    dir.mkdir("DIR.dsk");
    const auto before = folderBytes(dir);
    const std::pair<std::string, std::string> cases[] = {
        {"CD2", "Attention \"CD2\" existe d\xC3\xA9j\xC3\xA0."},
        {"a/b", "Impossible de cr\xC3\xA9"
                "er le fichier " +
                    dir / "a/b.dsk"},
        {"D:", "Impossible de cr\xC3\xA9"
               "er le fichier " +
                   dir / "D:.dsk"},
        {"DIR", "Impossible de cr\xC3\xA9"
                "er le fichier " +
                    dir / "DIR.dsk"},
        {"CD1", ""},
    };
    for (const auto& [to, error] : cases) {
        SCOPED_TRACE(to);
        std::string seen;
        try {
            renameDisc(dir.path(), "CD1", to);
        } catch (const Error& e) {
            seen = e.what();
        }
        EXPECT_EQ(seen, error);
        EXPECT_EQ(folderBytes(dir), before);
    }
    EXPECT_THROW(renameDisc(dir.path(), "CD3", "CD4"), Error);
    EXPECT_EQ(folderBytes(dir), before);
}

// Where the new name's files cannot be written (a read-only folder, a file
// system full before the catalogue) the old disc stays byte for byte and
// nothing of the new name is left. Root writes anywhere: the rename runs as an
// ordinary user in a child.
TEST(Disc, ARenameThatCannotWriteLeavesTheOldDiscByteForByte) {
    TempDir dir;
    const std::string text = "CD1:\\a.mp3\r\n";
    dir.write("CD1.dsk", text);
    dir.write("CD1.tags", tagFileFor(text, "Piaf"));
    dir.write("CD1.fiche", "Rangement=B\n");
    const auto before = folderBytes(dir);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    const std::string seen = inChild([&] {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            return std::string("no ordinary user");
        try {
            renameDisc(dir.path(), "CD1", "NEW");
            return std::string("renamed");
        } catch (const Error& e) {
            return std::string(e.what());
        }
    });
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    EXPECT_EQ(seen, "Impossible de cr\xC3\xA9"
                    "er le fichier " +
                        dir / "NEW.fiche");
    EXPECT_EQ(folderBytes(dir), before);

    // Room for the card and the tag file, not for the catalogue.
    TempDir small;
    const std::string full = inChild([&] {
        const std::string why = mountSmallFileSystem(small.path(), 96 << 10, 16);
        if (!why.empty()) return "skipped: " + why;
        std::string big;
        for (int i = 0; i < 2000; ++i)
            big += "CD1:\\" + std::string(20, 'x') + std::to_string(i) + ".mp3\r\n";
        small.write("CD1.dsk", big);
        small.write("CD1.fiche", "Rangement=B\n");
        const auto was = folderBytes(small);
        std::string error;
        try {
            renameDisc(small.path(), "CD1", "NEW");
        } catch (const Error& e) {
            error = e.what();
        }
        return error + (folderBytes(small) == was ? " unchanged" : " changed");
    });
    if (full.rfind("skipped: ", 0) == 0) GTEST_SKIP() << "no small file system here: " << full;
    EXPECT_EQ(full,
              "Plus de place sur le disque pour enregistrer " + small / "NEW.dsk" + " unchanged");
}

// Renames killed at random moments leave a whole disc under one name or both,
// each with its tags and its card: a child renames the disc back and forth.
TEST(Disc, ARenameKilledAnywhereLeavesAWholeDisc) {
    TempDir dir;
    const char* const names[2] = {"CD1", "CD2"};
    std::string texts[2];
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 5000; ++i)
            texts[k] += std::string(names[k]) + ":\\song" + std::to_string(i) + ".mp3\r\n";
    const auto whole = [&](int k) {
        Lines v;
        for (const TagLine& t : tagLinesOf(texts[k], "A"))
            v.emplace_back(t.entry, t.tags.artist);
        return v;
    };
    const Lines views[2] = {whole(0), whole(1)};
    const DiscCard card{"Classeur B", "", "", {}};
    saveDisc(dir.path(), "CD1", texts[0], tagFileFor(texts[0], "A"));
    saveDiscCard(dir.path(), "CD1", card);
    // Stops drawn over two renames' time, whatever the build's speed.
    const auto t0 = std::chrono::steady_clock::now();
    renameDisc(dir.path(), "CD1", "CD2");
    renameDisc(dir.path(), "CD2", "CD1");
    const auto span =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0)
            .count() +
        1000;
    std::mt19937 random(54321);
    int counts[3] = {}; // under the first name, the second, both
    for (int round = 0; round < 40; ++round) {
        const pid_t child = ::fork();
        if (child == 0) {
            for (int k = discOnShelf(dir.path(), "CD1") ? 0 : 1;; k ^= 1)
                renameDisc(dir.path(), names[k], names[k ^ 1]);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % span));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the child ended by itself";
        bool there[2];
        for (int k = 0; k < 2; ++k) {
            there[k] = discOnShelf(dir.path(), names[k]);
            if (!there[k]) continue;
            ASSERT_EQ(viewed(dir, names[k]), views[k]) << "round " << round << " " << names[k];
            DiscCard read;
            ASSERT_EQ(readDiscCard(dir.path(), names[k], read), CardStatus::Ok) << round;
            ASSERT_EQ(read, card) << round;
        }
        ASSERT_TRUE(there[0] || there[1]) << "round " << round;
        ++counts[there[0] && there[1] ? 2 : there[0] ? 0 : 1];
        if (there[0] && there[1]) removeDisc(dir.path(), "CD2"); // the next rename may go on
    }
    std::printf("killed renames: %d under CD1, %d under CD2, %d under both\n", counts[0], counts[1],
                counts[2]);
}

} // namespace
} // namespace melodex::test
