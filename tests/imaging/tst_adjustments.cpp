/*
 * Exercises the adjustment dialog's picture operations, the resampling filters, rotation and
 * metadata-keeping saves. It works on synthetic pictures built by gradient or on corpus photos
 * loaded through readImage. The results are compared against references built here: a 2 x 2 box
 * average, the double-precision exactAxis resampler with the lanczos3 and catmullRom kernels, or
 * the library's own single-step functions. Pixel checks use a tolerance on meanDifference, or
 * exact equality through samePixels. The save tests write into a QTemporaryDir with
 * writeImageKeepingMetadata and read the result back through Exiv2 in readExiv, checking
 * orientation, dimensions, model, IPTC, XMP and ICC bytes. Tests that need a corpus file skip when
 * it is absent.
 */
#include "adjustments.h"
#include "imageencoder.h"
#include "imagereader.h"
#include "metadatacarry.h"
#include "processing.h"
#include "resampling.h"
#include "viewgeometry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <exiv2/exiv2.hpp>

// The adjustment dialog's picture work, resampling, rotation, and what a
// save takes along from the file the picture came from.

namespace {

// ORVANE_CORPUS must be a string literal, because the compiler joins it with "/", so the corpus
// root is fixed at build time.
QString corpus(const QString &name)
{
    return QStringLiteral(ORVANE_CORPUS "/") + name;
}

// Red ramps from 0 to 255 across the width and green down the height, so every position has a
// distinct colour. Blue alternates 200 and 40 in 4 x 4 cells, which puts sharp edges into a smooth
// picture. std::max(1, w - 1) avoids a division by zero for one-pixel sizes. For w = 800, x = 799
// gives 799 * 255 / 799 = 255.
QImage gradient(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y,
                           qRgb(x * 255 / std::max(1, w - 1), y * 255 / std::max(1, h - 1),
                                (x / 4 + y / 4) % 2 ? 200 : 40));
    return image;
}

// The mean difference per colour channel.
double meanDifference(const QImage &a, const QImage &b)
{
    // Both images go to one format, so pictures stored in different formats are compared by colour
    // alone.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    // A size mismatch returns a value no tolerance in these tests accepts.
    if (x.size() != y.size())
        return 1e9;
    double sum = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c) {
            const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    // Alpha is ignored. The sum covers three channels per pixel; for example, a 2 x 1 pair
    // differing by 30 in red at one pixel gives 30 / (3 * 2) = 5.
    return sum / (3.0 * x.width() * x.height());
}

bool samePixels(const QImage &a, const QImage &b)
{
    // Both sides are converted to ARGB32 first, so the equality is taken over colours in one
    // format.
    return a.convertToFormat(QImage::Format_ARGB32) == b.convertToFormat(QImage::Format_ARGB32);
}

// Callers treat a null image as a missing corpus file and skip.
QImage corpusPhoto(const QString &name)
{
    const ReadResult r = readImage(corpus(name));
    return r.image;
}

// The four kinds of metadata a save is checked for; icc stays empty when the file declares no
// profile.
struct ExivFile
{
    Exiv2::ExifData exif;
    Exiv2::IptcData iptc;
    Exiv2::XmpData xmp;
    QByteArray icc;
};

ExivFile readExiv(const QString &path)
{
    ExivFile f;
    // encodeName gives the path in the local 8-bit encoding that Exiv2's std::string interface
    // takes.
    auto image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
    image->readMetadata();
    f.exif = image->exifData();
    f.iptc = image->iptcData();
    f.xmp = image->xmpData();
    // The profile bytes are copied only when one is defined, so an empty icc means "no profile"
    // and two files can be compared byte for byte.
    if (image->iccProfileDefined())
        f.icc = QByteArray(reinterpret_cast<const char *>(image->iccProfile()->pData_),
                           int(image->iccProfile()->size_));
    return f;
}

// Returns -1 for an absent key, so callers can tell "missing" from a real value;
// everyCameraFileSavesWithItsMetadata accepts either -1 or 1.
long exifNumber(const Exiv2::ExifData &exif, const char *key)
{
    const auto it = exif.findKey(Exiv2::ExifKey(key));
    return it == exif.end() ? -1 : it->toLong();
}

} // namespace

// QtTest pairs each _data slot with the test of the same name by name, not by position in the
// declaration.
class TestAdjustments : public QObject
{
    Q_OBJECT
private slots:
    void sizesAndRules_data();
    void sizesAndRules();
    void anchors();
    void resampleKeepsFlatColourAndAverages();
    void resampleDoesNotBleedTransparentColour();
    void resampleMatchesAReferenceOnAPhoto();
    void resampleMatchesExactFiltersOnAPhoto_data();
    void contrastPageIsContrastThenBrightness();
    void resampleMatchesExactFiltersOnAPhoto();
    void rotateRightAnglesExactly();
    void rotateAnyAngle();
    void rotateKeepsTransparencyInsideThePicture();
    void identityPagesChangeNothing();
    void colourPagesKeepToTheSelection();
    void previewFollowsWithinAFrame();
    void wbmpRoundTrip_data();
    void wbmpRoundTrip();
    void savedJpegKeepsMetadata();
    void savedJpegKeepsItsColourProfile();
    void savedTiffKeepsMetadata();
    void saveWithoutMetadataSourceStillWrites();
    void everyCameraFileSavesWithItsMetadata();
};

