// The four commands end to end: cataloguing, viewing, searching and opening.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>
#include <optional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "catalogue/collate.h"
#include "catalogue/disc.h"
#include "platform/bytes.h"
#include "platform/lines.h"
#include "platform/savelock.h"
#include "tests/failinglisting.h"
#include "tests/mp3make.h"
#include "tests/windowfixture.h"

namespace melodex::test {
namespace {

using Lines = std::vector<std::string>;

Lines sortedCopy(Lines v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Catalogue lines of a catalogue's text, in order.
Lines textLines(const std::string& text) {
    Lines out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        EXPECT_NE(end, std::string::npos) << "every entry ends with CR LF";
        if (end == std::string::npos) break;
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

// Catalogue lines of a file, in file order.
Lines catalogueLines(const std::string& path) {
    return textLines(readFile(path));
}

class CommandTest : public WindowTest {
  protected:
    TempDir disc; // a fake disc in the drive
    void makeDisc() {
        disc.write("a.MP3", "ID3");
        disc.write("Rock/live.mp3", "ID3");
        disc.write("Rock/notes.txt", "x");
        disc.write("Rock/Best.mp3/x.mp3", "ID3");
        disc.write(".hidden.mp3", "ID3");
        disc.write("z.mp3.bak", "x");
    }
};

TEST_F(CommandTest, AjouterMakesEntriesFromTheDriveRoot) {
    makeDisc();
    struct Case {
        const char* name;
        std::string root; // text of the drive-path field
        Lines expected;   // in any order: the listing order is the file system's
    };
    const std::string root = disc.path(); // ends with "/"
    const Case cases[] = {
        {"mount point",
         root,
         {"CD1:\\a.MP3", "CD1:\\Rock\\live.mp3", "CD1:\\Rock\\Best.mp3\\x.mp3",
          "CD1:\\Rock\\Best.mp3"}},
        {"backslash style",
         root.substr(0, root.size() - 1) + "\\",
         {"CD1:\\a.MP3", "CD1:\\Rock\\live.mp3", "CD1:\\Rock\\Best.mp3\\x.mp3",
          "CD1:\\Rock\\Best.mp3"}},
        {"a root without MP3 gives an empty catalogue, once asked", root + "Empty/", {}},
    };
    disc.mkdir("Empty");
    start();
    for (const Case& c : cases) {
        w->eDSK->setText(QStringLiteral("CD1"));
        w->eCD->setText(fromBytes(c.root));
        desktop.answers = {Answer::Yes, Answer::Yes}; // replace it; and by an empty disc
        w->Button1->click();
        const Lines got = catalogueLines(dir / "CD1.dsk");
        EXPECT_EQ(sortedCopy(got), sortedCopy(c.expected)) << c.name;
        // A folder that matches comes after its own contents.
        const auto folder = std::find(got.begin(), got.end(), "CD1:\\Rock\\Best.mp3");
        const auto inside = std::find(got.begin(), got.end(), "CD1:\\Rock\\Best.mp3\\x.mp3");
        EXPECT_TRUE(folder >= inside) << c.name;
        EXPECT_EQ(w->totalMp3(), static_cast<std::int32_t>(c.expected.size())) << c.name;
    }
    EXPECT_EQ(selector(), Lines{"CD1"});
    EXPECT_TRUE(errorTexts().empty());
}

TEST_F(CommandTest, RootWithoutSeparatorAndEmptyRoot) {
    disc.write("music/Rock/song.mp3", "ID3");
    disc.write("musicBonus.mp3", "ID3");
    start();
    w->eDSK->setText(QStringLiteral("X"));
    // Without its final separator the root names the parent's entries that begin with it.
    w->eCD->setText(fromBytes(disc / "music"));
    w->Button1->click();
    EXPECT_EQ(catalogueLines(dir / "X.dsk"), Lines{"X:\\musicBonus.mp3"});

    // An empty root lists the working folder, with relative paths.
    char cwd[4096];
    ASSERT_TRUE(getcwd(cwd, sizeof cwd));
    ASSERT_EQ(chdir((disc / "music").c_str()), 0);
    w->eCD->setText(QString());
    desktop.answers = {Answer::Yes};
    w->Button1->click();
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(catalogueLines(dir / "X.dsk"), Lines{"X:\\Rock\\song.mp3"});
}

TEST_F(CommandTest, OverwriteQuestionOnlyYesReplaces) {
    disc.write("new.mp3", "ID3");
    dir.write("CDMP3_01.dsk", "CDMP3_01:\\old.mp3\r\n");
    start();
    w->eCD->setText(fromBytes(disc.path()));
    for (Answer refused : {Answer::No, Answer::Cancel}) {
        desktop.answers = {refused};
        w->Button1->click();
        EXPECT_EQ(readFile(dir / "CDMP3_01.dsk"), "CDMP3_01:\\old.mp3\r\n");
    }
    EXPECT_EQ(desktop.busyOns, 1); // only the start-up's catalogue list
    desktop.answers = {Answer::Yes};
    w->Button1->click();
    EXPECT_EQ(readFile(dir / "CDMP3_01.dsk"), "CDMP3_01:\\new.mp3\r\n");
    ASSERT_EQ(desktop.questions.size(), 3u);
    EXPECT_EQ(desktop.questions[0].text,
              "Attention \"CDMP3_01\" existe déjà. Voulez-vous le remplacer ?");
    EXPECT_EQ(desktop.questions[0].buttons, Buttons::YesNo);
}

// A disc name typed in another letter case than an existing catalogue's: as in
// a folder blind to case, the question is asked, and "Oui" replaces that
// catalogue and its tag file, each keeping its name: never two catalogues, nor
// two tag files, that differ only by case.
TEST_F(CommandTest, AjouterUnderANameInAnotherCaseReplacesThatCatalogue) {
    struct Case {
        const char* stored;  // the disc name its catalogue was made under
        const char* renamed; // then its file's name, when renamed
        Answer answer;
    };
    const Case cases[] = {
        {"cd1", nullptr, Answer::No},
        {"cd1", nullptr, Answer::Yes},
        {"Cd1", "Cd1.DSK", Answer::Yes},
    };
    for (const Case& c : cases) {
        TempDir data; // the program's folder, which holds its catalogues
        data.write("Melodex.ini", "");
        w = std::make_unique<TfmMain>(desktop, data / "Melodex", places());
        ASSERT_EQ(w->cheminBases(), data.path());
        disc.write("old.mp3", "ID3");
        w->eCD->setText(fromBytes(disc.path()));
        w->eDSK->setText(QString::fromLatin1(c.stored));
        w->Button1->click();
        ASSERT_EQ(::unlink((disc / "old.mp3").c_str()), 0);
        disc.write("new.mp3", "ID3");
        std::string file = std::string(c.stored) + ".dsk";
        const std::string tags = std::string(c.stored) + ".tags";
        if (c.renamed) {
            ASSERT_EQ(::rename((data / file).c_str(), (data / c.renamed).c_str()), 0);
            file = c.renamed;
        }
        const std::string folder = listFolder(data.path());
        const std::string oldTags = readFile(data / tags);
        desktop.questions.clear();
        desktop.answers = {c.answer};
        w->eDSK->setText(QStringLiteral("CD1"));
        w->Button1->click();
        ASSERT_EQ(desktop.questions.size(), 1u) << file;
        EXPECT_EQ(desktop.questions[0].text,
                  "Attention \"CD1\" existe déjà. Voulez-vous le remplacer ?");
        EXPECT_EQ(listFolder(data.path()), folder) << file;
        if (c.answer == Answer::Yes) {
            EXPECT_EQ(readFile(data / file), "CD1:\\new.mp3\r\n") << file;
            EXPECT_NE(readFile(data / tags).find("CD1:\\new.mp3"), std::string::npos) << tags;
            EXPECT_EQ(selector(), Lines{c.stored});
            pick(c.stored);
            EXPECT_EQ(lines(), Lines{"CD1:\\new.mp3"});
        } else {
            EXPECT_EQ(readFile(data / file), std::string(c.stored) + ":\\old.mp3\r\n");
            EXPECT_EQ(readFile(data / tags), oldTags);
        }
        ASSERT_EQ(::unlink((disc / "new.mp3").c_str()), 0);
        w.reset();
    }
    EXPECT_TRUE(errorTexts().empty());
}

// "MAJ" replaces the hard-disk catalogue without the overwrite question; an
// empty folder empties a catalogue with entries only once asked, Non first.
TEST_F(CommandTest, MajReplacesTheHardDiskCatalogueWithoutAsking) {
    disc.write("Jazz/a.mp3", "ID3");
    dir.write("Disque Dur.dsk", "Disque Dur:\\old.mp3\r\n");
    start();
    w->eDD->setText(fromBytes(disc.path()));
    w->Button3->click();
    EXPECT_EQ(readFile(dir / "Disque Dur.dsk"), "Disque Dur:\\Jazz\\a.mp3\r\n");
    EXPECT_TRUE(desktop.questions.empty());
    disc.mkdir("Vide");
    w->eDD->setText(fromBytes(disc / "Vide/"));
    for (const Answer answer : {Answer::No, Answer::Cancel, Answer::Yes}) {
        desktop.questions.clear();
        desktop.answers = {answer};
        w->Button3->click();
        ASSERT_EQ(desktop.questions.size(), 1u);
        EXPECT_EQ(desktop.questions[0].text,
                  "Le disque est vide. Remplacer quand même le catalogue \"Disque Dur\" ?");
        EXPECT_EQ(desktop.questions[0].buttons, Buttons::YesNoDefaultNo);
        EXPECT_EQ(readFile(dir / "Disque Dur.dsk"),
                  answer == Answer::Yes ? "" : "Disque Dur:\\Jazz\\a.mp3\r\n");
    }
    // Empty over empty: nothing to lose, nothing asked.
    desktop.questions.clear();
    w->Button3->click();
    EXPECT_TRUE(desktop.questions.empty());
    EXPECT_EQ(selector(), Lines{"Disque Dur"});
    EXPECT_TRUE(errorTexts().empty());
}

// The counter's total follows every "Ajouter" and "MAJ" that saved; one
// cancelled or failed leaves it as it was, and the top panel still recounts.
TEST_F(CommandTest, TheGrandTotalFollowsEachSavedAjouterAndMaj) {
    makeDisc(); // four MP3 entries
    TempDir hd;
    for (const char* song : {"a.mp3", "Jazz/b.mp3", "Jazz/c.mp3"})
        hd.write(song, "ID3");
    dir.write("a.dsk", "a:\\1.mp3\r\na:\\2.mp3\r\n");
    start();
    pick("a");
    ASSERT_EQ(counter(), "2 sur 2 mp3 au total.");
    w->eDSK->setText(QStringLiteral("CD1"));
    w->eCD->setText(fromBytes(disc.path()));
    w->eDD->setText(fromBytes(hd.path()));
    w->Button1->click();
    EXPECT_EQ(counter(), "2 sur 6 mp3 au total.");
    w->Button3->click();
    EXPECT_EQ(counter(), "2 sur 9 mp3 au total.");

    // A catalogue changed behind the window's back is counted again by none of these.
    dir.write("a.dsk", "a:\\1.mp3\r\na:\\2.mp3\r\na:\\3.mp3\r\n");
    desktop.answers = {Answer::No};
    w->Button1->click(); // the overwrite question refused
    desktop.answers = {Answer::Yes};
    desktop.cancelAtStep = desktop.steps.size() + 1;
    w->Button1->click(); // "Annuler" at the first folder
    desktop.cancelAtStep = 0;
    {
        FailingMedium medium;
        medium.fail(disc / "Rock", FailingMedium::Fault{0, EIO, 1});
        medium.fail(hd / "Jazz", FailingMedium::Fault{0, EIO, 1});
        desktop.answers = {Answer::Yes, Answer::No}; // replace CD1; but not with what was read
        w->Button1->click();
        desktop.answers = {Answer::No};
        w->Button3->click();
    }
    EXPECT_TRUE(errorTexts().empty());
    EXPECT_EQ(w->totalMp3(), 9);
    EXPECT_EQ(counter(), "2 sur 9 mp3 au total.");
    QTest::mouseClick(w->Panel1, Qt::LeftButton, {}, QPoint(140, 45));
    EXPECT_EQ(w->totalMp3(), 10);
}

TEST_F(CommandTest, MissingRootAsksForTheDiscOnceThenWritesNothing) {
    struct Case {
        const char* name;
        bool maj;         // "MAJ" rather than "Ajouter"
        std::string disc; // the disc name the warning names
        std::vector<Answer> answers;
        std::size_t questions; // with the overwrite question, when asked
    };
    const Case cases[] = {
        {"Ajouter over an existing catalogue", false, "CD1", {Answer::Yes, Answer::Ok}, 2},
        {"Ajouter under a new name", false, "CD9", {Answer::Ok}, 1},
        {"MAJ", true, "Disque Dur", {Answer::Cancel}, 1},
    };
    dir.write("CD1.dsk", "CD1:\\old.mp3\r\n");
    dir.write("Disque Dur.dsk", "Disque Dur:\\old.mp3\r\n");
    start();
    const std::string missing = disc / "pas de disque/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.questions.clear();
        desktop.answers.assign(c.answers.begin(), c.answers.end());
        w->eDSK->setText(fromBytes(c.disc));
        w->eCD->setText(fromBytes(missing));
        w->eDD->setText(fromBytes(missing));
        (c.maj ? w->Button3 : w->Button1)->click();
        ASSERT_EQ(desktop.questions.size(), c.questions);
        EXPECT_EQ(desktop.questions.back().text,
                  "Inserez le disque \"" + c.disc + "\" dans le lecteur \"" + missing + "\"");
        EXPECT_EQ(desktop.questions.back().buttons, Buttons::OkCancel);
        EXPECT_EQ(listFolder(dir.path()), "CD1.dsk,Disque Dur.dsk,Melodex.ini");
        EXPECT_EQ(readFile(dir / "CD1.dsk"), "CD1:\\old.mp3\r\n");
        EXPECT_EQ(readFile(dir / "Disque Dur.dsk"), "Disque Dur:\\old.mp3\r\n");
        EXPECT_TRUE(errorTexts().empty());
        EXPECT_FALSE(desktop.busy());
    }

    // The disc put in while the warning shows is catalogued when it closes.
    desktop.questions.clear();
    desktop.answers = {Answer::Yes, Answer::Ok};
    desktop.whileAsking = [&] {
        if (desktop.questions.size() == 2) disc.write("pas de disque/Rock/a.mp3", "ID3");
    };
    w->eDSK->setText(QStringLiteral("CD1"));
    w->Button1->click();
    EXPECT_EQ(desktop.questions.size(), 2u);
    EXPECT_EQ(readFile(dir / "CD1.dsk"), "CD1:\\Rock\\a.mp3\r\n");
}

// A root folder that is there but cannot be listed (refused, a drive not
// ready, a medium failing at once) is asked for as a missing one, and nothing
// is written; listed again while the warning shows, it is catalogued.
TEST_F(CommandTest, ARootThatCannotBeListedIsAskedForLikeAMissingOne) {
    makeDisc();
    dir.write("CD1.dsk", "CD1:\\old.mp3\r\n");
    start();
    w->eDSK->setText(QStringLiteral("CD1"));
    w->eCD->setText(fromBytes(disc.path()));
    using Fault = FailingMedium::Fault;
    for (const Fault fault : {Fault{EACCES, 0, 0}, Fault{ENOMEDIUM, 0, 0}, Fault{0, EIO, 0}}) {
        SCOPED_TRACE(fault.openError + 1000 * fault.readError);
        FailingMedium medium;
        medium.fail(disc.path(), fault);
        desktop.questions.clear();
        desktop.answers = {Answer::Yes, Answer::Ok};
        w->Button1->click();
        ASSERT_EQ(desktop.questions.size(), 2u);
        EXPECT_EQ(desktop.questions[1].text,
                  "Inserez le disque \"CD1\" dans le lecteur \"" + disc.path() + "\"");
        EXPECT_EQ(readFile(dir / "CD1.dsk"), "CD1:\\old.mp3\r\n");
        EXPECT_TRUE(errorTexts().empty());
    }
    FailingMedium medium;
    medium.fail(disc.path(), Fault{EACCES, 0, 0});
    desktop.questions.clear();
    desktop.answers = {Answer::Yes, Answer::Ok};
    desktop.whileAsking = [&] {
        if (desktop.questions.size() == 2) medium.clear();
    };
    w->Button1->click();
    EXPECT_EQ(desktop.questions.size(), 2u);
    EXPECT_EQ(sortedCopy(catalogueLines(dir / "CD1.dsk")),
              sortedCopy({"CD1:\\a.MP3", "CD1:\\Rock\\live.mp3", "CD1:\\Rock\\Best.mp3\\x.mp3",
                          "CD1:\\Rock\\Best.mp3"}));
}

// A folder that the medium fails to give during the scan: "Ajouter" and "MAJ"
// ask, before anything is written, whether to save what could be read (Oui
// first). Oui keeps what the old catalogue knew below that folder, in its
// place and with its tags; Non, Escape and the close box leave both files
// byte for byte. A disc with no catalogue gets nothing for that folder. A
// folder that may not be read is passed over without a word.
TEST_F(CommandTest, AFolderFailingMidScanAsksAndKeepsWhatTheCatalogueKnewThere) {
    makeDisc();
    disc.write("Jazz/j.mp3", "ID3");
    start();
    w->eDSK->setText(QStringLiteral("CD1"));
    w->eCD->setText(fromBytes(disc.path()));
    w->Button1->click();
    const std::string dsk = readFile(dir / "CD1.dsk"), tags = readFile(dir / "CD1.tags");
    ASSERT_EQ(countLines(dsk), 5u);
    const auto tagLineOf = [](const std::string& tagText, const std::string& entry) {
        const std::size_t at = tagText.find("\n" + entry + "\t");
        return at == std::string::npos ? std::string()
                                       : tagText.substr(at + 1, tagText.find('\n', at + 1) - at);
    };
    disc.write("new.mp3", "ID3"); // so that something is written
    const std::string rockText = disc.path() + "Rock";
    const std::string asked = "Impossible de lire le dossier " + rockText +
                              ". Enregistrer quand même le catalogue de ce qui a pu être lu ?";
    FailingMedium medium;
    for (const Answer answer : {Answer::No, Answer::Cancel, Answer::Yes}) {
        SCOPED_TRACE(int(answer));
        medium.clear();
        medium.fail(disc / "Rock", FailingMedium::Fault{0, EIO, 1});
        desktop.questions.clear();
        desktop.answers = {Answer::Yes, answer}; // replace CD1; then the failure's question
        w->Button1->click();
        EXPECT_TRUE(errorTexts().empty());
        ASSERT_EQ(desktop.questions.size(), 2u);
        EXPECT_EQ(desktop.questions[1].text, asked);
        EXPECT_EQ(desktop.questions[1].buttons, Buttons::YesNo);
        if (answer != Answer::Yes) {
            EXPECT_EQ(readFile(dir / "CD1.dsk"), dsk);
            EXPECT_EQ(readFile(dir / "CD1.tags"), tags);
        }
    }
    // Oui: every old line is there, in its old order, and the new song too.
    Lines now = catalogueLines(dir / "CD1.dsk");
    Lines old = textLines(dsk);
    ASSERT_EQ(now.size(), old.size() + 1);
    now.erase(std::find(now.begin(), now.end(), "CD1:\\new.mp3"));
    EXPECT_EQ(now, old);
    const std::string tagsNow = readFile(dir / "CD1.tags");
    for (const std::string& line : old)
        EXPECT_EQ(tagLineOf(tagsNow, line), tagLineOf(tags, line)) << line;

    // Two folders failing: the first is named, and how many others.
    medium.clear();
    medium.fail(disc / "Rock", FailingMedium::Fault{EIO, 0, 0});
    medium.fail(disc / "Jazz", FailingMedium::Fault{0, EIO, 0});
    desktop.questions.clear();
    desktop.answers = {Answer::Yes, Answer::No};
    w->Button1->click();
    ASSERT_EQ(desktop.questions.size(), 2u);
    EXPECT_NE(desktop.questions[1].text.find(" et 1 autre(s). Enregistrer quand même"),
              std::string::npos)
        << desktop.questions[1].text;

    // A disc with no catalogue yet: Non writes nothing, Oui the rest.
    medium.clear();
    medium.fail(disc / "Rock", FailingMedium::Fault{EIO, 0, 0});
    w->eDSK->setText(QStringLiteral("CD2"));
    desktop.questions.clear();
    desktop.answers = {Answer::No};
    w->Button1->click();
    EXPECT_EQ(desktop.questions.size(), 1u);
    EXPECT_FALSE(pathExists(dir / "CD2.dsk"));
    EXPECT_FALSE(pathExists(dir / "CD2.tags"));
    desktop.answers = {Answer::Yes};
    w->Button1->click();
    EXPECT_EQ(sortedCopy(catalogueLines(dir / "CD2.dsk")),
              sortedCopy({"CD2:\\a.MP3", "CD2:\\Jazz\\j.mp3", "CD2:\\new.mp3"}));

    // "MAJ" asks the same, with no overwrite question before it.
    desktop.questions.clear();
    desktop.answers = {Answer::No};
    w->eDD->setText(fromBytes(disc.path()));
    w->Button3->click();
    ASSERT_EQ(desktop.questions.size(), 1u);
    EXPECT_EQ(desktop.questions[0].text, asked);
    EXPECT_FALSE(pathExists(dir / "Disque Dur.dsk"));
    EXPECT_FALSE(desktop.busy());

    medium.clear();
    medium.fail(disc / "Rock", FailingMedium::Fault{EACCES, 0, 0});
    desktop.questions.clear();
    w->Button3->click();
    EXPECT_TRUE(desktop.questions.empty());
    EXPECT_TRUE(errorTexts().empty());
    EXPECT_EQ(
        sortedCopy(catalogueLines(dir / "Disque Dur.dsk")),
        sortedCopy({"Disque Dur:\\a.MP3", "Disque Dur:\\Jazz\\j.mp3", "Disque Dur:\\new.mp3"}));
}

TEST_F(CommandTest, UnsafeDiscNameIsRefusedAndNothingIsWritten) {
    disc.write("a.mp3", "ID3");
    dir.mkdir("prog");
    dir.write("prog/a.dsk", "a:\\1.mp3\r\n");
    dir.write("prog/Melodex.ini", "");
    w = std::make_unique<TfmMain>(desktop, dir / "prog/Melodex", places());
    w->eCD->setText(fromBytes(disc.path()));
    for (const char* name : {"../evil", "a/b", "what?", "x\\y"}) {
        desktop.errors.clear();
        w->eDSK->setText(QString::fromUtf8(name));
        w->Button1->click();
        ASSERT_EQ(errorTexts().size(), 1u) << name;
        EXPECT_EQ(errorTexts()[0],
                  "Impossible de créer le fichier " + dir / "prog/" + name + ".dsk.");
        EXPECT_FALSE(desktop.busy());
    }
    EXPECT_EQ(listFolder(dir.path()), "prog");
    EXPECT_EQ(listFolder(dir / "prog"), "Melodex.ini,a.dsk");
    EXPECT_EQ(selector(), Lines{"a"});
}

TEST_F(CommandTest, ViewShowsEveryLineSortedAndCounts) {
    dir.write("a.dsk", "a:\\1.mp3\r\n");
    dir.write("Mix.dsk", "Mix:\\b.mp3\r\nnot an entry\r\nMix:\\B.mp3\r\nMix:\\b.mp3\r\n\r\n"
                         "Mix:\\\xC3\x89t\xC3\xA9.mp3\r\nMix:\\e.mp3\r\nMix:\\f.mp3");
    dir.write("zero.dsk", "");
    dir.write("Melodex.txt", "notice\r\n");
    start();
    ASSERT_EQ(counter(), "0 sur 9 mp3 au total.");
    pick("Mix");
    EXPECT_TRUE(w->catalogueMode());
    const Lines got = lines();
    ASSERT_EQ(got.size(), 8u);
    EXPECT_EQ(got[0], "");
    // Case ignored, accented letters with their base letter, duplicates kept.
    const Lines entries(got.begin() + 1, got.begin() + 7);
    EXPECT_EQ(entries[0], "Mix:\\B.mp3");
    EXPECT_EQ(entries[1], "Mix:\\b.mp3");
    EXPECT_EQ(entries[2], "Mix:\\b.mp3");
    EXPECT_EQ(entries[3], "Mix:\\e.mp3");
    EXPECT_EQ(entries[4], "Mix:\\\xC3\x89t\xC3\xA9.mp3");
    EXPECT_EQ(entries[5], "Mix:\\f.mp3");
    EXPECT_EQ(got[7], "not an entry");
    EXPECT_EQ(w->selectedLine(), -1);
    EXPECT_EQ(counter(), "8 sur 9 mp3 au total.");
    pick("zero");
    EXPECT_EQ(w->lines().count(), 0);
    EXPECT_EQ(counter(), "0 sur 9 mp3 au total.");
    // Arrow keys on the closed selector show each catalogue in turn.
    w->cbBase->setFocus();
    QTest::keyClick(w->cbBase, Qt::Key_Up);
    EXPECT_EQ(w->lines().count(), 8);
    EXPECT_EQ(counter(), "8 sur 9 mp3 au total.");
}

TEST_F(CommandTest, SearchAsYouTypeWithAndWithoutAuto) {
    dir.write("a.dsk", "a:\\Beatles\\x.mp3\r\na:\\Blues\\y.mp3\r\n");
    dir.write("b.dsk", "b:\\beau.mp3\r\nb:\\other.mp3\r\n");
    start();
    const Lines hint{"3 caractères minimum"};
    w->eRech->setFocus();
    type("b");
    EXPECT_EQ(lines(), hint);
    EXPECT_EQ(counter(), "");
    EXPECT_TRUE(w->catalogueMode());
    type("e");
    EXPECT_EQ(lines(), hint);
    type("a");
    EXPECT_EQ(lines(), (Lines{"a:\\Beatles\\x.mp3", "b:\\beau.mp3"}));
    EXPECT_EQ(counter(), "2 sur 4 mp3 au total.");
    QTest::keyClick(w->eRech, Qt::Key_Backspace);
    EXPECT_EQ(lines(), hint);

    w->cbAuto->setChecked(false);
    w->eRech->clear();
    type("BLUE");
    EXPECT_EQ(lines(), hint);
    w->Button2->click();
    EXPECT_EQ(lines(), Lines{"a:\\Blues\\y.mp3"});
    EXPECT_EQ(counter(), "1 sur 4 mp3 au total.");

    // "OK" searches short queries; an empty one finds nothing.
    w->eRech->setText(QStringLiteral("x"));
    w->Button2->click();
    EXPECT_EQ(lines(), Lines{"a:\\Beatles\\x.mp3"});
    w->eRech->clear();
    w->Button2->click();
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(counter(), "0 sur 4 mp3 au total.");
}

TEST_F(CommandTest, OkAtStartEmptiesTheNoticeAndLeavesCatalogueModeOff) {
    dir.write("a.dsk", "a:\\1.mp3\r\n");
    dir.write("Melodex.txt", "notice\r\n");
    start();
    w->Button2->click();
    EXPECT_TRUE(lines().empty());
    EXPECT_FALSE(w->catalogueMode());
    EXPECT_EQ(counter(), "0 sur 1 mp3 au total.");
}

// What typing a query (with "Auto") finds in a catalogue line: ASCII letters in
// either case; an accented query as typed (UTF-8) and in its Windows-1252 form;
// and only once three characters are typed, whatever their bytes.
TEST_F(CommandTest, TypedQueriesAgainstLinesOfBothEncodings) {
    dir.write("c.dsk", "");
    start();
    struct Case {
        std::string query; // typed
        std::string line;  // in the catalogue
        bool found;
    };
    const Case cases[] = {
        {"BLUE", "a:\\Blues.mp3", true},
        {"blues.mp3 ", "a:\\Blues.mp3", false},
        {"Café", "CD1:\\Caf\xE9 noir.mp3", true},      // made on Windows
        {"Café", "CD2:\\Caf\xC3\xA9 utf8.mp3", true},  // made here
        {"café", "a:\\caf\xE9 caf\xC3\xA9.mp3", true}, // both forms, one line
        {"CAFÉ", "a:\\caf\xE9.mp3", false},            // "É" is not "é"
        {"CAFÉ", "a:\\CAF\xC9.mp3", true},
        {"été", "a:\\\xC9t\xE9.mp3", false},
        {"été", "a:\\\xE9t\xE9.mp3", true},
        {"ete", "a:\\\xE9t\xE9.mp3", false}, // "e" is not "é"
        {"ete", "a:\\\xC3\xA9t\xC3\xA9.mp3", false},
        {"€ur", "a:\\\x80uro.mp3", true}, // Windows-1252 above 0x7F
        {"€ur", "a:\\\xE2\x82\xACuro.mp3", true},
        {"日本語", "a:\\\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E.mp3", true}, // no Windows-1252 form
        {"ét", "a:\\\xE9t\xE9.mp3", false}, // two characters: the hint line
        {"ét", "a:\\\xC3\xA9t\xC3\xA9.mp3", false},
        {".mp3", "a:\\\xC3\x89T\xC3\x89.MP3", true},
    };
    const Lines hint{"3 caractères minimum"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query + " in " + testing::PrintToString(c.line));
        dir.write("c.dsk", c.line + "\r\n");
        w->eRech->clear();
        w->eRech->setText(fromBytes(c.query));
        if (c.found) {
            EXPECT_EQ(lines(), Lines{c.line});
            EXPECT_EQ(counter(), "1 sur 0 mp3 au total.");
        } else if (characterCount(c.query) < 3) {
            EXPECT_EQ(lines(), hint);
            EXPECT_EQ(counter(), "");
        } else {
            // Each found by the broad rule, which the list says.
            EXPECT_EQ(lines(), Lines{"Aucune ligne. La recherche large en trouve 1 : clic droit "
                                     "sur le champ de recherche."});
            EXPECT_EQ(counter(), "0 sur 0 mp3 au total.");
        }
    }
}

TEST_F(CommandTest, ACatalogueUnreadableAfterTheSelectorWasFilledStopsTheSearch) {
    dir.write("a.dsk", "a:\\blues.mp3\r\n");
    dir.write("b.dsk", "b:\\blues.mp3\r\n");
    dir.write("c.dsk", "c:\\blues.mp3\r\n");
    start();
    // Still listed as a catalogue (a catalogue gone is listed no more).
    ASSERT_TRUE(QFile::remove(fromBytesPath(dir / "b.dsk")));
    dir.mkdir("b.dsk");
    w->eRech->setText(QStringLiteral("blues"));
    EXPECT_EQ(lines(), Lines{"a:\\blues.mp3"});
    EXPECT_EQ(counter(), "1 sur 3 mp3 au total.");
    ASSERT_EQ(errorTexts().size(), 1u);
    EXPECT_EQ(errorTexts()[0], "Impossible d'ouvrir le fichier " + dir / "b.dsk" + ".");
}

// "Ajouter" of a disc another computer is saving (its lock beside the
// catalogue, young): the window says where, and the shelf stays as it was.
TEST_F(CommandTest, AjouterOfADiscBeingSavedOnAnotherComputerSaysWhereAndWritesNothing) {
    disc.write("Rock/a.mp3", "ID3");
    dir.write("DISQUE_A.dsk", "DISQUE_A:\\old.mp3\r\n");
    dir.write("DISQUE_A.verrou", lockText(LockHolder{"salon", 4242, 0, 1}));
    start();
    w->eCD->setText(fromBytes(disc.path()));
    w->eDSK->setText(QStringLiteral("DISQUE_A"));
    desktop.answers = {Answer::Yes}; // replace it
    const std::string shelf = listFolder(dir.path());
    w->Button1->click();
    EXPECT_EQ(errorTexts(), Lines{"Le disque \"DISQUE_A\" est en cours de catalogage sur salon."});
    EXPECT_EQ(listFolder(dir.path()), shelf);
    EXPECT_EQ(readFile(dir / "DISQUE_A.dsk"), "DISQUE_A:\\old.mp3\r\n");
    // Its holder done, the next "Ajouter" goes in.
    ASSERT_EQ(::unlink((dir / "DISQUE_A.verrou").c_str()), 0);
    desktop.answers = {Answer::Yes};
    w->Button1->click();
    EXPECT_EQ(readFile(dir / "DISQUE_A.dsk"), "DISQUE_A:\\Rock\\a.mp3\r\n");
    EXPECT_FALSE(pathExists(dir / "DISQUE_A.verrou"));
}

// "Ajouter" on a disc the shelf knows under another name asks, after the
// overwrite question and before anything is written; under its own name, and
// for "MAJ", nothing more is asked.
TEST_F(CommandTest, AjouterOnADiscCataloguedUnderAnotherNameAsksFirst) {
    disc.write("Rock/a.mp3", "ID3");
    disc.write("b.mp3", "ID3");
    start();
    w->eCD->setText(fromBytes(disc.path()));
    w->eDD->setText(fromBytes(disc.path()));
    w->eDSK->setText(QStringLiteral("DISQUE_A"));
    w->Button1->click();
    ASSERT_TRUE(desktop.questions.empty());
    const std::string a = readFile(dir / "DISQUE_A.dsk");
    desktop.answers = {Answer::Yes};
    w->Button1->click();
    ASSERT_EQ(desktop.questions.size(), 1u); // the overwrite question alone
    w->Button3->click();
    EXPECT_EQ(desktop.questions.size(), 1u);
    const std::string shelf = listFolder(dir.path());

    w->eDSK->setText(QStringLiteral("AUTRE"));
    const std::string asked = "Ce disque est déjà catalogué sous le nom \"DISQUE_A\". Le "
                              "cataloguer aussi sous le nom \"AUTRE\" ?";
    for (const Answer refused : {Answer::No, Answer::Cancel}) { // Non; Escape or the close box
        desktop.questions.clear();
        desktop.answers = {refused};
        w->Button1->click();
        ASSERT_EQ(desktop.questions.size(), 1u);
        EXPECT_EQ(desktop.questions[0].text, asked);
        EXPECT_EQ(desktop.questions[0].buttons, Buttons::YesNo);
        EXPECT_EQ(listFolder(dir.path()), shelf);
        EXPECT_EQ(readFile(dir / "DISQUE_A.dsk"), a);
    }
    // An AUTRE already there: the overwrite question, then this one.
    dir.write("AUTRE.dsk", "AUTRE:\\old.mp3\r\n");
    desktop.questions.clear();
    desktop.answers = {Answer::Yes, Answer::Yes};
    w->Button1->click();
    ASSERT_EQ(desktop.questions.size(), 2u);
    EXPECT_EQ(desktop.questions[0].text,
              "Attention \"AUTRE\" existe déjà. Voulez-vous le remplacer ?");
    EXPECT_EQ(desktop.questions[1].text, asked);
    EXPECT_EQ(sortedCopy(catalogueLines(dir / "AUTRE.dsk")),
              (Lines{"AUTRE:\\Rock\\a.mp3", "AUTRE:\\b.mp3"}));
    EXPECT_TRUE(errorTexts().empty());
}

// A disc taken out after the overwrite question was answered Oui, while it is
// recognised: its mount point left empty is not read as an empty disc. The
// catalogue and its tag file stay byte for byte and the error box says why.
TEST_F(CommandTest, ADiscTakenOutWhileItIsRecognisedReplacesNothing) {
    disc.write("Rock/a.mp3", "ID3");
    disc.write("b.mp3", "ID3");
    start();
    w->eCD->setText(fromBytes(disc.path()));
    w->eDSK->setText(QStringLiteral("DISQUE_A"));
    w->Button1->click();
    const std::string dsk = readFile(dir / "DISQUE_A.dsk"), tags = readFile(dir / "DISQUE_A.tags");
    ASSERT_EQ(countLines(dsk), 2u);
    // The first listing after the question is the drive's check, the second
    // the recognition's: the disc goes as that one starts.
    TempDir away;
    const std::string root = disc.path().substr(0, disc.path().size() - 1);
    int listings = -1; // not yet counting
    setListingStart([&](const std::string& pattern, int* error) {
        if (listings >= 0 && ++listings == 2) {
            EXPECT_EQ(::rename(root.c_str(), (away / "disc").c_str()), 0);
            EXPECT_EQ(::mkdir(root.c_str(), 0755), 0);
        }
        return Listing::startOnDisk(pattern, error);
    });
    desktop.answers = {Answer::Yes};
    desktop.whileAsking = [&] { listings = 0; };
    w->Button1->click();
    setListingStart({});
    EXPECT_EQ(listings, 2); // the cataloguing found it gone before it listed anything
    EXPECT_EQ(errorTexts(), Lines{"Le disque a été retiré du lecteur pendant la lecture."});
    EXPECT_EQ(readFile(dir / "DISQUE_A.dsk"), dsk);
    EXPECT_EQ(readFile(dir / "DISQUE_A.tags"), tags);
    EXPECT_EQ(desktop.questions.size(), 1u);
    ASSERT_EQ(::rmdir(root.c_str()), 0);
    ASSERT_EQ(::rename((away / "disc").c_str(), root.c_str()), 0);
}

// A disc whose catalogue was copied (a backup kept beside it) is known under
// every name it has: the question names them all, and under any of them
// nothing more is asked than the overwrite question.
TEST_F(CommandTest, AjouterNamesEveryCatalogueOfTheDisc) {
    disc.write("Rock/a.mp3", "ID3");
    disc.write("b.mp3", "ID3");
    const std::string text = "CD1:\\Rock\\a.mp3\r\nCD1:\\b.mp3\r\n";
    dir.write("CD1.dsk", text);
    dir.write("CD1 copie.dsk", text);
    dir.write("CD2.dsk", "CD2:\\b.mp3\r\n");
    start();
    w->eCD->setText(fromBytes(disc.path()));
    const auto ajouter = [&](const char* typed, std::deque<Answer> answers) {
        desktop.questions.clear();
        desktop.answers = std::move(answers);
        w->eDSK->setText(QString::fromUtf8(typed));
        w->Button1->click();
    };
    const std::string shelf = listFolder(dir.path());
    ajouter("AUTRE", {Answer::No});
    ASSERT_EQ(desktop.questions.size(), 1u);
    EXPECT_EQ(desktop.questions[0].text,
              "Ce disque est déjà catalogué sous les noms \"CD1\" et \"CD1 copie\". Le "
              "cataloguer aussi sous le nom \"AUTRE\" ?");
    EXPECT_EQ(listFolder(dir.path()), shelf);

    for (const char* typed : {"CD1 copie", "cd1"}) {
        SCOPED_TRACE(typed);
        ajouter(typed, {Answer::Yes});
        ASSERT_EQ(desktop.questions.size(), 1u);
        EXPECT_EQ(desktop.questions[0].text.rfind("Attention", 0), 0u);
    }
    EXPECT_EQ(catalogueLines(dir / "CD1 copie.dsk").size(), 2u);

    // Three, in the selector's order, one of them under a Windows-1252 name,
    // shown as the list shows it.
    dir.write("Caf\xE9.dsk", text);
    w->ListeBase(nullptr);
    ASSERT_EQ(selector(), (Lines{"Caf\xC3\xA9", "CD1", "CD1 copie", "CD2"}));
    ajouter("AUTRE", {Answer::Yes});
    ASSERT_EQ(desktop.questions.size(), 1u);
    EXPECT_EQ(desktop.questions[0].text,
              "Ce disque est déjà catalogué sous les noms \"Caf\xC3\xA9\", \"CD1\" et "
              "\"CD1 copie\". Le cataloguer aussi sous le nom \"AUTRE\" ?");
    EXPECT_EQ(catalogueLines(dir / "AUTRE.dsk").size(), 2u);
    EXPECT_TRUE(errorTexts().empty());
}

// "Renommer le catalogue…" beside it: greyed until a catalogue is picked; the
// name asked, a cancel, the same name or a name another catalogue holds (in any
// case) or that no file may have changes nothing; renamed, the disc's every
// entry, tag and card follow it, its view shows it under the new name, picked.
TEST_F(CommandTest, RenommerLeCatalogueGivesItsEntriesTagsAndCardTheNewName) {
    disc.write("Jazz/so what.mp3",
               id3v2Tag(3, id3v2Frame(3, "TPE1", 0, "Miles Davis")) + mpegFrames(20));
    disc.write("b.mp3", mpegFrames(20));
    dir.write("DISQUE_B.dsk", "DISQUE_B:\\x.mp3\r\n");
    start();
    QAction* rename = w->renameCatalogueAction();
    ASSERT_TRUE(w->cbBase->actions().contains(rename));
    EXPECT_EQ(rename->text(), QString::fromUtf8("Renommer le catalogue…"));
    EXPECT_EQ(w->cbBase->actions().indexOf(rename) + 1,
              w->cbBase->actions().indexOf(w->removeCatalogueAction()));
    w->eCD->setText(fromBytes(disc.path()));
    w->eDSK->setText(QStringLiteral("DISQUE_A"));
    w->Button1->click();
    ASSERT_TRUE(errorTexts().empty());
    const DiscCard card{"Classeur B", "", "", {}};
    saveDiscCard(dir.path(), "DISQUE_A", card);
    EXPECT_FALSE(rename->isEnabled());
    pick("DISQUE_A");
    ASSERT_TRUE(rename->isEnabled());
    const std::string shelf = listFolder(dir.path());
    const std::string dsk = readFile(dir / "DISQUE_A.dsk");

    struct Refusal {
        std::optional<std::string> typed; // none: cancelled
        std::string error;                // none: nothing said
    } refusals[] = {
        {std::nullopt, ""},
        {"DISQUE_A", ""},
        {"", ""},
        {"disque_b", "Attention \"disque_b\" existe déjà."},
        {"A/B", "Impossible de créer le fichier " + dir / "A/B.dsk" + "."},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.typed.value_or("(cancelled)"));
        desktop.textQuestions.clear();
        desktop.errors.clear();
        desktop.typedTexts.clear();
        if (r.typed) desktop.typedTexts.push_back(*r.typed);
        rename->trigger();
        ASSERT_EQ(desktop.textQuestions.size(), 1u);
        EXPECT_EQ(desktop.textQuestions[0],
                  (std::pair<std::string, std::string>{"Nouveau nom du disque :", "DISQUE_A"}));
        EXPECT_EQ(errorTexts(), r.error.empty() ? Lines{} : Lines{r.error});
        EXPECT_EQ(listFolder(dir.path()), shelf);
        EXPECT_EQ(readFile(dir / "DISQUE_A.dsk"), dsk);
        EXPECT_EQ(selector(), (Lines{"DISQUE_A", "DISQUE_B"}));
    }

