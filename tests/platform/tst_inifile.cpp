/*
 * Tests the INI reader and writer in IniFile through Qt data-driven cases. Most cases parse an
 * in-memory byte array with parse() and read it back, or write values and compare serialize() byte
 * for byte, so no disk is involved. The disk cases use load() and save() inside a QTemporaryDir.
 * FileSizeLimit, held in a scope, makes the disk refuse writes past a byte count so that failed
 * saves can be observed. Together the cases fix these rules: hand-written content, line endings
 * and write order survive a rewrite; the first duplicate key or section wins; malformed or
 * out-of-range integers give the caller's default; and an oversized file is read within
 * IniMaxFileBytes and IniMaxLines.
 */
#include "filesizelimit.h"
#include "inifile.h"

#include <QDir>
#include <QElapsedTimer>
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
    void fullDiskKeepsOldFile();
    void valuesCannotBreakTheirLine_data();
    void valuesCannotBreakTheirLine();
    void oversizedFileIsReadInBounds_data();
    void oversizedFileIsReadInBounds();
};

void TestIniFile::readInteger_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("expected");

    // No row's file holds -777 as a valid number, so a row that expects def proves readInteger
    // fell back to the default rather than parsing something.
    const int def = -777;
    QTest::newRow("plain") << QByteArray("[A]\nK=42\n") << "A"
                           << "K" << 42;
    QTest::newRow("missing section") << QByteArray("[A]\nK=42\n") << "B"
                                     << "K" << def;
    QTest::newRow("missing key") << QByteArray("[A]\nK=42\n") << "A"
                                 << "X" << def;
    // The whole trimmed value must be a number. So "abc", "12px" (row 202) and an empty value (row
    // 204) give the default, not a partial parse such as 12 or a zero.
    QTest::newRow("not numeric") << QByteArray("[A]\nK=abc\n") << "A"
                                 << "K" << def;
    QTest::newRow("trailing rubbish") << QByteArray("[A]\nK=12px\n") << "A"
                                      << "K" << def;
    QTest::newRow("empty value") << QByteArray("[A]\nK=\n") << "A"
                                 << "K" << def;
    QTest::newRow("negative") << QByteArray("[A]\nK=-15\n") << "A"
                              << "K" << -15;
    // A leading plus sign is accepted just as a minus is, so "+7" reads as 7.
    QTest::newRow("plus sign") << QByteArray("[A]\nK=+7\n") << "A"
                               << "K" << 7;
    // Hex is accepted after a 0x or a $ prefix: 0x1F reads as 31 and $FF as 255.
    QTest::newRow("hex 0x") << QByteArray("[A]\nK=0x1F\n") << "A"
                            << "K" << 31;
    QTest::newRow("hex dollar") << QByteArray("[A]\nK=$FF\n") << "A"
                                << "K" << 255;
    // 0xFFFFFFFF fills exactly 32 bits and reads as the signed value of that bit pattern, -1.
    // 0x100000000 (row 256) needs 33 bits and gives the default.
    QTest::newRow("hex all bits") << QByteArray("[A]\nK=0xFFFFFFFF\n") << "A"
                                  << "K" << -1;
    // A prefix with no digits after it is not a number. The same holds for a lone $ (row 274).
    QTest::newRow("hex without digits") << QByteArray("[A]\nK=0x\n") << "A"
                                        << "K" << def;
    // A decimal beyond the 32-bit range gives the default instead of a truncated value.
    QTest::newRow("overflow") << QByteArray("[A]\nK=99999999999\n") << "A"
                              << "K" << def;
    // The expected value is built from a long long literal, because 2147483648 does not fit in an
    // int. Converting -2147483648LL gives exactly INT_MIN.
    QTest::newRow("int min") << QByteArray("[A]\nK=-2147483648\n") << "A"
                             << "K" << int(-2147483648LL);
    // Blanks are trimmed around the section name inside its brackets, around the key and around
    // the value.
    QTest::newRow("blanks around") << QByteArray("  [ A ]  \n  K  =  9  \n") << "A"
                                   << "K" << 9;
    // Section and key lookups ignore letter case: "POSITION"/"MaxSize" find
    // "[position]"/"maxsize".
    QTest::newRow("other letter case") << QByteArray("[position]\nmaxsize=1\n") << "POSITION"
                                       << "MaxSize" << 1;
    // With the key twice in one section, the first value (1) is returned.
    QTest::newRow("duplicate key: first wins") << QByteArray("[A]\nK=1\nK=2\n") << "A"
                                               << "K" << 1;
    // K exists only in the second [A] block, yet the default comes back. So only the first
    // occurrence of a section is searched.
    QTest::newRow("duplicate section: first wins") << QByteArray("[A]\nX=0\n[B]\n[A]\nK=2\n") << "A"
                                                   << "K" << def;
    // [a] counts as the same section as [A] because case is ignored. The first block's K=5
    // therefore wins over 6.
    QTest::newRow("duplicate section first holds key") << QByteArray("[A]\nK=5\n[a]\nK=6\n") << "A"
                                                       << "K" << 5;
    // CRLF, a lone CR (row 234) and a missing final newline (row 236) all end lines.
    QTest::newRow("CRLF") << QByteArray("[A]\r\nK=3\r\n") << "A"
                          << "K" << 3;
    QTest::newRow("CR only") << QByteArray("[A]\rK=4\r") << "A"
                             << "K" << 4;
    QTest::newRow("no final newline") << QByteArray("[A]\nK=8") << "A"
                                      << "K" << 8;
    // A leading UTF-8 byte order mark is skipped, so the first line is still read as the section
    // [A].
    QTest::newRow("UTF-8 BOM") << QByteArray("\xEF\xBB\xBF[A]\nK=6\n") << "A"
                               << "K" << 6;
    // A line starting with ';' is a comment, not a key named ";K".
    QTest::newRow("comment is no key") << QByteArray("[A]\n;K=1\n") << "A"
                                       << "K" << def;
    // A key above the first section header belongs to no section, so [A] does not see it.
    QTest::newRow("key before any section") << QByteArray("K=1\n[A]\n") << "A"
                                            << "K" << def;
    // Surrounding double quotes are stripped before the number is parsed.
    QTest::newRow("quoted") << QByteArray("[A]\nK=\"12\"\n") << "A"
                            << "K" << 12;
    QTest::newRow("binary rubbish") << QByteArray("[A]\nK=\x01\x02\xff\n") << "A"
                                    << "K" << def;
    // Numbers at and beyond the edges of a 32-bit integer: the right value or
    // the default, never a wrapped one.
    QTest::newRow("hex int min negated") << QByteArray("[A]\nK=-0x80000000\n") << "A"
                                         << "K" << int(-2147483648LL);
    QTest::newRow("hex beyond int min") << QByteArray("[A]\nK=-0xFFFFFFFF\n") << "A"
                                        << "K" << def;
    QTest::newRow("hex int max") << QByteArray("[A]\nK=0x7fffffff\n") << "A"
                                 << "K" << 2147483647;
    QTest::newRow("hex beyond 32 bits") << QByteArray("[A]\nK=0x100000000\n") << "A"
                                        << "K" << def;
    QTest::newRow("twenty digits") << QByteArray("[A]\nK=99999999999999999999\n") << "A"
                                   << "K" << def;
    QTest::newRow("int max") << QByteArray("[A]\nK=2147483647\n") << "A"
                             << "K" << 2147483647;
    QTest::newRow("int max plus one") << QByteArray("[A]\nK=2147483648\n") << "A"
                                      << "K" << def;
    QTest::newRow("below int min") << QByteArray("[A]\nK=-2147483649\n") << "A"
                                   << "K" << def;
    // Blanks inside the value are trimmed before parsing, like blanks around it.
    QTest::newRow("blanks inside the value") << QByteArray("[A]\nK= 12 \n") << "A"
                                             << "K" << 12;
    // Exponent notation, two signs and a blank between the sign and the digits (rows 270, 272) are
    // all rejected as whole-value mismatches.
    QTest::newRow("exponent") << QByteArray("[A]\nK=1e5\n") << "A"
                              << "K" << def;
    QTest::newRow("two signs") << QByteArray("[A]\nK=--5\n") << "A"
                               << "K" << def;
    QTest::newRow("blank after the sign") << QByteArray("[A]\nK=- 5\n") << "A"
                                          << "K" << def;
    QTest::newRow("dollar alone") << QByteArray("[A]\nK=$\n") << "A"
                                  << "K" << def;
    // Digits outside ASCII, as the row name calls them, are not read as numbers.
    QTest::newRow("non-ASCII digits") << QByteArray("[A]\nK=\xef\xbc\x95\n") << "A"
                                      << "K" << def;
}

