/*
 * Drives a real MainWindow, living in a fresh temporary home folder, through the viewer side's
 * handling of sizes and of work done off the window's thread. Each test gets its folder from init,
 * builds the window with openWindow, whose prompts are replaced by lambdas that record the
 * suggested save names and answer every question, and cleanup destroys the window before the
 * folder. showAndWait shows a file and waits for the viewer's shown signal. The tests that need a
 * later full-size read use bigJpeg's file and skip when the viewer already shows it at full width.
 */
#include "browserside.h"
#include "commands.h"
#include "gifwriter.h"
#include "imageview.h"
#include "inifile.h"
#include "mainwindow.h"
#include "thumbgrid.h"
#include "viewerside.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMovie>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScreen>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <memory>

// What the viewer side does with sizes and with time: large pictures and
// long texts never resize the window or its panes, the magnifier and the
// commands get the full-size picture without holding up the window, and
// commands chosen while a file is read wait for it.
class TestViewerLayout : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Gives every test function its own empty home folder and forgets what the previous test
    // recorded or asked the save prompt to return.
    void init();
    // The window goes first, while the home folder it was given still exists.
    void cleanup();
    void largeGifAndLongNameKeepSizes();
    void oversizeStoredBoundsComeOnScreen();
    void zoomKeepsPointAndNextPictureFits_data();
    void zoomKeepsPointAndNextPictureFits();
    void magnifierReadsFullSize();
    void staleFullSizeReadIsDropped();
    void clipboardGetsReadyPngFromWorker();
    void wallpaperAndPrintGetFullSize_data();
    void wallpaperAndPrintGetFullSize();
    void commandsWaitForTheFileBeingRead();
    void clearedViewerDisablesSaveAs();

private:
    // Opens the main window on the test's home folder, with the save and question prompts
    // replaced, and returns once it is exposed and browsing is active.
    void openWindow();
    // Shows one file on the viewer side and reports whether a picture is on screen afterwards;
    // type, size and modified are the texts the viewer displays for it.
    bool showAndWait(const QString &path, const QString &type = {}, const QString &size = {},
                     const QString &modified = {});
    QAction *action(int number) const { return m_w->commands()->action(number); }
    // A JPEG large enough to be decoded reduced: red left half, blue right.
    static QString bigJpeg(const QTemporaryDir &dir, const QString &name = "big.jpg");

    // Home folder of the window; anything a test writes into it before openWindow is there when
    // the window starts.
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<MainWindow> m_w;
    // File names the save prompt was offered, in the order asked.
    QStringList m_saveRequests;
    // What the save prompt hands back in place of a chosen file.
    QString m_saveTarget;
};

void TestViewerLayout::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    m_saveRequests.clear();
    m_saveTarget.clear();
}

void TestViewerLayout::cleanup()
{
    m_w.reset();
    m_data.reset();
}

void TestViewerLayout::openWindow()
{
    // Settings written to Rec.ini in this folder beforehand, as in
    // oversizeStoredBoundsComeOnScreen, are what the window starts from.
    m_w = std::make_unique<MainWindow>(m_data->path());
    // No dialog: the suggested name is recorded and m_saveTarget returned, so a test can both see
    // that Save As asked and decide where it writes.
    m_w->prompts().saveFileName = [this](QWidget *, const QString &, const QString &name,
                                         const QStringList &, int) {
        m_saveRequests << name;
        return m_saveTarget;
    };
    // Every question is answered Yes, so no modal box stops a test.
    m_w->prompts().ask = [](QWidget *, QMessageBox::Icon, const QString &, const QString &,
                            QMessageBox::StandardButtons) { return QMessageBox::Yes; };
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    QTRY_VERIFY(m_w->browsingActive());
}

bool TestViewerLayout::showAndWait(const QString &path, const QString &type, const QString &size,
                                   const QString &modified)
{
    // The spy exists before the call, and the count is checked before waiting, so a shown signal
    // sent during showImageFile is not missed.
    QSignalSpy spy(m_w->viewer(), &ViewerSide::shown);
    m_w->viewer()->showImageFile(path, type, size, modified, true);
    return (spy.count() > 0 || spy.wait(20000)) && m_w->viewer()->pictureShown();
}

QString TestViewerLayout::bigJpeg(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    // 3200x2000 with columns 0 to 1599 red; every test checks the full size against these numbers.
    QImage picture(3200, 2000, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < 1600; ++x)
            picture.setPixel(x, y, qRgb(255, 0, 0));
    picture.save(path, "JPEG", 90);
    return path;
}

