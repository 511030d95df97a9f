/*
 * Tests a thumbnail grid on two levels: the free layout functions (column count, cell rectangles,
 * hit testing, visible ranges, picture fitting, keyboard steps, scroll targets) are checked as
 * plain arithmetic, and the ThumbnailGrid widget built on them is checked by scripted mouse, key,
 * drag, tool-tip and paint events. Each widget test gets a fresh 410 x 300 grid of 80 x 100 cells
 * with 12 pixel gaps from init(), filled through fill(), and cleanup() deletes it. The metrics()
 * helper builds the same geometry for the layout rows, so both halves share one pitch: 92 pixels
 * per column and 112 per row. Paint tests install a cell hook that records or changes what each
 * cell draws, and then read pixels from an offscreen render.
 */
#include "thumbgrid.h"
#include "thumbgridlayout.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

// Lets ThumbGridStep travel in QTest data rows; without it addColumn and QFETCH cannot hold the
// enum.
Q_DECLARE_METATYPE(ThumbGridStep)

namespace {

// A single-colour image for pixel probes; RGB32 makes pixel() return opaque values that compare
// equal to qRgb().
QImage solid(int w, int h, QRgb c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// Defaults match the widget set up in init(), so a cell starts at 12 + 92 * column horizontally
// and 12 + 112 * row vertically.
ThumbGridMetrics metrics(int columns, QSize cell = QSize(80, 100), int gapX = 12, int gapY = 12)
{
    ThumbGridMetrics m;
    m.cell = cell;
    m.gapX = gapX;
    m.gapY = gapY;
    m.columns = columns;
    return m;
}

// Modifiers of a scripted click or key: 0 none, 1 Ctrl, 2 Shift, 3 both.
Qt::KeyboardModifiers mods(int code)
{
    Qt::KeyboardModifiers m;
    if (code & 1)
        m |= Qt::ControlModifier;
    if (code & 2)
        m |= Qt::ShiftModifier;
    return m;
}

} // namespace

// QTest calls each private slot as one test; init() and cleanup() run around every slot, so no
// test sees another's entries, selection, scroll or hook.
class TestThumbGrid : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    // Layout arithmetic.
    void columns_data();
    void columns();
    void cellRect_data();
    void cellRect();
    void indexAt_data();
    void indexAt();
    void visibleRange_data();
    void visibleRange();
    void fitPicture_data();
    void fitPicture();
    void move_data();
    void move();
    void scrollTargets();
    void hugeValuesKeepTheGridUsable_data();
    void hugeValuesKeepTheGridUsable();

    // The widget.
    void hitTestsFollowScrollAndResize();
    void mouseSelection_data();
    void mouseSelection();
    void dragOfSelectionAndClickSignals();
    void keyboard_data();
    void keyboard();
    void batchEmitsOnce();
    void entriesShiftTheSelection();
    void typeAheadCyclesAndWraps();
    void scrollToCentre();
    void keyedEntryStaysInViewWhenColumnsChange();
    void keysShowTheGapsAroundTheEntry();
    void hookShrinksPictureWhichIsNeverEnlarged();
    void hookPlaceholderIsDrawnInTheSamePass();
    void setPictureRepaintsOnlyItsCell();
    void tenThousandEntriesPaintOnlyVisibleCells();
    void dropsAreForwardedOnlyWhenAccepted();
    void toolTipsComeFromTheProvider();
    void pictureLimitDropsTheFarthest();

private:
    // Inserts n entries of kind 'C'; names past the end of the list fall back to "entry i".
    void fill(int n, const QStringList &names = {});
    QPoint centreOf(int index) const { return m_grid->cellRect(index).center(); }
    QWidget *vp() const { return m_grid->viewport(); }

    // Owned here: created in init() and deleted in cleanup().
    ThumbnailGrid *m_grid = nullptr;
};

void TestThumbGrid::init()
{
    m_grid = new ThumbnailGrid;
    m_grid->setCellSize(QSize(80, 100));
    m_grid->setGaps(12, 12);
    // 4 columns with or without a vertical scroll bar: (410 - 12 - bar) / 92.
    m_grid->resize(410, 300);
    // Waiting for exposure gives the viewport its real size before any hit test or scroll check.
    m_grid->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_grid));
}

void TestThumbGrid::cleanup()
{
    delete m_grid;
    m_grid = nullptr;
}

void TestThumbGrid::fill(int n, const QStringList &names)
{
    // Inserts run with updates suspended, so the grid repaints once on resuming rather than once
    // per entry (setPictureRepaintsOnlyItsCell checks this behaviour).
    m_grid->setUpdatesSuspended(true);
    for (int i = 0; i < n; ++i) {
        const QString name = i < names.size() ? names.at(i) : QStringLiteral("entry %1").arg(i);
        m_grid->insertEntry(i, QChar('C'), QStringLiteral("/p/%1|").arg(name), name);
    }
    m_grid->setUpdatesSuspended(false);
}

// --- layout ------------------------------------------------------------------

void TestThumbGrid::columns_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("cell");
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("expected");

    // Three columns need 12 + 3 * (80 + 12) = 288 pixels: a leading gap plus three cell-and-gap
    // pitches; one pixel less leaves only two.
    QTest::newRow("exactly three") << 12 + 3 * 92 << 80 << 12 << 3;
    QTest::newRow("one pixel short of three") << 12 + 3 * 92 - 1 << 80 << 12 << 2;
    // Widths below one pitch, zero included, still give one column, so later divisions by the
    // column count stay defined.
    QTest::newRow("narrower than a cell keeps one") << 50 << 80 << 12 << 1;
    QTest::newRow("zero width keeps one") << 0 << 80 << 12 << 1;
    // With no gap the pitch is the cell alone: 400 / 100 = 4.
    QTest::newRow("no gaps") << 400 << 100 << 0 << 4;
}

void TestThumbGrid::columns()
{
    QFETCH(int, width);
    QFETCH(int, cell);
    QFETCH(int, gap);
    QFETCH(int, expected);
    QCOMPARE(thumbGridColumns(width, cell, gap), expected);
}

void TestThumbGrid::cellRect_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QPoint>("scroll");
    QTest::addColumn<QRect>("expected");

    // Rectangles are in viewport coordinates: the content position minus the scroll offset.
    QTest::newRow("first") << 0 << 4 << QPoint() << QRect(12, 12, 80, 100);
    QTest::newRow("second column") << 1 << 4 << QPoint() << QRect(104, 12, 80, 100);
    QTest::newRow("wraps to second row") << 4 << 4 << QPoint() << QRect(12, 124, 80, 100);
    // Index 5 is row 1, column 1: x = 12 + 92 = 104, y = 12 + 112 - 130 = -6, so a scrolled cell
    // may start above the viewport.
    QTest::newRow("scrolled") << 5 << 4 << QPoint(0, 130) << QRect(104, -6, 80, 100);
    // One column, index 3: x = 12 - 10 = 2 from the horizontal scroll, y = 12 + 3 * 112 = 348.
    QTest::newRow("one column") << 3 << 1 << QPoint(10, 0) << QRect(2, 348, 80, 100);
    // A negative index yields a null rectangle, not a cell in front of the first.
    QTest::newRow("negative index") << -1 << 4 << QPoint() << QRect();
}

