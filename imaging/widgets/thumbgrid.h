#pragma once

#include "thumbgridlayout.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QPainter;

// One entry of the thumbnail grid. The grid only stores the texts and the
// tag for its owner; it draws none of the texts itself when a cell hook is
// set (see ThumbnailGrid::setCellHook).
struct ThumbEntry
{
    QChar kind;     // a one-letter kind chosen by the owner
    QString info;   // free text for the owner, never drawn
    QString name;   // the entry's caption
    int tag = 0;    // free integer for the owner (e.g. a loading state)
    QImage picture; // thumbnail-sized; null draws nothing
};

// A scrolled grid of thumbnail cells with multi-selection.
//
// Layout is pure arithmetic (thumbgridlayout.h), so folders of tens of
// thousands of entries cost one small record each and painting visits only
// the cells in the exposed region. The grid never reads files: its owner
// hands it thumbnail-sized pictures.
//
// Drawing a cell: the background colour is painted everywhere, a selected
// cell is filled with selectionFillColor() when that is valid, then the cell
// hook runs (in index order, for every cell it paints), and finally the
// entry's picture is drawn into the picture rectangle, shrunk to fit when
// larger, never enlarged, centred. The hook may draw frames and texts and
// shrink the picture rectangle; it may draw into the cell's half of the
// surrounding gaps, which are repainted with the cell. Inside the hook the
// owner may change that entry's tag and picture (the picture set there is
// drawn in the same pass); it must not insert or remove entries.
//
// Selection: a left click selects the entry alone, Ctrl+click toggles it,
// Shift+click selects the range from the anchor (the last entry clicked
// without Shift); a click on empty space clears the selection. A plain
// click on an entry that is part of a larger selection selects it alone
// only when the button is released without dragging, so a multi-selection
// can be dragged. The arrow keys, Home, End, Page Up and Page Down move the
// current entry and select it alone (with Shift: the range from the
// anchor). Typing a character selects the next entry whose name starts
// with it (typeAhead). The right button leaves the selection alone; the
// owner decides in contextMenuRequested. Keys the grid does not use
// (Enter, Delete, Ctrl+A, ...) go to the parent.
class ThumbnailGrid : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // Runs before the picture of entry index is drawn. cell and
    // pictureRect are in viewport coordinates; pictureRect starts as the
    // cell less cellMargin() on every side and may be changed.
    using CellHook =
        std::function<void(QPainter &painter, int index, const QRect &cell, QRect &pictureRect)>;
    // The tool tip of entry index (empty: none).
    using ToolTipProvider = std::function<QString(int index)>;

    explicit ThumbnailGrid(QWidget *parent = nullptr);
    ~ThumbnailGrid() override;

    // --- entries ---------------------------------------------------------
    int count() const { return int(m_entries.size()); }
    // Inserts before position at (clamped to 0 .. count()). Selected
    // positions behind it move along.
    void insertEntry(int at, const ThumbEntry &entry);
    void insertEntry(int at, QChar kind, const QString &info, const QString &name, int tag = 0,
                     const QImage &picture = QImage());
    void appendEntry(const ThumbEntry &entry) { insertEntry(count(), entry); }
    // Overwrites every slot of entry i; the selection is kept.
    void setEntry(int i, const ThumbEntry &entry);
    void setEntry(int i, QChar kind, const QString &info, const QString &name, int tag = 0,
                  const QImage &picture = QImage());
    // Removes the entries from .. to (inclusive, clamped); selected
    // entries among them leave the selection.
    void removeEntries(int from, int to);
    // Removes every entry and the selection, and scrolls to the top.
    void clear();
    // Out-of-range indexes give an empty entry and are ignored by setters.
    ThumbEntry entry(int i) const;
    QChar kind(int i) const;
    QString info(int i) const;
    QString name(int i) const;
    int tag(int i) const;
    QImage picture(int i) const;
    void setKind(int i, QChar kind);
    void setInfo(int i, const QString &info); // no repaint: never drawn by the grid
    void setName(int i, const QString &name);
    void setTag(int i, int tag);
    // Repaints only that cell.
    void setPicture(int i, const QImage &picture);
    // Repaints cell i if it is visible.
    void updateEntry(int i);

    // --- look ------------------------------------------------------------
    QSize cellSize() const { return m_metrics.cell; }
    void setCellSize(const QSize &size);
    int horizontalGap() const { return m_metrics.gapX; }
    int verticalGap() const { return m_metrics.gapY; }
    void setGaps(int horizontal, int vertical);
    // Inset of the initial picture rectangle from the cell.
    int cellMargin() const { return m_cellMargin; }
    void setCellMargin(int margin);
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &colour);
    // Fill of selected cells, drawn before the hook; invalid (the default)
    // fills nothing.
    QColor selectionFillColor() const { return m_selectionFill; }
    void setSelectionFillColor(const QColor &colour);
    CellHook cellHook() const { return m_hook; }
    // Without a hook the grid draws a plain cell: the name on a line at
    // the bottom, the picture above it.
    void setCellHook(CellHook hook);
    void setToolTipProvider(ToolTipProvider provider);
    int columns() const { return m_metrics.columns; }
    ThumbGridMetrics metrics() const { return m_metrics; }

    // Memory: with a limit above 0, once more entries than that hold a
    // picture, the pictures of the entries farthest from the visible ones
    // are dropped (down to three quarters of the limit; visible entries keep
    // theirs) and picturesDropped reports them, so that the owner can load
    // them again when they are drawn. 0 (the default) keeps every picture.
    int pictureLimit() const { return m_pictureLimit; }
    void setPictureLimit(int limit);
    int pictureCount() const { return m_pictureCount; }

    // While suspended nothing is repainted (the scroll bars still follow
    // the entries); resuming repaints everything once. For batch changes.
    bool updatesSuspended() const { return m_suspended; }
    void setUpdatesSuspended(bool suspended);

    // --- geometry --------------------------------------------------------
    QPoint scrollPosition() const;
    void setScrollPosition(const QPoint &position);
    // Entry under a viewport point, -1 on empty space.
    int indexAt(const QPoint &viewportPoint) const;
    // Cell of entry i in viewport coordinates (empty when i is out of range).
    QRect cellRect(int i) const;
    bool isEntryVisible(int i) const;      // some of the cell is in the viewport
    bool isEntryFullyVisible(int i) const; // all of it
    // Entries with some of their cell in the viewport.
    ThumbGridRange visibleRange() const;
    // Scrolls so that entry i is in the middle unless it is fully visible.
    void scrollToCentre(int i);
    // The smallest scroll that shows all of entry i.
    void ensureVisible(int i);

    // --- selection -------------------------------------------------------
    // Selected entries in the order they were selected.
    QList<int> selectedIndexes() const { return m_order; }
    int selectionCount() const { return int(m_order.size()); }
    bool isSelected(int i) const;
    // The most recently selected entry still selected, -1 none.
    int selectedIndex() const { return m_order.isEmpty() ? -1 : m_order.last(); }
    // Replaces the selection (out-of-range and repeated indexes are
    // skipped); the last one becomes current and the anchor.
    void setSelection(const QList<int> &indexes);
    void select(int i, bool on = true);
    void selectAll();
    void clearSelection();
    // Entry the keyboard moves from (-1 none).
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int i);
    // Between begin and end (nested pairs allowed) no selectionChanged is
    // emitted; the outermost end emits it once if the selection changed.
    void beginSelectionUpdate();
    void endSelectionUpdate();
    bool isSelectionUpdating() const { return m_batch > 0; }

    // Selects alone the first entry after the selected one whose name
    // starts with c (case-insensitive), wrapping to the top; scrolls it to
    // the middle unless fully visible; emits imageSelect. False when no
    // entry matches. Typing in the grid calls it while typeAheadEnabled().
    bool typeAhead(QChar c);
    bool typeAheadEnabled() const { return m_typeAhead; }
    void setTypeAheadEnabled(bool on) { m_typeAhead = on; }

