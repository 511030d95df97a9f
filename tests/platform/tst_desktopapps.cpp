// Default programs and starting them, with stand-in programs described in a
// private applications folder.
#include "desktopapps.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestDesktopApps : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void expandExec_data();
    void expandExec();
    void defaultProgramStartsWithTheFile();
    void noProgramMeansNoAssociation();

private:
    void writeDesktopFile(const QString &id, const QString &body);
    QTemporaryDir m_dir;
};

void TestDesktopApps::initTestCase()
{
    QDir().mkpath(m_dir.filePath("data/applications"));
    QDir().mkpath(m_dir.filePath("config"));
    // Desktop entries are then found only in the private applications folder.
    qputenv("XDG_DATA_HOME", m_dir.filePath("data").toUtf8());
    // System data without the system's programs: only the file type
    // database is taken over.
    QDir().mkpath(m_dir.filePath("system"));
    // Linking the system's MIME database keeps file type detection working while no system
    // programs are visible.
    QFile::link("/usr/share/mime", m_dir.filePath("system/mime"));
    qputenv("XDG_DATA_DIRS", m_dir.filePath("system").toUtf8());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
    // A folder that does not exist, so no system mimeapps.list can choose another default.
    qputenv("XDG_CONFIG_DIRS", m_dir.filePath("none").toUtf8());
    // A stand-in program that records its arguments.
    QFile script(m_dir.filePath("recorder.sh"));
    QVERIFY(script.open(QIODevice::WriteOnly));
    // $0 is the script's path, so each argument goes, one per line, into recorder.sh.out beside
    // it.
    script.write("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$0.out\"\n");
    script.close();
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void TestDesktopApps::writeDesktopFile(const QString &id, const QString &body)
{
    QFile f(m_dir.filePath("data/applications/" + id));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Every entry gets the group header and Type line; the caller gives only the keys that differ.
    f.write(("[Desktop Entry]\nType=Application\n" + body).toUtf8());
}

void TestDesktopApps::expandExec_data()
{
    QTest::addColumn<QString>("exec");
    QTest::addColumn<QStringList>("args");
    // The space checks that a path stays one argument and is encoded as %20 in a URL.
    const QString p = "/tmp/a b.jpg";
    QTest::newRow("%f") << "viewer %f" << QStringList{"viewer", p};
    QTest::newRow("%U") << "viewer --new %U"
                        << QStringList{"viewer", "--new", "file:///tmp/a%20b.jpg"};
    QTest::newRow("no code appends") << "viewer" << QStringList{"viewer", p};
    QTest::newRow("quoted program")
        << "\"/opt/my app/run\" %F" << QStringList{"/opt/my app/run", p};
    // %i and %c expand to nothing here, leaving only the file.
    QTest::newRow("icon code dropped") << "viewer %i %c %f" << QStringList{"viewer", p};
    QTest::newRow("percent escape")
        << "viewer --zoom=50%% %f" << QStringList{"viewer", "--zoom=50%", p};
}

void TestDesktopApps::expandExec()
{
    QFETCH(QString, exec);
    QFETCH(QStringList, args);
    QCOMPARE(::expandExec(exec, "/tmp/a b.jpg"), args);
}

void TestDesktopApps::defaultProgramStartsWithTheFile()
{
    // Both entries claim image/png, so only mimeapps.list decides which one is the default.
    writeDesktopFile("recorder.desktop", "Name=Recorder\nExec=" + m_dir.filePath("recorder.sh") +
                                             " %f\nMimeType=image/png;\n");
    writeDesktopFile("other.desktop", "Name=Other\nExec=/bin/true %f\nMimeType=image/png;\n");
    QFile list(m_dir.filePath("config/mimeapps.list"));
    QVERIFY(list.open(QIODevice::WriteOnly));
    list.write("[Default Applications]\nimage/png=recorder.desktop;\n");
    list.close();

    // An empty file whose type comes from the .png name; the space checks quoting on the way to
    // the program.
    const QString picture = m_dir.filePath("a picture.png");
    QFile f(picture);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    QCOMPARE(defaultApplicationFor(picture).id, QString("recorder.desktop"));
    QCOMPARE(openWithDefault(picture), OpenResult::Started);
    QFile out(m_dir.filePath("recorder.sh.out"));
    // The program starts asynchronously, so the test retries until its output file has content.
    QTRY_VERIFY(out.exists() && out.size() > 0);
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), (picture + "\n").toUtf8());

    QStringList names;
    for (const DesktopApp &a : installedApplications())
        names << a.name;
    // The expected order is by name, not the order the entries were written.
    QCOMPARE(names, (QStringList{"Other", "Recorder"}));
}

void TestDesktopApps::noProgramMeansNoAssociation()
{
    const QString odd = m_dir.filePath("data.orvane-unknown");
    QFile f(odd);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // No entry claims this extension, so no program exists for it.
    QCOMPARE(openWithDefault(odd), OpenResult::NoAssociation);
    QString error;
    // A missing file fails and fills in the error text.
    QCOMPARE(openWithDefault(m_dir.filePath("missing.png"), &error), OpenResult::Failed);
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestDesktopApps)
#include "tst_desktopapps.moc"