// The rule column picks the function under test. The meaning of arg depends on the rule: the view
// bounds for preview, the requested width and height for resample, and the new width for lock (its
// height unused).
void TestAdjustments::sizesAndRules_data()
{
    QTest::addColumn<QString>("rule");
    QTest::addColumn<QSize>("in");
    QTest::addColumn<QSize>("arg");
    QTest::addColumn<QSize>("expected");
    // Preview copies in the 360 x 347 view.
    QTest::newRow("preview small")
        << "preview" << QSize(100, 80) << QSize(360, 347) << QSize(100, 80);
    // The width limits here: 360 / 3600 = 0.1, and 2400 * 0.1 = 240 fits under 347.
    QTest::newRow("preview wide") << "preview" << QSize(3600, 2400) << QSize(360, 347)
                                  << QSize(360, 240);
    // The height limits here: 347 / 2000 = 0.1735 gives a width of 173.5, expected as 174, so
    // preview sizes round rather than truncate.
    QTest::newRow("preview tall") << "preview" << QSize(1000, 2000) << QSize(360, 347)
                                  << QSize(174, 347);
    QTest::newRow("preview same ratio")
        << "preview" << QSize(720, 694) << QSize(360, 347) << QSize(360, 347);
    // Resample sizes: -1 keeps the proportions, rounded down.
    QTest::newRow("resample lock")
        << "resample" << QSize(1000, 333) << QSize(500, -1) << QSize(500, 166);
    // A height of 300 out of 600 halves the picture, so the width 800 becomes 400.
    QTest::newRow("resample lock height")
        << "resample" << QSize(800, 600) << QSize(-1, 300) << QSize(400, 300);
    // 3 * 10 / 1000 = 0.03 would floor to 0; a side never drops below 1.
    QTest::newRow("resample at least 1")
        << "resample" << QSize(1000, 3) << QSize(10, -1) << QSize(10, 1);
    // With neither side given, the size is unchanged.
    QTest::newRow("resample both -1")
        << "resample" << QSize(80, 60) << QSize(-1, -1) << QSize(80, 60);
    // The Lock rule of the size boxes: halves to even.
    QTest::newRow("lock half to even")
        << "lock" << QSize(500, 333) << QSize(1000, 0) << QSize(166, 0);
    // The expected values match in.width * in.height / arg.width with halves rounded to even: 400
    // * 600 / 800 = 300, 500 * 333 / 1000 = 166.5 becomes 166, and 3 * 3 / 2 = 4.5 becomes 4.
    QTest::newRow("lock plain") << "lock" << QSize(400, 600) << QSize(800, 0) << QSize(300, 0);
    QTest::newRow("lock half up to even") << "lock" << QSize(3, 3) << QSize(2, 0) << QSize(4, 0);
}

// For the lock rule only the width column of expected is compared.
void TestAdjustments::sizesAndRules()
{
    QFETCH(QString, rule);
    QFETCH(QSize, in);
    QFETCH(QSize, arg);
    QFETCH(QSize, expected);
    if (rule == QLatin1String("preview"))
        QCOMPARE(fitSize(in, arg), expected);
    else if (rule == QLatin1String("resample"))
        QCOMPARE(resampledSize(in, arg.width(), arg.height()), expected);
    else
        QCOMPARE(proportionalSide(in.width(), in.height(), arg.width()), expected.width());
}

