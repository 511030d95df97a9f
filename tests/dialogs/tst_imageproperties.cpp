// The image properties window: its pages and listings for real files, the
// refill for another file, saving the EXIF thumbnail, and the editor's
// command that opens it.
#include "aboutdialog.h"
#include "editorcommands.h"
#include "editorwindow.h"
#include "imagepropertiesdialog.h"
#include "imageview.h"

#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

namespace {

// initTestCase skips the whole test case if any of the three sample files below is missing.
const QString Corpus = QStringLiteral(ORVANE_CORPUS);
const QString CameraJpeg = Corpus + QStringLiteral("/exif/exifsamples_Canon_40D.jpg");
const QString AnimatedGif =
    Corpus + QStringLiteral("/formats/gif/its_0646caeb9b9161c777f117007921a687.gif");
const QString Drawing = Corpus + QStringLiteral("/dwg/example_2000.dwg");

// The value of the listing line with this label; a null string when the
// list has no such line.
QString valueOf(const QListWidget *list, const QString &label)
{
    // Listing lines are "label\tvalue", and lines without a tab are headings; for "Width\t100 PIX"
    // and label "Width" this returns "100 PIX", and for a heading or an unknown label it returns
    // the null string.
    for (int i = 0; i < list->count(); ++i) {
        const QString text = list->item(i)->text();
        if (text.section(u'\t', 0, 0) == label && text.contains(u'\t'))
            return text.section(u'\t', 1);
    }
    return QString();
}

// The tab-less lines, in list order.
QStringList headings(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i) {
        if (!list->item(i)->text().contains(u'\t'))
            out << list->item(i)->text();
    }
    return out;
}

// Pages are hidden, not removed, so visibility is read through the tab index.
bool pageShown(const ImagePropertiesDialog *w, QWidget *page)
{
    return w->PageControl1->isTabVisible(w->PageControl1->indexOf(page));
}

// Opens the window for path and waits until it is filled.
ImagePropertiesDialog *showAndWait(const QString &path)
{
    // There is at most one window: when one is already open, the spy is attached before
    // showImageProperties so a fill during that call is not missed; otherwise the window exists
    // only after the call. Returns null if filled does not come within 10 s.
    ImagePropertiesDialog *w = imagePropertiesWindow();
    std::unique_ptr<QSignalSpy> spy;
    if (w)
        spy = std::make_unique<QSignalSpy>(w, &ImagePropertiesDialog::filled);
    w = showImageProperties(nullptr, path);
    if (!spy)
        spy = std::make_unique<QSignalSpy>(w, &ImagePropertiesDialog::filled);
    if (!spy->wait(10000))
        return nullptr;
    return w;
}

} // namespace

class TestImageProperties : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void showsTheFile_data();
    void showsTheFile();
    void anotherFileRefillsTheSameWindow();
    void readsTheFileOffTheWindowThread();
    void closedWhileReading();
    void saveThumbnail_data();
    void saveThumbnail();
    void editorOpensItForItsDocument();
};

void TestImageProperties::initTestCase()
{
    if (!QFile::exists(CameraJpeg) || !QFile::exists(AnimatedGif) || !QFile::exists(Drawing))
        QSKIP("corpus missing");
}

void TestImageProperties::cleanup()
{
    // Each test therefore starts with no window, and showAndWait first takes the no-window path.
    if (ImagePropertiesDialog *w = imagePropertiesWindow())
        w->close();
    QTRY_VERIFY(!imagePropertiesWindow()); // closing frees it
}

void TestImageProperties::showsTheFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QStringList>("headings");
    QTest::addColumn<QStringList>("general"); // label=value of the "General" page
    QTest::addColumn<QString>("model");       // "Camera Model" of "Exif Tags"; empty: no page
    QTest::addColumn<QSize>("thumbnail");     // empty: no "Exif Thumbnail" page

    // Every picture lists these three groups in this order.
    const QStringList groups{"File", "Image", "Description"};
    QTest::newRow("camera JPEG") << CameraJpeg << groups
                                 << QStringList{"Name=exifsamples_Canon_40D.jpg", "Width=100 PIX",
                                                "Height=68 PIX", "DPI X=72 DPI", "Image Count=1"}
                                 << "Canon EOS 40D" << QSize(68, 46); // as its SOF marker says
    QTest::newRow("animated GIF") << AnimatedGif << groups
                                  << QStringList{"Type=GIF image", "Width=192 PIX",
                                                 "Height=168 PIX", "Image Count=7"}
                                  << QString() << QSize();
    // A drawing is described by the preview picture it carries.
    QTest::newRow("DWG drawing") << Drawing << groups
                                 << QStringList{"Name=example_2000.dwg", "Image Count=1"}
                                 << QString() << QSize();
}

