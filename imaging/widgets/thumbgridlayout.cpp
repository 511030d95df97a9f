/*
 * Computes the grid's layout: entry indexes to cell rectangles, viewport points back to indexes,
 * exposed areas to index ranges, plus scroll targets and keyboard moves. Each function first turns
 * the metrics into a 64-bit Grid through gridOf, clamped to the maximum cell and gap, so products
 * of indexes and strides cannot overflow. Results are then clamped back into int coordinates. Cell
 * k along an axis starts at gap + k * stride, so a leading gap comes before the first column and
 * row. No function keeps state; callers pass the count and scroll position each time.
 */
#include "thumbgridlayout.h"

#include "viewgeometry.h"

#include <algorithm>
#include <climits>

namespace {

// The metrics as the layout uses them: within bounds, in 64 bits, so that no
// product or sum below can overflow.
struct Grid
{
    qint64 cellW;
    qint64 cellH;
    qint64 gapX;
    qint64 gapY;
    qint64 strideX;
    qint64 strideY;
    qint64 columns;
};

Grid gridOf(int cellWidth, int cellHeight, int gapX, int gapY, int columns)
{
    Grid g;
    g.cellW = std::clamp(cellWidth, 0, ThumbGridMaxCell);
    g.cellH = std::clamp(cellHeight, 0, ThumbGridMaxCell);
    g.gapX = std::clamp(gapX, 0, ThumbGridMaxGap);
    g.gapY = std::clamp(gapY, 0, ThumbGridMaxGap);
    // Strides are at least 1, so the divisions below are defined even for a zero cell and zero
    // gap. Columns are at least 1 for the same reason.
    g.strideX = std::max<qint64>(1, g.cellW + g.gapX);
    g.strideY = std::max<qint64>(1, g.cellH + g.gapY);
    g.columns = std::max(1, columns);
    return g;
}

Grid gridOf(const ThumbGridMetrics &m)
{
    return gridOf(m.cell.width(), m.cell.height(), m.gapX, m.gapY, m.columns);
}

// Floor division that also rounds negative numerators down.
qint64 floorDiv(qint64 a, qint64 b)
{
    // C++ division truncates toward zero. Here floorDiv(-1, 10) is -((1 + 9) / 10) = -1, not 0.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

qint64 rowsOf(qint64 count, qint64 columns)
{
    // Example: 10 entries in 4 columns gives 9 / 4 + 1 = 3 rows.
    return count <= 0 ? 0 : (count - 1) / columns + 1;
}

// Content coordinate of the cell at position k along an axis; cells past the
// content's end share its last place.
qint64 cellStart(qint64 k, qint64 gap, qint64 stride)
{
    // Capped one stride short of the maximum extent, so a cell of a huge index still lies inside
    // the content.
    return std::min(gap + k * stride, qint64(ThumbGridMaxExtent) - stride);
}

qint64 contentExtent(qint64 cells, qint64 gap, qint64 stride)
{
    return std::min(gap + cells * stride, qint64(ThumbGridMaxExtent));
}

// A viewport coordinate, kept where a rectangle built on it cannot overflow.
int toCoordinate(qint64 v)
{
    // The limit is one and a half times the maximum extent, in either direction.
    const qint64 limit = qint64(ThumbGridMaxExtent) + ThumbGridMaxExtent / 2;
    return int(std::clamp(v, -limit, limit));
}

} // namespace

int thumbGridColumns(int viewportWidth, int cellWidth, int gapX)
{
    const Grid g = gridOf(cellWidth, 0, gapX, 0, 1);
    // Counts each column as its cell plus its gap, after the leading gap. Example: viewport 500,
    // cell 100, gap 10 gives (500 - 10) / 110 = 4. A too-narrow viewport still gets 1.
    return int(std::clamp<qint64>((viewportWidth - g.gapX) / g.strideX, 1, INT_MAX));
}

int thumbGridRows(int count, int columns)
{
    return int(rowsOf(count, std::max(1, columns)));
}

QSize thumbGridContentSize(int count, const ThumbGridMetrics &m)
{
    const Grid g = gridOf(m);
    const qint64 rows = rowsOf(count, g.columns);
    // The width counts every column, not the entries, so a single entry still makes the content as
    // wide as a full row.
    return QSize(int(contentExtent(g.columns, g.gapX, g.strideX)),
                 int(contentExtent(rows, g.gapY, g.strideY)));
}

QRect thumbGridCellRect(int index, const ThumbGridMetrics &m, QPoint scroll)
{
    if (index < 0)
        return QRect();
    const Grid g = gridOf(m);
    // Example: index 9 with 4 columns is column 1, row 2, at x = gapX + strideX minus the scroll.
    const qint64 x = cellStart(index % g.columns, g.gapX, g.strideX) - scroll.x();
    const qint64 y = cellStart(index / g.columns, g.gapY, g.strideY) - scroll.y();
    return QRect(toCoordinate(x), toCoordinate(y), int(g.cellW), int(g.cellH));
}

QRect thumbGridSlotRect(int index, const ThumbGridMetrics &m, QPoint scroll)
{
    const QRect cell = thumbGridCellRect(index, m, scroll);
    if (cell.isNull())
        return cell;
    // Left and top take the smaller half of an odd gap, so neighbouring slots
    // meet without overlapping.
    const Grid g = gridOf(m);
    // Example: a gap of 5 adds 2 on the left and 3 on the right.
    const int gx = int(g.gapX), gy = int(g.gapY);
    return cell.adjusted(-(gx / 2), -(gy / 2), gx - gx / 2, gy - gy / 2);
}

int thumbGridIndexAt(QPoint point, int count, const ThumbGridMetrics &m, QPoint scroll)
{
    if (count <= 0)
        return -1;
    const Grid g = gridOf(m);
    // Shifting by the leading gap makes each cell start at a multiple of the stride. Example: cell
    // 100, gap 10, point x 115 becomes 105, column 0, remainder 105 ≥ 100, so it is on a gap.
    const qint64 x = qint64(point.x()) + scroll.x() - g.gapX;
    const qint64 y = qint64(point.y()) + scroll.y() - g.gapY;
    if (x < 0 || y < 0)
        return -1;
    const qint64 column = x / g.strideX;
    const qint64 row = y / g.strideY;
    if (column >= g.columns)
        return -1;
    if (x - column * g.strideX >= g.cellW || y - row * g.strideY >= g.cellH)
        return -1; // on a gap
    const qint64 index = row * g.columns + column;
    return index < count ? int(index) : -1;
}

ThumbGridRange thumbGridVisibleRange(const QRect &area, int count, const ThumbGridMetrics &m,
                                     QPoint scroll)
{
    const Grid g = gridOf(m);
    if (count <= 0 || area.isEmpty() || g.cellW == 0 || g.cellH == 0)
        return {};
    const qint64 rows = rowsOf(count, g.columns);
    // Content coordinates of the area, relative to the first cell's corner.
    const qint64 left = qint64(area.left()) + scroll.x() - g.gapX;
    const qint64 right = qint64(area.right()) + scroll.x() - g.gapX;
    const qint64 top = qint64(area.top()) + scroll.y() - g.gapY;
    const qint64 bottom = qint64(area.bottom()) + scroll.y() - g.gapY;

    // A cell k spans k*stride .. k*stride + size - 1; it meets [a, b] when
    // k >= (a - size + 1) / stride (rounded up) and k <= b / stride.
    auto firstMeeting = [](qint64 a, qint64 size, qint64 stride) {
        // Example: a = 250, cell 100, stride 110 gives ceil(151 / 110) = 2. Cell 1 ends at 209;
        // cell 2 spans 220..319 and meets 250.
        return -floorDiv(-(a - size + 1), stride);
    };
    const qint64 firstCol = std::max<qint64>(0, firstMeeting(left, g.cellW, g.strideX));
    const qint64 lastCol = std::min(g.columns - 1, floorDiv(right, g.strideX));
    const qint64 firstRow = std::max<qint64>(0, firstMeeting(top, g.cellH, g.strideY));
    const qint64 lastRow = std::min(rows - 1, floorDiv(bottom, g.strideY));
    if (firstCol > lastCol || firstRow > lastRow)
        return {};
    // The range is contiguous in index order, so a narrow area includes cells outside its columns.
    // Example: columns 1..2 of rows 0..1 with 4 columns give 1..6, including 3 and 4.
    const qint64 first = firstRow * g.columns + firstCol;
    const qint64 last = std::min<qint64>(lastRow * g.columns + lastCol, count - 1);
    if (first > last)
        return {}; // only the empty end of the last row is in the area
    return {int(first), int(last)};
}

int thumbGridPageRows(int viewportHeight, const ThumbGridMetrics &m)
{
    const Grid g = gridOf(m);
    // At least 1, so Page Up and Page Down always move by at least one row.
    return int(std::clamp<qint64>((viewportHeight - g.gapY) / g.strideY, 1, INT_MAX));
}

QPoint thumbGridScrollToCentre(int index, int count, const ThumbGridMetrics &m, QSize viewport)
{
    const QRect cell = thumbGridCellRect(index, m);
    if (cell.isNull())
        return QPoint();
    // The cell's centre is put at the viewport's centre, then clampScroll limits the result
    // against the content and viewport sizes.
    const QPoint want(cell.center().x() - viewport.width() / 2,
                      cell.center().y() - viewport.height() / 2);
    return clampScroll(want, thumbGridContentSize(count, m), viewport);
}

QPoint thumbGridScrollToShow(int index, int count, const ThumbGridMetrics &m, QSize viewport,
                             QPoint scroll)
{
    const QRect cell = thumbGridCellRect(index, m);
    if (cell.isNull())
        return clampScroll(scroll, thumbGridContentSize(count, m), viewport);
    // A cell larger than the view, or starting before it, aligns its start. One reaching past the
    // far edge aligns its end. Otherwise the scroll stays. Example: view 300 at 0, cell at 250 of
    // size 100 gives 50.
    auto axis = [](qint64 pos, qint64 start, qint64 size, qint64 view) {
        if (size >= view || start < pos)
            return start;
        if (start + size > pos + view)
            return start + size - view;
        return pos;
    };
    const QPoint want(toCoordinate(axis(scroll.x(), cell.x(), cell.width(), viewport.width())),
                      toCoordinate(axis(scroll.y(), cell.y(), cell.height(), viewport.height())));
    return clampScroll(want, thumbGridContentSize(count, m), viewport);
}

QRect thumbGridFitPicture(QSize picture, const QRect &box)
{
    if (picture.isEmpty() || box.isEmpty())
        return QRect();
    const QSize size = fitSize(picture, box.size(), false);
    // Integer halves of the leftover space put an odd extra pixel on the right or bottom.
    return QRect(box.x() + (box.width() - size.width()) / 2,
                 box.y() + (box.height() - size.height()) / 2, size.width(), size.height());
}

int thumbGridMove(int current, ThumbGridStep step, int count, int columns, int pageRows)
{
    if (count <= 0)
        return -1;
    // An out-of-range current goes to entry 0 whatever the step, except End, which goes to the
    // last entry.
    if (current < 0 || current >= count)
        return step == ThumbGridStep::End ? count - 1 : 0;
    // In 64 bits: a page of many rows of many columns exceeds an int.
    const qint64 cols = std::max(1, columns);
    const qint64 page = std::max(1, pageRows) * cols;
    const qint64 lastRow = (count - 1) / cols;
    switch (step) {
    case ThumbGridStep::Left:
        return std::max(0, current - 1);
    case ThumbGridStep::Right:
        return std::min(count - 1, current + 1);
    case ThumbGridStep::Up:
        // In the top row, Up stays put.
        return current >= cols ? int(current - cols) : current;
    case ThumbGridStep::Down:
        // Down in the last row stays put. From the row above, it may land on the last entry: with
        // 10 entries in 4 columns, Down from 7 gives min(9, 11) = 9.
        if (current / cols >= lastRow)
            return current;
        return int(std::min<qint64>(count - 1, current + cols));
    case ThumbGridStep::PageUp:
        // Keep the column when a whole page fits above, else the top row.
        return int(current >= page ? current - page : current % cols);
    case ThumbGridStep::PageDown: {
        if (current / cols >= lastRow)
            return current;
        // Past the end it lands on the last entry, which may be in another column.
        return int(std::min<qint64>(count - 1, current + page));
    }
    case ThumbGridStep::Home:
        return 0;
    case ThumbGridStep::End:
        return count - 1;
    }
    return current;
}
