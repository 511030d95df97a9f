// Dragging from the thumbnail grid through the real X11 drag and drop (the
// offscreen platform runs no drags).
#include "browserside.h"
#include "mainwindow.h"
#include "thumbgrid.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

class TestBrowserDrag : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void dropOnTheGridItCameFromDoesNothing();
};

void TestBrowserDrag::dropOnTheGridItCameFromDoesNothing()
{
    QTemporaryDir data;
    QTemporaryDir photos;
    QFile f(photos.filePath("a.jpg"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    MainWindow w(data.path() + "/");
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QTRY_VERIFY(w.browsingActive());
    w.navigateToFolder(photos.path());
    QTRY_COMPARE(w.browserFolder(), photos.path());
    ThumbnailGrid *grid = w.browser()->grid();
    QTRY_COMPARE(grid->count(), 1);
    grid->setSelection({0});
    const QPoint start = grid->cellRect(0).center();
    const QPoint end = start + QPoint(40, 40);
    int drops = 0;
    connect(grid, &ThumbnailGrid::dropped, this, [&](QDropEvent *) { ++drops; });
    // The drag runs its own loop: the pointer moves on and is let go over
    // the grid, with Ctrl held for a copy (which would make "a (copy).jpg").
    QTimer::singleShot(100, grid, [&] {
        QWindow *window = grid->window()->windowHandle();
        const QPoint at = grid->viewport()->mapTo(grid->window(), end);
        QTest::mouseMove(window, at);
        QTest::mouseRelease(window, Qt::LeftButton, Qt::ControlModifier, at);
    });
    QTest::mousePress(grid->viewport(), Qt::LeftButton, {}, start);
    QMouseEvent move(QEvent::MouseMove, QPointF(end), grid->viewport()->mapToGlobal(QPointF(end)),
                     Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(grid->viewport(), &move);
    QTRY_COMPARE(drops, 1);
    QTest::qWait(200);
    QCOMPARE(QDir(photos.path()).entryList(QDir::Files), QStringList{"a.jpg"});
    w.close();
}

QTEST_MAIN(TestBrowserDrag)
#include "tst_browserdrag.moc"
