/*
 * Drives an ImageView widget through its public calls and through synthetic mouse and key events
 * sent to its viewport. The tests check zoom, scrolling, selection, undo history, painting and
 * transitions. Each test gets a fresh 400 x 300 view from init and loses it in cleanup, so every
 * pixel position below is a view coordinate of that size. A picture smaller than the view sits
 * centred, so at 100 % a 200 x 100 picture covers view columns 100 to 299 and rows 100 to 199.
 * View points map to picture points by subtracting 100 from each coordinate.
 */
#include "imageview.h"
#include "processing.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

namespace {

// Opaque RGB32 picture of one colour, for tests where only the size or a single colour matters.
QImage solid(int w, int h, QRgb c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

// Builds each pixel's colour from its position, so shifts, turns and negatives change visible
// values; the channels wrap at 256, e.g. pixel (300, 10) is (44, 10, 54).
QImage gradient(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x % 256, y % 256, (x + y) % 256));
    return img;
}

} // namespace

class TestImageView : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void fitNeverEnlargesSmallPictures();
    void fitCommandMayEnlarge();
    void zoomAtKeepsPointUnderPointer();
    void magnifierPressMoveRelease();
    void magnifierWithoutImageDoesNothing();
    void selectionByMouse_data();
    void selectionByMouse();
    void polygonByClicks();
    void escapeAbandonsPolygon();
    void magicWandClick();
    void zoomAndPanModes();
    void setTransparentClick();
    void undoRedoThroughTheView();
    void undoLimit();
    void operationOnSelectionOnly();
    void turnDropsSelectionAndKeepsFit();
    void paintsPictureAndBackground();
    void transitions();

private:
    // Owned by the test object from init to cleanup and null outside a test.
    ImageView *m_view = nullptr;
    QWidget *vp() const { return m_view->viewport(); }
};

// The viewport must be exactly 400 x 300, because every expected zoom and view point below is
// computed from that size; a frame or a visible scroll bar would shrink it. The wait ensures the
// window is mapped and receives events before the test starts.
void TestImageView::init()
{
    m_view = new ImageView;
    // The black background holds for all tests except paintsPictureAndBackground, which sets its
    // own.
    m_view->setBackgroundColor(Qt::black);
    m_view->resize(400, 300);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
    QCOMPARE(vp()->size(), QSize(400, 300));
}

void TestImageView::cleanup()
{
    // A fresh view per test keeps settings such as autoShrink, mouse mode and undo limit from
    // carrying over into the next test.
    delete m_view;
    m_view = nullptr;
}

void TestImageView::fitNeverEnlargesSmallPictures()
{
    // With autoShrink on, each new picture is fitted using the smaller of the width and height
    // ratios, capped at 100 %. A 100 x 80 picture already fits and stays at 100; 800 x 600 gives
    // min(400/800, 300/600) = 50.
    QSignalSpy zoomSpy(m_view, &ImageView::zoomChanged);
    m_view->setAutoShrink(true);
    m_view->setImage(solid(100, 80, qRgb(1, 2, 3)));
    QCOMPARE(m_view->zoom(), 100.0);
    m_view->setImage(solid(800, 600, qRgb(1, 2, 3)));
    QCOMPARE(m_view->zoom(), 50.0);
    QVERIFY(zoomSpy.count() >= 1);
    // A resize refits while automatic shrinking is on.
    m_view->resize(200, 300);
    // QTRY is needed because the refit follows the resize event through the event loop; 200 x 300
    // gives min(200/800, 300/600) = 25.
    QTRY_COMPARE(m_view->zoom(), 25.0);
    // 2000 x 1000 would give min(2.5, 1.67), which the cap holds at 100.
    m_view->resize(2000, 1000);
    QTRY_COMPARE(m_view->zoom(), 100.0);
    // No scroll bars for a fitted picture.
    QVERIFY(!m_view->horizontalScrollBar()->isVisible());
    // A maximum of 0 shows that no scroll range is left.
    QCOMPARE(m_view->horizontalScrollBar()->maximum(), 0);
}

void TestImageView::fitCommandMayEnlarge()
{
    // For 100 x 75, fit() enlarges by 400/100 = 300/75 = 4, i.e. to 400 %. fit(false) gives 100 %
    // again, and neither call turns autoShrink on.
    m_view->setImage(solid(100, 75, qRgb(1, 2, 3)));
    QCOMPARE(m_view->zoom(), 100.0); // autoShrink is off by default; the zoom stays
    m_view->fit();
    QCOMPARE(m_view->zoom(), 400.0);
    m_view->fit(false);
    QCOMPARE(m_view->zoom(), 100.0);
    QVERIFY(!m_view->autoShrink());
}