void TestAdjustments::anchors()
{
    QCOMPARE(anchorAlignment(0), Qt::AlignLeft | Qt::AlignTop);
    QCOMPARE(anchorAlignment(11), Qt::AlignHCenter | Qt::AlignVCenter);
    QCOMPARE(anchorAlignment(21), Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(anchorAlignment(12), Qt::AlignHCenter | Qt::AlignBottom);
    // Cut with the centre anchor from 800 x 600 to 400 x 400 keeps the middle.
    const QImage src = gradient(800, 600);
    // Centring 400 x 400 inside 800 x 600 leaves (800 - 400) / 2 = 200 columns on the left and
    // (600 - 400) / 2 = 100 rows above, hence the copy at (200, 100).
    const QImage cut = resizeCanvas(src, 400, 400, anchorAlignment(11), Qt::white);
    QCOMPARE(cut.size(), QSize(400, 400));
    // The reference is converted to the cut's format, because samePixels is not used here.
    QCOMPARE(cut.copy(), src.copy(200, 100, 400, 400).convertToFormat(cut.format()));
}

// Normalised filter weights must reproduce a flat colour exactly, whether shrinking, stretching
// one axis, collapsing to 1 x 1 or enlarging. The corner pixel checks the edge windows, where the
// filter reaches outside the picture.
void TestAdjustments::resampleKeepsFlatColourAndAverages()
{
    for (ResampleFilter f :
         {ResampleFilter::Bilinear, ResampleFilter::Bicubic, ResampleFilter::Lanczos3}) {
        QImage flat(97, 61, QImage::Format_RGB32);
        flat.fill(qRgb(10, 128, 250));
        for (const QSize &s : {QSize(48, 30), QSize(300, 17), QSize(1, 1), QSize(390, 250)}) {
            const QImage r = resampleImage(flat, s.width(), s.height(), f);
            QCOMPARE(r.size(), s);
            QCOMPARE(r.format(), QImage::Format_RGB32);
            QCOMPARE(r.pixel(s.width() / 2, s.height() / 2), qRgb(10, 128, 250));
            QCOMPARE(r.pixel(0, 0), qRgb(10, 128, 250));
        }
        // A fine black and white checkerboard halved is grey, not aliased.
        QImage checker(64, 64, QImage::Format_RGB32);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                checker.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
        // Each output pixel covers a 2 x 2 block holding two black and two white cells, so the
        // ideal grey is 127.5; a leftover checker pattern would land near 0 or 255.
        const QImage half = resampleImage(checker, 32, 32, f);
        QVERIFY2(std::abs(qGray(half.pixel(16, 16)) - 128) <= 2,
                 qPrintable(QString::number(qGray(half.pixel(16, 16)))));
    }
}

// Without alpha weighting, the invisible red beside the blue would tint the blue edge. The test
// accepts no red at all in any pixel that has any opacity.
void TestAdjustments::resampleDoesNotBleedTransparentColour()
{
    // Opaque blue on the left, fully transparent red on the right.
    QImage image(40, 20, QImage::Format_ARGB32);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            image.setPixel(x, y, x < 20 ? qRgba(0, 0, 255, 255) : qRgba(255, 0, 0, 0));
    for (const QSize &s : {QSize(17, 9), QSize(120, 60)}) {
        const QImage r = resampleImage(image, s.width(), s.height());
        QCOMPARE(r.format(), QImage::Format_ARGB32);
        for (int x = 0; x < r.width(); ++x) {
            const QRgb c = r.pixel(x, r.height() / 2);
            if (qAlpha(c) > 0)
                QVERIFY2(qRed(c) == 0, qPrintable(QStringLiteral("red %1 at %2, alpha %3")
                                                      .arg(qRed(c))
                                                      .arg(x)
                                                      .arg(qAlpha(c))));
        }
        // The far ends must keep full opacity on the blue side and full transparency on the red
        // side after resampling.
        QCOMPARE(qAlpha(r.pixel(0, 0)), 255);
        QCOMPARE(qAlpha(r.pixel(r.width() - 1, 0)), 0);
    }
}

// Compares the default resample against references on a real photo.
void TestAdjustments::resampleMatchesAReferenceOnAPhoto()
{
    const QImage photo = corpusPhoto(QStringLiteral("exif/debian_plasma_FallenLeaf_2560x1600.jpg"));
    if (photo.isNull())
        QSKIP("the test corpus is missing");
    // Halving against a 2 x 2 box average: the same picture, a little sharper.
    QImage box(photo.width() / 2, photo.height() / 2, QImage::Format_RGB32);
    for (int y = 0; y < box.height(); ++y)
        for (int x = 0; x < box.width(); ++x) {
            int r = 0, g = 0, b = 0;
            for (int k = 0; k < 4; ++k) {
                const QRgb c = photo.pixel(2 * x + k % 2, 2 * y + k / 2);
                r += qRed(c), g += qGreen(c), b += qBlue(c);
            }
            // Adding 2 before dividing by 4 rounds the average to nearest instead of down.
            box.setPixel(x, y, qRgb((r + 2) / 4, (g + 2) / 4, (b + 2) / 4));
        }
    // A height of -1 keeps the proportions, which here lands exactly on the box size; the size
    // check below confirms that.
    const QImage half = resampleImage(photo, box.width(), -1);
    QCOMPARE(half.size(), box.size());
    QVERIFY2(meanDifference(half, box) < 3.0,
             qPrintable(QString::number(meanDifference(half, box))));
    // Enlarging and shrinking back comes close to the start.
    const QImage part = photo.copy(1000, 600, 300, 200);
    // 300 x 200 is enlarged 2.5 times to 750 x 500 and brought back, so the detail lost in both
    // steps must stay under a mean of 2 per channel.
    const QImage back = resampleImage(resampleImage(part, 750, 500), 300, 200);
    QVERIFY2(meanDifference(back, part) < 2.0,
             qPrintable(QString::number(meanDifference(back, part))));
}

// One axis of a windowed resample in doubles: each output pixel weighs the
// input pixels within the filter's reach (widened when shrinking), the
// weights normalised; the sums rounded and clamped to bytes.
QImage exactAxis(const QImage &in, int outSize, bool horizontal, int reach,
                 double (*kernel)(double))
{
    const int inSize = horizontal ? in.width() : in.height();
    QImage out(horizontal ? outSize : in.width(), horizontal ? in.height() : outSize,
               QImage::Format_RGB32);
    // scale is input pixels per output pixel. When shrinking (scale > 1), stretch widens the
    // kernel by the same factor, so every input pixel contributes instead of aliasing; when
    // enlarging, stretch stays 1.
    const double scale = double(inSize) / outSize, stretch = std::max(1.0, scale);
    for (int i = 0; i < outSize; ++i) {
        // The centre of output pixel i in input coordinates; for 261 to 130, scale is about
        // 2.0077, and i = 0 centres at about 1.004.
        const double centre = (i + 0.5) * scale;
        // lo and hi bound the input pixels within reach * stretch of the centre, clipped to the
        // picture. With reach 3 and the numbers above: lo = max(0, floor(1.004 - 6.023 + 0.5)) =
        // 0, and hi = min(261, floor(7.527)) = 7.
        const int lo = std::max(0, int(std::floor(centre - reach * stretch + 0.5)));
        const int hi = std::min(inSize, int(std::floor(centre + reach * stretch + 0.5)));
        std::vector<double> w;
        double sum = 0;
        for (int k = lo; k < hi; ++k)
            sum += w.emplace_back(kernel((k - centre + 0.5) / stretch));
        const int across = horizontal ? in.height() : in.width();
        for (int j = 0; j < across; ++j) {
            double c[3] = {0, 0, 0};
            for (int k = lo; k < hi; ++k) {
                const QRgb p = horizontal ? in.pixel(k, j) : in.pixel(j, k);
                c[0] += w[size_t(k - lo)] * qRed(p);
                c[1] += w[size_t(k - lo)] * qGreen(p);
                c[2] += w[size_t(k - lo)] * qBlue(p);
            }
            // Dividing by the weight sum normalises even the clipped windows at the borders, which
            // keeps flat colours exact there.
            auto v = [&](double x) { return std::clamp(int(std::lround(x / sum)), 0, 255); };
            const QRgb o = qRgb(v(c[0]), v(c[1]), v(c[2]));
            // The conditional is used only for its side effect, writing along the row or the
            // column.
            horizontal ? out.setPixel(i, j, o) : out.setPixel(j, i, o);
        }
    }
    return out;
}

double lanczos3(double x)
{
    // sinc(0) is defined as 1 to avoid 0 / 0 at the centre.
    auto sinc = [](double v) { return v == 0 ? 1.0 : std::sin(M_PI * v) / (M_PI * v); };
    // The product of sinc(x) and sinc(x / 3), cut off at |x| = 3, which matches the reach of 3
    // used below.
    return std::abs(x) < 3 ? sinc(x) * sinc(x / 3) : 0.0;
}

double catmullRom(double x)
{
    // The kernel is symmetric; x below 1 gives 1.5x^3 - 2.5x^2 + 1, and 1 <= x < 2 gives -0.5x^3 +
    // 2.5x^2 - 4x + 2. Both branches are 0 at x = 1, and the support ends at 2, the reach used for
    // bicubic.
    x = std::abs(x);
    if (x < 1)
        return (1.5 * x - 2.5) * x * x + 1;
    return x < 2 ? (((x - 5) * x + 8) * x - 4) * -0.5 : 0.0;
}

void TestAdjustments::resampleMatchesExactFiltersOnAPhoto_data()
{
    QTest::addColumn<int>("filter");
    QTest::addColumn<QSize>("size");
    // The part is 261 x 203, so 130 x 101 is just under half; the odd 97 x 43 shrinks each axis by
    // a different factor, and 391 x 250 enlarges by about 1.5.
    QTest::newRow("lanczos half") << int(ResampleFilter::Lanczos3) << QSize(130, 101);
    QTest::newRow("lanczos odd shrink") << int(ResampleFilter::Lanczos3) << QSize(97, 43);
    QTest::newRow("lanczos enlarge") << int(ResampleFilter::Lanczos3) << QSize(391, 250);
    // 87 x 67 is a third of 261 x 203 in both directions.
    QTest::newRow("bicubic third") << int(ResampleFilter::Bicubic) << QSize(87, 67);
}

void TestAdjustments::resampleMatchesExactFiltersOnAPhoto()
{
    QFETCH(int, filter);
    QFETCH(QSize, size);
    const QImage photo = corpusPhoto(QStringLiteral("exif/debian_plasma_FallenLeaf_2560x1600.jpg"));
    if (photo.isNull())
        QSKIP("the test corpus is missing");
    const QImage part = photo.copy(1200, 700, 261, 203).convertToFormat(QImage::Format_RGB32);
    const auto f = ResampleFilter(filter);
    // The reference kernel and its reach follow the filter under test; every filter other than
    // Lanczos3 is checked against catmullRom.
    const int reach = f == ResampleFilter::Lanczos3 ? 3 : 2;
    auto kernel = f == ResampleFilter::Lanczos3 ? lanczos3 : catmullRom;
    // The reference resamples the rows first, then the columns, rounding to bytes between the
    // passes.
    const QImage exact = exactAxis(exactAxis(part, size.width(), true, reach, kernel),
                                   size.height(), false, reach, kernel);
    const QImage got = resampleImage(part, size.width(), size.height(), f);
    QCOMPARE(got.size(), size);
    QCOMPARE(got.format(), QImage::Format_RGB32);
    int worst = 0;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const QRgb a = got.pixel(x, y), b = exact.pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
        }
    // One level per channel allows for rounding differences between the separable passes.
    QVERIFY2(worst <= 1, qPrintable(QString::number(worst)));
}

