/*
 * Checks how MainWindow handles its commands through its real actions and menus: which commands
 * are enabled for a given selection, folder, slide-show or full-screen state, and what Save As,
 * Copy Image, Rename, Copy To, New Folder, the editor, help and shell commands do on disk or
 * through the prompt hooks. init builds a new window for each test and replaces every prompt in
 * ViewerPrompts with a lambda that records its call into a member (m_asked, m_urls, m_shell,
 * m_saveRequest) and returns a canned answer; a 5 ms timer answers the modal dialogs from m_input
 * and m_chosenFolder. Menus are never held open: openMenu emits aboutToShow so the enabling rules
 * run, and enabled() reads the outcome. cleanup destroys the window before its data folder.
 */
#include "browserside.h"
#include "commanddispatch.h"
#include "commands.h"
#include "exif.h"
#include "fileclipboard.h"
#include "filekinds.h"
#include "fileoperationrunner.h"
#include "imagereader.h"
#include "imageview.h"
#include "inifile.h"
#include "mainwindow.h"
#include "thumbgrid.h"
#include "viewerside.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

// The command dispatch of the viewer's window: enabling rules through the
// real menus, the commands the window carries out, the keys of the browser.
class TestCommandDispatch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void proposedSaveName_data();
    void proposedSaveName();
    void saveFiltersFollowTheTypeOrder();
    void twoSelectedEntries();
    void virtualFolderHasNoFileCommands();
    void slideShowAndFullScreenRules();
    void editorItemNeedsReadableExtensionInFileMenuOnly();
    void closedMenuGivesTheKeysBack();
    void saveAsKeepsTurnsOfReducedJpeg();
    void saveAsQuestionsAndFailures();
    void saveAsKeepsThePhotosExif();
    void editorGetsShownPathAsOneArgument_data();
    void editorGetsShownPathAsOneArgument();
    void helpFileAndHomePage();
    void fitWindowAndNormal_data();
    void fitWindowAndNormal();
    void priorNextAndSlideShow();
    void browserKeys();
    void filterAndModes();
    void shellCommandsAndFindTag();
    void renameCopyToAndNewFolder();

private:
    void openFolder(const QString &path, int entries);
    void openMenu(const char *name);
    QList<int> enabled(const QList<int> &numbers) const;
    // Every command is reached through its number in the window's command table, the same action a
    // menu item or shortcut fires.
    QAction *action(int number) const { return m_w->commands()->action(number); }
    int entryNamed(const QString &name) const;
    bool showAndWait(const QString &path);
    void answerFileDialog();
    static void writePicture(const QString &path, QSize size = QSize(40, 30),
                             QColor colour = Qt::red);
    // A path inside the sample folder fixed at build time; tests using it skip when it is absent.
    static QString corpus(const QString &rel) { return QStringLiteral(ORVANE_CORPUS "/") + rel; }

    // Held by unique_ptr so init can build and cleanup destroy them per test; the window is reset
    // before its data folder.
    std::unique_ptr<QTemporaryDir> m_data;
    std::unique_ptr<MainWindow> m_w;
    QStringList m_asked; // "caption|text"
    // Returned by every ask; init resets it to Yes.
    QMessageBox::StandardButton m_answer = QMessageBox::Yes;
    // Each URL handed to openUrl, which always reports success.
    QList<QUrl> m_urls;
    QStringList m_shell; // "verb:path"
    // Returned by showItemInFileManager; false makes Find Tag fall back to opening the file's
    // folder, as shellCommandsAndFindTag shows.
    bool m_fileManagerAnswers = true;
    // Returned by saveFileName; left empty, Save As counts as cancelled.
    QString m_saveTarget;
    QStringList m_saveRequest;      // folder, name, filter index
    std::optional<QString> m_input; // the name typed in Rename and New Folder; none: Cancel
    QString m_chosenFolder;         // the target typed in Copy To and Move To
};

// Runs before every test function, so each one starts from a freshly built window and the default
// answers.
void TestCommandDispatch::init()
{
    m_data = std::make_unique<QTemporaryDir>();
    m_w = std::make_unique<MainWindow>(m_data->path());
    m_asked.clear();
    m_answer = QMessageBox::Yes;
    m_urls.clear();
    m_shell.clear();
    m_fileManagerAnswers = true;
    m_saveTarget.clear();
    m_saveRequest.clear();
    m_input.reset();
    m_chosenFolder.clear();

    ViewerPrompts &p = m_w->prompts();
    // Records "caption|text" and answers with m_answer.
    p.ask = [this](QWidget *, QMessageBox::Icon, const QString &caption, const QString &text,
                   QMessageBox::StandardButtons) {
        m_asked << caption + u'|' + text;
        return m_answer;
    };
    p.openUrl = [this](const QUrl &url) {
        m_urls << url;
        return true;
    };
    p.openWithDefault = [this](QWidget *, const QString &path) { m_shell << "default:" + path; };
    p.openWithChooser = [this](QWidget *, const QString &path) { m_shell << "chooser:" + path; };
    p.fileProperties = [this](QWidget *, const QString &path) { m_shell << "properties:" + path; };
    p.showItemInFileManager = [this](const QString &path) {
        m_shell << "select:" + path;
        return m_fileManagerAnswers;
    };
    // The filter list is ignored; the chosen filter index is stored as a string so the whole
    // request compares as one QStringList.
    p.saveFileName = [this](QWidget *, const QString &folder, const QString &name,
                            const QStringList &, int filter) {
        m_saveRequest = {folder, name, QString::number(filter)};
        return m_saveTarget;
    };
    p.selectFolder = [this](QWidget *, const QString &, const QString &) { return m_chosenFolder; };
    p.chooseColor = [](QWidget *, const QColor &) { return QColor(); };
    // Printer setup does nothing.
    p.printerSetup = [](QWidget *, QPrinter *) {};

    // Parented to the window, so the timer is deleted with it in cleanup.
    auto *answer = new QTimer(m_w.get());
    connect(answer, &QTimer::timeout, this, &TestCommandDispatch::answerFileDialog);
    answer->start(5);

    // Every test starts with the window exposed and browsing active.
    m_w->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_w.get()));
    QTRY_VERIFY(m_w->browsingActive());
}

