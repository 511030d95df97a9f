/*
 * Checks the free functions that place a picture in a view: fitting a size or zoom into a box,
 * clamping scroll positions, keeping a point still while zooming, finding the visible part of the
 * picture, and scrolling with a magnifier drag. Zooms are percentages where 100 shows one picture
 * pixel per view pixel, as the fitZoom rows show. Most slots are data driven: the matching _data
 * slot builds named rows and QFETCH reads one row per run. Several slots chain the functions the
 * way a view does, from fitZoom through zoomedSize and imageOrigin to scrollForZoomAt and
 * magnifierScroll, so each one's result feeds the next.
 */
#include "viewgeometry.h"

#include <QTest>

class TestViewGeometry : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fitSize_data();
    void fitSize();
    void fitZoom_data();
    void fitZoom();
    void clampScroll_data();
    void clampScroll();
    void zoomAtKeepsPoint_data();
    void zoomAtKeepsPoint();
    void visibleRect_data();
    void visibleRect();
    void magnifierSweepsWholePicture_data();
    void magnifierSweepsWholePicture();
    void magnifierComesBackExactly();
    void zoomAtNearEdgeIsClamped();
};

void TestViewGeometry::fitSize_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<bool>("enlarge");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("small stays") << QSize(100, 80) << QSize(400, 300) << false << QSize(100, 80);
    // Enlarging takes the smaller of the two scale factors, 400/100 = 4 and 300/80 = 3.75, so 100
    // x 80 becomes 375 x 300.
    QTest::newRow("small enlarged") << QSize(100, 80) << QSize(400, 300) << true << QSize(375, 300);
    QTest::newRow("exact fit") << QSize(400, 300) << QSize(400, 300) << false << QSize(400, 300);
    QTest::newRow("wide shrinks by width")
        << QSize(6000, 4000) << QSize(600, 600) << false << QSize(600, 400);
    // Height limits here: 600/4000 = 0.15, and the width becomes 1000 * 0.15 = 150.
    QTest::newRow("tall shrinks by height")
        << QSize(1000, 4000) << QSize(800, 600) << false << QSize(150, 600);
    QTest::newRow("one side too big")
        << QSize(500, 100) << QSize(400, 300) << false << QSize(400, 80);
    // Scaling by 100/10000 = 0.01 would give a height of 0.01; the row expects the height to stay
    // at one pixel rather than vanish.
    QTest::newRow("thin line keeps 1 pixel")
        << QSize(10000, 1) << QSize(100, 100) << false << QSize(100, 1);
    // An empty box gives no scale to fit by, so the image size comes back unchanged; an empty
    // image stays empty.
    QTest::newRow("empty box keeps image") << QSize(50, 50) << QSize() << false << QSize(50, 50);
    QTest::newRow("empty image") << QSize() << QSize(100, 100) << false << QSize();
}

void TestViewGeometry::fitSize()
{
    QFETCH(QSize, image);
    QFETCH(QSize, box);
    QFETCH(bool, enlarge);
    QFETCH(QSize, expected);
    QCOMPARE(::fitSize(image, box, enlarge), expected);
}

void TestViewGeometry::fitZoom_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("box");
    QTest::addColumn<bool>("enlarge");
    QTest::addColumn<double>("expected");

    QTest::newRow("small never enlarged") << QSize(100, 80) << QSize(400, 300) << false << 100.0;
    QTest::newRow("small enlarged") << QSize(100, 75) << QSize(400, 300) << true << 400.0;
    QTest::newRow("large halved") << QSize(800, 600) << QSize(400, 300) << false << 50.0;
    // Width allows 400/400 = 100 % and height 300/1200 = 25 %, so the smaller, 25, wins.
    QTest::newRow("limited by height") << QSize(400, 1200) << QSize(400, 300) << false << 25.0;
    // Empty inputs fall back to 100 % instead of dividing by zero.
    QTest::newRow("empty image") << QSize() << QSize(400, 300) << false << 100.0;
    QTest::newRow("empty box") << QSize(400, 300) << QSize() << false << 100.0;
}

void TestViewGeometry::fitZoom()
{
    QFETCH(QSize, image);
    QFETCH(QSize, box);
    QFETCH(bool, enlarge);
    QFETCH(double, expected);
    QCOMPARE(::fitZoom(image, box, enlarge), expected);
    // The fitted picture really fits.
    const QSize z = zoomedSize(image, ::fitZoom(image, box, enlarge));
    // With an empty box no size can fit, so only the zoom value is checked for those rows.
    if (!box.isEmpty())
        QVERIFY(z.width() <= box.width() && z.height() <= box.height());
}

