// The editor's window on the offscreen platform: the command table and its
// enabling rules, tools, zoom, the document (open, save, save as, frames,
// prior and next, drops), undo and redo, and the questions that protect
// unsaved work. Every question is answered through the window's prompts.
#include "editorwindow.h"
#include "framefile.h"
#include "imageview.h"
#include "inifile.h"
#include "processing.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>

namespace {

// Tests that use these corpus files skip when the file is absent.
const QString Corpus = QStringLiteral(ORVANE_CORPUS);
const QString SmallPhoto = Corpus + QStringLiteral("/exif/exifsamples_exif-org_canon-ixus.jpg");
const QString LargePhoto = Corpus + QStringLiteral("/exif/debian_mate_Storm.jpg");
const QString MultiTiff =
    Corpus + QStringLiteral("/formats/tiff/its_0c84d07e1b22b76f24cccc70d8788e4a.tif");
const QString AnimatedGif =
    Corpus + QStringLiteral("/formats/gif/its_0646caeb9b9161c777f117007921a687.gif");

// One question as the ask hook recorded it. m_asked keeps them in the order they were asked, so
// tests check both the count and the text of each.
struct Asked
{
    QMessageBox::Icon icon;
    QString caption;
    QString text;
};

// A picture with structure: a gradient with a few blocks, so every filter
// changes something.
QImage testPicture(int w = 120, int h = 90)
{
    // Red rises from 0 to 254 across the width, green rises down the height, and blue switches
    // between 220 and 30 in 10-pixel checks. With w = 120, x = 60 gives red 60 * 255 / 120 = 127.
    // Near a corner every pixel differs from its neighbours, which
    // setTransparentOutsideImageChangesNothing relies on.
    QImage img(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y,
                         qRgb((x * 255) / w, (y * 255) / h, ((x / 10 + y / 10) % 2) ? 220 : 30));
    return img;
}

// The largest channel difference; fully transparent pixels match whatever
// colour they carry.
int maxDifference(const QImage &a, const QImage &b)
{
    // Both images are converted to ARGB32 so that pictures in different formats compare by their
    // pixels. A size mismatch returns 256, one more than any channel can differ by, so no
    // tolerance can pass it.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    if (x.size() != y.size())
        return 256;
    int worst = 0;
    for (int j = 0; j < x.height(); ++j)
        for (int i = 0; i < x.width(); ++i) {
            const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
            if (qAlpha(p) == 0 && qAlpha(q) == 0)
                continue;
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

double meanDifference(const QImage &a, const QImage &b)
{
    // The RGB differences of each pixel are summed and divided by 3 * w * h, which gives a mean
    // per channel. Example: in a 2 by 1 image whose only difference is red off by 6 in one pixel,
    // the result is 6 / 6 = 1. Alpha is dropped, and callers compare sizes first, because the loop
    // walks the size of a alone.
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int j = 0; j < x.height(); ++j)
        for (int i = 0; i < x.width(); ++i) {
            const QRgb p = x.pixel(i, j), q = y.pixel(i, j);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * x.width() * x.height());
}

} // namespace

class TestEditorWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void startsWithoutDocument();
    void commandLinePhotoOpensAtFirstActivation();
    void missingStartFileReportsOnce();
    void rectangleSelectionBlurUndoRedo();
    void processingChangesOnlySelection_data();
    void processingChangesOnlySelection();
    void editItemsFollowSelection();
    void cutAndDeleteWithoutSelectionChangeNothing();
    void cutCopyPaste();
    void everyRecordedStepEmptiesRedo_data();
    void everyRecordedStepEmptiesRedo();
    void undoKeepsTenSteps();
    void zoomValues_data();
    void zoomValues();
    void zoomToolHasNoPopup();
    void setTransparentOutsideImageChangesNothing();
    void escapeAbandonsPolygon();
    void hintPane();
    void viewToggles();
    void helpAndHomePage();
    void backgroundColour();
    void laterDialogsStayDisabled();
    void saveAsOtherFormatGivesSamePicture_data();
    void saveAsOtherFormatGivesSamePicture();
    void saveAsAsksBeforeReplacingAnyFile();
    void saveAsFlattensTransparencyForJpeg();
    void saveQuestionRefusedKeepsDocument();
    void failedSaveKeepsDocument();
    void failedOpenKeepsDocument_data();
    void failedOpenKeepsDocument();
    void multiFrameFileShowsFrames_data();
    void multiFrameFileShowsFrames();
    void switchingFramesAsksFirst();
    void editedFrameSavedKeepsOtherFrames_data();
    void editedFrameSavedKeepsOtherFrames();
    void nextAndPriorInFolder();
    void droppedFilesOpenFirstImageWithFullPath();
    void closeAsksAndWritesSettings();
    void settingsRestoreMaximisedWindow();
    void oddSettingsAreBroughtIntoRange();

private:
    EditorWindow *makeEditor();
    bool openFile(const QString &path);
    void select(const QRect &r);
    QString writePicture(const QString &name, const QImage &image);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<EditorWindow> m_editor;
    // Every question asked, in order; init() and makeEditor() leave it empty for each test.
    QList<Asked> m_asked;
    // Answers are taken from the front, one per question. When the queue is empty the hook answers
    // Cancel, so a question a test did not expect leaves the document alone.
    QList<QMessageBox::StandardButton> m_answers;
    // Paths handed to the save dialog, one per call. An empty queue gives an empty string, which
    // the editor treats as a cancelled dialog (multiFrameFileShowsFrames relies on this).
    QStringList m_saveTargets;
    QList<QUrl> m_urls;
    // What the colour chooser returns. An invalid QColor stands for a cancelled chooser.
    QColor m_colour;
};

// Makes a new editor in place of any earlier one, with every dialog answered by a hook, so no real
// window ever waits for a user. The open dialog always cancels, and printer setup and file
// properties do nothing. The editor reads its settings from the data folder when it is built, but
// it is not shown; callers call show() themselves. m_editor keeps ownership of the returned
// pointer.
EditorWindow *TestEditorWindow::makeEditor()
{
    m_editor = std::make_unique<EditorWindow>(m_dir->filePath(QStringLiteral("data")));
    EditorPrompts &p = m_editor->prompts();
    p.ask = [this](QWidget *, QMessageBox::Icon icon, const QString &caption, const QString &text,
                   QMessageBox::StandardButtons) {
        m_asked << Asked{icon, caption, text};
        return m_answers.isEmpty() ? QMessageBox::Cancel : m_answers.takeFirst();
    };
    p.saveFileName = [this](QWidget *, const QString &, const QString &, const QStringList &, int) {
        return m_saveTargets.isEmpty() ? QString() : m_saveTargets.takeFirst();
    };
    p.openFileName = [](QWidget *, const QString &) { return QString(); };
    p.chooseColor = [this](QWidget *, const QColor &) { return m_colour; };
    p.openUrl = [this](const QUrl &url) {
        m_urls << url;
        return true;
    };
    p.printerSetup = [](QWidget *) {};
    p.fileProperties = [](QWidget *, const QString &) {};
    return m_editor.get();
}

void TestEditorWindow::init()
{
    // A new temporary folder for each test means no EditorRec.ini exists at the start, so each
    // window begins with its default settings.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QDir(m_dir->path()).mkpath(QStringLiteral("data"));
    m_asked.clear();
    m_answers.clear();
    m_saveTargets.clear();
    m_urls.clear();
    // An empty clipboard keeps Paste disabled at the start, which editItemsFollowSelection checks.
    QGuiApplication::clipboard()->clear();
    makeEditor();
    m_editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_editor.get()));
    // Called after the window is exposed, because this is the point where the editor opens a start
    // file; here none is set.
    m_editor->firstActivation();
}

void TestEditorWindow::cleanup()
{
    // Closing would ask; tests that close do it themselves.
    m_editor.reset();
    // The folder is removed only after the editor is gone, so the editor never outlives the folder
    // it writes to.
    m_dir.reset();
}

