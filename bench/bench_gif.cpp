// bench_gif: what the GIF writer makes of three kinds of picture.
//
//   bench_gif [PHOTO...]
//
// Photos (the corpus camera pictures by default) are scaled to 640 pixels
// wide and reduced to 256 colours: the file size, the mean absolute error
// and the PSNR over RGB against the original are printed. A flat-colour
// drawing must come back pixel for pixel. Three frames with transparent
// holes, their own delays and a loop count must come back as written.

#include "gifwriter.h"
#include "imagereader.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QTextStream>

#include <cmath>

namespace {

// A single stream on standard output, made on the first call, so every report line goes through
// one buffer, and Qt::endl flushes it as each line ends.
QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Figures over the red, green and blue channels only; alpha is never compared.
struct Difference
{
    double mean = 0;
    double psnr = 0; // dB; infinite when equal
};

// Both images are converted to RGB32, then each channel of each pixel adds its absolute difference
// to sum and its square to squares. The loops run over a's size, so b is read as if it were at
// least as large.
Difference difference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0, squares = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            for (int d : {qRed(p[col]) - qRed(q[col]), qGreen(p[col]) - qGreen(q[col]),
                          qBlue(p[col]) - qBlue(q[col])}) {
                sum += std::abs(d);
                squares += d * d;
            }
    }
    // n counts channel values, not pixels: 640 x 427 gives 819,840.
    const double n = 3.0 * x.width() * x.height();
    // PSNR is 10·log10(255²/MSE). An MSE of 6.5 gives 10·log10(65025/6.5) ≈ 40.0 dB. Equal images
    // give squares 0, a division by zero, and so the infinite value the field promises.
    return {sum / n, 10 * std::log10(255.0 * 255.0 / (squares / n))};
}

// Reads every frame of the in-memory GIF with Qt's reader. The optional outputs are filled only
// when a pointer is passed: one delay per frame, then the loop count once all frames are read.
QList<QImage> decode(const QByteArray &bytes, QList<int> *delays = nullptr, int *loops = nullptr)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    QList<QImage> frames;
    // The loop stops at the first null image, which marks both the end of the data and a read
    // error, so a bad frame silently shortens the list.
    for (QImage image = reader.read(); !image.isNull(); image = reader.read()) {
        frames << image;
        // The delay is taken right after each frame is read, so delays[i] pairs with frames[i] as
        // frames() compares them.
        if (delays)
            *delays << reader.nextImageDelay();
    }
    if (loops)
        *loops = reader.loopCount();
    return frames;
}

void photo(const QString &path)
{
    const ReadResult r = readImage(path);
    if (!r.ok()) {
        out() << path << ": " << r.error << Qt::endl;
        return;
    }
    // The aspect ratio is kept, so a 6000 x 4000 photo becomes 640 x about 427.
    const QImage picture = r.image.scaledToWidth(640, Qt::SmoothTransformation);
    QElapsedTimer timer;
    timer.start();
    const QByteArray bytes = encodeGif(picture);
    // The clock is read before the GIF is decoded, so the printed time covers encoding only.
    const qint64 ms = timer.elapsed();
    const QList<QImage> back = decode(bytes);
    if (back.isEmpty()) {
        out() << path << ": the GIF does not read back" << Qt::endl;
        return;
    }
    // The comparison is against the 640-wide picture, so only the palette reduction counts, not
    // the scaling.
    const Difference d = difference(picture, back.first());
    out() << QFileInfo(path).fileName() << " " << picture.width() << "x" << picture.height() << ": "
          << bytes.size() << " bytes, mean error " << QString::number(d.mean, 'f', 2) << ", PSNR "
          << QString::number(d.psnr, 'f', 2) << " dB, " << ms << " ms" << Qt::endl;
}