// The file dialogs are answered as a person would: the name typed, or
// Cancel when there is none; the target typed. A dialog that refused the
// answer (its message was answered through ask) is then cancelled.
void TestCommandDispatch::answerFileDialog()
{
    auto *d = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    // The timer keeps firing every 5 ms inside the dialog's own loop; the "answered" property
    // stops it filling the same dialog again, while a new dialog object carries no property and is
    // answered.
    if (!d || d->property("answered").toBool())
        return;
    const QString name = d->objectName();
    if (name == "FrmRename" || name == "FrmNewFolder") {
        d->setProperty("answered", true);
        // With no name in m_input, OK is not clicked and the reject below cancels the dialog.
        if (m_input) {
            d->findChild<QLineEdit *>("EditNewName")->setText(*m_input);
            d->findChild<QPushButton *>("BtnOk")->click();
        }
    } else if (name == "FrmCopyTo") {
        d->setProperty("answered", true);
        d->findChild<QLineEdit *>("EditTo")->setText(m_chosenFolder);
        d->findChild<QPushButton *>("BtnDo")->click();
    } else {
        return;
    }
    // If OK did not close the dialog, for example after the window refused the name, reject()
    // closes it so the command can return.
    if (d->isVisible())
        d->reject();
}

void TestCommandDispatch::cleanup()
{
    // The window goes first, while its data folder still exists.
    m_w.reset();
    m_data.reset();
}

void TestCommandDispatch::openFolder(const QString &path, int entries)
{
    // The grid fills after navigation, so both the folder and the entry count are polled.
    m_w->navigateToFolder(path);
    QTRY_COMPARE(m_w->browserFolder(), path);
    QTRY_COMPARE(m_w->browser()->grid()->count(), entries);
}

// What the menu does as it opens (the test cannot hold a real menu open).
void TestCommandDispatch::openMenu(const char *name)
{
    auto *menu = m_w->findChild<QMenu *>(QString::fromLatin1(name));
    QVERIFY2(menu, name);
    // Signals are public, so the test can emit the menu's own signal and run the slots that set
    // enabled states.
    Q_EMIT menu->aboutToShow();
}

// Returns the enabled commands in the given order: equal to the input means all are on, empty
// means none.
QList<int> TestCommandDispatch::enabled(const QList<int> &numbers) const
{
    QList<int> on;
    for (int n : numbers)
        if (action(n)->isEnabled())
            on << n;
    return on;
}

// -1 when no entry of the grid has that name.
int TestCommandDispatch::entryNamed(const QString &name) const
{
    ThumbnailGrid *grid = m_w->browser()->grid();
    for (int i = 0; i < grid->count(); ++i)
        if (grid->name(i) == name)
            return i;
    return -1;
}

// The spy is attached before showImageFile because a picture may be shown within the call; count()
// covers that case and wait() the later one, up to 20 s. True only if a picture ended up
// displayed.
bool TestCommandDispatch::showAndWait(const QString &path)
{
    QSignalSpy spy(m_w->viewer(), &ViewerSide::shown);
    m_w->viewer()->showImageFile(path, QString(), QString(), QString(), true);
    return (spy.count() > 0 || spy.wait(20000)) && m_w->viewer()->pictureShown();
}

// QImage::save picks the format from the extension of path.
void TestCommandDispatch::writePicture(const QString &path, QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QVERIFY(image.save(path));
}

void TestCommandDispatch::proposedSaveName_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::newRow("jpeg") << "/p/a.jpg"
                          << "a.jpg"
                          << "JPEG Bitmap";
    QTest::newRow("tiff in capitals") << "/p/a.TIF"
                                      << "a.TIF"
                                      << "TIFF Bitmap";
    QTest::newRow("dots in the name") << "/p/photo.2024.pgm"
                                      << "photo.2024.pgm"
                                      << "Portable Pixmap, GrayMap, BitMap";
    QTest::newRow("webp beyond the type list") << "/p/a.webp"
                                               << "a.webp"
                                               << "WebP";
    // Types nothing here writes: the name gets an extension that can be saved.
    QTest::newRow("run-length bitmap") << "/p/a.rle"
                                       << "a.bmp"
                                       << "Windows Bitmap";
    QTest::newRow("drawing") << "/p/plan.dwg"
                             << "plan.png"
                             << "Portable Network Graphics";
    QTest::newRow("photoshop") << "/p/a.psd"
                               << "a.png"
                               << "Portable Network Graphics";
    QTest::newRow("camera file") << "/p/a.nef"
                                 << "a.png"
                                 << "Portable Network Graphics";
}

// index starts at -2 so the test sees that proposedSaveName wrote it; -1 is itself a real answer,
// the one given for types nothing writes.
void TestCommandDispatch::proposedSaveName()
{
    QFETCH(QString, shown);
    QFETCH(QString, name);
    QFETCH(QString, filter);
    int index = -2;
    QCOMPARE(::proposedSaveName(shown, &index), name);
    // value() returns an empty string for an index out of range, so a bad index fails the check
    // rather than crashing.
    QVERIFY(viewerSaveFilters().value(index).startsWith(filter + " ("));
    // The proposed name maps back to the same filter index.
    QCOMPARE(viewerSaveFilterIndex(name), index);
}

