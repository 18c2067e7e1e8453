#pragma once
// The two widgets with events of their own that the window needs: clicks on a
// panel's own surface, and a result list that reports the selections the user
// makes.
#include <QListView>
#include <QObject>
#include <QStyledItemDelegate>
#include <vector>

class QAction;
class QWidget;

namespace melodex {

// Reports clicks on a widget's own surface: a left press and release that land
// on it and not on one of its children (whose clicks are their own).
class ClickWatcher : public QObject {
    Q_OBJECT
  public:
    explicit ClickWatcher(QWidget* watched);
  signals:
    void clicked(QObject* sender);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* watched_;
    bool pressed_ = false;
};

// Paints a result line as the style does, then, when the line has tags, its
// "artist – title (m:ss)" after the entry in the quieter colour, cut with "…"
// at the line's right edge.
class TaggedLineDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// The result list: reports a selection only when the user makes one, by a
// click on a line (also the line already selected) or a keyboard move. A
// double click on a line reports it once, for its first click. Ctrl+C and its
// context menu's "Copier" copy the selected line's entry, without its tags;
// beside it, "Enregistrer la liste…" (Ctrl+S) and "Doublons" (Ctrl+D), which the
// window handles, also from its other controls.
//
// Every line has the size of the last one, so a line's place follows from its
// number: the view keeps nothing per line and lays out, paints and hit-tests
// only the lines on the screen (QListView keeps a place for every line, which
// a few million lines cannot afford). It stays a QListView for what it shows
// to screen readers: a list of lines, each with its name and description. The
// vertical scroll bar counts lines, the horizontal one pixels.
class ResultView : public QListView {
    Q_OBJECT
  public:
    explicit ResultView(QWidget* parent = nullptr);
    void copySelected() const;

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;
    void reset() override;
    QAction* saveAction() const { return save_; }
    QAction* duplicatesAction() const { return duplicates_; }
    // An item of the window's own, shown in the context menu after the
    // list's, behind a separator.
    void addMenuAction(QAction* action) { menuActions_.push_back(action); }
  signals:
    void userSelected(QObject* sender);
    // After each paint of the lines.
    void painted();
    void saveAsked(QObject* sender);
    void duplicatesAsked(QObject* sender);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected,
                          const QItemSelection& deselected) override;

  private:
    int rows() const;
    QSize lineSize() const;    // every line's, the last one's as the delegate sizes it
    int linesOnScreen() const; // whole lines the viewport shows, at least 1
    int lineWidth() const;     // the width a line takes: the viewport's at least
    int rowAt(int y) const;    // the line under a viewport ordinate, maybe out of range
    mutable QSize lineSize_;   // invalid until asked for after a change
    int hoverRow_ = -1;
    int pressedRow_ = -1;     // the line a click is under way on
    int lastPressedRow_ = -1; // the line of the last press
    QAction* copy_;
    QAction* save_;
    QAction* duplicates_;
    std::vector<QAction*> menuActions_;
};

} // namespace melodex