void TestThumbGrid::cellRect()
{
    QFETCH(int, index);
    QFETCH(int, columns);
    QFETCH(QPoint, scroll);
    QFETCH(QRect, expected);
    QCOMPARE(thumbGridCellRect(index, metrics(columns), scroll), expected);
}

void TestThumbGrid::indexAt_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<int>("count");
    QTest::addColumn<QPoint>("scroll");
    QTest::addColumn<int>("expected");

    // 4 columns of 80 x 100 cells with 12 pixel gaps.
    QTest::newRow("first cell corner") << QPoint(12, 12) << 10 << QPoint() << 0;
    // The first cell covers x 12..91 and y 12..111 inclusive, so its far corner still hits it.
    QTest::newRow("first cell far corner") << QPoint(91, 111) << 10 << QPoint() << 0;
    QTest::newRow("leading gap") << QPoint(11, 50) << 10 << QPoint() << -1;
    // x 92 is the first pixel of the gap after column 0, and y 112 below row 0; gaps hit nothing.
    QTest::newRow("gap between columns") << QPoint(92, 50) << 10 << QPoint() << -1;
    QTest::newRow("gap between rows") << QPoint(50, 112) << 10 << QPoint() << -1;
    // (110 - 12) / 92 gives column 1 with 6 to spare, (130 - 12) / 112 gives row 1: index 4 + 1 =
    // 5.
    QTest::newRow("second row") << QPoint(110, 130) << 10 << QPoint() << 5;
    // x 390 falls into a fifth column that does not exist with four, so it is rejected even though
    // rows continue.
    QTest::newRow("right of the last column") << QPoint(390, 50) << 10 << QPoint() << -1;
    // (300, 250) lies inside cell row 2, column 3, which would be index 11, but only 10 entries
    // exist.
    QTest::newRow("beyond the last entry") << QPoint(300, 250) << 10 << QPoint() << -1;
    // The scroll is added before hit testing: y 0 + 130 lies in row 1, column 0, which is index 4.
    QTest::newRow("scrolled") << QPoint(20, 0) << 10 << QPoint(0, 130) << 4;
    QTest::newRow("above the content") << QPoint(20, -5) << 10 << QPoint() << -1;
    QTest::newRow("empty grid") << QPoint(20, 20) << 0 << QPoint() << -1;
}

void TestThumbGrid::indexAt()
{
    QFETCH(QPoint, point);
    QFETCH(int, count);
    QFETCH(QPoint, scroll);
    QFETCH(int, expected);
    QCOMPARE(thumbGridIndexAt(point, count, metrics(4), scroll), expected);
}

void TestThumbGrid::visibleRange_data()
{
    QTest::addColumn<QRect>("area");
    QTest::addColumn<int>("count");
    QTest::addColumn<QPoint>("scroll");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");

    // Rows span y 12..111, 124..223 and 236..335; a 300 pixel area touches all three, so entries 0
    // to 11.
    QTest::newRow("top rows") << QRect(0, 0, 400, 300) << 100 << QPoint() << 0 << 11;
    // Row 1 ends at y 223, the area's last pixel, and row 2 starts at 236, so only rows 0 and 1
    // count.
    QTest::newRow("row ends exactly at the edge")
        << QRect(0, 0, 400, 224) << 100 << QPoint() << 0 << 7;
    // y 112..123 is wholly gap, so the range is empty, reported as -1 for both ends.
    QTest::newRow("only the gap below a row")
        << QRect(0, 112, 400, 12) << 100 << QPoint() << -1 << -1;
    // Scrolled by 1000 the area covers content y 1000..1299: row 8 (908..1007) to row 11
    // (1244..1343), entries 32 to 47.
    QTest::newRow("scrolled into the middle")
        << QRect(0, 0, 400, 300) << 100 << QPoint(0, 1000) << 32 << 47;
    QTest::newRow("short last row") << QRect(0, 0, 400, 300) << 6 << QPoint() << 0 << 5;
    // x 200..299 meets columns 2 and 3 of row 1, entries 6 and 7, which do not exist among six.
    QTest::newRow("empty end of the last row")
        << QRect(200, 130, 100, 50) << 6 << QPoint() << -1 << -1;
    // The range gives only first and last: the strip meets column 1 in rows 0 to 2, entries 1, 5
    // and 9.
    QTest::newRow("a strip of one column") << QRect(100, 0, 10, 300) << 100 << QPoint() << 1 << 9;
    QTest::newRow("empty grid") << QRect(0, 0, 400, 300) << 0 << QPoint() << -1 << -1;
}

void TestThumbGrid::visibleRange()
{
    QFETCH(QRect, area);
    QFETCH(int, count);
    QFETCH(QPoint, scroll);
    QFETCH(int, first);
    QFETCH(int, last);
    const ThumbGridRange range = thumbGridVisibleRange(area, count, metrics(4), scroll);
    QCOMPARE(range.first, first);
    QCOMPARE(range.last, last);
}

void TestThumbGrid::fitPicture_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QRect>("box");
    QTest::addColumn<QRect>("expected");

    // Never enlarged: a 10 x 10 picture keeps its size, centred at 20 + (60 - 10) / 2 = 45 and 20
    // + (40 - 10) / 2 = 35.
    QTest::newRow("small is centred, not enlarged")
        << QSize(10, 10) << QRect(20, 20, 60, 40) << QRect(45, 35, 10, 10);
    // 200 x 100 into 60 x 60 scales by 0.3 to 60 x 30, centred vertically at 15.
    QTest::newRow("wide shrinks by width")
        << QSize(200, 100) << QRect(0, 0, 60, 60) << QRect(0, 15, 60, 30);
    // 100 x 400 into 80 x 80 scales by 0.2 to 20 x 80, centred horizontally at 10 + 30 = 40.
    QTest::newRow("tall shrinks by height")
        << QSize(100, 400) << QRect(10, 10, 80, 80) << QRect(40, 10, 20, 80);
    QTest::newRow("exact fit") << QSize(60, 40) << QRect(5, 5, 60, 40) << QRect(5, 5, 60, 40);
    // A null picture or a box of zero height gives a null rectangle, so nothing is drawn.
    QTest::newRow("null picture") << QSize() << QRect(0, 0, 60, 40) << QRect();
    QTest::newRow("box shrunk away") << QSize(10, 10) << QRect(0, 0, 60, 0) << QRect();
}

void TestThumbGrid::fitPicture()
{
    QFETCH(QSize, picture);
    QFETCH(QRect, box);
    QFETCH(QRect, expected);
    QCOMPARE(thumbGridFitPicture(picture, box), expected);
}