void TestViewerLayout::largeGifAndLongNameKeepSizes()
{
    openWindow();
    QTemporaryDir dir;
    // Two frames of 1000x1000, red then green, 50 each, far larger than the panel.
    QImage frame(1000, 1000, QImage::Format_RGB32);
    QList<GifFrame> frames;
    for (QColor c : {Qt::red, Qt::green}) {
        frame.fill(c);
        frames << GifFrame{frame, 50};
    }
    const QString gif = dir.filePath("big.gif");
    QFile file(gif);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(encodeGif(frames, -1));
    file.close();
    // A name of 240 letters, longer than the panes are wide.
    const QString longName = dir.filePath(QString(240, u'n') + ".png");
    QVERIFY(QImage(60, 40, QImage::Format_RGB32).save(longName));

    QWidget *left = m_w->findChild<QWidget *>("Panel1");
    QWidget *viewer = m_w->findChild<QWidget *>("Panel4");
    // Sizes are taken before anything is shown, so any growth caused by the picture or the texts
    // shows up below.
    const QSize window = m_w->size();
    const int leftWidth = left->width();
    const int viewerHeight = viewer->height();

    QVERIFY(showAndWait(gif));
    auto *gifLabel = m_w->findChild<QLabel *>("ImageGif");
    QTRY_VERIFY(gifLabel->movie() && gifLabel->movie()->state() == QMovie::Running);
    // Gives the running movie time to have a current frame.
    QTest::qWait(100);
    // Shown whole inside the panel, scaled down with its shape kept.
    const QSize shown = gifLabel->movie()->currentPixmap().size();
    const QSize area = m_w->findChild<QWidget *>("PanelGifBack")->size();
    QVERIFY2(shown.width() <= area.width() && shown.height() <= area.height(),
             qPrintable(QString("%1x%2 in %3x%4")
                            .arg(shown.width())
                            .arg(shown.height())
                            .arg(area.width())
                            .arg(area.height())));
    // A square frame must stay square after scaling, allowing one pixel of rounding.
    QVERIFY(qAbs(shown.width() - shown.height()) <= 1);
    QCOMPARE(m_w->size(), window);
    QCOMPARE(left->width(), leftWidth);
    QCOMPARE(viewer->height(), viewerHeight);

    // An 80-character modified text, passed as the last text showAndWait hands on.
    const QString modified(80, u'm');
    QVERIFY(showAndWait(longName, "PNG image", "1 KB", modified));
    QTest::qWait(50);
    QCOMPARE(m_w->size(), window);
    QCOMPARE(left->width(), leftWidth);
    QCOMPARE(viewer->height(), viewerHeight);
    // Callers still get the whole texts.
    QVERIFY(m_w->viewer()->message().endsWith(modified));
    QCOMPARE(m_w->viewer()->shownPath(), longName);
    QCOMPARE(m_w->findChild<QLabel *>("PanelPath")->text(), longName);

    // Closing stores the sizes the window had all along.
    m_w->close();
    IniFile ini(m_data->filePath("Rec.ini"));
    ini.load();
    QCOMPARE(ini.readInteger("POSITION", "Width", 0), window.width());
    QCOMPARE(ini.readInteger("POSITION", "Height", 0), window.height());
}

// Stores bounds that cannot fit: left -3000, top 5000, 700 wider and 400 taller than the available
// area, and a viewer pane 300 taller than it.
void TestViewerLayout::oversizeStoredBoundsComeOnScreen()
{
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    {
        IniFile ini(m_data->filePath("Rec.ini"));
        ini.writeBool("POSITION", "MaxSize", false);
        ini.writeInteger("POSITION", "Left", -3000);
        ini.writeInteger("POSITION", "Top", 5000);
        ini.writeInteger("POSITION", "Width", screen.width() + 700);
        ini.writeInteger("POSITION", "Height", screen.height() + 400);
        ini.writeInteger("INTERFACE", "PWidth1", 300);
        ini.writeInteger("INTERFACE", "PHeight2", screen.height() + 300);
        QVERIFY(ini.save());
    }
    openWindow();
    // The whole frame, title bar included, must lie inside the available area.
    QVERIFY2(screen.contains(m_w->frameGeometry()),
             qPrintable(QString("%1,%2 %3x%4")
                            .arg(m_w->frameGeometry().x())
                            .arg(m_w->frameGeometry().y())
                            .arg(m_w->frameGeometry().width())
                            .arg(m_w->frameGeometry().height())));
    // A viewer pane taller than the screen falls back to the default one.
    QCOMPARE(m_w->findChild<QWidget *>("Panel4")->height(), 200);
    QCOMPARE(m_w->findChild<QWidget *>("Panel1")->width(), 310);
}

