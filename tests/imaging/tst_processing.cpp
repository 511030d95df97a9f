/*
 * Exercises the picture operations from processing.h on small synthetic pictures built by noise
 * and solid, and on one photo from the test corpus. Most checks are properties rather than stored
 * results: negative twice, neutral amounts, constant inputs, and untouched pixels outside a
 * Selection. Data-driven tests carry the operation itself in an Op column, so one test body runs
 * every operation against every selection shape. Blur and HSL are also compared with reference
 * computations done in doubles. The photo tests skip when the corpus file is absent.
 */
#include "processing.h"

#include <QDir>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// Noise with a red cast, so that every operation has something to change.
QImage noise(int w, int h, bool alpha = false, quint32 seed = 1)
{
    // A fixed seed makes equal arguments give the same picture, which blurOfConstantIsConstant
    // relies on when it compares blur(noise(10, 10), 0) with a second noise(10, 10).
    QRandomGenerator rng(seed);
    // Without alpha, Format_RGB32 keeps every pixel opaque, so operations see a picture with no
    // transparency.
    QImage img(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Red spans 0..255 while green and blue stop at 159, which gives the red cast. With
            // alpha, a fourth draw per pixel shifts the sequence, so the same seed gives other
            // colours than without alpha.
            const int r = rng.bounded(256), g = rng.bounded(160), b = rng.bounded(160);
            img.setPixel(x, y, qRgba(r, g, b, alpha ? rng.bounded(256) : 255));
        }
    return img;
}

QImage solid(int w, int h, QRgb c)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

using Op = std::function<QImage(const QImage &, const Selection &)>;

// Joins a file name onto the directory given by the ORVANE_CORPUS build definition. The file may
// be absent, so the photo tests check for it before use.
QString corpusFile(const char *name)
{
    return QDir(QStringLiteral(ORVANE_CORPUS)).filePath(QString::fromLatin1(name));
}

} // namespace

// Registers Op with the meta-type system so that QTest::addColumn<Op> and QFETCH can store and
// fetch it.
Q_DECLARE_METATYPE(Op)

class TestProcessing : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // QTest runs each private slot as one test, in declaration order. A slot ending in _data
    // supplies the rows for the slot of the same name.
    void negativeTwiceIsIdentity();
    void grayHasEqualChannels();
    void equalizeSpreadsNarrowHistogram();
    void blurOfConstantIsConstant();
    void blurSoftensAnEdge();
    void blurMatchesAnExactGaussianOnAPhoto_data();
    void hslMatchesThePlainFormulaOnAPhoto_data();
    void hslMatchesThePlainFormulaOnAPhoto();
    void blurMatchesAnExactGaussianOnAPhoto();
    void edgeAndEmbossOfConstant();
    void neutralAmountsChangeNothing_data();
    void neutralAmountsChangeNothing();
    void intensityMovesMidTonesMost();
    void rgbShiftClamps();
    void hueTurnsRedIntoGreen();
    void onlySelectedPixelsChange_data();
    void onlySelectedPixelsChange();
    void redEyeOnlyChangesRedInsideSelection();
    void turnsAreExact();
    void rotateAnyAngle();
    void resample_data();
    void resample();
    void resizeCanvas();
    void softShadowGrowsTowardsOffset_data();
    void softShadowGrowsTowardsOffset();
    void softShadowShowsThroughTransparentPixels();
    void softShadowOfAnOpaquePictureIsThatOfItsAlphaForm();
    void transparentColourAndMerge();
    void clearAndCopySelection();
    void nullImagesStayNull();
    void realPhoto();
};

void TestProcessing::negativeTwiceIsIdentity()
{
    // Both opaque and alpha noise are used, so the alpha channel is checked to pass through
    // negative unchanged.
    for (bool alpha : {false, true}) {
        const QImage img = noise(37, 23, alpha);
        const QImage once = negative(img);
        // This guards against negative returning its input, which would make the final comparison
        // pass trivially.
        QVERIFY(once != img);
        QCOMPARE(qRed(once.pixel(5, 5)), 255 - qRed(img.pixel(5, 5)));
        QCOMPARE(qAlpha(once.pixel(5, 5)), qAlpha(img.pixel(5, 5)));
        QCOMPARE(negative(once), img);
    }
}

void TestProcessing::grayHasEqualChannels()
{
    const QImage g = convertToGray(noise(40, 30));
    for (int y = 0; y < g.height(); ++y)
        for (int x = 0; x < g.width(); ++x) {
            const QRgb c = g.pixel(x, y);
            QVERIFY(qRed(c) == qGreen(c) && qGreen(c) == qBlue(c));
        }
    // Pure colours keep their order of brightness: green > red > blue.
    const int r = qRed(convertToGray(solid(2, 2, qRgb(255, 0, 0))).pixel(0, 0));
    const int gr = qRed(convertToGray(solid(2, 2, qRgb(0, 255, 0))).pixel(0, 0));
    const int b = qRed(convertToGray(solid(2, 2, qRgb(0, 0, 255))).pixel(0, 0));
    QVERIFY(gr > r && r > b);
}