void TestIniFile::readInteger()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(int, expected);
    IniFile ini;
    ini.parse(file);
    // The same -777 passed as the default matches def in the table.
    QCOMPARE(ini.readInteger(section, key, -777), expected);
}

void TestIniFile::readString_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("expected");
    // Only the ends of a string value are trimmed. The inner blank in "a b" stays.
    QTest::newRow("trimmed") << QByteArray("[I]\nDPath =  /home/a b  \n") << "/home/a b";
    // Only the first '=' splits key from value, so the rest keeps its own '='.
    QTest::newRow("equals in value") << QByteArray("[I]\nDPath=a=b\n") << "a=b";
    // An empty value reads as an empty string, while a missing key (row 298) gives the default.
    // The two cases stay distinct.
    QTest::newRow("empty") << QByteArray("[I]\nDPath=\n") << "";
    QTest::newRow("missing") << QByteArray("[I]\n") << "default";
    // The bytes are decoded as UTF-8 into the returned QString.
    QTest::newRow("utf8") << QByteArray("[I]\nDPath=/home/\xc3\xa9t\xc3\xa9\n")
                          << QString::fromUtf8("/home/\xc3\xa9t\xc3\xa9");
}

void TestIniFile::readString()
{
    QFETCH(QByteArray, file);
    QFETCH(QString, expected);
    IniFile ini;
    ini.parse(file);
    // The lower-case "i" and "dpath" find [I] and DPath, because lookups ignore case.
    QCOMPARE(ini.readString("i", "dpath", "default"), expected);
}

