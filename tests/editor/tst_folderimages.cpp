// Prior and next image in a folder: natural order without regard to case,
// only readable images, no hidden files or folders, no wrap-around.
#include "folderimages.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Each test function reads the same folder, which initTestCase fills once; nothing here changes it
// afterwards.
class TestFolderImages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void order();
    void stepping_data();
    void stepping();

private:
    void touch(const QString &name);
    QTemporaryDir m_dir;
};

void TestFolderImages::touch(const QString &name)
{
    // The files stay empty, yet the expected results count the empty .png, .jpg and .bmp files as
    // images, so no test here depends on decodable content.
    QFile f(m_dir.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
}

void TestFolderImages::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The names mix case and put 2 against 10 to test natural order; notes.txt and readme are
    // listed but are not images, and .hidden.png is hidden.
    for (const char *n :
         {"img10.png", "img2.PNG", "Img1.jpg", "notes.txt", ".hidden.png", "b.bmp", "readme"})
        touch(QString::fromLatin1(n));
    // A folder with an image name: order() expects it absent from the list.
    QVERIFY(QDir(m_dir.path()).mkdir(QStringLiteral("folder.png")));
}

void TestFolderImages::order()
{
    QCOMPARE(folderFileNames(m_dir.path()),
             QStringList({"b.bmp", "Img1.jpg", "img2.PNG", "img10.png", "notes.txt", "readme"}));
    // A folder that does not exist gives an empty list rather than failing.
    QVERIFY(folderFileNames(m_dir.filePath(QStringLiteral("missing"))).isEmpty());
}

void TestFolderImages::stepping_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("prior");
    QTest::newRow("first") << "b.bmp"
                           << "Img1.jpg"
                           << "";
    QTest::newRow("middle") << "img2.PNG"
                            << "img10.png"
                            << "Img1.jpg";
    QTest::newRow("last image") << "img10.png"
                                << ""
                                << "img2.PNG";
    // A start file that is not an image still finds its place in the sorted list: notes.txt sorts
    // after img10.png, so the prior image is img10.png and nothing after it is an image.
    QTest::newRow("from a text file") << "notes.txt"
                                      << ""
                                      << "img10.png";
    QTest::newRow("not in the folder") << "gone.png"
                                       << ""
                                       << "";
    // IMG2.png differs from img2.PNG only in case, and the expected empty results show that the
    // start name must match exactly.
    QTest::newRow("case differs") << "IMG2.png"
                                  << ""
                                  << "";
    QTest::newRow("hidden file") << ".hidden.png"
                                 << ""
                                 << "";
}

void TestFolderImages::stepping()
{
    QFETCH(QString, from);
    QFETCH(QString, next);
    QFETCH(QString, prior);
    const QString path = m_dir.filePath(from);
    // An empty string in the table stands for a null QString; any other entry is a full path in
    // the same folder.
    QCOMPARE(nextImageInFolder(path), next.isEmpty() ? QString() : m_dir.filePath(next));
    QCOMPARE(priorImageInFolder(path), prior.isEmpty() ? QString() : m_dir.filePath(prior));
}

QTEST_GUILESS_MAIN(TestFolderImages)
#include "tst_folderimages.moc"