bool TestEditorWindow::openFile(const QString &path)
{
    // The second argument set to true shows load errors as a question; failedOpenKeepsDocument
    // passes false to show that the failure is then silent.
    return m_editor->loadImageFile(path, true, true);
}

QString TestEditorWindow::writePicture(const QString &name, const QImage &image)
{
    const QString path = m_dir->filePath(name);
    // Missing parent folders are made first, so names such as "walk/a1.png" work. QImage::save
    // picks the format from the extension, and an empty string is returned when the write fails.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path))
        return QString();
    return path;
}

void TestEditorWindow::select(const QRect &r)
{
    // A rectangle drawn with the mouse, at 100 %, from the picture's corner.
    ImageView *v = m_editor->view();
    m_editor->doToolBarCommand(int(EditorTool::RectSelect));
    // At 100% and with no scrolling, one image pixel covers one view pixel, so the drawn rectangle
    // can be checked against r to within rounding.
    v->setZoom(100);
    v->setScrollPosition(QPoint(0, 0));
    const QPoint a = v->imageToView(r.topLeft()).toPoint();
    // QRect::bottomRight() is inclusive, so one is added to reach the far corner. For (100, 80,
    // 200, 150) that is (299, 229) + (1, 1) = (300, 230).
    const QPoint b = v->imageToView(r.bottomRight() + QPoint(1, 1)).toPoint();
    QTest::mousePress(v->viewport(), Qt::LeftButton, {}, a);
    // A move between press and release makes the view see a drag rather than a click.
    QTest::mouseMove(v->viewport(), (a + b) / 2);
    QTest::mouseMove(v->viewport(), b);
    QTest::mouseRelease(v->viewport(), Qt::LeftButton, {}, b);
}

void TestEditorWindow::startsWithoutDocument()
{
    EditorWindow *w = m_editor.get();
    QCOMPARE(w->windowTitle(), QString::fromLatin1(EditorTitle));
    QCOMPARE(w->findChild<QLabel *>(QStringLiteral("SPNev"))->text(), QStringLiteral(" Ready"));
    QVERIFY(w->findChild<QLabel *>(QStringLiteral("SPFileName"))->text().isEmpty());
    QVERIFY(!w->view()->hasImage());
    QVERIFY(!w->findChild<QWidget *>(QStringLiteral("PanelFrameList"))->isVisible());
    QVERIFY(m_asked.isEmpty());
    // Only Open, Printer Setup, Exit, the view toggles and help work.
    const QList<int> usable{ECmd::Open, ECmd::PrinterSetup, ECmd::Exit, ECmd::HelpContent,
                            ECmd::HomePage};
    for (QAction *a : w->commands()->actions()) {
        const int n = a->data().toInt();
        if (n == ECmd::About)
            continue; // no about box yet
        QCOMPARE(a->isEnabled(), usable.contains(n));
    }
    for (const char *name : {"M_ToolBar", "M_ToolBox", "M_StatusBar"})
        QVERIFY(w->findChild<QAction *>(QString::fromLatin1(name))->isEnabled());
    for (const char *name :
         {"BtnNone", "BtnRectSel", "BtnZoom", "BtnSetTran", "BtnZoomValue", "BtnSave"})
        QVERIFY2(!w->findChild<QToolButton *>(QString::fromLatin1(name))->isEnabled(), name);
    QVERIFY(w->findChild<QToolButton *>(QStringLiteral("BtnOpen"))->isEnabled());
    // Commands run nothing while they are off.
    w->doCommand(ECmd::Negative);
    w->doCommand(ECmd::SaveAs);
    QVERIFY(!w->view()->hasImage());
}

void TestEditorWindow::commandLinePhotoOpensAtFirstActivation()
{
    if (!QFile::exists(LargePhoto))
        QSKIP("corpus missing");
    m_editor.reset();
    makeEditor();
    m_editor->setStartFile(LargePhoto);
    m_editor->show();
    // The start file opens only on the first activation, which comes from show() through the event
    // loop, so the check waits for it.
    QTRY_VERIFY(m_editor->hasDocument());
    QVERIFY(m_asked.isEmpty());
    QCOMPARE(m_editor->documentPath(), QFileInfo(LargePhoto).absoluteFilePath());
    QCOMPARE(m_editor->view()->image().size(), QSize(1920, 1280));
    // The title puts the file name in brackets in front of the program's title.
    QCOMPARE(m_editor->windowTitle(),
             QStringLiteral("[debian_mate_Storm.jpg] Vimago Free Image Editor V4.0.0"));
    QCOMPARE(m_editor->findChild<QLabel *>(QStringLiteral("SPFileName"))->text(),
             m_editor->documentPath());
    // Larger than the view: fitted.
    QVERIFY(m_editor->view()->zoom() < 100);
    // The zoom pane shows the fitted zoom rounded to a whole percent, with a leading space.
    QCOMPARE(m_editor->findChild<QLabel *>(QStringLiteral("SPZoom"))->text(),
             QStringLiteral(" Zoom: %1%").arg(qRound(m_editor->view()->zoom())));
    QCOMPARE(m_editor->tool(), EditorTool::None);
    QVERIFY(m_editor->action(ECmd::SaveAs)->isEnabled());
    QVERIFY(!m_editor->action(ECmd::Save)->isEnabled());
    QVERIFY(m_editor->action(ECmd::Negative)->isEnabled());
    QVERIFY(!m_editor->isModified());
}

void TestEditorWindow::missingStartFileReportsOnce()
{
    m_editor.reset();
    makeEditor();
    const QString missing = m_dir->filePath(QStringLiteral("gone.jpg"));
    m_editor->setStartFile(missing);
    m_editor->show();
    QTRY_COMPARE(m_asked.size(), 1);
    // A second activation must not try the start file again. The short wait lets any queued
    // question arrive before the count is checked.
    m_editor->firstActivation(); // a later activation does not ask again
    QTest::qWait(50);
    QCOMPARE(m_asked.size(), 1);
    QCOMPARE(m_asked[0].icon, QMessageBox::Critical);
    QCOMPARE(m_asked[0].caption, QStringLiteral("Error"));
    // The message is the full path, then a newline and the reason.
    QCOMPARE(m_asked[0].text, missing + QStringLiteral("\nCould not load file"));
    QVERIFY(!m_editor->hasDocument());
}

void TestEditorWindow::rectangleSelectionBlurUndoRedo()
{
    if (!QFile::exists(SmallPhoto))
        QSKIP("corpus missing");
    QVERIFY(openFile(SmallPhoto));
    ImageView *v = m_editor->view();
    const QImage original = v->image();
    const QRect drawn(100, 80, 200, 150);
    select(drawn);
    QVERIFY(v->hasSelection());
    QCOMPARE(v->selection().shape(), Selection::Shape::Rect);
    const QRect area = v->selection().rect();
    // The points pass through imageToView() and toPoint(), so each edge may be off by one pixel
    // and each size by two.
    QVERIFY(std::abs(area.left() - drawn.left()) <= 1 && std::abs(area.top() - drawn.top()) <= 1);
    QVERIFY(std::abs(area.width() - drawn.width()) <= 2 &&
            std::abs(area.height() - drawn.height()) <= 2);

    m_editor->doCommand(ECmd::Blur);
    const QImage blurred = v->image();
    QVERIFY(m_editor->isModified());
    QVERIFY(m_editor->action(ECmd::Undo)->isEnabled());
    QVERIFY(m_editor->action(ECmd::Save)->isEnabled());
    QVERIFY(!m_editor->action(ECmd::Redo)->isEnabled());
    // Inside changed, outside bit for bit the same.
    QVERIFY(maxDifference(blurred.copy(area), original.copy(area)) > 0);
    // The rows above the selection and the columns to its right are compared. Both sides are
    // converted to RGB32 because the filter may hand back another format.
    QCOMPARE(
        blurred.copy(0, 0, original.width(), area.top()).convertToFormat(QImage::Format_RGB32),
        original.copy(0, 0, original.width(), area.top()).convertToFormat(QImage::Format_RGB32));
    QCOMPARE(
        blurred.copy(area.right() + 1, 0, original.width() - area.right() - 1, original.height())
            .convertToFormat(QImage::Format_RGB32),
        original.copy(area.right() + 1, 0, original.width() - area.right() - 1, original.height())
            .convertToFormat(QImage::Format_RGB32));

    m_editor->doCommand(ECmd::Undo);
    // Undo back to the state that was opened clears the modified flag and turns Save off, while
    // Redo becomes available.
    QCOMPARE(v->image(), original);
    QVERIFY(!m_editor->isModified());
    QVERIFY(m_editor->action(ECmd::Redo)->isEnabled());
    QVERIFY(!m_editor->action(ECmd::Save)->isEnabled());
    m_editor->doCommand(ECmd::Redo);
    QCOMPARE(v->image(), blurred);
    QVERIFY(!m_editor->action(ECmd::Redo)->isEnabled());
}

