// A disc's card in the window: "Fiche du disque…" in the selector's menu, the
// dialog it opens (through the desktop, and the Qt dialog itself), the
// selector's tooltip, the insert-disc warning, the broad search, and the card
// following its disc through "Ajouter", "MAJ", a removal and a copied shelf.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "platform/qt/carddialog.h"
#include "platform/qt/desktop_qt.h"
#include "tests/failing_new.h"
#include "tests/windowfixture.h"

namespace melodex {
// Failures name the fields.
void PrintTo(const CardFields& c, std::ostream* os) {
    *os << "{\"" << c.rangement << "\", \"" << c.pretA << "\", \"" << c.notes << "\"}";
}
} // namespace melodex

namespace melodex::test {
namespace {

using Lines = std::vector<std::string>;

// The card of "a", as the dialog would give it back.
const CardFields kFilled{"Classeur B",
                         "L\xC3\xA9"
                         "a",
                         "ray\xC3\xA9\nsans pochette"};
const std::string kFilledText = "Rangement=Classeur B\nPr\xC3\xAAt\xC3\xA9 \xC3\xA0=L\xC3\xA9"
                                "a\nNotes=ray\xC3\xA9\nNotes=sans pochette\n";
const std::string kFilledTip = "Rangement : Classeur B\nPr\xC3\xAAt\xC3\xA9 \xC3\xA0 L\xC3\xA9"
                               "a\nray\xC3\xA9\nsans pochette";

class CardTest : public WindowTest {
  protected:
    TempDir disc; // a fake disc in the drive
    std::string tip() const { return toBytes(w->cbBase->toolTip()); }
    // The card dialog asked for, answered by the user (nullopt: Annuler).
    void editCard(std::optional<CardFields> answer) {
        desktop.cardAnswers = {std::move(answer)};
        w->cardAction()->trigger();
        EXPECT_TRUE(desktop.cardAnswers.empty());
    }
    // A file of size bytes holding nothing on disk: a hostile card.
    void sparse(const std::string& path, std::uintmax_t size) {
        std::ofstream(path).close();
        std::filesystem::resize_file(path, size);
    }
};

TEST_F(CardTest, FicheDuDisqueShowsTheCardAndOnlyOkSavesIt) {
    dir.write("a.dsk", "a:\\x.mp3\r\n");
    dir.write("Caf\xE9.dsk", "Caf\xE9:\\x.mp3\r\n"); // a name made on Windows
    start();
    QAction* card = w->cardAction();
    ASSERT_TRUE(w->cbBase->actions().contains(card));
    EXPECT_EQ(card->text(), QString::fromUtf8("Fiche du disque…"));
    EXPECT_FALSE(card->isEnabled());
    card->trigger(); // greyed: nothing asked
    EXPECT_TRUE(desktop.cardQuestions.empty());

    pick("a");
    ASSERT_TRUE(card->isEnabled());
    // No card: empty fields; Annuler writes nothing, nor does OK on empty fields.
    editCard(std::nullopt);
    ASSERT_EQ(desktop.cardQuestions.size(), 1u);
    EXPECT_EQ(desktop.cardQuestions[0].title, "Fiche du disque \"a\"");
    EXPECT_EQ(desktop.cardQuestions[0].shown, CardFields{});
    editCard(CardFields{});
    EXPECT_EQ(listFolder(dir.path()), "Caf\xE9.dsk,Melodex.ini,a.dsk");

    editCard(kFilled);
    EXPECT_EQ(readFile(dir / "a.fiche"), kFilledText);
    EXPECT_EQ(tip(), kFilledTip); // after the save, without a pick
    editCard(std::nullopt);
    EXPECT_EQ(desktop.cardQuestions.back().shown, kFilled);

    // Edited by hand: shown next time; Annuler leaves it byte for byte; OK
    // keeps its lines of other keys.
    const std::string byHand = "couleur=bleu\r\nRangement=\xC3\x89tag\xC3\xA8re 2\r\n";
    dir.write("a.fiche", byHand);
    editCard(std::nullopt);
    EXPECT_EQ(desktop.cardQuestions.back().shown, (CardFields{"\xC3\x89tag\xC3\xA8re 2", "", ""}));
    EXPECT_EQ(readFile(dir / "a.fiche"), byHand);
    editCard(CardFields{"\xC3\x89tag\xC3\xA8re 3", "", ""});
    EXPECT_EQ(readFile(dir / "a.fiche"), "Rangement=\xC3\x89tag\xC3\xA8re 3\ncouleur=bleu\n");
    // Fields emptied: the other keys alone stay; with none, the file goes.
    editCard(CardFields{});
    EXPECT_EQ(readFile(dir / "a.fiche"), "couleur=bleu\n");
    dir.write("a.fiche", "Notes=x\n");
    editCard(CardFields{});
    EXPECT_FALSE(pathExists(dir / "a.fiche"));

    // A card that is no card (not UTF-8, too large) shows empty, stays as it
    // is on Annuler, and is replaced on OK.
    const std::string unreadable[] = {"Rangement=\xE9t\xE9\n",
                                      "Notes=" + std::string(70000, 'x') + "\n"};
    for (const std::string& bytes : unreadable) {
        dir.write("a.fiche", bytes);
        editCard(std::nullopt);
        EXPECT_EQ(desktop.cardQuestions.back().shown, CardFields{});
        EXPECT_EQ(readFile(dir / "a.fiche"), bytes);
        editCard(CardFields{"Classeur C", "", ""});
        EXPECT_EQ(readFile(dir / "a.fiche"), "Rangement=Classeur C\n");
    }

    // The title names the disc as the selector shows it; the card is the disc's file.
    pick("Caf\xC3\xA9");
    editCard(CardFields{"Classeur D", "", ""});
    EXPECT_EQ(desktop.cardQuestions.back().title, "Fiche du disque \"Caf\xC3\xA9\"");
    EXPECT_EQ(readFile(dir / "Caf\xE9.fiche"), "Rangement=Classeur D\n");
    EXPECT_TRUE(errorTexts().empty());
}

// A card that cannot be saved (a folder in its place) says so, and the
// tooltip shows what the disc's card still is.
TEST_F(CardTest, ACardThatCannotBeSavedShowsTheError) {
    dir.write("a.dsk", "a:\\x.mp3\r\n");
    dir.mkdir("a.fiche/x");
    start();
    pick("a");
    editCard(kFilled);
    ASSERT_EQ(desktop.errors.size(), 1u);
    EXPECT_NE(desktop.errors[0].text.find(dir / "a.fiche"), std::string::npos)
        << desktop.errors[0].text;
    EXPECT_FALSE(desktop.busy());
    EXPECT_EQ(tip(), "");
}

TEST_F(CardTest, TheSelectorsTooltipIsThePickedDiscsCard) {
    dir.write("a.dsk", "a:\\x.mp3\r\n");
    dir.write("b.dsk", "b:\\x.mp3\r\n");
    dir.write("c.dsk", "c:\\x.mp3\r\n");
    dir.write("a.fiche", kFilledText + "couleur=bleu\n");
    dir.write("c.fiche", "Rangement=\xE9t\xE9\n"); // not UTF-8: no card
    start();
    EXPECT_EQ(tip(), "");
    pick("a");
    EXPECT_EQ(tip(), kFilledTip);
    EXPECT_EQ(toBytes(w->cbBase->accessibleDescription()), kFilledTip);
    pick("b");
    EXPECT_EQ(tip(), "");
    pick("a");
    pick("c");
    EXPECT_EQ(tip(), "");
    EXPECT_EQ(toBytes(w->cbBase->accessibleDescription()), "");
    // Listed again (after "Ajouter", "MAJ", a removal): none picked, none shown.
    pick("a");
    w->ListeBase(nullptr);
    EXPECT_EQ(tip(), "");
    EXPECT_FALSE(w->cardAction()->isEnabled());
}

// The insert-disc warning: where the disc is kept and who has it, on lines
// of their own at its end; never the note.
TEST_F(CardTest, TheInsertDiscWarningSaysWhereTheDiscIsAndWhoHasIt) {
    disc.write("Pop/x.mp3", "ID3");
    dir.write("AUTRE.dsk", "AUTRE:\\Pop\\x.mp3\r\n"); // the disc in the drive
    dir.write("CD7.dsk", "CD7:\\Jazz\\blue.mp3\r\n");
    dir.write("CD8.dsk", "CD8:\\gone.mp3\r\n");
    dir.write("CD9.dsk", "CD9:\\gone.mp3\r\n");
    dir.write("CD7.fiche", kFilledText);
    dir.write("CD8.fiche", "Notes=rien d'autre\nPr\xC3\xAAt\xC3\xA9 \xC3\xA0=Paul\n");
    dir.write("CD9.fiche", "Notes=seule\n");
    startShown();
    w->eCD->setText(fromBytes(disc.path()));
    w->eRech->setText(QStringLiteral("mp3"));
    const auto warning = [&](const std::string& line) {
        desktop.questions.clear();
        for (int i = 0; i < w->lines().count(); ++i)
            if (w->lines().line(i) == line) clickLine(i);
        EXPECT_EQ(desktop.questions.size(), 1u) << line;
        return desktop.questions.empty() ? std::string() : desktop.questions[0].text;
    };
    const std::string drive = "\" dans le lecteur \"" + disc.path() + "\"";
    EXPECT_EQ(warning("CD7:\\Jazz\\blue.mp3"),
              "Inserez le disque \"CD7" + drive +
                  "\nLe disque dans le lecteur est \"AUTRE\".\nRangement : Classeur "
                  "B\nPr\xC3\xAAt\xC3\xA9 \xC3\xA0 L\xC3\xA9"
                  "a");
    EXPECT_EQ(warning("CD8:\\gone.mp3"), "Inserez le disque \"CD8" + drive +
                                             "\nLe disque dans le lecteur est \"AUTRE\".\n"
                                             "Pr\xC3\xAAt\xC3\xA9 \xC3\xA0 Paul");
    EXPECT_EQ(warning("CD9:\\gone.mp3"),
              "Inserez le disque \"CD9" + drive + "\nLe disque dans le lecteur est \"AUTRE\".");
    // The drive empty: the card's lines follow the first line.
    std::filesystem::remove_all(disc / "Pop");
    EXPECT_EQ(warning("CD8:\\gone.mp3"),
              "Inserez le disque \"CD8" + drive + "\nPr\xC3\xAAt\xC3\xA9 \xC3\xA0 Paul");
    EXPECT_TRUE(errorTexts().empty());
}

// "Recherche large" counts a word of a disc's card for each of its songs;
// the plain search does not look at cards.
TEST_F(CardTest, TheBroadSearchFindsADiscsSongsByItsCard) {
    dir.write("CD1.dsk", "CD1:\\Piaf\\Hymne.mp3\r\nCD1:\\Trenet\\Douce France.mp3\r\n");
    dir.write("CD2.dsk", "CD2:\\Piaf\\Milord.mp3\r\n");
    dir.write("CD1.fiche", kFilledText);
    dir.write("CD2.fiche", "Rangement=Classeur C\n");
    start();
    w->eRech->setText(QStringLiteral("classeur b piaf"));
    // The plain rule finds nothing, and says the broad rule would.
    EXPECT_EQ(lines(), Lines{"Aucune ligne. La recherche large en trouve 1 : clic droit sur le "
                             "champ de recherche."});
    w->broadSearch()->trigger(); // on: the list is searched anew
    ASSERT_TRUE(w->broadSearch()->isChecked());
    EXPECT_EQ(lines(), Lines{"CD1:\\Piaf\\Hymne.mp3"});
    w->eRech->setText(QStringLiteral("Classeur B"));
    EXPECT_EQ(lines(), (Lines{"CD1:\\Piaf\\Hymne.mp3", "CD1:\\Trenet\\Douce France.mp3"}));
    w->eRech->setText(QString::fromUtf8("RAYÉ piaf"));
    EXPECT_EQ(lines(), Lines{"CD1:\\Piaf\\Hymne.mp3"});
    w->eRech->setText(QStringLiteral("classeur piaf"));
    EXPECT_EQ(lines(), (Lines{"CD1:\\Piaf\\Hymne.mp3", "CD2:\\Piaf\\Milord.mp3"}));
    // A card saved from the window counts at the next search.
    pick("CD2");
    editCard(CardFields{"Grenier", "", ""});
    w->eRech->setText(QStringLiteral("grenier"));
    EXPECT_EQ(lines(), Lines{"CD2:\\Piaf\\Milord.mp3"});
    EXPECT_TRUE(errorTexts().empty());
}

// A hostile card (1 GB, sparse; binary) is never read into memory: the
// window picks its disc, shows its dialog and its warning, and searches by the
// broad rule with every allocation of 16 MiB or more failing (the list's own
// blocks take 4 MiB).
TEST_F(CardTest, AHostileCardCostsLittleMemory) {
    dir.write("a.dsk", "a:\\x.mp3\r\n");
    dir.write("b.dsk", "b:\\y.mp3\r\n");
    sparse(dir / "a.fiche", std::uintmax_t(1) << 30);
    std::string binary(4096, '\0');
    for (std::size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 131 % 256);
    dir.write("b.fiche", binary);
    startShown();
    w->eCD->setText(fromBytes(disc.path()));
    w->broadSearch()->setChecked(true);
    failAllocationsFrom(16 << 20, 0);
    struct Disarm {
        ~Disarm() { stopFailingAllocations(); }
    } disarm;
    for (const char* name : {"a", "b"}) {
        pick(name);
        EXPECT_EQ(tip(), "") << name;
        editCard(std::nullopt);
        EXPECT_EQ(desktop.cardQuestions.back().shown, CardFields{}) << name;
    }
    w->eRech->setText(QStringLiteral("mp3"));
    ASSERT_EQ(lines(), (Lines{"a:\\x.mp3", "b:\\y.mp3"}));
    for (int row = 0; row < 2; ++row) {
        desktop.questions.clear();
        clickLine(row);
        ASSERT_EQ(desktop.questions.size(), 1u);
        EXPECT_EQ(desktop.questions[0].text.find('\n'), std::string::npos);
    }
    EXPECT_EQ(stopFailingAllocations(), 0);
    EXPECT_EQ(errorTexts(), Lines{});
    struct stat st;
    ASSERT_EQ(::stat((dir / "a.fiche").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, std::int64_t(1) << 30);
    EXPECT_EQ(readFile(dir / "b.fiche"), binary);
}

// The card goes with its disc: "Ajouter" again and "MAJ" leave it alone,
// "Supprimer le catalogue…" takes it away, a copied shelf keeps it.
TEST_F(CardTest, TheCardFollowsItsDisc) {
    disc.write("Rock/a.mp3", "ID3");
    start();
    w->eDSK->setText(QStringLiteral("CD1"));
    w->eCD->setText(fromBytes(disc.path()));
    w->eDD->setText(fromBytes(disc.path()));
    w->Button1->click();
    w->Button3->click();
    ASSERT_EQ(selector(), (Lines{"CD1", "Disque Dur"}));
    dir.write("CD1.fiche", kFilledText);
    dir.write("Disque Dur.fiche", "Rangement=ici\n");
    struct stat before[2], after[2];
    ASSERT_EQ(::stat((dir / "CD1.fiche").c_str(), &before[0]), 0);
    ASSERT_EQ(::stat((dir / "Disque Dur.fiche").c_str(), &before[1]), 0);
    disc.write("Rock/b.mp3", "ID3");
    desktop.answers = {Answer::Yes}; // replace CD1
    w->Button1->click();
    w->Button3->click();
    ASSERT_EQ(readFile(dir / "CD1.dsk"), "CD1:\\Rock\\a.mp3\r\nCD1:\\Rock\\b.mp3\r\n");
    ASSERT_EQ(readFile(dir / "Disque Dur.dsk"),
              "Disque Dur:\\Rock\\a.mp3\r\nDisque Dur:\\Rock\\b.mp3\r\n");
    ASSERT_EQ(::stat((dir / "CD1.fiche").c_str(), &after[0]), 0);
    ASSERT_EQ(::stat((dir / "Disque Dur.fiche").c_str(), &after[1]), 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(after[i].st_ino, before[i].st_ino);
        EXPECT_EQ(after[i].st_mtim.tv_nsec, before[i].st_mtim.tv_nsec);
        EXPECT_EQ(after[i].st_mtim.tv_sec, before[i].st_mtim.tv_sec);
    }
    EXPECT_EQ(readFile(dir / "CD1.fiche"), kFilledText);
    pick("CD1");
    EXPECT_EQ(tip(), kFilledTip);

    // The shelf copied into another program folder, as files are copied.
    TempDir copy;
    for (const char* name : {"CD1.dsk", "CD1.fiche", "Disque Dur.dsk", "Disque Dur.fiche"})
        copy.write(name, readFile(dir / name));
    copy.write("Melodex.ini", "");
    {
        TfmMain copied(desktop, copy / "Melodex", places());
        copied.cbBase->setCurrentIndex(copied.cbBase->findText(QStringLiteral("CD1")));
        EXPECT_EQ(toBytes(copied.cbBase->toolTip()), kFilledTip);
    }

    desktop.answers = {Answer::Yes};
    w->removeCatalogueAction()->trigger();
    EXPECT_FALSE(pathExists(dir / "CD1.fiche"));
    EXPECT_TRUE(pathExists(dir / "Disque Dur.fiche"));
    EXPECT_EQ(tip(), "");
    EXPECT_EQ(errorTexts(), Lines{});
}

// The Qt dialog: its title, its three fields named as their labels, what it
// shows and gives back; OK saves, Annuler, Escape and the close box do not.
TEST(CardDialog, FieldsNamesAndButtons) {
    CardDialog dialog(QString::fromUtf8("Fiche du disque \"Café\""), kFilled);
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Fiche du disque \"Café\""));
    const std::pair<QWidget*, const char*> fields[] = {
        {dialog.rangement(), "Rangement"}, {dialog.pretA(), "Prêté à"}, {dialog.notes(), "Notes"}};
    for (const auto& [field, name] : fields) {
        EXPECT_EQ(field->accessibleName(), QString::fromUtf8(name));
        bool labelled = false;
        for (QLabel* l : dialog.findChildren<QLabel*>())
            labelled = labelled || (l->buddy() == field && l->text() == QString::fromUtf8(name));
        EXPECT_TRUE(labelled) << name;
    }
    EXPECT_EQ(dialog.rangement()->text(), QStringLiteral("Classeur B"));
    EXPECT_EQ(dialog.notes()->toPlainText(), QString::fromUtf8("rayé\nsans pochette"));
    EXPECT_EQ(dialog.fields(), kFilled);
    EXPECT_EQ(dialog.okButton()->text(), QStringLiteral("OK"));
    EXPECT_EQ(dialog.cancelButton()->text(), QStringLiteral("Annuler"));
    EXPECT_TRUE(dialog.okButton()->isDefault());

