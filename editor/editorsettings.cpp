/*
 * Converts between the settings file and the EditorSettings and PrintLayoutSettings records, and
 * fits a wanted window rectangle onto a screen's area. Window values are read over a copy of the
 * caller's current record and then clamped, so a missing or damaged file still gives usable
 * bounds. Print lengths are written with a decimal point and read back leniently, so a saved value
 * loads unchanged. placeOnScreen uses only its two rectangles and touches no file.
 */
#include "editorsettings.h"

#include "inifile.h"

#include <algorithm>
#include <cmath>

namespace {

// EditorWindow::loadSettings tests for the section named "POSITION" by its literal text, so that
// name must stay equal to Position here.
const QString Interface = QStringLiteral("INTERFACE");
const QString Position = QStringLiteral("POSITION");
const QString Print = QStringLiteral("PRINT");

// A length as written by this program ("25.4") or by hand with a decimal
// comma ("25,4"); anything else, infinities and NaN too, gives def. Lengths
// out of the dialog's ranges are brought into them by the dialog.
double readLength(const IniFile &ini, const QString &key, double def)
{
    QString text = ini.readString(Print, key, QString()).trimmed();
    if (!text.contains(u'.'))
        text.replace(u',', u'.');
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::isfinite(v) ? v : def;
}

void writeLength(IniFile &ini, const QString &key, double value)
{
    // The 'g' format with 15 digits writes 25.4 as "25.4". That text always uses a point, so
    // readLength parses it without the comma replacement.
    ini.writeString(Print, key, QString::number(value, 'g', 15));
}

} // namespace

EditorSettings loadEditorSettings(const IniFile &ini, const EditorSettings &current)
{
    // When the window was stored maximised, the bounds below are not read, and the result keeps
    // those of current.
    EditorSettings s = current;
    s.ToolBar = ini.readBool(Interface, QStringLiteral("ToolBar"), true);
    s.ToolBox = ini.readBool(Interface, QStringLiteral("ToolBox"), true);
    s.StatusBar = ini.readBool(Interface, QStringLiteral("StatusBar"), true);
    s.MaxWindow = ini.readBool(Position, QStringLiteral("MaxWindow"), false);
    if (!s.MaxWindow) {
        s.Left = ini.readInteger(Position, QStringLiteral("Left"), current.Left);
        s.Top = ini.readInteger(Position, QStringLiteral("Top"), current.Top);
        s.Width = ini.readInteger(Position, QStringLiteral("Width"), current.Width);
        s.Height = ini.readInteger(Position, QStringLiteral("Height"), current.Height);
    }
    // A window narrower than its minimum or larger than any screen comes
    // from a damaged file; so does a position far beyond every screen.
    s.Width = std::clamp(s.Width, EditorMinWidth, EditorMaxExtent);
    s.Height = std::clamp(s.Height, EditorMinHeight, EditorMaxExtent);
    // For example, a stored Width of 50 becomes 300, and a Left of -99999 becomes -16384.
    s.Left = std::clamp(s.Left, -EditorMaxExtent, EditorMaxExtent);
    s.Top = std::clamp(s.Top, -EditorMaxExtent, EditorMaxExtent);
    return s;
}

void saveEditorSettings(IniFile &ini, const EditorSettings &s)
{
    ini.writeBool(Position, QStringLiteral("MaxWindow"), s.MaxWindow);
    ini.writeInteger(Position, QStringLiteral("Left"), s.Left);
    ini.writeInteger(Position, QStringLiteral("Top"), s.Top);
    ini.writeInteger(Position, QStringLiteral("Width"), s.Width);
    ini.writeInteger(Position, QStringLiteral("Height"), s.Height);
    ini.writeBool(Interface, QStringLiteral("ToolBar"), s.ToolBar);
    ini.writeBool(Interface, QStringLiteral("ToolBox"), s.ToolBox);
    ini.writeBool(Interface, QStringLiteral("StatusBar"), s.StatusBar);
}

QRect placeOnScreen(const QRect &wanted, const QRect &screen)
{
    // An empty screen area gives nothing to fit into, so the wanted bounds are returned unchanged.
    if (screen.isEmpty())
        return wanted;
    QRect r = wanted;
    // The window is shrunk first: 2000 x 1500 on a 1920 x 1040 area becomes 1920 x 1040. This also
    // keeps the clamp bounds below in order, since std::clamp needs its low bound not above its
    // high bound.
    r.setWidth(std::min(r.width(), screen.width()));
    r.setHeight(std::min(r.height(), screen.height()));
    // The top strip is what the user grabs to move the window; keep it on
    // the screen.
    const QRect titleStrip(r.left(), r.top(), r.width(), 30);
    // A window whose title strip still touches the screen stays where it is, even partly off it.
    // With an area of (0, 0, 1920, 1040) and a wanted (2500, 100, 700, 500), the strip misses the
    // area. Left is then clamped to 1919 - 700 + 1 = 1220, and Top stays 100.
    if (!screen.intersects(titleStrip) || r.top() < screen.top()) {
        r.moveLeft(std::clamp(r.left(), screen.left(), screen.right() - r.width() + 1));
        r.moveTop(std::clamp(r.top(), screen.top(), screen.bottom() - r.height() + 1));
    }
    return r;
}

PrintLayoutSettings loadPrintSettings(const IniFile &ini)
{
    const PrintLayoutSettings d;
    PrintLayoutSettings s;
    // Only a stored 1 means millimetres. A missing key or any other number gives inches.
    s.unit = ini.readInteger(Print, QStringLiteral("Unit"), 0) == 1 ? PrintUnit::Millimetre
                                                                    : PrintUnit::Inch;
    s.marginTop = readLength(ini, QStringLiteral("MarginTop"), d.marginTop);
    s.marginLeft = readLength(ini, QStringLiteral("MarginLeft"), d.marginLeft);
    s.marginRight = readLength(ini, QStringLiteral("MarginRight"), d.marginRight);
    s.marginBottom = readLength(ini, QStringLiteral("MarginBottom"), d.marginBottom);
    s.sizeWidth = readLength(ini, QStringLiteral("SizeWidth"), d.sizeWidth);
    s.sizeHeight = readLength(ini, QStringLiteral("SizeHeight"), d.sizeHeight);
    s.keepAspect = ini.readBool(Print, QStringLiteral("PAR"), d.keepAspect);
    const int size = ini.readInteger(Print, QStringLiteral("Size"), int(d.size));
    // Numbers 0 to 3 are taken as size modes; any other number gives the default mode.
    s.size = size >= 0 && size <= 3 ? PrintSizeMode(size) : d.size;
    return s;
}

void savePrintSettings(IniFile &ini, const PrintLayoutSettings &s)
{
    // The unit is written as the enum's integer, and loadPrintSettings reads back only 1 as
    // millimetres.
    ini.writeInteger(Print, QStringLiteral("Unit"), int(s.unit));
    writeLength(ini, QStringLiteral("MarginTop"), s.marginTop);
    writeLength(ini, QStringLiteral("MarginLeft"), s.marginLeft);
    writeLength(ini, QStringLiteral("MarginRight"), s.marginRight);
    writeLength(ini, QStringLiteral("MarginBottom"), s.marginBottom);
    ini.writeInteger(Print, QStringLiteral("Size"), int(s.size));
    writeLength(ini, QStringLiteral("SizeWidth"), s.sizeWidth);
    writeLength(ini, QStringLiteral("SizeHeight"), s.sizeHeight);
    ini.writeBool(Print, QStringLiteral("PAR"), s.keepAspect);
}