// A few flat colours with hard edges and text drawn without antialiasing keep the colour count
// small. For that reason the 256-colour writer is expected to return every pixel unchanged.
void drawing()
{
    QImage picture(640, 400, QImage::Format_RGB32);
    picture.fill(Qt::white);
    {
        QPainter p(&picture);
        p.setPen(QPen(Qt::black, 3));
        p.setBrush(QColor(220, 40, 40));
        p.drawRect(40, 40, 200, 120);
        p.setBrush(QColor(40, 120, 220));
        p.drawEllipse(QPoint(420, 200), 150, 90);
        p.setBrush(QColor(250, 210, 40));
        p.drawPolygon(QPolygon({QPoint(100, 350), QPoint(300, 220), QPoint(330, 380)}));
        QFont font;
        font.setPixelSize(40);
        font.setStyleStrategy(QFont::NoAntialias);
        p.setFont(font);
        p.setPen(QColor(20, 140, 60));
        p.drawText(QPoint(360, 370), QStringLiteral("Orvane"));
    }
    const QByteArray bytes = encodeGif(picture);
    const QList<QImage> back = decode(bytes);
    // The decoded frame is converted to the picture's own RGB32 format, so the equality tests
    // pixels rather than the storage format.
    const bool exact =
        !back.isEmpty() && back.first().convertToFormat(QImage::Format_RGB32) == picture;
    out() << "flat drawing 640x400: " << bytes.size() << " bytes, "
          << (exact ? "pixel-identical" : "NOT IDENTICAL") << Qt::endl;
}

void frames()
{
    QList<GifFrame> written;
    for (int i = 0; i < 3; ++i) {
        QImage frame(120, 80, QImage::Format_ARGB32);
        frame.fill(Qt::transparent);
        QPainter p(&frame);
        // Each frame moves a 40 x 40 square 30 pixels to the right and turns its hue by 120
        // degrees. For i = 2 the square covers x 70 to 109, inside the 120-pixel width.
        p.fillRect(10 + 30 * i, 20, 40, 40, QColor::fromHsv(120 * i, 200, 230));
        p.end();
        written << GifFrame{frame, 40 * (i + 1)};
    }
    // The second argument is the loop count, which decode() reads back into loops.
    const QByteArray bytes = encodeGif(written, 3);
    QList<int> delays;
    int loops = 0;
    const QList<QImage> back = decode(bytes, &delays, &loops);
    // A different frame count fails at once, which also keeps the index within delays, since
    // delays holds one entry per frame read.
    bool exact = back.size() == written.size();
    // Premultiplied, so that the colour hidden under a transparent pixel
    // does not count.
    for (qsizetype i = 0; exact && i < back.size(); ++i)
        exact = back[i].convertToFormat(QImage::Format_ARGB32_Premultiplied) ==
                    written[i].image.convertToFormat(QImage::Format_ARGB32_Premultiplied) &&
                delays[i] == written[i].delayMs;
    out() << "3 frames 120x80 with transparency, delays 40/80/120 ms, 3 loops: " << bytes.size()
          << " bytes, " << back.size() << " frames back, loop count " << loops << ", "
          << (exact ? "frames and delays identical" : "NOT IDENTICAL") << Qt::endl;
}

} // namespace

int main(int argc, char **argv)
{
    // The default list is built from the corpus folder fixed at build time by ORVANE_CORPUS, and
    // only files that exist are added. With none present, only the drawing and frame tests run.
    QGuiApplication app(argc, argv); // the drawing's text needs fonts
    QStringList photos = app.arguments().mid(1);
    if (photos.isEmpty()) {
        const QString corpus = QStringLiteral(ORVANE_CORPUS "/exif/");
        for (const char *name :
             {"debian_plasma_ColorfulCups_2560x1600.jpg", "exifsamples_Canon_40D.jpg",
              "debian_mate_Wood.jpg", "debian_plasma_FallenLeaf_2560x1600.jpg"})
            if (QFile::exists(corpus + QLatin1String(name)))
                photos << corpus + QLatin1String(name);
    }
    for (const QString &path : photos)
        photo(path);
    drawing();
    frames();
    return 0;
}
