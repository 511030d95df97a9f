/*
 * Checks how viewer settings pass between an IniFile and the ViewerSettings and WindowLayout
 * structures, and how the folder history file is kept. loadRecIni fills both structures from the
 * ini, takes position fields from the layout passed as current when the file lacks them or says
 * the window was maximised, and brings stored numbers into range. saveRecIni writes a fixed set of
 * sections and keys in a fixed order. PathHistory keeps a most-recent-first list of folders, read
 * from and written to a file of one line per entry, and must leave the old file untouched when a
 * save fails, as it does while a FileSizeLimit of 256 is held.
 */
#include "filesizelimit.h"
#include "inifile.h"
#include "pathhistory.h"
#include "viewersettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestViewerSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void defaultsWithoutFile();
    void valuesAreBroughtIntoSafeRange_data();
    void valuesAreBroughtIntoSafeRange();
    void positionIgnoredWhenMaximised();
    void writesEveryKeyInOrder();
    void roundTrip();
    void colours();
    void historyAdd_data();
    void historyAdd();
    void historyFile();
    void historyPathsCannotBreakTheirLine();
    void historyIsTrimmedWhenLoaded_data();
    void historyIsTrimmedWhenLoaded();
    void historyFullDiskKeepsOldFile();
};

// With nothing in the ini, the window position and pane width come from the current layout passed
// in (Left 11, Width 700, PWidth1 290), and every other field takes the loader's default.
void TestViewerSettings::defaultsWithoutFile()
{
    IniFile ini;
    WindowLayout current;
    current.Left = 11;
    current.Width = 700;
    current.PWidth1 = 290;
    ViewerSettings s;
    WindowLayout l;
    loadRecIni(ini, current, s, l);
    QCOMPARE(l.MaxSize, false);
    QCOMPARE(l.Left, 11);
    QCOMPARE(l.Width, 700);
    QCOMPARE(l.PWidth1, 290);
    QCOMPARE(l.LeftSide, true);
    QCOMPARE(l.BView, BrowserMode::Thumbnail);
    QCOMPARE(l.Zoom, 100);
    QCOMPARE(l.BColor, 16777215);
    QCOMPARE(l.DPath, defaultStartFolder());
    QCOMPARE(l.CSIDL, 50);
    QCOMPARE(l.ToolBarVisible, true);
    QCOMPARE(s.Type, 1);
    QCOMPARE(s.Delay, 2500);
    QCOMPARE(s.Duration, 600);
    QCOMPARE(s.Count, 50);
    QCOMPARE(s.ThumbW, 80);
    QCOMPARE(s.ThumbBorderColor, 10070188);
    QCOMPARE(s.ThumbBorderType, 1);
    QCOMPARE(s.ThumbSpaceW, 12);
    QCOMPARE(s.ShowFolders, true);
    QCOMPARE(s.LoadAllFile, false);
}