void TestEditorWindow::processingChangesOnlySelection_data()
{
    QTest::addColumn<int>("command");
    QTest::newRow("negative") << ECmd::Negative;
    QTest::newRow("gray") << ECmd::ConvertToGray;
    QTest::newRow("equalize") << ECmd::Equalize;
    QTest::newRow("blur") << ECmd::Blur;
    QTest::newRow("edge") << ECmd::Edge;
    QTest::newRow("emboss") << ECmd::Emboss;
}

void TestEditorWindow::processingChangesOnlySelection()
{
    QFETCH(int, command);
    QImage pic = testPicture();
    const QString path = writePicture(QStringLiteral("p.png"), pic);
    QVERIFY(openFile(path));
    ImageView *v = m_editor->view();
    pic = v->image();
    // A redo entry that the command must drop.
    m_editor->doCommand(ECmd::Negative);
    m_editor->doCommand(ECmd::Undo);
    QVERIFY(v->canRedo());
    const QRect area(20, 20, 40, 30);
    v->setSelection(Selection::rect(area));
    m_editor->doCommand(command);
    // The undone negative no longer counts, so only the command just run is on the undo stack.
    QCOMPARE(v->undoCount(), 1);
    QVERIFY(!v->canRedo());
    QImage outside = v->image().convertToFormat(QImage::Format_RGB32);
    QImage before = pic.convertToFormat(QImage::Format_RGB32);
    QVERIFY(maxDifference(outside.copy(area), before.copy(area)) > 0);
    // The selected area is painted black in both images, so the comparison after the loop checks
    // only the pixels outside the selection.
    for (QImage *img : {&outside, &before}) {
        QPainter p(img);
        p.fillRect(area, Qt::black);
    }
    QCOMPARE(outside, before);
}

void TestEditorWindow::editItemsFollowSelection()
{
    const QString path = writePicture(QStringLiteral("p.png"), testPicture());
    QVERIFY(openFile(path));
    const QList<int> selectionItems{ECmd::Cut, ECmd::Copy, ECmd::DeleteSelection, ECmd::DeSelect,
                                    ECmd::InvertSelect};
    for (int n : selectionItems)
        QVERIFY(!m_editor->action(n)->isEnabled());
    m_editor->view()->setSelection(Selection::rect(QRect(5, 5, 20, 20)));
    for (int n : selectionItems)
        QVERIFY(m_editor->action(n)->isEnabled());
    m_editor->doCommand(ECmd::DeSelect);
    QVERIFY(!m_editor->view()->hasSelection());
    for (int n : selectionItems)
        QVERIFY(!m_editor->action(n)->isEnabled());

    QVERIFY(!m_editor->action(ECmd::Paste)->isEnabled());
    QGuiApplication::clipboard()->setImage(testPicture(10, 10));
    // Paste follows what the clipboard holds: an image turns it on and text turns it off. QTRY
    // waits for the editor to notice the change.
    QTRY_VERIFY(m_editor->action(ECmd::Paste)->isEnabled());
    QGuiApplication::clipboard()->setText(QStringLiteral("words"));
    QTRY_VERIFY(!m_editor->action(ECmd::Paste)->isEnabled());
}

void TestEditorWindow::cutAndDeleteWithoutSelectionChangeNothing()
{
    const QString path = writePicture(QStringLiteral("p.png"), testPicture());
    QVERIFY(openFile(path));
    const QImage before = m_editor->view()->image();
    // Also when the items were left enabled by an earlier selection: the
    // command itself checks.
    m_editor->view()->setSelection(Selection::rect(QRect(5, 5, 20, 20)));
    // Clearing the selection this way may leave the actions enabled, which is the case the loop
    // tests. Each command is run once through doCommand and once through its action after forcing
    // it on.
    m_editor->view()->setSelection(Selection());
    for (int n : {ECmd::Cut, ECmd::DeleteSelection, ECmd::Copy}) {
        m_editor->doCommand(n);
        m_editor->action(n)->setEnabled(true);
        m_editor->action(n)->trigger();
    }
    QCOMPARE(m_editor->view()->image(), before);
    QVERIFY(!m_editor->isModified());
    const QMimeData *clip = QGuiApplication::clipboard()->mimeData();
    // The clipboard was emptied in init(), so Copy with no selection must not have put an image
    // there.
    QVERIFY(!clip || !clip->hasImage());
}

void TestEditorWindow::cutCopyPaste()
{
    const QImage pic = testPicture();
    const QString path = writePicture(QStringLiteral("p.png"), pic);
    QVERIFY(openFile(path));
    ImageView *v = m_editor->view();
    const QRect area(10, 15, 30, 20);
    v->setSelection(Selection::rect(area));
    m_editor->doCommand(ECmd::Copy);
    QCOMPARE(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
             pic.copy(area).convertToFormat(QImage::Format_RGB32));
    QVERIFY(!m_editor->isModified());

    v->setBackgroundColor(QColor(10, 200, 30));
    // Cut fills the cut area with the view's background colour. The area's centre (24, 24) turns
    // green, while (0, 0), outside the area, keeps its colour.
    m_editor->doCommand(ECmd::Cut);
    QCOMPARE(v->undoCount(), 1);
    QCOMPARE(QColor(v->image().pixel(area.center())), QColor(10, 200, 30));
    QCOMPARE(QColor(v->image().pixel(0, 0)), QColor(pic.pixel(0, 0)));

    // Paste makes the clipboard's 30 by 20 picture the whole image as a recorded step, and Undo
    // brings back the 120 by 90 picture.
    m_editor->doCommand(ECmd::Paste);
    QCOMPARE(v->undoCount(), 2);
    QCOMPARE(v->image().size(), area.size());
    m_editor->doCommand(ECmd::Undo);
    QCOMPARE(v->image().size(), pic.size());
}

void TestEditorWindow::everyRecordedStepEmptiesRedo_data()
{
    QTest::addColumn<int>("command");
    QTest::newRow("cut") << ECmd::Cut;
    QTest::newRow("paste") << ECmd::Paste;
    QTest::newRow("delete") << ECmd::DeleteSelection;
    QTest::newRow("red eyes") << ECmd::RemoveRedEyes;
}

void TestEditorWindow::everyRecordedStepEmptiesRedo()
{
    QFETCH(int, command);
    const QString path = writePicture(QStringLiteral("p.png"), testPicture());
    QVERIFY(openFile(path));
    ImageView *v = m_editor->view();
    QGuiApplication::clipboard()->setImage(testPicture(30, 30));
    m_editor->doCommand(ECmd::Negative);
    m_editor->doCommand(ECmd::ConvertToGray);
    // After this the undo stack holds the negative and the redo stack holds the grey step.
    m_editor->doCommand(ECmd::Undo);
    QVERIFY(m_editor->action(ECmd::Redo)->isEnabled());
    v->setSelection(Selection::rect(QRect(5, 5, 40, 40)));
    m_editor->doCommand(command);
    // The negative plus the new step makes two; the redo entry is gone.
    QCOMPARE(v->undoCount(), 2);
    // A redo now would put the older grey picture over the new work.
    QVERIFY(!v->canRedo());
    QVERIFY(!m_editor->action(ECmd::Redo)->isEnabled());
}