    desktop.errors.clear();
    desktop.typedTexts = {"DISQUE_Z"};
    rename->trigger();
    EXPECT_EQ(errorTexts(), Lines{});
    EXPECT_EQ(listFolder(dir.path()),
              "DISQUE_B.dsk,DISQUE_Z.dsk,DISQUE_Z.fiche,DISQUE_Z.tags,Melodex.ini");
    const Lines renamed = catalogueLines(dir / "DISQUE_Z.dsk");
    ASSERT_EQ(renamed.size(), 2u);
    for (const std::string& line : renamed)
        EXPECT_EQ(line.rfind("DISQUE_Z:\\", 0), 0u) << line;
    EXPECT_EQ(selector(), (Lines{"DISQUE_B", "DISQUE_Z"}));
    EXPECT_EQ(toBytes(w->cbBase->currentText()), "DISQUE_Z");
    EXPECT_TRUE(rename->isEnabled());
    EXPECT_EQ(sortedCopy(lines()), (Lines{"DISQUE_Z:\\Jazz\\so what.mp3", "DISQUE_Z:\\b.mp3"}));
    EXPECT_EQ(counter(), "2 sur 3 mp3 au total.");
    DiscCard read;
    EXPECT_EQ(readDiscCard(dir.path(), "DISQUE_Z", read), CardStatus::Ok);
    EXPECT_EQ(read, card);
    w->eRech->setText(QStringLiteral("miles"));
    ASSERT_EQ(lines(), Lines{"DISQUE_Z:\\Jazz\\so what.mp3"});
    ASSERT_TRUE(w->rowTags(0).has_value());
    EXPECT_EQ(w->rowTags(0)->artist, "Miles Davis");

