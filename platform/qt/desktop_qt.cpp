/*
 * Shows modal boxes, file and text prompts and the wait pointer through Qt, and hands files and
 * addresses to the desktop. A box runs a nested event loop inside the call that opened it, and its
 * result comes back as a plain value. WarningQuestion records its own answer, and showQuestion()
 * keeps it in questions_ while it is up. From inside such a loop, withdrawQuestions() uses that
 * list and card_ to make the waiting calls return as if refused.
 */
#include "platform/qt/desktop_qt.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <climits>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/qt/display.h"
#include "platform/qt/mediumwatch.h"
#include "platform/qt/progress_qt.h"

namespace melodex {

namespace {
// Indexed by the number of an Answer, like buttons_, so the order has to follow the enum. The
// ampersand marks the letter that works with Alt.
const char* const kCaptions[4] = {"&Oui", "&Non", "OK", "Annuler"};

// Keeps the pointer normal over a modal box while the busy pointer is on.
class NormalPointer {
  public:
    // Qt stacks override cursors: this arrow covers the wait pointer and the destructor's pop
    // uncovers it again. The methods below declare it ahead of their box, so it outlives the box.
    NormalPointer() { QApplication::setOverrideCursor(Qt::ArrowCursor); }
    ~NormalPointer() { QApplication::restoreOverrideCursor(); }
};
} // namespace

WarningQuestion::WarningQuestion(const QString& text, Buttons buttons, QWidget* parent)
    : QDialog(parent), escapeAnswer_(buttons == Buttons::OkCancel ? Answer::Cancel : Answer::No) {
    setWindowTitle(QStringLiteral("Avertissement"));
    setModal(true);

    auto* icon = new QLabel(this);
    const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, this).pixmap(size));
    icon->setAlignment(Qt::AlignTop);

    auto* label = new QLabel(this);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setWordWrap(true);
    // Wrapped at half the width of the screen, and not before.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const int half = screen->availableGeometry().width() / 2;
        label->setMaximumWidth(half);
        // A wrapping label would otherwise settle for a narrower shape. On a screen 1920 wide,
        // half is 960: a text 300 wide gets a minimum of 304 and stays on one line, one of 1500
        // gets 960 and wraps.
        label->setMinimumWidth(std::min(half, label->fontMetrics().horizontalAdvance(text) + 4));
    }
    label->setObjectName(QStringLiteral("text"));

    auto* top = new QHBoxLayout;
    top->addWidget(icon);
    top->addSpacing(12);
    top->addWidget(label, 1);

    const bool yesNo = buttons != Buttons::OkCancel;
    // The affirmative answer comes first and is the default, unless the caller asked for No as
    // default.
    const Answer asked[2] = {yesNo ? Answer::Yes : Answer::Ok, yesNo ? Answer::No : Answer::Cancel};
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    int width = 75; // never narrower than a standard dialog button
    for (Answer a : asked) {
        auto* b = new QPushButton(QString::fromUtf8(kCaptions[int(a)]), this);
        b->setAutoDefault(true);
        connect(b, &QPushButton::clicked, this, [this, a] { finish(a); });
        buttons_[int(a)] = b;
        width = std::max(width, b->sizeHint().width());
        row->addWidget(b);
    }
    for (Answer a : asked)
        buttons_[int(a)]->setFixedWidth(width);
    row->addStretch(1);
    const Answer byDefault = buttons == Buttons::YesNoDefaultNo ? Answer::No : asked[0];
    buttons_[int(byDefault)]->setDefault(true);
    buttons_[int(byDefault)]->setFocus();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addLayout(row);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Null for an answer that this question does not offer.
QPushButton* WarningQuestion::button(Answer a) const {
    return buttons_[int(a)];
}

// Stores the answer before accept() ends exec(). No is accepted just like Yes, so the dialog's
// result code tells nothing and callers read answer().
void WarningQuestion::finish(Answer a) {
    answer_ = a;
    accept();
}

// Escape is taken before QDialog sees it: QDialog would reject and leave answer_ at Cancel, while
// a Yes/No question must give No.
void WarningQuestion::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        finish(escapeAnswer_);
        return;
    }
    QDialog::keyPressEvent(event);
}

void WarningQuestion::closeEvent(QCloseEvent* event) {
    // The close box and Alt+F4 answer Cancel, also for a Yes/No question.
    answer_ = Answer::Cancel;
    QDialog::closeEvent(event);
}

Answer QtDesktop::ask(const std::string& text, Buttons buttons) {
    NormalPointer normal;
    // Owned by the application, not by the window: the box keeps the desktop's
    // own colours and is modal for the whole program.
    WarningQuestion box(fromBytes(text), buttons);
    return showQuestion(box);
}

// Blocks until the box is answered. Another question can open while exec() handles events; the
// inner one returns first, so the last entry is the box of this call.
Answer QtDesktop::showQuestion(WarningQuestion& box) {
    questions_.emplace_back(&box);
    box.exec();
    questions_.pop_back();
    return box.answer();
}

// Closing a box only tells its loop to end. The exec() calls return, and take their entries off
// questions_, after this method has returned, so the list does not change under the iteration.
void QtDesktop::withdrawQuestions() {
    for (const QPointer<QDialog>& box : questions_)
        if (box) box->close();  // as its close box: Cancel
    if (card_) card_->reject(); // as Annuler: nothing is saved
}