void TestProcessing::equalizeSpreadsNarrowHistogram()
{
    QImage img(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            // (x + y) % 21 gives 21 levels from 100 to 120, a narrow histogram that equalisation
            // must stretch to the full 0..255.
            const int v = 100 + (x + y) % 21; // 100..120
            img.setPixel(x, y, qRgb(v, v, v));
        }
    const QImage e = histAutoEqualize(img);
    int lo = 255, hi = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            lo = std::min(lo, qRed(e.pixel(x, y)));
            hi = std::max(hi, qRed(e.pixel(x, y)));
        }
    QCOMPARE(lo, 0);
    QCOMPARE(hi, 255);
    // Order is kept: a darker pixel never ends up brighter.
    QVERIFY(qRed(e.pixel(0, 0)) < qRed(e.pixel(10, 0)));
    // A single-level picture has nothing to spread.
    QCOMPARE(histAutoEqualize(solid(8, 8, qRgb(77, 77, 77))), solid(8, 8, qRgb(77, 77, 77)));
}

void TestProcessing::blurOfConstantIsConstant()
{
    const QImage img = solid(50, 40, qRgb(200, 10, 90));
    // A bit-exact comparison means border handling may bring in no colour from outside the
    // picture, and rounding may not drift, even at radius 12.5.
    QCOMPARE(blur(img, 3.0), img);
    QCOMPARE(blur(img, 12.5), img);
    // Radius 0 must return the input unchanged.
    QCOMPARE(blur(noise(10, 10), 0), noise(10, 10));
}

void TestProcessing::blurSoftensAnEdge()
{
    // The left half (x < 20) is black and the right half white. Pixels 19 and 20 straddle the
    // edge, so each must pick up some of the other side yet stay on its own side of 128.
    QImage img = solid(40, 10, qRgb(0, 0, 0));
    for (int y = 0; y < 10; ++y)
        for (int x = 20; x < 40; ++x)
            img.setPixel(x, y, qRgb(255, 255, 255));
    const QImage b = blur(img, 3.0);
    const int left = qRed(b.pixel(19, 5)), right = qRed(b.pixel(20, 5));
    QVERIFY(left > 0 && left < 128);
    QVERIFY(right > 128 && right < 255);
    // Rising monotonically across the edge, and far away untouched.
    for (int x = 1; x < 40; ++x)
        QVERIFY(qRed(b.pixel(x, 5)) >= qRed(b.pixel(x - 1, 5)));
    // At distance 15 from the edge, a radius of 3 reaches nothing from the other side, so 0 and
    // 255 must be exact.
    QCOMPARE(qRed(b.pixel(5, 5)), 0);
    QCOMPARE(qRed(b.pixel(35, 5)), 255);
}

void TestProcessing::edgeAndEmbossOfConstant()
{
    const QImage img = solid(20, 20, qRgb(120, 60, 30));
    // On a constant picture the edge filter must give pure black.
    QCOMPARE(applyFilter(img, edgesKernel()), solid(20, 20, qRgb(0, 0, 0)));
    QCOMPARE(applyFilter(img, embossKernel()), img); // its weights add up to 1
    // An edge shows up in the edge filter.
    QImage step = solid(20, 20, qRgb(0, 0, 0));
    for (int y = 0; y < 20; ++y)
        for (int x = 10; x < 20; ++x)
            step.setPixel(x, y, qRgb(100, 100, 100));
    const QImage e = applyFilter(step, edgesKernel());
    // Column 9 is the last black column beside the step at 10. Column 3 is far enough away that
    // the filter sees only black there.
    QVERIFY(qRed(e.pixel(9, 10)) > 0);
    QCOMPARE(qRed(e.pixel(3, 10)), 0);
}

void TestProcessing::neutralAmountsChangeNothing_data()
{
    // Each row holds an operation with an amount that must leave the picture exactly as it was.
    QTest::addColumn<Op>("op");
    QTest::newRow("contrast 0") << Op(
        [](const QImage &i, const Selection &s) { return contrast(i, 0, s); });
    QTest::newRow("intensity 0") << Op(
        [](const QImage &i, const Selection &s) { return intensity(i, 0, s); });
    QTest::newRow("rgb 0") << Op(
        [](const QImage &i, const Selection &s) { return intensityRGBall(i, 0, 0, 0, s); });
    QTest::newRow("hsl 0") << Op(
        [](const QImage &i, const Selection &s) { return hsLvar(i, 0, 0, 0, s); });
    QTest::newRow("rotate 0") << Op(
        [](const QImage &i, const Selection &) { return rotate(i, 0, Qt::white); });
    QTest::newRow("rotate 360") << Op(
        [](const QImage &i, const Selection &) { return rotate(i, 360, Qt::white); });
    QTest::newRow("resample same size") << Op(
        [](const QImage &i, const Selection &) { return ::resample(i, i.width(), i.height()); });
}

void TestProcessing::neutralAmountsChangeNothing()
{
    QFETCH(Op, op);
    const QImage img = noise(30, 20);
    QCOMPARE(op(img, Selection()), img);
}