// Each row writes one key into an empty ini and gives the value the loader must produce.
// Out-of-range numbers are clamped (ThumbW 0 gives 50, 9000 gives 150), while values outside an
// allowed set fall back to the default (Zoom 250 gives 100, BView 2 gives 0).
void TestViewerSettings::valuesAreBroughtIntoSafeRange_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("expected");
    QTest::newRow("ThumbW zero") << "THUMBNAIL"
                                 << "ThumbW"
                                 << "0" << 50;
    QTest::newRow("ThumbW negative") << "THUMBNAIL"
                                     << "ThumbW"
                                     << "-80" << 50;
    QTest::newRow("ThumbW huge") << "THUMBNAIL"
                                 << "ThumbW"
                                 << "9000" << 150;
    QTest::newRow("ThumbW in range") << "THUMBNAIL"
                                     << "ThumbW"
                                     << "120" << 120;
    // Text that does not parse as a number is treated like a missing key: the default 80 is kept
    // rather than the lower bound 50.
    QTest::newRow("ThumbW rubbish") << "THUMBNAIL"
                                    << "ThumbW"
                                    << "wide" << 80;
    QTest::newRow("gap negative") << "THUMBNAIL"
                                  << "ThumbSpaceW"
                                  << "-3" << 0;
    QTest::newRow("vertical gap negative") << "THUMBNAIL"
                                           << "ThumbSpaceH"
                                           << "-1" << 0;
    QTest::newRow("Count zero") << "HISTORY"
                                << "Count"
                                << "0" << 1;
    QTest::newRow("Count negative") << "HISTORY"
                                    << "Count"
                                    << "-5" << 1;
    QTest::newRow("Delay zero") << "SLIDE"
                                << "Delay"
                                << "0" << 1;
    QTest::newRow("Delay short is kept") << "SLIDE"
                                         << "Delay"
                                         << "500" << 500;
    QTest::newRow("Duration negative") << "SLIDE"
                                       << "Duration"
                                       << "-10" << 1;
    // Type is not range-checked, unlike Delay and Duration, which are only raised to at least 1.
    QTest::newRow("Type outside 0..7 is kept") << "SLIDE"
                                               << "Type"
                                               << "9" << 9;
    QTest::newRow("Zoom not a menu value") << "INTERFACE"
                                           << "Zoom"
                                           << "250" << 100;
    QTest::newRow("Zoom 1000") << "INTERFACE"
                               << "Zoom"
                               << "1000" << 1000;
    QTest::newRow("BView unknown") << "INTERFACE"
                                   << "BView"
                                   << "2" << 0;
    QTest::newRow("BView report") << "INTERFACE"
                                  << "BView"
                                  << "4" << 4;
    QTest::newRow("border type kept") << "THUMBNAIL"
                                      << "ThumbBorderType"
                                      << "7" << 7;
    // Gaps beyond what the grid can lay out.
    QTest::newRow("gap of a million") << "THUMBNAIL"
                                      << "ThumbSpaceW"
                                      << "1000000" << 100;
    QTest::newRow("vertical gap of 101") << "THUMBNAIL"
                                         << "ThumbSpaceH"
                                         << "101" << 100;
    QTest::newRow("gap at the limit") << "THUMBNAIL"
                                      << "ThumbSpaceW"
                                      << "100" << 100;
    QTest::newRow("gap int min") << "THUMBNAIL"
                                 << "ThumbSpaceH"
                                 << "-0x80000000" << 0;
    // Count is capped by MaxHistoryCount, the same bound the history loader uses when given no
    // count.
    QTest::newRow("Count beyond the history's bound") << "HISTORY"
                                                      << "Count"
                                                      << "2147483647" << MaxHistoryCount;
    // Pane sizes are clamped to 0..16384, even at the ends of the int range.
    QTest::newRow("pane width int min") << "INTERFACE"
                                        << "PWidth1"
                                        << "-2147483648" << 0;
    QTest::newRow("pane height huge") << "INTERFACE"
                                      << "PHeight2"
                                      << "2000000000" << 16384;
}

// Only the row's key is stored, so all other fields keep their defaults and cannot disturb the
// check.
void TestViewerSettings::valuesAreBroughtIntoSafeRange()
{
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(int, expected);
    IniFile ini;
    ini.writeString(section, key, stored);
    ViewerSettings s;
    WindowLayout l;
    loadRecIni(ini, WindowLayout(), s, l);
    // Maps each key name to the field it loads into, so a single lookup checks whichever key the
    // row wrote.
    const QHash<QString, int> read{{"ThumbW", s.ThumbW},
                                   {"ThumbSpaceW", s.ThumbSpaceW},
                                   {"ThumbSpaceH", s.ThumbSpaceH},
                                   {"Count", s.Count},
                                   {"Delay", s.Delay},
                                   {"Duration", s.Duration},
                                   {"Type", s.Type},
                                   {"Zoom", l.Zoom},
                                   {"BView", int(l.BView)},
                                   {"ThumbBorderType", s.ThumbBorderType},
                                   {"PWidth1", l.PWidth1},
                                   {"PHeight2", l.PHeight2}};
    QCOMPARE(read.value(key), expected);
}

