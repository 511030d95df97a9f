// The viewer's quick first picture and its neighbours read ahead: a large
// JPEG shows its 1/8 picture, then the sharp one in its place at the same
// size on screen; a sharp read for a file left is dropped; the browser's
// neighbours are read while nothing else is, a step to one shows it without
// a decode, at most two are kept, and another folder or view size drops them.
#include "browserside.h"
#include "imageview.h"
#include "mainwindow.h"
#include "thumbgrid.h"
#include "viewerside.h"
#include "viewgeometry.h"

#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class TestViewerPrefetch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void quickPictureGivesWayToTheSharpOne();
    void sharpReadOfAFileLeftIsDropped();
    void thumbnailStandsInUntilThePictureComes_data();
    void thumbnailStandsInUntilThePictureComes();
    void neighboursAreShownWithoutADecode();
    void browserStepsUseNeighboursUntilTheFolderChanges();

private:
    // A photo-like JPEG: smooth colours, so that it saves and reads fast.
    static QString makeJpeg(const QString &path, QSize size, int hue, bool progressive = false);
    // What the view shows the picture as, in view pixels.
    QSize shownSize() const;
    bool settle(ViewerSide *viewer);

    QTemporaryDir m_dir;
    QString m_big;
    QWidget *m_panel = nullptr;
    QLabel *m_path = nullptr;
    ViewerSide *m_side = nullptr;
};

QString TestViewerPrefetch::makeJpeg(const QString &path, QSize size, int hue, bool progressive)
{
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb((x * 255 / size.width() + hue) & 255, y * 255 / size.height(), hue);
    }
    QImageWriter writer(path, "JPEG");
    writer.setQuality(85);
    writer.setProgressiveScanWrite(progressive);
    writer.write(picture);
    return path;
}

void TestViewerPrefetch::initTestCase()
{
    // Progressive, so that the quick read (its first scan) is far cheaper
    // than the sharp one (every scan) even where our own code runs slower,
    // as under the address sanitizer.
    m_big = makeJpeg(m_dir.filePath("big.jpg"), QSize(4800, 3200), 40, true);
}

void TestViewerPrefetch::init()
{
    m_panel = new QWidget;
    m_panel->resize(1000, 700);
    m_path = new QLabel;
    m_side = new ViewerSide(m_panel, m_path);
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel));
}

void TestViewerPrefetch::cleanup()
{
    delete m_side;
    delete m_panel;
    delete m_path;
}

QSize TestViewerPrefetch::shownSize() const
{
    const ImageView *view = m_side->view();
    return zoomedSize(view->image().size(), view->zoom());
}

// Waits until nothing is read any more, neighbours included.
bool TestViewerPrefetch::settle(ViewerSide *viewer)
{
    int decodes = -1;
    for (int i = 0; i < 60 && decodes != viewer->decodeCount(); ++i) {
        decodes = viewer->decodeCount();
        QTest::qWait(500);
        if (viewer->isLoading() || viewer->isSharpening())
            decodes = -1;
    }
    return !viewer->isLoading() && !viewer->isSharpening();
}

void TestViewerPrefetch::quickPictureGivesWayToTheSharpOne()
{
    QSignalSpy shown(m_side, &ViewerSide::shown);
    QSignalSpy sharp(m_side, &ViewerSide::shownSharp);
    QSize quickShown;
    QImage quickPicture;
    bool blank = false;
    connect(m_side, &ViewerSide::shown, this, [&] {
        quickShown = shownSize();
        quickPicture = m_side->view()->image();
    });
    connect(m_side->view(), &ImageView::imageChanged, this,
            [&] { blank = blank || !m_side->view()->hasImage(); });
    // The two reads run side by side; the quick one all but always comes
    // first, and a sharp one that does not is shown at once instead.
    int decodes = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        m_side->clearViewer({}, {});
        QVERIFY(settle(m_side));
        shown.clear();
        sharp.clear();
        blank = false;
        decodes = m_side->decodeCount();
        m_side->showImageFile(m_big, "JPEG", "1 MB", "today", true);
        QVERIFY(shown.wait(20000));
        if (m_side->isSharpening())
            break;
    }
    QVERIFY(m_side->isSharpening());
    QVERIFY(m_side->pictureShown());
    QVERIFY(m_side->shownReduced());
    QTRY_COMPARE_WITH_TIMEOUT(sharp.count(), 1, 20000);
    QCOMPARE(sharp.first().first().toString(), m_big);
    QCOMPARE(shown.count(), 1);
    QVERIFY(!blank);
    // 1/4 of the file, shown exactly where and as large as the quick one.
    QCOMPARE(m_side->view()->image().size(), QSize(1200, 800));
    QVERIFY(quickPicture.width() < 1200);
    QCOMPARE(shownSize(), quickShown);
    QCOMPARE(m_side->view()->sourceScale(), 4.0);
    QCOMPARE(m_side->decodeCount(), decodes + 2);
    QVERIFY(m_side->message().startsWith("4800x3200  24bit  JPEG"));
}