void TestThumbGrid::move_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<ThumbGridStep>("step");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expected");

    // 4 columns, pages of 2 rows; 10 entries: rows 0-3, 4-7, 8-9.
    QTest::newRow("right") << 5 << ThumbGridStep::Right << 10 << 6;
    // Left and Right run through reading order and stop at the ends without wrapping around.
    QTest::newRow("right stops at the end") << 9 << ThumbGridStep::Right << 10 << 9;
    QTest::newRow("left wraps to the previous row") << 4 << ThumbGridStep::Left << 10 << 3;
    QTest::newRow("left stops at the start") << 0 << ThumbGridStep::Left << 10 << 0;
    QTest::newRow("up") << 5 << ThumbGridStep::Up << 10 << 1;
    QTest::newRow("up in the top row stays") << 2 << ThumbGridStep::Up << 10 << 2;
    QTest::newRow("down") << 1 << ThumbGridStep::Down << 10 << 5;
    // Down from 6 would land on 10, past the end; the last entry, 9, is taken instead of staying
    // put.
    QTest::newRow("down onto a shorter last row") << 6 << ThumbGridStep::Down << 10 << 9;
    QTest::newRow("down in the last row stays") << 9 << ThumbGridStep::Down << 10 << 9;
    // A page is 2 rows of 4, so 8 entries: 1 + 8 = 9; from 5 in 10 entries 13 clamps to 9.
    QTest::newRow("page down") << 1 << ThumbGridStep::PageDown << 20 << 9;
    QTest::newRow("page down clamps") << 5 << ThumbGridStep::PageDown << 10 << 9;
    QTest::newRow("page up") << 13 << ThumbGridStep::PageUp << 20 << 5;
    // 6 - 8 would be -2; the step stops in the top row at the same column, entry 2, not at entry
    // 0.
    QTest::newRow("page up near the top keeps the column") << 6 << ThumbGridStep::PageUp << 20 << 2;
    QTest::newRow("home") << 7 << ThumbGridStep::Home << 10 << 0;
    QTest::newRow("end") << 2 << ThumbGridStep::End << 10 << 9;
    // With no current entry every step starts from the first, except End, which still goes to the
    // last.
    QTest::newRow("no current starts at the first") << -1 << ThumbGridStep::Down << 10 << 0;
    QTest::newRow("no current, end") << -1 << ThumbGridStep::End << 10 << 9;
    QTest::newRow("empty grid") << -1 << ThumbGridStep::Right << 0 << -1;
}

void TestThumbGrid::move()
{
    QFETCH(int, current);
    QFETCH(ThumbGridStep, step);
    QFETCH(int, count);
    QFETCH(int, expected);
    // Four columns and a page of two rows for every row above.
    QCOMPARE(thumbGridMove(current, step, count, 4, 2), expected);
}

void TestThumbGrid::scrollTargets()
{
    // 100 entries in 4 columns: content 12 + 25 * 112 = 2812 high.
    const ThumbGridMetrics m = metrics(4);
    // Viewport size without scroll bars; targets are content offsets, clamped to 0 and content
    // height minus view height.
    const QSize view(400, 300);
    // Row 10 starts at 1132; its centre (1181) goes to the middle (150).
    QCOMPARE(thumbGridScrollToCentre(41, 100, m, view), QPoint(0, 1031));
    // Near the ends the position is clamped.
    QCOMPARE(thumbGridScrollToCentre(1, 100, m, view), QPoint(0, 0));
    // Entry 99 in row 24 would need more than the content allows, so the target is the largest
    // offset, 2812 - 300 = 2512.
    QCOMPARE(thumbGridScrollToCentre(99, 100, m, view), QPoint(0, 2812 - 300));
    // Showing: below the view the cell's bottom meets the view's bottom,
    // above it the top meets the top, inside nothing moves.
    QCOMPARE(thumbGridScrollToShow(41, 100, m, view, QPoint()), QPoint(0, 1132 + 100 - 300));
    QCOMPARE(thumbGridScrollToShow(1, 100, m, view, QPoint(0, 500)), QPoint(0, 12));
    // At 1100 the view covers 1100..1399 and the cell 1132..1231 lies inside, so the offset is
    // kept.
    QCOMPARE(thumbGridScrollToShow(41, 100, m, view, QPoint(0, 1100)), QPoint(0, 1100));
}

void TestThumbGrid::hugeValuesKeepTheGridUsable_data()
{
    QTest::addColumn<QSize>("cell");
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("count");
    // Each row pushes one size or count towards the int limit; the checks below need only sane,
    // ordered results, not exact pixels.
    QTest::newRow("gaps of a million") << QSize(80, 100) << 1000000 << 1000;
    QTest::newRow("gaps of int max") << QSize(80, 100) << INT_MAX << 1000;
    QTest::newRow("two billion entries") << QSize(150, 170) << 100 << INT_MAX;
    QTest::newRow("cells of int max") << QSize(INT_MAX, INT_MAX) << 12 << 1000;
}

void TestThumbGrid::hugeValuesKeepTheGridUsable()
{
    QFETCH(QSize, cell);
    QFETCH(int, gap);
    QFETCH(int, count);
    const QSize view(800, 600);
    ThumbGridMetrics m = metrics(1, cell, gap, gap);
    // The columns come from the real width so each row tests the layout the widget would use.
    m.columns = thumbGridColumns(view.width(), cell.width(), gap);
    QVERIFY(m.columns >= 1);
    // Rows must be at least count / columns, so an overflow that wrapped to a small or negative
    // number fails here.
    QVERIFY(thumbGridRows(count, m.columns) >= count / m.columns);

    // The content holds the first and the last cell, and the first is seen
    // at the top left.
    const QSize content = thumbGridContentSize(count, m);
    QVERIFY(content.width() > 0 && content.height() > 0);
    const QRect first = thumbGridCellRect(0, m);
    const QRect last = thumbGridCellRect(count - 1, m);
    QVERIFY(first.left() >= 0 && first.top() >= 0);
    QVERIFY(last.top() >= first.top());
    // The last cell must lie inside the content height, so the content size is not cut short of
    // it.
    QVERIFY(last.bottom() < content.height());
    QVERIFY(!thumbGridSlotRect(count - 1, m).isEmpty());
    const ThumbGridRange seen = thumbGridVisibleRange(QRect(QPoint(), view), count, m);
    QCOMPARE(seen.first, 0);
    QCOMPARE(thumbGridIndexAt(first.topLeft(), count, m), 0);
    // A page must be at least one row, or PageDown could never move.
    QVERIFY(thumbGridPageRows(view.height(), m) >= 1);

    // Scrolling to the end shows the end of the content.
    const QPoint end = thumbGridScrollToShow(count - 1, count, m, view, QPoint());
    // The offset for the last entry must stay within the scroll range the content size allows.
    QVERIFY(end.y() >= 0 && end.y() <= content.height() - view.height());
    const ThumbGridRange atEnd = thumbGridVisibleRange(QRect(QPoint(), view), count, m, end);
    QVERIFY(!atEnd.isEmpty());
    QVERIFY(atEnd.first >= seen.first);
    // A page of INT_MAX rows from the first entry must land on the last, without the step
    // overflowing.
    QCOMPARE(thumbGridMove(0, ThumbGridStep::PageDown, count, m.columns, INT_MAX), count - 1);
}