// With MaxSize=1, MaxSize itself is read, but the stored Left and Width are ignored in favour of
// the current layout's values.
void TestViewerSettings::positionIgnoredWhenMaximised()
{
    IniFile ini;
    ini.parse("[POSITION]\nMaxSize=1\nLeft=5\nWidth=999\n");
    WindowLayout current;
    ViewerSettings s;
    WindowLayout l;
    loadRecIni(ini, current, s, l);
    QVERIFY(l.MaxSize);
    QCOMPARE(l.Left, current.Left);
    QCOMPARE(l.Width, current.Width);
}

// Saving default settings must write exactly these sections and keys, each in this order.
void TestViewerSettings::writesEveryKeyInOrder()
{
    IniFile ini;
    saveRecIni(ini, ViewerSettings(), WindowLayout());
    const QList<std::pair<QString, QStringList>> expected{
        {"POSITION", {"MaxSize", "Left", "Top", "Width", "Height"}},
        {"INTERFACE",
         {"LeftSide", "BView", "PWidth1", "PHeight2", "Zoom", "BColor", "DPath", "CSIDL",
          "ToolBarVisible"}},
        {"SLIDE", {"Type", "Delay", "Duration", "ShowInfo", "Music"}},
        {"HISTORY", {"Count"}},
        {"THUMBNAIL",
         {"ThumbW", "ThumbBorderColor", "ThumbBackColor", "ThumbSpaceW", "ThumbSpaceH",
          "ThumbBorderType"}},
        {"BROSWER", {"LoadAllFile", "ShowHidden", "ShowFolders"}}};
    QStringList sections;
    for (const auto &[section, keys] : expected) {
        sections << section;
        // Keys are compared as whole lists, so a missing, extra or reordered key fails.
        QCOMPARE(ini.keys(section), keys);
    }
    QCOMPARE(ini.sections(), sections);
    // Booleans are written as "0" and "1": MaxSize defaults to false and ShowInfo to true.
    QCOMPARE(ini.readString("POSITION", "MaxSize", "?"), QString("0"));
    QCOMPARE(ini.readString("SLIDE", "ShowInfo", "?"), QString("1"));
}

// The saved ini is serialised to text and parsed into a fresh IniFile, so the check goes through
// the file's text form. Every value lies inside what the loader keeps, so each comes back
// unchanged.
void TestViewerSettings::roundTrip()
{
    ViewerSettings s;
    s.Delay = 4000;
    s.Type = 6;
    s.Count = 7;
    s.ThumbW = 120;
    s.ThumbBorderType = 3;
    s.LoadAllFile = true;
    s.ShowHidden = true;
    s.Music = false;
    WindowLayout l;
    l.Width = 900;
    l.Height = 650;
    l.LeftSide = false;
    l.BView = BrowserMode::List;
    l.PWidth1 = 333;
    l.PHeight2 = 222;
    l.Zoom = 400;
    l.BColor = 0x00123456;
    l.DPath = "/tmp";
    l.CSIDL = 39;
    l.ToolBarVisible = false;
    IniFile ini;
    saveRecIni(ini, s, l);
    IniFile back;
    back.parse(ini.serialize());
    ViewerSettings s2;
    WindowLayout l2;
    loadRecIni(back, WindowLayout(), s2, l2);
    QCOMPARE(s2.Delay, 4000);
    QCOMPARE(s2.Type, 6);
    QCOMPARE(s2.Count, 7);
    QCOMPARE(s2.ThumbW, 120);
    QCOMPARE(s2.ThumbBorderType, 3);
    QVERIFY(s2.LoadAllFile && s2.ShowHidden && !s2.Music);
    QCOMPARE(l2.Width, 900);
    QCOMPARE(l2.Height, 650);
    QCOMPARE(l2.LeftSide, false);
    QCOMPARE(l2.BView, BrowserMode::List);
    QCOMPARE(l2.PWidth1, 333);
    QCOMPARE(l2.PHeight2, 222);
    QCOMPARE(l2.Zoom, 400);
    QCOMPARE(l2.BColor, 0x00123456);
    QCOMPARE(l2.DPath, QString("/tmp"));
    QCOMPARE(l2.CSIDL, 39);
    QCOMPARE(l2.ToolBarVisible, false);
}

