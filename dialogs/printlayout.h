#pragma once

#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <optional>

// Where a picture goes on a printed page: the rules of the print layout
// dialog, free of any window or printer so they can be checked by number.

enum class PrintUnit
{
    Inch = 0,
    Millimetre = 1
};

// The size modes in the order of the dialog's list.
enum class PrintSizeMode
{
    Normal = 0,
    FitToPage = 1,
    StretchToPage = 2,
    Custom = 3
};

// "Normal" lays a picture out at this many pixels per inch, whatever the
// file said: pictures reach the dialog as plain pixels.
inline constexpr double PrintNormalPixelsPerInch = 300.0;

// The layout the dialog edits and the editor keeps between runs. Lengths are
// in `unit`, as the dialog shows them.
struct PrintLayoutSettings
{
    PrintUnit unit = PrintUnit::Inch;
    double marginTop = 1.0;
    double marginLeft = 1.0;
    double marginRight = 1.0;
    double marginBottom = 1.0;
    PrintSizeMode size = PrintSizeMode::FitToPage;
    double sizeWidth = 2.5;
    double sizeHeight = 2.5;
    bool keepAspect = true; // "Preserve aspect ratio" of the custom size

    friend bool operator==(const PrintLayoutSettings &, const PrintLayoutSettings &) = default;
};

// Margins in inches.
struct PrintMargins
{
    double top = 0;
    double left = 0;
    double right = 0;
    double bottom = 0;
};

// The page as the printer offers it: the printable area in inches and the
// printer's pixels per inch across and down.
struct PrintPage
{
    QSizeF printable;
    double dpiX = 0;
    double dpiY = 0;
};

// A length of unit in inches.
double toInches(double length, PrintUnit unit);
// A length shown in `from` as the dialog shows it in `to`: millimetres to a
// tenth, inches to a hundredth, halves to the even step.
double convertLength(double length, PrintUnit from, PrintUnit to);
// The settings' margins in inches.
PrintMargins marginsInInches(const PrintLayoutSettings &settings);

// The custom size (inches) the picture of `image` pixels gets: with
// keepAspect, the largest size of the picture's proportions inside the box;
// otherwise the box itself.
QSizeF effectiveCustomSize(QSizeF box, bool keepAspect, QSize image);

// The room the margins leave on the page, in inches; empty (zero or less
// across or down) when they leave none.
QSizeF printArea(const PrintPage &page, const PrintMargins &margins);

// The picture's rectangle in inches from the printable area's top left.
// column and row: 0 left or top, 1 centre, 2 right or bottom. customSize is
// the effective custom size in inches. Nothing when the margins leave no
// room or the picture has no pixels.
std::optional<QRectF> printImageRect(const PrintPage &page, const PrintMargins &margins,
                                     PrintSizeMode mode, int column, int row, QSize image,
                                     QSizeF customSize);

// The same rectangle in the printer's device pixels.
QRectF toDevicePixels(const QRectF &inches, const PrintPage &page);