void TestCommandDispatch::saveFiltersFollowTheTypeOrder()
{
    const QStringList filters = viewerSaveFilters();
    QVERIFY(filters.first().startsWith("TIFF Bitmap (*.tif *.tiff"));
    int last = 0;
    for (const QString &f : filters) {
        // Takes the first extension of a filter such as "TIFF Bitmap (*.tif *.tiff ...)": the text
        // after "(*." up to the next space, with ")" removed for filters of one extension, giving
        // "tif".
        const QString ext = f.section("(*.", 1).section(' ', 0, 0).remove(')');
        const int type = saveTypeIndex("a." + ext);
        // Extensions that saveTypeIndex maps to 0 take no part in the order check.
        if (type == 0)
            continue;
        // Type indexes must strictly grow along the filter list, and each extension must be
        // writable.
        QVERIFY2(type > last, qPrintable(f));
        last = type;
        QVERIFY2(writableExtensions().contains(ext), qPrintable(f));
    }
    QCOMPARE(viewerSaveFilterIndex("a.avi"), -1); // nothing writes video
}

void TestCommandDispatch::twoSelectedEntries()
{
    QTemporaryDir photos;
    for (const char *n : {"a.png", "b.png", "c.png"})
        writePicture(photos.filePath(n));
    openFolder(photos.path(), 3);
    ThumbnailGrid *grid = m_w->browser()->grid();
    // Two entries selected: commands on one entry are off, commands on many are on, and Rename
    // needs exactly one.
    grid->setSelection({0, 1});

    const QList<int> single{Cmd::Open, Cmd::CustomOpen, Cmd::FindTag, Cmd::FileProperties};
    const QList<int> many{Cmd::Copy, Cmd::Cut, Cmd::Delete, Cmd::CopyToFolder, Cmd::MoveToFolder};
    openMenu("M_File");
    QCOMPARE(enabled(single), QList<int>());
    openMenu("M_Edit");
    QCOMPARE(enabled(many), many);
    QVERIFY(!action(Cmd::Rename)->isEnabled());
    openMenu("PopupMenuList");
    QCOMPARE(enabled(single), QList<int>());
    QCOMPARE(enabled(many), many);
    QVERIFY(!action(Cmd::Rename)->isEnabled());

    // With one entry selected the single-entry commands come on, Rename too.
    grid->setSelection({1});
    openMenu("PopupMenuList");
    QCOMPARE(enabled(single), single);
    QVERIFY(action(Cmd::Rename)->isEnabled());
    grid->clearSelection();
    openMenu("M_Edit");
    QCOMPARE(enabled(many), QList<int>());
    // With nothing selected, New Folder still applies to the folder shown.
    QVERIFY(action(Cmd::NewFolder)->isEnabled());
}

void TestCommandDispatch::virtualFolderHasNoFileCommands()
{
    QTemporaryDir photos;
    writePicture(photos.filePath("a.png"));
    copyFilesToClipboard({photos.filePath("a.png")}, true);
    QVERIFY(clipboardHasFiles());
    const QList<int> fileCommands{Cmd::Paste, Cmd::NewFolder, Cmd::Rename, Cmd::Copy, Cmd::Delete};

    // In a folder of the file system they are there...
    openFolder(photos.path(), 1);
    m_w->browser()->grid()->setSelection({0});
    openMenu("PopupMenuList");
    QCOMPARE(enabled(fileCommands), fileCommands);

    // ...in Computer, which has no path, they are not.
    action(Cmd::MyComputer)->trigger();
    QTRY_COMPARE(m_w->browserFolder(), QString());
    ThumbnailGrid *grid = m_w->browser()->grid();
    QTRY_VERIFY(grid->count() > 0);
    // The root volume: should a command slip through, it cannot harm it.
    int root = -1;
    for (int i = 0; i < grid->count(); ++i)
        if (grid->info(i).startsWith("/|"))
            root = i;
    QVERIFY(root >= 0);
    grid->setSelection({root});
    for (const char *menu : {"M_Edit", "PopupMenuList"}) {
        openMenu(menu);
        QCOMPARE(enabled(fileCommands), QList<int>());
        // Hiding the menu brings back the state the keys see, so the triggers below act as
        // shortcuts would.
        Q_EMIT m_w->findChild<QMenu *>(menu)->aboutToHide();
    }
    // Nor do the keys act there: a volume is never cut, deleted or renamed.
    QStringList failures;
    FileOperationRunner *runner = m_w->browser()->fileOperations();
    // Both hooks record; confirm answers No, so any question still stops the operation.
    runner->showErrors = [&](const QString &, const QString &text) { failures << text; };
    runner->confirm = [&](const QString &question) {
        failures << question;
        return false;
    };
    // Replacing the clipboard with text removes any file list, so clipboardHasFiles afterwards
    // shows whether Cut put the volume there.
    QGuiApplication::clipboard()->setText("nothing");
    m_input = "renamed";
    for (int n : {Cmd::Cut, Cmd::Delete, Cmd::Rename, Cmd::NewFolder, Cmd::MoveToFolder}) {
        // Enabled outside the menu, as for the keys, so each command has to refuse the volume
        // itself.
        QVERIFY(action(n)->isEnabled());
        action(n)->trigger();
    }
    QVERIFY(!clipboardHasFiles());
    // Nothing was reported or asked: each command did nothing.
    QCOMPARE(failures, QStringList());
}