    // A search's list stays as it was found.
    pick("DISQUE_B");
    w->eRech->clear();
    w->eRech->setText(QStringLiteral("miles"));
    desktop.typedTexts = {"DISQUE_C"};
    rename->trigger();
    EXPECT_EQ(lines(), Lines{"DISQUE_Z:\\Jazz\\so what.mp3"});
    EXPECT_EQ(selector(), (Lines{"DISQUE_C", "DISQUE_Z"}));
    EXPECT_EQ(toBytes(w->cbBase->currentText()), "DISQUE_C");
    EXPECT_EQ(counter(), "1 sur 3 mp3 au total.");
}

// "Supprimer le catalogue…" in the selector's context menu: greyed until a
// catalogue is picked, asked, then the catalogue and its tag file go, the
// selector and the total follow, and a search meets no error.
TEST_F(CommandTest, SupprimerLeCatalogueTakesItOffTheShelf) {
    dir.write("a.dsk", "a:\\blues.mp3\r\na:\\x.mp3\r\n");
    dir.write("a.tags", "tags");
    dir.write("b.dsk", "b:\\blues.mp3\r\n");
    dir.write("c.dsk", "c:\\blues.mp3\r\n");
    start();
    QAction* remove = w->removeCatalogueAction();
    ASSERT_TRUE(w->cbBase->actions().contains(remove));
    EXPECT_EQ(w->cbBase->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_EQ(remove->text(), QString::fromUtf8("Supprimer le catalogue…"));
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(counter(), "0 sur 4 mp3 au total.");
    pick("a");
    ASSERT_TRUE(remove->isEnabled());
    desktop.answers = {Answer::No};
    remove->trigger();
    ASSERT_EQ(desktop.questions.size(), 1u);
    EXPECT_EQ(desktop.questions[0].text, "Supprimer le catalogue \"a\" ?");
    EXPECT_EQ(desktop.questions[0].buttons, Buttons::YesNo);
    EXPECT_EQ(selector(), (Lines{"a", "b", "c"}));
    desktop.answers = {Answer::Yes};
    remove->trigger();
    EXPECT_EQ(listFolder(dir.path()), "Melodex.ini,b.dsk,c.dsk");
    EXPECT_EQ(selector(), (Lines{"b", "c"}));
    EXPECT_FALSE(remove->isEnabled());
    EXPECT_EQ(lines(), Lines{}); // it showed a
    EXPECT_EQ(counter(), "0 sur 2 mp3 au total.");
    w->eRech->setText(QStringLiteral("blues"));
    EXPECT_EQ(lines(), (Lines{"b:\\blues.mp3", "c:\\blues.mp3"}));

    // A search's list stays; a folder in a catalogue's place stays, with the
    // error box, and the selector keeps it.
    pick("b");
    w->eRech->setText(QStringLiteral("blue"));
    desktop.answers = {Answer::Yes};
    remove->trigger();
    EXPECT_EQ(lines(), (Lines{"b:\\blues.mp3", "c:\\blues.mp3"}));
    EXPECT_EQ(selector(), Lines{"c"});
    EXPECT_TRUE(errorTexts().empty());
    dir.mkdir("d.dsk/x");
    w->ListeBase(nullptr);
    pick("d"); // which cannot be viewed
    desktop.errors.clear();
    desktop.answers = {Answer::Yes};
    remove->trigger();
    EXPECT_EQ(errorTexts(), Lines{"Impossible de supprimer le fichier " + dir / "d.dsk" + "."});
    EXPECT_EQ(selector(), (Lines{"c", "d"}));
    EXPECT_TRUE(pathExists(dir / "d.dsk/x"));
}

class OpenTest : public CommandTest {
  protected:
    TempDir hd; // the hard-disk MP3 folder
    void startWith(const std::string& catalogue) {
        dir.write("c.dsk", catalogue);
        startShown();
        w->eCD->setText(fromBytes(disc.path()));
        w->eDD->setText(fromBytes(hd.path()));
        pick("c");
    }
    int row(const std::string& line) {
        for (int i = 0; i < w->lines().count(); ++i)
            if (w->lines().line(i) == line) return i;
        ADD_FAILURE() << "no line " << line;
        return 0;
    }
};

TEST_F(OpenTest, EntriesOpenFromTheDriveOrTheHardDiskFolder) {
    disc.write("Rock/song.mp3", "ID3");
    hd.write("Jazz/a.mp3", "ID3");
    hd.write("b.mp3", "ID3");
    disc.write("c.mp3", "ID3");
    startWith("CD1:\\Rock\\song.mp3\r\nDisque Dur:\\Jazz\\a.mp3\r\nDisque Durable:\\b.mp3\r\n"
              "disque dur:\\c.mp3\r\n");
    const std::pair<std::string, std::string> cases[] = {
        {"CD1:\\Rock\\song.mp3", disc / "Rock/song.mp3"},
        {"Disque Dur:\\Jazz\\a.mp3", hd / "Jazz/a.mp3"},
        {"Disque Durable:\\b.mp3", hd / "b.mp3"},
        {"disque dur:\\c.mp3", disc / "c.mp3"},
    };
    for (const auto& [line, path] : cases) {
        desktop.openedFiles.clear();
        clickLine(row(line));
        ASSERT_EQ(desktop.openedFiles.size(), 1u) << line;
        EXPECT_EQ(desktop.openedFiles[0], path);
        EXPECT_TRUE(desktop.busyWhenOpening);
    }
    EXPECT_TRUE(desktop.questions.empty());
    EXPECT_FALSE(desktop.busy());
}

TEST_F(OpenTest, MissingFileAsksForTheDiscThenTestsAgain) {
    startWith("CD7:\\Jazz\\blue hour.mp3\r\nDisque Dur:\\gone.mp3\r\n");
    clickLine(row("Disque Dur:\\gone.mp3"));
    ASSERT_EQ(desktop.questions.size(), 1u);
    EXPECT_EQ(desktop.questions[0].text,
              "Inserez le disque \"Disque Dur\" dans le lecteur \"" + disc.path() + "\"");
    EXPECT_EQ(desktop.questions[0].buttons, Buttons::OkCancel);
    EXPECT_TRUE(desktop.openedFiles.empty());

    // The user inserts the disc while the warning shows, then answers "Annuler".
    desktop.whileAsking = [&] { disc.write("Jazz/blue hour.mp3", "ID3"); };
    clickLine(row("CD7:\\Jazz\\blue hour.mp3"));
    ASSERT_EQ(desktop.questions.size(), 2u);
    EXPECT_EQ(desktop.questions[1].text,
              "Inserez le disque \"CD7\" dans le lecteur \"" + disc.path() + "\"");
    EXPECT_EQ(desktop.openedFiles, Lines{disc / "Jazz/blue hour.mp3"});

    // A click on the line already selected tries again.
    desktop.whileAsking = nullptr;
    clickLine(row("CD7:\\Jazz\\blue hour.mp3"));
    EXPECT_EQ(desktop.openedFiles.size(), 2u);
    EXPECT_EQ(desktop.questions.size(), 2u);
}

// The drive holds another disc of the shelf: the warning says which, on a
// line of its own, and still closes by itself when the right one comes.
TEST_F(OpenTest, TheWarningNamesTheDiscOfTheShelfInTheDrive) {
    disc.write("Pop/x.mp3", "ID3");
    dir.write("AUTRE.dsk", "AUTRE:\\Pop\\x.mp3\r\n");
    startWith("CD7:\\Jazz\\blue hour.mp3\r\nAUTRE:\\Pop\\gone.mp3\r\n");
    const std::string part = "Inserez le disque \"CD7\" dans le lecteur \"" + disc.path() + "\"";
    clickLine(row("CD7:\\Jazz\\blue hour.mp3"));
    ASSERT_EQ(desktop.questions.size(), 1u);
    EXPECT_EQ(desktop.questions[0].text, part + "\nLe disque dans le lecteur est \"AUTRE\".");
    EXPECT_TRUE(desktop.openedFiles.empty());

    // The disc asked for is the one in the drive: nothing more to say.
    clickLine(row("AUTRE:\\Pop\\gone.mp3"));
    ASSERT_EQ(desktop.questions.size(), 2u);
    EXPECT_EQ(desktop.questions[1].text,
              "Inserez le disque \"AUTRE\" dans le lecteur \"" + disc.path() + "\"");

    // The right disc comes while the warning shows: it closes by itself.
    desktop.whileAsking = [&] { disc.write("Jazz/blue hour.mp3", "ID3"); };
    clickLine(row("CD7:\\Jazz\\blue hour.mp3"));
    ASSERT_EQ(desktop.questions.size(), 3u);
    EXPECT_EQ(desktop.questions[2].text, desktop.questions[0].text);
    EXPECT_TRUE(desktop.questions[2].closedByItself);
    EXPECT_EQ(desktop.openedFiles, Lines{disc / "Jazz/blue hour.mp3"});
    EXPECT_TRUE(errorTexts().empty());
}

// A hard-disk entry opens from the hard-disk folder: the warning for one is
// its first line alone, and what the drive holds is not looked at.
TEST_F(OpenTest, TheWarningForAHardDiskEntryLeavesTheDriveAlone) {
    disc.write("Pop/x.mp3", "ID3");
    dir.write("AUTRE.dsk", "AUTRE:\\Pop\\x.mp3\r\n");
    startWith("Disque Dur:\\gone.mp3\r\nDisque Durable:\\gone.mp3\r\n");
    for (const char* name : {"Disque Dur", "Disque Durable"}) {
        desktop.questions.clear();
        clickLine(row(std::string(name) + ":\\gone.mp3"));
        ASSERT_EQ(desktop.questions.size(), 1u) << name;
        EXPECT_EQ(desktop.questions[0].text, "Inserez le disque \"" + std::string(name) +
                                                 "\" dans le lecteur \"" + disc.path() + "\"");
    }
    EXPECT_TRUE(desktop.progressTitles.empty());
    EXPECT_TRUE(desktop.openedFiles.empty());
    EXPECT_TRUE(errorTexts().empty());
}

// Several discs of the shelf match the one in the drive (a catalogue and its
// copy): the warning names each, unless the disc asked for is among them.
TEST_F(OpenTest, TheWarningNamesEveryDiscTheDriveMayHold) {
    disc.write("Pop/x.mp3", "ID3");
    dir.write("AUTRE.dsk", "AUTRE:\\Pop\\x.mp3\r\n");
    dir.write("AUTRE copie.dsk", "AUTRE:\\Pop\\x.mp3\r\n");
    startWith("CD7:\\Jazz\\blue hour.mp3\r\nAUTRE copie:\\Pop\\gone.mp3\r\n");
    const std::string part = "Inserez le disque \"CD7\" dans le lecteur \"" + disc.path() + "\"";
    clickLine(row("CD7:\\Jazz\\blue hour.mp3"));
    ASSERT_EQ(desktop.questions.size(), 1u);
    EXPECT_EQ(desktop.questions[0].text,
              part + "\nLe disque dans le lecteur est \"AUTRE\" ou \"AUTRE copie\".");

    clickLine(row("AUTRE copie:\\Pop\\gone.mp3"));
    ASSERT_EQ(desktop.questions.size(), 2u);
    EXPECT_EQ(desktop.questions[1].text,
              "Inserez le disque \"AUTRE copie\" dans le lecteur \"" + disc.path() + "\"");

    dir.write("BIS.dsk", "BIS:\\Pop\\x.mp3\r\n");
    w->ListeBase(nullptr);
    clickLine(row("CD7:\\Jazz\\blue hour.mp3"));
    ASSERT_EQ(desktop.questions.size(), 3u);
    EXPECT_EQ(desktop.questions[2].text,
              part + "\nLe disque dans le lecteur est \"AUTRE\", \"AUTRE copie\" ou \"BIS\".");
    EXPECT_TRUE(errorTexts().empty());
}

TEST_F(OpenTest, HintLineAndNoticeLines) {
    dir.write("Melodex.txt", "CD1:\\x.mp3\r\n");
    disc.write("x.mp3", "ID3");
    dir.write("c.dsk", "CD1:\\x.mp3\r\n");
    startShown();
    w->eCD->setText(fromBytes(disc.path()));
    clickLine(0); // notice, catalogue mode off: nothing
    EXPECT_TRUE(desktop.openedFiles.empty());
    EXPECT_TRUE(desktop.questions.empty());
    w->eRech->setFocus();
    type("x");
    clickLine(0);
    ASSERT_EQ(desktop.questions.size(), 1u);
    EXPECT_EQ(desktop.questions[0].text,
              "Inserez le disque \"\" dans le lecteur \"" + disc.path() + "\"");
    EXPECT_TRUE(desktop.openedFiles.empty());
}

// A search shows its first screen before the rest of its order is made. Until
// then, whatever reaches a line past it (a scroll, End, Page Down, a click)
// must find the lines in their full order: each is tried right after the key,
// before the window has handled any other event.
TEST_F(OpenTest, LinesPastTheFirstScreenAreInOrderWhenReached) {
    std::mt19937 rng(19);
    const char* const artists[] = {"Abba", "abba", "ACDC", "Beatles", "beatles", "Zappa", "zz top"};
    Lines entries;
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        const std::string artist = artists[rng() % std::size(artists)];
        const std::string name = std::to_string(rng() % 100000) + (rng() % 2 ? " Song" : " song");
        entries.push_back("CD1:\\" + artist + "\\" + name + ".mp3");
        text += entries.back() + "\r\n";
        disc.write(artist + "/" + name + ".mp3", "ID3");
    }
    startWith(text);
    Lines expected = entries;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return collateCompare(a, b) < 0; });
    ASSERT_GT(expected.size(), std::size_t(ResultModel::kLeadLines) + 100);
    auto path = [&](int row) {
        std::string entry = expected[static_cast<std::size_t>(row)].substr(5);
        std::replace(entry.begin(), entry.end(), '\\', '/');
        return disc / entry;
    };
    auto search = [&] {
        w->eRech->setText("mp");
        QTest::keyClick(w->eRech, '3');
        ASSERT_TRUE(w->lines().ordering()) << "the rest of the order is still to be made";
        desktop.openedFiles.clear();
    };
    auto shownInOrder = [&](const char* what) {
        const int top = w->lb->indexAt(QPoint(2, 2)).row();
        ASSERT_GE(top, 0) << what;
        for (int row = top; row < top + 10; ++row)
            EXPECT_EQ(w->lines().data(w->lines().index(row), Qt::DisplayRole).toString(),
                      fromBytes(expected[static_cast<std::size_t>(row)]))
                << what << ", row " << row;
        EXPECT_EQ(lines(), expected) << what;
        EXPECT_FALSE(w->lines().ordering()) << what;
    };
    QScrollBar* bar = w->lb->verticalScrollBar();
    // The view lays its rows out (which reads only the last one), then the
    // scroll bar moves to a place past the first screen, before any paint.
    auto scrollTo = [&](int per1000) {
        w->lb->scrollTo(w->lines().index(0));
        bar->setValue(bar->maximum() * per1000 / 1000);
        const int top = w->lb->indexAt(QPoint(2, 2)).row();
        EXPECT_GT(top, static_cast<int>(ResultModel::kLeadLines));
        EXPECT_TRUE(w->lines().ordering());
        return top;
    };

    search();
    for (int row = 0; row < 20; ++row) // the first screen, as painted
        EXPECT_EQ(w->lines().line(row), expected[static_cast<std::size_t>(row)]);
    scrollTo(500);
    w->lb->viewport()->repaint();
    shownInOrder("scroll");

    search();
    w->lb->setFocus();
    QTest::keyClick(w->lb, Qt::Key_End);
    EXPECT_EQ(w->selectedLine(), static_cast<int>(expected.size()) - 1);
    EXPECT_EQ(desktop.openedFiles, Lines{path(static_cast<int>(expected.size()) - 1)});
    shownInOrder("End");

    search();
    w->lb->selectionModel()->setCurrentIndex(w->lines().index(1500), QItemSelectionModel::NoUpdate);
    QTest::keyClick(w->lb, Qt::Key_PageDown);
    const int paged = w->selectedLine();
    EXPECT_GT(paged, 1500);
    EXPECT_EQ(desktop.openedFiles, Lines{path(paged)});
    shownInOrder("Page Down");

    search();
    const int clicked = scrollTo(750) + 2;
    clickLine(clicked);
    EXPECT_EQ(desktop.openedFiles, Lines{path(clicked)});
    shownInOrder("click");
    EXPECT_TRUE(desktop.questions.empty());
}