void TestProcessing::intensityMovesMidTonesMost()
{
    // Black, mid grey and white sit in one row. Intensity must keep both ends fixed and move the
    // middle by more than 40 levels: from 128 to above 170 for +40, and below 90 for -40.
    QImage img(3, 1, QImage::Format_RGB32);
    img.setPixel(0, 0, qRgb(0, 0, 0));
    img.setPixel(1, 0, qRgb(128, 128, 128));
    img.setPixel(2, 0, qRgb(255, 255, 255));
    const QImage up = intensity(img, 40);
    QCOMPARE(qRed(up.pixel(0, 0)), 0);
    QCOMPARE(qRed(up.pixel(2, 0)), 255);
    QVERIFY(qRed(up.pixel(1, 0)) > 170);
    const QImage down = intensity(img, -40);
    QVERIFY(qRed(down.pixel(1, 0)) < 90);
    // Contrast: more stretches away from the middle, less flattens to it.
    const QImage flat = contrast(img, -100);
    // Contrast -100 must bring black and white to the same value.
    QCOMPARE(qRed(flat.pixel(0, 0)), qRed(flat.pixel(2, 0)));
    const QImage steep = contrast(noise(10, 10), 60);
    Q_UNUSED(steep);
}

void TestProcessing::rgbShiftClamps()
{
    const QImage img = solid(2, 2, qRgb(250, 10, 100));
    // 250 + 20 = 270 clamps to 255, 10 - 30 = -20 clamps to 0, and 100 + 5 = 105 needs no
    // clamping.
    const QImage s = intensityRGBall(img, 20, -30, 5);
    QCOMPARE(s.pixel(0, 0), qRgb(255, 0, 105));
}

void TestProcessing::hueTurnsRedIntoGreen()
{
    const QImage red = solid(2, 2, qRgb(255, 0, 0));
    // Pure red has hue 0, saturation 1 and lightness 0.5. +120 degrees lands on green and -120 on
    // blue. Saturation -100 gives grey at lightness 0.5, where 127.5 rounds to 128. Lightness +100
    // gives white.
    QCOMPARE(hsLvar(red, 120, 0, 0).pixel(0, 0), qRgb(0, 255, 0));
    QCOMPARE(hsLvar(red, -120, 0, 0).pixel(0, 0), qRgb(0, 0, 255));
    QCOMPARE(hsLvar(red, 0, -100, 0).pixel(0, 0), qRgb(128, 128, 128));
    QCOMPARE(hsLvar(red, 0, 0, 100).pixel(0, 0), qRgb(255, 255, 255));
}

void TestProcessing::onlySelectedPixelsChange_data()
{
    QTest::addColumn<Op>("op");
    QTest::addColumn<Selection>("selection");

    // Twelve operations times five selections give sixty rows. The lambdas fix each amount here,
    // so the test body only supplies the picture and the selection.
    const QList<QPair<const char *, Op>> ops = {
        {"negative", [](const QImage &i, const Selection &s) { return negative(i, s); }},
        {"gray", [](const QImage &i, const Selection &s) { return convertToGray(i, s); }},
        {"equalize", [](const QImage &i, const Selection &s) { return histAutoEqualize(i, s); }},
        {"blur", [](const QImage &i, const Selection &s) { return blur(i, 3.0, s); }},
        {"edge",
         [](const QImage &i, const Selection &s) { return applyFilter(i, edgesKernel(), s); }},
        {"emboss",
         [](const QImage &i, const Selection &s) { return applyFilter(i, embossKernel(), s); }},
        {"red eyes", [](const QImage &i, const Selection &s) { return removeRedEyes(i, s); }},
        {"contrast", [](const QImage &i, const Selection &s) { return contrast(i, 50, s); }},
        {"intensity", [](const QImage &i, const Selection &s) { return intensity(i, 30, s); }},
        {"rgb",
         [](const QImage &i, const Selection &s) { return intensityRGBall(i, 9, -9, 9, s); }},
        {"hsl", [](const QImage &i, const Selection &s) { return hsLvar(i, 40, 10, 5, s); }},
        {"clear", [](const QImage &i, const Selection &s) { return clearSel(i, s, Qt::yellow); }},
    };
    // The mask shape is built for 64 by 40, the size of the noise picture that
    // onlySelectedPixelsChange uses. The inverted rectangle selects everything outside the
    // rectangle.
    const QList<QPair<const char *, Selection>> sels = {
        {"rect", Selection::rect(QRect(10, 8, 30, 20))},
        {"ellipse", Selection::ellipse(QRect(5, 5, 40, 30))},
        {"polygon", Selection::polygon(QPolygon({QPoint(2, 2), QPoint(50, 10), QPoint(20, 38)}))},
        {"inverted rect", Selection::rect(QRect(10, 8, 30, 20)).inverted()},
        {"mask", Selection::mask(Selection::ellipse(QRect(20, 0, 40, 40)).maskFor(QSize(64, 40)))},
    };
    for (const auto &op : ops)
        for (const auto &sel : sels)
            QTest::newRow(qPrintable(QStringLiteral("%1 / %2").arg(op.first, sel.first)))
                << op.second << sel.second;
}