void TestEditorWindow::undoKeepsTenSteps()
{
    const QString path = writePicture(QStringLiteral("p.png"), testPicture());
    QVERIFY(openFile(path));
    // Eleven steps against a limit of ten: the first negative is dropped from the undo stack, but
    // its effect stays in the picture.
    for (int i = 0; i < 11; ++i)
        m_editor->doCommand(ECmd::Negative);
    QCOMPARE(m_editor->view()->undoCount(), 10);
    for (int i = 0; i < 10; ++i)
        m_editor->doCommand(ECmd::Undo);
    QVERIFY(!m_editor->action(ECmd::Undo)->isEnabled());
    // Eleven negatives, ten undone: one remains.
    QCOMPARE(m_editor->view()->image().pixel(0, 0), negative(testPicture()).pixel(0, 0));
}

void TestEditorWindow::zoomValues_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<bool>("fromButton");
    // Every zoom value gets two rows, one for the menu and one for the pop-up menu of the tool bar
    // button.
    for (int z : editorZoomValues()) {
        QTest::addRow("menu %d", z) << z << false;
        QTest::addRow("button %d", z) << z << true;
    }
}

void TestEditorWindow::zoomValues()
{
    QFETCH(int, percent);
    QFETCH(bool, fromButton);
    const QString path = writePicture(QStringLiteral("p.png"), testPicture());
    QVERIFY(openFile(path));
    QMenu *menu = m_editor->findChild<QMenu *>(fromButton ? QStringLiteral("PopupMenu2")
                                                          : QStringLiteral("M_ZoomMenu"));
    QVERIFY(menu);
    QAction *item = nullptr;
    // Items are found by their text, such as "50%". If two items had the same text, the last one
    // would be used.
    for (QAction *a : menu->actions())
        if (a->text() == QStringLiteral("%1%").arg(percent))
            item = a;
    QVERIFY(item);
    QVERIFY(item->isEnabled());
    item->trigger();
    QCOMPARE(m_editor->view()->zoom(), double(percent));
    QCOMPARE(m_editor->findChild<QLabel *>(QStringLiteral("SPZoom"))->text(),
             QStringLiteral(" Zoom: %1%").arg(percent));
}

void TestEditorWindow::zoomToolHasNoPopup()
{
    const QString path = writePicture(QStringLiteral("p.png"), testPicture());
    QVERIFY(openFile(path));
    auto *popup = m_editor->findChild<QMenu *>(QStringLiteral("PopupMenu1"));
    QWidget *vp = m_editor->view()->viewport();
    auto rightClick = [&] {
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(10, 10),
                            vp->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(vp, &e);
    };
    // In the zoom tool a right click belongs to the tool, so the context menu must not open. The
    // pan tool does let it open.
    m_editor->doToolBarCommand(int(EditorTool::Zoom));
    QCOMPARE(m_editor->view()->mouseMode(), ImageView::MouseMode::Zoom);
    rightClick();
    QVERIFY(!popup->isVisible());
    m_editor->doToolBarCommand(int(EditorTool::Pan));
    rightClick();
    // The menu opens from the event, so the check waits for it to show.
    QTRY_VERIFY(popup->isVisible());
    popup->close();
    QVERIFY(m_editor->findChild<QToolButton *>(QStringLiteral("BtnPan"))->isChecked());
}

void TestEditorWindow::setTransparentOutsideImageChangesNothing()
{
    const QString path = writePicture(QStringLiteral("p.png"), testPicture(40, 30));
    QVERIFY(openFile(path));
    ImageView *v = m_editor->view();
    m_editor->doToolBarCommand(int(EditorTool::SetTransparent));
    v->setZoom(100);
    // The picture is centred in the larger view: its corner is margin.
    const QPoint margin = v->imageToView(QPointF(-5, -5)).toPoint();
    QVERIFY(margin.x() > 0);
    // A click in the margin around the picture must change nothing.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, margin);
    QVERIFY(!m_editor->isModified());
    // (2.5, 2.5) is the centre of pixel (2, 2), so rounding cannot land on a neighbour.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {},
                      v->imageToView(QPointF(2.5, 2.5)).toPoint());
    QCOMPARE(v->undoCount(), 1);
    int clear = 0;
    // Only the clicked pixel should become clear in the 6 by 6 corner. Since neighbouring pixels
    // never share its colour, this shows the tool matches colours exactly.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            clear += qAlpha(v->image().pixel(x, y)) == 0;
    QCOMPARE(clear, 1); // every pixel of the picture has its own colour
    QVERIFY(m_editor->action(ECmd::Save)->isEnabled());
}

void TestEditorWindow::escapeAbandonsPolygon()
{
    const QString path = writePicture(QStringLiteral("p.png"), testPicture());
    QVERIFY(openFile(path));
    ImageView *v = m_editor->view();
    m_editor->doToolBarCommand(int(EditorTool::PolygonSelect));
    v->setZoom(100);
    QWidget *vp = v->viewport();
    auto at = [v](double x, double y) { return v->imageToView(QPointF(x, y)).toPoint(); };
    QTest::mouseClick(vp, Qt::LeftButton, {}, at(5, 5));
    QTest::mouseClick(vp, Qt::LeftButton, {}, at(60, 5));
    // Escape drops the two corners placed so far.
    QTest::keyClick(v, Qt::Key_Escape);
    // A new polygon starts from scratch: only its own three corners count.
    QTest::mouseClick(vp, Qt::LeftButton, {}, at(10, 40));
    QTest::mouseClick(vp, Qt::LeftButton, {}, at(50, 40));
    QTest::mouseClick(vp, Qt::LeftButton, {}, at(30, 80));
    // Return closes the polygon into a selection.
    QTest::keyClick(v, Qt::Key_Return);
    QVERIFY(v->hasSelection());
    QCOMPARE(v->selection().shape(), Selection::Shape::Polygon);
    QCOMPARE(v->selection().polygon().size(), 3);
    // The first polygon's corners lay at y = 5. A top of at least 39 (40 less rounding) shows that
    // none of them was kept.
    QVERIFY(v->selection().rect().top() >= 39);
    // Escape in another tool leaves the selection alone.
    m_editor->doToolBarCommand(int(EditorTool::RectSelect));
    QTest::keyClick(v, Qt::Key_Escape);
    QVERIFY(v->hasSelection());
}

void TestEditorWindow::hintPane()
{
    auto *pane = m_editor->findChild<QLabel *>(QStringLiteral("SPNev"));
    QStatusTipEvent tip(QStringLiteral("Open"));
    QApplication::sendEvent(m_editor.get(), &tip);
    // The hint pane puts a space in front of the tip, and an empty tip brings back " Ready".
    QCOMPARE(pane->text(), QStringLiteral(" Open"));
    QStatusTipEvent none{QString()};
    QApplication::sendEvent(m_editor.get(), &none);
    QCOMPARE(pane->text(), QStringLiteral(" Ready"));
    // The tool bar buttons carry their hints.
    QCOMPARE(m_editor->findChild<QToolButton *>(QStringLiteral("BtnNext"))->statusTip(),
             QStringLiteral("Next image in current folder"));
    QCOMPARE(m_editor->findChild<QToolButton *>(QStringLiteral("BtnSetTran"))->toolTip(),
             QStringLiteral("Set Transparent"));
}