// Runs the one test body twice, zooming with Ctrl and the wheel or with a pinch gesture.
void TestViewerLayout::zoomKeepsPointAndNextPictureFits_data()
{
    QTest::addColumn<bool>("pinch");
    QTest::newRow("ctrl+wheel") << false;
    QTest::newRow("pinch") << true;
}

void TestViewerLayout::zoomKeepsPointAndNextPictureFits()
{
    QFETCH(bool, pinch);
    openWindow();
    QTemporaryDir dir;
    const QString a = dir.filePath("a.png");
    const QString b = dir.filePath("b.png");
    // Both pictures are larger than the viewer, so each is shown fitted below 100.
    QVERIFY(QImage(1600, 1200, QImage::Format_RGB32).save(a));
    QVERIFY(QImage(1500, 1000, QImage::Format_RGB32).save(b));
    QVERIFY(showAndWait(a));
    ImageView *view = m_w->viewer()->view();
    QVERIFY(view->autoShrink());
    const double fitted = view->zoom();
    QVERIFY(fitted < 50);

    // An off-centre point, 45 % across and 60 % down, so zooming about the centre would not keep
    // it in place.
    const QPointF at(view->viewport()->width() * 0.45, view->viewport()->height() * 0.6);
    const QPointF before = view->viewToImage(at);
    for (int i = 0; i < 3; ++i) {
        if (pinch) {
            // A pinch of 1.0, sent three times at the same point.
            QNativeGestureEvent e(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(),
                                  2, at, at, view->viewport()->mapToGlobal(at), 1.0, QPointF());
            QApplication::sendEvent(view->viewport(), &e);
        } else {
            // One notch of the wheel (an angle delta of 120) with Ctrl held, also sent three
            // times.
            QWheelEvent e(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view->viewport(), &e);
        }
    }
    QVERIFY(view->zoom() > fitted * 2);
    // Within the rounding of whole scroll steps.
    const QPointF after = view->imageToView(before);
    QVERIFY2(QLineF(at, after).length() < 2.0,
             qPrintable(
                 QString("%1,%2 -> %3,%4").arg(at.x()).arg(at.y()).arg(after.x()).arg(after.y())));

    // The next picture is fitted again.
    QVERIFY(showAndWait(b));
    QVERIFY(view->autoShrink());
    QVERIFY(view->zoom() < 50);
    // The picture's bottom-right pixel, at 1499,999, lands inside the viewport, so the whole
    // second picture is visible.
    QVERIFY(QRect(QPoint(0, 0), view->viewport()->size())
                .contains(view->imageToView(QPointF(1500, 1000)).toPoint() - QPoint(1, 1)));
}

void TestViewerLayout::magnifierReadsFullSize()
{
    openWindow();
    QTemporaryDir dir;
    const QString big = bigJpeg(dir);
    QVERIFY(showAndWait(big));
    ViewerSide *side = m_w->viewer();
    ImageView *view = side->view();
    // With no reduced decode there is no later full-size read to test.
    if (view->image().width() >= 3200)
        QSKIP("the reader gives no reduced decode");
    // Turned right, the file's 3200x2000 becomes 2000x3200 and its red left half becomes the top
    // 1600 rows.
    side->turnRight();
    side->setMagnifierZoom(100);
    const QSize reduced = view->image().size();
    // File pixels per shown pixel; were the reduced decode 800x500, turned to 500x800, the scale
    // would be 2000 / 500 = 4.
    const double scale = 2000.0 / reduced.width();

    const QPoint press(view->viewport()->width() / 2, view->viewport()->height() / 4);
    const QPointF spot = view->viewToImage(press) * scale; // in the file's pixels
    view->beginMagnify(press);
    // At once: the reduced picture, magnified as far as the full one will be.
    QVERIFY(view->isMagnifying());
    QCOMPARE(view->image().size(), reduced);
    // With that scale of 4 the zoom would be 400, so a reduced pixel is as large on screen as a
    // file pixel will be at 100.
    QVERIFY(qAbs(view->zoom() - 100 * scale) < 0.5);
    // Then the file's own pixels, turned like the view, shown at 100 %.
    QTRY_COMPARE_WITH_TIMEOUT(view->image().size(), QSize(2000, 3200), 20000);
    QCOMPARE(view->zoom(), 100.0);
    // Row 200 lies in the top 1600 rows, which came from the red half.
    QVERIFY(QColor(view->image().pixel(1000, 200)).red() > 200);
    // The spot under the press may move by at most one reduced pixel, plus one for rounding.
    QVERIFY(QLineF(view->viewToImage(press), spot).length() < scale + 1);
    // The magnifier still follows the pointer, and lets go as before.
    const QPoint scroll = view->scrollPosition();
    view->moveMagnify(press + QPoint(10, 10));
    QVERIFY(view->scrollPosition() != scroll);
    view->endMagnify();
    // Letting go returns to the fitted view of the reduced picture.
    QVERIFY(view->autoShrink());
    QVERIFY(view->zoom() < 100);
}

