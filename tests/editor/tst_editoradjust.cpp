// The editor's picture dialogs (Preview for rotate, contrast, RGB and HSL;
// Resize; SoftShadow) and what a user expects of saving, loading and
// looking at a document: metadata kept, icons asked about, reasons for
// failed loads, the status panes, zoom keys and the wheel.
#include "adjustdialog.h"
#include "editorwindow.h"
#include "folderimages.h"
#include "imagereader.h"
#include "imageview.h"
#include "processing.h"
#include "resizedialog.h"
#include "shellui.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <exiv2/exiv2.hpp>

#include <memory>

namespace {

// Root of the sample files, fixed when the tests are built; each test that needs one of these
// files skips when the file is absent.
const QString Corpus = QStringLiteral(ORVANE_CORPUS);

// Builds an opaque picture whose pixels can be predicted. Red rises with x and green with y, from
// 0 up to 254 for the usual sizes: at w = 1000, x = 999 gives 999 * 255 / 1000 = 254 by integer
// division. Blue alternates between 220 and 30 in 10-pixel squares.
QImage testPicture(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y,
                         qRgb((x * 255) / w, (y * 255) / h, ((x / 10 + y / 10) % 2) ? 220 : 30));
    return img;
}

// Reads one Exif tag of a file on disk and returns it as a number, or -1 when the tag is not
// there.
long exifNumber(const QString &path, const char *key)
{
    // encodeName gives the path in the local file-name encoding that Exiv2 expects as a
    // std::string.
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    const auto it = image->exifData().findKey(Exiv2::ExifKey(key));
    return it == image->exifData().end() ? -1 : it->toLong();
}

// Types into a line edit as a user would: the box's text, then textEdited.
void typeInto(QLineEdit *edit, const QString &text)
{
    // Selecting everything and pressing Backspace empties the box first, so the typed text
    // replaces it. keyClicks then sends one key per character, so the dialog also sees every
    // partial text, such as a lone "-".
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

} // namespace

// Each test gets a fresh temporary directory and a fresh editor from init() and gives both back in
// cleanup(). Questions and save dialogs are answered from queues that the test fills before it
// calls the editor.
class TestEditorAdjust : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    // Faults of saving, loading and showing.
    void savingKeepsTheFilesMetadata();
    void savingAnIconAsksAndKeepsTheDocument();
    void titleCarriesOnlyTheDocument();
    void filePropertiesWithoutFileManager();
    void damagedPictureOpensWithWarning();
    void transparencyShowsOnSquares();
    // What users expect.
    void sizePaneAndZoomKeys();
    void pageKeysStepThroughTheFolder();
    void ctrlWheelWalksTheZoomList();
    // The Preview dialog.
    void previewCopySize_data();
    void previewCopySize();
    void numberBoxesAndTrackBarsKeepInStep();
    void previewStartsFromTheCopyEachTime();
    void okAppliesOneUndoStep_data();
    void okAppliesOneUndoStep();
    void okWithoutChangeRecordsNothing();
    void selectionLimitsOnlyTheDocument();
    // Resize and SoftShadow.
    void resizeLockAndStretch();
    void resizeCut();
    void softShadow();

private:
    EditorWindow *editor() { return m_editor.get(); }
    QString writePicture(const QString &name, const QImage &image);
    // Opens a file in the fixture's editor and reports whether loadImageFile succeeded.
    bool open(const QString &path) { return m_editor->loadImageFile(path, true, true); }
    // Clicks OK and waits for the dialog to end.
    static int finish(QDialog *dialog, QPushButton *ok);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<EditorWindow> m_editor;
    // Text of every question the editor asked, in order, so a test can check what was asked and
    // how often.
    QStringList m_asked;
    // Answers handed to questions in order. When the queue is empty, a question gets Cancel.
    QList<QMessageBox::StandardButton> m_answers;
    // Paths that Save As receives instead of a file dialog, one per call. When the queue is empty,
    // the call gets an empty string.
    QStringList m_saveTargets;
};

void TestEditorAdjust::init()
{
    // The editor gets a "data" directory inside the temporary one, so whatever it writes there is
    // removed with the directory.
    m_dir = std::make_unique<QTemporaryDir>();
    QDir(m_dir->path()).mkpath(QStringLiteral("data"));
    m_asked.clear();
    m_answers.clear();
    m_saveTargets.clear();
    m_editor = std::make_unique<EditorWindow>(m_dir->filePath(QStringLiteral("data")));
    EditorPrompts &p = m_editor->prompts();
    // The prompts are replaced before the window is shown, so no real message box or file dialog
    // can block a test.
    p.ask = [this](QWidget *, QMessageBox::Icon, const QString &, const QString &text,
                   QMessageBox::StandardButtons) {
        m_asked << text;
        return m_answers.isEmpty() ? QMessageBox::Cancel : m_answers.takeFirst();
    };
    p.saveFileName = [this](QWidget *, const QString &, const QString &, const QStringList &, int) {
        return m_saveTargets.isEmpty() ? QString() : m_saveTargets.takeFirst();
    };
    m_editor->resize(700, 500);
    m_editor->show();
    // The window must be exposed before firstActivation runs, so the view already has its real
    // size.
    QVERIFY(QTest::qWaitForWindowExposed(m_editor.get()));
    m_editor->firstActivation();
}