void TestImageView::zoomAtKeepsPointUnderPointer()
{
    m_view->setAutoShrink(true);
    // 2000 x 1500 fitted into 400 x 300 is 20 %. zoomAt must keep the picture point under the
    // given view point within half a pixel, and it ends automatic shrinking.
    m_view->setImage(gradient(2000, 1500));
    QCOMPARE(m_view->zoom(), 20.0);
    const QPointF at(123, 177);
    const QPointF before = m_view->viewToImage(at);
    m_view->zoomAt(300, at);
    QCOMPARE(m_view->zoom(), 300.0);
    QVERIFY(!m_view->autoShrink());
    const QPointF after = m_view->viewToImage(at);
    QVERIFY(std::abs(after.x() - before.x()) < 0.5 && std::abs(after.y() - before.y()) < 0.5);
    // Still true once the scroll bars have come and the viewport shrank.
    QTRY_VERIFY(m_view->horizontalScrollBar()->isVisible());
    const QPointF later = m_view->viewToImage(at);
    QVERIFY(std::abs(later.x() - before.x()) < 0.5 && std::abs(later.y() - before.y()) < 0.5);
}

void TestImageView::magnifierPressMoveRelease()
{
    m_view->setAutoShrink(true);
    // Holding the left button zooms to the magnifier zoom around the pressed point. Moves then
    // scroll by the pointer move times the zoom ratio, so the whole fitted picture can be swept
    // within the viewport. Releasing restores the fitted zoom and autoShrink.
    m_view->setMouseMode(ImageView::MouseMode::Magnifier);
    m_view->setMagnifierZoom(300);
    m_view->setImage(gradient(2000, 1500));
    QCOMPARE(m_view->zoom(), 20.0);
    QSignalSpy magnifying(m_view, &ImageView::magnifyingChanged);

    const QPoint press(200, 150);
    const QPointF imagePoint = m_view->viewToImage(press);
    QTest::mousePress(vp(), Qt::LeftButton, {}, press);
    QVERIFY(m_view->isMagnifying());
    QCOMPARE(m_view->zoom(), 300.0);
    QVERIFY(!m_view->autoShrink());
    const QPointF under = m_view->viewToImage(press);
    QVERIFY(std::abs(under.x() - imagePoint.x()) < 0.5);
    const QPoint scroll0 = m_view->scrollPosition();

    // The ratio is 300 / 20 = 15: a 10 pixel move travels 150 magnified pixels.
    QTest::mouseMove(vp(), press + QPoint(10, -4));
    QCOMPARE(m_view->scrollPosition(), scroll0 + QPoint(150, -60));
    // Sweeping to the far right edge of the fitted picture shows the right end.
    QTest::mouseMove(vp(), QPoint(399, 150));
    QCOMPARE(m_view->scrollPosition().x(), m_view->horizontalScrollBar()->maximum());

    QTest::mouseRelease(vp(), Qt::LeftButton, {}, QPoint(399, 150));
    QVERIFY(!m_view->isMagnifying());
    QVERIFY(m_view->autoShrink());
    QCOMPARE(m_view->zoom(), 20.0);
    // One emission on press and one on release; the moves emit nothing.
    QCOMPARE(magnifying.count(), 2);
    // Other buttons do not magnify.
    QTest::mousePress(vp(), Qt::RightButton, {}, press);
    QVERIFY(!m_view->isMagnifying());
    QTest::mouseRelease(vp(), Qt::RightButton, {}, press);
}