void TestViewerLayout::staleFullSizeReadIsDropped()
{
    openWindow();
    QTemporaryDir dir;
    const QString big = bigJpeg(dir);
    const QString small = dir.filePath("small.png");
    QVERIFY(QImage(30, 20, QImage::Format_RGB32).save(small));
    QVERIFY(showAndWait(big));
    ImageView *view = m_w->viewer()->view();
    if (view->image().width() >= 3200)
        QSKIP("the reader gives no reduced decode");
    // Starts the full-size read and lets go straight away, so the read is still under way.
    view->beginMagnify(QPoint(20, 20));
    view->endMagnify();
    // The user has moved on before the full picture came.
    QVERIFY(showAndWait(small));
    // Gives the abandoned read time to finish; its result must not replace the small picture.
    QTest::qWait(1500);
    QCOMPARE(view->image().size(), QSize(30, 20));
}

void TestViewerLayout::clipboardGetsReadyPngFromWorker()
{
    openWindow();
    QTemporaryDir dir;
    const QString big = bigJpeg(dir);
    QVERIFY(showAndWait(big));
    ImageView *view = m_w->viewer()->view();
    if (view->image().width() >= 3200)
        QSKIP("the reader gives no reduced decode");
    // Plain text first, so an image left there by an earlier test cannot pass the checks.
    QGuiApplication::clipboard()->setText("nothing");
    action(Cmd::CopyImage)->trigger();
    // Nothing was read or encoded on the window's thread.
    QVERIFY(view->image().width() < 3200);
    // Right after the trigger there is no PNG yet, since the encoding runs on a worker.
    QVERIFY(!QGuiApplication::clipboard()->mimeData()->hasFormat("image/png"));
    QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->mimeData()->hasFormat("image/png"),
                             20000);
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    // Ready bytes only: no format a paste would have the window convert.
    QCOMPARE(data->formats(), QStringList{"image/png"});
    const QImage pasted = QImage::fromData(data->data("image/png"), "PNG");
    QCOMPARE(pasted.size(), QSize(3200, 2000));
    // Pixel 100,100 lies in the red left half of the file, not a scaled copy.
    QVERIFY(QColor(pasted.pixel(100, 100)).red() > 200);

    // Save As reads and writes on workers too.
    m_saveTarget = dir.filePath("saved.png");
    // Removed first, so a file from an earlier run cannot pass.
    QFile::remove(m_saveTarget);
    action(Cmd::SaveAs)->trigger();
    // The busy cursor goes away once saving has finished, which is what this waits for.
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::overrideCursor(), nullptr, 20000);
    QCOMPARE(QImage(m_saveTarget).size(), QSize(3200, 2000));
}

void TestViewerLayout::wallpaperAndPrintGetFullSize_data()
{
    QTest::addColumn<int>("command");
    QTest::newRow("wallpaper") << int(Cmd::SetWallpaper);
    QTest::newRow("print") << int(Cmd::Print);
}

void TestViewerLayout::wallpaperAndPrintGetFullSize()
{
    QFETCH(int, command);
    openWindow();
    QSize given;
    // Both dialogs replaced by lambdas that only record the picture's size, so no real dialog or
    // printer is used.
    ViewerDialogs dialogs;
    dialogs.wallpaper = [&given](QWidget *, const QImage &picture, const QString &) {
        given = picture.size();
    };
    dialogs.print = [&given](QWidget *, QPrinter *, const QImage &picture) {
        given = picture.size();
    };
    m_w->setDialogs(dialogs);
    QTemporaryDir dir;
    QVERIFY(showAndWait(bigJpeg(dir)));
    if (m_w->viewer()->view()->image().width() >= 3200)
        QSKIP("the reader gives no reduced decode");
    action(command)->trigger();
    // Read on a worker: the dialog comes once the picture is there.
    QVERIFY(!given.isValid());
    QTRY_COMPARE_WITH_TIMEOUT(given, QSize(3200, 2000), 20000);
}

