/*
 * Checks that commands queued while a picture loads run only after loading ends and the busy
 * override cursor is gone, and that they act on the right picture. Large 3200x2000 JPEGs make
 * loading slow enough to overlap the command, and the waits allow up to 20 or 30 seconds. The
 * MainWindow tests swap the save dialog and the message box through prompts() so nothing blocks.
 * They then read the clipboard and the saved file that the commands produce.
 */
#include "commands.h"
#include "imageview.h"
#include "mainwindow.h"
#include "viewerside.h"

#include <QAction>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Commands that wait for a picture: the busy cursor shown while they wait
// is gone when they run, so a dialog they open has the ordinary cursor.
class TestViewerWaiting : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void busyCursorEndsBeforeTheCommandRuns();
    void clipboardGetsTheLastPictureCopied();
    void saveAsWritesAfterMovingOn();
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
    // Run once with whenShown and once with whenFullSize on the same big file.
    for (const Case &c : {Case{"shown", false}, Case{"full size", true}}) {
        viewer.showImageFile(path, {}, {}, {}, false);
        // Loading must still be under way right after the call, or the action would have nothing
        // to wait for.
        QVERIFY(viewer.isLoading());
        int ran = 0;
        const QCursor *cursorWhileRunning = nullptr;
        // Records the override cursor at the moment the action runs; null means the busy cursor
        // was already removed.
        auto action = [&] {
            ++ran;
            cursorWhileRunning = QGuiApplication::overrideCursor();
        };
        if (c.fullSize)
            viewer.whenFullSize(action);
        else
            viewer.whenShown(action);
        // While the action waits, a busy cursor must be set.
        QVERIFY2(QGuiApplication::overrideCursor(), c.name);
        QTRY_COMPARE_WITH_TIMEOUT(ran, 1, 20000);
        QVERIFY2(!cursorWhileRunning, c.name);
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        if (c.fullSize)
            QCOMPARE(viewer.view()->image().size(), QSize(3200, 2000));
    }
}

void TestViewerWaiting::clipboardGetsTheLastPictureCopied()
{
    // The first picture takes long to encode, the second hardly any time:
    // the second is copied last and is what the clipboard holds.
    QTemporaryDir dir;
    const QString slow = dir.filePath("slow.bmp");
    // 2400x1800 random pixels, filled one scan line at a time, give the slow picture; the quick
    // one is 20x10.
    QImage noise(2400, 1800, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(noise.scanLine(y));
        QRandomGenerator::global()->fillRange(line, noise.width());
    }
    QVERIFY(noise.save(slow, "BMP"));
    const QString quick = dir.filePath("quick.png");
    QVERIFY(QImage(20, 10, QImage::Format_RGB32).save(quick));

    QTemporaryDir data;
    MainWindow w(data.path());
    // Like showAndWait, but the result also requires that a picture ended up shown.
    auto show = [&](const QString &path) {
        QSignalSpy spy(w.viewer(), &ViewerSide::shown);
        w.viewer()->showImageFile(path, QString(), QString(), QString(), true);
        return (spy.count() > 0 || spy.wait(20000)) && w.viewer()->pictureShown();
    };
    QAction *copy = w.commands()->action(Cmd::CopyImage);
    // Plain text goes in first, so an image left on the clipboard earlier cannot pass the check.
    QGuiApplication::clipboard()->setText("nothing");
    QVERIFY(show(slow));
    copy->trigger();
    QVERIFY(show(quick));
    copy->trigger();
    // The override cursor is gone only once both copies are done; then the clipboard's PNG must be
    // the 20x10 one.
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::overrideCursor(), nullptr, 30000);
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    QVERIFY(copied->hasFormat("image/png"));
    QCOMPARE(QImage::fromData(copied->data("image/png"), "PNG").size(), QSize(20, 10));
}

void TestViewerWaiting::saveAsWritesAfterMovingOn()
{
    // Once the user has named the file, it is written at full size with the
    // turns made, also when another file is shown before that is done.
    QTemporaryDir dir;
    const QString big = dir.filePath("big.jpg");
    QImage picture(3200, 2000, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QVERIFY(picture.save(big, "JPEG", 90));
    const QString other = dir.filePath("other.png");
    QVERIFY(QImage(20, 10, QImage::Format_RGB32).save(other));

    QTemporaryDir data;
    MainWindow w(data.path());
    w.resize(800, 600);
    const QString target = dir.filePath("saved.png");
    // The dialog stub returns target at once. The message box stub collects any error text and
    // answers Ok, so nothing blocks and errors can be checked later.
    w.prompts().saveFileName = [&](QWidget *, const QString &, const QString &, const QStringList &,
                                   int) { return target; };
    QStringList errors;
    w.prompts().ask = [&](QWidget *, QMessageBox::Icon, const QString &, const QString &text,
                          QMessageBox::StandardButtons) {
        errors << text;
        return QMessageBox::Ok;
    };
    w.viewer()->showImageFile(big, QString(), QString(), QString(), true);
    QTRY_VERIFY_WITH_TIMEOUT(!w.viewer()->isLoading() && w.viewer()->pictureShown(), 20000);
    // Without a reduced first decode, the full size is already shown and Save As would not need to
    // wait for a reload.
    if (!w.viewer()->shownReduced())
        QSKIP("the reader gives no reduced decode");
    w.viewer()->turnRight();
    w.commands()->action(Cmd::SaveAs)->trigger();
    // Another file is shown straight after Save As, before the full-size reload can finish.
    w.viewer()->showImageFile(other, QString(), QString(), QString(), true);
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::overrideCursor(), nullptr, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(target), 30000);
    // Written at full size and turned right: 3200x2000 becomes 2000x3200.
    QCOMPARE(QImage(target).size(), QSize(2000, 3200));
    QVERIFY(errors.isEmpty());
}

QTEST_MAIN(TestViewerWaiting)
#include "tst_viewerwaiting.moc"
