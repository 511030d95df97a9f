/*
 * Moves the viewer's settings between Rec.ini and two records: loadRecIni reads the POSITION,
 * INTERFACE, SLIDE, HISTORY, THUMBNAIL and BROSWER sections, forcing values that would break
 * layout or timers into range, and saveRecIni writes every field back as it stands under the same
 * section and key names. The colour helpers convert between Windows colour values and Qt's
 * 0xAARRGGBB by swapping the red and blue bytes.
 */
#include "viewersettings.h"

#include "inifile.h"
#include "pathhistory.h"

#include <QDir>

#include <algorithm>

QString defaultStartFolder()
{
    // QDir::rootPath is "/" on Unix-like systems and the system drive's root on Windows.
    return QDir::rootPath();
}

namespace {

// The widest gap between thumbnails the grid lays out; the options dialog
// offers at most 50.
constexpr int MaxThumbSpace = 100;
// No screen is larger; a bigger pane size is a damaged value.
constexpr int MaxPaneExtent = 16384;

bool isZoomValue(int z)
{
    // Only whole hundreds from 100 to 1000 pass: 150 or 1100 make loadRecIni fall back to 100.
    return z >= 100 && z <= 1000 && z % 100 == 0;
}

// BView 0, the unused 2 and any unknown value all give Thumbnail.
BrowserMode browserModeFrom(int v)
{
    switch (v) {
    case 1:
        return BrowserMode::LargeIcon;
    case 3:
        return BrowserMode::List;
    case 4:
        return BrowserMode::Report;
    default:
        return BrowserMode::Thumbnail;
    }
}

} // namespace

void loadRecIni(const IniFile &ini, const WindowLayout &current, ViewerSettings &s, WindowLayout &l)
{
    // Starting from current keeps the window's own position and size when MaxSize is set, since
    // the POSITION numbers are then not read.
    l = current;
    l.MaxSize = ini.readBool(u"POSITION"_qs, u"MaxSize"_qs, false);
    if (!l.MaxSize) {
        l.Left = ini.readInteger(u"POSITION"_qs, u"Left"_qs, current.Left);
        l.Top = ini.readInteger(u"POSITION"_qs, u"Top"_qs, current.Top);
        l.Width = ini.readInteger(u"POSITION"_qs, u"Width"_qs, current.Width);
        l.Height = ini.readInteger(u"POSITION"_qs, u"Height"_qs, current.Height);
    }
    l.LeftSide = ini.readBool(u"INTERFACE"_qs, u"LeftSide"_qs, true);
    // A bad stored number becomes Thumbnail rather than an enum value with no name.
    l.BView = browserModeFrom(ini.readInteger(u"INTERFACE"_qs, u"BView"_qs, 0));
    // The window subtracts these from its own size: keep them on a screen.
    l.PWidth1 = std::clamp(ini.readInteger(u"INTERFACE"_qs, u"PWidth1"_qs, current.PWidth1), 0,
                           MaxPaneExtent);
    l.PHeight2 = std::clamp(ini.readInteger(u"INTERFACE"_qs, u"PHeight2"_qs, current.PHeight2), 0,
                            MaxPaneExtent);
    l.Zoom = ini.readInteger(u"INTERFACE"_qs, u"Zoom"_qs, 100);
    if (!isZoomValue(l.Zoom))
        l.Zoom = 100;
    l.ToolBarVisible = ini.readBool(u"INTERFACE"_qs, u"ToolBarVisible"_qs, true);
    l.BColor = ini.readInteger(u"INTERFACE"_qs, u"BColor"_qs, 16777215);
    l.DPath = ini.readString(u"INTERFACE"_qs, u"DPath"_qs, defaultStartFolder());
    l.CSIDL = ini.readInteger(u"INTERFACE"_qs, u"CSIDL"_qs, 50);

    // A default-built record gives the fallbacks for keys that are missing.
    const ViewerSettings d;
    // Type needs no range here: slideTypeToTransition gives a random effect for any value outside
    // 1 to 7.
    s.Type = ini.readInteger(u"SLIDE"_qs, u"Type"_qs, d.Type);
    // A zero or negative interval would make the slide timer spin.
    s.Delay = std::max(1, ini.readInteger(u"SLIDE"_qs, u"Delay"_qs, d.Delay));
    // A stored Duration of 0 comes back as 1.
    s.Duration = std::max(1, ini.readInteger(u"SLIDE"_qs, u"Duration"_qs, d.Duration));
    s.ShowInfo = ini.readBool(u"SLIDE"_qs, u"ShowInfo"_qs, d.ShowInfo);
    s.Music = ini.readBool(u"SLIDE"_qs, u"Music"_qs, d.Music);
    // Zero or less would trim the newest entry away on every folder change;
    // the history never holds more than its bound.
    s.Count = std::clamp(ini.readInteger(u"HISTORY"_qs, u"Count"_qs, d.Count), 1, MaxHistoryCount);
    // The grid cannot lay out cells of zero or negative width.
    s.ThumbW = std::clamp(ini.readInteger(u"THUMBNAIL"_qs, u"ThumbW"_qs, d.ThumbW), 50, 150);
    s.ThumbBorderColor =
        ini.readInteger(u"THUMBNAIL"_qs, u"ThumbBorderColor"_qs, d.ThumbBorderColor);
    s.ThumbBackColor = ini.readInteger(u"THUMBNAIL"_qs, u"ThumbBackColor"_qs, d.ThumbBackColor);
    s.ThumbBorderType = ini.readInteger(u"THUMBNAIL"_qs, u"ThumbBorderType"_qs, d.ThumbBorderType);
    // A gap of a million pixels would push every cell out of sight.
    s.ThumbSpaceW = std::clamp(ini.readInteger(u"THUMBNAIL"_qs, u"ThumbSpaceW"_qs, d.ThumbSpaceW),
                               0, MaxThumbSpace);
    s.ThumbSpaceH = std::clamp(ini.readInteger(u"THUMBNAIL"_qs, u"ThumbSpaceH"_qs, d.ThumbSpaceH),
                               0, MaxThumbSpace);
    // The section name is spelled as saveRecIni writes it; both must match for the values to
    // round-trip.
    s.LoadAllFile = ini.readBool(u"BROSWER"_qs, u"LoadAllFile"_qs, d.LoadAllFile);
    s.ShowHidden = ini.readBool(u"BROSWER"_qs, u"ShowHidden"_qs, d.ShowHidden);
    s.ShowFolders = ini.readBool(u"BROSWER"_qs, u"ShowFolders"_qs, d.ShowFolders);
}