// --- widget ------------------------------------------------------------------

void TestThumbGrid::hitTestsFollowScrollAndResize()
{
    fill(100);
    // 410 wide with or without a scroll bar gives four columns, as init() works out.
    QCOMPARE(m_grid->columns(), 4);
    QCOMPARE(m_grid->indexAt(QPoint(20, 20)), 0);
    QCOMPARE(m_grid->indexAt(QPoint(5, 5)), -1);
    QCOMPARE(m_grid->visibleRange(), (ThumbGridRange{0, 11}));
    QVERIFY(m_grid->isEntryFullyVisible(4));
    // Row 2 spans y 236..335 in a 300 pixel viewport: visible but cut.
    QVERIFY(m_grid->isEntryVisible(8));       // row 2 is cut by the bottom edge
    QVERIFY(!m_grid->isEntryFullyVisible(8)); // ... so not fully visible
    QVERIFY(!m_grid->isEntryVisible(12));
    // One past the last entry is never visible.
    QVERIFY(!m_grid->isEntryVisible(100));

    m_grid->setScrollPosition(QPoint(0, 124));
    // Scrolled by exactly one row pitch, row 1 sits at y 12 - 12 = 0, so (20, 0) hits entry 4.
    QCOMPARE(m_grid->indexAt(QPoint(20, 0)), 4);
    QCOMPARE(m_grid->visibleRange().first, 4);

    m_grid->resize(600, 300);
    // The new column count follows the resize event, hence the retrying compare; (600 - 12) / 92
    // allows six even with a scroll bar.
    QTRY_COMPARE(m_grid->columns(), 6);
    QCOMPARE(m_grid->indexAt(m_grid->cellRect(5).center()), 5);
    // With six columns entry 6 opens the second row at the leading gap.
    QCOMPARE(m_grid->cellRect(6).left(), 12); // the next row
}

void TestThumbGrid::mouseSelection_data()
{
    // Clicks and modifiers pair up by position; modifier codes are those of mods().
    QTest::addColumn<QList<int>>("clicks"); // entry, -1 empty space
    QTest::addColumn<QList<int>>("modifiers");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("click selects alone") << QList<int>{2, 5} << QList<int>{0, 0} << QList<int>{5};
    // selectedIndexes() keeps the order entries were added, not index order.
    QTest::newRow("ctrl adds in click order")
        << QList<int>{5, 2, 7} << QList<int>{0, 1, 1} << QList<int>{5, 2, 7};
    QTest::newRow("ctrl toggles off")
        << QList<int>{5, 2, 5} << QList<int>{0, 1, 1} << QList<int>{2};
    QTest::newRow("shift selects forward")
        << QList<int>{2, 5} << QList<int>{0, 2} << QList<int>{2, 3, 4, 5};
    // A Shift range is listed from the anchor towards the clicked entry, so backwards it runs 5,
    // 4, 3, 2.
    QTest::newRow("shift selects backward")
        << QList<int>{5, 2} << QList<int>{0, 2} << QList<int>{5, 4, 3, 2};
    // The anchor stays at 2 while the Shift end moves from 5 to 3, and the range shrinks to 2..3.
    QTest::newRow("shift again moves the end, not the anchor")
        << QList<int>{2, 5, 3} << QList<int>{0, 2, 2} << QList<int>{2, 3};
    // The Ctrl click on 6 becomes the anchor, and a plain Shift click replaces the selection with
    // 6..8.
    QTest::newRow("ctrl click sets the anchor")
        << QList<int>{1, 6, 8} << QList<int>{0, 1, 2} << QList<int>{6, 7, 8};
    // Ctrl with Shift keeps what was selected and adds the anchor range to it.
    QTest::newRow("ctrl shift adds the range")
        << QList<int>{1, 6, 8} << QList<int>{0, 1, 3} << QList<int>{1, 6, 7, 8};
    QTest::newRow("empty space clears") << QList<int>{3, -1} << QList<int>{0, 0} << QList<int>{};
    QTest::newRow("ctrl on empty space keeps")
        << QList<int>{3, -1} << QList<int>{0, 1} << QList<int>{3};
    // A plain click on an already selected entry still replaces the selection with that entry
    // alone.
    QTest::newRow("plain click inside a selection selects alone")
        << QList<int>{1, 3, 3} << QList<int>{0, 1, 0} << QList<int>{3};
}

void TestThumbGrid::mouseSelection()
{
    QFETCH(QList<int>, clicks);
    QFETCH(QList<int>, modifiers);
    QFETCH(QList<int>, expected);
    fill(20);
    QSignalSpy selects(m_grid, &ThumbnailGrid::imageSelect);
    for (int i = 0; i < clicks.size(); ++i) {
        // (5, 5) lies in the leading gaps, so it always hits empty space.
        const QPoint at = clicks[i] >= 0 ? centreOf(clicks[i]) : QPoint(5, 5);
        QTest::mouseClick(vp(), Qt::LeftButton, mods(modifiers[i]), at);
    }
    QCOMPARE(m_grid->selectedIndexes(), expected);
    // isSelected() must agree with selectedIndexes() for every entry, not just the expected ones.
    for (int i = 0; i < m_grid->count(); ++i)
        QCOMPARE(m_grid->isSelected(i), expected.contains(i));
    // Every click on an entry reports that entry.
    QCOMPARE(selects.size(), int(clicks.size() - clicks.count(-1)));
    if (clicks.last() >= 0)
        QCOMPARE(selects.last().at(0).toInt(), clicks.last());
}