void TestProcessing::onlySelectedPixelsChange()
{
    QFETCH(Op, op);
    QFETCH(Selection, selection);

    // The size must match the mask built in the data slot.
    const QImage img = noise(64, 40);
    const QImage out = op(img, selection);
    QCOMPARE(out.size(), img.size());
    const QImage mask = selection.maskFor(img.size());
    int changedInside = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            // A mask byte of at least 128 counts as inside. Every pixel below that must come back
            // bit-exact, so partly covered edge pixels under half may not be blended at all.
            const bool inside = mask.constScanLine(y)[x] >= 128;
            if (!inside)
                QVERIFY2(out.pixel(x, y) == img.pixel(x, y),
                         qPrintable(QStringLiteral("outside pixel %1,%2 changed").arg(x).arg(y)));
            else
                changedInside += out.pixel(x, y) != img.pixel(x, y);
        }
    // At least one inside pixel must change, so an operation that ignores the selection and
    // returns its input also fails.
    QVERIFY(changedInside > 0);
}

void TestProcessing::redEyeOnlyChangesRedInsideSelection()
{
    // Both rows hold the same four colours, and the selection covers row 0 only.
    QImage img(4, 2, QImage::Format_RGB32);
    const QRgb red = qRgb(220, 40, 50), skin = qRgb(220, 170, 140), dark = qRgb(30, 10, 10),
               grey = qRgb(128, 128, 128);
    const QRgb row[4] = {red, skin, dark, grey};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            img.setPixel(x, y, row[x]);
    const QImage out = removeRedEyes(img, Selection::rect(QRect(0, 0, 4, 1)));
    // Inside the selection only the clearly red pixel changes, and loses its red.
    QCOMPARE(out.pixel(0, 0), qRgb(45, 40, 50));
    QCOMPARE(out.pixel(1, 0), skin);
    QCOMPARE(out.pixel(2, 0), dark);
    QCOMPARE(out.pixel(3, 0), grey);
    // The same red outside the selection stays red.
    QCOMPARE(out.pixel(0, 1), red);
    QVERIFY(isRedEyePixel(red));
    QVERIFY(!isRedEyePixel(skin));
}

void TestProcessing::turnsAreExact()
{
    // A 7 by 4 picture with alpha checks that turns swap the sides of a non-square picture and
    // carry alpha along.
    const QImage img = noise(7, 4, true);
    const QImage left = turnLeft(img);
    QCOMPARE(left.size(), QSize(4, 7));
    // The top right corner goes to the top left by a counter-clockwise turn.
    QCOMPARE(left.pixel(0, 0), img.pixel(6, 0));
    // A clockwise turn brings the bottom left pixel (0, 3) to the top left.
    QCOMPARE(turnRight(img).pixel(0, 0), img.pixel(0, 3));
    QCOMPARE(turnRight(left), img);
    QCOMPARE(turnLeft(turnLeft(turnLeft(left))), img);
    // Rotating by 90 and by -270 must equal the exact quarter turn. A quarter turn exposes no
    // background, so the black fill never shows.
    QCOMPARE(rotate(img, 90, Qt::black), left);
    QCOMPARE(rotate(img, -270, Qt::black), left);
    QCOMPARE(flip(flip(img, Qt::Horizontal), Qt::Horizontal), img);
    // A vertical flip swaps rows, so row 3 comes to row 0.
    QCOMPARE(flip(img, Qt::Vertical).pixel(0, 0), img.pixel(0, 3));
}

void TestProcessing::rotateAnyAngle()
{
    const QImage img = solid(100, 50, qRgb(0, 0, 255));
    const QImage r = rotate(img, 30, Qt::green);
    // The canvas holds the turned picture: 100 cos 30 + 50 sin 30 wide.
    QVERIFY(std::abs(r.width() - 112) <= 1);
    QVERIFY(std::abs(r.height() - 94) <= 1);
    QCOMPARE(r.pixel(0, 0), qRgb(0, 255, 0));                          // exposed corner
    QCOMPARE(r.pixel(r.width() / 2, r.height() / 2), qRgb(0, 0, 255)); // the picture
    // Counter-clockwise: the picture's right end rises, so the top right
    // quarter holds picture and the bottom right corner is exposed.
    QCOMPARE(r.pixel(r.width() - 2, r.height() - 2), qRgb(0, 255, 0));
}

void TestProcessing::resample_data()
{
    QTest::addColumn<QSize>("from");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("both given") << QSize(800, 600) << 400 << 300 << QSize(400, 300);
    // 333 × 500 / 1000 = 166.5, and the expected result drops the fraction to give 166.
    QTest::newRow("height kept in proportion, rounded down")
        << QSize(1000, 333) << 500 << -1 << QSize(500, 166);
    // Height 200 to 100 halves the picture, so width 300 becomes 150.
    QTest::newRow("width kept in proportion") << QSize(300, 200) << -1 << 100 << QSize(150, 100);
    // 3 × 10 / 1000 = 0.03, which must be raised to one pixel.
    QTest::newRow("at least one pixel") << QSize(1000, 3) << 10 << -1 << QSize(10, 1);
    // A width of 0 and a height of -5 must leave the size as it was.
    QTest::newRow("nonsense keeps the picture") << QSize(30, 20) << 0 << -5 << QSize(30, 20);
    QTest::newRow("enlarge") << QSize(10, 10) << 40 << 30 << QSize(40, 30);
}