// A double click as the platform sends it (press, release, press, release in
// quick succession), which Qt turns into a double click event.
TEST_F(OpenTest, ADoubleClickOpensOnceAndAClickOfItsOwnTriesAgain) {
    disc.write("a.mp3", "ID3");
    disc.write("b.mp3", "ID3");
    startWith("CD1:\\a.mp3\r\nCD1:\\b.mp3\r\n");
    auto doubleClickLine = [&](int row) {
        const QRect r = w->lb->visualRect(w->lines().index(row));
        QTest::mouseDClick(w->windowHandle(), Qt::LeftButton, {},
                           w->lb->viewport()->mapTo(w.get(), r.center()));
    };
    doubleClickLine(0); // on a line not yet selected
    EXPECT_EQ(desktop.openedFiles, Lines{disc / "a.mp3"});
    doubleClickLine(0); // on the line already selected
    EXPECT_EQ(desktop.openedFiles, (Lines{disc / "a.mp3", disc / "a.mp3"}));
    clickLine(0);
    EXPECT_EQ(desktop.openedFiles, (Lines{disc / "a.mp3", disc / "a.mp3", disc / "a.mp3"}));
    doubleClickLine(1);
    EXPECT_EQ(desktop.openedFiles.size(), 4u);
    EXPECT_EQ(desktop.openedFiles.back(), disc / "b.mp3");
    EXPECT_EQ(w->selectedLine(), 1);
}