void TestThumbGrid::dragOfSelectionAndClickSignals()
{
    fill(20);
    m_grid->setSelection({1, 2, 3});
    QSignalSpy drags(m_grid, &ThumbnailGrid::dragRequested);
    QSignalSpy presses(m_grid, &ThumbnailGrid::mousePressed);
    QSignalSpy releases(m_grid, &ThumbnailGrid::mouseReleased);
    // Sends a move with the left button held; QTest helpers would not set the held buttons a drag
    // check reads.
    auto moveTo = [this](QPoint p) {
        QMouseEvent move(QEvent::MouseMove, p, vp()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(vp(), &move);
    };

    // Pressing on a selected entry keeps the selection for a drag; 4
    // pixels are not yet a drag, 5 are, once.
    const QPoint start = centreOf(2);
    QTest::mousePress(vp(), Qt::LeftButton, {}, start);
    QCOMPARE(presses.size(), 1);
    QCOMPARE(presses.last().at(0).toInt(), 2);
    QCOMPARE(m_grid->selectedIndexes(), (QList<int>{1, 2, 3}));
    moveTo(start + QPoint(4, -4));
    QCOMPARE(drags.size(), 0);
    moveTo(start + QPoint(0, 5));
    // A second move past the threshold must not emit a second drag request; only one arrives per
    // press.
    moveTo(start + QPoint(0, 20));
    QCOMPARE(drags.size(), 1);
    // The drag carries the pressed entry, while the three-entry selection stays intact for it.
    QCOMPARE(drags.last().at(0).toInt(), 2);
    QTest::mouseRelease(vp(), Qt::LeftButton, {}, start + QPoint(0, 20));
    QCOMPARE(releases.size(), 1);
    QCOMPARE(m_grid->selectedIndexes(), (QList<int>{1, 2, 3}));

    // A press on empty space clears the selection and starts no drag.
    QTest::mousePress(vp(), Qt::LeftButton, {}, QPoint(5, 5));
    moveTo(QPoint(50, 50));
    QTest::mouseRelease(vp(), Qt::LeftButton, {}, QPoint(50, 50));
    QCOMPARE(drags.size(), 1);
    QVERIFY(m_grid->selectedIndexes().isEmpty());

    // The right button leaves the selection to the owner.
    m_grid->setSelection({4});
    QSignalSpy menus(m_grid, &ThumbnailGrid::contextMenuRequested);
    QTest::mousePress(vp(), Qt::RightButton, {}, centreOf(6));
    QCOMPARE(presses.last().at(0).toInt(), 6);
    QCOMPARE(presses.last().at(1).value<Qt::MouseButton>(), Qt::RightButton);
    // QTest has no context-menu helper, so the event goes to the viewport by hand between press
    // and release.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, centreOf(6), vp()->mapToGlobal(centreOf(6)));
    QCoreApplication::sendEvent(vp(), &menu);
    QTest::mouseRelease(vp(), Qt::RightButton, {}, centreOf(6));
    QCOMPARE(menus.size(), 1);
    // The menu request carries the viewport position of the click, and the selection is left at
    // {4}.
    QCOMPARE(menus.last().at(0).toPoint(), centreOf(6));
    QCOMPARE(m_grid->selectedIndexes(), QList<int>{4});

    // Double-click reports its entry; on empty space nothing.
    QSignalSpy doubles(m_grid, &ThumbnailGrid::entryDoubleClicked);
    QTest::mouseDClick(vp(), Qt::LeftButton, {}, centreOf(7));
    QCOMPARE(doubles.size(), 1);
    QCOMPARE(doubles.last().at(0).toInt(), 7);
    // A double click on a gap emits nothing, so the count stays at one.
    QTest::mouseDClick(vp(), Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(doubles.size(), 1);
}

void TestThumbGrid::keyboard_data()
{
    QTest::addColumn<int>("start"); // selected entry, -1 none
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QList<int>>("expected");

    // 10 entries in 4 columns: rows 0-3, 4-7, 8-9.
    QTest::newRow("right") << 5 << QList<int>{Qt::Key_Right} << 0 << QList<int>{6};
    QTest::newRow("down onto the short row") << 6 << QList<int>{Qt::Key_Down} << 0 << QList<int>{9};
    QTest::newRow("up") << 5 << QList<int>{Qt::Key_Up} << 0 << QList<int>{1};
    QTest::newRow("end then home")
        << 5 << QList<int>{Qt::Key_End, Qt::Key_Home} << 0 << QList<int>{0};
    // The widget's page here reaches past the end from entry 1 and clamps to the last entry.
    QTest::newRow("page down") << 1 << QList<int>{Qt::Key_PageDown} << 0 << QList<int>{9};
    // Shift extends from the selected entry as anchor, in the order the range grows.
    QTest::newRow("shift extends from the anchor")
        << 5 << QList<int>{Qt::Key_Right, Qt::Key_Right} << 2 << QList<int>{5, 6, 7};
    QTest::newRow("shift up selects backward")
        << 5 << QList<int>{Qt::Key_Up} << 2 << QList<int>{5, 4, 3, 2, 1};
    QTest::newRow("nothing selected starts at the first")
        << -1 << QList<int>{Qt::Key_Right} << 0 << QList<int>{0};
}

void TestThumbGrid::keyboard()
{
    QFETCH(int, start);
    QFETCH(QList<int>, keys);
    QFETCH(int, modifiers);
    QFETCH(QList<int>, expected);
    fill(10);
    if (start >= 0)
        m_grid->setSelection({start});
    QSignalSpy selects(m_grid, &ThumbnailGrid::imageSelect);
    // Keys go to the grid widget, not its viewport, so the grid itself handles them.
    for (int key : keys)
        QTest::keyClick(m_grid, Qt::Key(key), mods(modifiers));
    QCOMPARE(m_grid->selectedIndexes(), expected);
    QVERIFY(!selects.isEmpty());
    // The last imageSelect reports the entry now current.
    QCOMPARE(selects.last().at(0).toInt(), m_grid->currentIndex());

    // Keys the grid does not use reach the parent.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(m_grid, &enter);
    QVERIFY(!enter.isAccepted());
    QKeyEvent ctrlA(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, QStringLiteral("\x01"));
    QCoreApplication::sendEvent(m_grid, &ctrlA);
    QVERIFY(!ctrlA.isAccepted());
    QCOMPARE(m_grid->selectedIndexes(), expected);
}

void TestThumbGrid::batchEmitsOnce()
{
    fill(20);
    QSignalSpy changes(m_grid, &ThumbnailGrid::selectionChanged);
    m_grid->beginSelectionUpdate();
    // Nesting is counted: only the outermost end emits.
    m_grid->beginSelectionUpdate(); // nested
    m_grid->setSelection({1, 2});
    m_grid->select(7);
    m_grid->clearSelection();
    m_grid->setSelection({3, 4});
    m_grid->endSelectionUpdate();
    QCOMPARE(changes.size(), 0);
    m_grid->endSelectionUpdate();
    // Four changes inside the batch end in one signal, and it reflects the final state only.
    QCOMPARE(changes.size(), 1);
    QCOMPARE(m_grid->selectedIndexes(), (QList<int>{3, 4}));

    // A batch that changes nothing says nothing; neither does setting the
    // same selection again.
    m_grid->beginSelectionUpdate();
    // Comparing before and after means a batch ending where it began emits nothing.
    m_grid->setSelection({3, 4});
    m_grid->endSelectionUpdate();
    m_grid->setSelection({3, 4});
    QCOMPARE(changes.size(), 1);
    // One end too many leaves the counter unchanged and emits nothing.
    m_grid->endSelectionUpdate(); // unbalanced: harmless
    QCOMPARE(changes.size(), 1);
}

void TestThumbGrid::entriesShiftTheSelection()
{
    fill(10);
    m_grid->setSelection({7, 2, 5});
    QSignalSpy changes(m_grid, &ThumbnailGrid::selectionChanged);

    // Inserting at 3 moves selected 5 and 7 up by one, 2 stays, and the selection order is kept.
    m_grid->insertEntry(3, QChar('F'), QStringLiteral("/p/new|"), QStringLiteral("new"));
    QCOMPARE(m_grid->count(), 11);
    QCOMPARE(m_grid->selectedIndexes(), (QList<int>{8, 2, 6}));
    QCOMPARE(m_grid->name(3), QStringLiteral("new"));
    QCOMPARE(changes.size(), 1);

    // Removing a run drops its selected entries and moves the rest up.
    m_grid->removeEntries(5, 7);
    QCOMPARE(m_grid->count(), 8);
    QCOMPARE(m_grid->selectedIndexes(), (QList<int>{5, 2}));
    QCOMPARE(changes.size(), 2);
    // The old index 8 ("entry 7" before the insert moved it) now sits at 5.
    QCOMPARE(m_grid->name(5), QStringLiteral("entry 7"));

    // Appending behind the selection changes nothing of it.
    m_grid->insertEntry(m_grid->count(), QChar('C'), QString(), QStringLiteral("last"));
    QCOMPARE(changes.size(), 2);

    // Out-of-range requests are ignored.
    m_grid->removeEntries(20, 30);
    m_grid->setName(99, QStringLiteral("x"));
    QCOMPARE(m_grid->name(99), QString());
    QCOMPARE(m_grid->tag(-1), 0);
    QCOMPARE(m_grid->count(), 9);

    m_grid->setEntry(2, QChar('E'), QStringLiteral("/p/e|"), QStringLiteral("e"), 3);
    QCOMPARE(m_grid->kind(2), QChar('E'));
    QCOMPARE(m_grid->tag(2), 3);
    // Replacing an entry's data keeps its index and so its selection.
    QVERIFY(m_grid->isSelected(2)); // overwriting keeps the selection

    m_grid->clear();
    QCOMPARE(m_grid->count(), 0);
    QVERIFY(m_grid->selectedIndexes().isEmpty());
    // clear() empties the selection with one more signal.
    QCOMPARE(changes.size(), 3);
}

void TestThumbGrid::typeAheadCyclesAndWraps()
{
    // Names with 'k' or 'K': kiwi at 1, Kale at 3, kumquat at 5; matching ignores case.
    fill(6, {"apple", "kiwi", "banana", "Kale", "cherry", "kumquat"});
    QSignalSpy selects(m_grid, &ThumbnailGrid::imageSelect);
    m_grid->setSelection({2});

    // The search starts after the selected entry, so from 2 the first match is 3.
    QTest::keyClick(m_grid, Qt::Key_K, Qt::NoModifier); // after "banana": "Kale"
    QCOMPARE(m_grid->selectedIndexes(), QList<int>{3});
    QTest::keyClick(m_grid, Qt::Key_K, Qt::NoModifier);
    QCOMPARE(m_grid->selectedIndexes(), QList<int>{5});
    // From 5 no later name matches, so the search wraps to the top and finds 1.
    QTest::keyClick(m_grid, Qt::Key_K, Qt::NoModifier); // wraps to the top
    QCOMPARE(m_grid->selectedIndexes(), QList<int>{1});
    QCOMPARE(selects.size(), 3);
    QCOMPARE(selects.last().at(0).toInt(), 1);

    // Upper case types the same; a letter nobody starts with changes nothing.
    QTest::keyClick(m_grid, Qt::Key_K, Qt::ShiftModifier);
    QCOMPARE(m_grid->selectedIndexes(), QList<int>{3});
    // typeAhead() returns false when nothing matches and leaves the selection alone.
    QVERIFY(!m_grid->typeAhead(QChar('z')));
    QCOMPARE(m_grid->selectedIndexes(), QList<int>{3});

    // With nothing selected the search starts at the first entry; the only
    // match stays selected when typed again.
    m_grid->clearSelection();
    QVERIFY(m_grid->typeAhead(QChar('C')));
    QCOMPARE(m_grid->selectedIndexes(), QList<int>{4});
    // cherry is the only 'c' name; searching from it wraps around to itself, so the selection
    // stays.
    QVERIFY(m_grid->typeAhead(QChar('c')));
    QCOMPARE(m_grid->selectedIndexes(), QList<int>{4});
}

void TestThumbGrid::scrollToCentre()
{
    QStringList names;
    for (int i = 0; i < 1000; ++i)
        names << (i == 600 ? QStringLiteral("Kestrel") : QStringLiteral("x%1").arg(i));
    fill(1000, names);

    // A fully visible entry does not move the view.
    m_grid->scrollToCentre(1);
    QCOMPARE(m_grid->scrollPosition(), QPoint());

    // Entry 401 is in row 100, far below the first screen, so the view must move.
    m_grid->scrollToCentre(401);
    const QRect cell = m_grid->cellRect(401);
    QVERIFY(m_grid->isEntryFullyVisible(401));
    // The cell's centre lands within a pixel of the viewport's middle, allowing for integer
    // halving.
    QVERIFY(qAbs(cell.center().y() - m_grid->viewport()->height() / 2) <= 1);

    // Type-ahead brings a match from far below into the middle.
    m_grid->setSelection({0});
    m_grid->setScrollPosition(QPoint());
    // Kestrel at 600 is the only name starting with 'k', so the search jumps there from 0 and
    // centres it.
    QVERIFY(m_grid->typeAhead(QChar('k')));
    QCOMPARE(m_grid->selectedIndexes(), QList<int>{600});
    QVERIFY(qAbs(m_grid->cellRect(600).center().y() - m_grid->viewport()->height() / 2) <= 1);

    // ensureVisible moves only as far as needed.
    m_grid->setScrollPosition(QPoint());
    m_grid->ensureVisible(9);
    QVERIFY(m_grid->isEntryFullyVisible(9));
    // ensureVisible() scrolls just far enough that row 2 ends on the viewport's last pixel.
    QCOMPARE(m_grid->cellRect(9).bottom(), m_grid->viewport()->height() - 1);
}

void TestThumbGrid::keyedEntryStaysInViewWhenColumnsChange()
{
    fill(200);
    m_grid->setFocus();
    // A pane beside the grid grows as the picture is shown, or shrinks:
    // fewer or more columns move the entry; it stays wholly in view.
    struct Step
    {
        Qt::Key key;
        int presses;
        // (width - 12 - scroll bar) / 92, floored, at least 1.
        int width; // 500: 5 columns, 410: 4, 320: 3, 230: 2
    };
    for (const Step &step : {Step{Qt::Key_PageDown, 3, 230}, Step{Qt::Key_Up, 1, 500},
                             Step{Qt::Key_End, 1, 320}, Step{Qt::Key_PageUp, 2, 410}}) {
        for (int i = 0; i < step.presses; ++i)
            QTest::keyClick(m_grid, step.key);
        // The entry moved to by the keys is the one that must stay wholly in view.
        const int at = m_grid->currentIndex();
        QVERIFY(m_grid->isEntryFullyVisible(at));
        const int columns = m_grid->columns();
        m_grid->resize(step.width, 300);
        // Each width is chosen to change the column count, so the entry moves to a new row every
        // step.
        QVERIFY(m_grid->columns() != columns);
        QVERIFY2(m_grid->isEntryFullyVisible(at), qPrintable(QString::number(step.width)));
    }
    // Scrolled away by hand, the entry is left where it is.
    m_grid->setScrollPosition(QPoint());
    const int at = m_grid->currentIndex();
    // With the view at the top after End and PageUp, the current entry is out of sight.
    QVERIFY(!m_grid->isEntryVisible(at));
    m_grid->resize(410, 300);
    // The entry was scrolled away by hand, so the resize must not bring it back.
    QCOMPARE(m_grid->scrollPosition(), QPoint());
}

void TestThumbGrid::keysShowTheGapsAroundTheEntry()
{
    fill(200);
    m_grid->setFocus();
    // A frame drawn around the selected cell reaches into the gaps: the
    // keyboard brings those into view with the cell.
    const int half = m_grid->verticalGap() / 2;
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(m_grid, Qt::Key_Down);
        const QRect cell = m_grid->cellRect(m_grid->currentIndex());
        // After each Down the cell's bottom plus half a gap lies inside the viewport.
        QVERIFY2(cell.bottom() + half < m_grid->viewport()->height(),
                 qPrintable(QString::number(i)));
    }
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(m_grid, Qt::Key_Up);
        QVERIFY(m_grid->cellRect(m_grid->currentIndex()).top() - half >= 0);
    }
    QTest::keyClick(m_grid, Qt::Key_End);
    // End scrolls to the very bottom of the scroll range, gap included.
    QCOMPARE(m_grid->scrollPosition().y(), m_grid->verticalScrollBar()->maximum());
    QTest::keyClick(m_grid, Qt::Key_Home);
    // Home goes to offset 0, which shows the leading gap above row 0.
    QCOMPARE(m_grid->scrollPosition(), QPoint()); // up to the top edge
}

