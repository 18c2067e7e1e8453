#pragma once
// The desktop as Qt gives it.
#include <QDialog>
#include <QPointer>
#include <vector>

#include "platform/desktop.h"
#include "platform/qt/carddialog.h"

class QPushButton;

namespace melodex {

// The warning question: title "Avertissement", warning icon, the asked buttons
// in the order "&Oui", "&Non", "OK", "Annuler", all of one width. The first
// button is the default; Escape answers No or Cancel; the close box answers Cancel.
class WarningQuestion : public QDialog {
    Q_OBJECT
  public:
    WarningQuestion(const QString& text, Buttons buttons, QWidget* parent = nullptr);
    Answer answer() const { return answer_; }
    QPushButton* button(Answer a) const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void finish(Answer a);
    Answer answer_ = Answer::Cancel;
    Answer escapeAnswer_;
    QPushButton* buttons_[4] = {};
};

class QtDesktop : public Desktop {
  public:
    // The window that the progress window is modal for.
    void setWindow(QWidget* window) { window_ = window; }

    Answer ask(const std::string& text, Buttons buttons) override;
    Answer askUntil(const std::string& text, Buttons buttons,
                    const std::function<bool()>& arrived) override;
    std::optional<std::string> askText(const std::string& prompt,
                                       const std::string& initial) override;
    void showError(const std::string& title, const std::string& text) override;
    bool editCard(const std::string& title, CardFields& card) override;
    void openFile(const std::string& path) override;
    void openAddress(const std::string& address) override;
    std::string askSaveFile(const std::string& caption, const std::string& suggested,
                            const std::vector<FileKind>& kinds) override;
    void setBusy(bool on) override;
    std::unique_ptr<Progress> progress(const std::string& title) override;
    void withdrawQuestions() override;

  private:
    Answer showQuestion(WarningQuestion& box);
    bool busy_ = false;
    QWidget* window_ = nullptr;
    std::vector<QPointer<QDialog>> questions_; // those showing, innermost last
    QPointer<CardDialog> card_;                // the card dialog, while it shows
};

} // namespace melodex
