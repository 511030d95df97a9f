#include "thumbgridlayout.h"

#include "viewgeometry.h"

#include <algorithm>

namespace {

int strideX(const ThumbGridMetrics &m)
{
    return std::max(1, m.cell.width() + m.gapX);
}

int strideY(const ThumbGridMetrics &m)
{
    return std::max(1, m.cell.height() + m.gapY);
}

int columnsOf(const ThumbGridMetrics &m)
{
    return std::max(1, m.columns);
}

// Floor division that also rounds negative numerators down.
int floorDiv(int a, int b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

} // namespace

int ThumbGridColumns(int viewportWidth, int cellWidth, int gapX)
{
    const int stride = std::max(1, cellWidth + gapX);
    return std::max(1, (viewportWidth - gapX) / stride);
}

int ThumbGridRows(int count, int columns)
{
    if (count <= 0)
        return 0;
    const int c = std::max(1, columns);
    return (count + c - 1) / c;
}

QSize ThumbGridContentSize(int count, const ThumbGridMetrics &m)
{
    const int cols = columnsOf(m);
    const int rows = ThumbGridRows(count, cols);
    return QSize(m.gapX + cols * strideX(m), m.gapY + rows * strideY(m));
}

QRect ThumbGridCellRect(int index, const ThumbGridMetrics &m, QPoint scroll)
{
    if (index < 0)
        return QRect();
    const int cols = columnsOf(m);
    const int column = index % cols;
    const int row = index / cols;
    return QRect(m.gapX + column * strideX(m) - scroll.x(), m.gapY + row * strideY(m) - scroll.y(),
                 m.cell.width(), m.cell.height());
}

QRect ThumbGridSlotRect(int index, const ThumbGridMetrics &m, QPoint scroll)
{
    const QRect cell = ThumbGridCellRect(index, m, scroll);
    if (cell.isNull())
        return cell;
    // Left and top take the smaller half of an odd gap, so neighbouring slots
    // meet without overlapping.
    return cell.adjusted(-(m.gapX / 2), -(m.gapY / 2), m.gapX - m.gapX / 2, m.gapY - m.gapY / 2);
}

int ThumbGridIndexAt(QPoint point, int count, const ThumbGridMetrics &m, QPoint scroll)
{
    if (count <= 0)
        return -1;
    const int x = point.x() + scroll.x() - m.gapX;
    const int y = point.y() + scroll.y() - m.gapY;
    if (x < 0 || y < 0)
        return -1;
    const int column = x / strideX(m);
    const int row = y / strideY(m);
    if (column >= columnsOf(m))
        return -1;
    if (x - column * strideX(m) >= m.cell.width() || y - row * strideY(m) >= m.cell.height())
        return -1; // on a gap
    const qint64 index = qint64(row) * columnsOf(m) + column;
    return index < count ? int(index) : -1;
}

ThumbGridRange ThumbGridVisibleRange(const QRect &area, int count, const ThumbGridMetrics &m,
                                     QPoint scroll)
{
    if (count <= 0 || area.isEmpty() || m.cell.isEmpty())
        return {};
    const int cols = columnsOf(m);
    const int rows = ThumbGridRows(count, cols);
    // Content coordinates of the area, relative to the first cell's corner.
    const int left = area.left() + scroll.x() - m.gapX;
    const int right = area.right() + scroll.x() - m.gapX;
    const int top = area.top() + scroll.y() - m.gapY;
    const int bottom = area.bottom() + scroll.y() - m.gapY;

    // A cell k spans k*stride .. k*stride + size - 1; it meets [a, b] when
    // k >= (a - size + 1) / stride (rounded up) and k <= b / stride.
    auto firstMeeting = [](int a, int size, int stride) {
        return -floorDiv(-(a - size + 1), stride);
    };
    const int firstCol = std::max(0, firstMeeting(left, m.cell.width(), strideX(m)));
    const int lastCol = std::min(cols - 1, floorDiv(right, strideX(m)));
    const int firstRow = std::max(0, firstMeeting(top, m.cell.height(), strideY(m)));
    const int lastRow = std::min(rows - 1, floorDiv(bottom, strideY(m)));
    if (firstCol > lastCol || firstRow > lastRow)
        return {};
    const qint64 first = qint64(firstRow) * cols + firstCol;
    const qint64 last = std::min<qint64>(qint64(lastRow) * cols + lastCol, count - 1);
    if (first > last)
        return {}; // only the empty end of the last row is in the area
    return {int(first), int(last)};
}

int ThumbGridPageRows(int viewportHeight, const ThumbGridMetrics &m)
{
    return std::max(1, (viewportHeight - m.gapY) / strideY(m));
}

QPoint ThumbGridScrollToCentre(int index, int count, const ThumbGridMetrics &m, QSize viewport)
{
    const QRect cell = ThumbGridCellRect(index, m);
    if (cell.isNull())
        return QPoint();
    const QPoint want(cell.center().x() - viewport.width() / 2,
                      cell.center().y() - viewport.height() / 2);
    return ClampScroll(want, ThumbGridContentSize(count, m), viewport);
}

QPoint ThumbGridScrollToShow(int index, int count, const ThumbGridMetrics &m, QSize viewport,
                             QPoint scroll)
{
    const QRect cell = ThumbGridCellRect(index, m);
    if (cell.isNull())
        return ClampScroll(scroll, ThumbGridContentSize(count, m), viewport);
    auto axis = [](int pos, int start, int size, int view) {
        if (size >= view || start < pos)
            return start;
        if (start + size > pos + view)
            return start + size - view;
        return pos;
    };
    const QPoint want(axis(scroll.x(), cell.x(), cell.width(), viewport.width()),
                      axis(scroll.y(), cell.y(), cell.height(), viewport.height()));
    return ClampScroll(want, ThumbGridContentSize(count, m), viewport);
}

QRect ThumbGridFitPicture(QSize picture, const QRect &box)
{
    if (picture.isEmpty() || box.isEmpty())
        return QRect();
    const QSize size = FitSize(picture, box.size(), false);
    return QRect(box.x() + (box.width() - size.width()) / 2,
                 box.y() + (box.height() - size.height()) / 2, size.width(), size.height());
}

int ThumbGridMove(int current, ThumbGridStep step, int count, int columns, int pageRows)
{
    if (count <= 0)
        return -1;
    if (current < 0 || current >= count)
        return step == ThumbGridStep::End ? count - 1 : 0;
    const int cols = std::max(1, columns);
    const int page = std::max(1, pageRows) * cols;
    const int lastRow = (count - 1) / cols;
    switch (step) {
    case ThumbGridStep::Left:
        return std::max(0, current - 1);
    case ThumbGridStep::Right:
        return std::min(count - 1, current + 1);
    case ThumbGridStep::Up:
        return current >= cols ? current - cols : current;
    case ThumbGridStep::Down:
        if (current / cols >= lastRow)
            return current;
        return std::min(count - 1, current + cols);
    case ThumbGridStep::PageUp:
        // Keep the column when a whole page fits above, else the top row.
        return current >= page ? current - page : current % cols;
    case ThumbGridStep::PageDown: {
        if (current / cols >= lastRow)
            return current;
        return std::min(count - 1, current + page);
    }
    case ThumbGridStep::Home:
        return 0;
    case ThumbGridStep::End:
        return count - 1;
    }
    return current;
}