void TestThumbGrid::hookShrinksPictureWhichIsNeverEnlarged()
{
    fill(3);
    m_grid->setBackgroundColor(Qt::white);
    m_grid->setSelectionFillColor(QColor(0, 255, 0));
    m_grid->setPicture(0, solid(10, 10, qRgb(255, 0, 0)));
    m_grid->setPicture(1, solid(200, 100, qRgb(0, 0, 255)));
    m_grid->setSelection({2});
    // The hook may rewrite pictureRect; here it sets a 60 x 40 area 10 pixels into every cell.
    m_grid->setCellHook([](QPainter &, int, const QRect &cell, QRect &pictureRect) {
        pictureRect = QRect(cell.left() + 10, cell.top() + 10, 60, 40);
    });

    QImage shot(m_grid->size(), QImage::Format_RGB32);
    // render() paints into the image offscreen, so pixels can be read without the screen.
    m_grid->render(&shot);
    const QRect c0 = m_grid->cellRect(0); // (12, 12)
    const QRect c1 = m_grid->cellRect(1); // (104, 12)

    // 10 x 10 in a 60 x 40 rectangle: centred at its own size.
    const QRect red(c0.left() + 35, c0.top() + 25, 10, 10);
    QCOMPARE(shot.pixel(red.topLeft()), qRgb(255, 0, 0));
    QCOMPARE(shot.pixel(red.bottomRight()), qRgb(255, 0, 0));
    // One pixel outside each corner is background, so the picture was not scaled up.
    QCOMPARE(shot.pixel(red.topLeft() - QPoint(1, 0)), qRgb(255, 255, 255));
    QCOMPARE(shot.pixel(red.bottomRight() + QPoint(1, 1)), qRgb(255, 255, 255));

    // 200 x 100 shrinks to 60 x 30, centred in height.
    const QRect blue(c1.left() + 10, c1.top() + 15, 60, 30);
    QCOMPARE(shot.pixel(blue.topLeft() + QPoint(1, 1)), qRgb(0, 0, 255));
    QCOMPARE(shot.pixel(blue.bottomRight() - QPoint(1, 1)), qRgb(0, 0, 255));
    // Probes stay one or two pixels off the edges so rounding of the scaled rectangle cannot flip
    // them.
    QCOMPARE(shot.pixel(blue.topLeft() - QPoint(0, 2)), qRgb(255, 255, 255));
    QCOMPARE(shot.pixel(blue.bottomLeft() + QPoint(1, 2)), qRgb(255, 255, 255));
    // The cell's corner lies outside the shrunk rectangle and keeps the white background.
    QCOMPARE(shot.pixel(c1.bottomRight()), qRgb(255, 255, 255)); // below the shrunk rect

    // The optional selection fill covers the selected cell only.
    QCOMPARE(shot.pixel(m_grid->cellRect(2).topLeft()), qRgb(0, 255, 0));
    QCOMPARE(shot.pixel(c0.topLeft()), qRgb(255, 255, 255));
    QCOMPARE(shot.pixel(QPoint(5, 5)), qRgb(255, 255, 255)); // gap: background
}

