/*
 * Tests the atomic write helpers. writeFileAtomically writes a whole file in one step, and
 * commitSaveFile finishes a QSaveFile the caller has opened and filled. A scoped FileSizeLimit
 * makes the disk refuse writes, so the tests can check that a failed write leaves the old content
 * and no temporary file behind, and that the error text is filled in.
 */
#include "filesizelimit.h"
#include "safesave.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

class TestSafeSave : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // A write that the disk refuses, whether it is smaller than QSaveFile's
    // buffer or not, leaves the old file whole and reports the failure.
    void failedWriteKeepsOldFile_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::newRow("below the buffer") << 100;
        QTest::newRow("16 KB") << 16 * 1024;
        // 1 MiB, far beyond the 10-byte limit, so the failure must be caught at write time.
        QTest::newRow("1 MB") << 1024 * 1024;
    }
    void failedWriteKeepsOldFile()
    {
        QFETCH(int, bytes);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Rec.ini"));
        QVERIFY(writeFileAtomically(path, "old content"));
        const QByteArray data(bytes, 'x');
        QString error;
        bool ok;
        {
            // The limit ends at the closing brace, so the old file can be read back afterwards.
            FileSizeLimit full(10);
            ok = writeFileAtomically(path, data, &error);
        }
        QVERIFY(!ok);
        QVERIFY(!error.isEmpty());
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("old content"));
        // Only Rec.ini remains in the folder, so no temporary file from the failed write is left
        // behind.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("Rec.ini")});
    }

    void writesWhenThereIsRoom()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a"));
        QSaveFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("abc");
        // commitSaveFile is given an already written QSaveFile and must make "abc" appear at the
        // target path.
        QVERIFY(commitSaveFile(f));
        QFile r(path);
        QVERIFY(r.open(QIODevice::ReadOnly));
        QCOMPARE(r.readAll(), QByteArray("abc"));
    }
};

QTEST_GUILESS_MAIN(TestSafeSave)
#include "tst_safesave.moc"