void TestIniFile::missingFileGivesDefaults()
{
    QTemporaryDir dir;
    // The file does not exist, yet load() reports success with no sections. A missing file is an
    // empty settings file, not an error.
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
    // An existing key is changed in place, with its own spelling kept ("maxsize=1"). The comment,
    // the unknown section and key, and the blank line stay. A section that does not exist yet is
    // appended at the end.
    QTest::newRow("unknown sections and keys stay")
        << QByteArray("; made by hand\n[OTHER]\nX=1\n\n[POSITION]\nFoo=bar\nmaxsize=0\n")
        << QByteArray(
               "; made by hand\n[OTHER]\nX=1\n\n[POSITION]\nFoo=bar\nmaxsize=1\n[SLIDE]\nType=3\n");
    // A file that uses CRLF gets CRLF on the changed line and on every appended line too.
    QTest::newRow("CRLF file stays CRLF")
        << QByteArray("[POSITION]\r\nMaxSize=0\r\n")
        << QByteArray("[POSITION]\r\nMaxSize=1\r\n[SLIDE]\r\nType=3\r\n");
    // A new key goes after the section's last key, before the blank line that ends the section.
    // The new [SLIDE] follows [OTHER] with no blank line added.
    QTest::newRow("new key before trailing blank line")
        << QByteArray("[POSITION]\nLeft=1\n\n[OTHER]\n")
        << QByteArray("[POSITION]\nLeft=1\nMaxSize=1\n\n[OTHER]\n[SLIDE]\nType=3\n");
    // Only the first of two duplicate keys is rewritten, matching the read rule that the first one
    // wins.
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
    // writeBool stores true as 1.
    ini.writeBool("POSITION", "MaxSize", true);
    ini.writeInteger("SLIDE", "Type", 3);
    QCOMPARE(ini.serialize(), after);
}