void TestAdjustments::contrastPageIsContrastThenBrightness()
{
    const QImage photo = corpusPhoto(QStringLiteral("exif/debian_plasma_FallenLeaf_2560x1600.jpg"));
    if (photo.isNull())
        QSKIP("the test corpus is missing");
    // The part is in ARGB32, and the half-transparent pixel makes alpha handling part of the
    // comparison.
    QImage part = photo.copy(900, 500, 320, 240).convertToFormat(QImage::Format_ARGB32);
    part.setPixel(3, 3, qRgba(200, 10, 90, 77));
    const Selection sel = Selection::ellipse(QRect(20, 10, 250, 200));
    // The pairs include contrast alone, brightness alone, both together, and the ±100 extremes.
    for (const auto &[c, b] : {std::pair{30, 0}, {-40, 25}, {100, -100}, {0, 60}}) {
        Adjustment page;
        page.page = Adjustment::Page::Contrast;
        page.contrast = c;
        page.brightness = b;
        QCOMPARE(applyAdjustment(part, page, sel, Qt::white),
                 intensity(contrast(part, c, sel), b, sel));
        // An empty selection is compared with the calls that take no selection, meaning the whole
        // picture.
        QCOMPARE(applyAdjustment(part, page, {}, Qt::white), intensity(contrast(part, c), b));
    }
}