void TestImageView::magnifierWithoutImageDoesNothing()
{
    // Without a picture, a press in magnifier mode starts nothing, and the zoom keeps its default
    // of 100.
    m_view->setMouseMode(ImageView::MouseMode::Magnifier);
    QTest::mousePress(vp(), Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(!m_view->isMagnifying());
    QTest::mouseMove(vp(), QPoint(50, 50));
    QTest::mouseRelease(vp(), Qt::LeftButton, {}, QPoint(50, 50));
    QCOMPARE(m_view->zoom(), 100.0);
}

void TestImageView::selectionByMouse_data()
{
    // Each row gives a drag in view coordinates and the selection expected in picture coordinates.
    QTest::addColumn<ImageView::MouseMode>("mode");
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<Selection>("expected");

    // A 200 x 100 picture at 100 % sits at (100, 100) of the 400 x 300 view.
    QTest::newRow("rect") << ImageView::MouseMode::SelectRect << QPoint(110, 120)
                          << QPoint(160, 170) << Selection::rect(QRect(10, 20, 50, 50));
    QTest::newRow("rect dragged backwards")
        << ImageView::MouseMode::SelectRect << QPoint(160, 170) << QPoint(110, 120)
        << Selection::rect(QRect(10, 20, 50, 50));
    // The drag ends at view (390, 290), which is picture point (290, 190). The 200 x 100 picture
    // cuts the rectangle at its edges, leaving x 150 to 200 and y 50 to 100.
    QTest::newRow("rect beyond the picture is cut")
        << ImageView::MouseMode::SelectRect << QPoint(250, 150) << QPoint(390, 290)
        << Selection::rect(QRect(150, 50, 50, 50));
    QTest::newRow("ellipse") << ImageView::MouseMode::SelectEllipse << QPoint(110, 120)
                             << QPoint(190, 180) << Selection::ellipse(QRect(10, 20, 80, 60));
    // A one-pixel drag counts as a click and clears the selection that selectionByMouse sets
    // beforehand.
    QTest::newRow("click deselects")
        << ImageView::MouseMode::SelectRect << QPoint(150, 150) << QPoint(151, 150) << Selection();
}

void TestImageView::selectionByMouse()
{
    QFETCH(ImageView::MouseMode, mode);
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(Selection, expected);

    // The 5 x 5 selection set first means every row, even the clearing click, changes the
    // selection. The spy then requires exactly one selectionChanged per drag, so the intermediate
    // moves must not emit.
    m_view->setImage(solid(200, 100, qRgb(9, 9, 9)));
    m_view->setSelection(Selection::rect(QRect(0, 0, 5, 5)));
    m_view->setMouseMode(mode);
    QSignalSpy spy(m_view, &ImageView::selectionChanged);
    QTest::mousePress(vp(), Qt::LeftButton, {}, from);
    QTest::mouseMove(vp(), (from + to) / 2);
    QTest::mouseMove(vp(), to);
    QTest::mouseRelease(vp(), Qt::LeftButton, {}, to);
    QCOMPARE(m_view->selection(), expected);
    QCOMPARE(m_view->hasSelection(), !expected.isEmpty());
    QCOMPARE(spy.count(), 1);
}

void TestImageView::polygonByClicks()
{
    // Each click adds a corner and produces no selection yet. The click at (112, 111), two pixels
    // across and one down from the first corner, closes the polygon instead of adding a fourth
    // corner.
    m_view->setImage(solid(200, 100, qRgb(9, 9, 9)));
    m_view->setMouseMode(ImageView::MouseMode::SelectPolygon);
    for (const QPoint &p : {QPoint(110, 110), QPoint(200, 110), QPoint(150, 180)}) {
        QTest::mouseClick(vp(), Qt::LeftButton, {}, p);
        QVERIFY(!m_view->hasSelection());
    }
    // Clicking the first corner again closes the polygon.
    QTest::mouseClick(vp(), Qt::LeftButton, {}, QPoint(112, 111));
    QCOMPARE(m_view->selection(),
             Selection::polygon(QPolygon({QPoint(10, 10), QPoint(100, 10), QPoint(50, 80)})));
}

void TestImageView::escapeAbandonsPolygon()
{
    // Escape drops the corners clicked so far. Return closes a polygon from the corners collected,
    // here three.
    m_view->setImage(solid(200, 100, qRgb(9, 9, 9)));
    m_view->setMouseMode(ImageView::MouseMode::SelectPolygon);
    QTest::mouseClick(vp(), Qt::LeftButton, {}, QPoint(110, 110));
    QTest::mouseClick(vp(), Qt::LeftButton, {}, QPoint(200, 110));
    QTest::keyClick(m_view, Qt::Key_Escape);
    // The next clicks start a new polygon; the old corners are gone.
    QTest::mouseClick(vp(), Qt::LeftButton, {}, QPoint(120, 120));
    QTest::mouseClick(vp(), Qt::LeftButton, {}, QPoint(180, 120));
    QTest::mouseClick(vp(), Qt::LeftButton, {}, QPoint(180, 180));
    QTest::keyClick(m_view, Qt::Key_Return);
    QCOMPARE(m_view->selection(),
             Selection::polygon(QPolygon({QPoint(20, 20), QPoint(80, 20), QPoint(80, 80)})));
}

void TestImageView::magicWandClick()
{
    // The picture is red in columns 0 to 119 and blue from column 120 on. View (130, 150) is
    // picture point (30, 50) in the red part, so with tolerance 10 the wand selects a mask whose
    // bounds are exactly the red area. View (20, 20) lies outside the picture and must leave the
    // selection unchanged.
    QImage img = solid(200, 100, qRgb(200, 0, 0));
    for (int y = 0; y < 100; ++y)
        for (int x = 120; x < 200; ++x)
            img.setPixel(x, y, qRgb(0, 0, 200));
    m_view->setImage(img);
    m_view->setMouseMode(ImageView::MouseMode::SelectMagicWand);
    m_view->setMagicWandTolerance(10);
    QTest::mouseClick(vp(), Qt::LeftButton, {}, QPoint(130, 150));
    const Selection s = m_view->selection();
    QCOMPARE(s.shape(), Selection::Shape::Mask);
    QCOMPARE(s.boundsIn(img.size()), QRect(0, 0, 120, 100));
    // A click beside the picture changes nothing.
    QTest::mouseClick(vp(), Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(m_view->selection(), s);
}

void TestImageView::zoomAndPanModes()
{
    // 1000 x 800 shows at 100 % because autoShrink is off by default. In zoom mode the left button
    // raises 100 to 150 and the right button lowers it back.
    m_view->setImage(gradient(1000, 800));
    m_view->setMouseMode(ImageView::MouseMode::Zoom);
    QTest::mouseClick(vp(), Qt::LeftButton, {}, QPoint(200, 150));
    QCOMPARE(m_view->zoom(), 150.0);
    QTest::mouseClick(vp(), Qt::RightButton, {}, QPoint(200, 150));
    QCOMPARE(m_view->zoom(), 100.0);

    m_view->setMouseMode(ImageView::MouseMode::Pan);
    m_view->setScrollPosition(QPoint(100, 100));
    // The content follows the pointer. Dragging from (200, 150) to (170, 110) moves it by (-30,
    // -40), so the scroll position goes from (100, 100) to (130, 140).
    QTest::mousePress(vp(), Qt::LeftButton, {}, QPoint(200, 150));
    QTest::mouseMove(vp(), QPoint(170, 110));
    QTest::mouseRelease(vp(), Qt::LeftButton, {}, QPoint(170, 110));
    QCOMPARE(m_view->scrollPosition(), QPoint(130, 140));
}

void TestImageView::setTransparentClick()
{
    // Only pixel (0, 0) differs in colour, so it must stay opaque when the colour of picture point
    // (50, 50), (10, 20, 30), becomes transparent.
    QImage img = solid(200, 100, qRgb(10, 20, 30));
    img.setPixel(0, 0, qRgb(99, 99, 99));
    m_view->setImage(img);
    m_view->setMouseMode(ImageView::MouseMode::SetTransparent);
    QSignalSpy spy(m_view, &ImageView::transparentColorSet);
    // Beside the picture: nothing, no undo step.
    QTest::mouseClick(vp(), Qt::LeftButton, {}, QPoint(20, 20));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(m_view->undoCount(), 0);
    // The right button works in this mode too; the click records exactly one undo step.
    QTest::mouseClick(vp(), Qt::RightButton, {}, QPoint(150, 150));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(m_view->undoCount(), 1);
    QCOMPARE(qAlpha(m_view->image().pixel(50, 50)), 0);
    QCOMPARE(qAlpha(m_view->image().pixel(0, 0)), 255);
}

void TestImageView::undoRedoThroughTheView()
{
    const QImage original = gradient(50, 40);
    m_view->setImage(original);
    // The history grows original, Negative, Gray, and the caption names the most recent step.
    QSignalSpy history(m_view, &ImageView::historyChanged);
    m_view->applyOperation("Negative",
                           [](const QImage &i, const Selection &s) { return ::negative(i, s); });
    const QImage negative = m_view->image();
    m_view->applyOperation("Gray",
                           [](const QImage &i, const Selection &s) { return convertToGray(i, s); });
    const QImage grey = m_view->image();
    QCOMPARE(m_view->undoCount(), 2);
    QCOMPARE(m_view->undoCaption(), QString("Gray"));
    QVERIFY(history.count() >= 2);

    m_view->undo();
    QCOMPARE(m_view->image(), negative);
    m_view->undo();
    // The original is converted to the format of the image the view returns, so only the pixel
    // values are compared.
    QCOMPARE(m_view->image(), original.convertToFormat(m_view->image().format()));
    QVERIFY(!m_view->canUndo());
    m_view->redo();
    QCOMPARE(m_view->image(), negative);
    QVERIFY(m_view->canRedo());
    // A new step empties the redo history.
    m_view->applyOperation("Blur",
                           [](const QImage &i, const Selection &s) { return blur(i, 3, s); });
    QVERIFY(!m_view->canRedo());
    // After Blur the undo steps are Negative and Blur, so the count is again 2, and the redo entry
    // for Gray is gone.
    QCOMPARE(m_view->undoCount(), 2);
    // ...unless the caller keeps it (the editor's resize does).
    m_view->undo();
    m_view->applyOperation(
        "Resize", [](const QImage &i, const Selection &) { return resample(i, 20, 20); },
        UndoHistory::RedoPolicy::Keep);
    // With RedoPolicy::Keep, the Blur redo entry survives the new Resize step.
    QCOMPARE(m_view->redoCount(), 1);
    QCOMPARE(m_view->image().size(), QSize(20, 20));

    // A failing operation leaves picture and history as they were.
    const int before = m_view->undoCount();
    // An operation that returns a null image counts as a failure.
    m_view->applyOperation("Broken", [](const QImage &, const Selection &) { return QImage(); });
    QCOMPARE(m_view->undoCount(), before);
    QCOMPARE(m_view->image().size(), QSize(20, 20));

    // A trial change can be thrown away without a redo entry.
    m_view->clearHistory();
    const QImage kept = m_view->image();
    // saveUndo records the picture before a manual change. discardLastUndo restores that picture
    // and removes the step without creating a redo entry.
    m_view->saveUndo("Trial");
    m_view->setImage(::negative(kept));
    QVERIFY(m_view->discardLastUndo());
    QCOMPARE(m_view->image(), kept);
    QVERIFY(!m_view->canUndo() && !m_view->canRedo());
    Q_UNUSED(grey);
}

void TestImageView::undoLimit()
{
    m_view->setImage(solid(10, 10, qRgb(0, 0, 0)));
    m_view->setUndoLimit(10);
    // Each of the 11 operations records the picture before it, grey levels 0 to 10. The limit of
    // 10 drops the oldest, level 0, so ten undos end at level 1.
    for (int i = 1; i <= 11; ++i)
        m_view->applyOperation(QString::number(i), [i](const QImage &, const Selection &) {
            return solid(10, 10, qRgb(i, i, i));
        });
    QCOMPARE(m_view->undoCount(), 10);
    int steps = 0;
    while (m_view->canUndo()) {
        m_view->undo();
        ++steps;
    }
    QCOMPARE(steps, 10);
    // The oldest state (black) was dropped: the earliest reachable is 1.
    QCOMPARE(qRed(m_view->image().pixel(0, 0)), 1);
    // Tiny pictures are not recorded.
    m_view->setImage(solid(1, 1, qRgb(0, 0, 0)));
    m_view->clearHistory();
    // saveUndo returns false when it records nothing.
    QVERIFY(!m_view->saveUndo("tiny"));
}

void TestImageView::operationOnSelectionOnly()
{
    const QImage img = gradient(60, 40).convertToFormat(QImage::Format_RGB32);
    m_view->setImage(img);
    m_view->setSelection(Selection::rect(QRect(10, 10, 20, 10)));
    // The negative applies only inside (10, 10, 20, 10). Pixel (0, 0) outside must be unchanged,
    // while (15, 15) inside has red, green and blue flipped by the XOR and its alpha byte kept.
    m_view->applyOperation("Negative",
                           [](const QImage &i, const Selection &s) { return negative(i, s); });
    QCOMPARE(m_view->image().pixel(0, 0), img.pixel(0, 0));
    QCOMPARE(m_view->image().pixel(15, 15), img.pixel(15, 15) ^ 0x00ffffffu);
    // The selection stays after an operation of the same size.
    QVERIFY(m_view->hasSelection());
    m_view->invertSelection();
    QVERIFY(m_view->selection().isInverted());
    m_view->deselect();
    QVERIFY(!m_view->hasSelection());
}

void TestImageView::turnDropsSelectionAndKeepsFit()
{
    m_view->setAutoShrink(true);
    m_view->setImage(gradient(800, 200));
    m_view->setSelection(Selection::rect(QRect(1, 1, 10, 10)));
    // 800 x 200 fitted gives min(400/800, 300/200) = 50 %. After the turn the picture is 200 x
    // 800, which fits at min(400/200, 300/800) = 37.5 %, the value written as 300.0 / 800 * 100.
    QCOMPARE(m_view->zoom(), 50.0);
    const QRgb topRight = m_view->image().pixel(799, 0);
    // Turning left moves the top-right pixel to (0, 0) and clears the selection; turnRight puts
    // the pixel back.
    m_view->turnLeft();
    QCOMPARE(m_view->image().size(), QSize(200, 800));
    QCOMPARE(m_view->image().pixel(0, 0), topRight);
    QVERIFY(!m_view->hasSelection());
    QCOMPARE(m_view->zoom(), 300.0 / 800 * 100);
    m_view->turnRight();
    QCOMPARE(m_view->image().pixel(799, 0), topRight);
}

void TestImageView::paintsPictureAndBackground()
{
    m_view->setBackgroundColor(QColor(0, 0, 255));
    m_view->setImage(solid(200, 100, qRgb(255, 0, 0)));
    // captureFrame renders the viewport; its size is the viewport size times the device pixel
    // ratio. Columns 99 and 100 sit on either side of the picture's left edge.
    QImage frame = m_view->captureFrame().convertToFormat(QImage::Format_RGB32);
    frame.setDevicePixelRatio(1);
    QCOMPARE(frame.size(), QSize(400, 300) * m_view->devicePixelRatioF());
    QCOMPARE(frame.pixel(200, 150), qRgb(255, 0, 0));
    QCOMPARE(frame.pixel(50, 50), qRgb(0, 0, 255));
    QCOMPARE(frame.pixel(99, 150), qRgb(0, 0, 255));
    QCOMPARE(frame.pixel(100, 150), qRgb(255, 0, 0));
    // Strongly reduced (drawn from the scaled copy), still in the middle.
    m_view->setImage(solid(4000, 2000, qRgb(255, 0, 0)));
    // At 5 % the 4000 x 2000 picture draws as 200 x 100 and covers rows 100 to 199. Row 96 must be
    // background and row 101 picture.
    m_view->setZoom(5);
    frame = m_view->captureFrame().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(frame.pixel(200, 150), qRgb(255, 0, 0));
    QCOMPARE(frame.pixel(200, 96), qRgb(0, 0, 255));
    QCOMPARE(frame.pixel(200, 101), qRgb(255, 0, 0));
    // Blank.
    m_view->clear();
    frame = m_view->captureFrame().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(frame.pixel(200, 150), qRgb(0, 0, 255));
}

void TestImageView::transitions()
{
    m_view->setImage(solid(400, 300, qRgb(255, 0, 0)));
    // The frame captured after prepareTransition becomes the red start frame. startTransition
    // takes a start frame, an effect and a length; 60000 keeps the first frame at its start, and
    // stopTransition jumps to the new picture.
    m_view->prepareTransition();
    const QImage from = m_view->captureFrame();
    m_view->setImage(solid(400, 300, qRgb(0, 255, 0)));

    // At its start a cross fade shows the old picture.
    m_view->startTransition(from, 1, 60000);
    QVERIFY(m_view->isTransitionRunning());
    QCOMPARE(m_view->captureFrame().convertToFormat(QImage::Format_RGB32).pixel(10, 10),
             qRgb(255, 0, 0));
    m_view->stopTransition();
    QVERIFY(!m_view->isTransitionRunning());
    QCOMPARE(m_view->captureFrame().convertToFormat(QImage::Format_RGB32).pixel(10, 10),
             qRgb(0, 255, 0));

    // A short one runs by itself on the view's timer and reports its end.
    QSignalSpy finished(m_view, &ImageView::transitionFinished);
    // A length of 80 is expected to finish well within the 5000 ms wait.
    m_view->runTransition(17, 80); // the frame prepared above
    QVERIFY(m_view->isTransitionRunning());
    QVERIFY(finished.wait(5000));
    QVERIFY(!m_view->isTransitionRunning());
    QCOMPARE(m_view->captureFrame().convertToFormat(QImage::Format_RGB32).pixel(10, 10),
             qRgb(0, 255, 0));

    // No effect, no length or no start frame: shown at once.
    m_view->startTransition(from, 0, 500);
    QVERIFY(!m_view->isTransitionRunning());
    m_view->startTransition(from, 5, 0);
    QVERIFY(!m_view->isTransitionRunning());
    m_view->startTransition(QImage(), 5, 500);
    QVERIFY(!m_view->isTransitionRunning());
}

// QTEST_MAIN creates a full application, since the view is a shown widget.
QTEST_MAIN(TestImageView)
#include "tst_imageview.moc"