Q_SIGNALS:
    void selectionChanged();
    // The user selected (or Ctrl-toggled) entry index by mouse, keyboard or
    // type-ahead. Follows selectionChanged.
    void imageSelect(int index);
    void entryDoubleClicked(int index);
    // Any button pressed on the viewport: entry under it (-1 none).
    // Emitted before the grid changes the selection.
    void mousePressed(int index, Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
    void mouseReleased(Qt::MouseButton button);
    // Viewport coordinates (map with viewport()->mapToGlobal).
    void contextMenuRequested(const QPoint &viewportPos);
    // A left press on entry pressedIndex moved more than 4 pixels with at
    // least one entry selected: the owner runs the drag now.
    void dragRequested(int pressedIndex);
    // Entries (ascending) whose pictures were dropped under pictureLimit().
    void picturesDropped(const QList<int> &indexes);
    // Drops arrive only after setAcceptDrops(true). Each event comes in
    // ignored; accept it (and set its drop action) to take the drop.
    void dragEntered(QDragEnterEvent *event);
    void dragMoved(QDragMoveEvent *event);
    void dragLeft();
    void dropped(QDropEvent *event);

protected:
    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    struct Entry
    {
        ThumbEntry data;
        bool selected = false;
    };

    bool valid(int i) const { return i >= 0 && i < count(); }
    void updateLayout();
    void updateAll();
    void selectionTouched();
    // Makes order the selection; false (and no signal) when it already is.
    bool applySelection(const QList<int> &order);
    QList<int> rangeFrom(int anchor, int to) const;
    void moveCurrent(ThumbGridStep step, bool extend);
    // ensureVisible, and the gaps around the cell as far as they fit.
    void showWithGaps(int i);
    void storePicture(Entry &e, const QImage &picture);
    void trimPictures();
    void paintDefaultCell(QPainter &p, int index, const QRect &cell, QRect &pictureRect) const;

    std::vector<Entry> m_entries;
    ThumbGridMetrics m_metrics;
    int m_cellMargin = 4;
    QColor m_background = Qt::white;
    QColor m_selectionFill;
    CellHook m_hook;
    ToolTipProvider m_toolTip;
    int m_pictureLimit = 0;
    int m_pictureCount = 0;
    bool m_trimPending = false;
    bool m_suspended = false;
    bool m_typeAhead = true;

    QList<int> m_order; // selection order
    int m_current = -1;
    int m_anchor = -1;
    int m_batch = 0;
    bool m_batchChanged = false;

    // Mouse state.
    QPoint m_pressPos;
    int m_pressIndex = -1;
    bool m_dragArmed = false;
    int m_selectAloneOnRelease = -1;

    int m_paintingIndex = -1; // cell whose hook runs now
    QSize m_laidOutView;      // the viewport's size at the last layout
};