std::optional<std::string> QtDesktop::askText(const std::string& prompt,
                                              const std::string& initial) {
    NormalPointer normal;
    QInputDialog box;
    box.setWindowTitle(QStringLiteral("Avertissement"));
    box.setInputMode(QInputDialog::TextInput);
    box.setLabelText(fromBytes(prompt));
    box.setTextValue(fromBytes(initial));
    box.setOkButtonText(QStringLiteral("OK"));
    box.setCancelButtonText(QStringLiteral("Annuler"));
    questions_.emplace_back(&box);
    const int result = box.exec();
    questions_.pop_back();
    // An empty field accepted with OK gives an empty string, distinct from the nullopt of a
    // cancelled prompt.
    if (result != QDialog::Accepted) return std::nullopt;
    return toBytes(box.textValue());
}

Answer QtDesktop::askUntil(const std::string& text, Buttons buttons,
                           const std::function<bool()>& arrived) {
    NormalPointer normal;
    WarningQuestion box(fromBytes(text), buttons);
    // Watched only while the question shows.
    MediumWatch watch(arrived);
    const Answer first = buttons == Buttons::OkCancel ? Answer::Ok : Answer::Yes;
    // A click on the first button goes through finish() like a press by hand, so the caller gets
    // Ok or Yes. The visibility test passes over a box already answered. Declared after the box,
    // watch is destroyed before it.
    QObject::connect(&watch, &MediumWatch::arrived, &box, [&box, first] {
        if (box.isVisible()) box.button(first)->click();
    });
    return showQuestion(box);
}

void QtDesktop::showError(const std::string& title, const std::string& text) {
    NormalPointer normal;
    QMessageBox box(QMessageBox::Critical, fromBytes(title), fromBytes(text), QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool QtDesktop::editCard(const std::string& title, CardFields& card) {
    NormalPointer normal;
    CardDialog dialog(fromBytes(title), card);
    // Lets withdrawQuestions() reach the dialog while exec() runs. The caller's card is written
    // only on acceptance and otherwise keeps its contents.
    card_ = &dialog;
    const bool accepted = dialog.exec() == QDialog::Accepted;
    card_ = nullptr;
    if (accepted) card = dialog.fields();
    return accepted;
}

namespace {
// The file URL of an existing regular file (links followed), or an empty URL.
// The path's bytes are percent-encoded as they are, so a name that is not
// UTF-8 still names its own file, and nothing in the path can be taken for an
// option, a command or another scheme.
QUrl regularFileUrl(const std::string& path) {
    // stat() would stop at a NUL byte and so test another path than the one put in the URL.
    if (path.empty() || path.find('\0') != std::string::npos) return {};
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    QByteArray absolute(path.data(), static_cast<qsizetype>(path.size()));
    // A file URL needs an absolute path: a.mp3 in /media/cd becomes /media/cd/a.mp3.
    if (!absolute.startsWith('/')) {
        std::string cwd(PATH_MAX, '\0');
        if (!::getcwd(cwd.data(), cwd.size())) return {};
        absolute.prepend(QByteArray(cwd.c_str()) + '/');
    }
    // Slashes stay, while # and ?, which would end the path, are escaped: /a b/x#1.mp3 is written
    // /a%20b/x%231.mp3.
    return QUrl::fromEncoded("file://" + absolute.toPercentEncoding("/"), QUrl::StrictMode);
}
} // namespace

void QtDesktop::openFile(const std::string& path) {
    const QUrl url = regularFileUrl(path);
    if (url.isValid() && url.isLocalFile()) QDesktopServices::openUrl(url);
}

void QtDesktop::openAddress(const std::string& address) {
    QDesktopServices::openUrl(QUrl::fromUserInput(fromBytes(address)));
}

std::unique_ptr<Progress> QtDesktop::progress(const std::string& title) {
    return std::make_unique<QtProgress>(window_, fromBytes(title));
}

std::string QtDesktop::askSaveFile(const std::string& caption, const std::string& suggested,
                                   const std::vector<FileKind>& kinds) {
    NormalPointer normal;
    // Qt's own dialog, so that it speaks French with Qt's translations.
    QFileDialog dialog(nullptr, fromBytes(caption));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    QStringList filters;
    for (const FileKind& k : kinds)
        filters << QStringLiteral("%1 (*%2)").arg(fromBytes(k.label), fromBytes(k.extension));
    dialog.setNameFilters(filters);
    // Filters and kinds share their indexes. The dot is dropped because QFileInfo::suffix() gives
    // none: ".txt" becomes "txt".
    const auto suffix = [&kinds](int i) {
        return fromBytes(kinds[std::size_t(i)].extension).mid(1);
    };
    if (!kinds.empty()) dialog.setDefaultSuffix(suffix(0));
    dialog.selectFile(fromBytesPath(suggested));
    // Another kind picked: a name typed with the extension of one of the
    // kinds takes the new one.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog, &filters, &suffix](const QString& filter) {
                         const int picked = int(filters.indexOf(filter));
                         if (picked < 0) return;
                         dialog.setDefaultSuffix(suffix(picked));
                         const QString typed = dialog.selectedFiles().value(0);
                         const QFileInfo info(typed);
                         for (int i = 0; i < filters.size(); ++i)
                             if (i != picked &&
                                 info.suffix().compare(suffix(i), Qt::CaseInsensitive) == 0) {
                                 // Only the last extension is replaced: going from .txt to .csv,
                                 // "a.b.txt" becomes "a.b.csv". A name whose extension belongs to
                                 // none of the kinds is left alone.
                                 dialog.selectFile(info.completeBaseName() + '.' + suffix(picked));
                                 break;
                             }
                     });
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) return {};
    return QFile::encodeName(chosen.first()).toStdString();
}

void QtDesktop::setBusy(bool on) {
    // The test of busy_ keeps repeated ons from stacking wait pointers.
    if (on && !busy_) QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!on)
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    busy_ = on;
}

} // namespace melodex