void TestIniFile::newKeysKeepWriteOrder()
{
    // Sections appear in the order of their first write (B before A), and keys do the same within
    // a section. Writing A/Y again as a string replaces 2 with "x" in place.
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
    // A second IniFile loads the saved file, so the check reads what reached the disk, not the
    // first object's memory.
    IniFile back(name);
    QVERIFY(back.load());
    QCOMPARE(back.readInteger("A", "K", 0), 1);

    // A file that cannot be replaced (here a folder of that name, which
    // stops root too): the save fails with the reason and changes nothing.
    const QString blocked = dir.filePath("blocked.ini");
    // The folder gets a child so that it is not empty. The isDir check after the failed save
    // proves the folder was left untouched.
    QVERIFY(QDir().mkpath(blocked + "/keep"));
    IniFile onFolder(blocked);
    onFolder.writeInteger("A", "K", 2);
    QString error;
    // save() takes an optional QString pointer that receives the reason for a failure.
    QVERIFY(!onFolder.save(&error));
    QVERIFY(!error.isEmpty());
    QVERIFY(QFileInfo(blocked + "/keep").isDir());

    // save() fails when the parent folders are missing; it does not create them.
    IniFile missingFolder(dir.filePath("no/such/folder/Rec.ini"));
    missingFolder.writeInteger("A", "K", 2);
    QVERIFY(!missingFolder.save(&error));
}

void TestIniFile::fullDiskKeepsOldFile()
{
    QTemporaryDir dir;
    const QString name = dir.filePath("Rec.ini");
    IniFile ini(name);
    ini.writeInteger("A", "K", 1);
    QVERIFY(ini.save());
    // The saved bytes are kept so they can be compared after the failed rewrite.
    QFile f(name);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray before = f.readAll();
    f.close();

    // A rewrite of a few kilobytes onto a disk that takes only 512 bytes: the
    // failure is reported and the old file stays whole.
    for (int i = 0; i < 200; ++i)
        ini.writeString("B", QString("Key%1").arg(i), "some value to fill the file");
    QString error;
    {
        // The limit lives only inside the braces, so the file can be read back normally
        // afterwards.
        FileSizeLimit full(512);
        QVERIFY(!ini.save(&error));
    }
    QVERIFY(!error.isEmpty());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), before);
    f.close();
    // Hidden files are included in the listing. This proves the failed save left no temporary file
    // next to Rec.ini.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"Rec.ini"});
}

void TestIniFile::valuesCannotBreakTheirLine_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("storedAsIs");
    // Rows marked true must appear verbatim in the file. The others may be encoded in any way, as
    // long as they read back exactly.
    QTest::newRow("ordinary path") << "/home/user/My Pictures" << true;
    QTest::newRow("drive root") << "C:\\" << true;
    QTest::newRow("backslashes and quotes inside") << "/a\\b/\"c\"/'d'" << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("line feed with a section") << "/tmp/x\n[THUMBNAIL]\nThumbW=999" << false;
    QTest::newRow("carriage return") << "/tmp/x\r[THUMBNAIL]\rThumbW=999" << false;
    QTest::newRow("CR LF and a backslash") << "/tmp/a\\n\r\nK=1" << false;
    QTest::newRow("other control characters") << QString("/tmp/\t\x01\x1b") << false;
    // A reader that trims blanks and strips quotes (see rows 295 and 244) would change these
    // values, so they cannot be stored as is.
    QTest::newRow("blanks at the ends") << " /tmp/x " << false;
    QTest::newRow("in double quotes") << "\"/tmp/x\"" << false;
    QTest::newRow("in single quotes") << "'/tmp/x'" << false;
    QTest::newRow("escape-like text in quotes") << "\"\\n\\x41\\\"" << false;
}