void TestViewerSettings::colours()
{
    // 10070188 is red 172, green 168, blue 153.
    QCOMPARE(colorRefToRgb(10070188), 0xFFACA899u);
    // A ColorRef holds red in its low byte: 10070188 is 0x99A8AC, which becomes 0xFFACA899 with an
    // opaque alpha and red just under it, and back again.
    QCOMPARE(rgbToColorRef(0xFFACA899u), 10070188);
    QCOMPARE(rgbToColorRef(colorRefToRgb(0x00123456)), 0x00123456);
}

// A visited path goes to the front and any exact earlier copy is removed, with letter case
// significant, so "/A" stays. When the list already holds count entries, only the last one is
// dropped: a four-entry list with count 2 still has four entries afterwards.
void TestViewerSettings::historyAdd_data()
{
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QString>("visit");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("new folder on top")
        << QStringList{"/a", "/b"} << "/c" << 50 << QStringList{"/c", "/a", "/b"};
    QTest::newRow("known folder moves up")
        << QStringList{"/a", "/b", "/c"} << "/c" << 50 << QStringList{"/c", "/a", "/b"};
    QTest::newRow("top folder again")
        << QStringList{"/a", "/b"} << "/a" << 50 << QStringList{"/a", "/b"};
    QTest::newRow("letter case differs")
        << QStringList{"/A"} << "/a" << 50 << QStringList{"/a", "/A"};
    QTest::newRow("full list drops last")
        << QStringList{"/a", "/b"} << "/c" << 2 << QStringList{"/c", "/a"};
    // A longer list from disk keeps its length: one entry goes per change.
    QTest::newRow("overlong list keeps length")
        << QStringList{"/a", "/b", "/c", "/d"} << "/e" << 2 << QStringList{"/e", "/a", "/b", "/c"};
}

void TestViewerSettings::historyAdd()
{
    QFETCH(QStringList, before);
    QFETCH(QString, visit);
    QFETCH(int, count);
    QFETCH(QStringList, after);
    PathHistory h;
    h.setItems(before);
    h.addToHistory(visit, count);
    QCOMPARE(h.items(), after);
}

// A missing file loads as an empty history and still counts as success. An empty history still
// writes a file.
void TestViewerSettings::historyFile()
{
    QTemporaryDir dir;
    const QString name = dir.filePath("His.hi");
    PathHistory h;
    QVERIFY(h.load(name)); // missing file: empty history
    QCOMPARE(h.size(), 0);
    QVERIFY(h.save(name)); // an empty history still leaves a file
    QVERIFY(QFile::exists(name));

    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // CRLF, a lone LF and a lone CR each end a line, so "\r\r" yields an empty entry between
    // /three and the last path. Bytes are read as UTF-8.
    f.write("/one\r\n/two\n/three\r\r/f\xc3\xbcnf\r\n");
    f.close();
    QVERIFY(h.load(name));
    QCOMPARE(h.items(),
             (QStringList{"/one", "/two", "/three", "", QString::fromUtf8("/f\xc3\xbcnf")}));

    // trimHistory keeps the first two entries, which are the most recent.
    h.trimHistory(2);
    QCOMPARE(h.items(), (QStringList{"/one", "/two"}));
    QVERIFY(h.save(name));
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Saving ends every line with CRLF, whatever line ends the file was loaded with.
    QCOMPARE(f.readAll(), QByteArray("/one\r\n/two\r\n"));
    f.close();
    h.clearHistory();
    QCOMPARE(h.size(), 0);
}

// Paths that hold LF, CR, quotes or backslashes, and the empty path, must all come back unchanged.
void TestViewerSettings::historyPathsCannotBreakTheirLine()
{
    QTemporaryDir dir;
    const QString name = dir.filePath("His.hi");
    const QStringList paths{"/tmp/x\n[THUMBNAIL]\nThumbW=999",
                            "/home/user/My Pictures",
                            "/tmp/cr\rpath",
                            "\"/quoted\"",
                            "/back\\slash",
                            ""};
    PathHistory h;
    h.setItems(paths);
    QVERIFY(h.save(name));
    QFile f(name);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray file = f.readAll();
    f.close();
    // One line per entry, and ordinary paths exactly as they are.
    QCOMPARE(file.count('\n'), paths.size());
    QCOMPARE(file.count('\r'), paths.size());
    QVERIFY(file.contains("\r\n/home/user/My Pictures\r\n"));
    QVERIFY(file.contains("\r\n/back\\slash\r\n"));

    PathHistory back;
    QVERIFY(back.load(name));
    QCOMPARE(back.items(), paths);
}