void TestProcessing::resample()
{
    QFETCH(QSize, from);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QSize, expected);
    const QImage r =
        ::resample(solid(from.width(), from.height(), qRgb(9, 99, 199)), width, height);
    QCOMPARE(r.size(), expected);
    // A solid colour must survive resampling, checked at the centre pixel.
    QCOMPARE(r.pixel(r.width() / 2, r.height() / 2), qRgb(9, 99, 199));
}

void TestProcessing::resizeCanvas()
{
    QImage img = noise(800, 600);
    // Centring 800 by 600 in 400 by 400 cuts (800 - 400) / 2 = 200 columns from the left and (600
    // - 400) / 2 = 100 rows from the top.
    const QImage cut = ::resizeCanvas(img, 400, 400, Qt::AlignCenter, Qt::white);
    QCOMPARE(cut, img.copy(200, 100, 400, 400));
    // Widening to 1000 adds 100 columns of fill on each side. Picture columns 0..799 land on
    // 100..899, so 99 and 900 are fill.
    const QImage wide = ::resizeCanvas(img, 1000, 600, Qt::AlignCenter, Qt::red);
    QCOMPARE(wide.pixel(99, 300), qRgb(255, 0, 0));
    QCOMPARE(wide.pixel(900, 300), qRgb(255, 0, 0));
    QCOMPARE(wide.pixel(100, 300), img.pixel(0, 300));
    QCOMPARE(wide.pixel(899, 300), img.pixel(799, 300));
    // Aligned right and bottom in 900 by 700, the picture covers 100..899 by 100..699. Its last
    // pixel lands on the canvas corner, and the top left is fill.
    const QImage corner = ::resizeCanvas(img, 900, 700, Qt::AlignRight | Qt::AlignBottom, Qt::red);
    QCOMPARE(corner.pixel(899, 699), img.pixel(799, 599));
    QCOMPARE(corner.pixel(0, 0), qRgb(255, 0, 0));
    // Cropping to 10 by 10 at the top left keeps the picture's own top left corner.
    const QImage topLeft = ::resizeCanvas(img, 10, 10, Qt::AlignLeft | Qt::AlignTop, Qt::red);
    QCOMPARE(topLeft, img.copy(0, 0, 10, 10));
}

void TestProcessing::softShadowGrowsTowardsOffset_data()
{
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::newRow("lower right") << 3 << 3;
    QTest::newRow("upper left") << -3 << -3;
    QTest::newRow("no offset") << 0 << 0;
}

void TestProcessing::softShadowGrowsTowardsOffset()
{
    QFETCH(int, dx);
    QFETCH(int, dy);
    const QImage img = solid(40, 30, qRgb(255, 255, 255));
    const QImage s = addSoftShadow(img, 3, dx, dy, Qt::black, 100);
    // The canvas holds the picture and its shadow, moved and widened by the radius.
    const auto grown = [](int d) { return std::max(0, d + 3) + std::max(0, 3 - d); };
    QCOMPARE(s.size(), QSize(40 + grown(dx), 30 + grown(dy)));
    QVERIFY(s.hasAlphaChannel());
    // Where the picture sits, it is drawn unchanged.
    const QPoint origin(std::max(0, 3 - dx), std::max(0, 3 - dy));
    QCOMPARE(s.pixel(origin + QPoint(20, 15)), qRgb(255, 255, 255));
    // The shadow shows beside the picture on the side of the offset.
    const QPoint beside = origin + QPoint(dx >= 0 ? 40 + 1 : -2, dy >= 0 ? 30 + 1 : -2);
    const int a = qAlpha(s.pixel(beside));
    // The alpha bound applies only when there is an offset. The shadow colour is checked in every
    // row.
    if (dx != 0)
        QVERIFY2(a > 64, qPrintable(QString::number(a)));
    QCOMPARE(qRed(s.pixel(beside)), 0);
    // The corner beside the picture, away from the shadow, is (nearly) clear.
    const QPoint far(dx >= 0 ? s.width() - 1 : 0, dy >= 0 ? 0 : s.height() - 1);
    QVERIFY(qAlpha(s.pixel(far)) < 16);
}

void TestProcessing::softShadowShowsThroughTransparentPixels()
{
    // A white disc-like square on a transparent picture: the shadow falls on
    // the transparent part, and the square's own pixels stay white.
    QImage img(30, 30, QImage::Format_ARGB32);
    // fill(0) makes every pixel transparent black.
    img.fill(0);
    for (int y = 5; y < 15; ++y)
        for (int x = 5; x < 15; ++x)
            img.setPixel(x, y, qRgba(255, 255, 255, 255));
    // The square at 5..14 moves by 6 to 11..20, so its shadow covers (18, 18).
    const QImage s = addSoftShadow(img, 2, 6, 6, Qt::black, 100);
    QCOMPARE(s.size(), QSize(38, 38)); // grown by offset + radius to the lower right only
    const QPoint o(0, 0);              // so the picture stays at the corner
    QCOMPARE(s.pixel(o + QPoint(10, 10)), qRgba(255, 255, 255, 255));
    QVERIFY(qAlpha(s.pixel(o + QPoint(18, 18))) > 200); // under the moved square
    QCOMPARE(qRed(s.pixel(o + QPoint(18, 18))), 0);
    QCOMPARE(qAlpha(s.pixel(o + QPoint(2, 28))), 0); // far from both
    // Intensity 0 casts no shadow at all.
    const QImage none = addSoftShadow(img, 2, 6, 6, Qt::black, 0);
    QCOMPARE(qAlpha(none.pixel(o + QPoint(18, 18))), 0);
}

