// The properties window of a file or folder: a folder's size is counted on a
// worker and arrives after the window is up; closing the window stops the
// count. The counter itself ends on link loops and skips what vanishes.
#include "shellui.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>

namespace {

// QVERIFY2 names the path on failure; inside a void helper it returns only from the helper.
void writeFile(const QString &path, qsizetype bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    f.write(QByteArray(bytes, 'x'));
}

// Builds the expected label in the current locale instead of hard-coding it: the formatted size,
// then the exact count; in an English locale 2000 ends in "(2,000 bytes)".
QString sizeText(qint64 bytes)
{
    const QLocale locale;
    return QStringLiteral("%1 (%2 bytes)")
        .arg(locale.formattedDataSize(bytes), locale.toString(bytes));
}

} // namespace

class TestFileProperties : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void counts_data();
    void counts();
    void vanishingEntriesAreSkipped();
    void folderSizeArrivesAfterTheWindowIsShown();
    void closingMidCountStopsTheCount();

private:
    // Recreated by init before every test function and every data row, so each row starts from an
    // empty folder.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestFileProperties::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestFileProperties::counts_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("files");
    QTest::addColumn<qint64>("folders");
    // A fresh temporary folder with nothing in it counts as zero everywhere.
    QTest::newRow("empty") << "" << 0ll << 0ll << 0ll;
    // 1000 + 1500 + 500 = 3000 bytes in three files, the hidden one included; the folders are a
    // and a/b, and the root itself is not counted.
    QTest::newRow("nested with a hidden file") << "nested" << 3000ll << 3ll << 2ll;
    // Links count with their own length ("." and ".."), never as the folder
    // they point to.
    QTest::newRow("links back up") << "loops" << 10ll + 1 + 2 << 3ll << 0ll;
    // A file path or a missing path gives zeros, not an error.
    QTest::newRow("not a folder") << "file" << 0ll << 0ll << 0ll;
    QTest::newRow("missing") << "missing" << 0ll << 0ll << 0ll;
}

void TestFileProperties::counts()
{
    QFETCH(QString, layout);
    QFETCH(qint64, bytes);
    QFETCH(qint64, files);
    QFETCH(qint64, folders);
    QDir root(m_dir->path());
    QString path = root.path();
    if (layout == u"nested") {
        QVERIFY(root.mkpath("a/b"));
        writeFile(root.filePath("top"), 1000);
        writeFile(root.filePath("a/.hidden"), 1500);
        writeFile(root.filePath("a/b/deep"), 500);
    } else if (layout == u"loops") {
        writeFile(root.filePath("f"), 10);
        QVERIFY(QFile::link(".", root.filePath("self")));
        QVERIFY(QFile::link("..", root.filePath("up")));
    } else if (layout == u"file") {
        path = root.filePath("f");
        writeFile(path, 10);
    } else if (layout == u"missing") {
        path = root.filePath("nothing here");
    }
    const FolderSize size = countFolderSize(path);
    QCOMPARE(size.bytes, bytes);
    QCOMPARE(size.files, files);
    QCOMPARE(size.folders, folders);
    // Every row, the missing path included, must end complete.
    QVERIFY(size.complete);
}

void TestFileProperties::vanishingEntriesAreSkipped()
{
    QDir root(m_dir->path());
    for (const char *sub : {"a", "b", "c"}) {
        QVERIFY(root.mkpath(sub));
        for (int i = 0; i < 5; ++i)
            writeFile(root.filePath(QStringLiteral("%1/%2").arg(sub).arg(i)), 100);
        writeFile(root.filePath(QStringLiteral("file-%1").arg(sub)), 100);
    }
    // Everything goes while the first entry is being counted.
    FolderSize first;
    // The callback gets the running total and returns true to go on; on its first call it keeps
    // that total and deletes every entry, so the final total equals the first, and entries that
    // vanished neither add anything nor make the count incomplete.
    const FolderSize total = countFolderSize(root.path(), [&](const FolderSize &running) {
        // A default FolderSize marks the first call.
        if (first == FolderSize()) {
            first = running;
            for (const QFileInfo &fi :
                 root.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
                if (fi.isDir())
                    QDir(fi.filePath()).removeRecursively();
                else
                    QFile::remove(fi.filePath());
            }
        }
        return true;
    });
    QVERIFY(total.complete);
    QCOMPARE(total.bytes, first.bytes);
    QCOMPARE(total.files, first.files);
    QCOMPARE(total.folders, first.folders);
}

