#pragma once
// A window on a temporary program folder, with a desktop that records what the
// window asks of it and answers questions as told.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/mainwindow.h"
#include "app/resultmodel.h"
#include "platform/desktop.h"
#include "platform/drives.h"
#include "platform/qt/display.h"
#include "tests/testutil.h"

namespace melodex::test {

class RecordingDesktop : public Desktop {
  public:
    struct Question {
        std::string text;
        Buttons buttons;
        bool watched = false;        // asked until the disc comes
        bool closedByItself = false; // the disc came while it showed
    };
    // A step of long work's progress: a folder listed, or tags read.
    struct Step {
        std::string folder; // empty for a tag step
        std::size_t found = 0, done = 0, total = 0;
    };
    struct ErrorBox {
        std::string title;
        std::string text;
        bool busyWhenShown;
    };
    std::vector<Question> questions;
    std::deque<Answer> answers; // given in order; Cancel when none is left
    std::function<void()> whileAsking;
    std::vector<ErrorBox> errors;
    std::function<void()> whileShowingError; // runs as the box shows, as its own loop would
    // askText: the prompts and initial texts asked, and the texts typed in
    // order (cancelled when none is left).
    std::vector<std::pair<std::string, std::string>> textQuestions;
    std::deque<std::string> typedTexts;
    std::vector<std::string> openedFiles;
    std::vector<std::string> openedAddresses;
    struct SaveQuestion {
        std::string caption;
        std::string suggested;
        std::vector<FileKind> kinds;
    };
    std::vector<SaveQuestion> saveQuestions;
    std::deque<std::string> savePaths; // given in order; cancelled when none is left
    // The card dialog: each one asked for (its title and the fields it showed),
    // and the answers, given in order: the fields as the user leaves them on
    // OK, or nothing for Annuler (as when none is left).
    struct CardQuestion {
        std::string title;
        CardFields shown;
    };
    std::vector<CardQuestion> cardQuestions;
    std::deque<std::optional<CardFields>> cardAnswers;
    bool busyWhenOpening = false;
    int busyOns = 0;
    // Progress: the titles of the windows asked for, their steps, whether one is
    // open, and "Annuler" pressed once this many steps were shown (0: never).
    std::vector<std::string> progressTitles;
    std::vector<Step> steps;
    bool progressOpen = false;
    std::size_t unreadable = 0; // the last count of songs that could not be read
    std::size_t cancelAtStep = 0;
    std::function<void()> afterStep;

    Answer ask(const std::string& text, Buttons buttons) override {
        questions.push_back({text, buttons});
        if (whileAsking) whileAsking();
        return nextAnswer();
    }
    // Stands for the watching desktop: what whileAsking changes (a file, the
    // mount table) is looked at as the warning shows, and closes it as if its
    // first button had been pressed.
    Answer askUntil(const std::string& text, Buttons buttons,
                    const std::function<bool()>& arrived) override {
        questions.push_back({text, buttons, true});
        if (whileAsking) whileAsking();
        if (arrived()) {
            questions.back().closedByItself = true;
            return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
        }
        return nextAnswer();
    }
    std::optional<std::string> askText(const std::string& prompt,
                                       const std::string& initial) override {
        textQuestions.emplace_back(prompt, initial);
        if (whileAsking) whileAsking();
        if (typedTexts.empty()) return std::nullopt;
        std::string typed = typedTexts.front();
        typedTexts.pop_front();
        return typed;
    }
    void showError(const std::string& title, const std::string& text) override {
        errors.push_back({title, text, busy_});
        if (whileShowingError) whileShowingError();
    }
    bool editCard(const std::string& title, CardFields& card) override {
        cardQuestions.push_back({title, card});
        if (cardAnswers.empty()) return false;
        const std::optional<CardFields> answer = cardAnswers.front();
        cardAnswers.pop_front();
        if (!answer) return false;
        card = *answer;
        return true;
    }
    void openFile(const std::string& path) override {
        busyWhenOpening = busy_;
        openedFiles.push_back(path);
    }
    void openAddress(const std::string& address) override { openedAddresses.push_back(address); }
    std::string askSaveFile(const std::string& caption, const std::string& suggested,
                            const std::vector<FileKind>& kinds) override {
        saveQuestions.push_back({caption, suggested, kinds});
        if (savePaths.empty()) return {};
        std::string path = savePaths.front();
        savePaths.pop_front();
        return path;
    }
    void setBusy(bool on) override {
        if (on) ++busyOns;
        busy_ = on;
    }
    std::unique_ptr<Progress> progress(const std::string& title) override;
    bool busy() const { return busy_; }