void TestViewerPrefetch::thumbnailStandsInUntilThePictureComes_data()
{
    QTest::addColumn<QSize>("thumbSize");
    QTest::addColumn<int>("barHeight"); // black bars above and below the picture
    QTest::addColumn<bool>("standsIn");
    QTest::newRow("same shape") << QSize(120, 80) << 0 << true;
    QTest::newRow("black bars of an EXIF thumbnail") << QSize(160, 120) << 7 << true;
    QTest::newRow("turned against the file") << QSize(80, 120) << 0 << false;
    QTest::newRow("too small to show") << QSize(12, 8) << 0 << false;
}

void TestViewerPrefetch::thumbnailStandsInUntilThePictureComes()
{
    QFETCH(QSize, thumbSize);
    QFETCH(int, barHeight);
    QFETCH(bool, standsIn);
    QImage thumbnail(thumbSize, QImage::Format_RGB32);
    thumbnail.fill(QColor(255, 255, 0));
    for (int y = 0; y < barHeight; ++y)
        for (int x = 0; x < thumbSize.width(); ++x) {
            thumbnail.setPixel(x, y, qRgb(0, 0, 0));
            thumbnail.setPixel(x, thumbSize.height() - 1 - y, qRgb(0, 0, 0));
        }
    QSignalSpy shown(m_side, &ViewerSide::shown);
    QSignalSpy sharp(m_side, &ViewerSide::shownSharp);
    QImage preview;
    QSize previewShown;
    connect(m_side, &ViewerSide::previewShown, this, [&](const QString &path) {
        QCOMPARE(path, m_big);
        QCOMPARE(shown.count(), 0); // before the file's own pixels
        preview = m_side->view()->image();
        previewShown = shownSize();
    });
    m_side->offerPreview(m_big, thumbnail);
    m_side->showImageFile(m_big, {}, {}, {}, true);
    QTRY_COMPARE_WITH_TIMEOUT(sharp.count(), 1, 20000);
    QCOMPARE(!preview.isNull(), standsIn);
    if (standsIn) {
        // Where and as large as the picture that follows, the bars cut off.
        QCOMPARE(previewShown, shownSize());
        QCOMPARE(preview.pixel(preview.width() / 2, 1), qRgb(255, 255, 0));
        QCOMPARE(preview.pixel(preview.width() / 2, preview.height() - 2), qRgb(255, 255, 0));
    }
    // The offer is used once: showing the file again reads it with no stand-in.
    preview = QImage();
    m_side->clearViewer({}, {});
    QVERIFY(settle(m_side));
    m_side->showImageFile(m_big, {}, {}, {}, true);
    QTRY_COMPARE_WITH_TIMEOUT(sharp.count(), 2, 20000);
    QVERIFY(preview.isNull());
}

void TestViewerPrefetch::sharpReadOfAFileLeftIsDropped()
{
    // Both reads of the first file are under way when the second is asked
    // for; the first's sharp picture must not stand in for the second's.
    const QString other = makeJpeg(m_dir.filePath("other.jpg"), QSize(4800, 3200), 200);
    QSignalSpy shown(m_side, &ViewerSide::shown);
    QSignalSpy sharp(m_side, &ViewerSide::shownSharp);
    m_side->showImageFile(m_big, {}, {}, {}, true);
    m_side->showImageFile(other, {}, {}, {}, true);
    QVERIFY(settle(m_side));
    QCOMPARE(shown.count(), 1);
    QCOMPARE(sharp.count(), 1);
    QCOMPARE(sharp.first().first().toString(), other);
    const QImage picture = m_side->view()->image();
    QCOMPARE(picture.size(), QSize(1200, 800));
    QVERIFY2(qAbs(qBlue(picture.pixel(600, 400)) - 200) < 8,
             qPrintable(QString::number(qBlue(picture.pixel(600, 400)))));
    QCOMPARE(m_path->text(), other);
}

