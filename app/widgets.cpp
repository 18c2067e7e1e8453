/*
 * Supplies a list view's geometry by arithmetic and turns mouse and keyboard events into signals
 * for deliberate clicks and selections. In ResultView, lineSize measures one line and caches it;
 * rowAt and visualRect convert between pixels and line numbers from that height and the vertical
 * scroll bar, and painting, hit-testing and selection rest on them. Changes to the rows or the
 * layout drop the cached size. Several overrides call QAbstractItemView directly, since
 * QListView's versions would work from its own layout. paintEvent hands the lines to the delegate,
 * which adds the tags.
 */
#include "app/widgets.h"

#include <QAccessible>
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
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <limits>
#include <optional>

#include "app/look.h"
#include "app/resultmodel.h"

namespace melodex {

// As a child of the widget it watches, the watcher is deleted along with it, so watched_ needs no
// check.
ClickWatcher::ClickWatcher(QWidget* watched) : QObject(watched), watched_(watched) {
    watched->installEventFilter(this);
}

// Pairs a press with the release that follows it through pressed_. The result is false on both
// paths, so the widget still handles the event itself.
bool ClickWatcher::eventFilter(QObject*, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->position().toPoint();
    const bool left = mouse->button() == Qt::LeftButton;
    if (event->type() == QEvent::MouseButtonPress) {
        // A child that ignores a press lets it pass up to the watched widget, so the place is
        // tested against the children too; childAt gives null on the bare surface.
        pressed_ = left && !watched_->childAt(at);
    } else {
        // A widget keeps receiving the mouse while a button is held, so the release can fall
        // outside it: dragging off before letting go cancels the click.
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
    // The option received need not hold the line's text; initStyleOption fills this copy with the
    // text and font that the measurements below use.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget* widget = opt.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // The style keeps this margin on both sides of a line's text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget)
                           .adjusted(margin, 0, -margin, 0);
    const QFontMetrics metrics(opt.font);
    // The tags start two spaces after the entry. right() is the last pixel inside, hence the + 1
    // below: text from 10 to 209, an entry 80 wide and spaces of 4 give left 98 and room 112.
    const int left = text.left() + metrics.horizontalAdvance(opt.text) +
                     2 * metrics.horizontalAdvance(QLatin1Char(' '));
    const int room = text.right() + 1 - left;
    // With no more room than the ellipsis takes, nothing readable would fit; this also covers the
    // negative room that a long entry leaves.
    if (room <= metrics.horizontalAdvance(QStringLiteral("…"))) return;
    // The painter is shared by the lines of one paintEvent, so the font and pen must be put back
    // for the next line.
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
    // Limited to the focused list, so that Ctrl+C in another control, such as a text field, keeps
    // its own meaning.
    copy_->setShortcutContext(Qt::WidgetShortcut);
    connect(copy_, &QAction::triggered, this, [this] { copySelected(); });
    // A shortcut takes effect only once its action is added to a widget; the context menu, built
    // on request, would not do.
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

// Takes the first selected row; with none, the clipboard is left as it was.
void ResultView::copySelected() const {
    const QModelIndexList rows =
        selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
    if (rows.isEmpty()) return;
    QGuiApplication::clipboard()->setText(rows.first().data(Qt::DisplayRole).toString());
}

// ---- Geometry: a line's place is its number times the line height ----------

int ResultView::rows() const {
    // Zero without a model, so the geometry methods can run before one is set.
    return model() ? model()->rowCount(rootIndex()) : 0;
}

// Measures on first use after a change. An empty list gives height 1 without caching it, so that
// divisions by the height hold and the first line to arrive is still measured.
QSize ResultView::lineSize() const {
    if (!lineSize_.isValid()) {
        const int n = rows();
        if (n == 0) return QSize(0, 1);
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        // The last line, as QListView samples uniform lines: the list orders
        // its first and last places before the rest.
        const QModelIndex last = model()->index(n - 1, modelColumn(), rootIndex());
        const QSize size = itemDelegate()->sizeHint(option, last);
        lineSize_ = QSize(std::max(0, size.width()), std::max(1, size.height()));
    }
    return lineSize_;
}

// A line cut off at the bottom is not counted: 205 pixels with lines of 20 give 10.
int ResultView::linesOnScreen() const {
    return std::max(1, viewport()->height() / lineSize().height());
}

int ResultView::lineWidth() const {
    return std::max(lineSize().width(), viewport()->width());
}

// Rounds down on both sides of zero, where plain division would give the top line for points just
// above it: with h 20, y -1 and -20 give -1 line, and y -21 gives -2.
int ResultView::rowAt(int y) const {
    const int h = lineSize().height();
    const int below = y >= 0 ? y / h : -((-y + h - 1) / h);
    return verticalScrollBar()->value() + below;
}

// Gives an invalid rectangle for an index that is not one of this list's lines; scrollTo relies on
// that to ignore it.
QRect ResultView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() ||
        index.column() != modelColumn())
        return QRect();
    const int h = lineSize().height();
    // Far lines are clamped, so that no product overflows.
    const long long y = (static_cast<long long>(index.row()) - verticalScrollBar()->value()) * h;
    // This bound lies far off any screen yet leaves an int room for the height: 200 million lines
    // of 20 make 4,000,000,000, too much for an int, and are cut to 268,435,456.
    const long long far = 1LL << 28;
    return QRect(-horizontalOffset(), static_cast<int>(std::clamp(y, -far, far)), lineWidth(), h);
}

// A point below the last line or beside the lines gives an invalid index. The blank space right of
// a short entry still belongs to its line.
QModelIndex ResultView::indexAt(const QPoint& point) const {
    const int row = rowAt(point.y());
    const int x = point.x() + horizontalOffset();
    if (row < 0 || row >= rows() || x < 0 || x >= lineWidth()) return QModelIndex();
    return model()->index(row, modelColumn(), rootIndex());
}

int ResultView::horizontalOffset() const {
    return horizontalScrollBar()->value();
}

// The scroll bar counts lines where the base class expects pixels, so its value is multiplied by
// the height and held at the largest int for very long lists.
int ResultView::verticalOffset() const {
    const long long y = static_cast<long long>(verticalScrollBar()->value()) * lineSize().height();
    return static_cast<int>(std::min<long long>(y, std::numeric_limits<int>::max()));
}

void ResultView::scrollTo(const QModelIndex& index, ScrollHint hint) {
    executeDelayedItemsLayout(); // the scroll bar's range first
    if (!visualRect(index).isValid()) return;
    const int row = index.row();
    const int shown = linesOnScreen();
    int top = verticalScrollBar()->value();
    switch (hint) {
    case EnsureVisible:
        if (row < top)
            top = row;
        else if (row >= top + shown)
            top = row - shown + 1;
        break;
    case PositionAtTop:
        top = row;
        break;
    case PositionAtBottom:
        top = row - shown + 1;
        break;
    case PositionAtCenter:
        top = row - shown / 2;
        break;
    }
    verticalScrollBar()->setValue(top);
}

// Goes past QListView's own layout, which would place every line. The size is dropped first
// because the scroll bars are computed from it.
void ResultView::doItemsLayout() {
    lineSize_ = QSize();
    QAbstractItemView::doItemsLayout(); // the scroll bars, then a paint
}

// Old row numbers mean nothing after a reset, so the hovered line is forgotten along with the
// size.
void ResultView::reset() {
    lineSize_ = QSize();
    hoverRow_ = -1;
    QAbstractItemView::reset();
}

// The size is taken from the last line, which new rows can replace.
void ResultView::rowsInserted(const QModelIndex& parent, int start, int end) {
    lineSize_ = QSize();
    QListView::rowsInserted(parent, start, end);
}

void ResultView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) {
    lineSize_ = QSize();
    QListView::rowsAboutToBeRemoved(parent, start, end);
}

