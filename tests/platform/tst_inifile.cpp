#include "inifile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestIniFile : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readInteger_data();
    void readInteger();
    void readString_data();
    void readString();
    void missingFileGivesDefaults();
    void rewriteKeepsUnknownContent_data();
    void rewriteKeepsUnknownContent();
    void newKeysKeepWriteOrder();
    void saveIsAtomicAndReportsFailure();
};

void TestIniFile::readInteger_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("expected");

    const int def = -777;
    QTest::newRow("plain") << QByteArray("[A]\nK=42\n") << "A" << "K" << 42;
    QTest::newRow("missing section") << QByteArray("[A]\nK=42\n") << "B" << "K" << def;
    QTest::newRow("missing key") << QByteArray("[A]\nK=42\n") << "A" << "X" << def;
    QTest::newRow("not numeric") << QByteArray("[A]\nK=abc\n") << "A" << "K" << def;
    QTest::newRow("trailing rubbish") << QByteArray("[A]\nK=12px\n") << "A" << "K" << def;
    QTest::newRow("empty value") << QByteArray("[A]\nK=\n") << "A" << "K" << def;
    QTest::newRow("negative") << QByteArray("[A]\nK=-15\n") << "A" << "K" << -15;
    QTest::newRow("plus sign") << QByteArray("[A]\nK=+7\n") << "A" << "K" << 7;
    QTest::newRow("hex 0x") << QByteArray("[A]\nK=0x1F\n") << "A" << "K" << 31;
    QTest::newRow("hex dollar") << QByteArray("[A]\nK=$FF\n") << "A" << "K" << 255;
    QTest::newRow("hex all bits") << QByteArray("[A]\nK=0xFFFFFFFF\n") << "A" << "K" << -1;
    QTest::newRow("hex without digits") << QByteArray("[A]\nK=0x\n") << "A" << "K" << def;
    QTest::newRow("overflow") << QByteArray("[A]\nK=99999999999\n") << "A" << "K" << def;
    QTest::newRow("int min") << QByteArray("[A]\nK=-2147483648\n") << "A" << "K" << int(-2147483648LL);
    QTest::newRow("blanks around") << QByteArray("  [ A ]  \n  K  =  9  \n") << "A" << "K" << 9;
    QTest::newRow("other letter case") << QByteArray("[position]\nmaxsize=1\n") << "POSITION" << "MaxSize" << 1;
    QTest::newRow("duplicate key: first wins") << QByteArray("[A]\nK=1\nK=2\n") << "A" << "K" << 1;
    QTest::newRow("duplicate section: first wins") << QByteArray("[A]\nX=0\n[B]\n[A]\nK=2\n") << "A" << "K" << def;
    QTest::newRow("duplicate section first holds key") << QByteArray("[A]\nK=5\n[a]\nK=6\n") << "A" << "K" << 5;
    QTest::newRow("CRLF") << QByteArray("[A]\r\nK=3\r\n") << "A" << "K" << 3;
    QTest::newRow("CR only") << QByteArray("[A]\rK=4\r") << "A" << "K" << 4;
    QTest::newRow("no final newline") << QByteArray("[A]\nK=8") << "A" << "K" << 8;
    QTest::newRow("UTF-8 BOM") << QByteArray("\xEF\xBB\xBF[A]\nK=6\n") << "A" << "K" << 6;
    QTest::newRow("comment is no key") << QByteArray("[A]\n;K=1\n") << "A" << "K" << def;
    QTest::newRow("key before any section") << QByteArray("K=1\n[A]\n") << "A" << "K" << def;
    QTest::newRow("quoted") << QByteArray("[A]\nK=\"12\"\n") << "A" << "K" << 12;
    QTest::newRow("binary rubbish") << QByteArray("[A]\nK=\x01\x02\xff\n") << "A" << "K" << def;
}

void TestIniFile::readInteger()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(int, expected);
    IniFile ini;
    ini.parse(file);
    QCOMPARE(ini.readInteger(section, key, -777), expected);
}

