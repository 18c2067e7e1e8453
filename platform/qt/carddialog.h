#pragma once
// The card of a disc, edited: where it is kept, who has it, and a note.
#include <QDialog>

#include "platform/desktop.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace melodex {

// "Rangement" and "Prêté à" on one line each, "Notes" on several, each named
// for screen readers by its label; "OK" (the default, also Return in a
// one-line field) accepts, "Annuler", Escape and the close box reject.
class CardDialog : public QDialog {
    Q_OBJECT
  public:
    CardDialog(const QString& title, const CardFields& card, QWidget* parent = nullptr);
    // What the fields hold now, as UTF-8.
    CardFields fields() const;

    QLineEdit* rangement() const { return rangement_; }
    QLineEdit* pretA() const { return pretA_; }
    QPlainTextEdit* notes() const { return notes_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

  private:
    QLineEdit* rangement_;
    QLineEdit* pretA_;
    QPlainTextEdit* notes_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

} // namespace melodex