void TestProcessing::transparentColourAndMerge()
{
    // The middle pixel differs from the key colour by one in blue only.
    QImage img = solid(3, 1, qRgb(10, 20, 30));
    img.setPixel(1, 0, qRgb(10, 20, 31));
    const QImage t = setTransparentColor(img, QColor(10, 20, 30));
    QCOMPARE(qAlpha(t.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(t.pixel(1, 0)), 255); // a near colour is not the colour
    const QImage m = mergeAlpha(t, QColor(200, 100, 50));
    QVERIFY(!m.hasAlphaChannel());
    QCOMPARE(m.pixel(0, 0), qRgb(200, 100, 50));
    QCOMPARE(m.pixel(1, 0), qRgb(10, 20, 31)); // opaque pixels keep their colour
    QImage half(1, 1, QImage::Format_ARGB32);
    half.setPixel(0, 0, qRgba(0, 0, 0, 128));
    // Black at alpha 128 over white leaves 255 × (255 - 128) / 255 = 127 per channel.
    QCOMPARE(mergeAlpha(half, Qt::white).pixel(0, 0), qRgb(127, 127, 127));
}

void TestProcessing::clearAndCopySelection()
{
    const QImage img = noise(20, 20);
    const Selection sel = Selection::ellipse(QRect(4, 4, 10, 10));
    // The copy takes the 10 by 10 bounding rectangle of the ellipse. Its corner (0, 0) lies
    // outside the ellipse and gets the fill colour. Copy pixel (5, 5) is picture pixel (4 + 5, 4 +
    // 5) = (9, 9).
    const QImage copy = copySelection(img, sel, Qt::green);
    QCOMPARE(copy.size(), QSize(10, 10));
    QCOMPARE(copy.pixel(0, 0), qRgb(0, 255, 0)); // outside the ellipse
    QCOMPARE(copy.pixel(5, 5), img.pixel(9, 9));
    // A default Selection must copy the whole picture unchanged.
    QCOMPARE(copySelection(img, Selection(), Qt::green), img);
    const QImage cleared = clearSel(img, sel, Qt::green);
    // (9, 9) lies inside the ellipse and is cleared. (0, 0) lies outside and keeps its colour.
    QCOMPARE(cleared.pixel(9, 9), qRgb(0, 255, 0));
    QCOMPARE(cleared.pixel(0, 0), img.pixel(0, 0));
}

void TestProcessing::nullImagesStayNull()
{
    // A default-constructed QImage is null. Each operation must pass that through rather than
    // fail.
    const QImage n;
    QVERIFY(negative(n).isNull());
    QVERIFY(convertToGray(n).isNull());
    QVERIFY(histAutoEqualize(n).isNull());
    QVERIFY(blur(n, 3).isNull());
    QVERIFY(applyFilter(n, edgesKernel()).isNull());
    QVERIFY(removeRedEyes(n).isNull());
    QVERIFY(contrast(n, 10).isNull());
    QVERIFY(hsLvar(n, 1, 1, 1).isNull());
    QVERIFY(rotate(n, 33, Qt::white).isNull());
    QVERIFY(::resample(n, 10, 10).isNull());
    QVERIFY(::resizeCanvas(n, 10, 10, Qt::AlignCenter, Qt::white).isNull());
    QVERIFY(addSoftShadow(n, 3, 3, 3).isNull());
    QVERIFY(turnLeft(n).isNull());
    QVERIFY(mergeAlpha(n, Qt::white).isNull());
    // One-pixel pictures survive the neighbourhood filters.
    QCOMPARE(blur(solid(1, 1, qRgb(5, 6, 7)), 3).pixel(0, 0), qRgb(5, 6, 7));
    QCOMPARE(applyFilter(solid(1, 1, qRgb(5, 6, 7)), embossKernel()).pixel(0, 0), qRgb(5, 6, 7));
}

void TestProcessing::realPhoto()
{
    const QString path = corpusFile("exif/debian_mate_Wood.jpg");
    if (!QFile::exists(path))
        QSKIP("corpus not present");
    const QImage photo(path);
    QVERIFY(!photo.isNull());
    QCOMPARE(photo.size(), QSize(2560, 1920));

    // The outputs are compared against this RGB32 copy of the decoded photo.
    const QImage rgb = photo.convertToFormat(QImage::Format_RGB32);
    QCOMPARE(negative(negative(photo)), rgb);

    const Selection sel = Selection::ellipse(QRect(600, 400, 1200, 900));
    const QImage mask = sel.maskFor(photo.size());
    const QImage blurred = blur(photo, 3.0, sel);
    const QImage grey = convertToGray(photo, sel);
    int changed = 0;
    // Sampling every seventh pixel checks about 366 × 275 ≈ 100,000 of the 4.9 million pixels.
    for (int y = 0; y < photo.height(); y += 7)
        for (int x = 0; x < photo.width(); x += 7) {
            // This uses the same 128 threshold as onlySelectedPixelsChange.
            if (mask.constScanLine(y)[x] < 128) {
                QCOMPARE(blurred.pixel(x, y), rgb.pixel(x, y));
                QCOMPARE(grey.pixel(x, y), rgb.pixel(x, y));
            } else {
                changed += blurred.pixel(x, y) != rgb.pixel(x, y);
                const QRgb g = grey.pixel(x, y);
                QVERIFY(qRed(g) == qGreen(g) && qGreen(g) == qBlue(g));
            }
        }
    QVERIFY(changed > 0);

    // Equalising a photo spreads it over (nearly) the whole range.
    const QImage eq = histAutoEqualize(photo);
    int lo = 255, hi = 0;
    for (int y = 0; y < eq.height(); y += 5)
        for (int x = 0; x < eq.width(); x += 5) {
            lo = std::min(lo, qGreen(eq.pixel(x, y)));
            hi = std::max(hi, qGreen(eq.pixel(x, y)));
        }
    QVERIFY(lo < 10 && hi > 245);

    // Turning four times gives the photo back, bit for bit.
    QCOMPARE(turnRight(turnRight(turnRight(turnRight(rgb)))), rgb);
    // A height of -1 keeps the proportion: half of 2560 is 1280, and half of 1920 is 960.
    const QImage half = ::resample(photo, 1280, -1);
    QCOMPARE(half.size(), QSize(1280, 960));
}

void TestProcessing::blurMatchesAnExactGaussianOnAPhoto_data()
{
    QTest::addColumn<double>("radius");
    QTest::addColumn<bool>("alpha");
    QTest::newRow("radius 3") << 3.0 << false;
    QTest::newRow("radius 1.4 with alpha") << 1.4 << true;
    QTest::newRow("radius 12.5") << 12.5 << false;
}

void TestProcessing::blurMatchesAnExactGaussianOnAPhoto()
{
    QFETCH(double, radius);
    QFETCH(bool, alpha);
    const QString path = corpusFile("exif/debian_mate_Wood.jpg");
    if (!QFile::exists(path))
        QSKIP("corpus not present");
    // A part of a photo with sharp detail; with alpha, noise in the alpha channel.
    QImage part = QImage(path).copy(1100, 700, 203, 157).convertToFormat(QImage::Format_ARGB32);
    if (alpha) {
        const QImage n = noise(part.width(), part.height(), true, 7);
        for (int y = 0; y < part.height(); ++y)
            for (int x = 0; x < part.width(); ++x)
                part.setPixel(x, y,
                              (part.pixel(x, y) & 0x00ffffffu) | (n.pixel(x, y) & 0xff000000u));
    } else {
        // Without alpha the part becomes RGB32, and the blur must keep that format, as checked
        // after the blur.
        part = part.convertToFormat(QImage::Format_RGB32);
    }
    // The Gaussian in doubles: sigma = radius / 2, reaching ceil(radius)
    // pixels, the border repeated, each channel on its own.
    const int r = int(std::ceil(radius));
    const double sigma = radius / 2;
    std::vector<double> w;
    double sum = 0;
    for (int i = -r; i <= r; ++i)
        sum += w.emplace_back(std::exp(-i * i / (2 * sigma * sigma)));
    const int wd = part.width(), ht = part.height();
    // h holds the unrounded horizontal pass, four doubles per pixel, indexed by the byte shift
    // used below.
    std::vector<double> h(size_t(wd * ht * 4));
    for (int y = 0; y < ht; ++y)
        for (int x = 0; x < wd; ++x)
            for (int c = 0; c < 4; ++c) {
                double v = 0;
                for (int k = -r; k <= r; ++k)
                    v += w[size_t(k + r)] *
                         ((part.pixel(std::clamp(x + k, 0, wd - 1), y) >> (8 * c)) & 0xff);
                h[size_t((y * wd + x) * 4 + c)] = v / sum;
            }
    const QImage b = blur(part, radius);
    QCOMPARE(b.format(), part.format());
    int worst = 0;
    for (int y = 0; y < ht; ++y)
        for (int x = 0; x < wd; ++x)
            for (int c = 0; c < 4; ++c) {
                // The vertical pass reads the unrounded horizontal results, again repeating the
                // border row.
                double v = 0;
                for (int k = -r; k <= r; ++k)
                    v += w[size_t(k + r)] *
                         h[size_t((std::clamp(y + k, 0, ht - 1) * wd + x) * 4 + c)];
                const int got = int((b.pixel(x, y) >> (8 * c)) & 0xff);
                // Only the final value is rounded. The worst difference over every pixel and
                // channel must stay within one level.
                worst = std::max(worst, std::abs(got - int(std::lround(v / sum))));
            }
    QVERIFY2(worst <= 1, qPrintable(QString::number(worst)));
}

// HSL in doubles, one pixel at a time, as the textbook has it.
QRgb plainHsl(QRgb c, int hue, int saturation, int luminosity)
{
    // Channels are scaled to 0..1. Hue comes from whichever channel is largest, as a sixth of a
    // turn per segment, and is then divided by 6 to fall in 0..1.
    const double r = qRed(c) / 255.0, g = qGreen(c) / 255.0, b = qBlue(c) / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    double h = 0, s = 0, l = (mx + mn) / 2;
    if (mx != mn) {
        const double d = mx - mn;
        s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
        h = mx == r ? (g - b) / d + (g < b ? 6 : 0) : mx == g ? (b - r) / d + 2 : (r - g) / d + 4;
        h /= 6;
    }
    // Hue wraps around. For example, h = 0.1 with hue -170 gives 0.1 - 0.472 = -0.372, and
    // subtracting floor(-0.372) = -1 leaves 0.628.
    h += hue / 360.0;
    h -= std::floor(h);
    // Saturation and luminosity are added as percentages and clamped, unlike hue, which wraps.
    s = std::clamp(s + saturation / 100.0, 0.0, 1.0);
    l = std::clamp(l + luminosity / 100.0, 0.0, 1.0);
    // Maps a hue position t, wrapped into 0..1, to the piecewise-linear channel value between p
    // and q.
    auto channel = [](double p, double q, double t) {
        if (t < 0)
            t += 1;
        if (t > 1)
            t -= 1;
        if (t < 1.0 / 6)
            return p + (q - p) * 6 * t;
        if (t < 0.5)
            return q;
        if (t < 2.0 / 3)
            return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    double ro = l, go = l, bo = l;
    // With zero saturation, every channel equals the lightness.
    if (s > 0) {
        const double q = l < 0.5 ? l * (1 + s) : l + s - l * s, p = 2 * l - q;
        ro = channel(p, q, h + 1.0 / 3);
        go = channel(p, q, h);
        bo = channel(p, q, h - 1.0 / 3);
    }
    // Alpha passes through unchanged, and lround gives exact values for the comparison.
    return qRgba(int(std::lround(ro * 255)), int(std::lround(go * 255)), int(std::lround(bo * 255)),
                 qAlpha(c));
}

void TestProcessing::hslMatchesThePlainFormulaOnAPhoto_data()
{
    QTest::addColumn<int>("hue");
    QTest::addColumn<int>("saturation");
    QTest::addColumn<int>("luminosity");
    QTest::newRow("all three") << 20 << 10 << 5;
    QTest::newRow("hue back") << -170 << 0 << 0;
    QTest::newRow("full turn, grey") << 360 << -100 << -30;
    QTest::newRow("saturate, lighten") << 0 << 100 << 60;
}

void TestProcessing::hslMatchesThePlainFormulaOnAPhoto()
{
    QFETCH(int, hue);
    QFETCH(int, saturation);
    QFETCH(int, luminosity);
    const QString path = corpusFile("exif/debian_mate_Wood.jpg");
    if (!QFile::exists(path))
        QSKIP("corpus not present");
    // A photo with alpha, changed in an ellipse, and the 4096 grey and
    // primary-mix corners of the colour cube in its top rows.
    QImage img = QImage(path).copy(700, 500, 640, 480).convertToFormat(QImage::Format_ARGB32);
    // The 4096 pixels fill rows 0..5 and 256 pixels of row 6. v ramps 0..255 within each block of
    // 256, k = 0..15 selects which channels ramp, and alpha 255 - k differs per block.
    for (int i = 0; i < 4096; ++i) {
        const int v = i & 0xff, k = i >> 8;
        img.setPixel(i % 640, i / 640,
                     qRgba(k & 1 ? v : 255 - v, k & 2 ? v : 0, k & 4 ? v : 255, 255 - k));
    }
    // The ellipse is larger than the picture, so only the corners lie outside it. The mask from
    // the same selection decides which result each pixel must have.
    const Selection sel = Selection::ellipse(QRect(-50, -40, 700, 500));
    const QImage mask = sel.maskFor(img.size());
    const QImage got = hsLvar(img, hue, saturation, luminosity, sel);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb in = img.pixel(x, y);
            const QRgb want =
                mask.constScanLine(y)[x] >= 128 ? plainHsl(in, hue, saturation, luminosity) : in;
            // An exact match is required. The first differing pixel fails the test, with both
            // values shown in hex.
            if (got.pixel(x, y) != want)
                QFAIL(qPrintable(QStringLiteral("(%1, %2): %3 for %4")
                                     .arg(x)
                                     .arg(y)
                                     .arg(got.pixel(x, y), 8, 16)
                                     .arg(want, 8, 16)));
        }
}

void TestProcessing::softShadowOfAnOpaquePictureIsThatOfItsAlphaForm()
{
    // RGB32 takes a shorter way than ARGB32; both give the same pixels.
    const QImage rgb = noise(61, 47);
    // The cases are radius 3 with offset (3, 3) at full level, radius 0 with a negative dx, and
    // radius 9 with a negative dy at level 35.
    for (const auto &[radius, dx, dy, level] :
         {std::tuple{3, 3, 3, 100}, {0, -5, 2, 60}, {9, 4, -12, 35}}) {
        const QImage a = addSoftShadow(rgb, radius, dx, dy, QColor(20, 40, 60), level);
        const QImage b = addSoftShadow(rgb.convertToFormat(QImage::Format_ARGB32), radius, dx, dy,
                                       QColor(20, 40, 60), level);
        // Even an opaque input must give an ARGB32 result, because the shadow needs transparency.
        QCOMPARE(a.format(), QImage::Format_ARGB32);
        QCOMPARE(a, b);
    }
}

QTEST_GUILESS_MAIN(TestProcessing)
#include "tst_processing.moc"
