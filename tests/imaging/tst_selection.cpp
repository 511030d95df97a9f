/*
 * Checks the Selection type and magicWandMask by rendering masks and counting their pixels.
 * maskFor turns rect, ellipse, polygon and mask selections into 8-bit alpha masks for a given
 * picture size. boundsIn, inverted, isEmpty and maskOutline are then checked against counts taken
 * from those masks. The magic wand tests build pictures with known colours, including a 3000 x
 * 3000 maze, and count what the fill reaches from a seed.
 */
#include "selection.h"

#include <QTest>

namespace {

// Counts mask bytes of 128 or more, the same threshold that selected uses, so both helpers agree
// on what counts as chosen.
int countSelected(const QImage &mask)
{
    int n = 0;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            n += mask.constScanLine(y)[x] >= 128;
    return n;
}

bool selected(const QImage &mask, int x, int y)
{
    return mask.constScanLine(y)[x] >= 128;
}

} // namespace

class TestSelection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void masks_data();
    void masks();
    void invertTwiceIsIdentity();
    void degenerateShapesAreNoSelection();
    void boundsClippedToImage();
    void magicWand_data();
    void magicWand();
    void magicWandFillsHugeMaze();
    void maskOutlineFollowsPixelEdges();
    void maskOutlineCoversEveryBoundaryEdge();
};

void TestSelection::masks_data()
{
    QTest::addColumn<Selection>("selection");
    QTest::addColumn<int>("count");
    QTest::addColumn<QPoint>("inside");
    QTest::addColumn<QPoint>("outside");

    const QSize size(40, 30);
    Q_UNUSED(size);
    // A default Selection covers all 40 x 30 = 1200 pixels; an outside x of -1 tells masks to skip
    // the outside check.
    QTest::newRow("none selects all") << Selection() << 1200 << QPoint(0, 0) << QPoint(-1, -1);
    // Ten by four gives 40 pixels; (14, 8) is the last pixel inside, and column 15 lies just past
    // the right edge.
    QTest::newRow("rect") << Selection::rect(QRect(5, 5, 10, 4)) << 40 << QPoint(14, 8)
                          << QPoint(15, 8);
    // Clipped to the picture, this rectangle keeps only 10 x 10 = 100 pixels, from (30, 20) to
    // (39, 29).
    QTest::newRow("rect sticking out is cut")
        << Selection::rect(QRect(30, 20, 50, 50)) << 100 << QPoint(39, 29) << QPoint(29, 29);
    // Inverting a 100-pixel square leaves 1200 - 100 = 1100 pixels, and column 10 is the first one
    // selected.
    QTest::newRow("inverted rect")
        << Selection::rect(QRect(0, 0, 10, 10)).inverted() << 1100 << QPoint(10, 0) << QPoint(9, 9);
    // A count of -1 skips the exact count, since the pixels on a curved or slanted edge depend on
    // rasterising.
    QTest::newRow("ellipse") << Selection::ellipse(QRect(0, 0, 20, 20)) << -1 << QPoint(10, 10)
                             << QPoint(0, 0);
    QTest::newRow("polygon triangle")
        << Selection::polygon(QPolygon({QPoint(0, 0), QPoint(20, 0), QPoint(0, 20)})) << -1
        << QPoint(2, 2) << QPoint(18, 18);
}

void TestSelection::masks()
{
    QFETCH(Selection, selection);
    QFETCH(int, count);
    QFETCH(QPoint, inside);
    QFETCH(QPoint, outside);

    const QImage m = selection.maskFor(QSize(40, 30));
    QCOMPARE(m.format(), QImage::Format_Alpha8);
    QCOMPARE(m.size(), QSize(40, 30));
    if (count >= 0)
        QCOMPARE(countSelected(m), count);
    QVERIFY(selected(m, inside.x(), inside.y()));
    if (outside.x() >= 0)
        QVERIFY(!selected(m, outside.x(), outside.y()));
    // Every selected pixel lies within the bounds.
    const QRect b = selection.boundsIn(QSize(40, 30));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            if (selected(m, x, y))
                QVERIFY(b.contains(x, y));
}