void TestIniFile::valuesCannotBreakTheirLine()
{
    QFETCH(QString, value);
    QFETCH(bool, storedAsIs);
    IniFile ini;
    ini.writeString("INTERFACE", "DPath", value);
    ini.writeInteger("INTERFACE", "CSIDL", 50);
    const QByteArray file = ini.serialize();
    if (storedAsIs)
        QCOMPARE(file, "[INTERFACE]\nDPath=" + value.toUtf8() + "\nCSIDL=50\n");
    // Three newlines mean one for the header and one each for DPath and CSIDL. No value may add a
    // line, and row 427 shows no CR may appear either.
    QCOMPARE(file.count('\n'), 3);
    QVERIFY(!file.contains('\r'));

    IniFile back;
    back.parse(file);
    QCOMPARE(back.readString("INTERFACE", "DPath", "?"), value);
    // Reading back finds a single section with exactly its two keys. The [THUMBNAIL] text inside a
    // value never became a real section or key.
    QCOMPARE(back.sections(), QStringList{"INTERFACE"});
    QCOMPARE(back.keys("INTERFACE"), (QStringList{"DPath", "CSIDL"}));
    QCOMPARE(back.readInteger("THUMBNAIL", "ThumbW", -1), -1);
}

void TestIniFile::oversizedFileIsReadInBounds_data()
{
    QTest::addColumn<QByteArray>("filler");
    QTest::addColumn<int>("repeat");
    // One value line of 21 MiB made of 1 MiB chunks.
    QTest::newRow("one line of 21 MB") << QByteArray(1 << 20, 'x') << 21;
    QTest::newRow("21 MB of short lines") << QByteArray("Key=value\n").repeated(1 << 14) << 21 * 8;
    // Each 4-byte "[S]\n" is a section header: 262144 of them make 1 MiB, repeated 21 times.
    QTest::newRow("21 MB of sections") << QByteArray("[S]\n").repeated(1 << 18) << 21;
}

void TestIniFile::oversizedFileIsReadInBounds()
{
    QFETCH(QByteArray, filler);
    QFETCH(int, repeat);
    QTemporaryDir dir;
    const QString name = dir.filePath("Rec.ini");
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // A valid [A] with K=5 comes first, then the filler starts as the value of Long=, and [B]
    // follows the filler.
    f.write("[A]\nK=5\nLong=");
    for (int i = 0; i < repeat; ++i)
        f.write(filler);
    f.write("\n[B]\nK=6\n");
    f.close();
    // Shift binds tighter than '>', so the file must exceed 20 MiB.
    QVERIFY(f.size() > 20 << 20);

    QElapsedTimer timer;
    timer.start();
    IniFile ini(name);
    QVERIFY(ini.load());
    const qint64 readMs = timer.elapsed();
    // A/K, which comes before the filler, must still be readable. A missing section still gives
    // its default.
    QCOMPARE(ini.readInteger("A", "K", 0), 5);
    QCOMPARE(ini.readInteger("C", "K", 7), 7);
    // Writing and reading a new section must work after a bounded load.
    ini.writeInteger("C", "K", 8);
    QCOMPARE(ini.readInteger("C", "K", 0), 8);
    // The 100 extra bytes allow for the new [C] and K=8 lines on top of the byte cap.
    QVERIFY(ini.serialize().size() <= IniMaxFileBytes + 100);
    QVERIFY(ini.sections().size() <= IniMaxLines);
    // The three-second bound covers loading, reading, writing and serializing. The failure message
    // reports only the load time.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString("%1 ms").arg(readMs)));
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