void TestThumbGrid::hookPlaceholderIsDrawnInTheSamePass()
{
    fill(2);
    int calls = 0;
    // The tag marks entries already given a picture, so each is set only once; the painter and
    // rectangles go unused.
    m_grid->setCellHook([&](QPainter &, int index, const QRect &, QRect &) {
        ++calls;
        if (m_grid->tag(index) == 0) {
            m_grid->setTag(index, 1);
            m_grid->setPicture(index, solid(8, 8, qRgb(0, 0, 0)));
        }
    });
    QImage shot(m_grid->size(), QImage::Format_RGB32);
    m_grid->render(&shot);
    // Setting a picture from inside the hook must not cause a second pass: two cells, two calls.
    QCOMPARE(calls, 2);
    QCOMPARE(m_grid->tag(0), 1);
    // The picture set in the hook shows up in the same render at the cell's centre.
    QCOMPARE(shot.pixel(m_grid->cellRect(0).center()), qRgb(0, 0, 0));
    QCOMPARE(shot.pixel(m_grid->cellRect(1).center()), qRgb(0, 0, 0));
}

void TestThumbGrid::setPictureRepaintsOnlyItsCell()
{
    fill(12);
    QList<int> painted;
    m_grid->setCellHook(
        [&](QPainter &, int index, const QRect &, QRect &) { painted.append(index); });
    // Waits for the first full paint of all twelve cells, then drains events so nothing stale
    // remains.
    QTRY_VERIFY(painted.size() >= 12);
    QCoreApplication::processEvents();

    painted.clear();
    m_grid->setPicture(5, solid(20, 20, qRgb(9, 9, 9)));
    QTRY_VERIFY(!painted.isEmpty());
    QCoreApplication::processEvents();
    // Only cell 5 repaints after its picture changes, not its neighbours.
    QCOMPARE(painted, QList<int>{5});

    // While suspended nothing paints; resuming paints everything once.
    painted.clear();
    m_grid->setUpdatesSuspended(true);
    for (int i = 0; i < 12; ++i)
        m_grid->setPicture(i, solid(20, 20, qRgb(1, 2, 3)));
    // Pending events are processed so that any paint the suspension failed to block would be seen.
    QCoreApplication::processEvents();
    QVERIFY(painted.isEmpty());
    m_grid->setUpdatesSuspended(false);
    // Resuming repaints each of the twelve cells once.
    QTRY_COMPARE(painted.size(), 12);
}