// The disc name reads as a line does (Windows-1252 or UTF-8), the drive path as
// typed, whatever the other holds.
TEST_F(OpenTest, TheWarningDecodesTheDiscNameAndTheDrivePathEachOnItsOwn) {
    startWith("Caf\xE9:\\gone.mp3\r\nCaf\xC3\xA9:\\gone.mp3\r\nCD:\\gone.mp3\r\n");
    for (const char* drive : {"/media/clé/", "/media/cdrom/"}) {
        w->eCD->setText(QString::fromUtf8(drive));
        for (int row = 0; row < w->lines().count(); ++row) {
            desktop.questions.clear();
            clickLine(row);
            ASSERT_EQ(desktop.questions.size(), 1u);
            const bool cd = w->lines().line(row).starts_with("CD:");
            const QString shown = fromBytes(desktop.questions[0].text);
            EXPECT_EQ(shown, QString::fromUtf8("Inserez le disque \"") +
                                 QString::fromUtf8(cd ? "CD" : "Café") +
                                 QString::fromUtf8("\" dans le lecteur \"") +
                                 QString::fromUtf8(drive) + QString::fromUtf8("\""))
                << testing::PrintToString(desktop.questions[0].text);
        }
    }
}

TEST_F(OpenTest, KeyboardMovesOpenEachLineReached) {
    disc.write("a.mp3", "ID3");
    disc.write("b.mp3", "ID3");
    startWith("CD1:\\a.mp3\r\nCD1:\\b.mp3\r\n");
    clickLine(0);
    QTest::keyClick(w->lb, Qt::Key_Down);
    QTest::keyClick(w->lb, Qt::Key_Up);
    EXPECT_EQ(desktop.openedFiles, (Lines{disc / "a.mp3", disc / "b.mp3", disc / "a.mp3"}));
}