// Ranges count lines down and pixels across: 1000 lines with 10 shown give 0 to 990, so the last
// position still fills the view. QListView's version is passed over because it would set the
// ranges from its own layout.
void ResultView::updateGeometries() {
    const int shown = linesOnScreen();
    QScrollBar* lines = verticalScrollBar();
    lines->setSingleStep(1);
    lines->setPageStep(shown);
    lines->setRange(0, std::max(0, rows() - shown));
    QScrollBar* across = horizontalScrollBar();
    across->setSingleStep(lineSize().height());
    across->setPageStep(viewport()->width());
    across->setRange(0, std::max(0, (rows() ? lineSize().width() : 0) - viewport()->width()));
    QAbstractItemView::updateGeometries();
}

void ResultView::scrollContentsBy(int dx, int dy) {
    // dy counts lines; past a screen, every line is painted anew anyway.
    const int shown = linesOnScreen() + 1;
    // The extra line covers one partly shown. With 10 lines of 20 on screen, a jump of a million
    // lines scrolls by 11 * 20 = 220 pixels, and the product stays small.
    QAbstractItemView::scrollContentsBy(dx, std::clamp(dy, -shown, shown) * lineSize().height());
}

QModelIndex ResultView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int n = rows();
    if (n == 0) return QModelIndex();
    const QModelIndex current = currentIndex();
    const int row = current.isValid() ? current.row() : 0;
    // A page move keeps one line of the previous screen in view: 10 lines shown move by 9.
    const int page = std::max(1, linesOnScreen() - 1);
    int to = row;
    switch (action) {
    case MoveUp:
    case MovePrevious:
        to = row - 1;
        break;
    case MoveDown:
    case MoveNext:
        to = row + 1;
        break;
    case MovePageUp:
        to = row - page;
        break;
    case MovePageDown:
        to = row + page;
        break;
    case MoveHome:
        to = 0;
        break;
    case MoveEnd:
        to = n - 1;
        break;
    case MoveLeft:
    case MoveRight:
        break;
    }
    // With no current line there is nothing to move from, so the move lands on the first line, or
    // on the last for MoveEnd.
    if (!current.isValid()) to = action == MoveEnd ? n - 1 : 0;
    return model()->index(std::clamp(to, 0, n - 1), modelColumn(), rootIndex());
}

