// EditorRec.ini: defaults, the maximised case, odd values, the order of
// keys, and placing a window on a screen.
#include "editorsettings.h"
#include "inifile.h"

#include <QTest>

class TestEditorSettings : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void missingFileGivesDefaults();
    void storedValuesAreRead();
    void maximisedSkipsBounds();
    void oddValuesAreBroughtIntoRange_data();
    void oddValuesAreBroughtIntoRange();
    void saveWritesEveryKeyInOrder();
    void placeOnScreen_data();
    void placeOnScreen();
};

void TestEditorSettings::missingFileGivesDefaults()
{
    // An IniFile that was never parsed or loaded has no sections, so every read falls back to
    // current: Left 11 and Width 640 are the values the test set, while Top 163 and Height 500 are
    // those that a default EditorSettings carries.
    IniFile ini;
    EditorSettings current;
    current.Left = 11;
    current.Width = 640;
    const EditorSettings s = loadEditorSettings(ini, current);
    QVERIFY(s.ToolBar && s.ToolBox && s.StatusBar);
    QVERIFY(!s.MaxWindow);
    QCOMPARE(s.Left, 11);
    QCOMPARE(s.Top, 163);
    QCOMPARE(s.Width, 640);
    QCOMPARE(s.Height, 500);
}

void TestEditorSettings::storedValuesAreRead()
{
    IniFile ini;
    // The section "[interface]" and the key "toolbar" are lower case, and "ToolBox = 0" has spaces
    // around '='. Both are still read, so names match whatever their case and values are trimmed.
    ini.parse("[interface]\ntoolbar=0\nToolBox = "
              "0\nStatusBar=7\n[POSITION]\nLeft=40\nTop=50\nWidth=800\nHeight=650\n");
    const EditorSettings s = loadEditorSettings(ini, {});
    QVERIFY(!s.ToolBar);
    QVERIFY(!s.ToolBox);
    QVERIFY(s.StatusBar); // any non-zero number is true
    QCOMPARE(QRect(s.Left, s.Top, s.Width, s.Height), QRect(40, 50, 800, 650));
}

void TestEditorSettings::maximisedSkipsBounds()
{
    IniFile ini;
    // With MaxWindow=1 the stored bounds 40, 50, 800 and 650 are not read. The result keeps the
    // bounds of current (1, 2, 701, 502), which are the ones the window had before it was
    // maximised.
    ini.parse("[POSITION]\nMaxWindow=1\nLeft=40\nTop=50\nWidth=800\nHeight=650\n");
    EditorSettings current;
    current.Left = 1;
    current.Top = 2;
    current.Width = 701;
    current.Height = 502;
    const EditorSettings s = loadEditorSettings(ini, current);
    QVERIFY(s.MaxWindow);
    QCOMPARE(QRect(s.Left, s.Top, s.Width, s.Height), QRect(1, 2, 701, 502));
}

void TestEditorSettings::oddValuesAreBroughtIntoRange_data()
{
    QTest::addColumn<QByteArray>("position");
    QTest::addColumn<QRect>("expected");
    // A width or height below 300 becomes 300. In the "zero size" row all four values are 0, so
    // Left and Top stay 0 and the size becomes 300 by 300.
    QTest::newRow("zero size") << QByteArray("Left=0\nTop=0\nWidth=0\nHeight=0")
                               << QRect(0, 0, 300, 300);
    QTest::newRow("negative size")
        << QByteArray("Left=5\nTop=5\nWidth=-700\nHeight=-1") << QRect(5, 5, 300, 300);
    // Each coordinate is clamped to plus or minus 16384: Left 99999999 becomes 16384 and Top
    // -99999999 becomes -16384. Width 2000000000 and Height 70000 both become 16384.
    QTest::newRow("huge") << QByteArray(
                                 "Left=99999999\nTop=-99999999\nWidth=2000000000\nHeight=70000")
                          << QRect(16384, -16384, 16384, 16384);
    // A value that is not a whole number leaves the current one, so "abc", the empty Top and
    // "12px" give the defaults 198, 163 and 700. "0x200" is read as the hexadecimal number 512.
    QTest::newRow("not numbers") << QByteArray("Left=abc\nTop=\nWidth=12px\nHeight=0x200")
                                 << QRect(198, 163, 700, 512);
}