  private:
    Answer nextAnswer() {
        if (answers.empty()) return Answer::Cancel;
        Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    bool busy_ = false;
};

class RecordingProgress : public Progress {
  public:
    explicit RecordingProgress(RecordingDesktop& d) : d_(d) { d_.progressOpen = true; }
    ~RecordingProgress() override { d_.progressOpen = false; }
    void listing(const std::string& folder, std::size_t found) override {
        d_.steps.push_back({folder, found, 0, 0});
        if (d_.afterStep) d_.afterStep();
    }
    void reading(std::size_t done, std::size_t total) override {
        d_.steps.push_back({"", 0, done, total});
        if (d_.afterStep) d_.afterStep();
    }
    void unreadable(std::size_t count) override { d_.unreadable = count; }
    bool cancelled() override { return d_.cancelAtStep && d_.steps.size() >= d_.cancelAtStep; }

  private:
    RecordingDesktop& d_;
};

inline std::unique_ptr<Progress> RecordingDesktop::progress(const std::string& title) {
    progressTitles.push_back(title);
    return std::make_unique<RecordingProgress>(*this);
}

class WindowTest : public ::testing::Test {
  protected:
    // The menu that a right click at the middle of widget opens, as the user
    // sees it: its items (text and checked state, "" for a separator), and a
    // click on the item named click, when given, else it is closed.
    using MenuItems = std::vector<std::pair<std::string, bool>>;
    MenuItems contextMenu(QWidget* widget, const char* click = nullptr) {
        MenuItems items;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            QAction* picked = nullptr;
            for (QAction* a : menu->actions()) {
                items.emplace_back(a->isSeparator() ? "" : toBytes(a->text()), a->isChecked());
                if (click && a->text() == QString::fromUtf8(click)) picked = a;
            }
            if (picked)
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(picked).center());
            else
                menu->close();
        });
        const QPoint at = widget->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, widget->mapToGlobal(at));
        QApplication::sendEvent(widget, &event);
        return items;
    }
    TempDir dir;
    RecordingDesktop desktop;
    std::unique_ptr<TfmMain> w;

    // The program in portable use: its folder holds its settings file, so its
    // catalogues are kept beside it, in the temporary folder.
    std::string exe() const { return dir / "Melodex"; }
    // The user's side, inside the temporary folder: home, data folder, the
    // user's name and a mount table (missing until a test writes it). A test
    // of real mounts puts the system's user and mount table in their place.
    std::string user = "moi";
    std::string mountTable = dir / "mountinfo";
    UserPlaces places() const { return {dir / "home/", dir / "data/", user, mountTable}; }
    TfmMain& start() {
        if (!pathExists(dir / "Melodex.ini")) dir.write("Melodex.ini", "");
        w = std::make_unique<TfmMain>(desktop, exe(), places());
        return *w;
    }
    TfmMain& startShown() {
        start();
        w->show();
        w->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        return *w;
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (int i = 0; i < w->lines().count(); ++i)
            out.emplace_back(w->lines().line(i));
        return out;
    }
    std::vector<std::string> selector() const {
        std::vector<std::string> out;
        for (int i = 0; i < w->cbBase->count(); ++i)
            out.push_back(toBytes(w->cbBase->itemText(i)));
        return out;
    }
    std::string counter() const { return toBytes(w->Label5->text()); }
    std::vector<std::string> errorTexts() const {
        std::vector<std::string> out;
        for (const auto& e : desktop.errors)
            out.push_back(e.text);
        return out;
    }
    // The user picks a disc name in the selector.
    void pick(const std::string& disc) {
        const int i = w->cbBase->findText(fromBytes(disc));
        ASSERT_GE(i, 0) << disc;
        w->cbBase->setCurrentIndex(i);
        emit w->cbBase->activated(i);
    }
    // The user clicks a line of the result list.
    void clickLine(int row) {
        QAbstractItemView* view = w->lb;
        const QRect r = view->visualRect(w->lines().index(row));
        ASSERT_TRUE(r.isValid());
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
    }
    void type(const std::string& text) { QTest::keyClicks(w->eRech, fromBytes(text)); }
};

} // namespace melodex::test
