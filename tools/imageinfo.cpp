// orvane-imageinfo: what the image layer makes of files, for checking files
// from the field and the readers themselves.
//
//   orvane-imageinfo [--target WxH] [--frame N] [--params-only] [--no-listings]
//                    [--dwg-preview OUT] FILE...
//
// For each file: type, stored size, bit depth, frames, orientation,
// resolution, EXIF thumbnail, icon directory; then the result of a read (full
// size, or reduced for --target with the scale the decoder used), or the
// reason the file could not be read; then the information and EXIF listings
// of the viewer's "Image Info" and "Exif" tabs. A DWG drawing's preview is
// written to OUT with --dwg-preview (a .bmp gets the bitmap as stored, other
// extensions are converted). The exit status is 1 when any file could not be
// read.

#include "dwgpreview.h"
#include "exif.h"
#include "filekinds.h"
#include "imagereader.h"
#include "sizetext.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

QString sizeText(const QSize &s)
{
    return QStringLiteral("%1 x %2").arg(s.width()).arg(s.height());
}

void printParams(const ImageParams &p)
{
    out() << "  type:         " << (p.typeName.isEmpty() ? QStringLiteral("unknown") : p.typeName)
          << '\n';
    out() << "  size:         " << sizeText(QSize(p.width, p.height));
    if (p.orientation >= 5)
        out() << " (shown " << sizeText(orientedSize(QSize(p.width, p.height), p.orientation))
              << ')';
    out() << '\n';
    out() << "  bit depth:    " << p.bitsPerSample << " bits x " << p.samplesPerPixel
          << " samples\n";
    out() << "  frames:       " << p.frameCount << '\n';
    out() << "  orientation:  " << p.orientation << '\n';
    if (p.dpiX > 0)
        out() << "  resolution:   " << qRound(p.dpiX) << " x " << qRound(p.dpiY) << " dpi\n";
    out() << "  EXIF:         " << (p.hasExif ? QStringLiteral("yes") : QStringLiteral("no"));
    if (!p.exifThumbnail.isEmpty())
        out() << ", thumbnail of " << p.exifThumbnail.size() << " bytes";
    out() << '\n';
    for (int i = 0; i < p.icons.size(); ++i)
        out() << "  icon " << i << ":       "
              << sizeText(QSize(p.icons[i].width, p.icons[i].height)) << ", "
              << p.icons[i].bitsPerPixel << " bits per pixel\n";
}

void printListings(const QString &path)
{
    out() << "  information:\n";
    for (const QString &line :
         formatListing(listFileInfo(path, true)).split(u'\n', Qt::SkipEmptyParts))
        out() << "    " << line << '\n';
    const QStringList exif = listExif(path);
    if (exif.isEmpty()) {
        out() << "  exif:         none\n";
        return;
    }
    out() << "  exif:\n";
    for (const QString &line : formatListing(exif).split(u'\n', Qt::SkipEmptyParts))
        out() << "    " << line << '\n';
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QSize target;
    int frame = 0;
    bool paramsOnly = false;
    bool listings = true;
    QString dwgOut;
    QStringList files;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--target") && i + 1 < args.size()) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("^(\\d+)[xX](\\d+)$")).match(args[++i]);
            if (!m.hasMatch()) {
                QTextStream(stderr) << "--target wants WIDTHxHEIGHT, e.g. 160x120\n";
                return 2;
            }
            target = QSize(m.captured(1).toInt(), m.captured(2).toInt());
        } else if (a == QLatin1String("--frame") && i + 1 < args.size()) {
            frame = args[++i].toInt();
        } else if (a == QLatin1String("--params-only")) {
            paramsOnly = true;
        } else if (a == QLatin1String("--no-listings")) {
            listings = false;
        } else if (a == QLatin1String("--dwg-preview") && i + 1 < args.size()) {
            dwgOut = args[++i];
        } else if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            out() << "usage: orvane-imageinfo [--target WxH] [--frame N] [--params-only] "
                     "[--no-listings] "
                     "[--dwg-preview OUT] FILE...\n";
            return 0;
        } else {
            files << a;
        }
    }
    if (files.isEmpty()) {
        QTextStream(stderr)
            << "usage: orvane-imageinfo [--target WxH] [--frame N] [--params-only] FILE...\n";
        return 2;
    }

    bool allRead = true;
    for (const QString &file : files) {
        out() << file << '\n';
        if (isDwgFile(file)) {
            const DwgPreview preview = readDwgPreview(file);
            if (!preview.ok()) {
                out() << "  no preview:   " << preview.error << '\n';
                allRead = false;
                continue;
            }
            out() << "  DWG preview:  " << preview.bitmap.size() << " bytes of bitmap\n";
            if (!dwgOut.isEmpty()) {
                QString error;
                if (saveDwgPreview(file, dwgOut, &error)) {
                    out() << "  written to:   " << dwgOut << '\n';
                } else {
                    out() << "  cannot write: " << error << '\n';
                    allRead = false;
                }
            }
            continue;
        }
        const ParamsResult params = readImageParams(file);
        if (!params.ok()) {
            out() << "  cannot read:  " << params.error << '\n';
            allRead = false;
            continue;
        }
        printParams(params.params);
        if (listings)
            printListings(file);
        if (paramsOnly)
            continue;

        ReadOptions options;
        options.target = target;
        options.frame = frame;
        QElapsedTimer timer;
        timer.start();
        const ReadResult read = readImage(file, options);
        const qint64 ms = timer.elapsed();
        if (!read.ok()) {
            out() << "  cannot read:  " << read.error << '\n';
            allRead = false;
            continue;
        }
        out() << "  read:         " << sizeText(read.image.size()) << " at scale 1/" << read.scale;
        if (target.isValid())
            out() << " for target " << sizeText(target);
        out() << " (" << ms << " ms)\n";
        if (!read.warning.isEmpty())
            out() << "  warning:      " << read.warning << '\n';
    }
    out().flush();
    return allRead ? 0 : 1;
}