void TestEditorWindow::viewToggles()
{
    EditorWindow *w = m_editor.get();
    auto *tools = w->findChild<QWidget *>(QStringLiteral("PanelTools"));
    auto *spacer = w->findChild<QLabel *>(QStringLiteral("SPSpace"));
    auto *toolBar = w->findChild<QWidget *>(QStringLiteral("PanelToolBar"));
    auto *statusBar = w->findChild<QStatusBar *>(QStringLiteral("RzStatusBar1"));
    QVERIFY(tools->isVisible() && spacer->isVisible());
    // Hiding the tool box also hides the spacer in the status bar.
    w->findChild<QAction *>(QStringLiteral("M_ToolBox"))->trigger();
    QVERIFY(!tools->isVisible());
    QVERIFY(!spacer->isVisible());
    QVERIFY(!w->findChild<QAction *>(QStringLiteral("M_ToolBox"))->isChecked());
    w->findChild<QAction *>(QStringLiteral("M_ToolBar"))->trigger();
    QVERIFY(!toolBar->isVisible());
    w->findChild<QAction *>(QStringLiteral("M_StatusBar"))->trigger();
    QVERIFY(!statusBar->isVisible());
    w->findChild<QAction *>(QStringLiteral("M_StatusBar"))->trigger();
    QVERIFY(statusBar->isVisible());

    // Closing with nothing loaded asks no question and writes the three view switches to
    // EditorRec.ini.
    QVERIFY(w->close());
    IniFile ini(m_dir->filePath(QStringLiteral("data/EditorRec.ini")));
    QVERIFY(ini.load());
    QCOMPARE(ini.readBool(QStringLiteral("INTERFACE"), QStringLiteral("ToolBox"), true), false);
    QCOMPARE(ini.readBool(QStringLiteral("INTERFACE"), QStringLiteral("ToolBar"), true), false);
    QCOMPARE(ini.readBool(QStringLiteral("INTERFACE"), QStringLiteral("StatusBar"), false), true);

    // A new editor reads those settings. It is not shown, so isVisibleTo() checks what would show
    // when it is.
    makeEditor();
    QVERIFY(!m_editor->findChild<QAction *>(QStringLiteral("M_ToolBox"))->isChecked());
    QVERIFY(
        !m_editor->findChild<QWidget *>(QStringLiteral("PanelTools"))->isVisibleTo(m_editor.get()));
    QVERIFY(!m_editor->findChild<QLabel *>(QStringLiteral("SPSpace"))->isVisibleTo(m_editor.get()));
}

void TestEditorWindow::helpAndHomePage()
{
    // The test program's folder has no help file.
    m_editor->doCommand(ECmd::HelpContent);
    // Only the warning is recorded; no URL is opened when the help file is missing.
    QCOMPARE(m_asked.size(), 1);
    QCOMPARE(m_asked[0].icon, QMessageBox::Warning);
    QCOMPARE(m_asked[0].caption, QStringLiteral("Warning"));
    QCOMPARE(m_asked[0].text, QStringLiteral("\"VimagoHelp.chm\" not exists!"));
    QVERIFY(m_urls.isEmpty());
    m_editor->doCommand(ECmd::HomePage);
    // The home page goes through the openUrl hook, which records the URL instead of starting a
    // browser.
    QCOMPARE(m_urls, QList<QUrl>{QUrl(QString::fromLatin1(EditorHomePage))});
}

void TestEditorWindow::backgroundColour()
{
    const QString path = writePicture(QStringLiteral("p.png"), testPicture());
    QVERIFY(openFile(path));
    m_colour = QColor();
    // An invalid colour, as a cancelled chooser gives, leaves the background white.
    m_editor->doCommand(ECmd::BackgroundColor);
    QCOMPARE(m_editor->view()->backgroundColor(), QColor(Qt::white));
    m_colour = QColor(200, 10, 10);
    m_editor->doCommand(ECmd::BackgroundColor);
    QCOMPARE(m_editor->view()->backgroundColor(), QColor(200, 10, 10));
}

void TestEditorWindow::laterDialogsStayDisabled()
{
    const QString path = writePicture(QStringLiteral("p.png"), testPicture());
    QVERIFY(openFile(path));
    const QList<int> later{ECmd::Print,  ECmd::ImageProperties, ECmd::Resize,
                           ECmd::Rotate, ECmd::Contrast,        ECmd::RGB,
                           ECmd::HSL,    ECmd::SoftShadow,      ECmd::About};
    for (int n : later)
        QVERIFY2(!m_editor->action(n)->isEnabled(), qPrintable(m_editor->action(n)->objectName()));
    QVERIFY(!m_editor->findChild<QToolButton *>(QStringLiteral("BtnPrint"))->isEnabled());

    // A dialog that is set up brings its command on.
    int pages = 0;
    // Only the adjust hook is set. Rotate, Contrast, RGB and HSL each call it with a page number,
    // and the hook sets one bit per page. The value 0xF means pages 0 to 3 were each asked for,
    // and Resize needs another hook, so it stays off.
    EditorDialogs d;
    d.adjust = [&](QWidget *, ImageView *, int page) {
        pages |= 1 << page;
        // Returning false leaves the picture as it was.
        return false;
    };
    m_editor->setDialogs(d);
    for (int n : {ECmd::Rotate, ECmd::Contrast, ECmd::RGB, ECmd::HSL})
        m_editor->doCommand(n);
    QCOMPARE(pages, 0xF);
    QVERIFY(!m_editor->action(ECmd::Resize)->isEnabled());
}

void TestEditorWindow::saveAsOtherFormatGivesSamePicture_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<double>("tolerance"); // mean difference per channel
    // A tolerance of 0 requires exact pixels after reloading. JPEG targets are checked against a
    // mean difference per channel.
    QTest::newRow("jpg to png") << SmallPhoto << QStringLiteral("out.png") << 0.0;
    QTest::newRow("jpg to bmp") << SmallPhoto << QStringLiteral("out.bmp") << 0.0;
    QTest::newRow("jpg to tiff") << SmallPhoto << QStringLiteral("out.tif") << 0.0;
    QTest::newRow("jpg to jpg") << SmallPhoto << QStringLiteral("out.jpg") << 3.0;
    // An empty source makes the test write its own PNG, so this row needs no corpus file.
    QTest::newRow("png to jpeg") << QString() << QStringLiteral("out.jpeg") << 4.0;
}

void TestEditorWindow::saveAsOtherFormatGivesSamePicture()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(double, tolerance);
    if (source.isEmpty())
        source = writePicture(QStringLiteral("src.png"), testPicture());
    if (!QFile::exists(source))
        QSKIP("corpus missing");
    QVERIFY(openFile(source));
    // The negative makes the document modified, so the test can check that Save As leaves it
    // clean.
    m_editor->doCommand(ECmd::Negative);
    const QImage edited = m_editor->view()->image();
    const QString out = m_dir->filePath(target);
    m_saveTargets << out;
    m_editor->doCommand(ECmd::SaveAs);
    QVERIFY(m_asked.isEmpty()); // a new file: no question
    QVERIFY(QFile::exists(out));
    // The saved file is the document now, clean.
    QCOMPARE(m_editor->documentPath(), out);
    QVERIFY(!m_editor->isModified());
    QCOMPARE(m_editor->view()->image().size(), edited.size());
    // Lossless targets must match the edited picture exactly; the others are checked against the
    // mean.
    if (tolerance == 0)
        QCOMPARE(maxDifference(m_editor->view()->image(), edited), 0);
    else
        QVERIFY2(meanDifference(m_editor->view()->image(), edited) <= tolerance,
                 qPrintable(QString::number(meanDifference(m_editor->view()->image(), edited))));
}

