#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// The arithmetic of the thumbnail grid, as free functions so that the rules
// can be tested without a window and so that a folder of any size lays out
// in constant time (no per-entry objects).
//
// The grid is a run of equal cells, left to right, then top to bottom, with
// a gap before the first column and row and after every cell:
//
//   x(column) = gapX + column * (cell width + gapX) - scroll.x
//   y(row)    = gapY + row * (cell height + gapY) - scroll.y
//
// All rectangles are in viewport coordinates (the content moved by scroll).
//
// Whatever the metrics hold, nothing overflows: gaps count as at most
// ThumbGridMaxGap and cells as at most ThumbGridMaxCell, positions are worked
// out in 64 bits, and the content ends at ThumbGridMaxExtent (cells beyond it,
// past about four million rows, share its last row).

inline constexpr int ThumbGridMaxGap = 100;
inline constexpr int ThumbGridMaxCell = 4096;
inline constexpr int ThumbGridMaxExtent = 1 << 30;

struct ThumbGridMetrics
{
    QSize cell{80, 100};
    int gapX = 12;
    int gapY = 12;
    int columns = 1;
};

// An inclusive run of entry indexes; first == -1 means none.
struct ThumbGridRange
{
    int first = -1;
    int last = -1;

    bool isEmpty() const { return first < 0 || last < first; }
    int size() const { return isEmpty() ? 0 : last - first + 1; }
    bool contains(int index) const { return !isEmpty() && index >= first && index <= last; }
    bool operator==(const ThumbGridRange &) const = default;
};

// How many columns fit into viewportWidth: as many as fit, at least one.
int thumbGridColumns(int viewportWidth, int cellWidth, int gapX);

// Rows needed for count entries (0 for none).
int thumbGridRows(int count, int columns);

// Size of the whole grid, gaps included (just the leading gaps when empty).
QSize thumbGridContentSize(int count, const ThumbGridMetrics &m);

// The rectangle of cell index (whether or not such an entry exists).
QRect thumbGridCellRect(int index, const ThumbGridMetrics &m, QPoint scroll = QPoint());

// The cell with half of the surrounding gaps: the slots of all cells tile
// the content, so a cell's drawing may spill into its gaps (frames,
// shadows) and still be repainted with the cell.
QRect thumbGridSlotRect(int index, const ThumbGridMetrics &m, QPoint scroll = QPoint());

// The entry whose cell contains point, or -1 on a gap, beyond the last
// entry, or outside the content.
int thumbGridIndexAt(QPoint point, int count, const ThumbGridMetrics &m, QPoint scroll = QPoint());

// The first and last entries whose cells intersect area. Cells between them
// may still lie outside area when it is narrower than a row; callers that
// draw test each cell.
ThumbGridRange thumbGridVisibleRange(const QRect &area, int count, const ThumbGridMetrics &m,
                                     QPoint scroll = QPoint());

// Rows that fit wholly into a viewport of this height, at least one: the
// distance of Page Up and Page Down.
int thumbGridPageRows(int viewportHeight, const ThumbGridMetrics &m);

// Scroll positions, clamped to 0 .. content - viewport:
// - the one that puts cell index in the middle of the viewport;
// - the smallest move from scroll that shows the whole cell (the cell's
//   top left when it is larger than the viewport).
QPoint thumbGridScrollToCentre(int index, int count, const ThumbGridMetrics &m, QSize viewport);
QPoint thumbGridScrollToShow(int index, int count, const ThumbGridMetrics &m, QSize viewport,
                             QPoint scroll);

// Where a picture is drawn inside box: shrunk to fit keeping its
// proportions, never enlarged, centred. Empty for an empty picture or box.
QRect thumbGridFitPicture(QSize picture, const QRect &box);

// Keyboard movement of the current entry.
enum class ThumbGridStep
{
    Left,
    Right,
    Up,
    Down,
    PageUp,
    PageDown,
    Home,
    End,
};

// The entry a step leads to from current (-1: none yet, every step then
// starts at the first entry, End at the last). Steps stop at the edges;
// Down from a row above a shorter last row lands on the last entry. -1 for
// an empty grid.
int thumbGridMove(int current, ThumbGridStep step, int count, int columns, int pageRows);
