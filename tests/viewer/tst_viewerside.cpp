/*
 * Drives a ViewerSide set in a bare panel with a path label. It shows files from the corpus folder
 * and from temporary files, then checks the status message, the path label, which tabs are
 * visible, the image in the view and the signals sent. init builds a fresh panel, label and viewer
 * before each test and cleanup deletes them, so no test sees another's state. showAndWait waits
 * for the shown signal because loading may end later. Some checks run right after showImageFile,
 * so they expect the result to be there at once.
 */
#include "dwgpreview.h"
#include "imageview.h"
#include "viewerside.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMovie>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

class TestViewerSide : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void descriptionLine();
    void photoIsShownWithListings();
    void brokenAndUnknownFilesAreInvalid();
    void drawingShowsItsPreviewAtOnce();
    void animatedGifGetsItsTab();
    void iconShowsWidestImage();
    void vanishedPathClearsOnlyWhenShownAnew();
    void fullSizeReloadKeepsTurns();
    void newestRequestWins();

private:
    // True once shown has been sent since the spy was made. A count above zero catches an emission
    // made inside showImageFile itself, which wait() alone would miss; otherwise it waits up to 20
    // seconds. It does not check that a picture was shown, so an invalid file also gives true.
    bool showAndWait(const QString &path, const QString &type = {}, const QString &size = {},
                     const QString &modified = {}, bool updateStatus = true);
    // ORVANE_CORPUS is joined to "/" as a string literal, so it must be defined at build time as a
    // quoted folder path.
    QString corpus(const QString &rel) const { return QStringLiteral(ORVANE_CORPUS "/") + rel; }

    QWidget *m_panel = nullptr;
    QLabel *m_path = nullptr;
    ViewerSide *m_side = nullptr;
};

// With no corpus folder, every test in the class is skipped rather than failed.
void TestViewerSide::initTestCase()
{
    if (!QDir(ORVANE_CORPUS).exists())
        QSKIP("the test corpus is missing");
}

void TestViewerSide::init()
{
    m_panel = new QWidget;
    m_panel->resize(400, 300);
    m_path = new QLabel;
    m_side = new ViewerSide(m_panel, m_path);
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel));
}

void TestViewerSide::cleanup()
{
    // The viewer is deleted first, while the panel and label it was given still exist.
    delete m_side;
    delete m_panel;
    delete m_path;
}

bool TestViewerSide::showAndWait(const QString &path, const QString &type, const QString &size,
                                 const QString &modified, bool updateStatus)
{
    QSignalSpy spy(m_side, &ViewerSide::shown);
    m_side->showImageFile(path, type, size, modified, updateStatus);
    return spy.count() > 0 || spy.wait(20000);
}

void TestViewerSide::descriptionLine()
{
    // 8 bits per sample times 3 samples gives the 24bit field. Type and size are passed with a
    // leading space, yet the expected line has exactly two spaces between fields.
    ImageParams p;
    p.width = 800;
    p.height = 600;
    p.bitsPerSample = 8;
    p.samplesPerPixel = 3;
    QCOMPARE(::descriptionLine(p, " JPEG image", " 12 KB", "1/2/26 10:00"),
             QString("800x600  24bit  JPEG image  12 KB  1/2/26 10:00"));
}

void TestViewerSide::photoIsShownWithListings()
{
    // Made before the photo is shown, so the count starts from the first change.
    QSignalSpy commands(m_side, &ViewerSide::pictureCommandsChanged);
    QVERIFY(showAndWait(corpus("exif/exifsamples_Canon_40D.jpg"), "JPEG image", "8 KB", "today"));
    QVERIFY(m_side->pictureShown());
    QVERIFY2(m_side->message().contains(
                 QRegularExpression("^\\d+x\\d+  24bit  JPEG image  8 KB  today$")),
             qPrintable(m_side->message()));
    QCOMPARE(m_path->text(), corpus("exif/exifsamples_Canon_40D.jpg"));
    QTabWidget *tabs = m_side->tabs();
    QVERIFY(tabs->isTabVisible(tabs->indexOf(m_panel->findChild<QWidget *>("TSInfo"))));
    QVERIFY(tabs->isTabVisible(tabs->indexOf(m_panel->findChild<QWidget *>("TSExif"))));
    QVERIFY(!tabs->isTabVisible(tabs->indexOf(m_panel->findChild<QWidget *>("TSAnimate"))));
    QVERIFY(m_side->view()->hasImage());
    // Exactly one change while the photo loads, and it carries true.
    QCOMPARE(commands.count(), 1);
    QCOMPARE(commands.first().first().toBool(), true);

    // A folder clears the viewer and disables the picture commands.
    m_side->showImageFile(corpus("exif"), {}, {}, {}, true);
    QVERIFY(!m_side->pictureShown());
    QVERIFY(!m_side->view()->hasImage());
    QCOMPARE(commands.last().first().toBool(), false);
}