void TestEditorWindow::saveAsAsksBeforeReplacingAnyFile()
{
    const QString path = writePicture(QStringLiteral("p.png"), testPicture());
    const QString other = writePicture(QStringLiteral("other.bmp"), testPicture(10, 10));
    const QByteArray old = [&] {
        QFile f(other);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    QVERIFY(openFile(path));
    m_editor->doCommand(ECmd::Negative);
    // Another extension than the document's: still asked.
    m_saveTargets << other;
    // Even with a different extension, an existing file brings the replace question. No cancels
    // the save, so the file's bytes, the modified flag and the document path all stay as they
    // were.
    m_answers << QMessageBox::No;
    QVERIFY(!m_editor->saveAs());
    QCOMPARE(m_asked.size(), 1);
    QCOMPARE(m_asked[0].icon, QMessageBox::Warning);
    QCOMPARE(m_asked[0].text, other + QStringLiteral("\nThe file already exists, replace it?"));
    QFile f(other);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), old);
    f.close();
    QVERIFY(m_editor->isModified());
    QCOMPARE(m_editor->documentPath(), path);

    m_saveTargets << other;
    // Yes replaces the file, and the document now refers to it.
    m_answers << QMessageBox::Yes;
    QVERIFY(m_editor->saveAs());
    QCOMPARE(QImage(other).size(), testPicture().size());
    QCOMPARE(m_editor->documentPath(), other);
}

void TestEditorWindow::saveAsFlattensTransparencyForJpeg()
{
    // The left 20 columns are fully transparent and the right 20 are opaque red.
    QImage pic(40, 30, QImage::Format_ARGB32);
    pic.fill(qRgba(255, 0, 0, 255));
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 20; ++x)
            pic.setPixel(x, y, qRgba(0, 0, 0, 0));
    const QString path = writePicture(QStringLiteral("t.png"), pic);
    QVERIFY(openFile(path));
    // JPEG has no alpha, so the transparent half is filled with this blue. The checks leave room
    // for compression: blue above 200 at (5, 15) and red above 200 at (35, 15).
    m_editor->view()->setBackgroundColor(QColor(0, 0, 255));
    const QString out = m_dir->filePath(QStringLiteral("t.jpg"));
    m_saveTargets << out;
    QVERIFY(m_editor->saveAs());
    const QImage saved(out);
    QVERIFY(qBlue(saved.pixel(5, 15)) > 200 && qRed(saved.pixel(5, 15)) < 60);
    QVERIFY(qRed(saved.pixel(35, 15)) > 200);
    QCOMPARE(m_editor->documentPath(), out);
}

void TestEditorWindow::saveQuestionRefusedKeepsDocument()
{
    const QString path = writePicture(QStringLiteral("p.png"), testPicture());
    QVERIFY(openFile(path));
    m_editor->doCommand(ECmd::Negative);
    // "Save it?" Yes, then "are you sure?" No: nothing was saved, so the
    // document must stay.
    m_answers << QMessageBox::Yes << QMessageBox::No;
    QVERIFY(!m_editor->querySaveChanges());
    QCOMPARE(m_asked.size(), 2);
    QCOMPARE(m_asked[0].text, QStringLiteral("Image has been modified, Save it?"));
    QCOMPARE(m_asked[1].text, QStringLiteral("Save image, are you sure?"));
    // close() asks the same two questions, and with the same answers it refuses and the window
    // stays.
    m_answers << QMessageBox::Yes << QMessageBox::No;
    QVERIFY(!m_editor->close());
    QVERIFY(m_editor->isVisible());
    QVERIFY(m_editor->isModified());

    // Cancel keeps it too; No lets it go.
    m_answers << QMessageBox::Cancel;
    QVERIFY(!m_editor->querySaveChanges());
    m_answers << QMessageBox::No;
    // No returns true, which lets the caller drop the document.
    QVERIFY(m_editor->querySaveChanges());

    // Yes twice saves over the file.
    m_answers << QMessageBox::Yes << QMessageBox::Yes;
    QVERIFY(m_editor->querySaveChanges());
    QVERIFY(!m_editor->isModified());
    // Only one negative was applied, so the file must now equal the negative of the test picture.
    QCOMPARE(maxDifference(QImage(path), negative(testPicture())), 0);
}

void TestEditorWindow::failedSaveKeepsDocument()
{
    QDir().mkpath(m_dir->filePath(QStringLiteral("sub")));
    const QString path = writePicture(QStringLiteral("sub/p.png"), testPicture());
    QVERIFY(openFile(path));
    m_editor->doCommand(ECmd::Negative);
    // The folder vanishes: the write fails.
    QVERIFY(QDir(m_dir->filePath(QStringLiteral("sub"))).removeRecursively());
    // The three answers go to "Save it?", "are you sure?" and the error that follows the failed
    // write.
    m_answers << QMessageBox::Yes << QMessageBox::Yes << QMessageBox::Ok;
    QVERIFY(!m_editor->querySaveChanges());
    QCOMPARE(m_asked.size(), 3);
    QCOMPARE(m_asked[2].caption, QStringLiteral("Error"));
    QVERIFY(m_asked[2].text.startsWith(path + QStringLiteral("\nCould not save file")));
    QVERIFY(m_editor->isModified());
    // After the failed write the document is still modified and keeps its one undo step.
    QCOMPARE(m_editor->view()->undoCount(), 1);
}

void TestEditorWindow::failedOpenKeepsDocument_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("name");
    // The message is the path, "Could not load file" and then this reason, one per line.
    QTest::addColumn<QString>("reason"); // the message's third line
    QTest::newRow("not an image") << QByteArray("just some words\n") << QStringLiteral("words.png")
                                  << QStringLiteral("Unknown or unsupported file format");
    QImage pic = testPicture();
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        pic.save(&b, "PNG");
    }
    // The header is intact, so the probe accepts it; the pixels are gone.
    QTest::newRow("truncated png") << png.left(60) << QStringLiteral("png_truncated.png")
                                   << QStringLiteral("PNG: Unable to read image data");
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("empty.jpg")
                                << QStringLiteral("The file is empty");
    // The viewer shows a drawing's preview; the editor does not edit drawings.
    QFile drawing(QStringLiteral(ORVANE_CORPUS "/dwg/2018_LiveSection1.dwg"));
    // This row is added only when the drawing is present in the corpus.
    if (drawing.open(QIODevice::ReadOnly))
        QTest::newRow("drawing") << drawing.readAll() << QStringLiteral("plan.dwg")
                                 << QStringLiteral("Unknown or unsupported file format");
}

void TestEditorWindow::failedOpenKeepsDocument()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, name);
    QFETCH(QString, reason);
    const QString path = writePicture(QStringLiteral("p.png"), testPicture());
    QVERIFY(openFile(path));
    m_editor->doCommand(ECmd::Negative);
    const QImage edited = m_editor->view()->image();
    const QString caption = m_editor->windowTitle();

    const QString bad = m_dir->filePath(name);
    QFile f(bad);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    m_answers << QMessageBox::Ok;
    // The failed load must leave the edited document as it was: its path, pixels, undo step and
    // title.
    QVERIFY(!m_editor->loadImageFile(bad, true, true));
    QCOMPARE(m_asked.size(), 1);
    QCOMPARE(m_asked[0].text, bad + QStringLiteral("\nCould not load file\n") + reason);
    QCOMPARE(m_editor->documentPath(), path);
    QCOMPARE(m_editor->view()->image(), edited);
    QCOMPARE(m_editor->view()->undoCount(), 1);
    QCOMPARE(m_editor->windowTitle(), caption);
    // Undo still works and Save writes the real picture, not a blank one.
    m_answers << QMessageBox::Yes;
    // The Yes answers "Save image, are you sure?".
    QVERIFY(m_editor->save());
    QCOMPARE(maxDifference(QImage(path), edited), 0);
    // Without errors shown: silent.
    QVERIFY(!m_editor->loadImageFile(bad, false, true));
    QCOMPARE(m_asked.size(), 2);
}

void TestEditorWindow::multiFrameFileShowsFrames_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("frames");
    QTest::addColumn<QSize>("size");
    QTest::newRow("tiff pages") << MultiTiff << 4 << QSize(246, 345);
    QTest::newRow("animated gif") << AnimatedGif << 7 << QSize(192, 168);
}