void TestAdjustments::rotateRightAnglesExactly()
{
    const QImage src = gradient(31, 17);
    // A positive 90 is a counter-clockwise quarter turn and matches turnLeft; -90 matches
    // turnRight.
    QCOMPARE(rotateImage(src, 90, Qt::white), turnLeft(src).convertToFormat(QImage::Format_RGB32));
    QCOMPARE(rotateImage(src, -90, Qt::white),
             turnRight(src).convertToFormat(QImage::Format_RGB32));
    // Two full turns give back the very picture, format included.
    QCOMPARE(rotateImage(src, 720, Qt::white), src);
    // A half turn of a 31 x 17 picture puts the opposite corner, (30, 16), at (0, 0).
    QCOMPARE(rotateImage(src, 180, Qt::white).pixel(0, 0), src.pixel(30, 16));
}

void TestAdjustments::rotateAnyAngle()
{
    QImage src(200, 100, QImage::Format_RGB32);
    src.fill(qRgb(0, 0, 0));
    // A white mark at the middle of the right edge.
    for (int y = 45; y < 55; ++y)
        for (int x = 185; x < 200; ++x)
            src.setPixel(x, y, qRgb(255, 255, 255));
    const QColor bg(0, 200, 0);
    const QImage r = rotateImage(src, 30, bg);
    // The canvas holds the turned rectangle.
    const int w = int(std::ceil(200 * std::cos(M_PI / 6) + 100 * std::sin(M_PI / 6)));
    QVERIFY(std::abs(r.width() - w) <= 1);
    QCOMPARE(r.format(), QImage::Format_RGB32);
    // Exposed corners take the background; the middle stays black.
    QCOMPARE(r.pixel(0, 0), bg.rgb());
    QCOMPARE(r.pixel(r.width() - 1, r.height() - 1), bg.rgb());
    QCOMPARE(r.pixel(r.width() / 2, r.height() / 2), qRgb(0, 0, 0));
    // Counter-clockwise: the mark moves up and stays right of the centre.
    const QPointF c(r.width() / 2.0, r.height() / 2.0);
    // The mark's centre is about 92 pixels right of the picture's centre, at (192, 50) against
    // (100, 50). Turned 30° counter-clockwise, it moves right by 92 cos 30° and up by 92 sin 30°,
    // where up is negative y.
    const QPointF mark = c + QPointF(92 * std::cos(M_PI / 6), -92 * std::sin(M_PI / 6));
    QCOMPARE(r.pixel(mark.toPoint()), qRgb(255, 255, 255));
    // The edges are blended, not stepped: some pixel along an edge lies
    // between the picture's black and the background.
    bool blended = false;
    for (int x = 0; x < r.width() && !blended; ++x) {
        // A row at a quarter of the height crosses a slanted edge between the green background and
        // the black picture. A green value strictly between the two shows anti-aliasing.
        const QRgb p = r.pixel(x, r.height() / 4);
        blended = qGreen(p) > 20 && qGreen(p) < 180;
    }
    QVERIFY(blended);
}

void TestAdjustments::rotateKeepsTransparencyInsideThePicture()
{
    QImage src(60, 60, QImage::Format_ARGB32);
    src.fill(qRgba(0, 0, 0, 0));
    // A fully transparent source, turned by an angle that is not a right angle.
    const QImage r = rotateImage(src, 13, Qt::white);
    QCOMPARE(r.format(), QImage::Format_ARGB32);
    // The inside stays transparent, while the exposed corners take the opaque background.
    QCOMPARE(qAlpha(r.pixel(r.width() / 2, r.height() / 2)), 0);
    QCOMPARE(r.pixel(0, 0), qRgba(255, 255, 255, 255));
}

