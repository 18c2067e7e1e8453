#include "app/widgets.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QWidget>

namespace melodex {

ClickWatcher::ClickWatcher(QWidget* watched) : QObject(watched), watched_(watched) {
    watched->installEventFilter(this);
}

bool ClickWatcher::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->position().toPoint();
    const bool left = mouse->button() == Qt::LeftButton;
    if (event->type() == QEvent::MouseButtonPress) {
        pressed_ = left && !watched_->childAt(at);
    } else {
        const bool click = pressed_ && left && watched_->rect().contains(at);
        pressed_ = false;
        if (click) emit clicked(watched_);
    }
    return false;
}

ResultView::ResultView(QWidget* parent)
    : QListView(parent), copy_(new QAction(this)), save_(new QAction(this)),
      duplicates_(new QAction(this)) {
    copy_->setText(QStringLiteral("Copier"));
    copy_->setShortcut(QKeySequence::Copy);
    copy_->setShortcutContext(Qt::WidgetShortcut);
    connect(copy_, &QAction::triggered, this, [this] { copySelected(); });
    addAction(copy_);
    // Whole-list commands: their keys work from anywhere in the window.
    save_->setText(QString::fromUtf8("Enregistrer la liste\xE2\x80\xA6"));
    save_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    save_->setShortcutContext(Qt::WindowShortcut);
    connect(save_, &QAction::triggered, this, [this] { emit saveAsked(this); });
    addAction(save_);
    duplicates_->setText(QStringLiteral("Doublons"));
    duplicates_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    duplicates_->setShortcutContext(Qt::WindowShortcut);
    connect(duplicates_, &QAction::triggered, this, [this] { emit duplicatesAsked(this); });
    addAction(duplicates_);
}

void ResultView::copySelected() const {
    const QModelIndexList rows =
        selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    if (rows.isEmpty()) return;
    QGuiApplication::clipboard()->setText(rows.first().data(Qt::DisplayRole).toString());
}

void ResultView::contextMenuEvent(QContextMenuEvent* event) {
    copy_->setEnabled(selectionModel() && selectionModel()->hasSelection());
    QMenu menu(this);
    menu.addAction(copy_);
    menu.addAction(save_);
    menu.addAction(duplicates_);
    menu.exec(event->globalPos());
}

void ResultView::mousePressEvent(QMouseEvent* event) {
    QListView::mousePressEvent(event);
    const QModelIndex at = indexAt(event->position().toPoint());
    const int row = (event->button() == Qt::LeftButton && at.isValid()) ? at.row() : -1;
    // The second press of a double click on the line of the first is no click
    // of its own (the first one has reported it); on another line it selects
    // that line, as a click does.
    const bool second = event->flags().testFlag(Qt::MouseEventCreatedDoubleClick);
    pressedRow_ = (second && row == lastPressedRow_) ? -1 : row;
    lastPressedRow_ = row;
}

void ResultView::mouseReleaseEvent(QMouseEvent* event) {
    QListView::mouseReleaseEvent(event);
    const bool pressedOnLine = pressedRow_ >= 0;
    pressedRow_ = -1;
    // Reported on release so that a box opened by the command never leaves the
    // view in the middle of a press; a drag reports the line it ends on.
    if (pressedOnLine && selectionModel() && selectionModel()->hasSelection())
        emit userSelected(this);
}

void ResultView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex before = currentIndex();
    QListView::keyPressEvent(event);
    const QModelIndex after = currentIndex();
    if (after.isValid() && after != before) emit userSelected(this);
}

} // namespace melodex