void TestCommandDispatch::slideShowAndFullScreenRules()
{
    QTemporaryDir photos;
    writePicture(photos.filePath("a.png"));
    openFolder(photos.path(), 1);
    m_w->browser()->grid()->setSelection({0});
    QTRY_VERIFY(m_w->viewer()->pictureShown());
    ViewerDialogs dialogs;
    // Replaced by a no-op, so entering full screen here only changes the window's own state.
    dialogs.enterFullScreen = [](bool) {};
    m_w->setDialogs(dialogs);
    auto *position = m_w->findChild<QMenu *>("M_ViewerPosition");

    openMenu("M_View");
    // The normal layout is already shown, so Normal is the one command off.
    QCOMPARE(enabled({Cmd::FullScreen, Cmd::Slide, Cmd::Normal, Cmd::FitWindow}),
             (QList<int>{Cmd::FullScreen, Cmd::Slide, Cmd::FitWindow}));
    QVERIFY(position->menuAction()->isEnabled());

    // A slide show: nothing in the browser's menu acts on files or the selection.
    m_w->setSlideShowState(true, true);
    openMenu("PopupMenuList");
    const QList<int> all{
        Cmd::Open,           Cmd::CustomOpen,      Cmd::OpenWithEditor, Cmd::CopyImage,
        Cmd::FindTag,        Cmd::FileProperties,  Cmd::Copy,           Cmd::Cut,
        Cmd::Paste,          Cmd::Delete,          Cmd::Rename,         Cmd::CopyToFolder,
        Cmd::MoveToFolder,   Cmd::NewFolder,       Cmd::SelectAll,      Cmd::SelectAllFiles,
        Cmd::ClearSelection, Cmd::InvertSelection, Cmd::Refresh};
    QCOMPARE(enabled(all), QList<int>());
    openMenu("PopupMenuView");
    // Of these, only Full Screen stays on during a slide show.
    QCOMPARE(enabled({Cmd::SaveAs, Cmd::Slide, Cmd::FullScreen, Cmd::ReloadImage}),
             QList<int>{Cmd::FullScreen});

    // Plain full screen.
    m_w->setSlideShowState(false, true);
    openMenu("M_View");
    QCOMPARE(enabled({Cmd::FullScreen, Cmd::Slide, Cmd::Normal, Cmd::FitWindow}),
             (QList<int>{Cmd::Slide, Cmd::Normal, Cmd::FitWindow}));
    // The viewer position cannot be changed in full screen.
    QVERIFY(!position->menuAction()->isEnabled());
    openMenu("PopupMenuViewer");
    QCOMPARE(enabled({Cmd::FullScreen, Cmd::Normal, Cmd::FitWindow}),
             (QList<int>{Cmd::Normal, Cmd::FitWindow}));
    m_w->setSlideShowState(false, false);
}

void TestCommandDispatch::editorItemNeedsReadableExtensionInFileMenuOnly()
{
    if (!QDir(ORVANE_CORPUS).exists())
        QSKIP("the test corpus is missing");
    // A drawing shows its preview, but no image reader takes the extension.
    QString drawing;
    // Uses the first drawing whose preview is shown.
    for (const QString &name : QDir(corpus("dwg")).entryList({"*.dwg"}, QDir::Files)) {
        m_w->viewer()->showImageFile(corpus("dwg/") + name, "DWG", "1 KB", "today", true);
        if (m_w->viewer()->pictureShown()) {
            drawing = name;
            break;
        }
    }
    QVERIFY(!drawing.isEmpty());
    openMenu("M_File");
    // Save As works on the preview, but the File menu offers the editor only for an extension an
    // image reader takes.
    QVERIFY(action(Cmd::SaveAs)->isEnabled());
    QVERIFY(!action(Cmd::OpenWithEditor)->isEnabled());
    openMenu("PopupMenuView");
    // The viewer's pop-up offers the editor even so.
    QVERIFY(action(Cmd::OpenWithEditor)->isEnabled());

    QTemporaryDir photos;
    writePicture(photos.filePath("a.png"));
    QVERIFY(showAndWait(photos.filePath("a.png")));
    openMenu("M_File");
    // A PNG has a readable extension, so the File menu offers the editor.
    QVERIFY(action(Cmd::OpenWithEditor)->isEnabled());
}

void TestCommandDispatch::closedMenuGivesTheKeysBack()
{
    QTemporaryDir photos;
    writePicture(photos.filePath("a.png"));
    openFolder(photos.path(), 1);
    auto *edit = m_w->findChild<QMenu *>("M_Edit");
    Q_EMIT edit->aboutToShow();
    // With nothing selected, Copy is off while the menu is open.
    QVERIFY(!action(Cmd::Copy)->isEnabled());
    Q_EMIT edit->aboutToHide();
    // Selecting now and pressing Ctrl+C must reach the command.
    QVERIFY(action(Cmd::Copy)->isEnabled());
    // Commands whose dialog is not connected stay off.
    QVERIFY(!action(Cmd::ImageProperties)->isEnabled());
    QVERIFY(!action(Cmd::Print)->isEnabled());
    ViewerDialogs dialogs;
    dialogs.imageProperties = [](QWidget *, const QString &) {};
    // Setting the imageProperties dialog enables its command at once, without opening a menu.
    m_w->setDialogs(dialogs);
    QVERIFY(action(Cmd::ImageProperties)->isEnabled());
}