void TestAdjustments::identityPagesChangeNothing()
{
    const QImage src = gradient(50, 40);
    for (auto page : {Adjustment::Page::Rotate, Adjustment::Page::Contrast, Adjustment::Page::Rgb,
                      Adjustment::Page::Hsl}) {
        Adjustment a;
        a.page = page;
        // A default Adjustment on each of these pages must be the identity and leave every pixel
        // as it was.
        QVERIFY(a.isIdentity());
        QVERIFY(samePixels(applyAdjustment(src, a, {}, Qt::white), src));
    }
    Adjustment turn;
    // A full turn counts as no rotation, but any flip on top of it makes the adjustment do
    // something.
    turn.angle = 360;
    QVERIFY(turn.isIdentity());
    turn.flipHorizontal = true;
    QVERIFY(!turn.isIdentity());
    // Flipped twice over the same axis is the picture again; flips take the
    // whole picture even with a selection.
    const Selection corner = Selection::rect(QRect(0, 0, 10, 10));
    // The 10 x 10 selection is ignored: the result equals flipping the whole picture horizontally.
    QCOMPARE(applyAdjustment(src, turn, corner, Qt::white), flip(src, Qt::Horizontal));
}

void TestAdjustments::colourPagesKeepToTheSelection()
{
    const QImage src = gradient(50, 40);
    // The rectangle spans x 10 to 29 and y 10 to 24, so (15, 15) is inside and (0, 0) is outside.
    const Selection sel = Selection::rect(QRect(10, 10, 20, 15));
    Adjustment a;
    a.page = Adjustment::Page::Rgb;
    a.red = 80;
    const QImage out = applyAdjustment(src, a, sel, Qt::white);
    QCOMPARE(out.pixel(0, 0), src.pixel(0, 0));
    // In gradient(50, 40), red at x = 15 is 15 * 255 / 49 = 78, so +80 gives 158, well under the
    // 255 cap.
    QCOMPARE(qRed(out.pixel(15, 15)), std::min(255, qRed(src.pixel(15, 15)) + 80));
    a = Adjustment();
    a.page = Adjustment::Page::Contrast;
    a.brightness = 50;
    const QImage brighter = applyAdjustment(src, a, {}, Qt::white);
    QVERIFY(qGray(brighter.pixel(25, 20)) > qGray(src.pixel(25, 20)));
    a = Adjustment();
    a.page = Adjustment::Page::Hsl;
    a.saturation = -100;
    const QImage grey = applyAdjustment(src, a, {}, Qt::white);
    const QRgb g = grey.pixel(25, 20);
    // Saturation -100 must leave the three channels within one level of each other.
    QVERIFY(std::abs(qRed(g) - qBlue(g)) <= 1 && std::abs(qRed(g) - qGreen(g)) <= 1);
}

void TestAdjustments::previewFollowsWithinAFrame()
{
    const QImage photo = corpusPhoto(QStringLiteral("exif/debian_plasma_FallenLeaf_2560x1600.jpg"));
    if (photo.isNull())
        QSKIP("the test corpus is missing");
    // The photo reduced to the preview bounds, as the dialog would show it.
    const QSize s = fitSize(photo.size(), QSize(360, 347));
    const QImage copy = resampleImage(photo, s.width(), s.height(), ResampleFilter::Bilinear);
    QList<Adjustment> pages;
    Adjustment a;
    a.angle = 12.5;
    a.flipHorizontal = true;
    pages << a;
    a = Adjustment();
    a.page = Adjustment::Page::Contrast;
    a.contrast = 40;
    a.brightness = -20;
    pages << a;
    a = Adjustment();
    a.page = Adjustment::Page::Rgb;
    a.red = 100;
    pages << a;
    a = Adjustment();
    a.page = Adjustment::Page::Hsl;
    a.hue = 30;
    a.saturation = 20;
    a.luminosity = -10;
    pages << a;
    for (const Adjustment &page : pages) {
        // The best of five runs is kept, so a single slow run caused by scheduling does not fail
        // the 30 ms frame budget.
        double best = 1e9;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer t;
            t.start();
            const QImage out = applyAdjustment(copy, page, {}, Qt::white);
            best = std::min(best, t.nsecsElapsed() / 1e6);
            QVERIFY(!out.isNull());
        }
        QVERIFY2(best < 30.0,
                 qPrintable(QStringLiteral("page %1 took %2 ms").arg(int(page.page)).arg(best)));
    }
}

void TestAdjustments::wbmpRoundTrip_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QByteArray>("header");
    // Each row of the expected header is compared byte for byte with the start of the encoded
    // file.
    QTest::newRow("1 x 1") << QSize(1, 1) << QByteArray::fromHex("00000101");
    QTest::newRow("127 x 3") << QSize(127, 3) << QByteArray::fromHex("00007f03");
    QTest::newRow("128 x 5") << QSize(128, 5) << QByteArray::fromHex("0000810005");
    QTest::newRow("129 x 2") << QSize(129, 2) << QByteArray::fromHex("0000810102");
    QTest::newRow("2560 x 3") << QSize(2560, 3) << QByteArray::fromHex("0000940003");
    // Each row takes (width + 7) / 8 bytes; 3 wide takes 1 byte, so the body is 16384 bytes. For
    // 129 x 2, it is 17 * 2 = 34 bytes.
    QTest::newRow("3 x 16384") << QSize(3, 16384) << QByteArray::fromHex("000003818000");
}