void TestEditorAdjust::cleanup()
{
    // The editor is destroyed first, while the directory it was given still exists.
    m_editor.reset();
    m_dir.reset();
}

QString TestEditorAdjust::writePicture(const QString &name, const QImage &image)
{
    const QString path = m_dir->filePath(name);
    // Returns an empty path when saving fails, so a later open() of that path fails too.
    return image.save(path) ? path : QString();
}

int TestEditorAdjust::finish(QDialog *dialog, QPushButton *ok)
{
    // The spy must exist before the click, because clicking OK may emit finished at once, before
    // wait() is ever called.
    QSignalSpy finished(dialog, &QDialog::finished);
    ok->click();
    if (finished.isEmpty())
        finished.wait(10000);
    return finished.isEmpty() ? -1 : finished.first().first().toInt();
}

// --- faults -------------------------------------------------------------------

void TestEditorAdjust::savingKeepsTheFilesMetadata()
{
    const QString source = Corpus + QStringLiteral("/exif/exifsamples_hdr_canon_hdr_NO.jpg");
    if (!QFile::exists(source))
        QSKIP("the test corpus is missing");
    const QString path = m_dir->filePath(QStringLiteral("photo.jpg"));
    QVERIFY(QFile::copy(source, path));
    // A copied file can keep the corpus file's read-only mode; owner read and write lets save()
    // overwrite it in place.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    QVERIFY(open(path));
    // Opened upright (the file says: turn by 90 degrees).
    QCOMPARE(editor()->view()->image().size(), QSize(1536, 2048));
    editor()->doCommand(ECmd::Negative);
    // save() may ask a question before it writes; the queued Yes is the answer it gets.
    m_answers << QMessageBox::Yes;
    QVERIFY(editor()->save());
    // The pixels are already upright, so the saved orientation is 1 (none). The pixel dimensions
    // describe the stored 1536 x 2048 picture.
    QCOMPARE(exifNumber(path, "Exif.Image.Orientation"), 1L);
    QCOMPARE(exifNumber(path, "Exif.Photo.PixelXDimension"), 1536L);
    QCOMPARE(exifNumber(path, "Exif.Photo.PixelYDimension"), 2048L);
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    QVERIFY(!image->iptcData().empty());
    QVERIFY(!image->xmpData().empty());
    // Reading the saved file back still gives 1536 x 2048, so the turn is not applied a second
    // time.
    QCOMPARE(readImage(path).image.size(), QSize(1536, 2048));
    // Save As TIFF takes it along too.
    const QString tiff = m_dir->filePath(QStringLiteral("photo.tif"));
    m_saveTargets << tiff;
    QVERIFY(editor()->saveAs());
    QCOMPARE(exifNumber(tiff, "Exif.Image.Orientation"), 1L);
    QCOMPARE(exifNumber(tiff, "Exif.Photo.PixelXDimension"), 1536L);
}

void TestEditorAdjust::savingAnIconAsksAndKeepsTheDocument()
{
    const QString path = writePicture(QStringLiteral("big.png"), testPicture(300, 200));
    QVERIFY(open(path));
    editor()->doCommand(ECmd::Negative);
    const QImage edited = editor()->view()->image();
    const QString icon = m_dir->filePath(QStringLiteral("big.ico"));
    // Refused: nothing written.
    m_saveTargets << icon;
    // Answering No to the size question makes saveAs() return false and write no file.
    m_answers << QMessageBox::No;
    QVERIFY(!editor()->saveAs());
    QCOMPARE(m_asked.size(), 1);
    // Exactly one question was asked, and its text names the 256 x 256 limit.
    QVERIFY2(m_asked[0].contains(QStringLiteral("256 x 256")), qPrintable(m_asked[0]));
    QVERIFY(!QFile::exists(icon));
    // Agreed: a reduced icon is written, the document keeps its size, path
    // and unsaved state.
    m_saveTargets << icon;
    m_answers << QMessageBox::Yes;
    QVERIFY(editor()->saveAs());
    const ReadResult written = readImage(icon);
    QVERIFY(written.ok());
    QVERIFY(written.image.width() <= 256 && written.image.height() <= 256);
    // After the icon is written, the document's own pixels are still the edited 300 x 200 picture.
    QCOMPARE(editor()->view()->image(), edited);
    QCOMPARE(editor()->documentPath(), QFileInfo(path).absoluteFilePath());
    QVERIFY(editor()->isModified());
}