void TestCommandDispatch::saveAsKeepsTurnsOfReducedJpeg()
{
    QTemporaryDir dir;
    const QString big = dir.filePath("big.jpg");
    // Red on the left, blue on the right: turned clockwise, red is on top.
    QImage picture(3200, 2000, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < 1600; ++x)
            picture.setPixel(x, y, qRgb(255, 0, 0));
    // Saved at quality 95 so the red and blue halves survive as clear colours.
    QVERIFY(picture.save(big, "JPEG", 95));
    QVERIFY(showAndWait(big));
    // Only a reduced decode checks that Save As reads the full picture again.
    if (m_w->viewer()->view()->image().width() >= 3200)
        QSKIP("the reader gives no reduced decode");
    QVERIFY(m_w->findChild<QWidget *>("BtnSaveAs")->isEnabled());

    // Turning clockwise makes the 3200×2000 picture 2000×3200.
    action(Cmd::TurnRight)->trigger();
    m_saveTarget = dir.filePath("turned.png");
    action(Cmd::SaveAs)->trigger();
    // The name offered is the shown file's with the JPEG filter, whatever target is then chosen.
    QCOMPARE(m_saveRequest,
             (QStringList{dir.path(), "big.jpg", QString::number(viewerSaveFilterIndex("a.jpg"))}));
    // Read and written on workers, under a busy cursor.
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::overrideCursor(), nullptr, 20000);
    QImage saved(m_saveTarget);
    // Full size and turned: 2000×3200, not the size of the reduced decode.
    QCOMPARE(saved.size(), QSize(2000, 3200));
    // At (1000, 200), near the top, the turned picture is red, and at (1000, 3000), near the
    // bottom, it is blue; a threshold of 200 allows for JPEG loss.
    QCOMPARE(QColor(saved.pixel(1000, 200)).red() > 200, true);
    QCOMPARE(QColor(saved.pixel(1000, 3000)).blue() > 200, true);

    // The clipboard gets the same full-size, turned picture, as PNG bytes.
    QGuiApplication::clipboard()->setText("nothing");
    action(Cmd::CopyImage)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(QGuiApplication::clipboard()->mimeData()->hasFormat("image/png"),
                             20000);
    QCOMPARE(
        QImage::fromData(QGuiApplication::clipboard()->mimeData()->data("image/png"), "PNG").size(),
        QSize(2000, 3200));
}

void TestCommandDispatch::saveAsKeepsThePhotosExif()
{
    const QString photo = QStringLiteral(ORVANE_CORPUS "/exif/exifsamples_Canon_40D.jpg");
    if (!QFileInfo::exists(photo))
        QSKIP("no corpus");
    QTemporaryDir dir;
    QVERIFY(showAndWait(photo));
    m_saveTarget = dir.filePath("copy.jpg");
    action(Cmd::SaveAs)->trigger();
    // Saving runs on a worker; the busy cursor goes away when it ends.
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::overrideCursor(), nullptr, 20000);
    const ExifTags before = readExifTags(photo);
    const ExifTags copy = readExifTags(m_saveTarget);
    QVERIFY(copy.hasExif);
    QCOMPARE(copy.make, before.make);
    QCOMPARE(copy.model, before.model);
    QCOMPARE(copy.dateTimeOriginal, before.dateTimeOriginal);
    // EXIF orientation 1 means upright.
    QCOMPARE(copy.orientation, 1);
}

void TestCommandDispatch::saveAsQuestionsAndFailures()
{
    QTemporaryDir dir;
    writePicture(dir.filePath("pic.png"), QSize(40, 30));
    writePicture(dir.filePath("other.png"), QSize(5, 5));
    QVERIFY(showAndWait(dir.filePath("pic.png")));

    // While the next file is being read, the view still holds this picture
    // under the next file's path: Save As waits for the next file.
    QSignalSpy shown(m_w->viewer(), &ViewerSide::shown);
    m_w->viewer()->showImageFile(dir.filePath("other.png"), QString(), QString(), QString(), true);
    // Only while the other file is still loading does the request have to wait.
    if (m_w->viewer()->isLoading()) {
        action(Cmd::SaveAs)->trigger();
        QVERIFY(m_saveRequest.isEmpty());
    }
    QVERIFY(shown.count() > 0 || shown.wait(20000));
    // Once other.png is shown, the save dialog offers its name, whether the request was made
    // during the load or not.
    QCOMPARE(m_saveRequest.value(1), QString("other.png"));
    m_saveRequest.clear();
    QVERIFY(showAndWait(dir.filePath("pic.png")));

    // Cancelled: nothing is asked or written.
    action(Cmd::SaveAs)->trigger();
    QCOMPARE(m_saveRequest.value(1), QString("pic.png"));
    QVERIFY(m_asked.isEmpty());

    // An existing file is asked about; No leaves it alone.
    m_saveTarget = dir.filePath("other.png");
    m_answer = QMessageBox::No;
    action(Cmd::SaveAs)->trigger();
    // The question puts the path first and the text after "\r\n".
    QCOMPARE(m_asked,
             QStringList{"Confirm|" + m_saveTarget + "\r\nThe file already exists, replace it?"});
    QCOMPARE(QImage(m_saveTarget).size(), QSize(5, 5));
    m_answer = QMessageBox::Yes;
    action(Cmd::SaveAs)->trigger();
    // Writing runs on a worker; the busy cursor goes once it is done.
    QTRY_COMPARE(QGuiApplication::overrideCursor(), nullptr);
    QCOMPARE(QImage(m_saveTarget).size(), QSize(40, 30));

    // Failures are reported with their reason.
    m_asked.clear();
    for (const QString &target : {dir.filePath("missing/x.png"), dir.filePath("x.xyz")}) {
        m_saveTarget = target;
        action(Cmd::SaveAs)->trigger();
        // The counts add up: m_asked was cleared once, so the missing folder brings it to 1 and
        // x.xyz to 2.
        QTRY_COMPARE(m_asked.size(), 1 + int(target.endsWith(".xyz")));
        QVERIFY(!QFile::exists(target));
    }
    QCOMPARE(m_asked.size(), 2);
    for (const QString &a : m_asked) {
        QVERIFY2(a.startsWith("Error|"), qPrintable(a));
        // The text after the first "\r\n" holds the reason, and it is not blank.
        QVERIFY2(a.section("\r\n", 1).trimmed().size() > 0, qPrintable(a));
    }
}

