/*
 * Turns a picture into a one-page PDF through QPdfWriter, or into an encapsulated PostScript file
 * whose samples follow inline in ASCII85. Both size the page in points from the picture's
 * resolution, so a 144 dpi picture measures half its pixel count in points.
 */
#include "documentwriter.h"

#include <QBuffer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QtMath>

namespace {

// Page size in points (1/72 inch) from the picture's resolution.
QSizeF pageSizePoints(const QImage &image)
{
    // Pictures keep their resolution in whole dots per metre: 144 dpi comes
    // back as 143.99. Rounded to tenths of a dot per inch it is 144 again.
    auto dpi = [](int dotsPerMeter) {
        // Example: 144 dpi is stored as 5669 dots per metre; 5669 × 0.254 = 1439.9 rounds to 1440
        // and gives 144.0. Without a resolution 72 is used, making one pixel one point.
        return dotsPerMeter > 0 ? qRound(dotsPerMeter * 0.254) / 10.0 : 72.0;
    };
    const double dpiX = dpi(image.dotsPerMeterX());
    const double dpiY = dpi(image.dotsPerMeterY());
    return QSizeF(image.width() * 72.0 / dpiX, image.height() * 72.0 / dpiY);
}

// ASCII85 keeps PostScript files 7-bit clean at 5/4 of the binary size.
void appendAscii85(QByteArray &out, const QByteArray &data)
{
    int column = 0;
    // A line break follows every 75 characters; the closing ~> is not counted.
    auto put = [&](char c) {
        out.append(c);
        if (++column == 75) {
            out.append('\n');
            column = 0;
        }
    };
    const auto *d = reinterpret_cast<const uchar *>(data.constData());
    const qsizetype n = data.size();
    qsizetype i = 0;
    // Each full group of four bytes is one big-endian number, written as five base-85 digits from
    // '!', most significant first. An all-zero group becomes the single letter z.
    for (; i + 4 <= n; i += 4) {
        quint32 v =
            quint32(d[i]) << 24 | quint32(d[i + 1]) << 16 | quint32(d[i + 2]) << 8 | d[i + 3];
        if (v == 0) {
            put('z');
            continue;
        }
        char c[5];
        for (int k = 4; k >= 0; --k) {
            c[k] = char('!' + v % 85);
            v /= 85;
        }
        for (char ch : c)
            put(ch);
    }
    // The last 1 to 3 bytes are padded with zeros and only rest + 1 digits are written: one byte
    // left gives two characters.
    if (i < n) {
        const qsizetype rest = n - i;
        quint32 v = 0;
        for (int k = 0; k < 4; ++k)
            v = v << 8 | (k < rest ? d[i + k] : 0);
        char c[5];
        for (int k = 4; k >= 0; --k) {
            c[k] = char('!' + v % 85);
            v /= 85;
        }
        for (qsizetype k = 0; k < rest + 1; ++k)
            put(c[k]);
    }
    // ~> ends the data for the reader's ASCII85Decode filter.
    out.append("~>\n");
}

} // namespace

QByteArray encodePdf(const QImage &image, QString *error)
{
    if (image.isNull()) {
        *error = QStringLiteral("There is no picture to save");
        return {};
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setCreator(QStringLiteral("Orvane"));
        // At 72 dpi a painter unit is one point, so with no margins the rectangle drawn fills the
        // page exactly.
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        writer.setPageSize(
            QPageSize(pageSizePoints(image), QPageSize::Point, QString(), QPageSize::ExactMatch));
        QPainter painter;
        if (!painter.begin(&writer)) {
            *error = QStringLiteral("The PDF writer could not start");
            return {};
        }
        painter.drawImage(QRectF(QPointF(0, 0), pageSizePoints(image)), image);
        painter.end();
    }
    return bytes;
}

QByteArray encodePostScript(const QImage &source, const QString &title)
{
    if (source.isNull())
        return {};
    // Grey output is chosen only for pictures without alpha that are in a grey format, or are
    // indexed or one-bit with all colours grey.
    const bool grey =
        !source.hasAlphaChannel() &&
        (source.format() == QImage::Format_Grayscale8 ||
         source.format() == QImage::Format_Grayscale16 ||
         ((source.format() == QImage::Format_Indexed8 || source.format() == QImage::Format_Mono) &&
          source.allGray()));
    // PostScript images have no alpha: flatten on white.
    QImage image(source.size(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.drawImage(0, 0, source);
    }
    const int w = image.width(), h = image.height();
    const QSizeF page = pageSizePoints(source);

    QByteArray samples;
    samples.reserve(qsizetype(w) * h * (grey ? 1 : 3));
    for (int y = 0; y < h; ++y) {
        const auto *px = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (grey) {
                // Grey pixels have equal channels, so red alone is the sample.
                samples.append(char(qRed(px[x])));
            } else {
                samples.append(char(qRed(px[x])));
                samples.append(char(qGreen(px[x])));
                samples.append(char(qBlue(px[x])));
            }
        }
    }

    QByteArray out;
    QString safeTitle = title;
    // A newline in the title would end the %%Title comment line early.
    safeTitle.replace(QLatin1Char('\n'), QLatin1Char(' '));
    out += "%!PS-Adobe-3.0 EPSF-3.0\n";
    out += "%%Creator: Orvane\n";
    out += "%%Title: " + safeTitle.toUtf8() + "\n";
    out += QStringLiteral("%%BoundingBox: 0 0 %1 %2\n")
               .arg(qCeil(page.width()))
               .arg(qCeil(page.height()))
               .toLatin1();
    out += QStringLiteral("%%HiResBoundingBox: 0 0 %1 %2\n")
               .arg(page.width(), 0, 'f', 3)
               .arg(page.height(), 0, 'f', 3)
               .toLatin1();
    out += "%%LanguageLevel: 2\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n";
    out += "gsave\n";
    out += QStringLiteral("%1 %2 scale\n")
               .arg(page.width(), 0, 'f', 3)
               .arg(page.height(), 0, 'f', 3)
               .toLatin1();
    out += grey ? "/DeviceGray setcolorspace\n" : "/DeviceRGB setcolorspace\n";
    out += QStringLiteral("<< /ImageType 1 /Width %1 /Height %2 /BitsPerComponent 8\n")
               .arg(w)
               .arg(h)
               .toLatin1();
    out += grey ? "   /Decode [0 1]\n" : "   /Decode [0 1 0 1 0 1]\n";
    // PostScript's image space runs bottom-up; this matrix puts the first row of samples at the
    // top of the page.
    out += QStringLiteral("   /ImageMatrix [%1 0 0 -%2 0 %2]\n").arg(w).arg(h).toLatin1();
    // currentfile reads the samples directly after the image operator, which is why the ASCII85
    // text is appended right here.
    out += "   /DataSource currentfile /ASCII85Decode filter\n>> image\n";
    appendAscii85(out, samples);
    out += "grestore\nshowpage\n%%EOF\n";
    return out;
}