void TestEditorWindow::multiFrameFileShowsFrames()
{
    QFETCH(QString, path);
    QFETCH(int, frames);
    QFETCH(QSize, size);
    if (!QFile::exists(path))
        QSKIP("corpus missing");
    QVERIFY(openFile(path));
    QVERIFY(m_asked.isEmpty());
    auto *panel = m_editor->findChild<QWidget *>(QStringLiteral("PanelFrameList"));
    auto *list = m_editor->findChild<QListWidget *>(QStringLiteral("FrameList"));
    QVERIFY(panel->isVisible());
    QCOMPARE(list->count(), frames);
    QCOMPARE(m_editor->frameCount(), frames);
    QCOMPARE(m_editor->currentFrame(), 0);
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(m_editor->view()->image().size(), size);
    QCOMPARE(m_editor->findChild<QSplitter *>(QStringLiteral("Splitter1"))->sizes().value(0),
             80 + 34);
    // Save stays off for frames, even after an edit; Save As is the way.
    m_editor->doCommand(ECmd::Negative);
    QVERIFY(m_editor->isModified());
    QVERIFY(!m_editor->action(ECmd::Save)->isEnabled());
    QVERIFY(!m_editor->findChild<QToolButton *>(QStringLiteral("BtnSave"))->isEnabled());
    // The modified question leads to Save As.
    m_answers << QMessageBox::Yes;
    // Yes leads to Save As here, and because no target is queued the dialog returns empty and the
    // result is false. The count stays at one question, because Save As does not ask "are you
    // sure?".
    QVERIFY(!m_editor->querySaveChanges()); // the save dialog was cancelled
    QCOMPARE(m_asked.size(), 1);

    // A single image afterwards hides the list again.
    const QString single = writePicture(QStringLiteral("p.png"), testPicture());
    m_answers << QMessageBox::No;
    // No lets the frames go, and the single picture that is opened next has no frame list.
    QVERIFY(m_editor->querySaveChanges());
    QVERIFY(openFile(single));
    QVERIFY(!panel->isVisible());
    QCOMPARE(m_editor->frameCount(), 0);
}

void TestEditorWindow::switchingFramesAsksFirst()
{
    if (!QFile::exists(MultiTiff))
        QSKIP("corpus missing");
    QVERIFY(openFile(MultiTiff));
    auto *list = m_editor->findChild<QListWidget *>(QStringLiteral("FrameList"));
    const QImage frame0 = m_editor->view()->image();
    m_editor->doCommand(ECmd::Negative);
    const QImage edited = m_editor->view()->image();

    // Cancel: the edited frame stays, and so does the list's selection.
    m_answers << QMessageBox::Cancel;
    // Changing the row asks through the event loop, hence QTRY. After Cancel the row goes back to
    // 0 and the edit is kept.
    list->setCurrentRow(2);
    QTRY_COMPARE(m_asked.size(), 1);
    QCOMPARE(m_asked[0].text, QStringLiteral("Image has been modified, Save it?"));
    QCOMPARE(m_editor->currentFrame(), 0);
    QTRY_COMPARE(list->currentRow(), 0);
    QCOMPARE(m_editor->view()->image(), edited);
    QVERIFY(m_editor->isModified());

    // No: the change is dropped and the frame shown.
    m_answers << QMessageBox::No;
    // No drops the edit and shows frame 2. The document is clean afterwards, so the next switch
    // asks nothing.
    QVERIFY(m_editor->frameListImageSelect(2));
    QCOMPARE(m_editor->currentFrame(), 2);
    QVERIFY(!m_editor->isModified());
    // Unmodified: no question.
    QVERIFY(m_editor->frameListImageSelect(0));
    QCOMPARE(m_asked.size(), 2);
    QCOMPARE(m_editor->view()->image(), frame0);

    // Yes: Save As writes every frame (here over a copy), then the chosen
    // frame is shown.
    const QString copy = m_dir->filePath(QStringLiteral("pages.tif"));
    m_saveTargets << copy;
    m_editor->doCommand(ECmd::Negative);
    m_answers << QMessageBox::Yes;
    // Yes saves every frame to the queued copy and makes it the document, and only then is frame 3
    // shown. The count of 3 is one question per switch that was made while the document was
    // modified.
    list->setCurrentRow(3);
    QTRY_COMPARE(m_editor->currentFrame(), 3);
    QCOMPARE(m_asked.size(), 3);
    QCOMPARE(m_editor->documentPath(), copy);
    QCOMPARE(list->count(), 4);
    QCOMPARE(list->currentRow(), 3);
    const FramesResult saved = readAllFrames(copy);
    QCOMPARE(saved.frames.size(), 4);
    QCOMPARE(saved.frames[0].image.convertToFormat(QImage::Format_RGB32),
             negative(frame0).convertToFormat(QImage::Format_RGB32));
}

void TestEditorWindow::editedFrameSavedKeepsOtherFrames_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<int>("tolerance"); // GIF reduces colours
    QTest::newRow("tiff") << MultiTiff << QStringLiteral("tif") << 0;
    QTest::newRow("gif") << AnimatedGif << QStringLiteral("gif") << 0;
}

void TestEditorWindow::editedFrameSavedKeepsOtherFrames()
{
    QFETCH(QString, source);
    QFETCH(QString, extension);
    QFETCH(int, tolerance);
    if (!QFile::exists(source))
        QSKIP("corpus missing");
    const QString copy = m_dir->filePath(QStringLiteral("multi.") + extension);
    QVERIFY(QFile::copy(source, copy));
    // The copy keeps the source's permissions, so write access is given to make saving over it
    // possible.
    QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
    const FramesResult before = readAllFrames(copy);
    QVERIFY(before.ok());

    QVERIFY(openFile(copy));
    // Frame 1 is edited, so the frames before and after it are both checked for being kept.
    QVERIFY(m_editor->frameListImageSelect(1));
    m_editor->doCommand(ECmd::Negative);
    const QImage edited = m_editor->view()->image();
    // Save As over its own file: asked, then every frame written.
    m_saveTargets << copy;
    m_answers << QMessageBox::Yes;
    QVERIFY(m_editor->saveAs());
    QCOMPARE(m_asked.size(), 1);
    QVERIFY(!m_editor->isModified());
    QCOMPARE(m_editor->currentFrame(), 1);

    const FramesResult after = readAllFrames(copy);
    QCOMPARE(after.frames.size(), before.frames.size());
    for (int i = 0; i < after.frames.size(); ++i) {
        const QImage expected = i == 1 ? edited : before.frames[i].image;
        QCOMPARE(after.frames[i].image.size(), expected.size());
        QVERIFY2(maxDifference(after.frames[i].image, expected) <= tolerance,
                 qPrintable(QString::number(i)));
    }
    // The GIF row also checks that the timing of an unedited frame is written back.
    if (extension == QLatin1String("gif"))
        QCOMPARE(after.frames[3].delayMs, before.frames[3].delayMs);

    // To a single-picture format only the shown frame is written and the
    // document keeps its frames.
    const QString png = m_dir->filePath(QStringLiteral("one.png"));
    m_saveTargets << png;
    QVERIFY(m_editor->saveAs());
    QCOMPARE(QImage(png).size(), edited.size());
    // Save As to a single-picture format writes a file on the side, and the document stays the
    // multi-frame copy.
    QCOMPARE(m_editor->documentPath(), copy);
    QCOMPARE(m_editor->frameCount(), before.frames.size());
}