void TestViewGeometry::clampScroll_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("content");
    QTest::addColumn<int>("viewport");
    QTest::addColumn<int>("expected");

    QTest::newRow("inside") << 50 << 300 << 100 << 50;
    QTest::newRow("negative") << -10 << 300 << 100 << 0;
    // The largest scroll is content minus viewport, 300 - 100 = 200, so 250 is pulled back.
    QTest::newRow("past the end") << 250 << 300 << 100 << 200;
    // When the content fits inside the viewport there is nothing to scroll and every value becomes
    // 0.
    QTest::newRow("content smaller") << 30 << 80 << 100 << 0;
    QTest::newRow("content equal") << 5 << 100 << 100 << 0;
}

void TestViewGeometry::clampScroll()
{
    QFETCH(int, value);
    QFETCH(int, content);
    QFETCH(int, viewport);
    QFETCH(int, expected);
    QCOMPARE(::clampScroll(value, content, viewport), expected);
}

void TestViewGeometry::zoomAtKeepsPoint_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("viewport");
    QTest::addColumn<double>("oldZoom");
    QTest::addColumn<QPoint>("oldScroll");
    QTest::addColumn<double>("newZoom");
    QTest::addColumn<QPointF>("viewPoint");

    // A 2000 x 1500 picture fitted into 400 x 300 (20 %), magnified to 300 %.
    QTest::newRow("fit to 300, centre")
        << QSize(2000, 1500) << QSize(400, 300) << 20.0 << QPoint() << 300.0 << QPointF(200, 150);
    QTest::newRow("fit to 300, off centre")
        << QSize(2000, 1500) << QSize(400, 300) << 20.0 << QPoint() << 300.0 << QPointF(97, 211);
    // A centred small picture (letterboxed) zoomed in about a point on it.
    QTest::newRow("centred small picture")
        << QSize(200, 100) << QSize(400, 200) << 100.0 << QPoint() << 400.0 << QPointF(150, 100);
    QTest::newRow("scrolled, zoom out a bit") << QSize(4000, 3000) << QSize(500, 400) << 100.0
                                              << QPoint(1200, 900) << 75.0 << QPointF(320, 110);
    QTest::newRow("scrolled, zoom in") << QSize(4000, 3000) << QSize(500, 400) << 50.0
                                       << QPoint(300, 200) << 200.0 << QPointF(10, 390);
}

void TestViewGeometry::zoomAtKeepsPoint()
{
    QFETCH(QSize, image);
    QFETCH(QSize, viewport);
    QFETCH(double, oldZoom);
    QFETCH(QPoint, oldScroll);
    QFETCH(double, newZoom);
    QFETCH(QPointF, viewPoint);

    const QPointF before = viewToImage(viewPoint, image, oldZoom, viewport, oldScroll);
    // The chosen view point must land on the picture, otherwise there is no picture point to keep
    // still.
    QVERIFY(QRectF(QPointF(0, 0), QSizeF(image)).contains(before));
    const QPoint scroll = scrollForZoomAt(image, viewport, oldZoom, oldScroll, newZoom, viewPoint);
    const QPointF after = viewToImage(viewPoint, image, newZoom, viewport, scroll);
    // Within one view pixel (the scroll position is whole pixels).
    const double tolerance = 100.0 / newZoom;
    QVERIFY2(std::abs(after.x() - before.x()) <= tolerance &&
                 std::abs(after.y() - before.y()) <= tolerance,
             qPrintable(QStringLiteral("before %1,%2 after %3,%4")
                            .arg(before.x())
                            .arg(before.y())
                            .arg(after.x())
                            .arg(after.y())));
    // The returned scroll must already lie within the limits for the zoomed content, so the view
    // never shows beyond the picture.
    QCOMPARE(::clampScroll(scroll, zoomedSize(image, newZoom), viewport), scroll);
}

void TestViewGeometry::visibleRect_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QSize>("viewport");
    QTest::addColumn<QPoint>("scroll");
    QTest::addColumn<QRect>("expected");

    QTest::newRow("whole small picture")
        << QSize(100, 50) << 100.0 << QSize(400, 300) << QPoint() << QRect(0, 0, 100, 50);
    // At 200 % the scroll 200,100 divided by 2 gives the top left 100,50, and the 400 x 300
    // viewport covers 200 x 150 picture pixels.
    QTest::newRow("scrolled at 200 %") << QSize(1000, 1000) << 200.0 << QSize(400, 300)
                                       << QPoint(200, 100) << QRect(100, 50, 200, 150);
    // At 300 % with scroll 1, the left edge 1/3 rounds down to 0 and the right edge (1 + 100)/3 =
    // 33.67 rounds up to 34.
    QTest::newRow("fractional edges round outwards")
        << QSize(1000, 1000) << 300.0 << QSize(100, 100) << QPoint(1, 1) << QRect(0, 0, 34, 34);
}

void TestViewGeometry::visibleRect()
{
    QFETCH(QSize, image);
    QFETCH(double, zoom);
    QFETCH(QSize, viewport);
    QFETCH(QPoint, scroll);
    QFETCH(QRect, expected);
    QCOMPARE(visibleImageRect(image, zoom, viewport, scroll), expected);
}