void TestIniFile::readString_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");
    QTest::newRow("trimmed") << QByteArray("[I]\nDPath =  /home/a b  \n") << "/home/a b";
    QTest::newRow("equals in value") << QByteArray("[I]\nDPath=a=b\n") << "a=b";
    QTest::newRow("empty") << QByteArray("[I]\nDPath=\n") << "";
    QTest::newRow("missing") << QByteArray("[I]\n") << "default";
    QTest::newRow("utf8") << QByteArray("[I]\nDPath=/home/\xc3\xa9t\xc3\xa9\n") << QString::fromUtf8("/home/\xc3\xa9t\xc3\xa9");
}

void TestIniFile::readString()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    IniFile ini;
    ini.parse(file);
    QCOMPARE(ini.readString("i", "dpath", "default"), expected);
}

void TestIniFile::missingFileGivesDefaults()
{
    QTemporaryDir dir;
    IniFile ini(dir.filePath("none.ini"));
    QVERIFY(ini.load());
    QCOMPARE(ini.readInteger("A", "K", 5), 5);
    QCOMPARE(ini.readBool("A", "K", true), true);
    QVERIFY(ini.sections().isEmpty());
}

void TestIniFile::rewriteKeepsUnknownContent_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("unknown sections and keys stay")
        << QByteArray("; made by hand\n[OTHER]\nX=1\n\n[POSITION]\nFoo=bar\nmaxsize=0\n")
        << QByteArray("; made by hand\n[OTHER]\nX=1\n\n[POSITION]\nFoo=bar\nmaxsize=1\n[SLIDE]\nType=3\n");
    QTest::newRow("CRLF file stays CRLF")
        << QByteArray("[POSITION]\r\nMaxSize=0\r\n") << QByteArray("[POSITION]\r\nMaxSize=1\r\n[SLIDE]\r\nType=3\r\n");
    QTest::newRow("new key before trailing blank line")
        << QByteArray("[POSITION]\nLeft=1\n\n[OTHER]\n")
        << QByteArray("[POSITION]\nLeft=1\nMaxSize=1\n\n[OTHER]\n[SLIDE]\nType=3\n");
    QTest::newRow("duplicate key: first is changed, second kept")
        << QByteArray("[POSITION]\nMaxSize=0\nMaxSize=0\n")
        << QByteArray("[POSITION]\nMaxSize=1\nMaxSize=0\n[SLIDE]\nType=3\n");
}

void TestIniFile::rewriteKeepsUnknownContent()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    IniFile ini;
    ini.parse(before);
    ini.writeBool("POSITION", "MaxSize", true);
    ini.writeInteger("SLIDE", "Type", 3);
    QCOMPARE(ini.serialize(), after);
}

void TestIniFile::newKeysKeepWriteOrder()
{
    IniFile ini;
    ini.writeInteger("B", "Z", 1);
    ini.writeInteger("A", "Y", 2);
    ini.writeInteger("B", "A", 3);
    ini.writeString("A", "Y", "x");
    QCOMPARE(ini.serialize(), QByteArray("[B]\nZ=1\nA=3\n[A]\nY=x\n"));
}

void TestIniFile::saveIsAtomicAndReportsFailure()
{
    QTemporaryDir dir;
    const QString name = dir.filePath("Rec.ini");
    IniFile ini(name);
    ini.writeInteger("A", "K", 1);
    QVERIFY(ini.save());
    IniFile back(name);
    QVERIFY(back.load());
    QCOMPARE(back.readInteger("A", "K", 0), 1);

    // A file that cannot be replaced (here a folder of that name, which
    // stops root too): the save fails with the reason and changes nothing.
    const QString blocked = dir.filePath("blocked.ini");
    QVERIFY(QDir().mkpath(blocked + "/keep"));
    IniFile onFolder(blocked);
    onFolder.writeInteger("A", "K", 2);
    QString error;
    QVERIFY(!onFolder.save(&error));
    QVERIFY(!error.isEmpty());
    QVERIFY(QFileInfo(blocked + "/keep").isDir());

    IniFile missingFolder(dir.filePath("no/such/folder/Rec.ini"));
    missingFolder.writeInteger("A", "K", 2);
    QVERIFY(!missingFolder.save(&error));
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