void TestImageProperties::showsTheFile()
{
    QFETCH(QString, path);
    QFETCH(QStringList, headings);
    QFETCH(QStringList, general);
    QFETCH(QString, model);
    QFETCH(QSize, thumbnail);

    ImagePropertiesDialog *w = showAndWait(path);
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("Image Properties"));
    // The window opens no smaller than 370 by 475.
    QVERIFY(w->width() >= 370 && w->height() >= 475);
    QCOMPARE(w->PageControl1->currentWidget(), w->TSGeneral);
    QCOMPARE(w->LabelFName->text(), path);
    QVERIFY(!w->ImageIcon->pixmap().isNull());
    QCOMPARE(::headings(w->ListBoxGeneral), headings);
    for (const QString &pair : general)
        QCOMPARE(valueOf(w->ListBoxGeneral, pair.section(u'=', 0, 0)), pair.section(u'=', 1));
    // Only the form of the size is checked, not the number of bytes.
    QVERIFY(valueOf(w->ListBoxGeneral, QStringLiteral("Size")).endsWith(QStringLiteral("Byte)")));

    QCOMPARE(pageShown(w, w->TSTag), !model.isEmpty());
    if (!model.isEmpty()) {
        // The camera JPEG's Exif listing has 40 lines.
        QCOMPARE(w->ListBoxExif->count(), 40);
        QCOMPARE(valueOf(w->ListBoxExif, QStringLiteral("Camera Model")), model);
    }
    QCOMPARE(pageShown(w, w->TSThumb), !thumbnail.isEmpty());
    if (!thumbnail.isEmpty()) {
        QCOMPARE(w->ImageView->image().size(), thumbnail);
        QCOMPARE(w->LabelWidth->text(), QStringLiteral("Width: %1").arg(thumbnail.width()));
        QCOMPARE(w->LabelHeight->text(), QStringLiteral("Height: %1").arg(thumbnail.height()));
    }
}

void TestImageProperties::anotherFileRefillsTheSameWindow()
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("notes.txt"));
    QFile f(text);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a picture");
    f.close();

    ImagePropertiesDialog *w = showAndWait(CameraJpeg);
    QVERIFY(w);
    // Leaves the window on the thumbnail page, so the return to General on refill can be seen.
    w->PageControl1->setCurrentWidget(w->TSThumb);
    // The same pointer: the open window is refilled, not replaced.
    QCOMPARE(showAndWait(AnimatedGif), w);
    QCOMPARE(w->PageControl1->currentWidget(), w->TSGeneral);
    QVERIFY(!pageShown(w, w->TSTag));
    QVERIFY(!pageShown(w, w->TSThumb));
    QCOMPARE(valueOf(w->ListBoxGeneral, QStringLiteral("Name")), QFileInfo(AnimatedGif).fileName());
    // The JPEG's thumbnail must be cleared, not kept.
    QVERIFY(w->ImageView->image().isNull());

    // A file that is no picture: only what the file system says.
    QCOMPARE(showAndWait(text), w);
    QCOMPARE(::headings(w->ListBoxGeneral), QStringList{"File"});
    QCOMPARE(valueOf(w->ListBoxGeneral, QStringLiteral("Name")), QStringLiteral("notes.txt"));
    QVERIFY(!pageShown(w, w->TSTag));

    // A file that went away since it was shown: its name, nothing read.
    QCOMPARE(showAndWait(dir.filePath(QStringLiteral("gone.jpg"))), w);
    QCOMPARE(::headings(w->ListBoxGeneral), QStringList{"File"});
    // No Size line at all, so valueOf returns a null string.
    QVERIFY(valueOf(w->ListBoxGeneral, QStringLiteral("Size")).isNull());

    // Esc closes the window, which frees it.
    QTest::keyClick(w, Qt::Key_Escape);
    QTRY_VERIFY(!imagePropertiesWindow());
}

void TestImageProperties::readsTheFileOffTheWindowThread()
{
    ImagePropertiesDialog *w = showImageProperties(nullptr, CameraJpeg);
    QSignalSpy filled(w, &ImagePropertiesDialog::filled);
    // The window is up with the name before anything of the file is read.
    QVERIFY(w->isVisible());
    QCOMPARE(w->LabelFName->text(), CameraJpeg);
    QCOMPARE(w->ListBoxGeneral->count(), 0);
    QVERIFY(filled.wait(10000));
    QVERIFY(w->ListBoxGeneral->count() > 0);

    // A request overtaken by the next one never shows.
    w->showFile(CameraJpeg);
    w->showFile(AnimatedGif);
    QVERIFY(filled.wait(10000));
    // Waits until no read is pending, so a late result for the first request would have had its
    // chance to show.
    QTRY_VERIFY(!w->isReading());
    QCOMPARE(valueOf(w->ListBoxGeneral, QStringLiteral("Image Count")), QStringLiteral("7"));
    QVERIFY(!pageShown(w, w->TSTag));
}

