#pragma once

#include "printlayout.h"

#include <QRect>

class IniFile;

// The editor's settings record, kept in EditorRec.ini: read once at start,
// written once at exit. The PRINT section of the same file holds the print
// layout dialog's choices (loadPrintSettings, savePrintSettings).
struct EditorSettings
{
    bool ToolBar = true;   // tool bar visible
    bool ToolBox = true;   // tool box and the status bar's spacer pane visible
    bool StatusBar = true; // status bar visible
    bool MaxWindow = false;
    int Left = 198;
    int Top = 163;
    int Width = 700;
    int Height = 500;
};

// The smallest window the editor allows, and the largest bounds it accepts
// from the file (anything beyond is a damaged value, not a real screen).
inline constexpr int EditorMinWidth = 300;
inline constexpr int EditorMinHeight = 300;
inline constexpr int EditorMaxExtent = 16384;

// Reads the INTERFACE and POSITION sections. `current` supplies the bounds
// used when the file has none; the bounds are read only when the window was
// not stored maximised. Sizes below the window's minimum or beyond any screen
// and positions far off every screen are brought into range.
EditorSettings loadEditorSettings(const IniFile &ini, const EditorSettings &current);
// Writes every key in the documented order.
void saveEditorSettings(IniFile &ini, const EditorSettings &settings);

// The bounds to apply: `wanted` moved onto `screen` (the available area of
// the screen it is meant for) when no part of its title bar would be
// reachable there, and shrunk to fit it.
QRect placeOnScreen(const QRect &wanted, const QRect &screen);

// The PRINT section: the print layout as the dialog last left it. Lengths
// are in the unit stored with them; values that are missing or not numbers
// give the defaults, out-of-range choices of unit and size mode too.
PrintLayoutSettings loadPrintSettings(const IniFile &ini);
// Writes Unit, MarginTop, MarginLeft, MarginRight, MarginBottom, Size,
// SizeWidth, SizeHeight and PAR, in that order; decimals with a point.
void savePrintSettings(IniFile &ini, const PrintLayoutSettings &layout);