// Turns a rectangle in viewport pixels into one range of lines. A drag upwards can give it
// reversed, hence the normalizing; rows are held to the list, so an empty list selects nothing.
void ResultView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
    QItemSelection selection;
    const QRect area = rect.normalized();
    const int first = std::max(0, rowAt(area.top()));
    const int last = std::min(rows() - 1, rowAt(area.bottom()));
    const int left = -horizontalOffset();
    if (first <= last && area.right() >= left && area.left() < left + lineWidth())
        selection.select(model()->index(first, modelColumn(), rootIndex()),
                         model()->index(last, modelColumn(), rootIndex()));
    // Applied even when no line was touched: an empty selection with a clearing command deselects
    // what was there.
    selectionModel()->select(selection, command);
}

QRegion ResultView::visualRegionForSelection(const QItemSelection& selection) const {
    // Only the lines on the screen: a selection may span millions.
    const int top = verticalScrollBar()->value();
    const int bottom = top + linesOnScreen();
    const int h = lineSize().height();
    QRegion region;
    for (const QItemSelectionRange& range : selection) {
        if (range.parent() != rootIndex() || range.left() > modelColumn() ||
            range.right() < modelColumn())
            continue;
        const int first = std::max(range.top(), top);
        const int last = std::min(range.bottom(), bottom);
        if (first <= last)
            region +=
                QRect(-horizontalOffset(), (first - top) * h, lineWidth(), (last - first + 1) * h);
    }
    return region;
}

// Screen readers are told of a line by its number; QListView would number it
// from the places it keeps, which this view does not.
void ResultView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    if (QAccessible::isActive() && current.isValid() && hasFocus()) {
        QAccessibleEvent event(this, QAccessible::Focus);
        event.setChild(current.row());
        QAccessible::updateAccessibility(&event);
    }
    QAbstractItemView::currentChanged(current, previous);
}

// Tells screen readers the number of the first line selected and of the first deselected, then
// goes past QListView for the same reason as currentChanged.
void ResultView::selectionChanged(const QItemSelection& selected,
                                  const QItemSelection& deselected) {
    if (QAccessible::isActive()) {
        const auto tell = [this](const QItemSelection& lines, QAccessible::Event type) {
            if (lines.isEmpty()) return;
            QAccessibleEvent event(this, type);
            event.setChild(lines.first().top());
            QAccessible::updateAccessibility(&event);
        };
        tell(selected, QAccessible::SelectionAdd);
        tell(deselected, QAccessible::SelectionRemove);
    }
    QAbstractItemView::selectionChanged(selected, deselected);
}

