/*
 * Reports long work in a small window and carries the wish to cancel back to it, all on one
 * thread. The work calls the QtProgress methods, which store the latest numbers and, when due()
 * allows, go on to refresh(). That creates the ProgressWindow on first use, copies the stored
 * state into it and lets Qt handle events. A press of the cancel button during those events sets a
 * flag in the window, which refresh() copies to cancelled_ for the work to read through
 * cancelled().
 */
#include "platform/qt/progress_qt.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <limits>

#include <time.h>

#include "platform/qt/display.h"

namespace melodex {

namespace {
// The width the folder is cut to, so the window keeps its size while it changes.
constexpr int kTextWidth = 420;

QString number(std::size_t n) {
    return QLocale(QLocale::French, QLocale::France).toString(static_cast<qulonglong>(n));
}

// "2 dossiers sans accès et 1 nom impossible passés, 3 fichiers illisibles"
QString passedText(std::size_t refused, std::size_t unfit, std::size_t unreadable) {
    QString text;
    if (refused)
        text = number(refused) + (refused > 1 ? QStringLiteral(" dossiers sans accès")
                                              : QStringLiteral(" dossier sans accès"));
    if (unfit) {
        if (!text.isEmpty()) text += QStringLiteral(" et ");
        text += number(unfit) + (unfit > 1 ? QStringLiteral(" noms impossibles")
                                           : QStringLiteral(" nom impossible"));
    }
    // The participle agrees with both counts together: one folder and one name give "1 dossier
    // sans accès et 1 nom impossible passés".
    if (refused + unfit > 0)
        text += refused + unfit > 1 ? QStringLiteral(" passés") : QStringLiteral(" passé");
    if (unreadable) {
        if (!text.isEmpty()) text += QStringLiteral(", ");
        text += number(unreadable) + (unreadable > 1 ? QStringLiteral(" fichiers illisibles")
                                                     : QStringLiteral(" fichier illisible"));
    }
    return text;
}

int barValue(std::size_t n) {
    // The bar counts in int, so a larger number is held at the int maximum instead of wrapping.
    return static_cast<int>(std::min<std::size_t>(n, std::numeric_limits<int>::max()));
}
} // namespace

ProgressWindow::ProgressWindow(const QString& title, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("progress"));
    setWindowTitle(title);
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // The desktop's own colours, as the other boxes have, not the text colour of
    // the window's style sheet.
    setStyleSheet(QStringLiteral("QLabel { color: palette(window-text); }"));

    what_ = new QLabel(this);
    what_->setObjectName(QStringLiteral("what"));
    what_->setTextFormat(Qt::PlainText);
    what_->setFixedWidth(kTextWidth);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("count"));
    count_->setTextFormat(Qt::PlainText);
    // Fixed widths: a new text never resizes the window, which would cost a new
    // layout at every update.
    count_->setFixedWidth(kTextWidth);
    // Shown once something was passed over, and kept to the end.
    passed_ = new QLabel(this);
    passed_->setObjectName(QStringLiteral("passed"));
    passed_->setTextFormat(Qt::PlainText);
    passed_->setFixedWidth(kTextWidth);
    passed_->hide();
    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("bar"));
    bar_->setTextVisible(false);
    bar_->setRange(0, 0); // moving until there is a total
    bar_->setAccessibleName(QStringLiteral("Progression"));
    cancel_ = new QPushButton(QStringLiteral("Annuler"), this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setMinimumWidth(75);
    cancel_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, &ProgressWindow::reject);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(what_);
    layout->addWidget(count_);
    layout->addWidget(passed_);
    layout->addWidget(bar_);
    layout->addSpacing(4);
    layout->addLayout(row);
    // The window follows the size of its layout, so it grows by a line when passed_ is first
    // shown.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void ProgressWindow::showListing(const QString& folder, std::size_t found) {
    const QString prefix = QStringLiteral("Lecture de ");
    const QFontMetrics metrics = what_->fontMetrics();
    // The folder gets what the prefix leaves: a prefix 80 wide leaves 340 of the 420 pixels. The
    // tooltip keeps the whole path.
    const int room = kTextWidth - metrics.horizontalAdvance(prefix);
    what_->setText(prefix + metrics.elidedText(folder, Qt::ElideMiddle, room));
    what_->setToolTip(folder);
    count_->setText(number(found) +
                    (found > 1 ? QStringLiteral(" MP3 trouvés") : QStringLiteral(" MP3 trouvé")));
}