    // Through the desktop, as the window opens it: the user types, then
    // leaves it one way or another.
    struct Case {
        const char* how;
        bool saved;
    };
    const Case cases[] = {{"OK", true},      {"Return", true}, {"Annuler", false},
                          {"Escape", false}, {"close", false}, {"quit", false}};
    for (const Case& c : cases) {
        QtDesktop desktop;
        CardFields card{"Classeur A", "", "une\ndeux"};
        QTimer::singleShot(0, [&] {
            auto* shown = qobject_cast<CardDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(shown, nullptr);
            EXPECT_EQ(shown->windowTitle(), QStringLiteral("Fiche du disque \"a\""));
            EXPECT_EQ(shown->fields(), card);
            shown->rangement()->setFocus();
            QTest::keyClick(shown->rangement(), Qt::Key_End);
            QTest::keyClicks(shown->rangement(), QStringLiteral(" bis"));
            shown->notes()->setFocus();
            QTest::keyClick(shown->notes(), Qt::Key_End, Qt::ControlModifier);
            QTest::keyClick(shown->notes(), Qt::Key_Return); // a new line of the note
            QTest::keyClicks(shown->notes(), QStringLiteral("trois"));
            QTest::keyClicks(shown->pretA(), QStringLiteral("Paul"));
            const std::string how = c.how;
            if (how == "OK")
                shown->okButton()->click();
            else if (how == "Return")
                QTest::keyClick(shown->pretA(), Qt::Key_Return);
            else if (how == "Annuler")
                shown->cancelButton()->click();
            else if (how == "Escape")
                QTest::keyClick(shown->notes(), Qt::Key_Escape);
            else if (how == "close")
                shown->close();
            else
                desktop.withdrawQuestions();
        });
        const CardFields before = card;
        const bool saved = desktop.editCard("Fiche du disque \"a\"", card);
        EXPECT_EQ(saved, c.saved) << c.how;
        const CardFields typed{"Classeur A bis", "Paul", "une\ndeux\ntrois"};
        EXPECT_EQ(card, c.saved ? typed : before) << c.how;
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << c.how;
    }
}

} // namespace
} // namespace melodex::test