void TestViewerLayout::commandsWaitForTheFileBeingRead()
{
    openWindow();
    QTemporaryDir dir;
    const QString a = bigJpeg(dir, "a.jpg");
    const QString b = bigJpeg(dir, "b.jpg");
    const QString c = dir.filePath("c.png");
    QVERIFY(QImage(30, 20, QImage::Format_RGB32).save(c));
    m_w->navigateToFolder(dir.path());
    // Three entries: two big JPEGs and one small PNG, waited for until nothing is loading.
    QTRY_COMPARE(m_w->browser()->grid()->count(), 3);
    QTRY_VERIFY(!m_w->viewer()->isLoading());

    // Right-clicking an entry shows it and opens the menu at once: its
    // picture commands follow the same rules as once it is shown.
    const QList<int> pictureItems{Cmd::CopyImage, Cmd::OpenWithEditor};
    // Selecting the first entry starts reading it; the menu below is opened while that read is
    // still on.
    m_w->browser()->grid()->setSelection({0});
    QVERIFY(m_w->viewer()->isLoading());
    auto *menu = m_w->findChild<QMenu *>("PopupMenuList");
    // Sending aboutToShow directly runs the menu's enabling without popping it up.
    Q_EMIT menu->aboutToShow();
    for (int n : pictureItems)
        QVERIFY2(action(n)->isEnabled(), qPrintable(QString::number(n)));
    Q_EMIT menu->aboutToHide();
    QTRY_VERIFY(!m_w->viewer()->isLoading());
    Q_EMIT menu->aboutToShow();
    for (int n : pictureItems)
        QVERIFY(action(n)->isEnabled());
    Q_EMIT menu->aboutToHide();

    // Chosen while the file is read, Save As runs once it is shown...
    m_saveTarget = dir.filePath("out.png");
    // b is being read when Save As is chosen; the prompt must come only once b is shown.
    m_w->viewer()->showImageFile(b, {}, {}, {}, true);
    QVERIFY(m_w->viewer()->isLoading());
    action(Cmd::SaveAs)->trigger();
    // The prompt is offered the shown file's own name.
    QTRY_COMPARE_WITH_TIMEOUT(m_saveRequests, QStringList{"b.jpg"}, 20000);
    // The busy cursor shows until the file is written.
    QVERIFY(QGuiApplication::overrideCursor());
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::overrideCursor(), nullptr, 20000);
    QCOMPARE(QImage(m_saveTarget).size(), QSize(3200, 2000));

    // ...and is dropped when the user moves on first.
    m_saveRequests.clear();
    m_w->viewer()->showImageFile(a, {}, {}, {}, true);
    QVERIFY(m_w->viewer()->isLoading());
    // Save As is chosen while a is still being read, then c is shown before a ever is.
    action(Cmd::SaveAs)->trigger();
    m_w->viewer()->showImageFile(c, {}, {}, {}, true);
    QTRY_VERIFY(!m_w->viewer()->isLoading());
    QTest::qWait(200);
    // After c has loaded and 200 ms more, no prompt was asked and no busy cursor is left.
    QVERIFY(m_saveRequests.isEmpty());
    QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

void TestViewerLayout::clearedViewerDisablesSaveAs()
{
    openWindow();
    QTemporaryDir dir;
    const QString a = dir.filePath("a.png");
    QVERIFY(QImage(30, 20, QImage::Format_RGB32).save(a));
    QVERIFY(showAndWait(a));
    auto *saveAs = m_w->findChild<QWidget *>("BtnSaveAs");
    QVERIFY(saveAs->isEnabled());
    // Given the folder instead of a picture, the viewer shows nothing and Save As is disabled at
    // once.
    m_w->viewer()->showImageFile(dir.path(), {}, {}, {}, true);
    QVERIFY(!saveAs->isEnabled());
    QVERIFY(showAndWait(a));
    QVERIFY(saveAs->isEnabled());
    // Clearing with empty texts disables it as well, after a picture had enabled it again.
    m_w->viewer()->clearViewer(QString(), QString());
    QVERIFY(!saveAs->isEnabled());
}

// QTEST_MAIN makes a QApplication, which the widgets here need.
QTEST_MAIN(TestViewerLayout)
#include "tst_viewerlayout.moc"