// Each row writes a number of copies of a line and then "/last". Three short lines plus /last give
// 4 entries. Lines of 100 KiB are left out, so only /last remains. One 21 MiB line yields nothing
// at all, not even /last, because reading stops before it.
void TestViewerSettings::historyIsTrimmedWhenLoaded_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("expectedSize");
    QTest::addColumn<QString>("expectedFirst");
    QTest::newRow("a million lines, Count 50")
        << QByteArray("/a/folder") << 1000000 << 50 << 50 << "/a/folder";
    QTest::newRow("a million lines, no Count")
        << QByteArray("/a/folder") << 1000000 << -1 << MaxHistoryCount << "/a/folder";
    QTest::newRow("few lines stay") << QByteArray("/a/folder") << 3 << 50 << 4 << "/a/folder";
    // Lines too long to be a path are left out; a file far larger than any
    // history is read only so far.
    QTest::newRow("overlong lines") << QByteArray(100 << 10, 'x') << 3 << 50 << 1 << "/last";
    QTest::newRow("one line of 21 MB") << QByteArray(21 << 20, 'x') << 1 << 50 << 0 << "";
}

void TestViewerSettings::historyIsTrimmedWhenLoaded()
{
    QFETCH(QByteArray, line);
    QFETCH(int, lines);
    QFETCH(int, count);
    QFETCH(int, expectedSize);
    QFETCH(QString, expectedFirst);
    QTemporaryDir dir;
    const QString name = dir.filePath("His.hi");
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Lines are written in blocks of up to 4096 to avoid one huge buffer. The count rounds up to
    // whole blocks: 1,000,000 becomes 245 blocks, or 1,003,520 lines. The expected sizes do not
    // depend on the exact count.
    const int perBlock = std::min(lines, 4096);
    const QByteArray block = (line + "\r\n").repeated(perBlock);
    for (int written = 0; written < lines; written += perBlock)
        f.write(block);
    f.write("/last\r\n");
    f.close();

    QElapsedTimer timer;
    timer.start();
    PathHistory h;
    // A negative count selects the load overload without a count, which limits the history to
    // MaxHistoryCount.
    QVERIFY(count < 0 ? h.load(name) : h.load(name, nullptr, count));
    // Even the million-line file must load within 3 seconds.
    QVERIFY2(timer.elapsed() < 3000, qPrintable(QString("%1 ms").arg(timer.elapsed())));
    QCOMPARE(h.size(), expectedSize);
    if (expectedSize > 0)
        QCOMPARE(h.items().first(), expectedFirst);
}

// A save that runs out of room must report an error, keep the earlier file's contents and leave no
// other file in the folder. Listing with QDir::Hidden also catches a leftover hidden file.
void TestViewerSettings::historyFullDiskKeepsOldFile()
{
    QTemporaryDir dir;
    const QString name = dir.filePath("His.hi");
    PathHistory h;
    h.setItems({"/one", "/two"});
    QVERIFY(h.save(name));
    QStringList many;
    for (int i = 0; i < 200; ++i)
        many << QString("/home/user/pictures/folder %1").arg(i);
    h.setItems(many);
    QString error;
    {
        // The limit is held only inside this block, so the reads below are not restricted by it.
        FileSizeLimit full(256);
        QVERIFY(!h.save(name, &error));
    }
    QVERIFY(!error.isEmpty());
    QFile f(name);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("/one\r\n/two\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"His.hi"});
}

// No widgets are needed, so the tests run under QTEST_GUILESS_MAIN's non-GUI application.
QTEST_GUILESS_MAIN(TestViewerSettings)
#include "tst_viewersettings.moc"