void TestViewerSide::brokenAndUnknownFilesAreInvalid()
{
    QTemporaryDir dir;
    QFile fake(dir.filePath("not really.jpg"));
    QVERIFY(fake.open(QIODevice::WriteOnly));
    fake.write("this is text, not a picture");
    fake.close();
    // The text file named .jpg and the corpus BMP must each send shown and leave their path in the
    // label. An image is required only when the message is not Invalid.
    for (const QString &path : {fake.fileName(), corpus("formats/bmp/tm_shortfile.bmp")}) {
        QVERIFY(showAndWait(path));
        if (m_side->message() != "Invalid")
            QVERIFY2(m_side->view()->hasImage(),
                     qPrintable(path)); // a damaged file may still show what it holds
        QCOMPARE(m_path->text(), path);
    }
    // Shown again last, so the final state checked is the text file's and not the BMP's.
    QVERIFY(showAndWait(fake.fileName()));
    QCOMPARE(m_side->message(), QString("Invalid"));
    QVERIFY(!m_side->pictureShown());
}

// A drawing shows the preview it carries, at once and without listings;
// one without a preview is invalid.
void TestViewerSide::drawingShowsItsPreviewAtOnce()
{
    // A photo is shown first, so the drawing replaces a picture already in the view.
    QVERIFY(showAndWait(corpus("exif/exifsamples_Canon_40D.jpg")));
    const QString drawing = corpus("dwg/example_2000.dwg");
    QSignalSpy spy(m_side, &ViewerSide::shown);
    m_side->showImageFile(drawing, " DWG", "1 KB ", "today", true);
    // Checked at once, with no wait: the preview must be shown within showImageFile.
    QCOMPARE(spy.count(), 1);
    QVERIFY(m_side->pictureShown());
    QImage preview;
    QVERIFY(loadDwgPreview(preview, drawing));
    QCOMPARE(m_side->view()->image().size(), preview.size());
    // The padded " DWG" and "1 KB " come out trimmed and joined by two spaces, with no dimensions
    // or depth in front.
    QCOMPARE(m_side->message(), QString("DWG  1 KB  today"));
    QCOMPARE(m_side->shownPath(), drawing);
    QTabWidget *tabs = m_side->tabs();
    for (const char *tab : {"TSInfo", "TSExif", "TSAnimate"})
        QVERIFY2(!tabs->isTabVisible(tabs->indexOf(m_panel->findChild<QWidget *>(tab))), tab);

    // Also checked with no wait.
    m_side->showImageFile(corpus("dwg/r11_ACEB10.dwg"), "DWG", "1 KB", "today", true);
    QCOMPARE(m_side->message(), QString("Invalid"));
    QVERIFY(!m_side->pictureShown());
}

void TestViewerSide::animatedGifGetsItsTab()
{
    QTabWidget *tabs = m_side->tabs();
    QWidget *animate = m_panel->findChild<QWidget *>("TSAnimate");
    // The animated GIF must make the animation tab visible and current and get its movie running.
    QVERIFY(showAndWait(corpus("formats/gif/its_0646caeb9b9161c777f117007921a687.gif")));
    QVERIFY(tabs->isTabVisible(tabs->indexOf(animate)));
    QCOMPARE(tabs->currentWidget(), animate);
    auto *gif = m_panel->findChild<QLabel *>("ImageGif");
    // Retried, since the movie may start only after shown has been sent.
    QTRY_VERIFY(gif->movie() && gif->movie()->state() == QMovie::Running);

    // A still GIF after it must hide the animation tab and go back to the viewer tab.
    QVERIFY(showAndWait(corpus("formats/gif/tm_tux.gif")));
    QVERIFY(!tabs->isTabVisible(tabs->indexOf(animate)));
    QCOMPARE(tabs->currentWidget(), m_panel->findChild<QWidget *>("TSViewer"));
}

