// cmake --install into a scratch prefix: both programs, their desktop
// entries (valid, naming the types of real picture files), icons in the
// hicolor theme, AppStream metadata that validates, and the licence.
#include "backgroundmusic.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Corpus = QStringLiteral(ORVANE_CORPUS);
const QStringList Apps{"org.orvane.Orvane", "org.orvane.VimagoEditor"};
const QList<int> IconSizes{16, 32, 48, 64, 128, 256};

struct Run
{
    int exitCode = -1;
    QString output; // standard output and error together
};

Run run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    // A DESTDIR left in the environment (by a packaging job) would send the
    // install somewhere else than the scratch prefix.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DESTDIR"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(120000)) {
        r.output = p.errorString();
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromLocal8Bit(p.readAll());
    return r;
}

// The keys of the [Desktop Entry] group.
QHash<QString, QString> desktopEntry(const QString &path)
{
    QHash<QString, QString> keys;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return keys;
    bool inEntry = false;
    for (const QByteArray &raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(u'['))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.contains(u'='))
            keys.insert(line.section(u'=', 0, 0), line.section(u'=', 1));
    }
    return keys;
}

} // namespace

class TestInstall : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void installedFiles();
    void icons();
    void desktopEntries_data();
    void desktopEntries();
    void appStreamMetadata();
    void viewerFindsItsData();

private:
    QString share(const QString &rel) const { return m_prefix.filePath("share/" + rel); }
    QTemporaryDir m_prefix;
};

void TestInstall::initTestCase()
{
    for (const char *tool : {"desktop-file-validate", "appstreamcli"}) {
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                 "run scripts/install-deps.sh");
    }
    const Run r = run(QStringLiteral(CMAKE_COMMAND_PATH),
                      {"--install", ORVANE_BUILD_DIR, "--prefix", m_prefix.path()});
    QVERIFY2(r.exitCode == 0, qPrintable(r.output));
}

void TestInstall::installedFiles()
{
    // The sample pictures of the Options dialog go where the viewer looks for its Res folder.
    QStringList files{"bin/Orvane", "bin/VimagoEditor", "share/doc/Orvane/LICENSE",
                      "share/orvane/Res/Smp1.jpg"};
    for (const QString &app : Apps) {
        files << "share/applications/" + app + ".desktop"
              << "share/metainfo/" + app + ".metainfo.xml"
              << "share/icons/hicolor/scalable/apps/" + app + ".svg";
    }
    for (const QString &file : files)
        QVERIFY2(QFile::exists(m_prefix.filePath(file)), qPrintable(file));
    QVERIFY(QFileInfo(m_prefix.filePath("bin/Orvane")).isExecutable());
    QFile licence(m_prefix.filePath("share/doc/Orvane/LICENSE"));
    QVERIFY(licence.open(QIODevice::ReadOnly));
    QVERIFY(licence.readLine().contains("GNU GENERAL PUBLIC LICENSE"));
    QVERIFY(licence.readLine().contains("Version 3"));
}

void TestInstall::icons()
{
    for (const QString &app : Apps) {
        for (int size : IconSizes) {
            const QString path =
                share(QStringLiteral("icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(app));
            QImageReader reader(path);
            QCOMPARE(reader.format(), QByteArray("png"));
            QCOMPARE(reader.size(), QSize(size, size));
        }
    }
}

void TestInstall::desktopEntries_data()
{
    QTest::addColumn<QString>("app");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("opens"); // real files whose type the entry must offer
    const QStringList pictures{
        Corpus + "/exif/exifsamples_Canon_40D.jpg",
        Corpus + "/formats/gif/its_0646caeb9b9161c777f117007921a687.gif",
        Corpus + "/formats/png/" + QDir(Corpus + "/formats/png").entryList({"*.png"}).value(0),
        Corpus + "/formats/tiff/" + QDir(Corpus + "/formats/tiff").entryList({"*.tif"}).value(0),
        Corpus + "/formats/bmp/" + QDir(Corpus + "/formats/bmp").entryList({"*.bmp"}).value(0),
        Corpus + "/formats/webp/" + QDir(Corpus + "/formats/webp").entryList({"*.webp"}).value(0),
        Corpus + "/formats/ico/" + QDir(Corpus + "/formats/ico").entryList({"*.ico"}).value(0),
    };
    QTest::newRow("viewer") << "org.orvane.Orvane"
                            << "Orvane"
                            << (pictures + QStringList{Corpus + "/dwg/example_2000.dwg"});
    QTest::newRow("editor") << "org.orvane.VimagoEditor"
                            << "VimagoEditor" << pictures;
}

void TestInstall::desktopEntries()
{
    QFETCH(QString, app);
    QFETCH(QString, program);
    QFETCH(QStringList, opens);

    const QString entry = share("applications/" + app + ".desktop");
    // Errors and warnings fail; hints (which newer versions add) do not.
    const Run valid = run(QStringLiteral("desktop-file-validate"), {"--no-hints", entry});
    QVERIFY2(valid.exitCode == 0 && valid.output.trimmed().isEmpty(), qPrintable(valid.output));

    const QHash<QString, QString> keys = desktopEntry(entry);
    QCOMPARE(keys.value("Exec").section(u' ', 0, 0), program);
    QVERIFY(QFileInfo(m_prefix.filePath("bin/" + program)).isExecutable());
    QCOMPARE(keys.value("Icon"), app);

    const QStringList types = keys.value("MimeType").split(u';', Qt::SkipEmptyParts);
    const QMimeDatabase db;
    for (const QString &file : opens) {
        if (!QFileInfo(file).isFile())
            QSKIP("corpus missing");
        const QString type = db.mimeTypeForFile(file).name();
        QVERIFY2(types.contains(type), qPrintable(file + " is " + type));
    }
}

void TestInstall::appStreamMetadata()
{
    for (const QString &app : Apps) {
        const Run r =
            run(QStringLiteral("appstreamcli"),
                {"validate", "--no-net", "--strict", share("metainfo/" + app + ".metainfo.xml")});
        QVERIFY2(r.exitCode == 0, qPrintable(r.output));
    }
    // The metadata together with the desktop entries and icons it points to.
    const Run tree = run(QStringLiteral("appstreamcli"),
                         {"validate-tree", "--no-net", "--strict", m_prefix.path()});
    QVERIFY2(tree.exitCode == 0, qPrintable(tree.output));
}

// The installed viewer finds its sample pictures and music under whatever
// prefix it was installed, not only under those the desktop lists.
void TestInstall::viewerFindsItsData()
{
    QCOMPARE(musicResFolder(m_prefix.filePath("bin")), share("orvane/Res/"));
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