// The user reaches the list from the search field with Shift+Tab, no line
// selected: the first key selects, and opens, the line it reaches, as in a
// list box.
TEST_F(OpenTest, TheFirstMoveKeyInTheListSelectsTheLineItReaches) {
    std::string catalogue;
    for (int i = 0; i < 100; ++i) {
        const std::string name = std::to_string(100 + i) + ".mp3";
        disc.write(name, "ID3");
        catalogue += "CD1:\\" + name + "\r\n";
    }
    startWith(catalogue);
    const int shown = w->lb->viewport()->height() / w->lb->visualRect(w->lines().index(0)).height();
    ASSERT_GT(shown, 2);
    const struct {
        Qt::Key key;
        int line;
    } cases[] = {{Qt::Key_Down, 0}, {Qt::Key_Up, 0},
                 {Qt::Key_Home, 0}, {Qt::Key_PageDown, shown - 1},
                 {Qt::Key_End, 99}, {Qt::Key_PageUp, 0}};
    for (const auto& c : cases) {
        w->eRech->setText(QStringLiteral("mp3"));
        w->Button2->click();
        ASSERT_EQ(w->lines().count(), 100);
        ASSERT_EQ(w->selectedLine(), -1);
        desktop.openedFiles.clear();
        w->cbBase->setFocus(); // the first control: Shift+Tab goes round to the list
        QTest::keyClick(w->cbBase, Qt::Key_Backtab);
        ASSERT_EQ(QApplication::focusWidget(), w->lb);
        QTest::keyClick(w->lb, c.key);
        EXPECT_EQ(w->selectedLine(), c.line) << QKeySequence(c.key).toString().toStdString();
        EXPECT_EQ(desktop.openedFiles, Lines{disc / (std::to_string(100 + c.line) + ".mp3")})
            << QKeySequence(c.key).toString().toStdString();
    }
}

} // namespace
} // namespace melodex::test