void TestCommandDispatch::editorGetsShownPathAsOneArgument_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << "plain"
                           << "a.png";
    QTest::newRow("spaces") << "My Pictures"
                            << "a b.png";
    // Quotes, $ and backquotes would be expanded or split if the path went through a shell.
    QTest::newRow("quotes and shell characters") << "it's \"here\""
                                                 << "x\" $HOME `id`;.png";
}

void TestCommandDispatch::editorGetsShownPathAsOneArgument()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QTemporaryDir program;
    const QString args = program.filePath("args.txt");
    {
        QFile script(program.filePath("VimagoEditor"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Writes the argument count, then each argument on a line of its own, into a temporary
        // file moved into place, so the test never reads a half-written file.
        script.write("#!/bin/sh\n"
                     "out=\"$(dirname \"$0\")/args.txt\"\n"
                     "{ printf '%s\\n' \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } "
                     "> \"$out.tmp\"\n"
                     "mv \"$out.tmp\" \"$out\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The window looks for the editor in this folder.
    m_w->setProgramFolder(program.path());
    QTemporaryDir photos;
    QVERIFY(QDir(photos.path()).mkpath(folder));
    const QString path = photos.filePath(folder + "/" + name);
    writePicture(path);
    QVERIFY(showAndWait(path));
    QCOMPARE(m_w->viewer()->shownPath(), path);

    action(Cmd::OpenWithEditor)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(args), 10000);
    QFile f(args);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // One argument, exactly the path: with name "a b.png" the count is 1, not 2.
    QCOMPARE(QString::fromUtf8(f.readAll()), "1\n" + path + "\n");
    f.close();
    // Removed so the next wait sees only a file written by the next start.
    QVERIFY(QFile::remove(args));

    // "Vimago Editor" of the Tools menu starts it without a file.
    action(Cmd::VimagoEditor)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(args), 10000);
    // Reopens the same QFile, closed earlier, on the newly written file.
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("0\n"));
}

void TestCommandDispatch::helpFileAndHomePage()
{
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath("bin"));
    m_w->setProgramFolder(root.filePath("bin"));
    action(Cmd::HelpContent)->trigger();
    // No help file in bin or in share/orvane: a warning, and no URL is opened.
    QCOMPARE(m_asked, QStringList{"Warning|\"VimagoHelp.chm\" not exists!"});
    QVERIFY(m_urls.isEmpty());

    // The installed data folder, then the program folder itself.
    QVERIFY(QDir(root.path()).mkpath("share/orvane"));
    // First only the share file exists and is opened; then bin also has one, and that one is
    // opened even though the share file remains.
    for (const QString &help :
         {root.filePath("share/orvane/VimagoHelp.chm"), root.filePath("bin/VimagoHelp.chm")}) {
        QFile f(help);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        action(Cmd::HelpContent)->trigger();
        QCOMPARE(m_urls.takeLast(), QUrl::fromLocalFile(help));
    }
    // Still only the first warning.
    QCOMPARE(m_asked.size(), 1);

    action(Cmd::HomePage)->trigger();
    QCOMPARE(m_urls.takeLast(), QUrl(ViewerHomePage));
    auto *link = m_w->findChild<QLabel *>("RzGlyphStatus1");
    // The status bar link "home" opens the same home page.
    Q_EMIT link->linkActivated("home");
    QCOMPARE(m_urls.takeLast(), QUrl(ViewerHomePage));
    m_w->openDocument("   ");
    QVERIFY(m_urls.isEmpty());
    m_w->openDocument("  https://example.org/a b  ");
    // Leading and trailing spaces are trimmed and the inner space is percent-encoded.
    QCOMPARE(m_urls.takeLast(), QUrl("https://example.org/a%20b"));
}

void TestCommandDispatch::fitWindowAndNormal_data()
{
    QTest::addColumn<bool>("leftSide");
    QTest::newRow("viewer on the left") << true;
    QTest::newRow("viewer on the right") << false;
}