void TestViewerPrefetch::neighboursAreShownWithoutADecode()
{
    QStringList files;
    for (int i = 0; i < 4; ++i)
        files << makeJpeg(m_dir.filePath(QString("n%1.jpg").arg(i)), QSize(1400, 1000), i * 50);
    QSignalSpy shown(m_side, &ViewerSide::shown);
    int decodesWhenShown = -1; // the neighbours are read once it is shown
    connect(m_side, &ViewerSide::shown, this, [&] { decodesWhenShown = m_side->decodeCount(); });
    m_side->showImageFile(files[1], {}, {}, {}, true);
    m_side->setNeighbours({files[2], files[0]});
    QVERIFY(settle(m_side));
    QCOMPARE(m_side->prefetched().size(), 2);
    const int decodes = m_side->decodeCount();
    QCOMPARE(decodes, 4); // the quick picture, the sharp one and the two neighbours

    // Steps forward: each shows a neighbour read ahead, keeps the file left
    // as the one behind and reads only the new one ahead.
    for (int i = 2; i < 4; ++i) {
        const int before = m_side->decodeCount();
        shown.clear();
        m_side->showImageFile(files[i], "JPEG", {}, {}, true);
        QVERIFY(shown.wait(5000));
        QCOMPARE(decodesWhenShown, before);
        QCOMPARE(m_side->view()->image().size(), QSize(1400, 1000));
        QVERIFY(m_side->message().startsWith("1400x1000  24bit  JPEG"));
        QVERIFY(m_side->prefetched().size() <= 2);
        m_side->setNeighbours(QStringList{files.value(i + 1), files[i - 1]}.filter(".jpg"));
        QVERIFY(m_side->prefetched().contains(files[i - 1]));
        QVERIFY(settle(m_side));
        QCOMPARE(m_side->decodeCount(), before + (i + 1 < 4 ? 1 : 0));
        QVERIFY(m_side->prefetched().size() <= 2);
    }
    QCOMPARE(m_side->prefetched(), QStringList{files[2]});

    // Another view size reads the neighbours again, at that size.
    m_panel->resize(700, 500);
    QTRY_VERIFY(m_side->prefetched().isEmpty());
    QVERIFY(settle(m_side));
    QCOMPARE(m_side->prefetched(), QStringList{files[2]});
    const int resized = m_side->decodeCount();
    m_side->showImageFile(files[2], {}, {}, {}, true);
    QVERIFY(shown.wait(5000));
    QCOMPARE(decodesWhenShown, resized);

    // A neighbour that cannot be read is tried once, not over and over.
    const QString broken = m_dir.filePath("broken.jpg");
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("\xFF\xD8 not a picture");
    file.close();
    QVERIFY(settle(m_side));
    const int beforeBroken = m_side->decodeCount();
    m_side->setNeighbours({broken, files[1]});
    QVERIFY(settle(m_side));
    QCOMPARE(m_side->decodeCount(), beforeBroken + 2);
    QCOMPARE(m_side->prefetched(), QStringList{files[1]});
}

void TestViewerPrefetch::browserStepsUseNeighboursUntilTheFolderChanges()
{
    QTemporaryDir home;
    QTemporaryDir folder;
    QTemporaryDir other;
    QStringList files;
    for (int i = 0; i < 4; ++i)
        files << makeJpeg(folder.filePath(QString("p%1.jpg").arg(i)), QSize(1400, 1000), i * 60);
    QVERIFY(QDir().mkdir(folder.filePath("sub")));
    makeJpeg(other.filePath("o.jpg"), QSize(1400, 1000), 200);

    auto w = std::make_unique<MainWindow>(home.path());
    w->resize(1000, 700);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    QTRY_VERIFY(w->browsingActive());
    w->navigateToFolder(folder.path());
    ThumbnailGrid *grid = w->browser()->grid();
    QTRY_COMPARE(w->browser()->listedFolder(), folder.path());
    QTRY_COMPARE(grid->count(), 5);
    ViewerSide *viewer = w->viewer();
    // The folder comes first, then p0..p3.
    grid->setSelection({2});
    QTRY_COMPARE(viewer->shownPath(), files[1]);
    QCOMPARE(viewer->neighbours(), (QStringList{files[2], files[0]}));
    QVERIFY(settle(viewer));
    QCOMPARE(viewer->prefetched().size(), 2);

    // The arrow key steps to the next picture without reading it.
    const int decodes = viewer->decodeCount();
    grid->setFocus();
    QSignalSpy shown(viewer, &ViewerSide::shown);
    int decodesWhenShown = -1;
    connect(viewer, &ViewerSide::shown, this, [&] { decodesWhenShown = viewer->decodeCount(); });
    QTest::keyClick(grid, Qt::Key_Right);
    QVERIFY(shown.wait(5000));
    QCOMPARE(viewer->shownPath(), files[2]);
    QCOMPARE(decodesWhenShown, decodes);
    QCOMPARE(viewer->neighbours(), (QStringList{files[3], files[1]}));
    // At the first picture only the one after is a neighbour: the folder
    // before it is none.
    grid->setSelection({1});
    QTRY_COMPARE(viewer->shownPath(), files[0]);
    QCOMPARE(viewer->neighbours(), QStringList{files[1]});
    QVERIFY(viewer->prefetched().size() <= 2);

    // Another folder: nothing read ahead is kept, nor comes in later.
    QVERIFY(viewer->prefetched().contains(files[1]));
    w->navigateToFolder(other.path());
    QTRY_COMPARE(w->browser()->listedFolder(), other.path());
    QVERIFY(viewer->prefetched().isEmpty());
    QVERIFY(viewer->neighbours().isEmpty());
    QVERIFY(settle(viewer));
    QVERIFY(viewer->prefetched().isEmpty());
}

QTEST_MAIN(TestViewerPrefetch)
#include "tst_viewerprefetch.moc"
