// Saving in the editor: the file is written on a worker while the window
// goes on painting and answering, commands wait, a close or the program's end
// during the save never costs the file, and Save As proposes a type the
// editor can write.
#include "editorwindow.h"
#include "heifcodec.h"
#include "imageview.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

namespace {

QImage testPicture()
{
    QImage img(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            img.setPixel(x, y, qRgb(x * 4, y * 5, (x / 8 + y / 8) % 2 ? 220 : 30));
    return img;
}

// The real writer, after a pause long enough to see the window wait; or a
// failure after the pause.
EditorWindow::DocumentWriter slowWriter(bool fails = false)
{
    return [fails](const DocumentSaveRequest &request) {
        QThread::msleep(600);
        if (fails)
            return DocumentSaveResult{false, QStringLiteral("No space left on device"), {}};
        return writeDocument(request);
    };
}

} // namespace

class TestEditorSave : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void windowAnswersDuringSlowSave();
    void saveAsProposesWritableType_data();
    void saveAsProposesWritableType();
    // Last: once the program was told to quit, no later event loop runs.
    void interruptedSaveStillWritesTheFile_data();
    void interruptedSaveStillWritesTheFile();

private:
    QString openEditedPicture();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<EditorWindow> m_editor;
    QStringList m_asked; // the texts, in order
    QList<QMessageBox::StandardButton> m_answers;
    QString m_proposedName;
    int m_proposedFilter = -1;
    QString m_saveTarget;
};

void TestEditorSave::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_asked.clear();
    m_answers.clear();
    m_saveTarget.clear();
    m_editor = std::make_unique<EditorWindow>(m_dir->filePath(QStringLiteral("data")));
    QDir().mkpath(m_dir->filePath(QStringLiteral("data")));
    EditorPrompts &p = m_editor->prompts();
    p.ask = [this](QWidget *, QMessageBox::Icon, const QString &, const QString &text,
                   QMessageBox::StandardButtons) {
        m_asked << text;
        return m_answers.isEmpty() ? QMessageBox::Cancel : m_answers.takeFirst();
    };
    p.saveFileName = [this](QWidget *, const QString &, const QString &name, const QStringList &,
                            int filter) {
        m_proposedName = name;
        m_proposedFilter = filter;
        return m_saveTarget;
    };
    m_editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_editor.get()));
    m_editor->firstActivation();
}

void TestEditorSave::cleanup()
{
    m_editor.reset();
    m_dir.reset();
}

// A PNG opened and changed once; its path.
QString TestEditorSave::openEditedPicture()
{
    const QString path = m_dir->filePath(QStringLiteral("p.png"));
    if (!testPicture().save(path) || !m_editor->loadImageFile(path, true, true))
        return QString();
    m_editor->doCommand(ECmd::Negative);
    return m_editor->isModified() ? path : QString();
}

void TestEditorSave::windowAnswersDuringSlowSave()
{
    const QString path = openEditedPicture();
    QVERIFY(!path.isEmpty());
    const QImage edited = m_editor->view()->image();
    m_editor->setDocumentWriter(slowWriter());

    // A timer stands for the user: it must keep firing while the file is
    // written, and what it tries must not touch the document.
    QElapsedTimer clock;
    qint64 last = 0, longestGap = 0;
    int ticks = 0;
    bool busyShown = false, waitCursor = false, saving = false, undone = false, dropped = false;
    QTimer user;
    user.setInterval(20);
    connect(&user, &QTimer::timeout, this, [&] {
        longestGap = std::max(longestGap, clock.elapsed() - last);
        last = clock.elapsed();
        if (++ticks != 5)
            return;
        saving = m_editor->isSaving();
        auto *busy = m_editor->findChild<QDialog *>(QStringLiteral("SaveBusy"));
        busyShown = busy && busy->isVisible() && busy->isModal();
        waitCursor = QGuiApplication::overrideCursor() &&
                     QGuiApplication::overrideCursor()->shape() == Qt::WaitCursor;
        m_editor->doCommand(ECmd::Undo);
        undone = m_editor->view()->image() != edited;
        dropped = m_editor->openDroppedFiles({path});
    });
    m_answers << QMessageBox::Yes; // "Save image, are you sure?"
    clock.start();
    user.start();
    QVERIFY(m_editor->save());
    user.stop();

    QVERIFY2(ticks >= 15, qPrintable(QString::number(ticks)));
    QVERIFY2(longestGap < 300, qPrintable(QString::number(longestGap)));
    QVERIFY(saving);
    QVERIFY(busyShown);
    QVERIFY(waitCursor);
    QVERIFY(!undone);
    QVERIFY(!dropped);
    QCOMPARE(m_asked.size(), 1);
    // Afterwards: the file holds the edit, the document is clean and the
    // window is itself again.
    QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB32),
             edited.convertToFormat(QImage::Format_RGB32));
    QVERIFY(!m_editor->isSaving());
    QVERIFY(!m_editor->isModified());
    QVERIFY(!m_editor->action(ECmd::Undo)->isEnabled());
    QVERIFY(!m_editor->action(ECmd::Save)->isEnabled());
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!m_editor->findChild<QDialog *>(QStringLiteral("SaveBusy")));
    m_editor->doCommand(ECmd::Negative);
    QVERIFY(m_editor->isModified());
}