void TestAdjustments::wbmpRoundTrip()
{
    QFETCH(QSize, size);
    QFETCH(QByteArray, header);
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, (x * 7 + y * 3) % 5 < 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    const QByteArray bytes = encodeWbmp(image);
    QCOMPARE(bytes.left(header.size()).toHex(), header.toHex());
    // The encoded size is exactly the header followed by whole bytes per row, with no padding or
    // trailer.
    QCOMPARE(bytes.size(), header.size() + (size.width() + 7) / 8 * size.height());

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picture.wbmp"));
    QString error;
    // An empty option set is passed; error is filled only when the write fails.
    QVERIFY2(writeImage(image, path, {}, &error), qPrintable(error));
    const ReadResult back = readImage(path);
    QVERIFY2(back.ok(), qPrintable(back.error));
    QCOMPARE(back.image.size(), size);
    QVERIFY(samePixels(back.image, image));
}

void TestAdjustments::savedJpegKeepsMetadata()
{
    const QString source = corpus(QStringLiteral("exif/exifsamples_hdr_canon_hdr_NO.jpg"));
    if (!QFile::exists(source))
        QSKIP("the test corpus is missing");
    const ExivFile before = readExiv(source);
    // The source carries a turned orientation, so the reader's upright pixels differ from the
    // stored ones.
    QCOMPARE(exifNumber(before.exif, "Exif.Image.Orientation"), 6L);
    const ReadResult read = readImage(source);
    QVERIFY(read.ok());
    // Read upright, then changed before saving.
    const QImage saved = resampleImage(read.image, 768, -1);
    QCOMPARE(saved.size(), QSize(768, 1024));

    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("saved.jpg"));
    QString error;
    QVERIFY2(writeImageKeepingMetadata(saved, target, source, {}, &error), qPrintable(error));
    const ExivFile after = readExiv(target);
    // The pixels are already upright, so the saved orientation must be reset to 1, and the pixel
    // dimensions must be those of the saved picture.
    QCOMPARE(exifNumber(after.exif, "Exif.Image.Orientation"), 1L);
    QCOMPARE(exifNumber(after.exif, "Exif.Photo.PixelXDimension"), 768L);
    QCOMPARE(exifNumber(after.exif, "Exif.Photo.PixelYDimension"), 1024L);
    // Returns an empty string when the key is absent, so the check above it fails if the source
    // has no model.
    const auto model = [](const Exiv2::ExifData &exif) {
        const auto it = exif.findKey(Exiv2::ExifKey("Exif.Image.Model"));
        return it == exif.end() ? std::string() : it->toString();
    };
    QVERIFY(!model(before.exif).empty());
    QCOMPARE(model(after.exif), model(before.exif));
    QVERIFY(!after.iptc.empty());
    // The IPTC and XMP sets must be carried over whole, entry for entry.
    QCOMPARE(after.iptc.count(), before.iptc.count());
    QVERIFY(!after.xmp.empty());
    QCOMPARE(after.xmp.count(), before.xmp.count());
    // The picture reads back upright at its size, and its thumbnail is the
    // saved picture's, upright too.
    const ReadResult back = readImage(target);
    QCOMPARE(back.image.size(), QSize(768, 1024));
    // The saved file's EXIF thumbnail must show the saved picture, not the source's, shrunk and in
    // portrait orientation.
    const QImage thumb = readExifThumbnail(target);
    QVERIFY(!thumb.isNull());
    QVERIFY2(thumb.height() > thumb.width(), "the thumbnail is not upright");
    const QImage reduced =
        saved.scaled(thumb.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QVERIFY(meanDifference(thumb, reduced) < 12.0);
}

void TestAdjustments::savedJpegKeepsItsColourProfile()
{
    const QString source = corpus(QStringLiteral("exif/orientation/landscape_6.jpg"));
    if (!QFile::exists(source))
        QSKIP("the test corpus is missing");
    const ExivFile before = readExiv(source);
    // The source must declare a profile, or the comparison below would prove nothing.
    QVERIFY(!before.icc.isEmpty());
    const ReadResult read = readImage(source);
    QVERIFY(read.ok());
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("saved.jpeg"));
    QString error;
    QVERIFY2(writeImageKeepingMetadata(read.image, target, source, {}, &error), qPrintable(error));
    const ExivFile after = readExiv(target);
    // The profile bytes are copied exactly, and the orientation is reset just as for the JPEG
    // without a profile.
    QCOMPARE(after.icc, before.icc);
    QCOMPARE(exifNumber(after.exif, "Exif.Image.Orientation"), 1L);
    // The pixels were put back into the profile's space: read again they show
    // the colours the editor had.
    const ReadResult back = readImage(target);
    QCOMPARE(back.image.size(), read.image.size());
    // Reading the saved file converts the pixels from the profile again, so a mean difference
    // under 3 shows that the save converted them back into the profile's space.
    QVERIFY2(meanDifference(back.image, read.image) < 3.0,
             qPrintable(QString::number(meanDifference(back.image, read.image))));
}