void TestSelection::invertTwiceIsIdentity()
{
    const QSize size(30, 20);
    const QList<Selection> all = {
        Selection::rect(QRect(2, 3, 5, 6)), Selection::ellipse(QRect(1, 1, 15, 9)),
        Selection::polygon(QPolygon({QPoint(1, 1), QPoint(25, 4), QPoint(10, 18)}))};
    for (const Selection &s : all) {
        const QImage m = s.maskFor(size);
        const QImage inv = s.inverted().maskFor(size);
        // A selection and its inverse must split the 30 x 20 picture, so their counts sum to 600
        // with no pixel in both or in neither.
        QCOMPARE(countSelected(m) + countSelected(inv), size.width() * size.height());
        QCOMPARE(s.inverted().inverted(), s);
        // A mask selection inverts into a mask again.
        const Selection asMask = Selection::mask(m);
        QCOMPARE(asMask.inverted().maskFor(size), inv);
    }
    QVERIFY(Selection().inverted().isEmpty());
}

void TestSelection::degenerateShapesAreNoSelection()
{
    QVERIFY(Selection::rect(QRect(3, 3, 0, 5)).isEmpty());
    QVERIFY(Selection::ellipse(QRect()).isEmpty());
    QVERIFY(Selection::polygon(QPolygon({QPoint(1, 1), QPoint(5, 5)})).isEmpty());
    QVERIFY(Selection::polygon(QPolygon({QPoint(1, 1), QPoint(5, 1), QPoint(9, 1)})).isEmpty());
    QImage empty(10, 10, QImage::Format_Alpha8);
    empty.fill(0);
    QVERIFY(Selection::mask(empty).isEmpty());
    QVERIFY(Selection::mask(QImage()).isEmpty());
}

void TestSelection::boundsClippedToImage()
{
    const Selection s = Selection::ellipse(QRect(-10, -10, 30, 30));
    // The ellipse spans -10 to 19 on each axis, so once clipped to 15 x 15 its bounds fill the
    // whole picture.
    QCOMPARE(s.boundsIn(QSize(15, 15)), QRect(0, 0, 15, 15));
    QVERIFY(Selection::rect(QRect(100, 100, 5, 5)).boundsIn(QSize(50, 50)).isEmpty());
    QCOMPARE(countSelected(Selection::rect(QRect(100, 100, 5, 5)).maskFor(QSize(50, 50))), 0);
}

void TestSelection::magicWand_data()
{
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<int>("expected");

    // Left half grey 100, a ramp 105..115 in the next columns, a wall of 0 between.
    QTest::newRow("exact colour only") << 0 << 10 * 20;
    // The ramp starts at red 105 in column 10 and steps by 5, so tolerance 10 adds columns 10 and
    // 11, 20 rows each. Column 12, at 115, stops the fill, and the grey columns 20 to 24 can be
    // reached only through the ramp.
    QTest::newRow("tolerance takes the near ramp") << 10 << 10 * 20 + 2 * 20;
    // At tolerance 255 even the black wall joins, so all 40 x 20 = 800 pixels are taken.
    QTest::newRow("tolerance 255 takes the connected rest") << 255 << 40 * 20;
}

void TestSelection::magicWand()
{
    QFETCH(int, tolerance);
    QFETCH(int, expected);

    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(qRgb(100, 100, 100));
    for (int y = 0; y < 20; ++y) {
        for (int x = 10; x < 20; ++x)
            img.setPixel(x, y, qRgb(100 + (x - 9) * 5, 100, 100)); // 105, 110, 115, ...
        img.setPixel(25, y, qRgb(0, 0, 0));                        // a wall
    }
    const QImage m = magicWandMask(img, QPoint(3, 3), tolerance);
    QCOMPARE(m.size(), img.size());
    QCOMPARE(countSelected(m), expected);
    // Pixels of the seed colour beyond the wall are not connected.
    if (tolerance < 100)
        QVERIFY(!selected(m, 30, 5));
    QVERIFY(magicWandMask(img, QPoint(40, 0), 10).isNull());
}