void TestEditorSave::interruptedSaveStillWritesTheFile_data()
{
    QTest::addColumn<QString>("interruption");
    QTest::addColumn<bool>("fails");
    QTest::newRow("window closed") << "close" << false;
    QTest::newRow("window closed, save fails") << "close" << true;
    QTest::newRow("program quits") << "quit" << false;
}

// The save goes on to its end; a close asked for meanwhile follows it, and
// asks about the changes again only when they were not saved.
void TestEditorSave::interruptedSaveStillWritesTheFile()
{
    QFETCH(QString, interruption);
    QFETCH(bool, fails);
    const QString path = openEditedPicture();
    QVERIFY(!path.isEmpty());
    const QByteArray before = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const QImage edited = m_editor->view()->image();
    m_editor->setDocumentWriter(slowWriter(fails));
    QTimer::singleShot(200, m_editor.get(), [&] {
        if (interruption == QLatin1String("close"))
            m_editor->close();
        else
            QCoreApplication::exit(0);
    });
    // "Save image, are you sure?"; then the error, and "Save it?" at the close.
    m_answers << QMessageBox::Yes << QMessageBox::Ok << QMessageBox::No;
    QCOMPARE(m_editor->save(), !fails);

    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    if (fails)
        QCOMPARE(f.readAll(), before);
    else
        QCOMPARE(QImage(path).convertToFormat(QImage::Format_RGB32),
                 edited.convertToFormat(QImage::Format_RGB32));
    if (interruption == QLatin1String("close")) {
        QTRY_VERIFY(!m_editor->isVisible());
        QCOMPARE(m_asked.size(), fails ? 3 : 1);
        if (fails) {
            QVERIFY(m_asked[1].contains(QStringLiteral("No space left on device")));
            QCOMPARE(m_asked[2], QStringLiteral("Image has been modified, Save it?"));
        }
        QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("data/EditorRec.ini"))));
    } else {
        QVERIFY(!m_editor->isModified());
        QVERIFY(!m_editor->isSaving());
    }
}

void TestEditorSave::saveAsProposesWritableType_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("proposed");
    QTest::addColumn<QString>("filter");
    QTest::newRow("writable type keeps its name") << "photo.jpg"
                                                  << "photo.jpg"
                                                  << "JPEG Bitmap";
    // HEIC is read but not written: its name would only lead to a failure.
    QTest::newRow("heic") << "photo.heic"
                          << "photo.png"
                          << "Portable Network Graphics";
}

void TestEditorSave::saveAsProposesWritableType()
{
    QFETCH(QString, name);
    QFETCH(QString, proposed);
    QFETCH(QString, filter);
    const QString path = m_dir->filePath(name);
    if (name.endsWith(QLatin1String(".heic"))) {
        // A HEIF-family file made here: the reader goes by the content.
        QString error;
        const QByteArray bytes = encodeAvif(testPicture(), 80, &error);
        QVERIFY2(!bytes.isEmpty(), qPrintable(error));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    } else {
        QVERIFY(testPicture().save(path, "JPEG"));
    }
    QVERIFY(m_editor->loadImageFile(path, true, true));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("out")));
    m_saveTarget = m_dir->filePath(QStringLiteral("out/") + proposed);
    QVERIFY(m_editor->saveAs());
    QCOMPARE(m_proposedName, proposed);
    QVERIFY(EditorWindow::saveFilters().value(m_proposedFilter).startsWith(filter + " ("));
    QVERIFY(QImage(m_saveTarget).size() == testPicture().size());
}

QTEST_MAIN(TestEditorSave)
#include "tst_editorsave.moc"