void saveRecIni(IniFile &ini, const ViewerSettings &s, const WindowLayout &l)
{
    ini.writeBool(u"POSITION"_qs, u"MaxSize"_qs, l.MaxSize);
    ini.writeInteger(u"POSITION"_qs, u"Left"_qs, l.Left);
    ini.writeInteger(u"POSITION"_qs, u"Top"_qs, l.Top);
    ini.writeInteger(u"POSITION"_qs, u"Width"_qs, l.Width);
    ini.writeInteger(u"POSITION"_qs, u"Height"_qs, l.Height);
    ini.writeBool(u"INTERFACE"_qs, u"LeftSide"_qs, l.LeftSide);
    // Written as the enum's number (0, 1, 3 or 4), which browserModeFrom maps back.
    ini.writeInteger(u"INTERFACE"_qs, u"BView"_qs, int(l.BView));
    ini.writeInteger(u"INTERFACE"_qs, u"PWidth1"_qs, l.PWidth1);
    ini.writeInteger(u"INTERFACE"_qs, u"PHeight2"_qs, l.PHeight2);
    ini.writeInteger(u"INTERFACE"_qs, u"Zoom"_qs, l.Zoom);
    ini.writeInteger(u"INTERFACE"_qs, u"BColor"_qs, l.BColor);
    ini.writeString(u"INTERFACE"_qs, u"DPath"_qs, l.DPath);
    ini.writeInteger(u"INTERFACE"_qs, u"CSIDL"_qs, l.CSIDL);
    ini.writeBool(u"INTERFACE"_qs, u"ToolBarVisible"_qs, l.ToolBarVisible);
    ini.writeInteger(u"SLIDE"_qs, u"Type"_qs, s.Type);
    ini.writeInteger(u"SLIDE"_qs, u"Delay"_qs, s.Delay);
    ini.writeInteger(u"SLIDE"_qs, u"Duration"_qs, s.Duration);
    ini.writeBool(u"SLIDE"_qs, u"ShowInfo"_qs, s.ShowInfo);
    ini.writeBool(u"SLIDE"_qs, u"Music"_qs, s.Music);
    ini.writeInteger(u"HISTORY"_qs, u"Count"_qs, s.Count);
    ini.writeInteger(u"THUMBNAIL"_qs, u"ThumbW"_qs, s.ThumbW);
    ini.writeInteger(u"THUMBNAIL"_qs, u"ThumbBorderColor"_qs, s.ThumbBorderColor);
    ini.writeInteger(u"THUMBNAIL"_qs, u"ThumbBackColor"_qs, s.ThumbBackColor);
    ini.writeInteger(u"THUMBNAIL"_qs, u"ThumbSpaceW"_qs, s.ThumbSpaceW);
    ini.writeInteger(u"THUMBNAIL"_qs, u"ThumbSpaceH"_qs, s.ThumbSpaceH);
    ini.writeInteger(u"THUMBNAIL"_qs, u"ThumbBorderType"_qs, s.ThumbBorderType);
    ini.writeBool(u"BROSWER"_qs, u"LoadAllFile"_qs, s.LoadAllFile);
    ini.writeBool(u"BROSWER"_qs, u"ShowHidden"_qs, s.ShowHidden);
    ini.writeBool(u"BROSWER"_qs, u"ShowFolders"_qs, s.ShowFolders);
}

unsigned colorRefToRgb(int colorRef)
{
    // The low byte (red in 0x00BBGGRR) moves to bits 16..23 and the third byte down to bits 0..7;
    // alpha is forced opaque, so 0x00336699 gives 0xFF996633.
    const unsigned c = unsigned(colorRef);
    return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

int rgbToColorRef(unsigned rgb)
{
    // The inverse: alpha is dropped, so 0xFF996633 gives 0x00336699 back.
    return int(((rgb >> 16) & 0xFF) | (rgb & 0xFF00) | ((rgb & 0xFF) << 16));
}
