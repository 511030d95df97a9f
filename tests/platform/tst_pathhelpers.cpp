/*
 * Tests the path helpers: adding and removing a trailing slash, recognising drive roots, the
 * program and system folders, where data folders are placed, and the mapping between
 * special-folder numbers and paths. Each test calls the free functions directly and compares the
 * results with Qt's own view of the same folders.
 */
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
    // An empty path stays empty both ways; no slash is added to it.
    QTest::newRow("empty") << ""
                           << ""
                           << "";
    QTest::newRow("folder") << "/home/photos"
                            << "/home/photos/"
                            << "/home/photos";
    QTest::newRow("folder with slash") << "/home/photos/"
                                       << "/home/photos/"
                                       << "/home/photos";
    // The root keeps its slash when one is included, but excluding the slash turns "/" into an
    // empty string.
    QTest::newRow("root") << "/"
                          << "/"
                          << "";
}

void TestPathHelpers::slashes()
{
    QFETCH(QString, in);
    QFETCH(QString, included);
    QFETCH(QString, excluded);
    QCOMPARE(includeSlash(in), included);
    QCOMPARE(excludeSlash(in), excluded);
}

void TestPathHelpers::driveRoots()
{
    QVERIFY(isDriveRoot("/"));
    QVERIFY(!isDriveRoot(""));
    QVERIFY(!isDriveRoot(QDir::homePath() + "/surely-not-a-mount-point"));
    // Every mounted volume's root counts, with or without the separator.
    const QStringList roots = driveRootPaths();
    QVERIFY(roots.contains("/"));
    for (const QString &r : roots) {
        QVERIFY2(isDriveRoot(r), qPrintable(r));
        QVERIFY2(isDriveRoot(includeSlash(r)), qPrintable(r));
    }
}

void TestPathHelpers::programFolder()
{
    // The :: prefix calls the free function, because this test slot has the same name.
    const QString folder = ::programFolder();
    QVERIFY(folder.endsWith('/'));
    QCOMPARE(QDir(folder).absolutePath(),
             QDir(QCoreApplication::applicationDirPath()).absolutePath());
    // The two system-folder helpers differ only in the trailing slash.
    QVERIFY(systemFolderSlash().endsWith('/'));
    QVERIFY(!systemFolder().endsWith('/'));
    QVERIFY(netHoodFolder().isEmpty());
}

void TestPathHelpers::dataFolderOverride()
{
    QTemporaryDir dir;
    const QString target = dir.filePath("made/here");
    // ORVANE_HOME overrides the settings folder. dataFolder creates the missing "made/here" chain
    // and returns it with a trailing slash.
    qputenv("ORVANE_HOME", target.toUtf8());
    QCOMPARE(dataFolder(DataKind::Settings), target + '/');
    QVERIFY(QFileInfo(target).isDir());
    // The variable is unset so that the cache check below sees the default placement.
    qunsetenv("ORVANE_HOME");
    // The build tree is writable and no system folder: files stay beside the program.
    QCOMPARE(dataFolder(DataKind::Cache), ::programFolder());
}

void TestPathHelpers::specialFolders()
{
    // Desktop and Computer (Drives) have no filesystem path, and Drives is marked virtual.
    QVERIFY(specialFolderPath(Csidl::Desktop).isEmpty());
    QVERIFY(specialFolderPath(Csidl::Drives).isEmpty());
    QVERIFY(isVirtualSpecialFolder(Csidl::Drives));
    QCOMPARE(specialFolderPath(Csidl::Profile), QDir::cleanPath(QDir::homePath()));
    // The lowest number whose folder matches wins; anything else is 50.
    const QString pictures = specialFolderPath(Csidl::MyPictures);
    // The check uses <= because a lower number whose folder is the same path wins the lookup.
    QVERIFY(specialFolderNumber(pictures) <= Csidl::MyPictures);
    // A trailing slash does not change the lookup.
    QCOMPARE(specialFolderNumber(pictures + "/"), specialFolderNumber(pictures));
    QCOMPARE(specialFolderNumber("/surely/not/special"), Csidl::None);
    QCOMPARE(specialFolderNumber(""), Csidl::None);
}

QTEST_GUILESS_MAIN(TestPathHelpers)
#include "tst_pathhelpers.moc"