void TestEditorAdjust::titleCarriesOnlyTheDocument()
{
    const QString a = writePicture(QStringLiteral("a.png"), testPicture(20, 20));
    const QString b = writePicture(QStringLiteral("b.png"), testPicture(30, 20));
    QVERIFY(open(a));
    QVERIFY(open(b));
    // Only the document opened last, b.png, appears in the title.
    QCOMPARE(editor()->windowTitle(), QStringLiteral("[b.png] Vimago Free Image Editor V4.0.0"));
    // Qt appends the application's display name to every window's title; a
    // document caption there would follow every later title and dialog.
    QVERIFY2(!QGuiApplication::applicationDisplayName().contains(QLatin1String("png")),
             qPrintable(QGuiApplication::applicationDisplayName()));
}

void TestEditorAdjust::filePropertiesWithoutFileManager()
{
    // No session bus: no file manager can answer.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    auto fresh = std::make_unique<EditorWindow>(m_dir->filePath(QStringLiteral("data")));
    // Any question this editor asks is answered with Ok, so no message box can block.
    fresh->prompts().ask = [](QWidget *, QMessageBox::Icon, const QString &, const QString &,
                              QMessageBox::StandardButtons) { return QMessageBox::Ok; };
    fresh->show();
    fresh->firstActivation();
    const QString path = writePicture(QStringLiteral("p.png"), testPicture(20, 20));
    QVERIFY(fresh->loadImageFile(path, false, false));
    QString shown;
    // After 200 ms this records which modal dialog is up and closes it, so doCommand below can
    // return.
    QTimer::singleShot(200, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal)
            shown = QString::fromLatin1(modal->metaObject()->className());
        if (auto *d = qobject_cast<QDialog *>(modal))
            d->reject();
    });
    // A second, later timer closes any modal dialog still open, so a dialog that took over the
    // event loop cannot hang the test.
    QTimer::singleShot(3000, [] {
        if (auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            d->reject();
    });
    fresh->doCommand(ECmd::FileProperties);
    // The editor's own properties dialog appears, even though no file manager can be asked.
    QCOMPARE(shown, QStringLiteral("FilePropertiesDialog"));
}

void TestEditorAdjust::damagedPictureOpensWithWarning()
{
    const QString damaged = Corpus + QStringLiteral("/exif/exifsamples_corrupted.jpg");
    if (!QFile::exists(damaged))
        QSKIP("the test corpus is missing");
    const ReadResult r = readImage(damaged);
    // The test only makes sense when readImage reports a warning for this file.
    if (r.warning.isEmpty())
        QSKIP("the reader finds no damage in this file");
    QVERIFY(open(damaged));
    // The damage is not reported as a question; it is reported in the SPNev status pane.
    QVERIFY(m_asked.isEmpty());
    auto *pane = editor()->findChild<QLabel *>(QStringLiteral("SPNev"));
    QVERIFY2(pane->text().contains(QLatin1String("Warning")), qPrintable(pane->text()));
    // A hint comes and goes; the warning comes back, until a sound picture
    // is opened.
    QStatusTipEvent hint(QStringLiteral("Open"));
    QApplication::sendEvent(editor(), &hint);
    // A status tip replaces the pane text, written with a leading space like the other pane texts.
    QCOMPARE(pane->text(), QStringLiteral(" Open"));
    QStatusTipEvent none{QString()};
    QApplication::sendEvent(editor(), &none);
    // An empty tip brings back the warning, not an empty pane.
    QVERIFY(pane->text().contains(QLatin1String("Warning")));
    QVERIFY(open(writePicture(QStringLiteral("sound.png"), testPicture(20, 20))));
    // Opening an undamaged picture clears the warning; the pane then reads " Ready".
    QCOMPARE(pane->text(), QStringLiteral(" Ready"));
}