void ResultView::paintEvent(QPaintEvent* event) {
    const int n = rows();
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state;
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    QPainter painter(viewport());
    // Only the lines that the area to repaint touches are drawn; an empty list makes last -1, and
    // the loop does not run.
    const int first = std::max(0, rowAt(event->rect().top()));
    const int last = std::min(n - 1, rowAt(event->rect().bottom()));
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
        option.rect = visualRect(index);
        // One option serves the whole loop, so its state starts afresh for each line; otherwise a
        // selected or focused line would mark those after it.
        option.state = state;
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        // In a disabled view the lines stay disabled, whatever the model's flags say.
        if (state & QStyle::State_Enabled) {
            const bool enabled = model()->flags(index) & Qt::ItemIsEnabled;
            option.state.setFlag(QStyle::State_Enabled, enabled);
            option.palette.setCurrentColorGroup(enabled ? QPalette::Normal : QPalette::Disabled);
        }
        if (focus && index == current) option.state |= QStyle::State_HasFocus;
        option.state.setFlag(QStyle::State_MouseOver, row == hoverRow_);
        itemDelegate()->paint(&painter, option, index);
    }
    // A widget takes one active painter at a time, so this one ends before the slots of painted()
    // run.
    painter.end();
    emit painted();
}

bool ResultView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
        // Off the lines the index is invalid and its row is -1, so paintEvent then highlights
        // none.
        hoverRow_ = indexAt(static_cast<QHoverEvent*>(event)->position().toPoint()).row();
        break;
    case QEvent::HoverLeave:
        hoverRow_ = -1;
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}

void ResultView::contextMenuEvent(QContextMenuEvent* event) {
    copy_->setEnabled(selectionModel() && selectionModel()->hasSelection());
    // The menu lasts for this call alone. It does not own actions added by pointer, so they
    // outlive it.
    QMenu menu(this);
    menu.addAction(copy_);
    menu.addAction(save_);
    menu.addAction(duplicates_);
    if (!menuActions_.empty()) menu.addSeparator();
    for (QAction* action : menuActions_)
        menu.addAction(action);
    menu.exec(event->globalPos());
}

void ResultView::mousePressEvent(QMouseEvent* event) {
    QListView::mousePressEvent(event);
    const QModelIndex at = indexAt(event->position().toPoint());
    // Only a left press on a line starts a click; with -1 the release reports nothing.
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
    // Cleared before the signal, so that a slot running its own event loop finds no click under
    // way.
    pressedRow_ = -1;
    // Reported on release so that a box opened by the command never leaves the
    // view in the middle of a press; a drag reports the line it ends on.
    if (pressedOnLine && selectionModel() && selectionModel()->hasSelection())
        emit userSelected(this);
}

void ResultView::keyPressEvent(QKeyEvent* event) {
    // With no line selected, a move selects the line it reaches, as a list box
    // does; Down and Up, the first (the focus alone may have made it current).
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    const bool selected = selectionModel() && selectionModel()->hasSelection();
    // Keys held with Shift, Ctrl or Alt go to the base class. The keypad flag was masked off
    // because keypad arrows carry it.
    if (plain && !selected && rows() > 0) {
        std::optional<CursorAction> action;
        switch (event->key()) {
        case Qt::Key_Down:
        case Qt::Key_Up:
        case Qt::Key_Home:
            action = MoveHome;
            break;
        case Qt::Key_End:
            action = MoveEnd;
            break;
        // Page keys count from the current line even though it is not selected; moveCursor gives
        // the first line when there is none.
        case Qt::Key_PageUp:
            action = MovePageUp;
            break;
        case Qt::Key_PageDown:
            action = MovePageDown;
            break;
        default:
            break;
        }
        if (action) {
            const QModelIndex to = moveCursor(*action, event->modifiers());
            selectionModel()->setCurrentIndex(to, QItemSelectionModel::ClearAndSelect);
            scrollTo(to);
            event->accept();
            emit userSelected(this);
            // Going on would let the base class handle the same key and move a second time.
            return;
        }
    }
    const QModelIndex before = currentIndex();
    QListView::keyPressEvent(event);
    const QModelIndex after = currentIndex();
    // Compares the current line before and after, so a key that leaves it in place, such as Up on
    // the first line, reports nothing.
    if (after.isValid() && after != before) emit userSelected(this);
}

} // namespace melodex
