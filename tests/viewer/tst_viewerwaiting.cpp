#include "imageview.h"
#include "viewerside.h"

#include <QGuiApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

// Commands that wait for a picture: the busy cursor shown while they wait
// is gone when they run, so a dialog they open has the ordinary cursor.
class TestViewerWaiting : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void busyCursorEndsBeforeTheCommandRuns();
};

void TestViewerWaiting::busyCursorEndsBeforeTheCommandRuns()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("big.jpg");
    QImage picture(3200, 2000, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QVERIFY(picture.save(path, "JPEG", 90));

    QWidget panel;
    panel.resize(400, 300);
    QLabel pathPane;
    ViewerSide viewer(&panel, &pathPane);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    struct Case
    {
        const char *name;
        bool fullSize;
    };
    for (const Case &c : {Case{"shown", false}, Case{"full size", true}}) {
        viewer.showImageFile(path, {}, {}, {}, false);
        QVERIFY(viewer.isLoading());
        int ran = 0;
        const QCursor *cursorWhileRunning = nullptr;
        auto action = [&] {
            ++ran;
            cursorWhileRunning = QGuiApplication::overrideCursor();
        };
        if (c.fullSize)
            viewer.whenFullSize(action);
        else
            viewer.whenShown(action);
        QVERIFY2(QGuiApplication::overrideCursor(), c.name);
        QTRY_COMPARE_WITH_TIMEOUT(ran, 1, 20000);
        QVERIFY2(!cursorWhileRunning, c.name);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        if (c.fullSize)
            QCOMPARE(viewer.view()->image().size(), QSize(3200, 2000));
    }
}

QTEST_MAIN(TestViewerWaiting)
#include "tst_viewerwaiting.moc"
