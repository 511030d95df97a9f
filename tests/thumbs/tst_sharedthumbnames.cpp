/*
 * Tests for the desktop's shared thumbnail store. They check how a photo's path becomes a
 * percent-escaped file URI, and that a path reached through a symbolic link keeps the folders as
 * browsed. They also check that a thumbnail records the modification time read before decoding,
 * and which modes the created folders and files get. describeSharedThumbnailFile yields the path
 * and URI, sharedThumbnailName maps that URI to a file name under the root, and
 * writeSharedThumbnail and readSharedThumbnail store and check thumbnails by that name.
 */
#include "sharedthumbnails.h"
#include "thumbjobs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

// How a photo is named in the desktop's shared thumbnail folder, and which
// modification time its thumbnail carries.
class TestSharedThumbNames : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void uriIsEscapedAsFileManagersEscapeIt_data();
    void uriIsEscapedAsFileManagersEscapeIt();
    void photoInALinkedFolderKeepsThePathAsBrowsed();
    void thumbnailCarriesTheTimeReadBeforeTheDecode();
    void foldersMadeArePrivateAndOthersKeepTheirMode();
};

void TestSharedThumbNames::uriIsEscapedAsFileManagersEscapeIt_data()
{
    // The names as the desktop's file managers write them into Thumb::URI.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("escaped");
    QTest::newRow("space") << QStringLiteral("a b.jpg") << QByteArray("a%20b.jpg");
    // The literal percent must become %25, so a name that already looks escaped is never decoded
    // on reading: "p%20q" is stored as "p%2520q".
    QTest::newRow("percent") << QStringLiteral("p%20q.jpg") << QByteArray("p%2520q.jpg");
    // Each non-ASCII character is escaped byte by byte from its UTF-8 form, so ü becomes %C3%BC,
    // with upper-case hex digits.
    QTest::newRow("non-ASCII, upper-case hex")
        << QStringLiteral("\u00fc \u00f1.jpg") << QByteArray("%C3%BC%20%C3%B1.jpg");
    QTest::newRow("semicolon") << QStringLiteral("x;y.jpg") << QByteArray("x%3By.jpg");
    QTest::newRow("brackets") << QStringLiteral("br[1].jpg") << QByteArray("br%5B1%5D.jpg");
    QTest::newRow("fragment and query") << QStringLiteral("h#k?.jpg") << QByteArray("h%23k%3F.jpg");
    QTest::newRow("kept as they are")
        << QStringLiteral("q'(!)$&+,=:@~-_.jpg") << QByteArray("q'(!)$&+,=:@~-_.jpg");
    QTest::newRow("others escaped")
        << QStringLiteral("c{|}^`\\<>\".jpg") << QByteArray("c%7B%7C%7D%5E%60%5C%3C%3E%22.jpg");
}

void TestSharedThumbNames::uriIsEscapedAsFileManagersEscapeIt()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, escaped);
    QCOMPARE(sharedThumbnailUri(QStringLiteral("/photos/2024 trip/") + name),
             "file:///photos/2024%20trip/" + escaped);
}

void TestSharedThumbNames::photoInALinkedFolderKeepsThePathAsBrowsed()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("real")));
    QFile photo(dir.filePath(QStringLiteral("real/p.jpg")));
    QVERIFY(photo.open(QIODevice::WriteOnly));
    photo.close();
    const QString linked = dir.filePath(QStringLiteral("linked"));
    QVERIFY(QFile::link(dir.filePath(QStringLiteral("real")), linked));

    // The "/./" step is dropped, but the link is not resolved: the expected path still runs
    // through "linked", not "real".
    const SharedThumbnailFile f = describeSharedThumbnailFile(
        linked + QStringLiteral("/./p.jpg"), dir.filePath(QStringLiteral("cache")));
    QCOMPARE(f.path, linked + QStringLiteral("/p.jpg"));
    QCOMPARE(f.uri, sharedThumbnailUri(linked + QStringLiteral("/p.jpg")));

    // A link into the thumbnail folder is still no photo of its own.
    const QString root = dir.filePath(QStringLiteral("real"));
    // With "real" given as the root, the photo lies inside the root once the link is followed, and
    // the description must come out invalid.
    QVERIFY(!describeSharedThumbnailFile(linked + QStringLiteral("/p.jpg"), root).isValid());
}