void TestThumbGrid::tenThousandEntriesPaintOnlyVisibleCells()
{
    fill(10000);
    QCOMPARE(m_grid->count(), 10000);
    QList<int> painted;
    m_grid->setCellHook(
        [&](QPainter &, int index, const QRect &, QRect &) { painted.append(index); });

    QImage shot(m_grid->size(), QImage::Format_RGB32);
    m_grid->render(&shot);
    // Rows 0 and 1 whole, row 2 cut by the edge: 12 cells, in index order.
    QCOMPARE(painted, (QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));

    painted.clear();
    m_grid->scrollToCentre(5000);
    const ThumbGridRange range = m_grid->visibleRange();
    QVERIFY(range.contains(5000));
    m_grid->render(&shot);
    // Far down the list, paints still match the visible range exactly: same count, same ends,
    // ascending.
    QCOMPARE(painted.size(), range.size());
    QCOMPARE(painted.first(), range.first);
    QCOMPARE(painted.last(), range.last);
    QVERIFY(std::is_sorted(painted.begin(), painted.end()));

    // The end of the grid is reachable and its last entry can be hit.
    m_grid->ensureVisible(9999);
    QVERIFY(m_grid->isEntryFullyVisible(9999));
    // Hitting the centre of entry 9999 returns 9999, so the end of the grid is reachable and hit
    // testing works there.
    QCOMPARE(m_grid->indexAt(m_grid->cellRect(9999).center()), 9999);
}

void TestThumbGrid::dropsAreForwardedOnlyWhenAccepted()
{
    fill(3);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.jpg"))});
    int entered = 0;
    int dropped = 0;
    // An owner that takes the drag: it picks Move and accepts.
    connect(m_grid, &ThumbnailGrid::dragEntered, this, [&entered](QDragEnterEvent *e) {
        ++entered;
        e->setDropAction(Qt::MoveAction);
        e->accept();
    });
    connect(m_grid, &ThumbnailGrid::dropped, this, [&dropped](QDropEvent *) { ++dropped; });

    // Without setAcceptDrops(true) the owner hears nothing and the drag is
    // refused.
    QDragEnterEvent refused(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                            Qt::NoModifier);
    // Drag events go to the viewport; with drops off the grid neither forwards nor accepts them.
    QCoreApplication::sendEvent(vp(), &refused);
    QCOMPARE(entered, 0);
    QVERIFY(!refused.isAccepted());

    m_grid->setAcceptDrops(true);
    QDragEnterEvent taken(QPoint(20, 20), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton,
                          Qt::NoModifier);
    QCoreApplication::sendEvent(vp(), &taken);
    QCOMPARE(entered, 1);
    QVERIFY(taken.isAccepted());
    // The owner's choice of Move stands in the event after forwarding.
    QCOMPARE(taken.dropAction(), Qt::MoveAction);

    // A drop comes in ignored; this owner counts it without taking it.
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(vp(), &drop);
    QCOMPARE(dropped, 1);
    QVERIFY(!drop.isAccepted());
}

void TestThumbGrid::toolTipsComeFromTheProvider()
{
    fill(5);
    // Entry 4 gets an empty string, which tests the hiding path.
    m_grid->setToolTipProvider([this](int index) {
        return index == 4 ? QString() : m_grid->name(index) + QStringLiteral("\r\nType: JPEG");
    });
    auto ask = [this](QPoint at) {
        // Tool-tip requests are QHelpEvents sent to the viewport at a viewport position.
        QHelpEvent help(QEvent::ToolTip, at, vp()->mapToGlobal(at));
        QCoreApplication::sendEvent(vp(), &help);
    };
    ask(centreOf(2));
    // The tool tip appears asynchronously, so the check retries.
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("entry 2\r\nType: JPEG"));
    // Empty space and an entry without a text hide it.
    ask(QPoint(5, 5));
    QTRY_VERIFY(!QToolTip::isVisible());
    ask(centreOf(2));
    QTRY_VERIFY(QToolTip::isVisible());
    ask(centreOf(4));
    // An empty string from the provider hides the tip rather than showing an empty one.
    QTRY_VERIFY(!QToolTip::isVisible());
}

void TestThumbGrid::pictureLimitDropsTheFarthest()
{
    fill(200);
    QList<int> dropped;
    connect(m_grid, &ThumbnailGrid::picturesDropped, this,
            [&dropped](const QList<int> &indexes) { dropped += indexes; });
    const QImage thumb = solid(16, 16, qRgb(1, 2, 3));

    // Unlimited by default.
    for (int i = 0; i < 30; ++i)
        m_grid->setPicture(i, thumb);
    QCoreApplication::processEvents();
    // Thirty pictures with no limit set: all kept, none reported as dropped.
    QCOMPARE(m_grid->pictureCount(), 30);
    QVERIFY(dropped.isEmpty());

    // Over the limit the farthest from the visible entries 0..11 go first,
    // down to three quarters of the limit.
    m_grid->setPictureLimit(20);
    for (int i = 30; i < 200; ++i)
        m_grid->setPicture(i, thumb);
    QTRY_COMPARE(m_grid->pictureCount(), 15);
    QCOMPARE(dropped.size(), 185);
    // Dropped indexes arrive in ascending order across all reports.
    QVERIFY(std::is_sorted(dropped.begin(), dropped.end()));
    for (int i = 0; i < 15; ++i)
        QVERIFY(!m_grid->picture(i).isNull());
    QVERIFY(m_grid->picture(15).isNull());
    QVERIFY(m_grid->picture(199).isNull());

    // Removing and overwriting keep the count right.
    m_grid->removeEntries(0, 4);
    QCOMPARE(m_grid->pictureCount(), 10);
    // Overwriting entry 0 drops its picture: 10 to 9.
    m_grid->setEntry(0, QChar('C'), QString(), QStringLiteral("x"));
    QCOMPARE(m_grid->pictureCount(), 9);
    m_grid->clear();
    QCOMPARE(m_grid->pictureCount(), 0);
}

// QTEST_MAIN creates the application needed for widgets and runs every slot; the .moc include
// compiles the meta-object for the Q_OBJECT class defined in this .cpp.
QTEST_MAIN(TestThumbGrid)
#include "tst_thumbgrid.moc"