void TestAdjustments::savedTiffKeepsMetadata()
{
    const QString source = corpus(QStringLiteral("exif/exifsamples_hdr_canon_hdr_NO.jpg"));
    if (!QFile::exists(source))
        QSKIP("the test corpus is missing");
    const ReadResult read = readImage(source);
    const QImage saved = resampleImage(read.image, 300, -1);
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("saved.tif"));
    QString error;
    QVERIFY2(writeImageKeepingMetadata(saved, target, source, {}, &error), qPrintable(error));
    const ExivFile after = readExiv(target);
    QCOMPARE(exifNumber(after.exif, "Exif.Image.Orientation"), 1L);
    // The TIFF's own image width entry must also follow the 300-pixel save.
    QCOMPARE(exifNumber(after.exif, "Exif.Image.ImageWidth"), 300L);
    QCOMPARE(exifNumber(after.exif, "Exif.Photo.PixelXDimension"), 300L);
    QVERIFY(!after.iptc.empty());
    QVERIFY(!after.xmp.empty());
    const ReadResult back = readImage(target);
    QVERIFY2(back.ok(), qPrintable(back.error));
    QCOMPARE(back.image.size(), saved.size());
    // The tolerance is tighter than for the JPEG saves.
    QVERIFY(meanDifference(back.image, saved) < 1.0);
    // One page: the metadata adds no directory a reader would take for one.
    QCOMPARE(readImageParams(target).params.frameCount, 1);

    // A TIFF with more directories (a thumbnail, a reduced copy) hands on
    // only what belongs to its first picture.
    const QString pages = corpus(QStringLiteral("formats/tiff/tm_662260-color.tif"));
    const ReadResult many = readImage(pages);
    QVERIFY(many.ok());
    const QString second = dir.filePath(QStringLiteral("second.tif"));
    QVERIFY2(writeImageKeepingMetadata(many.image, second, pages, {}, &error), qPrintable(error));
    const ExivFile written = readExiv(second);
    QVERIFY(!written.exif.empty());
    // Every EXIF entry kept must belong to one of these four groups; the key of any other is
    // printed as the failure message.
    for (const Exiv2::Exifdatum &d : written.exif)
        QVERIFY2(d.groupName() == "Image" || d.groupName() == "Photo" ||
                     d.groupName() == "GPSInfo" || d.groupName() == "Iop",
                 d.key().c_str());
}

void TestAdjustments::saveWithoutMetadataSourceStillWrites()
{
    QTemporaryDir dir;
    const QImage image = gradient(20, 10);
    // No source, a source without metadata, and a format that takes none.
    for (const QString &name :
         {QStringLiteral("a.jpg"), QStringLiteral("b.tif"), QStringLiteral("c.png")}) {
        const QString target = dir.filePath(name);
        QString error;
        // An empty source path means no metadata to copy, and the write must still succeed.
        QVERIFY2(writeImageKeepingMetadata(image, target, QString(), {}, &error),
                 qPrintable(error));
        // The target is its own source here: the file just written is read for metadata while
        // being overwritten.
        QVERIFY2(writeImageKeepingMetadata(image, target, target, {}, &error), qPrintable(error));
        QCOMPARE(readImage(target).image.size(), image.size());
    }
}

void TestAdjustments::everyCameraFileSavesWithItsMetadata()
{
    // Odd makers' notes, empty strings, bad types and cut files: the picture
    // is always saved, upright, with whatever metadata could go along.
    QDir dir(corpus(QStringLiteral("exif")));
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.jpg")}, QDir::Files);
    if (files.isEmpty())
        QSKIP("the test corpus is missing");
    QTemporaryDir out;
    int withExif = 0;
    for (const QFileInfo &f : files) {
        // Files over 2 MB are skipped.
        if (f.size() > 2'000'000)
            continue; // the large wallpapers add time, not cases
        const ReadResult read = readImage(f.filePath());
        // Files the reader rejects are passed over rather than counted as failures.
        if (!read.ok())
            continue;
        const QString target = out.filePath(f.fileName());
        QString error;
        QVERIFY2(writeImageKeepingMetadata(read.image, target, f.filePath(), {}, &error),
                 qPrintable(f.fileName() + QStringLiteral(": ") + error));
        const ReadResult back = readImage(target);
        QVERIFY2(back.ok(), qPrintable(f.fileName()));
        QCOMPARE(back.image.size(), read.image.size());
        const ExivFile after = readExiv(target);
        const long orientation = exifNumber(after.exif, "Exif.Image.Orientation");
        // After any save, the orientation is either absent or upright.
        QVERIFY2(orientation == -1 || orientation == 1, qPrintable(f.fileName()));
        withExif += after.exif.empty() ? 0 : 1;
    }
    // At least ten files must keep some EXIF, so a save that silently dropped all metadata would
    // fail here.
    QVERIFY(withExif >= 10);
}

// The test needs no GUI application. The moc output is included because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(TestAdjustments)
#include "tst_adjustments.moc"
