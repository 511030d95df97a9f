#include "pathhelpers.h"
#include "specialfolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TestPathHelpers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void slashes_data();
    void slashes();
    void driveRoots();
    void programFolder();
    void dataFolderOverride();
    void specialFolders();
};

void TestPathHelpers::slashes_data()
{
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("included");
    QTest::addColumn<QString>("excluded");
    QTest::newRow("empty") << "" << "" << "";
    QTest::newRow("folder") << "/home/photos" << "/home/photos/" << "/home/photos";
    QTest::newRow("folder with slash") << "/home/photos/" << "/home/photos/" << "/home/photos";
    QTest::newRow("root") << "/" << "/" << "";
}

void TestPathHelpers::slashes()
{
    QFETCH(QString, in);
    QFETCH(QString, included);
    QFETCH(QString, excluded);
    QCOMPARE(IncludeSlash(in), included);
    QCOMPARE(ExcludeSlash(in), excluded);
}

void TestPathHelpers::driveRoots()
{
    QVERIFY(IsDriveRoot("/"));
    QVERIFY(!IsDriveRoot(""));
    QVERIFY(!IsDriveRoot(QDir::homePath() + "/surely-not-a-mount-point"));
    // Every mounted volume's root counts, with or without the separator.
    const QStringList roots = DriveRootPaths();
    QVERIFY(roots.contains("/"));
    for (const QString &r : roots) {
        QVERIFY2(IsDriveRoot(r), qPrintable(r));
        QVERIFY2(IsDriveRoot(IncludeSlash(r)), qPrintable(r));
    }
}

void TestPathHelpers::programFolder()
{
    const QString folder = ProgramFolder();
    QVERIFY(folder.endsWith('/'));
    QCOMPARE(QDir(folder).absolutePath(), QDir(QCoreApplication::applicationDirPath()).absolutePath());
    QVERIFY(SystemFolderSlash().endsWith('/'));
    QVERIFY(!SystemFolder().endsWith('/'));
    QVERIFY(NetHoodFolder().isEmpty());
}

void TestPathHelpers::dataFolderOverride()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("made/here");
    qputenv("ORVANE_HOME", target.toUtf8());
    QCOMPARE(DataFolder(DataKind::Settings), target + '/');
    QVERIFY(QFileInfo(target).isDir());
    qunsetenv("ORVANE_HOME");
    // The build tree is writable and no system folder: files stay beside the program.
    QCOMPARE(DataFolder(DataKind::Cache), ProgramFolder());
}

void TestPathHelpers::specialFolders()
{
    QVERIFY(SpecialFolderPath(Csidl::Desktop).isEmpty());
    QVERIFY(SpecialFolderPath(Csidl::Drives).isEmpty());
    QVERIFY(IsVirtualSpecialFolder(Csidl::Drives));
    QCOMPARE(SpecialFolderPath(Csidl::Profile), QDir::cleanPath(QDir::homePath()));
    // The lowest number whose folder matches wins; anything else is 50.
    const QString pictures = SpecialFolderPath(Csidl::MyPictures);
    QVERIFY(SpecialFolderNumber(pictures) <= Csidl::MyPictures);
    QCOMPARE(SpecialFolderNumber(pictures + "/"), SpecialFolderNumber(pictures));
    QCOMPARE(SpecialFolderNumber("/surely/not/special"), Csidl::None);
    QCOMPARE(SpecialFolderNumber(""), Csidl::None);
}

QTEST_GUILESS_MAIN(TestPathHelpers)
#include "tst_pathhelpers.moc"
