#include "app/widgets.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QWidget>

#include "app/look.h"
#include "app/resultmodel.h"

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

void TaggedLineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    // The entry exactly as a line without tags shows it.
    QStyledItemDelegate::paint(painter, option, index);
    const QString run = index.data(ResultModel::TagRunRole).toString();
    if (run.isEmpty()) return;
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // The style keeps this margin on both sides of a line's text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget)
                           .adjusted(margin, 0, -margin, 0);
    const QFontMetrics metrics(opt.font);
    const int left = text.left() + metrics.horizontalAdvance(opt.text) +
                     2 * metrics.horizontalAdvance(QLatin1Char(' '));
    const int room = text.right() + 1 - left;
    if (room <= metrics.horizontalAdvance(QStringLiteral("…"))) return;
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(quietTextColour(opt.state.testFlag(QStyle::State_Selected)));
    painter->drawText(QRect(left, text.top(), room, text.height()),
                      Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      metrics.elidedText(run, Qt::ElideRight, room));
    painter->restore();
}

ResultView::ResultView(QWidget* parent)
    : QListView(parent), copy_(new QAction(this)), save_(new QAction(this)),
      duplicates_(new QAction(this)) {
    setItemDelegate(new TaggedLineDelegate(this));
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

void ResultView::paintEvent(QPaintEvent* event) {
    QListView::paintEvent(event);
    emit painted();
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
