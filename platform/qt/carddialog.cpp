/*
 * Builds a modal dialog for editing the three texts of a card, and hands them back as UTF-8. The
 * constructor fills the fields from the card given and connects the buttons to accept and reject;
 * nothing is written back to that card. The caller takes the edited texts through fields() while
 * the dialog still exists.
 */
#include "platform/qt/carddialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace melodex {

namespace {
// The card is UTF-8 always, whatever the catalogues hold.
QString fromUtf8(const std::string& s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
std::string toUtf8(const QString& s) {
    return s.toUtf8().toStdString();
}
} // namespace

CardDialog::CardDialog(const QString& title, const CardFields& card, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(title);
    setModal(true);

    rangement_ = new QLineEdit(fromUtf8(card.rangement), this);
    pretA_ = new QLineEdit(fromUtf8(card.pretA), this);
    notes_ = new QPlainTextEdit(fromUtf8(card.notes), this);
    // Tab leaves the note for the buttons, as it leaves the other fields.
    notes_->setTabChangesFocus(true);
    // Minimum sizes come from the note's font, five lines high and thirty average characters wide,
    // so they grow with the text size.
    const int lineHeight = notes_->fontMetrics().lineSpacing();
    notes_->setMinimumHeight(5 * lineHeight);
    rangement_->setMinimumWidth(30 * notes_->fontMetrics().averageCharWidth());

    auto* form = new QFormLayout;
    const std::pair<const char*, QWidget*> rows[] = {
        {"Rangement", rangement_}, {"Prêté à", pretA_}, {"Notes", notes_}};
    // Each label is tied to its field as buddy and also gives the name that screen readers
    // announce.
    for (const auto& [text, field] : rows) {
        auto* label = new QLabel(QString::fromUtf8(text), this);
        label->setBuddy(field);
        field->setAccessibleName(label->text());
        form->addRow(label, field);
    }

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    cancel_ = new QPushButton(QStringLiteral("Annuler"), this);
    ok_->setDefault(true);
    // Without this, Annuler would become the default button on taking the focus, and Enter would
    // no longer mean OK.
    cancel_->setAutoDefault(false);
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    // Both buttons take the widest of 75 pixels and their own size hints, so they match and
    // neither label is cut.
    const int width = std::max({75, ok_->sizeHint().width(), cancel_->sizeHint().width()});
    ok_->setFixedWidth(width);
    cancel_->setFixedWidth(width);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    rangement_->setFocus();
}

// Gives what the fields hold now, even after Annuler: only the dialog's result tells whether to
// keep it.
CardFields CardDialog::fields() const {
    return {toUtf8(rangement_->text()), toUtf8(pretA_->text()), toUtf8(notes_->toPlainText())};
}

} // namespace melodex