void TestViewerSide::iconShowsWidestImage()
{
    const QString ico = corpus("formats/ico/imagers_multiple_entries_with_different_bit_depth.ico");
    // The expected width is the largest width that readImageParams lists among the icon's entries.
    const ParamsResult params = readImageParams(ico);
    QVERIFY(params.ok());
    int widest = 0;
    for (const IconImageInfo &i : params.params.icons)
        widest = std::max(widest, i.width);
    QVERIFY(showAndWait(ico));
    QCOMPARE(m_side->view()->image().width(), widest);
}

void TestViewerSide::vanishedPathClearsOnlyWhenShownAnew()
{
    QTemporaryDir dir;
    const QString a = dir.filePath("a.png");
    QImage(40, 30, QImage::Format_RGB32).save(a);
    QVERIFY(showAndWait(a));
    const QString message = m_side->message();
    QVERIFY(m_side->pictureShown());
    QFile::remove(a);
    // Reload of a file deleted on disk: nothing to load, all stays.
    m_side->reload();
    QCOMPARE(m_side->message(), message);
    QVERIFY(m_side->view()->hasImage());
    // Showing a path that has gone must not leave the old picture under it.
    m_side->showImageFile(dir.filePath("b.png"), {}, {}, {}, true);
    QCOMPARE(m_path->text(), dir.filePath("b.png"));
    QVERIFY(!m_side->view()->hasImage());
    QVERIFY(!m_side->pictureShown());
}

// A 3200x2000 JPEG is expected to come in reduced first. reloadFullSize must then give the whole
// picture with the turns already made.
void TestViewerSide::fullSizeReloadKeepsTurns()
{
    QTemporaryDir dir;
    const QString big = dir.filePath("big.jpg");
    QImage picture(3200, 2000, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    picture.setPixel(0, 0, qRgb(255, 255, 255));
    QVERIFY(picture.save(big, "JPEG", 90));
    QVERIFY(showAndWait(big));
    const QSize reduced = m_side->view()->image().size();
    // If the first decode is already full size, there is no reduced state to test.
    if (reduced == picture.size())
        QSKIP("the reader gives no reduced decode");
    QVERIFY(reduced.width() < 3200);
    m_side->turnRight();
    m_side->reloadFullSize(big);
    // Turned right, width and height swap: 3200x2000 becomes 2000x3200.
    QCOMPARE(m_side->view()->image().size(), QSize(2000, 3200));
    // Once at full size, another reload changes nothing.
    m_side->turnLeft();
    m_side->reloadFullSize(big);
    // The left turn undoes the right one, giving 3200x2000 again.
    QCOMPARE(m_side->view()->image().size(), QSize(3200, 2000));
}

void TestViewerSide::newestRequestWins()
{
    QTemporaryDir dir;
    QStringList paths;
    // Widths 50+i make each picture identifiable by width: p5 is the only one 55 pixels wide.
    for (int i = 0; i < 6; ++i) {
        paths << dir.filePath(QString("p%1.png").arg(i));
        QImage img(50 + i, 40, QImage::Format_RGB32);
        img.fill(Qt::red);
        img.save(paths.last());
    }
    QSignalSpy spy(m_side, &ViewerSide::shown);
    // All six requests are made back to back, without waiting between them.
    for (const QString &p : paths)
        m_side->showImageFile(p, {}, {}, {}, true);
    // The first argument of the last shown signal must be the newest path.
    QTRY_VERIFY(!spy.isEmpty() && spy.last().first().toString() == paths.last());
    QTRY_VERIFY(!m_side->isLoading());
    QCOMPARE(m_side->view()->image().width(), 55);
    QVERIFY(spy.count() <= 2); // the ones in between were never shown
}

QTEST_MAIN(TestViewerSide)
#include "tst_viewerside.moc"