void ProgressWindow::showReading(std::size_t done, std::size_t total) {
    what_->setText(QStringLiteral("Lecture des étiquettes"));
    what_->setToolTip({});
    count_->setText(number(done) + QStringLiteral(" sur ") + number(total));
    // The range goes first, since QProgressBar ignores a value outside it. A total of 0 gives the
    // range 0 to 0, and the bar goes on moving.
    bar_->setRange(0, barValue(total));
    bar_->setValue(barValue(done));
}

void ProgressWindow::showPassedOver(std::size_t refused, std::size_t unfit,
                                    std::size_t unreadable) {
    if (refused + unfit + unreadable == 0) return;
    passed_->setText(passedText(refused, unfit, unreadable));
    passed_->show();
}

// Does not call QDialog::reject(), so the window stays up and only the request is noted. The
// button, Escape and the close box all end here, and a repeat does nothing.
void ProgressWindow::reject() {
    if (cancelRequested_) return;
    cancelRequested_ = true;
    cancel_->setEnabled(false);
    count_->setText(QStringLiteral("Arrêt…"));
}

QtProgress::Clock::time_point QtProgress::Clock::now() noexcept {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
    return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

QtProgress::QtProgress(QWidget* parent, const QString& title, std::chrono::milliseconds showAfter,
                       std::chrono::milliseconds interval)
    : parent_(parent), title_(title), interval_(interval), next_(Clock::now() + showAfter) {}

QtProgress::~QtProgress() {
    // Pops only what refresh() pushed: work too short to show a window leaves the pointer as it
    // was.
    if (pointerPushed_) QApplication::restoreOverrideCursor();
}

// A true uses up the turn, so the caller has to refresh. The next turn counts from now, not from
// the missed time: due at 500 ms but asked at 620, with an interval of 50, it comes at 670,
// without a burst to catch up.
bool QtProgress::due() {
    const Clock::time_point now = Clock::now();
    if (now < next_) return false;
    next_ = now + interval_;
    return true;
}

// The step is stored even when no refresh is due, so the next one shows the latest state,
// whichever method triggers it.
void QtProgress::listing(const std::string& folder, std::size_t found) {
    readingTags_ = false;
    folder_.assign(folder);
    found_ = found;
    if (!cancelled_ && due()) refresh();
}

void QtProgress::reading(std::size_t done, std::size_t total) {
    readingTags_ = true;
    done_ = done;
    total_ = total;
    if (!cancelled_ && due()) refresh();
}

void QtProgress::passedOver(std::size_t refused, std::size_t unfit) {
    refused_ = refused;
    unfit_ = unfit;
    if (!cancelled_ && due()) refresh();
}

void QtProgress::unreadable(std::size_t count) {
    unreadable_ = count;
    if (!cancelled_ && due()) refresh();
}

// Asking also gives the window its turn, so work that reports nothing for a while can still be
// stopped.
bool QtProgress::cancelled() {
    if (!cancelled_ && due()) refresh();
    return cancelled_;
}

void QtProgress::refresh() {
    if (!window_) {
        window_ = std::make_unique<ProgressWindow>(title_, parent_);
        // The busy pointer stays on over the program, with an arrow to press Annuler with.
        QApplication::setOverrideCursor(Qt::BusyCursor);
        pointerPushed_ = true;
    }
    window_->showPassedOver(refused_, unfit_, unreadable_);
    if (readingTags_)
        window_->showReading(done_, total_);
    else
        window_->showListing(fromBytes(folder_), found_);
    if (!window_->isVisible()) window_->show();
    // Only here does the program handle events while the work runs: the modal
    // window keeps them from the main window, which still repaints.
    QApplication::processEvents();
    // Read after the events, which may have run reject(). Once true, the methods above stop
    // refreshing, so the label keeps its "Arrêt…".
    cancelled_ = window_->cancelRequested();
}

} // namespace melodex