void TestEditorWindow::nextAndPriorInFolder()
{
    const QString a = writePicture(QStringLiteral("walk/a1.png"), testPicture(20, 20));
    // The upper-case A2 falls between a1 and a3, and a10 comes after a3, so the walk goes a1, A2,
    // a3, then a10.
    writePicture(QStringLiteral("walk/A2.png"), testPicture(22, 22));
    const QString broken = m_dir->filePath(QStringLiteral("walk/a3.png"));
    {
        QFile f(broken);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("broken");
    }
    {
        QFile f(m_dir->filePath(QStringLiteral("walk/a4.txt")));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    const QString last = writePicture(QStringLiteral("walk/a10.png"), testPicture(30, 30));
    // The leading dot makes this a hidden file.
    writePicture(QStringLiteral("walk/.a5.png"), testPicture(25, 25));

    QVERIFY(openFile(a));
    m_editor->doCommand(ECmd::NextImage);
    QCOMPARE(QFileInfo(m_editor->documentPath()).fileName(), QStringLiteral("A2.png"));
    // The broken a3 and the text file are passed over silently; the hidden
    // file is not listed.
    m_editor->doCommand(ECmd::NextImage);
    QCOMPARE(m_editor->documentPath(), last);
    QVERIFY(m_asked.isEmpty());
    m_editor->doCommand(ECmd::NextImage);
    // At the last picture, Next stays where it is.
    QCOMPARE(m_editor->documentPath(), last);

    // A modified document asks first; Cancel stays.
    m_editor->doCommand(ECmd::Negative);
    m_answers << QMessageBox::Cancel;
    m_editor->doCommand(ECmd::PriorImage);
    QCOMPARE(m_asked.size(), 1);
    QCOMPARE(m_editor->documentPath(), last);
    m_answers << QMessageBox::No;
    // No lets the edit go. Going back from a10 skips the broken a3 again and lands on A2.
    m_editor->doCommand(ECmd::PriorImage);
    QCOMPARE(QFileInfo(m_editor->documentPath()).fileName(), QStringLiteral("A2.png"));
    m_editor->doCommand(ECmd::PriorImage);
    QCOMPARE(m_editor->documentPath(), a);
    m_editor->doCommand(ECmd::PriorImage);
    // At the first picture, Prior stays where it is.
    QCOMPARE(m_editor->documentPath(), a);
}

void TestEditorWindow::droppedFilesOpenFirstImageWithFullPath()
{
    // A path longer than 254 characters must arrive whole.
    QString deep = QStringLiteral("drop");
    // Segments are added until the relative path has at least 280 characters, so the full path is
    // certainly longer than 254.
    while (deep.size() < 280)
        deep += QStringLiteral("/a folder with a long name");
    const QString image =
        writePicture(deep + QStringLiteral("/first picture.png"), testPicture(30, 20));
    QVERIFY(!image.isEmpty());
    QVERIFY(image.size() > 254);
    const QString second = writePicture(QStringLiteral("second.png"), testPicture(40, 20));
    const QString text = m_dir->filePath(QStringLiteral("notes.txt"));
    {
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    auto *mime = new QMimeData;
    // The text file is listed first, so the drop must skip it and open the first item that is an
    // image.
    mime->setUrls(
        {QUrl::fromLocalFile(text), QUrl::fromLocalFile(image), QUrl::fromLocalFile(second)});
    QWidget *vp = m_editor->view()->viewport();
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, mime, Qt::LeftButton, {});
    QApplication::sendEvent(vp, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, mime, Qt::LeftButton, {});
    QApplication::sendEvent(vp, &drop);
    QVERIFY(drop.isAccepted());
    QTRY_VERIFY(m_editor->hasDocument());
    QCOMPARE(m_editor->documentPath(), image);
    QCOMPARE(m_editor->view()->image().size(), QSize(30, 20));
    // The mime data is freed only after both events have been delivered.
    delete mime;

    // A modified document asks before a drop replaces it.
    m_editor->doCommand(ECmd::Negative);
    m_answers << QMessageBox::Cancel;
    // The drop is accepted because it names an image, but Cancel keeps the modified document.
    QVERIFY(m_editor->openDroppedFiles({second}));
    QCOMPARE(m_editor->documentPath(), image);
    // A drop with no image in it is refused.
    QVERIFY(!m_editor->openDroppedFiles({text}));
}

void TestEditorWindow::closeAsksAndWritesSettings()
{
    const QString path = writePicture(QStringLiteral("p.png"), testPicture());
    QVERIFY(openFile(path));
    m_editor->doCommand(ECmd::Negative);
    const QString ini = m_dir->filePath(QStringLiteral("data/EditorRec.ini"));
    m_answers << QMessageBox::Cancel;
    m_editor->doCommand(ECmd::Exit);
    QVERIFY(m_editor->isVisible());
    // The settings file is written only when the window really closes, so a cancelled Exit leaves
    // none.
    QVERIFY(!QFile::exists(ini));
    m_answers << QMessageBox::No;
    m_editor->doCommand(ECmd::Exit);
    QVERIFY(!m_editor->isVisible());
    QVERIFY(QFile::exists(ini));
    QFile f(ini);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // Every key, positions first.
    QStringList keys;
    // Keys are taken from every line that contains '=', in file order, so the comparison checks
    // the order as well as the set.
    for (const QString &line : text.split(QLatin1Char('\n')))
        if (line.contains(QLatin1Char('=')))
            keys << line.section(QLatin1Char('='), 0, 0);
    QCOMPARE(keys, QStringList({"MaxWindow", "Left", "Top", "Width", "Height", "ToolBar", "ToolBox",
                                "StatusBar"}));
}

void TestEditorWindow::settingsRestoreMaximisedWindow()
{
    IniFile ini(m_dir->filePath(QStringLiteral("data/EditorRec.ini")));
    ini.writeBool(QStringLiteral("POSITION"), QStringLiteral("MaxWindow"), true);
    // The width is written to show that it is ignored while MaxWindow is set. The PRINT entry is
    // there to check that closing keeps sections the editor does not own.
    ini.writeInteger(QStringLiteral("POSITION"), QStringLiteral("Width"), 333);
    ini.writeString(QStringLiteral("PRINT"), QStringLiteral("Margin"), QStringLiteral("7"));
    QVERIFY(ini.save());
    m_editor.reset();
    makeEditor();
    QVERIFY(m_editor->settings().MaxWindow);
    // The settings are read when the editor is built, before it is shown.
    QVERIFY(m_editor->width() != 333); // bounds are not read for a maximised window
    m_editor->show();
    QTRY_VERIFY(m_editor->windowState() & Qt::WindowMaximized);
    QVERIFY(m_editor->close());
    IniFile back(ini.fileName());
    QVERIFY(back.load());
    QVERIFY(back.readBool(QStringLiteral("POSITION"), QStringLiteral("MaxWindow"), false));
    // The print layout's section survives.
    QCOMPARE(back.readString(QStringLiteral("PRINT"), QStringLiteral("Margin"), QString()),
             QStringLiteral("7"));
}

void TestEditorWindow::oddSettingsAreBroughtIntoRange()
{
    IniFile ini(m_dir->filePath(QStringLiteral("data/EditorRec.ini")));
    // Width -50, Height 99999999, Left -2000000 and a ToolBar value that is not a number must
    // still give a usable window: at least the minimum size, no taller than the screen,
    // overlapping it, and with the tool bar at its default of shown.
    ini.writeInteger(QStringLiteral("POSITION"), QStringLiteral("Width"), -50);
    ini.writeInteger(QStringLiteral("POSITION"), QStringLiteral("Height"), 99999999);
    ini.writeInteger(QStringLiteral("POSITION"), QStringLiteral("Left"), -2000000);
    ini.writeString(QStringLiteral("INTERFACE"), QStringLiteral("ToolBar"),
                    QStringLiteral("nonsense"));
    QVERIFY(ini.save());
    m_editor.reset();
    makeEditor();
    m_editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_editor.get()));
    QVERIFY(m_editor->width() >= EditorMinWidth);
    QVERIFY(m_editor->height() >= EditorMinHeight);
    const QRect screen = m_editor->screen()->availableGeometry();
    QVERIFY(m_editor->height() <= screen.height());
    QVERIFY(screen.intersects(m_editor->frameGeometry()));
    QVERIFY(m_editor->findChild<QWidget *>(QStringLiteral("PanelToolBar"))->isVisible());
}

QTEST_MAIN(TestEditorWindow)
#include "tst_editorwindow.moc"