void TestEditorSettings::oddValuesAreBroughtIntoRange()
{
    QFETCH(QByteArray, position);
    QFETCH(QRect, expected);
    IniFile ini;
    ini.parse("[POSITION]\n" + position + "\n");
    const EditorSettings s = loadEditorSettings(ini, EditorSettings{});
    QCOMPARE(QRect(s.Left, s.Top, s.Width, s.Height), expected);
}

void TestEditorSettings::saveWritesEveryKeyInOrder()
{
    IniFile ini;
    // A section the settings do not own is written first, to show that saving leaves it in place
    // (MarginLeft is still 12 afterwards).
    ini.parse("[PRINT]\nMarginLeft=12\n");
    EditorSettings s;
    s.ToolBox = false;
    s.MaxWindow = true;
    s.Left = -4;
    saveEditorSettings(ini, s);
    // Keys keep this fixed order in each section, whatever order they had before. A maximised
    // window still writes its bounds, and the negative Left -4 is written as it is.
    QCOMPARE(ini.keys(QStringLiteral("POSITION")),
             QStringList({"MaxWindow", "Left", "Top", "Width", "Height"}));
    QCOMPARE(ini.keys(QStringLiteral("INTERFACE")),
             QStringList({"ToolBar", "ToolBox", "StatusBar"}));
    QCOMPARE(ini.readString(QStringLiteral("POSITION"), QStringLiteral("MaxWindow"), {}),
             QStringLiteral("1"));
    QCOMPARE(ini.readString(QStringLiteral("INTERFACE"), QStringLiteral("ToolBox"), {}),
             QStringLiteral("0"));
    QCOMPARE(ini.readInteger(QStringLiteral("POSITION"), QStringLiteral("Left"), 0), -4);
    QCOMPARE(ini.readInteger(QStringLiteral("PRINT"), QStringLiteral("MarginLeft"), 0), 12);
    // Read back, the record is the same.
    const EditorSettings back = loadEditorSettings(ini, {});
    QCOMPARE(back.ToolBox, false);
    QCOMPARE(back.MaxWindow, true);
}

void TestEditorSettings::placeOnScreen_data()
{
    QTest::addColumn<QRect>("wanted");
    QTest::addColumn<QRect>("expected");
    // This screen is unused here; placeOnScreen() below passes its own copy of the same 1280 by
    // 1024 rectangle.
    const QRect screen(0, 0, 1280, 1024);
    QTest::newRow("inside stays") << QRect(198, 163, 700, 500) << QRect(198, 163, 700, 500);
    // The right edge at 1700 is past the screen's 1280, but the window still overlaps the screen,
    // so it is left where it is.
    QTest::newRow("partly right of the screen stays")
        << QRect(1000, 100, 700, 500) << QRect(1000, 100, 700, 500);
    // A window with no overlap is moved in until its right edge meets the screen's: 1280 - 700 =
    // 580, and its top stays 100.
    QTest::newRow("far right moves in") << QRect(5000, 100, 700, 500) << QRect(580, 100, 700, 500);
    QTest::newRow("above the top moves down")
        << QRect(100, -300, 700, 500) << QRect(100, 0, 700, 500);
    QTest::newRow("larger than the screen shrinks")
        << QRect(0, 0, 3000, 2000) << QRect(0, 0, 1280, 1024);
}

void TestEditorSettings::placeOnScreen()
{
    QFETCH(QRect, wanted);
    QFETCH(QRect, expected);
    // The global function is named with :: because this slot has the same name and would hide it.
    QCOMPARE(::placeOnScreen(wanted, QRect(0, 0, 1280, 1024)), expected);
}

// No window is made, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestEditorSettings)
#include "tst_editorsettings.moc"