void TestImageProperties::closedWhileReading()
{
    // Closed before its read is in: freed at once, and the read that comes
    // in later touches nothing.
    for (int i = 0; i < 3; ++i) {
        // Closed at once after the request, three times over, before any read can be in.
        showImageProperties(nullptr, AnimatedGif)->close();
        QTRY_VERIFY(!imagePropertiesWindow());
    }
    // The next window reads as ever.
    ImagePropertiesDialog *w = showAndWait(CameraJpeg);
    QVERIFY(w);
    QCOMPARE(valueOf(w->ListBoxGeneral, QStringLiteral("Name")), QFileInfo(CameraJpeg).fileName());
}

void TestImageProperties::saveThumbnail_data()
{
    QTest::addColumn<QString>("typed"); // the name given in the save dialog; empty: cancelled
    QTest::addColumn<bool>("existing"); // the .jpg file is there already
    QTest::addColumn<bool>("replace");  // the answer to the question about it
    QTest::addColumn<QString>("saved"); // the file written; empty: none
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("error"); // a failure was reported

    // Without an extension, .jpg is added and JPEG is written.
    QTest::newRow("no extension") << "thumb" << false << true << "thumb.jpg" << QByteArray("jpeg")
                                  << false;
    QTest::newRow("png by its extension")
        << "thumb.png" << false << true << "thumb.png" << QByteArray("png") << false;
    // The save dialog gives a null name, so nothing is asked or written.
    QTest::newRow("cancelled") << "" << false << true << "" << QByteArray() << false;
    QTest::newRow("existing, replaced")
        << "thumb" << true << true << "thumb.jpg" << QByteArray("jpeg") << false;
    // The replace question is answered no: the old file stays as it was.
    QTest::newRow("existing, kept") << "thumb" << true << false << "" << QByteArray() << false;
    // The folder does not exist: no question (no file there), the write fails, and an error is
    // reported.
    QTest::newRow("folder missing")
        << "missing/thumb.jpg" << false << true << "" << QByteArray() << true;
}

void TestImageProperties::saveThumbnail()
{
    QFETCH(QString, typed);
    QFETCH(bool, existing);
    QFETCH(bool, replace);
    QFETCH(QString, saved);
    QFETCH(QByteArray, format);
    QFETCH(bool, error);

    QTemporaryDir dir;
    const QString old = dir.filePath(QStringLiteral("thumb.jpg"));
    if (existing) {
        QFile f(old);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    ImagePropertiesDialog *w = showAndWait(CameraJpeg);
    QVERIFY(w);
    // Hooks replace the save dialog, the replace question and the error box, so nothing waits on
    // the user.
    w->saveFileName = [&](QWidget *) { return typed.isEmpty() ? QString() : dir.filePath(typed); };
    QStringList asked;
    w->confirmReplace = [&](QWidget *, const QString &path) {
        asked << path;
        return replace;
    };
    QStringList reported;
    w->reportError = [&](QWidget *, const QString &message) { reported << message; };

    w->PageControl1->setCurrentWidget(w->TSThumb);
    QTest::mouseClick(w->BtnSave, Qt::LeftButton);

    QCOMPARE(!reported.isEmpty(), error);
    // The question names the full path after .jpg is added, and it is asked only when that file
    // already exists.
    QCOMPARE(asked, existing ? QStringList{old} : QStringList());
    if (saved.isEmpty()) {
        const QStringList expected = existing ? QStringList{"thumb.jpg"} : QStringList();
        // Nothing written: the folder holds only the old file, or nothing.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), expected);
        if (existing) {
            QFile f(old);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), QByteArray("old"));
        }
        return;
    }
    QImageReader reader(dir.filePath(saved));
    QCOMPARE(reader.format(), format);
    // The saved file is the 68 by 46 thumbnail, whatever its format.
    QCOMPARE(reader.size(), QSize(68, 46));
}

void TestImageProperties::editorOpensItForItsDocument()
{
    QTemporaryDir data;
    EditorWindow editor(data.path() + u'/');
    EditorDialogs dialogs;
    // Wires the editor's properties and about commands into dialogs before the editor is given
    // them.
    connectPropertiesAndAbout(dialogs, AboutProgram::Editor, QStringLiteral("https://orvane.org/"),
                              {});
    editor.setDialogs(dialogs);
    editor.show();
    QVERIFY(editor.loadImageFile(AnimatedGif, false, true));

    auto *button = editor.findChild<QToolButton *>(QStringLiteral("BtnProperties"));
    QVERIFY(button);
    // The command is enabled once a document is loaded.
    QVERIFY(button->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    ImagePropertiesDialog *w = imagePropertiesWindow();
    QVERIFY(w);
    // The window shows the editor's document.
    QCOMPARE(w->path(), AnimatedGif);
    QSignalSpy filled(w, &ImagePropertiesDialog::filled);
    QVERIFY(filled.wait(10000));
    QCOMPARE(valueOf(w->ListBoxGeneral, QStringLiteral("Image Count")), QStringLiteral("7"));

    // The menu item is the same command.
    QVERIFY(editor.action(ECmd::ImageProperties)->isEnabled());
    QVERIFY(editor.action(ECmd::About)->isEnabled());
}

QTEST_MAIN(TestImageProperties)
#include "tst_imageproperties.moc"