void TestViewGeometry::magnifierSweepsWholePicture_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("viewport");
    QTest::addColumn<double>("magnified");

    QTest::newRow("large photo at 300") << QSize(3000, 2000) << QSize(600, 450) << 300.0;
    QTest::newRow("large photo at 100") << QSize(3000, 2000) << QSize(600, 450) << 100.0;
    QTest::newRow("small picture at 400") << QSize(300, 200) << QSize(600, 450) << 400.0;
    QTest::newRow("tall picture at 1000") << QSize(900, 2400) << QSize(500, 500) << 1000.0;
}

void TestViewGeometry::magnifierSweepsWholePicture()
{
    QFETCH(QSize, image);
    QFETCH(QSize, viewport);
    QFETCH(double, magnified);

    // The fitted view is the starting state; the drag then magnifies to the row's zoom.
    const double fit = ::fitZoom(image, viewport);
    const QSize fitted = zoomedSize(image, fit);
    const QPointF origin = imageOrigin(fitted, viewport, QPoint());
    const QSize content = zoomedSize(image, magnified);
    // ratio is the scroll distance per view pixel dragged, passed to magnifierScroll below.
    const double ratio = magnifyRatio(magnified, fit);

    // Press on the left/top edge of the fitted picture, drag to the other edge.
    const QPoint press = origin.toPoint() + QPoint(1, 1);
    const QPoint scroll0 = scrollForZoomAt(image, viewport, fit, QPoint(), magnified, press);
    const QPoint end = press + QPoint(fitted.width(), fitted.height());
    // The drag covers the full fitted width and height, which should carry the magnified view to
    // its far edge.
    const QPoint scroll1 = magnifierScroll(scroll0, end - press, ratio, content, viewport);

    // The start shows the first column and row, the end the last ones.
    QCOMPARE(scroll0.x() <= ratio + 1, true);
    QCOMPARE(scroll0.y() <= ratio + 1, true);
    // Clamping a huge scroll gives the largest allowed scroll, i.e. the bottom right end of the
    // content.
    QCOMPARE(scroll1, ::clampScroll(QPoint(INT_MAX / 2, INT_MAX / 2), content, viewport));
}

void TestViewGeometry::magnifierComesBackExactly()
{
    const QSize content(9000, 6000), viewport(600, 400);
    const QPoint start(2000, 1500);
    // Each call takes the start scroll and the whole delta since the press, so rounding cannot
    // pile up over many moves.
    const double ratio = 2.7;
    // Many small moves there and back land on the start again.
    QPoint delta;
    for (int i = 0; i < 37; ++i)
        delta += QPoint(3, -1);
    QVERIFY(magnifierScroll(start, delta, ratio, content, viewport) != start);
    QCOMPARE(magnifierScroll(start, QPoint(), ratio, content, viewport), start);
    // 3 * 2.7 = 8.1 rounds to 8, so the scroll moves from 2000 to 2008.
    QCOMPARE(magnifierScroll(start, QPoint(3, 0), ratio, content, viewport), QPoint(2008, 1500));
    // -5000 * 2.7 = -13500 on both axes is clamped to the content's start.
    QCOMPARE(magnifierScroll(start, QPoint(-5000, -5000), ratio, content, viewport), QPoint(0, 0));
}

void TestViewGeometry::zoomAtNearEdgeIsClamped()
{
    // Zooming about a point near the picture's edge cannot keep the point
    // there without showing beyond the picture: the scroll stops at the edge.
    const QPoint s = scrollForZoomAt(QSize(200, 100), QSize(400, 300), 100.0, QPoint(), 400.0,
                                     QPointF(110, 110));
    // The 200 x 100 picture sits centred at 100,100, so the point 110,110 is picture pixel 10,10,
    // which at 400 % is 40,40; holding it under view 110 would need a scroll of -70, clamped to 0.
    QCOMPARE(s, QPoint(0, 0));
    const QPoint e = scrollForZoomAt(QSize(200, 100), QSize(400, 300), 100.0, QPoint(), 400.0,
                                     QPointF(299, 199));
    // 299,199 is picture pixel 199,99, i.e. 796,396 at 400 %; the wanted scroll 497,197 exceeds
    // the limits 800 - 400 = 400 and 400 - 300 = 100.
    QCOMPARE(e, QPoint(400, 100));
    // With a smaller viewport after the zoom (scroll bars came) the limit follows it.
    const QPoint b = scrollForZoomAt(QSize(200, 100), QSize(400, 300), 100.0, QPoint(), 400.0,
                                     QPointF(299, 199), QSize(380, 280));
    // The limits grow to 800 - 380 = 420 and 400 - 280 = 120.
    QCOMPARE(b, QPoint(420, 120));
}

// Only geometry is tested, so no window system is needed.
QTEST_GUILESS_MAIN(TestViewGeometry)
#include "tst_viewgeometry.moc"