void TestCommandDispatch::fitWindowAndNormal()
{
    QFETCH(bool, leftSide);
    // Moves the viewer to the right side, which changes which panels Fit Window hides.
    if (!leftSide)
        action(Cmd::RightSide)->trigger();
    QWidget *panel1 = m_w->findChild<QWidget *>("Panel1");
    QWidget *panel4 = m_w->findChild<QWidget *>("Panel4");
    // The normal sizes, checked again after Normal and in the saved file.
    const int width = panel1->width();
    const int height = panel4->height();

    // A large JPEG decoded reduced for the small viewer.
    QTemporaryDir dir;
    QImage picture(3200, 2000, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    QVERIFY(picture.save(dir.filePath("big.jpg"), "JPEG", 90));
    QVERIFY(showAndWait(dir.filePath("big.jpg")));
    // The width the viewer decoded for its normal size.
    const int reduced = m_w->viewer()->view()->image().width();

    action(Cmd::FitWindow)->trigger();
    QVERIFY(!m_w->normalLayoutShown());
    const QStringList hidden =
        leftSide ? QStringList{"Panel2", "Panel3"} : QStringList{"Panel1", "Panel9"};
    for (const QString &name : hidden)
        QVERIFY2(m_w->findChild<QWidget *>(name)->isHidden(), qPrintable(name));
    QVERIFY(panel4->isVisible());
    // Within 40 px of the window's width.
    QTRY_VERIFY(panel4->width() > m_w->width() - 40);
    // The larger viewer reads the picture again, less reduced.
    if (reduced < 3200)
        QTRY_VERIFY(m_w->viewer()->view()->image().width() > reduced);

    openMenu("M_View");
    // In the enlarged layout, Fit Window is off and Normal on.
    QCOMPARE(enabled({Cmd::FitWindow, Cmd::Normal}), QList<int>{Cmd::Normal});
    QVERIFY(!m_w->findChild<QMenu *>("M_ViewerPosition")->menuAction()->isEnabled());

    action(Cmd::Normal)->trigger();
    QVERIFY(m_w->normalLayoutShown());
    for (const char *name : {"Panel1", "Panel2", "Panel3", "Panel9"})
        QVERIFY2(!m_w->findChild<QWidget *>(name)->isHidden(), name);
    // Polled, as the panes take their old sizes back after the layout changes.
    QTRY_COMPARE(panel1->width(), width);
    QTRY_COMPARE(panel4->height(), height);

    // Closing in the enlarged layout keeps the remembered pane sizes.
    action(Cmd::FitWindow)->trigger();
    m_w->close();
    IniFile ini(m_data->filePath("Rec.ini"));
    ini.load();
    // The normal sizes are saved, not the enlarged ones.
    QCOMPARE(ini.readInteger("INTERFACE", "PWidth1", -1), width);
    QCOMPARE(ini.readInteger("INTERFACE", "PHeight2", -1), height);
}

void TestCommandDispatch::priorNextAndSlideShow()
{
    QTemporaryDir photos;
    writePicture(photos.filePath("a.png"));
    writePicture(photos.filePath("c.png"));
    QFile text(photos.filePath("b.txt"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.close();
    // All files, so b.txt is listed and the grid counts 3.
    action(Cmd::AllFiles)->trigger();
    openFolder(photos.path(), 3);
    ViewerSide *viewer = m_w->viewer();

    // From no selection forward: the first image; the text file is skipped.
    for (const char *expected : {"a.png", "c.png", "c.png"}) {
        action(Cmd::NextFile)->trigger();
        QTRY_COMPARE(viewer->shownPath(), photos.filePath(expected));
    }
    action(Cmd::PriorFile)->trigger();
    QTRY_COMPARE(viewer->shownPath(), photos.filePath("a.png"));
    // The grid selection follows the picture shown.
    QCOMPARE(m_w->browser()->grid()->selectedIndexes(), QList<int>{entryNamed("a.png")});

    // The list page steps the same way.
    action(Cmd::Report)->trigger();
    action(Cmd::NextFile)->trigger();
    QTRY_COMPARE(viewer->shownPath(), photos.filePath("c.png"));

    // With images and no slide show engine connected nothing is said...
    action(Cmd::Slide)->trigger();
    QVERIFY(m_asked.isEmpty());
    // ...without images the user is told.
    QVERIFY(QFile::remove(photos.filePath("a.png")) && QFile::remove(photos.filePath("c.png")));
    // Back to thumbnails, and Refresh re-lists the folder: b.txt alone remains, so the grid counts
    // 1.
    action(Cmd::Thumbnail)->trigger();
    action(Cmd::Refresh)->trigger();
    QTRY_COMPARE(m_w->browser()->grid()->count(), 1);
    action(Cmd::Slide)->trigger();
    QCOMPARE(m_asked, QStringList{"Information|Image files not exists"});
}

void TestCommandDispatch::browserKeys()
{
    QTemporaryDir photos;
    for (const char *n : {"a.png", "b.png"})
        writePicture(photos.filePath(n));
    openFolder(photos.path(), 2);
    ThumbnailGrid *grid = m_w->browser()->grid();
    m_w->activateWindow();
    // Key clicks reach the grid only once the window is active and the grid has focus.
    QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());

    // Ctrl+C in the grid puts the selected files on the clipboard...
    grid->setSelection({entryNamed("a.png")});
    QGuiApplication::clipboard()->setText("nothing");
    QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboardFiles().paths, QStringList{photos.filePath("a.png")});
    // ...but not from another control.
    QGuiApplication::clipboard()->setText("nothing");
    auto *combo = m_w->findChild<QComboBox *>("ComboBoxPath");
    combo->setFocus();
    QTRY_VERIFY(combo->hasFocus());
    QTest::keyClick(combo, Qt::Key_C, Qt::ControlModifier);
    // Ctrl+C in the path box leaves the clipboard's text alone.
    QVERIFY(!clipboardHasFiles());

    // Enter opens the selected entry.
    grid->setFocus();
    QTRY_VERIFY(grid->hasFocus());
    grid->setSelection({entryNamed("b.png")});
    // Selecting shows the picture; Return then opens it with the default program.
    QTRY_COMPARE(m_w->viewer()->shownPath(), photos.filePath("b.png"));
    QTest::keyClick(grid, Qt::Key_Return);
    QCOMPARE(m_shell, QStringList{"default:" + photos.filePath("b.png")});

    // Shift+Delete deletes for good, after a question.
    QStringList questions;
    // Answers Yes, so the question is counted and the file deleted.
    m_w->browser()->fileOperations()->confirm = [&](const QString &q) {
        questions << q;
        return true;
    };
    QTest::keyClick(grid, Qt::Key_Delete, Qt::ShiftModifier);
    // Exactly one question for the permanent delete.
    QCOMPARE(questions.size(), 1);
    QVERIFY(!QFile::exists(photos.filePath("b.png")));
}

void TestCommandDispatch::filterAndModes()
{
    QTemporaryDir photos;
    writePicture(photos.filePath("a.png"));
    writePicture(photos.filePath(".hidden.png"));
    QFile text(photos.filePath("notes.txt"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.close();
    // Only a.png: the hidden picture and the text file are both filtered out.
    openFolder(photos.path(), 1);
    ViewerSettings &settings = m_w->settings();

    action(Cmd::AllFiles)->trigger();
    QVERIFY(settings.LoadAllFile);
    // a.png and notes.txt.
    QTRY_COMPARE(m_w->browser()->grid()->count(), 2);
    action(Cmd::AllFiles)->trigger(); // already chosen: stays
    QVERIFY(settings.LoadAllFile);
    openMenu("PopupMenuFilter");
    QVERIFY(action(Cmd::AllFiles)->isChecked());
    QVERIFY(!action(Cmd::ImageFiles)->isChecked());

    action(Cmd::ShowHidden)->trigger();
    QVERIFY(settings.ShowHidden);
    // Now with .hidden.png as well.
    QTRY_COMPARE(m_w->browser()->grid()->count(), 3);
    action(Cmd::ImageFiles)->trigger();
    QVERIFY(!settings.LoadAllFile);
    // Images only: a.png and .hidden.png.
    QTRY_COMPARE(m_w->browser()->grid()->count(), 2);
    // The check marks follow the settings, however they were changed.
    settings.ShowHidden = false;
    openMenu("M_View");
    QVERIFY(!action(Cmd::ShowHidden)->isChecked());
    QVERIFY(action(Cmd::ImageFiles)->isChecked());

    action(Cmd::List)->trigger();
    QCOMPARE(m_w->browserMode(), BrowserMode::List);
    // The mode is changed on the browser directly; the menu's check marks still follow it.
    m_w->browser()->setMode(BrowserMode::Report);
    openMenu("PopupMenuBT");
    QVERIFY(action(Cmd::Report)->isChecked());
    m_w->browser()->setMode(BrowserMode::Thumbnail);
    openMenu("M_BrowserView");
    QVERIFY(action(Cmd::Thumbnail)->isChecked());
}

void TestCommandDispatch::shellCommandsAndFindTag()
{
    QTemporaryDir photos;
    writePicture(photos.filePath("a.png"));
    QVERIFY(QDir(photos.path()).mkdir("sub"));
    openFolder(photos.path(), 2);
    ThumbnailGrid *grid = m_w->browser()->grid();

    grid->setSelection({entryNamed("sub")});
    action(Cmd::FindTag)->trigger();
    // Find Tag on a folder opens the folder with the default program.
    QCOMPARE(m_shell, QStringList{"default:" + photos.filePath("sub")});

    m_shell.clear();
    grid->setSelection({entryNamed("a.png")});
    QTRY_COMPARE(m_w->viewer()->shownPath(), photos.filePath("a.png"));
    action(Cmd::FindTag)->trigger();
    // The first Find Tag, answered true, only selects the file; this answer false also opens its
    // folder.
    m_fileManagerAnswers = false; // no file manager: its folder at least
    action(Cmd::FindTag)->trigger();
    action(Cmd::Open)->trigger();
    action(Cmd::CustomOpen)->trigger();
    action(Cmd::FileProperties)->trigger();
    const QString a = photos.filePath("a.png");
    // In order: the two Find Tags, then the fallback to the folder, Open, the chooser and
    // Properties.
    QCOMPARE(m_shell, (QStringList{"select:" + a, "select:" + a, "default:" + photos.path(),
                                   "default:" + a, "chooser:" + a, "properties:" + a}));
}

void TestCommandDispatch::renameCopyToAndNewFolder()
{
    QTemporaryDir photos;
    QTemporaryDir other;
    writePicture(photos.filePath("a.png"));
    openFolder(photos.path(), 1);
    ThumbnailGrid *grid = m_w->browser()->grid();

    grid->setSelection({0});
    m_chosenFolder = other.path();
    // Copy To takes the target typed in its dialog and leaves the source in place.
    action(Cmd::CopyToFolder)->trigger();
    QVERIFY(QFile::exists(other.filePath("a.png")));
    QVERIFY(QFile::exists(photos.filePath("a.png")));

    // A changed extension is asked about.
    m_input = "a.jpg";
    m_answer = QMessageBox::No;
    // Answering No keeps the old name.
    action(Cmd::Rename)->trigger();
    QCOMPARE(m_asked, QStringList{"Warning|Extended name has been changed!\r\nAre you sure?"});
    QVERIFY(QFile::exists(photos.filePath("a.png")));
    m_input = "b.png";
    // Same extension: renamed without a question.
    action(Cmd::Rename)->trigger();
    QVERIFY(QFile::exists(photos.filePath("b.png")));
    QVERIFY(!QFile::exists(photos.filePath("a.png")));

    m_asked.clear();
    m_input = "new folder";
    action(Cmd::NewFolder)->trigger();
    QVERIFY(QFileInfo(photos.filePath("new folder")).isDir());
    QVERIFY(m_asked.isEmpty());
    // An existing name, an empty name and a name with a slash each report the error.
    for (const QString &name : {QString("new folder"), QString(), QString("a/b")}) {
        m_input = name;
        action(Cmd::NewFolder)->trigger();
    }
    QCOMPARE(m_asked.size(), 3);
    for (const QString &a : m_asked)
        QVERIFY2(a.startsWith("Error|Can not create folder!\r\n"), qPrintable(a));
    m_input.reset(); // cancelled
    // Cancelling the dialog reports nothing, so the count stays 3.
    action(Cmd::NewFolder)->trigger();
    QCOMPARE(m_asked.size(), 3);
}

QTEST_MAIN(TestCommandDispatch)
#include "tst_commanddispatch.moc"