void TestFileProperties::folderSizeArrivesAfterTheWindowIsShown()
{
    QDir root(m_dir->path());
    QVERIFY(root.mkpath("sub"));
    writeFile(root.filePath("one"), 1234);
    writeFile(root.filePath("sub/two"), 766);

    // The folder count starts with the window, so the size label reads "Calculating..." until
    // sizeCounted.
    FilePropertiesDialog dialog(root.path());
    QSignalSpy counted(&dialog, &FilePropertiesDialog::sizeCounted);
    dialog.show();
    auto *size = dialog.findChild<QLabel *>("LabelSize");
    auto *contains = dialog.findChild<QLabel *>("LabelContains");
    QVERIFY(size && contains);
    QCOMPARE(size->text(), QStringLiteral("Calculating..."));
    QVERIFY(counted.wait(5000));
    // 1234 + 766 = 2000 bytes; the two files and the one folder, sub.
    QCOMPARE(size->text(), sizeText(2000));
    QCOMPARE(contains->text(), QStringLiteral("2 file(s), 1 folder(s)"));

    // A file's size is there at once.
    FilePropertiesDialog file(root.filePath("one"));
    // For a file the size is set at construction, and there is no LabelContains.
    QCOMPARE(file.findChild<QLabel *>("LabelSize")->text(), sizeText(1234));
    QVERIFY(!file.findChild<QLabel *>("LabelContains"));
}

void TestFileProperties::closingMidCountStopsTheCount()
{
    constexpr int Files = 400;
    QDir root(m_dir->path());
    for (int i = 0; i < Files; ++i)
        writeFile(root.filePath(QString::number(i)), 10);

    // A slow disk: each entry takes a few milliseconds.
    struct Probe
    {
        std::atomic<int> seen{0};
        std::atomic<bool> ended{false};
    };
    // Shared so that the worker's copy in slow keeps Probe alive after the dialog is gone, while
    // the test still reads it.
    auto probe = std::make_shared<Probe>();
    // Wraps the real counter; it passes report's answer on, so only that answer can end the count
    // early.
    const FolderCounter slow = [probe](const QString &path, const FolderSizeReport &report) {
        const FolderSize size = countFolderSize(path, [&](const FolderSize &running) {
            ++probe->seen;
            // 400 entries at 5 ms each take about 2 s, which leaves time to close the window
            // mid-count.
            QThread::msleep(5);
            return report(running);
        });
        probe->ended = true;
        return size;
    };

    // QPointer becomes null when WA_DeleteOnClose deletes the dialog on close.
    QPointer<FilePropertiesDialog> dialog = new FilePropertiesDialog(root.path(), nullptr, slow);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    auto *size = dialog->findChild<QLabel *>("LabelSize");
    // The running total shows while the count goes on.
    QTRY_VERIFY_WITH_TIMEOUT(size->text() != QStringLiteral("Calculating..."), 5000);
    QVERIFY(!probe->ended);
    dialog->close();
    QTRY_VERIFY(dialog.isNull());
    QTRY_VERIFY_WITH_TIMEOUT(probe->ended, 5000);
    // Fewer than 400 reports shows that the count stopped early.
    QVERIFY(probe->seen < Files);
    // The worker let go of everything it held.
    QTRY_COMPARE(probe.use_count(), 2l); // probe and the test's own copy in slow
}

QTEST_MAIN(TestFileProperties)
#include "tst_fileproperties.moc"