void TestSharedThumbNames::thumbnailCarriesTheTimeReadBeforeTheDecode()
{
    // The photo is saved again while it is being decoded: the thumbnail
    // written from the old content must not pass for the new one.
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("thumbnails"));
    const QString path = QFileInfo(dir.filePath(QStringLiteral("p.jpg"))).absoluteFilePath();
    QFile photo(path);
    QVERIFY(photo.open(QIODevice::WriteOnly));
    QVERIFY(photo.write(QByteArray(CacheMinFileSize, 'x')) == CacheMinFileSize);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-3600);
    // Dating the photo an hour back makes the touch during decoding land on a clearly different
    // second.
    QVERIFY(photo.setFileTime(before, QFileDevice::FileModificationTime));
    photo.close();

    SingleThumbRequest request;
    request.path = path;
    request.pictureSize = {80, 80};
    request.sharedRoot = root;
    request.loaders.reducedRead = [&path](const QString &, QSize) {
        QFile saved(path);
        if (saved.open(QIODevice::ReadWrite))
            saved.setFileTime(QDateTime::currentDateTime(), QFileDevice::FileModificationTime);
        QImage old(300, 200, QImage::Format_RGB32);
        old.fill(Qt::darkRed);
        return old;
    };
    // Decode means the picture came through reducedRead, so the stamping above really ran.
    QCOMPARE(makeSingleThumb(request).source, ThumbSource::Decode);

    // An 80-pixel thumbnail is expected in the "normal" subfolder.
    const QImage written(root + QStringLiteral("/normal/") +
                         sharedThumbnailName(sharedThumbnailUri(path)));
    // The stored time is the old one in whole seconds since the epoch, not the time set during
    // decoding.
    QCOMPARE(written.text(QStringLiteral("Thumb::MTime")),
             QString::number(before.toSecsSinceEpoch()));
    // Reading it back gives a null image, because the file's current time no longer matches the
    // stored one.
    QVERIFY(readSharedThumbnail(root, describeSharedThumbnailFile(path, root), 80).isNull());
}

void TestSharedThumbNames::foldersMadeArePrivateAndOthersKeepTheirMode()
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("cache/thumbnails"));
    QVERIFY(QDir().mkpath(root));
    // The root is opened up to 0755 beforehand to show that writing leaves an existing folder's
    // mode alone.
    QCOMPARE(::chmod(QFile::encodeName(root).constData(), 0755), 0);
    QFile photo(dir.filePath(QStringLiteral("p.jpg")));
    QVERIFY(photo.open(QIODevice::WriteOnly));
    photo.close();
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    // A 256-pixel size sends the thumbnail to the "large" subfolder.
    QVERIFY(writeSharedThumbnail(root, describeSharedThumbnailFile(photo.fileName(), root), picture,
                                 256));

    auto mode = [](const QString &path) {
        struct stat st
        {
        };
        // Only the nine permission bits are kept; -1 marks a failed stat.
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    };
    QCOMPARE(mode(root), 0755);
    // Folders made by the writer are owner-only, and so is the one thumbnail file inside.
    QCOMPARE(mode(root + QStringLiteral("/large")), 0700);
    const QStringList files = QDir(root + QStringLiteral("/large")).entryList(QDir::Files);
    QCOMPARE(files.size(), 1);
    QCOMPARE(mode(root + QStringLiteral("/large/") + files.first()), 0600);
}

QTEST_GUILESS_MAIN(TestSharedThumbNames)
#include "tst_sharedthumbnames.moc"
