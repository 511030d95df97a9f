#pragma once

#include <QString>

class IniFile;

// The viewer's settings record. The options dialog and the play bar edit it
// in place; it is read from Rec.ini once at start and written once at exit.
struct ViewerSettings
{
    int Delay = 2500;                // ms between slides, also the slide timer's interval
    int Duration = 600;              // ms of a slide transition
    bool ShowInfo = true;            // information panels during a slide show
    bool Music = true;               // background music during a slide show
    int Type = 1;                    // slide transition 0..7; other values pick one at random
    int Count = 50;                  // maximum number of path history entries
    int ThumbW = 80;                 // thumbnail cell width; the cell is ThumbW + 20 high
    int ThumbBorderColor = 10070188; // 0x00BBGGRR
    int ThumbBackColor = 16777215;
    int ThumbBorderType = 1; // 0 none, 1 normal, 2 shadow, 3 rounded
    int ThumbSpaceW = 12;
    int ThumbSpaceH = 12;
    bool LoadAllFile = false; // list all files, not only images
    bool ShowHidden = false;
    bool ShowFolders = true; // kept and written back; folders are always listed
};

// Browser modes as stored in BView.
enum class BrowserMode
{
    Thumbnail = 0,
    LargeIcon = 1,
    List = 3,
    Report = 4
};

// The window-layout values the main window keeps beside the record, named
// after their Rec.ini keys.
struct WindowLayout
{
    bool MaxSize = false;
    int Left = 0;
    int Top = 0;
    int Width = 756;
    int Height = 545;
    bool LeftSide = true;
    BrowserMode BView = BrowserMode::Thumbnail;
    int PWidth1 = 285;
    int PHeight2 = 200;
    int Zoom = 100;
    int BColor = 16777215;
    QString DPath;
    int CSIDL = 50;
    bool ToolBarVisible = true;
};

// The folder browsing starts in when nothing else is known.
QString defaultStartFolder();

// Reads Rec.ini. `current` gives the defaults that the table takes from the
// window (position, size, pane sizes). Values that would break the program
// are brought into a safe range; everything else is used as read.
void loadRecIni(const IniFile &ini, const WindowLayout &current, ViewerSettings &settings,
                WindowLayout &layout);
// Writes every key of Rec.ini in the documented order.
void saveRecIni(IniFile &ini, const ViewerSettings &settings, const WindowLayout &layout);

// Windows colour values (0x00BBGGRR) and Qt's RGB.
unsigned colorRefToRgb(int colorRef);
int rgbToColorRef(unsigned rgb);
