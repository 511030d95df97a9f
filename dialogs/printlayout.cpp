/*
 * Turns the print layout dialog's numbers into a picture rectangle. Lengths are converted between
 * inches and millimetres, and the settings' margins become inches. printArea is what the margins
 * leave of the printable page. printImageRect sizes the picture by the mode and places it in that
 * area, and toDevicePixels then scales the result to printer pixels; every value is in inches
 * until that last step.
 */
#include "printlayout.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double MillimetresPerInch = 25.4;
constexpr double InchesPerMillimetre = 0.03937007874015748;

// x rounded to a multiple of step; halves go to the even multiple (the
// default rounding mode of nearbyint).
double roundToStep(double x, double stepsPerUnit)
{
    // For example, 10 mm in inches with 100 steps: 0.3937… × 100 = 39.37, nearbyint gives 39, so
    // 0.39.
    return std::nearbyint(x * stepsPerUnit) / stepsPerUnit;
}

} // namespace

double toInches(double length, PrintUnit unit)
{
    return unit == PrintUnit::Millimetre ? length / MillimetresPerInch : length;
}

double convertLength(double length, PrintUnit from, PrintUnit to)
{
    if (from == to)
        return length;
    // 1 inch gives 25.4 × 10 = 254 tenths, so 25.4 mm; 25.4 mm gives 1.0 × 100 = 100 hundredths,
    // so 1.00 inch.
    if (to == PrintUnit::Millimetre)
        return roundToStep(length * MillimetresPerInch, 10);
    return roundToStep(length * InchesPerMillimetre, 100);
}

PrintMargins marginsInInches(const PrintLayoutSettings &s)
{
    return {toInches(s.marginTop, s.unit), toInches(s.marginLeft, s.unit),
            toInches(s.marginRight, s.unit), toInches(s.marginBottom, s.unit)};
}

QSizeF effectiveCustomSize(QSizeF box, bool keepAspect, QSize image)
{
    // With no pixels there are no proportions to keep, so the box stands. For example, 4000 × 3000
    // pixels in a 2.5 × 2.5 box: k = min(0.000625, 0.000833) = 0.000625, giving 2.5 × 1.875.
    if (!keepAspect || image.width() < 1 || image.height() < 1)
        return box;
    const double k = std::min(box.width() / image.width(), box.height() / image.height());
    return {image.width() * k, image.height() * k};
}

QSizeF printArea(const PrintPage &page, const PrintMargins &m)
{
    return {page.printable.width() - (m.left + m.right),
            page.printable.height() - (m.top + m.bottom)};
}

std::optional<QRectF> printImageRect(const PrintPage &page, const PrintMargins &m,
                                     PrintSizeMode mode, int column, int row, QSize image,
                                     QSizeF customSize)
{
    const QSizeF area = printArea(page, m);
    const double W = area.width();
    const double H = area.height();
    // The tests are negated so that a NaN area also counts as no room.
    if (!(W > 0) || !(H > 0) || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    QSizeF size;
    switch (mode) {
    case PrintSizeMode::Normal:
        // For example, 600 × 300 pixels become 2 × 1 inches.
        size = QSizeF(image.width() / PrintNormalPixelsPerInch,
                      image.height() / PrintNormalPixelsPerInch);
        break;
    case PrintSizeMode::FitToPage: {
        // The picture at the printer's own resolution, grown or shrunk until
        // it meets the area in one direction.
        if (!(page.dpiX > 0) || !(page.dpiY > 0))
            return std::nullopt;
        const double w = image.width() / page.dpiX;
        const double h = image.height() / page.dpiY;
        // For example, 3000 × 1500 pixels at 600 dpi are 5 × 2.5 inches; in a 6 × 8 area k =
        // min(1.2, 3.2) = 1.2, giving 6 × 3.
        const double k = std::min(W / w, H / h);
        size = QSizeF(w * k, h * k);
        break;
    }
    case PrintSizeMode::StretchToPage:
        size = QSizeF(W, H);
        break;
    case PrintSizeMode::Custom:
        size = customSize;
        break;
    }
    // A custom size of zero or less in either direction places nothing.
    if (!(size.width() > 0) || !(size.height() > 0))
        return std::nullopt;
    column = std::clamp(column, 0, 2);
    row = std::clamp(row, 0, 2);
    // Column and row 0, 1 and 2 take none, half or all of the free room. For a 2-inch picture in a
    // 6-inch area with a 1-inch left margin, x is 1, 3 or 5; the last ends at 7, flush with the
    // area's right edge. A picture larger than the area gives negative room and overhangs the
    // margins.
    const double x = m.left + column * (W - size.width()) / 2;
    const double y = m.top + row * (H - size.height()) / 2;
    return QRectF(QPointF(x, y), size);
}

QRectF toDevicePixels(const QRectF &r, const PrintPage &page)
{
    // For example, (3, 1, 2, 1) inches at 600 dpi gives (1800, 600, 1200, 600).
    return {r.x() * page.dpiX, r.y() * page.dpiY, r.width() * page.dpiX, r.height() * page.dpiY};
}