void TestSelection::magicWandFillsHugeMaze()
{
    // A serpentine corridor through a 3000 x 3000 picture: a recursive fill
    // would run out of stack here.
    const int n = 3000;
    QImage img(n, n, QImage::Format_RGB32);
    img.fill(qRgb(255, 255, 255));
    for (int y = 1; y < n; y += 2) {
        // Odd rows are walls: rows 1, 5, 9 and so on leave the last column open, and rows 3, 7 and
        // so on leave the first. The only path therefore zigzags through every even row.
        const bool gapRight = (y / 2) % 2 == 0;
        for (int x = 0; x < n; ++x)
            if (gapRight ? x < n - 1 : x > 0)
                img.setPixel(x, y, qRgb(0, 0, 0));
    }
    const QImage m = magicWandMask(img, QPoint(0, 0), 0);
    // Row 2999 is a wall with its gap in column 0, so either bottom corner being selected shows
    // that the fill reached the end.
    QVERIFY(selected(m, n - 1, n - 1) || selected(m, 0, n - 1));
    QVERIFY(!selected(m, 5, 1));
}

void TestSelection::maskOutlineFollowsPixelEdges()
{
    QImage mask(6, 6, QImage::Format_Alpha8);
    mask.fill(0);
    for (int y = 1; y < 3; ++y)
        for (int x = 2; x < 5; ++x)
            mask.scanLine(y)[x] = 255;
    // Outline lines run along pixel corners, so a block covering columns 2 to 4 and rows 1 to 2
    // has its right edge at x = 5 and its bottom edge at y = 3.
    const QList<QLine> lines = Selection::mask(mask).maskOutline();
    // One 3 x 2 block: two horizontal edges of 3, two vertical edges of 2.
    QCOMPARE(lines.size(), 4);
    QVERIFY(lines.contains(QLine(2, 1, 5, 1)));
    QVERIFY(lines.contains(QLine(2, 3, 5, 3)));
    QVERIFY(lines.contains(QLine(2, 1, 2, 3)));
    QVERIFY(lines.contains(QLine(5, 1, 5, 3)));
}

void TestSelection::maskOutlineCoversEveryBoundaryEdge()
{
    // Random blobs touching the borders: the outline's total length is the
    // number of unit edges between a selected and an unselected pixel (the
    // outside of the picture counting as unselected), with no overlaps.
    QImage mask(53, 41, QImage::Format_Alpha8);
    quint32 seed = 12345;
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x) {
            // A fixed linear congruential seed gives the same mask on every run, with roughly a
            // third of the pixels set.
            seed = seed * 1103515245u + 12345u;
            mask.scanLine(y)[x] = ((seed >> 16) % 3 == 0) ? 255 : 0;
        }
    const auto in = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < mask.width() && y < mask.height() &&
               mask.constScanLine(y)[x] >= 128;
    };
    int expected = 0;
    // The loops run one past the width and the height so that edges on the far border are counted;
    // in treats pixels outside the picture as unselected.
    for (int y = 0; y <= mask.height(); ++y)
        for (int x = 0; x <= mask.width(); ++x) {
            expected += x < mask.width() && in(x, y - 1) != in(x, y);
            expected += y < mask.height() && in(x - 1, y) != in(x, y);
        }
    int length = 0;
    for (const QLine &l : Selection::mask(mask).maskOutline()) {
        QVERIFY(l.dx() == 0 || l.dy() == 0);
        // Each line is axis-aligned, so its length is its dx or its dy. The sum equals the edge
        // count only if every boundary edge is covered exactly once.
        length += std::abs(l.dx()) + std::abs(l.dy());
    }
    QCOMPARE(length, expected);
}

QTEST_GUILESS_MAIN(TestSelection)
#include "tst_selection.moc"