void TestEditorAdjust::transparencyShowsOnSquares()
{
    QImage clear(64, 64, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    const QString path = writePicture(QStringLiteral("clear.png"), clear);
    QVERIFY(open(path));
    ImageView *v = editor()->view();
    // A background colour that no checker square uses makes any gap in the squares easy to see.
    v->setBackgroundColor(QColor(200, 10, 10));
    // At 100% the 64-pixel picture covers the sampled area of 20 pixels around its centre.
    v->setZoom(100);
    const QImage shot = v->viewport()->grab().toImage();
    const QPoint centre = v->imageToView(QPointF(32, 32)).toPoint();
    QSet<QRgb> colours;
    for (int dy = -20; dy < 20; dy += 4)
        for (int dx = -20; dx < 20; dx += 4)
            colours << (shot.pixel(centre + QPoint(dx, dy)) | 0xff000000u);
    QVERIFY(!colours.contains(qRgb(200, 10, 10)));
    // At least two colours under a fully transparent picture means a pattern of squares was drawn.
    QVERIFY2(colours.size() >= 2, "no squares under the transparent picture");
    // Outside the picture the background stays.
    QCOMPARE(shot.pixel(1, 1) | 0xff000000u, qRgb(200, 10, 10));
}

// --- what users expect -------------------------------------------------------

void TestEditorAdjust::sizePaneAndZoomKeys()
{
    auto *pane = editor()->findChild<QLabel *>(QStringLiteral("SPImageSize"));
    QVERIFY(pane);
    // The pane is empty while no document is open.
    QVERIFY(pane->text().isEmpty());
    const QString path = writePicture(QStringLiteral("big.png"), testPicture(2000, 1500));
    QVERIFY(open(path));
    QCOMPARE(pane->text(), QStringLiteral(" 2000 x 1500"));
    ImageView *v = editor()->view();
    const double fitted = v->zoom();
    // A 2000 x 1500 picture fitted into a 700 x 500 window needs a zoom below 50%.
    QVERIFY(fitted < 50);
    // Zooming in from the fitted value moves to the next step of the zoom list, 50. Ctrl+= also
    // zooms in, to 75, and Ctrl+- goes back one step.
    QTest::keyClick(editor(), Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(v->zoom(), 50.0);
    QTest::keyClick(editor(), Qt::Key_Equal, Qt::ControlModifier);
    QCOMPARE(v->zoom(), 75.0);
    QTest::keyClick(editor(), Qt::Key_Minus, Qt::ControlModifier);
    QCOMPARE(v->zoom(), 50.0);
    // Ctrl+0 returns to the fitted zoom; the tolerance of 0.5 allows for rounding.
    QTest::keyClick(editor(), Qt::Key_0, Qt::ControlModifier);
    QVERIFY(std::abs(v->zoom() - fitted) < 0.5);
    // The pane follows a change of size.
    editor()->view()->applyOperation(
        QStringLiteral("Turn"), [](const QImage &i, const Selection &) { return turnLeft(i); });
    QCOMPARE(pane->text(), QStringLiteral(" 1500 x 2000"));
}

void TestEditorAdjust::pageKeysStepThroughTheFolder()
{
    const QString a = writePicture(QStringLiteral("a.png"), testPicture(20, 20));
    writePicture(QStringLiteral("b.png"), testPicture(30, 20));
    writePicture(QStringLiteral("c.png"), testPicture(40, 20));
    QVERIFY(open(a));
    // The test asks nextImageInFolder for the next file instead of assuming b.png, because the
    // folder also holds the "data" directory.
    const QString next = nextImageInFolder(editor()->documentPath());
    QVERIFY(!next.isEmpty());
    // The keys are sent to the viewport, where focus sits while the user looks at the picture.
    QTest::keyClick(editor()->view()->viewport(), Qt::Key_PageDown);
    QCOMPARE(editor()->documentPath(), QFileInfo(next).absoluteFilePath());
    QTest::keyClick(editor()->view()->viewport(), Qt::Key_PageUp);
    QCOMPARE(editor()->documentPath(), QFileInfo(a).absoluteFilePath());
}

void TestEditorAdjust::ctrlWheelWalksTheZoomList()
{
    const QString path = writePicture(QStringLiteral("big.png"), testPicture(2000, 1500));
    QVERIFY(open(path));
    ImageView *v = editor()->view();
    QVERIFY(v->zoom() < 50);
    const QPointF at(v->viewport()->width() / 2.0, v->viewport()->height() / 2.0);
    // Sends a Ctrl+wheel event at the viewport centre. An angle delta of 120 is one notch, as Qt
    // counts it.
    auto wheel = [&](int delta) {
        QWheelEvent e(at, v->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(v->viewport(), &e);
    };
    wheel(120); // one notch from the fitted view: the next step of the list
    QCOMPARE(v->zoom(), 50.0);
    // A fine wheel adds up its small turns to one notch.
    for (int i = 0; i < 3; ++i)
        wheel(40);
    QCOMPARE(v->zoom(), 75.0);
    // A notch of -120 goes one step back down the list.
    wheel(-120);
    QCOMPARE(v->zoom(), 50.0);
}

// --- the Preview dialog --------------------------------------------------------

void TestEditorAdjust::previewCopySize_data()
{
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("copy");
    // From these rows: a 100 x 80 picture is copied at its own size, and a 3600 x 2400 picture at
    // a tenth of each side, 360 x 240.
    QTest::newRow("small at its size") << QSize(100, 80) << QSize(100, 80);
    QTest::newRow("large reduced") << QSize(3600, 2400) << QSize(360, 240);
}

void TestEditorAdjust::previewCopySize()
{
    QFETCH(QSize, picture);
    QFETCH(QSize, copy);
    const QString path =
        writePicture(QStringLiteral("p.png"), testPicture(picture.width(), picture.height()));
    QVERIFY(open(path));
    // Page 1 is the contrast page; the page numbers follow okAppliesOneUndoStep_data: 0 rotate, 1
    // contrast, 2 RGB, 3 HSL.
    AdjustDialog d(editor()->view(), 1, editor());
    QCOMPARE(d.previewCopy().size(), copy);
    QCOMPARE(d.windowTitle(), QStringLiteral("Preview"));
    QCOMPARE(d.LabelMsg->text(), QStringLiteral(" Contrast"));
}

void TestEditorAdjust::numberBoxesAndTrackBarsKeepInStep()
{
    const QString path = writePicture(QStringLiteral("p.png"), testPicture(120, 90));
    QVERIFY(open(path));
    AdjustDialog rgb(editor()->view(), 2, editor());
    auto *editR = rgb.findChild<QLineEdit *>(QStringLiteral("EditR"));
    // Moving the slider writes its value into the box.
    rgb.TrackBarR->setValue(50);
    QCOMPARE(editR->text(), QStringLiteral("50"));
    // A lone "-" is not yet a number, so the slider keeps 50.
    typeInto(editR, QStringLiteral("-"));
    QCOMPARE(rgb.TrackBarR->value(), 50);
    // The keys are appended to the "-", which gives "-30"; the slider then follows.
    QTest::keyClicks(editR, QStringLiteral("30"));
    QCOMPARE(rgb.TrackBarR->value(), -30);
    QCOMPARE(editR->text(), QStringLiteral("-30"));
    // 500 is out of range, so the slider stops at 225. The box text is rewritten to "225" with the
    // cursor at its end, position 3.
    typeInto(editR, QStringLiteral("500"));
    QCOMPARE(rgb.TrackBarR->value(), 225);
    QCOMPARE(editR->text(), QStringLiteral("225"));
    QCOMPARE(editR->cursorPosition(), 3);
    // Text that is not a number sets both the box and the slider to 0.
    typeInto(editR, QStringLiteral("x"));
    QCOMPARE(rgb.TrackBarR->value(), 0);
    QCOMPARE(editR->text(), QStringLiteral("0"));

    AdjustDialog turn(editor()->view(), 0, editor());
    // The rotate slider counts hundredths of a degree: 12.5 becomes 1250, and 4550 is shown as
    // 45.5.
    typeInto(turn.EditRotate, QStringLiteral("12.5"));
    QCOMPARE(turn.TrackBarRotate->value(), 1250);
    QCOMPARE(turn.EditRotate->text(), QStringLiteral("12.5"));
    typeInto(turn.EditRotate, QStringLiteral("abc"));
    QCOMPARE(turn.EditRotate->text(), QStringLiteral("0"));
    QCOMPARE(turn.TrackBarRotate->value(), 0);
    turn.TrackBarRotate->setValue(4550);
    QCOMPARE(turn.EditRotate->text(), QStringLiteral("45.5"));
    QCOMPARE(turn.adjustment().angle, 45.5);
}

void TestEditorAdjust::previewStartsFromTheCopyEachTime()
{
    const QImage photo = readImage(Corpus + QStringLiteral("/exif/debian_mate_Storm.jpg")).image;
    // The corpus photo is used when it can be read; otherwise a synthetic picture of 1600 x 1200.
    const QString path =
        writePicture(QStringLiteral("p.png"), photo.isNull() ? testPicture(1600, 1200) : photo);
    QVERIFY(open(path));
    for (int page = 0; page < 4; ++page) {
        AdjustDialog d(editor()->view(), page, editor());
        const QImage copy = d.previewCopy();
        // Picks the main slider of each page by the page index.
        QSlider *slider = QList<QSlider *>{d.TrackBarRotate, d.TrackBarContrast, d.TrackBarR,
                                           d.TrackBarHue}[page];
        // There and back again, several times: the same picture as at start.
        for (int i = 0; i < 3; ++i) {
            // One third of the maximum must change the preview, and each preview must be computed
            // in under 30 ms.
            slider->setValue(slider->maximum() / 3);
            QVERIFY(d.previewImage() != copy);
            QVERIFY2(d.lastPreviewMs() < 30.0,
                     qPrintable(QStringLiteral("page %1: %2 ms").arg(page).arg(d.lastPreviewMs())));
            slider->setValue(0);
        }
        // After three moves out and back, the copy is unchanged and the preview equals it. So each
        // preview is computed from the copy, not from the last preview.
        QCOMPARE(d.previewCopy(), copy);
        // Both images are converted to RGB32, so only the pixels are compared, whatever format the
        // preview has.
        QCOMPARE(d.previewImage().convertToFormat(QImage::Format_RGB32),
                 copy.convertToFormat(QImage::Format_RGB32));
    }
}

void TestEditorAdjust::okAppliesOneUndoStep_data()
{
    QTest::addColumn<int>("page");
    QTest::newRow("rotate") << 0;
    QTest::newRow("contrast") << 1;
    QTest::newRow("rgb") << 2;
    QTest::newRow("hsl") << 3;
}

void TestEditorAdjust::okAppliesOneUndoStep()
{
    QFETCH(int, page);
    const QString path = writePicture(QStringLiteral("p.png"), testPicture(120, 90));
    QVERIFY(open(path));
    const QImage before = editor()->view()->image();
    AdjustDialog d(editor()->view(), page, editor());
    switch (page) {
    case 0:
        d.CheckBoxFlipV->setChecked(true);
        // 1300 hundredths is a turn of 13 degrees, combined with a vertical flip.
        d.TrackBarRotate->setValue(1300);
        break;
    case 1:
        d.TrackBarContrast->setValue(30);
        d.TrackBarBrightness->setValue(20);
        break;
    case 2:
        d.TrackBarB->setValue(-60);
        break;
    default:
        d.TrackBarSaturation->setValue(-50);
        break;
    }
    // The settings are read before OK. The expected picture is computed with the same
    // applyAdjustment call, with an empty selection and the view's background colour.
    const Adjustment a = d.adjustment();
    QCOMPARE(finish(&d, d.BtnOk), int(QDialog::Accepted));
    const QImage expected = applyAdjustment(before, a, {}, editor()->view()->backgroundColor());
    QCOMPARE(editor()->view()->image(), expected);
    // The whole adjustment, even flip plus turn, is recorded as a single undo step.
    QCOMPARE(editor()->view()->undoCount(), 1);
    editor()->doCommand(ECmd::Undo);
    QCOMPARE(editor()->view()->image().convertToFormat(QImage::Format_RGB32), before);
}

void TestEditorAdjust::okWithoutChangeRecordsNothing()
{
    const QString path = writePicture(QStringLiteral("p.png"), testPicture(120, 90));
    QVERIFY(open(path));
    const QImage before = editor()->view()->image();
    for (int page = 0; page < 4; ++page) {
        AdjustDialog d(editor()->view(), page, editor());
        // OK with nothing changed ends the dialog as Rejected, and nothing is recorded.
        QCOMPARE(finish(&d, d.BtnOk), int(QDialog::Rejected));
    }
    // Moved and moved back is no change either; Cancel changes nothing.
    AdjustDialog moved(editor()->view(), 3, editor());
    moved.TrackBarHue->setValue(40);
    // Hue moved to 40 and back to 0 counts as no change.
    moved.TrackBarHue->setValue(0);
    QCOMPARE(finish(&moved, moved.BtnOk), int(QDialog::Rejected));
    AdjustDialog cancelled(editor()->view(), 2, editor());
    cancelled.TrackBarR->setValue(100);
    QCOMPARE(finish(&cancelled, cancelled.BtnCancel), int(QDialog::Rejected));
    QCOMPARE(editor()->view()->undoCount(), 0);
    QCOMPARE(editor()->view()->image(), before);
}

void TestEditorAdjust::selectionLimitsOnlyTheDocument()
{
    const QString path = writePicture(QStringLiteral("p.png"), testPicture(120, 90));
    QVERIFY(open(path));
    const QImage before = editor()->view()->image();
    // The selection spans x 10 to 39 and y 10 to 29. It holds (20, 15) but not (100, 80).
    editor()->view()->setSelection(Selection::rect(QRect(10, 10, 30, 20)));
    AdjustDialog d(editor()->view(), 2, editor());
    d.TrackBarG->setValue(100);
    // The preview shows the whole picture changed.
    const QImage preview = d.previewImage();
    // The green channel clamps at 255, so green is raised by 100 but never beyond 255.
    QCOMPARE(qGreen(preview.pixel(100, 80)), std::min(255, qGreen(before.pixel(100, 80)) + 100));
    QCOMPARE(finish(&d, d.BtnOk), int(QDialog::Accepted));
    const QImage after = editor()->view()->image();
    // On OK only the selected area changes; outside it the pixel stays as it was.
    QCOMPARE(after.pixel(100, 80), before.pixel(100, 80));
    QCOMPARE(qGreen(after.pixel(20, 15)), std::min(255, qGreen(before.pixel(20, 15)) + 100));
}

// --- Resize and SoftShadow ------------------------------------------------------

void TestEditorAdjust::resizeLockAndStretch()
{
    const QString path = writePicture(QStringLiteral("p.png"), testPicture(800, 600));
    QVERIFY(open(path));
    {
        ResizeDialog d(editor()->view(), editor());
        // The boxes start at the current size, with the aspect lock on and the cut panel hidden.
        QCOMPARE(d.SpinEdit1->value(), 800);
        QCOMPARE(d.SpinEdit2->value(), 600);
        QVERIFY(d.CheckBox1->isChecked());
        QVERIFY(!d.Panel1->isVisibleTo(&d));
        // OK without a change records nothing.
        QCOMPARE(finish(&d, d.BtnOk), int(QDialog::Accepted));
        QCOMPARE(editor()->view()->undoCount(), 0);
    }
    {
        ResizeDialog d(editor()->view(), editor());
        d.SpinEdit1->setValue(400);
        // With the lock on, the height follows the width: 600 * 400 / 800 = 300.
        QCOMPARE(d.SpinEdit2->value(), 300);
        // Unlocked the boxes are free; locked again the height follows.
        d.CheckBox1->setChecked(false);
        QVERIFY(!d.Image1->isVisibleTo(&d));
        d.SpinEdit2->setValue(100);
        QCOMPARE(d.SpinEdit1->value(), 400);
        // Locking again recomputes the height from the width, 400, which gives 300 and replaces
        // the free 100.
        d.CheckBox1->setChecked(true);
        QCOMPARE(d.SpinEdit2->value(), 300);
        QCOMPARE(finish(&d, d.BtnOk), int(QDialog::Accepted));
        QCOMPARE(editor()->view()->image().size(), QSize(400, 300));
        QCOMPARE(editor()->view()->undoCount(), 1);
        QCOMPARE(editor()->view()->undoCaption(), QStringLiteral("ImageResize 400,300"));
    }
    // 1000 x 333: width 500 shows 166 (166.5 to even) and gives 500 x 166.
    const QString odd = writePicture(QStringLiteral("odd.png"), testPicture(1000, 333));
    QVERIFY(open(odd));
    ResizeDialog d(editor()->view(), editor());
    d.SpinEdit1->setValue(500);
    // 1000 x 333 scaled to width 500 gives a height of 166.5, shown as 166.
    QCOMPARE(d.SpinEdit2->value(), 166);
    QCOMPARE(finish(&d, d.BtnOk), int(QDialog::Accepted));
    QCOMPARE(editor()->view()->image().size(), QSize(500, 166));
    // Resampled, not cropped: the right edge's colour is still at the right.
    const QImage small = editor()->view()->image();
    // The picture is scaled, not cropped: at x = 499 the red is above 240. A crop would keep the
    // old pixel there, with red 499 * 255 / 1000 = 127.
    QVERIFY(qRed(small.pixel(499, 80)) > 240);
}

void TestEditorAdjust::resizeCut()
{
    const QImage picture = testPicture(800, 600);
    const QString path = writePicture(QStringLiteral("p.png"), picture);
    QVERIFY(open(path));
    // Any area added by a cut is filled with this green.
    editor()->view()->setBackgroundColor(QColor(0, 200, 0));
    {
        ResizeDialog d(editor()->view(), editor());
        d.RadioButton1->setChecked(true);
        QVERIFY(d.Panel1->isVisibleTo(&d));
        // With the default anchor the cut is centred: (800 - 400) / 2 = 200 and (600 - 400) / 2 =
        // 100 give the offset checked below.
        QCOMPARE(d.anchorTag(), 11);
        d.CheckBox1->setChecked(false);
        d.SpinEdit1->setValue(400);
        d.SpinEdit2->setValue(400);
        QCOMPARE(finish(&d, d.BtnOk), int(QDialog::Accepted));
        QCOMPARE(editor()->view()->image(), picture.copy(200, 100, 400, 400));
    }
    // Undo returns to the 800 x 600 picture before the next cut.
    editor()->doCommand(ECmd::Undo);
    {
        ResizeDialog d(editor()->view(), editor());
        d.RadioButton1->setChecked(true);
        d.CheckBox1->setChecked(false);
        // Widening 800 to 1000 adds 100 pixels on each side. x = 50 and x = 950 are green, and x =
        // 100 holds the picture's column 0.
        d.SpinEdit1->setValue(1000);
        d.SpinEdit2->setValue(600);
        QCOMPARE(finish(&d, d.BtnOk), int(QDialog::Accepted));
        const QImage wide = editor()->view()->image();
        QCOMPARE(wide.size(), QSize(1000, 600));
        QCOMPARE(wide.pixel(50, 300), qRgb(0, 200, 0));
        QCOMPARE(wide.pixel(950, 300), qRgb(0, 200, 0));
        QCOMPARE(wide.pixel(100, 300), picture.pixel(0, 300));
    }
    editor()->doCommand(ECmd::Undo);
    // Top-left anchor: the picture's corner stays in the corner.
    ResizeDialog d(editor()->view(), editor());
    d.RadioButton1->setChecked(true);
    // SpeedButton1 sets the anchor to tag 0; with it the picture's top-left corner stays at (0,
    // 0).
    d.findChild<QToolButton *>(QStringLiteral("SpeedButton1"))->click();
    QCOMPARE(d.anchorTag(), 0);
    d.CheckBox1->setChecked(false);
    d.SpinEdit1->setValue(900);
    QCOMPARE(finish(&d, d.BtnOk), int(QDialog::Accepted));
    QCOMPARE(editor()->view()->image().pixel(0, 0), picture.pixel(0, 0));
    // At a width of 900, column 850 lies beyond the picture's 800 columns and is filled with
    // green.
    QCOMPARE(editor()->view()->image().pixel(850, 0), qRgb(0, 200, 0));
}

void TestEditorAdjust::softShadow()
{
    const QString path = writePicture(QStringLiteral("p.png"), testPicture(100, 80));
    QVERIFY(open(path));
    {
        SoftShadowDialog d(editor()->view(), editor());
        // SpinEdit1 starts at 3.
        QCOMPARE(d.SpinEdit1->value(), 3);
        QCOMPARE(finish(&d, d.BtnOk), int(QDialog::Accepted));
        const QImage s = editor()->view()->image();
        // With the default settings the picture grows and gains an alpha channel. The shadow lies
        // to the lower right, and the top-right corner stays fully transparent.
        QVERIFY(s.width() > 100 && s.height() > 80);
        QVERIFY(s.hasAlphaChannel());
        // The shadow lies to the lower right; the upper left corner is clear.
        QVERIFY(qAlpha(s.pixel(s.width() - 3, s.height() - 3)) > 0);
        QCOMPARE(qAlpha(s.pixel(0, 0)), 255); // the picture's own corner
        QCOMPARE(qAlpha(s.pixel(s.width() - 1, 0)), 0);
        QCOMPARE(editor()->view()->undoCount(), 1);
    }
    editor()->doCommand(ECmd::Undo);
    {
        SoftShadowDialog d(editor()->view(), editor());
        // Negative offsets move the shadow to the upper left. (2, 2) is then shadowed, and the
        // bottom-right corner is the picture's own opaque pixel.
        d.SpinEdit2->setValue(-3);
        d.SpinEdit3->setValue(-3);
        QCOMPARE(finish(&d, d.BtnOk), int(QDialog::Accepted));
        const QImage s = editor()->view()->image();
        QVERIFY(qAlpha(s.pixel(2, 2)) > 0);
        QCOMPARE(qAlpha(s.pixel(s.width() - 1, s.height() - 1)), 255);
    }
    // From the menu: cancelled, the picture stays but nothing can be redone.
    editor()->doCommand(ECmd::Undo);
    // After the undo there is a step that could be redone; the cancelled command below must clear
    // it.
    QVERIFY(editor()->view()->canRedo());
    EditorDialogs dialogs;
    dialogs.softShadow = [](QWidget *parent, ImageView *view) {
        SoftShadowDialog d(view, parent);
        // The zero-delay timer fires inside exec(), so the dialog cancels itself as soon as it is
        // running.
        QTimer::singleShot(0, &d, [&d] { d.BtnCancel->click(); });
        d.exec();
    };
    editor()->setDialogs(dialogs);
    const QImage before = editor()->view()->image();
    editor()->doCommand(ECmd::SoftShadow);
    QCOMPARE(editor()->view()->image(), before);
    // The picture is unchanged, yet the redo step is gone after the cancelled Soft Shadow.
    QVERIFY(!editor()->view()->canRedo());
}

// A full application object is needed here, because these tests create and show widgets.
QTEST_MAIN(TestEditorAdjust)
#include "tst_editoradjust.moc"
